// tests/jio/jio_tools_test.cpp: the JPEG page tools: MOXF_spJPEGencode writes files that djpeg
// reads (with the resolution and comment asked for, red-first variants from a copy, untransformed
// RGB as RGB), MOXF_spJPEGdecode gives the image back for MOXF_spfreeimage, and the arguments
// either tool refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "jio_util.h"
#include "interface/moxcv2.h"
#include "tests/support/testutil.h"

namespace {

using namespace jiotest;

// Skips the four whitespace-separated header fields (magic, width, height, maximum), then exactly
// one separator byte, because a sample may itself have the value of a space or newline. With
// "P6\n77 45\n255\n" the loop stops at index 12 and the samples start at 13. The header must hold
// no comment lines, whose words would be counted as fields.
std::vector<uint8_t> pnmSamples(const std::string& pnm) {
  size_t at = 0;
  for (int fields = 0; fields < 4 && at < pnm.size(); ++fields) {
    while (at < pnm.size() && std::isspace(static_cast<unsigned char>(pnm[at]))) ++at;
    while (at < pnm.size() && !std::isspace(static_cast<unsigned char>(pnm[at]))) ++at;
  }
  return std::vector<uint8_t>(pnm.begin() + static_cast<long>(at + 1), pnm.end());
}

TEST(JpegTools, EncodeAndDecodeRoundTrip) {
  const struct {
    const char* name;
    uint32_t format;
    uint32_t components;
    bool redFirst;  // the host's bytes are red, green, blue
  } cases[] = {
      {"grey", MOXC_FMT_GREY, 1, false},
      {"colour", MOXC_FMT_COLOUR, 3, false},
      {"red first", MOXC_FMT_COLOUR_RGB1, 3, true},
      {"untransformed rgb", MOXC_FMT_COLOUR_RGB2, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three padding bytes end each row (stride 80 for grey, 234 for colour), so code that took the
    // rows as packed would drift and fail the comparison.
    const uint32_t w = 77, h = 45, stride = w * c.components + 3;
    std::vector<uint8_t> px = makeSamples(w, h, c.components, stride);
    const std::vector<uint8_t> before = px;
    IMGDESC d = describe(px, w, h, c.format, stride, 240);
    const std::string path = tempPath(std::to_string(c.format) + ".jpg");
    ASSERT_EQ(MOXF_spJPEGencode(&d, path.c_str(), 95, "tool comment"), 0);
    // The input must stay untouched: px is also the source of the reference samples below, so a
    // red/blue exchange done in place would spoil them.
    EXPECT_EQ(px, before);
    // djpeg (red first) against the host's pixels in red-first order.
    const std::vector<uint8_t> rgb = packed(px.data(), w, h, c.components, stride, !c.redFirst);
    int status = -1;
    const std::string pnm = testutil::run("djpeg -pnm '" + path + "'", &status);
    ASSERT_EQ(status, 0) << pnm;
    // A size mismatch counts as 255, so this bound also checks the dimensions djpeg reports.
    EXPECT_LT(meanDifference(pnmSamples(pnm), rgb), 4.0);
    EXPECT_NE(testutil::readFile(path).find("tool comment"), std::string::npos);

    IMGDESC back{};
    ASSERT_EQ(MOXF_spJPEGdecode(path.c_str(), 0, &back), 0);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.xdpi, 240u);
    EXPECT_EQ(back.ydpi, 240u);
    // The red-first layouts are not restored: colour comes back as MOXC_FMT_COLOUR, hence the
    // exchange in packed() below, which leaves one-component rows alone.
    EXPECT_EQ(back.format, c.components == 1 ? MOXC_FMT_GREY : MOXC_FMT_COLOUR);
    ASSERT_NE(back.pixels, nullptr);
    const std::vector<uint8_t> ours =
        packed(static_cast<uint8_t*>(back.pixels), w, h, c.components, back.stride, true);
    EXPECT_LT(meanDifference(ours, rgb), 4.0);
    // The samples were copied into ours beforehand, since this call releases the buffer and clears
    // the pointer.
    EXPECT_EQ(MOXF_spfreeimage(&back), 0);
    EXPECT_EQ(back.pixels, nullptr);
  }
}

TEST(JpegTools, EncodeRefusals) {
  std::vector<uint8_t> px = makeSamples(16, 16, 3);
  const std::string path = tempPath("refused.jpg");
  const struct {
    const char* name;
    uint32_t format;
    int32_t want;
  } formats[] = {{"one bit", MOXC_FMT_BILEVEL, -104},
                 {"four-bit palette", MOXC_FMT_PALETTE4, -104},
                 {"eight-bit palette", MOXC_FMT_PALETTE8, -104},
                 {"unknown", 0x30088, -104}};
  for (const auto& f : formats) {
    IMGDESC d = describe(px, 16, 16, f.format, 48);
    EXPECT_EQ(MOXF_spJPEGencode(&d, path.c_str(), 50, nullptr), f.want) << f.name;
  }
  // A valid description, so each call below fails for its one bad argument.
  IMGDESC d = describe(px, 16, 16, MOXC_FMT_COLOUR, 48);
  EXPECT_EQ(MOXF_spJPEGencode(nullptr, path.c_str(), 50, nullptr), -104);
  EXPECT_EQ(MOXF_spJPEGencode(&d, nullptr, 50, nullptr), -104);
  // The byte FF never occurs in UTF-8, so the name itself is refused with -1, while a path that
  // cannot be created gives -102.
  EXPECT_EQ(MOXF_spJPEGencode(&d, "bad\xFFname.jpg", 50, nullptr), -1);
  EXPECT_EQ(MOXF_spJPEGencode(&d, (tempPath("no_such_dir") + "/x.jpg").c_str(), 50, nullptr), -102);
  // Qualities above 100 encode as 100.
  const std::string a = tempPath("q100.jpg"), b = tempPath("qhuge.jpg");
  ASSERT_EQ(MOXF_spJPEGencode(&d, a.c_str(), 100, nullptr), 0);
  // As a signed 32-bit number this quality would be negative and slip under an upper limit of 100;
  // identical files show it is compared unsigned.
  ASSERT_EQ(MOXF_spJPEGencode(&d, b.c_str(), 0x80000000u, nullptr), 0);
  EXPECT_EQ(testutil::readFile(a), testutil::readFile(b));
}

TEST(JpegTools, DecodeRefusals) {
  IMGDESC d{};
  EXPECT_EQ(MOXF_spJPEGdecode(nullptr, 0, &d), -104);
  EXPECT_EQ(MOXF_spJPEGdecode("x.jpg", 0, nullptr), -104);
  EXPECT_EQ(MOXF_spJPEGdecode(tempPath("absent.jpg").c_str(), 0, &d), -102);
  EXPECT_EQ(d.pixels, nullptr);
  const std::string notJpeg = tempPath("text.jpg");
  ASSERT_TRUE(testutil::writeFile(notJpeg, "not a jpeg at all"));
  // Here the file opens but its content is refused, with the same status as an absent file.
  EXPECT_EQ(MOXF_spJPEGdecode(notJpeg.c_str(), 0, &d), -102);
  EXPECT_EQ(d.pixels, nullptr);
}

}  // namespace
