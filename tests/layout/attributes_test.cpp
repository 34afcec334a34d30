// tests/layout/attributes_test.cpp: the attribute words of pictures and figures: small and
// elongated pictures, the size-graded ink table, the relation of a figure to a large picture it
// lies exactly on, the clean-up of a figure group's word, the merge of a small picture into the
// figure that holds it, and a page-sized dense component measured in 64 bits.
#include "layout/nontext/attributes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

#include "tests/layout/nontext_fixture.h"

namespace {

// A picture leaf of the given box whose own pixels make the ink share `percent` of its box.
DA_REGION* picture(Engine& e, int x0, int y0, int x1, int y1, uint32_t percent) {
  DA_REGION* p = e.leaf(x0, y0, x1, y1, DA_CLASS_PICTURE);
  p->ownPixels = uint32_t(uint64_t(p->width) * p->height * percent / 100);
  return p;
}

TEST(PictureAttributes, ThinAndElongatedPicturesAreOnlyLineLike) {
  struct Case {
    const char* name;
    int w, h;
  };
  // unitSmall 4, unitLarge 38.
  const Case cases[] = {{"4 wide", 4, 200}, {"4 high", 200, 4}, {"30 x 1000", 30, 1000},
                        {"1000 x 40", 1000, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    DA_REGION* p = picture(e, 0, 0, c.w - 1, c.h - 1, 20);
    NTA_pictureAttributes(e.ctx, p, e.region);
    EXPECT_EQ(p->attr, NTA_LINELIKE);
  }
}

TEST(PictureAttributes, InkTableByBoxArea) {
  struct Case {
    const char* name;
    int w, h;
    uint32_t ink;
    bool byTable;
  };
  // unitChar 52: below 52 x 52 the limit is 62 %, from 36 characters' area on it is 30 %.
  const Case cases[] = {{"small, 61 %", 50, 50, 61, true},   {"small, 62 %", 50, 50, 62, false},
                        {"large, 29 %", 300, 400, 29, true}, {"large, 30 %", 300, 400, 30, false},
                        {"too little ink", 300, 400, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    DA_REGION* p = picture(e, 100, 100, 100 + c.w - 1, 100 + c.h - 1, c.ink);
    NTA_pictureAttributes(e.ctx, p, e.region);
    EXPECT_EQ((p->attr & NTA_INKTABLEPICTURE) != 0, c.byTable);
  }
}

TEST(PictureAttributes, TextOverThePictureStopsTheInkTable) {
  Engine e;
  DA_REGION* p = picture(e, 100, 100, 149, 149, 40);
  e.filed(100, 100, 149, 149, DA_CLASS_TEXT);  // 2,500 pixels of text: below 4 x 52 x 52
  NTA_pictureAttributes(e.ctx, p, e.region);
  EXPECT_TRUE(p->attr & NTA_INKTABLEPICTURE);
  p->attr = 0;
  for (int i = 0; i < 5; ++i) e.filed(100, 100, 149, 149, DA_CLASS_TEXT);
  NTA_pictureAttributes(e.ctx, p, e.region);
  EXPECT_FALSE(p->attr & NTA_INKTABLEPICTURE);
}

// The overlap with the text lists through their box index is the sum of the plain walk, for
// boxes that meet text by a corner, an edge, wholly or not at all.
TEST(PictureAttributes, TextOverlapThroughTheIndexIsThePlainSum) {
  Engine e;
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    const int x = int(rng() % 600), y = int(rng() % 600);
    e.filed(x, y, x + int(rng() % 40), y + int(rng() % 20), DA_CLASS_TEXT);
  }
  NTA_TEXTINDEX text(e.area);
  const DA_BOX16 fixed[] = {{0, 0, 0, 0}, {0, 0, 700, 700}, {650, 650, 700, 700}, {100, 100, 100, 400}};
  std::vector<DA_BOX16> boxes(std::begin(fixed), std::end(fixed));
  for (int i = 0; i < 200; ++i) {
    const uint16_t x = uint16_t(rng() % 650), y = uint16_t(rng() % 650);
    boxes.push_back({x, y, uint16_t(x + rng() % 120), uint16_t(y + rng() % 120)});
  }
  for (const DA_BOX16& b : boxes) {
    SCOPED_TRACE(testing::Message() << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1);
    EXPECT_EQ(NTA_textOverlapArea(e.area, b, &text), NTA_textOverlapArea(e.area, b));
  }
  EXPECT_TRUE(text.on);
  EXPECT_GT(NTA_textOverlapArea(e.area, fixed[1], &text), 0u);
}

// The figure and the picture as children of the engine's region, filed in its area.
void fileChild(Engine& e, DA_REGION* r) {
  r->container = e.region;
  r->next = nullptr;
  r->prev = e.region->innerLast;
  if (e.region->innerLast)
    e.region->innerLast->next = r;
  else
    e.region->innerFirst = r;
  e.region->innerLast = r;
  ++e.region->innerCount;
  OBU_areaAppend(e.area, r);
}

TEST(Relations, FigureExactlyOnALargePictureContainsIt) {
  Engine e;
  DA_REGION* fig = e.leaf(100, 100, 199, 199, DA_CLASS_FIGURE);
  DA_REGION* pic = e.leaf(100, 100, 199, 199, DA_CLASS_PICTURE);
  fileChild(e, fig);
  fileChild(e, pic);
  ASSERT_EQ(NTA_classifyArea(e.ctx, e.region), 1);
  EXPECT_TRUE(fig->attr & NTA_HOLDSPICTURE);
  EXPECT_FALSE(fig->attr & NTA_INSIDEPICTURE);
  EXPECT_FALSE(fig->attr & NTA_PARTLYOVERPICTURE);
  EXPECT_TRUE(fig->attr & NTA_MEETS);  // leaves without rows are ink over their box
  EXPECT_TRUE(fig->attr & NTA_METBY);
}

TEST(Relations, SmallPictureInsideAFigureJoinsIt) {
  Engine e;
  DA_REGION* fig = e.leaf(100, 100, 299, 299, DA_CLASS_FIGURE);
  fig->ownPixels = 2000;  // a sparse frame-like figure
  DA_REGION* pic = e.leaf(150, 150, 159, 159, DA_CLASS_PICTURE);
  pic->detail = LAE_newDetail(e.ctx);
  fileChild(e, fig);
  fileChild(e, pic);
  fig->attr = NTA_EDGEDBOX;  // what box analysis may have left; the area pass ORs into it
  ASSERT_EQ(NTA_classifyArea(e.ctx, e.region), 1);
  const uint16_t figureWord = fig->attr;
  ASSERT_NE(fig->parent, nullptr);
  DA_OBJ* group = fig->parent;
  EXPECT_EQ(pic->parent, group);
  EXPECT_EQ(group->cls, DA_CLASS_FIGURE);
  EXPECT_EQ(pic->cls, DA_CLASS_FIGURE);
  EXPECT_EQ(group->attr, figureWord);
  EXPECT_EQ(pic->detail, nullptr);
  EXPECT_EQ(e.area->nonText1.first, nullptr);
  EXPECT_EQ(e.area->nonText2.first, group);
  EXPECT_TRUE(listSound(e.area->nonText2.first, e.area->nonText2.last));
  EXPECT_EQ(pic->chain, nullptr);
}

TEST(FigureAttributes, LineLikeGivesWayToDense) {
  Engine e;
  RunStore s;
  DA_REGION* stroke = s.leaf(e, 100, {{{100, 300}}, {{100, 300}}, {{100, 300}}, {{100, 300}},
                                      {{100, 300}}, {{100, 300}}}, DA_CLASS_FIGURE);
  stroke->detail = LAE_newDetail(e.ctx);
  stroke->detail->verdict = 2;  // a thin stroke
  DA_REGION* blot = s.solid(e, 100, 120, 119, 139, DA_CLASS_FIGURE);
  DA_GROUP* g = GRP_newGroup(e.ctx, stroke, DA_CLASS_FIGURE);
  GRP_addMember(e.ctx, g, blot);
  NTA_figureAttributes(e.ctx, g);
  EXPECT_TRUE(stroke->attr & NTA_LINELIKE);
  EXPECT_TRUE(blot->attr & NTA_DENSE);
  EXPECT_TRUE(g->attr & NTA_DENSE);
  EXPECT_FALSE(g->attr & NTA_LINELIKE);
}

// Box and page areas beyond 32 bits: a component of 32,000 x 32,000 on a page of 32,767 x
// 32,767 working pixels fills more than 95 % of it and is dense at 13 % ink.
TEST(ComponentAttributes, PageSizedComponentIsMeasuredIn64Bits) {
  Engine e;
  e.ctx->work[0].width = e.ctx->work[0].height = 32767;
  DA_REGION* l = e.leaf(0, 0, 31999, 31999, DA_CLASS_FIGURE);
  l->ownPixels = 133120000;  // 13 %
  l->filledPixels = l->ownPixels;
  NTA_componentAttributes(e.ctx, l);
  EXPECT_TRUE(l->attr & NTA_DENSE);
}

}  // namespace
