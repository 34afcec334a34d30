// tests/layout/linemerge_test.cpp: the line-merge passes and their pair tests: when the large
// character merge runs, the direction vote, dashes chained into a rule, an object between
// vertical lines turned, and the predicates along and across the writing direction.
#include "layout/core/linemerge.h"

#include <gtest/gtest.h>

#include "layout/core/linetests.h"
#include "layout/core/neighbours.h"
#include "tests/layout/objects_fixture.h"

namespace {

// Character statistics whose mode and mean the large-character merge reads.
void sizes(Engine& e, uint16_t mode, uint16_t mean) {
  e.withCharStats();
  DA_CHARSTAT* cs = e.area->charStat;
  cs->width.length = cs->height.length = 100;
  cs->widthMode = cs->heightMode = mode;
  cs->widthMean = cs->heightMean = mean;
}

TEST(LargeCharacters, SkippedUnlessTheModeIsLarge) {
  struct Case {
    const char* name;
    uint16_t mode;
  } cases[] = {{"mode above 10/11 of a large unit", 35}, {"mode below a third of it", 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;  // unitLarge 38: K = 34
    sizes(e, c.mode, 12);
    DA_REGION* a = e.filed(0, 0, 39, 39);
    DA_REGION* b = e.filed(45, 0, 84, 39);
    ASSERT_EQ(LMG_mergeLargeCharacters(e.ctx, e.area), 1);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(b->parent, nullptr);
  }
}

TEST(LargeCharacters, OneCandidateMakesNoArray) {
  Engine e;
  sizes(e, 20, 12);
  e.filed(0, 0, 39, 39);
  e.filed(100, 0, 104, 4);  // small
  const uint64_t left = e.ctx->bytesLeft;
  ASSERT_EQ(LMG_mergeLargeCharacters(e.ctx, e.area), 1);
  EXPECT_EQ(e.ctx->bytesLeft, left);
  EXPECT_EQ(e.ctx->scratchInUse, 0u);
}

TEST(LargeCharacters, ARowOfLargeCharactersBecomesOneLine) {
  Engine e;
  sizes(e, 20, 12);
  std::vector<DA_REGION*> big;
  for (int i = 0; i < 4; ++i) big.push_back(e.filed(i * 36, 0, i * 36 + 29, 33));
  for (DA_REGION* b : big) b->direction = DA_DIR_H;
  ASSERT_EQ(LMG_mergeLargeCharacters(e.ctx, e.area), 1);
  ASSERT_NE(big[0]->parent, nullptr);
  for (DA_REGION* b : big) EXPECT_EQ(b->parent, big[0]->parent);
  EXPECT_EQ(countList(e.area->lines), 1u);
  EXPECT_EQ(e.ctx->scratchInUse, 0u);
}

TEST(DirectionVote, GapsAndOffsetsVote) {
  Engine e;
  DA_REGION* o = e.leaf(100, 100, 109, 109);
  DA_REGION* left = e.leaf(88, 100, 97, 109);   // gap 3 (|100 - 97|)
  DA_REGION* up = e.leaf(100, 80, 109, 90);     // gap 10
  o->left = left, o->up = up;
  o->relation = 0x01 | 0x02 | 0x10 | 0x20;
  DA_GAPSTATS st{};
  LMG_neighbourGaps(e.ctx, o, 1, &st);
  EXPECT_EQ(o->direction, DA_DIR_H);
  EXPECT_EQ(st.group[DA_GAP_LEFT].gapSum, 3u);
  EXPECT_EQ(st.group[DA_GAP_UP].count, 1u);
  // A rule on the left counts for nothing: the upper neighbour alone votes vertical.
  DA_REGION* o2 = e.leaf(100, 100, 109, 109);
  DA_REGION* rule = e.leaf(95, 0, 97, 400, DA_CLASS_VRULE);
  o2->left = rule, o2->up = up;
  o2->relation = 0x01 | 0x10 | 0x20;
  LMG_neighbourGaps(e.ctx, o2, 0, nullptr);
  EXPECT_EQ(o2->direction, DA_DIR_V);
}

// Candidates of stage 13 with their neighbours, then one of its walks.
std::vector<DA_OBJ*> withNeighbours(Engine& e, std::vector<DA_OBJ*> objs, uint16_t dist) {
  std::vector<DA_OBJ*> slots(objs.size() + 2, nullptr);
  for (size_t i = 0; i < objs.size(); ++i) {
    OBU_resetNeighbours(objs[i]);
    slots[i + 1] = objs[i];
  }
  OBU_sortObjectArray(e.ctx, &slots[1]);
  NBR_findNeighbours(e.ctx, &slots[1], dist, dist, nullptr, nullptr);
  return slots;
}

// Dashes two pixels thick count as flat pieces once half a small unit exceeds them.
TEST(Dashes, FiveDashesBecomeOneHorizontalRule) {
  Engine e;
  e.ctx->sizes.unitSmall = 6;
  e.withCharStats();
  std::vector<DA_OBJ*> dashes;
  for (int i = 0; i < 5; ++i) {
    DA_GROUP* g = TBR_newGroup(e.ctx, e.leaf(20 + 14 * i, 50, 29 + 14 * i, 51), DA_DIR_H);
    OBU_areaAppend(e.area, g);
    dashes.push_back(g);
  }
  DA_GROUP* lone = TBR_newGroup(e.ctx, e.leaf(300, 200, 309, 201), DA_DIR_H);
  OBU_areaAppend(e.area, lone);
  dashes.push_back(lone);
  std::vector<DA_OBJ*> slots = withNeighbours(e, dashes, 52);
  ASSERT_EQ(LMG_joinDashes(e.ctx, e.area, &slots[1]), 1);
  DA_OBJ* top = OBJ_top(dashes[0]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(OBJ_top(dashes[i]), top);
  EXPECT_EQ(top->cls, DA_CLASS_HRULE);
  EXPECT_EQ(e.area->charStat->hRules.first, top);
  EXPECT_EQ(lone->parent, nullptr);
  EXPECT_EQ(lone->cls, DA_CLASS_TEXT);
}

// A character (not a solid block: those are never plausible characters) written the other
// way than the lines above and below it takes their direction once it can join them.
TEST(GrowLines, ACharacterBetweenVerticalLinesTurnsVertical) {
  Engine e;
  auto letter = [&](int x, int y) {
    DA_REGION* r = e.leaf(x, y, x + 9, y + 9);
    r->ownPixels = r->filledPixels = 45;
    return r;
  };
  auto vline = [&](int y0, int y1) {
    DA_GROUP* g = TBR_newGroup(e.ctx, letter(30, y0), DA_DIR_V);
    for (int y = y0 + 12; y + 9 <= y1; y += 12) GRP_addMember(e.ctx, g, letter(30, y));
    OBU_areaAppend(e.area, g);
    return g;
  };
  DA_GROUP* above = vline(0, 45);
  DA_GROUP* below = vline(64, 120);
  DA_GROUP* mid = TBR_newGroup(e.ctx, letter(30, 50), DA_DIR_H);
  OBU_areaAppend(e.area, mid);
  std::vector<DA_OBJ*> slots = withNeighbours(e, {above, below, mid}, 52);
  ASSERT_EQ(mid->up, above);
  ASSERT_EQ(mid->down, below);
  ASSERT_EQ(LMG_growLines(e.ctx, e.area, &slots[1], e.region), 1);
  EXPECT_EQ(mid->direction, DA_DIR_V);
  EXPECT_EQ(OBJ_top(mid), OBJ_top(above));
  EXPECT_EQ(OBJ_top(mid), OBJ_top(below));
  EXPECT_EQ(OBJ_top(mid)->direction, DA_DIR_V);
}

TEST(PairTests, OverlapAlongNeverJoins) {
  Engine e;  // unitSmall 4
  DA_REGION* a = e.leaf(0, 0, 9, 11);
  DA_REGION* b = e.leaf(9, 0, 18, 11);  // shares column 9
  EXPECT_EQ(LMG_canJoinPair(e.ctx, a, b, DA_DIR_H, nullptr), 0);
  DA_REGION* c = e.leaf(11, 0, 20, 11);  // one blank column between
  uint16_t shape = 9;
  EXPECT_EQ(LMG_canJoinPair(e.ctx, a, c, DA_DIR_H, &shape), 1);
  EXPECT_EQ(shape, 1);
}

TEST(PairTests, ThinPairsAreJudgedByTheirTops) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 9, 2);   // 3 thick
  DA_REGION* b = e.leaf(12, 0, 21, 3);  // 4 thick
  EXPECT_EQ(LMG_canJoinPair(e.ctx, a, b, DA_DIR_H, nullptr), 0);  // no tops to go on with
  GRP_newGroup(e.ctx, a, DA_CLASS_TEXT);
  DA_GROUP* gb = GRP_newGroup(e.ctx, b, DA_CLASS_TEXT);
  GRP_addMember(e.ctx, gb, e.leaf(12, 4, 21, 12));  // the top is 13 thick
  DA_GROUP* ga = static_cast<DA_GROUP*>(a->parent);
  GRP_addMember(e.ctx, ga, e.leaf(0, 3, 9, 12));
  EXPECT_EQ(LMG_canJoinPair(e.ctx, a, b, DA_DIR_H, nullptr), 1);
}

TEST(PairTests, PlausibleOneMemberGroups) {
  Engine e;
  DA_GROUP* square = TBR_newGroup(e.ctx, e.leaf(0, 0, 19, 19), DA_DIR_H);
  static_cast<DA_REGION*>(square->firstChild)->filledPixels = 392;  // 98 %
  EXPECT_EQ(LMG_isPlausible(e.ctx, square), 0);
  DA_GROUP* tall = TBR_newGroup(e.ctx, e.leaf(0, 0, 19, 59), DA_DIR_H);
  static_cast<DA_REGION*>(tall->firstChild)->filledPixels = 1176;
  EXPECT_EQ(LMG_isPlausible(e.ctx, tall), 1);  // aspect 300
}

TEST(PairTests, DashPairsAndSameLineNeighbours) {
  Engine e;
  DA_REGION* d1 = e.leaf(0, 10, 9, 11);
  EXPECT_EQ(LMG_isDashPair(e.ctx, d1, e.leaf(21, 10, 30, 11), DA_DIR_H), 1);  // gap 12
  EXPECT_EQ(LMG_isDashPair(e.ctx, d1, e.leaf(26, 10, 35, 11), DA_DIR_H), 0);  // gap 17
  DA_REGION* a = e.leaf(0, 0, 9, 9);
  EXPECT_EQ(LMG_sameLineNeighbour(e.ctx, a, e.leaf(19, 0, 28, 9), DA_SIDE_RIGHT, 8), 1);  // gap 10
  EXPECT_EQ(LMG_sameLineNeighbour(e.ctx, a, e.leaf(20, 0, 29, 9), DA_SIDE_RIGHT, 8), 0);  // 11
}

}  // namespace
