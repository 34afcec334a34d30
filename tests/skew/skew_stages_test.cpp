// tests/skew/skew_stages_test.cpp: the skew detector's stages on small made-up profiles: window
// parameters and budget, strip matching, line bands, chain acceptance, bar edges, clustering and
// the projection kernel's two forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imageprep/skew_internal.h"
#include "tests/skew/skew_pages.h"

namespace {

SKW_PARAMS paramsAt(int32_t dpi, const TestPage& page) {
  const SKW_IMAGE img{page.bits.data(), page.stride, page.width, page.height, dpi, dpi};
  SKW_PARAMS p;
  SKW_setWindowParams(img, 0, p);
  p.curRows = p.winHeight;
  p.curBytes = p.stripBytes;
  p.curStep = p.step;
  p.curMinInk = p.minInk;
  return p;
}

// A profile of text lines: ink rows [start, start + height) every pitch rows.
std::vector<int32_t> lines(int32_t n, int32_t first, int32_t height, int32_t pitch) {
  std::vector<int32_t> v(static_cast<size_t>(n), 0);
  for (int32_t y = first; y < n; y += pitch)
    for (int32_t k = y; k < y + height && k < n; ++k) v[static_cast<size_t>(k)] = 1;
  return v;
}

std::vector<int32_t> shifted(const std::vector<int32_t>& v, int32_t s) {
  std::vector<int32_t> out(v.size(), 0);
  for (size_t i = 0; i < v.size(); ++i) {
    const int64_t j = static_cast<int64_t>(i) - s;
    if (j >= 0 && j < static_cast<int64_t>(v.size())) out[i] = v[static_cast<size_t>(j)];
  }
  return out;
}

TEST(SkewParams, SizesFollowTheResolution) {
  const TestPage page(2000, 2000);
  struct {
    int32_t dpi, l, h, d, f1, f2, m, minLine;
  } const table[] = {{200, 45, 175, 40, 120, 200, 15, 8}, {300, 67, 262, 64, 184, 296, 22, 12}};
  for (const auto& t : table) {
    const SKW_PARAMS p = paramsAt(t.dpi, page);
    EXPECT_EQ(p.stripLen, t.l) << t.dpi;
    EXPECT_EQ(p.winHeight, t.h) << t.dpi;
    EXPECT_EQ(p.step, t.d) << t.dpi;
    EXPECT_EQ(p.dist1, t.f1) << t.dpi;
    EXPECT_EQ(p.dist2, t.f2) << t.dpi;
    EXPECT_EQ(p.minInk, t.m) << t.dpi;
    EXPECT_EQ(p.minLine, t.minLine) << t.dpi;
  }
}

TEST(SkewParams, AttemptBudget) {
  EXPECT_EQ(SKW_attemptBudget(400, 400, 200, 200), 8);    // 2 x 2 inches
  EXPECT_EQ(SKW_attemptBudget(2000, 2000, 200, 200), 30);  // 10 x 10 inches: capped
  EXPECT_EQ(SKW_attemptBudget(100, 100, 200, 200), 6);
  // A large page at a low resolution: the area term overflows 32 bits, the budget must not.
  EXPECT_EQ(SKW_attemptBudget(2000000, 2000000, 1, 1), 30);
  EXPECT_EQ(SKW_attemptBudget(-50, 400, 200, 200), 6);  // a range that barely fits
}

TEST(SkewParams, RingHoldsTwentyNine) {
  const TestPage page(100, 100);
  SKW_PARAMS p = paramsAt(200, page);
  for (int32_t i = 0; i < 29; ++i) EXPECT_EQ(SKW_queuePush(i, i, p), 0) << i;
  EXPECT_EQ(SKW_queuePush(99, 99, p), -1);
}

class SkewMatch : public ::testing::Test {
 protected:
  TestPage page{2000, 2000};
  SKW_PARAMS p = paramsAt(200, page);
  SKW_RUN runs[SKW_MAX_RUNS];
  int32_t runCount = 0, lower = 0, upper = 0;
  double slope = 99;
};

TEST_F(SkewMatch, IdenticalStripsGiveSlopeZero) {
  const auto a = lines(175, 20, 12, 30);
  EXPECT_EQ(SKW_matchStripsH(0, 0, a.data(), a.data(), &slope, &lower, &upper, 120, runs,
                             &runCount, p),
            0);
  EXPECT_EQ(slope, 0);
  EXPECT_EQ(runCount, 6);
}

TEST_F(SkewMatch, LineThreeRowsLowerFortyPixelsOn) {
  const auto one = lines(175, 60, 20, 1000);
  const auto a = lines(175, 20, 12, 30);
  for (const auto* prof : {&one, &a}) {
    const auto b = shifted(*prof, 3);
    slope = 99;
    EXPECT_EQ(SKW_matchStripsH(0, 0, prof->data(), b.data(), &slope, &lower, &upper, 120, runs,
                               &runCount, p),
              0);
    EXPECT_DOUBLE_EQ(slope, -0.075);
  }
}

// The last line of `a` is cut by the window's end (rows 170..174): its overlap must not cap the
// search below the true shift of the whole lines.
TEST_F(SkewMatch, LineCutByTheWindowLeavesTheLimits) {
  const auto a = lines(175, 20, 12, 30), b = shifted(a, 3);
  int32_t la = 0, lb = 0;
  SKW_matchRuns(a.data(), b.data(), 175, &la, &lb, runs, &runCount, p);
  EXPECT_GE(lb + 1, 3);
  EXPECT_EQ(la, 14);
  EXPECT_EQ(lb, 8);
}

TEST_F(SkewMatch, FlatStripsFailTheContrast) {
  const std::vector<int32_t> ink(175, 1), blank(175, 0);
  EXPECT_EQ(SKW_matchStripsH(0, 0, ink.data(), ink.data(), &slope, &lower, &upper, 120, runs,
                             &runCount, p),
            2);
  EXPECT_EQ(SKW_matchStripsH(0, 0, blank.data(), blank.data(), &slope, &lower, &upper, 120,
                             runs, &runCount, p),
            2);
  EXPECT_EQ(slope, 99);  // untouched on failure
}

TEST_F(SkewMatch, ShiftAtTheLimitGivesFive) {
  // One line, moved by exactly M rows: the best shift lies on the border of the search.
  const auto a = lines(175, 60, 30, 1000), b = shifted(a, 15);
  int32_t r = 0, q = 0, z = 0, f0 = 0;
  SKW_correlateProfiles(a.data(), b.data(), 175, 15, 15, &r, &q, &z, &f0, p);
  EXPECT_EQ(r, 15);
  EXPECT_EQ(SKW_refineStripsH(0, 0, p.dist1, 0, 15, 15, a.data(), b.data(), &slope, 120, p), 5);
}

TEST_F(SkewMatch, RefinementResults) {
  const auto a = lines(175, 20, 12, 30);
  const auto b2 = shifted(a, 2), b5 = shifted(a, 5);
  // Residual 2 at F1: converged (the driver goes on to F2); at F2 final.
  EXPECT_EQ(SKW_refineStripsH(0, 0, p.dist1, -1, 8, 8, a.data(), b2.data(), &slope, 120, p), 1);
  EXPECT_DOUBLE_EQ(slope, -1.0 / 120);
  EXPECT_EQ(SKW_refineStripsH(0, 0, p.dist2, 0, 8, 8, a.data(), b2.data(), &slope, 120, p), 0);
  // A residual of 5 is final even at F1.
  EXPECT_EQ(SKW_refineStripsH(0, 0, p.dist1, 0, 8, 8, a.data(), b5.data(), &slope, 120, p), 0);
  EXPECT_DOUBLE_EQ(slope, -5.0 / 120);
}

TEST_F(SkewMatch, SplitLineIsBridged) {
  // The first strip shows one line as two pieces (rows 40..44 and 47..52); the second as one.
  std::vector<int32_t> a(175, 0), b(175, 0);
  for (int32_t i = 40; i <= 44; ++i) a[static_cast<size_t>(i)] = 1;
  for (int32_t i = 47; i <= 52; ++i) a[static_cast<size_t>(i)] = 1;
  for (int32_t i = 40; i <= 52; ++i) b[static_cast<size_t>(i)] = 1;
  int32_t la = 0, lb = 0;
  SKW_matchRuns(a.data(), b.data(), 175, &la, &lb, runs, &runCount, p);
  ASSERT_EQ(runCount, 1);
  EXPECT_EQ(runs[0].first, 40);
  EXPECT_EQ(runs[0].last, 52);
}

TEST(SkewTrack, BandEndsAtTheLastEntry) {
  int32_t bs = 0, count = 0;
  // A line near the window's end: the band stops at entry 174 of 175, one past would be outside.
  ASSERT_TRUE(SKW_lineBand(SKW_RUN{150, 170}, 175, 15, &bs, &count));
  EXPECT_EQ(bs, 120);
  EXPECT_EQ(bs + count - 1, 174);
  ASSERT_TRUE(SKW_lineBand(SKW_RUN{60, 80}, 175, 15, &bs, &count));
  EXPECT_EQ(bs, 30);
  EXPECT_EQ(count, 80 + 15 - 30 + 1);
  ASSERT_TRUE(SKW_lineBand(SKW_RUN{10, 30}, 175, 15, &bs, &count));
  EXPECT_EQ(bs, 0);
  EXPECT_EQ(count, 45);
  EXPECT_FALSE(SKW_lineBand(SKW_RUN{2, 8}, 175, 15, &bs, &count));  // narrower than 2M
}

TEST(SkewTrack, ChainAcceptance) {
  SKW_POINT right[8], left[8];
  for (int32_t i = 0; i < 8; ++i) {
    right[i] = SKW_POINT{0.01 * (i + 1), 100 + i, 0};
    left[i] = SKW_POINT{-0.01 * (i + 1), -100 - i, 0};
  }
  struct {
    int32_t r, l, accepted;
    double slope;
  } const table[] = {
      {3, 3, 1, 0.02},    // both sides long: point R - 2 of the right side on a tie
      {2, 3, 0, 0},       // neither rule holds
      {4, 0, 1, 0.03},    // one side of 4
      {5, 0, 1, 0.04},    // five right points: the fourth point's slope
      {3, 5, 1, -0.04},   // the longer side gives the slope
  };
  for (const auto& t : table) {
    SKW_CHAIN chains[2] = {};
    int32_t best = 0, bestCount = 0, accepted = -1;
    SKW_keepLongestChain(chains, right, left, t.r, t.l, &best, &bestCount, 1, &accepted);
    EXPECT_EQ(accepted, t.accepted) << t.r << "/" << t.l;
    if (t.accepted) {
      EXPECT_NEAR(chains[best].slope, t.slope, 1e-12) << t.r << "/" << t.l;
      EXPECT_EQ(bestCount, t.r + t.l);
    }
  }
  // Two chains with the same point count: the mean of their slopes.
  SKW_CHAIN chains[2] = {{0.02, 6, 0, 0}, {0.04, 6, 0, 0}};
  int32_t best = 0, bestCount = 6;
  SKW_preferChain(chains, &best, &bestCount, 1);
  EXPECT_EQ(best, 1);
  EXPECT_DOUBLE_EQ(chains[1].slope, 0.03);
}

TEST(SkewTrack, BarEdges) {
  const TestPage page(100, 100);
  const SKW_PARAMS p = paramsAt(200, page);
  // A solid bar: counts rise over two entries to 40, stay, and fall.
  std::vector<int32_t> prof(60, 0);
  for (int32_t i = 20; i <= 40; ++i) prof[static_cast<size_t>(i)] = 40;
  prof[20] = prof[40] = 10;
  SKW_BAR bar{};
  ASSERT_EQ(SKW_findLongestRun(prof.data(), 60, 0, 13, &bar, p), 1);
  EXPECT_EQ(bar.first, 20);
  EXPECT_EQ(bar.last, 40);
  EXPECT_EQ(bar.peak, 40);
  ASSERT_EQ(SKW_findBarEdges(prof.data(), 60, &bar), 1);
  EXPECT_EQ(bar.top, 21);
  EXPECT_EQ(bar.bottom, 39);
  EXPECT_EQ(SKW_checkBarEdges(prof.data(), 60, &bar), 1);
  EXPECT_EQ(SKW_findLongestRun(prof.data(), 60, 0, 41, &bar, p), 0);  // peak below the minimum
  // A bar that touches the profile's last entry fails the edge search.
  std::vector<int32_t> end(60, 0);
  for (int32_t i = 40; i < 60; ++i) end[static_cast<size_t>(i)] = 40;
  ASSERT_EQ(SKW_findLongestRun(end.data(), 60, 0, 13, &bar, p), 1);
  EXPECT_EQ(SKW_findBarEdges(end.data(), 60, &bar), 0);
}

std::vector<SKW_ESTIMATE> estimates(std::initializer_list<double> slopes) {
  std::vector<SKW_ESTIMATE> v;
  int32_t i = 0;
  for (double s : slopes) v.push_back(SKW_ESTIMATE{s, i++, 0, 0});
  return v;
}

TEST(SkewCluster, Cases) {
  struct {
    const char* name;
    std::vector<SKW_ESTIMATE> e;
    int32_t support;
    double slope, stepOut;
  } table[] = {
      {"three spread wide", estimates({0.010, 0.012, 0.300}), 0, 0, 0.1},
      {"four, one outlier", estimates({0.050, 0.010, 0.012, 0.011}), 3, 0.011, 0.04 / 3},
      {"five identical", estimates({0.02, 0.02, 0.02, 0.02, 0.02}), 5, 0.02, 0},
      {"two estimates", estimates({0.01, 0.01}), 0, 0, 0.1},
      {"tighter of two equal groups", estimates({0.0, 0.004, 0.3, 0.3001, 0.6}), 2, 0.30005, 0.1},
      {"near groups merge", estimates({0.0, 0.004, 0.1, 0.1001, 0.2}), 4, 0.051025, 0.05},
  };
  for (auto& t : table) {
    double slope = -1, step = 0.1;
    const int32_t n = SKW_clusterSlopes(t.e.data(), static_cast<int32_t>(t.e.size()), &slope,
                                        &step);
    EXPECT_EQ(n, t.support) << t.name;
    if (t.support) {
      EXPECT_NEAR(slope, t.slope, 1e-9) << t.name;
      EXPECT_NEAR(step, t.stepOut, 1e-9) << t.name;
    }
  }
}

TEST(SkewCluster, AllApartAveragesNearTheTrimmedMean) {
  // Seven slopes farther apart than the step: support 1.
  auto e = estimates({0.0, 0.011, 0.019, 0.03, 0.041, 0.049, 0.06});
  double slope = 0, step = 0.005;
  EXPECT_EQ(SKW_clusterSlopes(e.data(), 7, &slope, &step), 1);
  EXPECT_NEAR(slope, 0.03, 1e-9);
}

TEST(SkewCluster, MeanStep) {
  const auto e = estimates({0.01, 0.01, 0.03, 0.06});
  EXPECT_NEAR(SKW_meanStep(e.data(), 0, 4), 0.05 / 3, 1e-12);  // one zero difference adds 1
  EXPECT_EQ(SKW_meanStep(e.data(), 0, 1), 0);
  EXPECT_NEAR(SKW_meanSlope(e.data(), 1, 2), 0.02, 1e-12);
}

TEST(SkewProjection, Sse2MatchesScalar) {
#if defined(__SSE2__)
  std::vector<uint8_t> src(1000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 37 + 11) & 0x3F);
  for (int32_t n : {0, 1, 15, 16, 17, 999, 1000}) {
    std::vector<uint16_t> a(1000, 65500), b(1000, 65500);  // near the top: each sum wraps alone
    SKW_addColumn_scalar(a.data(), src.data(), n);
    SKW_addColumn_sse2(b.data(), src.data(), n);
    EXPECT_EQ(a, b) << n;
  }
#else
  GTEST_SKIP() << "no SSE2 on this target";
#endif
}

}  // namespace
