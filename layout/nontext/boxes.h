// layout/nontext/boxes.h: box analysis, the judgement of one ink component that is not taken
// for text: a rule, a thin line-like stroke, a picture, a figure or frame with complex content,
// a framed box of separate inner areas, or a table; its large inner regions (the background
// holes it encloses) are analysed as areas of their own through the region driver. Called by
// the page driver for every ink component at page level, by the child classification for each
// non-text child and by stage 5 for a one-member line made a picture.
//
// What it leaves (read by the attribute pass, the final passes, the region verdict and the DAOF
// writer): the class, the verdict kind of the detail record, attribute bits 0x2, 0x40, 0x80 and
// 0x100, leaf flag 0x2000 on pictures and strokes, the inner-area list (analysed inner regions,
// own empty areas, reverse-video bands) and the table candidates of the detail.
//
// Verdict kinds a box can get: 1 picture (class 4), 2 stroke or simple figure (class 5), 7
// figure or frame with complex content (class 5), 8 framed box of separate areas (class 13),
// 9 table (class 13).
//
// Exported (layout/nontext/boxes.cpp): BOX_analyseBox (declared in layout/core/stages.h),
// BOX_restoreInnerRuns, BOX_checkReverseBands, BOX_bandTextMeetsBox, BOX_innerTextEncloses.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

int32_t BOX_analyseBox(DA_CTX* ctx, DA_REGION* region);
// The stored run rows of the box's inner regions, re-extracted from the box's own rows.
int32_t BOX_restoreInnerRuns(DA_CTX* ctx, DA_REGION* region);
// The reverse-video bands of the box; `content` is a null-terminated array of inner regions.
// The band chain is empty when the box is too small for bands.
int32_t BOX_checkReverseBands(DA_CTX* ctx, DA_REGION* region, DA_REGION** content,
                              DA_REGION** first, DA_REGION** last);
int32_t BOX_bandTextMeetsBox(const DA_REGION* band, const DA_OBJ* obj);
int32_t BOX_innerTextEncloses(const DA_REGION* region, const DA_OBJ* obj);
