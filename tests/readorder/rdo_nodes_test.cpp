// tests/readorder/rdo_nodes_test.cpp: layout nodes of the reading order: scratch slots, grouping
// with its summary, the node sort (heapsort order of equal entries, comparators, tie modes and the
// resolution tolerance) and the shared geometry and line predicates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readorder/rdo_order.h"

namespace {

// Corners are inclusive: box(0, 0, 99, 19) is 100 wide and 20 high, with RDO_fixSize deriving the
// size from the corners. The tag goes into `order`, where tags() reads it back, so a node can be
// recognised after a sort has moved it.
RDO_NODE box(int x0, int y0, int x1, int y1, uint16_t tag = 0) {
  RDO_NODE n;
  RDO_initNode(&n);
  n.x0 = static_cast<int16_t>(x0);
  n.y0 = static_cast<int16_t>(y0);
  n.x1 = static_cast<int16_t>(x1);
  n.y1 = static_cast<int16_t>(y1);
  RDO_fixSize(&n);
  n.order = tag;
  n.direction = 0;
  return n;
}

// Spells the array in storage order, not along the next links: order 0 gives 'a', 1 gives 'b'.
// Tags must stay below 26 to remain letters.
std::string tags(const std::vector<RDO_NODE>& v) {
  std::string s;
  for (const RDO_NODE& n : v) s += static_cast<char>('a' + n.order);
  return s;
}

// Owns the memory behind the arena, so nodes and arrays taken from ctx are valid only while the
// Context lives. The page rectangle of 1000 by 1000 makes percentages easy to read: a rule 750
// wide is 75 % of the page.
struct Context {
  std::vector<uint8_t> work = std::vector<uint8_t>(1 << 20);
  RDO_CTX ctx{};
  // Only the arena and the page values are set here. A test that takes nodes or writes separators
  // must call RDO_setupScratch first.
  Context(int32_t dpi = 200, int32_t blocks = 4) {
    ctx.arena = RDO_arenaCreate(work.data(), work.size());
    ctx.image.dpi = dpi;
    ctx.blockCount = blocks;
    ctx.rect = RDO_RECT{0, 0, 1000, 1000};
  }
};

TEST(ReadOrderNodes, ScratchSlotsAndPool) {
  Context c(200, 3);
  ASSERT_EQ(RDO_setupScratch(&c.ctx), 0);
  EXPECT_EQ(c.ctx.arrayCapacity, 40u);       // at least 30 blocks, plus 10
  EXPECT_EQ(c.ctx.separatorCapacity, 140u);
  EXPECT_EQ(c.ctx.poolCapacity, 340u);
  RDO_NODE* arrays[6] = {};
  // There are five node array slots, so the sixth request has to fail with -1 rather than hand out
  // a slot twice.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RDO_takeNodeArray(&arrays[i], &c.ctx), 0);
  EXPECT_EQ(RDO_takeNodeArray(&arrays[5], &c.ctx), -1);
  // A slot arrives ready for use: its entries are already linked in storage order and carry the
  // default type and line size.
  EXPECT_EQ(arrays[0][0].next, &arrays[0][1]);
  EXPECT_EQ(arrays[0][0].type, RDO_TYPE_UNSET);
  EXPECT_EQ(arrays[0][0].lineSize, 10);
  // Slot 2 is the only free one after this release, so the next request must return the same
  // address.
  RDO_releaseNodeArray(arrays[2], &c.ctx);
  EXPECT_EQ(RDO_takeNodeArray(&arrays[5], &c.ctx), 0);
  EXPECT_EQ(arrays[5], arrays[2]);
  RDO_NODE** ptrs[4] = {};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RDO_takePointerArray(&ptrs[i], &c.ctx), 0);
  EXPECT_EQ(RDO_takePointerArray(&ptrs[3], &c.ctx), -1);
  uint32_t taken = 0;
  while (RDO_takeNode(&c.ctx)) ++taken;
  // The count reaches the full pool capacity even though node and pointer arrays were taken
  // before, so those arrays do not draw on the node pool.
  EXPECT_EQ(taken, c.ctx.poolCapacity);
  // The low end of the arena is remembered so that freeing can be seen to lower it, all the way
  // back to the start.
  const uint64_t low = c.ctx.arena->lowTop;
  RDO_freeScratch(&c.ctx);
  EXPECT_LT(c.ctx.arena->lowTop, low);
  EXPECT_EQ(c.ctx.arena->lowTop, c.ctx.arena->start);

  // Scratch for a million blocks cannot fit into the 1 MiB buffer, so setup has to report the
  // shortage.
  Context tiny(200, 1000000);
  EXPECT_EQ(RDO_setupScratch(&tiny.ctx), -1);
}

TEST(ReadOrderNodes, GroupingMovesMembersAndSummarises) {
  Context c;
  ASSERT_EQ(RDO_setupScratch(&c.ctx), 0);
  RDO_NODE* parent = RDO_takeNode(&c.ctx);
  RDO_NODE* members[3];
  // Sizes are 100 x 20, 100 x 20 and 20 x 300, which give areas of 2000, 2000 and 6000.
  const int boxes[3][4] = {{0, 0, 99, 19}, {0, 30, 99, 49}, {200, 0, 219, 299}};
  for (int i = 0; i < 3; ++i) {
    members[i] = RDO_takeNode(&c.ctx);
    *members[i] = box(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]);
    // These fields are set after the assignment above because it replaces the whole node,
    // including anything set earlier.
    members[i]->cls = RDO_CLS_TEXT;
    members[i]->lineSize = static_cast<uint16_t>(10 + 10 * i);
    members[i]->lineCount = 1;
    // Linking comes last for the same reason: assigning a box afterwards would wipe the links. Two
    // members go into the text list and one into the child list, so the grouping has to collect
    // from both.
    RDO_appendTo(parent, members[i], i == 2 ? RDO_IN_CHILDREN : RDO_IN_TEXT);
  }
  members[2]->direction = 1;
  // The grouping is handed copies, yet the checks below find the original members under the new
  // group. A copy made by RDO_copyNode therefore leads back to its node.
  RDO_NODE copies[3];
  for (int i = 0; i < 3; ++i) {
    RDO_initNode(&copies[i]);
    RDO_copyNode(members[i], &copies[i]);
  }
  ASSERT_EQ(RDO_groupNodes(parent, copies, 3, 216, &c.ctx), 0);
  // The new group is appended to the parent's child list, so it is found at the end of it.
  RDO_NODE* g = parent->childLast;
  EXPECT_EQ(parent->textFirst, nullptr);
  EXPECT_EQ(parent->childFirst, g);  // the vertical member moved out of the child list too
  EXPECT_EQ(g->type, 216);
  EXPECT_EQ(g->cls, RDO_CLS_GROUP);
  EXPECT_EQ(g->block, nullptr);
  EXPECT_EQ(g->childFirst, members[0]);
  EXPECT_EQ(g->childLast, members[2]);
  EXPECT_EQ(members[1]->parent, g);
  EXPECT_EQ(g->x0, 0);
  EXPECT_EQ(g->x1, 219);
  EXPECT_EQ(g->y1, 299);
  // The corners are inclusive, so the union from 0 to 219 is 220 wide.
  EXPECT_EQ(g->width, 220);
  // Weights 20, 20 and 60: the vertical member outweighs the others.
  EXPECT_EQ(g->direction, 1);
  // The weights equal each member's share of the total area, 2000, 2000 and 6000 of 10000. The
  // line size is their weighted mean: (200 + 400 + 1800) / 100 = 24.
  EXPECT_EQ(g->lineSize, (10 * 20 + 20 * 20 + 30 * 60) / 100);
  EXPECT_EQ(g->lineCount, 3);
  // Wrapping puts a new node of type 253 in the place of the last child and hangs that child below
  // it, so the parent still has a single child.
  ASSERT_EQ(RDO_wrapLastChild(parent, 253, &c.ctx), 0);
  EXPECT_EQ(parent->childFirst, parent->childLast);
  EXPECT_EQ(parent->childFirst->type, 253);
  EXPECT_EQ(parent->childFirst->childFirst, g);
}

TEST(ReadOrderNodes, HeapsortOrderOfEqualEntries) {
  // The exact heapsort steps decide where equal entries go.
  struct {
    // The expected strings follow from swapping the root with the last entry and never sifting an
    // equal one. For three entries, abc becomes cba and then bca; for four, abcd goes through dbca
    // and cbda to bcda.
    uint32_t n;
    const char* order;
  } cases[] = {{1, "a"}, {2, "ba"}, {3, "bca"}, {4, "bcda"}};
  for (const auto& c : cases) {
    std::vector<RDO_NODE> v;
    for (uint32_t i = 0; i < c.n; ++i) v.push_back(box(0, 5, 10, 15, static_cast<uint16_t>(i)));
    // Mode 0 with the exact flag set uses no resolution tolerance, so the call gets by with a null
    // context.
    RDO_sortNodes(v.data(), c.n, RDO_cmpTopAsc, 0, 0, 1, nullptr);
    EXPECT_EQ(tags(v), c.order) << c.n;
  }
  // One entry: untouched, links included.
  RDO_NODE one = box(0, 0, 1, 1);
  RDO_NODE other = box(0, 0, 1, 1);
  one.next = &other;
  // A sort of two or more entries rewrites the links, as the comparator test checks. With one
  // entry it must return before that, and before it needs the context, which is null here although
  // the exact flag is off.
  RDO_sortNodes(&one, 1, RDO_cmpTopAsc, 1, 0, 0, nullptr);
  EXPECT_EQ(one.next, &other);
}

TEST(ReadOrderNodes, ComparatorsOrderByTheirField) {
  // a and b differ in every field; each comparator must put the expected one first.
  RDO_NODE a = box(10, 20, 50, 200, 0);
  RDO_NODE b = box(30, 10, 40, 60, 1);
  a.sortKey = 5;
  b.sortKey = 9;
  struct {
    const char* name;
    RDO_CompareFn cmp;
    char first;
  } cases[] = {
      {"top ascending", RDO_cmpTopAsc, 'b'},      {"bottom descending", RDO_cmpBottomDesc, 'a'},
      {"left ascending", RDO_cmpLeftAsc, 'a'},    {"right descending", RDO_cmpRightDesc, 'a'},
      {"centre x asc", RDO_cmpCentreXAsc, 'a'},   {"centre x desc", RDO_cmpCentreXDesc, 'b'},
      {"centre y asc", RDO_cmpCentreYAsc, 'b'},   {"width descending", RDO_cmpWidthDesc, 'a'},
      {"height descending", RDO_cmpHeightDesc, 'a'}, {"key descending", RDO_cmpKeyDesc, 'b'},
  };
  for (const auto& c : cases) {
    std::vector<RDO_NODE> v = {a, b};
    RDO_sortNodes(v.data(), 2, c.cmp, 0, 0, 1, nullptr);
    EXPECT_EQ(tags(v)[0], c.first) << c.name;
    // Both input orders are tried because a comparator that called the two equal would still swap
    // them: ab would give ba, and ba would give ab. One of the two checks would then fail.
    std::vector<RDO_NODE> w = {b, a};
    RDO_sortNodes(w.data(), 2, c.cmp, 0, 0, 1, nullptr);
    EXPECT_EQ(tags(w)[0], c.first) << c.name;
    // The links are rebuilt to follow the new storage order and are closed with null at both ends.
    EXPECT_EQ(v[0].next, &v[1]);
    EXPECT_EQ(v[1].prev, &v[0]);
    EXPECT_EQ(v[0].prev, nullptr);
    EXPECT_EQ(v[1].next, nullptr);
  }
}

// One sort call with its expected result. The tags in `in` are the starting positions, so `out`
// shows where each entry went. `mode` picks the second key for runs of near-equal entries,
// `direction` the way they are read, and `exact` switches the tolerance off.
struct TieCase {
  const char* name;
  int32_t dpi;
  RDO_CompareFn cmp;
  int32_t mode, direction, exact;
  std::vector<RDO_NODE> in;
  const char* out;
};

// The resolution cases fit a tolerance of 12 pixels per full 100 dpi: 24 at 299 dpi, where 30
// splits; 36 at 300 dpi, where 30 joins and 37 splits; 48 at 400 dpi.
TEST(ReadOrderNodes, TieModesAndTolerance) {
  // In the run case the tops are 0, 20 and 40 with a tolerance of 24. The third is 20 from the
  // second but 40 from the first, so it stays out. Only the first two are re-sorted, by centres
  // 125 and 70, which gives bac. Chaining from neighbour to neighbour would give cba.
  const TieCase cases[] = {
      {"299 dpi: tops 24 apart form one run, read by centre", 299, RDO_cmpTopAsc, 1, 0, 0,
       {box(100, 0, 150, 20, 0), box(0, 24, 50, 44, 1)}, "ba"},
      {"299 dpi: tops 30 apart stay apart", 299, RDO_cmpTopAsc, 1, 0, 0,
       {box(100, 0, 150, 20, 0), box(0, 30, 50, 50, 1)}, "ab"},
      {"300 dpi: tops 30 apart form one run", 300, RDO_cmpTopAsc, 1, 0, 0,
       {box(100, 0, 150, 20, 0), box(0, 30, 50, 50, 1)}, "ba"},
      {"300 dpi: tops 37 apart stay apart", 300, RDO_cmpTopAsc, 1, 0, 0,
       {box(100, 0, 150, 20, 0), box(0, 37, 50, 57, 1)}, "ab"},
      {"400 dpi: tops 48 apart form one run", 400, RDO_cmpTopAsc, 1, 0, 0,
       {box(100, 0, 150, 20, 0), box(0, 48, 50, 68, 1)}, "ba"},
      {"a run is measured from its first entry", 200, RDO_cmpTopAsc, 1, 0, 0,
       {box(100, 0, 150, 10, 0), box(50, 20, 90, 30, 1), box(0, 40, 40, 50, 2)}, "bac"},
      {"exact: only equal tops re-sort", 200, RDO_cmpTopAsc, 1, 0, 1,
       {box(100, 0, 150, 10, 0), box(50, 1, 90, 11, 1), box(0, 0, 40, 10, 2)}, "cab"},
      {"mode 1 vertical: centres right to left", 200, RDO_cmpTopAsc, 1, 1, 0,
       {box(0, 0, 50, 10, 0), box(100, 5, 150, 15, 1)}, "ba"},
      {"direction flag 2 takes the first definite direction", 200, RDO_cmpTopAsc, 1, 2, 0,
       {box(0, 0, 50, 10, 0), box(100, 5, 150, 15, 1)}, "ab"},
      {"mode 2 bottoms", 200, RDO_cmpBottomDesc, 2, 0, 0,
       {box(100, 0, 150, 30, 0), box(0, 10, 50, 40, 1)}, "ba"},
      {"mode 3 lefts by vertical centre", 200, RDO_cmpLeftAsc, 3, 0, 0,
       {box(0, 100, 50, 150, 0), box(10, 0, 60, 50, 1)}, "ba"},
      {"mode 4 rights by vertical centre", 200, RDO_cmpRightDesc, 4, 0, 0,
       {box(0, 100, 60, 150, 0), box(0, 0, 50, 50, 1)}, "ba"},
      {"mode 6 widths by vertical centre", 200, RDO_cmpWidthDesc, 6, 0, 0,
       {box(0, 100, 60, 150, 0), box(0, 0, 50, 50, 1)}, "ba"},
      {"mode 7 vertical: heights by centre right to left", 200, RDO_cmpHeightDesc, 7, 1, 0,
       {box(0, 0, 10, 60, 0), box(100, 0, 110, 50, 1)}, "ba"},
      {"modes 8 and 9 do not re-sort", 200, RDO_cmpCentreXAsc, 8, 0, 0,
       {box(0, 100, 10, 110, 0), box(5, 0, 15, 10, 1)}, "ab"},
  };
  for (const TieCase& c : cases) {
    // Each case needs its own context because the tolerance depends on the dpi stored in it.
    Context ctx(c.dpi);
    std::vector<RDO_NODE> v = c.in;
    RDO_sortNodes(v.data(), static_cast<uint32_t>(v.size()), c.cmp, c.mode, c.direction, c.exact,
                  &ctx.ctx);
    EXPECT_EQ(tags(v), c.out) << c.name;
  }
  // Mode 5: sort keys within the tolerance re-sort by vertical centre.
  Context ctx(200);
  std::vector<RDO_NODE> v = {box(0, 100, 10, 110, 0), box(0, 0, 10, 10, 1)};
  // Keys 95 and 90 are close enough to form a run, so the vertical centres 105 and 5 decide and b
  // comes first.
  v[0].sortKey = 95;
  v[1].sortKey = 90;
  RDO_sortNodes(v.data(), 2, RDO_cmpKeyDesc, 5, 0, 0, &ctx.ctx);
  EXPECT_EQ(tags(v), "ba");
  // The second call starts from the ba order left by the first. With the exact flag the keys
  // differ, so the larger one, 95, moves back to the front.
  RDO_sortNodes(v.data(), 2, RDO_cmpKeyDesc, 5, 0, 1, &ctx.ctx);
  EXPECT_EQ(tags(v), "ab");
}

TEST(ReadOrderPredicates, OverlapSeparationAndBetween) {
  // The overlap is the plain difference of coordinates, while the extent counts both ends. From 50
  // to 99 is 49 of a's 100 columns, hence 49 %. The inner box overlaps by 20, which is 95 % of its
  // own 21 columns but 20 % of a's 100.
  const RDO_NODE a = box(0, 0, 99, 49), touching = box(99, 0, 199, 49);
  const RDO_NODE inner = box(20, 10, 40, 30), half = box(50, 25, 149, 74);
  struct {
    const char* name;
    RDO_NODE p, q;
    // Axis 1 compares horizontal extents here and axis 0 vertical ones. RDO_separation below
    // numbers them the other way round: 0 is horizontal and 1 vertical.
    int32_t axis, percent, base, want;
  } overlaps[] = {
      {"touching boxes do not overlap", a, touching, 1, 0, 3, 0},
      {"half of a's width", a, half, 1, 49, 1, 1},
      {"not 50 % of a's width (49/100)", a, half, 1, 50, 1, 0},
      {"base 2 is b's extent", a, inner, 1, 95, 2, 1},
      {"base 3 the smaller extent", a, inner, 1, 95, 3, 1},
      {"base 4 the larger extent", a, inner, 1, 21, 4, 0},
      {"base 4 at 20 %", a, inner, 1, 20, 4, 1},
      {"vertical axis", a, half, 0, 48, 1, 1},
      {"unknown base", a, half, 1, 0, 5, 0},
  };
  for (const auto& c : overlaps)
    EXPECT_EQ(RDO_overlapAtLeast(&c.p, &c.q, c.axis, c.percent, c.base), c.want) << c.name;

  EXPECT_EQ(RDO_separation(&a, &touching, 0), 0);
  EXPECT_EQ(RDO_separation(&a, &inner, 0), 20);  // the inner one's extent
  EXPECT_EQ(RDO_separation(&a, &inner, 1), 20);
  const RDO_NODE below = box(0, 80, 99, 99);
  // The gap runs from bottom edge 49 to top edge 80, which is 31.
  EXPECT_EQ(RDO_separation(&a, &below, 1), 31);
  // A null neighbour counts as 1000 away, so callers can treat it as a distant one.
  EXPECT_EQ(RDO_separation(&a, nullptr, 1), 1000);

  RDO_NODE out;
  const RDO_NODE right = box(150, 20, 199, 79);
  // With both flags set the box spans the gap from 99 to 150 across and the union of the rows, 0
  // to 79. With both clear, further down, it spans the union across and only the shared rows, 20
  // to 49.
  ASSERT_EQ(RDO_betweenBox(&out, &a, &right, 0, 1, 1), 0);
  EXPECT_EQ(out.x0, 99);
  EXPECT_EQ(out.x1, 150);
  EXPECT_EQ(out.y0, 0);
  EXPECT_EQ(out.y1, 79);
  ASSERT_EQ(RDO_betweenBox(&out, &a, &right, 0, 0, 0), 0);
  EXPECT_EQ(out.x0, 0);
  EXPECT_EQ(out.x1, 199);
  EXPECT_EQ(out.y0, 20);
  EXPECT_EQ(out.y1, 49);
  EXPECT_EQ(RDO_betweenBox(&out, &a, &below, 0, 0, 0), -1);  // no vertical intersection

  // The limit is inclusive: 20 is exactly 200 % of 10 and passes, 21 is 210 % and fails. A zero
  // size fits no ratio, however generous.
  EXPECT_EQ(RDO_sizeRatioWithin(10, 20, 200), 1);
  EXPECT_EQ(RDO_sizeRatioWithin(10, 21, 200), 0);
  EXPECT_EQ(RDO_sizeRatioWithin(0, 5, 1000), 0);
  EXPECT_EQ(RDO_sameBox(&a, &a), 1);
  EXPECT_EQ(RDO_sameBox(&a, &half), 0);
}

TEST(ReadOrderPredicates, SeparatorBetweenTwoNodes) {
  Context c;
  ASSERT_EQ(RDO_setupScratch(&c.ctx), 0);
  RDO_NODE* sep = &c.ctx.separators[0];
  *sep = box(0, 100, 299, 101);
  sep->direction = 0;
  sep->cls = RDO_CLS_HSEP;
  // Separators written straight into the scratch array are only seen up to this count.
  c.ctx.separatorCount = 1;
  const RDO_NODE upper = box(0, 0, 199, 90), lower = box(0, 110, 199, 200);
  // 7 is neither a valid answer nor the value for none, so both the 0 and the -1 below prove that
  // the index is written.
  int32_t index = 7;
  // The rule is 300 wide and the nodes 200, so it covers 150 % of them. That satisfies the 120
  // asked for here and falls short of the 160 in the next call.
  EXPECT_EQ(RDO_separatorBetween(&upper, &lower, 1, &index, 120, 1, 0, &c.ctx), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(RDO_separatorBetween(&upper, &lower, 1, &index, 160, 1, 0, &c.ctx), 0);
  EXPECT_EQ(index, -1);
  // The rule lies across stacked nodes, not between nodes side by side.
  EXPECT_EQ(RDO_separatorBetween(&upper, &lower, 0, &index, 1, 1, 0, &c.ctx), 0);
  // The rule at 100 lies above both nodes of this pair, so it does not separate them.
  const RDO_NODE farBelow = box(0, 300, 199, 400);
  EXPECT_EQ(RDO_separatorBetween(&lower, &farBelow, 1, &index, 1, 1, 0, &c.ctx), 0);
}

TEST(ReadOrderPredicates, SingleLines) {
  struct {
    const char* name;
    int height;
    uint16_t type, cls, lines, size, direction;
    int32_t want;
  } cases[] = {
      {"one line of 22 rows, line size 10", 22, RDO_TYPE_UNSET, RDO_CLS_TEXT, 1, 10, 0, 1},
      {"one line of 23 rows, line size 10", 23, RDO_TYPE_UNSET, RDO_CLS_TEXT, 1, 10, 0, 0},
      {"two lines are never one", 12, RDO_TYPE_UNSET, RDO_CLS_TEXT, 2, 10, 0, 0},
      {"line group", 500, 216, RDO_CLS_GROUP, 9, 10, 0, 1},
      {"line group member", 500, 217, RDO_CLS_TEXT, 9, 10, 0, 1},
      {"stand-alone block", 20, 215, RDO_CLS_TEXT, 1, 10, 0, 1},
      {"vertical: the width is across", 500, 215, RDO_CLS_TEXT, 1, 10, 1, 1},
      {"no line size", 5, 215, RDO_CLS_TEXT, 1, 0, 0, 0},
      {"a column is no line", 10, 214, RDO_CLS_GROUP, 1, 10, 0, 0},
      {"a picture is no line", 10, RDO_TYPE_UNSET, RDO_CLS_PICTURE, 1, 10, 0, 0},
  };
  for (const auto& c : cases) {
    // The width is fixed at 20, so the vertical case, 500 high, still passes: 20 across is within
    // the limit of 22.
    RDO_NODE n = box(0, 0, 19, c.height - 1);
    n.type = c.type;
    n.cls = c.cls;
    n.lineCount = c.lines;
    n.lineSize = c.size;
    n.direction = c.direction;
    EXPECT_EQ(RDO_isSingleLine(&n, 0), c.want) << c.name;
  }
  // Deep: a group holding a line group counts as a line.
  Context ctx;
  ASSERT_EQ(RDO_setupScratch(&ctx.ctx), 0);
  RDO_NODE* col = RDO_takeNode(&ctx.ctx);
  *col = box(0, 0, 99, 99);
  col->type = 214;
  // The answer has three values: 0 for a null node, 1 once the column holds a line group, and 2
  // for this column while it is empty. Callers must compare it with 1 rather than test for
  // non-zero.
  EXPECT_EQ(RDO_hasLine(col), 2);
  RDO_NODE* line = RDO_takeNode(&ctx.ctx);
  *line = box(0, 0, 99, 9);
  line->type = 216;
  RDO_appendTo(col, line, RDO_IN_CHILDREN);
  EXPECT_EQ(RDO_isSingleLine(col, 0), 0);
  // The second argument makes the check look into the children; without it the column is judged by
  // its own type only.
  EXPECT_EQ(RDO_isSingleLine(col, 1), 1);
  EXPECT_EQ(RDO_hasLine(col), 1);
  EXPECT_EQ(RDO_hasLine(nullptr), 0);

  RDO_NODE t;
  RDO_initNode(&t);
  for (uint16_t type : {213, 233, 243, 253, 293, 303, 313}) {
    t.type = type;
    EXPECT_EQ(RDO_isColumnType(&t), 1) << type;
  }
  for (uint16_t type : {81, 215, 216, 236, 245, 255, 265, 295, 305}) {
    t.type = type;
    EXPECT_EQ(RDO_isLineType(&t), 1) << type;
    EXPECT_EQ(RDO_isColumnType(&t), 0) << type;
  }
  t.type = 214;
  EXPECT_EQ(RDO_isLineType(&t), 0);
}

TEST(ReadOrderPredicates, LongSeparatorsAndPageDividers) {
  // Page 1000 x 1000; a horizontal rule 75 % wide between text blocks 60 % or 70 % wide.
  struct {
    const char* name;
    int textWidth, ruleWidth;
    // Against 600 columns of text the 750 rule measures 125 %, against 700 only 107 %, and just
    // the first is long. The last two cases show that 90 % of the page passes and 59 % fails
    // without regard to the text.
    int32_t want, percent;
  } cases[] = {
      {"75 % against 60 % text", 600, 750, 1, 75},
      {"75 % against 70 % text", 700, 750, 0, 75},
      {"90 % is long anyway", 900, 900, 1, 90},
      {"59 % is short anyway", 100, 590, 0, 59},
  };
  for (const auto& c : cases) {
    Context ctx;
    RDO_BLOCK blocks[3] = {};
    blocks[0].cls = RDO_CLS_ROOT;
    blocks[0].width = 1000;
    for (int i = 1; i < 3; ++i) {
      blocks[i].cls = RDO_CLS_TEXT;
      blocks[i].x0 = 0;
      blocks[i].x1 = static_cast<uint16_t>(c.textWidth - 1);
      blocks[i].width = static_cast<uint16_t>(c.textWidth);
    }
    blocks[1].y0 = 100;
    blocks[1].y1 = 400;
    blocks[2].y0 = 600;
    blocks[2].y1 = 900;
    blocks[2].width = static_cast<uint16_t>(c.textWidth / 2);  // the wider neighbour counts
    // The context only borrows this local array, so the array has to outlive the calls below.
    ctx.ctx.blocks = blocks;
    ctx.ctx.blockCount = 3;
    RDO_NODE rule = box(0, 500, c.ruleWidth - 1, 501);
    rule.direction = 0;
    // The percentage is expected even where the rule is not long, so it is written whatever the
    // answer.
    int32_t percent = -1;
    EXPECT_EQ(RDO_isLongSeparator(&rule, &percent, &ctx.ctx), c.want) << c.name;
    EXPECT_EQ(percent, c.percent) << c.name;
    EXPECT_EQ(RDO_nearestTextExtent(&rule, &ctx.ctx), c.textWidth) << c.name;
  }
  Context ctx;
  RDO_BLOCK root{};
  ctx.ctx.blocks = &root;
  ctx.ctx.blockCount = 1;
  RDO_NODE rule = box(500, 0, 501, 699);
  rule.direction = 1;
  // Without a text neighbour the extent is 10000, wider than any rule on this page, so a rule of
  // middling length cannot pass by comparison with text.
  EXPECT_EQ(RDO_nearestTextExtent(&rule, &ctx.ctx), 10000);
  int32_t percent = 0, orientation = -1;
  EXPECT_EQ(RDO_isLongSeparator(&rule, &percent, &ctx.ctx), 0);  // 70 %, no text beside it
  // Regions: a thin one is judged like a rule along its long side; a thick one needs 90 %.
  const RDO_NODE thin = box(0, 0, 959, 20), thick = box(0, 0, 899, 300), shortThick = box(0, 0, 880, 300);
  EXPECT_EQ(RDO_isPageDivider(&thin, &percent, &orientation, &ctx.ctx), 1);
  EXPECT_EQ(orientation, 0);
  EXPECT_EQ(percent, 96);
  EXPECT_EQ(RDO_isPageDivider(&thick, &percent, &orientation, &ctx.ctx), 1);
  EXPECT_EQ(RDO_isPageDivider(&shortThick, &percent, &orientation, &ctx.ctx), 0);
  const RDO_NODE tall = box(0, 0, 30, 999);
  EXPECT_EQ(RDO_isPageDivider(&tall, &percent, &orientation, &ctx.ctx), 1);
  EXPECT_EQ(orientation, 1);
}

TEST(ReadOrderSeparators, CollinearRulesMerge) {
  // Vertical rules (class 31) on one line merge when less than 80 pixels apart; one-pixel rules
  // too, whose x0 equals the merged x1.
  struct {
    const char* name;
    int x0, x1, gap;
    bool merged;
  } cases[] = {
      {"4-pixel rules 60 apart", 500, 503, 60, true},
      {"4-pixel rules 100 apart", 500, 503, 100, false},
      {"one-pixel rules 60 apart", 500, 500, 60, true},
      {"one-pixel rules 79 apart", 500, 500, 79, true},
      {"one-pixel rules 80 apart", 500, 500, 80, false},
  };
  for (const auto& c : cases) {
    for (bool vertical : {true, false}) {
      Context ctx;
      ASSERT_EQ(RDO_setupScratch(&ctx.ctx), 0);
      RDO_NODE* s = ctx.ctx.separators;
      // Three pieces: two on one line, one off it.
      const int a0 = 100, a1 = 400, b0 = a1 + c.gap, b1 = b0 + 300;
      // The later piece is stored first, so the merge has to find the order itself. With a gap of
      // 60 the pieces run from 100 to 400 and from 460 to 760, and the third runs parallel, 200
      // pixels to the side.
      s[0] = vertical ? box(c.x0, b0, c.x1, b1) : box(b0, c.x0, b1, c.x1);
      s[1] = vertical ? box(c.x0, a0, c.x1, a1) : box(a0, c.x0, a1, c.x1);
      s[2] = vertical ? box(c.x0 + 200, a0, c.x1 + 200, b1) : box(a0, c.x0 + 200, b1, c.x1 + 200);
      for (int i = 0; i < 3; ++i) {
        s[i].cls = vertical ? RDO_CLS_VSEP : RDO_CLS_HSEP;
        s[i].direction = vertical ? 1 : 0;
      }
      ctx.ctx.separatorCount = 3;
      // The pieces are checked in the slots they were written to, so the merge must not reorder
      // the separator array.
      RDO_mergeSeparators(&ctx.ctx);
      const RDO_NODE& first = s[1];  // the lower start sorts first and takes the union
      const int end = vertical ? first.y1 : first.x1;
      EXPECT_EQ(end, c.merged ? b1 : a1) << c.name << (vertical ? " vertical" : " horizontal");
      EXPECT_EQ(vertical ? s[0].y0 : s[0].x0, b0) << c.name;  // merged ones keep their boxes
      EXPECT_EQ(vertical ? s[2].x0 : s[2].y0, c.x0 + 200) << c.name;
    }
  }
}

// A line size of 24 matches boxes 24 rows high, such as 100 to 123. Distances in the joining test
// are counted in this unit.
RDO_NODE line(int x0, int y0, int x1, int y1, uint16_t lines = 1) {
  RDO_NODE n = box(x0, y0, x1, y1);
  n.cls = RDO_CLS_TEXT;
  n.lineSize = 24;
  n.lineCount = lines;
  return n;
}

TEST(ReadOrderGrouping, LinesJoinAlongOneLine) {
  Context c;
  ASSERT_EQ(RDO_setupScratch(&c.ctx), 0);
  // The right edge at 299 sets the gaps: a neighbour at 372 is 73 pixels away, about three line
  // sizes, and one at 444 is 145 away, about six.
  const RDO_NODE left = line(0, 100, 299, 123);
  struct {
    const char* name;
    RDO_NODE other;
    bool rule;
    int32_t want;
  } cases[] = {
      {"3 line sizes apart, 80 % overlap", line(372, 104, 600, 127), false, 1},
      {"6 line sizes apart", line(444, 104, 700, 127), false, 0},
      {"a vertical rule between", line(372, 104, 600, 127), true, 0},
      {"a paragraph is never joined", line(372, 104, 600, 220, 4), false, 0},
      {"line sizes more than twice apart", [] { RDO_NODE n = line(372, 100, 600, 123);
                                                n.lineSize = 50; return n; }(), false, 0},
      {"overlapping less than half", line(372, 115, 600, 138), false, 0},
  };
  for (const auto& k : cases) {
    // Cleared for each case so that the rule from an earlier one does not block a later join.
    c.ctx.separatorCount = 0;
    if (k.rule) {
      // The rule stands at 330 to 333, inside the gap from 299 to 372, and reaches above and below
      // both lines.
      c.ctx.separators[0] = box(330, 50, 333, 200);
      c.ctx.separators[0].direction = 1;
      c.ctx.separatorCount = 1;
    }
    EXPECT_EQ(RDO_canJoinLine(&left, &k.other, &c.ctx), k.want) << k.name;
  }
}

TEST(ReadOrderRules, RowsReadLeftToRightAndPruneBlocksUnderneath) {
  Context c;
  ASSERT_EQ(RDO_setupScratch(&c.ctx), 0);
  // The rule is applied with a root in place whose direction is horizontal, so the row is expected
  // to read from left to right.
  c.ctx.root = RDO_takeNode(&c.ctx);
  c.ctx.root->direction = 0;
  RDO_NODE* column = RDO_takeNode(&c.ctx);
  column->type = 214;
  column->direction = 0;
  // a and b on one line (58 % vertical overlap); c overlaps a by 18 % but lies under it.
  const RDO_NODE boxes[3] = {line(0, 0, 199, 49, 2), line(300, 20, 499, 69, 2),
                             line(50, 40, 250, 89, 2)};
  RDO_NODE* kids[3];
  for (int i = 0; i < 3; ++i) {
    kids[i] = RDO_takeNode(&c.ctx);
    *kids[i] = boxes[i];
    kids[i]->type = 215;
    RDO_appendTo(column, kids[i], RDO_IN_CHILDREN);
  }
  RDO_NODE copies[3];
  const int order[3] = {2, 0, 1};  // handed in out of order
  for (int i = 0; i < 3; ++i) {
    RDO_initNode(&copies[i]);
    RDO_copyNode(kids[order[i]], &copies[i]);
  }
  // The copies are only the working set: the resulting positions are read from `index` of the
  // original nodes.
  ASSERT_EQ(RDO_applyRule(column, copies, 3, &c.ctx), 0);
  EXPECT_EQ(kids[0]->index, 0);
  EXPECT_EQ(kids[1]->index, 1);
  EXPECT_EQ(kids[2]->index, 2);
  // The type carried by the copies decides which rule applies. One copy with an unknown type is
  // enough for the call to report failure.
  copies[0].type = 300;  // no rule reads this type
  EXPECT_EQ(RDO_applyRule(column, copies, 3, &c.ctx), RDO_CODE_ORDER_FAILED);
}

}  // namespace
