// tests/jpeg/jpeg_golden_test.cpp: the encoder's output bytes for a fixed set of inputs, as
// hashes taken from an earlier, checked build. Speed work on the input stage, transform or
// entropy coder must not change a single byte; any change shows here with the case that moved.
#include <gtest/gtest.h>

#include <cstdio>

#include "jpeg_helpers.h"

namespace {

// Rows are filled by position and the first six fields share one type, so a swapped pair still
// compiles. Quality comes before sampling here, unlike in the encoder test's IdentityCase. The
// flat flag stands last with a default, which lets the photo-like rows leave it out.
struct GoldenCase {
  // Sampling is packed one byte per component, horizontal factor in the high nibble. For three
  // components the top byte of the six digits belongs to the first: 0x121111 keeps its full width
  // and halves chroma vertically, 0x411111 quarters chroma horizontally.
  uint32_t width, height, components, quality, sampling, smoothing;
  bool rgb;
  uint64_t hash;  // FNV-1a of the whole file
  bool flat = false;  // a rendered page of flat tiles instead of makeImage's photo-like one
};

// The 64-bit FNV-1a hash over the bytes in order, so a changed, moved, added or dropped byte shows
// up as a different value, barring a collision. It serves to detect change and says nothing about
// where in the file the change lies.
uint64_t fnv1a(const std::vector<uint8_t>& b) {
  // The standard FNV offset basis, which is also the result for an empty vector. Changing it or
  // the prime below would invalidate every hash in the table.
  uint64_t h = 14695981039346656037ull;
  // The byte is mixed in before the multiplication, which is what makes this FNV-1a and not FNV-1.
  // The product is meant to overflow: unsigned arithmetic keeps the low 64 bits, the same on every
  // platform.
  for (uint8_t x : b) h = (h ^ x) * 1099511628211ull;
  return h;
}

// Widths and heights around the block and MCU edges, every sampling the stages choose between,
// smoothing on and off, and the quality extremes.
constexpr GoldenCase GOLDEN_CASES[] = {
  {1, 1, 1, 90, 0x111111, 0, false, 0x6f8f2156040dc9b5ull},
  {1, 1, 1, 60, 0x111111, 0, false, 0xbac081b4d99c73eeull},
  {1, 1, 3, 60, 0x111111, 0, false, 0xdf721416ac1f5ca7ull},
  {1, 1, 3, 90, 0x111111, 0, false, 0x9e3f25f87bc44b87ull},
  {1, 1, 3, 90, 0x111111, 1, false, 0x9e3f25f87bc44b87ull},
  {1, 1, 3, 60, 0x211111, 0, false, 0x46500dce874ab41bull},
  {1, 1, 3, 90, 0x211111, 0, false, 0xf7c2e440ba557bebull},
  {1, 1, 3, 90, 0x211111, 1, false, 0xf7c2e440ba557bebull},
  {1, 1, 3, 60, 0x221111, 0, false, 0x5105de4fe2ed6bddull},
  {1, 1, 3, 90, 0x221111, 0, false, 0x9ed480e31a5820e5ull},
  {1, 1, 3, 90, 0x221111, 1, false, 0x9ed480e31a5820e5ull},
  {1, 1, 3, 60, 0x121111, 0, false, 0xd18eca596b5e48cull},
  {1, 1, 3, 90, 0x121111, 0, false, 0x80ba51b08cea72aull},
  {1, 1, 3, 90, 0x121111, 1, false, 0x80ba51b08cea72aull},
  {17, 17, 1, 90, 0x111111, 0, false, 0x3f5a1a95de5fb255ull},
  {17, 17, 1, 60, 0x111111, 0, false, 0xa9e629784c0b1fcull},
  {17, 17, 3, 60, 0x111111, 0, false, 0xc0d5832a3032a5f4ull},
  {17, 17, 3, 90, 0x111111, 0, false, 0x5f82b403e1713447ull},
  {17, 17, 3, 90, 0x111111, 1, false, 0x5f82b403e1713447ull},
  {17, 17, 3, 60, 0x211111, 0, false, 0x8e5ff2bc13f3cb66ull},
  {17, 17, 3, 90, 0x211111, 0, false, 0xba68ff43ea99931cull},
  {17, 17, 3, 90, 0x211111, 1, false, 0xe8e933503e367736ull},
  {17, 17, 3, 60, 0x221111, 0, false, 0x70c7235191a0be11ull},
  {17, 17, 3, 90, 0x221111, 0, false, 0xa247c33e76bfe628ull},
  {17, 17, 3, 90, 0x221111, 1, false, 0xad092154db59a9f8ull},
  {17, 17, 3, 60, 0x121111, 0, false, 0xdf776a9269b4b59cull},
  {17, 17, 3, 90, 0x121111, 0, false, 0x8f46246ee192974full},
  {17, 17, 3, 90, 0x121111, 1, false, 0xea9f03671f446dacull},
  {20, 5, 1, 90, 0x111111, 0, false, 0xa2c87376cfd02520ull},
  {20, 5, 1, 60, 0x111111, 0, false, 0x8f52eb9ffe00e36bull},
  {20, 5, 3, 60, 0x111111, 0, false, 0x34269f5dfba45e4eull},
  {20, 5, 3, 90, 0x111111, 0, false, 0x1d5a53c99b8bc2bull},
  {20, 5, 3, 90, 0x111111, 1, false, 0x1d5a53c99b8bc2bull},
  {20, 5, 3, 60, 0x211111, 0, false, 0x48115a4a4fac7264ull},
  {20, 5, 3, 90, 0x211111, 0, false, 0x25f209d70c9152beull},
  {20, 5, 3, 90, 0x211111, 1, false, 0x8da27706d999d76eull},
  {20, 5, 3, 60, 0x221111, 0, false, 0xbbf1e59ee65cbf89ull},
  {20, 5, 3, 90, 0x221111, 0, false, 0xe450873790246695ull},
  {20, 5, 3, 90, 0x221111, 1, false, 0xf247b862831d043full},
  {20, 5, 3, 60, 0x121111, 0, false, 0xd99951995cba33e6ull},
  {20, 5, 3, 90, 0x121111, 0, false, 0xace35eac806a9c1ull},
  {20, 5, 3, 90, 0x121111, 1, false, 0x44f6975d7c799b85ull},
  {64, 16, 1, 90, 0x111111, 0, false, 0x11e103d03afc1948ull},
  {64, 16, 1, 60, 0x111111, 0, false, 0x614480d5a21a3e4aull},
  {64, 16, 3, 60, 0x111111, 0, false, 0xbc2f92e3356e0f33ull},
  {64, 16, 3, 90, 0x111111, 0, false, 0xd9d89ec2f7a6da68ull},
  {64, 16, 3, 90, 0x111111, 1, false, 0xd9d89ec2f7a6da68ull},
  {64, 16, 3, 60, 0x211111, 0, false, 0xf1ad39f9574c6622ull},
  {64, 16, 3, 90, 0x211111, 0, false, 0x4207def91d2d8975ull},
  {64, 16, 3, 90, 0x211111, 1, false, 0x68a91dfe27bebf2eull},
  {64, 16, 3, 60, 0x221111, 0, false, 0xcac97fcfc09d6ab9ull},
  {64, 16, 3, 90, 0x221111, 0, false, 0xd7a49f8a0810c94full},
  {64, 16, 3, 90, 0x221111, 1, false, 0xbad167d933d65fc4ull},
  {64, 16, 3, 60, 0x121111, 0, false, 0x7aa94ed228aca240ull},
  {64, 16, 3, 90, 0x121111, 0, false, 0x18521ae7f884d6aull},
  {64, 16, 3, 90, 0x121111, 1, false, 0xdbc11bc1ad643cceull},
  {333, 47, 1, 90, 0x111111, 0, false, 0x20ce06d5abc9eb06ull},
  {333, 47, 1, 60, 0x111111, 0, false, 0xbbdbd5187a36ca25ull},
  {333, 47, 3, 60, 0x111111, 0, false, 0x8263c77728126d60ull},
  {333, 47, 3, 90, 0x111111, 0, false, 0x57c3527409804a99ull},
  {333, 47, 3, 90, 0x111111, 1, false, 0x57c3527409804a99ull},
  {333, 47, 3, 60, 0x211111, 0, false, 0x55e875b80bdfc303ull},
  {333, 47, 3, 90, 0x211111, 0, false, 0x2ffdaee90e61467dull},
  {333, 47, 3, 90, 0x211111, 1, false, 0x3d22ec6d173f8cdaull},
  {333, 47, 3, 60, 0x221111, 0, false, 0x5543e5fb78fb0141ull},
  {333, 47, 3, 90, 0x221111, 0, false, 0xfc2780bc1067bd9aull},
  {333, 47, 3, 90, 0x221111, 1, false, 0x759b6af5cff721eaull},
  {333, 47, 3, 60, 0x121111, 0, false, 0x7aa3a23e70114969ull},
  {333, 47, 3, 90, 0x121111, 0, false, 0x5dc83510ba4502ebull},
  {333, 47, 3, 90, 0x121111, 1, false, 0x14aadedb9f83ec57ull},
  {250, 130, 1, 90, 0x111111, 0, false, 0x6594b85a95f5e45full},
  {250, 130, 1, 60, 0x111111, 0, false, 0xf148c625344becb5ull},
  {250, 130, 3, 60, 0x111111, 0, false, 0x5571600d766f216bull},
  {250, 130, 3, 90, 0x111111, 0, false, 0x25ac1a4ac8fdf66dull},
  {250, 130, 3, 90, 0x111111, 1, false, 0x25ac1a4ac8fdf66dull},
  {250, 130, 3, 60, 0x211111, 0, false, 0xa6c3a8be6e647d2aull},
  {250, 130, 3, 90, 0x211111, 0, false, 0x8a51bc815f2639f0ull},
  {250, 130, 3, 90, 0x211111, 1, false, 0xcdf43b12d05684f6ull},
  {250, 130, 3, 60, 0x221111, 0, false, 0x594b246efe965701ull},
  {250, 130, 3, 90, 0x221111, 0, false, 0x9f4306772902c798ull},
  {250, 130, 3, 90, 0x221111, 1, false, 0x1d0d885770c230c5ull},
  {250, 130, 3, 60, 0x121111, 0, false, 0xb6426637f1176a1ull},
  {250, 130, 3, 90, 0x121111, 0, false, 0x1601f2f9332cb7c0ull},
  {250, 130, 3, 90, 0x121111, 1, false, 0x1440e313f70e7fcfull},
  {1001, 33, 1, 90, 0x111111, 0, false, 0x507e2329ef4180efull},
  {1001, 33, 1, 60, 0x111111, 0, false, 0xbe53775215f845b5ull},
  {1001, 33, 3, 60, 0x111111, 0, false, 0xd2c6be39c8f2850bull},
  {1001, 33, 3, 90, 0x111111, 0, false, 0x5de888b173a783b5ull},
  {1001, 33, 3, 90, 0x111111, 1, false, 0x5de888b173a783b5ull},
  {1001, 33, 3, 60, 0x211111, 0, false, 0xd42feb9a6a58ca41ull},
  {1001, 33, 3, 90, 0x211111, 0, false, 0xdc05657008045ca1ull},
  {1001, 33, 3, 90, 0x211111, 1, false, 0x382226a6c12ffb70ull},
  {1001, 33, 3, 60, 0x221111, 0, false, 0xb6b36d8059d7a291ull},
  {1001, 33, 3, 90, 0x221111, 0, false, 0x2bb13d7a2826bedaull},
  {1001, 33, 3, 90, 0x221111, 1, false, 0x4e4847d596e195bbull},
  {1001, 33, 3, 60, 0x121111, 0, false, 0xc252da0499ec044eull},
  {1001, 33, 3, 90, 0x121111, 0, false, 0xe584523d1b42f388ull},
  {1001, 33, 3, 90, 0x121111, 1, false, 0xf64a8f5b21110ffull},
  {333, 47, 3, 1, 0x211111, 1, false, 0x86739fc3e21fd728ull},
  {333, 47, 1, 1, 0x111111, 0, false, 0x79439594e2b9f911ull},
  {333, 47, 3, 25, 0x211111, 1, false, 0x6c1e1473911d947dull},
  {333, 47, 1, 25, 0x111111, 0, false, 0xb915852f668054dfull},
  {333, 47, 3, 50, 0x211111, 1, false, 0x84abe199aa024f3dull},
  {333, 47, 1, 50, 0x111111, 0, false, 0x3aecccedb9c08fbdull},
  {333, 47, 3, 75, 0x211111, 1, false, 0xf578a1269a8bb907ull},
  {333, 47, 1, 75, 0x111111, 0, false, 0xa4e5640d84a73e69ull},
  {333, 47, 3, 100, 0x211111, 1, false, 0x55c78c07b1dc3e92ull},
  {333, 47, 1, 100, 0x111111, 0, false, 0x2201bc951390f65dull},
  // Untransformed R, G, B: its components carry the ids R, G, B (the only bytes that differ).
  {250, 130, 3, 90, 0x111111, 0, true, 0xef5c98ca99919a1dull},
  {250, 130, 3, 90, 0x411111, 0, false, 0x3d40c570e36f58acull},
  {250, 130, 3, 90, 0x141111, 1, false, 0xfff4d2a446cc4744ull},
  {64, 16, 1, 60, 0x111111, 0, false, 0x8f9e8f6784c80993ull, true},
  {64, 16, 1, 90, 0x111111, 0, false, 0x19b72aea5167c7c6ull, true},
  {64, 16, 1, 100, 0x111111, 0, false, 0x19e2aa4b4ecb70full, true},
  {64, 16, 3, 60, 0x111111, 0, false, 0x795dae6a84aabd60ull, true},
  {64, 16, 3, 90, 0x111111, 0, false, 0x3221a488200ee770ull, true},
  {64, 16, 3, 100, 0x111111, 0, false, 0x89bcf09e6fc346ccull, true},
  {64, 16, 3, 60, 0x211111, 1, false, 0x10b4585f866f9033ull, true},
  {64, 16, 3, 90, 0x211111, 1, false, 0xe74b089fd28ff571ull, true},
  {64, 16, 3, 100, 0x211111, 1, false, 0xa473bb536022d11full, true},
  {64, 16, 3, 60, 0x211111, 0, false, 0x2e2ea56c9d7d622cull, true},
  {64, 16, 3, 90, 0x211111, 0, false, 0x4eb5ee0025d6205ull, true},
  {64, 16, 3, 100, 0x211111, 0, false, 0x40641cf8512dc1eeull, true},
  {64, 16, 3, 60, 0x221111, 0, false, 0xa7e6d3d119731f74ull, true},
  {64, 16, 3, 90, 0x221111, 0, false, 0x6b6f6c039050c067ull, true},
  {64, 16, 3, 100, 0x221111, 0, false, 0x2a0a6b08ae27243cull, true},
  {250, 130, 1, 60, 0x111111, 0, false, 0x8e90bbf85ea286e2ull, true},
  {250, 130, 1, 90, 0x111111, 0, false, 0xf7de402b92659fa6ull, true},
  {250, 130, 1, 100, 0x111111, 0, false, 0x39be2526d4ef2edaull, true},
  {250, 130, 3, 60, 0x111111, 0, false, 0x535745586d475885ull, true},
  {250, 130, 3, 90, 0x111111, 0, false, 0x651a4cece474e03full, true},
  {250, 130, 3, 100, 0x111111, 0, false, 0x81c0e6c1ebd436c7ull, true},
  {250, 130, 3, 60, 0x211111, 1, false, 0x5145b228f6df6954ull, true},
  {250, 130, 3, 90, 0x211111, 1, false, 0x6a03923d7ef3619ull, true},
  {250, 130, 3, 100, 0x211111, 1, false, 0xf6175f3b3bbf892ull, true},
  {250, 130, 3, 60, 0x211111, 0, false, 0xbbc06c70b4a85f85ull, true},
  {250, 130, 3, 90, 0x211111, 0, false, 0x3c2acc85c0ad0260ull, true},
  {250, 130, 3, 100, 0x211111, 0, false, 0xd0941232b3f35c1cull, true},
  {250, 130, 3, 60, 0x221111, 0, false, 0x4374ed11edea9726ull, true},
  {250, 130, 3, 90, 0x221111, 0, false, 0xfd712a628f0dd46eull, true},
  {250, 130, 3, 100, 0x221111, 0, false, 0x1c3305ea0db1e53aull, true},
  {333, 47, 1, 60, 0x111111, 0, false, 0xd430619f9c13136dull, true},
  {333, 47, 1, 90, 0x111111, 0, false, 0x85748130b648ed33ull, true},
  {333, 47, 1, 100, 0x111111, 0, false, 0x49f0f1be56221f36ull, true},
  {333, 47, 3, 60, 0x111111, 0, false, 0xad94b64faafd5912ull, true},
  {333, 47, 3, 90, 0x111111, 0, false, 0xb28d29401005c7c6ull, true},
  {333, 47, 3, 100, 0x111111, 0, false, 0x7d1ea4234d8b8b96ull, true},
  {333, 47, 3, 60, 0x211111, 1, false, 0x94991bb8b9f610abull, true},
  {333, 47, 3, 90, 0x211111, 1, false, 0xed986224de38a506ull, true},
  {333, 47, 3, 100, 0x211111, 1, false, 0x61f6e278fa9e77d1ull, true},
  {333, 47, 3, 60, 0x211111, 0, false, 0x9263212ef6897cf9ull, true},
  {333, 47, 3, 90, 0x211111, 0, false, 0x3284dbe0f5f55a86ull, true},
  {333, 47, 3, 100, 0x211111, 0, false, 0xb86321b71899f16cull, true},
  {333, 47, 3, 60, 0x221111, 0, false, 0x98cf964d3984c0d4ull, true},
  {333, 47, 3, 90, 0x221111, 0, false, 0xc5669e3d3bf0adfcull, true},
  {333, 47, 3, 100, 0x221111, 0, false, 0xfe18942b23e289ffull, true},
};

// Tiles of one colour each (13 x 11, off the block grid), some of them grey: whole blocks of one
// value in every component, and blocks cut by tile edges.
TestImage makeFlatPage(uint32_t width, uint32_t height, uint32_t components) {
  TestImage img;
  img.width = width;
  img.height = height;
  img.components = components;
  // Rows follow each other without padding, so the stride is exactly the bytes of one row: 250
  // pixels of 3 components give 750.
  img.stride = width * components;
  // Widened before multiplying so that the byte count is worked out in size_t, not in 32 bits. The
  // pixel index below does the same.
  img.pixels.resize(static_cast<size_t>(img.stride) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Integer division gives the tile's column and row, so every pixel of a tile gets the same
      // number. The two large factors spread neighbouring tiles far apart: the top left tile is 0,
      // the one to its right 7919, the one below it 104729. The pixels, and with them the stored
      // hashes, depend on these exact factors.
      uint32_t tile = (x / 13) * 7919 + (y / 11) * 104729;
      // Both factors leave 2 when divided by 3, so a tile is grey exactly when its column plus its
      // row is a multiple of 3. The grey tiles therefore run in diagonals, with coloured ones
      // between them on either side.
      bool grey = tile % 3 == 0;
      // A grey tile takes the low byte of tile * 37 in every component: tile 23757 gives 879009,
      // which is 161 modulo 256. In a coloured tile the multiplication comes before the shift, and
      // both vary with the component. Tile 7919 gives 293003 >> 1, 688953 >> 2 and 1084903 >> 3,
      // whose low bytes are 69, 206 and 188. The shift does not apply to the grey branch.
      for (uint32_t c = 0; c < components; ++c)
        img.pixels[static_cast<size_t>(y) * img.stride + x * components + c] =
            static_cast<uint8_t>(grey ? tile * 37 : tile * (37 + 50 * c) >> (c + 1));
    }
  return img;
}

// Each input is built once and encoded by both code paths, and both results must match the one
// stored hash. The encoder test compares the two paths with each other; here a change that moves
// both in the same way is caught as well.
TEST(JpegGolden, OutputBytesUnchanged) {
  for (const GoldenCase& c : GOLDEN_CASES) {
    // The last argument of makeImage is derived from the size, for instance 333 * 31 + 47 = 10370.
    // It belongs to the input as much as the size does: changing this formula, makeImage or
    // makeFlatPage alters the pixels and makes the stored hashes useless, even with the encoder
    // untouched.
    TestImage img = c.flat ? makeFlatPage(c.width, c.height, c.components)
                           : makeImage(c.width, c.height, c.components, c.width * 31 + c.height);
    for (bool scalar : {false, true}) {
      // Options start from their defaults in every pass, so nothing carries over from the previous
      // case. Settings not assigned below also shape the file, such as the resolution written in
      // its header, so a new default there can move the hashes too.
      EncodeOptions o;
      o.quality = c.quality;
      o.sampling = c.sampling;
      // Smoothing averages chroma as it is reduced, so at 0x111111 the rows with 0 and 1 hold the
      // same hash. At 17 x 17 and 0x211111 the hashes differ. The 1 x 1 rows agree at every
      // sampling, as a single pixel has no differing neighbour to be averaged with.
      o.smoothing = c.smoothing;
      o.rgb = c.rgb;
      o.scalar = scalar;
      std::vector<uint8_t> j;
      // A failed encoding ends the whole test, because there would be no valid output to hash.
      ASSERT_EQ(encodeImage(img, o, &j), 0u);
      uint64_t h = fnv1a(j);
      // A mismatch does not stop the loop, so one run lists every case that moved and whether the
      // scalar or the SSE2 path did it. The computed hash is printed in hex like the table's
      // entries, without leading zeros, which is why some values there have fewer than 16 digits.
      EXPECT_EQ(h, c.hash) << c.width << "x" << c.height << " components " << c.components << " q"
                           << c.quality << " sampling " << std::hex << c.sampling << std::dec
                           << " smoothing " << c.smoothing << (c.flat ? " flat" : "")
                           << (scalar ? " scalar" : " SSE2")
                           << " got 0x" << std::hex << h;
    }
  }
}

}  // namespace
