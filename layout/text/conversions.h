// layout/text/conversions.h: the conversions the text stages, the line revision and the
// text/picture arbitration make when they change their minds about an object: a text block
// becomes one group (of text, a rule or a picture), a group becomes a block of one-member lines,
// and a rule piece lying inside a text line joins it. They only relink records and give records
// back to the pool's free lists; none of them measures anything.
//
// Exported (layout/text/conversions.cpp): ARS_blockToGroup, ARS_blockToGroupList,
// BMG_groupToBlock, ARS_absorbIntoLine.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// The block (at least one member) as one group of the class; the emptied block record stays
// with the caller, still linked wherever it was. Null only when a block held bare leaves and
// no group record could be had for them.
DA_OBJ* ARS_blockToGroup(DA_CTX* ctx, DA_OBJ* block, uint8_t cls);
// The same for a block of the area's block list: the group is filed in the list of its class
// and the block record given back.
DA_OBJ* ARS_blockToGroupList(DA_CTX* ctx, DA_AREA* area, DA_OBJ* block, uint8_t cls);
// A group already out of every area list as a block of one-member lines of direction `dir`,
// appended to the area's block list (1 or -6).
int32_t BMG_groupToBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* group, uint8_t dir);
// `obj` leaves `list` and becomes a member of the line group `line`.
void ARS_absorbIntoLine(DA_CTX* ctx, DA_OBJLIST* list, DA_OBJ* line, DA_OBJ* obj);
