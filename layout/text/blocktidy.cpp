// layout/text/blocktidy.cpp: the block tidy passes between the merging stages. Stage 11 merges,
// inside every block, the lines that overlap across the writing direction and lie close along
// it (the pieces of one line become one line; block merging runs the same after every join);
// stage 19 re-files line groups whose members all stand the other way, and crowded line
// groups, as blocks of one-member lines; stage 22 turns one-line blocks back into line groups
// before the last block merging.
#include <algorithm>

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/stages.h"
#include "layout/text/blockmerge.h"
#include "layout/text/conversions.h"
#include "layout/text/pairgeom.h"

namespace {

uint32_t lessOrZero(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

// Line M of block B joins line L; M's record goes to the line free list.
void mergeLineInto(DA_CTX* ctx, DA_TEXTBLOCK* B, DA_TEXTLINE* L, DA_TEXTLINE* M) {
  const uint8_t d = B->direction & 6;
  OBJ_unlinkFrom(&B->firstChild, &B->lastChild, M);
  M->parent = nullptr;
  M->nextSibling = M->prevSibling = nullptr;
  B->memberCount = lessOrZero(B->memberCount, 1);
  B->widthSum = lessOrZero(B->widthSum, uint32_t{L->width} + M->width);
  B->heightSum = lessOrZero(B->heightSum, uint32_t{L->height} + M->height);
  B->thicknessSum = lessOrZero(B->thicknessSum, uint32_t{L->thickness} + M->thickness);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* g = M->firstChild; g && cap--; g = M->firstChild) {
    GRP_unlinkChild(M, g);
    GRP_appendChild(L, g);
    L->memberCount += 1;
    L->widthSum += g->width;
    L->heightSum += g->height;
    L->bodyBox = TBR_bodyOf(L->box, d == DA_DIR_V ? DA_DIR_V : DA_DIR_H);
    DA_OBJ* after = L;
    while (after->nextSibling && TBR_lineKey(after->nextSibling, d) < L->bodyBox.acrossEnd)
      after = after->nextSibling;
    if (after != L) {
      OBJ_unlinkFrom(&B->firstChild, &B->lastChild, L);
      OBJ_linkAfter(&B->firstChild, &B->lastChild, after, L);
    }
    OBJ_setDims(L);
  }
  M->firstChild = M->lastChild = nullptr;
  L->centre = static_cast<uint16_t>((L->bodyBox.acrossStart + L->bodyBox.acrossEnd) / 2);
  L->thickness = static_cast<uint16_t>(L->bodyBox.acrossEnd - L->bodyBox.acrossStart + 1);
  B->widthSum += L->width;
  B->heightSum += L->height;
  B->thicknessSum += L->thickness;
  GRP_releaseRecord(ctx, M);
}

// One walk of B's lines against L; true when it merged a line.
bool walkAgainst(DA_CTX* ctx, DA_TEXTBLOCK* B, DA_TEXTLINE* L) {
  const uint8_t d = (B->direction & DA_DIR_V) ? DA_DIR_V : DA_DIR_H;
  bool merged = false;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* m = B->firstChild; m && cap--;) {
    DA_OBJ* next = m->nextSibling;
    if (m != L && m->kind == DA_KIND_TEXTLINE) {
      const PG_EXT l = PG_extOf(L, d), e = PG_extOf(m, d);
      if (PG_share(l.ac0, l.ac1, e.ac0, e.ac1) && BMG_linesOverlap(L, m)) {
        mergeLineInto(ctx, B, L, static_cast<DA_TEXTLINE*>(m));
        merged = true;
      }
    }
    m = next;
  }
  return merged;
}

bool isLeafOtherWay(const DA_CTX* ctx, const DA_OBJ* m, uint8_t D) {
  const DA_REGION* r = OBJ_leaf(m);
  if (!r || r->width == 0 || r->height == 0) return false;
  if (uint64_t{r->ownPixels} * 100 > uint64_t{r->width} * r->height * 95) return false;
  const uint32_t u = ctx->sizes.unitSmall;
  const uint16_t rm = static_cast<uint16_t>(uint32_t{r->width} * 100 / r->height);
  const bool tall = rm <= 35 && r->width > u;
  const bool wide = rm >= 280 && r->height > u;
  if (D == DA_DIR_V) return wide;
  if (D == DA_DIR_H) return tall;
  return tall || wide;
}

// The new direction of a line group for stage 19, or 0 when it stays.
uint8_t reorientedDirection(DA_CTX* ctx, DA_OBJ* G) {
  const DA_GROUP* g = static_cast<const DA_GROUP*>(G);
  if (g->memberCount < 2 || G->width == 0 || G->height == 0) return 0;
  const uint32_t u = ctx->sizes.unitSmall, uc = ctx->sizes.unitChar;
  const int32_t ul = ctx->sizes.unitLarge;
  const int32_t h = (int32_t(uc) + ul) / 2;
  const uint8_t D = G->direction & 6;
  if (int64_t{g->memberCount} >= ul &&
      OBU_cellMapPercent(ctx, G->box.x0, G->box.y0, G->box.x1, G->box.y1) < u &&
      G->height > h && G->width > h)
    return D ? D : 0;
  const uint32_t r = uint32_t{G->width} * 100 / G->height;
  if ((D == DA_DIR_H && r >= 300) || (D == DA_DIR_V && r < 34)) return 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* m = G->firstChild; m && cap--; m = m->nextSibling)
    if (!isLeafOtherWay(ctx, m, D)) return 0;
  return D == DA_DIR_H ? DA_DIR_V : DA_DIR_H;
}

}  // namespace

int32_t BMG_linesOverlap(DA_OBJ* L, DA_OBJ* M) {
  if (!L || !M) return 0;
  if (OBJ_boxWithin(M->box, L->box) || OBJ_boxWithin(L->box, M->box)) return 1;
  const uint8_t d = (L->direction & DA_DIR_V) ? DA_DIR_V : DA_DIR_H;
  const PG_EXT l = PG_extOf(L, d), m = PG_extOf(M, d);
  const int32_t o = PG_share(l.ac0, l.ac1, m.ac0, m.ac1)
                        ? std::min(l.ac1, m.ac1) - std::max(l.ac0, m.ac0) + 1
                        : 0;
  const int32_t t = std::max(l.across(), m.across());
  if (o * 100 < t * 70) return 0;
  const DA_BODYBOX lb = L->kind == DA_KIND_TEXTLINE ? static_cast<DA_TEXTLINE*>(L)->bodyBox
                                                    : TBR_bodyOf(L->box, d);
  const DA_BODYBOX mb = M->kind == DA_KIND_TEXTLINE ? static_cast<DA_TEXTLINE*>(M)->bodyBox
                                                    : TBR_bodyOf(M->box, d);
  const int32_t dist = lb.alongStart > mb.alongEnd ? lb.alongStart - mb.alongEnd
                                                   : int16_t(mb.alongStart - lb.alongEnd);
  return dist <= 3 * t ? 1 : 0;
}

void BMG_mergeOverlappingLines(DA_CTX* ctx, DA_OBJ* block) {
  if (!ctx || !block || block->kind != DA_KIND_TEXTBLOCK) return;
  DA_TEXTBLOCK* B = static_cast<DA_TEXTBLOCK*>(block);
  // Every merge takes a line away, so the walks end: a walk that merged is made again.
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* l = B->firstChild; l && cap--;) {
    DA_OBJ* next = l->nextSibling;
    if (l->kind == DA_KIND_TEXTLINE && walkAgainst(ctx, B, static_cast<DA_TEXTLINE*>(l))) {
      l = B->firstChild;
      continue;
    }
    l = next;
  }
}

int32_t BMG_mergeBlockLines(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* b = area->blocks.first; b && cap--; b = b->nextSibling)
    BMG_mergeOverlappingLines(ctx, b);
  return 1;
}

int32_t BMG_reorientLines(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* g = area->lines.first; g && cap--;) {
    DA_OBJ* next = g->nextSibling;
    if (g->kind == DA_KIND_GROUP && !(g->flags & DA_FLAG_MERGED)) {
      const uint8_t dir = reorientedDirection(ctx, g);
      if (dir) {
        OBU_areaUnlink(area, g);
        g->nextSibling = g->prevSibling = nullptr;
        if (BMG_groupToBlock(ctx, area, g, dir) != 1) return -6;
      }
    }
    g = next;
  }
  return 1;
}

int32_t BMG_reorientSmallBlocks(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* b = area->blocks.first; b && cap--;) {
    DA_OBJ* next = b->nextSibling;
    if (b->kind == DA_KIND_TEXTBLOCK && !(b->flags & DA_FLAG_MERGED) && PG_lines(b) == 1 &&
        b->firstChild) {
      const DA_BODYBOX& bb = static_cast<DA_TEXTBLOCK*>(b)->bodyBox;
      if (PG_lines(b->firstChild) == 1 || int32_t(bb.alongEnd) - bb.alongStart + 1 < 4 * u)
        ARS_blockToGroupList(ctx, area, b, DA_CLASS_TEXT);
    }
    b = next;
  }
  OBU_purgeDeadObjects(ctx, area, 0);
  return 1;
}
