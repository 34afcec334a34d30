// tests/intake/intake_rotation_test.cpp: what a detection answer leaves for the rotation step
// (turn and angle by answer and by what was asked), the fixed turns of options 0x200-0x600 on
// a library copy, the binarised text-road page that never reaches the host's buffer, and the
// rotation step's warning that each raw-page export hands back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/intake.h"
#include "interface/job.h"
#include "interface/moxcv2.h"
#include "intake_util.h"
#include "tests/support/testutil.h"

namespace {

constexpr double kPi = 3.141592653589793;

IMGDESC greyPage(std::vector<uint8_t>* px, uint32_t w, uint32_t h, uint32_t stride, uint32_t dpi) {
  IMGDESC d{};
  d.pixels = px->data();
  d.stride = static_cast<int32_t>(stride);
  d.width = w;
  d.height = h;
  d.xdpi = d.ydpi = dpi;
  d.format = MOXC_FMT_GREY;
  return d;
}

TEST(RotationStep, DetectionAnswers) {
  const struct {
    const char* name;
    int32_t answer;
    bool askTurn, askAngle;
    uint32_t detected;
    double measured;
    uint32_t wantTurn;  // the fixed turn is 270
    double wantAngle;
    int32_t wantWarning;
  } cases[] = {
      {"both answered", 0, true, true, 90, 0.01, 90, 0.01, 0},
      {"direction only asked", 0, true, false, 180, kPi, 180, 0.0, 0},
      {"skew only asked: fixed turn stays", 0, false, true, 90, 0.02, 270, 0.02, 0},
      {"skew not measured, direction answered", 101, true, true, 90, 0.0, 90, 0.0, 0},
      {"too small to measure, direction answered", 102, true, true, 90, 0.0, 90, 0.0, 0},
      {"direction undetermined", 103, true, true, 0, 0.03, 270, 0.03, 103},
      {"failure leaves pi behind", -104, true, true, 90, kPi, 270, 0.0, 104},
      {"failure of the recogniser", -110, true, true, 180, kPi, 270, 0.0, 104},
      {"unknown positive answer", 7, true, true, 90, 0.04, 270, 0.0, 7},
      {"turn that is no quarter", 0, true, false, 45, 0.0, 270, 0.0, 0},
  };
  for (const auto& c : cases) {
    const JOB_DETECTION found{c.answer, c.askTurn, c.askAngle, c.detected, c.measured};
    uint32_t turn = 270;
    double angle = -1.0;
    EXPECT_EQ(JOB_applyDetection(&found, &turn, &angle), c.wantWarning) << c.name;
    EXPECT_EQ(turn, c.wantTurn) << c.name;
    EXPECT_EQ(angle, c.wantAngle) << c.name;
  }
}

std::vector<StoredImage> turnedPage(IMGDESC* d, uint32_t options) {
  JOB_resetToLoaded();
  const std::string path = ::testing::TempDir() + "intake_turn_" +
                           std::to_string(options) + ".mox";
  EXPECT_EQ(MOXC_modeset(0, 0), 0);
  // Lossless rows (G4 or Flate), so that every pixel can be compared.
  uint8_t mask[8] = {1, 0, 8, 0, 3, 0, 0, 0};
  EXPECT_EQ(MOXC_submodeset(0, reinterpret_cast<SUBMODEREC*>(mask)), 0);
  EXPECT_EQ(MOXC_exopen(path.c_str(), options, 0), 0);
  EXPECT_EQ(MOXC_spmake(d), 0);
  EXPECT_EQ(MOXC_close(nullptr), 0);
  std::vector<StoredImage> pages;
  EXPECT_TRUE(readStoredPages(testutil::readFile(path), &pages));
  JOB_resetToLoaded();
  return pages;
}

TEST(RotationStep, FixedTurnsOnACopy) {
  constexpr uint32_t w = 5, h = 3, stride = 8;
  std::vector<uint8_t> px(stride * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 9 + 1);
  const std::vector<uint8_t> before = px;
  // Where source pixel (x, y) lands in the turned page of width tw.
  const struct {
    uint32_t options, tw, th;
    uint32_t (*at)(uint32_t x, uint32_t y);
  } cases[] = {
      {0x200, h, w, [](uint32_t x, uint32_t y) { return (w - 1 - x) * h + y; }},
      {0x400, w, h, [](uint32_t x, uint32_t y) { return (h - 1 - y) * w + (w - 1 - x); }},
      {0x600, h, w, [](uint32_t x, uint32_t y) { return x * h + (h - 1 - y); }},
  };
  for (const auto& c : cases) {
    IMGDESC d = greyPage(&px, w, h, stride, 300);
    const std::vector<StoredImage> pages = turnedPage(&d, c.options);
    EXPECT_EQ(px, before);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].width, c.tw);
    ASSERT_EQ(pages[0].height, c.th);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        EXPECT_EQ(pages[0].rows[c.at(x, y)], px[y * stride + x]) << c.options << " " << x << "," << y;
  }
}

// Text output with open flag 0x1 binarises grey pages; the host keeps its grey rows.
TEST(RawPage, TextRoadBinarisesACopy) {
  JOB_resetToLoaded();
  std::vector<uint8_t> px(64 * 16);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (i / 8) % 3 ? 250 : 10;
  const std::vector<uint8_t> before = px;
  const std::string path = ::testing::TempDir() + "intake_text_road.txt";
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_GE(MOXC_exopen(path.c_str(), 0, 0x1), 0);
  ASSERT_EQ(JOB_state(), JOB_STATE_TEXT);
  IMGDESC d = greyPage(&px, 64, 16, 64, 300);
  EXPECT_EQ(MOXC_spmake(&d), 0);
  EXPECT_EQ(px, before);
  MOXC_close(nullptr);
  JOB_resetToLoaded();
}

// The page exports answer with the rotation step's warning (a failed or undetermined detection)
// and still write the page; what the detector answers for this page is asked of it directly.
TEST(RawPage, DetectionWarningReachesTheHost) {
  constexpr uint32_t w = 240, h = 120;
  std::vector<uint8_t> px(w * h, 0xFF);
  for (uint32_t y = 40; y < 80; ++y)
    for (uint32_t x = 20; x < 220; ++x) px[y * w + x] = (x / 6) % 2 ? 0x10 : 0xF0;
  IMGDESC d = greyPage(&px, w, h, w, 150);
  MAKEREC make{px.data(), w, w, h, 150, 2, 0};
  EXMAKEREC exmake{px.data(), w, w, h, 150, 8, 0, 0, 0, nullptr};
  JOB_resetToLoaded();
  const std::string path = ::testing::TempDir() + "intake_detection_warning.mox";
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  uint8_t mask[8] = {1, 0, 8, 0, 3, 0, 0, 0};  // Flate rows, which the reader below inflates
  ASSERT_EQ(MOXC_submodeset(0, reinterpret_cast<SUBMODEREC*>(mask)), 0);
  ASSERT_EQ(MOXC_exopen(path.c_str(), 0x2, 0), 0);
  IMGDESC copy = d, turned{};
  uint32_t degrees = 0;
  const int32_t want = JOB_rotateForOutput(&copy, &turned, nullptr, 0, &degrees);
  std::free(turned.pixels);
  EXPECT_TRUE(want == 0 || (want >= 101 && want <= 104)) << want;
  EXPECT_EQ(MOXC_spmake(&d), want);
  EXPECT_EQ(MOXC_make(&make, nullptr), want);
  EXPECT_EQ(MOXC_exmake(&exmake), want);
  EXPECT_EQ(MOXC_close(nullptr), 0);
  std::vector<StoredImage> pages;
  EXPECT_TRUE(readStoredPages(testutil::readFile(path), &pages));
  EXPECT_EQ(pages.size(), 3u);
  JOB_resetToLoaded();
}

}  // namespace
