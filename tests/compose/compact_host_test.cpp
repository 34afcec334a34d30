// tests/compose/compact_host_test.cpp: compact pages made by the example host from rendered colour
// scans and from the bundled grey page (the page analysed by the library, composed, written as a
// PDF and as a stored-page file), checked with qpdf, poppler, mupdf, pdfimages and tesseract; the
// stored-page file converts into a PDF that renders as the direct one.
#include <gtest/gtest.h>

#include "tests/compose/compact_pages.h"
#include "tests/pdf/pdf_test_util.h"

namespace {

using namespace cmppages;

// Ends in a space so that callers can append their arguments directly.
const std::string kHost = std::string(MOXCV2_BINARY_DIR) + "/examples/moxconv/moxconv -m " +
                          MOXCV2_BINARY_DIR + "/modules ";

// The tint fills the page from row 620 to its last row (620 + 480 = 1100), so the third block, at
// row 720, and the photograph, at rows 660 to 959, lie on tinted paper and the first two blocks on
// white.
const PagePlan kPage{
    "host", 1240, 1100, {255, 255, 255},
    {{0, 620, 1240, 480, {250, 236, 196}}},
    {{"Compact pages through the host", 60, 130, 16, {30, 110, 40}},
     {"The quick brown fox jumps over the lazy dog.\nPack my box with five dozen liquor jugs.\n"
      "Sphinx of black quartz, judge my vow.",
      60, 280, 10, {0, 0, 0}},
     {"Waltz, bad nymph, for quick jigs.\nBright vixens jump; dozy fowl quack.", 60, 720, 10,
      {150, 20, 60}}},
    true, 900, 660, 300, 300};

// A failed ASSERT leaves only this helper: the calling test runs on, and its later checks fail
// too.
void host(const std::string& args) {
  int st = 0;
  const std::string out = testutil::run(kHost + args, &st);
  ASSERT_EQ(st, 0) << args << "\n" << out;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(CompactHost, ColourScanToPdfAndStoredPages) {
  render(kPage);
  const std::string src = tempPath("host_source.ppm"), pdf = tempPath("host.pdf"),
                    mox = tempPath("host.mox"), again = tempPath("host_again.pdf");
  // A PPM file carries no resolution, so -r gives the 300 dpi at which render() drew the text.
  host("-t 2 -r 300 -o '" + pdf + "' '" + src + "'");
  pdftest::expectQpdfClean(pdf);
  const std::string list = testutil::run("pdfimages -list '" + pdf + "'");
  EXPECT_EQ(count(list, " jpeg "), 1u) << list;
  EXPECT_GE(count(list, "stencil"), 2u) << list;
  // Equal counts tie the stencils to the fax coding: a mask stored any other way would make the
  // second count smaller.
  EXPECT_EQ(count(list, "stencil"), count(list, "ccitt")) << list;
  testutil::run("pdftoppm -r 300 -singlefile '" + pdf + "' '" + pdf + ".p'");
  testutil::run("mutool draw -q -r 300 -o '" + pdf + ".m.ppm' '" + pdf + "'");
  // The source's own reading is the reference. Finding a known line in it first keeps two empty
  // readings from passing as equal.
  const std::string source = ocrWords(src);
  EXPECT_NE(source.find("Bright vixens jump; dozy fowl quack."), std::string::npos) << source;
  EXPECT_EQ(ocrWords(pdf + ".p.ppm"), source);
  EXPECT_EQ(ocrWords(pdf + ".m.ppm"), source);

  host("-t 2 -r 300 -o '" + mox + "' '" + src + "'");
  // Neither -t nor -r is given here: the input is the stored page, not the scan.
  host("-o '" + again + "' '" + mox + "'");
  pdftest::expectQpdfClean(again);
  testutil::run("pdftoppm -r 150 -singlefile '" + pdf + "' '" + pdf + ".q'");
  testutil::run("pdftoppm -r 150 -singlefile '" + again + "' '" + again + ".q'");
  const Image a = readPnm(pdf + ".q.ppm"), b = readPnm(again + ".q.ppm");
  // readPnm gives an empty image for a file it can't parse, and two of those would compare equal
  // below.
  ASSERT_GT(a.width, 0);
  EXPECT_EQ(a.px, b.px);
}

TEST(CompactHost, BundledGreyPage) {
  const std::string pdf = tempPath("host_bundled.pdf");
  host("-t 2 -o '" + pdf + "' '" + std::string(MOXCV2_SOURCE_DIR) + "/testdata/page.pgm'");
  pdftest::expectQpdfClean(pdf);
  const std::string list = testutil::run("pdfimages -list '" + pdf + "'");
  EXPECT_EQ(count(list, " jpeg "), 1u) << list;
  EXPECT_GE(count(list, "stencil"), 1u) << list;
  // pdfimages names the colour space in its list, so this shows that a grey image was written.
  EXPECT_NE(list.find("gray"), std::string::npos) << list;
}

}  // namespace
