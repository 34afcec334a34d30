// tests/layout/tables_test.cpp: table recognition on drawn rulings (a ruled 3 x 4 table and
// its merged-header variant, also through the whole engine into their DAOF records; a table
// against the page's left edge; a ruling of 256 columns), the cells of a hand-made grid
// merging over overlapping spans, the gap statistics, and the frame test.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "layout/core/components.h"
#include "layout/nontext/boxes.h"
#include "layout/nontext/tablecells.h"
#include "layout/nontext/tablegrid.h"
#include "tests/layout/drawn_fixture.h"

namespace {

// What box analysis does before table recognition: the box's holes get their run rows and a
// container, and the large ones form the null-terminated candidate array.
std::vector<DA_REGION*> holesOf(DA_CTX* ctx, DA_REGION* box) {
  EXPECT_EQ(BOX_restoreInnerRuns(ctx, box), 1);
  std::vector<DA_REGION*> arr;
  const uint32_t big = (5 * ctx->sizes.unitSmall) / 2;
  for (DA_REGION* i = box->innerFirst; i; i = static_cast<DA_REGION*>(i->next)) {
    i->container = box;
    if (i->width >= big || i->height >= big) arr.push_back(i);
  }
  arr.push_back(nullptr);
  return arr;
}

struct Found {
  uint32_t tables = 0;
  DA_TABLECAND* first = nullptr;
  DA_REGION* box = nullptr;
};

Found findTables(PreparedPage& p) {
  Found f;
  f.box = p.largestInk();
  EXPECT_NE(f.box, nullptr);
  if (!f.box) return f;
  f.box->detail = LAE_newDetail(p.ctx);
  std::vector<DA_REGION*> arr = holesOf(p.ctx, f.box);
  EXPECT_EQ(TBL_findTables(p.ctx, f.box, arr.data(), &f.tables), 1);
  f.first = f.box->detail->tableFirst;
  return f;
}

using Span = std::tuple<int, int, int, int>;  // first column, first row, last column, last row

std::set<Span> spansOf(const DA_TABLECAND* k) {
  std::set<Span> s;
  for (const DA_TABLECELL* c = k->cellFirst; c; c = c->next)
    s.insert({c->firstCol, c->firstRow, c->lastCol, c->lastRow});
  return s;
}

// A ruled table at 300 dpi: columns and rows at the given lines, 3-pixel rules, a word in
// every cell; `skip` leaves out the rule between columns 1 and 2 in the first row.
std::string ruledTable(const std::string& name, const std::vector<int>& xs,
                       const std::vector<int>& ys, bool skip) {
  std::string draw = "-pointsize 10";
  for (int y : ys)
    draw += " -draw 'rectangle " + std::to_string(xs.front()) + "," + std::to_string(y) + " " +
            std::to_string(xs.back() + 2) + "," + std::to_string(y + 2) + "'";
  for (size_t i = 0; i < xs.size(); ++i) {
    const int top = skip && i == 2 ? ys[1] : ys.front();
    draw += " -draw 'rectangle " + std::to_string(xs[i]) + "," + std::to_string(top) + " " +
            std::to_string(xs[i] + 2) + "," + std::to_string(ys.back() + 2) + "'";
  }
  for (size_t r = 0; r + 1 < ys.size(); ++r)
    for (size_t c = 0; c + 1 < xs.size(); ++c)
      if (!(skip && r == 0 && c == 2))
        draw += " -annotate +" + std::to_string(xs[c] + 30) + "+" + std::to_string(ys[r] + 75) +
                " 'Cell" + std::to_string(r) + std::to_string(c) + "'";
  return drawPage(name, xs.back() + 200, ys.back() + 200, 300, draw);
}

const std::vector<int> kCols = {100, 400, 700, 1000, 1300};
const std::vector<int> kRows = {100, 220, 340, 460};

TEST(TableRecognition, RuledTableGetsItsGrid) {
  PreparedPage p(1500, 660, 300);
  ASSERT_TRUE(p.load(ruledTable("table3x4", kCols, kRows, false)));
  ASSERT_TRUE(p.prepare());
  const Found f = findTables(p);
  ASSERT_EQ(f.tables, 1u);
  ASSERT_NE(f.first, nullptr);
  const DA_TABLECAND* k = f.first;
  EXPECT_EQ(k->next, nullptr);
  ASSERT_EQ(k->xAxis.count, 4);
  ASSERT_EQ(k->yAxis.count, 3);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(k->xAxis.bounds[i].position, (kCols[i] + 1) / 4, 1) << i;
  for (int i = 1; i < 3; ++i) EXPECT_NEAR(k->yAxis.bounds[i].position, (kRows[i] + 1) / 4, 1) << i;
  std::set<Span> want;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) want.insert({c, r, c, r});
  EXPECT_EQ(spansOf(k), want);
  // Every cell stands for its hole, a closed box fitting one position: content without a
  // re-extraction, named by its region's detail.
  for (const DA_TABLECELL* c = k->cellFirst; c; c = c->next) {
    ASSERT_NE(c->contentRegion, nullptr);
    EXPECT_EQ(c->regionCount, 1u);
    EXPECT_EQ(c->contentRegion->cls, DA_CLASS_INNERPENDING);
    EXPECT_EQ(c->contentRegion->detail->cell, c);
    EXPECT_EQ(c->cellFlags & DA_CELL_REEXTRACT, 0);
    EXPECT_TRUE(c->contentRegion->leafFlags & DA_LEAF_TABLETAKEN);
    EXPECT_EQ(c->contentRegion->chain, nullptr);
  }
}

TEST(TableRecognition, MergedHeaderCellSpansItsColumns) {
  PreparedPage p(1500, 660, 300);
  ASSERT_TRUE(p.load(ruledTable("table3x4merged", kCols, kRows, true)));
  ASSERT_TRUE(p.prepare());
  const Found f = findTables(p);
  ASSERT_EQ(f.tables, 1u);
  const DA_TABLECAND* k = f.first;
  ASSERT_EQ(k->xAxis.count, 4);
  ASSERT_EQ(k->yAxis.count, 3);
  std::set<Span> want = {{0, 0, 0, 0}, {1, 0, 2, 0}, {3, 0, 3, 0}};
  for (int r = 1; r < 3; ++r)
    for (int c = 0; c < 4; ++c) want.insert({c, r, c, r});
  EXPECT_EQ(spansOf(k), want);
}

// A table drawn against the page's left edge: the first column's separator margin reaches
// past position 0, and its cells still start at column 0 (an index that wrapped in 16 bits
// gave them a first column of -1).
TEST(TableRecognition, TableAtThePageEdgeStartsAtColumnZero) {
  std::string draw;
  for (int y : {0, 30, 60, 90})
    draw += " -draw 'rectangle 0," + std::to_string(y) + " 240," + std::to_string(y) + "'";
  for (int x : {0, 80, 160, 240})
    draw += " -draw 'rectangle " + std::to_string(x) + ",0 " + std::to_string(x) + ",90'";
  PreparedPage p(300, 120);
  ASSERT_TRUE(p.load(drawPage("edgetable", 300, 120, 75, draw)));
  ASSERT_TRUE(p.prepare());
  const Found f = findTables(p);
  ASSERT_EQ(f.tables, 1u);
  const DA_TABLECAND* k = f.first;
  ASSERT_EQ(k->xAxis.count, 3);
  ASSERT_EQ(k->yAxis.count, 3);
  for (const DA_TABLECELL* c = k->cellFirst; c; c = c->next) {
    EXPECT_LE(c->firstCol, c->lastCol);
    EXPECT_LT(c->lastCol, k->xAxis.count);
    EXPECT_LE(c->firstRow, c->lastRow);
    EXPECT_LT(c->lastRow, k->yAxis.count);
  }
  EXPECT_EQ(spansOf(k).size(), 9u);
  EXPECT_TRUE(spansOf(k).count({0, 0, 0, 0}));
}

// 256 columns of holes make no table; 255 do.
TEST(TableRecognition, AGridOf256ColumnsIsNoTable) {
  for (int columns : {255, 256}) {
    const int pitch = 11, w = columns * pitch + 1;
    std::string draw = "-draw 'rectangle 0,10 " + std::to_string(w - 1) +
                       ",10' -draw 'rectangle 0,31 " + std::to_string(w - 1) + ",31'";
    for (int c = 0; c <= columns; ++c)
      draw += " -draw 'rectangle " + std::to_string(c * pitch) + ",10 " +
              std::to_string(c * pitch) + ",31'";
    PreparedPage p(w + 20, 50);
    ASSERT_TRUE(p.load(drawPage("columns" + std::to_string(columns), w + 20, 50, 75, draw)));
    ASSERT_TRUE(p.prepare());
    const Found f = findTables(p);
    EXPECT_EQ(f.tables, columns == 255 ? 1u : 0u) << columns;
    if (f.first) {
      EXPECT_EQ(f.first->xAxis.count, 255);
    }
  }
}

// The ruled tables through the whole engine: one kind-13 record of 3 rows and 4 columns whose
// grid block holds the drawn lines, and its cells as kind-14 children (cell code 15, 1-based
// first and last column and row); the merged header cell spans columns 2 and 3.
struct TablePage {
  const char* name;
  bool merged;
};
constexpr TablePage kTablePages[] = {{"table3x4", false}, {"table3x4merged", true}};
void PrintTo(const TablePage& c, std::ostream* os) { *os << c.name; }

class TableRecords : public ::testing::TestWithParam<TablePage> {};

TEST_P(TableRecords, TableGoesOutWithItsGridAndCells) {
  const TablePage& c = GetParam();
  // A file of its own: the grid tests draw the same tables, maybe at the same time.
  const PageRun run =
      runDrawn(ruledTable(std::string(c.name) + "_records", kCols, kRows, c.merged), 300);
  const std::vector<DaofRec> recs = daofRecords(run.daof);
  const std::vector<DaofRec> tables = ofKind(recs, DAOF_KIND_TABLE);
  ASSERT_EQ(tables.size(), 1u);
  const DaofRec& t = tables[0];
  EXPECT_EQ(t.raw[DAOF_R_TABLE_GRID], 1);
  EXPECT_EQ(t.raw[DAOF_R_TABLE_COLUMNS], 4);
  EXPECT_EQ(t.raw[DAOF_R_TABLE_ROWS], 3);
  std::set<Span> want;
  for (int r = 1; r <= 3; ++r)
    for (int col = 1; col <= 4; ++col)
      if (!c.merged || r != 1 || col < 2 || col > 3) want.insert({col, r, col, r});
  if (c.merged) want.insert({2, 1, 3, 1});
  std::set<Span> got;
  for (const DaofRec& r : recs) {
    if (r.parent != t.id) continue;
    EXPECT_EQ(r.kind, DAOF_KIND_AREA);
    EXPECT_EQ(r.raw[DAOF_R_CELL_CODE], 15);
    got.insert({r.raw[DAOF_R_CELL_FIRST_COLUMN], r.raw[DAOF_R_CELL_FIRST_ROW],
                r.raw[DAOF_R_CELL_LAST_COLUMN], r.raw[DAOF_R_CELL_LAST_ROW]});
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(rdLe16(t.raw + DAOF_R_TABLE_CELLS), want.size());
  // The grid block: its boundaries on the drawn lines, within a working pixel.
  const uint32_t blk = rdLe32(t.raw + DAOF_R_BLOCK);
  ASSERT_GT(blk, 0u);
  ASSERT_LT(blk + 16 + 4 + 2 * (kCols.size() + kRows.size()), run.daof.size());
  EXPECT_EQ(rdLe32(run.daof.data() + blk), DAOF_BLOCK_GRID);
  const uint8_t* body = run.daof.data() + blk + 16;
  EXPECT_EQ(rdLe32(body), DAOF_gridBodyBytes(4, 3));
  for (size_t i = 0; i < kCols.size(); ++i) EXPECT_NEAR(rdLe16(body + 4 + 2 * i), kCols[i], 4) << i;
  for (size_t i = 0; i < kRows.size(); ++i)
    EXPECT_NEAR(rdLe16(body + 4 + 2 * (kCols.size() + i)), kRows[i], 4) << i;
}

INSTANTIATE_TEST_SUITE_P(Pages, TableRecords, ::testing::ValuesIn(kTablePages),
                         [](const auto& info) { return std::string(info.param.name); });

// Borderless columns of text form no ruling and have no holes to link: no candidate.
TEST(TableRecognition, AlignedColumnsWithoutRulesAreNoTable) {
  std::string draw = "-pointsize 10";
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      draw += " -annotate +" + std::to_string(100 + 350 * c) + "+" + std::to_string(150 + 100 * r) +
              " 'Item" + std::to_string(r) + std::to_string(c) + "'";
  const std::string pbm = drawPage("borderless", 1300, 600, 300, draw);
  const PageRun run = runDrawn(pbm, 300);
  EXPECT_TRUE(ofKind(daofRecords(run.daof), DAOF_KIND_TABLE).empty());
}

// A frame whose rows are ruled but whose columns of words are not: the holes are the rows,
// linked one above the other, and the table found has one column; the aligned columns inside a
// row are no grid of their own.
TEST(TableRecognition, RowsRuledColumnsAlignedIsOneColumn) {
  std::string draw =
      "-pointsize 10 -draw 'rectangle 100,100 1302,102' -draw 'rectangle 100,460 "
      "1302,462' -draw 'rectangle 100,100 102,462' -draw 'rectangle 1300,100 "
      "1302,462' -draw 'rectangle 100,220 1302,222' -draw 'rectangle 100,340 1302,342'";
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      draw += " -annotate +" + std::to_string(130 + 300 * c) + "+" + std::to_string(175 + 120 * r) +
              " 'Item" + std::to_string(r) + std::to_string(c) + "'";
  PreparedPage p(1500, 660, 300);
  ASSERT_TRUE(p.load(drawPage("rowsonly", 1500, 660, 300, draw)));
  ASSERT_TRUE(p.prepare());
  const Found f = findTables(p);
  ASSERT_EQ(f.tables, 1u);
  EXPECT_EQ(f.first->xAxis.count, 1);
  EXPECT_EQ(f.first->yAxis.count, 3);
  EXPECT_EQ(spansOf(f.first), (std::set<Span>{{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 2}}));
}

// Two holes side by side make a table only when their heights are within 90 % of each other.
TEST(TableRecognition, TwoCellsOfUnlikeHeightsAreNoTable) {
  for (int right : {35, 36}) {
    const std::string draw =
        "-draw 'rectangle 20,20 146,63' -fill white -draw 'rectangle 22,22 "
        "81,61' -draw 'rectangle 85,22 144," +
        std::to_string(21 + right) + "'";
    PreparedPage p(200, 100);
    ASSERT_TRUE(p.load(drawPage("pair" + std::to_string(right), 200, 100, 75, draw)));
    ASSERT_TRUE(p.prepare());
    const Found f = findTables(p);
    EXPECT_EQ(f.tables, right == 36 ? 1u : 0u) << right;
  }
}

TEST(TableRecognition, GapStatisticsDoNotWrap) {
  DA_TABLEAXIS a{};
  a.gapHist[100 + 3] = 30000;
  a.gapHist[100 + 4] = 30000;
  TBL_gapStats(&a);
  EXPECT_EQ(a.modeGap, 3);
  EXPECT_EQ(a.meanGap, 3);
  EXPECT_EQ(a.gapVariance, 0u);  // 0.25, truncated; in 32 bits the square of the sum wrapped
  DA_TABLEAXIS b{};
  b.gapHist[100 - 5] = 2;
  b.gapHist[100 + 5] = 2;
  TBL_gapStats(&b);
  EXPECT_EQ(b.modeGap, -5);
  EXPECT_EQ(b.meanGap, 0);
  EXPECT_EQ(b.gapVariance, 25u);
  DA_TABLEAXIS none{};
  TBL_gapStats(&none);
  EXPECT_EQ(none.modeGap, 0);
  EXPECT_EQ(none.gapVariance, 0u);
}

// A hand-made 3 x 2 grid: regions whose spans overlap end in one cell covering the union, and
// a later region inside that union joins it too.
TEST(TableCells, OverlappingSpansMergeIntoOneCell) {
  Engine e;
  auto* k = static_cast<DA_TABLECAND*>(LAE_poolTake(e.ctx, sizeof(DA_TABLECAND)));
  std::memset(static_cast<void*>(k), 0, sizeof *k);
  k->xAxis.count = 3;
  k->yAxis.count = 2;
  DA_GRIDENTRY* entries = static_cast<DA_GRIDENTRY*>(LAE_poolTake(e.ctx, 6 * sizeof(DA_GRIDENTRY)));
  std::memset(static_cast<void*>(entries), 0, 6 * sizeof(DA_GRIDENTRY));
  DA_GRIDENTRY* columns[3] = {entries, entries + 2, entries + 4};
  k->grid = columns;
  auto place = [&](int c0, int r0, int c1, int r1) {
    DA_REGION* x = e.leaf(c0 * 10, r0 * 10, c1 * 10 + 9, r1 * 10 + 9, 0);
    x->detail = LAE_newDetail(e.ctx);
    DA_PLACEMENT p{};
    p.region = x;
    p.firstCol = uint16_t(c0), p.firstRow = uint16_t(r0), p.lastCol = uint16_t(c1),
    p.lastRow = uint16_t(r1);
    p.single = c0 == c1 && r0 == r1;
    EXPECT_EQ(TBL_addCell(e.ctx, k, x, &p), 1);
    return x;
  };
  DA_REGION* a = place(0, 0, 1, 0);
  DA_REGION* b = place(1, 0, 1, 1);
  ASSERT_NE(k->cellFirst, nullptr);
  EXPECT_EQ(k->cellFirst->next, nullptr);
  DA_TABLECELL* j = k->cellFirst;
  EXPECT_EQ(j->regionCount, 2u);
  EXPECT_EQ(std::make_tuple(j->firstCol, j->firstRow, j->lastCol, j->lastRow),
            std::make_tuple(0, 0, 1, 1));
  DA_REGION* c = place(0, 1, 0, 1);
  EXPECT_EQ(k->cellFirst, j);
  EXPECT_EQ(j->next, nullptr);
  EXPECT_EQ(j->regionCount, 3u);
  EXPECT_EQ(j->contentRegion, nullptr);
  for (DA_REGION* x : {a, b, c}) EXPECT_EQ(x->detail->cell, j);
  DA_REGION* d = place(2, 0, 2, 0);
  EXPECT_NE(k->cellFirst, j);
  EXPECT_EQ(d->detail->cell, k->cellFirst);
  // The anchor of each cell covers its span.
  EXPECT_EQ(TBL_gridFind(k->grid, 0, 0, 1, 1), &k->grid[1][1]);
  EXPECT_EQ(k->grid[1][1].cell, j);
  EXPECT_EQ(TBL_gridFind(k->grid, 2, 0, 2, 0), &k->grid[2][0]);
  EXPECT_EQ(TBL_gridFind(k->grid, 2, 1, 2, 1), nullptr);
}

// A frame holding one paragraph frames it; a frame divided in four, whose largest hole keeps
// away from two of its sides, frames nothing.
TEST(TableRecognition, AFrameAroundOneRegionFramesIt) {
  for (bool divided : {false, true}) {
    const std::string draw =
        std::string("-pointsize 10 -annotate +130+180 'Framed words here' ") +
        "-fill none -stroke black -strokewidth 4 -draw 'rectangle 100,100 900,300'" +
        (divided ? " -draw 'line 500,100 500,300' -draw 'line 100,200 900,200'" : "");
    PreparedPage p(1000, 400, 300);
    ASSERT_TRUE(p.load(drawPage(divided ? "dividedframe" : "frame", 1000, 400, 300, draw)));
    ASSERT_TRUE(p.prepare());
    DA_REGION* box = p.largestInk();
    ASSERT_NE(box, nullptr);
    box->detail = LAE_newDetail(p.ctx);
    std::vector<DA_REGION*> arr = holesOf(p.ctx, box);
    uint32_t framed = 9;
    ASSERT_EQ(TBL_frameInnerRegion(p.ctx, box, arr.data(), &framed), 1);
    EXPECT_EQ(framed, divided ? 0u : 1u);
    if (!divided) {
      EXPECT_EQ(arr[0]->cls, DA_CLASS_INNERPENDING);
      EXPECT_TRUE(arr[0]->leafFlags & DA_LEAF_TABLETAKEN);
    }
  }
}

}  // namespace
