// layout/text/thinobjects.cpp: line groups and blocks re-filed as rules, pictures or noise
// (stages 16 and 17), with the measures they and the re-judging share: the rule test for a
// group of pieces (most of its members thin across it, or solid bars), the ink segments met
// across a leaf, and the bands of a member projection.
#include "layout/text/thinobjects.h"

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/runs.h"
#include "layout/core/stages.h"
#include "layout/text/conversions.h"
#include "layout/text/pairgeom.h"

namespace {

// Larger than any extent, so the comparison with the extent across in ARS_isRuleLike fails for it.
// columnSegments also gives it when an inner column meets the ink twice.
inline constexpr uint32_t NO_ROWS = 0xFFFFFFFFu;

uint64_t boxArea(const DA_OBJ* o) { return uint64_t{o->width} * o->height; }

// A leaf answers from its own pixel count; an object without a leaf record has its ink summed by
// OBU_inkSum.
uint32_t inkOf(const DA_OBJ* o) {
  const DA_REGION* r = OBJ_leaf(o);
  return r ? r->ownPixels : OBU_inkSum(o);
}

// A leaf's own ink share in percent.
uint32_t leafInkPercent(const DA_REGION* r) {
  const uint64_t a = boxArea(r);
  return a ? static_cast<uint32_t>(uint64_t{r->ownPixels} * 100 / a) : 0;
}

// Compares filledPixels with the box, where leafInkPercent uses ownPixels. A member without a leaf
// record is not solid.
bool solidLeaf(const DA_OBJ* o) {
  const DA_REGION* r = OBJ_leaf(o);
  return r && boxArea(r) == r->filledPixels;
}

// Members take the group's new direction instead of each turning its own. A second call therefore
// puts an H or V group back, which ARS_isRuleLike relies on to undo a trial exchange.
void swapDirection(DA_OBJ* g) {
  auto other = [](uint8_t d) { return d == DA_DIR_H ? DA_DIR_V : DA_DIR_H; };
  g->direction = other(g->direction);
  for (DA_OBJ* m = g->firstChild; m; m = m->nextSibling) m->direction = g->direction;
}

// The counting rule of the two outer rows or columns: a one-pixel segment (`countShort` false)
// does not count, nor does a segment of two or more that follows one of two or more with one
// blank pixel between.
struct SegmentCounter {
  bool outer;
  uint32_t count = 0;
  // Length 0 keeps the first segment from being taken as the follower of another.
  int32_t prevEnd = -2, prevLen = 0;
  void add(int32_t first, int32_t last, bool countShort) {
    const int32_t len = last - first + 1;
    bool counts = true;
    if (outer) {
      if (len == 1 && !countShort) counts = false;
      // Segments 3..6 and 8..10 count once, since 8 - 6 is 2. The previous segment is remembered
      // even when it did not count, so a chain such as 3..4, 6..7, 9..10 also counts once.
      if (len >= 2 && prevLen >= 2 && first - prevEnd == 2) counts = false;
    }
    if (counts) ++count;
    prevEnd = last, prevLen = len;
  }
};

uint32_t rowSegments(const DA_REGION* leaf) {
  const int32_t h = leaf->height;
  uint32_t total = 0;
  for (int32_t y = 0; y < h; ++y) {
    const DA_RUNROW* row = OBU_leafRow(leaf, y);
    if (!row) return NO_ROWS;
    const int32_t runs = row->lastIndex + 1;
    const bool outer = y == 0 || y == h - 1;
    // h + 2 is above the extent across, so the caller's comparison fails without the remaining
    // rows being read.
    if (!outer && runs > 1) return static_cast<uint32_t>(h) + 2;
    SegmentCounter c{outer};
    for (int32_t i = 0; i < runs; ++i) c.add(row->pairs[i].first, row->pairs[i].last, false);
    total += c.count;
  }
  return total;
}

// Runs must be ordered left to right, as the search gives up at the first run starting beyond x. x
// is on the same scale as the leaf's box, not relative to its left edge.
bool inkAt(const DA_RUNROW* row, uint32_t x) {
  for (int32_t i = 0; i <= row->lastIndex; ++i) {
    if (row->pairs[i].first > x) return false;
    if (row->pairs[i].last >= x) return true;
  }
  return false;
}

// Checked once for the whole leaf because columnRuns hands each row to inkAt, which reads it
// without a null test.
bool rowsStored(const DA_REGION* leaf) {
  if (!leaf->rowTable) return false;
  for (int32_t y = 0; y < leaf->height; ++y)
    if (!OBU_leafRow(leaf, y)) return false;
  return true;
}

// Calls seg(first, last) for every ink segment of column x, top to bottom (rows stored).
template <class SegFn>
void columnRuns(const DA_REGION* leaf, uint32_t x, SegFn seg) {
  const int32_t h = leaf->height;
  int32_t start = -1;
  for (int32_t y = 0; y < h; ++y) {
    const bool ink = inkAt(OBU_leafRow(leaf, y), x);
    if (ink && start < 0) start = y;
    // Rows count from the leaf's top: with h = 5 and ink in rows 1, 2 and 4 the calls are seg(1,
    // 2) and seg(4, 4), the last made after the loop because no blank row closes it.
    if (!ink && start >= 0) seg(start, y - 1), start = -1;
  }
  if (start >= 0) seg(start, h - 1);
}

uint32_t columnSegments(const DA_REGION* leaf) {
  if (!rowsStored(leaf)) return NO_ROWS;
  const int32_t bottom = leaf->height - 1;
  uint32_t total = 0;
  for (uint32_t x = leaf->box.x0; x <= leaf->box.x1; ++x) {
    const bool outer = x == leaf->box.x0 || x == leaf->box.x1;
    SegmentCounter c{outer};
    uint32_t seen = 0;
    // A short segment reaching the bottom row counts in an outer column too.
    columnRuns(leaf, x, [&](int32_t first, int32_t last) {
      ++seen;
      c.add(first, last, last == bottom);
    });
    // The raw number of segments decides for an inner column; the allowances of SegmentCounter are
    // for the two outer ones.
    if (!outer && seen > 1) return NO_ROWS;
    total += c.count;
  }
  return total;
}

// Stage 17, step 3: a leaf of a block's line that passes as part of a thin bar.
bool thinBar(const DA_REGION* M, uint8_t direction) {
  // The bar must be at least five times as long as thick: 11 x 2 gives 550 and passes, 9 x 2 gives
  // 450 and fails. The run count, at most one per row on average, stands in for a walk over the
  // rows.
  if (direction == DA_DIR_H)
    return uint64_t{M->width} * 100 / M->height >= 500 && M->runCount <= M->height &&
           M->height <= 2;
  // Runs lie along rows and so cannot show a break down a column; an upright bar has its columns
  // walked instead.
  if (uint64_t{M->height} * 100 / M->width < 500 || M->width > 2) return false;
  // No column may meet the ink twice; without stored rows the test is left out.
  if (!rowsStored(M)) return true;
  for (uint32_t x = M->box.x0; x <= M->box.x1; ++x) {
    uint32_t inColumn = 0;
    columnRuns(M, x, [&](int32_t, int32_t) { ++inColumn; });
    if (inColumn > 1) return false;
  }
  return true;
}

// Stage 17, step 3 over all lines: every leaf of every line that is not nearly solid ink is a
// thin bar.
bool allThinBars(DA_CTX* ctx, DA_OBJ* B) {
  const uint32_t s = ctx->sizes.unitSmall;
  for (DA_OBJ* line = B->firstChild; line; line = line->nextSibling) {
    // One line of unitSmall or more settles the answer before any leaf is looked at.
    if (TBR_thickness(line, B->direction) >= s) return false;
  }
  for (DA_OBJ* line = B->firstChild; line; line = line->nextSibling)
    for (DA_OBJ* G = line->firstChild; G; G = G->nextSibling) {
      if (OBU_inkPercent(G) >= 98) continue;
      // Visits the members of a composite, or G itself once when it is single.
      for (DA_OBJ* M = OBJ_isComposite(G) ? G->firstChild : G; M;
           M = OBJ_isComposite(G) ? M->nextSibling : nullptr) {
        const DA_REGION* leaf = OBJ_leaf(M);
        // Such members are passed over, neither failing the block nor having to pass thinBar.
        if (!leaf || leaf->cls == DA_CLASS_NOISE || leafInkPercent(leaf) >= 98) continue;
        if (!thinBar(leaf, B->direction)) return false;
      }
    }
  return true;
}

// Stage 16, step 7: most of a tall or wide line group is covered by its long members.
bool coveredByLongMembers(const DA_OBJ* L) {
  const uint32_t w = L->width, h = L->height;
  // The caller has ruled out a zero height. From 51 to 199 the group is too near a square to have
  // a clear long side.
  const uint32_t a = static_cast<uint32_t>(uint64_t{w} * 100 / h);
  if (a >= 51 && a <= 199) return false;
  uint64_t sum = 0;
  uint32_t taken = 0;
  const DA_OBJ* only = nullptr;
  for (const DA_OBJ* m = L->firstChild; m; m = m->nextSibling) {
    // A tall group counts members at least half its width and adds their heights; a wide one
    // counts members over half its height and adds their widths. For 40 x 200, a is 20, and
    // members 20 or wider must add up to 130 of the 200 rows.
    const bool take = a < 51 ? m->width >= (w >> 1) : m->height > h / 2;
    if (!take) continue;
    sum += a < 51 ? m->height : m->width;
    ++taken, only = m;
  }
  const uint32_t reference = a < 51 ? h : w;
  if (sum * 100 / reference < 65) return false;
  // A single member covering the group is not enough when it is a leaf with half its box or less
  // inked.
  if (taken == 1) {
    const DA_REGION* r = OBJ_leaf(only);
    if (r && leafInkPercent(r) <= 50) return false;
  }
  return true;
}

// Stage 16 for one line group: the class it is to get, or 0 to leave it.
uint8_t judgeLineGroup(DA_CTX* ctx, DA_OBJ* L) {
  const uint32_t s = ctx->sizes.unitSmall;
  // Signed, so that large - s below can go under zero without wrapping to a huge limit.
  const int64_t large = ctx->sizes.unitLarge;
  const uint32_t w = L->width, h = L->height;
  const DA_GROUP* g = OBJ_group(L);
  const uint32_t n = g ? g->memberCount : 0;
  // A group consisting wholly of band pieces skips the two direct rule tests but can still become
  // a rule through ARS_isRuleLike.
  bool fresh = false;  // a member not made by re-extraction
  for (const DA_OBJ* m = L->firstChild; m && !fresh; m = m->nextSibling) {
    const DA_REGION* r = OBJ_leaf(m);
    fresh = !r || !(r->leafFlags & DA_LEAF_BANDPIECE);
  }
  const uint32_t ink = OBU_inkPercent(L);
  const uint64_t aspect = uint64_t{w} * 100 / h;
  if (fresh && w >= s && h < s && int64_t{w} > large / 2 && (n >= 2 || (ink >= 98 && aspect >= 1000)))
    return DA_CLASS_HRULE;
  // With whole-number division the lone upright stroke must be a little over nine times as tall as
  // wide: 4 x 37 gives 10 and passes, 4 x 36 gives 11 and does not.
  if (fresh && w < s && int64_t{h} > large / 2 && (n >= 2 || (ink >= 98 && aspect < 11)))
    return DA_CLASS_VRULE;
  // The direction is read after the call, which may have exchanged it.
  if (ARS_isRuleLike(ctx, L) == 1) return L->direction == DA_DIR_H ? DA_CLASS_HRULE : DA_CLASS_VRULE;
  bool allSolid = L->firstChild != nullptr;
  for (const DA_OBJ* m = L->firstChild; m && allSolid; m = m->nextSibling) allSolid = solidLeaf(m);
  if (allSolid && n > 2) return DA_CLASS_PICTURE;
  // A group short of the large size on either side is a picture here only as a lone, sparse
  // member; one large both ways must be nearly full and show no gap in either projection.
  if (int64_t{w} < large - s || int64_t{h} < large - s) {
    if (ink < 12 && n == 1) return DA_CLASS_PICTURE;
  } else if (ARS_countProfileBands(ctx, L, DA_DIR_H, nullptr, nullptr) < 2 &&
             ARS_countProfileBands(ctx, L, DA_DIR_V, nullptr, nullptr) < 2 && ink >= 91) {
    return DA_CLASS_PICTURE;
  }
  // Members that fill the group lengthwise keep it a line, whatever the cell map says.
  if (coveredByLongMembers(L)) return DA_CLASS_NONE;
  if (OBU_cellMapPercent(ctx, L->box.x0, L->box.y0, L->box.x1, L->box.y1) < 151) return DA_CLASS_NONE;
  return DA_CLASS_PICTURE;
}

}  // namespace

// The line leaves its list here, so a caller walking that list must fetch the next line first. The
// class is set before the append because filing goes by class.
void ARS_refileLine(DA_CTX* ctx, DA_AREA* area, DA_OBJ* line, uint8_t cls, bool markRules) {
  if (!ctx || !area || !line) return;
  OBU_areaUnlink(area, line);
  TBR_flattenGroup(ctx, line);
  if (cls == DA_CLASS_PICTURE || (markRules && (cls == DA_CLASS_HRULE || cls == DA_CLASS_VRULE)))
    OBU_flagLeavesPicture(line);
  OBU_setClassDeep(ctx, line, cls);
  OBU_areaAppend(area, line);
}

uint32_t ARS_countCrossSegments(const DA_OBJ* leaf, uint8_t dir) {
  const DA_REGION* r = OBJ_leaf(leaf);
  // Tested before the leaf, so a foreign direction gives 0 even for an object without rows.
  if (dir != DA_DIR_H && dir != DA_DIR_V) return 0;
  if (!r || !r->rowTable) return NO_ROWS;
  return dir == DA_DIR_H ? rowSegments(r) : columnSegments(r);
}

uint16_t ARS_countProfileBands(DA_CTX* ctx, const DA_OBJ* obj, uint8_t dir, uint16_t* meanGap,
                               uint16_t* meanBand) {
  if (meanGap) *meanGap = 0;
  if (meanBand) *meanBand = 0;
  if (!ctx || !obj) return 0;
  const bool columns = dir == DA_DIR_V;
  // The buffers belong to the context and are overwritten by the next call for the same axis.
  uint16_t* buf = columns ? ctx->projection1 : ctx->projection2;
  const uint32_t from = columns ? obj->box.x0 : obj->box.y0;
  const uint32_t to = columns ? obj->box.x1 : obj->box.y1;
  if (!buf || to < from) return 0;
  // An object longer than the buffer is measured over its first projectionLength positions.
  const uint32_t n = to - from + 1 < ctx->projectionLength ? to - from + 1 : ctx->projectionLength;
  for (uint32_t i = 0; i < n; ++i) buf[i] = 0;
  auto count = [&](const DA_OBJ* m) {
    const uint32_t a = columns ? m->box.x0 : m->box.y0;
    const uint32_t b = columns ? m->box.x1 : m->box.y1;
    // Starting no lower than `from` keeps the unsigned p - from from wrapping for a member that
    // sticks out before the object.
    for (uint32_t p = a < from ? from : a; p <= b && p - from < n; ++p) buf[p - from] += 1;
  };
  if (OBJ_isComposite(obj))
    for (const DA_OBJ* m = obj->firstChild; m; m = m->nextSibling) count(m);
  else
    count(obj);
  // Blank ends are trimmed, so each gap counted lies between two bands. Counts 1 1 1 0 0 1 1 1
  // give two bands, mean band 3 and mean gap 3 (two blanks plus one).
  uint32_t first = 0, last = n;
  while (first < n && buf[first] == 0) ++first;
  while (last > first && buf[last - 1] == 0) --last;
  uint32_t bands = 0, gaps = 0;
  uint64_t bandSum = 0, gapSum = 0;
  for (uint32_t i = first; i < last;) {
    const bool ink = buf[i] != 0;
    uint32_t j = i;
    while (j < last && (buf[j] != 0) == ink) ++j;
    if (ink)
      ++bands, bandSum += j - i;
    else
      ++gaps, gapSum += j - i + 1;
    i = j;
  }
  if (meanGap && gaps) *meanGap = static_cast<uint16_t>(gapSum / gaps);
  if (meanBand && bands) *meanBand = static_cast<uint16_t>(bandSum / bands);
  return static_cast<uint16_t>(bands > 0xFFFF ? 0xFFFF : bands);
}

int32_t ARS_isRuleLike(DA_CTX* ctx, DA_OBJ* G) {
  const DA_GROUP* g = OBJ_group(G);
  if (!ctx || !g || (G->direction != DA_DIR_H && G->direction != DA_DIR_V)) return 0;
  const uint64_t s = ctx->sizes.unitSmall;
  const uint64_t n = g->memberCount;
  // With unitSmall 4 a group needs at least 13 members.
  if (n <= 3 * s) return 0;
  const bool h0 = G->direction == DA_DIR_H;
  uint64_t along = h0 ? G->width : G->height, across = h0 ? G->height : G->width;
  bool swapped = false;
  // A group more than twelve times longer across its direction than along it is tried the other
  // way round; `along` and `across` change places with it.
  if (across > 12 * along) {
    swapDirection(G);
    const uint64_t t = along;
    along = across, across = t;
    swapped = true;
  }
  const bool h = G->direction == DA_DIR_H;
  auto answer = [&](int32_t a) {
    // A refusal restores the direction; acceptance leaves the exchange in place for the caller to
    // read.
    if (a == 0 && swapped) swapDirection(G);
    return a;
  };
  const uint32_t gStart = h ? G->box.x0 : G->box.y0, gEnd = h ? G->box.x1 : G->box.y1;
  if (across >= 2 * s) {
    uint32_t lo = 0xFFFF, hi = 0;
    bool any = false;
    for (const DA_OBJ* m = G->firstChild; m; m = m->nextSibling) {
      const uint32_t ms = h ? m->box.x0 : m->box.y0, me = h ? m->box.x1 : m->box.y1;
      // Pieces touching either end may stick out sideways; the others must stay within a band of 2
      // * s.
      if (ms == gStart || me == gEnd) continue;
      const uint32_t cs = h ? m->box.y0 : m->box.x0, ce = h ? m->box.y1 : m->box.x1;
      if (cs < lo) lo = cs;
      if (ce > hi) hi = ce;
      any = true;
    }
    if (any && hi - lo + 1 > 2 * s) return answer(0);
  }
  if (along <= (3 * uint64_t{ctx->sizes.unitChar}) >> 1 || along <= 12 * across) return answer(0);
  uint64_t thinHalf = 0, thin = 0, bar = 0;
  for (const DA_OBJ* m = G->firstChild; m; m = m->nextSibling) {
    const uint64_t mAlong = h ? m->width : m->height, mAcross = h ? m->height : m->width;
    if (mAcross <= s / 2) ++thinHalf;
    if (mAcross <= s) ++thin;
    const uint64_t a = boxArea(m), ink = inkOf(m);
    // A member is a bar when over 90 percent inked, when at most s pixels are blank, or when the
    // blanks would fit in one row along it and no more segments are met than it is thick. The last
    // test reads the run rows and so comes last.
    if (10 * ink > 9 * a || a <= ink + s ||
        (a <= mAlong + ink && ARS_countCrossSegments(m, G->direction) <= mAcross))
      ++bar;
  }
  // The laxer limit decides: with s = 4, 17 of 20 members suffice (20 < 21), and 91 of 100 do (910
  // > 900).
  if (10 * thinHalf > 9 * n || n < thinHalf + s) return answer(1);
  // Pieces between s / 2 and s thick need this further proof of being bars, unless the group has
  // more than unitLarge members.
  if (int64_t(n) <= int64_t{ctx->sizes.unitLarge} && 10 * bar <= 9 * n && n > bar + s)
    return answer(0);
  return answer(10 * thin > 9 * n || n < thin + s ? 1 : 0);
}

int32_t ARS_linesToRulesOrPictures(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* L = area->lines.first; L && cap--;) {
    DA_OBJ* next = L->nextSibling;
    // judgeLineGroup divides by the height, so empty boxes must not reach it.
    if (L->width && L->height && L->firstChild) {
      const uint8_t cls = judgeLineGroup(ctx, L);
      if (cls != DA_CLASS_NONE) ARS_refileLine(ctx, area, L, cls, false);
    }
    L = next;
  }
  return 1;
}

int32_t ARS_thinBlocksToRules(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  const uint32_t s = ctx->sizes.unitSmall;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* B = area->blocks.first; B && cap--;) {
    // Fetched first because a conversion below may take B out of the list.
    DA_OBJ* next = B->nextSibling;
    if (B->kind != DA_KIND_TEXTBLOCK || !B->firstChild) {
      B = next;
      continue;
    }
    // Taken from the block, so an exchange of the group's direction in ARS_isRuleLike does not
    // alter the class.
    const uint8_t ruleClass = B->direction == DA_DIR_V ? DA_CLASS_VRULE : DA_CLASS_HRULE;
    if (B->width < s || B->height < s) {  // noise, filed in non-text list 2
      // A failed conversion ends the stage; blocks converted earlier stay converted.
      if (!ARS_blockToGroupList(ctx, area, B, DA_CLASS_NOISE)) return -6;
      B = next;
      continue;
    }
    DA_OBJ* line = B->firstChild;
    // The piecewise rule test needs the block to hold exactly one line with exactly one composite
    // group; other blocks can pass through allThinBars alone.
    DA_OBJ* G = line->nextSibling ? nullptr : line->firstChild;
    const bool oneGroup = G && !G->nextSibling && OBJ_isComposite(G);
    if ((oneGroup && ARS_isRuleLike(ctx, G) == 1) || allThinBars(ctx, B))
      if (!ARS_blockToGroupList(ctx, area, B, ruleClass)) return -6;
    B = next;
  }
  return 1;
}
