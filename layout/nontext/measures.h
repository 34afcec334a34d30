// layout/nontext/measures.h: measures of a non-text component (or a group of them, through its
// members) that only its stored run rows and the speck map can answer: ink inside a rectangle,
// densely inked patches along the border, texture from dropped specks, and bars along the four
// sides of the box (frame sides). The attribute pass (layout/nontext/attributes.cpp) asks them.
// Nothing here changes an object. A leaf without stored run rows holds no countable ink: its
// measures answer 0 (no bar, no patch).
//
// Exported (layout/nontext/measures.cpp): NTA_inkInRect, NTA_patchInkAbove, NTA_hasDensePatch,
// NTA_isTextured, NTA_topBarRows, NTA_bottomBarRows, NTA_leftBarColumns, NTA_rightBarColumns,
// NTA_topBand, NTA_bottomBand, NTA_leftBand, NTA_rightBand.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// Mode 1 with outputs counts only runs of at least unitSmall pixels and reports their first
// (*a) and last (*b) column; mode 0 counts every run and reports the first and last row that
// holds a counted run. `a` and `b` are both given or both null. A composite sums its members;
// its outputs are those of the last member that overlapped the rectangle.
uint32_t NTA_inkInRect(DA_CTX* ctx, const DA_OBJ* obj, const DA_BOX16& rect, int32_t mode,
                       int32_t* a, int32_t* b);
int32_t NTA_patchInkAbove(DA_CTX* ctx, const DA_OBJ* obj, const DA_BOX16& rect, uint32_t percent);
int32_t NTA_hasDensePatch(DA_CTX* ctx, const DA_OBJ* obj);
int32_t NTA_isTextured(DA_CTX* ctx, const DA_OBJ* obj);

// Bar lines along a side within margin m: rows (or columns) that are mostly ink, or that with
// the line kept before them cover the side. 0 when the test cannot be made.
uint32_t NTA_topBarRows(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m);
uint32_t NTA_bottomBarRows(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m);
uint32_t NTA_leftBarColumns(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m);
uint32_t NTA_rightBarColumns(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m);

// A band of m rows (or columns) along a side holding ink along its whole length.
int32_t NTA_topBand(DA_CTX* ctx, const DA_OBJ* obj, uint32_t m);
int32_t NTA_bottomBand(DA_CTX* ctx, const DA_OBJ* obj, uint32_t m);
int32_t NTA_leftBand(DA_CTX* ctx, const DA_OBJ* obj, uint32_t m);
int32_t NTA_rightBand(DA_CTX* ctx, const DA_OBJ* obj, uint32_t m);
