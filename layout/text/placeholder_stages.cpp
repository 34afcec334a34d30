// layout/text/placeholder_stages.cpp: stand-ins for the text passes until they are built: the
// text-line builder and the text stages of the area pipeline. Each leaves the area's lists as it
// found them and reports success, so that the loose characters reach the output as filed.
#include "layout/core/stages.h"

int32_t TLN_buildLines(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }

int32_t ARS_cutLinesAtRules(DA_CTX*, DA_AREA*) { return 1; }
int32_t TBK_buildBlocks(DA_CTX*, DA_AREA*) { return 1; }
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
