// layout/core/placeholder_stages.cpp: stand-ins for the measurements and list moves around the
// area pipeline until their parts of the engine are built: character statistics, final text
// attributes and the text-layout verdict, the blank-band test, the rule lists and the character
// merge. Each answers as the real operation does when it finds nothing to do, so the lists
// stay as the child classification filed them.
#include "layout/core/context.h"
#include "layout/core/stages.h"

// No statistics record: every later step reads the area without one.
int32_t AST_buildCharStats(DA_CTX* ctx, DA_REGION* region) { return ctx && region ? 1 : -6; }

void AST_finishText(DA_CTX*, DA_REGION*, DA_AREA*) {}

// No text layout found.
int32_t AST_textLayoutVerdict(DA_CTX*, DA_REGION*) { return 0; }

// No blank bands found: a large component is not taken for text.
int32_t AST_regionHasGap(DA_CTX*, DA_REGION*) { return 0; }

// Without character statistics the rules stay in the non-text lists.
void OBU_collectRules(DA_CTX*, DA_AREA*) {}
void OBU_restoreRules(DA_AREA*) {}

// Nothing merged: the characters stay loose.
int32_t LMG_characterMergeStep(DA_CTX*, DA_AREA*) { return 1; }
int32_t LMG_reviseLinesAndBlocks(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
