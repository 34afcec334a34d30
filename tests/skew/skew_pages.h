// tests/skew/skew_pages.h: 1-bit pages for the skew tests: PBM files made by make_pages.sh in the
// build dir, and small pages drawn in memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct TestPage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  std::vector<uint8_t> bits;  // 1 = black, leftmost pixel in the top bit

  TestPage() = default;
  TestPage(int32_t w, int32_t h) : width(w), height(h), stride((w + 7) / 8) {
    bits.assign(static_cast<size_t>(stride) * h, 0);
  }
  void set(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  void fill(int32_t x0, int32_t y0, int32_t w, int32_t h) {
    for (int32_t y = y0; y < y0 + h; ++y)
      for (int32_t x = x0; x < x0 + w; ++x) set(x, y);
  }
};

// Raw PBM (P4) only, as ImageMagick and jbgtopbm write it.
inline bool readPbm(const std::string& path, TestPage& page) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  auto number = [f]() {
    int c = std::fgetc(f);
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
      if (c == '#')
        while (c != '\n' && c != EOF) c = std::fgetc(f);
      c = std::fgetc(f);
    }
    long v = 0;
    for (; c >= '0' && c <= '9' && v < 1000000; c = std::fgetc(f)) v = v * 10 + (c - '0');
    return static_cast<int32_t>(v);
  };
  const bool p4 = std::fgetc(f) == 'P' && std::fgetc(f) == '4';
  const int32_t w = p4 ? number() : 0, h = p4 ? number() : 0;
  bool ok = w > 0 && h > 0 && w < 100000 && h < 100000;
  if (ok) {
    page = TestPage(w, h);
    ok = std::fread(page.bits.data(), 1, page.bits.size(), f) == page.bits.size();
  }
  std::fclose(f);
  return ok;
}

inline std::string pagesDir() { return std::string(MOXCV2_BINARY_DIR) + "/skew-pages"; }
