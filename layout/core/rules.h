// layout/core/rules.h: two leaf-level decisions several passes share. LAD_classifyRule decides
// whether one connected component is a thin straight rule: horizontal (class 6), vertical
// (class 7) or slanted (class 8), writing its slope (hundredths, 0 for a straight rule) and
// steepness into the detail record. LAD_attachSmallPieces runs inside text-line building once
// the character components have their neighbours: pieces smaller than unitSmall in some
// direction (dots, accents, broken strokes) are joined with their nearest character neighbours
// into small groups, and groups that stay small are dissolved again, the tiniest pieces
// returning to the loose list as noise.
//
// Exported (layout/core/rules.cpp): LAD_classifyRule, LAD_isFlatBar, LAD_isSteepBar,
// LAD_attachSmallPieces.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// 1 rule (class 6, 7 or 8 set), 0 not. The leaf gets a detail record when it has none.
int32_t LAD_classifyRule(DA_CTX* ctx, DA_REGION* leaf);
int32_t LAD_isFlatBar(DA_CTX* ctx, DA_REGION* leaf);
int32_t LAD_isSteepBar(DA_CTX* ctx, DA_REGION* leaf);
// 1, or -6 when a group record cannot be had.
int32_t LAD_attachSmallPieces(DA_CTX* ctx, DA_AREA* area);
