// tests/layout/revbands_test.cpp: reverse-video bands: white text on a black bar is found as a
// band whose analysed content is text made in reverse video, at 300 and at 75 dpi, and goes
// out as a band area of reverse-video text records; a plain bar leaves nothing behind and the
// context as it was; the inverted run sources read a thin white line that the reduced page has
// lost; a light letter across a band joins its dark parts.
#include "layout/nontext/revbands.h"

#include <gtest/gtest.h>

#include "layout/core/components.h"
#include "layout/nontext/reextract.h"
#include "tests/layout/drawn_fixture.h"

namespace {

// The descriptor of a band of the box's rows, as the band search builds it.
DA_EXTRACTDESC bandDesc(DA_REGION* box, int32_t y0, int32_t y1) {
  DA_EXTRACTDESC d{};
  d.rowTable = box->rowTable;
  d.firstRow = box->box.y0;
  d.x0 = box->box.x0 + 1, d.x1 = box->box.x1 - 1, d.y0 = y0, d.y1 = y1;
  d.width = d.x1 - d.x0 + 1, d.height = y1 - y0 + 1;
  d.sourceRegion = box;
  return d;
}

struct Context {
  uint16_t options, flagTemplate;
  uint8_t* map1;
  uint8_t* map2;
  explicit Context(const DA_CTX* c)
      : options(c->options), flagTemplate(c->flagTemplate), map1(c->cellMap1), map2(c->cellMap2) {}
  bool operator==(const Context& o) const {
    return options == o.options && flagTemplate == o.flagTemplate && map1 == o.map1 &&
           map2 == o.map2;
  }
};

// Objects of an area's lists, and whether every one carries the reverse-video flag.
size_t contentOf(const DA_AREA* a, bool* allReverse) {
  size_t n = 0;
  *allReverse = true;
  for (const DA_OBJLIST* l : {&a->loose, &a->lines, &a->blocks})
    for (const DA_OBJ* o = l->first; o; o = o->nextSibling, ++n)
      *allReverse &= (o->flags & DA_FLAG_REVERSE) != 0;
  return n;
}

// The largest ink of a drawn page, extracted and prepared, with a fresh detail as the band
// search wants it; nullptr when the page does not load or holds no ink.
DA_REGION* preparedBar(PreparedPage& p, const std::string& name, const char* draw) {
  const IMGDESC& d = p.page.desc;
  if (!p.load(drawPage(name, int(d.width), int(d.height), int(d.xdpi), draw)) || !p.prepare())
    return nullptr;
  DA_REGION* bar = p.largestInk();
  if (bar) bar->detail = LAE_newDetail(p.ctx);
  return bar;
}

struct BandCase {
  const char* name;
  int w, h, dpi;
  const char* draw;
};

constexpr BandCase kBands[] = {
    {"bar300", 1600, 400, 300,
     "-draw 'rectangle 100,100 1500,260' -fill white -pointsize 36 -annotate +180+210 'REVERSE "
     "HEADING'"},
    {"bar75", 500, 120, 75,
     "-draw 'rectangle 20,20 480,90' -fill white -pointsize 36 -annotate +40+70 'Reverse'"},
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class ReverseBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(ReverseBands, WhiteTextOnABarIsAnalysed) {
  const BandCase& c = GetParam();
  PreparedPage p(c.w, c.h, c.dpi);
  DA_REGION* bar = preparedBar(p, c.name, c.draw);
  ASSERT_NE(bar, nullptr);
  const Context before(p.ctx);
  DA_REGION* first = nullptr;
  DA_REGION* last = nullptr;
  ASSERT_EQ(SRA_findReverseBands(p.ctx, bar, &first, &last), 1);
  EXPECT_TRUE(Context(p.ctx) == before);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, last);
  EXPECT_EQ(first->cls, DA_CLASS_AREA);
  EXPECT_EQ(first->container, bar);
  EXPECT_TRUE(first->flags & DA_FLAG_REVERSE);
  ASSERT_NE(first->detail, nullptr);
  EXPECT_GE(first->detail->verdict, 6);
  EXPECT_TRUE(OBJ_boxWithin(first->box, bar->box));
  bool allReverse = false;
  EXPECT_GE(contentOf(first->detail->areaRec, &allReverse), 1u);
  EXPECT_TRUE(allReverse);
}

// Through the whole engine: the band is an area record marked as inside a reverse-video band
// (byte 44 = 2) within the bar, holding text records marked reverse video.
TEST_P(ReverseBands, BandGoesOutAsAReversedArea) {
  const BandCase& c = GetParam();
  // A file of its own: the test above draws the same page, maybe at the same time.
  const std::string name = std::string(c.name) + "_records";
  const PageRun run = runDrawn(drawPage(name, c.w, c.h, c.dpi, c.draw), c.dpi);
  const std::vector<DaofRec> recs = daofRecords(run.daof);
  const DaofRec* band = nullptr;
  size_t bands = 0;
  for (const DaofRec& r : recs)
    if (r.kind == DAOF_KIND_AREA && r.raw[DAOF_R_AREA_REVERSE] == 2) band = &r, ++bands;
  ASSERT_EQ(bands, 1u);
  const DaofRec* bar = nullptr;
  for (const DaofRec& r : recs)
    if (r.id == band->parent) bar = &r;
  ASSERT_NE(bar, nullptr);
  EXPECT_GE(band->x, bar->x);
  EXPECT_GE(band->y, bar->y);
  EXPECT_LE(band->x + band->w, bar->x + bar->w);
  EXPECT_LE(band->y + band->h, bar->y + bar->h);
  size_t text = 0;
  for (const DaofRec& r : ofKind(recs, DAOF_KIND_TEXT)) {
    if (r.parent != band->id) continue;
    EXPECT_EQ(r.raw[DAOF_R_TEXT_REVERSE] & 1, 1);
    ++text;
  }
  EXPECT_GE(text, 1u);
}

INSTANTIATE_TEST_SUITE_P(Pages, ReverseBands, ::testing::ValuesIn(kBands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReverseBandSearch, APlainBarLeavesNothing) {
  PreparedPage p(1600, 400, 300);
  DA_REGION* bar = preparedBar(p, "plainbar", "-draw 'rectangle 100,100 1500,260'");
  ASSERT_NE(bar, nullptr);
  const Context before(p.ctx);
  DA_REGION* first = bar;
  DA_REGION* last = bar;
  ASSERT_EQ(SRA_findReverseBands(p.ctx, bar, &first, &last), 1);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(last, nullptr);
  EXPECT_TRUE(Context(p.ctx) == before);
}

// A box 100 x 40 input pixels with a white line one pixel wide, at 150 dpi: the reduced page
// keeps the box solid (any black input pixel makes a working pixel ink); the stored rows read
// inverted give none of the line, the page read inverted inside the box's ink gives it.
TEST(InvertedRunSources, ThePageShowsWhatTheReductionLost) {
  PreparedPage p(200, 100, 150);
  ASSERT_TRUE(
      p.load(drawPage("whiteline", 200, 100, 150,
                      "-draw 'rectangle 20,20 119,59' -fill white -draw 'rectangle 71,24 71,55'")));
  ASSERT_TRUE(p.prepare());
  DA_REGION* box = p.largestInk();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->innerCount, 0u);
  DA_EXTRACTDESC d = bandDesc(box, 20, 20);
  std::vector<DA_RUN> runs(d.width + 1);
  uint16_t li = 99;
  ASSERT_EQ(SRA_invertedRowRuns(p.ctx, &d, 20, runs.data(), &li), 1);
  ASSERT_EQ(li, 0);
  EXPECT_EQ(runs[0].value, 0);
  ASSERT_EQ(SRA_invertedPageRuns(p.ctx, &d, 20, runs.data(), &li), 1);
  ASSERT_EQ(li, 2);
  EXPECT_EQ(runs[0].value, 0);
  EXPECT_EQ(runs[1].value, 1);
  EXPECT_EQ(runs[1].first, 71 / 2);
  EXPECT_EQ(runs[1].last, 71 / 2);
  EXPECT_EQ(runs[2].value, 0);
  EXPECT_EQ(runs[2].last, d.x1);
  // Outside the box's ink every column reads light.
  d.y0 = d.y1 = 5;
  d.rowTable = nullptr;
  ASSERT_EQ(SRA_invertedPageRuns(p.ctx, &d, 5, runs.data(), &li), 1);
  ASSERT_EQ(li, 0);
  EXPECT_EQ(runs[0].value, 1);
  EXPECT_EQ(runs[0].first, d.x0);
  EXPECT_EQ(runs[0].last, d.x1);
}

// A light stripe crossing the whole band splits its dark part in two; the band areas join both
// parts around it into one area holding it.
TEST(ReverseBandAreas, ALetterAcrossTheBandJoinsItsDarkParts) {
  PreparedPage p(200, 60);
  DA_REGION* bar = preparedBar(
      p, "stripe", "-draw 'rectangle 10,10 189,40' -fill white -draw 'rectangle 95,11 98,39'");
  ASSERT_NE(bar, nullptr);
  DA_EXTRACTDESC d = bandDesc(bar, 11, 39);
  DA_REGION* root = nullptr;
  ASSERT_EQ(LAE_extractComponents(p.ctx, &d, SRA_invertedRowRuns, &root), 1);
  uint32_t dark = 0;
  for (DA_REGION* r = root->innerFirst; r; r = static_cast<DA_REGION*>(r->next))
    dark += r->runValue == 0;
  ASSERT_EQ(dark, 2u);
  ASSERT_EQ(SRA_bandAreas(p.ctx, bar, root), 1);
  std::vector<DA_REGION*> parts;
  for (DA_REGION* r = root->innerFirst; r; r = static_cast<DA_REGION*>(r->next)) parts.push_back(r);
  ASSERT_EQ(parts.size(), 1u);
  DA_REGION* v = parts[0];
  EXPECT_EQ(v->runValue, 0);
  bool holdsStripe = false;
  for (DA_REGION* i = v->innerFirst; i; i = static_cast<DA_REGION*>(i->next))
    holdsStripe |= i->runValue == 1 && i->box.x0 == 95 && i->box.x1 == 98 && i->container == v;
  EXPECT_TRUE(holdsStripe);
  ASSERT_NE(v->detail, nullptr);
  EXPECT_NE(v->detail->areaRec, nullptr);
}

}  // namespace
