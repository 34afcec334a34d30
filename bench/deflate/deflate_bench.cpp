// bench/deflate/deflate_bench.cpp: our deflate encoder against libdeflate level 1 and zlib levels
// 1 and 6, one shot per iteration, on text, a packed one-bit page, grey and colour rows, and an A4
// grey scan both noisy and clean. Prints MB/s of input and the compressed size of each; after the
// table, per input, our speed as a ratio of libdeflate-1's ("ratio ours/libdeflate-1 INPUT
// VALUE", above 1 when ours is faster, measured in pairs) and our size as a ratio of zlib-1's.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/support/paired.h"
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

constexpr int INPUTS = 6;
const char* const INPUT_NAMES[INPUTS] = {"text", "bilevel_page", "grey_rows", "colour_rows", "noisy_scan", "clean_scan"};

const Bytes& input(int which) {
  static const Bytes inputs[INPUTS] = {
      proseText(),
      deflate_inputs::bilevelPage(2480, 3508, 2),  // A4 at 300 dpi
      deflate_inputs::toneRows(1200, 900, 1, 3),
      deflate_inputs::toneRows(800, 600, 3, 4),
      deflate_inputs::noisyScanRows(2480, 3508, 7),  // A4 grey at 300 dpi, 8.7 MB
      deflate_inputs::cleanTextRows(2480, 3508, 5),
  };
  return inputs[which];
}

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

// The zlib format from libdeflate, as ours writes it; the compressor is made once per benchmark
// (its set-up is not what is measured).
size_t libdeflateOnce(libdeflate_compressor* c, const Bytes& in, Bytes& out) {
  return libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
}

void report(benchmark::State& state, const Bytes& in, size_t packed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["in_bytes"] = static_cast<double>(in.size());
  state.counters["out_bytes"] = static_cast<double>(packed);
  state.counters["ratio"] = packed ? static_cast<double>(in.size()) / packed : 0;
  state.SetLabel(INPUT_NAMES[state.range(0)]);
}

void BM_ours(benchmark::State& state) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  Bytes out(in.size() + in.size() / 100 + 1024);
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = oursOnce(in, out));
  report(state, in, n);
}

void BM_libdeflate(benchmark::State& state) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  Bytes out(in.size() + in.size() / 100 + 1024);
  libdeflate_compressor* c = libdeflate_alloc_compressor(static_cast<int>(state.range(1)));
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = libdeflateOnce(c, in, out));
  libdeflate_free_compressor(c);
  report(state, in, n);
}

void BM_zlib(benchmark::State& state) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  Bytes out(compressBound(in.size()));
  size_t n = 0;
  const int level = static_cast<int>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(n = zlibOnce(in, out, level));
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
  report(state, in, n);
}

// Sizes side by side, then the ratios: speed against libdeflate-1, size against zlib-1 (the aim:
// speed at least 1, size at most 1).
void printRatios() {
  std::printf("\n%-14s %10s %10s %10s %10s %10s\n", "input", "bytes", "ours", "libdeflate-1", "zlib-1", "zlib-6");
  size_t ours[INPUTS], z1[INPUTS];
  for (int i = 0; i < INPUTS; ++i) {
    const Bytes& in = input(i);
    Bytes out(compressBound(in.size()) + 1024);
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    ours[i] = oursOnce(in, out);
    const size_t l1 = libdeflateOnce(c, in, out);
    libdeflate_free_compressor(c);
    z1[i] = zlibOnce(in, out, 1);
    const size_t z6 = zlibOnce(in, out, 6);
    std::printf("%-14s %10zu %10zu %12zu %10zu %10zu\n", INPUT_NAMES[i], in.size(), ours[i], l1, z1[i], z6);
  }
  std::printf("\n");
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  for (int i = 0; i < INPUTS; ++i) {
    const Bytes& in = input(i);
    Bytes out(compressBound(in.size()) + 1024);
    const double r = benchpairs::pairedRatio([&] { oursOnce(in, out); }, [&] { libdeflateOnce(c, in, out); });
    std::printf("ratio ours/libdeflate-1 %-14s %.2f\n", INPUT_NAMES[i], r);
  }
  libdeflate_free_compressor(c);
  for (int i = 0; i < INPUTS; ++i) {
    std::printf("size ours/zlib-1 %-14s %.3f\n", INPUT_NAMES[i], z1[i] ? static_cast<double>(ours[i]) / z1[i] : 0.0);
  }
}

}  // namespace

BENCHMARK(BM_ours)->DenseRange(0, INPUTS - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libdeflate)->ArgsProduct({benchmark::CreateDenseRange(0, INPUTS - 1, 1), {1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib)->ArgsProduct({benchmark::CreateDenseRange(0, INPUTS - 1, 1), {1, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_pdfwriter)->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios();
  return 0;
}
