// bench/layout_lines/lines_bench.cpp: the layout engine's analysis (LAE_create, LAE_setImage,
// LAE_analyse with the job's 10 MB work area) of pages that put thousands of line groups into one
// area, where the overlap resolution of lines walks each line against the area's lines and loose
// components, against leptonica's page segmentation (pixGetRegionsBinary) of the same page:
//   specks      1278 x 1373 at 96 dpi, 12 % of the pixels black at random (the page the job's
//               analysis made of a fuzz input that took 44 s a run under the fuzz build);
//   dense_text  A4 at 300 dpi, one column of small-type lines of letter-like marks, edge to edge.
// After the table, each pair's speed as a ratio measured in pairs ("ratio ours/leptonica CASE
// VALUE", above 1 when ours is faster). Run by hand: build/bench/layout_lines/bench_layout_lines.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/support/paired.h"
#include "layout/layout.h"

namespace {

constexpr uint64_t WORK_BYTES = 10u << 20;

struct Page {
  std::vector<uint8_t> bits;
  IMGDESC desc{};
  PIX* pix = nullptr;
  Page(uint32_t width, uint32_t height, uint32_t dpi) {
    const int32_t stride = static_cast<int32_t>((width + 31) / 32 * 4);
    bits.assign(static_cast<size_t>(stride) * height, 0);
    desc = IMGDESC{bits.data(), stride, width, height, dpi, dpi, MOXC_FMT_BILEVEL, 0, 0, nullptr};
    pix = pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 1);
    pixSetResolution(pix, static_cast<l_int32>(dpi), static_cast<l_int32>(dpi));
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ~Page() { pixDestroy(&pix); }
  void set(uint32_t x, uint32_t y) {
    bits[static_cast<size_t>(y) * desc.stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    pixSetPixel(pix, static_cast<l_int32>(x), static_cast<l_int32>(y), 1);
  }
};

Page& specks() {
  static Page page(1278, 1373, 96);
  static const bool drawn = [] {
    std::mt19937 rng(3);
    for (uint32_t y = 0; y < page.desc.height; ++y)
      for (uint32_t x = 0; x < page.desc.width; ++x)
        if (rng() % 100 < 12) page.set(x, y);
    return true;
  }();
  (void)drawn;
  return page;
}

// Marks 10 px high, 7 wide, 3 apart, words of 5, lines every 16 px.
Page& denseText() {
  static Page page(2480, 3508, 300);
  static const bool drawn = [] {
    std::mt19937 rng(5);
    for (uint32_t line = 120; line + 130 < page.desc.height; line += 16)
      for (uint32_t x = 120, i = 0; x + 130 < page.desc.width; x += 10 + (i % 5 == 4 ? 6 : 0), ++i) {
        const uint32_t shape = rng() % 3;
        for (uint32_t y = line; y < line + 10; ++y)
          for (uint32_t k = 0; k < 7; ++k)
            if (shape == 0 || (shape == 1 && (k < 2 || y < line + 2)) || (shape == 2 && (k > 4 || y > line + 7)))
              page.set(x + k, y);
      }
    return true;
  }();
  (void)drawn;
  return page;
}

int32_t oursOnce(Page& page) {
  static std::vector<uint8_t> work(WORK_BYTES);
  DA_CTX* ctx = nullptr;
  int32_t rc = LAE_create(&ctx, work.data(), work.size());
  if (rc == 1) rc = LAE_setImage(ctx, &page.desc, nullptr);
  if (rc == 1) rc = LAE_analyse(ctx);
  return rc;
}

int32_t leptOnce(Page& page) {
  PIX *halftone = nullptr, *lines = nullptr, *blocks = nullptr;
  const int32_t rc = pixGetRegionsBinary(page.pix, &halftone, &lines, &blocks, nullptr);
  pixDestroy(&halftone);
  pixDestroy(&lines);
  pixDestroy(&blocks);
  return rc;
}

void BM_moxcv2_specks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(oursOnce(specks()));
}
void BM_leptonica_specks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(leptOnce(specks()));
}
void BM_moxcv2_denseText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(oursOnce(denseText()));
}
void BM_leptonica_denseText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(leptOnce(denseText()));
}
BENCHMARK(BM_moxcv2_specks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_leptonica_specks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_moxcv2_denseText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_leptonica_denseText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (oursOnce(specks()) != 1 || oursOnce(denseText()) != 1) {
    std::fprintf(stderr, "bench_layout_lines: the engine refused a page\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n");
  std::printf("ratio ours/leptonica %-12s %.3g\n", "specks",
              benchpairs::pairedRatio([] { oursOnce(specks()); }, [] { leptOnce(specks()); }, 5));
  std::printf("ratio ours/leptonica %-12s %.3g\n", "dense_text",
              benchpairs::pairedRatio([] { oursOnce(denseText()); }, [] { leptOnce(denseText()); }, 5));
  return 0;
}
