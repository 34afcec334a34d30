// tests/layout/arbitration_test.cpp: stage 26, the text/picture arbitration: the dominant
// direction, dense figures taken for pictures, text on a picture kept as text (marked) or taken
// into it, page-sized pictures, false lines and clusters of dirt, the stale neighbour a re-filed
// line would leave, a rendered page of text printed over a picture, and rendered lonely text on a
// page with a patch of dirt.
#include "layout/nontext/arbitration.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/layout/nontext_fixture.h"

namespace {

// A line group of one direction made of `members` leaves of the given size in a row.
DA_GROUP* lineOf(Engine& e, int x, int y, int members, int w, int h, uint8_t dir) {
  DA_GROUP* g = nullptr;
  for (int i = 0; i < members; ++i) {
    const int x0 = dir == DA_DIR_H ? x + i * (w + 2) : x;
    const int y0 = dir == DA_DIR_H ? y : y + i * (h + 2);
    DA_REGION* leaf = e.leaf(x0, y0, x0 + w - 1, y0 + h - 1, DA_CLASS_TEXT);
    if (!g)
      g = TBR_newGroup(e.ctx, leaf, dir);
    else
      GRP_addMember(e.ctx, g, leaf);
  }
  OBU_areaAppend(e.area, g);
  return g;
}

TEST(DominantDirection, ThreeTimesAndMoreThanFifteen) {
  for (auto [h, v, want] : {std::tuple{16, 5, 2}, std::tuple{15, 5, 0}, std::tuple{1, 0, 2},
                            std::tuple{2, 30, 4}}) {
    SCOPED_TRACE(h);
    Engine e;
    for (int i = 0; i < h; ++i) lineOf(e, 10, 10 + 20 * i, 2, 8, 8, DA_DIR_H);
    for (int i = 0; i < v; ++i) lineOf(e, 500 + 20 * i, 10, 2, 8, 8, DA_DIR_V);
    uint32_t m = 0;
    EXPECT_EQ(TPA_dominantDirection(e.area, &m), want);
    EXPECT_EQ(m, 8u);
  }
}

TEST(JudgeLargeRegions, DenseSquareFigureIsAPictureWithoutFurtherTests) {
  for (auto [ink, picture] : {std::pair{99u, true}, std::pair{96u, false}}) {
    SCOPED_TRACE(ink);
    Engine e;
    DA_REGION* f = e.filed(100, 100, 419, 419, DA_CLASS_FIGURE);  // 320 x 320: above 6 characters
    f->ownPixels = 320 * 320 * ink / 100;
    // A complex figure whose inner area holds a framed box: not picture-like by its content.
    f->detail = LAE_newDetail(e.ctx);
    f->detail->verdict = 7;
    DA_REGION* inner = e.leaf(120, 120, 400, 400, DA_CLASS_AREA);
    inner->detail = LAE_newDetail(e.ctx);
    inner->detail->verdict = 8;
    f->detail->innerAreaFirst = f->detail->innerAreaLast = inner;
    ASSERT_EQ(TPA_judgeLargeRegions(e.ctx, e.area), 1);
    EXPECT_EQ(f->cls, picture ? DA_CLASS_PICTURE : DA_CLASS_FIGURE);
    EXPECT_EQ((f->leafFlags & DA_LEAF_PICTUREMEMBER) != 0, picture);
  }
}

TEST(JudgeLargeRegions, TextOnAPictureStaysMarkedOrJoinsIt) {
  Engine e;
  DA_REGION* p = e.filed(100, 100, 299, 299, DA_CLASS_PICTURE);  // solid
  // One member 14 x 6: aspect 233, as thin as 1.5 small units: stays text on the picture.
  DA_GROUP* label = lineOf(e, 150, 120, 1, 14, 6, DA_DIR_H);
  // A square mark well inside the picture: taken into it.
  DA_GROUP* mark = lineOf(e, 190, 190, 1, 12, 12, DA_DIR_H);
  // A block of five lines at least a character wide: always text.
  DA_TEXTBLOCK* block = blockOf(e, {200, 210, 220, 230, 240}, 6);
  DA_GROUP* away = lineOf(e, 600, 600, 3, 8, 8, DA_DIR_H);
  ASSERT_EQ(TPA_judgeLargeRegions(e.ctx, e.area), 1);
  EXPECT_EQ(label->cls, DA_CLASS_TEXT);
  EXPECT_EQ(label->list, DA_LIST_LINES);
  EXPECT_TRUE(label->attr & AST_ATTR_ON_PICTURE);
  EXPECT_EQ(mark->cls, DA_CLASS_PICTURE);
  EXPECT_EQ(mark->list, DA_LIST_NONTEXT2);
  EXPECT_TRUE(OBJ_leaf(mark->firstChild)->leafFlags & DA_LEAF_PICTUREMEMBER);
  EXPECT_EQ(block->cls, DA_CLASS_TEXT);
  EXPECT_TRUE(block->attr & AST_ATTR_ON_PICTURE);
  EXPECT_EQ(away->attr, 0);
  EXPECT_EQ(p->cls, DA_CLASS_PICTURE);
  for (DA_OBJ* o :
       {static_cast<DA_OBJ*>(label), static_cast<DA_OBJ*>(mark), static_cast<DA_OBJ*>(block)})
    EXPECT_EQ(o->chain, nullptr);
}

TEST(GroupPictures, PageSizedPicturesStayAlone) {
  Engine e;
  DA_REGION* page = e.filed(10, 10, 989, 989, DA_CLASS_PICTURE);
  DA_REGION* small = e.filed(100, 100, 199, 199, DA_CLASS_PICTURE);
  DA_REGION* over = e.filed(150, 150, 249, 249, DA_CLASS_PICTURE);  // together within 3 characters
  ASSERT_EQ(TPA_groupPictures(e.ctx, e.area), 1);
  EXPECT_EQ(page->parent, nullptr);
  EXPECT_EQ(page->list, DA_LIST_NONTEXT1);
  ASSERT_NE(small->parent, nullptr);
  EXPECT_EQ(small->parent, over->parent);
  EXPECT_EQ(e.area->nonText2.first, small->parent);
  EXPECT_EQ(e.area->nonText1.first, page);
  EXPECT_EQ(e.area->nonText1.last, page);
}

// A one-member line of a smooth solid blob: every row one run, lengths changing by one.
DA_GROUP* blobLine(Engine& e, RunStore& s, int x, int y) {
  std::vector<RowRuns> rows;
  for (int len : {10, 11, 12, 13, 14, 15, 16, 16, 15, 14, 13, 12, 11, 10})
    rows.push_back({{x, x + len - 1}});
  DA_REGION* leaf = s.leaf(e, y, rows, DA_CLASS_TEXT);
  DA_GROUP* g = TBR_newGroup(e.ctx, leaf, DA_DIR_H);
  OBU_areaAppend(e.area, g);
  return g;
}

TEST(RejectFalseLines, SmoothBlobIsAPictureAndLeavesNoNeighbourBehind) {
  Engine e;
  RunStore s;
  e.withCharStats();
  DA_GROUP* text = lineOf(e, 100, 100, 3, 10, 10, DA_DIR_H);
  DA_GROUP* blob = blobLine(e, s, 100, 114);
  ASSERT_EQ(TPA_isSmoothStroke(e.ctx, blob), 1);
  ASSERT_EQ(TPA_rejectFalseLines(e.ctx, e.area), 1);
  EXPECT_EQ(blob->cls, DA_CLASS_PICTURE);
  EXPECT_EQ(blob->list, DA_LIST_NONTEXT2);
  EXPECT_EQ(text->cls, DA_CLASS_TEXT);
  // The neighbour finder linked the two; the text line no longer names the picture.
  EXPECT_EQ(text->down, nullptr);
  EXPECT_EQ(text->relation & 0xC0, 0);
  EXPECT_EQ(blob->up, nullptr);
}

TEST(RejectFalseLines, NoDominantDirectionKeepsEveryLine) {
  Engine e;
  RunStore s;
  e.withCharStats();
  lineOf(e, 600, 100, 3, 10, 10, DA_DIR_V);
  DA_GROUP* blob = blobLine(e, s, 100, 114);  // with the vertical line: one of each
  ASSERT_EQ(TPA_rejectFalseLines(e.ctx, e.area), 1);
  EXPECT_EQ(blob->cls, DA_CLASS_TEXT);
  EXPECT_EQ(blob->list, DA_LIST_LINES);
}

// Character-sized dirt from a patch of specks: an L of two scratches 8 x 6 (ink 27 %), a stroke
// with a speck against it 4 x 9 (ink 50 %), each a one-member line, and a scratch with a speck
// beside it that the line building took in (a two-member line 9 x 5). Filed as characters by
// their size alone, they are dirt when they lie alone on speckled ground; beside text, on clean
// ground or larger than a character they stay text.
TEST(RejectFalseLines, LoneCharacterSizedLineOnSpecksIsAPicture) {
  const std::vector<std::vector<RowRuns>> ell = {
      {{{406, 406}}, {{406, 406}}, {{406, 406}}, {{406, 406}}, {{406, 406}}, {{400, 407}}}};
  const std::vector<std::vector<RowRuns>> wide = {
      {{{411, 411}}, {{411, 411}}, {{411, 411}}, {{411, 411}}, {{411, 411}}, {{399, 411}}}};
  std::vector<RowRuns> stroke(9, RowRuns{{403, 403}});
  for (int r : {3, 4, 5}) stroke[size_t(r)] = {{400, 403}};
  const std::vector<std::vector<RowRuns>> strokeSpeck = {stroke};
  // The scratch on the top row, the speck two rows below at its left end.
  const std::vector<std::vector<RowRuns>> scratchAndSpeck = {
      {{{402, 408}}}, {{}, {}, {{400, 402}}, {{400, 402}}, {{400, 402}}}};
  struct Case {
    const char* name;
    const std::vector<std::vector<RowRuns>>* members;  // rows of each, from row 400
    uint8_t specks;                                    // in the line's cell
    bool beside;                                       // a text line just right of it
    bool picture;
  };
  for (const Case& c :
       {Case{"ell on specks", &ell, 1, false, true},
        Case{"stroke on specks", &strokeSpeck, 1, false, true},
        Case{"scratch and speck on specks", &scratchAndSpeck, 1, false, true},
        Case{"ell on clean ground", &ell, 0, false, false},
        Case{"scratch and speck on clean ground", &scratchAndSpeck, 0, false, false},
        Case{"ell beside text", &ell, 1, true, false},
        Case{"wider than a character", &wide, 1, false, false}}) {
    SCOPED_TRACE(c.name);
    Engine e;
    RunStore s;
    e.withCharStats();
    uint8_t* map = speckMap(e);
    map[(400 / 16) * e.ctx->cellsPerRow + 400 / 16] = c.specks;
    for (int i = 0; i < 5; ++i) lineOf(e, 150, 150 + 20 * i, 3, 10, 10, DA_DIR_H);
    if (c.beside) lineOf(e, 416, 398, 3, 10, 10, DA_DIR_H);
    DA_GROUP* line = nullptr;
    for (const std::vector<RowRuns>& rows : *c.members) {
      size_t skip = 0;  // leading empty rows: the member starts lower
      while (rows[skip].empty()) ++skip;
      DA_REGION* leaf =
          s.leaf(e, 400 + int(skip), std::vector<RowRuns>(rows.begin() + long(skip), rows.end()),
                 DA_CLASS_TEXT);
      if (!line)
        line = TBR_newGroup(e.ctx, leaf, DA_DIR_H);
      else
        GRP_addMember(e.ctx, line, leaf);
    }
    OBU_areaAppend(e.area, line);
    ASSERT_EQ(TPA_rejectFalseLines(e.ctx, e.area), 1);
    EXPECT_EQ(line->cls, c.picture ? DA_CLASS_PICTURE : DA_CLASS_TEXT);
    EXPECT_EQ(line->list, c.picture ? DA_LIST_NONTEXT2 : DA_LIST_LINES);
  }
}

// A cluster of dirt larger than a character's speck: a scratch 25 long, a speck under it and a
// short upright scratch, one line of three members (25 x 13) that no test of single specks or
// strokes takes. On ground of a speck in every cell around it, and with nothing but dirt
// beside it, it is a picture; on clean or thinly speckled ground, with the speckled ground on
// one side only (a page number below a patch), larger than a character, beside a text line,
// by a photograph or lying on a picture it stays text. Without a dominant direction the test is
// still made.
TEST(RejectFalseLines, ClusterOfDirtOnSpeckledGroundIsAPicture) {
  enum Ground { kClean, kEveryCell, kEveryThirdCell, kAboveOnly };
  struct Case {
    const char* name;
    Ground ground;
    int width;        // of the long scratch
    bool textBeside;  // a line of six marks just right of it
    bool dirtBeside;  // a second cluster just right of it
    bool photograph;  // a picture leaf 81 x 81 up and left of it
    bool onPicture;   // marked as lying on a picture
    bool dominant;    // body text of horizontal lines elsewhere
    bool picture;
  };
  for (const Case& c : {
           Case{"on speckled ground", kEveryCell, 25, false, false, false, false, true, true},
           Case{"beside more dirt", kEveryCell, 25, false, true, false, false, true, true},
           Case{"no dominant direction", kEveryCell, 25, false, false, false, false, false, true},
           Case{"on clean ground", kClean, 25, false, false, false, false, true, false},
           Case{"speck every third cell", kEveryThirdCell, 25, false, false, false, false, true,
                false},
           Case{"specks on one side", kAboveOnly, 25, false, false, false, false, true, false},
           Case{"larger than a character", kEveryCell, 60, false, false, false, false, true,
                false},
           Case{"beside a text line", kEveryCell, 25, true, false, false, false, true, false},
           Case{"by a photograph", kEveryCell, 25, false, false, true, false, true, false},
           Case{"lying on a picture", kEveryCell, 25, false, false, false, true, true, false},
       }) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.withCharStats();
    uint8_t* map = speckMap(e);
    for (int r = 20; r < 32; ++r)
      for (int col = 20; col < 36; ++col) {
        const bool speck = c.ground == kEveryCell ||
                           (c.ground == kEveryThirdCell && (r + col) % 3 == 0) ||
                           (c.ground == kAboveOnly && r < 25);
        map[r * e.ctx->cellsPerRow + col] = speck ? (c.ground == kAboveOnly ? 3 : 1) : 0;
      }
    if (c.dominant)
      for (int i = 0; i < 5; ++i) lineOf(e, 150, 150 + 20 * i, 3, 10, 10, DA_DIR_H);
    else
      lineOf(e, 800, 100, 3, 10, 10, DA_DIR_V);
    auto cluster = [&](int x) {
      DA_GROUP* g = groupOfBoxes(e,
                                 {{uint16_t(x), 400, uint16_t(x + c.width - 1), 400},
                                  {uint16_t(x + 5), 404, uint16_t(x + 6), 405},
                                  {uint16_t(x + 18), 403, uint16_t(x + 18), 412}},
                                 DA_DIR_H);
      OBU_areaAppend(e.area, g);
      return g;
    };
    DA_GROUP* line = cluster(400);
    DA_GROUP* second = c.dirtBeside ? cluster(400 + c.width + 6) : nullptr;
    if (c.textBeside) lineOf(e, 400 + c.width + 6, 402, 6, 10, 10, DA_DIR_H);
    if (c.photograph) e.filed(300, 300, 380, 380, DA_CLASS_PICTURE);
    if (c.onPicture) line->attr |= AST_ATTR_ON_PICTURE;
    ASSERT_EQ(TPA_rejectFalseLines(e.ctx, e.area), 1);
    EXPECT_EQ(line->cls, c.picture ? DA_CLASS_PICTURE : DA_CLASS_TEXT);
    EXPECT_EQ(line->list, c.picture ? DA_LIST_NONTEXT2 : DA_LIST_LINES);
    if (second) {
      EXPECT_EQ(second->cls, DA_CLASS_PICTURE);
    }
  }
}

TEST(Arbitrate, AreaNarrowerThanACharacterIsLeftAlone) {
  Engine e;
  RunStore s;
  e.withCharStats();
  e.region->box.x1 = 50;  // 51 wide: below unitChar
  OBJ_setDims(e.region);
  lineOf(e, 10, 10, 3, 10, 10, DA_DIR_H);
  DA_GROUP* blob = blobLine(e, s, 10, 24);
  ASSERT_EQ(TPA_arbitrate(e.ctx, e.area, e.region), 1);
  EXPECT_EQ(blob->cls, DA_CLASS_TEXT);
}

bool within(const DaofRec& r, int x0, int y0, int x1, int y1) {
  return r.x >= x0 && r.y >= y0 && r.x + r.w - 1 <= x1 && r.y + r.h - 1 <= y1;
}

// A solid U-shaped picture with a word and a square mark in its opening, two lines of text
// below it, at 300 dpi. The word stays text, marked as lying on a picture; the mark, a lone
// square well inside the picture, goes into it.
TEST(Arbitrate, TextPrintedOverAPicture) {
  PageRun run;
  std::vector<DaofRec> recs;
  ASSERT_NO_FATAL_FAILURE(drawnPageRecords(
      "arbitration_onpicture", 1600, 1400,
      "-fill black -draw 'rectangle 300,300 449,899' -draw 'rectangle 750,300 899,899' "
      "-draw 'rectangle 300,750 899,899' -draw 'rectangle 590,620 629,659' "
      "-annotate +480+420 'Label' "
      "-annotate +100+1100 'The quick brown fox jumps over the lazy dog.' "
      "-annotate +100+1250 'Pack my box with five dozen liquor jugs now.'",
      &run, &recs));
  int pictures = 0, onPicture = 0, plainText = 0;
  for (const DaofRec& r : recs) {
    if (r.kind == DAOF_KIND_PICTURE) {
      ++pictures;
      EXPECT_EQ(r.x, 300);
      EXPECT_EQ(r.y, 300);
      EXPECT_EQ(r.w, 600);
      EXPECT_EQ(r.h, 600);
    }
    if (r.kind != DAOF_KIND_TEXT) continue;
    EXPECT_FALSE(within(r, 590, 620, 629, 659)) << "the mark is no text";
    if (within(r, 450, 300, 749, 749)) {
      ++onPicture;
      EXPECT_TRUE(r.bytes[DAOF_R_TEXT_ATTRIBUTES] & 0x80);
    } else {
      ++plainText;
      EXPECT_FALSE(r.bytes[DAOF_R_TEXT_ATTRIBUTES] & 0x80);
    }
  }
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(onPicture, 1);
  EXPECT_EQ(plainText, 2);
}

// A page of 420 x 560 points at `dpi`: words set by ImageMagick in DejaVu Sans at their sizes
// and baselines, and a patch of dirt drawn as the generated test pages draw theirs (about one
// speck of 0.3 to 1.2 points per 6 x 6 points, one in ten a scratch of 2 to 10 points, placed by
// a fixed sequence). The patch's box in page pixels goes to `patch`.
struct Word {
  const char* text;
  int points, x, y;  // size; left end and baseline in points
};
PbmPage lonelyPage(const std::string& name, int dpi, const std::vector<Word>& words,
                   std::array<int, 4>* patch) {
  auto px = [dpi](int tenths) { return (tenths * dpi + 360) / 720; };  // tenths of a point
  std::string draw = "-fill black";
  for (const Word& t : words)
    draw += " -pointsize " + std::to_string(t.points) + " -draw \"text " +
            std::to_string(px(10 * t.x)) + "," + std::to_string(px(10 * t.y)) + " '" + t.text +
            "'\"";
  PbmPage page;
  if (!drawnPage(name, px(4200), px(5600), dpi, draw, &page)) return PbmPage{};
  const int nx = px(400), ny = px(2100), w = px(3400), h = px(1300);
  *patch = {nx, ny, w, h};
  auto set = [&page](int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        page.bits[size_t(y) * size_t(page.desc.stride) + size_t(x / 8)] |=
            uint8_t(0x80 >> (x % 8));
  };
  uint64_t state = 0x5EED;  // splitmix64
  auto next = [&state]() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  const int64_t count = int64_t{w} * h * 65 / (100 * int64_t{px(60)} * px(60));
  for (int64_t i = 0; i < count; ++i) {
    const int d = std::max(1, px(3 + int(next() % 10)));
    const int sx = nx + int(next() % uint64_t(w - d + 1));
    const int sy = ny + int(next() % uint64_t(h - d + 1));
    if (next() % 10 != 0) {
      set(sx, sy, sx + d - 1, sy + d - 1);
      continue;
    }
    const int length = px(20 + int(next() % 81)), t = std::max(1, d / 2);
    if (next() % 2 == 0)
      set(sx, sy, std::min(nx + w - 1, sx + length), sy + t - 1);
    else
      set(sx, sy, sx + t - 1, std::min(ny + h - 1, sy + length));
  }
  return page;
}

bool meets(const DaofRec& r, const std::array<int, 4>& b) {
  return r.x < b[0] + b[2] && b[0] < r.x + r.w && r.y < b[1] + b[3] && b[1] < r.y + r.h;
}

bool isText(const DaofRec& r) {
  return r.kind == DAOF_KIND_TEXT || r.kind == DAOF_KIND_TEXT2 || r.kind == DAOF_KIND_TEXT3;
}

// Real text that looks lonely on a page with dirt: a page number, a short word, a lone capital
// I, an em dash, a dash-like word and a short caption, each far from other text, with a
// paragraph and a patch of dirt on the page, at 150, 300, 400 and 600 dpi. Whatever of it is
// text stays text, and none of it becomes a picture (the lone I and the dash are filed as no
// region at all, with the dirt tests as without them). The dirt, which left three text records
// in the patch at every resolution before the dirt-cluster test, leaves at most one (a block of
// dirt lines, which the test does not judge); and as much on the page without its words, where
// no direction dominates.
TEST(RejectFalseLines, LonelyTextStaysTextBesideDirt) {
  const std::vector<Word> lonely = {{"17", 10, 205, 545},  {"Note", 11, 40, 60},
                                    {"I", 12, 300, 60},    {"\u2014", 12, 40, 170},
                                    {"-x-", 12, 160, 170}, {"Fig. 3", 9, 300, 170}};
  const std::set<std::string> text = {"17", "Note", "-x-", "Fig. 3"};
  for (int dpi : {150, 300, 400, 600}) {
    for (bool words : {true, false}) {
      SCOPED_TRACE(std::to_string(dpi) + (words ? " dpi, words and dirt" : " dpi, dirt alone"));
      std::vector<Word> all;
      if (words) {
        all = lonely;
        for (int i = 0; i < 7; ++i)
          all.push_back({"the layout of a page holds text in lines and blocks of lines", 10, 40,
                         400 + 13 * i});
      }
      std::array<int, 4> patch{};
      const std::string name = "arbitration_lonely_" + std::to_string(dpi) + (words ? "" : "_dirt");
      PbmPage page = lonelyPage(name, dpi, all, &patch);
      ASSERT_FALSE(page.bits.empty());
      const PageRun run = PGR_runPage(page);
      ASSERT_EQ(run.failedStep, "");
      const std::vector<DaofRec> recs = runRecords(run);
      auto px = [dpi](int points) { return (points * dpi + 36) / 72; };
      for (const Word& t : words ? lonely : std::vector<Word>{}) {
        SCOPED_TRACE(t.text);
        const std::array<int, 4> zone = {px(t.x - 2), px(t.y - t.points),
                                         px(int(std::strlen(t.text)) * t.points + 4),
                                         px(t.points + t.points / 3)};
        int asText = 0, asPicture = 0;
        for (const DaofRec& r : recs) {
          if (!meets(r, zone)) continue;
          asText += isText(r);
          asPicture += r.kind == DAOF_KIND_PICTURE || r.kind == DAOF_KIND_FIGURE;
        }
        if (text.count(t.text))
          EXPECT_GE(asText, 1);
        else
          EXPECT_EQ(asText, 0);
        EXPECT_EQ(asPicture, 0);
      }
      int dirt = 0;
      for (const DaofRec& r : recs)
        dirt += isText(r) && r.x >= patch[0] && r.y >= patch[1] &&
                r.x + r.w <= patch[0] + patch[2] && r.y + r.h <= patch[1] + patch[3];
      EXPECT_LE(dirt, 1);
    }
  }
}

}  // namespace
