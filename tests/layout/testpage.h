// tests/layout/testpage.h: a one-bit page drawn by hand for the layout tests and the page
// harnesses: the page (tightest stride by default, one byte of lead so that ASan sees a read
// beyond the rows), filled boxes, letter-like marks in lines of words, and a soup of random
// boxes, outlines, lines of marks and noise. It needs only the public header.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "interface/moxcv2.h"

struct TestPage {
  std::vector<uint8_t> storage;  // one byte of lead so the pixels start unaligned
  IMGDESC desc{};

  TestPage(uint32_t width, uint32_t height, uint32_t dpi, int32_t stride = 0) {
    if (stride == 0) stride = static_cast<int32_t>(((width + 7) / 8 + 3) / 4 * 4);
    storage.assign(static_cast<size_t>(stride) * height + 1, 0);
    desc.pixels = storage.data() + 1;
    desc.stride = stride;
    desc.width = width;
    desc.height = height;
    desc.xdpi = dpi;
    desc.ydpi = dpi;
    desc.format = MOXC_FMT_BILEVEL;
  }
  uint8_t* row(uint32_t y) { return storage.data() + 1 + static_cast<size_t>(desc.stride) * y; }
  void set(uint32_t x, uint32_t y, bool black) {
    uint8_t& b = row(y)[x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    b = black ? (b | bit) : (b & ~bit);
  }
  bool get(uint32_t x, uint32_t y) const {
    const uint8_t* r = storage.data() + 1 + static_cast<size_t>(desc.stride) * y;
    return (r[x / 8] >> (7 - x % 8)) & 1;
  }
};

inline void fill(TestPage& p, int x0, int y0, int x1, int y1) {
  for (int y = std::max(0, y0); y <= y1 && y < int(p.desc.height); ++y)
    for (int x = std::max(0, x0); x <= x1 && x < int(p.desc.width); ++x) p.set(x, y, true);
}

// A letter-like mark of w x h page pixels with strokes of s: a c, an l or an n (open shapes:
// a closed rectangular ring fills its box and reads as a solid block).
inline void letter(TestPage& p, int x, int y, int w, int h, int s, int shape) {
  switch (shape % 3) {
    case 0:
      fill(p, x, y, x + w - 1, y + s - 1);
      fill(p, x, y + h - s, x + w - 1, y + h - 1);
      fill(p, x, y, x + s - 1, y + h - 1);
      break;
    case 1: fill(p, x + w / 2 - s / 2, y - h / 3, x + w / 2 + s / 2, y + h - 1); break;
    default:
      fill(p, x, y, x + s - 1, y + h - 1);
      fill(p, x, y, x + w - 1, y + s - 1);
      fill(p, x + w - s, y, x + w - 1, y + h - 1);
  }
}

// A line of `count` marks from (x, y), words of five; the x after the last mark.
inline int textLine(TestPage& p, int x, int y, int count, int size) {
  const int w = size * 2 / 3, gap = size / 4, s = std::max(2, size / 8);
  for (int i = 0; i < count; ++i) {
    letter(p, x, y, w, size, s, i * 7 + i / 3);
    x += w + gap + (i % 5 == 4 ? size / 2 : 0);
  }
  return x;
}

// Random boxes, outlines, lines of marks, specks and noise over the page; rng() is any source
// of uint32_t (std::mt19937, or a harness's reader of fuzz bytes).
template <typename Rng>
void soupPage(Rng& rng, TestPage& page) {
  const int w = int(page.desc.width), h = int(page.desc.height);
  const int boxes = int(rng() % 120);
  for (int i = 0; i < boxes; ++i) {
    const int x = int(rng() % w), y = int(rng() % h);
    const int bw = 1 + int(rng() % (rng() % 4 == 0 ? 400 : 40));
    const int bh = 1 + int(rng() % (rng() % 4 == 0 ? 400 : 40));
    switch (rng() % 4) {
      case 0: {
        const int s = 1 + int(rng() % 4);
        fill(page, x, y, x + bw, y + s);
        fill(page, x, y + bh - s, x + bw, y + bh);
        fill(page, x, y, x + s, y + bh);
        fill(page, x + bw - s, y, x + bw, y + bh);
        break;
      }
      case 1: textLine(page, x, y, 1 + int(rng() % 30), 6 + int(rng() % 60)); break;
      default: fill(page, x, y, x + bw, y + bh);
    }
  }
  const uint32_t noise = rng() % 4000;
  for (uint32_t i = 0; i < noise; ++i) page.set(rng() % w, rng() % h, rng() % 2 == 0);
}
