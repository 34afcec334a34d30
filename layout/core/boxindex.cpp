// layout/core/boxindex.cpp: the box index of an area list (layout/core/boxindex.h).
#include "layout/core/boxindex.h"

#include <algorithm>
#include <new>

namespace {

// Copies a linked object list into an array and keeps a complete binary tree of box bounds over
// its positions, so both searches can discard whole subtrees. After BXI_build, BXI_drop and
// BXI_refresh rewrite one leaf and its ancestors, and the searches descend from node 1. A drop
// only nulls the slot, so positions held by a caller keep their meaning until BXI_free. The ends
// of the live range are cursors beside the tree, moved only when asked for.
constexpr BXI_NODE EMPTY{0xFFFF, 0xFFFF, 0, 0, 0xFFFF};

BXI_NODE leafOf(const DA_OBJ* o) {
  if (!o) return EMPTY;
  return {o->box.x0, o->box.y0, o->box.x1, o->box.y1, o->box.y1};
}

// EMPTY is neutral here: its minima of 65535 and maxima of 0 lose to real boxes, so dropped and
// padding leaves do not widen a parent.
BXI_NODE joined(const BXI_NODE& a, const BXI_NODE& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1),
          std::min(a.minY1, b.minY1)};
}

// Some box below the node may meet `box` (every box that does lies within the node's bounds).
bool mayMeet(const BXI_NODE& n, const DA_BOX16& box) {
  return n.x0 <= box.x1 && box.x0 <= n.x1 && n.y0 <= box.y1 && box.y0 <= n.y1;
}

// Ancestors are recomputed from both children, not merely widened, so bounds can shrink after a
// drop. With 8 leaves, position 5 is node 13, followed by 6, 3 and 1.
void update(BXI_INDEX* index, int64_t position) {
  uint32_t i = index->leaves + static_cast<uint32_t>(position);
  index->nodes[i] = leafOf(index->objects[position]);
  for (i /= 2; i >= 1; i /= 2) index->nodes[i] = joined(index->nodes[2 * i], index->nodes[2 * i + 1]);
}

int64_t nextMeeting(const BXI_INDEX* x, uint32_t node, int64_t lo, int64_t hi, int64_t after,
                    const DA_BOX16& box) {
  // The test against count also keeps padding leaves from indexing past the object array below.
  if (hi <= after || lo >= x->count || !mayMeet(x->nodes[node], box)) return BXI_NONE;
  if (node >= x->leaves) {
    const DA_OBJ* o = x->objects[lo];
    return o && OBJ_boxesMeet(o->box, box) ? lo : BXI_NONE;
  }
  const int64_t mid = (lo + hi + 1) / 2;
  const int64_t left = nextMeeting(x, 2 * node, lo, mid - 1, after, box);
  return left != BXI_NONE ? left : nextMeeting(x, 2 * node + 1, mid, hi, after, box);
}

int64_t prevMeetingOrAbove(const BXI_INDEX* x, uint32_t node, int64_t lo, int64_t hi,
                           int64_t before, const DA_BOX16& box, uint16_t y) {
  if (lo >= before || lo >= x->count) return BXI_NONE;
  const BXI_NODE& n = x->nodes[node];
  // A subtree is skipped only when both reasons to stop are ruled out: no box ends above y and
  // none can meet the box.
  if (n.minY1 >= y && !mayMeet(n, box)) return BXI_NONE;
  if (node >= x->leaves) {
    const DA_OBJ* o = x->objects[lo];
    return o && (o->box.y1 < y || OBJ_boxesMeet(o->box, box)) ? lo : BXI_NONE;
  }
  const int64_t mid = (lo + hi + 1) / 2;
  // The right half goes first so that the highest qualifying position wins.
  const int64_t right = prevMeetingOrAbove(x, 2 * node + 1, mid, hi, before, box, y);
  return right != BXI_NONE ? right : prevMeetingOrAbove(x, 2 * node, lo, mid - 1, before, box, y);
}

}  // namespace

bool BXI_build(BXI_INDEX* index, DA_OBJ* first) {
  *index = BXI_INDEX{};
  uint64_t count = 0;
  for (const DA_OBJ* o = first; o; o = o->nextSibling) ++count;
  // Below this limit leaves reaches at most 2^31, so the doubling cannot wrap to 0 and node
  // numbers fit 32 bits.
  if (count >= (uint64_t{1} << 31)) return false;
  uint32_t leaves = 1;
  while (leaves < count) leaves *= 2;
  index->objects = new (std::nothrow) DA_OBJ*[count ? count : 1];
  index->nodes = new (std::nothrow) BXI_NODE[2 * uint64_t{leaves}];
  // Either array may have been obtained alone; BXI_free copes because deleting null does nothing.
  if (!index->objects || !index->nodes) {
    BXI_free(index);
    return false;
  }
  index->count = static_cast<uint32_t>(count);
  index->leaves = leaves;
  index->live = index->count;
  index->head = index->count ? 0 : BXI_NONE;
  index->tail = int64_t{index->count} - 1;
  uint32_t i = 0;
  for (DA_OBJ* o = first; o; o = o->nextSibling) index->objects[i++] = o;
  for (uint32_t k = 0; k < leaves; ++k) index->nodes[leaves + k] = k < count ? leafOf(index->objects[k]) : EMPTY;
  // Descending order guarantees that both children are final before their parent is joined.
  for (uint32_t k = leaves - 1; k >= 1; --k) index->nodes[k] = joined(index->nodes[2 * k], index->nodes[2 * k + 1]);
  return true;
}

void BXI_free(BXI_INDEX* index) {
  delete[] index->objects;
  delete[] index->nodes;
  *index = BXI_INDEX{};
}

void BXI_drop(BXI_INDEX* index, int64_t position) {
  // Ignoring a slot that is already null keeps live from being decremented twice.
  if (position < 0 || position >= index->count || !index->objects[position]) return;
  index->objects[position] = nullptr;
  --index->live;
  update(index, position);
}

void BXI_refresh(BXI_INDEX* index, int64_t position) {
  if (position < 0 || position >= index->count || !index->objects[position]) return;
  update(index, position);
}

int64_t BXI_nextLive(const BXI_INDEX* index, int64_t after) {
  for (int64_t i = after + 1; i < index->count; ++i)
    if (index->objects[i]) return i;
  return BXI_NONE;
}

int64_t BXI_firstLive(BXI_INDEX* index) {
  // Positions only die, so the first live one only moves on, the last one only back.
  while (index->head >= 0 && index->head < index->count && !index->objects[index->head]) ++index->head;
  return index->head < index->count ? index->head : BXI_NONE;
}

int64_t BXI_lastLive(BXI_INDEX* index) {
  while (index->tail >= 0 && !index->objects[index->tail]) --index->tail;
  // With nothing live the cursor has run down to -1, which equals BXI_NONE.
  return index->tail;
}

int64_t BXI_nextMeeting(const BXI_INDEX* index, int64_t after, const DA_BOX16& box) {
  if (!index->count) return BXI_NONE;
  return nextMeeting(index, 1, 0, int64_t{index->leaves} - 1, after, box);
}

int64_t BXI_prevMeetingOrAbove(const BXI_INDEX* index, int64_t before, const DA_BOX16& box,
                               uint16_t y) {
  if (!index->count) return BXI_NONE;
  return prevMeetingOrAbove(index, 1, 0, int64_t{index->leaves} - 1, before, box, y);
}
