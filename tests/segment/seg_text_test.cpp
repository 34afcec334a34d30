// tests/segment/seg_text_test.cpp: the engine on text rendered by ImageMagick: lines against the
// row projection of the page, characters against the column runs inside each line tightened to
// the ink, a 300-character line, slanted lines and vertical text.
#include <algorithm>
#include <cstring>

#include "tests/segment/seg_fixture.h"

namespace {

// The tests rely on there being six entries: they assert six lines and loop over fixed indices, so
// adding or removing one means changing those counts. The rendered rows also have to stay apart,
// because the row projection must yield six separate bands.
const std::vector<std::string> SIX_LINES = {
    "Lively brown foxes jump over the lazy dogs at dawn",
    "Pack my box with five dozen liquor jugs today",
    "Bright vixens jump and dozy fowl quack loudly",
    "Sphinx of black quartz judge my vow tonight",
    "The quick onyx goblin jumps over the lazy dwarf",
    "Jackdaws love my big sphinx of quartz here",
};

// The character boxes a line should get: column runs over the band's rows, each tightened to
// the rows where its columns have ink.
std::vector<SEG_RECT> expectedChars(const Page& p, const SEG_RECT& region, Band band) {
  std::vector<SEG_RECT> out;
  // The run helpers take inclusive ends, hence the -1: a region at x 0 with width 100 covers
  // columns 0 to 99.
  for (const Band& run : columnRuns(p, region.x, region.x + region.width - 1, band.first, band.last)) {
    const std::vector<Band> rows = rowRuns(p, run.first, run.last, band.first, band.last);
    // Spanning from the first row run to the last keeps detached parts in one box. An "i" with its
    // dot on rows 10-12 and its stem on rows 15-30 gets top 10 and height 21. Calling front() and
    // back() needs at least one row run, which the ink in the column run provides.
    const int32_t top = rows.front().first, bottom = rows.back().last;
    out.push_back({run.first, top, run.last - run.first + 1, bottom - top + 1});
  }
  return out;
}

// The same for vertical lines: row runs over the band's columns, tightened to the columns.
std::vector<SEG_RECT> expectedCharsV(const Page& p, const SEG_RECT& region, Band band) {
  std::vector<SEG_RECT> out;
  // Both helpers take the column range before the row range, so here the band fills the first pair
  // and the region's height the second.
  for (const Band& run : rowRuns(p, band.first, band.last, region.y, region.y + region.height - 1)) {
    const std::vector<Band> cols = columnRuns(p, band.first, band.last, run.first, run.last);
    const int32_t left = cols.front().first, right = cols.back().last;
    out.push_back({left, run.first, right - left + 1, run.last - run.first + 1});
  }
  return out;
}

// Copies only the geometry, in chain order, so that engine output and projection results can be
// compared in the same form.
std::vector<SEG_RECT> boxesOf(const SEG_LINE* line) {
  std::vector<SEG_RECT> out;
  for (const SEG_CHAR* c : charsOf(line)) out.push_back({c->x, c->y, c->width, c->height});
  return out;
}

// One string holds the whole list, for instance "(3,10 5x21)(12,10 6x21)", so a failed comparison
// prints each box of the line.
std::string text(const std::vector<SEG_RECT>& v) {
  std::string s;
  for (const SEG_RECT& r : v)
    s += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + ")";
  return s;
}

void expectSameBoxes(const std::vector<SEG_RECT>& got, const std::vector<SEG_RECT>& want) {
  // Comparing the strings checks count, order and coordinates at once, and a mismatch does not
  // stop the caller.
  EXPECT_EQ(text(got), text(want));
}

// Links and measures of the characters a cutter made: gaps and centre distances follow the boxes.
void expectCharChain(const SEG_LINE* line, bool vertical) {
  const std::vector<SEG_CHAR*> chars = charsOf(line);
  // A failed ASSERT leaves only this helper; the calling test goes on with its next check.
  ASSERT_EQ(chars.size(), line->charCount);
  for (size_t i = 0; i < chars.size(); ++i) {
    const SEG_CHAR* c = chars[i];
    // Start and length are taken along the reading direction: x and width for horizontal lines, y
    // and height for vertical ones.
    const int32_t start = vertical ? c->y : c->x, len = vertical ? c->height : c->width;
    EXPECT_EQ(c->length, len);
    // The first character has no neighbour to measure against, so its back link is the line
    // itself, its gap is 32767 and its centre distance is 0.
    if (i == 0) {
      EXPECT_EQ(c->prev, line);
      EXPECT_EQ(c->gap, 32767);
      EXPECT_EQ(c->centreDistance, 0);
      EXPECT_EQ(line->lineStart, start);
      continue;
    }
    const SEG_CHAR* p = chars[i - 1];
    const int32_t ps = vertical ? p->y : p->x, pl = vertical ? p->height : p->width;
    EXPECT_EQ(c->prev, p);
    EXPECT_EQ(c->gap, start - (ps + pl));
    // Each length is halved on its own with integer division. A previous character at 10 with
    // length 7 and a current one at 20 with length 8 give a gap of 3 and a centre distance of 24 -
    // 13 = 11.
    EXPECT_EQ(c->centreDistance, uint16_t(start + len / 2 - (ps + pl / 2)));
  }
  // This needs at least one character in the line. lineEnd is inclusive: a last character at 20
  // with length 8 ends at 27.
  const SEG_CHAR* last = chars.back();
  EXPECT_EQ(line->lineEnd, (vertical ? last->y + last->height : last->x + last->width) - 1);
}

// The options are a function rather than a value because the page width is known only once the
// test has rendered its page.
struct Config {
  const char* name;
  SEG_OPTIONS (*options)(int32_t width);
  uint8_t keep;
};

SEG_OPTIONS classifier(int32_t w) { return classifierOptions(w); }
SEG_OPTIONS composer(int32_t) { return composerOptions(0); }
SEG_OPTIONS oneStrip(int32_t) {
  SEG_OPTIONS o{};
  o.strips = 255;
  return o;
}
SEG_OPTIONS eightStrips(int32_t) {
  SEG_OPTIONS o{};
  o.strips = 8;
  return o;
}

// Each strip setting built here appears with keep at 1 and at 0, so both cutters have to produce
// the same boxes from the same page.
const Config CONFIGS[] = {
    {"classifier", classifier, 1},      {"composer", composer, 1},
    {"one strip", oneStrip, 1},         {"eight strips", eightStrips, 1},
    {"image cutter, one strip", oneStrip, 0}, {"image cutter, eight strips", eightStrips, 0},
};

}  // namespace

TEST(SegText, SixLinesMatchTheProjections) {
  const Page p = renderText("six", SIX_LINES, 12);
  ASSERT_GT(p.width, 0);
  const SEG_IMAGE im = p.image();
  const SEG_RECT region{0, 0, p.width, p.height};
  const std::vector<Band> bands = rowRuns(p, 0, p.width - 1, 0, p.height - 1);
  ASSERT_EQ(bands.size(), 6u);
  for (const Config& s : CONFIGS) {
    SCOPED_TRACE(s.name);
    Engine e;
    ASSERT_EQ(e.start(im, region, s.options(p.width), s.keep), 0);
    int32_t status = 0;
    // The status is requested to confirm that the run ends with SEG_NOTHING, not merely that six
    // lines came out.
    const std::vector<SEG_LINE*> lines = e.run(0, &status);
    EXPECT_EQ(status, SEG_NOTHING);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(lines[i]->crossStart, bands[i].first);
      // Thickness counts rows inclusively: a band on rows 40 to 58 has crossStart 40 and thickness
      // 19.
      EXPECT_EQ(lines[i]->crossStart + lines[i]->thickness - 1, bands[i].last);
      expectSameBoxes(boxesOf(lines[i]), expectedChars(p, region, bands[i]));
      expectCharChain(lines[i], false);
      int32_t tallest = 0;
      for (const SEG_CHAR* c : charsOf(lines[i])) {
        tallest = std::max<int32_t>(tallest, c->height);
        // With run(0), coarse is 0 and the boxes are tightened to the ink; the test with run(1)
        // expects the opposite on both points.
        EXPECT_EQ(c->coarse, 0);
      }
      EXPECT_EQ(lines[i]->tallest, tallest);
    }
    // The lines and characters are read before this call, which closes the run on the engine's
    // area.
    EXPECT_EQ(SEG_endLines(e.area), 0);
  }
}

TEST(SegText, FastCuttersTakeTheStripBand) {
  const Page p = renderText("six", SIX_LINES, 12);
  const SEG_IMAGE im = p.image();
  const SEG_RECT region{0, 0, p.width, p.height};
  const std::vector<Band> bands = rowRuns(p, 0, p.width - 1, 0, p.height - 1);
  for (uint8_t keep : {0, 1}) {
    Engine e;
    ASSERT_EQ(e.start(im, region, oneStrip(0), keep), 0);
    const std::vector<SEG_LINE*> lines = e.run(1);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      const std::vector<Band> runs = columnRuns(p, 0, p.width - 1, bands[i].first, bands[i].last);
      const std::vector<SEG_CHAR*> chars = charsOf(lines[i]);
      // This must be an ASSERT, since the loop below indexes runs with the character's position.
      ASSERT_EQ(chars.size(), runs.size());
      for (size_t j = 0; j < chars.size(); ++j) {
        EXPECT_EQ(chars[j]->coarse, 1);
        EXPECT_EQ(chars[j]->x, runs[j].first);
        EXPECT_EQ(chars[j]->x + chars[j]->width - 1, runs[j].last);
        EXPECT_EQ(chars[j]->y, bands[i].first);  // the line's band, not the character's ink
        EXPECT_EQ(chars[j]->height, bands[i].last - bands[i].first + 1);
      }
      // In this mode the characters carry the band's height instead of their own, and the line's
      // tallest stays 0.
      EXPECT_EQ(lines[i]->tallest, 0);
    }
  }
}

TEST(SegText, ThreeHundredCharacterLineIsCutCompletely) {
  std::string text;
  const char* words[] = {"quartz", "jumping", "foxes", "vexed", "bright", "lady", "whisk", "glyph"};
  // Every third word gets an extra "m", starting with "quartzm", and no spaces are added. The loop
  // may overshoot 300 characters, so the resize cuts the text to exactly that length.
  for (size_t i = 0; text.size() < 300; ++i) text += std::string(words[i % 8]) + (i % 3 ? "" : "m");
  text.resize(300);
  const Page p = renderText("long", {text}, 7);
  ASSERT_GT(p.width, 3000);
  const SEG_IMAGE im = p.image();
  const SEG_RECT region{0, 0, p.width, p.height};
  const std::vector<Band> bands = rowRuns(p, 0, p.width - 1, 0, p.height - 1);
  ASSERT_EQ(bands.size(), 1u);
  const std::vector<SEG_RECT> want = expectedChars(p, region, bands[0]);
  // The bound lies below 300 because letters whose columns touch or overlap form a single run.
  ASSERT_GT(want.size(), 250u);  // far more than one pass of sixteen runs over row A
  for (const Config& s : CONFIGS) {
    SCOPED_TRACE(s.name);
    Engine e;
    ASSERT_EQ(e.start(im, region, s.options(p.width), s.keep), 0);
    const std::vector<SEG_LINE*> lines = e.run();
    ASSERT_EQ(lines.size(), 1u);
    expectSameBoxes(boxesOf(lines[0]), want);
    expectCharChain(lines[0], false);
  }
}

// At one degree a line drifts about 17 rows over 1000 columns, so row runs across the full page no
// longer describe single lines. The test therefore checks count, order and rough size instead of
// exact boxes.
TEST(SegText, SlantedLinesComeOnePerTextLine) {
  const Page p = renderText("slant", SIX_LINES, 12, "-background white -rotate 1");
  const Page narrow = renderText("slant-narrow", {"Lively brown", "foxes jump", "over the lazy", "dogs at dawn",
                                                  "Pack my box", "with liquor"}, 12, "-background white -rotate 1");
  struct Case {
    const char* name;
    const Page* page;
    SEG_OPTIONS options;
  } cases[] = {
      {"narrow, estimated strips", &narrow, classifierOptions(narrow.width)},
      {"wide, composer", &p, composerOptions(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.page->width, 0);
    const SEG_IMAGE im = c.page->image();
    Engine e;
    ASSERT_EQ(e.start(im, SEG_RECT{0, 0, c.page->width, c.page->height}, c.options), 0);
    const std::vector<SEG_LINE*> lines = e.run();
    ASSERT_EQ(lines.size(), 6u);
    // Starts at 1 because each line is compared with its predecessor; the first line is covered
    // only by the count above.
    for (size_t i = 1; i < lines.size(); ++i) {
      // One line each: the bands follow each other down the page, each about one text line high.
      EXPECT_GT(lines[i]->crossStart, lines[i - 1]->crossStart + lines[i - 1]->thickness / 2);
      EXPECT_LT(lines[i]->thickness, 100);
      // The shortest entries, "foxes jump" and "Pack my box", have nine letters without their
      // spaces, so a count of eight already fails.
      EXPECT_GT(lines[i]->charCount, 8);
    }
  }
}

TEST(SegText, VerticalTextGivesColumns) {
  // Turned a quarter clockwise, the first line of text becomes the rightmost column.
  const Page p = renderText("vertical", SIX_LINES, 12, "-background white -rotate 90");
  ASSERT_GT(p.width, 0);
  const SEG_IMAGE im = p.image();
  const SEG_RECT region{0, 0, p.width, p.height};
  std::vector<Band> bands = columnRuns(p, 0, p.width - 1, 0, p.height - 1);
  ASSERT_EQ(bands.size(), 6u);
  // columnRuns lists the bands from left to right, while the engine is expected to deliver the
  // rightmost column first; reversing lets both share one index.
  std::reverse(bands.begin(), bands.end());
  SEG_OPTIONS fixed{};
  fixed.orientation = 2;
  fixed.strips = 5;
  SEG_OPTIONS single{};
  single.orientation = 1;
  single.strips = 255;
  // Orientations 1 and 2 both appear in these cases and must give the same columns and boxes.
  struct Case {
    const char* name;
    SEG_OPTIONS options;
    uint8_t keep;
  } cases[] = {
      {"composer", composerOptions(1), 1},
      {"one strip", single, 1},
      {"image cutter, one strip", single, 0},
      {"five strips", fixed, 1},
      {"image cutter", fixed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    ASSERT_EQ(e.start(im, region, c.options, c.keep), 0);
    const std::vector<SEG_LINE*> lines = e.run();
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(lines[i]->crossStart, bands[i].last);  // the rightmost ink column
      // Thickness extends leftwards from crossStart here: a band on columns 80 to 98 has
      // crossStart 98 and thickness 19, and 98 - 19 + 1 = 80.
      EXPECT_EQ(lines[i]->crossStart - lines[i]->thickness + 1, bands[i].first);
      expectSameBoxes(boxesOf(lines[i]), expectedCharsV(p, region, bands[i]));
      expectCharChain(lines[i], true);
    }
  }
}
