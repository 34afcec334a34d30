// codec/g4_encode.h: CCITT Group 4 (T.6) coding of one-bit rows into a caller's buffer; used by
// the page encoding for bilevel pages and by the colour-layer separator for its masks.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

inline constexpr int32_t G4_ERR_ARGUMENT = -1;  // G4_encodeRows: bad rows, stride or buffer
inline constexpr int32_t G4_ERR_NO_ROOM = -2;
inline constexpr int32_t G4_ERR_WORK = -3;

// Bit writer over the caller's byte buffer, most significant bit first. `full` is set once a code
// did not fit; nothing is ever stored at or past `capacity`.
struct G4_BITS {
  uint8_t* out;
  uint64_t capacity;  // bytes
  uint64_t used;      // bytes stored
  uint64_t pending;   // the low `count` bits wait to be stored
  uint32_t count;
  bool full;
};

// Codes `rows` rows of `width` pixels (1 = black, leftmost pixel in the most significant bit),
// `stride` bytes apart (stride >= (width + 7) / 8), ending with EOFB. The output goes to `out` as
// bytes in T.6 bit order, zero-padded to an even length; `out` need not be aligned. Answers the
// length in bytes, -2 when it does not fit in capacityWords x 2 bytes (or 2^31 - 2), -3 when the
// work area cannot be allocated, -1 for bad arguments.
int32_t G4_encodeRows(const uint8_t* bits, int32_t stride, uint32_t width, int32_t rows, uint16_t* out,
                      uint32_t capacityWords);

// A one-bit image (format 33 and its variants) into `out`: 0 with *length set; -104 bad image or
// arguments, -101 the buffer is too small, -100 no memory. *length is 0 on failure.
int32_t G4_encodeImage(const IMGDESC* image, uint8_t* out, uint64_t capacity, uint64_t* length);

// The changing elements of one row into `list` (room for width + 4 entries): the positions where
// a pixel differs from the one before it (the first compared with white), then the width four
// times. Answers the number of changes, end markers not counted.
uint32_t G4_findChanges(const uint8_t* row, uint32_t width, uint32_t* list);

// Codes one row from its change list against the reference row's list (both as G4_findChanges
// makes them).
void G4_codeLine(const uint32_t* current, const uint32_t* reference, uint32_t width, G4_BITS* bits);

// The run codes of one horizontal-mode run: white for an even parity, black for an odd one.
void G4_putRun(uint32_t parity, uint32_t run, G4_BITS* bits);
