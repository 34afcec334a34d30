// layout/text/overlaps.h: overlap resolution of lines and blocks, stages 6 and 7 of the area
// pipeline (declared with the other stages in layout/core/stages.h). Each overlapping pair is
// merged (the union is compact, or one holds the other), or one partner is cut at the other's
// box and its pieces over the other merged into it, or, for two blocks whose lines reach into
// each other, the lines of the band they share are handed over. Both stages repeat their walks
// until a pass changes nothing, at most 500 passes; the pipeline's mode 1 is the only mode.
//
// Pair codes (TBK_PAIR_*): what a pair resolution did, for the walk to go on by.
//
// Exported (layout/text/overlaps.cpp): TBK_resolveLineOverlaps, TBK_resolveBlockOverlaps,
// TBK_resolveLinePair, TBK_resolveBlockLinePair, TBK_resolveBlockPair, TBK_exchangeLines,
// TBK_canMergeLines, TBK_lineFitsBlock, TBK_canMergeBlocks.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

inline constexpr int32_t TBK_PAIR_FAILED = -1;      // no record: the stage answers -6
inline constexpr int32_t TBK_PAIR_NOTHING = 0;      // blocks whose lines reach into neither
inline constexpr int32_t TBK_PAIR_HANDED = 1;       // shared-band lines to the second or a new block
inline constexpr int32_t TBK_PAIR_JOINED_PIECE = 2; // block cut around the line, line in a piece
inline constexpr int32_t TBK_PAIR_FIRST_CUT = 4;    // the first partner cut at the second's box
inline constexpr int32_t TBK_PAIR_SECOND_CUT = 8;   // the second cut at the first, or merged into it
inline constexpr int32_t TBK_PAIR_OUTSIDE = 16;     // added: something merged reached out of the box

// Next points at the line where the caller's walk goes on.
int32_t TBK_resolveLinePair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* L, DA_OBJ* M, DA_OBJ** next);
// Either out-pointer may be null.
int32_t TBK_resolveBlockLinePair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* L,
                                 DA_OBJ** nextBlock, DA_OBJ** nextLine, int32_t mode);
// D's box area is at most B's.
int32_t TBK_resolveBlockPair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* D,
                             DA_OBJ** nextBlock, int32_t mode);
// 1, 24 or -1; *exchanged 1 when lines were handed over, 0 when all went back.
int32_t TBK_exchangeLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* D, int32_t* exchanged);
int32_t TBK_canMergeLines(const DA_OBJ* L, const DA_OBJ* M);
int32_t TBK_lineFitsBlock(DA_CTX* ctx, const DA_OBJ* B, const DA_OBJ* L);
int32_t TBK_canMergeBlocks(const DA_OBJ* B, const DA_OBJ* D);
