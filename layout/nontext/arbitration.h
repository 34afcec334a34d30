// layout/nontext/arbitration.h: stage 26 of the area pipeline, the text/picture arbitration.
// Once the text stages are done it settles, per area, the conflicts between text and
// pictures: large dense non-text components become pictures, text lying on a picture stays
// text marked as lying on a picture (attribute 0x40) or is taken into the picture, overlapping
// pictures are grouped, and text lines that are strokes, specks or rows of thin bars become
// pictures. TPA_arbitrate runs, in order: TPA_judgeLargeRegions, TPA_groupPictures,
// TPA_textOnPictureGroups, TPA_rejectFalseLines and TPA_textOnPageWidePictures.
//
// The candidates handed to the two absorb rules are chained through the objects' chain links,
// which the rules clear as they visit them.
//
// Exported (layout/nontext/arbitration.cpp): TPA_arbitrate (declared in layout/core/stages.h),
// TPA_dominantDirection, TPA_judgeLargeRegions, TPA_figureMayBePicture,
// TPA_absorbTextIntoPicture, TPA_absorbIntoDensePicture; (layout/nontext/picturegroups.cpp):
// TPA_groupPictures, TPA_textOnPictureGroups, TPA_textOnPageWidePictures, TPA_rejectFalseLines,
// TPA_picturesBelongTogether, TPA_isSmoothStroke, TPA_isStrokeLine.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// The stage: 1, or -6 when a group record or scratch cannot be had.
int32_t TPA_arbitrate(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);
// 2 or 4 when the area's text runs mostly one way, else 0; *thickness the mean line thickness.
int32_t TPA_dominantDirection(const DA_AREA* area, uint32_t* thickness);
int32_t TPA_judgeLargeRegions(DA_CTX* ctx, DA_AREA* area);
int32_t TPA_figureMayBePicture(DA_CTX* ctx, DA_REGION* component);
// Each returns the number of candidates taken into the picture.
uint32_t TPA_absorbTextIntoPicture(DA_CTX* ctx, DA_AREA* area, DA_OBJ* chain, DA_OBJ* picture,
                                   uint32_t count, int32_t direction, uint32_t thickness);
uint32_t TPA_absorbIntoDensePicture(DA_CTX* ctx, DA_AREA* area, DA_OBJ* chain, DA_OBJ* group,
                                    int32_t direction);

int32_t TPA_groupPictures(DA_CTX* ctx, DA_AREA* area);
int32_t TPA_textOnPictureGroups(DA_CTX* ctx, DA_AREA* area);
int32_t TPA_textOnPageWidePictures(DA_CTX* ctx, DA_AREA* area);
int32_t TPA_rejectFalseLines(DA_CTX* ctx, DA_AREA* area);
int32_t TPA_picturesBelongTogether(DA_CTX* ctx, const DA_OBJ* p, const DA_OBJ* q);
int32_t TPA_isSmoothStroke(DA_CTX* ctx, const DA_OBJ* line);
int32_t TPA_isStrokeLine(DA_CTX* ctx, const DA_OBJ* line, int32_t direction, uint32_t thickness);

// Shared by both files: a candidate chain under construction.
struct TPA_CHAIN {
  DA_OBJ* first = nullptr;
  DA_OBJ* last = nullptr;
  uint32_t count = 0;
};
void TPA_chainAdd(TPA_CHAIN* chain, DA_OBJ* obj);
// A line group or block absorbed as text into picture `p` (a group or a leaf).
int32_t TPA_absorbText(DA_CTX* ctx, DA_AREA* area, DA_OBJ* obj, DA_OBJ* p);
