// codec/placeholder_deflate.cpp: stands in for the deflate encoder until it lands. It answers as
// the encoder does when it cannot get memory, so every caller falls back to unpacked streams.
#include <cstdlib>

#include "codec/deflate.h"

int32_t ZDF_init(ZSTREAM* stream) { return stream ? ZDF_MEM_ERROR : ZDF_STREAM_ERROR; }
int32_t ZDF_deflate(ZSTREAM*, int32_t) { return ZDF_STREAM_ERROR; }
int32_t ZDF_end(ZSTREAM*) { return ZDF_STREAM_ERROR; }
void* ZDF_zalloc(void*, uint32_t items, uint32_t size) {
  return std::malloc(static_cast<size_t>(items) * size);
}
void* ZDF_zcalloc(void*, uint32_t items, uint32_t size) { return std::calloc(items, size); }
void ZDF_zfree(void*, void* block) { std::free(block); }
