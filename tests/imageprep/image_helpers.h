// tests/imageprep/image_helpers.h: small image helpers shared by the image-preparation tests:
// a seeded generator, unpacking and packing of 1-, 4-, 8- and 24-bit rows.
#pragma once
#include <cstdint>
#include <vector>

// SplitMix64: the state advances by a fixed step and the output is a mixed copy of it. Equal seeds
// give equal sequences with any standard library, which keeps the test pages reproducible; one
// extra draw shifts everything after it.
struct TestRng {
  uint64_t state;
  explicit TestRng(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // Takes the top 53 bits and scales them by 2^-53, which a double holds exactly. The result can
  // be 0 but never reaches 1.
  double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
};

// One value a pixel (24-bit pixels as 0xRRGGBB with bytes stored B, G, R).
struct Plane {
  int width = 0, height = 0;
  std::vector<uint32_t> v;
  // There is no bounds check: an x equal to width lands on the start of the next row.
  uint32_t at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
  uint32_t& at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
};

// The leftmost pixel is in the highest bits: at one bit, x = 10 is bit 5 of byte 1, and at four
// bits an even x is the high nibble. Any depth other than 1, 4 or 8 is read as 24-bit.
inline uint32_t getPixel(const uint8_t* p, int stride, int bits, int x, int y) {
  const uint8_t* row = p + static_cast<int64_t>(y) * stride;
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 15u) : (row[x >> 1] >> 4);
    case 8: return row[x];
    default: return row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<uint32_t>(row[3 * x + 2]) << 16);
  }
}

// Changes only the bits of its own pixel and is the exact inverse of getPixel. At one bit any
// non-zero value sets the pixel; at the other depths excess high bits are dropped.
inline void setPixel(uint8_t* p, int stride, int bits, int x, int y, uint32_t value) {
  uint8_t* row = p + static_cast<int64_t>(y) * stride;
  switch (bits) {
    case 1: {
      const uint8_t m = static_cast<uint8_t>(0x80u >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>(value ? (row[x >> 3] | m) : (row[x >> 3] & ~m));
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (value & 15));
      else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((value & 15) << 4));
      break;
    case 8: row[x] = static_cast<uint8_t>(value); break;
    default:
      row[3 * x] = static_cast<uint8_t>(value);
      row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
  }
}

inline Plane unpack(const uint8_t* p, int stride, int bits, int width, int height) {
  Plane pl;
  pl.width = width, pl.height = height;
  pl.v.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pl.at(x, y) = getPixel(p, stride, bits, x, y);
  return pl;
}

// Rows of `stride` bytes, everything behind the pixels zero.
inline std::vector<uint8_t> pack(const Plane& pl, int stride, int bits) {
  // The stride must be at least rowBytesOf(width, bits), or the last pixels of a row would spill
  // into the next one.
  std::vector<uint8_t> out(static_cast<size_t>(stride) * pl.height, 0);
  for (int y = 0; y < pl.height; ++y)
    for (int x = 0; x < pl.width; ++x) setPixel(out.data(), stride, bits, x, y, pl.at(x, y));
  return out;
}

// Rounds up to whole bytes without aligning further: 9 pixels at one bit take 2 bytes, 7 at four
// bits take 4.
inline int rowBytesOf(int width, int bits) { return (width * bits + 7) / 8; }
