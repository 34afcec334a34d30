// layout/nontext/finalpasses.cpp: stages 28 to 30 of the area pipeline (see finalpasses.h) and
// the small walkers they share with the attribute pass: the detail records of a picture's
// leaves given back and the dropped specks of an object summed.
#include "layout/nontext/finalpasses.h"

#include <cstdlib>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/sides.h"
#include "layout/core/stages.h"
#include "layout/nontext/attributes.h"
#include "layout/nontext/geometry.h"
#include "layout/text/inktests.h"

namespace {

// Deepest nesting that setVerdicts follows; leaves below it keep their old verdict and the call
// still reports success.
inline constexpr uint32_t DEPTH_MAX = 32;

bool isNonText(const DA_OBJ* o) { return o->cls == DA_CLASS_PICTURE || o->cls == DA_CLASS_FIGURE; }
// The sparse flag is set by stage 28, while the two attribute bits come in with the object, so
// either is enough.
bool isSparseMarked(const DA_OBJ* o) {
  return (o->flags & NTF_FLAG_SPARSE) || (o->attr & (NTA_TABLELIKE | NTA_EDGEDBOX));
}
// Both sides must be at most half the page side. Doubling the object side instead of halving the
// page side avoids losing the odd pixel.
bool withinHalfPage(const DA_CTX* ctx, const DA_OBJ* o) {
  return 2u * o->width <= NTG_pageWidth(ctx) && 2u * o->height <= NTG_pageHeight(ctx);
}
// A large sparse object spread over more than half the page takes part in no absorption.
bool isLargeSpreadSparse(const DA_CTX* ctx, const DA_OBJ* o) {
  const uint32_t c3 = 3 * ctx->sizes.unitChar;
  // The last term asks for a bounding box above one fifth of the page area.
  return isSparseMarked(o) && !withinHalfPage(ctx, o) && o->width > c3 && o->height > c3 &&
         5 * NTG_area(o) > NTG_pageArea(ctx);
}

// `obj` becomes the first member of group `g` (it leaves its area list).
void prependMember(DA_OBJ* g, DA_OBJ* obj) {
  // The area lists and the child chain use the same sibling links, so the object must leave its
  // list before it is linked under the group.
  if (obj->list != DA_LIST_NONE) OBU_areaUnlink(obj->area, obj);
  OBJ_linkAfter(&g->firstChild, &g->lastChild, nullptr, obj);
  obj->parent = g;
  OBJ_growBox(&g->box, obj->box);
  OBJ_setDims(g);
  // The group keeps running sums of its members' sides. Each link made by hand like this must
  // update them together with the count.
  DA_GROUP* grp = static_cast<DA_GROUP*>(g);
  grp->memberCount += 1;
  grp->widthSum += obj->width;
  grp->heightSum += obj->height;
}

// Verdict v on a leaf, or on every leaf of a composite; -6 when a leaf needs a detail record
// and none can be had.
int32_t setVerdicts(DA_CTX* ctx, DA_OBJ* o, uint16_t v, uint32_t depth = 0) {
  if (depth > DEPTH_MAX) return 1;
  if (DA_REGION* r = OBJ_leaf(o)) {
    // A detail record is created on demand, because a leaf may have lost its own through
    // NTF_releaseLeafDetails.
    if (!r->detail) r->detail = LAE_newDetail(ctx);
    if (!r->detail) return -6;
    r->detail->verdict = v;
    return 1;
  }
  // The walk stops at the first failure; leaves already visited keep the new verdict.
  for (DA_OBJ* m = o->firstChild; m; m = m->nextSibling) {
    const int32_t rc = setVerdicts(ctx, m, v, depth + 1);
    if (rc != 1) return rc;
  }
  return 1;
}

// Finds the first composite, non-sparse group of class `cls` in non-text list 2 whose box meets
// that of `o`. `not_` lets a group search for a partner without finding itself; pass null to
// exclude nothing. The test compares boxes, not ink.
DA_OBJ* firstGroupMeeting(DA_AREA* area, const DA_OBJ* o, uint8_t cls, const DA_OBJ* not_) {
  for (DA_OBJ* g = area->nonText2.first; g; g = g->nextSibling)
    if (g != not_ && OBJ_isComposite(g) && g->cls == cls && !(g->flags & NTF_FLAG_SPARSE) &&
        OBJ_boxesMeet(g->box, o->box))
      return g;
  return nullptr;
}

// Stage 28, step 1: one leaf of non-text list 1.
void reclassifyLeaf(DA_CTX* ctx, DA_OBJ* o) {
  const uint32_t u = ctx->sizes.unitSmall, c = ctx->sizes.unitChar;
  // Stage 29 strings absorbed objects together through this link, so leftovers from earlier use
  // are cleared first.
  o->chain = nullptr;
  if (o->cls == DA_CLASS_PICTURE) {
    if (o->width < u || o->height < u) OBU_setClassDeep(ctx, o, DA_CLASS_NOISE);
    return;
  }
  if (o->cls != DA_CLASS_FIGURE) return;
  // A sparse figure leaves here, so it can't be turned into a picture below; the flag also keeps
  // it out of the grouping steps.
  if (NTF_isSparse(ctx, o)) {
    o->flags |= NTF_FLAG_SPARSE;
    return;
  }
  DA_REGION* leaf = OBJ_leaf(o);
  // Only a leaf judged a stroke or simple figure may be promoted; complex figures and composites
  // stay as they are.
  if (!leaf || !leaf->detail || leaf->detail->verdict != 2) return;
  const uint32_t lo = NTG_shortSide(o), hi = lo == o->width ? o->height : o->width;
  const uint32_t pageSide = std::min(NTG_pageWidth(ctx), NTG_pageHeight(ctx));
  // ownPixels / (width + height) > 3u, in integers.
  const bool heavy = uint64_t{leaf->ownPixels} >= (3ull * u + 1) * (uint64_t{o->width} + o->height);
  // Two ways to become a picture: longer than the shorter page side with heavy strokes, or thicker
  // than one unitChar with at least 25 percent ink. With unitSmall 10, heavy means at least 31 own
  // pixels per pixel of width plus height, so a 900 by 100 object needs 31000.
  if ((hi > pageSide && heavy) || (lo > c && OBU_inkPercent(o) >= 25)) {
    OBU_setClassDeep(ctx, o, DA_CLASS_PICTURE);
    leaf->detail->verdict = 1;
  }
}

// Stage 28, step 4: groups of one class that overlap become one.
void joinOverlappingGroups(DA_CTX* ctx, DA_AREA* area) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = area->nonText2.first; x && cap--;) {
    // Read ahead of the work, because x may be released below.
    DA_OBJ* succ = x->nextSibling;
    if (!OBJ_isComposite(x) || !isNonText(x) || (x->flags & NTF_FLAG_SPARSE)) {
      x = succ;
      continue;
    }
    uint64_t n = OBJ_walkCap(ctx);
    // List 1 is scanned against the box of x, which grows with each member taken. An object passed
    // over earlier is not tried again against the larger box in this scan.
    for (DA_OBJ* q = area->nonText1.first; q && n--;) {
      DA_OBJ* qn = q->nextSibling;
      if (q->cls == x->cls && !(q->flags & NTF_FLAG_SPARSE) && OBJ_boxesMeet(q->box, x->box))
        prependMember(x, q);
      q = qn;
    }
    DA_OBJ* y = firstGroupMeeting(area, x, x->cls, x);
    if (y) {
      // y is about to be unlinked and filed again, so the saved successor must not point at it.
      if (succ == y) succ = y->nextSibling;
      OBU_areaUnlink(area, x);
      // y is the survivor: it is taken out, receives the children of x and is filed again, after
      // which the empty record of x can be given back.
      OBU_areaUnlink(area, y);
      GRP_absorbChildren(y, x);
      OBU_fileIn(area, DA_LIST_NONTEXT2, y);
      GRP_releaseRecord(ctx, x);
      // When x was the last to visit, the enlarged y is visited next, since it may now meet
      // further groups or leaves.
      if (!succ) succ = y;
    }
    x = succ;
  }
}

bool isRuleClass(const DA_OBJ* q) {
  return q->cls == DA_CLASS_HRULE || q->cls == DA_CLASS_VRULE || q->cls == DA_CLASS_SRULE;
}

// May O of its class take Q of another? A pair the tests do not name never joins.
bool holds(DA_CTX* ctx, DA_OBJ* o, DA_OBJ* q) {
  // Pictures may take figures and rules, figures may take rules and pictures. Equal classes don't
  // come here: NTF_collectContained accepts them once their boxes meet.
  if (o->cls == DA_CLASS_PICTURE) {
    if (q->cls == DA_CLASS_FIGURE) return NTF_pictureHoldsFigure(o, q);
    return isRuleClass(q) && NTF_pictureHoldsRule(ctx, o, q);
  }
  if (o->cls != DA_CLASS_FIGURE) return false;
  if (isRuleClass(q)) return NTF_figureHoldsRule(o, q);
  return q->cls == DA_CLASS_PICTURE && NTF_figureHoldsPicture(ctx, o, q);
}

bool chained(const DA_OBJ* head, const DA_OBJ* x) {
  // The head itself counts as chained. The counter only ends the loop if the links form a ring.
  for (uint64_t cap = uint64_t{1} << 32; head && cap--; head = head->chain)
    if (head == x) return true;
  return false;
}

bool overlapsText(const DA_AREA* area, const DA_OBJ* o) {
  // Any box contact with a block, line or loose piece counts, even when the inks don't touch.
  for (const DA_OBJLIST* list : {&area->blocks, &area->lines, &area->loose})
    for (const DA_OBJ* t = list->first; t; t = t->nextSibling)
      if (OBJ_boxesMeet(t->box, o->box)) return true;
  return false;
}

// Stage 29, step 1 for one group O; 1 or the merge's code.
int32_t absorbInto(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o, DA_OBJ** next) {
  if (isLargeSpreadSparse(ctx, o) || !isNonText(o) || NTF_isLargeSparse(ctx, o)) return 1;
  DA_OBJ* tail = o;
  // Stays 0 until something is collected; then it holds the class of `o`, which is the class of
  // the merged result.
  uint8_t cls = 0;
  // The same tail runs through all the lists, so they build one chain starting at `o`. A tail
  // still equal to `o` means nothing was taken.
  NTF_collectContained(ctx, &area->nonText1, o, &tail, &cls);
  NTF_collectContained(ctx, &area->nonText2, o, &tail, &cls);
  if (area->charStat) {
    NTF_collectContained(ctx, &area->charStat->hRules, o, &tail, &cls);
    NTF_collectContained(ctx, &area->charStat->vRules, o, &tail, &cls);
  }
  if (tail == o) {
    OBU_clearChainLinks(o);
    return 1;
  }
  // Must run before the merge, while each object still has its own class. A picture result drops
  // the details of all its parts; a figure result keeps those of its figures, whose verdicts still
  // hold, and drops those of pictures and rules.
  for (DA_OBJ* x = o; x; x = x->chain)
    if (cls == DA_CLASS_PICTURE || x->cls != DA_CLASS_FIGURE) NTF_releaseLeafDetails(ctx, x);
  while (*next && chained(o, *next)) *next = (*next)->nextSibling;
  // The merge receives `o` and the absorbed objects separately, so the chain is cut behind `o`.
  DA_OBJ* first = o->chain;
  o->chain = nullptr;
  return GRP_mergeObjects(ctx, area, o, first, cls);
}

// Stage 29, step 3 for one object of the joined lists; 1 or -6.
int32_t settlePiece(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o) {
  const uint32_t u = ctx->sizes.unitSmall;
  bool edgeTest = false;
  if (o->cls == DA_CLASS_PICTURE) {
    // Noise if one side is under unitSmall or both are under one and a half times it. With
    // unitSmall 10, 9 by 200 and 14 by 14 are noise, while 14 by 20 stays a picture.
    if (o->width < u || o->height < u || (o->width < 3 * u / 2 && o->height < 3 * u / 2)) {
      OBU_setClassDeep(ctx, o, DA_CLASS_NOISE);
      return 1;
    }
    edgeTest = true;
  } else if (o->cls == DA_CLASS_FIGURE) {
    // Figures are allowed to be half as thin as pictures, so that fine strokes survive.
    if (o->width < u / 2 || o->height < u / 2) {
      OBU_setClassDeep(ctx, o, DA_CLASS_NOISE);
      return 1;
    }
    const DA_REGION* leaf = OBJ_leaf(o);
    // Only a single leaf with the stroke verdict can be taken for an edge bar; groups and complex
    // figures are exempt.
    edgeTest = leaf && leaf->detail && leaf->detail->verdict == 2;
  }
  // A nearly solid bar along the page edge is dropped as noise, unless its box touches text.
  if (edgeTest && NTF_isEdgeBar(ctx, o) && OBU_inkPercent(o) > 95 && !overlapsText(area, o)) {
    OBU_setClassDeep(ctx, o, DA_CLASS_NOISE);
    return 1;
  }
  if (o->cls != DA_CLASS_PICTURE) return 1;
  const uint64_t w = o->width, h = o->height;
  uint8_t rule = 0;
  // A picture becomes a rule when it is at most two unitSmall thick and more than 36 times as long
  // as thick. With unitSmall 10, 800 by 20 passes since 800 exceeds 720, but 700 by 20 stays a
  // picture.
  if (w > h && h <= 2 * u && w > 36 * h) rule = DA_CLASS_HRULE;
  if (h > w && w <= 2 * u && h > 36 * w) rule = DA_CLASS_VRULE;
  if (!rule) return 1;
  OBU_setClassDeep(ctx, o, rule);
  // A leaf turned into a rule must have a detail record; an existing one is kept with its
  // contents.
  if (DA_REGION* leaf = OBJ_leaf(o); leaf && !leaf->detail) {
    leaf->detail = LAE_newDetail(ctx);
    if (!leaf->detail) return -6;
  }
  return 1;
}

// Stage 30, step 1 for one small picture; `next` is moved past a partner that leaves the lists.
int32_t settleSmallPicture(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ* o,
                           DA_OBJ** next) {
  const uint32_t u = ctx->sizes.unitSmall, c = ctx->sizes.unitChar;
  const uint64_t filled = OBU_filledSum(o), b = NTG_area(o), c2 = uint64_t{c} * c;
  // A picture with many dropped specks is left alone. The limit is in thousandths and truncated:
  // with 2000 filled pixels, 51 specks give 25 and go on, 52 give 26 and stop. A filled sum of
  // zero skips the test and avoids the division.
  if (filled && uint64_t{NTF_speckSum(o)} * 1000 / filled > 25) return 1;
  const uint32_t i = OBU_inkPercent(o);
  const DA_REGION* k = region->container;
  // Without a container the ink counts as 100 percent, which rules out the branch below.
  const uint32_t cR = k ? OBU_inkPercent(k) : 100;
  const bool squareish = std::abs(int32_t{o->width} - int32_t{o->height}) < int32_t(2 * u) &&
                         int64_t{o->height} > ctx->sizes.unitLarge;
  // Inside a lightly inked figure of less than seven unitChar each way, a light picture is treated
  // as a part of the drawing. A large, nearly square one is allowed up to 79 percent ink instead
  // of 54.
  if (cR < 30 && (i < 55 || (i < 80 && squareish)) && k && k->cls == DA_CLASS_FIGURE &&
      k->width < 7 * c && k->height < 7 * c) {
    const int32_t rc = setVerdicts(ctx, o, 2);
    OBU_setClassDeep(ctx, o, DA_CLASS_FIGURE);
    return rc;
  }
  // The ink limit falls as the area grows. With unitChar 40, a 40 by 40 picture gets 60 - 8 = 52
  // percent, and a 70 by 70 one, the largest the caller passes, gets 60 - 24 = 36.
  const int64_t t = 60 - int64_t(b * 8 / c2);
  if (int64_t{i} > t || NTG_aspect(o) > 220) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* q = NTG_joinedFirst(area); q && cap--; q = NTG_joinedNext(area, q)) {
    if (q == o || q->cls != DA_CLASS_FIGURE || !OBJ_boxesMeet(q->box, o->box)) continue;
    // The partner must be a figure of limited size, yet at least twice the area of the picture.
    if (q->width > 6 * c || q->height > 6 * c || NTG_area(q) < 2 * b) continue;
    // The overlap must exceed half of the picture's box; doubling it keeps the test in integers.
    if (2 * NTG_interArea(q->box, o->box) <= b || OBU_inkPercent(q) >= 55) continue;
    // Overlapping boxes are not enough: each object must have ink inside the other's box.
    if (!RSP_boxHitsInk(o->box, q) || !RSP_boxHitsInk(q->box, o)) continue;
    const int32_t rc = setVerdicts(ctx, o, 2);
    if (rc != 1) return rc;
    OBU_setClassDeep(ctx, o, DA_CLASS_FIGURE);
    // Done before the merge, which can take q out of the joined lists and would leave the caller's
    // saved position invalid.
    if (*next == q) *next = NTG_joinedNext(area, q);
    return NTF_mergePair(ctx, area, o, q) ? 1 : -6;
  }
  return 1;
}

// Stage 30, step 2: the partner of O among the non-text objects of the joined lists.
DA_OBJ* smallPartner(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o) {
  // Signed, because it is compared with differences of coordinates and percentages.
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const int64_t large = ctx->sizes.unitLarge;
  const uint32_t io = OBU_inkPercent(o);
  const bool bigO = int64_t{o->width} > large && int64_t{o->height} > large;
  uint64_t cap = OBJ_walkCap(ctx);
  // The first object that passes any of the tests wins, not the best match, so the order of the
  // joined lists matters.
  for (DA_OBJ* q = NTG_joinedFirst(area); q && cap--; q = NTG_joinedNext(area, q)) {
    if (q == o || !isNonText(q) || !withinHalfPage(ctx, q) || !OBJ_boxesMeet(q->box, o->box))
      continue;
    const uint32_t iq = OBU_inkPercent(q);
    const uint64_t inter2 = 2 * NTG_interArea(q->box, o->box);
    if (o->cls == DA_CLASS_PICTURE && q->cls == DA_CLASS_PICTURE) return q;
    // Two light objects pair when their ink percentages differ by less than the number unitSmall.
    // With unitSmall 10, 22 and 30 pair, but 22 and 33 don't.
    if (io < 40 && iq < 40 && std::abs(int32_t(io) - int32_t(iq)) < u) return q;
    // More than half of either box must be shared, and each object's ink must reach into the
    // other's box.
    if ((inter2 > NTG_area(o) || inter2 > NTG_area(q)) && iq < 55 && RSP_boxHitsInk(o->box, q) &&
        RSP_boxHitsInk(q->box, o))
      return q;
    // Boxes that meet and line up at top and bottom within one unitSmall belong together; the next
    // test does the same for left and right. Both require `o` to exceed unitLarge in each
    // direction.
    if (bigO && std::abs(o->box.y0 - q->box.y0) <= u && std::abs(o->box.y1 - q->box.y1) <= u)
      return q;
    if (bigO && std::abs(o->box.x0 - q->box.x0) <= u && std::abs(o->box.x1 - q->box.x1) <= u)
      return q;
  }
  return nullptr;
}

}  // namespace

// The pair tests of the absorption (a picture or figure group O taking a Q of another class).
bool NTF_pictureHoldsFigure(const DA_OBJ* o, const DA_OBJ* q) {
  // A figure holding a leaf with verdict 7 is never taken into a picture, however well it is
  // covered.
  return !NTF_hasComplexLeaf(q) && NTG_coverage(o, q) > 75;
}
bool NTF_pictureHoldsRule(const DA_CTX* ctx, const DA_OBJ* o, const DA_OBJ* q) {
  // Only rules shorter than one unitChar go into a picture; longer ones stay separate.
  return NTG_coverage(o, q) >= 81 && std::max(q->width, q->height) < ctx->sizes.unitChar;
}
bool NTF_figureHoldsRule(const DA_OBJ* o, const DA_OBJ* q) { return NTG_coverage(o, q) > 75; }
bool NTF_figureHoldsPicture(const DA_CTX* ctx, const DA_OBJ* o, DA_OBJ* q) {
  const DA_OBJ* t = OBJ_top(q);
  const uint32_t longer = std::max(t->width, t->height);
  // A picture whose longer side reaches unitLarge must have under 30 percent ink to be taken by a
  // figure; a shorter one may have up to 59.
  const uint32_t limit = int64_t{longer} < ctx->sizes.unitLarge ? 60 : 30;
  return OBU_inkPercent(t) < limit && NTG_coverage(o, t) > 50;
}

void NTF_releaseLeafDetails(DA_CTX* ctx, DA_OBJ* obj) {
  if (!ctx || !obj) return;
  if (DA_REGION* r = OBJ_leaf(obj)) {
    // The record goes back to the free list and the pointer is cleared, so a second call can't
    // return the same record twice.
    if (r->detail) LAE_pushRecord(&ctx->freeDetails, r->detail);
    r->detail = nullptr;
    return;
  }
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* m = obj->firstChild; m && cap--; m = m->nextSibling) NTF_releaseLeafDetails(ctx, m);
}

void NTF_dropMergedGroups(DA_CTX* ctx, DA_OBJLIST* list) {
  if (!ctx || !list) return;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = list->first; o && cap--;) {
    // The successor must be read first, since releasing the record ends the use of its links.
    DA_OBJ* next = o->nextSibling;
    if (o->flags & DA_FLAG_MERGED) {
      OBU_listUnlink(list, o);
      o->parent = nullptr;
      GRP_releaseRecord(ctx, o);
    }
    o = next;
  }
}

uint32_t NTF_speckSum(const DA_OBJ* obj) {
  if (!obj) return 0;
  // Counts are held by leaves; a composite is summed over its members, and an object that is
  // neither gives 0.
  if (const DA_REGION* r = OBJ_leaf(obj)) return r->speckCount;
  if (!OBJ_isComposite(obj)) return 0;
  uint32_t sum = 0;
  for (const DA_OBJ* m = obj->firstChild; m; m = m->nextSibling) sum += NTF_speckSum(m);
  return sum;
}

int32_t NTF_hasComplexLeaf(const DA_OBJ* obj) {
  if (!obj) return 0;
  // Only verdict 7 counts as complex; a leaf without a detail record doesn't.
  if (const DA_REGION* r = OBJ_leaf(obj)) return r->detail && r->detail->verdict == 7 ? 1 : 0;
  if (!OBJ_isComposite(obj)) return 0;
  for (const DA_OBJ* m = obj->firstChild; m; m = m->nextSibling)
    if (NTF_hasComplexLeaf(m)) return 1;
  return 0;
}

int32_t NTF_hasLargeComplexLeaf(DA_CTX* ctx, const DA_OBJ* obj) {
  // The class is checked at every level, so a complex leaf below a member that is not a figure is
  // not found.
  if (!ctx || !obj || obj->cls != DA_CLASS_FIGURE) return 0;
  if (OBJ_isComposite(obj)) {
    for (const DA_OBJ* m = obj->firstChild; m; m = m->nextSibling)
      if (NTF_hasLargeComplexLeaf(ctx, m)) return 1;
    return 0;
  }
  const DA_REGION* r = OBJ_leaf(obj);
  if (!r || !r->detail || r->detail->verdict != 7) return 0;
  // From 151 dpi upwards half of unitLarge is enough; both sides must exceed the limit.
  const int64_t limit = ctx->work[0].xdpi >= 151 ? ctx->sizes.unitLarge / 2 : ctx->sizes.unitLarge;
  return int64_t{obj->width} > limit && int64_t{obj->height} > limit ? 1 : 0;
}

int32_t NTF_isSparse(DA_CTX* ctx, DA_OBJ* o) {
  if (!ctx || !o) return 0;
  const uint64_t b = NTG_area(o), page = NTG_pageArea(ctx);
  // Both values are divisors below, so an empty box or page counts as not sparse.
  if (!b || !page) return 0;
  if (o->attr & (NTA_TABLELIKE | NTA_EDGEDBOX)) return 1;
  // Ink is measured in thousandths of the box, filled area in percent.
  const uint64_t k = uint64_t{OBU_inkSum(o)} * 1000 / b, f = uint64_t{OBU_filledSum(o)} * 100 / b;
  // The ink limit rises with the share of the page: a small object gets 10 thousandths, one
  // covering half the page 15, a full page 20.
  const uint64_t t = b * 10 / page + 10;
  // Above a third of the page, low ink alone decides, without the size and fill tests below.
  if (3 * b > page && k < t) return 1;
  bool boxLike = false;
  if (DA_REGION* leaf = OBJ_leaf(o))
    boxLike = NTA_isOpenBoxCached(ctx, leaf) || EDG_hasStraightCorner(ctx, leaf) > 1;
  const uint32_t c2 = 2 * ctx->sizes.unitChar;
  // A smaller object must exceed two unitChar both ways and be either almost unfilled or almost
  // wholly filled; fills from 5 to 95 percent are not sparse.
  if (o->width <= c2 || o->height <= c2 || (f >= 5 && f <= 95)) return 0;
  // Box-like leaves get the looser limit of 30 thousandths, as a frame has more ink than scattered
  // strokes.
  return k < t || (boxLike && k < 30) ? 1 : 0;
}

int32_t NTF_isLargeSparse(DA_CTX* ctx, const DA_OBJ* o) {
  if (!ctx || !o || !isNonText(o)) return 0;
  // One side beyond 70 percent of the work extent is enough, combined with ink under 30 percent.
  const int64_t wide = 7 * int64_t{ctx->wx1} / 10, high = 7 * int64_t{ctx->wy1} / 10;
  return (int64_t{o->width} > wide || int64_t{o->height} > high) && OBU_inkPercent(o) < 30 ? 1 : 0;
}

int32_t NTF_isEdgeBar(DA_CTX* ctx, const DA_OBJ* o) {
  if (!ctx || !o) return 0;
  // A square object is handled as a horizontal bar.
  const bool wide = o->width >= o->height;
  const uint64_t L = wide ? o->width : o->height, S = wide ? o->height : o->width;
  const uint64_t length = wide ? NTG_pageWidth(ctx) : NTG_pageHeight(ctx);
  const uint64_t breadth = wide ? NTG_pageHeight(ctx) : NTG_pageWidth(ctx);
  // A bar spans at least half the page along its length, is at least ten times as long as thick
  // and takes at most a fifth of the page across.
  if (!length || 5 * S > breadth || L < 10 * S || 2 * L < length) return 0;
  // trunc(2L / length + 1.5) in integers
  const int64_t m = int64_t((4 * L + 3 * length) / (2 * length)) * ctx->sizes.unitSmall;
  const int64_t nearEdge = wide ? o->box.y0 : o->box.x0, farEdge = wide ? o->box.y1 : o->box.x1;
  const int64_t pageFar = wide ? ctx->wy1 : ctx->wx1;
  // The permitted distance from the edge grows with the length: a bar of half the page gives
  // trunc(2.5), so 2 unitSmall, and one of full length gives 3.
  return nearEdge <= m || farEdge + m >= pageFar ? 1 : 0;
}

void NTF_collectContained(DA_CTX* ctx, DA_OBJLIST* list, DA_OBJ* o, DA_OBJ** tail, uint8_t* cls) {
  if (!ctx || !list || !o || !tail || !*tail || !cls) return;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* q = list->first; q && cap--; q = q->nextSibling) {
    // Skips objects already owned, merged or chained, those outside the class range from picture
    // to the last rule class, and those whose boxes don't meet. The chain check matters because
    // the caller runs several lists into one chain.
    if (q == o || q->parent || (q->flags & DA_FLAG_MERGED) || q->cls < DA_CLASS_PICTURE ||
        q->cls > DA_CLASS_SRULE || !OBJ_boxesMeet(q->box, o->box) || chained(o, q))
      continue;
    // Large sparse objects are not absorbed, just as they don't absorb others in absorbInto.
    if (isLargeSpreadSparse(ctx, q) || NTF_isLargeSparse(ctx, q)) continue;
    if (q->cls != o->cls && !holds(ctx, o, q)) continue;
    (*tail)->chain = q;
    // Ends the chain at its new tail, so no old link of q can drag in other objects.
    q->chain = nullptr;
    *tail = q;
    *cls = o->cls;
  }
}

// Returns the object that survives, or null when no group can be had. The caller must go on with
// the result, as either argument may now be a member or a released record.
DA_OBJ* NTF_mergePair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* a, DA_OBJ* b) {
  if (!ctx || !area || !a || !b) return nullptr;
  const bool aLeaf = !OBJ_isComposite(a), bLeaf = !OBJ_isComposite(b);
  if (aLeaf && !bLeaf) {
    GRP_addMember(ctx, b, a);
    return b;
  }
  if (!aLeaf && bLeaf) {
    GRP_addMember(ctx, a, b);
    return a;
  }
  // Two leaves need a new group, which gets the class of b; callers therefore make both classes
  // equal beforehand.
  if (aLeaf) {
    DA_GROUP* g = GRP_newGroup(ctx, a, b->cls);  // takes a out of its list
    if (!g) return nullptr;
    GRP_addMember(ctx, g, b);
    OBU_areaAppend(area, g);
    return g;
  }
  // Of two groups b survives and the record of a is released, so `a` must not be used afterwards.
  OBU_areaUnlink(area, a);
  GRP_absorbChildren(b, a);
  GRP_releaseRecord(ctx, a);
  return b;
}

int32_t NTF_reclassifyNonText(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  // Every leaf is settled first, so the grouping below sees final classes and sparse flags.
  for (DA_OBJ* o = area->nonText1.first; o && cap--; o = o->nextSibling) reclassifyLeaf(ctx, o);
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->nonText2.first; o && cap--; o = o->nextSibling) {
    o->chain = nullptr;
    if (o->cls == DA_CLASS_FIGURE && NTF_isSparse(ctx, o)) o->flags |= NTF_FLAG_SPARSE;
  }
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->nonText1.first; o && cap--;) {
    DA_OBJ* next = o->nextSibling;
    if (!isNonText(o) || (o->flags & NTF_FLAG_SPARSE)) {
      o = next;
      continue;
    }
    // Looks backwards only, so a pair is tested when its later member is reached. q lies before
    // `o`, which keeps the saved `next` valid when both leave the list.
    DA_OBJ* q = o->prevSibling;
    for (; q; q = q->prevSibling)
      if (q->cls == o->cls && !(q->flags & NTF_FLAG_SPARSE) && OBJ_boxesMeet(q->box, o->box)) break;
    if (q) {
      DA_GROUP* g = GRP_newGroup(ctx, o, o->cls);
      if (!g) return -6;
      OBU_fileIn(area, DA_LIST_NONTEXT2, g);
      prependMember(g, q);
    } else if (DA_OBJ* g = firstGroupMeeting(area, o, o->cls, nullptr)) {
      // Without a partner among the leaves, `o` joins an existing group it meets; failing that, it
      // stays in list 1.
      prependMember(g, o);
    }
    o = next;
  }
  // Members added above have enlarged the groups, so overlaps between them are resolved last.
  joinOverlappingGroups(ctx, area);
  return 1;
}

int32_t NTF_absorbContained(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->nonText2.first; o && cap--;) {
    // absorbInto moves this on past any object it has chained, because those are about to be
    // merged away.
    DA_OBJ* next = o->nextSibling;
    if (!o->parent && !(o->flags & DA_FLAG_MERGED) && OBJ_isComposite(o)) {
      const int32_t rc = absorbInto(ctx, area, o, &next);
      if (rc != 1) return rc;
    }
    o = next;
  }
  // Emptied and merged groups are removed only after the walk, and before settlePiece judges what
  // remains.
  GRP_releaseEmptyGroups(ctx, &area->nonText2);
  NTF_dropMergedGroups(ctx, &area->nonText2);
  OBU_purgeDeadObjects(ctx, area, 1);
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = NTG_joinedFirst(area); o && cap--; o = NTG_joinedNext(area, o)) {
    const int32_t rc = settlePiece(ctx, area, o);
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t NTF_reclassifySmallRegions(DA_CTX* ctx, DA_AREA* area, DA_REGION* region) {
  if (!ctx || !area || !region) return 1;
  // One and three quarter unitChar, the largest side of a small picture: 70 for a unitChar of 40.
  const uint32_t l = 7 * ctx->sizes.unitChar / 4;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = NTG_joinedFirst(area); o && cap--;) {
    DA_OBJ* next = NTG_joinedNext(area, o);
    if (o->cls == DA_CLASS_PICTURE && o->width <= l && o->height <= l) {
      const int32_t rc = settleSmallPicture(ctx, area, region, o, &next);
      if (rc != 1) return rc;
    }
    o = next;
  }
  const uint64_t c2 = uint64_t{ctx->sizes.unitChar} * ctx->sizes.unitChar;
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = NTG_joinedFirst(area); o && cap--;) {
    DA_OBJ* partner = nullptr;
    // The limit again drops with the area: with unitChar 40, an 80 by 80 object must have at most
    // 60 - 32 = 28 percent ink. Beyond about seven and a half squares of unitChar the limit is
    // negative and no partner is sought.
    if (isNonText(o) && withinHalfPage(ctx, o) &&
        int64_t{OBU_inkPercent(o)} <= 60 - int64_t(NTG_area(o) * 8 / c2))
      partner = smallPartner(ctx, area, o);
    if (!partner) {
      o = NTG_joinedNext(area, o);
      continue;
    }
    uint8_t c = 0;
    // A large complex part forces the figure class whatever the sizes; otherwise the larger object
    // decides, and the partner on equal areas.
    if (NTF_hasLargeComplexLeaf(ctx, partner) || NTF_hasLargeComplexLeaf(ctx, o))
      c = DA_CLASS_FIGURE;
    else
      c = NTG_area(o) > NTG_area(partner) ? o->cls : partner->cls;
    for (DA_OBJ* x : {o, partner}) {
      // Only the object that changes class gets a new verdict, so complex leaves on the side that
      // keeps its class retain theirs.
      if (x->cls == c) continue;
      const int32_t rc = setVerdicts(ctx, x, c == DA_CLASS_FIGURE ? 2 : 1);
      if (rc != 1) return rc;
    }
    OBU_setClassDeep(ctx, o, c);
    OBU_setClassDeep(ctx, partner, c);
    // The walk stays on the merged object, which may now meet another partner, and moves on once
    // none is found. The counter bounds these repeats too.
    o = NTF_mergePair(ctx, area, o, partner);
    if (!o) return -6;
  }
  return 1;
}
