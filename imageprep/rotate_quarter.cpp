// imageprep/rotate_quarter.cpp: exact quarter turns (0, 90, 180, 270 degrees) of an image window
// into a new row buffer, for 1-, 4-, 8- and 24-bit pixels; called by DSK_correctImage.
//
// Every kernel is one instance of a template over the pixel size and the turn: each result row
// is built from the source pixels that the turn names, the bits and bytes behind the row's pixels
// up to the stride are cleared, and nothing is written outside the result's rows (the result
// buffer needs no slack). Source bytes read are only those that hold pixels of the window.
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

template <int Bits, int Turn>
static int32_t quarterTurn(const IMGWINDOW* s, int32_t resultStride, uint8_t* result) {
  if (!s || !result || s->width < 0 || s->height < 0) return 1;
  const bool swap = Turn == 90 || Turn == 270;
  const int64_t outWidth = swap ? s->height : s->width;
  const int64_t outHeight = swap ? s->width : s->height;
  if (rowBytes(outWidth, Bits) > resultStride || resultStride < 1) return 1;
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
