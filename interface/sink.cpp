// interface/sink.cpp: the output sink (file or host memory, pieces of at most 1 MB, one output
// at most 2^31 - 1 bytes) and the inputs over files or memory that image data is read from.
#include "interface/sink.h"

#include <cstring>

#include "platform/pfile.h"

// A capacity of 0 marks the target as a stream in all later calls, and any other value marks it as
// host memory that is written to but not freed here. A failed open leaves the sink without a
// target, so the call can be repeated.
int32_t SINK_setTarget(OUTSINK* sink, const void* pathOrBuffer, uint64_t capacity, uint8_t flags) {
  if (!sink || !pathOrBuffer) return SINK_ERR_ARGUMENT;
  if (sink->target) return SINK_ERR_BUSY;
  if (capacity == 0) {
    FILE* f = PF_fopen(pathOrBuffer, (flags & 1) != 0, "wb");
    if (!f) return SINK_ERR_FILE;
    sink->target = f;
    sink->capacity = 0;
    return 0;
  }
  sink->target = const_cast<void*>(pathOrBuffer);
  sink->capacity = capacity;
  return 0;
}

int32_t SINK_write(OUTSINK* sink, const void* data, int32_t length) {
  if (!sink || !sink->target || !data || length < 1) return SINK_ERR_NO_TARGET;
  // The bound is on the whole output, earlier targets included.
  uint64_t total = sink->earlier + sink->current + static_cast<uint64_t>(length);
  // With earlier at 0x7FFFFFF0 and current at 0, a write of 15 bytes just reaches the limit and
  // passes, while 16 bytes are refused before anything is written.
  if (total > SINK_MAX_OUTPUT_BYTES) return SINK_ERR_TOO_LARGE;
  const uint64_t len = static_cast<uint64_t>(length);
  if (sink->capacity != 0) {
    // Comparing current with capacity first keeps the unsigned subtraction from wrapping. With
    // capacity 100 and current 90, 10 bytes fit exactly and 11 are refused with nothing copied.
    if (sink->current > sink->capacity || sink->capacity - sink->current < len) return SINK_ERR_FULL;
    std::memcpy(static_cast<uint8_t*>(sink->target) + sink->current, data, len);
  } else {
    FILE* f = static_cast<FILE*>(sink->target);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t left = len;
    while (left > 0) {
      // A write of 2,621,440 bytes goes out as two pieces of 1,048,576 and one of 524,288.
      uint64_t piece = left > SINK_PIECE_BYTES ? SINK_PIECE_BYTES : left;
      if (PF_fwrite(f, p, piece) != 0) return SINK_ERR_FILE;
      p += piece;
      left -= piece;
    }
  }
  // Reached only when the whole block went out; after a failed piece the count keeps its old
  // value.
  sink->current += len;
  return 0;
}

int32_t SINK_writeAt(OUTSINK* sink, uint64_t offset, const void* data, uint32_t length) {
  if (!sink || !sink->target) return SINK_ERR_NO_TARGET;
  // Overwriting cannot extend the output: with current at 12, offset 10 takes at most 2 bytes.
  if (!data || offset > sink->current || sink->current - offset < length) return SINK_ERR_ARGUMENT;
  if (length == 0) return 0;
  if (sink->capacity != 0) {
    std::memcpy(static_cast<uint8_t*>(sink->target) + offset, data, length);
    return 0;
  }
  FILE* f = static_cast<FILE*>(sink->target);
  if (PF_fseek(f, static_cast<int64_t>(offset), SEEK_SET) != 0) return SINK_ERR_FILE;
  int rc = PF_fwrite(f, data, length);
  // Back to the end, so that the next SINK_write appends whatever happened above.
  if (PF_fseek(f, 0, SEEK_END) != 0 || rc != 0) return SINK_ERR_FILE;
  return 0;
}

int32_t SINK_close(OUTSINK* sink, uint64_t* written) {
  if (written) *written = 0;
  if (!sink) return SINK_ERR_ARGUMENT;
  if (written) *written = sink->current;
  int32_t rc = 0;
  // A failed close is the last chance to learn that buffered bytes never reached the disk.
  if (sink->target && sink->capacity == 0 && PF_fclose(static_cast<FILE*>(sink->target)) != 0)
    rc = SINK_ERR_FILE;
  // Cleared even after a failed close, because the stream may not be used again; a second call
  // then finds no target and returns 0.
  std::memset(sink, 0, sizeof *sink);
  return rc;
}

int32_t SINK_endTarget(OUTSINK* sink) {
  if (!sink) return SINK_ERR_ARGUMENT;
  int32_t rc = 0;
  if (sink->target && sink->capacity == 0 && PF_fclose(static_cast<FILE*>(sink->target)) != 0)
    rc = SINK_ERR_FILE;
  // Runs before current is zeroed and also after a failed close, so the sum that SINK_write tests
  // against its limit stays the same across targets.
  sink->earlier += sink->current;
  sink->target = nullptr;
  sink->capacity = 0;
  sink->current = 0;
  return rc;
}

int32_t FIO_fileSize(const void* path, uint64_t* size, uint8_t flags) {
  if (size) *size = 0;
  if (!path || !size) return -1;
  // The UTF-16 flag is bit 1 here and in FIO_openInput, but bit 0 in SINK_setTarget.
  FILE* f = PF_fopen(path, (flags & 2) != 0, "rb");
  if (!f) return -1;
  // Starting at -1 sends a failed seek into the same refusal as a failed tell or an empty file.
  int64_t n = -1;
  if (PF_fseek(f, 0, SEEK_END) == 0) n = PF_ftell(f);
  PF_fclose(f);
  if (n <= 0) return -1;
  *size = static_cast<uint64_t>(n);
  return 0;
}

int32_t FIO_openInput(FIO_INPUT* in, const void* source, uint64_t length, uint32_t flags) {
  if (!in || !source) return SINK_ERR_ARGUMENT;
  std::memset(in, 0, sizeof *in);
  // Length 500 with flags 0 means memory; with bit 0 set it means a file whose given length is
  // taken without measuring. Length 0 always means a file, measured below.
  if (length != 0 && !(flags & 1)) {
    in->source = const_cast<void*>(source);
    in->length = length;
    return 0;
  }
  const bool wide = (flags & 2) != 0;
  if (length == 0) {
    uint64_t n = 0;
    if (FIO_fileSize(source, &n, wide ? 2 : 0) != 0) return SINK_ERR_FILE;
    length = n;
  }
  FILE* f = PF_fopen(source, wide, "rb");
  if (!f) return SINK_ERR_FILE;
  in->source = f;
  in->length = length;
  in->isFile = 1;
  return 0;
}

int32_t FIO_seek(FIO_INPUT* in, uint64_t position) {
  if (!in || !in->source || position > in->length) return -1;
  if (in->isFile && PF_fseek(static_cast<FILE*>(in->source), static_cast<int64_t>(position),
                             SEEK_SET) != 0)
    return -1;
  // Set only after the stream has moved, so a failed seek keeps the old position. A position equal
  // to length is accepted, and the next read returns 0.
  in->position = position;
  return 0;
}

// Files are read sequentially: the stream's own position follows in->position (set by FIO_seek),
// so no seek is made per read.
uint64_t FIO_read(FIO_INPUT* in, void* out, uint64_t n) {
  if (!in || !in->source || !out || in->position >= in->length) return 0;
  uint64_t left = in->length - in->position;
  // With length 100 and position 90, a request for 20 bytes is cut to 10.
  if (n > left) n = left;
  if (!in->isFile) {
    std::memcpy(out, static_cast<const uint8_t*>(in->source) + in->position, n);
    in->position += n;
    return n;
  }
  uint64_t got = PF_fread(static_cast<FILE*>(in->source), out, n);
  // Advances by the bytes that arrived, not those requested, so a short read keeps the position in
  // step with the stream.
  in->position += got;
  return got;
}

void FIO_closeInput(FIO_INPUT* in) {
  if (!in) return;
  // A memory source stays with its owner; only a stream is closed.
  if (in->isFile && in->source) PF_fclose(static_cast<FILE*>(in->source));
  std::memset(in, 0, sizeof *in);
}
