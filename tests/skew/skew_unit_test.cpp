// tests/skew/skew_unit_test.cpp: the skew detector's stages on small made-up profiles and pages.
#include <gtest/gtest.h>

#include "imageprep/skew_internal.h"

TEST(SkewBuild, Links) {
  double a = 1;
  EXPECT_EQ(SKW_detectAngle(nullptr, 1, 1, 1, 200, &a), SKW_BAD_ARGUMENT);
}
