// layout/core/linemerge.h: the line-merge passes. The character merge step that the region
// driver runs after text-line building first joins large character components into lines
// (LMG_mergeLargeCharacters) and then hands over to the ordinary character merge
// (RMG_mergeCharacters, layout/text/charmerge.h). Stage 13 of the area pipeline,
// LMG_reviseLinesAndBlocks, revisits single-line blocks and loose line groups: dash-like
// pieces are chained into rules, lines grow twice along their neighbours, and an object lying
// between lines written the other way takes their direction. The direction vote gives an
// undirected object a writing direction from the gaps and edge offsets to its neighbours.
//
// Exported (layout/core/linemerge.cpp): LMG_characterMergeStep, LMG_mergeLargeCharacters,
// LMG_collectGapStats, LMG_neighbourGaps, LMG_growLargeLines, LMG_reviseLinesAndBlocks,
// LMG_joinDashes, LMG_growLines, LMG_fixSmallGroupDirection.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// Gap statistics of neighbour pairs: groups left, up, right, down, horizontal (left and right
// together), vertical (up and down); each a gap sum, three sums that only text-line building
// fills, and the pair count.
inline constexpr int32_t DA_GAP_LEFT = 0;
inline constexpr int32_t DA_GAP_UP = 1;
inline constexpr int32_t DA_GAP_RIGHT = 2;
inline constexpr int32_t DA_GAP_DOWN = 3;
inline constexpr int32_t DA_GAP_HORIZONTAL = 4;
inline constexpr int32_t DA_GAP_VERTICAL = 5;
struct DA_GAPGROUP {
  uint32_t gapSum;
  uint32_t offsetSqSum;
  uint32_t widthSum;
  uint32_t heightSum;
  uint32_t count;
};
struct DA_GAPSTATS {
  DA_GAPGROUP group[6];
};

int32_t LMG_characterMergeStep(DA_CTX* ctx, DA_AREA* area);
int32_t LMG_mergeLargeCharacters(DA_CTX* ctx, DA_AREA* area);
void LMG_collectGapStats(DA_CTX* ctx, DA_OBJ** slot1, DA_GAPSTATS* stats);
void LMG_neighbourGaps(DA_CTX* ctx, DA_OBJ* obj, uint16_t sameClassOnly, DA_GAPSTATS* stats);
int32_t LMG_growLargeLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ** slot1, const DA_GAPSTATS* stats);
int32_t LMG_reviseLinesAndBlocks(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);
int32_t LMG_joinDashes(DA_CTX* ctx, DA_AREA* area, DA_OBJ** slot1);
int32_t LMG_growLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ** slot1, DA_REGION* region);
void LMG_fixSmallGroupDirection(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b);
