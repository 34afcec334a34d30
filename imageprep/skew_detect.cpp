// imageprep/skew_detect.cpp: the skew detector's outer steps; a 1-bit page in, the skew angle out.
// Checks the arguments, cuts the page to its content rectangle, asks the line-direction test which
// way the text runs, has the slope driver measure that direction (and, when the answer is weak,
// the other one), sharpens the slope on the ink projection (skew_refine.cpp) and turns it into an
// angle with the ten-degree limit.
//
//   SKW_detectAngle      one resolution for both axes, 11311/11312 folded into 11310
//   SKW_measureSkew      the steps above
//   SKW_findContentRect  margins, black scan borders and empty bands cut away
//
// The content rectangle is found on every fourth row and on whole bytes with a bit-count table.
#include <cmath>
#include <initializer_list>

#include "imageprep/skew_internal.h"

static constexpr uint8_t bitCount(unsigned v) {
  uint8_t n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

struct BitCountTable {
  uint8_t v[256];
  constexpr BitCountTable() : v() {
    for (unsigned i = 0; i < 256; ++i) v[i] = bitCount(i);
  }
};
static constexpr BitCountTable bitTable{};
const uint8_t SKW_BIT_COUNT[256] = {
#define B1(n) bitTable.v[n], bitTable.v[n + 1], bitTable.v[n + 2], bitTable.v[n + 3]
#define B4(n) B1(n), B1(n + 4), B1(n + 8), B1(n + 12)
#define B16(n) B4(n), B4(n + 16), B4(n + 32), B4(n + 48)
    B16(0), B16(64), B16(128), B16(192)
#undef B16
#undef B4
#undef B1
};

inline constexpr int32_t BORDER_PER_BYTE_X100 = 760;  // 95 % of 8 pixels, in hundredths
inline constexpr int32_t CONTENT_ROW_INK = 8;
inline constexpr int32_t CONTENT_COLUMN_INK = 16;
inline constexpr int32_t ROW_SAMPLE = 4;

// Ink pixels of row y in bytes first..last.
static int32_t rowInk(const SKW_IMAGE& img, int32_t y, int32_t first, int32_t last) {
  const uint8_t* row = img.bits + static_cast<int64_t>(y) * img.stride;
  int32_t n = 0;
  for (int32_t b = first; b <= last; ++b) n += SKW_BIT_COUNT[row[b]];
  return n;
}

// Ink pixels of byte column b over the sampled rows y0, y0 + 4, ... below y1.
static int32_t columnInk(const SKW_IMAGE& img, int32_t b, int32_t y0, int32_t y1) {
  int32_t n = 0;
  for (int32_t y = y0; y < y1; y += ROW_SAMPLE)
    n += SKW_BIT_COUNT[img.bits[static_cast<int64_t>(y) * img.stride + b]];
  return n;
}

struct Bounds {
  int32_t x0, x1, y0, y1, first, last;
};

static void trimMargins(const SKW_IMAGE& img, Bounds& r) {
  const int32_t limitX = img.xdpi * 2500 / 400;
  const int32_t limitY = img.ydpi * 2500 / 400;
  const float w = static_cast<float>(r.x1 - r.x0 + 1);
  const float h = static_cast<float>(r.y1 - r.y0 + 1);
  if (!(w > static_cast<float>(limitX) && h > static_cast<float>(limitY))) return;
  const double wd = r.x1 - r.x0 + 1, hd = r.y1 - r.y0 + 1;
  r.x0 += static_cast<int32_t>(0.08 * wd);
  r.x1 += static_cast<int32_t>(-0.08 * wd);
  r.y0 += static_cast<int32_t>(0.08 * hd);
  r.y1 += static_cast<int32_t>(-0.12 * hd);
}

// Scan borders of at least 95 per cent ink are skipped, rows first, then byte columns.
static void skipBlackBorders(const SKW_IMAGE& img, Bounds& r) {
  const int32_t t = (r.last - r.first + 1) * BORDER_PER_BYTE_X100 / 100;
  for (int32_t y = r.y0; y < r.y1; y += ROW_SAMPLE)
    if (rowInk(img, y, r.first, r.last) < t) {
      r.y0 = y;
      break;
    }
  for (int32_t y = r.y1; y >= r.y0; y -= ROW_SAMPLE)
    if (rowInk(img, y, r.first, r.last) < t) {
      r.y1 = y;
      break;
    }
  const int32_t n = (r.y1 - r.y0 + 3) / ROW_SAMPLE;
  const int32_t tc = n * BORDER_PER_BYTE_X100 / 100;
  for (int32_t b = r.first; b <= r.last; ++b)
    if (columnInk(img, b, r.y0, r.y1) < tc) {
      if (b != r.first) {
        r.first = b;
        r.x0 = b * 8;
      }
      break;
    }
  for (int32_t b = r.last; b >= r.first; --b)
    if (columnInk(img, b, r.y0, r.y1) < tc) {
      if (b != r.last) {
        r.last = b;
        r.x1 = b * 8 + 7;
      }
      break;
    }
}

static void findContentBounds(const SKW_IMAGE& img, Bounds& r) {
  for (int32_t y = r.y0; y < r.y1; y += ROW_SAMPLE)
    if (rowInk(img, y, r.first, r.last) > CONTENT_ROW_INK) {
      r.y0 = y;
      break;
    }
  for (int32_t y = r.y1; y >= r.y0; y -= ROW_SAMPLE)
    if (rowInk(img, y, r.first, r.last) > CONTENT_ROW_INK) {
      r.y1 = y;
      break;
    }
  int32_t leftColumn = r.first;
  for (int32_t b = r.first; b <= r.last; ++b)
    if (columnInk(img, b, r.y0, r.y1) > CONTENT_COLUMN_INK) {
      r.x0 = b * 8;
      leftColumn = b;
      break;
    }
  for (int32_t b = r.last; b >= leftColumn; --b)
    if (columnInk(img, b, r.y0, r.y1) > CONTENT_COLUMN_INK) {
      r.x1 = b * 8 + 7;
      break;
    }
}

static int32_t contentRect(const SKW_IMAGE& img, SKW_RECT& rect, bool trim) {
  Bounds r{rect.x, rect.x + rect.width - 1, rect.y, rect.y + rect.height - 1, 0, 0};
  if (trim) trimMargins(img, r);
  r.first = r.x0 / 8 + 1;
  r.last = r.x1 / 8 - 1;
  // Every row and byte read below lies in the image: first >= 1, last <= stride - 1 and the
  // rows stay within y0 .. y1 of the (trimmed) image.
  skipBlackBorders(img, r);
  findContentBounds(img, r);
  const int32_t maxX = 8 * img.stride - 1;
  if (r.x0 < 0 || r.x0 > maxX || r.x1 < 0 || r.x1 > maxX || r.y0 < 0 || r.y0 > img.height - 1 ||
      r.y1 < 0 || r.y1 > img.height - 1)
    return SKW_CONTENT_OUTSIDE;
  if (r.x1 - r.x0 < img.xdpi * 200 / 400 || r.y1 - r.y0 < img.ydpi * 200 / 400)
    return SKW_CONTENT_SMALL;
  rect = SKW_RECT{r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1};
  return SKW_OK;
}

int32_t SKW_findContentRect(const SKW_IMAGE& img, SKW_RECT& rect) {
  return contentRect(img, rect, true);
}

// Steps 4 and 5: the direction found first, the retry in the other one when it fails, and the
// other one as well when the first answer rests on few estimates spread wide. Each slope found is
// sharpened (skew_refine.cpp); when both directions gave one, the other direction is taken when
// its sharpened projection gathers the ink into lines clearly more tightly (support and step
// alone do not tell a page's text lines from its columns and rules). Where the window estimates
// give no slope, or one with little support or a flat projection, the whole range is searched in
// both directions, and a result whose ink gathers into lines more tightly, and clearly above flat
// ink, is taken instead: pages of drawings and handwriting give too few window estimates.
inline constexpr int32_t WEAK_SUPPORT = 5;  // as the other-direction rule judges support
inline constexpr double CLEAR_CONTRAST = 1.5;  // projection contrast; 1 is flat ink
inline constexpr double SWITCH_MARGIN = 1.1;   // the other direction must gather 10 % better

struct Answer {
  int32_t status = SKW_NO_SLOPE;
  double slope = 0;
  double contrast = 0;
  int32_t support = 0;
  double step = 0.1;
};

static Answer estimate(SKW_PROJECTOR* pr, int32_t direction, double step) {
  Answer a;
  a.step = step;
  a.status = SKW_estimateSlope(&pr->image, &pr->rect, direction, &a.slope, &a.support, &a.step);
  if (a.status == SKW_OK) a.slope = SKW_refineSlope(pr, direction, a.slope, &a.contrast);
  return a;
}

static Answer chooseAnswer(SKW_PROJECTOR* pr, int32_t direction, int32_t retry) {
  const Answer first = estimate(pr, direction, 0.1);
  if (first.status != SKW_OK) return retry == 1 ? estimate(pr, direction ^ 1, 0.1) : first;
  if (first.support > 5 || first.step <= 0.007) return first;
  const Answer other = estimate(pr, direction ^ 1, first.step);
  if (other.status == SKW_OK && other.support > 1 &&
      other.contrast > first.contrast * SWITCH_MARGIN)
    return other;
  return first;
}

static int32_t chooseSlope(SKW_PROJECTOR* pr, int32_t direction, int32_t retry, double* slope) {
  Answer a = chooseAnswer(pr, direction, retry);
  *slope = a.slope;
  if (a.status == SKW_OK && a.support > WEAK_SUPPORT && a.contrast >= CLEAR_CONTRAST)
    return SKW_OK;
  if (a.status != SKW_OK && a.status != SKW_NO_SLOPE) return a.status;
  for (int32_t d : {direction, direction ^ 1}) {
    double contrast = 0;
    const double searched = SKW_searchSlope(pr, d, &contrast);
    const double margin = d == direction ? 1.0 : SWITCH_MARGIN;
    if (contrast > CLEAR_CONTRAST && contrast > a.contrast * margin) {
      a.status = SKW_OK;
      a.slope = searched;
      a.contrast = contrast;
    }
  }
  *slope = a.slope;
  return a.status;
}

int32_t SKW_measureSkew(const uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                        int32_t xdpi, int32_t ydpi, double* angle, int32_t retry) {
  if (!bits || !angle || stride < 1 || width < 1 || height < 1) return SKW_BAD_ARGUMENT;
  *angle = 0;
  if (static_cast<int64_t>(width) > 8 * static_cast<int64_t>(stride) || xdpi < 1 || ydpi < 1)
    return SKW_BAD_ARGUMENT;
  const SKW_IMAGE img{bits, stride, width, height, xdpi, ydpi};
  SKW_RECT rect{0, 0, width, height};
  int32_t st = SKW_findContentRect(img, rect);
  if (st != SKW_OK) return st;
  int32_t direction = 0;
  if (SKW_testLineDirection(img, rect, &direction) != 0) return SKW_NO_DIRECTION;
  double slope = 0;
  // The sharpening sees the content without the margin trim: a trim line that cuts through a
  // dark area would add an edge along the image axes and pull the slope toward 0.
  SKW_RECT whole{0, 0, width, height};
  if (contentRect(img, whole, false) != SKW_OK) whole = rect;
  SKW_PROJECTOR projector;
  SKW_openProjector(&projector, img, rect, whole);
  st = chooseSlope(&projector, direction, retry, &slope);
  SKW_closeProjector(&projector);
  if (st != SKW_OK) return st;
  *angle = std::atan(slope);
  if (*angle > SKW_LIMIT_RAD) return SKW_ABOVE_RANGE;
  if (*angle < -SKW_LIMIT_RAD) return SKW_BELOW_RANGE;
  return SKW_OK;
}

int32_t SKW_detectAngle(const uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                        int32_t dpi, double* angle) {
  const int32_t st = SKW_measureSkew(bits, stride, width, height, dpi, dpi, angle, 1);
  if (st == SKW_ABOVE_RANGE || st == SKW_BELOW_RANGE) return SKW_OUT_OF_RANGE;
  return st;
}
