// tests/analysis/sweep_test.cpp: the full sweeps, not run by default (sweep.sh runs them): every
// skew test page rotated by +-0.5 to +-9.5 degrees deskewed in the job and measured by leptonica,
// and every page of the full direction set turned in the job, beside tesseract's own command
// line on the same files. They print their figures and hold the 95 % and 97 % marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/analysis/job_pages.h"

namespace {

constexpr double kStraightDeg = 0.15;
constexpr float kPeerConfidence = 3.0f;  // below it leptonica itself does not trust its angle

std::string sweepDir(const char* variable, const std::string& fallback) {
  const char* v = std::getenv(variable);
  return v && *v ? v : fallback;
}

struct Tally {
  int good = 0, all = 0;
  void add(bool ok) { good += ok, ++all; }
  double percent() const { return all ? 100.0 * good / all : 0; }
};

TEST(Sweep, DISABLED_DeskewInTheJob) {
  const std::string dir = sweepDir("MOXCV2_SKEW_PAGES", pagesDir());
  std::ifstream in(dir + "/manifest.txt");
  ASSERT_TRUE(in) << "no skew pages in " << dir;
  std::map<std::string, Tally> byPage;
  Tally all, measurable, text;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string name, file;
    double rotation = 0;
    if (!(s >> name >> rotation >> file)) continue;
    if (std::fabs(rotation) < 0.5 || std::fabs(rotation) > 9.5) continue;
    auto page = loadPage(file, 200);
    ASSERT_TRUE(page) << file;
    const JobOutput out = runJob(*page, 0, 0x2, ::testing::TempDir() + "sweep_deskew.mox");
    float confidence = 0;
    const double skew = out.status == 0 ? peerSkew(out.image, &confidence) : 90;
    const bool ok = std::fabs(skew) <= kStraightDeg;
    all.add(ok);
    byPage[name].add(ok);
    if (confidence >= kPeerConfidence) measurable.add(ok);
    if (name != "ccitt2" && name != "ccitt6" && name != "ccitt8") text.add(ok);
    if (!ok)
      std::printf("  %-8s %5.1f: status %d, leptonica %+.3f degrees (confidence %.1f)\n",
                  name.c_str(), rotation, out.status, skew, confidence);
  }
  for (const auto& [name, t] : byPage) std::printf("  %-8s %d of %d\n", name.c_str(), t.good, t.all);
  std::printf("deskew: within %.2f degree %d of %d (%.1f %%); where leptonica is sure (confidence"
              " >= %.0f) %d of %d (%.1f %%); text pages %d of %d (%.1f %%)\n",
              kStraightDeg, all.good, all.all, all.percent(), kPeerConfidence, measurable.good,
              measurable.all, measurable.percent(), text.good, text.all, text.percent());
  EXPECT_GE(text.percent(), 95.0);
}

// tesseract's command line on a page file: its "Orientation in degrees" (ImageMagick's clockwise
// turn, so the turn that undoes it in the library's convention), or -1.
int32_t tesseractOrientation(const std::string& file) {
  const std::string out = testutil::run("OMP_THREAD_LIMIT=1 tesseract '" + file + "' - --psm 0");
  const size_t at = out.find("Orientation in degrees:");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 23);
}

TEST(Sweep, DISABLED_DirectionInTheJob) {
  const std::string dir = sweepDir("MOXCV2_DIRECTION_PAGES", directionPagesDir() + "-full");
  const auto cases = directionCases(dir);
  ASSERT_FALSE(cases.empty()) << "no direction pages in " << dir;
  std::map<std::string, Tally> ours, peer;
  Tally turned, turnedPeer, all;
  int pages = 0;
  for (const auto& c : cases) {
    auto page = loadPage(c.file, 200);
    auto upright = loadPage(dir + "/" + c.name + ".pbm", 200);
    ASSERT_TRUE(page && upright) << c.file;
    const JobOutput out = runJob(*page, languageOf(c.script), 0x4,
                                 ::testing::TempDir() + "sweep_direction.mox");
    const bool ok = out.status == 0 && samePage(out.image, *upright);
    const bool peerOk = tesseractOrientation(c.file) == static_cast<int32_t>(c.turn);
    all.add(ok);
    ours[c.script].add(ok);
    peer[c.script].add(peerOk);
    if (c.turn != 0) turned.add(ok), turnedPeer.add(peerOk);
    else ++pages;
    if (!ok || !peerOk)
      std::printf("  %-32s turned %3u: ours %s, tesseract %s\n", c.name.c_str(), c.turn,
                  ok ? "upright" : "wrong", peerOk ? "right" : "wrong");
  }
  for (const auto& [script, t] : ours)
    std::printf("  %-6s ours %d of %d, tesseract %d of %d\n", script.c_str(), t.good, t.all,
                peer[script].good, peer[script].all);
  std::printf("direction: %d pages; turned by 90, 180, 270: ours upright %d of %d (%.1f %%), "
              "tesseract --psm 0 %d of %d (%.1f %%); with the upright pages ours %d of %d\n",
              pages, turned.good, turned.all, turned.percent(), turnedPeer.good, turnedPeer.all,
              turnedPeer.percent(), all.good, all.all);
  EXPECT_GE(pages, 40);
  EXPECT_GE(turned.percent(), 97.0);
}

}  // namespace
