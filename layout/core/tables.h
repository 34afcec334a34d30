// layout/core/tables.h: the records of table recognition that the DAOF writer reads. Table
// recognition (non-text passes) turns a box whose background holes line up into table
// candidates with a grid of column and row boundaries, and places the box's regions on the
// grid as cells; the candidates hang on the box's detail record (tableFirst, tableLast) and
// the detail record of every cell region names its cell.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

struct DA_TABLECELL;

// One boundary of a grid axis: position (working pixels) and half the separator's width.
struct DA_GRIDBOUND {
  uint16_t position;
  uint16_t halfWidth;
};

struct DA_TABLEAXIS {
  uint32_t gapHist[201];  // link gaps -100 .. 100 at index gap + 100
  uint16_t* profile;      // separator profile, scratch, while the grid is built
  int16_t modeGap;
  int16_t meanGap;
  uint32_t gapVariance;
  uint32_t boundMargin;  // read as a signed 16-bit value by the placement
  uint16_t count;        // columns or rows, 1 .. 255 in an accepted candidate
  DA_GRIDBOUND* bounds;  // count + 1 entries: the edges and the separators between
};

// A grid position: the cell anchored here (at its last column and row) and the anchor entry
// of the cell that covers it.
struct DA_GRIDENTRY {
  DA_TABLECELL* cell;
  DA_GRIDENTRY* cover;
};

// A region placed on the grid, waiting to become a cell.
struct DA_PLACEMENT {
  DA_PLACEMENT* next;
  DA_PLACEMENT* prev;
  DA_REGION* region;
  uint16_t single;
  uint16_t closedFits;
  uint16_t firstCol, firstRow, lastCol, lastRow;
};

// Table flags of a candidate (the DAOF writer turns 2, 4, 8 into attribute bits 1, 16, 32).
inline constexpr uint32_t DA_TABLE_SIDES_CLOSED = 2;
inline constexpr uint32_t DA_TABLE_NO_PICTURES = 4;
inline constexpr uint32_t DA_TABLE_NO_SPANS = 8;

struct DA_TABLECAND : DA_OBJ {
  uint32_t areaSum;
  uint32_t memberCount;
  uint32_t tableFlags;
  DA_TABLEAXIS xAxis;  // columns
  DA_TABLEAXIS yAxis;  // rows
  DA_GRIDENTRY** grid;  // xAxis.count column pointers, each to yAxis.count entries
  DA_TABLECELL* cellFirst;
  DA_TABLECELL* cellLast;
  DA_PLACEMENT* memberPlacementFirst;
  DA_PLACEMENT* memberPlacementLast;
  DA_PLACEMENT* otherPlacementFirst;
  DA_PLACEMENT* otherPlacementLast;
};

inline constexpr uint16_t DA_CELL_REEXTRACT = 4;
inline constexpr uint16_t DA_CELL_FOREIGN = 8;

struct DA_TABLECELL {
  DA_TABLECELL* next;
  DA_TABLECELL* prev;
  DA_OBJ* regionFirst;  // the cell's regions, chained through their chain links
  DA_OBJ* regionLast;
  DA_REGION* contentRegion;
  uint32_t regionCount;
  uint16_t firstCol, firstRow, lastCol, lastRow;  // from 0
  uint16_t cellFlags;
};
