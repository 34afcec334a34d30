// layout/core/componentrows.cpp: the stored run rows of components while the extraction runs
// (layout/core/components.cpp appends, merges and closes; layout/core/runsources.cpp replays).
//
// Own rows of an open region: the row table (headed block, one DA_RUNROW per row from the box's
// y0 up to lastStoredRow), and pair blocks chained newest first through their headers, the
// newest holding the write position (pairCursor, freePairs). A row's pairs stay contiguous:
// when a block fills up, the row so far moves to the start of a fresh block sized for at least
// twice the row, so a row of any length fits.
//
// A merge does not copy rows: the absorbed region keeps its storage and joins the survivor's
// piece list (the survivor takes over the storage of whichever started higher, so that its own
// table always starts at its box's y0). On close the pieces are folded into one exact table
// and one pair block, rows sorted by first column. This keeps a merge constant-time and a
// component's storage linear in its runs, where copying the overlapping rows at every merge
// would grow with the square of the branches (a comb closed at the bottom).
#include <algorithm>
#include <cstring>

#include "layout/core/components.h"
#include "layout/core/context.h"
#include "layout/core/pool.h"

inline constexpr uint32_t FIRST_TABLE_ROWS = 30;
inline constexpr uint32_t FIRST_BLOCK_ROWS = 10;
inline constexpr uint32_t FIRST_BLOCK_BYTES_PER_ROW = 12;
inline constexpr uint32_t GROWN_BLOCK_PAIRS_MAX = 2000;
inline constexpr uint64_t MAX_TABLE_ENTRIES = 0xFFFF;

static DA_BLOCKHEAD* headOf(void* body) {
  return reinterpret_cast<DA_BLOCKHEAD*>(static_cast<uint8_t*>(body) - LAE_BLOCK_HEAD_BYTES);
}

static uint64_t tableCapacity(const DA_RUNROW* table) {
  const uint64_t n = LAE_rowSize(table) / sizeof(DA_RUNROW);
  return n < MAX_TABLE_ENTRIES ? n : MAX_TABLE_ENTRIES;
}

static uint32_t blockCapacity(const void* block) {
  const uint64_t n = LAE_rowSize(block) / sizeof(DA_RUNPAIR);
  return n < 0xFFFFFFFFu ? static_cast<uint32_t>(n) : 0xFFFFFFFFu;
}

// Chains a fresh pair block of room for `pairs` in front of the region's blocks.
static bool newPairBlock(DA_CTX* ctx, DA_REGION* r, uint64_t pairs) {
  void* body = LAE_rowAlloc(ctx, pairs * sizeof(DA_RUNPAIR));
  if (!body) return false;
  headOf(body)->link = r->pairBlocks;
  r->pairBlocks = static_cast<uint8_t*>(body);
  r->pairCursor = body;
  r->freePairs = blockCapacity(body);
  return true;
}

static bool startRows(DA_CTX* ctx, DA_REGION* r, uint32_t rowsLeft) {
  const uint32_t rows = std::min(rowsLeft, FIRST_TABLE_ROWS);
  void* table = LAE_rowAlloc(ctx, uint64_t{rows} * sizeof(DA_RUNROW));
  if (!table) return false;
  r->rowTable = static_cast<DA_RUNROW*>(table);
  r->freeRows = static_cast<uint16_t>(tableCapacity(r->rowTable));
  r->rowCursor = nullptr;
  r->pairBlocks = nullptr;
  const uint32_t blockRows = std::min(rowsLeft, FIRST_BLOCK_ROWS);
  return newPairBlock(ctx, r, uint64_t{blockRows} * FIRST_BLOCK_BYTES_PER_ROW / sizeof(DA_RUNPAIR));
}

// Makes room for one more table entry, moving the table when it is full.
static bool ensureEntry(DA_CTX* ctx, DA_REGION* r, uint32_t row) {
  if (r->freeRows > 0) return true;
  const uint64_t used = tableCapacity(r->rowTable);
  const uint64_t want = uint64_t{row} - r->box.y0 + FIRST_TABLE_ROWS;
  void* table = LAE_rowAlloc(ctx, want * sizeof(DA_RUNROW));
  if (!table) return false;
  std::memcpy(table, r->rowTable, used * sizeof(DA_RUNROW));
  LAE_rowFree(ctx, r->rowTable);
  r->rowTable = static_cast<DA_RUNROW*>(table);
  const uint64_t cap = tableCapacity(r->rowTable);
  if (cap <= used) return false;
  r->freeRows = static_cast<uint16_t>(cap - used);
  r->rowCursor = r->rowTable + (used - 1);
  return true;
}

// Opens the entry of `row` (and empty ones for rows the region skipped after a merge).
static bool openRow(DA_CTX* ctx, DA_REGION* r, uint32_t row) {
  uint32_t next = r->rowCursor ? uint32_t{r->lastStoredRow} + 1 : r->box.y0;
  if (row < next) return true;
  for (; next <= row; ++next) {
    if (!ensureEntry(ctx, r, next)) return false;
    DA_RUNROW* e = r->rowCursor ? r->rowCursor + 1 : r->rowTable;
    e->pairs = static_cast<DA_RUNPAIR*>(r->pairCursor);
    e->lastIndex = -1;
    r->rowCursor = e;
    r->freeRows -= 1;
    r->lastStoredRow = static_cast<uint16_t>(next);
  }
  return true;
}

int32_t LAE_rowsAppend(DA_CTX* ctx, DA_REGION* r, uint32_t row, uint16_t first, uint16_t last,
                       uint32_t rowsLeft) {
  if (!r->rowTable && !startRows(ctx, r, rowsLeft ? rowsLeft : 1)) return -6;
  if (!openRow(ctx, r, row)) return -6;
  DA_RUNROW* e = r->rowCursor;
  const uint64_t rowPairs = static_cast<uint64_t>(e->lastIndex + 1);
  if (r->freePairs == 0) {
    const uint64_t grown = std::min<uint64_t>(r->runCount, GROWN_BLOCK_PAIRS_MAX);
    if (!newPairBlock(ctx, r, std::max<uint64_t>(grown, 2 * (rowPairs + 1)))) return -6;
    if (rowPairs > r->freePairs) return -6;
    std::memcpy(r->pairCursor, e->pairs, rowPairs * sizeof(DA_RUNPAIR));
    e->pairs = static_cast<DA_RUNPAIR*>(r->pairCursor);
    r->pairCursor = e->pairs + rowPairs;
    r->freePairs -= static_cast<uint32_t>(rowPairs);
    if (r->freePairs == 0) return -6;
  }
  if (rowPairs >= 0x7FFF) return -6;  // the entry counts its pairs in 15 bits
  DA_RUNPAIR* p = static_cast<DA_RUNPAIR*>(r->pairCursor);
  *p = DA_RUNPAIR{first, last};
  r->pairCursor = p + 1;
  r->freePairs -= 1;
  e->lastIndex = static_cast<int16_t>(e->lastIndex + 1);
  return 1;
}

static void swapStorage(DA_REGION* a, DA_REGION* b) {
  std::swap(a->rowTable, b->rowTable);
  std::swap(a->freeRows, b->freeRows);
  std::swap(a->lastStoredRow, b->lastStoredRow);
  std::swap(a->freePairs, b->freePairs);
  std::swap(a->rowCursor, b->rowCursor);
  std::swap(a->pairCursor, b->pairCursor);
  std::swap(a->pairBlocks, b->pairBlocks);
}

void LAE_rowsAbsorb(DA_REGION* a, DA_REGION* b) {
  if (b->rowTable && (!a->rowTable || b->box.y0 < a->box.y0)) {
    swapStorage(a, b);
    std::swap(a->box.y0, b->box.y0);  // each table keeps starting at its holder's y0
  }
  // b, then its own pieces, go to the front of a's piece list (tails kept in lastChild).
  DA_OBJ* tail = b->firstChild ? b->lastChild : b;
  b->nextSibling = b->firstChild;
  tail->nextSibling = a->firstChild;
  if (!a->firstChild) a->lastChild = tail;
  a->firstChild = b;
  b->firstChild = nullptr;
  b->lastChild = nullptr;
}

// Counts each row's pairs of one storage into the new table (lastIndex counts there).
static void countRows(const DA_REGION* s, DA_RUNROW* table, uint32_t y0, uint32_t rows,
                      uint64_t* total) {
  if (!s->rowTable || !s->rowCursor) return;
  const uint64_t used = static_cast<uint64_t>(s->rowCursor - s->rowTable) + 1;
  for (uint64_t i = 0; i < used; ++i) {
    const uint64_t y = uint64_t{s->box.y0} + i;
    if (y < y0 || y - y0 >= rows) continue;
    const int32_t n = s->rowTable[i].lastIndex + 1;
    if (n <= 0) continue;
    table[y - y0].lastIndex = static_cast<int16_t>(table[y - y0].lastIndex + n);
    *total += static_cast<uint64_t>(n);
  }
}

static void copyRows(const DA_REGION* s, DA_RUNROW* table, uint32_t y0, uint32_t rows) {
  if (!s->rowTable || !s->rowCursor) return;
  const uint64_t used = static_cast<uint64_t>(s->rowCursor - s->rowTable) + 1;
  for (uint64_t i = 0; i < used; ++i) {
    const uint64_t y = uint64_t{s->box.y0} + i;
    if (y < y0 || y - y0 >= rows) continue;
    const int32_t n = s->rowTable[i].lastIndex + 1;
    if (n <= 0) continue;
    DA_RUNROW& e = table[y - y0];
    std::memcpy(e.pairs + e.lastIndex + 1, s->rowTable[i].pairs,
                static_cast<size_t>(n) * sizeof(DA_RUNPAIR));
    e.lastIndex = static_cast<int16_t>(e.lastIndex + n);
  }
}

static void freePieces(DA_CTX* ctx, DA_REGION* r) {
  DA_OBJ* p = r->firstChild;
  r->firstChild = nullptr;
  r->lastChild = nullptr;
  uint64_t cap = 0xFFFFFFFFu;
  while (p && cap--) {
    DA_REGION* piece = static_cast<DA_REGION*>(p);
    p = p->nextSibling;
    LAE_freeRunRows(ctx, piece);
    piece->nextSibling = nullptr;
    LAE_pushRecord(&ctx->freeRegions, piece);
  }
}

// One exact table and pair block for a closed region that absorbed others.
static int32_t foldPieces(DA_CTX* ctx, DA_REGION* r) {
  const uint32_t y0 = r->box.y0;
  const uint32_t rows = uint32_t{r->box.y1} - y0 + 1;
  DA_RUNROW* table = static_cast<DA_RUNROW*>(LAE_rowAlloc(ctx, uint64_t{rows} * sizeof(DA_RUNROW)));
  if (!table) return -6;
  for (uint32_t i = 0; i < rows; ++i) table[i] = DA_RUNROW{nullptr, -1};
  uint64_t total = 0;
  countRows(r, table, y0, rows, &total);
  for (DA_OBJ* p = r->firstChild; p; p = p->nextSibling)
    countRows(static_cast<DA_REGION*>(p), table, y0, rows, &total);
  void* block = LAE_rowAlloc(ctx, (total ? total : 1) * sizeof(DA_RUNPAIR));
  if (!block) return -6;
  DA_RUNPAIR* at = static_cast<DA_RUNPAIR*>(block);
  for (uint32_t i = 0; i < rows; ++i) {
    const int32_t n = table[i].lastIndex + 1;
    if (n > 0x7FFF) return -6;
    table[i] = DA_RUNROW{at, -1};
    at += n;
  }
  copyRows(r, table, y0, rows);
  for (DA_OBJ* p = r->firstChild; p; p = p->nextSibling)
    copyRows(static_cast<DA_REGION*>(p), table, y0, rows);
  for (uint32_t i = 0; i < rows; ++i) {
    DA_RUNPAIR* row = table[i].pairs;
    std::sort(row, row + table[i].lastIndex + 1,
              [](const DA_RUNPAIR& a, const DA_RUNPAIR& b) { return a.first < b.first; });
  }
  LAE_freeRunRows(ctx, r);
  freePieces(ctx, r);
  headOf(block)->link = nullptr;
  r->rowTable = table;
  r->pairBlocks = static_cast<uint8_t*>(block);
  r->rowCursor = table + (rows - 1);
  r->lastStoredRow = static_cast<uint16_t>(r->box.y1);
  r->pairCursor = at;
  r->freePairs = 0;
  r->freeRows = 0;
  return 1;
}

int32_t LAE_rowsSettle(DA_CTX* ctx, DA_REGION* r) {
  if (r->firstChild && r->rowTable) {
    if (foldPieces(ctx, r) != 1) return -6;
  } else {
    freePieces(ctx, r);
  }
  if (!r->rowTable || !r->rowCursor) return 1;
  LAE_rowTrim(ctx, r->rowTable, r->rowCursor + 1);
  if (r->pairBlocks) LAE_rowTrim(ctx, r->pairBlocks, r->pairCursor);
  r->freeRows = 0;
  r->freePairs = 0;
  return 1;
}

void LAE_rowsRelease(DA_CTX* ctx, DA_REGION* r) {
  freePieces(ctx, r);
  LAE_freeRunRows(ctx, r);
}
