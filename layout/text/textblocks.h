// layout/text/textblocks.h: text-block building, stage 2 of the area pipeline (lines stacked
// into blocks), and the typical character size of a block that many later stages measure with.
//
// Exported (layout/text/textblocks.cpp): TBK_charSize.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_OBJ;

// Typical character size of a text block (the block has at least one member).
uint32_t TBK_charSize(DA_CTX* ctx, DA_OBJ* block);
