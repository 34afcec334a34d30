// segment/seg_scan.cpp: the bit-image scanning primitives of the segmentation engine: ink searches
// over rectangles, row and column ink tests, OR projections into bit rows, the transposition of
// 8-column bands and the keep test for small or oversized boxes. Every other file of the engine
// reads the image only through these.
//
// Ranges are whole bytes with a masked first and last byte: the first byte of columns x0..x1 is
// masked with 255 >> (x0 mod 8), the last with 255 << (7 - x1 mod 8). Column work goes through a
// one-entry cache (SEG_BANDCACHE) so the eight columns of a band cost one pass over its bytes.
#include <cstring>

#include "segment/seg_internal.h"

namespace {

// Bit 7 of a byte is its leftmost column, so the shift drops the columns left of x0: for x0 = 10
// the mask is 0x3F, which keeps columns 10 to 15.
inline uint8_t firstMask(int32_t x0) { return uint8_t(0xFF >> (x0 & 7)); }
// For x1 = 13 the shift is 2 and the mask 0xFC, keeping columns 8 to 13; the cast cuts off the
// bits shifted above the byte.
inline uint8_t lastMask(int32_t x1) { return uint8_t(0xFF << (7 - (x1 & 7))); }
inline int popcount8(uint32_t v) { return __builtin_popcount(v & 0xFF); }

// The product is taken in 64 bits, since row times stride can exceed 32 bits on a large image.
inline const uint8_t* rowPtr(const uint8_t* pixels, int32_t stride, int32_t y) {
  return pixels + int64_t(y) * stride;
}

bool rowInk(const uint8_t* row, int32_t x0, int32_t x1) {
  const int32_t b0 = x0 >> 3, b1 = x1 >> 3;
  // Within a single byte both masks must apply together: for columns 2 to 4, 0x3F and 0xF8 leave
  // 0x38. Tested one after the other, ink beside the range would count.
  if (b0 == b1) return (row[b0] & firstMask(x0) & lastMask(x1)) != 0;
  if (row[b0] & firstMask(x0)) return true;
  for (int32_t b = b0 + 1; b < b1; ++b)
    if (row[b]) return true;
  return (row[b1] & lastMask(x1)) != 0;
}

// OR of byte column b over rows y0..y1.
uint8_t byteColumnOr(const uint8_t* pixels, int32_t stride, int32_t b, int32_t y0, int32_t y1) {
  uint8_t acc = 0;
  // Once all eight bits are set further rows can add nothing, so the loop ends early; an empty row
  // range yields 0.
  for (int32_t y = y0; y <= y1 && acc != 0xFF; ++y) acc |= rowPtr(pixels, stride, y)[b];
  return acc;
}

bool badImage(const SEG_IMAGE* image) { return !image || !image->bits; }

}  // namespace

int32_t SEG_firstInkRow(const SEG_IMAGE* image, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  // A rectangle reaching outside the image is refused, not clipped, and gives the same -1 as one
  // without ink, so callers clip first.
  if (badImage(image) || x0 < 0 || y0 < 0 || x1 >= image->width || y1 >= image->height) return -1;
  if (x1 < x0 || y1 < y0) return -1;
  for (int32_t y = y0; y <= y1; ++y)
    if (rowInk(rowPtr(image->bits, image->stride, y), x0, x1)) return y;
  return -1;
}

// The search runs upward, so yStart is the larger row; that is why it is checked against the
// height and yStop against zero.
int32_t SEG_lastInkRow(const SEG_IMAGE* image, int32_t x0, int32_t x1, int32_t yStart, int32_t yStop) {
  if (badImage(image) || x0 < 0 || yStop < 0 || x1 >= image->width || yStart >= image->height) return -1;
  if (x1 < x0 || yStart < yStop) return -1;
  for (int32_t y = yStart; y >= yStop; --y)
    if (rowInk(rowPtr(image->bits, image->stride, y), x0, x1)) return y;
  return -1;
}

int32_t SEG_firstInkColumn(const SEG_IMAGE* image, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
  if (badImage(image) || x0 < 0 || y0 < 0 || x1 >= image->width || y1 >= image->height) return -1;
  if (x1 < x0 || y1 < y0) return -1;
  const int32_t b0 = x0 >> 3, b1 = x1 >> 3;
  for (int32_t b = b0; b <= b1; ++b) {
    uint8_t mask = 0xFF;
    if (b == b0) mask &= firstMask(x0);
    if (b == b1) mask &= lastMask(x1);
    const uint8_t acc = byteColumnOr(image->bits, image->stride, b, y0, y1) & mask;
    // The byte sits in the low end of a 32-bit word, hence the 24 subtracted. With b = 2 and acc =
    // 0x10 there are 27 leading zeros, giving column 19. The test for zero must come first, as the
    // builtin is undefined there.
    if (acc) return b * 8 + (__builtin_clz(uint32_t(acc)) - 24);
  }
  return -1;
}

int32_t SEG_lastInkColumn(const SEG_IMAGE* image, int32_t y0, int32_t y1, int32_t xStart, int32_t xStop) {
  if (badImage(image) || xStop < 0 || y0 < 0 || xStart >= image->width || y1 >= image->height) return -1;
  if (xStart < xStop || y1 < y0) return -1;
  const int32_t bStart = xStart >> 3, bStop = xStop >> 3;
  for (int32_t b = bStart; b >= bStop; --b) {
    uint8_t mask = 0xFF;
    // Here xStart is the right end of the range, so the first byte visited takes the last-column
    // mask.
    if (b == bStart) mask &= lastMask(xStart);
    if (b == bStop) mask &= firstMask(xStop);
    const uint8_t acc = byteColumnOr(image->bits, image->stride, b, y0, y1) & mask;
    if (acc) return b * 8 + 7 - __builtin_ctz(uint32_t(acc));
  }
  return -1;
}

int32_t SEG_rowHasInk(const uint8_t* pixels, int32_t stride, int32_t x0, int32_t x1, int32_t y) {
  return rowInk(rowPtr(pixels, stride, y), x0, x1) ? 1 : 0;
}

// Byte 0 of out stands for the byte holding x0, so bit positions match the image and not x0
// itself. Bits are only added: scanStrip clears the slice when it drops a piece, or the rejected
// ink would remain in the projection.
int32_t SEG_orRowHasInk(const uint8_t* pixels, int32_t stride, int32_t x0, int32_t x1, int32_t y,
                        uint8_t* out) {
  const uint8_t* row = rowPtr(pixels, stride, y);
  const int32_t b0 = x0 >> 3, b1 = x1 >> 3;
  uint8_t any = 0;
  // There is no early exit on ink, because the projection needs the whole row.
  for (int32_t b = b0; b <= b1; ++b) {
    uint8_t v = row[b];
    if (!v) continue;  // leading and inner zero bytes cost no write
    if (b == b0) v &= firstMask(x0);
    if (b == b1) v &= lastMask(x1);
    out[b - b0] |= v;
    any |= v;
  }
  return any ? 1 : 0;
}

void SEG_orRows(const uint8_t* pixels, int32_t stride, int32_t x0, int32_t x1, int32_t y,
                int32_t rows, uint8_t* out) {
  for (int32_t i = 0; i < rows; ++i) SEG_orRowHasInk(pixels, stride, x0, x1, y + i, out);
}

int32_t SEG_columnHasInk(const uint8_t* pixels, int32_t stride, int32_t y0, int32_t y1, int32_t x,
                         SEG_BANDCACHE* cache) {
  const int32_t b = x >> 3, count = y1 - y0 + 1;
  // State 2 means that just orBits is filled, state 1 that the transposed rows are too; either
  // serves this test. The key holds no image pointer, so one cache must not be shared between
  // images.
  const bool hit = cache->byteColumn == b && cache->firstRow == y0 && cache->rowCount == count &&
                   (cache->valid == 1 || cache->valid == 2);
  if (!hit) {
    cache->byteColumn = b;
    cache->firstRow = y0;
    cache->rowCount = count;
    cache->orBits = byteColumnOr(pixels, stride, b, y0, y1);
    // The rows still belong to the previous band, so state 1 must not survive a miss.
    cache->valid = 2;
  }
  return (cache->orBits & (0x80 >> (x & 7))) ? 1 : 0;
}

void SEG_transposeBand(const uint8_t* pixels, int32_t stride, int32_t y0, int32_t y1, int32_t x,
                       SEG_BANDCACHE* cache) {
  // Row length is rounded up to four bytes: 20 image rows take 4 bytes, 33 take 8.
  const int32_t b = x >> 3, count = y1 - y0 + 1, rowBytes = ((count + 31) >> 5) * 4;
  // An entry left by SEG_columnHasInk is not enough here, even for the same band, since its rows
  // were not built.
  if (cache->valid == 1 && cache->byteColumn == b && cache->firstRow == y0 &&
      cache->rowCount == count && cache->rowBytes == rowBytes)
    return;
  cache->byteColumn = b;
  cache->firstRow = y0;
  cache->rowCount = count;
  cache->rowBytes = rowBytes;
  uint8_t acc = 0;
  int32_t out = 0;
  for (int32_t r = 0; r < count; r += 8, ++out) {
    uint8_t block[8] = {};
    uint8_t blockOr = 0;
    for (int32_t j = 0; j < 8 && r + j < count; ++j) {
      block[j] = rowPtr(pixels, stride, y0 + r + j)[b];
      blockOr |= block[j];
    }
    acc |= blockOr;
    for (int32_t i = 0; i < 8; ++i) {
      uint8_t v = 0;
      // Cached row i collects image bit i, so row 0 is the band's rightmost column. The top image
      // row goes to bit 7: block[2] contributes 0x20. Rows missing from a short last block stay
      // zero.
      if (blockOr & (1u << i))
        for (int32_t j = 0; j < 8; ++j) v |= uint8_t(((block[j] >> i) & 1) << (7 - j));
      cache->rows[i * rowBytes + out] = v;
    }
  }
  // With 20 image rows, three bytes were written and the fourth is cleared here.
  for (int32_t i = 0; i < 8; ++i) std::memset(cache->rows + i * rowBytes + out, 0, rowBytes - out);
  cache->orBits = acc;
  cache->valid = 1;
}

int32_t SEG_orColumnHasInk(const uint8_t* pixels, int32_t stride, int32_t y0, int32_t y1,
                           int32_t x, uint8_t* out, SEG_BANDCACHE* cache) {
  SEG_transposeBand(pixels, stride, y0, y1, x, cache);
  const int32_t bit = 7 - (x & 7);
  if (!(cache->orBits & (1u << bit))) return 0;
  const uint8_t* src = cache->rows + bit * cache->rowBytes;
  // This is the row count rounded up to bytes, without the cache's padding, so 20 rows touch 3
  // bytes of out and not the neighbouring slice.
  const int32_t bytes = (y1 - y0 + 8) / 8;
  uint8_t any = 0;
  for (int32_t i = 0; i < bytes; ++i) out[i] |= src[i], any |= src[i];
  return any ? 1 : 0;
}

void SEG_orColumns(const uint8_t* pixels, int32_t stride, int32_t y0, int32_t y1, int32_t x,
                   int32_t columns, uint8_t* out, SEG_BANDCACHE* cache) {
  // Going through adjacent columns lets up to eight calls share one transposed band.
  for (int32_t i = 0; i < columns; ++i) SEG_orColumnHasInk(pixels, stride, y0, y1, x + i, out, cache);
}

namespace {

// A box no wider than tall: noise when thinner than the least size or a solid vertical stroke.
int32_t keepTall(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t width,
                 int32_t height, int32_t leastSize) {
  if (width < leastSize) return 0;
  // A box inside one aligned group of eight rows is kept without a density test.
  if (y / 8 == (y + height - 1) / 8) return 1;
  const int32_t mid = x + width / 2;
  int64_t count = 0;
  for (int32_t r = 0; r < height; ++r)
    count += (rowPtr(pixels, stride, y + r)[mid >> 3] >> (7 - (mid & 7))) & 1;
  // At height 20, 18 inked pixels in the middle column still pass and 19 do not.
  return count * 10 <= int64_t(9) * height ? 1 : 0;
}

// A box wider than tall: noise when lower than the least size or a dense horizontal rule.
int32_t keepWide(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t width,
                 int32_t height, int32_t leastSize) {
  if (height < leastSize) return 0;
  if (x / 8 == (x + width - 1) / 8) return 1;
  const uint8_t* mid = rowPtr(pixels, stride, y + height / 2);
  const int32_t b0 = x >> 3, b1 = (x + width - 1) >> 3;
  int64_t count = 0;
  for (int32_t b = b0; b <= b1; ++b) {
    uint8_t v = mid[b];
    if (b == b0) v &= firstMask(x);
    if (b == b1) v &= lastMask(x + width - 1);
    count += popcount8(v);
  }
  if (count * 10 <= int64_t(9) * width) return 1;
  // Only bytes lying wholly inside the box are measured: x = 5 and width 30 give bytes 1 to 3,
  // columns 8 to 31. A box containing none is kept.
  const int32_t c0 = (x + 7) / 8, c1 = (x + width) / 8 - 1;
  if (c1 < c0) return 1;
  int64_t cells = 0, bits = 0;
  for (int32_t c = c0; c <= c1; ++c) {
    bool seen = false;
    for (int32_t r = 0; r < height; ++r) {
      const uint8_t v = rowPtr(pixels, stride, y + r)[c];
      // Just the topmost unbroken run of nonzero bytes counts in each byte column; ink below a gap
      // is ignored.
      if (!v && seen) break;
      if (v) seen = true, ++cells, bits += popcount8(v);
    }
  }
  // A mean run under roughly a quarter of the height is kept: at height 40 the limit is 9, so a
  // mean of 8 passes.
  if (cells / (c1 - c0 + 1) < int64_t(9) * height / 38) return 1;
  // The limit is 7.2 set bits per byte: ten cells with 72 bits are kept, with 73 dropped.
  return bits * 10 <= cells * 72 ? 1 : 0;
}

}  // namespace

// Square boxes take the tall test. Nothing is checked against the image, so the box must lie
// inside it.
int32_t SEG_keepBox(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t width,
                    int32_t height, int32_t leastSize) {
  if (width <= height) return keepTall(pixels, stride, x, y, width, height, leastSize);
  return keepWide(pixels, stride, x, y, width, height, leastSize);
}
