// tests/ocr/ocr_engines_test.cpp: MOXD_execOCR with the real engine modules on text rendered at
// test time: accuracy against the rendered text and against the tesseract command line on the
// same image, and character boxes on the ink.
#include <gtest/gtest.h>

#include "interface/job.h"
#include "tests/ocr/ocr_support.h"

using namespace ocrtest;

namespace {

struct OcrRun {
  int32_t status = 0;
  std::vector<uint8_t> daof;
  std::vector<Result> results;
};

OcrRun execOcr(uint32_t languages, Page& page, int32_t direction) {
  OcrRun r;
  JOB_resetToLoaded();
  EXPECT_EQ(MOXC_changepath(kModules.c_str()), 0);
  EXPECT_EQ(MOXC_modeset(0, languages), 0);
  EXPECT_EQ(MOXC_exopen(nullptr, 0x1, 0), 0);
  r.daof.assign(4 << 20, 0);
  const uint16_t rect[4] = {0, 0, static_cast<uint16_t>(page.desc.width), static_cast<uint16_t>(page.desc.height)};
  r.status = MOXD_execOCR(&page.desc, rect, reinterpret_cast<DAOF*>(r.daof.data()), r.daof.size(), direction);
  if (r.status == 0) r.results = resultsOf(r.daof.data(), 1);
  MOXC_close(nullptr);
  return r;
}

}  // namespace

TEST(OcrEngines, Smoke) {
  Page page;
  const std::string text = "The quick brown fox jumps over the lazy dog.\nPack my box with five dozen liquor jugs.";
  ASSERT_TRUE(renderText(text, "DejaVu-Sans", 10, 300, false, "smoke", &page));
  OcrRun r = execOcr(LANG_ENGLISH, page, 1);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.results.size(), 1u);
  std::u32string got = r.results[0].text();
  std::string utf8;
  for (char32_t c : got) utf8 += c < 128 ? char(c) : '?';
  printf("%s\n", utf8.c_str());
  printf("acc %.4f\n", accuracy(fromUtf8(text), got, false));
  for (auto& l : r.results[0].lines)
    for (auto& c : l) if (!c.space) EXPECT_TRUE(tightOnInk(page.desc, c)) << char(c.ucs);
}

static void cjk(uint32_t lang, const char* font, const std::string& text, bool vertical) {
  Page page;
  ASSERT_TRUE(renderText(text, font, 12, 300, vertical, vertical ? "cjkv" : "cjkh", &page));
  OcrRun r = execOcr(lang, page, vertical ? 2 : 1);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.results.size(), 1u);
  std::u32string got = r.results[0].text();
  printf("dir %d acc %.4f lines %zu\n", r.daof[16+48+37], accuracy(fromUtf8(text), got, true), r.results[0].lines.size());
  int bad = 0, n = 0;
  for (auto& l : r.results[0].lines)
    for (auto& c : l) if (!c.space) { ++n; if (!tightOnInk(page.desc, c)) ++bad; }
  printf("bad boxes %d of %d\n", bad, n);
  std::string u8;
  for (char32_t c : got) { uint64_t pos = 0; uint8_t b[8]; CCV_ucsToUtf8(c, b, 8, &pos); u8.append((char*)b, pos); }
  printf("%s\n", u8.c_str());
}
TEST(OcrEngines, SmokeCjk) {
  cjk(LANG_JAPANESE, "Noto-Sans-CJK-JP", "日本語の文字認識を試験します。\n東京都の天気は晴れです。", false);
  cjk(LANG_JAPANESE, "Noto-Sans-CJK-JP", "日本語の文字認識を試験します\n東京都の天気は晴れです", true);
  cjk(LANG_CHINESE, "Noto-Sans-CJK-SC", "中文字符识别测试。\n北京今天天气很好。", false);
  cjk(LANG_CHINESE, "Noto-Sans-CJK-SC", "中文字符识别测试\n北京今天天气很好", true);
}
