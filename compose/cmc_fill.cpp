// compose/cmc_fill.cpp: the fill colour of a text region, the mean colour of the page pixels in
// its box that are not within one bilevel pixel of ink (record bytes 28..30, byte 31 = 1), which
// step 4 paints over the text in the page image. Also the ink-neighbourhood rows that the fill
// colour and the painting-out share, at the same resolution and for a page at half the dpi.
//
// Neighbourhood rule: rows above the box's first row and below its last row repeat the first and
// last row; columns outside the box are white. Sums are 64-bit, means unsigned divisions.
//
// Functions: CMC_estimateFillColour, CMC_fillColourSameRes, CMC_fillColourLarge,
// CMC_fillColourSmall, CMP_alignHalfBox, CMP_nearInk, CMP_nearInkHalf.
#include <algorithm>
#include <cstdlib>

#include "compose/cmp_stages.h"

namespace {

inline constexpr int32_t kLargeSide = 32;

// OR of the bilevel rows y0 .. y1 (clamped to the box's rows) at every column of the box.
void orRows(const CMP_IMAGE* b, const CMP_BOX& box, int32_t y0, int32_t y1, uint8_t* out) {
  if (y0 < box.y) y0 = box.y;
  if (y1 > box.y + box.h - 1) y1 = box.y + box.h - 1;
  const uint8_t* rows[4];
  int32_t n = 0;
  for (int32_t y = y0; y <= y1 && n < 4; ++y) rows[n++] = CMP_row(b, y);
  const int32_t last = box.x + box.w - 1;
  for (int32_t k = box.x >> 3; k <= last >> 3; ++k) {
    uint8_t v = 0;
    for (int32_t i = 0; i < n; ++i) v |= rows[i][k];
    const int32_t from = std::max(box.x, 8 * k), to = std::min(last, 8 * k + 7);
    for (int32_t x = from; x <= to; ++x) out[x - box.x] = (v >> (7 - (x & 7))) & 1;
  }
}

struct Mean {
  uint64_t s[3] = {0, 0, 0};
  uint64_t n = 0;
  void add(const CMP_IMAGE* page, int32_t x, int32_t y, bool half, uint32_t times = 1) {
    const uint8_t* p = CMC_pagePixel(page, x, y, half);
    const bool rgb = page->code == CMP_CODE_RGB;
    for (int k = 0; k < 3; ++k) s[k] += uint64_t{rgb ? p[k] : p[0]} * times;
    n += times;
  }
  int32_t result(uint8_t out[3]) const {
    if (n == 0) return -1;
    for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(s[k] / n);
    return 0;
  }
};

// Every bilevel pixel of the box without ink in its 3 x 3 neighbourhood adds the page pixel
// under it once: the same pixel, or with half the one covering its 2 x 2 cell (a page pixel then
// weighs 0 to 4).
int32_t freePixelMean(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, const CMP_BOX& box, bool half,
                      uint8_t out[3]) {
  uint8_t* near = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(box.w)));
  if (!near) return -1;
  Mean m;
  // Rows that lie wholly on the page are summed straight from it; others pixel by pixel, clamped.
  const bool rgb = page->code == CMP_CODE_RGB;
  const bool inside = !half && box.x + box.w <= page->width && box.y + box.h <= page->height;
  for (int32_t y = box.y; y < box.y + box.h; ++y) {
    CMP_nearInk(bilevel, box, y, near);
    if (!inside) {
      for (int32_t i = 0; i < box.w; ++i)
        if (!near[i]) m.add(page, box.x + i, y, half);
      continue;
    }
    const uint8_t* p = CMP_row(page, y) + int64_t{box.x} * (rgb ? 3 : 1);
    for (int32_t i = 0; i < box.w; ++i) {
      if (near[i]) continue;
      const uint8_t* q = rgb ? p + 3 * i : p + i;
      m.s[0] += q[0], m.s[1] += q[rgb ? 1 : 0], m.s[2] += q[rgb ? 2 : 0], ++m.n;
    }
  }
  std::free(near);
  return m.result(out);
}

}  // namespace

void CMP_nearInk(const CMP_IMAGE* bilevel, const CMP_BOX& box, int32_t y, uint8_t* out) {
  orRows(bilevel, box, y - 1, y + 1, out);
  uint8_t prev = 0;
  for (int32_t i = 0; i < box.w; ++i) {
    const uint8_t here = out[i], next = i + 1 < box.w ? out[i + 1] : 0;
    out[i] = prev | here | next;
    prev = here;
  }
}

void CMP_nearInkHalf(const CMP_IMAGE* bilevel, const CMP_BOX& box, int32_t Y, uint8_t* out) {
  // out doubles as the OR row of the box's columns: page column i reads entries 2i - 1 .. 2i + 2
  // relative to box.x, so writing entry i never spoils one still to be read.
  orRows(bilevel, box, 2 * Y - 1, 2 * Y + 2, out);
  const int32_t n = box.w / 2;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = 2 * i;
    uint8_t v = out[c] | out[c + 1];
    if (c > 0) v |= out[c - 1];
    if (c + 2 < box.w) v |= out[c + 2];
    out[i] = v;
  }
}

bool CMP_alignHalfBox(const CMP_IMAGE* bilevel, const CMP_BOX& box, CMP_BOX* aligned) {
  auto lastOf = [](int32_t start, int32_t len, int32_t limit) {
    const int32_t end = start + len;
    if ((end & 1) == 0) return end - 1;
    return end - 1 < limit - 1 ? end : end - 2;
  };
  const int32_t x0 = box.x & ~1, y0 = box.y & ~1;
  const int32_t x1 = lastOf(box.x, box.w, bilevel->width), y1 = lastOf(box.y, box.h, bilevel->height);
  *aligned = CMP_BOX{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return aligned->w >= 2 && aligned->h >= 2;
}

int32_t CMC_fillColourSameRes(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, int32_t x0,
                              int32_t y0, int32_t w, int32_t h, uint8_t out[3]) {
  return freePixelMean(page, bilevel, CMP_BOX{x0, y0, w, h}, false, out);
}

int32_t CMC_fillColourLarge(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, int32_t x0, int32_t y0,
                            int32_t w, int32_t h, uint8_t out[3]) {
  const CMP_BOX box{x0, y0, w, h};
  uint8_t* near = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w)));
  if (!near) return -1;
  Mean m;
  for (int32_t Y = y0 / 2; Y < (y0 + h) / 2; ++Y) {
    CMP_nearInkHalf(bilevel, box, Y, near);
    for (int32_t i = 0; i < w / 2; ++i)
      if (!near[i]) m.add(page, x0 / 2 + i, Y, false);
  }
  std::free(near);
  return m.result(out);
}

int32_t CMC_fillColourSmall(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, int32_t x0, int32_t y0,
                            int32_t w, int32_t h, uint8_t out[3]) {
  return freePixelMean(page, bilevel, CMP_BOX{x0, y0, w, h}, true, out);
}

int32_t CMC_estimateFillColour(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, uint8_t* record,
                               int32_t validCount) {
  record[DAOF_R_PAINT_OUT] = 0;
  CMP_BOX box;
  if (!CMP_recordBox(record, bilevel, &box)) return -1;
  uint8_t bgr[3];
  int32_t rc = -1;
  if (page->dpi == bilevel->dpi) {
    rc = CMC_fillColourSameRes(page, bilevel, box.x, box.y, box.w, box.h, bgr);
  } else if (bilevel->dpi == 2 * page->dpi) {
    CMP_BOX a;
    if (!CMP_alignHalfBox(bilevel, box, &a)) return -1;
    if (validCount > 1 || (a.w >= kLargeSide && a.h > 4) || (a.h >= kLargeSide && a.w >= 5))
      rc = CMC_fillColourLarge(page, bilevel, a.x, a.y, a.w, a.h, bgr);
    if (rc != 0) rc = CMC_fillColourSmall(page, bilevel, a.x, a.y, a.w, a.h, bgr);
  }
  if (rc != 0) return -1;
  record[DAOF_R_FILL + 0] = bgr[2];
  record[DAOF_R_FILL + 1] = bgr[1];
  record[DAOF_R_FILL + 2] = bgr[0];
  record[DAOF_R_PAINT_OUT] = 1;
  return 0;
}
