// pdf/pdfw_core.cpp: the PDF writer's context and byte-level primitives: the byte writer with its
// deflate path, the formatting scratch, literal-string escaping and the stream bodies written
// from memory, files or host memory (encrypted through the security module when it is bound).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf/pdfw.h"
#include "platform/le.h"
#include "platform/pmodule.h"
#include "platform/ptime.h"

namespace {

constexpr uint32_t kPlainStringPiece = 512;   // escaped into at most 1,024 scratch bytes
constexpr uint32_t kCryptStringPiece = 309;   // cipher bytes in scratch[0..341)
constexpr uint32_t kCryptStringRoom = 341;    // then escaped into scratch[341..1023)
constexpr uint32_t kStreamPiece = 992;        // memory stream bodies, cipher room 1,024
constexpr uint32_t kFilePiece = 496;          // file or host-memory bodies, cipher room 528
constexpr uint32_t kFileCryptRoom = 528;

// Escapes n bytes into out (room for 2n); returns the escaped length.
uint32_t escapeInto(const uint8_t* in, uint32_t n, char* out) {
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    if (b == 0x0A) {
      out[k++] = '\\';
      out[k++] = 'n';
    } else if (b == 0x0D) {
      out[k++] = '\\';
      out[k++] = 'r';
    } else {
      if (b == '(' || b == ')' || b == '\\') out[k++] = '\\';
      out[k++] = static_cast<char>(b);
    }
  }
  return k;
}

}  // namespace

bool PDFW_encrypting(const PDFWCTX* ctx) {
  return ctx && ctx->cryptStream && rdLe32(ctx->crypt + CRYPT_OFF_MODE) != 0;
}

uint64_t PDFW_position(const PDFWCTX* ctx) { return ctx->sink.earlier + ctx->sink.current; }

int32_t PDFW_initContext(PDFWCTX* ctx, uint32_t flags) {
  if (!ctx) return PDFW_ERR_BOOKKEEPING;
  std::memset(ctx, 0, sizeof *ctx);
  ctx->flags = flags;
  ctx->pdfMinor = 3;
  ctx->nextObject = 1;
  ctx->pageStartObject = 1;
  ctx->creationTime = static_cast<uint64_t>(PF_now());
  std::strcpy(ctx->creator, "Vemro ");
  std::strcpy(ctx->producer, " ");
  return 0;
}

void PDFW_releaseContext(PDFWCTX* ctx) {
  if (!ctx) return;
  if (ctx->sink.target) SINK_endTarget(&ctx->sink);
  PDFW_PAGEBLOCK* b = ctx->pageList.next;
  while (b) {
    PDFW_PAGEBLOCK* next = b->next;
    std::free(b);
    b = next;
  }
  if (ctx->cryptModule) {
    if (ctx->cryptRelease) ctx->cryptRelease(ctx->cryptContext);
    PF_unloadModule(ctx->cryptModule);
  }
  // Zeroing also wipes the crypt block and context: no key stays in memory after the release.
  explicit_bzero(ctx, sizeof *ctx);
}

void PDFW_beginDocChars(PDFW_DOCCHARS* it, const char* s, uint32_t room) {
  it->s = reinterpret_cast<const uint8_t*>(s);
  it->room = room;
  it->utf16 = room >= 2 && it->s[0] == 0xFF && it->s[1] == 0xFE;
  it->pos = it->utf16 ? 2 : 0;
}

// Every byte is read only after the ones before it proved that the string goes on, so a short
// string is never read past its terminator.
static int32_t nextUtf8(PDFW_DOCCHARS* it, uint32_t* c) {
  if (it->pos >= it->room) return -2;
  const uint32_t lead = it->s[it->pos];
  if (lead == 0) {
    ++it->pos;
    return 0;
  }
  const uint32_t more = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                      : lead >= 0xF0 && lead < 0xF5 ? 3 : 4;
  if (more == 4) return -1;
  uint32_t v = more == 0 ? lead : lead & (0x3F >> more);
  for (uint32_t i = 1; i <= more; ++i) {
    if (it->pos + i >= it->room) return -2;
    const uint32_t b = it->s[it->pos + i];
    if ((b & 0xC0) != 0x80) return -1;
    v = v << 6 | (b & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  static constexpr uint32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
  if (v < LEAST[more] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
  it->pos += more + 1;
  *c = v;
  return 1;
}

static int32_t nextUtf16(PDFW_DOCCHARS* it, uint32_t* c) {
  if (it->pos + 2 > it->room) return -2;
  uint32_t u = rdLe16(it->s + it->pos);
  if (u == 0) {
    it->pos += 2;
    return 0;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) return -1;
  if (u >= 0xD800 && u <= 0xDBFF) {
    // A surrogate pair is one character.
    if (it->pos + 4 > it->room) return -2;
    const uint32_t lo = rdLe16(it->s + it->pos + 2);
    if (lo < 0xDC00 || lo > 0xDFFF) return -1;
    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    it->pos += 2;
  }
  it->pos += 2;
  *c = u;
  return 1;
}

int32_t PDFW_nextDocChar(PDFW_DOCCHARS* it, uint32_t* c) {
  return it->utf16 ? nextUtf16(it, c) : nextUtf8(it, c);
}

// Copies a Creator or Producer into its field: -1905 when it does not fit, -1908 for text that
// is not valid UTF-8 (or UTF-16 after FF FE); the field is then left as it was.
static int32_t setDocString(char* field, const char* s) {
  PDFW_DOCCHARS it;
  PDFW_beginDocChars(&it, s, PDFW_STRING_BYTES);
  uint32_t c = 0;
  int32_t r;
  while ((r = PDFW_nextDocChar(&it, &c)) > 0) {}
  if (r == -2) return PDFW_ERR_FORMAT;
  if (r < 0) return PDFW_ERR_BOOKKEEPING;
  std::memcpy(field, s, it.pos);
  return 0;
}

int32_t PDFW_setDocInfo(PDFWCTX* ctx, const DOCINFOREC* rec) {
  if (!ctx || !rec) return PDFW_ERR_CONTEXT;
  // PDF/A asked for once the document has started could no longer be honoured.
  if ((rec->flags & PDFW_FLAG_PDFA) &&
      (ctx->pagesWritten > 0 || rdLe32(ctx->crypt + CRYPT_OFF_MODE) != 0 || ctx->started))
    return PDFW_ERR_NOT_NOW;
  // The Info dictionary and the Catalog's viewer preferences are written when the document
  // starts; taken later they would be accepted and never reach the document. The flags that
  // act on each page stay open to change.
  constexpr uint32_t kStartFlags =
      PDFW_FLAG_HIDE_TOOLBAR | PDFW_FLAG_HIDE_MENUBAR | PDFW_FLAG_HIDE_WINDOWUI | PDFW_FLAG_PDFA;
  if (ctx->started && (rec->creator || rec->producer ||
                       (rec->flags && ((rec->flags ^ ctx->flags) & kStartFlags))))
    return PDFW_ERR_NOT_NOW;
  if (rec->flags) ctx->flags = rec->flags;
  const int32_t rc = rec->creator ? setDocString(ctx->creator, rec->creator) : 0;
  if (!rec->producer) return rc;
  const int32_t rp = setDocString(ctx->producer, rec->producer);
  return rp != 0 ? rp : rc;
}

int32_t PDFW_write(PDFWCTX* ctx, const void* data, uint32_t length) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  // The sink refuses empty writes and the deflate stream has nothing to do with them.
  if (length == 0) return 0;
  if (!ctx->activeDeflate)
    return SINK_write(&ctx->sink, data, static_cast<int32_t>(length));
  ZSTREAM* z = ctx->activeDeflate;
  z->next_in = static_cast<const uint8_t*>(data);
  z->avail_in = length;
  do {
    if (ZDF_deflate(z, ZDF_NO_FLUSH) != ZDF_OK) return PDFW_ERR_DEFLATE;
    if (z->avail_out == 0) {
      int32_t rc = SINK_write(&ctx->sink, ctx->deflateOut, static_cast<int32_t>(ctx->deflateOutSize));
      if (rc != 0) return rc;
      z->next_out = ctx->deflateOut;
      z->avail_out = static_cast<uint32_t>(ctx->deflateOutSize);
    }
  } while (z->avail_in > 0);
  return 0;
}

int32_t PDFW_printf(PDFWCTX* ctx, const char* format, ...) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(ctx->scratch, sizeof ctx->scratch, format, ap);
  va_end(ap);
  if (n < 0 || n >= PDFW_MAX_PIECE_CHARS) return PDFW_ERR_FORMAT;
  return PDFW_write(ctx, ctx->scratch, static_cast<uint32_t>(n));
}

int32_t PDFW_writeEscapedString(PDFWCTX* ctx, const uint8_t* bytes, int32_t length,
                                uint32_t objectNumber) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  if (length < 0) return PDFW_ERR_BOOKKEEPING;
  const uint32_t total = static_cast<uint32_t>(length);
  const bool crypt = PDFW_encrypting(ctx);
  const uint32_t piece = crypt ? kCryptStringPiece : kPlainStringPiece;
  for (uint32_t done = 0; done < total;) {
    const uint32_t taken = total - done > piece ? piece : total - done;
    const uint8_t* src = bytes + done;
    uint32_t n = taken;
    char* out = ctx->scratch;
    if (crypt) {
      int32_t got = ctx->cryptStream(ctx->cryptContext, total, src, n, objectNumber, 0,
                                     reinterpret_cast<uint8_t*>(ctx->scratch), kCryptStringRoom);
      if (got < 0 || static_cast<uint32_t>(got) > kCryptStringRoom) return PDFW_ERR_CRYPT;
      src = reinterpret_cast<const uint8_t*>(ctx->scratch);
      out = ctx->scratch + kCryptStringRoom;
      n = static_cast<uint32_t>(got);
    }
    int32_t rc = PDFW_write(ctx, out, escapeInto(src, n, out));
    if (rc != 0) return rc;
    done += taken;
  }
  return 0;
}

int32_t PDFW_writeStringEntry(PDFWCTX* ctx, const char* key, const uint8_t* bytes,
                              uint32_t length, uint32_t objectNumber) {
  if (!ctx || !key || !bytes) return PDFW_ERR_CONTEXT;
  if (length == 0) length = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(bytes)));
  if (length == 0) return 0;
  int32_t rc = PDFW_printf(ctx, "/%s (", key);
  if (rc == 0) rc = PDFW_writeEscapedString(ctx, bytes, static_cast<int32_t>(length), objectNumber);
  if (rc == 0) rc = PDFW_write(ctx, ")\n", 2);
  return rc;
}

int32_t PDFW_writeRawStringEntry(PDFWCTX* ctx, const char* key, const uint8_t* bytes,
                                 uint32_t length) {
  if (!ctx || !key || (!bytes && length)) return PDFW_ERR_CONTEXT;
  int32_t rc = PDFW_printf(ctx, "/%s (", key);
  if (rc == 0) rc = PDFW_write(ctx, bytes, length);
  if (rc == 0) rc = PDFW_write(ctx, ")\n", 2);
  return rc;
}

int32_t PDFW_writeStreamData(PDFWCTX* ctx, const uint8_t* data, uint32_t length,
                             uint32_t objectNumber) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  if (!PDFW_encrypting(ctx)) return PDFW_write(ctx, data, length);
  for (uint32_t done = 0; done < length;) {
    uint32_t n = length - done > kStreamPiece ? kStreamPiece : length - done;
    int32_t got = ctx->cryptStream(ctx->cryptContext, length, data + done, n, objectNumber, 0,
                                   reinterpret_cast<uint8_t*>(ctx->scratch), PDFW_SCRATCH_BYTES);
    done += n;
    if (got < 0 || static_cast<uint32_t>(got) > PDFW_SCRATCH_BYTES) return PDFW_ERR_CRYPT;
    if (got == 0) {
      if (done >= length) return PDFW_ERR_CRYPT;
      continue;
    }
    int32_t rc = PDFW_write(ctx, ctx->scratch, static_cast<uint32_t>(got));
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t PDFW_copyFileStream(PDFWCTX* ctx, const void* source, uint32_t length,
                            uint32_t sourceFlags, uint32_t offset, uint32_t objectNumber) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  FIO_INPUT in;
  const uint64_t avail = static_cast<uint64_t>(length) + offset;
  if (FIO_openInput(&in, source, avail, sourceFlags) != 0) return PDFW_ERR_FILE;
  int32_t rc = 0;
  if (offset >= in.length || FIO_seek(&in, offset) != 0) rc = PDFW_ERR_FILE;
  const bool crypt = PDFW_encrypting(ctx);
  uint8_t* piece = reinterpret_cast<uint8_t*>(ctx->scratch);
  uint8_t* cipher = piece + kFilePiece;
  for (uint32_t done = 0; rc == 0 && done < length;) {
    uint32_t n = length - done > kFilePiece ? kFilePiece : length - done;
    if (FIO_read(&in, piece, n) != n) {
      rc = PDFW_ERR_FILE;
      break;
    }
    done += n;
    if (!crypt) {
      rc = PDFW_write(ctx, piece, n);
      continue;
    }
    int32_t got = ctx->cryptStream(ctx->cryptContext, length, piece, n, objectNumber, 0, cipher,
                                   kFileCryptRoom);
    if (got < 0 || static_cast<uint32_t>(got) > kFileCryptRoom) rc = PDFW_ERR_CRYPT;
    else rc = PDFW_write(ctx, cipher, static_cast<uint32_t>(got));
  }
  FIO_closeInput(&in);
  return rc;
}
