// tests/csep/csep_pdf_test.cpp: a layer set as the PDF page writer receives it (part kind 2 of a
// page record): qpdf checks the document; pdftocairo renders it pixel for pixel as the page, and
// pdftoppm too but for the one device row that its rasteriser adds below an image's lower edge.
#include <gtest/gtest.h>

#include <sstream>

#include "pdf/pdfw_doc.h"
#include "pdf/pdfw_page.h"
#include "tests/csep/csep_fixture.h"
#include "tests/pdf/pdf_test_util.h"

namespace {

using namespace csepfix;

// Head, page header (mode 3), three slots; the layer set in slot 0 as part kind 2.
Bytes pageRecord(const Bytes& set) {
  Bytes b(96, 0);
  wrLe32(&b[0], 0x4D4F5800);
  wrLe32(&b[4], 1);
  wrLe32(&b[16], 1);
  wrLe32(&b[32], 3);
  wrLe16(&b[40], 3);
  for (int s = 0; s < 3; ++s) wrLe32(&b[48 + 16 * s + 4], 0xFFFFFFFFu);
  const uint32_t used = (rdLe32(set.data()) + 3) & ~3u;
  wrLe32(&b[48], 2);
  wrLe32(&b[52], 0);
  wrLe32(&b[60], 96);
  b.insert(b.end(), set.begin(), set.begin() + used);
  wrLe32(&b[8], static_cast<uint32_t>(b.size()));
  return b;
}

Page renderCairo(const std::string& pdf) {
  pdftest::run("pdftocairo -r 72 -singlefile -tiff '" + pdf + "' '" + pdf + ".c'");
  TIFF* t = TIFFOpen((pdf + ".c.tif").c_str(), "r");
  if (!t) return Page(0, 0, WHITE);
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  const int ok = TIFFReadRGBAImageOriented(t, w, h, px.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(t);
  if (!ok) return Page(0, 0, WHITE);
  Page p(static_cast<int32_t>(w), static_cast<int32_t>(h), WHITE);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = px[static_cast<size_t>(y) * w + x];
      p.set(static_cast<int32_t>(x), static_cast<int32_t>(y),
            Rgb{static_cast<uint8_t>(TIFFGetR(v)), static_cast<uint8_t>(TIFFGetG(v)), static_cast<uint8_t>(TIFFGetB(v))});
    }
  return p;
}

Page renderSplash(const std::string& pdf) {
  pdftest::run("pdftoppm -r 72 -singlefile '" + pdf + "' '" + pdf + ".r'");
  const std::string s = pdftest::readFile(pdf + ".r.ppm");
  std::istringstream in(s);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  in >> magic >> w >> h >> maxv;
  in.get();
  Page p(w, h, WHITE);
  const size_t at = static_cast<size_t>(in.tellg());
  if (magic != "P6" || s.size() < at + static_cast<size_t>(w) * h * 3) return Page(0, 0, WHITE);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* q = reinterpret_cast<const uint8_t*>(s.data()) + at + (static_cast<size_t>(y) * w + x) * 3;
      p.set(x, y, Rgb{q[0], q[1], q[2]});
    }
  return p;
}

bool alike(Rgb a, Rgb b) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > 4) return false;
  return true;
}

// With `bleed`, a pixel may also show the colour of the pixel above it.
void expectShown(const Page& shown, const Page& page, bool bleed, const std::string& name) {
  ASSERT_EQ(shown.width, page.width) << name;
  ASSERT_EQ(shown.height, page.height) << name;
  int wrong = 0;
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x) {
      const Rgb a = shown.at(x, y);
      if (alike(a, page.at(x, y)) || (bleed && y > 0 && alike(a, page.at(x, y - 1)))) continue;
      if (++wrong <= 3) ADD_FAILURE() << name << ": pixel " << x << "," << y << " shows another colour";
    }
  EXPECT_EQ(wrong, 0) << name;
}

void expectRendered(const Page& page, uint32_t level, const std::string& name) {
  tiffpeer::quiet();
  Separation s = separate(page, level);
  ASSERT_EQ(s.result, 0);
  // The page is made at 72 dpi so that pdftoppm at 72 dpi gives one device pixel a pixel.
  wrLe16(&s.set[10], 72);
  const uint32_t records = rdLe16(&s.set[4]);
  for (uint32_t i = 0; i < records; ++i) {
    const uint32_t link = rdLe32(&s.set[16 + 48 * i + 24]);
    if (link) wrLe16(&s.set[link + 16 + 12], 72);
  }
  Bytes record = pageRecord(s.set);
  pdftest::Doc d;
  ASSERT_EQ(PDFW_writePage(d.ctx.get(), record.data()), 0);
  ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  const std::string path = pdftest::tempPath("csep_" + name + ".pdf");
  ASSERT_TRUE(pdftest::writeFile(path, d.bytes()));
  pdftest::expectQpdfClean(path);
  expectShown(renderCairo(path), page, false, name + " (pdftocairo)");
  expectShown(renderSplash(path), page, true, name + " (pdftoppm)");
}

TEST(CsepPdf, LayersRenderWhereTheyBelong) {
  expectRendered(letterPage(), 2, "letter");
  Page dark(200, 120, BLACK);
  text(&dark, 10, 10, 180, 3, 10, WHITE, 4);
  dark.fill(20, 80, 150, 20, RED);
  expectRendered(dark, 2, "dark");
}

}  // namespace
