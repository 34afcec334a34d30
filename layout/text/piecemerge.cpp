// layout/text/piecemerge.cpp: stage 14 of the area pipeline, merging small picture and figure
// pieces with text. Over a neighbour graph of the one-line blocks, loose objects, line groups
// and small class-4 and class-5 objects of an area, aligned picture pieces are joined with each
// other, chains are grown from picture and figure pieces into the neighbouring text along the
// writing direction when nothing stands in the way (a compact piece may be tried once the other
// way round), and the text so merged takes further neighbours along its lines.
//
// Every chain step either merges a partner that is not yet part of the chain's group or ends
// the chain, so a chain never walks round a neighbour graph that its own merges made stale.
#include <algorithm>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/linemerge.h"
#include "layout/core/linetests.h"
#include "layout/core/neighbours.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/stages.h"
#include "layout/text/charmerge.h"
#include "layout/text/obstacle.h"
#include "layout/text/piecemerge.h"

namespace {

// Seven objects found between a chain's object and its back partner, in an 8-slot block.
inline constexpr uint32_t PENDING_MAX = 7;
inline constexpr uint64_t PENDING_BYTES = 8 * sizeof(DA_OBJ*);

bool isPiece(const DA_OBJ* o) { return o->cls == DA_CLASS_PICTURE || o->cls == DA_CLASS_FIGURE; }
bool isTextOrNoise(const DA_OBJ* o) { return o->cls == DA_CLASS_TEXT || o->cls == DA_CLASS_NOISE; }
int32_t backSlot(uint8_t d) { return d == DA_DIR_H ? DA_SIDE_LEFT : DA_SIDE_UP; }
int32_t fwdSlot(uint8_t d) { return d == DA_DIR_H ? DA_SIDE_RIGHT : DA_SIDE_DOWN; }
uint8_t otherDir(uint8_t d) { return d == DA_DIR_H ? DA_DIR_V : DA_DIR_H; }

struct Extent {
  int32_t s0, s1;  // along
  int32_t c0, c1;  // across
};
Extent extentOf(const DA_OBJ* o, uint8_t d) {
  if (d == DA_DIR_H) return {o->box.x0, o->box.x1, o->box.y0, o->box.y1};
  return {o->box.y0, o->box.y1, o->box.x0, o->box.x1};
}

bool smallPiece(const DA_OBJ* o, int32_t hi) {
  return isPiece(o) && (o->width < hi || o->height < hi);
}

// A block is a candidate when its projection across its direction has fewer than 2 bands.
bool oneBandBlock(DA_CTX* ctx, const DA_OBJ* b) {
  uint16_t n = 0, m = 0;
  OBU_groupProfile(ctx, b, nullptr, (b->direction & DA_DIR_V) ? DA_DIR_V : DA_DIR_H, &n, &m);
  return n < 2;
}

// Copies the objects hanging on o's top into the pending list; false when an eighth would be
// copied.
bool copyPending(DA_OBJ* o, DA_OBJ** pending, uint32_t* count) {
  for (DA_OBJ* c = OBJ_top(o)->chain; c; c = c->chain) {
    if (*count >= PENDING_MAX) return false;
    pending[(*count)++] = c;
  }
  return true;
}

bool clearAhead(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o, DA_OBJ* p, DA_REGION* region) {
  uint16_t whole = 0;
  return BMG_isBlocked(ctx, area, o, p, region, &whole) == 0 && whole == 0;
}

// A partner of a chain step: it fits, joins as characters do, is not already in the chain's
// group and nothing lies in the way.
bool partnerTaken(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o, int32_t slot, uint8_t d,
                  DA_REGION* region) {
  DA_OBJ* p = OBJ_neighbour(o, slot);
  if (!RMG_neighbourFits(ctx, o, slot, d) || OBJ_top(p) == OBJ_top(o)) return false;
  return RMG_canJoinChars(ctx, o, p, d) == 1 && clearAhead(ctx, area, o, p, region);
}

DA_OBJ* stepWhileParented(DA_CTX* ctx, DA_OBJ* c, int32_t slot) {
  for (uint64_t cap = OBJ_walkCap(ctx); c && c->parent && cap--;) c = OBJ_neighbour(c, slot);
  return c;
}

struct ChainState {
  DA_OBJ* next;  // the next entry of the array, passed over when it became a partner
  bool skipNext;
};

// One chain from O; 1 or a failure code.
int32_t runChain(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ* O, DA_OBJ** pending,
                 ChainState* st) {
  bool first = true, turned = false;
  for (uint64_t cap = OBJ_walkCap(ctx); cap--;) {
    const uint8_t d = O->direction & (DA_DIR_H | DA_DIR_V);
    if (d != DA_DIR_H && d != DA_DIR_V) return 1;
    const int32_t back = backSlot(d), fwd = fwdSlot(d);
    uint32_t np = 0;
    DA_OBJ* B = nullptr;
    DA_OBJ* F = nullptr;
    DA_OBJ* cont = nullptr;
    if (partnerTaken(ctx, area, O, back, d, region)) {
      B = OBJ_neighbour(O, back);
      cont = stepWhileParented(ctx, OBJ_neighbour(B, back), back);
      if (!copyPending(O, pending, &np)) B = nullptr, cont = nullptr, np = 0;
    }
    OBU_clearChainLinks(O);
    if (partnerTaken(ctx, area, O, fwd, d, region)) {
      F = OBJ_neighbour(O, fwd);
      if (!cont) cont = stepWhileParented(ctx, OBJ_neighbour(F, fwd), fwd);
    } else {
      OBU_clearChainLinks(O);
    }
    bool noPartner = !B && !F;
    if (!B && F) {
      B = F, F = nullptr;
      np = 0;
      const bool fits = copyPending(O, pending, &np);
      OBU_clearChainLinks(O);
      if (!fits) noPartner = true, B = nullptr;
    }
    if (noPartner) {
      // Step 10: a compact piece between lines of the other direction is tried once turned.
      if (turned || !RMG_shouldReorient(ctx, O)) return 1;
      const int32_t rc = OBU_orientGroup(ctx, area, O, otherDir(d));
      if (rc != 1) return rc;
      turned = true;
      continue;
    }
    if (first) {
      const int32_t text = (O->cls == DA_CLASS_TEXT) + (B && B->cls == DA_CLASS_TEXT) +
                           (F && F->cls == DA_CLASS_TEXT);
      if (text == 0) {
        OBU_clearChainLinks(O);
        return 1;
      }
      first = false;
    }
    bool mergedAny = false;
    if (F) {
      if (clearAhead(ctx, area, O, F, region) && OBJ_top(F) != OBJ_top(O)) {
        const int32_t rc = GRP_mergeObjects(ctx, area, O, F, DA_CLASS_TEXT);
        if (rc != 1) return rc;
        mergedAny = true;
      } else {
        OBU_clearChainLinks(O);
      }
    }
    if (clearAhead(ctx, area, O, B, region) && OBJ_top(B) != OBJ_top(O)) {
      int32_t rc = GRP_mergeObjects(ctx, area, O, B, DA_CLASS_TEXT);
      for (uint32_t i = np; rc == 1 && i-- > 0;)
        if (!pending[i]->parent) rc = GRP_mergeObjects(ctx, area, O, pending[i], DA_CLASS_TEXT);
      if (rc != 1) return rc;
      mergedAny = true;
    } else {
      OBU_clearChainLinks(O);
    }
    if (st->next && (B == st->next || F == st->next)) st->skipNext = true;
    // A step that joined nothing ends the chain: its neighbour graph is stale from here on.
    if (!mergedAny || !cont || cont->parent) return 1;
    O = cont;
    turned = false;
    if (!O->direction) {
      const int32_t rc = OBU_orientGroup(ctx, area, O, d);
      if (rc != 1) return rc;
    } else if ((O->direction & 6) != d && O->kind != DA_KIND_TEXTBLOCK) {
      const uint32_t aspect = d == DA_DIR_H ? uint32_t{O->width} * 100 / std::max<uint16_t>(O->height, 1)
                                            : uint32_t{O->height} * 100 / std::max<uint16_t>(O->width, 1);
      if (aspect > 30) {
        const int32_t rc = OBU_orientGroup(ctx, area, O, d);
        if (rc != 1) return rc;
      }
    }
  }
  return 1;
}

}  // namespace

int32_t RMG_shouldReorient(DA_CTX* ctx, DA_OBJ* O) {
  if (!ctx || !O || !isPiece(O) || O->parent) return 0;
  const uint32_t u = ctx->sizes.unitSmall;
  if (O->width > 4 * u || O->height > 4 * u || O->width == 0 || O->height == 0) return 0;
  const uint32_t lo = std::min(O->width, O->height), hi = std::max(O->width, O->height);
  if (hi * 100 / lo >= 281) return 0;
  const uint8_t d = O->direction & 6;
  if (d != DA_DIR_H && d != DA_DIR_V) return 0;
  // The text neighbours lie along the other direction; O must have a neighbour across them.
  const uint8_t textDir = otherDir(d);
  DA_OBJ* sides[2] = {d == DA_DIR_V ? O->left : O->up, d == DA_DIR_V ? O->right : O->down};
  const bool across = d == DA_DIR_V ? (O->up || O->down) : (O->left || O->right);
  for (DA_OBJ* s : sides) {
    if (!s || s->cls != DA_CLASS_TEXT || (s->direction & 6) != textDir || !across) continue;
    const uint32_t along = textDir == DA_DIR_H ? s->width : s->height;
    const uint32_t thick = std::max<uint32_t>(textDir == DA_DIR_H ? s->height : s->width, 1);
    if (along * 100 / thick > 200) return 1;
  }
  return 0;
}

int32_t RMG_joinNonTextPairs(DA_CTX* ctx, DA_AREA* area, DA_OBJ** a) {
  if (!ctx || !a) return 1;
  const int32_t u = int32_t(ctx->sizes.unitSmall), uc = int32_t(ctx->sizes.unitChar);
  const int32_t ul = ctx->sizes.unitLarge;
  for (uint64_t i = 0; a[i]; ++i) {
    DA_OBJ* O = a[i];
    const uint8_t d = O->direction;
    if (!isPiece(O) || (O->width > uc && O->height > uc) || (d != DA_DIR_H && d != DA_DIR_V))
      continue;
    for (bool forward : {false, true}) {
      DA_OBJ* p = OBJ_neighbour(O, forward ? fwdSlot(d) : backSlot(d));
      if (!p || !isPiece(p) || OBJ_top(p) == OBJ_top(O)) continue;
      DA_OBJ* T = OBJ_top(p);
      const Extent eo = extentOf(O, d), et = extentOf(T, d);
      const int32_t so = eo.c1 - eo.c0 + 1, st = et.c1 - et.c0 + 1;
      if (int64_t{eo.s0 - et.s1} * (eo.s1 - et.s0) > 0) continue;
      if (!GRP_isAligned(O, p, d, u)) continue;
      const bool alike = so >= 2 * st / 3 && st >= 2 * so / 3 && std::abs(so - st) <= 3 * u;
      const bool smallPair = !forward && so < ul && st < ul && so < 2 * st && 2 * so > st;
      if (!alike && !smallPair) continue;
      const bool differ = O->cls != p->cls;
      if (differ || O->cls == DA_CLASS_PICTURE) {
        OBU_flagLeavesPicture(OBJ_top(O));
        OBU_flagLeavesPicture(T);
      }
      const int32_t rc = GRP_mergeObjects(ctx, area, O, p, differ ? DA_CLASS_PICTURE : O->cls);
      if (rc != 1) return rc;
    }
  }
  return 1;
}

int32_t RMG_mergeNonTextChains(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ** a) {
  if (!ctx || !a) return 1;
  DA_OBJ** pending = static_cast<DA_OBJ**>(LAE_poolTake(ctx, PENDING_BYTES));
  if (!pending) return -6;
  const uint32_t u = ctx->sizes.unitSmall;
  int32_t rc = 1;
  for (uint64_t i = 0; a[i] && rc == 1; ++i) {
    DA_OBJ* O = a[i];
    if (!isPiece(O) || !(O->relation & 0x55) || (O->width <= u && O->height <= u)) continue;
    const uint32_t ink = OBU_inkPercent(OBJ_top(O));
    const uint8_t d = O->direction & 6;
    if (d == DA_DIR_H && 10u * O->height < 25u * O->width && ink > 90) continue;
    if (d == DA_DIR_V && 10u * O->width < 25u * O->height && ink > 90) continue;
    ChainState st{a[i + 1], false};
    rc = runChain(ctx, area, region, O, pending, &st);
    if (st.skipNext && a[i + 1]) ++i;
  }
  LAE_poolFree(ctx, pending, PENDING_BYTES);
  return rc;
}

int32_t RMG_joinAlongLine(DA_CTX* ctx, DA_AREA* area, DA_OBJ* X, DA_OBJ* N, DA_REGION* region) {
  if (!ctx || !X) return 1;
  const uint32_t most = 22 * ctx->sizes.unitChar / 10;
  if (!N || (N->cls != DA_CLASS_TEXT && N->cls != DA_CLASS_PICTURE &&
             (N->width >= most || N->height >= most))) {
    OBU_clearChainLinks(X);
    return 1;
  }
  uint16_t byShape = 0;
  if (OBJ_top(X) != OBJ_top(N) && LMG_canJoinPair(ctx, X, N, X->direction, &byShape) != 0 &&
      byShape && !BMG_isBlocked(ctx, area, X, N, region, nullptr))
    return GRP_mergeObjects(ctx, area, X, N, DA_CLASS_TEXT);
  OBU_clearChainLinks(X);
  return 1;
}

int32_t RMG_mergeNonText(DA_CTX* ctx, DA_AREA* area, DA_REGION* region) {
  if (!ctx || !area) return 1;
  const int32_t hi = int32_t(11 * ctx->sizes.unitChar / 10);
  const bool simple = (ctx->options & LAE_OPT_SIMPLE) != 0;
  auto candidate = [&](DA_OBJ* o, uint8_t list) {
    switch (list) {
      case DA_LIST_BLOCKS: return o->kind == DA_KIND_TEXTBLOCK && oneBandBlock(ctx, o);
      case DA_LIST_LOOSE:
      case DA_LIST_LINES: return true;
      case DA_LIST_NONTEXT1: return smallPiece(o, hi);
      default: return !simple && smallPiece(o, hi);
    }
  };
  const uint8_t order[] = {DA_LIST_BLOCKS, DA_LIST_LOOSE, DA_LIST_LINES, DA_LIST_NONTEXT1,
                           DA_LIST_NONTEXT2};
  uint64_t count = 0;
  for (uint8_t l : order) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = OBU_areaList(area, l)->first; o && cap--; o = o->nextSibling) {
      o->chain = nullptr;
      if (candidate(o, l)) ++count;
    }
  }
  if (count < 2) return 1;
  DA_OBJ** arr = OBU_newObjArray(ctx, count);
  if (!arr) return -6;
  uint64_t n = 0;
  for (uint8_t l : order) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = OBU_areaList(area, l)->first; o && cap-- && n < count; o = o->nextSibling) {
      if (!candidate(o, l)) continue;
      if (l == DA_LIST_NONTEXT2) OBU_orientGroup(ctx, area, o, DA_DIR_NONE);
      OBU_resetNeighbours(o);
      arr[n++] = o;
    }
  }
  OBU_resetRuleNeighbours(area);
  OBU_sortArray(ctx, arr, n);
  DA_OBJLIST none{};
  DA_OBJLIST* hr = area->charStat ? &area->charStat->hRules : &none;
  DA_OBJLIST* vr = area->charStat ? &area->charStat->vRules : &none;
  const uint16_t dist = static_cast<uint16_t>(std::clamp<int32_t>(ctx->sizes.unitLarge, 0, 0x7FFF));
  NBR_findNeighbours(ctx, arr, dist, dist, hr, vr);
  for (uint64_t i = 0; arr[i]; ++i)
    if (!isTextOrNoise(arr[i])) LMG_neighbourGaps(ctx, arr[i], 0, nullptr);
  int32_t rc = RMG_joinNonTextPairs(ctx, area, arr);
  if (rc == 1) rc = RMG_mergeNonTextChains(ctx, area, region, arr);
  for (uint64_t i = 0; rc == 1 && arr[i]; ++i) {
    DA_OBJ* X = arr[i];
    if (X->cls != DA_CLASS_TEXT || !X->parent || !(X->relation & 0x55)) continue;
    const uint8_t d = (X->direction & DA_DIR_V) ? DA_DIR_V : DA_DIR_H;
    rc = RMG_joinAlongLine(ctx, area, X, OBJ_neighbour(X, backSlot(d)), region);
    if (rc == 1) rc = RMG_joinAlongLine(ctx, area, X, OBJ_neighbour(X, fwdSlot(d)), region);
  }
  rc = GRP_endMergePass(ctx, area, rc);
  if (rc == 1) GRP_releaseEmptyGroups(ctx, &area->nonText2);
  return rc;
}
