// imageprep/skew_strips.cpp: strip profiles and strip matching for the slope driver, window
// fitting and tracking; two strips in, the shift between their text lines (and so a slope) out.
//
//   SKW_inkRowProfile, SKW_inkColumnProfile      1 for each row (pixel column) with ink
//   SKW_countRowProfile, SKW_countColumnProfile  black pixels per row (pixel column)
//   SKW_matchRuns          runs of the first profile bridged by the second; shift limits
//   SKW_correlateProfiles  agreement count at every shift within the limit M
//   SKW_matchStripsH/V     first match of two strips D apart, with its reliability tests
//   SKW_refineStripsH/V    residual shift of a strip placed where the slope predicts it
//
// Suffix H works on rows (horizontal text lines), V on pixel columns (vertical lines). A match is
// trusted only when the best shift clearly beats the worst (contrast), when the ink runs of the
// first strip find partners in the second (90 per cent) and when the strips agree on most
// entries (60 per cent of the compared span).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imageprep/skew_internal.h"

inline constexpr int32_t OVERLAP_MIN_PERCENT = 90;
inline constexpr int32_t AGREEMENT_MIN_PERCENT = 60;
inline constexpr int32_t CONVERGED_RESIDUAL = 4;

static bool stripInside(int32_t x, int32_t y, int32_t bytes, int32_t rows, const SKW_PARAMS& p) {
  if (x < 0 || y < 0 || bytes < 1 || rows < 1) return false;
  return x / 8 + bytes <= p.widthBytes && static_cast<int64_t>(y) + rows <= p.height;
}

static const uint8_t* rowAt(const SKW_PARAMS& p, int32_t y) {
  return p.bits + static_cast<int64_t>(y) * p.stride;
}

int32_t SKW_inkRowProfile(int32_t x, int32_t y, int32_t* prof, const SKW_PARAMS& p) {
  const int32_t n = p.curRows, bytes = p.curBytes;
  if (!stripInside(x, y, bytes, n, p) || n > p.capacity) return 4;
  int32_t ink = 0;
  for (int32_t r = 0; r < n; ++r) {
    const uint8_t* row = rowAt(p, y + r) + x / 8;
    int32_t any = 0;
    for (int32_t b = 0; b < bytes; ++b) any |= row[b];
    prof[r] = any ? 1 : 0;
    ink += prof[r];
  }
  return ink < p.curMinInk ? 3 : 0;
}

int32_t SKW_countRowProfile(int32_t x, int32_t y, int32_t* prof, const SKW_PARAMS& p) {
  const int32_t n = p.curRows, bytes = p.curBytes;
  if (!stripInside(x, y, bytes, n, p) || n > p.capacity) return 4;
  for (int32_t r = 0; r < n; ++r) {
    const uint8_t* row = rowAt(p, y + r) + x / 8;
    int32_t count = 0;
    for (int32_t b = 0; b < bytes; ++b) count += SKW_BIT_COUNT[row[b]];
    prof[r] = count;
  }
  return 0;
}

int32_t SKW_inkColumnProfile(int32_t x, int32_t y, int32_t* prof, const SKW_PARAMS& p) {
  const int32_t rows = p.curRows, bytes = p.curBytes, n = 8 * bytes;
  if (!stripInside(x, y, bytes, rows, p) || n > p.capacity) return 4;
  int32_t ink = 0;
  for (int32_t b = 0; b < bytes; ++b) {
    uint8_t any = 0;
    for (int32_t r = 0; r < rows; ++r) any |= rowAt(p, y + r)[x / 8 + b];
    for (int32_t bit = 0; bit < 8; ++bit) {
      prof[8 * b + bit] = (any >> (7 - bit)) & 1;
      ink += prof[8 * b + bit];
    }
  }
  return ink < p.curMinInk ? 3 : 0;
}

int32_t SKW_countColumnProfile(int32_t x, int32_t y, int32_t* prof, const SKW_PARAMS& p) {
  const int32_t rows = p.curRows, bytes = p.curBytes, n = 8 * bytes;
  if (!stripInside(x, y, bytes, rows, p) || n > p.capacity) return 4;
  std::memset(prof, 0, sizeof(int32_t) * static_cast<size_t>(n));
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = rowAt(p, y + r) + x / 8;
    for (int32_t b = 0; b < bytes; ++b) {
      const uint8_t v = row[b];
      if (!v) continue;
      for (int32_t bit = 0; bit < 8; ++bit) prof[8 * b + bit] += (v >> (7 - bit)) & 1;
    }
  }
  return 0;
}

static int32_t listRuns(const int32_t* prof, int32_t n, SKW_RUN* runs) {
  int32_t count = 0;
  for (int32_t i = 0; i < n && count < SKW_MAX_RUNS; ++i) {
    if (!prof[i] || (i > 0 && prof[i - 1])) continue;
    int32_t j = i;
    while (j + 1 < n && prof[j + 1]) ++j;
    runs[count++] = SKW_RUN{i, j};
  }
  return count;
}

// Two pieces of one line split in the first strip are joined when the second strip shows them
// as one run.
static void bridgeRuns(SKW_RUN* r1, int32_t n1, const SKW_RUN* r2, int32_t n2) {
  int32_t idx = 0;
  for (int32_t k = 0; k < n2; ++k) {
    const SKW_RUN& b = r2[k];
    while (idx < n1 && (r1[idx].first < 0 || r1[idx].last < b.first - 1)) ++idx;
    int32_t lastTouch = -1;
    for (int32_t j = idx; j < n1; ++j) {
      if (r1[j].first < 0) continue;
      if (r1[j].first > b.last + 1) break;
      lastTouch = j;
    }
    if (lastTouch <= idx) continue;
    r1[idx].last = r1[lastTouch].last;
    for (int32_t j = idx + 1; j <= lastTouch; ++j) r1[j].first = -1;
  }
}

void SKW_matchRuns(const int32_t* p1, const int32_t* p2, int32_t n, int32_t* a, int32_t* b,
                   SKW_RUN* runs, int32_t* runCount, const SKW_PARAMS& p) {
  SKW_RUN r2[SKW_MAX_RUNS];
  int32_t n1 = listRuns(p1, n, runs);
  const int32_t n2 = listRuns(p2, n, r2);
  bridgeRuns(runs, n1, r2, n2);
  int32_t kept = 0;
  for (int32_t i = 0; i < n1; ++i)
    if (runs[i].first >= 0) runs[kept++] = runs[i];
  n1 = kept;
  // A run cut by either end of the strip shows only part of its line, so its overlap says
  // nothing of how far the lines may move: it is left out of the limits (it would cap them at a
  // few rows wherever a line crosses the window's edge).
  auto cut = [n](const SKW_RUN& r) { return r.first == 0 || r.last == n - 1; };
  int32_t la = p.shiftLimit, lb = p.shiftLimit, start = 0;
  for (int32_t k = 0; k < n2; ++k) {
    const SKW_RUN& rb = r2[k];
    if (cut(rb)) continue;
    for (int32_t i = start; i < n1; ++i) {
      const SKW_RUN& ra = runs[i];
      if (cut(ra)) continue;
      if (ra.last < rb.first) {
        la = std::min(la, rb.first - ra.last - 1);
        start = i + 1;
        continue;
      }
      if (ra.first > rb.last) {
        lb = std::min(lb, ra.first - rb.last - 1);
        break;
      }
      la = std::min(la, rb.last - ra.first);
      lb = std::min(lb, ra.last - rb.first);
    }
  }
  *a = la;
  *b = lb;
  *runCount = n1;
}

void SKW_correlateProfiles(const int32_t* p1, const int32_t* p2, int32_t n, int32_t lower,
                           int32_t upper, int32_t* bestShift, int32_t* bestCount,
                           int32_t* bestNonZero, int32_t* fewest, const SKW_PARAMS& p) {
  const int32_t m = p.shiftLimit;
  const int32_t lo = -std::min(m, lower), hi = std::min(m, upper);
  int32_t best = 0, bestN = 0, least = INT32_MAX;
  for (int32_t s = -m; s <= m; ++s) {
    int32_t count = 0;
    for (int32_t i = m; i < n - m; ++i) count += p1[i] == p2[i + s];
    least = std::min(least, count);
    if (s >= lo && s <= hi && count > bestN) {
      bestN = count;
      best = s;
    }
  }
  int32_t nonZero = 0;
  for (int32_t i = m; i < n - m; ++i) nonZero += (p1[i] == p2[i + best]) && p1[i] != 0;
  *bestShift = best;
  *bestCount = bestN;
  *bestNonZero = nonZero;
  *fewest = least == INT32_MAX ? 0 : least;
}

// Steps 2 to 5 of a match: contrast, run overlap, agreement, and the shift limit. 0, 2 or 5.
static int32_t testMatch(const int32_t* p1, const int32_t* p2, int32_t n, int32_t s, int32_t q,
                         int32_t z, int32_t f0, int32_t contrast, const SKW_PARAMS& p) {
  const int32_t m = p.shiftLimit;
  if (f0 < 1 || n <= 2 * m) return 2;
  if (static_cast<int64_t>(q) * 100 / f0 < contrast) return 2;
  int64_t t = 0, ul = 0, uz = 0, runLen = 0, partners = 0;
  for (int32_t i = n - m - 1; i >= m - 1; --i) {
    const bool ink = i >= m && p1[i] != 0;
    if (ink) {
      ++t;
      ++runLen;
      partners += p2[i + s] != 0;
      continue;
    }
    if (runLen > 0 && partners < runLen / 2) {
      ul += runLen;
      uz += partners;
    }
    runLen = partners = 0;
  }
  if (t == ul) return 2;
  if ((z - uz) * 100 / (t - ul) < OVERLAP_MIN_PERCENT) return 2;
  if ((t - z + q) * 100 / (n - 2 * m) < AGREEMENT_MIN_PERCENT) return 2;
  if (s == m || s == -m) return 5;
  return 0;
}

static int32_t byteDistance(int32_t x, int32_t dist) { return ((x + dist) / 8 - x / 8) * 8; }

static int32_t matchStrips(int32_t n, const int32_t* p1, const int32_t* p2, int32_t contrast,
                           int32_t* shift, int32_t* lower, int32_t* upper, SKW_RUN* runs,
                           int32_t* runCount, const SKW_PARAMS& p) {
  int32_t a = 0, b = 0, s = 0, q = 0, z = 0, f0 = 0;
  SKW_matchRuns(p1, p2, n, &a, &b, runs, runCount, p);
  SKW_correlateProfiles(p1, p2, n, a + 1, b + 1, &s, &q, &z, &f0, p);
  const int32_t st = testMatch(p1, p2, n, s, q, z, f0, contrast, p);
  if (st != 0) return st;
  *shift = s;
  *lower = std::max((a + b + 1) / 2, s + a);
  *upper = std::max((a + b + 1) / 2, b - s);
  return 0;
}

int32_t SKW_matchStripsH(int32_t x, int32_t, const int32_t* p1, const int32_t* p2,
                         double* slope, int32_t* lower, int32_t* upper, int32_t contrast,
                         SKW_RUN* runs, int32_t* runCount, const SKW_PARAMS& p) {
  int32_t s = 0;
  const int32_t st = matchStrips(p.curRows, p1, p2, contrast, &s, lower, upper, runs, runCount, p);
  if (st != 0) return st;
  const int32_t d = byteDistance(x, p.curStep);
  if (d <= 0) return 2;
  *slope = -static_cast<double>(s) / d;
  return 0;
}

int32_t SKW_matchStripsV(int32_t, int32_t, const int32_t* p1, const int32_t* p2, double* slope,
                         int32_t* lower, int32_t* upper, int32_t contrast, SKW_RUN* runs,
                         int32_t* runCount, const SKW_PARAMS& p) {
  int32_t s = 0;
  const int32_t st =
      matchStrips(8 * p.curBytes, p1, p2, contrast, &s, lower, upper, runs, runCount, p);
  if (st != 0) return st;
  if (p.curStep <= 0) return 2;
  *slope = -static_cast<double>(s) / p.curStep;
  return 0;
}

static int32_t refine(int32_t n, int32_t dist, int32_t q, int32_t lower, int32_t upper,
                      const int32_t* p1, const int32_t* p2, int32_t contrast, int32_t* residual,
                      const SKW_PARAMS& p) {
  int32_t r = 0, cnt = 0, z = 0, f0 = 0;
  SKW_correlateProfiles(p1, p2, n, lower, upper, &r, &cnt, &z, &f0, p);
  const int32_t st = testMatch(p1, p2, n, r, cnt, z, f0, contrast, p);
  if (st != 0) return st;
  *residual = r;
  if (std::abs(r) > CONVERGED_RESIDUAL) return 0;
  if (dist == p.dist1 || dist == p.curStep) return 1;
  (void)q;
  return 0;
}

int32_t SKW_refineStripsH(int32_t x, int32_t, int32_t dist, int32_t q, int32_t lower,
                          int32_t upper, const int32_t* p1, const int32_t* p2, double* slope,
                          int32_t contrast, const SKW_PARAMS& p) {
  int32_t r = 0;
  const int32_t st = refine(p.curRows, dist, q, lower, upper, p1, p2, contrast, &r, p);
  if (st != 0 && st != 1) return st;
  const int32_t d = byteDistance(x, dist);
  if (d <= 0) return 2;
  *slope = -static_cast<double>(q + r) / d;
  return st;
}

int32_t SKW_refineStripsV(int32_t, int32_t, int32_t dist, int32_t q, int32_t lower,
                          int32_t upper, const int32_t* p1, const int32_t* p2, double* slope,
                          int32_t contrast, const SKW_PARAMS& p) {
  int32_t r = 0;
  const int32_t st = refine(8 * p.curBytes, dist, q, lower, upper, p1, p2, contrast, &r, p);
  if (st != 0 && st != 1) return st;
  if (dist <= 0) return 2;
  *slope = -static_cast<double>(q + r) / dist;
  return st;
}
