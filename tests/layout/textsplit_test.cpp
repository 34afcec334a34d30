// tests/layout/textsplit_test.cpp: blocks split at line gaps and profile gaps (stages 4 and
// 21), thin objects merged with neighbouring text (stage 24) and the text of table cells
// (stage 27). Sizes are those of 75 dpi: unitSmall 4, unitChar 52, unitLarge 38.
#include <gtest/gtest.h>

#include <initializer_list>

#include "layout/core/stages.h"
#include "layout/text/blocksplit.h"
#include "layout/text/neighbourmerge.h"
#include "tests/layout/objects_fixture.h"

namespace {

DA_BOX16 box(int x0, int y0, int x1, int y1) {
  return DA_BOX16{uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)};
}

// A horizontal block of lines 8 rows thick at the tops, each of leaves at the x ranges.
DA_TEXTBLOCK* blockAt(Engine& e, std::initializer_list<int> tops,
                      std::initializer_list<std::pair<int, int>> xs) {
  std::vector<DA_GROUP*> groups;
  for (int y : tops) {
    std::vector<DA_BOX16> boxes;
    for (auto [x0, x1] : xs) boxes.push_back(box(x0, y, x1, y + 7));
    groups.push_back(groupOfBoxes(e, boxes, DA_DIR_H));
  }
  return blockOfGroups(e, groups);
}

std::vector<DA_TEXTBLOCK*> blocks(const Engine& e) {
  std::vector<DA_TEXTBLOCK*> v;
  for (DA_OBJ* b = e.area->blocks.first; b && v.size() < 1000; b = b->nextSibling)
    v.push_back(static_cast<DA_TEXTBLOCK*>(b));
  return v;
}

uint32_t leaves(const Engine& e) {
  uint32_t n = 0;
  for (DA_OBJ* b = e.area->blocks.first; b; b = b->nextSibling) n += OBU_leafCount(b);
  return n;
}

// Every line of a block has the block as parent, and every leaf under it lies in [x0, x1].
void expectBlockWithin(DA_TEXTBLOCK* b, int x0, int x1) {
  for (DA_OBJ* l = b->firstChild; l; l = l->nextSibling) {
    EXPECT_EQ(l->parent, b);
    EXPECT_EQ(l->kind, DA_KIND_TEXTLINE);
    EXPECT_GE(l->box.x0, x0);
    EXPECT_LE(l->box.x1, x1);
  }
  EXPECT_TRUE(listSound(b->firstChild, b->lastChild));
}

// --- Line pitch and line gaps -----------------------------------------------------------

TEST(SplitAtLineGaps, OneDistanceAgainstFiveQuartersOfThePitch) {
  struct Case {
    const char* name;
    int last;  // distance of the last line; the others are 16 apart
    size_t blocks;
  } cases[] = {{"exactly 5p/4 (pitch 16)", 20, 1}, {"one pixel more", 21, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    blockAt(e, {0, 16, 32, 48, 64, 80, 96, 112, 112 + c.last}, {{0, 200}});
    ASSERT_EQ(ARS_measureLinePitch(e.area->blocks.first), 1);
    EXPECT_EQ(static_cast<DA_TEXTBLOCK*>(e.area->blocks.first)->pitch, 16);
    ASSERT_EQ(ARS_splitBlocksAtGaps(e.ctx, e.area), 1);
    const std::vector<DA_TEXTBLOCK*> v = blocks(e);
    ASSERT_EQ(v.size(), c.blocks);
    if (c.blocks == 2) {
      EXPECT_EQ(v[0]->memberCount, 8u);
      EXPECT_EQ(v[1]->memberCount, 1u);
      EXPECT_EQ(v[0]->generation, 1);
      EXPECT_EQ(v[0]->box.y1, 119);
      EXPECT_EQ(v[1]->box.y0, 112 + c.last);
      for (DA_TEXTBLOCK* b : v) expectBlockWithin(b, 0, 200);
    }
    EXPECT_EQ(leaves(e), 9u);
  }
}

TEST(SplitAtLineGaps, TwoShortLinesFarApartArePartedWhereverTheyDoNotOverlap) {
  Engine e;
  blockAt(e, {0, 30}, {{0, 9}});  // centres 30 apart, more than twice the length 9
  DA_OBJ* b = e.area->blocks.first;
  EXPECT_EQ(ARS_measureLinePitch(b), 1);
  EXPECT_EQ(static_cast<DA_TEXTBLOCK*>(b)->pitch, 0);
  ASSERT_EQ(ARS_splitBlocksAtGaps(e.ctx, e.area), 1);
  EXPECT_EQ(blocks(e).size(), 2u);
}

TEST(SplitAtLineGaps, TwoLongLinesMeasureTheirPitchAndStay) {
  Engine e;
  blockAt(e, {0, 30}, {{0, 100}});
  DA_OBJ* b = e.area->blocks.first;
  EXPECT_EQ(ARS_measureLinePitch(b), 0);
  EXPECT_EQ(static_cast<DA_TEXTBLOCK*>(b)->pitch, 30);
  EXPECT_EQ(static_cast<DA_TEXTBLOCK*>(b)->thicknessSum, 16u);
}

TEST(SplitAtLineGaps, LinksOfTheLines) {
  Engine e;
  blockAt(e, {0, 16, 32}, {{0, 100}});
  DA_OBJ* b = e.area->blocks.first;
  ASSERT_EQ(ARS_measureLinePitch(b), 1);
  auto* l0 = static_cast<DA_TEXTLINE*>(b->firstChild);
  auto* l1 = static_cast<DA_TEXTLINE*>(l0->nextSibling);
  EXPECT_EQ(l0->lineBelow, l1);
  EXPECT_EQ(l1->lineAbove, l0);
  EXPECT_EQ(l0->gapAbove, 0xFFFF);
  EXPECT_EQ(l1->gapAbove, 16);
}

// --- Profile gaps ---------------------------------------------------------------------------

TEST(SplitAtProfileGaps, AGutterWiderThanACharacterSplitsAndStraddlingLinesAreRegrouped) {
  Engine e;
  // Three lines, each with a leaf in both columns: every line straddles the gutter 51..109.
  blockAt(e, {0, 12, 24}, {{0, 20}, {25, 50}, {110, 160}});
  ASSERT_EQ(ARS_splitBlocksAtGaps(e.ctx, e.area), 1);
  const std::vector<DA_TEXTBLOCK*> v = blocks(e);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->memberCount, 3u);
  EXPECT_EQ(v[1]->memberCount, 3u);
  expectBlockWithin(v[0], 0, 50);
  expectBlockWithin(v[1], 110, 160);
  EXPECT_EQ(OBU_leafCount(v[0]), 6u);
  EXPECT_EQ(OBU_leafCount(v[1]), 3u);
}

TEST(SplitAtProfileGaps, ANarrowPieceBecomesARuleInStage21) {
  Engine e;
  e.withCharStats();
  blockAt(e, {0, 12, 24}, {{0, 2}, {60, 200}});
  ASSERT_EQ(ARS_splitBlocksByProfile(e.ctx, e.area), 1);
  const std::vector<DA_TEXTBLOCK*> v = blocks(e);
  ASSERT_EQ(v.size(), 1u);
  expectBlockWithin(v[0], 60, 200);
  ASSERT_EQ(countList(e.area->charStat->vRules), 1u);
  const DA_OBJ* rule = e.area->charStat->vRules.first;
  EXPECT_EQ(rule->cls, DA_CLASS_VRULE);
  EXPECT_EQ(rule->box.x1, 2);
  EXPECT_EQ(OBU_leafCount(rule), 3u);
  // Stage 4 keeps such a piece as text.
  Engine f;
  f.withCharStats();
  blockAt(f, {0, 12, 24}, {{0, 2}, {60, 200}});
  ASSERT_EQ(ARS_splitBlocksAtGaps(f.ctx, f.area), 1);
  EXPECT_EQ(blocks(f).size(), 2u);
  EXPECT_EQ(countList(f.area->charStat->vRules), 0u);
}

TEST(SplitAtProfileGaps, GapsAreFilteredInBatchesOf32) {
  Engine e;
  // One line one pixel thick, of 41 one-pixel leaves three columns apart: 40 gaps, each
  // wider than four times the block's thickness less one (0), so every gap is kept.
  std::vector<DA_BOX16> dots;
  for (int i = 0; i <= 40; ++i) dots.push_back(box(3 * i, 0, 3 * i, 0));
  DA_TEXTBLOCK* b = blockOfGroups(e, {groupOfBoxes(e, dots, DA_DIR_H)});
  ARS_GAP gaps[ARS_MAX_GAPS];
  EXPECT_EQ(ARS_findProfileGaps(e.ctx, b, gaps), 32);
  EXPECT_EQ(gaps[0].first, 1);
  EXPECT_EQ(gaps[0].last, 2);
  EXPECT_EQ(gaps[31].first, 94);  // the 33rd and later gaps are not looked at
}

TEST(SplitAtProfileGaps, NarrowGapsAreNoGutters) {
  Engine e;
  // Words of one line two columns apart: no gutter in a block of text.
  blockAt(e, {0, 12, 24, 36, 48}, {{0, 30}, {33, 60}, {63, 100}});
  ARS_GAP gaps[ARS_MAX_GAPS];
  EXPECT_EQ(ARS_findProfileGaps(e.ctx, e.area->blocks.first, gaps), 0);
}

TEST(SplitAtProfileGaps, ASplitThatWouldLeaveOneBlockChangesNothing) {
  Engine e;
  DA_TEXTBLOCK* b = blockAt(e, {0, 12, 24}, {{50, 100}});
  // A gap at 10..20, left of every line: all lines would go to one piece, and the walk would
  // meet the same block again, renumbered, for ever.
  const ARS_GAP gaps[1] = {{10, 20}};
  b->bodyBox.alongStart = 0;
  ASSERT_EQ(ARS_splitAtProfileGaps(e.ctx, e.area, b, gaps, 1, 0), 1);
  ASSERT_EQ(blocks(e).size(), 1u);
  EXPECT_EQ(e.area->blocks.first, b);
  EXPECT_EQ(b->generation, 0);
  EXPECT_EQ(b->memberCount, 3u);
}

// --- Stage 24: thin objects and their neighbours -----------------------------------------------

// A three-line horizontal block at x 10..100 with lines at rows 0..9, 15..24, 30..39, and a
// vertical rule of pieces at the given boxes.
struct ThinPair {
  Engine e;
  DA_TEXTBLOCK* block = nullptr;
  DA_GROUP* rule = nullptr;
  std::vector<DA_REGION*> leaves;
  ThinPair(const std::vector<DA_BOX16>& pieces, std::initializer_list<int> lineTops = {0, 15, 30}) {
    e.withCharStats();
    std::vector<DA_GROUP*> groups;
    for (int y : lineTops) groups.push_back(groupOfBoxes(e, {box(10, y, 50, y + 9), box(55, y, 100, y + 9)}, DA_DIR_H));
    block = blockOfGroups(e, groups);
    if (pieces.empty()) return;
    for (const DA_BOX16& p : pieces) {
      DA_REGION* r = e.leaf(p.x0, p.y0, p.x1, p.y1, DA_CLASS_VRULE);
      leaves.push_back(r);
      if (!rule)
        rule = TBR_newGroup(e.ctx, r, DA_DIR_V);
      else
        GRP_addMember(e.ctx, rule, r);
    }
    OBU_fileIn(e.area, DA_LIST_VRULES, rule);
  }
};

TEST(MergeByNeighbours, TheThinObjectAndItsNeighbour) {
  struct Case {
    const char* name;
    std::vector<DA_BOX16> pieces;
    bool joined;
  } cases[] = {
      {"three pieces aligned with the lines, two columns away",
       {box(102, 0, 103, 9), box(102, 15, 103, 24), box(102, 30, 103, 39)}, true},
      {"three pieces, three columns away: the union shows the neighbour's lines",
       {box(103, 0, 104, 9), box(103, 15, 104, 24), box(103, 30, 104, 39)}, true},
      {"wider than half a small unit", {box(102, 0, 104, 9), box(102, 15, 104, 24),
       box(102, 30, 104, 39)}, false},
      {"overlapping the neighbour by one column", {box(100, 0, 101, 9), box(100, 15, 101, 24),
       box(100, 30, 101, 39)}, false},
      {"pieces showing two more bands in the union", {box(103, 0, 104, 9), box(103, 11, 104, 13),
       box(103, 26, 104, 28), box(103, 30, 104, 39)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThinPair p(c.pieces);
    ASSERT_EQ(ARS_canJoinThinObject(p.e.ctx, p.rule, p.block, DA_DIR_H), c.joined ? 1 : 0);
    ASSERT_EQ(ARS_mergeByNeighbours(p.e.ctx, p.e.area, p.e.region), 1);
    if (c.joined) {
      for (DA_REGION* r : p.leaves) {
        EXPECT_EQ(OBJ_top(r), p.block);
        EXPECT_EQ(r->cls, DA_CLASS_TEXT);
      }
      EXPECT_EQ(countList(p.e.area->charStat->vRules), 0u);
      EXPECT_EQ(OBU_leafCount(p.block), 6u + c.pieces.size());
    } else {
      EXPECT_EQ(p.rule->parent, nullptr);
      EXPECT_EQ(p.rule->list, DA_LIST_VRULES);
    }
  }
}

TEST(MergeByNeighbours, ATwoLineNeighbourIsNotJoined) {
  ThinPair p({box(102, 0, 103, 9), box(102, 30, 103, 39)}, {0, 30});
  EXPECT_EQ(ARS_canJoinThinObject(p.e.ctx, p.rule, p.block, DA_DIR_H), 0);
}

TEST(MergeByNeighbours, AnAreaWithoutTextIsLeftAlone) {
  Engine e;
  e.withCharStats();
  DA_REGION* r = e.leaf(0, 0, 1, 100, DA_CLASS_VRULE);
  OBU_fileIn(e.area, DA_LIST_VRULES, r);
  ASSERT_EQ(ARS_mergeByNeighbours(e.ctx, e.area, e.region), 1);
  EXPECT_EQ(r->list, DA_LIST_VRULES);
  EXPECT_EQ(r->cls, DA_CLASS_VRULE);
  EXPECT_EQ(r->direction, DA_DIR_NONE);
}

// --- Stage 27: text of table cells ---------------------------------------------------------------

// A table box in non-text list 1 whose cells each hold one line group of a direction.
struct Table {
  Engine e{8u << 20};
  DA_REGION* table = nullptr;
  std::vector<DA_REGION*> cells;
  Table() {
    table = e.leaf(0, 0, 999, 999, DA_CLASS_BOX);
    table->detail = LAE_newDetail(e.ctx);
    table->detail->verdict = 9;
    OBU_fileIn(e.area, DA_LIST_NONTEXT1, table);
  }
  // A cell 50 x 50 whose text is three leaves in a row (direction 2) or a column (4).
  DA_REGION* cell(uint8_t d, bool reverse = false) {
    const int i = static_cast<int>(cells.size());
    const int x = 60 * (i % 15), y = 60 * (i / 15);
    DA_REGION* k = LAE_newRegion(e.ctx, x, y, x + 49, y + 49);
    k->cls = DA_CLASS_AREA;
    if (reverse) k->flags |= DA_FLAG_REVERSE;
    k->detail = LAE_newDetail(e.ctx);
    k->detail->areaRec = LAE_newArea(e.ctx);
    std::vector<DA_BOX16> boxes;
    for (int j = 0; j < 3; ++j)
      boxes.push_back(d == DA_DIR_H ? box(x + 2 + 15 * j, y + 2, x + 12 + 15 * j, y + 12)
                                    : box(x + 2, y + 2 + 15 * j, x + 12, y + 12 + 15 * j));
    OBU_areaAppend(k->detail->areaRec, groupOfBoxes(e, boxes, d));
    OBJ_linkAfter(&table->detail->innerAreaFirst, &table->detail->innerAreaLast,
                  table->detail->innerAreaLast, k);
    cells.push_back(k);
    return k;
  }
  static uint8_t textDirection(const DA_REGION* k) {
    const DA_AREA* a = k->detail->areaRec;
    const DA_OBJ* t = a->lines.first ? a->lines.first : a->blocks.first;
    return t ? t->direction : DA_DIR_NONE;
  }
};

TEST(TableCellText, TheCellsVote) {
  struct Case {
    const char* name;
    int horizontal, vertical;
    bool turned;
  } cases[] = {
      {"nine cells: too few votes", 6, 3, false},
      {"six and six: tied", 6, 6, false},
      {"eight horizontal, three vertical", 8, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table t;
    for (int i = 0; i < c.horizontal; ++i) t.cell(DA_DIR_H);
    for (int i = 0; i < c.vertical; ++i) t.cell(DA_DIR_V);
    ASSERT_EQ(ARS_tableCellText(t.e.ctx, t.e.area, t.e.region), 1);
    for (size_t i = 0; i < t.cells.size(); ++i) {
      const uint8_t was = int(i) < c.horizontal ? DA_DIR_H : DA_DIR_V;
      EXPECT_EQ(Table::textDirection(t.cells[i]), c.turned ? DA_DIR_H : was) << "cell " << i;
    }
  }
}

TEST(TableCellText, ReverseCellsOnlyInAReverseBand) {
  for (bool inBand : {true, false}) {
    SCOPED_TRACE(inBand ? "while a reverse band is analysed" : "outside a band");
    Table t;
    if (inBand) t.e.ctx->options |= LAE_OPT_REVERSE_BAND;
    for (int i = 0; i < 10; ++i) t.cell(DA_DIR_H, true);
    for (int i = 0; i < 5; ++i) t.cell(DA_DIR_V, false);
    ASSERT_EQ(ARS_tableCellText(t.e.ctx, t.e.area, t.e.region), 1);
    // In the band ten reverse cells vote horizontal, and the plain ones are not re-worked;
    // outside, five plain cells are too few votes.
    for (int i = 10; i < 15; ++i) EXPECT_EQ(Table::textDirection(t.cells[i]), DA_DIR_V);
  }
  Table t;
  t.e.ctx->options |= LAE_OPT_REVERSE_BAND;
  for (int i = 0; i < 8; ++i) t.cell(DA_DIR_H, true);
  for (int i = 0; i < 3; ++i) t.cell(DA_DIR_V, true);
  ASSERT_EQ(ARS_tableCellText(t.e.ctx, t.e.area, t.e.region), 1);
  for (int i = 8; i < 11; ++i) EXPECT_EQ(Table::textDirection(t.cells[i]), DA_DIR_H);
}

TEST(TableCellText, OnlyTablesWithCellsAreLookedAt) {
  Table t;
  t.table->detail->verdict = 7;  // a framed box, not a table
  for (int i = 0; i < 8; ++i) t.cell(DA_DIR_H);
  for (int i = 0; i < 3; ++i) t.cell(DA_DIR_V);
  ASSERT_EQ(ARS_tableCellText(t.e.ctx, t.e.area, t.e.region), 1);
  EXPECT_EQ(Table::textDirection(t.cells[10]), DA_DIR_V);
}

}  // namespace

namespace {

// Sums of a block can be cleared by earlier passes while its lines stay: a line count of 0 is
// no divisor.
TEST(BlockSums, ALineCountOfZeroDividesNothing) {
  Engine e;
  std::vector<uint8_t> cells(64 * 64, 2);
  e.ctx->cellMap1 = cells.data();
  e.ctx->cellsPerRow = 64;
  e.ctx->work[0].height = 1024;
  DA_TEXTBLOCK* b = blockAt(e, {0, 12, 24, 36, 48}, {{0, 30}, {33, 60}, {63, 100}});
  ARS_GAP gaps[ARS_MAX_GAPS];
  ASSERT_EQ(ARS_findProfileGaps(e.ctx, b, gaps), 0);
  ARS_GAP one[1] = {{31, 32}};
  b->memberCount = 0;
  b->widthSum = b->heightSum = 0;
  EXPECT_EQ(ARS_filterProfileGaps(e.ctx, b, one, 1, 4, 5), 0);
  EXPECT_EQ(ARS_blocksToPictures(e.ctx, e.area), 1);
  EXPECT_EQ(ARS_dissolveWeakBlocks(e.ctx, e.area), 1);
  EXPECT_EQ(ARS_splitBlocksAtGaps(e.ctx, e.area), 1);
}

}  // namespace
