// pdf/pdfw_xref.cpp: object numbering, the cross-reference sections with their trailers, the
// page-id list and the document end (the Pages object, written again with every section).
//
// Section states: the first section (sectionFirst 0) runs until the first close; each later
// section starts at the nextObject of the close, carries /Prev, a subsection for object 0, one
// for the re-issued Pages object and one for its new objects. A close with no new object since
// the last one writes nothing.
#include <cstdlib>

#include "pdf/pdfw.h"

namespace {

// The object number that offsets[0] stands for. Object 0 has no slot, so the first section counts
// from 1.
uint32_t sectionBase(const PDFWCTX* ctx) { return ctx->sectionFirst > 1 ? ctx->sectionFirst : 1; }

// Each entry must be exactly 20 bytes, as readers seek by index; the space before the newline is
// part of that.
int32_t writeEntries(PDFWCTX* ctx) {
  for (uint32_t i = 0; i < ctx->sectionEntries; ++i) {
    int32_t rc = PDFW_printf(ctx, "%010u 00000 n \n", ctx->offsets[i]);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

// Hands out `count` consecutive numbers within one section. Only the first gets its offset here,
// so its object must be written at once; the others need PDFW_recordOffset. Taking 3 when
// nextObject is 12 gives 12, 13 and 14, with 13 and 14 still to be recorded.
int32_t PDFW_takeNumbers(PDFWCTX* ctx, uint32_t count, uint32_t* first) {
  if (first) *first = 0;
  if (!ctx || count == 0) return PDFW_ERR_BOOKKEEPING;
  if (ctx->sectionEntries + count > PDFW_SECTION_OBJECTS) {
    if (ctx->flags & PDFW_FLAG_FINISH_EACH_PAGE) return PDFW_ERR_FORMAT;
    // Closing the section empties the offset table, and the numbers then open the next one.
    int32_t rc = PDFW_finishDocument(ctx);
    if (rc != 0) return rc;
  }
  ctx->offsets[ctx->sectionEntries] = static_cast<uint32_t>(PDFW_position(ctx));
  if (first) *first = ctx->nextObject;
  ctx->nextObject += count;
  ctx->sectionEntries = static_cast<uint16_t>(ctx->sectionEntries + count);
  return 0;
}

int32_t PDFW_recordOffset(PDFWCTX* ctx, uint32_t number) {
  if (!ctx) return PDFW_ERR_BOOKKEEPING;
  const uint32_t base = sectionBase(ctx);
  // Numbers of a closed section are refused because its table is already in the output. With a
  // base of 200, object 205 uses slot 5.
  if (number < base || number >= ctx->nextObject) return PDFW_ERR_BOOKKEEPING;
  ctx->offsets[number - base] = static_cast<uint32_t>(PDFW_position(ctx));
  return 0;
}

int32_t PDFW_writeLengthObject(PDFWCTX* ctx, uint32_t number, uint32_t value) {
  if (!ctx) return PDFW_ERR_BOOKKEEPING;
  int32_t rc = PDFW_recordOffset(ctx, number);
  if (rc != 0) return rc;
  return PDFW_printf(ctx, "%u 0 obj\n%u \nendobj\n", number, value);
}

int32_t PDFW_writeXrefTrailer(PDFWCTX* ctx, uint32_t pagesId, uint64_t pagesOffset) {
  if (!ctx || ctx->sectionEntries == 0) return PDFW_ERR_BOOKKEEPING;
  // Taken before "xref" is printed: startxref needs it here, and the next section's /Prev later.
  const uint64_t x = PDFW_position(ctx);
  int32_t rc;
  const bool first = ctx->sectionFirst == 0;
  if (first) {
    // The count includes object 0: a nextObject of 8 gives "0 8", the free entry plus objects 1 to
    // 7.
    rc = PDFW_printf(ctx, "xref\n0 %u \n0000000000 65535 f \n", ctx->nextObject);
  } else {
    rc = PDFW_printf(ctx, "xref\n0 1 \n0000000000 65535 f \n%u 1 \n%010llu 00000 n \n%u %u \n",
                     pagesId, static_cast<unsigned long long>(pagesOffset), ctx->sectionFirst,
                     ctx->nextObject - ctx->sectionFirst);
  }
  if (rc == 0) rc = writeEntries(ctx);
  if (rc != 0) return rc;
  ctx->sectionEntries = 0;
  rc = PDFW_printf(ctx, "trailer\n<<\n/Size %u\n/Info %u 0 R \n/Root %u 0 R \n", ctx->nextObject,
                   ctx->infoId, ctx->rootId);
  if (rc == 0 && !first) rc = PDFW_printf(ctx, "/Prev %u \n", ctx->prevXref);
  if (rc == 0 && ctx->encryptId) rc = PDFW_printf(ctx, "/Encrypt %u 0 R \n", ctx->encryptId);
  // The precision stops each half of the ID at 32 characters, so neither has to be terminated.
  if (rc == 0)
    rc = PDFW_printf(ctx, "/ID [<%.32s><%.32s>]\n", reinterpret_cast<const char*>(ctx->crypt),
                     reinterpret_cast<const char*>(ctx->crypt + CRYPT_OFF_OWNER));
  if (rc == 0)
    rc = PDFW_printf(ctx, ">>\nstartxref\n%llu\n%%%%EOF\n", static_cast<unsigned long long>(x));
  if (rc != 0) return rc;
  // Making the two equal is what lets PDFW_finishDocument see that nothing new has been added.
  ctx->sectionFirst = ctx->nextObject;
  ctx->prevXref = static_cast<uint32_t>(x);
  return 0;
}

// May be called repeatedly; each call that finds new objects appends a Pages object and a section,
// leaving earlier bytes as they are.
int32_t PDFW_finishDocument(PDFWCTX* ctx) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  if (ctx->pagesWritten < 1) return PDFW_ERR_NO_PAGE;
  if (ctx->sectionFirst >= ctx->nextObject) return 0;
  uint64_t pagesOffset = 0;
  if (ctx->sectionFirst == 0) {
    if (ctx->pagesId == 0 || ctx->pagesId >= ctx->nextObject) return PDFW_ERR_BOOKKEEPING;
    // The Pages number was reserved earlier, so in the first section its offset fills its own
    // slot. Later sections pass the offset on for a separate subsection.
    ctx->offsets[ctx->pagesId - 1] = static_cast<uint32_t>(PDFW_position(ctx));
  } else {
    pagesOffset = PDFW_position(ctx);
  }
  int32_t rc = PDFW_printf(ctx, "%u 0 obj\n<< \n/Kids [ ", ctx->pagesId);
  uint32_t listed = 0;
  // The full list is written each time, since the new Pages object replaces the previous one.
  // /Kids comes from this list and /Count from pagesWritten, so PDFW_addPageId and PDFW_countPage
  // must be called for the same pages.
  for (const PDFW_PAGEBLOCK* b = &ctx->pageList; b && rc == 0; b = b->next) {
    for (uint32_t i = 0; i < b->count && rc == 0; ++i, ++listed)
      rc = PDFW_printf(ctx, "%u 0 R ", b->ids[i]);
  }
  if (rc == 0)
    rc = PDFW_printf(ctx, "] \n/Count %u \n/Type /Pages \n>> \nendobj\n", ctx->pagesWritten);
  if (rc != 0) return rc;
  return PDFW_writeXrefTrailer(ctx, ctx->pagesId, pagesOffset);
}

int32_t PDFW_addPageId(PDFWCTX* ctx, uint32_t pageId) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  PDFW_PAGEBLOCK* b = &ctx->pageList;
  while (b->next) b = b->next;
  // The first block lives inside the context and only further ones are allocated. calloc leaves a
  // new block with count 0 and no successor; if it fails, the list is unchanged.
  if (b->count == PDFW_PAGE_BLOCK_IDS) {
    PDFW_PAGEBLOCK* nb = static_cast<PDFW_PAGEBLOCK*>(std::calloc(1, sizeof(PDFW_PAGEBLOCK)));
    if (!nb) return PDFW_ERR_MEMORY;
    b->next = nb;
    b = nb;
  }
  b->ids[b->count++] = pageId;
  return 0;
}

int32_t PDFW_countPage(PDFWCTX* ctx) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  ctx->pagesWritten += 1;
  // Counts the numbers taken since the last counted page; one page may not use more than a section
  // can hold.
  if (ctx->nextObject - ctx->pageStartObject > PDFW_SECTION_OBJECTS) return PDFW_ERR_PAGE_OBJECTS;
  ctx->pageStartObject = ctx->nextObject;
  return 0;
}
