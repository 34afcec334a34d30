// layout/nontext/arbitration.cpp: the entry of stage 26 (see arbitration.h), the dominant text
// direction of an area, the judgement of large non-text leaves, and the two rule sets that
// decide, candidate by candidate, between text and picture.
#include "layout/nontext/arbitration.h"

#include <cstdlib>

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/runs.h"
#include "layout/core/sides.h"
#include "layout/core/stages.h"
#include "layout/nontext/finalpasses.h"
#include "layout/nontext/geometry.h"
#include "layout/text/conversions.h"

namespace {

bool isTextOrNoise(const DA_OBJ* o) { return o->cls == DA_CLASS_TEXT || o->cls == DA_CLASS_NOISE; }

// Number of members of a group record; anything else counts as 1, so leaves and groups can be
// weighed together.
uint32_t memberCount(const DA_OBJ* o) {
  const DA_GROUP* g = OBJ_isGroupRecord(o) ? static_cast<const DA_GROUP*>(o) : nullptr;
  return g ? g->memberCount : 1;
}

// Every edge of O lies more than n from the same edge of P.
bool sideFree(const DA_OBJ* o, const DA_OBJ* p, int32_t n) {
  // The distances are absolute, so this holds whether O lies inside or outside P. With n = 15 an
  // edge 16 away is free, and one at exactly 15 fails the whole test.
  return std::abs(o->box.y0 - p->box.y0) > n && std::abs(p->box.y1 - o->box.y1) > n &&
         std::abs(o->box.x0 - p->box.x0) > n && std::abs(p->box.x1 - o->box.x1) > n;
}

// Anything not horizontal is measured by its width, undirected objects included.
uint32_t thicknessOf(const DA_OBJ* o) { return o->direction == DA_DIR_H ? o->height : o->width; }

uint32_t cellPercent(const DA_CTX* ctx, const DA_OBJ* o) {
  return OBU_cellMapPercent(ctx, o->box.x0, o->box.y0, o->box.x1, o->box.y1);
}

// The rules for a line group on a picture: true takes it into the picture.
bool absorbLine(DA_CTX* ctx, const DA_OBJ* o, const DA_OBJ* p, uint32_t c, int32_t d, uint32_t m) {
  const int32_t u = int32_t(ctx->sizes.unitSmall), ch = int32_t(ctx->sizes.unitChar);
  const int64_t large = ctx->sizes.unitLarge;
  const uint32_t a = NTG_aspect(o), s = NTG_shortSide(o), t = thicknessOf(o);
  const bool one = memberCount(o) == 1;
  const uint8_t dir = o->direction;
  // On a picture larger than one and a half characters both ways, a line clear of the edges goes
  // if it runs against the dominant direction, or is compact and thick. With m = 20 that means a
  // thickness of 51 or more.
  if (d != 0 && 2 * p->height > 3 * ch && 2 * p->width > 3 * ch &&
      (dir != d || (a < 150 && 2 * t > 5 * m)) && sideFree(o, p, 3 * u))
    return true;
  if (one && s > 3u * u && OBU_inkPercent(o) > 95) return true;
  if (one && a < 220 && OBJ_boxWithin(o->box, p->box) && sideFree(o, p, 5 * u)) return true;
  // On a group of many pieces, or with many candidates, thin short lines go. With u = 20 that is
  // more than 10 members or more than 40 candidates, and a thickness up to 30.
  if (p->kind == DA_KIND_GROUP && (2 * memberCount(p) > uint32_t(u) || c > 2u * u) && a < 270 &&
      2 * t <= 3u * u)
    return true;
  // Long lines are kept here, ahead of the size and direction rules below, which would otherwise
  // take an undirected one.
  if ((one && a > 220 && 2 * t <= 3u * u) || a >= 1001 || (a >= 400 && 2 * s > 3u * u))
    return false;
  if ((dir != DA_DIR_H && dir != DA_DIR_V) || uint32_t{o->width} + o->height <= 5u * u ||
      (a < 180 && s < 3u * u) || (a < 110 && s < 4u * u) || int64_t{t} > large)
    return true;
  // What is left is settled by the cell map. With u = 20, a share of 21 or more takes aspects
  // below 250, a share of 1 to 20 only those below 150, and a share of 0 keeps the line.
  const uint32_t k = cellPercent(ctx, o);
  return (k > uint32_t(u) && a < 250) || (k > 0 && k <= uint32_t(u) && a < 150);
}

// The rules for a text block on a picture.
bool absorbBlock(DA_CTX* ctx, DA_OBJ* o, const DA_OBJ* p, int32_t d) {
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  const uint32_t ch = ctx->sizes.unitChar;
  const int64_t large = ctx->sizes.unitLarge;
  const uint32_t a = NTG_aspect(o), s = NTG_shortSide(o), n = memberCount(o);
  const uint32_t ip = OBU_inkPercent(p), io = OBU_inkPercent(o);
  // Five or more members and one side of at least a character settle it as text before any picture
  // rule is tried.
  if (n >= 5 && (o->width >= ch || o->height >= ch)) return false;
  if ((p->height > 3 * ch && p->width > 3 * ch && a < 300 && n < 5 && ip > 70 &&
       sideFree(o, p, 5 * u)) ||
      (d != 0 && o->direction != d && a < 300 && sideFree(o, p, 3 * u)) ||
      (a < 180 && s <= 5u * u && io < 25))
    return true;
  // The body's ends are inclusive, hence the + 1: 10 to 19 is 10 long. Without a body the outer
  // width and height stand in.
  const DA_BODYBOX* body = OBJ_body(o);
  const int64_t bodyAlong = body ? int64_t{body->alongEnd} - body->alongStart + 1 : o->width;
  const int64_t bodyAcross = body ? int64_t{body->acrossEnd} - body->acrossStart + 1 : o->height;
  // The count of five is tested again for blocks smaller than a character both ways, which passed
  // the first test.
  if (n >= 5 || (n >= 2 && a > 300 && int64_t{s} > large) ||
      (n == 1 && a > 300 && 3 * u < bodyAcross && bodyAcross < large) ||
      (a >= 500 && int64_t{s} > large))
    return false;
  uint16_t runs = 0, meanPlus1 = 0;
  OBU_groupProfile(ctx, o, nullptr, o->direction, &runs, &meanPlus1);
  // At least two runs of enough mean length read as text lines. With u = 20 the value must reach
  // 30 and the body must be longer than 40.
  if (runs >= 2 && meanPlus1 >= 3 * u / 2 && bodyAlong > 2 * u) return false;
  if (a < 180 && runs == 1 && io < 15) return true;
  if (runs == 1 && int64_t{meanPlus1} > large) return true;
  const uint32_t k = cellPercent(ctx, o);
  // Kept only with a share of at most 50 that is also no larger than width plus height; the second
  // limit matters for tiny blocks. A share of 30 on a block with a sum of 25 is taken.
  return !(k <= 50 && k <= uint32_t{o->width} + o->height);
}

// Run shape of a class-4 leaf: a solid shape with few, long runs reaching its edges is a
// picture; specks or a hatching is not judged here.
bool runShapeSkips(DA_CTX* ctx, const DA_REGION* o) {
  uint64_t t = 0, shortRuns = 0, edge = 0;
  for (int32_t r = 0; r < int32_t{o->height}; ++r) {
    const DA_RUNROW* row = OBU_leafRow(o, r);
    if (!row) continue;
    const int32_t y = o->box.y0 + r;
    for (int32_t k = 0; k <= row->lastIndex; ++k) {
      const DA_RUNPAIR& p = row->pairs[k];
      ++t;
      if (p.last - p.first + 1 <= 2) ++shortRuns;
      // At the edge means within one pixel of the left or right side, or anywhere in the two
      // outermost rows at the top or bottom.
      if (p.first <= o->box.x0 + 1 || p.last + 1 >= o->box.x1 || y <= o->box.y0 + 1 ||
          y + 1 >= o->box.y1)
        ++edge;
    }
  }
  // No runs, no judgement; this also protects the divisions by t below.
  if (!t) return true;
  // Shares per thousand. Of 400 runs, 260 short ones give 650 and skip the leaf; 3 edge runs give
  // 7, under the minimum of 10, and skip it too.
  const uint64_t e = edge * 1000 / t, s = shortRuns * 1000 / t;
  if (s > 600 || e < 10 || e > 600) return true;
  // A count of 0 is replaced by 1 so that the two ratios below can be formed.
  const uint64_t filled = o->filledPixels ? o->filledPixels : 1, half = ctx->sizes.unitSmall / 2;
  return uint64_t{o->speckCount} * 1000 / filled < half &&
         uint64_t{o->innerCount} * 1000 / filled < half && e < 50 && s > 150;
}

// Collects the blocks and lines that meet o, then the other non-text objects it covers by more
// than half. They are linked through their chain field, so they stay in their area lists
// meanwhile.
void chainOverlappingText(DA_AREA* area, DA_OBJ* o, TPA_CHAIN* chain) {
  for (DA_OBJLIST* l : {&area->blocks, &area->lines})
    for (DA_OBJ* t = l->first; t; t = t->nextSibling)
      if (OBJ_boxesMeet(t->box, o->box)) {
        // The mark is set for each overlap, before it is decided whether the text is kept.
        t->attr |= AST_ATTR_ON_PICTURE;
        TPA_chainAdd(chain, t);
      }
  for (DA_OBJ* x = area->nonText1.first; x; x = x->nextSibling)
    if (x != o && x->cls != DA_CLASS_NOISE && NTG_coverage(o, x) > 50) TPA_chainAdd(chain, x);
}

// Steps 1 to 4 of the judgement for one leaf: does it become (or stay) a picture that text
// may lie on?
bool judgedPicture(DA_CTX* ctx, DA_REGION* o) {
  const int64_t large = ctx->sizes.unitLarge;
  const uint32_t ch = ctx->sizes.unitChar;
  if (int64_t{o->width} < large || int64_t{o->height} < large) return false;
  // Whole division makes this a limit of nine tenths: 899 of 1000 gives 8 and passes, 900 gives 9.
  // Both sides must reach it for the leaf to be refused.
  if (uint64_t{o->height} * 10 / NTG_pageHeight(ctx) > 8 &&
      uint64_t{o->width} * 10 / NTG_pageWidth(ctx) > 8)
    return false;
  const uint64_t i = uint64_t{o->ownPixels} * 100 / NTG_area(o);
  if (i < 40) return false;
  // A picture with 40 to 54 percent of its area filled is in doubt and must also pass the run
  // shape test, which needs the row table.
  if (o->cls == DA_CLASS_PICTURE && i < 55 && (!o->rowTable || runShapeSkips(ctx, o))) return false;
  const uint32_t a = NTG_aspect(o);
  if (o->cls == DA_CLASS_FIGURE) {
    if (a < 115 && i > 97 && o->width > 6 * ch) {
      OBU_setClassDeep(ctx, o, DA_CLASS_PICTURE);
    } else if (o->detail && o->detail->verdict == 7 && i < 60 &&
               EDG_countStraightSides(ctx, o) > 3) {
      return false;
    }
  }
  // The class is read again because the branch above may have turned the figure into a picture.
  // The aspect is tested first, since TPA_figureMayBePicture can rewrite the verdicts of inner
  // areas.
  if (o->cls == DA_CLASS_FIGURE) {
    if (a >= 200 || !TPA_figureMayBePicture(ctx, o)) return false;
    OBU_setClassDeep(ctx, o, DA_CLASS_PICTURE);
  }
  return o->cls == DA_CLASS_PICTURE;
}

// Text kept by a rule: marked as lying on a picture.
void staysOnPicture(DA_OBJ* o) { o->attr |= AST_ATTR_ON_PICTURE; }

}  // namespace

// The link lives in the object itself, so an object can be in one chain at a time, and adding it
// again cuts whatever followed it.
void TPA_chainAdd(TPA_CHAIN* chain, DA_OBJ* obj) {
  if (!chain || !obj) return;
  obj->chain = nullptr;
  if (chain->last)
    chain->last->chain = obj;
  else
    chain->first = obj;
  chain->last = obj;
  ++chain->count;
}

// If p is a group, o's members move into it. If p is a leaf it cannot hold members, so they go
// back to the area as a separate picture group. The record o is released for a block or a group p,
// so callers must not touch it afterwards.
int32_t TPA_absorbText(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o, DA_OBJ* p) {
  const bool toGroup = !OBJ_isLeaf(p);
  if (o->kind == DA_KIND_TEXTBLOCK) {
    OBU_areaUnlink(area, o);
    DA_OBJ* g = ARS_blockToGroup(ctx, o, DA_CLASS_PICTURE);
    // The block was already unlinked, so it is put back before the failure is reported.
    if (!g) {
      OBU_areaAppend(area, o);
      return -6;
    }
    OBU_flagLeavesPicture(g);
    if (toGroup) {
      GRP_absorbChildren(p, g);
      GRP_releaseRecord(ctx, g);
    } else {
      OBU_areaAppend(area, g);
    }
    GRP_releaseRecord(ctx, o);
    return 1;
  }
  OBU_flagLeavesPicture(o);
  OBU_areaUnlink(area, o);
  if (toGroup) {
    OBU_setClassDeep(ctx, o, DA_CLASS_PICTURE);
    GRP_absorbChildren(p, o);
    GRP_releaseRecord(ctx, o);
    return 1;
  }
  TBR_flattenGroup(ctx, o);
  OBU_setClassDeep(ctx, o, DA_CLASS_PICTURE);
  OBU_areaAppend(area, o);
  return 1;
}

// Blocks vote with their member count and lines with one vote each. A block that is not horizontal
// counts as vertical, but an undirected line is left out.
int32_t TPA_dominantDirection(const DA_AREA* area, uint32_t* thickness) {
  if (thickness) *thickness = 0;
  if (!area) return 0;
  uint64_t h = 0, v = 0, sum = 0, lines = 0;
  for (const DA_OBJ* b = area->blocks.first; b; b = b->nextSibling) {
    if (b->direction == DA_DIR_H) {
      h += memberCount(b);
      sum += b->height;
    } else {
      v += memberCount(b);
      sum += b->width;
    }
  }
  for (const DA_OBJ* l = area->lines.first; l; l = l->nextSibling) {
    if (l->direction == DA_DIR_H) {
      ++h, ++lines;
      sum += l->height;
    } else if (l->direction == DA_DIR_V) {
      ++v, ++lines;
      sum += l->width;
    }
  }
  if (thickness) *thickness = uint32_t(h + v ? sum / (h + v) : sum);
  // One direction must clearly lead. 11 against 1 wins by the first rule and 16 against 5 by the
  // third, while 10 against 4 stays undecided and returns 0.
  if (h > 10 * v || h > v + 100 || (h > 3 * v && h > 15)) return DA_DIR_H;
  if (v > 10 * h || v > h + 100 || (v > 3 * h && v > 15)) return DA_DIR_V;
  return 0;
}

// Not a pure question: verdicts of inner areas that are judged harmless are reset to 1 on the way.
// kept holds the highest verdict that remains, and 6 or more refuses the figure.
int32_t TPA_figureMayBePicture(DA_CTX* ctx, DA_REGION* f) {
  if (!ctx || !f) return 0;
  const uint32_t u = ctx->sizes.unitSmall, ch = ctx->sizes.unitChar;
  DA_DETAIL* d = f->detail;
  if (d && d->verdict == 7 && d->innerAreaFirst) {
    uint16_t kept = 0;
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* e = d->innerAreaFirst; e && cap--; e = e->nextSibling) {
      DA_REGION* x = OBJ_leaf(e);
      if (!x || x->cls != DA_CLASS_AREA || !x->detail) continue;
      const uint16_t k = x->detail->verdict;
      if (k == 0 || k == 9) continue;
      const uint32_t a = NTG_aspect(x);
      if (k == 3 && a < 800 && x->width > 2 * u && x->height > 2 * u) {
        x->detail->verdict = 1;
      } else if (x->width < (ch + u) / 2 && x->height < (ch + u) / 2 && k == 6 && a < 400) {
        x->detail->verdict = 1;
      } else if (k == 6) {
        const DA_AREA* xa = x->detail->areaRec;
        uint64_t lines = 0, hor = 0, ver = 0;
        if (xa) {
          for (const DA_OBJ* l = xa->lines.first; l; l = l->nextSibling) {
            ++lines;
            if (l->direction == DA_DIR_H) ++hor;
            if (l->direction == DA_DIR_V) ++ver;
          }
          for (const DA_OBJ* b = xa->blocks.first; b; b = b->nextSibling)
            (b->direction == DA_DIR_H ? hor : ver) += memberCount(b);
        }
        // A small inner area without blocks and with few lines, in a figure with many specks, does
        // not count against the picture. With u = 20 fewer than 30 lines are allowed.
        if (4 * NTG_area(x) < NTG_area(f) && x->height < 3 * ch && x->width < 3 * ch && a < 250 &&
            x->filledPixels < NTG_area(x) && f->speckCount > ch && xa && !xa->blocks.first &&
            lines < 3u * u / 2)
          x->detail->verdict = 1;
        else if (hor >= 15 && ver >= 15)
          x->detail->verdict = 1;
        else
          kept = std::max<uint16_t>(kept, 6);
      } else {
        kept = std::max(kept, k);
      }
    }
    if (kept >= 6) return 0;
  }
  if (d && d->verdict == 2 && f->width < 2 * ch && f->height < 2 * ch && f->innerFirst) return 0;
  return 1;
}

uint32_t TPA_absorbTextIntoPicture(DA_CTX* ctx, DA_AREA* area, DA_OBJ* chain, DA_OBJ* p,
                                   uint32_t count, int32_t d, uint32_t m) {
  if (!ctx || !area || !p) return 0;
  uint32_t absorbed = 0;
  const bool toGroup = !OBJ_isLeaf(p);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = chain; o && cap--;) {
    // The link is read and cleared first, because o may be released before the end of the round.
    DA_OBJ* next = o->chain;
    o->chain = nullptr;
    // A figure with verdict 7 is left alone. Others become pictures and then fall through to the
    // next test, which adds them to p only if p is a group.
    if (o->cls == DA_CLASS_FIGURE) {
      DA_REGION* leaf = OBJ_leaf(o);
      if (leaf && leaf->detail && leaf->detail->verdict == 7) {
        o = next;
        continue;
      }
      OBU_flagLeavesPicture(o);
      NTF_releaseLeafDetails(ctx, o);
      OBU_setClassDeep(ctx, o, DA_CLASS_PICTURE);
    }
    if (o->cls == DA_CLASS_PICTURE) {
      if (toGroup && OBJ_isLeaf(o)) {
        GRP_addMember(ctx, p, o);
        ++absorbed;
      }
    } else if (isTextOrNoise(o) && (o->kind == DA_KIND_GROUP || o->kind == DA_KIND_TEXTBLOCK)) {
      const bool take = o->kind == DA_KIND_GROUP ? absorbLine(ctx, o, p, count, d, m)
                                                 : absorbBlock(ctx, o, p, d);
      if (!take)
        staysOnPicture(o);
      else if (TPA_absorbText(ctx, area, o, p) == 1)
        ++absorbed;
    }
    o = next;
  }
  return absorbed;
}

// Takes every candidate except large blocks and objects near the picture's edge, which are only
// marked.
uint32_t TPA_absorbIntoDensePicture(DA_CTX* ctx, DA_AREA* area, DA_OBJ* chain, DA_OBJ* x,
                                    int32_t d) {
  if (!ctx || !area || !x) return 0;
  const int32_t u2 = int32_t(2 * ctx->sizes.unitSmall);
  uint32_t absorbed = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = chain; o && cap--;) {
    DA_OBJ* next = o->chain;
    o->chain = nullptr;
    const bool block = o->kind == DA_KIND_TEXTBLOCK;
    if (block &&
        (int64_t{o->width} > ctx->sizes.unitLarge || int64_t{o->height} > ctx->sizes.unitLarge)) {
      staysOnPicture(o);
      o = next;
      continue;
    }
    // ny and nx count the matching edges, 0 to 2 each. With a small unit of 20 an edge matches up
    // to 39 pixels away.
    const int32_t ny =
        (std::abs(o->box.y0 - x->box.y0) < u2) + (std::abs(o->box.y1 - x->box.y1) < u2);
    const int32_t nx =
        (std::abs(o->box.x0 - x->box.x0) < u2) + (std::abs(o->box.x1 - x->box.x1) < u2);
    // A line in the dominant direction stays if it runs close to an edge parallel to it; for a
    // block, a match on the crossing edges is enough too.
    const bool alongEdge = o->direction == d && ((d == DA_DIR_H && (ny > 0 || (block && nx > 0))) ||
                                                 (d == DA_DIR_V && (nx > 0 || (block && ny > 0))));
    if ((d == 0 && nx + ny > 0) || alongEdge) {
      staysOnPicture(o);
      o = next;
      continue;
    }
    if (!isTextOrNoise(o)) {
      OBU_flagLeavesPicture(o);
      OBU_setClassDeep(ctx, o, DA_CLASS_PICTURE);
      NTF_releaseLeafDetails(ctx, o);
      GRP_addMember(ctx, x, o);
      ++absorbed;
    } else if (o->kind == DA_KIND_LEAF) {
      GRP_addMember(ctx, x, o);
      ++absorbed;
    } else if (TPA_absorbText(ctx, area, o, x) == 1) {
      ++absorbed;
    }
    o = next;
  }
  return absorbed;
}

int32_t TPA_judgeLargeRegions(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint32_t m = 0;
  // Measured once before anything is absorbed, so all leaves are judged by the same direction and
  // thickness.
  const int32_t d = TPA_dominantDirection(area, &m);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->nonText1.first; o && cap--;) {
    DA_OBJ* next = o->nextSibling;
    DA_REGION* leaf = OBJ_leaf(o);
    if (leaf && judgedPicture(ctx, leaf)) {
      TPA_CHAIN chain;
      chainOverlappingText(area, o, &chain);
      TPA_absorbTextIntoPicture(ctx, area, chain.first, o, chain.count, d, m);
      // Absorbing may have moved the saved successor to another list, and following it would leave
      // this one, so the link is read again from o.
      if (next && next->list != DA_LIST_NONTEXT1) next = o->nextSibling;
    }
    o = next;
  }
  return 1;
}

// Regions below one character in either side are passed over. Single large leaves are judged
// before pictures are grouped, and the later steps run only while each returns 1.
int32_t TPA_arbitrate(DA_CTX* ctx, DA_AREA* area, DA_REGION* region) {
  if (!ctx || !area || !region) return 1;
  if (region->width < ctx->sizes.unitChar || region->height < ctx->sizes.unitChar) return 1;
  TPA_judgeLargeRegions(ctx, area);
  int32_t rc = TPA_groupPictures(ctx, area);
  if (rc == 1) rc = TPA_textOnPictureGroups(ctx, area);
  if (rc == 1) rc = TPA_rejectFalseLines(ctx, area);
  if (rc == 1) rc = TPA_textOnPageWidePictures(ctx, area);
  return rc;
}
