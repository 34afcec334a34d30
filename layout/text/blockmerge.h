// layout/text/blockmerge.h: block merging (stages 12, 20 and 23 of the area pipeline), the block
// tidy passes (stages 11, 19 and 22) and the pair tests that decide whether two objects side by
// side along the lines, or one above the other across them, belong to one text block. The pair
// tests change no object; they read the chains the obstacle test (layout/text/obstacle.h) hung
// on the objects and use the context's projection buffers.
//
// Exported (layout/text/blockmerge.cpp): BMG_mergeBlocksPass, BMG_joinTops, BMG_ruleIntoText,
// BMG_joinBigLineWithBlock, BMG_joinLineIntoParagraph, BMG_isBigCharLine, BMG_lineLengthSum
// (BMG_mergeBlocks in layout/core/stages.h);
// (layout/text/blocktidy.cpp): BMG_mergeOverlappingLines, BMG_linesOverlap (BMG_mergeBlockLines,
// BMG_reorientLines, BMG_reorientSmallBlocks in layout/core/stages.h);
// (layout/text/pairsalong.cpp): BMG_canJoinAlong, BMG_blockTakesObject, BMG_blocksJoinAlong,
// BMG_blocksJoinAlongStrict, BMG_lineNearBlock, BMG_blocksShareColumn;
// (layout/text/pairsacross.cpp): BMG_canJoinAcross, BMG_blockTakesLine, BMG_bandsStayRegular,
// BMG_sizesFitAcross, BMG_blocksJoinAcross, BMG_chainFitsBlocks.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_AREA;
struct DA_OBJ;
struct DA_REGION;

int32_t BMG_mergeBlocksPass(DA_CTX* ctx, DA_AREA* area, DA_OBJ** slot1, DA_REGION* region,
                            int32_t mode);
int32_t BMG_joinTops(DA_CTX* ctx, DA_AREA* area, DA_OBJ* a, DA_OBJ* b);
int32_t BMG_ruleIntoText(DA_CTX* ctx, DA_AREA* area, DA_OBJ* rule, DA_REGION* region,
                         DA_OBJ** pending, uint32_t maxPending);
int32_t BMG_joinBigLineWithBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* obj, DA_REGION* region);
int32_t BMG_joinLineIntoParagraph(DA_CTX* ctx, DA_AREA* area, DA_OBJ* block, DA_REGION* region);
int32_t BMG_isBigCharLine(DA_CTX* ctx, DA_OBJ* obj, uint16_t* size, uint16_t* length);
uint16_t BMG_lineLengthSum(DA_OBJ* obj);

void BMG_mergeOverlappingLines(DA_CTX* ctx, DA_OBJ* block);
int32_t BMG_linesOverlap(DA_OBJ* L, DA_OBJ* M);

// Along the lines.
int32_t BMG_canJoinAlong(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, uint32_t strict);
int32_t BMG_blockTakesObject(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X, uint32_t strict, uint16_t* mean,
                             uint16_t* bands);
int32_t BMG_blocksJoinAlong(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B);
int32_t BMG_blocksJoinAlongStrict(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B);
int32_t BMG_lineNearBlock(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X, int32_t limit);
int32_t BMG_blocksShareColumn(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B, uint16_t gap, uint16_t nA,
                              uint16_t nB, uint16_t mA, uint16_t mB);

// Across the lines.
int32_t BMG_canJoinAcross(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b, uint16_t strict);
int32_t BMG_blockTakesLine(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X, uint16_t strict);
int32_t BMG_bandsStayRegular(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X);
int32_t BMG_sizesFitAcross(DA_CTX* ctx, DA_OBJ* K, DA_OBJ* X, uint16_t size, int32_t gap);
int32_t BMG_blocksJoinAcross(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B, uint16_t strict);
int32_t BMG_chainFitsBlocks(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B);
