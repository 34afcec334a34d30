// codec/deflate.h: the library's deflate encoder, writing the zlib format (RFC 1950 framing around
// RFC 1951 data). The PDF writer streams and the Flate image parts feed it bytes; it hands the
// compressed stream to the caller's output window.
//
// The interface has the shape of the zlib stream interface with a single compression level:
//   ZDF_init(stream)           set up (callbacks filled, state and buffers allocated)
//   ZDF_deflate(stream, flush) move input to output; flush ZDF_FINISH ends the stream
//   ZDF_end(stream)            free everything (ZDF_DATA_ERROR when ended while busy); with the
//                              library's callbacks one ended stream's buffers are kept for the
//                              next stream instead
// Results: ZDF_OK 0, ZDF_STREAM_END 1, ZDF_STREAM_ERROR -2, ZDF_DATA_ERROR -3,
// ZDF_MEM_ERROR -4, ZDF_BUF_ERROR -5 (no progress possible).
#pragma once
#include <cstdint>

struct ZDFSTATE;

typedef void* (*ZDF_ALLOCFN)(void* opaque, uint32_t items, uint32_t size);
typedef void (*ZDF_FREEFN)(void* opaque, void* block);

// The stream record, owned by the caller. Totals and the checksum wrap at 32 bits; callers that
// need a length beyond 4 GB measure it from their own pointers.
struct ZSTREAM {
  const uint8_t* next_in;
  uint32_t avail_in;
  uint32_t total_in;
  uint8_t* next_out;
  uint32_t avail_out;
  uint32_t total_out;
  ZDFSTATE* state;
  ZDF_ALLOCFN zalloc;
  ZDF_FREEFN zfree;
  void* opaque;
  uint32_t data_type;
  uint32_t adler;  // Adler-32 of the input taken so far
};

inline constexpr int32_t ZDF_OK = 0;
inline constexpr int32_t ZDF_STREAM_END = 1;
inline constexpr int32_t ZDF_STREAM_ERROR = -2;
inline constexpr int32_t ZDF_DATA_ERROR = -3;
inline constexpr int32_t ZDF_MEM_ERROR = -4;
inline constexpr int32_t ZDF_BUF_ERROR = -5;

inline constexpr int32_t ZDF_NO_FLUSH = 0;
inline constexpr int32_t ZDF_PARTIAL_FLUSH = 1;
inline constexpr int32_t ZDF_SYNC_FLUSH = 2;
inline constexpr int32_t ZDF_FULL_FLUSH = 3;
inline constexpr int32_t ZDF_FINISH = 4;

int32_t ZDF_init(ZSTREAM* stream);
int32_t ZDF_deflate(ZSTREAM* stream, int32_t flush);
int32_t ZDF_end(ZSTREAM* stream);

void* ZDF_zalloc(void* opaque, uint32_t items, uint32_t size);
void* ZDF_zcalloc(void* opaque, uint32_t items, uint32_t size);
void ZDF_zfree(void* opaque, void* block);

// Adler-32 of a buffer continued from adler (1 for a fresh sum).
uint32_t ZDF_adler32(uint32_t adler, const uint8_t* data, uint64_t length);
