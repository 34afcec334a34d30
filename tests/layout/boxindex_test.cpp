// tests/layout/boxindex_test.cpp: the box index of an area list answers what a walk of the list
// in its order would find, while objects are dropped and boxes grow: random boxes (some inverted,
// some at the coordinate limits) against a plain scan of the same objects.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "layout/core/boxindex.h"

namespace {

// An object's position in the vector doubles as its place in the list, so the plain walks and the
// index can be compared by number. The sibling links point into objs, which must not be resized
// once they are set.
struct Objects {
  std::vector<DA_OBJ> objs;
  std::vector<bool> live;
  explicit Objects(size_t n) : objs(n), live(n, true) {
    for (size_t i = 0; i + 1 < n; ++i) objs[i].nextSibling = &objs[i + 1];
  }
};

uint16_t coordinate(std::mt19937& rng) {
  switch (rng() % 10) {
    case 0: return 0;
    case 1: return 0xFFFF;
    default: return static_cast<uint16_t>(rng() % 2000);
  }
}

DA_BOX16 randomBox(std::mt19937& rng) {
  DA_BOX16 b{coordinate(rng), coordinate(rng), 0, 0};
  // The sum is clamped, so a start of 65,535 plus 200 ends at 65,535 rather than wrapping to 199.
  // One draw in eight picks the end on its own, which may fall before the start and give an
  // inverted box.
  b.x1 = rng() % 8 == 0 ? coordinate(rng) : static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, b.x0 + rng() % 300));
  b.y1 = rng() % 8 == 0 ? coordinate(rng) : static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, b.y0 + rng() % 300));
  return b;
}

int64_t plainNext(const Objects& o, int64_t after, const DA_BOX16& box) {
  for (int64_t i = after + 1; i < int64_t(o.objs.size()); ++i)
    if (o.live[i] && OBJ_boxesMeet(o.objs[i].box, box)) return i;
  return BXI_NONE;
}

// Walks back from just before the given position and also accepts an object that ends strictly
// above y, even if it misses the box.
int64_t plainPrev(const Objects& o, int64_t before, const DA_BOX16& box, uint16_t y) {
  for (int64_t i = before - 1; i >= 0; --i)
    if (o.live[i] && (o.objs[i].box.y1 < y || OBJ_boxesMeet(o.objs[i].box, box))) return i;
  return BXI_NONE;
}

TEST(BoxIndex, AnswersAsAPlainWalk) {
  std::mt19937 rng(11);
  for (size_t n : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{300}, size_t{1000}}) {
    Objects o(n);
    for (DA_OBJ& x : o.objs) x.box = randomBox(rng);
    BXI_INDEX index;
    ASSERT_TRUE(BXI_build(&index, &o.objs[0]));
    ASSERT_EQ(index.count, n);
    for (int round = 0; round < 400; ++round) {
      const DA_BOX16 q = randomBox(rng);
      // The start runs from -1, before the first object, to n - 1. The backward query takes from +
      // 1 as an exclusive bound, which covers 0 to n.
      const int64_t from = int64_t(rng() % (n + 1)) - 1;
      EXPECT_EQ(BXI_nextMeeting(&index, from, q), plainNext(o, from, q));
      const uint16_t y = coordinate(rng);
      EXPECT_EQ(BXI_prevMeetingOrAbove(&index, from + 1, q, y), plainPrev(o, from + 1, q, y));
      const size_t k = rng() % n;
      // The live test keeps an object from being dropped twice or grown after its drop. Changes
      // follow the two box queries, so those see them from the next round on, while the live
      // queries below see them at once.
      if (rng() % 3 == 0 && o.live[k]) {  // dropped
        o.live[k] = false;
        BXI_drop(&index, int64_t(k));
      } else if (rng() % 3 == 0 && o.live[k]) {  // grown
        OBJ_growBox(&o.objs[k].box, randomBox(rng));
        BXI_refresh(&index, int64_t(k));
      }
      int64_t first = BXI_NONE, last = BXI_NONE;
      for (size_t i = 0; i < n; ++i)
        if (o.live[i]) {
          if (first == BXI_NONE) first = int64_t(i);
          last = int64_t(i);
        }
      EXPECT_EQ(BXI_firstLive(&index), first);
      EXPECT_EQ(BXI_lastLive(&index), last);
      int64_t next = BXI_NONE;
      for (size_t i = size_t(from + 1); i < n && next == BXI_NONE; ++i)
        if (o.live[i]) next = int64_t(i);
      EXPECT_EQ(BXI_nextLive(&index, from), next);
    }
    BXI_free(&index);
  }
}

TEST(BoxIndex, AnEmptyList) {
  BXI_INDEX index;
  ASSERT_TRUE(BXI_build(&index, nullptr));
  EXPECT_EQ(BXI_nextMeeting(&index, BXI_NONE, {0, 0, 0xFFFF, 0xFFFF}), BXI_NONE);
  EXPECT_EQ(BXI_prevMeetingOrAbove(&index, 0, {0, 0, 0xFFFF, 0xFFFF}, 0xFFFF), BXI_NONE);
  EXPECT_EQ(BXI_firstLive(&index), BXI_NONE);
  EXPECT_EQ(BXI_lastLive(&index), BXI_NONE);
  EXPECT_EQ(BXI_at(&index, BXI_NONE), nullptr);
  BXI_free(&index);
}

}  // namespace
