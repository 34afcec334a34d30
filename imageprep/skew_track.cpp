// imageprep/skew_track.cpp: line and rule tracking for windows whose strips matched at the first
// distance but not further on; a window and its line runs in, the slope of one followed line out.
//
//   SKW_trackLinesH / SKW_trackLinesV   follow each text line of the window along the page
//   SKW_trackRulesH / SKW_trackRulesV   the same on rows (columns) at least 90 per cent inked
//   SKW_keepLongestChain, SKW_preferChain   accept a track and keep the best one
//   SKW_measureBarSlope                 edges of a solid bar at both ends of an accepted track
//   SKW_findLongestRun, SKW_findBarEdges, SKW_checkBarEdges   the bar's run and its edges
//
// Each line of the window's run list gets a band: its rows plus a margin, cut to the window. The
// band is followed in steps of D, first away from the window (right, or up for vertical lines),
// then back the other way, each step refining the slope over the growing distance. The first
// line followed far enough on both sides (or far on one) is accepted.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imageprep/skew_internal.h"

// The bar's edge is the first profile entry above 0.8 of the run's peak; with a peak of 200 it
// must exceed 160.
inline constexpr double BAR_EDGE_FRACTION = 0.8;
// Each edge is looked for in the outer 0.4 of the run. Staying below one half keeps the two search
// zones apart, so the top edge comes before the bottom edge.
inline constexpr double BAR_SPAN_FRACTION = 0.4;
inline constexpr double BAR_AGREEMENT = 0.01;

namespace {

// The accepted positions of one followed line, nearest first, each with the slope known at that
// step. For vertical lines "right" holds the upward steps and "left" the downward ones. The arrays
// are not initialised, so only entries below the counts may be read.
struct Track {
  SKW_POINT right[SKW_MAX_TRACK_STEPS];
  SKW_POINT left[SKW_MAX_TRACK_STEPS];
  int32_t rightCount = 0;
  int32_t leftCount = 0;
};

}  // namespace

// The band ends at the window's last entry at most: an end one past it would take a row (column)
// outside the window into the band's profiles.
bool SKW_lineBand(const SKW_RUN& run, int32_t n0, int32_t m, int32_t* bs, int32_t* count) {
  // The margin is 2m before the run and m after it. With first 50, last 60, m 10 and n0 200 the
  // band starts at 30, ends at 70 and has 41 entries.
  int32_t start = run.first - 2 * m;
  if (start > 0) {
    const int32_t end = std::min(run.last + m, n0 - 1);
    *bs = start;
    *count = end - start + 1;
  } else {
    *bs = 0;
    *count = run.last + m < n0 ? run.last + m : n0;
  }
  // A band of 2m entries or fewer is refused, since shifts of up to m either way would leave
  // nothing to compare.
  return *count > 2 * m;
}

namespace {

using ProfileFn = int32_t (*)(int32_t, int32_t, int32_t*, const SKW_PARAMS&);

// Rule profile: rows (columns) at least 90 per cent inked are 1; none gives a failed profile.
int32_t ruleProfile(int32_t x, int32_t y, int32_t* prof, const SKW_PARAMS& p) {
  const bool vertical = p.direction != 0;
  const int32_t st = vertical ? SKW_countColumnProfile(x, y, prof, p)
                              : SKW_countRowProfile(x, y, prof, p);
  if (st != 0) return st;
  const int32_t n = vertical ? 8 * p.curBytes : p.curRows;
  // The threshold is in pixels: 40 bytes are 320 pixels across, and 40 * 72 / 10 gives 288, which
  // is 90 per cent. Multiplying before dividing keeps the integer result exact to the pixel.
  const int32_t full = vertical ? p.curRows * 9 / 10 : p.curBytes * 72 / 10;
  int32_t any = 0;
  for (int32_t i = 0; i < n; ++i) {
    prof[i] = prof[i] >= full ? 1 : 0;
    any |= prof[i];
  }
  // A strip without a rule reports 3, so the callers stop there as they do for a profile that
  // could not be taken.
  return any ? 0 : 3;
}

int32_t inkProfile(int32_t x, int32_t y, int32_t* prof, const SKW_PARAMS& p) {
  return p.direction ? SKW_inkColumnProfile(x, y, prof, p) : SKW_inkRowProfile(x, y, prof, p);
}

// The working state for one band. The followers update slope, lower and upper as they go, so the
// second direction starts from what the first one learned.
struct TrackSetup {
  ProfileFn profile;
  int32_t contrast;
  int32_t x, y;        // the band's strip
  int32_t lower, upper;
  double slope;
  // The span is in x for horizontal lines and in y for vertical ones.
  int32_t limitLow, limitHigh;  // the rectangle's span along the lines
};

// Horizontal lines: right, then left. Strips at (x +- dist, y -+ p).
void followH(const int32_t* band, int32_t* p2, TrackSetup& t, Track& tr, bool* rightDone,
             SKW_PARAMS& p) {
  const int32_t d = p.curStep;
  *rightDone = false;
  // When no strip fits on the right, this part is skipped but the left side is still followed,
  // from the slope the caller supplied.
  if (t.x < t.limitHigh - d - 1) {
    SKW_RUN scratch[SKW_MAX_RUNS];
    int32_t runs = 0;
    // Failing at the first step leaves both counts at 0 and gives up the left side too, so the
    // caller refuses the line. Later failures only end the current direction and keep the points
    // found.
    if (t.profile(t.x + d, t.y, p2, p) != 0) return;
    if (SKW_matchStripsH(t.x, t.y, band, p2, &t.slope, &t.lower, &t.upper, t.contrast, scratch,
                         &runs, p) != 0)
      return;
    // The first strip is taken at the band's own height because no slope has been measured yet;
    // the match itself finds the shift.
    tr.right[tr.rightCount++] = SKW_POINT{t.slope, t.x + d, t.y};
    for (int32_t dist = 2 * d; t.x + dist < t.limitHigh - d - 1 &&
                               tr.rightCount < SKW_MAX_TRACK_STEPS;
         dist += d) {
      // A positive slope means the line rises to the right, so y falls. At distance 500 and slope
      // 0.025 the product 12.5 is cut to 12 and the strip is taken 12 rows higher.
      const int32_t shift = static_cast<int32_t>(dist * t.slope);
      double s = 0;
      if (t.profile(t.x + dist, t.y - shift, p2, p) != 0) break;
      // The comparison is with the starting band, not the previous strip, so errors do not add up
      // from step to step. Results 0 and 1 both count as a usable slope.
      const int32_t r = SKW_refineStripsH(t.x, t.y, dist, -shift, t.lower, t.upper, band, p2, &s,
                                          t.contrast, p);
      if (r != 0 && r != 1) break;
      t.slope = s;
      tr.right[tr.rightCount++] = SKW_POINT{s, t.x + dist, t.y - shift};
    }
  }
  *rightDone = true;
  for (int32_t dist = d; t.x - dist > t.limitLow + d && tr.leftCount < SKW_MAX_TRACK_STEPS;
       dist += d) {
    const int32_t shift = static_cast<int32_t>(dist * t.slope);
    double s = 0;
    if (t.profile(t.x - dist, t.y + shift, p2, p) != 0) break;
    const int32_t r = SKW_refineStripsH(t.x, t.y, dist, shift, t.lower, t.upper, band, p2, &s,
                                        t.contrast, p);
    if (r != 0 && r != 1) break;
    // The refinement measures outward from the window, here to the left, so its sign is turned to
    // keep one slope convention on both sides.
    t.slope = -s;
    tr.left[tr.leftCount++] = SKW_POINT{-s, t.x - dist, t.y + shift};
  }
}

// Vertical lines: up, then down. Strips at (x -+ m, y -+ dist), m on whole bytes.
void followV(const int32_t* band, int32_t* p2, TrackSetup& t, Track& tr, bool* rightDone,
             SKW_PARAMS& p) {
  const int32_t d = p.curStep;
  *rightDone = false;
  // Upward steps play the part that rightward ones have in followH: the first match sets slope and
  // shift limits, and its failure ends the whole attempt.
  if (t.y - d > t.limitLow + d) {
    SKW_RUN scratch[SKW_MAX_RUNS];
    int32_t runs = 0;
    if (t.profile(t.x, t.y - d, p2, p) != 0) return;
    if (SKW_matchStripsV(t.x, t.y, band, p2, &t.slope, &t.lower, &t.upper, t.contrast, scratch,
                         &runs, p) != 0)
      return;
    tr.right[tr.rightCount++] = SKW_POINT{t.slope, t.x, t.y - d};
    for (int32_t dist = 2 * d; t.y - dist > t.limitLow + d && tr.rightCount < SKW_MAX_TRACK_STEPS;
         dist += d) {
      const int32_t m = skwNearest8(static_cast<int32_t>(dist * t.slope));
      double s = 0;
      // The sideways shift can carry the strip past the page's left edge; the test comes before
      // the profile call so that no negative column is requested.
      if (t.x - m < 0 || t.profile(t.x - m, t.y - dist, p2, p) != 0) break;
      const int32_t r = SKW_refineStripsV(t.x, t.y, dist, -m, t.lower, t.upper, band, p2, &s,
                                          t.contrast, p);
      if (r != 0 && r != 1) break;
      t.slope = s;
      // The recorded column includes the rounded shift, so it is where the strip was really read.
      // SKW_measureBarSlope reads the same place again.
      tr.right[tr.rightCount++] = SKW_POINT{s, t.x - m, t.y - dist};
    }
  }
  *rightDone = true;
  for (int32_t dist = d; t.y + dist < t.limitHigh - d - 1 && tr.leftCount < SKW_MAX_TRACK_STEPS;
       dist += d) {
    const int32_t m = skwNearest8(static_cast<int32_t>(dist * t.slope));
    double s = 0;
    if (t.x + m < 0 || t.profile(t.x + m, t.y + dist, p2, p) != 0) break;
    const int32_t r = SKW_refineStripsV(t.x, t.y, dist, m, t.lower, t.upper, band, p2, &s,
                                        t.contrast, p);
    if (r != 0 && r != 1) break;
    // Negated for the same reason as on the left side in followH: this slope was measured
    // downward.
    t.slope = -s;
    tr.left[tr.leftCount++] = SKW_POINT{-s, t.x + m, t.y + dist};
  }
}

// Follows every run in turn until one chain is accepted. `bar` asks for the bar measurement.
int32_t trackRuns(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t runCount,
                  int32_t* best, double s0, const SKW_RUN* runs, SKW_CHAIN* chains,
                  int32_t limitLow, int32_t limitHigh, ProfileFn profile, int32_t contrast,
                  bool bar, SKW_PARAMS& p) {
  const bool vertical = p.direction != 0;
  const int32_t n0 = vertical ? 8 * p.curBytes : p.curRows;
  // The window's geometry is saved because each band overwrites these fields of p, and the next
  // band must be scaled from the window, not from the previous band. After the call p holds the
  // geometry of the last band tried.
  const int32_t rows0 = p.curRows, bytes0 = p.curBytes, m0 = p.curMinInk, m = p.shiftLimit;
  int32_t bestCount = 0;
  *best = 0;
  // A failed allocation is reported like a window in which no line was accepted.
  Track* tr = new (std::nothrow) Track;
  if (!tr) return 0;
  int32_t accepted = 0;
  // The run's index is also its chain's index, so chains needs room for every run tried. The loop
  // stops at the first accepted run, which makes *best that index.
  for (int32_t k = 0; k < runCount && k < SKW_MAX_RUNS && !accepted; ++k) {
    int32_t bs = 0, count = 0;
    if (!SKW_lineBand(runs[k], n0, m, &bs, &count)) continue;
    // Every run starts afresh from s0 and the full shift range, so a failed track does not
    // influence the next one.
    TrackSetup t{profile, contrast, x, y, m, m, s0, limitLow, limitHigh};
    if (vertical) {
      // The band is kept on whole bytes of the window.
      const int32_t first = bs / 8, last = (bs + count - 1) / 8;
      // Rounding outward keeps the whole band: entries 30 to 70 lie in bytes 3 to 8, so the band
      // becomes 24 to 71 with curBytes 6.
      bs = first * 8;
      p.curBytes = last - first + 1;
      p.curRows = rows0;
      // The ink minimum shrinks with the band's share of the window: 300 for 480 columns becomes
      // 30 for 48. The product is formed in 64 bits so that it cannot overflow before the
      // division.
      p.curMinInk = static_cast<int32_t>(static_cast<int64_t>(m0) * 8 * p.curBytes / n0);
      t.x = x + bs;
      if (8 * p.curBytes <= 2 * m) continue;
    } else {
      p.curRows = count;
      p.curBytes = bytes0;
      p.curMinInk = count == n0 ? m0 : static_cast<int32_t>(static_cast<int64_t>(m0) * count / n0);
      t.y = y + bs;
    }
    // Resetting the counts is enough to reuse the buffer; old points beyond them are not read.
    tr->rightCount = tr->leftCount = 0;
    bool rightDone = false;
    if (vertical)
      followV(p1 + bs, p2, t, *tr, &rightDone, p);
    else
      followH(p1 + bs, p2, t, *tr, &rightDone, p);
    // A line that failed at once arrives here with two zero counts and is refused, leaving
    // accepted at 0.
    SKW_keepLongestChain(chains, tr->right, tr->left, tr->rightCount, tr->leftCount, best,
                         &bestCount, k, &accepted);
    // The bar only sharpens the slope. If it cannot be measured, the chain keeps the tracked slope
    // and stays accepted, so the result is not tested. p2 is free to serve as scratch by now.
    if (accepted && bar) {
      const int32_t n = vertical ? 8 * p.curBytes : p.curRows;
      SKW_measureBarSlope(p2, n, t.x, t.y, &chains[*best], p.direction, p);
    }
  }
  delete tr;
  return accepted ? 1 : 0;
}

}  // namespace

// A longer chain replaces the best one and a shorter one changes nothing. On equal length the
// newer chain wins with the mean slope: 0.010 and 0.014 give 0.012, written into the newer entry.
int32_t SKW_preferChain(SKW_CHAIN* chains, int32_t* best, int32_t* bestCount, int32_t chain) {
  if (chains[chain].points > *bestCount) {
    *best = chain;
    *bestCount = chains[chain].points;
  } else if (chains[chain].points == *bestCount) {
    chains[chain].slope = (chains[chain].slope + chains[*best].slope) / 2;
    *best = chain;
  }
  return 1;
}

int32_t SKW_keepLongestChain(SKW_CHAIN* chains, const SKW_POINT* right, const SKW_POINT* left,
                             int32_t rightCount, int32_t leftCount, int32_t* best,
                             int32_t* bestCount, int32_t chain, int32_t* accepted) {
  *accepted = 0;
  const SKW_POINT* taken = nullptr;
  // Three points on both sides are enough; otherwise one side needs four. So 3 and 3 pass, 4 and 0
  // pass, but 3 and 2 are refused.
  if (rightCount > 2 && leftCount > 2)
    taken = rightCount < leftCount ? &left[leftCount - 2] : &right[rightCount - 2];
  else if (leftCount <= 2 && rightCount >= 4)
    taken = &right[rightCount - 2];
  else if (rightCount <= 2 && leftCount >= 4)
    taken = &left[leftCount - 2];
  if (!taken) return 0;
  // The slope and position come from the last point but one of the longer side, the right on a
  // tie. With 6 right and 3 left that is right[4], and the chain counts 9 points.
  chains[chain] = SKW_CHAIN{taken->slope, rightCount + leftCount, taken->x, taken->y};
  *accepted = 1;
  SKW_preferChain(chains, best, bestCount, chain);
  return 1;
}

// Returns the number of runs found, or 0 when there is none or the longest one's peak is below
// minPeak. The bar is filled even in the second case, so callers must test the result first.
int32_t SKW_findLongestRun(const int32_t* prof, int32_t n, int32_t start, int32_t minPeak,
                           SKW_BAR* bar, const SKW_PARAMS& p) {
  *bar = SKW_BAR{};
  int32_t runs = 0;
  // Entries inside the shift margin are ignored, and a run reaching across the start is measured
  // from there.
  for (int32_t i = std::max(start, p.shiftLimit); i < n; ++i) {
    if (!prof[i]) continue;
    int32_t j = i, peak = 0;
    for (; j < n && prof[j]; ++j) peak = std::max(peak, prof[j]);
    ++runs;
    // The strict comparison keeps the first of equally long runs.
    if (j - i > bar->length) *bar = SKW_BAR{i, j - 1, j - i, peak, 0, 0};
    i = j;
  }
  if (runs == 0 || bar->peak < minPeak) return 0;
  return runs;
}

int32_t SKW_findBarEdges(const int32_t* prof, int32_t n, SKW_BAR* bar) {
  const int32_t t = static_cast<int32_t>(BAR_EDGE_FRACTION * bar->peak);
  // For a run from 20 to 39 this is 8, so the top is sought in 20 to 27 and the bottom from 39
  // back to 32. Runs shorter than three entries give 0 and are refused.
  const int32_t k = static_cast<int32_t>(BAR_SPAN_FRACTION * (bar->last - bar->first + 1));
  // A run touching either end of the profile may continue outside the strip, so its true edge is
  // unknown.
  if (t < 1 || k < 1 || bar->first < 1 || bar->last >= n - 1) return 0;
  int32_t top = -1, bottom = -1;
  for (int32_t i = bar->first; i < bar->first + k; ++i)
    if (prof[i] > t) {
      top = i;
      break;
    }
  for (int32_t i = bar->last; i > bar->last - k; --i)
    if (prof[i] > t) {
      bottom = i;
      break;
    }
  if (top < 0 || bottom < 0) return 0;
  bar->top = top;
  bar->bottom = bottom;
  return 1;
}

int32_t SKW_checkBarEdges(const int32_t* prof, int32_t, const SKW_BAR* bar) {
  const int32_t len = bar->last - bar->first + 1, a = bar->peak / 3;
  if (len < 1 || a < 1) return 0;
  // The width of the ramp on each side, counting the edge entry itself; an edge on the run's first
  // entry gives 1. Each ramp must be shorter than a third of the run, so runs under six entries
  // fail.
  const int32_t e1 = bar->top - bar->first + 1, e2 = bar->last - bar->bottom + 1;
  if (e1 < 0 || e1 >= len / 3 || e2 < 0 || e2 >= len / 3) return 0;
  // The ink must hold up just inside the edge, which rejects a thin spike followed by a gap. With
  // a ramp of 4, two entries from the edge inward must exceed a third of the peak.
  for (int32_t i = 0; i < 2 * e1 / 3; ++i)
    if (prof[bar->top + i] <= a) return 0;
  for (int32_t i = 0; i < 2 * e2 / 3; ++i)
    if (prof[bar->bottom - i] <= a) return 0;
  return 1;
}

// The bar's top and bottom edges at one end of the chain, in profile entries.
static bool barAt(int32_t* scratch, int32_t n, int32_t x, int32_t y, SKW_BAR* bar,
                  const SKW_PARAMS& p) {
  const bool vertical = p.direction != 0;
  const int32_t st = vertical ? SKW_countColumnProfile(x, y, scratch, p)
                              : SKW_countRowProfile(x, y, scratch, p);
  if (st != 0) return false;
  // The longest run must have a peak of at least a third of the strip's length along the line: 106
  // pixels for 40 bytes.
  const int32_t minPeak = vertical ? p.curRows / 3 : (p.curBytes * 8) / 3;
  return SKW_findLongestRun(scratch, n, p.shiftLimit, minPeak, bar, p) != 0 &&
         SKW_findBarEdges(scratch, n, bar) && SKW_checkBarEdges(scratch, n, bar);
}

// Works on raw pixel counts at the band's start and at the chain's recorded point. The chain's
// slope is replaced only when every test passes; each refusal returns 0 and leaves it as it was.
int32_t SKW_measureBarSlope(int32_t* scratch, int32_t n, int32_t x, int32_t y, SKW_CHAIN* chain,
                            int32_t direction, const SKW_PARAMS& p) {
  SKW_BAR b1{}, b2{};
  if (!barAt(scratch, n, x, y, &b1, p) || !barAt(scratch, n, chain->x, chain->y, &b2, p)) return 0;
  // The far strip was already moved along the tracked slope, so the same bar should sit at nearly
  // the same entry in both. A larger difference suggests another line.
  if (std::abs(b1.top - b2.top) >= p.shiftLimit || std::abs(b1.bottom - b2.bottom) >= p.shiftLimit)
    return 0;
  double top = 0, bottom = 0;
  if (!direction) {
    // Ordering the ends by x keeps the divisor positive and the sign equal to the tracker's. A top
    // edge at row 120 on the left and 110 on the right, 500 columns apart, gives 0.02.
    const bool firstLeft = x < chain->x;
    const int32_t xa = firstLeft ? x : chain->x, xb = firstLeft ? chain->x : x;
    const SKW_BAR& ba = firstLeft ? b1 : b2;
    const SKW_BAR& bb = firstLeft ? b2 : b1;
    const int32_t ya = firstLeft ? y : chain->y, yb = firstLeft ? chain->y : y;
    if (xb == xa) return 0;
    top = static_cast<double>((ya + ba.top) - (yb + bb.top)) / (xb - xa);
    bottom = static_cast<double>((ya + ba.bottom) - (yb + bb.bottom)) / (xb - xa);
  } else {
    const bool firstUpper = y < chain->y;
    const int32_t ya = firstUpper ? y : chain->y, yb = firstUpper ? chain->y : y;
    const SKW_BAR& ba = firstUpper ? b1 : b2;
    const SKW_BAR& bb = firstUpper ? b2 : b1;
    const int32_t xa = firstUpper ? x : chain->x, xb = firstUpper ? chain->x : x;
    if (yb == ya) return 0;
    // Edges are entries of byte-aligned strips: each end's column is its strip's first column.
    const int32_t ca = xa - xa % 8, cb = xb - xb % 8;
    // The minus sign matches followV, where a positive slope moves the upper end left. Upper
    // column 420 and lower column 430 over 500 rows give 0.02.
    top = -static_cast<double>((ca + ba.top) - (cb + bb.top)) / (yb - ya);
    bottom = -static_cast<double>((ca + ba.bottom) - (cb + bb.bottom)) / (yb - ya);
  }
  // Both edges of one straight bar must give nearly the same slope. 0.020 and 0.024 pass and
  // average to 0.022; a gap above 0.01 is refused.
  if (std::fabs(top - bottom) > BAR_AGREEMENT) return 0;
  chain->slope = (top + bottom) / 2;
  return 1;
}

int32_t SKW_trackLinesH(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t runCount,
                        int32_t* best, double s0, const SKW_RUN* runs, SKW_CHAIN* chains,
                        int32_t rectX, int32_t rectW, SKW_PARAMS& p) {
  *best = 0;
  // p must still describe the whole window here, since trackRuns cuts every band's reference
  // profile out of p1. *best means something only when the result is 1.
  if (SKW_inkRowProfile(x, y, p1, p) != 0) return 0;
  return trackRuns(p1, p2, x, y, runCount, best, s0, runs, chains, rectX, rectX + rectW,
                   inkProfile, SKW_TEXT_CONTRAST, true, p);
}

int32_t SKW_trackLinesV(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t runCount,
                        int32_t* best, double s0, const SKW_RUN* runs, SKW_CHAIN* chains,
                        int32_t rectY, int32_t rectH, SKW_PARAMS& p) {
  *best = 0;
  // Fills p1 by columns, so the runs passed in must be column ranges of the same window.
  if (SKW_inkColumnProfile(x, y, p1, p) != 0) return 0;
  return trackRuns(p1, p2, x, y, runCount, best, s0, runs, chains, rectY, rectY + rectH,
                   inkProfile, SKW_TEXT_CONTRAST, true, p);
}

static int32_t trackRules(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t* best,
                          SKW_RUN* runs, SKW_CHAIN* chains, int32_t limitLow, int32_t limitHigh,
                          SKW_PARAMS& p) {
  *best = 0;
  const bool vertical = p.direction != 0;
  if (ruleProfile(x, y, p1, p) != 0) return 0;
  // The second strip lies one step right, or one step up for vertical rules, in the same direction
  // that the followers take first.
  const int32_t sx = vertical ? x : x + p.curStep, sy = vertical ? y - p.curStep : y;
  if (ruleProfile(sx, sy, p2, p) != 0) return 0;
  double s = 0;
  int32_t lower = 0, upper = 0, runCount = 0;
  // Unlike the text line functions, this one finds its own runs and starting slope, so runs is an
  // output. The shift limits found here are dropped because each band starts again from the full
  // range.
  const int32_t st = vertical
      ? SKW_matchStripsV(x, y, p1, p2, &s, &lower, &upper, SKW_RULE_CONTRAST, runs, &runCount, p)
      : SKW_matchStripsH(x, y, p1, p2, &s, &lower, &upper, SKW_RULE_CONTRAST, runs, &runCount, p);
  if (st != 0) return 0;
  return trackRuns(p1, p2, x, y, runCount, best, s, runs, chains, limitLow, limitHigh,
                   ruleProfile, SKW_RULE_CONTRAST, false, p);
}

int32_t SKW_trackRulesH(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t* best,
                        SKW_RUN* runs, SKW_CHAIN* chains, int32_t rectX, int32_t rectW,
                        SKW_PARAMS& p) {
  return trackRules(p1, p2, x, y, best, runs, chains, rectX, rectX + rectW, p);
}

int32_t SKW_trackRulesV(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t* best,
                        SKW_RUN* runs, SKW_CHAIN* chains, int32_t rectY, int32_t rectH,
                        SKW_PARAMS& p) {
  return trackRules(p1, p2, x, y, best, runs, chains, rectY, rectY + rectH, p);
}
