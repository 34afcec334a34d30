// layout/nontext/tablegrid.h: table candidates and grids. A table on the page is an ink
// component (the ruling) whose background holes are its cells. Box analysis hands over a box
// region and the array of its larger holes; each hole is linked to its nearest neighbours
// left, right, above and below across thin gaps, linked holes are gathered into candidates
// (each member a hole wrapped in a member group), the gaps between them are measured, and an
// accepted candidate gets the column and row boundaries of its grid from a separator profile:
// every gap between two linked holes marks the profile, runs of marks condense into one
// separator each. The cells are then placed on the grid (layout/nontext/tablecells.h). The
// candidates stay on the box's detail record (tableFirst, tableLast) for box analysis and the
// DAOF writer (layout/core/daoftables.cpp).
//
// Gap statistics are kept in 64 bits: the sums over thousands of links overflow 32.
//
// Exported (layout/nontext/tablegrid.cpp): TBL_findTables, TBL_setTableFlags,
// TBL_buildCandidates, TBL_joinRegions, TBL_buildGrid, TBL_gapStats, TBL_markSeparators,
// TBL_profileAddRange, TBL_condenseProfile, TBL_fillBoundaries, TBL_sideGapInRows,
// TBL_firstMember, TBL_memberGroup.
#pragma once
#include <cstdint>

#include "layout/core/groups.h"
#include "layout/core/tables.h"

// The candidate array is null-terminated: the box's inner regions at least (5 x unitSmall) / 2
// wide or high, in inner-list order. *tableCount = the candidates accepted as tables. 1, -6 or
// the code of a called operation.
int32_t TBL_findTables(DA_CTX* ctx, DA_REGION* box, DA_REGION** candidates, uint32_t* tableCount);
// The table flags of a box's only candidate that reaches all four sides.
void TBL_setTableFlags(DA_CTX* ctx, DA_REGION* box, DA_TABLECAND* candidate);

int32_t TBL_buildCandidates(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last,
                            DA_REGION** candidates);
// Puts R and E into one candidate (R's survives when they are in two). 1 or -6.
int32_t TBL_joinRegions(DA_CTX* ctx, DA_TABLECAND** first, DA_TABLECAND** last, DA_REGION* r,
                        DA_REGION* e);
// *accepted = 1 when the candidate is a table; it then has its boundaries. 1 or -6.
int32_t TBL_buildGrid(DA_CTX* ctx, DA_REGION* box, DA_TABLECAND* candidate, uint32_t* accepted);
void TBL_gapStats(DA_TABLEAXIS* axis);
int32_t TBL_markSeparators(DA_CTX* ctx, DA_TABLECAND* candidate, uint32_t* left, uint32_t* top,
                           uint32_t* right, uint32_t* bottom);
void TBL_profileAddRange(uint16_t* profile, int32_t a, int32_t b);
void TBL_condenseProfile(DA_CTX* ctx, uint16_t* profile, uint16_t length, uint16_t* clusters);
void TBL_fillBoundaries(DA_GRIDBOUND* bounds, uint16_t count, const uint16_t* profile, uint16_t low,
                        uint16_t high, uint16_t lowMargin, uint16_t highMargin);
// 1 when, in the region's rows inside the box less the margin, the region's ink does not reach
// the box's left or right edge (within the margin): the box is open at a side.
int32_t TBL_sideGapInRows(DA_CTX* ctx, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                          DA_REGION* region, int32_t margin);

// The member group of a region (its chain link, pointing back), or null.
DA_GROUP* TBL_memberGroup(DA_REGION* region);
// The region of a candidate's first (or last) member.
DA_REGION* TBL_firstMember(const DA_TABLECAND* candidate);
DA_REGION* TBL_lastMember(const DA_TABLECAND* candidate);
