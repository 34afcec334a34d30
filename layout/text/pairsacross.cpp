// layout/text/pairsacross.cpp: block pair tests across the lines. Block merging asks whether a
// text block and the line or component above or below it (or two blocks one above the other)
// belong to one block: gaps against the block's line spacing and character size, sizes across,
// and band profiles that must stay regular when the candidate and the objects the obstacle test
// found between the two are added. The objects found between two blocks must each fit one of
// them, judged with the strict along tests (pairsalong.cpp); only strict mode calls back into
// the across tests, so the mutual calls end.
#include <algorithm>

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/text/blockmerge.h"
#include "layout/text/pairgeom.h"
#include "layout/text/textblocks.h"

namespace {


bool isNoise(const DA_OBJ* o) { return o->cls == DA_CLASS_NOISE; }

// The projection buffer of a direction: rows for 2, columns for 4.
uint16_t* bufferOf(DA_CTX* ctx, uint8_t d) { return d == DA_DIR_H ? ctx->projection2 : ctx->projection1; }

// Reads band count, mean band length and mean gap from the buffer between lo and hi, both
// inclusive, with hi clipped to the last entry. A zero length, a negative lo or an inverted range
// gives an all-zero profile, so a caller expecting at least one band sees a mismatch.
PG_PROFILE statsOver(const uint16_t* buf, int32_t lo, int32_t hi, uint32_t length) {
  PG_PROFILE p;
  if (length == 0) return p;
  hi = std::min<int32_t>(hi, int32_t(length) - 1);
  if (lo < 0 || lo > hi) return p;
  p.g = OBU_profileStats(buf, uint16_t(lo), uint16_t(hi), &p.n, &p.m, nullptr, nullptr);
  return p;
}

// Step 9 of the size test: the only member of X must carry stored run rows.
bool memberHasRows(DA_OBJ* X) {
  const DA_REGION* m = X->firstChild ? OBJ_leaf(X->firstChild) : nullptr;
  return m && OBU_leafRow(m, 0) != nullptr;
}

}  // namespace

// Both arguments are raised to their tops, so a member stands for the block that holds it. The top
// that is a block is passed as K, because BMG_blockTakesLine takes direction, spacing and
// character size from that argument.
int32_t BMG_canJoinAcross(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, uint16_t strict) {
  if (!ctx || !a || !b) return 0;
  DA_OBJ* A = OBJ_top(a);
  DA_OBJ* B = OBJ_top(b);
  if (A == B) return 0;
  if (PG_isBlock(A) && PG_isBlock(B)) return BMG_blocksJoinAcross(ctx, A, B, strict);
  if (PG_isBlock(A)) return BMG_blockTakesLine(ctx, A, B, strict);
  if (PG_isBlock(B)) return BMG_blockTakesLine(ctx, B, A, strict);
  return 0;
}

int32_t BMG_blockTakesLine(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X, uint16_t strict) {
  if (!ctx || !K || !X) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  const int32_t ul = ctx->sizes.unitLarge;
  const uint8_t d = PG_dirOf(K);
  const PG_EXT k = PG_extOf(K, d);
  const PG_PROFILE pk = PG_profile(ctx, K, nullptr, d);
  const int32_t g = pk.g;
  if (pk.n == 1 && k.along() < 3 * u && k.across() < 2 * u) return 0;
  const int32_t lim = k.along() > 3 * uc / 2 ? 3 * u / 2 : 2 * u;
  const PG_EXT x = PG_extOf(X, d);
  if (!(x.al0 + lim >= k.al0 && x.al1 <= k.al1 + lim)) return 0;
  const int32_t gA = PG_gap(k.ac0, k.ac1, x.ac0, x.ac1);
  const int32_t cs = int32_t(TBK_charSize(ctx, K));
  // With several bands a gap must exceed both limits to be refused: for g = 12, cs = 18 and u = 20
  // these are 20 and 24, so 22 passes and 25 fails. A single band has no spacing to go by, so 5/3
  // of the character size decides, here 30. An overlap arrives as 65536 minus the shared positions
  // and so counts as a huge gap.
  if (pk.n > 1 && gA > 5 * g / 3 && gA > u / 3 + cs) return 0;
  if (pk.n == 1 && gA > 5 * cs / 3) return 0;
  const int32_t xl = x.along(), xt = x.across();
  if (xl < u / 2) return 0;
  if (xt >= 2 * cs / 3) {
    // An X well thicker than the characters, such as 30 against cs = 18 (2 * 30 / 3 = 20), needs a
    // reason: either the size exceptions admit it, or X itself holds two or more bands whose mean
    // length matches cs. The mean gaps are compared when K has several bands and one of the gaps
    // exceeds 1.5 u.
    if (cs < 2 * xt / 3 && !BMG_sizesFitAcross(ctx, K, X, uint16_t(cs), gA)) {
      const PG_PROFILE px = PG_profile(ctx, X, nullptr, d);
      if (px.n < 2 || !PG_agree(cs, px.m, 2, 3)) return 0;
      if (pk.n > 1 && (g > 3 * u / 2 || px.g > 3 * u / 2) && !PG_agree(g, px.g, 3, 5)) return 0;
    }
  } else {
    // A short thin piece close to K and inside its ends is settled by the band test even in strict
    // mode. This cannot loop, as BMG_bandsStayRegular calls none of the pair tests.
    if (xt > u / 2 && xl < 2 * u && !isNoise(X) && gA <= u / 2 && x.al0 >= k.al0 &&
        x.al1 <= k.al1)
      return BMG_bandsStayRegular(ctx, K, X);
    if (cs > 5 * u || cs > 3 * xt || gA > 3 * u || (gA > 5 * u / 2 && xl > ul)) return 0;
    if (gA > 2 * u && xt < 3 * u / 2 && xl < 3 * u / 2 && PG_abs(x.al0 - k.al0) > u &&
        PG_abs(x.al1 - k.al1) > u)
      return 0;
    if ((isNoise(X) && gA > u / 2) || xl < u - 1) return 0;
    if (xt < u && (xt > xl || 10 * xt < xl || (xl < u && gA > u))) return 0;
  }
  return strict ? 1 : BMG_bandsStayRegular(ctx, K, X);
}

int32_t BMG_bandsStayRegular(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X) {
  if (!ctx || !K || !X) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const int32_t cs = int32_t(TBK_charSize(ctx, K));
  DA_OBJ* first = K->chain ? K->chain : X->chain;
  if (!first) return 1;
  const uint8_t d = PG_dirOf(K);
  DA_BOX16 U = X->box;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* q = first; q && cap--; q = q->chain) {
    if (d == DA_DIR_H && 3 * int32_t{K->width} < q->width) return 0;
    if (d == DA_DIR_V && 3 * int32_t{K->height} < q->height) return 0;
    OBJ_growBox(&U, q->box);
  }
  const int32_t uw = U.x1 - U.x0 + 1, uh = U.y1 - U.y0 + 1;
  // When X and the chained objects together stay below 1.5 times X plus u / 2 both ways and their
  // size across matches the characters, they pass without a profile. For X 20 high and u = 20 the
  // union may be 39 high.
  if (uh < 3 * X->height / 2 + u / 2 && uw < 3 * X->width / 2 + u / 2 &&
      PG_agree(cs, d == DA_DIR_H ? uh : uw, 2, 3))
    return 1;
  uint16_t* buf = bufferOf(ctx, d);
  const uint32_t length = ctx->projectionLength;
  if (!buf || length == 0) return 0;
  const PG_EXT k = PG_extOf(K, d), x = PG_extOf(X, d);
  DA_BOX16 KU = K->box;
  OBJ_growBox(&KU, U);
  const DA_BODYBOX kub = TBR_bodyOf(KU, d);
  // The cleared range covers K, X and the chained objects together, because objects beyond K and X
  // go into the same buffer later and leftover counts there would read as bands.
  for (int32_t i = kub.acrossStart; i <= kub.acrossEnd && i < int32_t(length); ++i) buf[i] = 0;
  const PG_PROFILE pkx = PG_profile(ctx, K, X, d);
  uint16_t r = pkx.n;
  int32_t lo = std::min(k.ac0, x.ac0), hi = std::max(k.ac1, x.ac1);
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* q = first; q && cap--; q = q->chain) {
    if (isNoise(q)) continue;
    if (d == DA_DIR_H)
      OBU_profileRows(q, buf, length);
    else
      OBU_profileColumns(q, buf, length);
    const PG_EXT e = PG_extOf(q, d);
    const int32_t lo2 = std::min(lo, e.ac0), hi2 = std::max(hi, e.ac1);
    const bool within = e.ac0 >= lo && e.ac1 <= hi;
    // r is the band count expected over lo to hi, the range covered so far. An object that sticks
    // out may add a band beyond that range but not alter the count inside it; one wholly inside
    // must leave the count as it was; one entirely apart skips the count test. With 100 to 160
    // covered and an object at 150 to 170, the count over 100 to 160 must still be r, which then
    // becomes the count over 100 to 170.
    if (!within && PG_share(e.ac0, e.ac1, lo, hi)) {
      if (statsOver(buf, lo, hi, length).n != r) return 0;
    } else if (within && statsOver(buf, lo2, hi2, length).n != r) {
      return 0;
    }
    const PG_PROFILE p = statsOver(buf, lo2, hi2, length);
    // Mean length and gap are held against the profile of K and X alone, not the previous round,
    // so small changes cannot add up along the chain.
    if (!PG_agree(p.m, pkx.m, 2, 3)) return 0;
    if ((p.g > 3 * u / 2 || pkx.g > 3 * u / 2) && !PG_agree(p.g, pkx.g, 3, 5)) return 0;
    r = p.n;
    lo = lo2, hi = hi2;
  }
  return 1;
}

int32_t BMG_sizesFitAcross(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X, uint16_t size, int32_t gap) {
  if (!ctx || !K || !X) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  const int32_t ul = ctx->sizes.unitLarge, s = size;
  if (gap > u || s > ul) return 0;
  const uint8_t d = PG_dirOf(K);
  const PG_EXT k = PG_extOf(K, d), x = PG_extOf(X, d);
  const int32_t kl = k.along(), ka = k.across(), xl = x.along(), xt = x.across();
  const int32_t dS = PG_abs(x.al0 - k.al0), dE = PG_abs(x.al1 - k.al1);
  // Similar sizes pass in two ways. With u = 20, s = 40 and xt = 58 differ by no more than u and
  // both exceed 30; s = 24 and xt = 30 each exceed three quarters of the other.
  if (kl > uc && gap <= u / 2 && s >= u && xt >= u) {
    if (PG_abs(s - xt) <= u && s > 3 * u / 2 && xt > 3 * u / 2) return 1;
    if (s > 3 * xt / 4 && xt > 3 * s / 4) return 1;
  }
  if (ka > uc + ul && kl > uc + ul && gap <= u / 2 && dE <= u / 2 && dS <= u / 2) return 1;
  if (ka > 4 * u && kl > 3 * uc && xl > 8 * xt && dE < u && dS < u) return 1;
  if (ka <= 3 * uc / 2 || int64_t{PG_lines(K)} <= 4 * u || kl <= 4 * u) return 0;
  if (x.al1 + u <= k.al1 && x.al0 >= k.al0 + u) return 0;
  if (X->kind != DA_KIND_GROUP || PG_lines(X) != 1 || d != DA_DIR_H) return 0;
  return memberHasRows(X) ? 1 : 0;
}

int32_t BMG_blocksJoinAcross(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B, uint16_t strict) {
  if (!ctx || !A || !B) return 0;
  if (A == B) return 1;
  if (PG_dirOf(A) != PG_dirOf(B)) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  const int32_t ul = ctx->sizes.unitLarge;
  const uint8_t d = PG_dirOf(A);
  const PG_EXT a = PG_extOf(A, d), b = PG_extOf(B, d);
  const int32_t la = a.along(), lb = b.along();
  const PG_PROFILE pa = PG_profile(ctx, A, nullptr, d), pb = PG_profile(ctx, B, nullptr, d);
  // The acceptances below go through here, so the objects chained between the blocks are checked
  // unless strict is set. BMG_chainFitsBlocks calls back with strict set, and skipping the check
  // then stops the recursion.
  auto accept = [&]() { return strict ? 1 : BMG_chainFitsBlocks(ctx, A, B); };
  if (pa.n == 1 && la <= 3 * u && pb.n == 1 && lb <= 3 * u) return 0;
  if (!PG_share(a.al0, a.al1, std::max(0, b.al0 - u), b.al1 + u)) return 0;
  if (PG_share(a.ac0, a.ac1, b.ac0, b.ac1)) return 0;
  if (PG_share(a.al0, a.al1, b.al0, b.al1)) {
    const int32_t o = std::min(a.al1, b.al1) - std::max(a.al0, b.al0) + 1;
    // Blocks that overlap along their lines by less than half of both lengths are refused: for
    // lengths 100 and 60 an overlap of 29 fails and 30 passes. Blocks that merely come within u of
    // each other do not reach this test.
    if (2 * o < la && 2 * o < lb) return 0;
  }
  const int32_t gap = PG_gap(a.ac0, a.ac1, b.ac0, b.ac1);
  const int32_t dS = PG_abs(a.al0 - b.al0), dE = PG_abs(a.al1 - b.al1);
  if (la >= ul && dS < 3 * u / 2 && dE < 3 * u / 2 && (dS < u || dE < u) && gap == 1)
    return accept();
  if (A->width >= uc && A->height >= uc && B->width >= uc && B->height >= uc &&
      int64_t{OBU_leafCount(A)} > 10 * u && int64_t{OBU_leafCount(B)} > 10 * u &&
      dS <= 3 * u / 2 && dE <= 3 * u / 2 && gap <= u / 2)
    return accept();
  const int32_t csA = int32_t(TBK_charSize(ctx, A)), csB = int32_t(TBK_charSize(ctx, B));
  if (!PG_agree(csA, csB, 2, 3)) {
    const bool one = PG_lines(A) == 1 || pa.n == 1;
    if (!one && PG_lines(B) > 1 && pb.n != 1) return 0;
    DA_OBJ* X = one ? A : B;
    DA_OBJ* K = one ? B : A;
    if (!BMG_sizesFitAcross(ctx, K, X, uint16_t(one ? csA : csB), gap)) return 0;
  }
  if (std::max(csA, csB) > 5 * u) {
    if (csA < u || csB < u) return 0;
    if (!(PG_abs(csA - csB) <= u && csA > 3 * u / 2 && csB > 3 * u / 2) &&
        (csA <= 3 * csB / 4 || csB <= 3 * csA / 4))
      return 0;
  }
  if (la > 2 * uc && dS < 2 * u && dE < 2 * u && gap < u / 2) return accept();
  if (la >= ul && dS < u && dE < u && gap < u) return accept();
  if (pa.n >= 2 && pb.n >= 2) {
    const int32_t t = 2 * csA > pa.g + pb.g ? 2 * u : 3 * u / 2;
    if ((pa.g >= t || pb.g >= t) && !PG_agree(pa.g, pb.g, 3, 5)) return 0;
  }
  const int32_t m = std::max(pa.g, pb.g);
  // A gap must exceed both limits to be refused. With mean gaps 12 and 15 and csA = 20 they are 25
  // and 20, so a gap of 25 still joins and 26 does not; when both means are 0, csA alone decides.
  if (gap > 5 * m / 3 && gap > csA) return 0;
  return accept();
}

int32_t BMG_chainFitsBlocks(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B) {
  if (!ctx || !A || !B) return 0;
  DA_OBJ* q = A->chain ? A->chain : B->chain;
  if (!q) return 1;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const uint8_t d = PG_dirOf(A);
  const PG_EXT a = PG_extOf(A, d), b = PG_extOf(B, d);
  uint32_t apart = 0;
  for (uint64_t cap = OBJ_walkCap(ctx); q && cap--; q = q->chain) {
    const PG_EXT e = PG_extOf(q, d);
    const bool withA = PG_share(e.ac0, e.ac1, a.ac0, a.ac1);
    if (!withA && !PG_share(e.ac0, e.ac1, b.ac0, b.ac1)) {
      // Noise counts here too, since it is skipped only further down. Five objects that share no
      // position across with either block are tolerated; the sixth refuses the pair.
      if (++apart > 5) return 0;
      continue;
    }
    DA_OBJ* T = withA ? A : B;
    if (isNoise(q)) continue;
    const PG_EXT t = PG_extOf(T, d);
    // BMG_blockTakesObject refuses a block this small, so the object is tried across instead,
    // against A if the two share positions along the lines, otherwise against B.
    if (t.along() < 3 * u && t.across() < 2 * u) {
      if (!PG_share(e.al0, e.al1, a.al0, a.al1)) {
        if (!PG_share(e.al0, e.al1, b.al0, b.al1)) return 0;
        if (!BMG_canJoinAcross(ctx, B, q, 1)) return 0;
      } else if (!BMG_canJoinAcross(ctx, A, q, 1)) {
        return 0;
      }
      continue;
    }
    DA_OBJ* tt = OBJ_top(T);
    DA_OBJ* tq = OBJ_top(q);
    if (PG_isBlock(tt) && PG_isBlock(tq)) {
      if (!BMG_blocksJoinAlongStrict(ctx, tt, tq)) return 0;
    } else if (PG_isBlock(tt) || PG_isBlock(tq)) {
      // BMG_blockTakesObject answers 0 when either out-pointer is null, so both are passed
      // although their values go unused here.
      uint16_t mean = 0, bands = 0;
      DA_OBJ* blk = PG_isBlock(tt) ? tt : tq;
      if (!BMG_blockTakesObject(ctx, blk, blk == tt ? tq : tt, 1, &mean, &bands)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}
