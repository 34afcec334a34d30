// layout/core/charstats.cpp: character statistics of an analysis area (size histograms of the
// region's inner regions with their means, variances, smoothed histograms and modes), the
// final attribute bits of the area's text objects with the evenly spaced line-group count of
// each block, and the text-layout verdict of the area.
#include "layout/core/charstats.h"

#include <algorithm>
#include <initializer_list>

#include "layout/core/bands.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"

// Measures an area before text building and labels its text afterwards. AST_buildCharStats gets a
// cleared record from AST_newCharStats, counts the inner regions into it and lets AST_sizeStats
// derive the figures. Later AST_finishText settles the lines, then the blocks, and last adds the
// overlap bits, using the context's first projection buffer as scratch for block spacing.
// AST_textLayoutVerdict only reads the blocks, lines and region counts, and answers 0, 3, 4 or 6.
// The limit here sizes the histograms as well as bounding the counted sizes: unitChar 40 gives 44.
uint32_t AST_histLimit(const DA_CTX* ctx) { return ctx->sizes.unitChar * 11 / 10; }

namespace {

// Entries from length onwards keep old contents in a reused record, so readers must stop at
// length.
void clearHalf(DA_CHARHALF* h, uint32_t length) {
  h->length = length;
  h->inRange = h->large = h->small = 0;
  for (uint32_t i = 0; i < length; ++i) h->hist[i] = h->smooth[i] = 0;
}

void countSize(DA_CTX* ctx, DA_CHARHALF* h, uint32_t size, uint64_t* sum, uint64_t* sq) {
  if (size >= AST_histLimit(ctx)) {
    h->large += 1;
  } else if (size >= ctx->sizes.unitSmall) {
    h->inRange += 1;
    // A size can be in range yet beyond the entries in use; it then counts in the sums but not in
    // the histogram.
    if (size < h->length) h->hist[size] = static_cast<uint16_t>(h->hist[size] + 1);
    *sum += size;
    *sq += uint64_t{size} * size;
  } else {
    h->small += 1;
  }
}

// Stores three times the window average, which keeps some of the fraction: two counts in a window
// of 5 give 2 x 3 / 5 = 1 instead of 0. The divisor stays 2k + 1 at the ends, so values fall off
// there.
void smooth(DA_CHARHALF* h, int32_t k) {
  const int32_t L = int32_t(h->length);
  for (int32_t i = 0; i < L; ++i) {
    uint32_t s = 0;
    for (int32_t j = std::max(0, i - k); j <= std::min(L - 1, i + k); ++j) s += h->hist[j];
    h->smooth[i] = static_cast<uint16_t>(s * 3 / uint32_t(2 * k + 1));
  }
}

// A stored body box takes precedence, and d is then ignored.
DA_BODYBOX bodyIn(DA_OBJ* o, uint8_t d) {
  if (DA_BODYBOX* b = OBJ_body(o)) return *b;
  return TBR_bodyOf(o->box, d);
}

uint32_t memberCountOf(const DA_OBJ* o) {
  return OBJ_isGroupRecord(o) ? static_cast<const DA_GROUP*>(o)->memberCount : 0;
}

// Step 1.1 of AST_finishText: no neighbour of its class, or none near on any side.
bool isolated(const DA_OBJ* g, uint32_t u) {
  if (!(g->relation & 0xAA)) return true;
  const int32_t near = int32_t(3 * u);
  // A distance is consulted only when its side's relation bit is set. With u = 8, a distance of 24
  // is near and 25 is not.
  const bool nearLeft = (g->relation & 0x01) && g->dist[DA_DIST_LEFT] <= near;
  const bool nearUp = (g->relation & 0x10) && g->dist[DA_DIST_UP] <= near;
  const bool nearRight = (g->relation & 0x04) && g->dist[DA_DIST_RIGHT] <= near;
  const bool nearDown = (g->relation & 0x40) && g->dist[DA_DIST_DOWN] <= near;
  return !(nearLeft || nearUp || nearRight || nearDown);
}

bool noBandFound(DA_CTX* ctx, const DA_OBJ* g) {
  const int32_t invert = (ctx->options & LAE_OPT_REVERSE_BAND) ? 1 : 0;
  const int32_t found = (g->direction & DA_DIR_H) ? AST_rowBandScan(ctx, g->box, invert)
                                                  : AST_columnBandScan(ctx, g->box, invert);
  // Any nonzero answer, a negative one included, counts as a band found.
  return found == 0;
}

// Leaves the code bits at 1 for an isolated object or one whose band test fails or cannot be made,
// at 2 for an object filled by its members, otherwise at 0. Each exit sorts the members. Both
// sides of the box must be nonzero, because the shorter one divides.
void finishLine(DA_CTX* ctx, const DA_REGION* region, DA_OBJ* g) {
  const uint32_t u = ctx->sizes.unitSmall;
  g->attr &= static_cast<uint16_t>(~AST_ATTR_CODE_MASK);
  const uint32_t w = g->width, h = g->height, n = memberCountOf(g);
  const bool smallBox = w <= 2 * u && h <= 2 * u;
  const bool cell = region && (region->leafFlags & DA_LEAF_TABLETAKEN);
  if (smallBox && !cell && isolated(g, u)) {
    g->attr |= AST_ATTR_ISOLATED | 0x0001;
    AST_sortMembers(ctx, g);
    return;
  }
  const uint32_t big = std::max(w, h), small = std::min(w, h);
  // Clearly elongated boxes need no band test. With u = 8, 170 x 100 skips it, but 20 x 12 does
  // not: its ratio is 166, yet 20 is not above 12 + 8.
  bool skipBandTest = big * 100 / small > 160 && big > small + u;
  if (!skipBandTest && n > 1) {
    bool anyLarge = false;
    for (const DA_OBJ* m = g->firstChild; m && !anyLarge; m = m->nextSibling)
      anyLarge = uint64_t{m->width} * m->height * 4 > uint64_t{w} * h * 3;
    // Several members, none covering more than three quarters of the box, also make the test
    // unnecessary.
    skipBandTest = !anyLarge;
  }
  if (!skipBandTest) {
    const bool undirected = !(g->direction & (DA_DIR_H | DA_DIR_V));
    // The scan stands last because it reads page pixels and so needs ctx->page.
    if (undirected || smallBox || h <= std::max(u, 4u) || w <= std::max(u, 4u) || !ctx->page ||
        noBandFound(ctx, g)) {
      g->attr |= 0x0001;
      AST_sortMembers(ctx, g);
      return;
    }
  }
  const DA_GROUP* gg = OBJ_group(g);
  // The average member must reach three quarters of the box in height or in width: for h = 20 and
  // n = 4, heightSum must be at least 60.
  if (gg && n >= 3 &&
      (uint64_t{gg->heightSum} * 4 >= uint64_t{h} * n * 3 ||
       uint64_t{gg->widthSum} * 4 >= uint64_t{w} * n * 3))
    g->attr |= 0x0002;
  AST_sortMembers(ctx, g);
}

// Whether the cuts that divide the block's across range into c equal pitches fall between its
// line groups (the projection buffer holds the groups' marks). Two groups are cut at the middle
// of the range. From three on, dividing the range itself would not do: it holds c groups but
// only c - 1 gaps, so cut k drifts k / c of a gap onto group k, and at working resolution, where
// the lines of a paragraph lie one or two pixels apart, the cuts of even the most regular
// paragraph land on its lines. The range is therefore taken with one mean gap more (c whole
// pitches) and each cut put in the middle of its gap; and as the reduction moves the edge of a
// line by up to a working pixel, a cut also falls between when an entry next to it is unmarked.
bool cutsFallBetween(const DA_CTX* ctx, const DA_BODYBOX& body, uint32_t c) {
  const uint16_t* mark = ctx->projection1;
  const uint64_t start = body.acrossStart, span = uint64_t{body.acrossEnd} - start + 1;
  // Positions outside the range count as not blank, and the bounds are checked before the buffer
  // is read.
  const auto blank = [&](uint64_t at) { return at >= start && at < start + span && !mark[at]; };
  // Only this single entry is tested, without the tolerance used below. Start 100 and span 40 give
  // 120.
  if (c == 2) return blank(start + (span + 1) / 2);
  uint64_t gaps = 0;  // unmarked entries: the c - 1 gaps together
  for (uint64_t i = start; i < start + span; ++i) gaps += mark[i] ? 0 : 1;
  // Cut k at start + k (span + g) / c - g / 2 with the mean gap g = gaps / (c - 1), rounded.
  const uint64_t den = 2 * uint64_t{c} * (c - 1);
  for (uint32_t k = c - 1; k >= 1; --k) {
    // Three groups of 6 with gaps of 2 from start 0 have span 22 and gaps 4, so den is 12. For k =
    // 1, num is 84 and the cut is 7; for k = 2, num is 180 and the cut is 15. Both lie in the gaps
    // 6-7 and 14-15.
    const uint64_t num = 2 * uint64_t{k} * (span * (c - 1) + gaps) - uint64_t{c} * gaps;
    const uint64_t at = start + (2 * num + den) / (2 * den);
    if (!blank(at) && !blank(at - 1) && !blank(at + 1)) return false;
  }
  return true;
}

// Step 2: the line-group count of a block and whether the groups are evenly spaced.
void finishBlock(DA_CTX* ctx, DA_TEXTBLOCK* b) {
  b->attr &= static_cast<uint16_t>(~AST_ATTR_CODE_MASK);
  b->pitch = 0;
  const uint32_t c = AST_lineGroupCount(b);
  uint32_t lines = 0;
  for (const DA_OBJ* l = b->firstChild; l; l = l->nextSibling) ++lines;
  const DA_BODYBOX body = TBR_bodyOf(b->box, b->direction);
  // Too few groups per line means many lines lie side by side, and spacing is not tested: 8 lines
  // in 5 groups stop here, in 6 groups they go on. Such a block gets a code only from 21 lines up.
  if (c < 2 || c * 4 < lines * 3) {
    if (lines >= 21) b->attr |= 0x0003;
  } else if (ctx->projection1 && body.acrossEnd < ctx->projectionLength) {
    uint16_t* mark = ctx->projection1;
    // Clearing the block's own range is enough, since cutsFallBetween reads nothing outside it.
    for (uint32_t i = body.acrossStart; i <= body.acrossEnd; ++i) mark[i] = 0;
    for (DA_OBJ* l = b->firstChild; l; l = l->nextSibling) {
      const DA_BODYBOX lb = bodyIn(l, b->direction);
      for (uint32_t i = lb.acrossStart; i <= lb.acrossEnd && i < ctx->projectionLength; ++i)
        mark[i] = 1;
    }
    const bool even = cutsFallBetween(ctx, body, c);
    if (even) {
      b->pitch = static_cast<uint16_t>(c);
      b->attr |= 0x0003;
    } else if (c >= 3) {
      b->attr |= 0x0003;
    }
  }
  TBR_joinLineGroups(ctx, b);
  AST_sortMembers(ctx, b);
}

// Steps 3 and 4: text overlapping a picture-like or figure-like object gets its bit.
void markOverlaps(DA_CTX* ctx, DA_AREA* area, const DA_OBJLIST& list, bool onlySmall) {
  const uint64_t page = uint64_t(ctx->work[0].width) * ctx->work[0].height;
  uint64_t cap = OBJ_walkCap(ctx);
  for (const DA_OBJ* o = list.first; o && cap--; o = o->nextSibling) {
    if (o->cls != DA_CLASS_PICTURE && o->cls != DA_CLASS_FIGURE) continue;
    // In this mode an object covering more than a quarter of the working page marks no text.
    if (onlySmall && uint64_t{o->width} * o->height * 4 > page) continue;
    const uint16_t bit = o->cls == DA_CLASS_PICTURE ? AST_ATTR_ON_PICTURE : AST_ATTR_IN_FIGURE;
    for (const DA_OBJLIST* text : {&area->blocks, &area->lines}) {
      uint64_t c2 = OBJ_walkCap(ctx);
      for (DA_OBJ* t = text->first; t && c2--; t = t->nextSibling)
        if (OBJ_boxesMeet(t->box, o->box)) t->attr |= bit;
    }
  }
}

void countDirection(const DA_OBJ* o, uint32_t* H, uint32_t* V) {
  // Exact comparison: undirected objects and those with both direction bits count as vertical.
  if (o->direction == DA_DIR_H)
    *H += 1;
  else
    *V += 1;
}

}  // namespace

int32_t AST_newCharStats(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region || !region->detail || !region->detail->areaRec) return -6;
  DA_AREA* area = region->detail->areaRec;
  DA_CHARSTAT* cs = area->charStat;
  const uint32_t limit = AST_histLimit(ctx);
  // The area's own record is preferred, then the free list, then the pool. A recycled record keeps
  // its arrays, so reuse relies on the limit being no larger than when they were allocated.
  if (!cs) cs = LAE_popRecord(&ctx->freeCharStats);
  if (!cs) {
    cs = static_cast<DA_CHARSTAT*>(LAE_poolTake(ctx, sizeof(DA_CHARSTAT)));
    // One block holds four arrays of limit entries; with limit 44 they start at 0, 44, 88 and 132.
    uint16_t* hists = static_cast<uint16_t*>(LAE_poolTake(ctx, uint64_t{limit} * 4 * sizeof(uint16_t)));
    if (!cs || !hists) return -6;
    cs->width.hist = hists;
    cs->width.smooth = hists + limit;
    cs->height.hist = hists + 2 * limit;
    cs->height.smooth = hists + 3 * limit;
  }
  // The histogram pointers must be saved across the wipe. The wipe also empties both rule lists,
  // so a repeated call on an area loses their contents.
  DA_CHARHALF width = cs->width, height = cs->height;
  *cs = DA_CHARSTAT{};
  cs->width.hist = width.hist, cs->width.smooth = width.smooth;
  cs->height.hist = height.hist, cs->height.smooth = height.smooth;
  // The extra 2 gives a size equal to the region's extent its own entry, while the minimum keeps
  // length within the array.
  clearHalf(&cs->width, std::min<uint32_t>(limit, uint32_t{region->width} + 2));
  clearHalf(&cs->height, std::min<uint32_t>(limit, uint32_t{region->height} + 2));
  area->charStat = cs;
  return 1;
}

int32_t AST_buildCharStats(DA_CTX* ctx, DA_REGION* region) {
  const int32_t rc = AST_newCharStats(ctx, region);
  if (rc != 1) return rc;
  DA_CHARSTAT* cs = region->detail->areaRec->charStat;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* r = region->innerFirst; r && cap--; r = static_cast<DA_REGION*>(r->next)) {
    // A side effect callers get along with the statistics: each visited inner region is linked
    // back to this one.
    r->container = region;
    countSize(ctx, &cs->width, r->width, &cs->widthSum, &cs->widthSqSum);
    countSize(ctx, &cs->height, r->height, &cs->heightSum, &cs->heightSqSum);
  }
  AST_sizeStats(ctx, &cs->width, cs->widthSum, cs->widthSqSum, &cs->widthMean, &cs->widthMode,
                &cs->widthVariance);
  AST_sizeStats(ctx, &cs->height, cs->heightSum, cs->heightSqSum, &cs->heightMean,
                &cs->heightMode, &cs->heightVariance);
  return 1;
}

void AST_sizeStats(DA_CTX* ctx, DA_CHARHALF* half, uint64_t s, uint64_t q, uint16_t* mean,
                   uint16_t* mode, uint32_t* variance) {
  const uint32_t n = half->inRange;
  if (n == 0) {
    uint32_t v = 0;
    // Without in-range sizes the more frequent side decides, ties going to the limit. With limit
    // 44, 2 small and 5 large give mean and mode 44 and variance 1936; with no sizes at all
    // everything is 0.
    if (half->small || half->large) v = half->small <= half->large ? AST_histLimit(ctx) : ctx->sizes.unitSmall;
    *mean = *mode = static_cast<uint16_t>(v);
    *variance = v * v;
    for (uint32_t i = 0; i < half->length; ++i) half->smooth[i] = 0;
    return;
  }
  if (n == 1) {
    *mean = *mode = static_cast<uint16_t>(s);
    *variance = 0;
    for (uint32_t i = 0; i < half->length; ++i) half->smooth[i] = 0;
    // A single size has s as its value; 3 is its count of 1 on the scale used by smooth, here
    // without spreading.
    if (s < half->length) half->smooth[s] = 3;
    return;
  }
  *mean = static_cast<uint16_t>(s / n);
  // Sizes 10 and 14 give s = 24, q = 296 and ss = 288, hence variance (296 - 288) / 2 = 4.
  const uint64_t ss = s * s / n;
  *variance = static_cast<uint32_t>((q > ss ? q - ss : 0) / n);
  // The smoothing window widens with resolution: 5 entries below 96 dpi, 7 up to 124, 9 above.
  const uint32_t dpi = ctx->work[0].xdpi;
  if (dpi < 96)
    AST_smooth5(half);
  else if (dpi <= 124)
    AST_smooth7(half);
  else
    AST_smooth9(half);
  // The mode comes from the raw histogram. The strict comparison gives ties to the smaller size,
  // and the mode stays 0 if no in-range size had an entry.
  uint32_t best = 0;
  uint16_t at = 0;
  for (uint32_t i = ctx->sizes.unitSmall; i < half->length; ++i)
    if (half->hist[i] > best) best = half->hist[i], at = static_cast<uint16_t>(i);
  *mode = at;
}

void AST_smooth5(DA_CHARHALF* half) { smooth(half, 2); }
void AST_smooth7(DA_CHARHALF* half) { smooth(half, 3); }
void AST_smooth9(DA_CHARHALF* half) { smooth(half, 4); }

// Groups are ordered by left edge when exactly horizontal, otherwise by top edge. For a block only
// the groups inside its lines are sorted; the order of the lines is left alone.
void AST_sortMembers(DA_CTX* ctx, DA_OBJ* obj) {
  if (!ctx || !obj) return;
  if (obj->kind == DA_KIND_GROUP) {
    if (static_cast<DA_GROUP*>(obj)->memberCount < 2) return;
    const int32_t key = obj->direction == DA_DIR_H ? OBU_KEY_LEFT : OBU_KEY_TOP;
    OBU_sortChain(ctx, &obj->firstChild, &obj->lastChild, key);
    return;
  }
  if (obj->kind != DA_KIND_TEXTBLOCK) return;
  for (DA_OBJ* l = obj->firstChild; l; l = l->nextSibling)
    for (DA_OBJ* g = l->firstChild; g; g = g->nextSibling) AST_sortMembers(ctx, g);
}

uint32_t AST_lineGroupCount(DA_OBJ* block) {
  if (!block) return 0;
  uint32_t groups = 0;
  bool open = false;
  int32_t minStart = 0;
  for (DA_OBJ* l = block->lastChild; l; l = l->prevSibling) {
    const DA_BODYBOX b = bodyIn(l, block->direction);
    // The 1 joins ranges that merely touch: with minStart 20, a line ending at 19 joins and one
    // ending at 18 opens a new group. This relies on the lines being chained in across order.
    if (open && int32_t{b.acrossEnd} + 1 >= minStart) {
      minStart = std::min<int32_t>(minStart, b.acrossStart);
      continue;
    }
    groups += 1;
    open = true;
    minStart = b.acrossStart;
  }
  return groups;
}

void AST_finishText(DA_CTX* ctx, DA_REGION* region, DA_AREA* area) {
  if (!ctx || !area) return;
  // The cap ends the walk even if the links form a loop. It is used up by counting down, so each
  // walk takes a new one.
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* g = area->lines.first; g && cap--; g = g->nextSibling) finishLine(ctx, region, g);
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* b = area->blocks.first; b && cap--; b = b->nextSibling)
    if (b->kind == DA_KIND_TEXTBLOCK) finishBlock(ctx, static_cast<DA_TEXTBLOCK*>(b));
  markOverlaps(ctx, area, area->nonText1, false);
  markOverlaps(ctx, area, area->nonText2, true);
}

int32_t AST_textLayoutVerdict(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region || !region->detail || !region->detail->areaRec) return 0;
  const DA_AREA* area = region->detail->areaRec;
  const uint32_t u = ctx->sizes.unitSmall, uc = ctx->sizes.unitChar;
  uint32_t H = 0, V = 0, S = 0, L = 0, P = 0;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* b = area->blocks.first; b && cap--; b = b->nextSibling) {
    const uint32_t m = memberCountOf(b);
    const DA_BODYBOX body = bodyIn(b, b->direction);
    const uint64_t t = uint64_t{body.acrossEnd} - body.acrossStart + 1;
    const uint64_t a = uint64_t{body.alongEnd} - body.alongStart + 1;
    if (m < 2) {
      countDirection(b, &H, &V);
      continue;
    }
    const bool large = b->width > uc && b->height > uc;
    // Unless the block is large, a low ratio settles it at once: along 100, across 200 and 5
    // members give 250, so only its direction is counted.
    if (!large && (a * m * 100 / t <= 300 || b->width <= 4 * u || b->height <= 4 * u)) {
      countDirection(b, &H, &V);
      continue;
    }
    const uint32_t groups = b->kind == DA_KIND_TEXTBLOCK ? AST_lineGroupCount(b) : 1;
    // More groups than half the members puts the block in S instead of giving a direction vote; 5
    // members need 3 groups. Objects that are not text blocks have one group and cannot qualify.
    if (groups > m / 2)
      S += 1;
    else
      countDirection(b, &H, &V);
  }
  cap = OBJ_walkCap(ctx);
  for (DA_OBJ* g = area->lines.first; g && cap--; g = g->nextSibling) {
    L += 1;
    const uint32_t aspect = (g->direction & (DA_DIR_H | DA_DIR_V)) == DA_DIR_H
                                ? uint32_t{g->width} * 100 / g->height
                                : uint32_t{g->height} * 100 / g->width;
    if (g->height >= 3 * u / 2 && g->width >= 3 * u / 2 && aspect >= 201) {
      P += 1;
      if (g->direction == DA_DIR_H) H += 1;
      if (g->direction == DA_DIR_V) V += 1;
    }
  }
  const uint32_t T = H + V;
  // Signed, because the frame sides may outnumber the inner regions.
  const int64_t k = int64_t{region->innerCount} - area->frameSideCount;
  const int64_t p = region->speckCount;
  const int64_t rest = int64_t{L} - P;
  // One block in S outweighs all direction votes.
  if (S > 0) return 6;
  if (T == 0) {
    // With no votes, specks can rule out text: for k = 2, 6 specks return 0, while 5 go on since 5
    // / 2 is 2.
    if (p / 2 > k) return 0;
    if (k < 4) return rest >= 1 ? 3 : 0;
    return p > k || rest < 1 ? 0 : 3;
  }
  if (T == 1) {
    if (p / 2 > k) return 0;
    if (k >= 4 && p > k) return 0;
    return L < 4 ? 6 : 4;
  }
  if (T <= L / 2) return 4;
  // Votes of 3 to 1 reach 75 and return 6; 2 to 1 gives 66 and returns 4.
  return std::max(H, V) * 100 / T < 75 ? 4 : 6;
}
