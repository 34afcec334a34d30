// tests/csep/csep_stages_test.cpp: the separator's stages on hand-made cubes: cell numbers, the
// weighted sort, colour categories and the scaling of counts on large pages.
#include <gtest/gtest.h>

#include "compose/csep_stages.h"

namespace {

// Runs single stages of the separator on small cubes, so the expected cells, weights and means can
// be worked out by hand. A cube is initialised first, then fed by an accumulator or by give(),
// then finished, which turns sums into means, and after that sorted or merged. The sort returns
// the number of the first cell, and the others follow through the next pointers.
TEST(CsepStages, PixelsFallIntoTheirCells) {
  CSEP_CUBE cube;
  CSEP_initCube(&cube);
  uint8_t index[2] = {};
  CSEP_ACCUM acc;
  CSEP_startAccum(&acc, index, 2, 1, 300);
  const uint8_t bgr[6] = {0, 128, 255, 10, 20, 30};  // (R 255, G 128, B 0) and (30, 20, 10)
  const CSEP_STRIP strip{bgr, 6, 2, 1};
  ASSERT_EQ(CSEP_accumulateStrip(&strip, &acc, &cube), 0);
  EXPECT_EQ(index[0], 56);
  EXPECT_EQ(index[1], 0);
  EXPECT_EQ(cube.cell[56].pixels, 1u);
  EXPECT_EQ(cube.cell[56].leastX, 0);
  EXPECT_EQ(cube.cell[0].leastX, 1);

  CSEP_initCube(&cube);
  uint8_t grey[1] = {200}, greyIndex[1] = {};
  const CMP_IMAGE im{grey, 1, 1, 1, 300, CMP_CODE_GREY};
  CSEP_accumulateGray(&im, greyIndex, &cube);
  // 25 is 200 / 8. Three channels of 200 on a colour page would instead give 3 x 16 + 3 x 4 + 3 =
  // 63.
  EXPECT_EQ(greyIndex[0], 25);
  EXPECT_EQ(cube.cell[25].sum[0], 200u);
  CSEP_finishGray(&cube, 1);
  EXPECT_EQ(cube.cell[25].mean[2], 200u);
  EXPECT_EQ(cube.cell[25].y, 200 * 65536);
}

// Stores each sum as mean times count, so finishing must give back exactly r, g and b. The
// products are taken in 64 bits because 252 x 2^25 does not fit in 32. Nothing checks that the
// colour belongs to the cell, so callers must pick a matching one.
void give(CSEP_CUBE* cube, int cell, uint32_t pixels, uint32_t r, uint32_t g, uint32_t b) {
  CSEP_CELL& c = cube->cell[cell];
  c.pixels = pixels;
  c.sum[0] = uint64_t{r} * pixels, c.sum[1] = uint64_t{g} * pixels, c.sum[2] = uint64_t{b} * pixels;
}

TEST(CsepStages, SortWeighsCornerCellsAboveInnerOnes) {
  CSEP_CUBE cube;
  CSEP_initCube(&cube);
  give(&cube, 21, 130, 80, 80, 80);  // inner cell, weight 9: 1,170
  give(&cube, 0, 100, 10, 10, 10);   // corner cell, weight 12: 1,200
  give(&cube, 42, 131, 160, 160, 160);  // inner, 1,179
  CSEP_finishColour(&cube, 361);
  const int32_t head = CSEP_sortClusters(&cube, 0);
  ASSERT_EQ(head, 0);
  ASSERT_NE(cube.cell[0].next, nullptr);
  EXPECT_EQ(cube.cell[0].next->own, 42);
  EXPECT_EQ(cube.cell[0].next->next->own, 21);
  EXPECT_EQ(cube.cell[0].next->next->next, nullptr);
  EXPECT_EQ(CSEP_chainLength(&cube, head), 3u);
}

TEST(CsepStages, Categories) {
  struct Case {
    uint32_t r, g, b, category;
  };
  // 1 to 6 are strong hues, 7 dark near-greys and 8 light ones; 0 is left for the rest, such as
  // mid grey 128 or the mixed (120, 200, 40).
  const Case cases[] = {
      {255, 0, 0, 1},     {0, 0, 255, 2},     {0, 255, 0, 3},     {0, 255, 255, 4},  {255, 255, 0, 5},
      {255, 0, 255, 6},   {200, 10, 120, 0},  {30, 30, 30, 7},    {65, 60, 58, 7},   {220, 215, 225, 8},
      {128, 128, 128, 0}, {200, 150, 100, 0}, {100, 200, 195, 4}, {120, 200, 40, 0}, {40, 200, 35, 3},
  };
  for (const Case& c : cases) {
    CSEP_CELL cell{};
    cell.mean[0] = c.r, cell.mean[1] = c.g, cell.mean[2] = c.b;
    CSEP_categorise(&cell);
    EXPECT_EQ(cell.category, c.category) << c.r << "," << c.g << "," << c.b;
  }
}

// On a page of 2^25 pixels the counts are divided by 4 for the sort; a cell of 3 pixels scales
// to 0 but keeps its pixels, its mean and its place in the chain.
TEST(CsepStages, ScaledCountsKeepPixelsAndMeans) {
  CSEP_CUBE cube;
  CSEP_initCube(&cube);
  const uint64_t page = uint64_t{1} << 25;
  give(&cube, 63, static_cast<uint32_t>(page - 3), 250, 251, 252);
  give(&cube, 3, 3, 10, 20, 201);
  CSEP_finishColour(&cube, page);
  EXPECT_EQ(cube.cell[63].count, static_cast<uint32_t>((page - 3) / 4));
  EXPECT_EQ(cube.cell[3].count, 0u);
  EXPECT_EQ(cube.cell[3].cluster, 3);
  EXPECT_EQ(cube.cell[3].mean[2], 201u);
  EXPECT_EQ(cube.cell[63].mean[1], 251u);
  const int32_t head = CSEP_sortClusters(&cube, 0);
  EXPECT_EQ(head, 63);
  EXPECT_EQ(CSEP_chainLength(&cube, head), 2u);
}

TEST(CsepStages, NearMergeAbsorbsLaterClustersAndKeepsTheColour) {
  CSEP_CUBE cube;
  CSEP_initCube(&cube);
  give(&cube, 63, 1000, 250, 250, 250);
  give(&cube, 0, 500, 20, 20, 20);
  give(&cube, 21, 50, 80, 80, 80);  // within 64 levels of black in Y, no chroma
  CSEP_finishColour(&cube, 1550);
  // Black weighs 500 x 12 = 6,000 and the grey 50 x 9 = 450, so black stands earlier in the chain
  // and is the one that absorbs.
  int32_t head = CSEP_sortClusters(&cube, 0);
  head = CSEP_mergeNear(&cube, head, 64, 8, 8);
  ASSERT_EQ(CSEP_chainLength(&cube, head), 2u);
  const CSEP_CELL& black = cube.cell[0];
  EXPECT_EQ(black.pixels, 550u);
  // A mean weighted by pixels would be (500 x 20 + 50 x 80) / 550, about 25.
  EXPECT_EQ(black.mean[0], 20u) << "the absorbing cluster keeps its mean";
  EXPECT_EQ(cube.cell[21].cluster, 0);
  EXPECT_EQ(cube.cell[21].pixels, 0u);
  EXPECT_EQ(black.members, &cube.cell[21]);
}

}  // namespace
