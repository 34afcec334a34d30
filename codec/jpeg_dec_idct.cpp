// codec/jpeg_dec_idct.cpp: block reconstruction: the MCU stage of sequential frames (entropy
// decoding with dequantisation, inverse DCT, MCU count-down and restart handling), the stage
// that dequantises and transforms one MCU of the progressive coefficient buffer, and the 8 x 8
// inverse DCT with its range-limit table. Output: samples 0..255 in mcuBlocks for the upsampler.
#include <immintrin.h>

#include <type_traits>

#include "codec/jpeg_dec.h"
#include "codec/jpeg_enc.h"
#include "codec/jpeg_simd.h"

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

// The butterfly on eight inputs, in 32 bits: inputs are 16-bit (the first pass's outputs are
// saturated to 16 bits, which valid data never reaches), so no product or sum overflows.
static inline void butterfly(const int32_t* x, int32_t* s) {
  int32_t a = x[1] * C7 - x[7] * C1, b = x[1] * C1 + x[7] * C7;
  int32_t cc = a, aa = a, bb = b, d = b;
  if (x[3] != 0 || x[5] != 0) {
    int32_t t = x[5] * C3 - x[3] * C5, u = x[3] * C3 + x[5] * C5;
    cc = a + t;
    aa = a - t;
    bb = b - u;
    d = b + u;
  }
  int32_t e = ((bb - aa + 2048) >> 12) * C4, f = ((aa + bb + 2048) >> 12) * C4;
  int32_t g = (x[0] + x[4]) * C4, h = (x[0] - x[4]) * C4;
  int32_t h1 = h, h2 = h, g1 = g, g2 = g;
  if (x[2] != 0 || x[6] != 0) {
    int32_t p = x[2] * C6 - x[6] * C2, q = x[2] * C2 + x[6] * C6;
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

static inline int32_t saturate16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

void JPR_idct8x8(int16_t* block) {
  int32_t mid[64];
  for (int c = 0; c < 8; ++c) {
    int32_t x[8], s[8];
    bool acZero = true;
    for (int r = 0; r < 8; ++r) {
      x[r] = block[8 * r + c];
      if (r && x[r]) acZero = false;
    }
    if (acZero) {
      int32_t v = saturate16((x[0] * C4 + 256) >> 9);
      for (int r = 0; r < 8; ++r) mid[8 * r + c] = v;
      continue;
    }
    butterfly(x, s);
    for (int r = 0; r < 8; ++r) mid[8 * r + c] = saturate16((s[r] + 256) >> 9);
  }
  for (int r = 0; r < 8; ++r) {
    int32_t s[8];
    butterfly(mid + 8 * r, s);
    for (int k = 0; k < 8; ++k) block[8 * r + k] = RANGE_LIMIT.v[((s[k] + 65536) >> 17) & 0x3FF];
  }
}

// ---- SSE2: the same butterflies on eight lanes, every product exact (pmaddwd pairs, and a
// 32 x 16-bit product for e and f), so the output equals the scalar form's.

struct Wide {
  __m128i lo, hi;
};
static inline __m128i pairConst(int16_t a, int16_t b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); }
static inline Wide madd2(__m128i a, __m128i b, __m128i k) {
  return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k)};
}
static inline Wide add(Wide a, Wide b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
static inline Wide sub(Wide a, Wide b) { return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }
// Low 32 bits of v * k for a positive constant k, which equal the signed product.
static inline __m128i mul32(__m128i v, __m128i k) {
  __m128i even = _mm_mul_epu32(v, k), odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), k);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}
static inline Wide roundMulC4(Wide v) {
  const __m128i r = _mm_set1_epi32(2048), k = _mm_set1_epi32(C4);
  return {mul32(_mm_srai_epi32(_mm_add_epi32(v.lo, r), 12), k), mul32(_mm_srai_epi32(_mm_add_epi32(v.hi, r), 12), k)};
}

static inline void butterflySimd(const __m128i* x, Wide* s) {
  Wide a = madd2(x[1], x[7], pairConst(C7, -C1)), b = madd2(x[1], x[7], pairConst(C1, C7));
  Wide t = madd2(x[5], x[3], pairConst(C3, -C5)), u = madd2(x[3], x[5], pairConst(C3, C5));
  Wide cc = add(a, t), aa = sub(a, t), bb = sub(b, u), d = add(b, u);
  Wide e = roundMulC4(sub(bb, aa)), f = roundMulC4(add(aa, bb));
  Wide g = madd2(x[0], x[4], pairConst(C4, C4)), h = madd2(x[0], x[4], pairConst(C4, -C4));
  Wide p = madd2(x[2], x[6], pairConst(C6, -C2)), q = madd2(x[2], x[6], pairConst(C2, C6));
  Wide h1 = add(h, p), h2 = sub(h, p), g1 = add(g, q), g2 = sub(g, q);
  s[0] = add(g1, d);
  s[7] = sub(g1, d);
  s[1] = add(h1, f);
  s[6] = sub(h1, f);
  s[2] = add(h2, e);
  s[5] = sub(h2, e);
  s[3] = add(g2, cc);
  s[4] = sub(g2, cc);
}

// Range limit as arithmetic: the low 10 bits as a signed number, plus 128, limited to 0..255.
static inline __m128i rangeLimit(__m128i v) {
  const __m128i m = _mm_set1_epi32(0x3FF), sign = _mm_set1_epi32(0x200), k128 = _mm_set1_epi32(128);
  return _mm_add_epi32(_mm_sub_epi32(_mm_xor_si128(_mm_and_si128(v, m), sign), sign), k128);
}

static void JPR_idctColumnsSimd(__m128i* r) {
  Wide s[8];
  butterflySimd(r, s);
  const __m128i r9 = _mm_set1_epi32(256);
  for (int k = 0; k < 8; ++k)
    r[k] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(s[k].lo, r9), 9), _mm_srai_epi32(_mm_add_epi32(s[k].hi, r9), 9));
}

// A block with only its DC value: every butterfly gives s = P * c4, the same sample everywhere.
static inline int16_t flatSample(int16_t dc) {
  int32_t p = saturate16((dc * C4 + 256) >> 9);
  return RANGE_LIMIT.v[((p * C4 + 65536) >> 17) & 0x3FF];
}

void JPR_idct8x8Simd(int16_t* block) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  __m128i ac = _mm_and_si128(r[0], _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
  for (int i = 1; i < 8; ++i) ac = _mm_or_si128(ac, r[i]);
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(ac, _mm_setzero_si128())) == 0xFFFF) {
    __m128i v = _mm_set1_epi16(flatSample(block[0]));
    for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), v);
    return;
  }
  JPR_idctColumnsSimd(r);
  transpose8(r);
  Wide s[8];
  butterflySimd(r, s);
  const __m128i r17 = _mm_set1_epi32(65536), zero = _mm_setzero_si128();
  for (int k = 0; k < 8; ++k) {
    __m128i lo = rangeLimit(_mm_srai_epi32(_mm_add_epi32(s[k].lo, r17), 17));
    __m128i hi = rangeLimit(_mm_srai_epi32(_mm_add_epi32(s[k].hi, r17), 17));
    // 0..255 after the limit: packs then clamp through packus keeps the value.
    r[k] = _mm_unpacklo_epi8(_mm_packus_epi16(_mm_packs_epi32(lo, hi), zero), zero);
  }
  transpose8(r);
  for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), r[i]);
}

// ---- AVX2: the same butterflies with the eight columns' 32-bit values in one register (columns
// 0..3 in the low lane, 4..7 in the high one), so every step is one instruction instead of two.

// Row x's columns 0..3 in the low 64 bits of the low lane and 4..7 in those of the high lane, as
// the lane-wise unpacks take them.
__attribute__((target("avx2"), always_inline)) static inline __m256i spread(__m128i x) {
  return _mm256_permute4x64_epi64(_mm256_castsi128_si256(x), 0x10);
}

// The constant pair (ka, kb) in every 32-bit lane, for multiply-adds of interleaved pairs.
__attribute__((target("avx2"), always_inline)) static inline __m256i pair256(int16_t ka, int16_t kb) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(ka) | static_cast<uint32_t>(static_cast<uint16_t>(kb)) << 16));
}

// ((v + 2048) >> 12) * c4 in 32 bits: c4 = 2896 = 2^11 + 2^9 + 2^8 + 2^6 + 2^4, as shifts and adds
// (the same low 32 bits as a multiply, a third of its latency).
static_assert(C4 == (1 << 11) + (1 << 9) + (1 << 8) + (1 << 6) + (1 << 4));
__attribute__((target("avx2"), always_inline)) static inline __m256i roundMulC4Avx2(__m256i v) {
  const __m256i w = _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(2048)), 12);
  const __m256i a = _mm256_add_epi32(_mm256_slli_epi32(w, 11), _mm256_slli_epi32(w, 9));
  const __m256i b = _mm256_add_epi32(_mm256_slli_epi32(w, 8), _mm256_slli_epi32(w, 6));
  return _mm256_add_epi32(_mm256_add_epi32(a, b), _mm256_slli_epi32(w, 4));
}

// The butterflies' 32-bit sums come as one register (eight columns of one block) or as a Wide2
// (the eight columns of two blocks, one in each lane); one set of butterflies serves both.
namespace {
struct Wide2 {
  __m256i lo, hi;  // columns 0..3 and 4..7 of both blocks, 32 bits each
};
}  // namespace

__attribute__((target("avx2"), always_inline)) static inline __m256i add32(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
__attribute__((target("avx2"), always_inline)) static inline __m256i sub32(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
__attribute__((target("avx2"), always_inline)) static inline __m256i roundMulC4(__m256i v) { return roundMulC4Avx2(v); }
__attribute__((target("avx2"), always_inline)) static inline Wide2 add32(Wide2 a, Wide2 b) {
  return {_mm256_add_epi32(a.lo, b.lo), _mm256_add_epi32(a.hi, b.hi)};
}
__attribute__((target("avx2"), always_inline)) static inline Wide2 sub32(Wide2 a, Wide2 b) {
  return {_mm256_sub_epi32(a.lo, b.lo), _mm256_sub_epi32(a.hi, b.hi)};
}
__attribute__((target("avx2"), always_inline)) static inline Wide2 roundMulC4(Wide2 v) {
  return {roundMulC4Avx2(v.lo), roundMulC4Avx2(v.hi)};
}

// ka * a + kb * b for the interleaved 16-bit values of a and b: the low four of each lane (one
// register), or all eight (a Wide2).
template <typename V>
__attribute__((target("avx2"), always_inline)) static inline V maddPairs(__m256i a, __m256i b, int16_t ka, int16_t kb) {
  const __m256i k = pair256(ka, kb);
  if constexpr (std::is_same_v<V, Wide2>) {
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k)};
  } else {
    return _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k);
  }
}

// The butterfly's last step: the even and odd halves summed into the eight outputs.
template <typename V>
__attribute__((target("avx2"), always_inline)) static inline void butterflySums(V g1, V g2, V h1, V h2, V cc, V d, V e,
                                                                              V f, V* s) {
  s[0] = add32(g1, d);
  s[7] = sub32(g1, d);
  s[1] = add32(h1, f);
  s[6] = sub32(h1, f);
  s[2] = add32(h2, e);
  s[5] = sub32(h2, e);
  s[3] = add32(g2, cc);
  s[4] = sub32(g2, cc);
}

// The butterfly on eight rows; s[k] the columns' sums.
template <typename V>
__attribute__((target("avx2"), always_inline)) static inline void butterflyAvx2(const __m256i* x, V* s) {
  const V a = maddPairs<V>(x[1], x[7], C7, -C1), b = maddPairs<V>(x[1], x[7], C1, C7);
  const V t = maddPairs<V>(x[5], x[3], C3, -C5), u = maddPairs<V>(x[3], x[5], C3, C5);
  const V cc = add32(a, t), aa = sub32(a, t), bb = sub32(b, u), d = add32(b, u);
  const V e = roundMulC4(sub32(bb, aa)), f = roundMulC4(add32(aa, bb));
  const V g = maddPairs<V>(x[0], x[4], C4, C4), h = maddPairs<V>(x[0], x[4], C4, -C4);
  const V p = maddPairs<V>(x[2], x[6], C6, -C2), q = maddPairs<V>(x[2], x[6], C2, C6);
  butterflySums(add32(g, q), sub32(g, q), add32(h, p), sub32(h, p), cc, d, e, f, s);
}

// The butterfly when x4..x7 are 0 (most blocks of a photograph have their values in the first
// four rows and columns): the same sums, each pair of terms one multiply-add.
template <typename V>
__attribute__((target("avx2"), always_inline)) static inline void butterflyHalfAvx2(const __m256i* x, V* s) {
  const V cc = maddPairs<V>(x[1], x[3], C7, -C5), aa = maddPairs<V>(x[1], x[3], C7, C5);
  const V bb = maddPairs<V>(x[1], x[3], C1, -C3), d = maddPairs<V>(x[1], x[3], C1, C3);
  const V e = roundMulC4(sub32(bb, aa)), f = roundMulC4(add32(aa, bb));
  const V h1 = maddPairs<V>(x[0], x[2], C4, C6), h2 = maddPairs<V>(x[0], x[2], C4, -C6);
  const V g1 = maddPairs<V>(x[0], x[2], C4, C2), g2 = maddPairs<V>(x[0], x[2], C4, -C2);
  butterflySums(g1, g2, h1, h2, cc, d, e, f, s);
}

// Two rows of eight 32-bit values (columns 0..3 low lane, 4..7 high lane) as one register of
// sixteen 16-bit values, row a's eight then row b's, saturated.
__attribute__((target("avx2"), always_inline)) static inline __m256i packRows(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

// The second pass's outputs: ((s + 65536) >> 17), whose low 10 bits as a signed number plus 128
// limited to 0..255 is the sample; the shifted sums fit 16 bits, so the limit runs on sixteen
// values a register. Rows k, k + 1 go to out[k], out[k + 1].
__attribute__((target("avx2"), always_inline)) static inline void limitRows(const __m256i* s, __m128i* out) {
  const __m256i r17 = _mm256_set1_epi32(65536), m = _mm256_set1_epi16(0x3FF), sign = _mm256_set1_epi16(0x200),
                k128 = _mm256_set1_epi16(128), zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2) {
    const __m256i v = packRows(_mm256_srai_epi32(_mm256_add_epi32(s[k], r17), 17),
                               _mm256_srai_epi32(_mm256_add_epi32(s[k + 1], r17), 17));
    const __m256i lim = _mm256_add_epi16(_mm256_sub_epi16(_mm256_xor_si256(_mm256_and_si256(v, m), sign), sign), k128);
    const __m256i clamped = _mm256_min_epi16(_mm256_max_epi16(lim, zero), top);
    out[k] = _mm256_castsi256_si128(clamped);
    out[k + 1] = _mm256_extracti128_si256(clamped, 1);
  }
}

// The first pass's outputs: (s + 256) >> 9 saturated to 16 bits.
__attribute__((target("avx2"), always_inline)) static inline void firstPassRows(const __m256i* s, __m128i* out) {
  const __m256i r9 = _mm256_set1_epi32(256);
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2) {
    const __m256i v = packRows(_mm256_srai_epi32(_mm256_add_epi32(s[k], r9), 9), _mm256_srai_epi32(_mm256_add_epi32(s[k + 1], r9), 9));
    out[k] = _mm256_castsi256_si128(v);
    out[k + 1] = _mm256_extracti128_si256(v, 1);
  }
}

// One pass over eight rows, all of them or (halfPass) the first four.
__attribute__((target("avx2"), always_inline)) static inline void fullPass(const __m128i* r, __m256i* s) {
  const __m256i x[8] = {spread(r[0]), spread(r[1]), spread(r[2]), spread(r[3]),
                        spread(r[4]), spread(r[5]), spread(r[6]), spread(r[7])};
  butterflyAvx2(x, s);
}

__attribute__((target("avx2"), always_inline)) static inline void halfPass(const __m128i* r, __m256i* s) {
  const __m256i x[4] = {spread(r[0]), spread(r[1]), spread(r[2]), spread(r[3])};
  butterflyHalfAvx2(x, s);
}

__attribute__((target("avx2"), always_inline)) static inline void idctAvx2(int16_t* block) {
  __m128i r[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  __m128i ac = _mm_and_si128(r[0], _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
  __m128i low = _mm_or_si128(_mm_or_si128(r[4], r[5]), _mm_or_si128(r[6], r[7]));
#pragma GCC unroll 8
  for (int i = 1; i < 8; ++i) ac = _mm_or_si128(ac, r[i]);
  if (_mm_testz_si128(ac, ac)) {
    const __m128i v = _mm_set1_epi16(flatSample(block[0]));
    for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), v);
    return;
  }
  const __m128i right = _mm_or_si128(_mm_or_si128(r[0], r[1]), _mm_or_si128(r[2], r[3]));
  const bool quarter = _mm_testz_si128(low, low) && _mm_testz_si128(right, _mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1));
  // Values only in rows 0..3 and columns 0..3: rows 4..7 are 0, and so are columns 4..7 of the
  // first pass's output (a column of zeros gives zeros).
  __m256i s[8];
  if (quarter) {
    halfPass(r, s);
    firstPassRows(s, r);
    transpose8(r);
    halfPass(r, s);
  } else {
    fullPass(r, s);
    firstPassRows(s, r);
    transpose8(r);
    fullPass(r, s);
  }
  limitRows(s, r);
  transpose8(r);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), r[i]);
}

__attribute__((target("avx2"))) void JPR_idct8x8Avx2(int16_t* block) { idctAvx2(block); }

// ---- AVX2, two blocks at once: block a in the low lane of every register and block b in the
// high one, a row of each a register. The SSE2 form's steps then serve both blocks with one
// instruction each, without the lane crossings of the one-block form.

// An 8 x 8 transpose of 16-bit values in each lane.
__attribute__((target("avx2"), always_inline)) static inline void transpose8x2(__m256i* r) {
  const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
  const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  r[0] = _mm256_unpacklo_epi64(b0, b4);
  r[1] = _mm256_unpackhi_epi64(b0, b4);
  r[2] = _mm256_unpacklo_epi64(b1, b5);
  r[3] = _mm256_unpackhi_epi64(b1, b5);
  r[4] = _mm256_unpacklo_epi64(b2, b6);
  r[5] = _mm256_unpackhi_epi64(b2, b6);
  r[6] = _mm256_unpacklo_epi64(b3, b7);
  r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// (s + 256) >> 9 saturated to 16 bits, a row of both blocks a register.
__attribute__((target("avx2"), always_inline)) static inline __m256i firstOut2(Wide2 s) {
  const __m256i r9 = _mm256_set1_epi32(256);
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(s.lo, r9), 9), _mm256_srai_epi32(_mm256_add_epi32(s.hi, r9), 9));
}

// The samples: the low 10 bits of (s + 65536) >> 17 as a signed number, plus 128, limited to
// 0..255 (the shifted sums fit 16 bits, so the limit runs on 16-bit values).
__attribute__((target("avx2"), always_inline)) static inline __m256i secondOut2(Wide2 s) {
  const __m256i r17 = _mm256_set1_epi32(65536), k128 = _mm256_set1_epi16(128);
  const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(s.lo, r17), 17),
                                       _mm256_srai_epi32(_mm256_add_epi32(s.hi, r17), 17));
  const __m256i n = _mm256_add_epi16(_mm256_srai_epi16(_mm256_slli_epi16(v, 6), 6), k128);
  return _mm256_min_epi16(_mm256_max_epi16(n, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// Which of the shortcuts a block allows: 0 only a DC value, 1 values only in rows and columns
// 0..3, 2 any.
__attribute__((target("avx2"), always_inline)) static inline int blockShape(const __m128i* r) {
  const __m128i low = _mm_or_si128(_mm_or_si128(r[4], r[5]), _mm_or_si128(r[6], r[7]));
  const __m128i right = _mm_or_si128(_mm_or_si128(r[0], r[1]), _mm_or_si128(r[2], r[3]));
  const __m128i ac = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(_mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0), r[0]),
                                               _mm_or_si128(r[1], _mm_or_si128(r[2], r[3]))),
                                  low);
  if (_mm_testz_si128(ac, ac)) return 0;
  return _mm_testz_si128(low, low) && _mm_testz_si128(right, _mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1)) ? 1 : 2;
}

__attribute__((target("avx2"), always_inline)) static inline void idctPairAvx2(int16_t* pa, int16_t* pb) {
  __m128i ra[8], rb[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    ra[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(pa + 8 * i));
    rb[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(pb + 8 * i));
  }
  const int shapeA = blockShape(ra), shapeB = blockShape(rb);
  if (shapeA == 0 && shapeB == 0) {
    const __m128i va = _mm_set1_epi16(flatSample(pa[0])), vb = _mm_set1_epi16(flatSample(pb[0]));
    for (int i = 0; i < 8; ++i) {
      _mm_store_si128(reinterpret_cast<__m128i*>(pa + 8 * i), va);
      _mm_store_si128(reinterpret_cast<__m128i*>(pb + 8 * i), vb);
    }
    return;
  }
  __m256i r[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(ra[i]), rb[i], 1);
  Wide2 s[8];
  if (shapeA <= 1 && shapeB <= 1) {
    // Rows 4..7 and columns 4..7 zero: the first pass has columns 0..3 only, and its outputs'
    // columns 4..7, once transposed rows 4..7, are zero for the second.
    __m256i q[8];
    butterflyHalfAvx2(r, q);
    const __m256i r9 = _mm256_set1_epi32(256), zero = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) r[k] = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(q[k], r9), 9), zero);
    transpose8x2(r);
    butterflyHalfAvx2(r, s);
  } else {
    butterflyAvx2(r, s);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) r[k] = firstOut2(s[k]);
    transpose8x2(r);
    butterflyAvx2(r, s);
  }
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) r[k] = secondOut2(s[k]);
  transpose8x2(r);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    _mm_store_si128(reinterpret_cast<__m128i*>(pa + 8 * i), _mm256_castsi256_si128(r[i]));
    _mm_store_si128(reinterpret_cast<__m128i*>(pb + 8 * i), _mm256_extracti128_si256(r[i], 1));
  }
}

// Blocks two at a time, the last one of an odd count alone.
__attribute__((target("avx2"))) static void idctBlocksAvx2(int16_t* blocks, uint32_t n) {
  uint32_t b = 0;
  for (; b + 2 <= n; b += 2) idctPairAvx2(blocks + 64 * b, blocks + 64 * (b + 1));
  if (b < n) idctAvx2(blocks + 64 * b);
}


static uint32_t endOfMcu(JPG_CTX* ctx);

// A failed MCU is never written (the row ends there), so the blocks are all decoded first and
// then transformed.
template <void (*idct)(int16_t*)>
static void idctBlocks(int16_t* blocks, uint32_t n) {
  for (uint32_t b = 0; b < n; ++b) idct(blocks + 64 * b);
}

template <void (*idctAll)(int16_t*, uint32_t)>
static uint32_t decodeMcu(JPG_CTX* ctx) {
  if (uint32_t r = JPD_decodeMcuCoefficients(ctx, ctx->mcuBlocks)) return r;
  uint32_t blocks = 0;
  for (uint32_t ci = 0; ci < ctx->components; ++ci) blocks += ctx->comps[ci].blocksInMcu;
  idctAll(ctx->mcuBlocks, blocks);
  return endOfMcu(ctx);
}

// One-block MCUs (one-component frames) a row at a time: each MCU entropy-decoded and counted as
// the MCU stage does it, then the blocks transformed together, two at a time where AVX2 is.
// *decoded: the MCUs decoded before a failure (an MCU whose restart point fails is not counted).
uint32_t JPR_decodeSingleBlockRow(JPG_CTX* ctx, int16_t* blocks, uint32_t mcus, uint32_t* decoded) {
  uint32_t r = JPG_OK, n = 0;
  for (; n < mcus; ++n) {
    if (ctx->currentMarker == 0xFFD9) {
      r = JPG_E_END;
      break;
    }
    if ((r = JPD_decodeMcuCoefficients(ctx, blocks + 64 * n)) != 0 || (r = endOfMcu(ctx)) != 0) break;
  }
  *decoded = n;
  if (JPG_hasAvx2(ctx->cpuMask))
    idctBlocksAvx2(blocks, n);
  else if (ctx->cpuMask & JPG_CPU_SSE2)
    idctBlocks<JPR_idct8x8Simd>(blocks, n);
  else
    idctBlocks<JPR_idct8x8>(blocks, n);
  return r;
}

uint32_t JPR_decodeMcu(JPG_CTX* ctx) { return decodeMcu<idctBlocks<JPR_idct8x8>>(ctx); }
uint32_t JPR_decodeMcuSimd(JPG_CTX* ctx) { return decodeMcu<idctBlocks<JPR_idct8x8Simd>>(ctx); }
uint32_t JPR_decodeMcuAvx2(JPG_CTX* ctx) { return decodeMcu<idctBlocksAvx2>(ctx); }

// Divisors of each component in natural order for the progressive stage (set once a pass: only
// their low 16 bits matter, as products are kept to 16 bits).
void JPR_prepareDequant(JPG_CTX* ctx) {
  for (uint32_t ci = 0; ci < ctx->components; ++ci)
    for (int i = 0; i < 64; ++i) ctx->dequant[ci][i] = static_cast<uint16_t>(ctx->comps[ci].quantTable[ZIGZAG_INDEX.v[i]]);
}

uint32_t JPR_idctProgressiveMcu(JPG_CTX* ctx) {
  const int16_t* coef = ctx->coefCursor;
  int16_t* block = ctx->mcuBlocks;
  const bool simd = (ctx->cpuMask & JPG_CPU_SSE2) != 0;
  for (uint32_t ci = 0; ci < ctx->components; ++ci) {
    const JPG_COMPONENT& c = ctx->comps[ci];
    const uint16_t* q = ctx->dequant[ci];
    uint32_t n = (c.sampling >> 4) * (c.sampling & 15);
    for (uint32_t b = 0; b < n; ++b, block += 64, coef += 64) {
      if (simd) {
        for (int i = 0; i < 64; i += 8) {
          __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(coef + i));
          __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(q + i));
          _mm_store_si128(reinterpret_cast<__m128i*>(block + i), _mm_mullo_epi16(v, k));
        }
        continue;
      }
      for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(static_cast<uint16_t>(coef[i]) * q[i]);
    }
  }
  const uint32_t blocks = ctx->blocksPerMcu;
  if (JPG_hasAvx2(ctx->cpuMask))
    idctBlocksAvx2(ctx->mcuBlocks, blocks);
  else if (simd)
    idctBlocks<JPR_idct8x8Simd>(ctx->mcuBlocks, blocks);
  else
    idctBlocks<JPR_idct8x8>(ctx->mcuBlocks, blocks);
  ctx->coefCursor += 64 * static_cast<size_t>(blocks);
  return JPG_OK;
}

// ---- Reduced scale: one, 2 x 2 or 4 x 4 samples a block, at its top-left -----------------------

static inline int16_t limit(int32_t v) { return RANGE_LIMIT.v[static_cast<uint32_t>(v) & 0x3FF]; }

// 4-point inverse transform at scale 4096 (5352 and 2217 are 4096 sqrt(2) cos and sin of pi/8).
template <int shift>
static inline void idct4(const int32_t* x, int step, int32_t* out, int ostep) {
  int32_t e0 = (x[0] + x[2 * step]) * 4096, e1 = (x[0] - x[2 * step]) * 4096;
  int32_t o0 = x[step] * 5352 + x[3 * step] * 2217, o1 = x[step] * 2217 - x[3 * step] * 5352;
  const int32_t round = 1 << (shift - 1);
  out[0] = (e0 + o0 + round) >> shift;
  out[ostep] = (e1 + o1 + round) >> shift;
  out[2 * ostep] = (e1 - o1 + round) >> shift;
  out[3 * ostep] = (e0 - o0 + round) >> shift;
}

void JPR_idct4x4(int16_t* block) {
  int32_t in[16], mid[16], res[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) in[4 * r + c] = block[8 * r + c];
  for (int c = 0; c < 4; ++c) idct4<12>(in + c, 4, mid + c, 4);
  // Second pass: the sums go through the range limit at ((sum + 16384) >> 15).
  for (int r = 0; r < 4; ++r) {
    int32_t e0 = (mid[4 * r] + mid[4 * r + 2]) * 4096, e1 = (mid[4 * r] - mid[4 * r + 2]) * 4096;
    int32_t o0 = mid[4 * r + 1] * 5352 + mid[4 * r + 3] * 2217, o1 = mid[4 * r + 1] * 2217 - mid[4 * r + 3] * 5352;
    res[4 * r] = e0 + o0;
    res[4 * r + 1] = e1 + o1;
    res[4 * r + 2] = e1 - o1;
    res[4 * r + 3] = e0 - o0;
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) block[8 * r + c] = limit((res[4 * r + c] + 16384) >> 15);
}

// Count-down and restart handling shared with the full-size stage.
static uint32_t endOfMcu(JPG_CTX* ctx) {
  if (ctx->mcusLeft > 0) --ctx->mcusLeft;
  if (ctx->mcusLeft == 0) {
    ctx->currentMarker = 0xFFD9;
    return JPG_OK;
  }
  if (++ctx->restartCount == ctx->restartInterval) return JPD_processMarker(ctx);
  return JPG_OK;
}

template <uint32_t keep, void (*finish)(int16_t*)>
static uint32_t decodeMcuReduced(JPG_CTX* ctx) {
  int16_t* block = ctx->mcuBlocks;
  for (uint32_t ci = 0; ci < ctx->components; ++ci) {
    JPG_COMPONENT* c = &ctx->comps[ci];
    for (uint32_t b = 0; b < c->blocksInMcu; ++b, block += 64) {
      for (int i = 0; i < 64; ++i) block[i] = 0;
      uint32_t r = JPD_decodeBlockReduced(ctx, block, c, keep);
      if (r) return r;
      finish(block);
    }
  }
  return endOfMcu(ctx);
}

static void finishEighth(int16_t* b) { b[0] = limit((b[0] + 4) >> 3); }
static void finishQuarter(int16_t* b) {
  int32_t m = b[0] + b[8], n = b[0] - b[8], p = b[1] + b[9], q = b[1] - b[9];
  b[0] = limit((m + p + 4) >> 3);
  b[1] = limit((m - p + 4) >> 3);
  b[8] = limit((n + q + 4) >> 3);
  b[9] = limit((n - q + 4) >> 3);
}

uint32_t JPR_decodeMcuEighth(JPG_CTX* ctx) { return decodeMcuReduced<0, finishEighth>(ctx); }
uint32_t JPR_decodeMcuQuarter(JPG_CTX* ctx) { return decodeMcuReduced<4, finishQuarter>(ctx); }
uint32_t JPR_decodeMcuHalf(JPG_CTX* ctx) { return decodeMcuReduced<24, JPR_idct4x4>(ctx); }

inline constexpr JPG_STAGE_ENTRY<JPG_MCU_STAGE> DECODE_STAGES[] = {
    {769, JPR_decodeMcu, JPR_decodeMcuSimd},
    {770, JPR_idctProgressiveMcu, nullptr},
    {1, JPR_decodeMcuEighth, nullptr},
    {257, JPR_decodeMcuQuarter, nullptr},
    {513, JPR_decodeMcuHalf, nullptr},
};

JPG_MCU_STAGE JPR_selectDecodeStage(uint32_t key, uint32_t cpuMask) {
  if (key == 769 && JPG_hasAvx2(cpuMask)) return JPR_decodeMcuAvx2;
  return JPG_selectStage(DECODE_STAGES, key, cpuMask);
}
