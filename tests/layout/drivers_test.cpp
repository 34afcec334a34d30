// tests/layout/drivers_test.cpp: the analysis drivers end to end through the engine's four calls
// (a blank page, a page of text lines and a black picture rendered by ImageMagick, 22 nested
// frames), the child classification's size rules and nesting limit, and the region verdict.
#include "layout/core/drivers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "layout/core/pool.h"
#include "layout/text/children.h"
#include "platform/le.h"
#include "tests/layout/layout_fixture.h"
#include "tests/support/testutil.h"

namespace {

struct DaofRecord {
  uint16_t id, x, y, w, h, kind, parent;
};

std::vector<DaofRecord> records(const std::vector<uint8_t>& daof) {
  std::vector<DaofRecord> out;
  const uint32_t used = rdLe32(daof.data());
  const uint16_t n = rdLe16(daof.data() + 4);
  EXPECT_EQ(used, 16u + 48u * n);
  for (uint16_t i = 0; i < n && 16u + 48u * (i + 1u) <= daof.size(); ++i) {
    const uint8_t* r = daof.data() + 16 + 48 * i;
    out.push_back({rdLe16(r), rdLe16(r + 2), rdLe16(r + 4), rdLe16(r + 6), rdLe16(r + 8),
                   rdLe16(r + 10), rdLe16(r + 14)});
  }
  return out;
}

struct Analysed {
  WorkBuffer work;
  DA_CTX* ctx = nullptr;
  std::vector<uint8_t> daof;
  int32_t setImage = 0, analyse = 0, write = 0;
  explicit Analysed(uint64_t bytes = 8u << 20) : work(bytes), daof(1u << 20) {}
  void run(const TestPage& page) {
    ctx = work.create();
    ASSERT_NE(ctx, nullptr);
    setImage = LAE_setImage(ctx, &page.desc, nullptr);
    analyse = LAE_analyse(ctx);
    write = LAE_writeDaof(ctx, daof.data(), daof.size());
  }
  DA_AREA* rootArea() const { return ctx->root->detail ? ctx->root->detail->areaRec : nullptr; }
};

size_t listLength(const DA_OBJLIST& l) {
  size_t n = 0;
  for (DA_OBJ* o = l.first; o; o = o->nextSibling) ++n;
  return n;
}

TEST(AnalysisDrivers, BlankPageGivesThePageOnly) {
  TestPage page(400, 300, 300);
  Analysed a;
  a.run(page);
  ASSERT_EQ(a.setImage, 1);
  EXPECT_EQ(a.analyse, 1);
  EXPECT_EQ(a.write, 1);
  EXPECT_EQ(a.ctx->root->cls, DA_CLASS_AREA);
  DA_AREA* area = a.rootArea();
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(listLength(area->nonText1), 1u);  // the page background, not analysed
  DA_REGION* bg = static_cast<DA_REGION*>(area->nonText1.first);
  EXPECT_NE(bg->detail, nullptr);
  EXPECT_EQ(bg->detail->areaRec, nullptr);
  EXPECT_EQ(listLength(area->loose), 0u);
  const std::vector<DaofRecord> recs = records(a.daof);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].kind, 14);
  EXPECT_EQ(recs[0].w, 400);
  EXPECT_EQ(recs[0].h, 300);
  EXPECT_EQ(a.ctx->depth, 0);
}

TEST(AnalysisDrivers, RootWithoutInnerRegions) {
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  DA_REGION* root = LAE_newRegion(ctx, 0, 0, 99, 99);
  ASSERT_EQ(LAD_analysePage(ctx, root), 1);
  EXPECT_EQ(root->cls, DA_CLASS_AREA);
  ASSERT_NE(root->detail, nullptr);
  const DA_AREA* area = root->detail->areaRec;
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->nonText1.first, nullptr);
  EXPECT_EQ(area->loose.first, nullptr);
}

// Ink on the page's border is a direct inner region of the root: it is box-analysed and filed.
TEST(AnalysisDrivers, PageLevelInkIsBoxAnalysed) {
  TestPage page(200, 150, 75);
  for (uint32_t y = 0; y < 150; ++y)
    for (uint32_t x = 0; x < 200; ++x)
      if (x < 3 || y < 3 || x > 196 || y > 146) page.set(x, y, true);
  Analysed a;
  a.run(page);
  ASSERT_EQ(a.analyse, 1);
  DA_AREA* area = a.rootArea();
  ASSERT_NE(area, nullptr);
  std::vector<DA_REGION*> filed;
  for (DA_OBJ* o = area->nonText1.first; o; o = o->nextSibling)
    filed.push_back(static_cast<DA_REGION*>(o));
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]->runValue, 1);
  EXPECT_NE(filed[0]->detail, nullptr);
  EXPECT_EQ(filed[0]->area, area);
}

// Reads a binary PBM (P4) into a page: 1 is black in both.
bool readPbm(const std::string& bytes, uint32_t dpi, TestPage** page) {
  unsigned w = 0, h = 0;
  int consumed = 0;
  if (std::sscanf(bytes.c_str(), "P4 %u %u%n", &w, &h, &consumed) != 2) return false;
  const size_t start = size_t(consumed) + 1, rowBytes = (w + 7) / 8;
  if (bytes.size() < start + rowBytes * h) return false;
  *page = new TestPage(w, h, dpi);
  for (unsigned y = 0; y < h; ++y)
    std::memcpy((*page)->row(y), bytes.data() + start + rowBytes * y, rowBytes);
  return true;
}

TEST(AnalysisDrivers, TextLinesAndABlackPicture) {
  const std::string path = std::string(MOXCV2_BINARY_DIR) + "/drivers_text_page.pbm";
  int status = -1;
  const std::string log = testutil::run(
      "/usr/bin/convert -size 2000x1200 xc:white +antialias -density 300 -units PixelsPerInch "
      "-font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 12 -fill black "
      "-annotate +100+150 'The quick brown fox jumps over the lazy dog.' "
      "-annotate +100+300 'Pack my box with five dozen liquor jugs now.' "
      "-annotate +100+450 'Sphinx of black quartz, judge my vow again.' "
      "-draw 'rectangle 1200,600 1800,1050' -threshold 50% -type bilevel pbm:" +
          path,
      &status);
  ASSERT_EQ(status, 0) << log;
  TestPage* raw = nullptr;
  ASSERT_TRUE(readPbm(testutil::readFile(path), 300, &raw));
  std::unique_ptr<TestPage> page(raw);
  Analysed a;
  a.run(*page);
  ASSERT_EQ(a.setImage, 1);
  ASSERT_EQ(a.analyse, 1);
  ASSERT_EQ(a.write, 1);
  // The page background was analysed as a region: the characters end in line groups, the
  // picture non-text.
  DA_AREA* top = a.rootArea();
  ASSERT_NE(top, nullptr);
  DA_REGION* bg = static_cast<DA_REGION*>(top->nonText1.first);
  ASSERT_NE(bg, nullptr);
  ASSERT_EQ(bg->cls, DA_CLASS_AREA);
  DA_AREA* area = bg->detail->areaRec;
  ASSERT_NE(area, nullptr);
  size_t characters = 0;
  for (DA_OBJ* o = area->loose.first; o; o = o->nextSibling) {
    EXPECT_EQ(o->cls, DA_CLASS_NOISE);
    EXPECT_EQ(o->area, area);
  }
  EXPECT_EQ(area->looseCount, listLength(area->loose));
  for (DA_OBJ* g = area->lines.first; g; g = g->nextSibling) {
    EXPECT_EQ(g->cls, DA_CLASS_TEXT);
    EXPECT_EQ(g->area, area);
    for (DA_OBJ* c = g->firstChild; c; c = c->nextSibling) {
      EXPECT_EQ(c->parent, g);
      EXPECT_EQ(static_cast<DA_REGION*>(c)->detail, nullptr);
      EXPECT_LT(c->box.y1, 480 / 4);  // all within the text lines
      ++characters;
    }
  }
  EXPECT_GE(characters, 60u);  // 3 lines of about 35 letters; neighbours joined by the reduction
  ASSERT_EQ(listLength(area->nonText1), 1u);
  const DA_OBJ* picture = area->nonText1.first;
  EXPECT_EQ(picture->box.x0, 1200 / 4);
  EXPECT_EQ(picture->box.y1, 1050 / 4);
  // The output carries the three lines and the picture under the page.
  size_t text = 0, pictures = 0;
  for (const DaofRecord& r : records(a.daof)) {
    if (r.kind == 1) {
      ++text;
      EXPECT_GT(r.w, 1000);
      EXPECT_LT(r.h, 100);
    }
    if (r.kind == 4) {
      ++pictures;
      EXPECT_EQ(r.x, 1200);
      EXPECT_EQ(r.y, 600);
      EXPECT_EQ(r.w, 604);
      EXPECT_EQ(r.h, 452);
    }
    if (r.id > 1) {
      EXPECT_EQ(r.parent, 1);
    }
  }
  EXPECT_EQ(text, 3u);
  EXPECT_EQ(pictures, 1u);
}

// Square frames nested 22 deep: the region analyses nest once per frame and stop at 20.
TEST(AnalysisDrivers, NestedFramesStopAtTheDepthLimit) {
  const int levels = 22, stroke = 2, gap = 3, size = 14 + 2 * levels * (stroke + gap) + 20;
  TestPage page(size, size, 75);
  for (int l = 0; l < levels; ++l) {
    const int o = 10 + l * (stroke + gap), e = size - 1 - o;
    for (int y = o; y <= e; ++y)
      for (int x = o; x <= e; ++x)
        if (y < o + stroke || y > e - stroke || x < o + stroke || x > e - stroke)
          page.set(x, y, true);
  }
  Analysed a;
  a.run(page);
  ASSERT_EQ(a.setImage, 1);
  EXPECT_EQ(a.analyse, 1);
  EXPECT_EQ(a.write, 1);
  EXPECT_EQ(a.ctx->depth, 0);
  // Walk down: background, frame, background, ... The backgrounds of levels 1..20 were
  // analysed: their frame was classed (its container set) and box-analysed (it has a detail
  // record). Whether a background keeps its own area afterwards is the verdict of the box
  // analysis around it (frames with nothing but frames inside keep none); the page's own
  // background, analysed by the page driver, always does. The 21st analysis is refused before
  // its frame is classed.
  DA_REGION* bg = a.ctx->root->innerFirst;
  ASSERT_NE(bg, nullptr);
  ASSERT_EQ(bg->cls, DA_CLASS_AREA);
  ASSERT_NE(bg->detail, nullptr);
  ASSERT_NE(bg->detail->areaRec, nullptr);
  EXPECT_EQ(bg->detail->areaRec->nonText1.first, bg->innerFirst);
  for (int level = 1; level <= levels; ++level) {
    SCOPED_TRACE(level);
    ASSERT_NE(bg, nullptr);
    DA_REGION* frame = bg->innerFirst;
    ASSERT_NE(frame, nullptr);
    if (level <= 20) {
      EXPECT_EQ(frame->container, bg);
      EXPECT_NE(frame->detail, nullptr);
    } else {
      EXPECT_EQ(frame->cls, DA_CLASS_NONE);
      EXPECT_EQ(frame->detail, nullptr);
    }
    bg = frame->innerFirst;
  }
}

// A scripted region classifier: the answer by the component's width, counting its calls.
std::map<int, int32_t> g_answers;
int g_calls = 0;
int32_t scripted(DA_CTX*, DA_REGION* r) {
  ++g_calls;
  auto it = g_answers.find(r->width);
  return it == g_answers.end() ? 0 : it->second;
}

TEST(ChildClassification, SizeRulesAndClassifierAnswers) {
  TestPage page(400, 200, 75);  // unitSmall 4, unitChar 52
  auto fill = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) page.set(x, y, true);
  };
  fill(10, 10, 4, 3);     // unitSmall wide, lower: a character, not noise
  fill(30, 10, 3, 3);     // below unitSmall both ways: noise
  fill(50, 10, 12, 12);   // 3 x unitSmall both ways: a character without the classifier
  fill(80, 10, 20, 20);   // answer 0, within unitChar: a character
  fill(120, 10, 21, 21);  // answer 1: non-text
  fill(160, 10, 22, 22);  // answer 2: non-text
  fill(200, 10, 60, 40);  // answer 0, wider than unitChar: a character after the rule split
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  ASSERT_EQ(LAE_setImage(ctx, &page.desc, nullptr), 1);
  ctx->classifier = scripted;
  g_answers = {{21, 1}, {22, 2}};
  g_calls = 0;
  // The classification alone: the text passes that follow it in the analysis move characters on.
  DA_REGION* bg = ctx->root->innerFirst;
  bg->detail = LAE_newDetail(ctx);
  bg->detail->areaRec = LAE_newArea(ctx);
  ASSERT_EQ(ARS_classifyChildren(ctx, bg), 1);
  EXPECT_EQ(g_calls, 4);
  DA_AREA* area = bg->detail->areaRec;
  ASSERT_NE(area, nullptr);
  std::map<int, uint8_t> looseByWidth;
  for (DA_OBJ* o = area->loose.first; o; o = o->nextSibling) looseByWidth[o->width] = o->cls;
  EXPECT_EQ(looseByWidth, (std::map<int, uint8_t>{{4, DA_CLASS_TEXT},
                                                  {3, DA_CLASS_NOISE},
                                                  {12, DA_CLASS_TEXT},
                                                  {20, DA_CLASS_TEXT},
                                                  {60, DA_CLASS_TEXT}}));
  EXPECT_EQ(area->looseCount, 5u);
  std::vector<int> nonText;
  for (DA_OBJ* o = area->nonText1.first; o; o = o->nextSibling) nonText.push_back(o->width);
  EXPECT_EQ(nonText, (std::vector<int>{21, 22}));
  for (DA_REGION* r = bg->innerFirst; r; r = static_cast<DA_REGION*>(r->next))
    EXPECT_EQ(r->container, bg);
}

TEST(ChildClassification, TheTwentyFirstLevelIsRefused) {
  TestPage page(200, 100, 75);
  for (int y = 10; y < 16; ++y)
    for (int x = 10; x < 16; ++x) page.set(x, y, true);
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  ASSERT_EQ(LAE_setImage(ctx, &page.desc, nullptr), 1);
  DA_REGION* bg = ctx->root->innerFirst;
  bg->detail = LAE_newDetail(ctx);
  bg->detail->areaRec = LAE_newArea(ctx);
  ctx->depth = 20;
  EXPECT_EQ(ARS_classifyChildren(ctx, bg), ARS_TOO_DEEP);
  EXPECT_EQ(ctx->depth, 20);
  EXPECT_EQ(bg->detail->areaRec->loose.first, nullptr);
  ctx->depth = 19;
  EXPECT_EQ(ARS_classifyChildren(ctx, bg), 1);
  EXPECT_EQ(ctx->depth, 19);
  EXPECT_NE(bg->detail->areaRec->loose.first, nullptr);
}

// Objects of a made-up area and the verdict kind they give.
struct VerdictCase {
  const char* name;
  std::vector<std::pair<uint8_t, int>> list1;  // class, verdict (-1: no detail)
  std::vector<std::pair<uint8_t, int>> list2;  // class, child verdict for class 5 (-1: none)
  uint16_t before;
  uint16_t expected;
};

TEST(RegionVerdict, TableOfAreas) {
  const VerdictCase cases[] = {
      {"nothing", {}, {}, 0, 0},
      {"plain picture", {{4, 1}}, {}, 0, 1},
      {"picture without detail", {{4, -1}}, {}, 0, 1},
      {"thin figure", {{5, 2}}, {}, 0, 2},
      {"rule", {{7, -1}}, {}, 0, 2},
      {"complex figure", {{5, 7}, {4, 1}}, {}, 0, 7},
      {"framed box", {{13, 8}, {5, 7}}, {}, 0, 8},
      {"table wins", {{13, 8}, {13, 9}}, {}, 0, 9},
      {"box kind 5", {{13, 5}, {5, 2}}, {}, 0, 5},
      {"group picture", {}, {{4, -1}}, 0, 1},
      {"group figure of thin pieces", {}, {{5, 2}}, 0, 2},
      {"group figure of complex pieces", {}, {{5, 3}}, 0, 7},
      {"earlier larger kind kept", {{4, 1}}, {}, 6, 6},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    std::vector<DA_REGION> leaves(c.list1.size() + c.list2.size());
    std::vector<DA_DETAIL> details(leaves.size());
    std::vector<DA_OBJ> groups(c.list2.size());
    DA_REGION region{};
    DA_DETAIL detail{};
    DA_AREA area{};
    detail.areaRec = &area;
    detail.verdict = c.before;
    region.detail = &detail;
    auto append = [](DA_OBJLIST& l, DA_OBJ* o) {
      o->prevSibling = l.last;
      if (l.last)
        l.last->nextSibling = o;
      else
        l.first = o;
      l.last = o;
    };
    size_t k = 0;
    for (auto [cls, v] : c.list1) {
      DA_REGION& r = leaves[k];
      r.kind = DA_KIND_LEAF;
      r.cls = cls;
      if (v >= 0) details[k].verdict = uint16_t(v), r.detail = &details[k];
      append(area.nonText1, &r);
      ++k;
    }
    for (size_t g = 0; g < c.list2.size(); ++g) {
      auto [cls, v] = c.list2[g];
      DA_OBJ& o = groups[g];
      o.kind = DA_KIND_GROUP;
      o.cls = cls;
      DA_REGION& member = leaves[k];
      member.kind = DA_KIND_LEAF;
      if (v >= 0) details[k].verdict = uint16_t(v), member.detail = &details[k];
      o.firstChild = o.lastChild = &member;
      append(area.nonText2, &o);
      ++k;
    }
    ARS_regionVerdict(ctx, &region);
    EXPECT_EQ(detail.verdict, c.expected);
  }
}

}  // namespace
