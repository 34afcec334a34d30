// segment/script_hist.cpp: the statistics behind the script classifier's measurements: scratch
// slices of the region's work block, the smoothed histogram (each value adds a Gaussian bump of
// radius 8 bins), its peaks and maxima, means, deviation and the least-squares line.
//
// Peaks (SCR_takePeak) grow from the highest unmarked bin to both sides while the bins stay at
// or above the extension threshold and within the reach; maxima (SCR_histogramMaxima) come from
// the slope changes, with shallow dips between two maxima merged away.
#include <cmath>
#include <cstring>

#include "segment/script_internal.h"

namespace {

inline constexpr int32_t SCR_KERNEL_RADIUS = 8;
inline constexpr int32_t SCR_EXTREMES_MAX = 15;
// exp(-k^2 / (2 sigma^2)) for k = 0..8.
inline constexpr double KERNEL_SIGMA2[SCR_KERNEL_RADIUS + 1] = {
    1.0, 0.882497, 0.606531, 0.324652, 0.135335, 0.043937, 0.011109, 0.002187, 0.000335};
inline constexpr double KERNEL_SIGMA25[SCR_KERNEL_RADIUS + 1] = {
    1.0, 0.923116, 0.726149, 0.486752, 0.278037, 0.135335, 0.056135, 0.019841, 0.005976};

}  // namespace

void* SCR_scratchInts(int32_t count, int32_t elementSize, int32_t slot, SCR_WORK* work) {
  if (count < 1 || elementSize < 1 || slot < 0 || slot > 2 || !work || !work->ints[slot]) return nullptr;
  const uint64_t bytes = uint64_t(count) * uint64_t(elementSize);
  if (bytes > uint64_t(work->intCount) * 4u) return nullptr;
  std::memset(work->ints[slot], 0, bytes);
  return work->ints[slot];
}

double* SCR_scratchHistogram(int32_t count, SCR_WORK* work) {
  if (count < 1 || !work || count > work->binCount) return nullptr;
  for (int32_t i = 0; i < count; ++i) work->bins[i] = 0.0;
  return work->bins;
}

uint8_t* SCR_scratchMarks(int32_t count, SCR_WORK* work) {
  if (count < 1 || !work || count > work->binCount) return nullptr;
  std::memset(work->marks, 0, size_t(count));
  return work->marks;
}

int32_t SCR_buildHistogram(const int32_t* values, int32_t count, int32_t largest, double sigma,
                           double extension, int32_t reach, double leastPeak, SCR_WORK* work,
                           SCR_HIST* hist) {
  bool any = false;
  int32_t lo = 0, hi = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] > largest) continue;
    if (!any || values[i] < lo) lo = values[i];
    if (!any || values[i] > hi) hi = values[i];
    any = true;
  }
  if (!any) return 0;
  const int64_t bins = int64_t(hi) - lo + 1;
  if (bins > work->binCount) return -1;
  hist->bins = int32_t(bins);
  hist->lowest = lo;
  hist->radius = SCR_KERNEL_RADIUS;
  hist->kernel = sigma < 2.25 ? KERNEL_SIGMA2 : KERNEL_SIGMA25;
  hist->extension = extension;
  hist->reach = reach > 0 ? reach : hist->bins;
  hist->leastPeak = leastPeak;
  hist->bin = SCR_scratchHistogram(hist->bins, work);
  hist->mark = SCR_scratchMarks(hist->bins, work);
  if (!hist->bin || !hist->mark) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] > largest) continue;
    const int32_t b = values[i] - lo;
    hist->bin[b] += 1.0;
    for (int32_t k = 1; k <= SCR_KERNEL_RADIUS; ++k) {
      if (b - k >= 0) hist->bin[b - k] += hist->kernel[k];
      if (b + k < hist->bins) hist->bin[b + k] += hist->kernel[k];
    }
  }
  return 1;
}

int32_t SCR_highestBin(int32_t mode, const SCR_HIST* hist) {
  int32_t best = -1;
  for (int32_t i = 0; i < hist->bins; ++i) {
    if (mode == 0 && hist->mark[i]) continue;
    if (hist->bin[i] > 0.0 && (best < 0 || hist->bin[i] > hist->bin[best])) best = i;
  }
  return best;
}

int32_t SCR_takePeak(SCR_PEAK* out, SCR_HIST* hist) {
  const int32_t p = SCR_highestBin(0, hist);
  if (p < 0 || hist->bin[p] < hist->leastPeak) return -1;
  hist->mark[p] = 1;
  int32_t right = p, left = p;
  for (int32_t j = p + 1; j < hist->bins && !hist->mark[j] && j - p <= hist->reach &&
                          hist->bin[j] >= hist->extension; ++j)
    hist->mark[j] = 1, right = j;
  for (int32_t j = p - 1; j >= 0 && !hist->mark[j] && p - j <= hist->reach &&
                          hist->bin[j] >= hist->extension; --j)
    hist->mark[j] = 1, left = j;
  *out = SCR_PEAK{p, p - left + 1, right - p + 1};
  return 1;
}

int32_t SCR_findPeaks(SCR_PEAK* out, int32_t n, SCR_HIST* hist) {
  std::memset(hist->mark, 0, size_t(hist->bins));
  int32_t found = 0;
  while (found < n && SCR_takePeak(&out[found], hist) == 1) out[found++].position += hist->lowest;
  if (found > 0) return found;
  const int32_t b = SCR_highestBin(1, hist);
  out[0] = SCR_PEAK{(b < 0 ? 0 : b) + hist->lowest, 40, 40};
  return 0;
}

// Extremes from the slope to the next bin (-1 after the last): rising to falling-or-level is a
// maximum, falling to rising-or-level a minimum; a level stretch records nothing further, so
// maxima and minima alternate from a maximum.
static int32_t extremes(const SCR_HIST* hist, int32_t* at) {
  enum { RISING, FALLING, LEVEL } state = RISING, lastState = RISING;
  int32_t n = 0;
  for (int32_t i = 0; i < hist->bins && n < SCR_EXTREMES_MAX; ++i) {
    const double slope = i + 1 < hist->bins ? hist->bin[i + 1] - hist->bin[i] : -1.0;
    if (state == LEVEL) {
      // A level stretch continues what came before it.
      if (slope == 0.0) continue;
      state = lastState;
    }
    if (state == RISING && slope <= 0.0 && n % 2 == 0) {
      at[n++] = i;
      lastState = FALLING;
      state = slope < 0.0 ? FALLING : LEVEL;
    } else if (state == FALLING && slope >= 0.0 && n % 2 == 1) {
      at[n++] = i;
      lastState = RISING;
      state = slope > 0.0 ? RISING : LEVEL;
    }
  }
  return n;
}

int32_t SCR_histogramMaxima(int32_t* positions, double* heights, int32_t most, const SCR_HIST* hist) {
  int32_t at[SCR_EXTREMES_MAX];
  const int32_t n = extremes(hist, at);
  // Maxima at even indexes, minima at odd ones; keep[] drops merged pairs.
  bool keep[SCR_EXTREMES_MAX];
  for (int32_t i = 0; i < n; ++i) keep[i] = true;
  int32_t ref = 0;
  for (int32_t m = 2; m < n; m += 2) {
    const double vm = hist->bin[at[m]], vmin = hist->bin[at[m - 1]], vr = hist->bin[at[ref]];
    const double riseM = vm - vmin, riseR = vr - vmin, third = std::min(vm, vr) / 3.0;
    if (riseM >= riseR && third > riseR) {
      keep[ref] = keep[m - 1] = false;
      ref = m;
    } else if (riseR > riseM && third > riseM) {
      keep[m] = keep[m - 1] = false;
    } else {
      ref = m;
    }
  }
  int32_t out = 0;
  for (int32_t i = 0; i < n && out < most; i += 2) {
    if (!keep[i]) continue;
    positions[out] = at[i] + hist->lowest;
    heights[out] = hist->bin[at[i]];
    ++out;
  }
  return out;
}

double SCR_mean(const int32_t* values, int32_t count) {
  if (count < 1) return 0.0;
  double s = 0.0;
  for (int32_t i = 0; i < count; ++i) s += values[i];
  return s / count;
}

int32_t SCR_meanInt(const int32_t* values, int32_t count) {
  if (count < 1) return 0;
  int64_t s = 0;
  for (int32_t i = 0; i < count; ++i) s += values[i];
  return int32_t(s / count);
}

double SCR_deviation(const int32_t* values, int32_t count, double mean) {
  if (count < 1) return 0.0;
  double s = 0.0;
  for (int32_t i = 0; i < count; ++i) s += double(values[i]) * values[i];
  const double v = s / count - mean * mean;
  return v > 0.0 ? std::sqrt(v) : 0.0;
}

int32_t SCR_fitLine(const int32_t* xs, const int32_t* ys, int32_t count, double* intercept,
                    double* slope) {
  *intercept = 0.0, *slope = 0.0;
  if (count < 1) return 0;
  const double mx = SCR_mean(xs, count), my = SCR_mean(ys, count);
  double sxy = 0.0, sxx = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    sxy += (xs[i] - mx) * (ys[i] - my);
    sxx += (xs[i] - mx) * (xs[i] - mx);
  }
  *intercept = my;
  // Every point in one column (a single character per line, say): no slope to fit.
  if (sxx <= 0.0) return 0;
  *slope = sxy / sxx;
  *intercept = my - *slope * mx;
  return 1;
}
