// layout/text/placeholder_stages.cpp: stand-ins for the text passes until they are built: the
// text-line builder and the text stages of the area pipeline. Each leaves the area's lists as it
// found them and reports success, except block building, which does the least its successors
// need: every loose component that is not noise becomes a one-member line group (no lines are
// stacked into blocks), so that the later stages and the DAOF see the characters.
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/stages.h"

int32_t TLN_buildLines(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }

int32_t ARS_cutLinesAtRules(DA_CTX*, DA_AREA*) { return 1; }

int32_t TBK_buildBlocks(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  const uint32_t u = ctx->sizes.unitSmall;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = area->loose.first; o && cap--;) {
    DA_OBJ* next = o->nextSibling;
    if (o->width < u && o->height < u) {
      o->cls = DA_CLASS_NOISE;
    } else {
      OBU_areaUnlink(area, o);
      DA_GROUP* g = TBR_newGroup(ctx, o, o->direction & (DA_DIR_H | DA_DIR_V));
      if (!g) return -6;
      OBU_fileIn(area, DA_LIST_LINES, g);
    }
    o = next;
  }
  return 1;
}
int32_t ARS_blocksToPictures(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_splitBlocksAtGaps(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_singleLinesOverNonText(DA_CTX*, DA_AREA*) { return 1; }
int32_t TBK_resolveLineOverlaps(DA_CTX*, DA_AREA*, int32_t) { return 1; }
int32_t TBK_resolveBlockOverlaps(DA_CTX*, DA_AREA*, int32_t) { return 1; }
int32_t RSP_splitAtRules(DA_CTX*, DA_AREA*) { return 1; }
int32_t RSP_splitAtNonText(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_dissolveWeakBlocks(DA_CTX*, DA_AREA*) { return 1; }
int32_t BMG_mergeBlockLines(DA_CTX*, DA_AREA*) { return 1; }
int32_t BMG_mergeBlocks(DA_CTX*, DA_AREA*, DA_REGION*, int32_t) { return 1; }
int32_t RMG_mergeNonText(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t RMG_mergeTextBlocks(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t ARS_linesToRulesOrPictures(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_thinBlocksToRules(DA_CTX*, DA_AREA*) { return 1; }
int32_t RSP_splitAtBoxes(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t BMG_reorientLines(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_splitBlocksByProfile(DA_CTX*, DA_AREA*) { return 1; }
int32_t BMG_reorientSmallBlocks(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_mergeByNeighbours(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t ARS_rejudgeLines(DA_CTX*, DA_REGION*) { return 1; }
int32_t ARS_tableCellText(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
