// layout/text/rejudge.cpp: stage 25, the re-judging of text blocks and line groups. Blocks too
// small, without a line of text thickness, of solid ink or of speck texture become noise; blocks
// of solid rectangles only become pictures. Line groups too small become noise (outside table
// cells), those of solid members pictures. The blocks and lines that stay give the region's
// character size; with it and the majority direction every line group is judged once more by
// its shape, texture and the bands of its member projection.
#include "layout/text/rejudge.h"

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/stages.h"
#include "layout/text/conversions.h"
#include "layout/text/pairgeom.h"
#include "layout/text/textblocks.h"
#include "layout/text/thinobjects.h"

namespace {

// Nesting limit for allSolid; anything deeper counts as solid, so it cannot by itself make the
// answer false.
inline constexpr uint32_t DEPTH_MAX = 32;

// Every leaf under the object is solid: its box area equals its filled pixel count.
bool allSolid(const DA_OBJ* o, uint32_t depth = 0) {
  if (depth > DEPTH_MAX) return true;
  if (!OBJ_isComposite(o)) {
    const DA_REGION* r = OBJ_leaf(o);
    // A composite without children and an object without a leaf region also pass as solid. The
    // product is taken in 64 bits so that large boxes do not overflow.
    return !r || uint64_t{r->width} * r->height == r->filledPixels;
  }
  for (const DA_OBJ* c = o->firstChild; c; c = c->nextSibling)
    if (!allSolid(c, depth + 1)) return false;
  return true;
}

uint32_t textureOf(const DA_CTX* ctx, const DA_OBJ* o) {
  return OBU_cellMapPercent(ctx, o->box.x0, o->box.y0, o->box.x1, o->box.y1);
}

// Step 3: a line group whose every member is small across its direction.
bool membersSmallAcross(const DA_OBJ* L, uint32_t s) {
  // The guard keeps the unsigned subtraction from wrapping at s = 0. With s = 10 a member of 8 is
  // small and one of 9 is not; a group without members passes as small.
  const uint32_t lim = s > 0 ? s - 1 : 0;
  for (const DA_OBJ* m = L->firstChild; m; m = m->nextSibling) {
    const bool small = L->direction == DA_DIR_H   ? m->height < lim
                       : L->direction == DA_DIR_V ? m->width < lim
                                                  : m->width < lim && m->height < lim;
    if (!small) return false;
  }
  return true;
}

// Noise and pictures are filed in non-text list 2.
void blockTo(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, uint8_t cls, int32_t* rc) {
  if (!ARS_blockToGroupList(ctx, area, B, cls)) *rc = -6;
}

// Steps 2 and 3: blocks and line groups that are plainly no text; the size of what stays is
// summed up.
int32_t firstLook(DA_CTX* ctx, DA_AREA* area, const DA_REGION* region, uint64_t* sum,
                  uint64_t* count) {
  const uint32_t s = ctx->sizes.unitSmall;
  int32_t rc = 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* B = area->blocks.first; B && cap-- && rc == 1;) {
    // Taken before the verdict, because filing B elsewhere changes its sibling links.
    DA_OBJ* next = B->nextSibling;
    if (B->kind != DA_KIND_TEXTBLOCK || !B->firstChild) {
      B = next;
      continue;
    }
    // The noise test comes before the solid test, so a block that meets both becomes noise. Only
    // blocks that pass both add to the size sum.
    if (ARS_isBlockNotText(ctx, B) == 1) {
      blockTo(ctx, area, B, DA_CLASS_NOISE, &rc);
    } else if (!allSolid(B)) {
      *sum += TBK_charSize(ctx, B);
      *count += 1;
    } else {
      blockTo(ctx, area, B, DA_CLASS_PICTURE, &rc);
    }
    B = next;
  }
  if (rc != 1) return rc;
  // In a table cell the size tests are skipped, but solid groups still become pictures.
  const bool inCell = (region->leafFlags & DA_LEAF_TABLETAKEN) != 0;
  for (DA_OBJ* L = area->lines.first; L && cap--;) {
    DA_OBJ* next = L->nextSibling;
    if (!inCell && (L->width < s || L->height < s || membersSmallAcross(L, s))) {
      ARS_refileLine(ctx, area, L, DA_CLASS_NOISE, true);
    } else if (!allSolid(L)) {
      // The size added is the extent across the writing direction: a horizontal group of 300 by 20
      // adds 20. Without a direction the shorter side stands in.
      const uint32_t w = L->width, h = L->height;
      *sum += L->direction == DA_DIR_H ? h : L->direction == DA_DIR_V ? w : (w < h ? w : h);
      *count += 1;
    } else {
      ARS_refileLine(ctx, area, L, DA_CLASS_PICTURE, true);
    }
    L = next;
  }
  return 1;
}

bool nearImageEdge(const DA_CTX* ctx, const DA_OBJ* L) {
  const uint64_t e = 2 * uint64_t{ctx->sizes.unitSmall};
  // The margin is added to the far side rather than taken from the image size, which could wrap.
  // With a margin of 20 and a height of 1000, y1 counts as near from 980 on.
  return L->box.y0 <= e || L->box.x0 <= e || L->box.y1 + e >= ctx->work[0].height ||
         L->box.x1 + e >= ctx->work[0].width;
}

// Step 3 of the line judge: a line group long across the majority direction. -1 when no
// verdict is reached here.
int32_t judgeAcross(DA_CTX* ctx, DA_OBJ* L, uint8_t dir, uint64_t cs, uint64_t ext) {
  const uint64_t s = ctx->sizes.unitSmall, uc = ctx->sizes.unitChar;
  const int64_t ul = ctx->sizes.unitLarge;
  const uint64_t w = L->width, h = L->height, mn = w < h ? w : h, mx = w < h ? h : w;
  const uint64_t asp = mx * 100 / (mn ? mn : 1);
  const DA_GROUP* g = OBJ_group(L);
  const uint64_t n = g ? g->memberCount : 0;
  // This is measured across the group's own direction, while ext is measured across the majority
  // direction; for a vertical group among horizontal text, ext is its length.
  const uint64_t across = L->direction == DA_DIR_H ? h : w;
  // Exceeding either image dimension is enough: on an 800 by 1200 image a side of 900 is already
  // too long.
  const bool tooLong = mx > ctx->work[0].width || mx > ctx->work[0].height;
  if (n == 1) return ARS_LINE_PICTURE;
  if (mn < 2 * s && (tooLong || asp > 10000)) return ARS_LINE_PICTURE;
  const uint64_t tex = textureOf(ctx, L);
  uint16_t gapMean = 0, bandMean = 0;
  const uint64_t bands = ARS_countProfileBands(ctx, L, dir, &gapMean, &bandMean);
  // The texture limit grows with the member count up to 100: five members allow 20, thirty would
  // allow 120 but are held to 100.
  if (bands == 1 && (tex > 100 || tex > 4 * n)) return ARS_LINE_PICTURE;
  // Testing ul > 0 first protects the division. With ext = 600 and ul = 40, fewer than 15 bands
  // make a picture.
  if (bandMean > 2 * uc && across < 3 * s && ul > 0 && bands < ext / uint64_t(ul))
    return ARS_LINE_PICTURE;
  if (bands >= 26 && 2 * mn > 5 * s && 2 * uint64_t{bandMean} < s / 2 + across)
    return ARS_LINE_REBUILD;
  // Doubling the mean avoids fractions: the bands must average less than 1.5 character sizes and
  // less than half the group's thickness, with gaps wider than s.
  const uint64_t b2 = 2 * uint64_t{bandMean};
  if (bands >= 6 && b2 < 3 * cs && b2 < across && gapMean > s) {
    // The thicker the group, the less elongated it has to be: over 2s it needs an aspect above
    // 10:1, from 4s above 7:1, and from 5s any will do.
    if (b2 > 3 * s) {
      if (mn > 2 * s && asp > 1000) return ARS_LINE_REBUILD;
      if (mn >= 4 * s && asp > 700) return ARS_LINE_REBUILD;
      if (mn >= 5 * s) return ARS_LINE_REBUILD;
    }
    if (bands > 10 && mn >= 4 * s) return ARS_LINE_REBUILD;
  }
  // Tested only after the rebuild rules, so an overlong group with clearly separated bands can
  // still become a block.
  if (tooLong) return ARS_LINE_PICTURE;
  // The first condition finds sparse bands: with ext = 600 and cs = 20, 10 bands cover too little
  // (400), while 16 are enough (640).
  if (ext > 2 * bands * cs && asp >= 801 && mx > 2 * uc && nearImageEdge(ctx, L))
    return ARS_LINE_PICTURE;
  return -1;
}

}  // namespace

uint8_t ARS_majorityDirection(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return DA_DIR_NONE;
  const uint64_t s2 = 2 * uint64_t{ctx->sizes.unitSmall};
  uint64_t h = 0, v = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (const DA_OBJ* B = area->blocks.first; B && cap--; B = B->nextSibling) {
    const DA_GROUP* g = OBJ_group(const_cast<DA_OBJ*>(B));
    const uint64_t smaller = B->width < B->height ? B->width : B->height;
    // A block thicker than 2s votes once per member, so one of 12 lines outweighs 11 single line
    // groups of the other direction; a thinner block has one vote.
    const uint64_t add = smaller > s2 && g ? g->memberCount : 1;
    (B->direction == DA_DIR_H ? h : v) += add;
  }
  for (const DA_OBJ* L = area->lines.first; L && cap--; L = L->nextSibling) {
    // A line group without a direction does not vote.
    if (L->direction == DA_DIR_H) ++h;
    if (L->direction == DA_DIR_V) ++v;
  }
  return h > v ? DA_DIR_H : h < v ? DA_DIR_V : DA_DIR_NONE;
}

int32_t ARS_isBlockNotText(DA_CTX* ctx, DA_OBJ* B) {
  if (!ctx || !B) return 0;
  const uint64_t s = ctx->sizes.unitSmall, uc = ctx->sizes.unitChar;
  const int64_t ul = ctx->sizes.unitLarge;
  const uint64_t w = B->width, h = B->height, mn = w < h ? w : h, mx = w < h ? h : w;
  if (w < s || h < s || !B->firstChild) return 1;
  // One line of thickness s is enough to pass, but every line must be above 95 percent ink to
  // fail. The child test above keeps allInk from being true for want of lines.
  bool thick = false, allInk = true;
  for (DA_OBJ* line = B->firstChild; line; line = line->nextSibling) {
    thick = thick || TBR_thickness(line, B->direction) >= s;
    allInk = allInk && OBU_inkPercent(line) > 95;
  }
  if (!thick || allInk) return 1;
  const uint64_t tex = textureOf(ctx, B);
  // The area limit matters only for tiny blocks: at factor 3 a block of 144 pixels fails above
  // 432, while from 267 pixels on the fixed limit of 800 is reached first.
  if (tex >= 800 || tex > (mn > 2 * s ? 3 : 4) * w * h) return 1;
  if (int64_t(mn) > ul && mn < uc && mx < 2 * uc && tex > 3 * (mn + mx)) return 1;
  // Several leaves settle it as text; the shape tests below are for a block made of a single leaf.
  if (OBU_leafCount(B) != 1) return 0;
  if (int64_t(mn) > ul) return 1;
  if (mn <= 2 * s) return 0;
  return mx > 40 * mn ? 1 : 0;
}

int32_t ARS_judgeLine(DA_CTX* ctx, DA_OBJ* L, uint8_t dir, uint32_t charSize) {
  // Returning on a zero side also protects the division for asp below.
  if (!ctx || !L || !L->width || !L->height) return ARS_LINE_KEEP;
  const uint64_t s = ctx->sizes.unitSmall, uc = ctx->sizes.unitChar;
  const int64_t ul = ctx->sizes.unitLarge;
  const uint64_t w = L->width, h = L->height, mn = w < h ? w : h, mx = w < h ? h : w;
  const uint64_t asp = mx * 100 / mn;
  const DA_GROUP* g = OBJ_group(L);
  const uint64_t n = g ? g->memberCount : 0;
  const uint64_t across = L->direction == DA_DIR_H ? h : w;
  const uint64_t cs = charSize;
  if (int64_t(mn) > ul && asp > 1000 && n == 1) return ARS_LINE_PICTURE;
  // An aspect of 4000 means 40:1, so a group of 600 by 15 just qualifies when s is at most 9.
  if (asp >= 4000 && n < 5 && 3 * mn >= 5 * s) return ARS_LINE_RULE;
  if (dir != DA_DIR_NONE && asp >= 501) {
    const uint64_t ext = dir == DA_DIR_H ? h : w;
    // A group running along the majority direction has only its thickness as ext and seldom gets
    // past this; one standing across it brings its length.
    if (ext > 3 * cs && ext > uc) {
      const int32_t v = judgeAcross(ctx, L, dir, cs, ext);
      if (v >= 0) return v;
    }
  }
  const uint64_t tex = textureOf(ctx, L), a = w * h;
  // Apart from the fixed limit, the texture allowed per area falls as the shorter side grows:
  // twice the area between 3s and 4s, once the area beyond.
  if (tex >= 901 || (mx <= 3 * s && tex > 4 * a) || (mn > 3 * s && mn <= 4 * s && tex > 2 * a) ||
      (mn > 4 * s && tex > a))
    return ARS_LINE_NOISE;
  if (int64_t(mn) <= ul || mx < uc) return ARS_LINE_KEEP;
  if (L->direction != DA_DIR_H && L->direction != DA_DIR_V) return ARS_LINE_PICTURE;
  // With cs = 20, a thickness of 29 keeps the group and 30 does not. What falls through is
  // elongated, thick and has at most one member.
  if (asp < 200 || n > 1 || 2 * across < 3 * cs) return ARS_LINE_KEEP;
  return ARS_LINE_PICTURE;
}

int32_t ARS_rejudgeLines(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region || !region->detail || !region->detail->areaRec) return 1;
  if (ctx->options & LAE_OPT_SIMPLE) return 1;
  const uint32_t s = ctx->sizes.unitSmall;
  if (region->width < 5 * s || region->height < 5 * s) return 1;
  DA_AREA* area = region->detail->areaRec;
  uint64_t sum = 0, count = 0;
  int32_t rc = firstLook(ctx, area, region, &sum, &count);
  // Nothing left to measure ends the stage with success and avoids dividing by zero.
  if (rc != 1 || count == 0) return rc;
  const uint32_t cs = static_cast<uint32_t>(sum / count);
  // Worked out after the first look, so what was refiled there has no vote, and once before the
  // loop, so later verdicts do not shift it.
  const uint8_t m = ARS_majorityDirection(ctx, area);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* L = area->lines.first; L && cap--;) {
    DA_OBJ* next = L->nextSibling;
    switch (ARS_judgeLine(ctx, L, m, cs)) {
      case ARS_LINE_NOISE: ARS_refileLine(ctx, area, L, DA_CLASS_NOISE, true); break;
      case ARS_LINE_PICTURE: ARS_refileLine(ctx, area, L, DA_CLASS_PICTURE, true); break;
      case ARS_LINE_RULE:
        // The longer side decides the kind of rule, not the group's stored direction.
        ARS_refileLine(ctx, area, L, L->height < L->width ? DA_CLASS_HRULE : DA_CLASS_VRULE, true);
        break;
      case ARS_LINE_REBUILD:
        // The group leaves the area's list before it is rebuilt. This verdict is reached only with
        // a majority direction, so m is never DA_DIR_NONE here.
        OBU_areaUnlink(area, L);
        if ((rc = BMG_groupToBlock(ctx, area, L, m)) != 1) return rc;
        break;
      default: break;
    }
    L = next;
  }
  return 1;
}
