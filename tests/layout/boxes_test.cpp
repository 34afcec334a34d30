// tests/layout/boxes_test.cpp: box analysis: rules return at once, thin strokes are simple
// figures whose inside is never analysed, small holes take part in nothing, a solid block is a
// picture, the array of large holes holds no more than the box's inner count, a box without
// stored run rows is judged without them, and a rendered frame's text is analysed inside it.
#include "layout/nontext/boxes.h"

#include <gtest/gtest.h>

#include "layout/core/drivers.h"
#include "tests/layout/nontext_fixture.h"

namespace {

// The page ready for a nested region analysis, as LAE_analyse leaves it before the page
// driver runs.
void readyForAnalysis(DA_CTX* ctx) {
  ctx->projectionLength = uint32_t(std::max(ctx->wx1, ctx->wy1)) + 1;
  ctx->projection1 = static_cast<uint16_t*>(LAE_poolTake(ctx, ctx->projectionLength * 2u));
  ctx->projection2 = static_cast<uint16_t*>(LAE_poolTake(ctx, ctx->projectionLength * 2u));
  ctx->classifier = LAD_classifyRegionLow;
}

TEST(BoxAnalysis, RuleReturnsAtOnce) {
  DrawnPage d(400, 200);
  d.fill(10, 50, 309, 51);
  ASSERT_TRUE(d.extract());
  DA_REGION* r = d.inkAt(100, 50);
  ASSERT_NE(r, nullptr);
  r->detail = LAE_newDetail(d.ctx);
  ASSERT_EQ(BOX_analyseBox(d.ctx, r), 1);
  EXPECT_EQ(r->cls, DA_CLASS_HRULE);
  EXPECT_EQ(r->detail->verdict, 0);
}

TEST(BoxAnalysis, ThinStrokeIsASimpleFigure) {
  DrawnPage d(400, 200);
  d.fill(10, 150, 200, 150);  // an L of one-pixel strokes
  d.fill(10, 20, 10, 150);
  ASSERT_TRUE(d.extract());
  DA_REGION* r = d.inkAt(10, 100);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(BOX_analyseBox(d.ctx, r), 1);
  ASSERT_NE(r->detail, nullptr);
  EXPECT_EQ(r->cls, DA_CLASS_FIGURE);
  EXPECT_EQ(r->detail->verdict, 2);
  EXPECT_TRUE(r->leafFlags & DA_LEAF_PICTUREMEMBER);
}

TEST(BoxAnalysis, SolidBlockWithSmallHolesIsAPicture) {
  DrawnPage d(300, 300);
  d.fill(50, 50, 149, 149);
  for (int y = 60; y < 68; ++y)  // holes of 8 x 8: below (5 x unitSmall) / 2 on both sides
    for (int x = 60; x < 68; ++x) d.page.set(x, y, false), d.page.set(x + 40, y + 40, false);
  ASSERT_TRUE(d.extract());
  DA_REGION* r = d.inkAt(50, 50);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->innerCount, 2u);
  ASSERT_EQ(BOX_analyseBox(d.ctx, r), 1);
  EXPECT_EQ(r->cls, DA_CLASS_PICTURE);
  EXPECT_EQ(r->detail->verdict, 1);
  EXPECT_TRUE(r->leafFlags & DA_LEAF_PICTUREMEMBER);
  EXPECT_EQ(r->detail->innerAreaFirst, nullptr);
  for (DA_REGION* h = r->innerFirst; h; h = static_cast<DA_REGION*>(h->next)) {
    EXPECT_EQ(h->detail, nullptr);
    EXPECT_EQ(h->cls, DA_CLASS_NONE);
    EXPECT_EQ(h->container, r);
  }
}

// Three holes with a solid block each. A box that says it holds one inner region has one
// analysed: the blocks of the other holes are never box-analysed, and nothing is written
// past the array the count sizes.
TEST(BoxAnalysis, LargeHolesNoMoreThanTheInnerCount) {
  for (uint32_t count : {3u, 1u}) {
    SCOPED_TRACE(count);
    DrawnPage d(320, 160);
    d.fill(10, 10, 309, 149);
    std::vector<std::pair<int, int>> squares;
    for (int i = 0; i < 3; ++i) {
      const int x0 = 20 + i * 100;
      for (int y = 20; y < 140; ++y)
        for (int x = x0; x < x0 + 80; ++x) d.page.set(x, y, false);
      d.fill(x0 + 10, 30, x0 + 69, 129);
      squares.push_back({x0 + 10, 30});
    }
    ASSERT_TRUE(d.extract());
    readyForAnalysis(d.ctx);
    DA_REGION* box = d.inkAt(10, 10);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->innerCount, 3u);
    box->innerCount = count;
    ASSERT_EQ(BOX_analyseBox(d.ctx, box), 1);
    for (int i = 0; i < 3; ++i) {
      DA_REGION* sq = nullptr;
      for (DA_REGION* r : d.inks())
        if (r->box.x0 == squares[size_t(i)].first && r->box.y0 == squares[size_t(i)].second) sq = r;
      ASSERT_NE(sq, nullptr);
      EXPECT_EQ(sq->detail != nullptr, uint32_t(i) < count) << i;
    }
  }
}

TEST(BoxAnalysis, BoxWithoutStoredRowsIsJudgedWithoutThem) {
  Engine e;
  DA_REGION* box = e.leaf(100, 100, 299, 299, DA_CLASS_NONE);
  DA_REGION* hole = e.leaf(120, 120, 279, 279, DA_CLASS_NONE);
  hole->runValue = 0;
  box->innerFirst = box->innerLast = hole;
  box->innerCount = 1;
  box->ownPixels = 200 * 200 - 160 * 160;
  ASSERT_EQ(box->rowTable, nullptr);
  ASSERT_EQ(BOX_analyseBox(e.ctx, box), 1);
  EXPECT_EQ(hole->container, box);
  EXPECT_EQ(hole->rowTable, nullptr);
  EXPECT_EQ(box->cls, DA_CLASS_PICTURE);
  EXPECT_EQ(box->detail->verdict, 1);
}

// Three lines of text in a frame at 300 dpi: the frame comes out as a frame-like record whose
// area of its own holds the three lines; the text below the frame stays outside it.
TEST(BoxAnalysis, FramedTextIsAnalysedInside) {
  PageRun run;
  std::vector<DaofRec> recs;
  ASSERT_NO_FATAL_FAILURE(drawnPageRecords(
      "boxes_frame", 1500, 900,
      "-fill none -stroke black -strokewidth 4 -draw 'rectangle 100,100 1350,600' -stroke none "
      "-fill black -annotate +160+220 'The quick brown fox jumps over the lazy dog.' "
      "-annotate +160+350 'Pack my box with five dozen liquor jugs now.' "
      "-annotate +160+480 'Sphinx of black quartz, judge my vow again.' "
      "-annotate +100+800 'Text outside the frame below it.'",
      &run, &recs));
  std::vector<uint16_t> kind(recs.size() + 1u), parent(recs.size() + 1u);
  for (const DaofRec& r : recs) {
    kind[r.id] = r.kind;
    parent[r.id] = r.parent;
  }
  const uint16_t n = uint16_t(recs.size());
  int inside = 0, outside = 0;
  for (uint16_t id = 1; id <= n; ++id) {
    if (kind[id] != DAOF_KIND_TEXT) continue;
    const uint16_t area = parent[id];
    if (area > 1 && kind[area] == DAOF_KIND_AREA) {
      const uint16_t frame = parent[area];
      EXPECT_TRUE(kind[frame] == DAOF_KIND_FIGURE || kind[frame] == DAOF_KIND_TABLE) << kind[frame];
      ++inside;
    } else {
      EXPECT_EQ(area, 1);
      ++outside;
    }
  }
  EXPECT_EQ(inside, 3);
  EXPECT_GE(outside, 1);
}

}  // namespace
