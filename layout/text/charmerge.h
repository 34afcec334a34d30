// layout/text/charmerge.h: the second pass of the character merge before the area pipeline:
// characters and line groups of ordinary size that are still apart, together with small
// picture and figure pieces, get neighbours and are grown into class-1 chains along their
// writing direction. The pair tests serve the merges of stages 14 and 15 as well.
//
// Exported (layout/text/charmerge.cpp): RMG_mergeCharacters, RMG_mergeCharacterChains,
// RMG_neighbourFits, RMG_canJoinChars, RMG_isPictureLike.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_AREA;
struct DA_OBJ;

int32_t RMG_mergeCharacters(DA_CTX* ctx, DA_AREA* area);
int32_t RMG_mergeCharacterChains(DA_CTX* ctx, DA_AREA* area, DA_OBJ** slot1);
// slot: 0 left, 1 up, 2 right, 3 down.
int32_t RMG_neighbourFits(DA_CTX* ctx, DA_OBJ* obj, int32_t slot, uint8_t dir);
int32_t RMG_canJoinChars(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, uint8_t dir);
int32_t RMG_isPictureLike(DA_CTX* ctx, DA_OBJ* obj);
