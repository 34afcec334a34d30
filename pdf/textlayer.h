// pdf/textlayer.h: the text layer of a PDF page: every recognised character of a DAOF's OCR
// results drawn with a real font at the place and size of its box (invisible, text render mode
// 3, when images cover the page), the fonts it needs, and the plain-text form of the same text.
// The page writer calls PDFW_writeTextLayerStream; the DAOF-to-text exports run the producers on
// a context of their own over the host's buffer.
//
//   PDFT_writeTextLayer   producer of the layer's content stream (TEXTJOB argument)
//   PDFT_writeCjkRun, PDFT_writeLatinRun   one OCR result's runs
//   PDFT_writeTextMatrix  "Tm" for a character origin, by page rotation
//   PDFT_glyph*           code and origin of a CJK character by font
//   PDFT_baselineOffset   baseline of a single-byte character below its box top
//   PDFT_writePlainText   Latin and Japanese text as plain bytes
//   PDFW_writeTextLayerStream, PDFW_ensureFonts, PDFW_writeTahomaFont, PDFW_writeCjkFont
//
// Font codes 1 to 14 name the page resources /F1 to /F14 (font slot = code - 1):
//   1, 2 Japanese H, V; 3 Latin (Helvetica); 4, 5 simplified Chinese H, V; 6, 7, 8, 9 ISO 8859-2,
//   -4, -5, -7 (Tahoma); 10, 11 traditional Chinese H, V; 12, 13 Korean H, V; 14 ISO 8859-9.
// Sizes: a character's size value (OCR result byte 12) is in half points; fitted sizes are kept
// in tenths of a point, the precision of the Tf operand.
#pragma once
#include <cstdint>

#include "pdf/ocrresult.h"
#include "pdf/pdfw.h"
#include "pdf/pdfw_page.h"

// The job of the text-layer producer (24 bytes).
struct TEXTJOB {
  const uint8_t* daof;
  uint32_t version;   // PDF minor version; simplified Chinese needs 4 or more
  uint32_t rotation;  // 0, 90, 180, 270: the text matrix variant
  uint32_t flags;     // bit 0 visible text; with it bits 3, 2, 1 red, green, blue of the fill
  uint32_t fontMask;  // out: bit c for every font code c used
};
static_assert(sizeof(TEXTJOB) == 24);

inline constexpr uint32_t PDFT_FONTS = 14;

int32_t PDFT_writeTextLayer(PDFWCTX* ctx, void* job);  // a PDFW_PRODUCER over a TEXTJOB
int32_t PDFT_writeCjkRun(PDFWCTX* ctx, const uint8_t* daof, const OCRR_VIEW* result,
                         uint32_t font, uint32_t previousFont, uint32_t* fontSize,
                         uint32_t rotation);
int32_t PDFT_writeLatinRun(PDFWCTX* ctx, const uint8_t* daof, const OCRR_VIEW* result,
                           uint32_t font, uint32_t previousFont, uint32_t* fontSize,
                           uint32_t rotation);
int32_t PDFT_writeTextMatrix(PDFWCTX* ctx, const uint8_t* daof, const int32_t origin[2],
                             uint32_t rotation);

// (character record, candidates per character, code out, origin out, previous code) -> 1 when
// the origin was computed, 0 when only the code was (the run goes on).
using PDFT_GLYPH = uint32_t (*)(const uint8_t* character, uint32_t candidates, uint32_t* code,
                                int32_t origin[2], uint32_t previous);
uint32_t PDFT_glyphJapaneseH(const uint8_t*, uint32_t, uint32_t*, int32_t[2], uint32_t);
uint32_t PDFT_glyphJapaneseV(const uint8_t*, uint32_t, uint32_t*, int32_t[2], uint32_t);
uint32_t PDFT_glyphGbH(const uint8_t*, uint32_t, uint32_t*, int32_t[2], uint32_t);
uint32_t PDFT_glyphGbV(const uint8_t*, uint32_t, uint32_t*, int32_t[2], uint32_t);
uint32_t PDFT_glyphBig5H(const uint8_t*, uint32_t, uint32_t*, int32_t[2], uint32_t);
uint32_t PDFT_glyphBig5V(const uint8_t*, uint32_t, uint32_t*, int32_t[2], uint32_t);
uint32_t PDFT_glyphKsH(const uint8_t*, uint32_t, uint32_t*, int32_t[2], uint32_t);
uint32_t PDFT_glyphKsV(const uint8_t*, uint32_t, uint32_t*, int32_t[2], uint32_t);
int32_t PDFT_baselineOffset(const uint8_t* character, uint32_t code, uint32_t wide);

int32_t PDFT_writePlainText(PDFWCTX* ctx, const uint8_t* daof, uint64_t* written);

// Fitting widths of a Latin font code (224 entries for codes 32..255), or null.
const uint16_t* PDFT_latinWidths(uint32_t font);

int32_t PDFW_ensureFonts(PDFWCTX* ctx, uint32_t slotMask, PAGEINFO* page);
uint32_t PDFW_writeTahomaFont(PDFWCTX* ctx, uint32_t code, int32_t* status);
uint32_t PDFW_writeCjkFont(PDFWCTX* ctx, int32_t code, int32_t* status);
