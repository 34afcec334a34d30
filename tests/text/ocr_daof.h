// tests/text/ocr_daof.h: DAOFs that carry hand-made OCR results laid out as the engine drivers
// lay them out (a type-1 block per text region), page records around them, and word layouts
// whose boxes follow a font's advance widths, for the text writers and the PDF text layer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "layout/daof.h"
#include "pdf/ocrresult.h"
#include "platform/le.h"
#include "tests/daof/daof_build.h"

namespace ocrtest {

struct Char {
  uint16_t code;
  uint16_t x = 0, y = 0, w = 10, h = 10;
  uint16_t size = 0;  // half points
};
struct Line {
  std::vector<Char> chars;
  int16_t spacing = 0;
};
struct Region {
  uint8_t engine;
  uint8_t direction = 1;
  std::vector<Line> lines;
  uint16_t kind = DAOF_KIND_TEXT;
};

inline std::vector<uint8_t> resultBody(const Region& r) {
  uint32_t chars = 0;
  for (const Line& l : r.lines) chars += static_cast<uint32_t>(l.chars.size());
  const uint32_t n = 1;
  std::vector<uint8_t> b(OCRR_O_FIRST_LINE + OCRR_LINE_BYTES * r.lines.size() + (24 + 4 * n) * chars);
  wrLe32(b.data(), static_cast<uint32_t>(b.size()));
  wrLe16(b.data() + OCRR_O_LINES, static_cast<uint16_t>(r.lines.size()));
  wrLe16(b.data() + OCRR_O_CANDIDATES, n);
  size_t at = OCRR_O_FIRST_LINE + OCRR_LINE_BYTES * r.lines.size();
  for (size_t i = 0; i < r.lines.size(); ++i) {
    uint8_t* l = b.data() + OCRR_O_FIRST_LINE + OCRR_LINE_BYTES * i;
    wrLe16(l + OCRR_L_CHARS, static_cast<uint16_t>(r.lines[i].chars.size()));
    wrLe16(l + OCRR_L_SPACING, static_cast<uint16_t>(r.lines[i].spacing));
    for (const Char& c : r.lines[i].chars) {
      uint8_t* p = b.data() + at;
      wrLe16(p + OCRR_C_X, c.x);
      wrLe16(p + OCRR_C_Y, c.y);
      wrLe16(p + OCRR_C_WIDTH, c.w);
      wrLe16(p + OCRR_C_HEIGHT, c.h);
      wrLe16(p + OCRR_C_SIZE, c.size);
      wrLe16(p + OCRR_C_CANDIDATES, c.code);
      at += 24 + 4 * n;
    }
  }
  return b;
}

// A page record (kind 14) with one text record per region, each with its result block.
inline std::vector<uint8_t> daofOf(const std::vector<Region>& regions, uint16_t width = 2400,
                                   uint16_t height = 1200, uint16_t dpi = 300) {
  std::vector<TestRecord> recs{{DAOF_KIND_AREA, static_cast<uint16_t>(regions.size())}};
  std::vector<std::vector<uint8_t>> bodies;
  uint32_t extra = 0;
  for (const Region& r : regions) {
    recs.push_back({r.kind, 0});
    bodies.push_back(resultBody(r));
    extra += 16 + DAOF_round4(static_cast<uint32_t>(bodies.back().size()));
  }
  std::vector<uint8_t> d = buildDaof(recs, extra);
  wrLe16(d.data() + DAOF_H_WIDTH, width);
  wrLe16(d.data() + DAOF_H_HEIGHT, height);
  wrLe16(d.data() + DAOF_H_XDPI, dpi);
  wrLe16(DAOF_record(d.data(), 0) + DAOF_R_WIDTH, width);
  wrLe16(DAOF_record(d.data(), 0) + DAOF_R_HEIGHT, height);
  uint32_t at = static_cast<uint32_t>(DAOF_recordsEnd(static_cast<uint32_t>(recs.size())));
  for (size_t i = 0; i < regions.size(); ++i) {
    uint8_t* rec = DAOF_record(d.data(), static_cast<uint32_t>(i + 1));
    rec[DAOF_R_TEXT_ENGINE] = regions[i].engine;
    rec[DAOF_R_TEXT_DIRECTION] = regions[i].direction;
    addBlock(d, static_cast<uint32_t>(i + 1), at, DAOF_BLOCK_OCR, static_cast<uint32_t>(bodies[i].size()));
    std::copy(bodies[i].begin(), bodies[i].end(), d.begin() + at + 16);
    at += 16 + DAOF_round4(static_cast<uint32_t>(bodies[i].size()));
  }
  return d;
}

// One line of text whose characters get boxes from advance widths (1/1000 em) at `points` and
// `dpi`, starting at (x, baseline); ascent and descent of the ink as fractions of the em.
inline Line layLine(const std::string& text, const uint16_t* widths1000, double points, int dpi,
                    int x, int baseline) {
  Line line;
  const double px = points * dpi / 72.0;
  double pen = x;
  for (unsigned char c : text) {
    const double adv = widths1000[c] / 1000.0 * px;
    Char ch;
    ch.code = c;
    const bool desc = std::string("gjpqy").find(static_cast<char>(c)) != std::string::npos;
    const bool tall = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string("bdfhklt").find(static_cast<char>(c)) != std::string::npos;
    const double top = tall ? 0.72 : 0.52;
    ch.x = static_cast<uint16_t>(pen + 0.06 * px);
    ch.w = static_cast<uint16_t>(adv > 0.12 * px ? adv - 0.12 * px : 1);
    ch.y = static_cast<uint16_t>(baseline - top * px);
    ch.h = static_cast<uint16_t>((desc ? (top + 0.21) : top) * px);
    if (c == ' ') ch.y = static_cast<uint16_t>(baseline - 0.1 * px), ch.h = 1;
    ch.size = static_cast<uint16_t>(points * 2);
    line.chars.push_back(ch);
    pen += adv;
  }
  return line;
}

// A page record of one page: a white one-bit image of the DAOF's size in slot 0 (omitted when
// `image` is false) and the DAOF as an OCR-carrying part in slot 1; `rotation` is the record's
// rotation code.
inline std::vector<uint8_t> pageRecord(const std::vector<uint8_t>& daof, bool image = true,
                                       uint8_t rotation = 0) {
  std::vector<uint8_t> b(96, 0);
  wrLe32(&b[0], 0x4D4F5800);
  wrLe32(&b[4], 1);
  wrLe32(&b[16], 1);
  wrLe32(&b[32], 3);
  b[42] = rotation;
  for (int s = 0; s < 3; ++s) wrLe32(&b[48 + 16 * s + 4], 0xFFFFFFFFu);
  auto add = [&b](int slot, uint32_t kind, uint32_t type, std::vector<uint8_t> part) {
    part.resize((part.size() + 3) & ~size_t(3));
    wrLe32(&b[48 + 16 * slot], kind);
    wrLe32(&b[48 + 16 * slot + 4], type);
    wrLe32(&b[48 + 16 * slot + 12], static_cast<uint32_t>(b.size()));
    b.insert(b.end(), part.begin(), part.end());
  };
  const uint16_t w = rdLe16(daof.data() + DAOF_H_WIDTH), h = rdLe16(daof.data() + DAOF_H_HEIGHT);
  const uint16_t dpi = rdLe16(daof.data() + DAOF_H_XDPI);
  bool turned = rotation == 1 || rotation == 3;
  const uint16_t iw = turned ? h : w, ih = turned ? w : h;
  if (image) {
    const uint32_t stride = (iw + 7) / 8;
    std::vector<uint8_t> p(24 + static_cast<size_t>(stride) * ih, 0);
    wrLe16(&p[4], 24);
    wrLe16(&p[6], iw);
    wrLe16(&p[8], ih);
    wrLe16(&p[10], 1);
    wrLe16(&p[16], 1);
    wrLe16(&p[20], dpi);
    wrLe16(&p[22], dpi);
    wrLe32(&p[0], static_cast<uint32_t>((p.size() + 3) & ~size_t(3)));
    add(0, 1, 258, p);
  }
  add(1, 3, 0, daof);
  wrLe32(&b[8], static_cast<uint32_t>(b.size()));
  return b;
}

// Helvetica's advance widths for ASCII (1/1000 em), the metrics a reader uses for the text layer.
inline const uint16_t* helveticaWidths() {
  static uint16_t w[256] = {};
  static bool made = false;
  if (!made) {
    const char* s = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    const uint16_t v[] = {278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278,
                          278, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584,
                          584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556,
                          833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278,
                          278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222,
                          500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,
                          500, 334, 260, 334, 584};
    for (size_t i = 0; s[i]; ++i) w[static_cast<unsigned char>(s[i])] = v[i];
    made = true;
  }
  return w;
}

}  // namespace ocrtest
