// imageprep/shear.cpp: the shear rotator for 8-bit, 24-bit and 1-bit row buffers, in place.
//
// A rotation by a small angle a is done as a vertical shear (strips of dx columns each move one
// row further than their neighbour, dx = xdpi / (ydpi tan a)) followed by a horizontal shear
// (bands of dy rows each move one pixel further, dy = ydpi / (xdpi tan a)), both centred on the
// middle strip or band so the page's centre stays put. Pixels are only moved, never resampled;
// what a move uncovers takes the fill. The 1-bit passes move whole bytes vertically and shift
// bits horizontally; every strip and band is clipped to the row's bytes and the image's rows,
// and the bits beyond the width in each row's last byte keep their values.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imageprep/shear.h"

inline constexpr double SHR_COT_LIMIT = 2147483647.0;
inline constexpr double SHR_COT_LIMIT_RGB = 715827882.0;

void SHR_copyBytesForward(uint8_t* to, const uint8_t* from, int64_t n) {
  if (n > 0) std::memmove(to, from, static_cast<size_t>(n));
}
void SHR_copyBytesBackward(uint8_t* to, const uint8_t* from, int64_t n) {
  if (n > 0) std::memmove(to, from, static_cast<size_t>(n));
}
void SHR_copyRgbForward(uint8_t* to, const uint8_t* from, int64_t n) {
  if (n > 0) std::memmove(to, from, static_cast<size_t>(3 * n));
}
void SHR_copyRgbBackward(uint8_t* to, const uint8_t* from, int64_t n) {
  if (n > 0) std::memmove(to, from, static_cast<size_t>(3 * n));
}
void SHR_fillBytes(uint8_t* to, uint8_t fill, int64_t n) {
  if (n > 0) std::memset(to, fill, static_cast<size_t>(n));
}
void SHR_fillRgb(uint8_t* to, const uint8_t fill[3], int64_t n) {
  for (int64_t i = 0; i < n; ++i) to[3 * i] = fill[0], to[3 * i + 1] = fill[1], to[3 * i + 2] = fill[2];
}

// A double index, truncated and capped so the conversion stays defined.
static int64_t capIndex(double v, int64_t cap) {
  if (!(v < static_cast<double>(cap))) return cap;
  return v < 0 ? 0 : static_cast<int64_t>(v);
}

// Common checks; 0 with *cot set means go on (cot 0: nothing to move).
static int32_t checkArgs(const uint8_t* p, int32_t stride, int32_t width, int32_t height,
                         int64_t rowBits, double angle, int32_t xdpi, int32_t ydpi, double limit,
                         double* cot) {
  *cot = 0;
  if (!p || stride < 1 || width < 1 || height < 1 || xdpi < 1 || ydpi < 1) return 1;
  if (rowBits > static_cast<int64_t>(stride) * 8 || std::isnan(angle)) return 1;
  if (angle == 0) return 0;
  if (angle > SHR_MAX_ANGLE_RAD || angle < -SHR_MAX_ANGLE_RAD) return 2;
  const double t = std::tan(angle);
  if (std::fabs(1.0 / t) > limit) return 0;
  *cot = 1.0 / t;
  return 0;
}

// ---- 8-bit and 24-bit ----------------------------------------------------------------------

struct PixelImage {
  uint8_t* p;
  int64_t stride, width, height;
  int bytes;       // 1 or 3
  uint8_t fill[3];
};

static void fillPixels(const PixelImage& im, uint8_t* to, int64_t n) {
  if (im.bytes == 1)
    SHR_fillBytes(to, im.fill[0], n);
  else
    SHR_fillRgb(to, im.fill, n);
}

// Columns [c0, c1) move down by d rows (d < 0: up by -d).
static void moveStrip(const PixelImage& im, int64_t c0, int64_t c1, int64_t d) {
  if (c1 <= c0 || d == 0) return;
  const int64_t off = c0 * im.bytes, n = (c1 - c0), H = im.height;
  const int64_t e = std::min<int64_t>(d > 0 ? d : -d, H);
  auto at = [&](int64_t r) { return im.p + r * im.stride + off; };
  if (d > 0) {
    for (int64_t r = H - 1; r >= e; --r) std::memcpy(at(r), at(r - e), n * im.bytes);
    for (int64_t r = 0; r < e; ++r) fillPixels(im, at(r), n);
  } else {
    for (int64_t r = 0; r + e < H; ++r) std::memcpy(at(r), at(r + e), n * im.bytes);
    for (int64_t r = H - e; r < H; ++r) fillPixels(im, at(r), n);
  }
}

// One row moves right by d pixels (d < 0: left by -d).
static void moveRow(const PixelImage& im, uint8_t* row, int64_t d) {
  if (d == 0) return;
  const int64_t W = im.width, e = std::min<int64_t>(d > 0 ? d : -d, W), b = im.bytes;
  if (d > 0) {
    if (b == 1) SHR_copyBytesBackward(row + e, row, W - e);
    else SHR_copyRgbBackward(row + e * 3, row, W - e);
    fillPixels(im, row, e);
  } else {
    if (b == 1) SHR_copyBytesForward(row, row + e, W - e);
    else SHR_copyRgbForward(row, row + e * 3, W - e);
    fillPixels(im, row + (W - e) * b, e);
  }
}

// Strips or bands j = 0..n of boundaries trunc(j * step) (the last one ending at `extent`) move
// by m - j, m = n / 2; only those with |m - j| below `reach` can keep a pixel, the others are
// all fill, so at most 2 * reach + 1 of them are visited whatever the resolutions.
template <typename Move>
static void shearGroups(double step, int64_t extent, int64_t reach, Move move) {
  const double groups = std::trunc(static_cast<double>(extent) / step);
  if (!(groups >= 1)) return;
  const int64_t n = groups > 4.0e18 ? int64_t{4000000000000000000} : static_cast<int64_t>(groups);
  const int64_t m = n / 2;
  auto start = [&](int64_t j) { return j > n ? extent : capIndex(static_cast<double>(j) * step, extent); };
  const int64_t jLo = std::max<int64_t>(0, m - reach), jHi = std::min<int64_t>(n, m + reach);
  if (jLo > 0) move(0, start(jLo), reach);
  for (int64_t j = jLo; j <= jHi; ++j) move(start(j), j == n ? extent : start(j + 1), m - j);
  if (jHi < n) move(start(jHi + 1), extent, -reach);
}

static void shearPixels(const PixelImage& im, double cot, double angle, double xdpi, double ydpi) {
  const double dx = std::fabs(xdpi * cot / ydpi), dy = std::fabs(ydpi * cot / xdpi);
  const int64_t sign = angle > 0 ? 1 : -1;  // +1: left strips down, top bands left
  shearGroups(dx, im.width, im.height, [&](int64_t c0, int64_t c1, int64_t shift) {
    moveStrip(im, c0, c1, sign * shift);
  });
  shearGroups(dy, im.height, im.width, [&](int64_t r0, int64_t r1, int64_t shift) {
    for (int64_t r = r0; r < r1; ++r) moveRow(im, im.p + r * im.stride, -sign * shift);
  });
}

int32_t SHR_rotateGray(uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                       double angle, uint8_t fill, int32_t xdpi, int32_t ydpi) {
  double cot;
  const int32_t rc = checkArgs(pixels, stride, width, height, int64_t{width} * 8, angle, xdpi,
                               ydpi, SHR_COT_LIMIT, &cot);
  if (rc != 0 || cot == 0) return rc;
  const PixelImage im{pixels, stride, width, height, 1, {fill, fill, fill}};
  shearPixels(im, cot, angle, xdpi, ydpi);
  return 0;
}

int32_t SHR_rotateRgb(uint8_t* pixels, int32_t stride, int32_t width, int32_t height, double angle,
                      uint8_t fill0, uint8_t fill1, uint8_t fill2, int32_t xdpi, int32_t ydpi) {
  double cot;
  const int32_t rc = checkArgs(pixels, stride, width, height, int64_t{width} * 24, angle, xdpi,
                               ydpi, SHR_COT_LIMIT_RGB, &cot);
  if (rc != 0 || cot == 0) return rc;
  const PixelImage im{pixels, stride, width, height, 3, {fill0, fill1, fill2}};
  shearPixels(im, cot, angle, xdpi, ydpi);
  return 0;
}

// ---- 1-bit ---------------------------------------------------------------------------------

struct BitImage {
  uint8_t* p;
  int64_t stride, width, height;
  int64_t rowBytes;   // ceil(width / 8)
  uint8_t tailMask;   // bits of the last byte inside the width
  uint8_t fillByte;   // 0x00 or 0xFF
};

static void putByte(const BitImage& im, uint8_t* to, int64_t index, uint8_t value) {
  if (index == im.rowBytes - 1)
    to[index] = static_cast<uint8_t>((to[index] & ~im.tailMask) | (value & im.tailMask));
  else
    to[index] = value;
}

// Bytes [b0, b1) of every row move down by d rows (d < 0: up).
static void moveByteStrip(const BitImage& im, int64_t b0, int64_t b1, int64_t d) {
  b0 = std::max<int64_t>(b0, 0), b1 = std::min(b1, im.rowBytes);
  if (b1 <= b0 || d == 0) return;
  const int64_t H = im.height, e = std::min<int64_t>(d > 0 ? d : -d, H);
  auto row = [&](int64_t r) { return im.p + r * im.stride; };
  auto copyRow = [&](int64_t to, int64_t from) {
    for (int64_t b = b0; b < b1; ++b) putByte(im, row(to), b, row(from)[b]);
  };
  auto fillRow = [&](int64_t r) {
    for (int64_t b = b0; b < b1; ++b) putByte(im, row(r), b, im.fillByte);
  };
  if (d > 0) {
    for (int64_t r = H - 1; r >= e; --r) copyRow(r, r - e);
    for (int64_t r = 0; r < e; ++r) fillRow(r);
  } else {
    for (int64_t r = 0; r + e < H; ++r) copyRow(r, r + e);
    for (int64_t r = H - e; r < H; ++r) fillRow(r);
  }
}

// One row's pixels move right by d (d < 0: left); pixels entering from either end are fill.
static void shiftRowBits(const BitImage& im, uint8_t* row, int64_t d) {
  if (d == 0) return;
  const int64_t RB = im.rowBytes;
  const uint8_t F = im.fillByte;
  const uint8_t keptTail = row[RB - 1];
  row[RB - 1] = static_cast<uint8_t>((keptTail & im.tailMask) | (F & ~im.tailMask));
  const int64_t e = d > 0 ? d : -d;
  if (e >= im.width) {
    std::memset(row, F, static_cast<size_t>(RB));
  } else {
    const int64_t q = e / 8;
    const int r = static_cast<int>(e % 8);
    auto byteAt = [&](int64_t i) -> uint32_t { return (i < 0 || i >= RB) ? F : row[i]; };
    if (d > 0) {
      for (int64_t k = RB - 1; k >= 0; --k)
        row[k] = static_cast<uint8_t>(r == 0 ? byteAt(k - q)
                                             : (byteAt(k - q) >> r) | (byteAt(k - q - 1) << (8 - r)));
    } else {
      for (int64_t k = 0; k < RB; ++k)
        row[k] = static_cast<uint8_t>(r == 0 ? byteAt(k + q)
                                             : (byteAt(k + q) << r) | (byteAt(k + q + 1) >> (8 - r)));
    }
  }
  row[RB - 1] = static_cast<uint8_t>((row[RB - 1] & im.tailMask) | (keptTail & ~im.tailMask));
}

static void shiftRows(const BitImage& im, int64_t r0, int64_t r1, int64_t d) {
  r0 = std::max<int64_t>(r0, 0), r1 = std::min(r1, im.height);
  for (int64_t r = r0; r < r1; ++r) shiftRowBits(im, im.p + r * im.stride, d);
}

// ceil(q) - 1 of a positive quotient: trunc, one less for a whole number.
static int64_t stripsBelow(double q, int64_t cap) {
  const double c = std::ceil(q) - 1;
  return capIndex(c, cap);
}

static void verticalBitPass(const BitImage& im, double dx, int64_t up) {
  const int64_t n = stripsBelow(static_cast<double>(im.width) / dx, im.width);
  if (n < 1) return;
  const int64_t RB = im.rowBytes, H = im.height, m = n / 2;
  const int64_t M = capIndex(std::trunc(m * dx) / 8, RB);
  // Right of the middle: strip j moves by j rows (up for a positive angle).
  for (int64_t j = 1;; ++j) {
    const int64_t b0 = M + capIndex(j * dx / 8, RB);
    if (b0 >= RB) break;
    if (j >= H) {
      moveByteStrip(im, b0, RB, -up * H);
      break;
    }
    moveByteStrip(im, b0, M + capIndex((j + 1) * dx / 8, RB), -up * j);
  }
  // Left of the middle: strip j moves by j rows the other way.
  for (int64_t j = 1;; ++j) {
    const int64_t b1 = M - static_cast<int64_t>(std::ceil(std::trunc((j - 1) * dx) / 8));
    if (b1 <= 0) break;
    if (j >= H) {
      moveByteStrip(im, 0, b1, up * H);
      break;
    }
    const double far = std::ceil(std::trunc(j * dx) / 8);
    moveByteStrip(im, far >= static_cast<double>(M) ? 0 : M - static_cast<int64_t>(far), b1,
                  up * j);
  }
}

static void horizontalBitPass(const BitImage& im, double dy, int64_t right) {
  const int64_t nb = stripsBelow(static_cast<double>(im.height) / dy, im.height);
  if (nb < 1) return;
  const int64_t H = im.height, W = im.width, mb = nb / 2;
  const int64_t R = capIndex(std::trunc(mb * dy), H);
  for (int64_t j = 1;; ++j) {
    const int64_t r0 = R + capIndex(j * dy, H);
    if (r0 >= H) break;
    if (j >= W) {
      shiftRows(im, r0, H, right * W);
      break;
    }
    shiftRows(im, r0, R + capIndex((j + 1) * dy, H), right * j);
  }
  for (int64_t j = 1;; ++j) {
    const int64_t r1 = R - capIndex(std::trunc((j - 1) * dy), H);
    if (r1 <= 0) break;
    if (j >= W) {
      shiftRows(im, 0, r1, -right * W);
      break;
    }
    const int64_t far = capIndex(std::trunc(j * dy), H);
    shiftRows(im, far >= R ? 0 : R - far, r1, -right * j);
  }
}

int32_t SHR_rotateBilevel(uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                          double angle, uint8_t fill, int32_t xdpi, int32_t ydpi) {
  double cot;
  const int32_t rc = checkArgs(bits, stride, width, height, width, angle, xdpi, ydpi,
                               SHR_COT_LIMIT, &cot);
  if (rc != 0 || cot == 0) return rc;
  const int64_t rowBytes = (int64_t{width} + 7) / 8;
  const int tail = width % 8;
  const BitImage im{bits, stride, width, height, rowBytes,
                    static_cast<uint8_t>(tail ? 0xFFu << (8 - tail) : 0xFFu),
                    static_cast<uint8_t>((fill & 1) ? 0xFF : 0x00)};
  const double dx = std::fabs(xdpi * cot / ydpi), dy = std::fabs(ydpi * cot / xdpi);
  const int64_t sign = angle > 0 ? 1 : -1;
  verticalBitPass(im, dx, sign);
  horizontalBitPass(im, dy, sign);
  return 0;
}

int32_t SHR_rotateBilevelPlain(uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                               double angle, uint8_t fill) {
  return SHR_rotateBilevel(bits, stride, width, height, angle, fill, 1, 1);
}
