// tests/g4/bitmaps.h: the bitmaps the G4 tests and benchmark code: patterns made here and the
// CCITT test pages of jbigkit-testdata, decoded with jbgtopbm into the build folder.
#pragma once
#include <cctype>
#include <cstdint>
#include <string>

#include "tests/g4/tiff_peer.h"
#include "tests/support/testutil.h"

namespace g4bitmaps {

using tiffpeer::Bitmap;

inline void setPixel(Bitmap* b, uint32_t x, uint32_t y) {
  b->rows[static_cast<size_t>(y) * b->stride() + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

inline Bitmap blank(uint32_t width, uint32_t height) {
  Bitmap b;
  b.width = width;
  b.height = height;
  b.rows.assign(static_cast<size_t>(b.stride()) * height, 0);
  return b;
}

// Pseudo-random blobs of black over white: runs of every length from 1 to about 60.
inline Bitmap blobs(uint32_t width, uint32_t height, uint32_t seed) {
  Bitmap b = blank(width, height);
  uint32_t s = seed * 2654435761u + 1;
  auto next = [&s] { s = s * 1103515245u + 12345u; return s >> 8; };
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t x = next() % 8;
    while (x < width) {
      const uint32_t black = 1 + next() % (y % 3 == 0 ? 4 : 40);
      for (uint32_t k = 0; k < black && x < width; ++k, ++x) setPixel(&b, x, y);
      x += 1 + next() % 50;
    }
  }
  return b;
}

// Squares of `cell` pixels, alternating colour.
inline Bitmap checkerboard(uint32_t width, uint32_t height, uint32_t cell) {
  Bitmap b = blank(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (((x / cell) + (y / cell)) & 1) setPixel(&b, x, y);
    }
  }
  return b;
}

// Rows with a run of `run` pixels of either colour, at the row start, inside and at the end.
inline Bitmap longRuns(uint32_t run) {
  const uint32_t width = run + 13;
  Bitmap b = blank(width, 6);
  for (uint32_t x = run; x < width; ++x) setPixel(&b, x, 0);  // white run, then black
  for (uint32_t x = 0; x < run; ++x) setPixel(&b, x, 1);      // black run, then white
  for (uint32_t x = 0; x < width; ++x) {
    if (x < 5 || x >= run + 5) setPixel(&b, x, 2);             // white run inside black
    if (x >= 5 && x < run + 5) setPixel(&b, x, 3);              // black run inside white
    setPixel(&b, x, 4);                                         // all black
  }
  return b;
}

// A binary PBM (P4) file; an empty bitmap when it cannot be read.
inline Bitmap readPbm(const std::string& path) {
  const std::string s = testutil::readFile(path);
  size_t p = 0;
  auto token = [&]() -> std::string {
    for (;;) {
      while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
      if (p < s.size() && s[p] == '#') {
        while (p < s.size() && s[p] != '\n') ++p;
        continue;
      }
      break;
    }
    const size_t start = p;
    while (p < s.size() && !std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    return s.substr(start, p - start);
  };
  if (token() != "P4") return {};
  const std::string w = token();
  const std::string h = token();
  if (w.empty() || h.empty()) return {};
  ++p;  // the one white-space byte before the pixels
  Bitmap b = blank(static_cast<uint32_t>(std::stoul(w)), static_cast<uint32_t>(std::stoul(h)));
  if (s.size() < p + b.rows.size()) return {};
  std::copy(s.begin() + static_cast<long>(p), s.begin() + static_cast<long>(p + b.rows.size()), b.rows.begin());
  return b;
}

inline constexpr int CCITT_PAGE_COUNT = 8;

// CCITT test page 1 to 8, decoded once into `folder`; an empty bitmap when jbgtopbm or the
// test data are missing.
inline Bitmap ccittPage(int page, const std::string& folder) {
  const std::string jbg = "/usr/share/jbigkit-testdata/ccitt" + std::to_string(page) + ".jbg";
  const std::string pbm = folder + "/ccitt" + std::to_string(page) + ".pbm";
  Bitmap b = readPbm(pbm);
  if (!b.rows.empty()) return b;
  int status = -1;
  testutil::run("mkdir -p '" + folder + "' && jbgtopbm '" + jbg + "' '" + pbm + "'", &status);
  if (status != 0) return {};
  return readPbm(pbm);
}

}  // namespace g4bitmaps
