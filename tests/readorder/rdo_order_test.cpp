// tests/readorder/rdo_order_test.cpp: the reading order end to end: synthetic DAOFs with their
// bilevel pages (text blocks drawn as rows of ink blobs), records handed in shuffled, the order
// read back from the renumbered DAOF. Fixed layouts check the main rules (columns, headings,
// foot lines, long and short rules, vertical writing, table cells); generated Manhattan layouts
// give an exact-order rate and Kendall's tau; damaged inputs and small arenas check the failure
// paths with the DAOF left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../daof/daof_build.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "readorder/readorder.h"

namespace {

constexpr int kLineH = 24;
constexpr int kLineGap = 14;
constexpr int kDpi = 200;

struct Rng {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

struct Region {
  Region(uint16_t k, int x0, int y0, int width, int height)
      : kind(k), x(x0), y(y0), w(width), h(height) {}
  uint16_t kind;
  int x, y, w, h;
  int rank = -1;         // place in the expected order of the text; -1 for other regions
  uint8_t dir = 1;       // DAOF text direction: 1 horizontal, 2 vertical
  int lineH = kLineH;
  int cell = -1;         // table cell the text sits in
  uint8_t rows = 0, columns = 0;  // of a gridded table
  std::vector<Region> children;
};

struct Page {
  int w, h;
  std::vector<uint8_t> bits;
  int stride;
  Page(int width, int height) : w(width), h(height), stride((width + 31) / 32 * 4) {
    bits.assign(static_cast<size_t>(stride) * height, 0);
  }
  void ink(int x0, int y0, int bw, int bh) {
    for (int y = std::max(0, y0); y < std::min(h, y0 + bh); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x0 + bw); ++x)
        bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  IMGDESC desc() {
    IMGDESC d{};
    d.pixels = bits.data();
    d.stride = stride;
    d.width = static_cast<uint32_t>(w);
    d.height = static_cast<uint32_t>(h);
    d.xdpi = d.ydpi = kDpi;
    return d;
  }
};

// Lines of word blobs across the box (down the box, for vertical writing).
void drawText(Page& p, const Region& r, Rng& rng) {
  const int pitch = r.lineH + kLineGap * r.lineH / kLineH;
  const bool vertical = r.dir == 2;
  const int along = vertical ? r.h : r.w, across = vertical ? r.w : r.h;
  for (int l = 0; l + r.lineH <= across; l += pitch) {
    for (int a = 0; a < along;) {
      const int word = std::min(rng.in(3, 8) * r.lineH / 2, along - a);
      if (vertical) p.ink(r.x + r.w - l - r.lineH, r.y + a, r.lineH, word);
      else p.ink(r.x + a, r.y + l, word, r.lineH);
      a += word + r.lineH / 2;
    }
  }
}

void draw(Page& p, const Region& r, Rng& rng) {
  if (DAOF_isText(r.kind)) drawText(p, r, rng);
  else if (r.kind == DAOF_KIND_PICTURE) {
    for (int i = 0; i < 40; ++i) p.ink(r.x + rng.in(0, r.w - 20), r.y + rng.in(0, r.h - 20), 20, 20);
  } else if (r.kind >= DAOF_KIND_HRULE && r.kind <= DAOF_KIND_SRULE) {
    p.ink(r.x, r.y, r.w, r.h);
  }
  for (const Region& c : r.children) draw(p, c, rng);
}

void flatten(const Region& r, std::vector<TestRecord>& out, std::vector<const Region*>& src) {
  out.push_back(TestRecord{r.kind, static_cast<uint16_t>(r.children.size()), 0,
                           static_cast<uint16_t>(r.x), static_cast<uint16_t>(r.y),
                           static_cast<uint16_t>(r.w), static_cast<uint16_t>(r.h)});
  src.push_back(&r);
  for (const Region& c : r.children) flatten(c, out, src);
}

struct Result {
  Region root{DAOF_KIND_AREA, 0, 0, 0, 0};  // owns the regions the order points at
  int32_t rc = 0;
  std::vector<const Region*> order;  // every record after the page, in the new record order
};

// Orders a page of `regions`, handed in shuffled; the regions are found again by their boxes.
Result orderPage(Page& page, std::vector<Region> regions, uint32_t seed) {
  Rng rng{seed};
  for (size_t i = regions.size(); i > 1; --i) std::swap(regions[i - 1], regions[rng.next() % i]);
  Result res;
  Region& root = res.root;
  root.w = page.w;
  root.h = page.h;
  root.children = regions;
  for (const Region& r : root.children) draw(page, r, rng);
  std::vector<TestRecord> recs;
  std::vector<const Region*> src;
  flatten(root, recs, src);
  std::vector<uint8_t> d = buildDaof(recs);
  wrLe16(d.data() + DAOF_H_WIDTH, static_cast<uint16_t>(page.w));
  wrLe16(d.data() + DAOF_H_HEIGHT, static_cast<uint16_t>(page.h));
  for (size_t i = 0; i < src.size(); ++i) {
    uint8_t* rec = DAOF_record(d.data(), static_cast<uint32_t>(i));
    if (DAOF_isText(src[i]->kind)) rec[DAOF_R_TEXT_DIRECTION] = src[i]->dir;
    if (src[i]->rows) {
      rec[DAOF_R_TABLE_GRID] = 1;
      rec[DAOF_R_TABLE_ROWS] = src[i]->rows;
      rec[DAOF_R_TABLE_COLUMNS] = src[i]->columns;
    }
  }
  std::vector<uint8_t> work(8 << 20);
  IMGDESC img = page.desc();
  res.rc = RDO_orderDaof(&img, 0, work.data(), work.size(), DAOF_of(d.data()));
  EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL), DAOF_OK);
  for (uint32_t i = 1; i < DAOF_count(d.data()); ++i) {
    const uint8_t* r = DAOF_record(d.data(), i);
    for (size_t k = 1; k < src.size(); ++k) {
      if (src[k]->x == rdLe16(r + DAOF_R_X) && src[k]->y == rdLe16(r + DAOF_R_Y) &&
          src[k]->w == rdLe16(r + DAOF_R_WIDTH) && src[k]->kind == DAOF_kind(r)) {
        res.order.push_back(src[k]);
        break;
      }
    }
  }
  return res;
}

std::vector<int> textRanks(const Result& r) {
  std::vector<int> out;
  for (const Region* g : r.order)
    if (g->rank >= 0) out.push_back(g->rank);
  return out;
}

std::vector<int> iota(int n) {
  std::vector<int> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
  return v;
}

Region text(int x, int y, int w, int lines, int rank, int lineH = kLineH) {
  const int pitch = lineH + kLineGap * lineH / kLineH;
  Region r{DAOF_KIND_TEXT, x, y, w, lines * pitch - (pitch - lineH)};
  r.rank = rank;
  r.lineH = lineH;
  return r;
}

int textHeight(int lines, int lineH = kLineH) {
  const int pitch = lineH + kLineGap * lineH / kLineH;
  return lines * pitch - (pitch - lineH);
}

// Two columns of paragraphs; `heading` adds a full-width line above, `number` a page number.
std::vector<Region> twoColumns(bool heading, bool number, int* count) {
  std::vector<Region> r;
  int rank = 0;
  if (heading) r.push_back(text(100, 100, 1454, 1, rank++, 48));
  const int lines[2][3] = {{5, 8, 4}, {7, 3, 6}};
  for (int c = 0; c < 2; ++c) {
    int y = 200;
    for (int k = 0; k < 3; ++k) {
      r.push_back(text(100 + c * 757, y, 697, lines[c][k], rank++));
      y += textHeight(lines[c][k]) + 40;
    }
  }
  if (number) r.push_back(text(797, 2200, 60, 1, rank++));
  *count = rank;
  return r;
}

TEST(ReadOrderPage, TwoColumnsHeadingAndPageNumber) {
  struct {
    const char* name;
    bool heading, number;
  } cases[] = {{"two columns", false, false},
               {"heading over two columns, page number at the foot", true, true}};
  for (const auto& c : cases) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      int n = 0;
      Page page(1654, 2339);
      const Result r = orderPage(page, twoColumns(c.heading, c.number, &n), seed);
      ASSERT_EQ(r.rc, 0) << c.name;
      EXPECT_EQ(textRanks(r), iota(n)) << c.name << " seed " << seed;
    }
  }
}

TEST(ReadOrderPage, LongVerticalRuleSplitsThePageAndAShortOneDoesNot) {
  // Left paragraphs L0, L1, right R0, R1, and a wide paragraph F under both whose centre lies
  // left of the gutter. Cut at a long rule, the left side (with F) is read first; otherwise F
  // closes the page after both columns.
  auto layout = [](int ruleTop, int ruleHeight) {
    std::vector<Region> r;
    r.push_back(text(100, 200, 650, 6, 0));
    r.push_back(text(100, 500, 650, 6, 0));
    r.push_back(text(850, 200, 650, 6, 0));
    r.push_back(text(850, 500, 650, 6, 0));
    r.push_back(text(100, 900, 1280, 4, 0));
    r.push_back(Region{DAOF_KIND_VRULE, 796, ruleTop, 4, ruleHeight});
    return r;
  };
  struct {
    const char* name;
    int top, height;
    std::vector<int> order;  // by the index in the layout
  } cases[] = {
      {"rule over 95 % of the page height", 50, 2240, {0, 1, 4, 2, 3}},
      {"rule under 60 % of the page height", 190, 640, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    std::vector<Region> regions = layout(c.top, c.height);
    for (size_t i = 0; i < 5; ++i) regions[i].rank = static_cast<int>(i);
    Page page(1654, 2339);
    const Result r = orderPage(page, regions, 7);
    ASSERT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(textRanks(r), c.order) << c.name;
  }
}

TEST(ReadOrderPage, VerticalWritingReadsRightToLeft) {
  // Two tiers of three vertical blocks; each tier is read from the right.
  std::vector<Region> r;
  int rank = 0;
  for (int tier = 0; tier < 2; ++tier) {
    for (int k = 0; k < 3; ++k) {
      Region b{DAOF_KIND_TEXT, 1200 - 450 * k, 150 + tier * 1000, 5 * (kLineH + kLineGap), 800};
      b.dir = 2;
      b.rank = rank++;
      r.push_back(b);
    }
  }
  Page page(1654, 2339);
  const Result res = orderPage(page, r, 5);
  ASSERT_EQ(res.rc, 0);
  EXPECT_EQ(textRanks(res), iota(rank));
}

TEST(ReadOrderPage, TableTextKeepsItsOrderWithinEachCell) {
  // A table of 2 x 3 cells, each with two stacked text blocks.
  Region table{DAOF_KIND_TABLE, 100, 300, 1400, 900};
  int rank = 0;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 2; ++col) {
      Region cell{DAOF_KIND_AREA, 100 + 700 * col, 300 + 300 * row, 700, 300};
      for (int k = 0; k < 2; ++k) {
        Region t = text(cell.x + 20, cell.y + 20 + 130 * k, 600, 2, rank++);
        t.cell = row * 2 + col;
        cell.children.push_back(t);
      }
      table.children.push_back(cell);
    }
  }
  Page page(1654, 2339);
  const Result res = orderPage(page, {table, text(100, 100, 1400, 3, -1)}, 3);
  ASSERT_EQ(res.rc, 0);
  std::vector<int> last(6, -1);
  for (const Region* g : res.order) {
    if (g->cell < 0) continue;
    EXPECT_GT(g->rank, last[static_cast<size_t>(g->cell)]) << "cell " << g->cell;
    last[static_cast<size_t>(g->cell)] = g->rank;
  }
}

TEST(ReadOrderPage, CrossingFullPageRulesGiveFourAreasReadInBands) {
  // Without the rules the four blocks are two columns; cut into four areas they read in rows.
  auto layout = [](bool rules) {
    std::vector<Region> r;
    const int xs[4] = {100, 900, 100, 900}, ys[4] = {200, 200, 1300, 1300};
    for (int i = 0; i < 4; ++i) {
      r.push_back(text(xs[i], ys[i], 650, 6, i));
    }
    if (rules) {
      r.push_back(Region{DAOF_KIND_VRULE, 820, 40, 4, 2260});
      r.push_back(Region{DAOF_KIND_HRULE, 40, 1200, 1580, 4});
    }
    return r;
  };
  Page a(1654, 2339), b(1654, 2339);
  const Result cut = orderPage(a, layout(true), 11);
  const Result plain = orderPage(b, layout(false), 11);
  ASSERT_EQ(cut.rc, 0);
  ASSERT_EQ(plain.rc, 0);
  EXPECT_EQ(textRanks(cut), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(textRanks(plain), (std::vector<int>{0, 2, 1, 3}));
}

TEST(ReadOrderPage, SmallTextInAPictureAreaIsReadLast) {
  // An area of a picture holds a small label above a larger text: the label is numbered apart,
  // after everything else, so it follows the text below it.
  Region picture{DAOF_KIND_PICTURE, 100, 900, 800, 600};
  Region area{DAOF_KIND_AREA, 150, 950, 300, 300};
  area.children.push_back(text(160, 960, 100, 1, 1));
  area.children.push_back(text(160, 1100, 280, 2, 0));
  picture.children.push_back(area);
  Page page(1654, 2339);
  const Result r = orderPage(page, {picture, text(100, 200, 1400, 4, -1)}, 4);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(textRanks(r), (std::vector<int>{0, 1}));
}

TEST(ReadOrderPage, TableInATextColumnIsReadAsText) {
  // A table of 8 rows as wide as the paragraph above it and 2 line sizes below it is read in
  // the column's flow, not after it.
  Region table{DAOF_KIND_TABLE, 100, 200 + textHeight(5) + 48, 1000, 8 * 50};
  table.rows = 8;
  table.columns = 2;
  int rank = 1;
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 2; ++col) {
      Region cell{DAOF_KIND_AREA, 100 + 500 * col, table.y + 50 * row, 500, 50};
      cell.children.push_back(text(cell.x + 10, cell.y + 13, 300, 1, rank++));
      table.children.push_back(cell);
    }
  }
  std::vector<Region> page1 = {text(100, 200, 1000, 5, 0), table,
                               text(100, table.y + table.h + 48, 1000, 5, rank)};
  Page page(1654, 2339);
  const Result r = orderPage(page, page1, 9);
  ASSERT_EQ(r.rc, 0);
  const std::vector<int> got = textRanks(r);
  ASSERT_EQ(got.size(), 18u);
  EXPECT_EQ(got.front(), 0);
  EXPECT_EQ(got.back(), 17);
}

// ---- Generated Manhattan layouts ---------------------------------------------------------------

struct Generated {
  std::vector<Region> regions;
  int count = 0;
  int columns = 1;
  bool gutterRules = false;
};

Generated generate(uint32_t seed) {
  Rng rng{seed * 7919u + 17u};
  Generated g;
  g.columns = 1 + static_cast<int>(seed % 3);
  g.gutterRules = g.columns > 1 && rng.in(0, 3) == 0;
  const int left = 100, textWidth = 1454, gutter = 60;
  const int colWidth = (textWidth - gutter * (g.columns - 1)) / g.columns;
  int top = 120, rank = 0;
  if (rng.in(0, 1)) {
    const int w = textWidth * rng.in(60, 95) / 100;
    g.regions.push_back(text(left, top, w, 1, rank++, 48));
    top += 48 + 40;
    if (rng.in(0, 2) == 0) {
      g.regions.push_back(Region{DAOF_KIND_HRULE, left, top, textWidth, 4});
      top += 4 + 40;
    }
  }
  const int bottom = 1800;  // the columns stay above the page's bottom fifth
  for (int c = 0; c < g.columns; ++c) {
    const int x = left + c * (colWidth + gutter);
    int y = top + (c > 0 ? rng.in(0, 1) * 60 : 0);
    bool picture = rng.in(0, 2) == 0;
    while (true) {
      if (picture && y + 420 < bottom && rng.in(0, 1)) {
        picture = false;
        const int ph = rng.in(200, 300);
        g.regions.push_back(Region{DAOF_KIND_PICTURE, x, y, colWidth, ph});
        y += ph + 16;
        g.regions.push_back(text(x, y, colWidth * rng.in(30, 60) / 100, 1, rank++));
        y += kLineH + 40;
        continue;
      }
      const int lines = rng.in(2, 9);
      if (y + textHeight(lines) > bottom) break;
      g.regions.push_back(text(x, y, colWidth, lines, rank++));
      y += textHeight(lines) + rng.in(30, 50);
    }
    if (g.gutterRules && c > 0)
      g.regions.push_back(Region{DAOF_KIND_VRULE, x - gutter / 2 - 2, top, 4, bottom - top});
  }
  if (rng.in(0, 1)) g.regions.push_back(text(800, 2200, 60, 1, rank++));
  g.count = rank;
  return g;
}

double kendallTau(const std::vector<int>& v) {
  const size_t n = v.size();
  if (n < 2) return 1.0;
  long long concordant = 0, discordant = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) (v[i] < v[j] ? concordant : discordant) += 1;
  return static_cast<double>(concordant - discordant) / static_cast<double>(concordant + discordant);
}

TEST(ReadOrderPage, GeneratedManhattanLayouts) {
  constexpr uint32_t kLayouts = 50;
  int exact = 0, clearExact = 0, clear = 0;
  double tauSum = 0;
  for (uint32_t seed = 0; seed < kLayouts; ++seed) {
    const Generated g = generate(seed);
    Page page(1654, 2339);
    const Result r = orderPage(page, g.regions, seed + 100);
    ASSERT_EQ(r.rc, 0) << seed;
    const std::vector<int> got = textRanks(r);
    ASSERT_EQ(got.size(), static_cast<size_t>(g.count)) << seed;
    const bool right = got == iota(g.count);
    exact += right;
    tauSum += kendallTau(got);
    if (!right) {
      std::printf("[ reading order ] layout %u (%d columns%s): tau %.4f, order", seed, g.columns,
                  g.gutterRules ? ", gutter rules" : "", kendallTau(got));
      for (int v : got) std::printf(" %d", v);
      std::printf("\n");
    }
    if (g.columns <= 2 && !g.gutterRules) {
      ++clear;
      clearExact += right;
      EXPECT_TRUE(right) << "layout " << seed << " (" << g.columns << " columns)";
    }
  }
  std::printf("[ reading order ] %d of %u generated layouts exactly right (%d of %d with one or "
              "two columns and a clear gutter); mean Kendall tau %.4f\n",
              exact, kLayouts, clearExact, clear, tauSum / kLayouts);
}

// ---- Failure paths ---------------------------------------------------------------------------

std::vector<uint8_t> smallDaof() {
  return buildDaof({{14, 4, 0, 0, 0, 640, 480},
                    {1, 0, 0, 20, 20, 280, 100},
                    {1, 0, 0, 340, 20, 280, 100},
                    {4, 1, 0, 20, 200, 300, 200},
                    {1, 0, 0, 40, 220, 100, 30},
                    {6, 0, 0, 20, 420, 600, 4}});
}

TEST(ReadOrderRobustness, DamagedDaofsAndSmallArenas) {
  Page page(640, 480);
  IMGDESC img = page.desc();
  std::vector<uint8_t> work(1 << 20);
  const std::vector<uint8_t> sample = smallDaof();
  struct {
    const char* name;
    uint32_t record, at;
    uint16_t value;
  } cases[] = {
      {"page overstates its children", 0, DAOF_R_AREA_CHILDREN, 9},
      {"picture overstates its children", 3, DAOF_R_FIGURE_CHILDREN, 3},
      {"kind 16", 2, DAOF_R_KIND, 16},
      {"kind 65535", 5, DAOF_R_KIND, 65535},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> d = sample;
    wrLe16(DAOF_record(d.data(), c.record) + c.at, c.value);
    const std::vector<uint8_t> before = d;
    EXPECT_EQ(RDO_orderDaof(&img, 0, work.data(), work.size(), DAOF_of(d.data())), -6) << c.name;
    EXPECT_EQ(d, before) << c.name;
  }
  // Every arena too small for some step fails with the DAOF byte-identical; a big enough one
  // works from an unaligned start.
  bool sawMemory = false;
  for (uint64_t size = 64; size < 400000; size = size * 5 / 4 + 8) {
    std::vector<uint8_t> d = sample;
    const int32_t rc = RDO_orderDaof(&img, 0, work.data() + 3, size, DAOF_of(d.data()));
    if (rc == 0) continue;
    EXPECT_TRUE(rc == -4 || rc == -5) << size << " gave " << rc;
    sawMemory = sawMemory || rc == -4;
    EXPECT_EQ(d, sample) << size;
  }
  EXPECT_TRUE(sawMemory);
  std::vector<uint8_t> d = sample;
  ASSERT_EQ(RDO_orderDaof(&img, 0, work.data() + 5, work.size() - 5, DAOF_of(d.data())), 0);
  EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL), DAOF_OK);
}

}  // namespace

namespace {

// Random trees of every kind with random boxes, some past the page: the call never reads or
// writes out of bounds, answers one of its codes, and leaves a sound DAOF when it succeeds.
TEST(ReadOrderRobustness, RandomTreesAndBoxes) {
  Rng rng{12345};
  Page page(800, 600);
  for (int i = 0; i < 4000; ++i) page.ink(rng.in(0, 790), rng.in(0, 590), rng.in(1, 10), rng.in(1, 10));
  IMGDESC img = page.desc();
  std::vector<uint8_t> work(2 << 20);
  int seen[4] = {};  // done, page only, memory, ordering failed
  for (int round = 0; round < 300; ++round) {
    std::vector<TestRecord> recs = {{14, 0, 0, 0, 0, 800, 600}};
    std::vector<size_t> open = {0};
    const int n = rng.in(1, 60);
    for (int k = 0; k < n; ++k) {
      static const uint16_t kinds[] = {0, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15};
      const uint16_t kind = kinds[rng.next() % 15];
      while (open.size() > 1 && rng.in(0, 3) == 0) open.pop_back();
      ++recs[open.back()].children;
      const bool wild = rng.in(0, 9) == 0;
      recs.push_back(TestRecord{kind, 0, static_cast<uint16_t>(rng.in(0, 5)),
                                static_cast<uint16_t>(wild ? rng.in(0, 65535) : rng.in(0, 780)),
                                static_cast<uint16_t>(wild ? rng.in(0, 65535) : rng.in(0, 580)),
                                static_cast<uint16_t>(wild ? rng.in(0, 65535) : rng.in(0, 400)),
                                static_cast<uint16_t>(wild ? rng.in(0, 65535) : rng.in(0, 300))});
      if (kind == 4 || kind == 5 || kind == 13 || kind == 14 || kind == 15) open.push_back(recs.size() - 1);
    }
    std::vector<uint8_t> d = buildDaof(recs);
    for (uint32_t r = 1; r < DAOF_count(d.data()); ++r)
      if (DAOF_isText(DAOF_kind(DAOF_record(d.data(), r))))
        DAOF_record(d.data(), r)[DAOF_R_TEXT_DIRECTION] = static_cast<uint8_t>(rng.in(0, 3));
    const std::vector<uint8_t> before = d;
    const uint64_t size = rng.in(0, 3) == 0 ? static_cast<uint64_t>(rng.in(64, 200000)) : work.size();
    const int32_t rc = RDO_orderDaof(&img, 0, work.data() + rng.in(0, 7), size - 8, DAOF_of(d.data()));
    ++seen[rc == 0 ? 0 : rc == 1 ? 1 : rc == -4 ? 2 : 3];
    ASSERT_TRUE(rc == 0 || rc == 1 || rc == -4 || rc == -5) << "round " << round << " rc " << rc;
    if (size == work.size()) {
      EXPECT_TRUE(rc == 0 || rc == 1) << "round " << round << " rc " << rc;
    }
    if (rc == 0) {
      EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL), DAOF_OK) << round;
    } else {
      EXPECT_EQ(d, before) << round;
    }
  }
  std::printf("[ reading order ] random trees: %d ordered, %d page only, %d short of memory, %d failed\n",
              seen[0], seen[1], seen[2], seen[3]);
  EXPECT_GT(seen[0], 150);
}

}  // namespace
