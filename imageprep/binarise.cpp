// imageprep/binarise.cpp: the binariser's entry points (BIN_toBilevel for whole images,
// BIN_binariseWindow for a window), its histograms, the reverse-video test and the threshold
// passes that write 1-bit rows; the threshold itself comes from binarise_threshold.cpp.
//
// Window passes keep every target bit outside the window, also inside the bytes that the
// window's edges cut; the palette passes always cover whole rows from column 0. Palettes from the
// host are copied into a table of the format's full size (16 or 256 entries, the missing ones
// black) only after their size was checked against it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imageprep/binarise.h"

// Reduces images and windows to 1-bit rows in two passes: the first counts luminances into 256
// bins, the second compares each pixel's luminance with the one threshold chosen from those
// counts. BIN_toBilevel sets the shared parameter block and checks the descriptor, then sends grey
// and colour images through BIN_binariseWindow and palette images through a path that works on the
// entries' luminances. The parameter block, the result record and the window histogram are shared
// by all runs, so a run must finish before the next begins. A window run may also test for light
// writing on a dark ground and then swap the output polarity.
inline constexpr double BIN_REVERSE_SURE = 0.1875;
// Above this asymmetry the corners are tested when the threshold is brighter than
// BIN_BRIGHT_THRESHOLD; BIN_REVERSE_CORNER_LIMIT is the stricter bound for other thresholds.
inline constexpr double BIN_REVERSE_BRIGHT_LIMIT = -0.125;
inline constexpr double BIN_REVERSE_CORNER_LIMIT = -0.0675;
inline constexpr double BIN_REVERSE_COLOUR_LIMIT = 0.05;
// One channel must reach this asymmetry, and none may be at or below BIN_CHANNEL_FLOOR, for the
// colour test to succeed.
inline constexpr double BIN_CHANNEL_SKEW = 0.2;
inline constexpr double BIN_CHANNEL_FLOOR = -0.1;
inline constexpr int32_t BIN_BRIGHT_THRESHOLD = 160;

// Overwritten by each window run. The threshold choice may also smooth or rescale the bins in
// place, so afterwards they need not hold true pixel counts.
static uint32_t g_windowHistogram[256];

// The offset is formed in 64 bits so that a large image cannot overflow it. With stride 300 and 3
// bytes a pixel, x = 10, y = 2 lies at byte 630.
static const uint8_t* pixelAt(const IMGWINDOW* w, int64_t x, int64_t y, int bytes) {
  return w->pixels + y * static_cast<int64_t>(w->stride) + x * bytes;
}

void BIN_histogramGray(const IMGWINDOW* w, uint32_t h[256]) {
  std::memset(h, 0, 256 * sizeof(uint32_t));
  // The end row is computed in 64 bits because y + height could exceed an int32_t.
  for (int64_t y = w->y; y < int64_t{w->y} + w->height; ++y) {
    const uint8_t* row = pixelAt(w, w->x, y, 1);
    for (int32_t i = 0; i < w->width; ++i) ++h[row[i]];
  }
}

void BIN_histogramRgb(const IMGWINDOW* w, uint32_t h[256]) {
  std::memset(h, 0, 256 * sizeof(uint32_t));
  for (int64_t y = w->y; y < int64_t{w->y} + w->height; ++y) {
    const uint8_t* row = pixelAt(w, w->x, y, 3);
    // Pixels are stored blue, green, red. The luminance weights add up to 256, so the result after
    // the shift is at most 255 and is a valid bin.
    for (int32_t i = 0; i < w->width; ++i) ++h[BIN_luminance(row + 3 * i)];
  }
}

void BIN_histogramPalette4(const IMGWINDOW* w, uint32_t h[256], const uint8_t palette[64]) {
  std::memset(h, 0, 256 * sizeof(uint32_t));
  // Luminances are worked out once per entry, not per pixel. The bins count luminances, not
  // indices, so entries of equal luminance share a bin.
  uint32_t luma[16];
  for (int i = 0; i < 16; ++i) luma[i] = BIN_luminance(palette + 4 * i);
  for (int64_t y = w->y; y < int64_t{w->y} + w->height; ++y) {
    const uint8_t* row = w->pixels + y * static_cast<int64_t>(w->stride);
    for (int64_t x = w->x; x < int64_t{w->x} + w->width; ++x) {
      // The even column sits in the high nibble: column 5 is the low nibble of byte 2.
      const uint32_t index = (x & 1) ? (row[x >> 1] & 15u) : (row[x >> 1] >> 4);
      ++h[luma[index]];
    }
  }
}

// Writes the window's bits from ink(rowOffset, column) (1 = below the threshold), keeping the
// target bits outside the window.
template <typename Ink>
static void thresholdWindow(int64_t x0, int64_t y0, int64_t w, int64_t h, uint8_t* bits,
                            int64_t bitsStride, uint32_t polarity, Ink ink) {
  // Ink is 1 for a dark pixel, so a nonzero polarity stores it as it is and polarity 0 inverts it,
  // writing light pixels as 1.
  const uint32_t flip = polarity ? 0u : 1u;
  for (int64_t r = 0; r < h; ++r) {
    uint8_t* row = bits + (y0 + r) * bitsStride;
    int64_t index = x0 >> 3;
    // Mask collects the bits of the current byte that belong to the window, value those to be set.
    // A window of columns 5 to 10 gives mask 0x07 for byte 0 and 0xE0 for byte 1.
    uint32_t mask = 0, value = 0;
    for (int64_t c = 0; c < w; ++c) {
      const int64_t x = x0 + c;
      if ((x >> 3) != index) {
        // Leaving a byte merges it: bits under the mask are replaced, the others keep their old
        // value.
        row[index] = static_cast<uint8_t>((row[index] & ~mask) | value);
        index = x >> 3, mask = 0, value = 0;
      }
      const uint32_t m = 0x80u >> (x & 7);
      mask |= m;
      if (ink(r, c) ^ flip) value |= m;
    }
    // Writes the last byte of the row, which the loop never flushes. The mask is 0 only for a
    // window of width 0, and then the target must not be touched.
    if (mask) row[index] = static_cast<uint8_t>((row[index] & ~mask) | value);
  }
}

int32_t BIN_thresholdGray(const IMGWINDOW* w, uint8_t* bits, int32_t bitsStride, int32_t threshold,
                          uint32_t polarity) {
  thresholdWindow(w->x, w->y, w->width, w->height, bits, bitsStride, polarity,
                  [&](int64_t r, int64_t c) {
                    // The comparison is strict: at threshold 128 a value of 127 is ink and 128 is
                    // not. A threshold of 0 gives no ink at all.
                    return static_cast<uint32_t>(pixelAt(w, w->x + c, w->y + r, 1)[0] < threshold);
                  });
  return 0;
}

int32_t BIN_thresholdRgb(const IMGWINDOW* w, uint8_t* bits, int32_t bitsStride, int32_t threshold,
                         uint32_t polarity) {
  thresholdWindow(w->x, w->y, w->width, w->height, bits, bitsStride, polarity,
                  [&](int64_t r, int64_t c) {
                    const uint8_t* p = pixelAt(w, w->x + c, w->y + r, 3);
                    // The unsigned luminance is cast so that the comparison is signed; otherwise a
                    // negative threshold would turn into a huge one and make every pixel ink.
                    return static_cast<uint32_t>(static_cast<int32_t>(BIN_luminance(p)) < threshold);
                  });
  return 0;
}

int32_t BIN_thresholdPalette8(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                              const uint8_t palette[1024], int32_t threshold, uint8_t* bits,
                              int32_t bitsStride) {
  // Deciding once per palette entry leaves a single table lookup for each pixel.
  uint8_t ink[256];
  for (int i = 0; i < 256; ++i)
    ink[i] = static_cast<int32_t>(BIN_luminance(palette + 4 * i)) < threshold ? 0xFF : 0;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* in = pixels + y * stride;
    uint8_t* out = bits + y * bitsStride;
    for (int64_t x = 0; x < width; x += 8) {
      // Whole target bytes are written, with 0 for positions past the width: a row of 10 pixels
      // fills two bytes, and the low six bits of the second are 0.
      uint32_t byte = 0;
      for (int64_t k = 0; k < 8; ++k)
        byte |= (x + k < width ? (ink[in[x + k]] & 1u) : 0u) << (7 - k);
      out[x >> 3] = static_cast<uint8_t>(byte);
    }
  }
  return 0;
}

// Each source byte gives its two pixels as a bit pair (high nibble -> the higher bit); four
// source bytes make a target byte, the last one of a row from whatever source bytes remain.
int32_t BIN_thresholdPalette4(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                              const uint8_t palette[64], int32_t threshold, uint8_t* bits,
                              int32_t bitsStride) {
  // Indexed by a whole source byte: if only its high nibble names an ink entry, the pair is binary
  // 10.
  uint8_t pair[256];
  for (int b = 0; b < 256; ++b) {
    const bool hiInk = static_cast<int32_t>(BIN_luminance(palette + 4 * (b >> 4))) < threshold;
    const bool loInk = static_cast<int32_t>(BIN_luminance(palette + 4 * (b & 15))) < threshold;
    pair[b] = static_cast<uint8_t>((hiInk ? 2 : 0) | (loInk ? 1 : 0));
  }
  // Rounds up so that an odd width keeps its last pixel. Width 5 reads 3 source bytes, whose pairs
  // go to shifts 6, 4 and 2 of one target byte.
  const int64_t sourceBytes = (int64_t{width} + 1) / 2;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* in = pixels + y * stride;
    uint8_t* out = bits + y * bitsStride;
    for (int64_t s = 0; s < sourceBytes; s += 4) {
      uint32_t byte = 0;
      for (int64_t k = 0; k < 4; ++k)
        byte |= (s + k < sourceBytes ? pair[in[s + k]] : 0u) << (6 - 2 * k);
      out[s >> 2] = static_cast<uint8_t>(byte);
    }
  }
  return 0;
}

static uint32_t cornerValue(const IMGWINDOW* w, uint32_t bpp, int64_t x, int64_t y) {
  if (bpp == 24) return BIN_luminance(pixelAt(w, x, y, 3));
  return pixelAt(w, x, y, 1)[0];
}

// Returns 1 only if all four corner pixels are below the threshold, a sign that the ground itself
// is dark. One light corner settles it as 0, and so does an empty window.
int32_t BIN_cornersDark(const IMGWINDOW* w, uint32_t bpp, const BIN_HISTSTATS* stats) {
  if (w->width < 1 || w->height < 1) return 0;
  const int64_t x0 = w->x, y0 = w->y, x1 = x0 + w->width - 1, y1 = y0 + w->height - 1;
  const int64_t corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (const auto& c : corners)
    if (static_cast<int32_t>(cornerValue(w, bpp, c[0], c[1])) >= stats->threshold) return 0;
  return 1;
}

// True when one colour channel leans to the light side and none leans clearly dark.
static bool channelsLight(const IMGWINDOW* w) {
  // One histogram per channel, in the stored byte order; the order is irrelevant because all three
  // face the same limits.
  uint32_t h[3][256] = {};
  for (int64_t y = w->y; y < int64_t{w->y} + w->height; ++y) {
    const uint8_t* row = pixelAt(w, w->x, y, 3);
    for (int32_t i = 0; i < w->width; ++i)
      for (int ch = 0; ch < 3; ++ch) ++h[ch][row[3 * i + ch]];
  }
  bool skewed = false;
  for (auto& channel : h) {
    double mean = 0, a = 0;
    // BIN_histMean returns 0 for an empty histogram, and the asymmetry then stays 0. It may also
    // scale the bins down in place, so the asymmetry must be taken after it.
    if (BIN_histMean(0, 255, channel, &mean) != 0) a = BIN_histAsymmetry(0, 255, channel, mean);
    if (a <= BIN_CHANNEL_FLOOR) return false;
    skewed = skewed || a >= BIN_CHANNEL_SKEW;
  }
  return skewed;
}

// Goes from the cheapest evidence to the dearest: the asymmetry alone, then the corners, then a
// full pass over the colour channels. A positive asymmetry means the spread lies on the light side
// of the mean, as with light writing on dark.
int32_t BIN_isReverseVideo(const IMGWINDOW* w, uint32_t bpp, const BIN_HISTSTATS* stats) {
  const double a = stats->asymmetry;
  if (a >= BIN_REVERSE_SURE) return 1;
  // Remembers that the corners were already looked at, since the second corner test would only
  // repeat the same answer. At asymmetry -0.1 they are tested with threshold 170 but not with 150.
  bool tested = false;
  if (stats->threshold > BIN_BRIGHT_THRESHOLD && a > BIN_REVERSE_BRIGHT_LIMIT) {
    tested = true;
    if (BIN_cornersDark(w, bpp, stats)) return 1;
  }
  if (a > BIN_REVERSE_CORNER_LIMIT && !tested && BIN_cornersDark(w, bpp, stats)) return 1;
  if (a > BIN_REVERSE_COLOUR_LIMIT && bpp == 24 && channelsLight(w)) return 1;
  return 0;
}

// The luminances of a 24-bit window, one byte a pixel in rows of its width; null without memory.
static uint8_t* luminanceCopy(const IMGWINDOW* w) {
  const uint64_t n = static_cast<uint64_t>(w->width) * static_cast<uint64_t>(w->height);
  // Asks for at least one byte because malloc(0) may return null, which would look like a lack of
  // memory.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (!copy) return nullptr;
  for (int64_t r = 0; r < w->height; ++r) {
    const uint8_t* row = pixelAt(w, w->x, w->y + r, 3);
    uint8_t* out = copy + r * w->width;
    for (int32_t i = 0; i < w->width; ++i) out[i] = static_cast<uint8_t>(BIN_luminance(row + 3 * i));
  }
  return copy;
}

static void countBytes(const uint8_t* p, uint64_t n, uint32_t h[256]) {
  std::memset(h, 0, 256 * sizeof(uint32_t));
  for (uint64_t i = 0; i < n; ++i) ++h[p[i]];
}

// Builds the histogram, lets the configured method choose the threshold, then writes the bits. The
// caller must have set method, options and rootAddend beforehand; only asymmetryLimit is set here.
int32_t BIN_binariseWindow(const IMGWINDOW* w, uint8_t* bits, int32_t bitsStride,
                           uint32_t bitsPerPixel, uint32_t polarity, int32_t* reverse) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return -1;
  if (!w || w->width < 0 || w->height < 0) return -1;
  BIN_PARAMS& params = *BIN_parameters();
  params.asymmetryLimit = -0.25f;
  const bool empty = w->width == 0 || w->height == 0;
  uint8_t* luma = nullptr;
  if (bitsPerPixel == 8 && !empty) BIN_histogramGray(w, g_windowHistogram);
  if (bitsPerPixel == 24 && !empty) {
    // The copy saves computing each luminance a second time in the threshold pass. Without memory
    // for it the work goes on directly from the pixels, with the same result.
    luma = luminanceCopy(w);
    if (luma) countBytes(luma, static_cast<uint64_t>(w->width) * w->height, g_windowHistogram);
    else BIN_histogramRgb(w, g_windowHistogram);
  }
  if (empty) std::memset(g_windowHistogram, 0, sizeof g_windowHistogram);
  BIN_HISTSTATS& stats = *BIN_results();
  // Clears the previous run's record, so that if no threshold can be chosen it stays 0 and no
  // pixel counts as ink.
  stats = BIN_HISTSTATS{};
  if (params.method == 0) {
    BIN_chooseThreshold(g_windowHistogram, &stats);
  } else {
    const bool chosen = BIN_selectThreshold(g_windowHistogram, &stats) == 0;
    if (params.options & BIN_OPT_REVERSE_TEST) {
      // The test reads the asymmetry and threshold just stored in stats, so it must follow a
      // successful choice.
      const int32_t rv = chosen ? BIN_isReverseVideo(w, bitsPerPixel, &stats) : 0;
      if (rv) polarity = polarity ? 0 : 1;
      // Written only when method is nonzero and the reverse test is on; otherwise the caller's
      // variable keeps its old value.
      if (reverse) *reverse = rv;
    }
  }
  const int32_t T = stats.threshold;
  if (luma) {
    const int64_t lw = w->width;
    thresholdWindow(w->x, w->y, w->width, w->height, bits, bitsStride, polarity,
                    [&](int64_t r, int64_t c) { return static_cast<uint32_t>(luma[r * lw + c] < T); });
    std::free(luma);
  } else if (bitsPerPixel == 8) {
    BIN_thresholdGray(w, bits, bitsStride, T, polarity);
  } else {
    BIN_thresholdRgb(w, bits, bitsStride, T, polarity);
  }
  return (params.options & BIN_OPT_RETURN_THRESHOLD) ? T : 0;
}

// Checks a descriptor the binariser will read; 0 or -104.
static int32_t checkImage(const IMGDESC* im, uint32_t bits, uint32_t maxColours) {
  // Sizes are later cast to int32_t for the window, so larger ones are refused first.
  if (im->width > INT32_MAX || im->height > INT32_MAX) return -104;
  // An empty image passes before its pixels, stride and palette are looked at, so these may be
  // missing.
  if (im->width == 0 || im->height == 0) return 0;
  // The 32-bit histogram bins must be able to count every pixel.
  if (static_cast<uint64_t>(im->width) * im->height > UINT32_MAX) return -104;
  // The row length is rounded up to whole bytes: 5 pixels of 4 bits need a stride of at least 3.
  if (!im->pixels || im->stride < (static_cast<int64_t>(im->width) * bits + 7) / 8) return -104;
  if (maxColours && (!im->palette || im->paletteColours > maxColours)) return -104;
  return 0;
}

// 4- and 8-bit palette pages: a local palette of the format's size, entries beyond the page's
// palette black; one method-0 choice over the entries' luminances; the palette pass.
static int32_t paletteToBilevel(const IMGDESC* im, uint8_t* bits, int32_t bitsStride, bool nibble) {
  const uint32_t entries = nibble ? 16 : 256;
  uint8_t palette[1024] = {};
  // A colour count of 0 stands for a full table, so the host's palette must then really hold 16 or
  // 256 entries of 4 bytes. checkImage has already refused larger counts, which keeps the copy
  // inside the local table.
  const uint32_t copy = im->paletteColours ? im->paletteColours : entries;
  std::memcpy(palette, im->palette, static_cast<size_t>(copy) * 4);
  uint32_t h[256];
  const IMGWINDOW w{static_cast<uint8_t*>(im->pixels), im->stride, static_cast<int32_t>(im->height),
                    0, 0, static_cast<int32_t>(im->width), static_cast<int32_t>(im->height)};
  if (nibble) {
    BIN_histogramPalette4(&w, h, palette);
  } else {
    std::memset(h, 0, sizeof h);
    uint32_t luma[256];
    for (int i = 0; i < 256; ++i) luma[i] = BIN_luminance(palette + 4 * i);
    for (int64_t y = 0; y < w.height; ++y)
      for (int64_t x = 0; x < w.width; ++x) ++h[luma[w.pixels[y * w.stride + x]]];
  }
  BIN_PARAMS& params = *BIN_parameters();
  // Sets the two values that the method 0 choice below depends on; the options still come from
  // BIN_toBilevel.
  params.asymmetryLimit = -0.25f, params.rootAddend = 1.5f;
  BIN_HISTSTATS& stats = *BIN_results();
  stats = BIN_HISTSTATS{};
  BIN_chooseThreshold(h, &stats);
  const int32_t T = stats.threshold;
  if (nibble)
    BIN_thresholdPalette4(w.pixels, w.stride, w.width, w.height, palette, T, bits, bitsStride);
  else
    BIN_thresholdPalette8(w.pixels, w.stride, w.width, w.height, palette, T, bits, bitsStride);
  return T;
}

int32_t BIN_toBilevel(const IMGDESC* im, uint8_t* bits, int32_t bitsStride, int32_t* threshold) {
  if (!im) return -104;
  // A target row needs one bit per pixel: width 17 is refused with 2 bytes (16 bits) and accepted
  // with 3.
  if (static_cast<int64_t>(bitsStride) * 8 < static_cast<int64_t>(im->width)) return -1;
  BIN_PARAMS& params = *BIN_parameters();
  // Options 10 is BIN_OPT_RETURN_THRESHOLD plus BIN_OPT_SMOOTH. Without the first,
  // BIN_binariseWindow would answer 0 and the threshold reported below would be lost.
  params.method = 0, params.options = 10, params.rootAddend = 1.5f;
  const uint32_t f = im->format;
  if (f != MOXC_FMT_GREY && f != MOXC_FMT_COLOUR && f != MOXC_FMT_PALETTE4 && f != MOXC_FMT_PALETTE8)
    return -1;
  const bool palette = f == MOXC_FMT_PALETTE4 || f == MOXC_FMT_PALETTE8;
  const uint32_t bpp = f == MOXC_FMT_COLOUR ? 24 : (f == MOXC_FMT_PALETTE4 ? 4 : 8);
  // A colour limit of 0 skips the palette check for grey and colour images.
  if (const int32_t rc = checkImage(im, bpp, palette ? (bpp == 4 ? 16 : 256) : 0); rc != 0) return rc;
  if (im->height > 0 && im->width > 0 && !bits) return -104;
  int32_t T = 0;
  if (im->width == 0 || im->height == 0) {
    T = 0;
  } else if (palette) {
    T = paletteToBilevel(im, bits, bitsStride, bpp == 4);
  } else {
    const IMGWINDOW w{static_cast<uint8_t*>(im->pixels), im->stride,
                      static_cast<int32_t>(im->height), 0, 0, static_cast<int32_t>(im->width),
                      static_cast<int32_t>(im->height)};
    // Polarity 1 writes dark pixels as 1, matching the palette passes.
    T = BIN_binariseWindow(&w, bits, bitsStride, bpp, 1, nullptr);
  }
  // A negative value is an error code rather than a threshold, and *threshold is left alone then.
  if (T < 0) return T;
  if (threshold) *threshold = T;
  return 0;
}

int32_t BIN_toBilevelCopy(const IMGDESC* image, uint64_t stride, IMGDESC* bilevel,
                          int32_t* threshold) {
  // The stride must fit the int32_t that BIN_toBilevel takes.
  if (!image || !bilevel || stride > 0x7FFFFFFF) return -104;
  // Zeroed memory keeps any row bytes beyond the last pixel at 0. At least one byte is requested,
  // so a null result means lack of memory even for an empty image.
  uint8_t* bits = static_cast<uint8_t*>(std::calloc(std::max<uint64_t>(stride * image->height, 1), 1));
  if (!bits) return -100;
  const int32_t rc = BIN_toBilevel(image, bits, static_cast<int32_t>(stride), threshold);
  if (rc != 0) {
    std::free(bits);
    return rc;
  }
  *bilevel = *image;
  // The fields copied from the source stay, except those that describe its pixel storage. The
  // buffer now belongs to the caller, and *bilevel is not touched on any failure path.
  bilevel->pixels = bits;
  bilevel->stride = static_cast<int32_t>(stride);
  bilevel->format = MOXC_FMT_BILEVEL;
  bilevel->paletteColours = 0;
  bilevel->palette = nullptr;
  return 0;
}
