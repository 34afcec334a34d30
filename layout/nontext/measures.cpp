// layout/nontext/measures.cpp: the run-row measures of non-text components (see measures.h):
// ink in a rectangle, dense border patches, texture from the speck map, bar lines and bands
// along the sides. Every measure walks only the stored pairs of the rows it needs and stops a
// row at the first run beyond its rectangle; nothing is allocated.
#include "layout/nontext/measures.h"

#include <algorithm>

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/core/runs.h"
#include "layout/nontext/finalpasses.h"
#include "layout/nontext/geometry.h"

namespace {

// Levels 0 to 32 are walked. A group nested deeper adds nothing, which also ends the recursion if
// a group ever turns up among its own descendants.
inline constexpr uint32_t DEPTH_MAX = 32;

// Groups recurse into their members and add up the ink, while each leaf clips the rectangle to its
// own box and reads only those rows. A leaf that overlaps overwrites *a and *b instead of widening
// them. Ink is summed member by member, so a pixel held by two members counts twice.
uint32_t inkWalk(DA_CTX* ctx, const DA_OBJ* obj, const DA_BOX16& rect, int32_t mode, int32_t* a,
                 int32_t* b, uint32_t depth) {
  if (depth > DEPTH_MAX) return 0;
  if (OBJ_isComposite(obj)) {
    uint32_t sum = 0;
    for (const DA_OBJ* m = obj->firstChild; m; m = m->nextSibling)
      sum += inkWalk(ctx, m, rect, mode, a, b, depth + 1);
    return sum;
  }
  const DA_REGION* leaf = OBJ_leaf(obj);
  if (!leaf || !leaf->rowTable) return 0;
  const int32_t cx0 = std::max(rect.x0, obj->box.x0), cx1 = std::min(rect.x1, obj->box.x1);
  const int32_t cy0 = std::max(rect.y0, obj->box.y0), cy1 = std::min(rect.y1, obj->box.y1);
  // Both ends are inclusive, so equal ends mean a strip one pixel thick. A rectangle or a leaf one
  // pixel wide or high therefore yields 0, and so does a band of one row.
  if (cx1 <= cx0 || cy1 <= cy0) return 0;  // one pixel of overlap counts as none
  const bool outputs = a && b;
  // The outputs start crossed, at the far edge and the near edge, so that min and max can narrow
  // them. If no run counts they stay crossed and b - a + 1 is zero or negative, which a caller
  // reads as no extent.
  if (outputs) {
    *a = mode == 1 ? cx1 : cy1;
    *b = mode == 1 ? cx0 : cy0;
  }
  const int32_t minRun = (mode == 1 && outputs) ? int32_t(ctx->sizes.unitSmall) : 0;
  uint32_t sum = 0;
  for (int32_t y = cy0; y <= cy1; ++y) {
    // Rows are indexed from the top of the leaf's box, whereas run columns are page positions. The
    // clipping above keeps the index from going negative.
    const DA_RUNROW* row = OBU_leafRow(leaf, y - obj->box.y0);
    if (!row) continue;
    for (int32_t i = 0; i <= row->lastIndex; ++i) {
      const DA_RUNPAIR& p = row->pairs[i];
      // This early stop relies on a row's pairs being stored from left to right.
      if (p.first > cx1) break;
      if (p.last < cx0) continue;
      // The whole run is measured here, not its clipped part, so a long run that only grazes the
      // rectangle still counts.
      if (int32_t(p.last) - p.first + 1 < minRun) continue;
      // Only the part inside is added: a run 10..30 in a rectangle spanning 15..25 adds 11.
      sum += uint32_t(std::min<int32_t>(p.last, cx1) - std::max<int32_t>(p.first, cx0) + 1);
      if (!outputs) continue;
      // Mode 1 reports the unclipped ends of the run, so the columns may lie outside the
      // rectangle.
      if (mode == 1) {
        *a = std::min<int32_t>(*a, p.first);
        *b = std::max<int32_t>(*b, p.last);
      } else {
        *a = std::min(*a, y);
        *b = std::max(*b, y);
      }
    }
  }
  return sum;
}

// Ink, first and last position of one row (or column) of a component.
struct LineInk {
  uint32_t s = 0;
  // Inclusive page positions: columns when the line is a row, rows when it is a column.
  int32_t start = 0, end = 0;
};

bool rowInk(const DA_REGION* leaf, int32_t index, LineInk* out) {
  const DA_RUNROW* row = OBU_leafRow(leaf, index);
  if (!row || row->lastIndex < 0) return false;
  uint16_t s = 0;  // the row's ink as a 16-bit sum
  for (int32_t i = 0; i <= row->lastIndex; ++i)
    s = uint16_t(s + row->pairs[i].last - row->pairs[i].first + 1);
  *out = LineInk{s, row->pairs[0].first, row->pairs[row->lastIndex].last};
  return true;
}

// Column x of a component: rows in which a run covers it (`firstOnly`/`lastOnly`: only the
// row's first or last run counts), and its extent: the first such row to the last one after
// it, 0 when only one row (or none) holds ink there.
LineInk columnInk(const DA_REGION* leaf, int32_t x, int32_t onlyRun) {
  LineInk c;
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < int32_t{leaf->height}; ++i) {
    // The row is used without a null test because barColumns has already turned away leaves with a
    // missing or empty row. Keep that check ahead of any call.
    const DA_RUNROW* row = OBU_leafRow(leaf, i);
    int32_t lo = 0, hi = row->lastIndex;
    // On the box's left edge only a row's first run can hold ink, on the right edge only its last,
    // so one pair per row is enough there.
    if (onlyRun < 0) hi = std::min(hi, 0);
    if (onlyRun > 0) lo = hi;
    bool covered = false;
    for (int32_t k = lo; k <= hi && !covered; ++k) {
      if (row->pairs[k].first > x) break;
      covered = row->pairs[k].last >= x;
    }
    if (!covered) continue;
    ++c.s;
    const int32_t y = int32_t{leaf->box.y0} + i;
    if (first < 0) first = y;
    last = y;
  }
  if (first >= 0) c.start = first;
  if (last > first) c.end = last;
  return c;
}

// One step of the bar-line count: `line` follows `kept` along a side of length `side`.
bool barStep(const DA_CTX* ctx, LineInk* kept, const LineInk& line, uint32_t side, bool strict) {
  // With a side of 100, 81 pixels count at once and 80 do not. The next weak line is then still
  // paired with the older kept one.
  if (uint64_t{line.s} * 10 > uint64_t{side} * 8) return true;  // kept line stays
  // Negative when there is a gap between the two extents: 0..49 and 60..99 give -10.
  const int32_t ov = int16_t(std::min(kept->end, line.end) - std::max(kept->start, line.start) + 1);
  const int64_t both = int64_t{kept->s} + line.s;
  bool counts;
  // Across a gap the two lines need nine tenths of the side between them: 50 and 40 pixels on a
  // side of 100 just count.
  if (ov < 0) {
    counts = both * 10 >= int64_t{side} * 9;
  } else {
    // Overlapping lines must hold enough ink for the whole side and overlap by little more than
    // their surplus. On a side of 100, 0..59 and 50..99 filled solid have surplus 10 and overlap
    // 10, which rows accept. Two broken lines of 50 pixels that both span the full side overlap by
    // 100 against a surplus of 0, and fail unless unitSmall makes up the difference.
    const int64_t slack = both - side + ctx->sizes.unitSmall;
    counts = both >= side && (strict ? ov < slack : ov <= slack);
  }
  *kept = line;
  return counts;
}

uint32_t barRows(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m, bool fromBottom) {
  // The margin may take at most a quarter of the height, and needs two rows because lines are
  // judged in pairs.
  if (!ctx || !leaf || m < 2 || uint64_t{m} * 4 > leaf->height || !leaf->rowTable) return 0;
  const int32_t last = int32_t{leaf->height} - 1;
  LineInk kept;
  if (!rowInk(leaf, fromBottom ? last : 0, &kept)) return 0;
  uint32_t count = uint64_t{kept.s} * 10 > uint64_t{leaf->width} * 8 ? 1 : 0;
  for (uint32_t k = 1; k < m; ++k) {
    LineInk line;
    // An empty row ends the count, but the rows counted so far still stand.
    if (!rowInk(leaf, fromBottom ? last - int32_t(k) : int32_t(k), &line)) break;
    if (barStep(ctx, &kept, line, leaf->width, false)) ++count;
  }
  return count;
}

uint32_t barColumns(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m, bool fromRight) {
  if (!ctx || !leaf || m < 2 || uint64_t{m} * 4 > leaf->width || !leaf->rowTable) return 0;
  // One row without ink rejects the whole leaf, and columnInk depends on this.
  for (int32_t i = 0; i < int32_t{leaf->height}; ++i) {
    const DA_RUNROW* row = OBU_leafRow(leaf, i);
    if (!row || row->lastIndex < 0) return 0;
  }
  const int32_t edge = fromRight ? leaf->box.x1 : leaf->box.x0;
  const int32_t step = fromRight ? -1 : 1;
  LineInk kept = columnInk(leaf, edge, fromRight ? 1 : -1);
  uint32_t count = uint64_t{kept.s} * 10 > uint64_t{leaf->height} * 8 ? 1 : 0;
  for (uint32_t k = 1; k <= m; ++k) {
    const LineInk line = columnInk(leaf, edge + step * int32_t(k), 0);
    if (barStep(ctx, &kept, line, leaf->height, true)) ++count;
  }
  return count;
}

// A band along a side: its ink and extent from NTA_inkInRect, compared with the side.
int32_t band(DA_CTX* ctx, const DA_OBJ* obj, uint32_t m, bool rows, bool far) {
  if (!ctx || !obj) return 0;
  const uint32_t across = rows ? obj->height : obj->width;
  const uint32_t side = rows ? obj->width : obj->height;
  if (uint64_t{m} * 4 > across || int64_t{across} < ctx->sizes.unitLarge || m == 0) return 0;
  DA_BOX16 r = obj->box;
  if (rows && !far) r.y1 = uint16_t(std::min<uint32_t>(r.y0 + m - 1, obj->box.y1));
  if (rows && far) r.y0 = uint16_t(std::max<int32_t>(int32_t(r.y1) - int32_t(m) + 1, obj->box.y0));
  if (!rows && !far) r.x1 = uint16_t(std::min<uint32_t>(r.x0 + m - 1, obj->box.x1));
  if (!rows && far) r.x0 = uint16_t(std::max<int32_t>(int32_t(r.x1) - int32_t(m) + 1, obj->box.x0));
  // These values give an extent of 0 if no leaf overlaps the band, so the test below fails.
  int32_t a = 0, b = -1;
  const uint64_t ink = NTA_inkInRect(ctx, obj, r, rows ? 1 : 0, &a, &b);
  // The ink must equal at least one full line, its extent must reach nine tenths of the side, and
  // ink times m must stay within the box area less unitChar. For side 200, depth 80 and m 4, ink
  // 300 with extent 185 passes. With m 20, ink 4000 fails, since 80000 exceeds 16000.
  return ink >= side && int64_t(b - a + 1) * 10 >= int64_t{side} * 9 &&
                 NTG_area(obj) >= ink * m + ctx->sizes.unitChar
             ? 1
             : 0;
}

}  // namespace

uint32_t NTA_inkInRect(DA_CTX* ctx, const DA_OBJ* obj, const DA_BOX16& rect, int32_t mode,
                       int32_t* a, int32_t* b) {
  if (!ctx || !obj) return 0;
  // Leaving out one output drops both, and mode 1 then loses its minimum run length as well.
  if (!a || !b) a = b = nullptr;
  return inkWalk(ctx, obj, rect, mode, a, b, 0);
}

int32_t NTA_patchInkAbove(DA_CTX* ctx, const DA_OBJ* obj, const DA_BOX16& rect, uint32_t percent) {
  if (!ctx || !obj || rect.x1 < rect.x0 || rect.y1 < rect.y0) return 0;
  const uint32_t limit = 3 * ctx->sizes.unitChar / 2;
  if (uint32_t{rect.x1} - rect.x0 + 1 <= limit || uint32_t{rect.y1} - rect.y0 + 1 <= limit)
    return 0;
  const uint64_t ink = NTA_inkInRect(ctx, obj, rect, 0, nullptr, nullptr);
  // The percentage is rounded down, so 60.9 does not pass a limit of 60.
  return ink * 100 / NTG_boxArea(rect) > percent ? 1 : 0;
}

// Patch sizes of the border tests: a third of the side, at most three characters.
static void patchSizes(const DA_CTX* ctx, const DA_OBJ* o, uint32_t* bw, uint32_t* bh) {
  const uint32_t cap = 3 * ctx->sizes.unitChar;
  *bw = std::min<uint32_t>(o->width / 3u, cap);
  *bh = std::min<uint32_t>(o->height / 3u, cap);
}

int32_t NTA_hasDensePatch(DA_CTX* ctx, const DA_OBJ* obj) {
  if (!ctx || !obj || (obj->attr & 0x200)) return 0;
  const uint32_t c3 = 3 * ctx->sizes.unitChar;
  // Passing this does not make the patches large enough for NTA_patchInkAbove. With unitChar 20, a
  // box 75 wide passes, but its patches are 26 wide and need more than 30, so only the overall ink
  // test can accept it.
  if (obj->width < c3 || obj->height < c3) return 0;
  if (OBU_inkPercent(obj) > 40) return 1;
  uint32_t bw, bh;
  patchSizes(ctx, obj, &bw, &bh);
  const int32_t x0 = obj->box.x0, y0 = obj->box.y0, x1 = obj->box.x1, y1 = obj->box.y1;
  const int32_t mx = (x0 + x1) / 2, my = (y0 + y1) / 2, w = int32_t(bw), h = int32_t(bh);
  const int32_t patches[8][4] = {
      {x0, y0, x0 + w, y0 + h},                    // top left
      {x0, my - h / 2, x0 + w, my + h / 2},        // left middle
      {x0, y1 - h, x0 + w, y1},                    // bottom left
      {mx - w / 2, y1 - h, mx + w / 2, y1},        // bottom middle
      {x1 - w, y1 - h, x1, y1},                    // bottom right
      {x1 - w, my - h / 2, x1, my + h / 2},        // right middle
      {x1 - w, y0, x1, y0 + h},                    // top right
      {mx - w / 2, y0, mx + w / 2, y0 + h},        // top middle
  };
  for (const auto& p : patches) {
    const DA_BOX16 r{uint16_t(p[0]), uint16_t(p[1]), uint16_t(p[2]), uint16_t(p[3])};
    if (NTA_patchInkAbove(ctx, obj, r, 60)) return 1;
  }
  return 0;
}

int32_t NTA_isTextured(DA_CTX* ctx, const DA_OBJ* obj) {
  if (!ctx || !obj || (obj->attr & 0x20)) return 0;
  const uint32_t c3 = 3 * ctx->sizes.unitChar;
  if (obj->width < c3 || obj->height < c3 || NTF_speckSum(obj) <= 300) return 0;
  uint32_t bw, bh;
  patchSizes(ctx, obj, &bw, &bh);
  const int32_t x0 = obj->box.x0, y0 = obj->box.y0, x1 = obj->box.x1, y1 = obj->box.y1;
  const int32_t mx = (x0 + x1) / 2, my = (y0 + y1) / 2, w = int32_t(bw), h = int32_t(bh);
  const int32_t rects[6][4] = {
      {x0, y0, x1, y0 + h},         {x0, my - h / 2, x1, my + h / 2}, {x0, y1 - h, x1, y1},
      {x0, y0, x0 + w, y1},         {mx - w / 2, y1 - h, mx + w / 2, y1}, {x1 - w, y0, x1, y1},
  };
  uint64_t sum = 0;
  for (const auto& r : rects)
    sum += OBU_cellMapPercent(ctx, uint16_t(r[0]), uint16_t(r[1]), uint16_t(r[2]), uint16_t(r[3]));
  // This is a total over six rectangles that share corners, not an average: 6 in each gives 36 and
  // passes.
  return sum > 30 ? 1 : 0;
}

uint32_t NTA_topBarRows(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m) {
  return barRows(ctx, leaf, m, false);
}
uint32_t NTA_bottomBarRows(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m) {
  return barRows(ctx, leaf, m, true);
}
uint32_t NTA_leftBarColumns(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m) {
  return barColumns(ctx, leaf, m, false);
}
uint32_t NTA_rightBarColumns(DA_CTX* ctx, const DA_REGION* leaf, uint32_t m) {
  return barColumns(ctx, leaf, m, true);
}
int32_t NTA_topBand(DA_CTX* ctx, const DA_OBJ* obj, uint32_t m) {
  return band(ctx, obj, m, true, false);
}
int32_t NTA_bottomBand(DA_CTX* ctx, const DA_OBJ* obj, uint32_t m) {
  return band(ctx, obj, m, true, true);
}
// Side bands count runs of every length, whereas the top and bottom bands skip runs shorter than
// unitSmall.
int32_t NTA_leftBand(DA_CTX* ctx, const DA_OBJ* obj, uint32_t m) {
  return band(ctx, obj, m, false, false);
}
int32_t NTA_rightBand(DA_CTX* ctx, const DA_OBJ* obj, uint32_t m) {
  return band(ctx, obj, m, false, true);
}
