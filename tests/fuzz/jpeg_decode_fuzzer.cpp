// tests/fuzz/jpeg_decode_fuzzer.cpp: libFuzzer harness over the JPEG decoder itself: opens the
// input from memory (with and without the EOI search), walks its markers, checks its structure,
// and reads its lines with the reader its frame asks for, in strips and whole.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/jpeg_dec.h"

inline constexpr uint64_t MAX_FUZZ_PIXELS = 1u << 22;

static void readAll(JPG_CTX* h) {
  uint32_t type = 0, w = 0, ht = 0, n = 0;
  if (JPD_getFrameType(h, &type) || JPD_getSize(h, &w, &ht) || JPD_getComponents(h, &n)) return;
  if (static_cast<uint64_t>(w) * ht > MAX_FUZZ_PIXELS) return;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * ht * n + 1);
  JPG_IMAGE im = {w, ht, w * n, 8 * n, static_cast<int32_t>(n), 8, pixels.data(), 0, {}};
  if (type == JPD_FRAME_PROGRESSIVE) {
    // Scan by scan, then a plain pass.
    for (int pass = 0; pass < 4; ++pass)
      if (JPD_readLinesProgressive(h, &im, static_cast<int32_t>(ht), 1)) break;
    return;
  }
  uint32_t strip = ht > 16 ? 16 : ht;
  for (uint32_t y = 0; y < ht; y += strip) {
    im.pixels = pixels.data() + static_cast<size_t>(y) * w * n;
    im.lines = strip;
    if (JPD_readLines(h, &im, static_cast<int32_t>(strip))) break;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 24)) return 0;
  for (uint32_t flags : {0u, 2u}) {
    JPG_CTX* h = nullptr;
    if (JPD_openMemory(data, static_cast<int32_t>(size), flags, &h) != 0) continue;
    uint16_t marker = 0;
    uint32_t length = 0;
    uint8_t buf[64];
    uint32_t got = 0;
    for (uint32_t r = JPD_nextMarker(h, 0, &marker, &length), i = 0; r == 0 && i < 64; ++i) {
      if (length) JPD_readSegment(h, buf, sizeof(buf), &got);
      r = JPD_nextMarker(h, 1, &marker, &length);
    }
    JPD_checkStructure(h);
    readAll(h);
    JPD_close(h);
  }
  return 0;
}
