// tests/jpeg/jpeg_decode_golden_test.cpp: the decoder's output pixels for a fixed set of inputs,
// as hashes taken from a checked build (its pixels are compared with libjpeg's elsewhere). Speed
// work on the entropy decoder, the transform, the upsamplers or the colour writers must not move
// a pixel; a change shows here with the case that moved. Inputs come from our own encoder, whose
// bytes are pinned by the encoder's golden test, and from jpegtran, which rewrites a file's
// structure (progressive, several scans, restart markers) without touching its coefficients.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "codec/jpeg_dec.h"
#include "jpeg_helpers.h"

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& b) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t x : b) h = (h ^ x) * 1099511628211ull;
  return h;
}

struct GoldenDecode {
  const char* name;
  uint32_t width, height, components, quality, sampling;
  const char* jpegtran;  // "" keeps our encoder's file; "scans:" is a scan script
  uint64_t hash;         // FNV-1a of the decoded pixels, rows packed
};

// Edges of blocks and MCUs, every sampling the encoder makes, and each road of the line readers:
// one interleaved scan, progressive scans, sequential scans of part of the components.
constexpr GoldenDecode CASES[] = {
    {"grey1x1", 1, 1, 1, 90, 0x111111, "", 0xaf63bd4c8601b7dfull},
    {"grey17", 17, 17, 1, 75, 0x111111, "", 0xfd0fb489ab6f9eb4ull},
    {"colour444", 20, 5, 3, 90, 0x111111, "", 0xed7aba995afdaf7aull},
    {"colour422", 37, 21, 3, 80, 0x211111, "", 0x7b16a051323e09a0ull},
    {"colour420", 64, 16, 3, 60, 0x221111, "", 0xcb30f3b4cc59999dull},
    {"colour440", 33, 40, 3, 85, 0x121111, "", 0x41287f4c214880aaull},
    {"colour420odd", 101, 67, 3, 75, 0x221111, "", 0xd7203e124f935c31ull},
    {"colour420large", 320, 240, 3, 95, 0x221111, "", 0x13d4f54644eab893ull},
    {"progressive420", 101, 67, 3, 75, 0x221111, "-progressive", 0xd7203e124f935c31ull},
    {"progressiveGrey", 45, 31, 1, 80, 0x111111, "-progressive", 0x633e5019016cccfull},
    {"progressive422", 37, 21, 3, 80, 0x211111, "-progressive", 0x7b16a051323e09a0ull},
    {"restart420", 101, 67, 3, 75, 0x221111, "-restart 1", 0xd7203e124f935c31ull},
    {"progressiveRestart", 64, 40, 3, 70, 0x221111, "-progressive -restart 2B", 0x44d6551afd8c9c38ull},
    {"scansSeparate420", 101, 67, 3, 75, 0x221111, "scans:0; 1; 2;", 0xd7203e124f935c31ull},
    {"scansPartly422", 37, 21, 3, 80, 0x211111, "scans:0; 1 2;", 0x7b16a051323e09a0ull},
    {"scansReversed440", 33, 40, 3, 85, 0x121111, "scans:2; 1; 0;", 0x41287f4c214880aaull},
};

std::vector<uint8_t> input(const GoldenDecode& c) {
  EncodeOptions o;
  o.quality = c.quality;
  o.sampling = c.sampling;
  std::vector<uint8_t> j;
  if (encodeImage(makeImage(c.width, c.height, c.components, c.width + c.height), o, &j) != 0)
    return {};
  if (!c.jpegtran[0]) return j;
  const std::string in = tempPath("golden_in.jpg"), out = tempPath("golden_out.jpg");
  const std::string script = tempPath("golden_scans.txt");
  std::string args = c.jpegtran;
  if (args.rfind("scans:", 0) == 0) {
    const std::string text = args.substr(6);
    writeFile(script, std::vector<uint8_t>(text.begin(), text.end()));
    args = "-scans " + script;
  }
  writeFile(in, j);
  std::string err;
  j.clear();
  if (runCommand("jpegtran " + args + " " + in + " > " + out, &err) == 0) j = readFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(script.c_str());
  return j;
}

// Pixels of one decode: whole, or in strips of one MCU row; with or without SSE2.
uint32_t decode(const std::vector<uint8_t>& j, bool scalar, bool strips, std::vector<uint8_t>* px) {
  JPG_CTX* h = nullptr;
  uint32_t r = JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h);
  if (r) return r;
  if (scalar) JPG_setCpuMask(h, ~JPG_CPU_SSE2);
  uint32_t type = 0;
  JPD_getFrameType(h, &type);
  const uint32_t stride = h->width * h->components;
  px->assign(static_cast<size_t>(stride) * h->height, 0);
  const uint32_t step = strips ? h->mcuHeight : h->height;
  for (uint32_t y = 0; y < h->height && r == 0; y += step) {
    const uint32_t n = y + step <= h->height ? step : h->height - y;
    JPG_IMAGE im = {h->width, n, stride, 8 * h->components, static_cast<int32_t>(h->components), 8,
                    px->data() + static_cast<size_t>(y) * stride, 0, {}};
    r = type == JPD_FRAME_PROGRESSIVE ? JPD_readLinesProgressive(h, &im, static_cast<int32_t>(n), 0)
                                      : JPD_readLines(h, &im, static_cast<int32_t>(n));
  }
  JPD_close(h);
  return r;
}

TEST(JpegDecodeGolden, OutputPixelsUnchanged) {
  std::string table;
  int moved = 0;
  for (const GoldenDecode& c : CASES) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> j = input(c);
    ASSERT_FALSE(j.empty());
    std::vector<uint8_t> fast, plain, strips;
    ASSERT_EQ(decode(j, false, false, &fast), 0u);
    ASSERT_EQ(decode(j, true, false, &plain), 0u);
    ASSERT_EQ(decode(j, false, true, &strips), 0u);
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(fast, strips);
    const uint64_t h = fnv1a(fast);
    char line[160];
    std::snprintf(line, sizeof line, "    {\"%s\", ..., 0x%llxull},\n", c.name,
                  static_cast<unsigned long long>(h));
    table += line;
    if (h != c.hash) ++moved;
    EXPECT_EQ(h, c.hash);
  }
  if (moved) std::printf("decoded hashes now:\n%s", table.c_str());
}

}  // namespace
