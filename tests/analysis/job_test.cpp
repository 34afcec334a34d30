// tests/analysis/job_test.cpp: deskew and direction in the job, on a handful of pages: turned
// pages come out upright (compared row for row with the upright page), skewed pages come out
// straight by leptonica's measure.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/testutil.h"
#include "interface/pagerec.h"
#include "layout/daof.h"
#include "readorder/readorder.h"
#include "tests/analysis/job_pages.h"

namespace {

constexpr double kStraightDeg = 0.15;

std::string tempPath(const std::string& name) { return testutil::processTempPath(::testing::TempDir(), "analysis_", name); }

TEST(JobDirection, TurnedPagesComeOutUpright) {
  const auto cases = directionCases(directionPagesDir());
  ASSERT_GE(cases.size(), 8u) << "direction pages missing in " << directionPagesDir();
  for (const auto& c : cases) {
    auto page = loadPage(c.file, 200);
    auto upright = loadPage(directionPagesDir() + "/" + c.name + ".pbm", 200);
    ASSERT_TRUE(page && upright) << c.file;
    const JobOutput out = runJob(*page, languageOf(c.script), 0x4, tempPath("direction.mox"));
    ASSERT_EQ(out.status, 0) << c.file;
    EXPECT_TRUE(samePage(out.image, *upright)) << c.name << " turned " << c.turn;
  }
}

TEST(JobDeskew, SkewedPagesComeOutStraight) {
  const struct {
    const char* page;
    const char* angle;
  } cases[] = {{"ccitt4", "-6"}, {"ccitt1", "3"}, {"serif", "9.5"}, {"mono", "-0.5"},
               {"sans", "1"}};
  for (const auto& c : cases) {
    auto page = loadPage(pagesDir() + "/" + c.page + "_" + c.angle + ".pbm", 200);
    ASSERT_TRUE(page) << "skew test pages missing";
    const JobOutput out = runJob(*page, 0, 0x2, tempPath("deskew.mox"));
    ASSERT_EQ(out.status, 0) << c.page;
    float confidence = 0;
    const double skew = peerSkew(out.image, &confidence);
    EXPECT_LE(std::fabs(skew), kStraightDeg) << c.page << " " << c.angle;
    EXPECT_GE(confidence, 3.0f) << c.page << " " << c.angle;
  }
}

// A page turned with nothing but the page record is still the page's DAOF: the reading-order
// engine's answer 1 there ends recognition no more than it ends the layout.
TEST(JobDirection, BlankTurnedDaofGoesOnToRecognition) {
  BitPage bil(200, 100, 300, 300);
  std::vector<uint8_t> d(DAOF_PAGE_ONLY_BYTES);
  ASSERT_EQ(DAOF_writePageOnly(d.data(), d.size(), 200, 100, 300), 0);
  std::vector<uint8_t> rec(1 << 16);
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 0), 0);
  const int32_t rc = PREC_finishOcr(&bil.d, rec.data(), rec.size(), DAOF_of(d.data()), 90);
  EXPECT_NE(rc, RDO_PAGE_ONLY);
  EXPECT_EQ(rdLe16(d.data() + DAOF_H_WIDTH), 100u);  // turned with the page
}

}  // namespace
