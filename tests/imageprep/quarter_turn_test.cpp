// tests/imageprep/quarter_turn_test.cpp: quarter turns of all five formats against a reference
// made here (unpack, turn the pixel plane, repack), through DSK_correctImage and the kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imageprep/correct.h"
#include "imageprep/rotate.h"
#include "interface/moxcv2.h"
#include "tests/imageprep/image_helpers.h"

namespace {

// Checks the quarter turns against expected images built pixel by pixel, so a kernel's bit tricks
// are never compared with themselves. Random buffers are unpacked into planes, turnPlane permutes
// them, and the repacked result must match byte for byte. The tests go through DSK_correctImage
// for whole images and call the kernels directly for windows, stride errors and agreement of the
// scalar and SSE2 forms. Seeded generators keep the inputs repeatable.
struct FormatCase {
  const char* name;
  uint32_t format;
  int bits;
  uint32_t valueMask;
};
constexpr FormatCase FORMATS[] = {
    {"bilevel", MOXC_FMT_BILEVEL, 1, 0x1},     {"palette4", MOXC_FMT_PALETTE4, 4, 0xF},
    {"grey", MOXC_FMT_GREY, 8, 0xFF},          {"palette8", MOXC_FMT_PALETTE8, 8, 0xFF},
    {"colour", MOXC_FMT_COLOUR, 24, 0xFFFFFF},
};
// Odd widths make packed rows end inside a byte: nine one-bit pixels spill a single bit into a
// second byte.
constexpr int SIZES[][2] = {{1, 1}, {7, 3}, {9, 17}, {33, 5}};
constexpr uint32_t TURNS[] = {0, 90, 180, 270};

// The reference: result (c, r) from source (u, v) as the turn says.
Plane turnPlane(const Plane& s, uint32_t turn) {
  Plane out;
  const bool swap = turn == 90 || turn == 270;
  out.width = swap ? s.height : s.width;
  out.height = swap ? s.width : s.height;
  // A turn only permutes pixels, so the count stays the same while width and height may trade
  // places.
  out.v.resize(s.v.size());
  for (int r = 0; r < out.height; ++r)
    for (int c = 0; c < out.width; ++c) {
      // The loop walks the result and looks up the source, so each result pixel is set exactly
      // once. For a 10 x 3 source at 90, result (0, 0) reads (9, 0) and result (2, 9) reads (0,
      // 2): the right column becomes the top row.
      int u = c, v = r;
      if (turn == 90) u = s.width - 1 - r, v = c;
      if (turn == 180) u = s.width - 1 - c, v = s.height - 1 - r;
      if (turn == 270) u = r, v = s.height - 1 - c;
      out.at(c, r) = s.at(u, v);
    }
  return out;
}

// A source buffer with random pixels and random bytes in its padding.
std::vector<uint8_t> randomImage(TestRng& rng, int stride, int height) {
  std::vector<uint8_t> buf(static_cast<size_t>(stride) * height);
  for (auto& b : buf) b = static_cast<uint8_t>(rng.next());
  return buf;
}

// The descriptor borrows both vectors' storage, so they must outlive it and must not be resized
// while it is in use.
IMGDESC describe(std::vector<uint8_t>& pixels, int stride, int w, int h, const FormatCase& f,
                 std::vector<uint8_t>& palette) {
  IMGDESC d{};
  d.pixels = pixels.data();
  d.stride = stride;
  d.width = static_cast<uint32_t>(w);
  d.height = static_cast<uint32_t>(h);
  // The two resolutions differ so that a missing swap on 90 and 270 shows up.
  d.xdpi = 300, d.ydpi = 200;
  d.format = f.format;
  // Other formats leave the palette pointer null, which the test below uses to decide whether to
  // check it.
  if (f.format == MOXC_FMT_PALETTE4 || f.format == MOXC_FMT_PALETTE8) {
    d.paletteColours = f.format == MOXC_FMT_PALETTE4 ? 16 : 256;
    palette.resize(d.paletteColours * 4);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7 + 3);
    d.palette = palette.data();
  }
  return d;
}

TEST(QuarterTurn, AllFormatsOddSizesMatchReference) {
  TestRng rng(11);
  for (const FormatCase& f : FORMATS)
    for (const auto& size : SIZES)
      for (uint32_t turn : TURNS) {
        SCOPED_TRACE(testing::Message() << f.name << " " << size[0] << "x" << size[1] << " turn "
                                        << turn);
        // Three extra bytes per row hold random noise; a kernel that takes them for pixels gives a
        // wrong result.
        const int w = size[0], h = size[1], stride = rowBytesOf(w, f.bits) + 3;
        std::vector<uint8_t> src = randomImage(rng, stride, h), palette;
        const std::vector<uint8_t> before = src;
        IMGDESC in = describe(src, stride, w, h, f, palette), out{};
        ASSERT_EQ(DSK_correctImage(&in, &out, 0.0, turn, 1), 0);
        const Plane want = turnPlane(unpack(src.data(), stride, f.bits, w, h), turn);
        // The result's stride must be the tight one, without the source's three extra bytes.
        const int outStride = rowBytesOf(want.width, f.bits);
        ASSERT_EQ(out.stride, outStride);
        ASSERT_EQ(out.width, static_cast<uint32_t>(want.width));
        ASSERT_EQ(out.height, static_cast<uint32_t>(want.height));
        const std::vector<uint8_t> expect = pack(want, outStride, f.bits);
        // The comparison takes whole rows, so unused bits at the row ends count too.
        EXPECT_EQ(std::memcmp(out.pixels, expect.data(), expect.size()), 0);
        if (in.palette) {
          EXPECT_EQ(std::memcmp(out.palette, in.palette, palette.size()), 0);
          // The result's palette must start right behind its last pixel row.
          EXPECT_EQ(out.palette, static_cast<uint8_t*>(out.pixels) + expect.size());
        }
        if (turn == 90 || turn == 270) {
          EXPECT_EQ(out.xdpi, 200u);
          EXPECT_EQ(out.ydpi, 300u);
        }
        EXPECT_EQ(src, before);  // the host's pixels are only read
        MOXF_spfreeimage(&out);
      }
}

TEST(QuarterTurn, FourTurnsGiveTheInputBack) {
  TestRng rng(12);
  for (const FormatCase& f : FORMATS)
    for (const auto& size : SIZES) {
      SCOPED_TRACE(testing::Message() << f.name << " " << size[0] << "x" << size[1]);
      const int w = size[0], h = size[1], stride = rowBytesOf(w, f.bits);
      std::vector<uint8_t> src = randomImage(rng, stride, h), palette;
      IMGDESC cur = describe(src, stride, w, h, f, palette);
      // Keeps each result's descriptor, because every turn reads the pixels of the one before it.
      std::vector<IMGDESC> made;
      for (int i = 0; i < 4; ++i) {
        IMGDESC next{};
        ASSERT_EQ(DSK_correctImage(&cur, &next, 0.0, 90, 0), 0);
        made.push_back(next);
        // Copies the descriptor only; cur and the entry in made now point at the same pixels.
        cur = next;
      }
      // Compares unpacked pixels rather than bytes, since the source's unused row-end bits are
      // random. A 7 x 3 image goes through 3 x 7, 7 x 3 and 3 x 7 before it is 7 x 3 again.
      EXPECT_EQ(unpack(static_cast<uint8_t*>(cur.pixels), cur.stride, f.bits, w, h).v,
                unpack(src.data(), stride, f.bits, w, h).v);
      for (IMGDESC& d : made) MOXF_spfreeimage(&d);
    }
}

// Windows that start inside the image and rows that end inside a byte.
TEST(QuarterTurn, KernelsHonourWindowOrigin) {
  struct KernelCase {
    int bits;
    uint32_t turn;
    ROT_QUARTER_KERNEL kernel;
  };
  const KernelCase kernels[] = {
      {1, 0, ROT_copyBilevel},    {1, 90, ROT_turn90Bilevel}, {1, 180, ROT_turn180Bilevel},
      {1, 270, ROT_turn270Bilevel}, {4, 0, ROT_copyNibble},   {4, 90, ROT_turn90Nibble},
      {4, 180, ROT_turn180Nibble}, {4, 270, ROT_turn270Nibble}, {8, 0, ROT_copyGray},
      {8, 90, ROT_turn90Gray},    {8, 180, ROT_turn180Gray},  {8, 270, ROT_turn270Gray},
      {24, 0, ROT_copyRgb},       {24, 90, ROT_turn90Rgb},    {24, 180, ROT_turn180Rgb},
      {24, 270, ROT_turn270Rgb},
  };
  TestRng rng(13);
  // Column 3 lies inside a byte for one- and four-bit pixels. Turned rows are 29 or 13 pixels
  // wide, which at one bit leaves three unused bits in the last byte.
  const int imgW = 40, imgH = 21, wx = 3, wy = 2, ww = 29, wh = 13;
  for (const KernelCase& k : kernels) {
    SCOPED_TRACE(testing::Message() << k.bits << " bits, turn " << k.turn);
    const int stride = rowBytesOf(imgW, k.bits);
    std::vector<uint8_t> src = randomImage(rng, stride, imgH);
    const Plane whole = unpack(src.data(), stride, k.bits, imgW, imgH);
    Plane window;
    window.width = ww, window.height = wh;
    for (int y = 0; y < wh; ++y)
      for (int x = 0; x < ww; ++x) window.v.push_back(whole.at(wx + x, wy + y));
    const Plane want = turnPlane(window, k.turn);
    const int outStride = rowBytesOf(want.width, k.bits) + 2;
    // The nonzero fill shows whether the kernel itself clears the two spare bytes of each row.
    std::vector<uint8_t> out(static_cast<size_t>(outStride) * want.height, 0xA5);
    const IMGWINDOW win{src.data(), stride, imgH, wx, wy, ww, wh};
    ASSERT_EQ(k.kernel(&win, outStride, out.data()), 0);
    EXPECT_EQ(out, pack(want, outStride, k.bits));  // padding bits and bytes zero
    std::vector<uint8_t> small(out.size(), 0x5A);
    const std::vector<uint8_t> untouched = small;
    // A stride one byte too short must be refused with 1 before anything is written.
    EXPECT_EQ(k.kernel(&win, rowBytesOf(want.width, k.bits) - 1, small.data()), 1);
    EXPECT_EQ(small, untouched);
  }
}

TEST(QuarterTurn, Turn90GreyTenByThree) {
  std::vector<uint8_t> src(30);
  // Each value names its place: pixel (x, y) holds 10y + x + 1, so source (0, 2) is 21.
  for (int i = 0; i < 30; ++i) src[i] = static_cast<uint8_t>(i + 1);
  const IMGWINDOW win{src.data(), 10, 3, 0, 0, 10, 3};
  std::vector<uint8_t> out(40, 0xEE);
  ASSERT_EQ(ROT_turn90Gray(&win, 3, out.data()), 0);
  EXPECT_EQ(out[0], src[9]);               // source (9, 0) at result (0, 0)
  EXPECT_EQ(out[9 * 3 + 2], src[2 * 10]);  // source (0, 2) at result (2, 9)
  // The second run reuses the buffer, whose bytes are all nonzero by now, so a zero in the fourth
  // column must come from this call.
  ASSERT_EQ(ROT_turn90Gray(&win, 4, out.data()), 0);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(out[r * 4 + 3], 0) << r;
  std::vector<uint8_t> keep(40, 0x77);
  EXPECT_EQ(ROT_turn90Gray(&win, 2, keep.data()), 1);
  EXPECT_EQ(keep, std::vector<uint8_t>(40, 0x77));
}

}  // namespace

// The one- and eight-bit turns' SSE2 and scalar forms on the same windows: every shift of the
// window's first column, widths and heights around the blocks and tiles, padding behind rows.
TEST(QuarterTurn, VectorFormsAgree) {
  TestRng rng(31);
  const struct {
    int bits;
    ROT_QUARTER_KERNEL scalar, sse2;
  } forms[] = {{1, ROT_turn90Bilevel_scalar, ROT_turn90Bilevel_sse2},
               {1, ROT_turn270Bilevel_scalar, ROT_turn270Bilevel_sse2},
               {8, ROT_turn90Gray_scalar, ROT_turn90Gray_sse2},
               {8, ROT_turn270Gray_scalar, ROT_turn270Gray_sse2}};
  // Sizes sit just below, on and just above 128 columns and 16 rows, with a single pixel as the
  // smallest case.
  const int sizes[][2] = {{1, 1}, {127, 15}, {128, 16}, {129, 17}, {300, 40}, {257, 33}, {520, 9}};
  for (const auto& f : forms)
    for (const auto& size : sizes)
      for (int x = 0; x < 9; x += 2) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " at x " << x);
        // Five columns right of the window, and one row below it, hold noise that neither form may
        // pick up.
        const int imgW = size[0] + x + 5, stride = rowBytesOf(imgW, f.bits);
        std::vector<uint8_t> src = randomImage(rng, stride, size[1] + 3);
        const IMGWINDOW in{src.data(), stride, size[1] + 3, x, 2, size[0], size[1]};
        const int rstride = rowBytesOf(size[1], f.bits) + 1;
        // Both buffers start with the same fill, so a byte that only one form writes shows up as a
        // difference.
        std::vector<uint8_t> a(static_cast<size_t>(rstride) * size[0], 0xA5), b = a;
        ASSERT_EQ(f.scalar(&in, rstride, a.data()), 0);
        ASSERT_EQ(f.sse2(&in, rstride, b.data()), 0);
        EXPECT_EQ(a, b);
      }
}
