// pdf/ocrresult.h: checked read access to the recognised text of a DAOF (the OCR_RESULT bodies
// of its type-1 blocks), shared by the text writers, the PDF text layer and the text exports.
//
// OCR_RESULT, the body of a type-1 DAOF block (offsets in the body):
//   0   u32 body length (counting itself)
//   4   the engine's result: 6 u16 line count; 10..16 u16 x, y, width, height of the text;
//       18 u16 candidates per character (n); 28 the line records, 16 bytes each
//       (0 u16 character count, 4 i16 the line's spacing value g in pixels, which the OCR
//       driver scales with the boxes as the layout's line coordinate, the rest the engine's own);
//       then the character records, 24 + 4n bytes each (0..6 u16 x, y, width, height of the box,
//       12 u16 the type size s in half points, for CJK text the em of its cells, 24 n
//       candidates of {u16 code, u16}). The OCR engine modules write both fields so
//       (modules/ocrcore/ocm_layout.cpp).
// The character records of all lines follow one another in line order.
#pragma once
#include <cstdint>

inline constexpr uint32_t OCRR_O_LINES = 6;
inline constexpr uint32_t OCRR_O_BOX = 10;
inline constexpr uint32_t OCRR_O_CANDIDATES = 18;
inline constexpr uint32_t OCRR_O_FIRST_LINE = 28;
inline constexpr uint32_t OCRR_LINE_BYTES = 16;
inline constexpr uint32_t OCRR_L_CHARS = 0;
inline constexpr uint32_t OCRR_L_SPACING = 4;
inline constexpr uint32_t OCRR_C_X = 0;
inline constexpr uint32_t OCRR_C_Y = 2;
inline constexpr uint32_t OCRR_C_WIDTH = 4;
inline constexpr uint32_t OCRR_C_HEIGHT = 6;
inline constexpr uint32_t OCRR_C_SIZE = 12;
inline constexpr uint32_t OCRR_C_CANDIDATES = 24;
inline constexpr uint32_t OCRR_CANDIDATE_BYTES = 4;

// A DAOF, one of its block chains or an OCR result that does not hold together.
inline constexpr int32_t OCRR_ERR_MALFORMED = -1910;

// One OCR result whose line and character records all lie inside its body.
struct OCRR_VIEW {
  const uint8_t* body;
  uint32_t lines;
  uint32_t candidates;  // per character, at least 1 when there are characters
  uint32_t chars;       // in all lines
  uint32_t charBytes;   // 24 + 4 x candidates
};

// Checks the body at `body` of `length` bytes; 0 or OCRR_ERR_MALFORMED.
int32_t OCRR_open(const uint8_t* body, uint32_t length, OCRR_VIEW* view);
inline const uint8_t* OCRR_line(const OCRR_VIEW* v, uint32_t line) {
  return v->body + OCRR_O_FIRST_LINE + static_cast<uint64_t>(line) * OCRR_LINE_BYTES;
}
// Character `index` counted over all lines.
inline const uint8_t* OCRR_char(const OCRR_VIEW* v, uint32_t index) {
  return v->body + OCRR_O_FIRST_LINE + static_cast<uint64_t>(v->lines) * OCRR_LINE_BYTES +
         static_cast<uint64_t>(index) * v->charBytes;
}
uint32_t OCRR_lineChars(const OCRR_VIEW* v, uint32_t line);
uint32_t OCRR_code(const uint8_t* character);  // the first candidate's code

// Calls visit(record, result, arg) for every OCR result of every text record (kinds 1 to 3) in
// record order, each record's results in chain order, until visit answers non-zero (that answer
// is returned). The DAOF is checked first: its chains and bodies must lie in its used bytes.
// 0, visit's answer, or OCRR_ERR_MALFORMED.
using OCRR_VISIT = int32_t (*)(const uint8_t* record, const OCRR_VIEW* result, void* arg);
int32_t OCRR_forEachResult(const uint8_t* daof, OCRR_VISIT visit, void* arg);
