// layout/text/obstacle.cpp: the obstacle test between two objects. The space examined is the
// union box of the two tops; it is blocked by non-text objects or rules whose ink it meets
// (small noise excepted), by the ink of the enclosing frame or of ink siblings at the top of
// the region tree, by text blocks sticking out of it and by lines that cannot be taken along.
// Objects wholly inside are hung on the first top's chain (flag 8 marks them for the rest of
// the test); lines and loose objects sticking out grow the space, which is then tested again.
#include "layout/text/obstacle.h"

#include <algorithm>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/text/inktests.h"

namespace {

// Decides whether the space between two objects is free, collecting on the way what lies in it.
// BMG_isBlocked reduces both objects to their tops and asks BMG_boxMeetsObstacle first, which
// hangs nothing; BMG_textInTheWay then walks blocks, lines and loose objects in that order,
// handing on one growing box. The walks clear an object's flag 8 on reaching it, so the flag is
// reliable only for objects already visited in this test. A clear answer leaves the chain on A for
// the caller.
DA_BOX16 unionOf(const DA_BOX16& a, const DA_BOX16& b) {
  DA_BOX16 u = a;
  OBJ_growBox(&u, b);
  return u;
}

// Hangs x at the end of the chain that starts at `a` (once: flag 8 says it is there).
void hang(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* x) {
  // Hanging an object twice would cut off what follows it in the chain, or link the last one to
  // itself.
  if (x == a || (x->flags & DA_FLAG_CHAINED)) return;
  DA_OBJ* end = a;
  for (uint64_t cap = OBJ_walkCap(ctx); end->chain && cap--;) end = end->chain;
  x->chain = nullptr;
  end->chain = x;
  x->flags |= DA_FLAG_CHAINED;
}

bool freeToTest(const DA_OBJ* o) { return !(o->flags & (DA_FLAG_MERGED | DA_FLAG_CHAINED)); }

// A text composite of `list` other than A and B, neither merged away nor chained, meets box.
bool listMeets(DA_CTX* ctx, const DA_OBJLIST& list, DA_OBJ* A, DA_OBJ* B, const DA_BOX16& box) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = list.first; x && cap--; x = x->nextSibling)
    if (x != A && x != B && freeToTest(x) && OBJ_boxesMeet(x->box, box)) return true;
  return false;
}

// Gap between two extents: facing edges, or minus the overlap (as a signed 16-bit value).
int32_t extentGap(int32_t as, int32_t ae, int32_t bs, int32_t be) {
  // Ends are inclusive: 10..20 and 25..30 give 5, 10..20 and 21..30 give 1, while 10..20 and
  // 15..30 share six positions and give -6.
  int32_t g;
  if (ae < bs)
    g = bs - ae;
  else if (be < as)
    g = as - be;
  else
    g = -(std::min(ae, be) - std::max(as, bs) + 1);
  return static_cast<int16_t>(g);
}

}  // namespace

int32_t BMG_listHasObstacle(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B, const DA_BOX16& box,
                            const DA_OBJLIST* list) {
  if (!ctx || !list) return 0;
  const uint32_t u = ctx->sizes.unitSmall;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = list->first; x && cap--; x = x->nextSibling) {
    if (x == A || x == B || !OBJ_boxesMeet(x->box, box)) continue;
    // Noise is skipped even where it sticks out of the box. With a unit of 10, a 9 by 9 speck is
    // skipped, but a 12 by 3 one is tested.
    if (x->cls == DA_CLASS_NOISE && x->width < u && x->height < u) continue;
    // An object wholly inside blocks by size alone, without an ink test; one sticking out blocks
    // at any size, but only where its ink reaches the box.
    if (OBJ_boxWithin(x->box, box)) {
      if (x->width >= u || x->height >= u) return 1;
    } else if (RSP_boxHitsInk(box, x)) {
      return 1;
    }
  }
  return 0;
}

int32_t BMG_boxMeetsObstacle(DA_CTX* ctx, DA_AREA* area, DA_OBJ* A, DA_OBJ* B,
                             const DA_BOX16* given, DA_REGION* region) {
  if (!ctx || !area || !A || !B) return 0;
  const DA_BOX16 box = given ? *given : unionOf(A->box, B->box);
  if (BMG_listHasObstacle(ctx, A, B, box, &area->nonText1) ||
      BMG_listHasObstacle(ctx, A, B, box, &area->nonText2))
    return 1;
  if (area->charStat && (BMG_listHasObstacle(ctx, A, B, box, &area->charStat->hRules) ||
                         BMG_listHasObstacle(ctx, A, B, box, &area->charStat->vRules)))
    return 1;
  if (!region || (region->leafFlags & DA_LEAF_BANDPIECE) || !region->container) return 0;
  DA_REGION* k = region->container;
  // A container that has a container itself is tested by its own ink, and the region's siblings
  // are not looked at. Siblings count only directly below the root.
  if (k->container) return RSP_boxHitsInk(box, k);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* s = k->innerFirst; s && cap--; s = static_cast<DA_REGION*>(s->next)) {
    if (s == region || s->runValue == 0) continue;
    if (OBJ_boxWithin(s->box, box) || RSP_boxHitsInk(box, s)) return 1;
  }
  return 0;
}

int32_t BMG_lineMayCross(DA_CTX* ctx, DA_OBJ* X, DA_OBJ* A, DA_OBJ* B) {
  if (!ctx || !X || !A || !B) return 0;
  const DA_BOX16 U = unionOf(unionOf(X->box, A->box), B->box);
  const int32_t uw = U.x1 - U.x0 + 1, uh = U.y1 - U.y0 + 1;
  // Integer percent: a union of 320 by 160 gives 200 and goes on, 318 by 160 gives 198 and is
  // refused.
  if (std::max(uw, uh) * 100 / std::min(uw, uh) < 200) return 0;
  const bool alongX = uw >= uh;
  auto len = [alongX](const DA_OBJ* o) { return alongX ? int32_t{o->width} : int32_t{o->height}; };
  DA_OBJ* lng = nullptr;
  DA_OBJ* shrt = nullptr;
  if (len(A) > 2 * len(B)) lng = A, shrt = B;
  else if (len(B) > 2 * len(A)) lng = B, shrt = A;
  else return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  if ((alongX ? X->height : X->width) > 2 * u) return 0;
  const DA_OBJ* tl = OBJ_top(lng);
  const DA_OBJ* ts = OBJ_top(shrt);
  const DA_OBJ* tx = OBJ_top(X);
  auto alongGap = [alongX](const DA_OBJ* a, const DA_OBJ* b) {
    return alongX ? extentGap(a->box.x0, a->box.x1, b->box.x0, b->box.x1)
                  : extentGap(a->box.y0, a->box.y1, b->box.y0, b->box.y1);
  };
  auto acrossGap = [alongX](const DA_OBJ* a, const DA_OBJ* b) {
    return alongX ? extentGap(a->box.y0, a->box.y1, b->box.y0, b->box.y1)
                  : extentGap(a->box.x0, a->box.x1, b->box.x0, b->box.x1);
  };
  // Gaps are taken between tops, though the lengths above came from the objects passed in. The
  // long one must be near both others along the axis, and X near the short one across it; overlaps
  // are negative and pass.
  if (alongGap(tl, ts) > u || alongGap(tl, tx) > u) return 0;
  return acrossGap(ts, tx) <= u ? 1 : 0;
}

// The box is input and output, and may have grown even when the answer is 1. A set *grown obliges
// the caller to repeat the obstacle and block tests on the larger box.
int32_t BMG_linesInTheWay(DA_CTX* ctx, DA_OBJLIST* lines, DA_OBJ* A, DA_OBJ* B, bool* grown,
                          DA_BOX16* box) {
  if (grown) *grown = false;
  if (!ctx || !lines || !A || !B || !box) return 0;
  const int32_t half = int32_t(ctx->sizes.unitSmall) / 2;
  const bool blockPair = A->kind == DA_KIND_TEXTBLOCK || B->kind == DA_KIND_TEXTBLOCK;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = lines->first; x && cap--; x = x->nextSibling) {
    if (x == A || x == B) continue;
    x->flags &= ~DA_FLAG_CHAINED;
    if ((x->flags & DA_FLAG_MERGED) || !OBJ_boxesMeet(x->box, *box)) continue;
    if (OBJ_boxWithin(x->box, *box)) {
      hang(ctx, A, x);
      continue;
    }
    if (!blockPair && (!x->direction || !BMG_lineMayCross(ctx, x, A, B))) return 1;
    if (grown) *grown = true;
    DA_BOX16 g = unionOf(*box, x->box);
    uint64_t inner = OBJ_walkCap(ctx);
    // Lines before x were judged against a smaller box and may meet it now that x widens it. The
    // walk stops at x because later lines may still carry flags from an earlier test.
    for (DA_OBJ* y = lines->first; y && y != x && inner--; y = y->nextSibling) {
      if (y == A || y == B || !freeToTest(y) || !OBJ_boxesMeet(y->box, g)) continue;
      const DA_BOX16 yg = unionOf(y->box, g);
      const int32_t wider = (yg.x1 - yg.x0) - (g.x1 - g.x0);
      const int32_t higher = (yg.y1 - yg.y0) - (g.y1 - g.y0);
      // With unitSmall 9, half is 4: an earlier line may add 4 positions to the width or height,
      // both sides together, but 5 block.
      if (!OBJ_boxWithin(y->box, g) && (wider > half || higher > half)) return 1;
      hang(ctx, A, y);
      OBJ_growBox(box, y->box);
      OBJ_growBox(&g, y->box);
    }
    OBJ_growBox(box, x->box);
    hang(ctx, A, x);
  }
  return 0;
}

// Loose objects never block by themselves; they are hung even when sticking out. Answering 0
// without growth relies on the caller having tested the box already.
int32_t BMG_looseInTheWay(DA_CTX* ctx, DA_AREA* area, DA_OBJ* A, DA_OBJ* B, DA_REGION* region,
                          DA_BOX16* box) {
  if (!ctx || !area || !A || !B || !box) return 0;
  bool grown = false;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = area->loose.first; x && cap--; x = x->nextSibling) {
    if (x == A || x == B) continue;
    x->flags &= ~DA_FLAG_CHAINED;
    if (!OBJ_boxesMeet(x->box, *box)) continue;
    hang(ctx, A, x);
    if (!OBJ_boxWithin(x->box, *box)) {
      OBJ_growBox(box, x->box);
      grown = true;
    }
  }
  if (!grown) return 0;
  // Blocks and lines already taken along are chained and skipped here; another one blocks even
  // when wholly inside, since the walks that could hang it are over.
  if (BMG_boxMeetsObstacle(ctx, area, A, B, box, region)) return 1;
  return listMeets(ctx, area->blocks, A, B, *box) || listMeets(ctx, area->lines, A, B, *box) ? 1
                                                                                           : 0;
}

int32_t BMG_textInTheWay(DA_CTX* ctx, DA_AREA* area, DA_OBJ* A, DA_OBJ* B, DA_REGION* region,
                         uint16_t* wholeFlag) {
  if (wholeFlag) *wholeFlag = 0;
  if (!ctx || !area || !A || !B) return 0;
  DA_BOX16 box = unionOf(A->box, B->box);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = area->blocks.first; x && cap--; x = x->nextSibling) {
    if (x == A || x == B) continue;
    x->flags &= ~DA_FLAG_CHAINED;
    if ((x->flags & DA_FLAG_MERGED) || !OBJ_boxesMeet(x->box, box)) continue;
    // Unlike a line, a block cannot enlarge the space, so meeting it partly ends the test.
    if (!OBJ_boxWithin(x->box, box)) return 1;
    hang(ctx, A, x);
    // This stays 1 even if something later blocks, so it must be read together with the return
    // value.
    if (wholeFlag) *wholeFlag = 1;
  }
  bool grown = false;
  if (BMG_linesInTheWay(ctx, &area->lines, A, B, &grown, &box)) return 1;
  if (grown && (BMG_boxMeetsObstacle(ctx, area, A, B, &box, region) ||
                listMeets(ctx, area->blocks, A, B, box)))
    return 1;
  return BMG_looseInTheWay(ctx, area, A, B, region, &box);
}

int32_t BMG_isBlocked(DA_CTX* ctx, DA_AREA* area, DA_OBJ* a, DA_OBJ* b, DA_REGION* region,
                      uint16_t* wholeFlag) {
  if (wholeFlag) *wholeFlag = 0;
  if (!ctx || !a || !b) return 1;
  DA_OBJ* A = OBJ_top(a);
  DA_OBJ* B = OBJ_top(b);
  if (A == B) return 1;
  // hang appends behind whatever chain A still has, so stale links must go first.
  A->chain = nullptr;
  B->chain = nullptr;
  if (!area) return 0;
  if (BMG_boxMeetsObstacle(ctx, area, A, B, nullptr, region)) return 1;
  if (!BMG_textInTheWay(ctx, area, A, B, region, wholeFlag)) return 0;
  // Objects may have been hung before the blocking one was met; without this A would keep a
  // partial chain.
  OBU_clearChainLinks(A);
  return 1;
}
