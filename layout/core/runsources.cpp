// layout/core/runsources.cpp: run sources over a region's stored run rows (plain replay and
// replay clipped to a slanted band), the band edges, and giving stored rows back to the pool.
#include <cstdlib>

#include "layout/core/context.h"
#include "layout/core/pool.h"
#include "layout/core/runs.h"

namespace {

struct RunWriter {
  DA_RUN* runs;
  uint32_t count;

  // Appends a run, joining it to the previous one when both have the same value, so that
  // neighbouring runs always differ even when stored pairs touch.
  void put(int32_t first, int32_t last, uint8_t value) {
    if (last < first) return;
    if (count && runs[count - 1].value == value && runs[count - 1].last + 1 == first) {
      runs[count - 1].last = static_cast<uint16_t>(last);
      return;
    }
    runs[count++] =
        DA_RUN{nullptr, static_cast<uint16_t>(first), static_cast<uint16_t>(last), 0, value, 0};
  }
  int32_t finish(int32_t x0, int32_t x1, uint16_t* lastIndex) {
    if (!count) put(x0, x1 < x0 ? x0 : x1, 0);
    *lastIndex = static_cast<uint16_t>(count - 1);
    return 1;
  }
};

// The row entry of working row y, or null when the descriptor has none for it (the table
// covers the source region's rows, so a row below the region has no entry).
const DA_RUNROW* rowEntry(const DA_EXTRACTDESC* d, uint32_t y) {
  if (!d->rowTable || y < d->firstRow) return nullptr;
  if (d->sourceRegion && y > d->sourceRegion->box.y1) return nullptr;
  return &d->rowTable[y - d->firstRow];
}

int32_t edgeColumn(int32_t x) { return x / 256; }  // truncating toward zero

}  // namespace

int32_t LAE_storedRowRuns(DA_CTX*, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* runs,
                          uint16_t* lastIndex) {
  if (!d || !runs || !lastIndex) return 1;
  RunWriter out{runs, 0};
  const int32_t x0 = d->x0;
  const int32_t x1 = d->x1;
  const DA_RUNROW* e = rowEntry(d, y);
  int32_t x = x0;  // first column not yet covered
  for (int32_t i = 0; e && e->pairs && i <= e->lastIndex && x <= x1; ++i) {
    int32_t first = e->pairs[i].first;
    const int32_t last = e->pairs[i].last < x1 ? e->pairs[i].last : x1;
    if (first < x) first = x;
    if (last < first) continue;
    out.put(x, first - 1, 0);
    out.put(first, last, 1);
    x = last + 1;
  }
  out.put(x, x1, 0);
  return out.finish(x0, x1, lastIndex);
}

int32_t LAE_bandRuns(DA_CTX*, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* runs, uint16_t* lastIndex) {
  if (!d || !runs || !lastIndex) return 1;
  RunWriter out{runs, 0};
  const int32_t x0 = d->x0;
  const int32_t x1 = d->x1;
  DA_BAND* b = d->band;
  if (!b) return LAE_storedRowRuns(nullptr, d, y, runs, lastIndex);
  int32_t left = edgeColumn(b->left1.x > b->left2.x ? b->left1.x : b->left2.x);
  int32_t right = edgeColumn(b->right1.x < b->right2.x ? b->right1.x : b->right2.x);
  if (left < x0) left = x0;
  if (right > x1) right = x1;
  b->left1.x += b->left1.step;
  b->left2.x += b->left2.step;
  b->right1.x += b->right1.step;
  b->right2.x += b->right2.step;

  const DA_RUNROW* e = rowEntry(d, y);
  int32_t i = 0;
  while (e && e->pairs && i <= e->lastIndex && e->pairs[i].last < left) ++i;
  if (!e || !e->pairs || i > e->lastIndex || e->pairs[i].first > right || left > right) {
    out.put(x0, x1, 0);
    return out.finish(x0, x1, lastIndex);
  }
  int32_t s = e->pairs[i].first > left ? e->pairs[i].first : left;
  out.put(x0, s - 1, 0);
  int32_t end = e->pairs[i].last;
  out.put(s, end < right ? end : right, 1);
  for (++i; i <= e->lastIndex && e->pairs[i].first <= right; ++i) {
    out.put(end + 1, e->pairs[i].first - 1, 0);
    end = e->pairs[i].last;
    out.put(e->pairs[i].first, end < right ? end : right, 1);
  }
  if (end > right) {
    out.put(right + 1, x1, 0);
  } else {
    out.put(end + 1, x1, 0);
  }
  return out.finish(x0, x1, lastIndex);
}

void LAE_freeRunRows(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region) return;
  uint64_t cap = ctx->bufferSize / LAE_BLOCK_HEAD_BYTES + 1;
  uint8_t* block = region->pairBlocks;
  while (block && cap--) {
    uint8_t* older = reinterpret_cast<const DA_BLOCKHEAD*>(block - LAE_BLOCK_HEAD_BYTES)->link;
    LAE_rowFree(ctx, block);
    block = older;
  }
  if (region->rowTable) LAE_rowFree(ctx, region->rowTable);
  region->rowTable = nullptr;
  region->pairBlocks = nullptr;
  region->rowCursor = nullptr;
  region->pairCursor = nullptr;
}

void LAE_bandFromRect(DA_BAND* band, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!band) return;
  const int32_t h = (y0 != y1) ? 128 : 0;
  band->left1 = band->left2 = DA_BANDEDGE{x0 * 256 - h, 0};
  band->right1 = band->right2 = DA_BANDEDGE{x1 * 256 + h, 0};
}

// Position of the line through (xa, ya), (xb, yb) at row y and its step, both in 8.8; the
// position is moved outward by half a row's slope, at least half a pixel (sign -1 left, +1 right).
static void bandEdge(DA_BANDEDGE* edge, int32_t sign, uint16_t y, uint16_t xa, uint16_t ya,
                     uint16_t xb, uint16_t yb) {
  if (!edge) return;
  if (ya == yb) {
    const int64_t x = sign < 0 ? (xa < xb ? xa : xb) : (xa > xb ? xa : xb);
    *edge = DA_BANDEDGE{static_cast<int32_t>(x * 256), 0};
    return;
  }
  const int64_t dy = int64_t{yb} - ya;
  const int64_t step = (int64_t{xb} - xa) * 256 / dy;
  const int64_t along = ((int64_t{yb} - y) * (int64_t{xa} - xb) * 256) / dy;
  const int64_t widen = (std::llabs(step) > 256 ? std::llabs(step) : 256) / 2;
  *edge = DA_BANDEDGE{static_cast<int32_t>(int64_t{xb} * 256 + along + sign * widen),
                      static_cast<int32_t>(step)};
}

void LAE_bandLeftEdge(DA_BANDEDGE* edge, uint16_t firstRow, uint16_t xa, uint16_t ya, uint16_t xb,
                      uint16_t yb) {
  bandEdge(edge, -1, firstRow, xa, ya, xb, yb);
}

void LAE_bandRightEdge(DA_BANDEDGE* edge, uint16_t firstRow, uint16_t xa, uint16_t ya, uint16_t xb,
                       uint16_t yb) {
  bandEdge(edge, 1, firstRow, xa, ya, xb, yb);
}
