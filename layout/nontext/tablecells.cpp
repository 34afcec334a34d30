// layout/nontext/tablecells.cpp: table cells and cell content (layout/nontext/tablecells.h):
// placing a candidate's regions on its grid, making and merging cells, choosing each cell's
// content, and the frame test of box analysis.
#include "layout/nontext/tablecells.h"

#include <algorithm>
#include <cstring>

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/runs.h"
#include "layout/core/sides.h"
#include "layout/nontext/geometry.h"
#include "layout/nontext/reextract.h"
#include "layout/nontext/regionlists.h"
#include "layout/nontext/tablegrid.h"
#include "layout/text/inktests.h"

namespace {

// Detail flags caching the closed-box and open-box answers of a region.
inline constexpr uint16_t CLOSED_ASKED = 0x1;
inline constexpr uint16_t CLOSED_BOX = 0x2;
inline constexpr uint16_t OPEN_ASKED = 0x4;
inline constexpr uint16_t OPEN_BOX = 0x8;

int32_t unitSmall(const DA_CTX* ctx) { return static_cast<int32_t>(ctx->sizes.unitSmall); }

// Needs r->detail, which placeOne and TBL_frameInnerRegion see to before they call. The answer
// describes the region as it was at the first question; a later change of its box does not by
// itself make the test run again.
bool closedBox(DA_CTX* ctx, DA_REGION* r) {
  DA_DETAIL* d = r->detail;
  if (!(d->detailFlags & CLOSED_ASKED)) {
    d->detailFlags |= CLOSED_ASKED;
    if (EDG_isClosedBox(ctx, r)) d->detailFlags |= CLOSED_BOX;
  }
  return (d->detailFlags & CLOSED_BOX) != 0;
}

bool openBox(DA_CTX* ctx, DA_REGION* r) {
  DA_DETAIL* d = r->detail;
  if (!(d->detailFlags & OPEN_ASKED)) {
    d->detailFlags |= OPEN_ASKED;
    if (EDG_isOpenBox(ctx, r)) d->detailFlags |= OPEN_BOX;
  }
  return (d->detailFlags & OPEN_BOX) != 0;
}

DA_GRIDENTRY& entryAt(const DA_TABLECAND* k, uint32_t c, uint32_t r) { return k->grid[c][r]; }

// The cell's rectangle on the grid boundaries.
DA_BOX16 gridRect(const DA_TABLECAND* k, const DA_TABLECELL* j) {
  // An axis has count + 1 boundaries, so lastCol + 1 is valid for the last column too. A cell over
  // columns 1 to 2 reaches from bounds[1] to bounds[3].
  return DA_BOX16{k->xAxis.bounds[j->firstCol].position, k->yAxis.bounds[j->firstRow].position,
                  k->xAxis.bounds[j->lastCol + 1].position,
                  k->yAxis.bounds[j->lastRow + 1].position};
}

// Walks the regions that speak for a cell: its content region alone when set, else its chain.
template <class F>
void forCellRegions(const DA_TABLECELL* j, uint64_t cap, F&& f) {
  if (j->contentRegion) {
    f(j->contentRegion);
    return;
  }
  for (DA_OBJ* o = j->regionFirst; o && cap--; o = o->chain) f(static_cast<DA_REGION*>(o));
}
template <class F>
void forChain(const DA_TABLECELL* j, uint64_t cap, F&& f) {
  // The next link is read before f runs, so f may clear or rewrite the region's chain, as the end
  // of reextractCells does.
  for (DA_OBJ* o = j->regionFirst; o && cap--;) {
    DA_OBJ* next = o->chain;
    f(static_cast<DA_REGION*>(o));
    o = next;
  }
}

bool innerMeets(const DA_REGION* f, const DA_BOX16& box, uint64_t cap) {
  for (const DA_REGION* i = f->innerFirst; i && cap--; i = static_cast<const DA_REGION*>(i->next))
    if (OBJ_boxesMeet(i->box, box)) return true;
  return false;
}

// ---- Placement -------------------------------------------------------------------------------

// More than 80 % of r's box lies inside `box`.
bool mostlyInside(const DA_REGION* r, const DA_BOX16& box) {
  const int32_t ow = std::min(r->box.x1, box.x1) - std::max(r->box.x0, box.x0) + 1;
  const int32_t oh = std::min(r->box.y1, box.y1) - std::max(r->box.y0, box.y0) + 1;
  if (ow <= 0 || oh <= 0) return false;
  // The quotient is a whole percentage, so 80 fails and 81 passes: a 10 x 10 region with 9 x 9
  // pixels inside gives 81. The 64-bit factor keeps the product from overflowing.
  return int64_t{100} * ow * oh / (int64_t{r->width} * r->height) > 80;
}

// Grows K's box over the regions beside its members; the walk's ends.
void growOverNeighbours(DA_TABLECAND* k, DA_REGION** start, DA_REGION** end, uint64_t cap) {
  // Both ends come from the member groups, so this must run before placeOne starts to release
  // them.
  DA_REGION* first = TBL_firstMember(k);
  DA_REGION* last = TBL_lastMember(k);
  *start = first;
  *end = last;
  // Runs forward from the last member while regions end no lower than the candidate's box. That
  // edge is read anew at each step, so a region that enlarges the box can let the walk go further.
  for (DA_REGION* x = last; x && cap-- && x->box.y1 <= k->box.y1;
       x = static_cast<DA_REGION*>(x->next)) {
    if (!mostlyInside(x, k->box)) continue;
    OBJ_growBox(&k->box, x->box);
    *end = x;
  }
  for (DA_REGION* x = first; x && cap-- && x->box.y1 >= k->box.y0;
       x = static_cast<DA_REGION*>(x->prev)) {
    if (!mostlyInside(x, k->box)) continue;
    OBJ_growBox(&k->box, x->box);
    *start = x;
  }
  // The outer boundaries must follow the grown box, because lastIndex, fitsAxis and gridRect read
  // positions from the axes and not from the box. The inner ones stay where the profile put them.
  OBJ_setDims(k);
  k->xAxis.bounds[0].position = k->box.x0;
  k->xAxis.bounds[k->xAxis.count].position = k->box.x1;
  k->yAxis.bounds[0].position = k->box.y0;
  k->yAxis.bounds[k->yAxis.count].position = k->box.y1;
}

// The last index whose boundary lies at or before `hi` (from the carried index down), one lower
// when the region only reaches into that boundary's separator; never below 0.
int32_t lastIndex(const DA_TABLEAXIS& a, int32_t* carried, int32_t lo, int32_t hi, int32_t hu) {
  // The carried index only falls, which suits a walk that meets regions in falling order of their
  // far edge. It keeps the value before the reduction below, since that concerns this region
  // alone.
  int32_t i = *carried;
  while (i > 0 && a.bounds[i].position > hi) --i;
  *carried = i;
  const DA_GRIDBOUND& b = a.bounds[i];
  // With boundaries at 0, 50 and 100, half width 2 and hu 3, a region from 10 to 52 starts at
  // index 1, but 52 < 55 and 10 < 50, so it ends in column 0.
  if (i > 0 && hi < int32_t{b.position} + b.halfWidth + hu && lo < b.position) return i - 1;
  return i;
}
// The largest index up to `last` whose separator starts before `lo`; 0 when none does.
int32_t firstIndex(const DA_TABLEAXIS& a, int32_t last, int32_t lo, int32_t hu) {
  // A region that starts slightly before a boundary counts as starting behind it: for a boundary
  // at 50 with half width 2 and hu 3 the separator starts at 45, so lo = 47 gives that index.
  // Falling through to 0 keeps the span inside the grid.
  for (int32_t i = last; i >= 0; --i)
    if (int32_t{a.bounds[i].position} - (a.bounds[i].halfWidth + hu) < lo) return i;
  return 0;
}

bool fitsAxis(const DA_TABLEAXIS& a, int32_t first, int32_t last, int32_t lo, int32_t hi) {
  // TBL_buildGrid derives the margin from the modal gap, which is negative when neighbours
  // overlap, and stores it through an unsigned cast; going through int16_t brings the sign back.
  const int32_t m = static_cast<int16_t>(a.boundMargin);
  const DA_GRIDBOUND& f = a.bounds[first];
  const DA_GRIDBOUND& l = a.bounds[last + 1];
  // The region must come close to both outer boundaries of its span. With a near boundary at 50,
  // half width 2 and margin 3, lo may be at most 57.
  return lo <= f.position + f.halfWidth + m + 2 && hi >= l.position - l.halfWidth - m - 2;
}

// A region goes to one grid only: DA_LEAF_TABLETAKEN bars it once placed, and a member of another
// candidate is left to that candidate even when it lies inside this box.
bool placeable(const DA_TABLECAND* k, DA_REGION* x) {
  if (!OBJ_boxWithin(x->box, k->box) || (x->leafFlags & DA_LEAF_TABLETAKEN)) return false;
  if (!(x->leafFlags & DA_LEAF_TABLEMEMBER)) return true;
  DA_GROUP* g = TBL_memberGroup(x);
  return g && g->parent == k;
}

// The group hangs on x->chain, the link that TBL_addCell uses for the regions of a cell, so it has
// to go first. DA_LEAF_TABLEMEMBER stays set and still tells members from other regions
// afterwards.
void releaseMemberGroup(DA_CTX* ctx, DA_TABLECAND* k, DA_REGION* x) {
  DA_GROUP* g = TBL_memberGroup(x);
  if (!g) return;
  OBJ_unlinkFrom(&k->firstChild, &k->lastChild, g);
  g->parent = nullptr;
  g->chain = nullptr;
  g->nextSibling = g->prevSibling = nullptr;
  GRP_releaseRecord(ctx, g);
  x->chain = nullptr;
}

// Pushing in front reverses the backward walk of TBL_placeRegions, so the list ends up in
// inner-list order and TBL_placeRecorded works through it from there.
void pushPlacement(DA_PLACEMENT** first, DA_PLACEMENT** last, DA_PLACEMENT* p) {
  p->prev = nullptr;
  p->next = *first;
  if (*first)
    (*first)->prev = p;
  else
    *last = p;
  *first = p;
}

struct Carried {
  int32_t r, c;
  int32_t prevY1 = -1;
};

int32_t placeOne(DA_CTX* ctx, DA_TABLECAND* k, DA_REGION* x, Carried* at) {
  const int32_t hu = std::max(unitSmall(ctx) / 2, 1);
  x->leafFlags |= DA_LEAF_TABLETAKEN;
  // Regions with the same lower edge are taken to come from right to left, so the column index can
  // be carried between them; a new lower edge starts again at the last column.
  if (x->box.y1 != at->prevY1) at->c = k->xAxis.count - 1;
  at->prevY1 = x->box.y1;
  DA_PLACEMENT p{};
  p.region = x;
  const int32_t lr = lastIndex(k->yAxis, &at->r, x->box.y0, x->box.y1, hu);
  const int32_t lc = lastIndex(k->xAxis, &at->c, x->box.x0, x->box.x1, hu);
  const int32_t fc = firstIndex(k->xAxis, lc, x->box.x0, hu);
  const int32_t fr = firstIndex(k->yAxis, lr, x->box.y0, hu);
  p.firstCol = static_cast<uint16_t>(fc), p.lastCol = static_cast<uint16_t>(lc);
  p.firstRow = static_cast<uint16_t>(fr), p.lastRow = static_cast<uint16_t>(lr);
  // closedBox keeps its answer in the detail record, and nameCell later stores the cell there, so
  // the record must exist by now.
  if (!x->detail) x->detail = LAE_newDetail(ctx);
  if (!x->detail) return -6;
  x->leafFlags &= ~(DA_LEAF_GRIDCLOSED | DA_LEAF_GRIDFITS | DA_LEAF_GRIDONE | DA_LEAF_GRIDPLACED);
  const bool closed = closedBox(ctx, x);
  if (closed) x->leafFlags |= DA_LEAF_GRIDCLOSED;
  const bool fits = fitsAxis(k->xAxis, fc, lc, x->box.x0, x->box.x1) &&
                    fitsAxis(k->yAxis, fr, lr, x->box.y0, x->box.y1);
  if (fits) x->leafFlags |= DA_LEAF_GRIDFITS;
  p.single = fc == lc && fr == lr ? 1 : 0;
  if (p.single) x->leafFlags |= DA_LEAF_GRIDONE;
  p.closedFits = closed && fits ? 1 : 0;
  releaseMemberGroup(ctx, k, x);
  const bool member = (x->leafFlags & DA_LEAF_TABLEMEMBER) != 0;
  // A member that is a fitting closed box or lies in one grid position becomes a cell straight
  // away; the local record is enough because TBL_addCell keeps no pointer to it. The other regions
  // wait, so that they can join cells already there.
  if (member && (p.closedFits || p.single)) return TBL_addCell(ctx, k, x, &p);
  auto* rec = static_cast<DA_PLACEMENT*>(LAE_poolTake(ctx, sizeof(DA_PLACEMENT)));
  if (!rec) return -6;
  *rec = p;
  if (member)
    pushPlacement(&k->memberPlacementFirst, &k->memberPlacementLast, rec);
  else
    pushPlacement(&k->otherPlacementFirst, &k->otherPlacementLast, rec);
  x->leafFlags |= DA_LEAF_GRIDPLACED;
  return 1;
}

// ---- Cells -----------------------------------------------------------------------------------

void unmarkSpan(DA_TABLECAND* k, const DA_TABLECELL* j) {
  for (uint32_t r = j->firstRow; r <= j->lastRow; ++r)
    for (uint32_t c = j->firstCol; c <= j->lastCol; ++c) entryAt(k, c, r).cover = nullptr;
}

void growSpan(DA_TABLECELL* j, uint16_t c0, uint16_t r0, uint16_t c1, uint16_t r1) {
  j->firstCol = std::min(j->firstCol, c0);
  j->firstRow = std::min(j->firstRow, r0);
  j->lastCol = std::max(j->lastCol, c1);
  j->lastRow = std::max(j->lastRow, r1);
}

void unlinkCell(DA_TABLECAND* k, DA_TABLECELL* j) {
  if (k->cellFirst == j) k->cellFirst = j->next;
  if (k->cellLast == j) k->cellLast = j->prev;
  if (j->prev) j->prev->next = j->next;
  if (j->next) j->next->prev = j->prev;
  j->next = j->prev = nullptr;
}

void nameCell(DA_REGION* x, DA_TABLECELL* j) {
  if (x->detail) x->detail->cell = j;
}

}  // namespace

// The result is the anchor, which may lie outside the span asked for: a cell over columns 1 and 2
// of row 0 is anchored at grid[2][0], and asking for column 1 alone still yields that entry.
DA_GRIDENTRY* TBL_gridFind(DA_GRIDENTRY** grid, uint16_t c0, uint16_t r0, uint16_t c1,
                           uint16_t r1) {
  if (!grid) return nullptr;
  for (uint32_t r = r0; r <= r1; ++r)
    for (uint32_t c = c0; c <= c1; ++c)
      if (grid[c][r].cover) return grid[c][r].cover;
  return nullptr;
}

void TBL_gridMark(DA_GRIDENTRY** grid, DA_GRIDENTRY* anchor, uint16_t c0, uint16_t r0, uint16_t c1,
                  uint16_t r1) {
  if (!grid) return;
  for (uint32_t r = r0; r <= r1; ++r)
    for (uint32_t c = c0; c <= c1; ++c) grid[c][r].cover = anchor;
}

// Makes a cell for x, or adds x to the cell that already covers part of its span and then absorbs
// further cells the larger span reaches. p is only read. Null arguments return 1 without a change;
// -6 means no memory for a new cell.
int32_t TBL_addCell(DA_CTX* ctx, DA_TABLECAND* k, DA_REGION* x, DA_PLACEMENT* p) {
  if (!ctx || !k || !x || !p || !k->grid) return 1;
  DA_GRIDENTRY* e = TBL_gridFind(k->grid, p->firstCol, p->firstRow, p->lastCol, p->lastRow);
  if (!e || !e->cell) {
    auto* j = static_cast<DA_TABLECELL*>(LAE_poolTake(ctx, sizeof(DA_TABLECELL)));
    if (!j) return -6;
    std::memset(static_cast<void*>(j), 0, sizeof *j);
    j->next = k->cellFirst;
    if (k->cellFirst)
      k->cellFirst->prev = j;
    else
      k->cellLast = j;
    k->cellFirst = j;
    DA_GRIDENTRY* a = &entryAt(k, p->lastCol, p->lastRow);
    a->cell = j;
    x->chain = nullptr;
    j->regionFirst = j->regionLast = x;
    nameCell(x, j);
    j->firstCol = p->firstCol, j->firstRow = p->firstRow;
    j->lastCol = p->lastCol, j->lastRow = p->lastRow;
    j->regionCount = 1;
    if (!p->single) {
      j->contentRegion = x;
      TBL_gridMark(k->grid, a, p->firstCol, p->firstRow, p->lastCol, p->lastRow);
    } else {
      j->contentRegion = p->closedFits ? x : nullptr;
      a->cover = a;
    }
    return 1;
  }
  DA_TABLECELL* j = e->cell;
  x->chain = j->regionFirst;
  j->regionFirst = x;
  if (!j->regionLast) j->regionLast = x;
  nameCell(x, j);
  j->regionCount += 1;
  // With several regions in the cell, no single one speaks for it any more; clearing this makes
  // forCellRegions walk the whole chain and leaves the choice to TBL_cellContent or foldCell.
  j->contentRegion = nullptr;
  // The anchor sits at the last column and row, which growSpan may move, so the old anchor and its
  // covers go before the span grows.
  e->cell = nullptr;
  unmarkSpan(k, j);
  growSpan(j, p->firstCol, p->firstRow, p->lastCol, p->lastRow);
  uint64_t cap = OBJ_walkCap(ctx);
  // One cell is absorbed per round, and the search is repeated because the span may have grown. A
  // cell over columns 0 to 1 that gets a region over 1 to 3 swallows a cell over 3 to 4 and ends
  // as 0 to 4.
  for (DA_GRIDENTRY* f; cap-- && (f = TBL_gridFind(k->grid, j->firstCol, j->firstRow, j->lastCol,
                                                   j->lastRow)) != nullptr;) {
    DA_TABLECELL* g = f->cell;
    f->cell = nullptr;
    if (!g || g == j) {  // a stale cover: nothing else anchored there
      for (uint32_t r = j->firstRow; r <= j->lastRow; ++r)
        for (uint32_t c = j->firstCol; c <= j->lastCol; ++c)
          if (entryAt(k, c, r).cover == f) entryAt(k, c, r).cover = nullptr;
      continue;
    }
    unlinkCell(k, g);
    // The detail records must name j before g is freed, or they would point to a returned record.
    forChain(g, OBJ_walkCap(ctx), [&](DA_REGION* r) { nameCell(r, j); });
    if (g->regionFirst) {
      if (j->regionLast)
        j->regionLast->chain = g->regionFirst;
      else
        j->regionFirst = g->regionFirst;
      j->regionLast = g->regionLast;
    }
    j->regionCount += g->regionCount;
    unmarkSpan(k, g);
    growSpan(j, g->firstCol, g->firstRow, g->lastCol, g->lastRow);
    LAE_poolFree(ctx, g, sizeof(DA_TABLECELL));
  }
  DA_GRIDENTRY* a = &entryAt(k, j->lastCol, j->lastRow);
  a->cell = j;
  TBL_gridMark(k->grid, a, j->firstCol, j->firstRow, j->lastCol, j->lastRow);
  return 1;
}

int32_t TBL_placeRegions(DA_CTX* ctx, DA_TABLECAND* k) {
  if (!ctx || !k || !k->xAxis.bounds || !k->yAxis.bounds || !k->grid) return 1;
  const uint64_t cap = OBJ_walkCap(ctx);
  DA_REGION* start = nullptr;
  DA_REGION* end = nullptr;
  growOverNeighbours(k, &start, &end, cap);
  // Both indices start at the last row and column because the regions are walked backward, from
  // the lowest upwards.
  Carried at{k->yAxis.count - 1, k->xAxis.count - 1};
  uint64_t steps = cap;
  for (DA_REGION* x = end; x && steps--;) {
    DA_REGION* prev = x == start ? nullptr : static_cast<DA_REGION*>(x->prev);
    if (placeable(k, x)) {
      const int32_t rc = placeOne(ctx, k, x, &at);
      if (rc != 1) return rc;
    }
    x = prev;
  }
  return 1;
}

int32_t TBL_placeRecorded(DA_CTX* ctx, DA_TABLECAND* k, DA_PLACEMENT** first, DA_PLACEMENT** last) {
  if (!ctx || !k || !first || !last) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  while (*first && cap--) {
    DA_PLACEMENT* p = *first;
    *first = p->next;
    if (*first)
      (*first)->prev = nullptr;
    else
      *last = nullptr;
    const int32_t rc = TBL_addCell(ctx, k, p->region, p);
    if (rc != 1) return rc;
    LAE_poolFree(ctx, p, sizeof(DA_PLACEMENT));
  }
  return 1;
}

// ---- Cell content ----------------------------------------------------------------------------

int32_t TBL_hitsNeighbourCell(const DA_TABLECAND* k, const DA_TABLECELL* j, const DA_BOX16& box) {
  if (!k || !j || !k->grid) return 0;
  struct At {
    bool use;
    uint32_t c, r;
  };
  // The indices of an unused entry may have wrapped around, as 0 - 1u does, but `use` is false
  // then and the entry is never read.
  const At around[4] = {
      {j->firstCol > 0, j->firstCol - 1u, j->firstRow},
      {j->lastCol + 1u < k->xAxis.count, j->lastCol + 1u, j->firstRow},
      {j->firstRow > 0, j->firstCol, j->firstRow - 1u},
      {j->lastRow + 1u < k->yAxis.count, j->firstCol, j->lastRow + 1u},
  };
  for (const At& a : around) {
    if (!a.use) continue;
    const DA_TABLECELL* n = entryAt(k, a.c, a.r).cell;
    if (!n || n == j) continue;
    bool hit = false;
    forChain(n, 1u << 20, [&](DA_REGION* r) { hit = hit || OBJ_boxesMeet(r->box, box); });
    if (hit) return 1;
  }
  return 0;
}

namespace {

// Some unplaced region of the box that encloses regions meets the box `u` with one of them.
bool foreignMeets(const DA_REGION* b, const DA_BOX16& u, uint64_t cap) {
  for (const DA_REGION* f = b->innerFirst; f && cap--; f = static_cast<const DA_REGION*>(f->next))
    if (!(f->leafFlags & DA_LEAF_TABLETAKEN) && f->innerFirst && OBJ_boxesMeet(f->box, u) &&
        innerMeets(f, u, cap))
      return true;
  return false;
}

// The other regions of the cell's chain give their inner regions to y.
void takeInnerOfOthers(DA_CTX* ctx, DA_TABLECELL* j, DA_REGION* y) {
  forChain(j, OBJ_walkCap(ctx), [&](DA_REGION* z) {
    if (z != y) RGL_innerTakeAll(ctx, y, z);
  });
}

// True when the regions fill less than half of their common box. For a box from 0,0 to 100,40 the
// limit is 100 * 40 / 2 = 2000.
bool grid16Lower(uint64_t a, const DA_BOX16& u) {
  return a < (uint64_t{u.x1} - u.x0) * (uint64_t{u.y1} - u.y0) / 2;
}

}  // namespace

// Returns the region to re-extract for the cell, or null, on which chooseContent falls back to
// foldCell. There are two ways to a result: an open region that fits and has no rival is returned
// unchanged, or the largest region is widened to the common box of the cell's regions. A null
// result leaves their boxes as they were.
DA_REGION* TBL_cellContent(DA_CTX* ctx, DA_TABLECELL* j, DA_TABLECAND* k, DA_REGION* b) {
  if (!ctx || !j || !k || !b) return nullptr;
  const DA_BOX16 rect = gridRect(k, j);
  const uint64_t cap = OBJ_walkCap(ctx);
  const int32_t t = (3 * unitSmall(ctx)) / 2;
  uint64_t sum = 0, bestArea = 0;
  DA_REGION* largest = nullptr;
  DA_REGION* atOnce = nullptr;
  bool refused = false, spanning = false;
  DA_BOX16 u = RSP_EMPTY_BOX;
  forCellRegions(j, cap, [&](DA_REGION* x) {
    if (refused || atOnce) return;
    const uint32_t f = x->leafFlags;
    // Unless an earlier region has already qualified, one foreign region or one closed box that
    // fits its span is enough to refuse the whole cell.
    if ((f & DA_LEAF_CELLFOREIGN) || ((f & DA_LEAF_GRIDCLOSED) && (f & DA_LEAF_GRIDFITS))) {
      refused = true;
      return;
    }
    if (!OBJ_boxWithin(x->box, rect) && TBL_hitsNeighbourCell(k, j, x->box)) {
      refused = true;
      return;
    }
    // A rival is another region of the chain that is larger or fits the span as well; then x
    // cannot stand for the cell alone and joins the sums below.
    if ((f & DA_LEAF_GRIDFITS) && !(f & DA_LEAF_GRIDCLOSED) && x->height >= t && x->width >= t) {
      bool rival = false;
      forChain(j, cap, [&](DA_REGION* o) {
        rival = rival || (o != x && (NTG_boxArea(o->box) > NTG_boxArea(x->box) ||
                                     (o->leafFlags & DA_LEAF_GRIDFITS)));
      });
      if (!rival) {
        atOnce = x;
        return;
      }
    }
    const uint64_t a = NTG_boxArea(x->box);
    sum += a;
    if (!largest || a > bestArea) largest = x, bestArea = a;
    // A region over several grid positions rules out the common box, so the result is null unless
    // a later region qualifies at once.
    if (!(f & DA_LEAF_GRIDONE)) spanning = true;
    OBJ_growBox(&u, x->box);
  });
  if (atOnce) return atOnce;
  if (refused || !largest || spanning || grid16Lower(sum, u)) return nullptr;
  if (u.x1 - u.x0 + 1 < t || u.y1 - u.y0 + 1 < t) return nullptr;
  if (TBL_sideGapInRows(ctx, u.x0, u.y0, u.x1, u.y1, b, 0)) return nullptr;
  if ((j->cellFlags & DA_CELL_FOREIGN) && foreignMeets(b, u, cap)) return nullptr;
  // From here on the regions change, so every test that can refuse has to stand above.
  takeInnerOfOthers(ctx, j, largest);
  largest->box = u;
  OBJ_setDims(largest);
  // Run rows are addressed by their distance from box.y0, so those of the old box would be read at
  // wrong heights.
  LAE_freeRunRows(ctx, largest);
  return largest;
}

namespace {

// Marks on two levels: the cell when f's box meets its rectangle, a region of the cell when one of
// f's inner regions meets it. TBL_cellContent refuses on the second and uses the first to decide
// whether foreignMeets has to be asked.
void markForeign(DA_CTX* ctx, DA_REGION* b, DA_TABLECAND* k) {
  const uint64_t cap = OBJ_walkCap(ctx);
  uint64_t steps = cap;
  for (DA_REGION* f = b->innerFirst; f && steps--; f = static_cast<DA_REGION*>(f->next)) {
    if ((f->leafFlags & DA_LEAF_TABLETAKEN) || !f->innerFirst || !OBJ_boxesMeet(f->box, k->box))
      continue;
    for (DA_TABLECELL* j = k->cellFirst; j && steps--; j = j->next) {
      if (!OBJ_boxesMeet(gridRect(k, j), f->box)) continue;
      j->cellFlags |= DA_CELL_FOREIGN;
      forCellRegions(j, cap, [&](DA_REGION* y) {
        if (OBJ_boxesMeet(y->box, f->box) && innerMeets(f, y->box, cap))
          y->leafFlags |= DA_LEAF_CELLFOREIGN;
      });
    }
  }
}

// No content region found: the given one, or the largest of the chain, takes in the others.
void foldCell(DA_CTX* ctx, DA_TABLECELL* j) {
  const uint64_t cap = OBJ_walkCap(ctx);
  DA_REGION* y = j->contentRegion;
  if (!y) {
    uint64_t best = 0;
    forChain(j, cap, [&](DA_REGION* r) {
      if (!y || NTG_boxArea(r->box) > best) y = r, best = NTG_boxArea(r->box);
    });
  }
  if (!y) return;
  y->cls = DA_CLASS_INNERPENDING;
  bool folded = false;
  forChain(j, cap, [&](DA_REGION* z) {
    if (z == y) return;
    OBJ_growBox(&y->box, z->box);
    RGL_innerTakeAll(ctx, y, z);
    folded = true;
  });
  if (folded) {
    OBJ_setDims(y);
    LAE_freeRunRows(ctx, y);
  }
}

void chooseContent(DA_CTX* ctx, DA_REGION* b, DA_TABLECAND* k) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_TABLECELL* j = k->cellFirst; j && cap--; j = j->next) {
    if (DA_REGION* y = TBL_cellContent(ctx, j, k, b)) {
      // Folded cells do not get this flag, so settleConflicts and reextractCells pass them over.
      j->cellFlags |= DA_CELL_REEXTRACT;
      j->contentRegion = y;
      y->cls = DA_CLASS_INNERPENDING;
    } else {
      foldCell(ctx, j);
    }
  }
}

bool fitsOpen(uint32_t f) { return (f & DA_LEAF_GRIDFITS) && !(f & DA_LEAF_GRIDCLOSED); }

// Two overlapping candidates that would both re-extract the same place: the one whose content
// fits while the other's does not keeps it, else neither does.
void settleConflicts(DA_CTX* ctx, DA_TABLECAND* k) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_TABLECAND* m = static_cast<DA_TABLECAND*>(k->next); m && cap--;
       m = static_cast<DA_TABLECAND*>(m->next)) {
    if (!OBJ_boxesMeet(m->box, k->box)) continue;
    for (DA_TABLECELL* j = k->cellFirst; j && cap--; j = j->next) {
      if (!(j->cellFlags & DA_CELL_REEXTRACT) || !j->contentRegion) continue;
      for (DA_TABLECELL* h = m->cellFirst; h && cap--; h = h->next) {
        if (!(h->cellFlags & DA_CELL_REEXTRACT) || !h->contentRegion) continue;
        if (!OBJ_boxesMeet(gridRect(k, j), gridRect(m, h))) continue;
        const uint32_t fj = j->contentRegion->leafFlags, fh = h->contentRegion->leafFlags;
        if (fitsOpen(fj) && !(fh & DA_LEAF_GRIDFITS)) {
          h->cellFlags &= ~DA_CELL_REEXTRACT;
        } else if (fitsOpen(fh) && !(fj & DA_LEAF_GRIDFITS)) {
          j->cellFlags &= ~DA_CELL_REEXTRACT;
        } else {
          h->cellFlags &= ~DA_CELL_REEXTRACT;
          j->cellFlags &= ~DA_CELL_REEXTRACT;
        }
      }
    }
  }
}

int32_t reextractCells(DA_CTX* ctx, DA_TABLECAND* k) {
  const uint64_t cap = OBJ_walkCap(ctx);
  const uint32_t big = (5 * ctx->sizes.unitSmall) / 2;
  uint64_t steps = cap;
  for (DA_TABLECELL* j = k->cellFirst; j && steps--; j = j->next) {
    if (!(j->cellFlags & DA_CELL_REEXTRACT) || !j->contentRegion) continue;
    DA_REGION* y = j->contentRegion;
    const int32_t rc = SRA_reextractCell(ctx, y);
    if (rc != 1) return rc;
    y->leafFlags |= DA_LEAF_CELLPIECE;
    forChain(j, cap, [&](DA_REGION* z) {
      if (z == y || !z->innerFirst || (z->width < big && z->height < big)) return;
      for (DA_REGION* i = y->innerFirst; i && steps--; i = static_cast<DA_REGION*>(i->next))
        if ((i->leafFlags & DA_LEAF_CELLPIECE) && OBJ_boxesMeet(i->box, z->box))
          i->cls = DA_CLASS_FRAMESIDE;
    });
  }
  // The chains are given up here. Afterwards regionFirst still gives a cell's first region, but a
  // walk over the cell ends there.
  for (DA_TABLECELL* j = k->cellFirst; j && steps--; j = j->next)
    forChain(j, cap, [](DA_REGION* r) { r->chain = nullptr; });
  return 1;
}

}  // namespace

int32_t TBL_cellContentPass(DA_CTX* ctx, DA_REGION* b) {
  if (!ctx || !b || !b->detail) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  DA_TABLECAND* first = b->detail->tableFirst;
  for (DA_TABLECAND* k = first; k && cap--; k = static_cast<DA_TABLECAND*>(k->next)) {
    if (!k->grid) continue;
    markForeign(ctx, b, k);
    chooseContent(ctx, b, k);
  }
  // The second loop starts when the candidates have chosen their content, because settleConflicts
  // compares a candidate with the ones after it.
  for (DA_TABLECAND* k = first; k && cap--; k = static_cast<DA_TABLECAND*>(k->next)) {
    if (!k->grid) continue;
    settleConflicts(ctx, k);
    const int32_t rc = reextractCells(ctx, k);
    if (rc != 1) return rc;
  }
  return 1;
}

// ---- Frames ----------------------------------------------------------------------------------

int32_t TBL_frameInnerRegion(DA_CTX* ctx, DA_REGION* b, DA_REGION** arr, uint32_t* framed) {
  if (framed) *framed = 0;
  if (!ctx || !b || !arr || !framed || !b->detail) return 1;
  const int32_t t = (3 * unitSmall(ctx)) / 2;
  if (b->height < t || b->width < t || !arr[0]) return 1;
  DA_REGION* x = arr[0];
  const uint64_t cap = OBJ_walkCap(ctx);
  for (uint64_t i = 1; arr[i] && i < cap; ++i)
    if (!(arr[i]->leafFlags & DA_LEAF_TABLETAKEN) && NTG_boxArea(arr[i]->box) > NTG_boxArea(x->box))
      x = arr[i];
  if ((x->leafFlags & DA_LEAF_TABLETAKEN) || x->height < t || x->width < t) return 1;
  int32_t m[4] = {x->box.y0 - b->box.y0, b->box.y1 - x->box.y1, x->box.x0 - b->box.x0,
                  b->box.x1 - x->box.x1};
  if (std::find(m, m + 4, 0) != m + 4) return 1;
  std::sort(m, m + 4);
  // After sorting, m[2] is the third smallest margin: three sides must lie close and the fourth is
  // free. With unitSmall 10, margins of 5, 8, 15 and 60 pass because 15 <= 20.
  if (m[2] > 2 * unitSmall(ctx)) return 1;
  if (!closedBox(ctx, b) && !openBox(ctx, b)) return 1;
  if (!x->detail) x->detail = LAE_newDetail(ctx);
  if (!x->detail) return -6;
  if (EDG_countStraightSides(ctx, x) < 2) return 1;
  const uint64_t area = uint64_t{b->width} * b->height;
  // Re-extraction is for a box that is filled almost entirely, around a region that is not a
  // closed box. At 100 x 50 the area is 5000, so filledPixels must be at least 4850.
  if (!(uint64_t{b->filledPixels} + b->width + b->height < area) && !closedBox(ctx, x)) {
    const int32_t rc = SRA_reextractCell(ctx, x);
    if (rc != 1) return rc;
    TBL_markFrameSides(b, x);
  }
  x->leafFlags |= DA_LEAF_TABLETAKEN;
  x->cls = DA_CLASS_INNERPENDING;
  *framed = 1;
  return 1;
}

void TBL_markFrameSides(DA_REGION* b, DA_REGION* x) {
  if (!b || !x) return;
  uint64_t cap = uint64_t{1} << 20;  // regions of one box; guards against a cycle
  // One step budget is shared by the outer walks and this one, so the whole call stays within it.
  auto markInside = [&](const DA_BOX16& box, uint32_t flag) {
    for (DA_REGION* i = x->innerFirst; i && cap--; i = static_cast<DA_REGION*>(i->next))
      if ((i->leafFlags & flag) && OBJ_boxesMeet(i->box, box)) i->cls = DA_CLASS_FRAMESIDE;
  };
  for (DA_TABLECAND* k = b->detail ? b->detail->tableFirst : nullptr; k && cap--;
       k = static_cast<DA_TABLECAND*>(k->next))
    if (OBJ_boxesMeet(k->box, x->box)) markInside(k->box, DA_LEAF_CELLPIECE);
  for (DA_REGION* z = b->innerFirst; z && cap--; z = static_cast<DA_REGION*>(z->next))
    if (z != x && z->innerFirst && OBJ_boxesMeet(z->box, x->box))
      markInside(z->box, DA_LEAF_BANDPIECE);
}
