// layout/text/placeholder_stages.cpp: stand-ins for the text stages of the area pipeline that
// are not built yet: cutting lines at rules and the early re-judging, block splitting, the
// conversions of lines and thin blocks to rules or pictures, merging by neighbours, re-judging
// lines and the text of table cells. Each
// leaves the area's lists as it found them and reports success, as the real stage does when it
// finds nothing to change.
#include "layout/core/stages.h"

int32_t ARS_cutLinesAtRules(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_blocksToPictures(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_splitBlocksAtGaps(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_singleLinesOverNonText(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_dissolveWeakBlocks(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_linesToRulesOrPictures(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_thinBlocksToRules(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_splitBlocksByProfile(DA_CTX*, DA_AREA*) { return 1; }
int32_t ARS_mergeByNeighbours(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t ARS_rejudgeLines(DA_CTX*, DA_REGION*) { return 1; }
int32_t ARS_tableCellText(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
