// layout/nontext/revbands.h: reverse-video bands. Light text printed on a dark bar is invisible
// to the ordinary analysis: the bar is one large ink component and the letters are holes in
// it. Box analysis asks, for a box with enough ink, for the bands of solid rows of the box;
// each band is extracted again with its values inverted (the light letters become ink) and
// what it holds is analysed as a nested area. Everything made meanwhile carries object flag 4,
// which the DAOF writer turns into the reverse-video bytes of the text and area records. A
// band whose analysis finds real content (verdict kind 6 or more) goes back to box analysis as
// a class-14 band root, chained through next / prev.
//
// While a band is analysed the context carries flag template bit 4, option 0x04 (no band
// search inside a band) and, during the extraction only, option 0x40 (dropped specks counted in
// cell map 1, which is swapped with cell map 2 so that the page's map stays the page's). All of
// it is restored when the band is done, also on failure.
//
// Exported (layout/nontext/revbands.cpp): SRA_findReverseBands, SRA_analyseBand,
// SRA_bandAreas, SRA_cleanBandArea, SRA_isFrameSide, SRA_longBorderRuns, SRA_borderMismatch.
#pragma once
#include <cstdint>

#include "layout/core/runs.h"

struct DA_CTX;
struct DA_REGION;

// The kept band roots of a box into the chain (first, last). 1, or the first code other than
// 1 of a band's analysis.
int32_t SRA_findReverseBands(DA_CTX* ctx, DA_REGION* box, DA_REGION** first, DA_REGION** last);
// One band (the descriptor's rows of the box): extracted inverted, analysed, and its root
// appended to the chain when it holds content. 1 or a code.
int32_t SRA_analyseBand(DA_CTX* ctx, DA_REGION* box, DA_EXTRACTDESC* desc, DA_REGION** first,
                        DA_REGION** last);
// The dark parts of the band joined around its light regions and analysed. 1, -6 or the code
// of the region analysis.
int32_t SRA_bandAreas(DA_CTX* ctx, DA_REGION* box, DA_REGION* root);
void SRA_cleanBandArea(DA_CTX* ctx, DA_REGION* box, DA_REGION* component);
// 1 when a light region of the band is a side of a frame (or table ruling), not content.
int32_t SRA_isFrameSide(DA_CTX* ctx, DA_REGION* box, DA_REGION* component);
int32_t SRA_longBorderRuns(DA_CTX* ctx, DA_REGION* component);
int32_t SRA_borderMismatch(DA_CTX* ctx, DA_REGION* box, DA_REGION* component);
