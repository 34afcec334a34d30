// segment/script_edges.cpp: where the tops and bottoms of a line's characters line up, for the
// script classifier: edge values (distances from the line's character extent, in 40ths of its
// height) from the character boxes or from the first ink of 8-pixel cells, their smoothed
// histogram's maxima turned into a pattern, the class of each line from its two patterns, and
// the vote over the lines of a region.
//
// Patterns: 1 the values gather at the edge (below 5/40), 2 inside; 3 and 4 add a second
// gathering inside or at the edge; +4 when the position lies 8/40 or deeper; +240 when a strong
// maximum lies beyond the position. Latin lines show their tops inside (x-height: 6 or 8) and
// their bottoms at the edge (1); CJK lines show both at the edges.
#include <algorithm>
#include <cmath>

#include "segment/script_internal.h"

namespace {

// Distances are cut down to whole units by integer division. In a line lower than 40 rows one
// pixel row spans more than one unit, so some values cannot occur there.
inline constexpr int32_t SCR_EDGE_UNITS = 40;
inline constexpr int32_t SCR_EDGE_NEAR = 5;   // 12.5 % of the extent
inline constexpr int32_t SCR_EDGE_DEEP = 8;   // 20 %
// Needed by a secondary maximum before it may alter the pattern. The tallest maximum is used
// whatever its height.
inline constexpr double SCR_MAXIMUM_STRONG = 2.0;
inline constexpr int32_t SCR_STRENGTH_MIN = 16;

bool considered(const SCR_LINE& l) { return !(l.flags & SCR_L_SKIP); }

// Pattern 0 is even, and SCR_lineClass would take two even patterns for Latin. The measuring
// functions therefore return 0 after this call, and classifyLines skips the classing and counts
// the line as failed.
void noEdges(SCR_LINE* line) {
  line->flags |= SCR_L_FEW_EDGES;
  line->topRow = line->charTop, line->bottomRow = line->charBottom;
  line->topPattern = line->bottomPattern = 0;
  line->topStrength = line->bottomStrength = 100;
}

// Turns the two value sets into the line's patterns and edge rows; -1 on scratch failure.
int32_t setPatterns(SCR_LINE* line, const int32_t* tops, int32_t nt, const int32_t* bottoms,
                    int32_t nb, bool cells, SCR_WORK* work, SCR_HIST* hist) {
  const int32_t he = line->extentHeight;
  int32_t pos = 0, strength = 0;
  const auto pattern = cells ? SCR_cellPattern : SCR_edgePattern;
  int32_t p = pattern(tops, nt, he, &pos, &strength, work, hist);
  if (p < 0) return -1;
  line->topPattern = uint8_t(p), line->topStrength = uint8_t(strength);
  // Turns the position back into a pixel row: with an extent of 30 and position 10 the offset is
  // 7.5, cut to 7 rows below charTop. The bottom row is counted upwards from charBottom in the
  // same way.
  line->topRow = line->charTop + int32_t(std::trunc(double(he) * pos / SCR_EDGE_UNITS));
  // The second call reuses pos, strength and the histogram, so the results for the tops must be
  // stored before it.
  p = pattern(bottoms, nb, he, &pos, &strength, work, hist);
  if (p < 0) return -1;
  line->bottomPattern = uint8_t(p), line->bottomStrength = uint8_t(strength);
  line->bottomRow = line->charBottom - int32_t(std::trunc(double(he) * pos / SCR_EDGE_UNITS));
  return 1;
}

}  // namespace

// Percentage of values within one unit of the position. Values 0, 0, 1 and 12 with position 0 give
// 75. An empty set gives 100, so it never counts as weak.
int32_t SCR_peakShare(const int32_t* values, int32_t count, int32_t position) {
  if (count < 1) return 100;
  int32_t near = 0;
  for (int32_t i = 0; i < count; ++i) near += std::abs(values[i] - position) <= 1;
  return 100 * near / count;
}

// Relies on the positions being in ascending order, since both searches and the final test take a
// higher index to mean deeper. Positions 1 and 14 with heights 5 and 3 give 1 first, then 3 with
// position 14, and 7 because 14 is deep.
int32_t SCR_pickEdgePeak(const int32_t* positions, const double* heights, int32_t count,
                         int32_t* position) {
  *position = 0;
  if (count <= 0) return 0;
  int32_t pattern = 0;
  if (count == 1) {
    *position = positions[0];
    pattern = positions[0] < SCR_EDGE_NEAR ? 1 : 2;
  } else {
    int32_t i = 0;
    // The strict comparison leaves a tie with the maximum nearer the edge.
    for (int32_t k = 1; k < count; ++k)
      if (heights[k] > heights[i]) i = k;
    *position = positions[i];
    if (positions[i] < SCR_EDGE_NEAR) {
      pattern = 1;
      // Searches from the deep end, so the deepest strong maximum becomes the reported position
      // even though the tallest one lies at the edge.
      for (int32_t k = count - 1; k > i; --k) {
        if (heights[k] >= SCR_MAXIMUM_STRONG && positions[k] >= SCR_EDGE_NEAR) {
          *position = positions[k], pattern = 3;
          break;
        }
      }
    } else {
      pattern = 2;
      // Here the position stays on the inner maximum; the gathering at the edge only changes the
      // pattern from 2 to 4.
      for (int32_t k = 0; k < i; ++k) {
        if (heights[k] >= SCR_MAXIMUM_STRONG && positions[k] < SCR_EDGE_NEAR) {
          pattern = 4;
          break;
        }
      }
    }
  }
  if (*position >= SCR_EDGE_DEEP) pattern += 4;
  // Both additions are even, so the odd or even test in SCR_lineClass still works. Positions 2, 10
  // and 20 with heights 1, 4 and 3 give 2, then 6, then 246. The largest possible sum, 248, still
  // fits the line's byte.
  if (pattern >= 2 && positions[count - 1] > *position && heights[count - 1] >= SCR_MAXIMUM_STRONG)
    pattern += 240;
  return pattern;
}

int32_t SCR_edgePattern(const int32_t* values, int32_t count, int32_t height, int32_t* position,
                        int32_t* strength, SCR_WORK* work, SCR_HIST* hist) {
  (void)height;
  *position = 0, *strength = 100;
  const int32_t built = SCR_buildHistogram(values, count, SCR_EDGE_UNITS, 2.0, 2.0, SCR_EDGE_UNITS,
                                           2.0, work, hist);
  if (built < 0) return -1;
  // With no histogram the set is reported as lying at the edge: pattern 1, position 0, strength
  // 100.
  if (built == 0) return 1;
  int32_t positions[3];
  double heights[3];
  const int32_t n = SCR_histogramMaxima(positions, heights, 3, hist);
  const int32_t pattern = SCR_pickEdgePeak(positions, heights, n, position);
  *strength = SCR_peakShare(values, count, *position);
  return pattern;
}

int32_t SCR_cellPattern(const int32_t* values, int32_t count, int32_t height, int32_t* position,
                        int32_t* strength, SCR_WORK* work, SCR_HIST* hist) {
  *position = 0, *strength = 100;
  if (height < 1) return 1;
  // Index 2, because the values passed in occupy scratch arrays 0 and 1 and the bottoms are still
  // needed after the tops are processed.
  int32_t* v = static_cast<int32_t*>(SCR_scratchInts(std::max(count, 1), 4, 2, work));
  if (!v) return -1;
  int32_t n = 0;
  // Zero means no ink was found and is dropped. Other values count rows from 1, so in an extent of
  // 50 the value 11 becomes 10 * 40 / 50 = 8.
  for (int32_t i = 0; i < count; ++i)
    if (values[i] > 0) v[n++] = (values[i] - 1) * SCR_EDGE_UNITS / height;
  if (n < 4) return 1;
  return SCR_edgePattern(v, n, height, position, strength, work, hist);
}

int32_t SCR_measureLineEdges(SCR_LINE* line, SCR_WORK* work, SCR_HIST* hist) {
  const int32_t et = line->charTop, eb = line->charBottom, he = line->extentHeight;
  int32_t* tops = static_cast<int32_t*>(SCR_scratchInts(line->charCount, 4, 0, work));
  int32_t* bottoms = static_cast<int32_t*>(SCR_scratchInts(line->charCount, 4, 1, work));
  if (!tops || !bottoms) return -1;
  int32_t n = 0;
  for (int32_t k = 0; k < line->charCount; ++k) {
    const SCR_CHAR& c = line->chars[k];
    if (c.type != SCR_BOX_CHAR) continue;
    // Leaves out boxes that start in the lower half or end in the upper half, such as commas and
    // quotation marks. In an extent of 40, a top 30 rows down is rejected. Tops and bottoms are
    // stored in pairs, so one count serves both.
    if (100 * (c.top - et) > 50 * he || 100 * (eb - c.bottom) > 50 * he) continue;
    tops[n] = (c.top - et) * SCR_EDGE_UNITS / he;
    bottoms[n++] = (eb - c.bottom) * SCR_EDGE_UNITS / he;
  }
  if (n < 4) {
    noEdges(line);
    return 0;
  }
  return setPatterns(line, tops, n, bottoms, n, false, work, hist);
}

// Returns the distance from the line's extent plus one, or 0 without ink in reach. `start` is the
// number of rows between the extent and the first row scanned: with start 3 and ink in the third
// row the result is 6. rowsLeft keeps the scan inside the image.
int32_t SCR_firstInkRow(int32_t direction, const uint8_t* pointer, int32_t stride, int32_t start,
                        int32_t limit, int32_t bytes, int32_t rowsLeft) {
  if (start > limit) return 0;
  int32_t count = start;
  for (int32_t row = 0; row < rowsLeft; ++row) {
    ++count;
    const uint8_t* p = pointer + int64_t(row) * direction * stride;
    for (int32_t b = 0; b < bytes; ++b)
      if (p[b]) return count;
    // Tested after the ink, so a row exactly `limit` rows from the extent still counts.
    if (count > limit) return 0;
  }
  return 0;
}

int32_t SCR_cellProfiles(const SCR_REGION* region, const SCR_LINE* line, int32_t cellBytes,
                         int32_t* tops, int32_t* bottoms) {
  const int32_t he = line->extentHeight, limit = he * 100 / 250;
  const int32_t firstByte = line->left / 8, lastByte = line->right / 8;
  // Must match the formula in SCR_measureLineCells, which sizes both output arrays. The last + 1
  // covers a line that starts inside a byte: columns 20 to 99 touch bytes 2 to 12, and 79 / 8 + 1
  // + 1 gives these 11 cells.
  const int32_t cells = ((line->right - line->left) / 8 + 1) / cellBytes + 1;
  int32_t cell = 0, measured = 0;
  for (int32_t k = 0; k < line->charCount && cell < cells; ++k) {
    const SCR_CHAR& c = line->chars[k];
    if (c.type != SCR_BOX_CHAR) continue;
    while (cell < cells && (firstByte + (cell + 1) * cellBytes) * 8 - 1 < c.left) ++cell;
    // A cell may straddle this character and the next, so the scan starts from the outer edges of
    // both boxes.
    int32_t top = c.top, bottom = c.bottom;
    if (k + 1 < line->charCount && line->chars[k + 1].type == SCR_BOX_CHAR)
      top = std::min(top, line->chars[k + 1].top), bottom = std::max(bottom, line->chars[k + 1].bottom);
    top = std::max<int32_t>(top, region->top), bottom = std::min<int32_t>(bottom, region->bottom);
    const int32_t imageTop = top - c.shift, imageBottom = bottom - c.shift;
    if (bottom < top || imageTop < 0 || imageBottom >= region->imageHeight) continue;
    // The cell index only moves forward, so a cell shared by two characters is measured once.
    for (; cell < cells && (firstByte + cell * cellBytes) * 8 <= c.right; ++cell) {
      const int32_t b0 = firstByte + cell * cellBytes;
      const int32_t bytes = std::min(cellBytes, lastByte - b0 + 1);
      if (bytes < 1) break;
      const uint8_t* down = region->pixels + int64_t(imageTop) * region->stride + b0;
      const uint8_t* up = region->pixels + int64_t(imageBottom) * region->stride + b0;
      tops[measured] = SCR_firstInkRow(1, down, region->stride, top - line->charTop, limit, bytes,
                                       region->imageHeight - imageTop);
      bottoms[measured++] = SCR_firstInkRow(-1, up, region->stride, line->charBottom - bottom, limit,
                                            bytes, imageBottom + 1);
    }
  }
  return measured;
}

int32_t SCR_measureLineCells(const SCR_REGION* region, SCR_LINE* line, int32_t cellBytes,
                             SCR_WORK* work, SCR_HIST* hist) {
  const int32_t cells = ((line->right - line->left) / 8 + 1) / cellBytes + 1;
  if (cells < 4) {
    noEdges(line);
    return 0;
  }
  int32_t* tops = static_cast<int32_t*>(SCR_scratchInts(cells, 4, 0, work));
  int32_t* bottoms = static_cast<int32_t*>(SCR_scratchInts(cells, 4, 1, work));
  if (!tops || !bottoms) return -1;
  const int32_t n = SCR_cellProfiles(region, line, cellBytes, tops, bottoms);
  // One to three measured cells pass this test, but SCR_cellPattern then answers pattern 1 for
  // lack of four values.
  if (n < 1) {
    noEdges(line);
    return 0;
  }
  return setPatterns(line, tops, n, bottoms, n, true, work, hist);
}

uint32_t SCR_lineClass(SCR_LINE* line) {
  const int32_t t = line->topPattern, b = line->bottomPattern;
  uint32_t c = SCR_L_UNDECIDED;
  // Checked first because a +240 pattern may be even and would otherwise pass for Latin. Below
  // that, 6 over 1 is Latin, 3 over 1 is CJK, and 2 over 1 stays undecided.
  if (t >= 16 || b >= 16) c = SCR_L_CJK;
  else if (t % 2 == 0 && b % 2 == 0) c = SCR_L_LATIN;
  else if ((t == 6 || t == 8) && b == 1) c = SCR_L_LATIN;
  else if (t % 2 == 1 && b == 1) c = SCR_L_CJK;
  line->flags |= c;
  return c;
}

// Looser than SCR_lineClass, whose flags it builds on, as no other line can settle the matter: 3
// over 3 becomes CJK and 7 over 6 Latin.
uint32_t SCR_classifySingleLine(SCR_LINE* line) {
  const int32_t t = line->topPattern, b = line->bottomPattern;
  if (t % 2 == 1 && b % 2 == 1) line->flags |= SCR_L_CJK;
  if (t == 7 && (b == 6 || b == 8)) line->flags |= SCR_L_LATIN;
  if (line->flags & SCR_L_CJK) return SCR_F_CJK;
  if (line->flags & SCR_L_LATIN) return SCR_F_LATIN;
  return SCR_F_UNDECIDED;
}

int32_t SCR_voteBodyHeights(SCR_REGION* region, int32_t count, SCR_WORK* work) {
  int32_t* bodies = static_cast<int32_t*>(SCR_scratchInts(region->lines, 4, 0, work));
  if (!bodies) return -1;
  int32_t nLat = 0;
  const SCR_LINE* onlyLatin = nullptr;
  for (int32_t i = 0; i < region->lines; ++i) {
    const SCR_LINE& l = region->lineRecs[i];
    if (!considered(l) || !(l.flags & SCR_L_LATIN)) continue;
    bodies[nLat++] = l.bottomRow - l.topRow;
    onlyLatin = &l;
  }
  if (nLat == 0) return int32_t(SCR_F_CJK);
  int32_t c = 0, d = 0;
  if (nLat == 1) {
    if (onlyLatin->topPattern != 6 && onlyLatin->topPattern != 8) return int32_t(SCR_F_CJK);
    c = bodies[0];
    d = c >= 20 ? c / 10 : 1;
  } else {
    const double mean = SCR_mean(bodies, nLat);
    c = int32_t(std::floor(mean + 0.5));
    const int32_t tenth = int32_t(std::trunc(mean / 10));
    // Three deviations plus one, held between one and two tenths of the mean: mean 30 and
    // deviation 1 give a tolerance of 4.
    d = std::max(tenth, std::min(2 * tenth, int32_t(std::trunc(3 * SCR_deviation(bodies, nLat, mean) + 1))));
  }
  int32_t against = 0, n = count;
  for (int32_t i = 0; i < region->lines; ++i) {
    SCR_LINE& l = region->lineRecs[i];
    if (!considered(l) || !(l.flags & (SCR_L_CJK | SCR_L_UNDECIDED))) continue;
    const int32_t body = l.bottomRow - l.topRow;
    if (body >= c - d && body <= c + d && l.topStrength >= SCR_STRENGTH_MIN &&
        l.bottomStrength >= SCR_STRENGTH_MIN) {
      l.flags = (l.flags & ~(SCR_L_CJK | SCR_L_UNDECIDED)) | SCR_L_LATIN;
      ++nLat;
    } else if ((l.flags & SCR_L_SHORT) && l.topPattern < 16 && l.bottomPattern < 16) {
      // A short line that does not fit leaves the base of the percentages instead of voting
      // against Latin.
      --n;
    } else {
      ++against;
    }
  }
  // With 10 lines, 7 Latin after conversion, 1 short and 2 against, n is 9: 700 misses 720, and
  // 200 is within 450, so the region is undecided.
  if (100 * nLat >= 80 * n) return int32_t(SCR_F_LATIN);
  if (100 * against <= 50 * n) return int32_t(SCR_F_UNDECIDED);
  return int32_t(SCR_F_CJK);
}

// Both edge methods: measure every considered line, class it, and vote over the region.
static int32_t classifyLines(SCR_REGION* region, SCR_WORK* work, SCR_HIST* hist, bool cells) {
  int32_t nLat = 0, nCjk = 0, nUnd = 0, failed = 0;
  SCR_LINE* last = nullptr;
  for (int32_t i = 0; i < region->lines; ++i) {
    SCR_LINE& l = region->lineRecs[i];
    if (!considered(l)) continue;
    // Clears classes left by an earlier method; a line that then fails carries no class bit, and
    // the vote passes over it.
    l.flags &= ~(SCR_L_CJK | SCR_L_LATIN | SCR_L_UNDECIDED);
    // Cells widen with the line: 8 pixels below a height of 24, 16 pixels from 24 to 47.
    const int32_t r = cells ? SCR_measureLineCells(region, &l, l.extentHeight / 24 + 1, work, hist)
                            : SCR_measureLineEdges(&l, work, hist);
    if (r < 0) return -1;
    last = &l;
    if (r == 0) {
      ++failed;
      continue;
    }
    const uint32_t c = SCR_lineClass(&l);
    nLat += c == SCR_L_LATIN, nCjk += c == SCR_L_CJK, nUnd += c == SCR_L_UNDECIDED;
  }
  const int32_t classed = nLat + nCjk + nUnd;
  if (classed == 0) return int32_t(SCR_F_NO_EDGES);
  const uint32_t failedBit = failed ? SCR_F_EDGES_FAILED : 0;
  if (classed + failed == 1) return int32_t(SCR_classifySingleLine(last) | SCR_F_SINGLE_LINE);
  // Without a Latin line there is no body height to compare the others with, so the vote is
  // skipped.
  if (nLat == 0) return int32_t((nCjk > 0 ? SCR_F_CJK : SCR_F_UNDECIDED) | failedBit);
  const int32_t v = SCR_voteBodyHeights(region, cells ? nLat + nCjk : classed, work);
  if (v < 0) return -1;
  return int32_t(uint32_t(v) | failedBit);
}

int32_t SCR_classifyLinesByBoxes(SCR_REGION* region, SCR_WORK* work, SCR_HIST* hist) {
  return classifyLines(region, work, hist, false);
}

int32_t SCR_classifyLinesByCells(SCR_REGION* region, SCR_WORK* work, SCR_HIST* hist) {
  return classifyLines(region, work, hist, true);
}
