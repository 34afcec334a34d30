// tests/analysis/tools_test.cpp: the analysis page tools: state and argument answers, the bare
// DAOF of MOXE_spcreateDAOF, DAOFs of host pages, and detection with the real recogniser.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "interface/job.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "tests/analysis/analysis_fixture.h"

namespace {

TEST_F(AnalysisJob, StateErrors) {
  BitPage page(400, 300, 300, 300);
  std::vector<uint8_t> daof(4096);
  uint32_t turn = 5;
  double angle = 1;
  for (int step = 0; step < 2; ++step) {  // loaded, then mode set
    EXPECT_EQ(MOXD_spdetect(&page.d, &turn, &angle), -1006);
    EXPECT_EQ(MOXD_spcreateDAOF(&page.d, nullptr, DAOF_of(daof.data()), daof.size()), -1006);
    EXPECT_EQ(MOXE_spcreateDAOF(&page.d, DAOF_of(daof.data()), daof.size(), &turn, &angle, 0),
              -1006);
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
  }
}

TEST_F(AnalysisJob, BareDaofOfMoxeSpcreateDaof) {
  open(0, 0);
  BitPage page(1234, 567, 300, 300);
  std::vector<uint8_t> daof(200, 0xEE);
  DAOF* d = DAOF_of(daof.data());
  ASSERT_EQ(MOXE_spcreateDAOF(&page.d, d, daof.size(), nullptr, nullptr, 0), 0);
  EXPECT_EQ(DAOF_used(daof.data()), 64u);
  EXPECT_EQ(DAOF_count(daof.data()), 1u);
  EXPECT_EQ(rdLe16(daof.data() + DAOF_H_WIDTH), 1234u);
  EXPECT_EQ(rdLe16(daof.data() + DAOF_H_HEIGHT), 567u);
  EXPECT_EQ(rdLe16(daof.data() + DAOF_H_XDPI), 300u);
  for (uint32_t i = 12; i < 64; ++i) EXPECT_EQ(daof[i], 0) << i;
  EXPECT_EQ(daof[64], 0xEE);
  EXPECT_EQ(MOXE_spcreateDAOF(&page.d, d, 0, nullptr, nullptr, 0), -1005);
  EXPECT_EQ(MOXE_spcreateDAOF(&page.d, d, 63, nullptr, nullptr, 0), -101);
  BitPage unequal(100, 100, 300, 200);
  EXPECT_EQ(MOXE_spcreateDAOF(&unequal.d, d, daof.size(), nullptr, nullptr, 0), -104);
  // The outputs are only used with the options that ask for them (none here).
  uint32_t turn = 5;
  double angle = 1;
  ASSERT_EQ(MOXE_spcreateDAOF(&page.d, d, daof.size(), &turn, &angle, 0), 0);
  EXPECT_EQ(turn, 0u);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(MOXC_close(nullptr), 0);
}

TEST_F(AnalysisJob, DaofsOfHostPages) {
  open(0, 0);
  std::vector<uint8_t> daof(2 << 20);
  DAOF* d = DAOF_of(daof.data());
  BitPage unequal(1200, 800, 300, 200);
  EXPECT_EQ(MOXD_spcreateDAOF(&unequal.d, nullptr, d, daof.size()), -1005);
  EXPECT_EQ(MOXD_spcreateDAOF(nullptr, nullptr, d, daof.size()), -104);
  BitPage page(1200, 900, 300, 300);
  page.drawText(8);
  const uint32_t rect[4] = {0, 0, 1199, 899};
  ASSERT_EQ(MOXD_spcreateDAOF(&page.d, rect, d, daof.size()), 0);
  EXPECT_EQ(DAOF_check(daof.data(), daof.size(), DAOF_CHECK_ALL), 0);
  EXPECT_GT(DAOF_count(daof.data()), 1u);
  // A blank page is a DAOF of the page record alone, not a failure.
  BitPage blank(1200, 900, 300, 300);
  ASSERT_EQ(MOXD_spcreateDAOF(&blank.d, nullptr, d, daof.size()), 0);
  EXPECT_EQ(DAOF_count(daof.data()), 1u);
  EXPECT_EQ(DAOF_check(daof.data(), daof.size(), DAOF_CHECK_ALL), 0);
  EXPECT_EQ(MOXC_close(nullptr), 0);
}

// The real recogniser through the tools: a page turned 90 degrees clockwise by ImageMagick comes
// back with turn 90 (its right edge to the top). Without OCR, MOXE_spcreateDAOF hands out the
// turn and a bare DAOF of the page as given.
TEST_F(AnalysisJob, DetectionToolsWithTheRecogniser) {
  const auto cases = directionCases(directionPagesDir());
  const DirectionCase* turned = nullptr;
  for (const auto& c : cases)
    if (c.script == "latin" && c.turn == 90) turned = &c;
  ASSERT_NE(turned, nullptr) << "direction pages missing";
  auto page = loadPage(turned->file, 200);
  ASSERT_TRUE(page);
  open(0x2, 0x6);
  uint32_t turn = 0;
  double angle = 1;
  ASSERT_EQ(MOXD_spdetect(&page->d, &turn, &angle), 0);
  EXPECT_EQ(turn, 90u);
  EXPECT_LT(std::fabs(angle), 0.002);
  std::vector<uint8_t> daof(4096);
  turn = 0;
  ASSERT_EQ(MOXE_spcreateDAOF(&page->d, DAOF_of(daof.data()), daof.size(), &turn, &angle, 0), 0);
  EXPECT_EQ(turn, 90u);
  EXPECT_EQ(DAOF_used(daof.data()), 64u);
  EXPECT_EQ(rdLe16(daof.data() + DAOF_H_WIDTH), page->d.width);
  EXPECT_EQ(MOXC_close(nullptr), 0);
}

// Without a direction recogniser bound (direction not asked at the open) a turn cannot be
// detected: the tool passes the -1 of the missing recogniser on, by its name in the header.
TEST_F(AnalysisJob, DetectionWithoutARecogniser) {
  const auto cases = directionCases(directionPagesDir());
  ASSERT_FALSE(cases.empty()) << "direction pages missing";
  auto page = loadPage(cases.front().file, 200);
  ASSERT_TRUE(page);
  open(0x2, 0x2);
  uint32_t turn = 7;
  EXPECT_EQ(MOXD_spdetect(&page->d, &turn, nullptr), MOXC_ERR_MODULE_ANSWER);
  EXPECT_EQ(turn, 0u);
  EXPECT_EQ(MOXC_close(nullptr), 0);
}

// A detection that found no direction still writes the bare DAOF, and says so: the warning is the
// tool's answer, not a 0 that would claim a detected turn.
TEST_F(AnalysisJob, MoxeSpcreateDaofPassesTheDetectionWarningOn) {
  BitPage blank(1200, 900, 300, 300);
  open(0x2, 0x4);
  std::vector<uint8_t> daof(4096);
  uint32_t turn = 7;
  EXPECT_EQ(MOXE_spcreateDAOF(&blank.d, DAOF_of(daof.data()), daof.size(), &turn, nullptr, 0),
            103);
  EXPECT_EQ(turn, 0u);
  EXPECT_EQ(DAOF_used(daof.data()), 64u);
  EXPECT_EQ(MOXC_close(nullptr), 0);
}

}  // namespace
