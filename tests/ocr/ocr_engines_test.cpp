// tests/ocr/ocr_engines_test.cpp: MOXD_execOCR with the real engine modules on text rendered at
// test time: character accuracy against the rendered text and against the tesseract command
// line on the same image, character boxes on the ink, CJK codes turned back with the library's
// converters, and large pages (reduced copies, windows) giving boxes in page pixels. A wider
// sweep over sizes and resolutions is the disabled test OcrSweep (its figures are printed).
#include <gtest/gtest.h>

#include <cstring>

#include "interface/job.h"
#include "tests/ocr/ocr_support.h"

using namespace ocrtest;

namespace {

struct Recognised {
  int32_t status = 0;
  uint8_t direction = 0;
  std::vector<Result> results;
  std::vector<uint8_t> daof;
};

// A job on the real engine modules, MOXD_execOCR on one rectangle, the job closed again.
Recognised execOcr(uint32_t languages, IMGDESC& image, const uint16_t rect[4], int32_t direction) {
  Recognised r;
  JOB_resetToLoaded();
  EXPECT_EQ(MOXC_changepath(kModules.c_str()), 0);
  EXPECT_EQ(MOXC_modeset(0, languages), 0);
  EXPECT_EQ(MOXC_exopen(nullptr, 0x1, 0), 0);
  r.daof.assign(8 << 20, 0);
  r.status = MOXD_execOCR(&image, rect, reinterpret_cast<DAOF*>(r.daof.data()), r.daof.size(), direction);
  EXPECT_EQ(MOXC_close(nullptr), 0);
  if (r.status != 0) return r;
  EXPECT_EQ(DAOF_check(r.daof.data(), r.daof.size(), DAOF_CHECK_ALL), DAOF_OK);
  r.direction = DAOF_record(r.daof.data(), 1)[DAOF_R_TEXT_DIRECTION];
  r.results = resultsOf(r.daof.data(), 1);
  return r;
}

Recognised execWhole(uint32_t languages, Page& page, int32_t direction) {
  const uint16_t rect[4] = {0, 0, static_cast<uint16_t>(page.desc.width), static_cast<uint16_t>(page.desc.height)};
  return execOcr(languages, page.desc, rect, direction);
}

std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    uint8_t b[8];
    uint64_t n = 0;
    CCV_ucsToUtf8(c, b, sizeof b, &n);
    out.append(reinterpret_cast<char*>(b), n);
  }
  return out;
}

// Every character box lies on the ink and inside the recognised text's box.
void expectBoxesOnInk(const IMGDESC& image, const Result& r, uint32_t slack = 0) {
  for (const auto& line : r.lines)
    for (const Char& c : line) {
      if (c.space) continue;
      EXPECT_TRUE(tightOnInk(image, c, slack)) << "box " << c.x << "," << c.y << " " << c.w << "x" << c.h;
      EXPECT_GE(c.x, r.box[0]);
      EXPECT_LE(c.x + c.w, r.box[0] + r.box[2]);
    }
}

struct LatinCase {
  const char* name;
  uint32_t languages;
  const char* tesseract;
  const char* font;
  double points;
  uint32_t dpi;
  const char* text;
};

const char* kEnglish =
    "The quick brown fox jumps over the lazy dog while five boxing wizards\n"
    "jump quickly; pack my box with 12 dozen liquor jugs (about 3.5 litres).";
const char* kGerman =
    "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich.\n"
    "Äpfel, Öl und Übung: schöne Grüße aus München und Köln.";
const char* kFrench =
    "Voix ambiguë d'un cor qui, au zéphyr, préfère les jattes de kiwis.\n"
    "Où est la fenêtre? À côté du château, près de la forêt française.";

}  // namespace

class OcrLatin : public ::testing::TestWithParam<LatinCase> {};

TEST_P(OcrLatin, AccurateAsTheCommandLine) {
  const LatinCase& c = GetParam();
  Page page;
  ASSERT_TRUE(renderText(c.text, c.font, c.points, c.dpi, false, c.name, &page));
  Recognised r = execWhole(c.languages, page, 1);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.results.size(), 1u);
  const std::u32string truth = fromUtf8(c.text);
  const double ours = accuracy(truth, r.results[0].text(), false);
  const double cli = accuracy(truth, fromUtf8(tesseractText(page.path, c.tesseract, 3)), false);
  EXPECT_GE(ours, 0.98) << utf8(r.results[0].text());
  EXPECT_GE(ours, cli) << utf8(r.results[0].text());
  EXPECT_EQ(r.results[0].lines.size(), 2u);
  expectBoxesOnInk(page.desc, r.results[0]);
  // The plain text stream of the PDF text layer reads the same result.
  std::vector<uint8_t> plain(1 << 16);
  uint64_t n = plain.size();
  ASSERT_EQ(PDF_DAOFtoPlaneTextStream(reinterpret_cast<DAOF*>(r.daof.data()), plain.data(), &n), 0);
  const std::u32string streamed(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n));  // ISO 8859-1
  EXPECT_GE(accuracy(truth, streamed, true), ours - 0.005);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, OcrLatin,
    ::testing::Values(LatinCase{"english_300_10", LANG_ENGLISH, "eng", "DejaVu-Sans", 10, 300, kEnglish},
                      LatinCase{"english_200_9", LANG_ENGLISH, "eng", "DejaVu-Serif", 9, 200, kEnglish},
                      LatinCase{"german_300_12", LANG_GERMAN, "deu", "DejaVu-Serif", 12, 300, kGerman},
                      LatinCase{"french_400_14", LANG_FRENCH, "fra", "DejaVu-Sans", 14, 400, kFrench}),
    [](const ::testing::TestParamInfo<LatinCase>& i) { return std::string(i.param.name); });

struct CjkCase {
  const char* name;
  uint32_t languages;
  const char* font;
  bool vertical;
  const char* text;
};

const char* kJapanese = "日本語の文字認識を試験します。\n東京都の天気は晴れ、気温は二十度です。";
const char* kJapaneseColumns = "日本語の文字認識を試験します\n東京都の天気は晴れです";
const char* kChinese = "中文字符识别测试。\n北京今天天气很好，我们去公园散步。";
const char* kChineseColumns = "我们今天去公园散步\n北京的天气很好";

class OcrCjk : public ::testing::TestWithParam<CjkCase> {};

// The codes, turned back with the library's converters, give the rendered text.
TEST_P(OcrCjk, CodesGiveTheText) {
  const CjkCase& c = GetParam();
  Page page;
  ASSERT_TRUE(renderText(c.text, c.font, 12, 300, c.vertical, c.name, &page));
  Recognised r = execWhole(c.languages, page, c.vertical ? 2 : 1);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.direction, c.vertical ? 2 : 1);
  EXPECT_GE(accuracy(fromUtf8(c.text), r.results[0].text(), true), 0.90) << utf8(r.results[0].text());
  EXPECT_EQ(r.results[0].lines.size(), 2u);
  expectBoxesOnInk(page.desc, r.results[0]);
  // What the PDF text layer reads: no spacing beyond the em, and the size of the characters'
  // em cells. Set solid (horizontally) that is the type size, 12 points; the columns are set
  // with the font's line height between characters and keep a size near their ink.
  for (const int16_t g : r.results[0].spacing) EXPECT_EQ(g, 0);
  for (const auto& line : r.results[0].lines)
    for (const Char& ch : line) {
      if (c.vertical) {
        EXPECT_NEAR(ch.size, 24, 4);
      } else {
        EXPECT_NEAR(ch.size, 24, 1);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, OcrCjk,
    ::testing::Values(CjkCase{"japanese", LANG_JAPANESE, "Noto-Sans-CJK-JP", false, kJapanese},
                      CjkCase{"japanese_vertical", LANG_JAPANESE, "Noto-Sans-CJK-JP", true, kJapaneseColumns},
                      CjkCase{"chinese", LANG_CHINESE, "Noto-Sans-CJK-SC", false, kChinese},
                      CjkCase{"chinese_vertical", LANG_CHINESE, "Noto-Sans-CJK-SC", true, kChineseColumns}),
    [](const ::testing::TestParamInfo<CjkCase>& i) { return std::string(i.param.name); });

namespace {

// A white one-bit page with the rendered image copied in at (x, y); x a multiple of 8.
struct Canvas {
  std::vector<uint8_t> bits;
  IMGDESC desc{};
  Canvas(uint32_t w, uint32_t h, const IMGDESC& src, uint32_t x, uint32_t y) {
    const uint32_t stride = (w + 7) / 8;
    bits.assign(static_cast<size_t>(stride) * h, 0);
    const uint8_t* s = static_cast<const uint8_t*>(src.pixels);
    const uint32_t bytes = (src.width + 7) / 8;
    for (uint32_t r = 0; r < src.height; ++r) std::memcpy(&bits[(y + r) * stride + x / 8], s + r * src.stride, bytes);
    desc = IMGDESC{bits.data(), static_cast<int32_t>(stride), w, h, src.xdpi, src.ydpi, MOXC_FMT_BILEVEL, 0, 0, nullptr};
  }
};

void expectShifted(const Result& a, const Result& b, int32_t dx, int32_t dy) {
  ASSERT_EQ(a.lines.size(), b.lines.size());
  EXPECT_EQ(a.box[0], b.box[0] + dx);
  EXPECT_EQ(a.box[1], b.box[1] + dy);
  for (size_t l = 0; l < a.lines.size(); ++l) {
    ASSERT_EQ(a.lines[l].size(), b.lines[l].size());
    for (size_t i = 0; i < a.lines[l].size(); ++i) {
      const Char &p = a.lines[l][i], &q = b.lines[l][i];
      EXPECT_EQ(p.ucs, q.ucs);
      EXPECT_EQ(p.x, q.x + dx);
      EXPECT_EQ(p.y, q.y + dy);
      EXPECT_EQ(p.w, q.w);
      EXPECT_EQ(p.h, q.h);
    }
  }
}

// The same text on a large page and on a small one: recognised alike, boxes shifted by the
// offset between them, on the large page's ink (within `slack` pixels); *largeResult its result.
void expectSameTextShifted(IMGDESC& large, const uint16_t largeRect[4], IMGDESC& small,
                           const uint16_t smallRect[4], int32_t dx, int32_t dy, uint32_t slack,
                           Result* largeResult) {
  Recognised a = execOcr(LANG_ENGLISH, large, largeRect, 1);
  Recognised b = execOcr(LANG_ENGLISH, small, smallRect, 1);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(a.results.size(), 1u);
  ASSERT_EQ(b.results.size(), 1u);
  expectShifted(a.results[0], b.results[0], dx, dy);
  expectBoxesOnInk(large, a.results[0], slack);
  *largeResult = a.results[0];
}

}  // namespace

// A page of 6,500 rows: a region 3,000 pixels wide is read on the half-size copy, a narrower one
// through a window at its rows; placed elsewhere on a small page, the same text gives the same
// boxes shifted by the offset.
TEST(OcrLargePages, BoxesInPagePixels) {
  Page wide, narrow;
  const std::string text =
      "Large pages are read on reduced copies and through windows of their rows, and the boxes\n"
      "come back in page pixels wherever the text lies on the page.";
  ASSERT_TRUE(renderText(text, "DejaVu-Sans", 14, 300, false, "large_wide", &wide));
  ASSERT_TRUE(renderText("Text near the foot of a tall page\nkeeps its rows.", "DejaVu-Sans", 12, 300, false,
                         "large_narrow", &narrow));
  ASSERT_LE(wide.desc.width, 2990u);  // inside the region of 3,000
  const uint16_t wideW = 3000, narrowW = static_cast<uint16_t>(narrow.desc.width);

  Canvas tall(3200, 6500, wide.desc, 104, 5800);
  Canvas small(3100, 500, wide.desc, 40, 20);
  const uint16_t tallRect[4] = {100, 5790, wideW, static_cast<uint16_t>(wide.desc.height + 20)};
  const uint16_t smallRect[4] = {36, 10, wideW, static_cast<uint16_t>(wide.desc.height + 20)};
  Result onTall;
  expectSameTextShifted(tall.desc, tallRect, small.desc, smallRect, 64, 5780, 1, &onTall);  // half copy
  EXPECT_GE(accuracy(fromUtf8(text), onTall.text(), false), 0.98) << utf8(onTall.text());

  Canvas tallNarrow(3200, 6500, narrow.desc, 1600, 6200);
  Canvas smallNarrow(narrow.desc.width + 48, 300, narrow.desc, 16, 30);
  const uint16_t windowRect[4] = {1590, 6190, narrowW, static_cast<uint16_t>(narrow.desc.height + 20)};
  const uint16_t pageRect[4] = {6, 20, narrowW, static_cast<uint16_t>(narrow.desc.height + 20)};
  Result onWindow;
  expectSameTextShifted(tallNarrow.desc, windowRect, smallNarrow.desc, pageRect, 1584, 6170, 0, &onWindow);
}

namespace {

struct SweepLanguage {
  const char* name;
  uint32_t languages;
  const char* tesseract;      // the command line's language, horizontal
  const char* tesseractVert;  // and vertical (CJK only)
  bool cjk;
  const char* text;
};

const SweepLanguage kSweep[] = {
    {"English", LANG_ENGLISH, "eng", nullptr, false,
     "The quick brown fox jumps over the lazy dog while five boxing wizards\n"
     "jump quickly; pack my box with 12 dozen liquor jugs (about 3.5 litres).\n"
     "Sphinx of black quartz, judge my vow: how vexingly quick daft zebras jump!"},
    {"German", LANG_GERMAN, "deu", nullptr, false,
     "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich.\n"
     "Äpfel, Öl und Übung: schöne Grüße aus München und Köln.\n"
     "Falsches Üben von Xylophonmusik quält jeden größeren Zwerg."},
    {"French", LANG_FRENCH, "fra", nullptr, false,
     "Voix ambiguë d'un cor qui, au zéphyr, préfère les jattes de kiwis.\n"
     "Où est la fenêtre? À côté du château, près de la forêt française.\n"
     "L'âme déçue mais plutôt naïve, Louÿs rêva de crapaüter en Noël."},
    {"Japanese", LANG_JAPANESE, "jpn", "jpn_vert", true,
     "日本語の文字認識を試験します。\n東京都の天気は晴れ、気温は二十度です。\n私は毎朝七時に起きて新聞を読みます。"},
    {"Chinese", LANG_CHINESE, "chi_sim", "chi_sim_vert", true,
     "中文字符识别测试。\n北京今天天气很好，我们去公园散步。\n学生们在图书馆里认真地学习。"},
};

}  // namespace

// A Latin-group language whose tesseract model is not installed is refused at the open, before
// any page: its pages would otherwise go out without their text and every call answer 0.
TEST(OcrLanguages, MissingModelRefusedAtOpen) {
  const std::string installed = testutil::run("tesseract --list-langs 2>/dev/null");
  struct Candidate {
    const char* model;
    uint32_t word;  // the language's bit, group 0
  };
  constexpr Candidate kCandidates[] = {{"ita", 0x20}, {"spa", 0x40}, {"nld", 0x80}, {"por", 0x100},
                                       {"isl", 0x2000}, {"eus", 0x8000}};
  const Candidate* missing = nullptr;
  for (const Candidate& c : kCandidates)
    if (installed.find(std::string("\n") + c.model + "\n") == std::string::npos) missing = &c;
  if (!missing) GTEST_SKIP() << "every candidate language is installed";
  JOB_resetToLoaded();
  ASSERT_EQ(MOXC_changepath(kModules.c_str()), 0);
  ASSERT_EQ(MOXC_modeset(0, 0x2 | missing->word), 0);
  EXPECT_EQ(MOXC_exopen(nullptr, 0x1, 0), MOXC_ERR_DICTIONARY) << missing->model;
  EXPECT_EQ(JOB_state(), JOB_STATE_MODE_SET);
  // The same job without that language opens and is closed again.
  ASSERT_EQ(MOXC_modeset(0, LANG_GERMAN), 0);
  EXPECT_EQ(MOXC_exopen(nullptr, 0x1, 0), 0);
  EXPECT_EQ(MOXC_close(nullptr), 0);
}

// The figures of the wider sweep: run with --gtest_also_run_disabled_tests.
TEST(OcrSweep, DISABLED_AccuracyBySizeAndResolution) {
  std::printf("%-9s %-5s %-4s %4s %3s %8s %8s %7s\n", "language", "font", "dir", "dpi", "pt", "moxcv2", "tesseract",
              "on-ink");
  for (const SweepLanguage& lang : kSweep) {
    for (bool vertical : {false, true}) {
      if (vertical && !lang.cjk) continue;
      for (uint32_t dpi : {200u, 300u, 400u}) {
        for (double pt : {9.0, 10.0, 11.0, 12.0, 14.0}) {
          const bool serif = !lang.cjk && static_cast<int>(pt) % 2 == 1;
          const char* font = lang.cjk ? (lang.languages == LANG_JAPANESE ? "Noto-Sans-CJK-JP" : "Noto-Sans-CJK-SC")
                                      : (serif ? "DejaVu-Serif" : "DejaVu-Sans");
          std::string text = lang.text;
          if (vertical) {  // columns: drop the punctuation, which vertical setting turns
            std::string t;
            for (size_t i = 0; i < text.size();) {
              const bool stop = text.compare(i, 3, "。") == 0 || text.compare(i, 3, "、") == 0 ||
                                text.compare(i, 3, "，") == 0;
              if (!stop) t += text[i];
              i += stop ? 3 : 1;
            }
            text = t;
          }
          Page page;
          const std::string name = std::string("sweep_") + lang.name + (vertical ? "_v" : "_h");
          ASSERT_TRUE(renderText(text, font, pt, dpi, vertical, name, &page));
          Recognised r = execWhole(lang.languages, page, vertical ? 2 : 1);
          ASSERT_EQ(r.status, 0);
          const std::u32string got = r.results.empty() ? std::u32string() : r.results[0].text();
          const std::u32string truth = fromUtf8(text);
          const std::string cliLang = vertical ? lang.tesseractVert : lang.tesseract;
          const std::u32string cli = fromUtf8(tesseractText(page.path, cliLang, vertical ? 5 : 3));
          size_t boxes = 0, onInk = 0;
          for (const Result& res : r.results)
            for (const auto& line : res.lines)
              for (const Char& c : line)
                if (!c.space) ++boxes, onInk += tightOnInk(page.desc, c, page.desc.width > 2700 ? 1 : 0) ? 1 : 0;
          std::printf("%-9s %-5s %-4s %4u %3.0f %7.2f%% %7.2f%% %6.1f%%\n", lang.name,
                      lang.cjk ? "Noto" : (serif ? "Serif" : "Sans"), vertical ? "vert" : "hor", dpi, pt,
                      100 * accuracy(truth, got, lang.cjk), 100 * accuracy(truth, cli, lang.cjk),
                      boxes ? 100.0 * onInk / boxes : 0.0);
          std::fflush(stdout);
        }
      }
    }
  }
}
