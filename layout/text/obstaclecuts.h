// layout/text/obstaclecuts.h: text is not to run across a rule, a non-text object or the frame
// of a box. Stage 8 cuts blocks and lines at the rules of the area's rule lists (a rule lying
// inside one line of a block becomes text of that line instead), stage 9 at the objects of the
// non-text lists, stage 18 at the ink regions beside or around the area's region. Blocks are cut
// by the block cutter (layout/text/blockcut.h), lines by the line cutter (layout/text/linecut.h);
// members of a line that touch the obstacle's ink become picture pieces (class 4).
//
// The stages themselves are declared with the other pipeline stages in layout/core/stages.h.
//
// Exported (layout/text/obstaclecuts.cpp): RSP_splitAtRules, RSP_splitAtNonText,
// RSP_splitAtBoxes, RSP_splitAtObjects, RSP_findMainObstacle, RSP_adoptRuleInBlock,
// RSP_cutLineAtObject, RSP_splitLineAtObject.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// Cuts every block and line of the area at the object of `chain` (linked through the sibling
// links) that covers it most (1 or a failure).
int32_t RSP_splitAtObjects(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* chain);
// The object of the chain covering T most and the box of its ink inside T, or null.
DA_OBJ* RSP_findMainObstacle(DA_CTX* ctx, DA_OBJ* T, DA_OBJLIST* chain, DA_BOX16* inkBox);
// The first line of block B whose box holds the rule takes it as text (*adopted 1); the rule
// leaves ruleChain (1 or -6).
int32_t RSP_adoptRuleInBlock(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* rule, DA_OBJLIST* ruleChain,
                             int32_t* adopted);
// Line group L (in the area's line list) replaced by its pieces and picture pieces at K, the
// ink of obj; the caller then takes L out of the list and gives its record back (1 or -6).
int32_t RSP_cutLineAtObject(DA_CTX* ctx, DA_AREA* area, DA_OBJ* L, const DA_BOX16& K,
                            const DA_OBJ* obj);
// Group G split at the object: members touching its ink become pictures, the rest clusters of
// overlapping members appended to `out` (a chain through next links) (1 or -6).
int32_t RSP_splitLineAtObject(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* out, DA_OBJ* G,
                              const DA_BOX16& K, const DA_OBJ* obj);
