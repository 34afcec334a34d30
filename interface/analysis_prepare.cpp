// interface/analysis_prepare.cpp: the one-bit working image of layout analysis and detection: a
// page of any format in, a one-bit image with equal resolutions and rows of whole 32-bit words
// out (or the page itself when it already is one); the layout driver and the detector take it.
//
// Functions: ANA_prepareBilevel, ANA_normaliseResolution, ANA_bilevelOf.
//
// Resolutions. Two near resolutions (within 7/127 of the higher) meet in the middle; a pair
// of about 2:1 (a fax page of 200 x 100 dpi) is made exactly 2:1 and the thinner axis doubled;
// anything else cannot be equalised (-1005). The higher x resolution has its rows doubled (each
// row repeated), the higher y resolution its columns doubled (each pixel twice). The working
// buffer is sized for the doubled geometry before anything is written into it.
#include <cstdlib>
#include <cstring>

#include "imageprep/binarise.h"
#include "interface/analysis.h"
#include "interface/bcx.h"

namespace {

inline constexpr int32_t ERR_MEMORY = -100;
inline constexpr int32_t ERR_ARGUMENT = -104;
inline constexpr uint32_t NEAR_LIMIT = 7;    // in 127ths of the higher resolution
inline constexpr uint32_t HALF_LIMIT = 55;   // a larger gap may be a 2:1 pair
inline constexpr uint32_t LOW_DPI = 100;     // below it only an exact 2:1 pair is taken

enum class Doubling { none, rows, columns };

uint64_t rowBytes(uint32_t width) { return (uint64_t{width} + 7) / 8; }

uint8_t* rowAt(const IMGDESC& image, uint32_t y) {
  return static_cast<uint8_t*>(image.pixels) + uint64_t{y} * static_cast<uint32_t>(image.stride);
}

// Clears the bits beyond the width in a row's last byte and the bytes behind it up to the stride.
void clearTail(uint8_t* row, uint32_t width, uint32_t stride) {
  const uint64_t used = rowBytes(width);
  if (width % 8) row[used - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
  if (used < stride) std::memset(row + used, 0, stride - used);
}

void copyRows(const IMGDESC& from, uint8_t* to, uint32_t toStride, uint32_t rowStep) {
  const uint64_t n = rowBytes(from.width);
  for (uint32_t y = 0; y < from.height; ++y) {
    uint8_t* row = to + uint64_t{y} * rowStep * toStride;
    std::memcpy(row, rowAt(from, y), n);
    clearTail(row, from.width, toStride);
  }
}

// Row i := row 2i OR row 2i + 1, in place.
void halveRows(IMGDESC* image) {
  const uint32_t height = image->height / 2;
  const uint64_t n = rowBytes(image->width);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* to = rowAt(*image, y);
    const uint8_t* a = rowAt(*image, 2 * y);
    const uint8_t* b = rowAt(*image, 2 * y + 1);
    for (uint64_t i = 0; i < n; ++i) to[i] = a[i] | b[i];
  }
  image->height = height;
  image->ydpi /= 2;
}

// Four bits from the pairs of a byte: bit 3 - k := bit 7 - 2k OR bit 6 - 2k.
uint8_t pairNibble(uint8_t b) {
  uint8_t n = 0;
  for (int k = 0; k < 4; ++k)
    if (b & (0xC0 >> (2 * k))) n |= static_cast<uint8_t>(8 >> k);
  return n;
}

// Pixel j := pixel 2j OR pixel 2j + 1, in place: every output byte lies at or below the input
// bytes still to be read (the new stride is not larger than the old one).
void halveColumns(IMGDESC* image) {
  uint8_t nibble[256];
  for (int b = 0; b < 256; ++b) nibble[b] = pairNibble(static_cast<uint8_t>(b));
  const uint32_t width = image->width / 2;
  const uint32_t stride = ANA_wordStride(width);
  const uint64_t inBytes = rowBytes(image->width);
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t* in = rowAt(*image, y);
    uint8_t* out = static_cast<uint8_t*>(image->pixels) + uint64_t{y} * stride;
    for (uint64_t k = 0; 2 * k < inBytes; ++k) {
      const uint8_t hi = nibble[in[2 * k]];
      const uint8_t lo = 2 * k + 1 < inBytes ? nibble[in[2 * k + 1]] : 0;
      out[k] = static_cast<uint8_t>(hi << 4 | lo);
    }
    clearTail(out, width, stride);
  }
  image->width = width;
  image->stride = static_cast<int32_t>(stride);
  image->xdpi /= 2;
}

// Each pixel twice, working from the row's end (the row's buffer holds the doubled width).
void doubleColumns(uint8_t* row, uint32_t width) {
  const uint64_t outBytes = rowBytes(2 * uint64_t{width});
  for (uint64_t k = outBytes; k-- > 0;) {
    const uint8_t b = row[k / 2];
    const uint8_t half = (k % 2) ? static_cast<uint8_t>(b & 0x0F) : static_cast<uint8_t>(b >> 4);
    uint8_t out = 0;
    for (int i = 0; i < 4; ++i)
      if (half & (8 >> i)) out |= static_cast<uint8_t>(0xC0 >> (2 * i));
    row[k] = out;
  }
}

// The equalised pair of resolutions, or false when none can be had.
bool chooseResolutions(uint32_t x, uint32_t y, uint32_t* cx, uint32_t* cy) {
  *cx = x;
  *cy = y;
  if (x == y) return true;
  const uint64_t hi = x > y ? x : y, lo = x > y ? y : x;
  if (hi < LOW_DPI && hi != 2 * lo) return false;
  const uint64_t d = (hi - lo) * 127 / hi;
  const uint64_t off = (hi > 2 * lo ? hi - 2 * lo : 2 * lo - hi) * 127 / hi;
  if (d < NEAR_LIMIT) {
    *cx = *cy = static_cast<uint32_t>((lo + 1 + hi) / 2);
  } else if (d > HALF_LIMIT && off < NEAR_LIMIT) {
    const uint32_t m = static_cast<uint32_t>((hi + 2 * lo + 3) / 4);
    *cx = x > y ? 2 * m : m;
    *cy = x > y ? m : 2 * m;
  }
  return true;
}

bool aligned(const IMGDESC& image) {
  return image.stride % 4 == 0 && reinterpret_cast<uintptr_t>(image.pixels) % 4 == 0;
}

// The working one-bit image of `page` in a new buffer sized for the doubled geometry.
int32_t makeWorkingImage(const IMGDESC& page, Doubling doubling, IMGDESC* out,
                         int32_t* threshold) {
  const uint32_t width = doubling == Doubling::columns ? 2 * page.width : page.width;
  const uint32_t height = doubling == Doubling::rows ? 2 * page.height : page.height;
  const uint32_t stride = ANA_wordStride(width);
  const uint32_t rowStep = doubling == Doubling::rows ? 2 : 1;
  uint8_t* bits = static_cast<uint8_t*>(std::calloc(uint64_t{stride} * height + 1, 1));
  if (!bits) return ERR_MEMORY;
  if (page.format == MOXC_FMT_BILEVEL) {
    copyRows(page, bits, stride, rowStep);
  } else {
    const int32_t rc = BIN_toBilevel(&page, bits, static_cast<int32_t>(stride * rowStep), threshold);
    if (rc != 0) {
      std::free(bits);
      return rc;
    }
  }
  *out = ANA_bilevelOf(page, bits, stride);
  if (doubling == Doubling::rows) {
    for (uint32_t y = 0; y < page.height; ++y)
      std::memcpy(bits + (2 * uint64_t{y} + 1) * stride, bits + 2 * uint64_t{y} * stride, stride);
    out->height = height;
    out->ydpi *= 2;
  }
  if (doubling == Doubling::columns) {
    for (uint32_t y = 0; y < height; ++y) doubleColumns(bits + uint64_t{y} * stride, page.width);
    out->width = width;
    out->xdpi *= 2;
  }
  return 0;
}

}  // namespace

IMGDESC ANA_bilevelOf(const IMGDESC& page, void* bits, uint32_t stride) {
  IMGDESC d = page;
  d.pixels = bits;
  d.stride = static_cast<int32_t>(stride);
  d.format = MOXC_FMT_BILEVEL;
  d.paletteColours = 0;
  d.palette = nullptr;
  return d;
}

int32_t ANA_prepareBilevel(const IMGDESC* image, IMGDESC* prepared, int32_t* rect) {
  if (prepared) *prepared = IMGDESC{};
  if (!image || !prepared || image->format != MOXC_FMT_BILEVEL || !image->pixels ||
      image->width == 0 || image->height == 0 || image->stride < 0 ||
      static_cast<uint64_t>(image->stride) < rowBytes(image->width))
    return ERR_ARGUMENT;
  const uint32_t stride = ANA_wordStride(image->width);
  uint8_t* bits = static_cast<uint8_t*>(std::malloc(uint64_t{stride} * image->height + 1));
  if (!bits) return ERR_MEMORY;
  copyRows(*image, bits, stride, 1);
  BCX_WORK* work = BCX_alloc(bits, stride, image->width);
  if (!work) {
    std::free(bits);
    return ERR_MEMORY;
  }
  const uint32_t whole[4] = {0, 0, image->width, image->height};
  BCX_filterImage(work, bits, static_cast<int32_t>(stride), whole);
  BCX_free(work);
  IMGDESC p = *image;
  p.pixels = bits;
  p.stride = static_cast<int32_t>(stride);
  if (p.ydpi > ANA_REDUCE_ABOVE_DPI && p.height >= 2) {
    halveRows(&p);
    if (rect) rect[1] /= 2, rect[3] /= 2;
  }
  if (p.xdpi > ANA_REDUCE_ABOVE_DPI && p.width >= 2) {
    halveColumns(&p);
    if (rect) rect[0] /= 2, rect[2] /= 2;
  }
  *prepared = p;
  return 0;
}

int32_t ANA_normaliseResolution(IMGDESC* image, int32_t* rect, uint32_t flags, int32_t* threshold,
                                uint32_t* workDpi) {
  if (threshold) *threshold = 0;
  if (workDpi) *workDpi = 0;
  if (!image || !workDpi || !image->pixels) return ERR_ARGUMENT;
  uint32_t cx = 0, cy = 0;
  if (!chooseResolutions(image->xdpi, image->ydpi, &cx, &cy)) return ANA_ERR_LAYOUT;
  IMGDESC page = *image;
  bool own = false;      // page.pixels is a buffer of this call
  bool needCopy = false;
  if (page.format == MOXC_FMT_BILEVEL) {
    if (flags & ANA_FLAG_PREPARE) {
      const int32_t rc = ANA_prepareBilevel(image, &page, rect);
      if (rc != 0) return rc;
      own = true;
      if (page.xdpi != image->xdpi) cx /= 2;
      if (page.ydpi != image->ydpi) cy /= 2;
    } else {
      needCopy = !aligned(page);
    }
  }
  Doubling doubling = Doubling::none;
  if (cx == 2 * cy && cx != cy) doubling = Doubling::rows;
  else if (cy == 2 * cx && cx != cy) doubling = Doubling::columns;
  else if (cx != cy) {
    if (own) std::free(page.pixels);
    return ANA_ERR_LAYOUT;
  }
  const bool binarise = page.format != MOXC_FMT_BILEVEL && (flags & ANA_FLAG_BINARISE);
  if (doubling != Doubling::none || needCopy || binarise) {
    IMGDESC working{};
    const int32_t rc = makeWorkingImage(page, doubling, &working, threshold);
    if (own) std::free(page.pixels);
    if (rc != 0) return rc;
    page = working;
  }
  *image = page;
  *workDpi = cx > cy ? cx : cy;
  return 0;
}
