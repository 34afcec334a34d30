// tests/layout/textjoin_test.cpp: the text operations the foundations call: filing groups into
// blocks and swallowing small blocks, the character-chain pair tests, and the obstacle test
// between two objects.
#include <gtest/gtest.h>

#include "layout/text/blockjoin.h"
#include "layout/text/charmerge.h"
#include "layout/text/inktests.h"
#include "layout/text/obstacle.h"
#include "layout/core/sides.h"
#include "tests/layout/objects_fixture.h"

namespace {

// The leaf covers rows 1 to 8, so it fits the first line, but its group starts out vertical. Both
// directions are checked because turning the group alone would leave a member that disagrees with
// it.
TEST(BlockJoin, OneMemberGroupTakesTheBlockDirection) {
  Engine e;
  DA_TEXTBLOCK* b = blockOf(e, {0, 20}, 10);
  DA_GROUP* g = TBR_newGroup(e.ctx, e.leaf(50, 1, 59, 8), DA_DIR_V);
  ASSERT_EQ(TBK_fileGroupInBlock(e.ctx, b, g), 1);
  EXPECT_EQ(g->direction, DA_DIR_H);
  EXPECT_EQ(g->firstChild->direction, DA_DIR_H);
  EXPECT_EQ(g->parent, b->firstChild);  // inside the first line's box
}

// The second distance is measured from the line as the first filing left it. Once the near group
// has joined, the line ends at 224, so the far group is 260 - 224 = 36 away, more than 2T = 20.
TEST(BlockJoin, NearGroupsJoinALineFarOnesMakeANewLine) {
  Engine e;
  DA_TEXTBLOCK* b = blockOf(e, {0}, 10);  // mean thickness T = 10
  DA_GROUP* near = TBR_newGroup(e.ctx, e.leaf(215, 1, 224, 9), DA_DIR_H);  // 15 beyond, < 2T
  ASSERT_EQ(TBK_fileGroupInBlock(e.ctx, b, near), 1);
  EXPECT_EQ(near->parent, b->firstChild);
  EXPECT_EQ(b->memberCount, 1u);
  DA_GROUP* far = TBR_newGroup(e.ctx, e.leaf(260, 1, 269, 9), DA_DIR_H);  // 36 beyond the end
  ASSERT_EQ(TBK_fileGroupInBlock(e.ctx, b, far), 1);
  EXPECT_EQ(b->memberCount, 2u);
  // Two steps up, because the new line is a box of its own between the block and the group.
  EXPECT_EQ(far->parent->parent, b);
  EXPECT_NE(far->parent, b->firstChild);
}

// The block is one 3 x 3 leaf lying in the gap between the group's two leaves, columns 100 to 102.
// The block record survives, but its content is replaced by a single line holding the group.
TEST(BlockJoin, ASmallBlockInsideALongGroupIsSwallowed) {
  Engine e;
  DA_TEXTBLOCK* b = TBR_newBlock(e.ctx, TBR_newLineOf(e.ctx, e.leaf(100, 5, 102, 7), DA_DIR_H));
  DA_GROUP* g = TBR_newGroup(e.ctx, e.leaf(0, 0, 99, 12), DA_DIR_H);
  GRP_addMember(e.ctx, g, e.leaf(103, 0, 300, 12));
  ASSERT_EQ(TBK_joinBlockAndLine(e.ctx, e.area, b, g, 1), 1);
  ASSERT_EQ(b->memberCount, 1u);
  DA_OBJ* line = b->firstChild;
  EXPECT_EQ(line, b->lastChild);
  EXPECT_EQ(line->firstChild, g);
  // The group's own two leaves plus the one that came out of the block.
  EXPECT_EQ(static_cast<DA_GROUP*>(g)->memberCount, 3u);
  EXPECT_EQ(b->box.x1, 300);
  // Pitch is a distance between lines, so it must fall to 0 when one line is left.
  EXPECT_EQ(b->pitch, 0);
}

// The last argument decides what becomes of the group record once its members have moved. Both
// values must file the members identically; they differ in whether the record returns to the pool
// or stays as a marker.
TEST(BlockJoin, ReleaseOrMarkAnEmptiedGroup) {
  for (int32_t release : {0, 1}) {
    SCOPED_TRACE(release);
    Engine e;
    DA_TEXTBLOCK* b = blockOf(e, {0, 20}, 10);
    DA_GROUP* line1 = static_cast<DA_GROUP*>(b->firstChild);
    // Two members written the other way: each is re-filed on its own, into the first line.
    DA_GROUP* g = TBR_newGroup(e.ctx, e.leaf(10, 2, 15, 7), DA_DIR_V);
    GRP_addMember(e.ctx, g, e.leaf(30, 2, 35, 7));
    ASSERT_EQ(TBK_joinBlockAndLine(e.ctx, e.area, b, g, release), 1);
    // The line had one member and gains two leaves directly, not a nested group.
    EXPECT_EQ(line1->memberCount, 3u);
    EXPECT_EQ(g->firstChild, nullptr);
    if (release) {
      // This must be the first group created after the release, since another one made in between
      // would take the record instead.
      EXPECT_EQ(TBR_newGroup(e.ctx, e.leaf(0, 0, 1, 1), DA_DIR_H), g);  // the record is reused
    } else {
      EXPECT_TRUE(g->flags & DA_FLAG_MERGED);
      // A kept record points at the block that took its members, so code still holding the old
      // pointer can follow it there.
      EXPECT_EQ(g->parent, b);
      EXPECT_EQ(g->list, DA_LIST_LINES);
    }
  }
}

TEST(CharacterChains, OverlapsAlongTheLine) {
  Engine e;  // unitSmall 4, unitLarge 38
  DA_REGION* a = e.leaf(0, 0, 9, 11);
  // Shares just column 9 with a. No picture class is given here, and one column is enough to
  // refuse the pair.
  DA_REGION* b = e.leaf(9, 0, 18, 11);
  EXPECT_EQ(RMG_canJoinChars(e.ctx, a, b, DA_DIR_H), 0);
  DA_REGION* piece = e.leaf(7, 2, 16, 9, DA_CLASS_PICTURE);  // overlaps a by 3 columns
  EXPECT_EQ(RMG_canJoinChars(e.ctx, a, piece, DA_DIR_H), 1);  // a is 12 across: 8 < 12 < 19
  DA_REGION* thin = e.leaf(0, 30, 9, 37);  // 8 across: not above 2 x unitSmall
  // Reaches over columns 7 to 9 as well, so the overlap matches that of the accepted pair.
  DA_REGION* piece2 = e.leaf(7, 31, 16, 36, DA_CLASS_PICTURE);
  EXPECT_EQ(RMG_canJoinChars(e.ctx, thin, piece2, DA_DIR_H), 0);
}

// The gap is a plain difference of edges: 55 - 19 = 36, although 35 blank columns lie between. At
// 56 it becomes 37 and the pair is refused. The size difference is 12 both times, so the gap alone
// decides.
TEST(CharacterChains, AlignedSizesThreeUnitsApart) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 19, 35);   // 36 across
  DA_REGION* n = e.leaf(55, 0, 74, 23);  // 24 across: differs by 12 = 3 x unitSmall
  EXPECT_EQ(RMG_canJoinChars(e.ctx, a, n, DA_DIR_H), 1);  // gap 36 = a's extent across
  DA_REGION* m = e.leaf(56, 0, 75, 23);  // one column further
  EXPECT_EQ(RMG_canJoinChars(e.ctx, a, m, DA_DIR_H), 0);
}

TEST(CharacterChains, PicturePiecesThatBlockTheMerge) {
  Engine e;
  DA_REGION* solid = e.leaf(0, 0, 29, 9, DA_CLASS_PICTURE);
  // The box holds 30 x 10 = 300 pixels, so 279 is 93 % and the 276 below is 92 %. The limit lies
  // between them.
  solid->filledPixels = 279;  // 93 %
  EXPECT_EQ(RMG_isPictureLike(e.ctx, solid), 1);
  DA_REGION* less = e.leaf(0, 0, 29, 9, DA_CLASS_PICTURE);
  less->filledPixels = 276;  // 92 %, no run rows: no straight side
  EXPECT_EQ(RMG_isPictureLike(e.ctx, less), 0);
  DrawnPage p(200, 100);
  p.fill(20, 20, 21, 29);  // a U: three straight sides, a third of its box inked
  p.fill(48, 20, 49, 29);
  // The strokes overlap at the corners so that extraction finds one leaf. It has 20 + 20 + 52 = 92
  // inked pixels of 300, far too few for the share test, so its sides must decide.
  p.fill(20, 28, 49, 29);
  ASSERT_TRUE(p.extract());
  DA_REGION* u = p.inkAt(20, 25);
  // Gives the drawn leaf the class of the two made by hand.
  u->cls = DA_CLASS_PICTURE;
  EXPECT_EQ(RMG_isPictureLike(p.ctx, u), 1);
  EXPECT_EQ(EDG_countStraightSides(p.ctx, u), 3);
}

// Both squares are 40 pixels wide, share their rows and stand close together, so they look like
// neighbours. The call still returns 1: that reports a completed pass, not a merge.
TEST(CharacterChains, NoMergeWithoutEnoughCandidates) {
  Engine e;
  DA_REGION* c = e.filed(0, 0, 39, 39);
  DA_GROUP* g = TBR_newGroup(e.ctx, e.leaf(50, 0, 89, 39), DA_DIR_H);
  OBU_areaAppend(e.area, g);
  ASSERT_EQ(RMG_mergeCharacters(e.ctx, e.area), 1);
  EXPECT_EQ(c->parent, nullptr);
  EXPECT_EQ(g->memberCount, 1u);
}

TEST(Obstacles, SameTopIsAlwaysBlocked) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 9, 9);
  DA_REGION* b = e.leaf(12, 0, 21, 9);
  DA_GROUP* g = GRP_newGroup(e.ctx, a, DA_CLASS_TEXT);
  GRP_addMember(e.ctx, g, b);
  // Columns 10 and 11 between the leaves are empty, so the answer does not come from an object in
  // the way. Here both leaves belong to one text group; the pair in the next test also starts at
  // row 0, but has no group and can be free.
  EXPECT_EQ(BMG_isBlocked(e.ctx, e.area, a, b, e.region, nullptr), 1);
}

TEST(Obstacles, WhatLiesInTheSpace) {
  struct Case {
    const char* name;
    uint8_t cls;
    DA_BOX16 box;
    int32_t blocked;
  } cases[] = {
      {"a speck of noise", DA_CLASS_NOISE, {40, 4, 42, 6}, 0},
      {"a picture a small unit wide", DA_CLASS_PICTURE, {40, 2, 43, 6}, 1},
      {"a figure sticking out (no run rows: ink everywhere)", DA_CLASS_FIGURE, {40, 5, 45, 60}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case keeps the object of an earlier case out of the list.
    Engine e;
    DA_REGION* a = e.filed(0, 0, 9, 9);
    DA_REGION* b = e.filed(80, 0, 89, 9);
    DA_REGION* x = e.leaf(c.box.x0, c.box.y0, c.box.x1, c.box.y1, c.cls);
    // The space runs over columns 10 to 79 and rows 0 to 9. The three objects go into the same
    // list, so class, size and position make the difference.
    OBU_fileIn(e.area, DA_LIST_NONTEXT1, x);
    EXPECT_EQ(BMG_isBlocked(e.ctx, e.area, a, b, e.region, nullptr), c.blocked);
  }
}

TEST(Obstacles, ARuleBlocksOnlyWhereItsInkIs) {
  DrawnPage p(300, 200);
  p.fill(50, 0, 52, 150);    // an L: a bar down the left,
  p.fill(52, 148, 200, 150);  // and a foot along the bottom
  ASSERT_TRUE(p.extract());
  DA_REGION* rule = p.inkAt(51, 100);
  ASSERT_NE(rule, nullptr);
  // The area of this engine will hold a leaf taken from the page, so the page is declared first
  // and destroyed last.
  Engine e;
  // The rule lists live in the character statistics, which must exist before a rule is filed.
  e.withCharStats();
  rule->cls = DA_CLASS_VRULE;
  OBU_fileIn(e.area, DA_LIST_VRULES, rule);
  DA_REGION* a = e.filed(60, 30, 69, 39);
  DA_REGION* b = e.filed(190, 30, 199, 39);
  EXPECT_EQ(BMG_isBlocked(e.ctx, e.area, a, b, e.region, nullptr), 0);  // inside its box only
  // Rows 141 to 149 take in the foot's rows 148 and 149, while the first pair at rows 30 to 39
  // passes well above it.
  DA_REGION* c = e.filed(60, 141, 69, 149);
  DA_REGION* d = e.filed(190, 141, 199, 149);
  EXPECT_EQ(BMG_isBlocked(e.ctx, e.area, c, d, e.region, nullptr), 1);  // across its foot
}

TEST(Obstacles, BlocksInsideAreChainedBlocksOutsideBlock) {
  Engine e;
  DA_REGION* a = e.filed(0, 0, 9, 49);
  DA_REGION* b = e.filed(90, 0, 99, 49);
  DA_TEXTBLOCK* inside = TBR_newBlock(e.ctx, TBR_newLineOf(e.ctx, e.leaf(30, 10, 60, 19), DA_DIR_H));
  OBU_areaAppend(e.area, inside);
  uint16_t whole = 0;
  EXPECT_EQ(BMG_isBlocked(e.ctx, e.area, a, b, e.region, &whole), 0);
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(a->chain, inside);
  // Without this, the last check would see the link left by the first call rather than the result
  // of the second.
  OBU_clearChainLinks(a);
  // Rows 40 to 70 run past row 49, where both leaves end.
  DA_TEXTBLOCK* out = TBR_newBlock(e.ctx, TBR_newLineOf(e.ctx, e.leaf(30, 40, 60, 70), DA_DIR_H));
  OBU_areaAppend(e.area, out);
  EXPECT_EQ(BMG_isBlocked(e.ctx, e.area, a, b, e.region, &whole), 1);
  // The inside block is still filed and could be chained by itself, so a blocked answer must leave
  // no partial chain behind.
  EXPECT_EQ(a->chain, nullptr);
}

// Inside a frame the space must not meet the frame's ink.
TEST(Obstacles, TheFrameAroundTheRegion) {
  DrawnPage p(300, 200);
  p.frame(20, 20, 279, 179, 3);
  // Starts at row 22, the last row of the frame's upper bar, so the spur and the frame become one
  // leaf.
  p.fill(150, 22, 152, 60);  // a spur of the frame reaching down into it
  ASSERT_TRUE(p.extract());
  DA_REGION* frame = p.inkAt(21, 100);
  ASSERT_NE(frame, nullptr);
  DA_REGION* inside = frame->innerFirst;
  ASSERT_NE(inside, nullptr);
  Engine e;
  DA_REGION* a = e.filed(100, 40, 109, 49);
  DA_REGION* b = e.filed(190, 40, 199, 49);
  // The links from region to frame to root are set by hand, and the frame is in none of the area's
  // lists.
  inside->container = frame;
  frame->container = p.ctx->root;
  EXPECT_EQ(BMG_boxMeetsObstacle(e.ctx, e.area, a, b, nullptr, inside), 1);
  // The spur ends at row 60, so at rows 100 to 109 the space is clear although it lies inside the
  // frame's box.
  DA_REGION* c = e.filed(100, 100, 109, 109);
  DA_REGION* d = e.filed(190, 100, 199, 109);
  EXPECT_EQ(BMG_boxMeetsObstacle(e.ctx, e.area, c, d, nullptr, inside), 0);
}

}  // namespace
