// layout/core/bands.cpp: blank-band scans of the page image, the gap test of a large component
// and the even-division test on ink profiles. The row scan reads whole bytes of a page row, the
// column scan 32-pixel words (4 bytes: the page stride is a multiple of 4, so a word never
// reaches past its row).
#include "layout/core/bands.h"

#include <algorithm>

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/core/runs.h"

namespace {

struct PageRange {
  const uint8_t* pixels;
  int64_t stride;
  int64_t X0, Y0, X1, Y1;
  int64_t unit;  // f x unitSmall, page pixels
};

// The box less one working pixel on each side, in page pixels cut to the page; false when it
// holds no pixel.
bool pageRange(const DA_CTX* ctx, const DA_BOX16& box, PageRange* p) {
  const IMGDESC* page = ctx->page;
  if (!page || !page->pixels || page->stride <= 0) return false;
  const int64_t f = ctx->factor ? ctx->factor : 1;
  p->pixels = static_cast<const uint8_t*>(page->pixels);
  p->stride = page->stride;
  p->X0 = (int64_t{box.x0} + 1) * f;
  p->Y0 = (int64_t{box.y0} + 1) * f;
  p->X1 = std::min<int64_t>((int64_t{box.x1} - 1) * f, int64_t{page->width} - 1);
  p->Y1 = std::min<int64_t>((int64_t{box.y1} - 1) * f, int64_t{page->height} - 1);
  p->unit = f * ctx->sizes.unitSmall;
  return p->X0 <= p->X1 && p->Y0 <= p->Y1;
}

bool rowClear(const PageRange& p, int64_t y, bool invert) {
  const uint8_t* row = p.pixels + y * p.stride;
  const uint8_t want = invert ? 0xFF : 0x00;
  for (int64_t b = p.X0 / 8; b <= p.X1 / 8; ++b)
    if (row[b] != want) return false;
  return true;
}

// Columns [from, to] of the word starting at column `start` as a mask (bit 31 leftmost).
uint32_t wordMask(int64_t start, int64_t from, int64_t to) {
  uint32_t m = 0;
  for (int64_t c = std::max(from, start); c <= std::min(to, start + 31); ++c) m |= 1u << (31 - (c - start));
  return m;
}

// A word is open when one of its columns in [from, to] is clear on every row of the range.
bool wordOpen(const PageRange& p, int64_t start, int64_t from, int64_t to, bool invert) {
  const uint32_t mask = wordMask(start, from, to);
  if (!mask) return false;
  uint32_t acc = invert ? 0xFFFFFFFFu : 0;
  for (int64_t y = p.Y0; y <= p.Y1; ++y) {
    const uint8_t* b = p.pixels + y * p.stride + start / 8;
    const uint32_t w = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    acc = invert ? (acc & w) : (acc | w);
    // No column can stay open once every one is taken.
    if (invert ? (acc & mask) == 0 : (acc & mask) == mask) return false;
  }
  return true;
}

}  // namespace

int32_t AST_rowBandScan(DA_CTX* ctx, const DA_BOX16& box, int32_t invert) {
  PageRange p;
  if (!ctx || !pageRange(ctx, box, &p)) return 0;
  int64_t m = p.Y0, r = p.Y0;
  while (r <= p.Y1) {
    if (r - m > 5 * p.unit) return 0;
    if (r - m >= p.unit && rowClear(p, r, invert != 0)) {
      r += 8 * (r - m) / 10;
      m = r;
    } else {
      r += 1;
    }
  }
  return m != p.Y0 ? 1 : 0;
}

int32_t AST_columnBandScan(DA_CTX* ctx, const DA_BOX16& box, int32_t invert) {
  PageRange p;
  if (!ctx || !pageRange(ctx, box, &p)) return 0;
  const int64_t from = p.X0, to = p.X1 - 1;
  if (from > to) return 0;
  int64_t m = p.X0;
  const int64_t first = p.X0 / 32 * 32;
  if (wordOpen(p, first, from, to, invert != 0) && first + 16 >= p.X0 + p.unit) m = first + 16;
  for (int64_t start = first + 32; start + 8 < p.X1; start += 32) {
    if (start - m > 5 * p.unit) return 0;
    if (start + 16 - m >= p.unit && wordOpen(p, start, from, to, invert != 0)) m = start + 16;
  }
  return m != p.X0 ? 1 : 0;
}

int32_t AST_rowBandScanInk(DA_CTX* c, const DA_BOX16& b) { return AST_rowBandScan(c, b, 1); }
int32_t AST_columnBandScanInk(DA_CTX* c, const DA_BOX16& b) { return AST_columnBandScan(c, b, 1); }
int32_t AST_rowBandScanBlank(DA_CTX* c, const DA_BOX16& b) { return AST_rowBandScan(c, b, 0); }
int32_t AST_columnBandScanBlank(DA_CTX* c, const DA_BOX16& b) {
  return AST_columnBandScan(c, b, 0);
}

int32_t AST_regionHasGap(DA_CTX* ctx, DA_REGION* leaf) {
  if (!ctx || !leaf || leaf->filledPixels == 0) return 0;
  const uint64_t s = leaf->speckCount, F = leaf->filledPixels, O = leaf->ownPixels;
  const uint64_t k = leaf->innerCount, w = leaf->width, h = leaf->height;
  const uint64_t a = s * 1000 / F;
  const uint64_t fill = F * 100 / (w * h);
  const uint64_t g = k + s > 0 ? (F - std::min(F, O)) / (k + s) : 0;
  const uint64_t b = k * 1000 / F;
  const uint32_t u = ctx->sizes.unitSmall;
  if (w < 4 || h < 4 || w < u || h < u || g >= 7 || (a < 6 && b < 3) || fill < 11) return 0;
  const int32_t invert = (ctx->options & LAE_OPT_REVERSE_BAND) ? 1 : 0;
  if (AST_rowBandScan(ctx, leaf->box, invert)) return 1;
  return AST_columnBandScan(ctx, leaf->box, invert);
}

namespace {

// Adds the ink of one leaf to the entries origin .. origin + length - 1 of a profile.
void addLeafInk(const DA_REGION* leaf, uint16_t* buf, int64_t origin, int64_t length, bool rows) {
  auto add = [&](int64_t at, int64_t v) {
    const int64_t i = at - origin;
    if (i >= 0 && i < length) buf[at] = static_cast<uint16_t>(buf[at] + v);
  };
  if (!leaf->rowTable) {  // no stored rows: ink over the whole box
    if (rows)
      for (int64_t y = leaf->box.y0; y <= leaf->box.y1; ++y) add(y, leaf->width);
    else
      for (int64_t x = leaf->box.x0; x <= leaf->box.x1; ++x) add(x, leaf->height);
    return;
  }
  for (int32_t i = 0; i < leaf->height; ++i) {
    const DA_RUNROW* row = OBU_leafRow(leaf, i);
    if (!row) continue;
    for (int32_t j = 0; j <= row->lastIndex; ++j) {
      const DA_RUNPAIR& p = row->pairs[j];
      if (rows) {
        add(int64_t{leaf->box.y0} + i, int64_t{p.last} - p.first + 1);
      } else {
        for (int64_t x = p.first; x <= p.last; ++x) add(x, 1);
      }
    }
  }
}

uint32_t inkProfile(DA_CTX* ctx, const DA_OBJ* obj, bool rows) {
  if (!ctx || !obj) return 0;
  uint16_t* buf = rows ? ctx->projection1 : ctx->projection2;
  if (!buf) return 0;
  const int64_t origin = rows ? obj->box.y0 : obj->box.x0;
  const int64_t length = std::min<int64_t>(rows ? obj->height : obj->width,
                                           int64_t{ctx->projectionLength} - origin);
  if (length <= 0) return 0;
  for (int64_t i = 0; i < length; ++i) buf[origin + i] = 0;
  uint64_t own = 0;
  auto leaf = [&](const DA_OBJ* o) {
    const DA_REGION* r = OBJ_leaf(o);
    if (!r) return;
    addLeafInk(r, buf, origin, length, rows);
    own += r->ownPixels;
  };
  for (const DA_OBJ* c = obj->firstChild; c && OBJ_isComposite(obj); c = c->nextSibling) {
    if (OBJ_isComposite(c))
      for (const DA_OBJ* m = c->firstChild; m; m = m->nextSibling) leaf(m);
    else
      leaf(c);
  }
  return own > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(own);
}

}  // namespace

uint32_t TBR_rowInkProfile(DA_CTX* ctx, const DA_OBJ* obj) { return inkProfile(ctx, obj, true); }
uint32_t TBR_columnInkProfile(DA_CTX* ctx, const DA_OBJ* obj) {
  return inkProfile(ctx, obj, false);
}

int32_t TBR_isEvenlyDivisible(DA_CTX* ctx, const DA_OBJ* obj, uint8_t direction, int32_t n) {
  if (!ctx || !obj || n <= 1 || !obj->firstChild) return 0;
  const bool rows = direction == DA_DIR_H;
  const int64_t L = rows ? obj->height : obj->width;
  const int64_t step = (L - 1) / n;
  if (step < int64_t{ctx->sizes.unitSmall} - 1) return 0;
  const uint32_t own = rows ? TBR_rowInkProfile(ctx, obj) : TBR_columnInkProfile(ctx, obj);
  const uint16_t* buf = rows ? ctx->projection1 : ctx->projection2;
  const int64_t origin = rows ? obj->box.y0 : obj->box.x0;
  const int64_t length = std::min<int64_t>(L, int64_t{ctx->projectionLength} - origin);
  auto at = [&](int64_t i) -> int64_t { return i >= 0 && i < length ? buf[origin + i] : 0; };
  const int64_t mean = own / L;
  for (int32_t k = 1; k < n; ++k) {
    const int64_t p = k * step, v = at(p);
    if (v == 0) continue;
    if (v > mean) return 0;
    if (v < at(p - 1) && v >= at(p + 1) && at(p + 2) < at(p + 1)) return 0;
    if (v >= at(p - 1) && at(p - 2) < at(p - 1)) return 0;
  }
  return n;
}
