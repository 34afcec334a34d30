// tests/analysis/prepare_test.cpp: the one-bit working image of analysis: resolutions equalised
// or fax pages doubled on the right axis, one-bit pages cleaned and OR-reduced above 350 dpi with
// rows of whole words, grey pages left or binarised, and the rectangle inversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "interface/analysis.h"
#include "tests/analysis/analysis_fixture.h"

namespace {

struct Normalised {
  int32_t rc = 0;
  IMGDESC out{};
  uint32_t dpi = 0;
};

Normalised normalise(const IMGDESC& in, uint32_t flags) {
  Normalised n;
  n.out = in;
  n.rc = ANA_normaliseResolution(&n.out, nullptr, flags, nullptr, &n.dpi);
  return n;
}

void release(Normalised& n, const IMGDESC& in) {
  if (n.rc == 0 && n.out.pixels != in.pixels) std::free(n.out.pixels);
}

BitPage patterned(uint32_t w, uint32_t h, uint32_t xdpi, uint32_t ydpi, int32_t stride = 0) {
  BitPage p(w, h, xdpi, ydpi, stride);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if ((x * 7 + y * 3) % 5 == 0) p.set(x, y);
  return p;
}

bool bitOf(const IMGDESC& d, uint32_t x, uint32_t y) {
  const uint8_t* p = static_cast<const uint8_t*>(d.pixels);
  return (p[static_cast<size_t>(y) * d.stride + x / 8] >> (7 - x % 8)) & 1;
}

TEST(Normalise, ResolutionPairs) {
  const struct {
    uint32_t xdpi, ydpi;
    int32_t rc;
    uint32_t workDpi, width, height, outX, outY;  // of a 50 x 40 page
  } cases[] = {
      {300, 300, 0, 300, 50, 40, 300, 300},
      {300, 290, 0, 295, 50, 40, 300, 290},   // near pair meets in the middle, own values kept
      {200, 100, 0, 200, 50, 80, 200, 200},   // fax: more columns per inch, so rows are doubled
      {100, 200, 0, 200, 100, 40, 200, 200},  // and the other way round
      {204, 98, 0, 200, 50, 80, 204, 196},    // about 2:1 is made 200:100
      {98, 49, 0, 98, 50, 80, 98, 98},        // below 100 dpi only an exact 2:1 pair
      {200, 130, -1005, 0, 0, 0, 0, 0},
      {90, 60, -1005, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    BitPage page = patterned(50, 40, c.xdpi, c.ydpi);
    Normalised n = normalise(page.d, 0);
    EXPECT_EQ(n.rc, c.rc) << c.xdpi << "x" << c.ydpi;
    if (n.rc != 0) continue;
    EXPECT_EQ(n.dpi, c.workDpi) << c.xdpi << "x" << c.ydpi;
    EXPECT_EQ(n.out.width, c.width) << c.xdpi << "x" << c.ydpi;
    EXPECT_EQ(n.out.height, c.height) << c.xdpi << "x" << c.ydpi;
    EXPECT_EQ(n.out.xdpi, c.outX) << c.xdpi << "x" << c.ydpi;
    EXPECT_EQ(n.out.ydpi, c.outY) << c.xdpi << "x" << c.ydpi;
    EXPECT_EQ(n.out.stride % 4, 0);
    release(n, page.d);
  }
}

TEST(Normalise, DoubledRowsAndColumnsRepeatThePixels) {
  BitPage rows = patterned(37, 9, 200, 100);
  Normalised r = normalise(rows.d, 0);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.out.height, 18u);
  for (uint32_t y = 0; y < 18; ++y)
    for (uint32_t x = 0; x < 37; ++x) ASSERT_EQ(bitOf(r.out, x, y), rows.get(x, y / 2)) << x << "," << y;
  release(r, rows.d);
  // 37 columns doubled are 74: more than the source rows' words hold, so the buffer must be sized
  // for the doubled width before the pixels are spread (ASan sees an overrun).
  BitPage cols = patterned(37, 9, 100, 200);
  Normalised c = normalise(cols.d, 0);
  ASSERT_EQ(c.rc, 0);
  ASSERT_EQ(c.out.width, 74u);
  EXPECT_EQ(c.out.stride, 12);
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 74; ++x) ASSERT_EQ(bitOf(c.out, x, y), cols.get(x / 2, y)) << x << "," << y;
  release(c, cols.d);
}

TEST(Normalise, CopiesOnlyWhatMustChange) {
  BitPage aligned = patterned(60, 20, 300, 300);
  Normalised a = normalise(aligned.d, 0);
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(a.out.pixels, aligned.d.pixels);
  // Rows of 13 bytes: the engine needs whole words, so the rows are copied.
  BitPage odd = patterned(60, 20, 300, 300, 13);
  Normalised o = normalise(odd.d, 0);
  ASSERT_EQ(o.rc, 0);
  EXPECT_NE(o.out.pixels, odd.d.pixels);
  EXPECT_EQ(o.out.stride, 8);
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 60; ++x) ASSERT_EQ(bitOf(o.out, x, y), bitOf(odd.d, x, y));
  release(o, odd.d);
  // A grey page keeps its pixels unless detection asks for the binarised page.
  std::vector<uint8_t> grey(40 * 30, 255);
  for (size_t i = 0; i < grey.size(); i += 3) grey[i] = 0;
  IMGDESC g{grey.data(), 40, 40, 30, 300, 300, MOXC_FMT_GREY, 0, 0, nullptr};
  Normalised kept = normalise(g, 0);
  ASSERT_EQ(kept.rc, 0);
  EXPECT_EQ(kept.out.pixels, g.pixels);
  EXPECT_EQ(kept.out.format, MOXC_FMT_GREY);
  Normalised bin = normalise(g, ANA_FLAG_BINARISE);
  ASSERT_EQ(bin.rc, 0);
  EXPECT_EQ(bin.out.format, MOXC_FMT_BILEVEL);
  EXPECT_EQ(bin.out.stride, 8);
  EXPECT_TRUE(bitOf(bin.out, 0, 0));
  EXPECT_FALSE(bitOf(bin.out, 1, 0));
  release(bin, g);
}

// 600 dpi with the preparation flag: cleaned, then each 2 x 2 block ORed into one pixel. The
// halved rows are whole words again (a 1,000-pixel page becomes 500 pixels, 64 bytes a row),
// else the layout engine refuses the stride.
TEST(Prepare, ReducesAbove350DpiIntoWholeWords) {
  BitPage page(1000, 41, 600, 600);
  page.fill(10, 10, 3, 3);   // a 3 x 3 block survives the clean-up
  page.fill(501, 21, 5, 6);  // odd position: ORed into its covering pixels
  int32_t rect[4] = {100, 20, 300, 21};
  IMGDESC prepared{};
  ASSERT_EQ(ANA_prepareBilevel(&page.d, &prepared, rect), 0);
  EXPECT_EQ(prepared.width, 500u);
  EXPECT_EQ(prepared.height, 20u);
  EXPECT_EQ(prepared.stride, 64);
  EXPECT_EQ(prepared.xdpi, 300u);
  EXPECT_EQ(prepared.ydpi, 300u);
  EXPECT_EQ(rect[0], 50);
  EXPECT_EQ(rect[1], 10);
  EXPECT_EQ(rect[2], 150);
  EXPECT_EQ(rect[3], 10);
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 500; ++x) {
      const bool want = (x >= 5 && x <= 6 && y >= 5 && y <= 6) ||
                        (x >= 250 && x <= 252 && y >= 10 && y <= 13);
      ASSERT_EQ(bitOf(prepared, x, y), want) << x << "," << y;
    }
  std::free(prepared.pixels);
  Normalised n = normalise(page.d, ANA_FLAG_PREPARE);
  ASSERT_EQ(n.rc, 0);
  EXPECT_EQ(n.dpi, 300u);
  EXPECT_EQ(n.out.stride % 4, 0);
  release(n, page.d);
}

TEST(Prepare, CleansAndRefusesOtherFormats) {
  BitPage page(64, 16, 300, 300);
  page.set(20, 8);  // an isolated pixel
  IMGDESC prepared{};
  ASSERT_EQ(ANA_prepareBilevel(&page.d, &prepared, nullptr), 0);
  EXPECT_EQ(prepared.width, 64u);  // 300 dpi: no reduction
  EXPECT_FALSE(bitOf(prepared, 20, 8));
  std::free(prepared.pixels);
  IMGDESC grey = page.d;
  grey.format = MOXC_FMT_GREY;
  EXPECT_EQ(ANA_prepareBilevel(&grey, &prepared, nullptr), -104);
  EXPECT_EQ(prepared.pixels, nullptr);
}

TEST(InvertRect, MasksTheEdgeBytes) {
  const struct {
    int32_t x;
    uint32_t width;
    std::vector<uint8_t> row;  // the first three bytes of every inverted row
  } cases[] = {
      {3, 2, {0x18, 0x00, 0x00}},
      {5, 12, {0x07, 0xFF, 0x80}},
      {0, 8, {0xFF, 0x00, 0x00}},
      {-4, 6, {0xC0, 0x00, 0x00}},   // clipped at the left edge
      {14, 40, {0x00, 0x03, 0xF0}},  // clipped at the width (20 pixels): padding untouched
  };
  for (const auto& c : cases) {
    BitPage page(20, 4, 300, 300);
    IMG_invertRect(&page.d, c.x, 1, c.width, 2);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t b = 0; b < 3; ++b) {
        const uint8_t want = (y == 1 || y == 2) ? c.row[b] : 0;
        EXPECT_EQ(page.row(y)[b], want) << "x " << c.x << " row " << y << " byte " << b;
      }
  }
}

}  // namespace
