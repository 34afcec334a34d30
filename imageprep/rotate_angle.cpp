// imageprep/rotate_angle.cpp: rotation of an image window by any angle into a pre-filled result
// window, nearest-pixel or bilinear, in 15-bit fixed point; called by DSK_correctImage with the
// quarter turn folded into the angle.
//
// Method. With s = sin(-angle) and c = cos(-angle) in units of 1/32768, result pixel (X, Y) looks
// at the source position
//   SX = c (X - dcx) + s (Y - dcy) + 32768 scx + 16384,  SY = c (Y - dcy) - s (X - dcx) + 32768 scy
//   + 16384,
// so SX >> 15, SY >> 15 is the nearest source pixel; the pixel is drawn when that lies in the
// window. Along a result row SX grows by c and SY falls by s, both exactly, so the drawn pixels of
// a row form one run, found by searching in from both ends of the scan box. The scan box is the
// bounding box of the four mapped window corners, widened by 32 pixels and clipped to the result
// window: taking all four corners keeps the page edges for every angle, including the small
// negative ones whose truncated degree would name the wrong corners.
// Bilinear samples take their fractions from the exact position (SX - 16384, SY - 16384); with
// the rounding addend left in, every sample would sit half a pixel off and thin strokes of one-bit
// pages would fall between samples. Positions are 64-bit so no side length can overflow them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imageprep/rotate.h"

inline constexpr int64_t ROT_ONE = 32768;        // 1.0 in 15-bit fixed point
inline constexpr int64_t ROT_HALF = 16384;       // 0.5
inline constexpr int64_t ROT_SCAN_MARGIN_PX = 32;

struct AngleSetup {
  int64_t c, s;
  int64_t scx, scy, dcx, dcy;
  int64_t L, T, R, B;
  int64_t x0, x1, y0, y1;
};

static int64_t fixedRound(int64_t t) { return (t + ROT_HALF) / ROT_ONE; }

static int64_t pixelsInStride(const IMGWINDOW* w, int bits) {
  return static_cast<int64_t>(w->stride) * 8 / bits;
}

// Fills the set-up; false when nothing is to be drawn.
static bool setUp(const IMGWINDOW* src, const IMGWINDOW* res, const int32_t* sc, const int32_t* dc,
                  double angle, int bits, AngleSetup* a) {
  if (!src || !res || !sc || !dc || !src->pixels || !res->pixels) return false;
  if (!std::isfinite(angle) || src->width < 1 || src->height < 1) return false;
  a->s = static_cast<int64_t>(std::trunc(std::sin(-angle) * ROT_ONE));
  a->c = static_cast<int64_t>(std::trunc(std::cos(-angle) * ROT_ONE));
  a->scx = sc[0], a->scy = sc[1], a->dcx = dc[0], a->dcy = dc[1];
  a->L = src->x, a->T = src->y;
  a->R = a->L + src->width - 1, a->B = a->T + src->height - 1;
  int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  const int64_t us[2] = {a->L, a->R}, vs[2] = {a->T, a->B};
  for (int64_t u : us) {
    for (int64_t v : vs) {
      const int64_t X = a->dcx + fixedRound(a->c * (u - a->scx) - a->s * (v - a->scy));
      const int64_t Y = a->dcy + fixedRound(a->s * (u - a->scx) + a->c * (v - a->scy));
      minX = std::min(minX, X), maxX = std::max(maxX, X);
      minY = std::min(minY, Y), maxY = std::max(maxY, Y);
    }
  }
  const int64_t rx1 = std::min<int64_t>(static_cast<int64_t>(res->x) + res->width - 1,
                                        pixelsInStride(res, bits) - 1);
  const int64_t ry1 = std::min<int64_t>(static_cast<int64_t>(res->y) + res->height - 1,
                                        static_cast<int64_t>(res->rows) - 1);
  a->x0 = std::max<int64_t>({minX - ROT_SCAN_MARGIN_PX, res->x, 0});
  a->x1 = std::min(maxX + ROT_SCAN_MARGIN_PX, rx1);
  a->y0 = std::max<int64_t>({minY - ROT_SCAN_MARGIN_PX, res->y, 0});
  a->y1 = std::min(maxY + ROT_SCAN_MARGIN_PX, ry1);
  return a->x0 <= a->x1 && a->y0 <= a->y1;
}

static inline bool drawn(const AngleSetup& a, int64_t SX, int64_t SY) {
  const int64_t px = SX >> 15, py = SY >> 15;
  return px >= a.L && px <= a.R && py >= a.T && py <= a.B;
}

// Walks the scan box row by row and hands each drawn run to draw(rowPointer, X0, X1, SX, SY),
// SX and SY being the sample position of X0.
template <typename Draw>
static void walkRuns(const AngleSetup& a, const IMGWINDOW* res, Draw draw) {
  for (int64_t Y = a.y0; Y <= a.y1; ++Y) {
    const int64_t sx0 = a.c * (a.x0 - a.dcx) + a.s * (Y - a.dcy) + ROT_ONE * a.scx + ROT_HALF;
    const int64_t sy0 = a.c * (Y - a.dcy) - a.s * (a.x0 - a.dcx) + ROT_ONE * a.scy + ROT_HALF;
    int64_t first = a.x0, SX = sx0, SY = sy0;
    while (first <= a.x1 && !drawn(a, SX, SY)) ++first, SX += a.c, SY -= a.s;
    if (first > a.x1) continue;
    int64_t last = a.x1;
    const int64_t span = a.x1 - a.x0;
    int64_t LX = sx0 + span * a.c, LY = sy0 - span * a.s;
    while (last > first && !drawn(a, LX, LY)) --last, LX -= a.c, LY += a.s;
    draw(res->pixels + Y * static_cast<int64_t>(res->stride), first, last, SX, SY);
  }
}

// Exact position of a sample, clamped so that the base pixel lies inside the window.
struct BilinearTap {
  int64_t x0, x1, y0, y1;
  int64_t fx, fy;
};

static inline BilinearTap bilinearTap(const AngleSetup& a, int64_t SX, int64_t SY) {
  int64_t ex = std::max(SX - ROT_HALF, a.L * ROT_ONE);
  int64_t ey = std::max(SY - ROT_HALF, a.T * ROT_ONE);
  BilinearTap t{ex >> 15, 0, ey >> 15, 0, ex & (ROT_ONE - 1), ey & (ROT_ONE - 1)};
  if (t.x0 >= a.R) t.x0 = a.R, t.fx = 0;
  if (t.y0 >= a.B) t.y0 = a.B, t.fy = 0;
  t.x1 = t.x0 < a.R ? t.x0 + 1 : t.x0;
  t.y1 = t.y0 < a.B ? t.y0 + 1 : t.y0;
  return t;
}

// Weighted mix of four values; weights truncate as the 15-bit products do.
static inline uint32_t mix(int64_t fx, int64_t fy, uint32_t p00, uint32_t p10, uint32_t p01,
                           uint32_t p11) {
  const int64_t w00 = ((ROT_ONE - fx) * (ROT_ONE - fy)) >> 15;
  const int64_t w10 = (fx * (ROT_ONE - fy)) >> 15;
  const int64_t w01 = ((ROT_ONE - fx) * fy) >> 15;
  const int64_t w11 = (fx * fy) >> 15;
  return static_cast<uint32_t>((w00 * p00 + w10 * p10 + w01 * p01 + w11 * p11) >> 15);
}

int32_t ROT_sampleBilevel(const uint8_t* pixels, int32_t stride, int64_t SX, int64_t SY,
                          int32_t R, int32_t B) {
  SX = std::max<int64_t>(SX, 0), SY = std::max<int64_t>(SY, 0);
  int64_t x0 = SX >> 15, y0 = SY >> 15, fx = SX & (ROT_ONE - 1), fy = SY & (ROT_ONE - 1);
  if (x0 >= R) x0 = R, fx = 0;
  if (y0 >= B) y0 = B, fy = 0;
  const int64_t x1 = x0 < R ? x0 + 1 : x0, y1 = y0 < B ? y0 + 1 : y0;
  const uint8_t* r0 = pixels + y0 * static_cast<int64_t>(stride);
  const uint8_t* r1 = pixels + y1 * static_cast<int64_t>(stride);
  auto ink = [](const uint8_t* row, int64_t x) -> uint32_t {
    return ((row[x >> 3] >> (7 - (x & 7))) & 1u) ? 255u : 0u;
  };
  return static_cast<int32_t>(mix(fx, fy, ink(r0, x0), ink(r0, x1), ink(r1, x0), ink(r1, x1)));
}

// Byte formats: Bytes bytes a pixel; Sample(SX, SY, out) writes one result pixel.
template <int Bytes, typename Sample>
static void drawBytes(const AngleSetup& a, const IMGWINDOW* res, Sample sample) {
  walkRuns(a, res, [&](uint8_t* row, int64_t X0, int64_t X1, int64_t SX, int64_t SY) {
    for (int64_t X = X0; X <= X1; ++X, SX += a.c, SY -= a.s) sample(SX, SY, row + X * Bytes);
  });
}

// 1-bit results: run bits assembled a byte at a time, bits outside the run kept.
template <typename Bit>
static void drawBits(const AngleSetup& a, const IMGWINDOW* res, Bit bit) {
  walkRuns(a, res, [&](uint8_t* row, int64_t X0, int64_t X1, int64_t SX, int64_t SY) {
    int64_t index = X0 >> 3;
    uint32_t mask = 0, value = 0;
    for (int64_t X = X0; X <= X1; ++X, SX += a.c, SY -= a.s) {
      if ((X >> 3) != index) {
        row[index] = static_cast<uint8_t>((row[index] & ~mask) | value);
        index = X >> 3, mask = 0, value = 0;
      }
      const uint32_t m = 0x80u >> (X & 7);
      mask |= m;
      if (bit(SX, SY)) value |= m;
    }
    row[index] = static_cast<uint8_t>((row[index] & ~mask) | value);
  });
}

// One-bit nearest sampling as runs of source bits. Along a result row SX grows by c and SY falls
// by s; while py stays and px steps by exactly one, the drawn pixels are consecutive bits of one
// source row, so they are copied as a run. py stays for floor(fy / s) + 1 more pixels (s > 0) or
// ceil((32768 - fy) / -s) (s < 0), fy being SY's fraction; px steps by one while its fraction,
// falling by d = 32768 - c a pixel, is at least d: floor(fx / d) + 1 pixels. For a small angle a
// run is about 1 / tan(angle) pixels long, and the drawn pixels of a row are a few dozen runs.
// The row's first and last drawn pixels come from the same bounds solved for k instead of
// searched: the drawn pixels of a row are the k that keep px in L..R and py in T..B.
inline constexpr int64_t ROT_RUN_MIN_COS = 30000;  // about 24 degrees: runs of 5 pixels or more

// floor(a / b) and ceil(a / b) for b > 0: the quotient in double precision (exact to within one
// for these magnitudes, below 2^50), put right by the integer test; an integer division of 64
// bits costs several times more, and the row bounds take four a row.
static int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = static_cast<int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
  while (q * b > a) --q;
  while ((q + 1) * b <= a) ++q;
  return q;
}
static int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// The k (0..span) for which lo <= (A + k D) >> 15 <= hi, as [*k0, *k1] (empty when k0 > k1).
static void kRange(int64_t A, int64_t D, int64_t lo, int64_t hi, int64_t span, int64_t* k0, int64_t* k1) {
  int64_t a = 0, b = span;
  if (D > 0) {
    a = ceilDiv(ROT_ONE * lo - A, D);
    b = floorDiv(ROT_ONE * (hi + 1) - 1 - A, D);
  } else if (D < 0) {
    a = ceilDiv(A - ROT_ONE * (hi + 1) + 1, -D);
    b = floorDiv(A - ROT_ONE * lo, -D);
  } else if ((A >> 15) < lo || (A >> 15) > hi) {
    a = 1, b = 0;
  }
  *k0 = std::max(*k0, a);
  *k1 = std::min(*k1, b);
}

namespace {
// Bits of a result row written most significant first from bit `at` on: whole 64-bit words
// once complete, the first byte's bits left of the start and the last byte's bits right of the
// end kept.
struct BitWriter {
  uint8_t* out;   // next byte to write
  uint64_t acc;   // pending bits, most significant first
  uint32_t count;  // pending bits in acc (below 64)

  BitWriter(uint8_t* row, int64_t at) : out(row + (at >> 3)), count(static_cast<uint32_t>(at & 7)) {
    acc = count ? static_cast<uint64_t>(*out & (0xFF00u >> count)) << 56 : 0;
  }
  // v: n bits (1..64) in its top bits, the rest 0.
  void put(uint64_t v, uint32_t n) {
    acc |= v >> count;
    if (count + n < 64) {
      count += n;
      return;
    }
    const uint64_t be = __builtin_bswap64(acc);
    std::memcpy(out, &be, 8);
    out += 8;
    acc = count ? v << (64 - count) : 0;
    count = count + n - 64;
  }
  void finish() {
    for (; count >= 8; count -= 8, acc <<= 8) *out++ = static_cast<uint8_t>(acc >> 56);
    if (count) *out = static_cast<uint8_t>((acc >> 56) | (*out & (0xFFu >> count)));
  }
};
}  // namespace

// n bits (1..64) of a source row from bit x on, in the top bits of the answer; only bytes up to
// lastByte are read (those past it count as 0). A run of a deskew by less than a degree is about
// 64 pixels long, so it mostly takes one fetch.
static inline uint64_t fetchBits(const uint8_t* row, int64_t x, uint32_t n, int64_t lastByte) {
  const int64_t b = x >> 3;
  const uint32_t sh = static_cast<uint32_t>(x & 7);
  uint64_t w;
  uint8_t next;
  if (b + 8 <= lastByte) {
    std::memcpy(&w, row + b, 8);
    w = __builtin_bswap64(w);
    next = row[b + 8];
  } else {
    w = 0;
    for (int64_t i = 0; i < 8 && b + i <= lastByte; ++i) w |= static_cast<uint64_t>(row[b + i]) << (56 - 8 * i);
    next = 0;
  }
  if (sh) w = (w << sh) | (next >> (8 - sh));
  return w & (~0ull << (64 - n));
}

// floor(n / d) for n below 2^16 and d below 2^15 as a multiplication: with the rounded-up
// reciprocal the error stays below 1 / d while n d < 2^32.
static inline uint64_t reciprocal(int64_t d) { return d > 0 ? ((1ull << 32) + static_cast<uint64_t>(d) - 1) / static_cast<uint64_t>(d) : 0; }
static inline int64_t divide(int64_t n, uint64_t inv) { return static_cast<int64_t>((static_cast<uint64_t>(n) * inv) >> 32); }

inline constexpr int64_t ROT_PREFETCH_ROWS = 8;

static void drawBitRuns(const AngleSetup& a, const IMGWINDOW* src, const IMGWINDOW* res) {
  const int64_t lastByte = a.R >> 3, stride = src->stride, d = ROT_ONE - a.c;
  const int64_t span = a.x1 - a.x0, as = a.s < 0 ? -a.s : a.s;
  const uint64_t invS = reciprocal(as), invD = reciprocal(d);
  for (int64_t Y = a.y0; Y <= a.y1; ++Y) {
    const int64_t sx0 = a.c * (a.x0 - a.dcx) + a.s * (Y - a.dcy) + ROT_ONE * a.scx + ROT_HALF;
    const int64_t sy0 = a.c * (Y - a.dcy) - a.s * (a.x0 - a.dcx) + ROT_ONE * a.scy + ROT_HALF;
    int64_t k0 = 0, k1 = span;
    kRange(sx0, a.c, a.L, a.R, span, &k0, &k1);
    kRange(sy0, -a.s, a.T, a.B, span, &k0, &k1);
    if (k0 > k1) continue;
    int64_t SX = sx0 + k0 * a.c, SY = sy0 - k0 * a.s, left = k1 - k0 + 1;
    BitWriter w(res->pixels + Y * static_cast<int64_t>(res->stride), a.x0 + k0);
    while (left > 0) {
      const int64_t px = SX >> 15, fx = SX & (ROT_ONE - 1), fy = SY & (ROT_ONE - 1);
      int64_t run = left;
      if (a.s > 0) run = std::min(run, divide(fy, invS) + 1);
      if (a.s < 0) run = std::min(run, divide(ROT_ONE - fy + as - 1, invS));
      if (d > 0) run = std::min(run, divide(fx, invD) + 1);
      const int64_t py = SY >> 15;
      const uint8_t* row = src->pixels + py * stride;
      // The result rows a few below read about the same place of the source rows a few below,
      // each met first by a miss: asked for now.
      if (py + ROT_PREFETCH_ROWS <= a.B) __builtin_prefetch(row + ROT_PREFETCH_ROWS * stride + (px >> 3));
      for (int64_t done = 0; done < run;) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(run - done, 64));
        w.put(fetchBits(row, px + done, n, lastByte), n);
        done += n;
      }
      SX += run * a.c, SY -= run * a.s, left -= run;
    }
    w.finish();
  }
}

int32_t ROT_rotateBilevel(const IMGWINDOW* src, const IMGWINDOW* res, const int32_t sc[2],
                          const int32_t dc[2], double angle) {
  AngleSetup a;
  if (!setUp(src, res, sc, dc, angle, 1, &a)) return 0;
  if (a.c >= ROT_RUN_MIN_COS) {
    drawBitRuns(a, src, res);
    return 0;
  }
  const uint8_t* p = src->pixels;
  const int64_t stride = src->stride;
  drawBits(a, res, [&](int64_t SX, int64_t SY) {
    const int64_t px = SX >> 15, py = SY >> 15;
    return (p[py * stride + (px >> 3)] >> (7 - (px & 7))) & 1;
  });
  return 0;
}

int32_t ROT_rotateBilevelBilinear(const IMGWINDOW* src, const IMGWINDOW* res, const int32_t sc[2],
                                  const int32_t dc[2], double angle) {
  AngleSetup a;
  if (!setUp(src, res, sc, dc, angle, 1, &a)) return 0;
  const int32_t R = static_cast<int32_t>(a.R), B = static_cast<int32_t>(a.B);
  drawBits(a, res, [&](int64_t SX, int64_t SY) {
    const int64_t ex = std::max(SX - ROT_HALF, a.L * ROT_ONE);
    const int64_t ey = std::max(SY - ROT_HALF, a.T * ROT_ONE);
    return ROT_sampleBilevel(src->pixels, src->stride, ex, ey, R, B) >= 128;
  });
  return 0;
}

// Near a quarter turn (deg 70..110 or 250..290) a result row runs down a source column, one
// source row a pixel; the byte kernels then walk the scan box by result columns, which follow
// source rows: SX grows by s and SY by c a step down. Sixteen neighbouring columns go down
// together, so that each step reads along sixteen source rows and writes sixteen neighbouring
// bytes of one result row; each column's drawn pixels are the steps that keep px in L..R and py
// in T..B. The pixels written, and their values, are those of the row walk.
inline constexpr int64_t ROT_STRIP_COLUMNS = 16;

static bool nearQuarterTurn(double angle) {
  int64_t deg = static_cast<int64_t>(std::trunc(angle * 180 / 3.141592653589793)) % 360;
  if (deg < 0) deg += 360;
  return (deg >= 70 && deg <= 110) || (deg >= 250 && deg <= 290);
}

template <int Bytes>
static void walkColumns(const AngleSetup& a, const IMGWINDOW* src, const IMGWINDOW* res) {
  const int64_t span = a.y1 - a.y0, stride = src->stride, rstride = res->stride;
  for (int64_t X0 = a.x0; X0 <= a.x1; X0 += ROT_STRIP_COLUMNS) {
    const int64_t n = std::min(ROT_STRIP_COLUMNS, a.x1 - X0 + 1);
    int64_t SX[ROT_STRIP_COLUMNS], SY[ROT_STRIP_COLUMNS], k0[ROT_STRIP_COLUMNS], k1[ROT_STRIP_COLUMNS];
    int64_t first = span + 1, last = -1;
    for (int64_t j = 0; j < n; ++j) {
      const int64_t X = X0 + j;
      SX[j] = a.c * (X - a.dcx) + a.s * (a.y0 - a.dcy) + ROT_ONE * a.scx + ROT_HALF;
      SY[j] = a.c * (a.y0 - a.dcy) - a.s * (X - a.dcx) + ROT_ONE * a.scy + ROT_HALF;
      k0[j] = 0, k1[j] = span;
      kRange(SX[j], a.s, a.L, a.R, span, &k0[j], &k1[j]);
      kRange(SY[j], a.c, a.T, a.B, span, &k0[j], &k1[j]);
      if (k0[j] > k1[j]) continue;
      first = std::min(first, k0[j]), last = std::max(last, k1[j]);
    }
    if (first > last) continue;
    for (int64_t j = 0; j < n; ++j) SX[j] += first * a.s, SY[j] += first * a.c;
    uint8_t* out = res->pixels + (a.y0 + first) * rstride + X0 * Bytes;
    for (int64_t k = first; k <= last; ++k, out += rstride) {
      for (int64_t j = 0; j < n; ++j) {
        if (k >= k0[j] && k <= k1[j]) {
          const uint8_t* in = src->pixels + (SY[j] >> 15) * stride + (SX[j] >> 15) * Bytes;
          for (int b = 0; b < Bytes; ++b) out[j * Bytes + b] = in[b];
        }
        SX[j] += a.s, SY[j] += a.c;
      }
    }
  }
}

int32_t ROT_rotateGray(const IMGWINDOW* src, const IMGWINDOW* res, const int32_t sc[2],
                       const int32_t dc[2], double angle) {
  AngleSetup a;
  if (!setUp(src, res, sc, dc, angle, 8, &a)) return 0;
  if (nearQuarterTurn(angle)) {
    walkColumns<1>(a, src, res);
    return 0;
  }
  const uint8_t* p = src->pixels;
  const int64_t stride = src->stride;
  drawBytes<1>(a, res, [&](int64_t SX, int64_t SY, uint8_t* out) {
    *out = p[(SY >> 15) * stride + (SX >> 15)];
  });
  return 0;
}

int32_t ROT_rotateGrayBilinear(const IMGWINDOW* src, const IMGWINDOW* res, const int32_t sc[2],
                               const int32_t dc[2], double angle) {
  AngleSetup a;
  if (!setUp(src, res, sc, dc, angle, 8, &a)) return 0;
  const uint8_t* p = src->pixels;
  const int64_t stride = src->stride;
  drawBytes<1>(a, res, [&](int64_t SX, int64_t SY, uint8_t* out) {
    const BilinearTap t = bilinearTap(a, SX, SY);
    const uint8_t* r0 = p + t.y0 * stride;
    const uint8_t* r1 = p + t.y1 * stride;
    *out = static_cast<uint8_t>(mix(t.fx, t.fy, r0[t.x0], r0[t.x1], r1[t.x0], r1[t.x1]));
  });
  return 0;
}

int32_t ROT_rotateRgb(const IMGWINDOW* src, const IMGWINDOW* res, const int32_t sc[2],
                      const int32_t dc[2], double angle) {
  AngleSetup a;
  if (!setUp(src, res, sc, dc, angle, 24, &a)) return 0;
  if (nearQuarterTurn(angle)) {
    walkColumns<3>(a, src, res);
    return 0;
  }
  const uint8_t* p = src->pixels;
  const int64_t stride = src->stride;
  drawBytes<3>(a, res, [&](int64_t SX, int64_t SY, uint8_t* out) {
    const uint8_t* in = p + (SY >> 15) * stride + (SX >> 15) * 3;
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
  });
  return 0;
}

int32_t ROT_rotateRgbBilinear(const IMGWINDOW* src, const IMGWINDOW* res, const int32_t sc[2],
                              const int32_t dc[2], double angle) {
  AngleSetup a;
  if (!setUp(src, res, sc, dc, angle, 24, &a)) return 0;
  const uint8_t* p = src->pixels;
  const int64_t stride = src->stride;
  drawBytes<3>(a, res, [&](int64_t SX, int64_t SY, uint8_t* out) {
    const BilinearTap t = bilinearTap(a, SX, SY);
    const uint8_t* r0 = p + t.y0 * stride;
    const uint8_t* r1 = p + t.y1 * stride;
    for (int k = 0; k < 3; ++k)
      out[k] = static_cast<uint8_t>(mix(t.fx, t.fy, r0[t.x0 * 3 + k], r0[t.x1 * 3 + k],
                                        r1[t.x0 * 3 + k], r1[t.x1 * 3 + k]));
  });
  return 0;
}
