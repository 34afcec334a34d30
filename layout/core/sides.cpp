// layout/core/sides.cpp: contour following over stored run rows, the four side traces, the
// corner test and the box tests built on them.
#include "layout/core/sides.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/core/runs.h"

namespace {

// A view of one stored row's runs. An absent, empty or out-of-range row becomes {nullptr, 0}, so
// callers test count and nothing else.
struct Row {
  const DA_RUNPAIR* pairs;
  int32_t count;
};

Row rowOf(const DA_REGION* leaf, int32_t row) {
  const DA_RUNROW* e = OBU_leafRow(leaf, row);
  // The table stores the index of the last run, not a count; a negative one marks an empty row.
  if (!e || !e->pairs || e->lastIndex < 0) return {nullptr, 0};
  return {e->pairs, e->lastIndex + 1};
}

// An empty row gives -1, the same value the cursors use for "no run".
int32_t lastIndexOf(const DA_REGION* leaf, int32_t row) { return rowOf(leaf, row).count - 1; }
int32_t firstIndexOf(const DA_REGION* leaf, int32_t row) { return rowOf(leaf, row).count ? 0 : -1; }

// Cursor indices come here unchecked: -1 and one past the end both give null, which adjacent() and
// the walks take as "no run".
const DA_RUNPAIR* runAt(const DA_REGION* leaf, int32_t row, int32_t index) {
  const Row r = rowOf(leaf, row);
  return index >= 0 && index < r.count ? &r.pairs[index] : nullptr;
}

bool adjacent(const DA_RUNPAIR* x, const DA_RUNPAIR* y, int32_t t) {
  if (!x || !y) return false;
  // The product is positive just when one run lies wholly beyond the other. Runs 10..12 and 13..15
  // give -6 * 0 = 0 with t = 1, adjacent, but -5 * -1 = 5 with t = 0, not adjacent.
  return int64_t{x->first - y->last - t} * (int64_t{x->last} - y->first + t) <= 0;
}

DA_CONTOURSTEP yieldA(const DA_CONTOUR* c) {
  // The test for a >= 0 matters on an empty row, where a and lastIndexOf are both -1 and would
  // otherwise pass as a last run.
  return {c->r, c->a, false, c->a == 0, c->a >= 0 && c->a == lastIndexOf(c->leaf, c->r)};
}
DA_CONTOURSTEP yieldB(const DA_CONTOUR* c) {
  return {c->r + 1, c->b, true, c->b == 0, c->b >= 0 && c->b == lastIndexOf(c->leaf, c->r + 1)};
}

const DA_RUNPAIR* runA(const DA_CONTOUR* c) { return runAt(c->leaf, c->r, c->a); }
const DA_RUNPAIR* runB(const DA_CONTOUR* c) { return runAt(c->leaf, c->r + 1, c->b); }

int32_t lastRowOf(const DA_REGION* leaf) { return int32_t{leaf->height} - 1; }

}  // namespace

void EDG_startContour(DA_CONTOUR* c, const DA_REGION* leaf, int32_t row, int32_t index,
                      bool preferBelow, bool back) {
  c->leaf = leaf;
  c->tolerance = leaf->runValue == 1 ? 1 : 0;
  const bool onLast = row >= lastRowOf(leaf);
  // The start run becomes A when its neighbour is to be the row below, else B. On the last or
  // first row the preference gives way, so that the other cursor gets a stored row where there is
  // one.
  const bool asA = preferBelow ? !onLast : row <= 0;
  if (asA) {
    c->r = row, c->a = index, c->mode = 0;
    // The other cursor starts at the end of its row from which stepWith scans: going forward B
    // scans rightwards from the first run and A leftwards from the last, going back the reverse.
    c->b = back ? lastIndexOf(leaf, row + 1) : firstIndexOf(leaf, row + 1);
  } else {
    c->r = row - 1, c->b = index, c->mode = 1;
    c->a = back ? firstIndexOf(leaf, row - 1) : lastIndexOf(leaf, row - 1);
  }
}

bool EDG_cursorsAdjacent(const DA_CONTOUR* c) { return adjacent(runA(c), runB(c), c->tolerance); }
bool EDG_bIsLast(const DA_CONTOUR* c) {
  return c->b >= 0 && c->b == lastIndexOf(c->leaf, c->r + 1);
}
bool EDG_aIsFirst(const DA_CONTOUR* c) { return c->a == 0; }

// One step either way round: the backward follower is the forward one with first and last
// runs, and moving on and moving back, exchanged. B moves along its row by `s`, A the other way.
static DA_CONTOURSTEP stepWith(DA_CONTOUR* c, bool back) {
  const DA_REGION* L = c->leaf;
  const int32_t t = c->tolerance;
  const int32_t s = back ? -1 : 1;
  // True when the row has another run in direction d; an index of -1 can't move either way.
  auto canMove = [L](int32_t idx, int32_t row, int32_t d) {
    return idx >= 0 && (d > 0 ? idx < lastIndexOf(L, row) : idx > 0);
  };
  auto edgeA = [L, back](int32_t row) { return back ? firstIndexOf(L, row) : lastIndexOf(L, row); };
  auto edgeB = [L, back](int32_t row) { return back ? lastIndexOf(L, row) : firstIndexOf(L, row); };
  // Says whether a scan may still find a touching run. Going forward, once B's run starts right of
  // A's end, further runs to the right lie further off still, so the scan stops.
  auto notPast = [back](const DA_RUNPAIR* a, const DA_RUNPAIR* b) {
    return back ? a->first <= b->last : b->first <= a->last;
  };
  if (c->mode == 0) {
    // A is current and looks for a run below that touches it. B may still stand at the end of its
    // row, so it is moved along until it touches A or has passed it.
    if (!adjacent(runA(c), runB(c), t)) {
      bool found = false;
      const DA_RUNPAIR* a = runA(c);
      while (a && runB(c) && notPast(a, runB(c)) && canMove(c->b, c->r + 1, s)) {
        c->b += s;
        if ((found = adjacent(a, runB(c), t))) break;
      }
      // Nothing below touches A, so the contour turns round under it: the same run is yielded
      // again, now as B with the row above as neighbour. The order counts: b takes a before a is
      // overwritten, and edgeA reads row r - 1 before r drops. From row 0, r becomes -1, and the
      // next step finds no A and turns back.
      if (!found) {
        c->b = c->a;
        c->a = edgeA(c->r - 1);
        c->r -= 1;
        c->mode = 1;
        return yieldB(c);
      }
    }
    // B also touches the run beside A, so it bridges the two. B is yielded, and A already stands
    // on the neighbour that the contour climbs next.
    if (canMove(c->a, c->r, -s) && adjacent(runAt(L, c->r, c->a - s), runB(c), t)) {
      c->a -= s;
      c->mode = 1;
      return yieldB(c);
    }
    // B lies on the last row and there is nothing to descend to. B becomes current and A goes back
    // to its scanning end, so that the next step looks for the outermost way up.
    if (c->r + 1 >= lastRowOf(L)) {
      c->a = edgeA(c->r);
      c->mode = 1;
      return yieldB(c);
    }
    // Plain descent: the window of two rows moves down one, B's run becomes A, and B waits at the
    // scanning end of the new lower row.
    c->a = c->b;
    c->r += 1;
    c->b = edgeB(c->r + 1);
    return yieldA(c);
  }
  // The mirror of the first half: B is current and A scans the row above for a run that touches
  // it.
  if (!adjacent(runB(c), runA(c), t)) {
    bool found = false;
    const DA_RUNPAIR* b = runB(c);
    while (b && runA(c) && notPast(runA(c), b) && canMove(c->a, c->r, -s)) {
      c->a -= s;
      if ((found = adjacent(b, runA(c), t))) break;
    }
    // Nothing above touches B, so the contour turns over its top and the same run is yielded
    // again, now as A.
    if (!found) {
      c->a = c->b;
      c->r += 1;
      c->b = edgeB(c->r + 1);
      c->mode = 0;
      return yieldA(c);
    }
  }
  // Here A is the bridge between B and its neighbour: A is yielded and B stands on the run to
  // descend next.
  if (canMove(c->b, c->r + 1, s) && adjacent(runAt(L, c->r + 1, c->b + s), runA(c), t)) {
    c->b += s;
    c->mode = 0;
    return yieldA(c);
  }
  // Plain ascent, the reverse of the descent above. With A on row 0 it is skipped, and the walk
  // turns along the top instead.
  if (c->r > 0) {
    c->b = c->a;
    c->r -= 1;
    c->a = edgeA(c->r);
    return yieldB(c);
  }
  c->b = edgeB(c->r + 1);
  c->mode = 0;
  return yieldA(c);
}

DA_CONTOURSTEP EDG_stepContour(DA_CONTOUR* c) { return stepWith(c, false); }
DA_CONTOURSTEP EDG_stepContourBack(DA_CONTOUR* c) { return stepWith(c, true); }

namespace {

// Steps a walk may take before it is given up: every run is met a bounded number of times per
// turn around the contour, and a trace allows at most w + 1 turns.
uint64_t stepCap(const DA_REGION* leaf) {
  return (uint64_t{leaf->runCount} * 4 + 16) * (uint64_t{leaf->width} + 2);
}

int32_t smallUnit(const DA_CTX* ctx) { return int32_t(ctx->sizes.unitSmall); }

// A horizontal side (top or bottom) from its two end runs.
struct HorizontalEnds {
  int32_t kL, kR;  // rows passed over from the side's own edge
  int32_t rowL, rowR;
  DA_RUNPAIR left, right;
};

// Scans inward from the side's edge and takes, for each end on its own, the first row whose outer
// run comes within m columns of the box. On a skewed side the two ends lie on different rows.
// False when either end is found on no row.
bool findHorizontalEnds(const DA_REGION* leaf, bool fromBottom, int32_t m, HorizontalEnds* e) {
  const int32_t h = leaf->height;
  const int32_t x0 = leaf->box.x0, x1 = leaf->box.x1;
  bool haveL = false, haveR = false;
  for (int32_t k = 0; k < h && !(haveL && haveR); ++k) {
    const int32_t row = fromBottom ? h - 1 - k : k;
    const Row r = rowOf(leaf, row);
    if (!r.count) continue;
    if (!haveL && r.pairs[0].first <= x0 + m) haveL = true, e->kL = k, e->rowL = row, e->left = r.pairs[0];
    if (!haveR && r.pairs[r.count - 1].last >= x1 - m)
      haveR = true, e->kR = k, e->rowR = row, e->right = r.pairs[r.count - 1];
  }
  return haveL && haveR;
}

// The contour walk of a top or bottom trace: rows inside the band, steps monotone, ends met.
// The start run is the walk's first current run: when the side is one run wide it is both ends.
bool walkHorizontal(const DA_REGION* leaf, const HorizontalEnds& e, bool bottom, int32_t t) {
  const int32_t bandLo = std::min(e.rowL, e.rowR) - t, bandHi = std::max(e.rowL, e.rowR) + t;
  DA_CONTOUR c;
  // Both traces use the forward follower, which runs rightwards along the bottom and leftwards
  // along the top. The bottom therefore starts at its left end and the top at its right.
  const int32_t startRow = bottom ? e.rowL : e.rowR;
  const int32_t startIdx = bottom ? 0 : lastIndexOf(leaf, e.rowR);
  const int32_t endRow = bottom ? e.rowR : e.rowL;
  const int32_t endIdx = bottom ? lastIndexOf(leaf, e.rowR) : 0;
  EDG_startContour(&c, leaf, startRow, startIdx, bottom, false);
  // Meeting the end run is not enough, as the contour may still have to go round something hanging
  // from it. The cursors have already moved with the step, so they tell whether a touching run on
  // the far side remains to be followed.
  auto arrived = [&](const DA_CONTOURSTEP& s) {
    if (s.row != endRow || s.index != endIdx) return false;
    return bottom ? (s.isB || EDG_bIsLast(&c) || !EDG_cursorsAdjacent(&c))
                  : (!s.isB || EDG_aIsFirst(&c) || !EDG_cursorsAdjacent(&c));
  };
  const bool startIsB = c.mode == 1;
  if (arrived(DA_CONTOURSTEP{startRow, startIdx, startIsB, startIdx == 0, false})) return true;
  int32_t prevRow = startRow;
  DA_RUNPAIR prev = bottom ? e.left : e.right;
  int32_t lowest = startRow, highest = startRow;
  uint32_t returns = 0;
  for (uint64_t cap = stepCap(leaf); cap--;) {
    const DA_CONTOURSTEP s = EDG_stepContour(&c);
    const DA_RUNPAIR* run = runAt(leaf, s.row, s.index);
    if (!run || s.row < bandLo || s.row > bandHi) return false;
    // The outline must not double back. On the bottom, after 40..60 a run 35..50 one row down
    // fails because 35 < 40; going up, the run's end must not fall back either. The top mirrors
    // this. Steps that stay on a row are not judged.
    if (bottom) {
      if (s.row == prevRow + 1 && run->first < prev.first) return false;
      if (s.row == prevRow - 1 && run->last < prev.last) return false;
    } else {
      if (s.row == prevRow - 1 && run->last > prev.last) return false;
      if (s.row == prevRow + 1 && run->first > prev.first) return false;
    }
    // Rows grow downwards, so `lowest` holds the largest row met and `highest` the smallest. A
    // side that descends along the walk may climb back by at most t: with lowest 12 and t = 2, row
    // 9 fails. Level and ascending sides are held to the opposite limit.
    if (e.kL > e.kR ? s.row < lowest - t : s.row > highest + t) return false;
    lowest = std::max(lowest, s.row);
    highest = std::min(highest, s.row);
    if (s.row == startRow && s.index == startIdx && ++returns > leaf->width) return false;
    if (arrived(s)) return true;
    prevRow = s.row;
    prev = *run;
  }
  return false;
}

// *seg is written just when the answer is 1; on 0 it keeps what it held.
int32_t traceHorizontal(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* seg, bool bottom) {
  const DA_BOX16& b = leaf->box;
  if (leaf->height < 2 || leaf->width < 2) {
    *seg = DA_SIDESEG{b.x0, b.y0, b.x1, b.y1};
    return 1;
  }
  if (!leaf->rowTable) return 0;
  const int32_t u = smallUnit(ctx), w = leaf->width, h = leaf->height;
  // m limits how far an end may lie from the box, in columns and in rows. With w = 400 and u = 20
  // it is min(50, 15) = 15.
  const int32_t m = std::min(w / 8, 3 * u / 4);
  HorizontalEnds e{};
  if (!findHorizontalEnds(leaf, bottom, m, &e)) return 0;
  // One end may lie deeper than m, as on a skewed side, but not both.
  if (e.kL > m && e.kR > m) return 0;
  // Turns down a side that rises or falls by more than its horizontal extent, that is, steeper
  // than 45 degrees.
  if (std::abs(e.kR - e.kL) > int32_t{e.right.last} - e.left.first) return 0;
  // The slack in rows for the walk: h = 40 and u = 20 give min(10, 7) = 7. The floor of 1 lets
  // even a small leaf have a one-row step.
  const int32_t t = std::max(1, std::min((h + 3) / 4, (u + 1) / 3));
  if (!walkHorizontal(leaf, e, bottom, t)) return 0;
  const int32_t yL = bottom ? b.y1 - e.kL : b.y0 + e.kL;
  const int32_t yR = bottom ? b.y1 - e.kR : b.y0 + e.kR;
  *seg = DA_SIDESEG{e.left.first, uint16_t(yL), e.right.last, uint16_t(yR)};
  return 1;
}

// A vertical side (left or right): the run edges followed down or up inside a window that may
// drift one pixel at a time outward from the box, with one excursion allowed.
struct VerticalWalk {
  bool right;  // the right side: run ends instead of run starts
  // lo..hi are the columns accepted as on the side, both inclusive; allowance is how far beyond
  // them one edge may stray before the window must be met again.
  int32_t lo, hi, allowance;
  // The last edge accepted, which becomes the far end of the segment.
  int32_t lastX, lastRow;
};

// Judges one yielded run's edge; false ends the walk.
bool acceptEdge(VerticalWalk* v, int32_t x, int32_t row, int32_t t) {
  if (x >= v->lo && x <= v->hi) {
    v->allowance = t;
  } else if (!v->right && x == v->hi + 1) {
    v->lo = v->hi, v->hi += 1, v->allowance = t;
  } else if (v->right && x == v->lo - 1) {
    v->hi = v->lo, v->lo -= 1, v->allowance = t;
  } else if (v->allowance > 0 && x >= v->lo - v->allowance && x <= v->hi + v->allowance) {
    v->allowance = 0;
    return true;  // tolerated, not an end
  } else {
    return false;
  }
  v->lastX = x, v->lastRow = row;
  return true;
}

void followVertical(const DA_REGION* leaf, VerticalWalk* v, int32_t startRow, int32_t startIdx,
                    bool down, int32_t t) {
  const int32_t last = lastRowOf(leaf);
  if (down ? startRow >= last : startRow <= 0) return;
  // Left side: down with the forward follower, up with the backward one; right side the other
  // way round.
  const bool back = v->right ? down : !down;
  DA_CONTOUR c;
  EDG_startContour(&c, leaf, startRow, startIdx, down, back);
  int32_t prevRow = startRow;
  for (uint64_t cap = stepCap(leaf); cap--;) {
    const DA_CONTOURSTEP s = back ? EDG_stepContourBack(&c) : EDG_stepContour(&c);
    const DA_RUNPAIR* run = runAt(leaf, s.row, s.index);
    // The run must be the outermost of its row; otherwise the contour has turned inwards and the
    // side ends at the last accepted edge.
    if (!run || !(v->right ? s.last : s.first)) return;
    const int32_t x = v->right ? run->last : run->first;
    if (!acceptEdge(v, x, s.row, t)) return;
    // Staying on the row means that the contour has turned. This comes after acceptEdge, so the
    // turning run can still count as the end.
    if (s.row == prevRow) return;
    if (s.row == (down ? last : 0)) {
      // On the final row the edge is recorded even when it was merely tolerated, which acceptEdge
      // doesn't do.
      v->lastX = x, v->lastRow = s.row;
      return;
    }
    prevRow = s.row;
  }
}

// First row from the top (or bottom) whose first (or last) run reaches the box edge within a
// pixel; m + 1 when none does within m + 1 rows.
int32_t edgeRow(const DA_REGION* leaf, bool fromBottom, bool right, int32_t m) {
  const int32_t h = leaf->height;
  for (int32_t k = 0; k <= m && k < h; ++k) {
    const Row r = rowOf(leaf, fromBottom ? h - 1 - k : k);
    if (!r.count) continue;
    if (right ? r.pairs[r.count - 1].last >= leaf->box.x1 - 1 : r.pairs[0].first <= leaf->box.x0 + 1)
      return k;
  }
  return m + 1;
}

int32_t traceVertical(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* seg, bool right) {
  const DA_BOX16& b = leaf->box;
  if (leaf->height < 2 || leaf->width < 2) {
    const uint16_t x = right ? b.x1 : b.x0;
    *seg = DA_SIDESEG{x, b.y0, x, b.y1};
    return 1;
  }
  if (!leaf->rowTable) return 0;
  const int32_t u = smallUnit(ctx), w = leaf->width, h = leaf->height;
  // The longer dimension, compared in steps of 8 so that near-equal sizes use the width: 203 by
  // 206 gives 203, and m = min(25, 51) = 25.
  const int32_t M = (w & ~7) >= (h & ~7) ? w : h;
  const int32_t m = std::min(M / 8, h / 4);
  // There is no floor here: a small unit below 5 gives t = 0, and then no edge may stray outside
  // the window.
  const int32_t t = std::min((w + 3) / 4, (u - 1) / 4);
  const int32_t kT = edgeRow(leaf, false, right, m);
  // When the top reaches the box edge within a row, the bottom isn't scanned. kB is then an
  // assumed value that leads to the comparison of edges below.
  const int32_t kB = kT <= 1 ? kT : edgeRow(leaf, true, right, m);
  if (kT > m && kB > m) return 0;
  auto edgeOf = [&](int32_t row) {
    const Row r = rowOf(leaf, row);
    if (!r.count) return right ? int32_t{b.x1} : int32_t{b.x0};
    return right ? int32_t{r.pairs[r.count - 1].last} : int32_t{r.pairs[0].first};
  };
  // Start from the end that reaches the box edge at least two rows sooner, or, when they are about
  // equal, from the one lying further out, the top on a tie. The window slides inwards only, so a
  // left side with its top at 10 and bottom at 14 can be followed from 10 but not from 14.
  bool fromTop = false;
  if (kT <= m) {
    if (kB > m || (std::abs(kT - kB) >= 2 && kT < kB)) {
      fromTop = true;
    } else if (std::abs(kT - kB) < 2) {
      const int32_t te = edgeOf(kT), be = edgeOf(h - 1 - kB);
      fromTop = right ? te >= be : te <= be;
    }
  }
  const int32_t startRow = fromTop ? kT : h - 1 - kB;
  const int32_t xs = edgeOf(startRow);
  VerticalWalk v{right, 0, 0, 0, xs, startRow};
  // The first window is the start edge and the column outside it, kept within the box.
  if (right)
    v.lo = xs, v.hi = std::min(xs + 1, int32_t{b.x1});
  else
    v.lo = std::max(xs - 1, int32_t{b.x0}), v.hi = xs;
  const int32_t startIdx = right ? lastIndexOf(leaf, startRow) : 0;
  followVertical(leaf, &v, startRow, startIdx, fromTop, t);
  // The rows missed at both ends together may not exceed m. With h = 100, m = 12 and kT = 3,
  // ending on row 92 misses 7, within the 9 left; ending on row 89 misses 10 and fails.
  const bool straight = fromTop ? (h - 1 - v.lastRow) <= m - kT : v.lastRow <= m - kB;
  if (!straight) {
    *seg = DA_SIDESEG{};
    return 0;
  }
  // Rows count from the box's top, hence the added y0. The segment is stored top end first
  // whichever way it was walked, as the corner tests rely on it.
  const uint16_t sx = uint16_t(xs), sy = uint16_t(b.y0 + startRow);
  const uint16_t ex = uint16_t(v.lastX), ey = uint16_t(b.y0 + v.lastRow);
  *seg = fromTop ? DA_SIDESEG{sx, sy, ex, ey} : DA_SIDESEG{ex, ey, sx, sy};
  return 1;
}

// The two flag bits of a side and the member that holds its segment, so that one piece of code
// serves all four sides.
struct SideInfo {
  uint16_t traced, straight;
  DA_SIDESEG DA_DETAIL::*seg;
};

SideInfo sideInfo(int32_t side) {
  switch (side) {
    case EDG_LEFT: return {EDG_TRACED_LEFT, EDG_STRAIGHT_LEFT, &DA_DETAIL::leftSide};
    case EDG_TOP: return {EDG_TRACED_TOP, EDG_STRAIGHT_TOP, &DA_DETAIL::topSide};
    case EDG_RIGHT: return {EDG_TRACED_RIGHT, EDG_STRAIGHT_RIGHT, &DA_DETAIL::rightSide};
    // A value other than left, top or right is taken as the bottom, as in the switch of
    // EDG_traceOnDemand.
    default: return {EDG_TRACED_BOTTOM, EDG_STRAIGHT_BOTTOM, &DA_DETAIL::bottomSide};
  }
}

// A side as the box tests see it: traced on demand and within 4 degrees.
bool boxSide(DA_CTX* ctx, DA_REGION* leaf, int32_t side) {
  if (!EDG_traceOnDemand(ctx, leaf, side)) return false;
  const DA_SIDESEG& s = leaf->detail->*sideInfo(side).seg;
  return std::abs(int32_t{EDG_sideSlope(s, side)}) <= EDG_STRAIGHT_SLOPE_MAX;
}

// Corner tolerance: a sixteenth of the size, at least 1; a width of 100 allows 6 columns.
int32_t sx(const DA_REGION* l) { return l->width < 32 ? 1 : l->width / 16; }
int32_t sy(const DA_REGION* l) { return l->height < 32 ? 1 : l->height / 16; }

bool joined(const DA_REGION* l, uint16_t xa, uint16_t ya, uint16_t xb, uint16_t yb) {
  return EDG_endsJoined(l, xa, ya, xb, yb, sx(l), sy(l)) != 0;
}

// The four corners, each as the two end points the box tests compare.
bool topLeft(const DA_REGION* l) {
  const DA_DETAIL* d = l->detail;
  return joined(l, d->topSide.x0, d->topSide.y0, d->leftSide.x0, d->leftSide.y0);
}
bool topRight(const DA_REGION* l) {
  const DA_DETAIL* d = l->detail;
  return joined(l, d->rightSide.x0, d->rightSide.y0, d->topSide.x1, d->topSide.y1);
}
bool bottomLeft(const DA_REGION* l) {
  const DA_DETAIL* d = l->detail;
  return joined(l, d->leftSide.x1, d->leftSide.y1, d->bottomSide.x0, d->bottomSide.y0);
}
bool bottomRight(const DA_REGION* l) {
  const DA_DETAIL* d = l->detail;
  return joined(l, d->bottomSide.x1, d->bottomSide.y1, d->rightSide.x1, d->rightSide.y1);
}

}  // namespace

int32_t EDG_traceTop(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* seg) {
  return ctx && leaf && seg ? traceHorizontal(ctx, leaf, seg, false) : 0;
}
int32_t EDG_traceBottom(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* seg) {
  return ctx && leaf && seg ? traceHorizontal(ctx, leaf, seg, true) : 0;
}
int32_t EDG_traceLeft(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* seg) {
  return ctx && leaf && seg ? traceVertical(ctx, leaf, seg, false) : 0;
}
int32_t EDG_traceRight(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* seg) {
  return ctx && leaf && seg ? traceVertical(ctx, leaf, seg, true) : 0;
}

int32_t EDG_traceOnDemand(DA_CTX* ctx, DA_REGION* leaf, int32_t side) {
  if (!ctx || !leaf || !leaf->detail) return 0;
  DA_DETAIL* d = leaf->detail;
  const SideInfo s = sideInfo(side);
  if (!(d->detailFlags & s.traced)) {
    int32_t ok = 0;
    switch (side) {
      case EDG_LEFT: ok = EDG_traceLeft(ctx, leaf, &(d->*s.seg)); break;
      case EDG_TOP: ok = EDG_traceTop(ctx, leaf, &(d->*s.seg)); break;
      case EDG_RIGHT: ok = EDG_traceRight(ctx, leaf, &(d->*s.seg)); break;
      default: ok = EDG_traceBottom(ctx, leaf, &(d->*s.seg)); break;
    }
    // The traced bit is set on failure too, so a side that isn't straight is not walked again.
    // While the bit stays set, a change in the run rows goes unnoticed.
    d->detailFlags |= s.traced;
    if (ok) d->detailFlags |= s.straight;
  }
  return (d->detailFlags & s.straight) ? 1 : 0;
}

int32_t EDG_isStraightSide(DA_CTX* ctx, DA_REGION* leaf, int32_t side) {
  return ctx && leaf && leaf->detail && boxSide(ctx, leaf, side) ? 1 : 0;
}

int16_t EDG_sideSlope(const DA_SIDESEG& seg, int32_t side) {
  const bool horizontal = side == EDG_TOP || side == EDG_BOTTOM;
  const int32_t a = horizontal ? seg.x1 - seg.x0 : seg.y1 - seg.y0;
  // For vertical sides the difference is taken the other way round, so that all sides of a turned
  // box get the same sign: a top falling to the right and a left side leaning to the left as it
  // goes down are both positive.
  const int32_t b = horizontal ? seg.y1 - seg.y0 : seg.x0 - seg.x1;
  // The largest value fails the limit in boxSide, so a segment without length doesn't count as
  // straight there.
  if (a == 0) return 32767;
  // On a short side a single pixel would exceed the limit: 1 in 14 is 714, above 698, while 1 in
  // 15 is 666. One pixel of offset is therefore set to the limit itself and still passes.
  if (a < 15 && b >= -1 && b <= 1) return static_cast<int16_t>(b * EDG_STRAIGHT_SLOPE_MAX);
  const int64_t s = int64_t{b} * 10000 / a;
  return static_cast<int16_t>(std::clamp<int64_t>(s, -32767, 32767));
}

int32_t EDG_endsJoined(const DA_REGION* leaf, int32_t xA, int32_t yA, int32_t xB, int32_t yB,
                       int32_t sxTol, int32_t syTol) {
  if (!leaf) return 0;
  // Fails only when the points are apart in both directions; being close in one is enough to go
  // on.
  if (std::abs(xA - xB) > sxTol && std::abs(yA - yB) > syTol) return 0;
  if (xA == xB && yA == yB) return 1;
  const int32_t rowA = yA - leaf->box.y0, rowB = yB - leaf->box.y0;
  const Row ra = rowOf(leaf, rowA), rb = rowOf(leaf, rowB);
  if (!ra.count || !rb.count) return 0;
  // A point is taken to lie on the left outline when it is the start of its row's first run, and
  // otherwise on the right outline, at the end of the last run.
  const bool firstA = ra.pairs[0].first == xA, firstB = rb.pairs[0].first == xB;
  // Points on opposite outlines are accepted without a walk.
  if (firstA != firstB) return 1;
  // The forward contour climbs the right outline and descends the left. When B lies against that
  // direction from A, the walk would lead away from it, and the points are accepted as they are.
  if ((!firstA && yA < yB) || (firstA && yA > yB)) return 1;
  const int32_t idxA = firstA ? 0 : ra.count - 1, idxB = firstB ? 0 : rb.count - 1;
  DA_CONTOUR c;
  EDG_startContour(&c, leaf, rowA, idxA, yB > yA, false);
  const int32_t lo = std::min(rowA, rowB), hi = std::max(rowA, rowB);
  // Bounded: a walk from A reaches B, or leaves the rows between them, within twice the runs.
  for (uint64_t cap = uint64_t{leaf->runCount} * 2 + 4; cap--;) {
    const DA_CONTOURSTEP s = EDG_stepContour(&c);
    if (s.row == rowB && s.index == idxB) return 1;
    if (s.row < lo || s.row > hi) return 0;
  }
  return 0;
}

int32_t EDG_isClosedBox(DA_CTX* ctx, DA_REGION* leaf) {
  if (!ctx || !leaf || !leaf->detail) return 0;
  // All four sides are settled before a corner is looked at, since the corner tests read all the
  // segments.
  for (int32_t side : {EDG_TOP, EDG_BOTTOM, EDG_LEFT, EDG_RIGHT})
    if (!boxSide(ctx, leaf, side)) return 0;
  return topLeft(leaf) && topRight(leaf) && bottomLeft(leaf) && bottomRight(leaf) ? 1 : 0;
}

int32_t EDG_isOpenBox(DA_CTX* ctx, DA_REGION* leaf) {
  if (!ctx || !leaf || !leaf->detail) return 0;
  const bool top = boxSide(ctx, leaf, EDG_TOP), bottom = boxSide(ctx, leaf, EDG_BOTTOM);
  if (!top && !bottom) return 0;
  const bool left = boxSide(ctx, leaf, EDG_LEFT);
  // With fewer than two of these three sides straight, the right one can't bring the count to
  // three, so its trace is saved.
  if (int(top) + int(bottom) + int(left) < 2) return 0;
  const bool right = boxSide(ctx, leaf, EDG_RIGHT);
  // Exactly three: four straight sides are not an open box, even if their corners don't join.
  if (int(top) + int(bottom) + int(left) + int(right) != 3) return 0;
  uint16_t code = 0;
  bool ok = false;
  // Just the two corners between the three straight sides are compared; the open side has no
  // usable segment.
  if (!top) ok = bottomLeft(leaf) && bottomRight(leaf), code = 0x10;
  else if (!bottom) ok = topLeft(leaf) && topRight(leaf), code = 0x30;
  else if (!right) ok = topLeft(leaf) && bottomLeft(leaf), code = 0x20;
  else ok = topRight(leaf) && bottomRight(leaf), code = 0x00;
  // On 0 the open-side bits stay as they were, and 0x00 also stands for an open left side, so they
  // mean something only after an answer of 1.
  if (!ok) return 0;
  // A code from an earlier answer is replaced, not mixed with this one.
  leaf->detail->detailFlags = uint16_t((leaf->detail->detailFlags & ~EDG_OPEN_SIDE_MASK) | code);
  return 1;
}

int32_t EDG_hasStraightCorner(DA_CTX* ctx, DA_REGION* leaf) {
  if (!ctx || !leaf || !leaf->detail) return 0;
  const bool top = boxSide(ctx, leaf, EDG_TOP), bottom = boxSide(ctx, leaf, EDG_BOTTOM);
  if (!top && !bottom) return 0;
  const bool left = boxSide(ctx, leaf, EDG_LEFT), right = boxSide(ctx, leaf, EDG_RIGHT);
  if (!left && !right) return 0;
  // Each corner is tested only when both its sides are straight, because a failed trace may leave
  // its segment unset.
  if (top && left && topLeft(leaf)) return 1;
  if (top && right && topRight(leaf)) return 1;
  if (bottom && left && bottomLeft(leaf)) return 1;
  if (bottom && right && bottomRight(leaf)) return 1;
  return 0;
}

int32_t EDG_countStraightSides(DA_CTX* ctx, DA_REGION* leaf) {
  if (!ctx || !leaf || !leaf->detail) return 0;
  int32_t n = 0;
  // Each straight side adds 1 whether or not it meets its neighbours; corners play no part in the
  // count.
  for (int32_t side : {EDG_TOP, EDG_BOTTOM, EDG_LEFT, EDG_RIGHT}) n += boxSide(ctx, leaf, side);
  return n;
}
