// segment/seg_components.cpp: the connected-component cutter, the cutter of SEG_cutLine for
// horizontal lines with cutter 4 and cutter mode 1. It labels the ink of the line's box, takes
// each component's bounding box, merges boxes that overlap along the line, splits boxes that
// are too long at their thinnest columns, re-cuts neighbours that overlap too much and merges
// small fragments (dots, accents, broken strokes) into their neighbours; the boxes that are left
// become the line's character nodes. Unlike the rest of the engine it takes scratch memory from
// the heap for each line; failing to get it ends the cut with 253.
//
// The label matrix has an empty border (one row above and below, one column left, two right), so
// every neighbour of an ink cell exists. Cell (r + 1, c + 1) is pixel (line start + c, cross
// start + r). Labelling: a cell starts a component when its run of ink has nothing above it and
// nothing labelled; the component's outer contour is traced with 8-neighbour steps and takes
// the label; a trace that climbs above its start row began on an inner edge and is undone. A
// flood fill from the contours then labels every ink cell, so "the components inside a box" is
// a test on each label's bounding box.
//
//   SEG_cutComponents, SEG_componentBoxes, SEG_traceComponents, SEG_mergeOverlaps,
//   SEG_splitWide, SEG_findSplit, SEG_columnProfile, SEG_tightenInner, SEG_tightenBox,
//   SEG_mergeFragments, SEG_packBoxes, SEG_compareInt
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "segment/seg_components.h"

namespace {

// Trace directions in the order the search turns through them.
enum { DL, D, DR, R, UR, U, UL, L };
inline constexpr int32_t ROW_STEP[8] = {1, 1, 1, 0, -1, -1, -1, 0};
inline constexpr int32_t COL_STEP[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
// After a move: the first diagonal following the direction taken.
inline constexpr int32_t NEXT_SEARCH[8] = {DR, DR, UR, UR, UL, UL, DL, DL};

inline constexpr double SEG_SPLIT_LENGTH = 0.8;   // of the thickness: boxes put to splitting
inline constexpr double SEG_PIECE_LENGTH = 0.7;   // of the thickness: pieces split further
inline constexpr int32_t SEG_SPLIT_HEIGHT_PX = 10;
inline constexpr double SEG_SPLIT_MARGIN = 0.3;   // of the height: no split this near an end
inline constexpr double SEG_THIN_COLUMN = 0.4;    // of the height: a thin column's ink
inline constexpr double SEG_RECUT_OVERLAP = 0.15; // of the thickness

struct Matrix {
  int32_t* cell;
  int32_t width, height;
  int32_t& at(int32_t r, int32_t c) { return cell[int64_t(r) * width + c]; }
};

bool isEmpty(const SEG_CBOX& b) { return !b.x0 && !b.x1 && !b.y0 && !b.y1; }
SEG_CBOX unite(const SEG_CBOX& a, const SEG_CBOX& b) {
  return SEG_CBOX{std::min(a.x0, b.x0), std::max(a.x1, b.x1), std::min(a.y0, b.y0), std::max(a.y1, b.y1)};
}

// Traces the outer contour from (r0, c0), labelling its cells; false when the trace climbs
// above the start row (every cell it labelled is then set back to 1).
bool trace(Matrix& m, int32_t r0, int32_t c0, int32_t label) {
  int32_t r = r0, c = c0, dir = R, rMin = r0, rMax = r0, cMin = c0, cMax = c0;
  bool missed = false;
  m.at(r, c) = label;
  const int64_t stepsMax = 4 * int64_t(m.width) * m.height + 16;
  for (int64_t step = 0; step < stepsMax; ++step) {
    int32_t tries = 0;
    while (tries < 8 && m.at(r + ROW_STEP[dir], c + COL_STEP[dir]) == 0)
      missed = true, dir = (dir + 7) % 8, ++tries;
    if (tries == 8) return true;  // a single cell
    r += ROW_STEP[dir], c += COL_STEP[dir];
    if (r < r0) {
      for (int32_t y = rMin; y <= rMax; ++y)
        for (int32_t x = cMin; x <= cMax; ++x)
          if (m.at(y, x) == label) m.at(y, x) = 1;
      return false;
    }
    m.at(r, c) = label;
    rMax = std::max(rMax, r), cMin = std::min(cMin, c), cMax = std::max(cMax, c);
    dir = missed ? NEXT_SEARCH[dir] : R;
    if (r != r0 || c != c0) continue;
    if (m.at(r0 + 1, c0 - 1) != 1) return true;
    r = r0 + 1, c = c0 - 1;  // the contour goes on down-left of the start
    m.at(r, c) = label;
    rMax = std::max(rMax, r), cMin = std::min(cMin, c);
    dir = missed ? NEXT_SEARCH[DL] : R;
  }
  return true;
}

// Gives every ink cell the label of the contour it hangs from; false without memory.
bool fillLabels(Matrix& m) {
  const int64_t cells = int64_t(m.width) * m.height;
  if (cells > INT32_MAX) return false;
  // Each cell is pushed at most once: it is labelled when pushed.
  int32_t* stack = static_cast<int32_t*>(std::malloc(size_t(cells) * sizeof(int32_t)));
  if (!stack) return false;
  for (int32_t i = 0; i < int32_t(cells); ++i) {
    if (m.cell[i] < 2) continue;
    int32_t top = 0;
    stack[top++] = i;
    while (top > 0) {
      const int32_t p = stack[--top];
      const int32_t label = m.cell[p];
      for (int32_t d = 0; d < 8; ++d) {
        const int32_t q = p + ROW_STEP[d] * m.width + COL_STEP[d];
        if (m.cell[q] == 1) m.cell[q] = label, stack[top++] = q;
      }
    }
  }
  std::free(stack);
  return true;
}

// The rules of one column: how far it may take part in a split.
bool thinColumn(const SEG_PROFILE& p, int32_t i, double height, bool left) {
  return p.ink[i] <= SEG_THIN_COLUMN * height && p.runs[i] <= 2 && (left ? p.leftRuns[i] : p.rightRuns[i]) <= 2;
}

}  // namespace

int SEG_compareInt(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
  return (x > y) - (x < y);
}

bool SEG_boxListPush(SEG_BOXLIST* list, const SEG_CBOX& box) {
  if (list->count == list->capacity) {
    const int32_t cap = list->capacity ? 2 * list->capacity : 64;
    void* grown = std::realloc(list->box, size_t(cap) * sizeof(SEG_CBOX));
    if (!grown) return false;
    list->box = static_cast<SEG_CBOX*>(grown), list->capacity = cap;
  }
  list->box[list->count++] = box;
  return true;
}

void SEG_boxListFree(SEG_BOXLIST* list) {
  std::free(list->box);
  *list = SEG_BOXLIST{};
}

void SEG_packBoxes(SEG_BOXLIST* list) {
  int32_t n = 0;
  for (int32_t i = 0; i < list->count; ++i)
    if (!isEmpty(list->box[i])) list->box[n++] = list->box[i];
  list->count = n;
  // Stable on x0 so that equal starts keep their order from one run to the next.
  std::stable_sort(list->box, list->box + n, [](const SEG_CBOX& a, const SEG_CBOX& b) {
    return SEG_compareInt(&a.x0, &b.x0) < 0;
  });
}

int32_t SEG_traceComponents(int32_t* matrix, int32_t width, int32_t height, int32_t* lastLabel) {
  Matrix m{matrix, width, height};
  int32_t label = 1;
  for (int32_t r = 1; r + 1 < height; ++r) {
    for (int32_t c = 1; c + 2 < width; ++c) {
      if (m.at(r, c) != 1 || m.at(r, c - 1) != 0) continue;
      bool starts = true;
      for (int32_t k = c; starts && m.at(r, k) != 0; ++k)
        starts = m.at(r, k) == 1 && !m.at(r - 1, k - 1) && !m.at(r - 1, k) && !m.at(r - 1, k + 1);
      if (!starts) continue;
      ++label;
      if (!trace(m, r, c, label)) --label;
    }
  }
  *lastLabel = label;
  return fillLabels(m) ? SEG_OK : SEG_FULL;
}

void SEG_mergeOverlaps(SEG_BOXLIST* list) {
  SEG_CBOX* v = list->box;
  bool changed = true;
  for (int32_t pass = 0; changed && pass <= list->count; ++pass) {
    changed = false;
    for (int32_t a = 0; a < list->count; ++a) {
      for (int32_t b = 0; b < list->count && !isEmpty(v[a]); ++b) {
        if (b == a || isEmpty(v[b])) continue;
        const int32_t ha = (std::abs(v[a].x1 - v[a].x0) + 1) / 2, hb = (std::abs(v[b].x1 - v[b].x0) + 1) / 2;
        if (std::abs((v[a].x0 + v[a].x1) / 2 - (v[b].x0 + v[b].x1) / 2) >= ha + hb) continue;
        const bool aLonger = v[a].x1 - v[a].x0 > v[b].x1 - v[b].x0;
        const SEG_CBOX& lo = aLonger ? v[a] : v[b];
        const SEG_CBOX& sh = aLonger ? v[b] : v[a];
        const bool within = sh.x0 >= lo.x0 && sh.x1 <= lo.x1;
        const int32_t inside = std::min(sh.x1, lo.x1) - std::max(sh.x0, lo.x0) + 1;
        if (!within && inside <= (std::abs(sh.x1 - sh.x0) + 1) / 2) continue;
        v[a] = unite(v[a], v[b]);
        v[b] = SEG_CBOX{};
        changed = true;
      }
    }
  }
  SEG_packBoxes(list);
}

void SEG_columnProfile(const SEG_COMPONENTS* cc, const SEG_CBOX& box, const uint8_t* inside,
                       SEG_PROFILE* p) {
  const int32_t n = box.x1 - box.x0 + 1;
  std::memset(p->ink, 0, size_t(n) * 6 * sizeof(int32_t));
  auto own = [&](int32_t r, int32_t c) {
    if (c < box.x0 || c > box.x1) return false;
    const int32_t l = cc->matrix[int64_t(r) * cc->width + c];
    return l >= 2 && inside[l];
  };
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = box.x0 + i;
    bool inRun = false, inLeft = false, inRight = false;
    for (int32_t r = box.y0; r <= box.y1; ++r) {
      const bool ink = own(r, c), left = ink && own(r, c - 1), right = ink && own(r, c + 1);
      p->ink[i] += ink, p->left[i] += left, p->right[i] += right;
      p->runs[i] += ink && !inRun, p->leftRuns[i] += left && !inLeft, p->rightRuns[i] += right && !inRight;
      inRun = ink, inLeft = left, inRight = right;
    }
  }
}

int32_t SEG_findSplit(const SEG_CBOX& box, int32_t x0, int32_t x1, const SEG_PROFILE& p) {
  const int32_t h = box.y1 - box.y0 + 1, margin = int32_t(SEG_SPLIT_MARGIN * h);
  const int32_t mid = (x0 + x1) / 2;
  int32_t best = -1;
  for (int32_t c = x0 + margin; c < x1 - margin; ++c) {
    const int32_t i = c - box.x0;
    if (p.ink[i] > SEG_THIN_COLUMN * h || p.leftRuns[i] >= 2 || p.rightRuns[i] >= 2) continue;
    const int32_t b = best - box.x0;
    if (best < 0 || p.ink[i] < p.ink[b] || (p.ink[i] == p.ink[b] && std::abs(c - mid) < std::abs(best - mid)))
      best = c;
  }
  for (int32_t c = x0 + margin; best < 0 && c < x1 - margin; ++c) {
    if (p.runs[c - box.x0] > 3) continue;
    best = c;
    for (int32_t k = c + 1; k < x1 - margin; ++k)
      if (p.runs[k - box.x0] <= 3 && p.ink[k - box.x0] < p.ink[best - box.x0]) best = k;
  }
  if (best < 0) best = mid;
  // A split at either end would hand the same piece on again.
  if (best >= x1 || best <= x0) return -1;
  if (p.runs[best - box.x0] < 3) {
    bool thinLeft = true, thinRight = true;
    for (int32_t c = x0; c < best && thinLeft; ++c) thinLeft = thinColumn(p, c - box.x0, h, true);
    for (int32_t c = best + 1; c <= x1 && thinRight; ++c) thinRight = thinColumn(p, c - box.x0, h, false);
    if (thinLeft || thinRight) return -1;
  }
  return best;
}

SEG_CBOX SEG_tightenInner(const SEG_COMPONENTS* cc, const SEG_CBOX& box, int32_t x0, int32_t x1,
                          const uint8_t* inside) {
  SEG_CBOX t{};
  bool any = false;
  for (int32_t r = box.y0; r <= box.y1; ++r)
    for (int32_t c = x0; c <= x1; ++c) {
      const int32_t l = cc->matrix[int64_t(r) * cc->width + c];
      if (l < 2 || !inside[l]) continue;
      t = any ? unite(t, SEG_CBOX{c, c, r, r}) : SEG_CBOX{c, c, r, r};
      any = true;
    }
  return t;
}

SEG_CBOX SEG_tightenBox(const SEG_COMPONENTS* cc, const SEG_CBOX& box) {
  SEG_CBOX t{};
  bool any = false;
  for (int32_t r = box.y0; r <= box.y1; ++r)
    for (int32_t c = box.x0; c <= box.x1; ++c) {
      if (!cc->matrix[int64_t(r) * cc->width + c]) continue;
      t = any ? unite(t, SEG_CBOX{c, c, r, r}) : SEG_CBOX{c, c, r, r};
      any = true;
    }
  return t;
}

// Splits one wide box into `out`; false without memory.
static bool splitBox(const SEG_COMPONENTS* cc, const SEG_CBOX& box, int32_t thickness, SEG_BOXLIST* out) {
  const int32_t n = box.x1 - box.x0 + 1;
  int32_t* counts = static_cast<int32_t*>(std::malloc(size_t(n) * 6 * sizeof(int32_t)));
  uint8_t* inside = static_cast<uint8_t*>(std::calloc(size_t(cc->lastLabel) + 1, 1));
  int32_t* queue = static_cast<int32_t*>(std::malloc(size_t(2 * n + 2) * 2 * sizeof(int32_t)));
  bool ok = counts && inside && queue;
  if (ok) {
    for (int32_t l = 2; l <= cc->lastLabel; ++l) {
      const SEG_CBOX& b = cc->labelBox[l];
      inside[l] = b.x0 >= box.x0 && b.x1 <= box.x1 && b.y0 >= box.y0 && b.y1 <= box.y1;
    }
    SEG_PROFILE p{counts, counts + n, counts + 2 * n, counts + 3 * n, counts + 4 * n, counts + 5 * n};
    SEG_columnProfile(cc, box, inside, &p);
    int32_t top = 0;
    queue[top++] = box.x0, queue[top++] = box.x1;
    auto finish = [&](int32_t a, int32_t b) {
      const SEG_CBOX t = SEG_tightenInner(cc, box, a, b, inside);
      return isEmpty(t) || SEG_boxListPush(out, t);
    };
    while (ok && top > 0) {
      const int32_t b = queue[--top], a = queue[--top];
      const int32_t col = SEG_findSplit(box, a, b, p);
      if (col < 0) {
        ok = finish(a, b);
        continue;
      }
      // Pieces shrink with every split, so the queue never holds more than the box's columns.
      if (col - a + 1 < SEG_PIECE_LENGTH * thickness) ok = finish(a, col);
      else queue[top++] = a, queue[top++] = col;
      if (ok && b - col + 1 >= SEG_PIECE_LENGTH * thickness) queue[top++] = col, queue[top++] = b;
      else if (ok) ok = finish(col, b);
    }
  }
  std::free(counts);
  std::free(inside);
  std::free(queue);
  return ok;
}

int32_t SEG_splitWide(const SEG_COMPONENTS* cc, SEG_BOXLIST* list, int32_t thickness) {
  SEG_BOXLIST out{};
  for (int32_t i = 0; i < list->count; ++i) {
    const SEG_CBOX& b = list->box[i];
    const bool wide = b.x1 - b.x0 + 1 >= SEG_SPLIT_LENGTH * thickness && b.y1 - b.y0 + 1 > SEG_SPLIT_HEIGHT_PX;
    if (!(wide ? splitBox(cc, b, thickness, &out) : SEG_boxListPush(&out, b))) {
      SEG_boxListFree(&out);
      return SEG_FULL;
    }
  }
  SEG_boxListFree(list);
  *list = out;
  SEG_packBoxes(list);
  return SEG_OK;
}

int32_t SEG_recutOverlaps(const SEG_COMPONENTS* cc, SEG_BOXLIST* list, int32_t thickness) {
  const int32_t n = list->count;
  for (int32_t i = 0; i + 1 < n; ++i) {
    SEG_CBOX a = list->box[i], b = list->box[i + 1];
    if (isEmpty(a) || isEmpty(b) || a.x1 - b.x0 + 1 <= SEG_RECUT_OVERLAP * thickness) continue;
    if (b.x1 <= a.x1 || b.x0 <= a.x0) continue;  // one inside the other: merging's business
    const SEG_CBOX middle{b.x0, a.x1, std::min(a.y0, b.y0), std::max(a.y1, b.y1)};
    const int32_t aEnd = a.x1;
    a.x1 = b.x0, b.x0 = aEnd;
    list->box[i] = SEG_tightenBox(cc, a);
    list->box[i + 1] = SEG_tightenBox(cc, b);
    if (!SEG_boxListPush(list, SEG_tightenBox(cc, middle))) return SEG_FULL;
  }
  SEG_packBoxes(list);
  return SEG_OK;
}

namespace {

struct Fragments {
  int32_t tallest, span, least, greatest;
};

// A low box, unless it is a dash: wide, flat and in the middle band.
bool isFragment(const SEG_CBOX& b, const Fragments& f, double limit, bool inclusive) {
  const int32_t h = b.y1 - b.y0;
  if (inclusive ? h > limit : h >= limit) return false;
  const bool dash = (b.x1 - b.x0) >= 1.5 * h && b.y0 > f.least + f.span / 5.0 && b.y1 < f.greatest - f.span / 5.0;
  return !dash;
}

bool touches(const SEG_CBOX& a, const SEG_CBOX& b) { return a.x0 <= b.x1 + 1 && b.x0 <= a.x1 + 1; }

int32_t previousBox(const SEG_BOXLIST* list, int32_t i) {
  while (--i >= 0 && isEmpty(list->box[i])) {}
  return i;
}
int32_t nextBox(const SEG_BOXLIST* list, int32_t i) {
  while (++i < list->count && isEmpty(list->box[i])) {}
  return i < list->count ? i : -1;
}

// First pass: every low box goes to the neighbour it most likely belongs to.
int32_t firstTarget(const SEG_BOXLIST* list, int32_t i, int32_t p, int32_t n, const Fragments& f) {
  if (p < 0 || n < 0) return p < 0 ? n : p;
  const SEG_CBOX &b = list->box[i], &P = list->box[p], &N = list->box[n];
  const double bandTop = f.least + f.span / 4.0, bandBottom = f.greatest - f.span / 4.0;
  const bool central = b.y1 > bandTop && b.y0 < bandBottom;
  const int32_t gapP = b.x0 - P.x1, gapN = N.x0 - b.x1, lenP = P.x1 - P.x0, lenN = N.x1 - N.x0;
  if (gapN < gapP) return (gapP >= f.tallest / 5.0 || (lenN <= 3 * lenP && central)) ? n : p;
  return (gapN < f.tallest / 5.0 && 3 * lenN < lenP && central) ? n : p;
}

// Second pass: a low box joins only a neighbour it touches along the line.
int32_t secondTarget(const SEG_BOXLIST* list, int32_t i, int32_t p, int32_t n, const Fragments& f) {
  const SEG_CBOX& b = list->box[i];
  const bool tp = p >= 0 && touches(b, list->box[p]), tn = n >= 0 && touches(b, list->box[n]);
  if (p < 0 || n < 0) return (p >= 0 && tp) ? p : (n >= 0 && tn) ? n : -1;
  if (tp) return (!tn && list->box[n].x0 > b.x1 + f.span / 4.0) ? p : -1;
  if (tn) return list->box[p].x1 < b.x0 - f.span / 4.0 ? n : -1;
  return -1;
}

}  // namespace

void SEG_mergeFragments(SEG_BOXLIST* list) {
  if (list->count == 0) return;
  Fragments f{0, 0, list->box[0].y0, list->box[0].y1};
  for (int32_t i = 0; i < list->count; ++i) {
    const SEG_CBOX& b = list->box[i];
    f.tallest = std::max(f.tallest, b.y1 - b.y0);
    f.least = std::min(f.least, b.y0), f.greatest = std::max(f.greatest, b.y1);
  }
  f.span = f.greatest - f.least;
  if (f.span == 0) return;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const double limit = pass == 0 ? f.tallest / 4.0 : f.tallest / 3.0;
    for (int32_t i = 0; i < list->count; ++i) {
      if (isEmpty(list->box[i]) || !isFragment(list->box[i], f, limit, pass == 1)) continue;
      const int32_t p = previousBox(list, i), n = nextBox(list, i);
      const int32_t to = pass == 0 ? firstTarget(list, i, p, n, f) : secondTarget(list, i, p, n, f);
      if (to < 0) continue;
      list->box[to] = unite(list->box[to], list->box[i]);
      list->box[i] = SEG_CBOX{};
    }
    SEG_packBoxes(list);
  }
}

// Fills the label matrix from the image over the line's box; null without memory.
static int32_t* fillMatrix(const SEG_LINE* line, const SEG_IMAGE* im, int32_t* width, int32_t* height) {
  const int32_t thickness = std::abs(int32_t(line->thickness));
  const int32_t length = std::abs(line->lineEnd - line->lineStart) + 1;
  const int32_t start = std::min(line->lineStart, line->lineEnd);
  *width = length + 3, *height = thickness + 2;
  if (int64_t(*width) * *height > INT32_MAX) return nullptr;  // cells are indexed in 32 bits
  int32_t* m = static_cast<int32_t*>(std::calloc(size_t(*width) * size_t(*height), sizeof(int32_t)));
  if (!m) return nullptr;
  for (int32_t r = 0; r < thickness; ++r) {
    const int32_t y = line->crossStart + r;
    if (y < 0 || y >= im->height) continue;
    const uint8_t* row = im->bits + int64_t(y) * im->stride;
    for (int32_t c = 0; c < length; ++c) {
      const int32_t x = start + c;
      if (x >= 0 && x < im->width && ((row[x >> 3] >> (7 - (x & 7))) & 1))
        m[int64_t(r + 1) * *width + c + 1] = 1;
    }
  }
  return m;
}

// One corner box per label, in matrix cells.
static bool labelBoxes(SEG_COMPONENTS* cc) {
  cc->labelBox = static_cast<SEG_CBOX*>(std::calloc(size_t(cc->lastLabel) + 1, sizeof(SEG_CBOX)));
  if (!cc->labelBox) return false;
  for (int32_t r = 0; r < cc->height; ++r)
    for (int32_t c = 0; c < cc->width; ++c) {
      const int32_t l = cc->matrix[int64_t(r) * cc->width + c];
      if (l < 2) continue;
      SEG_CBOX& b = cc->labelBox[l];
      b = isEmpty(b) ? SEG_CBOX{c, c, r, r} : unite(b, SEG_CBOX{c, c, r, r});
    }
  return true;
}

int32_t SEG_componentBoxes(const SEG_LINE* line, const SEG_IMAGE* image, SEG_BOXLIST* out) {
  *out = SEG_BOXLIST{};
  SEG_COMPONENTS cc{};
  cc.matrix = fillMatrix(line, image, &cc.width, &cc.height);
  int32_t st = cc.matrix ? SEG_traceComponents(cc.matrix, cc.width, cc.height, &cc.lastLabel) : SEG_FULL;
  if (st == SEG_OK && cc.lastLabel >= 2) {
    st = labelBoxes(&cc) ? SEG_OK : SEG_FULL;
    for (int32_t l = 2; st == SEG_OK && l <= cc.lastLabel; ++l)
      if (!SEG_boxListPush(out, cc.labelBox[l])) st = SEG_FULL;
  }
  const int32_t thickness = std::abs(int32_t(line->thickness));
  if (st == SEG_OK && out->count > 0) {
    SEG_packBoxes(out);
    SEG_mergeOverlaps(out);
    st = SEG_splitWide(&cc, out, thickness);
  }
  if (st == SEG_OK && out->count > 0) {
    SEG_mergeOverlaps(out);
    st = SEG_recutOverlaps(&cc, out, thickness);
  }
  if (st == SEG_OK) SEG_mergeFragments(out);
  std::free(cc.matrix);
  std::free(cc.labelBox);
  if (st != SEG_OK) {
    SEG_boxListFree(out);
    return st;
  }
  // Matrix cells to image pixels.
  const int32_t start = std::min(line->lineStart, line->lineEnd);
  for (int32_t i = 0; i < out->count; ++i) {
    SEG_CBOX& b = out->box[i];
    b = SEG_CBOX{start + b.x0 - 1, start + b.x1 - 1, line->crossStart + b.y0 - 1, line->crossStart + b.y1 - 1};
  }
  return SEG_OK;
}

int32_t SEG_cutComponents(SEG_LINE* line) {
  SEG_AREA* area = SEG_areaOf(line);
  SEG_BOXLIST boxes{};
  if (SEG_componentBoxes(line, &area->image, &boxes) != SEG_OK) return SEG_FULL;
  const int32_t* t = area->thresholds.t;
  SEG_CHAR* prev = SEG_lastChar(line);
  int32_t least = prev ? line->lineStart : line->lineEnd, greatest = prev ? line->lineEnd : line->lineStart;
  int32_t tallest = prev ? line->tallest : 0, made = 0, dropped = 0, result = SEG_OK;
  for (int32_t i = 0; i < boxes.count; ++i) {
    const SEG_CBOX& b = boxes.box[i];
    const int32_t w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
    if (((w <= t[5] && h <= t[5]) || w > t[1]) &&
        SEG_keepBox(area->image.bits, area->image.stride, b.x0, b.y0, w, h, t[4]) == 0) {
      ++dropped;
      continue;
    }
    SEG_CHAR* c = SEG_appendChar(area, line, prev);
    if (!c) {
      result = SEG_FULL;
      break;
    }
    c->coarse = 0;
    c->x = uint16_t(b.x0), c->y = uint16_t(b.y0), c->width = uint16_t(w), c->height = uint16_t(h);
    c->length = uint16_t(w);
    if (prev) {
      c->gap = int16_t(b.x0 - (prev->x + prev->width));
      c->centreDistance = uint16_t((b.x0 + w / 2) - (prev->x + prev->width / 2));
    } else {
      c->gap = int16_t(SEG_NONE);
      c->centreDistance = 0;
    }
    least = std::min(least, b.x0), greatest = std::max(greatest, b.x1), tallest = std::max(tallest, h);
    prev = c;
    ++made;
  }
  SEG_boxListFree(&boxes);
  if (made > 0 || result == SEG_FULL) {
    if (least <= greatest) line->lineStart = int16_t(least), line->lineEnd = int16_t(greatest);
    if (tallest) line->tallest = int16_t(tallest);
  }
  if (result == SEG_FULL) return SEG_FULL;
  if (made > 0) return SEG_OK;
  return dropped > 0 ? SEG_NOISE : SEG_NOTHING;
}
