// tests/segment/seg_area_test.cpp: the engine's interface on small drawn pages: capacities and
// states, region checks and clipping, options and thresholds, the projection buffer, a full node
// space, walking and deleting nodes, and the line-finding and cutting rules that a drawing shows.
#include <cstring>

#include "segment/seg_internal.h"
#include "tests/segment/seg_fixture.h"

namespace {

// Blackens columns x to x + w - 1 and rows y to y + h - 1.
void fill(Page& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  for (int32_t r = y; r < y + h; ++r)
    for (int32_t c = x; c < x + w; ++c) p.set(c, r);
}

// A page of blobs in rows: `lines` lines of `perLine` 12 x 20 blobs, 4 pixels apart.
Page blobPage(int32_t lines, int32_t perLine, int32_t dpi = 300) {
  // Line l covers rows 10 + 40 l to 29 + 40 l, so the second line starts at row 50, a number later
  // tests rely on. The margin is 10 pixels at the left and top.
  Page p = blankPage(20 + perLine * 16, 20 + lines * 40, dpi);
  for (int32_t l = 0; l < lines; ++l)
    for (int32_t i = 0; i < perLine; ++i) fill(p, 10 + i * 16, 10 + l * 40, 12, 20);
  return p;
}

// The other options stay 0, which SEG_setRegion resolves to their defaults.
SEG_OPTIONS strips(uint8_t n) {
  SEG_OPTIONS o{};
  o.strips = n;
  return o;
}

}  // namespace

TEST(SegArea, CapacitiesAndCreation) {
  EXPECT_EQ(SEG_areaSize(-1, -1, -1, -1), 1003848u);
  EXPECT_EQ(SEG_areaSize(-1, -1, -1, 0), 741704u);
  EXPECT_EQ(SEG_areaSize(1, 1, 1, 0), 804u);  // the estimate's scratch is the floor
  // 10 lines, 100 characters, 3 strips and 2 extra words: a character node takes 88 + 4 * 2 = 96
  // bytes.
  EXPECT_EQ(SEG_areaSize(10, 100, 3, 2), 264u + 100 * 96 + 10 * 88 + 96);
  EXPECT_EQ(SEG_areaSize(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX), UINT64_MAX);  // no wrap
  // 804 is the least size an area can have, so one byte less is refused and exactly 804 accepted.
  EXPECT_EQ(SEG_createArea(803), nullptr);
  SEG_AREA* a = SEG_createArea(804);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->tag, 1);
  EXPECT_EQ(a->state, SEG_STATE_FRESH);
  EXPECT_EQ(a->owned, 1);
  EXPECT_EQ(a->size, 804u);
  SEG_releaseArea(a);
  SEG_releaseArea(nullptr);
}

// Goes through the states in order: no region, region set and lines started, lines ended. Each
// call made in the wrong state must return its own code.
TEST(SegArea, StateErrors) {
  const Page p = blobPage(2, 4);
  const SEG_IMAGE im = p.image();
  Engine e;
  std::vector<uint8_t> buf(SEG_projectionSize(&im));
  SEG_LINEBUF lb{buf.data(), 0, buf.size()};
  EXPECT_EQ(SEG_startLines(e.area, &lb, 1), SEG_ERR_NO_REGION);
  EXPECT_EQ(SEG_startLines(nullptr, &lb, 1), SEG_ERR_NOT_NODE);
  EXPECT_EQ(SEG_endLines(e.area), SEG_ERR_NOT_STARTED);
  // The refused end is recorded in the area as its last status.
  EXPECT_EQ(SEG_lastStatus(e.area), SEG_ERR_NOT_STARTED);
  EXPECT_EQ(SEG_lastStatus(nullptr), SEG_ERR_NOT_NODE);
  EXPECT_EQ(SEG_findNextLine(e.area), nullptr);
  ASSERT_EQ(e.start(im, {0, 0, p.width, p.height}, strips(255)), 0);
  EXPECT_EQ(SEG_startLines(e.area, &lb, 1), SEG_ERR_STARTED);
  // Unlike the refused end above, a refused second start is returned but not recorded: the status
  // is still that of the successful start.
  EXPECT_EQ(SEG_lastStatus(e.area), 0);
  ASSERT_EQ(SEG_endLines(e.area), 0);
  EXPECT_EQ(SEG_endLines(e.area), SEG_ERR_NOT_STARTED);
  EXPECT_EQ(SEG_startLines(e.area, nullptr, 1), SEG_ERR_NO_BUFFER);
  // A buffer whose used count equals its size counts as no buffer, whereas one with some room but
  // not enough gives the other error below.
  SEG_LINEBUF used{buf.data(), buf.size(), buf.size()};
  EXPECT_EQ(SEG_startLines(e.area, &used, 1), SEG_ERR_NO_BUFFER);
  SEG_LINEBUF tiny{buf.data(), 0, 39};
  EXPECT_EQ(SEG_startLines(e.area, &tiny, 0), SEG_ERR_BUFFER_SMALL);
}

TEST(SegArea, SetRegionRefusals) {
  Page p = blobPage(2, 4);
  const SEG_IMAGE good = p.image();
  const SEG_RECT all{0, 0, p.width, p.height};
  const SEG_OPTIONS opt{};
  const SEG_THRESHOLDS th{};
  Engine e;
  EXPECT_EQ(SEG_setRegion(nullptr, &good, &all, &opt, &th), SEG_ERR_NULL);
  EXPECT_EQ(SEG_setRegion(e.area, nullptr, &all, &opt, &th), SEG_ERR_NULL);
  EXPECT_EQ(SEG_setRegion(e.area, &good, &all, &opt, nullptr), SEG_ERR_NULL);
  // The first byte is the node's tag. An area has tag 1, so a block starting with 3 is refused by
  // its tag alone.
  uint8_t notArea[1024] = {3};
  EXPECT_EQ(SEG_setRegion(reinterpret_cast<SEG_AREA*>(notArea), &good, &all, &opt, &th), SEG_ERR_NOT_AREA);

  // Each case spoils one property of a good image. Values that make no sense give SEG_ERR_IMAGE; a
  // stride or height that is merely beyond the engine's limits gives SEG_ERR_IMAGE_SIZE.
  struct ImageCase {
    const char* name;
    SEG_IMAGE im;
    int32_t want;
  } images[] = {
      {"null pixels", {nullptr, good.stride, good.width, good.height, 300}, SEG_ERR_IMAGE},
      {"stride 0", {good.bits, 0, good.width, good.height, 300}, SEG_ERR_IMAGE},
      {"width 0", {good.bits, good.stride, 0, good.height, 300}, SEG_ERR_IMAGE},
      {"height 0", {good.bits, good.stride, good.width, 0, 300}, SEG_ERR_IMAGE},
      {"width past the stride", {good.bits, 1, 9, good.height, 300}, SEG_ERR_IMAGE},
      {"dpi 0", {good.bits, good.stride, good.width, good.height, 0}, SEG_ERR_IMAGE},
      {"stride too wide", {good.bits, 4096, good.width, good.height, 300}, SEG_ERR_IMAGE_SIZE},
      {"too tall", {good.bits, good.stride, good.width, 32768, 300}, SEG_ERR_IMAGE_SIZE},
  };
  for (const ImageCase& c : images)
    EXPECT_EQ(SEG_setRegion(e.area, &c.im, &all, &opt, &th), c.want) << c.name;

  // The rectangle at -20 with width 20 ends at column 0 and so has nothing inside the image. In
  // the last case x + width does not fit 32 bits and must not wrap round to something acceptable.
  struct RectCase {
    SEG_RECT r;
    int32_t want;
  } rects[] = {
      {{0, 0, 0, 10}, SEG_ERR_RECT},          {{0, 0, 10, -1}, SEG_ERR_RECT},
      {{p.width, 0, 10, 10}, SEG_ERR_RECT},   {{0, p.height, 10, 10}, SEG_ERR_RECT},
      {{-20, 0, 20, 10}, SEG_ERR_RECT},       {{INT32_MAX, 0, INT32_MAX, 5}, SEG_ERR_RECT},
  };
  for (const RectCase& c : rects) EXPECT_EQ(SEG_setRegion(e.area, &good, &c.r, &opt, &th), c.want) << c.r.x;
  EXPECT_EQ(e.area->state, SEG_STATE_FRESH);  // refusals leave the area as it was

  // Options are set by byte offset, so the cases depend on the layout of SEG_OPTIONS: moving a
  // field changes what they test. Some pairs mark a limit, such as 127 accepted and 128 refused at
  // byte 9.
  struct OptCase {
    size_t byte;
    uint8_t value;
    int32_t want;
  } opts[] = {
      {0, 3, SEG_ERR_OPTION},   {1, 9, SEG_ERR_OPTION},   {1, 254, SEG_ERR_OPTION},
      {2, 2, SEG_ERR_OPTION},   {8, 7, SEG_ERR_OPTION},   {9, 128, SEG_ERR_OPTION},
      {9, 127, 0},              {10, 5, SEG_ERR_OPTION},  {11, 3, SEG_ERR_OPTION},
      {11, 6, 0},               {12, 2, SEG_ERR_OPTION},  {13, 77, 0},
  };
  for (const OptCase& c : opts) {
    SEG_OPTIONS o{};
    reinterpret_cast<uint8_t*>(&o)[c.byte] = c.value;
    EXPECT_EQ(SEG_setRegion(e.area, &good, &all, &o, &th), c.want) << c.byte << "=" << int(c.value);
  }
  SEG_OPTIONS sizes{};
  sizes.minSize = 60;  // above the default maximum of 48 points
  EXPECT_EQ(SEG_setRegion(e.area, &good, &all, &sizes, &th), SEG_ERR_OPTION);
  // The minimum of 60 is still set here.
  sizes.maxSize = -1;
  EXPECT_EQ(SEG_setRegion(e.area, &good, &all, &sizes, &th), SEG_ERR_OPTION);

  SEG_THRESHOLDS neg{};
  neg.t[4] = -1;
  EXPECT_EQ(SEG_setRegion(e.area, &good, &all, &opt, &neg), SEG_ERR_THRESHOLD);
  // Threshold 0 may not exceed threshold 1; here 10 > 5. The zeros in the other places are
  // accepted because they ask for defaults.
  SEG_THRESHOLDS crossed{};
  crossed.t[0] = 10, crossed.t[1] = 5;
  EXPECT_EQ(SEG_setRegion(e.area, &good, &all, &opt, &crossed), SEG_ERR_THRESHOLD);
  SEG_THRESHOLDS lateNeg{};
  lateNeg.t[9] = -5;  // beyond the first nine: copied, never checked
  EXPECT_EQ(SEG_setRegion(e.area, &good, &all, &opt, &lateNeg), 0);
}

TEST(SegArea, DefaultsResolveFromTheResolution) {
  Page p = blobPage(1, 2, 400);
  const SEG_IMAGE im = p.image();
  const SEG_RECT all{0, 0, p.width, p.height};
  Engine e;
  SEG_THRESHOLDS th{};
  th.t[12] = 77;
  SEG_OPTIONS o{};
  ASSERT_EQ(SEG_setRegion(e.area, &im, &all, &o, &th), 0);
  // Zeros among the first nine thresholds are replaced by values for the resolution: threshold 1
  // is 48 points at 400 dpi, 48 * 400 / 72 = 266. From the tenth on nothing is filled in, so the
  // 77 comes through and the zeros stay.
  const int32_t want[] = {6, 266, 157, 78, 27, 3, 16, 22, 100, 0, 0, 0, 77, 0, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(e.area->thresholds.t[i], want[i]) << i;
  EXPECT_EQ(e.area->options.minSize, 6);
  EXPECT_EQ(e.area->options.maxSize, 48);
  EXPECT_EQ(e.area->options.cutter, 255);
  EXPECT_EQ(e.area->options.cutterMode, 2);
  EXPECT_EQ(e.area->options.shrink, 255);
  EXPECT_EQ(th.t[0], 0);  // the caller's block is not changed
  // The default minimum size depends on the resolution: still 8 at 300 dpi, 7 at 301 and 6 at 350.
  struct DpiCase {
    int32_t dpi, minSize;
  } dpis[] = {{300, 8}, {350, 6}, {301, 7}, {600, 6}, {72, 8}};
  for (const DpiCase& c : dpis) {
    SEG_IMAGE d = im;
    d.dpi = c.dpi;
    ASSERT_EQ(SEG_setRegion(e.area, &d, &all, &o, &th), 0);
    EXPECT_EQ(e.area->options.minSize, c.minSize) << c.dpi;
  }
}

TEST(SegArea, RegionsAreClippedToTheImage) {
  const Page p = blobPage(3, 6);
  const SEG_IMAGE im = p.image();
  // Clipping cuts the rectangle and does not shift it: from -5 with width 30 it ends at column 25,
  // so it becomes 0 with width 25.
  struct Case {
    SEG_RECT in, want;
  } cases[] = {
      {{-30, -30, p.width + 60, p.height + 60}, {0, 0, p.width, p.height}},
      {{50, 20, 10000, 10000}, {50, 20, p.width - 50, p.height - 20}},
      {{-5, 5, 30, 40}, {0, 5, 25, 40}},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.start(im, c.in, strips(255)), 0);
    EXPECT_EQ(e.area->rect.x, c.want.x);
    EXPECT_EQ(e.area->rect.y, c.want.y);
    EXPECT_EQ(e.area->rect.width, c.want.width);
    EXPECT_EQ(e.area->rect.height, c.want.height);
    e.run();  // must not read outside the image (ASan)
  }
  Engine whole;
  ASSERT_EQ(whole.start(im, {-30, -30, p.width + 60, p.height + 60}, strips(255)), 0);
  EXPECT_EQ(whole.run().size(), 3u);
}

TEST(SegArea, ShrinkToInk) {
  Page p = blankPage(200, 100, 300);
  const SEG_IMAGE im = p.image();
  SEG_OPTIONS shrink{};
  shrink.shrink = 1;
  Engine e;
  // There is no ink to shrink to, so the rectangle would be empty and is refused.
  EXPECT_EQ(e.start(im, {0, 0, 200, 100}, shrink), SEG_ERR_RECT);
  EXPECT_EQ(SEG_startLines(e.area, nullptr, 1), SEG_ERR_NO_REGION);  // a half-set region
  // Without shrinking the same blank page is a valid region; the lack of ink shows only when lines
  // are looked for, as SEG_NOTHING and not as an error.
  ASSERT_EQ(e.start(im, {0, 0, 200, 100}, SEG_OPTIONS{}), 0);
  EXPECT_EQ(SEG_findNextLine(e.area), nullptr);
  EXPECT_EQ(SEG_lastStatus(e.area), SEG_NOTHING);

  fill(p, 37, 21, 50, 30);
  const SEG_IMAGE inked = p.image();
  Engine s;
  ASSERT_EQ(s.start(inked, {0, 0, 200, 100}, shrink), 0);
  // The rectangle becomes exactly the box of the ink, to the pixel and not to whole bytes.
  EXPECT_EQ(s.area->rect.x, 37);
  EXPECT_EQ(s.area->rect.y, 21);
  EXPECT_EQ(s.area->rect.width, 50);
  EXPECT_EQ(s.area->rect.height, 30);
}

TEST(SegArea, StripTables) {
  const Page p = blobPage(2, 40);
  const SEG_IMAGE im = p.image();
  struct Case {
    SEG_RECT r;
    uint8_t strips;
    int32_t want;
  } cases[] = {
      {{3, 0, 5, p.height}, 8, 1},        // columns within one byte: per = 0
      {{0, 0, p.width, p.height}, 4, 4},
      {{5, 0, 200, p.height}, 8, 8},
      {{5, 0, 20, p.height}, 2, 2},
      {{0, 0, p.width, p.height}, 255, 1},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.start(im, c.r, strips(c.strips)), 0);
    ASSERT_EQ(e.area->stripCount, c.want) << c.r.x << "+" << c.r.width;
    const SEG_STRIP* s = SEG_strips(e.area);
    EXPECT_EQ(s[0].start, c.r.x);
    EXPECT_EQ(s[c.want - 1].end, c.r.x + c.r.width);
    for (int k = 1; k < c.want; ++k) {
      // The strips cover the region without gaps or overlap. Inner borders lie on byte boundaries,
      // while the first start and the last end keep the region's own columns.
      EXPECT_EQ(s[k].start, s[k - 1].end);
      EXPECT_EQ(s[k].start % 8, 0);
      // The offset counts bytes from the one that holds the region's first column: in a region
      // starting at column 5, a strip starting at column 16 has offset 2.
      EXPECT_EQ(s[k].offset, uint64_t(s[k].start / 8 - c.r.x / 8));
    }
    // The space for character nodes begins directly behind the strip table, so more strips leave
    // less room for nodes.
    EXPECT_EQ(e.area->charTop, SEG_HEADER_BYTES + SEG_STRIP_BYTES * c.want);
  }
}

TEST(SegArea, ExtraWordsOfCharacterNodes) {
  const Page p = blobPage(1, 3);
  const SEG_IMAGE im = p.image();
  for (uint8_t extra : {uint8_t(0), uint8_t(255), uint8_t(5)}) {
    SEG_OPTIONS o = strips(255);
    o.extraWords = extra;
    Engine e;
    ASSERT_EQ(e.start(im, {0, 0, p.width, p.height}, o), 0);
    const std::vector<SEG_LINE*> lines = e.run();
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<SEG_CHAR*> c = charsOf(lines[0]);
    ASSERT_EQ(c.size(), 3u);
    // 255 asks for the default of 8 words, while 0 really means none.
    const size_t words = extra == 255 ? 8 : extra;
    // Nodes made one after the other lie side by side, so their distance is the node size: 88, 120
    // and 108 bytes for the three cases, with no padding added.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(c[1]) - reinterpret_cast<uint8_t*>(c[0]), ptrdiff_t(88 + 4 * words));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(c[0]->extra1), reinterpret_cast<uint8_t*>(c[0]) + 88);
    EXPECT_EQ(c[0]->extra2 - c[0]->extra1, ptrdiff_t(words));
  }
}

TEST(SegArea, ProjectionBufferRoom) {
  // A 64 x 16 image, vertical lines in two strips, needs ten 4-byte column projections plus the
  // block: exactly SEG_projectionSize. One used byte costs the alignment and the buffer is short.
  Page p = blankPage(64, 16, 300);
  fill(p, 4, 2, 10, 12);
  const SEG_IMAGE im = p.image();
  ASSERT_EQ(SEG_projectionSize(&im), 80u);
  EXPECT_EQ(SEG_projectionSize(nullptr), 0u);
  // The alignment is part of the test: if the buffer began at an odd address, aligning it would
  // use up bytes and the exact fit would fail.
  alignas(8) uint8_t buf[80];
  SEG_OPTIONS o{};
  o.orientation = 1;
  o.strips = 2;
  SEG_THRESHOLDS th{};
  const SEG_RECT all{0, 0, 64, 16};
  Engine e;
  ASSERT_EQ(SEG_setRegion(e.area, &im, &all, &o, &th), 0);
  ASSERT_EQ(e.area->stripCount, 2);
  SEG_LINEBUF offByOne{buf, 1, sizeof buf};
  EXPECT_EQ(SEG_startLines(e.area, &offByOne, 1), SEG_ERR_BUFFER_SMALL);
  SEG_LINEBUF exact{buf, 0, sizeof buf};
  EXPECT_EQ(SEG_startLines(e.area, &exact, 1), 0);
  // The two projections come first, 4 bytes each for this image, and the block follows at byte 8.
  EXPECT_EQ(e.area->rowA, buf);
  EXPECT_EQ(e.area->rowB, buf + 4);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(e.area->block), buf + 8);

  // Every rectangle of an image fits a buffer of its projection size, in both orientations.
  const Page big = blobPage(5, 30);
  const SEG_IMAGE bi = big.image();
  // Whole 32-bit words keep the buffer aligned, so none of its computed size is lost at the start.
  std::vector<uint32_t> room(SEG_projectionSize(&bi) / 4);
  for (uint8_t orient : {0, 1})
    for (uint8_t n : {1, 2, 8}) {
      SEG_OPTIONS so{};
      so.orientation = orient;
      so.strips = n;
      Engine f;
      // The small rectangle from above lies inside this page too. It is set first and then
      // replaced, which is allowed as long as line finding has not started.
      ASSERT_EQ(SEG_setRegion(f.area, &bi, &all, &so, &th) == 0 ? 0 : 1, 0);
      const SEG_RECT whole{0, 0, big.width, big.height};
      ASSERT_EQ(SEG_setRegion(f.area, &bi, &whole, &so, &th), 0);
      SEG_LINEBUF lb{reinterpret_cast<uint8_t*>(room.data()), 0, room.size() * 4};
      EXPECT_EQ(SEG_startLines(f.area, &lb, 1), 0) << int(orient) << " " << int(n);
    }
}

TEST(SegArea, FullNodeSpaceGives253WithinTheArea) {
  const Page p = blobPage(3, 30);
  const SEG_IMAGE im = p.image();
  // Room for one line node and a handful of characters: the cut stops with 253 and keeps them.
  Engine e(SEG_areaSize(1, 5, 1, 0));
  ASSERT_EQ(e.start(im, {0, 0, p.width, p.height}, strips(255)), 0);
  SEG_LINE* line = SEG_findNextLine(e.area);
  ASSERT_NE(line, nullptr);
  // A null result does not mean that nothing was made: the characters cut before the space ran out
  // stay linked to the line. Callers have to look at the status to tell this from a finished line.
  EXPECT_EQ(SEG_cutLine(line, 0), nullptr);
  EXPECT_EQ(SEG_lastStatus(line), SEG_FULL);
  const std::vector<SEG_CHAR*> made = charsOf(line);
  ASSERT_GT(made.size(), 4u);
  // The line's count and its start and end must describe just the characters kept; the end is the
  // last black column, not the one after it.
  EXPECT_EQ(line->charCount, made.size());
  EXPECT_EQ(line->lineStart, made.front()->x);
  EXPECT_EQ(line->lineEnd, made.back()->x + made.back()->width - 1);
  // Character nodes must not grow into the space of the line nodes.
  EXPECT_LE(e.area->charTop, e.area->lineBottom);
  // Line nodes run out as well.
  SEG_LINE* more = nullptr;
  int guard = 0;
  // The guard ends the loop after at most ten rounds should the engine keep returning lines. Once
  // no line node can be made, no kept line may remain either.
  while ((more = SEG_findNextLine(e.area)) && ++guard < 10) {}
  EXPECT_EQ(SEG_lastStatus(e.area), SEG_FULL);
  EXPECT_EQ(e.area->keptLine, nullptr);
}

TEST(SegArea, WalkingAndDeleting) {
  const Page p = blobPage(3, 4);
  const SEG_IMAGE im = p.image();
  Engine e;
  ASSERT_EQ(e.start(im, {0, 0, p.width, p.height}, strips(255)), 0);
  const std::vector<SEG_LINE*> lines = e.run();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(SEG_firstLine(e.area), lines[0]);
  EXPECT_EQ(SEG_firstLine(lines[2]), lines[0]);
  // The first node of a chain points back to its owner, a line to the area and a character to its
  // line. This is how the calls below climb from any node to its area.
  EXPECT_EQ(lines[0]->prev, e.area);
  EXPECT_EQ(SEG_nextLine(lines[0]), lines[1]);
  // From a character the walk goes up to its own line and on to the line after that.
  EXPECT_EQ(SEG_nextLine(SEG_firstChar(lines[1])), lines[2]);
  EXPECT_EQ(SEG_nextLine(e.area), nullptr);
  // Questions that do not fit the kind of node give null.
  EXPECT_EQ(SEG_firstChar(e.area), nullptr);
  EXPECT_EQ(SEG_nextChar(lines[0]), nullptr);
  EXPECT_EQ(SEG_deleteNode(e.area), SEG_ERR_DELETE);
  EXPECT_EQ(SEG_deleteNode(nullptr), SEG_ERR_DELETE);

  std::vector<SEG_CHAR*> c = charsOf(lines[1]);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(SEG_firstChar(c[3]), c[0]);
  EXPECT_EQ(SEG_lastChar(lines[1]), c[3]);
  EXPECT_EQ(SEG_lastChar(c[1]), c[3]);
  EXPECT_EQ(SEG_firstLine(c[2]), lines[0]);
  EXPECT_EQ(SEG_lastStatus(c[2]), SEG_NOTHING);  // from a character up to its area's status
  const int16_t gap = c[1]->gap;
  // Removing the first character must move both links, the line's firstChar and the next one's
  // prev, which then points to the line itself. The node's memory remains in the area, so its
  // cleared tag can still be read.
  ASSERT_EQ(SEG_deleteNode(c[0]), 0);
  EXPECT_EQ(lines[1]->firstChar, c[1]);
  EXPECT_EQ(c[1]->prev, lines[1]);
  EXPECT_EQ(c[1]->gap, gap);  // deleting changes no measure of the others
  EXPECT_EQ(lines[1]->charCount, 3);
  EXPECT_EQ(c[0]->tag, 0);
  // In the middle of the chain the two neighbours are joined to each other.
  ASSERT_EQ(SEG_deleteNode(c[2]), 0);
  EXPECT_EQ(c[1]->next, c[3]);
  EXPECT_EQ(c[3]->prev, c[1]);

  ASSERT_EQ(SEG_deleteNode(lines[0]), 0);
  EXPECT_EQ(e.area->firstLine, lines[1]);
  EXPECT_EQ(lines[1]->prev, e.area);
  ASSERT_EQ(SEG_deleteNode(lines[2]), 0);
  EXPECT_EQ(lines[1]->next, nullptr);
  EXPECT_EQ(SEG_deleteNode(lines[2]), SEG_ERR_DELETE);  // cleared
}

TEST(SegArea, CuttingAgainAndResuming) {
  const Page p = blobPage(3, 5);
  const SEG_IMAGE im = p.image();
  Engine e;
  ASSERT_EQ(e.start(im, {0, 0, p.width, p.height}, strips(255)), 0);
  SEG_LINE* first = SEG_findNextLine(e.area);
  ASSERT_NE(first, nullptr);
  // The area keeps the image of the line found last, and that line is cut from the kept copy.
  EXPECT_EQ(e.area->keptLine, first);
  SEG_CHAR* c = SEG_cutLine(first, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(first->charCount, 5);
  EXPECT_EQ(SEG_cutLine(first, 0), nullptr);  // the first cut reached the end
  EXPECT_EQ(SEG_lastStatus(e.area), SEG_NOTHING);
  SEG_deleteNode(SEG_lastChar(first));
  // Cutting goes on behind the last character still linked, so only the fifth is made again, yet
  // the line's first character is returned.
  EXPECT_EQ(SEG_cutLine(first, 0), c);  // the run after the last character comes back
  EXPECT_EQ(first->charCount, 5);

  // Ending and restarting goes on where line finding stopped; earlier lines cut from the image.
  ASSERT_EQ(SEG_endLines(e.area), 0);
  // Between end and start a line cannot be cut, not even one cut before.
  EXPECT_EQ(SEG_cutLine(first, 0), nullptr);
  std::vector<uint8_t> buf(SEG_projectionSize(&im));
  SEG_LINEBUF lb{buf.data(), 0, buf.size()};
  ASSERT_EQ(SEG_startLines(e.area, &lb, 1), 0);
  SEG_LINE* second = SEG_findNextLine(e.area);
  ASSERT_NE(second, nullptr);
  // Line finding resumes at the second line, 10 + 40 = 50, although the buffer is a new one.
  EXPECT_EQ(second->crossStart, 50);
  SEG_LINE* third = SEG_findNextLine(e.area);
  ASSERT_NE(third, nullptr);
  // Finding the third line has replaced the kept one. The second must still give the same boxes
  // when cut from the page itself.
  ASSERT_NE(SEG_cutLine(second, 0), nullptr);  // not the kept line: cut from the image
  EXPECT_EQ(second->charCount, 5);
  for (const SEG_CHAR* ch : charsOf(second)) {
    EXPECT_EQ(ch->y, 50);
    EXPECT_EQ(ch->height, 20);
  }
  EXPECT_EQ(SEG_findNextLine(e.area), nullptr);
  EXPECT_EQ(SEG_lastStatus(e.area), SEG_NOTHING);
}

TEST(SegLines, RulesAndNoise) {
  // A picture taller than threshold 1 is passed over; a rule along a line is cut as noise.
  Page p = blankPage(400, 400, 300);
  fill(p, 20, 10, 300, 250);  // 250 rows > 200 (48 points at 300 dpi)
  for (int i = 0; i < 10; ++i) fill(p, 20 + i * 30, 300, 20, 30);
  fill(p, 20, 350, 360, 6);   // a solid rule, longer than threshold 1
  const SEG_IMAGE im = p.image();
  Engine e;
  ASSERT_EQ(e.start(im, {0, 0, 400, 400}, strips(255)), 0);
  SEG_LINE* line = SEG_findNextLine(e.area);
  ASSERT_NE(line, nullptr);
  // The first line returned is the row of blocks: the picture above it yields no line and no
  // error.
  EXPECT_EQ(line->crossStart, 300);
  ASSERT_NE(SEG_cutLine(line, 0), nullptr);
  EXPECT_EQ(line->charCount, 10);
  SEG_LINE* rule = SEG_findNextLine(e.area);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->crossStart, 350);
  // The rule is found as a line, since it is only 6 rows high, and is turned down when cut.
  // SEG_NOISE tells this from a line whose characters have all been cut.
  EXPECT_EQ(SEG_cutLine(rule, 0), nullptr);
  EXPECT_EQ(SEG_lastStatus(rule), SEG_NOISE);
  EXPECT_EQ(SEG_findNextLine(e.area), nullptr);
  EXPECT_EQ(SEG_lastStatus(e.area), SEG_NOTHING);
}

TEST(SegLines, OneEmptyColumnSeparatesTwoCharacters) {
  Page p = blankPage(64, 40, 300);
  fill(p, 10, 10, 9, 20);
  fill(p, 20, 12, 9, 18);
  const SEG_IMAGE im = p.image();
  // Runs with both values of the fixture's last argument; the measures must not depend on it.
  for (uint8_t keep : {0, 1}) {
    Engine e;
    ASSERT_EQ(e.start(im, {0, 0, 64, 40}, strips(255), keep), 0);
    const std::vector<SEG_LINE*> lines = e.run();
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<SEG_CHAR*> c = charsOf(lines[0]);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1]->gap, 1);
    // Each character has its own height: the second starts at row 12 although the line starts at
    // row 10. The blocks cover columns 10 to 18 and 20 to 28, so the centres 14 and 24 are 10
    // apart and column 19 is the gap of 1.
    EXPECT_EQ(c[1]->y, 12);
    EXPECT_EQ(c[1]->height, 18);
    EXPECT_EQ(c[1]->centreDistance, 10);
  }
}

TEST(SegLines, PiecesJoinExtendAndWait) {
  // Two strips of 32 columns. Left: a block in rows 10-40. Right: rows 10-20 and 22-40, split by
  // one empty row, so its first piece is less than half as thick and is extended to row 40.
  Page p = blankPage(64, 120, 300);
  fill(p, 4, 10, 24, 31);
  fill(p, 36, 10, 24, 11);
  fill(p, 36, 22, 24, 19);
  // Below, the right strip's piece (rows 80-100) lies under the left one's (rows 60-70): the
  // left comes out alone, the right waits for the next call.
  fill(p, 4, 60, 24, 11);
  fill(p, 36, 80, 24, 21);
  const SEG_IMAGE im = p.image();
  Engine e;
  ASSERT_EQ(e.start(im, {0, 0, 64, 120}, strips(2)), 0);
  ASSERT_EQ(e.area->stripCount, 2);
  const std::vector<SEG_LINE*> lines = e.run();
  ASSERT_EQ(lines.size(), 3u);
  // One extent per strip, with first and last row inclusive. The right one ends at row 40 rather
  // than 20, which shows that its short first piece of 11 rows was extended to match the left
  // one's 31.
  const SEG_EXTENT* x0 = SEG_extents(lines[0]);
  EXPECT_EQ(lines[0]->crossStart, 10);
  EXPECT_EQ(lines[0]->thickness, 31);
  EXPECT_EQ(x0[1].first, 10);
  EXPECT_EQ(x0[1].last, 40);
  EXPECT_EQ(lines[0]->charCount, 2);
  EXPECT_EQ(lines[1]->crossStart, 60);
  // A first row of -1 marks a strip that has no part in the line.
  EXPECT_EQ(SEG_extents(lines[1])[1].first, -1);
  EXPECT_EQ(lines[2]->crossStart, 80);
  EXPECT_EQ(SEG_extents(lines[2])[0].first, -1);
}

TEST(SegLines, ThinPiecesNeedARegionLargeEnough) {
  // Two-row pieces with threshold 0 lowered to 1: a small one-strip region drops them, a region
  // at least 100/254 inch wide and 50/254 inch tall (118 x 59 at 300 dpi) takes them.
  Page p = blankPage(200, 100, 300);
  fill(p, 10, 20, 60, 2);
  fill(p, 100, 60, 8, 2);
  const SEG_IMAGE im = p.image();
  SEG_THRESHOLDS th{};
  th.t[0] = 1;
  const SEG_OPTIONS one = strips(255);
  struct Case {
    SEG_RECT r;
    size_t lines;
  } cases[] = {{{0, 0, 117, 100}, 0}, {{0, 0, 200, 58}, 0}, {{0, 0, 200, 100}, 2}};
  // The first region is one column too narrow (117 against 118) and the second one row too low (58
  // against 59), so each misses by a single pixel. In the third both pieces are taken, though one
  // is only 8 columns wide.
  for (const Case& c : cases) {
    Engine e;
    // Calls the engine directly because the lowered threshold has to be passed in.
    ASSERT_EQ(SEG_setRegion(e.area, &im, &c.r, &one, &th), 0);
    std::vector<uint8_t> buf(SEG_projectionSize(&im));
    SEG_LINEBUF lb{buf.data(), 0, buf.size()};
    ASSERT_EQ(SEG_startLines(e.area, &lb, 1), 0);
    size_t found = 0;
    while (SEG_findNextLine(e.area)) ++found;
    EXPECT_EQ(found, c.lines) << c.r.width << "x" << c.r.height;
    // Dropped pieces leave no trace in the status: it is the same whether lines were found or not.
    EXPECT_EQ(SEG_lastStatus(e.area), SEG_NOTHING);
  }
}
