// layout/nontext/tablecells.h: table cells and cell content. Once a candidate has its grid
// (layout/nontext/tablegrid.h), every background region of the box inside it is placed on the
// grid: it covers a span of columns and rows and may be a closed box that fits its span.
// Placed regions become cells; regions whose spans overlap end in one cell covering the union
// of their spans. One region per cell is then chosen or made to stand for the cell's content
// (class 214), which box analysis analyses as an area of its own; the detail record of every
// region of a cell names the cell, from which the DAOF writer takes its column and row indices.
// The frame test of box analysis lives here too: a box that closely frames one large inner
// region has that region analysed as its content.
//
// Grid: xAxis.count column pointers, column c holding yAxis.count DA_GRIDENTRY, row r at r. A
// cell is anchored at the entry of its last column and last row; every position of its span
// is covered by the anchor (`cover`). Column and row indices are clamped to the grid, so that
// a region at the page's edge never gets a span starting before the first column or row.
//
// Exported (layout/nontext/tablecells.cpp): TBL_placeRegions, TBL_addCell, TBL_placeRecorded,
// TBL_gridFind, TBL_gridMark, TBL_cellContent, TBL_hitsNeighbourCell, TBL_cellContentPass,
// TBL_frameInnerRegion, TBL_markFrameSides.
#pragma once
#include <cstdint>

#include "layout/core/tables.h"

int32_t TBL_placeRegions(DA_CTX* ctx, DA_TABLECAND* candidate);
int32_t TBL_addCell(DA_CTX* ctx, DA_TABLECAND* candidate, DA_REGION* region,
                    DA_PLACEMENT* placement);
int32_t TBL_placeRecorded(DA_CTX* ctx, DA_TABLECAND* candidate, DA_PLACEMENT** first,
                          DA_PLACEMENT** last);
// The anchor covering the first covered position of the span (rows outer, columns inner).
DA_GRIDENTRY* TBL_gridFind(DA_GRIDENTRY** grid, uint16_t c0, uint16_t r0, uint16_t c1, uint16_t r1);
void TBL_gridMark(DA_GRIDENTRY** grid, DA_GRIDENTRY* anchor, uint16_t c0, uint16_t r0, uint16_t c1,
                  uint16_t r1);
DA_REGION* TBL_cellContent(DA_CTX* ctx, DA_TABLECELL* cell, DA_TABLECAND* candidate,
                           DA_REGION* box);
int32_t TBL_hitsNeighbourCell(const DA_TABLECAND* candidate, const DA_TABLECELL* cell,
                              const DA_BOX16& box);
// The cell content of every candidate of the box: foreign content, the content regions,
// conflicts between overlapping candidates and the re-extraction of the ruling inside cells.
// 1 or the code of the re-extraction.
int32_t TBL_cellContentPass(DA_CTX* ctx, DA_REGION* box);
// *framed = 1 when the box frames one large inner region, which then carries leaf flag 0x20
// and class 214. 1, -6 or the code of the re-extraction.
int32_t TBL_frameInnerRegion(DA_CTX* ctx, DA_REGION* box, DA_REGION** candidates, uint32_t* framed);
void TBL_markFrameSides(DA_REGION* box, DA_REGION* framed);
