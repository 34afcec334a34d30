// tests/skew/skew_detect_test.cpp: the detector's statuses on drawn pages (arguments, blank,
// tiny and small content), the content rectangle, the direction test's bounds and window fitting.
#include <gtest/gtest.h>

#include <cmath>

#include "imageprep/skew_internal.h"
#include "tests/skew/skew_pages.h"

namespace {

// Text-like lines: words of 6-pixel strokes with gaps, some taller letters, falling by `fall`
// rows per column toward the right. Each line starts its strokes elsewhere, as text does.
TestPage textPage(int32_t w, int32_t h, double fall, int32_t pitch = 30) {
  TestPage page(w, h);
  for (int32_t y0 = 200; y0 < h - 200; y0 += pitch)
    for (int32_t x = 150; x < w - 150; ++x) {
      const int32_t u = x + y0 * 37 / pitch;
      if ((u / 9) % 7 == 6 || u % 9 >= 6) continue;
      const int32_t tall = (u / 9) % 3 == 0 ? 18 : 12;
      const int32_t base = y0 + static_cast<int32_t>(std::floor(fall * (x - w / 2)));
      for (int32_t y = base - tall; y <= base; ++y) page.set(x, y);
    }
  return page;
}

int32_t detect(const TestPage& page, int32_t dpi, double* angle) {
  return SKW_detectAngle(page.bits.data(), page.stride, page.width, page.height, dpi, angle);
}

TEST(SkewDetect, BadArguments) {
  const TestPage page(100, 100);
  double angle = 5;
  EXPECT_EQ(SKW_detectAngle(nullptr, 13, 100, 100, 200, &angle), SKW_BAD_ARGUMENT);
  EXPECT_EQ(angle, 5);  // the pointer check comes before the angle is cleared
  EXPECT_EQ(SKW_detectAngle(page.bits.data(), 13, 100, 100, 200, nullptr), SKW_BAD_ARGUMENT);
  EXPECT_EQ(SKW_detectAngle(page.bits.data(), 12, 100, 100, 200, &angle), SKW_BAD_ARGUMENT);
  EXPECT_EQ(SKW_detectAngle(page.bits.data(), 13, 0, 100, 200, &angle), SKW_BAD_ARGUMENT);
  angle = 5;
  EXPECT_EQ(SKW_detectAngle(page.bits.data(), 13, 100, 100, 0, &angle), SKW_BAD_ARGUMENT);
  EXPECT_EQ(angle, 0);
}

TEST(SkewDetect, BlankAndTinyPages) {
  struct {
    const char* name;
    int32_t w, h, blob;  // blob: side of a black square in the middle (0 = none)
    int32_t status;
  } const table[] = {
      {"white below 901 pixels", 800, 800, 0, SKW_NO_DIRECTION},
      {"white of 1000 x 1000", 1000, 1000, 0, SKW_NO_SLOPE},
      {"tiny page", 50, 50, 20, SKW_CONTENT_SMALL},
      {"content of 0.4 inch", 1000, 1000, 80, SKW_CONTENT_SMALL},
  };
  for (const auto& t : table) {
    TestPage page(t.w, t.h);
    if (t.blob) page.fill((t.w - t.blob) / 2, (t.h - t.blob) / 2, t.blob, t.blob);
    double angle = 1;
    EXPECT_EQ(detect(page, 200, &angle), t.status) << t.name;
    EXPECT_EQ(angle, 0) << t.name;
  }
}

TEST(SkewDetect, FallingLinesGiveANegativeAngle) {
  double angle = 0;
  ASSERT_EQ(detect(textPage(1700, 2200, 0.01), 200, &angle), 0);
  EXPECT_NEAR(angle, -std::atan(0.01), 0.0015);
  ASSERT_EQ(detect(textPage(1700, 2200, -0.05), 200, &angle), 0);
  EXPECT_NEAR(angle, std::atan(0.05), 0.0015);
}

TEST(SkewDetect, MeasureSkewKeepsOutOfRangeCodes) {
  double angle = 0;
  const TestPage page = textPage(1700, 2200, -0.22);
  const int32_t st = SKW_measureSkew(page.bits.data(), page.stride, page.width, page.height, 200,
                                     200, &angle, 1);
  EXPECT_EQ(st, SKW_ABOVE_RANGE);
  EXPECT_GT(angle, SKW_LIMIT_RAD);
  EXPECT_EQ(detect(page, 200, &angle), SKW_OUT_OF_RANGE);
}

TEST(SkewContent, BlackFrameIsSkipped) {
  TestPage page(1000, 1000);
  page.fill(0, 0, 1000, 40);
  page.fill(0, 960, 1000, 40);
  page.fill(0, 0, 40, 1000);
  page.fill(960, 0, 40, 1000);
  page.fill(300, 300, 400, 300);
  const SKW_IMAGE img{page.bits.data(), page.stride, 1000, 1000, 200, 200};
  SKW_RECT r{0, 0, 1000, 1000};
  ASSERT_EQ(SKW_findContentRect(img, r), 0);
  EXPECT_NEAR(r.x, 300, 8);
  EXPECT_NEAR(r.y, 300, 4);
  EXPECT_NEAR(r.x + r.width, 700, 8);
  EXPECT_NEAR(r.y + r.height, 600, 4);
}

TEST(SkewContent, MarginsTrimmedOnlyAboveSixAndAQuarterInches) {
  struct {
    int32_t w, h;
    bool trimmed;
  } const table[] = {{1400, 2000, true}, {1200, 2000, false}};  // 7 x 10 and 6 x 10 at 200 dpi
  for (const auto& t : table) {
    TestPage page(t.w, t.h);
    page.fill(0, 0, t.w, t.h);  // all black: no border or content step moves the rectangle
    const SKW_IMAGE img{page.bits.data(), page.stride, t.w, t.h, 200, 200};
    SKW_RECT r{0, 0, t.w, t.h};
    ASSERT_EQ(SKW_findContentRect(img, r), 0);
    // The left edge lands on the first whole byte inside.
    if (t.trimmed) {
      EXPECT_EQ(r.x, (static_cast<int32_t>(0.08 * t.w) / 8 + 1) * 8) << t.w;
      EXPECT_EQ(r.y, static_cast<int32_t>(0.08 * t.h)) << t.w;
      EXPECT_EQ(r.y + r.height - 1, t.h - 1 - static_cast<int32_t>(0.12 * t.h)) << t.w;
    } else {
      EXPECT_EQ(r.x, 8) << t.w;
      EXPECT_EQ(r.y, 0) << t.w;
      EXPECT_EQ(r.y + r.height, t.h) << t.w;
    }
  }
}

TEST(SkewDirection, CentralTestBounds) {
  const TestPage page = textPage(1000, 1000, 0);
  const SKW_IMAGE img{page.bits.data(), page.stride, 1000, 1000, 200, 200};
  int32_t flag = -1;
  EXPECT_EQ(SKW_testDirectionCentral(img, SKW_RECT{200, 200, 15, 500}, &flag), 1);
  EXPECT_EQ(SKW_testDirectionCentral(img, SKW_RECT{200, 200, 500, 9}, &flag), 1);
  EXPECT_EQ(SKW_testDirectionCentral(img, SKW_RECT{200, 200, 600, 600}, &flag), 0);
  EXPECT_EQ(flag, 0);
  // 900 x 900 is judged by the central test, 901 x 901 by the block vote.
  EXPECT_EQ(SKW_testLineDirection(img, SKW_RECT{50, 50, 900, 900}, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(SKW_testLineDirection(img, SKW_RECT{50, 50, 901, 901}, &flag), 0);
  EXPECT_EQ(flag, 0);
}

TEST(SkewEstimate, StatusesBeforeAnyWindow) {
  const TestPage page = textPage(1000, 1000, 0);
  const SKW_IMAGE img{page.bits.data(), page.stride, 1000, 1000, 200, 200};
  double slope = 1, step = 0.1;
  int32_t count = 1;
  // Narrower than L + F1 and a byte: no window fits.
  SKW_RECT narrow{200, 200, 140, 600};
  EXPECT_EQ(SKW_estimateSlope(&img, &narrow, 0, &slope, &count, &step), SKW_TOO_SMALL);
  EXPECT_EQ(slope, 0);
  EXPECT_EQ(count, 0);
  SKW_RECT outside{200, 200, 900, 600};
  EXPECT_EQ(SKW_estimateSlope(&img, &outside, 0, &slope, &count, &step), SKW_RECT_OUTSIDE);
  SKW_RECT negative{-1, 200, 100, 600};
  EXPECT_EQ(SKW_estimateSlope(&img, &negative, 0, &slope, &count, &step), SKW_BAD_INTERNAL);
  EXPECT_EQ(SKW_estimateSlope(nullptr, &narrow, 0, &slope, &count, &step), SKW_BAD_INTERNAL);
}

TEST(SkewFit, DenseTextHalvesTheWindow) {
  // Lines of 12 rows every 30 rows: 175 / 30 > 5 lines in a window.
  TestPage page(1000, 1000);
  for (int32_t y = 10; y < 990; y += 30) page.fill(0, y, 1000, 12);
  const SKW_IMAGE img{page.bits.data(), page.stride, 1000, 1000, 200, 200};
  SKW_PARAMS p;
  SKW_setWindowParams(img, 0, p);
  std::vector<int32_t> prof(4 * static_cast<size_t>(p.winHeight));
  int32_t x = 400, y = 400;
  ASSERT_EQ(SKW_fitWindowH(&x, &y, prof.data(), 100, 600, 100, 600, p), 0);
  EXPECT_EQ(p.curRows, 87);
  EXPECT_EQ(p.curBytes, 2);
}

}  // namespace

namespace {

bool knownStatus(int32_t st) { return st == 0 || (st >= 11301 && st <= 11310); }

// Odd sizes, strides, resolutions and contents: every answer is one of the detector's codes, and
// nothing is read outside the rows (ASan watches the tests).
TEST(SkewDetect, OddPagesGiveKnownStatuses) {
  struct {
    const char* name;
    int32_t w, h, extraStride, dpi;
    int kind;  // 0 white, 1 black, 2 noise, 3 text, 4 vertical bars
  } const table[] = {
      {"one pixel", 1, 1, 0, 200, 1},          {"one row", 3000, 1, 0, 200, 1},
      {"one column", 1, 3000, 0, 200, 1},      {"black page", 1000, 1300, 0, 200, 1},
      {"noise", 1200, 1500, 3, 200, 2},        {"text at 1 dpi", 900, 900, 0, 1, 3},
      {"text at 2400 dpi", 1700, 2200, 0, 2400, 3}, {"odd width", 1701, 2203, 5, 200, 3},
      {"text at 75 dpi", 640, 820, 0, 75, 3},  {"bars", 1600, 1600, 0, 300, 4},
      {"large black", 2600, 3400, 0, 300, 1},
  };
  for (const auto& t : table) {
    TestPage page(t.w, t.h);
    page.stride = (t.w + 7) / 8 + t.extraStride;
    page.bits.assign(static_cast<size_t>(page.stride) * t.h, 0);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < t.h; ++y)
      for (int32_t x = 0; x < t.w; ++x) {
        seed = seed * 1103515245u + 12345u;
        const bool ink = t.kind == 1 || (t.kind == 2 && (seed >> 16) % 3 == 0) ||
                         (t.kind == 3 && y % 30 < 12 && (x + y) % 9 < 6 && x > 40 && y > 40) ||
                         (t.kind == 4 && x % 40 < 15);
        if (ink) page.set(x, y);
      }
    double angle = 0;
    const int32_t st = detect(page, t.dpi, &angle);
    EXPECT_TRUE(knownStatus(st)) << t.name << ": " << st;
    EXPECT_TRUE(std::isfinite(angle)) << t.name;
  }
}

}  // namespace
