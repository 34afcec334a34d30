// codec/jpeg_enc.h: the baseline JPEG encoder: its interface (JPE_* exports of the codec) and the
// stages shared by its files: headers and tables (jpeg_enc_headers), the input stage
// (jpeg_enc_input), the transform (jpeg_enc_fdct) and the entropy coder with the bit writer
// (jpeg_enc_entropy).
#pragma once
#include <cstdint>

#include "codec/jpeg_ctx.h"

inline constexpr uint32_t JPE_MCU_STAGE_KEY = 769;
inline constexpr uint32_t JPE_MAX_DIMENSION = 65535;
inline constexpr uint32_t JPE_MAX_SEGMENT_PAYLOAD = 65533;

// Work record of one JPE_writeLines call.
struct JPE_SAMPLES {
  const uint8_t* pixels;
  int16_t* blocks;
  int16_t* planes;
  uint32_t lines;
  uint32_t width;
  uint32_t stride;
  uint32_t components;
  uint32_t mcuWidth;
  uint32_t mcuHeight;
  uint32_t h[4];
  uint32_t v[4];
};

// Interface.
uint32_t JPE_createFile(const char16_t* name, uint32_t reserved, JPG_CTX** out);
uint32_t JPE_createMemory(uint32_t flags, JPG_CTX** out);
uint32_t JPE_setQuality(JPG_CTX* h, uint32_t quality);
uint32_t JPE_setSampling(JPG_CTX* h, uint32_t packed);
uint32_t JPE_setSmoothing(JPG_CTX* h, uint32_t on);
uint32_t JPE_setComponents(JPG_CTX* h, uint32_t count);
uint32_t JPE_setRgbNoTransform(JPG_CTX* h);
uint32_t JPE_writeSegment(JPG_CTX* h, uint16_t code, const void* data, uint32_t n);
uint32_t JPE_writeLines(JPG_CTX* h, const JPG_IMAGE* image, uint32_t lines);
uint32_t JPE_finishFile(JPG_CTX* h);
uint32_t JPE_finishMemory(JPG_CTX* h, uint8_t** buffer, uint64_t* size);
uint32_t JPE_freeMemory(void* buffer);

// Input stage (jpeg_enc_input.cpp).
JPE_INPUT_STAGE JPE_selectInput(uint32_t key, const JPE_SAMPLES* factors, uint32_t cpuMask);
JPE_INPUT_STAGE JPE_selectInputScalar(uint32_t key);

// Transform (jpeg_enc_fdct.cpp).
void JPE_fdct(int16_t* block);
void JPE_fdctRowsSimd(int16_t* block);
// Quantises a transformed block to natural-order values (SSE2), exactly as the scalar rule.
void JPE_quantiseSimd(const int16_t* block, const JPE_QUANTSIMD* q, int16_t* out);
void JPE_prepareQuantSimd(const uint32_t* zigzagDivisors, JPE_QUANTSIMD* out);
// Transform and quantiser in one (SSE2): natural-order quantised values in out, the bit mask of
// their non-zero positions returned (bit n for natural position n).
uint64_t JPE_transformQuantiseSimd(const int16_t* block, const JPE_QUANTSIMD* q, int16_t* out);

// MCU stage and entropy coding (jpeg_enc_entropy.cpp).
JPG_MCU_STAGE JPE_selectMcuStage(uint32_t key, uint32_t cpuMask);
JPG_MCU_STAGE JPE_selectMcuStageScalar(uint32_t key);
uint32_t JPE_encodeMcu(JPG_CTX* h);
uint32_t JPE_encodeMcuSimd(JPG_CTX* h);
uint32_t JPE_encodeDc(JPG_STREAM* s, JPG_COMPONENT* c, int32_t difference);
uint32_t JPE_encodeAc(JPG_STREAM* s, const JPE_ACCODE* codes, const uint32_t* quant,
                      const int16_t* block);

// Bit writer.
uint32_t JPE_putBits(JPG_STREAM* s, uint32_t code, uint32_t n);
uint32_t JPE_flushBits(JPG_STREAM* s, uint32_t word);
uint32_t JPE_putByte(JPG_STREAM* s, uint8_t byte);
uint32_t JPE_putBytes(JPG_STREAM* s, const uint8_t* data, int64_t n);
uint32_t JPE_writeMarker(JPG_STREAM* s, uint32_t code);
uint32_t JPE_flushBuffer(JPG_STREAM* s);
void JPE_putBigEndian(uint8_t* dst, uint32_t n, uint32_t value);

// Natural index of each zigzag position.
extern const uint8_t JPG_ZIGZAG_TO_NATURAL[64 + 16];
