// imageprep/rotate_quarter.cpp: exact quarter turns (0, 90, 180, 270 degrees) of an image window
// into a new row buffer, for 1-, 4-, 8- and 24-bit pixels; called by DSK_correctImage.
//
// Every kernel is one instance of a template over the pixel size and the turn: each result row
// is built from the source pixels that the turn names, the bits and bytes behind the row's pixels
// up to the stride are cleared, and nothing is written outside the result's rows (the result
// buffer needs no slack). One-bit turns by 90 and 270 degrees move bit blocks through transposes
// (ROT_turn90Bilevel_sse2 / _scalar and the same for 270, chosen once). Source bytes read are
// only those that hold pixels of the window.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imageprep/rotate.h"
#include "platform/ptime.h"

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

// One-bit turns by 90 and 270 degrees -------------------------------------------------------
//
// Result column c comes from window row v(c) (turn 90: c; turn 270: H - 1 - c) and result row r
// from window column u(r) (turn 90: W - 1 - r; turn 270: r). The window is read in "window
// bytes": byte j of a row holds its columns 8j..8j+7, most significant bit first, whatever the
// window's x. Blocks of eight window rows by one window byte are transposed as a 64-bit word
// (scalar), or of sixteen rows by sixteen bytes through a byte transpose and the sign-bit masks
// (SSE2); the walk goes down a strip of window bytes, so the result rows it writes stay in cache.

namespace {
struct BitWindow {
  const uint8_t* pixels;
  int64_t stride;
  int64_t firstByte;  // source byte of window byte 0
  uint32_t shift;     // window column 0 is bit 7 - shift of that byte
  int64_t lastByte;   // last source byte holding a window pixel
  int64_t width, height;
};
}  // namespace

static BitWindow bitWindow(const IMGWINDOW* s) {
  const int64_t x = s->x;
  return {s->pixels + static_cast<int64_t>(s->y) * s->stride, s->stride, x >> 3,
          static_cast<uint32_t>(x & 7), (x + s->width - 1) >> 3, s->width, s->height};
}

// Window byte j of window row v; pixels beyond the width read as 0, and only source bytes that
// hold window pixels are read.
static inline uint32_t windowByte(const BitWindow& w, int64_t v, int64_t j) {
  const uint8_t* row = w.pixels + v * w.stride;
  const int64_t b = w.firstByte + j;
  uint32_t bits = static_cast<uint32_t>(row[b]) << w.shift;
  if (w.shift && b + 1 <= w.lastByte) bits |= row[b + 1] >> (8 - w.shift);
  bits &= 0xFFu;
  const int64_t left = w.width - 8 * j;  // window pixels in this byte, if fewer than 8
  if (left < 8) bits &= 0xFF00u >> left;
  return bits;
}

// 8 x 8 bit transpose of a word whose byte 7 - i (most significant first) is row i: afterwards
// byte 7 - t holds column t, row i in its bit 7 - i.
static inline uint64_t transpose8x8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

template <int Turn>
static inline int64_t windowRowOf(int64_t c, int64_t H) {
  return Turn == 90 ? c : H - 1 - c;
}

template <int Turn>
static inline int64_t resultRowOf(int64_t u, int64_t W) {
  return Turn == 90 ? W - 1 - u : u;
}

// Window bytes j0..j1-1 of the turn, eight window rows at a time (rows beyond the height are 0).
template <int Turn>
static void turnBytesScalar(const BitWindow& w, int64_t j0, int64_t j1, int64_t stride, uint8_t* result) {
  const int64_t W = w.width, H = w.height;
  for (int64_t j = j0; j < j1; ++j) {
    const int64_t columns = std::min<int64_t>(8, W - 8 * j);
    for (int64_t c0 = 0; c0 < H; c0 += 8) {
      uint64_t x = 0;
      for (int64_t i = 0; i < 8; ++i) {
        const int64_t c = c0 + i;
        x = (x << 8) | (c < H ? windowByte(w, windowRowOf<Turn>(c, H), j) : 0u);
      }
      x = transpose8x8(x);
      for (int64_t t = 0; t < columns; ++t)
        result[resultRowOf<Turn>(8 * j + t, W) * stride + (c0 >> 3)] = static_cast<uint8_t>(x >> (56 - 8 * t));
    }
  }
}

// Row padding: the bytes behind each result row's ceil(H / 8) data bytes.
static void clearRowTails(int64_t rows, int64_t dataBytes, int64_t stride, uint8_t* result) {
  if (stride <= dataBytes) return;
  for (int64_t r = 0; r < rows; ++r) std::memset(result + r * stride + dataBytes, 0, static_cast<size_t>(stride - dataBytes));
}

template <int Turn>
static int32_t turnBilevelScalar(const IMGWINDOW* s, int32_t resultStride, uint8_t* result) {
  if (!s || !result || s->width < 0 || s->height < 0 || resultStride < 1) return 1;
  if ((int64_t{s->height} + 7) / 8 > resultStride) return 1;
  const BitWindow w = bitWindow(s);
  turnBytesScalar<Turn>(w, 0, (w.width + 7) / 8, resultStride, result);
  clearRowTails(w.width, (w.height + 7) / 8, resultStride, result);
  return 0;
}

int32_t ROT_turn90Bilevel_scalar(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return turnBilevelScalar<90>(s, stride, r);
}
int32_t ROT_turn270Bilevel_scalar(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return turnBilevelScalar<270>(s, stride, r);
}

#if defined(__SSE2__)
// Transposes a 16 x 16 byte block held as sixteen rows: afterwards r[j] byte i is old r[i] byte j.
// Each pass interleaves row i with row i + 8, which rotates the eight bits of (row, column) by
// one; four passes swap row and column.
static inline void transpose16x16(__m128i* r) {
  for (int pass = 0; pass < 4; ++pass) {
    __m128i t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
    }
    for (int i = 0; i < 16; ++i) r[i] = t[i];
  }
}

template <int Turn>
static int32_t turnBilevelSse2(const IMGWINDOW* s, int32_t resultStride, uint8_t* result) {
  if (!s || !result || s->width < 0 || s->height < 0 || resultStride < 1) return 1;
  if ((int64_t{s->height} + 7) / 8 > resultStride) return 1;
  const BitWindow w = bitWindow(s);
  const int64_t W = w.width, H = w.height, stride = resultStride, dataBytes = (H + 7) / 8;
  const int64_t windowBytes = (W + 7) / 8;
  // Blocks of sixteen window bytes whose every pixel is inside the width, and whose source bytes
  // (one more when the window starts inside a byte) all hold window pixels.
  int64_t fullBytes = 0;
  while (8 * (fullBytes + 16) <= W && w.firstByte + fullBytes + 16 + (w.shift ? 1 : 0) <= w.lastByte + 1) fullBytes += 16;
  const __m128i keepHigh = _mm_set1_epi8(static_cast<char>((0xFFu << w.shift) & 0xFF));
  const __m128i keepLow = _mm_set1_epi8(static_cast<char>(0xFFu >> ((8 - w.shift) & 7)));
  const __m128i zero = _mm_setzero_si128();
  for (int64_t j0 = 0; j0 < fullBytes; j0 += 16) {
    for (int64_t c0 = 0; c0 < H; c0 += 16) {
      __m128i r[16];
      for (int lane = 0; lane < 16; ++lane) {
        // Lane 7 - i holds result column c0 + i and lane 23 - i column c0 + 8 + i, so that the
        // mask's low byte is the result byte of columns c0..c0+7, most significant bit first.
        const int64_t c = c0 + (lane < 8 ? 7 - lane : 23 - lane);
        if (c >= H) {
          r[lane] = zero;
          continue;
        }
        const uint8_t* p = w.pixels + windowRowOf<Turn>(c, H) * w.stride + w.firstByte + j0;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (w.shift) {
          const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
          v = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, static_cast<int>(w.shift)), keepHigh),
                           _mm_and_si128(_mm_srli_epi16(next, static_cast<int>(8 - w.shift)), keepLow));
        }
        r[lane] = v;
      }
      transpose16x16(r);
      const bool both = (c0 >> 3) + 1 < dataBytes;
      for (int64_t j = 0; j < 16; ++j) {
        __m128i t = r[j];
        for (int64_t bit = 0; bit < 8; ++bit, t = _mm_add_epi8(t, t)) {
          const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(t));
          uint8_t* out = result + resultRowOf<Turn>(8 * (j0 + j) + bit, W) * stride + (c0 >> 3);
          out[0] = static_cast<uint8_t>(m);
          if (both) out[1] = static_cast<uint8_t>(m >> 8);
        }
      }
    }
  }
  turnBytesScalar<Turn>(w, fullBytes, windowBytes, stride, result);
  clearRowTails(W, dataBytes, stride, result);
  return 0;
}

int32_t ROT_turn90Bilevel_sse2(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return turnBilevelSse2<90>(s, stride, r);
}
int32_t ROT_turn270Bilevel_sse2(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return turnBilevelSse2<270>(s, stride, r);
}
#endif

// Eight-bit turns by 90 and 270 degrees ----------------------------------------------------
//
// In tiles of 16 x 16 pixels, so that the sixteen source rows and sixteen result rows of a tile
// stay in cache: through the 16 x 16 byte transpose (SSE2), or pixel by pixel (scalar, and the
// partial tiles at the edges). Result row r comes from window column u(r), result column c from
// window row v(c), as for the one-bit turns.
template <int Turn, bool Sse2>
static int32_t turnGrey(const IMGWINDOW* s, int32_t resultStride, uint8_t* result) {
  if (!s || !result || s->width < 0 || s->height < 0 || resultStride < 1) return 1;
  if (s->height > resultStride) return 1;
  const int64_t W = s->width, H = s->height, stride = resultStride, sstride = s->stride;
  const uint8_t* origin = s->pixels + s->y * sstride + s->x;
  for (int64_t u0 = 0; u0 < W; u0 += 16) {
    for (int64_t c0 = 0; c0 < H; c0 += 16) {
#if defined(__SSE2__)
      if (Sse2 && u0 + 16 <= W && c0 + 16 <= H) {
        __m128i r[16];
        for (int i = 0; i < 16; ++i)
          r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origin + windowRowOf<Turn>(c0 + i, H) * sstride + u0));
        transpose16x16(r);
        for (int j = 0; j < 16; ++j)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(result + resultRowOf<Turn>(u0 + j, W) * stride + c0), r[j]);
        continue;
      }
#endif
      const int64_t uEnd = std::min<int64_t>(u0 + 16, W), cEnd = std::min<int64_t>(c0 + 16, H);
      for (int64_t u = u0; u < uEnd; ++u) {
        uint8_t* out = result + resultRowOf<Turn>(u, W) * stride;
        for (int64_t c = c0; c < cEnd; ++c) out[c] = origin[windowRowOf<Turn>(c, H) * sstride + u];
      }
    }
  }
  clearRowTails(W, H, stride, result);
  return 0;
}

int32_t ROT_turn90Gray_scalar(const IMGWINDOW* s, int32_t stride, uint8_t* r) { return turnGrey<90, false>(s, stride, r); }
int32_t ROT_turn270Gray_scalar(const IMGWINDOW* s, int32_t stride, uint8_t* r) { return turnGrey<270, false>(s, stride, r); }
#if defined(__SSE2__)
int32_t ROT_turn90Gray_sse2(const IMGWINDOW* s, int32_t stride, uint8_t* r) { return turnGrey<90, true>(s, stride, r); }
int32_t ROT_turn270Gray_sse2(const IMGWINDOW* s, int32_t stride, uint8_t* r) { return turnGrey<270, true>(s, stride, r); }
#endif

// Chosen once, from the processor's features.
static ROT_QUARTER_KERNEL chooseTurnBilevel(int turn) {
#if defined(__SSE2__)
  if (PF_cpuFeatures() & PF_CPU_SSE2) return turn == 90 ? ROT_turn90Bilevel_sse2 : ROT_turn270Bilevel_sse2;
#endif
  return turn == 90 ? ROT_turn90Bilevel_scalar : ROT_turn270Bilevel_scalar;
}
static const ROT_QUARTER_KERNEL turn90Bilevel = chooseTurnBilevel(90);
static const ROT_QUARTER_KERNEL turn270Bilevel = chooseTurnBilevel(270);

static ROT_QUARTER_KERNEL chooseTurnGrey(int turn) {
#if defined(__SSE2__)
  if (PF_cpuFeatures() & PF_CPU_SSE2) return turn == 90 ? ROT_turn90Gray_sse2 : ROT_turn270Gray_sse2;
#endif
  return turn == 90 ? ROT_turn90Gray_scalar : ROT_turn270Gray_scalar;
}
static const ROT_QUARTER_KERNEL turn90Grey = chooseTurnGrey(90);
static const ROT_QUARTER_KERNEL turn270Grey = chooseTurnGrey(270);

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
int32_t ROT_turn90Bilevel(const IMGWINDOW* s, int32_t stride, uint8_t* r) { return turn90Bilevel(s, stride, r); }
int32_t ROT_turn180Bilevel(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<1, 180>(s, stride, r);
}
int32_t ROT_turn270Bilevel(const IMGWINDOW* s, int32_t stride, uint8_t* r) { return turn270Bilevel(s, stride, r); }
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
int32_t ROT_turn90Gray(const IMGWINDOW* s, int32_t stride, uint8_t* r) { return turn90Grey(s, stride, r); }
int32_t ROT_turn180Gray(const IMGWINDOW* s, int32_t stride, uint8_t* r) {
  return quarterTurn<8, 180>(s, stride, r);
}
int32_t ROT_turn270Gray(const IMGWINDOW* s, int32_t stride, uint8_t* r) { return turn270Grey(s, stride, r); }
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
