// layout/core/neighbours.cpp: one sweep over a (y1, x1)-sorted object array. Each object O
// first looks at the rules (horizontal ones above and below it, vertical ones left and right),
// then walks back through the earlier objects P while they lie within the vertical search
// distance: P may become O's left, right or upper neighbour, and O may become P's left, right
// or lower neighbour. A candidate replaces the current neighbour of a side when its cost minus
// overlap is smaller, or when the current one is a rule and the candidate is nearer.
#include "layout/core/neighbours.h"

#include <algorithm>
#include <memory>
#include <new>

#include "layout/core/context.h"
#include "layout/core/objutil.h"

namespace {

// The two variants of the finder differ in their tolerances, the side conditions against the
// centre, the cost of an off-axis candidate and whether P takes O at once.
struct Variant {
  bool centred;  // NBR_findRuleNeighbours
};

struct Side {
  DA_OBJ** link;
  int16_t* dist;
  int16_t* overlap;  // null for the upper side (not kept)
  int32_t marker;    // overlap value that says the neighbour is a rule
  uint8_t bits;      // 0x01, 0x04, 0x10, 0x40
};

Side sideOf(DA_OBJ* o, int32_t side) {
  switch (side) {
    case DA_SIDE_LEFT: return {&o->left, &o->dist[DA_DIST_LEFT], &o->overlap[0], o->height + 1, 0x01};
    case DA_SIDE_RIGHT:
      return {&o->right, &o->dist[DA_DIST_RIGHT], &o->overlap[1], o->height + 1, 0x04};
    case DA_SIDE_DOWN: return {&o->down, &o->dist[DA_DIST_DOWN], &o->overlap[2], o->width + 1, 0x40};
    default: return {&o->up, &o->dist[DA_DIST_UP], nullptr, o->width + 1, 0x10};
  }
}

bool accepts(int32_t c, int32_t v, int32_t D, int32_t V, int32_t marker) {
  return c + V < D + v || (V == marker && c < D);
}

void take(const Side& s, DA_OBJ* owner, DA_OBJ* n, int32_t c, int32_t v, bool setBits) {
  *s.link = n;
  *s.dist = static_cast<int16_t>(c);
  if (s.overlap) *s.overlap = static_cast<int16_t>(v);
  if (setBits) {
    owner->relation &= static_cast<uint8_t>(~(s.bits | (s.bits << 1)));
    owner->relation |= s.bits;
    if (owner->cls == n->cls) owner->relation |= s.bits << 1;
  }
}

// Applies the acceptance rule on one side.
void offer(const Side& s, DA_OBJ* owner, DA_OBJ* n, int32_t c, int32_t v, bool setBits) {
  const int32_t V = s.overlap ? *s.overlap : 0;
  if (accepts(c, v, *s.dist, V, s.marker)) take(s, owner, n, c, v, setBits);
}

int32_t yOverlap(const DA_OBJ* a, const DA_OBJ* b) {
  if (int64_t{a->box.y1 - b->box.y0} * (a->box.y0 - b->box.y1) > 0) return 0;
  return std::min(a->box.y1, b->box.y1) - std::max(a->box.y0, b->box.y0) + 1;
}

int32_t xOverlap(const DA_OBJ* a, const DA_OBJ* b) {
  if (int64_t{a->box.x1 - b->box.x0} * (a->box.x0 - b->box.x1) > 0) return 0;
  return std::min(a->box.x1, b->box.x1) - std::max(a->box.x0, b->box.x0) + 1;
}

bool xRangesMeet(const DA_OBJ* a, const DA_OBJ* b) {
  return int64_t{a->box.x1 - b->box.x0} * (a->box.x0 - b->box.x1) <= 0;
}
bool yRangesMeet(const DA_OBJ* a, const DA_OBJ* b) {
  return int64_t{a->box.y1 - b->box.y0} * (a->box.y0 - b->box.y1) <= 0;
}

int32_t quarterTolerance(const DA_OBJ* o) { return -(std::min(o->width, o->height) / 4); }
int32_t cx(const DA_OBJ* o) { return (o->box.x0 + o->box.x1) / 2; }
int32_t cy(const DA_OBJ* o) { return (o->box.y0 + o->box.y1) / 2; }
int32_t qx(const DA_OBJ* o) { return (o->box.x0 - cx(o)) / 2; }
int32_t qy(const DA_OBJ* o) { return (o->box.y0 - cy(o)) / 2; }

// Steps 2 and 3: the rules above / below and left / right of O.
void ruleWalk(DA_OBJ* o, DA_OBJLIST* rules, bool horizontal, int32_t limit, int32_t* U,
              int16_t* W, uint64_t cap) {
  if (!rules) return;
  DA_OBJ* r = rules->first;
  for (; r && cap; r = r->nextSibling, --cap) {
    const int32_t gap = horizontal ? o->box.y0 - r->box.y1 : o->box.x0 - r->box.x1;
    if (gap < 0) break;
    if (horizontal) {
      if (gap <= limit && gap < *U && xRangesMeet(o, r)) *U = gap, *W = int16_t(o->width + 1), o->up = r;
    } else if (gap <= limit && gap < o->dist[DA_DIST_LEFT] && yRangesMeet(o, r)) {
      o->left = r, o->dist[DA_DIST_LEFT] = int16_t(gap), o->overlap[0] = int16_t(o->height + 1);
    }
  }
  for (; r && cap; r = r->nextSibling, --cap) {
    const int32_t b = horizontal ? r->box.y0 - o->box.y1 : r->box.x0 - o->box.x1;
    if (b > limit) break;
    if (horizontal) {
      if (b < o->dist[DA_DIST_DOWN] && xRangesMeet(o, r))
        o->down = r, o->dist[DA_DIST_DOWN] = int16_t(b), o->overlap[2] = int16_t(o->width + 1);
    } else if (b < o->dist[DA_DIST_RIGHT] && yRangesMeet(o, r)) {
      o->right = r, o->dist[DA_DIST_RIGHT] = int16_t(b), o->overlap[1] = int16_t(o->height + 1);
    }
  }
}

// O offered as P's left or right neighbour at `gap`: at once when they share rows and it is
// nearer (plain finder), else by the acceptance rule; off to the side vertically it costs more.
void offerSideways(const Variant& v, DA_OBJ* p, DA_OBJ* o, int32_t side, int32_t gap, int32_t gv,
                   int32_t yov, int32_t extra) {
  const Side s = sideOf(p, side);
  if (gv >= 1) {
    offer(s, p, o, gap + 3 * gv + extra, 0, true);
  } else if (!v.centred && yov > 0 && gap < *s.dist) {
    take(s, p, o, gap, yov, true);
  } else {
    offer(s, p, o, gap, yov, true);
  }
}

struct Pair {
  DA_OBJ* o;
  DA_OBJ* p;
  int32_t gv, gl, gr;
};

// The six tests of one earlier object P against O.
void testPair(const Variant& v, DA_CTX* ctx, const Pair& q, int32_t hDist, int32_t vDist,
              int32_t* U, int16_t* W) {
  DA_OBJ* o = q.o;
  DA_OBJ* p = q.p;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const int32_t gv = q.gv, gl = q.gl, gr = q.gr;
  const int32_t t = quarterTolerance(o), tP = quarterTolerance(p);
  // Off-axis costs of the centred variant are charged with the tolerance and search distance.
  const int32_t hExtra = v.centred ? -qx(o) + hDist : 0, vExtra = v.centred ? -qy(o) + vDist : 0;
  const int32_t hExtraP = v.centred ? -qx(p) + hDist : 0, vExtraP = v.centred ? -qy(p) + vDist : 0;
  const int32_t yov = yOverlap(o, p), xov = xOverlap(o, p);
  const bool side = int64_t{gl} * gr < 0;
  const int32_t offX = gr >= 1 ? gr : gl;

  // 1, 2: P as O's left or right neighbour.
  const bool leftOk = v.centred ? (gl >= qx(o) && p->box.x1 < cx(o)) : gl > t;
  if (leftOk && gl <= u + o->dist[DA_DIST_LEFT]) {
    const Side s = sideOf(o, DA_SIDE_LEFT);
    if (gv < 1) offer(s, o, p, gl, yov, false);
    else offer(s, o, p, gl + 3 * gv + hExtra, 0, false);
  }
  const bool rightOk = v.centred ? (gr >= qx(o) && p->box.x0 > cx(o)) : gr > t;
  if (rightOk && gr <= u + o->dist[DA_DIST_RIGHT]) {
    const Side s = sideOf(o, DA_SIDE_RIGHT);
    if (gv < 1) offer(s, o, p, gr, yov, false);
    else offer(s, o, p, gr + 3 * gv + hExtra, 0, false);
  }
  // 3: P as O's upper neighbour, against the running U and W.
  const bool upOk = v.centred ? (gv >= qy(o) && p->box.y1 < cy(o)) : gv > t;
  if (upOk && gv <= u + *U) {
    const int32_t c = side ? gv + 3 * offX + vExtra : gv;
    const int32_t ov = side ? 0 : xov;
    if (accepts(c, ov, *U, *W, o->width + 1)) *U = c, *W = int16_t(ov), o->up = p;
  }
  // 4, 5: O as P's left or right neighbour.
  const bool pLeftOk = v.centred ? (gr >= qx(p) && o->box.x1 < cx(p)) : gr > tP;
  if (pLeftOk && gr <= u + p->dist[DA_DIST_LEFT]) offerSideways(v, p, o, DA_SIDE_LEFT, gr, gv, yov, hExtraP);
  const bool pRightOk = v.centred ? (gl >= qx(p) && o->box.x0 > cx(p)) : gl > tP;
  if (pRightOk && gl <= u + p->dist[DA_DIST_RIGHT])
    offerSideways(v, p, o, DA_SIDE_RIGHT, gl, gv, yov, hExtraP);
  // 6: O as P's lower neighbour.
  const bool pDownOk = v.centred ? (gv >= qy(p) && cy(p) < o->box.y0) : gv >= tP;
  if (pDownOk && gv <= u + p->dist[DA_DIST_DOWN]) {
    const Side s = sideOf(p, DA_SIDE_DOWN);
    if (side) {
      offer(s, p, o, gv + 3 * offX + vExtraP, 0, true);
    } else if (!v.centred && xov >= 1 && gv < p->dist[DA_DIST_DOWN]) {
      take(s, p, o, gv, xov, true);
    } else {
      offer(s, p, o, gv, xov, true);
    }
  }
}

void sortRules(DA_CTX* ctx, DA_OBJLIST* rules, int32_t key) {
  if (!rules || !rules->first || rules->first == rules->last) return;
  OBU_sortChain(ctx, &rules->first, &rules->last, key);
}

void sweep(const Variant& v, DA_CTX* ctx, DA_OBJ** a, uint16_t hDist, uint16_t vDist,
           DA_OBJLIST* hRules, DA_OBJLIST* vRules) {
  if (!ctx || !a) return;
  sortRules(ctx, hRules, OBU_KEY_TOP);
  sortRules(ctx, vRules, OBU_KEY_LEFT);
  const uint64_t cap = OBJ_walkCap(ctx);
  uint64_t count = 0;
  while (a[count]) ++count;
  // Without the memory for the copy the boxes are read from the objects.
  std::unique_ptr<DA_BOX16[]> boxes(new (std::nothrow) DA_BOX16[count ? count : 1]);
  if (boxes)
    for (uint64_t i = 0; i < count; ++i) boxes[i] = a[i]->box;
  for (uint64_t i = 0; a[i]; ++i) {
    DA_OBJ* o = a[i];
    o->dist[DA_DIST_LEFT] = o->dist[DA_DIST_RIGHT] = o->dist[DA_DIST_DOWN] = NBR_NONE_DISTANCE;
    o->overlap[0] = o->overlap[1] = o->overlap[2] = 0;
    int32_t U = NBR_NONE_DISTANCE;
    int16_t W = 0;
    ruleWalk(o, hRules, true, vDist, &U, &W, cap);
    ruleWalk(o, vRules, false, hDist, &U, &W, cap);
    // The walk reads the earlier boxes from the copy, one after another in memory, and turns
    // to the objects only for those near enough.
    const DA_BOX16 ob = o->box;
    for (uint64_t j = i; j > 0; --j) {
      const DA_BOX16& pb = boxes ? boxes[j - 1] : a[j - 1]->box;
      const int32_t gv = ob.y0 - pb.y1, gl = ob.x0 - pb.x1, gr = pb.x0 - ob.x1;
      if (gv > vDist) break;
      if (gl > hDist || gr > hDist) continue;
      testPair(v, ctx, Pair{o, a[j - 1], gv, gl, gr}, hDist, vDist, &U, &W);
    }
    o->dist[DA_DIST_UP] = static_cast<int16_t>(U);
    uint8_t rel = 0;
    if (o->left) rel |= 0x01 | (o->left->cls == o->cls ? 0x02 : 0);
    if (o->right) rel |= 0x04 | (o->right->cls == o->cls ? 0x08 : 0);
    if (o->up) rel |= 0x10 | (o->up->cls == o->cls ? 0x20 : 0);
    if (o->down) rel |= 0x40;
    o->relation = rel;
  }
}

}  // namespace

void NBR_findNeighbours(DA_CTX* ctx, DA_OBJ** slot1, uint16_t hDist, uint16_t vDist,
                        DA_OBJLIST* hRules, DA_OBJLIST* vRules) {
  sweep(Variant{false}, ctx, slot1, hDist, vDist, hRules, vRules);
}

void NBR_findRuleNeighbours(DA_CTX* ctx, DA_OBJ** slot1, uint16_t hDist, uint16_t vDist,
                            DA_OBJLIST* hRules, DA_OBJLIST* vRules) {
  sweep(Variant{true}, ctx, slot1, hDist, vDist, hRules, vRules);
}
