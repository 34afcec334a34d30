// layout/text/neighbourmerge.cpp: stage 24, thin objects merged with neighbouring text. The
// area's line groups, blocks and rules go into one sorted array, the neighbour finder links
// them, and every rule or very thin object looks for a text neighbour on its two long sides.
// The pair test asks for a thin object that is narrow along the join, a neighbour of at least
// three lines that is long across it, no overlap along the join, a small gap, and pieces of
// the thin object that line up with the neighbour's lines: their ends aligned, or the union's
// projection showing no more lines than the neighbour's own.
#include "layout/text/neighbourmerge.h"

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/neighbours.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/stages.h"
#include "layout/text/conversions.h"
#include "layout/text/obstacle.h"

namespace {

uint64_t countOf(const DA_OBJLIST& l, uint64_t cap) {
  uint64_t n = 0;
  for (const DA_OBJ* o = l.first; o && n < cap; o = o->nextSibling) ++n;
  return n;
}

// Extents of a box along a join direction (x for 2, y for 4) and across it.
struct Span {
  int32_t start, end;
};
Span alongOf(const DA_BOX16& b, uint8_t dir) {
  return dir == DA_DIR_H ? Span{b.x0, b.x1} : Span{b.y0, b.y1};
}
Span acrossOf(const DA_BOX16& b, uint8_t dir) {
  return dir == DA_DIR_H ? Span{b.y0, b.y1} : Span{b.x0, b.x1};
}
int32_t extent(const Span& s) { return static_cast<uint16_t>(s.end - s.start + 1); }
int32_t absDiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

// The join direction of an array object, or 0 when it looks for no partner.
uint8_t joinDirection(DA_CTX* ctx, DA_AREA* area, DA_OBJ* O) {
  if (O->cls == DA_CLASS_VRULE) {
    OBU_orientGroup(ctx, area, O, DA_DIR_V);
    return DA_DIR_H;
  }
  if (O->cls == DA_CLASS_HRULE) {
    OBU_orientGroup(ctx, area, O, DA_DIR_H);
    return DA_DIR_V;
  }
  const uint64_t s = ctx->sizes.unitSmall, w = O->width, h = O->height;
  if (w > 12 * h && h <= s && w >= 2 * s) return DA_DIR_V;
  if (h > 12 * w && w <= s && h >= 2 * s) return DA_DIR_H;
  return DA_DIR_NONE;
}

// The neighbour's top rebuilt or turned to the join direction, then the merge.
int32_t joinWith(DA_CTX* ctx, DA_AREA* area, DA_OBJ* O, DA_OBJ* N, uint8_t dir) {
  DA_OBJ* T = OBJ_top(N);
  if (T->kind == DA_KIND_GROUP) {
    OBU_areaUnlink(area, T);
    const int32_t rc = BMG_groupToBlock(ctx, area, T, dir);
    if (rc != 1) return rc;
  } else {
    const int32_t rc = OBU_orientGroup(ctx, area, N, dir);
    if (rc != 1) return rc;
  }
  return GRP_mergeObjects(ctx, area, N, O, DA_CLASS_TEXT);
}

}  // namespace

int32_t ARS_canJoinThinObject(DA_CTX* ctx, DA_OBJ* O, DA_OBJ* N, uint8_t dir) {
  if (!ctx || !O || !N || N->cls != DA_CLASS_TEXT || (dir != DA_DIR_H && dir != DA_DIR_V))
    return 0;
  DA_OBJ* A = OBJ_top(O);
  DA_OBJ* B = OBJ_top(N);
  if (A == B) return 0;
  const int32_t s = static_cast<int32_t>(ctx->sizes.unitSmall);
  const Span aAlong = alongOf(A->box, dir), bAlong = alongOf(B->box, dir);
  const Span aAcross = acrossOf(A->box, dir), bAcross = acrossOf(B->box, dir);
  if (extent(aAlong) > s / 2 || extent(bAcross) < ctx->sizes.unitLarge) return 0;
  if (int64_t{aAlong.start - bAlong.end} * (aAlong.end - bAlong.start) <= 0) return 0;
  const int32_t gap = aAlong.start > bAlong.end ? aAlong.start - bAlong.end : bAlong.start - aAlong.end;
  const int32_t dStart = absDiff(aAcross.start, bAcross.start);
  const int32_t dEnd = absDiff(aAcross.end, bAcross.end);
  uint16_t bandsA = 0, bandsB = 0, meanB = 0, meanA = 0;
  OBU_groupProfile(ctx, A, nullptr, dir, &bandsA, &meanA);
  OBU_groupProfile(ctx, B, nullptr, dir, &bandsB, &meanB);
  if (bandsA < 2 || bandsA > s / 4 + bandsB || bandsB < 3 || meanB < s) return 0;
  if (dStart < s / 2 && dEnd < s / 2 && gap <= s / 2) return 1;
  if (dStart > s / 2 || dEnd > s / 2 || gap > 2 * s || gap > (2 * meanB) / 3) return 0;
  uint16_t bandsU = 0, meanU = 0;
  OBU_groupProfile(ctx, A, B, dir, &bandsU, &meanU);
  if (bandsU == bandsB) return 1;
  return absDiff(bandsU, bandsB) < 2 && (2 * meanU) / 3 <= meanB && (2 * meanB) / 3 <= meanU;
}

int32_t ARS_neighbourMergePass(DA_CTX* ctx, DA_AREA* area, DA_OBJ** slot1, DA_REGION* region) {
  if (!ctx || !area || !slot1) return 1;
  for (DA_OBJ** p = slot1; *p; ++p) {
    DA_OBJ* O = *p;
    if (O->flags & DA_FLAG_MERGED) continue;
    const uint8_t dir = joinDirection(ctx, area, O);
    if (dir == DA_DIR_NONE) continue;
    DA_OBJ* const sides[2] = {dir == DA_DIR_H ? O->left : O->up, dir == DA_DIR_H ? O->right : O->down};
    for (DA_OBJ* N : sides) {
      if (!N || (N->flags & DA_FLAG_MERGED) || ARS_canJoinThinObject(ctx, O, N, dir) != 1 ||
          BMG_isBlocked(ctx, area, O, N, region, nullptr) != 0)
        continue;
      const int32_t rc = joinWith(ctx, area, O, N, dir);
      if (rc != 1) return rc;
    }
  }
  return 1;
}

int32_t ARS_mergeByNeighbours(DA_CTX* ctx, DA_AREA* area, DA_REGION* region) {
  if (!ctx || !area) return 1;
  const uint64_t cap = OBJ_walkCap(ctx);
  const uint64_t text = countOf(area->lines, cap) + countOf(area->blocks, cap);
  if (text == 0) return 1;
  DA_CHARSTAT* cs = area->charStat;
  const uint64_t count = text + (cs ? countOf(cs->hRules, cap) + countOf(cs->vRules, cap) : 0);
  DA_OBJ** a = OBU_newObjArray(ctx, count);
  if (!a) return -6;
  uint64_t n = 0;
  auto add = [&](const DA_OBJLIST& l) {
    for (DA_OBJ* o = l.first; o && n < count; o = o->nextSibling) {
      o->flags &= ~DA_FLAG_MERGED;
      OBU_resetNeighbours(o);
      a[n++] = o;
    }
  };
  add(area->lines);
  add(area->blocks);
  if (cs) {
    add(cs->hRules);
    add(cs->vRules);
  }
  OBU_sortArray(ctx, a, n);
  const uint16_t d = static_cast<uint16_t>((ctx->sizes.unitLarge + int32_t(ctx->sizes.unitSmall)) / 2);
  NBR_findNeighbours(ctx, a, d, d, nullptr, nullptr);
  const int32_t rc = ARS_neighbourMergePass(ctx, area, a, region);
  OBU_purgeDeadObjects(ctx, area, 0);
  LAE_scratchRelease(ctx);
  return rc;
}
