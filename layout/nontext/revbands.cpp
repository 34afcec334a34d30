// layout/nontext/revbands.cpp: reverse-video bands (layout/nontext/revbands.h): the band
// search over a box's solid rows, the inverted extraction and analysis of one band, and the
// tests that tell the light sides of a frame from light content.
#include "layout/nontext/revbands.h"

#include <algorithm>
#include <utility>

#include "layout/core/components.h"
#include "layout/core/context.h"
#include "layout/core/drivers.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/nontext/reextract.h"
#include "layout/nontext/regionlists.h"
#include "layout/text/children.h"
#include "layout/text/inktests.h"

namespace {

// The verdict kind from which a band's content counts.
inline constexpr uint16_t BAND_CONTENT_VERDICT = 6;

// Finds dark bands in a box and reads the light content inside them. Runs of solid rows are picked
// from the box's stored rows, and each run is extracted again with the values swapped, so dark
// parts come out as 0 and light pieces as 1. Light pieces are then sorted into frame sides and
// content, the dark parts are analysed, and those with content are folded into one root per band.
// A root with a sufficient verdict joins the caller's chain. The context's flag template, options
// and cell maps are switched for the duration of a band and put back afterwards.
const DA_RUNROW* boxRow(const DA_REGION* b, int32_t y) {
  if (y < b->box.y0 || y > b->box.y1) return nullptr;
  const DA_RUNROW* row = OBU_leafRow(b, y - b->box.y0);
  return row && row->pairs && row->lastIndex >= 0 ? row : nullptr;
}

// A row is solid when its ink spans more than d, unless it is only the two thin sides of a
// frame far apart.
bool solidRow(const DA_CTX* ctx, const DA_RUNROW* row, int32_t d) {
  if (!row) return false;
  const DA_RUNPAIR* p = row->pairs;
  // The span runs from the first run's start to the last run's end, so light letters that split
  // the row do not make it less solid.
  if (int32_t{p[row->lastIndex].last} - p[0].first <= d) return false;
  // With d = 5 and unitChar = 20, runs 0..2 and 40..42 are both thin and 38 apart, so the row is
  // only two frame sides.
  if (row->lastIndex == 1 && p[0].last - p[0].first <= d && p[1].last - p[1].first <= d &&
      int64_t{p[1].first} - p[0].last > int64_t{ctx->sizes.unitChar})
    return false;
  return true;
}

int32_t bandOfRows(DA_CTX* ctx, DA_REGION* b, int32_t y0, int32_t y1, DA_REGION** first,
                   DA_REGION** last) {
  // One column is taken off each side below, so a box needs three columns to leave one. An empty
  // row range is no failure.
  if (b->width < 3 || y0 > y1) return 1;
  DA_EXTRACTDESC d{};
  d.rowTable = b->rowTable;
  // The row table starts at the box's top while y0 and y1 are page rows; firstRow ties the two
  // together.
  d.firstRow = b->box.y0;
  d.x0 = b->box.x0 + 1;
  d.x1 = b->box.x1 - 1;
  d.y0 = y0;
  d.y1 = y1;
  d.width = d.x1 - d.x0 + 1;
  d.height = y1 - y0 + 1;
  d.sourceRegion = b;
  return SRA_analyseBand(ctx, b, &d, first, last);
}

// Swapping is its own inverse, so the same call before and after a band restores the maps.
void swapCellMaps(DA_CTX* ctx) { std::swap(ctx->cellMap1, ctx->cellMap2); }

// Appends one area list to another; the objects name their new area.
void moveList(DA_OBJLIST* to, DA_OBJLIST* from, DA_AREA* area, uint64_t cap) {
  if (!from->first) return;
  for (DA_OBJ* o = from->first; o && cap--; o = o->nextSibling) o->area = area;
  from->first->prevSibling = to->last;
  if (to->last)
    to->last->nextSibling = from->first;
  else
    to->first = from->first;
  to->last = from->last;
  *from = DA_OBJLIST{};
}

// The content of a dark part with a verdict joins the root: its inner regions, its area lists
// and their counts; the part itself goes.
void foldIntoRoot(DA_CTX* ctx, DA_REGION* root, DA_REGION* v, bool firstBox) {
  // The root's area record must exist by now; SRA_bandAreas creates it before any folding.
  DA_AREA* ra = root->detail->areaRec;
  DA_AREA* va = v->detail->areaRec;
  const uint64_t cap = OBJ_walkCap(ctx);
  RGL_innerAppendAll(ctx, root, v);
  if (va) {
    moveList(&ra->loose, &va->loose, ra, cap);
    moveList(&ra->nonText1, &va->nonText1, ra, cap);
    moveList(&ra->lines, &va->lines, ra, cap);
    moveList(&ra->nonText2, &va->nonText2, ra, cap);
    moveList(&ra->blocks, &va->blocks, ra, cap);
    ra->looseCount += va->looseCount;
    ra->frameSideCount += va->frameSideCount;
  }
  // The first fold replaces the root's box, which still covers the whole extraction rectangle;
  // later folds only widen it. The root thus ends up spanning just the parts with content.
  if (firstBox)
    root->box = v->box;
  else
    OBJ_growBox(&root->box, v->box);
  // The part's inner regions were added to the root's count before, so only the part itself is
  // taken off here.
  RGL_innerRemove(root, v);
  RGL_dropDetail(ctx, v);
  LAE_pushRecord(&ctx->freeRegions, v);
}

// The dark parts that found content are folded into the root, the others queued for reclaim.
void keepContent(DA_CTX* ctx, DA_REGION* root) {
  const uint64_t cap = OBJ_walkCap(ctx);
  uint64_t steps = cap;
  bool firstBox = true;
  // Folding appends to the very list being walked, so the original last region is remembered as
  // the place to stop.
  DA_REGION* end = root->innerLast;  // regions appended by the folds are not walked
  for (DA_REGION* v = root->innerFirst; v && steps--;) {
    DA_REGION* next = v == end ? nullptr : static_cast<DA_REGION*>(v->next);
    // Light regions still directly in the root, such as frame sides, are left where they are.
    if (v->runValue == 0) {
      if (v->detail && v->detail->areaRec && v->detail->verdict >= BAND_CONTENT_VERDICT) {
        foldIntoRoot(ctx, root, v, firstBox);
        firstBox = false;
      } else {
        RGL_innerRemove(root, v);
        RGL_dropDetail(ctx, v);
        LAE_queueReclaim(ctx, v);
      }
    }
    v = next;
  }
  OBJ_setDims(root);
}

void appendBand(DA_REGION** first, DA_REGION** last, DA_REGION* root) {
  root->next = nullptr;
  root->prev = *last;
  if (*last)
    (*last)->next = root;
  else
    *first = root;
  *last = root;
}

}  // namespace

int32_t SRA_findReverseBands(DA_CTX* ctx, DA_REGION* b, DA_REGION** first, DA_REGION** last) {
  if (first) *first = nullptr;
  if (last) *last = nullptr;
  if (!ctx || !b || !first || !last || !b->rowTable) return 1;
  // The same measure serves twice: as the ink span a row must exceed and as the number of solid
  // rows a band must exceed.
  const int32_t d = static_cast<int32_t>(ctx->sizes.unitSmall) + 1;
  int32_t n = 0;
  // The loop runs one row past the box, so a band reaching the bottom edge is closed as well.
  for (int32_t y = b->box.y0; y <= b->box.y1 + 1; ++y) {
    if (y <= b->box.y1 && solidRow(ctx, boxRow(b, y), d)) {
      n += 1;
      continue;
    }
    // The first and last solid rows are trimmed off. With d = 5 and rows 10 to 15 solid, n is 6 at
    // y = 16 and the band becomes rows 11 to 14.
    if (n > d) {
      const int32_t rc = bandOfRows(ctx, b, y - n + 1, y - 2, first, last);
      // Bands found before a failure stay in the caller's chain.
      if (rc != 1) return rc;
    }
    n = 0;
  }
  return 1;
}

int32_t SRA_analyseBand(DA_CTX* ctx, DA_REGION* b, DA_EXTRACTDESC* desc, DA_REGION** first,
                        DA_REGION** last) {
  if (!ctx || !b || !desc || !first || !last) return 1;
  const uint16_t flagTemplate = ctx->flagTemplate;
  const uint16_t options = ctx->options;
  ctx->flagTemplate = static_cast<uint16_t>(ctx->flagTemplate | DA_FLAG_REVERSE);
  ctx->options =
      static_cast<uint16_t>(ctx->options | LAE_OPT_REVERSE_BAND | LAE_OPT_PAGE_EXTRACTION);
  swapCellMaps(ctx);
  DA_REGION* root = nullptr;
  // At factor 1 the stored rows are enough; at other factors the page itself is read within the
  // box's ink.
  int32_t rc = LAE_extractComponents(
      ctx, desc, ctx->factor == 1 ? SRA_invertedRowRuns : SRA_invertedPageRuns, &root);
  if (rc == 1) {
    // The page option applies to the extraction alone and is cleared before the areas are
    // analysed; the reverse-band option stays on.
    ctx->options = static_cast<uint16_t>(ctx->options & ~LAE_OPT_PAGE_EXTRACTION);
    rc = SRA_bandAreas(ctx, b, root);
  }
  if (rc == 1) {
    root->runValue = 0;
    root->container = b;
    root->cls = DA_CLASS_AREA;
    // The folds come before the verdict, so that the root is judged on the gathered content of its
    // dark parts.
    keepContent(ctx, root);
    ARS_regionVerdict(ctx, root);
  }
  swapCellMaps(ctx);
  if (rc == 1) {
    if (root->detail->verdict >= BAND_CONTENT_VERDICT) {
      appendBand(first, last, root);
    } else {
      RGL_dropDetail(ctx, root);
      LAE_queueReclaim(ctx, root);
    }
  }
  ctx->flagTemplate = flagTemplate;
  ctx->options = options;
  return rc;
}

namespace {

// Thickness and side must agree: a region one pixel wide counts only at the left or right border,
// one a pixel high only at the top or bottom.
bool isBorderSliver(const DA_REGION* i) {
  return (i->width == 1 && (i->leafFlags & (DA_LEAF_LEFT | DA_LEAF_RIGHT))) ||
         (i->height == 1 && (i->leafFlags & (DA_LEAF_TOP | DA_LEAF_BOTTOM)));
}

void dropRegion(DA_CTX* ctx, DA_REGION* k, DA_REGION* i) {
  RGL_innerRemove(k, i);
  RGL_releaseRegion(ctx, i);
}

// A light region inside the root that is no frame side joins the dark parts around it: P is
// the last dark part kept, N the region after the light one. Returns the region the walk goes
// on with (null when it ends).
DA_REGION* joinLight(DA_CTX* ctx, DA_REGION* root, DA_REGION* i, DA_REGION** pKept) {
  // The next region is read now, because removing the light one clears its links.
  DA_REGION* n = static_cast<DA_REGION*>(i->next);
  DA_REGION* p = *pKept;
  const uint64_t cap = OBJ_walkCap(ctx);
  if (!p && !n) return nullptr;  // alone in the root: it stays as it is
  // With no dark part before it, the light region goes into the next one. That one ends no higher
  // in key order, so its bottom needs no widening. It is returned to be tested in its own turn.
  if (!p) {
    n->box.x0 = std::min(n->box.x0, i->box.x0);
    n->box.y0 = std::min(n->box.y0, i->box.y0);
    OBJ_setDims(n);
    RGL_innerRemove(root, i);
    RGL_innerInsertByKey(n, i, nullptr, cap);
    return n;
  }
  // Nothing follows, so the last dark part grows to the right and downward, and the null returned
  // ends the walk.
  if (!n) {
    p->box.x1 = std::max(p->box.x1, i->box.x1);
    p->box.y1 = std::max(p->box.y1, i->box.y1);
    OBJ_setDims(p);
    RGL_innerRemove(root, i);
    RGL_innerAppend(p, i);
    return nullptr;
  }
  n->box.x0 = std::min(n->box.x0, p->box.x0);
  n->box.y0 = std::min(n->box.y0, p->box.y0);
  OBJ_setDims(n);
  RGL_innerRemove(root, i);
  RGL_innerRemove(root, p);
  // The light region follows P by key, so it belongs at the end of P's list, which must be in
  // order for the merge into N.
  RGL_innerAppend(p, i);
  RGL_innerTakeAll(ctx, n, p);
  // The speck count moves along with the content, since analyseDarkPart later weighs it against
  // the number of inner regions.
  n->speckCount += p->speckCount;
  p->speckCount = 0;
  LAE_queueReclaim(ctx, p);
  *pKept = n;
  return static_cast<DA_REGION*>(n->next);
}

// Step 2 of the band areas: border slivers out, frame sides marked, other light regions joined
// to the dark parts.
void joinDarkParts(DA_CTX* ctx, DA_REGION* b, DA_REGION* root) {
  const uint64_t cap = OBJ_walkCap(ctx);
  const uint32_t limit = ctx->sizes.unitSmall + 1;
  DA_REGION* kept = nullptr;
  uint64_t steps = cap;
  for (DA_REGION* i = root->innerFirst; i && steps--;) {
    DA_REGION* next = static_cast<DA_REGION*>(i->next);
    if (i->runValue == 0) {
      kept = i;
    } else if (isBorderSliver(i)) {
      dropRegion(ctx, root, i);
    } else if (SRA_isFrameSide(ctx, b, i)) {
      i->cls = DA_CLASS_FRAMESIDE;
      // A dark hole in a frame side can hold content of its own. If it encloses something and
      // exceeds the limit both ways, it becomes a direct part of the root. Linked at the head, it
      // lies behind this walk, but the later loop in SRA_bandAreas starts at the head and analyses
      // it.
      for (DA_REGION* h = i->innerFirst; h && steps--;) {
        DA_REGION* hn = static_cast<DA_REGION*>(h->next);
        if (h->innerFirst && h->width > limit && h->height > limit) {
          RGL_innerRemove(i, h);
          RGL_linkAfter(&root->innerFirst, &root->innerLast, nullptr, h);
          h->container = root;
          root->innerCount += 1;
        }
        h = hn;
      }
    } else {
      next = joinLight(ctx, root, i, &kept);
    }
    i = next;
  }
}

// Step 3 for one dark part: its own records, the clean-up and, when its inner regions look
// like content rather than specks, the region analysis.
int32_t analyseDarkPart(DA_CTX* ctx, DA_REGION* b, DA_REGION* v) {
  if (v->detail) RGL_dropDetail(ctx, v);
  v->detail = LAE_newDetail(ctx);
  if (!v->detail) return -6;
  v->detail->areaRec = LAE_newArea(ctx);
  if (!v->detail->areaRec) return -6;
  const uint32_t u = ctx->sizes.unitSmall;
  // A part with nothing inside, or smaller than unitSmall either way, keeps its fresh records and
  // is not analysed.
  if (!v->innerFirst || v->width < u || v->height < u) return 1;
  RGL_adoptInner(v, OBJ_walkCap(ctx));
  SRA_cleanBandArea(ctx, b, v);
  // The clean-up has just counted the frame sides, so they can be left out of the content count.
  const uint32_t sides = v->detail->areaRec->frameSideCount;
  const uint32_t n = v->innerCount > sides ? v->innerCount - sides : 0;
  const uint32_t s = v->speckCount;
  if (n == 0) return 1;
  // Specks may be at most about twice the content, and no more than equal to it from four regions
  // on. With n = 3, s = 7 passes and s = 8 fails; with n = 4, s = 4 passes and s = 5 fails.
  if (s / 2 <= n && !(n >= 4 && s > n)) {
    const int32_t rc = LAD_analyseRegion(ctx, v);
    if (rc != 1) return rc;
    DA_BOX16 box = RSP_EMPTY_BOX;
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_REGION* i = v->innerFirst; i && cap--; i = static_cast<DA_REGION*>(i->next)) {
      const DA_DETAIL* d = i->detail;
      // A figure counts towards the box with verdict 3, 4 or from 6 up.
      const bool figure = i->cls == DA_CLASS_FIGURE && d && d->verdict >= 3 && d->verdict != 5;
      if (i->cls == DA_CLASS_TEXT || i->cls == DA_CLASS_BOX || figure) OBJ_growBox(&box, i->box);
    }
    // The part shrinks to its recognised content; if nothing qualified, the box is still empty and
    // the part keeps its old one.
    if (box.x1 >= box.x0) {
      v->box = box;
      OBJ_setDims(v);
    }
    return 1;
  }
  RGL_reclaimInner(ctx, v);
  return 1;
}

}  // namespace

int32_t SRA_bandAreas(DA_CTX* ctx, DA_REGION* b, DA_REGION* root) {
  if (!ctx || !b || !root) return 1;
  if (root->detail) RGL_dropDetail(ctx, root);
  root->detail = LAE_newDetail(ctx);
  if (!root->detail) return -6;
  root->detail->areaRec = LAE_newArea(ctx);
  if (!root->detail->areaRec) return -6;
  // The joining comes first, as it merges and removes dark parts; the loop below needs the final
  // set.
  joinDarkParts(ctx, b, root);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* v = root->innerFirst; v && cap--; v = static_cast<DA_REGION*>(v->next)) {
    if (v->runValue != 0) continue;
    const int32_t rc = analyseDarkPart(ctx, b, v);
    if (rc != 1) return rc;
  }
  return 1;
}

void SRA_cleanBandArea(DA_CTX* ctx, DA_REGION* b, DA_REGION* v) {
  if (!ctx || !b || !v) return;
  DA_AREA* area = v->detail ? v->detail->areaRec : nullptr;
  const uint32_t speck = ctx->sizes.speckLimit;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* i = v->innerFirst; i && cap--;) {
    DA_REGION* next = static_cast<DA_REGION*>(i->next);
    i->container = v;
    // Slivers go before the frame-side test, which would otherwise be able to keep them as frame
    // sides.
    if (isBorderSliver(i)) {
      dropRegion(ctx, v, i);
    } else if (SRA_isFrameSide(ctx, b, i)) {
      i->cls = DA_CLASS_FRAMESIDE;
      i->origin = nullptr;
      if (area) area->frameSideCount += 1;
    } else if (i->width <= speck && i->height <= speck) {
      RGL_innerRemove(v, i);
      LAE_queueReclaim(ctx, i);
    } else {
      for (DA_REGION* h = i->innerFirst; h && cap--;) {
        DA_REGION* hn = static_cast<DA_REGION*>(h->next);
        // A hole touching the border is cut off by the rectangle rather than enclosed by the
        // piece, so it is removed and its pixels are deducted, never going below zero.
        if (h->leafFlags & DA_LEAF_BORDERS) {
          RGL_innerRemove(i, h);
          i->filledPixels -= std::min(i->filledPixels, h->filledPixels);
          LAE_queueReclaim(ctx, h);
        }
        h = hn;
      }
    }
    i = next;
  }
}

int32_t SRA_isFrameSide(DA_CTX* ctx, DA_REGION* b, DA_REGION* x) {
  if (!ctx || !b || !x) return 0;
  // The cells are walked backwards from the entry pointed at, so a null entry must stand before
  // the first cell.
  DA_REGION* const* cell =
      b->detail ? static_cast<DA_REGION* const*>(b->detail->cellArray) : nullptr;
  uint64_t cap = OBJ_walkCap(ctx);
  for (; cell && *cell && cap--; --cell) {
    const DA_REGION* z = *cell;
    // Cells are expected in ascending order of y1: once one ends above X, the earlier ones do too.
    if (z->box.y1 < x->box.y0) break;
    if (!OBJ_boxWithin(z->box, x->box)) continue;
    bool insideHole = false;
    for (const DA_REGION* h = x->innerFirst; h && !insideHole && cap--;
         h = static_cast<const DA_REGION*>(h->next))
      insideHole = OBJ_boxWithin(z->box, h->box);
    // A cell lying in a hole of X is merely surrounded by it. Otherwise each must have ink within
    // the other's box for X to be that cell's frame.
    if (!insideHole && RSP_boxHitsInk(z->box, x) && RSP_boxHitsInk(x->box, z)) return 1;
  }
  // Away from the band's border only a matching cell can make a frame side.
  if (!(x->leafFlags & DA_LEAF_BORDERS)) return 0;
  return SRA_borderMismatch(ctx, b, x) || SRA_longBorderRuns(ctx, x) ? 1 : 0;
}

int32_t SRA_longBorderRuns(DA_CTX* ctx, DA_REGION* x) {
  if (!ctx || !x) return 0;
  const int32_t h = x->height, w = x->width;
  auto longRun = [&](const DA_RUNROW* row) {
    // A run counts when it is long against the region's height: at height 10, a run from 5 to 25
    // just reaches the limit of 20.
    for (int32_t k = 0; row && row->pairs && k <= row->lastIndex; ++k)
      if (row->pairs[k].last - row->pairs[k].first >= 2 * h) return true;
    return false;
  };
  if ((x->leafFlags & DA_LEAF_TOP) && longRun(OBU_leafRow(x, 0))) return 1;
  if ((x->leafFlags & DA_LEAF_BOTTOM) && longRun(OBU_leafRow(x, h - 1))) return 1;
  auto edgeRows = [&](bool left) {
    int32_t run = 0;
    for (int32_t i = 0; i < h; ++i) {
      const DA_RUNROW* row = OBU_leafRow(x, i);
      const bool at =
          row && row->pairs && row->lastIndex >= 0 &&
          (left ? row->pairs[0].first == x->box.x0 : row->pairs[row->lastIndex].last == x->box.x1);
      // Only consecutive rows count, and a row that leaves the edge resets the tally. A region 3
      // wide needs 6 rows in a row.
      run = at ? run + 1 : 0;
      if (run >= 2 * w) return true;
    }
    return false;
  };
  if ((x->leafFlags & DA_LEAF_LEFT) && edgeRows(true)) return 1;
  if ((x->leafFlags & DA_LEAF_RIGHT) && edgeRows(false)) return 1;
  return 0;
}

namespace {

// X's first (or last) row is covered by one run of the box's row beside it.
bool coveredBeside(const DA_REGION* x, const DA_RUNROW* own, const DA_RUNROW* beside) {
  // An empty row has nothing to cover, so it raises no mismatch; a missing row beside a filled one
  // does.
  if (!own || !own->pairs || own->lastIndex < 0) return true;
  const int32_t s = own->pairs[0].first, e = own->pairs[own->lastIndex].last;
  (void)x;
  if (!beside) return false;
  const DA_RUNPAIR* found = nullptr;
  // Runs go from left to right, so this ends at the last run starting no later than e. For 20..30,
  // a run 5..40 covers it, but 5..24 and 27..40 do not, since the one found starts after 20.
  for (int32_t k = 0; k <= beside->lastIndex && beside->pairs[k].first <= e; ++k)
    found = &beside->pairs[k];
  return found && found->first <= s && found->last >= e;
}

}  // namespace

int32_t SRA_borderMismatch(DA_CTX* ctx, DA_REGION* b, DA_REGION* x) {
  if (!ctx || !b || !x) return 0;
  const uint32_t f = x->leafFlags;
  const bool top = f & DA_LEAF_TOP, bottom = f & DA_LEAF_BOTTOM;
  const bool left = f & DA_LEAF_LEFT, right = f & DA_LEAF_RIGHT;
  // These box rows lie just outside X and show whether dark ink closes it off there. They are null
  // beyond the box or where the row is empty.
  const DA_RUNROW* above = boxRow(b, x->box.y0 - 1);
  const DA_RUNROW* below = boxRow(b, x->box.y1 + 1);
  // A null row gives false here and is left to coveredBeside, which reports it as uncovered.
  auto startsRight = [&](const DA_RUNROW* r) { return r && r->pairs[0].first > x->box.x0; };
  auto endsLeft = [&](const DA_RUNROW* r) { return r && r->pairs[r->lastIndex].last < x->box.x1; };
  if (top && left && startsRight(above)) return 1;
  if (top && right && endsLeft(above)) return 1;
  if (bottom && left && startsRight(below)) return 1;
  if (bottom && right && endsLeft(below)) return 1;
  if (top && !coveredBeside(x, OBU_leafRow(x, 0), above)) return 1;
  if (bottom && !coveredBeside(x, OBU_leafRow(x, x->height - 1), below)) return 1;
  // The extraction left out the box's outer columns, so dark ink there must close off a light row
  // that reaches the border. With the box starting at 100 and a light row at 101, a box row whose
  // ink starts only at 104 means the light runs out of the box.
  for (int32_t i = 0; (left || right) && i < x->height; ++i) {
    const DA_RUNROW* row = OBU_leafRow(x, i);
    if (!row || !row->pairs || row->lastIndex < 0) continue;
    const DA_RUNROW* br = boxRow(b, x->box.y0 + i);
    if (left && row->pairs[0].first == x->box.x0 && (!br || br->pairs[0].first != b->box.x0))
      return 1;
    if (right && row->pairs[row->lastIndex].last == x->box.x1 &&
        (!br || br->pairs[br->lastIndex].last != b->box.x1))
      return 1;
  }
  return 0;
}
