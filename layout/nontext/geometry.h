// layout/nontext/geometry.h: the box arithmetic the non-text passes share: box and page areas,
// the intersection of two boxes, how much of one box another covers, aspects and the walk over
// the two non-text lists of an area read as one chain (the groups first, then the leaves).
// Areas are 64-bit: a page of 32,767 x 32,767 working pixels does not fit 32 bits.
#pragma once
#include <algorithm>
#include <cstdint>

#include "layout/core/context.h"
#include "layout/core/objects.h"

inline uint64_t NTG_area(const DA_OBJ* o) { return uint64_t{o->width} * o->height; }
inline uint64_t NTG_boxArea(const DA_BOX16& b) {
  if (b.x1 < b.x0 || b.y1 < b.y0) return 0;
  return (uint64_t{b.x1} - b.x0 + 1) * (uint64_t{b.y1} - b.y0 + 1);
}
// Closed boxes: shared pixels, 0 when they do not overlap.
inline uint64_t NTG_interArea(const DA_BOX16& a, const DA_BOX16& b) {
  const int32_t x0 = std::max(a.x0, b.x0), x1 = std::min(a.x1, b.x1);
  const int32_t y0 = std::max(a.y0, b.y0), y1 = std::min(a.y1, b.y1);
  if (x1 < x0 || y1 < y0) return 0;
  return uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
}
// Share (percent, rounded down) of q's box that p's box covers.
inline uint32_t NTG_coverage(const DA_OBJ* p, const DA_OBJ* q) {
  const uint64_t a = NTG_area(q);
  return a ? static_cast<uint32_t>(NTG_interArea(p->box, q->box) * 100 / a) : 0;
}
// Longer side x 100 / shorter side.
inline uint32_t NTG_aspect(const DA_OBJ* o) {
  const uint32_t lo = std::min(o->width, o->height), hi = std::max(o->width, o->height);
  return lo ? hi * 100 / lo : 0;
}
inline uint32_t NTG_shortSide(const DA_OBJ* o) { return std::min(o->width, o->height); }
inline uint32_t NTG_pageWidth(const DA_CTX* ctx) { return ctx->work[0].width; }
inline uint32_t NTG_pageHeight(const DA_CTX* ctx) { return ctx->work[0].height; }
inline uint64_t NTG_pageArea(const DA_CTX* ctx) {
  return uint64_t{NTG_pageWidth(ctx)} * NTG_pageHeight(ctx);
}
// The same box, in signed 16-bit differences: `in` lies within `out` on all four sides.
inline bool NTG_withinSigned(const DA_BOX16& in, const DA_BOX16& out) {
  return int16_t(in.x0 - out.x0) >= 0 && int16_t(out.x1 - in.x1) >= 0 &&
         int16_t(in.y0 - out.y0) >= 0 && int16_t(out.y1 - in.y1) >= 0;
}

// The object after `o` in the area's two non-text lists read as one chain: non-text list 2,
// then non-text list 1. An object that has left both lists has no successor.
inline DA_OBJ* NTG_joinedNext(const DA_AREA* area, const DA_OBJ* o) {
  if (o->list != DA_LIST_NONTEXT2 && o->list != DA_LIST_NONTEXT1) return nullptr;
  if (o->nextSibling) return o->nextSibling;
  return o->list == DA_LIST_NONTEXT2 ? area->nonText1.first : nullptr;
}
inline DA_OBJ* NTG_joinedFirst(const DA_AREA* area) {
  return area->nonText2.first ? area->nonText2.first : area->nonText1.first;
}

// The first leaf under an object, following first children down.
inline DA_REGION* NTG_firstLeaf(DA_OBJ* o) {
  for (uint32_t i = 0; o && i < DA_TOP_CLIMB_MAX; ++i) {
    if (DA_REGION* r = OBJ_leaf(o)) return r;
    o = o->firstChild;
  }
  return nullptr;
}
