// bench/g4/g4_bench.cpp: our G4 encoder against libtiff's Group 4 encoder (in memory) on the eight
// CCITT test pages of jbigkit-testdata. Prints pages/s of each and the ratio of their speeds;
// libtiff is timed through an in-memory TIFF, so its figure includes the container work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/g4_encode.h"
#include "tests/g4/bitmaps.h"

using g4bitmaps::Bitmap;

namespace {

// Encodes one set of bilevel pages with two Group 4 encoders and compares speed and output size.
// The set is loaded on first use into a static list, without the pages that came back empty, and
// the later code works from that list. The registered benchmarks go through runPages, while main
// takes separate timings with pagesPerSecond for its closing line. pagesPerSecond sizes its buffer
// from the first page, so main must rule out an empty list before calling it.
const std::vector<Bitmap>& pages() {
  static const std::vector<Bitmap> all = [] {
    std::vector<Bitmap> v;
    for (int p = 1; p <= g4bitmaps::CCITT_PAGE_COUNT; ++p) {
      Bitmap b = g4bitmaps::ccittPage(p, std::string(MOXCV2_BINARY_DIR) + "/bench/g4data");
      if (!b.rows.empty()) v.push_back(std::move(b));
    }
    return v;
  }();
  return all;
}

// The encoder writes 16-bit words, so the capacity it gets is half the byte size of out. A zero or
// negative answer counts as no output.
size_t oursOnce(const Bitmap& b, std::vector<uint8_t>& out) {
  const int32_t n = G4_encodeRows(b.rows.data(), static_cast<int32_t>(b.stride()), b.width,
                                  static_cast<int32_t>(b.height), reinterpret_cast<uint16_t*>(out.data()),
                                  static_cast<uint32_t>(out.size() / 2));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t libtiffOnce(const Bitmap& b) { return tiffpeer::encodeG4(b).size(); }

void runPages(benchmark::State& state, bool mine) {
  const auto& all = pages();
  if (all.empty()) {
    state.SkipWithError("CCITT pages not available (jbgtopbm, jbigkit-testdata)");
    return;
  }
  // One buffer serves the whole set, sized at four times the raw bytes of the first page.
  std::vector<uint8_t> out(static_cast<size_t>(all[0].stride()) * all[0].height * 4);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const Bitmap& b : all) {
      const size_t n = mine ? oursOnce(b, out) : libtiffOnce(b);
      benchmark::DoNotOptimize(n);
      bytes += n;
    }
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * all.size()), benchmark::Counter::kIsRate);
  // bytes grows over all iterations, so dividing by their number gives the size of one pass over
  // the set.
  state.counters["bytes/set"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_G4_ours(benchmark::State& state) { runPages(state, true); }
void BM_G4_libtiff(benchmark::State& state) { runPages(state, false); }
BENCHMARK(BM_G4_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4_libtiff)->Unit(benchmark::kMillisecond);

// One timed pass of each, for the ratio line.
double pagesPerSecond(bool mine, int rounds) {
  const auto& all = pages();
  // Allocated before the clock starts, so only encoding is timed.
  std::vector<uint8_t> out(static_cast<size_t>(all[0].stride()) * all[0].height * 4);
  const auto t0 = std::chrono::steady_clock::now();
  size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const Bitmap& b : all) sink += mine ? oursOnce(b, out) : libtiffOnce(b);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Uses the summed sizes, so the compiler cannot drop the encoding as dead work.
  benchmark::DoNotOptimize(sink);
  return static_cast<double>(rounds) * static_cast<double>(all.size()) / s;
}

}  // namespace

int main(int argc, char** argv) {
  tiffpeer::quiet();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (pages().empty()) return 1;
  const double ours = pagesPerSecond(true, 50);
  const double theirs = pagesPerSecond(false, 50);
  std::vector<uint8_t> out(static_cast<size_t>(pages()[0].stride()) * pages()[0].height * 4);
  size_t ourBytes = 0, theirBytes = 0;
  // Sizes come from an extra pass, outside both timings.
  for (const Bitmap& b : pages()) {
    ourBytes += oursOnce(b, out);
    theirBytes += libtiffOnce(b);
  }
  std::printf("G4 on %zu CCITT pages: ours %.0f pages/s, libtiff %.0f pages/s, speed ratio ours/libtiff %.2f; "
              "bytes ours %zu, libtiff %zu\n",
              pages().size(), ours, theirs, ours / theirs, ourBytes, theirBytes);
  benchmark::Shutdown();
  return 0;
}
