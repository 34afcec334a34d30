// tests/layout/runs_test.cpp: run sources. The page extractors at every factor, plain and
// reverse, are checked against a pixel-by-pixel reduction written here, on odd widths and widths
// that are not multiples of 32, with garbage in the row padding and unaligned pixels; then the
// stored-row and band sources, the band edges and giving stored rows back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "layout/core/pool.h"
#include "tests/layout/layout_fixture.h"

namespace {

// An inclusive span of cells with its value: the part of a DA_RUN that the tests compare.
// collect() checks the remaining fields separately.
struct RunSpan {
  int first, last, value;
  bool operator==(const RunSpan&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RunSpan& r) {
  return os << "[" << r.first << "," << r.last << "]=" << r.value;
}

// Working pixel (x, y) at factor f: 1 when any input pixel of its f x f cell is black (plain) or
// white (reverse).
int cellValue(const TestPage& p, int f, bool reverse, int x, int y) {
  // get() is true for black, so comparing with reverse picks the colour sought: a white pixel
  // gives false != true in reverse and makes the cell 1.
  for (int dy = 0; dy < f; ++dy)
    for (int dx = 0; dx < f; ++dx)
      if (p.get(f * x + dx, f * y + dy) != reverse) return 1;
  return 0;
}

// Builds the maximal runs over the inclusive range x0 to x1. Cells 0, 0, 1 from x0 = 3 give
// [3,4]=0 and [5,5]=1; neighbouring runs never share a value.
std::vector<RunSpan> expectedRuns(const TestPage& p, int f, bool reverse, int y, int x0, int x1) {
  std::vector<RunSpan> out;
  for (int x = x0; x <= x1; ++x) {
    const int v = cellValue(p, f, reverse, x, y);
    if (!out.empty() && out.back().value == v)
      out.back().last = x;
    else
      out.push_back({x, x, v});
  }
  return out;
}

// last is the index of the final run, not a count, so at least one run is read. A fresh run must
// also carry no owner, links or marks.
std::vector<RunSpan> collect(const DA_RUN* runs, uint16_t last) {
  std::vector<RunSpan> out;
  for (int i = 0; i <= last; ++i) {
    EXPECT_EQ(runs[i].owner, nullptr);
    EXPECT_EQ(runs[i].linkCount, 0);
    EXPECT_EQ(runs[i].marks, 0);
    out.push_back({runs[i].first, runs[i].last, runs[i].value});
  }
  return out;
}

struct Extractor {
  int factor;
  bool reverse;
  DA_RUNSOURCE fn;
};
constexpr Extractor EXTRACTORS[] = {
    {1, false, RUN_rowRuns1},   {2, false, RUN_rowRuns2},   {4, false, RUN_rowRuns4},
    {8, false, RUN_rowRuns8},   {1, true, RUN_rowRunsRev1}, {2, true, RUN_rowRunsRev2},
    {4, true, RUN_rowRunsRev4}, {8, true, RUN_rowRunsRev8},
};

// A page whose cells at factor f are about half 1 and half 0, with solid patches for long runs
// and random bytes in the padding behind every row.
TestPage randomPage(uint32_t width, uint32_t height, int f, bool reverse, std::mt19937& rng) {
  TestPage p(width, height, 300);
  // A cell is 0 only when none of its f * f pixels has the colour sought. Giving each pixel the
  // chance 0.5^(1/(f*f)) of lacking it makes that one half: at f = 2 it is about 0.841, and
  // 0.841^4 is 0.5.
  const double half = std::pow(0.5, 1.0 / (f * f));
  std::bernoulli_distribution black(reverse ? half : 1.0 - half);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) p.set(x, y, black(rng));
  std::uniform_int_distribution<uint32_t> pos(0, width - 1);
  // Three full-height stripes, black, white, black, each painted over the earlier ones. The ends a
  // and b come in either order, hence min and max.
  for (int k = 0; k < 3; ++k) {
    const uint32_t a = pos(rng), b = pos(rng);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = std::min(a, b); x <= std::max(a, b); ++x) p.set(x, y, k % 2 == 0);
  }
  for (uint32_t y = 0; y < height; ++y) {
    // First the unused bits of the last byte, then the bytes up to the stride. At width 33 these
    // are pixels 33 to 39 and the bytes from index 5; at width 200 there are no spare bits.
    for (uint32_t x = width; x < (width + 7) / 8 * 8; ++x) p.set(x, y, rng() & 1);
    for (int32_t b = (width + 7) / 8; b < p.desc.stride; ++b)
      p.row(y)[b] = static_cast<uint8_t>(rng());
  }
  return p;
}

TEST(RunExtractors, EqualTheCellReduction) {
  std::mt19937 rng(1234);
  const uint32_t widths[] = {33, 45, 67, 97, 127, 200, 333, 1001};
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  for (const Extractor& e : EXTRACTORS) {
    for (uint32_t width : widths) {
      SCOPED_TRACE(testing::Message()
                   << "factor " << e.factor << (e.reverse ? " reverse" : "") << " width " << width);
      const uint32_t height = 6 * e.factor + e.factor / 2;  // a partial cell row at the bottom
      TestPage page = randomPage(width, height, e.factor, e.reverse, rng);
      ctx->page = &page.desc;
      const int ww = static_cast<int>(width) / e.factor;
      ctx->work[0].width = static_cast<uint32_t>(ww);
      // The fourth start is the middle forced odd, since / binds tighter than |. Small widths
      // repeat values: 33 pixels at factor 8 give ww = 4 and the starts 0, 1, 3, 3, 3.
      const int starts[] = {0, 1, 3, ww / 2 | 1, ww - 1};
      std::vector<DA_RUN> runs(ww + 2);
      for (int x0 : starts) {
        // x0 + 33 makes a span of 34 cells, longer than a 32-bit word from any start. Spans that
        // are reversed or pass the last whole cell are skipped, such as ww - 2 with the start ww -
        // 1.
        for (int x1 : {ww - 1, ww - 2, x0 + 33}) {
          if (x1 < x0 || x1 >= ww) continue;
          for (int y = 0; y < 6; ++y) {
            // Both x0 and the runs returned are in cells of the whole page, not relative to the
            // start of the span.
            DA_EXTRACTDESC d{};
            d.x0 = x0;
            d.x1 = x1;
            d.width = x1 - x0 + 1;
            d.y0 = 0;
            d.y1 = 5;
            d.height = 6;
            // Starts at an index that no row here can reach, so a result left unwritten shows up.
            uint16_t last = 0xFFFF;
            ASSERT_EQ(e.fn(ctx, &d, y, runs.data(), &last), 1);
            ASSERT_EQ(collect(runs.data(), last),
                      expectedRuns(page, e.factor, e.reverse, y, x0, x1))
                << "x0 " << x0 << " x1 " << x1 << " row " << y;
          }
        }
      }
    }
  }
}

TEST(RunExtractors, BlankRowAndSingleSpeckAtFactorEight) {
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  // 256 x 16 pixels are 32 x 2 cells at factor 8. The page is still white for the first call,
  // which must give one background run.
  TestPage page(256, 16, 600);
  ctx->page = &page.desc;
  ctx->work[0].width = 32;
  DA_EXTRACTDESC d{};
  d.x0 = 0;
  d.x1 = 31;
  d.width = 32;
  std::vector<DA_RUN> runs(33);
  uint16_t last = 9;
  RUN_rowRuns8(ctx, &d, 0, runs.data(), &last);
  EXPECT_EQ(collect(runs.data(), last), (std::vector<RunSpan>{{0, 31, 0}}));
  page.set(8 * 5 + 7, 8 + 7, true);  // one black pixel in cell (5, 1)
  RUN_rowRuns8(ctx, &d, 1, runs.data(), &last);
  EXPECT_EQ(collect(runs.data(), last), (std::vector<RunSpan>{{0, 4, 0}, {5, 5, 1}, {6, 31, 0}}));
  // 32 bytes cover the full 256 pixels, so the first eight rows turn cell row 0 solid black.
  for (uint32_t y = 0; y < 8; ++y) std::memset(page.row(y), 0xFF, 32);
  RUN_rowRunsRev8(ctx, &d, 0, runs.data(), &last);  // all-black cells have no white pixel
  EXPECT_EQ(collect(runs.data(), last), (std::vector<RunSpan>{{0, 31, 0}}));
  // Pixel 248 is the first column of cell 31, so the last cell alone becomes 1 and the final run
  // is one cell long.
  page.set(8 * 31, 3, false);
  RUN_rowRunsRev8(ctx, &d, 0, runs.data(), &last);
  EXPECT_EQ(collect(runs.data(), last), (std::vector<RunSpan>{{0, 30, 0}, {31, 31, 1}}));
}

TEST(RunExtractors, ReverseContinuesTheOpenRun) {
  std::mt19937 rng(99);
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  for (const Extractor& e : EXTRACTORS) {
    if (!e.reverse) continue;
    TestPage page = randomPage(400, 8 * e.factor, e.factor, true, rng);
    ctx->page = &page.desc;
    const int ww = 400 / e.factor;
    ctx->work[0].width = static_cast<uint32_t>(ww);
    std::vector<DA_RUN> runs(ww + 2);
    for (int open = 0; open <= 1; ++open) {
      for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(testing::Message()
                     << "factor " << e.factor << " open " << open << " row " << y);
        DA_EXTRACTDESC d{};
        d.x0 = 7;
        d.x1 = ww - 1;
        d.width = ww - 7;
        // runs[0] is an input here: an open run over cells 2 to 6 that ends just before x0 = 7.
        // last = 0 names it as the current run.
        d.continueRun = 1;
        runs[0] = DA_RUN{nullptr, 2, 6, 0, static_cast<uint8_t>(open), 0};
        uint16_t last = 0;
        e.fn(ctx, &d, y, runs.data(), &last);
        std::vector<RunSpan> want = expectedRuns(page, e.factor, true, y, 7, ww - 1);
        // An equal first value must extend the open run, a different one must leave it in front.
        // If the row starts with [7,9]=1, open 1 gives [2,9]=1, while open 0 gives [2,6]=0 and
        // then [7,9]=1.
        if (want.front().value == open)
          want.front().first = 2;
        else
          want.insert(want.begin(), RunSpan{2, 6, open});
        EXPECT_EQ(collect(runs.data(), last), want);
      }
    }
  }
}

// desc points at row, and row at the storage of pairs, so a fixture must stay where it was built:
// a copy would still point into the original.
struct RowFixture {
  std::vector<DA_RUNPAIR> pairs;
  DA_RUNROW row{};
  DA_EXTRACTDESC desc{};
  RowFixture(std::vector<DA_RUNPAIR> p, int x0, int x1) : pairs(std::move(p)) {
    row.pairs = pairs.data();
    // No pairs give -1, which is how an empty row is stored.
    row.lastIndex = static_cast<int16_t>(pairs.size()) - 1;
    desc.rowTable = &row;
    // Row 7 is entry 0 of the one-row table, so the tests ask for y = 7.
    desc.firstRow = 7;
    desc.x0 = x0;
    desc.x1 = x1;
    desc.width = x1 - x0 + 1;
  }
};

// Pairs hold inclusive black spans, and the source fills what lies between and around them with 0.
// In the third case pairs touch both ends of the range, so no empty background run may appear
// there; a row without pairs is one background run.
TEST(StoredRows, ReplayWithBackgroundBetweenPairs) {
  const struct {
    std::vector<DA_RUNPAIR> pairs;
    int x0, x1;
    std::vector<RunSpan> want;
  } cases[] = {
      {{{0, 2}, {5, 5}, {9, 10}}, 0, 10, {{0, 2, 1}, {3, 4, 0}, {5, 5, 1}, {6, 8, 0}, {9, 10, 1}}},
      {{{3, 4}}, 0, 15, {{0, 2, 0}, {3, 4, 1}, {5, 15, 0}}},
      {{{3, 4}, {8, 9}}, 3, 9, {{3, 4, 1}, {5, 7, 0}, {8, 9, 1}}},
      {{}, 2, 6, {{2, 6, 0}}},
  };
  for (const auto& c : cases) {
    RowFixture f(c.pairs, c.x0, c.x1);
    DA_RUN runs[16];
    uint16_t last = 0;
    EXPECT_EQ(LAE_storedRowRuns(nullptr, &f.desc, 7, runs, &last), 1);
    EXPECT_EQ(collect(runs, last), c.want);
  }
}

TEST(StoredRows, RowsOutsideTheSourceRegionAreBackground) {
  RowFixture f({{1, 2}}, 0, 5);
  DA_REGION region{};
  region.box = DA_BOX16{0, 7, 5, 7};  // one row: 7
  f.desc.sourceRegion = &region;
  DA_RUN runs[4];
  uint16_t last = 0;
  LAE_storedRowRuns(nullptr, &f.desc, 7, runs, &last);
  EXPECT_EQ(collect(runs, last), (std::vector<RunSpan>{{0, 0, 0}, {1, 2, 1}, {3, 5, 0}}));
  // Neither row has an entry in the one-row table, so the source region has to rule them out
  // before the table is read.
  for (uint32_t y : {6u, 8u}) {
    LAE_storedRowRuns(nullptr, &f.desc, y, runs, &last);
    EXPECT_EQ(collect(runs, last), (std::vector<RunSpan>{{0, 5, 0}}));
  }
}

// Edge positions are in 1/256 pixel and step is the change per row. A rectangle of several rows is
// widened by half a pixel on each side: left 2 becomes 384 and right 9 becomes 2432.
TEST(Bands, EdgesFromRectangleAndLines) {
  DA_BAND b{};
  LAE_bandFromRect(&b, 2, 3, 9, 8);
  EXPECT_EQ(b.left1.x, 2 * 256 - 128);
  EXPECT_EQ(b.left2.x, 2 * 256 - 128);
  EXPECT_EQ(b.right1.x, 9 * 256 + 128);
  EXPECT_EQ(b.right2.step, 0);
  LAE_bandFromRect(&b, 2, 3, 9, 3);  // one row: no widening
  EXPECT_EQ(b.left1.x, 512);
  EXPECT_EQ(b.right1.x, 2304);

  DA_BANDEDGE e{};
  // The arguments are the starting row, then the two end points of the line. From (10, 0) to (20,
  // 10) x grows one pixel a row, and half a step is taken off on the left and added on the right.
  LAE_bandLeftEdge(&e, 0, 10, 0, 20, 10);
  EXPECT_EQ(e.step, 256);
  EXPECT_EQ(e.x, 10 * 256 - 128);
  LAE_bandRightEdge(&e, 0, 10, 0, 20, 10);
  EXPECT_EQ(e.x, 10 * 256 + 128);
  // At row 5 the line is at 10 + 3 * 5 = 25, so x is 6400 - 384 = 6016.
  LAE_bandLeftEdge(&e, 5, 10, 0, 40, 10);  // three pixels a row: widened by half of that
  EXPECT_EQ(e.step, 768);
  EXPECT_EQ(e.x, 25 * 256 - 384);
  // Both end points lie on row 4, so there is no slope to divide out: the left edge takes the
  // smaller x, the right edge the larger, and neither is widened.
  LAE_bandLeftEdge(&e, 0, 30, 4, 12, 4);
  EXPECT_EQ(e.step, 0);
  EXPECT_EQ(e.x, 12 * 256);
  LAE_bandRightEdge(&e, 0, 30, 4, 12, 4);
  EXPECT_EQ(e.x, 30 * 256);
}

TEST(Bands, RunsClippedToTheBand) {
  const std::vector<DA_RUNPAIR> pairs = {{2, 5}, {8, 12}, {15, 18}};
  const struct {
    const char* name;
    int left, right;
    std::vector<RunSpan> want;
  } cases[] = {
      {"inside",
       4,
       16,
       {{0, 3, 0}, {4, 5, 1}, {6, 7, 0}, {8, 12, 1}, {13, 14, 0}, {15, 16, 1}, {17, 20, 0}}},
      {"wide",
       0,
       20,
       {{0, 1, 0}, {2, 5, 1}, {6, 7, 0}, {8, 12, 1}, {13, 14, 0}, {15, 18, 1}, {19, 20, 0}}},
      {"in a gap", 13, 14, {{0, 20, 0}}},
      {"crossed edges", 12, 8, {{0, 20, 0}}},
      {"right of all pairs", 19, 20, {{0, 20, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RowFixture f(pairs, 0, 20);
    // The band is bounded by the larger left edge and the smaller right edge, rounded down to a
    // pixel. For 4 and 16 the left edges are 1024 and 724, so 4 wins; the right edge 4296 still
    // falls in pixel 16. Once left passes right, the whole row is background.
    DA_BAND band{};
    band.left1 = {c.left * 256, 0};
    band.left2 = {c.left * 256 - 300, 0};
    band.right1 = {c.right * 256 + 200, 0};
    band.right2 = {c.right * 256 + 255, 0};
    f.desc.band = &band;
    DA_RUN runs[16];
    uint16_t last = 0;
    EXPECT_EQ(LAE_bandRuns(nullptr, &f.desc, 7, runs, &last), 1);
    EXPECT_EQ(collect(runs, last), c.want);
  }
}

// The position lives in the band, not in y: each call uses the edges and then moves them by step.
// Asking for row 7 twice therefore gives 2 to 10, then 3 to 9, and leaves the left edge at 4. A
// band must be set up afresh before it is walked again.
TEST(Bands, EdgesMoveOneStepPerRow) {
  RowFixture f({{0, 20}}, 0, 20);
  DA_BAND band{};
  band.left1 = band.left2 = {2 * 256, 256};
  band.right1 = band.right2 = {10 * 256, -256};
  f.desc.band = &band;
  DA_RUN runs[8];
  uint16_t last = 0;
  const std::vector<std::vector<RunSpan>> want = {
      {{0, 1, 0}, {2, 10, 1}, {11, 20, 0}},
      {{0, 2, 0}, {3, 9, 1}, {10, 20, 0}},
  };
  for (const auto& w : want) {
    LAE_bandRuns(nullptr, &f.desc, 7, runs, &last);
    EXPECT_EQ(collect(runs, last), w);
  }
  EXPECT_EQ(band.left1.x, 4 * 256);
}

TEST(StoredRows, FreeRunRowsGivesEverythingBack) {
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  uint8_t* cursor = ctx->bumpCursor;
  DA_REGION* r = LAE_newRegion(ctx, 0, 0, 9, 9);
  // The mark is taken after the region record, which stays allocated; only the row table and pair
  // blocks that follow it are to be given back.
  uint8_t* afterRegion = ctx->bumpCursor;
  r->rowTable = static_cast<DA_RUNROW*>(LAE_rowAlloc(ctx, 10 * sizeof(DA_RUNROW)));
  uint8_t* older = static_cast<uint8_t*>(LAE_rowAlloc(ctx, 120));
  uint8_t* newer = static_cast<uint8_t*>(LAE_rowAlloc(ctx, 40));
  // The block header sits 16 bytes before the data. Linking newer to older lets the free reach
  // both from pairBlocks, which must name the head of the chain.
  reinterpret_cast<DA_BLOCKHEAD*>(newer - 16)->link = older;
  r->pairBlocks = newer;
  LAE_freeRunRows(ctx, r);
  EXPECT_EQ(r->rowTable, nullptr);
  EXPECT_EQ(r->pairBlocks, nullptr);
  EXPECT_EQ(ctx->bumpCursor, afterRegion);
  EXPECT_GT(afterRegion, cursor);
}

}  // namespace
