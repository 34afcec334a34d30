// compose/csep_accumulate.cpp: the colour cube of the separator: strips of a colour page or a
// whole grey page in, per-cell counts, sums and extents and the one-byte index image out; then
// the cells' means and Y, Cr, Cb.
//
// A colour pixel falls into cell (R >> 6) x 16 + (G >> 6) x 4 + (B >> 6), a grey one into cell
// g >> 3. Sums are 64-bit: a page of 65,535 x 65,535 pixels of 255 stays far below 2^64, so no
// folding into other fields is needed and no sum can wrap, however wide the strips.
//
// Pages of 2^24 pixels or more get their counts divided by a power of two k (N / k below 2^24):
// those scaled counts only weigh clusters in the sort, whose 32-bit products they keep in range.
// Means are always taken from the unscaled pixel counts and the full sums, so a cell that scales
// to zero keeps its pixels and its exact colour.
#include <cstring>

#include "compose/csep_stages.h"

inline constexpr uint64_t CSEP_SCALE_LIMIT_PIXELS = 1u << 24;

void CSEP_initCube(CSEP_CUBE* cube) {
  if (!cube) return;
  std::memset(cube, 0, sizeof *cube);
  for (uint32_t i = 0; i < CSEP_CELLS; ++i) {
    CSEP_CELL& c = cube->cell[i];
    c.cluster = static_cast<int32_t>(i);
    c.own = static_cast<int32_t>(i);
    c.next = i + 1 < CSEP_CELLS ? &cube->cell[i + 1] : nullptr;
  }
}

void CSEP_startAccum(CSEP_ACCUM* accum, uint8_t* index, int32_t width, int32_t height, int32_t dpi) {
  if (!accum) return;
  accum->image = CMP_IMAGE{index, width, width, height, dpi, CMP_CODE_INDEX};
  accum->write = index;
  accum->pixelsSoFar = 0;
  accum->nextRow = 0;
}

static void addPixel(CSEP_CELL* c, uint32_t r, uint32_t g, uint32_t b, int32_t row, int32_t x) {
  if (c->pixels == 0) {
    c->firstRow = row;
    c->leastX = x;
    c->greatestX = x;
  }
  ++c->pixels;
  c->sum[0] += r;
  c->sum[1] += g;
  c->sum[2] += b;
  c->lastRow = row;
  if (x < c->leastX) c->leastX = x;
  if (x > c->greatestX) c->greatestX = x;
}

// The index rows of one strip. Each pixel is read before its index byte is stored, and the byte
// lands at or before the bytes read so far, so the index may overwrite the strip's own buffer.
static void CSEP_indexRows(const CSEP_STRIP* strip, CSEP_ACCUM* accum, CSEP_CUBE* cube) {
  const int32_t width = strip->width;
  for (int32_t r = 0; r < strip->rows; ++r) {
    const uint8_t* src = strip->pixels + static_cast<int64_t>(r) * strip->stride;
    uint8_t* dst = accum->write;
    const int32_t row = accum->nextRow + r;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t b = src[3 * x], g = src[3 * x + 1], red = src[3 * x + 2];
      const uint32_t c = (red >> 6) * 16 + (g >> 6) * 4 + (b >> 6);
      dst[x] = static_cast<uint8_t>(c);
      addPixel(&cube->cell[c], red, g, b, row, x);
    }
    accum->write += accum->image.stride;
  }
}

int32_t CSEP_accumulateStrip(const CSEP_STRIP* strip, CSEP_ACCUM* accum, CSEP_CUBE* cube) {
  if (!strip || !accum || !cube || !strip->pixels || !accum->image.pixels) return CSEP_ERR_ARGUMENT;
  const CMP_IMAGE& im = accum->image;
  if (strip->width != im.width || strip->width < 1 || strip->rows < 0 || im.stride < im.width) {
    return CSEP_ERR_ARGUMENT;
  }
  if (static_cast<int64_t>(strip->stride) < 3 * static_cast<int64_t>(strip->width) && strip->rows > 1) {
    return CSEP_ERR_ARGUMENT;
  }
  if (accum->nextRow < 0 || static_cast<int64_t>(accum->nextRow) + strip->rows > im.height) {
    return CSEP_ERR_ARGUMENT;
  }
  // The write position follows from the rows done, whatever the pointer says.
  accum->write = im.pixels + static_cast<int64_t>(accum->nextRow) * im.stride;
  CSEP_indexRows(strip, accum, cube);
  accum->nextRow += strip->rows;
  accum->pixelsSoFar += static_cast<uint64_t>(strip->width) * static_cast<uint64_t>(strip->rows);
  return CSEP_OK;
}

void CSEP_accumulateGray(const CMP_IMAGE* image, uint8_t* index, CSEP_CUBE* cube) {
  for (int32_t y = 0; y < image->height; ++y) {
    const uint8_t* src = image->pixels + static_cast<int64_t>(y) * image->stride;
    uint8_t* dst = index + static_cast<int64_t>(y) * image->width;
    for (int32_t x = 0; x < image->width; ++x) {
      const uint32_t g = src[x];
      dst[x] = static_cast<uint8_t>(g >> 3);
      addPixel(&cube->cell[g >> 3], g, 0, 0, y, x);
    }
  }
}

void CSEP_lumaChroma(const uint32_t mean[3], int32_t* y, int32_t* cr, int32_t* cb) {
  const int32_t r = static_cast<int32_t>(mean[0]), g = static_cast<int32_t>(mean[1]),
                b = static_cast<int32_t>(mean[2]);
  *y = 19595 * r + 38469 * g + 7471 * b;
  *cr = 32768 * r - 27439 * g - 5328 * b;
  *cb = -11058 * r - 21709 * g + 32768 * b;
}

void CSEP_meansFromSums(CSEP_CELL* c, bool grey) {
  if (c->pixels == 0) return;
  for (int k = 0; k < 3; ++k) c->mean[k] = static_cast<uint32_t>(c->sum[k] / c->pixels);
  if (grey) {
    c->y = static_cast<int32_t>(c->mean[0] * 65536u);
    c->cr = c->cb = 0;
    return;
  }
  CSEP_lumaChroma(c->mean, &c->y, &c->cr, &c->cb);
}

// The power of two that brings the page's pixel count below 2^24.
static uint32_t scaleOf(uint64_t pixels) {
  uint32_t k = 1;
  while (pixels >= CSEP_SCALE_LIMIT_PIXELS) {
    pixels /= 2;
    k *= 2;
  }
  return k;
}

static void finishCells(CSEP_CUBE* cube, uint64_t pixels, bool grey) {
  const uint32_t k = scaleOf(pixels);
  for (uint32_t i = 0; i < CSEP_CELLS; ++i) {
    CSEP_CELL& c = cube->cell[i];
    if (c.pixels == 0) {
      c.count = 0;
      c.cluster = -1;
      continue;
    }
    c.count = c.pixels / k;
    if (grey) c.sum[1] = c.sum[2] = c.sum[0];
    CSEP_meansFromSums(&c, grey);
    c.cluster = c.own;
  }
}

void CSEP_finishColour(CSEP_CUBE* cube, uint64_t pixels) { finishCells(cube, pixels, false); }
void CSEP_finishGray(CSEP_CUBE* cube, uint64_t pixels) { finishCells(cube, pixels, true); }
