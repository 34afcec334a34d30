// imageprep/correct.cpp: DSK_correctImage, the correction of a page by a quarter turn and an
// arbitrary angle into a new buffer, and the brightest-palette-entry helper.
//
// Equal resolutions: one arbitrary-angle kernel does turn and angle together (the turn folded into
// the angle), on a result pre-filled with white. Otherwise a quarter-turn kernel makes the turned
// image and, for a non-zero angle, the shear rotator turns it in place with the two resolutions.
// The host's descriptor and pixels are only read; sizes are checked (sides 1..32767, stride at
// least one row, palettes within the format's 16 or 256 entries) before anything is allocated.
#include "imageprep/correct.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imageprep/rotate.h"
#include "imageprep/shear.h"

inline constexpr double DSK_PI = 3.141592653589793;
inline constexpr double DSK_HALF_PI = 1.5707963267948966;

enum FillKind : uint8_t { FILL_WHITE_BYTES, FILL_ZERO_BITS, FILL_BRIGHTEST };

struct FormatRow {
  uint32_t format;
  uint32_t bits;          // bits per pixel
  FillKind fill;
  uint32_t paletteBytes;  // palette space behind the pixels (0: none)
  uint32_t maxColours;    // palette entries the format can index
  ROT_QUARTER_KERNEL quarter[4];
  ROT_ANGLE_KERNEL nearest;
  ROT_ANGLE_KERNEL bilinear;  // null: nearest whatever the flags
};

static constexpr FormatRow FORMATS[] = {
    {MOXC_FMT_BILEVEL, 1, FILL_ZERO_BITS, 0, 0,
     {ROT_copyBilevel, ROT_turn90Bilevel, ROT_turn180Bilevel, ROT_turn270Bilevel},
     ROT_rotateBilevel, ROT_rotateBilevelBilinear},
    {MOXC_FMT_PALETTE4, 4, FILL_BRIGHTEST, 64, 16,
     {ROT_copyNibble, ROT_turn90Nibble, ROT_turn180Nibble, ROT_turn270Nibble}, nullptr, nullptr},
    {MOXC_FMT_GREY, 8, FILL_WHITE_BYTES, 0, 0,
     {ROT_copyGray, ROT_turn90Gray, ROT_turn180Gray, ROT_turn270Gray}, ROT_rotateGray,
     ROT_rotateGrayBilinear},
    {MOXC_FMT_PALETTE8, 8, FILL_BRIGHTEST, 1024, 256,
     {ROT_copyGray, ROT_turn90Gray, ROT_turn180Gray, ROT_turn270Gray}, ROT_rotateGray, nullptr},
    {MOXC_FMT_COLOUR, 24, FILL_WHITE_BYTES, 0, 0,
     {ROT_copyRgb, ROT_turn90Rgb, ROT_turn180Rgb, ROT_turn270Rgb}, ROT_rotateRgb,
     ROT_rotateRgbBilinear},
};

static const FormatRow* formatRow(uint32_t format) {
  for (const FormatRow& row : FORMATS)
    if (row.format == format) return &row;
  return nullptr;
}

uint32_t DSK_brightestPaletteEntry(const uint8_t* palette, uint32_t count) {
  if (!palette) return 0;
  uint32_t best = 0, bestLuma = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = palette + 4 * static_cast<uint64_t>(i);
    const uint32_t luma = 77u * e[2] + 150u * e[1] + 29u * e[0];
    if (luma > bestLuma) best = i, bestLuma = luma;
  }
  return best;
}

static int64_t rowBytes(int64_t width, uint32_t bits) { return (width * bits + 7) / 8; }

// Checks the source before any work; 0 or -104.
static int32_t checkSource(const IMGDESC& s, const FormatRow* f, double angle) {
  if (!f || !s.pixels || !std::isfinite(angle)) return -104;
  if (s.width < 1 || s.width > DSK_MAX_SIDE_PX || s.height < 1 || s.height > DSK_MAX_SIDE_PX)
    return -104;
  if (s.stride < rowBytes(s.width, f->bits)) return -104;
  if (f->paletteBytes && (!s.palette || s.paletteColours > f->maxColours)) return -104;
  return 0;
}

static uint8_t fillByte(const IMGDESC& s, const FormatRow* f) {
  if (f->fill == FILL_ZERO_BITS) return 0;
  if (f->fill == FILL_WHITE_BYTES) return 255;
  const uint32_t count = s.paletteColours ? s.paletteColours : f->maxColours;
  return static_cast<uint8_t>(DSK_brightestPaletteEntry(static_cast<const uint8_t*>(s.palette),
                                                        count));
}

static int turnIndex(uint32_t turn) {
  switch (turn) {
    case 0: return 0;
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return -1;
  }
}

static IMGWINDOW wholeImage(uint8_t* pixels, int64_t stride, int64_t width, int64_t height) {
  return IMGWINDOW{pixels, static_cast<int32_t>(stride), static_cast<int32_t>(height), 0, 0,
                   static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// The new buffer: pixels, then the palette space; null without memory. Zeroed when asked (a
// result pre-filled with 0): fresh pages from the system come zeroed, so that costs no pass.
static uint8_t* allocateResult(int64_t stride, int64_t height, uint32_t paletteBytes, bool zeroed) {
  const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) + paletteBytes;
  return static_cast<uint8_t*>(zeroed ? std::calloc(static_cast<size_t>(bytes), 1) : std::malloc(static_cast<size_t>(bytes)));
}

static void copyPalette(const IMGDESC& s, const FormatRow* f, IMGDESC* r, uint8_t* space) {
  r->palette = space;
  if (s.paletteColours) {
    std::memset(space, 0, f->paletteBytes);
    std::memcpy(space, s.palette, static_cast<size_t>(s.paletteColours) * 4);
  } else {
    std::memcpy(space, s.palette, f->paletteBytes);
  }
}

static int32_t shearResult(const FormatRow* f, IMGDESC* r, double angle, uint8_t fill) {
  uint8_t* p = static_cast<uint8_t*>(r->pixels);
  const int32_t xd = static_cast<int32_t>(r->xdpi), yd = static_cast<int32_t>(r->ydpi);
  const int32_t w = static_cast<int32_t>(r->width), h = static_cast<int32_t>(r->height);
  if (r->xdpi > INT32_MAX || r->ydpi > INT32_MAX) return 1;
  if (f->bits == 1) return SHR_rotateBilevel(p, r->stride, w, h, angle, 0, xd, yd);
  if (f->bits == 24) return SHR_rotateRgb(p, r->stride, w, h, angle, 255, 255, 255, xd, yd);
  return SHR_rotateGray(p, r->stride, w, h, angle, fill, xd, yd);
}

int32_t DSK_correctImage(const IMGDESC* source, IMGDESC* result, double angle, uint32_t turn,
                         uint32_t flags) {
  if (!source || !result) return -104;
  const IMGDESC s = *source;  // result may be the source's own descriptor
  *result = s;
  result->pixels = nullptr;
  const FormatRow* f = formatRow(s.format);
  if (const int32_t rc = checkSource(s, f, angle); rc != 0) return rc;
  if (f->format == MOXC_FMT_PALETTE4) angle = 0;
  const int t = turnIndex(turn);
  if (t < 0) return -104;
  const bool swap = (t & 1) != 0;
  const int64_t width = swap ? s.height : s.width, height = swap ? s.width : s.height;
  if (swap) result->width = s.height, result->height = s.width;
  const int64_t stride = rowBytes(width, f->bits);
  const bool anglePath = angle != 0 && s.xdpi == s.ydpi;
  if (anglePath && !f->nearest) return -104;
  const uint8_t fill = fillByte(s, f);
  const bool zeroFill = anglePath && fill == 0;
  uint8_t* pixels = allocateResult(stride, height, f->paletteBytes, zeroFill);
  if (!pixels) return -100;
  result->stride = static_cast<int32_t>(stride);
  const IMGWINDOW in = wholeImage(static_cast<uint8_t*>(s.pixels), s.stride, s.width, s.height);
  int32_t rc = 0;
  if (anglePath) {
    static constexpr double FOLD_RAD[4] = {0, DSK_HALF_PI, -DSK_PI, -DSK_HALF_PI};
    if (swap) result->xdpi = s.ydpi, result->ydpi = s.ydpi;
    if (!zeroFill) std::memset(pixels, fill, static_cast<size_t>(stride * height));
    const IMGWINDOW out = wholeImage(pixels, stride, width, height);
    const int32_t sc[2] = {static_cast<int32_t>(s.width / 2), static_cast<int32_t>(s.height / 2)};
    const int32_t dc[2] = {static_cast<int32_t>(width / 2), static_cast<int32_t>(height / 2)};
    const bool bilinear = (flags & DSK_CORRECT_BILINEAR) && f->bilinear;
    rc = (bilinear ? f->bilinear : f->nearest)(&in, &out, sc, dc, angle + FOLD_RAD[t]) ? -104 : 0;
  } else {
    if (swap) result->xdpi = s.ydpi, result->ydpi = s.xdpi;
    rc = f->quarter[t](&in, static_cast<int32_t>(stride), pixels) ? -104 : 0;
    result->pixels = pixels;
    if (rc == 0 && angle != 0 && shearResult(f, result, angle, fill) != 0) rc = -3;
  }
  if (rc != 0) {
    std::free(pixels);
    result->pixels = nullptr;
    return rc;
  }
  result->pixels = pixels;
  if (f->paletteBytes) copyPalette(s, f, result, pixels + stride * height);
  return 0;
}
