// bench/jpeg/bench_jpeg.cpp: JPEG encoding and decoding, ours against libjpeg-turbo (TurboJPEG),
// on the same A4 300 dpi pages and on a real photograph. Encoding: colour and grey at quality 60
// and 90, 4:2:2 with averaged chroma. Decoding: the same pages made by TurboJPEG at quality 90,
// baseline and (through its lossless transform) progressive, and Debian's libjxl photograph
// (2268 x 1512, quality 85) in 4:2:0, 4:2:2, progressive 4:2:0 and grey. Prints Mpixel/s and
// bytes per case, then our speed as a ratio of libjpeg-turbo's, measured in pairs ("ratio
// ours/libjpeg-turbo encode|decode CASE VALUE", page_COMPONENTS/QUALITY or /PROGRESSIVE), and the
// PSNR of each side: of an encoded page decoded again against the page, of a decoded photograph
// against the photograph's original.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codec/jpeg_dec.h"
#include "codec/jpeg_enc.h"
#include "bench/support/paired.h"

namespace {

// Page carries no size of its own, so the generator, both encoders, the page decoders and
// setCounters rely on these two constants agreeing.
inline constexpr uint32_t PAGE_WIDTH = 2480, PAGE_HEIGHT = 3508;  // A4 at 300 dpi

struct Page {
  uint32_t components;
  std::vector<uint8_t> pixels;
};

// A scanned-page stand-in: paper white with slight noise, lines of text-like strokes, and a
// photo block of smooth colour gradients.
const Page& page(uint32_t components) {
  // Each page is built once and kept. A std::map leaves references to its elements valid when
  // other keys are added, so callers may hold the colour page while the grey one is made.
  static std::map<uint32_t, Page> pages;
  Page& p = pages[components];
  if (!p.pixels.empty()) return p;
  p.components = components;
  p.pixels.resize(static_cast<size_t>(PAGE_WIDTH) * PAGE_HEIGHT * components);
  // The fixed seed gives the same page in every run, which keeps byte counts and PSNR comparable
  // between runs.
  uint32_t s = 7;
  for (uint32_t y = 0; y < PAGE_HEIGHT; ++y)
    for (uint32_t x = 0; x < PAGE_WIDTH; ++x) {
      // Unsigned arithmetic wraps modulo 2^32 by definition. The noise comes from bits 16 to 18,
      // since the lowest bits of such a generator repeat quickly, and lies in -3..4. One step per
      // pixel, not per component, gives the colour and grey pages the same noise.
      s = s * 1103515245u + 12345;
      int noise = static_cast<int>((s >> 16) & 7) - 3;
      bool photo = x > 300 && x < 1500 && y > 2000 && y < 3000;
      // Strokes fill the first 30 of every 60 rows and slant because y shifts the remainder. On
      // row 0, x = 207 gives 1449 % 23 = 0 and is ink, while x = 208 gives 7 and stays paper.
      bool text = !photo && (y % 60) < 30 && ((x * 7 + y * 3) % 23) < 5 && x > 200 && x < 2280;
      for (uint32_t c = 0; c < components; ++c) {
        int v = 245 + noise;
        if (text) v = 30 + noise;
        // The factors differ by component, so the channels run in different directions. At x =
        // 400, y = 2100 the components get 130, 30 and 130 before noise. 3 - c stays positive
        // because c is at most 2.
        if (photo) v = static_cast<int>((x * (2 + c) + y * (3 - c)) % 200) + 30 + noise;
        // Samples are interleaved without row padding, which the strides and the zero pitches used
        // below depend on. Before the clamp, values lie between 27 (photo or text) and 249
        // (paper).
        p.pixels[(static_cast<size_t>(y) * PAGE_WIDTH + x) * components + c] =
            static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return p;
}

void setCounters(benchmark::State& st, uint64_t bytes) {
  // The value is the work of one iteration; the flag makes the library multiply it by the
  // iteration count and divide by the time. A page is 8.70 Mpixel, so 20 ms per iteration shows as
  // about 435 Mpixel/s.
  st.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(PAGE_WIDTH) * PAGE_HEIGHT / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
  st.counters["bytes"] = static_cast<double>(bytes);
}

// One encoding of the page by ours (4:2:2 with averaged chroma) and by TurboJPEG (4:2:2); the
// file's bytes.
std::vector<uint8_t> encodeOurs(const Page& p, uint32_t quality) {
  JPG_CTX* h = nullptr;
  if (JPE_createMemory(0, &h)) return {};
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
  // The cast is needed because the page is const and the image's pointer is not. The page is the
  // cached one shared by all cases, so a write through this pointer would change later
  // measurements.
  im.pixels = const_cast<uint8_t*>(p.pixels.data());
  const uint32_t r = JPE_writeLines(h, &im, PAGE_HEIGHT);
  uint8_t* buf = nullptr;
  uint64_t bytes = 0;
  // This runs whether or not the lines were written, and r is looked at afterwards: a partial file
  // from a failed write is dropped, and its buffer still freed.
  JPE_finishMemory(h, &buf, &bytes);
  std::vector<uint8_t> out;
  if (!r && buf) out.assign(buf, buf + bytes);
  JPE_freeMemory(buf);
  return out;
}

// The caller owns the handle and can reuse it from call to call. As with ours, the result is
// copied into a vector, so both sides pay for that copy, and failure gives an empty vector.
std::vector<uint8_t> encodeTurbo(tjhandle tj, const Page& p, int quality) {
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> out;
  // With buf null and size 0, TurboJPEG allocates the output itself, hence the tjFree below on
  // both outcomes. The pitch of 0 means tightly packed rows.
  if (tjCompress2(tj, p.pixels.data(), PAGE_WIDTH, 0, PAGE_HEIGHT, p.components == 3 ? TJPF_BGR : TJPF_GRAY, &buf,
                  &size, p.components == 3 ? TJSAMP_422 : TJSAMP_GRAY, quality, 0) == 0)
    out.assign(buf, buf + size);
  tjFree(buf);
  return out;
}

void BM_ours(benchmark::State& st) {
  // Fetched before the loop, so building the page on first use stays out of the timing.
  const Page& p = page(static_cast<uint32_t>(st.range(0)));
  const uint32_t quality = static_cast<uint32_t>(st.range(1));
  uint64_t bytes = 0;
  for (auto _ : st) {
    const std::vector<uint8_t> j = encodeOurs(p, quality);
    if (j.empty()) st.SkipWithError("encode failed");
    bytes = j.size();
  }
  setCounters(st, bytes);
}

void BM_turbo(benchmark::State& st) {
  const Page& p = page(static_cast<uint32_t>(st.range(0)));
  // Made once outside the loop, so the timing covers compression and the copy but not the set-up
  // of the handle.
  tjhandle tj = tjInitCompress();
  uint64_t bytes = 0;
  for (auto _ : st) {
    const std::vector<uint8_t> j = encodeTurbo(tj, p, static_cast<int>(st.range(1)));
    if (j.empty()) st.SkipWithError(tjGetErrorStr2(tj));
    bytes = j.size();
  }
  tjDestroy(tj);
  setCounters(st, bytes);
}

// The lists are crossed into four cases: the first argument is the component count, the second the
// quality, as in BM_ours/3/60.
BENCHMARK(BM_ours)->ArgsProduct({{3, 1}, {60, 90}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_turbo)->ArgsProduct({{3, 1}, {60, 90}})->Unit(benchmark::kMillisecond);

// The page as a TurboJPEG file, baseline (0) or progressive (1).
const std::vector<uint8_t>& pageJpeg(uint32_t components, int progressive) {
  static std::map<uint32_t, std::vector<uint8_t>> files;
  // The key is distinct for each pair: 2 and 3 for grey, 6 and 7 for colour, the odd one being
  // progressive.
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
    // The rest of xf is zero, which asks for no rotation or cropping. The transform rewrites the
    // same coefficients, so the baseline and progressive files hold the same picture and differ in
    // how it is coded.
    xf.options = TJXOPT_PROGRESSIVE;
    tjTransform(tx, buf, size, 1, &out, &outSize, &xf, 0);
    f.assign(out, out + outSize);
    tjFree(out);
    tjDestroy(tx);
  } else {
    f.assign(buf, buf + size);
  }
  // The baseline buffer is the transform's input, so it can be freed no earlier than here, after
  // both branches.
  tjFree(buf);
  return f;
}

void BM_decodeOurs(benchmark::State& st) {
  uint32_t comps = static_cast<uint32_t>(st.range(0));
  const std::vector<uint8_t>& j = pageJpeg(comps, static_cast<int>(st.range(1)));
  // One output buffer serves all iterations, keeping its allocation out of the timing; opening and
  // closing the context are inside it.
  std::vector<uint8_t> out(static_cast<size_t>(PAGE_WIDTH) * PAGE_HEIGHT * comps);
  for (auto _ : st) {
    JPG_CTX* h = nullptr;
    if (JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h)) {
      st.SkipWithError("open failed");
      // SkipWithError does not leave the loop by itself; without the break the body would go on
      // with a context that was not opened.
      break;
    }
    // The values follow the order width, lines, stride, bits per pixel, components, bits per
    // component, pixels. For colour that is 2480, 3508, 7440, 24, 3, 8.
    JPG_IMAGE im = {PAGE_WIDTH, PAGE_HEIGHT, PAGE_WIDTH * comps, 8 * comps, static_cast<int32_t>(comps), 8,
                    out.data(), 0, {}};
    // The benchmark's second argument says which kind of file this is, so the frame type is not
    // queried here as it is in decodeWithOurs.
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

// The photograph and its original (PNM, converted to blue, green, red like our output).
const std::string PHOTO_DIR = "/usr/share/libjxl-testdata/jxl/flower/";
struct Photo {
  const char* label;
  const char* file;
  const char* original;
};
// The index into this table is the benchmark argument. DenseRange(0, 3) and the loops to 4 in
// printPsnr and main must change with its length.
const Photo PHOTOS[] = {
    {"photo_420", "flower.png.im_q85_420.jpg", "flower.pnm"},
    {"photo_422", "flower.png.im_q85_422.jpg", "flower.pnm"},
    {"photo_420_prog", "flower.png.im_q85_420_progr.jpg", "flower.pnm"},
    {"photo_grey", "flower.png.im_q85_gray.jpg", "flower.pgm"},
};

// A file that cannot be opened gives an empty vector and no error. The stream buffer iterators
// take raw bytes, without the whitespace skipping of formatted input.
std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const std::vector<uint8_t>& photoJpeg(int i) {
  static std::map<int, std::vector<uint8_t>> files;
  std::vector<uint8_t>& f = files[i];
  // Empty stands for not loaded, so a missing file is tried again at each call.
  if (f.empty()) f = readAll(PHOTO_DIR + PHOTOS[i].file);
  return f;
}

struct Decoded {
  uint32_t width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;
};

// Returns 0 on success, the reverse of decodeWithTurbo, which returns true; the callers' tests
// differ accordingly. If opening fails, d is left as it was.
uint32_t decodeWithOurs(const std::vector<uint8_t>& j, Decoded* d) {
  JPG_CTX* h = nullptr;
  if (uint32_t r = JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h)) return r;
  uint32_t type = 0;
  JPD_getFrameType(h, &type);
  d->width = h->width, d->height = h->height, d->components = h->components;
  // Resizing to the same or a smaller size keeps the storage, so a Decoded reused from call to
  // call allocates on the first one and not on the repeats.
  d->pixels.resize(static_cast<size_t>(d->width) * d->height * d->components);
  JPG_IMAGE im = {d->width, d->height, d->width * d->components, 8 * d->components,
                  static_cast<int32_t>(d->components), 8, d->pixels.data(), 0, {}};
  // The file's own frame type chooses the reader, so one function serves baseline and progressive
  // input.
  const uint32_t r = type == JPD_FRAME_PROGRESSIVE ? JPD_readLinesProgressive(h, &im, static_cast<int32_t>(d->height), 0)
                                                  : JPD_readLines(h, &im, static_cast<int32_t>(d->height));
  JPD_close(h);
  return r;
}

bool decodeWithTurbo(tjhandle tj, const std::vector<uint8_t>& j, Decoded* d) {
  int w = 0, ht = 0, sub = 0, space = 0;
  if (tjDecompressHeader3(tj, j.data(), j.size(), &w, &ht, &sub, &space)) return false;
  d->width = static_cast<uint32_t>(w), d->height = static_cast<uint32_t>(ht);
  // Any subsampling other than grey is taken as colour and written as three bytes per pixel.
  d->components = sub == TJSAMP_GRAY ? 1 : 3;
  d->pixels.resize(static_cast<size_t>(w) * ht * d->components);
  return tjDecompress2(tj, j.data(), j.size(), d->pixels.data(), w, 0, ht, d->components == 3 ? TJPF_BGR : TJPF_GRAY,
                       0) == 0;
}

void BM_decodePhotoOurs(benchmark::State& st) {
  const std::vector<uint8_t>& j = photoJpeg(static_cast<int>(st.range(0)));
  Decoded d;
  for (auto _ : st)
    if (decodeWithOurs(j, &d)) st.SkipWithError("decode failed");
  // Set after the loop because the size is known once a decoding has filled d.
  st.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(d.width) * d.height / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
  st.SetLabel(PHOTOS[st.range(0)].label);
}

void BM_decodePhotoTurbo(benchmark::State& st) {
  const std::vector<uint8_t>& j = photoJpeg(static_cast<int>(st.range(0)));
  tjhandle tj = tjInitDecompress();
  Decoded d;
  for (auto _ : st)
    if (!decodeWithTurbo(tj, j, &d)) st.SkipWithError(tjGetErrorStr2(tj));
  tjDestroy(tj);
  st.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(d.width) * d.height / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
  st.SetLabel(PHOTOS[st.range(0)].label);
}

BENCHMARK(BM_decodePhotoOurs)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decodePhotoTurbo)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Computes 10 log10(255² n / se), with se the sum of squared differences. If every sample is off
// by 1, se equals n and the result is 48.13 dB. Identical buffers would divide by zero, so they
// get 99. Both buffers must hold n bytes.
double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += (static_cast<double>(a[i]) - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

// A binary PNM (P5 grey, P6 red, green, blue) as our pixel order (grey, or blue, green, red).
bool readPnm(const std::string& path, Decoded* d) {
  std::vector<uint8_t> f = readAll(path);
  size_t at = 0;
  // Skips whitespace, then collects bytes up to the next one not above a space, and leaves at on
  // that byte.
  auto token = [&]() {
    while (at < f.size() && (f[at] == ' ' || f[at] == '\n' || f[at] == '\r' || f[at] == '\t')) ++at;
    std::string t;
    while (at < f.size() && f[at] > ' ') t += static_cast<char>(f[at++]);
    return t;
  };
  const std::string magic = token();
  if (magic != "P5" && magic != "P6") return false;
  d->width = static_cast<uint32_t>(std::stoul(token()));
  d->height = static_cast<uint32_t>(std::stoul(token()));
  // The maximum sample value is read past and not used; the size below counts one byte per sample.
  token();
  // Exactly one whitespace byte separates header and pixels. Skipping more could swallow pixels
  // whose values look like whitespace. For "P6\n2268 1512\n255\n" the pixels start at offset 17.
  ++at;
  d->components = magic == "P6" ? 3 : 1;
  const size_t n = static_cast<size_t>(d->width) * d->height * d->components;
  // Checked before the iterators below are formed, which would otherwise run past the end of a
  // short file.
  if (f.size() < at + n) return false;
  d->pixels.assign(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + n));
  if (d->components == 3)
    for (size_t i = 0; i < n; i += 3) std::swap(d->pixels[i], d->pixels[i + 2]);
  return true;
}

void printPsnr() {
  tjhandle tj = tjInitDecompress();
  std::printf("\n");
  tjhandle tc = tjInitCompress();
  for (const uint32_t comps : {3u, 1u})
    for (const int quality : {60, 90}) {
      const Page& p = page(comps);
      const std::vector<uint8_t> ours = encodeOurs(p, static_cast<uint32_t>(quality)), theirs = encodeTurbo(tc, p, quality);
      Decoded a, b;
      // Both files go through the same decoder, so the difference between the two figures comes
      // from the encoders.
      if (!decodeWithTurbo(tj, ours, &a) || !decodeWithTurbo(tj, theirs, &b)) continue;
      std::printf("psnr encode %u/%d ours %.2f dB %zu bytes, libjpeg-turbo %.2f dB %zu bytes\n", comps, quality,
                  psnr(a.pixels.data(), p.pixels.data(), p.pixels.size()), ours.size(),
                  psnr(b.pixels.data(), p.pixels.data(), p.pixels.size()), theirs.size());
    }
  tjDestroy(tc);
  for (int i = 0; i < 4; ++i) {
    Decoded orig, a, b;
    if (!readPnm(PHOTO_DIR + PHOTOS[i].original, &orig)) continue;
    if (decodeWithOurs(photoJpeg(i), &a) || !decodeWithTurbo(tj, photoJpeg(i), &b)) continue;
    // psnr reads the original's length from each buffer, so a decoding of another size or
    // component count must be left out.
    if (a.pixels.size() != orig.pixels.size() || b.pixels.size() != orig.pixels.size()) continue;
    std::printf("psnr decode %-14s ours %.2f dB, libjpeg-turbo %.2f dB (against the original)\n", PHOTOS[i].label,
                psnr(a.pixels.data(), orig.pixels.data(), orig.pixels.size()),
                psnr(b.pixels.data(), orig.pixels.data(), orig.pixels.size()));
  }
  tjDestroy(tj);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A benchmark filter on the command line limits this call; the ratios and PSNR below run
  // regardless.
  benchmark::RunSpecifiedBenchmarks();
  // The ratios in pairs (bench/support/paired.h), above 1 where ours is faster.
  tjhandle tc = tjInitCompress(), td = tjInitDecompress();
  for (const uint32_t comps : {3u, 1u})
    for (const int quality : {60, 90}) {
      // Built here, outside the paired calls, so that its cost falls on neither side.
      const Page& p = page(comps);
      const double r = benchpairs::pairedRatio([&] { encodeOurs(p, static_cast<uint32_t>(quality)); },
                                               [&] { encodeTurbo(tc, p, quality); });
      std::printf("ratio ours/libjpeg-turbo encode page_%u/%d %.2f\n", comps, quality, r);
    }
  // Shared by both decoders and all cases. The colour page comes first and needs the most room,
  // 26,099,520 bytes, so later cases fit in the storage it leaves.
  Decoded d;
  for (const uint32_t comps : {3u, 1u})
    for (const int progressive : {0, 1}) {
      const std::vector<uint8_t>& j = pageJpeg(comps, progressive);
      const double r = benchpairs::pairedRatio([&] { decodeWithOurs(j, &d); }, [&] { decodeWithTurbo(td, j, &d); });
      std::printf("ratio ours/libjpeg-turbo decode page_%u/%d %.2f\n", comps, progressive, r);
    }
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t>& j = photoJpeg(i);
    const double r = benchpairs::pairedRatio([&] { decodeWithOurs(j, &d); }, [&] { decodeWithTurbo(td, j, &d); });
    std::printf("ratio ours/libjpeg-turbo decode %s %.2f\n", PHOTOS[i].label, r);
  }
  tjDestroy(tc);
  tjDestroy(td);
  printPsnr();
  benchmark::Shutdown();
  return 0;
}
