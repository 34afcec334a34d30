// tests/layout/blockmerge_test.cpp: block merging and its tidy passes: lines of one block merged
// where they overlap, line groups re-filed the other way, one-line blocks turned back into
// groups, the pair tests along and across the lines, and the merging stage itself on blocks,
// lines and a dash-like rule.
#include <gtest/gtest.h>

#include "layout/core/stages.h"
#include "layout/text/blockmerge.h"
#include "layout/text/blockjoin.h"
#include "tests/layout/objects_fixture.h"

namespace {

DA_TEXTLINE* lineOf(Engine& e, int x0, int y0, int x1, int y1) {
  return TBR_newLineOf(e.ctx, e.leaf(x0, y0, x1, y1), DA_DIR_H);
}

struct OverlapCase {
  const char* name;
  DA_BOX16 m;
  int32_t expected;
};

TEST(BlockTidy, LinesOverlapByShareAndDistance) {
  // L is 10 rows high; 70 % of it (7 rows) shared and at most 3 x 10 apart is one line.
  const OverlapCase cases[] = {
      {"seven rows, 30 apart", {129, 3, 160, 12}, 1},
      {"six rows", {129, 4, 160, 13}, 0},
      {"31 apart", {130, 3, 160, 12}, 0},
      {"inside, far", {10, 2, 20, 8}, 1},
  };
  for (const OverlapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    DA_TEXTLINE* L = lineOf(e, 0, 0, 99, 9);
    DA_TEXTLINE* M = lineOf(e, c.m.x0, c.m.y0, c.m.x1, c.m.y1);
    EXPECT_EQ(BMG_linesOverlap(L, M), c.expected);
  }
}

TEST(BlockTidy, ThreePiecesOfALineEndAsOne) {
  Engine e;
  DA_TEXTBLOCK* b = blockOfGroups(e, {hGroupAt(e, 0, 0, 49, 9), hGroupAt(e, 60, 0, 109, 9),
                                      hGroupAt(e, 120, 0, 169, 9), hGroupAt(e, 0, 20, 169, 29)});
  ASSERT_EQ(b->memberCount, 4u);
  ASSERT_EQ(BMG_mergeBlockLines(e.ctx, e.area), 1);
  ASSERT_EQ(b->memberCount, 2u);
  DA_TEXTLINE* first = static_cast<DA_TEXTLINE*>(b->firstChild);
  EXPECT_EQ(first->memberCount, 3u);
  EXPECT_EQ(first->box.x0, 0);
  EXPECT_EQ(first->box.x1, 169);
  EXPECT_EQ(first->bodyBox.alongEnd, 169);
  EXPECT_EQ(b->widthSum, 340u);
  EXPECT_TRUE(listSound(b->firstChild, b->lastChild));
}

TEST(BlockTidy, AMergedLineMovesDownInTheOrder) {
  Engine e;
  DA_GROUP* l = hGroupAt(e, 0, 0, 49, 9);
  DA_GROUP* n = hGroupAt(e, 200, 0, 300, 9);  // same key as l, filed after it; far along
  DA_GROUP* m = hGroupAt(e, 60, 1, 100, 10);
  DA_TEXTBLOCK* b = blockOfGroups(e, {l, n, m});
  ASSERT_EQ(b->firstChild->firstChild, l);
  BMG_mergeOverlappingLines(e.ctx, b);
  ASSERT_EQ(b->memberCount, 2u);
  EXPECT_EQ(b->firstChild->firstChild, n);
  DA_TEXTLINE* merged = static_cast<DA_TEXTLINE*>(b->lastChild);
  EXPECT_EQ(merged->memberCount, 2u);
  EXPECT_EQ(merged->thickness, 11);
  EXPECT_EQ(merged->centre, 5);
  EXPECT_TRUE(listSound(b->firstChild, b->lastChild));
}

TEST(BlockTidy, TallStrokesTakenForALineBecomeAVerticalBlock) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "one stroke solid" : "strokes");
    Engine e;
    unitsAt75dpi(e);
    DA_GROUP* g = groupOfBoxes(e, {{0, 0, 4, 19}, {10, 0, 14, 19}}, DA_DIR_H);
    for (DA_OBJ* m = g->firstChild; m; m = m->nextSibling)
      static_cast<DA_REGION*>(m)->ownPixels = 80;  // of 100
    if (solid) static_cast<DA_REGION*>(g->lastChild)->ownPixels = 100;
    OBU_areaAppend(e.area, g);
    ASSERT_EQ(BMG_reorientLines(e.ctx, e.area), 1);
    if (solid) {
      EXPECT_EQ(e.area->lines.first, g);
      EXPECT_EQ(e.area->blocks.first, nullptr);
      EXPECT_EQ(g->direction, DA_DIR_H);
      continue;
    }
    EXPECT_EQ(e.area->lines.first, nullptr);
    DA_OBJ* b = e.area->blocks.first;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, DA_KIND_TEXTBLOCK);
    EXPECT_EQ(b->direction, DA_DIR_V);
    EXPECT_EQ(static_cast<DA_TEXTBLOCK*>(b)->memberCount, 2u);
  }
}

TEST(BlockTidy, OneLineBlocksOfOneGroupBecomeLineGroups) {
  Engine e;
  unitsAt75dpi(e);
  DA_TEXTBLOCK* single = hBlockAt(e, 0, 99, {0}, 10);
  DA_TEXTBLOCK* two = hBlockAt(e, 0, 49, {40}, 10);  // one line of two groups, 100 long
  TBK_addGroupToLine(two, two->firstChild, hGroupAt(e, 60, 40, 99, 49));
  DA_TEXTBLOCK* multi = hBlockAt(e, 0, 99, {80, 100}, 10);
  ASSERT_EQ(BMG_reorientSmallBlocks(e.ctx, e.area), 1);
  EXPECT_EQ(countList(e.area->blocks), 2u);
  EXPECT_EQ(e.area->blocks.first, two);
  EXPECT_EQ(e.area->blocks.last, multi);
  ASSERT_EQ(countList(e.area->lines), 1u);
  DA_OBJ* g = e.area->lines.first;
  EXPECT_EQ(g->kind, DA_KIND_GROUP);
  EXPECT_EQ(g->cls, DA_CLASS_TEXT);
  EXPECT_EQ(g->box.x1, 99);
  EXPECT_EQ(g->box.y1, 9);
  (void)single;
}

TEST(BlockPairs, NeitherTopABlockIsNeverJoined) {
  Engine e;
  unitsAt75dpi(e);
  DA_GROUP* a = hGroupAt(e, 0, 0, 49, 9);
  DA_GROUP* b = hGroupAt(e, 52, 0, 99, 9);
  EXPECT_EQ(BMG_canJoinAlong(e.ctx, a, b, 0), 0);
  EXPECT_EQ(BMG_canJoinAlong(e.ctx, a, b, 1), 0);
  EXPECT_EQ(BMG_canJoinAcross(e.ctx, a, b, 0), 0);
}

TEST(BlockPairs, OneTopAcrossRefusedOneBlockTwiceAccepted) {
  Engine e;
  unitsAt75dpi(e);
  DA_TEXTBLOCK* k = hBlockAt(e, 0, 199, {0, 12, 24}, 8);
  EXPECT_EQ(BMG_canJoinAcross(e.ctx, k, k->firstChild, 0), 0);
  EXPECT_EQ(BMG_blocksJoinAcross(e.ctx, k, k, 0), 1);
}

TEST(BlockPairs, BlocksSharingARowAcrossAreNeverJoinedAcross) {
  for (int second : {28, 27}) {
    SCOPED_TRACE(second);
    Engine e;
    unitsAt75dpi(e);
    DA_TEXTBLOCK* a = hBlockAt(e, 0, 199, {0, 10, 20}, 8);  // rows 0..27
    DA_TEXTBLOCK* b = hBlockAt(e, 0, 199, {second, second + 10}, 8);
    // Long (at least unitLarge), aligned and edge to edge: accepted before any size test.
    EXPECT_EQ(BMG_blocksJoinAcross(e.ctx, a, b, 1), second == 28 ? 1 : 0);
    EXPECT_EQ(BMG_blocksJoinAcross(e.ctx, a, b, 0), second == 28 ? 1 : 0);
  }
}

TEST(BlockPairs, SmallSingleBandBlockAndShortObjectsTakeNothingAcross) {
  Engine e;
  unitsAt75dpi(e);
  DA_TEXTBLOCK* tiny = hBlockAt(e, 0, 9, {0}, 6);  // 10 along (< 3u), 6 across (< 2u)
  DA_GROUP* under = hGroupAt(e, 0, 8, 9, 13);
  EXPECT_EQ(BMG_blockTakesLine(e.ctx, tiny, under, 1), 0);
  DA_TEXTBLOCK* k = hBlockAt(e, 0, 199, {20, 32, 44}, 8);
  DA_GROUP* dot = hGroupAt(e, 50, 54, 50, 57);  // 1 along: below unitSmall / 2
  EXPECT_EQ(BMG_blockTakesLine(e.ctx, k, dot, 1), 0);
  DA_GROUP* line = hGroupAt(e, 0, 56, 199, 63);  // the next line of the paragraph
  EXPECT_EQ(BMG_blockTakesLine(e.ctx, k, line, 1), 1);
  EXPECT_EQ(BMG_blockTakesLine(e.ctx, k, line, 0), 1);
}

TEST(BlockPairs, MoreThanFiveObjectsBetweenTwoBlocksRefuse) {
  for (int count : {5, 6}) {
    SCOPED_TRACE(count);
    Engine e;
    unitsAt75dpi(e);
    DA_TEXTBLOCK* a = hBlockAt(e, 0, 199, {0, 10, 20}, 8);
    DA_TEXTBLOCK* b = hBlockAt(e, 0, 199, {60, 70}, 8);
    DA_OBJ* end = a;
    for (int i = 0; i < count; ++i) {  // in the gap across, touching neither block's rows
      DA_REGION* r = e.leaf(10 + 20 * i, 40, 15 + 20 * i, 45);
      end->chain = r;
      end = r;
    }
    EXPECT_EQ(BMG_chainFitsBlocks(e.ctx, a, b), count == 5 ? 1 : 0);
    OBU_clearChainLinks(a);
  }
}

// Two blocks one above the other that pass none of the early acceptances are refused only when
// the gap between them exceeds both five thirds of the larger mean line gap and the upper block's
// character size: a paragraph break no taller than a character, or a heading that close above a
// paragraph, joins. Lines are 10 rows (character size 10); the profile counts 9 of them.
TEST(BlockPairs, AGapAcrossIsRefusedOnlyBeyondTheLineGapsAndTheCharacterSize) {
  struct GapCase {
    const char* name;
    std::vector<int> upper;
    int pitch;  // of the lower block's lines
    int gap;
    int32_t expected;
  };
  const GapCase cases[] = {
      // mean line gap 4 on both: five thirds of it is 6, below the character size
      {"paragraph break as tall as a character", {0, 13, 26}, 13, 10, 1},
      {"paragraph break taller than a character", {0, 13, 26}, 13, 11, 0},
      // a one-line block has no line gap: the lower block's alone counts
      {"heading just above a paragraph", {0}, 13, 9, 1},
      {"heading well above a paragraph", {0}, 13, 11, 0},
      // mean line gap 21: five thirds of it is 35, far beyond the character size
      {"wide line spacing carries a wide break", {0, 30, 60}, 30, 35, 1},
      {"break wider than the wide line spacing", {0, 30, 60}, 30, 36, 0},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    unitsAt75dpi(e);
    DA_TEXTBLOCK* a = hBlockAt(e, 0, 199, c.upper, 10);
    const int top = c.upper.back() + 9 + c.gap;
    DA_TEXTBLOCK* b = hBlockAt(e, 0, 199, {top, top + c.pitch, top + 2 * c.pitch}, 10);
    EXPECT_EQ(BMG_blocksJoinAcross(e.ctx, a, b, 0), c.expected);
    EXPECT_EQ(BMG_blocksJoinAcross(e.ctx, a, b, 1), c.expected);
  }
}

// One-line blocks, touching or overlapping partners, one-band profiles: every test answers
// 0 or 1 without dividing by an empty mean or a zero gap (UBSan watches).
TEST(BlockPairs, OneLineBlocksAndZeroGapsAreAnsweredSafely) {
  struct Pair {
    const char* name;
    DA_BOX16 a, b;
  };
  const Pair pairs[] = {
      {"touching along", {0, 0, 99, 9}, {100, 0, 149, 9}},
      {"overlapping along", {0, 0, 99, 9}, {90, 0, 149, 9}},
      {"touching across", {0, 0, 99, 9}, {0, 10, 99, 19}},
      {"one pixel", {0, 0, 0, 0}, {1, 0, 1, 0}},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    Engine e;
    unitsAt75dpi(e);
    DA_TEXTBLOCK* a = hBlockAt(e, p.a.x0, p.a.x1, {p.a.y0}, p.a.y1 - p.a.y0 + 1);
    DA_TEXTBLOCK* b = hBlockAt(e, p.b.x0, p.b.x1, {p.b.y0}, p.b.y1 - p.b.y0 + 1);
    DA_GROUP* g = hGroupAt(e, p.b.x0, p.b.y0, p.b.x1, p.b.y1);
    uint16_t m = 0, n = 0;
    for (int32_t r : {BMG_canJoinAlong(e.ctx, a, b, 0), BMG_canJoinAlong(e.ctx, a, g, 0),
                      BMG_canJoinAlong(e.ctx, a, b, 1), BMG_blockTakesObject(e.ctx, a, g, 0, &m, &n),
                      BMG_canJoinAcross(e.ctx, a, b, 0), BMG_canJoinAcross(e.ctx, a, g, 0),
                      BMG_blocksShareColumn(e.ctx, a, b, 0, 1, 1, 0, 0),
                      BMG_sizesFitAcross(e.ctx, a, g, 0, 0), BMG_bandsStayRegular(e.ctx, a, g)})
      EXPECT_TRUE(r == 0 || r == 1);
    EXPECT_EQ(BMG_blockTakesObject(e.ctx, a, g, 0, nullptr, &n), 0);
  }
}

TEST(BlockMerging, BlocksSideBySideOnTheSameLinesJoin) {
  Engine e;
  unitsAt75dpi(e);
  DA_TEXTBLOCK* a = hBlockAt(e, 0, 200, {0, 20, 40}, 10);
  DA_TEXTBLOCK* b = hBlockAt(e, 206, 400, {0, 20, 40}, 10);
  ASSERT_EQ(BMG_mergeBlocks(e.ctx, e.area, e.region, 1), 1);
  ASSERT_EQ(countList(e.area->blocks), 1u);
  DA_OBJ* joined = e.area->blocks.first;
  EXPECT_TRUE(joined == a || joined == b);
  EXPECT_EQ(joined->box.x0, 0);
  EXPECT_EQ(joined->box.x1, 400);
  // The pieces of each line became one line again.
  EXPECT_EQ(static_cast<DA_TEXTBLOCK*>(joined)->memberCount, 3u);
}

TEST(BlockMerging, BlocksAColumnApartStayApart) {
  Engine e;
  unitsAt75dpi(e);
  hBlockAt(e, 0, 200, {0, 20, 40}, 10);
  hBlockAt(e, 260, 460, {0, 20, 40}, 10);
  ASSERT_EQ(BMG_mergeBlocks(e.ctx, e.area, e.region, 1), 1);
  EXPECT_EQ(countList(e.area->blocks), 2u);
}

TEST(BlockMerging, ADashBetweenTwoLinesJoinsThem) {
  Engine e;
  unitsAt75dpi(e);
  e.withCharStats();
  hBlockAt(e, 500, 700, {500, 520}, 10);  // block merging needs a block in the area
  DA_GROUP* p = hGroupAt(e, 10, 0, 50, 9);
  DA_GROUP* q = hGroupAt(e, 10, 16, 50, 25);
  OBU_areaAppend(e.area, p);
  OBU_areaAppend(e.area, q);
  DA_REGION* s = e.filed(20, 11, 27, 14);  // a text piece left of the dash
  DA_REGION* r = e.leaf(30, 12, 41, 13, DA_CLASS_HRULE);  // 3 x unitSmall long, 2 high
  OBU_fileIn(e.area, DA_LIST_HRULES, r);
  // Groups emptied by a merge go back to the free list: follow the leaves.
  DA_OBJ* pl = p->firstChild;
  DA_OBJ* ql = q->firstChild;
  ASSERT_EQ(BMG_mergeBlocks(e.ctx, e.area, e.region, 0), 1);
  DA_OBJ* top = OBJ_top(r);
  EXPECT_NE(top, r);
  EXPECT_EQ(OBJ_top(pl), top);
  EXPECT_EQ(OBJ_top(ql), top);
  EXPECT_EQ(OBJ_top(s), top);
  EXPECT_EQ(top->cls, DA_CLASS_TEXT);
}

TEST(BlockMerging, AHeadingOfLargeCharactersJoinsTheParagraphUnderIt) {
  Engine e;
  unitsAt75dpi(e);
  // Five letters 24 rows high at most, with ascenders and descenders, open inside.
  DA_GROUP* heading = groupOfBoxes(
      e, {{0, 6, 9, 23}, {14, 0, 23, 17}, {28, 6, 37, 23}, {42, 0, 51, 17}, {56, 3, 65, 20}},
      DA_DIR_H);
  for (DA_OBJ* m = heading->firstChild; m; m = m->nextSibling)
    static_cast<DA_REGION*>(m)->ownPixels = 90;  // of 180
  OBU_areaAppend(e.area, heading);
  uint16_t size = 0, length = 0;
  ASSERT_EQ(BMG_isBigCharLine(e.ctx, heading, &size, &length), 1);
  EXPECT_EQ(size, 24);
  EXPECT_EQ(length, 66);
  DA_TEXTBLOCK* para = hBlockAt(e, 0, 200, {30, 42, 54, 66}, 10);
  ASSERT_EQ(BMG_mergeBlocks(e.ctx, e.area, e.region, 1), 1);
  EXPECT_EQ(OBJ_top(heading->firstChild), para);
  EXPECT_EQ(para->box.y0, 0);
  EXPECT_EQ(para->memberCount, 5u);
}

TEST(BlockMerging, ALongRuleIsNeverTakenIntoText) {
  Engine e;
  unitsAt75dpi(e);
  e.withCharStats();
  DA_GROUP* p = hGroupAt(e, 0, 0, 300, 9);
  DA_GROUP* q = hGroupAt(e, 0, 16, 300, 25);
  OBU_areaAppend(e.area, p);
  OBU_areaAppend(e.area, q);
  DA_REGION* s = e.filed(0, 11, 8, 14);
  DA_REGION* r = e.leaf(12, 12, 280, 13, DA_CLASS_HRULE);  // longer than 5 x unitChar
  OBU_fileIn(e.area, DA_LIST_HRULES, r);
  r->up = p, r->down = q, r->left = s;
  DA_OBJ* pending[4] = {};
  ASSERT_EQ(BMG_ruleIntoText(e.ctx, e.area, r, e.region, pending, 4), 1);
  EXPECT_EQ(r->parent, nullptr);
  EXPECT_EQ(p->parent, nullptr);
}

}  // namespace
