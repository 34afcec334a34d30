// tests/layout/pages_test.cpp: the generated layout test pages (tests/layout/pages) under CTest:
// a few small pages made at test time, their truth checked against the page, the engine run on
// each as the library's layout driver runs it (DAOF checker and reading order included), the
// scorer's figures over the pages held to a table of minimums, shifted pages compared with their
// originals, pages of random soup run clean, the peers scored on one page, and how the scorer
// counts a drawing with a border of its own.
// tests/layout/score_pages runs the full set by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "layout/daof.h"
#include "readorder/readorder.h"
#include "tests/layout/pages/pagerun.h"
#include "tests/support/testutil.h"

namespace {

// The least value of each figure of scorepage.py over kPages (a figure with nothing to count on
// these pages is not tested). Each layout change that makes a figure true raises its row; a row
// never falls. Twice a row was lowered because more blocks were found, not fewer counted right.
// When lines were first stacked into blocks, the rows of blocks.lines, lines.found,
// headings.apart, captions.apart and order.pairs were lowered: until then every line was a block
// of its own. The line count of a block is the DAOF's count of evenly spaced line groups, 0 when
// a cut of the spacing test falls on a line's edge in the reduced page, where lines of body text
// lie one or two pixels apart. When blocks were first split at wide line gaps and gutters,
// blocks.lines was lowered again (37 of 49 matched blocks right before, 72 of 112 after): the
// paragraphs now found one by one seldom passed that test, until its cuts were put in the middle
// of the gaps with a working pixel's play (96 of 102 right then). A line inside a block is no
// DAOF record; more blocks found make more ordering pairs.
struct Minimum {
  const char* figure;
  double least;
};
// Block merging joins back what the gap splitting cut apart wherever the gap between two
// paragraphs, or between a heading and its paragraph, is no wider than their characters are
// high, as the generated pages space most of them: headings apart and blocks found sit below
// what the splitting alone gives.
constexpr Minimum kMinimums[] = {
    {"blocks.found", 0.85},      {"blocks.lines", 0.9},    {"lines.found", 0.06},
    {"gutters.apart", 1.0},      {"headings.apart", 0.55}, {"captions.apart", 1.0},
    {"pictures.found", 1.0},     {"drawings.found", 0.5},  {"nontext.found", 0.6},
    {"rules.found", 1.0},        {"frames.found", 1.0},    {"frames.area", 1.0},
    {"tables.found", 1.0},       {"tables.grid", 1.0},     {"tables.cells", 1.0},
    {"bands.found", 1.0},        {"bands.text", 1.0},      {"noise.clean", 1.0},
    {"vertical.direction", 1.0}, {"order.pairs", 0.85},
};
// Regions of a page found again, moved, on the page moved by 37 and 113 pixels (scorepage.py
// compare, edges within the reduction factor). Neighbouring glyphs meet or part in the reduced
// page with the phase of the shift, and so do lines near the stacking distance: two paragraphs
// stack into one block on one page and stay apart on the other.
constexpr double kShiftMinimum = 0.4;

struct PageCase {
  const char* name;
  int seed;
  int dpi;
  const char* plan;
};
// One page of every plan, small enough for ASan: A4 at 150 dpi, the table page at 300; and a
// page whose drawing comes in overlapping pieces that make one figure.
constexpr PageCase kPages[] = {
    {"columns", 5, 150, "columns"}, {"figures", 1, 150, "figures"},   {"table", 2, 300, "table"},
    {"boxes", 3, 150, "boxes"},     {"vertical", 4, 150, "vertical"}, {"noise", 5, 150, "noise"},
    {"drawing", 12, 150, "columns"},
};

const std::string kPagesDir = std::string(MOXCV2_SOURCE_DIR) + "/tests/layout/pages/";

std::string folder(const std::string& test) {
  const std::string dir = std::string(MOXCV2_BINARY_DIR) + "/tests/layout/pages_test/" + test;
  testutil::run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  return dir;
}

std::string python(const std::string& script, const std::string& args, int* status) {
  return testutil::run("python3 '" + kPagesDir + script + "' " + args, status);
}

// Makes the page and checks its truth; the base path of its files ("" on failure).
std::string makePage(const std::string& dir, const PageCase& p, const std::string& name,
                     const std::string& shift = "0,0") {
  int status = -1;
  const std::string log = python("genpage.py",
                                 "--seed " + std::to_string(p.seed) + " --dpi " +
                                     std::to_string(p.dpi) + " --template " + p.plan + " --shift " +
                                     shift + " --name " + name + " --out '" + dir + "'",
                                 &status);
  EXPECT_EQ(status, 0) << log;
  if (status != 0) return "";
  const std::string base = dir + "/" + name;
  const std::string check = python("scorepage.py", "check-truth '" + base + ".json'", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("consistent"), std::string::npos) << check;
  return base;
}

// The engine on the page, every step checked; writes BASE.moxcv2.json. On a page that is not a
// document the reading order may also give up as its Parts say: -4 (work memory) or -5 (an
// ordering array full), leaving the DAOF in layout order.
void runEngine(const std::string& base, int dpi, bool document = true) {
  PbmPage page;
  ASSERT_TRUE(PGR_readPbm(testutil::readFile(base + ".pbm"), dpi, &page));
  const PageRun run = PGR_runPage(page);
  EXPECT_EQ(run.create, 1);
  EXPECT_EQ(run.setImage, 1);
  EXPECT_EQ(run.analyse, 1);
  EXPECT_EQ(run.write, 1);
  EXPECT_EQ(run.checkLayout, DAOF_OK);
  if (document) {
    EXPECT_EQ(run.failedStep, "");
    EXPECT_EQ(run.order, RDO_DONE);
  } else {
    EXPECT_TRUE(run.order == RDO_DONE || run.order == RDO_ERR_MEMORY || run.order == RDO_ERR_ORDER)
        << run.order;
  }
  EXPECT_EQ(run.checkOrdered, DAOF_OK);
  ASSERT_TRUE(testutil::writeFile(base + ".moxcv2.json", PGR_runJson(run, page)));
}

struct Figure {
  double value = -1;  // -1: nothing to count
  int hits = 0, count = 0;
};

// "figure NAME VALUE HITS/COUNT" lines of scorepage.py score or compare.
std::map<std::string, Figure> figures(const std::string& out) {
  std::map<std::string, Figure> f;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    char name[64], value[16];
    Figure fig;
    if (std::sscanf(line.c_str(), "figure %63s %15s %d/%d", name, value, &fig.hits, &fig.count) ==
        4) {
      fig.value = fig.count ? std::stod(value) : -1;
      f[name] = fig;
    }
  }
  return f;
}

std::map<std::string, Figure> score(const std::vector<std::string>& bases, const char* records) {
  std::string args = "score";
  for (const std::string& b : bases) args += " '" + b + ".json' '" + b + "." + records + ".json'";
  int status = -1;
  const std::string out = python("scorepage.py", args, &status);
  EXPECT_EQ(status, 0) << out;
  return figures(out);
}

TEST(GeneratedPages, TruthEngineAndFigures) {
  const std::string dir = folder("figures");
  std::vector<std::string> bases;
  for (const PageCase& p : kPages) {
    SCOPED_TRACE(p.name);
    const std::string base = makePage(dir, p, p.name);
    if (base.empty()) continue;
    runEngine(base, p.dpi);
    int status = -1;
    const std::string ideal =
        python("scorepage.py", "ideal '" + base + ".json' -o '" + base + ".ideal.json'", &status);
    ASSERT_EQ(status, 0) << ideal;
    bases.push_back(base);
  }
  ASSERT_EQ(bases.size(), std::size(kPages));
  // The truth itself, as records, scores 1 on every figure: the scorer matches what it should.
  const std::map<std::string, Figure> ideal = score(bases, "ideal");
  ASSERT_FALSE(ideal.empty());
  for (const auto& [name, fig] : ideal) {
    if (fig.count) {
      EXPECT_EQ(fig.hits, fig.count) << name;
    }
  }
  const std::map<std::string, Figure> ours = score(bases, "moxcv2");
  std::string report;
  for (const Minimum& m : kMinimums) {
    const auto it = ours.find(m.figure);
    ASSERT_NE(it, ours.end()) << m.figure << " not printed";
    const Figure& f = it->second;
    report +=
        std::string(m.figure) + " " + std::to_string(f.hits) + "/" + std::to_string(f.count) + "\n";
    if (f.count) {
      EXPECT_GE(f.value, m.least) << m.figure << " " << f.hits << "/" << f.count;
    }
  }
  std::printf("moxcv2 on the test pages:\n%s", report.c_str());
}

TEST(GeneratedPages, ShiftedPagesGiveTheRegionsMoved) {
  const std::string dir = folder("shifted");
  const PageCase& p = kPages[3];
  const std::string base = makePage(dir, p, "page");
  ASSERT_FALSE(base.empty());
  runEngine(base, p.dpi);
  int status = -1;
  python("scorepage.py", "ideal '" + base + ".json' -o '" + base + ".ideal.json'", &status);
  for (int shift : {37, 113}) {
    SCOPED_TRACE(shift);
    const std::string s = std::to_string(shift);
    const std::string moved = makePage(dir, p, "moved" + s, s + "," + s);
    ASSERT_FALSE(moved.empty());
    runEngine(moved, p.dpi);
    python("scorepage.py", "ideal '" + moved + ".json' -o '" + moved + ".ideal.json'", &status);
    for (const char* source : {"ideal", "moxcv2"}) {
      const std::string out = python("scorepage.py",
                                     "compare '" + base + "." + source + ".json' '" + moved + "." +
                                         source + ".json' " + s + " " + s,
                                     &status);
      ASSERT_EQ(status, 0) << out;
      const Figure f = figures(out)["shift.same"];
      ASSERT_GT(f.count, 0) << out;
      EXPECT_GE(f.value, source[0] == 'i' ? 1.0 : kShiftMinimum) << source << " " << out;
    }
  }
}

// A drawing with a border of its own comes out, as box analysis judges a component framing one
// large inner region, as a box on the border whose cell holds the figure of the ink inside: the
// scorer counts that figure for the drawing, and only a real one (on the ink inside, under a box
// on the whole drawing).
TEST(GeneratedPages, BorderedDrawingIsFoundAsABoxHoldingItsFigure) {
  const std::string dir = folder("bordered");
  const std::string truth =
      R"({"format": "moxcv2-layout-truth 1", "dpi": 300, "width": 1200, "height": 800,
          "regions": [{"id": 1, "kind": "drawing", "box": [100, 100, 880, 480], "parent": 0,
                       "content_box": [120, 170, 740, 370]}]})";
  ASSERT_TRUE(testutil::writeFile(dir + "/page.json", truth));
  struct Case {
    const char* name;
    const char* records;  // below the page record
    int found;
  };
  for (const Case& c : {
           Case{"box, cell and figure",
                R"({"id": 2, "kind": 13, "box": [97, 98, 884, 484], "parent": 1},
                   {"id": 3, "kind": 14, "box": [105, 106, 868, 468], "parent": 2},
                   {"id": 4, "kind": 5, "box": [120, 168, 740, 372], "parent": 3})",
                1},
           Case{"the figure alone", R"({"id": 2, "kind": 5, "box": [120, 168, 740, 372],
                                        "parent": 1})",
                0},
           Case{"a box too small for the drawing",
                R"({"id": 2, "kind": 13, "box": [110, 150, 780, 400], "parent": 1},
                   {"id": 3, "kind": 5, "box": [120, 168, 740, 372], "parent": 2})",
                0},
           Case{"a figure on part of the ink inside",
                R"({"id": 2, "kind": 13, "box": [97, 98, 884, 484], "parent": 1},
                   {"id": 3, "kind": 5, "box": [120, 168, 600, 372], "parent": 2})",
                0},
           Case{"a figure on the whole drawing", R"({"id": 2, "kind": 5,
                                                    "box": [100, 100, 880, 480], "parent": 1})",
                1},
       }) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testutil::writeFile(
        dir + "/page.moxcv2.json",
        std::string(R"({"format": "moxcv2-layout-records 1", "source": "moxcv2", "status": "ok",
                        "records": [{"id": 1, "kind": 14, "box": [0, 0, 1200, 800], "parent": 0},
                       )") +
            c.records + "]}"));
    std::map<std::string, Figure> f = score({dir + "/page"}, "moxcv2");
    EXPECT_EQ(f["drawings.found"].hits, c.found);
    EXPECT_EQ(f["nontext.found"].hits, c.found);
    EXPECT_EQ(f["drawings.found"].count, 1);
  }
}

// Shapes, strokes, rotated text and specks thrown over the page, overlapping: the layout engine
// answers every step, its DAOF passes the checker, the reading order orders it or gives up as its
// Parts say (seed 2 fills the virtual-separator array), and ASan watches the rest.
TEST(GeneratedPages, SoupPagesRunClean) {
  const std::string dir = folder("soup");
  for (const PageCase& p : {PageCase{"soup", 1, 150, "soup"}, PageCase{"soup", 2, 150, "soup"},
                            PageCase{"soup", 3, 300, "soup"}}) {
    SCOPED_TRACE(p.seed);
    const std::string base = makePage(dir, p, "soup" + std::to_string(p.seed));
    ASSERT_FALSE(base.empty());
    runEngine(base, p.dpi, false);
  }
}

TEST(GeneratedPages, PeersAreScored) {
  const std::string dir = folder("peers");
  const PageCase& p = kPages[0];
  const std::string base = makePage(dir, p, "page");
  ASSERT_FALSE(base.empty());
  int status = -1;
  std::string log = testutil::run("OMP_THREAD_LIMIT=1 tesseract '" + base + ".pbm' '" + base +
                                      "' --dpi " + std::to_string(p.dpi) + " -l eng --psm 3 hocr",
                                  &status);
  ASSERT_EQ(status, 0) << log;
  log =
      python("scorepage.py", "hocr '" + base + ".hocr' -o '" + base + ".tesseract.json'", &status);
  ASSERT_EQ(status, 0) << log;
  log = testutil::run("'" + std::string(MOXCV2_BINARY_DIR) + "/tests/layout/layout_leptpeer' '" +
                          base + ".pbm' " + std::to_string(p.dpi) + " > '" + base +
                          ".leptonica.json'",
                      &status);
  ASSERT_EQ(status, 0) << log;
  // A real layout of clean columns gets most of its blocks and lines found: the scorer reads
  // both peers' output.
  for (const char* peer : {"tesseract", "leptonica"}) {
    std::map<std::string, Figure> f = score({base}, peer);
    EXPECT_GT(f["blocks.found"].hits, 0) << peer;
    EXPECT_GT(f["lines.found"].hits, 0) << peer;
  }
  EXPECT_GE(score({base}, "tesseract")["blocks.found"].value, 0.5);
}

}  // namespace
