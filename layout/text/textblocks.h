// layout/text/textblocks.h: text-block building, stage 2 of the area pipeline (TBK_buildBlocks,
// declared with the other stages in layout/core/stages.h), and the typical character size of a
// block that many later stages measure with. Loose components on a line join it, tiny ones
// become noise, the rest one-member lines; lines above one another (horizontal writing) or side
// by side (vertical writing) of matching size and not parted by a rule are stacked into blocks,
// and each block's lines are then rebuilt as text lines in line-key order.
//
// Exported (layout/text/textblocks.cpp): TBK_stackLines, TBK_stackPair, TBK_isStackClearH,
// TBK_isStackClearV, TBK_unionHitsInk, TBK_rebuildBlockLines, TBK_charSize.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_AREA;
struct DA_OBJ;

// Stacks the lines of the sorted neighbour array (slot 1), then rebuilds every block's lines
// (1 or -6).
int32_t TBK_stackLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ** slot1);
// Line N (neighbour of line O) and O end in one block (1 or -6).
int32_t TBK_stackPair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* O, DA_OBJ* N);
// 1 when no rule beside one of the two lines parts them; else 0 and their link is removed.
int32_t TBK_isStackClearH(DA_OBJ* a, DA_OBJ* b);
int32_t TBK_isStackClearV(DA_OBJ* a, DA_OBJ* b);
// Whether the union box of a and b meets the ink of obj.
int32_t TBK_unionHitsInk(const DA_OBJ* a, const DA_OBJ* b, const DA_OBJ* obj);
// The block's member groups regrouped into text lines (1 or -6).
int32_t TBK_rebuildBlockLines(DA_CTX* ctx, DA_OBJ* block);
// Typical character size of a text block, at least 1.
uint32_t TBK_charSize(DA_CTX* ctx, DA_OBJ* block);
