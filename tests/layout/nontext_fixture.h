// tests/layout/nontext_fixture.h: leaves with hand-made stored run rows and a speck map for the
// non-text tests, on the Engine of objects_fixture.h (75 dpi: unitSmall 4, unitChar 52,
// unitLarge 38; a working page of 1000 x 1000); and pages drawn by ImageMagick (at 300 dpi or at
// a resolution of their own) run through the engine as the layout driver runs it, with their
// DAOF records.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "layout/core/runs.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "tests/layout/objects_fixture.h"
#include "tests/layout/pages/pagerun.h"
#include "tests/support/testutil.h"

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

// One DAOF record: the common fields and its bytes.
struct DaofRec {
  uint16_t id, x, y, w, h, kind, parent;
  const uint8_t* bytes;
};

// A page of `width` x `height` at `dpi` drawn with ImageMagick's `draw` arguments (DejaVu Sans),
// thresholded to 1 bit; false on a failure (reported).
inline bool drawnPage(const std::string& name, int width, int height, int dpi,
                      const std::string& draw, PbmPage* page) {
  const std::string path = std::string(MOXCV2_BINARY_DIR) + "/" + name + ".pbm";
  int status = -1;
  const std::string log = testutil::run(
      "/usr/bin/convert -size " + std::to_string(width) + "x" + std::to_string(height) +
          " xc:white +antialias -density " + std::to_string(dpi) +
          " -units PixelsPerInch -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf " + draw +
          " -threshold 50% -type bilevel pbm:" + path,
      &status);
  EXPECT_EQ(status, 0) << log;
  return status == 0 && PGR_readPbm(testutil::readFile(path), uint32_t(dpi), page);
}

// The records of a run's DAOF.
inline std::vector<DaofRec> runRecords(const PageRun& run) {
  std::vector<DaofRec> out;
  const uint16_t n = rdLe16(run.daof.data() + DAOF_H_COUNT);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* r = run.daof.data() + DAOF_HEADER_BYTES + DAOF_RECORD_BYTES * i;
    out.push_back({rdLe16(r), rdLe16(r + DAOF_R_X), rdLe16(r + DAOF_R_Y),
                   rdLe16(r + DAOF_R_WIDTH), rdLe16(r + DAOF_R_HEIGHT), rdLe16(r + DAOF_R_KIND),
                   rdLe16(r + DAOF_R_PARENT), r});
  }
  return out;
}

// A page of `width` x `height` at 300 dpi drawn with ImageMagick's `draw` arguments (text in
// DejaVu Sans 12 pt), run through the layout and reading-order engines; its records in `out`.
// Empty on a failure (reported).
inline void drawnPageRecords(const std::string& name, int width, int height,
                             const std::string& draw, PageRun* run, std::vector<DaofRec>* out) {
  PbmPage page;
  ASSERT_TRUE(drawnPage(name, width, height, 300, "-pointsize 12 " + draw, &page));
  *run = PGR_runPage(page);
  ASSERT_EQ(run->failedStep, "");
  *out = runRecords(*run);
}
