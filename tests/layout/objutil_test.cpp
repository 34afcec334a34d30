// tests/layout/objutil_test.cpp: area lists and object utilities: filing by class, taking an
// object out of the list it is really in, purging merged-away records by their kind, the rule
// lists, the two pairs of sorts, profiles and their statistics, the speck density and
// re-orientation of a text block.
#include "layout/core/objutil.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/layout/objects_fixture.h"

namespace {

TEST(AreaLists, FilingByClassAndKind) {
  Engine e;
  // Class 3 has no list in the area, so filing succeeds without linking the object anywhere.
  DA_REGION* odd = e.filed(0, 0, 5, 5, 3);
  EXPECT_EQ(odd->list, DA_LIST_NONE);
  DA_REGION* child = e.leaf(0, 0, 5, 5);
  // Wrapping the leaf in a group comes first: the parent set here is what keeps the leaf out of
  // the loose list in the next append.
  DA_GROUP* g = GRP_newGroup(e.ctx, child, DA_CLASS_TEXT);
  OBU_areaAppend(e.area, child);  // has a parent: no list
  EXPECT_EQ(child->list, DA_LIST_NONE);
  EXPECT_EQ(e.area->loose.first, nullptr);
  OBU_areaAppend(e.area, g);
  EXPECT_EQ(e.area->lines.first, g);
  DA_REGION* rule = e.filed(0, 50, 300, 52, DA_CLASS_HRULE);
  EXPECT_EQ(e.area->nonText1.first, rule);  // no character statistics: with the pictures
  // The statistics are created between the two filings on purpose. The choice of list is made at
  // append time, so the first rule stays with the non-text leaves and only the second reaches
  // hRules.
  e.withCharStats();
  DA_REGION* rule2 = e.filed(0, 60, 300, 62, DA_CLASS_HRULE);
  EXPECT_EQ(e.area->charStat->hRules.first, rule2);
}

// Noise is filed with the non-text leaves but lives in the loose list when the child
// classification put it there; either way it leaves the list it is in.
TEST(AreaLists, NoiseLeavesTheListItIsIn) {
  Engine e;
  DA_REGION* a = e.filed(0, 0, 9, 9);
  DA_REGION* speckInLoose = e.leaf(20, 0, 21, 1, DA_CLASS_NOISE);
  // OBU_fileIn names the list outright, where OBU_areaAppend picks it by class. The two specks
  // thus share a class but sit in different lists, and an unlink that went by class would take one
  // of them from the wrong list.
  OBU_fileIn(e.area, DA_LIST_LOOSE, speckInLoose);
  DA_REGION* speckInNonText = e.filed(40, 0, 41, 1, DA_CLASS_NOISE);
  DA_REGION* picture = e.filed(60, 0, 99, 39, DA_CLASS_PICTURE);
  ASSERT_EQ(e.area->nonText1.first, speckInNonText);
  ASSERT_EQ(e.area->looseCount, 2u);
  // The speck is the head of nonText1, so its removal must move the head on to the picture, while
  // the loose list keeps its count of 2 (a and the other speck).
  OBU_areaUnlink(e.area, speckInNonText);
  EXPECT_EQ(e.area->nonText1.first, picture);
  EXPECT_EQ(e.area->looseCount, 2u);
  EXPECT_TRUE(listSound(e.area->loose.first, e.area->loose.last));
  EXPECT_EQ(countList(e.area->loose), 2u);
  OBU_areaUnlink(e.area, speckInLoose);
  EXPECT_EQ(e.area->looseCount, 1u);
  EXPECT_EQ(e.area->loose.first, a);
  EXPECT_EQ(e.area->loose.last, a);
  // A second unlink of an object in no list changes nothing.
  OBU_areaUnlink(e.area, speckInLoose);
  EXPECT_EQ(e.area->looseCount, 1u);
  EXPECT_EQ(e.area->loose.first, a);
}

TEST(AreaLists, PurgeGivesRecordsBackByTheirKind) {
  Engine e;
  e.withCharStats();
  DA_TEXTLINE* line = TBR_newLineOf(e.ctx, e.leaf(0, 0, 9, 9), DA_DIR_H);
  DA_GROUP* group = TBR_newGroup(e.ctx, e.leaf(20, 0, 29, 9), DA_DIR_H);
  DA_GROUP* rule = TBR_newGroup(e.ctx, e.leaf(0, 40, 200, 41, DA_CLASS_HRULE), DA_DIR_H);
  // The group gets its class by hand so that the append files it with the horizontal rules and not
  // with the text lines.
  rule->cls = DA_CLASS_HRULE;
  OBU_areaAppend(e.area, line);
  OBU_areaAppend(e.area, group);
  OBU_areaAppend(e.area, rule);
  ASSERT_EQ(e.area->blocks.first, line);
  ASSERT_EQ(e.area->charStat->hRules.first, rule);
  for (DA_OBJ* o : {static_cast<DA_OBJ*>(line), static_cast<DA_OBJ*>(group), static_cast<DA_OBJ*>(rule)})
    o->flags |= DA_FLAG_MERGED;
  // With 0 as the last argument the purge leaves the rule lists alone, so the merged rule is still
  // linked afterwards; the call with 1 below clears it too.
  OBU_purgeDeadObjects(e.ctx, e.area, 0);
  EXPECT_EQ(e.area->blocks.first, nullptr);
  EXPECT_EQ(e.area->lines.first, nullptr);
  // The line was filed in the blocks list, yet its record goes to the free list of lines: the kind
  // of the object decides, not the list it came from.
  EXPECT_EQ(e.ctx->freeTextLines, static_cast<void*>(line));  // a line record stays a line record
  EXPECT_EQ(e.ctx->freeTextBlocks, nullptr);
  EXPECT_EQ(e.ctx->freeGroups, static_cast<void*>(group));
  EXPECT_EQ(e.area->charStat->hRules.first, rule);
  OBU_purgeDeadObjects(e.ctx, e.area, 1);
  EXPECT_EQ(e.area->charStat->hRules.first, nullptr);
}

TEST(AreaLists, RulesMoveToTheStatisticsAndBack) {
  Engine e;
  DA_REGION* h1 = e.filed(0, 10, 300, 11, DA_CLASS_HRULE);
  DA_REGION* v1 = e.filed(10, 0, 11, 300, DA_CLASS_VRULE);
  DA_REGION* pic = e.filed(50, 50, 99, 99, DA_CLASS_PICTURE);
  DA_GROUP* hg = TBR_newGroup(e.ctx, e.leaf(0, 200, 300, 201, DA_CLASS_HRULE), DA_DIR_H);
  hg->cls = DA_CLASS_HRULE;
  OBU_areaAppend(e.area, hg);
  e.withCharStats();
  // Leaf rules come from nonText1 and rule groups from nonText2, in that order, so h1 ends up
  // ahead of hg. The picture is no rule and stays.
  OBU_collectRules(e.ctx, e.area);
  EXPECT_EQ(countList(e.area->nonText1), 1u);
  EXPECT_EQ(e.area->nonText1.first, pic);
  EXPECT_EQ(e.area->nonText2.first, nullptr);
  EXPECT_EQ(e.area->charStat->hRules.first, h1);
  EXPECT_EQ(e.area->charStat->hRules.last, hg);
  EXPECT_EQ(e.area->charStat->vRules.first, v1);
  OBU_restoreRules(e.area);
  EXPECT_EQ(e.area->charStat->hRules.first, nullptr);
  // Three again: the picture and the two leaf rules. The rule group returns to nonText2, and its
  // list field must follow so that a later unlink finds it.
  EXPECT_EQ(countList(e.area->nonText1), 3u);
  EXPECT_EQ(e.area->nonText2.first, hg);
  EXPECT_EQ(hg->list, DA_LIST_NONTEXT2);
}

TEST(ObjectSorts, InsertionAndRadixAgreeOn150Objects) {
  Engine e;
  std::mt19937 rng(7);
  std::vector<DA_OBJ*> objs;
  for (int i = 0; i < 150; ++i) {
    // Six bottoms and five rights give at most 30 different keys for 150 objects, so ties are
    // certain and the sorts must prove stable. Values run past 255, so both bytes of each
    // coordinate matter.
    const int y1 = 10 + int(rng() % 6) * 300, x1 = 10 + int(rng() % 5) * 260;
    DA_REGION* r = e.leaf(x1 - 5, y1 - 5, x1, y1);
    r->attr = uint16_t(i);  // arrival order
    objs.push_back(r);
  }
  // The sorts get no count. The 150 objects fill slots 1 to 150, with a null on either side in
  // slots 0 and 151.
  std::vector<DA_OBJ*> a(152, nullptr), b(152, nullptr);
  for (int i = 0; i < 150; ++i) a[i + 1] = b[i + 1] = objs[i];
  OBU_sortObjectArray(e.ctx, &a[1]);
  OBU_sortObjectArrayRadix(e.ctx, &b[1]);
  EXPECT_EQ(a, b);
  for (int i = 2; i <= 150; ++i) {
    // The bottom edge weighs more than the right edge: bottom 10 and right 270 give 10 x 65536 +
    // 270 = 655630, below any key with bottom 310. Equal keys must keep their arrival order.
    const uint32_t k0 = uint32_t{a[i - 1]->box.y1} << 16 | a[i - 1]->box.x1;
    const uint32_t k1 = uint32_t{a[i]->box.y1} << 16 | a[i]->box.x1;
    EXPECT_TRUE(k0 < k1 || (k0 == k1 && a[i - 1]->attr < a[i]->attr));
    EXPECT_EQ(a[i]->chain, nullptr);
  }
}

TEST(ObjectSorts, ListSortsAgreeAndStayLinked) {
  Engine e;
  std::mt19937 rng(3);
  DA_OBJLIST l1{}, l2{};
  for (int i = 0; i < 130; ++i) {
    const int x0 = int(rng() % 40) * 7;
    DA_REGION* r = e.leaf(x0, i, x0 + 3, i + 1);
    // Each list needs its own twin of the object, since an object has just one pair of sibling
    // links.
    DA_REGION* s = e.leaf(x0, i, x0 + 3, i + 1);
    r->attr = s->attr = uint16_t(i);
    for (auto [l, o] : {std::pair{&l1, r}, std::pair{&l2, s}}) {
      o->prevSibling = l->last;
      if (l->last) l->last->nextSibling = o; else l->first = o;
      l->last = o;
    }
  }
  OBU_sortListByLeft(e.ctx, &l1.first, &l1.last);
  OBU_radixSortListLeft(e.ctx, &l2.first, &l2.last);
  EXPECT_TRUE(listSound(l1.first, l1.last));
  EXPECT_TRUE(listSound(l2.first, l2.last));
  // The loop runs while either list has objects left, so lists of unequal length fail the
  // assertion instead of ending the comparison early.
  for (DA_OBJ *a = l1.first, *b = l2.first; a || b; a = a->nextSibling, b = b->nextSibling) {
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->box.x0, b->box.x0);
    EXPECT_EQ(a->attr, b->attr);
    if (a->nextSibling) {
      EXPECT_LE(a->box.x0, a->nextSibling->box.x0);
    }
  }
}

TEST(Profiles, LeavesAddAllButTheirLastRow) {
  Engine e;
  DA_REGION* flat = e.leaf(0, 5, 20, 5);
  DA_REGION* upper = e.leaf(0, 10, 9, 14);
  DA_REGION* lower = e.leaf(0, 15, 9, 19);
  std::vector<uint16_t> rows(30, 0);
  OBU_profileRows(flat, rows.data(), 30);
  // A leaf one row high has only its last row, so it adds nothing at all.
  EXPECT_EQ(rows[5], 0);
  OBU_profileRows(upper, rows.data(), 30);
  OBU_profileRows(lower, rows.data(), 30);
  EXPECT_EQ(rows[13], 1);
  EXPECT_EQ(rows[14], 0);  // the gap of one row between two stacked leaves
  EXPECT_EQ(rows[15], 1);
  EXPECT_EQ(rows[19], 0);
}

TEST(Profiles, RunAndGapStatistics) {
  const uint16_t p[7] = {0, 1, 1, 0, 0, 1, 0};
  // The outputs start at 9 so that a value the call failed to write would show.
  uint16_t runs = 9, meanRun = 9, gapSpread = 9, runSpread = 9;
  EXPECT_EQ(OBU_profileStats(p, 0, 6, &runs, &meanRun, &gapSpread, &runSpread), 2);
  EXPECT_EQ(runs, 2);
  // The runs are entries 1 to 2 and entry 5, so lengths 2 and 1 average 1.5, which is rounded up
  // to 2.
  EXPECT_EQ(meanRun, 2);
  EXPECT_EQ(gapSpread, 5);
  const uint16_t empty[3] = {0, 0, 0};
  EXPECT_EQ(OBU_profileStats(empty, 0, 2, &runs, &meanRun, &gapSpread, &runSpread), 0);
  EXPECT_EQ(runs, 0);
  // Without any run the mean is still written, as 1 and not 0.
  EXPECT_EQ(meanRun, 1);
}

TEST(Profiles, CellMapPercent) {
  Engine e;
  std::vector<uint8_t> map(4 * 4, 0);
  map[0] = 3;
  map[1] = 1;
  e.ctx->cellMap1 = map.data();
  e.ctx->cellsPerRow = 4;
  // A height of 64 gives the map 4 rows of cells 16 pixels high, so the box of 32 by 16 pixels
  // below covers two cells.
  e.ctx->work[0].height = 64;
  EXPECT_EQ(OBU_cellMapPercent(e.ctx, 0, 0, 31, 15), 200u);  // (3 + 1) x 100 / 2 cells
  // All 16 cells count here: (3 + 1) x 100 / 16 = 25.
  EXPECT_EQ(OBU_cellMapPercent(e.ctx, 0, 0, 5000, 5000), 25u);  // cut to the map
}

TEST(ObjectClasses, DeepClassSetting) {
  Engine e;
  DA_REGION* a = e.leaf(0, 0, 9, 9);
  a->detail = LAE_newDetail(e.ctx);
  // The pointer is kept because the leaf loses its detail below, and the record must then turn up
  // at the head of the free list.
  DA_DETAIL* d = a->detail;
  DA_GROUP* g = GRP_newGroup(e.ctx, a, DA_CLASS_PICTURE);
  EXPECT_TRUE(a->leafFlags & DA_LEAF_PICTUREMEMBER);
  OBU_setClassDeep(e.ctx, g, DA_CLASS_TEXT);
  EXPECT_EQ(a->cls, DA_CLASS_TEXT);
  EXPECT_EQ(a->detail, nullptr);
  EXPECT_EQ(e.ctx->freeDetails, d);
}

TEST(Orientation, HorizontalBlockTurnedVerticalHasOneLinePerMember) {
  Engine e;
  auto lineOf = [&](int y) {
    DA_TEXTLINE* l = TBR_newLineOf(e.ctx, e.leaf(0, y, 9, y + 9), DA_DIR_H);
    DA_OBJ* g = l->firstChild;
    GRP_addMember(e.ctx, g, e.leaf(12, y, 21, y + 9));
    GRP_addMember(e.ctx, g, e.leaf(24, y, 33, y + 9));
    // The leaves were added to the group, not to the line, so the line takes over the group's box
    // first; its dimensions and then its shape are worked out from that.
    l->box = g->box;
    OBJ_setDims(l);
    TBR_setLineShape(l);
    return l;
  };
  DA_TEXTBLOCK* b = TBR_newBlock(e.ctx, lineOf(0));
  TBR_insertLine(b, lineOf(20));
  ASSERT_EQ(b->memberCount, 2u);
  ASSERT_EQ(OBU_orientGroup(e.ctx, e.area, b, DA_DIR_V), 1);
  EXPECT_EQ(b->direction, DA_DIR_V);
  const std::vector<DA_OBJ*> lines = children(b);
  // Two lines of three leaves become six lines of one leaf each.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(b->memberCount, 6u);
  int prev = -1;
  for (DA_OBJ* l : lines) {
    EXPECT_EQ(l->kind, DA_KIND_TEXTLINE);
    EXPECT_EQ(static_cast<DA_TEXTLINE*>(l)->bodyBox.acrossEnd, l->box.x1);
    // Lines are ordered by right edge, and ties are expected: the leaves of both rows share their
    // columns, giving 9, 9, 21, 21, 33, 33.
    EXPECT_GE(l->box.x1, prev);
    prev = l->box.x1;
    EXPECT_EQ(l->parent, b);
  }
  // The old groups are not freed by the turn. They wait in the lines list with the merged flag
  // that OBU_purgeDeadObjects goes by.
  EXPECT_EQ(countList(e.area->lines), 2u);  // the two emptied groups, merged away
  for (DA_OBJ* g = e.area->lines.first; g; g = g->nextSibling) EXPECT_TRUE(g->flags & DA_FLAG_MERGED);
  EXPECT_EQ(b->box.x1, 33);
  EXPECT_EQ(b->box.y1, 29);
}

}  // namespace
