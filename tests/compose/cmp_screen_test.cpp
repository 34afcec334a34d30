// tests/compose/cmp_screen_test.cpp: region screening (the keep/drop rules on counted ink, the
// reverse-video exception, dropped regions keeping their boxes, boxes clipped to the image) and
// character boxes (the list layout, regions without characters, kind 11, DAOF errors).
#include <gtest/gtest.h>

#include <vector>

#include "interface/pagebuild.h"
#include "tests/compose/compose_fixture.h"

namespace {

using cmpfix::Bilevel;
using cmpfix::Daof;

// A region's box with `ink` ink pixels in its inner box, `isolated` of them alone.
void inkRegion(Bilevel* b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ink, int32_t isolated) {
  int32_t placed = 0;
  for (int32_t r = y + 1; r < y + h - 1 && placed < isolated; r += 3)
    for (int32_t c = x + 1; c < x + w - 1 && placed < isolated; c += 3) b->set(c, r), ++placed;
  // The rest as one solid piece under the dots, rows of up to w - 2 pixels.
  int32_t left = ink - isolated;
  for (int32_t r = y + h - 2; left > 0 && r > y; --r)
    for (int32_t c = x + 1; c < x + w - 1 && left > 0; ++c) b->set(c, r), --left;
}

struct Rule {
  const char* name;
  int32_t w, h, isolated;
  int want;
};

const Rule kRules[] = {
    {"FewIsolatedKept", 150, 60, 5, 1},    {"SmallSquareDropped", 150, 60, 15, 0},
    {"NoisyDropped", 150, 60, 21, 0},      {"LongThinKept", 250, 30, 12, 1},
    {"SquarishDropped", 250, 200, 12, 0},
};

class ScreenRule : public ::testing::TestWithParam<Rule> {};

TEST_P(ScreenRule, KeepsOrDrops) {
  const Rule& r = GetParam();
  Bilevel b(r.w + 16, r.h + 16);
  inkRegion(&b, 8, 8, r.w, r.h, 1000, r.isolated);
  int32_t ink = 0;
  EXPECT_EQ(CMP_countInkPixels(&b.img, 8, 8, r.w, r.h, &ink), r.isolated);
  EXPECT_EQ(ink, 1000);
  Daof d(b.width, b.height);
  d.add(8, 8, r.w, r.h);
  EXPECT_EQ(CMP_testRegion(&b.img, d.rec(1)), r.want);
}

INSTANTIATE_TEST_SUITE_P(Rules, ScreenRule, ::testing::ValuesIn(kRules),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Screen, DroppedRegionKeepsItsBoxReverseVideoIsKept) {
  Bilevel b(200, 100);
  inkRegion(&b, 8, 8, 150, 60, 1000, 21);
  Daof d(200, 100);
  d.add(8, 8, 150, 60);
  d.add(8, 8, 150, 60);
  d.rec(2)[DAOF_R_TEXT_REVERSE] = 1;
  std::memset(d.rec(1) + 32, 0x5A, 16);
  ASSERT_EQ(CMP_screenRegions(&b.img, d.data(), nullptr), 0);
  EXPECT_EQ(DAOF_kind(d.rec(1)), DAOF_KIND_FIGURE);
  EXPECT_EQ(rdLe16(d.rec(1) + DAOF_R_X), 8);
  EXPECT_EQ(rdLe16(d.rec(1) + DAOF_R_WIDTH), 150);
  for (int k = 32; k < 48; ++k) EXPECT_EQ(d.rec(1)[k], 0);
  EXPECT_EQ(DAOF_kind(d.rec(2)), DAOF_KIND_TEXT);
  // Its edges were cleaned: the isolated dots of the reverse-video region are gone.
  int32_t ink = 0;
  EXPECT_EQ(CMP_countInkPixels(&b.img, 8, 8, 150, 60, &ink), 0);
}

// A box that runs past the image is clipped at every step: nothing is read or written outside
// the image (the sanitizer build checks), and the part on the image is cleaned.
TEST(Screen, BoxPastTheImageIsClipped) {
  for (const int32_t dpi : {200, 300}) {
    Bilevel b(64, 40, dpi);
    b.box(30, 10, 34, 30);
    b.set(20, 20);  // a speck inside the clipped box
    Daof d(64, 40, dpi);
    d.add(16, 4, 200, 300);
    d.add(100, 100, 10, 10);  // wholly off the image: dropped
    ASSERT_EQ(CMP_screenRegions(&b.img, d.data(), nullptr), 0);
    EXPECT_EQ(DAOF_kind(d.rec(1)), DAOF_KIND_TEXT) << dpi;
    EXPECT_EQ(b.get(20, 20), 0) << dpi;
    EXPECT_EQ(DAOF_kind(d.rec(2)), DAOF_KIND_FIGURE);
    std::vector<uint8_t> work(CMP_WORK_BYTES);
    EXPECT_EQ(CMP_segmentRegions(d.data(), d.room(), &b.img, work.data()), 0);
  }
}

TEST(Screen, ImageWithoutPixels) {
  Bilevel b(16, 16);
  b.img.pixels = nullptr;
  Daof d(16, 16);
  EXPECT_EQ(CMP_screenRegions(&b.img, d.data(), nullptr), -3);
}

// Two lines of three blocks: one list with both lines; the union box is the blocks', not the
// region's.
TEST(Segment, ListOfLinesAndCharacters) {
  Bilevel b(400, 200);
  for (int line = 0; line < 2; ++line)
    for (int k = 0; k < 3; ++k) b.box(40 + 60 * k, 40 + 70 * line, 30, 40);
  Daof d(400, 200);
  d.add(20, 20, 300, 170);
  b.box(340, 40, 30, 40);
  d.add(330, 30, 60, 60, 11);  // an inner area: not screened, but segmented
  b.set(350, 150), b.set(360, 160), b.set(370, 150);
  d.add(340, 140, 40, 30);     // specks only: no characters, no list, the kind stays
  std::vector<uint8_t> work(CMP_WORK_BYTES);
  ASSERT_EQ(CMP_segmentRegions(d.data(), d.room(), &b.img, work.data()), 0);
  const uint8_t* list = CMP_charBoxes(work.data(), d.rec(1));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(rdLe32(d.rec(1) + 32), 16u);
  EXPECT_EQ(rdLe16(list + CMP_CB_LINES), 2);
  EXPECT_EQ(rdLe32(list), 28u + 16 * 2 + 24 * 6);
  EXPECT_EQ(rdLe16(list + 28), 3);
  EXPECT_EQ(rdLe16(list + 44), 3);
  EXPECT_EQ(rdLe16(list + CMP_CB_UNION + 0), 40);
  EXPECT_EQ(rdLe16(list + CMP_CB_UNION + 2), 40);
  EXPECT_EQ(rdLe16(list + CMP_CB_UNION + 4), 150);
  EXPECT_EQ(rdLe16(list + CMP_CB_UNION + 6), 110);
  const uint8_t* first = list + 28 + 32;
  EXPECT_EQ(rdLe16(first + 0), 40);
  EXPECT_EQ(rdLe16(first + 2), 40);
  EXPECT_EQ(rdLe16(first + 4), 30);
  EXPECT_EQ(rdLe16(first + 6), 40);
  EXPECT_EQ(DAOF_kind(d.rec(2)), 11);
  const uint8_t* inner = CMP_charBoxes(work.data(), d.rec(2));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(rdLe32(work.data()), 16u + rdLe32(list) + rdLe32(inner));
  EXPECT_EQ(DAOF_kind(d.rec(3)), DAOF_KIND_TEXT);
  EXPECT_EQ(rdLe32(d.rec(3) + 32), 0u);
}

TEST(Segment, DaofErrors) {
  Bilevel b(16, 16);
  std::vector<uint8_t> work(CMP_WORK_BYTES);
  Daof d(16, 16);
  EXPECT_EQ(CMP_segmentRegions(d.data(), 64, &b.img, work.data()), -1);  // used not below room
  wrLe16(d.data() + 4, 0);
  EXPECT_EQ(CMP_segmentRegions(d.data(), d.room(), &b.img, work.data()), -1);  // no records
}

}  // namespace

namespace {

// The compact step works on a copy of the page: the caller's pixels are the same afterwards,
// though the text was painted out and the background halved. Without bilevel pixels it returns
// at once, before the screening reads them.
TEST(CompactStep, PageLeftAsGivenNoBilevelNoWork) {
  cmpfix::Page page(320, 200, cmpfix::Rgb{250, 240, 220});
  Bilevel b(320, 200);
  for (int k = 0; k < 5; ++k) {
    b.box(40 + 50 * k, 60, 30, 40);
    page.fill(40 + 50 * k, 60, 30, 40, cmpfix::Rgb{10, 10, 10});
  }
  const cmpfix::Bytes before = page.px;
  Daof d(320, 200);
  d.add(30, 50, 260, 60);
  cmpfix::Bytes rec(1 << 20);
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 2), 0);
  ASSERT_EQ(PREC_putPart(rec.data(), rec.size(), 1, d.data()), 0);
  IMGDESC src{page.px.data(), page.stride, 320, 200, 300, 300, MOXC_FMT_COLOUR, 0, 0, nullptr};
  IMGDESC bil{b.bits.data(), b.stride, 320, 200, 300, 300, MOXC_FMT_BILEVEL, 0, 0, nullptr};
  PREC_COMPACTREQ req{};
  req.quality = 30;
  req.halve = 1;
  const cmpfix::Bytes blank = rec;
  bil.pixels = nullptr;
  EXPECT_EQ(PREC_compressCompact(rec.data(), rec.size(), &src, &bil, &req), -104);
  EXPECT_EQ(rec, blank);
  bil.pixels = b.bits.data();
  ASSERT_EQ(PREC_compressCompact(rec.data(), rec.size(), &src, &bil, &req), 0);
  EXPECT_EQ(page.px, before);
  const uint8_t* daof = &rec[rdLe32(&rec[48 + 16 + 12])];
  EXPECT_EQ(daof[16 + 48 + DAOF_R_COLOUR_STATUS], CMP_STATUS_MASKS);
}

}  // namespace
