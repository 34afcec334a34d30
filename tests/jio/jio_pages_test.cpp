// tests/jio/jio_pages_test.cpp: JPEG pages in the job, checked with qpdf, poppler and djpeg: a
// JPEG file or stream added to a plain PDF keeps its bytes as a DCT image and its JFIF or Exif
// resolution gives the page size; a fixed turn, deskew or another page type takes the decoded
// road; grey and colour raw pages under the default mask become JPEG parts; a detection
// warning reaches the host on both roads; the example host takes .jpg pages.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/intake.h"
#include "interface/job.h"
#include "interface/moxcv2.h"
#include "interface/pagerec.h"
#include "jio_util.h"
#include "platform/le.h"
#include "tests/support/testutil.h"

namespace {

using namespace jiotest;

const std::string kMoxconv = std::string(MOXCV2_BINARY_DIR) + "/examples/moxconv/moxconv";

std::string sh(const std::string& cmd, int want = 0) {
  int status = -1;
  const std::string out = testutil::run(cmd, &status);
  EXPECT_EQ(status, want) << cmd << "\n" << out;
  return out;
}

// A 600 x 300 page (2 x 1 inches at 300 dpi).
std::string pageJpeg(const LibjpegOptions& o) {
  const std::vector<uint8_t> s = makeSamples(600, 300, static_cast<uint32_t>(o.components));
  return libjpegEncode(s, 600, 300, o);
}

struct Job {
  uint32_t type = 0, options = 0;
};

// Opens an output, adds the JPEG (a file, or the bytes as a stream), closes. A page whose skew
// or direction was asked for may come with a detection warning (101-104); the page is written.
void addJpegPage(const std::string& out, const std::string& jpeg, const Job& job, bool stream) {
  JOB_resetToLoaded();
  ASSERT_EQ(MOXC_modeset(job.type, 0), 0);
  ASSERT_EQ(MOXC_exopen(out.c_str(), job.options, 0), 0);
  int32_t rc = 0;
  if (stream) {
    rc = MOXC_addJPEGstream(jpeg.data(), jpeg.size());
  } else {
    const std::string file = out + ".jpg";
    ASSERT_TRUE(testutil::writeFile(file, jpeg));
    rc = MOXC_addimage(file.c_str());
  }
  if (job.options & 0x6) EXPECT_TRUE(rc == 0 || (rc >= 101 && rc <= 104)) << rc;
  else EXPECT_EQ(rc, 0);
  EXPECT_EQ(MOXC_close(nullptr), 0);
  JOB_resetToLoaded();
}

// The JPEG images pdfimages finds (as files, in page order).
std::vector<std::string> extractedJpegs(const std::string& pdf) {
  const std::string prefix = pdf + "-img";
  sh("pdfimages -j '" + pdf + "' '" + prefix + "'");
  std::vector<std::string> found;
  for (int i = 0; i < 10; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "-%03d.jpg", i);
    const std::string bytes = testutil::readFile(prefix + name);
    if (bytes.empty()) break;
    found.push_back(bytes);
  }
  return found;
}

TEST(JpegPages, KeptAsTheyAreInAPlainPdf) {
  LibjpegOptions jfif;
  LibjpegOptions exif;
  exif.jfif = false;
  exif.app1 = exifBlock(true, {{282, 5, 1, 0, 0}, {283, 5, 1, 0, 0}, {296, 3, 1, 3}}, {{118, 1}});
  LibjpegOptions grey;
  grey.components = 1;
  LibjpegOptions scans;  // a baseline file of three scans, one for each component
  scans.scanPerComponent = true;
  const struct {
    const char* name;
    LibjpegOptions o;
    bool stream;
  } cases[] = {
      {"jfif_file", jfif, false}, {"exif_file", exif, false}, {"grey_stream", grey, true},
      {"exif_stream", exif, true}, {"three_scans_file", scans, false},
      {"three_scans_stream", scans, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = pageJpeg(c.o);
    ASSERT_FALSE(jpeg.empty());
    const std::string pdf = tempPath(std::string(c.name) + ".pdf");
    addJpegPage(pdf, jpeg, Job{}, c.stream);
    sh("qpdf --check '" + pdf + "'");
    const std::string list = sh("pdfimages -list '" + pdf + "' | tr -s ' '");
    EXPECT_NE(list.find(" 600 300 "), std::string::npos) << list;
    EXPECT_NE(list.find(" jpeg "), std::string::npos) << list;
    const std::vector<std::string> images = extractedJpegs(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(images[0] == jpeg) << "the page's JPEG bytes are copied unchanged";
    EXPECT_NE(sh("pdfinfo '" + pdf + "'").find("144 x 72 pts"), std::string::npos);
  }
}

// Pages whose pixels change go down the raw road: decoded, prepared, encoded again.
TEST(JpegPages, DecodedWhenThePageIsChanged) {
  const std::string jpeg = pageJpeg(LibjpegOptions{});
  LibjpegOptions three;
  three.scanPerComponent = true;
  const std::string scans = pageJpeg(three);
  const struct {
    const char* name;
    Job job;
    const char* size;  // page size in points
    const std::string& jpeg;
  } cases[] = {
      {"fixed_turn", {0, 0x200}, "72 x 144 pts", jpeg},
      {"colour_layers", {3, 0}, "144 x 72 pts", jpeg},
      {"three_scans_turned", {0, 0x200}, "72 x 144 pts", scans},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool stream : {false, true}) {
      const std::string pdf = tempPath(std::string(c.name) + (stream ? "_s.pdf" : "_f.pdf"));
      addJpegPage(pdf, c.jpeg, c.job, stream);
      sh("qpdf --check '" + pdf + "'");
      EXPECT_NE(sh("pdfinfo '" + pdf + "'").find(c.size), std::string::npos);
      for (const std::string& image : extractedJpegs(pdf)) EXPECT_FALSE(image == c.jpeg);
    }
  }
}

// Deskew reads the pixels; the page stays valid whatever the detector finds.
TEST(JpegPages, DeskewAskedStillGivesAValidPage) {
  const std::string jpeg = pageJpeg(LibjpegOptions{});
  const std::string pdf = tempPath("deskew.pdf");
  addJpegPage(pdf, jpeg, Job{0, 0x2}, false);
  sh("qpdf --check '" + pdf + "'");
  const std::string list = sh("pdfimages -list '" + pdf + "' | tr -s ' '");
  EXPECT_NE(list.find(" jpeg "), std::string::npos) << list;
  EXPECT_NE(sh("pdfinfo '" + pdf + "'").find("Pages:           1"), std::string::npos);
}

// A page that is no JPEG is refused as the decoder's failure; the output stays open for the next.
TEST(JpegPages, NotAJpegIsRefusedAndTheDocumentGoesOn) {
  const std::string pdf = tempPath("refused.pdf"), text = tempPath("text.jpg");
  ASSERT_TRUE(testutil::writeFile(text, "plain text, no markers"));
  const std::string jpeg = pageJpeg(LibjpegOptions{});
  JOB_resetToLoaded();
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_EQ(MOXC_exopen(pdf.c_str(), 0, 0), 0);
  EXPECT_EQ(MOXC_addJPEGstream("garbage bytes", 13), -102);
  EXPECT_EQ(MOXC_addimage(text.c_str()), -102);
  EXPECT_EQ(MOXC_addJPEGstream(jpeg.data(), jpeg.size()), 0);
  EXPECT_EQ(MOXC_close(nullptr), 0);
  JOB_resetToLoaded();
  sh("qpdf --check '" + pdf + "'");
  EXPECT_NE(sh("pdfinfo '" + pdf + "'").find("Pages:           1"), std::string::npos);
}

// Image parts of a stored-page file: {compression, data}.
std::vector<std::pair<uint32_t, std::string>> storedImages(const std::string& file) {
  std::vector<std::pair<uint32_t, std::string>> out;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(file.data());
  PREC_PAGEWALK walk;
  if (PREC_beginPages(&walk, b, file.size()) != 0) return out;
  uint32_t header = 0;
  while (PREC_nextPage(&walk, &header) == 1) {
    uint32_t kind, type, offset, bytes;
    if (PREC_partAt(&walk, header, 0, &kind, &type, &offset, &bytes) != 0) break;
    const uint8_t* part = b + offset;
    const uint32_t head = rdLe16(part + PREC_I_HEADER);
    out.emplace_back(rdLe16(part + PREC_I_COMPRESSION),
                     std::string(reinterpret_cast<const char*>(part) + head, bytes - head));
  }
  return out;
}

// PNM samples after its header (djpeg writes P5 or P6 with maxval 255).
std::vector<uint8_t> pnmSamples(const std::string& pnm) {
  size_t at = 0;
  for (int fields = 0; fields < 4 && at < pnm.size(); ++fields) {
    while (at < pnm.size() && std::isspace(static_cast<unsigned char>(pnm[at]))) ++at;
    while (at < pnm.size() && !std::isspace(static_cast<unsigned char>(pnm[at]))) ++at;
  }
  return std::vector<uint8_t>(pnm.begin() + static_cast<long>(at + 1), pnm.end());
}

TEST(JpegPages, RawGreyAndColourPagesBecomeJpegUnderTheDefaultMask) {
  const struct {
    uint32_t format, components;
  } cases[] = {{MOXC_FMT_GREY, 1}, {MOXC_FMT_COLOUR, 3}};
  const std::string mox = tempPath("raw.mox");
  std::vector<std::vector<uint8_t>> sources;
  JOB_resetToLoaded();
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_EQ(MOXC_exopen(mox.c_str(), 0, 0), 0);
  for (const auto& c : cases) {
    const uint32_t w = 90, h = 70, stride = w * c.components + 2;
    sources.push_back(makeSamples(w, h, c.components, stride));
    IMGDESC d = describe(sources.back(), w, h, c.format, stride, 200);
    EXPECT_EQ(MOXC_spmake(&d), 0);
  }
  EXPECT_EQ(MOXC_close(nullptr), 0);
  JOB_resetToLoaded();

  const auto images = storedImages(testutil::readFile(mox));
  ASSERT_EQ(images.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(images[i].first, 3u) << "compression JPEG";
    const std::string jpg = tempPath("part" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(testutil::writeFile(jpg, images[i].second));
    const std::vector<uint8_t> got = pnmSamples(sh("djpeg -pnm '" + jpg + "'"));
    const uint32_t comps = cases[i].components;
    const std::vector<uint8_t> want = packed(sources[i].data(), 90, 70, comps, 90 * comps + 2, true);
    EXPECT_LT(meanDifference(got, want), 6.0);
  }
}

TEST(JpegPages, ExampleHostTakesJpegPages) {
  const std::string jpeg = pageJpeg(LibjpegOptions{});
  const std::string jpg = tempPath("page.jpg"), pdf = tempPath("host.pdf");
  ASSERT_TRUE(testutil::writeFile(jpg, jpeg));
  sh("'" + kMoxconv + "' -o '" + pdf + "' '" + jpg + "'");
  sh("qpdf --check '" + pdf + "'");
  const std::vector<std::string> images = extractedJpegs(pdf);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0] == jpeg);
}

// A JPEG page answers with the rotation step's warning on both roads (kept as it is in a PDF,
// decoded into a stored-page file), from a file and from memory, and is still written.
TEST(JpegPages, DetectionWarningReachesTheHost) {
  const std::string jpeg = pageJpeg(LibjpegOptions{});
  const std::string jpg = tempPath("warning.jpg");
  ASSERT_TRUE(testutil::writeFile(jpg, jpeg));
  for (const char* ext : {".pdf", ".mox"}) {
    SCOPED_TRACE(ext);
    const std::string out = tempPath(std::string("warning") + ext);
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
    ASSERT_EQ(MOXC_exopen(out.c_str(), 0x2, 0), 0);
    IMGDESC decoded{}, turned{};
    ASSERT_EQ(MOXF_spJPEGdecode(jpg.c_str(), 0, &decoded), 0);
    uint32_t degrees = 0;
    const int32_t want = JOB_rotateForOutput(&decoded, &turned, nullptr, 0, &degrees);
    std::free(turned.pixels);
    MOXF_spfreeimage(&decoded);
    EXPECT_TRUE(want == 0 || (want >= 101 && want <= 104)) << want;
    EXPECT_EQ(MOXC_addimage(jpg.c_str()), want);
    EXPECT_EQ(MOXC_addJPEGstream(jpeg.data(), jpeg.size()), want);
    EXPECT_EQ(MOXC_close(nullptr), 0);
    JOB_resetToLoaded();
  }
  EXPECT_NE(sh("pdfinfo '" + tempPath("warning.pdf") + "'").find("Pages:           2"),
            std::string::npos);
}

}  // namespace
