// bench/imageprep/bench_imageprep.cpp: our rotation kernels and binariser against leptonica's
// pixRotate90, pixRotate (sampling, and area mapping beside our bilinear) and Otsu thresholding
// on the same A4 pages at 300 dpi; a turn by 90 degrees with a deskew, which ours does in one
// pass, against pixRotate90 followed by pixRotate. After the table, each pair's speed as a ratio
// measured in pairs ("ratio ours/leptonica CASE VALUE", above 1 when ours is faster).
// Run by hand: build/bench/imageprep/bench_imageprep.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/support/paired.h"
#include "imageprep/binarise.h"
#include "imageprep/correct.h"
#include "interface/moxcv2.h"

namespace {

// Runs the same page operations through this library and through leptonica on one synthetic page.
// greyPage makes the pixels; they reach one side as descriptors from oursPage and the other as PIX
// images from leptPageOf, both kept in statics and built on first use. The operations sit in small
// functions ending in Once, which the registered benchmarks and the pairs in main both call, so
// the table and the ratios measure the same work.
constexpr int PAGE_W = 2480, PAGE_H = 3508;  // A4 at 300 dpi
// Radians, about -0.0157.
constexpr double DESKEW_RAD = -0.9 * 3.141592653589793 / 180;

// A text-like grey page: light paper with dark strokes in lines.
std::vector<uint8_t> greyPage() {
  // Leaves a margin of 100 pixels, then darkens bands 12 rows high, one in every 36 rows. Within a
  // band 6 of every 23 columns are dark, and the pattern shifts from row to row. At y = 108, x =
  // 102 gives 1038 % 23 = 3 and is dark, while x = 100 gives 12 and stays paper.
  std::vector<uint8_t> p(static_cast<size_t>(PAGE_W) * PAGE_H, 235);
  for (int y = 100; y < PAGE_H - 100; ++y)
    for (int x = 100; x < PAGE_W - 100; ++x)
      if ((y / 12) % 3 == 0 && ((x * 7 + y * 3) % 23) < 6) p[static_cast<size_t>(y) * PAGE_W + x] = 30;
  return p;
}

// Packs the grey page with the leftmost pixel in the highest bit and 1 for dark: x = 10 sets 0x20
// in byte 1. The cut at 128 lies between the page's only two values, 30 and 235.
std::vector<uint8_t> bilevelPage() {
  const std::vector<uint8_t> g = greyPage();
  const int stride = (PAGE_W + 7) / 8;
  std::vector<uint8_t> b(static_cast<size_t>(stride) * PAGE_H, 0);
  for (int y = 0; y < PAGE_H; ++y)
    for (int x = 0; x < PAGE_W; ++x)
      if (g[static_cast<size_t>(y) * PAGE_W + x] < 128) b[y * stride + x / 8] |= 0x80 >> (x % 8);
  return b;
}

// The descriptor only borrows px, which must outlive it and not be resized.
IMGDESC describe(std::vector<uint8_t>& px, uint32_t format, int stride) {
  IMGDESC d{};
  d.pixels = px.data(), d.stride = stride, d.width = PAGE_W, d.height = PAGE_H;
  d.xdpi = d.ydpi = 300, d.format = format;
  return d;
}

// Makes a 1-bit or 8-bit PIX from the same grey page. pixSetPixel is slow but takes care of
// leptonica's word layout. The caller owns the result.
PIX* leptPage(int depth) {
  PIX* pix = pixCreate(PAGE_W, PAGE_H, depth);
  const std::vector<uint8_t> g = greyPage();
  for (int y = 0; y < PAGE_H; ++y)
    for (int x = 0; x < PAGE_W; ++x) {
      const uint8_t v = g[static_cast<size_t>(y) * PAGE_W + x];
      // At depth 1 a set pixel is black, the same sense as in bilevelPage.
      pixSetPixel(pix, x, y, depth == 1 ? (v < 128) : v);
    }
  return pix;
}

// The two pages as our descriptors see them (made once).
const IMGDESC& oursPage(uint32_t format) {
  // The vectors are declared ahead of the descriptors that point into them. The first call builds
  // both pages, whichever format it asks for.
  static std::vector<uint8_t> bits = bilevelPage(), grey = greyPage();
  static const IMGDESC b = describe(bits, MOXC_FMT_BILEVEL, (PAGE_W + 7) / 8), g = describe(grey, MOXC_FMT_GREY, PAGE_W);
  return format == MOXC_FMT_BILEVEL ? b : g;
}

// The result is released on each call, so the time includes allocating and freeing it as well as
// the turn.
void correctOnce(uint32_t format, uint32_t turn, double angle, uint32_t flags) {
  IMGDESC out{};
  DSK_correctImage(&oursPage(format), &out, angle, turn, flags);
  benchmark::DoNotOptimize(out.pixels);
  MOXF_spfreeimage(&out);
}

void ours(benchmark::State& state, uint32_t format, uint32_t turn, double angle, uint32_t flags) {
  for (auto _ : state) correctOnce(format, turn, angle, flags);
}

void BM_OursTurn90Bilevel(benchmark::State& s) { ours(s, MOXC_FMT_BILEVEL, 90, 0, 0); }
void BM_OursTurn90Grey(benchmark::State& s) { ours(s, MOXC_FMT_GREY, 90, 0, 0); }
void BM_OursDeskewBilevel(benchmark::State& s) { ours(s, MOXC_FMT_BILEVEL, 0, DESKEW_RAD, 0); }
void BM_OursDeskewGreyNearest(benchmark::State& s) { ours(s, MOXC_FMT_GREY, 0, DESKEW_RAD, 0); }
void BM_OursDeskewGreyBilinear(benchmark::State& s) { ours(s, MOXC_FMT_GREY, 0, DESKEW_RAD, 1); }
void BM_OursTurnDeskewGreyNearest(benchmark::State& s) { ours(s, MOXC_FMT_GREY, 90, DESKEW_RAD, 0); }

// Leptonica's angle is the clockwise one: the negative of ours.
PIX* leptDeskew(PIX* pix, l_int32 type) {
  // The output size is read from pix because a page already turned is 3508 wide and 2480 high.
  // Corners uncovered by the rotation are filled with white.
  return pixRotate(pix, static_cast<l_float32>(-DESKEW_RAD), type, L_BRING_IN_WHITE,
                   pixGetWidth(pix), pixGetHeight(pix));
}

// Leptonica's page of each depth (made once, kept to the end).
PIX* leptPageOf(int depth) {
  static PIX* one = leptPage(1);
  static PIX* eight = leptPage(8);
  return depth == 1 ? one : eight;
}

void leptOnce(int depth, bool turn, l_int32 type) {
  // Direction -1 is a counterclockwise quarter turn. type matters only when turn is false.
  // leptPageOf keeps the source, so only the result is destroyed.
  PIX* out = turn ? pixRotate90(leptPageOf(depth), -1) : leptDeskew(leptPageOf(depth), type);
  benchmark::DoNotOptimize(out);
  pixDestroy(&out);
}

void lept(benchmark::State& state, int depth, bool turn, l_int32 type) {
  for (auto _ : state) leptOnce(depth, turn, type);
}

// Two passes with a full intermediate image, which has to be destroyed along with the result.
void leptTurnDeskewOnce() {
  PIX* turned = pixRotate90(leptPageOf(8), -1);
  PIX* out = leptDeskew(turned, L_ROTATE_SAMPLING);
  benchmark::DoNotOptimize(out);
  pixDestroy(&out);
  pixDestroy(&turned);
}

void BM_LeptTurnDeskewGreyNearest(benchmark::State& state) {
  for (auto _ : state) leptTurnDeskewOnce();
}

void BM_LeptTurn90Bilevel(benchmark::State& s) { lept(s, 1, true, 0); }
void BM_LeptTurn90Grey(benchmark::State& s) { lept(s, 8, true, 0); }
void BM_LeptDeskewBilevel(benchmark::State& s) { lept(s, 1, false, L_ROTATE_SAMPLING); }
void BM_LeptDeskewGreyNearest(benchmark::State& s) { lept(s, 8, false, L_ROTATE_SAMPLING); }
void BM_LeptDeskewGreyAreaMap(benchmark::State& s) { lept(s, 8, false, L_ROTATE_AREA_MAP); }

void binariseOnce() {
  const int stride = (PAGE_W + 7) / 8;
  // Static, so repeated calls reuse the buffer and the time is that of the binarising alone.
  static std::vector<uint8_t> bits(static_cast<size_t>(stride) * PAGE_H);
  int32_t t = 0;
  BIN_toBilevel(&oursPage(MOXC_FMT_GREY), bits.data(), stride, &t);
  benchmark::DoNotOptimize(t);
}

void otsuOnce() {
  PIX* bin = nullptr;
  // A tile as large as the page gives one threshold for the whole page, and the zeros turn
  // smoothing off. The threshold image is not asked for, hence the null pointer.
  pixOtsuAdaptiveThreshold(leptPageOf(8), PAGE_W, PAGE_H, 0, 0, 0.0f, nullptr, &bin);
  benchmark::DoNotOptimize(bin);
  pixDestroy(&bin);
}

void BM_OursBinariseGrey(benchmark::State& state) {
  for (auto _ : state) binariseOnce();
}

void BM_LeptOtsuGrey(benchmark::State& state) {
  for (auto _ : state) otsuOnce();
}

// Registered in pairs, so each of our rows in the table stands right above its leptonica
// counterpart.
BENCHMARK(BM_OursTurn90Bilevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeptTurn90Bilevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursTurn90Grey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeptTurn90Grey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDeskewBilevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeptDeskewBilevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDeskewGreyNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeptDeskewGreyNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDeskewGreyBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeptDeskewGreyAreaMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursTurnDeskewGreyNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeptTurnDeskewGreyNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBinariseGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeptOtsuGrey)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratios in pairs (bench/support/paired.h), above 1 where ours is faster.
  const struct {
    // Both sides go through std::function, so the cost of the indirect call is the same for each.
    // ours comes first in every entry, and swapping the two would invert the printed ratio.
    const char* label;
    std::function<void()> ours, peer;
  } pairs[] = {
      {"turn90_bilevel", [] { correctOnce(MOXC_FMT_BILEVEL, 90, 0, 0); }, [] { leptOnce(1, true, 0); }},
      {"turn90_grey", [] { correctOnce(MOXC_FMT_GREY, 90, 0, 0); }, [] { leptOnce(8, true, 0); }},
      {"deskew_bilevel", [] { correctOnce(MOXC_FMT_BILEVEL, 0, DESKEW_RAD, 0); }, [] { leptOnce(1, false, L_ROTATE_SAMPLING); }},
      {"deskew_grey_nearest", [] { correctOnce(MOXC_FMT_GREY, 0, DESKEW_RAD, 0); }, [] { leptOnce(8, false, L_ROTATE_SAMPLING); }},
      {"deskew_grey_smooth", [] { correctOnce(MOXC_FMT_GREY, 0, DESKEW_RAD, 1); }, [] { leptOnce(8, false, L_ROTATE_AREA_MAP); }},
      {"turn90_deskew_grey", [] { correctOnce(MOXC_FMT_GREY, 90, DESKEW_RAD, 0); }, leptTurnDeskewOnce},
      {"binarise_grey", binariseOnce, otsuOnce},
  };
  std::printf("\n");
  for (const auto& p : pairs) std::printf("ratio ours/leptonica %-20s %.2f\n", p.label, benchpairs::pairedRatio(p.ours, p.peer));
  return 0;
}
