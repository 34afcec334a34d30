// bench/layout_runs/runs_bench.cpp: the layout engine's page run extraction (an A4 page at
// 300 dpi read as 4x4 OR cells and cut into runs, every working row) against leptonica's rank-1
// 4x reduction of the same page, which makes the reduced image only. Run by hand.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <random>
#include <vector>

#include "layout/core/context.h"
#include "layout/layout.h"

namespace {

constexpr uint32_t PAGE_WIDTH = 2480;
constexpr uint32_t PAGE_HEIGHT = 3508;

// Text-like ink: short black strokes on rows of "lines", white margins and gaps.
struct Page {
  std::vector<uint8_t> bits;
  IMGDESC desc{};
  PIX* pix = nullptr;
  Page() {
    const int32_t stride = static_cast<int32_t>((PAGE_WIDTH + 31) / 32 * 4);
    bits.assign(static_cast<size_t>(stride) * PAGE_HEIGHT, 0);
    desc = IMGDESC{bits.data(), stride,           PAGE_WIDTH, PAGE_HEIGHT, 300,
                   300,         MOXC_FMT_BILEVEL, 0,          0,           nullptr};
    pix = pixCreate(PAGE_WIDTH, PAGE_HEIGHT, 1);
    std::mt19937 rng(5);
    std::bernoulli_distribution ink(0.35);
    for (uint32_t y = 200; y + 200 < PAGE_HEIGHT; ++y) {
      if ((y / 25) % 2) continue;
      for (uint32_t x = 150; x + 150 < PAGE_WIDTH; x += 4) {
        if (!ink(rng)) continue;
        for (uint32_t k = 0; k < 4; ++k) {
          bits[static_cast<size_t>(y) * stride + (x + k) / 8] |=
              static_cast<uint8_t>(0x80 >> ((x + k) % 8));
          pixSetPixel(pix, static_cast<l_int32>(x + k), static_cast<l_int32>(y), 1);
        }
      }
    }
  }
  ~Page() { pixDestroy(&pix); }
};

Page& page() {
  static Page p;
  return p;
}

void BM_moxcv2_rowRuns4(benchmark::State& state) {
  std::vector<uint8_t> work(1u << 20);
  DA_CTX* ctx = nullptr;
  LAE_create(&ctx, work.data(), work.size());
  ctx->page = &page().desc;
  const int ww = PAGE_WIDTH / 4;
  ctx->work[0].width = static_cast<uint32_t>(ww);
  std::vector<DA_RUN> runs(ww + 1);
  DA_EXTRACTDESC d{};
  d.x1 = ww - 1;
  d.width = ww;
  uint64_t total = 0;
  for (auto _ : state) {
    for (uint32_t y = 0; y < PAGE_HEIGHT / 4; ++y) {
      uint16_t last = 0;
      RUN_rowRuns4(ctx, &d, y, runs.data(), &last);
      total += last;
    }
  }
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_moxcv2_rowRuns4)->Unit(benchmark::kMillisecond);

void BM_leptonica_reduce4(benchmark::State& state) {
  for (auto _ : state) {
    PIX* r = pixReduceRankBinaryCascade(page().pix, 1, 1, 0, 0);
    benchmark::DoNotOptimize(r);
    pixDestroy(&r);
  }
}
BENCHMARK(BM_leptonica_reduce4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
