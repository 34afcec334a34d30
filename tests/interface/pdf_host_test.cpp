// tests/interface/pdf_host_test.cpp: what a host hands the PDF output through the exports: a
// UTF-8 Creator read by poppler, thumbnails that are not the image they claim to be, and pages
// the writer would refuse part-way, which are refused whole while the output stays open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "job_fixture.h"
#include "tests/pagerec/records.h"
#include "tests/support/testutil.h"

namespace {

// A 16 x 2 one-bit page, its rows AA 55 FF 00.
int32_t addBilevelPage() {
  uint8_t rows[4] = {0xAA, 0x55, 0xFF, 0x00};
  IMGDESC page = bilevelPage(rows, 16, 2, 200);
  return MOXC_spmake(&page);
}

// The golden page with its one-bit image marked as JPEG: a kind the PDF writer does not write.
std::vector<uint8_t> oneBitJpegRecord() {
  std::vector<uint8_t> r = goldenRecord();
  wrLe16(r.data() + 96 + PREC_I_COMPRESSION, PREC_COMPRESS_JPEG);
  return r;
}

std::string qpdfCheck(const std::string& path, int* status) {
  return testutil::run("qpdf --check '" + path + "'", status);
}

// What pdfinfo reads of a document that it must be able to open.
std::string pdfInfo(const std::string& path) {
  int st = 0;
  const std::string info = testutil::run("pdfinfo '" + path + "'", &st);
  EXPECT_EQ(st, 0) << info;
  return info;
}

TEST_F(JobTest, Utf8CreatorReachesTheDocument) {
  const std::string pdf = jobTempPath("creator.pdf");
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_EQ(MOXC_exopen(pdf.c_str(), 0, 0), 0);
  // "é" and its terminator in a buffer of exactly three bytes: nothing past them is read.
  std::unique_ptr<char[]> creator(new char[3]{'\xC3', '\xA9', 0});
  EXPECT_EQ(MOXC_PDFcreator(creator.get(), "moxcv2"), 0);
  ASSERT_EQ(addBilevelPage(), 0);
  ASSERT_EQ(MOXC_close(nullptr), 0);
  const std::string info = pdfInfo(pdf);
  EXPECT_NE(info.find("Creator:         \xC3\xA9\n"), std::string::npos) << info;
  std::remove(pdf.c_str());
}

TEST_F(JobTest, ThumbnailsMustBeTheirImage) {
  const std::string pdf = jobTempPath("thumb.pdf");
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_EQ(MOXC_exopen(pdf.c_str(), 0, 0), 0);
  std::vector<uint8_t> grey(20 * 20, 0x80);
  EXPECT_EQ(MOXC_PDFthumbnail(grey.data(), 10, 20, 20, 0, 0), -1901);  // 10 bytes for 400 pixels
  EXPECT_EQ(MOXC_PDFthumbnail(grey.data(), 0, 0, 0, 0, 0), -1901);
  ASSERT_EQ(MOXC_PDFthumbnail(grey.data(), grey.size(), 20, 20, 0, 0), 0);
  EXPECT_EQ(MOXC_PDFthumbnail(grey.data(), grey.size(), 20, 20, 0, 0), -1907);  // one a page
  ASSERT_EQ(addBilevelPage(), 0);
  ASSERT_EQ(MOXC_close(nullptr), 0);
  int st = 0;
  EXPECT_EQ(qpdfCheck(pdf, &st).find("WARNING"), std::string::npos);
  EXPECT_EQ(st, 0);
  std::remove(pdf.c_str());
}

// Settings code 150: writer flags, Creator and Producer.
int32_t docInfoSetting(uint32_t flags, const char* creator, const char* producer) {
  alignas(8) uint8_t rec[24] = {};
  wrLe16(rec, 1);
  wrLe16(rec + 2, sizeof rec);
  wrLe32(rec + 4, flags);
  wrLe64(rec + 8, reinterpret_cast<uint64_t>(creator));
  wrLe64(rec + 16, reinterpret_cast<uint64_t>(producer));
  return MOXC_submodeset(150, reinterpret_cast<SUBMODEREC*>(rec));
}

// The Info dictionary and the viewer preferences are written with the first page: what comes
// for them later is refused, never accepted and lost; flags that act on each page still count.
TEST_F(JobTest, DocumentInformationAfterTheStartIsRefused) {
  struct Case {
    const char* name;
    int32_t (*call)();
    int32_t expected;
  };
  const Case cases[] = {
      {"PDFcreator", [] { return MOXC_PDFcreator("late", "late"); }, -1907},
      {"PDFcreator, producer only", [] { return MOXC_PDFcreator(nullptr, "late"); }, -1907},
      {"code 150 with a Creator", [] { return docInfoSetting(0, "late", nullptr); }, 1002},
      {"code 150 hiding the toolbar", [] { return docInfoSetting(0x2, nullptr, nullptr); }, 1002},
      {"code 150 naming images", [] { return docInfoSetting(0x40, nullptr, nullptr); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = jobTempPath("lateinfo.pdf");
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
    ASSERT_EQ(MOXC_exopen(pdf.c_str(), 0, 0), 0);
    ASSERT_EQ(MOXC_PDFcreator("early", "early"), 0);
    ASSERT_EQ(addBilevelPage(), 0);
    EXPECT_EQ(c.call(), c.expected);
    ASSERT_EQ(addBilevelPage(), 0);
    ASSERT_EQ(MOXC_close(nullptr), 0);
    const std::string info = pdfInfo(pdf);
    EXPECT_NE(info.find("Creator:         early\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    std::remove(pdf.c_str());
  }
}

// The page is refused with -115 before anything of it is written, in PDF output as in
// stored-page output; the output stays open and takes the next page.
TEST_F(JobTest, PagesTheWriterRefusesLeaveTheOutputOpen) {
  const std::string bad = jobTempPath("onebitjpeg.mox");
  writeFile(bad, oneBitJpegRecord());
  for (const char* ext : {"pdf", "mox"}) {
    SCOPED_TRACE(ext);
    const std::string out = jobTempPath((std::string("refused.") + ext).c_str());
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
    ASSERT_EQ(MOXC_exopen(out.c_str(), 0, 0), 0);
    std::vector<uint8_t> record = oneBitJpegRecord();
    EXPECT_EQ(JOB_emitPage(record.data(), 0), -115);
    EXPECT_EQ(MOXC_addimage(bad.c_str()), -115);
    uint64_t size = 1;
    EXPECT_EQ(MOXC_getFileSize(&size), 0);
    EXPECT_EQ(size, 0u);  // nothing of the page reached the output
    EXPECT_EQ(JOB_state(), std::string(ext) == "pdf" ? JOB_STATE_PDF : JOB_STATE_STORED_PAGES);
    ASSERT_EQ(addBilevelPage(), 0);
    ASSERT_EQ(MOXC_close(nullptr), 0);
    if (std::string(ext) == "pdf") {
      int st = 0;
      const std::string check = qpdfCheck(out, &st);
      EXPECT_EQ(st, 0) << check;
    } else {
      EXPECT_EQ(readFile(out).size(), goldenRecord().size());
    }
    std::remove(out.c_str());
  }
  std::remove(bad.c_str());
}

}  // namespace
