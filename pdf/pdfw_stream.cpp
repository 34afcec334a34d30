// pdf/pdfw_stream.cpp: stream objects. A stream whose bytes are in memory is written with its
// length in the dictionary; a stream produced by a callback is first produced into memory (spare
// memory lent by the page, or a buffer sized from a hint) and, when it does not fit, produced a
// second time straight into the output with its length in a separate object.
#include <cstdlib>
#include <cstring>

#include "pdf/pdfw.h"
#include "platform/pfile.h"

namespace {

// Buffer for a first try into memory: deflated content is expected to shrink with its size.
uint64_t memoryTrySize(uint64_t hint, bool deflating) {
  // The estimate counts only when deflating: a hint of 10000 asks for 7600 bytes, 100000 for 50000
  // and 600000 for 200000. Plain content gets the hint unchanged.
  if (!deflating) return hint;
  if (hint < 51200) return hint * 3 / 4 + 100;
  if (hint < 512000) return hint / 2;
  return hint / 3;
}

// On success the caller owns an open deflate state and must close it with ZDF_end. The output
// window is the context's single deflateBuffer, so two deflated streams cannot be open at once.
// The window is also noted in deflateOut and deflateOutSize, because PDFW_runProducer rewinds z to
// it after each flush.
bool startDeflate(PDFWCTX* ctx, ZSTREAM* z) {
  std::memset(z, 0, sizeof *z);
  if (ZDF_init(z) != ZDF_OK) return false;
  z->next_out = ctx->deflateBuffer;
  z->avail_out = PDFW_DEFLATE_BUFFER_BYTES;
  ctx->deflateOut = ctx->deflateBuffer;
  ctx->deflateOutSize = PDFW_DEFLATE_BUFFER_BYTES;
  return true;
}

// `owned` tells malloc'd memory from the borrowed spare. There is no destructor: produceIntoBuffer
// frees an owned buffer once the stream is written.
struct MemoryBuffer {
  uint8_t* data = nullptr;
  uint64_t size = 0;
  bool owned = false;
};

bool takeBuffer(PDFWCTX* ctx, uint64_t size, MemoryBuffer* buf) {
  if (size == 0) return false;
  if (ctx->spare && ctx->spareSize >= size) {
    // The whole spare is offered, not just the size asked for, so content that outgrows its
    // estimate may still fit.
    buf->data = ctx->spare;
    buf->size = ctx->spareSize;
    buf->owned = false;
    return true;
  }
  buf->data = static_cast<uint8_t*>(std::malloc(size));
  if (!buf->data) return false;
  buf->size = size;
  buf->owned = true;
  return true;
}

// Makes sure `count` more objects fit in the open xref section, closing it if they do not. When
// every page is finished separately, a section may not be closed in mid-page, so that case is an
// error.
int32_t sectionRoom(PDFWCTX* ctx, uint32_t count) {
  if (ctx->sectionEntries + count <= PDFW_SECTION_OBJECTS) return 0;
  if (ctx->flags & PDFW_FLAG_FINISH_EACH_PAGE) return PDFW_ERR_FORMAT;
  return PDFW_finishDocument(ctx);
}

}  // namespace

// Returns the object number, or 0 with the reason in *status. The `return *status = code, 0` form
// used here stores the code and returns the 0 after the comma.
uint32_t PDFW_writeDataStream(PDFWCTX* ctx, const uint8_t* data, int64_t length, int32_t* status,
                              uint32_t preDeflated) {
  int32_t dummy;
  if (!status) status = &dummy;
  *status = 0;
  if (!ctx) return *status = PDFW_ERR_CONTEXT, 0;
  // A null pointer is accepted for an empty stream only.
  if (length < 0 || length > 0x7FFFFFFF || (!data && length)) return *status = PDFW_ERR_BOOKKEEPING, 0;
  uint32_t n = 0;
  // Taking the number also records the current position as the object's offset, so the "obj" line
  // has to be the next thing written.
  int32_t rc = PDFW_takeNumbers(ctx, 1, &n);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< %s/Length %u >>\nstream\n", n,
                     preDeflated ? "/Filter /FlateDecode " : "", static_cast<uint32_t>(length));
  if (rc != 0) return *status = rc, 0;
  const uint64_t before = PDFW_position(ctx);
  rc = PDFW_writeStreamData(ctx, data, static_cast<uint32_t>(length), n);
  // The dictionary has already promised /Length, so the body must advance the output by exactly
  // that much, encrypted or not.
  if (rc == 0 && PDFW_position(ctx) - before != static_cast<uint64_t>(length))
    rc = PDFW_ERR_BOOKKEEPING;
  if (rc == 0) rc = PDFW_printf(ctx, "\nendstream\nendobj\n");
  if (rc != 0) return *status = rc, 0;
  return n;
}

// Runs the producer into the current sink and, if a deflate is active, drains it to its end.
// `produced` counts bytes that reached the sink, so it is the compressed size when deflating, and
// stays 0 on failure.
int32_t PDFW_runProducer(PDFWCTX* ctx, PDFW_PRODUCER producer, void* arg, uint64_t* produced) {
  const uint64_t start = ctx->sink.current;
  if (produced) *produced = 0;
  int32_t rc = producer(ctx, arg);
  if (rc != 0) return rc;
  ZSTREAM* z = ctx->activeDeflate;
  if (z) {
    z->next_in = nullptr;
    z->avail_in = 0;
    // One ZDF_FINISH call may not be enough: ZDF_OK means more output is pending, so a full window
    // is written out and reused until ZDF_STREAM_END.
    for (;;) {
      int32_t d = ZDF_deflate(z, ZDF_FINISH);
      if (d != ZDF_OK && d != ZDF_STREAM_END) return PDFW_ERR_DEFLATE;
      if (d == ZDF_STREAM_END) break;
      if (z->avail_out == 0) {
        rc = SINK_write(&ctx->sink, ctx->deflateOut, static_cast<int32_t>(ctx->deflateOutSize));
        if (rc != 0) return rc;
        z->next_out = ctx->deflateOut;
        z->avail_out = static_cast<uint32_t>(ctx->deflateOutSize);
      }
    }
    // What is left in the window is its size less the free room: 4096 bytes with 4000 free leaves
    // 96 to write.
    uint32_t left = static_cast<uint32_t>(ctx->deflateOutSize) - z->avail_out;
    if (left) {
      rc = SINK_write(&ctx->sink, ctx->deflateOut, static_cast<int32_t>(left));
      if (rc != 0) return rc;
    }
  }
  if (produced) *produced = ctx->sink.current - start;
  return 0;
}

// Produces into `buf` (deflated when z is given) and writes the result as a stream object.
static uint32_t produceIntoBuffer(PDFWCTX* ctx, MemoryBuffer* buf, ZSTREAM* z,
                                  PDFW_PRODUCER producer, void* arg, int32_t* status,
                                  bool* fallback) {
  // The real sink is set aside while the producer fills the buffer from offset 0, and must be back
  // before PDFW_writeDataStream, which writes the finished object to it.
  OUTSINK saved = ctx->sink;
  ctx->sink.target = buf->data;
  ctx->sink.capacity = buf->size;
  ctx->sink.earlier = 0;
  ctx->sink.current = 0;
  ctx->activeDeflate = z;
  uint64_t produced = 0;
  int32_t rc = PDFW_runProducer(ctx, producer, arg, &produced);
  ctx->activeDeflate = nullptr;
  ctx->sink = saved;
  bool deflated = false;
  // ZDF_end runs even after a failed producer, to release the state. If it fails, the bytes are
  // not used.
  if (z) deflated = ZDF_end(z) == ZDF_OK;
  uint32_t n = 0;
  // Any producer error leads to the fallback, not just a full buffer. No object number has been
  // taken yet, so there is nothing to undo, but the producer has to be able to run again from the
  // start.
  if (rc != 0 || (z && !deflated)) {
    *fallback = true;
  } else {
    n = PDFW_writeDataStream(ctx, buf->data, static_cast<int64_t>(produced), status,
                             deflated ? 1 : 0);
  }
  if (buf->owned) std::free(buf->data);
  return n;
}

// With *fallback set, nothing has reached the output and the returned 0 is not an error; callers
// must test it before looking at the number or *status.
uint32_t PDFW_produceToMemory(PDFWCTX* ctx, uint64_t sizeHint, PDFW_PRODUCER producer, void* arg,
                              uint32_t deflate, int32_t* status, bool* fallback) {
  *status = 0;
  *fallback = false;
  ZSTREAM z;
  bool deflating = deflate && sizeHint >= 100 && startDeflate(ctx, &z);
  const bool crypt = PDFW_encrypting(ctx);
  MemoryBuffer buf;
  uint64_t size = memoryTrySize(sizeHint, deflating);
  bool got = false;
  // A large enough spare serves any stream. Memory is allocated only for deflating or encrypting;
  // other plain content goes straight to the output through the fallback.
  if (ctx->spare && ctx->spareSize >= size) got = takeBuffer(ctx, size, &buf);
  else if (deflating || crypt) got = takeBuffer(ctx, size, &buf);
  if (!got && crypt && deflating && ctx->sink.capacity == 0) {
    // Encrypting to a file needs the body in memory: give up deflating to fit a plain buffer.
    ZDF_end(&z);
    deflating = false;
    got = takeBuffer(ctx, sizeHint, &buf);
  }
  if (!got) {
    // produceIntoBuffer normally closes the deflate state, but it is not reached on this path.
    if (deflating) ZDF_end(&z);
    *fallback = true;
    return 0;
  }
  return produceIntoBuffer(ctx, &buf, deflating ? &z : nullptr, producer, arg, status, fallback);
}

// Encrypted output to a file cannot take the direct plain form (its body would have to be
// rewritten in place), so a stream that outgrew its estimate is produced again into memory
// with doubled room until it fits.
static uint32_t produceEncryptedGrowing(PDFWCTX* ctx, uint64_t sizeHint, PDFW_PRODUCER producer,
                                        void* arg, uint32_t deflate, int32_t* status) {
  // A hint of 1000 starts at 8192 bytes; 10000 starts at 20000, then 40000, 80000 and so on up to
  // the sink limit.
  uint64_t size = sizeHint < 4096 ? 8192 : sizeHint * 2;
  for (; size <= SINK_MAX_OUTPUT_BYTES; size *= 2) {
    ZSTREAM z;
    // Each round needs a new deflate state because produceIntoBuffer has ended the last one. If
    // none can be started, the round produces plain bytes.
    bool deflating = deflate && startDeflate(ctx, &z);
    MemoryBuffer buf;
    if (!takeBuffer(ctx, size, &buf)) {
      if (deflating) ZDF_end(&z);
      break;
    }
    bool fallback = false;
    uint32_t n = produceIntoBuffer(ctx, &buf, deflating ? &z : nullptr, producer, arg, status,
                                   &fallback);
    // A failed object write also returns here, with 0 and its code in *status; only a fallback
    // earns another round.
    if (!fallback) return n;
  }
  if (*status == 0) *status = PDFW_ERR_MEMORY;
  return 0;
}

// `offset` is a document position as PDFW_position gives it. With 1000 bytes in `earlier`, offset
// 1500 is byte 500 of the present target, and anything below 1000 is out of reach.
int32_t PDFW_moveSink(PDFWCTX* ctx, uint64_t offset) {
  if (offset < ctx->sink.earlier) return PDFW_ERR_NOT_NOW;
  const uint64_t at = offset - ctx->sink.earlier;
  // A nonzero capacity marks a memory target; with 0 the target is a FILE.
  if (ctx->sink.capacity != 0) {
    if (at > ctx->sink.capacity) return PDFW_ERR_FULL;
    ctx->sink.current = at;
    return 0;
  }
  FILE* f = static_cast<FILE*>(ctx->sink.target);
  if (!f || PF_fseek(f, static_cast<int64_t>(at), SEEK_SET) != 0) return PDFW_ERR_FILE;
  ctx->sink.current = at;
  return 0;
}

// Writes n as the stream and n + 1 as its length; both numbers must already be taken. A return of
// 1 means only that this form did not work out, and the caller then tries the plain one.
int32_t PDFW_produceDeflatedStream(PDFWCTX* ctx, uint32_t n, PDFW_PRODUCER producer, void* arg) {
  if (ctx->sink.capacity == 0) return 1;
  ZSTREAM z;
  if (!startDeflate(ctx, &z)) return 1;
  const uint64_t objStart = PDFW_position(ctx);
  int32_t rc = PDFW_recordOffset(ctx, n);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< /Filter /FlateDecode /Length %u 0 R >>\nstream\n", n, n + 1);
  const uint64_t bodyStart = ctx->sink.current;
  uint64_t produced = 0;
  if (rc == 0) {
    ctx->activeDeflate = &z;
    rc = PDFW_runProducer(ctx, producer, arg, &produced);
    ctx->activeDeflate = nullptr;
  }
  // The state is closed on failure too, and an earlier error code is kept.
  if (ZDF_end(&z) != ZDF_OK && rc == 0) rc = PDFW_ERR_DEFLATE;
  if (rc == 0 && PDFW_encrypting(ctx)) {
    // Encrypt the body in place: each piece is read before its cipher bytes overwrite it.
    uint8_t* body = static_cast<uint8_t*>(ctx->sink.target) + bodyStart;
    // Moving back to the body start makes the cipher bytes land on the plain ones. The length
    // object still gives `produced`, so encryption must keep the size.
    ctx->sink.current = bodyStart;
    rc = PDFW_writeStreamData(ctx, body, static_cast<uint32_t>(produced), n);
  }
  if (rc == 0) rc = PDFW_printf(ctx, "\nendstream\nendobj\n");
  if (rc == 0) rc = PDFW_writeLengthObject(ctx, n + 1, static_cast<uint32_t>(produced));
  if (rc != 0) {
    // Going back to the object's start lets the plain form reuse the same numbers and overwrite
    // the partial object.
    PDFW_moveSink(ctx, objStart);
    return 1;
  }
  return 0;
}

// The last form to be tried, so it returns the real error code and does not rewind.
int32_t PDFW_producePlainStream(PDFWCTX* ctx, uint32_t n, PDFW_PRODUCER producer, void* arg) {
  const bool crypt = PDFW_encrypting(ctx);
  if (crypt && ctx->sink.capacity == 0) return PDFW_ERR_MEMORY;
  // The offset is recorded anew, since a deflated attempt may have come between taking the number
  // and this point.
  int32_t rc = PDFW_recordOffset(ctx, n);
  if (rc == 0) rc = PDFW_printf(ctx, "%u 0 obj\n<< /Length %u 0 R >> \nstream\n", n, n + 1);
  if (rc != 0) return rc;
  const uint64_t bodyStart = ctx->sink.current;
  uint64_t produced = 0;
  rc = PDFW_runProducer(ctx, producer, arg, &produced);
  if (rc == 0 && crypt) {
    uint8_t* body = static_cast<uint8_t*>(ctx->sink.target) + bodyStart;
    ctx->sink.current = bodyStart;
    rc = PDFW_writeStreamData(ctx, body, static_cast<uint32_t>(produced), n);
  }
  if (rc == 0) rc = PDFW_printf(ctx, "\nendstream\nendobj\n");
  if (rc == 0) rc = PDFW_writeLengthObject(ctx, n + 1, static_cast<uint32_t>(produced));
  return rc;
}

// Tries the cheapest form first. With a hint of 50000, deflating to an unencrypted file, a
// 37600-byte buffer is tried; if that overflows, the direct deflated form declines file output and
// the content is written plain.
uint32_t PDFW_writeProducedStream(PDFWCTX* ctx, uint64_t sizeHint, PDFW_PRODUCER producer,
                                  void* arg, uint32_t deflate, int32_t* status) {
  int32_t dummy;
  if (!status) status = &dummy;
  *status = 0;
  if (!ctx || !producer) return *status = PDFW_ERR_CONTEXT, 0;
  bool fallback = false;
  uint32_t n = PDFW_produceToMemory(ctx, sizeHint, producer, arg, deflate, status, &fallback);
  if (!fallback) return n;
  if (PDFW_encrypting(ctx) && ctx->sink.capacity == 0)
    return produceEncryptedGrowing(ctx, sizeHint, producer, arg, deflate, status);
  int32_t rc = sectionRoom(ctx, 2);
  uint32_t first = 0;
  // Two consecutive numbers: the stream, then its length, which is known only after the body is
  // written.
  if (rc == 0) rc = PDFW_takeNumbers(ctx, 2, &first);
  if (rc != 0) return *status = rc, 0;
  int32_t d = 1;
  // Content too small to be worth deflating in memory is not deflated directly either.
  if (deflate && sizeHint >= 100) d = PDFW_produceDeflatedStream(ctx, first, producer, arg);
  if (d != 0) rc = PDFW_producePlainStream(ctx, first, producer, arg);
  if (rc != 0) return *status = rc, 0;
  return first;
}
