// tests/imageprep/rotate_angle_test.cpp: arbitrary-angle rotation: marker positions against the
// analytic rotation, page edges kept for small negative angles, bilinear edge rules and thin
// one-bit strokes, and the exact sample values of the one-bit bilinear rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imageprep/correct.h"
#include "imageprep/rotate.h"
#include "interface/moxcv2.h"
#include "tests/imageprep/image_helpers.h"

namespace {

constexpr double PI = 3.141592653589793;
double rad(double degrees) { return degrees * PI / 180.0; }

// Where the exact rotation about the centres puts source point (u, v).
void forwardMap(double a, double scx, double scy, double dcx, double dcy, double u, double v,
                double* X, double* Y) {
  *X = dcx + std::cos(a) * (u - scx) + std::sin(a) * (v - scy);
  *Y = dcy - std::sin(a) * (u - scx) + std::cos(a) * (v - scy);
}

struct Marker {
  int x, y;
};
constexpr Marker MARKERS[] = {{400, 300}, {650, 300}, {400, 80}, {180, 420}, {560, 470}, {250, 150}};

std::vector<uint8_t> markerPage(int w, int h) {
  std::vector<uint8_t> page(static_cast<size_t>(w) * h, 200);
  for (const Marker& m : MARKERS)
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) page[static_cast<size_t>(m.y + dy) * w + m.x + dx] = 10;
  return page;
}

// Ink-weighted centroid of the dark pixels within 12 pixels of (X, Y).
bool centroidNear(const IMGDESC& img, double X, double Y, double* cx, double* cy) {
  double sw = 0, sx = 0, sy = 0;
  const auto* p = static_cast<const uint8_t*>(img.pixels);
  for (int y = static_cast<int>(Y) - 12; y <= static_cast<int>(Y) + 12; ++y)
    for (int x = static_cast<int>(X) - 12; x <= static_cast<int>(X) + 12; ++x) {
      if (x < 0 || y < 0 || x >= static_cast<int>(img.width) || y >= static_cast<int>(img.height))
        continue;
      const int v = p[static_cast<size_t>(y) * img.stride + x];
      if (v >= 150) continue;
      const double wgt = 200 - v;
      sw += wgt, sx += wgt * x, sy += wgt * y;
    }
  if (sw == 0) return false;
  *cx = sx / sw, *cy = sy / sw;
  return true;
}

TEST(RotateAngle, GreyMarkersLandOnTheAnalyticRotation) {
  const int W = 801, H = 601;
  std::vector<uint8_t> page = markerPage(W, H);
  const double degrees[] = {0.5, -0.5, 2, -7, 30, 91, 200};
  for (uint32_t flags : {0u, 1u})
    for (uint32_t turn : {0u, 90u})
      for (double d : degrees) {
        SCOPED_TRACE(testing::Message() << d << " degrees, turn " << turn << ", flags " << flags);
        IMGDESC in{};
        in.pixels = page.data(), in.stride = W, in.width = W, in.height = H;
        in.xdpi = in.ydpi = 300, in.format = MOXC_FMT_GREY;
        IMGDESC out{};
        ASSERT_EQ(DSK_correctImage(&in, &out, rad(d), turn, flags), 0);
        const double total = rad(d) + (turn == 90 ? PI / 2 : 0);
        for (const Marker& m : MARKERS) {
          double X, Y, cx, cy;
          forwardMap(total, W / 2, H / 2, out.width / 2, out.height / 2, m.x, m.y, &X, &Y);
          ASSERT_TRUE(centroidNear(out, X, Y, &cx, &cy)) << m.x << "," << m.y;
          EXPECT_NEAR(cx, X, 1.0) << m.x << "," << m.y;
          EXPECT_NEAR(cy, Y, 1.0) << m.x << "," << m.y;
        }
        MOXF_spfreeimage(&out);
      }
}

// Every result pixel whose exact source position is a pixel centre inside the page must be
// black; per row those pixels form one interval of X, found from the linear inverse map.
void expectBlackWhereSourceInside(const IMGDESC& out, double a, double scx, double scy, double W,
                                  double H, int64_t* checked) {
  const double dcx = out.width / 2, dcy = out.height / 2;
  const double ca = std::cos(a), sa = std::sin(a);
  const auto* p = static_cast<const uint8_t*>(out.pixels);
  for (uint32_t Y = 0; Y < out.height; ++Y) {
    // u = u0 + ca X, v = v0 + sa X.
    const double u0 = scx - ca * dcx - sa * (Y - dcy), v0 = scy - sa * dcx + ca * (Y - dcy);
    double lo = 0, hi = out.width - 1.0;
    auto clip = [&](double base, double k, double limit) {
      if (std::fabs(k) < 1e-12) {
        if (base < 0 || base > limit) lo = 1, hi = 0;
        return;
      }
      double t0 = (0 - base) / k, t1 = (limit - base) / k;
      if (t0 > t1) std::swap(t0, t1);
      lo = std::max(lo, t0), hi = std::min(hi, t1);
    };
    clip(u0, ca, W - 1), clip(v0, sa, H - 1);
    for (int64_t X = static_cast<int64_t>(std::ceil(lo)); X <= static_cast<int64_t>(std::floor(hi));
         ++X) {
      const bool black = (p[Y * static_cast<int64_t>(out.stride) + (X >> 3)] >> (7 - (X & 7))) & 1;
      ++*checked;
      if (!black) {
        ADD_FAILURE() << "white at " << X << "," << Y;
        return;
      }
    }
  }
}

TEST(RotateAngle, BlackA4KeepsEveryPixelWhoseSourceIsInside) {
  const int W = 4960, H = 7016, stride = (W + 7) / 8;  // A4 at 600 dpi
  std::vector<uint8_t> page(static_cast<size_t>(stride) * H, 0xFF);
  struct Case {
    uint32_t turn, flags;
  };
  const Case cases[] = {{0, 0}, {180, 0}, {270, 0}, {270, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "turn " << c.turn << " flags " << c.flags);
    IMGDESC in{};
    in.pixels = page.data(), in.stride = stride, in.width = W, in.height = H;
    in.xdpi = in.ydpi = 600, in.format = MOXC_FMT_BILEVEL;
    IMGDESC out{};
    ASSERT_EQ(DSK_correctImage(&in, &out, rad(-0.9), c.turn, c.flags), 0);
    const double fold = c.turn == 180 ? -PI : c.turn == 270 ? -PI / 2 : 0;
    int64_t checked = 0;
    expectBlackWhereSourceInside(out, rad(-0.9) + fold, W / 2, H / 2, W, H, &checked);
    EXPECT_GT(checked, int64_t{W} * H * 95 / 100);
    MOXF_spfreeimage(&out);
  }
}

// One-pixel strokes of a one-bit page survive bilinear rotation: a crossing row loses its ink
// only where the line passes midway between two pixel centres (two samples of 127).
TEST(RotateAngle, BilinearKeepsOnePixelStrokes) {
  const int W = 400, H = 300, stride = 52;
  std::vector<uint8_t> page(static_cast<size_t>(stride) * H, 0);
  for (int y = 20; y < 280; ++y) setPixel(page.data(), stride, 1, 200, y, 1);
  for (double d : {0.3, -0.3, 1.5}) {
    SCOPED_TRACE(d);
    const IMGWINDOW src{page.data(), stride, H, 0, 0, W, H};
    std::vector<uint8_t> res(page.size(), 0);
    const IMGWINDOW dst{res.data(), stride, H, 0, 0, W, H};
    const int32_t sc[2] = {W / 2, H / 2}, dc[2] = {W / 2, H / 2};
    ASSERT_EQ(ROT_rotateBilevelBilinear(&src, &dst, sc, dc, rad(d)), 0);
    int missing = 0;
    for (int v = 30; v < 270; ++v) {
      double X, Y;
      forwardMap(rad(d), W / 2, H / 2, W / 2, H / 2, 200, v, &X, &Y);
      const int y = static_cast<int>(std::lround(Y));
      bool ink = false;
      for (int x = static_cast<int>(X) - 1; x <= static_cast<int>(X) + 2; ++x)
        ink = ink || getPixel(res.data(), stride, 1, x, y);
      missing += !ink;
    }
    EXPECT_LE(missing, 3);
  }
}

// With s = 0 and c = 32768 every sample sits exactly on a source pixel centre, so nearest and
// bilinear kernels alike must copy the window; a bilinear fraction off by half a pixel would blur
// one-bit pages to 127 everywhere and lose every one-pixel stroke.
TEST(RotateAngle, ZeroAngleCopiesTheWindow) {
  TestRng rng(5);
  const int W = 37, H = 23;
  struct Case {
    const char* name;
    int bits;
    ROT_ANGLE_KERNEL kernel;
  };
  const Case cases[] = {
      {"bilevel nearest", 1, ROT_rotateBilevel}, {"bilevel bilinear", 1, ROT_rotateBilevelBilinear},
      {"grey nearest", 8, ROT_rotateGray},       {"grey bilinear", 8, ROT_rotateGrayBilinear},
      {"rgb nearest", 24, ROT_rotateRgb},        {"rgb bilinear", 24, ROT_rotateRgbBilinear},
  };
  for (const Case& c : cases) {
    const int stride = rowBytesOf(W, c.bits);
    std::vector<uint8_t> src(static_cast<size_t>(stride) * H);
    for (auto& b : src) b = static_cast<uint8_t>(rng.next());
    if (c.bits == 1)
      for (int y = 0; y < H; ++y) src[static_cast<size_t>(y) * stride + stride - 1] &= 0xF8;
    const int32_t centre[2] = {W / 2, H / 2};
    const IMGWINDOW in{src.data(), stride, H, 0, 0, W, H};
    std::vector<uint8_t> out(src.size(), 0);
    const IMGWINDOW res{out.data(), stride, H, 0, 0, W, H};
    ASSERT_EQ(c.kernel(&in, &res, centre, centre, 0.0), 0);
    EXPECT_EQ(out, src) << c.name;
  }
}

// A half-pixel shift: each result pixel samples midway between two source columns.
TEST(RotateAngle, BilinearEdgeRules) {
  // 3 x 2 grey source; result centre one column left of the source centre's half-pixel.
  const uint8_t src[6] = {0, 100, 200, 40, 140, 240};
  const IMGWINDOW in{const_cast<uint8_t*>(src), 3, 2, 0, 0, 3, 2};
  uint8_t out[6];
  std::memset(out, 7, sizeof out);
  const IMGWINDOW res{out, 3, 2, 0, 0, 3, 2};
  const int32_t sc[2] = {1, 1}, dc[2] = {1, 1};
  ASSERT_EQ(ROT_rotateGrayBilinear(&in, &res, sc, dc, 0.0), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(src, src + 6));
}

TEST(RotateAngle, SampleBilevelValues) {
  // Row 0: black, white; row 1: black, black.
  const uint8_t bits[2] = {0x80, 0xC0};
  struct Case {
    const char* name;
    int64_t sx, sy;
    int32_t R, B, want;
  };
  const Case cases[] = {
      {"midway black and white", 16384, 0, 1, 0, 127},
      {"three of four black", 16384, 16384, 1, 1, 191},
      {"on a black pixel", 0, 0, 1, 1, 255},
      {"on the white pixel", 32768, 0, 1, 1, 0},
      {"last column mixes vertically", 32768, 16384, 1, 1, 127},
      {"last row mixes horizontally", 16384, 32768, 1, 1, 255},
      {"corner copies", 32768 + 20000, 32768 + 20000, 1, 1, 255},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ROT_sampleBilevel(bits, 1, c.sx, c.sy, c.R, c.B), c.want) << c.name;
}

TEST(RotateAngle, HalfPixelOutsideRule) {
  // 4 x 1 source shifted right by 0.5 + a bit: the first result pixel falls outside.
  const uint8_t src[4] = {10, 20, 30, 40};
  const IMGWINDOW in{const_cast<uint8_t*>(src), 4, 1, 0, 0, 4, 1};
  uint8_t out[6];
  std::memset(out, 255, sizeof out);
  const IMGWINDOW res{out, 6, 1, 0, 0, 6, 1};
  const int32_t sc[2] = {0, 0}, dc[2] = {1, 0};
  ASSERT_EQ(ROT_rotateGray(&in, &res, sc, dc, 0.0), 0);
  const uint8_t want[6] = {255, 10, 20, 30, 40, 255};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(want, want + 6));
}

}  // namespace

// Nearest sampling straight from the rule, pixel by pixel, against the kernels: random windows,
// centres and angles, small ones (where the one-bit kernel copies runs of source bits, and the
// grey and colour kernels near a quarter turn walk by columns) and any others. Pixels whose
// source lies outside the window keep the result's noise.
TEST(RotateAngle, NearestMatchesThePixelRule) {
  TestRng rng(77);
  struct Case {
    int bits;
    ROT_ANGLE_KERNEL kernel;
  };
  const Case kernels[] = {{1, ROT_rotateBilevel}, {8, ROT_rotateGray}, {24, ROT_rotateRgb}};
  for (int trial = 0; trial < 120; ++trial) {
    const Case& k = kernels[trial % 3];
    const int W = 40 + static_cast<int>(rng.below(300)), H = 30 + static_cast<int>(rng.below(200));
    const int stride = rowBytesOf(W, k.bits) + static_cast<int>(rng.below(3));
    std::vector<uint8_t> src(static_cast<size_t>(stride) * H);
    for (auto& b : src) b = static_cast<uint8_t>(rng.next());
    const int wx = static_cast<int>(rng.below(W / 4)), wy = static_cast<int>(rng.below(H / 4));
    const IMGWINDOW in{src.data(), stride, H, wx, wy, W - wx - static_cast<int>(rng.below(W / 4)),
                       H - wy - static_cast<int>(rng.below(H / 4))};
    const int RW = 50 + static_cast<int>(rng.below(300)), RH = 50 + static_cast<int>(rng.below(300));
    const int rstride = rowBytesOf(RW, k.bits);
    std::vector<uint8_t> out(static_cast<size_t>(rstride) * RH);
    for (auto& b : out) b = static_cast<uint8_t>(rng.next());
    std::vector<uint8_t> want = out;
    const IMGWINDOW res{out.data(), rstride, RH, 2, 3, RW - 5, RH - 4};
    const int32_t sc[2] = {static_cast<int32_t>(rng.below(W)), static_cast<int32_t>(rng.below(H))};
    const int32_t dc[2] = {static_cast<int32_t>(rng.below(RW)), static_cast<int32_t>(rng.below(RH))};
    const int pick = static_cast<int>(rng.below(4));
    const double base[4] = {0, 90, 180, 270};
    const double degrees = pick == 3 && rng.below(2) ? rng.uniform() * 360 - 180 : base[pick] + rng.uniform() * 30 - 15;
    const double angle = rad(degrees);
    ASSERT_EQ(k.kernel(&in, &res, sc, dc, angle), 0);
    const int64_t s = static_cast<int64_t>(std::trunc(std::sin(-angle) * 32768));
    const int64_t c = static_cast<int64_t>(std::trunc(std::cos(-angle) * 32768));
    for (int Y = res.y; Y < res.y + res.height; ++Y)
      for (int X = res.x; X < res.x + res.width; ++X) {
        const int64_t SX = c * (X - dc[0]) + s * (Y - dc[1]) + 32768 * int64_t{sc[0]} + 16384;
        const int64_t SY = c * (Y - dc[1]) - s * (X - dc[0]) + 32768 * int64_t{sc[1]} + 16384;
        const int64_t px = SX >> 15, py = SY >> 15;
        if (px < in.x || px >= in.x + in.width || py < in.y || py >= in.y + in.height) continue;
        setPixel(want.data(), rstride, k.bits, X, Y,
                 getPixel(src.data(), stride, k.bits, static_cast<int>(px), static_cast<int>(py)));
      }
    ASSERT_EQ(out, want) << "trial " << trial << ", " << k.bits << " bits, " << degrees << " degrees";
  }
}
