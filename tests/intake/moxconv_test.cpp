// tests/intake/moxconv_test.cpp: the example host end to end: PGM and PPM pages (one file holding
// two images) become a stored-page file that reads back page by page with the same pixels, and a
// PDF that qpdf, pdfinfo and pdftoppm accept and whose images pdfimages gives back unchanged
// (under the lossless compression mask 3).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake_util.h"
#include "tests/support/testutil.h"

namespace {

const std::string kMoxconv = std::string(MOXCV2_BINARY_DIR) + "/examples/moxconv/moxconv";

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "moxconv_" + name; }

struct Pnm {
  uint32_t width, height, channels;  // channels 0: PBM, one bit a pixel
  std::vector<uint8_t> samples;  // as the file stores them (RGB for PPM)
};

Pnm makePnm(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed) {
  Pnm p{width, height, channels, {}};
  const size_t rowBytes = channels ? static_cast<size_t>(width) * channels : (width + 7) / 8;
  p.samples.resize(rowBytes * height);
  for (size_t i = 0; i < p.samples.size(); ++i)
    p.samples[i] = static_cast<uint8_t>((i * seed + i / width * 31) & 0xFF);
  return p;
}

std::string encodePnm(const Pnm& p) {
  const char* magic = p.channels == 0 ? "P4\n" : p.channels == 1 ? "P5\n# comment line\n" : "P6\n";
  std::string s = magic + std::to_string(p.width) + " " + std::to_string(p.height) +
                  (p.channels ? "\n255\n" : "\n");
  s.append(p.samples.begin(), p.samples.end());
  return s;
}

int runMoxconv(const std::string& args, std::string* out) {
  int status = -1;
  *out = testutil::run(kMoxconv + " " + args, &status);
  return status;
}

TEST(Moxconv, PgmAndPpmToStoredPagesAndBack) {
  const Pnm grey = makePnm(61, 23, 1, 5);
  const Pnm colourA = makePnm(17, 9, 3, 11);
  const Pnm colourB = makePnm(8, 40, 3, 3);
  const Pnm bilevel = makePnm(13, 7, 0, 9);  // the pad bits of each row too: 1 is black in both
  const std::string pgm = tempPath("page.pgm"), ppm = tempPath("pages.ppm");
  const std::string pbm = tempPath("page.pbm");
  ASSERT_TRUE(testutil::writeFile(pgm, encodePnm(grey)));
  ASSERT_TRUE(testutil::writeFile(pbm, encodePnm(bilevel)));
  ASSERT_TRUE(testutil::writeFile(ppm, encodePnm(colourA) + encodePnm(colourB)));
  const std::string mox = tempPath("out.mox");
  std::string out;
  ASSERT_EQ(runMoxconv("-r 150 -c 3 -o " + mox + " " + pgm + " " + ppm + " " + pbm, &out), 0) << out;

  std::vector<StoredImage> pages;
  ASSERT_TRUE(readStoredPages(testutil::readFile(mox), &pages));
  ASSERT_EQ(pages.size(), 4u);
  const Pnm* sources[] = {&grey, &colourA, &colourB, &bilevel};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pages[i].width, sources[i]->width) << i;
    EXPECT_EQ(pages[i].height, sources[i]->height) << i;
    EXPECT_EQ(pages[i].bits, sources[i]->channels ? sources[i]->channels * 8 : 1) << i;
    EXPECT_EQ(pages[i].xdpi, 150u) << i;
    EXPECT_EQ(pages[i].rows, sources[i]->samples) << "page " << i;  // RGB in PPM and in the part
  }

  // The stored pages go through the library once more, unchanged.
  const std::string again = tempPath("again.mox");
  ASSERT_EQ(runMoxconv("-o " + again + " " + mox, &out), 0) << out;
  EXPECT_EQ(testutil::readFile(again), testutil::readFile(mox));
}

TEST(Moxconv, PnmToPdfThatReadersAccept) {
  const Pnm grey = makePnm(40, 30, 1, 7);
  const Pnm colour = makePnm(33, 21, 3, 13);
  const std::string pgm = tempPath("p.pgm"), ppm = tempPath("p.ppm");
  ASSERT_TRUE(testutil::writeFile(pgm, encodePnm(grey)));
  ASSERT_TRUE(testutil::writeFile(ppm, encodePnm(colour)));
  const std::string pdf = tempPath("out.pdf");
  std::string out;
  ASSERT_EQ(runMoxconv("-r 72 -c 3 -o " + pdf + " " + pgm + " " + ppm, &out), 0) << out;

  int status = -1;
  out = testutil::run("qpdf --check " + pdf, &status);
  EXPECT_EQ(status, 0) << out;
  out = testutil::run("pdfinfo " + pdf, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Pages:           2"), std::string::npos) << out;
  EXPECT_NE(out.find("40 x 30 pts"), std::string::npos) << out;  // 72 dpi: a pixel a point
  out = testutil::run("pdftoppm -r 72 " + pdf + " " + tempPath("render"), &status);
  EXPECT_EQ(status, 0) << out;

  const std::string prefix = tempPath("img");
  out = testutil::run("pdfimages " + pdf + " " + prefix, &status);
  ASSERT_EQ(status, 0) << out;
  // pdfimages writes grey images as PPM too: each pixel three equal samples.
  Pnm greyAsRgb{grey.width, grey.height, 3, {}};
  for (const uint8_t v : grey.samples) greyAsRgb.samples.insert(greyAsRgb.samples.end(), 3, v);
  EXPECT_EQ(testutil::readFile(prefix + "-000.ppm"), encodePnm(greyAsRgb));
  EXPECT_EQ(testutil::readFile(prefix + "-001.ppm"), encodePnm(colour));
}

}  // namespace
