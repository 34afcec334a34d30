// pdf/ccv.h: character-code converters: OCR codes (ISO 8859, JIS X 0208, KS X 1001, GB 2312, Big5)
// to UCS-2, folds of full-width forms to ASCII, JIS to Shift_JIS and the UTF-8 encoder. Used by
// the text writers, the PDF text layer and the XMP writer.
//
//   CCV_iso8859_{1,2,4,5,7,9}ToUcs  byte value -> UCS-2
//   CCV_jisToUcs, CCV_ksToUcs, CCV_gbToUcs, CCV_big5ToUcs  double-byte code -> UCS-2 (flags bit 0
//                                   folds full-width ASCII forms first)
//   CCV_foldJis, CCV_foldGb, CCV_foldKs, CCV_foldBig5, CCV_fullwidthToAscii  full-width -> ASCII
//   CCV_jisToSjis                   JIS row-cell -> Shift_JIS
//   CCV_ucsToUtf8                   code point -> UTF-8 bytes (or a byte count)
#pragma once
#include <cstdint>

// Results of the to-UCS converters.
inline constexpr int32_t CCV_OK = 0;
inline constexpr int32_t CCV_NO_CHAR = -1;     // no character for the code: *ucs is 0
inline constexpr int32_t CCV_NULL_OUT = -3;    // null output pointer
inline constexpr int32_t CCV_NO_ROOM = -5;     // CCV_ucsToUtf8: the bytes would pass the capacity

// Bit 0 of the flags of the double-byte converters: fold full-width ASCII forms first.
inline constexpr uint8_t CCV_FLAG_FOLD = 0x01;

int32_t CCV_iso8859_1ToUcs(uint32_t code, uint32_t* ucs);
int32_t CCV_iso8859_2ToUcs(uint32_t code, uint32_t* ucs);
int32_t CCV_iso8859_4ToUcs(uint32_t code, uint32_t* ucs);
int32_t CCV_iso8859_5ToUcs(uint32_t code, uint32_t* ucs);
int32_t CCV_iso8859_7ToUcs(uint32_t code, uint32_t* ucs);
int32_t CCV_iso8859_9ToUcs(uint32_t code, uint32_t* ucs);

// Codes are lead byte x 256 + trail byte.
int32_t CCV_jisToUcs(uint32_t code, uint32_t* ucs, uint8_t flags);
int32_t CCV_ksToUcs(uint32_t code, uint32_t* ucs, uint8_t flags);
int32_t CCV_gbToUcs(uint32_t code, uint32_t* ucs, uint8_t flags);
int32_t CCV_big5ToUcs(uint32_t code, uint32_t* ucs, uint8_t flags);

// Each gives the ASCII code of a full-width form, or the code unchanged.
uint32_t CCV_foldJis(uint32_t code);
uint32_t CCV_foldGb(uint32_t code);
uint32_t CCV_foldKs(uint32_t code);
uint32_t CCV_foldBig5(uint32_t code);

// JIS code in *code -> its ASCII character, written back when there is one; returns the new code
// (0 for a null pointer).
uint16_t CCV_fullwidthToAscii(uint16_t* code);
// JIS code in *code -> its Shift_JIS code, written back; codes outside rows and cells 0x21-0x7E
// stay. Returns the new code (0 for a null pointer).
uint16_t CCV_jisToSjis(uint16_t* code);

// Appends the UTF-8 form of code at out + *position, within capacity bytes of out, and advances
// *position. A null out only counts: *position grows by the byte count.
int32_t CCV_ucsToUtf8(uint32_t code, uint8_t* out, uint64_t capacity, uint64_t* position);
