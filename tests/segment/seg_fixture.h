// tests/segment/seg_fixture.h: bilevel test pages for the segmentation tests: text rendered by
// ImageMagick with a DejaVu font into the build directory, read back from PBM, and the
// independent projections the engine's lines and characters are compared with.
#pragma once
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "segment/seg.h"

struct Page {
  int32_t width = 0, height = 0, stride = 0, dpi = 300;
  std::vector<uint8_t> bits;

  bool ink(int32_t x, int32_t y) const { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; }
  void set(int32_t x, int32_t y) { bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8)); }
  SEG_IMAGE image() const { return SEG_IMAGE{bits.data(), stride, width, height, dpi}; }
};

inline Page blankPage(int32_t width, int32_t height, int32_t dpi) {
  Page p;
  p.width = width, p.height = height, p.dpi = dpi, p.stride = (width + 7) / 8;
  p.bits.assign(size_t(p.stride) * height, 0);
  return p;
}

inline Page readPbm(const std::string& path) {
  Page p;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> p.width >> p.height;
  in.get();
  if (magic != "P4" || p.width < 1 || p.height < 1) return Page{};
  p.stride = (p.width + 7) / 8;
  p.bits.resize(size_t(p.stride) * p.height);
  in.read(reinterpret_cast<char*>(p.bits.data()), std::streamsize(p.bits.size()));
  return in ? p : Page{};
}

// Renders lines of text (no quotes in them) at 300 dpi, DejaVu Sans unless another font is named; extra: ImageMagick
// operators applied after rendering (a rotation, say). The page is cached by name in the build dir.
inline Page renderText(const std::string& name, const std::vector<std::string>& lines, int pointSize,
                       const std::string& extra = "",
                       const std::string& font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") {
  // One folder per process: ctest runs test cases side by side, some rendering the same page.
  const std::string dir = std::string(MOXCV2_BINARY_DIR) + "/segment_data/" + std::to_string(getpid());
  const std::string path = dir + "/" + name + ".pbm";
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\\n" : "") + lines[i];
  std::ostringstream cmd;
  cmd << "mkdir -p '" << dir << "' && /usr/bin/convert -density 300 -font " << font << " -pointsize " << pointSize
      << " -interline-spacing 12 -bordercolor white -border 40 label:'" << text << "' " << extra
      << " -bordercolor white -border 30 -threshold 50% -monochrome '" << path << "'";
  if (std::system(cmd.str().c_str()) != 0) {
    ADD_FAILURE() << "convert failed: " << cmd.str();
    return Page{};
  }
  return readPbm(path);
}

struct Band {
  int32_t first, last;  // inclusive
};

// Runs of rows with ink in columns x0..x1 between rows y0..y1.
inline std::vector<Band> rowRuns(const Page& p, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  std::vector<Band> out;
  int32_t start = -1;
  for (int32_t y = y0; y <= y1 + 1; ++y) {
    bool any = false;
    for (int32_t x = x0; y <= y1 && x <= x1 && !any; ++x) any = p.ink(x, y);
    if (any && start < 0) start = y;
    if (!any && start >= 0) out.push_back({start, y - 1}), start = -1;
  }
  return out;
}

// Runs of columns with ink in rows y0..y1 between columns x0..x1.
inline std::vector<Band> columnRuns(const Page& p, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  std::vector<Band> out;
  int32_t start = -1;
  for (int32_t x = x0; x <= x1 + 1; ++x) {
    bool any = false;
    for (int32_t y = y0; x <= x1 && y <= y1 && !any; ++y) any = p.ink(x, y);
    if (any && start < 0) start = x;
    if (!any && start >= 0) out.push_back({start, x - 1}), start = -1;
  }
  return out;
}

// One area with its projection buffer, driving the engine the way its callers do: find a line,
// cut it, keep going while there is something.
struct Engine {
  SEG_AREA* area = nullptr;
  std::vector<uint8_t> proj;

  explicit Engine(uint64_t size = SEG_areaSize(-1, -1, -1, -1)) { area = SEG_createArea(size); }
  ~Engine() { SEG_releaseArea(area); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int32_t start(const SEG_IMAGE& im, SEG_RECT rect, SEG_OPTIONS opt, uint8_t keep = 1) {
    SEG_THRESHOLDS th{};
    if (const int32_t e = SEG_setRegion(area, &im, &rect, &opt, &th)) return e;
    proj.assign(SEG_projectionSize(&im) + 8, 0);
    SEG_LINEBUF buf{proj.data(), 0, proj.size()};
    return SEG_startLines(area, &buf, keep);
  }

  // Lines found and cut; a cut that gives nothing drops its line, as the compact composer does.
  std::vector<SEG_LINE*> run(uint8_t fast = 0, int32_t* endStatus = nullptr) {
    std::vector<SEG_LINE*> lines;
    for (int guard = 0; guard < 10000; ++guard) {
      SEG_LINE* line = SEG_findNextLine(area);
      if (!line) {
        if (SEG_lastStatus(area) == SEG_JOIN_FAILED) continue;
        break;
      }
      if (!SEG_cutLine(line, fast)) {
        const int32_t st = SEG_lastStatus(area);
        SEG_deleteNode(line);
        if (st == SEG_NOTHING || st == SEG_NOISE) continue;
        break;
      }
      lines.push_back(line);
    }
    if (endStatus) *endStatus = SEG_lastStatus(area);
    return lines;
  }
};

inline std::vector<SEG_CHAR*> charsOf(const SEG_LINE* line) {
  std::vector<SEG_CHAR*> out;
  for (SEG_CHAR* c = SEG_firstChar(line); c && out.size() < 100000; c = SEG_nextChar(c)) out.push_back(c);
  return out;
}

// The two callers' option blocks.
inline SEG_OPTIONS composerOptions(uint8_t orientation) {
  SEG_OPTIONS o;
  std::memset(&o, 1, sizeof o);
  o.orientation = orientation;
  o.extraWords = 255;
  o.cutter = 255;
  o.minSize = o.maxSize = 0;
  std::memset(o.reserved, 0, sizeof o.reserved);
  std::memset(o.reserved2, 0, sizeof o.reserved2);
  return o;
}

inline SEG_OPTIONS classifierOptions(int32_t regionWidth) {
  SEG_OPTIONS o{};
  o.strips = uint8_t(std::clamp(regionWidth / 250, 1, 6));
  return o;
}
