// interface/ocr_engineresult.h: the engine's part of an OCR result (the body of a type-1 DAOF
// block, pdf/ocrresult.h), as the OCR engine modules write it and the OCR driver checks, moves
// and links it: the same layout counted from the engine's first byte, which lies behind the body's
// length word. What each engine-own field means is the engine's (modules/ocrcore/ocm_layout.cpp).
//
//   0   u16 engine's own              2   u16 line count
//   4   u16 engine's own              6   u16 x, y, width, height of the recognised text
//   14  u16 candidates per character  16  8 bytes engine's own
//   24  line records, 16 bytes: 0 u16 character count, 2 engine's own, 4 u16 line coordinate,
//       which the driver scales and moves with the boxes and the PDF text layer reads as the
//       line's signed spacing g (pdf/ocrresult.h; the engines here write 0), 6..15 engine's own
//   then character records, 24 + 4n bytes: 0..6 u16 x, y, width, height, 8..23 engine's own
//       (12 u16 the size s in half points the PDF text layer draws at), 24 n candidates
//       {u16 code, u16 own}
#pragma once
#include <cstdint>

#include "pdf/ocrresult.h"

inline constexpr uint32_t OCRE_IN_BODY = 4;  // the engine's result within the block body
inline constexpr uint32_t OCRE_LINES = OCRR_O_LINES - OCRE_IN_BODY;
inline constexpr uint32_t OCRE_BOX_X = OCRR_O_BOX - OCRE_IN_BODY;
inline constexpr uint32_t OCRE_BOX_Y = OCRE_BOX_X + 2;
inline constexpr uint32_t OCRE_BOX_WIDTH = OCRE_BOX_X + 4;
inline constexpr uint32_t OCRE_BOX_HEIGHT = OCRE_BOX_X + 6;
inline constexpr uint32_t OCRE_CANDIDATES = OCRR_O_CANDIDATES - OCRE_IN_BODY;
inline constexpr uint32_t OCRE_HEAD_BYTES = OCRR_O_FIRST_LINE - OCRE_IN_BODY;
inline constexpr uint32_t OCRE_L_COORD = OCRR_L_SPACING;
static_assert(OCRE_LINES == 2 && OCRE_BOX_X == 6 && OCRE_CANDIDATES == 14 && OCRE_HEAD_BYTES == 24);

inline uint64_t OCRE_charBytes(uint32_t candidates) {
  return OCRR_C_CANDIDATES + static_cast<uint64_t>(OCRR_CANDIDATE_BYTES) * candidates;
}
// Offset of the first character record in a result of `lines` lines.
inline uint64_t OCRE_charsStart(uint32_t lines) {
  return OCRE_HEAD_BYTES + static_cast<uint64_t>(OCRR_LINE_BYTES) * lines;
}
// The checked view of an engine result of `bytes` bytes (its counts inside its bytes); the
// length word in front of it is not read. 0 or OCRR_ERR_MALFORMED.
inline int32_t OCRE_open(const uint8_t* result, uint64_t bytes, OCRR_VIEW* view) {
  if (bytes > 0xFFFFFFFFu - OCRE_IN_BODY) return OCRR_ERR_MALFORMED;
  return OCRR_open(result - OCRE_IN_BODY, static_cast<uint32_t>(bytes + OCRE_IN_BODY), view);
}
