// layout/text/piecemerge.h: the merges of stages 14 and 15 of the area pipeline: small picture
// and figure pieces joined with each other and grown into the neighbouring text
// (RMG_mergeNonText), and text blocks joined across the one object that keeps them apart
// (RMG_mergeTextBlocks); both stage entries are declared in layout/core/stages.h.
//
// Exported (layout/text/piecemerge.cpp): RMG_joinNonTextPairs, RMG_mergeNonTextChains,
// RMG_joinAlongLine, RMG_shouldReorient; (layout/text/blockbridge.cpp):
// RMG_mergeTextBlocksPass, RMG_addChainToBlock, RMG_bridgesAlong, RMG_bridgesAcross,
// RMG_fitsBetweenBlocks.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_AREA;
struct DA_OBJ;
struct DA_REGION;

int32_t RMG_joinNonTextPairs(DA_CTX* ctx, DA_AREA* area, DA_OBJ** slot1);
int32_t RMG_mergeNonTextChains(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ** slot1);
int32_t RMG_joinAlongLine(DA_CTX* ctx, DA_AREA* area, DA_OBJ* obj, DA_OBJ* neighbour,
                          DA_REGION* region);
int32_t RMG_shouldReorient(DA_CTX* ctx, DA_OBJ* obj);

int32_t RMG_mergeTextBlocksPass(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ** slot1);
int32_t RMG_addChainToBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* block, DA_OBJ* obj);
int32_t RMG_bridgesAlong(DA_CTX* ctx, DA_OBJ* obj, DA_OBJ* before, DA_OBJ* after);
int32_t RMG_bridgesAcross(DA_CTX* ctx, DA_OBJ* obj, DA_OBJ* before, DA_OBJ* after);
int32_t RMG_fitsBetweenBlocks(DA_CTX* ctx, DA_OBJ* obj, DA_OBJ* before, DA_OBJ* after,
                              DA_OBJ* across);
