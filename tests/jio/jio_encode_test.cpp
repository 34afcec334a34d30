// tests/jio/jio_encode_test.cpp: encoding IMGDESC images through the glue, checked with libjpeg:
// quality clamps, the JFIF density, the comment segment, the red/blue variants made from a copy
// (the host's pixels untouched, the bytes equal to the blue-first image's), untransformed RGB
// stored with an Adobe segment that libjpeg reads as RGB, and the argument and room errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/jio.h"
#include "codec/jpeg_enc.h"
#include "jio_util.h"

namespace {

using namespace jiotest;

// Returns the stream, or an empty string on failure. The length starts at 99, so a failing call
// has to zero it itself, and this is checked on each use.
std::string encode(const IMGDESC& image, int32_t quality, int32_t* status = nullptr) {
  std::vector<uint8_t> out(1 << 20);
  uint64_t length = 99;
  const int32_t rc = JIO_encodeToMemory(&image, quality, out.data(), out.size(), &length);
  if (status) *status = rc;
  EXPECT_TRUE(rc == 0 || length == 0);
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// Through an open handle, with a comment.
std::string encodeWithComment(const IMGDESC& image, const char* comment) {
  // The bytes are copied out before JPE_freeMemory, because the finished buffer is handed to the
  // caller to release.
  JPG_CTX* h = nullptr;
  EXPECT_EQ(JPE_createMemory(0, &h), 0u);
  EXPECT_EQ(JIO_encodeImage(&image, h, 75, 0, comment), 0);
  uint8_t* buffer = nullptr;
  uint64_t size = 0;
  EXPECT_EQ(JPE_finishMemory(h, &buffer, &size), 0u);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  JPE_freeMemory(buffer);
  return bytes;
}

TEST(JioEncode, GreyAndColourDecodeWithLibjpegCloseToTheSource) {
  const struct {
    uint32_t format, components, width, height, pad;
  } cases[] = {
      {MOXC_FMT_GREY, 1, 61, 37, 3},
      {MOXC_FMT_COLOUR, 3, 45, 150, 1},  // several strips of rows, odd width
      {MOXC_FMT_COLOUR, 3, 1, 1, 0},
  };
  for (const auto& c : cases) {
    // The padding makes the stride differ from the row size, as in 45 * 3 + 1 = 136, so code that
    // took rows as adjacent would decode skewed.
    const uint32_t stride = c.width * c.components + c.pad;
    std::vector<uint8_t> px = makeSamples(c.width, c.height, c.components, stride);
    const IMGDESC d = describe(px, c.width, c.height, c.format, stride);
    const Decoded got = libjpegDecode(encode(d, 95));
    ASSERT_TRUE(got.ok) << c.width;
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.components, c.components);
    // libjpeg gives red first; the descriptor holds blue first.
    const std::vector<uint8_t> want = packed(px.data(), c.width, c.height, c.components, stride, true);
    // JPEG is lossy even at quality 95, hence a bound on the mean difference instead of equality.
    EXPECT_LT(meanDifference(got.samples, want), 4.0) << c.width << "x" << c.height;
  }
}

TEST(JioEncode, QualityIsClampedToOneAndHundred) {
  std::vector<uint8_t> px = makeSamples(40, 24, 1);
  const IMGDESC d = describe(px, 40, 24, MOXC_FMT_GREY, 40);
  EXPECT_EQ(encode(d, 0), encode(d, 1));
  EXPECT_EQ(encode(d, -7), encode(d, 1));
  EXPECT_EQ(encode(d, 250), encode(d, 100));
  // Without this check the three equalities above would also hold if the quality were ignored.
  EXPECT_NE(encode(d, 1), encode(d, 100));
}

TEST(JioEncode, JfifCarriesTheDpiAndTheCommentFollows) {
  std::vector<uint8_t> px = makeSamples(16, 16, 3);
  IMGDESC d = describe(px, 16, 16, MOXC_FMT_COLOUR, 48, 600);
  // 0x100C8 is written as 00 C8, next to 600 as 02 58.
  d.ydpi = 0x10000 + 200;  // only the low 16 bits fit the density field
  const std::vector<Segment> plain = headerSegments(encodeWithComment(d, ""));
  ASSERT_GE(plain.size(), 1u);
  EXPECT_EQ(plain[0].marker, 0xFFE0u);
  // The explicit length of 14 keeps the zero bytes, which would otherwise end the string after
  // "JFIF".
  EXPECT_EQ(plain[0].payload, std::string("JFIF\0\x01\x01\x01\x02\x58\x00\xC8\0\0", 14));
  EXPECT_EQ(findSegment(plain, 0xFFFE), nullptr) << "an empty comment writes no segment";
  EXPECT_EQ(findSegment(plain, 0xFFEE), nullptr);

  const std::vector<Segment> noted = headerSegments(encodeWithComment(d, "scanned page"));
  ASSERT_GE(noted.size(), 2u);
  EXPECT_EQ(noted[1].marker, 0xFFFEu);
  EXPECT_EQ(noted[1].payload, "scanned page");
  EXPECT_TRUE(libjpegDecode(encodeWithComment(d, "scanned page")).ok);
}

// 0x10088 is red first: the glue swaps a copy, so the stream equals the blue-first image's.
TEST(JioEncode, RedFirstVariantEncodesFromACopy) {
  // The stride is 37 * 3 + 5 = 116, so the swap has to step over padding, and 150 rows go through
  // it.
  const uint32_t w = 37, h = 150, stride = w * 3 + 5;
  std::vector<uint8_t> bgr = makeSamples(w, h, 3, stride);
  std::vector<uint8_t> rgb = bgr;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) std::swap(rgb[y * stride + 3 * x], rgb[y * stride + 3 * x + 2]);
  const std::vector<uint8_t> hostBefore = rgb;
  const IMGDESC blueFirst = describe(bgr, w, h, MOXC_FMT_COLOUR, stride);
  const IMGDESC redFirst = describe(rgb, w, h, MOXC_FMT_COLOUR_RGB1, stride);
  const std::string a = encode(blueFirst, 80), b = encode(redFirst, 80);
  EXPECT_FALSE(a.empty());
  // Lossy coding does not matter here: both images reach the encoder with the same samples, so the
  // streams must match byte for byte.
  EXPECT_EQ(a, b);
  EXPECT_EQ(rgb, hostBefore);
}

// 0x20088: R, G, B without the transform; JFIF would make every reader convert it as YCbCr.
TEST(JioEncode, UntransformedRgbHasAdobeTransformZeroAndNoJfif) {
  const uint32_t w = 40, h = 20;
  std::vector<uint8_t> rgb = makeSamples(w, h, 3);
  const std::vector<uint8_t> hostBefore = rgb;
  const IMGDESC d = describe(rgb, w, h, MOXC_FMT_COLOUR_RGB2, 3 * w, 240);
  const std::string jpeg = encode(d, 95);
  EXPECT_EQ(rgb, hostBefore);
  const std::vector<Segment> segs = headerSegments(jpeg);
  EXPECT_EQ(findSegment(segs, 0xFFE0), nullptr);
  const Segment* adobe = findSegment(segs, 0xFFEE);
  ASSERT_NE(adobe, nullptr);
  ASSERT_EQ(adobe->payload.size(), 12u);
  EXPECT_EQ(adobe->payload.substr(0, 5), "Adobe");
  // The name takes 5 bytes, then version and two flag words take 6, which puts the transform at
  // index 11.
  EXPECT_EQ(adobe->payload[11], 0) << "transform 0: the components are R, G, B";
  EXPECT_NE(findSegment(segs, 0xFFE1), nullptr) << "the resolution travels in Exif";
  // SOF0 payload: precision, height, width, count, then (id, sampling, table) per component.
  const Segment* sof = findSegment(segs, 0xFFC0);
  ASSERT_NE(sof, nullptr);
  // Six bytes come before the components and each of the three takes 3, so 15 are needed. The ids
  // stand at 6, 9 and 12.
  ASSERT_GE(sof->payload.size(), 15u);
  EXPECT_EQ(sof->payload[6], 'R');
  EXPECT_EQ(sof->payload[9], 'G');
  EXPECT_EQ(sof->payload[12], 'B');

  const Decoded got = libjpegDecode(jpeg);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.space, JCS_RGB);
  // The source needs no packing or swap: its stride is exactly 3 * w and it is red first already,
  // as libjpeg returns it.
  EXPECT_LT(meanDifference(got.samples, rgb), 4.0);
}

TEST(JioEncode, ArgumentsThatCannotBeEncoded) {
  std::vector<uint8_t> px = makeSamples(8, 8, 3);
  // The limits are missed by one: a colour row of 8 pixels needs 24 bytes, not 23, and a frame
  // width has 16 bits, so 65535 is the largest. The widest case claims far more than the 192 bytes
  // present, so it must be refused before pixels are read.
  const struct {
    const char* name;
    uint32_t format, width, height;
    int32_t stride;
    bool pixels;
  } cases[] = {
      {"one bit", MOXC_FMT_BILEVEL, 8, 8, 1, true},
      {"palette", MOXC_FMT_PALETTE8, 8, 8, 8, true},
      {"no pixels", MOXC_FMT_GREY, 8, 8, 8, false},
      {"zero height", MOXC_FMT_GREY, 8, 0, 8, true},
      {"zero width", MOXC_FMT_GREY, 0, 8, 8, true},
      {"stride below a row", MOXC_FMT_COLOUR, 8, 8, 23, true},
      {"negative stride", MOXC_FMT_GREY, 8, 8, -8, true},
      {"wider than a frame", MOXC_FMT_GREY, 65536, 1, 65536, true},
  };
  for (const auto& c : cases) {
    IMGDESC d = describe(px, c.width, c.height, c.format, 0);
    // The stride is set after describe, so that the descriptor holds exactly the value under test.
    d.stride = c.stride;
    if (!c.pixels) d.pixels = nullptr;
    int32_t rc = 0;
    EXPECT_TRUE(encode(d, 50, &rc).empty()) << c.name;
    EXPECT_EQ(rc, -104) << c.name;
  }
  uint8_t out[16];
  uint64_t length = 5;
  EXPECT_EQ(JIO_encodeToMemory(nullptr, 50, out, sizeof out, &length), -104);
  EXPECT_EQ(length, 0u);
}

TEST(JioEncode, ResultOneByteTooLargeForTheBuffer) {
  std::vector<uint8_t> px = makeSamples(30, 30, 1);
  const IMGDESC d = describe(px, 30, 30, MOXC_FMT_GREY, 30);
  // The exact size is measured first; the calls below rely on the same image and quality giving
  // the same bytes again.
  const std::string full = encode(d, 60);
  ASSERT_FALSE(full.empty());
  // A JPEG starts with 0xFF, so a first byte still at 0xAB shows that the refused call left the
  // buffer alone.
  std::vector<uint8_t> out(full.size(), 0xAB);
  uint64_t length = 7;
  EXPECT_EQ(JIO_encodeToMemory(&d, 60, out.data(), full.size() - 1, &length), -101);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(out[0], 0xAB) << "nothing is written when the result does not fit";
  // A capacity equal to the length is enough, and the earlier refusal does not affect this call.
  EXPECT_EQ(JIO_encodeToMemory(&d, 60, out.data(), full.size(), &length), 0);
  EXPECT_EQ(length, full.size());
  EXPECT_EQ(std::memcmp(out.data(), full.data(), full.size()), 0);
}

// A comment longer than a segment holds fails as a segment write; the handle still finishes.
TEST(JioEncode, CommentTooLongForASegment) {
  std::vector<uint8_t> px = makeSamples(8, 8, 1);
  const IMGDESC d = describe(px, 8, 8, MOXC_FMT_GREY, 8);
  // A segment's 16-bit length counts its own two bytes, so a comment can have 65533 characters at
  // most; 65534 is the first that does not fit.
  const std::string comment(65534, 'c');
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPE_createMemory(0, &h), 0u);
  EXPECT_EQ(JIO_encodeImage(&d, h, 50, 0, comment.c_str()), -103);
  uint8_t* buffer = nullptr;
  uint64_t size = 0;
  // The result is left unchecked because the stream is incomplete; the call is made to end the
  // handle, and a buffer is freed if one comes back.
  JPE_finishMemory(h, &buffer, &size);
  if (buffer) JPE_freeMemory(buffer);
}

TEST(JioEncode, SwapRedBlue) {
  // Two rows of two pixels, each followed by two padding bytes of 9. The swap must turn 1, 2, 3
  // into 3, 2, 1 and leave the padding as it is.
  std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 9, 9, 7, 8, 9, 10, 11, 12, 9, 9};
  IMGDESC d = describe(px, 2, 2, MOXC_FMT_COLOUR_RGB2, 8);
  EXPECT_EQ(JIO_swapRedBlue(&d), 0);
  EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 9, 9, 8, 7, 12, 11, 10, 9, 9}));
  d.format = MOXC_FMT_GREY;
  EXPECT_EQ(JIO_swapRedBlue(&d), -113);
  d.format = MOXC_FMT_COLOUR;
  // An image without rows is accepted and nothing is swapped: the first byte stays 3, where a
  // second swap would bring back 1.
  d.height = 0;
  EXPECT_EQ(JIO_swapRedBlue(&d), 0);
  EXPECT_EQ(px[0], 3);
}

}  // namespace
