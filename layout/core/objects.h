// layout/core/objects.h: the layout engine's object model. Every object found on a page starts
// with the header DA_OBJ; leaf regions (connected components) extend it as DA_REGION, analysed
// regions carry a DA_DETAIL and regions whose inside is analysed a DA_AREA with its lists.
// All records live in the caller's work buffer (layout/core/pool.h) and are never freed to the
// system: given-up records go onto the free list of their type.
//
// Exported: LAE_newRegion, LAE_newDetail, LAE_newArea, LAE_queueReclaim.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_AREA;
struct DA_REGION;
struct DA_RUNROW;
struct DA_TABLECELL;
struct DA_TABLECAND;
struct DA_CHARSTAT;

// Object kinds; bit 0x10 marks a composite (only composites have children).
inline constexpr uint8_t DA_KIND_LEAF = 13;
inline constexpr uint8_t DA_KIND_GROUP = 21;
inline constexpr uint8_t DA_KIND_TEXTLINE = 53;
inline constexpr uint8_t DA_KIND_TEXTBLOCK = 85;
inline constexpr uint8_t DA_KIND_TABLECAND = 149;
inline constexpr uint8_t DA_KIND_COMPOSITE_BIT = 0x10;

// Object classes.
inline constexpr uint8_t DA_CLASS_NONE = 0;
inline constexpr uint8_t DA_CLASS_TEXT = 1;
inline constexpr uint8_t DA_CLASS_PICTURE = 4;
inline constexpr uint8_t DA_CLASS_FIGURE = 5;
inline constexpr uint8_t DA_CLASS_HRULE = 6;
inline constexpr uint8_t DA_CLASS_VRULE = 7;
inline constexpr uint8_t DA_CLASS_SRULE = 8;
inline constexpr uint8_t DA_CLASS_BOXINNER = 11;
inline constexpr uint8_t DA_CLASS_BOX = 13;
inline constexpr uint8_t DA_CLASS_AREA = 14;
inline constexpr uint8_t DA_CLASS_NOISE = 200;
inline constexpr uint8_t DA_CLASS_FRAMESIDE = 202;
inline constexpr uint8_t DA_CLASS_INNERPENDING = 214;

// Object flags.
inline constexpr uint32_t DA_FLAG_CHANGED = 0x1;
inline constexpr uint32_t DA_FLAG_GROUPMARK = 0x2;
inline constexpr uint32_t DA_FLAG_REVERSE = 0x4;
inline constexpr uint32_t DA_FLAG_CHAINED = 0x8;  // hung on a chain by the obstacle test
inline constexpr uint32_t DA_FLAG_MERGED = 0x20;

// Area list that holds an object (DA_OBJ::list). The filing operations of layout/core/objutil.h
// keep it, so that an object is always taken out of the list it is really in, whatever its
// class has become since it was filed.
inline constexpr uint8_t DA_LIST_NONE = 0;
inline constexpr uint8_t DA_LIST_LOOSE = 1;
inline constexpr uint8_t DA_LIST_NONTEXT1 = 2;
inline constexpr uint8_t DA_LIST_LINES = 3;
inline constexpr uint8_t DA_LIST_NONTEXT2 = 4;
inline constexpr uint8_t DA_LIST_BLOCKS = 5;
inline constexpr uint8_t DA_LIST_HRULES = 6;
inline constexpr uint8_t DA_LIST_VRULES = 7;

// Neighbour sides as numbers, and the slots of DA_OBJ::dist.
inline constexpr int32_t DA_SIDE_LEFT = 0;
inline constexpr int32_t DA_SIDE_UP = 1;
inline constexpr int32_t DA_SIDE_RIGHT = 2;
inline constexpr int32_t DA_SIDE_DOWN = 3;
inline constexpr int32_t DA_DIST_LEFT = 0;
inline constexpr int32_t DA_DIST_RIGHT = 1;
inline constexpr int32_t DA_DIST_DOWN = 2;
inline constexpr int32_t DA_DIST_UP = 3;

// Writing directions inside the engine.
inline constexpr uint8_t DA_DIR_NONE = 0;
inline constexpr uint8_t DA_DIR_H = 2;
inline constexpr uint8_t DA_DIR_V = 4;

// Leaf flags of a region.
inline constexpr uint32_t DA_LEAF_LEFT = 0x0001;
inline constexpr uint32_t DA_LEAF_RIGHT = 0x0002;
inline constexpr uint32_t DA_LEAF_TOP = 0x0004;
inline constexpr uint32_t DA_LEAF_BOTTOM = 0x0008;
inline constexpr uint32_t DA_LEAF_BORDERS = 0x000F;
inline constexpr uint32_t DA_LEAF_TABLEMEMBER = 0x0010;
inline constexpr uint32_t DA_LEAF_TABLETAKEN = 0x0020;
inline constexpr uint32_t DA_LEAF_BANDPIECE = 0x0040;
inline constexpr uint32_t DA_LEAF_CELLPIECE = 0x0080;
inline constexpr uint32_t DA_LEAF_CELLFOREIGN = 0x0100;
inline constexpr uint32_t DA_LEAF_GRIDCLOSED = 0x0200;
inline constexpr uint32_t DA_LEAF_GRIDFITS = 0x0400;
inline constexpr uint32_t DA_LEAF_GRIDONE = 0x0800;
inline constexpr uint32_t DA_LEAF_GRIDPLACED = 0x1000;
inline constexpr uint32_t DA_LEAF_PICTUREMEMBER = 0x2000;

// Inclusive box in working pixels.
struct DA_BOX16 {
  uint16_t x0, y0, x1, y1;
};

// Header of every layout object. `cls` is the object class (the word `class` being taken).
struct DA_OBJ {
  DA_OBJ* next;  // list the object is in: a container's inner list, the reclaim queue, a free list
  DA_OBJ* prev;
  DA_OBJ* chain;  // temporary single link of the object utilities and merges
  DA_BOX16 box;
  uint8_t cls;
  uint8_t kind;
  uint16_t attr;
  uint32_t flags;
  uint16_t width;      // x1 - x0 + 1
  uint16_t height;     // y1 - y0 + 1
  int16_t dist[4];     // neighbour distances: left, right, lower, upper
  int16_t overlap[3];  // neighbour overlaps: left, right, lower
  uint8_t direction;   // 2 horizontal, 4 vertical, 0 none
  uint8_t relation;    // neighbour relation bits, two per side
  uint8_t list;        // DA_LIST_* of the area list that holds it
  DA_OBJ* left;
  DA_OBJ* up;
  DA_OBJ* right;
  DA_OBJ* down;
  DA_AREA* area;
  DA_OBJ* parent;
  DA_OBJ* nextSibling;
  DA_OBJ* prevSibling;
  DA_OBJ* firstChild;
  DA_OBJ* lastChild;
};

// Analysis record of a region that is analysed.
struct DA_SIDESEG {
  uint16_t x0, y0, x1, y1;  // first end (top or left end), second end
};

struct DA_DETAIL {
  DA_TABLECELL* cell;  // first pointer field: the free-list link
  uint16_t detailFlags;
  uint16_t verdict;  // 0..9
  DA_SIDESEG leftSide, topSide, rightSide, bottomSide;
  DA_AREA* areaRec;
  int32_t slope;  // hundredths; 0 for a straight rule
  uint8_t steep;  // 1 nearer to vertical
  void* cellArray;
  DA_TABLECAND* tableFirst;
  DA_TABLECAND* tableLast;
  DA_OBJ* innerAreaFirst;
  DA_OBJ* innerAreaLast;
};

// A list held by an area, linked through nextSibling / prevSibling.
struct DA_OBJLIST {
  DA_OBJ* first;
  DA_OBJ* last;
};

struct DA_AREA {
  DA_AREA* next;  // free-list link
  uint32_t looseCount;
  uint32_t frameSideCount;
  DA_CHARSTAT* charStat;
  DA_OBJLIST loose;     // leaf character components
  DA_OBJLIST nonText1;  // non-text leaves
  DA_OBJLIST lines;     // text groups not yet in a block
  DA_OBJLIST nonText2;  // non-text composites
  DA_OBJLIST blocks;    // text lines and blocks
};

// A leaf region: one connected component of one run value.
struct DA_REGION : DA_OBJ {
  void* origin;  // the context's origin pointer at creation
  DA_REGION* container;
  DA_REGION* innerFirst;  // inner regions, ascending by (y1, x1), linked through next / prev
  DA_REGION* innerLast;
  uint32_t innerCount;
  uint32_t speckCount;
  uint32_t leafFlags;
  uint32_t ownPixels;
  uint32_t filledPixels;
  uint32_t perimeter;
  DA_DETAIL* detail;
  DA_RUNROW* rowTable;
  uint32_t runCount;
  uint16_t openRuns;
  uint16_t freeRows;
  uint16_t lastStoredRow;
  uint8_t runValue;  // 1 ink, 0 background
  uint32_t freePairs;
  DA_RUNROW* rowCursor;
  void* pairCursor;
  uint8_t*
      pairBlocks;  // newest pair block (pointer behind its header); older ones via the header link
};

inline constexpr uint32_t DA_REGION_CHUNK_RECORDS = 100;

// A cleared leaf region with the box (low 16 bits of each edge), templates and origin of the
// context; null when the pool is exhausted.
DA_REGION* LAE_newRegion(DA_CTX* ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Cleared detail and area records from their free lists, else the pool; null when exhausted.
DA_DETAIL* LAE_newDetail(DA_CTX* ctx);
DA_AREA* LAE_newArea(DA_CTX* ctx);
// Puts a discarded region (with everything filed inside it) on the reclaim queue; its memory
// is given back the next time the general allocator runs.
void LAE_queueReclaim(DA_CTX* ctx, DA_REGION* region);

// Small object helpers shared by every pass.
inline bool OBJ_isComposite(const DA_OBJ* o) { return (o->kind & DA_KIND_COMPOSITE_BIT) != 0; }
inline bool OBJ_isLeaf(const DA_OBJ* o) { return o->kind == DA_KIND_LEAF; }
inline DA_REGION* OBJ_leaf(DA_OBJ* o) {
  return o && o->kind == DA_KIND_LEAF ? reinterpret_cast<DA_REGION*>(o) : nullptr;
}
inline const DA_REGION* OBJ_leaf(const DA_OBJ* o) {
  return o && o->kind == DA_KIND_LEAF ? reinterpret_cast<const DA_REGION*>(o) : nullptr;
}
// Parent links never nest deeper than a few levels (leaf, group, line, block); the cap only
// guards against a cycle.
inline constexpr uint32_t DA_TOP_CLIMB_MAX = 64;
inline DA_OBJ* OBJ_top(DA_OBJ* o) {
  for (uint32_t i = 0; o && o->parent && i < DA_TOP_CLIMB_MAX; ++i) o = o->parent;
  return o;
}
inline void OBJ_setDims(DA_OBJ* o) {
  o->width = static_cast<uint16_t>(o->box.x1 - o->box.x0 + 1);
  o->height = static_cast<uint16_t>(o->box.y1 - o->box.y0 + 1);
}
inline void OBJ_growBox(DA_BOX16* b, const DA_BOX16& by) {
  if (by.x0 < b->x0) b->x0 = by.x0;
  if (by.y0 < b->y0) b->y0 = by.y0;
  if (by.x1 > b->x1) b->x1 = by.x1;
  if (by.y1 > b->y1) b->y1 = by.y1;
}
// Boxes that overlap or touch in both axes.
inline bool OBJ_boxesMeet(const DA_BOX16& a, const DA_BOX16& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
// The square of a difference of coordinates, in 64 bits so that sums of squares stay exact.
inline int64_t OBJ_sq(int64_t v) { return v * v; }
// `in` lies within `out` (all four edges).
inline bool OBJ_boxWithin(const DA_BOX16& in, const DA_BOX16& out) {
  return in.x0 >= out.x0 && in.y0 >= out.y0 && in.x1 <= out.x1 && in.y1 <= out.y1;
}
// Sibling-linked chains (area lists, child chains) named by their first and last links.
// Linking behind `after` (at the head when null); unlinking touches a neighbour only where it
// names the object and leaves the object's own links as they were (a walk may go on from them).
inline void OBJ_linkAfter(DA_OBJ** first, DA_OBJ** last, DA_OBJ* after, DA_OBJ* obj) {
  obj->prevSibling = after;
  obj->nextSibling = after ? after->nextSibling : *first;
  if (obj->nextSibling)
    obj->nextSibling->prevSibling = obj;
  else
    *last = obj;
  if (after)
    after->nextSibling = obj;
  else
    *first = obj;
}
inline void OBJ_unlinkFrom(DA_OBJ** first, DA_OBJ** last, DA_OBJ* obj) {
  if (*first == obj) *first = obj->nextSibling;
  if (*last == obj) *last = obj->prevSibling;
  if (obj->prevSibling && obj->prevSibling->nextSibling == obj)
    obj->prevSibling->nextSibling = obj->nextSibling;
  if (obj->nextSibling && obj->nextSibling->prevSibling == obj)
    obj->nextSibling->prevSibling = obj->prevSibling;
}
// The neighbour on a side (DA_SIDE_*).
inline DA_OBJ* OBJ_neighbour(const DA_OBJ* o, int32_t side) {
  switch (side) {
    case DA_SIDE_LEFT: return o->left;
    case DA_SIDE_UP: return o->up;
    case DA_SIDE_RIGHT: return o->right;
    default: return o->down;
  }
}
// Cap for walks along lists of objects of one context.
uint64_t OBJ_walkCap(const DA_CTX* ctx);
