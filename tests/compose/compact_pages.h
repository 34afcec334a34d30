// tests/compose/compact_pages.h: pages rendered at test time with ImageMagick (text in DejaVu
// faces on white and tinted paper, a plasma "photograph"), their text blocks found in the
// rendering, the page binarised by the library, and a compact page record made from them through
// the page builder's compact step (with a hand-made DAOF of the blocks). Readers of PNM files
// and of pages rendered by poppler and mupdf.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "compose/cmp_stages.h"
#include "imageprep/binarise.h"
#include "interface/pagebuild.h"
#include "interface/pagerec.h"
#include "tests/compose/compose_fixture.h"
#include "tests/support/testutil.h"

namespace cmppages {

using cmpfix::Bytes;
using cmpfix::Rgb;

struct Image {
  int32_t width = 0, height = 0, channels = 3;
  Bytes px;  // rows of red, green, blue (or grey), no padding
  Rgb at(int32_t x, int32_t y) const {
    const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * channels];
    return channels == 1 ? Rgb{p[0], p[0], p[0]} : Rgb{p[0], p[1], p[2]};
  }
};

inline Image readPnm(const std::string& path) {
  const std::string s = testutil::readFile(path);
  Image im;
  std::istringstream in(s);
  std::string magic;
  int maxv = 0;
  in >> magic >> im.width >> im.height >> maxv;
  in.get();
  im.channels = magic == "P5" ? 1 : 3;
  const size_t at = static_cast<size_t>(in.tellg());
  const size_t n = static_cast<size_t>(im.width) * im.height * im.channels;
  if ((magic != "P6" && magic != "P5") || maxv != 255 || s.size() < at + n) return Image{};
  im.px.assign(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + n));
  return im;
}

struct Block {
  const char* text;  // lines separated by \n
  int32_t x, y;      // top-left of the text's first baseline area, pixels
  int32_t points;
  Rgb ink;
};

struct PagePlan {
  const char* name;
  int32_t width, height;
  Rgb paper;
  struct Tint {
    int32_t x, y, w, h;
    Rgb colour;
  };
  std::vector<Tint> tints;
  std::vector<Block> blocks;
  bool photo;
  int32_t photoX, photoY, photoW, photoH;
};

struct Rendered {
  Image page;
  std::vector<CMP_BOX> boxes;  // tight ink box of each block
  std::vector<Rgb> papers;     // paper colour under each block
};

inline std::string rgbArg(Rgb c) {
  return "'rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")'";
}

inline std::string tempPath(const std::string& name) {
  return testutil::processTempPath(MOXCV2_BINARY_DIR, "/cmptest_", name);
}

// Renders the page at 300 dpi and finds each block's ink box (pixels far from the paper colour,
// inside the block's generous area).
inline Rendered render(const PagePlan& s) {
  std::string cmd = "convert -size " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                    " xc:" + rgbArg(s.paper);
  for (const auto& t : s.tints)
    cmd += " -fill " + rgbArg(t.colour) + " -draw 'rectangle " + std::to_string(t.x) + "," +
           std::to_string(t.y) + " " + std::to_string(t.x + t.w - 1) + "," + std::to_string(t.y + t.h - 1) + "'";
  if (s.photo)
    cmd += " \\( -seed 7 -size " + std::to_string(s.photoW) + "x" + std::to_string(s.photoH) +
           " plasma:orange-navy -blur 0x2 \\) -geometry +" + std::to_string(s.photoX) + "+" +
           std::to_string(s.photoY) + " -composite";
  cmd += " -font DejaVu-Sans -density 300";
  for (const Block& b : s.blocks)
    cmd += " -pointsize " + std::to_string(b.points) + " -fill " + rgbArg(b.ink) + " -annotate +" +
           std::to_string(b.x) + "+" + std::to_string(b.y) + " '" + b.text + "'";
  const std::string path = tempPath(std::string(s.name) + "_source.ppm");
  cmd += " -depth 8 ppm:'" + path + "'";
  int st = 0;
  const std::string out = testutil::run(cmd, &st);
  EXPECT_EQ(st, 0) << out;
  Rendered r;
  r.page = readPnm(path);
  EXPECT_EQ(r.page.width, s.width);
  for (const Block& b : s.blocks) {
    Rgb paper = s.paper;
    for (const auto& t : s.tints)
      if (b.x >= t.x && b.x < t.x + t.w && b.y >= t.y && b.y < t.y + t.h) paper = t.colour;
    int32_t lines = 1;
    for (const char* c = b.text; *c; ++c) lines += *c == '\n';
    const int32_t lineH = b.points * 300 / 72 * 6 / 5;
    const int32_t y0 = std::max(0, b.y - lineH), y1 = std::min(s.height - 1, b.y + lineH * lines);
    int32_t bx0 = s.width, by0 = s.height, bx1 = -1, by1 = -1;
    for (int32_t y = y0; y <= y1 && !r.page.px.empty(); ++y)
      for (int32_t x = std::max(0, b.x - 8); x < s.width; ++x) {
        if (s.photo && x >= s.photoX && x < s.photoX + s.photoW && y >= s.photoY && y < s.photoY + s.photoH)
          continue;
        const Rgb p = r.page.at(x, y);
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(p[k] - paper[k]));
        if (d < 80) continue;
        bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x), by1 = std::max(by1, y);
      }
    r.boxes.push_back(CMP_BOX{bx0, by0, bx1 - bx0 + 1, by1 - by0 + 1});
    r.papers.push_back(paper);
  }
  return r;
}

// The page as the library's colour descriptor (blue, green, red, rows padded to 4 bytes).
struct LibraryPage {
  Bytes bgr, bits;
  IMGDESC colour{}, bilevel{};
  explicit LibraryPage(const Image& im) {
    const int32_t stride = (im.width * 3 + 3) & ~3, bstride = ((im.width + 31) / 32) * 4;
    bgr.assign(static_cast<size_t>(stride) * im.height, 0);
    for (int32_t y = 0; y < im.height; ++y)
      for (int32_t x = 0; x < im.width; ++x) {
        const Rgb p = im.at(x, y);
        uint8_t* q = &bgr[static_cast<size_t>(y) * stride + 3 * x];
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      }
    colour = IMGDESC{bgr.data(), stride, uint32_t(im.width), uint32_t(im.height), 300, 300, MOXC_FMT_COLOUR, 0, 0, nullptr};
    bits.assign(static_cast<size_t>(bstride) * im.height, 0);
    int32_t threshold = 0;
    EXPECT_EQ(BIN_toBilevel(&colour, bits.data(), bstride, &threshold), 0);
    bilevel = colour;
    bilevel.pixels = bits.data();
    bilevel.stride = bstride;
    bilevel.format = MOXC_FMT_BILEVEL;
  }
};

// A compact page record of the page: a DAOF with the blocks as horizontal text regions (and the
// photograph as a picture), through PREC_compressCompact with the compact options of a job.
inline Bytes compactRecord(const PagePlan& s, const Rendered& r, int32_t* status, uint32_t quality = 30,
                           uint32_t halve = 1) {
  LibraryPage lp(r.page);
  cmpfix::Daof d(s.width, s.height);
  for (const CMP_BOX& b : r.boxes) d.add(b.x, b.y, b.w, b.h);
  if (s.photo) d.add(s.photoX, s.photoY, s.photoW, s.photoH, DAOF_KIND_PICTURE);
  const uint64_t size = std::max<uint64_t>(uint64_t(lp.colour.stride) * s.height / 32 + 0x200000, 0x800000);
  Bytes rec(size);
  EXPECT_EQ(PREC_init(rec.data(), size, 2), 0);
  EXPECT_EQ(PREC_putPart(rec.data(), size, 1, d.data()), 0);
  PREC_COMPACTREQ req{};
  req.quality = quality;
  req.halve = halve;
  *status = PREC_compressCompact(rec.data(), size, &lp.colour, &lp.bilevel, &req);
  rec.resize(rdLe32(&rec[8]));
  return rec;
}

// The words tesseract reads from a rendered page, separated by single spaces.
inline std::string ocrWords(const std::string& ppm) {
  const std::string text = testutil::run("(tesseract '" + ppm + "' - --dpi 300 2>/dev/null)");
  std::string words;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) words += c;
    else if (!words.empty() && words.back() != ' ') words += ' ';
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

inline double psnr(const Image& a, const Image& b, const CMP_BOX& box) {
  double se = 0;
  int64_t n = 0;
  for (int32_t y = box.y; y < box.y + box.h; ++y)
    for (int32_t x = box.x; x < box.x + box.w; ++x) {
      const Rgb p = a.at(x, y), q = b.at(x, y);
      for (int k = 0; k < 3; ++k) se += double(p[k] - q[k]) * (p[k] - q[k]);
      n += 3;
    }
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * n / se);
}

}  // namespace cmppages

namespace cmppages {

struct Item {
  uint32_t type;
  uint32_t record;  // owning record index
  const uint8_t* body;
};

// The compact-coded DAOF of slot 1 and its items, in record order.
inline const uint8_t* compactDaof(const Bytes& rec) { return &rec[rdLe32(&rec[48 + 16 + 12])]; }

inline std::vector<Item> items(const Bytes& rec) {
  std::vector<Item> out;
  const uint8_t* d = compactDaof(rec);
  const uint32_t used = rdLe32(d), n = rdLe16(d + 4);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t off = rdLe32(d + 16 + 48 * i + 24), k = 0; off && off + 16 <= used && k < 64;
         off = rdLe32(d + off + 8), ++k)
      out.push_back(Item{rdLe32(d + off), i, d + rdLe32(d + off + 4)});
  return out;
}

// The background item's JPEG decoded by djpeg.
inline Image background(const Bytes& rec, const std::string& name) {
  for (const Item& it : items(rec)) {
    if (it.type != CMP_LINK_IMAGE) continue;
    const std::string jpg = tempPath(name + "_bg.jpg"), ppm = tempPath(name + "_bg.ppm");
    testutil::writeFile(jpg, std::string(reinterpret_cast<const char*>(it.body + 16), rdLe32(it.body) - 16));
    testutil::run("djpeg -pnm '" + jpg + "' > '" + ppm + "'");
    return readPnm(ppm);
  }
  return Image{};
}

}  // namespace cmppages
