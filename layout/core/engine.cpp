// layout/core/engine.cpp: the layout engine's four entry points and their checks. The caller's
// work buffer receives the context (context.h), the page is checked and attached, the resolution
// fixes the reduction factor and scales the size parameters, and the components of the analysis
// rectangle are extracted; LAE_analyse runs the drivers and LAE_writeDaof the DAOF writer.
//
// Exported: LAE_create, LAE_setImage, LAE_analyse, LAE_writeDaof (layout/layout.h); internal
// steps LAE_initContext, LAE_setDefaults, LAE_checkImage, LAE_checkGeometry,
// LAE_setupResolution, LAE_scaleSizes, LAE_extractPage, LAE_checkOutput.
#include <cstring>
#include <new>

#include "layout/core/components.h"
#include "layout/core/context.h"
#include "layout/core/daofwriter.h"
#include "layout/core/drivers.h"
#include "layout/core/pool.h"
#include "layout/layout.h"
#include "platform/pstack.h"

// Rows must rise by lowest resolution and end with factor 0, because LAE_setupResolution stops at
// the first row above the page's resolution and takes the one before it. At 300 dpi the rows 70,
// 145 and 295 pass and 590 stops the search: factor 4, working resolution 75. At 200 dpi the
// factor is 2 and the working resolution 100. Nominal resolution divided by factor is 75 in each
// row.
const DA_RUNTABLE LAE_RUNTABLE[5] = {
    {70, 75, 1, RUN_rowRuns1, RUN_rowRunsRev1},
    {145, 150, 2, RUN_rowRuns2, RUN_rowRunsRev2},
    {295, 300, 4, RUN_rowRuns4, RUN_rowRunsRev4},
    {590, 600, 8, RUN_rowRuns8, RUN_rowRunsRev8},
    {0, 0, 0, nullptr, nullptr},
};

// These values hold for a working resolution of about 75 dpi, and LAE_scaleSizes enlarges them for
// finer pages. They are given by position, so their order must follow the fields of DA_SIZES.
inline constexpr DA_SIZES LAE_DEFAULT_SIZES = {4, 52, 38, 2, 5, 4, 17, 9, 5};
inline constexpr uint32_t LAE_SPECK_LIMIT_MAX = 3;

// True when [start, start + size) shares a byte with [lo, hi).
static bool intersects(uintptr_t start, uint64_t size, uintptr_t lo, uintptr_t hi) {
  // Ranges that merely touch do not intersect: [100, 200) and [200, 300) give false. The sum start
  // + size must not wrap, which LAE_create and LAE_checkOutput test before they come here.
  return size && start < hi && lo < start + size;
}

// True when the range touches the calling thread's stack. Without the system's bounds, the
// current stack position and the position 8 KB below it stand for the stack.
static bool touchesStack(uintptr_t start, uint64_t size) {
  uintptr_t lo = 0, hi = 0;
  if (PF_threadStackRange(&lo, &hi)) return intersects(start, size, lo, hi);
  // A local variable's address serves as the current stack position. The upper bound is pos + 1
  // because the range excludes its end and this byte has to count.
  volatile char here = 0;
  const uintptr_t pos = reinterpret_cast<uintptr_t>(&here);
  return intersects(start, size, pos - LAE_STACK_GUARD_BYTES, pos + 1);
}

// Lays the context record at the first 8-byte boundary of the buffer and leaves the rest to the
// pool. A start address ending in 3 skips 5 bytes, and those are taken off the usable size.
DA_CTX* LAE_initContext(void* buffer, uint64_t size) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t aligned = (start + 7) & ~static_cast<uintptr_t>(7);
  const uint64_t skipped = aligned - start;
  // Also keeps the subtractions below from wrapping, since the skipped bytes and the record are
  // known to fit.
  if (size < skipped + sizeof(DA_CTX)) return nullptr;
  DA_CTX* ctx = new (reinterpret_cast<void*>(aligned)) DA_CTX;
  // Later code relies on the zeros: no root, no page, no classifier, the failed mark and the
  // options clear.
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  ctx->bufferStart = reinterpret_cast<uint8_t*>(ctx);
  ctx->bufferSize = size - skipped;
  ctx->bumpCursor = ctx->bufferStart + sizeof(DA_CTX);
  ctx->bytesLeft = ctx->bufferSize - sizeof(DA_CTX);
  // The range as the caller gave it, skipped bytes included, is kept for the overlap test in
  // LAE_checkOutput.
  ctx->callerStart = start;
  ctx->callerSize = size;
  return ctx;
}

int32_t LAE_setDefaults(DA_CTX* ctx) {
  if (!ctx) return -10;
  ctx->sizes = LAE_DEFAULT_SIZES;
  return 1;
}

// The context lives inside the caller's buffer, so the buffer must outlast it. Once out itself is
// known to be usable, a failure leaves null in it.
int32_t LAE_create(DA_CTX** out, void* buffer, uint64_t size) {
  if (!out) return -10;
  *out = nullptr;
  if (!buffer || size < LAE_MIN_WORK_BYTES || size > LAE_MAX_WORK_BYTES) return -6;
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  // Has to come before the stack test, which adds start and size without checking.
  if (start + size < start) return -6;  // wraps past the end of the address space
  if (touchesStack(start, size)) return -6;
  DA_CTX* ctx = LAE_initContext(buffer, size);
  if (!ctx) return -6;
  LAE_setDefaults(ctx);
  ctx->depth = 0;
  ctx->state = LAE_STATE_CREATED;
  *out = ctx;
  return 1;
}

int32_t LAE_checkGeometry(int64_t width, int64_t height, int64_t xdpi, int64_t ydpi) {
  if (width < LAE_MIN_PAGE_PIXELS || width > LAE_MAX_PAGE_PIXELS) return -3;
  if (height < LAE_MIN_PAGE_PIXELS || height > LAE_MAX_PAGE_PIXELS) return -3;
  // Both resolutions must be equal because a single reduction factor, chosen from xdpi, is applied
  // to both axes.
  if (xdpi < LAE_MIN_DPI || xdpi > LAE_MAX_DPI || xdpi != ydpi) return -5;
  return 1;
}

int32_t LAE_checkImage(DA_CTX* ctx, const IMGDESC* image) {
  if (!ctx) return -10;
  if (ctx->state != LAE_STATE_CREATED) {
    ctx->state |= 2;
    return -11;
  }
  // The state moves on before the image is looked at, so a rejected image uses the context up:
  // another LAE_setImage on it answers -11.
  ctx->state = LAE_STATE_IMAGE;
  if (!image || !image->pixels) return -2;
  const int32_t geometry = LAE_checkGeometry(image->width, image->height, image->xdpi, image->ydpi);
  if (geometry != 1) return geometry;
  if (image->format != MOXC_FMT_BILEVEL) return -4;
  // Rows are read a word at a time up to the last byte they need: the stride must be whole
  // words and hold the row.
  const int64_t rowBytes = (int64_t{image->width} + 7) / 8;
  // The stride counts bytes. A row 100 pixels wide needs 13 bytes, so 16 is the smallest stride
  // accepted.
  if (image->stride % 4 != 0 || image->stride < rowBytes) return -12;
  ctx->inWidth = static_cast<uint16_t>(image->width);
  ctx->inHeight = static_cast<uint16_t>(image->height);
  ctx->xdpi = static_cast<uint16_t>(image->xdpi);
  ctx->ydpi = static_cast<uint16_t>(image->ydpi);
  return 1;
}

// Scales the size parameters in place, so a second call would scale them again. The ratio r is in
// 1/256 steps: 200 dpi over a nominal 150 gives 341, and a length of 52 becomes 69. Parameters
// that grow with the square use r2 over 65536, which turns 17 into 30. Fractions are dropped.
int32_t LAE_scaleSizes(DA_CTX* ctx, uint32_t xdpi, uint32_t nominalDpi) {
  if (!ctx || nominalDpi == 0) return -10;
  const uint64_t r = uint64_t{xdpi} * 256 / nominalDpi;
  const uint64_t r2 = r * r;
  DA_SIZES& z = ctx->sizes;
  z.unitSmall = static_cast<uint32_t>(z.unitSmall * r / 256);
  z.unitChar = static_cast<uint32_t>(z.unitChar * r / 256);
  z.unitLarge = static_cast<int32_t>(static_cast<uint64_t>(z.unitLarge) * r / 256);
  z.speckLimit = static_cast<uint32_t>(z.speckLimit * r / 256);
  z.ruleThick = static_cast<uint32_t>(z.ruleThick * r / 256);
  z.alignLimit = static_cast<uint16_t>(z.alignLimit * r / 256);
  z.alignLimit2 = static_cast<uint16_t>(z.alignLimit2 * r2 / 65536);
  z.gapLimit = static_cast<uint32_t>(z.gapLimit * r2 / 65536);
  z.sizeDevLimit2 = static_cast<int32_t>(static_cast<uint64_t>(z.sizeDevLimit2) * r2 / 65536);
  if (z.speckLimit > LAE_SPECK_LIMIT_MAX) z.speckLimit = LAE_SPECK_LIMIT_MAX;
  return 1;
}

int32_t LAE_setupResolution(DA_CTX* ctx) {
  if (!ctx) return -10;
  const DA_RUNTABLE* row = nullptr;
  for (const DA_RUNTABLE& t : LAE_RUNTABLE) {
    if (t.factor == 0 || t.lowestDpi > ctx->xdpi) break;
    row = &t;
  }
  // Reached with no row when the resolution lies below the first row's 70 dpi.
  if (!row) return -5;
  const int32_t f = row->factor;
  // The division drops input pixels that do not fill a whole working pixel: a width of 2483 at
  // factor 4 gives 620, and the last 3 columns have no working pixel.
  const int32_t ww = ctx->inWidth / f;
  const int32_t wh = ctx->inHeight / f;
  const int32_t wdpi = ctx->xdpi / f;
  ctx->factor = row->factor;
  ctx->plainRuns = row->plain;
  ctx->reverseRuns = row->reverse;
  // Only the geometry of the working images is set here; their pixel pointers stay null.
  for (IMGDESC& w : ctx->work) {
    w = IMGDESC{};
    w.stride = (ww + 7) / 8;
    w.width = static_cast<uint32_t>(ww);
    w.height = static_cast<uint32_t>(wh);
    w.xdpi = static_cast<uint32_t>(wdpi);
    w.ydpi = static_cast<uint32_t>(wdpi);
    w.format = MOXC_FMT_BILEVEL;
  }
  // At or below the nominal resolution the defaults stay as they are, so a 295 dpi page uses the
  // same sizes as one of 300.
  if (ctx->xdpi > row->nominalDpi) LAE_scaleSizes(ctx, ctx->xdpi, row->nominalDpi);
  ctx->cellsPerRow = static_cast<uint16_t>((ww + LAE_CELL_PIXELS - 1) / LAE_CELL_PIXELS);
  // Both directions round up, so a partial cell at the right or bottom edge still has its entry in
  // the maps.
  const uint64_t cells =
      uint64_t{(static_cast<uint32_t>(wh) + LAE_CELL_PIXELS - 1) / LAE_CELL_PIXELS} *
      ctx->cellsPerRow;
  ctx->cellMap1 = static_cast<uint8_t*>(LAE_poolTake(ctx, cells));
  ctx->cellMap2 = static_cast<uint8_t*>(LAE_poolTake(ctx, cells));
  if (!ctx->cellMap1 || !ctx->cellMap2) return -6;
  // Pool memory is the caller's buffer, of which LAE_initContext cleared just the context record,
  // so the maps must be zeroed here.
  std::memset(ctx->cellMap1, 0, cells);
  std::memset(ctx->cellMap2, 0, cells);
  return 1;
}

// Stores the analysis rectangle (the whole page without one); -8 when it is unusable.
static int32_t setAnalysisRect(DA_CTX* ctx, const int32_t* rect) {
  // Corners are inclusive, so the whole page ends at width - 1 and height - 1.
  if (!rect) {
    ctx->ax0 = 0;
    ctx->ay0 = 0;
    ctx->ax1 = ctx->inWidth - 1;
    ctx->ay1 = ctx->inHeight - 1;
    return 1;
  }
  const int64_t x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  if (x0 < 0 || y0 < 0 || x1 >= ctx->inWidth || y1 >= ctx->inHeight || x0 > x1 || y0 > y1)
    return -8;
  // The rectangle must meet the same minimum side as a page; the + 1 is there because both corners
  // belong to it.
  if (x1 - x0 + 1 < LAE_MIN_PAGE_PIXELS || y1 - y0 + 1 < LAE_MIN_PAGE_PIXELS) return -8;
  ctx->ax0 = rect[0];
  ctx->ay0 = rect[1];
  ctx->ax1 = rect[2];
  ctx->ay1 = rect[3];
  return 1;
}

int32_t LAE_extractPage(DA_CTX* ctx, const int32_t* rect) {
  if (!ctx) return -10;
  if (ctx->state != LAE_STATE_IMAGE) return -11;
  const int32_t rc = setAnalysisRect(ctx, rect);
  if (rc != 1) return rc;
  const int32_t f = ctx->factor;
  const int32_t ww = static_cast<int32_t>(ctx->work[0].width);
  const int32_t wh = static_cast<int32_t>(ctx->work[0].height);
  ctx->wx0 = ctx->ax0 / f;
  ctx->wy0 = ctx->ay0 / f;
  // A rectangle can start in the input pixels that the reduction dropped, and then no working
  // pixel is left for it.
  if (ctx->wx0 >= ww || ctx->wy0 >= wh) return -8;
  // The end is cut to the last working pixel. With 2483 columns at factor 4, the last column 2482
  // gives 620, but the working columns end at 619.
  ctx->wx1 = ctx->ax1 / f < ww - 1 ? ctx->ax1 / f : ww - 1;
  ctx->wy1 = ctx->ay1 / f < wh - 1 ? ctx->ay1 / f : wh - 1;
  const int64_t width = int64_t{ctx->wx1} - ctx->wx0 + 1;
  const int64_t height = int64_t{ctx->wy1} - ctx->wy0 + 1;
  const DA_SIZES& z = ctx->sizes;
  if (width < z.unitSmall || height < z.unitSmall) return -3;
  if (z.unitSmall > z.unitChar || z.unitSmall < 1 || z.unitChar < 1) return -10;

  DA_EXTRACTDESC desc{};
  desc.x0 = ctx->wx0;
  desc.y0 = ctx->wy0;
  desc.x1 = ctx->wx1;
  desc.y1 = ctx->wy1;
  desc.width = static_cast<int32_t>(width);
  desc.height = static_cast<int32_t>(height);
  // The page extraction option holds for this one call and is cleared right after it, whatever the
  // result; the other option stays set.
  ctx->options |= LAE_OPT_PAGE_EXTRACTION | LAE_OPT_NOROWS_BACKGROUND;
  const int32_t result = LAE_extractComponents(ctx, &desc, ctx->plainRuns, &ctx->root);
  ctx->options &= static_cast<uint16_t>(~LAE_OPT_PAGE_EXTRACTION);
  return result;
}

// Marks a context whose call failed after its state test: nothing further runs on it.
static int32_t fail(DA_CTX* ctx, int32_t code) {
  // LAE_analyse and LAE_writeDaof test this mark and answer -11.
  ctx->failed = 1;
  return code;
}

int32_t LAE_setImage(DA_CTX* ctx, const IMGDESC* image, const int32_t* rect) {
  if (!ctx) return -10;
  // LAE_checkImage changes the state, so it is read first. A call made in the wrong state returns
  // its code without marking the context as failed.
  const uint8_t before = ctx->state;
  int32_t rc = LAE_checkImage(ctx, image);
  if (rc != 1) return before == LAE_STATE_CREATED ? fail(ctx, rc) : rc;
  // The descriptor is kept by pointer, so it must stay valid while the context uses the page.
  ctx->page = image;
  rc = LAE_setupResolution(ctx);
  if (rc == 1) rc = LAE_extractPage(ctx, rect);
  // An extraction that succeeds without giving a root is treated as a shortage, since the drivers
  // cannot start without one.
  if (rc == 1 && !ctx->root) rc = -6;
  if (rc != 1) {
    ctx->page = nullptr;  // the context stays unattached
    ctx->root = nullptr;
    return fail(ctx, rc);
  }
  return 1;
}

int32_t LAE_analyse(DA_CTX* ctx) {
  if (!ctx) return -10;
  if (ctx->state != LAE_STATE_IMAGE) {
    ctx->state |= 4;
    return -11;
  }
  if (ctx->failed || !ctx->root) return -11;
  ctx->state = LAE_STATE_ANALYSED;
  // The projections are sized by the larger end coordinate, not by the rectangle's width, so
  // positions on either axis can index them directly. Ends of 619 and 876 give 877 entries.
  const int32_t longest = ctx->wx1 > ctx->wy1 ? ctx->wx1 : ctx->wy1;
  const uint32_t n = static_cast<uint32_t>(longest) + 1;
  ctx->projection1 = static_cast<uint16_t*>(LAE_poolTake(ctx, uint64_t{n} * sizeof(uint16_t)));
  ctx->projection2 = static_cast<uint16_t*>(LAE_poolTake(ctx, uint64_t{n} * sizeof(uint16_t)));
  if (!ctx->projection1 || !ctx->projection2) return fail(ctx, -6);
  ctx->projectionLength = n;
  // A classifier already in the slot is kept.
  if (!ctx->classifier) ctx->classifier = LAD_classifyRegionLow;
  const int32_t rc = LAD_analysePage(ctx, ctx->root);
  return rc == 1 ? 1 : fail(ctx, rc);
}

int32_t LAE_checkOutput(const DA_CTX* ctx, const void* out, uint64_t size) {
  if (!ctx) return -10;
  if (!out) return -10;
  if (size < 16 || size > LAE_MAX_WORK_BYTES) return -7;
  const uintptr_t start = reinterpret_cast<uintptr_t>(out);
  if (start + size < start) return -7;
  // The writer reads the region tree while it fills the output, so the output must not share a
  // byte with the work buffer.
  if (intersects(start, size, ctx->callerStart, ctx->callerStart + ctx->callerSize)) return -7;
  if (touchesStack(start, size)) return -7;
  return 1;
}

int32_t LAE_writeDaof(DA_CTX* ctx, void* out, uint64_t size) {
  if (!ctx) return -10;
  if (ctx->state != LAE_STATE_ANALYSED) {
    ctx->state |= 8;
    return -11;
  }
  if (ctx->failed || !ctx->root) return -11;
  // Set before the output is checked, so a context gets one attempt: after a buffer that is too
  // small, a second call answers -11.
  ctx->state = LAE_STATE_WRITTEN;
  const int32_t rc = LAE_checkOutput(ctx, out, size);
  if (rc != 1) return fail(ctx, rc);
  const uint32_t workingDpi = ctx->work[0].xdpi > 0 ? ctx->work[0].xdpi : 1;
  // Gets the reduction factor back from the two resolutions: 300 over 75 gives 4. The line above
  // keeps the divisor from being zero.
  const uint32_t scale = ctx->xdpi / workingDpi;
  uint64_t used = 0;
  const int32_t written =
      DAW_writeDaof(ctx, ctx->root, static_cast<uint8_t*>(out), size, &used, ctx->xdpi, scale);
  return written == 1 ? 1 : fail(ctx, written);
}
