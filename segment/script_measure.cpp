// segment/script_measure.cpp: the measurements of one segmented text region for the script
// classifier (SCR_measureRegion): usable lines and their typical height, levelling against a
// small baseline slope, character widths against the line height, stroke crossings, and where
// the characters' tops and bottoms line up inside each line. Each step adds bits to the region's
// flag word, which script_classify.cpp turns into a class code.
//
// Why these measures: Latin letters put their tops at an inner line (the x-height) and their
// bottoms at the baseline, and are narrow against the line; CJK characters are square, fill the
// line from top to bottom, and have many strokes. Edge values are in 40ths of a line's character
// extent, so 5 is 12.5 % and 8 is 20 % of it.
//
//   SCR_measureRegion          the step order and early exits
//   SCR_measureLines           line sizes, typical height
//   SCR_straightenChars        baseline slope and levelling
//   SCR_lineShapeVote          character widths and pitch
//   SCR_strokeComplexity       stroke crossings in 2-pixel columns
//   SCR_classifyLinesByBoxes   edge patterns from character boxes, vote over lines
//   SCR_classifyLinesByCells   the same from the ink of 8-pixel cells (wide characters)
#include <algorithm>
#include <cmath>

#include "segment/script_internal.h"

namespace {

inline constexpr int32_t SCR_LINE_MIN_PX = 12;
inline constexpr int32_t SCR_LINE_MAX_PX = 640;
inline constexpr int32_t SCR_WIDTH_UNITS = 50;
inline constexpr int32_t SCR_SLOPE_POINTS_MIN = 16;
// Doubles as the cut-off for counting and as the test: counting stops once the count passes 4, so
// a result of 5 means five or more crossings.
inline constexpr int32_t SCR_STROKE_LIMIT = 4;

bool skipped(const SCR_LINE& l, uint32_t mask) { return (l.flags & mask) != 0; }

}  // namespace

// Starts the flag word from zero, so it has to run before any step that adds line flags. A width
// below 6 % of the height is bad: at height 300, width 17 fails (1700 < 1800) and 18 passes.
uint32_t SCR_lineSizeFlags(SCR_LINE* line) {
  const int32_t w = line->right - line->left + 1, h = line->bottom - line->top + 1;
  line->flags = 0;
  if (line->charCount < 1) line->flags |= SCR_L_NO_CHARS;
  if (h < SCR_LINE_MIN_PX || h > SCR_LINE_MAX_PX) line->flags |= SCR_L_BAD_HEIGHT;
  if (w < SCR_LINE_MIN_PX || 100 * int64_t(w) < 6 * int64_t(h)) line->flags |= SCR_L_BAD_WIDTH;
  return line->flags;
}

// Returns the number of lines near the typical height, 0 when no typical size can be set, or -1
// when a scratch slice or the histogram does not fit. A lone line is its own typical height, so it
// needs only the size test.
int32_t SCR_measureLines(SCR_REGION* region, SCR_WORK* work, SCR_HIST* hist) {
  SCR_LINE* lines = region->lineRecs;
  region->usable = region->typical = 0;
  if (region->lines == 1) {
    const bool ok = !(SCR_lineSizeFlags(&lines[0]) & SCR_L_UNUSABLE);
    region->usable = region->typical = ok ? 1 : 0;
    return region->typical;
  }
  int32_t* heights = static_cast<int32_t*>(SCR_scratchInts(region->lines, 4, 0, work));
  if (!heights) return -1;
  int64_t widthSum = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < region->lines; ++i) {
    if (SCR_lineSizeFlags(&lines[i]) & SCR_L_UNUSABLE) continue;
    heights[n++] = lines[i].bottom - lines[i].top + 1;
    widthSum += lines[i].right - lines[i].left + 1;
  }
  region->usable = n;
  if (n == 0) return 0;
  int32_t typical = 0;
  // Reach 0 lets a peak spread over the whole histogram. The least peak of 1.5 means one isolated
  // height (bin value 1.0) is not enough: heights 30 and 31 reinforce each other to 1.92 and give
  // 30, while 20 and 40 give no peak and fall back to their mean, 30.
  const int32_t built = SCR_buildHistogram(heights, n, SCR_LINE_MAX_PX, 2.5, 0.5, 0, 1.5, work, hist);
  if (built < 0) return -1;
  SCR_PEAK peak{};
  // The return value must be tested, because SCR_findPeaks fills in a position even when no bin
  // reaches the least peak.
  if (built == 1 && SCR_findPeaks(&peak, 1, hist) > 0) typical = peak.position;
  else typical = SCR_meanInt(heights, n);
  const int64_t meanWidth = widthSum / n;
  if (typical < SCR_LINE_MIN_PX || typical > SCR_LINE_MAX_PX || meanWidth < SCR_LINE_MIN_PX) return 0;
  const int64_t t = typical;
  for (int32_t i = 0; i < region->lines; ++i) {
    SCR_LINE& l = lines[i];
    if (skipped(l, SCR_L_UNUSABLE)) continue;
    const int64_t h100 = 100 * int64_t(l.bottom - l.top + 1), w = l.right - l.left + 1;
    // With a typical height of 40, heights 24 to 50 stay unmarked and 16 to 64 still count as
    // typical. Only the atypical bit belongs to SCR_L_SKIP, so off-typical and short lines are
    // still measured later.
    if (h100 < 60 * t || h100 > 125 * t) l.flags |= SCR_L_OFF_TYPICAL;
    if (h100 < 40 * t || h100 > 160 * t) l.flags |= SCR_L_ATYPICAL;
    if (100 * w < 25 * meanWidth) l.flags |= SCR_L_SHORT;
    if (!(l.flags & SCR_L_ATYPICAL)) ++region->typical;
  }
  return region->typical;
}

// One set of points: tops (or bottoms) of the characters near the line's top (bottom) edge.
static int32_t edgeSlope(SCR_REGION* region, SCR_WORK* work, bool top, double* slope) {
  *slope = 0.0;
  // Takes int slots 0 and 1 and clears them, so nothing kept there by an earlier step survives
  // this call.
  int32_t* xs = static_cast<int32_t*>(SCR_scratchInts(region->totalChars, 4, 0, work));
  int32_t* ys = static_cast<int32_t*>(SCR_scratchInts(region->totalChars, 4, 1, work));
  if (!xs || !ys) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < region->lines; ++i) {
    const SCR_LINE& l = region->lineRecs[i];
    if (skipped(l, SCR_L_SKIP)) continue;
    const int32_t half = (l.bottom - l.top + 1) / 2;
    // The bound on n keeps the writes inside the slices, which are sized by totalChars rather than
    // by the sum of charCount.
    for (int32_t k = 0; k < l.charCount && n < region->totalChars; ++k) {
      const SCR_CHAR& c = l.chars[k];
      // The y values are distances from the line's edge, so lines at different heights share one
      // fit. A character whose edge lies half the line height or more away is left out, as it
      // would pull the fit off.
      if (top && c.type == SCR_BOX_CHAR && c.top - l.top < half) xs[n] = c.left, ys[n++] = c.top - l.top;
      if (!top && l.bottom - c.bottom < half) xs[n] = c.left, ys[n++] = l.bottom - c.bottom;
    }
  }
  double intercept = 0.0;
  // With fewer than 16 points the slope stays 0, which SCR_baselineSlope takes as no agreement.
  if (n >= SCR_SLOPE_POINTS_MIN) SCR_fitLine(xs, ys, n, &intercept, slope);
  return 1;
}

int32_t SCR_baselineSlope(SCR_REGION* region, SCR_WORK* work) {
  region->slope = 0.0;
  if (region->totalChars < SCR_SLOPE_POINTS_MIN) return 0;
  double s1 = 0.0, s2 = 0.0;
  if (edgeSlope(region, work, true, &s1) < 0 || edgeSlope(region, work, false, &s2) < 0) return -1;
  // Bottom distances are measured upwards from the line's bottom, so their slope has the opposite
  // sign to that of the tops.
  const double b = -s2;
  // Both edges must tilt the same way, and the gentler tilt wins: slopes of 0.02 for the tops and
  // -0.015 for the bottom distances give 0.015.
  if (!(s1 * b > 0.0)) return 0;
  region->slope = s1 > 0.0 ? std::min(s1, b) : std::max(s1, b);
  return 1;
}

int32_t SCR_straightenChars(SCR_REGION* region, SCR_WORK* work) {
  if (SCR_baselineSlope(region, work) < 0) return -1;
  const double s = region->slope;
  const int32_t width = region->right - region->left + 1;
  // Levels only when the drift across the region exceeds one pixel and the slope is below 0.05;
  // otherwise the stored slope returns to 0 to show that no box moved.
  if (!(std::fabs(s) < 0.05 && width * std::fabs(s) > 1.0)) {
    region->slope = 0.0;
    return 0;
  }
  // The base keeps shifts from going negative for characters inside the region. At slope 0.01 and
  // width 1000 it is 10, so a character at the left edge moves down 10 rows and one 950 pixels in
  // moves 1.
  const int32_t base = s > 0.0 ? int32_t(std::trunc(width * s)) : 0;
  for (int32_t i = 0; i < region->lines; ++i) {
    SCR_LINE& l = region->lineRecs[i];
    for (int32_t k = 0; k < l.charCount; ++k) {
      SCR_CHAR& c = l.chars[k];
      const int32_t shift = base - int32_t(std::trunc((c.left - region->left) * s));
      c.top += shift, c.bottom += shift;
      // The pixels are not moved, so SCR_strokeComplexity needs this shift to find the character's
      // real rows.
      c.shift = int16_t(shift);
    }
  }
  return 1;
}

// Expects at least one character and a nonzero extentHeight, which SCR_lineShapeVote sets just
// before the call. Returns 1 with a pitch-based bodyRatio, 0 when there are too few usable pairs,
// or -1 on failure. Values are in 50ths of the extent height: width 38 at extent 40 becomes 47.
int32_t SCR_measureLinePitch(SCR_LINE* line, SCR_WORK* work, SCR_HIST* hist) {
  const int32_t he = line->extentHeight;
  int32_t* widths = static_cast<int32_t*>(SCR_scratchInts(line->charCount, 4, 0, work));
  int32_t* pitches = static_cast<int32_t*>(SCR_scratchInts(line->charCount, 4, 1, work));
  int32_t* gaps = static_cast<int32_t*>(SCR_scratchInts(line->charCount, 4, 2, work));
  if (!widths || !pitches || !gaps) return -1;
  int32_t nw = 0, np = 0;
  for (int32_t k = 0; k + 1 < line->charCount; ++k) {
    const SCR_CHAR& c = line->chars[k];
    const SCR_CHAR& d = line->chars[k + 1];
    if (c.type != SCR_BOX_CHAR) continue;
    widths[nw++] = (c.right - c.left + 1) * SCR_WIDTH_UNITS / he;
    if (d.type != SCR_BOX_CHAR) continue;
    pitches[np] = (d.left - c.left + 1) * SCR_WIDTH_UNITS / he;
    // Pitch and gap both carry the extra 1, so it cancels when the peaks are subtracted and
    // roughly the character width remains. At extent 50, a box from 0 to 44 followed by one at 50
    // gives pitch 51 and gap 7, hence 44 / 50 = 0.88.
    gaps[np++] = (d.left - c.right + 1) * SCR_WIDTH_UNITS / he;
  }
  line->pairs = uint16_t(np);
  line->widthRatio = line->bodyRatio = 0.0;
  if (np == 0) {
    line->flags |= SCR_L_NO_PAIR;
    return 0;
  }
  line->widthRatio = SCR_mean(widths, nw) / SCR_WIDTH_UNITS;
  line->bodyRatio = line->widthRatio;
  if (np < 4) {
    line->flags |= SCR_L_NO_PITCH;
    return 0;
  }
  SCR_PEAK gapPeak{}, pitchPeak{};
  // Values above 150, three extent heights, are dropped, which keeps wide breaks out of the
  // statistics. The result is 0 when nothing remains.
  int32_t r = SCR_buildHistogram(gaps, np, 150, 2.0, 0.0, 0, 0.0, work, hist);
  if (r < 0) return -1;
  // The gap peak must be read before the pitch histogram is built, since both builds use the same
  // hist and the same work bins.
  if (r == 1) SCR_findPeaks(&gapPeak, 1, hist);
  int32_t r2 = r == 1 ? SCR_buildHistogram(pitches, np, 150, 2.0, 0.0, 0, 0.0, work, hist) : 0;
  if (r2 < 0) return -1;
  if (r2 == 0) {
    line->flags |= SCR_L_NO_PITCH;
    return 0;
  }
  SCR_findPeaks(&pitchPeak, 1, hist);
  line->bodyRatio = double(pitchPeak.position - gapPeak.position) / SCR_WIDTH_UNITS;
  return 1;
}

// Sorts lines by body ratio into square (q), narrower (n) and unmeasured (u), and separately by
// mean width into wide (v) and the rest (r). The return value is one shape bit, possibly with the
// few-widths bit, or -1.
int32_t SCR_lineShapeVote(SCR_REGION* region, SCR_WORK* work, SCR_HIST* hist) {
  int32_t u = 0, q = 0, n = 0, v = 0, r = 0;
  for (int32_t i = 0; i < region->lines; ++i) {
    SCR_LINE& l = region->lineRecs[i];
    if (skipped(l, SCR_L_SKIP)) continue;
    int32_t top = l.bottom, bottom = l.top;
    for (int32_t k = 0; k < l.charCount; ++k)
      top = std::min(top, l.chars[k].top), bottom = std::max(bottom, l.chars[k].bottom);
    l.charTop = top, l.charBottom = bottom;
    // Accepts extents of 12 to 480 rows. Other lines get the unusable bits, so the later steps
    // skip them too.
    if (bottom - top < 11 || bottom - top >= 480) {
      l.flags |= SCR_L_UNUSABLE;
      ++u;
      continue;
    }
    l.extentHeight = uint16_t(bottom - top + 1);
    const int32_t res = SCR_measureLinePitch(&l, work, hist);
    if (res < 0) return -1;
    if (res == 0) ++u;
    else if (l.bodyRatio > 0.65) ++q;
    else ++n;
    if (!(l.flags & SCR_L_NO_PAIR) && l.widthRatio > 0.9) ++v;
    else ++r;
  }
  const int32_t m = n + q;
  const bool few = m < 4;
  if (m == 0) return int32_t(SCR_F_NO_WIDTHS);
  const uint32_t fewBit = few ? SCR_F_FEW_WIDTHS : 0;
  // Wide is tested before square. With five measured lines, four of them square, one wide line
  // still gives square (100 is not above 150), but two give wide (200 > 150).
  if (r + v >= 1 && 100 * v > 30 * (r + v)) return int32_t(SCR_F_WIDE | fewBit);
  // Fewer than four measured lines never yield square, so a small sample cannot end the measuring
  // early.
  if (100 * q <= 50 * (u + m) || few) return int32_t(SCR_F_WIDTH_OPEN | fewBit);
  return int32_t(SCR_F_SQUARE);
}

// Counts ink runs down each pair of adjacent columns and returns the highest count, or limit + 1
// as soon as one pair exceeds the limit. Pixels are single bits, the leftmost in the high bit,
// with 1 as ink. The caller must keep the box inside the image.
int32_t SCR_countCrossings(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y,
                           int32_t width, int32_t height, int32_t limit) {
  int32_t most = 0;
  const int32_t x1 = x + width - 1;
  for (int32_t b = x / 8; b <= x1 / 8; ++b) {
    uint8_t mask = 0xFF;
    // The masks trim the first and last byte to the box: x = 3 and width 10 give 0x1F for columns
    // 3 to 7 and 0xF8 for columns 8 to 12.
    if (b == x / 8) mask &= uint8_t(0xFF >> (x % 8));
    if (b == x1 / 8) mask &= uint8_t(0xFF << (7 - x1 % 8));
    // A pixel outside the box reads as white: a pair half outside never opens a crossing.
    for (int32_t pair = 0; pair < 4; ++pair) {
      const uint8_t both = uint8_t(0xC0 >> (2 * pair));
      if (!(mask & both)) continue;
      int32_t count = 0;
      bool open = false;
      for (int32_t row = 0; row < height; ++row) {
        const uint8_t v = pixels[int64_t(y + row) * stride + b] & mask & both;
        // A run opens only when both pixels are ink and closes only when both are white. A
        // half-inked row changes nothing, so ragged edges do not split a stroke: 11, 01, 11, 00,
        // 11 counts 2.
        if (v == both && !open) {
          open = true;
          if (++count > limit) return count;
        } else if (v == 0) {
          open = false;
        }
      }
      most = std::max(most, count);
    }
  }
  return most;
}

// One character with more than four crossings makes its line complex. The limit passed in must be
// at least SCR_STROKE_LIMIT, or counting would stop before the test could succeed. Atypical lines
// are examined too, but alone they give only the weaker atypical bit.
int32_t SCR_strokeComplexity(const SCR_REGION* region, int32_t limit, int32_t stopEarly) {
  bool complexTypical = false, complexAny = false;
  for (int32_t i = 0; i < region->lines; ++i) {
    const SCR_LINE& l = region->lineRecs[i];
    if (skipped(l, SCR_L_UNUSABLE)) continue;
    for (int32_t k = 0; k < l.charCount; ++k) {
      const SCR_CHAR& c = l.chars[k];
      if (c.type == SCR_BOX_NARROW) continue;
      const int32_t top = c.top - c.shift, h = c.bottom - c.top + 1;
      if (top < 0 || h < 1 || top + h > region->imageHeight) continue;
      if (c.left < 0 || c.right < c.left || c.right / 8 >= region->stride) continue;
      if (SCR_countCrossings(region->pixels, region->stride, c.left, top, c.right - c.left + 1, h,
                             limit) > SCR_STROKE_LIMIT) {
        complexAny = true;
        if (!(l.flags & SCR_L_ATYPICAL)) complexTypical = true;
        break;
      }
    }
    // Stopping here cannot change the result, because a complex typical line already decides it.
    if (stopEarly && complexTypical) break;
  }
  if (complexTypical) return int32_t(SCR_F_COMPLEX);
  return int32_t(complexAny ? SCR_F_COMPLEX_ATYPICAL : SCR_F_SIMPLE);
}

// Returns the collected flag bits, or -1 on failure; the flags all lie below the sign bit, so the
// two cannot be confused.
int32_t SCR_measureRegion(SCR_REGION* region, SCR_WORK* work) {
  SCR_HIST hist{};
  uint32_t f = 0;
  if (SCR_measureLines(region, work, &hist) < 0) return -1;
  if (region->usable != region->lines) f |= SCR_F_UNUSABLE;
  if (region->typical != region->usable) f |= SCR_F_ATYPICAL;
  if (region->typical < 1) return int32_t(f | SCR_F_NO_TYPICAL);
  if (region->typical == 1) f |= SCR_F_ONE_TYPICAL;
  // Levelling comes before the shape vote, which takes each line's extent from the shifted boxes;
  // a remaining tilt would make the extent too tall and the width ratios too small.
  if (SCR_straightenChars(region, work) < 0) return -1;
  const int32_t shape = SCR_lineShapeVote(region, work, &hist);
  if (shape < 0) return -1;
  f |= uint32_t(shape);
  // A square or complex result is returned at once, so the edge steps run only for regions that
  // are still open.
  if (f & SCR_F_SQUARE) return int32_t(f);
  f |= uint32_t(SCR_strokeComplexity(region, SCR_STROKE_LIMIT, 0));
  if (f & SCR_F_COMPLEX) return int32_t(f);
  const int32_t edges = (f & SCR_F_WIDE) ? SCR_classifyLinesByCells(region, work, &hist)
                                         : SCR_classifyLinesByBoxes(region, work, &hist);
  if (edges < 0) return -1;
  region->flags = f | uint32_t(edges);
  return int32_t(region->flags);
}
