// interface/txo.h: text output: the recognised text of a DAOF written as a text file or memory
// target, for the text output of state 5 (every page's DAOF) and for the side text file of
// settings code 151 (every recognised page, whatever the main output). Two writers share one
// context: Unicode (UTF-8 or UTF-16LE, optional byte-order mark) and code page.
//
//   TXO_openSideFile, TXO_closeSideFile   the side text file
//   TXO_writeUnicode, TXO_writeCodePage   one DAOF's text to the context's sink
//   TXO_writeText                         the writer the context's flags choose
//   TXO_appendSideText                    the same for the side text file, counting the page
//   TXO_convertChar                       JIS code -> code-page (Shift_JIS) character
//
// Text layout: each recognised line ends with CR LF, and each region's result with one more (an
// empty line); the byte-order mark comes once, before the first text of an output.
#pragma once
#include <cstdint>

#include "interface/job.h"
#include "interface/sink.h"

// Context of a text output or of the side text file (48 bytes).
struct TEXTOUTCTX {
  OUTSINK sink;
  uint32_t pages;  // pages that wrote text since the counter was last reset
  uint32_t flags;  // TXO_FLAG_*
  uint16_t code1;  // first-engine code: 2 ja, 3 zh-Hans, 4 zh-Hant, 5 ko, 0 none
  uint16_t code2;  // second-engine language code, 0 none
  uint32_t reserved;
};
static_assert(sizeof(TEXTOUTCTX) == 48);

inline constexpr uint32_t TXO_FLAG_WIDE_NAME = 0x1;
inline constexpr uint32_t TXO_FLAG_UNICODE = 0x2;
inline constexpr uint32_t TXO_FLAG_UTF8 = 0x4;    // else UTF-16LE
inline constexpr uint32_t TXO_FLAG_NO_BOM = 0x8;

int32_t TXO_openSideFile(const char* path, uint32_t flags, const OCRLANG* languages,
                         TEXTOUTCTX** slot);
// 1003 when no page wrote text into it.
int32_t TXO_closeSideFile(TEXTOUTCTX** slot, uint64_t* written);

// Both writers: 0, -1910 for a DAOF or OCR result that does not hold together, or the sink's
// error (-1908 no target, -1911 output too large, -1904 memory target full, -1903 file).
int32_t TXO_writeUnicode(TEXTOUTCTX* ctx, const uint8_t* daof);
int32_t TXO_writeCodePage(TEXTOUTCTX* ctx, const uint8_t* daof);
int32_t TXO_writeText(TEXTOUTCTX* ctx, const uint8_t* daof);
int32_t TXO_appendSideText(TEXTOUTCTX* ctx, const uint8_t* daof);

uint16_t TXO_convertChar(uint16_t code);
