// tests/layout/rulesep_test.cpp: rule and character separation: characters touching a rule
// (an underline, a heading bar, a vertical rule beside a column) come out of the engine as a
// rule and text; which regions are offered to the cutters; a two-rule cut that fails half-way
// files nothing; and a rule piece spans more than 4/5 of its region.
#include "layout/nontext/rulesep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "layout/core/sides.h"
#include "layout/core/stages.h"
#include "layout/nontext/reextract.h"
#include "tests/layout/drawn_fixture.h"

namespace {

struct TouchCase {
  const char* name;
  int w, h, dpi;
  const char* draw;
  uint16_t ruleKind;
  int rx0, ry0, rx1, ry1;  // the drawn rule (input pixels, inclusive)
};

// Text at 28 points on or against a rule. The reduction makes touching what lies within one
// working pixel, so each rule meets the glyphs' ink in the page the engine analyses.
constexpr TouchCase kTouching[] = {
    {"underline300", 1600, 500, 300,
     "-pointsize 28 -annotate +100+200 'Typography jumping quickly' -draw 'rectangle 100,212 "
     "1500,222'",
     DAOF_KIND_HRULE, 100, 212, 1500, 222},
    {"headingbar300", 1600, 500, 300,
     "-pointsize 28 -annotate +100+200 'Typography jumping' -draw 'rectangle 90,100 1300,110'",
     DAOF_KIND_HRULE, 90, 100, 1300, 110},
    {"columnrule300", 1600, 900, 300,
     "-pointsize 28 -annotate +150+200 'Heading' -annotate +150+400 'Second line here' -draw "
     "'rectangle 138,100 152,800'",
     DAOF_KIND_VRULE, 138, 100, 152, 800},
    {"underline150", 800, 250, 150,
     "-pointsize 28 -annotate +50+100 'Typography jumping' -draw 'rectangle 50,106 750,110'",
     DAOF_KIND_HRULE, 50, 106, 750, 110},
};

void PrintTo(const TouchCase& c, std::ostream* os) { *os << c.name; }

class TouchingRules : public ::testing::TestWithParam<TouchCase> {};

TEST_P(TouchingRules, RuleAndTextComeApart) {
  const TouchCase& c = GetParam();
  const std::string pbm = drawPage(c.name, c.w, c.h, c.dpi, c.draw);
  ASSERT_FALSE(pbm.empty());
  const PageRun run = runDrawn(pbm, c.dpi);
  const std::vector<DaofRec> recs = daofRecords(run.daof);
  const int slack = c.dpi / 75 * 2;
  const std::vector<DaofRec> rules = ofKind(recs, c.ruleKind);
  ASSERT_EQ(rules.size(), 1u);
  const DaofRec& r = rules[0];
  EXPECT_NEAR(r.x, c.rx0, slack);
  EXPECT_NEAR(r.y, c.ry0, slack);
  EXPECT_NEAR(r.x + r.w - 1, c.rx1, slack);
  EXPECT_NEAR(r.y + r.h - 1, c.ry1, slack);
  EXPECT_EQ(r.raw[DAOF_R_RULE_PIECES], 1);
  EXPECT_TRUE(ofKind(recs, DAOF_KIND_FIGURE).empty());
  EXPECT_TRUE(ofKind(recs, DAOF_KIND_PICTURE).empty());
  // The words keep their letters: the text records reach across the text beside the rule.
  const std::vector<DaofRec> text = ofKind(recs, DAOF_KIND_TEXT);
  ASSERT_FALSE(text.empty());
  int x0 = 1 << 30, x1 = 0, y0 = 1 << 30, y1 = 0;
  for (const DaofRec& t : text) {
    x0 = std::min<int>(x0, t.x), x1 = std::max<int>(x1, t.x + t.w - 1);
    y0 = std::min<int>(y0, t.y), y1 = std::max<int>(y1, t.y + t.h - 1);
  }
  if (c.ruleKind == DAOF_KIND_HRULE) {
    EXPECT_GT(x1 - x0, (c.rx1 - c.rx0) * 3 / 4);
  } else {
    EXPECT_GT(y1 - y0, (c.ry1 - c.ry0) / 3);
    EXPECT_GT(x0, c.rx1 - slack);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, TouchingRules, ::testing::ValuesIn(kTouching),
                         [](const auto& info) { return std::string(info.param.name); });

// Long flat and tall thin components are offered to the cutters, which trace their long sides
// first; other shapes are not looked at.
TEST(RuleSeparation, OnlyLongThinRegionsAreTraced) {
  struct Shape {
    int w, h;
    uint16_t traced;
  };
  const Shape shapes[] = {
      {200, 12, EDG_TRACED_TOP | EDG_TRACED_BOTTOM},
      {12, 200, EDG_TRACED_LEFT | EDG_TRACED_RIGHT},
      {200, 52, 0},  // not lower than unitChar
      {90, 50, 0},   // not wider than twice its height
  };
  for (const Shape& s : shapes) {
    Engine e;
    DA_REGION* r = e.leaf(10, 10, 10 + s.w - 1, 10 + s.h - 1);
    r->container = e.region;
    uint32_t split = 9;
    EXPECT_EQ(SEP_splitRegion(e.ctx, r, &split), 1);
    EXPECT_EQ(split, 0u);
    ASSERT_NE(r->detail, nullptr);
    EXPECT_EQ(r->detail->detailFlags & 0xFF00, s.traced) << s.w << "x" << s.h;
  }
}

// Two bars with the word between them (75 dpi, working pixels are page pixels): a cut with a
// rule on each side. The top bar is pierced by a row of pin holes, which keeps it from being a
// rule (more than 2 % of it is holes, and it is too short for a thin rule by its length alone).
std::string twoBars(bool pierced) {
  std::string draw =
      "-pointsize 20 -annotate +40+70 'Hambut' -draw 'rectangle 30,50 229,54' -draw 'rectangle "
      "30,70 229,72'";
  if (pierced)
    for (int x = 32; x < 228; x += 4)
      draw += " -draw 'fill white point " + std::to_string(x) + ",52'";
  return drawPage(pierced ? "twobars_pierced" : "twobars", 300, 120, 75, draw);
}

// The page of two bars prepared, its region of bars and word cut by SEP_splitRegion.
struct BarsCut {
  PreparedPage p{300, 120};
  DA_REGION* r = nullptr;
  DA_REGION* container = nullptr;
  DA_AREA* area = nullptr;
  uint32_t before = 0;
  uint32_t split = 9;
  void run(bool pierced) {
    ASSERT_TRUE(p.load(twoBars(pierced)));
    ASSERT_TRUE(p.prepare());
    for (DA_REGION* i : p.inks())
      if (i->box.x0 == 30 && i->box.y0 == 50 && i->box.x1 == 229 && i->box.y1 == 72) r = i;
    ASSERT_NE(r, nullptr);
    container = r->container;
    area = p.containerArea(r);
    before = container->innerCount;
    ASSERT_EQ(SEP_splitRegion(p.ctx, r, &split), 1);
  }
};

TEST(RuleSeparation, BothRulesComeOffTheWord) {
  BarsCut c;
  ASSERT_NO_FATAL_FAILURE(c.run(false));
  ASSERT_EQ(c.split, 1u);
  DA_AREA* area = c.area;
  size_t rules = 0, letters = 0;
  for (DA_OBJ* o = area->nonText1.first; o; o = o->nextSibling) {
    EXPECT_EQ(o->cls, DA_CLASS_HRULE);
    EXPECT_EQ(o->width, 200);
    ++rules;
  }
  for (DA_OBJ* o = area->loose.first; o; o = o->nextSibling) {
    EXPECT_EQ(o->cls, DA_CLASS_TEXT);
    EXPECT_GE(o->box.y0, 55);
    EXPECT_LE(o->box.y1, 69);
    ++letters;
  }
  EXPECT_EQ(rules, 2u);
  EXPECT_GE(letters, 3u);
  EXPECT_EQ(area->looseCount, letters);
  // The region left its container's list; its pieces took its place, in key order.
  EXPECT_EQ(c.container->innerCount, c.before - 1 + rules + letters);
  for (DA_REGION* i = c.container->innerFirst; i && i->next; i = static_cast<DA_REGION*>(i->next)) {
    EXPECT_NE(i, c.r);
    const DA_REGION* n = static_cast<DA_REGION*>(i->next);
    EXPECT_TRUE(i->box.y1 < n->box.y1 || (i->box.y1 == n->box.y1 && i->box.x1 <= n->box.x1));
  }
}

// The bottom strip holds a rule, the top strip does not: the cut fails, and the bottom rule's
// pieces are not filed beside the region that keeps their ink.
TEST(RuleSeparation, AHalfFoundCutFilesNothing) {
  BarsCut c;
  ASSERT_NO_FATAL_FAILURE(c.run(true));
  EXPECT_EQ(c.split, 0u);
  EXPECT_EQ(c.area->nonText1.first, nullptr);
  EXPECT_EQ(c.area->nonText2.first, nullptr);
  EXPECT_EQ(c.area->loose.first, nullptr);
  EXPECT_EQ(c.container->innerCount, c.before);
  bool present = false;
  for (DA_REGION* i = c.container->innerFirst; i; i = static_cast<DA_REGION*>(i->next))
    present |= i == c.r;
  EXPECT_TRUE(present);
}

// A rule piece must span more than 4/5 of its region: bars of 80 and 81 pixels against one of
// 100, across and (turned) down.
TEST(RulePieces, MoreThanFourFifthsOfTheRegion) {
  for (bool across : {true, false}) {
    SCOPED_TRACE(across);
    auto bar = [&](int at, int length) {
      const int a = 10 + at, b = 10 + length - 1;
      return across ? "-draw 'rectangle 10," + std::to_string(a) + " " + std::to_string(b) + "," +
                          std::to_string(a + 2) + "'"
                    : "-draw 'rectangle " + std::to_string(a) + ",10 " + std::to_string(a + 2) +
                          "," + std::to_string(b) + "'";
    };
    PreparedPage p(150, 150);
    ASSERT_TRUE(p.load(drawPage(across ? "fifths_across" : "fifths_down", 150, 150, 75,
                                bar(0, 100) + " " + bar(30, 80) + " " + bar(60, 81))));
    ASSERT_TRUE(p.prepare());
    std::map<uint32_t, DA_REGION*> byLength;
    for (DA_REGION* r : p.inks()) byLength[across ? r->width : r->height] = r;
    ASSERT_EQ(byLength.size(), 3u);
    DA_REGION* region = byLength[100];
    ASSERT_NE(region, nullptr);
    for (uint32_t length : {80u, 81u}) {
      DA_REGION* piece = byLength[length];
      ASSERT_NE(piece, nullptr) << length;
      uint32_t found = 9;
      ASSERT_EQ(SRA_pieceIsRule(p.ctx, piece, region, across ? 6 : 7, &found), 1);
      EXPECT_EQ(found, length == 81 ? 1u : 0u) << length;
      EXPECT_EQ(piece->detail, nullptr);
    }
  }
}

}  // namespace
