// layout/nontext/boxes.cpp: box analysis (see boxes.h). The steps in order: detail record and
// rule test; thin strokes; the array of large inner regions with their run rows restored;
// table recognition; the analyse list, content list and cell array; the reverse-video test;
// the analysis of the inner regions as areas; the table and frame verdict; the attribute bits
// and the verdict kind by class.
//
// Work arrays come from the pool (not the scratch area: the re-extraction of the inner runs
// gives its scratch back whole) and go back when the box is judged; on an error they stay
// taken, since the whole work buffer goes with the failed analysis.
#include "layout/nontext/boxes.h"

#include <algorithm>

#include "layout/core/components.h"
#include "layout/core/context.h"
#include "layout/core/drivers.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/rules.h"
#include "layout/core/sides.h"
#include "layout/core/stages.h"
#include "layout/core/tables.h"
#include "layout/nontext/attributes.h"
#include "layout/nontext/geometry.h"
#include "layout/nontext/revbands.h"
#include "layout/nontext/tablecells.h"
#include "layout/nontext/tablegrid.h"

namespace {

// Bounds the recursion of innerTextWalk through nested figures and boxes.
inline constexpr uint32_t DEPTH_MAX = 32;
inline constexpr uint32_t CLASS_CELL_PENDING = DA_CLASS_INNERPENDING;

// State shared by the steps of one box. The counts c1 and c2 come from the table and frame
// searches and later open the matching verdict steps; ink gathers the filled pixels that the
// sorted inner regions account for, which reverseTest weighs against the whole box.
struct BoxWork {
  DA_REGION** cand = nullptr;  // large inner regions, null-terminated
  uint64_t candBytes = 0;
  uint32_t n = 0;
  DA_REGION** block = nullptr;  // analyse list, content list, cell array in one pool block
  uint64_t blockBytes = 0;
  DA_REGION** analyse = nullptr;
  DA_REGION** content = nullptr;
  DA_REGION** cells = nullptr;  // cells[0] is the leading null
  uint32_t analyseCount = 0, contentCount = 0, cellCount = 0;
  DA_OBJ* chainFirst = nullptr;  // the new inner areas, through the sibling links
  DA_OBJ* chainLast = nullptr;
  uint64_t ink = 0;
  uint32_t c1 = 0, c2 = 0;
};

DA_REGION* nextRegion(const DA_REGION* r) { return static_cast<DA_REGION*>(r->next); }

// Only the detail record goes back; an area record it holds must be returned by the caller first.
// Clearing the pointer keeps the record from being returned twice.
void giveBackDetail(DA_CTX* ctx, DA_REGION* r) {
  if (!r->detail) return;
  LAE_pushRecord(&ctx->freeDetails, r->detail);
  r->detail = nullptr;
}

void chainAppend(BoxWork* w, DA_REGION* r) {
  OBJ_linkAfter(&w->chainFirst, &w->chainLast, w->chainLast, r);
}
void chainRemove(BoxWork* w, DA_REGION* r) {
  OBJ_unlinkFrom(&w->chainFirst, &w->chainLast, r);
  // Cleared so that no stale neighbour is left in a region that has gone off the chain.
  r->nextSibling = r->prevSibling = nullptr;
}

// Step 5: every inner region names the box as container; the large ones enter the array,
// which holds at most the inner count the box records.
int32_t candidateArray(DA_CTX* ctx, DA_REGION* box, BoxWork* w) {
  const uint32_t room = box->innerCount;
  w->candBytes = (uint64_t{room} + 2) * sizeof(DA_REGION*);
  w->cand = static_cast<DA_REGION**>(LAE_poolTake(ctx, w->candBytes));
  if (!w->cand) return -6;
  // Two and a half small units, rounded down: with unitSmall 5 the limit is 12, and one side
  // reaching it is enough.
  const uint32_t limit = 5 * ctx->sizes.unitSmall / 2;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* r = box->innerFirst; r && cap--; r = nextRegion(r)) {
    r->container = box;
    // The room test guards against an inner list longer than its recorded count; regions beyond it
    // still get their container but stay out of the array.
    if (w->n < room && (r->width >= limit || r->height >= limit)) w->cand[w->n++] = r;
  }
  w->cand[w->n] = nullptr;
  return 1;
}

// Step 8 for one large inner region.
int32_t sortCandidate(DA_CTX* ctx, DA_REGION* x, BoxWork* w) {
  const uint32_t u = ctx->sizes.unitSmall, c = ctx->sizes.unitChar;
  const bool big = x->width > u + 1 && x->height > u + 1;
  const bool taken = (x->leafFlags & DA_LEAF_TABLETAKEN) != 0;
  bool inContent = false;
  // A region taken by a table becomes a cell if it is pending and has content, and is analysed
  // only if it is also big. A pending one that is not analysed still gets an area record of its
  // own, so it can stand in the chain like the others. A taken region of another class gives its
  // detail back.
  if (taken) {
    bool analysed = false;
    if (x->cls == CLASS_CELL_PENDING && x->innerFirst) {
      // Counting up before storing leaves slot 0 as the leading null.
      w->cells[++w->cellCount] = x;
      w->content[w->contentCount++] = x;
      inContent = true;
      if (big) {
        w->analyse[w->analyseCount++] = x;
        chainAppend(w, x);
        analysed = true;
      }
    }
    if (x->cls == CLASS_CELL_PENDING && !analysed) {
      if (!x->detail) x->detail = LAE_newDetail(ctx);
      if (!x->detail) return -6;
      x->detail->areaRec = LAE_newArea(ctx);
      if (!x->detail->areaRec) return -6;
      x->cls = DA_CLASS_AREA;  // an own area that is not analysed
      chainAppend(w, x);
    } else if (x->cls != CLASS_CELL_PENDING) {
      giveBackDetail(ctx, x);
    }
    // A cell piece counts with its whole box, other taken regions with their filled pixels.
    w->ink += (x->leafFlags & DA_LEAF_CELLPIECE) ? NTG_area(x) : x->filledPixels;
  } else if (x->innerFirst && big) {
    w->analyse[w->analyseCount++] = x;
    chainAppend(w, x);
  } else {
    giveBackDetail(ctx, x);
  }
  // With this option reverseTest returns at once, so the ink gathered below and the rest of the
  // content list would have no use.
  if (ctx->options & LAE_OPT_REVERSE_BAND) return 1;
  // The size asked for is more than a character one way and more than a third of one the other
  // way: with unitChar 30, 31 by 11 counts and 40 by 10 does not.
  if ((x->width > c && x->height > c / 3) || (x->height > c && x->width > c / 3))
    w->ink += x->filledPixels;
  // A cell that joined the content list above joins it once.
  if (x->innerFirst && !inContent) w->content[w->contentCount++] = x;
  return 1;
}

int32_t sortCandidates(DA_CTX* ctx, DA_REGION* box, BoxWork* w) {
  // A candidate enters each list at most once, so n entries plus two spare slots suffice; the cell
  // array uses both, for its leading and its closing null.
  const uint64_t slots = uint64_t{w->n} + 2;
  w->blockBytes = 3 * slots * sizeof(DA_REGION*);
  w->block = static_cast<DA_REGION**>(LAE_poolTake(ctx, w->blockBytes));
  if (!w->block) return -6;
  w->analyse = w->block;
  w->content = w->block + slots;
  w->cells = w->block + 2 * slots;
  w->cells[0] = nullptr;
  box->detail->cellArray = &w->cells[1];
  for (uint32_t i = 0; i < w->n; ++i) {
    const int32_t rc = sortCandidate(ctx, w->cand[i], w);
    if (rc != 1) return rc;
  }
  w->analyse[w->analyseCount] = nullptr;
  w->content[w->contentCount] = nullptr;
  w->cells[w->cellCount + 1] = nullptr;
  // Now at the last cell, from which the array can be read backwards to the leading null. Without
  // cells it points at that null.
  box->detail->cellArray = &w->cells[w->cellCount];
  return 1;
}

// Box areas of the text an area holds: the members of its blocks, its lines and its loose
// components.
uint64_t textBoxArea(const DA_AREA* a) {
  uint64_t s = 0;
  // A block counts through its members, so the gaps between them add nothing.
  for (const DA_OBJ* b = a->blocks.first; b; b = b->nextSibling)
    for (const DA_OBJ* m = b->firstChild; m; m = m->nextSibling) s += NTG_area(m);
  for (const DA_OBJ* l = a->lines.first; l; l = l->nextSibling) s += NTG_area(l);
  for (const DA_OBJ* o = a->loose.first; o; o = o->nextSibling) s += NTG_area(o);
  return s;
}

// Step 10: reverse-video bands and the text found in them.
int32_t reverseTest(DA_CTX* ctx, DA_REGION* box, BoxWork* w) {
  const uint32_t u = ctx->sizes.unitSmall;
  if (ctx->options & LAE_OPT_REVERSE_BAND) return 1;
  // Nothing is left to look for once the inner regions account for 95 percent of the filled
  // pixels: with 1000 filled, ink of 950 ends the test.
  if (!box->filledPixels || w->ink * 100 >= 95ull * box->filledPixels) return 1;
  if (box->width <= u + 1 || box->height <= u + 1) return 1;
  if (ctx->factor == 1 && !box->innerFirst && !box->speckCount) return 1;
  DA_REGION* first = nullptr;
  DA_REGION* last = nullptr;
  const int32_t rc = BOX_checkReverseBands(ctx, box, w->content, &first, &last);
  if (rc != 1) return rc;
  DA_DETAIL* d = box->detail;
  uint64_t cap = OBJ_walkCap(ctx);
  // The walk stops at the last band, since its next link need not be null.
  for (DA_REGION* v = first; v && cap--; v = v == last ? nullptr : nextRegion(v))
    if (v->detail) d->verdict = std::max(d->verdict, v->detail->verdict);
  uint64_t text = 0;
  cap = OBJ_walkCap(ctx);
  // BOX_checkReverseBands has already put the bands on this list; the reverse flag tells them from
  // other inner areas.
  for (DA_OBJ* e = d->innerAreaFirst; e && cap--; e = e->nextSibling) {
    const DA_REGION* r = OBJ_leaf(e);
    if ((e->flags & DA_FLAG_REVERSE) && r && r->detail && r->detail->areaRec)
      text += textBoxArea(r->detail->areaRec);
  }
  const uint64_t own = box->ownPixels, filled = box->filledPixels;
  // Own pixels and band text together exceeding the filled area mean reverse text. With 10000
  // filled and 7000 own, 3500 of text sets both bits. Text of 2000 does not, but with 1500 of ink
  // the sum is 10500 and the inner-text bit alone is set, provided the text exceeds one small unit
  // squared.
  if (own + text > filled)
    box->attr |= NTA_INNERTEXT | NTA_REVERSETEXT;
  else if (text > uint64_t{u} * u && w->ink + own + text > filled)
    box->attr |= NTA_INNERTEXT;
  return 1;
}

// Step 11: the inner regions analysed; those without content worth keeping leave the chain.
int32_t analyseInner(DA_CTX* ctx, DA_REGION* box, BoxWork* w) {
  DA_DETAIL* d = box->detail;
  for (uint32_t i = 0; i < w->analyseCount; ++i) {
    DA_REGION* e = w->analyse[i];
    // reverseTest marked this region because band text covers it, so it is dropped without
    // analysis and the same text is not found twice.
    if (e->leafFlags & DA_LEAF_PICTUREMEMBER) {
      e->cls = DA_CLASS_NONE;
      chainRemove(w, e);
      continue;
    }
    if (!e->detail) e->detail = LAE_newDetail(ctx);
    if (!e->detail) return -6;
    const int32_t rc = LAD_analyseRegion(ctx, e);
    if (rc != 1) return rc;
    const uint16_t k = e->detail->verdict;
    // The box takes over the highest verdict even from regions that are dropped further down.
    d->verdict = std::max(d->verdict, k);
    // Cells of a table stay in the chain whatever their verdict.
    if (e->leafFlags & DA_LEAF_TABLETAKEN) continue;
    const bool notPicture = box->cls != DA_CLASS_PICTURE;
    // Verdict 6 and above stays in any box, 4 and 5 only if the box is not a picture, and 3 needs
    // two straight sides on the region or on the box as well.
    bool stays = k >= 6 || ((k == 4 || k == 5) && notPicture);
    if (!stays && k == 3 && notPicture)
      stays = EDG_countStraightSides(ctx, e) >= 2 || EDG_countStraightSides(ctx, box) >= 2;
    if (stays) continue;
    chainRemove(w, e);
    // The area record goes back before the detail, because the detail holds the pointer to it.
    if (e->detail->areaRec) LAE_pushRecord(&ctx->freeAreas, e->detail->areaRec);
    giveBackDetail(ctx, e);
    // innerTextWalk passes over inner regions of this class.
    e->cls = DA_CLASS_NONE;
  }
  if (w->chainFirst) {  // the chain goes in front of what the list held (the bands)
    w->chainLast->nextSibling = d->innerAreaFirst;
    if (d->innerAreaFirst)
      d->innerAreaFirst->prevSibling = w->chainLast;
    else
      d->innerAreaLast = w->chainLast;
    d->innerAreaFirst = w->chainFirst;
  }
  return 1;
}

// Compares each pair once; an empty list or a single area counts as separate.
bool innerAreasSeparate(const DA_DETAIL* d) {
  for (const DA_OBJ* a = d->innerAreaFirst; a; a = a->nextSibling)
    for (const DA_OBJ* b = a->nextSibling; b; b = b->nextSibling)
      if (OBJ_boxesMeet(a->box, b->box)) return false;
  return true;
}

// Only the text lists of the reverse areas count; text deeper inside their figures is not looked
// for.
bool reverseInnerText(const DA_DETAIL* d) {
  for (const DA_OBJ* e = d->innerAreaFirst; e; e = e->nextSibling) {
    const DA_REGION* r = OBJ_leaf(e);
    if (!(e->flags & DA_FLAG_REVERSE) || !r || !r->detail || !r->detail->areaRec) continue;
    const DA_AREA* a = r->detail->areaRec;
    if (a->loose.first || a->lines.first || a->blocks.first) return true;
  }
  return false;
}

// What the table and frame steps find out for the attribute bits. The sums cover the candidates
// visited, so they are incomplete when tableCandidates stops early at one that fills the box.
struct TableVerdict {
  bool weighty = false, large = false;
  uint64_t areaSum = 0, memberSum = 0;
};

// Step 13.1: a candidate reaching all four sides makes the box a table.
void tableCandidates(DA_CTX* ctx, DA_REGION* box, TableVerdict* t) {
  // The tolerance for reaching a side: with unitSmall 4, a candidate may end up to 8 pixels short
  // of each edge.
  const int32_t m = int32_t(2 * ctx->sizes.unitSmall);
  const uint32_t c = ctx->sizes.unitChar;
  DA_DETAIL* d = box->detail;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_TABLECAND* k = d->tableFirst; k && cap--; k = static_cast<DA_TABLECAND*>(k->next)) {
    t->areaSum += NTG_area(k);
    if (k->box.y0 - box->box.y0 <= m && box->box.y1 - k->box.y1 <= m &&
        k->box.x0 - box->box.x0 <= m && box->box.x1 - k->box.x1 <= m) {
      box->cls = DA_CLASS_BOX;
      d->verdict = 9;
      // Done only when the box has this one candidate.
      if (d->tableFirst == d->tableLast) TBL_setTableFlags(ctx, box, k);
      return;
    }
    // A candidate thinner than a character and no more than half the box in that direction carries
    // no weight, though its area and members still enter the sums.
    const bool small = (k->width < c && 2u * k->width <= box->width) ||
                       (k->height < c && 2u * k->height <= box->height);
    if (!small && k->memberCount >= 1) t->weighty = true;
    t->memberSum += k->memberCount;
    if (k == d->tableLast) break;
  }
}

// Step 13.3: a box that frames one large region of content.
void framedRegion(DA_CTX* ctx, DA_REGION* box, const BoxWork* w, TableVerdict* t) {
  const uint32_t slack = 3 * ctx->sizes.unitSmall / 2;
  DA_DETAIL* d = box->detail;
  for (uint32_t i = 0; i < w->n; ++i) {
    const DA_REGION* x = w->cand[i];
    // The region must nearly fill the box both ways: with unitSmall 4 the slack is 6, so a box 100
    // wide needs a region at least 94 wide.
    if (x->width + slack < box->width || x->height + slack < box->height) continue;
    uint64_t count = 0;
    if ((x->cls == DA_CLASS_AREA || x->cls == DA_CLASS_BOXINNER) && x->detail &&
        x->detail->areaRec) {
      const DA_AREA* a = x->detail->areaRec;
      for (const DA_OBJLIST* l : {&a->blocks, &a->lines, &a->loose})
        for (const DA_OBJ* o = l->first; o; o = o->nextSibling) ++count;
    }
    if ((x->detail && x->detail->verdict != 0) || count != 0) {
      // The first framing region with content decides. If inner areas overlap, the box keeps its
      // class, and the search ends all the same.
      if (innerAreasSeparate(d)) {
        box->cls = DA_CLASS_BOX;
        d->verdict = 8;
      }
      break;
    }
    // An empty region that fills the box makes it a large frame, and the search goes on.
    t->large = true;
  }
  if (box->cls != DA_CLASS_BOX &&
      (box->width > ctx->sizes.unitChar || box->height > ctx->sizes.unitChar))
    t->large = true;
}

// Steps 13 and 14: class 13 for tables and framed boxes, attribute bits 0x80 and 0x100.
void tableAndFrame(DA_CTX* ctx, DA_REGION* box, const BoxWork* w) {
  TableVerdict t;
  DA_DETAIL* d = box->detail;
  if (w->c1 > 0) tableCandidates(ctx, box, &t);
  // Text in a reverse area overrules the table: the box becomes a figure even if tableCandidates
  // had just given it class box and verdict 9. verdictByClass then turns that into 7.
  if (w->c1 > 0 && reverseInnerText(d)) {
    box->cls = DA_CLASS_FIGURE;
  } else if (w->c2 > 0 && box->cls != DA_CLASS_BOX) {
    framedRegion(ctx, box, w, &t);
  }
  const uint64_t area = NTG_area(box);
  // One weighty candidate is enough whatever the class. Otherwise the candidates must cover over
  // three quarters of the box, such as 7600 of 10000, or over half the filled pixels with more
  // members than the small unit.
  if (t.weighty) {
    box->attr |= NTA_TABLELIKE;
  } else if (box->cls != DA_CLASS_BOX &&
             (4 * t.areaSum > 3 * area ||
              (2 * t.areaSum > box->filledPixels && t.memberSum > ctx->sizes.unitSmall))) {
    box->attr |= NTA_TABLELIKE;
  } else if (t.large && (int64_t{box->height} > ctx->sizes.unitLarge ||
                         int64_t{box->width} > ctx->sizes.unitLarge)) {
    // Reached only when the table tests gave nothing, so this function sets at most one of the two
    // bits.
    box->attr |= NTA_EDGEDBOX;
  }
}

// Step 15: the verdict kind by class.
void verdictByClass(DA_CTX* ctx, DA_REGION* box, const BoxWork* w) {
  DA_DETAIL* d = box->detail;
  // Read once, since the branches below overwrite the field. A box of class DA_CLASS_BOX matches
  // neither branch and keeps its 8 or 9.
  const uint16_t k = d->verdict;
  // A figure with tables, or with a frame and inner areas, gets 7. Verdicts 0, 2 and 5 become 2,
  // and 1 turns the box back into a picture. Verdict 3 depends on two straight sides, and the
  // remaining values give 7.
  if (box->cls == DA_CLASS_FIGURE) {
    if (w->c1 > 0 || (w->c2 > 0 && d->innerAreaFirst))
      d->verdict = 7;
    else if (k == 0 || k == 2 || k == 5)
      d->verdict = 2;
    else if (k == 1)
      d->verdict = 1, box->cls = DA_CLASS_PICTURE;
    else if (k == 3)
      d->verdict = EDG_countStraightSides(ctx, box) >= 2 ? 7 : 2;
    else
      d->verdict = 7;
  } else if (box->cls == DA_CLASS_PICTURE) {
    // Strong inner content turns a picture into a figure: 6 and above give verdict 7, and 5 gives
    // 2. Lower values leave it a picture with verdict 1.
    if (k >= 6)
      d->verdict = 7, box->cls = DA_CLASS_FIGURE;
    else if (k == 5)
      d->verdict = 2, box->cls = DA_CLASS_FIGURE;
    else
      d->verdict = 1;
  }
}

void giveBackArrays(DA_CTX* ctx, DA_REGION* box, BoxWork* w) {
  if (w->block) LAE_poolFree(ctx, w->block, w->blockBytes);
  if (w->cand) LAE_poolFree(ctx, w->cand, w->candBytes);
  // The pointer led into the block just returned, so it must not outlive it.
  box->detail->cellArray = nullptr;
}

bool contains(const DA_OBJ* outer, const DA_OBJ* inner) {
  // Swaps the arguments, as OBJ_boxWithin takes the inner box first.
  return OBJ_boxWithin(inner->box, outer->box);
}

// Is `obj` (a region of the content list) covered by the text of band V?
bool coveredByBand(const DA_REGION* v, const DA_OBJ* obj) {
  const DA_AREA* a = v->detail ? v->detail->areaRec : nullptr;
  if (!a) return false;
  // The box of a block or line around the region is proof enough. A figure or box in the band must
  // also hold text that encloses it, which BOX_innerTextEncloses checks. Loose components do not
  // count.
  for (const DA_OBJLIST* l : {&a->blocks, &a->lines})
    for (const DA_OBJ* t = l->first; t; t = t->nextSibling)
      if (contains(t, obj)) return true;
  for (const DA_OBJ* f = a->nonText1.first; f; f = f->nextSibling) {
    const DA_REGION* r = OBJ_leaf(f);
    if ((f->cls == DA_CLASS_FIGURE || f->cls == DA_CLASS_BOX) && r && contains(f, obj) &&
        BOX_innerTextEncloses(r, obj))
      return true;
  }
  for (const DA_OBJ* g = a->nonText2.first; g; g = g->nextSibling) {
    if (g->cls != DA_CLASS_FIGURE && g->cls != DA_CLASS_BOX) continue;
    for (const DA_OBJ* m = g->firstChild; m; m = m->nextSibling) {
      const DA_REGION* r = OBJ_leaf(m);
      if (r && contains(m, obj) && BOX_innerTextEncloses(r, obj)) return true;
    }
  }
  return false;
}

int32_t innerTextWalk(const DA_REGION* x, const DA_OBJ* b, uint32_t depth) {
  // Verdicts below 3, verdict 5 and picture members end the search, as no text is looked for in
  // them.
  if (depth > DEPTH_MAX || !x->detail || x->detail->verdict < 3 || x->detail->verdict == 5 ||
      (x->leafFlags & DA_LEAF_PICTUREMEMBER))
    return 0;
  for (const DA_REGION* h = x->innerFirst; h; h = nextRegion(h)) {
    if (h->cls == DA_CLASS_NONE) continue;
    // Each level goes down two steps: from the region to the regions inside it, then to the
    // components inside those, where text can lie. Nested figures and boxes are searched in the
    // same way.
    for (const DA_REGION* q = h->innerFirst; q; q = nextRegion(q)) {
      if (q->cls == DA_CLASS_TEXT && contains(q, b)) return 1;
      if ((q->cls == DA_CLASS_FIGURE || q->cls == DA_CLASS_BOX) && innerTextWalk(q, b, depth + 1))
        return 1;
    }
  }
  return 0;
}

}  // namespace

int32_t BOX_innerTextEncloses(const DA_REGION* region, const DA_OBJ* obj) {
  return region && obj ? innerTextWalk(region, obj, 0) : 0;
}

// Like coveredByBand, but a block or line only has to meet the object's box. For figures and
// boxes, meeting is enough for the outer box, while the inner text must still enclose the object.
int32_t BOX_bandTextMeetsBox(const DA_REGION* band, const DA_OBJ* obj) {
  const DA_AREA* a = band && obj && band->detail ? band->detail->areaRec : nullptr;
  if (!a) return 0;
  for (const DA_OBJLIST* l : {&a->blocks, &a->lines})
    for (const DA_OBJ* t = l->first; t; t = t->nextSibling)
      if (OBJ_boxesMeet(t->box, obj->box)) return 1;
  for (const DA_OBJ* f = a->nonText1.first; f; f = f->nextSibling) {
    const DA_REGION* r = OBJ_leaf(f);
    if ((f->cls == DA_CLASS_FIGURE || f->cls == DA_CLASS_BOX) && r &&
        OBJ_boxesMeet(f->box, obj->box) && BOX_innerTextEncloses(r, obj))
      return 1;
  }
  for (const DA_OBJ* g = a->nonText2.first; g; g = g->nextSibling) {
    if (g->cls != DA_CLASS_FIGURE && g->cls != DA_CLASS_BOX) continue;
    for (const DA_OBJ* m = g->firstChild; m; m = m->nextSibling) {
      const DA_REGION* r = OBJ_leaf(m);
      if (r && OBJ_boxesMeet(m->box, obj->box) && BOX_innerTextEncloses(r, obj)) return 1;
    }
  }
  return 0;
}

int32_t BOX_checkReverseBands(DA_CTX* ctx, DA_REGION* box, DA_REGION** content,
                              DA_REGION** first, DA_REGION** last) {
  if (first) *first = nullptr;
  if (last) *last = nullptr;
  if (!ctx || !box || !box->detail || !first || !last) return 1;
  const int64_t small = 3 * int64_t{ctx->sizes.unitLarge} / 4;
  // A small box with little ink has no bands; the answer is 1 with both ends null, which callers
  // read as an empty list.
  if (box->height < small && box->width < small && OBU_inkPercent(box) < 30) return 1;
  const int32_t rc = SRA_findReverseBands(ctx, box, first, last);
  if (rc != 1) return rc;
  const uint64_t cap = OBJ_walkCap(ctx);
  // The band list ends at *last, whatever that band's next link holds.
  auto bandAfter = [&](DA_REGION* v) { return v == *last ? nullptr : nextRegion(v); };
  for (DA_REGION** ip = content; ip && *ip; ++ip) {
    DA_REGION* in = *ip;
    uint64_t n = cap;
    for (DA_REGION* v = *first; v && n--; v = bandAfter(v)) {
      if (in->leafFlags & DA_LEAF_BANDPIECE) {
        if (!OBJ_boxesMeet(v->box, in->box)) continue;
        // For a band piece, the parts inside it are judged instead of the piece itself: those that
        // band text meets become frame sides. The other bands are still tried, as several may
        // cross the piece.
        for (DA_REGION* j = in->innerFirst; j; j = nextRegion(j))
          if ((j->leafFlags & DA_LEAF_BANDPIECE) && OBJ_boxesMeet(j->box, v->box) &&
              BOX_bandTextMeetsBox(v, j))
            j->cls = DA_CLASS_FRAMESIDE;
        continue;
      }
      // Regions that belong to a table are never given up to a band.
      if (in->leafFlags & DA_LEAF_TABLETAKEN) break;
      // The flag makes analyseInner drop the region, and one covering band is enough to end the
      // search.
      if (contains(v, in) && coveredByBand(v, in)) {
        giveBackDetail(ctx, in);
        in->leafFlags |= DA_LEAF_PICTUREMEMBER;
        break;
      }
    }
  }
  DA_DETAIL* d = box->detail;
  uint64_t n = cap;
  for (DA_REGION* v = *first; v && n--;) {
    // The successor is fetched before the band is linked into the list of inner areas.
    DA_REGION* after = bandAfter(v);
    OBJ_linkAfter(&d->innerAreaFirst, &d->innerAreaLast, d->innerAreaLast, v);
    v = after;
  }
  return 1;
}

int32_t BOX_restoreInnerRuns(DA_CTX* ctx, DA_REGION* box) {
  if (!ctx || !box) return -6;
  if (!box->rowTable) return 1;  // nothing to re-extract from: the inner regions stay without rows
  DA_EXTRACTDESC desc{};
  desc.rowTable = box->rowTable;
  desc.firstRow = box->box.y0;
  desc.x0 = box->box.x0, desc.y0 = box->box.y0, desc.x1 = box->box.x1, desc.y1 = box->box.y1;
  desc.width = box->width;
  desc.height = box->height;
  desc.sourceRegion = box;
  const uint16_t options = ctx->options;
  // The options and the flag template are shared state, changed for this one extraction and put
  // back before its result is checked, so an error does not leave them altered.
  ctx->options = uint16_t((options | LAE_OPT_NOROWS_INK) & ~LAE_OPT_NOROWS_BACKGROUND);
  // New regions must carry the same piece flags as the box they are extracted from.
  if (box->leafFlags & DA_LEAF_BANDPIECE) ctx->leafFlagTemplate |= DA_LEAF_BANDPIECE;
  if (box->leafFlags & DA_LEAF_CELLPIECE)
    ctx->leafFlagTemplate |= DA_LEAF_BANDPIECE | DA_LEAF_CELLPIECE;
  DA_REGION* root = nullptr;
  const int32_t rc = LAE_reextractFromRuns(ctx, &desc, &root);
  ctx->options = options;
  ctx->leafFlagTemplate &= uint16_t(~(DA_LEAF_BANDPIECE | DA_LEAF_CELLPIECE));
  if (rc != 1) return rc;
  // The old and new lists are walked side by side, and the old one moves on only at a match. This
  // relies on both being in the same order; a new region that does not match gives its rows back.
  DA_REGION* old = box->innerFirst;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* nw = root->innerFirst; nw && cap--;) {
    DA_REGION* after = nextRegion(nw);
    // The same hole found again: same border flags and, so that its rows fit it, the same box.
    if (old && (old->leafFlags & DA_LEAF_BORDERS) == (nw->leafFlags & DA_LEAF_BORDERS) &&
        old->box.x0 == nw->box.x0 && old->box.y0 == nw->box.y0 && old->box.x1 == nw->box.x1 &&
        old->box.y1 == nw->box.y1) {
      // The rows change owner here. The new region's pointers are cleared before its record is
      // returned, so the rows are held by the old region alone.
      old->rowTable = nw->rowTable;
      old->runCount = nw->runCount;
      old->pairBlocks = nw->pairBlocks;
      old->lastStoredRow = nw->lastStoredRow;
      nw->rowTable = nullptr;
      nw->pairBlocks = nullptr;
      old = nextRegion(old);
    } else {
      LAE_freeRunRows(ctx, nw);
    }
    LAE_pushRecord(&ctx->freeRegions, nw);
    nw = after;
  }
  LAE_pushRecord(&ctx->freeRegions, root);
  return 1;
}

int32_t BOX_analyseBox(DA_CTX* ctx, DA_REGION* box) {
  if (!ctx || !box) return -6;
  if (!box->detail) box->detail = LAE_newDetail(ctx);
  if (!box->detail) return -6;
  // A box recognised as a rule is finished here. The next line takes back a rule class the box had
  // before but did not confirm.
  if (LAD_classifyRule(ctx, box)) return 1;
  if (box->cls == DA_CLASS_HRULE || box->cls == DA_CLASS_VRULE) box->cls = DA_CLASS_FIGURE;
  DA_DETAIL* d = box->detail;
  d->verdict = 0;
  const uint32_t u = ctx->sizes.unitSmall;
  // Filled pixels no more than width plus height plus four small units mean a thin stroke. A box
  // of 100 by 20 with unitSmall 4 is one up to 136 pixels. Regions taken by a table are exempt and
  // go through the full analysis.
  if (!(box->leafFlags & DA_LEAF_TABLETAKEN) &&
      int64_t{box->filledPixels} <= int64_t{box->width} + box->height + 4 * int64_t{u}) {
    d->verdict = 2;
    box->leafFlags |= DA_LEAF_PICTUREMEMBER;
    box->cls = DA_CLASS_FIGURE;
    return 1;
  }
  BoxWork w;
  int32_t rc = candidateArray(ctx, box, &w);
  // Rows come back before the table search and the inner analyses, which work on these regions.
  if (rc == 1 && w.n > 0) rc = BOX_restoreInnerRuns(ctx, box);
  // A region already taken by a table is not searched for tables again. Both counts then stay 0,
  // and tableAndFrame skips its table and frame steps.
  if (rc == 1 && w.n > 0 && !(box->leafFlags & DA_LEAF_TABLETAKEN)) {
    rc = TBL_findTables(ctx, box, w.cand, &w.c1);
    if (rc == 1) rc = TBL_frameInnerRegion(ctx, box, w.cand, &w.c2);
  }
  if (rc == 1) rc = sortCandidates(ctx, box, &w);
  if (rc != 1) return rc;
  // The class must be settled before analyseInner, which keeps fewer inner regions when the box is
  // a picture.
  if (box->cls == DA_CLASS_NONE) box->cls = DA_CLASS_PICTURE;
  // Runs before the inner analysis because it marks the regions that bands cover, which
  // analyseInner then leaves out.
  if ((rc = reverseTest(ctx, box, &w)) != 1) return rc;
  if ((rc = analyseInner(ctx, box, &w)) != 1) return rc;
  tableAndFrame(ctx, box, &w);
  verdictByClass(ctx, box, &w);
  // Verdicts 1 and 2 mean no inner text to look for; innerTextWalk stops at this flag.
  if (d->verdict == 1 || d->verdict == 2) box->leafFlags |= DA_LEAF_PICTUREMEMBER;
  giveBackArrays(ctx, box, &w);
  return 1;
}
