// layout/core/daofwriter.h: turns the analysed region tree into a DAOF (layout/daof.h) in the
// caller's buffer; called by LAE_writeDaof after it has checked the buffer's range. It first
// builds an output tree of DA_OUTNODEs that selects and orders what goes out (the page, text
// lines and blocks, pictures, figures, rules, tables and the areas inside boxes), then walks
// it in pre-order writing one record per node, each table's cells and a grid block per table.
// Working pixels become input pixels by the scale (the reduction factor).
//
// The children of an area node come out as: the text lines outside blocks, the text blocks,
// non-text list 2, non-text list 1, with the contents of class-14 entries in their place.
//
// Exported (layout/core/daofwriter.cpp): DAW_writeDaof, DAW_newOutNode, DAW_buildTree,
// DAW_writeSubtree, DAW_commonBytes, DAW_advance; (layout/core/daoftables.cpp): DAW_writeTable,
// DAW_writeGridBlocks.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

struct DA_OUTNODE {
  DA_OBJ* source;  // first pointer field: the free-list link
  DA_OUTNODE* parentNode;
  DA_OUTNODE* nextNode;
  DA_OUTNODE* firstNode;
  DA_BOX16 box;  // the source's box, working pixels
  uint16_t childCount;
  uint16_t attr;
  uint8_t outKind;  // the DAOF record kind: the source's class (14 for the page)
  uint8_t direction;  // class 1 only
  uint16_t groupCount;  // a text block's line-group count, else 0
  uint8_t reverse;      // the source was made inside a reverse-video band
};

// Nodes and records of one writer: at most 65,535 records, 42 levels of nesting.
inline constexpr uint32_t DAW_MAX_RECORDS = 65535;
inline constexpr uint32_t DAW_MAX_CHILD_NODES = 65535;
inline constexpr uint32_t DAW_MAX_RECORD_CHILDREN = 65534;
inline constexpr uint32_t DAW_STACK_ENTRIES = 42;
inline constexpr uint32_t DAW_MAX_GRID_LINES = 255;

// A table laid on its grid: boundaries in working pixels (from the pool, kept until the grid
// blocks are written) and, while its records are written, the cell of every grid position.
struct DAW_GRIDCELL {
  DA_OUTNODE* node;
  uint16_t firstRow, lastRow, firstCol, lastCol;
  uint8_t anchor;  // the cell's first row and first column
};
struct DAW_GRID {
  uint16_t rows, cols;
  uint8_t attr;
  uint16_t* rowBounds;  // rows + 1
  uint16_t* colBounds;  // cols + 1
  DAW_GRIDCELL* cells;  // rows x cols, row-major (scratch)
};
struct DAW_TABLEENTRY {
  DA_OUTNODE* node;
  uint64_t record;  // offset of the table record
  DAW_GRID grid;
};
struct DAW_TABLEBLOCK {
  DAW_TABLEBLOCK* next;
  uint32_t used;
  DAW_TABLEENTRY entries[5];
};

// The writer state of one call.
struct DAW_STATE {
  uint8_t* out;
  uint64_t size;
  uint64_t used;
  uint32_t records;  // written so far; the next id is records + 1
  uint16_t scale;
  uint16_t rx0, ry0, rx1, ry1;  // analysis rectangle, input pixels
  uint16_t* stack;              // parent ids, DAW_STACK_ENTRIES
  int32_t top;
  DAW_TABLEBLOCK* tablesFirst;
  DAW_TABLEBLOCK* tablesLast;
};

// 1 or a code (-1 no root, -6 pool, -7 does not fit or the buffer is unusable, -10 no buffer,
// -18 limits); *used gets the bytes written. `scale` turns working pixels into input pixels.
int32_t DAW_writeDaof(DA_CTX* ctx, DA_REGION* root, uint8_t* out, uint64_t size, uint64_t* used,
                      uint16_t xdpi, uint32_t scale);
DA_OUTNODE* DAW_newOutNode(DA_CTX* ctx, DA_OBJ* source, DA_OUTNODE* parent);
// The contents of a class-14 region's area as children of `node`: 1, -6 or -18.
int32_t DAW_buildTree(DA_CTX* ctx, DA_REGION* region, DA_OUTNODE* node);
int32_t DAW_writeSubtree(DA_CTX* ctx, DAW_STATE* state, DA_OUTNODE* node);
// Bytes 0..31 of the record at the current end (id, box cut to the analysis rectangle, kind,
// parent from the stack); DAW_advance then counts it, names it on the stack above the top and
// checks that 48 bytes stay free behind it (-7) and the limits (-18).
void DAW_commonBytes(DAW_STATE* st, const DA_BOX16& box, uint16_t kind);
int32_t DAW_advance(DAW_STATE* st);
// Grid blocks of the written tables, behind the records.
int32_t DAW_writeGridBlocks(DAW_STATE* st);
// 1, a code, or DAW_AS_FIGURE when the table cannot be laid on a grid.
inline constexpr int32_t DAW_AS_FIGURE = 2;
int32_t DAW_writeTable(DA_CTX* ctx, DAW_STATE* state, DA_OUTNODE* node);
