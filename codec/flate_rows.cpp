// codec/flate_rows.cpp: packed image rows -> one zlib stream in the caller's buffer, through the
// library's deflate encoder (codec/deflate.h). Contiguous rows go in as one input, strided rows
// one row at a time.
//
// The encoder's windows are 32-bit; both the input and the caller's capacity are handed to it
// in pieces, so an image or a buffer beyond 4 GB is neither truncated nor cut short.
#include "codec/flate_rows.h"

#include "codec/deflate.h"

inline constexpr uint64_t FLT_PIECE_BYTES = 1u << 30;  // largest window handed to the encoder

namespace {
struct FLTOUT {
  uint8_t* base;
  uint64_t capacity;
  uint64_t given;  // bytes of the buffer handed to the encoder so far
  uint64_t piece;  // largest window handed to the encoder, input and output alike
};
}  // namespace

// Gives the encoder the next piece of the caller's buffer once the current one is full. Answers
// false when the buffer is used up.
static bool topUpOutput(ZSTREAM* z, FLTOUT* out) {
  if (z->avail_out != 0) return true;
  if (out->given >= out->capacity) return false;
  const uint64_t left = out->capacity - out->given;
  const uint64_t piece = left < out->piece ? left : out->piece;
  z->next_out = out->base + out->given;
  z->avail_out = static_cast<uint32_t>(piece);
  out->given += piece;
  return true;
}

static uint64_t producedBytes(const ZSTREAM* z, const FLTOUT* out) {
  return static_cast<uint64_t>(z->next_out - out->base);
}

// Runs ZDF_deflate with the flush until the stream ends (finish) or the input is taken (none).
// Answers the encoder's result: 1 at stream end, 0 with the input taken, else the failure.
static int32_t drive(ZSTREAM* z, FLTOUT* out, int32_t flush) {
  for (;;) {
    if (flush == ZDF_NO_FLUSH && z->avail_in == 0) return ZDF_OK;
    if (!topUpOutput(z, out)) return ZDF_BUF_ERROR;
    const uint32_t inBefore = z->avail_in;
    const uint32_t outBefore = z->avail_out;
    const int32_t r = ZDF_deflate(z, flush);
    if (r != ZDF_OK) return r;
    // The encoder either takes input or fills output; anything else would loop for ever.
    if (z->avail_in == inBefore && z->avail_out == outBefore) return ZDF_STREAM_ERROR;
  }
}

static int32_t compressContiguous(ZSTREAM* z, FLTOUT* out, const uint8_t* rows, uint64_t bytes) {
  uint64_t left = bytes;
  const uint8_t* src = rows;
  while (left > out->piece) {
    z->next_in = src;
    z->avail_in = static_cast<uint32_t>(out->piece);
    src += out->piece;
    left -= out->piece;
    const int32_t r = drive(z, out, ZDF_NO_FLUSH);
    if (r != ZDF_OK) return r;
  }
  z->next_in = src;
  z->avail_in = static_cast<uint32_t>(left);
  return drive(z, out, ZDF_FINISH);
}

static int32_t compressStrided(ZSTREAM* z, FLTOUT* out, const uint8_t* rows, int32_t stride,
                               int32_t rowBytes, int32_t rowCount) {
  for (int32_t i = 0; i < rowCount; ++i) {
    z->next_in = rows + static_cast<uint64_t>(i) * static_cast<uint64_t>(stride);
    z->avail_in = static_cast<uint32_t>(rowBytes);
    const int32_t r = drive(z, out, ZDF_NO_FLUSH);
    if (r != ZDF_OK) return r;
  }
  return drive(z, out, ZDF_FINISH);
}

static int32_t mapResult(int32_t r, uint64_t produced, uint64_t* length) {
  *length = 0;
  if (r == ZDF_OK && produced != 0) {
    *length = produced;
    return 0;
  }
  if (r == ZDF_BUF_ERROR) return FLT_ERR_NO_ROOM;
  if (r == ZDF_MEM_ERROR) return FLT_ERR_MEMORY;
  return FLT_ERR_ENCODER;
}

int32_t FLT_compressRows(const uint8_t* rows, int32_t stride, int32_t rowBytes, int32_t rowCount,
                         uint8_t* out, uint64_t capacity, uint64_t* length) {
  return FLT_compressRowsInPieces(rows, stride, rowBytes, rowCount, out, capacity, length, FLT_PIECE_BYTES);
}

int32_t FLT_compressRowsInPieces(const uint8_t* rows, int32_t stride, int32_t rowBytes, int32_t rowCount,
                                 uint8_t* out, uint64_t capacity, uint64_t* length, uint64_t pieceBytes) {
  if (length) *length = 0;
  if (pieceBytes == 0 || pieceBytes > FLT_PIECE_BYTES) return FLT_ERR_ARGUMENT;
  if (!rows || !out || !length || rowBytes < 1 || rowCount < 1 || stride < rowBytes || capacity == 0) {
    return FLT_ERR_ARGUMENT;
  }
  const bool contiguous = stride == rowBytes;
  ZSTREAM z{};
  if (contiguous) {
    z.zalloc = ZDF_zalloc;
    z.zfree = ZDF_zfree;
  }
  int32_t r = ZDF_init(&z);
  if (r != ZDF_OK) return mapResult(r, 0, length);
  FLTOUT dst{out, capacity, 0, pieceBytes};
  if (contiguous) {
    const uint64_t bytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(rowCount);
    r = compressContiguous(&z, &dst, rows, bytes);
  } else {
    r = compressStrided(&z, &dst, rows, stride, rowBytes, rowCount);
  }
  const int32_t ended = ZDF_end(&z);
  // Only a stream that reached its end is complete; every other answer means it did not fit
  // or the encoder failed.
  if (r != ZDF_STREAM_END) return mapResult(r == ZDF_OK ? ZDF_BUF_ERROR : r, 0, length);
  return mapResult(ended, producedBytes(&z, &dst), length);
}
