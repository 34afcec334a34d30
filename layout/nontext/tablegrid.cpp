// layout/nontext/tablegrid.cpp: table candidates and grids (layout/nontext/tablegrid.h): the
// links between neighbouring holes, the candidates they make, the judgement of a candidate and
// the boundaries of its grid.
#include "layout/nontext/tablegrid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/sides.h"
#include "layout/nontext/regionlists.h"
#include "layout/nontext/tablecells.h"

namespace {

// Gaps counted in the histograms lie within +-100.
inline constexpr int32_t GAP_HIST_REACH = 100;
inline constexpr uint32_t GRID_LINES_MAX = 255;

int32_t unitSmall(const DA_CTX* ctx) { return static_cast<int32_t>(ctx->sizes.unitSmall); }

// Null for a region without a group and for a group that is in no candidate yet; countGap accepts
// the null axis that follows.
DA_TABLECAND* candidateOf(DA_REGION* r) {
  DA_GROUP* g = TBL_memberGroup(r);
  return g ? static_cast<DA_TABLECAND*>(g->parent) : nullptr;
}

void countGap(DA_TABLEAXIS* axis, int32_t g) {
  // Shifts the gap so that -100 lands in slot 0 and 100 in slot 200; gaps beyond that reach are
  // dropped.
  if (axis && g >= -GAP_HIST_REACH && g <= GAP_HIST_REACH) axis->gapHist[g + GAP_HIST_REACH] += 1;
}
DA_TABLEAXIS* xAxisOf(DA_REGION* r) {
  DA_TABLECAND* c = candidateOf(r);
  return c ? &c->xAxis : nullptr;
}
DA_TABLEAXIS* yAxisOf(DA_REGION* r) {
  DA_TABLECAND* c = candidateOf(r);
  return c ? &c->yAxis : nullptr;
}

// Candidate links: next / prev of the header.
void linkCandidate(DA_TABLECAND** first, DA_TABLECAND** last, DA_TABLECAND* c) {
  c->prev = *last;
  c->next = nullptr;
  if (*last)
    (*last)->next = c;
  else
    *first = c;
  *last = c;
}
void unlinkCandidate(DA_TABLECAND** first, DA_TABLECAND** last, DA_TABLECAND* c) {
  if (*first == c) *first = static_cast<DA_TABLECAND*>(c->next);
  if (*last == c) *last = static_cast<DA_TABLECAND*>(c->prev);
  if (c->prev) c->prev->next = c->next;
  if (c->next) c->next->prev = c->prev;
  c->next = c->prev = nullptr;
}

void growCandidate(DA_TABLECAND* c, const DA_REGION* r) {
  OBJ_growBox(&c->box, r->box);
  OBJ_setDims(c);
  c->memberCount += 1;
  c->areaSum += uint32_t{r->width} * r->height;
}

// Member groups are the candidate's children; only the first and the last member matter.
void memberAfter(DA_TABLECAND* c, DA_OBJ* after, DA_GROUP* g) {
  // A null `after` puts the group in front, which TBL_joinRegions and mergeCandidates use to keep
  // the lowest key first.
  OBJ_linkAfter(&c->firstChild, &c->lastChild, after, g);
  g->parent = c;
}

// Region and group point to each other through `chain`, which TBL_memberGroup checks. A new group
// has no candidate yet: TBL_joinRegions reads its parent and gives it one.
DA_GROUP* takeMemberGroup(DA_CTX* ctx, DA_REGION* r) {
  if (DA_GROUP* g = TBL_memberGroup(r)) return g;
  DA_GROUP* g = GRP_takeGroup(ctx);
  if (!g) return nullptr;
  g->kind = DA_KIND_GROUP;
  g->cls = r->cls;
  g->flags = ctx->flagTemplate;
  g->box = r->box;
  g->width = r->width;
  g->height = r->height;
  g->chain = r;
  r->chain = g;
  r->leafFlags |= DA_LEAF_TABLEMEMBER;
  return g;
}

DA_TABLECAND* newCandidate(DA_CTX* ctx) {
  auto* c = static_cast<DA_TABLECAND*>(LAE_poolTake(ctx, sizeof(DA_TABLECAND)));
  if (c) std::memset(static_cast<void*>(c), 0, sizeof *c);
  return c;
}

void addHists(DA_TABLEAXIS* to, const DA_TABLEAXIS& from) {
  for (uint32_t i = 0; i < 2 * GAP_HIST_REACH + 1; ++i) to->gapHist[i] += from.gapHist[i];
}

// CE's members follow CR's; CE goes.
void mergeCandidates(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last, DA_TABLECAND* cr,
                     DA_TABLECAND* ce) {
  DA_OBJ* ceFirst = ce->firstChild;
  // If CE holds the region with the lowest key, that member moves to the front; the rest goes
  // behind CR's last member, so firstChild stays the lowest.
  if (ceFirst && cr->firstChild &&
      RGL_keyBelow(ceFirst->chain, cr->firstChild->chain)) {  // the lowest key stays first
    OBJ_unlinkFrom(&ce->firstChild, &ce->lastChild, ceFirst);
    memberAfter(cr, nullptr, static_cast<DA_GROUP*>(ceFirst));
  }
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* m = ce->firstChild; m && cap--;) {
    DA_OBJ* next = m->nextSibling;
    memberAfter(cr, cr->lastChild, static_cast<DA_GROUP*>(m));
    m = next;
  }
  ce->firstChild = ce->lastChild = nullptr;
  OBJ_growBox(&cr->box, ce->box);
  OBJ_setDims(cr);
  cr->areaSum += ce->areaSum;
  cr->memberCount += ce->memberCount;
  // Gaps counted before the merge would be lost with CE, so the histograms are added slot by slot.
  addHists(&cr->xAxis, ce->xAxis);
  addHists(&cr->yAxis, ce->yAxis);
  unlinkCandidate(first, last, ce);
  LAE_poolFree(ctx, ce, sizeof(DA_TABLECAND));
}

bool thinBar(const DA_REGION* r, int32_t t) {
  // With t = 15, a region 150 wide and 12 high is a bar because 150 >= 120; at 110 wide it is not.
  return (r->height <= t && r->width >= 10 * r->height) ||
         (r->width <= t && r->height >= 10 * r->width);
}

bool takesNoPart(DA_CTX* ctx, DA_REGION* r, int32_t t) {
  if (thinBar(r, t) || (r->height < t && r->width < t)) return true;
  if (EDG_countStraightSides(ctx, r) < 2) return true;
  const uint64_t a = uint64_t{r->width} * r->height;
  // Whole percentages: at 100 x 100 pixels, 9500 filled and 500 own pixels give 95 and 5, and the
  // region is left out.
  return uint64_t{r->filledPixels} * 100 / a > 90 && uint64_t{r->ownPixels} * 100 / a < 10;
}

// State of one region's walk over the regions before it.
struct Walk {
  // L is the largest gap that is still linked, T the smallest width or height for a link, u the
  // tolerance by which a new gap may exceed the best so far.
  int32_t L, T, u;
  // Zero or negative: the gap must lie above it, so boxes may overlap a little and still be
  // neighbours.
  int32_t allowance;
  int32_t bestUp;      // U
  int32_t bestUpOver;  // its overlap
  bool leftStraight, rightStraight, topStraight;
};

// Tries e as the left and as the right neighbour of r, and r as the opposite neighbour of e. A
// link of r may still change during the walk and is joined in ownLinks; one of e is joined here at
// once, and that join stays even if a later region replaces the link.
int32_t sideLinks(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last, DA_REGION* r,
                  DA_REGION* e, const Walk& w, int32_t gl, int32_t gr) {
  const int32_t ov = std::min(r->box.y1, e->box.y1) - std::max(r->box.y0, e->box.y0) + 1;
  int16_t* rd = r->dist;
  int16_t* ed = e->dist;
  if (gl > w.allowance && (w.leftStraight || EDG_isStraightSide(ctx, e, EDG_RIGHT))) {
    // A neighbour wins by overlap minus gap, with its gap less than u beyond the present one. With
    // u = 10, a link of gap 5 and overlap 40 yields to gap 12 and overlap 60, since 12 < 15 and 52
    // < 65; gap 16 would fail at once.
    if (gl < w.u + rd[DA_DIST_LEFT] && r->overlap[DA_DIST_LEFT] + gl < ov + rd[DA_DIST_LEFT]) {
      r->left = e;
      rd[DA_DIST_LEFT] = static_cast<int16_t>(gl);
      r->overlap[DA_DIST_LEFT] = static_cast<int16_t>(ov);
    }
    if (gl < w.u + ed[DA_DIST_RIGHT] && e->overlap[DA_DIST_RIGHT] + gl < ov + ed[DA_DIST_RIGHT]) {
      e->overlap[DA_DIST_RIGHT] = static_cast<int16_t>(ov);
      e->right = r;
      ed[DA_DIST_RIGHT] = static_cast<int16_t>(gl);
      if (TBL_joinRegions(ctx, first, last, r, e) != 1) return -6;
      // Must follow the join, for before it e may have no candidate whose histogram could take the
      // gap.
      countGap(xAxisOf(e), gl);
    }
  }
  if (gr > w.allowance && (w.rightStraight || EDG_isStraightSide(ctx, e, EDG_LEFT))) {
    if (gr < w.u + rd[DA_DIST_RIGHT] && r->overlap[DA_DIST_RIGHT] + gr < ov + rd[DA_DIST_RIGHT]) {
      r->right = e;
      rd[DA_DIST_RIGHT] = static_cast<int16_t>(gr);
      r->overlap[DA_DIST_RIGHT] = static_cast<int16_t>(ov);
    }
    if (gr < w.u + ed[DA_DIST_LEFT] && e->overlap[DA_DIST_LEFT] + gr < ov + ed[DA_DIST_LEFT]) {
      e->overlap[DA_DIST_LEFT] = static_cast<int16_t>(ov);
      e->left = r;
      ed[DA_DIST_LEFT] = static_cast<int16_t>(gr);
      if (TBL_joinRegions(ctx, first, last, r, e) != 1) return -6;
      countGap(xAxisOf(e), gr);
    }
  }
  return 1;
}

int32_t upperLink(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last, DA_REGION* r,
                  DA_REGION* e, Walk* w, int32_t gy) {
  // The product is zero or negative when the horizontal ranges meet. For r from 10 to 50, e from
  // 40 to 80 gives 70 * -10, while e from 60 to 80 gives 70 * 10 and is refused.
  const bool xMeet = (int32_t{e->box.x1} - r->box.x0) * (int32_t{e->box.x0} - r->box.x1) <= 0;
  if (gy <= w->allowance || r->width < w->T || e->width < w->T || !xMeet) return 1;
  if (!w->topStraight && !EDG_isStraightSide(ctx, e, EDG_BOTTOM)) return 1;
  const int32_t ov = std::min(r->box.x1, e->box.x1) - std::max(r->box.x0, e->box.x0) + 1;
  if (gy < w->u + w->bestUp && w->bestUpOver + gy < ov + w->bestUp) {
    r->up = e;
    w->bestUp = gy;
    w->bestUpOver = ov;
  }
  int16_t* ed = e->dist;
  if (gy < w->u + ed[DA_DIST_DOWN] && e->overlap[DA_DIST_DOWN] + gy < ov + ed[DA_DIST_DOWN]) {
    e->overlap[DA_DIST_DOWN] = static_cast<int16_t>(ov);
    e->down = r;
    ed[DA_DIST_DOWN] = static_cast<int16_t>(gy);
    if (TBL_joinRegions(ctx, first, last, r, e) != 1) return -6;
    countGap(yAxisOf(e), gy);
  }
  return 1;
}

// The links of R once its walk is done.
int32_t ownLinks(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last, DA_REGION* r,
                 const Walk& w) {
  // Joined only now because the walk may have replaced the links. A pair linked from both sides is
  // counted here and in the walk, so it weighs double in the histogram.
  if (r->left) {
    if (TBL_joinRegions(ctx, first, last, r, static_cast<DA_REGION*>(r->left)) != 1) return -6;
    countGap(xAxisOf(r), r->dist[DA_DIST_LEFT]);
  }
  if (r->right) {
    if (TBL_joinRegions(ctx, first, last, r, static_cast<DA_REGION*>(r->right)) != 1) return -6;
    countGap(xAxisOf(r), r->dist[DA_DIST_RIGHT]);
  }
  if (r->up) {
    r->dist[DA_DIST_UP] = static_cast<int16_t>(w.bestUp);
    if (TBL_joinRegions(ctx, first, last, r, static_cast<DA_REGION*>(r->up)) != 1) return -6;
    countGap(yAxisOf(r), w.bestUp);
  }
  return 1;
}

// Looks back from arr[idx] over the earlier regions, so a pair is examined once. Returns 1, or -6
// when memory runs out.
int32_t linkRegion(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last, DA_REGION** arr,
                   uint32_t idx) {
  DA_REGION* r = arr[idx];
  Walk w{};
  w.u = unitSmall(ctx);
  // The limit of 99 keeps the starting distance L + 1 at 100 or less and linked gaps within reach
  // of the histograms: unitSmall 10 gives 60, unitSmall 20 gives 99.
  w.L = std::min(6 * w.u, 99);
  w.T = (3 * w.u) / 2;
  r->left = r->right = r->up = r->down = nullptr;
  // A distance beyond L with no overlap means no link yet, and a gap within L can beat it.
  // dist[DA_DIST_UP] is not set here and counts only when `up` is set.
  r->dist[DA_DIST_LEFT] = r->dist[DA_DIST_RIGHT] = r->dist[DA_DIST_DOWN] =
      static_cast<int16_t>(w.L + 1);
  r->overlap[0] = r->overlap[1] = r->overlap[2] = 0;
  w.bestUp = w.L + 1;
  if (!r->detail) r->detail = LAE_newDetail(ctx);
  if (!r->detail) return -6;
  if (takesNoPart(ctx, r, w.T)) return 1;
  w.leftStraight = EDG_isStraightSide(ctx, r, EDG_LEFT) != 0;
  w.rightStraight = EDG_isStraightSide(ctx, r, EDG_RIGHT) != 0;
  w.topStraight = EDG_isStraightSide(ctx, r, EDG_TOP) != 0;
  // A quarter of the shorter side may overlap, at most 100: a 40 x 80 region allows -10.
  w.allowance = std::max(-100, -(std::min<int32_t>(r->width, r->height) / 4));
  for (uint32_t j = idx; j-- > 0;) {
    DA_REGION* e = arr[j];
    const int32_t gy = int32_t{r->box.y0} - e->box.y1;
    // Relies on the array's order: once a region ends more than L above r, those before it are
    // taken to end higher still. Too wide a gap to the side skips one region only.
    if (gy > w.L) break;
    const int32_t gl = static_cast<int16_t>(r->box.x0 - e->box.x1);
    const int32_t gr = static_cast<int16_t>(e->box.x0 - r->box.x1);
    if (gl > w.L || gr > w.L) continue;
    if (!e->detail || thinBar(e, w.T) || EDG_countStraightSides(ctx, e) < 2) continue;
    // Raised toward zero by small neighbours and never lowered: after -10, a 20 x 20 region makes
    // it -5 for the rest of the walk.
    w.allowance = std::max(w.allowance, -(std::min<int32_t>(e->width, e->height) / 4));
    if (r->height >= w.T && e->height >= w.T && gy < 0 &&
        sideLinks(ctx, first, last, r, e, w, gl, gr) != 1)
      return -6;
    if (upperLink(ctx, first, last, r, e, &w, gy) != 1) return -6;
  }
  return ownLinks(ctx, first, last, r, w);
}

}  // namespace

// `chain` also links the regions of a cell, so flag, kind and the pointer back are checked before
// the object is taken for a member group.
DA_GROUP* TBL_memberGroup(DA_REGION* r) {
  if (!r || !(r->leafFlags & DA_LEAF_TABLEMEMBER) || !r->chain) return nullptr;
  DA_OBJ* g = r->chain;
  return g->kind == DA_KIND_GROUP && g->chain == r ? static_cast<DA_GROUP*>(g) : nullptr;
}

// Placement releases member groups, so the first and last member describe the candidate only until
// TBL_placeRegions has run.
DA_REGION* TBL_firstMember(const DA_TABLECAND* c) {
  return c && c->firstChild ? OBJ_leaf(c->firstChild->chain) : nullptr;
}
DA_REGION* TBL_lastMember(const DA_TABLECAND* c) {
  return c && c->lastChild ? OBJ_leaf(c->lastChild->chain) : nullptr;
}

// Puts r and e into one candidate: merges two, extends the one that exists or makes a new one. e
// should be the region with the lower key, as the callers arrange, because it is placed near the
// front and r at the end. Pointers to e's candidate may be dead afterwards.
int32_t TBL_joinRegions(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last, DA_REGION* r,
                        DA_REGION* e) {
  if (!ctx || !first || !last || !r || !e || r == e) return 1;
  DA_GROUP* gr = takeMemberGroup(ctx, r);
  DA_GROUP* ge = gr ? takeMemberGroup(ctx, e) : nullptr;
  if (!gr || !ge) return -6;
  DA_TABLECAND* cr = static_cast<DA_TABLECAND*>(gr->parent);
  DA_TABLECAND* ce = static_cast<DA_TABLECAND*>(ge->parent);
  if (cr && cr == ce) return 1;
  if (cr && ce) {
    mergeCandidates(ctx, first, last, cr, ce);
    return 1;
  }
  if (cr) {
    const bool lowest = RGL_keyBelow(e, TBL_firstMember(cr));
    // e goes to the front or right behind the first member, which leaves the last member in its
    // place.
    memberAfter(cr, lowest ? nullptr : cr->firstChild, ge);
    growCandidate(cr, e);
    return 1;
  }
  if (!ce) {
    ce = newCandidate(ctx);
    if (!ce) return -6;
    ce->box = e->box;
    OBJ_setDims(ce);
    ce->cls = e->cls;
    ce->kind = DA_KIND_TABLECAND;
    ce->flags = ctx->flagTemplate;
    memberAfter(ce, nullptr, ge);
    ce->areaSum = uint32_t{e->width} * e->height;
    ce->memberCount = 1;
    linkCandidate(first, last, ce);
  }
  memberAfter(ce, ce->lastChild, gr);
  growCandidate(ce, r);
  return 1;
}

int32_t TBL_buildCandidates(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last,
                            DA_REGION** arr) {
  if (!ctx || !first || !last || !arr) return 1;
  const uint64_t cap = OBJ_walkCap(ctx);
  for (uint32_t i = 0; arr[i] && i < cap; ++i) {
    const int32_t rc = linkRegion(ctx, first, last, arr, i);
    if (rc != 1) return rc;
  }
  return 1;
}

void TBL_gapStats(DA_TABLEAXIS* a) {
  if (!a) return;
  int64_t n = 0, s1 = 0, s2 = 0;
  uint32_t best = 0;
  int32_t mode = 0;
  for (int32_t g = -GAP_HIST_REACH; g <= GAP_HIST_REACH; ++g) {
    const uint32_t c = a->gapHist[g + GAP_HIST_REACH];
    if (c > best) best = c, mode = g;
    n += c;
    s1 += int64_t{c} * g;
    s2 += int64_t{c} * g * g;
  }
  a->modeGap = static_cast<int16_t>(mode);
  if (n == 0) {
    a->meanGap = 0;
    a->gapVariance = 0;
    return;
  }
  // Gaps of 4, 4 and 10 give n = 3, s1 = 18 and s2 = 132: mode 4, mean 6 and variance (132 - 108)
  // / 3 = 8.
  a->meanGap = static_cast<int16_t>(s1 / n);
  const int64_t v = (s2 - s1 * s1 / n) / n;
  a->gapVariance = static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFFFFFF));
}

// Takes the ends in either order, as overlapping neighbours give a start behind the end. The
// caller has to keep both inside the profile.
void TBL_profileAddRange(uint16_t* p, int32_t a, int32_t b) {
  if (!p) return;
  for (int32_t i = std::min(a, b); i <= std::max(a, b); ++i) p[i] = static_cast<uint16_t>(p[i] + 1);
}

namespace {

// The side of a member, its link, gap and the profile range that gap covers.
struct SideMark {
  int32_t side;  // EDG_LEFT .. EDG_BOTTOM
  DA_OBJ* link;
  int32_t gap;
  int32_t a, b;
  int32_t edgeDistance;  // to the candidate's edge on that side
  bool across;           // the member is longer across the gap than along it
};

// Positions are relative to the candidate's box. A left side at 50 with gap 5 has its neighbour
// ending at 45, so the range is 46 to 49; with gap -4 it runs from 55 down to 49.
SideMark sideMark(const DA_TABLECAND* k, const DA_REGION* x, int32_t side) {
  SideMark s{};
  s.side = side;
  const DA_BOX16& b = x->box;
  switch (side) {
    case EDG_LEFT:
      s.link = x->left, s.gap = x->dist[DA_DIST_LEFT];
      s.a = b.x0 - s.gap + 1 - k->box.x0, s.b = b.x0 - 1 - k->box.x0;
      s.edgeDistance = b.x0 - k->box.x0, s.across = x->height > x->width;
      break;
    case EDG_RIGHT:
      s.link = x->right, s.gap = x->dist[DA_DIST_RIGHT];
      s.a = b.x1 + 1 - k->box.x0, s.b = b.x1 + s.gap - 1 - k->box.x0;
      s.edgeDistance = k->box.x1 - b.x1, s.across = x->height > x->width;
      break;
    case EDG_TOP:
      s.link = x->up, s.gap = x->dist[DA_DIST_UP];
      s.a = b.y0 - s.gap + 1 - k->box.y0, s.b = b.y0 - 1 - k->box.y0;
      s.edgeDistance = b.y0 - k->box.y0, s.across = x->width > x->height;
      break;
    default:
      s.link = x->down, s.gap = x->dist[DA_DIST_DOWN];
      s.a = b.y1 + 1 - k->box.y0, s.b = b.y1 + s.gap - 1 - k->box.y0;
      s.edgeDistance = k->box.y1 - b.y1, s.across = x->width > x->height;
      break;
  }
  return s;
}

int32_t facing(int32_t side) {
  switch (side) {
    case EDG_LEFT: return EDG_RIGHT;
    case EDG_RIGHT: return EDG_LEFT;
    case EDG_TOP: return EDG_BOTTOM;
    default: return EDG_TOP;
  }
}

bool anyMarked(const uint16_t* p, int32_t a, int32_t b) {
  for (int32_t i = std::min(a, b); i <= std::max(a, b); ++i)
    if (p[i]) return true;
  return false;
}

}  // namespace

int32_t TBL_markSeparators(DA_CTX* ctx, DA_TABLECAND* k, uint32_t* left, uint32_t* top,
                           uint32_t* right, uint32_t* bottom) {
  uint32_t* margins[4] = {left, top, right, bottom};  // indexed by EDG_LEFT .. EDG_BOTTOM
  for (uint32_t* m : margins)
    if (m) *m = 0;
  if (!ctx || !k || !left || !top || !right || !bottom) return 1;
  const int32_t len[2] = {k->width, k->height};  // x, y
  // Both profiles live in scratch memory, which TBL_findTables releases with its mark, so they
  // must not be read after that.
  k->yAxis.profile = static_cast<uint16_t*>(LAE_scratchTake(ctx, uint64_t(len[1]) * 2));
  k->xAxis.profile = static_cast<uint16_t*>(LAE_scratchTake(ctx, uint64_t(len[0]) * 2));
  if (!k->xAxis.profile || !k->yAxis.profile) return -6;
  std::memset(k->xAxis.profile, 0, uint64_t(len[0]) * 2);
  std::memset(k->yAxis.profile, 0, uint64_t(len[1]) * 2);
  const int32_t u = unitSmall(ctx);
  const int32_t m = std::max(u, 1);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* g = k->firstChild; g && cap--; g = g->nextSibling) {
    DA_REGION* x = OBJ_leaf(g->chain);
    if (!x) continue;
    for (int32_t side : {EDG_LEFT, EDG_TOP, EDG_RIGHT, EDG_BOTTOM}) {
      const SideMark s = sideMark(k, x, side);
      if (!s.link) {
        // A side without a neighbour adds to the outer margin: the largest distance below
        // unitSmall wins and becomes the half width of the outer boundary.
        if (s.edgeDistance < u && s.edgeDistance > int32_t(*margins[side]))
          *margins[side] = static_cast<uint32_t>(s.edgeDistance);
        continue;
      }
      const bool horizontal = side == EDG_LEFT || side == EDG_RIGHT;
      DA_TABLEAXIS& axis = horizontal ? k->xAxis : k->yAxis;
      const int32_t n = len[horizontal ? 0 : 1];
      // Left out are ranges beyond the profile and gaps far above the usual: with mode 4 and
      // unitSmall 10, anything over 14.
      if (s.a < 0 || s.a >= n || s.b < 0 || s.b >= n || s.gap > axis.modeGap + m) continue;
      DA_REGION* nb = OBJ_leaf(s.link);
      const bool straight =
          nb && EDG_isStraightSide(ctx, x, side) && EDG_isStraightSide(ctx, nb, facing(side));
      // The last condition lets a weaker gap confirm a separator that an earlier member marked, so
      // the order of the members has an influence.
      if (s.across || straight || anyMarked(axis.profile, s.a, s.b))
        TBL_profileAddRange(axis.profile, s.a, s.b);
    }
  }
  return 1;
}

// Replaces each cluster of marks by one entry at its centre whose value is the cluster's width.
// TBL_fillBoundaries turns the entries into boundaries, and the number of clusters plus one is the
// number of columns or rows.
void TBL_condenseProfile(DA_CTX* ctx, uint16_t* p, uint16_t n, uint16_t* clusters) {
  if (clusters) *clusters = 0;
  if (!ctx || !p || !clusters) return;
  // Up to z unmarked positions in a row are bridged inside a cluster.
  const uint32_t z = std::max<uint32_t>(ctx->sizes.unitSmall / 3, 1);
  uint32_t i = 0;
  while (i < n) {
    if (!p[i]) {
      ++i;
      continue;
    }
    const uint32_t start = i;
    uint32_t lastSet = i, zeros = 0;
    uint64_t weight = 0, moment = 0;
    uint32_t j = i;
    for (; j < n; ++j) {
      if (p[j]) {
        weight += p[j];
        moment += uint64_t{j} * p[j];
        lastSet = j;
        zeros = 0;
      } else if (++zeros > z) {
        break;
      }
    }
    // Weighted mean, rounded: marks 1, 3, 3, 1 at 10 to 13 have weight 8 and moment 92, so the
    // centre is (4 + 92) / 8 = 12 and the value stored there 4. The weight is not zero, as
    // p[start] is set.
    const uint32_t centre = static_cast<uint32_t>((weight / 2 + moment) / weight);
    std::fill(p + start, p + lastSet + 1, uint16_t{0});
    p[centre] = static_cast<uint16_t>(lastSet - start + 1);
    *clusters = static_cast<uint16_t>(*clusters + 1);
    i = j + 1;
  }
}

void TBL_fillBoundaries(DA_GRIDBOUND* b, uint16_t k, const uint16_t* p, uint16_t lo, uint16_t hi,
                        uint16_t m0, uint16_t mk) {
  if (!b || k == 0) return;
  // b must have room for k + 1 entries: the two outer edges and k - 1 separators from the profile.
  b[0] = DA_GRIDBOUND{lo, m0};
  b[k] = DA_GRIDBOUND{hi, mk};
  uint32_t next = 1;
  for (uint32_t i = 0; p && lo + i <= hi && next < k; ++i)
    if (p[i])
      b[next++] =
          DA_GRIDBOUND{static_cast<uint16_t>(lo + i), static_cast<uint16_t>((p[i] + 1) / 2)};
  const int32_t d0 = int32_t{b[1].position} - b[0].position;
  // An outer margin may not pass the middle of its column: 8 at a distance of 10 becomes 5.
  if (2 * int32_t{b[0].halfWidth} > d0) b[0].halfWidth = static_cast<uint16_t>(std::max(d0, 0) / 2);
  const int32_t dk = int32_t{b[k].position} - b[k - 1].position;
  if (2 * int32_t{b[k].halfWidth} > dk) b[k].halfWidth = static_cast<uint16_t>(std::max(dk, 0) / 2);
}

// Returns 1 when some row of the region starts its runs more than m inside x0 or ends them more
// than m before x1. Rows without runs are passed over, and taking m off both ends keeps the upper
// and lower edge out.
int32_t TBL_sideGapInRows(DA_CTX* ctx, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                          DA_REGION* region, int32_t margin) {
  if (!ctx || !region || !region->rowTable) return 0;
  const int32_t m = std::max(margin, unitSmall(ctx) / 2);
  const int32_t from = std::max<int32_t>(region->box.y0, y0) + m;
  const int32_t to = std::min<int32_t>(y1, region->box.y1) - m;
  for (int32_t y = from; y <= to; ++y) {
    const DA_RUNROW* row = OBU_leafRow(region, y - region->box.y0);
    if (!row || !row->pairs || row->lastIndex < 0) continue;
    if (row->pairs[0].first > x0 + m || row->pairs[row->lastIndex].last < x1 - m) return 1;
  }
  return 0;
}

namespace {

bool rejectPair(const DA_CTX* ctx, const DA_TABLECAND* k) {
  const DA_REGION* p = TBL_firstMember(k);
  const DA_REGION* q = TBL_lastMember(k);
  if (!p || !q) return true;
  const int32_t u2 = 2 * unitSmall(ctx);
  if (p->width < u2 || p->height < u2 || q->width < u2 || q->height < u2) return true;
  // Heights 100 and 92 with an overlap of 85 count as unlike: 9200 reaches 9000, but 8500 does
  // not.
  auto unlike = [](int32_t a, int32_t b, int32_t ov) {
    const int32_t hi = std::max(a, b), lo = std::min(a, b);
    return 100 * lo < 90 * hi || 100 * std::max(ov, 0) < 90 * hi;
  };
  if ((p->left || p->right) &&
      unlike(p->height, q->height,
             std::min(p->box.y1, q->box.y1) - std::max(p->box.y0, q->box.y0) + 1))
    return true;
  if ((p->up || p->down) &&
      unlike(p->width, q->width,
             std::min(p->box.x1, q->box.x1) - std::max(p->box.x0, q->box.x0) + 1))
    return true;
  return false;
}

// Rows (or columns) narrower than 2 x unitSmall, at least one and all but one at most.
bool narrow(const DA_TABLEAXIS& a, int32_t u) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < a.count; ++i)
    if (int32_t{a.bounds[i + 1].position} - a.bounds[i].position < 2 * u) ++n;
  return n >= 1 && n + 1 >= a.count;
}

DA_GRIDBOUND* takeBounds(DA_CTX* ctx, uint32_t n) {
  return static_cast<DA_GRIDBOUND*>(LAE_poolTake(ctx, uint64_t{n} * sizeof(DA_GRIDBOUND)));
}

}  // namespace

// Judges the candidate and builds its boundaries. A refusal returns 1 with *accepted at 0, and
// findTables then dissolves the candidate; -6 is kept for lack of memory.
int32_t TBL_buildGrid(DA_CTX* ctx, DA_REGION* b, DA_TABLECAND* k, uint32_t* accepted) {
  if (accepted) *accepted = 0;
  if (!ctx || !b || !k || !accepted) return 1;
  const int32_t u = unitSmall(ctx);
  const int32_t w = k->box.x1 - k->box.x0, h = k->box.y1 - k->box.y0;
  if (h < 3 * u || w < 3 * u) return 1;
  const uint32_t n = k->memberCount;
  // Few members must fill at least half of the box: four members in 200 x 100 need an area of
  // 10000.
  if (n < 10 && 2 * uint64_t{k->areaSum} < uint64_t(w + 1) * uint64_t(h + 1)) return 1;
  if (n == 2 && rejectPair(ctx, k)) return 1;
  TBL_gapStats(&k->yAxis);
  TBL_gapStats(&k->xAxis);
  const uint64_t boxArea = uint64_t{b->width} * b->height;
  if ((k->xAxis.modeGap >= u || k->yAxis.modeGap >= u) && 3 * uint64_t{k->areaSum} < boxArea)
    return 1;
  // The variance is in squared pixels, so it is held against the square of 2 * unitSmall: 400 for
  // unitSmall 10.
  const uint32_t limit = uint32_t(2 * u) * uint32_t(2 * u);
  if (k->xAxis.meanGap >= 2 * u || k->yAxis.meanGap >= 2 * u || k->xAxis.gapVariance >= limit ||
      k->yAxis.gapVariance >= limit)
    return 1;
  uint32_t sparse = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* g = k->firstChild; g && cap--; g = g->nextSibling) {
    DA_REGION* x = OBJ_leaf(g->chain);
    if (!x) continue;
    if (TBL_sideGapInRows(ctx, x->box.x0, x->box.y0, x->box.x1, x->box.y1, b, 0)) return 1;
    if (!x->detail) x->detail = LAE_newDetail(ctx);
    if (!x->detail) return -6;
    if (x->filledPixels < uint32_t{x->width} * x->height / 2) ++sparse;
  }
  if (sparse > n / 2) return 1;
  uint32_t ml = 0, mt = 0, mr = 0, mb = 0;
  if (TBL_markSeparators(ctx, k, &ml, &mt, &mr, &mb) != 1) return -6;
  uint16_t xc = 0, yc = 0;
  TBL_condenseProfile(ctx, k->xAxis.profile, static_cast<uint16_t>(w + 1), &xc);
  TBL_condenseProfile(ctx, k->yAxis.profile, static_cast<uint16_t>(h + 1), &yc);
  const uint32_t cols = uint32_t{xc} + 1, rows = uint32_t{yc} + 1;
  if (cols > GRID_LINES_MAX || rows > GRID_LINES_MAX) return 1;
  k->xAxis.bounds = takeBounds(ctx, cols + 1);
  k->yAxis.bounds = takeBounds(ctx, rows + 1);
  if (!k->xAxis.bounds || !k->yAxis.bounds) return -6;
  // The counts have to match the allocation of count + 1 boundaries, because dissolve computes the
  // size it frees from them.
  k->xAxis.count = static_cast<uint16_t>(cols);
  k->yAxis.count = static_cast<uint16_t>(rows);
  k->xAxis.boundMargin = static_cast<uint32_t>(cols == 1 ? u / 3 : (k->xAxis.modeGap + 1) / 2);
  k->yAxis.boundMargin = static_cast<uint32_t>(rows == 1 ? u / 3 : (k->yAxis.modeGap + 1) / 2);
  TBL_fillBoundaries(k->xAxis.bounds, k->xAxis.count, k->xAxis.profile, k->box.x0, k->box.x1,
                     static_cast<uint16_t>(ml), static_cast<uint16_t>(mr));
  TBL_fillBoundaries(k->yAxis.bounds, k->yAxis.count, k->yAxis.profile, k->box.y0, k->box.y1,
                     static_cast<uint16_t>(mt), static_cast<uint16_t>(mb));
  if (narrow(k->yAxis, u) && narrow(k->xAxis, u)) return 1;
  *accepted = 1;
  return 1;
}

namespace {

// A rejected candidate: members lose their mark and groups, the records go back.
void dissolve(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last, DA_TABLECAND* k) {
  unlinkCandidate(first, last, k);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* g = k->firstChild; g && cap--;) {
    DA_OBJ* next = g->nextSibling;
    if (DA_REGION* x = OBJ_leaf(g->chain)) {
      // Without flag and chain the region counts as an ordinary one again, and placeable can let
      // it into another candidate's grid.
      x->leafFlags &= ~DA_LEAF_TABLEMEMBER;
      x->chain = nullptr;
    }
    g->chain = nullptr;
    g->parent = nullptr;
    g->nextSibling = g->prevSibling = nullptr;
    GRP_releaseRecord(ctx, g);
    g = next;
  }
  for (DA_TABLEAXIS* a : {&k->xAxis, &k->yAxis})
    if (a->bounds) LAE_poolFree(ctx, a->bounds, (uint64_t{a->count} + 1) * sizeof(DA_GRIDBOUND));
  LAE_poolFree(ctx, k, sizeof(DA_TABLECAND));
}

// Candidates whose boxes overlap are joined through their first members; the walk starts over
// after each join. Every join removes a candidate, so the walk ends.
int32_t mergeOverlapping(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_TABLECAND* k = *first; k && cap--;) {
    DA_TABLECAND* m = static_cast<DA_TABLECAND*>(k->next);
    while (m && !OBJ_boxesMeet(k->box, m->box)) m = static_cast<DA_TABLECAND*>(m->next);
    if (!m) {
      k = static_cast<DA_TABLECAND*>(k->next);
      continue;
    }
    DA_REGION* p = TBL_firstMember(k);
    DA_REGION* q = TBL_firstMember(m);
    if (!p || !q) return 1;
    const int32_t rc = RGL_keyBelow(p, q) ? TBL_joinRegions(ctx, first, last, q, p)
                                          : TBL_joinRegions(ctx, first, last, p, q);
    if (rc != 1) return rc;
    // The join may have freed k or m, and the larger box may now meet an earlier candidate, so
    // neither pointer is used again.
    k = *first;
  }
  return 1;
}

int32_t takeGrid(DA_CTX* ctx, DA_TABLECAND* k) {
  const uint64_t cols = k->xAxis.count, rows = k->yAxis.count;
  // One block holds the column pointers and then the entries column by column: 3 columns and 4
  // rows make 3 pointers and 12 entries, with column 2 at entry 8. Zeroed entries have neither
  // cell nor cover.
  const uint64_t bytes = cols * sizeof(DA_GRIDENTRY*) + cols * rows * sizeof(DA_GRIDENTRY);
  auto* block = static_cast<uint8_t*>(LAE_poolTake(ctx, bytes));
  if (!block) return -6;
  std::memset(block, 0, bytes);
  k->grid = reinterpret_cast<DA_GRIDENTRY**>(block);
  auto* entries = reinterpret_cast<DA_GRIDENTRY*>(block + cols * sizeof(DA_GRIDENTRY*));
  for (uint64_t c = 0; c < cols; ++c) k->grid[c] = entries + c * rows;
  return 1;
}

int32_t findTables(DA_CTX* ctx, DA_REGION* b, DA_REGION** arr, uint32_t* count) {
  DA_DETAIL* d = b->detail;
  DA_TABLECAND** first = &d->tableFirst;
  DA_TABLECAND** last = &d->tableLast;
  int32_t rc = TBL_buildCandidates(ctx, first, last, arr);
  if (rc == 1) rc = mergeOverlapping(ctx, first, last);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_TABLECAND* k = *first; k && rc == 1 && cap--;) {
    DA_TABLECAND* next = static_cast<DA_TABLECAND*>(k->next);
    uint32_t accepted = 0;
    rc = TBL_buildGrid(ctx, b, k, &accepted);
    if (rc == 1 && !accepted) dissolve(ctx, first, last, k);
    k = next;
  }
  // Waiting members are placed right after their candidate's first cells, ahead of regions that
  // are no members; those wait for the loop below, when the candidates have their member cells.
  for (DA_TABLECAND* k = *first; k && rc == 1 && cap--; k = static_cast<DA_TABLECAND*>(k->next)) {
    *count += 1;
    rc = takeGrid(ctx, k);
    if (rc == 1) rc = TBL_placeRegions(ctx, k);
    if (rc == 1) rc = TBL_placeRecorded(ctx, k, &k->memberPlacementFirst, &k->memberPlacementLast);
  }
  for (DA_TABLECAND* k = *first; k && rc == 1 && cap--; k = static_cast<DA_TABLECAND*>(k->next))
    rc = TBL_placeRecorded(ctx, k, &k->otherPlacementFirst, &k->otherPlacementLast);
  if (rc == 1) rc = TBL_cellContentPass(ctx, b);
  return rc;
}

}  // namespace

int32_t TBL_findTables(DA_CTX* ctx, DA_REGION* b, DA_REGION** arr, uint32_t* count) {
  if (count) *count = 0;
  if (!ctx || !b || !arr || !count) return 1;
  if (!b->detail) b->detail = LAE_newDetail(ctx);
  if (!b->detail) return -6;
  if (!LAE_scratchPushMark(ctx)) return -6;
  const int32_t rc = findTables(ctx, b, arr, count);
  if (rc != 1) return rc;  // the analysis is abandoned with the scratch as it is
  LAE_scratchPopMark(ctx);
  return 1;
}

void TBL_setTableFlags(DA_CTX* ctx, DA_REGION* b, DA_TABLECAND* k) {
  if (!ctx || !b || !k) return;
  // A sixteenth of the longer side is allowed as a gap: 50 pixels for a table 800 wide.
  const int32_t m = std::max(k->width, k->height) / 16;
  if (!TBL_sideGapInRows(ctx, k->box.x0, k->box.y0, k->box.x1, k->box.y1, b, m))
    k->tableFlags |= DA_TABLE_SIDES_CLOSED;
  const uint32_t u2 = 2 * ctx->sizes.unitSmall;
  bool pictures = false;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* e = b->detail ? b->detail->innerAreaFirst : nullptr; e && !pictures && cap--;
       e = e->nextSibling) {
    const DA_REGION* r = OBJ_leaf(e);
    const DA_AREA* a = r && r->detail ? r->detail->areaRec : nullptr;
    if (!a) continue;
    // A figure counts at any size, a picture only when wider or higher than 2 * unitSmall.
    for (const DA_OBJLIST* list : {&a->nonText1, &a->nonText2})
      for (const DA_OBJ* o = list->first; o && !pictures && cap--; o = o->nextSibling)
        pictures = o->cls == DA_CLASS_FIGURE ||
                   (o->cls == DA_CLASS_PICTURE && (o->width > u2 || o->height > u2));
  }
  if (!pictures) k->tableFlags |= DA_TABLE_NO_PICTURES;
  bool spans = false;
  for (const DA_TABLECELL* c = k->cellFirst; c && !spans && cap--; c = c->next)
    spans = c->firstCol != c->lastCol || c->firstRow != c->lastRow;
  if (!spans) k->tableFlags |= DA_TABLE_NO_SPANS;
}
