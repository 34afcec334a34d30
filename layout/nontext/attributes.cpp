// layout/nontext/attributes.cpp: the attribute words of pictures and figures (see
// attributes.h): relations to the overlapping non-text objects, the component tests of figures,
// the picture tests, and the merge of small pictures into the figure that holds them.
#include "layout/nontext/attributes.h"

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/sides.h"
#include "layout/core/stages.h"
#include "layout/nontext/finalpasses.h"
#include "layout/nontext/geometry.h"
#include "layout/nontext/measures.h"
#include "layout/text/inktests.h"

namespace {

bool isNonText(const DA_OBJ* o) { return o->cls == DA_CLASS_PICTURE || o->cls == DA_CLASS_FIGURE; }

// A picture large enough to stand in a relation: its short side above two small units and its
// long side at least half a large unit.
bool isLargePicture(const DA_CTX* ctx, const DA_OBJ* y) {
  // With equal sides, lo matches the width and hi takes the height, which is the same number. For
  // unitSmall 10 and unitLarge 200, a box of 21 by 100 is large, while one of 20 by 300 fails on
  // its short side.
  const uint32_t lo = NTG_shortSide(y), hi = lo == y->width ? y->height : y->width;
  return lo > 2 * ctx->sizes.unitSmall && int64_t{hi} >= ctx->sizes.unitLarge / 2;
}

// Steps 3.1 to 3.3 of the area pass for one object of class 4 or 5.
void attributesOf(DA_CTX* ctx, DA_OBJ* o, DA_REGION* owner, NTA_TEXTINDEX* text = nullptr) {
  // Bits are only or-ed into the word, so whatever it held before stays; NTA_classifyArea clears
  // the words of pictures beforehand for this reason.
  NTA_RELATION rel;
  const int32_t partial = NTA_relateToNeighbours(ctx, o, owner, &rel);
  if (rel.contains) o->attr |= NTA_HOLDSPICTURE;
  if (rel.inside) o->attr |= NTA_INSIDEPICTURE;
  if (rel.metBy) o->attr |= NTA_METBY;
  if (rel.meets) o->attr |= NTA_MEETS;
  if (partial) o->attr |= NTA_PARTLYOVERPICTURE;
  // The enclosing region counts only if it has a container itself, so the outermost region never
  // gives this bit.
  DA_REGION* k = owner->container;
  if (k && k->container && RSP_boxHitsInk(o->box, k)) o->attr |= NTA_ONENCLOSING;
  if (o->cls == DA_CLASS_FIGURE)
    NTA_figureAttributes(ctx, o);
  else
    NTA_pictureAttributes(ctx, o, owner, text);
}

// Ink share below which a picture is one by the size-graded table (box area in characters).
uint32_t inkTableLimit(uint64_t area, uint64_t c2) {
  // The limit falls as the box grows. With a character unit of 20, c2 is 400, and a box of 1200
  // pixels lies between 400 and 1600, so its limit is 55 percent.
  if (area < c2) return 62;
  if (area < 4 * c2) return 55;
  if (area < 9 * c2) return 48;
  if (area < 16 * c2) return 42;
  if (area < 36 * c2) return 35;
  return 30;
}

// The merge step over one list: small pictures inside the figure they were matched with.
int32_t mergeSmallPictures(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* list) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = list->first; o && cap--;) {
    // Read before the merge, which may relink o.
    DA_OBJ* next = o->nextSibling;
    // NTA_relatePair left the matching figure here. The link is cleared below whether or not the
    // merge takes place.
    DA_OBJ* t = o->chain;
    if (o->cls != DA_CLASS_PICTURE || !t) {
      o = next;
      continue;
    }
    o->chain = nullptr;
    // The match was made on overlapping boxes and a shared container; only a picture lying wholly
    // inside the figure's box is merged.
    if (NTG_withinSigned(o->box, t->box)) {
      // The merge can put t under a group, so the walk must not go on through t's own links.
      if (next == t) next = t->nextSibling;
      // The figure's word is saved and written back to whatever object stands on top of t
      // afterwards, so the merge and the small picture's bits leave it unchanged.
      const uint16_t kept = OBJ_top(t)->attr;
      NTF_releaseLeafDetails(ctx, o);  // a figure member keeps no picture analysis
      const int32_t rc = GRP_mergeObjects(ctx, area, o, t, DA_CLASS_FIGURE);
      if (rc != 1) return rc;
      OBJ_top(t)->attr = kept;
    }
    o = next;
  }
  return 1;
}

}  // namespace

int32_t NTA_isOpenBoxCached(DA_CTX* ctx, DA_REGION* leaf) {
  if (!ctx || !leaf || !leaf->detail) return 0;
  DA_DETAIL* d = leaf->detail;
  // The asked bit tells a cached no from a question not yet put, so the edge test runs once per
  // detail record even when its answer is no.
  if (!(d->detailFlags & NTA_OPENBOX_ASKED)) {
    const int32_t open = EDG_isOpenBox(ctx, leaf);
    d->detailFlags |= NTA_OPENBOX_ASKED | (open ? NTA_OPENBOX_YES : 0);
  }
  return (d->detailFlags & NTA_OPENBOX_YES) ? 1 : 0;
}

int32_t NTA_relatePair(DA_CTX* ctx, DA_OBJ* o, DA_OBJ* p, NTA_RELATION* rel) {
  if (!ctx || !o || !p || !rel) return 0;
  // Members speak for their group: both sides are replaced by their topmost objects before
  // anything is compared.
  DA_OBJ* x = OBJ_top(o);
  DA_OBJ* y = OBJ_top(p);
  int32_t partial = 0;
  if (x->cls == DA_CLASS_FIGURE && y->cls == DA_CLASS_PICTURE) {
    if (!isLargePicture(ctx, y)) {
      const DA_REGION* ly = NTG_firstLeaf(y);
      const DA_REGION* lx = NTG_firstLeaf(x);
      // The first figure to meet a small picture keeps it, because a set chain link is not
      // overwritten. The pair gets no relation bits, not even the ink ones.
      if (ly && lx && ly->container == lx->container && !y->chain) y->chain = x;
      return 0;
    }
    // Each difference is positive where the picture's edge lies inside the figure's. A figure from
    // 10 to 100 and a picture from 20 to 90 give 10 and 10. Equal boxes give four zeros and count
    // as containing, since that test comes first.
    const int16_t dx0 = int16_t(y->box.x0 - x->box.x0), dx1 = int16_t(x->box.x1 - y->box.x1);
    const int16_t dy0 = int16_t(y->box.y0 - x->box.y0), dy1 = int16_t(x->box.y1 - y->box.y1);
    if (dx0 >= 0 && dx1 >= 0 && dy0 >= 0 && dy1 >= 0)
      rel->contains = 1;
    else if (dx0 <= 0 && dx1 <= 0 && dy0 <= 0 && dy1 <= 0)
      rel->inside = 1;
    else
      partial = 1;
  }
  // The ink tests run for any pairing of classes that gets here, in both directions, since a box
  // can meet another's box without touching its ink.
  if (RSP_boxHitsInk(x->box, y)) rel->meets = 1;
  if (RSP_boxHitsInk(y->box, x)) rel->metBy = 1;
  return partial;
}

int32_t NTA_relateInnerAreas(DA_CTX* ctx, DA_OBJ* o, DA_REGION* z, NTA_RELATION* rel) {
  if (!ctx || !o || !z || !rel) return 0;
  int32_t partial = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* h = z->innerFirst; h && cap--; h = static_cast<DA_REGION*>(h->next)) {
    if (h->cls != DA_CLASS_AREA || !OBJ_boxesMeet(h->box, o->box)) continue;
    const DA_AREA* a = h->detail ? h->detail->areaRec : nullptr;
    if (!a) continue;
    for (const DA_OBJLIST* list : {&a->nonText2, &a->nonText1}) {
      uint64_t n = OBJ_walkCap(ctx);
      for (DA_OBJ* q = list->first; q && n--; q = q->nextSibling) {
        if (!isNonText(q) || !OBJ_boxesMeet(q->box, o->box)) continue;
        // A fresh record for each object lets the ink relations of figures through, while
        // containing, inside and partial overlap are taken from pictures alone.
        NTA_RELATION found;
        const int32_t p = NTA_relatePair(ctx, o, q, &found);
        rel->meets |= found.meets;
        rel->metBy |= found.metBy;
        if (q->cls != DA_CLASS_PICTURE) continue;
        rel->contains |= found.contains;
        rel->inside |= found.inside;
        partial |= p;
      }
    }
  }
  return partial;
}

int32_t NTA_relateToNeighbours(DA_CTX* ctx, DA_OBJ* o, DA_REGION* owner, NTA_RELATION* rel) {
  if (!rel) return 0;
  *rel = NTA_RELATION{};
  if (!ctx || !o || !owner) return 0;
  int32_t partial = 0;
  const DA_AREA* area = owner->detail ? owner->detail->areaRec : nullptr;
  if (area) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* p = area->nonText2.first; p && cap--; p = p->nextSibling) {
      if (p == o || (p->flags & DA_FLAG_MERGED) || !isNonText(p)) continue;
      if (OBJ_boxesMeet(p->box, o->box)) partial |= NTA_relatePair(ctx, o, p, rel);
    }
  }
  // A leaf is also compared with the owner's inner regions; a group is compared with the group
  // list only.
  if (OBJ_isLeaf(o)) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_REGION* p = owner->innerFirst; p && cap--; p = static_cast<DA_REGION*>(p->next)) {
      if (p == o || !isNonText(p)) continue;
      if (OBJ_boxesMeet(p->box, o->box)) partial |= NTA_relatePair(ctx, o, p, rel);
    }
  }
  // Only figures go on to look at the pictures and figures found in the areas inside them. A
  // composite figure does this through each of its leaf members of the figure class.
  if (o->cls != DA_CLASS_FIGURE) return partial;
  if (DA_REGION* leaf = OBJ_leaf(o)) return partial | NTA_relateInnerAreas(ctx, o, leaf, rel);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* m = o->firstChild; m && cap--; m = m->nextSibling) {
    DA_REGION* leaf = OBJ_leaf(m);
    if (leaf && m->cls == DA_CLASS_FIGURE) partial |= NTA_relateInnerAreas(ctx, o, leaf, rel);
  }
  return partial;
}

void NTA_componentAttributes(DA_CTX* ctx, DA_OBJ* l) {
  if (!ctx || !l) return;
  const uint64_t b = NTG_area(l);
  // The area is the divisor of the percentages below.
  if (!b) return;
  const uint32_t u = ctx->sizes.unitSmall, c = ctx->sizes.unitChar;
  const int64_t large = ctx->sizes.unitLarge;
  const uint64_t i = uint64_t{OBU_inkSum(l)} * 100 / b, f = uint64_t{OBU_filledSum(l)} * 100 / b;
  const uint64_t specks = NTF_speckSum(l), page = NTG_pageArea(ctx);
  DA_REGION* leaf = OBJ_leaf(l);
  const uint32_t cells = OBU_cellMapPercent(ctx, l->box.x0, l->box.y0, l->box.x1, l->box.y1);
  // Three ways to be textured: any specks where the cell map is over 25 percent, a speck sum above
  // 0.15 percent of the box with a nonzero cell share, or the texture test itself. For a box of
  // 100000 pixels the second way starts at a speck sum of 151.
  if ((cells > 25 && specks > 0) || (specks * 10000 > b * 15 && cells != 0) ||
      NTA_isTextured(ctx, l))
    l->attr |= NTA_TEXTURED;
  if (leaf && leaf->detail && leaf->detail->verdict == 2) l->attr |= NTA_LINELIKE;
  if (l->width <= u || l->height <= u) return;
  // Boxes above these limits are judged by several density rules; the rest need more than 55
  // percent ink.
  const uint64_t c15 = 3 * c / 2, wide = uint64_t(large + c) / 2;
  if (b > c15 * c15 && l->width > wide && l->height > wide) {
    // The second rule asks for less ink as the box takes more of the page: a box covering half of
    // it adds 10, so 41 percent is enough. The third accepts over 12 percent ink when the box
    // covers more than 95 percent of the page.
    if (i > 45 || (b > 16ull * c * c && page && i + b * 20 / page > 50) ||
        (b * 100 > page * 95 && l->width > 12 * c && l->height > 12 * c && i > 12) ||
        NTA_hasDensePatch(ctx, l))
      l->attr |= NTA_DENSE;
  } else if (i > 55) {
    l->attr |= NTA_DENSE;
  }
  // Without a leaf and its detail the count is 0, which ends the function below before the edge
  // tests that need a leaf.
  const int32_t s = (leaf && leaf->detail) ? EDG_countStraightSides(ctx, leaf) : 0;
  if ((l->attr & (NTA_TABLELIKE | NTA_EDGEDBOX | NTA_REVERSETEXT | NTA_DENSE)) ||
      int64_t{l->height} <= large || int64_t{l->width} <= large || i >= 50 || s <= 0)
    return;
  // An almost completely filled outline with little ink is a frame; inner text raises the allowed
  // ink from 25 to 40 percent.
  if (f > 90 && i < ((l->attr & NTA_INNERTEXT) ? 40u : 25u)) l->attr |= NTA_EDGEDBOX;
  if (i >= 30) return;
  if (NTA_isOpenBoxCached(ctx, leaf) || s > 2 || (leaf && EDG_hasStraightCorner(ctx, leaf) > 1)) {
    l->attr |= NTA_EDGEDBOX;
    return;
  }
  // The margin searched for border bars is one and a half small units, plus one more for boxes
  // over ten characters both ways: with unitSmall 4 it is 6 or 10.
  uint32_t m = 3 * u / 2;
  if (l->width > 10 * c && l->height > 10 * c) m += u;
  // One horizontal side and one vertical side are enough, each found either as bar rows or columns
  // or as a band.
  const bool across = NTA_topBarRows(ctx, leaf, m) || NTA_topBand(ctx, l, m) ||
                      NTA_bottomBarRows(ctx, leaf, m) || NTA_bottomBand(ctx, l, m);
  if (across && (NTA_leftBarColumns(ctx, leaf, m) || NTA_leftBand(ctx, l, m) ||
                 NTA_rightBarColumns(ctx, leaf, m) || NTA_rightBand(ctx, l, m)))
    l->attr |= NTA_EDGEDBOX;
}

void NTA_figureAttributes(DA_CTX* ctx, DA_OBJ* o) {
  if (!ctx || !o) return;
  const uint32_t c = ctx->sizes.unitChar;
  if (!OBJ_isComposite(o)) {
    NTA_componentAttributes(ctx, o);
  } else {
    const uint64_t g = NTG_area(o);
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* m = o->firstChild; m && cap--; m = m->nextSibling) {
      // Members are judged first, then hand their bits up according to their share of the group's
      // box. In a group of 10000, a member of 4000 passes on texture (20000 over 10000), but
      // neither edged box (8000) nor reverse text (16000 against 30000).
      NTA_componentAttributes(ctx, m);
      const uint16_t a = m->attr;
      const uint64_t ma = NTG_area(m);
      if (a & NTA_LINELIKE) o->attr |= NTA_LINELIKE;
      if (a & (NTA_INNERTEXT | NTA_REVERSETEXT)) o->attr |= NTA_INNERTEXT;
      if ((a & NTA_REVERSETEXT) && 4 * ma > 3 * g) o->attr |= NTA_REVERSETEXT;
      if (a & NTA_TABLELIKE) o->attr |= NTA_TABLELIKE;
      if ((a & NTA_EDGEDBOX) && 2 * ma > g) o->attr |= NTA_EDGEDBOX;
      if ((a & NTA_TEXTURED) && 5 * ma > g) o->attr |= NTA_TEXTURED;
      if ((a & NTA_DENSE) &&
          (int64_t{m->width} + m->height > ctx->sizes.unitLarge || 2 * ma > g))
        o->attr |= NTA_DENSE;
    }
    if (o->width > 2 * c && o->height > 2 * c && uint64_t{o->width} + o->height > 7ull * c) {
      const uint64_t c2 = uint64_t{c} * c;
      // The three pieces join without a jump: 64 minus 9 is 55, and 64 minus 36 is 28. A group of
      // 20 character squares needs more than 44 percent ink.
      const uint64_t t = g < 9 * c2 ? 55 : g > 36 * c2 ? 28 : 64 - g / c2;
      if (OBU_inkPercent(o) > t) o->attr |= NTA_DENSE;
    }
    // Text, table or density found in one member outweighs a line-like or edged-box bit from
    // another, so the weaker bits are taken back after the whole walk.
    if ((o->attr & NTA_LINELIKE) &&
        (o->attr & (NTA_INNERTEXT | NTA_REVERSETEXT | NTA_TABLELIKE | NTA_DENSE)))
      o->attr &= uint16_t(~NTA_LINELIKE);
    if ((o->attr & NTA_EDGEDBOX) && (o->attr & (NTA_REVERSETEXT | NTA_TABLELIKE | NTA_DENSE)))
      o->attr &= uint16_t(~NTA_EDGEDBOX);
  }
  // These are the size and ink limits under which BOX_checkReverseBands looks for no bands,
  // applied here to leaves and groups alike.
  const int64_t small = 3 * int64_t{ctx->sizes.unitLarge} / 4;
  if (o->width < small && o->height < small && OBU_inkPercent(o) < 30)
    o->attr &= uint16_t(~(NTA_INNERTEXT | NTA_REVERSETEXT));
}

void NTA_pictureAttributes(DA_CTX* ctx, DA_OBJ* o, DA_REGION* owner, NTA_TEXTINDEX* textIndex) {
  if (!ctx || !o) return;
  // Set before any of the returns below, which only hold back the ink-table and small-picture
  // bits.
  o->attr |= NTA_LINELIKE;
  const uint32_t u = ctx->sizes.unitSmall, c = ctx->sizes.unitChar;
  const int64_t large = ctx->sizes.unitLarge;
  const uint64_t w = o->width, h = o->height;
  if (w <= u || h <= u) return;
  const uint64_t b = NTG_area(o), page = NTG_pageArea(ctx);
  const uint64_t i = uint64_t{OBU_inkSum(o)} * 100 / b;
  // Long strips end here: over 20 times as long as wide, or over 8 times once the short side
  // exceeds the large unit.
  if (h < w && w > (int64_t(h) > large ? 8 : 20) * h) return;
  if (w < h && h > (int64_t(w) > large ? 8 : 20) * w) return;
  if (u + h > NTG_pageWidth(ctx) && (i > 40 || w < c)) return;
  if (u + w > NTG_pageHeight(ctx) && (i > 40 || h < c)) return;
  const uint64_t c2 = uint64_t{c} * c;
  // The ink table is asked for pictures that are narrow, flat or very light, and only below half
  // the page. Text overlap must stay under four character squares and ink must be at least 5
  // percent.
  if ((w < 6 * c || h < 6 * c || i < 10) && 2 * b < page) {
    const DA_AREA* area = owner && owner->detail ? owner->detail->areaRec : nullptr;
    const uint64_t text = area ? NTA_textOverlapArea(area, o->box, textIndex) : 0;
    if (text < 4 * c2 && !NTA_hasDensePatch(ctx, o) && i >= 5 && i < inkTableLimit(b, c2))
      o->attr |= NTA_INKTABLEPICTURE;
  }
  const int64_t small = (large + u) / 2;
  if (int64_t(w) < small && int64_t(h) < small) {
    o->attr |= NTA_SMALLPICTURE;
    return;
  }
  // A picture too large for the first test can still be small if one side is under six characters
  // and ink, specks and cell share all stay below their limits.
  if ((w >= 6 * c && h >= 6 * c) || i >= 65 || uint64_t{NTF_speckSum(o)} * 100 / b >= 40 ||
      OBU_cellMapPercent(ctx, o->box.x0, o->box.y0, o->box.x1, o->box.y1) >= 20)
    return;
  o->attr |= NTA_SMALLPICTURE;
}

NTA_TEXTINDEX::~NTA_TEXTINDEX() {
  for (BXI_INDEX& l : lists) BXI_free(&l);
}

uint64_t NTA_textOverlapArea(const DA_AREA* area, const DA_BOX16& box, NTA_TEXTINDEX* text) {
  if (!area) return 0;
  const DA_OBJLIST* lists[3] = {&area->blocks, &area->lines, &area->loose};
  // An index made for another area is ignored and the lists are walked instead.
  if (text && text->area != area) text = nullptr;
  if (text && !text->built) {
    // Marked as built before trying, so a failed build is not repeated for every picture; the loop
    // stops at the first list that fails.
    text->built = true;
    text->on = true;
    for (int i = 0; i < 3 && text->on; ++i) text->on = BXI_build(&text->lists[i], lists[i]->first);
  }
  uint64_t sum = 0;
  // Only boxes that meet have a common area, so the index's meeting objects give the whole sum.
  if (text && text->on) {
    for (const BXI_INDEX& ix : text->lists)
      for (int64_t p = BXI_nextMeeting(&ix, BXI_NONE, box); p != BXI_NONE; p = BXI_nextMeeting(&ix, p, box))
        sum += NTG_interArea(BXI_at(&ix, p)->box, box);
    return sum;
  }
  for (const DA_OBJLIST* list : lists) {
    // No context is at hand for the usual walk limit, so a fixed one ends a looped list.
    uint64_t cap = uint64_t{1} << 32;
    for (const DA_OBJ* o = list->first; o && cap--; o = o->nextSibling)
      sum += NTG_interArea(o->box, box);
  }
  return sum;
}

int32_t NTA_classifyArea(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region || !region->detail || !region->detail->areaRec) return 1;
  DA_AREA* area = region->detail->areaRec;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = NTG_joinedFirst(area); o && cap--; o = NTG_joinedNext(area, o)) {
    // Pictures start from zero, while figures keep bits set earlier, such as the table and frame
    // bits of box analysis. All chain links are cleared, because NTA_relatePair reads a null link
    // as unclaimed.
    if (o->cls == DA_CLASS_PICTURE) o->attr = 0;
    o->chain = nullptr;
  }
  NTA_TEXTINDEX text(area);
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = NTG_joinedFirst(area); o && cap--; o = NTG_joinedNext(area, o))
    if (isNonText(o)) attributesOf(ctx, o, region, &text);
  // Merging waits until every object has its attributes, so no relation is measured against a
  // half-merged list.
  int32_t rc = mergeSmallPictures(ctx, area, &area->nonText1);
  if (rc == 1) rc = mergeSmallPictures(ctx, area, &area->nonText2);
  if (rc != 1) return rc;
  NTF_dropMergedGroups(ctx, &area->nonText2);
  OBU_purgeDeadObjects(ctx, area, 0);
  GRP_releaseEmptyGroups(ctx, &area->nonText2);
  return 1;
}

void NTA_classifyRegion(DA_CTX* ctx, DA_REGION* region, DA_REGION* pageRoot) {
  if (!ctx || !region || !pageRoot || !isNonText(region)) return;
  // Without a text index, the overlap sum walks the lists, and no merge follows at this level.
  attributesOf(ctx, region, pageRoot);
}
