// bench/jpeg/bench_jpeg.cpp: JPEG encoding and decoding, ours against libjpeg-turbo (TurboJPEG),
// on the same A4 300 dpi pages. Encoding: colour and grey at quality 60 and 90, 4:2:2 with
// averaged chroma. Decoding: the same files made by TurboJPEG at quality 90, baseline and (through
// its lossless transform) progressive. Prints Mpixel/s and bytes per case, then our throughput as
// a ratio of libjpeg-turbo's.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "codec/jpeg_dec.h"
#include "codec/jpeg_enc.h"

namespace {

inline constexpr uint32_t PAGE_WIDTH = 2480, PAGE_HEIGHT = 3508;  // A4 at 300 dpi

struct Page {
  uint32_t components;
  std::vector<uint8_t> pixels;
};

// A scanned-page stand-in: paper white with slight noise, lines of text-like strokes, and a
// photo block of smooth colour gradients.
const Page& page(uint32_t components) {
  static std::map<uint32_t, Page> pages;
  Page& p = pages[components];
  if (!p.pixels.empty()) return p;
  p.components = components;
  p.pixels.resize(static_cast<size_t>(PAGE_WIDTH) * PAGE_HEIGHT * components);
  uint32_t s = 7;
  for (uint32_t y = 0; y < PAGE_HEIGHT; ++y)
    for (uint32_t x = 0; x < PAGE_WIDTH; ++x) {
      s = s * 1103515245u + 12345;
      int noise = static_cast<int>((s >> 16) & 7) - 3;
      bool photo = x > 300 && x < 1500 && y > 2000 && y < 3000;
      bool text = !photo && (y % 60) < 30 && ((x * 7 + y * 3) % 23) < 5 && x > 200 && x < 2280;
      for (uint32_t c = 0; c < components; ++c) {
        int v = 245 + noise;
        if (text) v = 30 + noise;
        if (photo) v = static_cast<int>((x * (2 + c) + y * (3 - c)) % 200) + 30 + noise;
        p.pixels[(static_cast<size_t>(y) * PAGE_WIDTH + x) * components + c] =
            static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return p;
}

void setCounters(benchmark::State& st, uint64_t bytes) {
  st.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(PAGE_WIDTH) * PAGE_HEIGHT / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
  st.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ours(benchmark::State& st) {
  const Page& p = page(static_cast<uint32_t>(st.range(0)));
  uint32_t quality = static_cast<uint32_t>(st.range(1));
  uint64_t bytes = 0;
  for (auto _ : st) {
    JPG_CTX* h = nullptr;
    JPE_createMemory(0, &h);
    JPE_setQuality(h, quality);
    JPE_setSampling(h, 0x211111);
    JPE_setSmoothing(h, 1);
    JPG_IMAGE im = {};
    im.width = PAGE_WIDTH;
    im.lines = PAGE_HEIGHT;
    im.stride = PAGE_WIDTH * p.components;
    im.bitsPerPixel = 8 * p.components;
    im.components = static_cast<int32_t>(p.components);
    im.bitsPerComponent = 8;
    im.pixels = const_cast<uint8_t*>(p.pixels.data());
    if (JPE_writeLines(h, &im, PAGE_HEIGHT)) st.SkipWithError("encode failed");
    uint8_t* buf = nullptr;
    JPE_finishMemory(h, &buf, &bytes);
    JPE_freeMemory(buf);
  }
  setCounters(st, bytes);
}

void BM_turbo(benchmark::State& st) {
  const Page& p = page(static_cast<uint32_t>(st.range(0)));
  int quality = static_cast<int>(st.range(1));
  tjhandle tj = tjInitCompress();
  unsigned long size = 0;
  for (auto _ : st) {
    unsigned char* buf = nullptr;
    int r = tjCompress2(tj, p.pixels.data(), PAGE_WIDTH, 0, PAGE_HEIGHT,
                        p.components == 3 ? TJPF_BGR : TJPF_GRAY, &buf, &size,
                        p.components == 3 ? TJSAMP_422 : TJSAMP_GRAY, quality, 0);
    if (r) st.SkipWithError(tjGetErrorStr2(tj));
    tjFree(buf);
  }
  tjDestroy(tj);
  setCounters(st, size);
}

BENCHMARK(BM_ours)->ArgsProduct({{3, 1}, {60, 90}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_turbo)->ArgsProduct({{3, 1}, {60, 90}})->Unit(benchmark::kMillisecond);

// The page as a TurboJPEG file, baseline (0) or progressive (1).
const std::vector<uint8_t>& pageJpeg(uint32_t components, int progressive) {
  static std::map<uint32_t, std::vector<uint8_t>> files;
  std::vector<uint8_t>& f = files[components * 2 + static_cast<uint32_t>(progressive)];
  if (!f.empty()) return f;
  const Page& p = page(components);
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, p.pixels.data(), PAGE_WIDTH, 0, PAGE_HEIGHT, components == 3 ? TJPF_BGR : TJPF_GRAY, &buf,
              &size, components == 3 ? TJSAMP_422 : TJSAMP_GRAY, 90, 0);
  tjDestroy(tj);
  if (progressive) {
    tjhandle tx = tjInitTransform();
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    tjtransform xf = {};
    xf.options = TJXOPT_PROGRESSIVE;
    tjTransform(tx, buf, size, 1, &out, &outSize, &xf, 0);
    f.assign(out, out + outSize);
    tjFree(out);
    tjDestroy(tx);
  } else {
    f.assign(buf, buf + size);
  }
  tjFree(buf);
  return f;
}

void BM_decodeOurs(benchmark::State& st) {
  uint32_t comps = static_cast<uint32_t>(st.range(0));
  const std::vector<uint8_t>& j = pageJpeg(comps, static_cast<int>(st.range(1)));
  std::vector<uint8_t> out(static_cast<size_t>(PAGE_WIDTH) * PAGE_HEIGHT * comps);
  for (auto _ : st) {
    JPG_CTX* h = nullptr;
    if (JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h)) {
      st.SkipWithError("open failed");
      break;
    }
    JPG_IMAGE im = {PAGE_WIDTH, PAGE_HEIGHT, PAGE_WIDTH * comps, 8 * comps, static_cast<int32_t>(comps), 8,
                    out.data(), 0, {}};
    uint32_t r = st.range(1) ? JPD_readLinesProgressive(h, &im, PAGE_HEIGHT, 0) : JPD_readLines(h, &im, PAGE_HEIGHT);
    if (r) st.SkipWithError("decode failed");
    JPD_close(h);
  }
  setCounters(st, j.size());
}

void BM_decodeTurbo(benchmark::State& st) {
  uint32_t comps = static_cast<uint32_t>(st.range(0));
  const std::vector<uint8_t>& j = pageJpeg(comps, static_cast<int>(st.range(1)));
  std::vector<uint8_t> out(static_cast<size_t>(PAGE_WIDTH) * PAGE_HEIGHT * comps);
  tjhandle tj = tjInitDecompress();
  for (auto _ : st)
    if (tjDecompress2(tj, j.data(), j.size(), out.data(), PAGE_WIDTH, 0, PAGE_HEIGHT,
                      comps == 3 ? TJPF_BGR : TJPF_GRAY, 0))
      st.SkipWithError(tjGetErrorStr2(tj));
  tjDestroy(tj);
  setCounters(st, j.size());
}

BENCHMARK(BM_decodeOurs)->ArgsProduct({{3, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decodeTurbo)->ArgsProduct({{3, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// Keeps each run's rate to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("Mpixel/s");
      if (it != r.counters.end()) rate[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  const struct {
    const char *ours, *peer, *label;
  } pairs[] = {{"BM_ours", "BM_turbo", "encode"}, {"BM_decodeOurs", "BM_decodeTurbo", "decode"}};
  for (const auto& pr : pairs)
    for (const auto& [name, ours] : rep.rate) {
      std::string prefix = std::string(pr.ours) + "/";
      if (name.rfind(prefix, 0) != 0) continue;
      if (name.find("_stddev") != std::string::npos || name.find("_cv") != std::string::npos) continue;
      auto it = rep.rate.find(std::string(pr.peer) + "/" + name.substr(prefix.size()));
      if (it == rep.rate.end() || it->second <= 0) continue;
      std::printf("ratio ours/libjpeg-turbo %s %-8s %.2f\n", pr.label, name.substr(prefix.size()).c_str(), ours / it->second);
    }
  benchmark::Shutdown();
  return 0;
}
