// readorder/rdo_nodes.cpp: the layout nodes of the ordering: scratch (pool, node and pointer
// arrays, separator and region arrays) laid once in one piece at the arena's low end, the node
// tree operations the grouping shares, group summaries, and the node sort.
//
// The node sort is a heapsort of whole records over an array of copies, followed by a re-sort of
// runs whose primary values lie within a tolerance that grows with the resolution; the exact steps
// of the heapsort fix the order of equal entries, which the ordering rules rely on.
//
// Functions: RDO_setupScratch, RDO_freeScratch, RDO_takeNode, RDO_addChildNode,
// RDO_takeNodeArray, RDO_releaseNodeArray, RDO_takePointerArray, RDO_releasePointerArray,
// RDO_groupNodes, RDO_wrapLastChild, RDO_unlinkNode, RDO_moveToParent, RDO_appendTo,
// RDO_initNode, RDO_nodeFromBlock, RDO_copyNode, RDO_initNodeArray, RDO_numberArray,
// RDO_summariseGroup, RDO_growBox, RDO_fixSize, the ten comparators, RDO_sortTolerance,
// RDO_sortNodes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "readorder/rdo_order.h"

namespace {

// Supplies the memory, linking and sorting that grouping and ordering build on. RDO_setupScratch
// must succeed first: it takes one piece from the arena and splits it, after which nodes come from
// a pool counter and arrays from slots that are taken and released. Callers work on arrays of
// copies whose origin field leads back to the node in the tree; sorting rearranges the copies,
// while grouping and numbering write through origin. A node hangs in at most one of its parent's
// lists, because appending unlinks it first. Freeing the scratch ends the life of the pool and the
// arrays together.
constexpr uint32_t kMinBlocks = 30;
constexpr uint32_t kArraySlack = 10;
constexpr uint32_t kSeparatorSlack = 110;
constexpr uint32_t kPoolPerBlock = 8;
constexpr uint32_t kPoolSlack = 100;

// Codes other than text and regions fall through to the child list, RDO_IN_NONE included, so
// RDO_unlinkNode filters that code out before it calls here.
RDO_NODE** listFirst(RDO_NODE* parent, uint8_t list) {
  if (list == RDO_IN_TEXT) return &parent->textFirst;
  if (list == RDO_IN_REGIONS) return &parent->regionFirst;
  return &parent->childFirst;
}

RDO_NODE** listLast(RDO_NODE* parent, uint8_t list) {
  if (list == RDO_IN_TEXT) return &parent->textLast;
  if (list == RDO_IN_REGIONS) return &parent->regionLast;
  return &parent->childLast;
}

struct Summary {
  int64_t vote = 0, weight = 0, sizeSum = 0, lines = 0;
};

// Adds one text node to the totals, weighted by area. Direction 0 votes plus, 1 votes minus, and
// an undetermined node casts no vote but still counts towards weight, line size and lines.
void countNode(const RDO_NODE* n, Summary* s) {
  // Bounds are inclusive, hence the + 1. The division truncates: a box of 200 by 50 weighs 100,
  // while one of 9 by 9 weighs 0 and adds nothing but its line count.
  const int64_t w = static_cast<int64_t>(n->x1 - n->x0 + 1) * (n->y1 - n->y0 + 1) / 100;
  if (n->direction == 0) s->vote += w;
  else if (n->direction == 1) s->vote -= w;
  s->weight += w;
  s->sizeSum += static_cast<int64_t>(n->lineSize) * w;
  s->lines += n->lineCount;
}

// Walks the three lists depth first. Children count when their class is a text class and are
// descended into either way; nodes in the text list count without a class check; region nodes add
// just what hangs below them.
void summarise(const RDO_NODE* node, Summary* s) {
  for (const RDO_NODE* c = node->childFirst; c; c = c->next) {
    if (RDO_isTextClass(c->cls)) countNode(c, s);
    summarise(c, s);
  }
  for (const RDO_NODE* t = node->textFirst; t; t = t->next) {
    countNode(t, s);
    summarise(t, s);
  }
  for (const RDO_NODE* r = node->regionFirst; r; r = r->next) summarise(r, s);
}

int32_t primary(const RDO_NODE* n, int32_t mode) {
  switch (mode) {
    case 1: return n->y0;
    case 2: return n->y1;
    case 3: return n->x0;
    case 4: return n->x1;
    case 5: return n->sortKey;
    case 6: return n->width;
    case 7: return n->height;
    default: return 0;
  }
}

// Chooses the order inside a run of near-equal primary values. For top and bottom edges it is the
// horizontal centre, right to left under direction 1; for the other modes it is the vertical
// centre from the top, except height under direction 1.
RDO_CompareFn secondary(int32_t mode, int32_t direction) {
  if (mode == 1 || mode == 2) return direction == 1 ? RDO_cmpCentreXDesc : RDO_cmpCentreXAsc;
  if (mode == 7 && direction == 1) return RDO_cmpCentreXDesc;
  return RDO_cmpCentreYAsc;
}

// The heapsort over a[0..n-1], written 1-based as ra[1..n]; equal entries end where these exact
// steps put them.
void heapSort(RDO_NODE* a, uint32_t n, RDO_CompareFn cmp) {
  // This guard is needed for termination: with one entry r would drop from 1 to 0, miss the exit
  // test for 1 and run on outside the array.
  if (n < 2) return;
  RDO_NODE* ra = a - 1;
  uint32_t l = n / 2 + 1, r = n;
  RDO_NODE t;
  for (;;) {
    // While l is above 1 the heap is being built, from the last parent down to the root. After
    // that each round moves the largest entry, ra[1], to the end of the shrinking range and sifts
    // the displaced record t down from the root.
    if (l > 1) {
      t = ra[--l];
    } else {
      t = ra[r];
      ra[r] = ra[1];
      if (--r == 1) {
        ra[1] = t;
        return;
      }
    }
    uint32_t i = l, j = 2 * l;
    while (j <= r) {
      // The comparison is strict, so of two equal children the left one is followed; changing it
      // to <= would change where equal entries end.
      if (j < r && cmp(&ra[j], &ra[j + 1]) < 0) ++j;
      if (cmp(&t, &ra[j]) < 0) {
        ra[i] = ra[j];
        i = j;
        j = 2 * j;
      } else {
        j = r + 1;
      }
    }
    ra[i] = t;
  }
}

}  // namespace

// ---- Scratch ---------------------------------------------------------------------------------

int32_t RDO_setupScratch(RDO_CTX* ctx) {
  if (!ctx || !ctx->arena || ctx->blockCount < 0) return -1;
  // Small pages are sized as if they had 30 blocks. With 12 blocks, n is 30, which gives 40
  // entries per array, 140 separators, 40 regions and 8 * 30 + 100 = 340 pool nodes.
  const uint64_t n = std::max<uint64_t>(static_cast<uint64_t>(ctx->blockCount), kMinBlocks);
  const uint64_t arrayEntries = n + kArraySlack;
  const uint64_t nodeArrayBytes = arrayEntries * sizeof(RDO_NODE);
  const uint64_t pointerArrayBytes = arrayEntries * sizeof(RDO_NODE*);
  const uint64_t separators = n + kSeparatorSlack, regions = n + kArraySlack;
  const uint64_t pool = kPoolPerBlock * n + kPoolSlack;
  const uint64_t bytes = RDO_NODE_ARRAYS * nodeArrayBytes + RDO_POINTER_ARRAYS * pointerArrayBytes +
                         (separators + regions + pool) * sizeof(RDO_NODE);
  // The context is written only after this succeeds, so a failed setup leaves it as it was. The
  // memory is not cleared here; nodes and arrays are initialised when they are taken.
  auto* base = static_cast<uint8_t*>(RDO_arenaTakeLow(ctx->arena, bytes));
  if (!base) return -1;
  uint8_t* at = base;
  for (uint32_t i = 0; i < RDO_NODE_ARRAYS; ++i, at += nodeArrayBytes) {
    ctx->nodeArrays[i] = reinterpret_cast<RDO_NODE*>(at);
    ctx->nodeArrayState[i] = RDO_SLOT_FREE;
  }
  for (uint32_t i = 0; i < RDO_POINTER_ARRAYS; ++i, at += pointerArrayBytes) {
    ctx->pointerArrays[i] = reinterpret_cast<RDO_NODE**>(at);
    ctx->pointerArrayState[i] = RDO_SLOT_FREE;
  }
  ctx->separators = reinterpret_cast<RDO_NODE*>(at);
  at += separators * sizeof(RDO_NODE);
  ctx->regions = reinterpret_cast<RDO_NODE*>(at);
  at += regions * sizeof(RDO_NODE);
  ctx->pool = reinterpret_cast<RDO_NODE*>(at);
  ctx->arrayCapacity = static_cast<uint32_t>(arrayEntries);
  ctx->separatorCapacity = static_cast<uint32_t>(separators);
  ctx->regionCapacity = static_cast<uint32_t>(regions);
  ctx->poolCapacity = static_cast<uint32_t>(pool);
  ctx->poolNext = 0;
  ctx->separatorCount = ctx->regionCount = 0;
  ctx->scratch = base;
  ctx->scratchBytes = bytes;
  ctx->scratchFlag = 1;
  return 0;
}

void RDO_freeScratch(RDO_CTX* ctx) {
  // scratchFlag makes a second call harmless and also makes the array take functions refuse, which
  // matters because the array pointers themselves are not cleared below.
  if (!ctx || !ctx->scratchFlag) return;
  RDO_arenaFreeLow(ctx->arena, ctx->scratch, ctx->scratchBytes);
  ctx->scratchFlag = 0;
  ctx->scratch = nullptr;
  ctx->pool = ctx->separators = ctx->regions = nullptr;
  ctx->separatorCount = ctx->regionCount = 0;
  ctx->poolCapacity = ctx->poolNext = ctx->arrayCapacity = 0;
}

// Hands out pool nodes by advancing poolNext. Single nodes are not given back, so the pool has to
// last until RDO_freeScratch; null means it is used up or not set up.
RDO_NODE* RDO_takeNode(RDO_CTX* ctx) {
  if (!ctx || !ctx->pool || ctx->poolNext >= ctx->poolCapacity) return nullptr;
  RDO_NODE* n = &ctx->pool[ctx->poolNext++];
  RDO_initNode(n);
  return n;
}

int32_t RDO_addChildNode(RDO_NODE* parent, RDO_NODE** out, RDO_CTX* ctx) {
  if (out) *out = nullptr;
  RDO_NODE* n = RDO_takeNode(ctx);
  if (!n || !parent) return -1;
  RDO_appendTo(parent, n, RDO_IN_CHILDREN);
  if (out) *out = n;
  return 0;
}

// Takes the first free slot and resets all arrayCapacity entries, so nothing from the previous
// user remains. Fails with *out null when every slot is taken, so each successful take needs its
// release.
int32_t RDO_takeNodeArray(RDO_NODE** out, RDO_CTX* ctx) {
  if (out) *out = nullptr;
  if (!ctx || !out || !ctx->scratchFlag) return -1;
  for (uint32_t i = 0; i < RDO_NODE_ARRAYS; ++i) {
    if (ctx->nodeArrayState[i] != RDO_SLOT_FREE) continue;
    ctx->nodeArrayState[i] = RDO_SLOT_TAKEN;
    RDO_initNodeArray(ctx->nodeArrays[i], ctx->arrayCapacity);
    *out = ctx->nodeArrays[i];
    return 0;
  }
  return -1;
}

// Matches by start address, so the caller must pass the pointer it was given, not one advanced
// into the array. Null is ignored, which lets cleanup code release arrays it never got.
void RDO_releaseNodeArray(RDO_NODE* array, RDO_CTX* ctx) {
  if (!ctx || !array) return;
  for (uint32_t i = 0; i < RDO_NODE_ARRAYS; ++i)
    if (ctx->nodeArrays[i] == array) ctx->nodeArrayState[i] = RDO_SLOT_FREE;
}

int32_t RDO_takePointerArray(RDO_NODE*** out, RDO_CTX* ctx) {
  if (out) *out = nullptr;
  if (!ctx || !out || !ctx->scratchFlag) return -1;
  for (uint32_t i = 0; i < RDO_POINTER_ARRAYS; ++i) {
    if (ctx->pointerArrayState[i] != RDO_SLOT_FREE) continue;
    ctx->pointerArrayState[i] = RDO_SLOT_TAKEN;
    std::memset(ctx->pointerArrays[i], 0, ctx->arrayCapacity * sizeof(RDO_NODE*));
    *out = ctx->pointerArrays[i];
    return 0;
  }
  return -1;
}

void RDO_releasePointerArray(RDO_NODE** array, RDO_CTX* ctx) {
  if (!ctx || !array) return;
  for (uint32_t i = 0; i < RDO_POINTER_ARRAYS; ++i)
    if (ctx->pointerArrays[i] == array) ctx->pointerArrayState[i] = RDO_SLOT_FREE;
}

// ---- Node tree -------------------------------------------------------------------------------

void RDO_initNode(RDO_NODE* node) {
  // The zero fill also leaves parent null and list at RDO_IN_NONE, which is what lets RDO_appendTo
  // accept a fresh node: its unlink step then returns at once.
  std::memset(node, 0, sizeof *node);
  node->cls = RDO_CLS_GROUP;
  node->type = RDO_TYPE_UNSET;
  node->x0 = node->y0 = node->x1 = node->y1 = node->width = node->height = RDO_TYPE_UNSET;
  node->order = node->index = node->direction = RDO_TYPE_UNSET;
  node->lineCount = node->nearEdge = RDO_TYPE_UNSET;
  node->sortKey = static_cast<int16_t>(RDO_TYPE_UNSET);
  node->lineSize = 10;
}

void RDO_initNodeArray(RDO_NODE* array, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    RDO_initNode(&array[i]);
    array[i].prev = i > 0 ? &array[i - 1] : nullptr;
    array[i].next = i + 1 < count ? &array[i + 1] : nullptr;
  }
}

void RDO_unlinkNode(RDO_NODE* node) {
  // Entries of a node array have neighbours but no parent; this test keeps them from being treated
  // as members of a tree list.
  if (!node || !node->parent || node->list == RDO_IN_NONE) return;
  RDO_NODE** first = listFirst(node->parent, node->list);
  RDO_NODE** last = listLast(node->parent, node->list);
  // A missing neighbour means the node is at that end, so the parent's head or tail pointer moves
  // instead. With a single member both branches apply and the list becomes empty.
  if (node->prev) node->prev->next = node->next;
  else *first = node->next;
  if (node->next) node->next->prev = node->prev;
  else *last = node->prev;
  node->prev = node->next = nullptr;
  node->parent = nullptr;
  node->list = RDO_IN_NONE;
}

void RDO_appendTo(RDO_NODE* parent, RDO_NODE* node, uint8_t list) {
  // Must come before *last is read: if the node is already the tail of this same list, unlinking
  // changes the tail, and a value read earlier would link the node to itself.
  RDO_unlinkNode(node);
  RDO_NODE** first = listFirst(parent, list);
  RDO_NODE** last = listLast(parent, list);
  node->parent = parent;
  node->list = list;
  node->prev = *last;
  node->next = nullptr;
  if (*last) (*last)->next = node;
  else *first = node;
  *last = node;
}

void RDO_moveToParent(RDO_NODE* parent, RDO_NODE* node) {
  RDO_appendTo(parent, node, RDO_IN_CHILDREN);
}

// Fills in what the block knows and leaves type, order, index, sortKey and the tree links alone,
// so the node should have been initialised before.
void RDO_nodeFromBlock(const RDO_BLOCK* block, RDO_NODE* node) {
  node->block = const_cast<RDO_BLOCK*>(block);
  node->origin = nullptr;
  node->cls = block->cls;
  node->x0 = static_cast<int16_t>(block->x0);
  node->y0 = static_cast<int16_t>(block->y0);
  node->x1 = static_cast<int16_t>(block->x1);
  node->y1 = static_cast<int16_t>(block->y1);
  node->width = static_cast<int16_t>(block->width);
  node->height = static_cast<int16_t>(block->height);
  node->lineSize = block->lineSize;
  node->direction = block->direction;
  node->lineCount = block->lineCount;
}

// Copies the values but none of the links: the copy keeps its own neighbours and has no access to
// the source's children except through origin. Origin is the source itself, so copying a copy
// leads back to that copy, not to the tree node.
void RDO_copyNode(const RDO_NODE* source, RDO_NODE* copy) {
  copy->block = source->block;
  copy->cls = source->cls;
  copy->type = source->type;
  copy->x0 = source->x0;
  copy->y0 = source->y0;
  copy->x1 = source->x1;
  copy->y1 = source->y1;
  copy->width = source->width;
  copy->height = source->height;
  copy->order = source->order;
  copy->index = source->index;
  copy->lineSize = source->lineSize;
  copy->direction = source->direction;
  copy->nearEdge = source->nearEdge;
  copy->lineCount = source->lineCount;
  copy->sortKey = source->sortKey;
  copy->origin = const_cast<RDO_NODE*>(source);
}

// Writes to the originals, not to the array. The counter carries on between calls, so a row of
// three followed by a row of two gets 0 to 2 and then 3 to 4; entries without an origin use up no
// number.
void RDO_numberArray(RDO_NODE* array, uint32_t count, uint32_t* counter) {
  for (uint32_t i = 0; i < count; ++i)
    if (array[i].origin) array[i].origin->index = static_cast<uint16_t>((*counter)++);
}

// The box must start from real bounds, since a fresh node's 32100 in x1 and y1 would win the
// maximum. Width and height go stale here until RDO_fixSize is called.
void RDO_growBox(RDO_NODE* box, const RDO_NODE* by) {
  box->x0 = std::min(box->x0, by->x0);
  box->y0 = std::min(box->y0, by->y0);
  box->x1 = std::max(box->x1, by->x1);
  box->y1 = std::max(box->y1, by->y1);
}

void RDO_fixSize(RDO_NODE* node) {
  node->width = static_cast<int16_t>(node->x1 - node->x0 + 1);
  node->height = static_cast<int16_t>(node->y1 - node->y0 + 1);
}

// Derives direction, line size and line count from the text below the node. Text of weight 100 and
// line size 20 with text of weight 50 and line size 40 gives 4000 / 150 = 26.
void RDO_summariseGroup(RDO_NODE* node) {
  if (!node) return;
  Summary s;
  summarise(node, &s);
  // An even vote, or no text at all, yields horizontal; a summarised group is never undetermined.
  node->direction = s.vote < 0 ? 1 : 0;
  const int64_t size = s.weight > 0 ? s.sizeSum / s.weight : 0;
  node->lineSize = static_cast<uint16_t>(std::min<int64_t>(size, 0xFFFF));
  node->lineCount = static_cast<uint16_t>(std::min<int64_t>(s.lines, 0xFFFF));
}

int32_t RDO_groupNodes(RDO_NODE* parent, RDO_NODE* copies, uint32_t count, uint16_t type,
                       RDO_CTX* ctx) {
  if (!parent || !copies || count == 0) return -1;
  RDO_NODE* g = nullptr;
  // The group is taken before any member moves, so an exhausted pool leaves the tree unchanged. It
  // becomes the parent's last child.
  if (RDO_addChildNode(parent, &g, ctx) != 0) return -1;
  // Seeds the box with the first copy so that growing it has real bounds to start from. Block and
  // origin are then cleared, as a group stands for no block and must not point into an array that
  // gets reused.
  RDO_copyNode(&copies[0], g);
  g->block = nullptr;
  g->origin = nullptr;
  g->cls = RDO_CLS_GROUP;
  g->type = type;
  for (uint32_t i = 0; i < count; ++i) {
    RDO_NODE* member = copies[i].origin;
    if (!member) continue;
    // Appending removes the member from whichever list held it, so members may come from the text,
    // region or child list. They end up in the order of the copies.
    RDO_appendTo(g, member, RDO_IN_CHILDREN);
    RDO_growBox(g, member);
  }
  RDO_fixSize(g);
  RDO_summariseGroup(g);
  return 0;
}

int32_t RDO_wrapLastChild(RDO_NODE* parent, uint16_t type, RDO_CTX* ctx) {
  if (!parent || !parent->childLast) return -1;
  RDO_NODE one;
  RDO_initNode(&one);
  // The copy records the last child as its origin before the new group is appended and becomes
  // last itself. A local record is enough because RDO_groupNodes keeps no pointer to it.
  RDO_copyNode(parent->childLast, &one);
  return RDO_groupNodes(parent, &one, 1, type, ctx);
}

// ---- Sorting ---------------------------------------------------------------------------------

int32_t RDO_cmpTopAsc(const RDO_NODE* a, const RDO_NODE* b) { return a->y0 - b->y0; }
int32_t RDO_cmpBottomDesc(const RDO_NODE* a, const RDO_NODE* b) { return b->y1 - a->y1; }
int32_t RDO_cmpLeftAsc(const RDO_NODE* a, const RDO_NODE* b) { return a->x0 - b->x0; }
int32_t RDO_cmpRightDesc(const RDO_NODE* a, const RDO_NODE* b) { return b->x1 - a->x1; }
// Compares x0 + x1, twice the centre, so half pixels are not lost: spans 10 to 20 and 10 to 21
// give 30 and 31.
int32_t RDO_cmpCentreXAsc(const RDO_NODE* a, const RDO_NODE* b) {
  return (a->x0 + a->x1) - (b->x0 + b->x1);
}
int32_t RDO_cmpCentreXDesc(const RDO_NODE* a, const RDO_NODE* b) {
  return (b->x0 + b->x1) - (a->x0 + a->x1);
}
int32_t RDO_cmpCentreYAsc(const RDO_NODE* a, const RDO_NODE* b) {
  return (a->y0 + a->y1) - (b->y0 + b->y1);
}
int32_t RDO_cmpWidthDesc(const RDO_NODE* a, const RDO_NODE* b) { return b->width - a->width; }
int32_t RDO_cmpHeightDesc(const RDO_NODE* a, const RDO_NODE* b) { return b->height - a->height; }
int32_t RDO_cmpKeyDesc(const RDO_NODE* a, const RDO_NODE* b) { return b->sortKey - a->sortKey; }

int32_t RDO_sortTolerance(int32_t dpi, int32_t exact) {
  if (exact == 1) return 0;
  if (dpi < 300) return 24;
  if (dpi < 400) return 36;
  return 48;
}

// Sorts by cmp, then reorders runs by the second key. tieMode must name the field cmp sorts on,
// otherwise close values are not adjacent; modes outside 1 to 7 skip the second step.
void RDO_sortNodes(RDO_NODE* array, uint32_t count, RDO_CompareFn cmp, int32_t tieMode,
                   int32_t directionFlag, int32_t exact, const RDO_CTX* ctx) {
  if (!array || count < 2 || !cmp) return;
  heapSort(array, count, cmp);
  if (tieMode >= 1 && tieMode <= 7) {
    const int32_t tolerance = RDO_sortTolerance(ctx ? ctx->image.dpi : 0, exact);
    int32_t direction = directionFlag;
    // A flag of 2 or more asks for the direction of the first sorted entry that has one; if all
    // are undetermined, horizontal is used.
    if (direction >= 2) {
      direction = 0;
      for (uint32_t i = 0; i < count; ++i) {
        if (array[i].direction == 2) continue;
        direction = array[i].direction == 1 ? 1 : 0;
        break;
      }
    }
    const RDO_CompareFn tie = secondary(tieMode, direction);
    for (uint32_t i = 0; i < count;) {
      // A run is measured from its first entry, not from neighbour to neighbour. At tolerance 24
      // the tops 100, 120, 130 split into 100, 120 and a new run at 130.
      const int32_t base = primary(&array[i], tieMode);
      uint32_t j = i + 1;
      while (j < count && std::abs(primary(&array[j], tieMode) - base) <= tolerance) ++j;
      if (j - i >= 2) heapSort(&array[i], j - i, tie);
      i = j;
    }
  }
  // Records were moved by value and carried their old links along, so the chain is rebuilt to
  // match the new positions.
  for (uint32_t i = 0; i < count; ++i) {
    array[i].prev = i > 0 ? &array[i - 1] : nullptr;
    array[i].next = i + 1 < count ? &array[i + 1] : nullptr;
  }
}
