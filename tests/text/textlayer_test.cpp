// tests/text/textlayer_test.cpp: the PDF text layer and the DAOF-to-text exports on DAOFs with
// hand-made OCR results: golden bytes of the exports, the mended number and font faults, and
// whole PDFs read back by pdftotext (text, word boxes), mutool (word boxes), qpdf and PDFBox.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interface/moxcv2.h"
#include "pdf/pdfw.h"
#include "pdf/pdfw_page.h"
#include "pdf/textlayer.h"
#include "tests/support/testutil.h"
#include "tests/text/ocr_daof.h"

using namespace ocrtest;

namespace {

std::string tempPath(const std::string& name) { return testutil::processTempPath(::testing::TempDir(), "textlayer_", name); }

Line codeLine(const std::vector<uint16_t>& codes, uint16_t x = 100, uint16_t y = 100, uint16_t w = 40,
              uint16_t h = 40, uint16_t step = 44, bool vertical = false) {
  Line l;
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint16_t at = static_cast<uint16_t>(step * i);
    l.chars.push_back(Char{codes[i], uint16_t(vertical ? x : x + at), uint16_t(vertical ? y + at : y), w,
                           h, 24});
  }
  return l;
}

std::string stream(const std::vector<uint8_t>& daof, uint32_t version = 4, uint32_t rotation = 0,
                   uint32_t flags = 0, int32_t* rc = nullptr, uint32_t* mask = nullptr) {
  std::vector<uint8_t> buf(1 << 16);
  uint64_t size = buf.size();
  uint32_t m = 0;
  const int32_t r = PDF_DAOFtoTextStream(DAOF_of(const_cast<uint8_t*>(daof.data())), buf.data(),
                                         &size, version, rotation, flags, &m);
  if (rc) *rc = r;
  if (mask) *mask = m;
  return r == 0 ? std::string(reinterpret_cast<char*>(buf.data()), size) : std::string();
}

// A document of the given page records, written by the PDF writer into memory.
std::string pdfOf(const std::vector<std::vector<uint8_t>>& records, uint32_t flags = 0,
                  uint16_t minor = 4) {
  std::unique_ptr<PDFWCTX> ctx(new PDFWCTX());
  std::vector<uint8_t> mem(1 << 22);
  EXPECT_EQ(PDFW_initContext(ctx.get(), flags), 0);
  ctx->pdfMinor = minor;
  EXPECT_EQ(SINK_setTarget(&ctx->sink, mem.data(), mem.size(), 0), 0);
  for (std::vector<uint8_t> rec : records) EXPECT_EQ(PDFW_writePage(ctx.get(), rec.data()), 0);
  EXPECT_EQ(PDFW_finishDocument(ctx.get()), 0);
  std::string out(reinterpret_cast<char*>(mem.data()), ctx->sink.current);
  PDFW_releaseContext(ctx.get());
  return out;
}

std::string saved(const std::string& name, const std::string& pdf) {
  const std::string path = tempPath(name);
  EXPECT_TRUE(testutil::writeFile(path, pdf));
  return path;
}

void expectQpdfClean(const std::string& path) {
  int st = 0;
  const std::string out = testutil::run("qpdf --check '" + path + "'", &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

std::string pdftotext(const std::string& path, const std::string& options = "") {
  int st = 0;
  std::string out = testutil::run("pdftotext -q " + options + " '" + path + "' -", &st);
  EXPECT_EQ(st, 0) << out;
  return out;
}

// --- exports: golden bytes ----------------------------------------------------------------------

TEST(TextStream, GoldenBytesOfTheExports) {
  const std::vector<uint8_t> empty = daofOf({});
  uint32_t mask = 7;
  int32_t rc = 0;
  EXPECT_EQ(stream(empty, 4, 0, 0, &rc, &mask), "BT\n3 Tr\nET\n");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(stream(empty, 4, 0, 0x3), "q 0 0 1 rg\nBT\n0 Tr\nET\nQ\n");
  EXPECT_EQ(stream(empty, 4, 0, 0x1), "BT\n0 Tr\nET\n");
  stream(empty, 4, 45, 0, &rc);
  EXPECT_EQ(rc, -1901);

  // One byte too little room: -1904, and the size stays what it was.
  const std::vector<uint8_t> latin = daofOf({Region{1, 1, {codeLine({'A', 'B'})}}});
  const std::string full = stream(latin);
  std::vector<uint8_t> buf(full.size() - 1);
  uint64_t size = buf.size();
  uint32_t m = 99;
  EXPECT_EQ(PDF_DAOFtoTextStream(DAOF_of(const_cast<uint8_t*>(latin.data())), buf.data(), &size, 4, 0, 0, &m),
            -1904);
  EXPECT_EQ(size, buf.size());
  EXPECT_EQ(m, 99u);
  size = full.size();
  buf.resize(size);
  EXPECT_EQ(PDF_DAOFtoTextStream(DAOF_of(const_cast<uint8_t*>(latin.data())), buf.data(), &size, 4, 0, 0, &m), 0);
  EXPECT_EQ(size, full.size());
  EXPECT_EQ(m, 1u << 3);

  // Simplified Chinese needs PDF 1.4.
  stream(daofOf({Region{3, 1, {codeLine({0xD6D0})}}}), 3, 0, 0, &rc);
  EXPECT_EQ(rc, -1913);
}

TEST(TextStream, PlainStreamGoldenBytes) {
  const struct {
    const char* name;
    std::vector<Region> regions;
    std::string bytes;
  } cases[] = {
      {"Korean only", {Region{5, 1, {codeLine({0xB0A1, 0xB0A2})}}}, ""},
      {"Latin, two lines of three", {Region{1, 1, {codeLine({'a', 'b', 'c'}), codeLine({'d', 'e', 'f'})}}},
       "abcdef\n"},
      {"Japanese, folded when horizontal", {Region{2, 1, {codeLine({0x2341, 0x2422})}}}, "A\x82\xA0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> daof = daofOf(c.regions);
    std::vector<uint8_t> buf(64);
    uint64_t size = buf.size();
    EXPECT_EQ(PDF_DAOFtoPlaneTextStream(DAOF_of(daof.data()), buf.data(), &size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), size), c.bytes);
  }
}

// --- mended faults ------------------------------------------------------------------------------

TEST(TextStream, SpacingIsPrintedWithOneSign) {
  // A negative line spacing value (line byte 4): 8 x (-2 x 72 / 300) = -3.84.
  Line line = codeLine({0x3021, 0x3022});
  line.spacing = -2;
  Line down = codeLine({0x3021, 0x3022}, 100, 100, 40, 40, 44, true);
  down.spacing = -2;
  const std::string h = stream(daofOf({Region{2, 1, {line}}}));
  const std::string v = stream(daofOf({Region{2, 2, {down}}}));
  EXPECT_NE(h.find("\n-3.84 Tc\n"), std::string::npos) << h;
  EXPECT_NE(v.find("\n3.84 Tc\n"), std::string::npos) << v;
  EXPECT_EQ(v.find("--"), std::string::npos) << v;
  EXPECT_NE(v.find("/F2 12.0 Tf\n"), std::string::npos) << v;
}

TEST(TextStream, ZeroResolutionAndOutOfTableCodesAreSafe) {
  std::vector<uint8_t> daof = daofOf({Region{1, 1, {codeLine({0x1F, 0x141, 'A'})}}});
  int32_t rc = 0;
  const std::string s = stream(daof, 4, 0, 0, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(s.find("<1F> Tj\n"), std::string::npos) << s;
  wrLe16(daof.data() + DAOF_H_XDPI, 0);  // every position divides by it
  stream(daof, 4, 0, 0, &rc);
  EXPECT_EQ(rc, -1910);
}

TEST(TextLayer, TahomaEncodingsAreValidAndMapToRealCodePoints) {
  // Cyrillic, Greek (with the euro), Central European and Turkish text in their ISO 8859 codes.
  const struct {
    uint8_t engine;
    std::string codes;
    std::string utf8;
  } rows[] = {
      {80, "\xBF\xE0\xD8\xD2\xD5\xE2 \xA2", "Привет Ђ"},
      {112, "\xC1\xE8\xDE\xED\xE1 \xA4\xD1", "Αθήνα €Ρ"},
      {32, "\xA3\xF3" "d\xBC", "Łódź"},
      {144, "\xDD\xFE\xF0", "İşğ"},
  };
  std::vector<Region> regions;
  uint16_t y = 100;
  for (const auto& r : rows) {
    std::vector<uint16_t> codes;
    for (unsigned char c : r.codes) codes.push_back(c);
    regions.push_back(Region{r.engine, 1, {codeLine(codes, 100, y)}});
    y += 100;
  }
  const std::string pdf = pdfOf({pageRecord(daofOf(regions))});
  EXPECT_NE(pdf.find("/Differences [ 208 /Gbreve 221 /Idotaccent /Scedilla 240 /gbreve 253 /dotlessi /scedilla ] \n"),
            std::string::npos);
  EXPECT_EQ(pdf.find("[ ["), std::string::npos);
  const std::string path = saved("tahoma.pdf", pdf);
  expectQpdfClean(path);
  const std::string text = pdftotext(path);
  for (const auto& r : rows) EXPECT_NE(text.find(r.utf8), std::string::npos) << text;
}

// --- searchable pages ----------------------------------------------------------------------------

struct Box {
  double x0, y0, x1, y1;
};
struct Word {
  std::string text;
  Box box;
};

// Words of the laid-out lines with the union of their characters' boxes, in points.
std::vector<Word> inkWords(const std::vector<Line>& lines, std::vector<std::string> texts, double dpi) {
  std::vector<Word> words;
  for (size_t l = 0; l < lines.size(); ++l) {
    std::istringstream in(texts[l]);
    std::string w;
    size_t k = 0;
    while (in >> w) {
      while (lines[l].chars[k].code == ' ') ++k;
      Box b{1e9, 1e9, -1e9, -1e9};
      for (size_t i = 0; i < w.size(); ++i, ++k) {
        const Char& c = lines[l].chars[k];
        b.x0 = std::min(b.x0, c.x * 72 / dpi);
        b.y0 = std::min(b.y0, c.y * 72 / dpi);
        b.x1 = std::max(b.x1, (c.x + c.w) * 72 / dpi);
        b.y1 = std::max(b.y1, (c.y + c.h) * 72 / dpi);
      }
      words.push_back(Word{w, b});
    }
  }
  return words;
}

// The value of attribute `name` inside the tag text `tag`.
std::string attr(const std::string& tag, const std::string& name) {
  const size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 3;
  return tag.substr(from, tag.find('"', from) - from);
}

std::vector<Word> bboxWords(const std::string& html) {
  std::vector<Word> out;
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    const size_t close = html.find('>', at), end = html.find("</word>", at);
    const std::string tag = html.substr(at, close - at);
    out.push_back(Word{html.substr(close + 1, end - close - 1),
                       Box{std::stod(attr(tag, "xMin")), std::stod(attr(tag, "yMin")),
                           std::stod(attr(tag, "xMax")), std::stod(attr(tag, "yMax"))}});
  }
  return out;
}

// Words of mutool's structured text: runs of characters between spaces within one line.
std::vector<Word> stextWords(const std::string& xml) {
  std::vector<Word> out;
  for (size_t line = xml.find("<line "); line != std::string::npos; line = xml.find("<line ", line + 1)) {
    const size_t lineEnd = xml.find("</line>", line);
    Word w{"", Box{1e9, 1e9, -1e9, -1e9}};
    auto flush = [&] {
      if (!w.text.empty()) out.push_back(w);
      w = Word{"", Box{1e9, 1e9, -1e9, -1e9}};
    };
    for (size_t ch = xml.find("<char ", line); ch < lineEnd; ch = xml.find("<char ", ch + 1)) {
      const std::string tag = xml.substr(ch, xml.find("/>", ch) - ch);
      const std::string c = attr(tag, "c");
      if (c == " ") {
        flush();
        continue;
      }
      w.text += c == "&amp;" ? "&" : c;
      std::istringstream quad(attr(tag, "quad"));
      for (double x, y; quad >> x >> y;) {
        w.box.x0 = std::min(w.box.x0, x);
        w.box.x1 = std::max(w.box.x1, x);
        w.box.y0 = std::min(w.box.y0, y);
        w.box.y1 = std::max(w.box.y1, y);
      }
    }
    flush();
  }
  return out;
}

// Every word found, in order, lies on its ink box: along the line both ends within 2 points;
// across it the peer's box is the font's ascent to descent, so it must cover the ink to within
// 2 points and reach at most 0.6 em past it (6 points at 10 points: mutool's ascent is 0.95 em).
void expectWordsOnInk(const std::vector<Word>& found, const std::vector<Word>& ink, const char* peer,
                      bool alongX = true) {
  ASSERT_EQ(found.size(), ink.size()) << peer;
  for (size_t i = 0; i < ink.size(); ++i) {
    SCOPED_TRACE(std::string(peer) + " word " + ink[i].text);
    EXPECT_EQ(found[i].text, ink[i].text);
    const Box& a = found[i].box;
    const Box& b = ink[i].box;
    const double a0 = alongX ? a.x0 : a.y0, a1 = alongX ? a.x1 : a.y1;
    const double b0 = alongX ? b.x0 : b.y0, b1 = alongX ? b.x1 : b.y1;
    const double c0 = alongX ? a.y0 : a.x0, c1 = alongX ? a.y1 : a.x1;
    const double d0 = alongX ? b.y0 : b.x0, d1 = alongX ? b.y1 : b.x1;
    EXPECT_NEAR(a0, b0, 2.0);
    EXPECT_NEAR(a1, b1, 2.0);
    EXPECT_LE(c0, d0 + 2.0);
    EXPECT_GE(c1, d1 - 2.0);
    EXPECT_GE(c0, d0 - 6.0);
    EXPECT_LE(c1, d1 + 6.0);
  }
}

std::string mutoolText(const std::string& path) {
  int st = 0;
  std::string out = testutil::run("mutool draw -q -F stext -o - '" + path + "'", &st);
  EXPECT_EQ(st, 0) << out;
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\f' || s.back() == ' ')) s.pop_back();
  return s;
}

const std::vector<std::string> kEnglish = {"The quick brown fox jumps", "over the lazy dog, 1984."};

TEST(SearchablePdf, TextAndWordBoxesAtEveryRotation) {
  std::vector<Line> lines;
  for (size_t i = 0; i < kEnglish.size(); ++i)
    lines.push_back(layLine(kEnglish[i], helveticaWidths(), 10, 300, 150, static_cast<int>(200 + 60 * i)));
  const std::vector<Word> ink = inkWords(lines, kEnglish, 300);
  // Record rotation codes 0..3 give /Rotate 0, 270, 180, 90; the DAOF is the page as shown.
  for (uint8_t rotation = 0; rotation < 4; ++rotation) {
    SCOPED_TRACE("rotation code " + std::to_string(rotation));
    const std::string path =
        saved("rot" + std::to_string(rotation) + ".pdf", pdfOf({pageRecord(daofOf({Region{1, 1, lines}}), true, rotation)}));
    expectQpdfClean(path);
    EXPECT_EQ(trimmed(pdftotext(path)), kEnglish[0] + "\n" + kEnglish[1]);
    expectWordsOnInk(bboxWords(pdftotext(path, "-bbox")), ink, "pdftotext");
    expectWordsOnInk(stextWords(mutoolText(path)), ink, "mutool");
  }
}

// Japanese and Chinese text: one run per double-byte character, no spaces between characters,
// horizontally and vertically (vertical words are read down the page).
TEST(SearchablePdf, CjkTextHasNoSpacesAndVerticalWordsLieOnTheirInk) {
  const std::vector<uint16_t> jis = {0x467C, 0x4B5C, 0x386C, 0x244E, 0x4A38, 0x3B7A};  // 日本語の文字
  const std::vector<uint16_t> gb = {0xD6D0, 0xCEC4, 0xCEC4, 0xD7D6};                  // 中文文字
  const std::string ja = "日本語の文字", zh = "中文文字";
  const Line jaH = codeLine(jis, 100, 100, 46, 46, 50);
  const Line zhH = codeLine(gb, 100, 300, 46, 46, 50);
  const Line jaV = codeLine(jis, 1000, 300, 46, 46, 50, true);
  std::vector<uint8_t> daof = daofOf({Region{2, 1, {jaH}}, Region{3, 1, {zhH}}, Region{2, 2, {jaV}}});
  const std::string path = saved("cjk.pdf", pdfOf({pageRecord(daof)}));
  expectQpdfClean(path);
  const std::string text = pdftotext(path);
  EXPECT_NE(text.find(ja), std::string::npos) << text;
  EXPECT_NE(text.find(zh), std::string::npos) << text;
  // The vertical column: its word box runs down the column's ink. (pdftotext places vertical
  // glyphs without their vertical origin, half an em right and an em up of where they are drawn;
  // mutool draws and reports them where they are.)
  const std::vector<Word> words = stextWords(mutoolText(path));
  const Word* column = nullptr;
  for (const Word& w : words)
    if (w.box.x0 > 200) column = &w;
  ASSERT_NE(column, nullptr);
  std::string utf8;
  for (char32_t c : std::u32string{0x65E5, 0x672C, 0x8A9E, 0x306E, 0x6587, 0x5B57})
    utf8 += "&#x" + [](char32_t v) { char b[16]; std::snprintf(b, sizeof b, "%x", unsigned(v)); return std::string(b); }(c) + ";";
  EXPECT_EQ(column->text, utf8);
  const Box ink{1000 * 0.24, 300 * 0.24, 1046 * 0.24, (300 + 5 * 50 + 46) * 0.24};
  expectWordsOnInk({*column}, {Word{utf8, ink}}, "mutool", false);
}

// A PDF/A-1b document with a text layer in each of its font kinds passes PDFBox Preflight.
TEST(SearchablePdf, PdfaDocumentWithTextLayerPassesPreflight) {
  std::vector<Line> lines{layLine(kEnglish[0], helveticaWidths(), 10, 300, 150, 200)};
  std::vector<uint8_t> daof = daofOf({Region{1, 1, lines}, Region{32, 1, {codeLine({0xA3, 0xF3}, 100, 400)}},
                                      Region{2, 1, {codeLine({0x467C, 0x4B5C}, 100, 600)}}});
  const std::string path = saved("pdfa.pdf", pdfOf({pageRecord(daof)}, PDFW_FLAG_PDFA));
  expectQpdfClean(path);
  const std::string jars =
      "/usr/share/java/preflight.jar:/usr/share/java/pdfbox2.jar:/usr/share/java/fontbox2.jar:"
      "/usr/share/java/xmpbox.jar:/usr/share/java/commons-logging.jar:"
      "/usr/share/java/javax.activation.jar:/usr/share/java/jaxb-api.jar";
  int st = 0;
  const std::string out =
      testutil::run("java -cp " + jars + " org.apache.pdfbox.preflight.Validator_A1b '" + path + "'", &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_NE(out.find("is a valid PDF/A-1b file"), std::string::npos) << out;
}

}  // namespace
