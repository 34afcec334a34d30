// tests/layout/finalpasses_test.cpp: stages 28 to 30 of the area pipeline: tiny pictures as
// noise, overlapping pictures grouped with the earlier one first, the coverage a picture group
// needs to absorb a short rule, thin pictures as rules, the size-graded ink limit of stage 30,
// and the large-sparse test in exact integers.
#include "layout/nontext/finalpasses.h"

#include <gtest/gtest.h>

#include "tests/layout/nontext_fixture.h"

namespace {

// The engine's working rectangle is its whole page of 1000 x 1000.
void wholePage(Engine& e) {
  e.ctx->wx1 = e.ctx->wy1 = 999;
}

TEST(ReclassifyNonText, PicturesNarrowerThanASmallUnitAreNoise) {
  Engine e;
  wholePage(e);
  DA_REGION* kept = e.filed(100, 100, 103, 103, DA_CLASS_PICTURE);   // 4 x 4: unitSmall
  DA_REGION* thin = e.filed(200, 100, 202, 150, DA_CLASS_PICTURE);   // 3 wide
  DA_REGION* low = e.filed(300, 100, 350, 102, DA_CLASS_PICTURE);    // 3 high
  ASSERT_EQ(NTF_reclassifyNonText(e.ctx, e.area), 1);
  EXPECT_EQ(kept->cls, DA_CLASS_PICTURE);
  EXPECT_EQ(thin->cls, DA_CLASS_NOISE);
  EXPECT_EQ(low->cls, DA_CLASS_NOISE);
}

TEST(ReclassifyNonText, OverlappingPicturesBecomeOneGroupEarlierFirst) {
  Engine e;
  wholePage(e);
  DA_REGION* first = e.filed(100, 100, 199, 199, DA_CLASS_PICTURE);
  DA_REGION* second = e.filed(150, 150, 249, 249, DA_CLASS_PICTURE);
  DA_REGION* apart = e.filed(600, 600, 699, 699, DA_CLASS_PICTURE);
  ASSERT_EQ(NTF_reclassifyNonText(e.ctx, e.area), 1);
  DA_OBJ* g = e.area->nonText2.first;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->nextSibling, nullptr);
  EXPECT_EQ(g->cls, DA_CLASS_PICTURE);
  EXPECT_EQ(children(g), (std::vector<DA_OBJ*>{first, second}));
  EXPECT_EQ(static_cast<DA_GROUP*>(g)->memberCount, 2u);
  EXPECT_EQ(g->box.x0, 100);
  EXPECT_EQ(g->box.y1, 249);
  EXPECT_EQ(e.area->nonText1.first, apart);
  EXPECT_EQ(e.area->nonText1.last, apart);
}

TEST(AbsorbContained, PictureGroupTakesARuleCoveredTo81Percent) {
  struct Case {
    const char* name;
    int x1, y1;  // the picture's far corner over the rule at 290..299 x 100..139
    bool absorbed;
  };
  const Case cases[] = {{"81 %", 298, 135, true}, {"80 %", 299, 131, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    wholePage(e);
    DA_REGION* p = e.leaf(100, 100, c.x1, c.y1, DA_CLASS_PICTURE);
    DA_GROUP* g = GRP_newGroup(e.ctx, p, DA_CLASS_PICTURE);
    OBU_areaAppend(e.area, g);
    // 10 x 40: shorter than unitChar, so it has no character statistics.
    DA_REGION* rule = e.filed(290, 100, 299, 139, DA_CLASS_VRULE);
    ASSERT_EQ(rule->list, DA_LIST_NONTEXT1);
    ASSERT_EQ(NTF_absorbContained(e.ctx, e.area), 1);
    if (c.absorbed) {
      ASSERT_NE(rule->parent, nullptr);
      DA_OBJ* top = OBJ_top(rule);
      EXPECT_EQ(top, e.area->nonText2.first);
      EXPECT_EQ(top->cls, DA_CLASS_PICTURE);
      EXPECT_EQ(OBJ_top(p), top);
      EXPECT_EQ(children(top).size(), 2u);  // the inner group dissolved into the new one
    } else {
      EXPECT_EQ(rule->parent, nullptr);
      EXPECT_EQ(rule->cls, DA_CLASS_VRULE);
      EXPECT_EQ(e.area->nonText1.first, rule);
    }
    EXPECT_TRUE(listSound(e.area->nonText2.first, e.area->nonText2.last));
  }
}

TEST(AbsorbContained, ThinPicturesAwayFromTheEdgesBecomeRules) {
  Engine e;
  wholePage(e);
  DA_REGION* five = e.filed(500, 300, 504, 499, DA_CLASS_PICTURE);   // 5 x 200
  DA_REGION* three = e.filed(600, 300, 602, 499, DA_CLASS_PICTURE);  // 3 x 200
  DA_REGION* wide = e.filed(100, 700, 349, 706, DA_CLASS_PICTURE);   // 250 x 7: not 36 times
  ASSERT_EQ(NTF_absorbContained(e.ctx, e.area), 1);
  EXPECT_EQ(five->cls, DA_CLASS_VRULE);
  EXPECT_NE(five->detail, nullptr);
  EXPECT_EQ(three->cls, DA_CLASS_NOISE);
  EXPECT_EQ(wide->cls, DA_CLASS_PICTURE);
}

TEST(ReclassifySmallRegions, InkLimitFallsWithTheBoxArea) {
  // A picture of 5 x unitChar squared (104 x 130) may merge with an overlapping picture only
  // up to 20 % ink (60 - 40).
  for (auto [ink, merged] : {std::pair{20u, true}, std::pair{21u, false}}) {
    SCOPED_TRACE(ink);
    Engine e;
    wholePage(e);
    DA_REGION* o = e.filed(100, 100, 203, 229, DA_CLASS_PICTURE);
    o->ownPixels = (104 * 130 * ink + 99) / 100;
    DA_REGION* q = e.filed(150, 150, 349, 349, DA_CLASS_PICTURE);  // heavy and large: never O
    ASSERT_EQ(NTF_reclassifySmallRegions(e.ctx, e.area, e.region), 1);
    if (merged) {
      ASSERT_NE(o->parent, nullptr);
      EXPECT_EQ(o->parent, q->parent);
      EXPECT_EQ(e.area->nonText2.first, o->parent);
      EXPECT_EQ(e.area->nonText1.first, nullptr);
    } else {
      EXPECT_EQ(o->parent, nullptr);
      EXPECT_EQ(q->parent, nullptr);
    }
  }
}

// 0.7 x 90 is 62.99... in binary floating point; the limit is 63 exactly.
TEST(LargeSparse, SeventyPercentOfTheWorkingRectangleExactly) {
  Engine e;
  e.ctx->wx1 = 90;
  e.ctx->wy1 = 999;
  DA_REGION* at = e.leaf(0, 0, 62, 99, DA_CLASS_FIGURE);      // 63 wide
  DA_REGION* beyond = e.leaf(0, 0, 63, 99, DA_CLASS_FIGURE);  // 64 wide
  at->ownPixels = beyond->ownPixels = 100;                    // sparse
  EXPECT_EQ(NTF_isLargeSparse(e.ctx, at), 0);
  EXPECT_EQ(NTF_isLargeSparse(e.ctx, beyond), 1);
}

}  // namespace
