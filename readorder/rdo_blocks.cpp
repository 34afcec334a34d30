// readorder/rdo_blocks.cpp: the block step of the reading order: the region tree becomes one flat
// array of classed blocks (page areas and cells give none; their children go to the nearest block
// above), text blocks are measured, the ordering driver numbers the blocks, and the numbers go
// back into the tree nodes as their order keys.
//
// Records of kind 0 (regions a merge dropped) get no block: they are not text to be read, and
// keep a key that puts them behind their siblings.
//
// Functions: RDO_buildBlocks, RDO_checkImage, RDO_countBlocks, RDO_makeBlocks, RDO_isTextBlock.
#include <cstring>

#include "layout/daof.h"
#include "readorder/rdo_order.h"

namespace {

// This is the largest value of a signed 16-bit number. RDO_buildBlocks caps real order numbers at
// the same value, so a dropped leaf can tie with a late block but cannot sort before it.
constexpr int16_t kDroppedKey = 0x7FFF;

// A leaf without a record counts as kept. Counting and filling both ask this function, so the
// capacity and the blocks taken stay in step.
bool isDropped(const RDO_TREENODE* leaf) {
  return leaf->record && DAOF_kind(leaf->record) == 0;
}

// This is a range test, so it depends on the numeric order of the class constants: a class
// numbered between the two ends counts as a picture class.
bool isPictureClass(uint16_t cls) { return cls >= RDO_CLS_PICTURE && cls <= RDO_CLS_INNER_PICTURE; }

uint32_t countLeaves(const RDO_TREENODE* node) {
  uint32_t n = 0;
  for (const RDO_TREENODE* p = node->leafFirst; p; p = p->next)
    if (!isDropped(p)) ++n;
  return n;
}

uint32_t countContainers(const RDO_TREENODE* node);

// Must mirror addContainer branch by branch and in the same test order, because a node may carry
// several flags and the first match decides. If the two drift apart, the array is too small and
// newBlock fails, or space is wasted.
uint32_t countContainer(const RDO_TREENODE* c) {
  const uint16_t f = c->kindFlags;
  if (f & 0x0008) return 1 + countLeaves(c);
  if (f & (RDO_KF_TABLE | RDO_KF_PICTURE | RDO_KF_FIGURE))
    return 1 + countLeaves(c) + countContainers(c);
  if (f & (RDO_KF_HRULE | RDO_KF_VRULE)) return 1;
  // The area adds nothing for itself: one with three kept leaves and one rule gives 3 + 1 = 4.
  if (f & RDO_KF_AREA) return countLeaves(c) + countContainers(c);
  return 0;
}

uint32_t countContainers(const RDO_TREENODE* node) {
  uint32_t n = 0;
  for (const RDO_TREENODE* p = node->boxFirst; p; p = p->next) n += countContainer(p);
  return n;
}

// Appends at the tail of the parent's leaf or box list. It relies on newBlock having cleared the
// block's nextSib, which is not set here.
void appendBlock(RDO_BLOCK* parent, RDO_BLOCK* b, bool leaf) {
  b->parent = parent;
  RDO_BLOCK** first = leaf ? &parent->leafFirst : &parent->boxFirst;
  RDO_BLOCK** last = leaf ? &parent->leafLast : &parent->boxLast;
  b->prevSib = *last;
  if (*last) (*last)->nextSib = b;
  else *first = b;
  *last = b;
}

// Takes the next block of the array, filled from its tree node; null past the capacity.
RDO_BLOCK* newBlock(RDO_WALK* w, RDO_TREENODE* node, uint16_t cls) {
  if (w->index >= w->capacity) return nullptr;
  RDO_BLOCK* b = &w->array[w->index];
  // Arena memory is not cleared when taken, so links and fields that are not filled below must be
  // zeroed here.
  std::memset(b, 0, sizeof *b);
  b->node = node;
  b->cls = cls;
  b->index = static_cast<uint16_t>(w->index);
  b->x0 = node->x0;
  b->y0 = node->y0;
  b->x1 = node->x1;
  b->y1 = node->y1;
  b->width = node->width;
  b->height = node->height;
  // The node's old key is the starting value. A block that no numbering step reaches carries it
  // through to the write-back in RDO_buildBlocks.
  b->order = static_cast<uint16_t>(node->orderKey);
  b->direction = node->direction;
  b->lineCount = node->count;
  b->cellFlags = node->cellFlags;
  // This chain links blocks in creation order, across parents; it is separate from the sibling
  // lists appendBlock builds.
  if (w->prev) w->prev->next = b;
  w->prev = b;
  ++w->index;
  return b;
}

// A class-1 leaf of a small area inside a picture or figure is numbered apart, after the rest.
bool isSmallText(const RDO_WALK* w, const RDO_TREENODE* leaf) {
  const RDO_TREENODE* holder = leaf->parent;
  // The nearest block is w->parent, while the leaf's tree parent may be an area that got no block.
  // Both must fit: a picture-like block above and an area directly around the leaf.
  if (!w->parent || !isPictureClass(w->parent->cls)) return false;
  if (!holder || !(holder->kindFlags & RDO_KF_AREA)) return false;
  const uint64_t hw = holder->width, hh = holder->height;
  const uint64_t area = hw * hh;
  // On a 1000 x 1000 page the limits are 300 for both sides or 300000 for the area, so a 250 x 200
  // holder (50000) qualifies.
  if (!((hw < w->width3 && hh < w->height3) || area < w->area3)) return false;
  const uint64_t own = static_cast<uint64_t>(leaf->width) * leaf->height;
  // Holders under 1% of the page get a looser test. On that page, a 100 x 50 holder (5000) needs a
  // leaf below 3500; the 250 x 200 one needs a leaf below 5000, less than 100 high and less than
  // 125 wide.
  if (area < w->area100) return own < area * 7 / 10;
  return own < area / 10 && leaf->height < hh / 2 && leaf->width < hw / 2;
}

int32_t addLeafBlocks(RDO_WALK* w, RDO_TREENODE* holder) {
  for (RDO_TREENODE* leaf = holder->leafFirst; leaf; leaf = leaf->next) {
    if (isDropped(leaf)) {
      // The key is written during the fill, so it stays even when a later step fails.
      leaf->orderKey = kDroppedKey;
      continue;
    }
    uint16_t cls = RDO_CLS_TEXT;
    // The order is a precedence: the node's flag beats the marks, and the size test applies to
    // unmarked leaves alone.
    if (leaf->kindFlags & RDO_KF_TEXT2) cls = RDO_CLS_TEXT2;
    else if (leaf->marks & 8) cls = RDO_CLS_TEXT3;
    else if (leaf->marks & 16) cls = RDO_CLS_MARKED_TEXT;
    else if (isSmallText(w, leaf)) cls = RDO_CLS_SMALL_TEXT;
    RDO_BLOCK* b = newBlock(w, leaf, cls);
    if (!b) return RDO_CODE_OVER_CAPACITY;
    appendBlock(w->parent, b, true);
  }
  return 0;
}

int32_t addContainers(RDO_WALK* w, RDO_TREENODE* holder);

// A container block with its text leaves and, unless `leavesOnly`, its containers below it.
int32_t addRegionBlock(RDO_WALK* w, RDO_TREENODE* c, uint16_t cls, bool leavesOnly) {
  RDO_BLOCK* b = newBlock(w, c, cls);
  if (!b) return RDO_CODE_OVER_CAPACITY;
  appendBlock(w->parent, b, false);
  RDO_BLOCK* saved = w->parent;
  // Blocks made below attach to this one; the old parent comes back on failure too.
  w->parent = b;
  int32_t rc = addLeafBlocks(w, c);
  if (rc == 0 && !leavesOnly) rc = addContainers(w, c);
  w->parent = saved;
  return rc;
}

int32_t addContainer(RDO_WALK* w, RDO_TREENODE* c) {
  const uint16_t f = c->kindFlags;
  // This looks at the nearest block alone, so a picture inside a table inside a picture is not an
  // inner one.
  const bool inPicture = isPictureClass(w->parent->cls);
  if (f & 0x0008) return addRegionBlock(w, c, RDO_CLS_TEXT_CONTAINER, true);
  if (f & RDO_KF_TABLE) return addRegionBlock(w, c, RDO_CLS_TABLE, false);
  if (f & RDO_KF_PICTURE)
    return addRegionBlock(w, c, inPicture ? RDO_CLS_INNER_PICTURE : RDO_CLS_PICTURE, false);
  if (f & RDO_KF_FIGURE) {
    uint16_t cls = inPicture ? RDO_CLS_INNER_FIGURE : RDO_CLS_FIGURE;
    // The other-region flag and mark 32 both override the inner-figure class.
    if (f & RDO_KF_OTHER) cls = RDO_CLS_OTHER_REGION;
    else if (c->marks & 32) cls = RDO_CLS_MARKED_FIGURE;
    return addRegionBlock(w, c, cls, false);
  }
  if (f & (RDO_KF_HRULE | RDO_KF_VRULE)) {
    RDO_BLOCK* b = newBlock(w, c, (f & RDO_KF_VRULE) ? RDO_CLS_VSEP : RDO_CLS_HSEP);
    if (!b) return RDO_CODE_OVER_CAPACITY;
    appendBlock(w->parent, b, false);
    return 0;
  }
  // w->parent is left as it is, which is how an area's children reach the nearest block above.
  if (f & RDO_KF_AREA) {
    const int32_t rc = addLeafBlocks(w, c);
    return rc != 0 ? rc : addContainers(w, c);
  }
  // A node with none of these flags is skipped with its whole subtree, matching the 0 in
  // countContainer.
  return 0;
}

int32_t addContainers(RDO_WALK* w, RDO_TREENODE* holder) {
  for (RDO_TREENODE* c = holder->boxFirst; c; c = c->next) {
    const int32_t rc = addContainer(w, c);
    if (rc != 0) return rc;
  }
  return 0;
}

uint16_t clampU16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

}  // namespace

bool RDO_isTextBlock(const RDO_BLOCK* b) { return b && RDO_isTextClass(b->cls); }

int32_t RDO_checkImage(const RDO_PAGEIMAGE* image, const RDO_RECT* rect) {
  if (!image || !rect || !image->bits) return 1;
  if (image->stride < 0 || image->height < 0 || image->dpi < 1) return 1;
  // The far edges are inclusive and computed in 64 bits, so a large origin plus a large width
  // cannot overflow. An empty rectangle at 0 gives -1 and is refused below.
  const int64_t x1 = static_cast<int64_t>(rect->x0) + rect->width - 1;
  const int64_t y1 = static_cast<int64_t>(rect->y0) + rect->height - 1;
  if (rect->x0 < 0 || rect->y0 < 0 || x1 < 0 || y1 < 0) return 1;
  if (rect->x0 > image->rowWidth || x1 > image->rowWidth) return 1;
  if (rect->y0 > image->height || y1 > image->height) return 1;
  return 0;
}

uint32_t RDO_countBlocks(const RDO_TREENODE* root) {
  if (!root) return 0;
  return 1 + countLeaves(root) + countContainers(root);
}

int32_t RDO_makeBlocks(RDO_TREENODE* root, RDO_BLOCK* blocks, uint32_t capacity, uint32_t* count,
                       const RDO_RECT* rect) {
  if (count) *count = 0;
  if (!root || !blocks || !count || !rect || capacity < 1) return RDO_CODE_NO_BLOCK;
  RDO_WALK w{};
  w.array = blocks;
  w.capacity = capacity;
  const uint64_t pw = static_cast<uint64_t>(rect->width), ph = static_cast<uint64_t>(rect->height);
  w.area3 = pw * ph * 3 / 10;
  w.area100 = pw * ph / 100;
  w.width3 = pw * 3 / 10;
  w.height3 = ph * 3 / 10;
  // Capacity is at least 1 here, so this cannot be null. The root takes index 0, which
  // RDO_orderBlocks relies on.
  RDO_BLOCK* r = newBlock(&w, root, RDO_CLS_ROOT);
  // The root's box comes from the page rectangle, replacing the one copied from the tree node.
  r->x0 = clampU16(rect->x0);
  r->y0 = clampU16(rect->y0);
  r->x1 = clampU16(static_cast<int64_t>(rect->x0) + rect->width - 1);
  r->y1 = clampU16(static_cast<int64_t>(rect->y0) + rect->height - 1);
  r->width = clampU16(rect->width);
  r->height = clampU16(rect->height);
  w.parent = r;
  int32_t rc = addLeafBlocks(&w, root);
  if (rc == 0) rc = addContainers(&w, root);
  *count = w.index;
  if (rc != 0) return rc;
  return w.index <= 1 ? RDO_CODE_ONLY_ROOT : 0;
}

int32_t RDO_buildBlocks(RDO_PAGEIMAGE* image, RDO_RECT* rect, RDO_TREENODE* root, int32_t mode,
                        uint64_t flag, RDO_CTX* ctx) {
  if (!image || !rect || !root || !ctx) return RDO_CODE_BAD_IMAGE;
  // One stride byte stands for eight pixels, so a stride of 100 gives 800. This must be set before
  // RDO_checkImage, which compares against rowWidth.
  const int64_t rowWidth = static_cast<int64_t>(image->stride) * 8;
  image->rowWidth = rowWidth > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rowWidth);
  if (RDO_checkImage(image, rect) != 0) return RDO_CODE_BAD_IMAGE;
  const uint32_t capacity = RDO_countBlocks(root);
  if (capacity <= 1) return RDO_CODE_ROOT_ONLY;
  const uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(RDO_BLOCK);
  auto* blocks = static_cast<RDO_BLOCK*>(RDO_arenaTakeHigh(ctx->arena, bytes));
  if (!blocks) return RDO_CODE_NO_MEMORY;
  ctx->tree = root;
  uint32_t count = 0;
  int32_t rc = RDO_makeBlocks(root, blocks, capacity, &count, rect);
  if (rc == 0)
    rc = RDO_measureTextBlocks(image, blocks, static_cast<int32_t>(count), mode, ctx->arena);
  if (rc == 0)
    rc = RDO_orderBlocks(image, rect, blocks, static_cast<int32_t>(count), mode, flag, ctx);
  // Keys go back only after full success; on failure the nodes that have blocks keep their old
  // ones.
  if (rc == 0) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t order = blocks[i].order > 0x7FFF ? 0x7FFF : blocks[i].order;
      blocks[i].node->orderKey = static_cast<int16_t>(order);
      blocks[i].node->position = order;
    }
  }
  // The arena accepts this only if the array is the newest high-end block, so the steps above must
  // have returned their own high-end memory first.
  RDO_arenaFreeHigh(ctx->arena, blocks, bytes);
  return rc;
}
