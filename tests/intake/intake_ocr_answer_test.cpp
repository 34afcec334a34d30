// tests/intake/intake_ocr_answer_test.cpp: what the page calls answer when OCR was asked: 0 when
// the page went out with its recognition, 1004 when it went out without (a resolution filled in,
// an engine that failed, on every region of a page with text or on some of them), on the raw road
// and on the road that keeps a JPEG. The engines are the test doubles, so no page needs real text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "tests/layout/testpage.h"
#include "tests/support/testutil.h"

namespace {

const std::string kDoubles = std::string(MOXCV2_BINARY_DIR) + "/modules/testdoubles/";
const std::string kAnswering = std::string(MOXCV2_BINARY_DIR) + "/modules/answering/";
// The answering engine that fails on the regions starting in the lower half of the page.
const std::string kPartial = std::string(MOXCV2_BINARY_DIR) + "/modules/partial/";

struct GreyPage {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(256 * 128, 0xFF);
  IMGDESC d{pixels.data(), 256, 256, 128, 300, 300, MOXC_FMT_GREY, 0, 0, nullptr};
};

// A job that drops its pages (no output file), OCR asked when `options` has bit 0.
void openJob(uint32_t languages, uint32_t options, const std::string& modules = kDoubles) {
  JOB_resetToLoaded();
  ASSERT_EQ(MOXC_changepath(modules.c_str()), 0);
  ASSERT_EQ(MOXC_modeset(0, languages), 0);
  ASSERT_EQ(MOXC_exopen(nullptr, options, 0), 0);
}

TEST(PageAnswer, RawPages) {
  const struct {
    const char* name;
    uint32_t languages, options, dpi;
    int32_t want;
  } cases[] = {
      {"recognised (a blank page: nothing to read)", 0x2, 0x1, 300, 0},
      {"no resolution: 96 dpi taken, no OCR", 0x2, 0x1, 0, MOXC_WARN_PAGE_WITHOUT_TEXT},
      {"the first engine refuses to start", 0x1, 0x1, 300, MOXC_WARN_PAGE_WITHOUT_TEXT},
      {"OCR not asked", 0x2, 0x0, 0, 0},
  };
  for (const auto& c : cases) {
    openJob(c.languages, c.options);
    GreyPage page;
    page.d.xdpi = page.d.ydpi = c.dpi;
    EXPECT_EQ(MOXC_spmake(&page.d), c.want) << c.name;
    EXPECT_EQ(MOXC_close(nullptr), 0) << c.name;
  }
  JOB_resetToLoaded();
}

// A page with lines of text: the second engine's double fails on every region, so the page goes
// out without text (it answered 0, as if read); the answering double reads every region.
TEST(PageAnswer, EngineFailingOnEveryRegion) {
  const struct {
    const char* name;
    const std::string& modules;
    uint32_t type;
    int32_t want;
  } cases[] = {
      {"image page, every region failed", kDoubles, 0, MOXC_WARN_PAGE_WITHOUT_TEXT},
      {"compact page, every region failed", kDoubles, 2, MOXC_WARN_PAGE_WITHOUT_TEXT},
      {"image page, every region read", kAnswering, 0, 0},
  };
  for (const auto& c : cases) {
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_changepath(c.modules.c_str()), 0);
    ASSERT_EQ(MOXC_modeset(c.type, 0x2), 0);
    ASSERT_EQ(MOXC_exopen(nullptr, 0x1, 0), 0);
    TestPage page(1200, 800, 300);
    for (int line = 0; line < 4; ++line) textLine(page, 100, 100 + 120 * line, 30, 48);
    EXPECT_EQ(MOXC_spmake(&page.desc), c.want) << c.name;
    EXPECT_EQ(MOXC_close(nullptr), 0) << c.name;
  }
  JOB_resetToLoaded();
}

TEST(PageAnswer, KeptJpegWithoutResolution) {
  GreyPage page;
  const std::string path = ::testing::TempDir() + "intake_page_answer.jpg";
  for (const uint32_t dpi : {300u, 0u}) {
    page.d.xdpi = page.d.ydpi = dpi;
    ASSERT_EQ(MOXF_spJPEGencode(&page.d, path.c_str(), 75, nullptr), 0);
    const std::string jpeg = testutil::readFile(path);
    openJob(0x2, 0x1);
    EXPECT_EQ(MOXC_addJPEGstream(jpeg.data(), jpeg.size()),
              dpi ? 0 : MOXC_WARN_PAGE_WITHOUT_TEXT)
        << dpi << " dpi";
    EXPECT_EQ(MOXC_close(nullptr), 0);
  }
  JOB_resetToLoaded();
}

// Stored pages go out unchanged: asked for text, a page that carries none answers 1004 as a raw
// page does, in PDF output and in text output (where it adds nothing to the file).
// Lines in the upper half of the page and in the lower: the partial double reads the upper ones
// and fails on the others, so the page lost text and says so (it answered 0, as if all was
// read), while the text that came is written: the text output holds it and closes with 0.
TEST(PageAnswer, EngineFailingOnSomeRegions) {
  const std::string out = ::testing::TempDir() + "intake_page_answer_partial_" +
                          std::to_string(getpid()) + ".txt";
  const struct {
    const char* name;
    const std::string& modules;
    int32_t want;
  } cases[] = {
      {"lower regions failed", kPartial, MOXC_WARN_PAGE_WITHOUT_TEXT},
      {"every region read", kAnswering, 0},
  };
  for (const auto& c : cases) {
    JOB_resetToLoaded();
    std::remove(out.c_str());
    ASSERT_EQ(MOXC_changepath(c.modules.c_str()), 0);
    ASSERT_EQ(MOXC_modeset(0, 0x2), 0);
    ASSERT_EQ(MOXC_exopen(out.c_str(), 0x1, 0), 0);
    TestPage page(1200, 800, 300);
    for (int y : {100, 220, 520, 640}) textLine(page, 100, y, 30, 48);
    EXPECT_EQ(MOXC_spmake(&page.desc), c.want) << c.name;
    EXPECT_EQ(MOXC_close(nullptr), 0) << c.name;
    EXPECT_NE(testutil::readFile(out).find("abc"), std::string::npos) << c.name;
  }
  std::remove(out.c_str());
  JOB_resetToLoaded();
}

TEST(PageAnswer, StoredPages) {
  const std::string withText = ::testing::TempDir() + "intake_page_answer_text.mox";
  const std::string without = ::testing::TempDir() + "intake_page_answer_none.mox";
  for (const auto& [path, options] : {std::pair{withText, 0x1u}, std::pair{without, 0x0u}}) {
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_changepath(kDoubles.c_str()), 0);
    ASSERT_EQ(MOXC_modeset(0, 0x2), 0);
    ASSERT_EQ(MOXC_exopen(path.c_str(), options, 0), 0);
    GreyPage page;
    ASSERT_EQ(MOXC_spmake(&page.d), 0);
    ASSERT_EQ(MOXC_close(nullptr), 0);
  }
  const struct {
    const char* name;
    const char* output;
    uint32_t options;
    const std::string& file;
    int32_t want;
  } cases[] = {
      {"PDF, OCR asked, page with text", "pdf", 0x1, withText, 0},
      {"PDF, OCR asked, page without", "pdf", 0x1, without, MOXC_WARN_PAGE_WITHOUT_TEXT},
      {"PDF, OCR not asked", "pdf", 0x0, without, 0},
      {"text output, page with text", "txt", 0x1, withText, 0},
      {"text output, page without", "txt", 0x1, without, MOXC_WARN_PAGE_WITHOUT_TEXT},
  };
  for (const auto& c : cases) {
    const std::string out = ::testing::TempDir() + "intake_page_answer_out." + c.output;
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_changepath(kDoubles.c_str()), 0);
    ASSERT_EQ(MOXC_modeset(0, 0x2), 0);
    ASSERT_EQ(MOXC_exopen(out.c_str(), c.options, 0), 0) << c.name;
    EXPECT_EQ(MOXC_addimage(c.file.c_str()), c.want) << c.name;
    EXPECT_GE(MOXC_close(nullptr), 0) << c.name;
    std::remove(out.c_str());
  }
  std::remove(withText.c_str());
  std::remove(without.c_str());
  JOB_resetToLoaded();
}

}  // namespace
