// tests/layout/measures_test.cpp: the run-row measures of non-text components: bar lines along
// the sides (the 80 % row, the summed-ink rule of two rows that meet or miss each other, the
// width limit of the column counters), dense border patches, texture from the speck map, the
// side bands, and leaves without stored rows.
#include "layout/nontext/measures.h"

#include <gtest/gtest.h>

#include "tests/layout/nontext_fixture.h"

namespace {

// A component 100 columns wide whose top rows are given; the rest of its 20 rows is its left
// column, and its last row spans the width, so its box is always 0..99.
std::vector<RowRuns> withTop(const std::vector<RowRuns>& top) {
  std::vector<RowRuns> rows = top;
  while (rows.size() < 19) rows.push_back({{0, 1}});
  rows.push_back({{0, 99}});
  return rows;
}

TEST(BarLines, TopRowCountsAboveEightyPercent) {
  Engine e;
  RunStore s;
  // Line 1 (the left column) adds nothing: with m = 2 only the top row can count.
  DA_REGION* over = s.leaf(e, 100, withTop({{{0, 80}}}), DA_CLASS_FIGURE);   // 81 % ink
  DA_REGION* at = s.leaf(e, 200, withTop({{{0, 79}}}), DA_CLASS_FIGURE);     // 80 %
  EXPECT_EQ(NTA_topBarRows(e.ctx, over, 2), 1u);
  EXPECT_EQ(NTA_topBarRows(e.ctx, at, 2), 0u);
}

TEST(BarLines, TwoRowsTogetherCoverTheSide) {
  struct Case {
    const char* name;
    int secondStart;
    uint32_t count;
  };
  // Row 0 inked over 0..49 (kept), row 1 over secondStart..99: apart (ov < 0) the summed ink
  // must reach 90 % of the width.
  const Case cases[] = {{"ov -1, ink 99", 51, 1}, {"ink 98", 52, 1}, {"ink 90", 60, 1},
                        {"ink 89", 61, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    RunStore s;
    DA_REGION* l = s.leaf(e, 100, withTop({{{0, 49}}, {{c.secondStart, 99}}}), DA_CLASS_FIGURE);
    EXPECT_EQ(NTA_topBarRows(e.ctx, l, 2), c.count);
  }
}

TEST(BarLines, ColumnCountersNeedFourMargins) {
  Engine e;
  RunStore s;
  // 7 columns wide, solid: 4 x 2 exceeds the width, so no column is looked at.
  DA_REGION* narrow = s.solid(e, 10, 10, 16, 60, DA_CLASS_FIGURE);
  EXPECT_EQ(NTA_leftBarColumns(e.ctx, narrow, 2), 0u);
  EXPECT_EQ(NTA_rightBarColumns(e.ctx, narrow, 2), 0u);
  DA_REGION* wide = s.solid(e, 10, 100, 17, 150, DA_CLASS_FIGURE);
  EXPECT_EQ(NTA_leftBarColumns(e.ctx, wide, 2), 3u);  // the edge column and the two beside it
  EXPECT_EQ(NTA_rightBarColumns(e.ctx, wide, 2), 3u);
}

TEST(BarLines, FrameSidesAreBandsAndLeavesWithoutRowsAreNot) {
  Engine e;
  RunStore s;
  // A 100 x 100 frame with sides 3 thick.
  std::vector<RowRuns> rows;
  for (int y = 0; y < 100; ++y)
    rows.push_back(y < 3 || y > 96 ? RowRuns{{0, 99}} : RowRuns{{0, 2}, {97, 99}});
  DA_REGION* frame = s.leaf(e, 0, rows, DA_CLASS_FIGURE);
  for (auto band : {NTA_topBand, NTA_bottomBand, NTA_leftBand, NTA_rightBand})
    EXPECT_EQ(band(e.ctx, frame, 6), 1);
  EXPECT_GE(NTA_topBarRows(e.ctx, frame, 6), 3u);
  EXPECT_GE(NTA_leftBarColumns(e.ctx, frame, 6), 3u);
  // The same box without stored rows: nothing to measure.
  DA_REGION* bare = e.leaf(0, 0, 99, 99, DA_CLASS_FIGURE);
  EXPECT_EQ(NTA_topBand(e.ctx, bare, 6), 0);
  EXPECT_EQ(NTA_topBarRows(e.ctx, bare, 6), 0u);
  EXPECT_EQ(NTA_inkInRect(e.ctx, bare, bare->box, 0, nullptr, nullptr), 0u);
}

TEST(InkInRect, ModesAndExtents) {
  Engine e;
  RunStore s;
  // Row 10: a 2-pixel run and a 10-pixel run; row 11: one 6-pixel run.
  DA_REGION* l = s.leaf(e, 10, {{{0, 1}, {20, 29}}, {{5, 10}}}, DA_CLASS_FIGURE);
  int32_t a = 0, b = 0;
  EXPECT_EQ(NTA_inkInRect(e.ctx, l, l->box, 0, nullptr, nullptr), 18u);
  EXPECT_EQ(NTA_inkInRect(e.ctx, l, l->box, 1, &a, &b), 16u);  // runs of at least unitSmall
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 29);
  EXPECT_EQ(NTA_inkInRect(e.ctx, l, l->box, 0, &a, &b), 18u);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 11);
  // An overlap one column wide counts as none.
  EXPECT_EQ(NTA_inkInRect(e.ctx, l, DA_BOX16{29, 0, 40, 40}, 0, nullptr, nullptr), 0u);
}

TEST(DensePatch, OnlyPatchesWiderThanOneAndAHalfCharacters) {
  Engine e;
  RunStore s;
  // Sparse objects (a bottom-left corner of solid ink, a thin frame elsewhere) 4 and 6
  // characters wide and high: the patch is a third of the side, at most three characters.
  for (auto [side, dense] : {std::pair{208, 0}, std::pair{312, 1}}) {
    SCOPED_TRACE(side);
    std::vector<RowRuns> rows;
    const int corner = side / 3 + 1;
    for (int y = 0; y < side; ++y) {
      if (y == 0) rows.push_back({{0, side - 1}});
      else if (y >= side - corner) rows.push_back({{0, corner - 1}, {side - 1, side - 1}});
      else rows.push_back({{0, 0}, {side - 1, side - 1}});
    }
    rows.back() = {{0, side - 1}};
    DA_REGION* l = s.leaf(e, 0, rows, DA_CLASS_PICTURE);
    ASSERT_LE(OBU_inkPercent(l), 40u);
    EXPECT_EQ(NTA_hasDensePatch(e.ctx, l), dense);
  }
}

TEST(Texture, SpecksSpreadOverTheBox) {
  Engine e;
  uint8_t* map = speckMap(e);
  for (int i = 0; i < 63 * 63; ++i) map[i] = 1;  // one speck per cell everywhere
  DA_REGION* l = e.leaf(0, 0, 199, 199, DA_CLASS_PICTURE);
  l->speckCount = 300;
  EXPECT_EQ(NTA_isTextured(e.ctx, l), 0);  // 300 specks are never texture
  l->speckCount = 301;
  EXPECT_EQ(NTA_isTextured(e.ctx, l), 1);
}

}  // namespace
