// tests/layout/textcuts_test.cpp: cutting line groups and text blocks at an obstacle, the
// cutting stages at rules, non-text objects and boxes, and the block and group conversions.
#include <gtest/gtest.h>

#include "layout/core/stages.h"
#include "layout/text/blockcut.h"
#include "layout/text/conversions.h"
#include "layout/text/inktests.h"
#include "layout/text/linecut.h"
#include "layout/text/obstaclecuts.h"
#include "layout/text/piecechain.h"
#include "tests/layout/objects_fixture.h"

namespace {

// A horizontal line group of solid leaves with the given x ranges, rows y0..y1.
DA_GROUP* lineOf(Engine& e, std::initializer_list<std::pair<int, int>> xs, int y0, int y1) {
  std::vector<DA_BOX16> boxes;
  for (auto [x0, x1] : xs) boxes.push_back({uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)});
  return groupOfBoxes(e, boxes, DA_DIR_H);
}

// A horizontal block of lines at the given rows (thickness 8), each of leaves at the x ranges.
DA_TEXTBLOCK* blockOfLines(Engine& e, std::initializer_list<int> tops,
                           std::initializer_list<std::pair<int, int>> xs) {
  std::vector<DA_GROUP*> groups;
  for (int y : tops) groups.push_back(lineOf(e, xs, y, y + 7));
  return blockOfGroups(e, groups);
}

// No block or line of the area reaches into the columns x0..x1.
void expectClearOf(const Engine& e, int x0, int x1) {
  for (const DA_OBJLIST* l : {&e.area->blocks, &e.area->lines})
    for (const DA_OBJ* o = l->first; o; o = o->nextSibling)
      EXPECT_TRUE(o->box.x1 < x0 || o->box.x0 > x1) << o->box.x0 << ".." << o->box.x1;
}

std::vector<DA_OBJ*> chainOf(const DA_OBJLIST& c) {
  std::vector<DA_OBJ*> v;
  for (DA_OBJ* o = c.first; o && v.size() < 1000; o = o->next) v.push_back(o);
  return v;
}

// A leaf's ink is its stored run rows; a leaf without them is ink over its whole box, so a cut
// at it never reads a missing row and never takes it for blank.
TEST(InkTests, RunRowsOrTheWholeBoxOfALeafWithoutThem) {
  DrawnPage p(100, 100);
  p.fill(10, 10, 50, 12);  // an L: a bar along the top and one down the left
  p.fill(10, 10, 12, 50);
  ASSERT_TRUE(p.extract());
  DA_REGION* ell = p.inkAt(11, 30);
  ASSERT_NE(ell, nullptr);
  ASSERT_NE(ell->rowTable, nullptr);
  EXPECT_EQ(RSP_boxHitsInk({30, 30, 45, 45}, ell), 0);  // inside the box, off the ink
  EXPECT_EQ(RSP_boxHitsInk({30, 11, 45, 45}, ell), 1);
  DA_BOX16 ink = RSP_EMPTY_BOX;
  RSP_inkBoxIn({30, 0, 60, 60}, ell, &ink);
  EXPECT_EQ(ink.x0, 30);
  EXPECT_EQ(ink.y0, 10);
  EXPECT_EQ(ink.x1, 50);
  EXPECT_EQ(ink.y1, 12);

  Engine e;
  DA_REGION* bare = e.leaf(10, 10, 50, 50);
  ASSERT_EQ(bare->rowTable, nullptr);
  EXPECT_EQ(RSP_boxHitsInk({30, 30, 45, 45}, bare), 1);
  EXPECT_EQ(RSP_boxHitsInk({60, 30, 70, 45}, bare), 0);
  ink = RSP_EMPTY_BOX;
  RSP_inkBoxIn({30, 0, 60, 40}, bare, &ink);
  EXPECT_EQ(ink.x0, 30);
  EXPECT_EQ(ink.y0, 10);
  EXPECT_EQ(ink.x1, 50);
  EXPECT_EQ(ink.y1, 40);
}

TEST(LineCut, AMemberUnderTheBoxIsCutOutByColumns) {
  Engine e;
  DA_GROUP* g = lineOf(e, {{0, 9}, {20, 29}, {40, 49}, {60, 69}, {80, 89}}, 0, 9);
  DA_OBJLIST out{};
  uint32_t count = 0;
  ASSERT_EQ(RSP_cutAtBox(e.ctx, &out, g, DA_BOX16{38, 0, 51, 30}, nullptr, &count), 1);
  const std::vector<DA_OBJ*> pieces = chainOf(out);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_GE(count, 1u);
  size_t middles = 0;
  for (DA_OBJ* p : pieces)
    if (p->box.x0 == 40 && p->box.x1 == 49) {
      ++middles;
      EXPECT_EQ(static_cast<DA_GROUP*>(p)->memberCount, 1u);
    }
  EXPECT_EQ(middles, 1u);
}

TEST(LineCut, RowsBeforeColumns) {
  Engine e;
  // Two members above and one below the box, a free row between each and the box.
  DA_GROUP* g = lineOf(e, {{0, 9}, {20, 29}}, 0, 9);
  DA_REGION* low = e.leaf(0, 30, 29, 39);
  GRP_addMember(e.ctx, g, low);
  DA_OBJLIST out{};
  uint32_t count = 0;
  ASSERT_EQ(RSP_cutGroupOnce(e.ctx, &out, g, DA_BOX16{0, 12, 29, 27}, &count), 1);
  EXPECT_EQ(count, 1u);
  const std::vector<DA_OBJ*> pieces = chainOf(out);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0]->box.y1, 9);  // the upper members, kept together: a row cut
  EXPECT_EQ(static_cast<DA_GROUP*>(pieces[0])->memberCount, 2u);
  EXPECT_EQ(pieces[1]->firstChild, low);
}

TEST(LineCut, OneMemberAndFlatMembers) {
  Engine e;
  DA_GROUP* one = TBR_newGroup(e.ctx, e.leaf(0, 0, 50, 9), DA_DIR_H);
  DA_OBJLIST out{};
  uint32_t count = 0;
  ASSERT_EQ(RSP_cutAtBox(e.ctx, &out, one, DA_BOX16{20, 0, 30, 9}, nullptr, &count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(out.first, nullptr);
  // A member one row high marks no row: the row it lies on is free for a cut.
  DA_GROUP* g = TBR_newGroup(e.ctx, e.leaf(0, 0, 9, 9), DA_DIR_H);
  GRP_addMember(e.ctx, g, e.leaf(0, 10, 9, 10));
  GRP_addMember(e.ctx, g, e.leaf(0, 11, 9, 20));
  ASSERT_EQ(RSP_cutGroupOnce(e.ctx, &out, g, DA_BOX16{0, 12, 9, 20}, &count), 1);
  EXPECT_EQ(count, 1u);
  const std::vector<DA_OBJ*> pieces = chainOf(out);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(static_cast<DA_GROUP*>(pieces[0])->memberCount, 2u);
}

TEST(LineCut, AClipWhoseInkMissesAPieceStopsTheCutting) {
  DrawnPage p(200, 100);
  p.fill(44, 0, 45, 9);  // a thin bar over the third member of the upper row only
  ASSERT_TRUE(p.extract());
  const DA_REGION* bar = p.inkAt(44, 5);
  ASSERT_NE(bar, nullptr);
  for (const DA_OBJ* clip : {static_cast<const DA_OBJ*>(nullptr), static_cast<const DA_OBJ*>(bar)}) {
    SCOPED_TRACE(clip ? "clip" : "no clip");
    Engine e;
    DA_GROUP* g = lineOf(e, {{0, 9}, {20, 29}, {40, 49}, {60, 69}}, 0, 9);
    for (int x : {0, 20, 40, 60}) GRP_addMember(e.ctx, g, e.leaf(x, 30, x + 9, 39));
    DA_OBJLIST out{};
    uint32_t count = 0;
    ASSERT_EQ(RSP_cutAtBox(e.ctx, &out, g, DA_BOX16{35, 0, 55, 39}, clip, &count), 1);
    // The middle column comes out first; only the bar's ink parts its two members further.
    EXPECT_EQ(chainOf(out).size(), clip ? 4u : 3u);
  }
}

// A horizontal block of one-leaf lines at the given rows (thickness 8), x 0 to 200.
DA_TEXTBLOCK* stack(Engine& e, std::initializer_list<int> tops) { return blockOf(e, tops, 8); }

TEST(BlockCut, FiveLinesCutAcrossAroundTheThird) {
  Engine e;
  DA_TEXTBLOCK* b = stack(e, {0, 12, 24, 36, 48});
  DA_OBJLIST out{};
  uint32_t count = 0;
  ASSERT_EQ(BCT_cutBlockOnce(e.ctx, &out, b, DA_BODYBOX{50, 22, 60, 33}, &count), 1);
  EXPECT_EQ(count, 1u);
  const std::vector<DA_OBJ*> pieces = chainOf(out);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0]->box.y0, 0);   // before: lines 1 and 2
  EXPECT_EQ(pieces[0]->box.y1, 19);
  EXPECT_EQ(pieces[1]->box.y0, 36);  // after: lines 4 and 5
  EXPECT_EQ(pieces[2]->box.y0, 24);  // middle: line 3
  EXPECT_EQ(pieces[2]->box.y1, 31);
  for (DA_OBJ* piece : pieces) EXPECT_EQ(static_cast<DA_TEXTBLOCK*>(piece)->generation, 1);
}

TEST(BlockCut, BesideTheObstacleTouchingLinesAreCutAlong) {
  Engine e;
  // Lines touching each other across (no free row); the middle one ends before the obstacle,
  // the others run past it with word gaps.
  DA_TEXTBLOCK* b = blockOfGroups(e, {lineOf(e, {{0, 40}, {60, 100}, {120, 160}}, 0, 8),
                                       lineOf(e, {{0, 40}}, 8, 16),
                                       lineOf(e, {{0, 40}, {60, 100}, {120, 160}}, 16, 24)});
  DA_OBJLIST out{};
  uint32_t count = 0;
  ASSERT_EQ(BCT_cutBlockOnce(e.ctx, &out, b, DA_BODYBOX{70, 9, 90, 14}, &count), 1);
  ASSERT_GE(count, 2u);
  const std::vector<DA_OBJ*> pieces = chainOf(out);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0]->box.x1, 40);  // the outer lines were split at their word gap
  EXPECT_EQ(static_cast<DA_GROUP*>(pieces[0])->memberCount, 3u);
  EXPECT_EQ(pieces[1]->box.x0, 60);
  EXPECT_EQ(static_cast<DA_GROUP*>(pieces[1])->memberCount, 2u);
}

TEST(BlockCut, AMemberAcrossTheBandEdgeEndsTheSplit) {
  Engine e;
  DA_GROUP* g = lineOf(e, {{0, 40}, {45, 60}, {70, 90}}, 0, 8);
  DA_TEXTBLOCK* b = TBR_newBlock(e.ctx, TBR_newLine(e.ctx, g));
  DA_OBJLIST out{};
  uint32_t count = 0;
  // The second member straddles the band's start: the split line made from it would stick out
  // again and again if it were split once more.
  ASSERT_EQ(BCT_splitBlockAlong(e.ctx, &out, b, DA_BODYBOX{50, 0, 100, 8}, &count), 1);
  const std::vector<DA_OBJ*> pieces = chainOf(out);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0]->box.x1, 40);
  EXPECT_EQ(pieces[1]->box.x0, 45);
}

TEST(BlockCut, AtAnObjectPiecesOnTheInkBecomeLineGroups) {
  DrawnPage p(300, 100);
  p.fill(100, 15, 140, 28);  // a blot over the second and third lines' middle
  ASSERT_TRUE(p.extract());
  DA_REGION* blot = p.inkAt(110, 25);
  ASSERT_NE(blot, nullptr);
  Engine e;
  DA_TEXTBLOCK* b = stack(e, {0, 12, 24, 36, 48});
  const uint32_t before = uint32_t(countList(e.area->lines));
  ASSERT_EQ(BCT_cutBlockAtObject(e.ctx, e.area, b, TBR_bodyOf(blot->box, DA_DIR_H), blot), 1);
  OBU_areaUnlink(e.area, b);
  EXPECT_TRUE(listSound(e.area->blocks.first, e.area->blocks.last));
  EXPECT_TRUE(listSound(e.area->lines.first, e.area->lines.last));
  // Lines 1 and 4-5 stay blocks; lines 2 and 3, whose boxes meet the blot, are line groups now.
  EXPECT_EQ(countList(e.area->lines), before + 2);
  for (DA_OBJ* l = e.area->lines.first; l; l = l->nextSibling) EXPECT_EQ(l->kind, DA_KIND_GROUP);
  for (DA_OBJ* k = e.area->blocks.first; k; k = k->nextSibling) EXPECT_FALSE(RSP_boxHitsInk(k->box, blot));
}

TEST(RuleCuts, ASpanningRuleIsTakenAndAShortOneInsideALineBecomesText) {
  DrawnPage p(300, 100);
  p.fill(100, 0, 101, 59);  // spans the block's rows, in its lines' word gap
  p.fill(20, 3, 29, 4);     // short, lies inside the first line
  p.fill(150, 0, 151, 19);  // shorter, crossing the first lines only
  ASSERT_TRUE(p.extract());
  DA_REGION* tall = p.inkAt(100, 30);
  DA_REGION* dash = p.inkAt(25, 3);
  DA_REGION* shorter = p.inkAt(150, 10);
  ASSERT_TRUE(tall && dash && shorter);
  Engine e;
  e.withCharStats();
  DA_TEXTBLOCK* b = blockOfLines(e, {0, 12, 24, 36, 52}, {{0, 90}, {110, 200}});
  ASSERT_EQ(b->box.y1, 59);
  tall->cls = shorter->cls = DA_CLASS_VRULE;
  dash->cls = DA_CLASS_HRULE;
  OBU_fileIn(e.area, DA_LIST_HRULES, dash);
  OBU_fileIn(e.area, DA_LIST_VRULES, shorter);
  OBU_fileIn(e.area, DA_LIST_VRULES, tall);
  ASSERT_EQ(RSP_splitAtRules(e.ctx, e.area), 1);
  EXPECT_EQ(dash->cls, DA_CLASS_TEXT);
  EXPECT_EQ(countList(e.area->charStat->hRules), 0u);
  EXPECT_EQ(countList(e.area->charStat->vRules), 2u);
  expectClearOf(e, 100, 101);  // the rule spanning the block is the one it was cut at
  EXPECT_TRUE(listSound(e.area->lines.first, e.area->lines.last));
}

TEST(NonTextCuts, PicturesTakeTheLinesTheyTouch) {
  DrawnPage p(300, 100);
  p.fill(40, 0, 49, 30);  // a picture reaching into the middle character of a line
  ASSERT_TRUE(p.extract());
  DA_REGION* pic = p.inkAt(45, 10);
  ASSERT_NE(pic, nullptr);
  Engine e;
  pic->cls = DA_CLASS_PICTURE;
  OBU_fileIn(e.area, DA_LIST_NONTEXT1, pic);
  DA_GROUP* line = lineOf(e, {{0, 9}, {20, 29}, {40, 49}, {60, 69}, {80, 89}}, 22, 31);
  OBU_fileIn(e.area, DA_LIST_LINES, line);
  DA_GROUP* lone = TBR_newGroup(e.ctx, e.leaf(42, 5, 47, 12), DA_DIR_H);  // one member on it
  OBU_fileIn(e.area, DA_LIST_LINES, lone);
  ASSERT_EQ(RSP_splitAtNonText(e.ctx, e.area), 1);
  EXPECT_EQ(lone->cls, DA_CLASS_PICTURE);
  EXPECT_EQ(e.area->nonText2.first, lone);
  for (DA_OBJ* o = e.area->nonText1.first; o; o = o->nextSibling) EXPECT_EQ(o->kind, DA_KIND_LEAF);
  for (DA_OBJ* o = e.area->nonText2.first; o; o = o->nextSibling) EXPECT_NE(o->kind, DA_KIND_LEAF);
  // The middle character went with the picture; the others stay text lines.
  size_t text = 0;
  for (DA_OBJ* l = e.area->lines.first; l; l = l->nextSibling) {
    EXPECT_FALSE(l->box.x0 <= 49 && 40 <= l->box.x1);
    text += static_cast<DA_GROUP*>(l)->memberCount;
  }
  EXPECT_EQ(text, 4u);
  EXPECT_TRUE(listSound(e.area->nonText1.first, e.area->nonText1.last));
  EXPECT_TRUE(listSound(e.area->nonText2.first, e.area->nonText2.last));
}

TEST(BoxCuts, BandPiecesAreNotCutAndTheInnerCountBoundsTheWalk) {
  DrawnPage p(300, 100);
  p.fill(100, 0, 103, 99);  // an ink region of the page across the area's text
  ASSERT_TRUE(p.extract());
  DA_REGION* ink = p.inkAt(101, 50);
  ASSERT_NE(ink, nullptr);
  Engine e;
  DA_TEXTBLOCK* b = blockOfLines(e, {0, 12, 24}, {{0, 90}, {110, 200}});
  DA_REGION* page = LAE_newRegion(e.ctx, 0, 0, 299, 99);
  DA_REGION* other = LAE_newRegion(e.ctx, 0, 0, 299, 99);
  other->runValue = 1;
  page->innerFirst = ink;
  ink->next = other;  // listed, but beyond the inner count
  other->next = nullptr;
  page->innerCount = 1;
  e.region->container = page;
  e.region->leafFlags |= DA_LEAF_BANDPIECE;
  ASSERT_EQ(RSP_splitAtBoxes(e.ctx, e.area, e.region), 1);
  EXPECT_EQ(e.area->blocks.first, b);  // a band piece is never cut at boxes
  e.region->leafFlags &= ~DA_LEAF_BANDPIECE;
  DA_OBJ* const mark = reinterpret_cast<DA_OBJ*>(&e);  // must stay as it was
  other->nextSibling = mark;
  ASSERT_EQ(RSP_splitAtBoxes(e.ctx, e.area, e.region), 1);
  EXPECT_EQ(other->nextSibling, mark);
  expectClearOf(e, 100, 103);
}

TEST(Conversions, BlockToOneGroupAndBack) {
  Engine e;
  DA_TEXTBLOCK* b = stack(e, {0, 12, 24});
  void* groupsBefore = e.ctx->freeGroups;
  DA_OBJ* g = ARS_blockToGroupList(e.ctx, e.area, b, DA_CLASS_TEXT);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(static_cast<DA_GROUP*>(g)->memberCount, 3u);
  EXPECT_EQ(e.area->lines.first, g);
  EXPECT_EQ(e.area->blocks.first, nullptr);
  EXPECT_NE(e.ctx->freeGroups, groupsBefore);  // two groups given back
  EXPECT_NE(e.ctx->freeTextLines, nullptr);
  EXPECT_EQ(e.ctx->freeTextBlocks, static_cast<void*>(b));
  OBU_areaUnlink(e.area, g);
  ASSERT_EQ(BMG_groupToBlock(e.ctx, e.area, g, DA_DIR_H), 1);
  DA_OBJ* nb = e.area->blocks.first;
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(static_cast<DA_GROUP*>(nb)->memberCount, 3u);
  EXPECT_EQ(nb->firstChild->firstChild, g);  // the first line holds the group passed in
}

TEST(Conversions, RulesWithoutStatisticsAndAbsorbedPieces) {
  Engine e;  // no character statistics
  DA_TEXTBLOCK* b = stack(e, {0});
  DA_OBJ* g = ARS_blockToGroupList(e.ctx, e.area, b, DA_CLASS_HRULE);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(e.area->nonText2.first, g);
  DA_GROUP* line = TBR_newGroup(e.ctx, e.leaf(0, 0, 40, 9), 0);
  DA_REGION* piece = e.filed(10, 4, 20, 5, DA_CLASS_HRULE);
  ARS_absorbIntoLine(e.ctx, &e.area->nonText1, line, piece);
  EXPECT_EQ(line->direction, DA_DIR_H);
  EXPECT_EQ(line->firstChild->direction, DA_DIR_H);
  EXPECT_EQ(piece->parent, line);
  EXPECT_EQ(piece->cls, DA_CLASS_TEXT);
  EXPECT_EQ(line->memberCount, 2u);
  EXPECT_EQ(e.area->nonText1.first, nullptr);
}

}  // namespace
