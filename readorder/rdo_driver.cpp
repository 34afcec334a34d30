// readorder/rdo_driver.cpp: the ordering driver. From the block array it builds the node tree,
// groups the page (areas, lines, columns, sets, sections, tables read as text, regions, foot
// lines), orders every node's children by the rule their group type picks, and numbers the
// blocks in reading order.
//
// Steps of RDO_orderBlocks: scratch -> root node -> separator and region arrays -> collinear
// rules merged -> RDO_groupPage -> RDO_orderChildren -> numbering (nodes, class-82 exchange,
// leftovers) -> scratch given back.
//
// Functions: RDO_orderBlocks, RDO_mergeSeparators; file-local groupPage, tablesAsText,
// regionsToChildren, fitRegionBoxes, findFootLines, orderChildren, numberNodes, exchangeText3,
// numberLeftovers.
#include <algorithm>

#include "readorder/rdo_order.h"

namespace {

// The limit is exclusive: a gap of 79 merges, a gap of 80 does not.
constexpr int32_t kMergeGapPx = 80;
// smallCounter starts at 1, so the first small text gets 20001. Small text stays behind the rest
// as long as the main counter remains below that.
constexpr uint16_t kSmallTextBase = 20000;

// Flattens the block tree into the two context arrays, parent before content. Separators inside
// regions land in the same array as those of the page. A full array fails the whole ordering.
int32_t fillArrays(const RDO_BLOCK* b, RDO_CTX* ctx) {
  for (const RDO_BLOCK* c = b->boxFirst; c; c = c->nextSib) {
    if (c->cls == RDO_CLS_VSEP || c->cls == RDO_CLS_HSEP) {
      if (static_cast<uint32_t>(ctx->separatorCount) >= ctx->separatorCapacity) return -1;
      RDO_NODE* n = &ctx->separators[ctx->separatorCount++];
      RDO_initNode(n);
      RDO_nodeFromBlock(c, n);
      // The class decides the direction, whatever the block carried.
      n->direction = c->cls == RDO_CLS_VSEP ? 1 : 0;
    } else if (RDO_isRegionClass(c->cls)) {
      if (static_cast<uint32_t>(ctx->regionCount) >= ctx->regionCapacity) return -1;
      RDO_NODE* n = &ctx->regions[ctx->regionCount++];
      RDO_initNode(n);
      RDO_nodeFromBlock(c, n);
      if (fillArrays(c, ctx) != 0) return -1;
    }
  }
  return 0;
}

// Walks the sorted copies of one direction; `vertical` rules merge along y.
void mergeRun(RDO_NODE* copies, uint32_t n, bool vertical) {
  // These bound a rule across its length: x for vertical rules, y for horizontal ones. The copies
  // must be sorted by this start, or the break below would end the walk too early.
  auto lo = [vertical](const RDO_NODE* s) { return vertical ? s->x0 : s->y0; };
  auto hi = [vertical](const RDO_NODE* s) { return vertical ? s->x1 : s->y1; };
  for (uint32_t i = 0; i < n; ++i) {
    RDO_NODE* first = copies[i].origin;
    if (first->sortKey != RDO_MARK_UNVISITED) continue;
    RDO_NODE acc = copies[i];
    first->sortKey = RDO_MARK_TAKEN;
    // The second pass catches pieces that were too far away until a later one closed the gap. For
    // vertical pieces on one x at y 0-100, 300-400 and 150-250, the first pass skips the second
    // piece and takes the third; the next pass finds the second about 50 away and merges it.
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t j = i + 1; j < n; ++j) {
        // Only a start beyond the merged end stops the walk: one-pixel rules on one line merge.
        if (lo(&copies[j]) > hi(&acc)) break;
        RDO_NODE* s = copies[j].origin;
        if (s->sortKey != RDO_MARK_UNVISITED || lo(&copies[j]) < lo(&acc)) continue;
        if (RDO_separation(&acc, &copies[j], vertical ? 1 : 0) >= kMergeGapPx) continue;
        RDO_growBox(&acc, &copies[j]);
        s->sortKey = RDO_MARK_TAKEN;
      }
    }
    // The first original receives the merged box. Absorbed originals stay in the separator array,
    // marked as taken.
    RDO_growBox(first, &acc);
    RDO_fixSize(first);
  }
}

}  // namespace

// Without scratch memory the merge is skipped, and ordering goes on with the rules as they were
// found.
void RDO_mergeSeparators(RDO_CTX* ctx) {
  RDO_NODE* v = nullptr;
  RDO_NODE* h = nullptr;
  if (RDO_takeNodeArray(&v, ctx) != 0) return;
  if (RDO_takeNodeArray(&h, ctx) != 0) {
    RDO_releaseNodeArray(v, ctx);
    return;
  }
  uint32_t nv = 0, nh = 0;
  for (int32_t i = 0; i < ctx->separatorCount; ++i) {
    RDO_NODE* s = &ctx->separators[i];
    s->sortKey = RDO_MARK_UNVISITED;
    RDO_NODE* to = s->cls == RDO_CLS_VSEP ? &v[nv++] : &h[nh++];
    RDO_initNode(to);
    RDO_copyNode(s, to);
  }
  // Each direction is sorted across its length, as mergeRun requires: left edge for vertical
  // rules, top edge for horizontal ones.
  RDO_sortNodes(v, nv, RDO_cmpLeftAsc, 3, 0, 1, ctx);
  RDO_sortNodes(h, nh, RDO_cmpTopAsc, 1, 0, 1, ctx);
  mergeRun(v, nv, true);
  mergeRun(h, nh, false);
  RDO_releaseNodeArray(h, ctx);
  RDO_releaseNodeArray(v, ctx);
}

namespace {

// Counts texts through nested regions as well. It reads the areas' text lists, so it belongs
// before RDO_groupArea in groupPage.
uint32_t areaTexts(const RDO_NODE* region) {
  uint32_t n = 0;
  for (const RDO_NODE* a = region->childFirst; a; a = a->next) {
    for (const RDO_NODE* t = a->textFirst; t; t = t->next) ++n;
    for (const RDO_NODE* r = a->regionFirst; r; r = r->next) n += areaTexts(r);
  }
  return n;
}

bool readsAsText(const RDO_NODE* area, const RDO_NODE* t, uint64_t flag) {
  if (flag == 1) return true;
  // The summary gave the table its text's direction; its own line count is its row count.
  const uint16_t rows = t->block ? t->block->lineCount : t->lineCount;
  // At least six rows are needed, and the table must run in the area's direction.
  if (t->direction != area->direction || rows <= 5) return false;
  const bool vertical = area->direction == 1;
  const int32_t size = vertical ? t->height : t->width;
  // A table holding a single text passes without a neighbour if it is no longer than the area
  // along the writing direction.
  if (size <= (vertical ? area->height : area->width) && areaTexts(t) == 1) return true;
  for (const RDO_NODE* m = area->textFirst; m; m = m->next) {
    // A neighbouring text must be at least as long as the table and, below, overlap it by 80%
    // across the stacking direction.
    if (size > (vertical ? m->height : m->width) || m->lineSize < 1) continue;
    if (!RDO_overlapAtLeast(t, m, vertical ? 0 : 1, 80, 1)) continue;
    // With a line size of 20, a gap of 99 passes and one of 100 does not.
    if (RDO_separation(t, m, vertical ? 0 : 1) < 5 * m->lineSize) return true;
  }
  return false;
}

void tablesAsText(RDO_NODE* node, uint64_t flag) {
  for (RDO_NODE* a = node->childFirst; a; a = a->next) {
    for (RDO_NODE* r = a->regionFirst; r;) {
      // The successor is read first because appending r to the text list changes its links.
      RDO_NODE* next = r->next;
      if (r->cls == RDO_CLS_TABLE && readsAsText(a, r, flag)) {
        RDO_appendTo(a, r, RDO_IN_TEXT);
        r->type = RDO_T_TABLE_TEXT;
      }
      // Nested tables are examined whether or not this one became text; other regions are not
      // entered.
      if (r->cls == RDO_CLS_TABLE) tablesAsText(r, flag);
      r = next;
    }
  }
}

uint16_t regionType(uint16_t cls) {
  if (cls == RDO_CLS_TABLE) return RDO_T_TABLE;
  if (cls == RDO_CLS_TEXT_CONTAINER) return RDO_T_TEXT_REGION;
  if (cls == RDO_CLS_PICTURE || cls == RDO_CLS_INNER_PICTURE) return RDO_T_PICTURE;
  return RDO_T_FIGURE;
}

// Existing children are handled before this node's own regions are moved, and each region's
// content before the region itself. Tables already turned into text stay where they are.
void regionsToChildren(RDO_NODE* node) {
  for (RDO_NODE* c = node->childFirst; c; c = c->next) regionsToChildren(c);
  for (RDO_NODE* r = node->regionFirst; r;) {
    RDO_NODE* next = r->next;
    if (RDO_isRegionClass(r->cls) && !(r->cls == RDO_CLS_TABLE && r->type == RDO_T_TABLE_TEXT)) {
      regionsToChildren(r);
      RDO_moveToParent(node, r);
      // A type given during grouping is kept; the class supplies one only where none was set.
      if (r->type == RDO_TYPE_UNSET) r->type = regionType(r->cls);
    }
    r = next;
  }
}

// Descends through group nodes only, so text of a nested region does not widen the outer box. The
// first text seeds the box, which is unset until *any is true.
void textUnion(const RDO_NODE* node, RDO_NODE* box, bool* any) {
  for (const RDO_NODE* c = node->childFirst; c; c = c->next) {
    if (RDO_isTextNode(c)) {
      if (*any) RDO_growBox(box, c);
      else *box = *c;
      *any = true;
    } else if (c->cls == RDO_CLS_GROUP) {
      textUnion(c, box, any);
    }
  }
}

// Needs regionsToChildren to have run, since it follows child links alone. It changes node boxes
// and not block boxes, which exchangeText3 later compares against.
void fitRegionBoxes(RDO_NODE* node) {
  for (RDO_NODE* c = node->childFirst; c; c = c->next) {
    if (RDO_isRegionClass(c->cls)) {
      RDO_NODE box;
      bool any = false;
      textUnion(c, &box, &any);
      if (any) {
        // The first child gets the same box as its region, so the two agree.
        for (RDO_NODE* to : {c, c->childFirst}) {
          if (!to) continue;
          to->x0 = box.x0;
          to->y0 = box.y0;
          to->x1 = box.x1;
          to->y1 = box.y1;
          RDO_fixSize(to);
        }
      }
    }
    fitRegionBoxes(c);
  }
}

// Subtrees with these type numbers are left out of the search, so text inside them cannot become a
// foot line.
bool stopsFootSearch(uint16_t t) {
  return (t >= 231 && t <= 234) || t == 236 || t == 237 || (t >= 241 && t <= 245) || t == 262 ||
         t == 265 || t == 272 || t == 282;
}

void footCandidates(const RDO_NODE* node, int32_t threshold, RDO_NODE* out, uint32_t* n,
                    uint32_t capacity) {
  for (const RDO_NODE* c = node->childFirst; c; c = c->next) {
    if (stopsFootSearch(c->type)) continue;
    if (!RDO_isTextNode(c)) {
      footCandidates(c, threshold, out, n, capacity);
      continue;
    }
    // Text starting above the threshold is ignored, as are candidates beyond the array's capacity.
    if (c->y0 < threshold || *n >= capacity) continue;
    RDO_NODE* k = &out[(*n)++];
    RDO_initNode(k);
    RDO_copyNode(c, k);
    // Text counts as vertical only when node and block both have a nonzero direction and the node
    // is no wider than it is high.
    const bool vertical = c->direction != 0 && c->block && c->block->direction != 0 &&
                          c->width <= c->height;
    // In these copies nearEdge serves as a flag: 1 means the text may become a foot line. Others
    // are still collected, because they can exclude text above them.
    k->nearEdge = RDO_isSingleLine(c, 0) && !vertical ? 1 : 0;
    k->sortKey = 0;
  }
}

int32_t findFootLines(RDO_CTX* ctx) {
  RDO_NODE* c = nullptr;
  if (RDO_takeNodeArray(&c, ctx) != 0) return -1;
  // The division comes first: a height of 1003 gives 4 * 200 = 800, so the search starts 800 below
  // the top of the page.
  const int32_t threshold = ctx->rect.y0 + 4 * (ctx->rect.height / 5);
  uint32_t n = 0;
  footCandidates(ctx->root, threshold, c, &n, ctx->arrayCapacity);
  RDO_sortNodes(c, n, RDO_cmpBottomDesc, 2, ctx->root->direction, 1, ctx);
  uint32_t feet = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (c[i].sortKey == RDO_MARK_EXCLUDED) continue;
    // Candidates run from the bottom up, so each one rules out those higher up that share some of
    // its x range. A paragraph at the bottom thus keeps a single line above it from becoming a
    // foot line.
    for (uint32_t j = i + 1; j < n; ++j)
      if (RDO_overlapAtLeast(&c[i], &c[j], 1, 1, 3)) c[j].sortKey = RDO_MARK_EXCLUDED;
    // Compacts in place; feet cannot exceed i, so only entries already visited are overwritten.
    if (c[i].nearEdge) c[feet++] = c[i];
  }
  int32_t rc = 0;
  if (feet > 0) {
    for (uint32_t i = 0; i < feet; ++i) c[i].origin->type = RDO_T_FOOT_LINE;
    rc = RDO_groupNodes(ctx->root, c, feet, RDO_T_FOOT_GROUP, ctx);
    // Each call wraps the root's last child, which is the result of the step before, so the order
    // of the types sets the nesting.
    for (uint16_t type : {234, 233, 232, 231})
      if (rc == 0) rc = RDO_wrapLastChild(ctx->root, type, ctx);
  }
  RDO_releaseNodeArray(c, ctx);
  return rc;
}

// The order matters: tables must join the text lists before RDO_groupArea reads them, and regions
// must be children before their boxes are fitted and foot lines are searched, as both follow child
// links.
int32_t groupPage(uint64_t flag, RDO_CTX* ctx) {
  if (RDO_makePageAreas(flag, ctx) != 0) return -1;
  tablesAsText(ctx->root, flag);
  if (RDO_groupArea(ctx->root, ctx) != 0) return -1;
  regionsToChildren(ctx->root);
  fitRegionBoxes(ctx->root);
  return findFootLines(ctx);
}

// Relinks the children in the order of the indexes the rule gave; false when one is missing.
bool relinkByIndex(RDO_NODE* node, RDO_NODE* copies, uint32_t n) {
  // Swaps the copy with index i into place i. Indexes 2, 0, 1 become 0, 2, 1 and then 0, 1, 2. A
  // duplicate implies a missing index, so it returns false before a link has changed. The indexes
  // are read from the original nodes, where the rule must leave them.
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = i;
    while (at < n && copies[at].origin->index != i) ++at;
    if (at == n) return false;
    std::swap(copies[i], copies[at]);
  }
  for (uint32_t i = 0; i < n; ++i) {
    RDO_NODE* c = copies[i].origin;
    c->prev = i > 0 ? copies[i - 1].origin : nullptr;
    c->next = i + 1 < n ? copies[i + 1].origin : nullptr;
  }
  node->childFirst = copies[0].origin;
  node->childLast = copies[n - 1].origin;
  return true;
}

// Orders one level, then recurses. The copies go back before the descent, so deep trees do not
// pile up scratch memory.
int32_t orderChildren(RDO_NODE* node, RDO_CTX* ctx) {
  uint32_t n = 0;
  for (RDO_NODE* c = node->childFirst; c; c = c->next) ++n;
  if (n > 0) {
    const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(RDO_NODE);
    auto* copies = static_cast<RDO_NODE*>(RDO_arenaTakeLow(ctx->arena, bytes));
    if (!copies) return -1;
    uint32_t i = 0;
    for (RDO_NODE* c = node->childFirst; c; c = c->next, ++i) {
      RDO_initNode(&copies[i]);
      RDO_copyNode(c, &copies[i]);
    }
    int32_t rc = RDO_applyRule(node, copies, n, ctx);
    // The rule also runs for a single child, but relinking needs at least two.
    if (rc == 0 && n >= 2 && !relinkByIndex(node, copies, n)) rc = RDO_CODE_ORDER_FAILED;
    // The low end works as a stack, so this succeeds only if the rule has returned its own low-end
    // memory.
    RDO_arenaFreeLow(ctx->arena, copies, bytes);
    if (rc == -1) return RDO_CODE_ORDER_FAILED;  // a rule's scratch array, not the copies
    if (rc != 0) return rc;
  }
  for (RDO_NODE* c = node->childFirst; c; c = c->next) {
    const int32_t rc = orderChildren(c, ctx);
    if (rc != 0) return rc;
  }
  return 0;
}

void numberOne(RDO_NODE* n, RDO_CTX* ctx) {
  // Group nodes without a block use up no number. The counter runs on past 65535 while the stored
  // value stays at that limit.
  if (n->block) {
    n->block->order = static_cast<uint16_t>(std::min<uint32_t>(ctx->orderCounter, 0xFFFF));
    n->order = n->block->order;
    ++ctx->orderCounter;
  }
}

// A node is numbered before its content. Regions still in the region list follow after all the
// children.
void numberNodes(RDO_NODE* node, RDO_CTX* ctx) {
  for (RDO_NODE* c = node->childFirst; c; c = c->next) {
    numberOne(c, ctx);
    numberNodes(c, ctx);
  }
  for (RDO_NODE* r = node->regionFirst; r; r = r->next) {
    numberOne(r, ctx);
    numberNodes(r, ctx);
  }
}

void collectText3(RDO_NODE* node, RDO_NODE** out, uint32_t* n, uint32_t capacity) {
  for (RDO_NODE* c = node->childFirst; c; c = c->next) {
    if (c->cls == RDO_CLS_TEXT3) {
      if (*n < capacity) out[(*n)++] = c;
    } else if (*n == 0) {
      // Descent stops once something is found, but matching siblings on the same level are still
      // collected.
      collectText3(c, out, n, capacity);
    }
  }
}

// Text of the third text kind inside a region reads before the region when it stands above it
// (right of it, in vertical writing): the two swap their numbers.
void exchangeText3(RDO_NODE* node, RDO_NODE** found, RDO_CTX* ctx) {
  for (RDO_NODE* c = node->childFirst; c; c = c->next) {
    const uint16_t t = c->type;
    // Other nodes are searched further down; a matching region is not, so regions nested in it
    // exchange nothing.
    if (!((t == 242 || t == 262 || t == 272 || t == 282) && c->block)) {
      exchangeText3(c, found, ctx);
      continue;
    }
    uint32_t n = 0;
    collectText3(c, found, &n, ctx->arrayCapacity);
    for (uint32_t i = 0; i < n; ++i) {
      RDO_NODE* x = found[i];
      const bool vertical = c->parent && c->parent->direction == 1;
      if (!x->block) continue;
      // The region's block box is used, not its node box, which may have been fitted to the text.
      // With region 7 at y 100 and texts 8 and 9 above it, the swaps give texts 7 and 8 and region
      // 9, so the texts keep their order.
      if (vertical ? x->x1 >= c->block->x1 : c->block->y0 >= x->y0) {
        std::swap(x->block->order, c->block->order);
        std::swap(x->order, c->order);
      }
    }
  }
}

// Goes through the block array in creation order and continues the counter numberNodes left.
// Classes not listed keep the number they have.
void numberLeftovers(RDO_CTX* ctx) {
  for (int32_t i = 0; i < ctx->blockCount; ++i) {
    RDO_BLOCK* b = &ctx->blocks[i];
    switch (b->cls) {
      case 12: case 13: case 21: case RDO_CLS_OTHER_REGION: case 23: case 42:
        b->order = static_cast<uint16_t>(std::min<uint32_t>(ctx->orderCounter++, 0xFFFF));
        break;
      case RDO_CLS_SMALL_TEXT:
        b->order = static_cast<uint16_t>(
            std::min<uint32_t>(kSmallTextBase + ctx->smallCounter++, 0xFFFF));
        break;
      default: break;
    }
  }
}

int32_t orderAndNumber(RDO_BLOCK* blocks, RDO_CTX* ctx) {
  int32_t rc = orderChildren(ctx->root, ctx);
  if (rc != 0) return rc;
  // The root takes 0 and is not visited by numberNodes, so content starts at 1.
  blocks[0].order = 0;
  ctx->root->order = 0;
  ctx->orderCounter = 1;
  numberNodes(ctx->root, ctx);
  RDO_NODE** found = nullptr;
  // Without memory for the pointers the exchange is skipped and the plain numbering stands.
  if (RDO_takePointerArray(&found, ctx) == 0) {
    exchangeText3(ctx->root, found, ctx);
    RDO_releasePointerArray(found, ctx);
  }
  numberLeftovers(ctx);
  return 0;
}

}  // namespace

int32_t RDO_orderBlocks(const RDO_PAGEIMAGE* image, const RDO_RECT* rect, RDO_BLOCK* blocks,
                        int32_t count, int32_t mode, uint64_t flag, RDO_CTX* ctx) {
  if (!ctx) return RDO_CODE_NO_ARGUMENT;
  // The counters are reset even when the arguments are then refused.
  ctx->orderCounter = 0;
  ctx->smallCounter = 1;
  if (!image || !rect || !blocks || count < 1) return RDO_CODE_NO_ARGUMENT;
  ctx->image = *image;
  ctx->rect = *rect;
  ctx->blocks = blocks;
  ctx->blockCount = count;
  ctx->mode = mode;
  ctx->flag = flag;
  // Once scratch is set up, later failures set rc and fall through to the release at the end
  // instead of returning.
  if (RDO_setupScratch(ctx) != 0) return RDO_CODE_NO_SCRATCH;
  int32_t rc = 0;
  ctx->root = RDO_takeNode(ctx);
  if (!ctx->root) rc = RDO_CODE_ORDER_FAILED;
  if (rc == 0) {
    RDO_nodeFromBlock(&blocks[0], ctx->root);
    // Class and type are set after the copy from the block, so that the root is treated as a
    // group.
    ctx->root->cls = RDO_CLS_GROUP;
    ctx->root->type = RDO_T_ROOT;
    if (fillArrays(&blocks[0], ctx) != 0) rc = RDO_CODE_ORDER_FAILED;
  }
  if (rc == 0) {
    // Merging comes before grouping because column building tests for separators between nodes,
    // and broken rules should count as one there.
    RDO_mergeSeparators(ctx);
    if (groupPage(flag, ctx) != 0) rc = RDO_CODE_ORDER_FAILED;
  }
  if (rc == 0) rc = orderAndNumber(blocks, ctx);
  // The result survives in the caller's block array, whose order fields were filled before the
  // scratch goes back.
  RDO_freeScratch(ctx);
  return rc;
}
