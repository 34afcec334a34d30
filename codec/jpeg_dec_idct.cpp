// codec/jpeg_dec_idct.cpp: block reconstruction: the MCU stage of sequential frames (entropy
// decoding with dequantisation, inverse DCT, MCU count-down and restart handling), the stage
// that dequantises and transforms one MCU of the progressive coefficient buffer, and the 8 x 8
// inverse DCT with its range-limit table. Output: samples 0..255 in mcuBlocks for the upsampler.
#include "codec/jpeg_dec.h"
#include "codec/jpeg_enc.h"

// cos(k pi / 16) at scale 4096.
inline constexpr int32_t C1 = 4017, C2 = 3784, C3 = 3406, C4 = 2896, C5 = 2276, C6 = 1567, C7 = 799;

// Entry i, read as a signed 10-bit number n, holds n + 128 limited to 0..255.
struct RangeLimit {
  int16_t v[1024];
};
static constexpr RangeLimit makeRangeLimit() {
  RangeLimit t{};
  for (int i = 0; i < 1024; ++i) {
    int n = i < 512 ? i : i - 1024;
    int s = n + 128;
    t.v[i] = static_cast<int16_t>(s < 0 ? 0 : s > 255 ? 255 : s);
  }
  return t;
}
static constexpr RangeLimit RANGE_LIMIT = makeRangeLimit();

// Natural position -> zigzag index.
struct ZigzagIndex {
  uint8_t v[64];
};
static ZigzagIndex makeZigzagIndex() {
  ZigzagIndex z{};
  for (int k = 0; k < 64; ++k) z.v[JPG_ZIGZAG_TO_NATURAL[k]] = static_cast<uint8_t>(k);
  return z;
}
static const ZigzagIndex ZIGZAG_INDEX = makeZigzagIndex();

// The butterfly on eight inputs; T is int32_t for the first pass and int64_t for the second,
// whose inputs (first-pass outputs of hostile coefficients) can exceed what 32 bits multiply.
template <typename T>
static inline void butterfly(const T* x, T* s) {
  T a = x[1] * C7 - x[7] * C1, b = x[1] * C1 + x[7] * C7;
  T cc = a, aa = a, bb = b, d = b;
  if (x[3] != 0 || x[5] != 0) {
    T t = x[5] * C3 - x[3] * C5, u = x[3] * C3 + x[5] * C5;
    cc = a + t;
    aa = a - t;
    bb = b - u;
    d = b + u;
  }
  T e = ((bb - aa + 2048) >> 12) * C4, f = ((aa + bb + 2048) >> 12) * C4;
  T g = (x[0] + x[4]) * C4, h = (x[0] - x[4]) * C4;
  T h1 = h, h2 = h, g1 = g, g2 = g;
  if (x[2] != 0 || x[6] != 0) {
    T p = x[2] * C6 - x[6] * C2, q = x[2] * C2 + x[6] * C6;
    h1 = h + p;
    h2 = h - p;
    g1 = g + q;
    g2 = g - q;
  }
  s[0] = g1 + d;
  s[7] = g1 - d;
  s[1] = h1 + f;
  s[6] = h1 - f;
  s[2] = h2 + e;
  s[5] = h2 - e;
  s[3] = g2 + cc;
  s[4] = g2 - cc;
}

void JPR_idct8x8(int16_t* block) {
  int64_t mid[64];
  for (int c = 0; c < 8; ++c) {
    int32_t x[8], s[8];
    bool acZero = true;
    for (int r = 0; r < 8; ++r) {
      x[r] = block[8 * r + c];
      if (r && x[r]) acZero = false;
    }
    if (acZero) {
      int32_t v = (x[0] * C4 + 256) >> 9;
      for (int r = 0; r < 8; ++r) mid[8 * r + c] = v;
      continue;
    }
    butterfly<int32_t>(x, s);
    for (int r = 0; r < 8; ++r) mid[8 * r + c] = (s[r] + 256) >> 9;
  }
  for (int r = 0; r < 8; ++r) {
    int64_t s[8];
    butterfly<int64_t>(mid + 8 * r, s);
    for (int k = 0; k < 8; ++k) block[8 * r + k] = RANGE_LIMIT.v[((s[k] + 65536) >> 17) & 0x3FF];
  }
}

// The SSE2 slot uses the same transform, so output bytes do not depend on the processor.
void JPR_idct8x8Simd(int16_t* block) { JPR_idct8x8(block); }

template <void (*idct)(int16_t*)>
static uint32_t decodeMcu(JPG_CTX* ctx) {
  int16_t* block = ctx->mcuBlocks;
  for (uint32_t ci = 0; ci < ctx->components; ++ci) {
    JPG_COMPONENT* c = &ctx->comps[ci];
    for (uint32_t b = 0; b < c->blocksInMcu; ++b, block += 64) {
      for (int i = 0; i < 64; ++i) block[i] = 0;
      uint32_t r = JPD_decodeBlock(ctx, block, c);
      if (r) return r;
      idct(block);
    }
  }
  if (ctx->mcusLeft > 0) --ctx->mcusLeft;
  if (ctx->mcusLeft == 0) {
    ctx->currentMarker = 0xFFD9;
    return JPG_OK;
  }
  if (++ctx->restartCount == ctx->restartInterval) JPD_processMarker(ctx);
  return JPG_OK;
}

uint32_t JPR_decodeMcu(JPG_CTX* ctx) { return decodeMcu<JPR_idct8x8>(ctx); }
uint32_t JPR_decodeMcuSimd(JPG_CTX* ctx) { return decodeMcu<JPR_idct8x8Simd>(ctx); }

uint32_t JPR_idctProgressiveMcu(JPG_CTX* ctx) {
  const int16_t* coef = ctx->coefCursor;
  int16_t* block = ctx->mcuBlocks;
  for (uint32_t ci = 0; ci < ctx->components; ++ci) {
    const JPG_COMPONENT& c = ctx->comps[ci];
    uint32_t n = (c.sampling >> 4) * (c.sampling & 15);
    for (uint32_t b = 0; b < n; ++b, block += 64, coef += 64) {
      for (int i = 0; i < 64; ++i)
        block[i] = static_cast<int16_t>(static_cast<uint32_t>(coef[i]) * c.quantTable[ZIGZAG_INDEX.v[i]]);
      JPR_idct8x8(block);
    }
  }
  ctx->coefCursor += 64 * static_cast<size_t>(ctx->blocksPerMcu);
  return JPG_OK;
}

struct DecodeStageEntry {
  uint32_t key;
  JPG_MCU_STAGE scalar;
  JPG_MCU_STAGE sse2;
};
inline constexpr DecodeStageEntry DECODE_STAGES[] = {
    {769, JPR_decodeMcu, JPR_decodeMcuSimd},
    {770, JPR_idctProgressiveMcu, nullptr},
};

JPG_MCU_STAGE JPR_selectDecodeStage(uint32_t key, uint32_t cpuMask) {
  for (const DecodeStageEntry& e : DECODE_STAGES)
    if (e.key == key) return (cpuMask & JPG_CPU_SSE2) && e.sse2 ? e.sse2 : e.scalar;
  return nullptr;
}
