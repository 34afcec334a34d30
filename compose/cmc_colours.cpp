// compose/cmc_colours.cpp: the text colour or colours of one region from its valid components.
// Each component is sampled from the page image under the inner pixels of its strokes (away from
// the anti-aliased edges, and away from where a neighbour's box overlaps it); textured or graded
// components and complex shapes are excluded; then the components are grouped in luma/chroma
// space: the near-grey ones into one cluster, then on colour pages the coloured ones by the peaks
// of a 32 x 32 chroma histogram, in at most eight rounds. Clusters of nearly the same chroma share
// a colour number; at most eight colour numbers are allowed.
//
// Colour arithmetic is integer fixed point with 1/64 weights (CMC_toLumaChroma, CMC_toRgb).
//
// Functions: CMC_estimateColours, CMC_interiorMask, CMC_testSolidTexture, CMC_chromaCovariance,
// CMC_gatherNeutral, CMC_clusterChroma, CMC_refineCluster, CMC_checkColourUse,
// CMC_finishColours, CMC_toLumaChroma, CMC_toRgb.
#include <algorithm>
#include <cstdlib>

#include "compose/cmp_stages.h"

namespace {

inline constexpr int32_t kNeutralChroma2 = 18;   // Cb^2 + Cr^2 below this is grey
inline constexpr int32_t kSmallSide = 10;        // dots that follow their neighbour's colour
// A squared distance, like the other chroma limits here: 200 is a radius of about 14.
inline constexpr int32_t kRefineRadius2 = 200;
// The covariance is scaled by 1000, so this is 5 in units of histogram bins squared.
inline constexpr int32_t kGradedCovariance = 5000;
inline constexpr int32_t kGradedSide = 50;
// Caps a component's say in the histogram and the means, so one huge character cannot outvote a
// line of normal ones.
inline constexpr uint32_t kWeightMax = 255;

int32_t clampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int32_t absI(int32_t v) { return v < 0 ? -v : v; }

bool small(const CMC_COMPONENT& c) { return c.w <= kSmallSide && c.h <= kSmallSide; }

// Drops mask pixels that lie in the box of another valid component of this or a neighbouring
// line, unless that leaves none: a character takes its colour from its own pixels.
void dropOverlaps(const CMC_CTX* ctx, const CMC_COMPONENT& c, uint8_t* mask) {
  // Components are stored in line order, so the ranges of the previous, own and next line form one
  // span of indices, cut off at the first and last line.
  const CMC_LINESTAT* ls = c.line;
  const int32_t lo = ls->index > 0 ? static_cast<int32_t>(ctx->lines[ls->index - 1].first)
                                   : static_cast<int32_t>(ls->first);
  const int32_t hi = ls->index + 1 < static_cast<uint32_t>(ctx->lineCount)
                         ? ctx->lines[ls->index + 1].last
                         : ls->last;
  int64_t kept = 0, dropped = 0;
  for (int32_t j = lo; j <= hi; ++j) {
    const CMC_COMPONENT& o = ctx->comps[j];
    if (&o == &c || o.reason) continue;
    const int32_t x0 = std::max(c.x, o.x), x1 = std::min(c.x + c.w, o.x + o.w);
    const int32_t y0 = std::max(c.y, o.y), y1 = std::min(c.y + c.h, o.y + o.h);
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) {
        uint8_t& m = mask[int64_t{y - c.y} * c.w + (x - c.x)];
        if (m == 1) {
          // Overlapped pixels are marked 2 and not cleared at once, because it is known only after
          // all neighbours whether any pixel remains.
          m = 2;
          ++dropped;
        }
      }
  }
  if (dropped == 0) return;
  const int64_t cells = int64_t{c.w} * c.h;
  // If some pixels are still 1, the marked ones are dropped; if none are, they all return to 1, so
  // an overlap alone never leaves a component without samples.
  for (int64_t i = 0; i < cells; ++i) kept += mask[i] == 1;
  for (int64_t i = 0; i < cells; ++i)
    if (mask[i] == 2) mask[i] = kept ? 0 : 1;
}

// On colour pages the sums follow the page's byte order: blue, green, red.
struct Sums {
  uint64_t s[3] = {0, 0, 0};
  uint64_t n = 0;
};

// Mask pixels of one component summed from the page (grey: s[0]); with hist, G >> 3 and R >> 3
// of every pixel go into the chroma histogram.
Sums sample(const CMC_CTX* ctx, const CMC_COMPONENT& c, const uint8_t* mask, CMC_CHROMAHIST* hist) {
  Sums out;
  const bool half = CMC_halfPage(ctx), rgb = ctx->page->code == CMP_CODE_RGB;
  for (int32_t y = 0; y < c.h; ++y)
    for (int32_t x = 0; x < c.w; ++x) {
      if (!mask[int64_t{y} * c.w + x]) continue;
      const uint8_t* p = CMC_pagePixel(ctx->page, c.x + x, c.y + y, half);
      ++out.n;
      if (!rgb) {
        out.s[0] += p[0];
        continue;
      }
      out.s[0] += p[0], out.s[1] += p[1], out.s[2] += p[2];
      if (!hist) continue;
      // Five bits of green and of red give indices from 0 to 31, the range CMC_chromaCovariance
      // walks.
      const int32_t row = p[1] >> 3, col = p[2] >> 3;
      hist->bins[row][col] += 1;
      ++hist->total;
      hist->rowLo = std::min(hist->rowLo, row), hist->rowHi = std::max(hist->rowHi, row);
      hist->colLo = std::min(hist->colLo, col), hist->colHi = std::max(hist->colHi, col);
    }
  return out;
}

// The low bounds start above the highest index, 31, and the high bounds at 0, so the first entry
// sets both. An empty histogram has low above high, and a scan between the bounds visits nothing.
void clearHist(CMC_CHROMAHIST* h) {
  std::memset(h, 0, sizeof *h);
  h->rowLo = h->colLo = 47;
  h->rowHi = h->colHi = 0;
}

// Gives each valid component its mean colour and weight or excludes it. Each exclusion here also
// takes one off unassigned, which CMC_estimateColours has set to the number of valid components.
// The scratch buffer holds one mask at a time.
void sampleAll(CMC_CTX* ctx) {
  const bool rgb = ctx->page->code == CMP_CODE_RGB, half = CMC_halfPage(ctx);
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    CMC_COMPONENT& c = ctx->comps[i];
    if (c.reason) continue;
    c.colour = CMC_NO_COLOUR;
    if (c.w < 1 || c.h < 1) {
      CMC_exclude(ctx, &c, CMC_R_NO_INTERIOR);
      --ctx->unassigned;
      continue;
    }
    uint8_t* mask = ctx->scratch;
    const CMP_IMAGE* b = ctx->bilevel;
    CMC_interiorMask(b->pixels, b->stride, c.x, c.y, c.w, c.h, mask);
    // Runs after the mask has been thinned, so a pixel must pass both tests to be sampled.
    dropOverlaps(ctx, c, mask);
    const bool graded = rgb && half && c.w >= kGradedSide && c.h >= kGradedSide;
    if (graded) clearHist(&ctx->hist);
    const Sums s = sample(ctx, c, mask, graded ? &ctx->hist : nullptr);
    if (graded) {
      // The count must be that of the pixels in the histogram; s.n fits because sample raises both
      // for the same pixels. A count of zero gives covariance 0 and is caught by the test further
      // down.
      CMC_chromaCovariance(&c, &ctx->hist, static_cast<uint32_t>(s.n));
      if (absI(c.covariance) > kGradedCovariance) {
        CMC_exclude(ctx, &c, CMC_R_GRADED);
        --ctx->unassigned;
        continue;
      }
    }
    if (s.n == 0) {
      CMC_exclude(ctx, &c, CMC_R_NO_INTERIOR);
      --ctx->unassigned;
      continue;
    }
    if (!rgb) {
      c.Y = c.r = c.g = c.b = static_cast<int16_t>(s.s[0] / s.n);
      // Zero chroma makes CMC_gatherNeutral take each component of a grey page, so no chroma
      // clustering is needed there.
      c.cb = c.cr = 0;
    } else {
      c.b = static_cast<int16_t>(s.s[0] / s.n);
      c.g = static_cast<int16_t>(s.s[1] / s.n);
      c.r = static_cast<int16_t>(s.s[2] / s.n);
      CMC_toLumaChroma(c.r, c.g, c.b, &c.Y, &c.cb, &c.cr);
    }
    c.weight = static_cast<uint32_t>(std::min<uint64_t>(s.n, kWeightMax));
    // Reads the component's fill percentage, so screening must have set it before this step.
    if (CMC_testSolidTexture(&c, b, ctx->page, half)) {
      CMC_exclude(ctx, &c, CMC_R_SPREAD);
      --ctx->unassigned;
    }
  }
}

// Squared to spare the root; callers compare it with squared radii. Chroma runs from -127 to 128,
// so the largest value, 2 * 255 * 255 = 130050, fits easily.
int32_t dist2(int32_t cb0, int32_t cr0, int32_t cb1, int32_t cr1) {
  return (cb0 - cb1) * (cb0 - cb1) + (cr0 - cr1) * (cr0 - cr1);
}

// Channel values of the page around (x, y) (page pixels), clamped to the page.
const uint8_t* around(const CMP_IMAGE* page, int32_t x, int32_t y) {
  return CMC_pagePixel(page, x, y, false);
}

// Compares opposite neighbours at distance d across the point: horizontally, vertically and along
// both diagonals. One channel over its limit is enough, so blue values 100 and 116 count as
// uneven, while 100 and 115 do not.
bool uneven(const CMP_IMAGE* page, int32_t x, int32_t y, int32_t d) {
  static constexpr int32_t pairs[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {1, -1, -1, 1}};
  const bool rgb = page->code == CMP_CODE_RGB;
  static constexpr int32_t limits[3] = {15, 10, 10};  // blue, green, red
  for (const auto& p : pairs) {
    const uint8_t* a = around(page, x + d * p[0], y + d * p[1]);
    const uint8_t* b = around(page, x + d * p[2], y + d * p[3]);
    for (int k = 0; k < (rgb ? 3 : 1); ++k)
      if (absI(a[k] - b[k]) > (rgb ? limits[k] : 15)) return true;
  }
  return false;
}

// True when all 81 pixels are ink. A block that would cross the right or lower image edge counts
// as not solid, so no bit outside the image is read.
bool solidBlock(const CMP_IMAGE* b, int32_t x, int32_t y) {
  if (x + 9 > b->width || y + 9 > b->height) return false;
  for (int32_t r = y; r < y + 9; ++r)
    for (int32_t c = x; c < x + 9; ++c)
      if (!CMP_bit(b, c, r)) return false;
  return true;
}

}  // namespace

// The luma weights 19, 38 and 7 add up to 64, so white stays 255, and each set of chroma weights
// adds up to 0, so greys get chroma 0. Pure red (255, 0, 0) gives Y 75, Cb -44 and Cr 127; the
// shift rounds negative values down.
void CMC_toLumaChroma(int32_t r, int32_t g, int32_t b, int16_t* Y, int16_t* cb, int16_t* cr) {
  *Y = static_cast<int16_t>(clampI((19 * (r + 2 * g) + 7 * b) >> 6, 0, 255));
  *cb = static_cast<int16_t>(clampI((32 * b - 21 * g - 11 * r) >> 6, -127, 128));
  *cr = static_cast<int16_t>(clampI((32 * r - 27 * g - 5 * b) >> 6, -127, 128));
}

// Inverse of CMC_toLumaChroma up to rounding, with factors scaled by 6400, hence the division by
// 100 and the shift by 6. Clamping is needed because the results can leave the byte range: Y 75,
// Cb -44, Cr 127 comes back as (253, 0, 0), with green and blue slightly negative before the
// clamp.
void CMC_toRgb(int32_t Y, int32_t cb, int32_t cr, int16_t* r, int16_t* g, int16_t* b) {
  *r = static_cast<int16_t>(clampI(((6400 * Y + 6 * cb + 9002 * cr) / 100) >> 6, 0, 255));
  *g = static_cast<int16_t>(clampI(((6400 * Y - 2106 * cb - 4524 * cr) / 100) >> 6, 0, 255));
  *b = static_cast<int16_t>(clampI(((6400 * Y + 11419 * cb + 125 * cr) / 100) >> 6, 0, 255));
}

// Writes one byte per pixel, so out must hold width * height bytes. Runs of one or two pixels are
// kept whole, otherwise thin strokes would vanish and leave nothing to sample.
void CMC_interiorMask(const uint8_t* bits, int32_t stride, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint8_t* out) {
  for (int32_t r = 0; r < height; ++r)
    CMC_unpackBits(out + int64_t{r} * width, bits + int64_t{y + r} * stride, x >> 3,
                   (x + width - 1) >> 3, x & 7, (x + width - 1) & 7);
  // Runs of 3 or more lose their first and last pixel, first along the rows, then the columns.
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* row = out + int64_t{r} * width;
    for (int32_t c = 0; c < width;) {
      if (!row[c]) {
        ++c;
        continue;
      }
      int32_t e = c;
      while (e + 1 < width && row[e + 1]) ++e;
      // A run of five keeps its middle three and a run of three keeps one pixel.
      if (e - c + 1 >= 3) row[c] = row[e] = 0;
      c = e + 1;
    }
  }
  // The column pass works on the result of the row pass: a solid 3 x 3 block first becomes its
  // middle column and then its centre pixel.
  for (int32_t c = 0; c < width; ++c)
    for (int32_t r = 0; r < height;) {
      if (!out[int64_t{r} * width + c]) {
        ++r;
        continue;
      }
      int32_t e = r;
      while (e + 1 < height && out[int64_t{e + 1} * width + c]) ++e;
      if (e - r + 1 >= 3) out[int64_t{r} * width + c] = out[int64_t{e} * width + c] = 0;
      r = e + 1;
    }
}

// Mean of the product minus product of the means, over the green and red bins, times 1000. A flat
// colour gives 0. Half the pixels in bin (10, 10) and half in (20, 20) give 250 - 225 = 25, stored
// as 25000, which sampleAll treats as graded.
void CMC_chromaCovariance(CMC_COMPONENT* c, const CMC_CHROMAHIST* hist, uint32_t count) {
  c->covariance = 0;
  if (count == 0) return;
  double sr = 0, sc = 0, src = 0;
  for (int32_t r = 0; r < 32; ++r)
    for (int32_t k = 0; k < 32; ++k) {
      const double n = hist->bins[r][k];
      sr += r * n, sc += k * n, src += r * k * n;
    }
  const double N = count;
  c->covariance = static_cast<int32_t>((src / N - (sr / N) * (sc / N)) * 1000.0);
}

// Looks at 9 x 9 blocks of solid ink, two pixels apart, and asks how many have uneven page colour
// at their centre. Returns 1 for texture. Components without a solid block, such as ordinary thin
// strokes, return 0, as do those just 9 pixels wide or high, for which the loops do not run.
int32_t CMC_testSolidTexture(const CMC_COMPONENT* c, const CMP_IMAGE* bilevel,
                             const CMP_IMAGE* page, bool half) {
  const int32_t w = c->w, h = c->h;
  if (w < 9 || h < 9) return 0;
  const bool grey = page->code != CMP_CODE_RGB;
  // One pixel on the half-size page spans the same distance as two on the full page.
  const int32_t d = half ? 1 : 2;
  int32_t solid = 0, unevenN = 0, zone = 0, zoneSolid = 0, zoneUneven = 0;
  const int32_t zx0 = (w - 9) * 20 / 100, zx1 = (w - 9) * 80 / 100;
  const int32_t zy0 = (h - 9) * 20 / 100, zy1 = (h - 9) * 80 / 100;
  for (int32_t j = 0; j < h - 9; j += 2)
    for (int32_t i = 0; i < w - 9; i += 2) {
      const bool inZone = i >= zx0 && i < zx1 && j >= zy0 && j < zy1;
      zone += inZone;
      if (!solidBlock(bilevel, c->x + i, c->y + j)) continue;
      // The block's centre is 4 pixels in from its corner: with c->x = 10 and i = 6 this is column
      // 20 on the full page and 7 + 3 = 10 on the half page.
      const int32_t px = half ? (c->x + 4) / 2 + i / 2 : c->x + i + 4;
      const int32_t py = half ? (c->y + 4) / 2 + j / 2 : c->y + j + 4;
      const bool u = uneven(page, px, py, d);
      ++solid, unevenN += u;
      zoneSolid += inZone, zoneUneven += inZone && u;
    }
  if (solid == 0) return 0;
  // Percentage of solid blocks that are uneven; the return above guards the division.
  const int32_t P = 100 * unevenN / solid;
  if (P >= 10) {
    if (solid >= (grey ? 40 : 45)) return 1;
    if (grey ? (c->fill > 85 && (w < 66 || h < 66)) : (c->fill > 90 && (w < 41 || h < 41))) return 1;
  }
  // Shapes longer than 1.3 to 1 are settled by fill and P alone and do not reach the zone test. A
  // 40 x 30 box already counts, since 400 > 390.
  if (10 * w > 13 * h || 10 * h > 13 * w) return c->fill >= 90 && P >= 2;
  if (zoneSolid == 0 || zone == 0) return 0;
  // S is how much of the central zone is solid and U how much of that is uneven. The more solid
  // the centre, the fewer uneven blocks are enough.
  const int32_t S = 100 * zoneSolid / zone, U = 100 * zoneUneven / zoneSolid;
  if (S > 95 && U >= (grey ? 2 : 5)) return 1;
  return S > 65 && U >= 7;
}

// Collects the near-grey components as colour 1 in the first cluster. A small dot joins when the
// waiting component before it joined, whatever its own chroma. Returns 1 when the cluster exists.
int32_t CMC_gatherNeutral(CMC_CTX* ctx, CMC_CLUSTER* first, uint32_t colourCode) {
  bool prevTaken = false, firstWalked = true;
  int64_t sumY = 0, sumCb = 0, sumCr = 0, count = 0;
  uint64_t weight = 0;
  int32_t minY = 255;
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    CMC_COMPONENT& c = ctx->comps[i];
    if (c.reason) continue;
    const bool isFirst = firstWalked;
    firstWalked = false;
    if (c.colour != CMC_NO_COLOUR) continue;
    // The limit is strict: Cb 4 and Cr 1 give 17 and are grey, Cb 3 and Cr 3 give 18 and are not.
    const bool take = c.cb * c.cb + c.cr * c.cr < kNeutralChroma2 || (small(c) && !isFirst && prevTaken);
    prevTaken = take;
    if (!take) continue;
    c.colour = 1;
    // Stored here as well because CMC_estimateColours copies colour numbers into the entries just
    // for colour pages.
    c.node->entry[CMP_CE_COLOUR] = 1;
    sumY += c.Y, sumCb += c.cb, sumCr += c.cr, weight += c.weight, ++count;
    minY = std::min<int32_t>(minY, c.Y);
  }
  // With both counts at zero, CMC_clusterChroma starts filling at cluster 0 and its first colour
  // gets number 1.
  if (count == 0) {
    ctx->clusterCount = ctx->colourCount = 0;
    return 0;
  }
  const int32_t meanY = static_cast<int32_t>(static_cast<uint64_t>(sumY) / count);
  int32_t Y = meanY;
  // Text that is not reversed is pulled towards dark: a mean above 160 is replaced by the darkest
  // component, and one from 50 to 160 becomes 50 on colour pages. Reversed text keeps its mean.
  if (!CMC_reverse(ctx->record)) {
    if (meanY >= 50 && meanY <= 160) Y = colourCode == CMP_CODE_RGB ? 50 : meanY;
    else if (meanY > 160) Y = minY;
  }
  *first = CMC_CLUSTER{static_cast<uint16_t>(Y), 0, 0, static_cast<int16_t>(sumCb / count),
                       static_cast<int16_t>(sumCr / count), static_cast<uint16_t>(count),
                       static_cast<uint32_t>(weight), 1};
  ctx->unassigned -= static_cast<int32_t>(count);
  ctx->clusterCount = ctx->colourCount = 1;
  return 1;
}

// Sets the cluster's mean from the unassigned components around the seed. For small reversed text
// it then replaces the seed by a corrected chroma. Mean and seed have separate jobs afterwards:
// the mean decides numbering and assignment, the seed goes into the final colour.
void CMC_refineCluster(CMC_CTX* ctx, CMC_CLUSTER* cluster) {
  int64_t sCb = 0, sCr = 0, n = 0;
  double area = 0;
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    const CMC_COMPONENT& c = ctx->comps[i];
    if (c.reason || c.colour != CMC_NO_COLOUR) continue;
    if (dist2(c.cb, c.cr, cluster->seedCb, cluster->seedCr) >= kRefineRadius2) continue;
    sCb += c.cb, sCr += c.cr, area += c.area, ++n;
  }
  cluster->meanCb = static_cast<int16_t>(n ? sCb / n : 0);
  cluster->meanCr = static_cast<int16_t>(n ? sCr / n : 0);
  const float meanArea = n ? static_cast<float>(area / n) : 0.0f;
  if (!CMC_reverse(ctx->record) || meanArea >= 1500.0f) return;
  const uint8_t* fill = ctx->record + DAOF_R_FILL;
  const int32_t R = fill[0], G = fill[1], B = fill[2];
  const int32_t cbF = std::max(-127, (32 * B - 21 * G - 11 * R) >> 6);
  const int32_t crF = std::max(-127, (32 * R - 27 * G - 5 * B) >> 6);
  // A third of the difference to the paper colour is subtracted, which moves the chroma away from
  // the paper. With mean Cb 24 and paper Cb 0, dCb is -8 and the corrected value 32.
  const int32_t dCb = (cbF - cluster->meanCb) / 3, dCr = (crF - cluster->meanCr) / 3;
  if (absI(cluster->meanCb - dCb) >= 40 || absI(cluster->meanCr - dCr) >= 40) return;
  // The divisor is 1500 squared, so the factor grows from 0 to 1 as the mean area nears the limit
  // tested above. Area 750 gives 0.25 and turns a corrected Cb of 32 into a seed of 8: the smaller
  // the characters, the closer to grey.
  const double f = static_cast<double>(meanArea) * meanArea / 2250000.0;
  cluster->seedCb = static_cast<int16_t>((cluster->meanCb - dCb) * f);
  cluster->seedCr = static_cast<int16_t>((cluster->meanCr - dCr) * f);
}

namespace {

// The weights of the unassigned valid components by (Cb + 132) >> 3, (Cr + 132) >> 3.
void chromaHistogram(CMC_CTX* ctx) {
  CMC_CHROMAHIST& h = ctx->hist;
  clearHist(&h);
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    const CMC_COMPONENT& c = ctx->comps[i];
    if (c.reason || c.colour != CMC_NO_COLOUR) continue;
    // Adding 132 and not 128 centres the bins on multiples of 8, so chroma from -4 to 3 falls into
    // bin 16 and is not split at zero.
    const int32_t row = clampI(c.cb + 132, 0, 255) >> 3, col = clampI(c.cr + 132, 0, 255) >> 3;
    h.bins[row][col] += c.weight;
    h.total += c.weight;
    h.rowLo = std::min(h.rowLo, row), h.rowHi = std::max(h.rowHi, row);
    h.colLo = std::min(h.colLo, col), h.colHi = std::max(h.colHi, col);
  }
}

// The heaviest bin (the first in row order among equals) as the cluster's seed.
void seedAtPeak(const CMC_CHROMAHIST& h, CMC_CLUSTER* k) {
  uint32_t best = 0;
  int32_t row = h.rowLo, col = h.colLo;
  for (int32_t r = h.rowLo; r <= h.rowHi; ++r)
    for (int32_t c = h.colLo; c <= h.colHi; ++c)
      if (h.bins[r][c] > best) best = h.bins[r][c], row = r, col = c;
  // Inverse of the binning: Cb -44 falls into bin (-44 + 132) >> 3 = 11, which covers -44 to -37
  // and gives seed -40.
  k->seedCb = static_cast<int16_t>((row - 16) * 8);
  k->seedCr = static_cast<int16_t>((col - 16) * 8);
}

// The colour number of the first earlier cluster of nearly the same chroma, else a new one;
// false when that would be a ninth.
bool numberCluster(CMC_CTX* ctx, const CMC_CLUSTER* clusters, CMC_CLUSTER* k) {
  // Compares with the clusters before clusterCount, so k must not be counted yet;
  // CMC_clusterChroma raises the count after the round.
  const bool reverse = CMC_reverse(ctx->record);
  for (int32_t j = 0; j < ctx->clusterCount; ++j) {
    const CMC_CLUSTER& o = clusters[j];
    const bool seedsZero = k->seedCb == 0 && k->seedCr == 0 && o.seedCb == 0 && o.seedCr == 0;
    // If either cluster is near grey the limit drops from 560 to 196, a radius of 14, because a
    // small chroma step there already separates grey from a tint.
    const bool nearGrey = (absI(k->meanCb) < 9 && absI(k->meanCr) < 9) || (absI(o.meanCb) <= 8 && absI(o.meanCr) <= 8);
    if ((reverse && seedsZero) || dist2(k->meanCb, k->meanCr, o.meanCb, o.meanCr) < (nearGrey ? 196 : 560)) {
      k->colour = o.colour;
      return true;
    }
  }
  if (ctx->colourCount + 1 > static_cast<int32_t>(CMC_MAX_COLOURS)) return false;
  k->colour = static_cast<uint16_t>(++ctx->colourCount);
  return true;
}

// One round's assignment: components near the cluster's mean take its number, small dots the
// number of the component before them. The number of components that got one.
int32_t assignRound(CMC_CTX* ctx, CMC_CLUSTER* k, int32_t radius) {
  int32_t byDistance = 0, assigned = 0;
  uint64_t weight = 0, lumaSum = 0;
  // Holds the number of the valid component walked before, including one assigned in an earlier
  // round.
  uint16_t prev = CMC_NO_COLOUR;
  bool firstWalked = true;
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    CMC_COMPONENT& c = ctx->comps[i];
    if (c.reason) continue;
    const bool isFirst = firstWalked;
    firstWalked = false;
    if (c.colour == CMC_NO_COLOUR) {
      if (dist2(c.cb, c.cr, k->meanCb, k->meanCr) < radius) {
        c.colour = k->colour;
        weight += c.weight;
        lumaSum += uint64_t{static_cast<uint16_t>(c.Y)} * c.weight;
        ++byDistance;
      }
      // Comes after the distance test on purpose: a small dot takes its neighbour's number even if
      // it matched this cluster itself. Its weight and luma still count for the cluster.
      if (small(c) && !isFirst && prev != CMC_NO_COLOUR) c.colour = prev;
      if (c.colour != CMC_NO_COLOUR) {
        ++assigned;
        --ctx->unassigned;
      }
    }
    prev = c.colour;
  }
  // Without a match by distance the cluster keeps weight 0 and so adds nothing to the final
  // colour.
  if (byDistance > 0) {
    k->Y = static_cast<uint16_t>(weight ? lumaSum / weight : 0);
    k->count = static_cast<uint16_t>(byDistance);
    k->weight = static_cast<uint32_t>(weight);
  }
  return assigned;
}

}  // namespace

// Each round turns the heaviest chroma peak into one cluster and assigns components to it. Returns
// -1 when a ninth colour would be needed. Components can still be without a colour after the last
// round; the caller checks for that.
int32_t CMC_clusterChroma(CMC_CTX* ctx, CMC_CLUSTER* clusters) {
  int32_t assignedBefore = -1;
  for (int32_t round = 1; round <= 8 && ctx->unassigned > 0; ++round) {
    chromaHistogram(ctx);
    // Nothing left to weigh (every waiting component was excluded meanwhile): no more peaks.
    if (ctx->hist.total == 0 || ctx->clusterCount >= static_cast<int32_t>(CMC_MAX_CLUSTERS)) break;
    CMC_CLUSTER& k = clusters[ctx->clusterCount];
    k = CMC_CLUSTER{};
    seedAtPeak(ctx->hist, &k);
    CMC_refineCluster(ctx, &k);
    if (!numberCluster(ctx, clusters, &k)) return -1;
    // The radius widens to 250 after a round that assigned nothing, so the same peak does not fail
    // again in the same way.
    assignedBefore = assignRound(ctx, &k, round == 1 || assignedBefore != 0 ? 200 : 250);
    ++ctx->clusterCount;
  }
  return 0;
}

// A number can end up unused, for example when small dots took their neighbour's colour instead.
// Such a region is refused, as its colour table would hold an entry no character refers to.
int32_t CMC_checkColourUse(const CMC_CTX* ctx) {
  for (int32_t n = 1; n <= ctx->colourCount; ++n) {
    bool used = false;
    for (int32_t i = 0; i < ctx->compCount && !used; ++i)
      used = ctx->comps[i].reason == 0 && ctx->comps[i].colour == n;
    if (!used) return -1;
  }
  return 0;
}

// Merges the clusters sharing a number into one colour by weight: Y 40 with weight 300 and Y 80
// with weight 100 give 20000 / 400 = 50. Chroma comes from the seeds, not from the means.
void CMC_finishColours(CMC_CTX* ctx, const CMC_CLUSTER* clusters, bool neutral) {
  const bool reverse = CMC_reverse(ctx->record);
  for (int32_t n = 1; n <= ctx->colourCount && n <= static_cast<int32_t>(CMC_MAX_COLOURS); ++n) {
    int64_t w = 0, sy = 0, scb = 0, scr = 0;
    for (int32_t j = 0; j < ctx->clusterCount; ++j) {
      const CMC_CLUSTER& k = clusters[j];
      if (k.colour != n) continue;
      w += k.weight, sy += int64_t{k.Y} * k.weight, scb += int64_t{k.seedCb} * k.weight,
          scr += int64_t{k.seedCr} * k.weight;
    }
    CMC_RESULTCOLOUR& out = ctx->colours[n - 1];
    // For colour 1 of normal text with a neutral cluster, the heaviest cluster is taken unmixed,
    // so tinted clusters do not lighten or colour the grey. On equal weight the neutral cluster,
    // index 0, wins.
    if (n == 1 && !reverse && neutral) {
      int32_t best = 0;
      for (int32_t j = 1; j < ctx->clusterCount; ++j)
        if (clusters[j].colour == 1 && clusters[j].weight > clusters[best].weight) best = j;
      out.Y = static_cast<int16_t>(clusters[best].Y);
      out.cb = clusters[best].seedCb;
      out.cr = clusters[best].seedCr;
    } else {
      out.Y = static_cast<int16_t>(w ? sy / w : 0);
      out.cb = static_cast<int16_t>(w ? scb / w : 0);
      out.cr = static_cast<int16_t>(w ? scr / w : 0);
    }
    CMC_toRgb(out.Y, out.cb, out.cr, &out.r, &out.g, &out.b);
  }
}

// Runs sampling, exclusion, grouping and the final colours for one region. Returns 1 for one
// colour, 2 for several, 3 when the region has no usable set of colours, or a negative code for
// lack of memory.
int32_t CMC_estimateColours(CMC_CTX* ctx) {
  int32_t W = 16, H = 16;
  ctx->unassigned = 0;
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    const CMC_COMPONENT& c = ctx->comps[i];
    if (c.reason) continue;
    ++ctx->unassigned;
    W = std::max(W, c.w), H = std::max(H, c.h);
  }
  W = (W + 3) & ~3, H = (H + 3) & ~3;
  // The buffer must hold a mask of one byte per pixel for the largest valid component, and then
  // serves CMC_markComplexComponents, so the larger of two sizes is taken. The products are formed
  // in 64 bits.
  const uint64_t bytes = std::max<uint64_t>(uint64_t(W) * H + 3072, 7ull * W + 51ull * (W + H) + 22);
  ctx->scratch = static_cast<uint8_t*>(std::calloc(1, bytes));
  if (!ctx->scratch) return CMP_ERR_MEMORY;
  ctx->scratchBytes = bytes;
  sampleAll(ctx);
  // Clears the masks left by sampleAll before the buffer is used again.
  std::memset(ctx->scratch, 0, bytes);
  CMC_markComplexComponents(ctx);
  // Complex shapes excluded after sampling no longer wait for a colour.
  int32_t waiting = 0;
  for (int32_t i = 0; i < ctx->compCount; ++i) waiting += ctx->comps[i].reason == 0;
  ctx->unassigned = waiting;
  std::free(ctx->scratch);
  ctx->scratch = nullptr;
  CMC_CLUSTER clusters[CMC_MAX_CLUSTERS] = {};
  const bool neutral = CMC_gatherNeutral(ctx, &clusters[0], ctx->page->code) == 1;
  if (ctx->page->code == CMP_CODE_RGB) {
    if (ctx->unassigned > 0 && CMC_clusterChroma(ctx, clusters) < 0) return 3;
    for (int32_t i = 0; i < ctx->compCount; ++i) {
      CMC_COMPONENT& c = ctx->comps[i];
      if (c.reason) continue;
      // One valid component without a colour refuses the whole region.
      if (c.colour == CMC_NO_COLOUR) return 3;
      c.node->entry[CMP_CE_COLOUR] = static_cast<uint8_t>(c.colour);
    }
  }
  if (CMC_checkColourUse(ctx) < 0) return 3;
  CMC_finishColours(ctx, clusters, neutral);
  // With all components excluded the checks above pass without finding anything, and the zero
  // count is caught here.
  if (ctx->colourCount == 0 || ctx->colourCount > static_cast<int32_t>(CMC_MAX_COLOURS)) return 3;
  return ctx->colourCount == 1 ? 1 : 2;
}
