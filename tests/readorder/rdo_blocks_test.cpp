// tests/readorder/rdo_blocks_test.cpp: the block step of the reading order: the class table and
// the block tree on hand-made DAOFs, the image check, and the text measures (direction, line
// size, line count) on synthetic bilevel pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../daof/daof_build.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "readorder/rdo_order.h"
#include "readorder/readorder.h"

namespace {

// A bilevel page with rectangles of ink.
struct Bits {
  int32_t stride, width, height;
  std::vector<uint8_t> bits;
  // Rows are rounded up to whole 32-bit words: 640 pixels give 80 bytes, 200 pixels give 28. The
  // bitmap starts out without ink.
  Bits(int32_t w, int32_t h) : stride((w + 31) / 32 * 4), width(w), height(h) {
    bits.assign(static_cast<size_t>(stride) * h, 0);
  }
  // Nothing is clipped, so the rectangle must lie inside the bitmap. Bits are set with OR, which
  // lets rectangles overlap; the leftmost pixel of a byte is its highest bit.
  void ink(int32_t x0, int32_t y0, int32_t w, int32_t h) {
    for (int32_t y = y0; y < y0 + h; ++y)
      for (int32_t x = x0; x < x0 + w; ++x)
        bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  // The row width handed over is the stride in pixels, not the page's width, so it may be larger
  // than what was asked for. The pixels are borrowed: the Bits object has to outlive the returned
  // description.
  RDO_PAGEIMAGE image(int32_t dpi = 200) const {
    return RDO_PAGEIMAGE{bits.data(), stride, stride * 8, height, dpi};
  }
};

// The block tree as text: class, then [text children | other children].
std::string describe(const RDO_BLOCK* b) {
  // Recursion follows two sibling lists per block, text first. "0[1|51]" reads as a root of class
  // 0 with one text child and one picture, whichever of them came first in the DAOF. A block
  // without children is just its number.
  std::string s = std::to_string(b->cls);
  if (!b->leafFirst && !b->boxFirst) return s;
  s += "[";
  for (const RDO_BLOCK* c = b->leafFirst; c; c = c->nextSib) s += describe(c) + (c->nextSib ? "," : "");
  s += "|";
  for (const RDO_BLOCK* c = b->boxFirst; c; c = c->nextSib) s += describe(c) + (c->nextSib ? "," : "");
  return s + "]";
}

// Holds the memory that the block tree lives in. Blocks point to each other and to tree nodes in
// the arena, so work and blocks must neither be resized nor go away while the tree is being read.
struct Built {
  std::vector<uint8_t> work = std::vector<uint8_t>(1 << 20);
  std::vector<uint8_t> daof;
  std::vector<RDO_BLOCK> blocks;
  uint32_t count = 0;
  int32_t rc = 0;
};

// Runs the steps in the order they depend on each other: DAOF bytes, arena, node tree, then a
// block array sized from that tree. It returns void so that ASSERT can be used, and leaves the
// result of the last step in rc for the caller to judge.
void build(Built& out, const std::vector<TestRecord>& recs, int32_t pageW = 640,
           int32_t pageH = 480) {
  out.daof = buildDaof(recs);
  RDO_ARENA* a = RDO_arenaCreate(out.work.data(), out.work.size());
  auto* root = static_cast<RDO_TREENODE*>(RDO_arenaTakeHigh(a, sizeof(RDO_TREENODE)));
  ASSERT_EQ(RDO_buildTree(out.daof.data(), root, a), 0);
  out.blocks.resize(RDO_countBlocks(root) + 1);
  const RDO_RECT rect{0, 0, pageW, pageH};
  out.rc = RDO_makeBlocks(root, out.blocks.data(), static_cast<uint32_t>(out.blocks.size()),
                          &out.count, &rect);
}

// Records are listed parent first, with the kind and the number of direct children; {14, 1}, {1,
// 0} is an area holding one text.
struct ClassCase {
  const char* name;
  std::vector<TestRecord> recs;
  const char* tree;
};

TEST(ReadOrderBlocks, ClassTableOnHandMadeDaofs) {
  // Areas, kind 14, get no block themselves; their contents move up to the nearest enclosing
  // block. Kind 4 becomes 51 on the page but 54 inside a picture or figure, and kind 5 becomes 52
  // or 53 likewise. Within a table, text and pictures from different cells end up in the table's
  // two lists, as in "34[1|51,51]".
  const ClassCase cases[] = {
      {"one text region", {{14, 1}, {1, 0}}, "0[1|]"},
      {"every record kind",
       {{14, 12}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0},
        {12, 0}, {13, 0}, {15, 0}},
       "0[1,81,82|51,52,32,31,31,22,22,34,34]"},
      {"table cells hold text, cell after cell",
       {{14, 1}, {13, 3}, {14, 1}, {1, 0}, {14, 2}, {1, 0}, {1, 0}, {14, 0}},
       "0[|34[1,1,1|]]"},
      {"table cells alternate pictures and text",
       {{14, 1}, {13, 3}, {14, 1}, {4, 0}, {14, 1}, {1, 0}, {14, 1}, {4, 0}},
       "0[|34[1|51,51]]"},
      {"a page area between two pictures",
       {{14, 3}, {4, 0}, {14, 2}, {4, 0}, {1, 0}, {5, 0}},
       "0[1|51,51,52]"},
      {"pictures and figures inside a picture",
       {{14, 1}, {4, 3}, {4, 0}, {5, 0}, {14, 1}, {5, 1}, {4, 0}},
       "0[|51[|54,53,53[|54]]]"},
      {"a figure inside a table is not inner",
       {{14, 1}, {13, 1}, {14, 1}, {5, 0}},
       "0[|34[|52]]"},
      {"records of kind 0 get no block", {{14, 3}, {0, 0}, {1, 0}, {0, 0}}, "0[1|]"},
  };
  for (const ClassCase& c : cases) {
    Built b;
    build(b, c.recs);
    ASSERT_EQ(b.rc, 0) << c.name;
    EXPECT_EQ(describe(&b.blocks[0]), c.tree) << c.name;
    // Besides the tree, the blocks form a flat chain in array order: the index equals the
    // position, and the last next is null.
    for (uint32_t i = 0; i < b.count; ++i) {
      EXPECT_EQ(b.blocks[i].index, i) << c.name;
      EXPECT_EQ(b.blocks[i].next, i + 1 < b.count ? &b.blocks[i + 1] : nullptr) << c.name;
    }
  }
}

// In the first case 50 is below half of 300, so the text gets class 24. The area, 90,000, is above
// 1/100 of the page, 40,000. The tiny area has 10,000, so its text of 90 x 70 = 6,300 passes under
// 7,000 although it is wider than half. On the huge page 25,000,000 is below 26,214,000, and the
// text's 16,000,000 is below 17,500,000.
TEST(ReadOrderBlocks, SmallTextInAPictureArea) {
  // Page 2000 x 2000. Area 300 x 300 inside a picture; text 50 x 20 is small against it.
  const std::vector<TestRecord> inArea = {
      {14, 1, 0, 0, 0, 2000, 2000}, {4, 1, 0, 100, 100, 800, 800},
      {14, 1, 0, 200, 200, 300, 300}, {1, 0, 0, 210, 210, 50, 20}};
  const std::vector<TestRecord> underPicture = {
      {14, 1, 0, 0, 0, 2000, 2000}, {4, 1, 0, 100, 100, 800, 800}, {1, 0, 0, 210, 210, 50, 20}};
  // 160 is just above half of the area's 300, so the text keeps class 1.
  const std::vector<TestRecord> wideText = {
      {14, 1, 0, 0, 0, 2000, 2000}, {4, 1, 0, 100, 100, 800, 800},
      {14, 1, 0, 200, 200, 300, 300}, {1, 0, 0, 210, 210, 160, 20}};
  // An area below 1/100 of the page: the text only has to be below 7/10 of it.
  const std::vector<TestRecord> tinyArea = {
      {14, 1, 0, 0, 0, 2000, 2000}, {4, 1, 0, 100, 100, 800, 800},
      {14, 1, 0, 200, 200, 100, 100}, {1, 0, 0, 200, 200, 90, 70}};
  // Page products past 2^31: the tiny-area rule still applies.
  const std::vector<TestRecord> hugePage = {
      {14, 1, 0, 0, 0, 65535, 40000}, {4, 1, 0, 100, 100, 20000, 20000},
      {14, 1, 0, 200, 200, 5000, 5000}, {1, 0, 0, 200, 200, 4000, 4000}};
  // The same small text and area as in the first case, but without a picture around them, which
  // leaves the text in class 1.
  const std::vector<TestRecord> areaOnPage = {
      {14, 1, 0, 0, 0, 2000, 2000}, {14, 1, 0, 200, 200, 300, 300},
      {1, 0, 0, 210, 210, 50, 20}};
  struct {
    const char* name;
    const std::vector<TestRecord>& recs;
    const char* tree;
  } cases[] = {
      {"area in a picture", inArea, "0[|51[24|]]"},
      {"directly under the picture", underPicture, "0[|51[1|]]"},
      {"text wider than half the area", wideText, "0[|51[1|]]"},
      {"tiny area", tinyArea, "0[|51[24|]]"},
      {"page area beyond 32 bits", hugePage, "0[|51[24|]]"},
      {"area on the page", areaOnPage, "0[1|]"},
  };
  for (const auto& c : cases) {
    Built b;
    // The page rectangle comes from the first record, so the huge page is measured against its own
    // size.
    build(b, c.recs, c.recs[0].w, c.recs[0].h);
    ASSERT_EQ(b.rc, 0) << c.name;
    EXPECT_EQ(describe(&b.blocks[0]), c.tree) << c.name;
  }
}

TEST(ReadOrderBlocks, CountsAndFailures) {
  Built b;
  // Of the three records just kind 6 gets a block; with the root that makes 2.
  build(b, {{14, 2}, {14, 0}, {6, 0}});
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(b.count, 2u);
  Built only;
  // Areas and kind 0 leave nothing below the root, which has a code of its own.
  build(only, {{14, 1}, {14, 1}, {0, 0}});
  EXPECT_EQ(only.rc, RDO_CODE_ONLY_ROOT);
  // The walk never passes the capacity it was given.
  Built small;
  build(small, {{14, 3}, {1, 0}, {1, 0}, {1, 0}});
  std::vector<RDO_BLOCK> two(2);
  // Starting a new arena on the same buffer gives up the tree that build() left there, so
  // small.blocks must not be followed after this.
  RDO_ARENA* a = RDO_arenaCreate(small.work.data(), small.work.size());
  auto* root = static_cast<RDO_TREENODE*>(RDO_arenaTakeHigh(a, sizeof(RDO_TREENODE)));
  ASSERT_EQ(RDO_buildTree(small.daof.data(), root, a), 0);
  const RDO_RECT rect{0, 0, 640, 480};
  uint32_t n = 0;
  EXPECT_EQ(RDO_makeBlocks(root, two.data(), 2, &n, &rect), RDO_CODE_OVER_CAPACITY);
  // Root and three texts would need 4 blocks; the count stops at the 2 that fit.
  EXPECT_EQ(n, 2u);
}

// The page is 640 pixels wide with no spare bits in its rows, so row width and page width
// coincide. That puts the limit for x1 exactly one past it: 641 passes and 642 does not.
TEST(ReadOrderBlocks, ImageCheck) {
  Bits page(640, 480);
  const RDO_PAGEIMAGE good = page.image();
  struct {
    const char* name;
    RDO_PAGEIMAGE img;
    RDO_RECT rect;
    int32_t rc;
  } cases[] = {
      {"whole page", good, {0, 0, 640, 480}, 0},
      {"x1 may reach the row width", good, {0, 0, 641, 480}, 0},
      {"x1 past the row width", good, {0, 0, 642, 480}, 1},
      {"one row more than the image", good, {0, 0, 640, 482}, 1},
      {"no pixels", {nullptr, good.stride, good.rowWidth, 480, 200}, {0, 0, 640, 480}, 1},
      {"dpi 0", {good.bits, good.stride, good.rowWidth, 480, 0}, {0, 0, 640, 480}, 1},
      {"negative stride", {good.bits, -80, -640, 480, 200}, {0, 0, 640, 480}, 1},
      {"negative origin", good, {-1, 0, 640, 480}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(RDO_checkImage(&c.img, &c.rect), c.rc) << c.name;

  // Through the entry: a null pixel pointer is an unusable image, and the DAOF stays.
  std::vector<uint8_t> work(1 << 20);
  std::vector<uint8_t> d = buildDaof({{14, 1, 0, 0, 0, 640, 480}, {1, 0, 0, 10, 10, 100, 30}});
  const std::vector<uint8_t> before = d;
  IMGDESC img{};
  // The zero initialisation leaves the pixel pointer null while the other fields describe a usable
  // page, so the pointer alone causes the refusal.
  img.stride = page.stride;
  img.width = 640;
  img.height = 480;
  img.xdpi = img.ydpi = 200;
  EXPECT_EQ(RDO_orderDaof(&img, 0, work.data(), work.size(), DAOF_of(d.data())), -3);
  // Comparing with the copy shows that a failed call has changed no byte of the DAOF.
  EXPECT_EQ(d, before);
}

// Direction starts at 9, which is none of the directions these tests expect, so a result that was
// not written stands out.
struct Measured {
  int32_t rc;
  uint16_t direction = 9, size = 0, lines = 0;
};

// The arena is new for each call, so no measurement depends on what an earlier one left in it. The
// box is given as x, y, width and height.
Measured measure(const Bits& page, RDO_BOX box) {
  std::vector<uint8_t> work(1 << 16);
  RDO_ARENA* a = RDO_arenaCreate(work.data(), work.size());
  const RDO_PAGEIMAGE img = page.image();
  Measured m{};
  m.rc = RDO_estimateLines(&img, &box, &m.direction, &m.size, &m.lines, a);
  return m;
}

TEST(ReadOrderMeasure, SingleHorizontalLine) {
  // One line of words 40 rows high: ascender stems above and below a dense middle band.
  Bits page(640, 200);
  // Eight words of 40 pixels with gaps of 10 start at x = 64. Their dense band covers rows 60 to
  // 79, while the stems cover rows 50 to 89, the full height of the box.
  for (int32_t x = 64; x < 464; x += 50) {
    page.ink(x, 60, 40, 20);      // the word's middle band
    page.ink(x + 4, 50, 4, 40);   // a stem through ascender and descender rows
    page.ink(x + 24, 50, 4, 40);
  }
  const Measured m = measure(page, {63, 50, 401, 40});
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(m.direction, 0);
  EXPECT_EQ(m.lines, 1);
  EXPECT_EQ(m.size, 40);  // twice the sampled row run
}

TEST(ReadOrderMeasure, ThreeVerticalColumns) {
  // Three columns of 30-pixel characters, 30 pixels apart, 400 rows high.
  Bits page(640, 600);
  // Ten characters stand in a column with 10 empty rows between them, while the columns are 30
  // pixels apart. The closer spacing runs downwards, and direction 1 is expected.
  for (int32_t col = 0; col < 3; ++col)
    for (int32_t y = 100; y + 30 <= 500; y += 40) page.ink(64 + 60 * col, y, 30, 30);
  const Measured m = measure(page, {63, 100, 151, 400});
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(m.direction, 1);
  EXPECT_EQ(m.lines, 3);
  EXPECT_EQ(m.size, 30);
}

TEST(ReadOrderMeasure, UnmeasurableBoxes) {
  Bits page(640, 480);
  page.ink(64, 64, 300, 200);
  // The lower limits are tested from both sides. A box from x = 63 takes one bit of its first
  // byte; 9 pixels then reach to 71, one more byte, and 10 pixels touch a second. The last box is
  // cut to 40 x 80 pixels at the corner, where there is no ink, so it gives 3 and not 1.
  struct {
    const char* name;
    RDO_BOX box;
    int32_t rc;
  } cases[] = {
      {"nine rows", {63, 64, 300, 9}, 1},
      {"ten rows", {63, 64, 300, 10}, 0},
      {"one byte after the first partial one", {63, 64, 9, 100}, 1},
      {"two bytes after it", {63, 64, 10, 100}, 0},
      {"no ink", {400, 300, 200, 100}, 3},
      {"outside the page", {700, 500, 100, 100}, 1},
      {"hanging over the page's corner", {600, 400, 400, 400}, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(measure(page, c.box).rc, c.rc) << c.name;
}

TEST(ReadOrderMeasure, LargeBlocksUseTheirCentre) {
  // 2,000 x 3,000 pixels: only the central 1,024 x 1,022 are looked at, so ink outside it
  // changes nothing.
  Bits a(2048, 3000), b(2048, 3000);
  // The central part runs from x = 488 to 1511 and from row 989 to 2010. Lines start at rows 1000
  // to 1960 in steps of 40, which makes 25, all inside it.
  for (int32_t y = 1000; y < 2000; y += 40) {
    a.ink(504, y, 1040, 24);
    b.ink(504, y, 1040, 24);
  }
  // Both rectangles stop short of the centre, at x = 399 and row 979, yet would swamp the lines if
  // they were counted.
  b.ink(0, 0, 400, 3000);
  b.ink(0, 0, 2000, 980);
  const Measured ma = measure(a, {0, 0, 2000, 3000});
  const Measured mb = measure(b, {0, 0, 2000, 3000});
  ASSERT_EQ(ma.rc, 0);
  EXPECT_EQ(ma.direction, mb.direction);
  EXPECT_EQ(ma.size, mb.size);
  EXPECT_EQ(ma.lines, mb.lines);
  EXPECT_EQ(ma.direction, 0);
  EXPECT_EQ(ma.lines, 25);
}

TEST(ReadOrderMeasure, TextBlocksKeepTheDaofDirection) {
  Bits page(640, 480);
  page.ink(64, 64, 300, 8);
  std::vector<uint8_t> work(1 << 16);
  RDO_ARENA* a = RDO_arenaCreate(work.data(), work.size());
  RDO_TREENODE nodes[4] = {};
  RDO_BLOCK blocks[4] = {};
  const uint16_t cls[4] = {RDO_CLS_ROOT, RDO_CLS_TEXT, RDO_CLS_TEXT, RDO_CLS_PICTURE};
  // Block 2 has the undetermined direction 2, and block 1 comes with a known 0.
  const uint16_t dir[4] = {0, 0, 2, 0};
  for (int i = 0; i < 4; ++i) {
    blocks[i].node = &nodes[i];
    blocks[i].cls = cls[i];
    blocks[i].direction = dir[i];
    blocks[i].x0 = 63;
    blocks[i].y0 = 64;
    blocks[i].width = 300;
    // One row under the limit of ten, so the first pass has to fall back on the values the blocks
    // already have.
    blocks[i].height = 9;  // too low to measure
  }
  const RDO_PAGEIMAGE img = page.image();
  EXPECT_EQ(RDO_measureTextBlocks(&img, blocks, 0, 2, a), RDO_CODE_NO_COUNT);
  ASSERT_EQ(RDO_measureTextBlocks(&img, blocks, 4, 2, a), 0);
  // An unmeasurable text block with a known direction keeps it and gets line size 0; with an
  // undetermined one it is marked as unmeasured.
  EXPECT_EQ(blocks[1].direction, 0);
  EXPECT_EQ(blocks[1].lineSize, 0);
  EXPECT_EQ(blocks[2].direction, 2);
  EXPECT_EQ(blocks[2].lineSize, RDO_LINE_SIZE_UNMEASURED);
  // Root and picture are not text: their direction 0 is replaced by 2, and no size is measured for
  // them.
  for (int i : {0, 3}) {
    EXPECT_EQ(blocks[i].direction, 2) << i;
    EXPECT_EQ(blocks[i].lineSize, RDO_LINE_SIZE_UNMEASURED) << i;
  }
  // Measured: the undetermined block takes the measured direction; its node the line count.
  for (int i : {1, 2}) blocks[i].height = 40;
  blocks[2].direction = 2;
  page.ink(64, 64, 300, 40);
  // The stems lie within the ink drawn just before, so they set no further bits.
  for (int32_t x = 70; x < 360; x += 20) page.ink(x, 64, 4, 40);
  ASSERT_EQ(RDO_measureTextBlocks(&img, blocks, 4, 2, a), 0);
  EXPECT_NE(blocks[2].direction, 2);
  EXPECT_EQ(nodes[2].count, blocks[2].lineCount);
}

}  // namespace

namespace {

TEST(ReadOrderBlocks, BoxesPastThePageAreClippedBeforeMeasuring) {
  // A host's DAOF may hold boxes beyond the image: measured only where they meet it.
  Bits page(640, 480);
  page.ink(0, 0, 640, 480);
  std::vector<uint8_t> work(1 << 20);
  std::vector<uint8_t> d = buildDaof({{14, 3, 0, 0, 0, 640, 480},
                                      {1, 0, 0, 600, 400, 4000, 4000},
                                      {1, 0, 0, 65000, 65000, 535, 535},
                                      {1, 0, 0, 0, 470, 640, 60000}});
  // Record 0 is the area that holds the three texts, so the loop starts at 1.
  for (uint32_t i = 1; i < 4; ++i) DAOF_record(d.data(), i)[DAOF_R_TEXT_DIRECTION] = 0;
  IMGDESC img{};
  img.pixels = page.bits.data();
  img.stride = page.stride;
  img.width = 640;
  img.height = 480;
  img.xdpi = img.ydpi = 200;
  // The first box meets the page in 40 x 80 pixels, the second not at all although its far corner
  // is at 65,535, and the third in its top 10 rows. None of them may make the call fail.
  EXPECT_EQ(RDO_orderDaof(&img, 0, work.data(), work.size(), DAOF_of(d.data())), 0);
  EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL), DAOF_OK);
}

TEST(ReadOrderBlocks, DeepestAcceptedNestingIsOrdered) {
  // Figures nested as deep as the tree builder accepts: every walk below stays bounded.
  std::vector<TestRecord> deep(DAOF_TREE_DEPTH_MAX - 1, TestRecord{DAOF_KIND_FIGURE, 1});
  // The chain needs an area at its top as the page record. With the text added at the bottom it
  // has exactly DAOF_TREE_DEPTH_MAX records, one inside the other.
  deep.front().kind = DAOF_KIND_AREA;
  deep.push_back(TestRecord{DAOF_KIND_TEXT, 0});
  std::vector<uint8_t> d = buildDaof(deep);
  Bits page(640, 480);
  IMGDESC img{};
  img.pixels = page.bits.data();
  img.stride = page.stride;
  img.width = 640;
  img.height = 480;
  img.xdpi = img.ydpi = 200;
  std::vector<uint8_t> work(4 << 20);
  EXPECT_EQ(RDO_orderDaof(&img, 0, work.data(), work.size(), DAOF_of(d.data())), 0);
  // Ordering rewrites the DAOF in place, so a full check afterwards shows that the deep chain is
  // still well formed.
  EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL), DAOF_OK);
}

}  // namespace
