// interface/bcx.cpp: the bilevel clean-up filter; a box of a one-bit image in, the same box
// cleaned in place out (first and last rows and the span's first and last columns unchanged).
//
// Each pixel's 3 x 3 neighbourhood forms a 9-bit index (bits 8..6 the row above, left to right,
// 5..3 its own row, 2..0 the row below; 1 black) into a table that keeps the pixel except in
// ten patterns: five clear a lone pixel or a one-pixel bump, five fill a one-pixel hole or
// notch. Rows are rewritten from unfiltered copies of the rows above, at and below, kept in three
// rotating buffers over the byte span of the box; columns outside the span count as black. A
// byte whose 8 pixels and both side neighbours are all white or all black cannot change (no
// pattern touches such a pixel) and is passed over whole.
#include "interface/bcx.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/le.h"

inline constexpr uint32_t BCX_TABLE_ENTRIES = 512;
inline constexpr uint32_t BCX_PAIR_RIGHT = 24;  // the pixel and its right neighbour only
inline constexpr uint32_t BCX_PAIR_LEFT = 48;   // the pixel and its left neighbour only

struct BcxRule {
  uint16_t index;
  uint8_t value;
};
static constexpr BcxRule BCX_RULES[] = {
    {16, 0},  {23, 0},  {89, 0},  {308, 0}, {464, 0},   // lone pixel and bumps cleared
    {47, 1},  {203, 1}, {422, 1}, {488, 1}, {495, 1},   // holes and notches filled
};

static uint64_t rowBufferBytes(uint32_t width) { return ((uint64_t{width} + 31) / 32) * 4 * 4; }

BCX_WORK* BCX_alloc(uint8_t* pixels, uint32_t stride, uint32_t width) {
  const uint64_t head = (sizeof(BCX_WORK) + 15) & ~uint64_t{15};
  const uint64_t rowBytes = rowBufferBytes(width);
  const uint64_t size = head + 3 * rowBytes + BCX_TABLE_ENTRIES * sizeof(uint32_t);
  uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!block) return nullptr;
  BCX_WORK* w = reinterpret_cast<BCX_WORK*>(block);
  for (int i = 0; i < 3; ++i) w->rows[i] = block + head + i * rowBytes;
  w->table = reinterpret_cast<uint32_t*>(block + head + 3 * rowBytes);
  for (uint32_t i = 0; i < BCX_TABLE_ENTRIES; ++i) w->table[i] = (i >> 4) & 1;
  for (const BcxRule& r : BCX_RULES) w->table[r.index] = r.value;
  w->image = pixels, w->stride = stride, w->width = width, w->size = size;
  return w;
}

int32_t BCX_free(BCX_WORK* work) {
  std::free(work);
  return 0;
}

// Pixel c of a span copy of n bytes; columns outside the span are black.
static inline uint32_t spanBit(const uint8_t* row, int64_t n, int64_t c) {
  if (c < 0 || c >= 8 * n) return 1;
  return (row[c >> 3] >> (7 - (c & 7))) & 1u;
}

static inline uint32_t neighbourhood(const uint8_t* a, const uint8_t* m, const uint8_t* b,
                                     int64_t n, int64_t c) {
  uint32_t index = 0;
  for (const uint8_t* row : {a, m, b})
    index = (index << 3) | (spanBit(row, n, c - 1) << 2) | (spanBit(row, n, c) << 1) |
            spanBit(row, n, c + 1);
  return index;
}

static inline bool columnWhite(const uint8_t* a, const uint8_t* m, const uint8_t* b, int64_t n,
                               int64_t c) {
  return !spanBit(a, n, c) && !spanBit(m, n, c) && !spanBit(b, n, c);
}

static bool byteSettled(const uint8_t* m, int64_t n, int64_t k) {
  const uint8_t v = m[k];
  if (v != 0 && v != 0xFF) return false;
  const uint32_t want = v ? 1 : 0;
  return spanBit(m, n, 8 * k - 1) == want && spanBit(m, n, 8 * k + 8) == want;
}

// Rewrites one image row (out, n span bytes) from the copies above (a), at (m) and below (b).
static void filterRow(const BCX_WORK* w, const uint8_t* a, const uint8_t* m, const uint8_t* b,
                      int64_t n, uint8_t* out, bool bothPairs) {
  const int64_t last = 8 * n - 1;
  for (int64_t k = 0; k < n; ++k) {
    if (byteSettled(m, n, k)) continue;
    uint32_t byte = m[k];
    for (int64_t c = 8 * k; c < 8 * k + 8; ++c) {
      if (c == 0 || c == last) continue;
      const uint32_t index = neighbourhood(a, m, b, n, c);
      uint32_t v = w->table[index] & 0xFF;
      if (index == BCX_PAIR_RIGHT && columnWhite(a, m, b, n, c + 2)) v = 0;
      if (bothPairs && index == BCX_PAIR_LEFT && columnWhite(a, m, b, n, c - 2)) v = 0;
      const uint32_t bit = 0x80u >> (c & 7);
      byte = v ? (byte | bit) : (byte & ~bit);
    }
    out[k] = static_cast<uint8_t>(byte);
  }
}

static int32_t filterBox(BCX_WORK* w, uint8_t* pixels, int32_t stride, uint32_t x, uint32_t y,
                         uint32_t width, uint32_t height, bool bothPairs) {
  if (!w || !pixels || width == 0 || height == 0 || x >= w->width) return 0;
  if (uint64_t{x} + width > w->width) width = w->width - x;
  if (height < 3) return 0;
  const int64_t b0 = x / 8, n = (int64_t{x} + width - 1) / 8 - b0 + 1;
  if (n > static_cast<int64_t>(rowBufferBytes(w->width)) || stride < b0 + n) return 0;
  auto imageRow = [&](int64_t r) { return pixels + r * static_cast<int64_t>(stride) + b0; };
  uint8_t* above = w->rows[0];
  uint8_t* at = w->rows[1];
  uint8_t* below = w->rows[2];
  std::memcpy(above, imageRow(y), static_cast<size_t>(n));
  std::memcpy(at, imageRow(int64_t{y} + 1), static_cast<size_t>(n));
  for (int64_t r = int64_t{y} + 1; r <= int64_t{y} + height - 2; ++r) {
    std::memcpy(below, imageRow(r + 1), static_cast<size_t>(n));
    filterRow(w, above, at, below, n, imageRow(r), bothPairs);
    uint8_t* spare = above;
    above = at, at = below, below = spare;
  }
  return 0;
}

int32_t BCX_filterRows(BCX_WORK* work, uint8_t* pixels, int32_t stride, const uint8_t* region) {
  if (!region) return 0;
  return filterBox(work, pixels, stride, rdLe16(region + 2), rdLe16(region + 4),
                   rdLe16(region + 6), rdLe16(region + 8), true);
}

int32_t BCX_filterImage(BCX_WORK* work, uint8_t* pixels, int32_t stride, const uint32_t rect[4]) {
  if (!rect) return 0;
  return filterBox(work, pixels, stride, rect[0], rect[1], rect[2], rect[3], false);
}
