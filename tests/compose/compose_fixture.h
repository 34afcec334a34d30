// tests/compose/compose_fixture.h: images and DAOFs for the compact composer's tests: bilevel
// images drawn from text art or boxes, colour and grey pages, and hand-made DAOFs with a page
// record and text regions.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compose/cmp_stages.h"
#include "layout/daof.h"
#include "platform/le.h"

namespace cmpfix {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;  // red, green, blue

// A bilevel image; rows padded to a multiple of 4 bytes.
struct Bilevel {
  int32_t width, height, stride;
  Bytes bits;
  CMP_IMAGE img{};
  Bilevel(int32_t w, int32_t h, int32_t dpi = 300)
      : width(w), height(h), stride(((w + 31) / 32) * 4), bits(static_cast<size_t>(stride) * h) {
    img = CMP_IMAGE{bits.data(), stride, w, h, dpi, CMP_CODE_BILEVEL};
  }
  int get(int32_t x, int32_t y) const { return (bits[y * stride + x / 8] >> (7 - x % 8)) & 1; }
  void set(int32_t x, int32_t y, int v = 1) { CMP_setBit(&img, x, y, v); }
  void box(int32_t x, int32_t y, int32_t w, int32_t h, int v = 1) {
    for (int32_t r = y; r < y + h; ++r)
      for (int32_t c = x; c < x + w; ++c) set(c, r, v);
  }
  // Rows of '#' (ink) and anything else (white), drawn from (x, y).
  void art(const std::vector<std::string>& rows, int32_t x = 0, int32_t y = 0) {
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) set(x + int32_t(c), y + int32_t(r), rows[r][c] == '#');
  }
  std::vector<std::string> dump(int32_t x, int32_t y, int32_t w, int32_t h) const {
    std::vector<std::string> out;
    for (int32_t r = y; r < y + h; ++r) {
      std::string s;
      for (int32_t c = x; c < x + w; ++c) s += get(c, r) ? '#' : '.';
      out.push_back(s);
    }
    return out;
  }
  int64_t ink() const {
    int64_t n = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) n += get(x, y);
    return n;
  }
};

// A colour (blue, green, red) or grey page.
struct Page {
  int32_t width, height, bpp, stride;
  Bytes px;
  CMP_IMAGE img{};
  Page(int32_t w, int32_t h, Rgb paper, bool grey = false, int32_t dpi = 300)
      : width(w), height(h), bpp(grey ? 1 : 3), stride(((w * (grey ? 1 : 3)) + 3) & ~3),
        px(static_cast<size_t>(stride) * h) {
    img = CMP_IMAGE{px.data(), stride, w, h, dpi, grey ? CMP_CODE_GREY : CMP_CODE_RGB};
    fill(0, 0, w, h, paper);
  }
  void set(int32_t x, int32_t y, Rgb c) {
    uint8_t* p = &px[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp];
    if (bpp == 1) {
      p[0] = c[0];
    } else {
      p[0] = c[2], p[1] = c[1], p[2] = c[0];
    }
  }
  Rgb at(int32_t x, int32_t y) const {
    const uint8_t* p = &px[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp];
    return bpp == 1 ? Rgb{p[0], p[0], p[0]} : Rgb{p[2], p[1], p[0]};
  }
  void fill(int32_t x0, int32_t y0, int32_t w, int32_t h, Rgb c) {
    for (int32_t y = y0; y < y0 + h; ++y)
      for (int32_t x = x0; x < x0 + w; ++x) set(x, y, c);
  }
};

// A DAOF with a page record and further records, in a buffer of `room` bytes.
struct Daof {
  Bytes b;
  explicit Daof(int32_t w, int32_t h, int32_t dpi = 300, uint64_t room = 1 << 20) : b(room) {
    wrLe32(&b[0], DAOF_PAGE_ONLY_BYTES);
    wrLe16(&b[4], 1);
    wrLe16(&b[6], static_cast<uint16_t>(w));
    wrLe16(&b[8], static_cast<uint16_t>(h));
    wrLe16(&b[10], static_cast<uint16_t>(dpi));
    b[12] = 3;
    uint8_t* r = &b[16];
    wrLe16(r + DAOF_R_ID, 1);
    wrLe16(r + DAOF_R_WIDTH, static_cast<uint16_t>(w));
    wrLe16(r + DAOF_R_HEIGHT, static_cast<uint16_t>(h));
    wrLe16(r + DAOF_R_KIND, DAOF_KIND_AREA);
  }
  uint8_t* data() { return b.data(); }
  uint64_t room() const { return b.size(); }
  uint32_t count() const { return rdLe16(&b[4]); }
  uint8_t* rec(uint32_t i) { return &b[16 + 48 * i]; }
  // Adds a record (text: kind 1, horizontal) after the others; its index.
  uint32_t add(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t kind = DAOF_KIND_TEXT) {
    const uint32_t n = count();
    uint8_t* r = &b[16 + 48 * n];
    std::memset(r, 0, 48);
    wrLe16(r + DAOF_R_ID, static_cast<uint16_t>(n + 1));
    wrLe16(r + DAOF_R_X, static_cast<uint16_t>(x));
    wrLe16(r + DAOF_R_Y, static_cast<uint16_t>(y));
    wrLe16(r + DAOF_R_WIDTH, static_cast<uint16_t>(w));
    wrLe16(r + DAOF_R_HEIGHT, static_cast<uint16_t>(h));
    wrLe16(r + DAOF_R_KIND, kind);
    wrLe16(r + DAOF_R_PARENT, 1);
    if (DAOF_isText(kind)) r[DAOF_R_TEXT_DIRECTION] = 1;
    wrLe16(&b[4], static_cast<uint16_t>(n + 1));
    wrLe32(&b[0], 16 + 48 * (n + 1));
    wrLe16(rec(0) + DAOF_R_AREA_CHILDREN, static_cast<uint16_t>(n));
    return n;
  }
  // Blocks of one record's chain: {type, body offset}.
  std::vector<std::pair<uint32_t, uint32_t>> chain(uint32_t i) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t off = rdLe32(rec(i) + DAOF_R_BLOCK); off && out.size() < 100; off = rdLe32(&b[off + 8]))
      out.push_back({rdLe32(&b[off]), rdLe32(&b[off + 4])});
    return out;
  }
};

}  // namespace cmpfix

namespace cmpfix {

struct CharBox {
  int32_t x, y, w, h;
};

// A CMP_CHARBOXES list of the given lines at the work buffer's used end, linked from the record
// (bytes 32..35), as step 2 leaves it.
inline void charList(Bytes* work, uint8_t* record, const std::vector<std::vector<CharBox>>& lines) {
  if (rdLe32(work->data()) < 16) wrLe32(work->data(), 16);
  const uint32_t used = rdLe32(work->data());
  uint32_t chars = 0;
  for (const auto& l : lines) chars += static_cast<uint32_t>(l.size());
  const uint32_t size = 28 + 16 * static_cast<uint32_t>(lines.size()) + 24 * chars;
  uint8_t* list = work->data() + used;
  std::memset(list, 0, size);
  wrLe32(list, size);
  wrLe16(list + 6, static_cast<uint16_t>(lines.size()));
  uint8_t* e = list + 28 + 16 * lines.size();
  for (size_t l = 0; l < lines.size(); ++l) {
    wrLe16(list + 28 + 16 * l, static_cast<uint16_t>(lines[l].size()));
    for (const CharBox& c : lines[l]) {
      wrLe16(e, static_cast<uint16_t>(c.x));
      wrLe16(e + 2, static_cast<uint16_t>(c.y));
      wrLe16(e + 4, static_cast<uint16_t>(c.w));
      wrLe16(e + 6, static_cast<uint16_t>(c.h));
      e += 24;
    }
  }
  wrLe32(record + 32, used);
  wrLe32(work->data(), used + size);
}

// Character entry k of a record's list.
inline const uint8_t* charEntry(const Bytes& work, const uint8_t* record, uint32_t k) {
  const uint8_t* list = work.data() + rdLe32(record + 32);
  return list + 28 + 16 * rdLe16(list + 6) + 24 * k;
}

}  // namespace cmpfix
