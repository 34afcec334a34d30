// tests/ocr/ocr_searchable_test.cpp: real OCR through the job: pages rendered at test time go
// through the page analysis and the tesseract-backed engines into a searchable PDF, a side text
// file and a text file. Checked against poppler (pdftotext, its word and line boxes), the
// tesseract command line (the ink boxes of the same words and lines) and iconv (the encodings).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "interface/job.h"
#include "tests/ocr/ocr_support.h"

using namespace ocrtest;

namespace {

struct Box {
  double x0, y0, x1, y1;  // points, y down
};
struct Item {
  std::string text;
  Box box;
};

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "searchable_" + name; }

std::string sh(const std::string& cmd) {
  int status = -1;
  const std::string out = testutil::run(cmd, &status);
  EXPECT_EQ(status, 0) << cmd << "\n" << out;
  return out;
}

// Columns of lines set side by side, a gap of an inch between them.
bool renderColumns(const std::vector<std::string>& columns, double points, uint32_t dpi, const std::string& name,
                   Page* page) {
  const std::string out = tempPath(name + ".pbm");
  std::string cmd = "convert -density " + std::to_string(dpi) + " -units PixelsPerInch -font DejaVu-Sans -pointsize " +
                    std::to_string(points);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) cmd += " \\( -size " + std::to_string(dpi) + "x10 xc:white \\) +size";
    cmd += " \\( -interline-spacing " + std::to_string(static_cast<int>(points * dpi / 72 * 0.2)) +
           " label:" + shellQuote(columns[i]) + " \\)";
  }
  cmd += " -background white -gravity north +append -bordercolor white -border 100 -threshold 50% -type bilevel " +
         shellQuote(out);
  int status = 0;
  testutil::run(cmd, &status);
  return status == 0 && loadPbm(out, dpi, page);
}

// One page through a job on the real engine modules into `out`; with `side`, a side text file
// beside it. Open options: 0x1 (OCR) and `options`.
void convertPage(uint32_t languages, Page& page, const std::string& out, uint32_t options,
                 const std::string* side = nullptr) {
  JOB_resetToLoaded();
  ASSERT_EQ(MOXC_changepath(kModules.c_str()), 0);
  ASSERT_EQ(MOXC_modeset(0, languages), 0);
  ASSERT_EQ(MOXC_exopen(out.c_str(), 0x1 | options, 0), 0);
  if (side) {
    uint8_t rec[16] = {1, 0, 16, 0};
    wrLe64(rec + 8, reinterpret_cast<uint64_t>(side->c_str()));
    ASSERT_EQ(MOXC_submodeset(151, reinterpret_cast<SUBMODEREC*>(rec)), 0);
  }
  EXPECT_EQ(MOXC_spmake(&page.desc), 0);
  EXPECT_EQ(MOXC_close(nullptr), 0);
}

std::string attr(const std::string& tag, const std::string& name) {
  const size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "0";
  const size_t from = at + name.size() + 3;
  return tag.substr(from, tag.find('"', from) - from);
}

// pdftotext -bbox-layout: its words, or its lines (the text of their words run together).
std::vector<Item> popplerItems(const std::string& pdf, bool lines) {
  const std::string html = sh("pdftotext -q -bbox-layout '" + pdf + "' -");
  std::vector<Item> out;
  const std::string open = lines ? "<line " : "<word ";
  for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    const std::string tag = html.substr(at, html.find('>', at) - at);
    Item item{"", Box{std::stod(attr(tag, "xMin")), std::stod(attr(tag, "yMin")), std::stod(attr(tag, "xMax")),
                      std::stod(attr(tag, "yMax"))}};
    const size_t end = html.find(lines ? "</line>" : "</word>", at);
    for (size_t w = html.find("<word ", at); w < end; w = html.find("<word ", w + 1)) {
      const size_t from = html.find('>', w) + 1;
      item.text += html.substr(from, html.find("</word>", w) - from);
    }
    out.push_back(item);
  }
  return out;
}

// The tesseract command line's words (level 5) or lines (level 4) with their ink boxes.
std::vector<Item> tesseractItems(const Page& page, const std::string& languages, int psm, bool lines) {
  const std::string tsv = sh("OMP_THREAD_LIMIT=1 tesseract " + shellQuote(page.path) + " - -l " + languages +
                             " --psm " + std::to_string(psm) + " tsv 2>/dev/null");
  const double k = 72.0 / page.desc.xdpi;
  std::vector<Item> out;
  std::istringstream in(tsv);
  std::string row;
  std::getline(in, row);
  while (std::getline(in, row)) {
    std::vector<std::string> f;
    std::istringstream cells(row);
    for (std::string c; std::getline(cells, c, '\t');) f.push_back(c);
    if (f.size() < 11) continue;
    const int level = std::stoi(f[0]);
    const double x = std::stod(f[6]) * k, y = std::stod(f[7]) * k, w = std::stod(f[8]) * k, h = std::stod(f[9]) * k;
    const std::string text = f.size() > 11 ? f[11] : "";
    if (lines ? level == 4 : (level == 5 && !text.empty() && text != " "))
      out.push_back(Item{text, Box{x, y, x + w, y + h}});
  }
  return out;
}

double centreDistance(const Box& a, const Box& b) {
  return std::hypot((a.x0 + a.x1 - b.x0 - b.x1) / 2, (a.y0 + a.y1 - b.y0 - b.y1) / 2);
}

// The item of `found` nearest to `ink` (and with its text when `sameText`), or null.
const Item* nearest(const std::vector<Item>& found, const Item& ink, bool sameText, double within) {
  const Item* best = nullptr;
  for (const Item& f : found)
    if ((!sameText || f.text == ink.text) && centreDistance(f.box, ink.box) < within &&
        (!best || centreDistance(f.box, ink.box) < centreDistance(best->box, ink.box)))
      best = &f;
  return best;
}

// Across the line the peer's box is the font's ascent to descent: it covers the ink to within
// 2 points and reaches at most 6 points past it.
void expectCoversAcross(const Box& found, const Box& ink) {
  EXPECT_LE(found.y0, ink.y0 + 2.0);
  EXPECT_GE(found.y1, ink.y1 - 2.0);
  EXPECT_GE(found.y0, ink.y0 - 6.0);
  EXPECT_LE(found.y1, ink.y1 + 6.0);
}

std::u32string textOf(const std::string& utf8) { return fromUtf8(utf8); }

const std::vector<std::string> kColumns = {
    "The quick brown fox jumps\nover the lazy dog while\nfive boxing wizards jump\nquickly over the hedge\n"
    "and into the old barn\nwhere seven cows sleep\nunder a roof of straw.",
    "Pack my box with twelve\ndozen liquor jugs, then\nvex the sphinx of quartz\nand judge my vow again\n"
    "as the night falls\nover the quiet valley\nand the river bends.",
};

}  // namespace

// A two-column English page: pdftotext reads the text back, every word tesseract finds on the
// page lies where pdftotext puts it, and the side text file (UTF-8) and a text file (UTF-16LE)
// hold the text column by column.
TEST(SearchablePdfFromOcr, LatinColumns) {
  Page page;
  ASSERT_TRUE(renderColumns(kColumns, 11, 300, "columns", &page));
  const std::u32string truth = textOf(kColumns[0] + "\n" + kColumns[1]);
  const std::string pdf = tempPath("columns.pdf"), side = tempPath("columns_side.txt");
  convertPage(LANG_ENGLISH, page, pdf, 0x20 | 0x40, &side);
  sh("qpdf --check '" + pdf + "'");

  const double textAccuracy = accuracy(truth, textOf(sh("pdftotext -q '" + pdf + "' -")), false);
  EXPECT_GE(textAccuracy, 0.98);

  const std::vector<Item> ink = tesseractItems(page, "eng", 3, false), words = popplerItems(pdf, false);
  size_t matched = 0;
  double worst = 0;
  for (const Item& w : ink) {
    const Item* f = nearest(words, w, true, 10);
    if (!f) continue;
    ++matched;
    SCOPED_TRACE("word " + w.text);
    worst = std::max({worst, std::fabs(f->box.x0 - w.box.x0), std::fabs(f->box.x1 - w.box.x1)});
    EXPECT_NEAR(f->box.x0, w.box.x0, 2.0);
    EXPECT_NEAR(f->box.x1, w.box.x1, 2.0);
    expectCoversAcross(f->box, w.box);
  }
  EXPECT_GE(matched * 10, ink.size() * 9) << matched << " of " << ink.size() << " words";
  std::printf("pdftotext accuracy %.4f; %zu of %zu words matched, worst end %.2f pt off the ink\n", textAccuracy,
              matched, ink.size(), worst);

  // The side text file: UTF-8 with its byte-order mark, the left column first.
  const std::string sideBytes = testutil::readFile(side);
  ASSERT_GE(sideBytes.size(), 3u);
  EXPECT_EQ(sideBytes.substr(0, 3), "\xEF\xBB\xBF");
  sh("iconv -f UTF-8 -t UTF-16LE '" + side + "' > /dev/null");
  const std::u32string sideText = textOf(sideBytes.substr(3));
  EXPECT_GE(accuracy(truth, sideText, false), 0.98);
  EXPECT_LT(sideText.find(U"straw"), sideText.find(U"Pack"));

  // A text file in UTF-16LE, read back through iconv.
  const std::string txt = tempPath("columns.txt");
  convertPage(LANG_ENGLISH, page, txt, 0x20);
  EXPECT_EQ(testutil::readFile(txt).substr(0, 2), "\xFF\xFE");
  const std::u32string fileText = textOf(sh("iconv -f UTF-16LE -t UTF-8 '" + txt + "'").substr(3));
  EXPECT_GE(accuracy(truth, fileText, false), 0.98);
  EXPECT_LT(fileText.find(U"straw"), fileText.find(U"Pack"));
}

namespace {

struct CjkPage {
  const char* name;
  uint32_t languages;
  const char* tesseract;
  const char* font;
  double points;
  const char* text;
};
void PrintTo(const CjkPage& c, std::ostream* os) { *os << c.name; }

// Full-width forms as the text layer writes them: folded to ASCII.
std::u32string folded(std::u32string s) {
  for (char32_t& c : s)
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
  return s;
}

}  // namespace

class SearchableCjk : public ::testing::TestWithParam<CjkPage> {};

// Japanese and Chinese lines come back from pdftotext without spaces between their characters,
// and each line starts where its ink starts. Its end is the end of its last character's em cell:
// past the ink by at most half an em (a narrow kana stands in the middle of its cell), or by an
// em after a full-width stop (whose ink fills only the left part of its cell).
TEST_P(SearchableCjk, LinesHaveNoSpacesAndLieOnTheirInk) {
  const CjkPage& c = GetParam();
  Page page;
  ASSERT_TRUE(renderText(c.text, c.font, c.points, 300, false, std::string("searchable_") + c.name, &page));
  const std::string pdf = tempPath(std::string(c.name) + ".pdf");
  convertPage(c.languages, page, pdf, 0);
  sh("qpdf --check '" + pdf + "'");
  const std::string text = sh("pdftotext -q '" + pdf + "' -");
  const std::u32string got = textOf(text);
  for (char32_t ch : got) EXPECT_TRUE(ch != U' ' && ch != 0x3000) << text;
  const double textAccuracy = accuracy(folded(textOf(c.text)), got, false);
  EXPECT_GE(textAccuracy, 0.98) << text;

  const std::vector<Item> ink = tesseractItems(page, c.tesseract, 6, true), lines = popplerItems(pdf, true);
  ASSERT_EQ(lines.size(), ink.size()) << text;
  double worstStart = 0, worstEnd = 0;
  for (size_t i = 0; i < ink.size(); ++i) {
    const Item* f = nearest(lines, ink[i], false, 20);
    ASSERT_NE(f, nullptr);
    SCOPED_TRACE("line " + f->text);
    const bool stop = f->text.size() >= 3 && f->text.substr(f->text.size() - 3) == "\xE3\x80\x82";  // 。
    worstStart = std::max(worstStart, std::fabs(f->box.x0 - ink[i].box.x0));
    EXPECT_NEAR(f->box.x0, ink[i].box.x0, 2.0);
    EXPECT_GE(f->box.x1, ink[i].box.x1 - 2.0);
    EXPECT_LE(f->box.x1, ink[i].box.x1 + (stop ? c.points : c.points / 2));
    if (!stop) worstEnd = std::max(worstEnd, std::fabs(f->box.x1 - ink[i].box.x1));
    expectCoversAcross(f->box, ink[i].box);
  }
  std::printf("%s: pdftotext accuracy %.4f; line starts within %.2f pt, ends within %.2f pt of the ink\n", c.name,
              textAccuracy, worstStart, worstEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SearchableCjk,
    ::testing::Values(CjkPage{"japanese", LANG_JAPANESE, "jpn", "Noto-Sans-CJK-JP", 12,
                              "日本語の文字認識を試験します。\n東京都の天気は晴れ、気温は十度です。\n"
                              "明日の朝は雨が降るでしょう"},
                      CjkPage{"chinese", LANG_CHINESE, "chi_sim", "Noto-Serif-CJK-SC", 11,
                              "中文字符识别测试。\n北京今天天气很好，我们去公园散步。\n明天早上我们去学校"}),
    [](const ::testing::TestParamInfo<CjkPage>& i) { return std::string(i.param.name); });
