// tests/fuzz/layout_program.h: the drawing program of the layout page harness
// (layout_pages_fuzzer.cpp), shared with the tools and benchmarks that look at one of its
// inputs outside libFuzzer. An input is a 16-byte head and the program: the head names the
// page's size (and the job; see the harness), the program draws boxes, frames, rules, lines and
// columns of letter-like marks, specks, soup and reverse video on a one-bit page of a few to 1500
// pixels a side, which head byte 15 then turns or skews.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

#include "tests/layout/testpage.h"

namespace layout_program {

inline constexpr size_t kHeadBytes = 16;
inline constexpr uint32_t kMaxSide = 1500;
inline constexpr int kMaxOps = 48;
inline constexpr uint32_t kDpis[] = {75, 100, 150, 200, 300, 400, 600, 72, 96, 120, 240, 301};

// The input after its head, read as the drawing program's operands; zeros once it is spent.
struct Program {
  const uint8_t* p;
  size_t n, i = 0;
  bool more() const { return i < n; }
  uint32_t byte() { return i < n ? p[i++] : 0; }
  uint32_t u16() { return byte() | byte() << 8; }
  uint32_t u32() { return u16() | u16() << 16; }
};

inline void invert(TestPage& p, int x0, int y0, int x1, int y1) {
  for (int y = std::max(0, y0); y <= y1 && y < int(p.desc.height); ++y)
    for (int x = std::max(0, x0); x <= x1 && x < int(p.desc.width); ++x) p.set(x, y, !p.get(x, y));
}

inline void frame(TestPage& p, int x0, int y0, int x1, int y1, int s) {
  fill(p, x0, y0, x1, y0 + s - 1);
  fill(p, x0, y1 - s + 1, x1, y1);
  fill(p, x0, y0, x0 + s - 1, y1);
  fill(p, x1 - s + 1, y0, x1, y1);
}

inline void draw(TestPage& page, Program& prog) {
  const int w = int(page.desc.width), h = int(page.desc.height);
  for (int op = 0; op < kMaxOps && prog.more(); ++op) {
    const uint32_t code = prog.byte();
    const int x = int(prog.u16() % uint32_t(w)), y = int(prog.u16() % uint32_t(h));
    const int a = int(prog.byte()), b = int(prog.byte());
    switch (code % 10) {
      case 0: fill(page, x, y, x + a * (code & 0x10 ? 8 : 1), y + b * (code & 0x20 ? 8 : 1)); break;
      case 1: frame(page, x, y, x + 4 * a + 2, y + 4 * b + 2, 1 + int(code >> 4) % 8); break;
      case 2: fill(page, x, y, x + 6 * a, y + int(code >> 4) % 12); break;
      case 3: fill(page, x, y, x + int(code >> 4) % 12, y + 6 * b); break;
      case 4: textLine(page, x, y, 1 + a % 60, 4 + b % 80); break;
      case 5: {  // specks and noise, seeded
        std::mt19937 rng(static_cast<uint32_t>(a << 8 | b));
        const uint32_t count = (code >> 4) * 600u;
        for (uint32_t i = 0; i < count; ++i) page.set(rng() % w, rng() % h, rng() % 4 != 0);
        break;
      }
      case 6: {
        std::mt19937 rng(static_cast<uint32_t>(code << 16 | a << 8 | b));
        soupPage(rng, page);
        break;
      }
      case 7: invert(page, x, y, x + 4 * a, y + 2 * b); break;
      case 8: {  // a column of lines
        const int size = 4 + b % 60, lines = 1 + int(code >> 4) % 16;
        for (int l = 0; l < lines; ++l) textLine(page, x, y + l * (size + size / 2), 1 + a % 40, size);
        break;
      }
      default: {  // a vertical column of marks, as in vertical Japanese
        const int size = 4 + b % 60;
        for (int i = 0; i < 1 + a % 40; ++i)
          letter(page, x, y + i * (size + size / 4), size, size * 4 / 5, std::max(2, size / 8), i);
      }
    }
  }
}

// The page turned by a quarter, half or three quarters, or rotated by a small angle (nearest
// neighbour, about the centre).
inline TestPage transformed(const TestPage& src, uint32_t how) {
  const uint32_t w = src.desc.width, h = src.desc.height;
  const uint32_t turn = how & 3;
  if (turn == 1 || turn == 3) {
    TestPage out(h, w, src.desc.xdpi);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (src.get(x, y)) out.set(turn == 1 ? h - 1 - y : y, turn == 1 ? x : w - 1 - x, true);
    return out;
  }
  TestPage out(w, h, src.desc.xdpi);
  const double degrees = turn == 2 ? 180.0 : (static_cast<int>(how >> 2) - 32) * 0.4;
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double dx = x - w / 2.0, dy = y - h / 2.0;
      const long sx = std::lround(c * dx + s * dy + w / 2.0), sy = std::lround(-s * dx + c * dy + h / 2.0);
      if (sx >= 0 && sy >= 0 && sx < long(w) && sy < long(h) && src.get(uint32_t(sx), uint32_t(sy)))
        out.set(x, y, true);
    }
  return out;
}

// The page an input draws, before the harness makes a host's page of it (at 300 dpi; the head's
// resolution is the host page's, kDpis[head[6] % 12]). The input holds at least the head.
inline TestPage drawnPage(const uint8_t* data, size_t size) {
  const uint32_t width = 3 + (data[2] | data[3] << 8) % (kMaxSide - 2);
  const uint32_t height = 3 + (data[4] | data[5] << 8) % (kMaxSide - 2);
  Program prog{data + kHeadBytes, size - kHeadBytes};
  TestPage drawn(width, height, 300);
  draw(drawn, prog);
  if (data[15]) drawn = transformed(drawn, data[15]);
  return drawn;
}

}  // namespace layout_program
