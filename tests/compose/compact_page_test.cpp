// tests/compose/compact_page_test.cpp: compact pages of rendered colour scans and of the bundled
// grey page, from the page builder's compact step (over a DAOF of the page's text blocks) to the
// PDF page writer, checked with the peers: qpdf --check passes, poppler and mupdf render the page,
// pdfimages lists its G4 stencil masks over one JPEG background, the masks carry the text's
// colours, the background under the text shows the paper, and tesseract reads the same text from
// the rendered compact page as from the source page. A stored-page file of the record re-reads,
// through the example host too, into the same PDF.
#include <gtest/gtest.h>

#include <fstream>

#include "interface/spfile.h"
#include "pdf/pdfw_doc.h"
#include "pdf/pdfw_page.h"
#include "tests/compose/compact_pages.h"
#include "tests/pdf/pdf_test_util.h"

namespace {

using namespace cmppages;

const PagePlan kLetter{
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
std::string pdfBytes(Bytes record) {
  pdftest::Doc d;
  EXPECT_EQ(PDFW_writePage(d.ctx.get(), record.data()), 0);
  EXPECT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  return d.bytes();
}

std::string writePdf(const Bytes& record, const std::string& name) {
  const std::string path = tempPath(name + ".pdf");
  EXPECT_TRUE(pdftest::writeFile(path, pdfBytes(record)));
  return path;
}

Image renderPoppler(const std::string& pdf, int dpi) {
  testutil::run("pdftoppm -r " + std::to_string(dpi) + " -singlefile '" + pdf + "' '" + pdf + ".p'");
  return readPnm(pdf + ".p.ppm");
}

Image renderMupdf(const std::string& pdf, int dpi) {
  testutil::run("mutool draw -q -r " + std::to_string(dpi) + " -o '" + pdf + ".m.ppm' '" + pdf + "'");
  return readPnm(pdf + ".m.ppm");
}

// The document without what differs from one writing to the next: its creation time and ID.
std::string timeless(std::string pdf) {
  for (const char* key : {"/CreationDate (", "/ID ["}) {
    const size_t at = pdf.find(key);
    if (at == std::string::npos) continue;
    const size_t end = pdf.find('\n', at);
    pdf.erase(at, end - at);
  }
  return pdf;
}

int32_t farthest(Rgb a, Rgb b) {
  int32_t d = 0;
  for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(a[k] - b[k]));
  return d;
}

// The owning record's box names the block whose mask it is (merged masks: the topmost block).
int32_t blockOf(const Rendered& r, const uint8_t* record) {
  for (size_t i = 0; i < r.boxes.size(); ++i)
    if (r.boxes[i].x == rdLe16(record + 2) && r.boxes[i].y == rdLe16(record + 4)) return int32_t(i);
  return -1;
}

TEST(CompactPage, ColourScan) {
  const Rendered r = render(kLetter);
  ASSERT_EQ(r.boxes.size(), kLetter.blocks.size());
  int32_t status = 0;
  const Bytes rec = compactRecord(kLetter, r, &status);
  ASSERT_EQ(status, 0);
  const std::string pdf = writePdf(rec, "letter");
  pdftest::expectQpdfClean(pdf);

  // One JPEG background and one G4 stencil mask a colour (the two black blocks share one).
  const std::string list = testutil::run("pdfimages -list '" + pdf + "'");
  size_t stencils = 0, jpegs = 0;
  for (size_t p = list.find("stencil"); p != std::string::npos; p = list.find("stencil", p + 1)) ++stencils;
  for (size_t p = list.find(" jpeg "); p != std::string::npos; p = list.find(" jpeg ", p + 1)) ++jpegs;
  EXPECT_EQ(stencils, 3u) << list;
  EXPECT_EQ(jpegs, 1u) << list;
  EXPECT_EQ(list.find("ccitt") != std::string::npos, true) << list;

  const uint8_t* daof = compactDaof(rec);
  int32_t masks = 0;
  for (const Item& it : items(rec)) {
    if (it.type != CMP_LINK_MASK) continue;
    ++masks;
    const int32_t b = blockOf(r, daof + 16 + 48 * it.record);
    ASSERT_GE(b, 0);
    EXPECT_LE(farthest(Rgb{it.body[41], it.body[40], it.body[39]}, kLetter.blocks[b].ink), 16) << b;
  }
  EXPECT_EQ(masks, 3);

  // Under every ink pixel of the source the background shows the paper.
  const Image bg = background(rec, "letter");
  ASSERT_EQ(bg.width, kLetter.width / 2);
  for (size_t i = 0; i < r.boxes.size(); ++i) {
    const CMP_BOX& b = r.boxes[i];
    int32_t worst = 0;
    for (int32_t y = b.y; y < b.y + b.h; ++y)
      for (int32_t x = b.x; x < b.x + b.w; ++x)
        if (farthest(r.page.at(x, y), r.papers[i]) >= 80)
          worst = std::max(worst, farthest(bg.at(x / 2, y / 2), r.papers[i]));
    EXPECT_LE(worst, 10) << "block " << i;
  }

  const Image poppler = renderPoppler(pdf, 300), mupdf = renderMupdf(pdf, 300);
  EXPECT_EQ(poppler.width, kLetter.width);
  EXPECT_EQ(poppler.height, kLetter.height);
  EXPECT_EQ(mupdf.width, kLetter.width);
  EXPECT_EQ(mupdf.height, kLetter.height);
  const std::string source = ocrWords(tempPath("letter_source.ppm"));
  EXPECT_NE(source.find("Jackdaws love my big sphinx."), std::string::npos) << source;
  EXPECT_EQ(ocrWords(pdf + ".p.ppm"), source);
  EXPECT_EQ(ocrWords(pdf + ".m.ppm"), source);
}

// The record as a stored-page file: read back it is the same record, and it makes the same PDF,
// in the library and through the example host.
TEST(CompactPage, StoredPageFileRereads) {
  const Rendered r = render(kLetter);
  int32_t status = 0;
  const Bytes rec = compactRecord(kLetter, r, &status);
  ASSERT_EQ(status, 0);
  const std::string mox = tempPath("letter.mox");
  ASSERT_TRUE(testutil::writeFile(mox, std::string(rec.begin(), rec.end())));
  SPF_READER reader{};
  ASSERT_EQ(SPF_openReader(&reader, mox.c_str(), false), 0);
  uint8_t* again = nullptr;
  ASSERT_EQ(SPF_readRecord(&reader, &again), 0);
  ASSERT_NE(again, nullptr);
  const Bytes reread(again, again + rdLe32(again + 8));
  delete[] again;
  SPF_closeReader(&reader);
  EXPECT_EQ(reread, rec);
  EXPECT_EQ(timeless(pdfBytes(reread)), timeless(pdfBytes(rec)));

  const std::string pdf = tempPath("letter_host.pdf");
  const std::string host = std::string(MOXCV2_BINARY_DIR) + "/examples/moxconv/moxconv -m " +
                           MOXCV2_BINARY_DIR + "/modules ";
  int st = 0;
  const std::string out = testutil::run(host + "-o '" + pdf + "' '" + mox + "'", &st);
  ASSERT_EQ(st, 0) << out;
  pdftest::expectQpdfClean(pdf);
  const Image direct = renderPoppler(writePdf(rec, "letter_direct"), 150), hosted = renderPoppler(pdf, 150);
  ASSERT_EQ(hosted.width, direct.width);
  EXPECT_EQ(hosted.px, direct.px);
}

// The bundled grey page at 96 dpi (the 3 x 3 filter's road): a grey background, one-colour
// masks, the grey block left in the background.
TEST(CompactPage, BundledGreyPage) {
  Image page = readPnm(std::string(MOXCV2_SOURCE_DIR) + "/testdata/page.pgm");
  ASSERT_EQ(page.channels, 1);
  const int32_t stride = (page.width + 3) & ~3, bstride = ((page.width + 31) / 32) * 4;
  Bytes grey(static_cast<size_t>(stride) * page.height), bits(static_cast<size_t>(bstride) * page.height);
  for (int32_t y = 0; y < page.height; ++y)
    std::memcpy(&grey[size_t(y) * stride], &page.px[size_t(y) * page.width], page.width);
  IMGDESC src{grey.data(), stride, uint32_t(page.width), uint32_t(page.height), 96, 96, MOXC_FMT_GREY, 0, 0, nullptr};
  int32_t threshold = 0;
  ASSERT_EQ(BIN_toBilevel(&src, bits.data(), bstride, &threshold), 0);
  IMGDESC bil = src;
  bil.pixels = bits.data();
  bil.stride = bstride;
  bil.format = MOXC_FMT_BILEVEL;
  // Text blocks: the ink boxes of the bands above the grey block.
  cmpfix::Daof d(page.width, page.height, 96);
  const int32_t bands[][2] = {{25, 62}, {70, 125}};
  for (const auto& band : bands) {
    int32_t x0 = page.width, x1 = -1, y0 = page.height, y1 = -1;
    for (int32_t y = band[0]; y < band[1]; ++y)
      for (int32_t x = 0; x < page.width; ++x)
        if (page.px[size_t(y) * page.width + x] < 128)
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    d.add(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  }
  d.add(30, 150, 271, 221, DAOF_KIND_PICTURE);
  Bytes rec(0x800000);
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 2), 0);
  ASSERT_EQ(PREC_putPart(rec.data(), rec.size(), 1, d.data()), 0);
  PREC_COMPACTREQ req{};
  req.quality = 30;
  ASSERT_EQ(PREC_compressCompact(rec.data(), rec.size(), &src, &bil, &req), 0);
  rec.resize(rdLe32(&rec[8]));
  const uint8_t* daof = compactDaof(rec);
  for (uint32_t i = 1; i <= 2; ++i) {
    const uint8_t* record = daof + 16 + 48 * i;
    EXPECT_EQ(DAOF_kind(record), DAOF_KIND_TEXT) << i;
    EXPECT_EQ(record[DAOF_R_COLOUR_STATUS], CMP_STATUS_MASKS) << i;
    EXPECT_LE(record[16], 60) << i;
  }
  int32_t backgrounds = 0;
  for (const Item& it : items(rec))
    if (it.type == CMP_LINK_IMAGE) {
      ++backgrounds;
      EXPECT_EQ(rdLe16(it.body + 10), CMP_CODE_GREY);
      EXPECT_EQ(rdLe16(it.body + 12), 96);
    }
  EXPECT_EQ(backgrounds, 1);
  const std::string pdf = writePdf(rec, "bundled");
  pdftest::expectQpdfClean(pdf);
  const Image shown = renderPoppler(pdf, 96);
  ASSERT_EQ(shown.width, page.width);
  int64_t diff = 0;
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x) diff += std::abs(shown.at(x, y)[0] - page.px[size_t(y) * page.width + x]);
  EXPECT_LT(diff / (page.width * page.height), 4);
  EXPECT_LE(std::abs(shown.at(150, 250)[0] - page.px[250 * page.width + 150]), 2);
}

}  // namespace
