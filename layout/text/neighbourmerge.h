// layout/text/neighbourmerge.h: thin objects merged with the text beside them. A narrow column
// of characters standing beside a text block (a row of bars, a column of the letter l, a stack
// of single digits) is easily taken for a vertical rule or a thin vertical line, and a row of
// them above or below vertical text for a horizontal one. Stage 24 (ARS_mergeByNeighbours)
// finds the neighbours of every rule and every very thin line group or block, and when a text
// neighbour's lines match the pieces of the thin object and nothing stands between them,
// re-orients the neighbour and merges the two into one text group.
//
// The stage is declared with the other pipeline stages in layout/core/stages.h.
//
// Exported (layout/text/neighbourmerge.cpp): ARS_mergeByNeighbours, ARS_neighbourMergePass,
// ARS_canJoinThinObject.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// The merge pass over a sorted array (slot 1) whose neighbours are found (1 or a failure).
int32_t ARS_neighbourMergePass(DA_CTX* ctx, DA_AREA* area, DA_OBJ** slot1, DA_REGION* region);
// 1 when the thin object and its neighbour may be joined in direction `dir` (2 side by side,
// 4 one above the other).
int32_t ARS_canJoinThinObject(DA_CTX* ctx, DA_OBJ* thin, DA_OBJ* neighbour, uint8_t dir);
