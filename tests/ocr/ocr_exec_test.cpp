// tests/ocr/ocr_exec_test.cpp: MOXD_execOCR's checks, the 112-byte DAOF it writes, the binarised
// copy it recognises grey and colour pages on, and the engines' test doubles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "interface/ocr.h"
#include "layout/daof.h"
#include "tests/ocr/fake_engines.h"
#include "tests/support/testutil.h"

namespace {

struct Image {
  std::vector<uint8_t> bytes;
  IMGDESC desc{};
};

Image greyImage(uint32_t w, uint32_t h) {
  Image im;
  im.bytes.assign(static_cast<size_t>(w) * h, 255);
  for (uint32_t y = h / 4; y < h / 2; ++y)
    for (uint32_t x = w / 4; x < w / 2; ++x) im.bytes[y * w + x] = 10;
  im.desc = IMGDESC{im.bytes.data(), static_cast<int32_t>(w), w, h, 300, 300, MOXC_FMT_GREY, 0, 0, nullptr};
  return im;
}

class ExecOcr : public ::testing::Test {
 protected:
  void SetUp() override {
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_modeset(0, 0x2), 0);
    daof.assign(4096, 0xEE);
  }
  void TearDown() override {
    fakes::unbindFakes();
    JOB_resetToLoaded();
  }
  void open() { ASSERT_EQ(MOXC_exopen(nullptr, 0, 0), 0); }
  int32_t exec(IMGDESC* im, const uint16_t* rect, int32_t direction = 0, uint64_t size = 4096) {
    return MOXD_execOCR(im, rect, reinterpret_cast<DAOF*>(daof.data()), size, direction);
  }
  std::vector<uint8_t> daof;
};

}  // namespace

TEST_F(ExecOcr, Refusals) {
  Image im = greyImage(64, 32);
  const uint16_t rect[4] = {0, 0, 64, 32};
  struct Case {
    const char* name;
    IMGDESC* image;
    const uint16_t* rect;
    bool daof;
    uint64_t size;
    int32_t expected;
  } early[] = {
      {"no image", nullptr, rect, true, 4096, -104},
      {"no rectangle", &im.desc, nullptr, true, 4096, -104},
      {"no DAOF", &im.desc, rect, false, 4096, -104},
      {"111 bytes, before the state", &im.desc, rect, true, 111, -101},
      {"no job open", &im.desc, rect, true, 4096, -1006},
  };
  for (const Case& c : early)
    EXPECT_EQ(MOXD_execOCR(c.image, c.rect, c.daof ? reinterpret_cast<DAOF*>(daof.data()) : nullptr, c.size, 0),
              c.expected)
        << c.name;
  open();
  fakes::bindFakes(false, true, 0, 1);
  const uint16_t empty[4] = {3, 3, 0, 10}, flat[4] = {3, 3, 10, 0}, outside[4] = {60, 0, 5, 32},
                 below[4] = {0, 1, 64, 32};
  for (const uint16_t* r : {empty, flat, outside, below}) EXPECT_EQ(exec(&im.desc, r), -104);
  EXPECT_EQ(exec(&im.desc, rect, 3), -104);
  EXPECT_EQ(exec(&im.desc, rect, -1), -104);
  IMGDESC variant = im.desc;
  variant.format = MOXC_FMT_COLOUR_RGB1;
  EXPECT_EQ(exec(&variant, rect), -113);
  EXPECT_TRUE(fakes::g_second.calls.empty());
  EXPECT_EQ(daof[0], 0xEE);  // nothing written for a refusal
}

// The DAOF: a page record with one child and the host's rectangle as a text record; grey pages
// are recognised on a one-bit copy with rows of whole 32-bit words.
TEST_F(ExecOcr, DaofAndBinarisedCopy) {
  open();
  fakes::bindFakes(false, true, 0, 1);
  Image im = greyImage(70, 40);
  const uint16_t rect[4] = {5, 6, 50, 30};
  for (int32_t direction : {0, 1, 2}) {
    fakes::g_second.calls.clear();
    ASSERT_EQ(exec(&im.desc, rect, direction), 0);
    const uint8_t* d = daof.data();
    EXPECT_EQ(rdLe16(d + DAOF_H_COUNT), 2);
    EXPECT_EQ(rdLe16(d + DAOF_H_WIDTH), 70);
    EXPECT_EQ(rdLe16(d + DAOF_H_HEIGHT), 40);
    EXPECT_EQ(rdLe16(d + DAOF_H_XDPI), 300);
    const uint8_t* page = DAOF_record(d, 0);
    const uint8_t* text = DAOF_record(d, 1);
    EXPECT_EQ(rdLe16(page + DAOF_R_KIND), DAOF_KIND_AREA);
    EXPECT_EQ(rdLe16(page + DAOF_R_AREA_CHILDREN), 1);
    EXPECT_EQ(rdLe16(page + DAOF_R_WIDTH), 70);
    EXPECT_EQ(rdLe16(text + DAOF_R_ID), 2);
    EXPECT_EQ(rdLe16(text + DAOF_R_KIND), DAOF_KIND_TEXT);
    EXPECT_EQ(rdLe16(text + DAOF_R_X), 5);
    EXPECT_EQ(rdLe16(text + DAOF_R_HEIGHT), 30);
    EXPECT_EQ(text[DAOF_R_TEXT_OCR_STATE], OCR_STATE_DONE);
    EXPECT_EQ(text[DAOF_R_TEXT_DIRECTION], 1);  // the second engine reads across
    EXPECT_EQ(DAOF_check(d, daof.size(), DAOF_CHECK_ALL), DAOF_OK);
    ASSERT_EQ(fakes::g_second.calls.size(), 1u);
    const fakes::Call& c = fakes::g_second.calls[0];
    EXPECT_EQ(c.stride, 12u);  // ((70 + 31) / 32) x 4
    EXPECT_NE(c.pixels, im.desc.pixels);
    ASSERT_EQ(c.rows.size(), 12u * 40);
    auto black = [&](uint32_t x, uint32_t y) { return (c.rows[y * 12 + x / 8] >> (7 - x % 8)) & 1; };
    EXPECT_EQ(black(17, 10), 1);  // the dark square of the grey page
    EXPECT_EQ(black(40, 10), 0);
    EXPECT_EQ(black(17, 25), 0);
  }
  // The direction byte the first engine is handed.
  fakes::bindFakes(true, false, 2, 0);
  ASSERT_EQ(exec(&im.desc, rect, 2), 0);
  ASSERT_FALSE(fakes::g_first.calls.empty());
  EXPECT_EQ(fakes::g_first.calls[0].vertical, 1);
}

// A job without an OCR language recognises nothing and says so.
TEST_F(ExecOcr, NoLanguage) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  open();
  Image im = greyImage(64, 32);
  const uint16_t rect[4] = {0, 0, 64, 32};
  EXPECT_EQ(exec(&im.desc, rect), JOB_WARN_LANGUAGE);
  EXPECT_EQ(DAOF_record(daof.data(), 1)[DAOF_R_TEXT_OCR_STATE], 0);
}

// The engines' test doubles: the first engine's refused init reaches the host as it is, the
// second's failed recognition marks the region failed.
TEST_F(ExecOcr, TestDoubles) {
  const std::string doubles = std::string(MOXCV2_BINARY_DIR) + "/modules/testdoubles/";
  ASSERT_EQ(MOXC_changepath(doubles.c_str()), 0);
  Image im = greyImage(64, 32);
  const uint16_t rect[4] = {0, 0, 64, 32};
  ASSERT_EQ(MOXC_modeset(0, 0x1), 0);
  ASSERT_EQ(MOXC_exopen(nullptr, 0x1, 0), 0);
  EXPECT_EQ(exec(&im.desc, rect), -1);
  MOXC_close(nullptr);
  ASSERT_EQ(MOXC_modeset(0, 0x2), 0);
  ASSERT_EQ(MOXC_exopen(nullptr, 0x1, 0), 0);
  EXPECT_EQ(exec(&im.desc, rect), 0);
  EXPECT_EQ(DAOF_record(daof.data(), 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_FAILED);
  MOXC_close(nullptr);
}
