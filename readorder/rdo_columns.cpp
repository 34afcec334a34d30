// readorder/rdo_columns.cpp: columns of an area: the line-like nodes (stand-alone blocks, line
// groups, tables read as text) are stacked into group nodes of type 214, vertical stacks for
// horizontal writing and horizontal stacks for vertical writing. One routine serves both; an
// axis record holds what differs.
//
// Method: the widest (tallest) unvisited node seeds a column; the column grows upwards and then
// downwards (rightwards, then leftwards) through the nodes in reading order while they line up
// with it, have a like line size and no separator lies between; a block beside the candidate on
// its row (a rival) can pass the candidate over or end the pass.
//
// Functions: RDO_buildColumns; file-local buildColumnsOnAxis, extendColumn, rowRival, rivalPair,
// rivalEdges.
#include <algorithm>
#include <cstdlib>

#include "readorder/rdo_order.h"

namespace {

struct Axis {
  bool vertical;
  RDO_CompareFn orderCmp;  // the reading order of the candidates
  int32_t orderMode;
  RDO_CompareFn seedCmp;   // seeds: the longest first
  int32_t seedMode;
  int32_t stackAxis;       // overlap axis of a column's members (1 x ranges, 0 y ranges)
  int32_t rowAxis;         // overlap axis of blocks on one row
  int32_t separatorAxis;
  uint16_t rivalDirection;
};

constexpr Axis kHorizontal{false, RDO_cmpTopAsc, 1, RDO_cmpWidthDesc, 6, 1, 0, 1, 0};
constexpr Axis kVertical{true, RDO_cmpRightDesc, 4, RDO_cmpHeightDesc, 7, 0, 1, 0, 1};

struct Build {
  const Axis* axis;
  RDO_NODE* a;      // candidates in reading order
  uint32_t count;
  RDO_NODE* members;
  uint32_t memberCount;
  RDO_NODE acc;     // the column so far
  const RDO_NODE* last;
  RDO_CTX* ctx;
};

bool taken(const RDO_NODE* copy) { return copy->origin->sortKey == RDO_MARK_TAKEN; }

int32_t nearDistance(const Build& b, const RDO_NODE* x) {
  if (b.axis->vertical)
    return std::min(std::abs(x->x0 - b.acc.x1), std::abs(x->x1 - b.acc.x0));
  return std::min(std::abs(x->y1 - b.acc.y0), std::abs(x->y0 - b.acc.y1));
}

bool isNear(const Build& b, const RDO_NODE* x) {
  const int32_t size = std::min(x->lineSize, b.acc.lineSize);
  return size >= 1 && nearDistance(b, x) * 100 / size < 100;
}

bool isAlike(const Build& b, const RDO_NODE* x) {
  return RDO_sizeRatioWithin(x->lineSize, b.acc.lineSize, 200) != 0;
}

int32_t rivalEdges(const Build& b, const RDO_NODE* e, RDO_NODE* t) {
  if (isNear(b, e) && isAlike(b, e)) {
    if (isNear(b, t) && isAlike(b, t)) return 1;
    t->index = RDO_INDEX_BLOCKED;
    return 0;
  }
  return !isNear(b, t) || !isAlike(b, t) ? 1 : 2;
}

// 2 when the rival decides (its edges' verdict in *edges), else 0 or 3.
int32_t rivalPair(const Build& b, const RDO_NODE* e, RDO_NODE* t, int32_t* edges) {
  const bool es = RDO_isSingleLine(e, 0), ts = RDO_isSingleLine(t, 0);
  if (es && ts) return 3;
  if (!RDO_overlapAtLeast(t, &b.acc, b.axis->stackAxis, 50, 3)) return 0;
  if (es || ts) {
    const RDO_NODE* s = es ? e : t;
    const RDO_NODE* o = es ? t : e;
    if (b.axis->vertical) {
      if (s->y0 < o->y0 && s->x0 + s->x1 > o->x0 + o->x1) return 3;
    } else if (s->x0 + s->x1 < o->x0 + o->x1 && s->y0 + s->y1 < o->y0 + o->y1) {
      return 3;
    }
    if (RDO_sizeRatioWithin(s->lineSize, o->lineSize, 120)) return 3;
  }
  *edges = rivalEdges(b, e, t);
  return *edges != 0 ? 2 : 3;
}

// 0 no rival decides; 1 the pass ends; 2 the candidate is passed over.
int32_t rowRival(Build& b, uint32_t at, int32_t step) {
  const RDO_NODE* e = &b.a[at];
  const int32_t lw = b.last->x1 - b.last->x0 + 1, lh = b.last->y1 - b.last->y0 + 1;
  if (b.axis->vertical ? lw > lh : lh > lw) return 0;
  if (e->direction != b.axis->rivalDirection) return 0;
  for (int64_t k = static_cast<int64_t>(at) + step; k >= 0 && k < b.count; k += step) {
    RDO_NODE* t = &b.a[k];
    if (t->direction != b.axis->rivalDirection) continue;
    if (!RDO_overlapAtLeast(e, t, b.axis->rowAxis, 50, 3)) continue;
    int32_t edges = 0;
    if (rivalPair(b, e, t, &edges) == 2) return edges;
  }
  return 0;
}

void join(Build& b, const RDO_NODE* e) {
  if (b.memberCount >= b.ctx->arrayCapacity) return;
  b.members[b.memberCount++] = *e;
  e->origin->sortKey = RDO_MARK_TAKEN;
  b.last = e;
  RDO_growBox(&b.acc, e);
  RDO_fixSize(&b.acc);
  b.acc.lineSize = static_cast<uint16_t>((b.acc.lineSize + e->lineSize) / 2);
}

// One pass from the seed towards index 0 (step -1) or away from it (step 1).
void extendColumn(Build& b, uint32_t seed, int32_t step) {
  for (int64_t k = static_cast<int64_t>(seed) + step; k >= 0 && k < b.count; k += step)
    if (b.a[k].index == RDO_INDEX_BLOCKED) b.a[k].index = 0;
  for (int64_t k = static_cast<int64_t>(seed) + step; k >= 0 && k < b.count; k += step) {
    RDO_NODE* e = &b.a[k];
    if (taken(e) || e->index == RDO_INDEX_BLOCKED) continue;
    const int32_t need = RDO_isSingleLine(e, 0) ? 50 : 90;
    if (RDO_overlapAtLeast(&b.acc, e, b.axis->stackAxis, need, 3)) {
      const int32_t rival = rowRival(b, static_cast<uint32_t>(k), step);
      if (rival == 1) return;
      if (rival == 2) continue;
      if (!RDO_sizeRatioWithin(b.acc.lineSize, e->lineSize, 200)) return;
      int32_t index = 0;
      if (RDO_separatorBetween(&b.acc, e, b.axis->separatorAxis, &index, 120, RDO_ACROSS_UNION,
                               RDO_ALONG_UNION, b.ctx))
        return;
      join(b, e);
    } else if (RDO_overlapAtLeast(&b.acc, e, b.axis->stackAxis, 20, 3)) {
      return;
    }
  }
}

int32_t buildColumnsOnAxis(RDO_NODE* area, RDO_NODE* a, uint32_t count, const Axis& axis,
                           RDO_CTX* ctx) {
  if (count == 0) return 0;
  RDO_NODE* seeds = nullptr;
  RDO_NODE* members = nullptr;
  if (RDO_takeNodeArray(&seeds, ctx) != 0) return -1;
  if (RDO_takeNodeArray(&members, ctx) != 0) {
    RDO_releaseNodeArray(seeds, ctx);
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    a[i].origin->sortKey = RDO_MARK_UNVISITED;
    a[i].index = 0;
    seeds[i] = a[i];
  }
  const int32_t dir = axis.vertical ? 1 : 0;
  RDO_sortNodes(a, count, axis.orderCmp, axis.orderMode, dir, 1, ctx);
  RDO_sortNodes(seeds, count, axis.seedCmp, axis.seedMode, dir, 1, ctx);
  int32_t rc = 0;
  for (uint32_t s = 0; s < count && rc == 0; ++s) {
    if (seeds[s].origin->sortKey != RDO_MARK_UNVISITED) continue;
    uint32_t at = 0;
    while (at < count && a[at].origin != seeds[s].origin) ++at;
    Build b{&axis, a, count, members, 0, a[at], nullptr, ctx};
    join(b, &a[at]);
    b.acc = a[at];
    b.acc.lineSize = a[at].lineSize;
    extendColumn(b, at, -1);
    extendColumn(b, at, 1);
    rc = RDO_groupNodes(area, members, b.memberCount, RDO_T_COLUMN, ctx);
  }
  RDO_releaseNodeArray(members, ctx);
  RDO_releaseNodeArray(seeds, ctx);
  return rc;
}

}  // namespace

int32_t RDO_buildColumns(RDO_NODE* area, RDO_CTX* ctx) {
  RDO_NODE* h = nullptr;
  RDO_NODE* v = nullptr;
  if (RDO_takeNodeArray(&h, ctx) != 0) return -1;
  if (RDO_takeNodeArray(&v, ctx) != 0) {
    RDO_releaseNodeArray(h, ctx);
    return -1;
  }
  uint32_t nh = 0, nv = 0;
  const bool verticalArea = area->direction == 1;
  for (RDO_NODE* c = area->childFirst; c; c = c->next) {
    if (!RDO_isLineType(c)) continue;
    const bool vertical = c->direction == 1 || (c->direction == 2 && verticalArea);
    RDO_NODE* to = vertical ? &v[nv] : &h[nh];
    if ((vertical ? nv : nh) >= ctx->arrayCapacity) continue;
    RDO_initNode(to);
    RDO_copyNode(c, to);
    vertical ? ++nv : ++nh;
  }
  int32_t rc = buildColumnsOnAxis(area, h, nh, kHorizontal, ctx);
  if (rc == 0) rc = buildColumnsOnAxis(area, v, nv, kVertical, ctx);
  RDO_releaseNodeArray(v, ctx);
  RDO_releaseNodeArray(h, ctx);
  return rc;
}
