// layout/core/components.cpp: connected-component extraction. A run source hands the working
// rectangle row by row; each row's runs are linked to the previous row's runs of the same value
// (ink 8-connected: columns within one of each other; background 4-connected: sharing a
// column), growing, opening and merging components; a component with no run in the new row
// closes and is filed into the component of the other value that encloses it. The result is a
// region tree under a root of the rectangle (layout/core/objects.h).
//
// Ownership of runs: a merged-away component B forwards to its survivor through its `chain`
// link (a union-find with path halving), and every run's owner is resolved once the row is
// linked, so that no run ever names a dead record and no stale count bounds the replacement.
// B's record stays as a piece of the survivor (layout/core/componentrows.cpp) until the
// survivor closes, so nothing is reclaimed while a run or list can still reach it. Open-run
// counts are recounted from the linked row: branch splits and joins keep them exact.
//
// Row steps: link (joins, merges, new components, perimeter), resolve owners, border flags,
// recount open runs, close what ended (in the order of each one's rightmost run), and on the
// last row close everything still open. Filled counts of components closed on the last row are
// added to their containers afterwards, children before parents.
//
// Exported: LAE_extractComponents, LAE_reextractFromRuns, LAE_mergeSortedLists, LAE_setParents.
#include "layout/core/components.h"

#include <algorithm>

#include "layout/core/context.h"
#include "layout/core/pool.h"

namespace {

inline constexpr uint16_t OPEN_Y1 = 0xFFFF;       // y1 of a component still open
inline constexpr uint16_t SEEN_CLOSING = 0xFFFF;  // openRuns mark while the closers are found
inline constexpr uint8_t MARK_CLOSES = 0x40;      // this run's component closes here (internal)
inline constexpr uint32_t CELL_MAP_MAX = 255;

struct Walk {
  DA_CTX* ctx;
  DA_EXTRACTDESC* desc;
  DA_RUNSOURCE source;
  DA_REGION* root;
  DA_RUN* prev;
  DA_RUN* cur;
  uint32_t np;
  uint32_t nc;
  uint32_t row;
  bool holesOnly;  // re-extraction: only background runs make components, all filed in the root
  uint64_t made;   // regions made, bounds every walk over them
};

DA_REGION* resolve(DA_REGION* r) {
  while (r && r->chain) {
    DA_REGION* up = static_cast<DA_REGION*>(r->chain);
    if (up->chain) r->chain = up->chain;  // path halving
    r = up;
  }
  return r;
}

bool storesRows(const DA_CTX* ctx, uint8_t value) { return ((ctx->options >> value) & 1) == 0; }

uint32_t runLength(const DA_RUN& r) { return uint32_t{r.last} - r.first + 1; }

void markRuns(DA_RUN* runs, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) runs[i].marks = 0;
  runs[0].marks |= DA_RUNMARK_FIRST;
  runs[n - 1].marks |= DA_RUNMARK_LAST;
  if (n > 1) {
    runs[1].marks |= DA_RUNMARK_SECOND;
    runs[n - 2].marks |= DA_RUNMARK_SECONDLAST;
  }
}

// Reads one row into `runs`; false when the source broke the run contract.
bool readRow(Walk& w, DA_RUN* runs, uint32_t* count) {
  uint16_t lastIndex = 0;
  w.source(w.ctx, w.desc, w.row, runs, &lastIndex);
  const uint32_t n = uint32_t{lastIndex} + 1;
  if (n > static_cast<uint32_t>(w.desc->width) + 1) return false;
  for (uint32_t i = 0; i < n; ++i) {
    runs[i].owner = nullptr;
    runs[i].linkCount = 0;
  }
  markRuns(runs, n);
  *count = n;
  return true;
}

}  // namespace

static int32_t LAE_newRunRegion(Walk& w, DA_RUN& run, bool top) {
  DA_REGION* r = LAE_newRegion(w.ctx, run.first, static_cast<int32_t>(w.row), run.last, OPEN_Y1);
  if (!r) return -6;
  w.made += 1;
  r->runValue = run.value;
  r->ownPixels = runLength(run);
  r->runCount = 1;
  r->openRuns = 1;
  r->perimeter = top ? runLength(run) + 2 : 0;  // later rows add their ends in linkRun
  if (top) r->leafFlags |= DA_LEAF_TOP;
  run.owner = r;
  if (!storesRows(w.ctx, run.value)) return 1;
  return LAE_rowsAppend(w.ctx, r, w.row, run.first, run.last,
                        static_cast<uint32_t>(w.desc->y1 - static_cast<int32_t>(w.row) + 1));
}

static int32_t joinRun(Walk& w, DA_REGION* a, DA_RUN& run) {
  run.owner = a;
  a->ownPixels += runLength(run);
  a->runCount += 1;
  a->box.x0 = std::min(a->box.x0, run.first);
  a->box.x1 = std::max(a->box.x1, run.last);
  if (!storesRows(w.ctx, run.value)) return 1;
  return LAE_rowsAppend(w.ctx, a, w.row, run.first, run.last,
                        static_cast<uint32_t>(w.desc->y1 - static_cast<int32_t>(w.row) + 1));
}

// Component B (open, resolved) into component A (open, resolved), B != A. B's inner regions
// keep B as their container while the walk goes on (its end names the final one): a background
// with thousands of holes, merged again and again, must not have them all walked each time.
static void LAE_mergeRegions(DA_REGION* a, DA_REGION* b) {
  LAE_mergeSortedLists(&a->innerFirst, &a->innerLast, &b->innerFirst, &b->innerLast);
  a->innerCount += b->innerCount;
  b->innerCount = 0;
  LAE_rowsAbsorb(a, b);
  a->runCount += b->runCount;
  a->speckCount += b->speckCount;
  a->ownPixels += b->ownPixels;
  a->filledPixels += b->filledPixels;
  a->perimeter += b->perimeter;
  a->leafFlags |= b->leafFlags;
  a->box.x0 = std::min(a->box.x0, b->box.x0);
  a->box.y0 = std::min(a->box.y0, b->box.y0);
  a->box.x1 = std::max(a->box.x1, b->box.x1);
  b->chain = a;
}

// Links current run c to the previous row; returns 1 or -6.
static int32_t linkRun(Walk& w, uint32_t j, uint32_t* from) {
  DA_RUN& c = w.cur[j];
  const bool ink = c.value == 1;
  while (*from < w.np && uint32_t{w.prev[*from].last} + 1 < c.first) *from += 1;
  DA_REGION* a = nullptr;
  uint32_t shared = 0;
  for (uint32_t i = *from; i < w.np && w.prev[i].first <= uint32_t{c.last} + 1; ++i) {
    DA_RUN& p = w.prev[i];
    if (p.value != c.value) {
      const uint32_t lo = std::max(p.first, c.first);
      const uint32_t hi = std::min(p.last, c.last);
      if (lo > hi) continue;
      shared += hi - lo + 1;
      if (DA_REGION* o = resolve(p.owner)) o->perimeter += hi - lo + 1;
      continue;
    }
    if (!ink && (p.first > c.last || p.last < c.first)) continue;
    DA_REGION* o = resolve(p.owner);
    if (!o || (w.holesOnly && ink)) continue;
    p.linkCount += 1;
    if (!a) {
      a = o;
      if (joinRun(w, a, c) != 1) return -6;
    } else if (o != a) {
      LAE_mergeRegions(a, o);
    }
  }
  if (w.holesOnly && ink) return 1;
  if (!a) {
    if (LAE_newRunRegion(w, c, false) != 1) return -6;
    a = c.owner;
  }
  a->perimeter += 2 + shared;
  return 1;
}

static void resolveRow(DA_RUN* runs, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) runs[i].owner = resolve(runs[i].owner);
}

static void borderFlags(const Walk& w) {
  if (DA_REGION* f = w.cur[0].owner) f->leafFlags |= DA_LEAF_LEFT;
  if (DA_REGION* l = w.cur[w.nc - 1].owner) l->leafFlags |= DA_LEAF_RIGHT;
}

static void countOpenRuns(const Walk& w) {
  for (uint32_t i = 0; i < w.np; ++i)
    if (w.prev[i].owner) w.prev[i].owner->openRuns = 0;
  for (uint32_t i = 0; i < w.nc; ++i)
    if (w.cur[i].owner) w.cur[i].owner->openRuns = 0;
  for (uint32_t i = 0; i < w.nc; ++i)
    if (w.cur[i].owner) w.cur[i].owner->openRuns += 1;
}

// Drops a speck or files R into K's inner list after the last region that is not later by
// (y1, x1); 1 or -6.
static int32_t LAE_finishComponent(Walk& w, DA_REGION* r, DA_REGION* k) {
  DA_CTX* ctx = w.ctx;
  const uint32_t limit = ctx->sizes.speckLimit;
  const bool protectedInk =
      r->runValue == 1 && (r->leafFlags & (DA_LEAF_BANDPIECE | DA_LEAF_CELLPIECE));
  // A speck that encloses regions is kept: dropping it would lose them.
  if (r->width <= limit && r->height <= limit && !(r->leafFlags & DA_LEAF_BORDERS) &&
      !protectedInk && r->innerCount == 0) {
    k->speckCount += 1;
    if ((ctx->options & LAE_OPT_PAGE_EXTRACTION) && ctx->cellMap1 && ctx->cellsPerRow) {
      const uint64_t rows = (uint64_t{ctx->work[0].height} + LAE_CELL_PIXELS - 1) / LAE_CELL_PIXELS;
      const uint64_t cx = r->box.x0 / LAE_CELL_PIXELS, cy = r->box.y0 / LAE_CELL_PIXELS;
      if (cx < ctx->cellsPerRow && cy < rows) {
        uint8_t& cell = ctx->cellMap1[cy * ctx->cellsPerRow + cx];
        cell = static_cast<uint8_t>(std::min<uint32_t>(CELL_MAP_MAX, uint32_t{cell} + r->runValue));
      }
    }
    LAE_rowsRelease(ctx, r);
    LAE_pushRecord(&ctx->freeRegions, r);
    return 1;
  }
  if (LAE_rowsSettle(ctx, r) != 1) return -6;
  r->container = k;
  DA_REGION* after = k->innerLast;
  uint64_t cap = w.made + 1;
  while (after && cap-- && after->box.y1 == r->box.y1 && after->box.x1 > r->box.x1)
    after = static_cast<DA_REGION*>(after->prev);
  r->prev = after;
  r->next = after ? after->next : k->innerFirst;
  if (r->next)
    r->next->prev = r;
  else
    k->innerLast = r;
  if (after)
    after->next = r;
  else
    k->innerFirst = r;
  k->innerCount += 1;
  return 1;
}

static void closeBox(DA_REGION* r, uint32_t lastRow) {
  r->box.y1 = static_cast<uint16_t>(lastRow);
  r->width = static_cast<uint16_t>(r->box.x1 - r->box.x0 + 1);
  r->height = static_cast<uint16_t>(r->box.y1 - r->box.y0 + 1);
  r->filledPixels += r->ownPixels;
  r->openRuns = 0;
}

// Component R ended on the previous row; `under` owns the current run below its rightmost run.
static int32_t LAE_closeRun(Walk& w, DA_REGION* r, DA_REGION* under) {
  closeBox(r, w.row - 1);
  const bool bothSides =
      (r->leafFlags & (DA_LEAF_LEFT | DA_LEAF_RIGHT)) == (DA_LEAF_LEFT | DA_LEAF_RIGHT);
  DA_REGION* k = (w.holesOnly || bothSides || !under) ? w.root : under;
  k->filledPixels += r->filledPixels;
  return LAE_finishComponent(w, r, k);
}

// The run of the current row that covers column x, searched forward from *at.
static DA_RUN& runAt(const Walk& w, uint32_t x, uint32_t* at) {
  while (*at + 1 < w.nc && w.cur[*at].last < x) *at += 1;
  return w.cur[*at];
}

// Closes the components of the previous row that have no run in the current row, in the order
// of their rightmost runs.
static int32_t closeEnded(Walk& w) {
  for (uint32_t i = w.np; i-- > 0;) {
    DA_RUN& p = w.prev[i];
    p.marks = static_cast<uint8_t>(p.marks & ~MARK_CLOSES);
    DA_REGION* o = p.owner;
    if (!o || o->openRuns != 0 || o->box.y1 != OPEN_Y1) continue;
    o->openRuns = SEEN_CLOSING;
    p.marks |= MARK_CLOSES;
  }
  uint32_t at = 0;
  for (uint32_t i = 0; i < w.np; ++i) {
    if (!(w.prev[i].marks & MARK_CLOSES)) continue;
    DA_RUN& under = runAt(w, w.prev[i].first, &at);
    if (LAE_closeRun(w, w.prev[i].owner, under.owner) != 1) return -6;
  }
  return 1;
}

// Closes everything open on the last row with the bottom flag.
static int32_t closeLastRow(Walk& w) {
  for (uint32_t i = 0; i < w.nc; ++i) {
    if (!w.cur[i].owner) continue;
    w.cur[i].owner->perimeter += runLength(w.cur[i]);
    w.cur[i].owner->openRuns = SEEN_CLOSING;
  }
  for (uint32_t i = w.nc; i-- > 0;) {  // openRuns holds the rightmost run's index
    DA_REGION* o = w.cur[i].owner;
    if (o && o->openRuns == SEEN_CLOSING) o->openRuns = static_cast<uint16_t>(i);
  }
  for (uint32_t i = 0; i < w.nc; ++i) {
    DA_REGION* r = w.cur[i].owner;
    if (!r || r->box.y1 != OPEN_Y1) continue;
    const uint32_t rightmost = r->openRuns;
    r->leafFlags |= DA_LEAF_BOTTOM;
    closeBox(r, w.row);
    const uint32_t sides = r->leafFlags & (DA_LEAF_LEFT | DA_LEAF_RIGHT);
    DA_REGION* k = w.root;
    if (!w.holesOnly && !(r->leafFlags & DA_LEAF_TOP) && sides != (DA_LEAF_LEFT | DA_LEAF_RIGHT)) {
      if (sides != DA_LEAF_RIGHT && rightmost + 1 < w.nc)
        k = w.cur[rightmost + 1].owner;
      else if (sides == DA_LEAF_RIGHT && i > 0)
        k = w.cur[i - 1].owner;
      if (!k) k = w.root;
    }
    if (LAE_finishComponent(w, r, k) != 1) return -6;
  }
  return 1;
}

// Adds the filled counts of the components closed on the last row (bottom flag) to their
// containers, children before parents.
static void propagateFilled(Walk& w) {
  DA_REGION* r = w.root->innerFirst;
  if (!r) return;
  uint64_t cap = 2 * w.made + 2;
  while (r->innerFirst && cap--) r = r->innerFirst;
  while (r && r != w.root && cap--) {
    if ((r->leafFlags & DA_LEAF_BOTTOM) && r->container)
      r->container->filledPixels += r->filledPixels;
    if (r->next) {
      r = static_cast<DA_REGION*>(r->next);
      while (r->innerFirst && cap--) r = r->innerFirst;
    } else {
      r = r->container;
    }
  }
}

static int32_t firstRow(Walk& w) {
  if (!readRow(w, w.cur, &w.nc)) return -6;
  for (uint32_t i = 0; i < w.nc; ++i) {
    if (w.holesOnly && w.cur[i].value == 1) continue;
    if (LAE_newRunRegion(w, w.cur[i], true) != 1) return -6;
  }
  borderFlags(w);
  return 1;
}

static int32_t nextRow(Walk& w) {
  std::swap(w.prev, w.cur);
  w.np = w.nc;
  if (!readRow(w, w.cur, &w.nc)) return -6;
  uint32_t from = 0;
  for (uint32_t j = 0; j < w.nc; ++j)
    if (linkRun(w, j, &from) != 1) return -6;
  resolveRow(w.prev, w.np);
  resolveRow(w.cur, w.nc);
  borderFlags(w);
  countOpenRuns(w);
  return closeEnded(w);
}

static int32_t walkRows(Walk& w) {
  const int32_t y0 = w.desc->y0, y1 = w.desc->y1;
  w.row = static_cast<uint32_t>(y0);
  if (firstRow(w) != 1) return -6;
  for (int32_t y = y0 + 1; y <= y1; ++y) {
    w.row = static_cast<uint32_t>(y);
    if (nextRow(w) != 1) return -6;
  }
  if (closeLastRow(w) != 1) return -6;
  // Each region's container is the region whose inner list holds it.
  LAE_setParents(w.ctx, w.root->innerFirst, w.root);
  propagateFilled(w);
  return 1;
}

static bool usableRect(const DA_EXTRACTDESC* d) {
  return d->x0 >= 0 && d->y0 >= 0 && d->x0 <= d->x1 && d->y0 <= d->y1 && d->x1 < 0xFFFF &&
         d->y1 < OPEN_Y1 && d->width == d->x1 - d->x0 + 1 && d->height == d->y1 - d->y0 + 1;
}

// The common walk; the scratch for the two row buffers is taken by the caller.
static int32_t extract(DA_CTX* ctx, DA_EXTRACTDESC* desc, DA_RUNSOURCE source, bool holesOnly,
                       DA_REGION** root) {
  Walk w{};
  w.ctx = ctx;
  w.desc = desc;
  w.source = source;
  w.holesOnly = holesOnly;
  w.root = LAE_newRegion(ctx, desc->x0, desc->y0, desc->x1, desc->y1);
  if (!w.root) return -6;
  *root = w.root;
  const uint64_t slots = static_cast<uint64_t>(desc->width) + 1;
  w.prev = static_cast<DA_RUN*>(LAE_scratchTake(ctx, slots * sizeof(DA_RUN)));
  w.cur = static_cast<DA_RUN*>(LAE_scratchTake(ctx, slots * sizeof(DA_RUN)));
  if (!w.prev || !w.cur) return -6;
  return walkRows(w);
}

int32_t LAE_extractComponents(DA_CTX* ctx, DA_EXTRACTDESC* desc, DA_RUNSOURCE source,
                              DA_REGION** root) {
  if (root) *root = nullptr;
  if (!ctx || !desc || !source || !root || !usableRect(desc)) return -6;
  if (!LAE_scratchPushMark(ctx)) return -6;
  const int32_t rc = extract(ctx, desc, source, false, root);
  LAE_scratchPopMark(ctx);
  return rc;
}

// Pushes and pops a mark of its own rather than releasing the whole scratch area, so that a
// caller's scratch survives the re-extraction.
int32_t LAE_reextractFromRuns(DA_CTX* ctx, DA_EXTRACTDESC* desc, DA_REGION** root) {
  if (root) *root = nullptr;
  if (!ctx || !desc || !root || !desc->rowTable || !usableRect(desc)) return -6;
  if (!LAE_scratchPushMark(ctx)) return -6;
  const int32_t rc = extract(ctx, desc, LAE_storedRowRuns, true, root);
  LAE_scratchPopMark(ctx);
  return rc;
}

// True when a comes before b by (y1, x1, x0, y0); equal keys count as before.
static bool notAfter(const DA_REGION* a, const DA_REGION* b) {
  if (a->box.y1 != b->box.y1) return a->box.y1 < b->box.y1;
  if (a->box.x1 != b->box.x1) return a->box.x1 < b->box.x1;
  if (a->box.x0 != b->box.x0) return a->box.x0 < b->box.x0;
  return a->box.y0 <= b->box.y0;
}

void LAE_mergeSortedLists(DA_REGION** aFirst, DA_REGION** aLast, DA_REGION** bFirst,
                          DA_REGION** bLast) {
  if (!aFirst || !aLast || !bFirst || !bLast || !*bFirst) return;
  DA_REGION* b = *bFirst;
  DA_REGION* bl = *bLast;
  *bFirst = *bLast = nullptr;
  if (!*aFirst) {
    *aFirst = b;
    *aLast = bl;
    return;
  }
  b->prev = nullptr;
  bl->next = nullptr;
  if (notAfter(*aLast, b)) {  // B behind A
    (*aLast)->next = b;
    b->prev = *aLast;
    *aLast = bl;
    return;
  }
  if (!notAfter(*aFirst, bl)) {  // B in front of A
    bl->next = *aFirst;
    (*aFirst)->prev = bl;
    *aFirst = b;
    return;
  }
  // From the ends backward: the later of the two tails goes last; A's wins ties.
  DA_REGION* const aHead = *aFirst;
  DA_REGION* a = *aLast;
  DA_REGION* tail = nullptr;
  DA_REGION* newLast = nullptr;
  while (a || bl) {
    DA_REGION* take;
    if (!a || (bl && notAfter(a, bl))) {
      take = bl;
      bl = (bl == b) ? nullptr : static_cast<DA_REGION*>(bl->prev);
    } else {
      take = a;
      a = (a == aHead) ? nullptr : static_cast<DA_REGION*>(a->prev);
    }
    take->next = tail;
    if (tail) tail->prev = take;
    if (!newLast) newLast = take;
    tail = take;
  }
  tail->prev = nullptr;
  *aFirst = tail;
  *aLast = newLast;
}

void LAE_setParents(DA_CTX* ctx, DA_REGION* first, DA_REGION* container) {
  if (!first) return;
  uint64_t cap = ctx ? ctx->bufferSize / sizeof(DA_REGION) + 1 : 0xFFFFFFFFu;
  DA_REGION* r = first;
  DA_REGION* k = container;
  while (r && cap--) {
    r->container = k;
    if (r->innerFirst) {
      k = r;
      r = r->innerFirst;
      continue;
    }
    // Climb until a region with a next sibling; stop at the starting level's end.
    while (r && !r->next && r->container != container) r = r->container;
    if (!r || !r->next) return;
    k = r->container;
    r = static_cast<DA_REGION*>(r->next);
  }
}
