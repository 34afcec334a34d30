// interface/job.cpp: the process-wide job record, the output type of a file name, creating and
// closing the output context, handing page records to the output and mapping output errors.
// The exports that drive these are in exports_job.cpp.
#include "interface/job.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "interface/ocr.h"
#include "interface/pagerec.h"
#include "pdf/pdfw.h"
#include "pdf/pdfw_doc.h"
#include "pdf/pdfw_page.h"
#include "interface/txo.h"
#include "layout/daof.h"
#include "interface/spfile.h"
#include "platform/le.h"

static JOBSTATE g_job;  // zero at load: state 0, nothing set, nothing bound

// Output types by extension; the last column allows a name of only the point and extension.
struct ExtensionRow {
  char extension[4];
  uint32_t type;
  uint32_t bareName;
};
inline constexpr ExtensionRow EXTENSION_ROWS[] = {
    {"pdf", JOB_STATE_PDF, 1},
    {"txt", JOB_STATE_TEXT, 1},
    {"mox", JOB_STATE_STORED_PAGES, 0},
    {"xps", JOB_OUTPUT_XPS, 0},
};

inline constexpr uint32_t PAGEREC_HEAD_BYTES = 32;
inline constexpr uint32_t PAGEREC_PAGE_HEADER_BYTES = 16;
inline constexpr uint32_t PAGEREC_SLOT_BYTES = 16;
inline constexpr uint32_t PAGEREC_SLOTS = 3;
inline constexpr uint32_t PAGEREC_MAX_PAGES = 0x10000;  // bound of the page chain walk

JOBSTATE& JOB_get() { return g_job; }
uint32_t JOB_state() { return g_job.state; }
uint32_t JOB_currentOptions() { return g_job.settings.options; }

void JOB_resetToLoaded() {
  if (g_job.state >= JOB_STATE_STORED_PAGES) JOB_closeOutput(nullptr, nullptr);
  OCR_unbindEngines();
  DLL_unloadModule(&g_job.directionModule);
  std::memset(&g_job, 0, sizeof g_job);
}

// The name's last four characters as bytes; a wide character of 0x80 or above counts as 0.
static bool lastFour(const void* path, bool wide, char out[4], bool* whole) {
  if (wide) {
    const char16_t* p = static_cast<const char16_t*>(path);
    size_t n = 0;
    while (p[n]) ++n;
    if (n < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char16_t c = p[n - 4 + i];
      out[i] = c < 0x80 ? static_cast<char>(c) : 0;
    }
    *whole = n == 4;
    return true;
  }
  const char* p = static_cast<const char*>(path);
  const size_t n = std::strlen(p);
  if (n < 4) return false;
  std::memcpy(out, p + n - 4, 4);
  *whole = n == 4;
  return true;
}

uint32_t JOB_outputTypeFromName(const void* path, uint32_t options, uint32_t* bareName) {
  if (bareName) *bareName = 0;
  if (!path) return JOB_STATE_DROP;
  char tail[4];
  bool whole = false;
  if (!lastFour(path, (options & JOB_OPT_WIDE_NAMES) != 0, tail, &whole)) return 0;
  if (tail[0] != '.') return 0;
  char ext[3];
  for (int i = 0; i < 3; ++i) {
    const char c = tail[i + 1];
    ext[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (const ExtensionRow& row : EXTENSION_ROWS) {
    if (std::memcmp(row.extension, ext, 3) != 0) continue;
    if (whole && bareName) *bareName = row.bareName;
    return row.type;
  }
  return 0;
}

static int32_t openStoredPages(const void* path, uint32_t options) {
  if (options & JOB_OPT_WIDE_NAMES) return -1901;
  SPFCTX* ctx = new (std::nothrow) SPFCTX();
  if (!ctx) return -1902;
  if (path) {
    const int32_t rc = SINK_setTarget(&ctx->sink, path, 0, 0);
    if (rc != 0) {
      delete ctx;
      return rc;
    }
  }
  g_job.context = ctx;
  return 0;
}

static int32_t openPdf(const void* path, uint32_t options, uint32_t languageWord) {
  PDFWCTX* ctx = new (std::nothrow) PDFWCTX();
  if (!ctx) return -1902;
  int32_t rc = PDFW_initContext(ctx, 0);
  if (rc == 0 && path)
    rc = SINK_setTarget(&ctx->sink, path, 0, (options & JOB_OPT_WIDE_NAMES) ? 1 : 0);
  if (rc != 0) {
    PDFW_releaseContext(ctx);
    delete ctx;
    return rc;
  }
  // Simplified Chinese text needs PDF 1.4.
  if ((languageWord & 0x4) && !(g_job.languages.selector & 0x100)) ctx->pdfMinor = 4;
  g_job.context = ctx;
  return 0;
}

static int32_t openText(const void* path, uint32_t options) {
  TEXTOUTCTX* ctx = new (std::nothrow) TEXTOUTCTX();
  if (!ctx) return -1902;
  if (options & JOB_OPT_WIDE_NAMES) ctx->flags |= 0x1;
  if (options & JOB_OPT_UNICODE) {
    ctx->flags |= 0x2;
    if (options & JOB_OPT_UTF8) ctx->flags |= 0x4;
    if (options & JOB_OPT_NO_BOM) ctx->flags |= 0x8;
  }
  ctx->code1 = g_job.languages.code1;
  ctx->code2 = g_job.languages.code2;
  if (path) {
    const int32_t rc = SINK_setTarget(&ctx->sink, path, 0, ctx->flags & 1);
    if (rc != 0) {
      delete ctx;
      return rc;
    }
  }
  g_job.context = ctx;
  return 0;
}

int32_t JOB_openOutput(const void* path, uint32_t type, uint32_t options, uint32_t languageWord) {
  g_job.context = nullptr;
  int32_t rc;
  switch (type) {
    case JOB_STATE_STORED_PAGES: rc = openStoredPages(path, options); break;
    case JOB_STATE_PDF: rc = openPdf(path, options, languageWord); break;
    case JOB_STATE_DROP: return 0;
    case JOB_STATE_TEXT: rc = openText(path, options); break;
    default: rc = JOB_ERR_ARGUMENT; break;
  }
  if (rc == 0 || (options & JOB_OPT_RAW_ERRORS)) return rc;
  if (type == JOB_STATE_PDF) return JOB_ERR_PDF_OUTPUT;
  if (type == JOB_STATE_TEXT) return JOB_ERR_TEXT_OUTPUT;
  return JOB_ERR_STORED_OUTPUT;
}

static int32_t closeStoredPages(SPFCTX* ctx, uint64_t* size) {
  if (!ctx) return -1907;
  const uint32_t pages = rdLe32(ctx->head + 16);
  int32_t rc = SINK_close(&ctx->sink, size);
  if (rc == 0 && pages == 0) rc = -1915;
  delete ctx;
  return rc;
}

static int32_t closePdf(PDFWCTX* ctx, uint64_t* size) {
  int32_t rc;
  if (!ctx || !ctx->sink.target) rc = -1901;
  else if (ctx->thumbnailId != 0) rc = -1907;
  else rc = PDFW_finishDocument(ctx);
  if (rc == 0) {
    if (size) *size = ctx->sink.current;
    // Ended here, the target's close reports a lost final flush; the release would drop it.
    rc = SINK_endTarget(&ctx->sink);
    if (rc != 0 && size) *size = 0;
  }
  if (ctx) {
    PDFW_releaseContext(ctx);
    delete ctx;
  }
  return rc;
}

static int32_t closeText(TEXTOUTCTX* ctx, uint64_t* size) {
  if (!ctx) return -1907;
  int32_t rc = SINK_close(&ctx->sink, size);
  if (rc == 0 && ctx->pages == 0) rc = JOB_WARN_NO_TEXT;
  delete ctx;
  return rc;
}

int32_t JOB_closeOutput(void*, uint64_t* size) {
  DLL_unloadModule(&g_job.directionModule);
  g_job.directionQuery = nullptr;
  // The side text file ends with the job's output; its fate is told unless the output failed.
  const int32_t side = OCR_unbindEngines();
  if (size) *size = 0;
  const bool raw = (g_job.settings.options & JOB_OPT_RAW_ERRORS) != 0;
  void* ctx = g_job.context;
  g_job.context = nullptr;
  int32_t rc = 0;
  switch (g_job.state) {
    case JOB_STATE_STORED_PAGES:
      rc = closeStoredPages(static_cast<SPFCTX*>(ctx), size);
      if (rc < 0 && !raw) rc = JOB_ERR_STORED_OUTPUT;
      break;
    case JOB_STATE_PDF:
      rc = closePdf(static_cast<PDFWCTX*>(ctx), size);
      if (rc < 0 && !raw && rc != -1915) rc = JOB_ERR_PDF_OUTPUT;
      break;
    case JOB_STATE_TEXT:
      rc = closeText(static_cast<TEXTOUTCTX*>(ctx), size);
      if (rc < 0 && !raw) rc = JOB_ERR_TEXT_OUTPUT;
      break;
    default: break;
  }
  if (rc >= 0 && (side < 0 || rc == 0)) rc = side;
  g_job.openOptions = 0;
  g_job.settings.options = 0;
  g_job.settings.openFlags = 0;
  g_job.textOpen = 0;
  g_job.state = JOB_STATE_MODE_SET;
  return rc;
}

// Runs the text writer on every DAOF part of every page of a record (pages chained from byte
// 32 by their next-page offsets, every offset checked against the record's used size).
static int32_t emitText(TEXTOUTCTX* ctx, uint8_t* record, uint64_t bufferSize) {
  if (!ctx->sink.target) return -1907;
  const uint32_t used = rdLe32(record + 8);
  if (bufferSize != 0 && used > bufferSize) return -1910;
  if (used < PAGEREC_HEAD_BYTES + PAGEREC_PAGE_HEADER_BYTES + PAGEREC_SLOTS * PAGEREC_SLOT_BYTES)
    return -1910;
  uint32_t page = PAGEREC_HEAD_BYTES;
  for (uint32_t n = 0; page != 0; ++n) {
    if (n >= PAGEREC_MAX_PAGES) return -1910;
    if (page > used - PAGEREC_PAGE_HEADER_BYTES - PAGEREC_SLOTS * PAGEREC_SLOT_BYTES) return -1910;
    const uint64_t before = ctx->sink.earlier + ctx->sink.current;
    for (uint32_t i = 0; i < PAGEREC_SLOTS; ++i) {
      const uint8_t* slot = record + page + PAGEREC_PAGE_HEADER_BYTES + i * PAGEREC_SLOT_BYTES;
      const uint32_t kind = rdLe32(slot), type = rdLe32(slot + 4), offset = rdLe32(slot + 12);
      if (type != 0 || kind < 2 || kind > 4) continue;
      // The writers walk the DAOF by its own used size, so that must lie inside the record.
      if (offset >= used || used - offset < 16 || rdLe32(record + offset) > used - offset)
        return -1910;
      const int32_t rc = TXO_writeText(ctx, record + offset);
      if (rc != 0) return rc;
    }
    // Only a page that gave text counts: closing on pages without any must warn (1003).
    if (ctx->sink.earlier + ctx->sink.current != before) ++ctx->pages;
    const uint32_t next = rdLe32(record + page + 4);
    if (next != 0 && next <= page) return -1910;  // a chain that goes back would never end
    page = next;
  }
  return 0;
}

static int32_t emitPdf(PDFWCTX* ctx, uint8_t* record, uint64_t bufferSize) {
  if (!ctx || !record) {
    if (ctx) PDFW_releaseContext(ctx);
    return -1901;
  }
  const uint32_t used = rdLe32(record + 8);
  if (bufferSize != 0 && used >= 1 && used < bufferSize) {
    ctx->spare = record + used;
    ctx->spareSize = bufferSize - used;
  }
  const int32_t rc = PDFW_writePage(ctx, record);
  if (rc != 0) PDFW_releaseContext(ctx);
  return rc;
}

// The bytes a record may be read in: the buffer the caller names, else the record's own used
// size (records made inside the library, which carry it).
static uint64_t recordSize(const uint8_t* record, uint64_t bufferSize) {
  return bufferSize ? bufferSize : rdLe32(record + PREC_H_USED);
}

// A page that the PDF writer would refuse part-way is refused whole, before anything of it is
// written, so the output stays as it was; the stored-page output refuses the same pages.
static int32_t checkForWriters(const uint8_t* record, uint64_t bufferSize) {
  if (!record) return 0;
  return PDFW_checkPage(record, recordSize(record, bufferSize), 0) == 0 ? 0 : PREC_ERR_SLOTS;
}

// Whether every text region of a DAOF part came through its recognition: false when an engine
// failed on any of them, so that a page that lost the text of some regions (or of all) is not
// told to the host as a page with its text; the text that came is written all the same. Only
// the part's records inside the record's `size` bytes are read; a part that does not hold
// together is left to the writers.
static bool regionsRead(const uint8_t* record, uint64_t size, uint32_t offset) {
  const uint64_t used = std::min<uint64_t>(rdLe32(record + PREC_H_USED), size);
  if (offset >= used || used - offset < DAOF_HEADER_BYTES) return true;
  const uint8_t* d = record + offset;
  const uint32_t count = DAOF_count(d);
  if (DAOF_recordsEnd(count) > used - offset) return true;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = DAOF_record(d, i);
    if (DAOF_isText(DAOF_kind(r)) && r[DAOF_R_TEXT_OCR_STATE] == OCR_STATE_FAILED) return false;
  }
  return true;
}

// Whether the (first) page of a record carries a DAOF with all its recognition results. Only
// slots that lie inside the record are read: a record too short for them carries none.
static bool carriesRecognisedText(const uint8_t* record, uint64_t bufferSize) {
  if (!record) return false;
  const uint64_t size = recordSize(record, bufferSize);
  if (size < PREC_slotAt(PREC_PAGE_HEADER, 0)) return false;
  const uint32_t parts = rdLe32(record + PREC_PAGE_HEADER + PREC_P_PARTS);
  for (uint32_t s = 0; s < parts && s < PREC_PARTS_MAX; ++s) {
    if (size < PREC_slotAt(PREC_PAGE_HEADER, s + 1)) break;
    const uint8_t* slot = record + PREC_slotAt(PREC_PAGE_HEADER, s);
    const uint32_t kind = rdLe32(slot + PREC_S_KIND);
    if (rdLe32(slot + PREC_S_TYPE) != PREC_SLOT_EMPTY &&
        (kind == PREC_PART_DAOF_OCR || kind == PREC_PART_COMPACT_OCR))
      return regionsRead(record, size, rdLe32(slot + PREC_S_OFFSET));
  }
  return false;
}

static int32_t emitPage(uint8_t* record, uint64_t bufferSize, bool checked) {
  g_job.emittedText = carriesRecognisedText(record, bufferSize) ? 1 : 0;
  switch (g_job.state) {
    case JOB_STATE_STORED_PAGES: {
      if (!g_job.context || !record) return -1901;
      const int32_t rc = checked ? 0 : checkForWriters(record, bufferSize);
      if (rc != 0) return rc;
      return SPF_writeRecord(static_cast<SPFCTX*>(g_job.context), record);
    }
    case JOB_STATE_PDF: {
      const int32_t rc = checked ? 0 : checkForWriters(record, bufferSize);
      if (rc != 0) return rc;
      return emitPdf(static_cast<PDFWCTX*>(g_job.context), record, bufferSize);
    }
    case JOB_STATE_DROP: return 0;
    case JOB_STATE_TEXT:
      if (!g_job.context || !record) return -1901;
      return emitText(static_cast<TEXTOUTCTX*>(g_job.context), record, bufferSize);
    default: return -2;
  }
}

int32_t JOB_emitPage(uint8_t* record, uint64_t bufferSize) {
  return emitPage(record, bufferSize, false);
}
int32_t JOB_emitCheckedPage(uint8_t* record, uint64_t bufferSize) {
  return emitPage(record, bufferSize, true);
}

int32_t JOB_mapOutputError(int32_t code) {
  if (code > -1900) return code;
  const uint32_t state = g_job.state;
  const bool raw = (g_job.settings.options & JOB_OPT_RAW_ERRORS) != 0;
  if (state >= JOB_STATE_STORED_PAGES) JOB_closeOutput(nullptr, nullptr);
  if (raw) return code;
  switch (state) {
    case JOB_STATE_STORED_PAGES: return JOB_ERR_STORED_OUTPUT;
    case JOB_STATE_PDF: return JOB_ERR_PDF_OUTPUT;
    case JOB_STATE_TEXT: return JOB_ERR_TEXT_OUTPUT;
    default: return code;
  }
}
