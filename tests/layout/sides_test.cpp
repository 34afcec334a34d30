// tests/layout/sides_test.cpp: side tracing and box tests on drawn components: a solid
// rectangle, an outline open on one side, the slope of a traced side, degenerate and row-less
// leaves, the cache of traced sides, and walks that must stay inside the run table and end.
#include "layout/core/sides.h"

#include <gtest/gtest.h>

#include "layout/core/runs.h"
#include "tests/layout/objects_fixture.h"

namespace {

TEST(SideTracing, SolidRectangleIsAClosedBox) {
  DrawnPage p(200, 100);
  p.fill(50, 30, 89, 49);
  ASSERT_TRUE(p.extract());
  DA_REGION* r = p.inkAt(60, 40);
  ASSERT_NE(r, nullptr);
  r->detail = LAE_newDetail(p.ctx);
  DA_SIDESEG s{};
  EXPECT_EQ(EDG_traceTop(p.ctx, r, &s), 1);
  EXPECT_EQ(s.x0, 50);
  EXPECT_EQ(s.y0, 30);
  EXPECT_EQ(s.x1, 89);
  EXPECT_EQ(s.y1, 30);
  EXPECT_EQ(EDG_traceBottom(p.ctx, r, &s), 1);
  EXPECT_EQ(s.y0, 49);
  EXPECT_EQ(s.y1, 49);
  EXPECT_EQ(EDG_traceLeft(p.ctx, r, &s), 1);
  EXPECT_EQ(s.x0, 50);
  EXPECT_EQ(s.y0, 30);
  EXPECT_EQ(s.x1, 50);
  EXPECT_EQ(s.y1, 49);
  EXPECT_EQ(EDG_traceRight(p.ctx, r, &s), 1);
  EXPECT_EQ(s.x0, 89);
  EXPECT_EQ(s.y1, 49);
  EXPECT_EQ(EDG_isClosedBox(p.ctx, r), 1);
  EXPECT_EQ(EDG_countStraightSides(p.ctx, r), 4);
  EXPECT_EQ(EDG_hasStraightCorner(p.ctx, r), 1);
}

TEST(SideTracing, OutlineWithoutItsRightSideIsOpenRight) {
  DrawnPage p(200, 120);
  p.fill(40, 20, 119, 22);   // top
  p.fill(40, 77, 119, 79);   // bottom
  p.fill(40, 20, 42, 79);    // left
  ASSERT_TRUE(p.extract());
  DA_REGION* r = p.inkAt(41, 50);
  ASSERT_NE(r, nullptr);
  r->detail = LAE_newDetail(p.ctx);
  r->detail->detailFlags = 0x0010;  // an earlier answer's code is replaced
  EXPECT_EQ(EDG_isClosedBox(p.ctx, r), 0);
  EXPECT_EQ(EDG_isOpenBox(p.ctx, r), 1);
  EXPECT_EQ(r->detail->detailFlags & EDG_OPEN_SIDE_MASK, 0x20);
}

TEST(SideTracing, FrameIsAClosedBox) {
  DrawnPage p(200, 120);
  p.frame(40, 20, 119, 79, 3);
  ASSERT_TRUE(p.extract());
  DA_REGION* r = p.inkAt(41, 50);
  ASSERT_NE(r, nullptr);
  r->detail = LAE_newDetail(p.ctx);
  EXPECT_EQ(EDG_isClosedBox(p.ctx, r), 1);
  EXPECT_EQ(r->detail->topSide.x0, 40);
  EXPECT_EQ(r->detail->rightSide.x1, 119);
  EXPECT_EQ(r->detail->bottomSide.y1, 79);
}

TEST(SideTracing, SlopeOfASide) {
  EXPECT_EQ(EDG_sideSlope(DA_SIDESEG{0, 5, 10, 6}, EDG_TOP), 698);
  EXPECT_EQ(EDG_sideSlope(DA_SIDESEG{0, 5, 10, 7}, EDG_TOP), 2000);
  EXPECT_EQ(EDG_sideSlope(DA_SIDESEG{0, 5, 0, 7}, EDG_BOTTOM), 32767);
  EXPECT_EQ(EDG_sideSlope(DA_SIDESEG{5, 0, 4, 10}, EDG_LEFT), 698);
}

TEST(SideTracing, OneRowLeafIsStraightEverywhere) {
  Engine e;
  DA_REGION* r = e.leaf(10, 5, 60, 5);  // no run rows at all
  r->detail = LAE_newDetail(e.ctx);
  DA_SIDESEG s{};
  EXPECT_EQ(EDG_traceLeft(e.ctx, r, &s), 1);
  EXPECT_EQ(s.x0, 10);
  EXPECT_EQ(s.x1, 10);
  EXPECT_EQ(EDG_traceBottom(e.ctx, r, &s), 1);
  EXPECT_EQ(s.x1, 60);
  for (int32_t side : {EDG_LEFT, EDG_TOP, EDG_RIGHT, EDG_BOTTOM})
    EXPECT_EQ(EDG_traceOnDemand(e.ctx, r, side), 1);
  // Box tests also want a side within 4 degrees: a left side without height has no slope.
  EXPECT_EQ(EDG_countStraightSides(e.ctx, r), 2);
}

TEST(SideTracing, LeafWithoutRowsHasNoStraightSideAndEveryOneTraced) {
  Engine e;
  DA_REGION* r = e.leaf(10, 5, 60, 40);
  r->detail = LAE_newDetail(e.ctx);
  EXPECT_EQ(EDG_countStraightSides(e.ctx, r), 0);
  EXPECT_EQ(r->detail->detailFlags,
            EDG_TRACED_LEFT | EDG_TRACED_RIGHT | EDG_TRACED_TOP | EDG_TRACED_BOTTOM);
}

TEST(SideTracing, ASideIsTracedOnce) {
  DrawnPage p(200, 100);
  p.fill(50, 30, 89, 49);
  ASSERT_TRUE(p.extract());
  DA_REGION* r = p.inkAt(60, 40);
  r->detail = LAE_newDetail(p.ctx);
  ASSERT_EQ(EDG_traceOnDemand(p.ctx, r, EDG_TOP), 1);
  DA_RUNROW* rows = r->rowTable;
  r->rowTable = nullptr;  // a second trace would now fail
  EXPECT_EQ(EDG_traceOnDemand(p.ctx, r, EDG_TOP), 1);
  r->rowTable = rows;
}

// A leaf built by hand over a row table of exactly its rows, so any read beyond them is seen.
struct HandLeaf {
  std::vector<DA_RUNROW> rows;
  std::vector<std::vector<DA_RUNPAIR>> pairs;
  DA_REGION* r;
  HandLeaf(Engine& e, int x0, int y0, const std::vector<std::vector<DA_RUNPAIR>>& runs)
      : rows(runs.size()), pairs(runs) {
    int x1 = x0;
    uint32_t count = 0;
    for (auto& row : pairs)
      for (auto& p : row) x1 = std::max<int>(x1, p.last), ++count;
    r = e.leaf(x0, y0, x1, y0 + int(runs.size()) - 1);
    for (size_t i = 0; i < runs.size(); ++i) {
      rows[i].pairs = pairs[i].data();
      rows[i].lastIndex = int16_t(pairs[i].size()) - 1;
    }
    r->rowTable = rows.data();
    r->lastStoredRow = r->box.y1;
    r->runCount = count;
    r->detail = LAE_newDetail(e.ctx);
  }
};

// Walks that turn at the top or bottom row step to the row beyond; those rows read as empty.
TEST(SideTracing, WalksStayInsideTheRunTable) {
  Engine e;
  // A comb: three teeth joined along the bottom row.
  HandLeaf comb(e, 0, 0, {{{0, 1}, {5, 6}, {10, 11}},
                          {{0, 1}, {5, 6}, {10, 11}},
                          {{0, 1}, {5, 6}, {10, 11}},
                          {{0, 11}}});
  DA_SIDESEG s{};
  for (int i = 0; i < 2; ++i) {
    EDG_traceTop(e.ctx, comb.r, &s);
    EDG_traceBottom(e.ctx, comb.r, &s);
    EDG_traceLeft(e.ctx, comb.r, &s);
    EDG_traceRight(e.ctx, comb.r, &s);
    EDG_countStraightSides(e.ctx, comb.r);
    EDG_isClosedBox(e.ctx, comb.r);
    comb.r->detail->detailFlags = 0;
  }
  // A table shorter than the box: the rows it lacks read as empty.
  HandLeaf shortTable(e, 0, 0, {{{0, 9}}, {{0, 9}}});
  shortTable.r->box.y1 = 5;
  shortTable.r->height = 6;
  shortTable.r->lastStoredRow = 1;
  EDG_countStraightSides(e.ctx, shortTable.r);
  SUCCEED();
}

// Two pieces in one leaf: from the lower piece the walk never meets the upper end and never
// leaves the rows between the two points; it gives up after twice the runs.
TEST(SideTracing, CornerTestEndsWhenTheWalkCannotArrive) {
  Engine e;
  std::vector<std::vector<DA_RUNPAIR>> runs = {{{0, 3}}};
  for (int i = 1; i < 10; ++i) runs.push_back({{0, 3}, {10, 13}});
  HandLeaf two(e, 0, 0, runs);
  EXPECT_EQ(EDG_endsJoined(two.r, 12, 9, 2, 0, 20, 20), 0);
}

}  // namespace
