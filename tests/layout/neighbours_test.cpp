// tests/layout/neighbours_test.cpp: the neighbour finder: no candidate, rules above and below
// (a crossing rule gives a negative distance), side-by-side characters, a nearer object
// replacing a rule, ties kept, and the centred variant of character components.
#include "layout/core/neighbours.h"

#include <gtest/gtest.h>

#include "tests/layout/objects_fixture.h"

namespace {

// A sorted DA_OBJARRAY over the given objects (slot 0 and n + 1 empty).
struct Array {
  std::vector<DA_OBJ*> slots;
  Array(DA_CTX* ctx, std::vector<DA_OBJ*> objs) : slots(objs.size() + 2, nullptr) {
    for (size_t i = 0; i < objs.size(); ++i) {
      OBU_resetNeighbours(objs[i]);
      slots[i + 1] = objs[i];
    }
    OBU_sortObjectArray(ctx, &slots[1]);
  }
  DA_OBJ** at1() { return &slots[1]; }
};

TEST(Neighbours, NothingWithinTheDistances) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 9, 9);
  DA_REGION* b = e.leaf(200, 200, 209, 209);
  Array arr(e.ctx, {a, b});
  NBR_findNeighbours(e.ctx, arr.at1(), 20, 20, nullptr, nullptr);
  for (DA_REGION* o : {a, b}) {
    EXPECT_EQ(o->relation, 0);
    for (int16_t d : o->dist) EXPECT_EQ(d, NBR_NONE_DISTANCE);
    EXPECT_EQ(o->left, nullptr);
    EXPECT_EQ(o->down, nullptr);
  }
}

TEST(Neighbours, RuleCrossingAnObjectIsItsLowerNeighbour) {
  Engine e;
  DA_REGION* o = e.leaf(40, 10, 50, 20);
  DA_REGION* rule = e.leaf(0, 15, 100, 16, DA_CLASS_HRULE);
  DA_OBJLIST rules{rule, rule};
  OBU_resetNeighbours(rule);
  Array arr(e.ctx, {o});
  NBR_findNeighbours(e.ctx, arr.at1(), 20, 20, &rules, nullptr);
  EXPECT_EQ(o->down, rule);
  EXPECT_EQ(o->dist[DA_DIST_DOWN], -5);
  EXPECT_EQ(o->overlap[2], o->width + 1);
  EXPECT_EQ(o->relation, 0x40);
}

TEST(Neighbours, CharactersSideBySide) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 9, 11);
  DA_REGION* b = e.leaf(13, 0, 22, 11);
  Array arr(e.ctx, {a, b});
  NBR_findNeighbours(e.ctx, arr.at1(), 20, 20, nullptr, nullptr);
  EXPECT_EQ(a->right, b);
  EXPECT_EQ(b->left, a);
  EXPECT_EQ(a->dist[DA_DIST_RIGHT], 4);
  EXPECT_EQ(b->dist[DA_DIST_LEFT], 4);
  EXPECT_EQ(a->overlap[1], 12);
  EXPECT_EQ(b->overlap[0], 12);
  EXPECT_EQ(a->relation & 0x0C, 0x0C);
  EXPECT_EQ(b->relation & 0x03, 0x03);
}

TEST(Neighbours, NearerObjectReplacesARule) {
  Engine e;
  DA_REGION* o = e.leaf(100, 0, 109, 9);
  DA_REGION* rule = e.leaf(93, 0, 95, 60, DA_CLASS_VRULE);
  DA_REGION* p = e.leaf(90, 5, 96, 9);  // shares 5 rows, fewer than the rule marker of 11
  DA_OBJLIST rules{rule, rule};
  OBU_resetNeighbours(rule);
  Array arr(e.ctx, {o, p});
  NBR_findNeighbours(e.ctx, arr.at1(), 20, 20, nullptr, &rules);
  EXPECT_EQ(o->left, p);
  EXPECT_EQ(o->dist[DA_DIST_LEFT], 4);
}

TEST(Neighbours, TheFirstOfTwoEqualCandidatesIsKept) {
  Engine e;
  DA_REGION* o = e.leaf(50, 0, 59, 9);
  DA_REGION* p1 = e.leaf(30, 0, 39, 9);
  DA_REGION* p2 = e.leaf(30, 0, 39, 9);
  Array arr(e.ctx, {p1, p2, o});
  NBR_findNeighbours(e.ctx, arr.at1(), 20, 20, nullptr, nullptr);
  EXPECT_EQ(o->left, p2);  // the nearer one in array order, met first on the way back
}

TEST(Neighbours, CentredVariantJudgesAgainstTheCentre) {
  Engine e;
  DA_REGION* o = e.leaf(20, 0, 59, 39);
  DA_REGION* p = e.leaf(0, 0, 21, 39);  // overlaps o's left edge by two columns
  Array plain(e.ctx, {p, o});
  NBR_findNeighbours(e.ctx, plain.at1(), 20, 20, nullptr, nullptr);
  EXPECT_EQ(o->left, p);
  DA_REGION* wide = e.leaf(0, 0, 45, 39);  // its right edge lies right of o's centre (39)
  DA_REGION* o2 = e.leaf(20, 0, 59, 39);
  Array centred(e.ctx, {wide, o2});
  NBR_findRuleNeighbours(e.ctx, centred.at1(), 60, 60, nullptr, nullptr);
  EXPECT_EQ(o2->left, nullptr);
  EXPECT_NE(wide->right, o2);
}

}  // namespace
