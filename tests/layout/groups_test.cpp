// tests/layout/groups_test.cpp: groups, text lines and text blocks: merging objects and their
// composites, releasing emptied groups, adding to blocks, filing lines by key, blocks from
// split pieces, alignment through tops, recomputing and flattening.
#include "layout/core/groups.h"

#include <gtest/gtest.h>

#include "tests/layout/objects_fixture.h"

namespace {

// Builds small object trees by hand and checks how merging, filing, sorting and flattening rewire
// them. Leaves hang in groups, lines and blocks through parent and sibling links, and top-level
// objects sit in the area's lists, so a move has to keep the links, the member counts, the list
// counts and the boxes in step. Many checks therefore compare the exact child order and walk the
// chains for soundness after a call. This helper founds a group on its first member and adds the
// others in the order given, so the list must not be empty.
DA_GROUP* groupOf(Engine& e, std::vector<DA_REGION*> members, uint8_t dir = DA_DIR_H) {
  DA_GROUP* g = GRP_newGroup(e.ctx, members[0], DA_CLASS_TEXT);
  g->direction = dir;
  for (size_t i = 1; i < members.size(); ++i) GRP_addMember(e.ctx, g, members[i]);
  return g;
}

TEST(GroupMerge, SharedTopOnlyClearsChainLinks) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 9, 9);
  DA_REGION* b = e.leaf(12, 0, 21, 9);
  DA_GROUP* g = groupOf(e, {a, b});
  DA_REGION* hung = e.leaf(40, 0, 49, 9);
  g->chain = hung;
  hung->chain = a;  // a stale link further down the pending chain
  // Both leaves already have g as their top, so no member moves. The chain is followed from g
  // through hung, and each link on the way is cleared.
  ASSERT_EQ(GRP_mergeObjects(e.ctx, e.area, a, b, DA_CLASS_TEXT), 1);
  EXPECT_EQ(g->chain, nullptr);
  EXPECT_EQ(hung->chain, nullptr);
  EXPECT_EQ(children(g), (std::vector<DA_OBJ*>{a, b}));
  EXPECT_EQ(g->memberCount, 2u);
}

TEST(GroupMerge, TwoLoneLeavesMakeAChangedGroup) {
  Engine e;
  DA_REGION* a = e.filed(0, 0, 9, 9);
  DA_REGION* b = e.filed(12, 0, 21, 9, DA_CLASS_NOISE);
  // A leaf has to be in the loose list for the merge to take it out again, which the two
  // looseCount checks confirm: 2 before, 0 after.
  OBU_fileIn(e.area, DA_LIST_LOOSE, b);  // noise stays in the loose list
  ASSERT_EQ(e.area->looseCount, 2u);
  ASSERT_EQ(GRP_mergeObjects(e.ctx, e.area, a, b, DA_CLASS_TEXT), 1);
  DA_OBJ* g = a->parent;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->kind, DA_KIND_GROUP);
  EXPECT_TRUE(g->flags & DA_FLAG_CHANGED);
  EXPECT_EQ(children(g), (std::vector<DA_OBJ*>{a, b}));
  EXPECT_EQ(a->cls, DA_CLASS_TEXT);
  // Joining a text group turns the noise leaf into text as well.
  EXPECT_EQ(b->cls, DA_CLASS_TEXT);
  EXPECT_EQ(e.area->lines.first, g);
  EXPECT_EQ(e.area->looseCount, 0u);
  EXPECT_EQ(e.area->loose.first, nullptr);
  // The group's box spans both leaves, 0 to 9 and 12 to 21.
  EXPECT_EQ(g->box.x1, 21);
}

// The members of a changed group move one by one: each leaves the old chain before it joins.
TEST(GroupMerge, EveryMemberOfAChangedGroupMoves) {
  Engine e;
  DA_GROUP* s = groupOf(e, {e.leaf(0, 0, 9, 9)});
  s->flags |= DA_FLAG_CHANGED;
  OBU_areaAppend(e.area, s);
  DA_REGION* m1 = e.leaf(20, 0, 29, 9);
  DA_REGION* m2 = e.leaf(32, 0, 41, 9);
  DA_REGION* m3 = e.leaf(44, 0, 53, 9);
  DA_GROUP* o = groupOf(e, {m1, m2, m3});
  o->flags |= DA_FLAG_CHANGED;
  OBU_areaAppend(e.area, o);
  ASSERT_EQ(GRP_mergeObjects(e.ctx, e.area, s, o, DA_CLASS_TEXT), 1);
  // A member has a single pair of sibling links. Appended to s while still in o's chain, m1 would
  // lose its way to m2 and m3, and fewer than 4 children would arrive.
  EXPECT_EQ(children(s).size(), 4u);
  EXPECT_TRUE(listSound(s->firstChild, s->lastChild));
  for (DA_OBJ* m : {static_cast<DA_OBJ*>(m1), static_cast<DA_OBJ*>(m2), static_cast<DA_OBJ*>(m3)})
    EXPECT_EQ(m->parent, s);
  EXPECT_EQ(o->firstChild, nullptr);
  // The emptied group is marked as merged, while its three members now count towards s.
  EXPECT_TRUE(o->flags & DA_FLAG_MERGED);
  EXPECT_EQ(s->memberCount, 4u);
  EXPECT_TRUE(listSound(e.area->lines.first, e.area->lines.last));
}

TEST(GroupMerge, LoneChangedGroupEmptiedIntoAGroupIsReleasedLater) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 9, 9);
  DA_GROUP* G = groupOf(e, {a, e.leaf(12, 0, 21, 9)});
  OBU_areaAppend(e.area, G);
  DA_GROUP* L = groupOf(e, {e.leaf(30, 0, 39, 9), e.leaf(42, 0, 51, 9)});
  // The reverse flag is set so that the check below can show the merge clearing it.
  L->flags |= DA_FLAG_CHANGED | DA_FLAG_REVERSE;
  OBU_areaAppend(e.area, L);
  // The leaf a stands for its group: L's two members go to G, not under a.
  ASSERT_EQ(GRP_mergeObjects(e.ctx, e.area, a, L, DA_CLASS_TEXT), 1);
  EXPECT_EQ(children(G).size(), 4u);
  EXPECT_EQ(L->firstChild, nullptr);
  EXPECT_EQ(L->flags, DA_FLAG_CHANGED);
  // The emptied L stays in the lines list, flagged as changed, until the release pass runs. Code
  // that walks the list in between must expect a group without children.
  EXPECT_EQ(L->list, DA_LIST_LINES);
  GRP_releaseEmptyGroups(e.ctx, &e.area->lines);
  EXPECT_EQ(countList(e.area->lines), 1u);
  EXPECT_EQ(e.area->lines.first, G);
  // The record itself heads the free list and can be handed out again, so L must not be used as a
  // group from here on.
  EXPECT_EQ(e.ctx->freeGroups, static_cast<void*>(L));
}

// Only group records are flattened and freed: a line or a leaf carrying the changed flag has
// no member count of a group and goes to no group list.
TEST(GroupMerge, ReleaseEmptyGroupsLeavesOtherKindsAlone) {
  Engine e;
  DA_OBJLIST list{};
  DA_TEXTLINE* line = TBR_takeLine(e.ctx);
  line->kind = DA_KIND_TEXTLINE;
  line->flags = DA_FLAG_CHANGED;
  DA_REGION* leaf = e.leaf(0, 0, 9, 9);
  leaf->flags |= DA_FLAG_CHANGED;
  for (DA_OBJ* o : {static_cast<DA_OBJ*>(line), static_cast<DA_OBJ*>(leaf)}) {
    // Linked by hand in both directions. The line finds the list empty and becomes its first
    // entry; the leaf is hooked behind it.
    o->prevSibling = list.last;
    if (list.last) list.last->nextSibling = o; else list.first = o;
    list.last = o;
  }
  GRP_releaseEmptyGroups(e.ctx, &list);
  EXPECT_EQ(countList(list), 2u);
  EXPECT_EQ(e.ctx->freeGroups, nullptr);
  EXPECT_TRUE(line->flags & DA_FLAG_CHANGED);
}

// Adding a member takes it out of the area list it still is in.
TEST(GroupMerge, AddMemberLeavesTheLooseListSound) {
  Engine e;
  DA_REGION* a = e.filed(0, 0, 9, 9);
  // The middle one of three, so taking it out has to join a and c to each other.
  DA_REGION* b = e.filed(12, 0, 21, 9);
  DA_REGION* c = e.filed(24, 0, 33, 9);
  // Founded on a leaf that was not filed in the area, so looseCount falls from 3 to 2 through b
  // alone.
  DA_GROUP* g = GRP_newGroup(e.ctx, e.leaf(40, 0, 49, 9), DA_CLASS_TEXT);
  GRP_addMember(e.ctx, g, b);
  EXPECT_EQ(e.area->looseCount, 2u);
  EXPECT_TRUE(listSound(e.area->loose.first, e.area->loose.last));
  EXPECT_EQ(e.area->loose.first, a);
  EXPECT_EQ(a->nextSibling, c);
  EXPECT_EQ(b->parent, g);
}

TEST(TextBlocks, NoiseAddedToABlockBecomesAOneMemberLine) {
  Engine e;
  DA_TEXTLINE* l = TBR_newLineOf(e.ctx, e.leaf(0, 0, 9, 9), DA_DIR_H);
  DA_TEXTBLOCK* b = TBR_newBlock(e.ctx, l);
  DA_REGION* dot = e.leaf(3, 20, 5, 22, DA_CLASS_NOISE);
  OBU_fileIn(e.area, DA_LIST_LOOSE, dot);
  // The call names a line, not the block; the new line ends up in the block that holds l.
  ASSERT_EQ(TBR_addToBlock(e.ctx, e.area, l, dot), 1);
  EXPECT_EQ(dot->cls, DA_CLASS_TEXT);
  EXPECT_EQ(e.area->looseCount, 0u);
  ASSERT_EQ(children(b).size(), 2u);
  DA_OBJ* nl = b->lastChild;
  EXPECT_EQ(nl->kind, DA_KIND_TEXTLINE);
  EXPECT_EQ(static_cast<DA_GROUP*>(nl)->memberCount, 1u);
  // The leaf sits two levels below the new line: the line holds one child, and that child holds
  // the dot.
  EXPECT_EQ(nl->firstChild->firstChild, dot);
  EXPECT_EQ(b->memberCount, 2u);
  // The block's box grows from row 9 down to row 22, the bottom of the dot.
  EXPECT_EQ(b->box.y1, 22);
}

TEST(TextBlocks, EqualKeysGoBehindTheLinesAlreadyFiled) {
  Engine e;
  DA_TEXTLINE* first = TBR_newLineOf(e.ctx, e.leaf(0, 0, 9, 9), DA_DIR_H);
  DA_TEXTBLOCK* b = TBR_newBlock(e.ctx, first);
  DA_TEXTLINE* same = TBR_newLineOf(e.ctx, e.leaf(20, 2, 29, 9), DA_DIR_H);
  DA_TEXTLINE* above = TBR_newLineOf(e.ctx, e.leaf(0, 0, 5, 4), DA_DIR_H);
  TBR_insertLine(b, same);
  TBR_insertLine(b, above);
  // The key of a horizontal line is its bottom row: first and same both end at row 9 although they
  // start at 0 and 2, so same goes behind; above ends at row 4 and goes to the front.
  EXPECT_EQ(children(b), (std::vector<DA_OBJ*>{above, first, same}));
  EXPECT_EQ(b->memberCount, 3u);
  // Thickness is the height in rows, both ends counted: 0 to 9 is 10, 2 to 9 is 8 and 0 to 4 is 5.
  EXPECT_EQ(b->thicknessSum, 10u + 8u + 5u);
}

TEST(TextBlocks, BlocksFromPiecesSkipEmptyPieces) {
  Engine e;
  DA_TEXTLINE* src0 = TBR_newLineOf(e.ctx, e.leaf(0, 0, 50, 9), DA_DIR_H);
  DA_TEXTBLOCK* source = TBR_newBlock(e.ctx, src0);
  source->generation = 2;
  DA_TEXTLINE* lines[4];
  for (int i = 0; i < 4; ++i) lines[i] = TBR_newLineOf(e.ctx, e.leaf(0, 20 * i, 50, 20 * i + 9), DA_DIR_H);
  // The first piece stays zeroed, with no lines, and must yield no block.
  DA_SPLITPIECE pieces[3]{};
  pieces[1].firstLine = pieces[1].lastLine = lines[0];
  pieces[1].lineCount = 1;
  // The lines of a piece are chained through next, the same field that links the finished blocks
  // in the output list.
  lines[1]->next = lines[2];
  lines[2]->next = lines[3];
  pieces[2].firstLine = lines[1], pieces[2].lastLine = lines[3], pieces[2].lineCount = 3;
  DA_OBJLIST out{};
  ASSERT_EQ(TBR_blocksFromPieces(e.ctx, &out, source, pieces, 3), 1);
  ASSERT_NE(out.first, nullptr);
  DA_TEXTBLOCK* b1 = static_cast<DA_TEXTBLOCK*>(out.first);
  DA_TEXTBLOCK* b2 = static_cast<DA_TEXTBLOCK*>(out.first->next);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->next, nullptr);
  EXPECT_EQ(out.last, b2);
  EXPECT_EQ(b1->pitch, 0);
  // The three lines start at rows 20, 40 and 60, a step of 20. The block of one line has no step
  // to measure and gets 0.
  EXPECT_EQ(b2->pitch, 20);
  // New blocks are one generation on from their source, 2 + 1.
  EXPECT_EQ(b1->generation, 3);
  EXPECT_EQ(b2->generation, 3);
  EXPECT_EQ(b2->memberCount, 3u);
  EXPECT_EQ(b2->box.y0, 20);
  EXPECT_EQ(b2->box.y1, 69);
}

TEST(TextBlocks, AlignedThroughTheirTops) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 9, 20);
  DA_REGION* b = e.leaf(20, 13, 29, 15);
  // Rows 0 to 20 against 13 to 15: the starts differ by 13, the ends by 5 and the centres by 4,
  // all beyond the limit of 2.
  EXPECT_EQ(GRP_isAligned(a, b, DA_DIR_H, 2), 0);
  groupOf(e, {a, e.leaf(0, 30, 5, 40)}, DA_DIR_H);
  groupOf(e, {b, e.leaf(20, 0, 29, 5)}, DA_DIR_H);
  // The same leaves now pass, because their groups are compared: rows 0 to 40 and 0 to 15.
  EXPECT_EQ(GRP_isAligned(a, b, DA_DIR_H, 2), 1);  // both tops start at row 0
}

// A block of 120 lines in reverse order: the radix re-sort gives the insertion sort's order.
TEST(TextBlocks, RecomputeSortsManyLinesLikeFew) {
  Engine e;
  auto build = [&](int n) {
    // The founding line ends at row 5009, below the others, so it must travel from first place to
    // last.
    DA_TEXTBLOCK* b = TBR_newBlock(e.ctx, TBR_newLineOf(e.ctx, e.leaf(0, 5000, 10, 5009), DA_DIR_H));
    for (int i = n - 1; i > 0; --i) {
      // The bottom rows step by exactly 10, while the left edges and top rows vary, so an order by
      // anything but the bottom row has a chance to show.
      DA_TEXTLINE* l = TBR_newLineOf(e.ctx, e.leaf(i % 7, 10 * i + (i % 3), 10, 10 * i + 8), DA_DIR_H);
      GRP_appendChild(b, l);  // out of key order on purpose
    }
    return b;
  };
  DA_TEXTBLOCK* many = build(120);
  DA_TEXTBLOCK* few = build(60);
  ASSERT_EQ(TBR_recomputeGroup(e.ctx, many), 1);
  ASSERT_EQ(TBR_recomputeGroup(e.ctx, few), 1);
  for (DA_TEXTBLOCK* b : {many, few}) {
    EXPECT_TRUE(listSound(b->firstChild, b->lastChild));
    int prev = -1;
    for (DA_OBJ* l : children(b)) {
      // Equal keys would be allowed; only a step back upwards fails.
      EXPECT_GE(l->box.y1, prev);
      prev = l->box.y1;
    }
  }
  EXPECT_EQ(many->memberCount, 120u);
}

TEST(TextBlocks, FlattenLeavesOnlyTheLeaves) {
  Engine e;
  DA_REGION* l1 = e.leaf(0, 0, 4, 4);
  DA_REGION* l2 = e.leaf(6, 0, 9, 4);
  DA_REGION* l3 = e.leaf(12, 0, 15, 4);
  DA_GROUP* inner = GRP_newGroup(e.ctx, l1, DA_CLASS_TEXT);
  GRP_addMember(e.ctx, inner, l2);
  DA_GROUP* middle = GRP_newGroup(e.ctx, inner, DA_CLASS_TEXT);
  DA_GROUP* outer = GRP_newGroup(e.ctx, middle, DA_CLASS_TEXT);
  GRP_addMember(e.ctx, outer, l3);
  TBR_flattenGroup(e.ctx, outer);
  // l3 was already a direct child and comes first; the leaves lifted out of the nested groups are
  // appended behind it, in their own order. Flattening does not restore reading order.
  EXPECT_EQ(children(outer), (std::vector<DA_OBJ*>{l3, l1, l2}));
  EXPECT_EQ(outer->memberCount, 3u);
  for (DA_OBJ* c : children(outer)) EXPECT_EQ(c->parent, outer);
}

}  // namespace
