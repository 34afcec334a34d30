// layout/text/blockjoin.h: putting a line group, its members or a whole text block into a text
// block, and joining two line groups: used by the overlap resolution, the block cutters and
// TBR_addToBlock (layout/core/groups.h). A block's lines stay in line-key order and its sums
// consistent. In a block of direction 2 along is x and across y, otherwise the other way.
//
// Exported (layout/text/blockjoin.cpp): TBK_mergeLines, TBK_moveBlockLines,
// TBK_reinsertLineMembers, TBK_fileGroupInBlock, TBK_joinBlockAndLine, TBK_addGroupToLine.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_AREA;
struct DA_OBJ;
struct DA_TEXTBLOCK;

// Line group M joins line group L; M's record goes back to the group free list.
void TBK_mergeLines(DA_CTX* ctx, DA_OBJ* L, DA_OBJ* M);
// Every line of block D moves into block B (1 or -6); D's record is the caller's.
int32_t TBK_moveBlockLines(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* D);
// Every member of group G is filed into block B as a group of its own (1 or -6); G is left
// empty, not freed.
int32_t TBK_reinsertLineMembers(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* G);
// Group G is filed into block B: into a line that holds it, spread over the groups that
// already hold its members, or as a new line (1 or -6).
int32_t TBK_fileGroupInBlock(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* G);
// Line group G (already out of the area's line list) is put into block B (1 or -6); `release`
// 1 frees records that become empty, 0 marks them merged away in their area list.
int32_t TBK_joinBlockAndLine(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* G, int32_t release);
// Group G becomes the last member of line Ln of block B: the block's sums follow the line's new
// size and the line moves forward past the lines it now ends beyond (its centre, thickness and
// the block's thickness sum are kept).
void TBK_addGroupToLine(DA_TEXTBLOCK* B, DA_OBJ* Ln, DA_OBJ* G);
