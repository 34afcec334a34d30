// tests/compose/cmc_test.cpp: text colours (step 3) on hand-made pages and character lists: one
// colour and several, the luma rules of grey and colour pages, the screening rules, contour
// counts, the grouping of colours across regions, the fill colour; and the faults mended here:
// overlapping boxes of different colours, 64-bit colour sums, an empty covariance, half-resolution
// sampling at an odd right edge.
#include <gtest/gtest.h>

#include <vector>

#include "tests/compose/compose_fixture.h"

namespace {

using namespace cmpfix;

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kRed{200, 30, 30};

// A page and its bilevel image with glyph-like blocks (a 40 x 40 ring of 8-pixel strokes).
struct Scene {
  Bilevel bil;
  Page page;
  Daof daof;
  Bytes work = Bytes(CMP_WORK_BYTES);
  Scene(int32_t w, int32_t h, Rgb paper, bool grey = false, int32_t pageDpi = 300)
      : bil(w, h), page(pageDpi == 300 ? w : w / 2, pageDpi == 300 ? h : h / 2, paper, grey, pageDpi),
        daof(w, h) {}
  void glyph(const CharBox& c, Rgb colour, bool solid = false) {
    for (int32_t y = c.y; y < c.y + c.h; ++y)
      for (int32_t x = c.x; x < c.x + c.w; ++x) {
        const bool stroke = solid || x < c.x + 8 || x >= c.x + c.w - 8 || y < c.y + 8 || y >= c.y + c.h - 8;
        if (!stroke) continue;
        bil.set(x, y);
        if (page.img.dpi == 300) page.set(x, y, colour);
        else page.set(std::min(x / 2, page.width - 1), std::min(y / 2, page.height - 1), colour);
      }
  }
  int32_t assign() {
    return CMC_assignTextColours(daof.data(), daof.room(), &page.img, &bil.img, work.data());
  }
};

std::vector<CharBox> row(int32_t x, int32_t y, int32_t n, int32_t size = 40, int32_t gap = 12) {
  std::vector<CharBox> out;
  for (int32_t k = 0; k < n; ++k) out.push_back(CharBox{x + k * (size + gap), y, size, size});
  return out;
}

Rgb colourOf(const uint8_t* r) { return Rgb{r[16], r[17], r[18]}; }
bool near(Rgb a, Rgb b, int tolerance) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > tolerance) return false;
  return true;
}

TEST(TextColour, BlackTextOnGreyPage) {
  Scene s(400, 100, kWhite, true);
  const auto boxes = row(20, 30, 6);
  for (const auto& c : boxes) s.glyph(c, Rgb{20, 20, 20});
  s.daof.add(10, 20, 380, 60);
  charList(&s.work, s.daof.rec(1), {boxes});
  ASSERT_EQ(s.assign(), 0);
  const uint8_t* r = s.daof.rec(1);
  EXPECT_EQ(r[DAOF_R_COLOUR_STATUS], CMP_STATUS_ONE_COLOUR);
  EXPECT_EQ(colourOf(r), (Rgb{20, 20, 20}));
  EXPECT_EQ(r[DAOF_R_LUMA], 20);
  EXPECT_EQ(r[DAOF_R_PAINT_OUT], 1);
  EXPECT_EQ((Rgb{r[28], r[29], r[30]}), kWhite);
  EXPECT_EQ(charEntry(s.work, r, 0)[21], 1);
  EXPECT_EQ(charEntry(s.work, r, 5)[23], CMP_CE_LAST);
}

struct LumaCase {
  const char* name;
  bool grey;
  uint8_t luma;
  uint8_t want;
};
// Dark grey text is made darker on colour pages; light text takes its components' least luma.
const LumaCase kLumas[] = {{"DarkGreyOnColour", false, 100, 50},
                           {"DarkGreyOnGrey", true, 100, 100},
                           {"LightText", false, 200, 200}};

class Luma : public ::testing::TestWithParam<LumaCase> {};

TEST_P(Luma, OfTheNeutralCluster) {
  const LumaCase& c = GetParam();
  Scene s(400, 100, c.luma > 150 ? kBlack : kWhite, c.grey);
  const auto boxes = row(20, 30, 6);
  for (const auto& b : boxes) s.glyph(b, Rgb{c.luma, c.luma, c.luma});
  s.daof.add(10, 20, 380, 60);
  charList(&s.work, s.daof.rec(1), {boxes});
  ASSERT_EQ(s.assign(), 0);
  EXPECT_EQ(s.daof.rec(1)[DAOF_R_COLOUR_STATUS], CMP_STATUS_ONE_COLOUR);
  EXPECT_EQ(s.daof.rec(1)[DAOF_R_LUMA], c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, Luma, ::testing::ValuesIn(kLumas),
                         [](const auto& i) { return std::string(i.param.name); });

// A black and a red glyph whose boxes overlap by 10 columns, the black ink running through the
// overlap: each takes its colour from its own pixels, so the red stays red.
TEST(TextColour, OverlappingBoxesOfTwoColours) {
  Scene s(400, 100, kWhite);
  const CharBox black{20, 30, 40, 40}, red{50, 30, 40, 40}, black2{110, 30, 40, 40};
  s.glyph(red, kRed);
  s.glyph(black, kBlack);
  s.glyph(black2, kBlack);
  s.daof.add(10, 20, 380, 60);
  charList(&s.work, s.daof.rec(1), {{black, red, black2}});
  ASSERT_EQ(s.assign(), 0);
  const uint8_t* r = s.daof.rec(1);
  ASSERT_EQ(r[DAOF_R_COLOUR_STATUS], CMP_STATUS_COLOURS);
  const auto chain = s.daof.chain(1);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].first, CMP_LINK_COLOURTABLE);
  const uint8_t* t = s.daof.data() + chain[0].second;
  ASSERT_EQ(rdLe16(t + 8), 2);
  EXPECT_EQ(rdLe32(t), 28u);
  EXPECT_TRUE(near(Rgb{t[22], t[21], t[20]}, kBlack, 16));
  EXPECT_TRUE(near(Rgb{t[25], t[24], t[23]}, kRed, 16)) << int(t[25]) << "," << int(t[24]) << "," << int(t[23]);
  EXPECT_EQ(colourOf(r), (Rgb{t[22], t[21], t[20]}));
  EXPECT_EQ(charEntry(s.work, r, 1)[21], 2);
}

// A shape of too many contours is excluded only after the sampling: it no longer waits for a
// colour, so the region keeps its one colour instead of asking for a colour nobody carries.
TEST(TextColour, ComplexShapeExcludedAfterSampling) {
  Scene s(500, 100, kWhite);
  const auto glyphs = row(20, 30, 4);
  for (const auto& c : glyphs) s.glyph(c, kRed);
  const CharBox dots{240, 35, 60, 30};
  for (int32_t y = dots.y; y < dots.y + dots.h; y += 2)
    for (int32_t x = dots.x; x < dots.x + dots.w; x += 2) {
      s.bil.set(x, y);
      s.page.set(x, y, kRed);
    }
  std::vector<CharBox> line = glyphs;
  line.push_back(dots);
  s.daof.add(10, 20, 300, 60);
  charList(&s.work, s.daof.rec(1), {line});
  ASSERT_EQ(s.assign(), 0);
  const uint8_t* r = s.daof.rec(1);
  ASSERT_EQ(DAOF_kind(r), DAOF_KIND_TEXT);
  EXPECT_EQ(r[DAOF_R_COLOUR_STATUS], CMP_STATUS_ONE_COLOUR);
  EXPECT_TRUE(near(colourOf(r), kRed, 16));
  EXPECT_EQ(charEntry(s.work, r, 4)[23], CMP_CE_REMOVED);
  EXPECT_EQ(charEntry(s.work, r, 3)[23], CMP_CE_LAST);
}

// Every box of a region is filled solid and too big: nothing is text, the box is cleared in the
// bilevel image and the region is dropped.
TEST(TextColour, RegionWithoutValidBoxesIsCleared) {
  Scene s(700, 400, kWhite);
  const CharBox blob{20, 20, 600, 320};
  s.glyph(blob, Rgb{30, 90, 30}, true);
  s.daof.add(10, 10, 640, 360);
  charList(&s.work, s.daof.rec(1), {{blob}});
  ASSERT_EQ(s.assign(), 0);
  EXPECT_EQ(DAOF_kind(s.daof.rec(1)), DAOF_KIND_FIGURE);
  EXPECT_EQ(s.bil.ink(), 0);
}

// A page at half the bilevel dpi whose size is half the odd bilevel size, rounded down: a glyph
// of two-pixel strokes in the bottom right corner keeps its last row and column in its interior
// mask, and samples the last page row and column, never past them.
TEST(TextColour, HalfResolutionOddEdges) {
  Scene s(401, 101, kWhite, false, 150);
  const auto boxes = row(201, 61, 3);
  for (const auto& c : boxes) s.glyph(c, kRed);
  const CharBox edge{361, 61, 40, 40};
  for (int32_t y = edge.y; y < edge.y + edge.h; ++y)
    for (int32_t x = edge.x; x < edge.x + edge.w; ++x)
      if (x < edge.x + 2 || x >= edge.x + edge.w - 2 || y < edge.y + 2 || y >= edge.y + edge.h - 2) {
        s.bil.set(x, y);
        s.page.set(std::min(x / 2, 199), std::min(y / 2, 49), kRed);
      }
  std::vector<CharBox> line = boxes;
  line.push_back(edge);
  s.daof.add(190, 50, 211, 51);
  charList(&s.work, s.daof.rec(1), {line});
  ASSERT_EQ(s.assign(), 0);
  EXPECT_EQ(s.daof.rec(1)[DAOF_R_COLOUR_STATUS], CMP_STATUS_ONE_COLOUR);
  EXPECT_TRUE(near(colourOf(s.daof.rec(1)), kRed, 16));
}

TEST(TextColour, CovarianceOfNothingIsZero) {
  CMC_COMPONENT c{};
  c.covariance = 77;
  CMC_CHROMAHIST h{};
  CMC_chromaCovariance(&c, &h, 0);
  EXPECT_EQ(c.covariance, 0);
}

// Grey lumas 40 and 60 share a colour (the area-weighted mean); 40 and 70 do not. On colour
// pages equal keys share it however large the boxes: the sums are 64-bit.
TEST(TextColour, UnifiedAcrossRegions) {
  struct Case {
    uint32_t code;
    uint8_t lumaB;
    uint16_t wA, hA;
    Rgb a, b, want;
  };
  const Case cases[] = {
      {CMP_CODE_GREY, 60, 100, 100, {40, 40, 40}, {60, 60, 60}, {50, 50, 50}},
      {CMP_CODE_GREY, 70, 100, 100, {40, 40, 40}, {70, 70, 70}, {40, 40, 40}},
      {CMP_CODE_RGB, 40, 65535, 65535, {200, 20, 20}, {210, 20, 20}, {200, 20, 20}},
  };
  for (const Case& c : cases) {
    Daof d(100, 100);
    d.add(0, 0, c.wA, c.hA);
    d.add(0, 0, 100, 100);
    for (uint32_t i = 1; i <= 2; ++i) {
      uint8_t* r = d.rec(i);
      const Rgb& col = i == 1 ? c.a : c.b;
      std::memcpy(r + 16, col.data(), 3);
      r[DAOF_R_COLOUR_STATUS] = CMP_STATUS_ONE_COLOUR;
      r[DAOF_R_LUMA] = i == 1 ? 40 : c.lumaB;
      r[21] = static_cast<uint8_t>(-30);
      r[22] = 80;
    }
    ASSERT_EQ(CMC_unifyColours(d.data(), c.code), 0);
    EXPECT_EQ(colourOf(d.rec(1)), c.want);
  }
}

TEST(Contours, CountsAndLabelBudget) {
  struct Case {
    const char* name;
    int32_t w, h;
    std::vector<std::string> art;  // empty: dots every second pixel
    int32_t want;
  };
  std::vector<std::string> comb(3, std::string(81, '.'));
  comb[0] = std::string(81, '#');
  for (int k = 0; k < 81; k += 2) comb[1][k] = comb[2][k] = '#';
  const Case cases[] = {
      {"TwentyFiveDots", 10, 10, {}, 25},
      {"FortyNineDotsOverBudget", 14, 14, {}, -1},
      {"Comb", 81, 3, comb, 1},
      {"Ring", 3, 3, {"###", "#.#", "###"}, 2},
      {"CornerPair", 2, 2, {"#.", ".#"}, 1},
      {"DiamondAroundAHole", 3, 3, {".#.", "#.#", ".#."}, 2},
      {"Empty", 5, 5, {".....", ".....", ".....", ".....", "....."}, 0},
  };
  for (const Case& c : cases) {
    Bilevel b(c.w + 9, c.h + 2);
    if (c.art.empty()) {
      for (int32_t y = 0; y < c.h; y += 2)
        for (int32_t x = 0; x < c.w; x += 2) b.set(3 + x, 1 + y);
    } else {
      b.art(c.art, 3, 1);
    }
    std::vector<int16_t> labels(3 * (c.w + c.h));
    EXPECT_EQ(CMC_countContours(b.bits.data(), b.stride, 3, 1, c.w, c.h, labels.data(), 3 * (c.w + c.h)), c.want)
        << c.name;
  }
}

TEST(ComponentScreen, RulesOfOneBox) {
  Scene s(800, 400, kWhite);
  CMC_CTX ctx{};
  ctx.bilevel = &s.bil.img;
  ctx.page = &s.page.img;
  // 200 x 60, 85 % ink, one colour: a filled wide box.
  CMC_COMPONENT wide{};
  wide.x = 10, wide.y = 10, wide.w = 200, wide.h = 60, wide.area = 12000;
  s.bil.box(10, 10, 200, 51);
  // 70 x 40 of one-pixel strokes: no interior pixel, so its variances are 999.
  CMC_COMPONENT hollow{};
  hollow.x = 300, hollow.y = 10, hollow.w = 70, hollow.h = 40, hollow.area = 2800;
  for (int32_t y = 10; y < 50; y += 2) s.bil.box(300, y, 70, 1);
  ctx.validCount = 2;
  std::vector<uint8_t> scratch(3072);
  CMC_screenComponent(&ctx, scratch.data(), &wide);
  CMC_screenComponent(&ctx, scratch.data(), &hollow);
  EXPECT_EQ(wide.reason, CMC_R_FILLED_WIDE);
  EXPECT_EQ(hollow.cbVariance, 999);
  EXPECT_EQ(hollow.reason, CMC_R_CHROMA);
  EXPECT_EQ(ctx.validCount, 0);
}

TEST(ComponentScreen, SmallComponentsAndMixedLines) {
  Scene s(800, 200, kWhite);
  CMC_CTX ctx{};
  ctx.bilevel = &s.bil.img;
  ctx.page = &s.page.img;
  CMC_COMPONENT comps[6] = {};
  CMC_LINESTAT line{0, 6, 0, 0, 0, 0, 5};
  const int32_t sizes[6][2] = {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {12, 8}, {8, 8}};
  for (int i = 0; i < 6; ++i) {
    comps[i].x = 20 * i, comps[i].w = sizes[i][0], comps[i].h = sizes[i][1];
    comps[i].area = comps[i].w * comps[i].h;
    comps[i].line = &line;
  }
  ctx.comps = comps;
  ctx.compCount = 6;
  ctx.lines = &line;
  ctx.lineCount = 1;
  Daof d(800, 200);
  d.add(0, 0, 200, 60);
  std::vector<uint8_t> scratch(3072);
  CMC_screenRegionShape(&ctx, d.rec(1), scratch.data());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(comps[i].reason, i == 4 ? 0u : CMC_R_SMALL) << i;
  // valid, excluded, valid, excluded: three changes, the valid ones go too.
  for (int i = 0; i < 6; ++i) comps[i].reason = (i % 2) ? 10 : 0;
  line.last = 3;
  ctx.validCount = 2;
  CMC_applyMixedLineRule(&ctx);
  EXPECT_EQ(comps[0].reason, CMC_R_MIXED_LINE);
  EXPECT_EQ(comps[2].reason, CMC_R_MIXED_LINE);
  // valid, excluded, valid: two changes, kept.
  comps[0].reason = comps[2].reason = 0;
  line.last = 2;
  CMC_applyMixedLineRule(&ctx);
  EXPECT_EQ(comps[0].reason, 0u);
}

TEST(FillColour, PaperAroundTheInk) {
  // A region filled with ink to its box edges has no fill colour.
  Scene full(100, 100, Rgb{240, 230, 200});
  full.bil.box(10, 10, 30, 30);
  full.daof.add(10, 10, 30, 30);
  EXPECT_EQ(CMC_estimateFillColour(&full.page.img, &full.bil.img, full.daof.rec(1), 1), -1);
  EXPECT_EQ(full.daof.rec(1)[DAOF_R_PAINT_OUT], 0);
  // A one-pixel gap between two strokes is no paper: the gap is red, the paper around tinted.
  Scene gap(100, 100, Rgb{240, 230, 200});
  gap.bil.box(20, 20, 10, 30);
  gap.bil.box(31, 20, 10, 30);
  gap.page.fill(30, 20, 1, 30, kRed);
  gap.daof.add(15, 15, 31, 40);
  ASSERT_EQ(CMC_estimateFillColour(&gap.page.img, &gap.bil.img, gap.daof.rec(1), 2), 0);
  EXPECT_EQ((Rgb{gap.daof.rec(1)[28], gap.daof.rec(1)[29], gap.daof.rec(1)[30]}), (Rgb{240, 230, 200}));
  // At half page resolution one 20 x 20 component weighs each page pixel by its free sub-pixels;
  // at the image's right edge an odd end shrinks the aligned box.
  Scene half(100, 100, Rgb{250, 250, 250}, false, 150);
  half.bil.box(80, 40, 19, 20);
  half.page.fill(40, 20, 10, 10, Rgb{200, 200, 200});
  half.daof.add(79, 39, 21, 22);
  CMP_BOX aligned;
  ASSERT_TRUE(CMP_alignHalfBox(&half.bil.img, CMP_BOX{79, 39, 21, 22}, &aligned));
  EXPECT_EQ(aligned.x, 78);
  EXPECT_EQ(aligned.w, 22);  // 79 + 21 = 100 is even: its last column 99 stays
  ASSERT_TRUE(CMP_alignHalfBox(&half.bil.img, CMP_BOX{79, 39, 20, 22}, &aligned));
  EXPECT_EQ(aligned.w, 22);  // 99 odd, 98 left of the last column: grown to 99
  Bilevel narrow(99, 100);
  ASSERT_TRUE(CMP_alignHalfBox(&narrow.img, CMP_BOX{79, 39, 20, 22}, &aligned));
  EXPECT_EQ(aligned.w, 20);  // 98 is the last column: shrunk to 97
  ASSERT_EQ(CMC_estimateFillColour(&half.page.img, &half.bil.img, half.daof.rec(1), 1), 0);
  EXPECT_EQ(half.daof.rec(1)[28], 250);
}

}  // namespace
