// layout/nontext/rulesep.h: rule and character separation. Characters printed on or against a
// rule (an underline touching descenders, a heading bar, a vertical rule beside a column) merge
// with it into one long thin component that is neither rule nor text. The child classification
// (layout/text/children.cpp) offers such a component to SEP_splitRegion before filing it: it is
// cut into a rule strip and the characters beside it, the rule pieces go into the container as
// rules (classes 6 and 7), the characters as character components, and the component itself
// disappears. Which of eight cutters works depends on the orientation and on which long sides
// trace straight:
//
//   horizontal (wide, flat)   top straight    bottom straight   cutter
//                             no              no                SEP_cutHorizontalMiddle
//                             yes             no                SEP_cutTopRule
//                             no              yes               SEP_cutBottomRule
//                             yes             yes               SEP_cutHorizontalBoth
//   vertical: the same with the left side for the top and the right side for the bottom.
//
// A cutter measures the rule, extracts the character strips and then the rule strips from the
// region's stored rows (layout/nontext/reextract.h) and files everything only when every strip
// was found: a cut that fails half-way leaves the region as it was and nothing filed.
//
// SEP_splitRegion is declared with the other stages (layout/core/stages.h).
// Exported (layout/nontext/rulesep.cpp): SEP_splitRegion, the eight cutters, SEP_fileCharPieces,
// SEP_handOverHoles, SEP_releaseRegion.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// Each: 1, -6 or the code of a re-extraction; *split = 1 when the region was cut and has left
// its container.
int32_t SEP_cutHorizontalBoth(DA_CTX* ctx, DA_REGION* region, uint32_t* split);
int32_t SEP_cutTopRule(DA_CTX* ctx, DA_REGION* region, uint32_t* split);
int32_t SEP_cutBottomRule(DA_CTX* ctx, DA_REGION* region, uint32_t* split);
int32_t SEP_cutHorizontalMiddle(DA_CTX* ctx, DA_REGION* region, uint32_t* split);
int32_t SEP_cutVerticalBoth(DA_CTX* ctx, DA_REGION* region, uint32_t* split);
int32_t SEP_cutLeftRule(DA_CTX* ctx, DA_REGION* region, uint32_t* split);
int32_t SEP_cutRightRule(DA_CTX* ctx, DA_REGION* region, uint32_t* split);
int32_t SEP_cutVerticalMiddle(DA_CTX* ctx, DA_REGION* region, uint32_t* split);

// Files a chain of character pieces (first, last) into the region's container and its area's
// loose list, handing the region's holes over to the pieces that hold them.
void SEP_fileCharPieces(DA_CTX* ctx, DA_REGION* region, DA_REGION* first, DA_REGION* last);
void SEP_handOverHoles(DA_CTX* ctx, DA_REGION* region, DA_REGION* first);
void SEP_releaseRegion(DA_CTX* ctx, DA_REGION* region);
