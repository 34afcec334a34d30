// tests/layout/daofwriter_test.cpp: the DAOF writer on hand-built analysis results: the
// page-only DAOF and the room it needs, the order of an area's children, text, figure and
// rule bytes, tables on one or several candidates, without candidates and with cells that
// cannot be placed, the grid blocks, and the limits (parent stack, output range).
#include "layout/core/daofwriter.h"

#include <gtest/gtest.h>

#include "layout/core/tables.h"
#include "layout/daof.h"
#include "tests/layout/objects_fixture.h"

namespace {

struct Rec {
  uint16_t id, x, y, w, h, kind, parent;
  const uint8_t* raw;
};

std::vector<Rec> recordsOf(const std::vector<uint8_t>& d) {
  std::vector<Rec> v;
  const uint16_t n = rdLe16(d.data() + 4);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* r = d.data() + 16 + 48 * i;
    v.push_back({rdLe16(r), rdLe16(r + 2), rdLe16(r + 4), rdLe16(r + 6), rdLe16(r + 8),
                 rdLe16(r + 10), rdLe16(r + 14), r});
  }
  return v;
}

// A context over a page of 400 x 300 working pixels written at scale 1, its root region with
// an area, and objects filed in that area.
struct Page {
  Engine e;
  DA_REGION* root;
  std::vector<uint8_t> out;
  explicit Page(uint64_t room = 1u << 16) : out(room) {
    root = e.region;
    e.ctx->ax0 = e.ctx->ay0 = 0;
    e.ctx->ax1 = 399, e.ctx->ay1 = 299;
    root->box = DA_BOX16{0, 0, 399, 299};
  }
  int32_t write(uint32_t scale = 1) {
    uint64_t used = 0;
    const int32_t rc = DAW_writeDaof(e.ctx, root, out.data(), out.size(), &used, 300, scale);
    if (rc == 1) {
      EXPECT_EQ(used, rdLe32(out.data()));
      EXPECT_EQ(DAOF_check(out.data(), out.size(), DAOF_CHECK_ALL), DAOF_OK);
    }
    return rc;
  }
};

TEST(DaofWriter, AWhitePageIsThePageRecordOnly) {
  for (uint64_t size : {uint64_t{112}, uint64_t{111}}) {
    SCOPED_TRACE(size);
    TestPage page(400, 300, 300);
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    ASSERT_EQ(LAE_setImage(ctx, &page.desc, nullptr), 1);
    ASSERT_EQ(LAE_analyse(ctx), 1);
    std::vector<uint8_t> out(size, 0xEE);
    const int32_t rc = LAE_writeDaof(ctx, out.data(), out.size());
    if (size == 111) {
      EXPECT_EQ(rc, -7);
      continue;
    }
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(rdLe32(out.data()), 64u);
    EXPECT_EQ(rdLe16(out.data() + 4), 1);
    EXPECT_EQ(rdLe16(out.data() + 6), 400);
    EXPECT_EQ(rdLe16(out.data() + 8), 300);
    EXPECT_EQ(rdLe16(out.data() + 10), 300);
    EXPECT_EQ(out[12], 3);
    EXPECT_EQ(out[13], 6);
    EXPECT_EQ(rdLe16(out.data() + 14), 0);
    const Rec page0 = recordsOf(out)[0];
    EXPECT_EQ(page0.kind, 14);
    EXPECT_EQ(page0.parent, 0);
    EXPECT_EQ(rdLe16(page0.raw + 32), 0);
    EXPECT_EQ(out[64], 0xEE);  // nothing written behind the record
  }
}

TEST(DaofWriter, ChildrenInListOrderWithTextFirst) {
  Page p;
  DA_REGION* pic = p.e.filed(200, 10, 299, 99, DA_CLASS_PICTURE);
  pic->attr = 0x0041;  // 0x40 -> byte 41 bit 1
  DA_GROUP* fig = TBR_newGroup(p.e.ctx, p.e.leaf(200, 150, 299, 199, DA_CLASS_FIGURE), DA_DIR_H);
  fig->cls = DA_CLASS_FIGURE;
  OBU_areaAppend(p.e.area, fig);
  DA_TEXTBLOCK* block = TBR_newBlock(p.e.ctx, TBR_newLineOf(p.e.ctx, p.e.leaf(10, 10, 99, 19), DA_DIR_H));
  block->pitch = 300;
  OBU_areaAppend(p.e.area, block);
  DA_GROUP* line = TBR_newGroup(p.e.ctx, p.e.leaf(10, 50, 30, 99), 0);  // narrower than high
  line->attr = 0x0053;
  OBU_areaAppend(p.e.area, line);
  p.e.filed(0, 0, 1, 1, 200);  // noise is not written
  ASSERT_EQ(p.write(), 1);
  const std::vector<Rec> r = recordsOf(p.out);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(rdLe16(r[0].raw + 32), 4);
  EXPECT_EQ(r[1].kind, 1);  // the line outside blocks
  EXPECT_EQ(r[1].raw[37], 2);  // given direction 4: vertical
  EXPECT_EQ(r[1].raw[45], 0x40);
  EXPECT_EQ(r[1].raw[46], 0x03 | 0x20 | 0x80);
  EXPECT_EQ(r[1].raw[47], 0);
  EXPECT_EQ(r[2].kind, 1);  // the block
  EXPECT_EQ(r[2].raw[37], 1);
  EXPECT_EQ(r[2].raw[47], 0);  // a count of 300 does not fit
  EXPECT_EQ(r[3].kind, 5);  // non-text list 2 before list 1
  EXPECT_EQ(r[4].kind, 4);
  EXPECT_EQ(r[4].raw[40], 0x41);
  EXPECT_EQ(r[4].raw[41], 1);
  for (size_t i = 1; i < r.size(); ++i) EXPECT_EQ(r[i].parent, 1);
}

TEST(DaofWriter, RuleEndsAndThickness) {
  struct Case {
    const char* name;
    uint8_t cls;
    DA_BOX16 box;
    uint32_t scale;
    uint16_t x0, y0, x1, y1;
    uint8_t thickness;
  } cases[] = {
      {"horizontal, 2 thick at scale 4", DA_CLASS_HRULE, {10, 20, 89, 21}, 4, 40, 84, 356, 84, 8},
      {"vertical, 70 thick at scale 4", DA_CLASS_VRULE, {10, 10, 79, 200}, 4, 180, 40, 180, 800, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    p.e.ctx->ax1 = 1599, p.e.ctx->ay1 = 1199;
    DA_REGION* r = p.e.filed(c.box.x0, c.box.y0, c.box.x1, c.box.y1, c.cls);
    r->detail = LAE_newDetail(p.e.ctx);  // sides never traced: the box gives the thickness
    ASSERT_EQ(p.write(c.scale), 1);
    const Rec rec = recordsOf(p.out)[1];
    EXPECT_EQ(rec.kind, c.cls);
    EXPECT_EQ(rdLe16(rec.raw + 32), c.x0);
    EXPECT_EQ(rdLe16(rec.raw + 34), c.y0);
    EXPECT_EQ(rdLe16(rec.raw + 36), c.x1);
    EXPECT_EQ(rdLe16(rec.raw + 38), c.y1);
    EXPECT_EQ(rec.raw[40], 1);
    EXPECT_EQ(rec.raw[41], c.thickness);
  }
}

// A slanted rule whose traced sides give a negative estimate is still one pixel thick.
TEST(DaofWriter, SlantedRuleThicknessIsAtLeastOne) {
  Page p;
  DA_REGION* r = p.e.filed(10, 10, 29, 20, DA_CLASS_SRULE);
  r->detail = LAE_newDetail(p.e.ctx);
  r->detail->slope = -30;
  r->detail->topSide = DA_SIDESEG{0, 0, 200, 200};
  ASSERT_EQ(p.write(2), 1);
  const Rec rec = recordsOf(p.out)[1];
  EXPECT_EQ(rec.kind, 8);
  EXPECT_EQ(rdLe16(rec.raw + 32), 20);  // rising to the right: from the bottom-left corner
  EXPECT_EQ(rdLe16(rec.raw + 34), 40);
  EXPECT_EQ(rec.raw[41], 2);
}

// The parent-id stack holds 42 levels; a deeper output tree is refused, not written past it.
TEST(DaofWriter, TooDeepATreeIsALimit) {
  Page p;
  DA_OUTNODE* root = DAW_newOutNode(p.e.ctx, p.root, nullptr);
  root->outKind = DA_CLASS_AREA;
  DA_OUTNODE* at = root;
  for (int i = 0; i < 45; ++i) {
    DA_OUTNODE* n = DAW_newOutNode(p.e.ctx, p.root, at);
    n->outKind = DA_CLASS_AREA;
    at->firstNode = n;
    at->childCount = 1;
    at = n;
  }
  p.e.ctx->outRoot = root;
  EXPECT_EQ(p.write(), -18);
  EXPECT_EQ(p.e.ctx->bumpMark, nullptr);  // the writer's pool mark is given back
}

// An output buffer that holds the whole work buffer meets it with every byte.
TEST(DaofWriter, OutputMustNotHoldTheWorkBuffer) {
  std::vector<uint8_t> all(6u << 20);
  DA_CTX* ctx = nullptr;
  ASSERT_EQ(LAE_create(&ctx, all.data() + (1u << 20), 2u << 20), 1);
  DA_REGION* root = LAE_newRegion(ctx, 0, 0, 99, 99);
  uint64_t used = 0;
  EXPECT_EQ(DAW_writeDaof(ctx, root, all.data(), all.size(), &used, 300, 1), -7);
  EXPECT_EQ(DAW_writeDaof(ctx, root, all.data() + (1u << 20) + 100, 4096, &used, 300, 1), -7);
  EXPECT_EQ(DAW_writeDaof(ctx, nullptr, all.data(), 4096, &used, 300, 1), -1);
  EXPECT_EQ(DAW_writeDaof(ctx, root, nullptr, 4096, &used, 300, 1), -10);
}

// A box with inner areas as cells of a candidate grid.
struct TableBox {
  DA_REGION* box;
  std::vector<DA_REGION*> cells;
  DA_TABLECAND cand{};
  std::vector<DA_GRIDBOUND> xb, yb;
  std::vector<DA_TABLECELL> tc;

  TableBox(Engine& e, std::vector<uint16_t> xs, std::vector<uint16_t> ys, size_t cellCount)
      : tc(cellCount) {
    box = e.filed(xs.front(), ys.front(), xs.back(), ys.back(), DA_CLASS_BOX);
    box->detail = LAE_newDetail(e.ctx);
    for (uint16_t x : xs) xb.push_back({x, 1});
    for (uint16_t y : ys) yb.push_back({y, 1});
    cand.kind = DA_KIND_TABLECAND;
    cand.xAxis.count = uint16_t(xs.size() - 1), cand.xAxis.bounds = xb.data();
    cand.yAxis.count = uint16_t(ys.size() - 1), cand.yAxis.bounds = yb.data();
    box->detail->tableFirst = box->detail->tableLast = &cand;
    for (size_t i = 0; i < cellCount; ++i) {
      if (i + 1 < cellCount) tc[i].next = &tc[i + 1];
      cand.cellFirst = &tc[0];
    }
  }
  // A cell area spanning columns c0..c1 and rows r0..r1, holding one text line.
  void cell(Engine& e, size_t i, uint16_t c0, uint16_t r0, uint16_t c1, uint16_t r1) {
    tc[i].firstCol = c0, tc[i].firstRow = r0, tc[i].lastCol = c1, tc[i].lastRow = r1;
    DA_REGION* a = e.leaf(xb[c0].position + 1, yb[r0].position + 1, xb[c1 + 1].position - 1,
                          yb[r1 + 1].position - 1, DA_CLASS_AREA);
    a->runValue = 0;
    a->detail = LAE_newDetail(e.ctx);
    a->detail->cell = &tc[i];
    a->detail->areaRec = LAE_newArea(e.ctx);
    DA_GROUP* text = TBR_newGroup(e.ctx, e.leaf(a->box.x0 + 2, a->box.y0 + 2, a->box.x0 + 12, a->box.y0 + 8), DA_DIR_H);
    OBU_areaAppend(a->detail->areaRec, text);
    a->prevSibling = box->detail->innerAreaLast;
    if (box->detail->innerAreaLast) box->detail->innerAreaLast->nextSibling = a;
    else box->detail->innerAreaFirst = a;
    box->detail->innerAreaLast = a;
    cells.push_back(a);
  }
};

TEST(DaofWriter, TableWithASpanningCellAndEmptyPositions) {
  Page p;
  TableBox t(p.e, {10, 110, 210}, {10, 60, 110}, 1);
  t.cand.tableFlags = DA_TABLE_SIDES_CLOSED | DA_TABLE_NO_SPANS;
  t.cell(p.e, 0, 0, 0, 1, 0);  // the whole top row
  ASSERT_EQ(p.write(2), 1);
  const std::vector<Rec> r = recordsOf(p.out);
  ASSERT_EQ(r.size(), 6u);  // page, table, spanning cell, its text, two empty cells
  EXPECT_EQ(r[1].kind, 13);
  EXPECT_EQ(rdLe16(r[1].raw + 36), 3);
  EXPECT_EQ(r[1].raw[40], 1);
  EXPECT_EQ(r[1].raw[42], 2);
  EXPECT_EQ(r[1].raw[43], 2);
  EXPECT_EQ(r[1].raw[44], 1 | 32);
  EXPECT_EQ(r[2].kind, 14);
  EXPECT_EQ(r[2].parent, 2);
  EXPECT_EQ(r[2].raw[34], 15);
  EXPECT_EQ(r[2].raw[36], 1);
  EXPECT_EQ(r[2].raw[37], 1);
  EXPECT_EQ(r[2].raw[38], 2);
  EXPECT_EQ(r[2].raw[39], 1);
  EXPECT_EQ(rdLe16(r[2].raw + 32), 1);
  EXPECT_EQ(r[3].kind, 1);
  EXPECT_EQ(r[3].parent, 3);
  for (int i = 4; i < 6; ++i) {
    EXPECT_EQ(r[i].kind, 14);
    EXPECT_EQ(r[i].parent, 2);
    EXPECT_EQ(r[i].raw[37], 2);
    EXPECT_EQ(r[i].raw[39], 2);
    EXPECT_EQ(r[i].y, 120);  // row boundary 60 at scale 2, not cut
    EXPECT_EQ(r[i].h, 100);
  }
  EXPECT_EQ(r[4].raw[36], 1);
  EXPECT_EQ(r[5].raw[36], 2);
  // The grid block behind the records: 3 column and 3 row boundaries.
  const uint32_t blk = rdLe32(r[1].raw + 24);
  ASSERT_EQ(blk, 16u + 48u * 6);
  EXPECT_EQ(rdLe32(p.out.data() + blk), 3u);
  const uint8_t* body = p.out.data() + blk + 16;
  EXPECT_EQ(rdLe32(body), DAOF_gridBodyBytes(2, 2));
  EXPECT_EQ(rdLe16(body + 4), 20);
  EXPECT_EQ(rdLe16(body + 8), 420);
  EXPECT_EQ(rdLe32(p.out.data()), blk + 16 + DAOF_gridBodyBytes(2, 2));
}

// Two cells covering one position: the table goes out as a figure, as it does with several
// candidates.
TEST(DaofWriter, SingleCandidateWithOverlappingCellsIsAFigure) {
  Page p;
  TableBox t(p.e, {10, 110, 210}, {10, 60, 110}, 2);
  t.cell(p.e, 0, 0, 0, 1, 0);
  t.cell(p.e, 1, 1, 0, 1, 1);  // also claims the top-right position
  ASSERT_EQ(p.write(), 1);
  const std::vector<Rec> r = recordsOf(p.out);
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[1].kind, 5);
  EXPECT_EQ(r[1].raw[41], 2 | 4);  // attribute bits 0x80 and 0x100
  EXPECT_EQ(rdLe16(r[1].raw + 38), 2);
  EXPECT_EQ(rdLe32(r[1].raw + 24), 0u);  // no grid block
}

TEST(DaofWriter, BoxWithoutCandidates) {
  for (size_t children : {size_t{1}, size_t{2}}) {
    SCOPED_TRACE(children);
    Page p;
    TableBox t(p.e, {10, 110, 210}, {10, 60, 110}, 2);
    t.box->detail->tableFirst = t.box->detail->tableLast = nullptr;
    t.cell(p.e, 0, 0, 0, 0, 0);
    if (children == 2) t.cell(p.e, 1, 1, 1, 1, 1);
    ASSERT_EQ(p.write(), 1);
    const std::vector<Rec> r = recordsOf(p.out);
    if (children == 1) {
      EXPECT_EQ(r[1].kind, 13);
      EXPECT_EQ(r[1].raw[42], 1);
      EXPECT_EQ(r[1].raw[43], 1);
      EXPECT_EQ(r[2].raw[36], 1);
      EXPECT_EQ(r[2].raw[39], 1);
    } else {
      EXPECT_EQ(r[1].kind, 5);
      EXPECT_EQ(r[1].raw[41], 2 | 4);
      EXPECT_EQ(r[2].kind, 14);
      EXPECT_EQ(r[2].parent, 2);
    }
  }
}

}  // namespace
