// layout/core/rules.cpp: rule classification of a leaf (thin and long, or a straight pair of
// opposite sides that stay parallel, or a slanted bar whose two long sides have matching
// slopes) and the attachment of small pieces to their character neighbours.
#include "layout/core/rules.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/sides.h"

namespace {

void setRule(DA_REGION* leaf, uint8_t cls, int32_t slope, uint8_t steep) {
  leaf->detail->slope = slope;
  leaf->detail->steep = steep;
  leaf->cls = cls;
}

uint64_t fillPercent(const DA_REGION* leaf) {
  return uint64_t{leaf->filledPixels} * 100 / (uint64_t{leaf->width} * leaf->height);
}

// Slope in hundredths of a traced side: across change per 100 pixels along.
bool sideSlope100(const DA_SIDESEG& s, bool horizontal, int32_t* slope) {
  const int32_t along = horizontal ? s.x1 - s.x0 : s.y0 - s.y1;
  if (along == 0) return false;
  const int32_t across = horizontal ? s.y1 - s.y0 : s.x0 - s.x1;
  *slope = across * 100 / along;
  return true;
}

bool slopesMatch(int32_t first, int32_t second) {
  const int32_t q = std::abs(second) * 100 / std::max(std::abs(first), 1);
  return std::abs(first) < 20 ? (q >= 70 && q <= 142) : (q >= 90 && q <= 111);
}

// The slanted-bar test along one axis: two long sides, each straight with a slope that keeps
// the bar within two rule thicknesses of it, with slopes of one sign and close in size.
int32_t slantedBar(DA_CTX* ctx, DA_REGION* leaf, bool flat) {
  const int32_t w = leaf->width, h = leaf->height, t = int32_t(ctx->sizes.ruleThick);
  if (fillPercent(leaf) > 80 || (flat ? h > w : w > h)) return 0;
  const int32_t sides[2] = {flat ? EDG_TOP : EDG_LEFT, flat ? EDG_BOTTOM : EDG_RIGHT};
  int32_t slopes[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (!EDG_traceOnDemand(ctx, leaf, sides[i])) return 0;
    const DA_DETAIL* d = leaf->detail;
    const DA_SIDESEG& s = sides[i] == EDG_TOP ? d->topSide
                          : sides[i] == EDG_BOTTOM ? d->bottomSide
                          : sides[i] == EDG_LEFT ? d->leftSide : d->rightSide;
    if (!sideSlope100(s, flat, &slopes[i])) return 0;
    if (i == 1 && int64_t{slopes[0]} * slopes[1] < 0) return 0;
    const int32_t thin = flat ? h : w, length = flat ? w : h;
    if (thin > length * std::abs(slopes[i]) / 100 + 2 * t) return 0;
  }
  if (!slopesMatch(slopes[0], slopes[1])) return 0;
  leaf->detail->steep = flat ? 0 : 1;
  leaf->detail->slope = (slopes[0] + slopes[1]) / 2;
  return 1;
}

// A thin straight candidate (horizontal or, turned by a quarter, vertical): long enough, with
// two straight long sides that stay parallel within one pixel per 40 along.
int32_t parallelSides(DA_CTX* ctx, DA_REGION* leaf, bool horizontal) {
  const int64_t len = horizontal ? leaf->width : leaf->height;
  const int64_t thin = horizontal ? leaf->height : leaf->width;
  if (len < 4 * thin) return 0;
  if (!EDG_traceOnDemand(ctx, leaf, horizontal ? EDG_TOP : EDG_LEFT) ||
      !EDG_traceOnDemand(ctx, leaf, horizontal ? EDG_BOTTOM : EDG_RIGHT))
    return 0;
  const DA_DETAIL* d = leaf->detail;
  const int64_t dd = horizontal
                         ? (int64_t{d->topSide.y1} - d->topSide.y0) - (int64_t{d->bottomSide.y1} - d->bottomSide.y0)
                         : (int64_t{d->rightSide.x1} - d->rightSide.x0) - (int64_t{d->leftSide.x1} - d->leftSide.x0);
  if (std::abs(dd) >= len / 40 + 1) return 0;
  setRule(leaf, horizontal ? DA_CLASS_HRULE : DA_CLASS_VRULE, 0, horizontal ? 0 : 1);
  return 1;
}

}  // namespace

int32_t LAD_isFlatBar(DA_CTX* ctx, DA_REGION* leaf) {
  if (!ctx || !leaf || !leaf->detail) return 0;
  return slantedBar(ctx, leaf, true);
}

int32_t LAD_isSteepBar(DA_CTX* ctx, DA_REGION* leaf) {
  if (!ctx || !leaf || !leaf->detail) return 0;
  return slantedBar(ctx, leaf, false);
}

int32_t LAD_classifyRule(DA_CTX* ctx, DA_REGION* leaf) {
  if (!ctx || !leaf) return 0;
  if (!leaf->detail) leaf->detail = LAE_newDetail(ctx);
  if (!leaf->detail) return 0;
  const int64_t w = leaf->width, h = leaf->height;
  const int64_t u = ctx->sizes.unitSmall, t = ctx->sizes.ruleThick, uc = ctx->sizes.unitChar;
  if (h < u + t && w > uc && w > 40 * h) {
    setRule(leaf, DA_CLASS_HRULE, 0, 0);
    return 1;
  }
  if (w < u + t && h > uc && h > 40 * w) {
    setRule(leaf, DA_CLASS_VRULE, 0, 1);
    return 1;
  }
  if (uint64_t{leaf->ownPixels} * 100 < uint64_t{leaf->filledPixels} * 98) return 0;
  if (h <= 2 * t && !(h > t && w < 16 * h)) return parallelSides(ctx, leaf, true);
  if (w <= 2 * t && !(w > t && h < 16 * w)) return parallelSides(ctx, leaf, false);
  if (LAD_isFlatBar(ctx, leaf) || LAD_isSteepBar(ctx, leaf)) {
    leaf->cls = DA_CLASS_SRULE;
    return 1;
  }
  return 0;
}

namespace {


struct Candidate {
  DA_OBJ* n = nullptr;
  int64_t gapSq = 0, offSq = 0;
};

// Step 2 of phase 1: does the neighbour on `side` qualify, and what does it contribute.
Candidate qualify(const DA_OBJ* p, DA_OBJ* n, int32_t side, int64_t R, int64_t u) {
  Candidate c;
  if (!n || (n->cls != DA_CLASS_TEXT && n->cls != DA_CLASS_NOISE)) return c;
  const DA_OBJ* t = n->parent ? n->parent : n;
  const DA_BOX16 &P = p->box, &N = n->box, &T = t->box;
  int64_t near = 0, gap = 0, off = 0;
  if (side == DA_SIDE_LEFT || side == DA_SIDE_RIGHT) {
    near = OBJ_sq(P.y1 - T.y1) + OBJ_sq(P.y0 - T.y0);
    gap = side == DA_SIDE_LEFT ? int64_t{P.x0} - N.x1 : int64_t{N.x0} - P.x1;
    off = OBJ_sq(P.y1 - N.y1) + OBJ_sq(P.y0 - N.y0);
  } else {
    near = OBJ_sq(P.x1 - T.x1) + OBJ_sq(P.x0 - T.x0);
    gap = side == DA_SIDE_UP ? int64_t{P.y0} - N.y1 : int64_t{N.y0} - P.y1;
    off = OBJ_sq(P.x1 - N.x1) + OBJ_sq(P.x0 - N.x0);
  }
  if (near > R || gap > 4 * u) return c;
  c.n = n, c.gapSq = OBJ_sq(gap), c.offSq = off;
  return c;
}

// Step 4: neighbours joined across must be thin and nearer to P than to anything across.
bool joinable(const DA_OBJ* p, const Candidate& before, const Candidate& after, bool horizontal,
              int64_t u) {
  if ((horizontal ? p->height : p->width) >= u) return false;
  for (const Candidate* c : {&before, &after}) {
    const DA_OBJ* n = c->n;
    if (!n) continue;
    if ((horizontal ? n->height : n->width) >= u) return false;
    const int16_t towards = horizontal ? (c == &before ? n->dist[DA_DIST_RIGHT] : n->dist[DA_DIST_LEFT])
                                       : (c == &before ? n->dist[DA_DIST_DOWN] : n->dist[DA_DIST_UP]);
    const int16_t a = horizontal ? n->dist[DA_DIST_UP] : n->dist[DA_DIST_LEFT];
    const int16_t b = horizontal ? n->dist[DA_DIST_DOWN] : n->dist[DA_DIST_RIGHT];
    if (towards > a || towards > b) return false;
  }
  return true;
}

struct Phase1 {
  DA_CTX* ctx;
  DA_AREA* area;
  DA_OBJ* walkNext;
  uint32_t u;
};

// Takes an object out of the loose list, leaving a re-insertion hint in its chain link.
void takeOut(Phase1& s, DA_OBJ* o) {
  DA_OBJ* hint = nullptr;
  int k = 0;
  for (DA_OBJ* x = o->nextSibling; x && k < 5 && !hint; x = x->nextSibling, ++k)
    if (x->width >= s.u && x->height >= s.u) hint = x;
  if (o == s.walkNext) s.walkNext = o->nextSibling;
  OBU_areaUnlink(s.area, o);
  o->chain = hint;
}

void setDirectionBits(DA_OBJ* o, uint8_t d) {
  o->direction = static_cast<uint8_t>((o->direction & ~(DA_DIR_H | DA_DIR_V)) | d);
}

void appendToGroup(DA_GROUP* g, DA_OBJ* o) {
  GRP_appendChild(g, o);
  g->memberCount += 1;
  g->widthSum += o->width;
  g->heightSum += o->height;
}

// Steps 6 to 8 for P joined along d with its primary and secondary neighbours.
int32_t joinPiece(Phase1& s, DA_OBJ* p, DA_OBJ* primary, DA_OBJ* secondary, uint8_t d,
                  int64_t G, int64_t S) {
  auto groupOf = [](DA_OBJ* o) -> DA_GROUP* {
    return o && o->parent && o->parent->kind == DA_KIND_GROUP ? static_cast<DA_GROUP*>(o->parent)
                                                              : nullptr;
  };
  DA_GROUP* gp = groupOf(primary);
  DA_GROUP* gs = groupOf(secondary);
  DA_GROUP* target = nullptr;
  if (!gp && !gs) {
    target = GRP_takeGroup(s.ctx);
    if (!target) return -6;
    takeOut(s, primary);
    primary->cls = DA_CLASS_TEXT;
    setDirectionBits(primary, d);
    target->box = primary->box;
    target->cls = DA_CLASS_TEXT;
    target->kind = DA_KIND_GROUP;
    target->flags = s.ctx->flagTemplate;
    target->direction = d;
    appendToGroup(target, primary);
    OBU_fileIn(s.area, DA_LIST_LINES, target);
  } else if (gp && !gs) {
    if (gp->direction != d) return 1;
    target = gp;
  } else if (!gp && gs) {
    if (gs->direction != d) return 1;
    target = gs;
  } else {
    if (gp->direction != d || gs->direction != d) return 1;
    target = gp;
    if (gs != gp) {
      GRP_absorbChildren(gp, gs);
      OBU_areaUnlink(s.area, gs);
      GRP_releaseRecord(s.ctx, gs);
    }
  }
  for (DA_OBJ* n : {primary, secondary}) {
    if (!n || n->parent == target) continue;
    takeOut(s, n);
    setDirectionBits(n, d);
    n->cls = DA_CLASS_TEXT;
    appendToGroup(target, n);
  }
  target->gapSqSum += static_cast<uint32_t>(G);
  target->offsetSqSum += static_cast<uint32_t>(S);
  takeOut(s, p);
  p->cls = target->cls;
  appendToGroup(target, p);
  return 1;
}

int32_t attachPiece(Phase1& s, DA_OBJ* p) {
  const int64_t u = s.u, h = int64_t(s.u) / 2, R = 2 * h * h;
  if ((p->width >= u && p->height >= u) || p->relation == 0) return 1;
  const Candidate l = qualify(p, p->left, DA_SIDE_LEFT, R, u);
  const Candidate r = qualify(p, p->right, DA_SIDE_RIGHT, R, u);
  const Candidate up = qualify(p, p->up, DA_SIDE_UP, R, u);
  const Candidate dn = qualify(p, p->down, DA_SIDE_DOWN, R, u);
  const bool hasH = l.n || r.n, hasV = up.n || dn.n;
  if (!hasH && !hasV) return 1;
  const int64_t HS = l.offSq + r.offSq, HG = l.gapSq + r.gapSq;
  const int64_t VS = up.offSq + dn.offSq, VG = up.gapSq + dn.gapSq;
  const bool horizontal = hasH && (!hasV || HS < VS || (HS == VS && HG < VG));
  const Candidate& before = horizontal ? l : up;
  const Candidate& after = horizontal ? r : dn;
  if (!joinable(p, before, after, horizontal, u)) return 1;
  const uint8_t d = horizontal ? DA_DIR_H : DA_DIR_V;
  p->direction = d;
  DA_OBJ* primary = before.n ? before.n : after.n;
  DA_OBJ* secondary = before.n && after.n ? after.n : nullptr;
  return joinPiece(s, p, primary, secondary, d, horizontal ? HG : VG, horizontal ? HS : VS);
}

bool comesBefore(const DA_OBJ* a, const DA_OBJ* b) {
  if (a->box.y1 != b->box.y1) return a->box.y1 < b->box.y1;
  if (a->box.x1 != b->box.x1) return a->box.x1 < b->box.x1;
  if (a->box.x0 != b->box.x0) return a->box.x0 < b->box.x0;
  return a->box.y0 < b->box.y0;
}

// Phase 2 puts members back into the loose list, which is kept sorted by comesBefore. Without a
// hint the place is searched from the last member put back: members come back in about the order
// of the list, and a search from the end of the list would cost the whole list per member on a
// page of specks. Both searches find the same place while the list is sorted, so the nearer start
// is taken only while it is.
struct Phase2 {
  DA_CTX* ctx;
  DA_AREA* area;
  DA_OBJ* finger;  // the last member put back, nullptr: none yet
  bool sorted;
};

bool sortedList(const DA_OBJLIST& list) {
  for (const DA_OBJ* e = list.first; e && e->nextSibling; e = e->nextSibling)
    if (comesBefore(e->nextSibling, e)) return false;
  return true;
}

// The last object of a sorted list that comes before m (nullptr: none), searched from `from`.
DA_OBJ* placeFrom(DA_OBJ* from, const DA_OBJ* m, uint64_t cap) {
  if (comesBefore(from, m)) {
    while (from->nextSibling && cap-- && comesBefore(from->nextSibling, m)) from = from->nextSibling;
    return from;
  }
  DA_OBJ* e = from->prevSibling;
  while (e && cap-- && !comesBefore(e, m)) e = e->prevSibling;
  return e;
}

// Phase 2: a member of a dissolved group back to its sorted place in the loose list.
void returnLoose(Phase2& s, DA_OBJ* m) {
  DA_CTX* ctx = s.ctx;
  DA_AREA* area = s.area;
  DA_OBJ* hint = m->chain;
  // A hint that has left the loose list since would lead the walk into another chain.
  if (hint && (hint->list != DA_LIST_LOOSE || hint->area != area)) hint = nullptr;
  m->chain = nullptr;
  m->parent = nullptr;
  m->direction = 0;
  if (m->width < ctx->sizes.unitSmall && m->height < ctx->sizes.unitSmall) m->cls = DA_CLASS_NOISE;
  DA_OBJ* last = area->loose.last;
  if (!hint && (!last || !comesBefore(m, last))) {
    OBU_fileIn(area, DA_LIST_LOOSE, m);
    s.finger = m;
    return;
  }
  uint64_t cap = OBJ_walkCap(ctx);
  DA_OBJ* e;
  if (!hint && s.sorted && s.finger) {
    e = placeFrom(s.finger, m, cap);
  } else {
    e = hint ? hint : last;
    while (e && cap-- && !comesBefore(e, m)) e = e->prevSibling;
  }
  OBU_fileAfter(area, DA_LIST_LOOSE, e, m);
  // A hint coming before m puts m right behind it, which may leave the list unsorted.
  if (m->nextSibling && comesBefore(m->nextSibling, m)) s.sorted = false;
  s.finger = m;
}

}  // namespace

int32_t LAD_attachSmallPieces(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  Phase1 s{ctx, area, nullptr, ctx->sizes.unitSmall};
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* p = area->loose.first; p && cap--;) {
    s.walkNext = p->nextSibling;
    const int32_t rc = attachPiece(s, p);
    if (rc != 1) return rc;
    p = s.walkNext;
  }
  Phase2 back{ctx, area, nullptr, sortedList(area->loose)};
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* g = area->lines.first; g && cap--;) {
    DA_OBJ* next = g->nextSibling;
    const DA_GROUP* gg = OBJ_group(g);
    const uint32_t lo = std::min(g->width, g->height), hi = std::max(g->width, g->height);
    if (!gg || gg->memberCount > 3 || (lo && hi * 100 / lo > 1000)) {
      for (DA_OBJ* m = g->firstChild; m; m = m->nextSibling) m->chain = nullptr;
    } else {
      for (DA_OBJ* m = g->firstChild; m;) {
        DA_OBJ* nm = m->nextSibling;
        m->nextSibling = m->prevSibling = nullptr;
        returnLoose(back, m);
        m = nm;
      }
      g->firstChild = g->lastChild = nullptr;
      OBU_areaUnlink(area, g);
      g->parent = nullptr;
      GRP_releaseRecord(ctx, g);
    }
    g = next;
  }
  return 1;
}
