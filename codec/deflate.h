// codec/deflate.h: the deflate encoder's stream interface (zlib-shaped, one level, zlib framing).
#pragma once
#include <cstdint>

struct ZDFSTATE;
using ZDF_ALLOC = void* (*)(void* opaque, uint32_t items, uint32_t size);
using ZDF_FREE = void (*)(void* opaque, void* block);

struct ZSTREAM {
  const uint8_t* next_in;
  uint32_t avail_in;
  uint32_t total_in;
  uint8_t* next_out;
  uint32_t avail_out;
  uint32_t total_out;
  ZDFSTATE* state;
  ZDF_ALLOC zalloc;
  ZDF_FREE zfree;
  void* opaque;
  uint32_t data_type;
  uint32_t adler;
};

inline constexpr int32_t ZDF_OK = 0;
inline constexpr int32_t ZDF_STREAM_END = 1;
inline constexpr int32_t ZDF_STREAM_ERROR = -2;
inline constexpr int32_t ZDF_DATA_ERROR = -3;
inline constexpr int32_t ZDF_MEM_ERROR = -4;
inline constexpr int32_t ZDF_BUF_ERROR = -5;
inline constexpr int32_t ZDF_NO_FLUSH = 0;
inline constexpr int32_t ZDF_FINISH = 4;

int32_t ZDF_init(ZSTREAM* stream);
int32_t ZDF_deflate(ZSTREAM* stream, int32_t flush);
int32_t ZDF_end(ZSTREAM* stream);
void* ZDF_zalloc(void* opaque, uint32_t items, uint32_t size);
void* ZDF_zcalloc(void* opaque, uint32_t items, uint32_t size);
void ZDF_zfree(void* opaque, void* block);
