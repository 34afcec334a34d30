// layout/text/linecut.cpp: a line group cut at a box. The members beside the box (across it in
// rows, along it in columns) set the limits between which a free row or column is looked for:
// a row first (members above and below the box parted from those level with it), a column only
// when no row is free. The members go to the chains before, inside and after the band, and each
// non-empty chain becomes a new group. Occupancy leaves a member's last row and column free, so
// members that only touch still part.
#include "layout/text/linecut.h"

#include <algorithm>

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/text/inktests.h"
#include "layout/text/occupancy.h"
#include "layout/text/piecechain.h"

namespace {

bool rowsMeet(const DA_BOX16& m, const DA_BOX16& k) { return m.y0 <= k.y1 && k.y0 <= m.y1; }
bool columnsMeet(const DA_BOX16& m, const DA_BOX16& k) { return m.x0 <= k.x1 && k.x0 <= m.x1; }

// The limits of step 2: the nearest member edges beside K, or K itself when a member spans it.
struct Limits {
  int32_t top, bottom, left, right;
};

Limits limitsOf(const DA_OBJ* G, const DA_BOX16& K) {
  Limits l{G->box.y0 - 1, G->box.y1 + 1, G->box.x0 - 1, G->box.x1 + 1};
  for (const DA_OBJ* m = G->firstChild; m; m = m->nextSibling) {
    const DA_BOX16& b = m->box;
    if (rowsMeet(b, K)) {
      if (b.x1 < K.x0) l.left = std::max<int32_t>(l.left, b.x1);
      if (b.x0 > K.x1) l.right = std::min<int32_t>(l.right, b.x0);
      if (b.x1 > K.x1 && b.x0 < K.x0) l.left = K.x0, l.right = K.x1;
    }
    if (columnsMeet(b, K)) {
      if (b.y1 < K.y0) l.top = std::max<int32_t>(l.top, b.y1);
      if (b.y0 > K.y1) l.bottom = std::min<int32_t>(l.bottom, b.y0);
      if (b.y1 > K.y1 && b.y0 < K.y0) l.top = K.y0, l.bottom = K.y1;
    }
  }
  return l;
}

}  // namespace

int32_t RSP_makeBandGroups(DA_CTX* ctx, DA_OBJLIST* out, RSP_BANDCHAINS* chains,
                           uint8_t direction) {
  if (!ctx || !out || !chains) return 1;
  for (int i = 0; i < 3; ++i) {
    DA_OBJLIST& c = chains->chain[i];
    if (!c.first) continue;
    DA_GROUP* g = GRP_takeGroup(ctx);
    if (!g) return -6;
    g->kind = DA_KIND_GROUP;
    g->cls = c.first->cls;
    g->flags = ctx->flagTemplate;
    g->direction = direction;
    g->box = chains->box[i];
    OBJ_setDims(g);
    g->firstChild = c.first;
    g->lastChild = c.last;
    for (DA_OBJ* m = c.first; m; m = m->nextSibling) {
      m->parent = g;
      g->memberCount += 1;
      g->widthSum += m->width;
      g->heightSum += m->height;
    }
    c = DA_OBJLIST{};
    PCH_append(out, g);
  }
  return 1;
}

int32_t RSP_splitGroupByBand(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* G, const DA_BOX16& band,
                             int32_t mode) {
  if (!ctx || !out || !G) return 1;
  RSP_BANDCHAINS ch{};
  for (DA_BOX16& b : ch.box) b = RSP_EMPTY_BOX;
  const bool rows = mode == RSP_BY_ROWS;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* m = G->firstChild; m && cap--;) {
    DA_OBJ* next = m->nextSibling;
    const int32_t end = rows ? m->box.y1 : m->box.x1;
    const int32_t start = rows ? m->box.y0 : m->box.x0;
    const int i = end < (rows ? band.y0 : band.x0) ? 0 : start > (rows ? band.y1 : band.x1) ? 2 : 1;
    m->parent = nullptr;
    OBJ_linkAfter(&ch.chain[i].first, &ch.chain[i].last, ch.chain[i].last, m);
    OBJ_growBox(&ch.box[i], m->box);
    m = next;
  }
  // The members have left G; its record is the caller's to give back.
  G->firstChild = G->lastChild = nullptr;
  GRP_clearSums(G);
  return RSP_makeBandGroups(ctx, out, &ch, G->direction);
}

int32_t RSP_cutGroupOnce(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* G, const DA_BOX16& K,
                         uint32_t* count) {
  if (!ctx || !out || !G || !OBJ_isComposite(G)) return 1;
  if (!G->firstChild || G->firstChild == G->lastChild) return 1;
  if (!ctx->projection1 || !ctx->projection2) return 1;
  const Limits l = limitsOf(G, K);
  const int32_t gx0 = G->box.x0, gy0 = G->box.y0, gx1 = G->box.x1, gy1 = G->box.y1;
  DA_OCCUPANCY rows = OCC_clear(ctx->projection1, ctx->projectionLength, gy0, gy1);
  DA_OCCUPANCY cols = OCC_clear(ctx->projection2, ctx->projectionLength, gx0, gx1);
  for (const DA_OBJ* m = G->firstChild; m; m = m->nextSibling) {
    OCC_mark(rows, m->box.y0, m->box.y1);
    OCC_mark(cols, m->box.x0, m->box.x1);
  }
  int32_t upper = -1, lower = -1;
  if (gy0 <= l.top && l.top < K.y0) upper = OCC_firstFreeUp(rows, l.top, K.y0);
  if (K.y1 < l.bottom && l.bottom <= gy1) lower = OCC_firstFreeDown(rows, l.bottom - 1, K.y1);
  if (upper >= 0 || lower >= 0) {
    const DA_BOX16 band{G->box.x0, uint16_t(upper >= 0 ? upper + 1 : gy0), G->box.x1,
                        uint16_t(lower >= 0 ? lower : gy1)};
    if (count) *count += 1;
    return RSP_splitGroupByBand(ctx, out, G, band, RSP_BY_ROWS);
  }
  int32_t before = -1, after = -1;
  if (gx0 < l.left && l.left < K.x0) before = OCC_firstFreeUp(cols, l.left, K.x0);
  if (K.x1 < l.right && l.right < gx1) after = OCC_firstFreeDown(cols, l.right - 1, K.x1);
  if (before < 0 && after < 0) return 1;
  const DA_BOX16 band{uint16_t(before >= 0 ? before + 1 : gx0), G->box.y0,
                      uint16_t(after >= 0 ? after : gx1), G->box.y1};
  if (count) *count += 1;
  return RSP_splitGroupByBand(ctx, out, G, band, RSP_BY_COLUMNS);
}

int32_t RSP_cutPiecesFurther(DA_CTX* ctx, DA_OBJLIST* tmp, DA_OBJLIST* out, const DA_BOX16& K,
                             const DA_OBJ* clip, uint32_t* count) {
  uint32_t local = 0;
  auto pick = [&](DA_OBJ* p, DA_BOX16* cut) {
    if (!OBJ_boxesMeet(p->box, K)) return false;
    *cut = K;
    if (!clip) return true;
    DA_BOX16 ink = RSP_EMPTY_BOX;
    RSP_inkBoxIn(p->box, clip, &ink);
    *cut = ink;
    return ink.x1 >= ink.x0;
  };
  auto once = [&](DA_OBJLIST* into, DA_OBJ* P, const DA_BOX16& cut, uint32_t* n) {
    return RSP_cutGroupOnce(ctx, into, P, cut, n);
  };
  return PCH_cutRepeatedly<DA_BOX16>(ctx, tmp, out, count ? count : &local, pick, once);
}

int32_t RSP_cutAtBox(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* G, const DA_BOX16& K,
                     const DA_OBJ* clip, uint32_t* count) {
  if (!ctx || !out || !G) return 1;
  uint32_t local = 0;
  if (!count) count = &local;
  DA_OBJLIST tmp{};
  const uint32_t before = *count;
  const int32_t rc = RSP_cutGroupOnce(ctx, &tmp, G, K, count);
  if (rc != 1) return rc;
  if (*count == before || !tmp.first) return 1;
  return RSP_cutPiecesFurther(ctx, &tmp, out, K, clip, count);
}
