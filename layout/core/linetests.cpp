// layout/core/linetests.cpp: the line-merge pair tests. Where a level of two objects decides
// nothing, the tests that say so move on to the pair of their tops once.
#include "layout/core/linetests.h"

#include <algorithm>
#include <cstdlib>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/objutil.h"

namespace {

struct Extent {
  int32_t s, e;  // inclusive
};

Extent along(const DA_OBJ* o, uint8_t d) {
  return d == DA_DIR_H ? Extent{o->box.x0, o->box.x1} : Extent{o->box.y0, o->box.y1};
}
Extent across(const DA_OBJ* o, uint8_t d) {
  return d == DA_DIR_H ? Extent{o->box.y0, o->box.y1} : Extent{o->box.x0, o->box.x1};
}
int32_t thick(const DA_OBJ* o, uint8_t d) {
  const Extent x = across(o, d);
  return x.e - x.s + 1;
}
// Along-to-across ratio in percent.
uint32_t alongRatio(const DA_OBJ* o, uint8_t d) {
  return d == DA_DIR_H ? uint32_t{o->width} * 100 / o->height : uint32_t{o->height} * 100 / o->width;
}

// The bound works both ways, each thickness at least two thirds of the other in integer
// arithmetic: 20 and 30 pass, 19 and 30 do not.
bool similar(int32_t ta, int32_t tb) { return ta >= 2 * tb / 3 && tb >= 2 * ta / 3; }

// The next level of a pair test: both replaced by their tops; false when there is none.
bool climb(DA_OBJ** A, DA_OBJ** B) {
  if (!(*A)->parent && !(*B)->parent) return false;
  DA_OBJ* ta = OBJ_top(*A);
  DA_OBJ* tb = OBJ_top(*B);
  // Two pieces already under one top leave no further pair, so the test ends here instead of
  // measuring a group against itself.
  if (ta == tb) return false;
  *A = ta, *B = tb;
  return true;
}

// Gives null unless the object is a group of exactly one member, so the pixel and run checks that
// use it apply only where one leaf stands for the whole group.
const DA_REGION* soleLeafMember(const DA_OBJ* o) {
  const DA_GROUP* g = o->kind == DA_KIND_GROUP ? static_cast<const DA_GROUP*>(o) : nullptr;
  return g && g->memberCount == 1 ? OBJ_leaf(g->firstChild) : nullptr;
}

}  // namespace

int32_t LMG_alongGap(const DA_OBJ* a, const DA_OBJ* b, uint8_t d) {
  const Extent x = along(a, d), y = along(b, d);
  // Ends are inclusive, so directly adjacent boxes give 1. Overlapping ones fall through to the
  // last line and give minus the shared pixel count: 0..10 and 8..20 share three columns, hence
  // -3.
  if (x.e < y.s) return y.s - x.e;
  if (y.e < x.s) return x.s - y.e;
  return std::max(x.s, y.s) - std::min(x.e, y.e) - 1;
}

// Rejects only a group with a single member that is large, almost solid and of the wrong
// proportions; everything else passes. With a unit of 20 the size bound is 50, so a 100 by 100
// group whose member is 98 percent filled fails, while a 300 by 100 one passes with an aspect of
// 300.
int32_t LMG_isPlausible(DA_CTX* ctx, DA_OBJ* obj) {
  if (obj->cls == DA_CLASS_NOISE) return 1;
  const uint32_t L = 5 * ctx->sizes.unitSmall / 2;
  const DA_GROUP* g = obj->kind == DA_KIND_GROUP ? static_cast<DA_GROUP*>(obj) : nullptr;
  if ((obj->width < L && obj->height < L) || !g || g->memberCount != 1 || !g->firstChild) return 1;
  const DA_OBJ* m = g->firstChild;
  const uint64_t area = uint64_t{m->width} * m->height;
  // Fill is measured on the member, but the aspect below on the group's own box. An empty member
  // area counts as fill 0 and so passes.
  const uint64_t fill = area ? uint64_t{OBU_filledSum(m)} * 100 / area : 0;
  const uint32_t lo = std::min(obj->width, obj->height), hi = std::max(obj->width, obj->height);
  const uint32_t aspect = hi * 100 / lo;
  return fill < 97 || (aspect >= 200 && aspect <= 800) ? 1 : 0;
}

int32_t LMG_fitsAcross(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B, uint8_t d, const DA_BODYBOX& bodyA,
                       const DA_BODYBOX& bodyB) {
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const int32_t tA = bodyA.acrossEnd - bodyA.acrossStart + 1;
  const int32_t tB = bodyB.acrossEnd - bodyB.acrossStart + 1;
  // The thicker body decides which object the shape checks below examine; on a tie it is A.
  DA_OBJ* T = tB > tA ? B : A;
  const int32_t tT = std::max(tA, tB), tS = tB > tA ? tA : tB;
  if (tT > int32_t(AST_histLimit(ctx))) return 0;
  // A large thickness difference is tolerated while the thinner body is small. With a unit of 20,
  // a body of 32 is exempt, but one of 33 is refused beside one of 106 or more.
  if (5 * tS > 8 * u && 5 * tT >= 16 * tS) return 0;
  if (alongRatio(T, d) < 35) return 0;
  DA_OBJ* top = OBJ_top(T);
  if (OBU_filledPercent(top) < 25 && OBU_leafCount(top) < 5) return 0;
  if (const DA_REGION* m = soleLeafMember(T)) {
    const uint64_t area = uint64_t{m->width} * m->height;
    if (m->runCount <= m->height && uint64_t{m->ownPixels} * 100 > 50 * area) return 0;
    const int32_t l = d == DA_DIR_H ? T->width : T->height;
    // The number of specks allowed grows with the length along d: at length 250 and a large unit
    // of 100, two are accepted and three are not. The zero check guards the division.
    if (ctx->sizes.unitLarge > 0 && l > ctx->sizes.unitLarge &&
        int64_t{m->speckCount} > l / ctx->sizes.unitLarge)
      return 0;
  }
  const int32_t h = u / 2;
  // One body must lie inside the other widened by half a unit at both ends. With a unit of 20, a
  // body at 100..140 admits one at 92..148.
  auto within = [h](const DA_BODYBOX& in, const DA_BODYBOX& out) {
    const int32_t lo = std::max(0, int32_t{out.acrossStart} - h), hi = out.acrossEnd + h;
    return in.acrossStart >= lo && in.acrossEnd <= hi;
  };
  return within(bodyB, bodyA) || within(bodyA, bodyB) ? 1 : 0;
}

// Tries the pair, then their tops. *joinedByShape is written only once a level has a side thicker
// than the unit and passes the gap checks, so on other paths it keeps the caller's value.
int32_t LMG_canJoinPair(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, uint8_t d, uint16_t* joinedByShape) {
  if (!ctx || !a || !b) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  DA_OBJ* A = a;
  DA_OBJ* B = b;
  for (int level = 0; level < 2; ++level) {
    const uint16_t g = static_cast<uint16_t>(LMG_alongGap(A, B, d));  // an overlap reads huge
    // The unsigned reading turns an overlap of 3 into 65533, so overlapping pairs normally stop
    // here, without a look at their tops.
    if (g > ctx->sizes.unitChar) return 0;
    if (!LMG_isPlausible(ctx, A) || !LMG_isPlausible(ctx, B)) return 0;
    const int32_t tA = uint16_t(thick(A, d)), tB = uint16_t(thick(B, d));
    // When both are no thicker than the unit, this level decides nothing and only their tops can
    // join them.
    if (tA > u || tB > u) {
      if (g > 3 * u && g > 2 * (tA + tB)) return 0;
      if (joinedByShape) *joinedByShape = 1;
      const bool aligned = GRP_isAligned(A, B, d, u) != 0;
      if (aligned && similar(tA, tB)) return 1;
      // The flag stays 1 only for the return just above; the two looser rules below join with it
      // cleared.
      if (joinedByShape) *joinedByShape = 0;
      if (aligned && (g <= 2 * std::min(tA, tB) / 3 || g <= 3 * u / 2) &&
          LMG_fitsAcross(ctx, A, B, d, TBR_bodyOf(A->box, d), TBR_bodyOf(B->box, d)))
        return 1;
      if (similar(tA, tB) && std::abs(tA - tB) <= 3 * u && g <= 3 * u / 2) {
        const Extent x = across(A, d), y = across(B, d);
        const int32_t v = std::max(0, std::min(x.e, y.e) - std::max(x.s, y.s) + 1);
        // The shared across extent must cover at least 60 percent of A's thickness: 30 of 50 is
        // enough.
        if (5 * v >= 3 * tA) return 1;
      }
    }
    if (!climb(&A, &B)) return 0;
  }
  return 0;
}

int32_t LMG_sameLineNeighbour(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, int32_t side, uint32_t limit) {
  if (!ctx || !a || !b) return 0;
  const int64_t histLimit = AST_histLimit(ctx);
  DA_OBJ* A = a;
  DA_OBJ* B = b;
  const uint8_t d = side == DA_SIDE_LEFT || side == DA_SIDE_RIGHT ? DA_DIR_H : DA_DIR_V;
  for (int level = 0; level < 2; ++level) {
    int32_t raw = 0;
    switch (side) {
      case DA_SIDE_LEFT: raw = A->box.x0 - B->box.x1; break;
      case DA_SIDE_UP: raw = A->box.y0 - B->box.y1; break;
      case DA_SIDE_RIGHT: raw = B->box.x0 - A->box.x1; break;
      default: raw = B->box.y0 - A->box.y1; break;
    }
    // An object overlapping or lying on the opposite side gives a negative distance that wraps to
    // a large value, -2 to 65534, and so normally fails the limit. Unlike in LMG_canJoinPair, that
    // failure still lets the tops be tried.
    const int64_t gap = static_cast<uint16_t>(raw);
    const Extent x = across(A, d), y = across(B, d);
    const int64_t tA = x.e - x.s + 1, tB = y.e - y.s + 1, T = std::max(tA, tB);
    // The gap may exceed the limit by a quarter. Both edges must agree within half the larger
    // thickness, and either the centres or the thicknesses within a third: at thickness 60 that
    // means 30 and 20.
    if (4 * gap <= 5 * int64_t{limit} && T <= histLimit && 2 * std::abs(x.s - y.s) <= T &&
        2 * std::abs(x.e - y.e) <= T &&
        (3 * std::abs((x.s + x.e) / 2 - (y.s + y.e) / 2) <= T || 3 * std::abs(tA - tB) <= T))
      return 1;
    if (!climb(&A, &B)) return 0;
  }
  return 0;
}

// Geometry is taken from the tops at once, while the class comparison uses the pieces passed in
// and applies only when both have parents.
int32_t LMG_isDashPair(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, uint8_t d) {
  if (!ctx || !a || !b) return 0;
  DA_OBJ* A = OBJ_top(a);
  DA_OBJ* B = OBJ_top(b);
  if (A->kind == DA_KIND_TEXTBLOCK || B->kind == DA_KIND_TEXTBLOCK) return 0;
  if (a->parent && b->parent && a->cls != b->cls) return 0;
  const int16_t g = static_cast<int16_t>(LMG_alongGap(A, B, d));
  if (g < 0) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const Extent x = across(A, d), y = across(B, d);
  // With a unit of 20, the gap may reach 80, the edges may differ by 5, and each piece may be at
  // most 10 thick.
  if (g > 4 * u || std::abs(x.s - y.s) > u / 4 || std::abs(x.e - y.e) > u / 4) return 0;
  if (x.e - x.s + 1 > u / 2 || y.e - y.s + 1 > u / 2) return 0;
  return 1;
}

int32_t LMG_alignsWith(DA_CTX* ctx, DA_OBJ* group, DA_OBJ* N, uint8_t d) {
  if (!ctx || !group || !N) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  if (N->width <= 3 * u || N->height <= 3 * u) return 0;
  const Extent x = across(group, d), y = across(N, d);
  if (std::abs(x.s - y.s) >= u || std::abs(x.e - y.e) >= u) return 0;
  const int16_t g = static_cast<int16_t>(LMG_alongGap(OBJ_top(N), OBJ_top(group), d));
  // The signed gap lets an overlap count as close, where LMG_isDashPair refuses it. A group 30
  // thick accepts gaps up to 19.
  return g < thick(group, d) * 2 / 3 ? 1 : 0;
}

int32_t LMG_isBetweenCrossLines(DA_CTX* ctx, DA_OBJ* obj, uint8_t d) {
  if (!ctx || !obj || obj->parent) return 0;
  if (obj->kind != DA_KIND_LEAF && obj->kind != DA_KIND_GROUP) return 0;
  const int64_t u = ctx->sizes.unitSmall;
  const uint32_t a = uint32_t{obj->width} * 100 / obj->height;
  const DA_GROUP* g = obj->kind == DA_KIND_GROUP ? static_cast<DA_GROUP*>(obj) : nullptr;
  const bool fewMembers = g && int64_t{g->memberCount} < u / 2;
  const bool roundGroup = a >= 61 && a <= 179 && fewMembers;
  // Amounts to a shorter side of at most five units and an elongation below about ten to one, in
  // either orientation.
  const bool plainShape = !(a >= 1000) && !(a < 100 && !(a > 10 && obj->width <= 5 * u)) &&
                          !(a >= 100 && obj->height > 5 * u);
  const bool smallRound = a >= 68 && a <= 149 && obj->width < ctx->sizes.unitChar &&
                          obj->height < ctx->sizes.unitChar && fewMembers;
  if (!roundGroup && !plainShape && !smallRound) return 0;
  DA_OBJ* n1 = nullptr;
  DA_OBJ* n2 = nullptr;
  if (d == DA_DIR_H) {
    n1 = obj->left ? OBJ_top(obj->left) : nullptr, n2 = obj->right ? OBJ_top(obj->right) : nullptr;
  } else if (d == DA_DIR_V) {
    n1 = obj->up ? OBJ_top(obj->up) : nullptr, n2 = obj->down ? OBJ_top(obj->down) : nullptr;
  } else {
    return 0;
  }
  // One neighbour is enough for a yes. It must not be marked with the direction in question and
  // must be more than twice as long the other way: against horizontal, 30 wide needs a height of
  // at least 61.
  if (n1 && ((obj->direction == DA_DIR_H && n1->direction != DA_DIR_H && n1->height > 2 * n1->width) ||
             (obj->direction == DA_DIR_V && n1->direction != DA_DIR_V && n1->width > 2 * n1->height)))
    return 1;
  if (!n2) return 0;
  if (d == DA_DIR_H) return n2->direction != DA_DIR_H && n2->height > 2 * n2->width ? 1 : 0;
  return n2->direction != DA_DIR_V && n2->width > 2 * n2->height ? 1 : 0;
}
