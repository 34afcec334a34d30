// layout/text/placeholder_stages.cpp: stand-ins for the text stages of the area pipeline that
// are not built yet: the block and line merges and the re-orientations. Each leaves the area's
// lists as it found them and reports success, as the real stage does when it finds nothing to
// change.
#include "layout/core/stages.h"

int32_t BMG_mergeBlockLines(DA_CTX*, DA_AREA*) { return 1; }
int32_t BMG_mergeBlocks(DA_CTX*, DA_AREA*, DA_REGION*, int32_t) { return 1; }
int32_t RMG_mergeNonText(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t RMG_mergeTextBlocks(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t BMG_reorientLines(DA_CTX*, DA_AREA*) { return 1; }
int32_t BMG_reorientSmallBlocks(DA_CTX*, DA_AREA*) { return 1; }
