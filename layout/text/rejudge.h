// layout/text/rejudge.h: the last look at the text of a region large enough to hold a page
// layout (stage 25, ARS_rejudgeLines). With the typical character size of the region's text and
// its majority writing direction in hand, blocks and line groups that are no text become noise,
// pictures or rules, and line groups that are really several lines of the other direction are
// rebuilt as text blocks. The majority direction also lets the cells of a table vote on their
// writing direction (stage 27, layout/text/tablecells.cpp).
//
// The stages are declared with the other pipeline stages in layout/core/stages.h.
//
// Exported (layout/text/rejudge.cpp): ARS_rejudgeLines, ARS_isBlockNotText, ARS_judgeLine,
// ARS_majorityDirection.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// Verdicts of ARS_judgeLine.
inline constexpr int32_t ARS_LINE_KEEP = 0;
inline constexpr int32_t ARS_LINE_NOISE = 1;
inline constexpr int32_t ARS_LINE_PICTURE = 2;
inline constexpr int32_t ARS_LINE_RULE = 3;
inline constexpr int32_t ARS_LINE_REBUILD = 4;

// 1 when the text block is no text.
int32_t ARS_isBlockNotText(DA_CTX* ctx, DA_OBJ* block);
// The verdict on a line group, with the area's majority direction `dir` and character size.
int32_t ARS_judgeLine(DA_CTX* ctx, DA_OBJ* line, uint8_t dir, uint32_t charSize);
// 2 or 4 by the area's text blocks (by their lines) and line groups, 0 when tied.
uint8_t ARS_majorityDirection(DA_CTX* ctx, DA_AREA* area);
