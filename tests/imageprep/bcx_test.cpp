// tests/imageprep/bcx_test.cpp: the bilevel clean-up filter: every 3 x 3 neighbourhood against
// the pattern rules, the edge cases of lone pixels, holes and pairs, boxes of two rows, and a
// seeded page against a plain per-pixel reference filter written here.
#include <gtest/gtest.h>

#include <vector>

#include "interface/bcx.h"
#include "platform/le.h"
#include "tests/imageprep/image_helpers.h"

namespace {

constexpr int W = 32, H = 12, STRIDE = 4;

struct Bits {
  std::vector<uint8_t> b = std::vector<uint8_t>(STRIDE * H, 0);
  void set(int x, int y, uint32_t v = 1) { setPixel(b.data(), STRIDE, 1, x, y, v); }
  uint32_t at(int x, int y) const { return getPixel(b.data(), STRIDE, 1, x, y); }
};

std::vector<uint8_t> record(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  std::vector<uint8_t> r(48, 0);
  wrLe16(&r[2], x), wrLe16(&r[4], y), wrLe16(&r[6], w), wrLe16(&r[8], h);
  return r;
}

void filterRows(Bits& img, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  BCX_WORK* work = BCX_alloc(img.b.data(), STRIDE, W);
  ASSERT_NE(work, nullptr);
  const std::vector<uint8_t> rec = record(x, y, w, h);
  EXPECT_EQ(BCX_filterRows(work, img.b.data(), STRIDE, rec.data()), 0);
  EXPECT_EQ(BCX_free(work), 0);
}

void filterImage(Bits& img, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  BCX_WORK* work = BCX_alloc(img.b.data(), STRIDE, W);
  ASSERT_NE(work, nullptr);
  const uint32_t rect[4] = {x, y, w, h};
  EXPECT_EQ(BCX_filterImage(work, img.b.data(), STRIDE, rect), 0);
  BCX_free(work);
}

// The centre's new value for each of the 512 neighbourhoods on a white page.
TEST(Bcx, EveryNeighbourhoodFollowsThePatternRules) {
  struct Special {
    uint32_t index, value;
  };
  const Special specials[] = {{16, 0},  {23, 0},  {89, 0},  {308, 0}, {464, 0},
                              {47, 1},  {203, 1}, {422, 1}, {488, 1}, {495, 1}};
  for (uint32_t i = 0; i < 512; ++i) {
    uint32_t want = (i >> 4) & 1;
    for (const Special& s : specials)
      if (s.index == i) want = s.value;
    uint32_t wantRows = want, wantImage = want;
    if (i == 24) wantRows = wantImage = 0;  // the left pixel of an isolated pair
    if (i == 48) wantRows = 0;              // its right pixel, cleared only by BCX_filterRows
    for (int pass = 0; pass < 2; ++pass) {
      Bits img;
      for (int k = 0; k < 9; ++k)
        if ((i >> (8 - k)) & 1) img.set(11 + k % 3, 4 + k / 3);
      if (pass == 0) filterRows(img, 0, 0, W, H);
      else filterImage(img, 0, 0, W, H);
      EXPECT_EQ(img.at(12, 5), pass == 0 ? wantRows : wantImage) << "index " << i << " pass " << pass;
    }
  }
}

TEST(Bcx, EdgeCases) {
  {  // a lone pixel inside the box goes; on the box's first or last row or column it stays
    Bits img;
    img.set(12, 5), img.set(8, 1), img.set(15, 8), img.set(8, 6), img.set(20, 10);
    filterRows(img, 8, 1, 8, 8);
    EXPECT_EQ(img.at(12, 5), 0u);
    EXPECT_EQ(img.at(8, 1), 1u);   // first row
    EXPECT_EQ(img.at(15, 8), 1u);  // last row
    EXPECT_EQ(img.at(8, 6), 1u);   // first column
    EXPECT_EQ(img.at(20, 10), 1u); // outside the box
  }
  {  // a white pixel with eight black neighbours is filled
    Bits img;
    for (int y = 3; y <= 5; ++y)
      for (int x = 10; x <= 12; ++x) img.set(x, y);
    img.set(11, 4, 0);
    filterImage(img, 0, 0, W, H);
    EXPECT_EQ(img.at(11, 4), 1u);
  }
  {  // an isolated pair: gone whole, or reduced to its right pixel
    Bits rows, image;
    rows.set(14, 6), rows.set(15, 6), image.set(14, 6), image.set(15, 6);
    filterRows(rows, 0, 0, W, H);
    filterImage(image, 0, 0, W, H);
    EXPECT_EQ(rows.at(14, 6) + rows.at(15, 6), 0u);
    EXPECT_EQ(image.at(14, 6), 0u);
    EXPECT_EQ(image.at(15, 6), 1u);
  }
  {  // a box of two rows, an empty box, a null work area: unchanged
    Bits img;
    img.set(12, 5), img.set(20, 3);
    const std::vector<uint8_t> before = img.b;
    filterRows(img, 0, 4, W, 2);
    filterImage(img, 0, 0, 0, H);
    const std::vector<uint8_t> rec = record(0, 0, W, H);
    EXPECT_EQ(BCX_filterRows(nullptr, img.b.data(), STRIDE, rec.data()), 0);
    EXPECT_EQ(img.b, before);
  }
  EXPECT_EQ(BCX_free(nullptr), 0);
}

// A plain reference: every pixel of the byte span, from copies of the original rows.
std::vector<uint8_t> referenceFilter(const std::vector<uint8_t>& src, int x, int y, int w, int h,
                                     bool bothPairs) {
  std::vector<uint8_t> out = src;
  const int c0 = x / 8 * 8, c1 = (x + w - 1) / 8 * 8 + 7;
  auto px = [&](int c, int r) -> uint32_t {
    if (c < c0 || c > c1) return 1;
    return getPixel(src.data(), STRIDE, 1, c, r);
  };
  const uint32_t specials[10][2] = {{16, 0}, {23, 0}, {89, 0}, {308, 0}, {464, 0},
                                    {47, 1}, {203, 1}, {422, 1}, {488, 1}, {495, 1}};
  for (int r = y + 1; r <= y + h - 2; ++r)
    for (int c = c0 + 1; c < c1; ++c) {
      uint32_t index = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) index = (index << 1) | px(c + dx, r + dy);
      uint32_t v = (index >> 4) & 1;
      for (const auto& s : specials)
        if (s[0] == index) v = s[1];
      auto white = [&](int cc) { return !px(cc, r - 1) && !px(cc, r) && !px(cc, r + 1); };
      if (index == 24 && white(c + 2)) v = 0;
      if (bothPairs && index == 48 && white(c - 2)) v = 0;
      setPixel(out.data(), STRIDE, 1, c, r, v);
    }
  return out;
}

TEST(Bcx, SeededPagesMatchThePlainReference) {
  TestRng rng(31);
  struct Box {
    int x, y, w, h;
  };
  const Box boxes[] = {{0, 0, 32, 12}, {3, 2, 17, 7}, {9, 1, 5, 10}, {16, 4, 16, 3}, {30, 0, 9, 12}};
  for (int density : {2, 5, 8})
    for (const Box& box : boxes) {
      Bits img;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          if (static_cast<int>(rng.below(10)) < density) img.set(x, y);
      for (bool both : {true, false}) {
        Bits work = img;
        const int clippedW = std::min(box.w, W - box.x);
        const std::vector<uint8_t> want =
            referenceFilter(img.b, box.x, box.y, clippedW, box.h, both);
        if (both) filterRows(work, box.x, box.y, box.w, box.h);
        else filterImage(work, box.x, box.y, box.w, box.h);
        EXPECT_EQ(work.b, want) << "density " << density << " box " << box.x << "," << box.y
                                << " " << box.w << "x" << box.h << (both ? " rows" : " image");
      }
    }
}

}  // namespace
