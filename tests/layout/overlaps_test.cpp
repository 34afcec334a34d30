// tests/layout/overlaps_test.cpp: overlap resolution of lines and blocks: which partner is cut,
// the pieces merged back, lines fitting a block, blocks handing over the lines of a shared band,
// and the two stages run to rest with their lists sound.
#include <gtest/gtest.h>

#include "layout/core/stages.h"
#include "layout/text/overlaps.h"
#include "tests/layout/objects_fixture.h"

namespace {

DA_GROUP* lineGroup(Engine& e, const std::vector<DA_BOX16>& members, uint8_t d) {
  DA_GROUP* g = groupOfBoxes(e, members, d);
  OBU_fileIn(e.area, DA_LIST_LINES, g);
  return g;
}

// A horizontal block of one-leaf lines at the boxes.
DA_TEXTBLOCK* blockAt(Engine& e, const std::vector<DA_BOX16>& lines) {
  std::vector<DA_GROUP*> groups;
  for (const DA_BOX16& b : lines) groups.push_back(groupOfBoxes(e, {b}, DA_DIR_H));
  return blockOfGroups(e, groups);
}

bool inList(const DA_OBJLIST& l, const DA_OBJ* o) {
  for (const DA_OBJ* x = l.first; x; x = x->nextSibling)
    if (x == o) return true;
  return false;
}

TEST(LinePairs, WhichLineIsCut) {
  // Members of neither line reach into the other's box: the larger box is cut, the second on
  // equal areas.
  struct Case {
    const char* name;
    DA_BOX16 mTop, mBottom;
    int32_t code;
    bool lCut;
  } cases[] = {
      {"larger first line", {22, 0, 27, 5}, {22, 24, 27, 29}, TBK_PAIR_FIRST_CUT, true},
      {"equal areas", {22, 0, 31, 4}, {22, 45, 31, 49}, TBK_PAIR_SECOND_CUT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    DA_GROUP* L = lineGroup(e, {{0, 10, 9, 19}, {40, 10, 49, 19}}, DA_DIR_H);
    DA_GROUP* M = lineGroup(e, {c.mTop, c.mBottom}, DA_DIR_V);
    if (!c.lCut) {
      ASSERT_EQ(uint32_t{L->width} * L->height, uint32_t{M->width} * M->height);
    }
    DA_OBJ* next = nullptr;
    EXPECT_EQ(TBK_resolveLinePair(e.ctx, e.area, L, M, &next), c.code);
    EXPECT_NE(inList(e.area->lines, L), c.lCut);
    EXPECT_EQ(inList(e.area->lines, M), c.lCut);
    EXPECT_EQ(countList(e.area->lines), 3u);  // the survivor and the two pieces of the other
    EXPECT_TRUE(listSound(e.area->lines.first, e.area->lines.last));
    // The walk goes on at a line still in the list, never at the one just removed.
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(inList(e.area->lines, next));
  }
}

TEST(LinePairs, AOneMemberLineIsNeverCut) {
  Engine e;
  DA_GROUP* one = lineGroup(e, {{20, 0, 29, 29}}, DA_DIR_V);
  DA_GROUP* row = lineGroup(e, {{0, 10, 9, 19}, {21, 10, 28, 19}, {40, 10, 49, 19}}, DA_DIR_H);
  DA_OBJ* next = nullptr;
  EXPECT_EQ(TBK_resolveLinePair(e.ctx, e.area, one, row, &next), TBK_PAIR_SECOND_CUT);
  EXPECT_EQ(one->memberCount, 2u);  // the row's middle piece, inside its box, merged in
  EXPECT_EQ(one->box.x0, 20);
  EXPECT_FALSE(inList(e.area->lines, row));
  EXPECT_EQ(countList(e.area->lines), 3u);
}

TEST(LinePairs, LinesFittingABlock) {
  Engine e;
  DA_TEXTBLOCK* b = blockAt(e, {{0, 0, 200, 7}, {0, 30, 200, 37}});  // T = 8
  DA_GROUP* thin = lineGroup(e, {{50, 12, 60, 19}}, DA_DIR_H);
  // 20 rows > 5 x 8 / 3, its ink heaviest in the middle: not two lines.
  DA_GROUP* thick = lineGroup(e, {{50, 9, 60, 28}, {50, 17, 70, 20}}, DA_DIR_H);
  EXPECT_EQ(TBK_lineFitsBlock(e.ctx, b, thin), 1);
  EXPECT_EQ(TBK_lineFitsBlock(e.ctx, b, thick), 0);
  // A block whose thickness sum is 0 (as stacked, before its lines are rebuilt) measures
  // against a thickness of 1.
  b->thicknessSum = 0;
  EXPECT_EQ(TBK_lineFitsBlock(e.ctx, b, thick), 0);
}

TEST(BlockPairs, BlocksWhoseLinesReachIntoNeither) {
  Engine e;
  DA_TEXTBLOCK* B = blockAt(e, {{0, 0, 100, 7}, {0, 40, 30, 47}});
  DA_TEXTBLOCK* D = blockAt(e, {{120, 10, 160, 17}, {40, 60, 50, 67}});
  ASSERT_TRUE(OBJ_boxesMeet(B->box, D->box));
  DA_OBJ* next = nullptr;
  EXPECT_EQ(TBK_resolveBlockPair(e.ctx, e.area, B, D, &next, 1), TBK_PAIR_NOTHING);
  EXPECT_EQ(countList(e.area->blocks), 2u);
}

TEST(BlockPairs, InterleavedLinesOfASharedBandMakeAThirdBlock) {
  Engine e;
  DA_TEXTBLOCK* B = blockAt(e, {{0, 0, 100, 7}, {0, 40, 100, 47}});
  DA_TEXTBLOCK* D = blockAt(e, {{0, 20, 100, 27}, {0, 60, 100, 67}});
  int32_t exchanged = 0;
  EXPECT_EQ(TBK_exchangeLines(e.ctx, e.area, B, D, &exchanged), TBK_PAIR_HANDED);
  EXPECT_EQ(exchanged, 1);
  ASSERT_EQ(countList(e.area->blocks), 3u);
  DA_OBJ* made = e.area->blocks.last;
  const std::vector<DA_OBJ*> lines = children(made);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->box.y0, 20);
  EXPECT_EQ(lines[1]->box.y0, 40);
  EXPECT_EQ(B->box.y1, 7);
  EXPECT_EQ(D->box.y0, 60);
  EXPECT_EQ(B->memberCount + D->memberCount, 2u);
}

TEST(OverlapStages, RunToRestWithSoundLists) {
  Engine e;
  e.withCharStats();
  blockAt(e, {{0, 0, 200, 7}, {0, 12, 200, 19}, {0, 24, 200, 31}});
  blockAt(e, {{150, 20, 300, 27}, {150, 32, 300, 39}});
  lineGroup(e, {{50, 2, 60, 9}}, DA_DIR_H);  // inside the first block, on its first line
  lineGroup(e, {{100, 0, 105, 3}, {100, 40, 105, 45}}, DA_DIR_V);
  lineGroup(e, {{400, 0, 450, 9}, {460, 0, 500, 9}}, DA_DIR_H);
  lineGroup(e, {{440, 5, 470, 12}}, 0);
  e.filed(10, 14, 12, 16);  // loose, on a block line
  ASSERT_EQ(TBK_resolveLineOverlaps(e.ctx, e.area, 1), 1);
  ASSERT_EQ(TBK_resolveBlockOverlaps(e.ctx, e.area, 1), 1);
  for (const DA_OBJLIST* l : {&e.area->lines, &e.area->blocks, &e.area->loose}) {
    EXPECT_TRUE(listSound(l->first, l->last));
    for (const DA_OBJ* o = l->first; o; o = o->nextSibling) {
      EXPECT_EQ(o->flags & DA_FLAG_CHANGED, 0u);  // no change mark left for later merges
      if (l == &e.area->lines) {
        EXPECT_NE(o->direction & (DA_DIR_H | DA_DIR_V), 0);
      }
    }
  }
  // Nothing overlaps any more except what fits.
  for (DA_OBJ* a = e.area->lines.first; a; a = a->nextSibling)
    for (DA_OBJ* b = a->nextSibling; b; b = b->nextSibling)
      EXPECT_FALSE(OBJ_boxesMeet(a->box, b->box) && !TBK_canMergeLines(a, b));
  EXPECT_EQ(e.area->looseCount, 0u);
}

}  // namespace
