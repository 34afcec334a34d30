// tests/ocr/ocr_sidetext_test.cpp: the side text file after recognition: a writer that fails
// (here on a device that is always full) closes the side file and is reported (-1007), while the
// recognised text stays in the DAOF and in the page record. Through the job, the page calls keep
// their answers and pages whatever the side file does, and the close and settings code 151 tell
// what became of it.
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
#include "tests/analysis/analysis_fixture.h"
#include "tests/ocr/fake_engines.h"
#include "tests/support/testutil.h"

using fakes::Box;
using fakes::makeResult;
using fakes::Step;

namespace {

const std::string kFull = "/dev/full";

bool haveFullDevice() {
  std::FILE* f = std::fopen(kFull.c_str(), "wb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Enough text to pass the file's buffer, so that the write itself fails.
std::vector<uint8_t> longResult() {
  return makeResult({std::vector<Box>(6000, Box{2, 2, 10, 10})}, 0x2422);  // hiragana a
}

class SideText : public ::testing::Test {
 protected:
  void SetUp() override {
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_modeset(0, 0x1), 0);
    ASSERT_EQ(MOXC_exopen(nullptr, 0x20, 0), 0);  // Unicode text for the side file
    path = kFull;
  }
  void TearDown() override {
    fakes::unbindFakes();
    JOB_resetToLoaded();
  }
  // `told`: what code 151 tells of the side file it replaces.
  void openSide(int32_t told = 0) {
    uint8_t rec[16] = {1, 0, 16, 0};
    wrLe64(rec + 8, reinterpret_cast<uint64_t>(path.c_str()));
    ASSERT_EQ(MOXC_submodeset(151, reinterpret_cast<SUBMODEREC*>(rec)), told);
    ASSERT_NE(JOB_get().sideText, nullptr);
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

// Two pages of drawn text lines through the job, recognised by the scripted first engine
// (Japanese, Unicode side text), into a stored-page file of analysis-only pages (the page
// builder's road) or into a PDF of image pages (the road of a page built around its image).
class SideTextJob : public ::testing::Test {
 protected:
  void SetUp() override {
    JOB_resetToLoaded();
    page.drawText(3);
    // Test cases run side by side: each has files of its own.
    base = ::testing::TempDir() + "sidetext_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    sidePath = base + "_side.txt";
  }
  void TearDown() override {
    fakes::unbindFakes();
    JOB_resetToLoaded();
    for (const std::string& f : {out, sidePath}) std::remove(f.c_str());
  }
  void open(const char* ext, uint32_t options, bool ocr) {
    out = base + "." + ext;
    ASSERT_EQ(MOXC_modeset(0, 0x1), 0);
    if (std::string(ext) == "mox") {
      ASSERT_EQ(MOXC_setMOXTYPE(1), 0);
    }
    ASSERT_EQ(MOXC_exopen(out.c_str(), options | 0x20, 0), 0);
    fakes::bindFakes(true, false, 2, 0);
    if (ocr) JOB_get().settings.options |= JOB_OPT_OCR;
  }
  int32_t setSide(const std::string* path, uint16_t size = 16) {
    uint8_t rec[16] = {1, 0, static_cast<uint8_t>(size), 0};
    wrLe64(rec + 8, path ? reinterpret_cast<uint64_t>(path->c_str()) : 0);
    return MOXC_submodeset(151, reinterpret_cast<SUBMODEREC*>(rec));
  }
  int32_t addPage(bool longText) {
    if (longText) fakes::g_first.steps.push_back(Step{0, longResult()});
    return MOXC_spmake(&page.d);
  }
  int32_t close() {
    fakes::unbindFakes();  // the scripted engines have no module to unload
    return MOXC_close(nullptr);
  }
  // Stored pages: each with the recognised DAOF in slot 2 when OCR was on.
  void expectStoredPages(uint32_t pages, bool ocr) {
    const std::string file = testutil::readFile(out);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(file.data());
    PREC_PAGEWALK walk;
    ASSERT_EQ(PREC_beginPages(&walk, b, file.size()), 0);
    EXPECT_EQ(walk.pages, pages);
    uint32_t header = 0, seen = 0, kind = 0, type = 0, offset = 0, bytes = 0;
    while (PREC_nextPage(&walk, &header) == 1) {
      ++seen;
      const int32_t slot = PREC_partAt(&walk, header, 2, &kind, &type, &offset, &bytes);
      if (ocr) {
        ASSERT_EQ(slot, 0);
        EXPECT_EQ(kind, PREC_PART_DAOF_OCR);
      }
    }
    EXPECT_EQ(seen, pages);
  }
  BitPage page{1200, 600, 300, 300};
  std::string base, out, sidePath;
};

}  // namespace

// What MOXC_close answers for the side text file; the pages are in the output either way.
TEST_F(SideTextJob, CloseReportsTheSideFile) {
  if (!haveFullDevice()) GTEST_SKIP() << "no " << kFull;
  struct Case {
    const char* name;
    const char* ext;
    bool full, ocr, longText;
    uint32_t options;
    int32_t closed;
  } cases[] = {
      {"text written, stored pages", "mox", false, true, false, 0, 0},
      {"text written, PDF", "pdf", false, true, false, 0, 0},
      {"append fails, stored pages", "mox", true, true, true, 0, -1007},
      {"append fails, PDF", "pdf", true, true, true, 0, -1007},
      {"append fails, output codes", "mox", true, true, true, 0x8, -1903},
      {"final flush fails", "mox", true, true, false, 0, -1007},
      {"final flush fails, output codes", "pdf", true, true, false, 0x8, -1903},
      {"no text", "mox", false, false, false, 0, 1003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JOB_resetToLoaded();
    open(c.ext, c.options, c.ocr);
    ASSERT_EQ(setSide(c.full ? &kFull : &sidePath), 0);
    EXPECT_EQ(addPage(c.longText), 0);
    EXPECT_EQ(JOB_get().sideText == nullptr, c.longText);  // closed by the failed append
    EXPECT_EQ(addPage(false), 0);
    EXPECT_EQ(close(), c.closed);
    EXPECT_EQ(JOB_state(), JOB_STATE_MODE_SET);
    if (std::string(c.ext) == "mox") {
      expectStoredPages(2, c.ocr);
    } else {
      int status = -1;
      const std::string check = testutil::run("qpdf --check '" + out + "'", &status);
      EXPECT_EQ(status, 0) << check;
      EXPECT_EQ(testutil::run("qpdf --show-npages '" + out + "'"), "2\n");
    }
    if (!c.full) {
      EXPECT_EQ(testutil::readFile(sidePath).empty(), !c.ocr);
    }
  }
}

// Code 151 tells what became of the side file it closes; a refused record keeps a failure for
// the close, and each failure is told once.
TEST_F(SideTextJob, ReplacingTheSideFileReportsIt) {
  if (!haveFullDevice()) GTEST_SKIP() << "no " << kFull;
  open("mox", 0, true);
  ASSERT_EQ(setSide(&sidePath), 0);
  EXPECT_EQ(setSide(&kFull), 1003);  // the replaced file received no text
  EXPECT_EQ(addPage(false), 0);
  EXPECT_EQ(setSide(&sidePath), -1007);  // its final flush was lost
  EXPECT_EQ(addPage(false), 0);
  EXPECT_EQ(setSide(&kFull), 0);
  EXPECT_FALSE(testutil::readFile(sidePath).empty());
  EXPECT_EQ(addPage(true), 0);           // the append fails and closes the side file
  EXPECT_EQ(setSide(nullptr, 12), 1002);  // refused: the failure is kept
  EXPECT_EQ(setSide(nullptr), -1007);
  EXPECT_EQ(setSide(nullptr), 0);
  EXPECT_EQ(close(), 0);
  expectStoredPages(3, true);
}

TEST_F(SideText, WriterFailureKeepsTheText) {
  if (!haveFullDevice()) GTEST_SKIP() << "no " << kFull;
  std::vector<uint8_t> daof(1 << 18);
  openSide();
  EXPECT_EQ(exec(daof), OCR_ERR_SIDE_TEXT);
  EXPECT_EQ(JOB_get().sideText, nullptr);  // closed
  const uint8_t* text = DAOF_record(daof.data(), 1);
  EXPECT_EQ(text[DAOF_R_TEXT_OCR_STATE], OCR_STATE_DONE);
  EXPECT_NE(rdLe32(text + DAOF_R_BLOCK), 0u);

  // In a page record the DAOF stays, with its results, as the record's OCR part.
  openSide(OCR_ERR_SIDE_TEXT);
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
