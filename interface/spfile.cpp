// interface/spfile.cpp: the stored-page file ("mox", layout in interface/spfile.h). The writer
// appends page records to the state-2 output through the sink; the reader turns a file back into
// one-page records that the job re-emits into whatever output is open.
//
// Writing keeps the file consistent after every step: the new page is appended first (its next
// offset 0), then the previous page header is relinked to it, then the head's total size and
// page count are rewritten. A failed append leaves a file whose head still describes the pages
// before it. The caller's record is never changed: shifted slot offsets go into a copy.
//
// Reading trusts nothing in the file: every offset, size and count is checked against the total
// size the head gives (itself bounded by the file's length) before it is used, the chain must
// move forward, and parts are checked as image parts or DAOFs, and the page as one the PDF
// writer takes whole (JPEG data against its own header), before a record is handed out.
#include "interface/spfile.h"

#include <cstring>
#include <new>

#include "interface/intake.h"
#include "interface/job.h"
#include "interface/pagerec.h"
#include "layout/daof.h"
#include "pdf/pdfw_page.h"
#include "platform/le.h"
#include "platform/pfile.h"

namespace {

constexpr uint32_t kOptionWideNames = 0x10;
constexpr uint32_t kPageBytesMax = PREC_PAGE_HEADER_BYTES + PREC_PARTS_MAX * PREC_SLOT_BYTES;

// The record must be one page whose slots and parts lie inside its used size.
bool recordIsSound(const uint8_t* record, uint32_t used) {
  PREC_PAGEWALK walk;
  if (PREC_beginPages(&walk, record, used) != 0 || walk.pages != 1) return false;
  uint32_t header = 0;
  if (PREC_nextPage(&walk, &header) != 1) return false;
  const uint32_t parts = rdLe32(record + header + PREC_P_PARTS);
  for (uint32_t s = 0; s < parts; ++s)
    if (PREC_partAt(&walk, header, s, nullptr, nullptr, nullptr, nullptr) < 0) return false;
  return true;
}

// Page header and slots as they go to the file: next offset 0 (the page is the last one so far)
// and the part offsets of non-empty slots moved by `shift`.
uint32_t pageCopy(const uint8_t* record, uint32_t shift, uint8_t* out) {
  const uint32_t parts = rdLe32(record + PREC_PAGE_HEADER + PREC_P_PARTS);
  const uint32_t n = PREC_PAGE_HEADER_BYTES + parts * PREC_SLOT_BYTES;
  std::memcpy(out, record + PREC_PAGE_HEADER, n);
  wrLe32(out + PREC_P_NEXT, 0);
  for (uint32_t s = 0; s < parts; ++s) {
    uint8_t* slot = out + PREC_slotAt(0, s);
    if (rdLe32(slot + PREC_S_TYPE) == PREC_SLOT_EMPTY) continue;
    wrLe32(slot + PREC_S_OFFSET, rdLe32(slot + PREC_S_OFFSET) + shift);
  }
  return n;
}

// A memory target that cannot take the whole page takes none of it.
bool roomFor(const OUTSINK& sink, uint64_t bytes) {
  if (sink.capacity == 0) return true;
  return sink.current <= sink.capacity && sink.capacity - sink.current >= bytes;
}

int32_t writeFirstPage(SPFCTX* ctx, const uint8_t* record, uint32_t used) {
  if (!ctx->sink.target) return SINK_ERR_NO_TARGET;
  // The head is rewritten at offset 0 later on: the first page must start the target.
  if (ctx->sink.current != 0) return SINK_ERR_NO_TARGET;
  if (!roomFor(ctx->sink, used)) return SINK_ERR_FULL;
  uint8_t page[kPageBytesMax];
  const uint32_t n = pageCopy(record, 0, page);
  int32_t rc = SINK_write(&ctx->sink, record, PREC_HEAD_BYTES);
  if (rc == 0) rc = SINK_write(&ctx->sink, page, static_cast<int32_t>(n));
  const uint32_t rest = used - PREC_HEAD_BYTES - n;
  if (rc == 0 && rest > 0)
    rc = SINK_write(&ctx->sink, record + PREC_HEAD_BYTES + n, static_cast<int32_t>(rest));
  if (rc != 0) return rc;
  std::memcpy(ctx->head, record, PREC_HEAD_BYTES);
  std::memcpy(ctx->lastHeader, page, PREC_PAGE_HEADER_BYTES);
  ctx->lastHeaderOffset = PREC_PAGE_HEADER;
  return 0;
}

int32_t writeLaterPage(SPFCTX* ctx, const uint8_t* record, uint32_t used) {
  if (rdLe32(record + PREC_H_VERSION) != rdLe32(ctx->head + PREC_H_VERSION)) return -1910;
  const uint32_t before = rdLe32(ctx->head + PREC_H_USED);
  const uint64_t total = static_cast<uint64_t>(before) + used - PREC_HEAD_BYTES;
  if (total > SINK_MAX_OUTPUT_BYTES) return SINK_ERR_TOO_LARGE;
  // The head and the chain are rewritten in place, which only a first target allows.
  if (!ctx->sink.target || ctx->sink.earlier != 0) return SINK_ERR_BUSY;
  if (ctx->sink.current != before) return SINK_ERR_NO_TARGET;
  if (!roomFor(ctx->sink, used - PREC_PAGE_HEADER)) return SINK_ERR_FULL;
  uint8_t page[kPageBytesMax];
  const uint32_t n = pageCopy(record, before - PREC_PAGE_HEADER, page);
  int32_t rc = SINK_write(&ctx->sink, page, static_cast<int32_t>(n));
  const uint32_t rest = used - PREC_PAGE_HEADER - n;
  if (rc == 0 && rest > 0)
    rc = SINK_write(&ctx->sink, record + PREC_PAGE_HEADER + n, static_cast<int32_t>(rest));
  if (rc != 0) return rc;
  wrLe32(ctx->lastHeader + PREC_P_NEXT, before);
  rc = SINK_writeAt(&ctx->sink, ctx->lastHeaderOffset, ctx->lastHeader, PREC_PAGE_HEADER_BYTES);
  if (rc != 0) return rc;
  uint8_t head[PREC_HEAD_BYTES];
  std::memcpy(head, ctx->head, sizeof head);
  wrLe32(head + PREC_H_USED, static_cast<uint32_t>(total));
  wrLe32(head + PREC_H_PAGES, rdLe32(ctx->head + PREC_H_PAGES) + 1);
  rc = SINK_writeAt(&ctx->sink, 0, head, PREC_HEAD_BYTES);
  if (rc != 0) return rc;
  std::memcpy(ctx->head, head, sizeof head);
  std::memcpy(ctx->lastHeader, page, PREC_PAGE_HEADER_BYTES);
  ctx->lastHeaderOffset = before;
  return 0;
}

bool readAt(SPF_READER* r, uint64_t offset, void* out, uint64_t n) {
  if (PF_fseek(r->file, static_cast<int64_t>(offset), SEEK_SET) != 0) return false;
  return PF_fread(r->file, out, n) == n;
}

uint32_t totalOf(const SPF_READER* r) { return rdLe32(r->head + PREC_H_USED); }

// Size of the part a slot names, its first bytes read from the file: 0 for an empty slot.
int32_t partSize(SPF_READER* r, const uint8_t* slot, uint32_t* size) {
  *size = 0;
  const uint32_t type = rdLe32(slot + PREC_S_TYPE);
  if (type == PREC_SLOT_EMPTY) return 0;
  if (type != PREC_SLOT_IMAGE && type != PREC_SLOT_PLAIN) return SPF_ERR_BAD_FILE;
  const uint64_t offset = rdLe32(slot + PREC_S_OFFSET);
  const uint32_t least = type == PREC_SLOT_IMAGE ? PREC_IMAGE_HEADER_BYTES : DAOF_HEADER_BYTES;
  if (offset < PREC_HEAD_BYTES || offset + least > totalOf(r)) return SPF_ERR_BAD_FILE;
  uint8_t head[PREC_IMAGE_HEADER_BYTES];
  if (!readAt(r, offset, head, least)) return SPF_ERR_READ;
  const uint32_t n = rdLe32(head);
  if (n < least || offset + n > totalOf(r)) return SPF_ERR_BAD_FILE;
  // A location header would make the writers read a host address or file named by the file.
  if (type == PREC_SLOT_IMAGE && rdLe16(head + PREC_I_HEADER) != PREC_IMAGE_HEADER_BYTES)
    return SPF_ERR_BAD_FILE;
  *size = n;
  return 0;
}

int32_t checkPart(const uint8_t* slot, const uint8_t* part, uint32_t size) {
  if (rdLe32(slot + PREC_S_TYPE) == PREC_SLOT_IMAGE)
    return PREC_checkImagePart(part, size) == 0 ? 0 : SPF_ERR_BAD_FILE;
  // Colour layers and DAOFs share the DAOF layout: records and block chains must lie inside.
  return DAOF_check(part, size, DAOF_CHECK_BLOCKS) == DAOF_OK ? 0 : SPF_ERR_BAD_FILE;
}

// Reads the parts behind the page's start in `rec`; the slots are rewritten record-relative.
int32_t readParts(SPF_READER* r, uint8_t* rec, uint32_t parts, const uint32_t* sizes) {
  uint32_t used = (parts + 3) * PREC_SLOT_BYTES;
  for (uint32_t s = 0; s < parts; ++s) {
    uint8_t* slot = rec + PREC_slotAt(PREC_PAGE_HEADER, s);
    const uint32_t n = sizes[s];
    if (n == 0) {
      wrLe32(slot + PREC_S_OFFSET, 0);
      continue;
    }
    if (!readAt(r, rdLe32(slot + PREC_S_OFFSET), rec + used, n)) return SPF_ERR_READ;
    std::memset(rec + used + n, 0, PREC_round4(n) - n);
    const int32_t rc = checkPart(slot, rec + used, n);
    if (rc != 0) return rc;
    wrLe32(slot + PREC_S_OFFSET, used);
    used += PREC_round4(n);
  }
  wrLe32(rec + PREC_H_USED, used);
  return 0;
}

// Reads and checks one page header with its slots at `at`.
int32_t readPageHeader(SPF_READER* r, uint32_t at, uint8_t* page, uint32_t* parts) {
  const uint64_t total = totalOf(r);
  if (at < PREC_PAGE_HEADER || at + static_cast<uint64_t>(PREC_PAGE_HEADER_BYTES) > total)
    return SPF_ERR_BAD_FILE;
  if (!readAt(r, at, page, PREC_PAGE_HEADER_BYTES)) return SPF_ERR_READ;
  *parts = rdLe32(page + PREC_P_PARTS);
  if (*parts > PREC_PARTS_MAX) return SPF_ERR_PARTS;
  if (*parts < 1) return SPF_ERR_BAD_FILE;
  if (rdLe16(page + PREC_P_MODE) > 4 || page[PREC_P_ROTATION] > 3) return SPF_ERR_BAD_FILE;
  const uint32_t next = rdLe32(page + PREC_P_NEXT);
  // Pages are appended, so every link but the last points further into the file.
  if (r->pagesRead + 1 < rdLe32(r->head + PREC_H_PAGES) && next <= at) return SPF_ERR_BAD_FILE;
  const uint32_t slots = *parts * PREC_SLOT_BYTES;
  if (at + static_cast<uint64_t>(PREC_PAGE_HEADER_BYTES) + slots > total) return SPF_ERR_BAD_FILE;
  if (!readAt(r, at + PREC_PAGE_HEADER_BYTES, page + PREC_PAGE_HEADER_BYTES, slots))
    return SPF_ERR_READ;
  return 0;
}

}  // namespace

int32_t SPF_writeRecord(SPFCTX* ctx, uint8_t* record) {
  if (!ctx || !record) return SINK_ERR_ARGUMENT;
  const uint32_t used = rdLe32(record + PREC_H_USED);
  if (used < 1 || rdLe32(record + PREC_H_PAGES) != 1) return -1910;
  if (!recordIsSound(record, used)) return -1910;
  if (used > SINK_MAX_OUTPUT_BYTES) return SINK_ERR_TOO_LARGE;
  if (rdLe32(ctx->head + PREC_H_PAGES) == 0) return writeFirstPage(ctx, record, used);
  return writeLaterPage(ctx, record, used);
}

int32_t SPF_openReader(SPF_READER* reader, const void* path, bool wide) {
  if (!reader) return PREC_ERR_ARGUMENT;
  std::memset(reader, 0, sizeof *reader);
  if (!path) return PREC_ERR_ARGUMENT;
  reader->file = PF_fopen(path, wide, "rb");
  if (!reader->file) return SPF_ERR_READ;
  const int64_t length = PF_fsize(reader->file);
  int32_t rc = 0;
  if (length < static_cast<int64_t>(PREC_HEAD_BYTES) ||
      PF_fread(reader->file, reader->head, PREC_HEAD_BYTES) != PREC_HEAD_BYTES)
    rc = SPF_ERR_READ;
  else if (rdLe32(reader->head + PREC_H_MAGIC) != PREC_MAGIC)
    rc = SPF_ERR_BAD_FILE;
  else if (totalOf(reader) < PREC_PAGE_HEADER + PREC_PAGE_HEADER_BYTES + PREC_SLOT_BYTES ||
           totalOf(reader) > static_cast<uint64_t>(length))
    rc = SPF_ERR_BAD_FILE;  // the head promises bytes the file does not hold
  if (rc != 0) {
    SPF_closeReader(reader);
    return rc;
  }
  reader->fileSize = static_cast<uint64_t>(length);
  reader->nextOffset = PREC_PAGE_HEADER;
  return 0;
}

void SPF_rewindReader(SPF_READER* reader) {
  if (!reader) return;
  reader->pagesRead = 0;
  reader->nextOffset = PREC_PAGE_HEADER;
}

void SPF_closeReader(SPF_READER* reader) {
  if (!reader) return;
  if (reader->file) PF_fclose(reader->file);
  std::memset(reader, 0, sizeof *reader);
}

int32_t SPF_readRecord(SPF_READER* reader, uint8_t** record) {
  if (record) *record = nullptr;
  if (!reader || !reader->file || !record) return PREC_ERR_ARGUMENT;
  if (reader->pagesRead >= rdLe32(reader->head + PREC_H_PAGES)) return 0;
  uint8_t page[kPageBytesMax];
  uint32_t parts = 0;
  const uint32_t at = reader->nextOffset;
  int32_t rc = readPageHeader(reader, at, page, &parts);
  if (rc != 0) return rc;
  uint32_t sizes[PREC_PARTS_MAX] = {};
  uint64_t bytes = (parts + 3) * PREC_SLOT_BYTES;
  for (uint32_t s = 0; s < parts; ++s) {
    rc = partSize(reader, page + PREC_slotAt(0, s), &sizes[s]);
    if (rc != 0) return rc;
    bytes += PREC_round4(sizes[s]);
  }
  if (bytes > SINK_MAX_OUTPUT_BYTES) return SPF_ERR_BAD_FILE;
  uint8_t* rec = new (std::nothrow) uint8_t[bytes];
  if (!rec) return PREC_ERR_MEMORY;
  std::memcpy(rec, reader->head, PREC_HEAD_BYTES);
  wrLe32(rec + PREC_H_PAGES, 1);
  std::memcpy(rec + PREC_PAGE_HEADER, page, PREC_PAGE_HEADER_BYTES + parts * PREC_SLOT_BYTES);
  // The page leaves as a record of its own: whatever output it lands in, it is the last page.
  wrLe32(rec + PREC_PAGE_HEADER + PREC_P_NEXT, 0);
  rc = readParts(reader, rec, parts, sizes);
  // The page must be one that the writers take whole (a page refused half-written would leave
  // the output unfinished), its JPEG data included: files from elsewhere carry any bytes.
  if (rc == 0 && PDFW_checkPage(rec, bytes, PDFW_CHECK_JPEG_DATA) != 0) rc = SPF_ERR_BAD_FILE;
  if (rc != 0) {
    delete[] rec;
    return rc;
  }
  ++reader->pagesRead;
  reader->nextOffset = rdLe32(page + PREC_P_NEXT);
  *record = rec;
  return 0;
}

int32_t SPF_emitFile(const void* path, bool wide, int32_t (*emit)(uint8_t* record, void* ctx),
                     void* ctx) {
  if (!path || !emit) return PREC_ERR_ARGUMENT;
  SPF_READER reader;
  int32_t rc = SPF_openReader(&reader, path, wide);
  if (rc != 0) return rc;
  // Every page is read and checked once before the first one is emitted, so that a damaged file
  // leaves the output as it was. The page count bounds both passes.
  uint8_t* rec = nullptr;
  bool more = true;
  while (rc == 0 && more) {
    rc = SPF_readRecord(&reader, &rec);
    more = rec != nullptr;
    delete[] rec;
  }
  if (rc == 0) {
    SPF_rewindReader(&reader);
    more = true;
    while (rc >= 0 && more) {
      rc = SPF_readRecord(&reader, &rec);
      more = rec != nullptr;
      if (more) rc = emit(rec, ctx);
      delete[] rec;
    }
    if (rc > 0) rc = 0;
  }
  SPF_closeReader(&reader);
  return rc;
}

namespace {

// SPF_readRecord has checked the page for the writers, its JPEG data included.
int32_t emitToJob(uint8_t* record, void* withoutText) {
  const int32_t rc = JOB_emitCheckedPage(record, 0);
  if (rc == 0 && !JOB_get().emittedText) *static_cast<bool*>(withoutText) = true;
  return rc;
}

}  // namespace

int32_t JOB_addStoredPageFile(const void* path) {
  if (JOB_state() == JOB_STATE_DROP) return 0;
  if (!path) return PREC_ERR_ARGUMENT;
  const bool wide = (JOB_currentOptions() & kOptionWideNames) != 0;
  // Stored pages go out as they are, recognised or not: when the job asks for text, a page
  // that brings none is told as a raw page without text is (and in text output it adds nothing).
  const bool askedText = !(JOB_pageOcrWord() & JOB_LANG_OCR_OFF);
  bool pageWithoutText = false;
  const int32_t rc = SPF_emitFile(path, wide, emitToJob, &pageWithoutText);
  if (rc < 0) return JOB_mapOutputError(rc);
  if (rc == 0 && askedText && pageWithoutText) return JOB_WARN_PAGE_WITHOUT_TEXT;
  return rc;
}
