// tests/text/txo_test.cpp: the text writers through the job (text output of state 5) and the side
// text file, on DAOFs with hand-made OCR results: golden bytes of the encodings and byte-order
// marks, characters no table knows, the code-page rules, and text read back through iconv.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "interface/txo.h"
#include "readorder/readorder.h"
#include "tests/support/testutil.h"
#include "tests/text/ocr_daof.h"

using namespace ocrtest;

namespace {

std::string tempPath(const char* name) { return testutil::processTempPath(::testing::TempDir(), "txo_", name); }

Line codeLine(const std::vector<uint16_t>& codes) {
  Line l;
  for (size_t i = 0; i < codes.size(); ++i) l.chars.push_back(Char{codes[i], uint16_t(100 + 30 * i), 100, 25, 40});
  return l;
}
Line textLine(const std::string& s) {
  std::vector<uint16_t> codes(s.begin(), s.end());
  for (uint16_t& c : codes) c &= 0xFF;
  return codeLine(codes);
}

std::string bytesOf(const uint8_t* p, uint64_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A text output in memory, opened with the given options and no OCR language.
class TextOutput : public ::testing::Test {
 protected:
  std::vector<uint8_t> mem = std::vector<uint8_t>(4096);
  void SetUp() override { JOB_resetToLoaded(); }
  void TearDown() override { JOB_resetToLoaded(); }
  void open(uint32_t options) {
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
    ASSERT_EQ(MOXC_exopen(".txt", options, 0), JOB_WARN_LANGUAGE);
    ASSERT_EQ(MOXC_setoutputmem(mem.data(), mem.size()), 0);
  }
  int32_t emit(const std::vector<Region>& regions) {
    std::vector<uint8_t> rec = pageRecord(daofOf(regions), false);
    return JOB_emitPage(rec.data(), rec.size());
  }
  std::string text() {
    uint64_t n = 0;
    EXPECT_EQ(MOXC_getFileSize(&n), 0);
    return bytesOf(mem.data(), n);
  }
};

TEST_F(TextOutput, GoldenBytesOfTheEncodings) {
  const struct {
    const char* name;
    uint32_t options;
    std::string bytes;
  } cases[] = {
      {"UTF-8 without BOM", 0x20 | 0x40 | 0x80, std::string("AB\r\n\r\n")},
      {"UTF-16LE without BOM", 0x20 | 0x80, std::string("A\0B\0\r\0\n\0\r\0\n\0", 12)},
      {"UTF-8 with BOM", 0x20 | 0x40, std::string("\xEF\xBB\xBF" "AB\r\n\r\n")},
      {"UTF-16LE with BOM", 0x20, std::string("\xFF\xFE" "A\0B\0\r\0\n\0\r\0\n\0", 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JOB_resetToLoaded();
    open(c.options);
    ASSERT_EQ(emit({Region{1, 1, {textLine("AB")}}}), 0);
    EXPECT_EQ(text(), c.bytes);
    EXPECT_EQ(MOXC_close(nullptr), 0);
  }
}

TEST_F(TextOutput, ByteOrderMarkOnlyAtTheStartOfEachDocument) {
  open(0x20 | 0x40);
  ASSERT_EQ(emit({Region{1, 1, {textLine("A")}}}), 0);
  ASSERT_EQ(emit({Region{1, 1, {textLine("B")}}}), 0);
  EXPECT_EQ(text(), "\xEF\xBB\xBF" "A\r\n\r\nB\r\n\r\n");
  uint64_t n = 0;
  ASSERT_EQ(MOXC_termoutput(&n, 0), 0);  // the same document goes on in the next target
  std::vector<uint8_t> second(64);
  ASSERT_EQ(MOXC_setoutputmem(second.data(), second.size()), 0);
  ASSERT_EQ(emit({Region{1, 1, {textLine("C")}}}), 0);
  EXPECT_EQ(bytesOf(second.data(), 5), "C\r\n\r\n");
  ASSERT_EQ(MOXC_termoutput(&n, 1), 0);  // a new document starts with its mark again
  std::vector<uint8_t> third(64);
  ASSERT_EQ(MOXC_setoutputmem(third.data(), third.size()), 0);
  ASSERT_EQ(emit({Region{1, 1, {textLine("D")}}}), 0);
  EXPECT_EQ(bytesOf(third.data(), 8), "\xEF\xBB\xBF" "D\r\n\r\n");
}

TEST_F(TextOutput, UnknownCodesAreLeftOutAndTheTextGoesOn) {
  open(0x20 | 0x40 | 0x80);
  // ISO 8859-7 0xAE has no character; JIS 0x7921 lies in a row no table fills.
  ASSERT_EQ(emit({Region{112, 1, {codeLine({0xC1, 0xAE, 0xC2})}},
                  Region{2, 1, {codeLine({0x2422, 0x7921, 0x2424})}}}),
            0);
  EXPECT_EQ(text(), "\xCE\x91\xCE\x92\r\n\r\n\xE3\x81\x82\xE3\x81\x84\r\n\r\n");
}

TEST_F(TextOutput, RegionsOfUnknownEnginesAndPagesWithoutTextWriteNothing) {
  open(0x20 | 0x40 | 0x80);
  ASSERT_EQ(emit({Region{6, 1, {textLine("X")}}, Region{1, 1, {}}}), 0);
  EXPECT_EQ(text(), "");
  // No page gave text: the close warns rather than reporting a text file written.
  EXPECT_EQ(MOXC_close(nullptr), JOB_WARN_NO_TEXT);
}

TEST_F(TextOutput, MalformedResultIsRefused) {
  open(0x20 | 0x40 | 0x80);
  std::vector<uint8_t> daof = daofOf({Region{1, 1, {textLine("AB")}}});
  const uint32_t body = rdLe32(daof.data() + rdLe32(DAOF_record(daof.data(), 1) + DAOF_R_BLOCK) + 4);
  wrLe16(daof.data() + body + OCRR_O_FIRST_LINE, 9);  // more characters than the body holds
  std::vector<uint8_t> rec = pageRecord(daof, false);
  EXPECT_EQ(JOB_emitPage(rec.data(), rec.size()), -1910);
}

// Code-page text with Japanese and basic Latin both on (first engine 2, second engine 1).
TEST(CodePageWriter, FirstEngineShiftJisAndSecondEngineAscii) {
  std::vector<uint8_t> mem(256);
  TEXTOUTCTX ctx{};
  ctx.code1 = 2;
  ctx.code2 = 1;
  ASSERT_EQ(SINK_setTarget(&ctx.sink, mem.data(), mem.size(), 0), 0);
  std::vector<uint8_t> daof = daofOf({Region{1, 1, {codeLine({'A', 0xE9, 'B'})}},
                                      Region{2, 1, {codeLine({0x2422, 0x2341, 0x2121})}},
                                      Region{6, 1, {textLine("Z")}}});
  ASSERT_EQ(TXO_writeCodePage(&ctx, daof.data()), 0);
  // The accented letter belongs to another code page than Shift_JIS and is left out.
  EXPECT_EQ(bytesOf(mem.data(), ctx.sink.current), "AB\r\n\r\n\x82\xA0" "A \r\n\r\n");
  EXPECT_EQ(TXO_convertChar(0x3021), 0x889F);
}

// Text read back through iconv, in reading order: a two-column page comes out column by column.
TEST(TextFiles, ReadBackThroughIconvInReadingOrder) {
  // Two columns of two paragraphs each (200 dpi lines of word blobs), handed in row by row (left,
  // right, left, right); the reading-order engine sorts them.
  const int lines[4] = {5, 7, 8, 3}, x[4] = {100, 857, 100, 857};
  const int pitch = 38, lineH = 24;
  int y[4] = {200, 200, 200 + 5 * pitch + 40, 200 + 7 * pitch + 40};
  const char* words[] = {"left one", "right one", "left two", "right two"};
  std::vector<Region> regions;
  for (int i = 0; i < 4; ++i) regions.push_back(Region{1, 1, {textLine(words[i])}});
  std::vector<uint8_t> daof = daofOf(regions, 1654, 2339, 200);
  const int stride = (1654 + 31) / 32 * 4;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * 2339, 0);
  for (int i = 0; i < 4; ++i) {
    uint8_t* r = DAOF_record(daof.data(), i + 1);
    const uint16_t box[4] = {uint16_t(x[i]), uint16_t(y[i]), 697, uint16_t(lines[i] * pitch - 14)};
    for (int k = 0; k < 4; ++k) wrLe16(r + DAOF_R_X + 2 * k, box[k]);
    for (int l = 0; l < lines[i]; ++l)
      for (int a = 0, n = 0, word = 0; a < 697; a += word + lineH / 2, ++n) {
        word = std::min(3 * lineH / 2 + (n % 5) * lineH / 2, 697 - a);
        for (int yy = y[i] + l * pitch; yy < y[i] + l * pitch + lineH; ++yy)
          for (int xx = x[i] + a; xx < x[i] + a + word; ++xx)
            bits[static_cast<size_t>(yy) * stride + xx / 8] |= static_cast<uint8_t>(0x80 >> (xx % 8));
      }
  }
  IMGDESC page{};
  page.pixels = bits.data();
  page.stride = stride;
  page.width = 1654;
  page.height = 2339;
  page.xdpi = page.ydpi = 200;
  page.format = MOXC_FMT_BILEVEL;
  std::vector<uint8_t> work(RDO_DEFAULT_WORK_BYTES);
  ASSERT_EQ(RDO_orderDaof(&page, 0, work.data(), work.size(), DAOF_of(daof.data())), 0);

  JOB_resetToLoaded();
  const std::string path = tempPath("columns.txt");
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_EQ(MOXC_exopen(path.c_str(), 0x20, 0), JOB_WARN_LANGUAGE);
  std::vector<uint8_t> rec = pageRecord(daof, false);
  ASSERT_EQ(JOB_emitPage(rec.data(), rec.size()), 0);
  ASSERT_EQ(MOXC_close(nullptr), 0);
  int st = 0;
  const std::string out = testutil::run("iconv -f UTF-16 -t UTF-8 '" + path + "'", &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(out, "left one\r\n\r\nleft two\r\n\r\nright one\r\n\r\nright two\r\n\r\n");
  JOB_resetToLoaded();
}

// The side text file of settings code 151 beside a PDF output, written in code page Shift_JIS.
TEST(TextFiles, SideTextFileReadsBackAsShiftJis) {
  JOB_resetToLoaded();
  const std::string path = tempPath("side.txt");
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_EQ(MOXC_exopen(".pdf", 0, 0), 0);
  uint8_t rec[16] = {};
  wrLe16(rec, 1);
  wrLe16(rec + 2, 16);
  const char* p = path.c_str();
  wrLe64(rec + 8, reinterpret_cast<uint64_t>(p));
  ASSERT_EQ(MOXC_submodeset(151, reinterpret_cast<SUBMODEREC*>(rec)), 0);
  TEXTOUTCTX* side = JOB_get().sideText;
  ASSERT_NE(side, nullptr);
  side->code1 = 2;  // as a Japanese job would have it
  std::vector<uint8_t> daof = daofOf({Region{2, 1, {codeLine({0x467C, 0x4B5C, 0x2341})}}});
  ASSERT_EQ(TXO_appendSideText(side, daof.data()), 0);
  EXPECT_EQ(side->pages, 1u);
  uint64_t n = 0;
  ASSERT_EQ(TXO_closeSideFile(&JOB_get().sideText, &n), 0);
  int st = 0;
  const std::string out = testutil::run("iconv -f SHIFT_JIS -t UTF-8 '" + path + "'", &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(out, "\xE6\x97\xA5\xE6\x9C\xAC" "A\r\n\r\n");
  JOB_resetToLoaded();
}

}  // namespace
