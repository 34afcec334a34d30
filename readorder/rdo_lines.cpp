// readorder/rdo_lines.cpp: the per-area grouping driver and its first two stages: text blocks on
// one line are joined into line groups, and virtual separators are drawn under (or beside) pairs
// of aligned blocks after which nothing follows, so that the columns built next do not run on
// across them. Simple areas (a region's scattered text) get a fixed chain of groups instead.
//
// Functions: RDO_groupArea, RDO_joinLines, RDO_canJoinLine, RDO_addVirtualSeparators.
#include <algorithm>
#include <cstdlib>

#include "readorder/rdo_order.h"

namespace {

constexpr int32_t kJoinGapLineSizes = 5;
constexpr int32_t kVirtualThicknessPx = 2;

// Direction a node's shape suggests: 0 wide, 1 tall, 2 too short to tell.
int32_t shapeDirection(const RDO_NODE* n) {
  const int32_t w = n->x1 - n->x0 + 1, h = n->y1 - n->y0 + 1;
  if (w > h) return w < 2 * n->lineSize ? 2 : 0;
  return h < 2 * n->lineSize ? 2 : 1;
}

int32_t copyList(RDO_NODE* first, RDO_NODE* array, uint32_t capacity, uint32_t* count) {
  *count = 0;
  for (RDO_NODE* m = first; m; m = m->next) {
    if (*count >= capacity) return -1;
    RDO_initNode(&array[*count]);
    RDO_copyNode(m, &array[(*count)++]);
  }
  return 0;
}

// A single block moves up as it is; several are handed to RDO_groupNodes as copies. RDO_joinLines
// starts again from textFirst after each call, so the members have to be off that list on return,
// or its loop would not end.
int32_t makeLineGroup(RDO_NODE* area, RDO_NODE** set, uint32_t count, RDO_CTX* ctx) {
  if (count == 1) {
    RDO_NODE* m = set[0];
    RDO_moveToParent(area, m);
    if (RDO_isTextNode(m)) m->type = RDO_T_BLOCK;
    return 0;
  }
  RDO_NODE* copies = nullptr;
  if (RDO_takeNodeArray(&copies, ctx) != 0) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    RDO_initNode(&copies[i]);
    RDO_copyNode(set[i], &copies[i]);
  }
  const int32_t rc = RDO_groupNodes(area, copies, count, RDO_T_LINE, ctx);
  RDO_releaseNodeArray(copies, ctx);
  if (rc != 0) return -1;
  // The originals are marked only once the group exists. The new group is then reached as
  // childLast, which relies on RDO_groupNodes having appended it, and its count is set to 1
  // because a higher one fails the single-line test.
  for (uint32_t i = 0; i < count; ++i) set[i]->type = RDO_T_LINE_MEMBER;
  area->childLast->lineCount = 1;
  return 0;
}

// Nothing follows j close below (beside, when vertical) that lines up with i or j.
bool nothingBelow(bool vertical, uint32_t count, int32_t p, const RDO_NODE* s, uint32_t i,
                  uint32_t j) {
  // Starting after j is enough because the caller has sorted the copies by top edge, or from right
  // to left for vertical text.
  for (uint32_t k = j + 1; k < count; ++k) {
    const RDO_NODE* n = &s[k];
    if (vertical) {
      if (n->x1 > s[j].x0 || s[j].x0 - n->x1 > 2 * p) continue;
      if (RDO_overlapAtLeast(n, &s[i], 0, 50, 3) || RDO_overlapAtLeast(n, &s[j], 0, 50, 3))
        return false;
    } else {
      if (n->y0 < s[j].y1 || n->y0 - s[j].y1 > 2 * p) continue;
      if (RDO_overlapAtLeast(n, &s[i], 1, 50, 3) || RDO_overlapAtLeast(n, &s[j], 1, 50, 3))
        return false;
    }
  }
  return true;
}

// The separator is two pixels thick and lies just past the pair: with the lower bottom at 100 it
// takes rows 101 and 102, with the left edge at 50 columns 48 and 49. Too close to the page edge,
// none is added and the result is still 0.
int32_t addVirtualSeparator(RDO_NODE* area, const RDO_NODE* a, const RDO_NODE* b, bool vertical,
                            RDO_CTX* ctx) {
  RDO_NODE v;
  RDO_initNode(&v);
  if (vertical) {
    const int32_t x0 = std::min(a->x0, b->x0) - kVirtualThicknessPx;
    if (x0 < 1) return 0;
    v.x0 = static_cast<int16_t>(x0);
    v.x1 = static_cast<int16_t>(x0 + 1);
    v.y0 = std::min(a->y0, b->y0);
    v.y1 = std::max(a->y1, b->y1);
    v.cls = RDO_CLS_VSEP;
    v.direction = 1;
  } else {
    const int32_t y1 = std::max(a->y1, b->y1) + kVirtualThicknessPx;
    if (y1 >= ctx->rect.height) return 0;
    v.y1 = static_cast<int16_t>(y1);
    v.y0 = static_cast<int16_t>(y1 - 1);
    v.x0 = std::min(a->x0, b->x0);
    v.x1 = std::max(a->x1, b->x1);
    v.cls = RDO_CLS_HSEP;
    v.direction = 0;
  }
  RDO_fixSize(&v);
  v.type = RDO_T_VIRTUAL_SEP;
  // Room is checked before a node is taken, so a full table leaves no separator linked into the
  // area without its entry. The entry's origin points to the linked node, and RDO_separatorBetween
  // sees it from the next pair on.
  if (static_cast<uint32_t>(ctx->separatorCount) >= ctx->separatorCapacity) return -1;
  RDO_NODE* n = RDO_takeNode(ctx);
  if (!n) return -1;
  *n = v;
  RDO_appendTo(area, n, RDO_IN_REGIONS);
  ctx->separators[ctx->separatorCount] = v;
  ctx->separators[ctx->separatorCount++].origin = n;
  return 0;
}

bool pairAligned(const RDO_NODE* a, const RDO_NODE* b, bool vertical, int32_t p) {
  // With p at 20 the aligned edges may differ by 30 and the separation may be 40. RDO_separation
  // also reports overlap as a positive number, so pairs overlapping by more than 2 * p fail as
  // well.
  if (vertical)
    return std::abs(a->x0 - b->x0) <= 3 * p / 2 && RDO_separation(a, b, 1) <= 2 * p;
  return std::abs(a->y1 - b->y1) <= 3 * p / 2 && RDO_separation(a, b, 0) <= 2 * p;
}

int32_t groupSimpleArea(RDO_NODE* k, RDO_CTX* ctx) {
  const bool textRegion = k->type == 241;
  if (!k->textFirst) return 0;
  for (RDO_NODE* t = k->textFirst; t; t = t->next)
    if (!textRegion && RDO_isTextNode(t)) t->type = RDO_T_SIMPLE_TEXT;
  RDO_NODE* copies = nullptr;
  if (RDO_takeNodeArray(&copies, ctx) != 0) return -1;
  uint32_t count = 0;
  int32_t rc = copyList(k->textFirst, copies, ctx->arrayCapacity, &count);
  if (rc == 0) rc = RDO_groupNodes(k, copies, count, textRegion ? 244 : 254, ctx);
  RDO_releaseNodeArray(copies, ctx);
  if (rc != 0) return -1;
  // Each wrap takes the area's last child, so the chain is built from the inside out: the group,
  // then 243 or 253 around it, then the region type.
  if (RDO_wrapLastChild(k, textRegion ? 243 : 253, ctx) != 0) return -1;
  return RDO_wrapLastChild(k, textRegion ? RDO_T_TEXT_REGION : RDO_T_SIMPLE_REGION, ctx);
}

int32_t groupPageArea(RDO_NODE* k, RDO_CTX* ctx) {
  // The order matters: joining fills the child list from which the virtual separators are worked
  // out, and those must be in place before the columns are built.
  if (RDO_joinLines(k, ctx) != 0) return -1;
  if (RDO_addVirtualSeparators(k, ctx) != 0) return -1;
  // Text of the second text kind would get its own groupings here; it is grouped like the rest.
  if (RDO_buildColumns(k, ctx) != 0) return -1;
  if (RDO_buildColumnSets(k, ctx) != 0) return -1;
  return RDO_buildSections(k, ctx);
}

}  // namespace

int32_t RDO_canJoinLine(const RDO_NODE* a, const RDO_NODE* b, const RDO_CTX* ctx) {
  if (!RDO_isSingleLine(a, 0) || !RDO_isSingleLine(b, 0)) return 0;
  if (!RDO_sizeRatioWithin(a->lineSize, b->lineSize, 200)) return 0;
  // Equal directions serve as the axis, since horizontal lines continue along x and vertical ones
  // along y. When they differ, a clear shape decides for an unclear one; two clear but unequal
  // shapes refuse, and an axis still at 2 is rejected below.
  int32_t axis = a->direction == b->direction ? a->direction : 2;
  if (a->direction != b->direction) {
    const int32_t da = shapeDirection(a), db = shapeDirection(b);
    if (da != 2 && db != 2 && da != db) return 0;
    axis = da != 2 ? da : db;
  }
  if (axis != 0 && axis != 1) return 0;
  if (RDO_separation(a, b, axis) > kJoinGapLineSizes * a->lineSize) return 0;
  if (!RDO_overlapAtLeast(a, b, axis, 50, 3)) return 0;
  int32_t index = 0;
  return RDO_separatorBetween(a, b, axis, &index, 1, RDO_ACROSS_UNION, RDO_ALONG_UNION, ctx) ? 0
                                                                                           : 1;
}

int32_t RDO_joinLines(RDO_NODE* area, RDO_CTX* ctx) {
  RDO_NODE** set = nullptr;
  if (RDO_takePointerArray(&set, ctx) != 0) return -1;
  int32_t rc = 0;
  while (area->textFirst && rc == 0) {
    uint32_t count = 0;
    set[count++] = area->textFirst;
    // A block joins when it fits any member so far, so a chain can span several gaps. The list is
    // walked once per group: a block that fits only a member added after it waits for a later
    // group, as do blocks that find the set full.
    for (RDO_NODE* t = area->textFirst->next; t; t = t->next) {
      for (uint32_t i = 0; i < count; ++i) {
        if (!RDO_canJoinLine(t, set[i], ctx)) continue;
        if (count >= ctx->arrayCapacity) break;
        set[count++] = t;
        break;
      }
    }
    rc = makeLineGroup(area, set, count, ctx);
  }
  RDO_releasePointerArray(set, ctx);
  return rc;
}

int32_t RDO_addVirtualSeparators(RDO_NODE* area, RDO_CTX* ctx) {
  RDO_NODE* s = nullptr;
  if (RDO_takeNodeArray(&s, ctx) != 0) return -1;
  uint32_t n = 0;
  int32_t rc = copyList(area->childFirst, s, ctx->arrayCapacity, &n);
  const bool vertical = area->direction != 0;
  if (area->direction == 1) RDO_sortNodes(s, n, RDO_cmpRightDesc, 4, 1, 1, ctx);
  else RDO_sortNodes(s, n, RDO_cmpTopAsc, 1, area->direction, 1, ctx);
  for (uint32_t i = 0; rc == 0 && i < n; ++i) {
    for (uint32_t j = i + 1; rc == 0 && j < n; ++j) {
      const int32_t p = std::min(s[i].lineSize, s[j].lineSize);
      const int32_t q = std::max(s[i].lineSize, s[j].lineSize);
      // Line sizes 14 and 20 give 70 and go on, 13 and 20 give 65 and are skipped; q is tested
      // first to keep the division defined.
      if (q < 1 || p * 100 / q < 70) continue;
      if (!pairAligned(&s[i], &s[j], vertical, p)) continue;
      int32_t index = 0;
      if (RDO_separatorBetween(&s[i], &s[j], vertical ? 1 : 0, &index, 120, RDO_ACROSS_UNION,
                               RDO_ALONG_UNION, ctx))
        continue;
      if (!nothingBelow(vertical, n, p, s, i, j)) continue;
      rc = addVirtualSeparator(area, &s[i], &s[j], vertical, ctx);
    }
  }
  RDO_releaseNodeArray(s, ctx);
  return rc;
}

int32_t RDO_groupArea(RDO_NODE* node, RDO_CTX* ctx) {
  for (RDO_NODE* k = node->childFirst; k; k = k->next) {
    // Nested nodes in the text list are grouped before the area itself, whose grouping takes that
    // list apart; the regions follow afterwards. A failure at any depth ends the walk with -1, and
    // groups already built stay in the tree.
    for (RDO_NODE* t = k->textFirst; t; t = t->next)
      if (!RDO_isTextNode(t) && RDO_groupArea(t, ctx) != 0) return -1;
    if (k->type == 241 || k->type == RDO_T_SIMPLE_AREA) {
      if (groupSimpleArea(k, ctx) != 0) return -1;
    } else if (k->type == RDO_T_PAGE_AREA) {
      if (groupPageArea(k, ctx) != 0) return -1;
    }
    for (RDO_NODE* r = k->regionFirst; r; r = r->next)
      if (RDO_groupArea(r, ctx) != 0) return -1;
  }
  return 0;
}
