// tests/analysis/detect_test.cpp: the detection drivers: argument checks, the recogniser's
// answers (with a query entry of the test's own in the job's slot), angles after failures, the
// edge images, the merge of the two DAOFs and the redraw of the text regions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageprep/detect.h"
#include "imageprep/shear.h"
#include "interface/analysis.h"
#include "interface/job.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "tests/analysis/analysis_fixture.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

// The query entry of these tests: answers and writes as told, and keeps the record it got.
struct FakeRecogniser {
  int32_t answer = 0;
  bool writes = true;
  uint32_t turn = 90;
  uint8_t record[DSK_QUERY_RECORD_BYTES] = {};
  int calls = 0;
};
FakeRecogniser g_fake;

int32_t fakeQuery(const void* record, uint32_t* turn) {
  ++g_fake.calls;
  std::memcpy(g_fake.record, record, DSK_QUERY_RECORD_BYTES);
  if (g_fake.writes) *turn = g_fake.turn;
  return g_fake.answer;
}

class Detect : public ::testing::Test {
 protected:
  void SetUp() override {
    JOB_resetToLoaded();
    g_fake = FakeRecogniser{};
    JOB_get().directionQuery = reinterpret_cast<void*>(&fakeQuery);
  }
  void TearDown() override { JOB_resetToLoaded(); }
};

TEST_F(Detect, Arguments) {
  BitPage page(256, 128, 200, 200);
  uint32_t turn = 7;
  double angle = 5;
  EXPECT_EQ(DSK_detect(nullptr, &turn, &angle, 1), -104);
  EXPECT_EQ(DSK_detect(&page.d, nullptr, nullptr, 1), -104);
  BitPage unequal(256, 128, 200, 300);
  EXPECT_EQ(DSK_detect(&unequal.d, &turn, &angle, 1), -109);
  // A page without pixels (its decoding failed) is never measured.
  IMGDESC none = page.d;
  none.pixels = nullptr;
  EXPECT_EQ(DSK_detect(&none, &turn, &angle, 1), -104);
  turn = 7, angle = 5;
  EXPECT_EQ(ANA_detectOrientation(&none, &turn, &angle, 8), -104);
  EXPECT_EQ(turn, 0u);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(g_fake.calls, 0);
  EXPECT_EQ(ANA_detectOrientation(&page.d, nullptr, nullptr, 8), 0);
}

TEST_F(Detect, RecogniserAnswers) {
  const struct {
    const char* name;
    int32_t answer;
    bool writes;
    uint32_t turn;
    int32_t result;
    uint32_t rotation;
  } cases[] = {
      {"answered", 0, true, 270, 0, 270},
      {"answered without a turn", 0, false, 0, 103, 0},
      {"a turn that is no quarter", 0, true, 45, 103, 0},
      {"bad arguments", 1, true, 90, -104, 0},
      {"no answer", 5, true, 90, 103, 0},
      {"failed", 7, true, 90, -110, 0},
  };
  BitPage page(300, 200, 300, 300);
  page.drawText(2);
  for (const auto& c : cases) {
    g_fake.answer = c.answer, g_fake.writes = c.writes, g_fake.turn = c.turn;
    uint32_t rotation = 12345;
    EXPECT_EQ(DSK_skewAndDirection(&page.d, nullptr, &rotation), c.result) << c.name;
    EXPECT_EQ(rotation, c.rotation) << c.name;
  }
  // The record: rows, stride, width, height, x dpi, then 8 zero bytes.
  EXPECT_EQ(rdLe64(g_fake.record), reinterpret_cast<uintptr_t>(page.d.pixels));
  EXPECT_EQ(rdLe32(g_fake.record + 8), 40u);
  EXPECT_EQ(rdLe32(g_fake.record + 12), 300u);
  EXPECT_EQ(rdLe32(g_fake.record + 16), 200u);
  EXPECT_EQ(rdLe32(g_fake.record + 20), 300u);
  EXPECT_EQ(rdLe64(g_fake.record + 24), 0u);
  JOB_get().directionQuery = nullptr;
  uint32_t rotation = 5;
  EXPECT_EQ(DSK_skewAndDirection(&page.d, nullptr, &rotation), -1);
  EXPECT_EQ(rotation, 0u);
}

// Whatever stopped the detection, the angle handed out is 0, never the pi set before anything is
// measured nor the measured angle of a detection that then failed.
TEST_F(Detect, FailedDetectionLeavesAngleZero) {
  auto page = loadPage(pagesDir() + "/serif_3.pbm", 200);
  ASSERT_TRUE(page) << "skew test pages missing";
  g_fake.answer = 7;
  uint32_t turn = 9;
  double angle = 1;
  EXPECT_EQ(DSK_detect(&page->d, &turn, &angle, 1), -110);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(turn, 0u);
  // A palette page without its palette fails in the binariser, before anything is measured.
  std::vector<uint8_t> index(64 * 64, 1);
  IMGDESC palette{index.data(), 64, 64, 64, 200, 200, MOXC_FMT_PALETTE8, 2, 0, nullptr};
  angle = 1;
  EXPECT_LT(DSK_detect(&palette, &turn, &angle, 1), 0);
  EXPECT_EQ(angle, 0.0);
}

TEST_F(Detect, MeasuresAndStraightensTheWorkingCopy) {
  auto page = loadPage(pagesDir() + "/serif_3.pbm", 200);
  ASSERT_TRUE(page) << "skew test pages missing";
  g_fake.turn = 180;
  uint32_t turn = 0;
  double angle = 0;
  ASSERT_EQ(DSK_detect(&page->d, &turn, &angle, 1), 0);
  EXPECT_EQ(turn, 180u);
  // ImageMagick turned the page 3 degrees clockwise: the correction turns it back.
  EXPECT_NEAR(angle / kDegree, 3.0, 0.15);
  // Only the angle asked: the recogniser is not.
  g_fake.calls = 0;
  ASSERT_EQ(DSK_detect(&page->d, nullptr, &angle, 1), 0);
  EXPECT_EQ(g_fake.calls, 0);
}

// Two short lines are too little to measure a skew (102), yet the direction is still asked, on
// the page as it is: deskew asked beside direction must not leave a turned page turned.
TEST_F(Detect, DirectionAskedWhenTheSkewCannotBeMeasured) {
  BitPage page(600, 300, 300, 300);
  page.drawText(2);
  g_fake.turn = 180;
  uint32_t turn = 0;
  double angle = 1;
  ASSERT_EQ(DSK_detect(&page.d, &turn, &angle, 1), 102);
  EXPECT_EQ(g_fake.calls, 1);
  EXPECT_EQ(turn, 180u);
  EXPECT_EQ(angle, 0.0);
  // A recogniser without an answer: 103, as when only the direction is asked.
  g_fake.answer = 5;
  EXPECT_EQ(DSK_detect(&page.d, &turn, &angle, 1), 103);
  EXPECT_EQ(turn, 0u);
}

// With mode bit 0 a correction below a tenth of a degree is 0; without, it is kept.
TEST_F(Detect, SmallCorrectionsByMode) {
  // The letter page of the CCITT set turned by 0.13 degrees measures about 0.065 degree.
  auto page = loadPage(pagesDir() + "/ccitt4_0.pbm", 200);
  ASSERT_TRUE(page) << "skew test pages missing";
  ASSERT_EQ(SHR_rotateBilevelPlain(page->row(0), page->d.stride, static_cast<int32_t>(page->d.width),
                                   static_cast<int32_t>(page->d.height), 0.13 * kDegree, 0),
            0);
  double kept = 0, zeroed = 1;
  EXPECT_EQ(DSK_detect(&page->d, nullptr, &kept, 0), 0);
  EXPECT_EQ(DSK_detect(&page->d, nullptr, &zeroed, 1), 0);
  EXPECT_NE(kept, 0.0);
  EXPECT_LT(std::fabs(kept), 0.1 * kDegree);
  EXPECT_EQ(zeroed, 0.0);
}

TEST(EdgeImages, BilevelGreyAndColour) {
  // One-bit: a pixel differing from its left neighbour or from the one below; the last row
  // compares with the left neighbour only.
  std::vector<uint8_t> src(2 * 3, 0), out(4 * 3, 0xAA);
  src[2 * 1] = 0x10;  // pixel (3, 1)
  src[2 * 2] = 0x10;  // pixel (3, 2)
  DSK_edgeImageBilevel(src.data(), 2, 16, 3, out.data(), 4);
  EXPECT_EQ(out[0], 0x10);  // above (3, 1)
  EXPECT_EQ(out[4], 0x18);  // the pixel and its right neighbour
  EXPECT_EQ(out[8], 0x18);
  EXPECT_EQ(out[1], 0x00);
  // Grey: a dark left half and a light right half give edges in columns 6, 7 and 8, on rows 1 to
  // height - 4; the border rows and columns stay 0.
  const uint32_t w = 16, h = 8;
  std::vector<uint8_t> grey(w * h), rgb(3 * w * h, 128);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      grey[y * w + x] = x < 8 ? 0 : 255;
      rgb[3 * (y * w + x) + 1] = x < 8 ? 0 : 255;  // green only
    }
  std::vector<uint8_t> g(4 * h, 0xFF), c(4 * h, 0xFF);
  DSK_edgeImageGray(grey.data(), w, w, h, g.data(), 4);
  DSK_edgeImageRgb(rgb.data(), 3 * w, w, h, c.data(), 4);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t want0 = (y >= 1 && y <= 4) ? 0x03 : 0, want1 = (y >= 1 && y <= 4) ? 0x80 : 0;
    EXPECT_EQ(g[4 * y], want0) << y;
    EXPECT_EQ(g[4 * y + 1], want1) << y;
    EXPECT_EQ(c[4 * y], want0) << y;
    EXPECT_EQ(c[4 * y + 1], want1) << y;
  }
}

// Two source DAOFs in one work area as DSK_buildDaofPair leaves them.
struct Pair {
  std::vector<uint8_t> work = std::vector<uint8_t>(DSK_PAIR_WORK_BYTES, 0);
  BitPage image{320, 200, 300, 300};
  std::vector<uint8_t> bits = std::vector<uint8_t>(40 * 200, 0);
  DSK_DAOFPAIR pair{work.data(), DSK_PAIR_WORK_BYTES, 0, 0, bits.data(), 40, &image.d};
  // Records {x, y, w, h, kind, reverse} after the page record; edge DAOF first in the area.
  uint8_t* add(bool edge, std::initializer_list<std::array<uint16_t, 6>> records) {
    uint8_t* d = work.data() + (edge ? 0 : pair.edgeDaofSize);
    const uint32_t n = static_cast<uint32_t>(records.size()) + 1;
    std::memset(d, 0, DAOF_HEADER_BYTES + n * DAOF_RECORD_BYTES);
    wrLe32(d, DAOF_HEADER_BYTES + n * DAOF_RECORD_BYTES);
    wrLe16(d + DAOF_H_COUNT, static_cast<uint16_t>(n));
    wrLe16(d + DAOF_H_WIDTH, 320);
    wrLe16(d + DAOF_H_HEIGHT, 200);
    wrLe16(d + DAOF_H_XDPI, 300);
    d[DAOF_H_MARK12] = 3;
    wrLe16(DAOF_record(d, 0) + DAOF_R_KIND, DAOF_KIND_AREA);
    wrLe16(DAOF_record(d, 0) + DAOF_R_WIDTH, 320);
    wrLe16(DAOF_record(d, 0) + DAOF_R_HEIGHT, 200);
    uint32_t i = 1;
    for (const auto& r : records) {
      uint8_t* rec = DAOF_record(d, i++);
      for (int k = 0; k < 4; ++k) wrLe16(rec + 2 + 2 * k, r[k]);
      wrLe16(rec + DAOF_R_KIND, r[4]);
      rec[DAOF_R_TEXT_REVERSE] = static_cast<uint8_t>(r[5]);
      wrLe16(rec + 30, 77);  // whatever the engine left there
    }
    (edge ? pair.edgeDaofSize : pair.bilevelDaofSize) = DAOF_used(d);
    return d;
  }
};

TEST(CombineDaofs, EdgeRegionsJoinWhereTheyOverlapNothing) {
  Pair p;
  p.add(true, {{12, 12, 6, 6, 1, 0},      // strictly inside bilevel region A: dropped
               {100, 8, 100, 60, 1, 1},   // strictly around B and C: replaces them
               {250, 150, 30, 20, 1, 0},  // alone: joins
               {5, 150, 20, 20, 4, 0}});  // not text
  p.add(false, {{10, 10, 40, 20, 1, 0}, {110, 20, 20, 10, 1, 0}, {140, 20, 20, 10, 1, 0},
                {10, 100, 50, 50, 4, 0}});
  std::vector<uint8_t> out(4096, 0xEE);
  ASSERT_EQ(DSK_combineDaofs(out.data(), out.size(), &p.pair), 0);
  ASSERT_EQ(DAOF_count(out.data()), 6u);  // page, A, B, C, and the two edge regions
  EXPECT_EQ(out[DAOF_H_MARK12], 0);
  const uint16_t kinds[] = {DAOF_KIND_AREA, 1, 0, 0, 1, 1};
  const uint16_t origin[] = {0, 0, 0, 0, 1, 1};
  for (uint32_t i = 0; i < 6; ++i) {
    const uint8_t* r = DAOF_record(out.data(), i);
    EXPECT_EQ(DAOF_kind(r), kinds[i]) << i;
    EXPECT_EQ(rdLe16(r + 30), origin[i]) << i;
  }
  EXPECT_EQ(DAOF_record(out.data(), 4)[DAOF_R_TEXT_REVERSE] & 1, 0);
  EXPECT_EQ(rdLe16(DAOF_record(out.data(), 4) + DAOF_R_X), 100u);
  EXPECT_EQ(DAOF_check(out.data(), out.size(), DAOF_CHECK_ALL), 0);
}

TEST(CombineDaofs, RoomAndNothingToMerge) {
  Pair p;
  std::vector<uint8_t> out(64, 0xEE);
  EXPECT_EQ(DSK_combineDaofs(out.data(), 64, &p.pair), -101);
  // Neither analysis made a DAOF: a whole header of the page, without records.
  out.assign(128, 0xEE);
  ASSERT_EQ(DSK_combineDaofs(out.data(), out.size(), &p.pair), 0);
  EXPECT_EQ(DAOF_used(out.data()), 16u);
  EXPECT_EQ(DAOF_count(out.data()), 0u);
  EXPECT_EQ(rdLe16(out.data() + DAOF_H_WIDTH), 320u);
  EXPECT_EQ(rdLe16(out.data() + DAOF_H_HEIGHT), 200u);
  EXPECT_EQ(rdLe16(out.data() + DAOF_H_XDPI), 300u);
  for (uint32_t i = 12; i < 16; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(DAOF_check(out.data(), out.size(), DAOF_CHECK_BLOCKS), 0);
  // Too little room for the records.
  p.add(false, {{10, 10, 40, 20, 1, 0}, {110, 20, 20, 10, 1, 0}});
  out.assign(112, 0);
  EXPECT_EQ(DSK_combineDaofs(out.data(), out.size(), &p.pair), -101);
}

TEST(DrawTextRegions, GrowsBilevelBoxesAndInvertsReverseVideo) {
  Pair p;
  p.image.fill(0, 0, 320, 200);       // all black, so that copied boxes show
  p.image.fill(200, 100, 60, 40);     // (the reverse block is black as well)
  p.add(true, {{200, 100, 60, 40, 1, 0}});
  p.add(false, {{1, 10, 20, 10, 1, 0}, {290, 50, 29, 10, 1, 0}});
  std::vector<uint8_t> out(4096);
  ASSERT_EQ(DSK_mergeDaofPair(&p.pair, out.data(), out.size()), 0);
  const uint8_t* a = DAOF_record(out.data(), 1);
  EXPECT_EQ(rdLe16(a + DAOF_R_X), 0u);      // x 1 becomes 0, one column wider
  EXPECT_EQ(rdLe16(a + DAOF_R_WIDTH), 21u + 2);  // and the margin of 2 on the right
  EXPECT_EQ(rdLe16(a + DAOF_R_Y), 8u);
  EXPECT_EQ(rdLe16(a + DAOF_R_HEIGHT), 14u);
  const uint8_t* b = DAOF_record(out.data(), 2);
  EXPECT_EQ(rdLe16(b + DAOF_R_X), 288u);
  EXPECT_EQ(rdLe16(b + DAOF_R_WIDTH), 29u + 2 + 1);  // one column was left: grows by 1
  const uint8_t* e = DAOF_record(out.data(), 3);
  EXPECT_EQ(rdLe16(e + 30), 0u);  // the origin mark is cleared
  EXPECT_EQ(e[DAOF_R_TEXT_REVERSE] & 1, 1);
  auto bit = [&](uint32_t x, uint32_t y) { return (p.bits[y * 40 + x / 8] >> (7 - x % 8)) & 1; };
  EXPECT_EQ(bit(0, 8), 1);      // copied black
  EXPECT_EQ(bit(100, 100), 0);  // outside every region: white
  EXPECT_EQ(bit(230, 120), 0);  // the mostly black edge region, inverted
  EXPECT_EQ(bit(319, 50), 1);   // grown to the last column
}

TEST(BuildDaofPair, ArgumentsAndAOneBitPage) {
  BitPage page(600, 400, 300, 300);
  page.drawText(3);
  std::vector<uint8_t> bits(page.bytes.size()), work(DSK_PAIR_WORK_BYTES);
  DSK_DAOFPAIR pair{};
  EXPECT_EQ(DSK_buildDaofPair(&page.d, bits.data(), page.d.stride, nullptr, &pair, 1), -104);
  EXPECT_EQ(DSK_buildDaofPair(&page.d, bits.data(), page.d.stride, work.data(), nullptr, 1), -104);
  // A target row too short for the page: the edge step fails, the bilevel analysis still runs.
  EXPECT_EQ(DSK_buildDaofPair(&page.d, bits.data(), 8, work.data(), &pair, 1), 0);
  EXPECT_EQ(pair.edgeDaofSize, 0u);
  EXPECT_GT(pair.bilevelDaofSize, 0u);
  ASSERT_EQ(DSK_buildDaofPair(&page.d, bits.data(), page.d.stride, work.data(), &pair, 1), 0);
  EXPECT_GT(pair.edgeDaofSize, 0u);
  EXPECT_GT(pair.bilevelDaofSize, 0u);
  EXPECT_EQ(DAOF_check(work.data(), pair.edgeDaofSize, DAOF_CHECK_ALL), 0);
  EXPECT_EQ(DAOF_check(work.data() + pair.edgeDaofSize, pair.bilevelDaofSize, DAOF_CHECK_ALL), 0);
}

}  // namespace
