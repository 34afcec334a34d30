// interface/txo.cpp: the text writers (Unicode and code page) and the side text file. A page's
// DAOF comes in (from the job in state 5, or from the OCR driver for the side file); the first
// candidate of every recognised character goes out through the context's sink.
//
// Character sets follow the region's engine code (text-record byte 36). A code that its table
// does not know is left out and the text goes on: one unreadable character must not end a page.
#include "interface/txo.h"

#include <cstring>
#include <new>

#include "layout/daof.h"
#include "pdf/ccv.h"
#include "pdf/ocrresult.h"

namespace {

// Bytes collected for the sink, so that a file is not written one character at a time.
struct TextOut {
  explicit TextOut(TEXTOUTCTX* c) : ctx(c) {}
  TEXTOUTCTX* ctx;
  uint8_t buf[512];
  uint32_t n = 0;

  int32_t flush() {
    if (n == 0) return 0;
    const int32_t rc = SINK_write(&ctx->sink, buf, static_cast<int32_t>(n));
    n = 0;
    return rc;
  }
  int32_t put(const void* bytes, uint32_t len) {
    if (sizeof buf - n < len) {
      const int32_t rc = flush();
      if (rc != 0) return rc;
    }
    std::memcpy(buf + n, bytes, len);
    n += len;
    return 0;
  }
};

using UcsConverter = int32_t (*)(uint32_t code, uint32_t* ucs);

int32_t jisToUcs(uint32_t code, uint32_t* ucs) { return CCV_jisToUcs(code, ucs, 0); }
int32_t gbToUcs(uint32_t code, uint32_t* ucs) { return CCV_gbToUcs(code, ucs, 0); }
int32_t big5ToUcs(uint32_t code, uint32_t* ucs) { return CCV_big5ToUcs(code, ucs, 0); }
int32_t ksToUcs(uint32_t code, uint32_t* ucs) { return CCV_ksToUcs(code, ucs, 0); }

// Engine codes (inclusive ranges) and the character set of their results.
struct CharsetRow {
  uint8_t first, last;
  UcsConverter toUcs;
};
inline constexpr CharsetRow CHARSETS[] = {
    {1, 1, CCV_iso8859_1ToUcs},      {2, 2, jisToUcs},   {3, 3, gbToUcs},
    {4, 4, big5ToUcs},               {5, 5, ksToUcs},    {16, 30, CCV_iso8859_1ToUcs},
    {32, 40, CCV_iso8859_2ToUcs},    {64, 67, CCV_iso8859_4ToUcs},
    {80, 81, CCV_iso8859_5ToUcs},    {112, 112, CCV_iso8859_7ToUcs},
    {144, 145, CCV_iso8859_9ToUcs},
};

UcsConverter converterFor(uint8_t engine) {
  for (const CharsetRow& row : CHARSETS)
    if (engine >= row.first && engine <= row.last) return row.toUcs;
  return nullptr;
}

uint64_t written(const TEXTOUTCTX* ctx) { return ctx->sink.earlier + ctx->sink.current; }

struct UnicodeJob {
  TextOut out;
  bool utf8;
  bool bomDue;
};

int32_t putUcs(UnicodeJob* job, uint32_t ucs) {
  if (!job->utf8) {
    const uint8_t le[2] = {static_cast<uint8_t>(ucs), static_cast<uint8_t>(ucs >> 8)};
    return job->out.put(le, 2);
  }
  uint8_t bytes[6];
  uint64_t n = 0;
  if (CCV_ucsToUtf8(ucs, bytes, sizeof bytes, &n) != CCV_OK) return 0;
  return job->out.put(bytes, static_cast<uint32_t>(n));
}

int32_t putLineEnd(UnicodeJob* job) {
  static constexpr uint8_t kUtf8[] = {0x0D, 0x0A};
  static constexpr uint8_t kUtf16[] = {0x0D, 0x00, 0x0A, 0x00};
  return job->utf8 ? job->out.put(kUtf8, 2) : job->out.put(kUtf16, 4);
}

int32_t unicodeRegion(const uint8_t* record, const OCRR_VIEW* v, void* arg) {
  UnicodeJob* job = static_cast<UnicodeJob*>(arg);
  const UcsConverter toUcs = converterFor(record[DAOF_R_TEXT_ENGINE]);
  if (!toUcs) return 0;
  int32_t rc = 0;
  if (job->bomDue) {
    static constexpr uint8_t kBom8[] = {0xEF, 0xBB, 0xBF};
    static constexpr uint8_t kBom16[] = {0xFF, 0xFE};
    rc = job->utf8 ? job->out.put(kBom8, 3) : job->out.put(kBom16, 2);
    job->bomDue = false;
  }
  uint32_t k = 0;
  for (uint32_t line = 0; rc == 0 && line < v->lines; ++line) {
    const uint32_t chars = OCRR_lineChars(v, line);
    for (uint32_t c = 0; rc == 0 && c < chars; ++c, ++k) {
      uint32_t ucs = 0;
      // An unknown code, or a table cell without a character, is left out.
      if (toUcs(OCRR_code(OCRR_char(v, k)), &ucs) != CCV_OK || ucs == 0) continue;
      rc = putUcs(job, ucs);
    }
    if (rc == 0) rc = putLineEnd(job);
  }
  if (rc == 0 && v->lines > 0) rc = putLineEnd(job);
  return rc;
}

// Code-page character of a first-engine code, by the first-engine code of the context.
uint32_t sjisChar(uint32_t code) { return TXO_convertChar(static_cast<uint16_t>(code)); }
using CodePageConverter = uint32_t (*)(uint32_t code);
CodePageConverter firstEngineConverter(uint16_t code1) {
  switch (code1) {
    case 2: return sjisChar;
    case 3: return CCV_foldGb;
    case 4: return CCV_foldBig5;
    case 5: return CCV_foldKs;
    default: return nullptr;
  }
}

struct CodePageJob {
  TextOut out;
  CodePageConverter first;  // null: no first-engine regions are written
  uint16_t code1, code2;
};

// One character's bytes; false when it is left out.
bool codePageBytes(const CodePageJob* job, bool firstEngine, uint32_t code, uint8_t out[2],
                   uint32_t* n) {
  if (firstEngine) {
    const uint32_t c = job->first(code) & 0xFFFF;
    if (c == 0) return false;
    if (c > 0xFF) {
      out[0] = static_cast<uint8_t>(c >> 8);
      out[1] = static_cast<uint8_t>(c);
      *n = 2;
    } else {
      out[0] = static_cast<uint8_t>(c);
      *n = 1;
    }
    return true;
  }
  // Second-engine bytes of 128 and above belong to another code page than the first engine's.
  if (code == 0 || code > 0xFF || (code >= 0x80 && job->first)) return false;
  out[0] = static_cast<uint8_t>(code);
  *n = 1;
  return true;
}

int32_t codePageRegion(const uint8_t* record, const OCRR_VIEW* v, void* arg) {
  CodePageJob* job = static_cast<CodePageJob*>(arg);
  const uint8_t engine = record[DAOF_R_TEXT_ENGINE];
  const bool firstEngine = job->first && engine == job->code1;
  if (!firstEngine && (job->code2 == 0 || engine != job->code2)) return 0;
  static constexpr uint8_t kLineEnd[] = {0x0D, 0x0A};
  int32_t rc = 0;
  uint32_t k = 0;
  for (uint32_t line = 0; rc == 0 && line < v->lines; ++line) {
    const uint32_t chars = OCRR_lineChars(v, line);
    for (uint32_t c = 0; rc == 0 && c < chars; ++c, ++k) {
      uint8_t bytes[2];
      uint32_t n = 0;
      if (codePageBytes(job, firstEngine, OCRR_code(OCRR_char(v, k)), bytes, &n))
        rc = job->out.put(bytes, n);
    }
    if (rc == 0) rc = job->out.put(kLineEnd, 2);
  }
  if (rc == 0 && v->lines > 0) rc = job->out.put(kLineEnd, 2);
  return rc;
}

// Runs a writer's walk and sends what it collected; the first error wins.
int32_t finish(TextOut* out, int32_t rc) {
  const int32_t flushed = out->flush();
  return rc != 0 ? rc : flushed;
}

}  // namespace

uint16_t TXO_convertChar(uint16_t code) {
  uint16_t c = code;
  if (CCV_fullwidthToAscii(&c) < 256) return c;
  return CCV_jisToSjis(&c);
}

int32_t TXO_writeUnicode(TEXTOUTCTX* ctx, const uint8_t* daof) {
  if (!ctx || !daof) return SINK_ERR_ARGUMENT;
  UnicodeJob job{TextOut{ctx}, (ctx->flags & TXO_FLAG_UTF8) != 0,
                 !(ctx->flags & TXO_FLAG_NO_BOM) && written(ctx) == 0};
  return finish(&job.out, OCRR_forEachResult(daof, unicodeRegion, &job));
}

int32_t TXO_writeCodePage(TEXTOUTCTX* ctx, const uint8_t* daof) {
  if (!ctx || !daof) return SINK_ERR_ARGUMENT;
  CodePageJob job{TextOut{ctx}, firstEngineConverter(ctx->code1), ctx->code1, ctx->code2};
  return finish(&job.out, OCRR_forEachResult(daof, codePageRegion, &job));
}

int32_t TXO_writeText(TEXTOUTCTX* ctx, const uint8_t* daof) {
  if (!ctx) return SINK_ERR_ARGUMENT;
  return (ctx->flags & TXO_FLAG_UNICODE) ? TXO_writeUnicode(ctx, daof) : TXO_writeCodePage(ctx, daof);
}

int32_t TXO_appendSideText(TEXTOUTCTX* ctx, const uint8_t* daof) {
  if (!ctx) return SINK_ERR_ARGUMENT;
  const uint64_t before = written(ctx);
  const int32_t rc = TXO_writeText(ctx, daof);
  if (written(ctx) != before) ++ctx->pages;
  return rc;
}

int32_t TXO_openSideFile(const char* path, uint32_t flags, const OCRLANG* languages,
                         TEXTOUTCTX** slot) {
  if (!slot || *slot) return SINK_ERR_ARGUMENT;
  if (!languages && !(flags & TXO_FLAG_UNICODE)) return SINK_ERR_ARGUMENT;
  TEXTOUTCTX* ctx = new (std::nothrow) TEXTOUTCTX();
  if (!ctx) return -1902;
  ctx->flags = flags;
  if (languages) {
    ctx->code1 = languages->code1;
    ctx->code2 = languages->code2;
  }
  const int32_t rc = SINK_setTarget(&ctx->sink, path, 0, static_cast<uint8_t>(flags & TXO_FLAG_WIDE_NAME));
  if (rc != 0) {
    delete ctx;
    return rc == SINK_ERR_ARGUMENT ? SINK_ERR_ARGUMENT : SINK_ERR_FILE;
  }
  *slot = ctx;
  return 0;
}

int32_t TXO_closeSideFile(TEXTOUTCTX** slot, uint64_t* written) {
  if (written) *written = 0;
  if (!slot) return SINK_ERR_ARGUMENT;
  if (!*slot) return SINK_ERR_BUSY;
  int32_t rc = SINK_close(&(*slot)->sink, written);
  if (rc == 0 && (*slot)->pages == 0) rc = JOB_WARN_NO_TEXT;
  delete *slot;
  *slot = nullptr;
  return rc;
}
