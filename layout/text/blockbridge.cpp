// layout/text/blockbridge.cpp: stage 15 of the area pipeline, joining text blocks across the one
// object that keeps them apart (a character too large or too small for either, a one-line
// block, a picture-like piece). Every object with text blocks on both sides, along the lines or
// across them, or with a third block across from it, takes the near block, itself and the far
// block into one when their geometry and character sizes agree and nothing is in the way.
#include <algorithm>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/neighbours.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/stages.h"
#include "layout/text/charmerge.h"
#include "layout/text/obstacle.h"
#include "layout/text/pairgeom.h"
#include "layout/text/piecemerge.h"
#include "layout/text/textblocks.h"

namespace {

// Two character sizes are alike: close in absolute terms, or each above 3/4 of the other.
bool sizesAlike(DA_CTX* ctx, int32_t s, int32_t t) {
  // With unitSmall 8, sizes 13 and 20 pass the first test (difference 7, both above 12), though 13
  // is not above 3/4 of 20. Sizes 40 and 52 differ by 12 and pass only by ratio, since 40 is above
  // 39.
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  return (PG_abs(s - t) <= u && s > 3 * u / 2 && t > 3 * u / 2) || (s > 3 * t / 4 && t > 3 * s / 4);
}

// A block whose character size is below unitSmall, zero included, matches nothing, so the ratio
// test never gets to pair two tiny sizes.
bool blockSizesFit(DA_CTX* ctx, DA_OBJ* P, DA_OBJ* Q) {
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const int32_t cp = int32_t(TBK_charSize(ctx, P)), cq = int32_t(TBK_charSize(ctx, Q));
  return cp >= u && cq >= u && sizesAlike(ctx, cp, cq);
}

// Zero means that neither direction bit is set; the geometry tests refuse such a block instead of
// assuming horizontal lines.
uint8_t dirOf(const DA_OBJ* o) { return o->direction & 6; }

// The join of X with a before-block P and an after-block Q.
int32_t joinBetween(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ* X, DA_OBJ* P,
                    DA_OBJ* Q) {
  // A blocked join returns 1 like a completed one, so the pass goes on. Callers see what happened
  // only by taking the tops of P and Q again.
  if (BMG_isBlocked(ctx, area, X, P, region, nullptr)) {
    OBU_clearChainLinks(X);
    return 1;
  }
  DA_OBJ* T = OBJ_top(P);
  // Objects chained to X when the check passes go into the block ahead of X itself. T is taken
  // once and stays the target for everything added here.
  int32_t rc = RMG_addChainToBlock(ctx, area, T, OBJ_top(X));
  if (rc == 1) rc = TBR_addToBlock(ctx, area, T, X);
  if (rc != 1) return rc;
  // Q is tested only after X is in. If this check fails, X stays joined to P and Q alone is left
  // out.
  if (BMG_isBlocked(ctx, area, Q, X, region, nullptr)) {
    OBU_clearChainLinks(Q);
    return 1;
  }
  rc = RMG_addChainToBlock(ctx, area, T, OBJ_top(Q));
  return rc == 1 ? TBR_addToBlock(ctx, area, T, Q) : rc;
}

// The tops of X's four neighbours.
struct Around {
  DA_OBJ* L;
  DA_OBJ* R;
  DA_OBJ* U;
  DA_OBJ* D;
  // A join moves objects under a parent, so the saved pointers are lifted to their tops again. Two
  // sides now in one block become equal, and pairOf then rejects them.
  void refresh() {
    for (DA_OBJ** p : {&L, &R, &U, &D})
      if (*p) *p = OBJ_top(*p);
  }
};

bool pairOf(DA_OBJ* a, DA_OBJ* b) { return a && b && a != b; }

// Steps 3 and 4 for one pair of sides: across first, then along.
int32_t bridgePair(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ* X, Around* n,
                   bool sides) {
  // P and Q are references into n, so n->refresh() below updates them as well, and the next pair
  // or the three-block step sees the joined blocks.
  DA_OBJ*& P = sides ? n->L : n->U;
  DA_OBJ*& Q = sides ? n->R : n->D;
  // Left and right neighbours lie along horizontal lines but across vertical ones; for upper and
  // lower neighbours it is the reverse.
  const uint8_t acrossDir = sides ? DA_DIR_V : DA_DIR_H, alongDir = sides ? DA_DIR_H : DA_DIR_V;
  if (!pairOf(P, Q)) return 1;
  if (dirOf(P) == acrossDir && dirOf(Q) == acrossDir && RMG_bridgesAcross(ctx, X, P, Q)) {
    const int32_t rc = joinBetween(ctx, area, region, X, P, Q);
    if (rc != 1) return rc;
    n->refresh();
    if (!pairOf(P, Q)) return 1;
  }
  if (dirOf(P) == alongDir && dirOf(Q) == alongDir && RMG_bridgesAlong(ctx, X, P, Q)) {
    const int32_t rc = joinBetween(ctx, area, region, X, P, Q);
    if (rc != 1) return rc;
    n->refresh();
  }
  return 1;
}

// Steps 5 and 6: X between two blocks with a third across from it.
int32_t bridgeThree(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ* X, Around* n) {
  DA_OBJ* P = nullptr;
  DA_OBJ* Q = nullptr;
  DA_OBJ* E = nullptr;
  // The third block comes from the other axis; when both of its sides are occupied, the upper or
  // left one is taken.
  if (pairOf(n->L, n->R) && ((n->U && !n->U->parent) || (n->D && !n->D->parent))) {
    P = n->L, Q = n->R, E = n->U ? n->U : n->D;
  } else if (pairOf(n->U, n->D) && ((n->L && !n->L->parent) || (n->R && !n->R->parent))) {
    P = n->U, Q = n->D, E = n->L ? n->L : n->R;
  } else {
    return 1;
  }
  if (!RMG_fitsBetweenBlocks(ctx, X, P, Q, E)) return 1;
  int32_t rc = joinBetween(ctx, area, region, X, P, Q);
  if (rc != 1) return rc;
  P = OBJ_top(P);
  if (!E->parent) {
    const int32_t u = int32_t(ctx->sizes.unitSmall);
    // The thickness of the block across its lines is compared with E's character size. With
    // unitSmall 8 and characters of 20, a thickness of 24 fits, while 60 fails both tests in
    // sizesAlike.
    const PG_EXT t = PG_extOf(P, dirOf(P) ? dirOf(P) : DA_DIR_H);
    const int32_t cs = int32_t(TBK_charSize(ctx, E));
    // The chain is looked at after BMG_isBlocked has run, so the order of these conditions
    // matters: E is added only if nothing is chained to the block by then.
    if (t.across() >= u && cs >= u && sizesAlike(ctx, t.across(), cs) &&
        !BMG_isBlocked(ctx, area, P, E, region, nullptr) && !OBJ_top(P)->chain)
      rc = TBR_addToBlock(ctx, area, P, E);
  }
  OBU_clearChainLinks(P);
  return rc;
}

}  // namespace

// Adds the objects chained to obj, not obj itself, skipping those that already have a parent.
// After a failure nothing more is added, but the walk goes on unlinking the rest, and the first
// failure code is returned.
int32_t RMG_addChainToBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* block, DA_OBJ* obj) {
  if (!ctx || !block || !obj) return 1;
  DA_OBJ* c = obj->chain;
  obj->chain = nullptr;
  int32_t rc = 1;
  for (uint64_t cap = OBJ_walkCap(ctx); c && cap--;) {
    // The successor is saved first because the link is cleared before the object is handed to the
    // block. The cap ends the walk even if the chain loops.
    DA_OBJ* next = c->chain;
    c->chain = nullptr;
    if (rc == 1 && !c->parent) rc = TBR_addToBlock(ctx, area, block, c);
    c = next;
  }
  return rc;
}

namespace {

// X bridges the gap between P and Q: along their lines, or across them (the roles of along and
// across exchanged).
int32_t bridges(DA_CTX* ctx, DA_OBJ* X, DA_OBJ* P, DA_OBJ* Q, bool across) {
  if (!ctx || !X || !P || !Q) return 0;
  DA_OBJ* PT = OBJ_top(P);
  DA_OBJ* QT = OBJ_top(Q);
  const uint8_t d = dirOf(PT);
  if (!PG_isBlock(PT) || !PG_isBlock(QT) || d != dirOf(QT) || !d) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), h = u / 2;
  // Swapping the two axes lets one set of tests serve both directions; in the across case,
  // "across" below means the extent along the lines.
  auto turn = [across](PG_EXT e) { return across ? PG_EXT{e.ac0, e.ac1, e.al0, e.al1} : e; };
  const PG_EXT x = turn(PG_extOf(X, d)), p = turn(PG_extOf(PT, d)), q = turn(PG_extOf(QT, d));
  // P must end before X and Q start after it. With unitSmall 8, P ending at 100, X at 104 to 110
  // and Q starting at 117 give gaps 4 and 7, which pass; Q at 118 would fail.
  const int32_t g1 = x.al0 - p.al1, g2 = q.al0 - x.al1;
  if (g1 < 0 || g1 > u - 1 || g2 < 0 || g2 > u - 1) return 0;
  if (x.across() > p.across() || x.across() > q.across()) return 0;
  if (!blockSizesFit(ctx, PT, QT)) return 0;
  // Both edges of P and Q must agree within unitSmall, while X may stick out beyond either block
  // by half of that at most.
  if (PG_abs(p.ac0 - q.ac0) > u || PG_abs(p.ac1 - q.ac1) > u) return 0;
  return x.ac0 + h >= p.ac0 && x.ac0 + h >= q.ac0 && x.ac1 <= p.ac1 + h && x.ac1 <= q.ac1 + h ? 1 : 0;
}

}  // namespace

int32_t RMG_bridgesAlong(DA_CTX* ctx, DA_OBJ* X, DA_OBJ* P, DA_OBJ* Q) {
  return bridges(ctx, X, P, Q, false);
}

int32_t RMG_bridgesAcross(DA_CTX* ctx, DA_OBJ* X, DA_OBJ* P, DA_OBJ* Q) {
  return bridges(ctx, X, P, Q, true);
}

int32_t RMG_fitsBetweenBlocks(DA_CTX* ctx, DA_OBJ* X, DA_OBJ* P, DA_OBJ* Q, DA_OBJ* E) {
  if (!ctx || !X || !P || !Q || !E) return 0;
  const uint8_t d = dirOf(P);
  if (!d || !PG_isBlock(P) || !PG_isBlock(Q) || !PG_isBlock(E) || dirOf(Q) != d || dirOf(E) != d)
    return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  if ((d == DA_DIR_H ? E->width : E->height) < uc) return 0;
  const PG_EXT x = PG_extOf(X, d), p = PG_extOf(P, d), q = PG_extOf(Q, d), e = PG_extOf(E, d);
  const int32_t gP = x.al0 - p.al1, gQ = q.al0 - x.al1;
  // E may lie on either side of X; if they overlap across the lines, the gap comes out negative
  // and is refused below.
  const int32_t gE = int16_t(e.ac0 > x.ac1 ? e.ac0 - x.ac1 : x.ac0 - e.ac1);
  for (int32_t g : {gP, gQ, gE})
    if (g < 0 || g > 2 * u) return 0;
  // X may overhang P and Q across the lines, and E along them, by a quarter of unitSmall. The
  // lower limit is clamped at 0, so it cannot go negative near the page edge.
  const int32_t w = u / 4;
  auto within = [w](int32_t s, int32_t t, int32_t s2, int32_t t2) {
    return s >= std::max(0, s2 - w) && t <= t2 + w;
  };
  if (!within(x.ac0, x.ac1, p.ac0, p.ac1) || !within(x.ac0, x.ac1, q.ac0, q.ac1) ||
      !within(x.al0, x.al1, e.al0, e.al1))
    return 0;
  if (!blockSizesFit(ctx, P, Q)) return 0;
  const int32_t xt = x.across(), pt = p.across(), qt = q.across(), et = e.across();
  auto inside = [](const PG_EXT& a, const PG_EXT& b) { return a.ac0 >= b.ac0 && a.ac1 <= b.ac1; };
  auto spans = [&e](const PG_EXT& a, const PG_EXT& b) {
    return e.al0 <= a.al0 && e.al0 <= b.al0 && e.al1 >= a.al1 && e.al1 >= b.al1;
  };
  // E runs the full length of P and Q, so X alone has to match the thickness of P.
  if (spans(p, q)) return PG_abs(pt - xt) <= u ? 1 : 0;
  // E sits with X in the gap between P and Q, so their thicknesses together must match P: with
  // unitSmall 8, X 18 and E 16 against P 40 leave a difference of 6, which fits.
  if (inside(e, p) && inside(e, q)) return PG_abs(xt - pt + et) <= u ? 1 : 0;
  // P is the thick block, and E runs beside both X and Q: X must match Q, and X plus E must match
  // P.
  if (inside(q, p) && inside(e, p) && spans(x, q))
    return PG_abs(xt - qt) <= u && PG_abs(et - pt + xt) <= u ? 1 : 0;
  // What remains is the mirrored case with Q as the thick block, which cannot hold if Q starts
  // after P across the lines.
  if (q.ac0 > p.ac0) return 0;
  if (inside(p, q) && inside(e, q) && spans(x, p) && PG_abs(xt - pt) <= u)
    return PG_abs(et - qt + xt) <= u ? 1 : 0;
  return 0;
}

int32_t RMG_mergeTextBlocksPass(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ** a) {
  if (!ctx || !a) return 1;
  for (uint64_t i = 0; a[i]; ++i) {
    DA_OBJ* X = a[i];
    // An object that an earlier step of this loop put into a block has a parent by now and is not
    // used as a bridge again.
    if (!(X->relation & 0x55) || X->parent) continue;
    if (PG_isBlock(X) ? PG_lines(X) > 1 : RMG_isPictureLike(ctx, X) == 1) continue;
    Around n{X->left, X->right, X->up, X->down};
    // Neighbours were found before any join, so they may since have become parts of larger blocks.
    n.refresh();
    if (!(n.L && n.R) && !(n.U && n.D)) continue;
    int32_t rc = bridgePair(ctx, area, region, X, &n, true);
    if (rc == 1) rc = bridgePair(ctx, area, region, X, &n, false);
    if (rc == 1) rc = bridgeThree(ctx, area, region, X, &n);
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t RMG_mergeTextBlocks(DA_CTX* ctx, DA_AREA* area, DA_REGION* region) {
  if (!ctx || !area || (ctx->options & LAE_OPT_SIMPLE)) return 1;
  uint64_t blocks = 0, others = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->blocks.first; o && cap--; o = o->nextSibling)
    if (o->kind == DA_KIND_TEXTBLOCK) ++blocks;
  if (blocks < 3) return 1;
  auto isOther = [](const DA_OBJ* o, uint8_t list) {
    return list == DA_LIST_LOOSE || list == DA_LIST_LINES ||
           o->cls == DA_CLASS_PICTURE || o->cls == DA_CLASS_FIGURE;
  };
  const uint8_t otherLists[] = {DA_LIST_LOOSE, DA_LIST_LINES, DA_LIST_NONTEXT1, DA_LIST_NONTEXT2};
  // Counting and filling use the same isOther filter, so the array gets the size that the second
  // walk needs.
  for (uint8_t l : otherLists) {
    cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = OBU_areaList(area, l)->first; o && cap--; o = o->nextSibling)
      if (isOther(o, l)) ++others;
  }
  if (others == 0) return 1;
  const uint64_t count = blocks + others;
  DA_OBJ** arr = OBU_newObjArray(ctx, count);
  if (!arr) return -6;
  uint64_t n = 0;
  auto put = [&](DA_OBJ* o) {
    if (n >= count) return;
    // Neighbours and chain links from before are dropped, since the search below sets neighbours
    // afresh and the joins treat whatever is chained as material for the block.
    OBU_resetNeighbours(o);
    o->chain = nullptr;
    arr[n++] = o;
  };
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->blocks.first; o && cap--; o = o->nextSibling)
    if (o->kind == DA_KIND_TEXTBLOCK) put(o);
  for (uint8_t l : otherLists) {
    cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = OBU_areaList(area, l)->first; o && cap--; o = o->nextSibling)
      if (isOther(o, l)) put(o);
  }
  OBU_resetRuleNeighbours(area);
  OBU_sortArray(ctx, arr, n);
  DA_OBJLIST* hr = area->charStat ? &area->charStat->hRules : nullptr;
  DA_OBJLIST* vr = area->charStat ? &area->charStat->vRules : nullptr;
  // Twice unitSmall is also the widest gap that RMG_fitsBetweenBlocks accepts, so a shorter search
  // distance would hide valid third blocks.
  const uint16_t dist = static_cast<uint16_t>(2 * ctx->sizes.unitSmall);
  NBR_findNeighbours(ctx, arr, dist, dist, hr, vr);
  // The result is kept until the end so that the scratch release and the purge also run when a
  // join fails.
  const int32_t rc = RMG_mergeTextBlocksPass(ctx, area, region, arr);
  LAE_scratchRelease(ctx);
  OBU_purgeDeadObjects(ctx, area, 0);
  return rc;
}
