// tests/deflate/inputs.h: generated inputs for the deflate and Flate row tests: text, bilevel
// page rows, grey and colour rows, random bytes; all from a seed, nothing read from disk.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace deflate_inputs {

using Bytes = std::vector<uint8_t>;

inline Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// Word salad with punctuation and line breaks: the shape of PDF text and content streams.
inline Bytes text(size_t n, uint32_t seed) {
  static const char* words[] = {"the", "page", "of", "a", "scanned", "document", "is", "converted",
                                "into", "text", "and", "images", "with", "layout", "reading",
                                "order", "BT", "/F1", "12", "Tf", "ET", "0", "1", "Td", "(Hello)",
                                "q", "Q", "cm", "re", "f", "which", "library", "compression"};
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n + 16);
  while (b.size() < n) {
    const std::string w = words[rng() % (sizeof words / sizeof words[0])];
    b.insert(b.end(), w.begin(), w.end());
    const uint32_t r = rng() % 16;
    b.push_back(r == 0 ? '\n' : r == 1 ? '.' : ' ');
  }
  b.resize(n);
  return b;
}

// A bilevel page, 1 = black, leftmost pixel in the top bit: lines of letter-like blobs on white.
inline Bytes bilevelPage(int32_t width, int32_t height, uint32_t seed) {
  const int32_t rowBytes = (width + 7) / 8;
  Bytes b(static_cast<size_t>(rowBytes) * height, 0);
  std::mt19937 rng(seed);
  for (int32_t line = 40; line + 30 < height; line += 50) {
    for (int32_t x = 30; x + 20 < width; x += 12 + static_cast<int32_t>(rng() % 8)) {
      const int32_t w = 4 + static_cast<int32_t>(rng() % 8), h = 14 + static_cast<int32_t>(rng() % 12);
      for (int32_t y = line; y < line + h; ++y) {
        for (int32_t xx = x; xx < x + w; ++xx) {
          if ((rng() & 7) != 0) b[static_cast<size_t>(y) * rowBytes + xx / 8] |= 0x80 >> (xx % 8);
        }
      }
    }
  }
  return b;
}

// Smooth grey (or blue-green-red when channels is 3) rows with some noise.
inline Bytes toneRows(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(static_cast<size_t>(width) * height * channels);
  size_t i = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        const int32_t v = ((x + y) / 4 + c * 40 + static_cast<int32_t>(rng() % 4)) & 0xFF;
        b[i++] = static_cast<uint8_t>(((x / 64 + y / 64) & 1) ? 250 : v);
      }
    }
  }
  return b;
}

}  // namespace deflate_inputs
