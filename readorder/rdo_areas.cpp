// readorder/rdo_areas.cpp: the first grouping step: long rules and long thin regions cut the page
// (and regions that are read like a page) into rectangular areas read one after the other; every
// block is placed into the area that holds its centre; regions with scattered text get one
// simple area instead.
//
// Functions: RDO_makePageAreas, RDO_summariseAreas, RDO_isRegionClass; file-local cutAreas,
// addArea, placeRootBlocks, placeBlocks, areaRegions, distributeMembers.
#include "readorder/rdo_order.h"

namespace {

// Builds a tree in which areas hold text and regions, and regions in turn hold areas of their own.
// RDO_makePageAreas gathers the dividers, cuts the root's box with them and hangs the blocks under
// the resulting areas; areaRegions then repeats the work inside each region, or gives it a single
// undivided area. Nodes and the divider array come from the context, and a failed step ends the
// work with -1. Only a complete tree is summarised, from the root down.
constexpr int32_t kCutMarginPx = 5;
// This and the next limit are percentages: the most of a region's free space that text may cover
// while still counting as scattered.
constexpr int32_t kTableTextLimit = 40;
constexpr int32_t kRegionTextLimit = 25;
constexpr int32_t kSingleLineShare = 80;

// A block refused here is skipped together with everything below it, because the callers do not
// descend into it.
bool isPlaced(const RDO_BLOCK* b) {
  switch (b->cls) {
    case 0: case 12: case 13: case 21: case 23: case RDO_CLS_SMALL_TEXT: case 42:
    case RDO_CLS_MARKED_TEXT: return false;
    case RDO_CLS_OTHER_REGION: return b->leafFirst != nullptr;
    default: return true;
  }
}

// The bounds are inclusive. Areas split at x = 400 end at 399 and start at 400, so a centre falls
// into just one of them.
bool containsCentre(const RDO_NODE* area, const RDO_NODE* n) {
  const int32_t cx = (n->x0 + n->x1) >> 1, cy = (n->y0 + n->y1) >> 1;
  return cx >= area->x0 && cx <= area->x1 && cy >= area->y0 && cy <= area->y1;
}

bool isAreaType(uint16_t t) { return t == RDO_T_PAGE_AREA || t == RDO_T_SIMPLE_AREA || t == 241; }

RDO_NODE* nodeFor(const RDO_BLOCK* b, RDO_CTX* ctx) {
  RDO_NODE* n = RDO_takeNode(ctx);
  if (!n) return nullptr;
  RDO_nodeFromBlock(b, n);
  if (n->lineSize < 1) n->lineSize = 10;
  return n;
}

int32_t addArea(RDO_NODE* node, const RDO_NODE* box, RDO_CTX* ctx) {
  RDO_NODE* a = nullptr;
  if (RDO_addChildNode(node, &a, ctx) != 0) return -1;
  a->x0 = box->x0;
  a->y0 = box->y0;
  a->x1 = box->x1;
  a->y1 = box->y1;
  RDO_fixSize(a);
  a->type = RDO_T_PAGE_AREA;
  return 0;
}

// A copy of `a` right after it in its parent's child list, holding `a`'s box from the cut on.
int32_t splitArea(RDO_NODE* a, const RDO_NODE* d, bool vertical, RDO_CTX* ctx) {
  // Areas are split while still empty, since members are placed or distributed only after the
  // cutting, so there is nothing to share out between the halves.
  RDO_NODE* b = RDO_takeNode(ctx);
  if (!b) return -1;
  RDO_copyNode(a, b);
  // Whatever links the copy brought are replaced, and childLast moves on when a was the last
  // child.
  b->origin = nullptr;
  b->parent = a->parent;
  b->list = RDO_IN_CHILDREN;
  b->prev = a;
  b->next = a->next;
  if (a->next) a->next->prev = b;
  else a->parent->childLast = b;
  a->next = b;
  // Example: an area with x 0 to 999 and a divider starting at 400 become 0 to 399 and 400 to 999;
  // the divider's own strip belongs to the second half.
  if (vertical) {
    b->x0 = d->x0;
    a->x1 = static_cast<int16_t>(d->x0 - 1);
  } else {
    b->y0 = d->y0;
    a->y1 = static_cast<int16_t>(d->y0 - 1);
  }
  RDO_fixSize(a);
  RDO_fixSize(b);
  return 0;
}

// The divider must lie more than kCutMarginPx inside both edges: in an area starting at x = 0 a
// vertical one needs x0 of 6 or more. This also keeps both halves from being empty.
bool cuts(const RDO_NODE* d, const RDO_NODE* a) {
  if (d->direction == 1)
    return RDO_overlapAtLeast(a, d, 0, 50, 1) && RDO_overlapAtLeast(a, d, 1, 50, 2) &&
           d->x0 > a->x0 + kCutMarginPx && d->x1 < a->x1 - kCutMarginPx;
  return RDO_overlapAtLeast(a, d, 1, 50, 1) && RDO_overlapAtLeast(a, d, 0, 50, 2) &&
         d->y0 > a->y0 + kCutMarginPx && d->y1 < a->y1 - kCutMarginPx;
}

int32_t cutAreas(RDO_NODE* n, const RDO_NODE* dividers, uint32_t count, uint64_t flag,
                 RDO_CTX* ctx) {
  if (n != ctx->root && !n->textFirst && !n->regionFirst) return 0;
  if (addArea(n, n, ctx) != 0) return -1;
  if (flag == 1) {
    n->childLast->type = RDO_T_SIMPLE_AREA;
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const RDO_NODE* d = &dividers[i];
    // A divider cuts only the node whose block is its direct parent, so a rule inside a region
    // leaves the page's areas whole.
    if (!d->block || d->block->parent != n->block) continue;
    for (RDO_NODE* a = n->childFirst; a; a = a->next) {
      if (!isAreaType(a->type) || !cuts(d, a)) continue;
      if (splitArea(a, d, d->direction == 1, ctx) != 0) return -1;
      a = a->next;  // the new area is not cut again by the same divider
    }
  }
  return 0;
}

// Builds the nodes below m depth first. They hang directly on their region for now;
// distributeMembers moves them into the region's areas once those exist.
int32_t placeBlocks(const RDO_BLOCK* b, RDO_NODE* m, RDO_CTX* ctx) {
  for (const RDO_BLOCK* t = b->leafFirst; t; t = t->nextSib) {
    if (t->cls == RDO_CLS_SMALL_TEXT) continue;
    RDO_NODE* n = nodeFor(t, ctx);
    if (!n) return -1;
    RDO_appendTo(m, n, RDO_IN_TEXT);
  }
  for (const RDO_BLOCK* c = b->boxFirst; c; c = c->nextSib) {
    if (!isPlaced(c)) continue;
    RDO_NODE* n = nodeFor(c, ctx);
    if (!n) return -1;
    RDO_appendTo(m, n, RDO_IN_REGIONS);
    if (placeBlocks(c, n, ctx) != 0) return -1;
  }
  return 0;
}

int32_t placeRootBlocks(RDO_CTX* ctx) {
  const RDO_BLOCK* root = &ctx->blocks[0];
  for (const RDO_BLOCK* t = root->leafFirst; t; t = t->nextSib) {
    if (t->cls == RDO_CLS_SMALL_TEXT) continue;
    // The centre is tested on a stack probe, so a node is taken from the context only for an area
    // that matches.
    RDO_NODE probe;
    RDO_initNode(&probe);
    RDO_nodeFromBlock(t, &probe);
    // The loop goes on after a match; a block still lands once, because areas cut from one box do
    // not overlap.
    for (RDO_NODE* a = ctx->root->childFirst; a; a = a->next) {
      if (!containsCentre(a, &probe)) continue;
      RDO_NODE* n = nodeFor(t, ctx);
      if (!n) return -1;
      RDO_appendTo(a, n, RDO_IN_TEXT);
    }
  }
  for (const RDO_BLOCK* c = root->boxFirst; c; c = c->nextSib) {
    if (!isPlaced(c)) continue;
    for (RDO_NODE* a = ctx->root->childFirst; a; a = a->next) {
      RDO_NODE probe;
      RDO_initNode(&probe);
      RDO_nodeFromBlock(c, &probe);
      if (!containsCentre(a, &probe)) continue;
      RDO_NODE* n = nodeFor(c, ctx);
      if (!n) return -1;
      RDO_appendTo(a, n, RDO_IN_REGIONS);
      if (placeBlocks(c, n, ctx) != 0) return -1;
    }
  }
  return 0;
}

// The area in tenths of a square pixel count: x 0 to 99 and y 0 to 49 give 5000 / 10 = 500. Boxes
// under 10 pixels count as 0.
int64_t area10(const RDO_NODE* n) {
  return static_cast<int64_t>(n->x1 - n->x0 + 1) * (n->y1 - n->y0 + 1) / 10;
}

// Moves every member of one of r's lists into r's areas.
void distributeList(RDO_NODE* r, uint8_t list, bool all) {
  RDO_NODE* first = list == RDO_IN_TEXT ? r->textFirst : r->regionFirst;
  for (RDO_NODE* m = first; m;) {
    // Read before the move, because appending m to another list changes its next link.
    RDO_NODE* next = m->next;
    RDO_NODE* to = nullptr;
    if (all) {
      to = r->childFirst;
    } else {
      // The first area holding the centre wins. When none does, the member goes to the one with
      // the smallest RDO_separation, the earlier one on a tie, so it is not lost.
      for (RDO_NODE* a = r->childFirst; a && !to; a = a->next)
        if (containsCentre(a, m)) to = a;
      int32_t best = 0;
      if (!to) {
        for (RDO_NODE* a = r->childFirst; a; a = a->next) {
          const int32_t s = RDO_separation(a, m, 1);
          if (!to || s < best) {
            to = a;
            best = s;
          }
        }
      }
    }
    if (to) {
      RDO_appendTo(to, m, list);
      if (all && list == RDO_IN_TEXT)
        m->type = r->cls == RDO_CLS_TEXT_CONTAINER ? 245 : RDO_T_SIMPLE_TEXT;
    }
    m = next;
  }
}

void distributeMembers(RDO_NODE* r, bool all) {
  distributeList(r, RDO_IN_TEXT, all);
  distributeList(r, RDO_IN_REGIONS, all);
}

// True when text is sparse or mostly single lines. Example: a region of 50000 with nested regions
// of 10000 leaves 40000 free; text of 9000 is 22 percent, within the limit of 25. A region without
// text gives 0 percent and qualifies while free is at least 1; that check also prevents a division
// by zero. For lines, 4 single ones of 5 reach 80 percent, 3 of 4 do not.
bool wantsSimpleArea(const RDO_NODE* r) {
  int64_t texts = 0, textArea = 0, single = 0, free = area10(r);
  for (const RDO_NODE* t = r->textFirst; t; t = t->next) {
    ++texts;
    textArea += area10(t);
    if (RDO_isSingleLine(t, 0)) ++single;
  }
  for (const RDO_NODE* m = r->regionFirst; m; m = m->next) free -= area10(m);
  const int64_t limit = r->cls == RDO_CLS_TABLE ? kTableTextLimit : kRegionTextLimit;
  if (free >= 1 && textArea * 100 / free <= limit) return true;
  return texts >= 1 && single * 100 / texts >= kSingleLineShare;
}

int32_t areaRegions(RDO_NODE* n, const RDO_NODE* dividers, uint32_t count, uint64_t flag,
                    RDO_CTX* ctx) {
  for (RDO_NODE* a = n->childFirst; a; a = a->next) {
    for (RDO_NODE* r = a->regionFirst; r; r = r->next) {
      if (!r->textFirst && !r->regionFirst) continue;
      const bool textRegion = r->cls == RDO_CLS_TEXT_CONTAINER;
      if (flag == 1 || textRegion || wantsSimpleArea(r)) {
        if (addArea(r, r, ctx) != 0) return -1;
        r->childLast->type = textRegion ? 241 : RDO_T_SIMPLE_AREA;
        distributeMembers(r, true);
        r->type = textRegion ? RDO_T_TEXT_REGION : RDO_T_SIMPLE_REGION;
      } else {
        if (cutAreas(r, dividers, count, flag, ctx) != 0) return -1;
        distributeMembers(r, false);
      }
      // By now r's members sit in its own areas, which is where the recursion looks for further
      // regions.
      if (areaRegions(r, dividers, count, flag, ctx) != 0) return -1;
    }
  }
  return 0;
}

void summariseRegions(RDO_NODE* area) {
  for (RDO_NODE* r = area->regionFirst; r; r = r->next) {
    // A region of another class is skipped with its whole subtree.
    if (!RDO_isRegionClass(r->cls)) continue;
    RDO_summariseGroup(r);
    for (RDO_NODE* a = r->childFirst; a; a = a->next) {
      RDO_summariseGroup(a);
      summariseRegions(a);
    }
  }
}

}  // namespace

bool RDO_isRegionClass(uint16_t cls) {
  // The range test depends on the numeric order of the class constants: every value between these
  // two counts as a region.
  return cls == RDO_CLS_TABLE || cls == RDO_CLS_MARKED_FIGURE || cls == RDO_CLS_TEXT_CONTAINER ||
         (cls >= RDO_CLS_PICTURE && cls <= RDO_CLS_INNER_PICTURE);
}

void RDO_summariseAreas(RDO_NODE* root) {
  RDO_summariseGroup(root);
  for (RDO_NODE* a = root->childFirst; a; a = a->next) {
    RDO_summariseGroup(a);
    summariseRegions(a);
  }
}

int32_t RDO_makePageAreas(uint64_t flag, RDO_CTX* ctx) {
  RDO_NODE* dividers = nullptr;
  if (RDO_takeNodeArray(&dividers, ctx) != 0) return -1;
  uint32_t count = 0;
  // Separators fill the array first; divider regions get only the room that is left.
  for (int32_t i = 0; i < ctx->separatorCount && count < ctx->arrayCapacity; ++i) {
    const RDO_NODE* s = &ctx->separators[i];
    int32_t percent = 0;
    if (s->cls != RDO_CLS_VSEP && s->cls != RDO_CLS_HSEP) continue;
    if (!RDO_isLongSeparator(s, &percent, ctx)) continue;
    RDO_copyNode(s, &dividers[count]);
    dividers[count].direction = s->cls == RDO_CLS_VSEP ? 1 : 0;
    dividers[count++].sortKey = static_cast<int16_t>(percent);
  }
  for (int32_t i = 0; i < ctx->regionCount && count < ctx->arrayCapacity; ++i) {
    const RDO_NODE* r = &ctx->regions[i];
    int32_t percent = 0, orientation = 0;
    if (!RDO_isPageDivider(r, &percent, &orientation, ctx)) continue;
    RDO_copyNode(r, &dividers[count]);
    dividers[count].direction = static_cast<uint16_t>(orientation);
    dividers[count++].sortKey = static_cast<int16_t>(percent);
  }
  // The order matters, because each divider cuts the areas left by those before it.
  RDO_sortNodes(dividers, count, RDO_cmpKeyDesc, 5, 0, 1, ctx);
  int32_t rc = cutAreas(ctx->root, dividers, count, flag, ctx);
  if (rc == 0) rc = placeRootBlocks(ctx);
  if (rc == 0) rc = areaRegions(ctx->root, dividers, count, flag, ctx);
  // Released before rc is tested, so failure returns the array too.
  RDO_releaseNodeArray(dividers, ctx);
  if (rc != 0) return -1;
  RDO_summariseAreas(ctx->root);
  return 0;
}
