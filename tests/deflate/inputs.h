// tests/deflate/inputs.h: generated inputs for the deflate and Flate row tests and the deflate
// benchmark: text, bilevel page rows, grey and colour rows, grey scan rows, random bytes; all
// from a seed, nothing read from disk.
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

// A bilevel page, 1 = black, leftmost pixel in the top bit: lines of glyph-like shapes (solid
// strokes with ragged edges) on white, as a scanned text page looks.
inline Bytes bilevelPage(int32_t width, int32_t height, uint32_t seed) {
  const int32_t rowBytes = (width + 7) / 8;
  Bytes b(static_cast<size_t>(rowBytes) * height, 0);
  std::mt19937 rng(seed);
  auto set = [&](int32_t x, int32_t y) {
    if (x >= 0 && x < width && y >= 0 && y < height) b[static_cast<size_t>(y) * rowBytes + x / 8] |= 0x80 >> (x % 8);
  };
  const int32_t pitch = 48, glyphH = 26, margin = width / 12;
  for (int32_t line = margin; line + pitch < height - margin; line += pitch) {
    for (int32_t x = margin; x + 24 < width - margin; x += 18 + static_cast<int32_t>(rng() % 6)) {
      if (rng() % 7 == 0) x += 12;  // word gap
      // Two or three strokes per glyph: vertical stems, a bar, a diagonal.
      const int32_t strokes = 2 + static_cast<int32_t>(rng() % 2);
      for (int32_t k = 0; k < strokes; ++k) {
        const uint32_t kind = rng() % 3;
        const int32_t ox = x + static_cast<int32_t>(rng() % 12), top = line + static_cast<int32_t>(rng() % 6);
        for (int32_t t = 0; t < glyphH - (top - line); ++t) {
          const int32_t ragged = (rng() % 5 == 0) ? 1 : 0;
          for (int32_t w = -ragged; w < 3 + ragged; ++w) {
            if (kind == 0) set(ox + w, top + t);
            else if (kind == 1 && t < 14) set(x + t, line + glyphH / 2 + w);
            else if (kind == 2) set(ox + t / 3 + w, top + t);
          }
        }
      }
    }
  }
  return b;
}

// Photo-like grey (or blue-green-red when channels is 3) rows: smooth shading with sensor noise.
inline Bytes toneRows(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(static_cast<size_t>(width) * height * channels);
  size_t i = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        const int32_t smooth = 128 + ((x * (c + 1) / 7 + y / 5) % 96) - 48 + ((x / 40 + y / 30) % 2) * 30;
        const int32_t v = smooth + static_cast<int32_t>(rng() % 5) - 2;
        b[i++] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return b;
}

// Grey scan rows with sensor noise (+-3 around paper 245 and ink 30), lines of text-like strokes
// and a block of shading: what a scanner hands over for a grey page.
inline Bytes noisyScanRows(int32_t width, int32_t height, uint32_t seed) {
  Bytes b(static_cast<size_t>(width) * height);
  uint32_t s = seed;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      s = s * 1103515245u + 12345;
      const int32_t noise = static_cast<int32_t>((s >> 16) & 7) - 3;
      const bool photo = x > width / 8 && x < width * 5 / 8 && y > height * 4 / 7 && y < height * 6 / 7;
      const bool ink = !photo && (y % 60) < 30 && ((x * 7 + y * 3) % 23) < 5 && x > width / 12 && x < width * 11 / 12;
      int32_t v = ink ? 30 + noise : 245 + noise;
      if (photo) v = (x * 2 + y * 3) % 200 + 30 + noise;
      b[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return b;
}

// Clean grey text rows: two grey levels, paper and ink, with glyph-like strokes whose edges are
// anti-aliased (one intermediate level), as a cleaned-up or rendered page holds.
inline Bytes cleanTextRows(int32_t width, int32_t height, uint32_t seed) {
  const Bytes bits = bilevelPage(width, height, seed);
  const int32_t rowBytes = (width + 7) / 8;
  Bytes b(static_cast<size_t>(width) * height, 250);
  auto ink = [&](int32_t x, int32_t y) {
    return x >= 0 && x < width && ((bits[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1);
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (ink(x, y)) b[static_cast<size_t>(y) * width + x] = 20;
      else if (ink(x - 1, y) || ink(x + 1, y)) b[static_cast<size_t>(y) * width + x] = 140;
    }
  }
  return b;
}

}  // namespace deflate_inputs
