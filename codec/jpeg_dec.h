// codec/jpeg_dec.h: the JPEG decoder (sequential and progressive, Huffman-coded, 8-bit): its
// interface (JPD_* on a codec handle) and the stages shared by its files: marker parsing and
// frame set-up (jpeg_dec_markers), the bit reader, Huffman lookups and block decoders
// (jpeg_dec_entropy), dequantisation and inverse DCT (jpeg_dec_idct), upsampling and colour
// output (jpeg_dec_upsample), and line reading (jpeg_dec_lines).
#pragma once
#include <cstdint>

#include "codec/jpeg_ctx.h"

inline constexpr uint32_t JPD_FRAME_BASELINE = 0x8000;
inline constexpr uint32_t JPD_FRAME_EXTENDED = 0x4000;
inline constexpr uint32_t JPD_FRAME_PROGRESSIVE = 0x2000;
inline constexpr uint32_t JPD_FRAME_LOSSLESS = 0x1000;

// Bounds against hostile files.
inline constexpr uint32_t JPD_MAX_BLOCKS_IN_MCU = 10;
inline constexpr uint64_t JPD_MAX_COEF_BUFFER_BYTES = 1ull << 30;
inline constexpr uint32_t JPD_MAX_SCANS = 1000;
inline constexpr uint32_t JPD_MAX_SEGMENTS = 100000;
inline constexpr uint32_t JPD_MAX_SIDE = 65500;  // the largest frame libjpeg decodes, each way

// Interface.
uint32_t JPD_openFile(const char16_t* path, int64_t offset, int32_t length, uint32_t flags, JPG_CTX** out);
uint32_t JPD_openMemory(const uint8_t* data, int32_t size, uint32_t flags, JPG_CTX** out);
uint32_t JPD_close(JPG_CTX* h);
uint32_t JPD_getFrameType(JPG_CTX* h, uint32_t* type);
uint32_t JPD_getSize(JPG_CTX* h, uint32_t* width, uint32_t* height);
uint32_t JPD_getComponents(JPG_CTX* h, uint32_t* n);
uint32_t JPD_getPrecision(JPG_CTX* h, uint32_t* p);
uint32_t JPD_nextMarker(JPG_CTX* h, uint32_t mode, uint16_t* marker, uint32_t* length);
uint32_t JPD_readSegment(JPG_CTX* h, void* buffer, uint32_t n, uint32_t* count);
uint32_t JPD_readLines(JPG_CTX* h, const JPG_IMAGE* strip, int32_t lines);
uint32_t JPD_readLinesProgressive(JPG_CTX* h, const JPG_IMAGE* strip, int32_t lines, uint32_t flags);
// Walks the whole file as readers do, without decoding (on a second handle over the same bytes;
// h is not moved): every scan header, table and marker from the first scan up to an EOI must be
// what libjpeg takes (no second SOI or SOF, no scan after the one scan of a single-scan frame, no
// table it refuses), the file must not end before that EOI (a reader would read past the data),
// the scans' data must hold at least one bit for every block of the frame, and the frame must be
// one that this decoder and PDF readers decode (baseline, extended or progressive, 8-bit). 0 or
// the status of the first fault.
uint32_t JPD_checkStructure(JPG_CTX* h);

// Markers and frame (jpeg_dec_markers.cpp).
uint32_t JPD_startScan(JPG_CTX* ctx);
uint32_t JPD_processMarker(JPG_CTX* ctx);
void JPD_selectStages(JPG_CTX* ctx);

// Bit reader and entropy decoding (jpeg_dec_entropy.cpp).
uint32_t JPD_loadByte(JPG_CTX* ctx);
uint32_t JPD_readBits(JPG_CTX* ctx, uint32_t n);
uint32_t JPD_findMarker(JPG_CTX* ctx);
void JPD_dropMarker(JPG_CTX* ctx);
void JPD_replaceStuffedZero(JPG_CTX* ctx);
uint32_t JPD_rewind(JPG_CTX* ctx, uint64_t offset, bool reset);
uint64_t JPD_scanDataOffset(const JPG_CTX* ctx);
void JPD_resetBits(JPG_CTX* ctx);
uint32_t JPD_buildLookups(JPG_HUFFTABLE* t, bool dc);
uint32_t JPD_decodeBlock(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c);
// The same block of a sequential scan, quantised, into the coefficient buffer.
uint32_t JPD_decodeBlockCoefficients(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c);
uint32_t JPD_decodeDcFirst(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c);
uint32_t JPD_decodeDcRefine(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c);
uint32_t JPD_decodeAcFirst(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c);
uint32_t JPD_decodeAcRefine(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c);
uint32_t JPD_decodeBlockReduced(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c, uint32_t keep);
// Blocks of a single-component scan up to a restart point (or the row's end), in the scan's order:
// the block at `sub` (0 .. h - 1) among the component's h blocks of a row of the MCU at `mcu`,
// then on along the row, h blocks an MCU. The same blocks, values and status as ctx->decodeBlock
// (one of the progressive decoders or JPD_decodeBlockCoefficients) block after block.
struct JPD_BLOCKRUN {
  int16_t* mcu;
  uint32_t sub, h, count;
};
uint32_t JPD_decodeBlockRun(JPG_CTX* ctx, JPG_COMPONENT* c, const JPD_BLOCKRUN& run);
// MCUs first .. first + count - 1 of an interleaved scan, up to a restart point: the same as
// ctx->decodeBlock over each MCU's blocks of the scan's components.
uint32_t JPD_decodeMcuRun(JPG_CTX* ctx, uint64_t first, uint32_t count);
// Every block of one sequential MCU (cleared first), dequantised, in frame component order: the
// values and status of JPD_decodeBlock block after block, faster.
uint32_t JPD_decodeMcuCoefficients(JPG_CTX* ctx, int16_t* blocks);

// Reconstruction (jpeg_dec_idct.cpp).
void JPR_idct8x8(int16_t* block);
void JPR_idct8x8Simd(int16_t* block);
void JPR_idct8x8Avx2(int16_t* block);  // AVX2 processors only
uint32_t JPR_decodeMcu(JPG_CTX* ctx);
uint32_t JPR_decodeMcuSimd(JPG_CTX* ctx);
uint32_t JPR_decodeMcuAvx2(JPG_CTX* ctx);
// A row of one-block MCUs into blocks (see JPD_decodeMcuRow): the same blocks and statuses as the
// MCU stage MCU by MCU; *decoded the MCUs decoded before a failure.
uint32_t JPR_decodeSingleBlockRow(JPG_CTX* ctx, int16_t* blocks, uint32_t mcus, uint32_t* decoded);
uint32_t JPR_idctProgressiveMcu(JPG_CTX* ctx);
void JPR_prepareDequant(JPG_CTX* ctx);
void JPR_idct4x4(int16_t* block);
uint32_t JPR_decodeMcuEighth(JPG_CTX* ctx);
uint32_t JPR_decodeMcuQuarter(JPG_CTX* ctx);
uint32_t JPR_decodeMcuHalf(JPG_CTX* ctx);
JPG_MCU_STAGE JPR_selectDecodeStage(uint32_t key, uint32_t cpuMask);

// Upsampling and colour output (jpeg_dec_upsample.cpp).
typedef void (*JPR_WRITER)(JPG_CTX*, const JPG_IMAGE*, uint32_t x, uint32_t w);
JPG_GENERIC_STAGE JPR_selectUpsampler(uint32_t key, uint32_t cpuMask);
JPR_WRITER JPR_selectWriter(uint32_t key, uint32_t cpuMask);
uint32_t JPD_writerKey(const JPG_CTX* ctx);
// The upsampler and writer slots for the frame: those of the keys, or for the common subsampled
// YCbCr frames one writer that enlarges and converts in one pass (with an upsampler that does
// nothing).
void JPR_selectOutputStages(JPG_CTX* ctx);

// Scan decoding into the coefficient buffer (jpeg_dec_lines.cpp).
uint32_t JPD_decodeScans(JPG_CTX* ctx, bool oneScan);
// Entropy-decodes the one interleaved scan of a sequential frame, MCU by MCU with its restart
// points: the quantised blocks into out (blocksPerMcu x totalMcus blocks, the coefficient
// buffer's layout), or into the MCU buffer, one MCU over the other, when out is null.
uint32_t JPD_decodeSingleScanCoefficients(JPG_CTX* ctx, int16_t* out);

// Test hook: every quantised coefficient of the image, natural order, in the coefficient
// buffer's layout (MCUs in raster order, blocks in frame component order). Sequential frames
// are decoded for it without dequantisation. out holds blocksPerMcu x totalMcus blocks; the
// caller frees it with JPG_free.
uint32_t JPD_testDecodeCoefficients(JPG_CTX* h, int16_t** out, uint64_t* blocks);
