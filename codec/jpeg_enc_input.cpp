// codec/jpeg_enc_input.cpp: the encoder's input stage: one MCU of the caller's pixels (blue,
// green, red for colour) to level-shifted component samples (plain, R G B, or Y Cb Cr), reduced to
// each component's resolution by point sampling or averaging, cut into 8 x 8 blocks, with the
// parts outside the image filled by mirroring and block means. Output: the MCU's blocks for the
// MCU stage (jpeg_enc_entropy).
//
// Scalar stages go through full-resolution planes (loader, downsampler, padding). The SSE2 stages
// convert whole MCUs of the common YCbCr layouts straight into blocks with the same integer
// arithmetic (so the same values) and hand edge MCUs to the scalar stage. They read exactly the
// MCU's pixels (24 or 48 bytes a row), never past the last pixel of a row.
#include <emmintrin.h>

#include <cstring>

#include "codec/jpeg_enc.h"

inline constexpr uint32_t KEY_AVERAGE = 0x80000000;
inline constexpr uint32_t KEY_NOT_8_BIT = 0x20000000;

// Products of the colour transform, one table per colour byte (scale 4096).
struct YccTables {
  int32_t redY[256], redCb[256];
  int32_t greenY[256], greenCb[256], greenCr[256];
  int32_t blueY[256], blueCr[256];
};
static constexpr YccTables makeYccTables() {
  YccTables t{};
  for (int i = 0; i < 256; ++i) {
    t.redY[i] = 1225 * i;
    t.redCb[i] = 691 * i;
    t.greenY[i] = 2404 * i;
    t.greenCb[i] = 1357 * i - 2048;
    t.greenCr[i] = 1715 * i - 2048;
    t.blueY[i] = 467 * i - 522240;
    t.blueCr[i] = 333 * i;
  }
  return t;
}
static constexpr YccTables YCC = makeYccTables();

static inline const uint8_t* pixelAt(const JPE_SAMPLES* w, uint32_t x, uint32_t y) {
  return w->pixels + static_cast<uint64_t>(y) * w->stride + static_cast<uint64_t>(x) * w->components;
}
static inline int16_t* planeOf(const JPE_SAMPLES* w, uint32_t c) {
  return w->planes + static_cast<size_t>(c) * w->mcuWidth * w->mcuHeight;
}

// ---- Loaders (valid part only) --------------------------------------------------------------

static void JPE_fetchPlanar(const JPE_SAMPLES* w, uint32_t x, uint32_t y, uint32_t vw, uint32_t vh) {
  uint32_t n = w->components;
  for (uint32_t j = 0; j < vh; ++j) {
    const uint8_t* p = pixelAt(w, x, y + j);
    for (uint32_t c = 0; c < n; ++c) {
      int16_t* row = planeOf(w, c) + j * w->mcuWidth;
      for (uint32_t i = 0; i < vw; ++i) row[i] = static_cast<int16_t>(p[i * n + c] - 128);
    }
  }
}

static void JPE_fetchRgb(const JPE_SAMPLES* w, uint32_t x, uint32_t y, uint32_t vw, uint32_t vh) {
  for (uint32_t j = 0; j < vh; ++j) {
    const uint8_t* p = pixelAt(w, x, y + j);
    int16_t* r = planeOf(w, 0) + j * w->mcuWidth;
    int16_t* g = planeOf(w, 1) + j * w->mcuWidth;
    int16_t* b = planeOf(w, 2) + j * w->mcuWidth;
    for (uint32_t i = 0; i < vw; ++i, p += 3) {
      b[i] = static_cast<int16_t>(p[0] - 128);
      g[i] = static_cast<int16_t>(p[1] - 128);
      r[i] = static_cast<int16_t>(p[2] - 128);
    }
  }
}

static void JPE_fetchYcc(const JPE_SAMPLES* w, uint32_t x, uint32_t y, uint32_t vw, uint32_t vh) {
  for (uint32_t j = 0; j < vh; ++j) {
    const uint8_t* p = pixelAt(w, x, y + j);
    int16_t* py = planeOf(w, 0) + j * w->mcuWidth;
    int16_t* pcb = planeOf(w, 1) + j * w->mcuWidth;
    int16_t* pcr = planeOf(w, 2) + j * w->mcuWidth;
    for (uint32_t i = 0; i < vw; ++i, p += 3) {
      uint8_t b = p[0], g = p[1], r = p[2];
      py[i] = static_cast<int16_t>((YCC.redY[r] + YCC.greenY[g] + YCC.blueY[b]) >> 12);
      pcb[i] = static_cast<int16_t>(((b << 11) - YCC.greenCb[g] - YCC.redCb[r]) >> 12);
      pcr[i] = static_cast<int16_t>(((r << 11) - YCC.greenCr[g] - YCC.blueCr[b]) >> 12);
    }
  }
}

// ---- Downsamplers -----------------------------------------------------------------------------

// Point sampling: the top-left sample of each group.
static void JPE_subsample(const JPE_SAMPLES* w) {
  int16_t* out = w->blocks;
  uint32_t maxH = w->mcuWidth / 8, maxV = w->mcuHeight / 8;
  for (uint32_t c = 0; c < w->components; ++c) {
    const int16_t* plane = planeOf(w, c);
    uint32_t fx = maxH / w->h[c], fy = maxV / w->v[c];
    for (uint32_t by = 0; by < w->v[c]; ++by)
      for (uint32_t bx = 0; bx < w->h[c]; ++bx, out += 64)
        for (uint32_t j = 0; j < 8; ++j) {
          const int16_t* row = plane + (8 * by + j) * fy * w->mcuWidth + 8 * bx * fx;
          for (uint32_t i = 0; i < 8; ++i) out[8 * j + i] = row[i * fx];
        }
  }
}

// Averaging over each group; on an edge MCU a group counts only its samples inside vw x vh, and
// groups (or the rest of a block) that start outside are left to the padding.
static void JPE_averageDown(const JPE_SAMPLES* w, uint32_t vw, uint32_t vh) {
  int16_t* out = w->blocks;
  uint32_t maxH = w->mcuWidth / 8, maxV = w->mcuHeight / 8;
  for (uint32_t c = 0; c < w->components; ++c) {
    const int16_t* plane = planeOf(w, c);
    uint32_t fx = maxH / w->h[c], fy = maxV / w->v[c];
    for (uint32_t by = 0; by < w->v[c]; ++by)
      for (uint32_t bx = 0; bx < w->h[c]; ++bx, out += 64)
        for (uint32_t j = 0; j < 8; ++j) {
          uint32_t row0 = (8 * by + j) * fy;
          if (row0 >= vh) break;
          for (uint32_t i = 0; i < 8; ++i) {
            uint32_t col0 = (8 * bx + i) * fx;
            if (col0 >= vw) break;
            int32_t sum = 0, n = 0;
            for (uint32_t r = row0; r < row0 + fy && r < vh; ++r)
              for (uint32_t q = col0; q < col0 + fx && q < vw; ++q, ++n) sum += plane[r * w->mcuWidth + q];
            out[8 * j + i] = static_cast<int16_t>(n == 1 ? sum : (sum + (n + 1) / 2) / n);
          }
        }
  }
}

// Mirrors a partly valid block (c columns, r rows valid) at its last valid sample.
static void mirrorBlock(int16_t* b, uint32_t c, uint32_t r) {
  uint32_t rows = r < 8 ? r : 8;
  if (c < 8)
    for (uint32_t j = 0; j < rows; ++j)
      for (uint32_t wdt = c; wdt < 8; wdt *= 2)
        for (uint32_t t = 0; wdt + t < 8 && t < wdt; ++t) b[8 * j + wdt + t] = b[8 * j + wdt - 1 - t];
  for (uint32_t h = r; h < 8; h *= 2)
    for (uint32_t t = 0; h + t < 8 && t < h; ++t) memcpy(b + 8 * (h + t), b + 8 * (h - 1 - t), 16);
}

static void JPE_padEdges(const JPE_SAMPLES* w, uint32_t vw, uint32_t vh) {
  int16_t* out = w->blocks;
  uint32_t maxH = w->mcuWidth / 8, maxV = w->mcuHeight / 8;
  for (uint32_t c = 0; c < w->components; ++c) {
    uint32_t fx = maxH / w->h[c], fy = maxV / w->v[c];
    bool lastWasFill = false;
    int16_t fill = 0;
    for (uint32_t by = 0; by < w->v[c]; ++by)
      for (uint32_t bx = 0; bx < w->h[c]; ++bx, out += 64) {
        uint32_t firstCol = bx * 8 * fx, firstRow = by * 8 * fy;
        if (firstCol >= vw || firstRow >= vh) {
          // Blocks wholly outside repeat the mean of the last block holding image samples.
          if (!lastWasFill) {
            int32_t sum = 0;
            for (int i = 0; i < 64; ++i) sum += out[i - 64];
            fill = static_cast<int16_t>(sum >> 6);
          }
          for (int i = 0; i < 64; ++i) out[i] = fill;
          lastWasFill = true;
          continue;
        }
        lastWasFill = false;
        uint32_t cols = (vw - firstCol + fx - 1) / fx, rows = (vh - firstRow + fy - 1) / fy;
        if (cols < 8 || rows < 8) mirrorBlock(out, cols, rows);
      }
  }
}

// ---- Scalar stages ----------------------------------------------------------------------------

typedef void (*Loader)(const JPE_SAMPLES*, uint32_t, uint32_t, uint32_t, uint32_t);

template <Loader load, bool average>
static uint32_t scalarStage(JPE_SAMPLES* w, uint32_t x, uint32_t y) {
  uint32_t vw = w->width - x < w->mcuWidth ? w->width - x : w->mcuWidth;
  uint32_t vh = w->lines - y < w->mcuHeight ? w->lines - y : w->mcuHeight;
  load(w, x, y, vw, vh);
  bool whole = vw == w->mcuWidth && vh == w->mcuHeight;
  if (average)
    JPE_averageDown(w, vw, vh);
  else
    JPE_subsample(w);
  if (!whole) JPE_padEdges(w, vw, vh);
  return 0;
}

static uint32_t JPE_inputPlanarPoint(JPE_SAMPLES* w, uint32_t x, uint32_t y) { return scalarStage<JPE_fetchPlanar, false>(w, x, y); }
static uint32_t JPE_inputPlanarAverage(JPE_SAMPLES* w, uint32_t x, uint32_t y) { return scalarStage<JPE_fetchPlanar, true>(w, x, y); }
static uint32_t JPE_inputRgbPoint(JPE_SAMPLES* w, uint32_t x, uint32_t y) { return scalarStage<JPE_fetchRgb, false>(w, x, y); }
static uint32_t JPE_inputRgbAverage(JPE_SAMPLES* w, uint32_t x, uint32_t y) { return scalarStage<JPE_fetchRgb, true>(w, x, y); }
static uint32_t JPE_inputYccPoint(JPE_SAMPLES* w, uint32_t x, uint32_t y) { return scalarStage<JPE_fetchYcc, false>(w, x, y); }
static uint32_t JPE_inputYccAverage(JPE_SAMPLES* w, uint32_t x, uint32_t y) { return scalarStage<JPE_fetchYcc, true>(w, x, y); }

struct ScalarStageEntry {
  uint32_t mode;
  bool average;
  JPE_INPUT_STAGE stage;
};
inline constexpr ScalarStageEntry SCALAR_STAGES[] = {
    {0, false, JPE_inputPlanarPoint}, {0, true, JPE_inputPlanarAverage},
    {1, false, JPE_inputRgbPoint},    {1, true, JPE_inputRgbAverage},
    {2, false, JPE_inputYccPoint},    {2, true, JPE_inputYccAverage},
};

JPE_INPUT_STAGE JPE_selectInputScalar(uint32_t key) {
  if (key & KEY_NOT_8_BIT) return nullptr;
  uint32_t mode = (key >> 24) & 0x1F;
  bool average = (key & KEY_AVERAGE) != 0;
  for (const ScalarStageEntry& e : SCALAR_STAGES)
    if (e.mode == mode && e.average == average) return e.stage;
  return nullptr;
}

// ---- SSE2 stages ------------------------------------------------------------------------------

// Riffling 48 bytes (element i to 2i mod 47) four times sends byte 3p + c to
// 16c + p: the blue, green and red bytes of 16 pixels end in a, b and c.
static inline void riffle(__m128i& a, __m128i& b, __m128i& c) {
  __m128i t0 = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
  __m128i t1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
  __m128i t2 = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
  a = t0;
  b = t1;
  c = t2;
}
static inline void splitBgr(__m128i& a, __m128i& b, __m128i& c) {
  riffle(a, b, c);
  riffle(a, b, c);
  riffle(a, b, c);
  riffle(a, b, c);
}

struct Ycc8 {
  __m128i y, cb, cr;
};

// Y, Cb, Cr of 8 pixels from 16-bit blue, green and red.
static inline Ycc8 ycc8(__m128i b, __m128i g, __m128i r) {
  const __m128i k32 = _mm_set1_epi16(32);
  __m128i rgl = _mm_unpacklo_epi16(r, g), rgh = _mm_unpackhi_epi16(r, g);
  __m128i bkl = _mm_unpacklo_epi16(b, k32), bkh = _mm_unpackhi_epi16(b, k32);
  auto conv = [&](int16_t kr, int16_t kg, int16_t kb, int16_t kk) {
    const __m128i krg = _mm_setr_epi16(kr, kg, kr, kg, kr, kg, kr, kg);
    const __m128i kbk = _mm_setr_epi16(kb, kk, kb, kk, kb, kk, kb, kk);
    __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rgl, krg), _mm_madd_epi16(bkl, kbk)), 12);
    __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rgh, krg), _mm_madd_epi16(bkh, kbk)), 12);
    return _mm_packs_epi32(lo, hi);
  };
  // 522240 = 32 x 16320 and 2048 = 32 x 64 ride on the constant 32 beside blue.
  return {conv(1225, 2404, 467, -16320), conv(-691, -1357, 2048, 64), conv(2048, -1715, -333, 64)};
}

// 16 pixels of one row as two groups of 8.
static inline void ycc16(const uint8_t* p, Ycc8* left, Ycc8* right) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  splitBgr(a, b, c);
  const __m128i z = _mm_setzero_si128();
  *left = ycc8(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z));
  *right = ycc8(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z));
}

// 8 pixels (24 bytes, read exactly).
static inline Ycc8 JPE_yccRowSimd(const uint8_t* p) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
  __m128i c = _mm_setzero_si128();
  splitBgr(a, b, c);
  const __m128i z = _mm_setzero_si128();
  return ycc8(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z));
}

static inline void store8(int16_t* dst, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(dst), v); }

// Even lanes of two 8-lane vectors: samples 0, 2, ..., 14 of 16.
static inline __m128i evenLanes(__m128i l, __m128i r) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(l, 16), 16), _mm_srai_epi32(_mm_slli_epi32(r, 16), 16));
}
// Pair averages (s + 1) / 2, truncated toward zero, of 16 samples.
static inline __m128i pairAverage(__m128i l, __m128i r) {
  const __m128i one = _mm_set1_epi16(1);
  __m128i s = _mm_add_epi16(_mm_packs_epi32(_mm_madd_epi16(l, one), _mm_madd_epi16(r, one)), one);
  return _mm_srai_epi16(_mm_add_epi16(s, _mm_srli_epi16(s, 15)), 1);
}

static inline bool wholeMcu(const JPE_SAMPLES* w, uint32_t x, uint32_t y) {
  return w->width - x >= w->mcuWidth && w->lines - y >= w->mcuHeight;
}

static uint32_t JPE_ycc1x1Simd(JPE_SAMPLES* w, uint32_t x, uint32_t y) {
  if (!wholeMcu(w, x, y)) return JPE_inputYccPoint(w, x, y);
  int16_t* blk = w->blocks;
  for (uint32_t j = 0; j < 8; ++j) {
    Ycc8 v = JPE_yccRowSimd(pixelAt(w, x, y + j));
    store8(blk + 8 * j, v.y);
    store8(blk + 64 + 8 * j, v.cb);
    store8(blk + 128 + 8 * j, v.cr);
  }
  return 0;
}

template <bool average>
static uint32_t ycc2x1Rows(JPE_SAMPLES* w, uint32_t x, uint32_t y) {
  int16_t* blk = w->blocks;
  for (uint32_t j = 0; j < 8; ++j) {
    Ycc8 l, r;
    ycc16(pixelAt(w, x, y + j), &l, &r);
    store8(blk + 8 * j, l.y);
    store8(blk + 64 + 8 * j, r.y);
    store8(blk + 128 + 8 * j, average ? pairAverage(l.cb, r.cb) : evenLanes(l.cb, r.cb));
    store8(blk + 192 + 8 * j, average ? pairAverage(l.cr, r.cr) : evenLanes(l.cr, r.cr));
  }
  return 0;
}

static uint32_t JPE_ycc2x1Simd(JPE_SAMPLES* w, uint32_t x, uint32_t y) { return ycc2x1Rows<false>(w, x, y); }
static uint32_t JPE_ycc2x1AverageSimd(JPE_SAMPLES* w, uint32_t x, uint32_t y) { return ycc2x1Rows<true>(w, x, y); }

static uint32_t JPE_input2x1Simd(JPE_SAMPLES* w, uint32_t x, uint32_t y) {
  if (!wholeMcu(w, x, y)) return JPE_inputYccPoint(w, x, y);
  return JPE_ycc2x1Simd(w, x, y);
}

static uint32_t JPE_input2x1AverageSimd(JPE_SAMPLES* w, uint32_t x, uint32_t y) {
  if (!wholeMcu(w, x, y)) return JPE_inputYccAverage(w, x, y);
  return JPE_ycc2x1AverageSimd(w, x, y);
}

static uint32_t JPE_input2x2Simd(JPE_SAMPLES* w, uint32_t x, uint32_t y) {
  if (!wholeMcu(w, x, y)) return JPE_inputYccPoint(w, x, y);
  int16_t* blk = w->blocks;
  for (uint32_t j = 0; j < 16; ++j) {
    Ycc8 l, r;
    ycc16(pixelAt(w, x, y + j), &l, &r);
    int16_t* yb = blk + (j / 8) * 128 + 8 * (j % 8);
    store8(yb, l.y);
    store8(yb + 64, r.y);
    if (j % 2) continue;
    store8(blk + 256 + 8 * (j / 2), evenLanes(l.cb, r.cb));
    store8(blk + 320 + 8 * (j / 2), evenLanes(l.cr, r.cr));
  }
  return 0;
}

// One component at full resolution: 8 bytes a row, level-shifted (averaging over groups of one
// sample is the sample itself).
static uint32_t JPE_gray1x1Simd(JPE_SAMPLES* w, uint32_t x, uint32_t y) {
  if (!wholeMcu(w, x, y)) return JPE_inputPlanarPoint(w, x, y);
  const __m128i z = _mm_setzero_si128(), k128 = _mm_set1_epi16(128);
  for (uint32_t j = 0; j < 8; ++j) {
    __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixelAt(w, x, y + j)));
    store8(w->blocks + 8 * j, _mm_sub_epi16(_mm_unpacklo_epi8(p, z), k128));
  }
  return 0;
}

struct SimdStageEntry {
  uint32_t key;
  uint8_t h0, v0;  // component 0's factors; components 1 and 2 must be 1 x 1
  JPE_INPUT_STAGE stage;
};
inline constexpr SimdStageEntry SIMD_STAGES[] = {
    {0x10101, 1, 1, JPE_gray1x1Simd},           {0x80010101, 1, 1, JPE_gray1x1Simd},
    {0x2010103, 1, 1, JPE_ycc1x1Simd},          {0x82010103, 1, 1, JPE_ycc1x1Simd},
    {0x2020103, 2, 1, JPE_input2x1Simd},        {0x82020103, 2, 1, JPE_input2x1AverageSimd},
    {0x2020203, 2, 2, JPE_input2x2Simd},
};

JPE_INPUT_STAGE JPE_selectInput(uint32_t key, const JPE_SAMPLES* f, uint32_t cpuMask) {
  if (!(cpuMask & JPG_CPU_SSE2) || !f) return JPE_selectInputScalar(key);
  for (const SimdStageEntry& e : SIMD_STAGES) {
    if (e.key != key || f->h[0] != e.h0 || f->v[0] != e.v0) continue;
    if (f->components == 1) return e.stage;
    if (f->components == 3 && f->h[1] == 1 && f->v[1] == 1 && f->h[2] == 1 && f->v[2] == 1) return e.stage;
  }
  return JPE_selectInputScalar(key);
}
