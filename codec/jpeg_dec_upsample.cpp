// codec/jpeg_dec_upsample.cpp: upsampling of one reconstructed MCU to full resolution and the
// colour writers that store its pixels (blue, green, red for YCbCr) into the caller's strip.
// Input: mcuBlocks (and nextMcuBlocks, the MCU to the right, for interpolation); output: lines.
//
// Full-resolution components are never copied: their plane pointers point into mcuBlocks. The
// others are enlarged into planes: horizontally by interpolation (outputs at x mod fh = m are
// (right * m + left * (fh - m) + fh / 2) / fh, the right neighbour of a row's last sample taken
// from the next MCU, or the sample itself at the row's end), vertically by repeating rows.
#include <immintrin.h>

#include <cstring>

#include "codec/jpeg_dec.h"

static inline int16_t sourceSample(const int16_t* blocks, uint32_t h, uint32_t sx, uint32_t sy) {
  return blocks[64 * ((sy / 8) * h + sx / 8) + 8 * (sy % 8) + sx % 8];
}

static void upsampleComponent(JPG_CTX* ctx, uint32_t c, const int16_t* own, const int16_t* next) {
  uint32_t H = ctx->comps[c].sampling >> 4, V = ctx->comps[c].sampling & 15;
  uint32_t fh = ctx->maxH / H, fv = ctx->maxV / V;
  uint32_t outW = 8 * ctx->maxH, outH = 8 * ctx->maxV, srcW = 8 * H;
  int16_t* planes = ctx->planes + 64 * static_cast<size_t>(c) * ctx->maxHV;
  for (uint32_t y = 0; y < outH; ++y) {
    int16_t* row = planes + 64 * ((y / 8) * ctx->maxH) + 8 * (y % 8);
    if (y % fv) {
      const int16_t* above = planes + 64 * (((y - 1) / 8) * ctx->maxH) + 8 * ((y - 1) % 8);
      for (uint32_t bx = 0; bx < ctx->maxH; ++bx)
        for (int i = 0; i < 8; ++i) row[64 * bx + i] = above[64 * bx + i];
      continue;
    }
    uint32_t sy = y / fv;
    int32_t left = 0, right = 0;
    for (uint32_t x = 0; x < outW; ++x) {
      uint32_t m = x % fh;
      if (m == 0) {
        uint32_t sx = x / fh;
        left = sourceSample(own, H, sx, sy);
        if (sx + 1 < srcW)
          right = sourceSample(own, H, sx + 1, sy);
        else
          right = next ? sourceSample(next, H, 0, sy) : left;
      }
      int32_t v = static_cast<int32_t>((right * static_cast<int32_t>(m) + left * static_cast<int32_t>(fh - m) + static_cast<int32_t>(fh / 2)) / static_cast<int32_t>(fh));
      row[64 * (x / 8) + x % 8] = static_cast<int16_t>(v);
    }
  }
  for (uint32_t k = 0; k < ctx->maxHV; ++k) ctx->planePointers[c * ctx->maxHV + k] = planes + 64 * k;
}

// First block of component c inside an MCU's block buffer.
static int16_t* componentBlocks(const JPG_CTX* ctx, int16_t* mcu, uint32_t c) {
  uint32_t offset = 0;
  for (uint32_t i = 0; i < c; ++i) offset += (ctx->comps[i].sampling >> 4) * (ctx->comps[i].sampling & 15);
  return mcu + 64 * static_cast<size_t>(offset);
}

static void JPR_upsampleGeneric(JPG_CTX* ctx) {
  for (uint32_t c = 0; c < ctx->components; ++c) {
    uint32_t H = ctx->comps[c].sampling >> 4, V = ctx->comps[c].sampling & 15;
    int16_t* own = componentBlocks(ctx, ctx->mcuBlocks, c);
    if (H == ctx->maxH && V == ctx->maxV) {
      for (uint32_t k = 0; k < ctx->maxHV; ++k) ctx->planePointers[c * ctx->maxHV + k] = own + 64 * k;
      continue;
    }
    upsampleComponent(ctx, c, own, ctx->nextMcuBlocks ? componentBlocks(ctx, ctx->nextMcuBlocks, c) : nullptr);
  }
}

static void JPR_upsample1x1(JPG_CTX* ctx) {
  for (uint32_t c = 0; c < ctx->components; ++c) ctx->planePointers[c] = ctx->mcuBlocks + 64 * c;
}

// One row of 8 samples to 16: out[2j] = s[j], out[2j + 1] = (s[j] + s[j + 1] + 1) >> 1, s[8] the
// right neighbour. Samples are 0..255 here.
static inline void expandRowScalar(const int16_t* s, int16_t s8, int16_t* left, int16_t* right) {
  int16_t out[16];
  for (int j = 0; j < 8; ++j) {
    int32_t n = j < 7 ? s[j + 1] : s8;
    out[2 * j] = s[j];
    out[2 * j + 1] = static_cast<int16_t>((s[j] + n + 1) >> 1);
  }
  memcpy(left, out, 16);
  memcpy(right, out + 8, 16);
}

static inline void expandRowSimd(const int16_t* s, int16_t s8, int16_t* left, int16_t* right) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i n = _mm_insert_epi16(_mm_srli_si128(v, 2), s8, 7);
  __m128i avg = _mm_avg_epu16(v, n);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(left), _mm_unpacklo_epi16(v, avg));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(right), _mm_unpackhi_epi16(v, avg));
}

// Components enlarged by 1 or 2 in each direction: rows expanded (or copied) and repeated.
template <bool simd>
static void upsampleByTwo(JPG_CTX* ctx, uint32_t c, const int16_t* own, const int16_t* next) {
  uint32_t H = ctx->comps[c].sampling >> 4, V = ctx->comps[c].sampling & 15;
  uint32_t fh = ctx->maxH / H, fv = ctx->maxV / V;
  int16_t* planes = ctx->planes + 64 * static_cast<size_t>(c) * ctx->maxHV;
  for (uint32_t y = 0; y < 8 * ctx->maxV; ++y) {
    uint32_t sy = y / fv;
    int16_t* outRow = planes + 64 * ((y / 8) * ctx->maxH) + 8 * (y % 8);
    for (uint32_t bx = 0; bx < H; ++bx) {
      const int16_t* src = own + 64 * ((sy / 8) * H + bx) + 8 * (sy % 8);
      if (fh == 1) {
        memcpy(outRow + 64 * bx, src, 16);
        continue;
      }
      int16_t s8;
      if (bx + 1 < H)
        s8 = own[64 * ((sy / 8) * H + bx + 1) + 8 * (sy % 8)];
      else
        s8 = next ? next[64 * ((sy / 8) * H) + 8 * (sy % 8)] : src[7];
      if (simd)
        expandRowSimd(src, s8, outRow + 128 * bx, outRow + 128 * bx + 64);
      else
        expandRowScalar(src, s8, outRow + 128 * bx, outRow + 128 * bx + 64);
    }
  }
  for (uint32_t k = 0; k < ctx->maxHV; ++k) ctx->planePointers[c * ctx->maxHV + k] = planes + 64 * k;
}

template <bool simd>
static void upsampleTwoLevels(JPG_CTX* ctx) {
  for (uint32_t c = 0; c < ctx->components; ++c) {
    uint32_t H = ctx->comps[c].sampling >> 4, V = ctx->comps[c].sampling & 15;
    int16_t* own = componentBlocks(ctx, ctx->mcuBlocks, c);
    if (H == ctx->maxH && V == ctx->maxV) {
      for (uint32_t k = 0; k < ctx->maxHV; ++k) ctx->planePointers[c * ctx->maxHV + k] = own + 64 * k;
      continue;
    }
    const int16_t* next = ctx->nextMcuBlocks ? componentBlocks(ctx, ctx->nextMcuBlocks, c) : nullptr;
    if (ctx->maxH / H <= 2 && ctx->maxV / V <= 2)
      upsampleByTwo<simd>(ctx, c, own, next);
    else
      upsampleComponent(ctx, c, own, next);
  }
}

static void JPR_upsampleTwo(JPG_CTX* ctx) { upsampleTwoLevels<false>(ctx); }
static void JPR_upsample2x1Simd(JPG_CTX* ctx) { upsampleTwoLevels<true>(ctx); }

inline constexpr JPG_STAGE_ENTRY<JPG_GENERIC_STAGE> UPSAMPLERS[] = {
    {0x10100, JPR_upsample1x1, nullptr},
    {0x10200, JPR_upsampleTwo, nullptr},
    {0x20100, JPR_upsampleTwo, JPR_upsample2x1Simd},
    {0x20200, JPR_upsampleTwo, JPR_upsample2x1Simd},
};

JPG_GENERIC_STAGE JPR_selectUpsampler(uint32_t key, uint32_t cpuMask) {
  return JPG_selectStage(UPSAMPLERS, key, cpuMask, JPR_upsampleGeneric);
}

// ---- Colour writers -------------------------------------------------------------------------

struct YccToRgb {
  int32_t crR[256], cbB[256], crG[256], cbG[256];
  uint8_t sat[1280];  // -512..767
};
static constexpr YccToRgb makeYccToRgb() {
  YccToRgb t{};
  for (int i = 0; i < 256; ++i) {
    int d = i - 128;
    t.crR[i] = (91881 * d + 32768) >> 16;
    t.cbB[i] = (116130 * d + 32768) >> 16;
    t.crG[i] = (-46802 * d + 32768) >> 16;
    t.cbG[i] = (-22554 * d + 32768) >> 16;
  }
  for (int i = 0; i < 1280; ++i) {
    int v = i - 512;
    t.sat[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return t;
}
static constexpr YccToRgb YCC = makeYccToRgb();

static inline uint8_t sat(int32_t v) { return YCC.sat[v < -512 ? 0 : v > 767 ? 1279 : v + 512]; }

enum class PixelOrder { Plain, Reversed, YccToBgr };

template <PixelOrder order>
static void writePixels(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t x, uint32_t w) {
  uint32_t n = ctx->components;
  uint32_t lines = strip->lines < ctx->mcuHeight ? strip->lines : ctx->mcuHeight;
  for (uint32_t band = 0; band * 8 < lines; ++band) {
    uint32_t rows = lines - band * 8 < 8 ? lines - band * 8 : 8;
    for (uint32_t bx = 0; bx * 8 < w && bx < ctx->maxH; ++bx) {
      uint32_t k = band * ctx->maxH + bx;
      const int16_t* src[4] = {};
      for (uint32_t c = 0; c < n; ++c) src[c] = ctx->planePointers[ctx->planeIndex[4 * k + c]];
      uint32_t cols = w - bx * 8 < 8 ? w - bx * 8 : 8;
      for (uint32_t j = 0; j < rows; ++j) {
        uint8_t* out = strip->pixels + static_cast<uint64_t>(band * 8 + j) * strip->stride +
                       (static_cast<uint64_t>(x) + bx * 8) * n;
        for (uint32_t i = 0; i < cols; ++i, out += n) {
          uint32_t p = 8 * j + i;
          if (order == PixelOrder::YccToBgr) {
            int32_t y = src[0][p];
            uint8_t cb = static_cast<uint8_t>(src[1][p]), cr = static_cast<uint8_t>(src[2][p]);
            out[0] = sat(y + YCC.cbB[cb]);
            out[1] = sat(y + YCC.cbG[cb] + YCC.crG[cr]);
            out[2] = sat(y + YCC.crR[cr]);
          } else if (order == PixelOrder::Reversed) {
            out[0] = static_cast<uint8_t>(src[2][p]);
            out[1] = static_cast<uint8_t>(src[1][p]);
            out[2] = static_cast<uint8_t>(src[0][p]);
          } else {
            for (uint32_t c = 0; c < n; ++c) out[c] = static_cast<uint8_t>(src[c][p]);
          }
        }
      }
    }
  }
}

// ---- SSE2 YCbCr writer: the scalar tables' values computed exactly (each constant split so
// that pmaddwd takes it: 91881 = 65536 + 26345, 116130 = 131072 - 14942, -46802 = 18734 - 65536,
// the rounding 32768 as 2 x 16384), then blue, green, red bytes interleaved.

// (d * k + 32768 + d * m * 65536) >> 16 = ((d * k + 32768) >> 16) + d * m, for the multiple m of
// 65536 split off the constant.
static inline __m128i termOf(__m128i d, int16_t k, int m) {
  const __m128i two = _mm_set1_epi16(2);
  const __m128i kk = _mm_setr_epi16(k, 16384, k, 16384, k, 16384, k, 16384);
  __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, two), kk), 16);
  __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, two), kk), 16);
  __m128i t = _mm_packs_epi32(lo, hi);
  if (m == 1) return _mm_add_epi16(t, d);
  if (m == 2) return _mm_add_epi16(t, _mm_add_epi16(d, d));
  if (m == -1) return _mm_sub_epi16(t, d);
  return t;
}

// Un-riffling 48 bytes (element x to 24x mod 47) four times sends byte 16c + p to 3p + c.
static inline void unriffle(__m128i& a, __m128i& b, __m128i& c) {
  const __m128i m = _mm_set1_epi16(0xFF);
  __m128i u0 = _mm_packus_epi16(_mm_and_si128(a, m), _mm_and_si128(b, m));
  __m128i u1 = _mm_packus_epi16(_mm_and_si128(c, m), _mm_srli_epi16(a, 8));
  __m128i u2 = _mm_packus_epi16(_mm_srli_epi16(b, 8), _mm_srli_epi16(c, 8));
  a = u0;
  b = u1;
  c = u2;
}

// Eight pixels from eight Y, Cb, Cr samples: 24 bytes blue, green, red.
static inline void yccRowSimd(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* out) {
  const __m128i k128 = _mm_set1_epi16(128);
  __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  __m128i dcb = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb)), k128);
  __m128i dcr = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr)), k128);
  __m128i red = _mm_add_epi16(vy, termOf(dcr, 26345, 1));
  __m128i blue = _mm_add_epi16(vy, termOf(dcb, -14942, 2));
  __m128i green = _mm_add_epi16(_mm_add_epi16(vy, termOf(dcr, 18734, -1)), termOf(dcb, -22554, 0));
  const __m128i z = _mm_setzero_si128();
  __m128i a = _mm_packus_epi16(blue, z), b = _mm_packus_epi16(green, z), c = _mm_packus_epi16(red, z);
  unriffle(a, b, c);
  unriffle(a, b, c);
  unriffle(a, b, c);
  unriffle(a, b, c);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), b);
}

static void JPR_writeYccToBgrSimd(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t x, uint32_t w) {
  uint32_t lines = strip->lines < ctx->mcuHeight ? strip->lines : ctx->mcuHeight;
  for (uint32_t band = 0; band * 8 < lines; ++band) {
    uint32_t rows = lines - band * 8 < 8 ? lines - band * 8 : 8;
    for (uint32_t bx = 0; bx * 8 < w && bx < ctx->maxH; ++bx) {
      uint32_t k = band * ctx->maxH + bx;
      const int16_t* y = ctx->planePointers[ctx->planeIndex[4 * k]];
      const int16_t* cb = ctx->planePointers[ctx->planeIndex[4 * k + 1]];
      const int16_t* cr = ctx->planePointers[ctx->planeIndex[4 * k + 2]];
      uint32_t cols = w - bx * 8 < 8 ? w - bx * 8 : 8;
      for (uint32_t j = 0; j < rows; ++j) {
        uint8_t* out = strip->pixels + static_cast<uint64_t>(band * 8 + j) * strip->stride + (static_cast<uint64_t>(x) + bx * 8) * 3;
        if (cols == 8) {
          yccRowSimd(y + 8 * j, cb + 8 * j, cr + 8 * j, out);
          continue;
        }
        // A partial block: through a row buffer, only the needed bytes copied.
        uint8_t tmp[32];
        yccRowSimd(y + 8 * j, cb + 8 * j, cr + 8 * j, tmp);
        memcpy(out, tmp, 3 * cols);
      }
    }
  }
}

// Grey: the low bytes of eight samples at once.
static void JPR_writeGraySimd(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t x, uint32_t w) {
  uint32_t lines = strip->lines < ctx->mcuHeight ? strip->lines : ctx->mcuHeight;
  if (w < 8) {
    writePixels<PixelOrder::Plain>(ctx, strip, x, w);
    return;
  }
  const int16_t* src = ctx->planePointers[ctx->planeIndex[0]];
  for (uint32_t j = 0; j < lines && j < 8; ++j) {
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(src + 8 * j));
    uint8_t* out = strip->pixels + static_cast<uint64_t>(j) * strip->stride + x;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
  }
}

// ---- Subsampled chroma enlarged and converted in one pass --------------------------------
//
// For the common frames (three components, Y at 2 x 2 or 2 x 1, Cb and Cr at 1 x 1, converted
// from YCbCr) the writer reads mcuBlocks directly: each chroma row is enlarged to sixteen samples
// by the interpolation rule, its colour terms are computed once (for the two output rows it
// serves at 2 x 2), and Y is added; no plane is written. The values are those of the upsampler
// and the YCbCr writer above. A partial MCU (the last columns or rows of the image) goes through
// the upsampler and the writer.
//
// Terms in 16 bits, exactly the scalar tables' values: for k = 65536 m + k' (|k'| < 32768),
// (d k + 32768) >> 16 = d m + hi(d k') + bit 15 of lo(d k'), hi and lo the halves of the 32-bit
// product (the rounding half adds one exactly when the low half is at least 32768).

static void JPR_upsampleNone(JPG_CTX*) {}

static inline __m128i termExact(__m128i d, int16_t k, int m) {
  __m128i t = _mm_add_epi16(_mm_mulhi_epi16(d, _mm_set1_epi16(k)), _mm_srli_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(k)), 15));
  if (m == 1) return _mm_add_epi16(t, d);
  if (m == 2) return _mm_add_epi16(t, _mm_add_epi16(d, d));
  if (m == -1) return _mm_sub_epi16(t, d);
  return t;
}

struct ChromaTerms {
  __m128i blue[2], green[2], red[2];  // sixteen columns as two halves
};

// Eight chroma samples and their right neighbour to sixteen: s_j, (s_j + s_j+1 + 1) >> 1.
static inline void enlargeRow(const int16_t* s, int16_t s8, __m128i* lo, __m128i* hi) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i n = _mm_insert_epi16(_mm_srli_si128(v, 2), s8, 7);
  __m128i avg = _mm_avg_epu16(v, n);
  *lo = _mm_unpacklo_epi16(v, avg);
  *hi = _mm_unpackhi_epi16(v, avg);
}

__attribute__((always_inline)) static inline ChromaTerms chromaTerms(const int16_t* cb, int16_t cb8, const int16_t* cr, int16_t cr8) {
  const __m128i k128 = _mm_set1_epi16(128);
  __m128i b[2], r[2];
  enlargeRow(cb, cb8, &b[0], &b[1]);
  enlargeRow(cr, cr8, &r[0], &r[1]);
  ChromaTerms t;
  for (int h = 0; h < 2; ++h) {
    const __m128i dcb = _mm_sub_epi16(b[h], k128), dcr = _mm_sub_epi16(r[h], k128);
    t.red[h] = termExact(dcr, 26345, 1);
    t.blue[h] = termExact(dcb, -14942, 2);
    t.green[h] = _mm_add_epi16(termExact(dcr, 18734, -1), termExact(dcb, -22554, 0));
  }
  return t;
}

// Sixteen pixels: Y plus the terms, blue, green and red bytes interleaved (SSE2: four rounds of
// un-riffling per eight pixels).
static inline void storeRowSse2(const int16_t* y0, const int16_t* y1, const ChromaTerms& t, uint8_t* out) {
  const __m128i z = _mm_setzero_si128();
  for (int h = 0; h < 2; ++h) {
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h ? y1 : y0));
    __m128i a = _mm_packus_epi16(_mm_add_epi16(vy, t.blue[h]), z);
    __m128i b = _mm_packus_epi16(_mm_add_epi16(vy, t.green[h]), z);
    __m128i c = _mm_packus_epi16(_mm_add_epi16(vy, t.red[h]), z);
    unriffle(a, b, c);
    unriffle(a, b, c);
    unriffle(a, b, c);
    unriffle(a, b, c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24 * h), a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 24 * h + 16), b);
  }
}

// The AVX2 form: the sixteen columns' terms in one register each, and the bytes interleaved by
// shuffles (SSSE3, present wherever AVX2 is): sixteen pixels in three stores.
struct ChromaTerms16 {
  __m256i blue, green, red;
};

__attribute__((target("avx2"), always_inline)) static inline __m256i termExact16(__m256i d, int16_t k, int m) {
  const __m256i kk = _mm256_set1_epi16(k);
  __m256i t = _mm256_add_epi16(_mm256_mulhi_epi16(d, kk), _mm256_srli_epi16(_mm256_mullo_epi16(d, kk), 15));
  if (m == 1) return _mm256_add_epi16(t, d);
  if (m == 2) return _mm256_add_epi16(t, _mm256_add_epi16(d, d));
  if (m == -1) return _mm256_sub_epi16(t, d);
  return t;
}

__attribute__((target("avx2"), always_inline)) static inline ChromaTerms16 chromaTerms16(const int16_t* cb, int16_t cb8,
                                                                                        const int16_t* cr, int16_t cr8) {
  const __m256i k128 = _mm256_set1_epi16(128);
  __m128i b[2], r[2];
  enlargeRow(cb, cb8, &b[0], &b[1]);
  enlargeRow(cr, cr8, &r[0], &r[1]);
  const __m256i dcb = _mm256_sub_epi16(_mm256_set_m128i(b[1], b[0]), k128);
  const __m256i dcr = _mm256_sub_epi16(_mm256_set_m128i(r[1], r[0]), k128);
  return {termExact16(dcb, -14942, 2), _mm256_add_epi16(termExact16(dcr, 18734, -1), termExact16(dcb, -22554, 0)),
          termExact16(dcr, 26345, 1)};
}

__attribute__((target("avx2"), always_inline)) static inline __m128i bytesOf(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

__attribute__((target("avx2"), always_inline)) static inline void storeRowShuffle(const int16_t* y0, const int16_t* y1,
                                                                                const ChromaTerms16& t, uint8_t* out) {
  const __m256i vy = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y1)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0)));
  const __m128i b = bytesOf(_mm256_add_epi16(vy, t.blue));
  const __m128i g = bytesOf(_mm256_add_epi16(vy, t.green));
  const __m128i r = bytesOf(_mm256_add_epi16(vy, t.red));
  // Output byte 3p + c takes byte p of plane c; -128 leaves a zero for the other planes' bytes.
  const __m128i b0 = _mm_setr_epi8(0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128, 5);
  const __m128i g0 = _mm_setr_epi8(-128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128);
  const __m128i r0 = _mm_setr_epi8(-128, -128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128);
  const __m128i b1 = _mm_setr_epi8(-128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10, -128);
  const __m128i g1 = _mm_setr_epi8(5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10);
  const __m128i r1 = _mm_setr_epi8(-128, 5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128);
  const __m128i b2 = _mm_setr_epi8(-128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128, -128);
  const __m128i g2 = _mm_setr_epi8(-128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128);
  const __m128i r2 = _mm_setr_epi8(10, -128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15);
  const __m128i o0 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b0), _mm_shuffle_epi8(g, g0)), _mm_shuffle_epi8(r, r0));
  const __m128i o1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b1), _mm_shuffle_epi8(g, g1)), _mm_shuffle_epi8(r, r1));
  const __m128i o2 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b2), _mm_shuffle_epi8(g, g2)), _mm_shuffle_epi8(r, r2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), o0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), o1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), o2);
}

// One MCU of a frame with Y at 2 x V (V = maxV, 1 or 2), Cb and Cr at 1 x 1: chroma row sy's
// terms, and the output rows it serves with their Y rows, as storeRow takes them.
struct SubsampledMcu {
  const int16_t *y, *cb, *cr, *next;
  uint32_t V, yBlocks;
  uint8_t* base;
  uint64_t stride;
};

static inline SubsampledMcu subsampledMcu(const JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t x) {
  const uint32_t yBlocks = 2 * ctx->maxV;
  const int16_t* cb = ctx->mcuBlocks + 64 * yBlocks;
  return {ctx->mcuBlocks, cb, cb + 64, ctx->nextMcuBlocks, ctx->maxV, yBlocks,
          strip->pixels + static_cast<uint64_t>(x) * 3, strip->stride};
}

// Chroma row sy's right neighbours: the first samples of the next MCU's row, or its own last.
static inline int16_t nextCb(const SubsampledMcu& m, uint32_t sy) { return m.next ? m.next[64 * m.yBlocks + 8 * sy] : m.cb[8 * sy + 7]; }
static inline int16_t nextCr(const SubsampledMcu& m, uint32_t sy) {
  return m.next ? m.next[64 * m.yBlocks + 64 + 8 * sy] : m.cr[8 * sy + 7];
}

// Y of output row `row`: the left block's row (the right block's follows 64 samples on).
static inline const int16_t* lumaRow(const SubsampledMcu& m, uint32_t row) {
  return m.y + 64 * ((row / 8) * 2) + 8 * (row % 8);
}

static void writeSubsampledMcuSse2(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t x) {
  const SubsampledMcu m = subsampledMcu(ctx, strip, x);
  for (uint32_t sy = 0; sy < 8; ++sy) {
    const ChromaTerms t = chromaTerms(m.cb + 8 * sy, nextCb(m, sy), m.cr + 8 * sy, nextCr(m, sy));
    for (uint32_t row = sy * m.V; row < (sy + 1) * m.V; ++row) {
      const int16_t* yl = lumaRow(m, row);
      storeRowSse2(yl, yl + 64, t, m.base + row * m.stride);
    }
  }
}

__attribute__((target("avx2"))) static void writeSubsampledMcuAvx2(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t x) {
  const SubsampledMcu m = subsampledMcu(ctx, strip, x);
  for (uint32_t sy = 0; sy < 8; ++sy) {
    const ChromaTerms16 t = chromaTerms16(m.cb + 8 * sy, nextCb(m, sy), m.cr + 8 * sy, nextCr(m, sy));
    for (uint32_t row = sy * m.V; row < (sy + 1) * m.V; ++row) {
      const int16_t* yl = lumaRow(m, row);
      storeRowShuffle(yl, yl + 64, t, m.base + row * m.stride);
    }
  }
}

static bool wholeMcu(const JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t w) {
  return w == 16 && strip->lines >= ctx->mcuHeight;
}

static void JPR_writeSubsampledSse2(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t x, uint32_t w) {
  if (!wholeMcu(ctx, strip, w)) {
    upsampleTwoLevels<true>(ctx);
    JPR_writeYccToBgrSimd(ctx, strip, x, w);
    return;
  }
  writeSubsampledMcuSse2(ctx, strip, x);
}

__attribute__((target("avx2"))) static void JPR_writeSubsampledAvx2(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t x,
                                                                    uint32_t w) {
  if (!wholeMcu(ctx, strip, w)) {
    upsampleTwoLevels<true>(ctx);
    JPR_writeYccToBgrSimd(ctx, strip, x, w);
    return;
  }
  writeSubsampledMcuAvx2(ctx, strip, x);
}

inline constexpr JPG_STAGE_ENTRY<JPR_WRITER> WRITERS[] = {
    {0x20201, writePixels<PixelOrder::Plain>, JPR_writeGraySimd},
    {0x20202, writePixels<PixelOrder::Plain>, nullptr},
    {0x20203, writePixels<PixelOrder::Plain>, nullptr},
    {0x20204, writePixels<PixelOrder::Plain>, nullptr},
    {0x1020203, writePixels<PixelOrder::Reversed>, nullptr},
    {0x2020203, writePixels<PixelOrder::YccToBgr>, JPR_writeYccToBgrSimd},
};

JPR_WRITER JPR_selectWriter(uint32_t key, uint32_t cpuMask) {
  return JPG_selectStage(WRITERS, key, cpuMask);
}

void JPR_selectOutputStages(JPG_CTX* ctx) {
  const uint32_t mask = ctx->cpuMask;
  ctx->upsample = JPR_selectUpsampler(ctx->maxH << 16 | ctx->maxV << 8, mask);
  const JPR_WRITER writer = JPR_selectWriter(JPD_writerKey(ctx), mask);
  ctx->writeColour = reinterpret_cast<void*>(writer);
  const bool subsampled = ctx->components == 3 && ctx->maxH == 2 && (ctx->maxV == 1 || ctx->maxV == 2) &&
                          ctx->comps[0].sampling == (0x20 | ctx->maxV) && ctx->comps[1].sampling == 0x11 &&
                          ctx->comps[2].sampling == 0x11;
  if (subsampled && writer == JPR_writeYccToBgrSimd) {
    ctx->upsample = JPR_upsampleNone;
    ctx->writeColour = reinterpret_cast<void*>(JPG_hasAvx2(mask) ? JPR_writeSubsampledAvx2 : JPR_writeSubsampledSse2);
  }
}

uint32_t JPD_writerKey(const JPG_CTX* ctx) {
  uint32_t n = ctx->components;
  uint32_t base = ctx->precision == 8 ? 0x20200 : 0x20020200;
  if (n < 1) return base | 1;
  if (n != 3) return base | n;
  if (ctx->flags & JPG_FLAG_RGB_NO_TRANSFORM) return base | 3;
  return base | 3 | (((ctx->flags & JPG_FLAG_COLOUR_TRANSFORM) ? 2u : 1u) << 24);
}
