// tests/intake/moxconv_test.cpp: the example host end to end: PGM and PPM pages (one file holding
// two images) become a stored-page file that reads back page by page with the same pixels, and a
// PDF that qpdf, pdfinfo and pdftoppm accept and whose images pdfimages gives back unchanged
// (under the lossless compression mask 3). A run that fails leaves no file behind and an existing
// output as it was; the host finds its modules, explains its options and statuses, and shows
// its progress on a terminal.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "intake_util.h"
#include "tests/support/testutil.h"

namespace {

const std::string kMoxconv = std::string(MOXCV2_BINARY_DIR) + "/examples/moxconv/moxconv";

std::string tempPath(const std::string& name) { return testutil::processTempPath(::testing::TempDir(), "moxconv_", name); }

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

// An empty folder of the test's own (tests run side by side).
std::string freshFolder(const std::string& name) {
  const std::string dir = tempPath(name) + "/";
  testutil::run("rm -rf '" + dir + "'");
  mkdir(dir.c_str(), 0755);
  return dir;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The names in a folder, hidden ones included (a temporary file left behind would be one).
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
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

// The PNM reader takes its samples straight from the file after the header: comments between
// the header's numbers, a comment right after the last number's one white-space byte, samples
// scaled from a smaller maximum, images back to back; and it refuses a truncated image, a
// header claiming more samples than the file holds, or bytes after an image that begin no other.
TEST(Moxconv, PnmHeaderForms) {
  const std::string dir = freshFolder("pnmforms");
  const Pnm grey = makePnm(12, 8, 1, 5);
  const std::string samples(grey.samples.begin(), grey.samples.end());
  std::string quarter;  // the samples at maximum 15, and what they scale to
  std::vector<uint8_t> scaled;
  for (uint8_t v : grey.samples) {
    quarter.push_back(static_cast<char>(v & 15));
    scaled.push_back(static_cast<uint8_t>((v & 15) * 255u / 15));
  }
  const struct {
    const char* name;
    std::string file;
    int status;
    std::vector<std::vector<uint8_t>> pages;  // the stored rows of each page
    const char* printed;
  } cases[] = {
      {"comments between the numbers", "P5 # w\n12\n# h\n 8 255\n" + samples, 0, {grey.samples}, ""},
      {"maximum 15", "P5\n12 8\n15\n" + quarter, 0, {scaled}, ""},
      {"two images and trailing space", encodePnm(grey) + "\n" + encodePnm(grey) + " \n", 0,
       {grey.samples, grey.samples}, ""},
      {"truncated", "P5\n12 8\n255\n" + samples.substr(0, 50), 1, {}, "truncated samples"},
      // Refused before the 12 GB the header claims are taken.
      {"size beyond the file", "P6\n65535 65535\n255\n", 1, {}, "truncated samples"},
      {"no image after the first", encodePnm(grey) + "junk", 1, {}, "not a binary PBM, PGM or PPM image"},
      {"header without samples", "P5\n12", 1, {}, "malformed header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pgm = dir + "page.pgm", mox = dir + "out.mox";
    std::remove(mox.c_str());
    ASSERT_TRUE(testutil::writeFile(pgm, c.file));
    std::string out;
    EXPECT_EQ(runMoxconv("-r 72 -c 3 -o " + mox + " " + pgm, &out), c.status) << out;
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    if (c.status != 0) continue;
    std::vector<StoredImage> pages;
    ASSERT_TRUE(readStoredPages(testutil::readFile(mox), &pages));
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].rows, c.pages[i]) << "page " << i;
  }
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

// A setting that fails, a warning of a setting call included, ends the run with status 1: no
// output file is made, an existing one keeps its bytes, and no temporary file stays behind.
TEST(Moxconv, FailedSettingLeavesNoFile) {
  const std::string dir = freshFolder("settings");
  ASSERT_TRUE(testutil::writeFile(dir + "page.pgm", encodePnm(makePnm(40, 30, 1, 7))));
  const std::string longText(200, 'a');
  const struct {
    const char* name;
    std::string args;
    const char* printed;  // the status line that explains the failure
  } cases[] = {
      {"password without the security module", "-m " + dir + " --password secret",
       "password: -1008 MOXC_ERR_MODULE"},
      {"PDF/A with a password", "--pdfa --password secret", "pdfa: 1002 MOXC_WARN_SETTING"},
      {"PDF/A with a Creator too long", "--pdfa --creator " + longText,
       "pdfa: 1002 MOXC_WARN_SETTING"},
      {"Creator too long", "--creator " + longText, "creator: -1905 MOXC_ERR_OUT_TOO_LONG"},
      {"refused language mix", "-l 0x9", "modeset: 1001 MOXC_WARN_LANGUAGE"},
      {"OCR without a language", "-p 1", "open: 1001 MOXC_WARN_LANGUAGE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool existing : {false, true}) {
      const std::string pdf = dir + "out.pdf";
      std::remove(pdf.c_str());
      if (existing) {
        ASSERT_TRUE(testutil::writeFile(pdf, "the earlier output"));
      }
      std::string out;
      EXPECT_EQ(runMoxconv(c.args + " -r 72 -o " + pdf + " " + dir + "page.pgm", &out), 1) << out;
      EXPECT_NE(out.find(c.printed), std::string::npos) << out;
      if (existing) {
        EXPECT_EQ(testutil::readFile(pdf), "the earlier output");
      } else {
        EXPECT_FALSE(exists(pdf));
      }
      EXPECT_EQ(namesIn(dir).size(), existing ? 2u : 1u) << out;
    }
  }
}

// Inputs are checked before anything is opened: a missing page is named as such, and an
// output that is also an input is refused.
TEST(Moxconv, InputsAreCheckedFirst) {
  const std::string dir = freshFolder("inputs");
  std::string out;
  EXPECT_EQ(runMoxconv("-o " + dir + "out.pdf " + dir + "missing.jpg", &out), 1) << out;
  EXPECT_NE(out.find("missing.jpg: cannot be read: No such file or directory"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("-102"), std::string::npos) << out;
  EXPECT_TRUE(namesIn(dir).empty());

  const std::string self = dir + "self.mox";
  ASSERT_TRUE(testutil::writeFile(dir + "page.pgm", encodePnm(makePnm(20, 10, 1, 3))));
  ASSERT_EQ(runMoxconv("-r 72 -o " + self + " " + dir + "page.pgm", &out), 0) << out;
  const std::string before = testutil::readFile(self);
  EXPECT_EQ(runMoxconv("-o " + self + " " + self, &out), 2) << out;
  EXPECT_NE(out.find("the output is also an input"), std::string::npos) << out;
  EXPECT_EQ(testutil::readFile(self), before);
  EXPECT_EQ(runMoxconv("--password x -o " + dir + "x.mox " + dir + "page.pgm", &out), 2) << out;
  EXPECT_NE(out.find("needs a .pdf output"), std::string::npos) << out;
}

// A write that fails half-way (a file-size limit) fails the run and leaves the old output.
TEST(Moxconv, FailedWriteKeepsTheOldOutput) {
  const std::string dir = freshFolder("write");
  const std::string pgm = dir + "noise.pgm", pdf = dir + "out.pdf";
  Pnm noise = makePnm(400, 400, 1, 1);
  uint32_t x = 12345;
  for (uint8_t& v : noise.samples) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(testutil::writeFile(pgm, encodePnm(noise)));
  ASSERT_TRUE(testutil::writeFile(pdf, "the earlier output"));
  int status = -1;
  const std::string out = testutil::run(
      "bash -c \"ulimit -f 200; " + kMoxconv + " -c 2 -r 72 -o " + pdf + " " + pgm + " " + pgm + "\"",
      &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("-1003 MOXC_ERR_PDF_OUTPUT"), std::string::npos) << out;
  EXPECT_EQ(testutil::readFile(pdf), "the earlier output");
  EXPECT_EQ(namesIn(dir).size(), 2u) << out;
}

// Without -m the host takes the modules of the build tree: the security module encrypts.
TEST(Moxconv, FindsTheBuildTreeModules) {
  const std::string dir = freshFolder("modules");
  ASSERT_TRUE(testutil::writeFile(dir + "page.pgm", encodePnm(makePnm(40, 30, 1, 7))));
  std::string out;
  ASSERT_EQ(runMoxconv("--password secret -r 72 -o " + dir + "enc.pdf " + dir + "page.pgm", &out), 0)
      << out;
  int status = -1;
  out = testutil::run("qpdf --show-encryption --password=secret " + dir + "enc.pdf", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("R = 3"), std::string::npos) << out;
}

// An analysis-only page has the size of its image in every output.
TEST(Moxconv, AnalysisOnlyPagesKeepTheirSize) {
  const std::string dir = freshFolder("type1");
  ASSERT_TRUE(testutil::writeFile(dir + "page.pgm", encodePnm(makePnm(40, 30, 1, 7))));
  std::string out;
  ASSERT_EQ(runMoxconv("-t 1 -r 72 -o " + dir + "a.pdf " + dir + "page.pgm", &out), 0) << out;
  ASSERT_EQ(runMoxconv("-t 1 -r 72 -o " + dir + "a.mox " + dir + "page.pgm", &out), 0) << out;
  ASSERT_EQ(runMoxconv("-o " + dir + "b.pdf " + dir + "a.mox", &out), 0) << out;
  for (const char* pdf : {"a.pdf", "b.pdf"}) {
    int status = -1;
    out = testutil::run("qpdf --check " + dir + pdf + " && pdfinfo " + dir + pdf, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("40 x 30 pts"), std::string::npos) << pdf << "\n" << out;
  }
}

// OCR asked for a page that carries no resolution: the page is written without text (96 dpi is
// taken), and the host says so with the page's status instead of 0.
TEST(Moxconv, PageWithoutResolutionSaysItHasNoText) {
  const std::string dir = freshFolder("nodpi");
  ASSERT_TRUE(testutil::writeFile(dir + "page.pgm", encodePnm(makePnm(40, 30, 1, 7))));
  std::string out;
  ASSERT_EQ(runMoxconv("--ocr 0x2 -o " + dir + "a.pdf " + dir + "page.pgm", &out), 0) << out;
  EXPECT_NE(out.find("page.pgm[1]: 1004 MOXC_WARN_PAGE_WITHOUT_TEXT"), std::string::npos) << out;
}

// -h says what the values of each option mean.
TEST(Moxconv, HelpExplainsTheValues) {
  std::string out;
  ASSERT_EQ(runMoxconv("-h", &out), 0) << out;
  for (const char* text : {"1 analysis only", "3 colour layers", "0x100000 Korean",
                           "0x2 measure the skew and deskew the page", "4 JPEG for grey",
                           "0x1 binarise grey", "--password USER", "Exit status"})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  EXPECT_EQ(runMoxconv("-q", &out), 2) << out;
}

// On a terminal the host shows the page it is at (script(1) gives it one); in a pipe it does not.
TEST(Moxconv, ProgressOnATerminal) {
  const std::string dir = freshFolder("progress");
  ASSERT_TRUE(testutil::writeFile(dir + "two.pgm", encodePnm(makePnm(20, 10, 1, 3)) +
                                                      encodePnm(makePnm(20, 10, 1, 5))));
  const std::string args = "-r 72 -o " + dir + "p.mox " + dir + "two.pgm";
  int status = -1;
  std::string out = testutil::run("script -qec '" + kMoxconv + " " + args + "' /dev/null", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("page 1 of 2"), std::string::npos) << out;
  EXPECT_NE(out.find("page 2 of 2"), std::string::npos) << out;
  ASSERT_EQ(runMoxconv(args, &out), 0) << out;
  EXPECT_EQ(out.find("page 1 of"), std::string::npos) << out;
}

}  // namespace
