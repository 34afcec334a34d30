// tests/layout/layoutpages_test.cpp: the engine end to end on small drawn pages: lines of
// letter-like marks, horizontal and vertical rules, text inside nested frames, and a fuzzed
// soup of random boxes and noise. Every DAOF must pass the checker and the reading-order
// engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "layout/daof.h"
#include "readorder/readorder.h"
#include "tests/layout/objects_fixture.h"

namespace {

struct Rec {
  uint16_t id, x, y, w, h, kind, parent;
  const uint8_t* raw;
};

struct Result {
  int32_t setImage = 0, analyse = 0, write = 0, order = 0;
  std::vector<uint8_t> daof;
  std::vector<Rec> recs;
  std::vector<Rec> ofKind(uint16_t k) const {
    std::vector<Rec> v;
    for (const Rec& r : recs)
      if (r.kind == k) v.push_back(r);
    return v;
  }
};

Result analyse(TestPage& page, uint64_t work = 16u << 20) {
  Result res;
  WorkBuffer wb(work);
  DA_CTX* ctx = wb.create();
  res.daof.assign(1u << 20, 0);
  res.setImage = LAE_setImage(ctx, &page.desc, nullptr);
  res.analyse = res.setImage == 1 ? LAE_analyse(ctx) : 0;
  res.write = res.analyse == 1 ? LAE_writeDaof(ctx, res.daof.data(), res.daof.size()) : 0;
  if (res.write != 1) return res;
  EXPECT_EQ(DAOF_check(res.daof.data(), res.daof.size(), DAOF_CHECK_ALL), DAOF_OK);
  const uint16_t n = rdLe16(res.daof.data() + 4);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* r = res.daof.data() + 16 + 48 * i;
    res.recs.push_back({rdLe16(r), rdLe16(r + 2), rdLe16(r + 4), rdLe16(r + 6), rdLe16(r + 8),
                        rdLe16(r + 10), rdLe16(r + 14), r});
  }
  std::vector<uint8_t> ordered = res.daof;
  std::vector<uint8_t> rdoWork(RDO_DEFAULT_WORK_BYTES);
  res.order = RDO_orderDaof(&page.desc, 0, rdoWork.data(), rdoWork.size(), DAOF_of(ordered.data()));
  EXPECT_TRUE(res.order == RDO_DONE || res.order == RDO_PAGE_ONLY) << res.order;
  EXPECT_EQ(DAOF_check(ordered.data(), ordered.size(), DAOF_CHECK_ALL), DAOF_OK);
  return res;
}

TEST(LayoutPages, LinesOfMarksBecomeTextLines) {
  for (uint32_t dpi : {150u, 300u, 600u}) {
    SCOPED_TRACE(dpi);
    const int k = int(dpi / 150);
    TestPage page(1200 * k, 800 * k, dpi);
    for (int line = 0; line < 4; ++line) textLine(page, 60 * k, (80 + 120 * line) * k, 30, 24 * k);
    Result r = analyse(page);
    ASSERT_EQ(r.write, 1);
    const std::vector<Rec> text = r.ofKind(1);
    EXPECT_EQ(text.size(), 4u);
    for (const Rec& t : text) {
      EXPECT_GT(t.w, 700 * k);
      EXPECT_LT(t.h, 60 * k);
      EXPECT_EQ(t.raw[37], 1);  // horizontal
    }
  }
}

TEST(LayoutPages, RulesComeOutAsRules) {
  TestPage page(2400, 1800, 300);
  textLine(page, 100, 100, 30, 48);
  fill(page, 100, 300, 2199, 307);    // a horizontal rule, 8 pixels thick
  fill(page, 1200, 400, 1207, 1599);  // a vertical rule
  textLine(page, 100, 500, 20, 48);
  textLine(page, 1300, 500, 15, 48);
  Result r = analyse(page);
  ASSERT_EQ(r.write, 1);
  const std::vector<Rec> h = r.ofKind(6), v = r.ofKind(7);
  ASSERT_EQ(h.size(), 1u);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NEAR(h[0].x, 100, 4);
  EXPECT_NEAR(h[0].w, 2100, 8);
  EXPECT_NEAR(h[0].y, 300, 4);
  EXPECT_LE(h[0].h, 12);
  EXPECT_NEAR(rdLe16(h[0].raw + 34), 304, 4);  // the rule runs at mid height
  EXPECT_GE(h[0].raw[41], 4);
  EXPECT_LE(h[0].raw[41], 12);
  EXPECT_NEAR(v[0].x, 1200, 4);
  EXPECT_NEAR(v[0].h, 1200, 8);
  EXPECT_GE(r.ofKind(1).size(), 3u);
}

TEST(LayoutPages, TextInNestedFramesIsInAreasOfItsOwn) {
  TestPage page(2400, 1800, 300);
  auto frame = [&](int x0, int y0, int x1, int y1, int s) {
    fill(page, x0, y0, x1, y0 + s - 1);
    fill(page, x0, y1 - s + 1, x1, y1);
    fill(page, x0, y0, x0 + s - 1, y1);
    fill(page, x1 - s + 1, y0, x1, y1);
  };
  frame(100, 100, 2299, 1699, 8);
  frame(300, 700, 2099, 1499, 8);
  textLine(page, 200, 300, 30, 48);
  textLine(page, 400, 900, 25, 48);
  Result r = analyse(page);
  ASSERT_EQ(r.write, 1);
  // Page > frame > its area > (text, inner frame > its area > text).
  std::vector<uint16_t> depthOf(r.recs.size() + 1, 0);
  std::vector<uint16_t> textDepths;
  for (const Rec& x : r.recs) {
    if (x.parent) depthOf[x.id] = uint16_t(depthOf[x.parent] + 1);
    if (x.kind == 1) textDepths.push_back(depthOf[x.id]);
  }
  EXPECT_EQ(textDepths, (std::vector<uint16_t>{3, 5}));
  EXPECT_EQ(r.ofKind(14).size(), 3u);  // the page and the two framed areas
  for (const Rec& x : r.ofKind(1)) {
    const Rec& parent = r.recs[x.parent - 1];
    EXPECT_EQ(parent.kind, 14);
  }
}

// Lines of marks running across a vertical rule are cut at it; a stroke under a line stays a
// rule.
TEST(LayoutPages, TextAcrossARuleAndAnUnderline) {
  TestPage page(2400, 1800, 300);
  for (int line = 0; line < 3; ++line) {  // lines running up to the rule and on beyond it
    textLine(page, 700 - 80 * line, 200 + 72 * line, 6 + 2 * line, 48);
    textLine(page, 1030 + 80 * line, 200 + 72 * line, 12, 48);
  }
  fill(page, 1000, 100, 1005, 500);   // a rule through the three lines
  textLine(page, 100, 900, 20, 48);
  fill(page, 100, 960, 900, 963);     // an underline under that line
  Result r = analyse(page);
  ASSERT_EQ(r.write, 1);
  for (const Rec& t : r.ofKind(1)) {
    if (t.y < 500) {
      EXPECT_TRUE(t.x + t.w <= 1000 || t.x > 1005) << t.x << "+" << t.w;
    }
  }
  bool rule = false;
  for (const Rec& v : r.ofKind(7)) rule = rule || (v.x == 1000 && v.h > 390);
  EXPECT_TRUE(rule);
  bool underline = false;
  for (const Rec& h : r.ofKind(6)) underline = underline || (h.y >= 950 && h.y <= 965 && h.w > 700);
  EXPECT_TRUE(underline);
}

// Random soup at random sizes, resolutions and work-buffer sizes: the engine must answer, and
// whatever it writes must be a sound DAOF.
TEST(LayoutPages, FuzzedSoupNeverBreaksTheEngine) {
  std::mt19937 rng(20240611);
  const uint32_t dpis[] = {72, 100, 150, 200, 300, 400, 600};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const uint32_t dpi = dpis[rng() % 7];
    TestPage page(200 + rng() % 1400, 200 + rng() % 1400, dpi);
    soupPage(rng, page);
    const uint64_t work = uint64_t(1 + rng() % 3 * 7) << 20;
    Result r = analyse(page, work);
    EXPECT_EQ(r.setImage, 1);
    EXPECT_TRUE(r.analyse == 1 || r.analyse == -6) << r.analyse;
    if (r.analyse == 1) {
      EXPECT_TRUE(r.write == 1 || r.write == -18) << r.write;
    }
  }
}

}  // namespace
