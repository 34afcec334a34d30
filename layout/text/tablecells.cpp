// layout/text/tablecells.cpp: stage 27, the text of table cells. Each cell of a recognised
// table is analysed on its own, with too little text to know its writing direction; the cells
// of a table vote with their majority directions, and when at least ten of them vote and the
// vote is not tied, the text of every cell large enough is turned to the winning direction,
// merged again with the cell's block and non-text merges, and its final attributes worked out
// anew. While a reverse-video band is analysed only its reverse cells take part, and outside
// one only the others.
#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/stages.h"
#include "layout/text/conversions.h"
#include "layout/text/rejudge.h"

namespace {

inline constexpr uint16_t TABLE_VERDICT = 9;
inline constexpr uint32_t VOTES_NEEDED = 10;

// A cell of the inner-area list that takes part in this analysis.
DA_REGION* cellOf(DA_CTX* ctx, DA_OBJ* K) {
  DA_REGION* r = OBJ_leaf(K);
  if (!r || r->cls != DA_CLASS_AREA || !r->detail || !r->detail->areaRec) return nullptr;
  const bool reverse = (r->flags & DA_FLAG_REVERSE) != 0;
  const bool inBand = (ctx->options & LAE_OPT_REVERSE_BAND) != 0;
  return reverse == inBand ? r : nullptr;
}

// The table's cells vote; 2 or 4, or 0 when the table is left as it is.
uint8_t tableDirection(DA_CTX* ctx, const DA_DETAIL* d) {
  uint32_t h = 0, v = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* K = d->innerAreaFirst; K && cap--; K = K->nextSibling) {
    DA_REGION* cell = cellOf(ctx, K);
    if (!cell) continue;
    const uint8_t m = ARS_majorityDirection(ctx, cell->detail->areaRec);
    if (m == DA_DIR_H) ++h;
    if (m == DA_DIR_V) ++v;
  }
  if (h + v < VOTES_NEEDED || h == v) return DA_DIR_NONE;
  return h > v ? DA_DIR_H : DA_DIR_V;
}

// Step 4 for one cell: its text turned to m and merged again.
int32_t reworkCell(DA_CTX* ctx, DA_REGION* K, uint8_t m) {
  DA_AREA* A = K->detail->areaRec;
  int32_t rc = 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* B = A->blocks.last; B && cap--;) {
    DA_OBJ* prev = B->prevSibling;
    if ((rc = OBU_orientGroup(ctx, A, B, m)) != 1) return rc;
    B = prev;
  }
  const uint32_t s = ctx->sizes.unitSmall;
  for (DA_OBJ* L = A->lines.first; L && cap--;) {
    DA_OBJ* next = L->nextSibling;
    if (!(L->flags & DA_FLAG_MERGED)) {
      const uint32_t across = m == DA_DIR_H ? L->height : L->width;
      uint16_t bands = 0;
      OBU_groupProfile(ctx, L, nullptr, m, &bands, nullptr);
      if (across > 3 * s && bands < 2) {
        OBU_areaUnlink(A, L);
        rc = BMG_groupToBlock(ctx, A, L, m);
      } else {
        rc = OBU_orientGroup(ctx, A, L, m);
      }
      if (rc != 1) return rc;
    }
    L = next;
  }
  OBU_purgeDeadObjects(ctx, A, 0);
  if ((rc = BMG_mergeBlocks(ctx, A, K, 1)) != 1) return rc;
  if ((rc = RMG_mergeNonText(ctx, A, K)) != 1) return rc;
  if ((rc = BMG_mergeBlocks(ctx, A, K, 1)) != 1) return rc;
  AST_finishText(ctx, K, A);
  return 1;
}

}  // namespace

int32_t ARS_tableCellText(DA_CTX* ctx, DA_AREA* area, DA_REGION*) {
  if (!ctx || !area) return 1;
  const int32_t least = (ctx->sizes.unitLarge + static_cast<int32_t>(ctx->sizes.unitSmall)) / 2;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* X = area->nonText1.first; X && cap--; X = X->nextSibling) {
    const DA_REGION* table = OBJ_leaf(X);
    const DA_DETAIL* d = table ? table->detail : nullptr;
    if (!d || X->cls != DA_CLASS_BOX || d->verdict != TABLE_VERDICT || !d->innerAreaFirst) continue;
    const uint8_t m = tableDirection(ctx, d);
    if (m == DA_DIR_NONE) continue;
    for (DA_OBJ* K = d->innerAreaFirst; K && cap--; K = K->nextSibling) {
      DA_REGION* cell = cellOf(ctx, K);
      const int32_t smaller = K->width < K->height ? K->width : K->height;
      if (!cell || smaller < least) continue;
      const int32_t rc = reworkCell(ctx, cell, m);
      if (rc != 1) return rc;
    }
  }
  return 1;
}
