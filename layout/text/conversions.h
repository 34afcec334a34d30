// layout/text/conversions.h: the conversions the text stages and the text/picture arbitration
// make when they change their minds about an object: a text block becomes one group (of text, a
// rule or a picture). They only relink records and give records back to the pool's free lists.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// The block (at least one member) as one group of the class; the emptied block record stays
// with the caller, still linked wherever it was. Null only when no group record could be had.
DA_OBJ* ARS_blockToGroup(DA_CTX* ctx, DA_OBJ* block, uint8_t cls);
