// tests/script/script_fixture.h: pages for the script classifier's tests: paragraphs of English
// (DejaVu) and of Japanese and Chinese (Noto CJK) rendered by ImageMagick into the build dir,
// stacked into one bilevel page per resolution, and DAOFs whose text records name them.
#pragma once
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "layout/daof.h"
#include "segment/seg.h"
#include "tests/support/testutil.h"

namespace scrtest {

struct Bitmap {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bits;
  bool ink(int32_t x, int32_t y) const { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; }
  void set(int32_t x, int32_t y) { bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8)); }
};

inline Bitmap blank(int32_t width, int32_t height) {
  Bitmap b;
  b.width = width, b.height = height, b.stride = (width + 7) / 8;
  b.bits.assign(size_t(b.stride) * height, 0);
  return b;
}

// Reads an 8-bit PGM (P5) and keeps pixels darker than mid-grey as ink. ImageMagick's own
// thresholding costs far more than the rendering, so the tests threshold here.
inline Bitmap readPgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int32_t width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (magic != "P5" || width < 1 || height < 1 || maxval != 255) return Bitmap{};
  std::vector<uint8_t> grey(size_t(width) * height);
  in.read(reinterpret_cast<char*>(grey.data()), std::streamsize(grey.size()));
  if (!in) return Bitmap{};
  Bitmap b = blank(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (grey[size_t(y) * width + x] < 128) b.set(x, y);
  return b;
}

struct Paragraph {
  std::string font;
  int pointSize;
  std::vector<std::string> lines;  // no single quotes
  bool cjk;
};

// One folder per process: ctest runs test cases side by side.
inline std::string buildDir() {
  return std::string(MOXCV2_BINARY_DIR) + "/script_data/" + std::to_string(getpid());
}

// Renders every paragraph with one convert call into name_NN.pgm; empty on failure.
inline std::vector<Bitmap> render(const std::string& name, int dpi, const std::vector<Paragraph>& ps) {
  const std::string dir = buildDir();
  std::string cmd = "mkdir -p '" + dir + "' && rm -f '" + dir + "/" + name + "'_*.pgm && /usr/bin/convert -density " +
                    std::to_string(dpi) + " -background white -fill black";
  for (const Paragraph& p : ps) {
    std::string text;
    for (size_t i = 0; i < p.lines.size(); ++i) text += (i ? "\\n" : "") + p.lines[i];
    cmd += " -font " + p.font + " -pointsize " + std::to_string(p.pointSize) + " label:'" + text + "'";
  }
  cmd += " -depth 8 +adjoin '" + dir + "/" + name + "_%02d.pgm'";
  int status = -1;
  const std::string out = testutil::run(cmd, &status);
  std::vector<Bitmap> result;
  if (status != 0) {
    ADD_FAILURE() << "convert failed: " << out;
    return result;
  }
  for (size_t i = 0; i < ps.size(); ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "_%02zu.pgm", i);
    result.push_back(readPgm(dir + "/" + name + file));
    if (result.back().width < 1) ADD_FAILURE() << "unreadable " << name << file;
  }
  return result;
}

// Paragraph bitmaps stacked with a margin; boxes[i] is paragraph i's (x, y, width, height).
struct Page {
  Bitmap bitmap;
  int32_t dpi = 300;
  std::vector<std::array<int32_t, 4>> boxes;
  SEG_IMAGE image() const { return SEG_IMAGE{bitmap.bits.data(), bitmap.stride, bitmap.width, bitmap.height, dpi}; }
};

inline Page stack(const std::vector<Bitmap>& parts, int32_t dpi, int32_t margin) {
  Page page;
  page.dpi = dpi;
  int32_t width = 0, height = margin;
  for (const Bitmap& b : parts) width = std::max(width, b.width), height += b.height + margin;
  page.bitmap = blank(width + 2 * margin, height);
  int32_t y = margin;
  for (const Bitmap& b : parts) {
    for (int32_t r = 0; r < b.height; ++r)
      for (int32_t c = 0; c < b.width; ++c)
        if (b.ink(c, r)) page.bitmap.set(margin + c, y + r);
    page.boxes.push_back({margin, y, b.width, b.height});
    y += b.height + margin;
  }
  return page;
}

struct TextRecord {
  std::array<int32_t, 4> box;
  uint8_t direction;  // 1 horizontal
  uint16_t kind = DAOF_KIND_TEXT;
};

// A DAOF of a page record and the given text records as its children.
inline std::vector<uint8_t> makeDaof(int32_t width, int32_t height, int32_t dpi,
                                     const std::vector<TextRecord>& texts) {
  const uint32_t n = uint32_t(texts.size()) + 1;
  std::vector<uint8_t> d(DAOF_recordsEnd(n), 0);
  wrLe32(d.data() + DAOF_H_USED, uint32_t(d.size()));
  wrLe16(d.data() + DAOF_H_COUNT, uint16_t(n));
  wrLe16(d.data() + DAOF_H_WIDTH, uint16_t(width));
  wrLe16(d.data() + DAOF_H_HEIGHT, uint16_t(height));
  wrLe16(d.data() + DAOF_H_XDPI, uint16_t(dpi));
  uint8_t* page = DAOF_record(d.data(), 0);
  wrLe16(page + DAOF_R_ID, 1);
  wrLe16(page + DAOF_R_WIDTH, uint16_t(width));
  wrLe16(page + DAOF_R_HEIGHT, uint16_t(height));
  wrLe16(page + DAOF_R_KIND, DAOF_KIND_AREA);
  wrLe16(page + DAOF_R_AREA_CHILDREN, uint16_t(texts.size()));
  for (uint32_t i = 0; i < texts.size(); ++i) {
    uint8_t* r = DAOF_record(d.data(), i + 1);
    wrLe16(r + DAOF_R_ID, uint16_t(i + 2));
    wrLe16(r + DAOF_R_X, uint16_t(texts[i].box[0]));
    wrLe16(r + DAOF_R_Y, uint16_t(texts[i].box[1]));
    wrLe16(r + DAOF_R_WIDTH, uint16_t(texts[i].box[2]));
    wrLe16(r + DAOF_R_HEIGHT, uint16_t(texts[i].box[3]));
    wrLe16(r + DAOF_R_KIND, texts[i].kind);
    wrLe16(r + DAOF_R_ORDER, uint16_t(i + 1));
    wrLe16(r + DAOF_R_PARENT, 1);
    r[DAOF_R_TEXT_DIRECTION] = texts[i].direction;
  }
  return d;
}

inline uint8_t engineOf(const std::vector<uint8_t>& daof, uint32_t record) {
  return DAOF_record(daof.data(), record)[DAOF_R_TEXT_ENGINE];
}

}  // namespace scrtest
