// codec/jpeg_stream.cpp: the codec's byte stream: a file window or a memory source for reading,
// a file or a growing memory result for writing. Encoder and decoder move bytes only through it.
#include <cstring>

#include "codec/jpeg_ctx.h"
#include "platform/pfile.h"

inline constexpr uint64_t JPG_MAX_RESULT_BYTES = 1ull << 40;

uint32_t JPG_openReadStream(JPG_STREAM* s) {
  s->streamFlags |= JPG_STREAM_READ;
  if (s->streamFlags & JPG_STREAM_MEMORY) {
    s->endOffset = 0;
    s->file = -1;
    return JPG_OK;
  }
  // The file is opened once: its size is the window's end.
  int fd = PF_openRead(s->path, true);
  if (fd < 0) {
    s->endState = JPG_END_OPEN_FAILED;
    return JPG_E_OPEN;
  }
  int64_t size = PF_size(fd);
  s->endOffset = size < 0 ? ~0ull : static_cast<uint64_t>(size);
  s->file = fd;
  if (s->startOffset != 0 && PF_seek(fd, static_cast<int64_t>(s->startOffset), SEEK_SET) < 0) {
    PF_close(fd);
    s->file = -1;
    s->endState = JPG_END_OPEN_FAILED;
    return JPG_E_SEEK;
  }
  s->bytesRead = 0;
  s->bitBuffer = 0;
  s->bufferFill = 0;
  s->plainEnd = 0;
  s->bitCount = 0;
  s->bufferPos = 0;
  s->endState = 0;
  s->position = 0;
  return JPG_OK;
}

uint32_t JPG_openWriteStream(JPG_STREAM* s) {
  s->streamFlags |= JPG_STREAM_WRITE;
  s->bytesRead = 0;
  s->bitBuffer = 0;
  s->bufferPos = 0;
  s->endState = 0;
  s->position = 0;
  s->bitCount = 32;
  if (s->streamFlags & JPG_STREAM_MEMORY) {
    s->file = -1;
    s->cursor = nullptr;
    s->dataSize = 0;
    s->capacity = 0;
    s->position = JPG_GROWTH_STEP_BYTES;
    return JPG_OK;
  }
  int fd = PF_openWrite(s->path, true);
  if (fd < 0) {
    s->file = -1;
    s->endState = JPG_END_OPEN_FAILED;
    return JPG_E_OPEN;
  }
  s->file = fd;
  return JPG_OK;
}

int64_t JPG_readStream(JPG_STREAM* s, void* buffer, uint64_t n) {
  if (s->streamFlags & JPG_STREAM_MEMORY) {
    uint64_t left = s->dataSize > s->position ? s->dataSize - s->position : 0;
    uint64_t take = n < left ? n : left;
    if (take) memcpy(buffer, s->cursor, take);
    s->cursor += take;
    s->position += take;
    return static_cast<int64_t>(take);
  }
  if (s->file < 0) return -1;
  return PF_read(s->file, buffer, n);
}

uint64_t JPG_seekStream(JPG_STREAM* s, uint64_t offset) {
  if (s->streamFlags & JPG_STREAM_MEMORY) {
    if (offset > s->dataSize) return JPG_SEEK_FAILED;
    s->position = offset;
    s->cursor = const_cast<uint8_t*>(s->base) + offset;
    return offset;
  }
  if (s->file < 0) return JPG_SEEK_FAILED;
  if (offset > (1ull << 62) || s->startOffset > (1ull << 62)) return JPG_SEEK_FAILED;
  int64_t at = PF_seek(s->file, static_cast<int64_t>(s->startOffset + offset), SEEK_SET);
  if (at < 0 || static_cast<uint64_t>(at) < s->startOffset) return JPG_SEEK_FAILED;
  return static_cast<uint64_t>(at) - s->startOffset;
}

// Grows the memory result so that n more bytes fit. Capacity changes only after the new block
// is held; on failure the old result is released and the stream keeps no buffer, so a caller
// never sees a null buffer with a non-zero size.
static bool growResult(JPG_STREAM* s, uint64_t n) {
  uint64_t need = s->dataSize + n;
  if (need > JPG_MAX_RESULT_BYTES) return false;
  uint64_t step = s->position < JPG_GROWTH_STEP_BYTES ? JPG_GROWTH_STEP_BYTES : s->position;
  uint64_t cap = s->capacity + step;
  if (cap < need) cap = need;
  void* p = JPG_realloc(s->cursor, cap);
  if (!p) return false;
  s->cursor = static_cast<uint8_t*>(p);
  s->capacity = cap;
  return true;
}

int64_t JPG_writeStream(JPG_STREAM* s, const void* data, uint64_t n) {
  if (s->streamFlags & JPG_STREAM_MEMORY) {
    if (n > s->capacity - s->dataSize && !growResult(s, n)) {
      JPG_free(s->cursor);
      s->cursor = nullptr;
      s->dataSize = 0;
      s->capacity = 0;
      return -1;
    }
    if (n) memcpy(s->cursor + s->dataSize, data, n);
    s->dataSize += n;
    return static_cast<int64_t>(n);
  }
  if (s->file < 0) return -1;
  int64_t w = PF_write(s->file, data, n);
  return w == static_cast<int64_t>(n) ? w : -1;
}

uint32_t JPG_closeStream(JPG_STREAM* s) {
  if (s->streamFlags & JPG_STREAM_MEMORY) return JPG_OK;
  if (s->file < 0 || s->endState == JPG_END_OPEN_FAILED) return JPG_OK;
  int r = PF_close(s->file);
  s->file = -1;
  return r == 0 ? JPG_OK : JPG_E_FAIL;
}
