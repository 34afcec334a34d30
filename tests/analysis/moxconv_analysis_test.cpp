// tests/analysis/moxconv_analysis_test.cpp: the example host with the page analysis: a page turned
// and skewed by ImageMagick goes image -> deskew and direction -> layout -> OCR -> PDF through
// moxconv; the PDF passes qpdf --check, its page image is upright and straight, and poppler reads
// recognised text from its text layer. White text on a black bar is read into a text file.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/analysis/job_pages.h"

namespace {

const std::string kBin = MOXCV2_BINARY_DIR;
const std::string kHost = kBin + "/examples/moxconv/moxconv ";

std::string sh(const std::string& cmd) {
  int status = -1;
  const std::string out = testutil::run(cmd, &status);
  EXPECT_EQ(status, 0) << cmd << "\n" << out;
  return out;
}

TEST(MoxconvAnalysis, TurnedSkewedPageToSearchablePdf) {
  const std::string upright = directionPagesDir() + "/latin_DejaVuSerif_12.pbm";
  const std::string page = ::testing::TempDir() + "analysis_e2e_in.pbm";
  const std::string pdf = ::testing::TempDir() + "analysis_e2e.pdf";
  // Turned a quarter clockwise and skewed by 2 degrees: both must be undone.
  sh("convert '" + upright + "' -background white -rotate 92 -threshold 50% '" + page + "'");
  sh(kHost + "--deskew --direction --ocr 0x2 -r 200 -c 2 -o '" + pdf + "' '" + page + "'");
  sh("qpdf --check '" + pdf + "'");
  const std::string list = sh("pdfimages -list '" + pdf + "'");
  const std::string images = ::testing::TempDir() + "analysis_e2e_image";
  sh("pdfimages -png '" + pdf + "' '" + images + "'");
  PIX* pix = pixRead((images + "-000.png").c_str());
  ASSERT_NE(pix, nullptr) << list;
  EXPECT_LT(pixGetWidth(pix), pixGetHeight(pix)) << "the page is not upright";
  float angle = 0, confidence = 0;
  ASSERT_EQ(pixFindSkew(pix, &angle, &confidence), 0);
  EXPECT_LE(std::fabs(angle), 0.15);
  pixDestroy(&pix);
  const std::string text = sh("pdftotext '" + pdf + "' -");
  size_t letters = 0;
  for (const char c : text) letters += std::isalpha(static_cast<unsigned char>(c)) != 0;
  EXPECT_GT(letters, 500u) << text.substr(0, 400);
}

// White words on a black bar beside black words: the layout finds the bar's text as reverse
// video, the page call inverts it in its copy of the page, and the OCR engine reads both.
TEST(MoxconvAnalysis, WhiteTextOnABlackBarIsRead) {
  const std::string page = ::testing::TempDir() + "analysis_bar_in.pbm";
  const std::string txt = ::testing::TempDir() + "analysis_bar.txt";
  sh("convert -size 1600x600 xc:white +antialias -density 300 -units PixelsPerInch -font "
     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -fill black -draw 'rectangle 100,100 "
     "1500,290' -fill white -pointsize 36 -annotate +180+240 'REVERSE HEADING' -fill black "
     "-pointsize 20 -annotate +120+420 'Plain words below' -threshold 50% -type bilevel 'pbm:" +
     page + "'");
  sh(kHost + "--ocr 0x2 -r 300 -o '" + txt + "' '" + page + "'");
  const std::string text = testutil::readFile(txt);
  EXPECT_NE(text.find("REVERSE"), std::string::npos) << text;
  EXPECT_NE(text.find("Plain words"), std::string::npos) << text;
}

}  // namespace
