// tests/csep/csep_fixture.h: pages for the colour-layer separator, the separation driven as the
// page step drives it (strips of 32 rows into an index image), and a reader of the layer set that
// decodes each mask with libtiff and paints the layers in record order.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "compose/csep.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "tests/g4/tiff_peer.h"

namespace csepfix {

using Rgb = std::array<uint8_t, 3>;  // red, green, blue
using Bytes = std::vector<uint8_t>;

inline constexpr Rgb WHITE{255, 255, 255};
inline constexpr Rgb BLACK{0, 0, 0};
inline constexpr Rgb RED{220, 30, 30};
inline constexpr Rgb BLUE{30, 30, 200};

// A colour page stored blue, green, red, 3 bytes a pixel, stride 3 x width.
struct Page {
  int32_t width = 0, height = 0;
  Bytes bgr;
  Page(int32_t w, int32_t h, Rgb paper) : width(w), height(h), bgr(static_cast<size_t>(w) * h * 3) {
    fill(0, 0, w, h, paper);
  }
  void set(int32_t x, int32_t y, Rgb c) {
    uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = c[2], p[1] = c[1], p[2] = c[0];
  }
  Rgb at(int32_t x, int32_t y) const {
    const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
    return Rgb{p[2], p[1], p[0]};
  }
  void fill(int32_t x0, int32_t y0, int32_t w, int32_t h, Rgb c) {
    for (int32_t y = y0; y < y0 + h; ++y)
      for (int32_t x = x0; x < x0 + w; ++x) set(x, y, c);
  }
};

// Lines of glyph-like blocks: strokes of 2 to 4 pixels, letters 6 to 9 wide, gaps between words.
inline void text(Page* p, int32_t x0, int32_t y0, int32_t w, int32_t lines, int32_t size, Rgb c, uint32_t seed) {
  uint32_t s = seed;
  auto next = [&s] { s = s * 1103515245u + 12345u; return (s >> 8) & 0xFFFF; };
  for (int32_t l = 0; l < lines; ++l) {
    const int32_t y = y0 + l * size * 2;
    for (int32_t x = x0; x + size < x0 + w;) {
      const int32_t lw = size / 2 + static_cast<int32_t>(next() % (size / 2 + 1));
      const int32_t stroke = 2 + static_cast<int32_t>(next() % 3);
      p->fill(x, y, stroke, size, c);                 // stem
      p->fill(x, y + size - stroke, lw, stroke, c);  // foot
      if (next() % 2) p->fill(x, y, lw, stroke, c);  // top bar
      x += lw + 2 + ((next() % 5 == 0) ? size : 0);
    }
  }
}

// Black text, a red heading and a blue box with black text inside, on white paper.
inline Page letterPage() {
  Page p(640, 480, WHITE);
  text(&p, 40, 30, 560, 2, 22, RED, 1);
  text(&p, 40, 130, 560, 6, 10, BLACK, 2);
  p.fill(360, 300, 240, 140, BLUE);
  p.fill(372, 312, 216, 116, WHITE);
  text(&p, 380, 320, 200, 4, 12, BLACK, 3);
  p.fill(60, 330, 120, 6, BLUE);  // a rule
  return p;
}

struct Separation {
  int32_t result = 0;
  Bytes set;
  uint64_t capacity = 0;
};

// CSEP_initCube, strips of 32 rows into a separate index buffer (or over the page's own copy when
// inPlace), then CSEP_separate; the set buffer has `capacity` bytes plus 64 guard bytes of 0xA5.
inline Separation separate(const Page& page, uint32_t level, uint64_t capacity = 1 << 22, bool inPlace = false) {
  Separation s;
  s.capacity = capacity;
  s.set.assign(capacity + 64, 0xA5);
  CSEP_CUBE cube;
  CSEP_initCube(&cube);
  Bytes copy = page.bgr;
  Bytes index(inPlace ? 0 : static_cast<size_t>(page.width) * page.height);
  CSEP_ACCUM acc;
  CSEP_startAccum(&acc, inPlace ? copy.data() : index.data(), page.width, page.height, 300);
  for (int32_t y = 0; y < page.height; y += static_cast<int32_t>(CSEP_STRIP_ROWS)) {
    const int32_t rows = std::min<int32_t>(CSEP_STRIP_ROWS, page.height - y);
    const CSEP_STRIP strip{copy.data() + static_cast<size_t>(y) * page.width * 3, page.width * 3, page.width, rows};
    EXPECT_EQ(CSEP_accumulateStrip(&strip, &acc, &cube), 0);
  }
  Bytes mask(static_cast<size_t>((page.width + 7) / 8) * page.height);
  s.result = CSEP_separate(s.set.data(), capacity, &acc.image, &cube, level, mask.data());
  return s;
}

struct Layer {
  uint32_t x, y, width, height;
  Rgb colour;
  tiffpeer::Bitmap mask;  // bytes-per-row x 8 pixels wide
};

struct LayerSet {
  bool ok = false;
  uint32_t used = 0, records = 0, width = 0, height = 0, dpi = 0;
  bool hasBackground = false;
  Rgb background{};
  std::vector<Layer> layers;
};

// Reads the set field by field and decodes each mask with libtiff; ok is false (with a test
// failure) when any field or mask is wrong.
inline LayerSet readSet(const Bytes& set) {
  LayerSet r;
  const uint8_t* b = set.data();
  r.used = rdLe32(b);
  r.records = rdLe16(b + 4), r.width = rdLe16(b + 6), r.height = rdLe16(b + 8), r.dpi = rdLe16(b + 10);
  EXPECT_EQ(DAOF_check(b, set.size(), DAOF_CHECK_BLOCKS), DAOF_OK);
  if (DAOF_check(b, set.size(), DAOF_CHECK_BLOCKS) != DAOF_OK) return r;
  for (uint32_t i = 0; i < r.records; ++i) {
    const uint8_t* rec = b + 16 + 48 * i;
    const uint32_t link = rdLe32(rec + 24);
    if (link == 0) {
      EXPECT_EQ(i, 0u) << "only the first record may be the background";
      EXPECT_EQ(rec[19], 128);
      EXPECT_EQ(rdLe16(rec + 6), r.width);
      EXPECT_EQ(rdLe16(rec + 8), r.height);
      r.hasBackground = true;
      r.background = Rgb{rec[16], rec[17], rec[18]};
      continue;
    }
    Layer l{rdLe16(rec + 2), rdLe16(rec + 4), rdLe16(rec + 6), rdLe16(rec + 8), {}, {}};
    EXPECT_EQ(rdLe32(b + link), 18u);
    EXPECT_EQ(rdLe32(b + link + 4), link + 16);
    const uint8_t* item = b + link + 16;
    const uint32_t size = rdLe32(item);
    EXPECT_EQ(size % 4, 0u);
    EXPECT_EQ(rdLe16(item + 4), l.x) << "item x is the box's x, not rounded";
    const uint32_t bpr = rdLe16(item + 6);
    EXPECT_EQ(bpr, (l.width + 7) / 8);
    EXPECT_EQ(rdLe16(item + 8), l.height);
    EXPECT_EQ(rdLe16(item + 10), 129);
    EXPECT_EQ(rdLe16(item + 12), r.dpi);
    EXPECT_EQ(rdLe16(item + 14), 1);
    EXPECT_EQ(rdLe32(item + 20), 8u);
    EXPECT_EQ(rdLe16(item + 24), 2);
    EXPECT_EQ(rdLe16(item + 26), 6);
    EXPECT_EQ(rdLe16(item + 28), 256);
    EXPECT_EQ(item[36] | item[37] | item[38], 0);
    l.colour = Rgb{item[39], item[40], item[41]};
    tiffpeer::complaints() = 0;
    if (!tiffpeer::decodeG4(item + 44, size - 44, bpr * 8, l.height, &l.mask) || tiffpeer::complaints() != 0) {
      ADD_FAILURE() << "libtiff does not decode the mask of record " << i + 1;
      return r;
    }
    r.layers.push_back(std::move(l));
  }
  r.ok = true;
  return r;
}

inline bool maskBit(const tiffpeer::Bitmap& m, uint32_t x, uint32_t y) {
  return (m.rows[static_cast<size_t>(y) * m.stride() + x / 8] >> (7 - (x & 7))) & 1;
}

// The layers painted in record order over the background colour (white without one).
inline Page paint(const LayerSet& s) {
  Page p(static_cast<int32_t>(s.width), static_cast<int32_t>(s.height), s.hasBackground ? s.background : WHITE);
  for (const Layer& l : s.layers) {
    for (uint32_t y = 0; y < l.height; ++y)
      for (uint32_t x = 0; x < l.mask.width; ++x)
        if (maskBit(l.mask, x, y)) {
          EXPECT_LT(x, l.width) << "mask bit beyond the layer's width";
          if (l.x + x < s.width && l.y + y < s.height) p.set(static_cast<int32_t>(l.x + x), static_cast<int32_t>(l.y + y), l.colour);
        }
  }
  return p;
}

inline uint32_t luma(Rgb c) { return 19595u * c[0] + 38469u * c[1] + 7471u * c[2]; }

}  // namespace csepfix
