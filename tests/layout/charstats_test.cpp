// tests/layout/charstats_test.cpp: character statistics of a region's inner regions, the
// final text attributes (isolated dots, evenly spaced line groups, overlaps with pictures)
// and the text-layout verdict.
#include "layout/core/charstats.h"

#include <gtest/gtest.h>

#include "tests/layout/objects_fixture.h"

namespace {

// Inner regions of the engine's region, chained as the extraction leaves them.
void setInner(Engine& e, const std::vector<std::pair<int, int>>& sizes) {
  DA_REGION* prev = nullptr;
  int x = 0;
  for (auto [w, h] : sizes) {
    DA_REGION* r = e.leaf(x, 0, x + w - 1, h - 1);
    x += w + 2;
    r->prev = prev;
    if (prev) prev->next = r; else e.region->innerFirst = r;
    prev = r;
    e.region->innerCount += 1;
  }
  e.region->innerLast = prev;
}

TEST(CharStats, AllSmallOrAllLarge) {
  Engine e;  // unitSmall 4, histLimit 57
  setInner(e, {{2, 3}, {3, 2}});
  ASSERT_EQ(AST_buildCharStats(e.ctx, e.region), 1);
  const DA_CHARSTAT* cs = e.area->charStat;
  EXPECT_EQ(cs->widthMean, 4);
  EXPECT_EQ(cs->widthMode, 4);
  EXPECT_EQ(cs->heightVariance, 16u);
  Engine f;
  setInner(f, {{60, 70}, {80, 57}});
  ASSERT_EQ(AST_buildCharStats(f.ctx, f.region), 1);
  EXPECT_EQ(f.area->charStat->widthMean, 57);
  EXPECT_EQ(f.area->charStat->heightMode, 57);
  EXPECT_EQ(f.area->charStat->widthVariance, 57u * 57u);
}

TEST(CharStats, OneSizeAndTiedPeaks) {
  Engine e;
  setInner(e, {{9, 2}});
  ASSERT_EQ(AST_buildCharStats(e.ctx, e.region), 1);
  const DA_CHARSTAT* cs = e.area->charStat;
  EXPECT_EQ(cs->widthMean, 9);
  EXPECT_EQ(cs->widthMode, 9);
  EXPECT_EQ(cs->widthVariance, 0u);
  for (uint32_t i = 0; i < cs->width.length; ++i) EXPECT_EQ(cs->width.smooth[i], i == 9 ? 3 : 0);
  Engine t;
  setInner(t, {{10, 5}, {10, 5}, {14, 5}, {14, 5}, {12, 5}});
  ASSERT_EQ(AST_buildCharStats(t.ctx, t.region), 1);
  EXPECT_EQ(t.area->charStat->widthMode, 10);
  EXPECT_EQ(t.area->charStat->widthMean, 12);
  EXPECT_EQ(t.area->charStat->width.smooth[12], (2 + 1 + 2) * 3 / 5);  // 75 working dpi: 5 wide
}

TEST(FinalText, EvenlySpacedLineGroups) {
  // Line rows (first, last) of a horizontal block.
  using Rows = std::vector<std::pair<int, int>>;
  const auto even = [](std::vector<int> tops, int thick) {
    Rows rows;
    for (int y : tops) rows.push_back({y, y + thick - 1});
    return rows;
  };
  struct Case {
    const char* name;
    Rows rows;
    uint16_t pitch, bits;
  } cases[] = {
      {"four even lines", even({0, 16, 32, 48}, 8), 4, 3},
      {"one line over a cut", even({0, 10, 32, 48}, 8), 0, 3},
      {"two lines, cut covered", even({0, 9}, 8), 0, 0},
      // A paragraph as it lies at 75 working dpi (a page of 300 dpi reduced 4 times): lines 10
      // rows thick, one or two rows apart, at a pitch of 11.75 rounded row by row.
      {"paragraph a row or two apart", even({205, 217, 228, 240, 252}, 10), 5, 3},
      {"long paragraph, short last line",
       {{426, 435}, {437, 446}, {449, 458}, {461, 470}, {473, 482}, {484, 493}, {496, 505},
        {508, 515}},
       8, 3},
      {"three lines one row apart", even({0, 11, 22}, 10), 3, 3},
      // A heading taken into its paragraph: its gap (eight rows) moves the cuts onto lines.
      {"heading over a paragraph",
       {{307, 317}, {326, 335}, {337, 346}, {349, 358}, {361, 370}, {373, 382}, {384, 393},
        {396, 405}, {408, 417}},
       0, 3},
      {"one line moved into a gap", even({0, 16, 38, 48, 64}, 8), 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    std::vector<DA_GROUP*> groups;
    for (auto [y0, y1] : c.rows) groups.push_back(hGroupAt(e, 0, y0, 200, y1));
    DA_TEXTBLOCK* b = blockOfGroups(e, groups);
    AST_finishText(e.ctx, e.region, e.area);
    EXPECT_EQ(b->pitch, c.pitch);
    EXPECT_EQ(b->attr & 3, c.bits);
  }
  Engine many;
  std::vector<int> tops;
  for (int i = 0; i < 21; ++i) tops.push_back(i * 4);  // overlapping: one line group
  DA_TEXTBLOCK* b = blockOf(many, tops, 8);
  EXPECT_EQ(AST_lineGroupCount(b), 1u);
  AST_finishText(many.ctx, many.region, many.area);
  EXPECT_EQ(b->attr & 3, 3);
  EXPECT_EQ(b->pitch, 0);
}

TEST(FinalText, LoneDotIsIsolatedOutsideTableCells) {
  Engine e;
  DA_GROUP* dot = TBR_newGroup(e.ctx, e.leaf(10, 10, 14, 14), DA_DIR_H);
  OBU_areaAppend(e.area, dot);
  AST_finishText(e.ctx, e.region, e.area);
  EXPECT_EQ(dot->attr & 0x13, 0x11);
  Engine cell;
  cell.region->leafFlags |= DA_LEAF_TABLETAKEN;
  DA_GROUP* d2 = TBR_newGroup(cell.ctx, cell.leaf(10, 10, 14, 14), DA_DIR_H);
  OBU_areaAppend(cell.area, d2);
  AST_finishText(cell.ctx, cell.region, cell.area);
  EXPECT_EQ(d2->attr & AST_ATTR_ISOLATED, 0);
  EXPECT_EQ(d2->attr & 3, 1);  // small both ways: the plain code
}

TEST(FinalText, LargePicturesMarkTextOnlyFromTheLeafList) {
  Engine e;  // working page 1000 x 1000
  DA_TEXTBLOCK* b = blockOf(e, {100}, 8);
  DA_GROUP* pic = TBR_newGroup(e.ctx, e.leaf(0, 0, 600, 600, DA_CLASS_PICTURE), DA_DIR_H);
  pic->cls = DA_CLASS_PICTURE;
  OBU_areaAppend(e.area, pic);
  ASSERT_EQ(e.area->nonText2.first, pic);
  AST_finishText(e.ctx, e.region, e.area);
  EXPECT_EQ(b->attr & AST_ATTR_ON_PICTURE, 0);
  e.filed(0, 0, 600, 600, DA_CLASS_PICTURE);
  AST_finishText(e.ctx, e.region, e.area);
  EXPECT_EQ(b->attr & AST_ATTR_ON_PICTURE, AST_ATTR_ON_PICTURE);
}

TEST(TextVerdict, Cases) {
  struct Case {
    const char* name;
    int lines;       // line-list groups, each 40 x 8 horizontal
    uint32_t inner;  // the region's inner count
    uint32_t specks;
    int32_t expected;
  } cases[] = {
      {"nothing, few pieces", 0, 2, 0, 0},
      {"many specks", 0, 2, 10, 0},
      {"one prominent line", 1, 5, 0, 6},
      {"four prominent lines", 4, 10, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.region->innerCount = c.inner;
    e.region->speckCount = c.specks;
    for (int i = 0; i < c.lines; ++i)
      OBU_areaAppend(e.area, TBR_newGroup(e.ctx, e.leaf(0, 20 * i, 39, 20 * i + 7), DA_DIR_H));
    EXPECT_EQ(AST_textLayoutVerdict(e.ctx, e.region), c.expected);
  }
}

}  // namespace
