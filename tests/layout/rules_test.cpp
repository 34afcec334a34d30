// tests/layout/rules_test.cpp: rule classification of drawn components (thin and long, a
// slightly sloping solid bar, holes, slanted bars) and the attachment of small pieces.
#include "layout/core/rules.h"

#include <gtest/gtest.h>

#include "layout/core/neighbours.h"
#include "layout/core/sides.h"
#include "tests/layout/objects_fixture.h"

namespace {

TEST(RuleClassification, ThinAndLongIsARuleWithoutTracing) {
  DrawnPage p(300, 200);
  p.fill(20, 20, 22, 149);  // 3 x 130
  ASSERT_TRUE(p.extract());
  DA_REGION* r = p.inkAt(21, 50);
  ASSERT_EQ(LAD_classifyRule(p.ctx, r), 1);
  EXPECT_EQ(r->cls, DA_CLASS_VRULE);
  EXPECT_EQ(r->detail->steep, 1);
  EXPECT_EQ(r->detail->slope, 0);
  EXPECT_EQ(r->detail->detailFlags, 0);
}

// A solid bar 8 rows high whose top falls by `topRise` rows and bottom by `bottomRise` over
// its 200 columns (x0 at the left, rising to the right).
void bar(DrawnPage& p, int x0, int y0, int topRise, int bottomRise, int h) {
  for (int x = 0; x < 200; ++x) {
    const int top = y0 + topRise - topRise * x / 199;
    const int bottom = y0 + h - 1 - bottomRise * x / 199;
    p.fill(x0 + x, top, x0 + x, bottom);
  }
}

TEST(RuleClassification, SolidBarByItsSides) {
  struct Case {
    const char* name;
    int topRise, bottomRise, width;
    int32_t rule;
  } cases[] = {
      {"rises 3 and 2", 3, 2, 200, 1},
      {"rises 7 and 0", 7, 0, 200, 0},
      {"short: never a side test", 0, 0, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawnPage p(320, 100);
    if (c.width == 200) {
      bar(p, 50, 30, c.topRise, c.bottomRise, 8);
    } else {
      p.fill(50, 30, 149, 37);
    }
    ASSERT_TRUE(p.extract());
    DA_REGION* r = p.inkAt(60, 34);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->height, 8);
    EXPECT_EQ(LAD_classifyRule(p.ctx, r), c.rule);
    if (c.rule) {
      EXPECT_EQ(r->cls, DA_CLASS_HRULE);
    }
    if (c.width == 100) {
      EXPECT_EQ(r->detail->detailFlags & EDG_TRACED_TOP, 0);
    }
  }
}

TEST(RuleClassification, HolesKeepAComponentFromTheSideTests) {
  DrawnPage p(320, 100);
  p.fill(50, 30, 249, 37);
  for (int x = 60; x < 240; x += 12)  // holes: 15 x 12 of 1,600 pixels
    for (int y = 33; y <= 34; ++y)
      for (int xx = x; xx <= x + 5; ++xx) p.page.set(xx, y, false);
  ASSERT_TRUE(p.extract());
  DA_REGION* r = p.inkAt(55, 34);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(LAD_classifyRule(p.ctx, r), 0);
  DrawnPage q(400, 100);
  q.fill(20, 30, 379, 32);  // thin and long: a rule whatever its holes
  q.page.set(100, 31, false);
  q.page.set(200, 31, false);
  ASSERT_TRUE(q.extract());
  DA_REGION* s = q.inkAt(50, 31);
  EXPECT_EQ(LAD_classifyRule(q.ctx, s), 1);
}

// Slanted bars judged on cached side segments: slopes 10 and 13 match, 30 and 40 do not.
TEST(RuleClassification, FlatBarSlopesMustMatch) {
  struct Case {
    int height, topFall, bottomFall;
    int32_t expected;
  } cases[] = {{20, 10, 13, 1}, {40, 30, 40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topFall);
    Engine e;  // ruleThick 5
    DA_REGION* r = e.leaf(0, 0, 100, c.height - 1);
    r->filledPixels = 101 * c.height / 2;  // a bar fills about half its box
    r->detail = LAE_newDetail(e.ctx);
    DA_DETAIL* d = r->detail;
    d->detailFlags = EDG_TRACED_TOP | EDG_STRAIGHT_TOP | EDG_TRACED_BOTTOM | EDG_STRAIGHT_BOTTOM;
    d->topSide = DA_SIDESEG{0, 0, 100, uint16_t(c.topFall)};
    d->bottomSide = DA_SIDESEG{0, 10, 100, uint16_t(10 + c.bottomFall)};
    EXPECT_EQ(LAD_isFlatBar(e.ctx, r), c.expected);
    if (c.expected) {
      EXPECT_EQ(d->steep, 0);
      EXPECT_EQ(d->slope, (13 + 10) / 2);
    }
  }
}

// The loose pieces of an area with neighbours from the centred finder, then the attachment.
void attach(Engine& e) {
  std::vector<DA_OBJ*> slots(1, nullptr);
  for (DA_OBJ* o = e.area->loose.first; o; o = o->nextSibling) {
    OBU_resetNeighbours(o);
    slots.push_back(o);
  }
  slots.push_back(nullptr);
  OBU_sortObjectArray(e.ctx, &slots[1]);
  NBR_findRuleNeighbours(e.ctx, &slots[1], 12, 12, nullptr, nullptr);
  ASSERT_EQ(LAD_attachSmallPieces(e.ctx, e.area), 1);
}

TEST(SmallPieces, ADotJoinsItsLetterAndIsGivenBackAsNoise) {
  Engine e;  // unitSmall 4
  DA_REGION* dot = e.filed(10, 0, 12, 2);
  DA_REGION* stem = e.filed(10, 5, 12, 14);
  attach(e);
  // Joined vertically, then dissolved (two members, aspect far below 1000 %).
  EXPECT_EQ(e.area->lines.first, nullptr);
  EXPECT_EQ(dot->parent, nullptr);
  EXPECT_EQ(dot->cls, DA_CLASS_NOISE);
  EXPECT_EQ(dot->direction, 0);
  EXPECT_EQ(stem->cls, DA_CLASS_TEXT);
  EXPECT_EQ(e.area->looseCount, 2u);
  EXPECT_TRUE(listSound(e.area->loose.first, e.area->loose.last));
  EXPECT_EQ(e.area->loose.first, dot);
  EXPECT_EQ(dot->chain, nullptr);
}

TEST(SmallPieces, ALongChainOfPiecesStaysAGroup) {
  Engine e;
  std::vector<DA_REGION*> bits;
  for (int i = 0; i < 6; ++i) bits.push_back(e.filed(10 + 6 * i, 20, 13 + 6 * i, 22));
  attach(e);
  ASSERT_NE(e.area->lines.first, nullptr);
  DA_GROUP* g = static_cast<DA_GROUP*>(e.area->lines.first);
  EXPECT_EQ(g->memberCount, 6u);
  EXPECT_EQ(g->direction, DA_DIR_H);
  EXPECT_EQ(e.area->looseCount, 0u);
  for (DA_REGION* b : bits) EXPECT_EQ(b->parent, g);
}

// Dotted letters on two rows: each dot joins its stem and the pair is dissolved again, the
// members coming back in the order of the lines list, so most go in before the end of the loose
// list. They must come back in the list's sorted order, as if each were placed by a walk from
// the end.
TEST(SmallPieces, DissolvedPairsComeBackInSortedOrder) {
  Engine e;  // unitSmall 4
  std::vector<DA_OBJ*> want;
  for (int row = 0; row < 2; ++row) {
    const int top = 40 * row;
    for (int i = 0; i < 12; ++i) want.push_back(e.filed(10 + 30 * i, top, 12 + 30 * i, top + 2));
    for (int i = 0; i < 12; ++i) want.push_back(e.filed(10 + 30 * i, top + 5, 12 + 30 * i, top + 14));
  }
  attach(e);
  EXPECT_EQ(e.area->lines.first, nullptr);
  EXPECT_EQ(e.area->looseCount, want.size());
  ASSERT_TRUE(listSound(e.area->loose.first, e.area->loose.last));
  std::vector<DA_OBJ*> got;
  for (DA_OBJ* o = e.area->loose.first; o; o = o->nextSibling) got.push_back(o);
  EXPECT_EQ(got, want);
}

}  // namespace
