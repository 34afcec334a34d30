// tests/imageprep/rotate_golden_test.cpp: golden hashes of turned and rotated images, taken from
// the kernels before their speed work: quarter turns of every format (whole images and windows
// off the origin), and arbitrary angles of every format and sampling, small ones, ones near a
// quarter turn (where the grey kernel walks by columns) and large ones. A faster kernel must give
// the same bytes, padding and kept bits included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imageprep/correct.h"
#include "imageprep/rotate.h"
#include "interface/moxcv2.h"
#include "tests/imageprep/image_helpers.h"
#include "tests/support/testutil.h"

namespace {

// Pins the exact bytes of turned and rotated images by hashing them and comparing with stored
// values. One test sends generated pages through DSK_correctImage; the other calls kernels on
// windows, with results laid over seeded noise. The hashes depend on the page generator, its seeds
// and the order of its random draws as much as on the kernels, so changing any of these
// invalidates stored values. With PRINT_GOLDEN set, both tests print the hashes instead of
// comparing them.
constexpr double PI = 3.141592653589793;

// A page of text-like strokes over a light ground, with noise: runs of every length, in every
// format (one-bit: ink below 128).
std::vector<uint8_t> page(uint32_t format, int w, int h, int* stride, uint64_t seed) {
  TestRng rng(seed);
  // Grey and eight-bit palette pages share the eight-bit path; four-bit sources are made
  // separately in the kernel test.
  const int bits = format == MOXC_FMT_BILEVEL ? 1 : format == MOXC_FMT_COLOUR ? 24 : 8;
  *stride = rowBytesOf(w, bits) + 3;  // padding that the kernels must not read as pixels
  std::vector<uint8_t> buf(static_cast<size_t>(*stride) * h);
  // Fills the padding as well; the loops below then overwrite just the pixels.
  for (auto& b : buf) b = static_cast<uint8_t>(rng.next());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The second operand draws a random number only where the stroke pattern gives no ink.
      // Swapping the operands would shift all later draws and so change the page. On row 0, x = 0
      // and x = 4 are ink (0 and 28 % 23 = 5), while x = 1 gives 7 and is left to chance.
      const bool ink = ((y / 9) % 3 == 0 && ((x * 7 + y * 3) % 23) < 6) || rng.below(97) == 0;
      // Ink lies in 20 to 59 and ground in 200 to 249, so the one-bit threshold of 128 separates
      // them with room to spare.
      const uint32_t grey = ink ? 20 + rng.below(40) : 200 + rng.below(50);
      uint32_t v = grey;
      if (bits == 1) v = grey < 128;
      // The three bytes differ, so mixed-up channels change the hash: grey 20 gives 20, 235 and
      // 10, packed as 0x0AEB14.
      if (bits == 24) v = grey | (255 - grey) << 8 | (grey / 2) << 16;
      setPixel(buf.data(), *stride, bits, x, y, v);
    }
  }
  return buf;
}

// The angle is in degrees and becomes radians at the call; turn is the quarter turn passed along
// with it.
struct CorrectCase {
  const char* name;
  uint32_t format;
  int width, height;
  double degrees;
  uint32_t turn;
  uint32_t flags;
  uint64_t hash;  // FNV-1a of the result's rows (stride x height)
};

// Widths such as 1001 and 777 are one more than a multiple of eight, so one-bit rows end a single
// bit into their last byte both before and after a turn. The 13- and 11-pixel cases cover very
// narrow and very short pages.
const CorrectCase CORRECT_CASES[] = {
    {"bilevel turn 90", MOXC_FMT_BILEVEL, 1001, 777, 0, 90, 0, 0x5fd1c63d841671b8ull},
    {"bilevel turn 270", MOXC_FMT_BILEVEL, 1001, 777, 0, 270, 0, 0x7cee8834f11c844dull},
    {"bilevel turn 180", MOXC_FMT_BILEVEL, 1001, 777, 0, 180, 0, 0x7f820dd10e353853ull},
    {"bilevel turn 0", MOXC_FMT_BILEVEL, 1001, 777, 0, 0, 0, 0xa2efd9d3b0ecba09ull},
    {"bilevel turn 90 narrow", MOXC_FMT_BILEVEL, 13, 1203, 0, 90, 0, 0x16c970753952a02eull},
    {"bilevel turn 270 short", MOXC_FMT_BILEVEL, 1203, 11, 0, 270, 0, 0xfcd05622eca22eaeull},
    {"grey turn 90", MOXC_FMT_GREY, 301, 203, 0, 90, 0, 0x5903878386dd1119ull},
    {"colour turn 270", MOXC_FMT_COLOUR, 301, 203, 0, 270, 0, 0x808788c7e8b399aaull},
    {"bilevel -0.9", MOXC_FMT_BILEVEL, 1001, 1403, -0.9, 0, 0, 0x5ac5bfb4a42516bdull},
    {"bilevel +0.3", MOXC_FMT_BILEVEL, 1001, 1403, 0.3, 0, 0, 0xea663b5efd642c32ull},
    {"bilevel -7", MOXC_FMT_BILEVEL, 801, 601, -7, 0, 0, 0xed9e560b5e2c040dull},
    {"bilevel 37", MOXC_FMT_BILEVEL, 801, 601, 37, 0, 0, 0x3df04ab7e3f7f4dfull},
    {"bilevel turn 90 -0.9", MOXC_FMT_BILEVEL, 801, 601, -0.9, 90, 0, 0x4d8d7f2d265e3f24ull},
    {"bilevel turn 180 +0.5", MOXC_FMT_BILEVEL, 801, 601, 0.5, 180, 0, 0x72b347515fbd967dull},
    {"bilevel turn 270 +0.5", MOXC_FMT_BILEVEL, 801, 601, 0.5, 270, 0, 0x1ca7d52c17cff717ull},
    {"bilevel bilinear -0.9", MOXC_FMT_BILEVEL, 801, 601, -0.9, 0, 1, 0x44676769a0b179d2ull},
    {"grey -0.9", MOXC_FMT_GREY, 401, 303, -0.9, 0, 0, 0x35d39dd85aea08b3ull},
    {"grey turn 90 -0.9", MOXC_FMT_GREY, 401, 303, -0.9, 90, 0, 0x197b09331d90e6cfull},
    {"grey turn 270 +0.6", MOXC_FMT_GREY, 401, 303, 0.6, 270, 0, 0xaf81c47189e52b92ull},
    {"grey 88", MOXC_FMT_GREY, 401, 303, 88, 0, 0, 0x633f6f8efedca26bull},
    {"grey -71", MOXC_FMT_GREY, 401, 303, -71, 0, 0, 0x570ef2aba4b5ec69ull},
    {"grey 109", MOXC_FMT_GREY, 401, 303, 109, 0, 0, 0xc7a041f3ff089881ull},
    {"grey 251", MOXC_FMT_GREY, 401, 303, 251, 0, 0, 0xfbdaebafeb70d46bull},
    {"grey 37", MOXC_FMT_GREY, 401, 303, 37, 0, 0, 0x3f91093a993e3746ull},
    {"grey bilinear turn 90 -0.9", MOXC_FMT_GREY, 401, 303, -0.9, 90, 1, 0x781389e4fbadaff7ull},
    {"palette8 turn 270 +0.6", MOXC_FMT_PALETTE8, 401, 303, 0.6, 270, 0, 0xfc3c50728636f8d2ull},
    {"colour turn 90 -0.9", MOXC_FMT_COLOUR, 251, 203, -0.9, 90, 0, 0x2579ee2f17d0ad81ull},
    {"colour 269.5", MOXC_FMT_COLOUR, 251, 203, 269.5, 0, 0, 0x0e144ae2d9c3f077ull},
    {"colour -0.9", MOXC_FMT_COLOUR, 251, 203, -0.9, 0, 0, 0xe0b8a2dddd2a1b09ull},
    {"colour bilinear turn 270 +0.6", MOXC_FMT_COLOUR, 251, 203, 0.6, 270, 1, 0x3aa625b5280f9aa9ull},
};

// The result points into px and palette, so both must stay alive and unresized until the
// correction has run.
IMGDESC describe(std::vector<uint8_t>& px, int stride, const CorrectCase& c, std::vector<uint8_t>& palette) {
  IMGDESC d{};
  d.pixels = px.data();
  d.stride = stride;
  d.width = static_cast<uint32_t>(c.width);
  d.height = static_cast<uint32_t>(c.height);
  d.xdpi = d.ydpi = 300;
  d.format = c.format;
  if (c.format == MOXC_FMT_PALETTE8) {
    palette.resize(1024);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 5 + 1);
    d.paletteColours = 256;
    d.palette = palette.data();
  }
  return d;
}

// Covers the full stride of each row, so padding must be reproduced too; the palette is not part
// of the hash.
uint64_t hashRows(const IMGDESC& r) {
  return testutil::fnv1a(static_cast<const uint8_t*>(r.pixels), static_cast<size_t>(r.stride) * r.height);
}

}  // namespace

TEST(RotateGolden, CorrectedImagesKeepTheirHashes) {
  // The variable's mere presence counts, even with an empty value. No hash is compared in that
  // mode.
  const bool print = std::getenv("PRINT_GOLDEN") != nullptr;
  for (const CorrectCase& c : CORRECT_CASES) {
    SCOPED_TRACE(c.name);
    int stride = 0;
    // The seed depends on the width alone, so cases of equal format and size start from the same
    // page: the four plain turns at 1001 x 777 all read one image. This call also sets stride,
    // which describe needs next.
    std::vector<uint8_t> px = page(c.format, c.width, c.height, &stride, 17 + c.width), palette;
    const IMGDESC in = describe(px, stride, c, palette);
    IMGDESC out{};
    ASSERT_EQ(DSK_correctImage(&in, &out, c.degrees * PI / 180, c.turn, c.flags), 0);
    const uint64_t h = hashRows(out);
    // Prints the value as the table writes it, zero-padded to 16 digits with the ull suffix, ready
    // to be pasted in.
    if (print) std::printf("%s 0x%016llxull\n", c.name, static_cast<unsigned long long>(h));
    else EXPECT_EQ(h, c.hash) << std::hex << "0x" << h;
    MOXF_spfreeimage(&out);
  }
}

namespace {

// Kernels called directly: source windows off the image origin; for the angle kernels a result
// window inside a larger result pre-filled with noise (the bits and bytes outside the drawn runs
// must stay), and centres that are not the images' own.
struct KernelCase {
  const char* name;
  int bits;
  ROT_QUARTER_KERNEL quarter;  // or
  ROT_ANGLE_KERNEL angle;
  double degrees;
  uint64_t hash;  // FNV-1a of the whole result buffer, slack rows included
};

// Each row sets one of the two kernel pointers and leaves the other null; the test branches on
// quarter. Degrees are used by the angle kernels only.
const KernelCase KERNEL_CASES[] = {
    {"turn 90 bilevel window", 1, ROT_turn90Bilevel, nullptr, 0, 0xa6c6a2587a5f209eull},
    {"turn 270 bilevel window", 1, ROT_turn270Bilevel, nullptr, 0, 0xa5bc971ec5f683b7ull},
    {"turn 180 bilevel window", 1, ROT_turn180Bilevel, nullptr, 0, 0x31690ca7bdf94018ull},
    {"copy bilevel window", 1, ROT_copyBilevel, nullptr, 0, 0x39f773922c98764dull},
    {"turn 90 nibble window", 4, ROT_turn90Nibble, nullptr, 0, 0xa889df556b0d0f52ull},
    {"turn 270 nibble window", 4, ROT_turn270Nibble, nullptr, 0, 0xeea33d3d30dec762ull},
    {"turn 90 grey window", 8, ROT_turn90Gray, nullptr, 0, 0x9d79be0b7ce19c21ull},
    {"turn 270 rgb window", 24, ROT_turn270Rgb, nullptr, 0, 0x26f0641e87546d96ull},
    {"bilevel -0.9 windows", 1, nullptr, ROT_rotateBilevel, -0.9, 0xccbeba8d3d7c95e1ull},
    {"bilevel 0.4 windows", 1, nullptr, ROT_rotateBilevel, 0.4, 0x1237a4dd7d013c49ull},
    {"bilevel 3 windows", 1, nullptr, ROT_rotateBilevel, 3, 0xcabb57333d504ef6ull},
    {"bilevel -10 windows", 1, nullptr, ROT_rotateBilevel, -10, 0x4fc2b0a955727bcaull},
    {"bilevel 90.5 windows", 1, nullptr, ROT_rotateBilevel, 90.5, 0x4845fd0a458735c7ull},
    {"bilevel 180.3 windows", 1, nullptr, ROT_rotateBilevel, 180.3, 0x464caf1a3c1d048aull},
    {"bilevel 0 windows", 1, nullptr, ROT_rotateBilevel, 0, 0x7d4fb97a0c6ce5faull},
    {"grey 89.4 windows", 8, nullptr, ROT_rotateGray, 89.4, 0x6abaa40344cd7c61ull},
    {"grey -90.7 windows", 8, nullptr, ROT_rotateGray, -90.7, 0xd2d19735c245fdc2ull},
    {"grey 2 windows", 8, nullptr, ROT_rotateGray, 2, 0x9d18310ce388d17full},
    {"rgb 270.8 windows", 24, nullptr, ROT_rotateRgb, 270.8, 0x6e0df4cca66060feull},
};

constexpr int KW = 640, KH = 520;           // source image
// Column 5 starts inside a byte at one and four bits. The window ends at column 616 and row 507,
// so real page content surrounds it on all sides.
constexpr int SX = 5, SY = 7, SW = 611, SH = 500;  // source window
constexpr int RW = 650, RH = 660;           // result image of the angle kernels
// Rows of noise behind the result that are hashed with it, so a write past the last row changes
// the hash.
constexpr int QSLACK_ROWS = 8;

}  // namespace

TEST(RotateGolden, KernelWindowsKeepTheirHashes) {
  const bool print = std::getenv("PRINT_GOLDEN") != nullptr;
  for (const KernelCase& k : KERNEL_CASES) {
    SCOPED_TRACE(k.name);
    const uint32_t format = k.bits == 1 ? MOXC_FMT_BILEVEL : k.bits == 24 ? MOXC_FMT_COLOUR : MOXC_FMT_GREY;
    int stride = 0;
    std::vector<uint8_t> src = page(format, KW, KH, &stride, 99);
    // The grey page made above is only a placeholder for four-bit cases: the buffer is resized to
    // 321 bytes per row and refilled with noise.
    if (k.bits == 4) {
      stride = rowBytesOf(KW, 4) + 1;
      TestRng rng(5);
      src.assign(static_cast<size_t>(stride) * KH, 0);
      for (auto& b : src) b = static_cast<uint8_t>(rng.next());
    }
    const IMGWINDOW in{src.data(), stride, KH, SX, SY, SW, SH};
    std::vector<uint8_t> res;
    // Created anew for each case, so the noise under a result does not depend on which cases ran
    // before.
    TestRng fill(7);
    if (k.quarter) {
      // Recognises the kernels that keep width and height by their pointers. A further copy or
      // half-turn kernel in the table must be added here, or its result gets the wrong shape.
      const bool swap = k.quarter != ROT_turn180Bilevel && k.quarter != ROT_copyBilevel;
      const int outW = swap ? SH : SW, outH = swap ? SW : SH;
      // The two extra bytes per row let the hash cover what the kernel does with padding.
      const int rstride = rowBytesOf(outW, k.bits) + 2;
      res.resize(static_cast<size_t>(rstride) * (outH + QSLACK_ROWS));
      for (auto& b : res) b = static_cast<uint8_t>(fill.next());
      ASSERT_EQ(k.quarter(&in, rstride, res.data()), 0);
    } else {
      const int rstride = rowBytesOf(RW, k.bits);
      res.resize(static_cast<size_t>(rstride) * RH);
      for (auto& b : res) b = static_cast<uint8_t>(fill.next());
      // Leaves a border of 3 columns left, 6 right, 4 rows above and 7 below, where the noise must
      // survive.
      const IMGWINDOW out{res.data(), rstride, RH, 3, 4, RW - 9, RH - 11};
      // Centres are in image coordinates, not relative to the window, hence the added SX and SY:
      // the source centre is (313, 255) and the result centre (324, 332).
      const int32_t sc[2] = {SX + SW / 2 + 3, SY + SH / 2 - 2}, dc[2] = {RW / 2 - 1, RH / 2 + 2};
      ASSERT_EQ(k.angle(&in, &out, sc, dc, k.degrees * PI / 180), 0);
    }
    // Hashes the entire buffer, so stray writes outside the drawn area count as much as wrong
    // pixels.
    const uint64_t h = testutil::fnv1a(res.data(), res.size());
    if (print) std::printf("%s 0x%016llxull\n", k.name, static_cast<unsigned long long>(h));
    else EXPECT_EQ(h, k.hash) << std::hex << "0x" << h;
  }
}
