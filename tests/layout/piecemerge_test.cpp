// tests/layout/piecemerge_test.cpp: picture and figure pieces merged with each other and with
// text (stage 14), text blocks joined across the object between them (stage 15), and the
// character chains, which never go on from a partner already in their own group.
#include <gtest/gtest.h>

#include "layout/core/stages.h"
#include "layout/text/charmerge.h"
#include "layout/text/piecemerge.h"
#include "tests/layout/objects_fixture.h"

namespace {

// A DA_OBJARRAY of the objects, in the order given.
DA_OBJ** arrayOf(Engine& e, const std::vector<DA_OBJ*>& objs) {
  DA_OBJ** a = OBU_newObjArray(e.ctx, objs.size());
  for (size_t i = 0; i < objs.size(); ++i) a[i] = objs[i];
  return a;
}

TEST(PictureMerge, APiecePairJoinsOnlyWithALargerNeighbourBehind) {
  // The neighbour is 1.8 times as large across, both below unitLarge, aligned and overlapping
  // along: taken from behind (left), not ahead (right); not at all when they do not overlap.
  struct Case {
    const char* name;
    DA_BOX16 neighbour;
    bool left;
    bool joined;
  };
  const Case cases[] = {
      {"left, overlapping", {5, 6, 21, 23}, true, true},
      {"right, overlapping", {28, 6, 44, 23}, false, false},
      {"left, apart", {2, 6, 18, 23}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    unitsAt75dpi(e);
    DA_REGION* o = e.filed(20, 10, 29, 19, DA_CLASS_PICTURE);
    DA_REGION* p = e.filed(c.neighbour.x0, c.neighbour.y0, c.neighbour.x1, c.neighbour.y1,
                           DA_CLASS_PICTURE);
    o->direction = DA_DIR_H;
    (c.left ? o->left : o->right) = p;
    ASSERT_EQ(RMG_joinNonTextPairs(e.ctx, e.area, arrayOf(e, {o})), 1);
    EXPECT_EQ(OBJ_top(o) == OBJ_top(p), c.joined);
    if (c.joined) {
      EXPECT_EQ(OBJ_top(o)->cls, DA_CLASS_PICTURE);
      EXPECT_TRUE(o->leafFlags & DA_LEAF_PICTUREMEMBER);
    }
  }
}

TEST(PictureMerge, APieceJoinsTextUnlessABlockLiesBetween) {
  for (bool blockBetween : {false, true}) {
    SCOPED_TRACE(blockBetween ? "block between" : "free");
    Engine e;
    unitsAt75dpi(e);
    DA_REGION* o = e.filed(0, 0, 9, 9, DA_CLASS_PICTURE);
    o->ownPixels = 60;  // not a solid blot
    DA_REGION* f = e.filed(16, 0, 25, 9);
    if (blockBetween) hBlockAt(e, 11, 14, {2}, 6);
    o->direction = DA_DIR_H;
    f->direction = DA_DIR_H;
    o->right = f;
    o->relation = 0x04;
    ASSERT_EQ(RMG_mergeNonTextChains(e.ctx, e.area, e.region, arrayOf(e, {o, f})), 1);
    EXPECT_EQ(OBJ_top(o) == OBJ_top(f), !blockBetween);
    if (!blockBetween) {
      EXPECT_EQ(OBJ_top(o)->cls, DA_CLASS_TEXT);
    }
  }
}

TEST(PictureMerge, ACompactPieceBetweenLinesOfTheOtherWayIsTurned) {
  Engine e;
  unitsAt75dpi(e);
  DA_REGION* o = e.filed(50, 20, 59, 29, DA_CLASS_PICTURE);
  DA_GROUP* line = hGroupAt(e, 0, 20, 45, 29);  // 46 x 10: a long horizontal line
  DA_REGION* above = e.filed(50, 5, 59, 14);
  o->direction = DA_DIR_V;
  o->left = line;
  EXPECT_EQ(RMG_shouldReorient(e.ctx, o), 0);  // nothing above or below
  o->up = above;
  EXPECT_EQ(RMG_shouldReorient(e.ctx, o), 1);
  line->direction = DA_DIR_V;
  EXPECT_EQ(RMG_shouldReorient(e.ctx, o), 0);
}

TEST(PictureMerge, TextMergedAlongTakesItsNextNeighbour) {
  Engine e;
  unitsAt75dpi(e);
  DA_GROUP* x = groupOfBoxes(e, {{0, 0, 9, 9}, {12, 0, 21, 9}}, DA_DIR_H);
  DA_REGION* big = e.filed(24, 0, 150, 130, DA_CLASS_FIGURE);  // too large to follow a line
  DA_REGION* member = static_cast<DA_REGION*>(x->firstChild);
  ASSERT_EQ(RMG_joinAlongLine(e.ctx, e.area, member, big, e.region), 1);
  EXPECT_EQ(big->parent, nullptr);
  ASSERT_EQ(RMG_joinAlongLine(e.ctx, e.area, member, nullptr, e.region), 1);
}

// A chain step whose partner is already inside the chain's group joins nothing and must end
// the chain there: before, the chain went on from the partner's stale neighbour and turned
// an unrelated object to its own direction.
TEST(CharacterChains, AChainEndsAtAPartnerAlreadyInItsGroup) {
  Engine e;
  unitsAt75dpi(e);
  DA_GROUP* line = groupOfBoxes(e, {{0, 0, 9, 11}, {12, 0, 21, 11}, {24, 0, 33, 11}}, DA_DIR_H);
  OBU_areaAppend(e.area, line);
  // A small picture piece already inside the line (its class kept), still named as the line's
  // left neighbour: the pair test accepts it, and joining it changes nothing.
  DA_REGION* piece = e.leaf(2, 3, 4, 5, DA_CLASS_PICTURE);
  GRP_addMember(e.ctx, line, piece);
  piece->cls = DA_CLASS_PICTURE;
  ASSERT_EQ(RMG_canJoinChars(e.ctx, line, piece, DA_DIR_H), 1);
  DA_REGION* beyond = e.filed(300, 0, 305, 30);
  beyond->direction = DA_DIR_V;
  line->left = piece;
  line->relation = 0x01;
  piece->left = beyond;
  ASSERT_EQ(RMG_mergeCharacterChains(e.ctx, e.area, arrayOf(e, {line})), 1);
  EXPECT_EQ(beyond->direction, DA_DIR_V);
  EXPECT_EQ(beyond->parent, nullptr);
}

TEST(BlockBridging, TwoBlocksAreLeftAlone) {
  Engine e;
  unitsAt75dpi(e);
  hBlockAt(e, 0, 49, {0}, 10);
  hBlockAt(e, 59, 109, {0}, 10);
  DA_REGION* x = e.filed(50, 1, 58, 8);
  ASSERT_EQ(RMG_mergeTextBlocks(e.ctx, e.area, e.region), 1);
  EXPECT_EQ(x->parent, nullptr);
  EXPECT_EQ(countList(e.area->blocks), 2u);
}

TEST(BlockBridging, ACharacterBetweenTwoBlocksJoinsThem) {
  for (bool ruleInTheWay : {false, true}) {
    SCOPED_TRACE(ruleInTheWay ? "rule beyond the character" : "free");
    Engine e;
    unitsAt75dpi(e);
    if (ruleInTheWay) e.withCharStats();
    DA_TEXTBLOCK* p = hBlockAt(e, 0, 49, {0}, 10);
    DA_TEXTBLOCK* q = hBlockAt(e, 59, 109, {0}, 10);
    hBlockAt(e, 400, 600, {400, 420}, 10);  // the stage needs three blocks
    DA_REGION* x = e.filed(50, 1, 58, 8);   // one pixel from each block
    if (ruleInTheWay) OBU_fileIn(e.area, DA_LIST_VRULES, e.leaf(80, 0, 81, 9, DA_CLASS_VRULE));
    ASSERT_EQ(RMG_mergeTextBlocks(e.ctx, e.area, e.region), 1);
    EXPECT_EQ(OBJ_top(x), p);
    // A block merged away goes back to the free list: the survivor's extent tells.
    EXPECT_EQ(p->box.x1, ruleInTheWay ? 58 : 109);
    if (ruleInTheWay) {
      EXPECT_EQ(q->parent, nullptr);
    }
    EXPECT_EQ(countList(e.area->blocks), ruleInTheWay ? 3u : 2u);
  }
}

TEST(BlockBridging, TheGapAlongMustStayBelowUnitSmall) {
  for (int gap : {3, 4}) {
    SCOPED_TRACE(gap);
    Engine e;
    unitsAt75dpi(e);
    DA_TEXTBLOCK* p = hBlockAt(e, 0, 49, {0}, 10);
    DA_TEXTBLOCK* q = hBlockAt(e, 61, 109, {0}, 10);
    DA_REGION* x = e.leaf(49 + gap, 1, 58, 8);
    EXPECT_EQ(RMG_bridgesAlong(e.ctx, x, p, q), gap < 4 ? 1 : 0);
  }
}

TEST(BlockBridging, AMultiLineBlockIsNeverTheObjectBetween) {
  Engine e;
  unitsAt75dpi(e);
  DA_TEXTBLOCK* p = hBlockAt(e, 0, 49, {0, 12}, 10);
  DA_TEXTBLOCK* q = hBlockAt(e, 62, 109, {0, 12}, 10);
  hBlockAt(e, 400, 600, {400}, 10);
  DA_TEXTBLOCK* mid = hBlockAt(e, 51, 60, {0, 12}, 10);
  ASSERT_EQ(RMG_mergeTextBlocks(e.ctx, e.area, e.region), 1);
  EXPECT_EQ(mid->parent, nullptr);
  (void)p, (void)q;
}

}  // namespace
