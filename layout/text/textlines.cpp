// layout/text/textlines.cpp: text-line building. The loose components get neighbours within
// five quarters of the mean character size, small pieces are attached, and each character gets
// a first direction: a flat or tall component of a frequent height or width goes by its shape,
// an isolated one by a strong shape alone, the others by a vote between the horizontal and the
// vertical gaps and edge offsets to their same-class neighbours. Lines then grow from every
// directed character: it takes the neighbours before and after it along its direction whose
// gap is within four times the area's mean squared gap (or half its own squared thickness) and
// whose edges across line up, or the two of them together when it sits aligned between them,
// and the walk goes on from the far neighbour.
//
// Exported: TLN_buildLines, TLN_estimateDirections, TLN_growLines, TLN_appendToLine,
// TLN_mergeGroups.
#include "layout/text/textlines.h"

#include <algorithm>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/neighbours.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/rules.h"
#include "layout/core/stages.h"

namespace {

inline constexpr int64_t NO_PAIR = 0x7FFFFFFF;


void addSaturating(uint32_t* word, int64_t v) {
  const uint64_t s = uint64_t{*word} + uint64_t(v < 0 ? 0 : v);
  *word = s > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(s);
}

bool sameClassOn(const DA_OBJ* o, uint8_t bits) { return (o->relation & bits) == bits; }

// Squared gap and squared offsets of one side with a same-class neighbour.
struct SidePair {
  int64_t gap2, off2;
};

SidePair sidePair(const DA_OBJ* o, const DA_OBJ* n, int32_t side) {
  const DA_BOX16& a = o->box;
  const DA_BOX16& b = n->box;
  switch (side) {
    case DA_GAP_LEFT: return {OBJ_sq(a.x0 - b.x1), OBJ_sq(a.y0 - b.y0) + OBJ_sq(a.y1 - b.y1)};
    case DA_GAP_RIGHT: return {OBJ_sq(a.x1 - b.x0), OBJ_sq(a.y0 - b.y0) + OBJ_sq(a.y1 - b.y1)};
    case DA_GAP_UP: return {OBJ_sq(a.y0 - b.y1), OBJ_sq(a.x0 - b.x0) + OBJ_sq(a.x1 - b.x1)};
    default: return {OBJ_sq(a.y1 - b.y0), OBJ_sq(a.x0 - b.x0) + OBJ_sq(a.x1 - b.x1)};
  }
}

// The pair values of one axis: the mean of both sides, the one side, or none.
SidePair axisPair(bool hasA, const SidePair& a, bool hasB, const SidePair& b) {
  if (hasA && hasB) return {(a.gap2 + b.gap2) / 2, (a.off2 + b.off2) / 2};
  if (hasA) return a;
  if (hasB) return b;
  return {NO_PAIR, NO_PAIR};
}

int64_t clampPair(int64_t v) { return std::min(v, NO_PAIR); }

// Step 9 and 10 of the estimate: the vote of the gaps and offsets of the two axes.
uint8_t voteDirection(const SidePair& hp, const SidePair& vp, int64_t w, int64_t h) {
  const int64_t Gh = clampPair(hp.gap2), Gv = clampPair(vp.gap2);
  const int64_t Oh = clampPair(hp.off2), Ov = clampPair(vp.off2);
  int32_t sH = 0, sV = 0;
  if (Gh < Gv) sH = 4 * Gh < Gv ? 3 : 2;
  if (Gh > Gv) sV = 4 * Gv < Gh ? 3 : 2;
  if (Oh < Ov) sH += 4 * Oh < Ov ? 3 : 1;
  if (Oh > Ov) sV += 4 * Ov < Oh ? 3 : 1;
  if (sH > sV && !(sH - sV < 2 && w <= 3 * h)) return DA_DIR_H;
  if (sV > sH && !(sV - sH < 2 && h <= 3 * w)) return DA_DIR_V;
  return 0;
}

// Steps 1 and 2: a flat or tall component of a frequent height or width.
uint8_t histogramDirection(const DA_CHARSTAT* cs, int64_t w, int64_t h) {
  if (!cs) return 0;
  auto at = [](const DA_CHARHALF& half, int64_t v) -> uint32_t {
    return half.smooth && v >= 0 && v < int64_t{half.length} ? half.smooth[v] : 0;
  };
  if (at(cs->height, h) > cs->height.inRange / 4 && w > 2 * h && w > 2 * int64_t{cs->heightMode})
    return DA_DIR_H;
  if (at(cs->width, w) > cs->width.inRange / 4 && h > 2 * w && h > 2 * int64_t{cs->widthMode})
    return DA_DIR_V;
  return 0;
}

uint8_t estimateOne(DA_CTX* ctx, const DA_CHARSTAT* cs, DA_OBJ* o, DA_GAPSTATS* stats) {
  const int64_t w = o->width, h = o->height;
  const uint8_t byHistogram = histogramDirection(cs, w, h);
  static constexpr uint8_t bits[4] = {0x03, 0x30, 0x0C, 0xC0};  // left, up, right, down
  DA_OBJ* const nb[4] = {o->left, o->up, o->right, o->down};
  bool has[4];
  SidePair pair[4]{};
  bool any = false;
  for (int s = 0; s < 4; ++s) {
    has[s] = nb[s] && sameClassOn(o, bits[s]);
    any = any || has[s];
  }
  if (!any) {
    if (byHistogram) return byHistogram;
    return w > 3 * h ? DA_DIR_H : h > 3 * w ? DA_DIR_V : 0;
  }
  for (int s = 0; s < 4; ++s) {
    if (!has[s]) continue;
    pair[s] = sidePair(o, nb[s], s);
    if (!stats) continue;
    DA_GAPGROUP& g = stats->group[s];
    addSaturating(&g.gapSum, pair[s].gap2);
    addSaturating(&g.offsetSqSum, pair[s].off2);
    addSaturating(&g.widthSum, w);
    addSaturating(&g.heightSum, h);
    g.count += 1;
  }
  if (byHistogram) return byHistogram;
  const DA_REGION* r = OBJ_leaf(o);
  if (r && uint64_t{r->innerCount} + r->speckCount > 3) {
    if (w > 2 * h) return DA_DIR_H;
    if (h > 2 * w) return DA_DIR_V;
  }
  const int64_t u = ctx->sizes.unitSmall;
  if (w > 20 * h && h >= u) return DA_DIR_H;
  if (h > 20 * w && w >= u) return DA_DIR_V;
  const SidePair hp = axisPair(has[DA_GAP_LEFT], pair[DA_GAP_LEFT], has[DA_GAP_RIGHT], pair[DA_GAP_RIGHT]);
  const SidePair vp = axisPair(has[DA_GAP_UP], pair[DA_GAP_UP], has[DA_GAP_DOWN], pair[DA_GAP_DOWN]);
  return voteDirection(hp, vp, w, h);
}

void sumGroups(DA_GAPGROUP* into, const DA_GAPGROUP& a, const DA_GAPGROUP& b) {
  into->gapSum = a.gapSum + b.gapSum;
  into->offsetSqSum = a.offsetSqSum + b.offsetSqSum;
  into->widthSum = a.widthSum + b.widthSum;
  into->heightSum = a.heightSum + b.heightSum;
  into->count = a.count + b.count;
}

DA_OBJ* lineGroupOf(DA_OBJ* o) {
  DA_OBJ* p = o->parent;
  return p && p->kind == DA_KIND_GROUP ? p : nullptr;
}

// One growing step from X: the candidates before and after it, their joining, and the
// continuation object the walk goes on with.
struct Grower {
  DA_CTX* ctx;
  DA_AREA* area;
  uint32_t cH, cV;
  int64_t meanH2, meanV2;  // mean squared gaps of the horizontal and vertical pairs
  DA_OBJ* succ;            // the loose-list walk's successor

  void takeLoose(DA_OBJ* o) {
    if (o->list != DA_LIST_LOOSE) return;
    if (o == succ) succ = succ->nextSibling;
    OBU_areaUnlink(area, o);
  }

  bool qualifies(const DA_OBJ* n, bool vertical) const {
    if (!n || (n->cls != DA_CLASS_TEXT && n->cls != DA_CLASS_NOISE)) return false;
    return vertical ? n->direction != DA_DIR_H || cV > cH : n->direction != DA_DIR_V || cH >= cV;
  }

  DA_OBJ* measureOf(DA_OBJ* n, bool vertical) const {
    const uint8_t cross = vertical ? DA_DIR_H : DA_DIR_V;
    DA_OBJ* g = lineGroupOf(n);
    return n->direction == cross && g ? g : n;
  }

  // A neighbour written across X's direction is turned, with its group and the group's members.
  void turn(DA_OBJ* n, uint8_t d) const {
    const uint8_t cross = d == DA_DIR_V ? DA_DIR_H : DA_DIR_V;
    if (n->direction != cross) return;
    n->direction = d;
    if (DA_OBJ* g = lineGroupOf(n)) {
      g->direction = d;
      for (DA_OBJ* m = g->firstChild; m; m = m->nextSibling) m->direction = d;
    }
  }

  DA_OBJ* continuation(DA_OBJ* n, bool vertical, bool before, uint8_t d) const {
    DA_OBJ* w = before ? (vertical ? n->up : n->left) : (vertical ? n->down : n->right);
    if (!w || (w->cls != DA_CLASS_TEXT && w->cls != DA_CLASS_NOISE)) return nullptr;
    if (!w->direction) w->direction = d;
    return w;
  }

  int32_t step(DA_OBJ* X, DA_OBJ** next);
};

int32_t Grower::step(DA_OBJ* X, DA_OBJ** next) {
  *next = nullptr;
  const uint8_t d = X->direction & (DA_DIR_H | DA_DIR_V);
  const bool v = d == DA_DIR_V;
  const int64_t lim2 = ctx->sizes.alignLimit2;
  const int64_t mean4 = 4 * (v ? meanV2 : meanH2);
  const int64_t thick2 = OBJ_sq(v ? X->width : X->height) / 2;
  const DA_BOX16& x = X->box;
  DA_OBJ* U = v ? X->up : X->left;
  DA_OBJ* D = v ? X->down : X->right;
  const bool uq = qualifies(U, v), dq = qualifies(D, v);
  DA_OBJ* Pu = uq ? measureOf(U, v) : nullptr;
  DA_OBJ* Pd = dq ? measureOf(D, v) : nullptr;
  auto offsets = [&](const DA_OBJ* P) {
    return v ? std::max(OBJ_sq(x.x0 - P->box.x0), OBJ_sq(x.x1 - P->box.x1))
             : std::max(OBJ_sq(x.y0 - P->box.y0), OBJ_sq(x.y1 - P->box.y1));
  };
  auto offsetSum = [&](const DA_OBJ* P) {
    return v ? OBJ_sq(x.x0 - P->box.x0) + OBJ_sq(x.x1 - P->box.x1)
             : OBJ_sq(x.y0 - P->box.y0) + OBJ_sq(x.y1 - P->box.y1);
  };
  const int64_t gu = Pu ? OBJ_sq(v ? x.y0 - Pu->box.y1 : x.x0 - Pu->box.x1) : 0;
  const int64_t gd = Pd ? OBJ_sq(v ? x.y1 - Pd->box.y0 : x.x1 - Pd->box.x0) : 0;
  bool ua = uq && (gu <= mean4 || gu <= thick2) && offsets(Pu) <= lim2;
  bool da = dq && (gd <= mean4 || gd <= thick2) && offsets(Pd) <= lim2;
  DA_OBJ* cont = nullptr;
  if (ua) {
    turn(U, d);
    cont = continuation(U, v, true, d);
  }
  if (da) {
    turn(D, d);
    cont = continuation(D, v, false, d);
  }
  if (!(ua && da) && uq && dq && (X->direction == Pu->direction || Pu->direction != Pd->direction)) {
    const DA_BOX16 &bu = Pu->box, &bd = Pd->box;
    const bool aligned = v ? OBJ_sq(bu.x0 - bd.x0) <= lim2 && OBJ_sq(bu.x1 - bd.x1) <= lim2 &&
                                 std::min(bu.x0, bd.x0) <= x.x0 && x.x1 <= std::max(bu.x1, bd.x1)
                           : OBJ_sq(bu.y0 - bd.y0) <= lim2 && OBJ_sq(bu.y1 - bd.y1) <= lim2 &&
                                 std::min(bu.y0, bd.y0) <= x.y0 && x.y1 <= std::max(bu.y1, bd.y1);
    if (gu <= mean4 && gd <= mean4 && aligned) {
      ua = da = true;
      turn(U, d);
      turn(D, d);
      cont = continuation(D, v, false, d);
    }
  }
  if (!ua && !da) return 1;
  DA_OBJ* A = ua ? U : D;
  DA_OBJ* B = ua && da ? D : nullptr;
  const int64_t gA = ua ? gu : gd, oA = ua ? offsetSum(Pu) : offsetSum(Pd);
  const int64_t gB = B ? gd : 0, oB = B ? offsetSum(Pd) : 0;
  DA_OBJ* xg = lineGroupOf(X);
  DA_OBJ* ga = lineGroupOf(A);
  DA_OBJ* gb = B ? lineGroupOf(B) : nullptr;
  const bool countA = !(xg && ga == xg), countB = B && !(xg && gb == xg);
  DA_OBJ* G = nullptr;
  if (!ga && !gb) {
    DA_GROUP* g = GRP_takeGroup(ctx);
    if (!g) return -6;
    takeLoose(A);
    g->kind = DA_KIND_GROUP;
    g->cls = DA_CLASS_TEXT;
    g->flags = ctx->flagTemplate;
    g->direction = d;
    g->box = A->box;
    A->cls = DA_CLASS_TEXT;
    A->direction = d;
    TLN_appendToLine(area, g, A);
    OBU_fileIn(area, DA_LIST_LINES, g);
    G = g;
    if (B) {
      takeLoose(B);
      B->direction = d;
      TLN_appendToLine(area, G, B);
    }
  } else if (ga && !gb) {
    G = ga;
    if (B) {
      takeLoose(B);
      B->direction = G->direction;
      TLN_appendToLine(area, G, B);
    }
  } else if (!ga) {
    G = gb;
    takeLoose(A);
    A->direction = G->direction;
    TLN_appendToLine(area, G, A);
  } else {
    G = ga;
    if (gb != ga) TLN_mergeGroups(ctx, area, G, gb);
  }
  DA_GROUP* gg = static_cast<DA_GROUP*>(G);
  if (countA) addSaturating(&gg->gapSqSum, gA), addSaturating(&gg->offsetSqSum, oA);
  if (countB) addSaturating(&gg->gapSqSum, gB), addSaturating(&gg->offsetSqSum, oB);
  xg = lineGroupOf(X);  // A's or B's group may have been X's and merged into G above
  if (xg) {
    if (xg != G) TLN_mergeGroups(ctx, area, G, xg);
    return 1;
  }
  takeLoose(X);
  TLN_appendToLine(area, G, X);
  if (cont && cont->parent != G && (cont->direction & (DA_DIR_H | DA_DIR_V))) *next = cont;
  return 1;
}

// Step 7 of TLN_buildLines: a narrow region gives all its components its own direction.
void shapeOverride(DA_CTX* ctx, DA_AREA* area, const DA_REGION* region, uint32_t n) {
  if (!region) return;
  const int64_t u = ctx->sizes.unitSmall, L = 4 * u;
  const int64_t rw = region->width, rh = region->height;
  if (n == 2) {
    bool found = false;
    for (DA_OBJ* o = area->loose.first; o && !found; o = o->nextSibling) {
      if (o->width <= u || o->height <= u) continue;
      const int64_t aspect = rh < rw ? int64_t{o->width} * 100 / o->height
                                     : int64_t{o->height} * 100 / o->width;
      found = aspect > 130;
    }
    if (!found) return;
  }
  if (!(std::min(rw, rh) < L && std::max(rw, rh) > L)) return;
  const uint8_t d = rw > rh ? DA_DIR_H : DA_DIR_V;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->loose.first; o && cap--; o = o->nextSibling) o->direction = d;
}

}  // namespace

void TLN_appendToLine(DA_AREA* area, DA_OBJ* group, DA_OBJ* obj) {
  OBU_areaUnlink(area, obj);
  obj->cls = DA_CLASS_TEXT;
  GRP_appendChild(group, obj);
  DA_GROUP* g = static_cast<DA_GROUP*>(group);
  g->memberCount += 1;
  g->widthSum += obj->width;
  g->heightSum += obj->height;
}

void TLN_mergeGroups(DA_CTX* ctx, DA_AREA* area, DA_OBJ* G, DA_OBJ* H) {
  if (!G || !H || G == H) return;
  OBU_areaUnlink(area, H);
  GRP_absorbChildren(G, H);
  H->parent = nullptr;
  GRP_releaseRecord(ctx, H);
}

void TLN_estimateDirections(DA_CTX* ctx, DA_AREA* area, DA_GAPSTATS* stats) {
  if (!ctx || !area) return;
  DA_CHARSTAT* cs = area->charStat;
  if (cs) cs->horizontalEstimates = cs->verticalEstimates = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->loose.first; o && cap--; o = o->nextSibling) {
    o->direction = 0;
    if (o->cls != DA_CLASS_TEXT) continue;
    o->direction = estimateOne(ctx, cs, o, stats);
    if (cs && o->direction == DA_DIR_H) cs->horizontalEstimates += 1;
    if (cs && o->direction == DA_DIR_V) cs->verticalEstimates += 1;
  }
  if (!stats) return;
  DA_GAPGROUP* g = stats->group;
  sumGroups(&g[DA_GAP_HORIZONTAL], g[DA_GAP_LEFT], g[DA_GAP_RIGHT]);
  sumGroups(&g[DA_GAP_VERTICAL], g[DA_GAP_UP], g[DA_GAP_DOWN]);
}

int32_t TLN_growLines(DA_CTX* ctx, DA_AREA* area, const DA_GAPSTATS* stats) {
  if (!ctx || !area || !stats) return 1;
  const DA_CHARSTAT* cs = area->charStat;
  Grower g{ctx,
           area,
           cs ? cs->horizontalEstimates : 0,
           cs ? cs->verticalEstimates : 0,
           stats->group[DA_GAP_HORIZONTAL].gapSum,
           stats->group[DA_GAP_VERTICAL].gapSum,
           nullptr};
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* X = area->loose.first; X && cap--;) {
    g.succ = X->nextSibling;
    if (X->cls == DA_CLASS_TEXT && (X->direction & (DA_DIR_H | DA_DIR_V))) {
      // The continuation objects are followed from the far end of what was joined.
      for (DA_OBJ* x = X; x && cap--;) {
        DA_OBJ* next = nullptr;
        const int32_t rc = g.step(x, &next);
        if (rc != 1) return rc;
        x = next;
      }
    }
    X = g.succ;
  }
  return 1;
}

int32_t TLN_buildLines(DA_CTX* ctx, DA_AREA* area, DA_REGION* region) {
  if (!ctx || !area) return 1;
  const uint32_t n = area->looseCount;
  if (n == 0) return 1;
  if (n == 1) {
    DA_OBJ* o = area->loose.first;
    if (o && o->width > 2 * uint32_t{o->height}) o->direction = DA_DIR_H;
    if (o && o->height > 2 * uint32_t{o->width}) o->direction = DA_DIR_V;
    return 1;
  }
  DA_CHARSTAT* cs = area->charStat;
  DA_OBJ** a = OBU_newObjArray(ctx, n);
  if (!a) return -6;
  // The loose count sizes the array; the walk of the list stops there.
  uint64_t i = 0;
  for (DA_OBJ* o = area->loose.first; o && i < n; o = o->nextSibling) {
    OBU_resetNeighbours(o);
    a[i++] = o;
  }
  OBU_resetRuleNeighbours(area);
  const uint32_t m = !cs ? ctx->sizes.unitChar
                         : cs->widthVariance > cs->heightVariance ? cs->heightMean : cs->widthMean;
  const uint32_t d = std::min<uint32_t>(m * 5 / 4, 0xFFFF);
  NBR_findRuleNeighbours(ctx, a, uint16_t(d), uint16_t(d), cs ? &cs->hRules : nullptr,
                         cs ? &cs->vRules : nullptr);
  LAE_scratchRelease(ctx);
  int32_t rc = LAD_attachSmallPieces(ctx, area);
  if (rc != 1) return rc;
  DA_GAPSTATS stats{};
  TLN_estimateDirections(ctx, area, &stats);
  for (DA_GAPGROUP& g : stats.group) {
    if (!g.count) continue;
    g.gapSum /= g.count;
    g.offsetSqSum /= g.count;
    g.widthSum /= g.count;
    g.heightSum /= g.count;
  }
  shapeOverride(ctx, area, region, n);
  if ((rc = TLN_growLines(ctx, area, &stats)) != 1) return rc;
  TLN_reviseLines(ctx, area);
  TLN_extendLineEnds(ctx, area);
  if (cs) TLN_moveDottedRules(ctx, area, &cs->hRules, &cs->vRules);
  TLN_attachStrays(ctx, area);
  return 1;
}
