// tests/script/script_page_test.cpp: the script classifier on rendered pages: DAOFs holding an
// English paragraph and a Japanese or Chinese one, at 200 to 400 dpi and 9 to 14 points, must
// send the English one to the Latin engine (1) and the other to the CJK engine (2).
#include <gtest/gtest.h>

#include "segment/script.h"
#include "tests/script/script_fixture.h"

using namespace scrtest;

namespace {

// Tests the classifier on pairs of paragraphs, one English and one CJK. For each resolution the
// suite setup picks ten pairs from the pools below, renders them in one go and stacks them into a
// page that remembers each paragraph's box. The test then builds a small DAOF per pair from those
// boxes, lets SCR_classifyRegions fill in the engine of each text record and reads it back. The
// pages are static and shared, so a test should treat them as read-only.
const char* const ENGLISH[] = {
    "The committee met on Tuesday to review the budget",
    "and agreed that the new library should open in May.",
    "Several members asked whether the parking plan was",
    "realistic, given the number of visitors expected.",
    "Weather forecasts suggest a dry and sunny weekend,",
    "although strong winds may reach the northern coast.",
    "Our quarterly report shows steady growth in sales",
    "across most regions, with exports up by six percent.",
    "Please bring your tickets and a valid photo identity",
    "card to the main entrance before the doors open.",
    "Gardeners should water young plants in the morning",
    "so that the leaves dry before the evening chill.",
    "The museum keeps a large collection of old maps,",
    "many of them drawn by hand during long voyages.",
};

const char* const CJK[] = {
    "東京都の天気は明日から次第に回復する見込みです。",
    "会議は午後三時に始まり、予算案について議論した。",
    "新しい図書館は駅の近くに来年の春に開館します。",
    "経済成長率は前年同期と比べて大きく上昇した。",
    "我们明天上午九点在图书馆门口集合，请准时到达。",
    "这个城市的交通问题越来越严重，需要尽快解决。",
    "研究人员发现了一种新的方法来提高能源效率。",
    "博物館には古い地図や書物が数多く展示されている。",
    "学生たちは夏休みの間に地域の清掃活動に参加した。",
    "今年的农业生产情况良好，粮食产量再创新高。",
    "地震の後、多くの住民が近くの学校に避難しました。",
    "政府は来月から新しい環境保護政策を実施する予定だ。",
};

const char* const LATIN_FONTS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
};
const char* const CJK_FONTS[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
};

constexpr int DPIS[] = {200, 250, 300, 350, 400};
constexpr int PAIRS_PER_PAGE = 10;

// Paragraph k of a page: 1 to 5 lines taken round the pools, fonts and sizes 9..14 cycling.
Paragraph paragraph(int page, int k, bool cjk) {
  Paragraph p;
  p.cjk = cjk;
  p.pointSize = 9 + (page * 3 + k) % 6;
  // Size and line count do not depend on the script, so both halves of a pair match in them. Page
  // 1, k 2 gives 14 points and 4 lines; the English lines start at index 11 of 14 and wrap round:
  // 11, 12, 13, 0.
  const int lines = 1 + (page + k) % 5;
  if (cjk) {
    p.font = CJK_FONTS[(page + k) % std::size(CJK_FONTS)];
    for (int i = 0; i < lines; ++i) p.lines.push_back(CJK[(page * 5 + k * 3 + i) % std::size(CJK)]);
  } else {
    p.font = LATIN_FONTS[(page + 2 * k) % std::size(LATIN_FONTS)];
    for (int i = 0; i < lines; ++i) p.lines.push_back(ENGLISH[(page * 5 + k * 3 + i) % std::size(ENGLISH)]);
  }
  return p;
}

class ScriptPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pages = new std::vector<Page>();
    for (int pg = 0; pg < int(std::size(DPIS)); ++pg) {
      std::vector<Paragraph> ps;
      // English goes in first, then CJK, so pair k ends up in boxes 2k and 2k + 1, which the test
      // relies on.
      for (int k = 0; k < PAIRS_PER_PAGE; ++k) ps.push_back(paragraph(pg, k, false)), ps.push_back(paragraph(pg, k, true));
      const std::vector<Bitmap> parts = render("page" + std::to_string(DPIS[pg]), DPIS[pg], ps);
      // A failed render returns an empty list. Stopping here leaves pages short, and the size
      // check at the top of the test then ends it before a missing page is read.
      if (parts.size() != ps.size()) return;
      pages->push_back(stack(parts, DPIS[pg], 60));
    }
  }
  static void TearDownTestSuite() {
    delete pages;
    pages = nullptr;
  }
  // Static because googletest makes a new fixture object for each test, while the rendering is
  // done once for the suite.
  static std::vector<Page>* pages;
};

std::vector<Page>* ScriptPages::pages = nullptr;

}  // namespace

TEST_F(ScriptPages, EnglishGoesToTheLatinEngineAndCjkToTheFirst) {
  ASSERT_EQ(pages->size(), std::size(DPIS));
  int right = 0, total = 0;
  for (size_t pg = 0; pg < pages->size(); ++pg) {
    const Page& page = (*pages)[pg];
    const SEG_IMAGE im = page.image();
    for (int k = 0; k < PAIRS_PER_PAGE; ++k) {
      const std::vector<TextRecord> texts = {{page.boxes[2 * k], 1}, {page.boxes[2 * k + 1], 1}};
      // Record 0 is the page, 1 the English text and 2 the CJK one. The boxes are in coordinates
      // of the whole stacked page, so its full width and height go in too.
      std::vector<uint8_t> daof = makeDaof(im.width, im.height, im.dpi, texts);
      ASSERT_EQ(SCR_classifyRegions(&im, daof.data()), 1);
      const uint8_t latin = engineOf(daof, 1), cjk = engineOf(daof, 2);
      right += (latin == 1) + (cjk == 2);
      total += 2;
      // A single miss fails the test, but the loop goes on, so one run names each missed paragraph
      // with its resolution.
      if (latin != 1) ADD_FAILURE() << "English paragraph " << k << " at " << DPIS[pg] << " dpi: " << int(latin);
      if (cjk != 2) ADD_FAILURE() << "CJK paragraph " << k << " at " << DPIS[pg] << " dpi: " << int(cjk);
    }
  }
  // Five pages of ten pairs make 100 paragraphs, so this asks for at least 95 right.
  EXPECT_GE(100 * right, 95 * total) << right << " of " << total;
}
