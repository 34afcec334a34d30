// imageprep/skew_direction.cpp: whether the text lines of the content rectangle run horizontally
// (flag 0) or vertically (flag 1); the rectangle in, the direction that slope estimation tries
// first out.
//
//   SKW_testLineDirection     block vote for rectangles of 901 x 901 pixels and more, else central
//   SKW_testDirectionCentral  one test on the central part (at most 1,024 pixels each way)
//   SKW_testDirectionBlocks   up to 10 x 10 blocks of 400 x 400 pixels, each casting a vote
//
// Method: text lines leave blank gaps between them, so the ink profile taken across the lines
// varies far more than the profile along them. Each test compares a normalised variance
// (variance / mean) of the column profile with that of the row profile; pixels are sampled on
// every second or fourth row and pixel, and zero bytes are skipped.
#include <algorithm>
#include <cstring>

#include "imageprep/skew_internal.h"

inline constexpr int32_t BLOCK_MIN_SIDE = 901;
inline constexpr int32_t CENTRAL_SIDE = 1024;
inline constexpr int32_t RUN_MIN_BINS = 11;
inline constexpr int32_t BLOCK_SIDE = 400;
inline constexpr int32_t BLOCK_PITCH = 800;
inline constexpr int32_t BLOCK_BYTES = 51;
inline constexpr int32_t BLOCK_ROWS = 101;
inline constexpr int32_t MAX_BLOCKS_PER_SIDE = 10;

struct Stats {
  int64_t sum = 0;
  int64_t squares = 0;
};

static Stats binStats(const uint16_t* bins, int32_t n) {
  Stats s;
  for (int32_t i = 0; i < n; ++i) {
    s.sum += bins[i];
    s.squares += static_cast<int64_t>(bins[i]) * bins[i];
  }
  return s;
}

// Runs of more than 10 non-zero bins; the result is their count and, in *twiceLength, 2 x the
// (count / 4 + 1)-th longest run (the default when there is none).
static int32_t longRuns(const uint16_t* bins, int32_t n, int32_t fallback, int32_t* twiceLength) {
  uint16_t lengths[CENTRAL_SIDE / RUN_MIN_BINS + 2];
  int32_t count = 0, run = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && bins[i] > 0) {
      ++run;
      continue;
    }
    if (run >= RUN_MIN_BINS) lengths[count++] = static_cast<uint16_t>(run);
    run = 0;
  }
  *twiceLength = fallback;
  if (count == 0) return 0;
  // Partial bubble sort, descending: pass k fixes position k, so count / 4 + 1 passes suffice.
  const int32_t wanted = count / 4;
  for (int32_t pass = 0; pass <= wanted; ++pass)
    for (int32_t i = count - 1; i > pass; --i)
      if (lengths[i] > lengths[i - 1]) std::swap(lengths[i], lengths[i - 1]);
  *twiceLength = 2 * lengths[wanted];
  return count;
}

static int32_t decideCentral(int64_t cs, int64_t rs, int32_t w, int32_t h, int32_t nc, int32_t lc,
                             int32_t nr, int32_t lr) {
  const bool fewRuns = static_cast<int64_t>(nr) * nc < 3;
  if (cs >= rs) {
    if (h >= 2 * lc) return 1;
    if (fewRuns) return nc <= nr ? 1 : 0;
    return 0;
  }
  if (w >= 2 * lr) return 0;
  if (!fewRuns) return 1;
  return nc <= nr ? 1 : 0;
}

int32_t SKW_testDirectionCentral(const SKW_IMAGE& img, const SKW_RECT& r, int32_t* flag) {
  int32_t first = r.x / 8 + 1, last = (r.x + r.width - 1) / 8;
  if (r.width > CENTRAL_SIDE) {
    const int32_t t = (r.width - CENTRAL_SIDE) / 2;
    first = (r.x + t) / 8 + 1;
    last = (r.x + r.width - t - 1) / 8;
  }
  int32_t top = r.y, bottom = r.y + r.height - 1;
  if (r.height > CENTRAL_SIDE) {
    const int32_t t = (r.height - CENTRAL_SIDE) / 2 + 1;
    top = r.y + t;
    bottom = r.y + r.height - t - 1;
  }
  if (last - first < 1 || last - first > 254 || bottom - top < 9 || bottom - top > 2046) return 1;
  uint16_t colBins[CENTRAL_SIDE] = {}, rowBins[CENTRAL_SIDE] = {};
  const int32_t nr = (bottom - top) / 2 + 1;
  const int32_t nc = 4 * (last - first) + 4;
  for (int32_t k = 0; k < nr; ++k) {
    const uint8_t* row = img.bits + static_cast<int64_t>(top + 2 * k) * img.stride;
    int32_t count = 0;
    for (int32_t b = first; b <= last; ++b) {
      const uint8_t v = row[b] & 0xAA;
      if (!v) continue;
      count += SKW_BIT_COUNT[v];
      uint16_t* c = colBins + 4 * (b - first);
      c[0] += (v >> 7) & 1;
      c[1] += (v >> 5) & 1;
      c[2] += (v >> 3) & 1;
      c[3] += (v >> 1) & 1;
    }
    rowBins[k] = static_cast<uint16_t>(count);
  }
  if (nr < 5) return 2;
  const Stats rows = binStats(rowBins, nr), cols = binStats(colBins, nc);
  const int64_t mr = rows.sum / nr;
  if (mr < 2) return 3;
  const int64_t mc = cols.sum / nc;
  if (mc < 2) return 4;
  const int64_t cs = (cols.squares / nc - mc * mc) * 100 / mc;
  const int64_t rs = (rows.squares / nr - mr * mr) * 110 / mr;
  int32_t lc = 0, lr = 0;
  const int32_t ncRuns = longRuns(colBins, nc, 2 * nr, &lc);
  const int32_t nrRuns = longRuns(rowBins, nr, 2 * nr, &lr);
  *flag = decideCentral(cs, rs, r.width, r.height, ncRuns, lc, nrRuns, lr);
  return 0;
}

// Mean and variance terms of the bins between the first and last non-zero one; false when the
// span is shorter than 5 bins or its mean is below 2.
static bool spanStats(const uint16_t* bins, int32_t n, int64_t* mean, int64_t* variance) {
  int32_t lo = 0, hi = n - 1;
  while (lo < n && bins[lo] == 0) ++lo;
  while (hi >= lo && bins[hi] == 0) --hi;
  const int32_t len = hi - lo + 1;
  if (len < 5) return false;
  const Stats s = binStats(bins + lo, len);
  *mean = s.sum / len;
  if (*mean < 2) return false;
  *variance = s.squares / len - *mean * *mean;
  return true;
}

// One block's vote: -1 none, 0 horizontal, 1 vertical.
static int32_t blockVote(const SKW_IMAGE& img, int32_t cx, int32_t ry) {
  uint16_t colBins[2 * BLOCK_BYTES] = {}, rowBins[BLOCK_ROWS] = {};
  const int32_t firstByte = cx / 8 + 1;
  for (int32_t k = 0; k < BLOCK_ROWS; ++k) {
    const uint8_t* row = img.bits + static_cast<int64_t>(ry + 4 * k) * img.stride + firstByte;
    int32_t count = 0;
    for (int32_t b = 0; b < BLOCK_BYTES; ++b) {
      const uint8_t v = row[b] & 0x88;
      if (!v) continue;
      count += SKW_BIT_COUNT[v];
      colBins[2 * b] += (v >> 7) & 1;
      colBins[2 * b + 1] += (v >> 3) & 1;
    }
    rowBins[k] = static_cast<uint16_t>(count);
  }
  int64_t mr = 0, vr = 0, mq = 0, vq = 0;
  if (!spanStats(rowBins, BLOCK_ROWS, &mr, &vr)) return -1;
  if (!spanStats(colBins, 2 * BLOCK_BYTES, &mq, &vq)) return -1;
  const int64_t cs = vq * 100 / mq;
  const int64_t rs = vr * 115 / mr;
  return cs < rs ? 0 : 1;
}

int32_t SKW_testDirectionBlocks(const SKW_IMAGE& img, const SKW_RECT& r, int32_t* flag) {
  const int32_t nx = std::clamp(r.width / BLOCK_PITCH, 1, MAX_BLOCKS_PER_SIDE);
  const int32_t ny = std::clamp(r.height / BLOCK_PITCH, 1, MAX_BLOCKS_PER_SIDE);
  const int32_t gx = (r.width - BLOCK_SIDE * nx) / (nx + 1);
  const int32_t gy = (r.height - BLOCK_SIDE * ny) / (ny + 1);
  int32_t horizontal = 0, vertical = 0;
  for (int32_t j = 0; j < ny; ++j)
    for (int32_t i = 0; i < nx; ++i) {
      const int32_t cx = r.x + gx + i * (gx + BLOCK_SIDE);
      const int32_t ry = r.y + gy + j * (gy + BLOCK_SIDE);
      // The gaps are at least 200 pixels, so every block lies inside the rectangle; the check
      // only guards against a rectangle that does not fit its image.
      if (cx / 8 + 1 + BLOCK_BYTES > img.stride || ry + BLOCK_SIDE >= img.height) continue;
      const int32_t vote = blockVote(img, cx, ry);
      if (vote == 0) ++horizontal;
      if (vote == 1) ++vertical;
    }
  *flag = vertical > horizontal ? 1 : 0;
  return 0;
}

int32_t SKW_testLineDirection(const SKW_IMAGE& img, const SKW_RECT& r, int32_t* flag) {
  *flag = 0;
  if (r.width >= BLOCK_MIN_SIDE && r.height >= BLOCK_MIN_SIDE)
    return SKW_testDirectionBlocks(img, r, flag);
  return SKW_testDirectionCentral(img, r, flag);
}
