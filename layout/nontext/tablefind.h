// layout/nontext/tablefind.h: table recognition as box analysis asks it (layout/nontext/boxes.cpp):
// the table candidates among a box's large background holes, the table flags of a box's only
// candidate, and whether the box frames one large inner region. The candidates and their grids
// hang on the box's detail record (layout/core/tables.h); the framed region or a placed cell
// carries leaf flag 0x20 and class 214 for box analysis to turn into an area.
//
// `candidates` is the null-terminated array of the box's inner regions at least
// (5 x unitSmall) / 2 wide or high, in inner-list order.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_REGION;
struct DA_TABLECAND;

// 1, -6 or the code of a called operation; *tables gets the number of tables found.
int32_t TBL_findTables(DA_CTX* ctx, DA_REGION* box, DA_REGION** candidates, uint32_t* tables);
void TBL_setTableFlags(DA_CTX* ctx, DA_REGION* box, DA_TABLECAND* candidate);
// 1, -6 or the code of the re-extraction; *framed 1 when the box frames one large inner region.
int32_t TBL_frameInnerRegion(DA_CTX* ctx, DA_REGION* box, DA_REGION** candidates, uint32_t* framed);
