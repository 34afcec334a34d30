// tests/layout/textjudge_test.cpp: the stages that judge the text structure again: lines cut at
// rules and the early re-judging (stages 1, 3, 5, 10), lines and thin blocks to rules or
// pictures (stages 16, 17) with their measures, and the last re-judging of blocks and lines
// (stage 25). Sizes are those of 75 dpi: unitSmall 4, unitChar 52, unitLarge 38.
#include <gtest/gtest.h>

#include <initializer_list>

#include "layout/core/stages.h"
#include "layout/text/rejudge.h"
#include "layout/text/thinobjects.h"
#include "tests/layout/objects_fixture.h"

namespace {

// Corners are inclusive, so 0 to 199 is 200 wide. The casts are needed because brace
// initialisation refuses to narrow an int; a value outside 0 to 65535 would wrap silently.
DA_BOX16 box(int x0, int y0, int x1, int y1) {
  return DA_BOX16{uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)};
}

// A horizontal line group of solid leaves at the x ranges, rows y0..y1, filed in the lines.
DA_GROUP* filedLine(Engine& e, std::initializer_list<std::pair<int, int>> xs, int y0, int y1,
                    uint8_t d = DA_DIR_H) {
  std::vector<DA_BOX16> boxes;
  for (auto [x0, x1] : xs) boxes.push_back(box(x0, y0, x1, y1));
  DA_GROUP* g = groupOfBoxes(e, boxes, d);
  OBU_areaAppend(e.area, g);
  return g;
}

// Takes whole boxes, so members may differ in their rows, which the shared row range of filedLine
// cannot express. Vertical groups need this.
DA_GROUP* filedGroup(Engine& e, const std::vector<DA_BOX16>& boxes, uint8_t d) {
  DA_GROUP* g = groupOfBoxes(e, boxes, d);
  OBU_areaAppend(e.area, g);
  return g;
}

// A cell map of 16-pixel cells over 1024 x 1024 pixels: even cell columns hold `even`, odd
// ones `odd`.
struct CellMap {
  // The context receives a bare pointer to these cells, so the map must outlive the stage calls
  // that read it.
  std::vector<uint8_t> cells = std::vector<uint8_t>(64 * 64);
  CellMap(Engine& e, uint8_t even, uint8_t odd) {
    // With 64 cells in a row, i % 64 is the cell column, and its parity picks the value. This
    // width must agree with cellsPerRow below.
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = (i % 64) % 2 ? odd : even;
    e.ctx->cellMap1 = cells.data();
    e.ctx->cellsPerRow = 64;
    // 1024 rows of pixels make 64 rows of cells, matching the size of the vector.
    e.ctx->work[0].height = 1024;
  }
};

// Cutting may change how many lines there are, so the tests count leaves to show that none was
// lost or filed twice.
size_t leavesIn(const DA_OBJLIST& l) {
  size_t n = 0;
  for (const DA_OBJ* o = l.first; o; o = o->nextSibling) n += OBU_leafCount(o);
  return n;
}

// --- Stage 1: lines cut at rules ---------------------------------------------------------

TEST(CutLinesAtRules, ARuleMustBeLongerThanTwiceTheLine) {
  struct Case {
    const char* name;
    int ruleTop;  // the rule runs to row 29, through the line's rows 20..29
    bool cut;
  } cases[] = {
      {"exactly twice the line's height: not cut", 10, false},
      {"one pixel longer: cut", 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.withCharStats();
    filedLine(e, {{0, 9}, {20, 29}, {40, 49}}, 20, 29);
    // The rule stands in the gap between columns 29 and 40. From row 10 to 29 it is 20 long,
    // exactly twice the line's 10; from row 9 it is 21 and cuts.
    DA_REGION* r = e.leaf(33, c.ruleTop, 34, 29, DA_CLASS_VRULE);
    OBU_fileIn(e.area, DA_LIST_VRULES, r);
    ASSERT_EQ(ARS_cutLinesAtRules(e.ctx, e.area), 1);
    if (c.cut) {
      // The number of pieces is left open; what matters is that none of them reaches across the
      // rule.
      EXPECT_GE(countList(e.area->lines), 2u);
      for (const DA_OBJ* L = e.area->lines.first; L; L = L->nextSibling)
        EXPECT_TRUE(L->box.x1 < 33 || L->box.x0 > 34) << L->box.x0;
    } else {
      EXPECT_EQ(countList(e.area->lines), 1u);
    }
    EXPECT_EQ(leavesIn(e.area->lines), 3u);
    // A rule that cuts, or is too short to cut but sticks out of the line, stays a rule and does
    // not become a member.
    EXPECT_EQ(r->list, DA_LIST_VRULES);
    EXPECT_TRUE(listSound(e.area->lines.first, e.area->lines.last));
  }
}

// The rules stand in the first and the last gap. After a cut at one of them, a piece still crosses
// the other, so new pieces have to be looked at again within the same call.
TEST(CutLinesAtRules, PiecesAreCutAgainLaterInTheStage) {
  Engine e;
  e.withCharStats();
  filedLine(e, {{0, 9}, {20, 29}, {40, 49}, {60, 69}}, 20, 29);
  for (int x : {12, 53}) OBU_fileIn(e.area, DA_LIST_VRULES, e.leaf(x, 0, x + 1, 60, DA_CLASS_VRULE));
  ASSERT_EQ(ARS_cutLinesAtRules(e.ctx, e.area), 1);
  for (const DA_OBJ* L = e.area->lines.first; L; L = L->nextSibling)
    for (int x : {12, 53}) EXPECT_TRUE(L->box.x1 < x || L->box.x0 > x + 1) << L->box.x0;
  EXPECT_EQ(leavesIn(e.area->lines), 4u);
}

// Neither stroke is long enough to cut: the bar has 6 rows and the lower one 16 columns, against a
// limit of 20. Both lie inside the line's box, so they are taken in as text.
TEST(CutLinesAtRules, ARulePieceInsideTheLineJoinsIt) {
  Engine e;
  e.withCharStats();
  DA_GROUP* L = filedLine(e, {{0, 9}, {20, 29}}, 20, 29);
  DA_REGION* bar = e.leaf(12, 22, 13, 27, DA_CLASS_VRULE);
  OBU_fileIn(e.area, DA_LIST_VRULES, bar);
  DA_REGION* under = e.leaf(0, 28, 15, 28, DA_CLASS_HRULE);  // shorter than twice the height
  OBU_fileIn(e.area, DA_LIST_HRULES, under);
  ASSERT_EQ(ARS_cutLinesAtRules(e.ctx, e.area), 1);
  EXPECT_EQ(bar->parent, L);
  EXPECT_EQ(under->parent, L);
  // A member taken in must get the line's class and direction as well, or later stages would meet
  // a rule inside a text line.
  EXPECT_EQ(bar->cls, DA_CLASS_TEXT);
  EXPECT_EQ(bar->direction, DA_DIR_H);
  EXPECT_EQ(L->memberCount, 4u);
  // A leaf may sit in one place only, so joining the line has to unlink it from its rule list.
  EXPECT_EQ(e.area->charStat->vRules.first, nullptr);
  EXPECT_EQ(e.area->charStat->hRules.first, nullptr);
}

// For a vertical line the extent across is its width, here 10, and the 41 columns of the rule
// exceed twice that. The rule lies in the gap between rows 29 and 40.
TEST(CutLinesAtRules, AVerticalLineIsCutByAHorizontalRule) {
  Engine e;
  e.withCharStats();
  filedGroup(e, {box(20, 0, 29, 9), box(20, 20, 29, 29), box(20, 40, 29, 49)}, DA_DIR_V);
  OBU_fileIn(e.area, DA_LIST_HRULES, e.leaf(0, 33, 40, 34, DA_CLASS_HRULE));
  ASSERT_EQ(ARS_cutLinesAtRules(e.ctx, e.area), 1);
  for (const DA_OBJ* L = e.area->lines.first; L; L = L->nextSibling)
    EXPECT_TRUE(L->box.y1 < 33 || L->box.y0 > 34);
  EXPECT_EQ(leavesIn(e.area->lines), 3u);
}

// --- Stage 3: blocks without enough regular lines on textured ground ------------------------

TEST(BlocksToPictures, RegularLinesNeededByLineCount) {
  struct Case {
    const char* name;
    int lines, regular;
    uint8_t even, odd;  // cell values: texture (even + odd) x 50 over whole cell pairs
    bool picture;
  } cases[] = {
      {"seven lines, four regular", 7, 4, 2, 2, false},
      {"seven lines, three regular", 7, 3, 2, 2, true},
      {"twelve lines, four regular", 12, 4, 2, 2, false},
      {"twelve lines, three regular", 12, 3, 2, 2, true},
      {"too few, on texture 150", 7, 3, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    CellMap map(e, c.even, c.odd);
    std::vector<DA_GROUP*> groups;
    for (int i = 0; i < c.lines; ++i) {
      const int y = 12 * i;
      // A regular line spans the block; the others are short beside their thickness.
      const int x1 = i < c.regular ? 223 : 19;
      groups.push_back(groupOfBoxes(e, {box(0, y, x1, y + 7)}, DA_DIR_H));
    }
    DA_TEXTBLOCK* b = blockOfGroups(e, groups);
    // Guards the set-up. The regular lines make the block 224 pixels wide, which is 14 whole
    // cells: seven even and seven odd. Values 1 and 2 therefore average 1.5, or 150 percent. A
    // block cutting through a pair would shift this figure.
    ASSERT_EQ(OBU_cellMapPercent(e.ctx, b->box.x0, b->box.y0, b->box.x1, b->box.y1),
              uint32_t(c.even + c.odd) * 50);
    ASSERT_EQ(ARS_blocksToPictures(e.ctx, e.area), 1);
    EXPECT_EQ(countList(e.area->blocks), c.picture ? 0u : 1u);
    EXPECT_EQ(countList(e.area->nonText2), c.picture ? 1u : 0u);
    if (c.picture) {
      EXPECT_EQ(e.area->nonText2.first->cls, DA_CLASS_PICTURE);
      // The block changes class as a whole and keeps its leaves.
      EXPECT_EQ(OBU_leafCount(e.area->nonText2.first), uint32_t(c.lines));
    }
  }
}

// --- Stage 5: single lines over non-text ------------------------------------------------------

TEST(SingleLinesOverNonText, AOneMemberLineOnALargeObjectLeavesTheText) {
  for (bool simple : {false, true}) {
    SCOPED_TRACE(simple ? "simple mode" : "normal mode");
    Engine e;
    if (simple) e.ctx->options |= LAE_OPT_SIMPLE;
    DA_GROUP* L = filedLine(e, {{10, 30}}, 10, 20);
    // Taken beforehand, because the line around the member is dissolved by the stage.
    DA_OBJ* member = L->firstChild;
    filedLine(e, {{10, 30}, {40, 60}}, 30, 40);  // two members: stays
    filedLine(e, {{200, 220}}, 200, 210);        // on no object: stays
    OBU_fileIn(e.area, DA_LIST_NONTEXT1, e.leaf(0, 0, 100, 100, DA_CLASS_PICTURE));
    ASSERT_EQ(ARS_singleLinesOverNonText(e.ctx, e.area), 1);
    EXPECT_EQ(countList(e.area->lines), simple ? 3u : 2u);
    if (!simple) {
      EXPECT_EQ(member->parent, nullptr);
      EXPECT_NE(member->cls, DA_CLASS_TEXT);
      // Which of the two non-text lists receives the member is left open.
      EXPECT_TRUE(member->list == DA_LIST_NONTEXT1 || member->list == DA_LIST_NONTEXT2);
    }
  }
}

// --- Stage 10: blocks that are really one line ------------------------------------------------

TEST(DissolveWeakBlocks, LengthAgainstExtentAcross) {
  struct Case {
    const char* name;
    int x1, y1;
    bool dissolved;
  } cases[] = {
      {"length x 100 / extent exactly 200", 199, 99, true},
      {"201", 200, 99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    blockOfGroups(e, {groupOfBoxes(e, {box(0, 0, c.x1, c.y1)}, DA_DIR_H)});
    ASSERT_EQ(ARS_dissolveWeakBlocks(e.ctx, e.area), 1);
    EXPECT_EQ(countList(e.area->blocks), c.dissolved ? 0u : 1u);
    EXPECT_EQ(countList(e.area->lines), c.dissolved ? 1u : 0u);
    if (c.dissolved) {
      // What moves to the lines is the group that was inside the block, not the block record.
      EXPECT_EQ(e.area->lines.first->kind, DA_KIND_GROUP);
    }
  }
}

// The block is 10 long and 40 across, so its ratio is 10 x 100 / 40 = 25, far below the limit of
// 200. The two bands have to save it.
TEST(DissolveWeakBlocks, TwoBandsKeepABlock) {
  Engine e;
  // Short and tall beside its two lines, but its leaves fall into two bands.
  blockOfGroups(e, {groupOfBoxes(e, {box(0, 0, 9, 9)}, DA_DIR_H),
                    groupOfBoxes(e, {box(0, 30, 9, 39)}, DA_DIR_H)});
  ASSERT_EQ(ARS_dissolveWeakBlocks(e.ctx, e.area), 1);
  EXPECT_EQ(countList(e.area->blocks), 1u);
}

// --- Stage 16 and its measures ------------------------------------------------------------------

TEST(LinesToRules, AOneMemberStrokeByAspect) {
  struct Case {
    const char* name;
    int length;
    uint8_t expected;
  } cases[] = {
      {"30 x 3, aspect 1000", 30, DA_CLASS_HRULE},
      {"29 x 3, aspect 966: general tests keep it", 29, DA_CLASS_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.withCharStats();
    DA_GROUP* L = filedLine(e, {{0, c.length - 1}}, 0, 2);
    DA_REGION* m = OBJ_leaf(L->firstChild);
    // Rounded up because the percentage is cut off later. For 90 pixels this gives 89, which reads
    // as 98; rounding down to 88 would read as 97.
    m->ownPixels = (uint32_t(c.length) * 3 * 98 + 99) / 100;  // ink share 98
    ASSERT_EQ(OBU_inkPercent(L), 98u);
    ASSERT_EQ(ARS_linesToRulesOrPictures(e.ctx, e.area), 1);
    EXPECT_EQ(L->cls, c.expected);
    if (c.expected == DA_CLASS_HRULE) {
      EXPECT_EQ(L->list, DA_LIST_HRULES);
    }
  }
}

// The line measures 41 x 3, an aspect of 1366 and well past the 1000 that makes a single stroke a
// rule, so the flag on its pieces has to hold that back. The check excludes just the horizontal
// rule and leaves the final class open.
TEST(LinesToRules, PiecesOfReExtractionAreNoRuleByShape) {
  Engine e;
  e.withCharStats();
  DA_GROUP* L = filedLine(e, {{0, 20}, {24, 40}}, 0, 2);
  for (DA_OBJ* m = L->firstChild; m; m = m->nextSibling)
    OBJ_leaf(m)->leafFlags |= DA_LEAF_BANDPIECE;
  ASSERT_EQ(ARS_linesToRulesOrPictures(e.ctx, e.area), 1);
  EXPECT_NE(L->cls, DA_CLASS_HRULE);
}

// Both cases fill the same box of 200 x 2, so the number and spacing of the dashes are what
// differ.
TEST(RuleLike, DashedRuleNeedsEnoughPieces) {
  struct Case {
    const char* name;
    int pieces;
    int32_t ruleLike;
  } cases[] = {{"20 pieces", 20, 1}, {"12 pieces: too few", 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    std::vector<DA_BOX16> dashes;
    for (int i = 0; i < c.pieces; ++i) {
      // Spreads the starts over the full width: 20 dashes begin about 10 apart, 12 about 18 apart.
      // Starts are capped at 196 so that the last dash, four pixels wide, ends at 199.
      const int x = i * 199 / (c.pieces - 1);
      dashes.push_back(box(x > 196 ? 196 : x, i % 2, (x > 196 ? 196 : x) + 3, i % 2));
    }
    dashes.back() = box(196, 1, 199, 1);
    DA_GROUP* g = groupOfBoxes(e, dashes, DA_DIR_H);
    ASSERT_EQ(g->width, 200);
    ASSERT_EQ(g->height, 2);
    EXPECT_EQ(ARS_isRuleLike(e.ctx, g), c.ruleLike);
    EXPECT_EQ(g->direction, DA_DIR_H);
  }
}

TEST(RuleLike, ALineLyingTheOtherWayKeepsTheExchangedDirection) {
  Engine e;
  e.withCharStats();
  std::vector<DA_BOX16> dashes;
  for (int i = 0; i < 20; ++i) dashes.push_back(box(0, 10 * i, 1, 10 * i + 5));
  DA_GROUP* L = filedGroup(e, dashes, DA_DIR_H);  // 2 wide, 196 high, filed as horizontal
  // Pieces of a re-extraction: not taken for a rule by their shape alone.
  for (DA_OBJ* m = L->firstChild; m; m = m->nextSibling) OBJ_leaf(m)->leafFlags |= DA_LEAF_BANDPIECE;
  ASSERT_EQ(ARS_linesToRulesOrPictures(e.ctx, e.area), 1);
  // The direction is exchanged to follow the longer side while the line is judged. Since the line
  // is accepted as a rule the exchange stays, reaches the members too, and decides which rule list
  // is used.
  EXPECT_EQ(L->direction, DA_DIR_V);
  EXPECT_EQ(L->firstChild->direction, DA_DIR_V);
  EXPECT_EQ(L->cls, DA_CLASS_VRULE);
  EXPECT_EQ(L->list, DA_LIST_VRULES);
}

// The counterpart of the test before. A refused group goes on as text, so an exchange made during
// judging must be undone on the group and on its members, or the caller would get back a line with
// a changed direction.
TEST(RuleLike, AShortGroupLyingTheOtherWayIsTurnedBack) {
  Engine e;
  std::vector<DA_BOX16> dashes;
  for (int i = 0; i < 20; ++i) dashes.push_back(box(0, 3 * i, 3, 3 * i + 1));
  DA_GROUP* g = groupOfBoxes(e, dashes, DA_DIR_H);  // 4 wide, 59 high: no longer than 78
  EXPECT_EQ(ARS_isRuleLike(e.ctx, g), 0);
  EXPECT_EQ(g->direction, DA_DIR_H);
  EXPECT_EQ(g->firstChild->direction, DA_DIR_H);
}

// The result counts segments met by scan lines laid along the given direction. The largest 32-bit
// value is no count: it says that the shape cannot be judged as a stroke.
TEST(CrossSegments, RowsAndColumnsOfDrawnLeaves) {
  DrawnPage p(200, 100);
  p.fill(10, 10, 40, 12);  // a bar: one run a row
  p.fill(60, 10, 62, 40);  // a U: two runs in its middle rows
  p.fill(80, 10, 82, 40);
  p.fill(60, 38, 82, 40);
  p.fill(10, 50, 40, 52);  // a C: two segments in its middle columns
  p.fill(10, 78, 40, 80);
  p.fill(10, 50, 12, 80);
  p.fill(100, 10, 130, 10);  // two dashes one pixel apart in one row
  p.fill(132, 10, 160, 10);
  // The full second row joins the two dashes into one leaf.
  p.fill(100, 11, 160, 11);
  ASSERT_TRUE(p.extract());
  const DA_REGION* bar = p.inkAt(20, 11);
  const DA_REGION* u = p.inkAt(61, 20);
  const DA_REGION* dashes = p.inkAt(100, 10);
  const DA_REGION* c = p.inkAt(11, 60);
  ASSERT_TRUE(bar && u && dashes && c);
  EXPECT_EQ(ARS_countCrossSegments(bar, DA_DIR_H), 3u);
  // The U is 31 rows high and 28 of them meet both legs, yet the total is 33: the second leg does
  // not add one for each row.
  EXPECT_EQ(ARS_countCrossSegments(u, DA_DIR_H), uint32_t(u->height) + 2);
  // Seen by columns the U is simple. A column meets either a leg, which runs into the foot, or the
  // foot alone, so there is one segment for each of the 23 columns.
  EXPECT_EQ(ARS_countCrossSegments(u, DA_DIR_V), uint32_t(u->width));
  EXPECT_EQ(ARS_countCrossSegments(c, DA_DIR_V), 0xFFFFFFFFu);  // middle columns meet it twice
  EXPECT_EQ(ARS_countCrossSegments(c, DA_DIR_H), uint32_t(c->height));
  EXPECT_EQ(ARS_countCrossSegments(bar, DA_DIR_V), uint32_t(bar->width));
  // The second dash of the first row does not count (one blank pixel after a long run).
  EXPECT_EQ(ARS_countCrossSegments(dashes, DA_DIR_H), 2u);
  // Without a direction nothing is counted, and the answer is a plain 0, not the value for
  // failure.
  EXPECT_EQ(ARS_countCrossSegments(bar, 0), 0u);
}

TEST(CrossSegments, ALeafWithoutStoredRowsIsJudgedWithoutThem) {
  Engine e;
  DA_REGION* r = e.leaf(0, 0, 3, 40);  // no run rows
  EXPECT_EQ(ARS_countCrossSegments(r, DA_DIR_H), 0xFFFFFFFFu);
  EXPECT_EQ(ARS_countCrossSegments(r, DA_DIR_V), 0xFFFFFFFFu);
  // A thin vertical block of such leaves is still judged, on its shape alone.
  e.withCharStats();
  std::vector<DA_GROUP*> lines;
  DA_GROUP* g = groupOfBoxes(e, {box(0, 0, 1, 40)}, DA_DIR_V);
  // The box of 2 x 41 holds 82 pixels, so 40 is about 48 percent.
  OBJ_leaf(g->firstChild)->ownPixels = 40;  // ink share below 98
  lines.push_back(g);
  DA_TEXTBLOCK* b = blockOfGroups(e, lines);
  b->box = box(0, 0, 4, 40);  // wide enough not to be noise
  // Width and height are stored apart from the box, so they must be derived again after the box is
  // changed by hand. Otherwise the stage would still see a block 2 pixels wide and call it noise.
  OBJ_setDims(b);
  ASSERT_EQ(ARS_thinBlocksToRules(e.ctx, e.area), 1);
  EXPECT_EQ(countList(e.area->blocks), 0u);
  ASSERT_NE(e.area->charStat->vRules.first, nullptr);
}

// Bands are read from the projection of the leaves. For the horizontal direction the rows 0-9,
// 15-19 and 25-34 are covered, leaving blank rows 10-14 and 20-24. Means are whole numbers, so 25
// / 3 gives 8.
TEST(ProfileBands, BandsGapsAndTheirMeans) {
  Engine e;
  DA_GROUP* g = groupOfBoxes(e, {box(0, 0, 5, 9), box(0, 15, 5, 19), box(0, 25, 5, 34)}, DA_DIR_V);
  uint16_t gap = 0, band = 0;
  EXPECT_EQ(ARS_countProfileBands(e.ctx, g, DA_DIR_H, &gap, &band), 3);
  EXPECT_EQ(gap, (6 + 6) / 2);           // gaps of 5 rows, each counted plus one
  EXPECT_EQ(band, (10 + 5 + 10) / 3);    // band lengths 10, 5, 10
  EXPECT_EQ(ARS_countProfileBands(e.ctx, g, DA_DIR_V, &gap, &band), 1);
  // The variable still held 6 from the first call, so this shows that the output is written even
  // when there is no gap.
  EXPECT_EQ(gap, 0);
  EXPECT_EQ(band, 6);
}

// --- Stage 17 -------------------------------------------------------------------------------------

TEST(ThinBlocksToRules, ABlockThinnerThanASmallUnitIsNoise) {
  Engine e;
  e.withCharStats();
  blockOfGroups(e, {groupOfBoxes(e, {box(0, 0, 60, 2)}, DA_DIR_H)});  // 3 pixels high
  ASSERT_EQ(ARS_thinBlocksToRules(e.ctx, e.area), 1);
  EXPECT_EQ(countList(e.area->blocks), 0u);
  ASSERT_EQ(countList(e.area->nonText2), 1u);
  EXPECT_EQ(e.area->nonText2.first->cls, DA_CLASS_NOISE);
}

TEST(ThinBlocksToRules, AOneGroupBlockThatIsADashedRule) {
  Engine e;
  e.withCharStats();
  std::vector<DA_BOX16> dashes;
  for (int i = 0; i < 20; ++i) dashes.push_back(box(10 * i, 0, 10 * i + 3, 0));
  // Without this extra dash the block would be one pixel high and end as noise before its dashes
  // were looked at.
  dashes.push_back(box(0, 4, 3, 4));  // makes the block 5 high
  blockOfGroups(e, {groupOfBoxes(e, dashes, DA_DIR_H)});
  ASSERT_EQ(ARS_thinBlocksToRules(e.ctx, e.area), 1);
  EXPECT_EQ(countList(e.area->blocks), 0u);
  ASSERT_EQ(countList(e.area->charStat->hRules), 1u);
  EXPECT_EQ(e.area->charStat->hRules.first->cls, DA_CLASS_HRULE);
}

// The first line is 3 pixels high, but the second has 10 rows, and one such line is enough to keep
// the whole block.
TEST(ThinBlocksToRules, AThickLineKeepsABlock) {
  Engine e;
  e.withCharStats();
  blockOfGroups(e, {groupOfBoxes(e, {box(0, 0, 60, 2)}, DA_DIR_H),
                    groupOfBoxes(e, {box(0, 10, 60, 19)}, DA_DIR_H)});
  ASSERT_EQ(ARS_thinBlocksToRules(e.ctx, e.area), 1);
  EXPECT_EQ(countList(e.area->blocks), 1u);
}

// --- Stage 25 -------------------------------------------------------------------------------------

TEST(Rejudge, ASmallRegionKeepsEverything) {
  Engine e;
  e.region->box = box(0, 0, 18, 500);  // 19 wide: below 5 small units
  OBJ_setDims(e.region);
  blockOfGroups(e, {groupOfBoxes(e, {box(0, 0, 10, 10)}, DA_DIR_H)});
  filedLine(e, {{0, 2}}, 20, 22);
  ASSERT_EQ(ARS_rejudgeLines(e.ctx, e.region), 1);
  EXPECT_EQ(countList(e.area->blocks), 1u);
  EXPECT_EQ(countList(e.area->lines), 1u);
}

// Two separate counts are at work: ownPixels gives the ink share, while filledPixels says whether
// a leaf is solid. The low ink share is the same in both runs, so one missing filled pixel in one
// leaf keeps the block as text.
TEST(Rejudge, SolidBlocksArePictures) {
  for (bool oneHollow : {false, true}) {
    SCOPED_TRACE(oneHollow ? "one leaf not solid" : "all solid");
    Engine e;
    DA_TEXTBLOCK* b = blockOfGroups(e, {groupOfBoxes(e, {box(0, 0, 20, 9), box(30, 0, 50, 9)}, DA_DIR_H),
                                        groupOfBoxes(e, {box(0, 14, 50, 23)}, DA_DIR_H)});
    OBJ_leaf(b->firstChild->firstChild->firstChild)->ownPixels = 100;  // ink share below 95
    if (oneHollow) OBJ_leaf(b->lastChild->firstChild->firstChild)->filledPixels -= 1;
    ASSERT_EQ(ARS_rejudgeLines(e.ctx, e.region), 1);
    EXPECT_EQ(countList(e.area->blocks), oneHollow ? 1u : 0u);
    if (!oneHollow) {
      ASSERT_EQ(countList(e.area->nonText2), 1u);
      EXPECT_EQ(e.area->nonText2.first->cls, DA_CLASS_PICTURE);
    }
  }
}

TEST(Rejudge, ALowLineIsNoiseExceptInATableCell) {
  for (bool inCell : {false, true}) {
    SCOPED_TRACE(inCell ? "region placed in a cell" : "page region");
    Engine e;
    // The flag on the region, not on the line, lifts the rule about low lines.
    if (inCell) e.region->leafFlags |= DA_LEAF_TABLETAKEN;
    DA_GROUP* low = filedLine(e, {{0, 30}, {40, 70}}, 0, 2);  // 3 high: one below unitSmall
    OBJ_leaf(low->firstChild)->filledPixels -= 1;             // not solid: stays when kept
    // This line is needed for the set-up: with no text left to measure, the stage would end before
    // judging the low line.
    filedLine(e, {{0, 30}, {40, 70}}, 50, 59);                // measured text
    // The line just filed is the last in the list. One pixel less keeps it from becoming a picture
    // in the first look.
    OBJ_leaf(e.area->lines.last->firstChild)->filledPixels -= 1;
    ASSERT_EQ(ARS_rejudgeLines(e.ctx, e.region), 1);
    EXPECT_EQ(low->cls, inCell ? DA_CLASS_TEXT : DA_CLASS_NOISE);
  }
}

TEST(Rejudge, NothingLeftToMeasureJudgesNoLine) {
  Engine e;
  // The only line is solid and becomes a picture in the first look; with no size measured
  // the stage ends there.
  DA_GROUP* a = filedLine(e, {{0, 9}, {20, 29}}, 0, 9);
  // Ending early is still reported as success.
  ASSERT_EQ(ARS_rejudgeLines(e.ctx, e.region), 1);
  EXPECT_EQ(a->cls, DA_CLASS_PICTURE);
  EXPECT_EQ(countList(e.area->lines), 0u);
}

// The judge returns a verdict and leaves any change to the stage. The first line is 441 x 40,
// thicker than 38 and about 11:1; the second is 280 x 7, exactly 40:1; the third is 34 x 10 and
// meets neither condition.
TEST(Rejudge, TheLineJudge) {
  struct Case {
    const char* name;
    std::vector<DA_BOX16> members;
    uint8_t dir;
    int32_t verdict;
  } cases[] = {
      {"one member thicker than unitLarge, aspect above 10:1", {box(0, 0, 440, 39)}, DA_DIR_H,
       ARS_LINE_PICTURE},
      {"aspect 40:1, four members, smaller side 7", {box(0, 0, 69, 6), box(70, 0, 139, 6),
       box(140, 0, 209, 6), box(210, 0, 279, 6)}, DA_DIR_H, ARS_LINE_RULE},
      {"an ordinary line of text", {box(0, 0, 9, 9), box(12, 0, 21, 9), box(24, 0, 33, 9)},
       DA_DIR_H, ARS_LINE_KEEP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    DA_GROUP* g = groupOfBoxes(e, c.members, c.dir);
    // No prevailing direction is given, the same value that a tied majority yields.
    EXPECT_EQ(ARS_judgeLine(e.ctx, g, DA_DIR_NONE, 10), c.verdict);
  }
}

// The group is 7 wide and 280 high, again 40:1 with four members, so it gets the verdict for a
// rule. The stage then chooses the vertical class because height is the longer side.
TEST(Rejudge, ARuleOfItsLongerDirection) {
  Engine e;
  e.withCharStats();
  filedLine(e, {{0, 30}, {40, 70}}, 300, 309);  // text to measure
  // As in the tests above, one pixel is taken away so that the text survives the first look and
  // gives a size to measure.
  OBJ_leaf(e.area->lines.first->firstChild)->filledPixels -= 1;
  DA_GROUP* r = filedGroup(e, {box(500, 0, 506, 69), box(500, 70, 506, 139), box(500, 140, 506, 209),
                               box(500, 210, 506, 279)}, DA_DIR_V);
  // The thin group needs this too, or it would leave as a solid picture before the line judge sees
  // it.
  OBJ_leaf(r->firstChild)->filledPixels -= 1;
  ASSERT_EQ(ARS_rejudgeLines(e.ctx, e.region), 1);
  EXPECT_EQ(r->cls, DA_CLASS_VRULE);
  EXPECT_EQ(r->list, DA_LIST_VRULES);
  // The leaves are marked along with the group, so a member can be recognised without going up to
  // its parent.
  EXPECT_TRUE(OBJ_leaf(r->firstChild)->leafFlags & DA_LEAF_PICTUREMEMBER);
}

// The groups are single squares of 10 x 10, so their shape says nothing and the stored direction
// is what counts.
TEST(Rejudge, MajorityDirection) {
  struct Case {
    const char* name;
    int horizontal, vertical;
    uint8_t expected;
  } cases[] = {{"tied", 2, 2, DA_DIR_NONE}, {"more horizontal", 3, 2, DA_DIR_H},
               {"more vertical", 1, 2, DA_DIR_V}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    for (int i = 0; i < c.horizontal; ++i) filedLine(e, {{0, 9}}, 20 * i, 20 * i + 9);
    for (int i = 0; i < c.vertical; ++i)
      filedGroup(e, {box(200 + 20 * i, 0, 209 + 20 * i, 9)}, DA_DIR_V);
    EXPECT_EQ(ARS_majorityDirection(e.ctx, e.area), c.expected);
  }
  // A block counts its lines when its smaller side exceeds two small units, else one.
  Engine e;
  // Three lines of 8 rows at tops 0, 12 and 24 make the block 32 high, above two small units,
  // which is 8. It counts three against the two vertical groups; counted as one it would lose 1 to
  // 2.
  blockOf(e, {0, 12, 24}, 8);
  filedGroup(e, {box(300, 0, 309, 9)}, DA_DIR_V);
  filedGroup(e, {box(320, 0, 329, 9)}, DA_DIR_V);
  EXPECT_EQ(ARS_majorityDirection(e.ctx, e.area), DA_DIR_H);
}

}  // namespace
