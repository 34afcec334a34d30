// tests/compose/cmp_masks_test.cpp: step 4 (mask items, decoded with libtiff; merged masks; the
// undo of a failing region; painting the text out) and step 5 (the background item, its
// reduction kernels, the quality retry and the refusals).
#include <gtest/gtest.h>

#include <vector>

#include "codec/jio.h"
#include "tests/compose/compose_fixture.h"
#include "tests/g4/tiff_peer.h"

namespace {

using namespace cmpfix;

inline constexpr Rgb kPaper{240, 230, 200};

uint32_t kOptions[CMP_OPTION_WORDS] = {1, 4, 1, 0, 30, 2, 0, 0, 0, 255, 0, 0, 0, 0};

struct Masks : ::testing::Test {
  Bilevel bil{256, 128};
  Page page{256, 128, kPaper};
  Daof daof{256, 128};
  Bytes work = Bytes(CMP_WORK_BYTES);
  std::vector<uint32_t> options{kOptions, kOptions + CMP_OPTION_WORDS};

  // A one-colour region as step 3 leaves it.
  uint32_t region(int32_t x, int32_t y, int32_t w, int32_t h, Rgb colour, bool fill = true) {
    const uint32_t i = daof.add(x, y, w, h);
    uint8_t* r = daof.rec(i);
    std::memcpy(r + 16, colour.data(), 3);
    r[DAOF_R_COLOUR_STATUS] = CMP_STATUS_ONE_COLOUR;
    std::memcpy(r + 28, kPaper.data(), 3);
    r[DAOF_R_PAINT_OUT] = fill ? 1 : 0;
    return i;
  }
  int32_t build(uint64_t room = 0) {
    return CMP_buildMasks(daof.data(), room ? room : daof.room(), &page.img, &bil.img, &bil.img, work.data(),
                          options.data());
  }
  // Mask items of a record, decoded: {x, colour (R, G, B), bitmap}.
  struct Decoded {
    int32_t x;
    Rgb colour;
    tiffpeer::Bitmap bits;
  };
  std::vector<Decoded> masks(uint32_t record) {
    std::vector<Decoded> out;
    for (const auto& [type, body] : daof.chain(record)) {
      if (type != CMP_LINK_MASK) continue;
      const uint8_t* m = daof.data() + body;
      EXPECT_EQ(rdLe16(m + 28), 256);
      EXPECT_EQ(rdLe32(m + 20), 8u);
      Decoded d{rdLe16(m + 4), Rgb{m[41], m[40], m[39]}, {}};
      const uint32_t w = 8u * rdLe16(m + 6), h = rdLe16(m + 8);
      EXPECT_TRUE(tiffpeer::decodeG4(m + 44, rdLe32(m) - 44, w, h, &d.bits));
      out.push_back(d);
    }
    return out;
  }
  static int bit(const tiffpeer::Bitmap& b, uint32_t x, uint32_t y) {
    return (b.rows[y * b.stride() + x / 8] >> (7 - x % 8)) & 1;
  }
};

TEST_F(Masks, OneColourRegionIsItsBox) {
  bil.box(20, 20, 10, 10);
  const uint32_t r = region(18, 16, 30, 20, Rgb{10, 20, 30});
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(daof.rec(r)[DAOF_R_COLOUR_STATUS], CMP_STATUS_MASKS);
  const auto m = masks(r);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].x, 16);
  EXPECT_EQ(m[0].colour, (Rgb{10, 20, 30}));
  EXPECT_EQ(m[0].bits.width, 32u);  // bytes 2 .. 5 of the row
  EXPECT_EQ(m[0].bits.height, 20u);
  EXPECT_EQ(bit(m[0].bits, 4, 4), 1);   // image (20, 20)
  EXPECT_EQ(bit(m[0].bits, 3, 4), 0);
  EXPECT_EQ(bit(m[0].bits, 13, 13), 1);
  EXPECT_EQ(bit(m[0].bits, 14, 14), 0);
}

// A box on byte boundaries is coded straight from the image; its bytes equal the copied form.
TEST_F(Masks, AlignedBoxEqualsTheCopiedForm) {
  bil.box(10, 10, 12, 12);
  options[CMP_O_SHARED_MASKS] = 0;
  region(8, 8, 16, 20, Rgb{0, 0, 0});
  region(8, 8, 15, 20, Rgb{0, 0, 0});
  ASSERT_EQ(build(), 0);
  const auto a = daof.chain(1), b = daof.chain(2);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  const uint8_t* ma = daof.data() + a[0].second;
  const uint8_t* mb = daof.data() + b[0].second;
  ASSERT_EQ(rdLe32(ma), rdLe32(mb));
  EXPECT_EQ(std::memcmp(ma, mb, rdLe32(ma)), 0);
}

// Regions of one colour share one mask over their union, owned by the topmost; a region of that
// colour already masked is left out, another colour keeps its own mask.
TEST_F(Masks, SameColourRegionsShareOneMask) {
  bil.box(20, 60, 8, 8);
  bil.box(100, 10, 8, 8);
  bil.box(60, 30, 8, 8);
  bil.box(200, 100, 8, 8);
  const uint32_t done = region(200, 100, 10, 10, Rgb{0, 0, 0});
  daof.rec(done)[DAOF_R_COLOUR_STATUS] = CMP_STATUS_MASKS;
  const uint32_t a = region(16, 56, 20, 20, Rgb{0, 0, 0});
  const uint32_t b = region(96, 8, 20, 20, Rgb{0, 0, 0});
  const uint32_t c = region(56, 28, 20, 20, Rgb{0, 0, 0});
  const uint32_t other = region(150, 100, 20, 10, Rgb{200, 0, 0});
  ASSERT_EQ(build(), 0);
  EXPECT_TRUE(masks(a).empty());
  EXPECT_TRUE(masks(c).empty());
  EXPECT_TRUE(masks(done).empty());
  const auto m = masks(b);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].x, 16);
  EXPECT_EQ(m[0].bits.height, 76u - 8);  // rows 8 .. 75
  EXPECT_EQ(bit(m[0].bits, 20 - 16, 60 - 8), 1);
  EXPECT_EQ(bit(m[0].bits, 100 - 16, 10 - 8), 1);
  EXPECT_EQ(bit(m[0].bits, 60 - 16, 30 - 8), 1);
  for (uint32_t r : {a, b, c}) EXPECT_EQ(daof.rec(r)[DAOF_R_COLOUR_STATUS], CMP_STATUS_MASKS);
  EXPECT_EQ(masks(other).size(), 1u);
}

// A two-colour region: its colour table, then one mask a colour with that colour's characters.
TEST_F(Masks, TwoColourRegionOneMaskAColour) {
  bil.box(20, 20, 10, 10);
  bil.box(40, 20, 10, 10);
  const uint32_t r = region(16, 16, 40, 20, Rgb{0, 0, 0});
  uint8_t* rec = daof.rec(r);
  rec[DAOF_R_COLOUR_STATUS] = CMP_STATUS_COLOURS;
  uint8_t table[28] = {};
  wrLe32(table, 28);
  wrLe32(table + 4, 8);
  wrLe16(table + 8, 2);
  wrLe16(table + 10, 5);
  table[20] = 0, table[21] = 0, table[22] = 0;  // black (B, G, R)
  table[23] = 0, table[24] = 0, table[25] = 200;  // red
  ASSERT_EQ(CMP_appendItem(daof.data(), daof.room(), r, CMP_LINK_COLOURTABLE, table, 28), 0);
  charList(&work, rec, {{{20, 20, 10, 10}, {40, 20, 10, 10}}});
  work[rdLe32(rec + 32) + 28 + 16 + 21] = 1;
  work[rdLe32(rec + 32) + 28 + 16 + 24 + 21] = 2;
  ASSERT_EQ(build(), 0);
  const auto chain = daof.chain(r);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].first, CMP_LINK_COLOURTABLE);
  const auto m = masks(r);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].colour, (Rgb{0, 0, 0}));
  EXPECT_EQ(m[1].colour, (Rgb{200, 0, 0}));
  EXPECT_EQ(bit(m[0].bits, 4, 4), 1);
  EXPECT_EQ(bit(m[0].bits, 24, 4), 0);
  EXPECT_EQ(bit(m[1].bits, 4, 4), 0);
  EXPECT_EQ(bit(m[1].bits, 24, 4), 1);
}

// A DAOF without room for the coded rows is full (-101, not a coder failure); the region undoes
// its link and item and is left without masks and paint.
TEST_F(Masks, FullDaofUndoesTheRegion) {
  bil.box(20, 20, 10, 10);
  options[CMP_O_SHARED_MASKS] = 0;
  const uint32_t r = region(16, 16, 30, 20, Rgb{0, 0, 0});
  const uint32_t used = DAOF_used(daof.data());
  ASSERT_EQ(build(used + 16 + 44 + 1), -101);
  EXPECT_EQ(DAOF_used(daof.data()), used);
  EXPECT_EQ(rdLe32(daof.rec(r) + DAOF_R_BLOCK), 0u);
  EXPECT_EQ(daof.rec(r)[DAOF_R_COLOUR_STATUS], 0);
  EXPECT_EQ(daof.rec(r)[DAOF_R_PAINT_OUT], 0);
}

TEST_F(Masks, NoMasksWhenSwitchedOff) {
  bil.box(20, 20, 10, 10);
  region(16, 16, 30, 20, Rgb{0, 0, 0});
  options[CMP_O_MASKS] = 255;
  options[CMP_O_BACKGROUND] = 255;
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(daof.rec(1)[DAOF_R_COLOUR_STATUS], CMP_STATUS_ONE_COLOUR);
  options[CMP_O_BACKGROUND] = 4;
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(daof.rec(1)[DAOF_R_COLOUR_STATUS], 0);
  EXPECT_EQ(DAOF_used(daof.data()), 16u + 2 * 48);
}

// Page pixels within one pixel of ink take the fill colour, two pixels away they stay; a region
// without a fill colour keeps its text in the background.
TEST_F(Masks, TextPaintedOut) {
  bil.box(40, 40, 4, 4);
  page.fill(38, 38, 8, 8, Rgb{0, 0, 0});
  bil.box(140, 40, 4, 4);
  page.fill(140, 40, 4, 4, Rgb{0, 0, 0});
  region(30, 30, 30, 30, Rgb{0, 0, 0});
  region(130, 30, 30, 30, Rgb{0, 0, 0}, false);
  options[CMP_O_SHARED_MASKS] = 0;
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(page.at(39, 39), kPaper);
  EXPECT_EQ(page.at(44, 42), kPaper);
  EXPECT_EQ(page.at(38, 42), (Rgb{0, 0, 0}));
  EXPECT_EQ(page.at(141, 41), (Rgb{0, 0, 0}));
}

// A box of two rows reads no row outside itself, at the same and at half the resolution: ink just
// above it paints nothing in it.
TEST_F(Masks, TwoRowBoxReadsOnlyItsRows) {
  for (const int32_t dpi : {300, 150}) {
    Page p(dpi == 300 ? 256 : 128, dpi == 300 ? 128 : 64, kPaper, false, dpi);
    Bilevel b(256, 128);
    b.box(40, 39, 10, 1);  // the row above the box
    Daof d(256, 128);
    uint8_t* r = d.rec(d.add(40, 40, 10, 2));
    r[DAOF_R_COLOUR_STATUS] = CMP_STATUS_MASKS;
    std::memset(r + 28, 9, 3);
    r[DAOF_R_PAINT_OUT] = 1;
    EXPECT_EQ(CMP_paintOut(d.data(), &p.img, &b.img, options.data()), 0);
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x) ASSERT_EQ(p.at(x, y), kPaper) << dpi << " " << x << "," << y;
  }
}

struct Background : ::testing::Test {
  Page page{240, 160, kPaper};
  Daof daof{240, 160};
  std::vector<uint32_t> options{kOptions, kOptions + CMP_OPTION_WORDS};
  Background() {
    for (int32_t y = 0; y < 160; ++y)
      for (int32_t x = 0; x < 240; ++x) page.set(x, y, Rgb{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
  }
  int32_t build(uint64_t room = 0) {
    return CMP_buildBackground(daof.data(), room ? room : daof.room(), &page.img, options.data());
  }
  const uint8_t* item() {
    const auto c = daof.chain(0);
    return c.empty() || c.back().first != CMP_LINK_IMAGE ? nullptr : daof.data() + c.back().second;
  }
};

TEST_F(Background, HalvedInPlace) {
  ASSERT_EQ(build(), 0);
  const uint8_t* it = item();
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(rdLe16(it + 6), 360);  // 3 x 120
  EXPECT_EQ(rdLe16(it + 8), 80);
  EXPECT_EQ(rdLe16(it + 10), 3);
  EXPECT_EQ(rdLe16(it + 12), 150);
  EXPECT_EQ(rdLe16(it + 14), 40);
  EXPECT_EQ(DAOF_used(daof.data()), 64u + 16 + ((rdLe32(it) + 3) & ~3u));
  // The page's first row now holds the halved rows: pixel 1 is the mean of source pixels 2, 3.
  EXPECT_EQ(page.px[3 + 2], (2 + 3) / 2);
}

// A DAOF of the page record alone passes steps 1 to 4 unchanged and gets its background.
TEST_F(Background, PageOnlyDaofThroughAllSteps) {
  Bilevel bil(240, 160);
  bil.box(10, 10, 50, 50);
  Bytes work(CMP_WORK_BYTES);
  const Bytes before(daof.b.begin(), daof.b.begin() + 64);
  EXPECT_EQ(CMP_screenRegions(&bil.img, daof.data(), &page.img), 0);
  EXPECT_EQ(CMP_segmentRegions(daof.data(), daof.room(), &bil.img, work.data()), 0);
  EXPECT_EQ(CMC_assignTextColours(daof.data(), daof.room(), &page.img, &bil.img, work.data()), 0);
  EXPECT_EQ(CMP_buildMasks(daof.data(), daof.room(), &page.img, &bil.img, &bil.img, work.data(), options.data()), 0);
  EXPECT_EQ(Bytes(daof.b.begin(), daof.b.begin() + 64), before);
  ASSERT_EQ(build(), 0);
  ASSERT_NE(item(), nullptr);
}

TEST_F(Background, KeptWhenTheDpiDiffersOrNotAsked) {
  wrLe16(daof.data() + DAOF_H_XDPI, 600);
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(rdLe16(item() + 8), 160);
  EXPECT_EQ(rdLe16(item() + 12), 300);
}

// Switched off: -1, and the page image keeps its resolution (it is not halved for nothing).
TEST_F(Background, SwitchedOffLeavesThePage) {
  const Bytes before = page.px;
  options[CMP_O_BACKGROUND] = 1;
  EXPECT_EQ(build(), -1);
  EXPECT_EQ(page.px, before);
  const auto c = daof.chain(0);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].first, 0u);
}

TEST_F(Background, PageRecordAndImage) {
  wrLe16(daof.rec(0) + DAOF_R_KIND, DAOF_KIND_TEXT);
  EXPECT_EQ(build(), 0);  // id 1 is enough
  wrLe16(daof.rec(0) + DAOF_R_ID, 2);
  EXPECT_EQ(build(), -399);
  wrLe16(daof.rec(0) + DAOF_R_ID, 1);
  page.img.code = CMP_CODE_BILEVEL;
  EXPECT_EQ(build(), -104);
}

// A stream that does not fit at quality 30 is coded at 15; when that does not fit either the
// encoder's code is returned.
TEST_F(Background, RetriedAtHalfQuality) {
  options[CMP_O_HALVE] = 0;
  IMGDESC d{page.px.data(), page.stride, 240, 160, 300, 300, MOXC_FMT_COLOUR, 0, 0, nullptr};
  Bytes out(1 << 20);
  uint64_t q30 = 0, q15 = 0;
  ASSERT_EQ(JIO_encodeToMemory(&d, 30, out.data(), out.size(), &q30), 0);
  ASSERT_EQ(JIO_encodeToMemory(&d, 15, out.data(), out.size(), &q15), 0);
  ASSERT_LT(q15, q30);
  const uint64_t base = 64 + 16 + 16;
  ASSERT_EQ(build(base + q15 + 8), 0);
  EXPECT_EQ(rdLe32(item()), 16 + q15);
  Daof small(240, 160);
  EXPECT_EQ(CMP_buildBackground(small.data(), base + q15 / 2, &page.img, options.data()), -101);
}

// The reduction's table: corners copied, edges the mean of two, inner pixels of four.
TEST(Reduce, KernelsAndFactors) {
  Page g(6, 4, Rgb{0, 0, 0}, true);
  const uint8_t v[4][6] = {{10, 20, 30, 40, 50, 60}, {12, 22, 32, 42, 52, 62},
                           {14, 24, 34, 44, 54, 64}, {16, 26, 36, 46, 56, 66}};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) g.set(x, y, Rgb{v[y][x], v[y][x], v[y][x]});
  CMP_IMAGE out{};
  ASSERT_EQ(CMP_reduceImage(&g.img, &out, 150), 0);
  ASSERT_EQ(out.width, 3);
  ASSERT_EQ(out.height, 2);
  EXPECT_EQ(out.stride, 4);
  const uint8_t want[2][3] = {{10, (30 + 40) / 2, 60}, {16, (36 + 46) / 2, 66}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(out.pixels[y * out.stride + x], want[y][x]) << x << "," << y;
  std::free(out.pixels);
  // Halving a colour page in place gives what halving into a buffer of its own gives.
  Page c(37, 23, Rgb{0, 0, 0});
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x) c.set(x, y, Rgb{uint8_t(7 * x + y), uint8_t(x * y), uint8_t(255 - 3 * y)});
  Bytes apart(((18 * 3 + 3) & ~3) * 11, 0);
  CMP_IMAGE own{apart.data(), (18 * 3 + 3) & ~3, 18, 11, 150, CMP_CODE_RGB};
  CMP_reduceRgb(&c.img, &own, 2);
  ASSERT_EQ(CMP_reduceImage(&c.img, &out, 150), 0);
  ASSERT_EQ(out.pixels, c.px.data());
  for (int32_t y = 0; y < 11; ++y)
    ASSERT_EQ(std::memcmp(out.pixels + y * out.stride, apart.data() + y * own.stride, 54), 0) << y;
  g.img.dpi = 301;  // factor 2 still; the size follows 150 / 301
  ASSERT_EQ(CMP_reduceImage(&g.img, &out, 150), 0);
  EXPECT_EQ(out.width, 2);
  std::free(out.pixels);
  g.img.dpi = 0;
  EXPECT_EQ(CMP_reduceImage(&g.img, &out, 150), -2);
  g.img.dpi = 300;
  g.img.code = CMP_CODE_BILEVEL;
  EXPECT_EQ(CMP_reduceImage(&g.img, &out, 150), -104);
}

}  // namespace
