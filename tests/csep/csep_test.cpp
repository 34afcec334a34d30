// tests/csep/csep_test.cpp: the colour-layer separator end to end on small pages: layers, masks
// (decoded by libtiff), painting order, paper, capacity, grey pages and a page of 2^24 pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "compose/csep.h"
#include "tests/csep/csep_fixture.h"

namespace {

using namespace csepfix;

// Draws small pages, separates them and checks the result by painting it back. Most tests pass a
// page to separate(), which fills the cube strip by strip and writes the layer set; readSet() then
// decodes the masks and paint() lays them over the background in record order. Since later layers
// cover earlier ones, a page that comes back unchanged proves masks, colours and order together.
// Other tests call the separator directly to reach grey input and refusals, or shrink the capacity
// and look for overwritten 0xA5 filler.
class CsepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tiffpeer::quiet(); }
};

// Sizes are asserted first because at() does no bounds check. The scan stops at the first
// differing pixel, so a shifted layer gives one message and not thousands. A failure returns from
// this helper only, and the calling test goes on.
void expectSamePage(const Page& got, const Page& want, const char* what) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (int32_t y = 0; y < want.height; ++y)
    for (int32_t x = 0; x < want.width; ++x)
      if (got.at(x, y) != want.at(x, y)) {
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " differs";
        return;
      }
}

TEST_F(CsepTest, LetterPageGivesThreeLayersThatRepaintItExactly) {
  const Page page = letterPage();
  // Colour pages have 4 x 4 x 4 = 64 cells, so this start value cannot fail the comparison at
  // level 0.
  size_t layersBefore = 64;
  for (uint32_t level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const Separation s = separate(page, level);
    ASSERT_EQ(s.result, 0);
    const LayerSet set = readSet(s.set);
    ASSERT_TRUE(set.ok);
    EXPECT_FALSE(set.hasBackground) << "white paper is dropped";
    EXPECT_EQ(set.records, set.layers.size());
    EXPECT_EQ(set.width, 640u);
    EXPECT_EQ(set.dpi, 300u);
    std::set<Rgb> colours;
    for (const Layer& l : set.layers) colours.insert(l.colour);
    // White, red, blue and black fall into cells 63, 48, 3 and 0. No cell mixes two colours, so
    // each mean is the exact page colour and the repaint below can be compared without tolerance.
    EXPECT_EQ(colours, (std::set<Rgb>{BLACK, RED, BLUE}));
    // White head: lighter layers first, the darkest painted last.
    for (size_t i = 1; i < set.layers.size(); ++i) {
      EXPECT_GE(luma(set.layers[i - 1].colour), luma(set.layers[i].colour));
    }
    expectSamePage(paint(set), page, "painted layers");
    EXPECT_LE(set.layers.size(), layersBefore) << "a higher level never gives more layers";
    layersBefore = set.layers.size();
    EXPECT_EQ(std::count(s.set.begin() + static_cast<long>(s.capacity), s.set.end(), 0xA5), 64);
  }
}

// Anti-aliased edges and tinted strokes put pixels into many cells. Every cell is one layer, so
// all pixels of a cell paint alike; higher levels merge and never add layers.
TEST_F(CsepTest, NoisyPageQuantisesCellByCellAndLevelsMerge) {
  Page page = letterPage();
  uint32_t s = 7;
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x) {
      s = s * 1103515245u + 12345u;
      Rgb c = page.at(x, y);
      // Off-white goes to cell 62, next to white in 63. Black spreads over cells 0, 4, 16 and 20,
      // and red over 32 and 48. No replacement equals a colour tested further down, so a pixel is
      // changed at most once.
      if (c == WHITE && (s >> 16) % 23 == 0) c = Rgb{200, 200, 190};
      if (c == BLACK) c = Rgb{static_cast<uint8_t>((s >> 10) % 90), static_cast<uint8_t>((s >> 14) % 70), 20};
      if (c == RED) c = Rgb{static_cast<uint8_t>(160 + (s >> 12) % 90), static_cast<uint8_t>((s >> 9) % 60), 40};
      page.set(x, y, c);
    }
  size_t before = 64, atLevel0 = 0;
  for (uint32_t level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const Separation sep = separate(page, level);
    ASSERT_EQ(sep.result, 0);
    const LayerSet set = readSet(sep.set);
    ASSERT_TRUE(set.ok);
    const Page painted = paint(set);
    std::map<uint32_t, Rgb> cellColour;
    for (int32_t y = 0; y < page.height; ++y)
      for (int32_t x = 0; x < page.width; ++x) {
        const Rgb c = page.at(x, y);
        // The top two bits of each channel form the cell number: (200, 200, 190) gives 3 x 16 + 3
        // x 4 + 2 = 62.
        const uint32_t cell = (c[0] >> 6) * 16 + (c[1] >> 6) * 4 + (c[2] >> 6);
        // emplace keeps an existing entry, so the first pixel of a cell sets the colour that its
        // later pixels are held to.
        auto [it, fresh] = cellColour.emplace(cell, painted.at(x, y));
        if (!fresh && it->second != painted.at(x, y)) {
          ADD_FAILURE() << "cell " << cell << " paints in two colours at " << x << "," << y;
          return;
        }
      }
    EXPECT_LE(set.layers.size(), before);
    before = set.layers.size();
    if (level == 0) atLevel0 = before;
  }
  EXPECT_LT(before, atLevel0) << "level 3 merges the tints that level 0 keeps apart";
}

TEST_F(CsepTest, DarkHeadPaintsLayersInRisingLuma) {
  Page page(200, 120, BLACK);
  text(&page, 10, 10, 180, 3, 10, WHITE, 4);
  page.fill(20, 80, 150, 20, RED);
  const Separation s = separate(page, 2);
  ASSERT_EQ(s.result, 0);
  const LayerSet set = readSet(s.set);
  ASSERT_TRUE(set.ok);
  ASSERT_TRUE(set.hasBackground);
  EXPECT_EQ(set.background, BLACK);
  // Black is the background and takes no mask, which leaves two layers. Under a dark head the
  // order is reversed: red, the darker, is painted before white.
  ASSERT_EQ(set.layers.size(), 2u);
  EXPECT_EQ(set.layers[0].colour, RED);
  EXPECT_EQ(set.layers[1].colour, WHITE);
  expectSamePage(paint(set), page, "painted layers");
}

// Labels by falling luma under a white head: red 1, blue 2, black 3. In row 1 the pixels blue,
// black, black, red, black (labels 2, 3, 3, 1, 3) give the blue mask 1, 1, 1, 0, 0 and the black
// mask (from its box's left edge at the first black pixel) 1, 1, 0, 1.
TEST_F(CsepTest, MaskRunsGoOverLaterLayersOnly) {
  Page page(16, 3, WHITE);
  const Rgb row[5] = {BLUE, BLACK, BLACK, RED, BLACK};
  for (int32_t i = 0; i < 5; ++i) page.set(5 + i, 1, row[i]);
  page.set(9, 0, BLUE);  // widens the blue box to x 5..9
  const Separation s = separate(page, 0);
  ASSERT_EQ(s.result, 0);
  const LayerSet set = readSet(s.set);
  ASSERT_TRUE(set.ok);
  ASSERT_EQ(set.layers.size(), 3u);
  const Layer& red = set.layers[0];
  const Layer& blue = set.layers[1];
  const Layer& black = set.layers[2];
  EXPECT_EQ(red.colour, RED);
  ASSERT_EQ(blue.colour, BLUE);
  ASSERT_EQ(black.colour, BLACK);
  ASSERT_EQ(blue.x, 5u);
  ASSERT_EQ(blue.width, 5u);
  const bool blueBits[5] = {true, true, true, false, false};
  // Blue's box starts at row 0, so page row 1 is mask row 1. Blue may run under black, which is
  // painted later, but must stop at red, which it would otherwise cover. The black pixel after red
  // stays clear in blue's mask.
  for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(maskBit(blue.mask, x, 1), blueBits[x]) << x;
  EXPECT_TRUE(maskBit(blue.mask, 4, 0));
  ASSERT_EQ(black.x, 6u);
  ASSERT_EQ(black.width, 4u);
  // Black's box starts at row 1, so the same page row is mask row 0 here. Its gap at index 2 is
  // the red pixel at x 8.
  const bool blackBits[4] = {true, true, false, true};
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(maskBit(black.mask, x, 0), blackBits[x]) << x;
  expectSamePage(paint(set), page, "painted layers");
}

TEST_F(CsepTest, UniformPagesAndPaperLimit) {
  struct Case {
    Rgb colour;
    uint32_t records;
  };
  // The first two differ by one level of green: a spread of 19 between channels is dropped as
  // paper, one of 20 is kept as a background record. The last has a spread of just 10 but a red of
  // 200, one below the 201 that passed, and is kept too.
  const Case cases[] = {{{201, 220, 201}, 0}, {{201, 221, 201}, 1}, {{255, 255, 255}, 0}, {{200, 210, 210}, 1}};
  for (const Case& c : cases) {
    const Separation s = separate(Page(50, 40, c.colour), 2);
    ASSERT_EQ(s.result, 0);
    const LayerSet set = readSet(s.set);
    EXPECT_EQ(set.records, c.records);
    EXPECT_EQ(set.used, 16u + 48u * c.records);
    EXPECT_TRUE(set.layers.empty());
    if (c.records == 1) {
      EXPECT_TRUE(set.hasBackground);
      EXPECT_EQ(set.background, c.colour);
    }
  }
}

TEST_F(CsepTest, CapacityBelowTheRecordsWritesNothing) {
  const Page page = letterPage();
  const Separation full = separate(page, 2);
  ASSERT_EQ(full.result, 0);
  const uint32_t records = rdLe16(full.set.data() + 4);
  ASSERT_EQ(records, 3u);
  // No room at all, one byte short of the 16-byte head, and one byte short of the head with three
  // 48-byte records (159).
  for (uint64_t capacity : {uint64_t{0}, uint64_t{15}, uint64_t{16 + 48 * 3 - 1}}) {
    const Separation s = separate(page, 2, capacity);
    EXPECT_EQ(s.result, -101) << capacity;
    // The filler must survive over the whole buffer, so not even the head may be written before
    // the records are known to fit.
    EXPECT_EQ(std::count(s.set.begin(), s.set.end(), 0xA5), static_cast<long>(capacity + 64)) << capacity;
  }
}

// Room for the records but not for every mask: -101, the bytes used cover the layers written,
// and nothing lands past the capacity.
TEST_F(CsepTest, CapacityBelowTheMasksStopsInside) {
  const Page page = letterPage();
  const uint32_t used = rdLe32(separate(page, 2).set.data());
  // The step of 97 is not a multiple of 4, as mask items are, so the limit falls at varying
  // offsets inside them.
  for (uint64_t capacity = 16 + 48 * 3; capacity < used; capacity += 97) {
    const Separation s = separate(page, 2, capacity);
    EXPECT_EQ(s.result, -101) << capacity;
    EXPECT_LE(rdLe32(s.set.data()), capacity);
    EXPECT_EQ(std::count(s.set.begin() + static_cast<long>(capacity), s.set.end(), 0xA5), 64) << capacity;
  }
  // A capacity equal to the bytes used is enough; no spare room is needed.
  EXPECT_EQ(separate(page, 2, used).result, 0);
}

TEST_F(CsepTest, IndexOverThePagesOwnCopyGivesTheSameSet) {
  const Page page = letterPage();
  const Separation apart = separate(page, 2);
  // Pixel i is read from bytes 3i to 3i + 2 and its index is written to byte i, so in page order a
  // write does not reach pixels still to be read.
  const Separation over = separate(page, 2, 1 << 22, true);
  ASSERT_EQ(apart.result, 0);
  ASSERT_EQ(over.result, 0);
  // Both buffers have the same capacity, so this also compares the filler after the set.
  EXPECT_EQ(apart.set, over.set);
}

TEST_F(CsepTest, GreyPageIsSeparatedWithoutTouchingItsPixels) {
  const int32_t w = 300, h = 200, stride = 304;
  Bytes grey(static_cast<size_t>(stride) * h, 255);
  for (int32_t y = 20; y < 60; ++y)
    for (int32_t x = 30; x < 270; x += 4) grey[y * stride + x] = grey[y * stride + x + 1] = 0;
  for (int32_t y = 100; y < 180; ++y)
    for (int32_t x = 50; x < 150; ++x) grey[y * stride + x] = 128;
  const Bytes before = grey;
  CSEP_CUBE cube;
  CSEP_initCube(&cube);
  // A grey page goes in without strips or an accumulator; the cube needs only to be initialised.
  // The stride of 304 leaves 4 padding bytes a row, which must not count as pixels.
  CMP_IMAGE im{grey.data(), stride, w, h, 200, CMP_CODE_GREY};
  Bytes set(1 << 20), mask(static_cast<size_t>((w + 7) / 8) * h);
  ASSERT_EQ(CSEP_separate(set.data(), set.size(), &im, &cube, 2, mask.data()), 0);
  EXPECT_EQ(grey, before) << "the separator must not write the page it is given";
  const LayerSet ls = readSet(set);
  ASSERT_TRUE(ls.ok);
  ASSERT_EQ(ls.layers.size(), 2u);
  EXPECT_EQ(ls.layers[0].colour, (Rgb{128, 128, 128}));
  EXPECT_EQ(ls.layers[1].colour, BLACK);
  const Page painted = paint(ls);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t g = grey[y * stride + x];
      ASSERT_EQ(painted.at(x, y), (Rgb{g, g, g})) << x << "," << y;
    }
}

TEST_F(CsepTest, RefusalsAndEmptyPages) {
  CSEP_CUBE cube;
  Bytes set(4096, 0xA5), mask(64);
  uint8_t px[16] = {};
  CSEP_initCube(&cube);
  // Colour pixels must first be turned into cell numbers by the accumulator, so a raw colour page
  // is refused with -2, as a bilevel one is.
  CMP_IMAGE rgb{px, 12, 4, 1, 300, CMP_CODE_RGB};
  EXPECT_EQ(CSEP_separate(set.data(), set.size(), &rgb, &cube, 2, mask.data()), -2);
  CMP_IMAGE bilevel{px, 4, 4, 1, 300, CMP_CODE_BILEVEL};
  EXPECT_EQ(CSEP_separate(set.data(), set.size(), &bilevel, &cube, 2, mask.data()), -2);
  EXPECT_EQ(set[0], 0xA5);

  // No pixels: no cluster, a set with no layers.
  CSEP_initCube(&cube);
  CMP_IMAGE empty{nullptr, 0, 0, 0, 300, CMP_CODE_INDEX};
  EXPECT_EQ(CSEP_separate(set.data(), set.size(), &empty, &cube, 2, mask.data()), 0);
  EXPECT_EQ(rdLe32(set.data()), 16u);
  EXPECT_EQ(rdLe16(set.data() + 4), 0u);
  CSEP_initCube(&cube);
  // The image has 16 pixels but the cube was fed none. Clusters come from the cube, so the set is
  // empty and the call still succeeds.
  CMP_IMAGE unfed{px, 4, 4, 4, 300, CMP_CODE_INDEX};
  EXPECT_EQ(CSEP_separate(set.data(), set.size(), &unfed, &cube, 2, mask.data()), 0);
  EXPECT_EQ(rdLe16(set.data() + 4), 0u);

  CMP_IMAGE shortStride{px, 2, 4, 4, 300, CMP_CODE_GREY};
  EXPECT_EQ(CSEP_separate(set.data(), set.size(), &shortStride, &cube, 2, mask.data()), -104);
  EXPECT_EQ(CSEP_separate(nullptr, 100, &unfed, &cube, 2, mask.data()), -104);

  // A strip that does not continue the accumulator's page adds nothing.
  CSEP_initCube(&cube);
  Bytes index(16);
  CSEP_ACCUM acc;
  CSEP_startAccum(&acc, index.data(), 4, 4, 300);
  uint8_t rows[3 * 4 * 5] = {};
  const CSEP_STRIP tooMany{rows, 12, 4, 5};
  EXPECT_EQ(CSEP_accumulateStrip(&tooMany, &acc, &cube), -104);
  const CSEP_STRIP wrongWidth{rows, 12, 3, 1};
  EXPECT_EQ(CSEP_accumulateStrip(&wrongWidth, &acc, &cube), -104);
  // Four pixels need 12 bytes a row, and this stride has 8.
  const CSEP_STRIP shortRows{rows, 8, 4, 2};
  EXPECT_EQ(CSEP_accumulateStrip(&shortRows, &acc, &cube), -104);
  // The rows are all zero, so a pixel accepted by mistake would be counted in cell 0.
  EXPECT_EQ(cube.cell[0].pixels, 0u);
}

// 8,000 x 4,200 pixels (over 2^25): a u32 sum of the background's green channel would wrap many
// times over, and the counts are scaled by 4 for the sort, so the single blue pixel's cell scales
// to zero. Every colour must come out exact, the lone pixel included.
TEST_F(CsepTest, LargePageKeepsExactColours) {
  // One level of green above the paper limit, so the ground is kept as a background record and its
  // mean can be checked.
  const Rgb ground{201, 221, 201};
  Page page(8000, 4200, ground);
  page.fill(100, 100, 3000, 200, RED);
  text(&page, 100, 600, 7000, 3, 40, BLACK, 5);
  page.set(7000, 4000, BLUE);
  const Separation s = separate(page, 2, 1 << 24);
  ASSERT_EQ(s.result, 0);
  const LayerSet set = readSet(s.set);
  ASSERT_TRUE(set.ok);
  ASSERT_TRUE(set.hasBackground);
  EXPECT_EQ(set.background, ground);
  std::set<Rgb> colours;
  for (const Layer& l : set.layers) colours.insert(l.colour);
  EXPECT_EQ(colours, (std::set<Rgb>{RED, BLACK, BLUE}));
  for (const Layer& l : set.layers) {
    // The set of colours above must contain blue, so a lost pixel fails there and does not slip
    // past this condition.
    if (l.colour == BLUE) {
      EXPECT_EQ(l.x, 7000u);
      EXPECT_EQ(l.y, 4000u);
      EXPECT_EQ(l.width, 1u);
      EXPECT_EQ(l.height, 1u);
    }
  }
  expectSamePage(paint(set), page, "painted layers");
}

}  // namespace
