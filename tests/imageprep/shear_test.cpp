// tests/imageprep/shear_test.cpp: the in-place shear rotator: argument table, the strip and
// band moves of a worked 100 x 100 case, fitted slopes of one-pixel lines on a one-bit page at
// equal and unequal resolutions, and the bytes beyond the row left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imageprep/shear.h"
#include "tests/imageprep/image_helpers.h"

namespace {

constexpr double PI = 3.141592653589793;

TEST(Shear, ArgumentTable) {
  std::vector<uint8_t> img(100 * 100, 9);
  const std::vector<uint8_t> keep = img;
  struct Case {
    const char* name;
    uint8_t* p;
    int32_t stride, width, height;
    double angle;
    int32_t xdpi, ydpi, want;
  };
  const Case cases[] = {
      {"angle 0", img.data(), 100, 100, 100, 0.0, 300, 300, 0},
      {"beyond 10 degrees", img.data(), 100, 100, 100, 0.2, 300, 300, 2},
      {"beyond -10 degrees", img.data(), 100, 100, 100, -0.175, 300, 300, 2},
      {"null pixels", nullptr, 100, 100, 100, 0.05, 300, 300, 1},
      {"width 0", img.data(), 100, 0, 100, 0.05, 300, 300, 1},
      {"width above stride", img.data(), 100, 101, 99, 0.05, 300, 300, 1},
      {"resolution 0", img.data(), 100, 100, 100, 0.05, 0, 300, 1},
      {"too small to move", img.data(), 100, 100, 100, 1e-12, 300, 300, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SHR_rotateGray(c.p, c.stride, c.width, c.height, c.angle, 255, c.xdpi, c.ydpi),
              c.want)
        << c.name;
    EXPECT_EQ(img, keep) << c.name;
  }
  EXPECT_EQ(SHR_rotateRgb(img.data(), 100, 34, 100, 0.05, 1, 2, 3, 300, 300), 1);
  EXPECT_EQ(SHR_rotateBilevel(img.data(), 10, 81, 100, 0.05, 0, 300, 300), 1);
  EXPECT_EQ(img, keep);
}

// 100 x 100 at 0.05 rad: strips start at columns 0, 19, 39, 59, 79, 99 and move 2, 1, 0, -1,
// -2, -3 rows (down first); bands of the same rows move 2, 1 left, stay, then 1, 2, 3 right.
TEST(Shear, GreyWorkedCase) {
  std::vector<uint8_t> img(100 * 100, 128);
  img[50 * 100 + 50] = 1;
  img[50 * 100 + 10] = 2;
  img[10 * 100 + 90] = 3;
  img[60 * 100 + 99] = 4;
  img[90 * 100 + 30] = 5;
  ASSERT_EQ(SHR_rotateGray(img.data(), 100, 100, 100, 0.05, 255, 300, 300), 0);
  auto where = [&](uint8_t v) {
    for (int i = 0; i < 100 * 100; ++i)
      if (img[i] == v) return std::pair<int, int>(i % 100, i / 100);
    return std::pair<int, int>(-1, -1);
  };
  EXPECT_EQ(where(1), std::make_pair(50, 50));
  // strip 0 down 2, band 2 (rows 39..58) stays.
  EXPECT_EQ(where(2), std::make_pair(10, 52));
  // strip 4 (79..98) up 2 -> row 8, band 0 (rows 0..18) left 2.
  EXPECT_EQ(where(3), std::make_pair(88, 8));
  // strip 5 (column 99) up 3 -> row 57, band 2 (rows 39..58) stays.
  EXPECT_EQ(where(4), std::make_pair(99, 57));
  // strip 1 (19..38) down 1 -> row 91, band 4 (rows 79..98) right 2 -> column 32.
  EXPECT_EQ(where(5), std::make_pair(32, 91));
  EXPECT_EQ(img[0], 255);  // the top-left corner is fill
}

// Least-squares slope of the black pixels in rows [y0, y1) (b in y = a + b x), or with
// transposed roles (x = a + b y) over columns [x0, x1).
double fitSlope(const std::vector<uint8_t>& img, int stride, int w, int h, bool alongX, int lo,
                int hi) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!getPixel(img.data(), stride, 1, x, y)) continue;
      const int key = alongX ? y : x;
      if (key < lo || key >= hi) continue;
      const double t = alongX ? x : y, v = alongX ? y : x;
      n += 1, sx += t, sy += v, sxx += t * t, sxy += t * v;
    }
  if (n < 2) return NAN;
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(Shear, OneBitLinesTurnToTheFittedSlope) {
  const int W = 2000, H = 1500, stride = 252;
  const double a = 3 * PI / 180, t = std::tan(a);
  struct Res {
    int32_t xdpi, ydpi;
  };
  for (const Res r : {Res{300, 300}, Res{300, 600}, Res{400, 200}}) {
    SCOPED_TRACE(testing::Message() << r.xdpi << " x " << r.ydpi);
    const double ratio = static_cast<double>(r.ydpi) / r.xdpi;
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * H, 0);
    for (int y : {300, 750, 1200})
      for (int x = 200; x < 1800; ++x) setPixel(rows.data(), stride, 1, x, y, 1);
    ASSERT_EQ(SHR_rotateBilevel(rows.data(), stride, W, H, a, 0, r.xdpi, r.ydpi), 0);
    for (int y : {300, 750, 1200}) {
      // The right side rises: dy/dx = -tan(a) * ydpi / xdpi in pixels.
      const double slope = fitSlope(rows, stride, W, H, true, y - 200, y + 200);
      EXPECT_NEAR(slope, -t * ratio, 0.002 * ratio) << "line at row " << y;
    }
    std::vector<uint8_t> cols(static_cast<size_t>(stride) * H, 0);
    for (int x : {500, 1000, 1500})
      for (int y = 150; y < 1350; ++y) setPixel(cols.data(), stride, 1, x, y, 1);
    ASSERT_EQ(SHR_rotateBilevel(cols.data(), stride, W, H, a, 0, r.xdpi, r.ydpi), 0);
    for (int x : {500, 1000, 1500}) {
      // The top moves left: dx/dy = tan(a) * xdpi / ydpi.
      const double slope = fitSlope(cols, stride, W, H, false, x - 200, x + 200);
      EXPECT_NEAR(slope, t / ratio, 0.002 / ratio) << "line at column " << x;
    }
  }
}

TEST(Shear, GreyAndRgbLinesTurnToo) {
  const int W = 600, H = 400;
  const double a = -4 * PI / 180;
  std::vector<uint8_t> grey(static_cast<size_t>(W) * H, 255);
  for (int x = 50; x < 550; ++x) grey[200 * W + x] = 0;
  ASSERT_EQ(SHR_rotateGray(grey.data(), W, W, H, a, 255, 200, 200), 0);
  std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3, 255);
  for (int x = 50; x < 550; ++x) rgb[(200 * W + x) * 3] = rgb[(200 * W + x) * 3 + 1] = 0;
  ASSERT_EQ(SHR_rotateRgb(rgb.data(), W * 3, W, H, a, 255, 255, 255, 200, 200), 0);
  for (int pass = 0; pass < 2; ++pass) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool ink = pass == 0 ? grey[y * W + x] == 0 : rgb[(y * W + x) * 3 + 1] == 0;
        if (!ink) continue;
        if (pass == 1) {
          EXPECT_EQ(rgb[(y * W + x) * 3 + 2], 255);  // red moves with its pixel
        }
        n += 1, sx += x, sy += y, sxx += double(x) * x, sxy += double(x) * y;
      }
    ASSERT_GT(n, 400);
    EXPECT_NEAR((n * sxy - sx * sy) / (n * sxx - sx * sx), -std::tan(a), 0.002) << pass;
  }
}

// Bits past the width and bytes past the row stay; nothing outside the buffer is touched (the
// buffer is exactly stride x height, so an overrun shows under the address sanitizer).
TEST(Shear, OneBitStaysInsideItsRows) {
  TestRng rng(21);
  struct Case {
    int width, height, stride;
    double angle;
    int xdpi, ydpi;
  };
  const Case cases[] = {
      {13, 40, 5, 0.17, 1, 1},  {13, 40, 5, -0.17, 1, 1},  {61, 9, 9, 0.1, 1, 1},
      {200, 3, 26, 0.15, 1, 9}, {9, 300, 3, -0.12, 9, 1},  {1, 1, 1, 0.1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " angle " << c.angle);
    std::vector<uint8_t> img(static_cast<size_t>(c.stride) * c.height);
    for (auto& b : img) b = static_cast<uint8_t>(rng.next());
    const std::vector<uint8_t> before = img;
    ASSERT_EQ(SHR_rotateBilevel(img.data(), c.stride, c.width, c.height, c.angle, 1, c.xdpi,
                                c.ydpi),
              0);
    const int rb = (c.width + 7) / 8;
    const uint8_t tail = static_cast<uint8_t>(c.width % 8 ? 0xFF >> (c.width % 8) : 0);
    for (int y = 0; y < c.height; ++y) {
      const size_t row = static_cast<size_t>(y) * c.stride;
      for (int b = rb; b < c.stride; ++b) EXPECT_EQ(img[row + b], before[row + b]);
      EXPECT_EQ(img[row + rb - 1] & tail, before[row + rb - 1] & tail);
    }
  }
}

// Resolutions a billion apart make a billion strips per column: only those that can keep a
// pixel are visited, so this ends at once with everything outside the middle column filled.
TEST(Shear, ExtremeResolutionRatio) {
  const int W = 64, H = 48;
  std::vector<uint8_t> img(W * H, 0);
  ASSERT_EQ(SHR_rotateGray(img.data(), W, W, H, 0.1, 255, 1, 1 << 30), 0);
  int kept = 0;
  for (uint8_t v : img) kept += v != 255;
  EXPECT_LE(kept, H);
  std::vector<uint8_t> wide(W * H * 3, 0);
  ASSERT_EQ(SHR_rotateRgb(wide.data(), W * 3, W, H, -0.1, 255, 255, 255, 1 << 30, 1), 0);
  kept = 0;
  for (int i = 0; i < W * H; ++i) kept += wide[3 * i] != 255;
  EXPECT_LE(kept, W);
  std::vector<uint8_t> bits(8 * H, 0);
  ASSERT_EQ(SHR_rotateBilevel(bits.data(), 8, W, H, 0.1, 1, 1, 1 << 30), 0);
}

}  // namespace
