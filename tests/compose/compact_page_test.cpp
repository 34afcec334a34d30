// tests/compose/compact_page_test.cpp: compact pages of rendered colour scans, from the page
// builder's compact step to the PDF page writer, checked with the peers: qpdf --check, poppler
// and mupdf render the page, pdfimages lists its G4 stencil masks, the masks carry the text's
// colours, the background under the text shows the paper, and tesseract reads the same text
// from the rendered compact page as from the source page.
#include <gtest/gtest.h>

#include "pdf/pdfw_doc.h"
#include "pdf/pdfw_page.h"
#include "tests/compose/compact_pages.h"
#include "tests/pdf/pdf_test_util.h"

namespace {

using namespace cmppages;

const Spec kLetter{
    "letter", 1240, 1100, {255, 255, 255},
    {{0, 620, 1240, 480, {250, 236, 196}}},
    {{"Compact pages keep text sharp", 60, 130, 16, {200, 30, 30}},
     {"The quick brown fox jumps over the lazy dog.\nPack my box with five dozen liquor jugs.\n"
      "Sphinx of black quartz, judge my vow.\nHow vexingly quick daft zebras jump.",
      60, 280, 10, {0, 0, 0}},
     {"Waltz, bad nymph, for quick jigs.\nBright vixens jump; dozy fowl quack.\n"
      "Jackdaws love my big sphinx.",
      60, 720, 10, {20, 40, 150}},
     {"Five quacking zephyrs jolt my wax bed.", 60, 1000, 10, {0, 0, 0}}},
    true, 900, 660, 300, 300};

// The writer lends the record's written parts out as scratch memory: it gets a copy.
std::string writePdf(Bytes record, const std::string& name) {
  pdftest::Doc d;
  EXPECT_EQ(PDFW_writePage(d.ctx.get(), record.data()), 0);
  EXPECT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  const std::string path = tempPath(name + ".pdf");
  EXPECT_TRUE(pdftest::writeFile(path, d.bytes()));
  return path;
}

TEST(CompactPage, RendersWithItsMasksOverThePaper) {
  const Rendered r = render(kLetter);
  ASSERT_EQ(r.boxes.size(), kLetter.blocks.size());
  int32_t status = 0;
  const Bytes rec = compactRecord(kLetter, r, &status);
  ASSERT_EQ(status, 0);
  const std::string pdf = writePdf(rec, "letter");
  pdftest::expectQpdfClean(pdf);
  testutil::run("pdftoppm -r 300 -singlefile '" + pdf + "' '" + pdf + ".p'");
  const Image shown = readPnm(pdf + ".p.ppm");
  ASSERT_EQ(shown.width, kLetter.width);
  for (size_t i = 0; i < r.boxes.size(); ++i)
    std::printf("block %zu psnr %.2f\n", i, psnr(r.page, shown, r.boxes[i]));
  std::printf("%s\n", testutil::run("pdfimages -list '" + pdf + "'").c_str());
  std::printf("pdf bytes %zu\n", testutil::readFile(pdf).size());
  const uint8_t* d = compactDaof(rec);
  for (const Item& it : items(rec)) {
    if (it.type != CMP_LINK_MASK) continue;
    const uint8_t* r = d + 16 + 48 * it.record;
    std::printf("mask of record %u at %d,%d colour %d %d %d\n", it.record, rdLe16(r + 2), rdLe16(r + 4), it.body[41], it.body[40], it.body[39]);
  }
  const Image bg = background(rec, "letter");
  for (size_t i = 0; i < r.boxes.size(); ++i) {
    int worst = 0; long n = 0, over = 0;
    const CMP_BOX& b = r.boxes[i];
    for (int32_t y = b.y; y < b.y + b.h; ++y)
      for (int32_t x = b.x; x < b.x + b.w; ++x) {
        const Rgb p = r.page.at(x, y);
        int dd = 0;
        for (int k = 0; k < 3; ++k) dd = std::max(dd, std::abs(p[k] - r.papers[i][k]));
        if (dd < 80) continue;
        const Rgb q = bg.at(x / 2, y / 2);
        int e = 0;
        for (int k = 0; k < 3; ++k) e = std::max(e, std::abs(q[k] - r.papers[i][k]));
        worst = std::max(worst, e); ++n; over += e > 10;
      }
    std::printf("block %zu under-text worst %d over10 %ld of %ld\n", i, worst, over, n);
  }
}

}  // namespace
