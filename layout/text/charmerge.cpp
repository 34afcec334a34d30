// layout/text/charmerge.cpp: characters and line groups of ordinary size (between 10/11 of a
// large unit and 11/10 of a character unit), with small picture and figure pieces, are grown
// into chains along their writing direction: from each object the chain takes its back and
// forward neighbours that fit, as long as text takes part, and goes on from the far end.
#include "layout/text/charmerge.h"

#include <algorithm>
#include <cstdlib>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/linemerge.h"
#include "layout/core/neighbours.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/sides.h"

namespace {

// Noise counts as text here, so this helper is looser than the direct DA_CLASS_TEXT tests that
// decide whether a pair or chain contains text.
bool isTextOrNoise(const DA_OBJ* o) { return o->cls == DA_CLASS_TEXT || o->cls == DA_CLASS_NOISE; }

// Percent of the extent along d to the extent across it, in integer arithmetic: an object 30 wide
// and 10 high gives 300 for DA_DIR_H and 33 for DA_DIR_V.
uint32_t aspectAlong(const DA_OBJ* o, uint8_t d) {
  return d == DA_DIR_H ? uint32_t{o->width} * 100 / o->height : uint32_t{o->height} * 100 / o->width;
}

struct Sizes {
  int32_t lo, hi;
};

// Integer division rounds both limits down: unitLarge 33 gives lo 30, and unitChar 50 gives hi 55.
Sizes sizesOf(const DA_CTX* ctx) {
  return {10 * ctx->sizes.unitLarge / 11, int32_t(11 * ctx->sizes.unitChar / 10)};
}

// Both sides must lie in range with hi excluded, whereas a line group is judged by its size across
// the writing direction alone and may equal hi.
bool looseCandidate(const DA_OBJ* o, Sizes s) {
  return o->width >= s.lo && o->width < s.hi && o->height >= s.lo && o->height < s.hi;
}
int32_t groupSize(const DA_OBJ* o) { return o->direction == DA_DIR_V ? o->width : o->height; }
bool lineCandidate(const DA_OBJ* o, Sizes s) {
  const int32_t v = groupSize(o);
  return v >= s.lo && v <= s.hi;
}
// Only one side has to stay below hi, so long thin pieces qualify. With lo 30 and hi 55, a piece
// 200 wide and 10 high passes, while one 20 wide and 100 high fails on its width.
bool pieceCandidate(const DA_OBJ* o, Sizes s) {
  return (o->cls == DA_CLASS_PICTURE || o->cls == DA_CLASS_FIGURE) && o->width >= s.lo &&
         (o->width < s.hi || o->height < s.hi);
}

// The detail record is made on first need and kept on the region, so later tests reuse it. The
// result can still be null, and both callers then answer 0.
DA_DETAIL* detailFor(DA_CTX* ctx, DA_REGION* r) {
  if (!r->detail) r->detail = LAE_newDetail(ctx);
  return r->detail;
}

// Class-5 leaves by their verdict kind.
int32_t figureLike(DA_CTX* ctx, DA_REGION* r, uint32_t fill, uint32_t asp) {
  DA_DETAIL* det = detailFor(ctx, r);
  if (!det) return 0;
  const uint32_t u = ctx->sizes.unitSmall;
  if (det->verdict == 2) {
    if (r->innerCount > 2) return 0;
    if ((ctx->options & LAE_OPT_REVERSE_BAND) && fill > 90) return 1;
    // Filled and own pixel counts differing by at most unitSmall mean the shape has next to no
    // holes; such a dense, elongated shape is not held to be a figure.
    if (fill > 80 && uint64_t{r->filledPixels} <= uint64_t{u} + r->ownPixels && asp > 250) return 0;
    if (asp < 300) return 0;
    if (fill >= 21 && fill <= 44) return EDG_countStraightSides(ctx, r) > 0 ? 1 : 0;
    if (fill >= 56 && fill <= 99 && r->innerCount == 1 && asp < 350)
      return r->innerFirst && r->innerFirst->innerFirst ? 1 : 0;
    return 1;
  }
  if (det->verdict != 7) return 0;
  if (asp < 281) {
    const uint32_t uc = ctx->sizes.unitChar;
    if ((r->width > uc || r->height > uc) && EDG_countStraightSides(ctx, r) > 2) return 1;
    const uint64_t area = uint64_t{r->width} * r->height;
    const uint64_t ink = uint64_t{r->ownPixels} * 100 / area;
    const uint64_t holes = uint64_t{r->innerCount} + r->speckCount;
    if (holes == 0) return 0;
    // Average hole size: the pixels gained by filling, shared among inner parts and specks. The
    // min keeps the unsigned subtraction from wrapping. With 7000 filled pixels, 3000 own pixels
    // and 20 holes it is 200, which passes the limit of 180 if the ink covers under 40 percent.
    const uint64_t hole = (uint64_t{r->filledPixels} - std::min(r->filledPixels, r->ownPixels)) / holes;
    return ink < 40 && hole > 180 ? 1 : 0;
  }
  if (fill > 92) return 1;
  for (DA_OBJ* i = det->innerAreaFirst; i; i = i->nextSibling) {
    const DA_REGION* ir = OBJ_leaf(i);
    if (i->cls == DA_CLASS_AREA && ir && ir->detail &&
        (ir->detail->verdict == 4 || ir->detail->verdict == 6))
      return 1;
  }
  return 0;
}

// Chain step 5: the text that takes part, and the aspect of the last top counted.
bool chainHasText(DA_OBJ* o, DA_OBJ* b, DA_OBJ* f, uint8_t d) {
  // Two text members are enough whatever their shape; a single one must have a top at least 1.8
  // times as long as it is across. The object itself is looked at only when its neighbours have
  // not settled this. A lone text neighbour whose top is 90 by 50 along d gives 180 and passes; at
  // 80 by 50 it gives 160 and o must be text too.
  uint32_t count = 0, aspect = 0;
  if (f && f->cls == DA_CLASS_TEXT) count = 1, aspect = aspectAlong(OBJ_top(f), d);
  if (b && b->cls == DA_CLASS_TEXT) count += 1, aspect = aspectAlong(OBJ_top(b), d);
  if (count < 2 && aspect < 180 && o->cls == DA_CLASS_TEXT)
    count += 1, aspect = aspectAlong(OBJ_top(o), d);
  return !(count == 0 || (count < 2 && aspect < 180));
}

bool sameTop(DA_OBJ* a, DA_OBJ* b) { return OBJ_top(a) == OBJ_top(b); }

// One chain from O; 1 or a failure code. Every step merges a partner from outside the chain's
// group or ends the chain.
int32_t growChain(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o) {
  for (uint64_t cap = OBJ_walkCap(ctx); cap--;) {
    const uint8_t d = o->direction & (DA_DIR_H | DA_DIR_V);
    // A chain needs exactly one direction; an object with neither bit or both ends it without an
    // error.
    if (d != DA_DIR_H && d != DA_DIR_V) return 1;
    const int32_t back = d == DA_DIR_H ? DA_SIDE_LEFT : DA_SIDE_UP;
    const int32_t fwd = d == DA_DIR_H ? DA_SIDE_RIGHT : DA_SIDE_DOWN;
    DA_OBJ* b = nullptr;
    DA_OBJ* f = nullptr;
    DA_OBJ* cont = nullptr;
    // A neighbour already inside the chain's group is no partner: joining it would change
    // nothing, and the chain would go on from a neighbour graph that its merges made stale.
    if (RMG_neighbourFits(ctx, o, back, d) && !sameTop(o, OBJ_neighbour(o, back)) &&
        RMG_canJoinChars(ctx, o, OBJ_neighbour(o, back), d)) {
      b = OBJ_neighbour(o, back);
      // Going on from behind is only the fallback: a forward partner that has a further neighbour
      // replaces this below.
      cont = OBJ_neighbour(b, back);
    }
    if (RMG_neighbourFits(ctx, o, fwd, d) && !sameTop(o, OBJ_neighbour(o, fwd)) &&
        RMG_canJoinChars(ctx, o, OBJ_neighbour(o, fwd), d)) {
      f = OBJ_neighbour(o, fwd);
      if (DA_OBJ* n = OBJ_neighbour(f, fwd)) cont = n;
    }
    // With only a forward partner, it moves into b, so the first merge always has a partner and
    // the second runs only when both sides fit.
    if (!b) {
      if (!f) return 1;
      b = f, f = nullptr;
    }
    if (!chainHasText(o, b, f, d)) return 1;
    int32_t rc = GRP_mergeObjects(ctx, area, o, b, DA_CLASS_TEXT);
    if (rc == 1 && f) rc = GRP_mergeObjects(ctx, area, o, f, DA_CLASS_TEXT);
    if (rc != 1) return rc;
    // Steps forward over objects that already belong to a group, because the next round must start
    // from a parentless object outside this chain's group.
    for (uint64_t c2 = OBJ_walkCap(ctx); cont && cont->parent && c2--;) cont = OBJ_neighbour(cont, fwd);
    if (!cont || cont->parent || sameTop(cont, o)) return 1;
    // The next round reads its direction from cont itself, so cont is oriented to d before it
    // becomes the chain's object.
    rc = OBU_orientGroup(ctx, area, cont, d);
    if (rc != 1) return rc;
    o = cont;
  }
  return 1;
}

}  // namespace

int32_t RMG_neighbourFits(DA_CTX*, DA_OBJ* obj, int32_t slot, uint8_t dir) {
  if (!obj) return 0;
  const DA_OBJ* n = OBJ_neighbour(obj, slot);
  if (!n) return 0;
  if (n->cls != DA_CLASS_TEXT && n->cls != DA_CLASS_PICTURE && n->cls != DA_CLASS_FIGURE) return 0;
  const uint8_t other = dir == DA_DIR_H ? DA_DIR_V : DA_DIR_H;
  // Only the opposite direction bit rules a neighbour out; one with no direction yet still fits.
  return (n->direction & other) ? 0 : 1;
}

int32_t RMG_isPictureLike(DA_CTX* ctx, DA_OBJ* obj) {
  if (!ctx || !obj || (obj->cls != DA_CLASS_PICTURE && obj->cls != DA_CLASS_FIGURE)) return 0;
  // One picture-like member makes the whole composite picture-like; text members answer 0 through
  // the class test above.
  if (OBJ_isComposite(obj)) {
    for (DA_OBJ* c = obj->firstChild; c; c = c->nextSibling)
      if (RMG_isPictureLike(ctx, c)) return 1;
    return 0;
  }
  DA_REGION* r = OBJ_leaf(obj);
  if (!r) return 0;
  const uint64_t area = uint64_t{r->width} * r->height;
  const uint32_t fill = area ? uint32_t(uint64_t{r->filledPixels} * 100 / area) : 0;
  const uint32_t lo = std::min(r->width, r->height), hi = std::max(r->width, r->height);
  const uint32_t asp = hi * 100 / lo;
  // This test precedes the size limit, so a leaf taken by a table counts as picture-like however
  // small it is.
  if (r->leafFlags & DA_LEAF_TABLETAKEN) return 1;
  const int32_t halfLarge = ctx->sizes.unitLarge / 2;
  if (r->width < halfLarge && r->height < halfLarge) return 0;
  if (r->cls == DA_CLASS_FIGURE) return figureLike(ctx, r, fill, asp);
  const uint32_t u = ctx->sizes.unitSmall;
  if (fill > 92) return 1;
  if (r->width < 2 * u && r->height < 2 * u) return 0;
  // The longer the shape, the less fill it needs: 610 by 40 gives 1525 and passes above 70
  // percent, while 500 by 40 gives 1250 and needs more than 80.
  if (asp >= 1501 && fill > 70) return 1;
  if (asp >= 1001 && fill > 80) return 1;
  if (!detailFor(ctx, r)) return 0;
  return EDG_countStraightSides(ctx, r) > 2 ? 1 : 0;
}

// Tries the pair as given, then once more with their top groups if either has a parent. Lengths
// named a and p run along d, those named c and q across it. A return inside the loop is final, so
// an overlapping or oversized pair never reaches the second try.
int32_t RMG_canJoinChars(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* n, uint8_t d) {
  if (!ctx || !a || !n) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const int32_t large = ctx->sizes.unitLarge;
  const bool h = d == DA_DIR_H;
  for (int level = 0; level < 2; ++level) {
    if (a == n || (a->parent && a->parent == n->parent)) return 0;
    if (a->cls != DA_CLASS_TEXT && n->cls != DA_CLASS_TEXT) return 0;
    const int32_t a0 = h ? a->box.x0 : a->box.y0, a1 = h ? a->box.x1 : a->box.y1;
    const int32_t c0 = h ? a->box.y0 : a->box.x0, c1 = h ? a->box.y1 : a->box.x1;
    const int32_t p0 = h ? n->box.x0 : n->box.y0, p1 = h ? n->box.x1 : n->box.y1;
    const int32_t q0 = h ? n->box.y0 : n->box.x0, q1 = h ? n->box.y1 : n->box.x1;
    int32_t g;
    // The product is zero or negative exactly when the two extents share a position, and g is then
    // minus the shared length: 10..20 and 15..30 give 15 - 20 - 1 = -6. Apart, g is the distance
    // between the facing edges, so 10..20 and 21..30 give 1.
    if (int64_t{a1 - p0} * (a0 - p1) < 1)
      g = std::max(a0, p0) - std::min(a1, p1) - 1;
    else
      g = p0 > a1 ? p0 - a1 : a0 - p1;
    g = static_cast<int16_t>(g);
    if (g < 0) {
      if (-g > u) return 0;
      // An overlap is tolerated only between one text or noise object and one of another class.
      // The other must be below half a large unit on both sides, and e, the text's extent across
      // d, must lie between 2 * unitSmall and that same half.
      if (isTextOrNoise(a) == isTextOrNoise(n)) return 0;
      const DA_OBJ* x = isTextOrNoise(a) ? n : a;
      const int32_t e = isTextOrNoise(a) ? c1 - c0 + 1 : q1 - q0 + 1;
      return x->width < large / 2 && x->height < large / 2 && 2 * u < e && e < large / 2 ? 1 : 0;
    }
    const int32_t la = c1 - c0 + 1, ln = q1 - q0 + 1;
    const int32_t most = int32_t(5 * ctx->sizes.unitChar / 3);
    if (la > most || ln > most || RMG_isPictureLike(ctx, a) || RMG_isPictureLike(ctx, n)) return 0;
    // Neither extent may fall below two thirds of the other, rounded down: 20 and 30 are alike, 20
    // and 32 are not, since 2 * 32 / 3 is 21.
    const bool alike = la >= 2 * ln / 3 && ln >= 2 * la / 3;
    if (GRP_isAligned(a, n, d, la / 3) && alike && std::abs(la - ln) <= 3 * u && g <= la) return 1;
    const bool nInA = q0 >= c0 && q1 <= c1, aInN = c0 >= q0 && c1 <= q1;
    if (g <= 3 * u / 2 && alike && (nInA || aInN)) return 1;
    const int32_t hw = u / 2;
    // At very short distance the sizes need not be alike; it is enough that a text object spans
    // the other across d, with half a small unit of slack on each side.
    if (g < u || g < (std::min(la, ln) >> 3)) {
      const bool nInWideA = q0 >= std::max(0, c0 - hw) && q1 <= c1 + hw;
      const bool aInWideN = c0 >= std::max(0, q0 - hw) && c1 <= q1 + hw;
      if ((a->cls == DA_CLASS_TEXT && nInWideA) || (n->cls == DA_CLASS_TEXT && aInWideN)) return 1;
    }
    if (!a->parent && !n->parent) return 0;
    a = OBJ_top(a), n = OBJ_top(n);
  }
  return 0;
}

int32_t RMG_mergeCharacterChains(DA_CTX* ctx, DA_AREA* area, DA_OBJ** a) {
  if (!ctx || !a) return 1;
  for (uint64_t i = 0; a[i]; ++i) {
    DA_OBJ* o = a[i];
    // An object that an earlier chain has already taken into a group starts no chain of its own.
    if (!(o->relation & 0x55) || o->parent) continue;
    const int32_t rc = growChain(ctx, area, o);
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t RMG_mergeCharacters(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  const Sizes s = sizesOf(ctx);
  uint64_t sum = 0, count = 0;
  // Used once to count and once to fill the array, so both passes apply the same filters and the
  // array size matches what is put in.
  auto each = [&](auto&& take) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = area->loose.first; o && cap--; o = o->nextSibling)
      if (looseCandidate(o, s)) take(o, (o->direction & DA_DIR_H) ? o->height : o->width);
    for (DA_OBJ* o = area->lines.first; o && cap--; o = o->nextSibling)
      if (lineCandidate(o, s)) take(o, groupSize(o));
  };
  each([&](DA_OBJ*, uint32_t size) { sum += size, ++count; });
  if (count < 2) return 1;
  uint64_t pieces = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->nonText1.first; o && cap--; o = o->nextSibling)
    if (pieceCandidate(o, s)) ++pieces;
  // At least two text objects and three objects in total are needed before a neighbour search is
  // made.
  if (count + pieces < 3) return 1;
  DA_OBJ** arr = OBU_newObjArray(ctx, count + pieces);
  if (!arr) return -6;
  uint64_t n = 0;
  auto put = [&](DA_OBJ* o) {
    if (n >= count + pieces) return;
    // Links left by earlier searches are cleared first, since the chains follow neighbour links
    // from object to object.
    OBU_resetNeighbours(o);
    o->chain = nullptr;
    arr[n++] = o;
  };
  each([&](DA_OBJ* o, uint32_t) { put(o); });
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->nonText1.first; o && cap--; o = o->nextSibling)
    if (pieceCandidate(o, s)) put(o);
  OBU_resetRuleNeighbours(area);
  const int64_t d = int64_t(3 * sum / 2) / int64_t(n ? n : 1);
  // The search distance is clamped before narrowing to 16 bits, so a large sum cannot wrap round
  // to a small distance.
  const uint16_t dist = static_cast<uint16_t>(std::clamp<int64_t>(d, 0, 0x7FFF));
  OBU_sortArray(ctx, arr, n);
  DA_OBJLIST* hr = area->charStat ? &area->charStat->hRules : nullptr;
  DA_OBJLIST* vr = area->charStat ? &area->charStat->vRules : nullptr;
  NBR_findNeighbours(ctx, arr, dist, dist, hr, vr);
  for (uint64_t i = 0; arr[i]; ++i)
    if (!isTextOrNoise(arr[i])) LMG_neighbourGaps(ctx, arr[i], 0, nullptr);
  const int32_t rc = RMG_mergeCharacterChains(ctx, area, arr);
  if (rc != 1) {
    LAE_scratchRelease(ctx);
    return rc;
  }
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->nonText2.first; o && cap--;) {
    DA_OBJ* next = o->nextSibling;
    if (o->flags & DA_FLAG_MERGED) {
      o->parent = nullptr;
      OBU_listUnlink(&area->nonText2, o);
      GRP_releaseRecord(ctx, o);
    }
    o = next;
  }
  GRP_releaseEmptyGroups(ctx, &area->lines);
  // Dead objects are purged only once the chains are finished, because the array and the neighbour
  // links are read until then.
  OBU_purgeDeadObjects(ctx, area, 0);
  LAE_scratchRelease(ctx);
  return 1;
}
