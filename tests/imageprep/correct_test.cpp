// tests/imageprep/correct_test.cpp: DSK_correctImage and the correction page tools: argument and
// size checks, palettes, the fill of angle rotations, the shear path at unequal resolutions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imageprep/correct.h"
#include "interface/moxcv2.h"
#include "tests/imageprep/image_helpers.h"

namespace {

// The descriptor points into this object's own vectors. They must not be resized, and a copied
// Page would carry a descriptor that still refers to the first one's buffers.
struct Page {
  std::vector<uint8_t> pixels, palette;
  IMGDESC d{};
  Page(uint32_t format, int w, int h, int bits, int colours) {
    // The row is as short as it can be, so in the 10-pixel grey page a stride of 9 is already one
    // byte too small.
    const int stride = rowBytesOf(w, bits);
    pixels.assign(static_cast<size_t>(stride) * h, 0);
    // 13 is odd, so the byte values repeat only after 256 bytes and neighbouring pixels differ.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + 1);
    d.pixels = pixels.data(), d.stride = stride;
    d.width = static_cast<uint32_t>(w), d.height = static_cast<uint32_t>(h);
    d.xdpi = d.ydpi = 200, d.format = format;
    // A negative count means no palette at all. A count of 0 still attaches one, because 0 is a
    // valid size with a meaning of its own.
    if (colours >= 0) {
      // The buffer has the full 256 entries whatever count is declared, so small counts can be
      // tried without short storage.
      palette.assign(1024, 0);
      for (int i = 0; i < 1024; ++i) palette[i] = static_cast<uint8_t>(i);
      d.palette = palette.data(), d.paletteColours = static_cast<uint32_t>(colours);
    }
  }
};

TEST(Correct, RefusedArguments) {
  struct Case {
    const char* name;
    void (*spoil)(IMGDESC&);
    double angle;
    uint32_t turn;
    int32_t want;
  };
  // Each entry alters one thing in a valid 10 by 4 grey page or in the call. The angle is in
  // radians: 0.3 is about 17 degrees, past the limit of 10 for unequal resolutions, and is the one
  // case answered with -3.
  const Case cases[] = {
      {"turn 45", [](IMGDESC&) {}, 0.0, 45, -104},
      {"width 0", [](IMGDESC& d) { d.width = 0; }, 0.0, 0, -104},
      {"height 32768", [](IMGDESC& d) { d.height = 32768; }, 0.0, 90, -104},
      {"width 40000", [](IMGDESC& d) { d.width = 40000; }, 0.0, 0, -104},
      {"stride below the row", [](IMGDESC& d) { d.stride = 9; }, 0.0, 0, -104},
      {"negative stride", [](IMGDESC& d) { d.stride = -10; }, 0.0, 0, -104},
      {"no pixels", [](IMGDESC& d) { d.pixels = nullptr; }, 0.0, 0, -104},
      {"format 0x10088", [](IMGDESC& d) { d.format = MOXC_FMT_COLOUR_RGB1; }, 0.0, 0, -104},
      {"format 12", [](IMGDESC& d) { d.format = 12; }, 0.0, 0, -104},
      {"angle NaN", [](IMGDESC&) {}, NAN, 0, -104},
      {"angle infinite", [](IMGDESC&) {}, INFINITY, 0, -104},
      {"unequal dpi beyond 10 degrees", [](IMGDESC& d) { d.ydpi = 300; }, 0.3, 0, -3},
      {"palette format without palette",
       [](IMGDESC& d) { d.format = MOXC_FMT_PALETTE8; }, 0.0, 0, -104},
  };
  for (const Case& c : cases) {
    Page p(MOXC_FMT_GREY, 10, 4, 8, -1);
    c.spoil(p.d);
    IMGDESC out;
    // Fills the result with junk so that its pixel pointer starts non-null; finding it null
    // afterwards proves that a refusal clears it.
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_EQ(DSK_correctImage(&p.d, &out, c.angle, c.turn, 0), c.want) << c.name;
    EXPECT_EQ(out.pixels, nullptr) << c.name;
  }
  IMGDESC out{};
  EXPECT_EQ(DSK_correctImage(nullptr, &out, 0, 0, 0), -104);
  Page p(MOXC_FMT_GREY, 10, 4, 8, -1);
  EXPECT_EQ(DSK_correctImage(&p.d, nullptr, 0, 0, 0), -104);
}

TEST(Correct, PaletteSizesAreCheckedAgainstTheFormat) {
  struct Case {
    uint32_t format;
    int bits, colours;
    int32_t want;
  };
  const Case cases[] = {
      {MOXC_FMT_PALETTE4, 4, 16, 0},   {MOXC_FMT_PALETTE4, 4, 17, -104},
      {MOXC_FMT_PALETTE4, 4, 0, 0},    {MOXC_FMT_PALETTE8, 8, 256, 0},
      {MOXC_FMT_PALETTE8, 8, 257, -104}, {MOXC_FMT_PALETTE8, 8, 0, 0},
  };
  for (const Case& c : cases) {
    Page p(c.format, 9, 5, c.bits, c.colours);
    IMGDESC out{};
    EXPECT_EQ(DSK_correctImage(&p.d, &out, 0.0, 270, 0), c.want) << c.format << " " << c.colours;
    if (c.want != 0) continue;
    // A result palette takes 64 bytes for four bits and 1,024 for eight. Count 0 stands for the
    // whole space, so all of it is compared, although the count reported back stays 0.
    const size_t space = c.bits == 4 ? 64 : 1024, used = c.colours ? c.colours * 4u : space;
    const auto* pal = static_cast<const uint8_t*>(out.palette);
    EXPECT_EQ(std::memcmp(pal, p.palette.data(), used), 0);
    for (size_t i = used; i < space; ++i) EXPECT_EQ(pal[i], 0);
    EXPECT_EQ(out.paletteColours, static_cast<uint32_t>(c.colours));
    MOXF_spfreeimage(&out);
  }
}

// The angle is ignored for 4-bit palette pages: the result is the exact 180-degree turn.
TEST(Correct, NibblePageIgnoresTheAngle) {
  // Seven nibbles fill 4 bytes a row with one to spare. The half turn must bring pixel (6, 4) to
  // the origin, not the unused nibble behind it.
  Page p(MOXC_FMT_PALETTE4, 7, 5, 4, 16);
  IMGDESC out{};
  ASSERT_EQ(DSK_correctImage(&p.d, &out, 0.1, 180, 1), 0);
  EXPECT_EQ(out.width, 7u);
  EXPECT_EQ(out.height, 5u);
  EXPECT_EQ(out.stride, 4);
  EXPECT_EQ(getPixel(static_cast<uint8_t*>(out.pixels), 4, 4, 0, 0),
            getPixel(p.pixels.data(), 4, 4, 6, 4));
  EXPECT_EQ(std::memcmp(out.palette, p.palette.data(), 64), 0);
  MOXF_spfreeimage(&out);
}

TEST(Correct, PaletteAngleFillIsTheBrightestEntry) {
  Page p(MOXC_FMT_PALETTE8, 40, 30, 8, 4);
  // Entries: 0 dark, 1 and 2 equally bright (the lower index wins), 3 dimmer.
  const uint8_t pal[16] = {0, 0, 0, 0, 200, 200, 200, 0, 200, 200, 200, 0, 10, 10, 10, 0};
  // Overwrites the first four entries of the storage the descriptor already points to, so the new
  // colours take effect at once.
  std::memcpy(p.palette.data(), pal, sizeof pal);
  EXPECT_EQ(DSK_brightestPaletteEntry(p.palette.data(), 4), 1u);
  // Here a count of 0 yields index 0 without a search, even though entry 1 is brighter; it does
  // not mean 256 entries as it does when a palette is copied.
  EXPECT_EQ(DSK_brightestPaletteEntry(p.palette.data(), 0), 0u);
  // Every source pixel is 3, so a 1 in the result can only come from the fill.
  std::fill(p.pixels.begin(), p.pixels.end(), 3);
  IMGDESC out{};
  ASSERT_EQ(DSK_correctImage(&p.d, &out, 0.5, 0, 1), 0);
  const auto* px = static_cast<const uint8_t*>(out.pixels);
  EXPECT_EQ(px[0], 1);                   // corner outside the rotated page
  EXPECT_EQ(px[15 * 40 + 20], 3);        // centre
  MOXF_spfreeimage(&out);
}

// Unequal resolutions: a quarter turn, then the shear; the result is a new buffer and the
// host's pixels are unchanged.
TEST(Correct, UnequalResolutionsShearTheTurnedPage) {
  const int W = 300, H = 200;
  Page p(MOXC_FMT_BILEVEL, W, H, 1, -1);
  std::fill(p.pixels.begin(), p.pixels.end(), 0);
  // The line spans columns 20 to 279, which become rows after the quarter turn, so both rows
  // probed below, 40 and 260, cross it.
  for (int x = 20; x < 280; ++x) setPixel(p.pixels.data(), p.d.stride, 1, x, 100, 1);
  p.d.xdpi = 300, p.d.ydpi = 150;
  const std::vector<uint8_t> before = p.pixels;
  IMGDESC out{};
  // This entry point takes the turn before the angle, the reverse of DSK_correctImage. The angle
  // of 0.05 is about 3 degrees, within the limit for unequal resolutions.
  ASSERT_EQ(MOXF_spcorrectNF(&p.d, &out, 90, 0.05), 0);
  EXPECT_EQ(out.width, static_cast<uint32_t>(H));
  EXPECT_EQ(out.xdpi, 150u);
  EXPECT_EQ(out.ydpi, 300u);
  EXPECT_EQ(p.pixels, before);
  // The source line becomes a column that the positive angle tilts: top to the left.
  int topX = -1, bottomX = -1;
  for (int x = 0; x < H; ++x) {
    if (getPixel(static_cast<uint8_t*>(out.pixels), out.stride, 1, x, 40)) topX = x;
    if (getPixel(static_cast<uint8_t*>(out.pixels), out.stride, 1, x, 260)) bottomX = x;
  }
  ASSERT_GE(topX, 0);
  ASSERT_GE(bottomX, 0);
  EXPECT_LT(topX, bottomX);
  MOXF_spfreeimage(&out);
}

TEST(Correct, ResultMayBeTheSourceDescriptor) {
  Page p(MOXC_FMT_COLOUR, 5, 3, 24, -1);
  // A shallow copy serves as both source and result. p keeps the original pointer, so the source
  // pixels can still be compared after d has been overwritten.
  IMGDESC d = p.d;
  ASSERT_EQ(MOXF_spcorrect(&d, &d, 90, 0.0), 0);
  EXPECT_NE(d.pixels, p.d.pixels);
  EXPECT_EQ(d.width, 3u);
  EXPECT_EQ(getPixel(static_cast<uint8_t*>(d.pixels), d.stride, 24, 0, 0),
            getPixel(p.pixels.data(), p.d.stride, 24, 4, 0));
  MOXF_spfreeimage(&d);
  EXPECT_EQ(d.pixels, nullptr);
}

TEST(Correct, FreeImage) {
  EXPECT_EQ(MOXF_spfreeimage(nullptr), 0);
  // This array is on the stack and must not reach a heap release: with no pixels present, the call
  // may only clear the palette pointer.
  uint8_t pal[4];
  IMGDESC d{};
  d.palette = pal;
  EXPECT_EQ(MOXF_spfreeimage(&d), 0);
  EXPECT_EQ(d.palette, nullptr);
  EXPECT_EQ(d.pixels, nullptr);
}

}  // namespace
