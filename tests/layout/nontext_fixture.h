// tests/layout/nontext_fixture.h: leaves with hand-made stored run rows and a speck map for the
// non-text tests, on the Engine of objects_fixture.h (75 dpi: unitSmall 4, unitChar 52,
// unitLarge 38; a working page of 1000 x 1000).
#pragma once
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "layout/core/runs.h"
#include "tests/layout/objects_fixture.h"

// Runs of one row: (first, last) columns, inclusive.
using RowRuns = std::vector<std::pair<int, int>>;

struct RunStore {
  std::deque<std::vector<DA_RUNPAIR>> pairs;
  std::deque<std::vector<DA_RUNROW>> tables;

  // A leaf whose box, own pixels and stored rows come from the runs of its rows, starting at
  // row y0; its filled count is its box area unless given.
  DA_REGION* leaf(Engine& e, int y0, const std::vector<RowRuns>& rows, uint8_t cls,
                  uint32_t filled = 0) {
    int x0 = 1 << 30, x1 = -1;
    uint32_t own = 0;
    for (const RowRuns& r : rows)
      for (auto [a, b] : r) {
        x0 = std::min(x0, a);
        x1 = std::max(x1, b);
        own += uint32_t(b - a + 1);
      }
    DA_REGION* l = e.leaf(x0, y0, x1, y0 + int(rows.size()) - 1, cls);
    tables.emplace_back(rows.size());
    std::vector<DA_RUNROW>& table = tables.back();
    for (size_t i = 0; i < rows.size(); ++i) {
      pairs.emplace_back();
      for (auto [a, b] : rows[i]) pairs.back().push_back(DA_RUNPAIR{uint16_t(a), uint16_t(b)});
      table[i].pairs = pairs.back().data();
      table[i].lastIndex = int16_t(rows[i].size()) - 1;
    }
    l->rowTable = table.data();
    l->lastStoredRow = uint16_t(y0 + int(rows.size()) - 1);
    l->ownPixels = own;
    l->filledPixels = filled ? filled : uint32_t(l->width) * l->height;
    return l;
  }
  // The same, each row one run from x0 to x1.
  DA_REGION* solid(Engine& e, int x0, int y0, int x1, int y1, uint8_t cls) {
    return leaf(e, y0, std::vector<RowRuns>(size_t(y1 - y0 + 1), RowRuns{{x0, x1}}), cls);
  }
};

// A cleared speck map over the engine's working page.
inline uint8_t* speckMap(Engine& e) {
  e.ctx->cellsPerRow = uint16_t((e.ctx->work[0].width + 15) / 16);
  const uint64_t bytes = uint64_t(e.ctx->cellsPerRow) * ((e.ctx->work[0].height + 15) / 16);
  e.ctx->cellMap1 = static_cast<uint8_t*>(LAE_poolTake(e.ctx, bytes));
  for (uint64_t i = 0; i < bytes; ++i) e.ctx->cellMap1[i] = 0;
  return e.ctx->cellMap1;
}
