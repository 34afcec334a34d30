// imageprep/skew_refine.cpp: fine measurement of slopes on the ink projection; the image, its
// content, the line direction and a clustered slope in, a slope to about 0.02 degrees out.
//
//   SKW_openProjector, SKW_closeProjector  the ink cells of each direction, made on first use
//   SKW_refineSlope   local search of the sheared ink projection around a clustered slope
//   SKW_searchSlope   the same over the whole range, where the window estimates are weak
//   SKW_addColumn_sse2 / SKW_addColumn_scalar   the projection's inner loop
//
// Why: every window estimate is a whole-pixel shift over at most one inch (F2), so each is
// quantised to about 0.3 degrees at 200 dpi, and the cluster rule picks one quantisation level.
// The clustered slope is robust but coarse; here it is sharpened over the whole content.
// Method: the ink of the content (found without the margin trim) is counted in cells of one pixel
// across the lines and 32 pixels along them. For a candidate slope each column of cells is
// shifted across by the slope times its distance from the centre, and the cells are summed into
// a projection across the lines. Text lines line up in the projection when the slope is right,
// so the sum of squares of the projection peaks there. The search covers +-0.024 around the
// clustered slope (about four of its quantisation steps) in steps of 0.002, then +-0.002 around
// the best in steps of 0.0004 and +-0.0004 in steps of 0.0001; a parabola through the best three
// gives the result. When the first stage's best lies on its border (the clustered slope was off,
// or nothing lines up) the clustered slope stands. The whole-range search starts with +-0.24
// (13.5 degrees, so that pages beyond the detector's 10 degrees are still told apart) in steps of
// 0.008 on merged cells (a text line's peak is about +-0.006 wide, so no peak is stepped over).
// The contrast handed back, n x sum(p^2) / sum(p)^2 over the projection p, is 1 for ink
// spread flat and grows as the ink gathers into lines; the detector compares directions by it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imageprep/skew_internal.h"
#include "platform/ptime.h"

inline constexpr int32_t CELL_PX = 32;
inline constexpr double COARSE_SPAN = 0.024;
inline constexpr double COARSE_STEP = 0.002;
inline constexpr double MEDIUM_SPAN = 0.002;
inline constexpr double MEDIUM_STEP = 0.0004;
inline constexpr double FINE_SPAN = 0.0004;
inline constexpr double FINE_STEP = 0.0001;
inline constexpr double SEARCH_SPAN = 0.24;  // the detector's +-10 degrees and beyond (11310)
inline constexpr double SEARCH_STEP = 0.008;
inline constexpr double MAX_SLOPE = 0.3;     // beyond the detector's +-10 degrees with margin
inline constexpr int32_t MAX_HALF_STEPS = 63;

void SKW_addColumn_scalar(uint16_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t u = 0; u < n; ++u) dst[u] = static_cast<uint16_t>(dst[u] + src[u]);
}

#if defined(__SSE2__)
void SKW_addColumn_sse2(uint16_t* dst, const uint8_t* src, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  int32_t u = 0;
  for (; u + 16 <= n; u += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + u));
    __m128i* d = reinterpret_cast<__m128i*>(dst + u);
    _mm_storeu_si128(d, _mm_add_epi16(_mm_loadu_si128(d), _mm_unpacklo_epi8(v, zero)));
    _mm_storeu_si128(d + 1, _mm_add_epi16(_mm_loadu_si128(d + 1), _mm_unpackhi_epi8(v, zero)));
  }
  SKW_addColumn_scalar(dst + u, src + u, n - u);
}
#endif

// Chosen once, from the processor's features.
static SKW_ADD_COLUMN_FN chooseAddColumn() {
#if defined(__SSE2__)
  if (PF_cpuFeatures() & PF_CPU_SSE2) return SKW_addColumn_sse2;
#endif
  return SKW_addColumn_scalar;
}
static const SKW_ADD_COLUMN_FN skwAddColumn = chooseAddColumn();

namespace {

// Cells: ng columns along the lines of nu cells across, column-major (one column contiguous).
struct Cells {
  uint8_t* counts = nullptr;
  int32_t nu = 0;
  int32_t ng = 0;
  uint16_t* projection = nullptr;
  int32_t margin = 0;  // largest shift of a column, in cells
  int32_t unit = 1;    // pixels across per cell
  int64_t ink = 0;     // sum of all counts
};

bool cellsHorizontal(const SKW_IMAGE& img, const SKW_RECT& r, Cells& c) {
  constexpr int32_t cellBytes = CELL_PX / 8;
  const int32_t firstByte = r.x / 8, bytes = (r.x + r.width - 1) / 8 - firstByte + 1;
  c.nu = r.height;
  c.ng = (bytes + cellBytes - 1) / cellBytes;
  c.counts = new (std::nothrow) uint8_t[static_cast<size_t>(c.nu) * c.ng]();
  if (!c.counts) return false;
  for (int32_t u = 0; u < c.nu; ++u) {
    const uint8_t* row = img.bits + static_cast<int64_t>(r.y + u) * img.stride + firstByte;
    for (int32_t g = 0; g < c.ng; ++g) {
      const uint8_t* cell = row + g * cellBytes;
      const int32_t n = std::min(cellBytes, bytes - g * cellBytes);
      if (n == cellBytes) {
        uint32_t word;
        std::memcpy(&word, cell, sizeof word);
        if (!word) continue;  // most of a page is white
      }
      int32_t ink = 0;
      for (int32_t b = 0; b < n; ++b) ink += SKW_BIT_COUNT[cell[b]];
      c.counts[static_cast<size_t>(g) * c.nu + u] = static_cast<uint8_t>(ink);
    }
  }
  return true;
}

// The 8 pixels of a byte as 8 bytes of 0 or 1, leftmost first in memory: one add of this word
// counts a byte's pixels into 8 cells at once (a cell holds at most 32, so no byte carries).
struct SpreadTable {
  uint64_t v[256];
  constexpr SpreadTable() : v() {
    for (uint32_t i = 0; i < 256; ++i)
      for (uint32_t k = 0; k < 8; ++k)
        if (i & (0x80u >> k)) v[i] |= uint64_t{1} << (8 * k);
  }
};
constexpr SpreadTable spread{};

// Across the vertical lines the cells are pixel columns, taken on whole bytes of the rectangle.
bool cellsVertical(const SKW_IMAGE& img, const SKW_RECT& r, Cells& c) {
  const int32_t firstByte = r.x / 8, bytes = (r.x + r.width - 1) / 8 - firstByte + 1;
  c.nu = 8 * bytes;
  c.ng = (r.height + CELL_PX - 1) / CELL_PX;
  c.counts = new (std::nothrow) uint8_t[static_cast<size_t>(c.nu) * c.ng]();
  if (!c.counts) return false;
  for (int32_t v = 0; v < r.height; ++v) {
    const uint8_t* row = img.bits + static_cast<int64_t>(r.y + v) * img.stride + firstByte;
    uint8_t* col = c.counts + static_cast<size_t>(v / CELL_PX) * c.nu;
    for (int32_t b = 0; b < bytes; ++b) {
      if (!row[b]) continue;
      uint64_t sum = 0;
      std::memcpy(&sum, col + 8 * b, 8);
      sum += spread.v[row[b]];
      std::memcpy(col + 8 * b, &sum, 8);
    }
  }
  return true;
}

// A projection entry sums at most one cell per column, each at most CELL_PX x unit pixels: the
// 16-bit sums hold every page up to 65,535 pixels along the lines (32,767 for merged cells);
// beyond that the slope is left unsharpened.
bool fitsSixteenBits(const Cells& c) {
  return static_cast<int64_t>(c.ng) * CELL_PX * c.unit <= UINT16_MAX;
}

// Sum of squares of the projection with column g shifted by round(k x its distance from the
// centre) cells.
double score(Cells& c, double k) {
  const double centre = (c.ng - 1) / 2.0;
  const double perCell = k * CELL_PX / c.unit;
  const int32_t reach = static_cast<int32_t>(std::fabs(perCell) * (centre + 1)) + 1;
  const int32_t lo = std::max(c.margin - reach, 0);
  const int32_t hi = std::min(c.margin + c.nu + reach, c.nu + 2 * c.margin);
  std::memset(c.projection + lo, 0, sizeof(uint16_t) * static_cast<size_t>(hi - lo));
  for (int32_t g = 0; g < c.ng; ++g) {
    const int32_t off = static_cast<int32_t>(std::floor(perCell * (g - centre) + 0.5));
    skwAddColumn(c.projection + c.margin + off, c.counts + static_cast<size_t>(g) * c.nu, c.nu);
  }
  int64_t sum = 0;
  for (int32_t i = lo; i < hi; ++i) sum += static_cast<int64_t>(c.projection[i]) * c.projection[i];
  return static_cast<double>(sum);
}

// Two cells across merged into one: half the work where the steps are coarse (0.002 and more)
// and need no finer cells.
bool halveCells(const Cells& c, Cells& h) {
  h.nu = c.nu / 2;
  h.ng = c.ng;
  h.unit = 2 * c.unit;
  h.ink = c.ink;
  h.margin = c.margin / 2 + 1;
  h.counts = new (std::nothrow) uint8_t[static_cast<size_t>(h.nu) * h.ng];
  h.projection = new (std::nothrow) uint16_t[static_cast<size_t>(h.nu) + 2 * h.margin];
  if (!h.counts || !h.projection || h.nu < 1 || !fitsSixteenBits(h)) return false;
  for (int32_t g = 0; g < h.ng; ++g) {
    const uint8_t* src = c.counts + static_cast<size_t>(g) * c.nu;
    uint8_t* dst = h.counts + static_cast<size_t>(g) * h.nu;
    for (int32_t u = 0; u < h.nu; ++u) dst[u] = static_cast<uint8_t>(src[2 * u] + src[2 * u + 1]);
  }
  return true;
}

// Best of the candidates centre + i x step, |i| <= span / step. Small slope changes move no
// column by a whole cell, so the scores form plateaus: the middle of the best plateau is taken.
// *edge when the plateau touches the outermost candidate; *single when it is one candidate, with
// the scores of its neighbours in nb for the parabola.
double bestOf(Cells& c, double sign, double centre, double span, double step, bool* edge,
              bool* single, double* nb) {
  const int32_t half = std::min(static_cast<int32_t>(std::lround(span / step)), MAX_HALF_STEPS);
  double scores[2 * MAX_HALF_STEPS + 1] = {};
  int32_t bestI = -half;
  for (int32_t i = -half; i <= half; ++i) {
    scores[i + half] = score(c, sign * (centre + i * step));
    if (scores[i + half] > scores[bestI + half]) bestI = i;
  }
  int32_t last = bestI;
  while (last < half && scores[last + 1 + half] == scores[bestI + half]) ++last;
  *edge = bestI == -half || last == half;
  *single = last == bestI;
  nb[0] = bestI > -half ? scores[bestI + half - 1] : scores[bestI + half];
  nb[1] = scores[bestI + half];
  nb[2] = bestI < half ? scores[bestI + half + 1] : scores[bestI + half];
  return centre + 0.5 * (bestI + last) * step;
}

bool makeCells(const SKW_IMAGE& img, const SKW_RECT& rect, int32_t direction, Cells& c) {
  if (!(direction ? cellsVertical(img, rect, c) : cellsHorizontal(img, rect, c))) return false;
  for (size_t i = 0; i < static_cast<size_t>(c.nu) * c.ng; ++i) c.ink += c.counts[i];
  c.margin = static_cast<int32_t>((MAX_SLOPE + SEARCH_SPAN) * c.ng * CELL_PX / 2) + 2;
  c.projection = new (std::nothrow) uint16_t[static_cast<size_t>(c.nu) + 2 * c.margin];
  return c.projection != nullptr && c.ng >= 2 && fitsSixteenBits(c);
}

void freeCells(Cells& c) {
  delete[] c.projection;
  delete[] c.counts;
}

// Projection contrast n x sum(p^2) / sum(p)^2 at the slope: 1 for flat ink, larger the more the
// ink gathers in lines.
double contrastAt(Cells& c, double sign, double slope) {
  const double sq = score(c, sign * slope);
  const double total = static_cast<double>(c.ink);
  return total > 0 ? sq * c.nu / (total * total) : 0;
}

// Horizontal lines keep y + s x constant, vertical ones x - s y (both with the detector's sign of
// the slope).
double signOf(int32_t direction) { return direction ? -1.0 : 1.0; }

double refineIn(Cells& c, const Cells* half, int32_t direction, double slope, double* contrast) {
  const double sign = signOf(direction);
  bool edge = false, single = false;
  double nb[3];
  double result = slope;
  double best = bestOf(half ? *const_cast<Cells*>(half) : c, sign, slope, COARSE_SPAN,
                       COARSE_STEP, &edge, &single, nb);
  if (!edge) {
    best = bestOf(c, sign, best, MEDIUM_SPAN, MEDIUM_STEP, &edge, &single, nb);
    best = bestOf(c, sign, best, FINE_SPAN, FINE_STEP, &edge, &single, nb);
    const double denom = nb[0] - 2 * nb[1] + nb[2];
    double offset = 0;
    if (single && denom < 0) offset = 0.5 * (nb[0] - nb[2]) / denom;
    result = best + std::fmax(-0.5, std::fmin(0.5, offset)) * FINE_STEP;
  }
  *contrast = contrastAt(c, sign, result);
  return result;
}

struct CellPair {
  Cells full;
  Cells half;  // two cells across merged: the coarse stages
  bool made = false;
  bool ok = false;
  bool halved = false;
};

CellPair* cellsFor(SKW_PROJECTOR* pr, int32_t direction) {
  CellPair*& pair = reinterpret_cast<CellPair*&>(pr->cells[direction ? 1 : 0]);
  if (!pair) {
    pair = new (std::nothrow) CellPair;
    if (!pair) return nullptr;
  }
  if (!pair->made) {
    pair->made = true;
    pair->ok = makeCells(pr->image, pr->content, direction, pair->full);
    pair->halved = pair->ok && halveCells(pair->full, pair->half);
  }
  return pair->ok ? pair : nullptr;
}

}  // namespace

void SKW_openProjector(SKW_PROJECTOR* pr, const SKW_IMAGE& image, const SKW_RECT& rect,
                       const SKW_RECT& content) {
  pr->image = image;
  pr->rect = rect;
  pr->content = content;
  pr->cells[0] = pr->cells[1] = nullptr;
}

void SKW_closeProjector(SKW_PROJECTOR* pr) {
  for (void*& p : pr->cells) {
    CellPair* pair = static_cast<CellPair*>(p);
    if (pair) {
      freeCells(pair->half);
      freeCells(pair->full);
    }
    delete pair;
    p = nullptr;
  }
}

double SKW_refineSlope(SKW_PROJECTOR* pr, int32_t direction, double slope, double* contrast) {
  *contrast = 0;
  if (!(std::fabs(slope) < MAX_SLOPE)) return slope;
  CellPair* pair = cellsFor(pr, direction);
  if (!pair) return slope;
  return refineIn(pair->full, pair->halved ? &pair->half : nullptr, direction, slope, contrast);
}

double SKW_searchSlope(SKW_PROJECTOR* pr, int32_t direction, double* contrast) {
  *contrast = 0;
  CellPair* pair = cellsFor(pr, direction);
  if (!pair) return 0;
  bool edge = false, single = false;
  double nb[3];
  Cells& coarse = pair->halved ? pair->half : pair->full;
  const double start = bestOf(coarse, signOf(direction), 0, SEARCH_SPAN, SEARCH_STEP, &edge,
                              &single, nb);
  return refineIn(pair->full, pair->halved ? &pair->half : nullptr, direction, start, contrast);
}
