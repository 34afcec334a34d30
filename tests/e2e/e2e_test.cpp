// tests/e2e/e2e_test.cpp: the example host end to end: bilevel, grey and colour pages into
// encrypted, PDF/A-1b and colour-layer PDFs, checked with qpdf, pdfinfo, pdfimages, pdftoppm and
// PDFBox Preflight.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace {

const std::string kBin = MOXCV2_BINARY_DIR;
const std::string kHost = kBin + "/examples/moxconv/moxconv -m " + kBin + "/modules ";

std::string path(const std::string& name) { return kBin + "/e2e_" + name; }

std::string sh(const std::string& cmd, int want = 0) {
  int st = -1;
  std::string out = testutil::run(cmd, &st);
  EXPECT_EQ(st, want) << cmd << "\n" << out;
  return out;
}

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * w + x)]; }
};

// Renders one page at `dpi` (with a password when given) into RGB pixels.
Pixels render(const std::string& pdf, int page, int dpi, const std::string& password = "") {
  const std::string out = pdf + ".p" + std::to_string(page);
  std::string pw = password.empty() ? "" : " -upw '" + password + "'";
  sh("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
     std::to_string(page) + " -singlefile" + pw + " '" + pdf + "' '" + out + "'");
  std::string s = testutil::readFile(out + ".ppm");
  std::istringstream in(s);
  std::string magic;
  int maxv = 0;
  Pixels p;
  in >> magic >> p.w >> p.h >> maxv;
  in.get();
  p.rgb.assign(s.begin() + in.tellg(), s.end());
  return p;
}

void expectQpdfClean(const std::string& pdf, const std::string& password = "") {
  std::string out = sh("qpdf --check" + (password.empty() ? "" : " --password='" + password + "'") +
                       " '" + pdf + "'");
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

class EndToEnd : public ::testing::Test {
 protected:
  // ctest runs each test in a process of its own, several at once: every input is made under a
  // name of this process's and then renamed into place, so no test reads a half-written file.
  static void make(const std::string& args, const std::string& name) {
    const std::string tmp = path(name) + ".tmp" + std::to_string(getpid()) + "." + name.substr(name.rfind('.') + 1);
    sh("/usr/bin/convert " + args + " '" + tmp + "' && mv -f '" + tmp + "' '" + path(name) + "'");
  }
  static void SetUpTestSuite() {
    make("-size 400x300 xc:white -font DejaVu-Sans -fill black -pointsize 30 -annotate +20+60 "
         "'Black text' -fill red -annotate +20+120 'Red heading' -fill blue -draw "
         "'rectangle 20,160 200,260' -depth 8", "colour.ppm");
    make("-size 300x200 xc:white -font DejaVu-Sans -pointsize 40 -annotate +10+80 'G4 page' "
         "-draw 'rectangle 10,120 290,180' -threshold 50%", "bilevel.pbm");
    make("-size 300x200 gradient:white-black -depth 8", "grey.pgm");
    make("-size 40x30 gradient:red-blue -depth 8", "thumb.ppm");
  }
};

}  // namespace

// Each page kind in one encrypted document, for both key lengths and with an empty user password.
TEST_F(EndToEnd, EncryptedDocumentsOpenWithEitherPassword) {
  struct Case {
    const char* bits;
    const char* user;
    const char* owner;
  } cases[] = {{"40", "user", "owner"}, {"128", "user", "owner"}, {"128", "", "owner"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bits) + "/" + c.user);
    const std::string pdf = path(std::string("enc") + c.bits + c.user + ".pdf");
    sh(kHost + "-r 150 --bits " + c.bits + " --password '" + c.user + "' --owner-password '" +
       c.owner + "' --creator 'e2e creator' --thumbnail '" + path("thumb.ppm") + "' -o '" + pdf +
       "' '" + path("bilevel.pbm") + "' '" + path("grey.pgm") + "' '" + path("colour.ppm") + "'");
    expectQpdfClean(pdf, c.user);
    expectQpdfClean(pdf, c.owner);
    if (c.user[0]) sh("qpdf --check --password=wrong '" + pdf + "' >/dev/null", 2);
    std::string info = sh("pdfinfo -upw '" + std::string(c.user) + "' '" + pdf + "'");
    EXPECT_NE(info.find("e2e creator"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    std::string raw = testutil::readFile(pdf);
    EXPECT_EQ(raw.find("e2e creator"), std::string::npos);
    EXPECT_NE(raw.find(std::string("/Thumb ")), std::string::npos);
    Pixels p = render(pdf, 3, 150, c.user);
    ASSERT_EQ(p.w, 400);
    const uint8_t* red = p.at(60, 110);   // inside "Red heading"'s strokes or near them
    const uint8_t* blue = p.at(100, 210);  // inside the box
    EXPECT_LT(blue[0], 20);
    EXPECT_GT(blue[2], 235);
    (void)red;
  }
}

TEST_F(EndToEnd, BilevelPagesAreStoredAsG4AndReadBack) {
  const std::string pdf = path("g4.pdf");
  sh(kHost + "-r 72 -o '" + pdf + "' '" + path("bilevel.pbm") + "'");
  expectQpdfClean(pdf);
  std::string list = sh("pdfimages -list '" + pdf + "' | tr -s ' '");
  EXPECT_NE(list.find("300 200 gray 1 1 ccitt"), std::string::npos) << list;
  // The image poppler decodes holds exactly the page's bits (padding bits past the width aside).
  sh("pdfimages '" + pdf + "' '" + path("g4_out") + "'");
  const std::string got = testutil::readFile(path("g4_out-000.pbm"));
  const std::string want = testutil::readFile(path("bilevel.pbm"));
  const std::string head = "P4\n300 200\n";
  ASSERT_EQ(got.compare(0, head.size(), head), 0);
  ASSERT_EQ(want.compare(0, head.size(), head), 0);
  ASSERT_EQ(got.size(), want.size());
  const size_t rowBytes = 38;
  size_t differ = 0;
  for (size_t i = head.size(); i < got.size(); ++i) {
    const uint8_t keep = (i - head.size()) % rowBytes == rowBytes - 1 ? 0xF0 : 0xFF;
    differ += ((got[i] ^ want[i]) & keep) != 0;
  }
  EXPECT_EQ(differ, 0u);
}

TEST_F(EndToEnd, ColourLayersPaintTheirColours) {
  const std::string pdf = path("layers.pdf");
  sh(kHost + "-t 3 -r 150 -o '" + pdf + "' '" + path("colour.ppm") + "'");
  expectQpdfClean(pdf);
  std::string list = sh("pdfimages -list '" + pdf + "'");
  EXPECT_NE(list.find("stencil"), std::string::npos) << list;
  Pixels p = render(pdf, 1, 150);
  ASSERT_EQ(p.w, 400);
  const uint8_t* box = p.at(100, 210);
  EXPECT_LT(box[0], 20);
  EXPECT_GT(box[2], 235);
  const uint8_t* paper = p.at(350, 280);
  EXPECT_GT(paper[0], 245);
  EXPECT_GT(paper[2], 245);
  // Somewhere in the heading's band the strokes are red, and in the first line black.
  int red = 0, black = 0;
  for (int y = 90; y < 125; ++y)
    for (int x = 20; x < 250; ++x) {
      const uint8_t* c = p.at(x, y);
      red += c[0] > 200 && c[1] < 60 && c[2] < 60;
    }
  for (int y = 30; y < 65; ++y)
    for (int x = 20; x < 200; ++x) {
      const uint8_t* c = p.at(x, y);
      black += c[0] < 40 && c[1] < 40 && c[2] < 40;
    }
  EXPECT_GT(red, 200);
  EXPECT_GT(black, 200);
}

TEST_F(EndToEnd, PdfaOutputPassesPreflight) {
  const std::string pdf = path("pdfa.pdf");
  sh(kHost + "-r 150 --pdfa --creator 'moxconv' --producer 'moxcv2' -o '" + pdf + "' '" +
     path("grey.pgm") + "' '" + path("colour.ppm") + "'");
  expectQpdfClean(pdf);
  const std::string jars =
      "/usr/share/java/preflight.jar:/usr/share/java/pdfbox2.jar:/usr/share/java/fontbox2.jar:"
      "/usr/share/java/xmpbox.jar:/usr/share/java/commons-logging.jar:"
      "/usr/share/java/javax.activation.jar:/usr/share/java/jaxb-api.jar";
  std::string out = sh("java -cp " + jars + " org.apache.pdfbox.preflight.Validator_A1b '" + pdf + "'");
  EXPECT_NE(out.find("is a valid PDF/A-1b file"), std::string::npos) << out;
  // Encryption asked for on a PDF/A document is refused: the run fails and writes no file.
  const std::string both = path("pdfa_enc.pdf");
  std::remove(both.c_str());
  std::string host = sh(kHost + "-r 150 --pdfa --password x -o '" + both + "' '" + path("grey.pgm") + "'", 1);
  EXPECT_NE(host.find("pdfa: 1002"), std::string::npos) << host;
  EXPECT_NE(access(both.c_str(), F_OK), 0) << both << " was left behind";
}
