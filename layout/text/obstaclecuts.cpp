// layout/text/obstaclecuts.cpp: blocks and lines cut at rules (stage 8), at non-text objects
// (stage 9) and at the ink regions beside or around the area's region (stage 18). Each target
// is cut at the one obstacle that covers most of it: its whole box when it lies inside the
// target, else its ink inside the target's box. A line cut at an object leaves its members
// that touch the object's ink, and what touches them in turn, as picture pieces; the rest
// falls into clusters of overlapping members, clusters over the ink becoming pictures too.
//
// Stages 8 and 9 walk joined lists (the two rule lists, the two non-text lists) and part them
// again afterwards; while joined, their objects are filed in no list of their own.
#include "layout/text/obstaclecuts.h"

#include <initializer_list>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/stages.h"
#include "layout/text/blockcut.h"
#include "layout/text/conversions.h"
#include "layout/text/inktests.h"
#include "layout/text/linecut.h"
#include "layout/text/piecechain.h"

namespace {

uint64_t boxArea(const DA_BOX16& b) {
  return b.x1 < b.x0 || b.y1 < b.y0 ? 0 : (uint64_t{b.x1} - b.x0 + 1) * (uint64_t{b.y1} - b.y0 + 1);
}

bool emptyBox(const DA_BOX16& b) { return b.x1 < b.x0; }

void linkLast(DA_OBJLIST* l, DA_OBJ* o) { OBJ_linkAfter(&l->first, &l->last, l->last, o); }

// A member leaves its group for the picture chain P: leaves as class-4 picture members,
// composites member by member, their records given back.
void toPicture(DA_CTX* ctx, DA_OBJ* m, DA_OBJLIST* P, uint32_t depth) {
  if (!OBJ_isComposite(m)) {
    m->parent = nullptr;
    OBU_setClassDeep(ctx, m, DA_CLASS_PICTURE);
    if (DA_REGION* r = OBJ_leaf(m)) r->leafFlags |= DA_LEAF_PICTUREMEMBER;
    linkLast(P, m);
    return;
  }
  for (DA_OBJ* c = m->firstChild; c && depth < 16;) {
    DA_OBJ* next = c->nextSibling;
    GRP_unlinkChild(m, c);
    toPicture(ctx, c, P, depth + 1);
    c = next;
  }
  m->parent = nullptr;
  GRP_releaseRecord(ctx, m);
}

void takeMember(DA_OBJ* G, DA_OBJ* m) {
  GRP_unlinkChild(G, m);
  if (DA_GROUP* g = OBJ_group(G); g && g->memberCount) g->memberCount -= 1;
}

void addToCluster(DA_OBJ* c, DA_OBJ* m) {
  GRP_appendChild(c, m);
  DA_GROUP* g = static_cast<DA_GROUP*>(c);
  g->memberCount += 1;
  g->widthSum += m->width;
  g->heightSum += m->height;
}

bool touchesInkOf(const DA_BOX16& box, const DA_OBJ* o) {
  return OBJ_boxesMeet(box, o->box) && RSP_boxHitsInk(box, o);
}

// Steps 4 to 6: the members left in G in clusters of overlapping members.
int32_t clusterMembers(DA_CTX* ctx, DA_OBJ* G, DA_OBJLIST* C) {
  OBU_sortChain(ctx, &G->firstChild, &G->lastChild, OBU_KEY_BOTTOM);
  for (DA_OBJ* m = G->firstChild; m;) {
    DA_OBJ* next = m->nextSibling;
    DA_OBJ* e = m->prevSibling;
    while (e && !(e->box.y1 < m->box.y0) && !OBJ_boxesMeet(e->box, m->box)) e = e->prevSibling;
    if (e && !(e->box.y1 < m->box.y0)) {
      takeMember(G, m);
      takeMember(G, e);
      DA_GROUP* c = TBR_newGroup(ctx, m, m->direction & (DA_DIR_H | DA_DIR_V));
      if (!c) return -6;
      addToCluster(c, e);
      PCH_append(C, c);
    }
    m = next;
  }
  // A cluster takes what overlaps its box as it stands when each step begins, not the box it
  // grows to while taking: on a skewed page of dense text every box overlaps the next, and a
  // growing box would chain one cluster through the whole page (and all of it would go with
  // the picture the cluster touches).
  for (DA_OBJ* c = C->first; c; c = c->next) {
    DA_BOX16 at = c->box;
    for (DA_OBJ* o = C->first; o;) {
      DA_OBJ* next = o->next;
      if (o != c && OBJ_boxesMeet(o->box, at)) {
        PCH_unlink(C, o);
        GRP_absorbChildren(c, o);
        GRP_releaseRecord(ctx, o);
      }
      o = next;
    }
    at = c->box;
    for (DA_OBJ* m = G->firstChild; m;) {
      DA_OBJ* next = m->nextSibling;
      if (OBJ_boxesMeet(m->box, at)) {
        takeMember(G, m);
        addToCluster(c, m);
      }
      m = next;
    }
  }
  while (DA_OBJ* m = G->firstChild) {
    takeMember(G, m);
    DA_GROUP* c = TBR_newGroup(ctx, m, m->direction & (DA_DIR_H | DA_DIR_V));
    if (!c) return -6;
    PCH_append(C, c);
  }
  return 1;
}

// The two rule lists as one chain, horizontal rules first, and back.
DA_OBJLIST joinRules(DA_CHARSTAT* cs) {
  DA_OBJLIST R{};
  for (DA_OBJLIST* l : {&cs->hRules, &cs->vRules}) {
    for (DA_OBJ* o = l->first; o;) {
      DA_OBJ* next = o->nextSibling;
      o->list = DA_LIST_NONE;
      linkLast(&R, o);
      o = next;
    }
    *l = DA_OBJLIST{};
  }
  return R;
}

void splitRules(DA_AREA* area, DA_OBJLIST* R) {
  bool vertical = false;
  for (DA_OBJ* o = R->first; o;) {
    DA_OBJ* next = o->nextSibling;
    vertical = vertical || o->cls == DA_CLASS_VRULE;
    OBU_fileIn(area, vertical ? DA_LIST_VRULES : DA_LIST_HRULES, o);
    o = next;
  }
  *R = DA_OBJLIST{};
}

// Stage 8, blocks: the rule to cut a block at is one spanning the block, else the longest
// reaching into it; a rule lying inside one of its lines is taken in as text first.
int32_t rulesThroughBlocks(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* R) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* B = area->blocks.first; B && cap--;) {
    DA_OBJ* best = nullptr;
    uint32_t bestLength = 0;
    for (DA_OBJ* r = R->first; r;) {
      DA_OBJ* next = r->nextSibling;
      if (!OBJ_boxesMeet(r->box, B->box)) {
        r = next;
        continue;
      }
      DA_BOX16 m = r->box;
      if (!OBJ_boxWithin(r->box, B->box)) {
        m = RSP_EMPTY_BOX;
        RSP_inkBoxIn(B->box, r, &m);
      } else {
        int32_t adopted = 0;
        const int32_t rc = RSP_adoptRuleInBlock(ctx, B, r, R, &adopted);
        if (rc != 1) return rc;
        if (adopted) m = RSP_EMPTY_BOX;
      }
      if (!emptyBox(m)) {
        const bool h = r->cls == DA_CLASS_HRULE;
        const uint32_t length = h ? m.x1 - m.x0 + 1u : m.y1 - m.y0 + 1u;
        if (length == (h ? B->width : B->height)) {
          best = r;
          break;
        }
        if (length > bestLength) best = r, bestLength = length;
      }
      r = next;
    }
    DA_OBJ* next = B->nextSibling;
    if (best) {
      const int32_t rc = BCT_cutBlockAtObject(ctx, area, B, TBR_bodyOf(best->box, B->direction), best);
      if (rc != 1) return rc;
      next = B->nextSibling;  // the pieces were appended behind B
      OBU_areaUnlink(area, B);
      GRP_releaseRecord(ctx, B);
    }
    B = next;
  }
  return 1;
}

// Stage 8, lines: a rule inside a line joins it; one reaching into it cuts it at its ink.
int32_t rulesThroughLines(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* R) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* L = area->lines.first; L && cap--;) {
    bool cut = false;
    for (DA_OBJ* r = R->first; r && !cut;) {
      DA_OBJ* next = r->nextSibling;
      if (OBJ_boxesMeet(r->box, L->box)) {
        if (OBJ_boxWithin(r->box, L->box)) {
          ARS_absorbIntoLine(ctx, R, L, r);
        } else {
          DA_BOX16 ink = RSP_EMPTY_BOX;
          RSP_inkBoxIn(L->box, r, &ink);
          if (!emptyBox(ink)) {
            const int32_t rc = RSP_cutLineAtObject(ctx, area, L, ink, r);
            if (rc != 1) return rc;
            cut = true;
          }
        }
      }
      r = next;
    }
    DA_OBJ* next = L->nextSibling;
    if (cut) {
      OBU_areaUnlink(area, L);
      L->firstChild = L->lastChild = nullptr;
      GRP_releaseRecord(ctx, L);
    }
    L = next;
  }
  return 1;
}

}  // namespace

DA_OBJ* RSP_findMainObstacle(DA_CTX* ctx, DA_OBJ* T, DA_OBJLIST* chain, DA_BOX16* inkBox) {
  if (inkBox) *inkBox = RSP_EMPTY_BOX;
  if (!ctx || !T || !chain) return nullptr;
  DA_OBJ* best = nullptr;
  uint64_t bestCover = 0;
  DA_BOX16 bestInk = RSP_EMPTY_BOX;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = chain->first; o && cap--; o = o->nextSibling) {
    if (o == T || !OBJ_boxesMeet(o->box, T->box)) continue;
    DA_BOX16 ink = o->box;
    if (!OBJ_boxWithin(o->box, T->box)) {
      ink = RSP_EMPTY_BOX;
      RSP_inkBoxIn(T->box, o, &ink);
    }
    const uint64_t cover = boxArea(ink);
    if (cover > bestCover) best = o, bestCover = cover, bestInk = ink;
  }
  if (inkBox) *inkBox = bestInk;
  return best;
}

int32_t RSP_adoptRuleInBlock(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* r, DA_OBJLIST* R, int32_t* adopted) {
  if (adopted) *adopted = 0;
  if (!ctx || !B || !r) return 1;
  DA_OBJ* Ln = B->firstChild;
  while (Ln && !OBJ_boxWithin(r->box, Ln->box)) Ln = Ln->nextSibling;
  if (!Ln) return 1;
  DA_OBJ* before = r->prevSibling;
  OBU_listUnlink(R, r);
  r->nextSibling = r->prevSibling = nullptr;
  const uint8_t d = Ln->direction;
  DA_OBJ* m = r;
  if (OBJ_isComposite(r)) {
    r->direction = d;
    TBR_propagateDirection(r);
  } else if (!(m = TBR_newGroup(ctx, r, d))) {
    if (R) OBJ_linkAfter(&R->first, &R->last, before, r);  // the rule stays a rule
    return -6;
  }
  OBU_setClassDeep(ctx, m, DA_CLASS_TEXT);
  GRP_appendChild(Ln, m);
  if (DA_GROUP* lg = OBJ_group(Ln)) {
    lg->memberCount += 1;
    lg->widthSum += m->width;
    lg->heightSum += m->height;
  }
  if (adopted) *adopted = 1;
  return 1;
}

int32_t RSP_splitLineAtObject(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* out, DA_OBJ* G,
                              const DA_BOX16& K, const DA_OBJ* obj) {
  if (!ctx || !area || !out || !G || !obj) return 1;
  DA_OBJLIST P{};
  for (DA_OBJ* m = G->firstChild; m;) {
    DA_OBJ* next = m->nextSibling;
    if (OBJ_boxesMeet(m->box, K) && RSP_boxHitsInk(m->box, obj)) {
      takeMember(G, m);
      toPicture(ctx, m, &P, 0);
    }
    m = next;
  }
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* p = P.first; p && cap--; p = p->nextSibling) {
    for (DA_OBJ* m = G->firstChild; m;) {
      DA_OBJ* next = m->nextSibling;
      if (touchesInkOf(m->box, p)) {
        takeMember(G, m);
        toPicture(ctx, m, &P, 0);
      }
      m = next;
    }
  }
  DA_OBJLIST C{};
  const int32_t rc = clusterMembers(ctx, G, &C);
  if (rc != 1) return rc;
  GRP_clearSums(G);
  for (DA_OBJ* c = C.first; c;) {
    DA_OBJ* next = c->next;
    PCH_unlink(&C, c);
    bool picture = OBJ_boxesMeet(c->box, K) && RSP_boxHitsInk(c->box, obj);
    for (DA_OBJ* p = P.first; p && !picture; p = p->nextSibling) picture = touchesInkOf(c->box, p);
    if (picture) {
      TBR_flattenGroup(ctx, c);
      OBU_setClassDeep(ctx, c, DA_CLASS_PICTURE);
      OBU_flagLeavesPicture(c);
      OBU_fileAfter(area, DA_LIST_NONTEXT2, nullptr, c);
    } else {
      PCH_append(out, c);
    }
    c = next;
  }
  // During stage 9 the leaves of non-text list 1 stand joined behind list 2.
  const DA_OBJ* last = area->nonText2.last;
  const uint8_t list = last && last->kind != DA_KIND_GROUP ? DA_LIST_NONTEXT2 : DA_LIST_NONTEXT1;
  for (DA_OBJ* p = P.first; p;) {
    DA_OBJ* next = p->nextSibling;
    OBU_fileIn(area, list, p);
    p = next;
  }
  return 1;
}

int32_t RSP_cutLineAtObject(DA_CTX* ctx, DA_AREA* area, DA_OBJ* L, const DA_BOX16& K,
                            const DA_OBJ* obj) {
  if (!ctx || !area || !L) return 1;
  return PCH_cutAtObject(
      ctx, area, DA_LIST_LINES, L,
      [&](DA_OBJLIST* tmp, uint32_t* n) { return RSP_cutGroupOnce(ctx, tmp, L, K, n); },
      [&](DA_OBJLIST* tmp, DA_OBJLIST* pieces, uint32_t* n) {
        return RSP_cutPiecesFurther(ctx, tmp, pieces, K, obj, n);
      },
      [&](DA_OBJ* p) { return OBJ_boxesMeet(p->box, K) && RSP_boxHitsInk(p->box, obj); },
      [&](DA_OBJLIST* kept, DA_OBJ* p) { return RSP_splitLineAtObject(ctx, area, kept, p, K, obj); });
}

int32_t RSP_splitAtObjects(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* chain) {
  if (!ctx || !area || !chain) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* B = area->blocks.first; B && cap--;) {
    DA_BOX16 ink;
    const DA_OBJ* O = RSP_findMainObstacle(ctx, B, chain, &ink);
    if (!O) {
      B = B->nextSibling;
      continue;
    }
    const int32_t rc = BCT_cutBlockAtObject(ctx, area, B, TBR_bodyOf(ink, B->direction), O);
    if (rc != 1) return rc;
    DA_OBJ* next = B->nextSibling;  // pieces were appended behind B
    OBU_areaUnlink(area, B);
    GRP_releaseRecord(ctx, B);
    B = next;
  }
  for (DA_OBJ* L = area->lines.first; L && cap--;) {
    DA_BOX16 ink;
    const DA_OBJ* O = RSP_findMainObstacle(ctx, L, chain, &ink);
    if (!O) {
      L = L->nextSibling;
      continue;
    }
    const DA_GROUP* g = OBJ_group(L);
    if (!g || g->memberCount < 2) {
      DA_OBJ* next = L->nextSibling;
      OBU_areaUnlink(area, L);
      OBU_setClassDeep(ctx, L, DA_CLASS_PICTURE);
      if (DA_REGION* r = OBJ_leaf(L->firstChild)) r->leafFlags |= DA_LEAF_PICTUREMEMBER;
      OBU_fileAfter(area, DA_LIST_NONTEXT2, nullptr, L);
      L = next;
      continue;
    }
    const int32_t rc = RSP_cutLineAtObject(ctx, area, L, ink, O);
    if (rc != 1) return rc;
    DA_OBJ* next = L->nextSibling;
    OBU_areaUnlink(area, L);
    L->firstChild = L->lastChild = nullptr;
    GRP_releaseRecord(ctx, L);
    L = next;
  }
  return 1;
}

int32_t RSP_splitAtRules(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area || !area->charStat) return 1;
  DA_OBJLIST R = joinRules(area->charStat);
  if (!R.first) return 1;
  int32_t rc = rulesThroughBlocks(ctx, area, &R);
  if (rc == 1) rc = rulesThroughLines(ctx, area, &R);
  splitRules(area, &R);
  return rc;
}

int32_t RSP_splitAtNonText(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  DA_OBJLIST& one = area->nonText1;
  DA_OBJLIST& two = area->nonText2;
  for (DA_OBJ* o = one.first; o; o = o->nextSibling) o->list = DA_LIST_NONTEXT2;
  if (one.first) {
    one.first->prevSibling = two.last;
    if (two.last)
      two.last->nextSibling = one.first;
    else
      two.first = one.first;
    two.last = one.last;
    one = DA_OBJLIST{};
  }
  if (!two.first) return 1;
  const int32_t rc = RSP_splitAtObjects(ctx, area, &two);
  // List 2 again up to its first leaf; the leaves go in front of anything list 1 received.
  DA_OBJ* leaf = two.first;
  while (leaf && leaf->kind != DA_KIND_LEAF) leaf = leaf->nextSibling;
  if (leaf) {
    DA_OBJLIST tail{leaf, two.last};
    two.last = leaf->prevSibling;
    if (two.last)
      two.last->nextSibling = nullptr;
    else
      two.first = nullptr;
    leaf->prevSibling = nullptr;
    for (DA_OBJ* o = tail.first; o; o = o->nextSibling) o->list = DA_LIST_NONTEXT1;
    if (one.first) {
      tail.last->nextSibling = one.first;
      one.first->prevSibling = tail.last;
      tail.last = one.last;
    }
    one = tail;
  }
  return rc;
}

// Stage 18 at the page level: the ink regions of the page that overlap the region.
static int32_t splitAtPageInk(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_REGION* k) {
  const uint32_t n = k->innerCount;
  if (n == 0) return 1;
  const uint64_t bytes = uint64_t{n} * 2 * sizeof(DA_OBJ*);
  DA_OBJ** saved = static_cast<DA_OBJ**>(LAE_poolTake(ctx, bytes));
  if (!saved) return -6;
  // The inner count sizes the array; the walk of the inner list stops there.
  uint32_t kept = 0;
  for (DA_OBJ* r = k->innerFirst; r && kept < n; r = r->next, ++kept) {
    saved[2 * kept] = r->nextSibling;
    saved[2 * kept + 1] = r->prevSibling;
  }
  DA_OBJLIST chain{};
  uint32_t i = 0;
  for (DA_OBJ* r = k->innerFirst; r && i < kept; r = r->next, ++i) {
    const DA_REGION* rr = OBJ_leaf(r);
    if (rr && rr->runValue == 1 && OBJ_boxesMeet(r->box, region->box)) linkLast(&chain, r);
  }
  int32_t rc = 1;
  if (chain.first) rc = RSP_splitAtObjects(ctx, area, &chain);
  i = 0;
  for (DA_OBJ* r = k->innerFirst; r && i < kept; r = r->next, ++i) {
    r->nextSibling = saved[2 * i];
    r->prevSibling = saved[2 * i + 1];
  }
  LAE_poolFree(ctx, saved, bytes);
  return rc;
}

int32_t RSP_splitAtBoxes(DA_CTX* ctx, DA_AREA* area, DA_REGION* region) {
  if (!ctx || !area || !region) return 1;
  if (!area->blocks.first && !area->lines.first) return 1;
  if ((region->leafFlags & DA_LEAF_BANDPIECE) || !region->container) return 1;
  DA_REGION* k = region->container;
  if (!k->container) return splitAtPageInk(ctx, area, region, k);
  DA_OBJ* next = k->nextSibling;
  DA_OBJ* prev = k->prevSibling;
  k->nextSibling = k->prevSibling = nullptr;
  DA_OBJLIST chain{k, k};
  const int32_t rc = RSP_splitAtObjects(ctx, area, &chain);
  k->nextSibling = next;
  k->prevSibling = prev;
  return rc;
}
