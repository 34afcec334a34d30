// layout/core/components.h: connected-component extraction, the step after the run sources:
// a rectangle of the working page read row by row becomes a tree of DA_REGIONs under a root.
// Ink is 8-connected and background 4-connected, so every component nests inside exactly one
// component of the other value (or the root). Inner lists ascend by (y1, x1).
//
// Exported: LAE_extractComponents, LAE_reextractFromRuns, LAE_mergeSortedLists,
// LAE_setParents; the stored run rows of open components (layout/core/componentrows.cpp):
// LAE_rowsAppend, LAE_rowsAbsorb, LAE_rowsSettle, LAE_rowsRelease.
#pragma once
#include <cstdint>

#include "layout/core/runs.h"

// 1, or -6 when the pool ran out; the root region goes to *root.
int32_t LAE_extractComponents(DA_CTX* ctx, DA_EXTRACTDESC* desc, DA_RUNSOURCE source,
                              DA_REGION** root);
// The background holes of the source region's stored rows (desc names its row table and first
// row), every one filed into a new root. 1 or -6.
int32_t LAE_reextractFromRuns(DA_CTX* ctx, DA_EXTRACTDESC* desc, DA_REGION** root);
// Merges list B into list A by (y1, x1, x0, y0) ascending (both sorted by it); B ends empty.
void LAE_mergeSortedLists(DA_REGION** aFirst, DA_REGION** aLast, DA_REGION** bFirst,
                          DA_REGION** bLast);
// Sets the container of every region of the list starting at `first` to `container`, and of
// every region below them to the region whose inner list holds it.
void LAE_setParents(DA_CTX* ctx, DA_REGION* first, DA_REGION* container);

// Stored run rows while components are open. A region's own rows start at its box's y0; a
// merged-away region hands its rows over whole as a piece (listed from the survivor's
// firstChild through nextSibling) and the pieces are folded in once the survivor closes.
int32_t LAE_rowsAppend(DA_CTX* ctx, DA_REGION* r, uint32_t row, uint16_t first, uint16_t last,
                       uint32_t rowsLeft);
void LAE_rowsAbsorb(DA_REGION* a, DA_REGION* b);
int32_t LAE_rowsSettle(DA_CTX* ctx, DA_REGION* r);
// Gives back the rows of the region and of its pieces, and the piece records themselves.
void LAE_rowsRelease(DA_CTX* ctx, DA_REGION* r);
