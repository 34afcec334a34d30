// tests/skew/skew_accuracy_test.cpp: the detector on real and synthetic pages rotated by
// ImageMagick: the eight CCITT pages of jbigkit-testdata and DejaVu text pages (make_pages.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "imageprep/skew_internal.h"
#include "tests/skew/skew_pages.h"

namespace {

inline constexpr int32_t PAGE_DPI = 200;  // CCITT fine mode and the rendered pages
inline constexpr double TOLERANCE_DEG = 0.1;
inline constexpr double RAD_TO_DEG = 57.29577951308232;

struct Case {
  std::string page;
  double rotation;  // ImageMagick's angle: positive turns clockwise as displayed
  std::string file;
};

std::vector<Case> manifest() {
  std::vector<Case> cases;
  std::ifstream in(pagesDir() + "/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    Case c;
    if (s >> c.page >> c.rotation >> c.file) cases.push_back(c);
  }
  return cases;
}

struct Measured {
  int32_t status = -1;
  double degrees = 0;
};

Measured detect(const std::string& file) {
  TestPage page;
  Measured m;
  if (!readPbm(file, page)) return m;
  double angle = 0;
  m.status = SKW_detectAngle(page.bits.data(), page.stride, page.width, page.height, PAGE_DPI,
                             &angle);
  m.degrees = angle * RAD_TO_DEG;
  return m;
}

class SkewPages : public ::testing::Test {
 protected:
  void SetUp() override {
    cases_ = manifest();
    ASSERT_FALSE(cases_.empty()) << "no test pages in " << pagesDir()
                                 << ": the skew_pages fixture (make_pages.sh) must run first";
  }
  std::vector<Case> cases_;
};

// The CCITT pages really are JBIG-coded fax pages: 1728 pixels wide (A4 at 204 dpi).
TEST_F(SkewPages, CcittPagesAreFaxPages) {
  for (int i = 1; i <= 8; ++i) {
    TestPage page;
    ASSERT_TRUE(readPbm(pagesDir() + "/ccitt" + std::to_string(i) + ".pbm", page)) << i;
    EXPECT_EQ(page.width, 1728) << i;
    EXPECT_GT(page.height, 2000) << i;
  }
}

// Truth: ImageMagick turns clockwise for positive angles, so text lines fall toward the right and
// the skew is minus the rotation. Each scan's own skew (measured at rotation 0) is subtracted.
TEST_F(SkewPages, AngleWithinATenthOfADegree) {
  std::map<std::string, Measured> base;
  std::vector<std::pair<const Case*, Measured>> results;
  for (const Case& c : cases_) {
    if (std::fabs(c.rotation) > 10) continue;
    const Measured m = detect(c.file);
    if (c.rotation == 0) base[c.page] = m;
    results.emplace_back(&c, m);
  }
  int32_t good = 0, all = 0;
  std::map<std::string, int32_t> misses;
  for (const auto& [c, m] : results) {
    ++all;
    const Measured& b = base[c->page];
    const double err = m.degrees - b.degrees + c->rotation;
    const bool ok = m.status == 0 && b.status == 0 && std::fabs(err) <= TOLERANCE_DEG;
    good += ok;
    if (!ok) {
      ++misses[c->page];
      std::printf("  miss: %-8s rotated %5.1f: status %d, error %+.2f degrees\n",
                  c->page.c_str(), c->rotation, m.status, err);
    }
  }
  for (const auto& [page, n] : misses) std::printf("  %s: %d of 13 missed\n", page.c_str(), n);
  std::printf("  within %.1f degree: %d of %d (%.1f %%)\n", TOLERANCE_DEG, good, all,
              100.0 * good / all);
  ASSERT_EQ(all, 12 * 13);
  EXPECT_GE(good * 100, all * 95);
  // Text pages, horizontal and vertical, are always within the tolerance.
  for (const char* page : {"serif", "sans", "mono", "vertical", "ccitt1", "ccitt3", "ccitt4",
                           "ccitt7"})
    EXPECT_EQ(misses.count(page), 0u) << page;
}

TEST_F(SkewPages, SignFollowsRisingLines) {
  // Rotated counter-clockwise by ImageMagick (negative angle): lines rise toward the right.
  const Measured up = detect(pagesDir() + "/serif_-3.pbm");
  const Measured down = detect(pagesDir() + "/serif_3.pbm");
  ASSERT_EQ(up.status, 0);
  ASSERT_EQ(down.status, 0);
  EXPECT_NEAR(up.degrees, 3.0, 0.1);
  EXPECT_NEAR(down.degrees, -3.0, 0.1);
}

TEST_F(SkewPages, BeyondTenDegreesIsOutOfRange) {
  for (const char* file : {"/serif_12.pbm", "/serif_-12.pbm"}) {
    TestPage page;
    ASSERT_TRUE(readPbm(pagesDir() + file, page));
    double angle = 0;
    EXPECT_EQ(SKW_detectAngle(page.bits.data(), page.stride, page.width, page.height, PAGE_DPI,
                              &angle),
              SKW_OUT_OF_RANGE)
        << file;
    // The measured angle is left in place, not clipped.
    EXPECT_GT(std::fabs(angle), SKW_LIMIT_RAD) << file;
    EXPECT_NEAR(std::fabs(angle) * RAD_TO_DEG, 12.0, 0.2) << file;
  }
}

TEST_F(SkewPages, VerticalTextGivesDirectionOne) {
  struct {
    const char* file;
    int32_t direction;
  } const table[] = {{"/vertical_0.pbm", 1}, {"/vertical_3.pbm", 1}, {"/ccitt7_0.pbm", 1},
                     {"/serif_0.pbm", 0},    {"/ccitt4_0.pbm", 0}};
  for (const auto& t : table) {
    TestPage page;
    ASSERT_TRUE(readPbm(pagesDir() + t.file, page)) << t.file;
    const SKW_IMAGE img{page.bits.data(), page.stride, page.width, page.height, PAGE_DPI,
                        PAGE_DPI};
    SKW_RECT rect{0, 0, page.width, page.height};
    ASSERT_EQ(SKW_findContentRect(img, rect), 0) << t.file;
    int32_t flag = -1;
    ASSERT_EQ(SKW_testLineDirection(img, rect, &flag), 0) << t.file;
    EXPECT_EQ(flag, t.direction) << t.file;
  }
}

}  // namespace
