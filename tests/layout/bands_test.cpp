// tests/layout/bands_test.cpp: blank-band scans of the page image (text lines, a solid blob,
// white lines on black), the gap test of a large component and the even division of an
// object's ink profile, also for leaves without stored run rows.
#include "layout/core/bands.h"

#include <gtest/gtest.h>

#include "tests/layout/objects_fixture.h"

namespace {

// Page pixels equal working pixels at 75 dpi (factor 1).
TEST(BlankBands, TextLinesAreCrossedByClearRows) {
  DrawnPage p(300, 200);
  for (int y = 20; y < 140; y += 14) p.fill(20, y, 219, y + 9);  // lines 10 high, 4 apart
  p.fill(240, 20, 290, 160);                                     // a solid blob
  ASSERT_TRUE(p.extract());
  p.ctx->page = &p.page.desc;
  EXPECT_EQ(AST_rowBandScanBlank(p.ctx, DA_BOX16{19, 19, 220, 135}), 1);
  EXPECT_EQ(AST_rowBandScanBlank(p.ctx, DA_BOX16{239, 19, 291, 161}), 0);
  EXPECT_EQ(AST_rowBandScanBlank(p.ctx, DA_BOX16{19, 19, 220, 20}), 0);  // no inner rows
  EXPECT_EQ(AST_columnBandScanBlank(p.ctx, DA_BOX16{239, 19, 291, 161}), 0);
}

TEST(BlankBands, ColumnsOfVerticalLines) {
  DrawnPage p(400, 200);
  for (int x = 20; x < 300; x += 32) p.fill(x, 20, x + 20, 179);  // columns 21 wide, 11 apart
  ASSERT_TRUE(p.extract());
  EXPECT_EQ(AST_columnBandScanBlank(p.ctx, DA_BOX16{19, 19, 310, 180}), 1);
  EXPECT_EQ(AST_rowBandScanBlank(p.ctx, DA_BOX16{19, 19, 310, 180}), 0);
}

TEST(BlankBands, WhiteLinesOnBlackInAReverseBand) {
  DrawnPage p(300, 200);
  p.fill(10, 10, 280, 150);
  for (int y = 20; y < 140; y += 14) p.fill(20, y, 219, y + 9);  // drawn black...
  for (int y = 20; y < 140; y += 14)
    for (int yy = y; yy <= y + 9; ++yy)
      for (int x = 20; x <= 219; x += 3) p.page.set(x, yy, false);  // ...then opened up
  ASSERT_TRUE(p.extract());
  EXPECT_EQ(AST_rowBandScanInk(p.ctx, DA_BOX16{19, 19, 220, 135}), 1);
  EXPECT_EQ(AST_rowBandScanBlank(p.ctx, DA_BOX16{19, 19, 220, 135}), 0);
}

TEST(BlankBands, GapTestNeedsEnclosedPiecesAndFill) {
  Engine e;
  DA_REGION* sparse = e.leaf(0, 0, 99, 99);
  sparse->ownPixels = sparse->filledPixels = 1000;  // 10 % of its box
  sparse->innerCount = 30;
  EXPECT_EQ(AST_regionHasGap(e.ctx, sparse), 0);
  DA_REGION* holes = e.leaf(0, 0, 99, 99);
  holes->ownPixels = 5000;
  holes->filledPixels = 9000;
  holes->innerCount = 10;  // 400 pixels a hole on average
  EXPECT_EQ(AST_regionHasGap(e.ctx, holes), 0);
}

DA_GROUP* groupOfBoxes(Engine& e, const std::vector<DA_BOX16>& boxes) {
  DA_GROUP* g = nullptr;
  for (const DA_BOX16& b : boxes) {
    DA_REGION* r = e.leaf(b.x0, b.y0, b.x1, b.y1);
    if (!g) g = GRP_newGroup(e.ctx, r, DA_CLASS_TEXT); else GRP_addMember(e.ctx, g, r);
  }
  return g;
}

// Leaves without run rows count as ink over their whole box.
TEST(EvenDivision, ThreeEqualCharactersSpacedEvenly) {
  Engine e;
  DA_GROUP* three = groupOfBoxes(e, {{100, 0, 109, 19}, {100, 25, 109, 44}, {100, 50, 109, 69}});
  EXPECT_EQ(TBR_rowInkProfile(e.ctx, three), 600u);
  EXPECT_EQ(e.ctx->projection1[0], 10);
  EXPECT_EQ(e.ctx->projection1[22], 0);
  EXPECT_EQ(TBR_isEvenlyDivisible(e.ctx, three, DA_DIR_H, 3), 3);
  DA_GROUP* straddle = groupOfBoxes(e, {{100, 0, 109, 19}, {90, 20, 129, 49}, {100, 50, 109, 69}});
  EXPECT_EQ(TBR_isEvenlyDivisible(e.ctx, straddle, DA_DIR_H, 3), 0);
  EXPECT_EQ(TBR_isEvenlyDivisible(e.ctx, three, DA_DIR_H, 1), 0);
  EXPECT_EQ(TBR_columnInkProfile(e.ctx, three), 600u);
  EXPECT_EQ(e.ctx->projection2[100], 60);
}

}  // namespace
