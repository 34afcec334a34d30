// tests/compose/cmp_smooth_test.cpp: the edge smoother on small shapes, each in its own
// byte-aligned box of 16 columns and 9 rows: bumps and specks go, notches and pinholes fill,
// lines, spikes, staircases and corners stay; the box's limits and the refused boxes.
#include <gtest/gtest.h>

#include "tests/compose/compose_fixture.h"

namespace {

using cmpfix::Bilevel;
using Art = std::vector<std::string>;

struct Shape {
  const char* name;
  Art before;
  Art after;  // empty: unchanged
};

const Art kBar = {"................", "................", "................",
                  "...##########...", "...##########...", "...##########...",
                  "................", "................", "................"};

// A solid post for the left and right edges: the patterns of a vertical run look two to three
// rows past it along the edge, so the post is taller than the bar is wide.
Art post() {
  Art a(14, std::string(16, '.'));
  for (int r = 2; r < 12; ++r) a[r] = ".....######.....";
  return a;
}
const Art kPost = post();

Art with(Art a, int row, int col, const std::string& s) {
  a[row].replace(col, s.size(), s);
  return a;
}

const Shape kShapes[] = {
    {"BumpTop1", with(kBar, 2, 7, "#"), kBar},
    {"BumpTop2", with(kBar, 2, 7, "##"), kBar},
    {"BumpBottom1", with(kBar, 6, 7, "#"), kBar},
    {"BumpBottom2", with(kBar, 6, 7, "##"), kBar},
    {"BumpLeft1", with(kPost, 6, 4, "#"), kPost},
    {"BumpLeft2", with(with(kPost, 6, 4, "#"), 7, 4, "#"), kPost},
    {"BumpRight1", with(kPost, 6, 11, "#"), kPost},
    {"BumpRight2", with(with(kPost, 6, 11, "#"), 7, 11, "#"), kPost},
    {"BumpTop3Stays", with(kBar, 2, 7, "###"), {}},
    {"NotchTop1", with(kBar, 3, 7, "."), kBar},
    {"NotchTop2", with(kBar, 3, 7, ".."), kBar},
    {"NotchBottom1", with(kBar, 5, 7, "."), kBar},
    {"NotchLeft1", with(kPost, 6, 5, "."), kPost},
    {"NotchRight2", with(with(kPost, 6, 10, "."), 7, 10, "."), kPost},
    {"NotchTwoDeepStays", with(with(kPost, 2, 7, "."), 3, 7, "."), {}},
    {"Pinhole", with(kBar, 4, 7, "."), kBar},
    {"IsolatedPixel", with(Art(9, std::string(16, '.')), 4, 7, "#"), Art(9, std::string(16, '.'))},
    {"IsolatedPairAcross", with(Art(9, std::string(16, '.')), 4, 7, "##"), Art(9, std::string(16, '.'))},
    {"IsolatedPairDown", with(with(Art(9, std::string(16, '.')), 4, 7, "#"), 5, 7, "#"),
     Art(9, std::string(16, '.'))},
    {"DiagonalPairStays", with(with(Art(9, std::string(16, '.')), 4, 7, "#"), 5, 8, "#"), {}},
    {"SpikeTwoRowsStays", with(with(kBar, 2, 7, "#"), 1, 7, "#"), {}},
    {"LineStays", with(Art(9, std::string(16, '.')), 4, 2, "############"), {}},
    {"LineGapStays", with(Art(9, std::string(16, '.')), 4, 2, "#####.######"), {}},
    {"StaircaseOneStays",
     {"................", "................", "..####..........", "..######........",
      "..########......", "..##########....", "..############..", "................",
      "................"},
     {}},
    {"StaircaseTwoStays",
     {"................", "................", "..###...........", "..###...........",
      "..#####.........", "..#####.........", "..#######.......", "..#######.......",
      "................"},
     {}},
};

class Smooth : public ::testing::TestWithParam<Shape> {};

TEST_P(Smooth, Shape) {
  const Shape& s = GetParam();
  const int32_t rows = static_cast<int32_t>(s.before.size());
  Bilevel b(16, rows);
  b.art(s.before);
  CMP_SMOOTHWORK* w = CMP_allocSmoothWork(16);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CMP_smoothEdges(w, &b.img, 0, 0, 15, rows - 1), 0);
  CMP_freeSmoothWork(w);
  const Art& want = s.after.empty() ? s.before : s.after;
  EXPECT_EQ(b.dump(0, 0, 16, rows), want);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Smooth, ::testing::ValuesIn(kShapes),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace

namespace {

struct Limits : ::testing::Test {
  Bilevel b{24, 9};
  CMP_SMOOTHWORK* w = CMP_allocSmoothWork(24);
  ~Limits() override { CMP_freeSmoothWork(w); }
};

// x1's byte column is smoothed like the box; a pair ending on its last pixel reaches the end of
// the span when x0 is byte-aligned and stays, else it ends against the white columns past E.
TEST_F(Limits, LastByteColumn) {
  b.art({"..............##"}, 0, 4);
  EXPECT_EQ(CMP_smoothEdges(w, &b.img, 0, 0, 12, 8), 0);
  EXPECT_EQ(b.ink(), 2);
  EXPECT_EQ(CMP_smoothEdges(w, &b.img, 2, 0, 12, 8), 0);
  EXPECT_EQ(b.ink(), 0);
  b.box(3, 3, 12, 3);
  b.set(12, 2);
  EXPECT_EQ(CMP_smoothEdges(w, &b.img, 0, 0, 10, 8), 0);
  EXPECT_EQ(b.get(12, 2), 0);
}

TEST_F(Limits, OutsideTheBoxNothingChanges) {
  b.set(1, 4);   // left of x0, inside x0's byte column
  b.set(10, 1);  // above y0
  b.set(10, 8);  // below y1
  EXPECT_EQ(CMP_smoothEdges(w, &b.img, 2, 2, 20, 7), 0);
  EXPECT_EQ(b.ink(), 3);
  b.set(10, 4);
  EXPECT_EQ(CMP_smoothEdges(w, &b.img, 2, 2, 20, 7), 0);
  EXPECT_EQ(b.get(10, 4), 0);
}

TEST_F(Limits, RefusedBoxesChangeNothing) {
  b.set(10, 4);
  struct Case {
    int32_t x0, y0, x1, y1, want;
  };
  const Case cases[] = {
      {0, 0, 23, 3, -5},   // four rows
      {-1, 0, 20, 8, -4},  // a negative corner
      {0, 0, 24, 8, -4},   // wider than the image
      {8, 0, 24, 8, -4},   // x1 past the last column, though no wider than the image
      {4, 2, 23, 9, -4},   // y1 past the last row, though no taller than the image
      {0, 0, 23, 9, -4},   // taller than the image
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMP_smoothEdges(w, &b.img, c.x0, c.y0, c.x1, c.y1), c.want) << c.x0 << "," << c.y1;
    EXPECT_EQ(b.get(10, 4), 1);
  }
  CMP_IMAGE none = b.img;
  none.pixels = nullptr;
  EXPECT_EQ(CMP_smoothEdges(w, &none, 0, 0, 8, 8), -3);
  none = b.img;
  none.stride = 0;
  EXPECT_EQ(CMP_smoothEdges(w, &none, 0, 0, 8, 8), -2);
}

}  // namespace
