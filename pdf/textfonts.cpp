// pdf/textfonts.cpp: the fonts of the text layer and its place in a page: the layer's stream
// (produced by pdf/textlayer.cpp), the font objects of the slots a page uses (each written once
// per document), and the optional plain-text stream.
//
// Fonts: Helvetica (Type1, WinAnsi) for Western text; Tahoma (TrueType, WinAnsi with the ISO
// part's glyphs in /Differences and a ToUnicode CMap) for the other ISO 8859 parts; one Type0
// font per CJK script and direction over predefined CMaps, the two directions of a script sharing
// one CIDFontType2 descendant. None is embedded: the text is found by its codes, not its shapes.
#include <cstring>

#include "pdf/textlayer.h"

namespace {
#include "pdf/textfonts_tables.inc"

// One Tahoma font per ISO part. The texts are constants pasted into the font objects, while `fit`
// is the table the text layer measures with, so the two must describe the same advances.
struct TahomaRow {
  uint32_t code;
  // Read by PDFT_writeLatinRun as widths[code - 32], so it has to cover codes 32 to 255, 224
  // entries.
  const uint16_t* fit;
  const char* widths;
  const char* differences;
  const uint8_t* toUnicode;
  uint32_t toUnicodeBytes;
};
inline constexpr TahomaRow TAHOMA[] = {
    {6, TXF_FIT_TAHOMA2, TXF_WIDTHS_TAHOMA2, TXF_DIFFERENCES_TAHOMA2, TXF_TOUNICODE_TAHOMA2,
     sizeof TXF_TOUNICODE_TAHOMA2},
    {7, TXF_FIT_TAHOMA4, TXF_WIDTHS_TAHOMA4, TXF_DIFFERENCES_TAHOMA4, TXF_TOUNICODE_TAHOMA4,
     sizeof TXF_TOUNICODE_TAHOMA4},
    {8, TXF_FIT_TAHOMA5, TXF_WIDTHS_TAHOMA5, TXF_DIFFERENCES_TAHOMA5, TXF_TOUNICODE_TAHOMA5,
     sizeof TXF_TOUNICODE_TAHOMA5},
    {9, TXF_FIT_TAHOMA7, TXF_WIDTHS_TAHOMA7, TXF_DIFFERENCES_TAHOMA7, TXF_TOUNICODE_TAHOMA7,
     sizeof TXF_TOUNICODE_TAHOMA7},
    {14, TXF_FIT_TAHOMA9, TXF_WIDTHS_TAHOMA9, TXF_DIFFERENCES_TAHOMA9, TXF_TOUNICODE_TAHOMA9,
     sizeof TXF_TOUNICODE_TAHOMA9},
};

const TahomaRow* tahomaRow(uint32_t code) {
  for (const TahomaRow& row : TAHOMA)
    if (row.code == code) return &row;
  return nullptr;
}

// One script per row. The two font codes differ only in writing direction and share everything
// except the encoding CMap.
struct CjkRow {
  uint32_t horizontal, vertical;  // font codes
  const char* baseFont;
  const char* ordering;
  uint32_t supplement;
  // Triples of first CID, last CID and width: "1 95 500" makes CIDs 1 to 95 half an em wide, and
  // the rest take /DW 1000. Run fitting in pdf/textlayer.cpp counts one unit of 833/1667 em for a
  // single-byte code and two for a double-byte one, so these must agree.
  const char* widths;  // /W entries
  // The CMap has to read the codes the glyph functions emit; the Japanese ones, for example,
  // convert JIS to Shift-JIS before the hex is written.
  const char* encodingH;
  const char* encodingV;
};
inline constexpr CjkRow CJK[] = {
    {1, 2, "MS-Gothic", "Japan1", 2, "231 389 500 \n631 631 500 \n", "90ms-RKSJ-H", "90ms-RKSJ-V"},
    {4, 5, "SimHei", "GB1", 4, "1 95 500 \n", "GBK2K-H", "GBK2K-V"},
    {10, 11, "big5", "CNS1", 0, "13648 13742 500 \n", "ETen-B5-H", "ETen-B5-V"},
    {12, 13, "Dotum", "Korea1", 2, "8094 8188 500 \n", "KSC-EUC-H", "KSC-EUC-V"},
};

const CjkRow* cjkRow(uint32_t code) {
  for (const CjkRow& row : CJK)
    if (row.horizontal == code || row.vertical == code) return &row;
  return nullptr;
}

// Slots are font codes less one: Helvetica is font code 3, hence slot 2.
inline constexpr uint32_t kHelveticaSlot = 2;

// Stores the error and returns 0, which serves as "no object" because PDF reserves object number
// 0.
uint32_t fail(int32_t* status, int32_t rc) {
  *status = rc;
  return 0;
}

uint32_t writeHelvetica(PDFWCTX* ctx, int32_t* status) {
  uint32_t n = 0;
  int32_t rc = PDFW_takeNumbers(ctx, 1, &n);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< \n/Type /Font \n/Subtype /Type1 \n/BaseFont /Helvetica \n"
                          "/Encoding /WinAnsiEncoding \n>> \nendobj\n", n);
  return rc == 0 ? n : fail(status, rc);
}

}  // namespace

// Null for a code that is neither Helvetica nor in TAHOMA, the CJK codes included;
// PDFT_writeLatinRun turns that into an error.
const uint16_t* PDFT_latinWidths(uint32_t font) {
  if (font == 3) return TXF_FIT_HELVETICA;
  const TahomaRow* row = tahomaRow(font);
  return row ? row->fit : nullptr;
}

// Writes four objects: the ToUnicode stream, then font f, descriptor f + 1 and encoding f + 2.
// Returns f, or 0 with *status set.
uint32_t PDFW_writeTahomaFont(PDFWCTX* ctx, uint32_t code, int32_t* status) {
  *status = 0;
  const TahomaRow* row = tahomaRow(code);
  if (!row) return fail(status, PDFW_ERR_BOOKKEEPING);
  // Comes first because the font dictionary needs the stream's number.
  const uint32_t cmap = PDFW_writeDataStream(ctx, row->toUnicode, row->toUnicodeBytes, status, 1);
  if (*status != 0) return 0;
  uint32_t f = 0;
  int32_t rc = PDFW_takeNumbers(ctx, 3, &f);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< \n/Type /Font \n/Subtype /TrueType \n/BaseFont /Tahoma \n"
                          "/FirstChar 32\n/LastChar 255\n/ToUnicode %u 0 R \n/FontDescriptor %u 0 R \n"
                          "/Encoding %u 0 R \n", f, cmap, f + 1, f + 2);
  // Nothing else is printed before the next object starts, so the widths text must also close the
  // font dictionary and its object.
  if (rc == 0) rc = PDFW_write(ctx, row->widths, static_cast<uint32_t>(std::strlen(row->widths)));
  if (rc == 0) rc = PDFW_recordOffset(ctx, f + 1);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< \n/Type /FontDescriptor \n/FontName /Tahoma \n/Flags 32 \n"
                          "/FontBBox [ 250 -207 1664 1000 ] \n/MissingWidth 382\n/StemV 81\n/StemH 81\n"
                          "/ItalicAngle 0\n/CapHeight 1000\n/XHeight 500\n/Ascent 1000\n/Descent -207\n"
                          "/Leading 207\n/MaxWidth 1387\n/AvgWidth 444\n>> \nendobj\n", f + 1);
  if (rc == 0) rc = PDFW_recordOffset(ctx, f + 2);
  // The differences text is one whole array.
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< /Type /Encoding\n/BaseEncoding /WinAnsiEncoding\n/Differences ",
                     f + 2);
  if (rc == 0) rc = PDFW_write(ctx, row->differences, static_cast<uint32_t>(std::strlen(row->differences)));
  if (rc == 0) rc = PDFW_printf(ctx, "\n>> \nendobj\n");
  return rc == 0 ? f : fail(status, rc);
}

namespace {

// `descendant` may name an object not written yet, since PDF references can point forward.
uint32_t writeType0(PDFWCTX* ctx, uint32_t n, const CjkRow& row, uint32_t code,
                    uint32_t descendant, int32_t* status) {
  const int32_t rc = PDFW_printf(
      ctx, "%u 0 obj\n<< \n/Type /Font \n/Subtype /Type0 \n/BaseFont /%s \n/DescendantFonts [ %u 0 R ] \n"
           "/Encoding /%s \n>> \nendobj\n",
      n, row.baseFont, descendant, code == row.horizontal ? row.encodingH : row.encodingV);
  return rc == 0 ? n : fail(status, rc);
}

// Writes the CIDFont as n and its descriptor as n + 1; the caller must have taken both numbers.
int32_t writeDescendant(PDFWCTX* ctx, uint32_t n, const CjkRow& row) {
  int32_t rc = PDFW_recordOffset(ctx, n);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< \n/Type /Font \n/Subtype /CIDFontType2 \n/BaseFont /%s \n"
                          "/WinCharSet 128 \n/FontDescriptor %u 0 R \n/CIDSystemInfo \n<< \n",
                     n, row.baseFont, n + 1);
  if (rc == 0) rc = PDFW_writeStringEntry(ctx, "Registry", reinterpret_cast<const uint8_t*>("Adobe"), 0, n);
  if (rc == 0)
    rc = PDFW_writeStringEntry(ctx, "Ordering", reinterpret_cast<const uint8_t*>(row.ordering), 0, n);
  if (rc == 0)
    rc = PDFW_printf(ctx, "/Supplement %u \n>> \n/DW 1000 \n/W [ \n%s] \n/DW2 [864 -1000] \n>> \nendobj\n",
                     row.supplement, row.widths);
  if (rc == 0) rc = PDFW_recordOffset(ctx, n + 1);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< \n/Type /FontDescriptor \n/FontName /%s \n/Flags 39 \n"
                          "/FontBBox [ -150 -136 1100 864 ] \n/StemV 91 \n/ItalicAngle 0 \n"
                          "/CapHeight 864 \n/XHeight 604 \n/Ascent 864 \n/Descent -136 \n>> \nendobj\n",
                     n + 1, row.baseFont);
  return rc;
}

}  // namespace

// Does not store the new number itself: the caller must put it in ctx->fontIds before asking for
// the other direction, or the descendant is written twice.
uint32_t PDFW_writeCjkFont(PDFWCTX* ctx, int32_t code, int32_t* status) {
  *status = 0;
  const CjkRow* row = code > 0 ? cjkRow(static_cast<uint32_t>(code)) : nullptr;
  if (!row) return fail(status, PDFW_ERR_BOOKKEEPING);
  const uint32_t c = static_cast<uint32_t>(code);
  const uint32_t partner = c == row->horizontal ? row->vertical : row->horizontal;
  const uint32_t partnerId = ctx->fontIds[partner - 1];
  uint32_t f = 0;
  // The partner was written first, as a block of three numbers, so its descendant is always its
  // own number plus one. If font 1 became object 20, its descendant is 21, and font 2 needs just
  // one new object pointing at 21.
  if (partnerId != 0) {
    const int32_t rc = PDFW_takeNumbers(ctx, 1, &f);
    if (rc != 0) return fail(status, rc);
    return writeType0(ctx, f, *row, c, partnerId + 1, status);
  }
  int32_t rc = PDFW_takeNumbers(ctx, 3, &f);
  if (rc != 0) return fail(status, rc);
  // A zero here means writeType0 has already set *status.
  if (writeType0(ctx, f, *row, c, f + 1, status) == 0) return 0;
  rc = writeDescendant(ctx, f + 1, *row);
  return rc == 0 ? f : fail(status, rc);
}

// Bit k of slotMask stands for font code k + 1. The page's mask takes every requested slot, even
// those whose font an earlier page had written.
int32_t PDFW_ensureFonts(PDFWCTX* ctx, uint32_t slotMask, PAGEINFO* page) {
  if (!ctx || !page) return PDFW_ERR_CONTEXT;
  page->fontMask |= slotMask;
  for (uint32_t k = 0; k < PDFT_FONTS; ++k) {
    const uint32_t bit = 1u << k;
    if (!(slotMask & bit) || (ctx->fontsWritten & bit)) continue;
    ctx->fontsWritten |= bit;
    // A slot that already has an object number keeps it.
    if (ctx->fontIds[k] != 0) continue;
    int32_t status = 0;
    uint32_t id;
    if (k == kHelveticaSlot) id = writeHelvetica(ctx, &status);
    else if (tahomaRow(k + 1)) id = PDFW_writeTahomaFont(ctx, k + 1, &status);
    else id = PDFW_writeCjkFont(ctx, static_cast<int32_t>(k + 1), &status);
    if (status != 0) return status;
    // Must be stored within the loop: when a page uses both directions of a script, the second
    // looks up the first one's number here.
    ctx->fontIds[k] = id;
  }
  return 0;
}

namespace {

// Takes two consecutive numbers, n for the stream and n + 1 for its length, which is known only
// once the text is out.
int32_t plainTextProducer(PDFWCTX* ctx, const uint8_t* daof, uint32_t n) {
  int32_t rc = PDFW_recordOffset(ctx, n);
  if (rc == 0) rc = PDFW_printf(ctx, "%u 0 obj\n<< /Length %u 0 R >> \nstream\n", n, n + 1);
  uint64_t written = 0;
  if (rc == 0) rc = PDFT_writePlainText(ctx, daof, &written);
  // PDFT_writePlainText ends each region it accepts with a newline, so zero means no Latin or
  // Japanese region was found. A single newline then keeps the stream from being empty.
  if (rc == 0 && written == 0) {
    rc = PDFW_write(ctx, "\n", 1);
    written = 1;
  }
  // The newline before endstream is not part of /Length.
  if (rc == 0) rc = PDFW_printf(ctx, "\nendstream\nendobj\n");
  if (rc == 0) rc = PDFW_writeLengthObject(ctx, n + 1, static_cast<uint32_t>(written));
  return rc;
}

}  // namespace

// Writes the layer first and its fonts afterwards: the content names fonts as /F3 and the like,
// not by object number, and which ones it uses is known only when it has been produced.
int32_t PDFW_writeTextLayerStream(PDFWCTX* ctx, PAGEINFO* page, const uint8_t* daof,
                                  uint64_t textBytes) {
  if (!ctx || !page || !daof) return PDFW_ERR_CONTEXT;
  // Bit 4 marks a page that already has its text layer, whose number sits in contentIds[2]; a
  // second one is refused.
  if (page->contentsFlags & 4) return PDFW_ERR_MALFORMED;
  // The text is turned by the complement of the page's rotation: /Rotate 90 gives 270. It is drawn
  // visibly only on a page without placements; otherwise it uses the invisible rendering mode.
  TEXTJOB job{daof, ctx->pdfMinor, page->rotate ? 360u - page->rotate : 0u,
              page->placementCount == 0 ? 1u : 0u, 0};
  int32_t status = 0;
  const uint32_t deflate = (ctx->flags & PDFW_FLAG_TEXT_UNPACKED) ? 0 : 1;
  const uint32_t id =
      PDFW_writeProducedStream(ctx, textBytes + 100, PDFT_writeTextLayer, &job, deflate, &status);
  if (status != 0) return status;
  page->contentsFlags |= 4;
  page->contentIds[2] = id;
  if (job.fontMask) {
    // The producer sets bit `font` for each font code, whereas slots start at 0: font 3 sets bit
    // 3, and the shift makes it bit 2, kHelveticaSlot.
    const int32_t rc = PDFW_ensureFonts(ctx, job.fontMask >> 1, page);
    if (rc != 0) return rc;
  }
  // An encrypted document gets no plain-text stream even when one is asked for, and this counts as
  // success.
  if (!(ctx->flags & PDFW_FLAG_PLAIN_TEXT) || PDFW_encrypting(ctx)) return 0;
  uint32_t p = 0;
  int32_t rc = PDFW_takeNumbers(ctx, 2, &p);
  if (rc == 0) rc = plainTextProducer(ctx, daof, p);
  // Set only once the whole stream and its length are written, so a failure leaves the page
  // without a reference to it.
  if (rc == 0) page->plainTextId = p;
  return rc;
}
