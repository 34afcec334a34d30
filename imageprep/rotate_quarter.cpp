// imageprep/rotate_quarter.cpp: exact quarter turns (0, 90, 180, 270 degrees) of an image window
// into a new row buffer, for 1-, 4-, 8- and 24-bit pixels; called by DSK_correctImage.
//
// Every kernel is one instance of a template over the pixel size and the turn: each result row
// is built from the source pixels that the turn names, the bits and bytes behind the row's pixels
// up to the stride are cleared, and nothing is written outside the result's rows (the result
// buffer needs no slack). One-bit turns by 90 and 270 degrees move 8 x 8 bit blocks through a
// 64-bit transpose. Source bytes read are only those that hold pixels of the window.
#include <algorithm>
#include <cstring>

#include "imageprep/rotate.h"

// Result row r, column c comes from window pixel (u, v).
struct SourcePos {
  int64_t u;
  int64_t v;
};

template <int Turn>
static inline SourcePos sourceOf(int64_t c, int64_t r, int64_t W, int64_t H) {
  if constexpr (Turn == 0) return {c, r};
  if constexpr (Turn == 90) return {W - 1 - r, c};
  if constexpr (Turn == 180) return {W - 1 - c, H - 1 - r};
  return {r, H - 1 - c};
}

static inline int64_t rowBytes(int64_t width, int bits) { return (width * bits + 7) / 8; }

template <int Bits>
static inline uint32_t readPixel(const uint8_t* row, int64_t x) {
  if constexpr (Bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
  if constexpr (Bits == 4) return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
  return row[x];
}

// 1- and 4-bit result rows: pixels packed from the most significant bit, the rest of the row zero.
template <int Bits, int Turn>
static void packedRow(const IMGWINDOW* s, int64_t r, int64_t outWidth, int64_t stride,
                      uint8_t* out) {
  const int64_t W = s->width, H = s->height;
  std::memset(out, 0, static_cast<size_t>(stride));
  for (int64_t c = 0; c < outWidth; ++c) {
    const SourcePos p = sourceOf<Turn>(c, r, W, H);
    const uint8_t* row = s->pixels + (s->y + p.v) * static_cast<int64_t>(s->stride);
    const uint32_t value = readPixel<Bits>(row, s->x + p.u);
    const int64_t bit = c * Bits;
    out[bit >> 3] |= static_cast<uint8_t>(value << (8 - Bits - (bit & 7)));
  }
}

// 8- and 24-bit result rows: Bytes bytes a pixel, the padding behind the row zero.
template <int Bytes, int Turn>
static void byteRow(const IMGWINDOW* s, int64_t r, int64_t outWidth, int64_t stride,
                    uint8_t* out) {
  const int64_t W = s->width, H = s->height;
  if constexpr (Turn == 0) {
    const uint8_t* row = s->pixels + (s->y + r) * static_cast<int64_t>(s->stride) + s->x * Bytes;
    std::memcpy(out, row, static_cast<size_t>(outWidth * Bytes));
  } else {
    for (int64_t c = 0; c < outWidth; ++c) {
      const SourcePos p = sourceOf<Turn>(c, r, W, H);
      const uint8_t* px =
          s->pixels + (s->y + p.v) * static_cast<int64_t>(s->stride) + (s->x + p.u) * Bytes;
      for (int k = 0; k < Bytes; ++k) out[c * Bytes + k] = px[k];
    }
  }
  const int64_t used = outWidth * Bytes;
  if (stride > used) std::memset(out + used, 0, static_cast<size_t>(stride - used));
}

// Eight pixels of window row v from window column u0 on (u0 may be negative or run past the
// width: those pixels read as 0), most significant bit first; only bytes holding window pixels
// are read.
static uint32_t eightBits(const IMGWINDOW* s, int64_t v, int64_t u0) {
  const int64_t lo = std::max<int64_t>(u0, 0), hi = std::min<int64_t>(u0 + 7, s->width - 1);
  if (lo > hi) return 0;
  const uint8_t* row = s->pixels + (s->y + v) * static_cast<int64_t>(s->stride);
  const int64_t bit = s->x + lo, b = bit >> 3, lastByte = (int64_t{s->x} + s->width - 1) >> 3;
  uint32_t word = static_cast<uint32_t>(row[b]) << 8;
  if (b + 1 <= lastByte) word |= row[b + 1];
  uint32_t field = ((word << (bit & 7)) >> 8) & 0xFFu;  // pixel lo in bit 7
  field &= (0xFF00u >> (hi - lo + 1)) & 0xFFu;           // only pixels lo..hi
  return field >> (lo - u0);
}

// 8 x 8 bit transpose: bit j (from the most significant) of out[i] is bit i of in[j].
static void transpose8(const uint8_t in[8], uint8_t out[8]) {
  uint64_t x = 0;
  for (int j = 0; j < 8; ++j) x = (x << 8) | in[j];
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(x >> (56 - 8 * i));
}

// 1-bit turns by 90 and 270 degrees in 8 x 8 blocks: eight result rows (eight source columns)
// by one result byte (eight source rows) at a time.
template <int Turn>
static void blockTurnBilevel(const IMGWINDOW* s, int64_t stride, uint8_t* result) {
  const int64_t W = s->width, H = s->height, outBytes = (H + 7) / 8;
  for (int64_t r0 = 0; r0 < W; r0 += 8) {
    const int64_t rows = std::min<int64_t>(8, W - r0);
    for (int64_t i = 0; i < rows; ++i) std::memset(result + (r0 + i) * stride, 0, stride);
    // Turn 90: result row r0 + i is source column W - 1 - r0 - i; turn 270: column r0 + i.
    const int64_t u0 = Turn == 90 ? W - 8 - r0 : r0;
    for (int64_t k = 0; k < outBytes; ++k) {
      uint8_t in[8], out[8];
      for (int64_t j = 0; j < 8; ++j) {
        const int64_t c = 8 * k + j;
        const int64_t v = Turn == 90 ? c : H - 1 - c;
        in[j] = c < H ? static_cast<uint8_t>(eightBits(s, v, u0)) : 0;
      }
      transpose8(in, out);
      for (int64_t i = 0; i < rows; ++i)
        result[(r0 + i) * stride + k] = Turn == 90 ? out[7 - i] : out[i];
    }
  }
}

template <int Bits, int Turn>
static int32_t quarterTurn(const IMGWINDOW* s, int32_t resultStride, uint8_t* result) {
  if (!s || !result || s->width < 0 || s->height < 0) return 1;
  const bool swap = Turn == 90 || Turn == 270;
  const int64_t outWidth = swap ? s->height : s->width;
  const int64_t outHeight = swap ? s->width : s->height;
  if (rowBytes(outWidth, Bits) > resultStride || resultStride < 1) return 1;
  if constexpr (Bits == 1 && (Turn == 90 || Turn == 270)) {
    blockTurnBilevel<Turn>(s, resultStride, result);
    return 0;
  }
  for (int64_t r = 0; r < outHeight; ++r) {
    uint8_t* out = result + r * static_cast<int64_t>(resultStride);
    if constexpr (Bits < 8)
      packedRow<Bits, Turn>(s, r, outWidth, resultStride, out);
    else
      byteRow<Bits / 8, Turn>(s, r, outWidth, resultStride, out);
  }
  return 0;
}

int32_t ROT_copyBilevel(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<1, 0>(s, stride, r);
}
int32_t ROT_turn90Bilevel(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<1, 90>(s, stride, r);
}
int32_t ROT_turn180Bilevel(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<1, 180>(s, stride, r);
}
int32_t ROT_turn270Bilevel(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<1, 270>(s, stride, r);
}
int32_t ROT_copyNibble(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<4, 0>(s, stride, r);
}
int32_t ROT_turn90Nibble(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<4, 90>(s, stride, r);
}
int32_t ROT_turn180Nibble(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<4, 180>(s, stride, r);
}
int32_t ROT_turn270Nibble(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<4, 270>(s, stride, r);
}
int32_t ROT_copyGray(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<8, 0>(s, stride, r);
}
int32_t ROT_turn90Gray(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<8, 90>(s, stride, r);
}
int32_t ROT_turn180Gray(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<8, 180>(s, stride, r);
}
int32_t ROT_turn270Gray(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<8, 270>(s, stride, r);
}
int32_t ROT_copyRgb(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<24, 0>(s, stride, r);
}
int32_t ROT_turn90Rgb(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<24, 90>(s, stride, r);
}
int32_t ROT_turn180Rgb(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<24, 180>(s, stride, r);
}
int32_t ROT_turn270Rgb(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<24, 270>(s, stride, r);
}
