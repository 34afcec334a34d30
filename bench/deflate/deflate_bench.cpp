// bench/deflate/deflate_bench.cpp: our deflate encoder against zlib levels 1 and 6, one shot per
// iteration, on text, a packed one-bit page, grey and colour rows. Prints MB/s of input and the
// compressed size (and input/output ratio) of each.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "codec/deflate.h"
#include "tests/deflate/inputs.h"

using deflate_inputs::Bytes;

namespace {

// English prose: the licence texts every Debian system carries; generated words if absent.
Bytes proseText() {
  Bytes b;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    b.insert(b.end(), std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (b.size() < 100000) b = deflate_inputs::text(1 << 20, 1);
  return b;
}

const Bytes& input(int which) {
  static const Bytes inputs[] = {
      proseText(),
      deflate_inputs::bilevelPage(2480, 3508, 2),  // A4 at 300 dpi
      deflate_inputs::toneRows(1200, 900, 1, 3),
      deflate_inputs::toneRows(800, 600, 3, 4),
  };
  return inputs[which];
}

const char* const INPUT_NAMES[] = {"text", "bilevel_page", "grey_rows", "colour_rows"};

size_t oursOnce(const Bytes& in, Bytes& out) {
  ZSTREAM z{};
  if (ZDF_init(&z) != ZDF_OK) return 0;
  z.next_in = in.data();
  z.avail_in = static_cast<uint32_t>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uint32_t>(out.size());
  const int32_t r = ZDF_deflate(&z, ZDF_FINISH);
  const size_t n = r == ZDF_STREAM_END ? z.total_out : 0;
  ZDF_end(&z);
  return n;
}

size_t zlibOnce(const Bytes& in, Bytes& out, int level) {
  uLongf n = out.size();
  if (compress2(out.data(), &n, in.data(), in.size(), level) != Z_OK) return 0;
  return n;
}

void report(benchmark::State& state, const Bytes& in, size_t packed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["in_bytes"] = static_cast<double>(in.size());
  state.counters["out_bytes"] = static_cast<double>(packed);
  state.counters["ratio"] = packed ? static_cast<double>(in.size()) / packed : 0;
}

void BM_ours(benchmark::State& state) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  Bytes out(in.size() + in.size() / 100 + 1024);
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = oursOnce(in, out));
  state.SetLabel(INPUT_NAMES[state.range(0)]);
  report(state, in, n);
}

void BM_zlib(benchmark::State& state) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  Bytes out(compressBound(in.size()));
  size_t n = 0;
  const int level = static_cast<int>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(n = zlibOnce(in, out, level));
  state.SetLabel(INPUT_NAMES[state.range(0)]);
  report(state, in, n);
}

// The PDF writer's way: writes of a few hundred bytes through a 256-byte output window.
void BM_ours_pdfwriter(benchmark::State& state) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  uint8_t window[256];
  size_t n = 0;
  for (auto _ : state) {
    ZSTREAM z{};
    ZDF_init(&z);
    z.next_out = window;
    z.avail_out = sizeof window;
    n = 0;
    auto drain = [&]() {
      n += static_cast<size_t>(z.next_out - window);
      z.next_out = window;
      z.avail_out = sizeof window;
    };
    for (size_t at = 0; at < in.size(); at += 300) {
      z.next_in = in.data() + at;
      z.avail_in = static_cast<uint32_t>(std::min<size_t>(300, in.size() - at));
      while (z.avail_in) {
        ZDF_deflate(&z, ZDF_NO_FLUSH);
        if (z.avail_out == 0) drain();
      }
    }
    while (ZDF_deflate(&z, ZDF_FINISH) == ZDF_OK) drain();
    drain();
    ZDF_end(&z);
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(INPUT_NAMES[state.range(0)]);
  report(state, in, n);
}

// Sizes side by side, after the timings: ours against zlib's level 1 (the aim is within 5 %).
void printSizes() {
  std::printf("\n%-14s %10s %10s %10s %10s %12s\n", "input", "bytes", "ours", "zlib-1", "zlib-6", "ours/zlib-1");
  for (int i = 0; i < 4; ++i) {
    const Bytes& in = input(i);
    Bytes out(compressBound(in.size()) + 1024);
    const size_t ours = oursOnce(in, out), z1 = zlibOnce(in, out, 1), z6 = zlibOnce(in, out, 6);
    std::printf("%-14s %10zu %10zu %10zu %10zu %11.3f\n", INPUT_NAMES[i], in.size(), ours, z1, z6,
                z1 ? static_cast<double>(ours) / z1 : 0.0);
  }
}

}  // namespace

BENCHMARK(BM_ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib)->ArgsProduct({{0, 1, 2, 3}, {1, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_pdfwriter)->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSizes();
  return 0;
}
