// codec/deflate_adler.cpp: the Adler-32 checksum of the zlib trailer, over every input byte as it
// enters the encoder's window.
//
//   ZDF_adler32          the checksum, by the form chosen once from the processor's features
//   ZDF_adler32_scalar   the plain form, eight bytes a step
//   ZDF_adler32_sse2     sixteen bytes a step; ZDF_adler32_avx2 thirty-two
//
// Method. a is 1 plus the sum of the bytes, b the sum of every a along the way, both mod 65521.
// Over a chunk of n bytes c_0..c_(n-1) taken at once, a grows by the sum of the bytes and b by
// n * a + sum((n - i) * c_i): the vector forms keep the byte sums, the running sum of those sums
// (for the n * a part) and the weighted sums in lanes, and fold them into a and b at the end of a
// run of ZDF_ADLER_NMAX bytes, the longest run that cannot overflow 32 bits before the modulo.
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "codec/deflate_state.h"
#include "platform/ptime.h"

inline constexpr uint32_t ZDF_ADLER_BASE = 65521;
inline constexpr uint32_t ZDF_ADLER_NMAX = 5552;  // largest run without a 32-bit overflow of b

uint32_t ZDF_adler32_scalar(uint32_t adler, const uint8_t* data, uint64_t length) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  while (length > 0) {
    uint32_t n = length < ZDF_ADLER_NMAX ? static_cast<uint32_t>(length) : ZDF_ADLER_NMAX;
    length -= n;
    while (n >= 8) {
      a += data[0]; b += a;
      a += data[1]; b += a;
      a += data[2]; b += a;
      a += data[3]; b += a;
      a += data[4]; b += a;
      a += data[5]; b += a;
      a += data[6]; b += a;
      a += data[7]; b += a;
      data += 8;
      n -= 8;
    }
    while (n-- > 0) {
      a += *data++;
      b += a;
    }
    a %= ZDF_ADLER_BASE;
    b %= ZDF_ADLER_BASE;
  }
  return (b << 16) | a;
}

#if defined(__SSE2__)
static inline uint32_t sumLanes32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

uint32_t ZDF_adler32_sse2(uint32_t adler, const uint8_t* data, uint64_t length) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightLo = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);  // byte i weighs 16 - i
  const __m128i weightHi = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  while (length >= 16) {
    const uint64_t run = length < ZDF_ADLER_NMAX ? length : ZDF_ADLER_NMAX;
    const uint32_t chunks = static_cast<uint32_t>(run / 16);
    __m128i sums = zero, sumOfSums = zero, weighted = zero;
    for (uint32_t k = 0; k < chunks; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
      sumOfSums = _mm_add_epi32(sumOfSums, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightLo));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightHi));
    }
    b += chunks * 16 * a + 16 * sumLanes32(sumOfSums) + sumLanes32(weighted);
    a += sumLanes32(sums);
    a %= ZDF_ADLER_BASE;
    b %= ZDF_ADLER_BASE;
    data += 16 * static_cast<uint64_t>(chunks);
    length -= 16 * static_cast<uint64_t>(chunks);
  }
  return ZDF_adler32_scalar((b << 16) | a, data, length);
}

__attribute__((target("avx2"))) uint32_t ZDF_adler32_avx2(uint32_t adler, const uint8_t* data,
                                                           uint64_t length) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  // Byte i of 32 weighs 32 - i.
  const __m256i weight = _mm256_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                         20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32);
  while (length >= 32) {
    const uint64_t run = length < ZDF_ADLER_NMAX ? length : ZDF_ADLER_NMAX;
    const uint32_t chunks = static_cast<uint32_t>(run / 32);
    __m256i sums = zero, sumOfSums = zero, weighted = zero;
    for (uint32_t k = 0; k < chunks; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * k));
      sumOfSums = _mm256_add_epi32(sumOfSums, sums);
      sums = _mm256_add_epi32(sums, _mm256_sad_epu8(v, zero));
      // Pairs of weighted bytes fit 16 bits (2 x 255 x 32); the pairs are then added in 32 bits.
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weight), ones));
    }
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const __m128i ss = _mm_add_epi32(_mm256_castsi256_si128(sumOfSums), _mm256_extracti128_si256(sumOfSums, 1));
    const __m128i w = _mm_add_epi32(_mm256_castsi256_si128(weighted), _mm256_extracti128_si256(weighted, 1));
    b += chunks * 32 * a + 32 * sumLanes32(ss) + sumLanes32(w);
    a += sumLanes32(s);
    a %= ZDF_ADLER_BASE;
    b %= ZDF_ADLER_BASE;
    data += 32 * static_cast<uint64_t>(chunks);
    length -= 32 * static_cast<uint64_t>(chunks);
  }
  return ZDF_adler32_scalar((b << 16) | a, data, length);
}
#endif

// Chosen once, from the processor's features.
static ZDF_ADLER_FN chooseAdler() {
#if defined(__SSE2__)
  const uint32_t cpu = PF_cpuFeatures();
  if (cpu & PF_CPU_AVX2) return ZDF_adler32_avx2;
  if (cpu & PF_CPU_SSE2) return ZDF_adler32_sse2;
#endif
  return ZDF_adler32_scalar;
}
static const ZDF_ADLER_FN adlerForm = chooseAdler();

uint32_t ZDF_adler32(uint32_t adler, const uint8_t* data, uint64_t length) {
  return adlerForm(adler, data, length);
}
