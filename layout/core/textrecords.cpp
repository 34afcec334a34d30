// layout/core/textrecords.cpp: the text-structure primitives on lines and blocks: wrapping an
// object in a group, a line or a block, filing a line into a block by its line key, adding any
// object to the block a target belongs to, blocks from the pieces of a split, and the
// re-shaping walks (direction pushed down, a line's groups folded into one, sums and order
// recomputed, nested groups flattened).
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/text/blockjoin.h"
#include "layout/text/textblocks.h"

namespace {

// Deepest level recompute works on: depths 0 to 32 are rebuilt, while a composite at depth 33 is
// left with the sums and box it had.
inline constexpr uint32_t DEPTH_MAX = 32;

// Subtraction that stops at 0, so the unsigned counts and sums never wrap: 5 less 3 gives 2, 3
// less 5 gives 0.
uint32_t lessOrZero(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

// Turns the fresh record g into a composite with obj as its single member: box, class and size are
// copied, and the sums start from that one member.
void fillFrom(DA_CTX* ctx, DA_GROUP* g, DA_OBJ* obj, uint8_t kind) {
  g->box = obj->box;
  g->cls = obj->cls;
  g->width = obj->width;
  g->height = obj->height;
  g->kind = kind;
  // Of the member's own flags only the reverse bit is passed up; the rest come from the context's
  // template.
  g->flags = ctx->flagTemplate | (obj->flags & DA_FLAG_REVERSE);
  GRP_appendChild(g, obj);
  g->memberCount = 1;
  g->widthSum = obj->width;
  g->heightSum = obj->height;
}

}  // namespace

// Returns null, with obj untouched, when no record can be taken. On success the direction is
// written to the group, to obj and to obj's direct children, but no deeper.
DA_GROUP* TBR_newGroup(DA_CTX* ctx, DA_OBJ* obj, uint8_t direction) {
  if (!ctx || !obj) return nullptr;
  DA_GROUP* g = GRP_takeGroup(ctx);
  if (!g) return nullptr;
  fillFrom(ctx, g, obj, DA_KIND_GROUP);
  g->direction = direction;
  obj->direction = direction;
  if (OBJ_isComposite(obj))
    for (DA_OBJ* c = obj->firstChild; c; c = c->nextSibling) c->direction = direction;
  return g;
}

DA_TEXTLINE* TBR_newLine(DA_CTX* ctx, DA_OBJ* obj) {
  if (!ctx || !obj) return nullptr;
  DA_TEXTLINE* l = TBR_takeLine(ctx);
  if (!l) return nullptr;
  fillFrom(ctx, l, obj, DA_KIND_TEXTLINE);
  // Keeps just the horizontal and vertical bits; any other bit in the object's direction stays
  // behind. A block made by TBR_newBlock copies the direction unmasked.
  l->direction = obj->direction & (DA_DIR_H | DA_DIR_V);
  TBR_setLineShape(l);
  l->lineAbove = l->lineBelow = nullptr;
  // No neighbour is linked yet, so both gaps start at the largest 16-bit value and not at 0, which
  // would read as lines that touch.
  l->gapAbove = l->gapBelow = 0xFFFF;
  return l;
}

// Builds two levels, line over group over obj, which is the shape TBR_joinLineGroups and the block
// merge expect to find below a block.
DA_TEXTLINE* TBR_newLineOf(DA_CTX* ctx, DA_OBJ* obj, uint8_t direction) {
  DA_GROUP* g = TBR_newGroup(ctx, obj, direction);
  return g ? TBR_newLine(ctx, g) : nullptr;
}

DA_TEXTBLOCK* TBR_newBlock(DA_CTX* ctx, DA_OBJ* line) {
  if (!ctx || !line) return nullptr;
  DA_TEXTBLOCK* b = TBR_takeBlock(ctx);
  if (!b) return nullptr;
  fillFrom(ctx, b, line, DA_KIND_TEXTBLOCK);
  b->direction = line->direction;
  TBR_setBlockShape(b);
  // The sum starts with the first line's thickness measured in the block's direction; recompute
  // rebuilds it the same way over all lines.
  b->thicknessSum = TBR_thickness(line, b->direction);
  b->pitch = 0;
  b->generation = 0;
  return b;
}

// Files the line by its key in b's direction, so the block's children stay in ascending key order.
// A target that is not a text block, or is the line itself, is ignored without a result code.
void TBR_insertLine(DA_OBJ* block, DA_OBJ* line) {
  if (!block || !line || block == line || block->kind != DA_KIND_TEXTBLOCK) return;
  DA_TEXTBLOCK* b = static_cast<DA_TEXTBLOCK*>(block);
  // Area lists and a block's children are chained through the same sibling links, so the line has
  // to leave its area before it is linked here.
  if (line->list != DA_LIST_NONE) OBU_areaUnlink(line->area, line);
  const uint16_t key = TBR_lineKey(line, b->direction);
  // The search runs from the tail and stops at the first key that is not larger, so equal keys
  // keep their order of arrival: into 10, 20, 30 a new 20 goes behind the present 20. It ends at
  // null when every key is larger.
  DA_OBJ* after = b->lastChild;
  while (after && TBR_lineKey(after, b->direction) > key) after = after->prevSibling;
  OBJ_linkAfter(&b->firstChild, &b->lastChild, after, line);
  line->parent = b;
  TBR_countLine(b, line);
  OBJ_growBox(&b->box, line->box);
  TBR_setBlockShape(b);
  OBJ_setDims(b);
}

int32_t TBR_addAsLine(DA_CTX* ctx, DA_OBJ* block, DA_OBJ* obj) {
  if (!ctx || !block || !obj) return 1;
  // The class must be set before wrapping, because the group copies it from obj and the line
  // copies it from the group.
  obj->cls = DA_CLASS_TEXT;
  DA_GROUP* g = TBR_newGroup(ctx, obj, block->direction);
  if (!g) return -6;
  DA_TEXTLINE* l = TBR_newLine(ctx, g);
  if (!l) return -6;
  TBR_insertLine(block, l);
  return 1;
}

// TBR_addToBlock for a group O: turned to the block's direction when it is no thicker than
// one and a half characters (or undirected with several members), then filed.
static int32_t addGroupToBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* O) {
  const uint8_t d = B->direction;
  // Extent across the block's direction: the height for a horizontal block, otherwise the width.
  const uint16_t extent = d == DA_DIR_H ? O->height : O->width;
  const DA_GROUP* og = static_cast<DA_GROUP*>(O);
  // With a character size of 20, an extent of 30 still passes (60 <= 60) and 31 does not.
  if (2u * extent <= 3u * TBK_charSize(ctx, B) || (O->direction == 0 && og->memberCount > 1)) {
    const int32_t rc = OBU_orientGroup(ctx, area, O, d);
    if (rc != 1) return rc;
  }
  OBU_areaUnlink(area, O);
  if (O->cls != DA_CLASS_TEXT) OBU_setClassDeep(ctx, O, DA_CLASS_TEXT);
  // An unchanged group is joined whole. A changed one is taken apart below, each member group
  // being joined by itself and each other member wrapped in a line of its own.
  if (!(O->flags & DA_FLAG_CHANGED)) return TBK_joinBlockAndLine(ctx, area, B, O, 0);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* m = O->firstChild; m && cap--;) {
    DA_OBJ* next = m->nextSibling;
    GRP_unlinkChild(O, m);
    const int32_t rc = m->kind == DA_KIND_GROUP ? TBK_joinBlockAndLine(ctx, area, B, m, 0)
                                                 : TBR_addAsLine(ctx, B, m);
    if (rc != 1) return rc;
    m = next;
  }
  // The emptied group is not released: it goes back to the area, marked as merged and with B as
  // its parent, so a pointer still held to it leads to the block.
  GRP_clearSums(O);
  OBU_areaAppend(area, O);
  O->flags |= DA_FLAG_MERGED;
  O->parent = B;
  O->direction = B->direction;
  return 1;
}

// TBR_addToBlock for a block O: its lines move into B, re-filed member by member when the
// directions differ.
static int32_t addBlockToBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* O) {
  uint64_t cap = OBJ_walkCap(ctx);
  int32_t rc = 1;
  for (DA_OBJ* l = O->firstChild; l && cap-- && rc == 1;) {
    DA_OBJ* nextLine = l->nextSibling;
    GRP_unlinkChild(O, l);
    // With equal directions the lines keep their inner structure and are only re-sorted by key.
    // Otherwise a line has no meaning in B, so its groups are re-filed and the line record is
    // released once they have all moved.
    if (O->direction == B->direction) {
      TBR_insertLine(B, l);
    } else {
      for (DA_OBJ* g = l->firstChild; g && cap--;) {
        DA_OBJ* nextGroup = g->nextSibling;
        GRP_unlinkChild(l, g);
        rc = TBK_reinsertLineMembers(ctx, B, g);
        if (rc != 1) break;
        if (area) OBU_areaAppend(area, g);
        g->flags |= DA_FLAG_MERGED;
        g->parent = B;
        g->direction = B->direction;
        g = nextGroup;
      }
      if (rc == 1) GRP_releaseRecord(ctx, l);
    }
    l = nextLine;
  }
  GRP_clearSums(O);
  O->flags |= DA_FLAG_MERGED;
  O->parent = B;
  return rc;
}

// Works on the outermost records of both arguments. The result 1 also covers the cases where
// nothing is done: both already share one top, the target's top is no text block, or obj's top is
// of another kind.
int32_t TBR_addToBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* target, DA_OBJ* obj) {
  if (!ctx || !target || !obj) return 1;
  DA_OBJ* B = OBJ_top(target);
  DA_OBJ* O = OBJ_top(obj);
  if (B == O || B->kind != DA_KIND_TEXTBLOCK) return 1;
  switch (O->kind) {
    case DA_KIND_LEAF:
      OBU_areaUnlink(area, O);
      if (O->cls != DA_CLASS_TEXT) OBU_setClassDeep(ctx, O, DA_CLASS_TEXT);
      return TBR_addAsLine(ctx, B, O);
    case DA_KIND_GROUP: return addGroupToBlock(ctx, area, B, O);
    case DA_KIND_TEXTBLOCK: return addBlockToBlock(ctx, area, B, O);
    default: return 1;
  }
}

// Appends one new block to outList for each piece that has lines. When the pool runs out it
// returns -6, and the blocks finished before that stay in the list.
int32_t TBR_blocksFromPieces(DA_CTX* ctx, DA_OBJLIST* outList, DA_OBJ* source,
                             DA_SPLITPIECE* pieces, int32_t count) {
  if (!ctx || !outList || !source || !pieces) return 1;
  const uint16_t generation =
      source->kind == DA_KIND_TEXTBLOCK ? static_cast<DA_TEXTBLOCK*>(source)->generation : 0;
  for (int32_t i = 0; i < count; ++i) {
    const DA_SPLITPIECE& p = pieces[i];
    if (p.lineCount == 0) continue;
    DA_TEXTBLOCK* b = TBR_takeBlock(ctx);
    if (!b) return -6;
    // Inverted box, minimum at the top of the range and maximum at 0, so that the first line to
    // grow it sets all four edges.
    b->box = DA_BOX16{0xFFFF, 0xFFFF, 0, 0};
    b->cls = DA_CLASS_TEXT;
    b->kind = DA_KIND_TEXTBLOCK;
    b->direction = source->direction;
    b->flags = ctx->flagTemplate;
    uint32_t pitchSum = 0;
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* l = p.firstLine; l && cap--;) {
      // A piece's lines hang together by next, not by the sibling links used below a block.
      DA_OBJ* next = l->next;
      GRP_appendChild(b, l);
      TBR_countLine(b, l);
      if (next && next->kind == DA_KIND_TEXTLINE && l->kind == DA_KIND_TEXTLINE) {
        const uint16_t c0 = static_cast<DA_TEXTLINE*>(l)->centre;
        const uint16_t c1 = static_cast<DA_TEXTLINE*>(next)->centre;
        // Only steps to a larger centre add up, which keeps the unsigned sum from wrapping.
        // Centres 100, 140, 190 give 40 + 50 = 90, and over two gaps a pitch of 45.
        if (c1 > c0) pitchSum += c1 - c0;
      }
      l = next;
    }
    TBR_setBlockShape(b);
    OBJ_setDims(b);
    b->generation = static_cast<uint16_t>(generation + 1);
    // A single line has no pitch, and the test also keeps the divisor from being 0.
    if (p.lineCount > 1) b->pitch = static_cast<uint16_t>(pitchSum / (p.lineCount - 1));
    b->next = nullptr;
    b->prev = outList->last;
    if (outList->last)
      outList->last->next = b;
    else
      outList->first = b;
    outList->last = b;
  }
  return 1;
}

void TBR_propagateDirection(DA_OBJ* group) {
  if (!group) return;
  for (DA_OBJ* c = group->firstChild; c; c = c->nextSibling) c->direction = group->direction;
}

// Leaves each line with one group: the first takes over the members of its later siblings. A line
// that is empty or starts with a bare leaf is skipped.
void TBR_joinLineGroups(DA_CTX* ctx, DA_OBJ* block) {
  if (!ctx || !block) return;
  for (DA_OBJ* line = block->firstChild; line; line = line->nextSibling) {
    DA_OBJ* g = line->firstChild;
    if (!g || !OBJ_isComposite(g)) continue;
    for (DA_OBJ* h = g->nextSibling; h;) {
      DA_OBJ* next = h->nextSibling;
      GRP_unlinkChild(line, h);
      if (OBJ_isComposite(h)) {
        GRP_absorbChildren(g, h);
        GRP_releaseRecord(ctx, h);
      } else {
        GRP_appendChild(g, h);
        // A bare leaf is linked without any bookkeeping, so the group's count and sums are raised
        // by hand, as fillFrom does.
        if (DA_GROUP* gg = OBJ_group(g)) {
          gg->memberCount += 1;
          gg->widthSum += h->width;
          gg->heightSum += h->height;
        }
      }
      h = next;
    }
    if (DA_GROUP* lg = OBJ_group(line)) {
      lg->memberCount = 1;
      lg->widthSum = g->width;
      lg->heightSum = g->height;
    }
    g->nextSibling = g->prevSibling = nullptr;
    line->firstChild = line->lastChild = g;
  }
}

// Works bottom-up: a child composite is rebuilt before its size and box are added to the parent,
// so the parent never sums stale values.
static void recompute(DA_CTX* ctx, DA_OBJ* comp, uint32_t depth) {
  DA_GROUP* g = OBJ_group(comp);
  if (!g || depth > DEPTH_MAX) return;
  g->widthSum = g->heightSum = g->memberCount = 0;
  DA_BOX16 box{0xFFFF, 0xFFFF, 0, 0};
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* c = comp->firstChild; c && cap--;) {
    DA_OBJ* next = c->nextSibling;
    if (OBJ_isComposite(c)) {
      recompute(ctx, c, depth + 1);
      DA_GROUP* cg = OBJ_group(c);
      // A marked group with a single member is replaced by that member. It is appended at the tail
      // of comp, where this same walk reaches and counts it.
      if ((c->flags & DA_FLAG_GROUPMARK) && cg && cg->memberCount == 1 && c->firstChild) {
        DA_OBJ* m = c->firstChild;
        GRP_unlinkChild(c, m);
        cg->memberCount = 0;
        GRP_appendChild(comp, m);
        // If c was the last child, next was read before the member arrived, so it is set here or
        // the member would go uncounted.
        if (!next) next = m;
      }
      // Catches groups just emptied above as well as those that came in empty; neither is counted.
      if (!c->firstChild) {
        GRP_unlinkChild(comp, c);
        GRP_releaseRecord(ctx, c);
        c = next;
        continue;
      }
    }
    g->memberCount += 1;
    g->widthSum += c->width;
    g->heightSum += c->height;
    OBJ_growBox(&box, c->box);
    c = next;
  }
  // Without members the box is still inverted, so the old box and size are kept.
  if (g->memberCount == 0) return;
  comp->box = box;
  OBJ_setDims(comp);
  if (comp->kind == DA_KIND_TEXTLINE) {
    TBR_setLineShape(static_cast<DA_TEXTLINE*>(comp));
  } else if (comp->kind == DA_KIND_TEXTBLOCK) {
    DA_TEXTBLOCK* b = static_cast<DA_TEXTBLOCK*>(comp);
    TBR_setBlockShape(b);
    b->thicknessSum = 0;
    for (DA_OBJ* l = b->firstChild; l; l = l->nextSibling)
      b->thicknessSum += TBR_thickness(l, b->direction);
    const int32_t key = (b->direction & (DA_DIR_H | DA_DIR_V)) == DA_DIR_H ? OBU_KEY_BOTTOM
                                                                          : OBU_KEY_RIGHT;
    // New boxes change the sort keys and unwrapped members sit at the tail, so the lines are put
    // in order again.
    OBU_sortChain(ctx, &b->firstChild, &b->lastChild, key);
  }
}

int32_t TBR_recomputeGroup(DA_CTX* ctx, DA_OBJ* composite) {
  if (ctx && composite) recompute(ctx, composite, 0);
  return 1;
}

// Replaces nested composites by their members, at any depth, until the group holds none.
void TBR_flattenGroup(DA_CTX* ctx, DA_OBJ* group) {
  DA_GROUP* g = OBJ_group(group);
  if (!ctx || !g) return;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* c = group->firstChild; c && cap--;) {
    if (!OBJ_isComposite(c)) {
      c = c->nextSibling;
      continue;
    }
    DA_OBJ* next = c->nextSibling;
    GRP_unlinkChild(group, c);
    // Takes out the nested group's own share, one member with its width and height, before its
    // members join in its place.
    g->memberCount = lessOrZero(g->memberCount, 1);
    g->widthSum = lessOrZero(g->widthSum, c->width);
    g->heightSum = lessOrZero(g->heightSum, c->height);
    GRP_absorbChildren(group, c);
    GRP_releaseRecord(ctx, c);
    // When the last child was the composite, the walk starts over so that the members just taken
    // in are tested for nesting too.
    c = next ? next : group->firstChild;
  }
}
