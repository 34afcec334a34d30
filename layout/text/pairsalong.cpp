// layout/text/pairsalong.cpp: block pair tests along the lines. Block merging asks whether a
// text block and the object beside it on its lines (or two blocks side by side) belong to one
// block; the answer rests on extents, gaps, the typical character size and on band profiles
// across the direction, which must keep their band count, mean band length and mean gap when
// the candidate is added. The strict forms also serve the across tests (pairsacross.cpp).
#include <algorithm>

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/text/blockmerge.h"
#include "layout/text/pairgeom.h"
#include "layout/text/textblocks.h"

namespace {


uint16_t lineCentre(DA_OBJ* l, uint8_t d) {
  if (l->kind == DA_KIND_TEXTLINE && (l->direction & 6) == d)
    return static_cast<DA_TEXTLINE*>(l)->centre;
  const PG_EXT e = PG_extOf(l, d);
  return static_cast<uint16_t>((e.ac0 + e.ac1) / 2);
}

// Step 4 of the entry: every non-noise object chained between K and X keeps K's bands.
bool chainKeepsBands(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X, uint16_t nK, uint16_t mK) {
  // X contributes its chain just when K has none. Each object is profiled with K alone, so changes
  // do not accumulate from one to the next, and a kind other than leaf or group refuses the pair
  // even if it is noise.
  DA_OBJ* q = K->chain ? K->chain : X->chain;
  const uint8_t d = PG_dirOf(K);
  for (uint64_t cap = OBJ_walkCap(ctx); q && cap--; q = q->chain) {
    if (q->kind != DA_KIND_LEAF && q->kind != DA_KIND_GROUP) return false;
    if (q->cls == DA_CLASS_NOISE) continue;
    const PG_PROFILE p = PG_profile(ctx, K, q, d);
    if (p.n != nK || !PG_agree(p.m, mK, 3, 4)) return false;
  }
  return true;
}

}  // namespace

int32_t BMG_canJoinAlong(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, uint32_t strict) {
  if (!ctx || !a || !b) return 0;
  DA_OBJ* K = OBJ_top(a);
  DA_OBJ* X = OBJ_top(b);
  if (K == X || (!PG_isBlock(K) && !PG_isBlock(X))) return 0;
  if (PG_isBlock(K) && PG_isBlock(X))
    return strict ? BMG_blocksJoinAlongStrict(ctx, K, X) : BMG_blocksJoinAlong(ctx, K, X);
  if (!PG_isBlock(K)) std::swap(K, X);
  uint16_t mK = 0, nK = 0;
  // The band count and mean measured for K are handed on, so the chain test compares against the
  // same profile. Strict calls stop before that test.
  if (!BMG_blockTakesObject(ctx, K, X, strict, &mK, &nK)) return 0;
  if (strict) return 1;
  return chainKeepsBands(ctx, K, X, nK, mK) ? 1 : 0;
}

// Both out-pointers are required. They hold K's own band count and mean once its profile is taken,
// even if the answer is 0, and stay 0 when K is too small to judge.
int32_t BMG_blockTakesObject(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X, uint32_t strict, uint16_t* mean,
                             uint16_t* bands) {
  if (mean) *mean = 0;
  if (bands) *bands = 0;
  if (!ctx || !K || !X || !mean || !bands) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), ul = ctx->sizes.unitLarge;
  const uint8_t d = PG_dirOf(K);
  const PG_EXT k = PG_extOf(K, d);
  if (k.along() < 3 * u && k.across() < 2 * u) return 0;
  const PG_PROFILE pk = PG_profile(ctx, K, nullptr, d);
  *bands = pk.n;
  *mean = pk.m;
  const int32_t mK = pk.m, g = pk.g;
  const PG_EXT x = PG_extOf(X, d);
  const int32_t xa = x.across();
  if (!(k.ac0 <= x.ac0 + u && k.ac1 >= x.ac1 - u)) return 0;
  // The gap is taken between the tops, since K or X may be a member of something longer, while the
  // thickness tests use the objects themselves. An overlap reads as a huge gap, which the limits
  // for the non-strict case refuse; strict mode skips those limits.
  const PG_EXT kt = PG_extOf(OBJ_top(K), d), xt = PG_extOf(OBJ_top(X), d);
  const int32_t gap = PG_gap(kt.al0, kt.al1, xt.al0, xt.al1);
  if (!strict) {
    const bool near = BMG_lineNearBlock(ctx, K, X, u) != 0;
    if (gap > k.along() + u / 2) return 0;
    if (gap > 2 * mK || gap > 2 * xa) return 0;
    // A line of K level with X allows a wider gap. Without one, mK = 30 against xa = 20 (4 * 20 /
    // 3 = 26) and g = 10 leave room for a gap of 5 at most.
    if (!near && mK > 4 * xa / 3 && gap > g / 2) return 0;
    if ((mK > 2 * xa || !near) && gap > xa) return 0;
  }
  // A ruled grid of one-line cells beside a block of evenly spaced bands.
  if (gap < u / 2 && PG_abs(k.ac0 - x.ac0) < u / 2 && PG_abs(k.ac1 - x.ac1) < u / 2 &&
      pk.n >= 2 && k.across() > 3 * u && k.along() > 2 * ul && g < u / 2 && mK > 3 * u / 2 &&
      xa / mK >= 2 && xa % mK < u / 2 && X->kind == DA_KIND_GROUP &&
      int64_t{PG_lines(X)} < u - 1)
    return 1;
  const PG_PROFILE pu = PG_profile(ctx, K, X, d);
  if (pu.n != pk.n || !PG_agree(pu.m, mK, 3, 4)) return 0;
  if (pu.m >= 4 * u && gap < u) return g > 2 * u && 2 * pu.g > g && PG_abs(g - pu.g) > u ? 1 : 0;
  // The mean gap with X added must keep to three quarters of K's own: g = 12 accepts 9 and refuses
  // 8.
  return PG_agree(pu.g, g, 3, 4) ? 1 : 0;
}

int32_t BMG_blocksJoinAlong(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B) {
  if (!ctx || !A || !B) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  if (PG_dirOf(A) != PG_dirOf(B)) {
    uint16_t m = 0, n = 0;
    if (PG_lines(A) == 1) return BMG_blockTakesObject(ctx, B, A, 0, &m, &n);
    if (PG_lines(B) == 1) return BMG_blockTakesObject(ctx, A, B, 0, &m, &n);
    return 0;
  }
  // Two blocks get no chain test on this path, so an object chained to either refuses them
  // outright.
  if (A->chain || B->chain) return 0;
  const uint8_t d = PG_dirOf(A);
  const PG_PROFILE pa = PG_profile(ctx, A, nullptr, d), pb = PG_profile(ctx, B, nullptr, d);
  const bool near = BMG_lineNearBlock(ctx, A, B, u) != 0;
  if (pa.n < 2 && pb.n < 2 && !near) return 0;
  const PG_EXT a = PG_extOf(A, d), b = PG_extOf(B, d);
  const PG_EXT at = PG_extOf(OBJ_top(A), d), bt = PG_extOf(OBJ_top(B), d);
  const int32_t gap = PG_gap(at.al0, at.al1, bt.al0, bt.al1);
  if (BMG_blocksShareColumn(ctx, A, B, static_cast<uint16_t>(gap), pa.n, pb.n, pa.m, pb.m))
    return 1;
  // Means that disagree are still accepted for two single bands within a factor of two, provided B
  // lies near a line of A: 20 against 36 passes, 20 against 41 does not.
  if (!PG_agree(pa.m, pb.m, 2, 3) &&
      (pa.m > 2 * pb.m || pb.m > 2 * pa.m || !near || pb.n != 1 || pa.n != pb.n))
    return 0;
  if (gap > u / 2 && ((pb.n > 1 && pb.g < 3 * pa.g / 4) || (pa.n > 1 && pa.g < 3 * pb.g / 4)))
    return 0;
  const PG_PROFILE pu = PG_profile(ctx, A, B, d);
  // The bands of the block with fewer must fall onto bands of the other: 3 and 2 must give 3,
  // while bands landing clear in the gaps would raise the count.
  if (pu.n != std::max(pa.n, pb.n)) return 0;
  if (pu.n > 1 && !(PG_agree(pa.m, pu.m, 2, 3) && PG_agree(pb.m, pu.m, 2, 3))) return 0;
  if (gap < u / 2 && pu.m > 4 * u && PG_abs(a.ac0 - b.ac0) < u && PG_abs(a.ac1 - b.ac1) < u &&
      pu.n == pa.n && pa.n == pb.n && pu.g > 2 * u)
    return 1;
  return gap <= 2 * u ? 1 : 0;
}

int32_t BMG_blocksJoinAlongStrict(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B) {
  if (!ctx || !A || !B || PG_dirOf(A) != PG_dirOf(B)) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  const uint8_t d = PG_dirOf(A);
  const PG_EXT a = PG_extOf(A, d), b = PG_extOf(B, d);
  const PG_EXT at = PG_extOf(OBJ_top(A), d), bt = PG_extOf(OBJ_top(B), d);
  const int32_t gap = PG_gap(at.al0, at.al1, bt.al0, bt.al1);
  if (std::min(b.along(), b.across()) > uc && gap > 3 * u) return 0;
  // The test is not symmetric: B may be at most u thicker than A, while A may be far thicker than
  // B. BMG_chainFitsBlocks passes the block as A and the object found between as B.
  if (b.across() > a.across() + u) return 0;
  const PG_PROFILE pa = PG_profile(ctx, A, nullptr, d), pb = PG_profile(ctx, B, nullptr, d);
  if ((pa.n < 2 && pb.n < 2) || !PG_agree(pa.m, pb.m, 3, 4)) return 0;
  const PG_PROFILE pu = PG_profile(ctx, A, B, d);
  if (pu.n != std::max(pa.n, pb.n)) return 0;
  return PG_agree(pu.m, pa.m, 3, 4) && PG_agree(pu.m, pb.m, 3, 4) ? 1 : 0;
}

int32_t BMG_lineNearBlock(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X, int32_t limit) {
  if (!ctx || !K || !X) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const uint8_t d = PG_dirOf(K);
  const PG_EXT k = PG_extOf(K, d);
  // The object itself, then its top: at most two rounds.
  for (int round = 0; round < 2; ++round) {
    if (PG_isBlock(X) && PG_lines(X) >= 2) return 0;
    const PG_EXT x = PG_extOf(X, d);
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* l = K->firstChild; l && cap--; l = l->nextSibling) {
      const PG_EXT e = PG_extOf(l, d);
      // This relies on K's lines being ordered by their start across; a line out of order would
      // end the search too early.
      if (e.ac0 > x.ac1) break;
      if (e.ac1 < x.ac0) continue;
      const bool before = x.al0 <= k.al1 && x.al1 < k.al0;
      // With X in front of K, a line that starts more than 2 u in from K's edge is too far off to
      // be X's neighbour. The next test does the same at the far end.
      if (before && e.al0 > k.al0 + 2 * u) continue;  // an indented line
      if (x.al0 > k.al1 && e.al1 + 2 * u < k.al1) continue;  // a short line
      if (PG_abs(x.ac0 - e.ac0) <= limit || PG_abs(x.ac1 - e.ac1) <= limit ||
          PG_abs((x.ac0 + x.ac1) / 2 - lineCentre(l, d)) <= limit)
        return 1;
    }
    if (!X->parent) return 0;
    X = OBJ_top(X);
  }
  return 0;
}

namespace {

// Step 4 of the column test: the neighbour across that A and B share.
DA_OBJ* commonNeighbour(DA_OBJ* A, DA_OBJ* B, uint8_t d) {
  auto top = [](DA_OBJ* o) { return o ? OBJ_top(o) : nullptr; };
  DA_OBJ* before = top(d == DA_DIR_H ? A->up : A->left);
  DA_OBJ* after = top(d == DA_DIR_H ? A->down : A->right);
  if (before != top(d == DA_DIR_H ? B->up : B->left)) before = nullptr;
  if (after != top(d == DA_DIR_H ? B->down : B->right)) after = nullptr;
  // A neighbour is left here when the links of both blocks lead to the same top. A block is
  // preferred over another object, then the longer of two blocks, with the earlier one taken on a
  // tie.
  if (!before || !after) return before ? before : after;
  if (PG_isBlock(before) != PG_isBlock(after)) return PG_isBlock(before) ? before : after;
  if (!PG_isBlock(before)) return before;
  return PG_extOf(after, d).along() > PG_extOf(before, d).along() ? after : before;
}

}  // namespace

int32_t BMG_blocksShareColumn(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B, uint16_t gap, uint16_t nA,
                              uint16_t nB, uint16_t mA, uint16_t mB) {
  if (!ctx || !A || !B || PG_dirOf(A) != PG_dirOf(B)) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  const uint8_t d = PG_dirOf(A);
  const PG_EXT a = PG_extOf(A, d), b = PG_extOf(B, d);
  // Wider gaps demand closer edges: with u = 20 a gap of 20 lets an edge be 10 off, a gap of 19
  // lets it be 19 off.
  const int32_t lim = gap >= u ? u / 2 + 1 : u;
  const int32_t dS = PG_abs(a.ac0 - b.ac0), dE = PG_abs(a.ac1 - b.ac1);
  const bool level = (dS < lim || dE < lim) && std::max(dS, dE) < 3 * u &&
                     !(nA != nB && a.across() >= 6 * u) && mA > 2 * u && mB > 2 * u;
  if (level && gap < 3 * u / 2) return 1;
  DA_OBJ* N = commonNeighbour(A, B, d);
  // From here on the neighbour must vouch for the pair, so it has to be a block of three or more
  // lines, at least uc both ways, that spans both.
  if (!N || !PG_isBlock(N) || N->width < uc || N->height < uc || PG_lines(N) < 3) return 0;
  const PG_EXT n = PG_extOf(N, d);
  if (!(n.al0 <= a.al0 && n.al0 <= b.al0 && n.al1 >= a.al1 && n.al1 >= b.al1)) return 0;
  if (level && gap < 3 * u / 2 + int32_t(TBK_charSize(ctx, A))) {
    const PG_EXT at = PG_extOf(OBJ_top(A), d), nt = PG_extOf(OBJ_top(N), d);
    // The signed gap makes an overlap negative, so a neighbour reaching into A counts as near. The
    // last test of this function reads the plain gap, where an overlap is a huge value and fails.
    if (PG_gapSigned(nt.ac0, nt.ac1, at.ac0, at.ac1) < mA + u) return 1;
  }
  if (A->chain || B->chain || dS > u / 2 || dE > u / 2) return 0;
  const int64_t cn = TBK_charSize(ctx, N);
  if (!PG_agree(cn, TBK_charSize(ctx, A), 2, 3) && !PG_agree(cn, TBK_charSize(ctx, B), 2, 3))
    return 0;
  // Together the two must fill N's length: the span from s to e is at least uc, no longer than N
  // and within 1.5 u of both its ends. For N at 100 to 500 and u = 20, a start at 130 passes and
  // 131 fails.
  const int32_t s = std::min(a.al0, b.al0), e = std::max(a.al1, b.al1);
  if (e - s + 1 < uc || e - s + 1 > n.along() || PG_abs(n.al0 - s) > 3 * u / 2 ||
      PG_abs(n.al1 - e) > 3 * u / 2)
    return 0;
  return PG_gap(n.ac0, n.ac1, std::min(a.ac0, b.ac0), std::max(a.ac1, b.ac1)) <= u ? 1 : 0;
}
