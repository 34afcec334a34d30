// interface/ocr_result.h: the byte layout of one text region's recognition result (OCR_RESULT),
// the body of a type-1 DAOF block. The OCR engine modules write the engine's part, the OCR driver
// checks it and links it into the DAOF, the text writers and the PDF text layer read it.
//
// Body, little-endian, offsets from the body start:
//   0  u32 body length in bytes (this word and any padding included)
//   4  the engine's result, as many bytes as the engine reports; offsets below count from here
//      (add 4 for the body offset). Fields marked "own" are the engine's own: the driver keeps
//      them as they come and transforms only the boxes and line coordinates.
//      0   u16 layout version, 1 (own)
//      2   u16 line count L
//      4   u16 writing direction: 1 horizontal, 2 vertical (own)
//      6   u16 x, 8 u16 y, 10 u16 width, 12 u16 height of the box of the recognised text
//      14  u16 candidates per character n
//      16  u16 mean character confidence, 0..100 (own)
//      18  6 bytes 0 (own)
//      24  L line records, 16 bytes each:
//          0 u16 character count (spaces included)
//          2 u16 flags, bit 0 vertical line (own)
//          4 u16 line coordinate: the top row of a horizontal line, the left column of a
//            vertical one. The PDF text layer takes it as the signed value g of its CJK spacing,
//            8 x min(0.075 s, g x 72 / dpi), which for any line below the page's top few points
//            comes to 0.6 s.
//          6 u16 mean confidence of the line's characters, 0..100 (own)
//          8 8 bytes 0 (own)
//      then the character records of every line in line order, 24 + 4n bytes each:
//          0 u16 x, 2 u16 y, 4 u16 width, 6 u16 height of the character's box
//          8 u16 flags, bit 0 a space put between two words (own)
//          10 u16 confidence, 0..100 (own)
//          12 u16 size s: the type size of the character's line in half points (1/144 inch),
//             measured on the image the engine was given at that image's resolution, so it
//             stays true when the driver rescales boxes from a reduced copy; the PDF text layer
//             sizes and caps its glyphs by it (own)
//          14 10 bytes 0 (own)
//          24 n candidates {u16 character code, u16 confidence 0..100 (own)}, best first
//             (the engine modules here give n = 1)
//
// Boxes are in pixels of the image the result belongs to, width and height exclusive (a box of
// width 1 covers one column). Character codes: ISO 8859 byte values of the language's part for
// the second engine; JIS X 0208 row-cell codes (Japanese), GB 2312 and KS X 1001 in EUC form,
// and Big5 for the first engine.
#pragma once
#include <cstdint>

#include "platform/le.h"

inline constexpr uint32_t OCRR_BODY_LENGTH = 0;
inline constexpr uint32_t OCRR_BODY_RESULT = 4;  // the engine's result within the body

// Engine result head.
inline constexpr uint32_t OCRR_VERSION = 0;
inline constexpr uint32_t OCRR_LINES = 2;
inline constexpr uint32_t OCRR_DIRECTION = 4;
inline constexpr uint32_t OCRR_BOX_X = 6;
inline constexpr uint32_t OCRR_BOX_Y = 8;
inline constexpr uint32_t OCRR_BOX_WIDTH = 10;
inline constexpr uint32_t OCRR_BOX_HEIGHT = 12;
inline constexpr uint32_t OCRR_CANDIDATES = 14;
inline constexpr uint32_t OCRR_CONFIDENCE = 16;
inline constexpr uint32_t OCRR_HEAD_BYTES = 24;

// Line records.
inline constexpr uint32_t OCRR_LINE_BYTES = 16;
inline constexpr uint32_t OCRR_L_CHARS = 0;
inline constexpr uint32_t OCRR_L_FLAGS = 2;
inline constexpr uint32_t OCRR_L_COORD = 4;
inline constexpr uint32_t OCRR_L_CONFIDENCE = 6;
inline constexpr uint16_t OCRR_LINE_VERTICAL = 0x1;

// Character records.
inline constexpr uint32_t OCRR_CHAR_BYTES = 24;  // before the candidates
inline constexpr uint32_t OCRR_C_X = 0;
inline constexpr uint32_t OCRR_C_Y = 2;
inline constexpr uint32_t OCRR_C_WIDTH = 4;
inline constexpr uint32_t OCRR_C_HEIGHT = 6;
inline constexpr uint32_t OCRR_C_FLAGS = 8;
inline constexpr uint32_t OCRR_C_CONFIDENCE = 10;
inline constexpr uint32_t OCRR_C_SIZE = 12;
inline constexpr uint32_t OCRR_C_CANDIDATES = 24;
inline constexpr uint32_t OCRR_CANDIDATE_BYTES = 4;
inline constexpr uint16_t OCRR_CHAR_SPACE = 0x1;

inline uint64_t OCRR_charBytes(uint32_t candidates) {
  return OCRR_CHAR_BYTES + static_cast<uint64_t>(OCRR_CANDIDATE_BYTES) * candidates;
}
// Offset of the first character record of a result of `lines` lines.
inline uint64_t OCRR_charsStart(uint32_t lines) {
  return OCRR_HEAD_BYTES + static_cast<uint64_t>(OCRR_LINE_BYTES) * lines;
}
