// imageprep/skew_cluster.cpp: the cluster rule; up to 30 slope estimates in, the mean of the
// largest group of mutually close estimates, its support count and the grouping step out.
//
//   SKW_clusterSlopes  sort, trimmed mean step, groups, choice, merge of near groups
//   SKW_meanSlope, SKW_meanStep, SKW_splitGroups, SKW_pickGroup, SKW_mergeGroups
//
// Most windows measure the true skew; a picture edge, a diagonal stroke or a neighbouring line
// gives outliers. The grouping step is the mean distance between neighbouring sorted slopes of
// the trimmed range (the extremes left out), so the groups adapt to how tightly the page's
// estimates agree; the caller lowers its step to it and uses it to judge the other direction.
#include <cmath>
#include <new>

#include "imageprep/skew_internal.h"

inline constexpr double WIDE_SPREAD = 0.1;
inline constexpr double NO_STEP = 100.0;
inline constexpr int32_t MIN_ESTIMATES = 3;

double SKW_meanSlope(const SKW_ESTIMATE* e, int32_t first, int32_t length) {
  if (length < 1) return 0;
  double sum = 0;
  for (int32_t i = first; i < first + length; ++i) sum += e[i].slope;
  return sum / length;
}

double SKW_meanStep(const SKW_ESTIMATE* e, int32_t first, int32_t length) {
  if (length < 2) return 0;
  double sum = 0;
  int32_t steps = 0;
  bool zero = false;
  for (int32_t i = first + 1; i < first + length; ++i) {
    const double d = e[i].slope - e[i - 1].slope;
    if (d != 0) {
      sum += d;
      ++steps;
    } else {
      zero = true;
    }
  }
  return sum / (steps + (zero ? 1 : 0));
}

int32_t SKW_splitGroups(const SKW_ESTIMATE* e, int32_t first, int32_t n, double step,
                        SKW_GROUP* groups) {
  if (n < 1) return 0;
  int32_t count = 0;
  groups[0] = SKW_GROUP{first, 1};
  for (int32_t i = first + 1; i < first + n; ++i) {
    if (e[i].slope - e[i - 1].slope > step)
      groups[++count] = SKW_GROUP{i, 1};
    else
      ++groups[count].length;
  }
  return count + 1;
}

int32_t SKW_pickGroup(const SKW_ESTIMATE* e, const SKW_GROUP* groups, int32_t count) {
  int32_t chosen = 0, ties = 0;
  for (int32_t g = 1; g < count; ++g)
    if (groups[g].length > groups[chosen].length) chosen = g;
  for (int32_t g = 0; g < count; ++g) ties += groups[g].length == groups[chosen].length;
  if (ties < 2) return chosen;
  double tightest = NO_STEP;
  for (int32_t g = 0; g < count; ++g) {
    if (groups[g].length != groups[chosen].length) continue;
    const double s = SKW_meanStep(e, groups[g].first, groups[g].length);
    if (s < tightest) {
      tightest = s;
      chosen = g;
    }
  }
  return chosen;
}

static bool mergeable(const SKW_GROUP& g, int32_t lmax) {
  return g.length >= 2 && g.length > lmax - 3;
}

void SKW_mergeGroups(const SKW_ESTIMATE* e, SKW_GROUP* groups, int32_t count, int32_t chosen,
                     double t) {
  const int32_t lmax = groups[chosen].length;
  for (int32_t g = 0; g < count; ++g) {
    SKW_GROUP& G = groups[g];
    if (!mergeable(G, lmax)) continue;
    for (int32_t j = g + 1; j < count; ++j) {
      SKW_GROUP& next = groups[j];
      const double last = e[G.first + G.length - 1].slope;
      if (!mergeable(next, lmax) || !(std::fabs(e[next.first].slope - last) < t)) break;
      G.length += next.length;
      next.length = 0;
    }
    const double s = e[G.first].slope;
    for (int32_t j = g - 1; j >= 0; --j) {
      SKW_GROUP& prev = groups[j];
      if (!mergeable(prev, lmax) || !(std::fabs(e[prev.first + prev.length - 1].slope - s) < t))
        break;
      G.first = prev.first;
      G.length += prev.length;
      prev.length = 0;
    }
  }
}

// The extremes are left out of the mean step: more of them the more estimates there are.
static void trimmedRange(int32_t n, int32_t* first, int32_t* length) {
  static constexpr struct {
    int32_t minCount, first, cut;
  } trims[] = {{18, 4, 8}, {14, 3, 6}, {10, 2, 4}, {7, 1, 2}};
  for (const auto& t : trims)
    if (n >= t.minCount) {
      *first = t.first;
      *length = n - t.cut;
      return;
    }
  *first = 0;
  *length = n;
}

int32_t SKW_clusterSlopes(SKW_ESTIMATE* e, int32_t n, double* slope, double* step) {
  if (n < MIN_ESTIMATES || n > SKW_MAX_ESTIMATES) return 0;
  for (int32_t i = 1; i < n; ++i)  // stable: equal slopes keep their order
    for (int32_t j = i; j > 0 && e[j].slope < e[j - 1].slope; --j) {
      const SKW_ESTIMATE t = e[j];
      e[j] = e[j - 1];
      e[j - 1] = t;
    }
  int32_t tf = 0, tl = 0;
  trimmedRange(n, &tf, &tl);
  double g = SKW_meanStep(e, tf, tl);
  if (n <= 4 && g > WIDE_SPREAD) return 0;
  g = std::fmin(g, *step);
  *step = g;
  SKW_GROUP* groups = new (std::nothrow) SKW_GROUP[n]();
  if (!groups) return 0;
  const int32_t count = SKW_splitGroups(e, 0, n, g, groups);
  int32_t chosen = SKW_pickGroup(e, groups, count);
  int32_t support = 1;
  if (groups[chosen].length >= 2) {
    if (count > 1) {
      SKW_mergeGroups(e, groups, count, chosen, 2 * g);
      chosen = SKW_pickGroup(e, groups, count);
    }
    *slope = SKW_meanSlope(e, groups[chosen].first, groups[chosen].length);
    support = groups[chosen].length;
  } else {
    const double m = SKW_meanSlope(e, tf, tl), d = SKW_meanStep(e, 0, n);
    double sum = 0;
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
      if (std::fabs(e[i].slope - m) < d) {
        sum += e[i].slope;
        ++k;
      }
    *slope = k ? sum / k : m;
  }
  delete[] groups;
  return support;
}
