// readorder/rdo_geometry.cpp: the shared predicates by which the grouping and the ordering rules
// judge nodes: overlap and separation along an axis, the box between two nodes and the separators
// across it, single lines, line and column group types, and long separators and page dividers.
// Boxes are inclusive, ratios truncate, and a denominator below 1 makes a predicate false.
//
// Functions: RDO_overlapAtLeast, RDO_sizeRatioWithin, RDO_sameBox, RDO_isTextNode,
// RDO_isTextClass, RDO_separation, RDO_betweenBox, RDO_separatorBetween, RDO_isSingleLine,
// RDO_hasLine, RDO_isColumnType, RDO_isLineType, RDO_nearestTextExtent, RDO_isLongSeparator,
// RDO_isPageDivider.
#include <algorithm>

#include "readorder/rdo_order.h"

namespace {

constexpr int32_t kSingleLinePercent = 230;
constexpr int32_t kNoNodeSeparation = 1000;
// Returned when no text lies on either side of a separator. The comparison in longByExtent then
// asks for a length of 11000, so on smaller pages only the 90 percent rule can still apply.
constexpr int32_t kNoTextExtent = 10000;
constexpr int32_t kLongPercent = 90;
constexpr int32_t kShortPercent = 60;
constexpr int32_t kThinRatio = 15;

struct Span {
  int32_t s, e;
};

Span spanX(const RDO_NODE* n) { return Span{n->x0, n->x1}; }
Span spanY(const RDO_NODE* n) { return Span{n->y0, n->y1}; }
int32_t extent(Span v) { return v.e - v.s + 1; }

bool anyOf(uint16_t v, std::initializer_list<uint16_t> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// Types whose single-line test reads the node's own line count and size.
bool ownLineType(const RDO_NODE* n) {
  if (anyOf(n->type, {81, 215, 236, 245, 255, 265, 295, 305})) return true;
  return n->type == RDO_TYPE_UNSET && RDO_isTextClass(n->cls);
}

int32_t acrossExtent(const RDO_NODE* n) {
  return n->direction == 1 ? extent(spanX(n)) : extent(spanY(n));
}

// A line count of 0 passes, so an uncounted block is judged by its thickness alone: at line size
// 20, 45 across gives 225 and passes, 46 gives 230 and fails. A line size of 0 fails, which also
// keeps the division defined.
bool thinLine(const RDO_NODE* n) {
  if (n->lineCount > 1) return false;
  return n->lineSize > 0 && acrossExtent(n) * 100 / n->lineSize < kSingleLinePercent;
}

// Spans that only share an end coordinate do not overlap: 0 to 10 against 10 to 20 is false,
// against 9 to 20 true.
bool strictOverlap(Span a, Span b) { return a.e > b.s && b.e > a.s; }

// Depth-first search for a line below `node`: 1 found, 2 none.
int32_t findLine(const RDO_NODE* node) {
  // The node itself is not tested, only its descendants. None is 2 rather than 0 because
  // RDO_hasLine keeps 0 for a null node, so callers have to compare the result with 1.
  for (const RDO_NODE* c = node->childFirst; c; c = c->next) {
    if (c->type == 216 || c->type == 217) return 1;
    const bool capable = c->type == 215 || (c->type == RDO_TYPE_UNSET && RDO_isTextClass(c->cls));
    if (capable && thinLine(c)) return 1;
    if (findLine(c) == 1) return 1;
  }
  return 2;
}

// Nearest text blocks before and after a separator along the axis across it.
int32_t nearestExtent(const RDO_NODE* sep, const RDO_CTX* ctx, bool vertical) {
  const RDO_BLOCK* before = nullptr;
  const RDO_BLOCK* after = nullptr;
  const int32_t lo = vertical ? sep->x0 : sep->y0, hi = vertical ? sep->x1 : sep->y1;
  for (int32_t i = 1; i < ctx->blockCount; ++i) {
    const RDO_BLOCK* b = &ctx->blocks[i];
    // Only text blocks wholly on one side are candidates; one that touches or crosses the
    // separator fails both tests below. Where a block sits along the separator is not considered.
    if (!RDO_isTextBlock(b)) continue;
    const int32_t s = vertical ? b->x0 : b->y0, e = vertical ? b->x1 : b->y1;
    if (e < lo && (!before || e > (vertical ? before->x1 : before->y1))) before = b;
    if (s > hi && (!after || s < (vertical ? after->x0 : after->y0))) after = b;
  }
  auto size = [vertical](const RDO_BLOCK* b) {
    return vertical ? static_cast<int32_t>(b->height) : static_cast<int32_t>(b->width);
  };
  if (!before && !after) return kNoTextExtent;
  if (!before) return size(after);
  if (!after) return size(before);
  return std::max(size(before), size(after));
}

int32_t longByExtent(int32_t ext, int32_t pageExt, int32_t nearest, int32_t* percent) {
  if (pageExt < 1) return 0;
  *percent = static_cast<int32_t>(static_cast<int64_t>(ext) * 100 / pageExt);
  // From 90 percent of the page a separator is long outright, below 60 it is not. In between it
  // must be a tenth longer than the text beside it: with page 1000 and text 600, 650 fails (6500 <
  // 6600) and 660 passes.
  if (*percent >= kLongPercent) return 1;
  if (*percent < kShortPercent) return 0;
  return static_cast<int64_t>(ext) * 10 >= static_cast<int64_t>(nearest) * 11 ? 1 : 0;
}

}  // namespace

bool RDO_isTextClass(uint16_t cls) {
  return cls == RDO_CLS_TEXT || cls == RDO_CLS_SMALL_TEXT || cls == RDO_CLS_TEXT2 ||
         cls == RDO_CLS_TEXT3;
}

int32_t RDO_isTextNode(const RDO_NODE* node) { return node && RDO_isTextClass(node->cls) ? 1 : 0; }

// The axis tells how the nodes are neighbours, and the overlap is taken on the other one: axis 0,
// side by side, compares y spans. The base sets what the percentage refers to: a, b, the shorter
// or the longer span.
int32_t RDO_overlapAtLeast(const RDO_NODE* a, const RDO_NODE* b, int32_t axis, int32_t percent,
                           int32_t base) {
  if (!a || !b) return 0;
  const Span sa = axis == 0 ? spanY(a) : spanX(a);
  const Span sb = axis == 0 ? spanY(b) : spanX(b);
  if (!strictOverlap(sa, sb)) return 0;
  int32_t denominator;
  switch (base) {
    case 1: denominator = extent(sa); break;
    case 2: denominator = extent(sb); break;
    case 3: denominator = std::min(extent(sa), extent(sb)); break;
    case 4: denominator = std::max(extent(sa), extent(sb)); break;
    default: return 0;
  }
  if (denominator < 1) return 0;
  // No 1 is added here although the denominator counts both ends, so two equal spans 0 to 9 reach
  // 9 * 100 / 10 = 90 percent.
  const int32_t overlap = std::min(sa.e, sb.e) - std::max(sa.s, sb.s);
  return overlap * 100 / denominator >= percent ? 1 : 0;
}

int32_t RDO_sizeRatioWithin(int32_t p, int32_t q, int32_t percent) {
  const int32_t lo = std::min(p, q), hi = std::max(p, q);
  if (lo < 1) return 0;
  return static_cast<int64_t>(hi) * 100 / lo <= percent ? 1 : 0;
}

int32_t RDO_sameBox(const RDO_NODE* a, const RDO_NODE* b) {
  return a && b && a->x0 == b->x0 && a->x1 == b->x1 && a->y0 == b->y0 && a->y1 == b->y1;
}

// Gives a distance without a sign: the gap between separate spans, but the depth of overlap
// between overlapping ones. Spans 0 to 10 and 15 to 30 give 5, 0 to 10 and 4 to 30 give 6. Unlike
// in RDO_overlapAtLeast, axis 0 reads x here.
int32_t RDO_separation(const RDO_NODE* a, const RDO_NODE* b, int32_t axis) {
  if (!a || !b) return kNoNodeSeparation;
  const Span sa = axis == 0 ? spanX(a) : spanY(a);
  const Span sb = axis == 0 ? spanX(b) : spanY(b);
  const int32_t smallerEnd = std::min(sa.e, sb.e), largerStart = std::max(sa.s, sb.s);
  return smallerEnd >= largerStart ? smallerEnd - largerStart : largerStart - smallerEnd;
}

// With across 1 the box covers both nodes' spans, otherwise just the part they share; with along 1
// it fills the gap, otherwise it covers both nodes. Nodes at x 0 to 10 and 20 to 30 leave a gap
// box of 10 to 20, facing edges included. An empty box gives -1, with out already filled.
int32_t RDO_betweenBox(RDO_NODE* out, const RDO_NODE* a, const RDO_NODE* b, int32_t axis,
                       int32_t across, int32_t along) {
  if (!out || !a || !b) return -1;
  // Side by side (axis 0): across is y, along is x; stacked: the other way round.
  const Span acrossA = axis == 0 ? spanY(a) : spanX(a), acrossB = axis == 0 ? spanY(b) : spanX(b);
  const Span alongA = axis == 0 ? spanX(a) : spanY(a), alongB = axis == 0 ? spanX(b) : spanY(b);
  Span c = across == 1 ? Span{std::min(acrossA.s, acrossB.s), std::max(acrossA.e, acrossB.e)}
                       : Span{std::max(acrossA.s, acrossB.s), std::min(acrossA.e, acrossB.e)};
  Span l = along == 1 ? Span{std::min(alongA.e, alongB.e), std::max(alongA.s, alongB.s)}
                      : Span{std::min(alongA.s, alongB.s), std::max(alongA.e, alongB.e)};
  const Span x = axis == 0 ? l : c, y = axis == 0 ? c : l;
  out->x0 = static_cast<int16_t>(x.s);
  out->x1 = static_cast<int16_t>(x.e);
  out->y0 = static_cast<int16_t>(y.s);
  out->y1 = static_cast<int16_t>(y.e);
  out->width = static_cast<int16_t>(extent(x));
  out->height = static_cast<int16_t>(extent(y));
  return extent(x) < 1 || extent(y) < 1 ? -1 : 0;
}

int32_t RDO_separatorBetween(const RDO_NODE* a, const RDO_NODE* b, int32_t axis, int32_t* index,
                             int32_t percent, int32_t across, int32_t along, const RDO_CTX* ctx) {
  if (index) *index = -1;
  if (!a || !b || !ctx) return 0;
  RDO_NODE between{};
  if (RDO_betweenBox(&between, a, b, axis, across, along) != 0) return 0;
  // A separator is measured against the longer of the two nodes: with percent 120 and widths of
  // 150 and 200, a stacked pair needs one of at least 240 pixels.
  const int32_t needed = axis == 1 ? std::max(extent(spanX(a)), extent(spanX(b)))
                                   : std::max(extent(spanY(a)), extent(spanY(b)));
  for (int32_t i = 0; i < ctx->separatorCount; ++i) {
    const RDO_NODE* s = &ctx->separators[i];
    // Direction and axis share their codes, so equal values mean a separator that runs from one
    // node towards the other and cannot divide them.
    if (s->direction == axis) continue;
    const int32_t length = axis == 1 ? extent(spanX(s)) : extent(spanY(s));
    if (static_cast<int64_t>(length) * 100 < static_cast<int64_t>(needed) * percent) continue;
    if (!strictOverlap(spanX(s), spanX(&between)) || !strictOverlap(spanY(s), spanY(&between)))
      continue;
    if (index) *index = i;
    return 1;
  }
  return 0;
}

int32_t RDO_isSingleLine(const RDO_NODE* node, int32_t deep) {
  if (!node) return 0;
  if (node->type == 216 || node->type == 217) return 1;
  // More than one counted line settles the answer as 0, even with deep set. A node that is merely
  // too thick falls through, and a line found beneath it can still make the result 1.
  if (ownLineType(node)) {
    if (node->lineCount > 1) return 0;
    if (thinLine(node)) return 1;
  }
  return deep && RDO_hasLine(node) == 1 ? 1 : 0;
}

int32_t RDO_hasLine(const RDO_NODE* node) { return node ? findLine(node) : 0; }

int32_t RDO_isColumnType(const RDO_NODE* node) {
  return node && anyOf(node->type, {213, 233, 243, 253, 293, 303, 313}) ? 1 : 0;
}

int32_t RDO_isLineType(const RDO_NODE* node) {
  return node && anyOf(node->type, {81, 215, 216, 236, 245, 255, 265, 295, 305}) ? 1 : 0;
}

int32_t RDO_nearestTextExtent(const RDO_NODE* separator, const RDO_CTX* ctx) {
  if (!separator || !ctx || separator->direction > 1) return kNoTextExtent;
  return nearestExtent(separator, ctx, separator->direction == 1);
}

int32_t RDO_isLongSeparator(const RDO_NODE* node, int32_t* percent, const RDO_CTX* ctx) {
  if (percent) *percent = 0;
  if (!node || !ctx || node->direction > 1) return 0;
  int32_t p = 0;
  const bool vertical = node->direction == 1;
  const int32_t ext = vertical ? extent(spanY(node)) : extent(spanX(node));
  const int32_t page = vertical ? ctx->rect.height : ctx->rect.width;
  const int32_t rc = longByExtent(ext, page, RDO_nearestTextExtent(node, ctx), &p);
  if (percent) *percent = p;
  return rc;
}

int32_t RDO_isPageDivider(const RDO_NODE* region, int32_t* percent, int32_t* orientation,
                          const RDO_CTX* ctx) {
  if (percent) *percent = 0;
  if (orientation) *orientation = 0;
  if (!region || !ctx) return 0;
  const int32_t w = extent(spanX(region)), h = extent(spanY(region));
  const int32_t orient = h <= w ? 0 : 1;
  if (orientation) *orientation = orient;
  const int32_t longSide = orient == 0 ? w : h, shortSide = orient == 0 ? h : w;
  // Thin regions get the separator test, which can also accept 60 to 89 percent of the page. At
  // width 1000, a height of 66 is thin (15 * 66 = 990) and 67 is not (1005).
  if (static_cast<int64_t>(longSide) >= static_cast<int64_t>(kThinRatio) * shortSide) {
    // RDO_isLongSeparator goes by the direction field, and the region's own may differ from its
    // shape, so a copy carries the direction found here and the region stays unchanged.
    RDO_NODE probe = *region;
    probe.direction = static_cast<uint16_t>(orient);
    return RDO_isLongSeparator(&probe, percent, ctx);
  }
  const int32_t page = orient == 0 ? ctx->rect.width : ctx->rect.height;
  if (page < 1) return 0;
  const int32_t p = static_cast<int32_t>(static_cast<int64_t>(longSide) * 100 / page);
  if (percent) *percent = p;
  return p >= kLongPercent ? 1 : 0;
}
