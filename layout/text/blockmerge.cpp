// layout/text/blockmerge.cpp: block merging, stages 12, 20 (mode 1) and 23 (mode 0) of the area
// pipeline. Over a neighbour graph of the area's line groups, loose objects, text blocks and
// rules, every block grows out of its neighbours: along its lines (mode 1), across them towards
// the lines and blocks above and below, and by the headings and one-line blocks that sit against
// it; in mode 0 short rules between text lines are taken in as dashes first, and the pass is
// made twice. Every join is guarded by the obstacle test (layout/text/obstacle.h) and decided
// by the pair tests (pairsalong.cpp, pairsacross.cpp); the objects the obstacle test found
// between the two go into the block with them.
#include <algorithm>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/neighbours.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/stages.h"
#include "layout/text/blockmerge.h"
#include "layout/text/obstacle.h"
#include "layout/text/pairgeom.h"
#include "layout/text/textblocks.h"

namespace {

// ruleJoinsLines gives up when a fourth chained object turns up, so at most three of these slots
// are filled at once.
inline constexpr uint32_t PENDING_SLOTS = 4;

bool merged(const DA_OBJ* o) { return (o->flags & DA_FLAG_MERGED) != 0; }

DA_OBJ* alongNeighbour(const DA_OBJ* o, uint8_t d, bool after) {
  return d == DA_DIR_H ? (after ? o->right : o->left) : (after ? o->down : o->up);
}
DA_OBJ* acrossNeighbour(const DA_OBJ* o, uint8_t d, bool after) {
  return d == DA_DIR_H ? (after ? o->down : o->up) : (after ? o->right : o->left);
}

// Gaps between the tops of two objects in direction d.
int32_t alongGapOfTops(DA_OBJ* a, DA_OBJ* b, uint8_t d) {
  const PG_EXT x = PG_extOf(OBJ_top(a), d), y = PG_extOf(OBJ_top(b), d);
  return PG_gap(x.al0, x.al1, y.al0, y.al1);
}
int32_t acrossGapOfTops(DA_OBJ* a, DA_OBJ* b, uint8_t d) {
  const PG_EXT x = PG_extOf(OBJ_top(a), d), y = PG_extOf(OBJ_top(b), d);
  return PG_gap(x.ac0, x.ac1, y.ac0, y.ac1);
}

// Mean gap or mean band length of the blocks, whichever is larger, at least 2 x unitSmall.
int32_t blockSpacing(DA_CTX* ctx, DA_AREA* area) {
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  // A block counts towards the mean when its gap or its band length reaches unitSmall, and then
  // with the larger of the two. With unitSmall 10, profiles of 12/30 and 4/6 give 30 over one
  // block, so the answer is 30; with no counted block it is 20.
  int64_t sum = 0, count = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* b = area->blocks.first; b && cap--; b = b->nextSibling) {
    if (b->kind != DA_KIND_TEXTBLOCK) continue;
    uint16_t n = 0, m = 0;
    const int32_t g = OBU_groupProfile(ctx, b, nullptr, PG_dirOf(b), &n, &m);
    if (g >= u || m >= u) sum += std::max<int32_t>(g, m), ++count;
  }
  return count ? std::max<int32_t>(2 * u, int32_t(sum / count)) : 2 * u;
}

// One walk across the lines from O towards one side (after: down for horizontal lines, right
// for vertical ones): 1, or the failing code of a join. *joined, when asked for, tells whether
// it joined anything.
int32_t walkAcross(DA_CTX* ctx, DA_AREA* area, DA_OBJ* O, DA_REGION* region, bool after,
                   bool* joined) {
  if (joined) *joined = false;
  const uint8_t d = PG_dirOf(O);
  // X is the object whose neighbour links are followed, A and T are the outermost groups that get
  // tested. After a join X becomes N, so the walk goes on from N's own links although N now
  // belongs to the block.
  DA_OBJ* X = O;
  for (uint64_t cap = OBJ_walkCap(ctx); cap--;) {
    DA_OBJ* N = acrossNeighbour(X, d, after);
    if (!N || (N->cls != DA_CLASS_TEXT && N->cls != DA_CLASS_NOISE)) break;
    DA_OBJ* A = OBJ_top(X);
    DA_OBJ* T = OBJ_top(N);
    if (A == T) break;
    // The obstacle tests hang what they find on these chains, and BMG_joinTops files what hangs
    // there into the block, so links left from an earlier pair must go before the tests run.
    A->chain = T->chain = nullptr;
    if (BMG_boxMeetsObstacle(ctx, area, A, T, nullptr, region)) break;
    if (BMG_textInTheWay(ctx, area, A, T, region, nullptr)) {
      OBU_clearChainLinks(A);
      break;
    }
    int32_t r = 0;
    // The block is passed first whichever side it is on. When neither top is a block r stays 0 and
    // the walk ends: two line groups do not start a block here.
    if (PG_isBlock(A))
      r = PG_isBlock(T) ? BMG_blocksJoinAcross(ctx, A, T, 0) : BMG_blockTakesLine(ctx, A, T, 0);
    else if (PG_isBlock(T))
      r = BMG_blockTakesLine(ctx, T, A, 0);
    if (!r) break;
    const int32_t rc = BMG_joinTops(ctx, area, X, N);
    if (rc != 1) return rc;
    if (joined) *joined = true;
    X = N;
  }
  OBU_clearChainLinks(X);
  OBU_clearChainLinks(OBJ_top(X));
  return 1;
}

// Mode 1, along the lines: the neighbours before and after O on its lines.
int32_t joinAlong(DA_CTX* ctx, DA_AREA* area, DA_OBJ* O, DA_REGION* region) {
  const uint8_t d = PG_dirOf(O);
  for (bool after : {false, true}) {
    DA_OBJ* N = alongNeighbour(O, d, after);
    if (!N || (N->cls != DA_CLASS_TEXT && N->cls != DA_CLASS_NOISE && N->cls != DA_CLASS_HRULE &&
               N->cls != DA_CLASS_VRULE))
      continue;
    // Read afresh for each side, because a join with the neighbour before O may have given O
    // another top.
    DA_OBJ* A = OBJ_top(O);
    DA_OBJ* T = OBJ_top(N);
    if (A == T) continue;
    A->chain = T->chain = nullptr;
    // The order matters: the two obstacle tests fill the chains, and the pair test reads them
    // afterwards. It gets O and N themselves, not their tops.
    if (!BMG_boxMeetsObstacle(ctx, area, A, T, nullptr, region) &&
        !BMG_textInTheWay(ctx, area, A, T, region, nullptr) && BMG_canJoinAlong(ctx, O, N, 0)) {
      const int32_t rc = BMG_joinTops(ctx, area, O, N);
      if (rc != 1) return rc;
    } else {
      OBU_clearChainLinks(A);
      OBU_clearChainLinks(O);
    }
  }
  return 1;
}

}  // namespace

uint16_t BMG_lineLengthSum(DA_OBJ* X) {
  if (!X) return 0;
  if (X->kind != DA_KIND_TEXTBLOCK) return (X->direction & 6) == DA_DIR_H ? X->width : X->height;
  const uint8_t d = PG_dirOf(X);
  uint32_t sum = 0;
  for (DA_OBJ* l = X->firstChild; l; l = l->nextSibling) sum += uint32_t(PG_extOf(l, d).along());
  // The sum is capped rather than cut to 16 bits: lines of 30000, 30000 and 10000 give 65535,
  // where truncation would give 4464 and make a long block look short.
  return static_cast<uint16_t>(std::min<uint32_t>(sum, 0xFFFF));
}

// Returns 1 also when nothing was joined, for a null argument or a shared top, so 1 means no more
// than that nothing failed. When A is not a block, B becomes the target without a test, so one of
// the two tops has to be a block.
int32_t BMG_joinTops(DA_CTX* ctx, DA_AREA* area, DA_OBJ* a, DA_OBJ* b) {
  if (!ctx || !a || !b) return 1;
  DA_OBJ* A = OBJ_top(a);
  DA_OBJ* B = OBJ_top(b);
  if (A == B) return 1;
  DA_OBJ* chain = A->chain ? A->chain : B->chain;
  (A->chain ? A : B)->chain = nullptr;
  DA_OBJ* target = PG_isBlock(A) ? A : B;
  DA_OBJ* other = target == A ? B : A;
  int32_t rc = TBR_addToBlock(ctx, area, target, other);
  // The loop keeps running after a failure so that the remaining links are still cleared; just the
  // adding stops. The next link is read before x->chain is reset, or the rest of the chain would
  // be lost.
  for (uint64_t cap = OBJ_walkCap(ctx); chain && cap--;) {
    DA_OBJ* x = chain;
    chain = x->chain;
    x->chain = nullptr;
    if (rc == 1) rc = TBR_addToBlock(ctx, area, target, x);
  }
  if (rc != 1) return rc;
  BMG_mergeOverlappingLines(ctx, target);
  return 1;
}

namespace {

// The across starts and ends of the members of a group against the group's own.
void edgeOffsets(DA_CTX* ctx, DA_OBJ* G, uint8_t d, int64_t* startSum, int64_t* endSum) {
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const PG_EXT g = PG_extOf(G, d);
  for (DA_OBJ* m = G->firstChild; m; m = m->nextSibling) {
    const int64_t area = int64_t{m->width} * m->height;
    const DA_REGION* r = OBJ_leaf(m);
    const int64_t own = r ? int64_t{r->ownPixels} : int64_t{OBU_inkSum(m)};
    // A member that its own pixels almost fill is left out. With unitSmall 10 the limit is 5: a 4
    // x 10 box with 37 pixels has 3 blank and is skipped, one with 30 pixels has 10 blank and
    // counts.
    if (area - own <= u / 2) continue;
    const PG_EXT e = PG_extOf(m, d);
    *startSum += PG_abs(e.ac0 - g.ac0);
    *endSum += PG_abs(e.ac1 - g.ac1);
  }
}

}  // namespace

// Tells whether X is large and has a ragged outline, its members starting and ending away from the
// edges of their group. Size and length are written before the size tests, so they are usable with
// a result of 0 too; they are 0 when X is null, a leaf or without direction.
int32_t BMG_isBigCharLine(DA_CTX* ctx, DA_OBJ* X, uint16_t* size, uint16_t* length) {
  if (size) *size = 0;
  if (length) *length = 0;
  if (!ctx || !X || OBJ_isLeaf(X) || !(X->direction & 6)) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  const uint8_t d = PG_dirOf(X);
  const PG_EXT x = PG_extOf(X, d);
  const bool block = PG_isBlock(X);
  const int32_t s = block ? int32_t(TBK_charSize(ctx, X)) : x.across();
  const int32_t l = x.along();
  if (size) *size = static_cast<uint16_t>(s);
  if (length) *length = static_cast<uint16_t>(l);
  if (l < s || s < 2 * u || l < 5 * u) return 0;
  int64_t startSum = 0, endSum = 0;
  if (block) {
    if (PG_lines(X) > 3) return 0;
    for (DA_OBJ* ln = X->firstChild; ln; ln = ln->nextSibling)
      if (ln->width > 2 * uc && ln->height > 3 * u && OBU_inkPercent(ln) > 35) return 0;
    for (DA_OBJ* ln = X->firstChild; ln; ln = ln->nextSibling)
      for (DA_OBJ* g = ln->firstChild; g; g = g->nextSibling)
        if (OBJ_isComposite(g)) edgeOffsets(ctx, g, d, &startSum, &endSum);
    return startSum >= uc && endSum >= uc ? 1 : 0;
  }
  if (PG_lines(X) < 3) return 0;
  edgeOffsets(ctx, X, d, &startSum, &endSum);
  if (startSum < s / 2 || endSum < s / 2) return 0;
  // A short or thin line passes without a look at its ink; one longer than 2 x unitChar and
  // thicker than 3 x unitSmall must also stay below 31 percent.
  if (l <= 2 * uc || s <= 3 * u) return 1;
  return OBU_inkPercent(X) < 31 ? 1 : 0;
}

int32_t BMG_joinBigLineWithBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* X, DA_REGION* region) {
  if (!ctx || !X) return 1;
  uint16_t s = 0, l = 0;
  if (!BMG_isBigCharLine(ctx, X, &s, &l)) return 1;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const uint8_t d = PG_dirOf(X);
  const PG_EXT x = PG_extOf(X, d);
  for (bool after : {false, true}) {
    DA_OBJ* n = acrossNeighbour(X, d, after);
    DA_OBJ* N = n ? OBJ_top(n) : nullptr;
    if (!N || !PG_isBlock(N) || N->height <= 4 * u) continue;
    const int32_t cs = int32_t(TBK_charSize(ctx, N));
    const int32_t g = acrossGapOfTops(X, N, d);
    const PG_EXT e = PG_extOf(N, d);
    // BMG_isBlocked stands last because it fills the chain that BMG_joinTops then takes along.
    // With unitSmall 10 and cs 20 the gap may be 1 to 29 and s 20 to 59, as BMG_isBigCharLine has
    // already refused less than 20; X may stick out of the block by 5 at either end.
    if (g > 0 && g < u + cs && x.al0 + u / 2 >= e.al0 && x.al1 <= e.al1 + u / 2 && s < 3 * cs &&
        cs < u / 2 + s && l < e.along() && !BMG_isBlocked(ctx, area, X, N, region, nullptr))
      return BMG_joinTops(ctx, area, X, N);
  }
  OBU_clearChainLinks(OBJ_top(X));
  return 1;
}

namespace {

// Step 4 and 5 of joining a one-line block into the paragraph beside it: `first` is what must
// lie first on B's chain (null: anything but the partner refuses).
bool paragraphFits(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* P, DA_OBJ* partner,
                   DA_REGION* region, int32_t s, int32_t e, bool partnerFirst) {
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  if (!P || !PG_isBlock(P) || P->height <= 4 * u) return false;
  const uint8_t d = PG_dirOf(B);
  const PG_EXT p = PG_extOf(P, d);
  const int32_t g = acrossGapOfTops(B, P, d);
  // The edges s and e span B together with its partner, and both must meet those of the paragraph.
  // With unitSmall 10 the gap may be 1 to 14 and either edge may be off by up to 9.
  if (!(g > 0 && g < 3 * u / 2 && PG_abs(s - p.al0) < u && PG_abs(e - p.al1) < u)) return false;
  if (BMG_isBlocked(ctx, area, B, P, region, nullptr)) return false;
  const DA_OBJ* first = OBJ_top(B)->chain;
  const bool isPartner = first && (first == partner || first == OBJ_top(partner));
  // On the side before B the partner must head the chain, so that BMG_joinTops carries it along
  // with B; on the side after, an empty chain will do as well. Any other object at the head
  // refuses. On success the chain is left hanging for the join.
  if (partnerFirst ? isPartner : (!first || isPartner)) return true;
  OBU_clearChainLinks(OBJ_top(B));
  return false;
}

}  // namespace

int32_t BMG_joinLineIntoParagraph(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_REGION* region) {
  if (!ctx || !B || !PG_isBlock(B)) return 1;
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  const uint8_t d = PG_dirOf(B);
  DA_OBJ* top = OBJ_top(B);
  if (PG_extOf(top, d).across() > uc) return 1;
  DA_OBJ* partner = nullptr;
  // The first unblocked neighbour becomes the partner, the one before B ahead of the one after. If
  // it then fails the edge and gap checks, the other side is not tried.
  for (bool after : {false, true}) {
    DA_OBJ* n = alongNeighbour(B, d, after);
    if (n && !BMG_isBlocked(ctx, area, B, n, region, nullptr)) {
      partner = n;
      break;
    }
  }
  OBU_clearChainLinks(top);
  if (!partner) return 1;
  const PG_EXT b = PG_extOf(top, d), pt = PG_extOf(partner, d);
  const int32_t ga = alongGapOfTops(B, partner, d);
  if (PG_abs(pt.ac0 - b.ac0) > u || PG_abs(pt.ac1 - b.ac1) > u || ga < 0 || ga > 3 * u / 2)
    return 1;
  const PG_EXT pa = PG_extOf(OBJ_top(partner), d);
  // B at 100 to 180 with a partner at 190 to 300 gives s 100 and e 300. With unitSmall 10 a
  // paragraph at 105 to 296 then fits, though B alone would end 116 short of it.
  const int32_t s = std::min(b.al0, pa.al0), e = std::max(b.al1, pa.al1);
  DA_OBJ* P = acrossNeighbour(B, d, false);
  if (P && paragraphFits(ctx, area, B, OBJ_top(P), partner, region, s, e, true))
    return BMG_joinTops(ctx, area, B, OBJ_top(P));
  OBU_clearChainLinks(OBJ_top(B));
  DA_OBJ* Q = acrossNeighbour(B, d, true);
  if (Q && paragraphFits(ctx, area, B, OBJ_top(Q), partner, region, s, e, false))
    return BMG_joinTops(ctx, area, B, OBJ_top(Q));
  OBU_clearChainLinks(OBJ_top(B));
  return 1;
}

namespace {

// A rule seen in the direction of the text it may join. For a horizontal rule P is above, Q below
// and side holds left and right; for a vertical one P is left, Q right and side holds up and down.
struct RuleFrame {
  DA_OBJ* P;
  DA_OBJ* Q;
  DA_OBJ* side[2];
  uint8_t d;  // the merge direction
  int32_t len;
};

bool isLivingText(const DA_OBJ* o) { return o && !merged(o) && o->cls == DA_CLASS_TEXT; }

// Steps 1 to 8: whether the rule lies between two text lines it belongs with.
bool ruleBetweenLines(DA_CTX* ctx, DA_OBJ* R, RuleFrame* f) {
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  if (R->cls == DA_CLASS_HRULE && R->height <= u) {
    *f = {R->up, R->down, {R->left, R->right}, DA_DIR_H, R->width};
  } else if (R->cls == DA_CLASS_VRULE && R->width <= u) {
    *f = {R->left, R->right, {R->up, R->down}, DA_DIR_V, R->height};
  } else {
    return false;
  }
  const uint8_t d = f->d;
  if (f->len > 5 * uc || f->len < 2 * u) return false;
  if (!isLivingText(f->P) || !isLivingText(f->Q)) return false;
  DA_OBJ* RT = OBJ_top(R);
  const PG_EXT rt = PG_extOf(RT, d);
  for (DA_OBJ* o : {f->P, f->Q}) {
    const PG_EXT t = PG_extOf(OBJ_top(o), d);
    if (PG_share(rt.ac0, rt.ac1, t.ac0, t.ac1)) return false;
  }
  const PG_EXT r = PG_extOf(R, d);
  bool any = false;
  // Taken by reference, so that clearing s removes the side from the frame and BMG_ruleIntoText
  // skips it. One side within 4 x unitSmall is enough for the rule to go on.
  for (DA_OBJ*& s : f->side) {
    if (s && !merged(s) && (s->cls == DA_CLASS_TEXT || s->cls == DA_CLASS_NOISE)) {
      const PG_EXT e = PG_extOf(s, d);
      const int32_t g = alongGapOfTops(R, s, d);
      if (PG_share(e.ac0, e.ac1, r.ac0, r.ac1) && g >= 0 && g <= 4 * u) {
        any = true;
        continue;
      }
    }
    s = nullptr;
  }
  if (!any) return false;
  for (DA_OBJ* o : {f->P, f->Q}) {
    if (PG_isBlock(o) && (PG_extOf(o, d).across() > 6 * u || PG_lines(o) >= 9)) return false;
    // With unitSmall 10 and a rule of 60, a line longer than unitChar passes if its top's summed
    // length is at most 75, which keeps short rules out of long text.
    if (PG_extOf(o, d).along() > uc && BMG_lineLengthSum(OBJ_top(o)) > 3 * u / 2 + f->len)
      return false;
  }
  if (acrossGapOfTops(R, f->P, d) > 3 * u / 2 || acrossGapOfTops(R, f->Q, d) > 3 * u / 2)
    return false;
  const PG_EXT p = PG_extOf(f->P, d), q = PG_extOf(f->Q, d);
  // Measures how unevenly two extents are offset at their ends: 110 to 150 against 100 to 160
  // gives 10 and 10, so 0, while 100 to 150 against 100 to 180 gives 0 and 30, so 30. One even
  // pair among the rule, P and Q is enough.
  auto off = [](const PG_EXT& a, const PG_EXT& b) {
    return PG_abs(PG_abs(a.al0 - b.al0) - PG_abs(a.al1 - b.al1));
  };
  if (off(r, p) > u && off(r, q) > u && off(p, q) > u) return false;
  if (PG_abs(p.across() - q.across()) > 2 * u || !PG_share(p.al0, p.al1, q.al0, q.al1)) return false;
  auto overlap = [](const PG_EXT& a, const PG_EXT& b) {
    return std::max(0, std::min(a.al1, b.al1) - std::max(a.al0, b.al0) + 1);
  };
  // The rule must run beside one of the lines for at least a third of its length: at a length of
  // 60, 20 shared positions suffice.
  return 3 * overlap(r, q) >= f->len || 3 * overlap(r, p) >= f->len;
}

// Step 9: the rule joins the lines above and below when nothing stands between.
int32_t ruleJoinsLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ* R, const RuleFrame& f,
                       DA_REGION* region, DA_OBJ** pending, uint32_t maxPending) {
  if (BMG_isBlocked(ctx, area, R, f.P, region, nullptr)) return 1;
  uint32_t n = 0;
  DA_OBJ* RT = OBJ_top(R);
  // What lies between R and P is set aside in pending, because the test against Q needs the chain
  // of R's top for its own findings.
  for (DA_OBJ* c = RT->chain; c; c = c->chain) {
    if (n + 1 >= maxPending) {  // one more than the block holds: nothing is done
      OBU_clearChainLinks(RT);
      return 1;
    }
    pending[n++] = c;
  }
  OBU_clearChainLinks(RT);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t rc = OBU_orientGroup(ctx, area, pending[i], f.d);
    if (rc != 1) return rc;
  }
  if (BMG_isBlocked(ctx, area, R, f.Q, region, nullptr)) return 1;
  for (DA_OBJ* c = OBJ_top(R)->chain; c; c = c->chain) {
    const int32_t rc = OBU_orientGroup(ctx, area, c, f.d);
    if (rc != 1) return rc;
  }
  for (DA_OBJ* o : {R, f.Q, f.P}) {
    const int32_t rc = OBU_orientGroup(ctx, area, o, f.d);
    if (rc != 1) return rc;
  }
  int32_t rc = GRP_mergeObjects(ctx, area, R, f.Q, DA_CLASS_TEXT);
  if (rc == 1) rc = GRP_mergeObjects(ctx, area, R, f.P, DA_CLASS_TEXT);
  // Taken from the last to the first; an object that has a parent by now has already been taken in
  // and is passed over.
  for (uint32_t i = n; rc == 1 && i-- > 0;)
    if (!pending[i]->parent) rc = GRP_mergeObjects(ctx, area, R, pending[i], DA_CLASS_TEXT);
  return rc;
}

// Step 10 for one kept side neighbour; *stop when the rule is blocked from it.
int32_t sideJoinsRule(DA_CTX* ctx, DA_AREA* area, DA_OBJ* R, DA_OBJ* S, const RuleFrame& f,
                      DA_REGION* region, bool* stop) {
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const uint8_t d = f.d;
  const int32_t pq = PG_extOf(f.P, d).across() + PG_extOf(f.Q, d).across();
  // Unless S is at least three times as thick as both lines together, it first takes in thin text
  // close by on either side across. With P and Q 20 thick each, S must be under 120.
  if (PG_extOf(S, d).across() < 3 * pq) {
    for (bool after : {false, true}) {
      DA_OBJ* N = acrossNeighbour(S, d, after);
      if (!isLivingText(N) || acrossGapOfTops(S, N, d) > u || PG_extOf(N, d).across() > 3 * u / 2)
        continue;
      if (!BMG_isBlocked(ctx, area, S, N, region, nullptr)) {
        int32_t rc = OBU_orientGroup(ctx, area, S, d);
        if (rc == 1) rc = GRP_mergeObjects(ctx, area, S, N, DA_CLASS_TEXT);
        if (rc != 1) return rc;
      }
      OBU_clearChainLinks(OBJ_top(S));
    }
  }
  // An obstacle here ends the work on this rule altogether: through *stop BMG_ruleIntoText returns
  // at once, leaving a remaining side and the blocks beyond alone.
  if (BMG_isBlocked(ctx, area, R, S, region, nullptr)) {
    OBU_clearChainLinks(OBJ_top(R));
    *stop = true;
    return 1;
  }
  // ruleBetweenLines accepts a side up to 4 x unitSmall away, but the merge asks for less than 2 x
  // unitSmall. With unitSmall 10, a side 30 away supports the rule and stays outside.
  if (alongGapOfTops(R, S, d) < 2 * u) return GRP_mergeObjects(ctx, area, R, S, DA_CLASS_TEXT);
  OBU_clearChainLinks(OBJ_top(R));
  return 1;
}

}  // namespace

int32_t BMG_ruleIntoText(DA_CTX* ctx, DA_AREA* area, DA_OBJ* R, DA_REGION* region,
                         DA_OBJ** pending, uint32_t maxPending) {
  if (!ctx || !R) return 1;
  RuleFrame f{};
  if (!ruleBetweenLines(ctx, R, &f) || !pending || maxPending == 0) {
    OBU_clearChainLinks(R);
    return 1;
  }
  const int32_t uc = int32_t(ctx->sizes.unitChar), u = int32_t(ctx->sizes.unitSmall);
  // The result is 1 as well when an obstacle kept the lines apart, and the side neighbours and the
  // blocks beyond are still tried then.
  int32_t rc = ruleJoinsLines(ctx, area, R, f, region, pending, maxPending);
  if (rc != 1) return rc;
  for (DA_OBJ* S : f.side) {
    if (!S) continue;
    bool stop = false;
    rc = sideJoinsRule(ctx, area, R, S, f, region, &stop);
    if (rc != 1 || stop) return rc;
  }
  // The search starts from P and Q, not from R, to reach the blocks on their far sides. With a
  // character size of 20 and unitSmall 10, such a block must be less than 25 away from the rule.
  DA_OBJ* beyond[2] = {acrossNeighbour(f.P, f.d, false), acrossNeighbour(f.Q, f.d, true)};
  for (DA_OBJ* b : beyond) {
    DA_OBJ* B = b ? OBJ_top(b) : nullptr;
    if (!B || !PG_isBlock(B) || merged(B) || (B->width <= 2 * uc && B->height <= 2 * uc)) continue;
    if (acrossGapOfTops(B, R, f.d) >= int32_t(TBK_charSize(ctx, B)) + u / 2) continue;
    if (BMG_isBlocked(ctx, area, B, R, region, nullptr)) {
      OBU_clearChainLinks(OBJ_top(R));
      continue;
    }
    rc = OBU_orientGroup(ctx, area, B, f.d);
    if (rc == 1) rc = BMG_joinTops(ctx, area, R, B);
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t BMG_mergeBlocksPass(DA_CTX* ctx, DA_AREA* area, DA_OBJ** a, DA_REGION* region,
                            int32_t mode) {
  if (!ctx || !area || !a) return 1;
  DA_OBJ** pending = static_cast<DA_OBJ**>(LAE_poolTake(ctx, PENDING_SLOTS * sizeof(DA_OBJ*)));
  if (!pending) return -6;
  int32_t rc = 1;
  // The array ends with a null entry and stays unchanged while objects join; a parent marks those
  // already taken in. Failures leave the loop by break, so that the pool memory is given back
  // below.
  for (uint64_t i = 0; a[i] && rc == 1; ++i) {
    DA_OBJ* O = a[i];
    if (O->parent) continue;
    if (mode == 0 && (rc = BMG_ruleIntoText(ctx, area, O, region, pending, PENDING_SLOTS)) != 1)
      break;
    // The parent is checked again because the rule step may have put O into a group or block; the
    // check after the big-line join has the same reason.
    if (O->parent || !(O->relation & 0xAA)) continue;
    if ((rc = BMG_joinBigLineWithBlock(ctx, area, O, region)) != 1) break;
    if (O->parent || !PG_isBlock(O)) continue;
    if (mode == 1 && (rc = joinAlong(ctx, area, O, region)) != 1) break;
    bool joinedAfter = false;
    if ((rc = walkAcross(ctx, area, O, region, false, nullptr)) != 1) break;
    if ((rc = walkAcross(ctx, area, O, region, true, &joinedAfter)) != 1) break;
    bool lastJoined = joinedAfter;
    // The block has grown on the side after O, so a neighbour before it that was refused gets a
    // second try. The walk restarts at O: if that neighbour was joined the first time, both share
    // a top and the walk ends at once with lastJoined false.
    if (mode == 0 && joinedAfter) {
      if ((rc = walkAcross(ctx, area, O, region, false, &lastJoined)) != 1) break;
    }
    if (!lastJoined) rc = BMG_joinLineIntoParagraph(ctx, area, O, region);
  }
  LAE_poolFree(ctx, pending, PENDING_SLOTS * sizeof(DA_OBJ*));
  return rc;
}

int32_t BMG_mergeBlocks(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, int32_t mode) {
  if (!ctx || !area || !area->blocks.first) return 1;
  DA_OBJLIST* hr = area->charStat ? &area->charStat->hRules : nullptr;
  DA_OBJLIST* vr = area->charStat ? &area->charStat->vRules : nullptr;
  DA_OBJLIST* lists[] = {&area->lines, &area->loose, &area->blocks, hr, vr};
  uint64_t count = 0;
  bool anyBlock = false;
  for (DA_OBJLIST* l : lists) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = l ? l->first : nullptr; o && cap--; o = o->nextSibling) {
      ++count;
      if (l == &area->blocks && o->kind == DA_KIND_TEXTBLOCK) anyBlock = true;
    }
  }
  if (!anyBlock || count < 2) return 1;
  DA_OBJ** arr = OBU_newObjArray(ctx, count);
  if (!arr) return -6;
  uint64_t n = 0;
  for (DA_OBJLIST* l : lists) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = l ? l->first : nullptr; o && cap-- && n < count; o = o->nextSibling) {
      // Merge marks from an earlier stage would make isLivingText refuse these objects. Loose
      // objects and rules keep their flag.
      if (l == &area->lines || l == &area->blocks) o->flags &= ~DA_FLAG_MERGED;
      OBU_resetNeighbours(o);
      o->chain = nullptr;
      arr[n++] = o;
    }
  }
  const int32_t m = blockSpacing(ctx, area);
  // Half of unitLarge plus the block spacing: with unitLarge 60 and m 40 this is (60 + 80) / 2 =
  // 70. The sum is clamped to 0x7FFF before it is narrowed to 16 bits.
  const uint16_t dist =
      static_cast<uint16_t>(std::clamp<int64_t>((int64_t{ctx->sizes.unitLarge} + 2 * m) / 2, 0, 0x7FFF));
  OBU_sortArray(ctx, arr, n);
  NBR_findNeighbours(ctx, arr, dist, dist, nullptr, nullptr);
  int32_t rc = BMG_mergeBlocksPass(ctx, area, arr, region, mode);
  // The second pass uses the same array and neighbour links. Objects with a parent are skipped,
  // and the others meet the blocks as the first pass left them.
  if (rc == 1 && mode == 0) rc = BMG_mergeBlocksPass(ctx, area, arr, region, mode);
  // Called after a failure too, with the code handed to it; the rules' neighbour links are reset
  // on success only.
  rc = GRP_endMergePass(ctx, area, rc);
  if (rc == 1) OBU_resetRuleNeighbours(area);
  return rc;
}
