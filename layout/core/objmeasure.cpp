// layout/core/objmeasure.cpp: measures and walkers over objects and their children: projection
// profiles with their run and gap statistics, recursive leaf, ink and filled sums, the speck
// density of cell map 1, deep class setting, re-orientation to a writing direction (a text
// block is rebuilt one line per member), and the small walkers of the chain links, picture
// flags and table candidates.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/runs.h"

namespace {

// Composites nest a few levels deep; deeper recursion means a corrupt tree.
inline constexpr uint32_t DEPTH_MAX = 32;

// Adds to what `buf` already holds, so callers clear it first. Composites add nothing themselves:
// only the boxes of the leaves below them count, which is why gaps between members show up in the
// profile.
void profileWalk(const DA_OBJ* o, uint16_t* buf, uint32_t length, bool rows, uint32_t depth) {
  if (depth > DEPTH_MAX) return;
  if (OBJ_isComposite(o)) {
    for (const DA_OBJ* c = o->firstChild; c; c = c->nextSibling)
      profileWalk(c, buf, length, rows, depth + 1);
    return;
  }
  const uint32_t from = rows ? o->box.y0 : o->box.x0;
  const uint32_t to = rows ? o->box.y1 : o->box.x1;
  // The last row or column of a leaf is left out: a leaf on rows 10 to 12 marks 10 and 11. A leaf
  // directly below, starting at 13, is therefore still parted from it by a gap at 12, and a leaf
  // one pixel thick leaves no mark.
  for (uint32_t i = from; i < to && i < length; ++i) buf[i] = static_cast<uint16_t>(buf[i] + 1);
}

// Applies `leaf` to every object without children and adds the results up; each level clamps its
// sum to 0xFFFFFFFF instead of wrapping.
template <class LeafFn>
uint32_t sumWalk(const DA_OBJ* o, LeafFn leaf, uint32_t depth) {
  if (depth > DEPTH_MAX) return 0;
  if (!OBJ_isComposite(o)) return leaf(o);
  uint64_t s = 0;
  for (const DA_OBJ* c = o->firstChild; c; c = c->nextSibling) s += sumWalk(c, leaf, depth + 1);
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

// Share of the object's whole box, rounded down: 50 pixels in a box of 20 by 10 give 25. An empty
// box gives 0.
uint32_t percentOf(uint32_t part, const DA_OBJ* o) {
  const uint64_t area = uint64_t{o->width} * o->height;
  return area ? static_cast<uint32_t>(uint64_t{part} * 100 / area) : 0;
}

}  // namespace

void OBU_profileRows(const DA_OBJ* obj, uint16_t* rows, uint32_t length) {
  if (obj && rows) profileWalk(obj, rows, length, true, 0);
}

void OBU_profileColumns(const DA_OBJ* obj, uint16_t* columns, uint32_t length) {
  if (obj && columns) profileWalk(obj, columns, length, false, 0);
}

// Returns the mean gap between runs of non-zero entries, rounded down, after trimming blank ends;
// it is 0 when there is no gap or no ink. For 0 2 2 0 0 1 0 the trimmed part is 2 2 0 0 1: two
// runs, one gap of 2, so the result is 2, the run count 2, and the mean run 3 / 2 = 1 is reported
// as 2.
int32_t OBU_profileStats(const uint16_t* p, uint16_t from, uint16_t to, uint16_t* runCount,
                         uint16_t* meanRunPlus1, uint16_t* gapSpread, uint16_t* runSpread) {
  if (runCount) *runCount = 0;
  if (meanRunPlus1) *meanRunPlus1 = 1;
  if (gapSpread) *gapSpread = 0;
  if (runSpread) *runSpread = 0;
  if (!p || from > to) return 0;
  uint32_t lo = from, hi = to;
  while (lo <= hi && p[lo] == 0) ++lo;
  // Past this point p[lo] is non-zero, so the unbounded scan down from `hi` stops at `lo` at the
  // latest, and there is at least one run to divide by below.
  if (lo > hi) return 0;
  while (p[hi] == 0) --hi;
  uint64_t runSum = 0, runSq = 0, runs = 0, gapSum = 0, gapSq = 0, gaps = 0;
  for (uint32_t i = lo; i <= hi;) {
    const bool ink = p[i] != 0;
    uint32_t j = i;
    while (j <= hi && (p[j] != 0) == ink) ++j;
    const uint64_t len = j - i;
    if (ink) {
      runSum += len, runSq += len * len, runs += 1;
    } else {
      gapSum += len + 1, gapSq += len * len, gaps += 1;
    }
    i = j;
  }
  int32_t result = 0;
  if (gaps) {
    const uint64_t m = gapSum / gaps;
    result = static_cast<int32_t>(m) - 1;
    const double mm = double(m) * double(m);
    if (gapSpread && mm > 0)
      *gapSpread = static_cast<uint16_t>(std::fabs(double(gapSq) / double(gaps) - mm) * 10 / mm);
  }
  const uint64_t r = runSum / runs;
  const double rr = double(r) * double(r);
  // Variance over squared mean, in tenths, taken with the rounded-down mean. Runs of 2 and 1 have
  // mean 1 and mean square 2.5, which gives 15.
  if (runSpread && rr > 0)
    *runSpread = static_cast<uint16_t>(std::fabs(double(runSq) / double(runs) - rr) * 10 / rr);
  if (meanRunPlus1) *meanRunPlus1 = static_cast<uint16_t>(r + 1);
  if (runCount) *runCount = static_cast<uint16_t>(runs);
  return result;
}

// Profiles `a`, and `b` if given, together in one of the context's shared projection buffers, so
// the previous contents of that stretch are lost. Horizontal text is projected onto rows, vertical
// text onto columns.
int32_t OBU_groupProfile(DA_CTX* ctx, const DA_OBJ* a, const DA_OBJ* b, uint8_t direction,
                         uint16_t* runCount, uint16_t* meanRunPlus1) {
  if (runCount) *runCount = 0;
  if (meanRunPlus1) *meanRunPlus1 = 0;
  if (!ctx || !a || (direction != DA_DIR_H && direction != DA_DIR_V)) return 0;
  DA_BOX16 box = a->box;
  if (b) OBJ_growBox(&box, b->box);
  const bool rows = direction == DA_DIR_H;
  uint16_t* buf = rows ? ctx->projection2 : ctx->projection1;
  const uint32_t n = ctx->projectionLength;
  if (!buf || n == 0) return 0;
  const uint32_t from = rows ? box.y0 : box.x0;
  uint32_t to = rows ? box.y1 : box.x1;
  if (to >= n) to = n - 1;
  if (from > to) return 0;
  // Only the stretch that is measured gets cleared; passing to + 1 as the length keeps the walks
  // from counting beyond it.
  for (uint32_t i = from; i <= to; ++i) buf[i] = 0;
  profileWalk(a, buf, to + 1, rows, 0);
  if (b) profileWalk(b, buf, to + 1, rows, 0);
  return OBU_profileStats(buf, static_cast<uint16_t>(from), static_cast<uint16_t>(to), runCount,
                          meanRunPlus1, nullptr, nullptr);
}

uint32_t OBU_leafCount(const DA_OBJ* obj) {
  if (!obj) return 0;
  return sumWalk(obj, [](const DA_OBJ*) { return 1u; }, 0);
}

// An object that is neither composite nor a leaf region counts 0, because only DA_REGION has the
// pixel fields.
uint32_t OBU_inkSum(const DA_OBJ* obj) {
  if (!obj) return 0;
  return sumWalk(obj, [](const DA_OBJ* o) {
    const DA_REGION* r = OBJ_leaf(o);
    return r ? r->ownPixels : 0u;
  }, 0);
}

uint32_t OBU_filledSum(const DA_OBJ* obj) {
  if (!obj) return 0;
  return sumWalk(obj, [](const DA_OBJ* o) {
    const DA_REGION* r = OBJ_leaf(o);
    return r ? r->filledPixels : 0u;
  }, 0);
}

uint32_t OBU_inkPercent(const DA_OBJ* obj) { return obj ? percentOf(OBU_inkSum(obj), obj) : 0; }
uint32_t OBU_filledPercent(const DA_OBJ* obj) {
  return obj ? percentOf(OBU_filledSum(obj), obj) : 0;
}

// Sums the map over all 16 by 16 pixel cells the box touches, whole cells even where it covers
// them partly: x from 10 to 40 takes cell columns 0 to 2. Right and bottom are clamped to the map,
// and a box starting outside it gives 0 with `cells` 0. `cells` must not be null.
uint64_t OBU_cellMapSum(const DA_CTX* ctx, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                        uint64_t* cells) {
  *cells = 0;
  if (!ctx || !ctx->cellMap1 || ctx->cellsPerRow == 0 || x1 < x0 || y1 < y0) return 0;
  const uint32_t rowsOfCells = (static_cast<uint32_t>(ctx->work[0].height) + 15) / 16;
  const uint32_t cx1 = std::min<uint32_t>(x1 / 16, ctx->cellsPerRow - 1u);
  const uint32_t cy1 = rowsOfCells ? std::min<uint32_t>(y1 / 16, rowsOfCells - 1) : 0;
  const uint32_t cx0 = x0 / 16, cy0 = y0 / 16;
  if (cx0 > cx1 || cy0 > cy1) return 0;
  uint64_t sum = 0;
  for (uint32_t cy = cy0; cy <= cy1; ++cy)
    for (uint32_t cx = cx0; cx <= cx1; ++cx) sum += ctx->cellMap1[uint64_t{cy} * ctx->cellsPerRow + cx];
  *cells = uint64_t{cx1 - cx0 + 1} * (cy1 - cy0 + 1);
  return sum;
}

uint32_t OBU_cellMapPercent(const DA_CTX* ctx, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  uint64_t cells = 0;
  const uint64_t sum = OBU_cellMapSum(ctx, x0, y0, x1, y1, &cells);
  return cells ? static_cast<uint32_t>(sum * 100 / cells) : 0;
}

// An object that already has the class ends the descent, so members of another class below it keep
// theirs.
static void setClassWalk(DA_CTX* ctx, DA_OBJ* obj, uint8_t cls, uint32_t depth) {
  if (obj->cls == cls || depth > DEPTH_MAX) return;
  obj->cls = cls;
  if (OBJ_isComposite(obj)) {
    for (DA_OBJ* c = obj->firstChild; c; c = c->nextSibling) setClassWalk(ctx, c, cls, depth + 1);
    return;
  }
  DA_REGION* leaf = OBJ_leaf(obj);
  if (!leaf) return;
  if (cls == DA_CLASS_PICTURE) leaf->leafFlags |= DA_LEAF_PICTUREMEMBER;
  // Text leaves carry no analysis record. The pointer is cleared because the record may be handed
  // out again from the free list.
  if (cls == DA_CLASS_TEXT && leaf->detail) {
    LAE_pushRecord(&ctx->freeDetails, leaf->detail);
    leaf->detail = nullptr;
  }
}

void OBU_setClassDeep(DA_CTX* ctx, DA_OBJ* obj, uint8_t cls) {
  if (ctx && obj) setClassWalk(ctx, obj, cls, 0);
}

// A text block turned across its lines: every member becomes a line of its own.
static int32_t rebuildBlock(DA_CTX* ctx, DA_AREA* area, DA_TEXTBLOCK* block, uint8_t d) {
  // The caller has already set the block's direction to `d`, so these calls turn just the line and
  // what is below it instead of climbing back to the block.
  for (DA_OBJ* l = block->firstChild; l; l = l->nextSibling) OBU_orientGroup(ctx, nullptr, l, d);
  block->widthSum = block->heightSum = block->memberCount = 0;
  block->thicknessSum = 0;
  DA_OBJ* made = nullptr;  // new lines, chained through `next` in the order they are made
  DA_OBJ* madeLast = nullptr;
  int32_t rc = 1;
  // Lines are taken last to first, groups and members within them first to last. Each successor is
  // read before its object is unlinked or released.
  for (DA_OBJ* l = block->lastChild; l;) {
    DA_OBJ* prevLine = l->prevSibling;
    for (DA_OBJ* g = l->firstChild; g;) {
      DA_OBJ* nextGroup = g->nextSibling;
      GRP_unlinkChild(l, g);
      for (DA_OBJ* m = g->firstChild; m && rc == 1;) {
        DA_OBJ* nextMember = m->nextSibling;
        GRP_unlinkChild(g, m);
        DA_TEXTLINE* nl = TBR_newLineOf(ctx, m, d);
        if (!nl) {
          rc = -6;
          break;
        }
        nl->next = nullptr;
        if (madeLast)
          madeLast->next = nl;
        else
          made = nl;
        madeLast = nl;
        block->memberCount += 1;
        block->widthSum += nl->width;
        block->heightSum += nl->height;
        block->thicknessSum += nl->thickness;
        m = nextMember;
      }
      // The emptied group is not released: it is marked as merged, keeps the block as its parent
      // and, if an area is given, is filed there.
      GRP_clearSums(g);
      if (area) OBU_areaAppend(area, g);
      g->flags |= DA_FLAG_MERGED;
      g->parent = block;
      g = nextGroup;
    }
    // The old line is cut loose without mending its siblings, since the block's whole child list
    // is dropped after the loop.
    l->parent = nullptr;
    l->nextSibling = l->prevSibling = nullptr;
    GRP_releaseRecord(ctx, l);
    l = prevLine;
  }
  block->firstChild = block->lastChild = nullptr;
  const DA_BOX16 keep = block->box;
  for (DA_OBJ* nl = made; nl;) {
    DA_OBJ* next = nl->next;
    nl->next = nullptr;
    // The sums already include every new line, so they are put back after each insertion, whatever
    // TBR_insertLine does to them. The block's box is kept the same way across the loop.
    const uint32_t sums[3] = {block->memberCount, block->widthSum, block->heightSum};
    const uint32_t thick = block->thicknessSum;
    TBR_insertLine(block, nl);
    block->memberCount = sums[0], block->widthSum = sums[1], block->heightSum = sums[2];
    block->thicknessSum = thick;
    nl = next;
  }
  block->box = keep;
  OBJ_setDims(block);
  block->bodyBox = TBR_bodyOf(block->box, d);
  return rc;
}

// Returns 1 when turned or when there was nothing to do, and -6 when a block ran out of line
// records. If the parent runs in another direction, the whole tree is turned from its top; if the
// parent already has `d`, only the part from `obj` down is.
int32_t OBU_orientGroup(DA_CTX* ctx, DA_AREA* area, DA_OBJ* obj, uint8_t d) {
  if (!ctx || !obj) return 1;
  if (obj->direction == d) return 1;
  DA_OBJ* w = obj;
  if (obj->parent && obj->parent->direction != d) {
    w = OBJ_top(obj);
    if (w->direction == d) return 1;
  }
  // Must come before the children are visited: a child that still saw the old direction in its
  // parent would climb to the top again, and the recursion would not end.
  w->direction = d;
  if (w->kind == DA_KIND_GROUP || w->kind == DA_KIND_TEXTLINE) {
    for (DA_OBJ* c = w->firstChild; c; c = c->nextSibling) OBU_orientGroup(ctx, nullptr, c, d);
    return 1;
  }
  // Leaves and other composites get only the new direction; their children are not visited.
  if (w->kind != DA_KIND_TEXTBLOCK) return 1;
  return rebuildBlock(ctx, area, static_cast<DA_TEXTBLOCK*>(w), d);
}

// Reaches children and grandchildren only; a composite met at the second level is passed over,
// together with everything below it.
void OBU_flagLeavesPicture(DA_OBJ* obj) {
  if (!obj) return;
  auto flag = [](DA_OBJ* o) {
    if (DA_REGION* r = OBJ_leaf(o)) r->leafFlags |= DA_LEAF_PICTUREMEMBER;
  };
  if (!OBJ_isComposite(obj)) {
    flag(obj);
    return;
  }
  for (DA_OBJ* c = obj->firstChild; c; c = c->nextSibling) {
    if (!OBJ_isComposite(c)) {
      flag(c);
      continue;
    }
    for (DA_OBJ* g = c->firstChild; g; g = g->nextSibling) flag(g);
  }
}

// The chain is followed from the topmost parent of `obj`, not from `obj` itself.
void OBU_clearChainLinks(DA_OBJ* obj) {
  DA_OBJ* o = OBJ_top(obj);
  for (uint64_t cap = uint64_t{1} << 32; o && cap--;) {
    DA_OBJ* next = o->chain;
    o->chain = nullptr;
    o = next;
  }
}

// For a composite, the first direct leaf child with table candidates wins, otherwise the last one
// with any detail record. A result therefore does not promise candidates: `tableFirst` may still
// be null.
DA_DETAIL* OBU_tableCandidates(DA_OBJ* obj) {
  if (!obj) return nullptr;
  if (DA_REGION* r = OBJ_leaf(obj)) return r->detail;
  if (!OBJ_isComposite(obj)) return nullptr;
  DA_DETAIL* lastWithDetail = nullptr;
  for (DA_OBJ* c = obj->firstChild; c; c = c->nextSibling) {
    DA_REGION* r = OBJ_leaf(c);
    if (!r || !r->detail) continue;
    if (r->detail->tableFirst) return r->detail;
    lastWithDetail = r->detail;
  }
  return lastWithDetail;
}

// `index` counts from the leaf's top row. Rows not stored yet give null even within the height:
// with y0 = 100 and lastStoredRow = 104, indexes 0 to 4 are answered and 5 is not.
const DA_RUNROW* OBU_leafRow(const DA_REGION* leaf, int32_t index) {
  if (!leaf || !leaf->rowTable || index < 0 || index >= int32_t{leaf->height}) return nullptr;
  if (int32_t{leaf->lastStoredRow} - int32_t{leaf->box.y0} < index) return nullptr;
  return &leaf->rowTable[index];
}
