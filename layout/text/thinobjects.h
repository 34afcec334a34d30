// layout/text/thinobjects.h: line groups and text blocks that are plainly no text. Stage 16
// (ARS_linesToRulesOrPictures) re-files long thin strokes, dashed rules of many short pieces,
// solid blobs and sparse or textured patches among the line groups as rules or pictures;
// stage 17 (ARS_thinBlocksToRules) does the same for whole blocks and makes blocks thinner than
// `unitSmall` noise. The measures below serve these stages and the re-judging of stage 25.
//
// A leaf's ink is its stored run rows; a leaf without them is judged without them: the tests
// that need its rows do not pass (ARS_countCrossSegments answers its largest value) or are left
// out (the column test of stage 17), and no row is read.
//
// The stages are declared with the other pipeline stages in layout/core/stages.h.
//
// Exported (layout/text/thinobjects.cpp): ARS_linesToRulesOrPictures, ARS_thinBlocksToRules,
// ARS_isRuleLike, ARS_countCrossSegments, ARS_countProfileBands.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// 1 when the group (a line group, or the member group of a line) is a rule made of pieces. A
// group lying the other way that passes keeps its direction (and its members') exchanged.
int32_t ARS_isRuleLike(DA_CTX* ctx, DA_OBJ* group);
// The ink segments of a leaf met position by position across `dir`; above the leaf's extent
// across exactly when some position meets its ink twice (apart from the allowances at the two
// outer positions). 0 for a direction other than 2 and 4.
uint32_t ARS_countCrossSegments(const DA_OBJ* leaf, uint8_t dir);
// Bands of the member projection of `obj` (members counted per column for direction 4, per row
// otherwise); the mean distance between bands (gap + 1) and the mean band length go to the
// optional outputs.
uint16_t ARS_countProfileBands(DA_CTX* ctx, const DA_OBJ* obj, uint8_t dir, uint16_t* meanGap,
                               uint16_t* meanBand);
// A line group out of its list, flattened, given the class and filed by it; the leaves of a
// picture (and with markRules of a rule) are marked as picture members first.
void ARS_refileLine(DA_CTX* ctx, DA_AREA* area, DA_OBJ* line, uint8_t cls, bool markRules);
