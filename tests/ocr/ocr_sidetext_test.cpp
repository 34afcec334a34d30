// tests/ocr/ocr_sidetext_test.cpp: the side text file after recognition: a writer that fails
// (here on a device that is always full) closes the side file and is reported (-1007), while the
// recognised text stays in the DAOF and in the page record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "interface/ocr.h"
#include "interface/pagerec.h"
#include "interface/txo.h"
#include "layout/daof.h"
#include "tests/ocr/fake_engines.h"

using fakes::Box;
using fakes::makeResult;
using fakes::Step;

namespace {

class SideText : public ::testing::Test {
 protected:
  void SetUp() override {
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_modeset(0, 0x1), 0);
    ASSERT_EQ(MOXC_exopen(nullptr, 0x20, 0), 0);  // Unicode text for the side file
    path = "/dev/full";
  }
  void TearDown() override {
    fakes::unbindFakes();
    JOB_resetToLoaded();
  }
  void openSide() {
    uint8_t rec[16] = {1, 0, 16, 0};
    wrLe64(rec + 8, reinterpret_cast<uint64_t>(path.c_str()));
    ASSERT_EQ(MOXC_submodeset(151, reinterpret_cast<SUBMODEREC*>(rec)), 0);
    ASSERT_NE(JOB_get().sideText, nullptr);
  }
  // Enough text to pass the file's buffer, so that the write itself fails.
  static std::vector<uint8_t> longResult() {
    return makeResult({std::vector<Box>(6000, Box{2, 2, 10, 10})}, 0x2422);  // hiragana a
  }
  int32_t exec(std::vector<uint8_t>& daof) {
    fakes::bindFakes(true, false, 2, 0);
    fakes::g_first.steps.push_back(Step{0, longResult()});
    const uint16_t rect[4] = {0, 0, 32, 16};
    return MOXD_execOCR(&image, rect, reinterpret_cast<DAOF*>(daof.data()), daof.size(), 1);
  }
  std::string path;
  std::vector<uint8_t> bits = std::vector<uint8_t>(4 * 16, 0);
  IMGDESC image{bits.data(), 4, 32, 16, 300, 300, MOXC_FMT_BILEVEL, 0, 0, nullptr};
};

}  // namespace

TEST_F(SideText, WriterFailureKeepsTheText) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
  else GTEST_SKIP() << "no " << path;
  std::vector<uint8_t> daof(1 << 18);
  openSide();
  EXPECT_EQ(exec(daof), OCR_ERR_SIDE_TEXT);
  EXPECT_EQ(JOB_get().sideText, nullptr);  // closed
  const uint8_t* text = DAOF_record(daof.data(), 1);
  EXPECT_EQ(text[DAOF_R_TEXT_OCR_STATE], OCR_STATE_DONE);
  EXPECT_NE(rdLe32(text + DAOF_R_BLOCK), 0u);

  // In a page record the DAOF stays, with its results, as the record's OCR part.
  openSide();
  std::vector<uint8_t> rec(1 << 18);
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 0), 0);
  std::vector<uint8_t> page(DAOF_PAGE_ONLY_BYTES + 48);
  ASSERT_EQ(DAOF_writePageOnly(page.data(), page.size(), 32, 16, 300), 0);
  // One text record under the page.
  wrLe16(page.data() + DAOF_H_COUNT, 2);
  wrLe32(page.data(), DAOF_PAGE_ONLY_BYTES + 48);
  wrLe16(DAOF_record(page.data(), 0) + DAOF_R_AREA_CHILDREN, 1);
  uint8_t* t = DAOF_record(page.data(), 1);
  wrLe16(t + DAOF_R_ID, 2), wrLe16(t + DAOF_R_WIDTH, 32), wrLe16(t + DAOF_R_HEIGHT, 16);
  wrLe16(t + DAOF_R_KIND, DAOF_KIND_TEXT), wrLe16(t + DAOF_R_PARENT, 1);
  t[DAOF_R_TEXT_DIRECTION] = 1;
  ASSERT_EQ(PREC_storeDaof(rec.data(), rec.size(), reinterpret_cast<DAOF*>(page.data())), 0);
  fakes::bindFakes(true, false, 2, 0);
  fakes::g_first.steps.push_back(Step{0, longResult()});
  EXPECT_EQ(PREC_addOcrResult(rec.data(), rec.size(), &image), OCR_ERR_SIDE_TEXT);
  const uint8_t* slot = rec.data() + PREC_slotAt(PREC_PAGE_HEADER, 2);
  EXPECT_EQ(rdLe32(slot + PREC_S_KIND), PREC_PART_DAOF_OCR);
  EXPECT_EQ(rdLe32(slot + PREC_S_TYPE), PREC_SLOT_PLAIN);
  const uint8_t* stored = rec.data() + rdLe32(slot + PREC_S_OFFSET);
  EXPECT_NE(rdLe32(DAOF_record(stored, 1) + DAOF_R_BLOCK), 0u);
}
