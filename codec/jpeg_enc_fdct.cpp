// codec/jpeg_enc_fdct.cpp: the encoder's 8 x 8 forward DCT (scalar and SSE2) and the SSE2
// quantiser. Input: a block of level-shifted samples; output: 8 times the T.81 coefficients in
// place (then quantised values for the SSE2 MCU stage).
//
// Both transforms give the same values. The scalar form runs the columns, then the rows, with
// the butterflies and roundings below. The SSE2 form runs the same passes on eight lanes; every
// product that the scalar form sums without rounding is regrouped into pairs for pmaddwd (for
// example X1 = r*4551 + (p + r)*1130 = t7*5681 + b*5681 + t4*1130 + a*1130), which is exact
// integer arithmetic, so only the roundings of the scalar form remain. Every operand of a pair
// fits in 16 bits (fdctPass says why), and the products and their sums fit in 32.
#include <emmintrin.h>

#include "codec/jpeg_enc.h"
#include "codec/jpeg_simd.h"

// Column pass (first) and row pass (second) of the scalar transform on one line of 8 values.
template <bool firstPass>
static inline void fdctLine(const int32_t* in, int step, int32_t* out, int ostep) {
  int32_t t0 = in[0] + in[7 * step], t1 = in[step] + in[6 * step];
  int32_t t2 = in[2 * step] + in[5 * step], t3 = in[3 * step] + in[4 * step];
  int32_t t7 = in[0] - in[7 * step], t6 = in[step] - in[6 * step];
  int32_t t5 = in[2 * step] - in[5 * step], t4 = in[3 * step] - in[4 * step];
  int32_t e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;
  int32_t x0 = e0 + e1, x4 = e0 - e1;
  int32_t z1 = (e3 + e2) * 2217;
  int32_t x2 = e3 * 3135 + z1, x6 = z1 - e2 * 7569;
  int32_t a = ((t6 - t5) * 2896 + 2048) >> 12;
  int32_t b = ((t5 + t6) * 2896 + 2048) >> 12;
  int32_t p = t4 + a, q = t4 - a, r = t7 + b, u = t7 - b;
  int32_t z2 = (p + r) * 1130, z3 = (u + q) * 4816;
  int32_t x1 = r * 4551 + z2, x7 = z2 - p * 6811;
  int32_t x3 = z3 - q * 8034, x5 = z3 - u * 1598;
  int32_t v[8] = {x0, x1, x2, x3, x4, x5, x6, x7};
  for (int k = 0; k < 8; ++k) {
    int32_t y;
    if (firstPass)
      y = (k == 0 || k == 4) ? v[k] * 8 : (v[k] + 256) >> 9;
    else
      y = (k == 0 || k == 4) ? (v[k] + 4) >> 3 : (v[k] + 16384) >> 15;
    out[k * ostep] = y;
  }
}

void JPE_fdct(int16_t* block) {
  int32_t in[64], mid[64], res[64];
  for (int i = 0; i < 64; ++i) in[i] = block[i];
  for (int c = 0; c < 8; ++c) fdctLine<true>(in + c, 8, mid + c, 8);
  for (int r = 0; r < 8; ++r) fdctLine<false>(mid + 8 * r, 1, res + 8 * r, 1);
  for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(res[i]);
}

// ---- SSE2 -----------------------------------------------------------------------------------

static inline __m128i pairConst(int16_t a, int16_t b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); }

// Sum of two exact pair products, lanes 0..3 in lo and 4..7 in hi (32-bit).
struct Wide {
  __m128i lo, hi;
};
static inline Wide pairs2(__m128i a, __m128i b, __m128i kab, __m128i c, __m128i d, __m128i kcd) {
  Wide w;
  w.lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), kab),
                       _mm_madd_epi16(_mm_unpacklo_epi16(c, d), kcd));
  w.hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), kab),
                       _mm_madd_epi16(_mm_unpackhi_epi16(c, d), kcd));
  return w;
}
static inline Wide pairs1(__m128i a, __m128i b, __m128i kab) {
  Wide w;
  w.lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), kab);
  w.hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), kab);
  return w;
}
template <int shift>
static inline __m128i roundPack(Wide w, __m128i bias) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(w.lo, bias), shift),
                         _mm_srai_epi32(_mm_add_epi32(w.hi, bias), shift));
}

// One pass over eight lanes: x[i] is input i of every lane; the outputs replace x.
template <bool firstPass>
static inline void fdctPass(__m128i* x) {
  __m128i t0 = _mm_add_epi16(x[0], x[7]), t1 = _mm_add_epi16(x[1], x[6]);
  __m128i t2 = _mm_add_epi16(x[2], x[5]), t3 = _mm_add_epi16(x[3], x[4]);
  __m128i t7 = _mm_sub_epi16(x[0], x[7]), t6 = _mm_sub_epi16(x[1], x[6]);
  __m128i t5 = _mm_sub_epi16(x[2], x[5]), t4 = _mm_sub_epi16(x[3], x[4]);
  const __m128i round12 = _mm_set1_epi32(2048);
  __m128i a = roundPack<12>(pairs1(t6, t5, pairConst(2896, -2896)), round12);
  __m128i b = roundPack<12>(pairs1(t5, t6, pairConst(2896, 2896)), round12);
  // Column pass: inputs are samples (|x| <= 128), so every sum below fits in 16 bits and the
  // products pair up directly. Row pass: inputs reach 8192, so X0 and X4 (sums of all eight) and
  // the odd outputs are formed from pairs of t values and of a, b, each within 16 bits;
  // t0 - t3 and t1 - t2 stay within +-32640 because a column's samples span at most 255.
  const int16_t dcScale = firstPass ? 8 : 1;
  __m128i e3 = _mm_sub_epi16(t0, t3), e2 = _mm_sub_epi16(t1, t2);
  Wide w2 = pairs1(e3, e2, pairConst(5352, 2217));
  Wide w6 = pairs1(e3, e2, pairConst(2217, -5352));
  Wide w0, w4, w1, w7, w3, w5;
  if (firstPass) {
    __m128i e0 = _mm_add_epi16(t0, t3), e1 = _mm_add_epi16(t1, t2);
    __m128i p = _mm_add_epi16(t4, a), q = _mm_sub_epi16(t4, a), r = _mm_add_epi16(t7, b), u = _mm_sub_epi16(t7, b);
    x[0] = _mm_slli_epi16(_mm_add_epi16(e0, e1), 3);
    x[4] = _mm_slli_epi16(_mm_sub_epi16(e0, e1), 3);
    w1 = pairs1(p, r, pairConst(1130, 5681));
    w7 = pairs1(p, r, pairConst(-5681, 1130));
    w3 = pairs1(q, u, pairConst(-3218, 4816));
    w5 = pairs1(q, u, pairConst(4816, 3218));
  } else {
    w0 = pairs2(t0, t3, pairConst(dcScale, dcScale), t1, t2, pairConst(dcScale, dcScale));
    w4 = pairs2(t0, t3, pairConst(dcScale, dcScale), t1, t2, pairConst(-dcScale, -dcScale));
    w1 = pairs2(t4, t7, pairConst(1130, 5681), a, b, pairConst(1130, 5681));
    w7 = pairs2(t4, t7, pairConst(-5681, 1130), a, b, pairConst(-5681, 1130));
    w3 = pairs2(t4, t7, pairConst(-3218, 4816), a, b, pairConst(3218, -4816));
    w5 = pairs2(t4, t7, pairConst(4816, 3218), a, b, pairConst(-4816, -3218));
  }
  if (firstPass) {
    const __m128i r9 = _mm_set1_epi32(256);
    x[1] = roundPack<9>(w1, r9);
    x[2] = roundPack<9>(w2, r9);
    x[3] = roundPack<9>(w3, r9);
    x[5] = roundPack<9>(w5, r9);
    x[6] = roundPack<9>(w6, r9);
    x[7] = roundPack<9>(w7, r9);
  } else {
    const __m128i r3 = _mm_set1_epi32(4), r15 = _mm_set1_epi32(16384);
    x[0] = roundPack<3>(w0, r3);
    x[4] = roundPack<3>(w4, r3);
    x[1] = roundPack<15>(w1, r15);
    x[2] = roundPack<15>(w2, r15);
    x[3] = roundPack<15>(w3, r15);
    x[5] = roundPack<15>(w5, r15);
    x[6] = roundPack<15>(w6, r15);
    x[7] = roundPack<15>(w7, r15);
  }
}

static void fdctColumnsSimd(int16_t* block, __m128i* r) {
  // r holds the column-pass output as rows; transposed, each register is one intermediate column
  // and the lanes are the rows.
  transpose8(r);
  fdctPass<false>(r);
  transpose8(r);
  for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), r[i]);
}

void JPE_fdctRowsSimd(int16_t* block) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  // Lanes are the columns: this is the scalar form's first (column) pass.
  fdctPass<true>(r);
  fdctColumnsSimd(block, r);
}

// Divisors are 8 x DQT entries. floor(n / 8k) = floor(floor(n / 4) / d) with d = 2k in 2..510 and
// n / 4 < 2^14; for 2^j <= d < 2^(j+1) the multiplier m = ceil(2^(16+j) / d) is below 2^16 and
// floor(n' * m / 2^(16+j)) is exact for n' < 2^(16+j) / d (> 2^15). The final shift by j, which
// SSE2 cannot do per lane, is a second high product with 2^(14-j) on the value times 4.
void JPE_prepareQuantSimd(const uint32_t* zigzagDivisors, JPE_QUANTSIMD* out) {
  for (int k = 0; k < 64; ++k) {
    uint32_t q = zigzagDivisors[k];
    uint32_t d = q / 4;
    uint32_t j = 31 - static_cast<uint32_t>(__builtin_clz(d));
    uint32_t m, s;
    if ((d & (d - 1)) == 0) {
      m = 1u << 15;
      s = j - 1;
    } else {
      m = static_cast<uint32_t>(((1ull << (16 + j)) + d - 1) / d);
      s = j;
    }
    int n = JPG_ZIGZAG_TO_NATURAL[k];
    out->half[n] = static_cast<uint16_t>(q / 2);
    out->recip[n] = static_cast<uint16_t>(m);
    out->post[n] = static_cast<uint16_t>(1u << (14 - s));
  }
}

// Eight quantised values of row i (natural order).
static inline __m128i quantise8(__m128i c, const JPE_QUANTSIMD* q, int i) {
  __m128i sgn = _mm_srai_epi16(c, 15);
  __m128i a = _mm_sub_epi16(_mm_xor_si128(c, sgn), sgn);
  __m128i n = _mm_add_epi16(a, _mm_load_si128(reinterpret_cast<const __m128i*>(q->half + 8 * i)));
  __m128i hi = _mm_mulhi_epu16(_mm_srli_epi16(n, 2),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(q->recip + 8 * i)));
  __m128i v = _mm_mulhi_epu16(_mm_slli_epi16(hi, 2),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(q->post + 8 * i)));
  return _mm_sub_epi16(_mm_xor_si128(v, sgn), sgn);
}

void JPE_quantiseSimd(const int16_t* block, const JPE_QUANTSIMD* q, int16_t* out) {
  for (int i = 0; i < 8; ++i) {
    __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * i), quantise8(c, q, i));
  }
}

// The MCU stage's path: the coefficients never leave the registers between the transform and the
// quantiser, and the non-zero mask comes from the quantised registers, so the coder reads the
// block once.
//
// A block of one sample value s (paper, clean chroma, rendered pages) leaves every difference of
// both passes at 0, so the transform gives 64 s at DC (|64 s| <= 8192) and 0 elsewhere; such a
// block goes straight to the quantiser.
static inline bool flatBlock(const __m128i* r, __m128i* splat) {
  *splat = _mm_shuffle_epi32(_mm_shufflelo_epi16(r[0], 0), 0);
  __m128i same = _mm_cmpeq_epi16(r[0], *splat);
  for (int i = 1; i < 8; ++i) same = _mm_and_si128(same, _mm_cmpeq_epi16(r[i], *splat));
  return _mm_movemask_epi8(same) == 0xFFFF;
}

static uint64_t quantiseFlat(__m128i splat, const JPE_QUANTSIMD* q, int16_t* out) {
  __m128i dc = _mm_and_si128(_mm_slli_epi16(splat, 6), _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0));
  __m128i v = quantise8(dc, q, 0);
  _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
  for (int i = 1; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * i), _mm_setzero_si128());
  return out[0] != 0 ? 1 : 0;
}

uint64_t JPE_transformQuantiseSimd(const int16_t* block, const JPE_QUANTSIMD* q, int16_t* out) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  __m128i splat;
  if (flatBlock(r, &splat)) return quantiseFlat(splat, q, out);
  fdctPass<true>(r);
  transpose8(r);
  fdctPass<false>(r);
  transpose8(r);
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 8; i += 2) {
    __m128i a = quantise8(r[i], q, i), b = quantise8(r[i + 1], q, i + 1);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * i), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * i + 8), b);
    __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    zeros |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(z))) << (8 * i);
  }
  return ~zeros;
}
