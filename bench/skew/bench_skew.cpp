// bench/skew/bench_skew.cpp: our skew detector against leptonica's on the same pages, leptonica
// given our search range (pixFindSkewSweepAndSearch over +-10 degrees, its default steps): the
// time of each over all pages, the time ratio, and the accuracy of both (error after the scan's
// own skew at rotation 0 is subtracted, as in the tests), over all pages and over the turned
// pages alone (a page at rotation 0 is its own reference, so its error is 0 by construction).
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imageprep/skew_detect.h"
#include "tests/skew/skew_pages.h"

namespace {

inline constexpr int32_t PAGE_DPI = 200;
inline constexpr double RAD_TO_DEG = 57.29577951308232;

struct BenchPage {
  std::string name;
  double rotation = 0;
  TestPage bits;
  PIX* pix = nullptr;
};

std::vector<BenchPage>& pages() {
  static std::vector<BenchPage> all;
  return all;
}

std::string folder() {
  const char* env = std::getenv("SKEW_PAGES");
  return env ? env : pagesDir();
}

bool loadPages() {
  std::ifstream in(folder() + "/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    BenchPage p;
    std::string file;
    if (!(s >> p.name >> p.rotation >> file) || std::fabs(p.rotation) > 10) continue;
    if (!readPbm(file, p.bits)) continue;
    p.pix = pixRead(file.c_str());
    if (!p.pix) continue;
    pages().push_back(std::move(p));
  }
  return !pages().empty();
}

// Angles in degrees, positive when lines rise toward the right; NaN when the tool gave none.
double ours(const BenchPage& p) {
  double a = 0;
  const int32_t st =
      SKW_detectAngle(p.bits.bits.data(), p.bits.stride, p.bits.width, p.bits.height, PAGE_DPI, &a);
  return st == 0 ? a * RAD_TO_DEG : NAN;
}

// pixFindSkew's reductions (4 for the sweep, 2 for the search), steps (1 degree, then a
// binary search down to 0.01 degree), over ours +-10 degrees instead of its default +-7.
inline constexpr float LEPT_SWEEP_RANGE_DEG = 10.0f;

double leptonica(const BenchPage& p, float* confidence) {
  l_float32 angle = 0, conf = 0;
  if (pixFindSkewSweepAndSearch(p.pix, &angle, &conf, 4, 2, LEPT_SWEEP_RANGE_DEG, 1.0f, 0.01f) != 0) return NAN;
  *confidence = conf;
  return angle;  // leptonica's sign agrees with ours (checked on the rotated pages)
}

void BM_Ours(benchmark::State& state) {
  for (auto _ : state)
    for (const BenchPage& p : pages()) benchmark::DoNotOptimize(ours(p));
  state.counters["pages"] = static_cast<double>(pages().size());
}

void BM_Leptonica(benchmark::State& state) {
  float conf = 0;
  for (auto _ : state)
    for (const BenchPage& p : pages()) benchmark::DoNotOptimize(leptonica(p, &conf));
  state.counters["pages"] = static_cast<double>(pages().size());
}

struct Accuracy {
  int32_t within = 0, measured = 0, pages = 0;
  double sumAbs = 0;
};

// Over all pages (all.*) and over the pages at a rotation other than 0 (turned.*).
struct AccuracyPair {
  Accuracy all, turned;
};

template <typename F>
AccuracyPair accuracyOf(F measure) {
  std::map<std::string, double> base;
  std::vector<double> found;
  for (const BenchPage& p : pages()) {
    found.push_back(measure(p));
    if (p.rotation == 0) base[p.name] = found.back();
  }
  AccuracyPair a;
  for (size_t i = 0; i < pages().size(); ++i) {
    const bool turned = pages()[i].rotation != 0;
    for (Accuracy* acc : {&a.all, turned ? &a.turned : nullptr}) {
      if (!acc) continue;
      ++acc->pages;
      const double err = found[i] - base[pages()[i].name] + pages()[i].rotation;
      if (std::isnan(err)) continue;
      ++acc->measured;
      acc->sumAbs += std::fabs(err);
      acc->within += std::fabs(err) <= 0.1;
    }
  }
  return a;
}

// Keeps the real time per iteration of each benchmark for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

void printAccuracy(const char* who, const char* which, const Accuracy& a) {
  std::printf("%-10s %-13s within 0.1 degree: %3d of %d (%.1f %%), measured %d, mean |error| %.3f "
              "degrees\n",
              who, which, a.within, a.pages, a.pages ? 100.0 * a.within / a.pages : 0.0, a.measured,
              a.measured ? a.sumAbs / a.measured : 0.0);
}

}  // namespace

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setMsgSeverity(L_SEVERITY_NONE);
  if (!loadPages()) {
    std::fprintf(stderr, "no pages in %s: run `ctest -R skew_pages` in the build dir first, or "
                 "set SKEW_PAGES to a folder made by tests/skew/make_pages.sh\n",
                 folder().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const size_t n = pages().size();
  int32_t low = 0;
  const AccuracyPair a = accuracyOf(ours);
  const AccuracyPair b = accuracyOf([&low](const BenchPage& p) {
    float conf = 0;
    const double angle = leptonica(p, &conf);
    low += conf < 2.0f;  // below leptonica's own minimum confidence for a usable angle
    return angle;
  });
  std::printf("\n%zu pages (rotations -9.5 .. 9.5 degrees)\n", n);
  printAccuracy("ours", "all pages", a.all);
  printAccuracy("leptonica", "all pages", b.all);
  printAccuracy("ours", "turned pages", a.turned);
  printAccuracy("leptonica", "turned pages", b.turned);
  std::printf("leptonica confidence below 2.0 on %d pages\n", low);
  const double to = reporter.time("BM_Ours"), tl = reporter.time("BM_Leptonica");
  if (to > 0 && tl > 0)
    std::printf("time per page: ours %.2f ms, leptonica %.2f ms\nratio ours/leptonica skew %.2f\n",
                to / n, tl / n, tl / to);
  for (BenchPage& p : pages()) pixDestroy(&p.pix);
  benchmark::Shutdown();
  return 0;
}
