// tests/analysis/analysis_fixture.h: pages for the analysis tests: one-bit pages drawn in memory
// (lines of letter-sized blobs at any resolution), PBM pages made by make_pages.sh and the skew
// tests' make_pages.sh, and a job with the real direction recogniser modules bound.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "tests/skew/skew_pages.h"

inline const std::string kModules = std::string(MOXCV2_BINARY_DIR) + "/modules/";
inline std::string directionPagesDir() { return std::string(MOXCV2_BINARY_DIR) + "/analysis-pages"; }

// A one-bit page in a buffer of its own; rows of `stride` bytes (at least (width + 7) / 8).
struct BitPage {
  std::vector<uint8_t> bytes;
  IMGDESC d{};
  BitPage(uint32_t width, uint32_t height, uint32_t xdpi, uint32_t ydpi, int32_t stride = 0) {
    if (stride == 0) stride = static_cast<int32_t>((width + 31) / 32 * 4);
    bytes.assign(static_cast<size_t>(stride) * height + 1, 0);
    d.pixels = bytes.data();
    d.stride = stride;
    d.width = width;
    d.height = height;
    d.xdpi = xdpi;
    d.ydpi = ydpi;
    d.format = MOXC_FMT_BILEVEL;
  }
  uint8_t* row(uint32_t y) { return bytes.data() + static_cast<size_t>(d.stride) * y; }
  void set(uint32_t x, uint32_t y) {
    if (x < d.width && y < d.height) row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  bool get(uint32_t x, uint32_t y) const {
    return (bytes[static_cast<size_t>(d.stride) * y + x / 8] >> (7 - x % 8)) & 1;
  }
  void fill(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x) set(x, y);
  }
  // Lines of "letters" (blobs of letter size at the resolution) with word gaps: enough for the
  // layout engine to find text, at any resolution.
  void drawText(uint32_t lines) {
    const uint32_t unit = d.xdpi / 25 ? d.xdpi / 25 : 1;  // about a millimetre
    const uint32_t lineStep = d.ydpi / 5;
    uint32_t seed = 7;
    for (uint32_t l = 0; l < lines; ++l) {
      const uint32_t y = d.ydpi / 2 + l * lineStep;
      if (y + 3 * unit >= d.height) break;
      for (uint32_t x = d.xdpi / 2; x + 3 * unit < d.width - d.xdpi / 2;) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t w = unit + (seed >> 16) % (2 * unit);
        const uint32_t h = 2 * unit + ((seed >> 8) % 2) * unit;
        fill(x, y + 3 * unit - h, w, h);
        x += w + unit / 2 + ((seed >> 20) % 6 == 0 ? 2 * unit : 0);
      }
    }
  }
};

// A PBM file as a one-bit page with rows of whole 32-bit words; null when it cannot be read.
inline std::unique_ptr<BitPage> loadPage(const std::string& path, uint32_t dpi) {
  TestPage t;
  if (!readPbm(path, t)) return nullptr;
  auto page = std::make_unique<BitPage>(static_cast<uint32_t>(t.width),
                                        static_cast<uint32_t>(t.height), dpi, dpi);
  for (int32_t y = 0; y < t.height; ++y)
    std::copy(t.bits.begin() + static_cast<size_t>(y) * t.stride,
              t.bits.begin() + static_cast<size_t>(y + 1) * t.stride, page->row(y));
  return page;
}

// "name script turn file" lines of make_pages.sh.
struct DirectionCase {
  std::string name, script, file;
  uint32_t turn = 0;  // ImageMagick's clockwise turn of the page
};
inline std::vector<DirectionCase> directionCases(const std::string& dir) {
  std::vector<DirectionCase> cases;
  std::ifstream in(dir + "/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    DirectionCase c;
    if (s >> c.name >> c.script >> c.turn >> c.file) cases.push_back(c);
  }
  return cases;
}

// The language word that binds the recogniser of a script: Latin, Japanese, Chinese.
inline uint32_t languageOf(const std::string& script) {
  if (script == "ja") return 0x1;
  if (script == "zh") return 0x4;
  return 0x2;
}

// Every test starts from a freshly loaded job whose module folder is build/modules/.
class AnalysisJob : public ::testing::Test {
 protected:
  void SetUp() override {
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_changepath(kModules.c_str()), 0);
  }
  void TearDown() override { JOB_resetToLoaded(); }
  // Mode (output type 0) and an open job that drops its pages (state 4), with `options`.
  void open(uint32_t languages, uint32_t options) {
    ASSERT_EQ(MOXC_modeset(0, languages), 0);
    ASSERT_EQ(MOXC_exopen(nullptr, options, 0), 0);
  }
};
