// tests/segment/seg_scan_test.cpp: the scanning primitives against plain pixel loops on random
// pages, their refusals, the band cache, the keep test's limits, projection runs, and the strip
// estimate on drawn pages.
#include <cstring>
#include <random>

#include "segment/seg_internal.h"
#include "tests/segment/seg_fixture.h"

namespace {

Page randomPage(int32_t w, int32_t h, uint32_t seed, int densityPercent) {
  Page p = blankPage(w, h, 300);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (int(rng() % 1000) < densityPercent) p.set(x, y);
  return p;
}

bool anyInk(const Page& p, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x)
      if (p.ink(x, y)) return true;
  return false;
}

void fill(Page& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  for (int32_t r = y; r < y + h; ++r)
    for (int32_t c = x; c < x + w; ++c) p.set(c, r);
}

}  // namespace

TEST(SegScan, InkSearchesMatchPixelLoops) {
  const Page p = randomPage(77, 41, 7, 3);  // sparse: many searches find nothing
  const SEG_IMAGE im = p.image();
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    int32_t x0 = rng() % 77, x1 = rng() % 77, y0 = rng() % 41, y1 = rng() % 41;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    int32_t fr = -1, lr = -1, fc = -1, lc = -1;
    for (int32_t y = y0; y <= y1 && fr < 0; ++y) fr = anyInk(p, x0, x1, y, y) ? y : -1;
    for (int32_t y = y1; y >= y0 && lr < 0; --y) lr = anyInk(p, x0, x1, y, y) ? y : -1;
    for (int32_t x = x0; x <= x1 && fc < 0; ++x) fc = anyInk(p, x, x, y0, y1) ? x : -1;
    for (int32_t x = x1; x >= x0 && lc < 0; --x) lc = anyInk(p, x, x, y0, y1) ? x : -1;
    ASSERT_EQ(SEG_firstInkRow(&im, x0, x1, y0, y1), fr);
    ASSERT_EQ(SEG_lastInkRow(&im, x0, x1, y1, y0), lr);
    ASSERT_EQ(SEG_firstInkColumn(&im, y0, y1, x0, x1), fc);
    ASSERT_EQ(SEG_lastInkColumn(&im, y0, y1, x1, x0), lc);
    ASSERT_EQ(SEG_rowHasInk(p.bits.data(), p.stride, x0, x1, y0) != 0, anyInk(p, x0, x1, y0, y0));
  }
}

TEST(SegScan, RefusalsAndMasks) {
  Page p = blankPage(40, 10, 300);
  fill(p, 0, 0, 40, 10);
  const SEG_IMAGE im = p.image();
  struct Case {
    const char* name;
    int32_t got;
  } cases[] = {
      {"x1 at the width", SEG_firstInkRow(&im, 0, 40, 0, 9)},
      {"y1 at the height", SEG_firstInkRow(&im, 0, 39, 0, 10)},
      {"negative x0", SEG_firstInkRow(&im, -1, 5, 0, 9)},
      {"reversed columns", SEG_firstInkRow(&im, 6, 5, 0, 9)},
      {"upward start above stop", SEG_lastInkRow(&im, 0, 5, 2, 3)},
      {"leftward start left of stop", SEG_lastInkColumn(&im, 0, 9, 2, 3)},
      {"negative stop", SEG_lastInkColumn(&im, 0, 9, 5, -1)},
      {"columns past the width", SEG_firstInkColumn(&im, 0, 9, 0, 40)},
      {"null image", SEG_firstInkRow(nullptr, 0, 5, 0, 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, -1) << c.name;

  // Columns 3 to 5 of a byte: only the mask 0x1C counts.
  uint8_t row[2] = {0xE3, 0xFF};
  EXPECT_EQ(SEG_rowHasInk(row, 2, 3, 5, 0), 0);
  row[0] = 0x10;
  EXPECT_EQ(SEG_rowHasInk(row, 2, 3, 5, 0), 1);
  uint8_t out[2] = {};
  row[0] = 0xFF;
  EXPECT_EQ(SEG_orRowHasInk(row, 2, 3, 5, 0, out), 1);
  EXPECT_EQ(out[0], 0x1C);
  EXPECT_EQ(out[1], 0);
}

TEST(SegScan, ProjectionsMatchPixelLoops) {
  const Page p = randomPage(90, 70, 3, 20);
  std::mt19937 rng(5);
  std::vector<uint8_t> cacheRows(8 * 12);
  for (int i = 0; i < 400; ++i) {
    int32_t x0 = rng() % 90, x1 = rng() % 90, y0 = rng() % 70, y1 = rng() % 70;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    // Row projection of rows y0..y1 over x0..x1, byte 0 = image byte x0 / 8.
    std::vector<uint8_t> out(16, 0), want(16, 0);
    SEG_orRows(p.bits.data(), p.stride, x0, x1, y0, y1 - y0 + 1, out.data());
    for (int32_t x = x0; x <= x1; ++x)
      if (anyInk(p, x, x, y0, y1)) want[x / 8 - x0 / 8] |= uint8_t(0x80 >> (x % 8));
    ASSERT_EQ(out, want);
    // Column projection of column x0 over rows y0..y1, bit 0 = row y0, through the band cache.
    SEG_BANDCACHE cache{};
    cache.rows = cacheRows.data();
    std::vector<uint8_t> col(12, 0), wantCol(12, 0);
    const int32_t had = SEG_orColumnHasInk(p.bits.data(), p.stride, y0, y1, x0, col.data(), &cache);
    for (int32_t y = y0; y <= y1; ++y)
      if (p.ink(x0, y)) wantCol[(y - y0) / 8] |= uint8_t(0x80 >> ((y - y0) % 8));
    ASSERT_EQ(col, wantCol);
    ASSERT_EQ(had, anyInk(p, x0, x0, y0, y1) ? 1 : 0);
    ASSERT_EQ(SEG_columnHasInk(p.bits.data(), p.stride, y0, y1, x1, &cache), anyInk(p, x1, x1, y0, y1) ? 1 : 0);
  }
}

TEST(SegScan, BandCacheReadsABandOnce) {
  Page p = blankPage(16, 20, 300);
  fill(p, 9, 3, 1, 5);  // ink only in column 9 of band 1
  std::vector<uint8_t> rows(8 * 4);
  SEG_BANDCACHE cache{};
  cache.rows = rows.data();
  uint8_t out[3] = {0xAA, 0xAA, 0xAA};
  EXPECT_EQ(SEG_orColumnHasInk(p.bits.data(), p.stride, 0, 19, 12, out, &cache), 0);
  EXPECT_EQ(out[0], 0xAA);  // left untouched
  EXPECT_EQ(cache.valid, 1);
  // Change the pixels behind the cache's back: the same band and rows are not transposed again.
  p.bits[p.stride * 10 + 1] = 0xFF;
  uint8_t col[3] = {};
  EXPECT_EQ(SEG_orColumnHasInk(p.bits.data(), p.stride, 0, 19, 9, col, &cache), 1);
  EXPECT_EQ(col[0], 0x1F);  // rows 3..7
  EXPECT_EQ(col[1], 0x00);
  EXPECT_EQ(SEG_orColumnHasInk(p.bits.data(), p.stride, 0, 18, 9, col, &cache), 1);  // new key
  EXPECT_EQ(col[1], 0x20);  // row 10 now read
}

TEST(SegScan, KeepTestLimits) {
  Page p = blankPage(200, 40, 300);
  fill(p, 10, 8, 6, 6);    // solid 6 x 6 in rows 8..13: one group of 8 rows
  fill(p, 30, 6, 6, 6);    // rows 6..11: its middle column is all ink
  fill(p, 50, 0, 2, 30);   // 2 wide
  fill(p, 60, 20, 100, 3); // solid bar 100 x 3
  const uint8_t* px = p.bits.data();
  EXPECT_EQ(SEG_keepBox(px, p.stride, 10, 8, 6, 6, 4), 1);
  EXPECT_EQ(SEG_keepBox(px, p.stride, 30, 6, 6, 6, 4), 0);
  EXPECT_EQ(SEG_keepBox(px, p.stride, 50, 0, 2, 30, 27), 0);
  EXPECT_EQ(SEG_keepBox(px, p.stride, 60, 20, 100, 3, 2), 0);
  EXPECT_EQ(SEG_keepBox(px, p.stride, 60, 20, 100, 3, 4), 0);  // lower than the least size
  // Text-like boxes: a ring is kept both ways.
  Page r = blankPage(64, 64, 300);
  fill(r, 8, 8, 40, 3), fill(r, 8, 37, 40, 3), fill(r, 8, 8, 3, 32), fill(r, 45, 8, 3, 32);
  EXPECT_EQ(SEG_keepBox(r.bits.data(), r.stride, 8, 8, 40, 32, 4), 1);
  EXPECT_EQ(SEG_keepBox(r.bits.data(), r.stride, 8, 8, 40, 40, 4), 1);
}

TEST(SegScan, ProjectionRunsLeaveTheRowAlone) {
  struct Case {
    std::vector<uint8_t> row;
    int32_t from, to, base;
    std::vector<SEG_RUN> want;
  } cases[] = {
      {{0x3C}, 3, 4, 0, {{3, 4}}},                   // from and to in one byte
      {{0x3C}, 0, 7, 0, {{2, 5}}},
      {{0xFF, 0xFF, 0x80}, 4, 16, 8, {{8, 16}}},     // from before the base, run to the end
      {{0xF0, 0x0F}, 0, 15, 0, {{0, 3}, {12, 15}}},
      {{0x81}, 1, 6, 0, {}},
      {{0xFF}, 5, 5, 0, {{5, 5}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> row = c.row;
    int32_t from = c.from;
    SEG_RUN runs[16];
    const int32_t n = SEG_nextRuns(row.data(), &from, c.to, c.base, runs, 16);
    ASSERT_EQ(n, int32_t(c.want.size())) << c.from << ".." << c.to;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(runs[i].first, c.want[i].first);
      EXPECT_EQ(runs[i].last, c.want[i].last);
    }
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(SEG_nextRuns(row.data(), &from, c.to, c.base, runs, 16), 0);
  }
  // Forty runs come sixteen at a time, in order, and the row is left as it was.
  std::vector<uint8_t> row(10, 0x44);  // columns 1 and 5 of every byte
  const std::vector<uint8_t> before = row;
  int32_t from = 0, total = 0, passes = 0;
  SEG_RUN runs[16];
  for (int32_t n; (n = SEG_nextRuns(row.data(), &from, 79, 0, runs, 16)) > 0; ++passes)
    for (int32_t i = 0; i < n; ++i, ++total) {
      ASSERT_EQ(runs[i].first, (total / 2) * 8 + (total % 2 ? 5 : 1));
      ASSERT_EQ(runs[i].last, runs[i].first);
    }
  EXPECT_EQ(total, 20);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(row, before);
}

namespace {

struct EstimateResult {
  int32_t strips, slope;
};

EstimateResult estimate(const Page& p, SEG_RECT r, uint8_t orientation = 0) {
  SEG_AREA* a = SEG_createArea(SEG_areaSize(-1, -1, -1, -1));
  SEG_OPTIONS o{};
  o.orientation = orientation;
  SEG_THRESHOLDS th{};
  const SEG_IMAGE im = p.image();
  EXPECT_EQ(SEG_setRegion(a, &im, &r, &o, &th), 0);
  const EstimateResult out{a->stripCount, a->slope};
  // The estimate's profiles are zeroed again behind the strip records.
  const uint8_t* scratch = reinterpret_cast<const uint8_t*>(a) + a->charTop;
  for (int i = 0; i < 600; ++i) EXPECT_EQ(scratch[i], 0) << i;
  SEG_releaseArea(a);
  return out;
}

// Horizontal bars 40 rows thick every 100 rows; the right half lower by `drop` rows.
Page barPage(int32_t w, int32_t h, int32_t drop, int32_t dpi) {
  Page p = blankPage(w, h, dpi);
  for (int32_t y = 0; y + 40 + std::abs(drop) < h; y += 100) {
    fill(p, 0, y + std::max(0, -drop), w / 2, 40);
    fill(p, w / 2, y + std::max(0, drop), w - w / 2, 40);
  }
  return p;
}

}  // namespace

TEST(SegEstimate, SmallRegionsAndTooLittleInk) {
  const Page empty = blankPage(2000, 1000, 400);  // unit 80 pixels
  struct Case {
    SEG_RECT r;
    int32_t strips;
  } cases[] = {
      {{0, 0, 1300, 239}, 2},   // lower than 3 units: width / 640
      {{0, 0, 639, 900}, 1},    // narrower than 8 units
      {{0, 0, 1999, 200}, 3},
      {{0, 0, 1896, 900}, 1},   // no ink: the default width of 1896 pixels
      {{0, 0, 1897, 900}, 2},
  };
  for (const Case& c : cases) {
    const EstimateResult e = estimate(empty, c.r);
    EXPECT_EQ(e.strips, c.strips) << c.r.width << "x" << c.r.height;
    EXPECT_EQ(e.slope, 0);
  }
  // Vertical lines exchange the sides.
  EXPECT_EQ(estimate(empty, {0, 0, 239, 1000}, 1).strips, 1);
  EXPECT_EQ(estimate(empty, {0, 0, 200, 1000}, 2).slope, 0);
  // Below 5 dpi a unit is no pixel: one strip, no slope.
  Page tiny = blankPage(200, 200, 4);
  EXPECT_EQ(estimate(tiny, {0, 0, 200, 200}).strips, 1);
}

TEST(SegEstimate, SlopeFollowsTheDisplacement) {
  // Lines lower on the right fall toward the right: a negative slope; higher, a positive one.
  const EstimateResult down = estimate(barPage(2000, 1000, 16, 400), {0, 0, 2000, 1000});
  const EstimateResult up = estimate(barPage(2000, 1000, -16, 400), {0, 0, 2000, 1000});
  const EstimateResult level = estimate(barPage(2000, 1000, 0, 400), {0, 0, 2000, 1000});
  const EstimateResult wide = estimate(barPage(6000, 1000, 16, 400), {0, 0, 6000, 1000});
  EXPECT_LT(down.slope, 0);
  EXPECT_GT(up.slope, 0);
  EXPECT_EQ(level.slope, 0);
  EXPECT_GT(wide.strips, 2);  // a wider region: more strips and a slope beyond one unit
  EXPECT_LT(wide.slope, -1);
  for (const EstimateResult& e : {down, up, level, wide}) {
    EXPECT_GE(e.strips, 1);
    EXPECT_LE(e.strips, 8);
    if (e.strips == 2) {
      EXPECT_LE(std::abs(e.slope), 1);
    }
  }
}
