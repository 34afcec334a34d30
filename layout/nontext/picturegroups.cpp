// layout/nontext/picturegroups.cpp: the later steps of stage 26 (see arbitration.h): pictures
// of similar ink that overlap are grouped, the text lying on picture groups and on page-wide
// pictures is handed to the absorb rules, and text lines that are strokes, specks, rows of thin
// bars or clusters of dirt become pictures.
#include <algorithm>
#include <cstdlib>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/neighbours.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/runs.h"
#include "layout/nontext/arbitration.h"
#include "layout/nontext/finalpasses.h"
#include "layout/nontext/geometry.h"
#include "layout/text/inktests.h"

namespace {

bool pageSized(const DA_CTX* ctx, const DA_OBJ* o) {
  return uint64_t{o->height} * 100 / NTG_pageHeight(ctx) > 90 &&
         uint64_t{o->width} * 100 / NTG_pageWidth(ctx) > 90;
}
bool pageWide(const DA_CTX* ctx, const DA_OBJ* o) {
  return uint64_t{o->width} * 10 >= uint64_t{NTG_pageWidth(ctx)} * 8 ||
         uint64_t{o->height} * 10 >= uint64_t{NTG_pageHeight(ctx)} * 8;
}
uint32_t inkDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

bool isComplexFigure(const DA_OBJ* q) {
  const DA_REGION* r = OBJ_leaf(q);
  return r && r->detail && r->detail->verdict == 7;
}

// A figure leaf taken for a piece of the picture.
void figureToPicture(DA_CTX* ctx, DA_OBJ* q) {
  OBU_flagLeavesPicture(q);
  OBU_setClassDeep(ctx, q, DA_CLASS_PICTURE);
  NTF_releaseLeafDetails(ctx, q);
}

// Group Y joins group X: its members follow X's, its record goes back.
void joinGroup(DA_CTX* ctx, DA_AREA* area, DA_OBJ* x, DA_OBJ* y) {
  OBU_areaUnlink(area, y);
  GRP_absorbChildren(x, y);
  GRP_releaseRecord(ctx, y);
}

// Step 1 of the grouping for picture leaf P: the later leaves it belongs with. `*group` is the
// group made around P, or null; 1 or -6.
int32_t groupLaterLeaves(DA_CTX* ctx, DA_AREA* area, DA_OBJ* p, DA_OBJ** group,
                         DA_OBJ** firstKept) {
  const uint32_t i = OBU_inkPercent(p);
  const uint64_t b = NTG_area(p);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* q = p->nextSibling; q && cap--;) {
    DA_OBJ* next = q->nextSibling;
    bool joined = false;
    if (!pageSized(ctx, q) && OBJ_boxesMeet(q->box, p->box)) {
      if (q->cls == DA_CLASS_FIGURE && !isComplexFigure(q) &&
          (b > 20 * NTG_area(q) || (b > 3 * NTG_area(q) && NTG_coverage(p, q) > 50)))
        figureToPicture(ctx, q);
      if (q->cls == DA_CLASS_PICTURE && inkDiff(OBU_inkPercent(q), i) <= 50 &&
          TPA_picturesBelongTogether(ctx, p, q)) {
        if (!*group) {
          *group = GRP_newGroup(ctx, p, DA_CLASS_PICTURE);
          if (!*group) return -6;
          OBU_areaAppend(area, *group);
        }
        GRP_addMember(ctx, *group, q);
        joined = true;
      }
    }
    if (!joined && !*firstKept) *firstKept = q;
    q = next;
  }
  return 1;
}

// Step 3 for one group X: one pass of leaves and later groups joining it; true when one did.
bool growGroup(DA_CTX* ctx, DA_AREA* area, DA_OBJ* x) {
  bool joined = false;
  const uint32_t ix = OBU_inkPercent(x);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* q = area->nonText1.first; q && cap--;) {
    DA_OBJ* next = q->nextSibling;
    if (!pageSized(ctx, q) && OBJ_boxesMeet(q->box, x->box)) {
      if (q->cls == DA_CLASS_FIGURE) {
        if (!isComplexFigure(q) && x->cls == DA_CLASS_PICTURE && NTG_area(x) > 20 * NTG_area(q)) {
          figureToPicture(ctx, q);
          GRP_addMember(ctx, x, q);
          joined = true;
        }
      } else if (q->cls == DA_CLASS_PICTURE && x->cls == DA_CLASS_PICTURE &&
                 inkDiff(OBU_inkPercent(q), ix) <= 50 && TPA_picturesBelongTogether(ctx, x, q)) {
        GRP_addMember(ctx, x, q);
        joined = true;
      }
    }
    q = next;
  }
  if (x->cls != DA_CLASS_PICTURE && x->cls != DA_CLASS_NOISE) return joined;
  // X's ink changes only when a group joins it: measured again then, not for every group it
  // meets (a walk over all of X's leaves each time made a page of many specks take minutes).
  uint32_t xInk = OBU_inkPercent(x);
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* y = x->nextSibling; y && cap--;) {
    DA_OBJ* next = y->nextSibling;
    if (OBJ_isComposite(y) && y->cls == x->cls && OBJ_boxesMeet(y->box, x->box) &&
        inkDiff(OBU_inkPercent(y), xInk) <= 50) {
      const uint64_t ratio = NTG_area(y) ? NTG_area(x) * 100 / NTG_area(y) : 0;
      const int32_t xo = std::min(x->box.x1, y->box.x1) - std::max(x->box.x0, y->box.x0) + 1;
      const int32_t yo = std::min(x->box.y1, y->box.y1) - std::max(x->box.y0, y->box.y0) + 1;
      const bool sideCovered = 3 * xo > 2 * x->width || 3 * xo > 2 * y->width ||
                               3 * yo > 2 * y->height || 3 * yo > 2 * x->height;
      if (TPA_picturesBelongTogether(ctx, x, y) || (ratio >= 67 && ratio <= 149 && sideCovered)) {
        joinGroup(ctx, area, x, y);
        xInk = OBU_inkPercent(x);
        joined = true;
      }
    }
    y = next;
  }
  return joined;
}

// The text a picture group lies on, and whatever else of non-text list 1 it mostly covers.
void textOnGroup(DA_AREA* area, DA_OBJ* x, TPA_CHAIN* chain) {
  for (DA_OBJ* b = area->blocks.first; b; b = b->nextSibling) {
    if (!OBJ_boxesMeet(b->box, x->box)) continue;
    b->attr |= AST_ATTR_ON_PICTURE;
    if (static_cast<DA_GROUP*>(b)->memberCount == 1 || NTG_coverage(x, b) > 50)
      TPA_chainAdd(chain, b);
  }
  for (DA_OBJ* l = area->lines.first; l; l = l->nextSibling) {
    if (!OBJ_boxesMeet(l->box, x->box)) continue;
    l->attr |= AST_ATTR_ON_PICTURE;
    if (NTG_coverage(x, l) > 50) TPA_chainAdd(chain, l);
  }
  for (DA_OBJ* o = area->nonText1.first; o; o = o->nextSibling)
    if (o->cls != DA_CLASS_NOISE && NTG_coverage(x, o) > 50) TPA_chainAdd(chain, o);
}

// The text a page-wide picture lies on: what comes within two small units of its ink.
void textNearInk(DA_CTX* ctx, DA_AREA* area, DA_OBJ* p, TPA_CHAIN* chain) {
  const int32_t m = int32_t(2 * ctx->sizes.unitSmall);
  for (DA_OBJLIST* list : {&area->blocks, &area->lines})
    for (DA_OBJ* t = list->first; t; t = t->nextSibling) {
      if (!OBJ_boxesMeet(t->box, p->box)) continue;
      t->attr |= AST_ATTR_ON_PICTURE;
      DA_BOX16 g = t->box;
      if (g.x0 > m) g.x0 = uint16_t(g.x0 - m);
      if (g.y0 > m) g.y0 = uint16_t(g.y0 - m);
      if (g.x1 < 32767 - m) g.x1 = uint16_t(g.x1 + m);
      if (g.y1 < 32767 - m) g.y1 = uint16_t(g.y1 + m);
      if (RSP_boxHitsInk(g, p)) TPA_chainAdd(chain, t);
    }
}

// A line taken for a picture: filed again as a class-4 group of picture members.
void lineToPicture(DA_CTX* ctx, DA_AREA* area, DA_OBJ* l) {
  OBU_areaUnlink(area, l);
  TBR_flattenGroup(ctx, l);
  OBU_setClassDeep(ctx, l, DA_CLASS_PICTURE);
  OBU_areaAppend(area, l);
  OBU_flagLeavesPicture(l);
}

// No text object keeps a neighbour link to `gone`, which is no text any more, and it keeps none.
void forgetNeighbour(DA_AREA* area, DA_OBJ* gone) {
  static constexpr struct {
    int32_t side, slot;
    uint8_t bits;
  } SIDES[] = {{DA_SIDE_LEFT, DA_DIST_LEFT, 0x03},
               {DA_SIDE_RIGHT, DA_DIST_RIGHT, 0x0C},
               {DA_SIDE_UP, DA_DIST_UP, 0x30},
               {DA_SIDE_DOWN, DA_DIST_DOWN, 0xC0}};
  for (DA_OBJLIST* list : {&area->blocks, &area->lines})
    for (DA_OBJ* o = list->first; o; o = o->nextSibling)
      for (const auto& s : SIDES) {
        DA_OBJ** link = s.side == DA_SIDE_LEFT    ? &o->left
                        : s.side == DA_SIDE_RIGHT ? &o->right
                        : s.side == DA_SIDE_UP    ? &o->up
                                                  : &o->down;
        if (*link != gone) continue;
        *link = nullptr;
        o->dist[s.slot] = 0x7FFF;
        o->relation = uint8_t(o->relation & ~s.bits);
      }
  OBU_resetNeighbours(gone);
}

// Neighbours among the area's blocks and lines (none kept from earlier passes); 1 or -6.
int32_t textNeighbours(DA_CTX* ctx, DA_AREA* area, uint32_t m) {
  uint64_t count = 0;
  for (DA_OBJLIST* list : {&area->blocks, &area->lines})
    for (DA_OBJ* o = list->first; o; o = o->nextSibling) {
      OBU_resetNeighbours(o);
      ++count;
    }
  if (count < 2) return 1;
  if (!LAE_scratchPushMark(ctx)) return -6;
  DA_OBJ** slot1 = OBU_newObjArray(ctx, count);
  if (!slot1) {
    LAE_scratchPopMark(ctx);
    return -6;
  }
  uint64_t n = 0;
  for (DA_OBJLIST* list : {&area->blocks, &area->lines})
    for (DA_OBJ* o = list->first; o && n < count; o = o->nextSibling) slot1[n++] = o;
  OBU_sortArray(ctx, slot1, count);
  const uint32_t u2 = 2 * ctx->sizes.unitSmall;
  const int64_t large = ctx->sizes.unitLarge;
  const uint32_t dist =
      std::max<uint32_t>(u2, uint32_t(std::min<int64_t>(m, large < 0 ? 0 : large)));
  NBR_findNeighbours(ctx, slot1, uint16_t(std::min<uint32_t>(dist, 0x7FFF)),
                     uint16_t(std::min<uint32_t>(dist, 0x7FFF)), nullptr, nullptr);
  LAE_scratchPopMark(ctx);
  return 1;
}

// A line with no text beside it, away from the page edges, on ground of more dropped specks
// (cell map, x 100) than its box has pixels.
bool loneOnSpecks(DA_CTX* ctx, const DA_OBJ* l) {
  const uint32_t ch = ctx->sizes.unitChar;
  const uint64_t pw = NTG_pageWidth(ctx), ph = NTG_pageHeight(ctx);
  return pw > 10 * ch && ph > 10 * ch && !(l->relation & 0x55) && l->box.x0 > 2 * ch &&
         l->box.y0 > 2 * ch && l->box.x1 + 2 * ch < pw && l->box.y1 + 2 * ch < ph &&
         OBU_cellMapPercent(ctx, l->box.x0, l->box.y0, l->box.x1, l->box.y1) > NTG_area(l);
}

// A line no larger than the child classification files a component as a character by its size
// alone (the classifier never saw it) is dirt just as a smaller speck is when it lies alone on
// speckled ground: two scratches meeting in a patch of specks, or a scratch with a speck that
// the line building took in, would otherwise stay text, since the rules for lines keep any ink
// of a character's size. The speck test scales with the area, so a larger line needs denser
// ground.
bool characterSizedDirt(DA_CTX* ctx, const DA_OBJ* l) {
  const uint32_t u3 = 3 * ctx->sizes.unitSmall;
  return l->height <= u3 && l->width <= u3 && loneOnSpecks(ctx, l);
}

// Ground of a speck every other cell: a patch of dirt at its thinnest, far above the paper
// around text, where only the dots of i and j and the points fall (most of them inside the
// text's own boxes).
constexpr uint32_t kDirtGround = 50;

// The speck map around a box: the cells up to two deep around the cells it covers (those left
// out, so that the dots of a word or the specks inside a cluster do not count) and the four
// strips of them beside its sides, as speck-cell percentages (0 where no cell lies on the map).
struct Ground {
  uint32_t all, left, right, top, bottom;
  DA_BOX16 box;  // the box grown to the ground's outer cells
};

// Sum of the speck map over the cells from column c0 and row r0 to column c1 and row r1 (those
// on the map), and their number.
uint64_t cellSum(const DA_CTX* ctx, int32_t c0, int32_t r0, int32_t c1, int32_t r1,
                 uint64_t* cells) {
  constexpr int32_t n = int32_t(LAE_CELL_PIXELS), last = 0xFFFF / n;
  c0 = std::max(c0, 0), r0 = std::max(r0, 0), c1 = std::min(c1, last), r1 = std::min(r1, last);
  *cells = 0;
  if (c1 < c0 || r1 < r0) return 0;
  return OBU_cellMapSum(ctx, uint16_t(c0 * n), uint16_t(r0 * n), uint16_t(c1 * n + n - 1),
                        uint16_t(r1 * n + n - 1), cells);
}

uint32_t cellRangePercent(const DA_CTX* ctx, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
  uint64_t cells = 0;
  const uint64_t sum = cellSum(ctx, c0, r0, c1, r1, &cells);
  return cells ? uint32_t(sum * 100 / cells) : 0;
}

Ground groundOf(const DA_CTX* ctx, const DA_BOX16& b) {
  constexpr int32_t n = int32_t(LAE_CELL_PIXELS);
  const int32_t c0 = b.x0 / n, r0 = b.y0 / n, c1 = b.x1 / n, r1 = b.y1 / n;
  uint64_t all = 0, own = 0;
  const uint64_t outer = cellSum(ctx, c0 - 2, r0 - 2, c1 + 2, r1 + 2, &all);
  const uint64_t inner = cellSum(ctx, c0, r0, c1, r1, &own);
  Ground g;
  g.all = all > own ? uint32_t((outer - inner) * 100 / (all - own)) : 0;
  g.left = cellRangePercent(ctx, c0 - 2, r0, c0 - 1, r1);
  g.right = cellRangePercent(ctx, c1 + 1, r0, c1 + 2, r1);
  g.top = cellRangePercent(ctx, c0, r0 - 2, c1, r0 - 1);
  g.bottom = cellRangePercent(ctx, c0, r1 + 1, c1, r1 + 2);
  g.box = {uint16_t(std::max(c0 - 2, 0) * n), uint16_t(std::max(r0 - 2, 0) * n),
           uint16_t(std::min(c1 * n + 3 * n - 1, 0xFFFF)),
           uint16_t(std::min(r1 * n + 3 * n - 1, 0xFFFF))};
  return g;
}

// A text line that may be a cluster of dirt: no larger than a character, not lying on a
// picture, on speckled ground that lies on two opposite sides of it (text beside a patch has the
// patch on one side only), and no picture or figure larger than a character within that ground
// (a photograph's dither fills the speck map as a patch of dirt does, and the short caption
// beside it stays text).
bool mayBeDirtCluster(DA_CTX* ctx, DA_AREA* area, const DA_OBJ* o) {
  const uint32_t ch = ctx->sizes.unitChar;
  if (o->cls != DA_CLASS_TEXT || (o->attr & AST_ATTR_ON_PICTURE) || o->kind != DA_KIND_GROUP ||
      o->width > ch || o->height > ch)
    return false;
  const Ground g = groundOf(ctx, o->box);
  constexpr uint32_t side = kDirtGround / 2;
  if (g.all < kDirtGround ||
      !((g.left >= side && g.right >= side) || (g.top >= side && g.bottom >= side)))
    return false;
  for (const DA_OBJLIST* list : {&area->nonText1, &area->nonText2})
    for (const DA_OBJ* q = list->first; q; q = q->nextSibling)
      if (q->width > ch && q->height > ch && OBJ_boxesMeet(q->box, g.box)) return false;
  return true;
}

// A cluster of scratches and specks larger than the lone-speck test takes: it may be dirt, and
// so may every text object beside it. The pieces of one patch that the line building kept
// apart are one another's neighbours; text beside a patch has lines longer than a character,
// and a lone word on clean paper has no speckled ground.
bool dirtCluster(DA_CTX* ctx, DA_AREA* area, const DA_OBJ* o) {
  if (!mayBeDirtCluster(ctx, area, o)) return false;
  for (const DA_OBJ* n : {o->left, o->up, o->right, o->down})
    if (n && !mayBeDirtCluster(ctx, area, n)) return false;
  return true;
}

bool anyDirtCandidate(DA_CTX* ctx, DA_AREA* area) {
  for (const DA_OBJ* o = area->lines.first; o; o = o->nextSibling)
    if (mayBeDirtCluster(ctx, area, o)) return true;
  return false;
}

// The verdict on one line of at most one member (steps 3.2 and 3.3): true makes it a picture.
bool singleIsFalse(DA_CTX* ctx, DA_AREA* area, DA_OBJ* l, int32_t d, uint32_t m) {
  const uint32_t u = ctx->sizes.unitSmall;
  const uint64_t s = NTG_area(l);
  const uint32_t i = OBU_inkPercent(l), a = NTG_aspect(l);
  // A speck this small was judged with the character-sized dirt before it came here.
  if (l->height < 3 * u / 2 && l->width < 3 * u / 2) return false;
  if ((s < 20 && i > 55) || (s < 30 && i > 65) || (s >= 31 && s <= 40 && i >= 40) ||
      (s >= 41 && s <= 80 && i >= 50))
    return false;
  if (i < 22) return true;
  const uint32_t t = d == DA_DIR_H ? l->height : l->width;
  if ((t <= m || t <= 3 * u) && a > 220 && i > 50 && l->height > u && l->width > u) return false;
  if (TPA_isSmoothStroke(ctx, l)) return true;
  if (i >= 85 || a >= 150 || l->height <= 5 * m / 2 || l->width <= 5 * m / 2 || m <= 2 * u)
    return false;
  const DA_CHARSTAT* cs = area->charStat;
  if (!cs) return false;
  const DA_CHARHALF& half = d == DA_DIR_H ? cs->height : cs->width;
  if (half.inRange <= 200) return false;
  const uint32_t size = d == DA_DIR_H ? l->height : l->width;
  const uint32_t entry = half.hist && size < half.length ? half.hist[size] : 0;
  return entry < u;
}

// Shape test of a one-member line: does its component grow and shrink smoothly, row by row and
// column by column, as a stroke does?
bool smoothShape(const DA_REGION* mbr) {
  if (!mbr || !mbr->rowTable) return false;
  bool oneRun = true;
  int32_t prev = -1;
  for (int32_t r = 0; r < int32_t{mbr->height} && oneRun; ++r) {
    const DA_RUNROW* row = OBU_leafRow(mbr, r);
    if (!row || row->lastIndex != 0) {
      oneRun = false;
      break;
    }
    const int32_t len = row->pairs[0].last - row->pairs[0].first + 1;
    if (prev >= 0 && std::abs(len - prev) > 1) oneRun = false;
    prev = len;
  }
  if (oneRun) return true;
  int32_t prevCount = -1;
  for (int32_t x = mbr->box.x0; x <= mbr->box.x1; ++x) {
    int32_t first = -1, last = -1, count = 0;
    bool gapUsed = false;
    for (int32_t r = 0; r < int32_t{mbr->height}; ++r) {
      const DA_RUNROW* row = OBU_leafRow(mbr, r);
      if (!row || row->lastIndex < 0 || row->pairs[0].first > x || row->pairs[0].last < x) continue;
      if (first >= 0 && r != last + 1) {
        if (gapUsed || last != first || r != last + 2) return false;
        gapUsed = true;
      }
      if (first < 0) first = r;
      last = r;
      ++count;
    }
    if (prevCount >= 0 && std::abs(count - prevCount) > 1) return false;
    prevCount = count;
  }
  return true;
}

}  // namespace

int32_t TPA_picturesBelongTogether(DA_CTX* ctx, const DA_OBJ* p, const DA_OBJ* q) {
  if (!ctx || !p || !q) return 0;
  DA_BOX16 u = p->box;
  OBJ_growBox(&u, q->box);
  const uint64_t ua = NTG_boxArea(u), pa = NTG_area(p), qa = NTG_area(q);
  if (!ua || !pa || !qa) return 0;
  const uint64_t cq = NTG_coverage(p, q), cp = NTG_coverage(q, p);
  const uint64_t sq = qa * 100 / ua, sp = pa * 100 / ua;
  if (cq > 80 || cp > 80 || sq > 80 || sp > 80) return 1;
  const uint32_t c3 = 3 * ctx->sizes.unitChar;
  if (uint32_t{u.x1} - u.x0 + 1 < c3 && uint32_t{u.y1} - u.y0 + 1 < c3) return 1;
  const uint64_t c2 = uint64_t{ctx->sizes.unitChar} * ctx->sizes.unitChar;
  const uint64_t hi = std::max(pa, qa), lo = std::min(pa, qa);
  if (hi > 25 * c2 && hi > 8 * lo && (cq < 5 || cp < 5 || sq < 5 || sp < 5)) return 0;
  return cq >= 50 || cp >= 50 || sq >= 70 || sp >= 70 ? 1 : 0;
}

int32_t TPA_groupPictures(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* p = area->nonText1.first; p && cap--;) {
    if (p->parent || !OBJ_isLeaf(p) || p->cls != DA_CLASS_PICTURE || pageSized(ctx, p)) {
      p = p->nextSibling;
      continue;
    }
    DA_OBJ* group = nullptr;
    DA_OBJ* firstKept = nullptr;
    const int32_t rc = groupLaterLeaves(ctx, area, p, &group, &firstKept);
    if (rc != 1) return rc;
    DA_OBJ* next = p->list == DA_LIST_NONTEXT1 ? p->nextSibling : firstKept;
    if (!group) {
      const uint32_t i = OBU_inkPercent(p);
      for (DA_OBJ* g = area->nonText2.first; g; g = g->nextSibling) {
        if (!OBJ_isComposite(g) || g->cls != p->cls || pageSized(ctx, g) ||
            !OBJ_boxesMeet(g->box, p->box) || inkDiff(OBU_inkPercent(g), i) >= 51 ||
            !TPA_picturesBelongTogether(ctx, p, g))
          continue;
        GRP_addMember(ctx, g, p);
        break;
      }
    }
    p = next;
  }
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = area->nonText2.first; x && cap--; x = x->nextSibling) {
    if (!OBJ_isComposite(x) || pageSized(ctx, x)) continue;
    for (uint64_t passes = OBJ_walkCap(ctx); passes-- && growGroup(ctx, area, x);) {
    }
  }
  return 1;
}

int32_t TPA_textOnPictureGroups(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint32_t m = 0;
  const int32_t d = TPA_dominantDirection(area, &m);
  const uint32_t ch = ctx->sizes.unitChar;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = area->nonText2.first; x && cap--; x = x->nextSibling) {
    if (!OBJ_isComposite(x) || x->cls != DA_CLASS_PICTURE || x->width < ch || x->height < ch ||
        pageSized(ctx, x))
      continue;
    for (uint64_t passes = OBJ_walkCap(ctx); passes--;) {
      const uint32_t i = OBU_inkPercent(x);
      if (i < 30 || (i < 45 && 2 * NTG_area(x) > NTG_pageArea(ctx))) break;
      TPA_CHAIN chain;
      textOnGroup(area, x, &chain);
      if (!chain.first) break;
      const uint32_t taken =
          i > 65 && (x->width > 5 * ch || x->height > 5 * ch)
              ? TPA_absorbIntoDensePicture(ctx, area, chain.first, x, d)
              : TPA_absorbTextIntoPicture(ctx, area, chain.first, x, chain.count, d, m);
      if (!taken) break;
    }
  }
  return 1;
}

int32_t TPA_textOnPageWidePictures(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint32_t m = 0;
  const int32_t d = TPA_dominantDirection(area, &m);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* p = area->nonText1.first; p && cap--; p = p->nextSibling) {
    if (!OBJ_isLeaf(p) || p->cls != DA_CLASS_PICTURE || !pageWide(ctx, p)) continue;
    TPA_CHAIN chain;
    textNearInk(ctx, area, p, &chain);
    TPA_absorbTextIntoPicture(ctx, area, chain.first, p, chain.count, d, m);
  }
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = area->nonText2.first; x && cap--; x = x->nextSibling) {
    if (!OBJ_isComposite(x) || x->cls != DA_CLASS_PICTURE || !pageWide(ctx, x)) continue;
    for (uint64_t passes = OBJ_walkCap(ctx); passes--;) {
      TPA_CHAIN chain;
      textNearInk(ctx, area, x, &chain);
      if (!chain.first) break;
      if (!TPA_absorbTextIntoPicture(ctx, area, chain.first, x, chain.count, d, m)) break;
    }
  }
  return 1;
}

int32_t TPA_isStrokeLine(DA_CTX* ctx, const DA_OBJ* l, int32_t d, uint32_t m) {
  if (!ctx || !l || d == 0) return 0;
  const uint8_t dir = l->direction;
  if ((dir != DA_DIR_H && dir != DA_DIR_V) || dir == d) return 0;
  const uint32_t u = ctx->sizes.unitSmall;
  if (int64_t{m} > ctx->sizes.unitLarge || m < 2 * u) return 0;
  const uint32_t length = dir == DA_DIR_H ? l->width : l->height;
  if (length < 2 * ctx->sizes.unitChar) return 0;
  if (!OBJ_isGroupRecord(l) || static_cast<const DA_GROUP*>(l)->memberCount < u) return 0;
  uint64_t count = 0, sum = 0;
  for (const DA_OBJ* mb = l->firstChild; mb; mb = mb->nextSibling) {
    const uint64_t along = dir == DA_DIR_H ? mb->width : mb->height;
    const uint64_t across = dir == DA_DIR_H ? mb->height : mb->width;
    if (along > 10 * across && across < m) {
      ++count;
      sum += along;
    }
  }
  return count >= u / 2 && sum * 100 > uint64_t{length} * 90 ? 1 : 0;
}

int32_t TPA_isSmoothStroke(DA_CTX* ctx, const DA_OBJ* l) {
  if (!ctx || !l || !l->width || !l->height) return 0;
  const int32_t u = int32_t(ctx->sizes.unitSmall), u2 = 2 * u;
  const bool wide = l->width > l->height;
  const uint32_t aspect =
      wide ? uint32_t{l->width} * 100 / l->height : uint32_t{l->height} * 100 / l->width;
  if (aspect > 210) {
    const int32_t sides[2] = {wide ? DA_SIDE_UP : DA_SIDE_LEFT,
                              wide ? DA_SIDE_DOWN : DA_SIDE_RIGHT};
    for (int32_t side : sides) {
      const DA_OBJ* n = OBJ_neighbour(l, side);
      if (!n) continue;
      const int32_t l0 = wide ? l->box.x0 : l->box.y0, l1 = wide ? l->box.x1 : l->box.y1;
      const int32_t n0 = wide ? n->box.x0 : n->box.y0, n1 = wide ? n->box.x1 : n->box.y1;
      const int32_t ov = std::min(l1, n1) - std::max(l0, n0) + 1;
      const bool enough = 10 * ov > 8 * (l1 - l0 + 1) || 10 * ov > 8 * (n1 - n0 + 1);
      bool close = false;
      if (side == DA_SIDE_UP) close = n->box.y1 + u2 > l->box.y0;
      if (side == DA_SIDE_DOWN) close = l->box.y1 + u2 > n->box.y0;
      if (side == DA_SIDE_LEFT) close = n->box.x1 + u2 > l->box.x0;
      if (side == DA_SIDE_RIGHT) close = l->box.x1 + u2 > n->box.x0;
      if (!enough || !close) continue;
      if (n->kind == DA_KIND_TEXTBLOCK) return 0;
      const uint64_t nw = n->width, nh = n->height;
      if (side == DA_SIDE_UP && n->direction == DA_DIR_V && 10 * nh > 25 * nw) return 0;
      if (side == DA_SIDE_DOWN && n->direction == DA_DIR_V && nh > 3 * nw) return 0;
      if ((side == DA_SIDE_LEFT || side == DA_SIDE_RIGHT) && n->direction == DA_DIR_H &&
          nw > 3 * nh)
        return 0;
      if (n0 >= l0 - u / 2 && n1 <= l1 + u / 2) return 0;
      if (std::abs((n0 + n1) - (l0 + l1)) < 3 * u / 2) return 0;
    }
  }
  return smoothShape(NTG_firstLeaf(const_cast<DA_OBJ*>(l)->firstChild)) ? 1 : 0;
}

int32_t TPA_rejectFalseLines(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint32_t m = 0;
  const int32_t d = TPA_dominantDirection(area, &m);
  // Without a dominant direction only the dirt-cluster test is made (a page of nothing but dirt
  // has none), and the neighbours are found only when it has something to judge.
  if (d == 0 && !anyDirtCandidate(ctx, area)) return 1;
  if (textNeighbours(ctx, area, m) != 1) return -6;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* l = area->lines.first; l && cap--;) {
    DA_OBJ* next = l->nextSibling;
    const bool many = OBJ_isGroupRecord(l) && static_cast<DA_GROUP*>(l)->memberCount >= 2;
    const bool picture = (d != 0 && (characterSizedDirt(ctx, l) ||
                                     (many ? TPA_isStrokeLine(ctx, l, d, m)
                                           : singleIsFalse(ctx, area, l, d, m)))) ||
                         dirtCluster(ctx, area, l);
    if (picture) {
      lineToPicture(ctx, area, l);
      forgetNeighbour(area, l);
    }
    l = next;
  }
  return 1;
}
