// readorder/rdo_measure.cpp: writing direction, line size and line count of the text blocks,
// measured on the 1-bit page image from two ink projections of each block's box; a block keeps
// the DAOF's direction unless the DAOF left it undetermined.
//
// Method: every other row and every other pixel column of (at most) the central 1,024 x 1,024
// pixels are counted into a column and a row projection. The projection whose entries vary more
// against their mean runs across the lines; its stretches of ink longer than 10 entries are the
// lines, and the length found a quarter down the list of runs (longest first), doubled for the
// sampling, is the typical line size.
//
// The box comes from the DAOF, which a host may have written: it is clipped to the page image
// before a byte is read.
//
// Functions: RDO_measureTextBlocks, RDO_estimateLines, RDO_measureLines, RDO_projectBlock,
// RDO_runLengths.
#include <algorithm>

#include "readorder/rdo_order.h"

namespace {

constexpr int32_t kMaxSide = 1024;
constexpr int32_t kMinBytes = 2;
constexpr int32_t kMaxBytes = 255;
constexpr int32_t kMinRows = 5;
constexpr int32_t kMaxRows = 1023;
constexpr uint32_t kMinRunEntries = 11;

// Bits 0x80, 0x20, 0x08 and 0x02: the even pixels of a byte.
int32_t sampledBits(uint8_t v) {
  return ((v >> 7) & 1) + ((v >> 5) & 1) + ((v >> 3) & 1) + ((v >> 1) & 1);
}

// Length at index k/4 of the runs ordered longest first, doubled; 2 x rows without runs.
int32_t typicalSize(int16_t* runs, uint32_t k, int32_t rows) {
  if (k == 0) return 2 * rows;
  const uint32_t at = k / 4;
  std::nth_element(runs, runs + at, runs + k, [](int16_t a, int16_t b) { return a > b; });
  return 2 * runs[at];
}

// Mean and spread (variance against the mean, scaled) of n entries; false when the mean is
// below 2.
bool spread(const int16_t* v, uint32_t n, int64_t scale, int64_t* out) {
  int64_t sum = 0, squares = 0;
  for (uint32_t i = 0; i < n; ++i) {
    sum += v[i];
    squares += static_cast<int64_t>(v[i]) * v[i];
  }
  const int64_t mean = sum / n;
  if (mean < 2) return false;
  *out = (squares / n - mean * mean) * scale / mean;
  return true;
}

// The box clipped to the page image; false when nothing is left.
bool clipBox(const RDO_PAGEIMAGE* image, const RDO_BOX* box, RDO_BOX* out) {
  const int64_t x0 = std::max<int64_t>(box->x0, 0), y0 = std::max<int64_t>(box->y0, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(box->x0) + box->width,
                                       image->rowWidth);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(box->y0) + box->height,
                                       image->height);
  if (x1 <= x0 || y1 <= y0) return false;
  *out = RDO_BOX{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                 static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
  return true;
}

}  // namespace

void RDO_projectBlock(const RDO_PAGEIMAGE* image, int32_t firstByte, int32_t bytes, int32_t y0,
                      int32_t rows, int16_t* columns, int16_t* rowSums) {
  std::fill(columns, columns + 4 * bytes, 0);
  std::fill(rowSums, rowSums + rows, 0);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row =
        image->bits + static_cast<int64_t>(y0 + 2 * r) * image->stride + firstByte;
    for (int32_t i = 0; i < bytes; ++i) {
      const uint8_t v = row[i];
      if (v == 0) continue;
      columns[4 * i] = static_cast<int16_t>(columns[4 * i] + ((v >> 7) & 1));
      columns[4 * i + 1] = static_cast<int16_t>(columns[4 * i + 1] + ((v >> 5) & 1));
      columns[4 * i + 2] = static_cast<int16_t>(columns[4 * i + 2] + ((v >> 3) & 1));
      columns[4 * i + 3] = static_cast<int16_t>(columns[4 * i + 3] + ((v >> 1) & 1));
      rowSums[r] = static_cast<int16_t>(rowSums[r] + sampledBits(v));
    }
  }
}

uint32_t RDO_runLengths(const int16_t* entries, uint32_t count, int16_t* runs) {
  uint32_t k = 0, length = 0;
  for (uint32_t i = 0; i <= count; ++i) {
    if (i < count && entries[i] > 0) {
      ++length;
      continue;
    }
    if (length >= kMinRunEntries) runs[k++] = static_cast<int16_t>(length);
    length = 0;
  }
  return k;
}

int32_t RDO_measureLines(const RDO_PAGEIMAGE* image, const RDO_BOX* box, int16_t* scratch,
                         uint16_t* direction, uint16_t* lineSize, uint16_t* lineCount) {
  const int32_t w = box->width, h = box->height;
  int32_t first = box->x0, last = box->x0 + w - 1;
  if (w > kMaxSide) {
    const int32_t c = (w - kMaxSide) / 2;
    first = box->x0 + c;
    last = box->x0 + w - c - 1;
  }
  const int32_t firstByte = first / 8 + 1;  // the partial byte at the left edge is skipped
  const int32_t bytes = last / 8 - firstByte + 1;
  if (bytes < kMinBytes || bytes > kMaxBytes) return 1;
  int32_t top = box->y0, rowsLeft = h;
  if (h > kMaxSide) {
    const int32_t c = (h - kMaxSide) / 2 + 1;
    top += c;
    rowsLeft -= 2 * c;
  }
  const int32_t n = rowsLeft / 2;
  if (n < kMinRows || n > kMaxRows) return 1;
  int16_t* columns = scratch;
  int16_t* rowSums = scratch + RDO_MEASURE_ENTRIES;
  int16_t* rowRuns = scratch + 2 * RDO_MEASURE_ENTRIES;
  int16_t* columnRuns = scratch + 3 * RDO_MEASURE_ENTRIES;
  RDO_projectBlock(image, firstByte, bytes, top, n, columns, rowSums);
  const uint32_t m = 4 * static_cast<uint32_t>(bytes);
  int64_t rowSpread = 0, columnSpread = 0;
  if (!spread(rowSums, static_cast<uint32_t>(n), 110, &rowSpread)) return 3;
  if (!spread(columns, m, 100, &columnSpread)) return 4;
  const uint32_t kc = RDO_runLengths(columns, m, columnRuns);
  const uint32_t kr = RDO_runLengths(rowSums, static_cast<uint32_t>(n), rowRuns);
  const int32_t sc = typicalSize(columnRuns, kc, n);
  const int32_t sr = typicalSize(rowRuns, kr, n);
  const bool few = static_cast<uint64_t>(kc) * kr < 3;
  bool vertical;
  if (columnSpread >= rowSpread) vertical = h >= 2 * sc ? true : (few && kc <= kr);
  else vertical = w >= 2 * sr ? false : !(few && kc > kr);
  *direction = vertical ? 1 : 0;
  const int32_t size = vertical ? (columnSpread >= rowSpread ? sc : w)
                                : (columnSpread >= rowSpread ? h : sr);
  *lineSize = static_cast<uint16_t>(std::min(size, 0xFFFF));
  *lineCount = static_cast<uint16_t>(vertical ? kc : kr);
  return 0;
}

int32_t RDO_estimateLines(const RDO_PAGEIMAGE* image, const RDO_BOX* box, uint16_t* direction,
                          uint16_t* lineSize, uint16_t* lineCount, RDO_ARENA* arena) {
  RDO_BOX clipped{};
  if (!image || !image->bits || !box || !clipBox(image, box, &clipped)) return 1;
  auto* scratch = static_cast<int16_t*>(RDO_arenaTakeHigh(arena, RDO_MEASURE_SCRATCH_BYTES));
  if (!scratch) return -1;
  const int32_t rc = RDO_measureLines(image, &clipped, scratch, direction, lineSize, lineCount);
  RDO_arenaFreeHigh(arena, scratch, RDO_MEASURE_SCRATCH_BYTES);
  return rc;
}

int32_t RDO_measureTextBlocks(const RDO_PAGEIMAGE* image, RDO_BLOCK* first, int32_t count,
                              int32_t mode, RDO_ARENA* arena) {
  if (count < 1 || !first) return RDO_CODE_NO_COUNT;
  for (int32_t i = 0; i < count; ++i) {
    RDO_BLOCK* b = &first[i];
    if (!RDO_isTextBlock(b)) {
      b->direction = 2;
      b->lineSize = RDO_LINE_SIZE_UNMEASURED;
      continue;
    }
    const RDO_BOX box{b->x0, b->y0, b->width, b->height};
    uint16_t direction = 2, size = 0, lines = 0;
    const bool measured =
        RDO_estimateLines(image, &box, &direction, &size, &lines, arena) == 0;
    if (!measured) size = lines = 0;
    b->lineCount = lines;
    if (b->node) b->node->count = lines;
    b->lineSize = size;
    if (b->direction != 2) continue;
    if (mode != 2) b->direction = static_cast<uint16_t>(mode);
    else if (measured) b->direction = direction;
    else b->lineSize = RDO_LINE_SIZE_UNMEASURED;
  }
  return 0;
}
