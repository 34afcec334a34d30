// tests/pdf/pdfw_page_test.cpp: the page writer on hand-made page records of every image kind,
// checked with qpdf (structure), pdfimages (image type and encoding) and pdftoppm (pixels).
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <zlib.h>

#include <functional>
#include <sstream>

#include "codec/g4_encode.h"
#include "codec/jio.h"
#include "pdf/pdfw_doc.h"
#include "pdf/pdfw_page.h"
#include "platform/le.h"
#include "tests/pdf/pdf_test_util.h"

using pdftest::Doc;

namespace {

// Both sizes are chosen so that rows need no padding in the layouts used: 32 pixels are 4 bytes at
// 1 bit, 16 at 4 bits, 32 at 8 bits and 96 at 24 bits, all multiples of 4. A width such as 30
// would bring row padding into play, which the pattern loops below do not produce.
constexpr uint32_t kW = 32, kH = 16;

// A page record: head, page header, three empty slots; parts appended with addPart.
struct Record {
  // The 96 bytes are a 32-byte head, a 16-byte page header at offset 32 and three 16-byte slots
  // from offset 48. The first added part therefore starts at 96, an offset that the
  // malformed-record cases rely on.
  std::vector<uint8_t> b = std::vector<uint8_t>(96, 0);
  explicit Record(uint16_t mode = 0, uint8_t rotation = 0) {
    wrLe32(&b[0], 0x4D4F5800);
    wrLe32(&b[4], 1);
    wrLe32(&b[16], 1);
    wrLe32(&b[32], 3);
    wrLe16(&b[40], mode);
    b[42] = rotation;
    // A slot holds its kind at +0, its type at +4 and the part's offset at +12. Type 0xFFFFFFFF
    // marks it as unused; the kind and offset stay zero from the initial fill.
    for (int s = 0; s < 3; ++s) wrLe32(&b[48 + 16 * s + 4], 0xFFFFFFFFu);
    wrLe32(&b[8], 96);
  }
  // Offsets count from the start of the record, so the slot is filled in before the insert, while
  // b.size() is still the place where the part will land. The part is a by-value copy and can be
  // padded here: 725 bytes become 728, which keeps the next part on a multiple of 4.
  void addPart(int slot, uint32_t kind, uint32_t type, std::vector<uint8_t> part) {
    part.resize((part.size() + 3) & ~size_t(3));
    wrLe32(&b[48 + 16 * slot], kind);
    wrLe32(&b[48 + 16 * slot + 4], type);
    wrLe32(&b[48 + 16 * slot + 12], static_cast<uint32_t>(b.size()));
    b.insert(b.end(), part.begin(), part.end());
    // The head's length field has to follow each append, since it covers the parts as well as the
    // fixed 96 bytes.
    wrLe32(&b[8], static_cast<uint32_t>(b.size()));
  }
};

// Lays out a 24-byte header, then the palette, then the pixel data. As the cases below use it,
// comp 0 is raw data, 1 G4, 2 Flate and 3 JPEG; ctype 1 goes with bilevel data, 2 with a palette
// and 0 with plain grey or colour.
std::vector<uint8_t> imagePart(uint16_t bits, uint16_t comp, uint16_t ctype,
                               const std::vector<uint8_t>& palette, const std::vector<uint8_t>& data,
                               uint16_t w = kW, uint16_t h = kH, uint16_t dpi = 72) {
  std::vector<uint8_t> p(24);
  wrLe16(&p[4], 24);
  wrLe16(&p[6], w);
  wrLe16(&p[8], h);
  wrLe16(&p[10], bits);
  wrLe16(&p[14], comp);
  wrLe16(&p[16], ctype);
  // Palette entries take 4 bytes, so 64 bytes of palette give a count of 16, and an empty palette
  // gives 0.
  wrLe16(&p[18], static_cast<uint16_t>(palette.size() / 4));
  wrLe16(&p[20], dpi);
  wrLe16(&p[22], dpi);
  p.insert(p.end(), palette.begin(), palette.end());
  p.insert(p.end(), data.begin(), data.end());
  // The stored length is already rounded up to a multiple of 4, although the returned vector is
  // not padded; addPart supplies the missing bytes. The two roundings must stay the same. A
  // 701-byte JPEG makes 24 + 701 = 725 bytes and a stored length of 728.
  wrLe32(&p[0], static_cast<uint32_t>((p.size() + 3) & ~size_t(3)));
  return p;
}

// compressBound gives the worst-case size, so compress cannot run out of room here. n goes in as
// the capacity and comes back as the real length, which the resize then applies. The result is a
// zlib stream, the form that PDF's FlateDecode expects.
std::vector<uint8_t> deflate(const std::vector<uint8_t>& in) {
  uLongf n = compressBound(in.size());
  std::vector<uint8_t> out(n);
  compress(out.data(), &n, in.data(), in.size());
  out.resize(n);
  return out;
}

// Encodes one kW x kH bilevel bitmap with 4-byte rows. The 4096-byte buffer is ample for 64 bytes
// of raw pixels, and n brings back how much of it was used.
std::vector<uint8_t> g4(std::vector<uint8_t> bits) {
  IMGDESC d{};
  d.pixels = bits.data();
  d.stride = kW / 8;
  d.width = kW;
  d.height = kH;
  d.xdpi = d.ydpi = 72;
  d.format = MOXC_FMT_BILEVEL;
  std::vector<uint8_t> out(4096);
  uint64_t n = 0;
  EXPECT_EQ(G4_encodeImage(&d, out.data(), out.size(), &n), 0);
  out.resize(n);
  return out;
}

// Expects tightly packed rows of comps bytes per pixel. The standard libjpeg error manager ends
// the process on a fatal error, so no error path is needed here.
std::vector<uint8_t> jpegOf(const std::vector<uint8_t>& px, int comps) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null pointer and size 0, libjpeg allocates the output buffer itself and stores its
  // address and length in mem and size when compression finishes.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = comps;
  // The input colour space has to be set before jpeg_set_defaults, which derives the JPEG's own
  // colour space from it; the quality comes after, because the defaults would overwrite it.
  c.in_color_space = comps == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (uint32_t y = 0; y < kH; ++y) {
    // libjpeg's row type is not const, hence the cast; the compressor just reads the samples.
    JSAMPROW row = const_cast<uint8_t*>(&px[y * kW * comps]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // size is final only after jpeg_finish_compress, and the bytes must be copied out before the
  // buffer is released.
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  // jpeg_destroy_compress does not release the memory destination's buffer; that is left to the
  // caller.
  free(mem);
  return out;
}

// Test pattern: left half dark, right half light, in the channel layout asked for.
uint8_t greyAt(uint32_t x, uint32_t) { return x < kW / 2 ? 20 : 230; }

struct Rendered {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // Rows are packed with three bytes per pixel and no bounds check, so tests assert the size
  // first. In a 32-pixel-wide image, pixel (2, 8) starts at byte 3 * (8 * 32 + 2) = 774.
  const uint8_t* at(int x, int y) const { return &rgb[3 * (y * w + x)]; }
};

// Rendering at 72 dpi turns one PDF point into one pixel, so an image stored with 72 dpi comes
// back at its own pixel size. -singlefile drops the page number from the output name, which makes
// the fixed ".ppm" name below work.
Rendered render(const std::string& pdf) {
  Rendered r;
  std::string out = pdf + ".r";
  pdftest::run("pdftoppm -r 72 -singlefile '" + pdf + "' '" + out + "'");
  std::string s = pdftest::readFile(out + ".ppm");
  std::istringstream in(s);
  std::string magic;
  int maxv;
  in >> magic >> r.w >> r.h >> maxv;
  // A binary PPM has exactly one whitespace byte between the maximum value and the pixels. It is
  // taken with get(), because skipping whitespace in general would also swallow leading pixel
  // bytes that happen to have such values.
  in.get();
  r.rgb.assign(s.begin() + in.tellg(), s.end());
  return r;
}

// Writes a one-page document from the record and returns its path. The checks are EXPECT and not
// ASSERT because googletest's ASSERT macros need a function returning void. The name becomes the
// file name, so tests have to choose different ones.
std::string writeDoc(Record& rec, const std::string& name, uint32_t flags = 0) {
  Doc d(flags);
  EXPECT_EQ(PDFW_writePage(d.ctx.get(), rec.b.data()), 0) << name;
  EXPECT_EQ(PDFW_finishDocument(d.ctx.get()), 0) << name;
  std::string path = pdftest::tempPath(name + ".pdf");
  EXPECT_TRUE(pdftest::writeFile(path, d.bytes()));
  return path;
}

}  // namespace

// The same two-halves picture is stored in each layout and compression, then checked three ways:
// qpdf for the structure, pdfimages for how the image was embedded, and rendered pixels for the
// colours. A wrong filter or a wrong channel order thus shows up separately.
TEST(PdfPage, EveryImageKindReadsBack) {
  std::vector<uint8_t> bilevel(kW / 8 * kH), grey(kW * kH), colour(kW * kH * 3), rgbRows(kW * kH * 3);
  std::vector<uint8_t> pal4(kW / 2 * kH), pal8(kW * kH);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      // A set bit is ink and the leftmost pixel sits in the highest bit: x = 9 sets 0x40 in byte
      // 1. A row comes out as FF FF 00 00.
      if (x < kW / 2) bilevel[y * kW / 8 + x / 8] |= 0x80 >> (x % 8);  // left half black
      grey[y * kW + x] = greyAt(x, y);
      // Left half pure red, right half pure blue: the stored record order is R, G, B.
      uint8_t* c = &colour[3 * (y * kW + x)];
      c[0] = x < kW / 2 ? 255 : 0, c[1] = 0, c[2] = x < kW / 2 ? 0 : 255;
      // Even columns go into the high nibble and odd ones into the low nibble, so bytes are 0x11
      // on the left and 0x22 on the right.
      pal4[y * kW / 2 + x / 2] |= (x < kW / 2 ? 1 : 2) << (x % 2 ? 0 : 4);
      // Indexes 3 and 7 differ from the 1 and 2 of the 4-bit case, so the two cases look up
      // different palette entries.
      pal8[y * kW + x] = x < kW / 2 ? 3 : 7;
    }
  // Palettes as stored: B, G, R, 0. Entry 1/3 pure red, 2/7 pure blue; grey palette for 8 bits.
  std::vector<uint8_t> p4(16 * 4, 0), p8c(256 * 4, 0), p8g(256 * 4);
  // Entry n starts at byte 4 * n with blue at +0 and red at +2. Byte 6 is therefore the red of
  // entry 1, byte 8 the blue of entry 2, byte 14 the red of entry 3 and byte 28 the blue of entry
  // 7.
  p4[4 + 2] = 255;
  p4[8 + 0] = 255;
  p8c[12 + 2] = 255;
  p8c[28 + 0] = 255;
  // The palette is deliberately not the identity: index 3 gives 90 and index 7 gives 210. Had the
  // indexes been painted directly as grey, the halves would come out as 3 and 7 and the check
  // would fail.
  for (int i = 0; i < 256; ++i) p8g[4 * i] = p8g[4 * i + 1] = p8g[4 * i + 2] = static_cast<uint8_t>(i * 30 % 256);

  using Check = std::function<void(const Rendered&)>;
  // The returned check keeps left and right by value, as it runs long after this call has ended.
  // It samples columns 2 and 29 of row 8, well away from the edge at x = 16, and the tolerance of
  // 6 leaves room for JPEG loss.
  auto expectGreyHalves = [](uint8_t left, uint8_t right) {
    return Check([=](const Rendered& r) {
      EXPECT_NEAR(r.at(2, 8)[0], left, 6);
      EXPECT_NEAR(r.at(kW - 3, 8)[0], right, 6);
    });
  };
  // Looks at red and blue on both sides, so exchanging the two channels fails all four
  // comparisons. The margins of 15 allow for the lossy JPEG case.
  auto expectRedBlue = Check([](const Rendered& r) {
    const uint8_t* a = r.at(2, 8);
    const uint8_t* b = r.at(kW - 3, 8);
    EXPECT_GT(a[0], 240);
    EXPECT_LT(a[2], 15);
    EXPECT_LT(b[0], 15);
    EXPECT_GT(b[2], 240);
  });
  // listType is matched as a substring of the pdfimages table, so a case can name just the columns
  // it cares about.
  struct Case {
    const char* name;
    std::vector<uint8_t> part;
    const char* listType;  // pdfimages -list: type, colour, bits, encoding
    Check check;
  } cases[] = {
      {"bilevel raw", imagePart(1, 0, 1, {}, bilevel), "image 32 16 gray 1 1 image", expectGreyHalves(0, 255)},
      {"bilevel flate", imagePart(1, 2, 1, {}, deflate(bilevel)), "gray 1 1 image", expectGreyHalves(0, 255)},
      {"bilevel g4", imagePart(1, 1, 1, {}, g4(bilevel)), "gray 1 1 ccitt", expectGreyHalves(0, 255)},
      {"palette 4 bits", imagePart(4, 0, 2, p4, pal4), "index 1 4 image", expectRedBlue},
      {"palette 8 bits colour flate", imagePart(8, 2, 2, p8c, deflate(pal8)), "index 1 8 image", expectRedBlue},
      {"palette 8 bits grey", imagePart(8, 0, 2, p8g, pal8), "index 1 8 image",
       expectGreyHalves(90, 210)},
      {"grey raw", imagePart(8, 0, 0, {}, grey), "gray 1 8 image", expectGreyHalves(20, 230)},
      {"grey flate", imagePart(8, 2, 0, {}, deflate(grey)), "gray 1 8 image", expectGreyHalves(20, 230)},
      {"colour raw", imagePart(24, 0, 0, {}, colour), "rgb 3 8 image", expectRedBlue},
      {"colour flate", imagePart(24, 2, 0, {}, deflate(colour)), "rgb 3 8 image", expectRedBlue},
      {"grey jpeg", imagePart(8, 3, 0, {}, jpegOf(grey, 1)), "gray 1 8 jpeg", expectGreyHalves(20, 230)},
      {"colour jpeg", imagePart(24, 3, 0, {}, jpegOf(colour, 3)), "rgb 3 8 jpeg", expectRedBlue},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record rec;
    rec.addPart(0, 1, 258, c.part);
    // The case's index makes the file name, because the case names contain spaces.
    std::string path = writeDoc(rec, std::string("kind_") + std::to_string(&c - cases));
    pdftest::expectQpdfClean(path);
    // pdfimages aligns its columns with runs of spaces; tr squeezes them to one so that the
    // expected text can match.
    std::string list = pdftest::run("pdfimages -list '" + path + "' | tr -s ' '");
    EXPECT_NE(list.find(c.listType), std::string::npos) << list;
    Rendered r = render(path);
    // These two are assertions because the pixel checks index into the buffer without looking at
    // its size.
    ASSERT_EQ(r.w, static_cast<int>(kW));
    ASSERT_EQ(r.h, static_cast<int>(kH));
    c.check(r);
  }
}

// A JPEG part is padded to a multiple of 4 with zero bytes behind its EOI; the DCT stream holds
// the JPEG's own bytes, not the padding, whatever its length's remainder.
TEST(PdfPage, JpegPartStreamIsTheJpegItself) {
  std::vector<uint8_t> grey(kW * kH);
  // Varied samples give the encoder something to code, unlike a flat area.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> base = jpegOf(grey, 1);
  for (size_t extra = 0; extra < 4; ++extra) {
    // A comment segment after SOI sets the length's remainder.
    std::vector<uint8_t> jpeg(base.begin(), base.begin() + 2);
    // The segment's length field counts its own 2 bytes plus the payload of 1 + extra, hence 3 +
    // extra. With the marker the segment adds 5 + extra bytes, so four consecutive values of extra
    // pass through all remainders modulo 4.
    std::vector<uint8_t> com = {0xFF, 0xFE, 0x00, static_cast<uint8_t>(3 + extra)};
    com.insert(com.end(), 1 + extra, 'c');
    jpeg.insert(jpeg.end(), com.begin(), com.end());
    jpeg.insert(jpeg.end(), base.begin() + 2, base.end());
    SCOPED_TRACE(jpeg.size() % 4);
    Record rec;
    rec.addPart(0, 1, 258, imagePart(8, 3, 0, {}, jpeg));
    // With this flag the expected dictionary names DCTDecode as its sole filter, so the JPEG can
    // be compared byte for byte in the output. The page's stream is already in d.bytes() before
    // the document is finished.
    Doc d(PDFW_FLAG_JPEG_NO_FLATE);
    ASSERT_EQ(PDFW_writePage(d.ctx.get(), rec.b.data()), 0);
    const std::string pdf = d.bytes();
    // The length is that of the unpadded JPEG, although the part in the record is longer whenever
    // the JPEG is not a multiple of 4.
    const std::string head = "/Filter /DCTDecode /Length " + std::to_string(jpeg.size()) + " >> \nstream\n";
    const size_t at = pdf.find(head);
    ASSERT_NE(at, std::string::npos) << pdf.substr(0, 600);
    // The string is built from iterators and not from a C string, since JPEG data contains zero
    // bytes.
    EXPECT_EQ(pdf.compare(at + head.size(), jpeg.size(), std::string(jpeg.begin(), jpeg.end())), 0);
    // The stream's end must follow the last JPEG byte directly; a padding byte in between would
    // shift these 10 characters.
    EXPECT_EQ(pdf.compare(at + head.size() + jpeg.size(), 10, "\nendstream"), 0);
  }
}

TEST(PdfPage, BackgroundPartAndRotation) {
  // Rotation value 1 is expected to come out as /Rotate 270.
  Record rec(0, 1);
  // A background part has no pixels: 24 bytes of header plus a single 4-byte palette entry make
  // 28. Bits and compression stay zero, and that entry fills the whole 100 x 50 area.
  std::vector<uint8_t> p(28, 0);
  wrLe16(&p[4], 24);
  wrLe16(&p[6], 100);
  wrLe16(&p[8], 50);
  wrLe16(&p[16], 2);
  wrLe16(&p[18], 1);
  wrLe16(&p[20], 72);
  wrLe16(&p[22], 72);
  p[24] = 0, p[25] = 128, p[26] = 255;  // B, G, R: orange
  wrLe32(&p[0], 28);
  rec.addPart(0, 1, 258, p);
  std::string path = writeDoc(rec, "background");
  pdftest::expectQpdfClean(path);
  std::string pdf = pdftest::readFile(path);
  EXPECT_NE(pdf.find("/Rotate 270 \n"), std::string::npos);
  EXPECT_NE(pdf.find("% VEMRO_MXINF_TYPE0_TEXTOFF\n"), std::string::npos);
  Rendered r = render(path);
  ASSERT_EQ(r.w, 50);  // turned by the viewer
  // The stored 0, 128, 255 must come back as 255, 128, 0, which shows that the entry was turned
  // from B, G, R into R, G, B.
  EXPECT_GT(r.at(10, 10)[0], 245);
  EXPECT_NEAR(r.at(10, 10)[1], 128, 3);
  EXPECT_LT(r.at(10, 10)[2], 10);
}

// A DAOF part with one page record carrying an image item and a red one-bit mask item.
TEST(PdfPage, DaofItemsArePlacedAndPainted) {
  const uint16_t W = 64, H = 32, dpi = 72;
  // A 16-byte head is followed by one 48-byte record, so the first block added below starts at
  // offset 64.
  std::vector<uint8_t> daof(16 + 48, 0);
  wrLe16(&daof[4], 1);
  wrLe16(&daof[6], W);
  wrLe16(&daof[8], H);
  wrLe16(&daof[10], dpi);
  daof[12] = 3;
  // This pointer is good only until the vector grows. Once addBlock has been called, the record is
  // reached through daof[16 + ...] again.
  uint8_t* rec = &daof[16];
  wrLe16(rec + 0, 1);
  wrLe16(rec + 6, W);
  wrLe16(rec + 8, H);
  wrLe16(rec + 10, 14);
  // Grey background image item covering the page (colour code 2, Flate), light grey.
  std::vector<uint8_t> bg(W * H, 200);
  std::vector<uint8_t> bgz = deflate(bg);
  std::vector<uint8_t> img(16);
  wrLe16(&img[6], W);
  wrLe16(&img[8], H);
  wrLe16(&img[10], 2);
  wrLe16(&img[12], dpi);
  wrLe16(&img[14], 4);
  img.insert(img.end(), bgz.begin(), bgz.end());
  // Padding comes before the length is stored, so the item's own length includes it.
  img.resize((img.size() + 3) & ~size_t(3));
  wrLe32(&img[0], static_cast<uint32_t>(img.size()));
  // Mask item: 16x8 at x 16 on the record's top, all ink, painted red.
  std::vector<uint8_t> mask(36 + 6, 0);
  wrLe16(&mask[4], 16);
  wrLe16(&mask[6], 2);
  wrLe16(&mask[8], 8);
  wrLe16(&mask[10], 129);
  wrLe16(&mask[12], dpi);
  wrLe16(&mask[14], 0);
  wrLe32(&mask[20], 6);
  wrLe16(&mask[24], 2);
  wrLe16(&mask[26], 5);  // B, G, R
  wrLe16(&mask[28], 256);
  mask[36 + 3 + 2] = 255;  // second entry: red
  // Sixteen bytes are 8 rows of 16 pixels at 1 bit. The item's final length is 36 + 6 + 16 = 58.
  for (int i = 0; i < 16; ++i) mask.push_back(0xFF);
  wrLe32(&mask[0], static_cast<uint32_t>(mask.size()));
  // Appends a 16-byte block header and the body, and returns the header's offset. The header holds
  // the type at +0, the body's offset at +4 and the next block's offset at +8. Passing the
  // previous block's offset links it to this one; 0 means there is none, which is unambiguous
  // because offset 0 is the DAOF head. The first block is at 64 with its body at 80.
  auto addBlock = [&](uint32_t type, const std::vector<uint8_t>& body, uint32_t prev) {
    uint32_t at = static_cast<uint32_t>(daof.size());
    daof.resize(at + 16);
    wrLe32(&daof[at], type);
    wrLe32(&daof[at + 4], at + 16);
    daof.insert(daof.end(), body.begin(), body.end());
    if (prev) wrLe32(&daof[prev + 8], at);
    return at;
  };
  uint32_t b1 = addBlock(258, img, 0);
  addBlock(18, mask, b1);
  // The record points to the first block of its chain; the mask is reached through the link in
  // that block.
  wrLe32(&daof[16 + 24], b1);
  // The total length is written last, when no more blocks will be added.
  wrLe32(&daof[0], static_cast<uint32_t>(daof.size()));
  Record r(2);
  // The DAOF goes into slot 1 with kind 2, whereas the image parts of the other tests use slot 0
  // with kind 1.
  r.addPart(1, 2, 0, daof);
  std::string path = writeDoc(r, "items");
  pdftest::expectQpdfClean(path);
  Rendered out = render(path);
  ASSERT_EQ(out.w, W);
  ASSERT_EQ(out.h, H);
  // The mask covers columns 16 to 31 and rows 0 to 7. (5, 20) is outside it, (20, 3) inside and
  // (20, 12) below, so a mask placed from the bottom edge would be noticed.
  EXPECT_NEAR(out.at(5, 20)[0], 200, 4);          // background
  const uint8_t* m = out.at(20, 3);               // inside the mask, at the record's top
  EXPECT_GT(m[0], 240);
  EXPECT_LT(m[1], 15);
  EXPECT_NEAR(out.at(20, 12)[0], 200, 4);         // below the mask
}

TEST(PdfPage, MalformedRecordsAreRefused) {
  // Cases start from the same valid grey record of 96 + 24 + 512 = 632 bytes and spoil it after
  // the part was added. Offsets from 96 on are fields of the image part's header. A byte-swapped
  // magic has its own code, -1909; the other cases share -1910.
  struct Case {
    const char* name;
    std::function<void(Record&)> spoil;
    int32_t want;
  } cases[] = {
      {"byte-swapped magic", [](Record& r) { wrLe32(&r.b[0], 0x00584F4D); }, -1909},
      {"other magic", [](Record& r) { r.b[0] = 1; }, -1910},
      {"part past the end", [](Record& r) { wrLe32(&r.b[48 + 12], 5000); }, -1910},
      {"unknown slot type", [](Record& r) { wrLe32(&r.b[48 + 4], 7); }, -1910},
      {"location header", [](Record& r) { wrLe16(&r.b[96 + 4], 48); }, -1910},
      {"zero resolution", [](Record& r) { wrLe16(&r.b[96 + 20], 0); }, -1910},
      {"palette larger than the bits allow", [](Record& r) {
         // One bit per pixel can address 2 colours, so a palette of 3 entries cannot belong to it.
         wrLe16(&r.b[96 + 10], 1);
         wrLe16(&r.b[96 + 16], 2);
         wrLe16(&r.b[96 + 18], 3);
       }, -1910},
      {"too many pages", [](Record& r) { wrLe32(&r.b[16], 1000); }, -1910},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record rec;
    rec.addPart(0, 1, 258, imagePart(8, 0, 0, {}, std::vector<uint8_t>(kW * kH, 9)));
    c.spoil(rec);
    // A new document per case keeps one refusal from influencing the next.
    Doc d;
    EXPECT_EQ(PDFW_writePage(d.ctx.get(), rec.b.data()), c.want);
    // A refused record must not count as a page.
    EXPECT_EQ(d.ctx->pagesWritten, 0u);
  }
}

TEST(PdfPage, ThumbnailRules) {
  Doc d;
  // At 16,050 bytes the buffer covers the raw sizes named below, so what a case gets wrong lies in
  // its arguments.
  std::vector<uint8_t> px(107 * 50 * 3, 128);
  // A 20 x 20 grey JPEG, and the same bytes cut short of their EOI.
  IMGDESC grey{px.data(), 20, 20, 20, 72, 72, MOXC_FMT_GREY, 0, 0, nullptr};
  std::vector<uint8_t> jpeg(4096);
  uint64_t jlen = 0;
  ASSERT_EQ(JIO_encodeToMemory(&grey, 80, jpeg.data(), jpeg.size(), &jlen), 0);
  // Most rows break one rule while the rest stays consistent: the 107 x 50 case passes its exact
  // 5,350 bytes, and the 24-bit case passes 400 bytes where 20 x 20 pixels need 1,200. The JPEG
  // rows give a size or depth that disagrees with the JPEG's own header, or data that is not a
  // complete JPEG.
  const struct {
    const char* name;
    const uint8_t* data;
    uint32_t length, width, height, bits, compression;
  } refused[] = {
      {"107 wide", px.data(), 107 * 50, 107, 50, 8, 0},
      {"16 bits", px.data(), 50 * 40 * 2, 50, 40, 16, 0},
      {"data shorter than the image", px.data(), 10, 20, 20, 8, 0},
      {"colour data of a grey size", px.data(), 20 * 20, 20, 20, 24, 0},
      {"empty", px.data(), 0, 0, 0, 8, 0},
      {"JPEG of another size", jpeg.data(), static_cast<uint32_t>(jlen), 21, 20, 8, 3},
      {"JPEG of other components", jpeg.data(), static_cast<uint32_t>(jlen), 20, 20, 24, 3},
      {"JPEG cut short", jpeg.data(), static_cast<uint32_t>(jlen) - 10, 20, 20, 8, 3},
      {"raw rows called JPEG", px.data(), 20 * 20, 20, 20, 8, 3},
  };
  for (const auto& r : refused)
    EXPECT_EQ(PDFW_writeThumbnail(d.ctx.get(), r.data, r.length, r.width, r.height, r.bits, r.compression),
              PDFW_ERR_CONTEXT) << r.name;
  // A refusal leaves no id behind; otherwise the valid thumbnail that follows would be turned down
  // as a second one.
  EXPECT_EQ(d.ctx->thumbnailId, 0u);
  ASSERT_EQ(PDFW_writeThumbnail(d.ctx.get(), jpeg.data(), static_cast<uint32_t>(jlen), 20, 20, 8, 3), 0);
  // The id is held until the next page is written, and that page's dictionary must then refer to
  // it.
  uint32_t waiting = d.ctx->thumbnailId;
  EXPECT_NE(waiting, 0u);
  // A second thumbnail for the same page is refused, not silently dropped.
  EXPECT_EQ(PDFW_writeThumbnail(d.ctx.get(), px.data(), 50 * 40, 50, 40, 8, 0), PDFW_ERR_NOT_NOW);
  EXPECT_EQ(d.ctx->thumbnailId, waiting);
  // Document information after the start could no longer reach the document.
  DOCINFOREC late{PDFW_FLAG_PDFA, nullptr, nullptr};
  EXPECT_EQ(PDFW_setDocInfo(d.ctx.get(), &late), PDFW_ERR_NOT_NOW);
  Record rec;
  rec.addPart(0, 1, 258, imagePart(8, 0, 0, {}, std::vector<uint8_t>(kW * kH, 9)));
  ASSERT_EQ(PDFW_writePage(d.ctx.get(), rec.b.data()), 0);
  ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  // Ties the page to the accepted thumbnail by object number, so a page with no reference or a
  // different one fails.
  EXPECT_NE(d.bytes().find("/Thumb " + std::to_string(waiting) + " 0 R\n"), std::string::npos);
  std::string path = pdftest::tempPath("thumb.pdf");
  ASSERT_TRUE(pdftest::writeFile(path, d.bytes()));
  pdftest::expectQpdfClean(path);
}

TEST(PdfPage, PdfaDocumentPassesPreflightAndXmllint) {
  Doc d(PDFW_FLAG_PDFA);
  // The ampersand and angle brackets must be escaped in the XMP packet, or xmllint would reject it
  // as malformed XML. The call stands before any page, since document information is refused once
  // output has started.
  DOCINFOREC info{0, "moxcv2 test & <creator>", "moxcv2"};
  ASSERT_EQ(PDFW_setDocInfo(d.ctx.get(), &info), 0);
  Record rec;
  std::vector<uint8_t> grey(kW * kH);
  for (uint32_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7);
  rec.addPart(0, 1, 258, imagePart(8, 2, 0, {}, deflate(grey)));
  ASSERT_EQ(PDFW_writePage(d.ctx.get(), rec.b.data()), 0);
  Record rec2;
  std::vector<uint8_t> colour(kW * kH * 3, 90);
  // The second page adds a three-component JPEG to the Flate grey of the first, so the validator
  // sees both kinds in one file.
  rec2.addPart(0, 1, 258, imagePart(24, 3, 0, {}, jpegOf(colour, 3)));
  ASSERT_EQ(PDFW_writePage(d.ctx.get(), rec2.b.data()), 0);
  ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  std::string pdf = d.bytes();
  std::string path = pdftest::tempPath("pdfa.pdf");
  ASSERT_TRUE(pdftest::writeFile(path, pdf));
  pdftest::expectQpdfClean(path);
  size_t a = pdf.find("<?xpacket begin"), b = pdf.find("<?xpacket end=\"w\"?>");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  std::string xmp = pdftest::tempPath("pdfa.xmp");
  // The end marker is 19 characters long, so the cut includes it and the XMP can be parsed on its
  // own.
  ASSERT_TRUE(pdftest::writeFile(xmp, pdf.substr(a, b + 19 - a)));
  int st = 0;
  std::string out = pdftest::run("xmllint --noout '" + xmp + "'", &st);
  EXPECT_EQ(st, 0) << out;
  const std::string jars =
      "/usr/share/java/preflight.jar:/usr/share/java/pdfbox2.jar:/usr/share/java/fontbox2.jar:"
      "/usr/share/java/xmpbox.jar:/usr/share/java/commons-logging.jar:"
      "/usr/share/java/javax.activation.jar:/usr/share/java/jaxb-api.jar";
  // The validator is judged by its exit status and by its message, so a run that ends quietly
  // without validating does not pass.
  out = pdftest::run("java -cp " + jars + " org.apache.pdfbox.preflight.Validator_A1b '" + path + "'", &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_NE(out.find("is a valid PDF/A-1b file"), std::string::npos) << out;
}
