// bench/layout_components/components_bench.cpp: the layout engine's page extraction (an A4
// page at 300 dpi reduced 4x and cut into the component tree with stored ink rows) against
// leptonica's 4x OR reduction followed by its 8-connected component boxes of the same page,
// which finds the ink components only (no background, nesting or counts). Run by hand.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <random>
#include <vector>

#include "layout/core/context.h"
#include "layout/layout.h"

namespace {

constexpr uint32_t PAGE_WIDTH = 2480;
constexpr uint32_t PAGE_HEIGHT = 3508;

// Text-like ink: letter-sized blobs, some with holes, on lines with white margins and gaps.
struct Page {
  std::vector<uint8_t> bits;
  IMGDESC desc{};
  PIX* pix = nullptr;
  void set(uint32_t x, uint32_t y, int32_t stride) {
    bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    pixSetPixel(pix, static_cast<l_int32>(x), static_cast<l_int32>(y), 1);
  }
  Page() {
    const int32_t stride = static_cast<int32_t>((PAGE_WIDTH + 31) / 32 * 4);
    bits.assign(static_cast<size_t>(stride) * PAGE_HEIGHT, 0);
    desc = IMGDESC{bits.data(), stride,           PAGE_WIDTH, PAGE_HEIGHT, 300,
                   300,         MOXC_FMT_BILEVEL, 0,          0,           nullptr};
    pix = pixCreate(PAGE_WIDTH, PAGE_HEIGHT, 1);
    std::mt19937 rng(5);
    for (uint32_t line = 200; line + 250 < PAGE_HEIGHT; line += 60) {
      for (uint32_t x = 150; x + 180 < PAGE_WIDTH; x += 26 + rng() % 8) {
        const bool hole = rng() % 3 == 0;
        for (uint32_t y = line; y < line + 36; ++y)
          for (uint32_t k = 0; k < 22; ++k) {
            const bool inside = y > line + 8 && y < line + 28 && k > 6 && k < 16;
            if (!(hole && inside)) set(x + k, y, stride);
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

void BM_moxcv2_extractPage(benchmark::State& state) {
  std::vector<uint8_t> work(64u << 20);
  for (auto _ : state) {
    DA_CTX* ctx = nullptr;
    LAE_create(&ctx, work.data(), work.size());
    const int32_t rc = LAE_setImage(ctx, &page().desc, nullptr);
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_moxcv2_extractPage)->Unit(benchmark::kMillisecond);

void BM_leptonica_reduceAndConnComp(benchmark::State& state) {
  for (auto _ : state) {
    PIX* r = pixReduceRankBinaryCascade(page().pix, 1, 1, 0, 0);
    BOXA* boxa = pixConnCompBB(r, 8);
    benchmark::DoNotOptimize(boxa);
    boxaDestroy(&boxa);
    pixDestroy(&r);
  }
}
BENCHMARK(BM_leptonica_reduceAndConnComp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
