// codec/flate_rows.h: Flate compression of packed image rows into a caller's buffer, one zlib
// stream with no row filter; the page encoding calls it and stores raw rows when it answers -101.
#pragma once
#include <cstdint>

inline constexpr int32_t FLT_ERR_MEMORY = -100;
inline constexpr int32_t FLT_ERR_NO_ROOM = -101;
inline constexpr int32_t FLT_ERR_ARGUMENT = -104;
inline constexpr int32_t FLT_ERR_ENCODER = -107;

// rows: rowCount rows of rowBytes bytes, stride bytes apart (stride >= rowBytes). Answers 0 with
// the stream's length in *length, or an error with *length 0. After -101 the buffer may hold
// partial output.
int32_t FLT_compressRows(const uint8_t* rows, int32_t stride, int32_t rowBytes, int32_t rowCount,
                         uint8_t* out, uint64_t capacity, uint64_t* length);

// The same with the pieces that input and output are handed to the encoder in at most
// pieceBytes (1..2^30) long; FLT_compressRows uses 2^30. Lets tests reach the piecewise paths
// without gigabytes of data.
int32_t FLT_compressRowsInPieces(const uint8_t* rows, int32_t stride, int32_t rowBytes, int32_t rowCount,
                                 uint8_t* out, uint64_t capacity, uint64_t* length, uint64_t pieceBytes);
