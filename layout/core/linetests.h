// layout/core/linetests.h: the pair tests of the line merges, pure functions of two objects'
// geometry, counts and links: may two neighbours (or their tops) be joined along a writing
// direction, are two large characters on one line, do two thin pieces continue each other as
// a dashed rule, does a small group line up with a large neighbour, and does an object sit
// between lines written the other way.
//
// For a direction d, along is x and across y when d = 2, the other way otherwise. The along
// gap of two objects is the distance between their facing edges along d, or, when their along
// extents overlap or touch, max(starts) - min(ends) - 1 (zero or negative).
//
// Exported (layout/core/linetests.cpp): LMG_canJoinPair, LMG_isPlausible, LMG_fitsAcross,
// LMG_sameLineNeighbour, LMG_isDashPair, LMG_alignsWith, LMG_isBetweenCrossLines,
// LMG_alongGap.
#pragma once
#include <cstdint>

#include "layout/core/groups.h"

int32_t LMG_alongGap(const DA_OBJ* a, const DA_OBJ* b, uint8_t d);

// *joinedByShape (optional) says whether the last level decided by shape.
int32_t LMG_canJoinPair(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, uint8_t d, uint16_t* joinedByShape);
int32_t LMG_isPlausible(DA_CTX* ctx, DA_OBJ* obj);
int32_t LMG_fitsAcross(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B, uint8_t d, const DA_BODYBOX& bodyA,
                       const DA_BODYBOX& bodyB);
// side: 0 left, 1 up, 2 right, 3 down.
int32_t LMG_sameLineNeighbour(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, int32_t side, uint32_t limit);
int32_t LMG_isDashPair(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, uint8_t d);
int32_t LMG_alignsWith(DA_CTX* ctx, DA_OBJ* group, DA_OBJ* N, uint8_t d);
int32_t LMG_isBetweenCrossLines(DA_CTX* ctx, DA_OBJ* obj, uint8_t d);
