// tests/g4/g4_encode_test.cpp: golden G4 streams where T.6 fixes the bits, argument and capacity
// failures, and rows read only up to their width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/g4_encode.h"
#include "tests/g4/bitmaps.h"

namespace {

using g4bitmaps::Bitmap;
using Bytes = std::vector<uint8_t>;

// Packs a string of '0' and '1' into bytes, zero-padded to an even length as the coder pads.
Bytes packBits(const std::string& bits) {
  // Rounds up to whole 16-bit words, so 26 bits give (26 + 15) / 16 * 2 = 4 bytes and an empty
  // string gives none.
  Bytes out((bits.size() + 15) / 16 * 2, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i & 7));
  }
  return out;
}

// Two 12-bit end-of-line codes back to back; the golden strings leave them out and the tests
// append them.
const std::string EOFB = "000000000001000000000001";

// The descriptor points into b.rows rather than holding a copy, so the bitmap must outlive it and
// its rows must not be reallocated meanwhile.
IMGDESC descOf(Bitmap& b) {
  IMGDESC d{};
  d.pixels = b.rows.data();
  d.stride = static_cast<int32_t>(b.stride());
  d.width = b.width;
  d.height = b.height;
  d.xdpi = d.ydpi = 300;
  d.format = MOXC_FMT_BILEVEL;
  return d;
}

// Codes through G4_encodeImage, whose capacity and length are counted in bytes. A failure comes
// back as an empty vector, which no golden stream equals.
Bytes encode(Bitmap& b) {
  IMGDESC d = descOf(b);
  Bytes out(static_cast<size_t>(b.stride()) * b.height * 16 + 64);
  uint64_t length = 0;
  if (G4_encodeImage(&d, out.data(), out.size(), &length) != 0) return {};
  out.resize(length);
  return out;
}

Bitmap blackRow(uint32_t width) {
  Bitmap b = g4bitmaps::blank(width, 1);
  for (uint32_t x = 0; x < width; ++x) g4bitmaps::setPixel(&b, x, 0);
  return b;
}

// On a white row a1 and b1 both lie at the width, so the whole row is one V0 bit whatever the
// width. Eight rows fill 0xFF and the 24 bits of EOFB follow as 00 10 01, 32 bits that need no
// padding.
TEST(G4Golden, EightWhiteRowsAreEightV0CodesAndEofb) {
  Bitmap b = g4bitmaps::blank(1728, 8);
  EXPECT_EQ(encode(b), (Bytes{0xFF, 0x00, 0x10, 0x01}));
  Bitmap narrow = g4bitmaps::blank(3, 8);
  EXPECT_EQ(encode(narrow), (Bytes{0xFF, 0x00, 0x10, 0x01}));
}

struct GoldenCase {
  const char* name;
  uint32_t blackWidth;  // one all-black row of this width
  std::string bits;     // its codes before EOFB
};

// An all-black first row: horizontal mode, white run 0, then the black run of the width.
const GoldenCase BLACK_ROWS[] = {
    {"w16", 16, "001" "00110101" "0000010111"},
    {"w64", 64, "001" "00110101" "0000001111" "0000110111"},
    {"w2560", 2560, "001" "00110101" "000000011111" "0000110111"},
    {"w2561", 2561, "001" "00110101" "000000011111" "010"},
    {"w5121", 5121, "001" "00110101" "000000011111" "000000011111" "010"},
    {"w1800", 1800, "001" "00110101" "00000001000" "000101"},
};

// Vertical mode cannot apply, because a1 is 0 and b1 is the width, more than 3 pixels away. Runs
// from 64 up need make-up codes and then a terminating code, even for a remainder of 0: 64 is 64 +
// 0, 1800 is 1792 + 8, and 5121 is 2560 + 2560 + 1.
TEST(G4Golden, AllBlackFirstRowCodesAsHorizontalMode) {
  for (const GoldenCase& c : BLACK_ROWS) {
    Bitmap b = blackRow(c.blackWidth);
    // For w16 this is 21 bits of codes and 24 of EOFB, 45 in all, padded to 6 bytes.
    EXPECT_EQ(encode(b), packBits(c.bits + EOFB)) << c.name;
  }
}

TEST(G4Golden, NarrowRowsUseVerticalModesAgainstTheWhiteLine) {
  // Width 3, pixel 2 black: a1 = 2 against b1 = 3 is VL1, a1 = 3 against b1 = 3 is V0.
  Bitmap b = g4bitmaps::blank(3, 1);
  g4bitmaps::setPixel(&b, 2, 0);
  EXPECT_EQ(encode(b), packBits("010" "1" + EOFB));
}

TEST(G4Rows, BitsAfterTheWidthAreIgnored) {
  Bitmap clean = g4bitmaps::blobs(9, 31, 4);
  Bitmap dirty = clean;
  // A row of 9 pixels takes two bytes and only the top bit of the second is a pixel; 0x7F sets the
  // seven bits after it.
  for (uint32_t y = 0; y < dirty.height; ++y) dirty.rows[y * dirty.stride() + 1] |= 0x7F;
  EXPECT_EQ(encode(clean), encode(dirty));
}

TEST(G4Rows, StrideWiderThanTheRowAndUnalignedOutput) {
  Bitmap tight = g4bitmaps::blobs(100, 21, 9);
  const Bytes want = encode(tight);
  const uint32_t stride = tight.stride() + 5;
  // 100 pixels take 13 bytes, so each row here is 18 bytes with 5 of filler. A coder that stepped
  // by the packed width would read 0xEE as pixels and the streams would differ.
  Bytes wide(static_cast<size_t>(stride) * tight.height, 0xEE);
  for (uint32_t y = 0; y < tight.height; ++y) {
    std::copy_n(tight.rows.begin() + y * tight.stride(), tight.stride(), wide.begin() + y * stride);
  }
  // The stream goes to an odd address, which G4_encodeRows has to accept although G4_encodeImage
  // refuses one. The capacity is exactly the stream's size, given in 16-bit words, while the
  // result counts bytes.
  Bytes out(want.size() + 3);
  const int32_t n = G4_encodeRows(wide.data(), static_cast<int32_t>(stride), tight.width,
                                  static_cast<int32_t>(tight.height),
                                  reinterpret_cast<uint16_t*>(out.data() + 1), static_cast<uint32_t>(want.size() / 2));
  ASSERT_EQ(n, static_cast<int32_t>(want.size()));
  EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 1 + n), want);
}

TEST(G4Rows, NeverWritesPastTheCapacity) {
  Bitmap b = g4bitmaps::blobs(333, 40, 2);
  const Bytes want = encode(b);
  ASSERT_GT(want.size(), 16u);
  // Tries every capacity from one word up to the exact size, which the last round reaches because
  // streams have an even length. Only that round may succeed; the shorter ones must report no room
  // and leave the 0xA5 bytes beyond their capacity alone.
  for (uint64_t words = 1; words * 2 <= want.size(); ++words) {
    Bytes out(want.size() + 32, 0xA5);
    const int32_t n = G4_encodeRows(b.rows.data(), static_cast<int32_t>(b.stride()), b.width,
                                    static_cast<int32_t>(b.height), reinterpret_cast<uint16_t*>(out.data()),
                                    static_cast<uint32_t>(words));
    if (words * 2 == want.size()) {
      EXPECT_EQ(n, static_cast<int32_t>(want.size()));
      continue;
    }
    EXPECT_EQ(n, G4_ERR_NO_ROOM) << words;
    for (size_t i = words * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "words " << words << " byte " << i;
  }
}

// Rows whose last mode is horizontal up to the width, or a pass right before it: the b1 search
// must stop at the end markers. The lists are allocated to exactly width + 4 entries so that the
// sanitizer sees any read past them.
TEST(G4Rows, CodeLineStaysInsideExactLists) {
  struct Case {
    // The lists hold the x of each colour change, starting from white, so {10, 30} is black from
    // 10 to 29 and {0} is black from the first pixel on.
    const char* name;
    uint32_t width;
    std::vector<uint32_t> reference, current;  // changes without the end markers
  };
  const Case cases[] = {
      {"horizontal to the end", 40, {}, {10, 30}},
      {"horizontal after vertical", 40, {5, 9}, {5, 9, 20, 35}},
      {"pass then horizontal", 40, {2, 4}, {20, 39}},
      {"black to the end", 40, {0}, {0}},
      {"vertical to the end", 40, {37}, {38}},
      {"ends on a pass", 40, {10, 20, 30, 36}, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> ref(c.reference), cur(c.current);
    // The coder looks ahead in both lists, so each ends in four entries equal to the width: {10,
    // 30} becomes 10, 30, 40, 40, 40, 40, and an empty reference becomes a white line.
    for (int k = 0; k < 4; ++k) {
      ref.push_back(c.width);
      cur.push_back(c.width);
    }
    uint8_t out[64] = {};
    G4_BITS bits{out, sizeof out, 0, 0, 0, false};
    G4_codeLine(cur.data(), ref.data(), c.width, &bits);
    EXPECT_FALSE(bits.full) << c.name;
    // Bits not yet stored as bytes count too: black coded against black is just two V0 codes,
    // which do not fill a byte.
    EXPECT_GT(bits.used * 8 + bits.count, 0u) << c.name;
  }
}

// One white row is a V0 bit and EOFB, 25 bits or 4 bytes after padding, so 2 bytes are a valid
// capacity but too few. The length starts at 99 to show that a failure resets it to 0.
TEST(G4Image, TwoByteBufferIsTooSmall) {
  Bitmap b = g4bitmaps::blank(8, 1);
  IMGDESC d = descOf(b);
  alignas(2) uint8_t out[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  uint64_t length = 99;
  EXPECT_EQ(G4_encodeImage(&d, out, 2, &length), -101);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(out[2], 0xA5);
  EXPECT_EQ(out[3], 0xA5);
}

TEST(G4Image, FormatsTakenAndRefused) {
  struct Case {
    uint32_t format;
    int32_t want;
  };
  const Case cases[] = {
      {33, 0}, {1, 0}, {33 | 0x200 | 0x400 | 0x800, 0}, {33 | 0x10000, 0}, {0x101, 0}, {0x1C1, 0},
      {0x41, -104}, {8, -104}, {136, -104}, {452, -104}, {0x103, -104}, {0, -104},
  };
  Bitmap b = g4bitmaps::blobs(20, 5, 1);
  // Everything but the format is valid here, so the result depends on the format alone.
  for (const Case& c : cases) {
    IMGDESC d = descOf(b);
    d.format = c.format;
    alignas(2) uint8_t out[256];
    uint64_t length = 0;
    EXPECT_EQ(G4_encodeImage(&d, out, sizeof out, &length), c.want) << std::hex << c.format;
  }
}

TEST(G4Image, BadArgumentsAre104) {
  Bitmap b = g4bitmaps::blobs(20, 5, 1);
  // Two bytes more than the capacity passed, so that the odd buffer, which starts at out + 1,
  // still lies inside the array.
  alignas(2) uint8_t out[258];
  uint64_t length = 0;
  struct Case {
    const char* name;
    void (*spoil)(IMGDESC*);
    uint8_t* out;
    uint64_t capacity;
    bool nullLength;
  };
  // Each case breaks one argument of an otherwise valid call. 20 pixels need a stride of 3, so 2
  // is too short and -3 is wrong only in its sign. A capacity of 1 cannot hold a single 16-bit
  // word and counts as a bad argument, unlike the 2 bytes above, which give -101.
  const Case cases[] = {
      {"no pixels", [](IMGDESC* d) { d->pixels = nullptr; }, out, 256, false},
      {"width 0", [](IMGDESC* d) { d->width = 0; }, out, 256, false},
      {"height 0", [](IMGDESC* d) { d->height = 0; }, out, 256, false},
      {"stride below the width", [](IMGDESC* d) { d->stride = 2; }, out, 256, false},
      {"negative stride", [](IMGDESC* d) { d->stride = -3; }, out, 256, false},
      {"huge height", [](IMGDESC* d) { d->height = 0x80000000u; }, out, 256, false},
      {"odd buffer", [](IMGDESC*) {}, out + 1, 256, false},
      {"capacity 1", [](IMGDESC*) {}, out, 1, false},
      {"no buffer", [](IMGDESC*) {}, nullptr, 256, false},
      {"no length", [](IMGDESC*) {}, out, 256, true},
  };
  for (const Case& c : cases) {
    // A fresh descriptor for each case, so that one case's damage does not carry over into the
    // next.
    IMGDESC d = descOf(b);
    c.spoil(&d);
    EXPECT_EQ(G4_encodeImage(&d, c.out, c.capacity, c.nullLength ? nullptr : &length), -104) << c.name;
  }
  EXPECT_EQ(G4_encodeImage(nullptr, out, 256, &length), -104);
  // The row coder checks the stride itself: 2 bytes cannot hold 20 pixels.
  EXPECT_EQ(G4_encodeRows(b.rows.data(), 2, 20, 5, reinterpret_cast<uint16_t*>(out), 128), G4_ERR_ARGUMENT);
}

}  // namespace
