// compose/cmc_screen.cpp: the rules that keep boxes which are not characters (picture
// fragments, colour blobs, rules and filled blocks, halftone) out of the colour estimation and
// the masks: the spread of the box sizes of a region, chroma variance, fill and long solid runs
// of one box, lines that mix accepted and rejected boxes, and the contour count of complex shapes
// (after the sampling). An excluded component keeps its reason; the valid count drops for it.
//
// Functions: CMC_screenRegionShape, CMC_histVariance, CMC_screenComponent, CMC_chromaVariance,
// CMC_applyMixedLineRule, CMC_markComplexComponents, CMC_countContours, CMC_unpackBits.
#include <cstdlib>

#include "compose/cmp_stages.h"

namespace {

struct SpreadRule {
  int32_t one, other, ratioBelow;
};
// A region whose box widths or heights spread this much is not text.
constexpr SpreadRule kSpreadRules[] = {{7000, 500, 50}, {2500, 100, 33}, {1500, 50, 20}, {500, 300, 12}};
inline constexpr int32_t kSpreadAlways = 10000;

inline constexpr int32_t kChromaLimit = 200;
inline constexpr int32_t kNoInteriorVariance = 999;

bool isSmall(int64_t w, int64_t h, int64_t dpi) {
  return (30 * w < dpi && 30 * h < dpi) || (60 * w < dpi && 15 * h < dpi) ||
         (60 * h < dpi && 15 * w < dpi);
}

// Long solid rows: a counter grows by 10 an ink pixel and restarts at every white one; each time
// it would pass 9 w it counts a long run and starts again.
int32_t longRuns(const CMP_IMAGE* bilevel, const CMC_COMPONENT& c) {
  int32_t runs = 0;
  for (int32_t y = c.y; y < c.y + c.h; ++y) {
    int64_t counter = 0;
    for (int32_t x = c.x; x < c.x + c.w; ++x) {
      if (!CMP_bit(bilevel, x, y)) {
        counter = 0;
        continue;
      }
      counter += 10;
      if (counter > 9ll * c.w) {
        ++runs;
        counter = 0;
      }
    }
  }
  return runs;
}

// The four corners of a 2 x 2 window: the corner counts when its upper pixels are alike and
// exactly one lower pixel is ink, or when ink lies on one diagonal only.
bool takesLabels(int ul, int ur, int ll, int lr) {
  if (ul == ur && (ll ^ lr)) return true;
  return (ul && lr && !ur && !ll) || (ur && ll && !ul && !lr);
}

int32_t findRoot(int32_t* parent, int32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Pieces of one colour in a framed byte grid (gw x gh): ink 8-connected, white 4-connected.
// White pieces touching the frame are not counted.
int32_t countPieces(const uint8_t* grid, int32_t gw, int32_t gh, uint8_t colour, int32_t* label,
                    int32_t* parent) {
  const int64_t cells = int64_t{gw} * gh;
  for (int64_t i = 0; i < cells; ++i) label[i] = -1;
  int32_t next = 0;
  const bool eight = colour == 1;
  auto join = [&](int32_t a, int32_t b) {
    a = findRoot(parent, a), b = findRoot(parent, b);
    if (a != b) parent[a < b ? b : a] = a < b ? a : b;
  };
  for (int32_t y = 0; y < gh; ++y)
    for (int32_t x = 0; x < gw; ++x) {
      const int64_t i = int64_t{y} * gw + x;
      if (grid[i] != colour) continue;
      int32_t own = -1;
      const int32_t nb[4][2] = {{-1, 0}, {0, -1}, {-1, -1}, {1, -1}};
      for (int k = 0; k < (eight ? 4 : 2); ++k) {
        const int32_t nx = x + nb[k][0], ny = y + nb[k][1];
        if (nx < 0 || ny < 0 || nx >= gw) continue;
        const int64_t j = int64_t{ny} * gw + nx;
        if (grid[j] != colour) continue;
        if (own < 0) own = label[j];
        else join(own, label[j]);
      }
      if (own < 0) {
        own = next;
        parent[next] = next;
        ++next;
      }
      label[i] = own;
    }
  int32_t pieces = 0;
  // For white the frame's piece (label of cell 0) is the outside.
  const int32_t outside = colour == 0 ? findRoot(parent, label[0]) : -1;
  for (int32_t k = 0; k < next; ++k)
    if (findRoot(parent, k) == k && k != outside) ++pieces;
  return pieces;
}

}  // namespace

void CMC_unpackBits(uint8_t* out, const uint8_t* row, int32_t firstByte, int32_t lastByte,
                    int32_t firstBit, int32_t lastBit) {
  int32_t n = 0;
  for (int32_t b = firstByte; b <= lastByte; ++b) {
    const int32_t from = b == firstByte ? firstBit : 0, to = b == lastByte ? lastBit : 7;
    for (int32_t k = from; k <= to; ++k) out[n++] = (row[b] >> (7 - k)) & 1;
  }
}

int32_t CMC_histVariance(const uint32_t* histogram, uint32_t count) {
  if (count == 0) return 0;
  uint64_t s1 = 0, s2 = 0;
  for (uint32_t i = 1; i < 256; ++i) {
    s1 += uint64_t{histogram[i]} * i;
    s2 += uint64_t{histogram[i]} * i * i;
  }
  const double n = count, m = static_cast<double>(s1) / n;
  return static_cast<int32_t>(static_cast<double>(s2) / n - m * m);
}

int32_t CMC_screenRegionShape(CMC_CTX* ctx, const uint8_t* record, uint8_t* scratch) {
  const int64_t dpi = ctx->bilevel->dpi;
  const int64_t w = rdLe16(record + DAOF_R_WIDTH), h = rdLe16(record + DAOF_R_HEIGHT);
  if ((50 * w <= dpi && 50 * h <= dpi) || w >= 8 * h || h >= 8 * w) return 0;
  if (ctx->compCount < 2 || ctx->compCount > 29) return 0;
  int32_t W = 1, H = 1, small = 0;
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    const CMC_COMPONENT& c = ctx->comps[i];
    if (c.w > W) W = c.w;
    if (c.h > H) H = c.h;
    if (isSmall(c.w, c.h, dpi)) ++small;
  }
  uint32_t* hw = reinterpret_cast<uint32_t*>(scratch);
  uint32_t* hh = hw + 256;
  std::memset(hw, 0, 2 * 256 * sizeof(uint32_t));
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    const CMC_COMPONENT& c = ctx->comps[i];
    ++hw[c.w < 256 ? c.w : static_cast<int64_t>(c.w) * 255 / W];
    ++hh[c.h < 256 ? c.h : static_cast<int64_t>(c.h) * 255 / H];
  }
  const uint32_t n = static_cast<uint32_t>(ctx->compCount);
  const int32_t vw = CMC_histVariance(hw, n), vh = CMC_histVariance(hh, n);
  const uint32_t longer = static_cast<uint32_t>(w > h ? w : h), shorter = static_cast<uint32_t>(w > h ? h : w);
  const int32_t r = shorter ? static_cast<int32_t>(10 * longer / shorter) : INT32_MAX;
  bool spread = vw >= kSpreadAlways || vh >= kSpreadAlways;
  for (const SpreadRule& s : kSpreadRules)
    spread = spread || (((vw >= s.one && vh >= s.other) || (vh >= s.one && vw >= s.other)) && r < s.ratioBelow);
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    CMC_COMPONENT& c = ctx->comps[i];
    const int64_t cw = c.w, ch = c.h;
    if (spread) {
      CMC_exclude(ctx, &c, CMC_R_SPREAD);
    } else if (ctx->compCount < 2 * small) {
      const bool keep = (30 * cw >= dpi || 30 * ch >= dpi) && (50 * cw > dpi || 15 * ch >= dpi) &&
                        (50 * ch > dpi || 15 * cw >= dpi);
      if (!keep) CMC_exclude(ctx, &c, CMC_R_SMALL);
    }
  }
  return 0;
}

void CMC_chromaVariance(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, CMC_COMPONENT* c,
                        uint8_t* scratch) {
  uint32_t* hcb = reinterpret_cast<uint32_t*>(scratch);
  uint32_t* hcr = hcb + 256;
  std::memset(scratch, 0, 3 * 256 * sizeof(uint32_t));
  const bool half = page->dpi != bilevel->dpi;
  uint32_t counted = 0;
  for (int32_t y = c->y + 1; y <= c->y + c->h - 2; ++y)
    for (int32_t x = c->x + 1; x <= c->x + c->w - 2; ++x) {
      bool solid = true;
      for (int32_t dy = -1; dy <= 1 && solid; ++dy)
        for (int32_t dx = -1; dx <= 1 && solid; ++dx) solid = CMP_bit(bilevel, x + dx, y + dy);
      if (!solid) continue;
      const uint8_t* p = CMC_pagePixel(page, x, y, half);
      const int32_t B = p[0], G = p[1], R = p[2];
      ++hcb[(((B + 256) * 128 - 85 * G - 43 * R) >> 8) & 0xFF];
      ++hcr[(((R + 256) * 128 - 107 * G - 21 * B) >> 8) & 0xFF];
      ++counted;
    }
  c->interior = counted;
  if (counted == 0) {
    const int32_t v = c->w < 61 && c->h < 31 ? 0 : kNoInteriorVariance;
    c->cbVariance = c->crVariance = v;
    return;
  }
  c->cbVariance = CMC_histVariance(hcb, counted);
  c->crVariance = CMC_histVariance(hcr, counted);
}

int32_t CMC_screenComponent(CMC_CTX* ctx, uint8_t* scratch, CMC_COMPONENT* c) {
  if (c->reason) return 0;
  const int64_t dpi = ctx->bilevel->dpi, w = c->w, h = c->h;
  const bool big = (w > 50 * dpi / 300 && h > 20 * dpi / 300) || (h > 50 * dpi / 300 && w > 20 * dpi / 300);
  if (big) {
    CMC_chromaVariance(ctx->page, ctx->bilevel, c, scratch);
    if (c->cbVariance > kChromaLimit || c->crVariance > kChromaLimit) {
      CMC_exclude(ctx, c, CMC_R_CHROMA);
      return 0;
    }
  }
  const int64_t N = CMC_countInk(ctx->bilevel, c->x, c->y, c->w, c->h);
  c->fill = c->area ? static_cast<int32_t>(100 * N / c->area) : 0;
  if (w > 2 * h && 300 * w > 150 * dpi) {
    if (10 * N > 8 * w * h) {
      CMC_exclude(ctx, c, CMC_R_FILLED_WIDE);
    } else {
      const int32_t runs = longRuns(ctx->bilevel, *c);
      if (runs > (10 * N > 6 * w * h ? 4 : 15)) {
        CMC_exclude(ctx, c, CMC_R_LONG_RUNS);
        return 0;
      }
    }
  }
  if (3 * h <= dpi || 3 * w <= dpi) return 0;
  if (10 * N > 9 * w * h || (10 * N > 8 * w * h && 2 * h > dpi && 2 * w > dpi))
    CMC_exclude(ctx, c, CMC_R_FILLED_LARGE);
  return 0;
}

void CMC_applyMixedLineRule(CMC_CTX* ctx) {
  for (int32_t l = 0; l < ctx->lineCount; ++l) {
    const CMC_LINESTAT& ls = ctx->lines[l];
    int32_t changes = 0;
    for (int32_t i = static_cast<int32_t>(ls.first) + 1; i <= ls.last; ++i)
      if ((ctx->comps[i].reason != 0) != (ctx->comps[i - 1].reason != 0)) ++changes;
    if (changes <= 2) continue;
    for (int32_t i = static_cast<int32_t>(ls.first); i <= ls.last; ++i)
      if (ctx->comps[i].reason == 0) CMC_exclude(ctx, &ctx->comps[i], CMC_R_MIXED_LINE);
  }
}

void CMC_markComplexComponents(CMC_CTX* ctx) {
  const bool grey = ctx->page->code != CMP_CODE_RGB;
  const CMP_IMAGE* b = ctx->bilevel;
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    CMC_COMPONENT& c = ctx->comps[i];
    if (c.reason) continue;
    const CMC_LINESTAT& ls = *c.line;
    bool examine = ls.chars == 1;
    if (!examine) {
      examine = (ls.meanW && 10ll * c.w / ls.meanW >= 14) || (ls.meanH && 10ll * c.h / ls.meanH >= 14) ||
                (ls.meanArea && 10ll * c.area / ls.meanArea >= 12) || c.w > 40;
    }
    if (!examine) continue;
    const int32_t capacity = 3 * (c.w + c.h);
    const int32_t n = CMC_countContours(b->pixels, b->stride, c.x, c.y, c.w, c.h,
                                        reinterpret_cast<int16_t*>(ctx->scratch), capacity);
    c.contours = n;
    if (n == -1) {
      CMC_exclude(ctx, &c, CMC_R_LABELS);
    } else if (n > 80 || (n > 40 && (c.cbVariance > 30 || c.crVariance > 30)) || (n > 20 && c.w > 40) ||
               (n >= 11 && n <= 20 && c.w > 40 && grey)) {
      CMC_exclude(ctx, &c, CMC_R_COMPLEX);
    }
  }
}

// The number of contours: 8-connected pieces of ink plus holes (4-connected white areas that do
// not reach the box's border; outside the box is white). The label budget is that of a one-pass
// boundary labelling, which takes labels at the corners of takesLabels: a box needing
// capacity - 1 labels or more answers -1. The labels buffer is the caller's budget only; the count
// itself works in memory of its own (-1 when there is none).
int32_t CMC_countContours(const uint8_t* bits, int32_t stride, int32_t x, int32_t y, int32_t width,
                          int32_t height, int16_t* /*labels*/, int32_t capacity) {
  if (width < 1 || height < 1) return 0;
  const int32_t gw = width + 2, gh = height + 2;
  const int64_t cells = int64_t{gw} * gh;
  uint8_t* grid = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(cells), 1));
  if (!grid) return -1;
  bool ink = false;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* row = bits + static_cast<int64_t>(y + r) * stride;
    CMC_unpackBits(grid + int64_t{r + 1} * gw + 1, row, x >> 3, (x + width - 1) >> 3, x & 7,
                   (x + width - 1) & 7);
    for (int32_t c = 0; c < width && !ink; ++c) ink = grid[int64_t{r + 1} * gw + 1 + c];
  }
  if (!ink) {
    std::free(grid);
    return 0;
  }
  int64_t corners = 0;
  for (int32_t j = 1; j < gh; ++j)
    for (int32_t i = 1; i < gw; ++i) {
      const uint8_t* up = grid + int64_t{j - 1} * gw, *lo = grid + int64_t{j} * gw;
      corners += takesLabels(up[i - 1], up[i], lo[i - 1], lo[i]);
    }
  if (corners + 1 >= capacity) {
    std::free(grid);
    return -1;
  }
  int32_t* work = static_cast<int32_t*>(std::malloc(static_cast<size_t>(cells) * 2 * sizeof(int32_t)));
  if (!work) {
    std::free(grid);
    return -1;
  }
  const int32_t pieces = countPieces(grid, gw, gh, 1, work, work + cells) +
                         countPieces(grid, gw, gh, 0, work, work + cells);
  std::free(work);
  std::free(grid);
  return pieces;
}
