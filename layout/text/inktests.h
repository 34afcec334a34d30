// layout/text/inktests.h: the ink tests of the cutting passes, used throughout the text and
// non-text passes: does a box meet the ink of an object, and the box of an object's ink inside
// a clip box. A leaf's ink is its stored run rows; a leaf without them counts as ink over its
// whole box.
//
// Exported (layout/text/inktests.cpp): RSP_boxHitsInk, RSP_inkBoxIn.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// The empty ink box; RSP_inkBoxIn only grows a box, so callers start from it and test the
// result for x1 < x0.
inline constexpr DA_BOX16 RSP_EMPTY_BOX{0xFFFF, 0xFFFF, 0, 0};

int32_t RSP_boxHitsInk(const DA_BOX16& box, const DA_OBJ* obj);
void RSP_inkBoxIn(const DA_BOX16& clip, const DA_OBJ* obj, DA_BOX16* box);
