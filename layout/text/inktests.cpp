// layout/text/inktests.cpp: the ink tests over stored run rows: whether a box meets an object's
// ink, and the box of its ink inside a clip box. Composites answer for their members.
#include "layout/text/inktests.h"

#include <algorithm>

#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/runs.h"

namespace {

// The outermost object has depth 0; anything nested deeper than 32 answers no hit.
inline constexpr uint32_t DEPTH_MAX = 32;

bool overlaps(const DA_BOX16& a, const DA_BOX16& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

int32_t hits(const DA_BOX16& box, const DA_OBJ* obj, uint32_t depth) {
  if (depth > DEPTH_MAX) return 0;
  if (OBJ_isComposite(obj)) {
    // A composite without members counts as hit wherever the box lies; otherwise its own box is
    // not tested, only its members.
    if (!obj->firstChild) return 1;
    for (const DA_OBJ* c = obj->firstChild; c; c = c->nextSibling)
      if (hits(box, c, depth + 1)) return 1;
    return 0;
  }
  if (!overlaps(box, obj->box)) return 0;
  const DA_REGION* leaf = OBJ_leaf(obj);
  if (!leaf || !leaf->rowTable) return 1;
  const uint16_t cx0 = std::max(box.x0, obj->box.x0), cx1 = std::min(box.x1, obj->box.x1);
  const uint16_t cy0 = std::max(box.y0, obj->box.y0), cy1 = std::min(box.y1, obj->box.y1);
  // The 32-bit counter can step past a bottom row of 65535, where a 16-bit one would wrap and
  // never end the loop.
  for (uint32_t y = cy0; y <= cy1; ++y) {
    const DA_RUNROW* row = OBU_leafRow(leaf, int32_t(y) - obj->box.y0);
    if (!row) continue;
    for (int32_t i = 0; i <= row->lastIndex; ++i) {
      // Stopping here relies on runs ascending in x. With columns 10..20, a run 2..8 is passed
      // over and a run 12..15 hits.
      if (row->pairs[i].first > cx1) break;
      if (row->pairs[i].last >= cx0) return 1;
    }
  }
  return 0;
}

// Grows the given box instead of setting it, so the ink of several members adds up; a leaf whose
// rows have no ink inside the clip leaves it unchanged.
void inkOf(const DA_BOX16& clip, const DA_OBJ* o, DA_BOX16* box) {
  if (!overlaps(clip, o->box)) return;
  const DA_BOX16 q{std::max(clip.x0, o->box.x0), std::max(clip.y0, o->box.y0),
                   std::min(clip.x1, o->box.x1), std::min(clip.y1, o->box.y1)};
  const DA_REGION* leaf = OBJ_leaf(o);
  if (!leaf || !leaf->rowTable) {
    OBJ_growBox(box, q);
    return;
  }
  uint32_t least = 0xFFFF, greatest = 0, firstRow = 0, lastRow = 0;
  bool any = false;
  for (uint32_t y = q.y0; y <= q.y1; ++y) {
    const DA_RUNROW* row = OBU_leafRow(leaf, int32_t(y) - o->box.y0);
    if (!row) continue;
    for (int32_t i = 0; i <= row->lastIndex; ++i) {
      const DA_RUNPAIR& p = row->pairs[i];
      if (p.first > q.x1) break;
      if (p.last < q.x0) continue;
      least = std::min<uint32_t>(least, p.first);
      greatest = std::max<uint32_t>(greatest, p.last);
      if (!any) firstRow = y;
      lastRow = y;
      any = true;
    }
  }
  if (!any) return;
  // Runs may reach outside the clip: for columns 10..20 a run 5..14 gives 10..14. Rows need no
  // clamping, since the walk stays inside the clip.
  OBJ_growBox(box, DA_BOX16{uint16_t(std::max<uint32_t>(q.x0, least)), uint16_t(firstRow),
                            uint16_t(std::min<uint32_t>(q.x1, greatest)), uint16_t(lastRow)});
}

}  // namespace

int32_t RSP_boxHitsInk(const DA_BOX16& box, const DA_OBJ* obj) {
  return obj ? hits(box, obj, 0) : 0;
}

void RSP_inkBoxIn(const DA_BOX16& clip, const DA_OBJ* obj, DA_BOX16* box) {
  if (!obj || !box) return;
  // An empty group overwrites the box with its own, unclipped, while the paths below only grow it.
  if (obj->kind == DA_KIND_GROUP && !obj->firstChild) {
    *box = obj->box;
    return;
  }
  if (obj->kind != DA_KIND_GROUP) {
    inkOf(clip, obj, box);
    return;
  }
  // Nested groups are not descended into: a member that yields no leaf adds its whole clipped box.
  for (const DA_OBJ* m = obj->firstChild; m; m = m->nextSibling) inkOf(clip, m, box);
}
