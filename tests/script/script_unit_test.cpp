// tests/script/script_unit_test.cpp: the script classifier's rules one by one: argument and box
// failures, vertical records, the class codes and the page vote, the histogram's patterns, line
// sizes, straightening, stroke crossings, and the full node space and long lines on synthetic
// pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "segment/script_internal.h"
#include "tests/script/script_fixture.h"

using namespace scrtest;

namespace {

// A page of rows of dark blocks, like lines of text: `lines` rows of `perLine` blocks.
Page blocks(int32_t lines, int32_t perLine, int32_t dpi) {
  Page p;
  p.dpi = dpi;
  p.bitmap = blank(40 + perLine * 9, 40 + lines * 30);
  for (int32_t l = 0; l < lines; ++l)
    for (int32_t k = 0; k < perLine; ++k)
      for (int32_t y = 0; y < 14 + (k % 3) * 2; ++y)
        for (int32_t x = 0; x < 5; ++x) p.bitmap.set(20 + k * 9 + x, 20 + l * 30 + y);
  p.boxes.push_back({0, 0, p.bitmap.width, p.bitmap.height});
  return p;
}

struct Work {
  SCR_WORK work{};
  SCR_REGION region{};
  Work(int32_t size, int32_t chars) {
    region.right = uint16_t(size - 1), region.bottom = uint16_t(size - 1);
    region.totalChars = chars, region.lines = 4;
    EXPECT_EQ(SCR_allocWork(&region, nullptr, 0, &work), 1);
  }
  ~Work() { SCR_freeWork(&work); }
};

}  // namespace

TEST(ScriptRegions, RefusedArgumentsWriteNothing) {
  Page page = blocks(2, 20, 300);
  const SEG_IMAGE good = page.image();
  std::vector<uint8_t> daof = makeDaof(good.width, good.height, 300, {{page.boxes[0], 1}});
  DAOF_record(daof.data(), 1)[DAOF_R_TEXT_ENGINE] = 77;
  const struct {
    const char* name;
    void (*bend)(SEG_IMAGE*);
  } cases[] = {
      {"null pixels", [](SEG_IMAGE* i) { i->bits = nullptr; }},
      {"stride 0", [](SEG_IMAGE* i) { i->stride = 0; }},
      {"width beyond stride", [](SEG_IMAGE* i) { i->width = 8 * i->stride + 1; }},
      {"dpi 0", [](SEG_IMAGE* i) { i->dpi = 0; }},
      {"rows too long", [](SEG_IMAGE* i) { i->stride = 4096; }},
      {"too many rows", [](SEG_IMAGE* i) { i->height = 32768; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SEG_IMAGE im = good;
    c.bend(&im);
    EXPECT_EQ(SCR_classifyRegions(&im, daof.data()), -1);
    EXPECT_EQ(engineOf(daof, 1), 77);
  }
  EXPECT_EQ(SCR_classifyRegions(&good, nullptr), -1);
  EXPECT_EQ(SCR_classifyRegions(nullptr, daof.data()), -1);
  // Records beyond the bytes the DAOF says it uses are not touched.
  wrLe32(daof.data() + DAOF_H_USED, DAOF_HEADER_BYTES + DAOF_RECORD_BYTES);
  EXPECT_EQ(SCR_classifyRegions(&good, daof.data()), -1);
  EXPECT_EQ(engineOf(daof, 1), 77);
  // No records at all: nothing to do.
  std::vector<uint8_t> none(DAOF_HEADER_BYTES, 0);
  wrLe32(none.data(), DAOF_HEADER_BYTES);
  EXPECT_EQ(SCR_classifyRegions(&good, none.data()), 1);
}

TEST(ScriptRegions, BadBoxesSendEveryTextRecordToTheFirstEngine) {
  Page page = blocks(3, 30, 300);
  const SEG_IMAGE im = page.image();
  const std::array<int32_t, 4> whole = page.boxes[0];
  const struct {
    const char* name;
    std::array<int32_t, 4> box;
  } cases[] = {
      {"one pixel past the right edge", {1, 0, im.width, 20}},
      {"one row past the bottom", {0, 1, 20, im.height}},
      {"no width", {10, 10, 0, 20}},
      {"no height", {10, 10, 20, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> daof = makeDaof(im.width, im.height, 300, {{whole, 1}, {whole, 2}, {c.box, 1}});
    // A picture record in between keeps its byte 36.
    DAOF_record(daof.data(), 2)[DAOF_R_KIND] = DAOF_KIND_PICTURE;
    DAOF_record(daof.data(), 2)[DAOF_R_TEXT_ENGINE] = 9;
    EXPECT_EQ(SCR_classifyRegions(&im, daof.data()), -1);
    EXPECT_EQ(engineOf(daof, 1), 2);
    EXPECT_EQ(engineOf(daof, 2), 9);
    EXPECT_EQ(engineOf(daof, 3), 2);
  }
}

TEST(ScriptRegions, VerticalAndUndeterminedDirectionsGiveTheFirstEngine) {
  Page page = blocks(3, 30, 300);
  const SEG_IMAGE im = page.image();
  // Only non-horizontal text: no segmentation, every text record 2, done.
  std::vector<uint8_t> daof = makeDaof(im.width, im.height, 300,
                                       {{page.boxes[0], 2}, {page.boxes[0], 0}, {{0, 0, 1, 1}, 2}});
  EXPECT_EQ(SCR_classifyRegions(&im, daof.data()), 1);
  for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(engineOf(daof, r), 2) << r;
  // Kinds 2 and 3 are text as well.
  std::vector<uint8_t> kinds = makeDaof(im.width, im.height, 300,
                                        {{page.boxes[0], 2, DAOF_KIND_TEXT2}, {page.boxes[0], 3, DAOF_KIND_TEXT3}});
  EXPECT_EQ(SCR_classifyRegions(&im, kinds.data()), 1);
  EXPECT_EQ(engineOf(kinds, 1), 2);
  EXPECT_EQ(engineOf(kinds, 2), 2);
  EXPECT_EQ(SCR_markAllText(kinds.data(), 1), 1);
  EXPECT_EQ(engineOf(kinds, 1), 1);
  EXPECT_EQ(DAOF_record(kinds.data(), 0)[DAOF_R_TEXT_ENGINE], 0);
}

TEST(ScriptRegions, ClassCodesAndThePageVote) {
  const struct {
    uint32_t flags;
    uint8_t code;
  } codes[] = {
      {SCR_F_NO_TYPICAL | SCR_F_SQUARE, 0}, {SCR_F_SQUARE, 5}, {SCR_F_COMPLEX | SCR_F_LATIN, 5},
      {SCR_F_CJK, 1}, {SCR_F_CJK | SCR_F_UNUSABLE, 17}, {SCR_F_CJK | SCR_F_SINGLE_LINE, 9},
      {SCR_F_LATIN, 2}, {SCR_F_LATIN | SCR_F_ATYPICAL | SCR_F_SINGLE_LINE, 26},
      {SCR_F_UNDECIDED, 3}, {SCR_F_NO_EDGES | SCR_F_UNUSABLE, 19},
  };
  for (const auto& c : codes) EXPECT_EQ(SCR_classCode(c.flags), c.code) << std::hex << c.flags;

  const struct {
    std::vector<uint8_t> codes;
    std::vector<uint8_t> engines;
  } pages[] = {
      {{2, 3}, {1, 1}},          // Latin decides the undecided
      {{2, 3, 5}, {1, 2, 2}},    // any CJK-like region sends the undecided to the first engine
      {{3}, {2}},                // undecided alone
      {{26, 2}, {2, 1}},         // decided by its only line with lines set aside: no vote, 2
      {{10, 18, 11}, {1, 1, 2}}, // 10 and 18 do not vote
      {{17, 19}, {2, 2}},
      {{0, 32, 9, 25, 27}, {2, 2, 2, 2, 2}},
  };
  for (const auto& p : pages) {
    const uint8_t vote = SCR_pageVote(p.codes.data(), int32_t(p.codes.size()));
    for (size_t i = 0; i < p.codes.size(); ++i)
      EXPECT_EQ(SCR_engineOf(p.codes[i], vote), p.engines[i]) << int(p.codes[i]) << " of page " << p.codes.size();
  }
}

TEST(ScriptMeasures, HistogramPatterns) {
  Work w(400, 64);
  SCR_HIST h{};
  // Maxima at 2 (2.88) and 12 (3.0): the higher lies inside, a strong one at the edge makes it
  // 4, and 12 is deep: 8.
  const int32_t edges[] = {2, 2, 3, 12, 12, 12};
  int32_t pos = 0, strength = 0;
  EXPECT_EQ(SCR_edgePattern(edges, 6, 40, &pos, &strength, &w.work, &h), 8);
  EXPECT_EQ(pos, 12);
  EXPECT_EQ(strength, 50);
  int32_t at[3];
  double height[3];
  ASSERT_EQ(SCR_buildHistogram(edges, 6, 40, 2.0, 2.0, 40, 2.0, &w.work, &h), 1);
  ASSERT_EQ(SCR_histogramMaxima(at, height, 3, &h), 2);
  EXPECT_EQ(at[0], 2);
  EXPECT_NEAR(height[0], 2.882497, 1e-6);
  EXPECT_EQ(at[1], 12);
  EXPECT_NEAR(height[1], 3.0, 1e-3);
  // Nothing at or below the largest value: nothing to count.
  const int32_t big[] = {50, 60};
  EXPECT_EQ(SCR_buildHistogram(big, 2, 40, 2.0, 2.0, 40, 2.0, &w.work, &h), 0);
  EXPECT_EQ(SCR_edgePattern(big, 2, 40, &pos, &strength, &w.work, &h), 1);
  // Cells: fewer than 4 positive distances give pattern 1.
  const int32_t cells[] = {0, 3, 0, 4, 5};
  EXPECT_EQ(SCR_cellPattern(cells, 5, 40, &pos, &strength, &w.work, &h), 1);
  // Scratch beyond the work block's arrays fails the step.
  EXPECT_EQ(SCR_scratchInts(w.work.intCount + 1, 4, 0, &w.work), nullptr);
  EXPECT_EQ(SCR_scratchHistogram(w.work.binCount + 1, &w.work), nullptr);
}

TEST(ScriptMeasures, PeakPicksAndLineClasses) {
  const struct {
    std::vector<int32_t> at;
    std::vector<double> heights;
    int32_t pattern, position;
  } peaks[] = {
      {{}, {}, 0, 0},
      {{3}, {4.0}, 1, 3},
      {{9}, {4.0}, 6, 9},
      {{1, 7}, {5.0, 2.5}, 3, 7},       // at the edge, a strong second one inside
      {{1, 7}, {5.0, 1.0}, 1, 1},
      {{2, 12}, {2.88, 3.0}, 8, 12},
      {{6, 9, 20}, {4.0, 1.0, 2.5}, 242, 6},  // a strong maximum beyond the position
  };
  for (const auto& p : peaks) {
    int32_t pos = -1;
    EXPECT_EQ(SCR_pickEdgePeak(p.at.data(), p.heights.data(), int32_t(p.at.size()), &pos), p.pattern);
    EXPECT_EQ(pos, p.position);
  }
  const struct {
    uint8_t top, bottom;
    uint32_t cls;
  } classes[] = {
      {6, 1, SCR_L_LATIN}, {8, 1, SCR_L_LATIN}, {6, 2, SCR_L_LATIN}, {1, 1, SCR_L_CJK},
      {3, 1, SCR_L_CJK},   {2, 1, SCR_L_UNDECIDED}, {1, 2, SCR_L_UNDECIDED}, {246, 1, SCR_L_CJK},
  };
  for (const auto& c : classes) {
    SCR_LINE l{};
    l.topPattern = c.top, l.bottomPattern = c.bottom;
    EXPECT_EQ(SCR_lineClass(&l), c.cls) << int(c.top) << "/" << int(c.bottom);
  }
  SCR_LINE one{};
  one.topPattern = 7, one.bottomPattern = 6;
  SCR_lineClass(&one);
  EXPECT_EQ(SCR_classifySingleLine(&one), SCR_F_LATIN);
}

TEST(ScriptMeasures, TypicalHeightFallsBackToTheMean) {
  Work w(2000, 64);
  SCR_LINE lines[2] = {};
  SCR_CHAR chars[2] = {};
  const int32_t heights[2] = {30, 90};
  for (int i = 0; i < 2; ++i) {
    lines[i].left = 0, lines[i].right = 500, lines[i].top = 200 * i, lines[i].bottom = 200 * i + heights[i] - 1;
    lines[i].chars = &chars[i], lines[i].charCount = 1;
  }
  w.region.lines = 2;
  w.region.lineRecs = lines;
  SCR_HIST h{};
  EXPECT_EQ(SCR_measureLines(&w.region, &w.work, &h), 2);
  EXPECT_EQ(w.region.usable, 2);
  for (const SCR_LINE& l : lines) {
    EXPECT_TRUE(l.flags & SCR_L_OFF_TYPICAL);
    EXPECT_FALSE(l.flags & SCR_L_ATYPICAL);
  }
  // Lines below the least usable height: no typical line, flag 1 and code 0.
  for (SCR_LINE& l : lines) l.bottom = l.top + 10;
  EXPECT_EQ(SCR_measureRegion(&w.region, &w.work), int32_t(SCR_F_NO_TYPICAL | SCR_F_UNUSABLE));
}

TEST(ScriptMeasures, StraighteningAndTheFit) {
  // One line of 20 characters whose tops and bottoms fall by `step` rows per 32 columns; slopes
  // that are powers of two keep the fit exact.
  const struct {
    int32_t step;        // rows per 32 columns
    int32_t result;      // 1 moved, 0 not
    int32_t leftShift;   // of the character at column 0
    int32_t rightShift;  // of the character at column 608
  } cases[] = {
      {1, 1, 31, 12},   // slope 1/32 over 1,000 columns: trunc(31.25) - trunc(x / 32)
      {0, 0, 0, 0},     // level
      {2, 0, 0, 0},     // 1/16 is too steep to be a baseline slope
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Work w(1000, 64);
    SCR_CHAR chars[20];
    for (int32_t k = 0; k < 20; ++k) {
      const int32_t x = 32 * k, dy = c.step * k;
      chars[k] = SCR_CHAR{x, 100 + dy, x + 20, 140 + dy, int16_t(k), 0, SCR_BOX_CHAR};
    }
    SCR_LINE line{};
    line.top = 100, line.bottom = 180, line.left = 0, line.right = 628;
    line.chars = chars, line.charCount = 20;
    w.region.left = 0, w.region.right = 999, w.region.lines = 1, w.region.lineRecs = &line;
    w.region.totalChars = 20;
    EXPECT_EQ(SCR_straightenChars(&w.region, &w.work), c.result);
    EXPECT_EQ(chars[0].shift, c.leftShift);
    EXPECT_EQ(chars[19].shift, c.rightShift);
    EXPECT_EQ(chars[19].top, 100 + c.step * 19 + c.rightShift);
    if (c.result == 0) {
      EXPECT_EQ(w.region.slope, 0.0);
    }
  }
  // A fit through points in one column has no slope (and no division by zero).
  const int32_t xs[] = {5, 5, 5}, ys[] = {1, 2, 3};
  double intercept = 0, slope = 1;
  EXPECT_EQ(SCR_fitLine(xs, ys, 3, &intercept, &slope), 0);
  EXPECT_EQ(slope, 0.0);
  const int32_t xs2[] = {0, 10, 20}, ys2[] = {1, 2, 3};
  EXPECT_EQ(SCR_fitLine(xs2, ys2, 3, &intercept, &slope), 1);
  EXPECT_DOUBLE_EQ(slope, 0.1);
  EXPECT_DOUBLE_EQ(intercept, 1.0);
}

TEST(ScriptMeasures, StrokeCrossings) {
  Bitmap b = blank(64, 40);
  // Five separate strokes in columns 10 and 11, four in columns 30 and 31, and one black pixel
  // between two strokes that neither opens nor closes a crossing.
  for (int k = 0; k < 5; ++k) b.set(10, 2 + 4 * k), b.set(11, 2 + 4 * k), b.set(11, 3 + 4 * k);
  for (int k = 0; k < 4; ++k) b.set(30, 2 + 4 * k), b.set(31, 2 + 4 * k);
  b.set(31, 4);
  EXPECT_EQ(SCR_countCrossings(b.bits.data(), b.stride, 8, 0, 8, 40, 4), 5);
  EXPECT_EQ(SCR_countCrossings(b.bits.data(), b.stride, 24, 0, 16, 40, 4), 4);
  // Column 11 alone: its pair partner lies outside the box, so nothing crosses.
  EXPECT_EQ(SCR_countCrossings(b.bits.data(), b.stride, 11, 0, 1, 40, 4), 0);
}

TEST(ScriptRegions, FullNodeSpaceAndLongLinesAreMeasured) {
  // 70 lines of 130 blocks hold more characters than the classifier's area has nodes for: the
  // region is measured from the lines gathered instead of failing the page.
  const struct {
    const char* name;
    int32_t lines, perLine;
  } cases[] = {{"node space full", 70, 130}, {"300 characters in a line", 2, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = blocks(c.lines, c.perLine, 300);
    const SEG_IMAGE im = page.image();
    std::vector<uint8_t> daof = makeDaof(im.width, im.height, 300, {{page.boxes[0], 1}});
    EXPECT_EQ(SCR_classifyRegions(&im, daof.data()), 1);
    const uint8_t e = engineOf(daof, 1);
    EXPECT_TRUE(e == 1 || e == 2) << int(e);
  }
}

TEST(ScriptRegions, CharacterRecordsAndTheirTypes) {
  // A line band of 60 rows; boxes in order, with the type each should get (0: skipped).
  const struct {
    uint16_t w, h;
    int16_t type;
  } boxes[] = {
      {20, 60, SCR_BOX_CHAR},    // not small
      {2, 2, 0},                 // both below min(60 / 10, 3)
      {3, 1, 0},                 // below 4 and one pixel thin
      {5, 5, SCR_BOX_NARROW},    // small, 100 w <= 15 H: k = 4, 2 w <= 4 h
      {18, 6, SCR_BOX_FLAT},     // small, k = 3, 2 w > 3 h, then no higher than max(60 / 8, 2)
      {10, 15, SCR_BOX_NARROW},  // small, k = 3, 2 w <= 3 h
      {40, 7, SCR_BOX_FLAT},     // not small, but flat
      {16, 8, SCR_BOX_CHAR},     // small, wide enough, taller than 7
  };
  const size_t n = std::size(boxes);
  std::vector<SEG_CHAR> nodes(n);
  SEG_LINE line{};
  line.tag = 2;
  line.crossStart = 100, line.thickness = 60;
  line.firstChar = &nodes[0];
  for (size_t i = 0; i < n; ++i) {
    nodes[i] = SEG_CHAR{};
    nodes[i].tag = 3;
    nodes[i].x = uint16_t(30 * i), nodes[i].y = 100, nodes[i].width = boxes[i].w, nodes[i].height = boxes[i].h;
    nodes[i].next = i + 1 < n ? &nodes[i + 1] : nullptr;
    nodes[i].prev = i ? static_cast<void*>(&nodes[i - 1]) : static_cast<void*>(&line);
  }
  std::vector<SCR_CHAR> recs(n);
  SCR_LINE rec{};
  rec.top = 100, rec.bottom = 159, rec.chars = recs.data();
  SCR_fillChars(&rec, &line, 0);
  int32_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!boxes[i].type) continue;
    SCOPED_TRACE(i);
    ASSERT_LT(k, rec.charCount);
    EXPECT_EQ(recs[k].type, boxes[i].type);
    EXPECT_EQ(recs[k].index, k);
    EXPECT_EQ(recs[k].left, 30 * int32_t(i));
    EXPECT_EQ(recs[k].right, 30 * int32_t(i) + boxes[i].w - 1);
    EXPECT_EQ(recs[k].bottom, 100 + boxes[i].h - 1);
    ++k;
  }
  EXPECT_EQ(rec.charCount, k);
}
