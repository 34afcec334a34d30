// tests/layout/textbuild_test.cpp: text-line building (directions, growing, revision, dotted
// rules, strays) and text-block building (loose components, stacking, rules between lines, the
// rebuilt text lines, the character size).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "layout/core/stages.h"
#include "layout/text/textblocks.h"
#include "layout/text/textlines.h"
#include "tests/layout/objects_fixture.h"

namespace {

// The group goes into the area's lines list as well as being returned, so a stage given only the
// area finds it while the test keeps the pointer to check the result.
DA_GROUP* lineGroup(Engine& e, const std::vector<DA_BOX16>& members, uint8_t d) {
  DA_GROUP* g = groupOfBoxes(e, members, d);
  OBU_fileIn(e.area, DA_LIST_LINES, g);
  return g;
}

TEST(LineBuilding, OneComponentTakesItsShapesDirection) {
  struct Case {
    int w, h;
    uint8_t dir;
  } cases[] = {{30, 10, DA_DIR_H}, {10, 30, DA_DIR_V}, {10, 10, 0}};
  for (const Case& c : cases) {
    Engine e;
    e.withCharStats();
    // Box corners are inclusive, so a width of 30 ends at x 29. The 10 x 10 case favours neither
    // axis, and its direction must stay 0.
    DA_REGION* r = e.filed(0, 0, c.w - 1, c.h - 1);
    ASSERT_EQ(TLN_buildLines(e.ctx, e.area, e.region), 1);
    EXPECT_EQ(r->direction, c.dir) << c.w << "x" << c.h;
    // The lone component gets its direction without being wrapped in a group, so no line may
    // appear in the list.
    EXPECT_EQ(e.area->lines.first, nullptr);
  }
}

TEST(LineBuilding, AnIsolatedComponentNeedsAStrongShape) {
  Engine e;
  e.withCharStats();
  DA_REGION* flat = e.filed(0, 0, 29, 8);     // 30 x 9: wider than three heights
  // The limit is strict: 27 is exactly three times 9, so this box gets no direction, while 30 is
  // more than 27 and does.
  DA_REGION* squat = e.filed(0, 100, 26, 108);  // 27 x 9: not
  TLN_estimateDirections(e.ctx, e.area, nullptr);
  EXPECT_EQ(flat->direction, DA_DIR_H);
  EXPECT_EQ(squat->direction, 0);
  // Only the flat component counts as an estimate; the one left without a direction must not add
  // to the statistics.
  EXPECT_EQ(e.area->charStat->horizontalEstimates, 1u);
}

TEST(LineBuilding, ANarrowRegionGivesItsComponentsItsDirection) {
  Engine e;
  e.withCharStats();
  e.region->box = DA_BOX16{0, 0, 11, 199};  // 12 x 200 at unitSmall 4: narrower than 16
  // The box was replaced by hand, so the dimensions derived from it have to be set again before a
  // stage reads them.
  OBJ_setDims(e.region);
  // Each part is 10 wide and 7 high, so the vertical direction expected below cannot come from its
  // own shape.
  DA_REGION* parts[] = {e.filed(2, 10, 11, 16), e.filed(2, 80, 11, 86), e.filed(2, 150, 11, 156)};
  ASSERT_EQ(TLN_buildLines(e.ctx, e.area, e.region), 1);
  // The components may have been grouped by now, so the direction is read from the topmost object
  // above each.
  for (DA_REGION* r : parts) EXPECT_EQ(OBJ_top(r)->direction, DA_DIR_V);
}

TEST(LineBuilding, VerticalNeighboursJoinByTheMeanGapAndTheirEdges) {
  struct Case {
    const char* name;
    uint32_t meanGap2;
    int shift;
    bool joined;
  } cases[] = {
      {"within four mean gaps", 7, 0, true},   // 25 <= 28, though above half the width squared
      {"beyond them", 6, 0, false},            // 25 > 24 and > 8
      {"edges apart", 7, 5, false},            // 25 > alignLimit2 (17)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.withCharStats();
    DA_REGION* x = e.filed(0, 0, 3, 9);
    // The first component ends at y 9 and this one starts at y 14, a distance of 5, hence the
    // squared gap of 25 in the cases. A shift of 5 moves both side edges by 5, which gives 25
    // again, this time against the alignment limit.
    DA_REGION* d = e.filed(c.shift, 14, 3 + c.shift, 23);
    x->direction = d->direction = DA_DIR_V;
    // No neighbour search runs in this test, so the link is set by hand from both sides.
    x->down = d;
    d->up = x;
    DA_GAPSTATS stats{};
    // Only the two sums are filled in. The vertical one stands for a squared mean gap, and four
    // times it is the limit: 4 * 7 = 28 admits 25, 4 * 6 = 24 does not.
    stats.group[DA_GAP_VERTICAL].gapSum = c.meanGap2;
    stats.group[DA_GAP_HORIZONTAL].gapSum = 1000;
    ASSERT_EQ(TLN_growLines(e.ctx, e.area, &stats), 1);
    // Two loose components both have a null parent, so equal parents alone would not prove that
    // they joined.
    EXPECT_EQ(x->parent != nullptr && x->parent == d->parent, c.joined);
    if (c.joined) {
      EXPECT_EQ(countList(e.area->lines), 1u);
      EXPECT_EQ(e.area->looseCount, 0u);
      EXPECT_EQ(static_cast<DA_GROUP*>(x->parent)->gapSqSum, 25u);
    }
  }
}

TEST(LineBuilding, ALineAgainstItsSurroundingsIsDissolved) {
  Engine e;
  DA_GROUP* v = lineGroup(e, {{0, 0, 9, 9}, {0, 12, 9, 21}, {0, 24, 9, 33}}, DA_DIR_V);
  DA_GROUP* h = lineGroup(e, {{20, 12, 29, 21}, {32, 12, 41, 21}}, DA_DIR_H);
  // The members are taken now because the revision dissolves their group, after which they can no
  // longer be reached through it.
  DA_OBJ* a = h->firstChild;
  DA_OBJ* b = h->lastChild;
  a->left = children(v)[1];  // its only neighbour in another line runs the other way
  TLN_reviseLines(e.ctx, e.area);
  EXPECT_EQ(countList(e.area->lines), 1u);
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(a->direction, DA_DIR_V);
  // This member has no neighbour link of its own set here; it turns vertical because the whole
  // line is judged and dissolved together.
  EXPECT_EQ(b->direction, DA_DIR_V);
  EXPECT_EQ(e.area->looseCount, 2u);
  EXPECT_TRUE(listSound(e.area->loose.first, e.area->loose.last));
}

TEST(LineBuilding, DottedRulesAndStrays) {
  for (bool hollow : {false, true}) {
    SCOPED_TRACE(hollow ? "one hollow dot" : "solid dots");
    Engine e;
    e.withCharStats();
    DA_GROUP* dots = nullptr;
    for (int i = 0; i < 12; ++i) {
      DA_REGION* r = e.leaf(6 * i, 0, 6 * i + 2, 2);
      // One dot out of twelve with an inner region is enough to keep the whole group as text.
      if (hollow && i == 5) r->innerCount = 1;
      if (!dots)
        dots = TBR_newGroup(e.ctx, r, DA_DIR_H);
      else
        GRP_addMember(e.ctx, dots, r);
    }
    // The sum is set by hand to 108, which is 9 for each of the twelve dots, so the spacing looks
    // even and tight.
    dots->gapSqSum = 12 * 9;
    OBU_fileIn(e.area, DA_LIST_LINES, dots);
    TLN_moveDottedRules(e.ctx, e.area, &e.area->charStat->hRules, &e.area->charStat->vRules);
    EXPECT_EQ(dots->cls, hollow ? DA_CLASS_TEXT : DA_CLASS_HRULE);
    EXPECT_EQ(e.area->charStat->hRules.first, hollow ? nullptr : dots);
  }
  Engine e;
  DA_GROUP* g = lineGroup(e, {{0, 0, 30, 9}, {60, 0, 100, 9}}, DA_DIR_H);
  // It lies in the empty stretch between the two members, x 31 to 59, and reaches the line through
  // its left link.
  DA_REGION* inside = e.filed(40, 2, 45, 7);  // inside the line's box, no gap test
  inside->left = g->firstChild;
  DA_REGION* beside = e.filed(0, 30, 5, 35);  // below a horizontal line: takes its direction
  beside->up = g->firstChild;
  TLN_attachStrays(e.ctx, e.area);
  EXPECT_EQ(inside->parent, g);
  EXPECT_EQ(g->memberCount, 3u);
  EXPECT_EQ(beside->parent, nullptr);
  EXPECT_EQ(beside->direction, DA_DIR_H);
  // Taking a direction is not joining: the component below the line stays in the loose list, and
  // only the inner one has left it.
  EXPECT_EQ(e.area->looseCount, 1u);
}

TEST(BlockBuilding, LooseComponentsOnLinesNoiseAndOneMemberLines) {
  Engine e;
  e.withCharStats();
  DA_GROUP* line = lineGroup(e, {{0, 10, 20, 19}, {30, 10, 50, 19}}, DA_DIR_H);
  // It starts one row above the line's first row, 10, and ends within the line's rows.
  DA_REGION* accent = e.filed(22, 9, 26, 17);  // within unitSmall of the line's rows
  DA_REGION* deep = e.filed(60, 16, 66, 25);    // overlaps it, reaches 6 below
  line->box.x1 = 70;                            // the line's box reaches over both
  // With the box stretched to x 70, the deep component lies within the line's columns, so only its
  // rows can keep it out. The dimensions must follow the changed box.
  OBJ_setDims(line);
  DA_REGION* speck = e.filed(200, 200, 202, 202);
  ASSERT_EQ(TBK_buildBlocks(e.ctx, e.area), 1);
  EXPECT_EQ(accent->parent, line);
  EXPECT_NE(deep->parent, line);
  ASSERT_NE(deep->parent, nullptr);
  EXPECT_EQ(static_cast<DA_GROUP*>(deep->parent)->memberCount, 1u);
  EXPECT_EQ(speck->cls, DA_CLASS_NOISE);
  // Noise changes class but not list, so the speck is still counted as loose.
  EXPECT_EQ(speck->list, DA_LIST_LOOSE);
  EXPECT_EQ(e.area->looseCount, 1u);
}

// The same loose components join the same lines in the same order on a page crowded with specks
// (where the walk over the loose list goes through its box index) as on a sparse one.
TEST(BlockBuilding, LooseComponentsJoinAlikeAmongManySpecks) {
  // Each run has its own engine, so member pointers cannot be compared between runs; letters can.
  struct Result {
    std::string firstLine, secondLine;  // the members by name, in member order
    uint32_t loose;
  };
  auto run = [](int specks) {
    Engine e;
    e.withCharStats();
    DA_GROUP* first = lineGroup(e, {{0, 10, 20, 19}, {30, 10, 50, 19}}, DA_DIR_H);
    DA_GROUP* second = lineGroup(e, {{0, 400, 40, 409}, {60, 400, 100, 409}}, DA_DIR_H);
    std::vector<std::pair<DA_OBJ*, char>> named = {{first->firstChild, 'a'}, {first->firstChild->nextSibling, 'b'},
                                                   {second->firstChild, 'c'}, {second->firstChild->nextSibling, 'd'}};
    // Filed by bottom edge, as the loose list is kept: on the first line, specks above the
    // second, on it (two within its rows, one reaching far below), and below it.
    named.push_back({e.filed(22, 9, 26, 17), 'A'});
    // The specks are 3 x 3, fifty to a row. Even 300 of them end at y 122, well clear of both
    // lines, and their bottoms keep the filing order ascending.
    for (int i = 0; i < specks / 2; ++i) (e.filed(10 * (i % 50), 100 + 4 * (i / 50), 10 * (i % 50) + 2, 102 + 4 * (i / 50)));
    named.push_back({e.filed(44, 401, 47, 406), 'P'});
    named.push_back({e.filed(50, 402, 55, 408), 'Q'});
    named.push_back({e.filed(90, 405, 95, 420), 'R'});
    for (int i = 0; i < specks / 2; ++i) (e.filed(10 * (i % 50), 500 + 4 * (i / 50), 10 * (i % 50) + 2, 502 + 4 * (i / 50)));
    EXPECT_EQ(TBK_buildBlocks(e.ctx, e.area), 1);
    Result r;
    auto members = [&](const DA_GROUP* g) {
      std::string out;
      for (const DA_OBJ* m = g->firstChild; m; m = m->nextSibling) {
        const auto it = std::find_if(named.begin(), named.end(), [m](const auto& n) { return n.first == m; });
        // A member that was not named, such as a speck wrongly taken into a line, shows up as a
        // question mark and fails the comparison.
        out += it == named.end() ? '?' : it->second;
      }
      return out;
    };
    r.firstLine = members(first);
    r.secondLine = members(second);
    r.loose = e.area->looseCount;
    return r;
  };
  const Result sparse = run(20), crowded = run(600);
  EXPECT_EQ(sparse.firstLine, "abA");
  // Q precedes P although P was filed first, so the string pins the joining order. R reaches 11
  // rows below the line's last row, 409, and stays out.
  EXPECT_EQ(sparse.secondLine, "cdQP");
  EXPECT_EQ(crowded.firstLine, sparse.firstLine);
  EXPECT_EQ(crowded.secondLine, sparse.secondLine);
  // The count equals the specks alone: R has left the loose list too, although it joined neither
  // line.
  EXPECT_EQ(sparse.loose, 20u);
  EXPECT_EQ(crowded.loose, 600u);
}

TEST(BlockBuilding, LinesOfMatchingHeightsStack) {
  struct Case {
    int h1, h2;
    bool stacked;
  } cases[] = {{10, 14, true}, {6, 10, false}, {10, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h1) + " over " + std::to_string(c.h2));
    Engine e;
    e.withCharStats();
    DA_GROUP* a = lineGroup(e, {{0, 0, 100, uint16_t(c.h1 - 1)}}, DA_DIR_H);
    const uint16_t y = uint16_t(c.h1 + 4);
    DA_GROUP* b = lineGroup(e, {{0, y, 100, uint16_t(y + c.h2 - 1)}}, DA_DIR_H);
    ASSERT_EQ(TBK_buildBlocks(e.ctx, e.area), 1);
    EXPECT_EQ(countList(e.area->blocks), c.stacked ? 1u : 0u);
    if (!c.stacked) continue;
    DA_OBJ* block = e.area->blocks.first;
    ASSERT_EQ(static_cast<DA_GROUP*>(block)->memberCount, 2u);
    const std::vector<DA_OBJ*> lines = children(block);
    EXPECT_EQ(lines[0]->kind, DA_KIND_TEXTLINE);
    EXPECT_EQ(lines[0]->firstChild, a);  // ascending line key whatever the stacking order
    EXPECT_EQ(lines[1]->firstChild, b);
    EXPECT_EQ(static_cast<DA_TEXTLINE*>(lines[1])->thickness, c.h2);
    EXPECT_EQ(static_cast<DA_TEXTBLOCK*>(block)->thicknessSum, uint32_t(c.h1 + c.h2));
  }
}

TEST(BlockBuilding, ARuleBesideTheLinesKeepsThemApart) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 100, 9);
  DA_REGION* b = e.leaf(0, 14, 150, 23);
  DA_REGION* rule = e.leaf(120, 0, 122, 12, DA_CLASS_VRULE);
  a->down = b, b->up = a;
  a->relation = 0x40 | 0x80 | 0x04;  // b below (same class), the rule right (another class)
  b->relation = 0x10 | 0x20;
  a->right = rule;
  EXPECT_EQ(TBK_isStackClearH(a, b), 0);
  EXPECT_EQ(a->down, nullptr);
  EXPECT_EQ(b->up, nullptr);
  EXPECT_EQ(a->relation & 0xC0, 0);
  EXPECT_EQ(b->relation & 0x30, 0);
  DA_REGION* shortB = e.leaf(0, 14, 110, 23);  // ends left of the rule
  a->down = shortB;
  EXPECT_EQ(TBK_isStackClearH(a, shortB), 1);
}

TEST(BlockBuilding, RebuiltLinesFollowAlignedNeighbours) {
  Engine e;
  DA_GROUP* g1 = TBR_newGroup(e.ctx, e.leaf(0, 0, 40, 9), DA_DIR_H);
  DA_GROUP* g2 = TBR_newGroup(e.ctx, e.leaf(50, 0, 90, 9), DA_DIR_H);
  DA_GROUP* g3 = TBR_newGroup(e.ctx, e.leaf(100, 0, 140, 16), DA_DIR_H);  // bottom 7 lower
  DA_GROUP* g4 = TBR_newGroup(e.ctx, e.leaf(0, 20, 40, 29), DA_DIR_H);
  g1->right = g2, g2->left = g1, g2->right = g3, g3->left = g2;
  DA_TEXTBLOCK* b = TBR_takeBlock(e.ctx);
  b->kind = DA_KIND_TEXTBLOCK;
  b->cls = DA_CLASS_TEXT;
  b->direction = DA_DIR_H;
  b->box = g4->box;
  for (DA_GROUP* g : {g4, g3, g2, g1}) {  // in stacking order
    GRP_appendChild(b, g);
    b->memberCount += 1;
  }
  ASSERT_EQ(TBK_rebuildBlockLines(e.ctx, b), 1);
  const std::vector<DA_OBJ*> lines = children(b);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(children(lines[0]), (std::vector<DA_OBJ*>{g1, g2}));
  EXPECT_EQ(children(lines[1]), (std::vector<DA_OBJ*>{g3}));
  EXPECT_EQ(children(lines[2]), (std::vector<DA_OBJ*>{g4}));
  EXPECT_EQ(b->memberCount, 3u);
  EXPECT_EQ(b->thicknessSum, 10u + 17u + 10u);
}

TEST(BlockBuilding, CharacterSizeIsNeverZero) {
  Engine e;
  DA_TEXTBLOCK* empty = TBR_takeBlock(e.ctx);
  empty->kind = DA_KIND_TEXTBLOCK;
  EXPECT_EQ(TBK_charSize(e.ctx, empty), 1u);
  DA_TEXTBLOCK* b = blockOf(e, {0, 20}, 9);
  EXPECT_EQ(TBK_charSize(e.ctx, b), 9u);
}

}  // namespace
