// tests/jio/jio_read_test.cpp: reading JPEG headers and pixels through the glue on files made by
// libjpeg: the JFIF resolution by unit, the Exif resolution (hand-built blocks in both byte
// orders, the missing unit taken as inches, malformed blocks refused), which frames are decoded,
// the pixels against libjpeg's, files at an offset and the file-name errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "codec/jio.h"
#include "codec/jpeg_dec.h"
#include "jio_util.h"
#include "tests/support/testutil.h"

namespace {

using namespace jiotest;

// Header (and pixels) of a JPEG in memory; the pixels are freed here.
int32_t readHeader(const std::string& jpeg, IMGDESC* image, uint32_t decode = 0,
                   std::vector<uint8_t>* pixels = nullptr) {
  JPG_CTX* h = nullptr;
  if (JPD_openMemory(reinterpret_cast<const uint8_t*>(jpeg.data()),
                     static_cast<int32_t>(jpeg.size()), 0, &h) != 0)
    return 1;
  const int32_t rc = JIO_readImage(h, image, decode);
  EXPECT_EQ(JPD_close(h), 0u);
  if (image->pixels && pixels) {
    const uint8_t* p = static_cast<const uint8_t*>(image->pixels);
    pixels->assign(p, p + static_cast<size_t>(image->stride) * image->height);
  }
  std::free(image->pixels);
  image->pixels = nullptr;
  return rc;
}

std::string makeJpeg(const LibjpegOptions& o, uint32_t width = 24, uint32_t height = 16) {
  const std::vector<uint8_t> s = makeSamples(width, height, static_cast<uint32_t>(o.components));
  return libjpegEncode(s, width, height, o);
}

TEST(JioRead, JfifResolutionByUnit) {
  const struct {
    int unit;
    uint16_t x, y;
    uint32_t wantX, wantY;
  } cases[] = {
      {1, 300, 200, 300, 200},
      {2, 118, 40, 300, 102},  // dots per cm: 118 x 2.54 + 0.5 = 300.22, 40 x 2.54 + 0.5 = 102.1
      {0, 1, 1, 0, 0},         // an aspect ratio only
  };
  for (const auto& c : cases) {
    LibjpegOptions o;
    o.densityUnit = c.unit;
    o.xDensity = c.x;
    o.yDensity = c.y;
    IMGDESC d{};
    ASSERT_EQ(readHeader(makeJpeg(o), &d), 0) << c.unit;
    EXPECT_EQ(d.xdpi, c.wantX) << c.unit;
    EXPECT_EQ(d.ydpi, c.wantY) << c.unit;
    EXPECT_EQ(d.width, 24u);
    EXPECT_EQ(d.height, 16u);
    EXPECT_EQ(d.format, MOXC_FMT_COLOUR);
    EXPECT_EQ(d.stride, 72);
    EXPECT_EQ(d.pixels, nullptr);
  }
}

// A JFIF segment ends the search even without units: an Exif block behind it is not read.
TEST(JioRead, JfifWithoutUnitsHidesExif) {
  LibjpegOptions o;
  o.densityUnit = 0;
  o.app1 = exifBlock(false, {{282, 5, 1, 0, 0}, {283, 5, 1, 0, 0}, {296, 3, 1, 2}}, {{300, 1}});
  IMGDESC d{};
  ASSERT_EQ(readHeader(makeJpeg(o), &d), 0);
  EXPECT_EQ(d.xdpi, 0u);
  EXPECT_EQ(d.ydpi, 0u);
}

TEST(JioRead, ExifResolution) {
  const std::vector<std::pair<uint32_t, uint32_t>> r300 = {{300, 1}, {600, 2}};
  const struct {
    const char* name;
    bool bigEndian;
    std::vector<ExifEntry> entries;
    std::vector<std::pair<uint32_t, uint32_t>> rationals;
    int32_t status;
    uint32_t x, y;
  } cases[] = {
      {"inch, little-endian", false, {{282, 5, 1, 0, 0}, {283, 5, 1, 0, 1}, {296, 3, 1, 2}}, r300, 0, 300, 300},
      {"inch, big-endian", true, {{282, 5, 1, 0, 0}, {283, 5, 1, 0, 1}, {296, 3, 1, 2}}, r300, 0, 300, 300},
      {"centimetre", true, {{282, 5, 1, 0, 0}, {283, 5, 1, 0, 0}, {296, 3, 1, 3}}, {{118, 1}}, 0, 300, 300},
      {"no unit: inches", false, {{282, 5, 1, 0, 0}, {283, 5, 1, 0, 1}}, {{200, 1}, {150, 1}}, 0, 200, 150},
      {"unit 1: no absolute size", false, {{282, 5, 1, 0, 0}, {296, 3, 1, 1}}, r300, 0, 0, 0},
      {"x only", false, {{282, 5, 1, 0, 0}, {296, 3, 1, 2}}, r300, 0, 300, 0},
      {"other tags passed over", true, {{271, 2, 4, 0x41424300}, {282, 5, 1, 0, 0}, {296, 3, 1, 2}}, r300, 0, 300, 0},
      {"zero denominator", false, {{282, 5, 1, 0, 0}, {296, 3, 1, 2}}, {{300, 0}}, 0, 0, 0},
      {"no entries", false, {}, {}, 0, 0, 0},
      {"XResolution of type SHORT", false, {{282, 3, 1, 300}, {296, 3, 1, 2}}, {}, -102, 0, 0},
      {"YResolution of count 2", false, {{283, 5, 2, 0, 0}, {296, 3, 1, 2}}, r300, -102, 0, 0},
      {"unit of type LONG", false, {{282, 5, 1, 0, 0}, {296, 4, 1, 2}}, r300, -102, 0, 0},
      {"rational past the block", false, {{282, 5, 1, 4000}, {296, 3, 1, 2}}, {}, -102, 0, 0},
      {"rational inside the header", false, {{282, 5, 1, 4}, {296, 3, 1, 2}}, {}, -102, 0, 0},
  };
  for (const auto& c : cases) {
    LibjpegOptions o;
    o.jfif = false;
    o.app1 = exifBlock(c.bigEndian, c.entries, c.rationals);
    IMGDESC d{};
    EXPECT_EQ(readHeader(makeJpeg(o), &d), c.status) << c.name;
    if (c.status != 0) continue;
    EXPECT_EQ(d.xdpi, c.x) << c.name;
    EXPECT_EQ(d.ydpi, c.y) << c.name;
  }
}

TEST(JioRead, ExifLayoutChecks) {
  const std::string good = exifBlock(false, {{282, 5, 1, 0, 0}, {296, 3, 1, 2}}, {{300, 1}}).substr(6);
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  IMGDESC d{};
  EXPECT_EQ(EXIF_readResolution(&d, bytes(good), good.size()), 0);
  EXPECT_EQ(d.xdpi, 300u);
  std::string badOrder = good;
  badOrder[1] = 'M';
  std::string lowIfd = good;
  lowIfd[4] = 7;
  std::string farIfd = good;
  farIfd[4] = static_cast<char>(good.size() - 1);
  std::string manyEntries = good;
  manyEntries[8] = 4;  // four entries would run past the block
  const struct {
    const char* name;
    std::string block;
    uint64_t size;
  } cases[] = {
      {"shorter than a header", good, 7},
      {"mixed byte order mark", badOrder, badOrder.size()},
      {"IFD inside the header", lowIfd, lowIfd.size()},
      {"IFD count past the end", farIfd, farIfd.size()},
      {"entries past the end", manyEntries, manyEntries.size()},
      {"rational cut by the size", good, good.size() - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(EXIF_readResolution(&d, bytes(c.block), c.size), -1) << c.name;
}

TEST(JioRead, RationalToDpi) {
  auto le = [](uint32_t n, uint32_t d) {
    std::vector<uint8_t> b(8);
    for (int i = 0; i < 4; ++i) {
      b[i] = static_cast<uint8_t>(n >> (8 * i));
      b[4 + i] = static_cast<uint8_t>(d >> (8 * i));
    }
    return b;
  };
  const struct {
    uint32_t num, den, unit, want;
  } cases[] = {
      {300, 1, 2, 300},  {72001, 1000, 2, 72}, {118, 1, 3, 300},        {25, 1, 3, 64},
      {300, 0, 2, 0},    {300, 1, 1, 0},       {300, 1, 0, 0},          {300, 1, 4, 0},
      {0xFFFFFFFF, 1, 2, 0xFFFFFFFF},          {0xFFFFFFFF, 1, 3, 0xFFFFFFFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EXIF_rationalToDpi(le(c.num, c.den).data(), 0, c.unit), c.want) << c.num << "/" << c.den;
  const uint8_t be[8] = {0, 0, 1, 44, 0, 0, 0, 1};  // 300/1
  EXPECT_EQ(EXIF_rationalToDpi(be, 1, 2), 300u);
}

// Exif is read for baseline frames only; a progressive frame without JFIF keeps resolution 0.
TEST(JioRead, ProgressiveFramesSkipExifAndStillDecode) {
  LibjpegOptions o;
  o.jfif = false;
  o.progressive = true;
  o.app1 = exifBlock(false, {{282, 5, 1, 0, 0}, {296, 3, 1, 2}}, {{300, 1}});
  const std::string jpeg = makeJpeg(o, 40, 33);
  IMGDESC d{};
  std::vector<uint8_t> ours;
  ASSERT_EQ(readHeader(jpeg, &d, 1, &ours), 0);
  EXPECT_EQ(d.xdpi, 0u);
  const Decoded ref = libjpegDecode(jpeg, false);
  ASSERT_TRUE(ref.ok);
  EXPECT_LT(meanDifference(packed(ours.data(), 40, 33, 3, d.stride, true), ref.samples), 2.0);
}

TEST(JioRead, PixelsOfGreyAndColourFramesMatchLibjpeg) {
  for (const int components : {1, 3}) {
    LibjpegOptions o;
    o.components = components;
    const std::string jpeg = makeJpeg(o, 53, 29);
    IMGDESC d{};
    std::vector<uint8_t> ours;
    ASSERT_EQ(readHeader(jpeg, &d, 1, &ours), 0);
    EXPECT_EQ(d.format, components == 1 ? MOXC_FMT_GREY : MOXC_FMT_COLOUR);
    EXPECT_EQ(d.stride, 53 * components);
    const Decoded ref = libjpegDecode(jpeg, false);
    ASSERT_TRUE(ref.ok);
    const std::vector<uint8_t> got = packed(ours.data(), 53, 29, components, d.stride, true);
    // Grey samples differ only by the inverse transforms' rounding; colour also by the way
    // chroma is enlarged (ours interpolates across, libjpeg's plain mode repeats).
    if (components == 1) {
      EXPECT_LE(maxDifference(got, ref.samples), 2);
    }
    EXPECT_LT(meanDifference(got, ref.samples), 2.0);
  }
}

TEST(JioRead, FramesWhosePixelsAreNotRead) {
  LibjpegOptions cmyk;
  cmyk.components = 4;
  IMGDESC d{};
  EXPECT_EQ(readHeader(makeJpeg(cmyk), &d), -102) << "four components";
  EXPECT_EQ(d.xdpi, 0u);

  // The same baseline data under an extended sequential frame marker: header yes, pixels no.
  std::string sof1 = makeJpeg(LibjpegOptions{});
  const size_t at = sof1.find("\xFF\xC0");
  ASSERT_NE(at, std::string::npos);
  sof1[at + 1] = static_cast<char>(0xC1);
  EXPECT_EQ(readHeader(sof1, &d, 0), 0);
  EXPECT_EQ(d.xdpi, 300u);
  EXPECT_EQ(readHeader(sof1, &d, 1), -102);

  // A frame of height 0 (the height was to come in a DNL segment) has nothing to decode into.
  std::string noHeight = makeJpeg(LibjpegOptions{});
  const size_t sof = noHeight.find("\xFF\xC0");
  noHeight[sof + 5] = noHeight[sof + 6] = 0;
  const std::string path = tempPath("no_height.jpg");
  ASSERT_TRUE(testutil::writeFile(path, noHeight));
  EXPECT_EQ(JIO_decodeFile(path.c_str(), 0, &d, 0), -102);
  EXPECT_EQ(JIO_decodeFile(path.c_str(), 0, &d, 1), -102);
  EXPECT_EQ(d.pixels, nullptr);
}

// The pixel buffer belongs to the caller: also when the decoding fails after it was taken.
TEST(JioRead, FailedDecodeLeavesTheBufferWithTheCaller) {
  std::string sof1 = makeJpeg(LibjpegOptions{});
  sof1[sof1.find("\xFF\xC0") + 1] = static_cast<char>(0xC1);
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPD_openMemory(reinterpret_cast<const uint8_t*>(sof1.data()),
                           static_cast<int32_t>(sof1.size()), 0, &h), 0u);
  IMGDESC d{};
  EXPECT_EQ(JIO_readImage(h, &d, 1), -102);
  EXPECT_NE(d.pixels, nullptr);
  std::free(d.pixels);
  JPD_close(h);
  EXPECT_EQ(JIO_readImage(nullptr, &d, 0), -102);
  EXPECT_EQ(JIO_readImage(h, nullptr, 0), -104);
}

TEST(JioRead, DecodeFileAtAnOffset) {
  const std::string jpeg = makeJpeg(LibjpegOptions{}, 31, 17);
  const std::string junk(1000, '\x5A');
  const std::string path = tempPath("offset.bin");
  ASSERT_TRUE(testutil::writeFile(path, junk + jpeg + junk));
  IMGDESC d{};
  ASSERT_EQ(JIO_decodeFile(path.c_str(), junk.size(), &d, 1), 0);
  EXPECT_EQ(d.width, 31u);
  EXPECT_EQ(d.xdpi, 300u);
  ASSERT_NE(d.pixels, nullptr);
  std::free(d.pixels);
  EXPECT_EQ(JIO_decodeFile(path.c_str(), 0, &d, 1), -102) << "no SOI at the start";
  EXPECT_EQ(d.pixels, nullptr);
  // Past the end of the file: the decoder cannot open a window there.
  EXPECT_EQ(JIO_decodeFile(path.c_str(), 0x100000000ull + junk.size(), &d, 0), -102);
  // A JPEG beyond 4 GiB in a sparse file is found at its full 64-bit offset, never a cut one.
  const std::string big = tempPath("sparse.bin");
  FILE* f = std::fopen(big.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const uint64_t far = 0x100000000ull + junk.size();
  ASSERT_EQ(fseeko(f, static_cast<off_t>(far), SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(jpeg.data(), 1, jpeg.size(), f), jpeg.size());
  ASSERT_EQ(std::fclose(f), 0);
  ASSERT_EQ(JIO_decodeFile(big.c_str(), far, &d, 1), 0);
  EXPECT_EQ(d.width, 31u);
  std::free(d.pixels);
  EXPECT_EQ(JIO_decodeFile(big.c_str(), junk.size(), &d, 0), -102) << "zeros at the cut offset";
  std::remove(big.c_str());
}

TEST(JioRead, FileNames) {
  IMGDESC d{};
  EXPECT_EQ(JIO_decodeFile(nullptr, 0, &d, 0), -104);
  EXPECT_EQ(JIO_decodeFile("x.jpg", 0, nullptr, 0), -104);
  EXPECT_EQ(JIO_decodeFile("bad\xC3(name.jpg", 0, &d, 0), -1);
  EXPECT_EQ(JIO_decodeFile(tempPath("missing.jpg").c_str(), 0, &d, 0), -102);
  // A name longer than the in-place buffer takes the heap.
  std::string dir = tempPath("long");
  mkdir(dir.c_str(), 0700);
  dir += "/" + std::string(200, 'd');
  mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/" + std::string(100, 'f') + "-\xC3\xA9t\xC3\xA9.jpg";
  ASSERT_GT(path.size(), 300u);
  ASSERT_TRUE(testutil::writeFile(path, makeJpeg(LibjpegOptions{})));
  EXPECT_EQ(JIO_decodeFile(path.c_str(), 0, &d, 0), 0);
  EXPECT_EQ(d.width, 24u);
}

}  // namespace
