// layout/text/textlines.h: text-line building, the first text step of every analysed region
// (TLN_buildLines, declared with the pipeline stages in layout/core/stages.h). The character
// components of the area's loose list get neighbours, a first writing direction each (from the
// size histograms, their shape and a vote of the gaps and edge offsets to their neighbours),
// and are chained with the neighbours that continue them into line groups of the line list.
// Lines running against their surroundings are dissolved again, lines are extended at both
// ends, chains of equal dots become dotted rules, and what is left loose takes the direction of
// the lines around it.
//
// The gap statistics (DA_GAPSTATS, layout/core/linemerge.h) hold here, per side: squared gaps,
// squared edge offsets, widths, heights and the pair count; after the estimate the first four
// words are means.
//
// Exported (layout/text/textlines.cpp): TLN_estimateDirections, TLN_growLines;
// (layout/text/linerevise.cpp): TLN_reviseLines, TLN_extendLineEnds, TLN_moveDottedRules,
// TLN_attachStrays.
#pragma once
#include <cstdint>

#include "layout/core/linemerge.h"
#include "layout/core/objects.h"

void TLN_estimateDirections(DA_CTX* ctx, DA_AREA* area, DA_GAPSTATS* stats);
// 1 or -6.
int32_t TLN_growLines(DA_CTX* ctx, DA_AREA* area, const DA_GAPSTATS* stats);
void TLN_reviseLines(DA_CTX* ctx, DA_AREA* area);
void TLN_extendLineEnds(DA_CTX* ctx, DA_AREA* area);
void TLN_moveDottedRules(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* horizontalRules,
                         DA_OBJLIST* verticalRules);
void TLN_attachStrays(DA_CTX* ctx, DA_AREA* area);

// Shared by the two files: a loose object joins a line group as its last member (class 1, the
// group's direction, member count and sums, box); the gap sums are the caller's.
void TLN_appendToLine(DA_AREA* area, DA_OBJ* group, DA_OBJ* obj);
// Group H merged into G: members re-parented and appended, box, the five sums; H leaves the
// line list and its record goes back.
void TLN_mergeGroups(DA_CTX* ctx, DA_AREA* area, DA_OBJ* G, DA_OBJ* H);
