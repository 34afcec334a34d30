// segment/seg_lines.cpp: line finding for SEG_findNextLine: each strip of the region is scanned
// on its own for its next piece of text line (a run of rows with ink in the strip's columns), the
// pieces are joined into one line, pieces too short are extended toward their neighbours or
// dropped, and a line node is built from what remains. Pieces that belong to a later line stay in
// their strips for the next call. With kept projections the column projection of the line found
// is left in projection row A for the cutters.
//
// Both orientations run the same steps on an "across" coordinate u: for horizontal lines u is the
// image row, growing downward; for vertical lines u = (rightmost column of the region) - column,
// so that scanning right to left is scanning toward growing u, "below" is "further left" and the
// slope's shift is added in both. The strip records keep image coordinates; the accessors below
// convert (the conversion is its own inverse).
//
// The steps: scanStrip (per strip), matchStrips (the strip match test), completeStrips with
// extendStrip and closeStrip (strip completion), settleSlice (row A from row B), buildLine.
//
//   SEG_linesH / SEG_linesV             no projection kept
//   SEG_linesHKept1 / SEG_linesVKept1   one strip: scanned rows go straight into row A
//   SEG_linesHKeptN / SEG_linesVKeptN   several strips: into row B; a joined strip's slice is
//                                       settled (copied) into row A
#include <algorithm>
#include <cstring>

#include "segment/seg_internal.h"

namespace {

inline constexpr int32_t SEG_MAX_RESTARTS = 4;
inline constexpr int32_t SEG_SLOPE_DIVISOR = 1138;
inline constexpr int32_t SEG_MATCH_OVERLAP_PERCENT = 70;

struct Finder {
  SEG_AREA* area;
  SEG_STRIP* s;
  const SEG_IMAGE* im;
  int32_t last;      // index of the last strip
  bool vertical;
  int32_t flip;      // vertical: the region's rightmost column
  int32_t uEnd;      // u of the row (column) after the region
  uint8_t* proj;     // projection row written while scanning: A, B or null
  bool settleFromB;  // several strips with kept projections
  const int32_t* t;  // thresholds

  int32_t U(int32_t v) const { return vertical ? flip - v : v; }
  bool hasPiece(int32_t k) const { return s[k].lineFirst != SEG_NONE; }
  int32_t first(int32_t k) const { return U(s[k].lineFirst); }
  int32_t end(int32_t k) const { return U(s[k].lineEnd); }
  int32_t thick(int32_t k) const { return end(k) - first(k); }
  int32_t shift(int32_t d) const { return int32_t(int64_t(d) * area->slope / SEG_SLOPE_DIVISOR); }
  bool joined(int32_t k) const { return k >= 0 && k <= last && s[k].inLine == 1; }

  uint64_t sliceBytes(int32_t k) const {
    const SEG_STRIP& st = s[k];
    return vertical ? uint64_t(st.end - st.start + 7) / 8 : uint64_t((st.end - 1) / 8 - st.start / 8 + 1);
  }
  void clearSlice(uint8_t* row, int32_t k) const {
    if (row) std::memset(row + s[k].offset, 0, sliceBytes(k));
  }

  bool inkTest(int32_t k, int32_t u) const {
    const SEG_STRIP& st = s[k];
    if (!vertical) {
      if (!proj) return SEG_rowHasInk(im->bits, im->stride, st.start, st.end - 1, u);
      return SEG_orRowHasInk(im->bits, im->stride, st.start, st.end - 1, u, proj + st.offset);
    }
    const int32_t col = flip - u;
    if (!proj) return SEG_columnHasInk(im->bits, im->stride, st.start, st.end - 1, col, area->block);
    return SEG_orColumnHasInk(im->bits, im->stride, st.start, st.end - 1, col, proj + st.offset,
                              area->block);
  }

  // Makes row A hold strip k's piece (several strips only; one strip writes row A directly).
  void settleSlice(int32_t k) const {
    if (!settleFromB) return;
    SEG_STRIP& st = s[k];
    uint8_t* b = area->rowB + st.offset;
    if (!st.sliceReady) {
      std::memset(b, 0, sliceBytes(k));
      if (!vertical)
        SEG_orRows(im->bits, im->stride, st.start, st.end - 1, st.lineFirst, st.lineEnd - st.lineFirst, b);
      else
        SEG_orColumns(im->bits, im->stride, st.start, st.end - 1, st.lineEnd + 1,
                      st.lineFirst - st.lineEnd, b, area->block);
      st.sliceReady = 1;
    }
    std::memcpy(area->rowA + st.offset, b, sliceBytes(k));
  }

  bool accept(int32_t k, int32_t firstU, int32_t count, bool tooTall) const {
    if (tooTall || count < t[0]) return false;
    const SEG_RECT& r = area->rect;
    const int32_t along = vertical ? r.height : r.width, across = vertical ? r.width : r.height;
    if (along >= t[2] && across >= t[3]) return true;
    if (count >= 3) return true;
    if (last == 0) return false;
    const SEG_STRIP& st = s[k];
    if (!vertical)
      return SEG_keepBox(im->bits, im->stride, st.start, firstU, st.end - st.start, count, t[4]) == 1;
    const int32_t leftmost = flip - (firstU + count - 1);
    return SEG_keepBox(im->bits, im->stride, leftmost, st.start, count, st.end - st.start, t[4]) == 1;
  }

  void scanStrip(int32_t k) const;
  int32_t matchStrips(int32_t a, int32_t b) const;
  bool borderJoins(int32_t l, int32_t r, int32_t lo, int32_t hi) const;
  void extendStrip(int32_t k, int32_t target) const;
  void closeStrip(int32_t k) const {
    s[k].inLine = 2;
    clearSlice(area->rowA, k);
  }
  bool completeStrips() const;
  int32_t join();
  int32_t buildLine() const;
  int32_t run();
};

// Scans strip k from its scan position for its next accepted piece.
void Finder::scanStrip(int32_t k) const {
  SEG_STRIP& st = s[k];
  st.lineFirst = SEG_NONE;
  int32_t u = U(st.scan);
  if (u >= uEnd) return;
  st.inLine = 0;
  clearSlice(proj, k);
  if (area->rowB) st.sliceReady = 1;
  int32_t count = 0, firstU = 0;
  bool open = false, tooTall = false;
  for (; u < uEnd; ++u) {
    if (inkTest(k, u)) {
      if (!open) open = true, firstU = u;
      if (++count > t[1]) tooTall = true;
      continue;
    }
    if (!open) continue;
    if (accept(k, firstU, count, tooTall)) break;
    clearSlice(proj, k);
    count = 0, open = tooTall = false;
  }
  if (open && (u < uEnd || accept(k, firstU, count, tooTall))) {
    st.lineFirst = U(firstU);
    st.lineEnd = U(u);
  } else if (open) {
    clearSlice(proj, k);
  }
  st.scan = U(u);
}

// The ink at the border between neighbouring strips l and r, over across-rows lo..hi (u).
bool Finder::borderJoins(int32_t l, int32_t r, int32_t lo, int32_t hi) const {
  const int32_t n = hi - lo + 1, border = s[r].start;
  (void)l;
  if (!vertical) {
    const int32_t leftEdge = std::max(0, border - n), rightEdge = std::min(im->width - 1, border + n - 1);
    const int32_t li = SEG_lastInkColumn(im, lo, hi, border - 1, leftEdge);
    const int32_t ri = SEG_firstInkColumn(im, lo, hi, border, rightEdge);
    if (li < 0 || ri < 0) return false;
    if (li + 1 == ri) return true;
    const int32_t lt = SEG_firstInkRow(im, leftEdge, li, lo, hi), lb = SEG_lastInkRow(im, leftEdge, li, hi, lo);
    const int32_t rt = SEG_firstInkRow(im, ri, rightEdge, lo, hi), rb = SEG_lastInkRow(im, ri, rightEdge, hi, lo);
    return lt >= 0 && rt >= 0 && lt <= rb && rt <= lb;
  }
  const int32_t c0 = flip - hi, c1 = flip - lo;
  const int32_t upEdge = std::max(0, border - n), downEdge = std::min(im->height - 1, border + n - 1);
  const int32_t ui = SEG_lastInkRow(im, c0, c1, border - 1, upEdge);
  const int32_t di = SEG_firstInkRow(im, c0, c1, border, downEdge);
  if (ui < 0 || di < 0) return false;
  if (ui + 1 == di) return true;
  const int32_t ul = SEG_firstInkColumn(im, upEdge, ui, c0, c1), ur = SEG_lastInkColumn(im, upEdge, ui, c1, c0);
  const int32_t dl = SEG_firstInkColumn(im, di, downEdge, c0, c1), dr = SEG_lastInkColumn(im, di, downEdge, c1, c0);
  return ul >= 0 && dl >= 0 && ul <= dr && dl <= ur;
}

// 0: the pieces of a and b are one line; 1: a's piece lies below b's; -1: above.
int32_t Finder::matchStrips(int32_t a, int32_t b) const {
  const int32_t l = std::min(a, b), r = std::max(a, b);
  const int32_t sh = shift(s[r].start - s[l].start);
  const int32_t fr = first(r) + sh, er = end(r) + sh;
  const int32_t lesser = std::min(thick(l), thick(r));
  if (lesser == 0) return 0;
  const int32_t overlap = std::min(end(l), er) - std::max(first(l), fr);
  if (int64_t(overlap) * 100 / lesser > SEG_MATCH_OVERLAP_PERCENT) return 0;
  if (r == l + 1 && overlap >= 1 && borderJoins(l, r, std::max(first(l), fr), std::min(end(l), er) - 1))
    return 0;
  const bool aLower = a == l ? first(l) >= fr : first(l) < fr;
  return aLower ? 1 : -1;
}

void Finder::extendStrip(int32_t k, int32_t target) const {
  SEG_STRIP& st = s[k];
  int32_t reached = U(st.scan);
  if (target > reached) {
    const int32_t stop = std::min(target, uEnd);
    bool ink = false;
    for (int32_t u = reached; u < stop; ++u) ink = inkTest(k, u);
    reached = std::max(reached, stop);
    while (ink && reached < uEnd && inkTest(k, reached)) ++reached;
  }
  st.lineEnd = U(reached);
  st.scan = U(reached);
  settleSlice(k);
}

// Strip completion after joining; false when no strip remains in the line.
bool Finder::completeStrips() const {
  for (int32_t k = 0; k <= last; ++k) {
    if (!joined(k)) continue;
    const bool prev = joined(k - 1), next = joined(k + 1);
    int32_t target = INT32_MIN;
    if (prev) {
      if (thick(k) < thick(k - 1) / 2)
        target = (k < last && next) ? (end(k - 1) + end(k + 1)) / 2
                                    : end(k - 1) - shift(s[k].start - s[k - 1].start);
    } else if (next) {
      if (thick(k) < thick(k + 1) / 2) target = end(k + 1) + shift(s[k + 1].start - s[k].start);
    } else if (thick(k) < t[0]) {
      closeStrip(k);
      continue;
    }
    if (target != INT32_MIN && target > end(k)) extendStrip(k, target);
  }
  for (int32_t k = 0; k <= last; ++k)
    if (joined(k)) return true;
  return false;
}

// Joining of several strips from the start strip outward; returns the start strip.
int32_t Finder::join() {
  int32_t start = -1;
  for (int32_t k = 0; k <= last; ++k)
    if (hasPiece(k) && (start < 0 || first(k) < first(start))) start = k;
  int32_t restarts = 0;
  const uint64_t rowABytes = s[last].offset + sliceBytes(last);
restart:
  if (area->rowA && settleFromB) std::memset(area->rowA, 0, rowABytes);
  for (int32_t k = 0; k <= last; ++k) s[k].inLine = 0;
  settleSlice(start);
  s[start].inLine = 1;
  for (int32_t dir = -1; dir <= 1; dir += 2) {
    int32_t cur = start;
    for (int32_t k = start + dir; k >= 0 && k <= last; k += dir) {
      if (!hasPiece(k)) continue;
      const int32_t r = matchStrips(cur, k);
      const int32_t inner = k - dir;  // the strip between k and cur, when cur is not adjacent
      if (r == 0) {
        if (cur != inner && (!hasPiece(inner) || matchStrips(k, inner) == 0)) continue;
        s[k].inLine = 1;
        cur = k;
        settleSlice(k);
      } else if (r == 1 && restarts < SEG_MAX_RESTARTS) {
        ++restarts;
        start = k;
        goto restart;
      }
    }
  }
  return start;
}

int32_t Finder::buildLine() const {
  SEG_LINE* line = SEG_appendLine(area);
  if (!line) return SEG_FULL;
  int32_t crossU = INT32_MAX, endU = INT32_MIN, lineStart = INT32_MAX, lineEnd = INT32_MIN;
  SEG_EXTENT* ext = SEG_extents(line);
  for (int32_t k = 0; k <= last; ++k) {
    ext[k] = SEG_EXTENT{-1, -1, {0, 0}};
    if (!joined(k)) continue;
    crossU = std::min(crossU, first(k));
    endU = std::max(endU, end(k));
    lineStart = std::min(lineStart, s[k].start);
    lineEnd = std::max(lineEnd, s[k].end - 1);
    ext[k].first = int16_t(U(first(k)));
    ext[k].last = int16_t(U(end(k) - 1));
  }
  line->crossStart = int16_t(U(crossU));
  line->thickness = int16_t(endU - crossU);
  line->lineStart = int16_t(lineStart);
  line->lineEnd = int16_t(lineEnd);
  if (area->rowA) area->keptLine = line;
  return SEG_OK;
}

int32_t Finder::run() {
  for (int32_t k = last; k >= 0; --k)
    if (s[k].inLine != 0) scanStrip(k);
  bool any = false;
  for (int32_t k = 0; k <= last; ++k) any = any || hasPiece(k);
  int32_t r = SEG_OK;
  if (!any) {
    r = SEG_NOTHING;
  } else if (last == 0) {
    s[0].inLine = 1;
    settleSlice(0);
  } else {
    join();
    if (!completeStrips()) r = SEG_JOIN_FAILED;
  }
  if (r == SEG_OK) r = buildLine();
  if (r != SEG_OK) area->keptLine = nullptr;
  return r;
}

int32_t findLine(SEG_AREA* area, uint8_t* proj, bool settleFromB) {
  // One core for SEG_findLineH and SEG_findLineV: the orientation only changes the coordinates.
  const SEG_RECT& r = area->rect;
  const bool vertical = SEG_vertical(area);
  Finder f{area, SEG_strips(area), &area->image, area->stripCount - 1, vertical,
           vertical ? r.x + r.width - 1 : 0, vertical ? r.width : r.y + r.height,
           proj, settleFromB, area->thresholds.t};
  if (f.last < 0) return SEG_NOTHING;
  return f.run();
}

int32_t SEG_findLineH(SEG_AREA* area, uint8_t* proj, bool settleFromB) {
  return findLine(area, proj, settleFromB);
}
int32_t SEG_findLineV(SEG_AREA* area, uint8_t* proj, bool settleFromB) {
  return findLine(area, proj, settleFromB);
}

}  // namespace

int32_t SEG_linesH(SEG_AREA* area) { return SEG_findLineH(area, nullptr, false); }
int32_t SEG_linesHKept1(SEG_AREA* area) { return SEG_findLineH(area, area->rowA, false); }
int32_t SEG_linesHKeptN(SEG_AREA* area) { return SEG_findLineH(area, area->rowB, true); }
int32_t SEG_linesV(SEG_AREA* area) { return SEG_findLineV(area, nullptr, false); }
int32_t SEG_linesVKept1(SEG_AREA* area) { return SEG_findLineV(area, area->rowA, false); }
int32_t SEG_linesVKeptN(SEG_AREA* area) { return SEG_findLineV(area, area->rowB, true); }
