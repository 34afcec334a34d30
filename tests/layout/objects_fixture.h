// tests/layout/objects_fixture.h: a context with an area to build layout objects in by hand
// (leaves of given boxes and classes, filed in the area's lists), and the ink components of a
// small page drawn at 75 dpi (working pixels are page pixels there) with their stored run rows.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "tests/layout/layout_fixture.h"

struct Engine {
  WorkBuffer work;
  DA_CTX* ctx = nullptr;
  DA_AREA* area = nullptr;
  DA_REGION* region = nullptr;  // the region whose area this is

  explicit Engine(uint64_t bytes = 4u << 20) : work(bytes) {
    ctx = work.create();
    area = LAE_newArea(ctx);
    region = LAE_newRegion(ctx, 0, 0, 999, 999);
    region->detail = LAE_newDetail(ctx);
    region->detail->areaRec = area;
    region->cls = DA_CLASS_AREA;
    ctx->projectionLength = 2048;
    ctx->projection1 = static_cast<uint16_t*>(LAE_poolTake(ctx, 2048 * 2));
    ctx->projection2 = static_cast<uint16_t*>(LAE_poolTake(ctx, 2048 * 2));
    ctx->work[0].width = ctx->work[0].height = 1000;
    ctx->work[0].xdpi = ctx->work[0].ydpi = 75;
    ctx->factor = 1;
  }
  // A solid leaf (own = filled = its box area) of a class, not filed.
  DA_REGION* leaf(int x0, int y0, int x1, int y1, uint8_t cls = DA_CLASS_TEXT) {
    DA_REGION* r = LAE_newRegion(ctx, x0, y0, x1, y1);
    r->cls = cls;
    r->runValue = 1;
    r->ownPixels = r->filledPixels = uint32_t(r->width) * r->height;
    return r;
  }
  // The same, filed in the list of its class.
  DA_REGION* filed(int x0, int y0, int x1, int y1, uint8_t cls = DA_CLASS_TEXT) {
    DA_REGION* r = leaf(x0, y0, x1, y1, cls);
    OBU_areaAppend(area, r);
    return r;
  }
  void withCharStats() { ASSERT_EQ(AST_newCharStats(ctx, region), 1); }
};

// A group of solid leaves at the boxes, of direction d, not filed.
inline DA_GROUP* groupOfBoxes(Engine& e, const std::vector<DA_BOX16>& members, uint8_t d) {
  DA_GROUP* g = nullptr;
  for (const DA_BOX16& b : members) {
    DA_REGION* r = e.leaf(b.x0, b.y0, b.x1, b.y1);
    if (!g)
      g = TBR_newGroup(e.ctx, r, d);
    else
      GRP_addMember(e.ctx, g, r);
  }
  return g;
}

// A text block of one line per group (the first group's direction), filed in the engine's area.
inline DA_TEXTBLOCK* blockOfGroups(Engine& e, const std::vector<DA_GROUP*>& groups) {
  DA_TEXTBLOCK* b = nullptr;
  for (DA_GROUP* g : groups) {
    DA_TEXTLINE* l = TBR_newLine(e.ctx, g);
    if (!b)
      b = TBR_newBlock(e.ctx, l);
    else
      TBR_insertLine(b, l);
  }
  OBU_areaAppend(e.area, b);
  return b;
}

// A horizontal text block of one-leaf lines `thick` rows high at the given rows, x 0 to 200.
inline DA_TEXTBLOCK* blockOf(Engine& e, const std::vector<int>& tops, int thick) {
  std::vector<DA_GROUP*> groups;
  for (int y : tops)
    groups.push_back(groupOfBoxes(e, {DA_BOX16{0, uint16_t(y), 200, uint16_t(y + thick - 1)}}, DA_DIR_H));
  return blockOfGroups(e, groups);
}

// The engine's sizes at 75 dpi: unitSmall 4, unitChar 52, unitLarge 38.
inline void unitsAt75dpi(Engine& e) {
  e.ctx->sizes.unitSmall = 4;
  e.ctx->sizes.unitChar = 52;
  e.ctx->sizes.unitLarge = 38;
}

// A horizontal group of one solid leaf at the box, not filed.
inline DA_GROUP* hGroupAt(Engine& e, int x0, int y0, int x1, int y1) {
  return groupOfBoxes(e, {DA_BOX16{uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)}}, DA_DIR_H);
}

// A horizontal block of one-leaf lines `thick` rows high at the rows, from x0 to x1, filed.
inline DA_TEXTBLOCK* hBlockAt(Engine& e, int x0, int x1, const std::vector<int>& tops, int thick) {
  std::vector<DA_GROUP*> groups;
  for (int y : tops) groups.push_back(hGroupAt(e, x0, y, x1, y + thick - 1));
  return blockOfGroups(e, groups);
}

inline size_t countList(const DA_OBJLIST& l) {
  size_t n = 0;
  for (const DA_OBJ* o = l.first; o && n < 100000; o = o->nextSibling) ++n;
  return n;
}

inline std::vector<DA_OBJ*> children(const DA_OBJ* c) {
  std::vector<DA_OBJ*> v;
  for (DA_OBJ* o = c->firstChild; o && v.size() < 100000; o = o->nextSibling) v.push_back(o);
  return v;
}

// A doubly linked list is sound: first and last at its ends, every link mirrored.
inline bool listSound(const DA_OBJ* first, const DA_OBJ* last) {
  const DA_OBJ* prev = nullptr;
  size_t n = 0;
  for (const DA_OBJ* o = first; o; o = o->nextSibling) {
    if (o->prevSibling != prev || ++n > 100000) return false;
    prev = o;
  }
  return prev == last;
}

// The ink components of a page, found under the region tree of LAE_setImage.
struct DrawnPage {
  TestPage page;
  WorkBuffer work;
  DA_CTX* ctx = nullptr;
  DrawnPage(uint32_t w, uint32_t h, uint32_t dpi = 75) : page(w, h, dpi), work(8u << 20) {}
  void fill(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) page.set(x, y, true);
  }
  void frame(int x0, int y0, int x1, int y1, int stroke) {
    fill(x0, y0, x1, y0 + stroke - 1);
    fill(x0, y1 - stroke + 1, x1, y1);
    fill(x0, y0, x0 + stroke - 1, y1);
    fill(x1 - stroke + 1, y0, x1, y1);
  }
  bool extract() {
    ctx = work.create();
    return ctx && LAE_setImage(ctx, &page.desc, nullptr) == 1;
  }
  // Every ink region of the tree, in tree order.
  std::vector<DA_REGION*> inks() {
    std::vector<DA_REGION*> out;
    std::function<void(DA_REGION*)> walk = [&](DA_REGION* r) {
      for (DA_REGION* i = r->innerFirst; i; i = static_cast<DA_REGION*>(i->next)) {
        if (i->runValue == 1) out.push_back(i);
        walk(i);
      }
    };
    walk(ctx->root);
    return out;
  }
  DA_REGION* inkAt(int x, int y) {
    for (DA_REGION* r : inks())
      if (r->box.x0 <= x && x <= r->box.x1 && r->box.y0 <= y && y <= r->box.y1) return r;
    return nullptr;
  }
};
