// imageprep/binarise_threshold.cpp: the threshold choice of the binariser, from a 256-bin
// histogram of luminances to one threshold (pixels below it are ink).
//
// Method. The asymmetry of a bin range about its mean, (S_above - S_below) / (S_above + S_below)
// with S the count-weighted squared distances on each side, says on which side of the mean the
// spread lies: ink on paper gives a long dark tail and a negative value. The range is cut
// repeatedly toward that tail at a split point whose distance from the mean shrinks as the
// asymmetry grows, until the sub-range is nearly balanced (|asymmetry| < 1/16) or its asymmetry
// fell by the drop factor K = sqrt(|reference|) + rootAddend; the mean of that sub-range is the
// threshold. Method 0 (BIN_chooseThreshold) then pulls a threshold that ended more than two
// deviations from the page mean back toward it; method 1 (BIN_selectThreshold) starts from a
// split of the other side and iterates a little differently, for text regions.
// Counts stay below 2^24 by rescaling, so sums of bin x count fit 32 bits.
#include <cmath>
#include <cstdlib>

#include "imageprep/binarise.h"

inline constexpr uint32_t BIN_COUNT_LIMIT = 1u << 24;
inline constexpr double BIN_BALANCED = 0.0625;
inline constexpr double BIN_STRONG_RECORD = 0.3;
inline constexpr int BIN_REFINE_ROUNDS = 10;
inline constexpr int BIN_ITERATE_ROUNDS = 15;
inline constexpr int BIN_CORRECTION_ROUNDS = 4;
inline constexpr int BIN_INNER_ROUNDS = 257;

static BIN_PARAMS g_params = {0, 10, 1.5f, -0.25f};
static BIN_HISTSTATS g_results = {};

BIN_PARAMS* BIN_parameters() { return &g_params; }
BIN_HISTSTATS* BIN_results() { return &g_results; }

static int32_t clampBin(int32_t b) { return b < 0 ? 0 : (b > 255 ? 255 : b); }

void BIN_histRange(uint32_t h[256], int32_t* lo, int32_t* hi) {
  int32_t a = clampBin(*lo), b = clampBin(*hi);
  for (int32_t i = a; i < b; ++i)
    if (h[i]) {
      a = i;
      break;
    }
  for (int32_t i = b; i >= a; --i)
    if (h[i]) {
      b = i;
      break;
    }
  *lo = a, *hi = b;
  if (!(g_params.options & BIN_OPT_SMOOTH) || b < a) return;
  const uint64_t n = static_cast<uint64_t>(b - a + 1);
  uint64_t empty = 0, total = 0;
  for (int32_t i = a; i <= b; ++i) empty += h[i] == 0, total += h[i];
  if (empty == 0 && total < n + BIN_COUNT_LIMIT) return;
  int k = 0;
  while (n + (total >> k) >= BIN_COUNT_LIMIT) ++k;
  for (int32_t i = a; i <= b; ++i) h[i] = (h[i] >> k) + 1;
}

uint32_t BIN_histMean(int32_t lo, int32_t hi, uint32_t h[256], double* mean) {
  lo = clampBin(lo), hi = clampBin(hi);
  for (;;) {
    uint32_t count = 0, weighted = 0;
    for (int32_t i = lo; i <= hi; ++i) count += h[i], weighted += static_cast<uint32_t>(i) * h[i];
    if (count == 0) return 0;
    if (count < BIN_COUNT_LIMIT) {
      *mean = static_cast<double>(weighted) / count;
      return count;
    }
    for (int i = 0; i < 256; ++i) h[i] >>= 8;
  }
}

double BIN_histAsymmetry(int32_t lo, int32_t hi, const uint32_t h[256], double mean) {
  lo = clampBin(lo), hi = clampBin(hi);
  const int32_t t = static_cast<int32_t>(mean);
  double below = 0, above = 0;
  for (int32_t i = lo; i <= hi && i <= t; ++i) below += h[i] * (i - mean) * (i - mean);
  for (int32_t i = (t + 1 > lo ? t + 1 : lo); i <= hi; ++i) above += h[i] * (i - mean) * (i - mean);
  if (above + below == 0) return 0;
  return (above - below) / (above + below);
}

static double deviationOf(int32_t lo, int32_t hi, const uint32_t h[256], double mean) {
  double sum = 0, count = 0;
  for (int32_t i = clampBin(lo); i <= clampBin(hi); ++i)
    sum += h[i] * (i - mean) * (i - mean), count += h[i];
  return count == 0 ? 0 : std::sqrt(sum / count);
}

int32_t BIN_splitPoint(int32_t lo, int32_t hi, int32_t meanBin, double asymmetry) {
  const double s = std::sqrt(std::fabs(asymmetry));
  if (asymmetry >= 0) return static_cast<int32_t>(std::ceil(lo + (meanBin - lo + 1) * s));
  return static_cast<int32_t>(std::floor(hi - (hi - meanBin + 1) * s));
}

int32_t BIN_refineThreshold(uint32_t h[256], int32_t lo, int32_t hi, double aRef, int32_t strong,
                            BIN_HISTSTATS* stats) {
  double K = std::sqrt(std::fabs(aRef)) + g_params.rootAddend;
  if (stats) stats->first = lo, stats->last = hi;
  int32_t candidate = (lo + hi) / 2;
  for (int round = 0; round < BIN_REFINE_ROUNDS; ++round) {
    double mean = 0;
    if (BIN_histMean(lo, hi, h, &mean) == 0) return (lo + hi) / 2;
    const int32_t m = static_cast<int32_t>(mean);
    const double a = BIN_histAsymmetry(lo, hi, h, mean);
    if (round == 0 && stats) {
      stats->mean = m;
      stats->deviation = deviationOf(lo, hi, h, mean);
      aRef = a;
      if (std::fabs(aRef) > BIN_STRONG_RECORD) strong = 1;
      K = std::sqrt(std::fabs(aRef)) + g_params.rootAddend;
    }
    if (round == 0 && a == 0) return (lo + hi) / 2;
    const bool dropped = strong && a * aRef >= 0 && std::fabs(aRef) >= std::fabs(a * K);
    if (dropped || (std::fabs(a) < BIN_BALANCED && strong)) {
      if (aRef > 0) hi = m;
      else lo = m;
      strong = 0;
      candidate = m;
    } else if (std::fabs(a) < BIN_BALANCED) {
      return m;
    } else {
      const int32_t t = BIN_splitPoint(lo, hi, m, a);
      if (a >= 0) lo = t;
      else hi = t;
      candidate = t;
    }
  }
  return candidate;
}

int32_t BIN_iterateThreshold(uint32_t h[256], int32_t lo, int32_t hi, BIN_HISTSTATS* stats) {
  const double aRef = stats->asymmetry;
  const double K = std::sqrt(std::fabs(aRef)) + g_params.rootAddend;
  const int32_t lo0 = lo, hi0 = hi;
  int n = 1;
  bool first = true;
  double mean = 0;
  if (BIN_histMean(lo, hi, h, &mean) == 0) return (lo + hi) / 2;
  for (;;) {
    ++n;
    const int32_t m = static_cast<int32_t>(mean);
    if (n >= BIN_ITERATE_ROUNDS) return m;
    const double a = BIN_histAsymmetry(lo, hi, h, mean);
    if (first && (std::fabs(a) < BIN_BALANCED || std::fabs(aRef) >= std::fabs(a * K))) {
      if (aRef > 0) lo = lo0, hi = m;
      else lo = m, hi = hi0;
      first = false;
      n -= 5;
    } else {
      if (!first && std::fabs(a) < BIN_BALANCED) return m;
      const int32_t t = BIN_splitPoint(lo, hi, m, a);
      if (a > 0) lo = t;
      else hi = t;
    }
    if (BIN_histMean(lo, hi, h, &mean) == 0) return (lo + hi) / 2;
  }
}

// The correction of method 0 for a threshold that ended on the light side of m + 2 dev
// (light = true) or on the dark side of m - 2 dev.
static int32_t pullBack(uint32_t h[256], int32_t lo, int32_t hi, int32_t thr, int32_t m, double dev,
                        bool light) {
  auto far = [&](int32_t t) { return light ? t > m + 2 * dev : t < m - 2 * dev; };
  auto refine = [&](int32_t strong, BIN_HISTSTATS* rec) {
    return light ? BIN_refineThreshold(h, lo, thr, 0, strong, rec)
                 : BIN_refineThreshold(h, thr, hi, 0, strong, rec);
  };
  auto wrongSide = [&](int32_t r) { return light ? r < m : r > m; };
  int32_t r = refine(0, nullptr);
  if (light) {
    if (r >= m) thr = r;
    else lo = r;
  } else {
    if (r > m) hi = r;
    else thr = r;
  }
  BIN_HISTSTATS scratch = {};
  int32_t strong = 1;
  for (int round = 0; round < BIN_CORRECTION_ROUNDS && far(thr); ++round) {
    r = refine(strong, &scratch);
    const bool firstRound = round == 0;
    strong = 0;
    for (int inner = 0; inner < BIN_INNER_ROUNDS && wrongSide(r); ++inner) {
      if (light) lo = (lo == r) ? lo + 1 : r;
      else hi = (hi == r) ? hi - 1 : r;
      r = refine(firstRound && inner == 0 ? 1 : 0, &scratch);
    }
    thr = r;
  }
  return thr;
}

int32_t BIN_chooseThreshold(uint32_t h[256], BIN_HISTSTATS* stats) {
  int32_t lo = 0, hi = 255;
  BIN_histRange(h, &lo, &hi);
  double mean = 0;
  if (BIN_histMean(lo, hi, h, &mean) == 0) return -1;
  const double a = BIN_histAsymmetry(lo, hi, h, mean);
  const double dev = deviationOf(lo, hi, h, mean);
  const int32_t m = static_cast<int32_t>(mean);
  stats->asymmetry = a, stats->deviation = dev, stats->mean = m;
  const int32_t strong = std::fabs(a) >= std::fabs(g_params.asymmetryLimit) ? 1 : 0;
  const int32_t t0 = BIN_splitPoint(lo, hi, m, a);
  stats->first = lo, stats->last = hi;
  int32_t thr = a <= 0 ? BIN_refineThreshold(h, lo, t0, a, strong, nullptr)
                       : BIN_refineThreshold(h, t0, hi, a, strong, nullptr);
  if (dev > 15 && (thr > m + 2 * dev || thr < m - 2 * dev))
    thr = pullBack(h, lo, hi, thr, m, dev, thr > m + 2 * dev);
  stats->threshold = thr;
  return 0;
}

int32_t BIN_selectThreshold(uint32_t h[256], BIN_HISTSTATS* stats) {
  int32_t lo = 0, hi = 255;
  BIN_histRange(h, &lo, &hi);
  double mean = 0;
  if (BIN_histMean(lo, hi, h, &mean) == 0) return -1;
  const double a = BIN_histAsymmetry(lo, hi, h, mean);
  const int32_t m = static_cast<int32_t>(mean);
  stats->asymmetry = a, stats->deviation = deviationOf(lo, hi, h, mean);
  stats->first = lo, stats->last = hi, stats->mean = m;
  if (a > 0) {
    const int32_t t = BIN_splitPoint(lo, hi, m, 1 - a);
    stats->threshold = BIN_iterateThreshold(h, t, hi, stats);
  } else {
    const int32_t t = BIN_splitPoint(lo, hi, m, -1 - a);
    stats->threshold = BIN_iterateThreshold(h, lo, t, stats);
  }
  return 0;
}
