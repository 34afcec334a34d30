// layout/text/placeholder_stages.cpp: stand-ins for the text stages of the area pipeline that
// are not built yet: cutting lines at rules and the early re-judging, block splitting, the
// block and line merges, the conversions of lines and thin blocks to rules or pictures, the
// re-orientations, merging by neighbours, re-judging lines and the text of table cells. Each
// leaves the area's lists as it found them and reports success, as the real stage does when it
// finds nothing to change.
#include "layout/core/stages.h"

int32_t ARS_cutLinesAtRules(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_blocksToPictures(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_splitBlocksAtGaps(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_singleLinesOverNonText(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_dissolveWeakBlocks(DA_CTX*, DA_AREA*) { return 1; }
int32_t BMG_mergeBlockLines(DA_CTX*, DA_AREA*) { return 1; }
int32_t BMG_mergeBlocks(DA_CTX*, DA_AREA*, DA_REGION*, int32_t) { return 1; }
int32_t RMG_mergeNonText(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t RMG_mergeTextBlocks(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t ARS_linesToRulesOrPictures(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_thinBlocksToRules(DA_CTX*, DA_AREA*) { return 1; }
int32_t BMG_reorientLines(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_splitBlocksByProfile(DA_CTX*, DA_AREA*) { return 1; }
int32_t BMG_reorientSmallBlocks(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_mergeByNeighbours(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t ARS_rejudgeLines(DA_CTX*, DA_REGION*) { return 1; }
int32_t ARS_tableCellText(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
