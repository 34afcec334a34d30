// codec/deflate_tables.h: the fixed tables of RFC 1951 (length and distance codes with their extra
// bits, the fixed Huffman codes), computed at compile time; read by the match stage when it
// counts symbols and by the block stage when it codes them.
#pragma once
#include <cstdint>

#include "codec/deflate_state.h"

struct ZDFCODES {
  uint16_t lengthCode[256];      // match length - 3 -> length code 0..28
  uint16_t baseLength[ZDF_LENGTH_CODES];
  uint8_t lengthExtra[ZDF_LENGTH_CODES];
  uint8_t distCode[512];         // distance - 1 -> code, by d < 256 ? d : 256 + (d >> 7)
  uint16_t baseDist[ZDF_D_CODES];
  uint8_t distExtra[ZDF_D_CODES];
  uint16_t staticLitCode[ZDF_L_CODES + 2];
  uint8_t staticLitLen[ZDF_L_CODES + 2];
  uint16_t staticDistCode[ZDF_D_CODES];
  uint8_t staticDistLen[ZDF_D_CODES];
};

// Each byte value with its bits in reverse order.
struct ZDFREVERSEDBYTES {
  uint8_t v[256];
};
inline constexpr ZDFREVERSEDBYTES ZDF_makeReversedBytes() {
  ZDFREVERSEDBYTES t{};
  for (uint32_t b = 0; b < 256; ++b) {
    for (uint32_t i = 0; i < 8; ++i) t.v[b] |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
  }
  return t;
}
inline constexpr ZDFREVERSEDBYTES ZDF_REVERSED_BYTES = ZDF_makeReversedBytes();

// The low count bits of code (count 0..16) in reverse order; 0 for count 0. By bytes from a
// table, without a loop whose end a branch would have to guess for every code.
inline constexpr uint16_t ZDF_reverseBits(uint32_t code, uint32_t count) {
  const uint32_t r = static_cast<uint32_t>(ZDF_REVERSED_BYTES.v[code & 0xFF]) << 8 | ZDF_REVERSED_BYTES.v[(code >> 8) & 0xFF];
  return static_cast<uint16_t>(r >> (16 - count));
}

// Canonical codes of RFC 1951 3.2.2 from code lengths, stored bit-reversed. The symbols are
// counted and coded as two halves side by side, the second half's codes of each length starting
// behind the first half's: a run of equal lengths then makes two chains of increments of one
// counter in memory, each half as long, instead of one.
inline constexpr void ZDF_assignCodes(const uint8_t* lens, uint32_t n, uint16_t* codes) {
  const uint32_t half = n / 2;
  uint32_t count[ZDF_MAX_BITS + 1] = {}, count2[ZDF_MAX_BITS + 1] = {};
  for (uint32_t i = 0; i < half; ++i) {
    count[lens[i]]++;
    count2[lens[half + i]]++;
  }
  if (n & 1) count2[lens[n - 1]]++;
  count[0] = count2[0] = 0;
  uint32_t next[ZDF_MAX_BITS + 1] = {}, next2[ZDF_MAX_BITS + 1] = {};
  uint32_t code = 0;
  for (uint32_t bits = 1; bits <= ZDF_MAX_BITS; ++bits) {
    code = (code + count[bits - 1] + count2[bits - 1]) << 1;
    next[bits] = code;
    next2[bits] = code + count[bits];
  }
  // Unused symbols (length 0) take their code from next[0], which nothing else reads, and get 0.
  for (uint32_t i = 0; i < half; ++i) {
    codes[i] = ZDF_reverseBits(next[lens[i]]++, lens[i]);
    codes[half + i] = ZDF_reverseBits(next2[lens[half + i]]++, lens[half + i]);
  }
  if (n & 1) codes[n - 1] = ZDF_reverseBits(next2[lens[n - 1]]++, lens[n - 1]);
}

inline constexpr ZDFCODES ZDF_makeCodes() {
  ZDFCODES t{};
  constexpr uint8_t lenExtra[ZDF_LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  constexpr uint8_t distExtra[ZDF_D_CODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  uint32_t length = 0;
  for (uint32_t code = 0; code + 1 < ZDF_LENGTH_CODES; ++code) {
    t.baseLength[code] = static_cast<uint16_t>(length);
    t.lengthExtra[code] = lenExtra[code];
    for (uint32_t n = 0; n < (1u << lenExtra[code]); ++n) t.lengthCode[length++] = static_cast<uint16_t>(code);
  }
  // Length 258 has a code of its own rather than the last value of code 27's range.
  t.baseLength[ZDF_LENGTH_CODES - 1] = 255;
  t.lengthExtra[ZDF_LENGTH_CODES - 1] = 0;
  t.lengthCode[255] = ZDF_LENGTH_CODES - 1;

  uint32_t dist = 0;
  for (uint32_t code = 0; code < 16; ++code) {
    t.baseDist[code] = static_cast<uint16_t>(dist);
    t.distExtra[code] = distExtra[code];
    for (uint32_t n = 0; n < (1u << distExtra[code]); ++n) t.distCode[dist++] = static_cast<uint8_t>(code);
  }
  dist >>= 7;
  for (uint32_t code = 16; code < ZDF_D_CODES; ++code) {
    t.baseDist[code] = static_cast<uint16_t>(dist << 7);
    t.distExtra[code] = distExtra[code];
    for (uint32_t n = 0; n < (1u << (distExtra[code] - 7)); ++n) {
      t.distCode[256 + dist++] = static_cast<uint8_t>(code);
    }
  }

  for (uint32_t i = 0; i < ZDF_L_CODES + 2; ++i) {
    t.staticLitLen[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  }
  ZDF_assignCodes(t.staticLitLen, ZDF_L_CODES + 2, t.staticLitCode);
  for (uint32_t i = 0; i < ZDF_D_CODES; ++i) t.staticDistLen[i] = 5;
  ZDF_assignCodes(t.staticDistLen, ZDF_D_CODES, t.staticDistCode);
  return t;
}

inline constexpr ZDFCODES ZDF_CODES = ZDF_makeCodes();
static_assert(ZDF_CODES.lengthCode[0] == 0 && ZDF_CODES.lengthCode[254] == 27);
static_assert(ZDF_CODES.distCode[256 + (32767 >> 7)] == 29);

// Distance code of a match distance minus one (0..32767).
inline uint32_t ZDF_distCode(uint32_t distMinusOne) {
  // One load from an index chosen without a branch: distances are spread too widely to predict.
  const uint32_t far = 256 + (distMinusOne >> 7);
  return ZDF_CODES.distCode[distMinusOne < 256 ? distMinusOne : far];
}


