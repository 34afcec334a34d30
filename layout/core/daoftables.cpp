// layout/core/daoftables.cpp: tables in the DAOF. A table node is laid on the grid of its
// candidates (one candidate: its own boundaries; several: the sorted union of theirs; none: a
// 1 x 1 grid when the box holds exactly one area), each cell area placed on the positions it
// spans; the table record is followed by one record per cell, empty positions getting a
// kind-14 record of their own. A table whose cells cannot be placed (unknown candidate or
// boundary, a position covered twice) goes out as a figure. After all records, one grid block
// per table carries its boundaries.
#include <algorithm>
#include <cstring>

#include "layout/core/context.h"
#include "layout/core/daofwriter.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/tables.h"
#include "layout/daof.h"

namespace {

// A table has at most a few hundred candidates; the cap only guards against a cycle.
inline constexpr uint32_t CANDIDATES_MAX = 65535;

// The count limits every later walk of the list, so the loops over it end even where the next
// links do not. An empty value, with null and 0, sends the table to gridOfNone.
struct Candidates {
  DA_TABLECAND* first = nullptr;
  uint32_t count = 0;
};

Candidates candidatesOf(DA_OUTNODE* t) {
  Candidates c;
  const DA_DETAIL* d = OBU_tableCandidates(t->source);
  if (!d) return c;
  c.first = d->tableFirst;
  for (DA_OBJ* x = d->tableFirst; x && c.count < CANDIDATES_MAX; x = x->next) ++c.count;
  return c;
}

// Null for a child that is not an area or carries no cell record. The grid builders skip such a
// child, so it takes no position and writeCells gives it no record.
DA_TABLECELL* cellOf(const DA_OUTNODE* n) {
  if (n->outKind != DA_CLASS_AREA) return nullptr;
  const DA_REGION* r = OBJ_leaf(n->source);
  return r && r->detail ? r->detail->cell : nullptr;
}

// An axis with count intervals has count + 1 boundaries: 3 columns are read as bounds[0] to
// bounds[3].
bool axisUsable(const DA_TABLEAXIS& a) { return a.bounds && a.count >= 1; }

// Fills the positions of one cell; false when it leaves the grid or meets a taken position.
bool place(DAW_GRID* g, DA_OUTNODE* node, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) {
  // Testing the last row and column is enough, because the first ones cannot lie beyond them. The
  // whole range is checked for taken positions before anything is stored, so a refused cell leaves
  // the grid as it was.
  if (r0 > r1 || c0 > c1 || r1 >= g->rows || c1 >= g->cols) return false;
  for (uint32_t r = r0; r <= r1; ++r)
    for (uint32_t c = c0; c <= c1; ++c)
      if (g->cells[r * g->cols + c].node) return false;
  for (uint32_t r = r0; r <= r1; ++r) {
    for (uint32_t c = c0; c <= c1; ++c) {
      DAW_GRIDCELL& e = g->cells[r * g->cols + c];
      e = DAW_GRIDCELL{node, uint16_t(r0), uint16_t(r1), uint16_t(c0), uint16_t(c1), 0};
    }
  }
  // Only the top left position is the anchor, which makes writeCells output a spanning cell once.
  // In a grid 3 columns wide, a cell on rows 0 to 1 and columns 1 to 2 fills entries 1, 2, 4 and
  // 5, with the anchor at 1.
  g->cells[r0 * g->cols + c0].anchor = 1;
  return true;
}

// Boundaries come from the pool, not from scratch: DAW_writeGridBlocks still reads them after
// every table's scratch is gone. DAW_writeDaof gives them back with its release to the mark.
uint16_t* takeBounds(DA_CTX* ctx, uint32_t n) {
  return static_cast<uint16_t*>(LAE_poolTake(ctx, uint64_t{n} * sizeof(uint16_t)));
}

// The positions are scratch under the mark DAW_writeTable pushed. Zeroing matters, since a null
// node is what marks a position as empty.
bool takeCells(DA_CTX* ctx, DAW_GRID* g) {
  const uint64_t n = uint64_t{g->rows} * g->cols;
  g->cells = static_cast<DAW_GRIDCELL*>(LAE_scratchTake(ctx, n * sizeof(DAW_GRIDCELL)));
  if (!g->cells) return false;
  std::memset(static_cast<void*>(g->cells), 0, n * sizeof(DAW_GRIDCELL));
  return true;
}

inline constexpr uint32_t BOUNDS_FAILED = 0xFFFFFFFFu;

// Sorted distinct positions of one axis over all candidates; the count of boundaries, or
// BOUNDS_FAILED when the pool is out.
uint32_t unionBounds(DA_CTX* ctx, const Candidates& cs, bool columns, uint16_t** out) {
  uint32_t total = 0;
  uint32_t k = 0;
  for (DA_OBJ* x = cs.first; x && k++ < cs.count; x = x->next) {
    const DA_TABLEAXIS& a = columns ? static_cast<DA_TABLECAND*>(x)->xAxis : static_cast<DA_TABLECAND*>(x)->yAxis;
    if (axisUsable(a)) total += a.count + 1u;
  }
  // No usable axis gives 0 and leaves the output pointer untouched; gridOfMany turns that into a
  // figure.
  if (total == 0) return 0;
  uint16_t* v = takeBounds(ctx, total);
  if (!v) return BOUNDS_FAILED;
  uint32_t n = 0;
  k = 0;
  for (DA_OBJ* x = cs.first; x && k++ < cs.count; x = x->next) {
    const DA_TABLEAXIS& a = columns ? static_cast<DA_TABLECAND*>(x)->xAxis : static_cast<DA_TABLECAND*>(x)->yAxis;
    if (!axisUsable(a)) continue;
    for (uint32_t i = 0; i <= a.count; ++i) v[n++] = a.bounds[i].position;
  }
  // Boundaries shared by candidates collapse into one: 0, 50, 100 and 0, 30, 100 become 0, 30, 50,
  // 100, which is 4 boundaries and 3 columns. The block was sized for the sum with duplicates, so
  // the result fits.
  std::sort(v, v + n);
  n = static_cast<uint32_t>(std::unique(v, v + n) - v);
  *out = v;
  return n;
}

int32_t indexIn(const uint16_t* v, uint32_t n, uint16_t pos) {
  const uint16_t* p = std::lower_bound(v, v + n, pos);
  return p != v + n && *p == pos ? int32_t(p - v) : -1;
}

bool holdsCell(const DA_TABLECAND* t, const DA_TABLECELL* cell) {
  uint32_t cap = 1u << 20;
  for (const DA_TABLECELL* c = t->cellFirst; c && cap--; c = c->next)
    if (c == cell) return true;
  return false;
}

// Several candidates: cells placed through their candidate's boundaries in the union lists.
int32_t gridOfMany(DA_CTX* ctx, DA_OUTNODE* t, const Candidates& cs, DAW_GRID* g) {
  const uint32_t nc = unionBounds(ctx, cs, true, &g->colBounds);
  const uint32_t nr = unionBounds(ctx, cs, false, &g->rowBounds);
  // This test has to come before the size limit, where the failure value would pass for a huge
  // count and be answered with -18 instead of -6.
  if (nc == BOUNDS_FAILED || nr == BOUNDS_FAILED) return -6;
  // One interval needs two boundaries, so fewer leave no column or no row to place a cell in.
  if (nc < 2 || nr < 2) return DAW_AS_FIGURE;
  if (nc - 1 > DAW_MAX_GRID_LINES || nr - 1 > DAW_MAX_GRID_LINES) return -18;
  g->cols = uint16_t(nc - 1), g->rows = uint16_t(nr - 1);
  if (!takeCells(ctx, g)) return -6;
  for (DA_OUTNODE* c = t->firstNode; c; c = c->nextNode) {
    DA_TABLECELL* cell = cellOf(c);
    if (!cell) continue;
    const DA_TABLECAND* owner = nullptr;
    uint32_t k = 0;
    // The first candidate whose cell list holds this very record is the owner. Cell indices count
    // in the owner's own grid and mean nothing in another candidate's.
    for (DA_OBJ* x = cs.first; x && k++ < cs.count && !owner; x = x->next)
      if (holdsCell(static_cast<DA_TABLECAND*>(x), cell)) owner = static_cast<DA_TABLECAND*>(x);
    if (!owner || !axisUsable(owner->xAxis) || !axisUsable(owner->yAxis)) return DAW_AS_FIGURE;
    // The closing boundary of a cell is read at last + 1, which may be at most count. With 3
    // columns, lastCol 2 reads bounds[3], the final entry.
    if (cell->lastCol + 1u > owner->xAxis.count || cell->lastRow + 1u > owner->yAxis.count)
      return DAW_AS_FIGURE;
    const int32_t c0 = indexIn(g->colBounds, nc, owner->xAxis.bounds[cell->firstCol].position);
    const int32_t c1 = indexIn(g->colBounds, nc, owner->xAxis.bounds[cell->lastCol + 1].position);
    const int32_t r0 = indexIn(g->rowBounds, nr, owner->yAxis.bounds[cell->firstRow].position);
    const int32_t r1 = indexIn(g->rowBounds, nr, owner->yAxis.bounds[cell->lastRow + 1].position);
    // The end boundaries must be at least 1 because the last position is one less. An end that
    // does not lie behind its start is refused by place.
    if (c0 < 0 || c1 < 1 || r0 < 0 || r1 < 1) return DAW_AS_FIGURE;
    // A cell can span more positions here than in its own candidate. With the union 0, 30, 50,
    // 100, a cell from 0 to 50 has c0 = 0 and c1 = 2 and covers columns 0 and 1.
    if (!place(g, c, uint32_t(r0), uint32_t(r1 - 1), uint32_t(c0), uint32_t(c1 - 1))) return DAW_AS_FIGURE;
  }
  return 1;
}

// One candidate: its own grid; a cell that leaves the grid or covers a taken position makes a
// figure of the table as it does with several candidates.
int32_t gridOfOne(DA_CTX* ctx, DA_OUTNODE* t, const DA_TABLECAND* cand, DAW_GRID* g) {
  if (!axisUsable(cand->xAxis) || !axisUsable(cand->yAxis)) return DAW_AS_FIGURE;
  if (cand->xAxis.count > DAW_MAX_GRID_LINES || cand->yAxis.count > DAW_MAX_GRID_LINES) return -18;
  g->cols = cand->xAxis.count, g->rows = cand->yAxis.count;
  g->colBounds = takeBounds(ctx, g->cols + 1u);
  g->rowBounds = takeBounds(ctx, g->rows + 1u);
  if (!g->colBounds || !g->rowBounds || !takeCells(ctx, g)) return -6;
  for (uint32_t i = 0; i <= g->cols; ++i) g->colBounds[i] = cand->xAxis.bounds[i].position;
  for (uint32_t i = 0; i <= g->rows; ++i) g->rowBounds[i] = cand->yAxis.bounds[i].position;
  // Attributes are taken over from a single candidate only; the other two grid builders leave them
  // 0.
  g->attr = uint8_t(((cand->tableFlags & DA_TABLE_SIDES_CLOSED) ? 1 : 0) |
                    ((cand->tableFlags & DA_TABLE_NO_PICTURES) ? 16 : 0) |
                    ((cand->tableFlags & DA_TABLE_NO_SPANS) ? 32 : 0));
  for (DA_OUTNODE* c = t->firstNode; c; c = c->nextNode) {
    const DA_TABLECELL* cell = cellOf(c);
    if (cell && !place(g, c, cell->firstRow, cell->lastRow, cell->firstCol, cell->lastCol))
      return DAW_AS_FIGURE;
  }
  return 1;
}

int32_t gridOfNone(DA_CTX* ctx, DA_OUTNODE* t, DAW_GRID* g) {
  if (t->childCount != 1 || !t->firstNode) return DAW_AS_FIGURE;
  g->cols = g->rows = 1;
  g->colBounds = takeBounds(ctx, 2);
  g->rowBounds = takeBounds(ctx, 2);
  if (!g->colBounds || !g->rowBounds || !takeCells(ctx, g)) return -6;
  // The box edges serve as boundaries unchanged, so the one-pixel widening in DAW_writeGridBlocks
  // does not apply to them.
  g->colBounds[0] = t->box.x0, g->colBounds[1] = t->box.x1;
  g->rowBounds[0] = t->box.y0, g->rowBounds[1] = t->box.y1;
  // The result needs no test: a fresh 1 x 1 grid always has position 0, 0 free.
  place(g, t->firstNode, 0, 0, 0, 0);
  return 1;
}

// Appends to a chain of blocks with five entries each, keeping the order in which tables are
// finished. The record is kept as an offset into the output, to be patched with its block's
// position later.
int32_t recordTable(DA_CTX* ctx, DAW_STATE* st, DA_OUTNODE* t, uint64_t record, const DAW_GRID& g) {
  DAW_TABLEBLOCK* b = st->tablesLast;
  if (!b || b->used == 5) {
    b = static_cast<DAW_TABLEBLOCK*>(LAE_poolTake(ctx, sizeof(DAW_TABLEBLOCK)));
    if (!b) return -6;
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    if (st->tablesLast)
      st->tablesLast->next = b;
    else
      st->tablesFirst = b;
    st->tablesLast = b;
  }
  DAW_TABLEENTRY& e = b->entries[b->used++];
  e.node = t;
  e.record = record;
  e.grid = g;
  e.grid.cells = nullptr;  // scratch, gone once the table is written
  return 1;
}

// The records of the table and its cells once the grid stands.
int32_t writeCells(DA_CTX* ctx, DAW_STATE* st, DA_OUTNODE* t, const DAW_GRID& g) {
  // The table record's place is remembered because the cells move st->used on, and its cell count
  // is known only after them.
  const uint64_t record = st->used;
  DAW_commonBytes(st, t->box, DAOF_KIND_TABLE);
  int32_t rc = DAW_advance(st);
  if (rc != 1) return rc;
  // DAW_advance stored the table's id one level above the top; raising the top makes it the parent
  // of the cell records.
  st->top += 1;
  uint32_t written = 0;
  const int64_t k = st->scale;
  for (uint32_t r = 0; r < g.rows && rc == 1; ++r) {
    for (uint32_t c = 0; c < g.cols && rc == 1; ++c) {
      const DAW_GRIDCELL& e = g.cells[r * g.cols + c];
      // Room for this record is already assured, since each successful DAW_advance checks that one
      // more fits. The pointer is taken now because writing the cell moves st->used.
      uint8_t* rec = st->out + st->used;
      if (!e.node) {
        std::memset(rec, 0, DAOF_RECORD_BYTES);
        wrLe16(rec + DAOF_R_ID, static_cast<uint16_t>(st->records + 1));
        wrLe16(rec + DAOF_R_X, static_cast<uint16_t>(k * g.colBounds[c]));
        wrLe16(rec + DAOF_R_Y, static_cast<uint16_t>(k * g.rowBounds[r]));
        // Boundaries are differences without the + 1 that inclusive boxes get: columns bounded by
        // 30 and 50 at scale 2 give x 60 and width 40.
        wrLe16(rec + DAOF_R_WIDTH, static_cast<uint16_t>(k * (g.colBounds[c + 1] - g.colBounds[c])));
        wrLe16(rec + DAOF_R_HEIGHT, static_cast<uint16_t>(k * (g.rowBounds[r + 1] - g.rowBounds[r])));
        wrLe16(rec + DAOF_R_KIND, DAOF_KIND_AREA);
        wrLe16(rec + DAOF_R_PARENT, st->stack[st->top]);
        rec[DAOF_R_CELL_CODE] = 15;
        rec[DAOF_R_CELL_FIRST_COLUMN] = rec[DAOF_R_CELL_LAST_COLUMN] = uint8_t(c + 1);
        rec[DAOF_R_CELL_FIRST_ROW] = rec[DAOF_R_CELL_LAST_ROW] = uint8_t(r + 1);
        rc = DAW_advance(st);
      } else if (e.anchor) {
        // The cell bytes go in after the subtree, because writeNode clears the whole record when
        // it starts.
        rc = DAW_writeSubtree(ctx, st, e.node);
        if (rc == 1) {
          rec[DAOF_R_CELL_CODE] = 15;
          rec[DAOF_R_CELL_CODE + 1] = 0;
          rec[DAOF_R_CELL_FIRST_COLUMN] = uint8_t(e.firstCol + 1);
          rec[DAOF_R_CELL_FIRST_ROW] = uint8_t(e.firstRow + 1);
          rec[DAOF_R_CELL_LAST_COLUMN] = uint8_t(e.lastCol + 1);
          rec[DAOF_R_CELL_LAST_ROW] = uint8_t(e.lastRow + 1);
        }
      } else {
        continue;
      }
      // Counts the direct cells only, not the records nested in them, as this becomes the table's
      // child count.
      if (rc == 1 && ++written > DAW_MAX_RECORDS) rc = -18;
    }
  }
  st->top -= 1;
  if (rc != 1) return rc;
  uint8_t* tr = st->out + record;
  std::memset(tr + DAOF_R_SPECIFIC, 0, 16);
  wrLe16(tr + DAOF_R_TABLE_CELLS, static_cast<uint16_t>(written));
  tr[DAOF_R_TABLE_GRID] = 1;
  tr[DAOF_R_TABLE_COLUMNS] = static_cast<uint8_t>(g.cols);
  tr[DAOF_R_TABLE_ROWS] = static_cast<uint8_t>(g.rows);
  tr[DAOF_R_TABLE_ATTRIBUTES] = g.attr;
  return recordTable(ctx, st, t, record, g);
}

}  // namespace

// The figure answer comes from the grid builders alone, before any output is written, so
// DAW_writeSubtree can write the figure record at the same place. A table inside a cell comes back
// here and pushes a scratch mark of its own.
int32_t DAW_writeTable(DA_CTX* ctx, DAW_STATE* st, DA_OUTNODE* t) {
  if (!ctx || !st || !t) return 1;
  if (!LAE_scratchPushMark(ctx)) return -6;
  DAW_GRID g{};
  const Candidates cs = candidatesOf(t);
  int32_t rc = cs.count > 1 ? gridOfMany(ctx, t, cs, &g)
               : cs.count == 1 ? gridOfOne(ctx, t, cs.first, &g)
                               : gridOfNone(ctx, t, &g);
  if (rc == 1) rc = writeCells(ctx, st, t, g);
  LAE_scratchPopMark(ctx);
  return rc;
}

// Must run after the last record: blocks are appended at st->used, and DAOF_check refuses a block
// that starts before the end of the records.
int32_t DAW_writeGridBlocks(DAW_STATE* st) {
  for (DAW_TABLEBLOCK* b = st->tablesFirst; b; b = b->next) {
    for (uint32_t i = 0; i < b->used; ++i) {
      const DAW_TABLEENTRY& e = b->entries[i];
      const DAW_GRID& g = e.grid;
      const uint32_t body = DAOF_gridBodyBytes(g.cols, g.rows);
      if (st->size - st->used < DAOF_BLOCK_BYTES + uint64_t{body}) return -7;
      const uint64_t at = st->used;
      uint8_t* blk = st->out + at;
      // Clearing also sets the next link to 0, which ends the record's chain after this one block.
      std::memset(blk, 0, DAOF_BLOCK_BYTES + body);
      wrLe32(st->out + e.record + DAOF_R_BLOCK, static_cast<uint32_t>(at));
      wrLe32(blk + DAOF_B_TYPE, DAOF_BLOCK_GRID);
      wrLe32(blk + DAOF_B_BODY, static_cast<uint32_t>(at + DAOF_BLOCK_BYTES));
      uint8_t* p = blk + DAOF_BLOCK_BYTES;
      wrLe32(p, body);
      p += 4;
      const DA_BOX16& box = e.node->box;
      const int64_t k = st->scale;
      // Writes n + 1 boundaries, moving the outermost ones one pixel outward where the box leaves
      // room, before scaling. Boundaries 10, 50, 90 in a box from 8 to 95 become 9, 50, 91, and at
      // scale 2 they are stored as 18, 100, 182.
      auto put = [&](const uint16_t* v, uint32_t n, uint16_t lo, uint16_t hi) {
        for (uint32_t j = 0; j <= n; ++j) {
          int64_t x = v[j];
          if (j == 0 && x > lo) x -= 1;
          if (j == n && x < hi) x += 1;
          wrLe16(p, static_cast<uint16_t>(x * k));
          p += 2;
        }
      };
      // Columns come first and rows follow directly, since both calls advance the same write
      // pointer.
      put(g.colBounds, g.cols, box.x0, box.x1);
      put(g.rowBounds, g.rows, box.y0, box.y1);
      st->used += DAOF_BLOCK_BYTES + body;
    }
  }
  return 1;
}
