// layout/text/textblocks.cpp: text-block building (stage 2 of the area pipeline) and the
// typical character size of a block. Every line and every component left big enough to be one
// goes into a neighbour array; the neighbour finder links each to its nearest neighbours
// within a third of a character unit, rules included, and a line is stacked with a neighbour
// across its writing direction when both are about one size, overlap along it and no rule
// beside them crosses the space between. A block's stacked groups are then chained into text
// lines along their left and right (up and down) links while tops and bottoms stay aligned.
//
// The character size is the thickness of the thickest line when a short block of a few lines
// is mostly blank, else the block's mean member size across the writing direction, rounded up.
#include "layout/text/textblocks.h"

#include "layout/core/boxindex.h"
#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/neighbours.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/stages.h"
#include "layout/text/inktests.h"
#include "layout/text/pairgeom.h"

namespace {

// Relation bits of a side: a neighbour exists, it has the object's class.
inline constexpr uint8_t LEFT_BITS = 0x03, RIGHT_BITS = 0x0C, UP_BITS = 0x30, DOWN_BITS = 0xC0;

bool sameClassOn(const DA_OBJ* o, uint8_t bits) { return (o->relation & bits) == bits; }

// The neighbour on a side when it exists and is of another class (a rule beside a line).
DA_OBJ* otherClassOn(DA_OBJ* o, uint8_t bits, DA_OBJ* n) {
  const uint8_t has = bits & 0x55, same = bits & 0xAA;
  return (o->relation & has) && !(o->relation & same) ? n : nullptr;
}

void addMember(DA_OBJ* composite, DA_OBJ* o) {
  GRP_appendChild(composite, o);
  DA_GROUP* g = static_cast<DA_GROUP*>(composite);
  g->memberCount += 1;
  g->widthSum += o->width;
  g->heightSum += o->height;
}

// Sizes of two lines match: close in absolute terms when both are large enough, or each more
// than three quarters of the other.
bool sizesMatch(int32_t a, int32_t b, int32_t u) {
  const int32_t diff = a > b ? a - b : b - a;
  if (diff <= u && a > 3 * u / 2 && b > 3 * u / 2) return true;
  return a > 3 * b / 4 && b > 3 * a / 4;
}


// Does S, meeting L, join it?
bool joinsLine(const DA_OBJ* L, const DA_OBJ* S, int32_t u) {
  return (L->direction & DA_DIR_H)
             ? L->height >= S->height && S->box.y0 >= L->box.y0 - u && S->box.y1 <= L->box.y1 + u
             : L->width >= S->width && S->box.x0 >= L->box.x0 - u && S->box.x1 <= L->box.x1 + u;
}

void takeLoose(DA_AREA* area, DA_OBJ* L, DA_OBJ* S) {
  OBU_areaUnlink(area, S);
  S->cls = L->cls;
  S->direction = L->direction;
  addMember(L, S);
}

// Step 1 of TBK_buildBlocks: loose components lying on the line join it, walked from the end of
// the list back to the first one ending above L (L grows as they join). With `loose`, the box
// index of the loose list, only the objects the walk would test are visited: a walk back over
// the list per line costs lines times components on a page of specks.
void takeLooseOnLine(DA_CTX* ctx, DA_AREA* area, DA_OBJ* L, BXI_INDEX* loose) {
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  if (loose) {
    for (int64_t p = loose->count;
         (p = BXI_prevMeetingOrAbove(loose, p, L->box, L->box.y0)) != BXI_NONE;) {
      DA_OBJ* S = BXI_at(loose, p);
      if (S->box.y1 < L->box.y0) break;
      if (joinsLine(L, S, u)) {
        BXI_drop(loose, p);
        takeLoose(area, L, S);
      }
    }
    return;
  }
  for (DA_OBJ* S = area->loose.last; S && S->box.y1 >= L->box.y0;) {
    DA_OBJ* before = S->prevSibling;
    if (S->box.y0 <= L->box.y1 && OBJ_boxesMeet(S->box, L->box) && joinsLine(L, S, u)) takeLoose(area, L, S);
    S = before;
  }
}

struct TempChain {
  DA_OBJ* head;
  DA_OBJ* tail;
  uint64_t count;
  void add(DA_OBJ* o) {
    o->chain = nullptr;
    tail->chain = o;
    tail = o;
    ++count;
  }
  void clear() {
    for (DA_OBJ* o = head; o;) {
      DA_OBJ* next = o->chain;
      o->chain = nullptr;
      o = next;
    }
  }
};

// One side of the stacking test for line O and its neighbour N across the writing direction.
int32_t stackSide(DA_CTX* ctx, DA_AREA* area, DA_OBJ* O, DA_OBJ* N, uint8_t bits, bool vertical) {
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  if (!N || !sameClassOn(O, bits)) return 1;
  if (N->direction == (vertical ? DA_DIR_H : DA_DIR_V)) return 1;
  const int32_t so = vertical ? O->width : O->height, sn = vertical ? N->width : N->height;
  if (sn < u || so < u || !sizesMatch(sn, so, u)) return 1;
  const bool overlap = vertical ? O->box.y0 <= N->box.y1 && N->box.y0 <= O->box.y1
                                : O->box.x0 <= N->box.x1 && N->box.x0 <= O->box.x1;
  if (!overlap) return 1;
  if (!(vertical ? TBK_isStackClearV(O, N) : TBK_isStackClearH(O, N))) return 1;
  const uint8_t d = vertical ? DA_DIR_V : DA_DIR_H;
  N->direction = d;
  if (N->firstChild) N->firstChild->direction = d;
  return TBK_stackPair(ctx, area, O, N);
}

}  // namespace

int32_t TBK_unionHitsInk(const DA_OBJ* a, const DA_OBJ* b, const DA_OBJ* obj) {
  if (!a || !b || !obj) return 0;
  DA_BOX16 u = a->box;
  OBJ_growBox(&u, b->box);
  return RSP_boxHitsInk(u, obj);
}

int32_t TBK_isStackClearH(DA_OBJ* a, DA_OBJ* b) {
  if (!a || !b) return 1;
  DA_OBJ* n = nullptr;
  const bool refused =
      ((n = otherClassOn(a, LEFT_BITS, a->left)) && b->box.x0 < n->box.x1 && TBK_unionHitsInk(a, b, n)) ||
      ((n = otherClassOn(a, RIGHT_BITS, a->right)) && n->box.x0 < b->box.x1 && TBK_unionHitsInk(a, b, n)) ||
      ((n = otherClassOn(b, LEFT_BITS, b->left)) && a->box.x0 < n->box.x1 && TBK_unionHitsInk(a, b, n)) ||
      ((n = otherClassOn(b, RIGHT_BITS, b->right)) && n->box.x0 < a->box.x1 && TBK_unionHitsInk(a, b, n));
  if (!refused) return 1;
  if (a->up == b) {
    a->up = nullptr, a->relation &= ~UP_BITS;
    if (b->down == a) b->down = nullptr, b->relation &= ~DOWN_BITS;
  } else {
    a->down = nullptr, a->relation &= ~DOWN_BITS;
    if (b->up == a) b->up = nullptr, b->relation &= ~UP_BITS;
  }
  return 0;
}

int32_t TBK_isStackClearV(DA_OBJ* a, DA_OBJ* b) {
  if (!a || !b) return 1;
  DA_OBJ* n = nullptr;
  const bool refused =
      ((n = otherClassOn(a, UP_BITS, a->up)) && b->box.y0 < n->box.y1 && TBK_unionHitsInk(a, b, n)) ||
      ((n = otherClassOn(a, DOWN_BITS, a->down)) && n->box.y0 < b->box.y1 && TBK_unionHitsInk(a, b, n)) ||
      ((n = otherClassOn(b, UP_BITS, b->up)) && a->box.y0 < n->box.y1 && TBK_unionHitsInk(a, b, n)) ||
      ((n = otherClassOn(b, DOWN_BITS, b->down)) && n->box.y0 < a->box.y1 && TBK_unionHitsInk(a, b, n));
  if (!refused) return 1;
  if (a->left == b) {
    a->left = nullptr, a->relation &= ~LEFT_BITS;
    if (b->right == a) b->right = nullptr, b->relation &= ~RIGHT_BITS;
  } else {
    a->right = nullptr, a->relation &= ~RIGHT_BITS;
    if (b->left == a) b->left = nullptr, b->relation &= ~LEFT_BITS;
  }
  return 0;
}

int32_t TBK_stackPair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* O, DA_OBJ* N) {
  if (!ctx || !area || !O || !N || O == N) return 1;
  auto blockOf = [](DA_OBJ* o) {
    return o->parent && o->parent->kind == DA_KIND_TEXTBLOCK ? o->parent : nullptr;
  };
  DA_OBJ* BO = blockOf(O);
  DA_OBJ* BN = blockOf(N);
  if (BO && BO == BN) return 1;
  DA_TEXTBLOCK* made = nullptr;
  if (!BO && !BN && !(made = TBR_takeBlock(ctx))) return -6;
  if (!BN) OBU_areaUnlink(area, N);
  if (BO && !BN) {
    addMember(BO, N);
    return 1;
  }
  if (BO && BN) {
    OBU_areaUnlink(area, BN);
    GRP_absorbChildren(BO, BN);
    BN->parent = nullptr;
    GRP_releaseRecord(ctx, BN);
    return 1;
  }
  OBU_areaUnlink(area, O);
  if (BN) {
    addMember(BN, O);
    return 1;
  }
  made->box = N->box;
  made->cls = N->cls;
  made->kind = DA_KIND_TEXTBLOCK;
  made->direction = N->direction;
  made->flags = ctx->flagTemplate;
  addMember(made, N);
  addMember(made, O);
  OBU_fileIn(area, DA_LIST_BLOCKS, made);
  return 1;
}

int32_t TBK_rebuildBlockLines(DA_CTX* ctx, DA_OBJ* block) {
  if (!ctx || !block || block->kind != DA_KIND_TEXTBLOCK) return 1;
  DA_TEXTBLOCK* B = static_cast<DA_TEXTBLOCK*>(block);
  const bool h = B->direction == DA_DIR_H;
  const uint8_t d = h ? DA_DIR_H : DA_DIR_V;
  const int64_t limit = ctx->sizes.alignLimit2;
  // The groups set aside keep the block as parent: that is how a walk knows one is still free.
  DA_OBJLIST aside{B->firstChild, B->lastChild};
  B->firstChild = B->lastChild = nullptr;
  GRP_clearSums(B);
  B->thicknessSum = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  while (aside.first && cap--) {
    DA_TEXTLINE* line = TBR_takeLine(ctx);
    if (!line) return -6;
    DA_OBJ* S = aside.first;
    OBJ_unlinkFrom(&aside.first, &aside.last, S);
    S->nextSibling = S->prevSibling = nullptr;
    line->kind = DA_KIND_TEXTLINE;
    line->cls = S->cls;
    line->direction = d;
    line->flags = ctx->flagTemplate;
    line->box = S->box;
    line->gapAbove = line->gapBelow = 0xFFFF;
    addMember(line, S);
    uint64_t W = 0, M = 0, T = 0;
    auto weigh = [&](const DA_OBJ* g) {
      const uint64_t w = h ? g->width : g->height;
      W += w;
      M += (h ? uint64_t{g->box.y0} + g->box.y1 : uint64_t{g->box.x0} + g->box.x1) * w;
      T += uint64_t{h ? g->height : g->width} * w;
    };
    weigh(S);
    for (int side = 0; side < 2; ++side) {
      const DA_OBJ* P = S;
      for (DA_OBJ* N = side ? (h ? S->right : S->down) : (h ? S->left : S->up); N && cap--;
           N = side ? (h ? N->right : N->down) : (h ? N->left : N->up)) {
        if (N->parent != block || N->kind != DA_KIND_GROUP) break;
        const int64_t e0 = h ? int64_t{P->box.y0} - N->box.y0 : int64_t{P->box.x0} - N->box.x0;
        const int64_t e1 = h ? int64_t{P->box.y1} - N->box.y1 : int64_t{P->box.x1} - N->box.x1;
        if (OBJ_sq(e0) >= limit || OBJ_sq(e1) >= limit) break;
        OBJ_unlinkFrom(&aside.first, &aside.last, N);
        N->nextSibling = N->prevSibling = nullptr;
        N->parent = nullptr;
        if (side) {
          addMember(line, N);
        } else {
          OBJ_linkAfter(&line->firstChild, &line->lastChild, nullptr, N);
          N->parent = line;
          OBJ_growBox(&line->box, N->box);
          OBJ_setDims(line);
          line->memberCount += 1;
          line->widthSum += N->width;
          line->heightSum += N->height;
        }
        weigh(N);
        P = N;
      }
    }
    if (!W) W = 1;
    line->centre = static_cast<uint16_t>((M / W) / 2);
    line->thickness = static_cast<uint16_t>(T / W);
    line->bodyBox = TBR_bodyOf(line->box, d);
    OBJ_setDims(line);
    TBR_countLine(B, line);
    DA_OBJ* after = B->lastChild;
    while (after && TBR_lineKey(after, d) >= line->bodyBox.acrossEnd) after = after->prevSibling;
    OBJ_linkAfter(&B->firstChild, &B->lastChild, after, line);
    line->parent = B;
  }
  TBR_setBlockShape(B);
  OBJ_setDims(B);
  return 1;
}

int32_t TBK_stackLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ** a) {
  if (!ctx || !area || !a) return 1;
  for (uint64_t i = 0; a[i]; ++i) {
    DA_OBJ* O = a[i];
    if (!O->direction) continue;
    const bool vertical = O->direction != DA_DIR_H;
    int32_t rc = vertical ? stackSide(ctx, area, O, O->left, LEFT_BITS, true)
                          : stackSide(ctx, area, O, O->up, UP_BITS, false);
    if (rc == 1)
      rc = vertical ? stackSide(ctx, area, O, O->right, RIGHT_BITS, true)
                    : stackSide(ctx, area, O, O->down, DOWN_BITS, false);
    if (rc != 1) return rc;
  }
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* B = area->blocks.first; B && cap--; B = B->nextSibling) {
    // Only blocks stacked here still hold bare groups; rebuilt blocks hold text lines.
    if (!B->firstChild || B->firstChild->kind != DA_KIND_GROUP) continue;
    const int32_t rc = TBK_rebuildBlockLines(ctx, B);
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t TBK_buildBlocks(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  const uint32_t u = ctx->sizes.unitSmall;
  TempChain chain{&ctx->sentinel[0], &ctx->sentinel[0], 0};
  ctx->sentinel[0].chain = nullptr;
  uint64_t cap = OBJ_walkCap(ctx);
  BXI_INDEX loose;
  const bool indexed = area->looseCount >= 256 && area->lines.first && BXI_build(&loose, area->loose.first);
  for (DA_OBJ* L = area->lines.first; L && cap--; L = L->nextSibling) {
    takeLooseOnLine(ctx, area, L, indexed ? &loose : nullptr);
    OBU_resetNeighbours(L);
    chain.add(L);
  }
  if (indexed) BXI_free(&loose);
  for (DA_OBJ* S = area->loose.first; S && cap--;) {
    DA_OBJ* next = S->nextSibling;
    if (S->width < u && S->height < u) {
      S->cls = DA_CLASS_NOISE;
    } else {
      OBU_areaUnlink(area, S);
      DA_GROUP* g = TBR_newGroup(ctx, S, S->direction & (DA_DIR_H | DA_DIR_V));
      if (!g) {
        OBU_fileIn(area, DA_LIST_LOOSE, S);
        chain.clear();
        return -6;
      }
      OBU_fileIn(area, DA_LIST_LINES, g);
      OBU_resetNeighbours(g);
      chain.add(g);
    }
    S = next;
  }
  DA_OBJ** a = OBU_newObjArray(ctx, chain.count);
  if (!a) {
    chain.clear();
    return -6;
  }
  uint64_t n = 0;
  for (DA_OBJ* o = ctx->sentinel[0].chain; o && n < chain.count;) {
    DA_OBJ* next = o->chain;
    o->chain = nullptr;
    a[n++] = o;
    o = next;
  }
  ctx->sentinel[0].chain = nullptr;
  OBU_resetRuleNeighbours(area);
  if (n >= 2) {
    OBU_sortArray(ctx, a, n);
    DA_CHARSTAT* cs = area->charStat;
    const uint16_t dist = static_cast<uint16_t>(ctx->sizes.unitChar / 3);
    NBR_findNeighbours(ctx, a, dist, dist, cs ? &cs->hRules : nullptr, cs ? &cs->vRules : nullptr);
  }
  const int32_t rc = TBK_stackLines(ctx, area, a);
  LAE_scratchRelease(ctx);
  return rc;
}

// A short sparse block of two to u - 1 lines whose extent is that of its thickest line.
static bool thickestLineSize(DA_CTX* ctx, DA_GROUP* b, uint32_t* size) {
  const uint32_t u = ctx->sizes.unitSmall;
  if (u < 4 || u > 7 || b->memberCount < 2 || b->memberCount >= u) return false;
  if (b->width <= 3 * u || b->height <= 3 * u) return false;
  const DA_OBJ* thickest = nullptr;
  uint32_t thick = 0;
  for (const DA_OBJ* l = b->firstChild; l; l = l->nextSibling) {
    const uint32_t t = TBR_thickness(l, b->direction);
    if (!thickest || t > thick) thickest = l, thick = t;
  }
  if (!thickest) return false;
  const DA_BODYBOX lb = thickest->kind == DA_KIND_TEXTLINE
                            ? static_cast<const DA_TEXTLINE*>(thickest)->bodyBox
                            : TBR_bodyOf(thickest->box, b->direction);
  const uint32_t length = uint32_t(lb.alongEnd) - lb.alongStart + 1;
  const DA_BODYBOX bb = TBR_bodyOf(b->box, b->direction);
  const uint32_t across = uint32_t(bb.acrossEnd) - bb.acrossStart + 1;
  const uint32_t along = uint32_t(bb.alongEnd) - bb.alongStart + 1;
  if (across < thick + u && along < length + u && OBU_inkPercent(thickest) < 30) {
    *size = thick;
    return true;
  }
  return false;
}

uint32_t TBK_charSize(DA_CTX* ctx, DA_OBJ* block) {
  DA_GROUP* b = OBJ_group(block);
  // The size divides in several stages: never 0.
  if (!ctx || !b || b->memberCount == 0) return 1;
  uint32_t size = 0;
  if (thickestLineSize(ctx, b, &size)) return size ? size : 1;
  const uint32_t sum = b->direction == DA_DIR_V ? b->widthSum : b->heightSum;
  const uint32_t mean = (sum + b->memberCount - 1) / b->memberCount;
  return mean ? mean : 1;
}
