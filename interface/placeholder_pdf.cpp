// interface/placeholder_pdf.cpp: PLACEHOLDER for the PDF writer. It keeps the context and its
// sink but writes no PDF: a page is refused as unsupported (-1910), so every document ends
// without a page (-1915), and encryption finds no security module (-1916).
#include "interface/placeholder_pdf.h"

#include <cstring>

#include "interface/job.h"
#include "platform/ptime.h"

int32_t PDFW_initContext(PDFWCTX* ctx, uint32_t flags) {
  if (!ctx) return -1908;
  std::memset(ctx, 0, sizeof *ctx);
  ctx->flags = flags;
  ctx->pdfMinor = 3;
  ctx->creationTime = static_cast<uint64_t>(PF_now());
  return 0;
}

void PDFW_releaseContext(PDFWCTX* ctx) {
  if (!ctx) return;
  SINK_endTarget(&ctx->sink);
  std::memset(ctx, 0, sizeof *ctx);
}

int32_t PDFW_finishDocument(PDFWCTX* ctx) {
  if (!ctx) return -1908;
  return ctx->pagesWritten < 1 ? -1915 : 0;
}

int32_t PDFW_writePage(PDFWCTX* ctx, uint8_t* record) {
  if (ctx) {
    ctx->spare = nullptr;
    ctx->spareSize = 0;
  }
  if (!ctx || !record) return -1901;
  return -1910;
}

int32_t PDFW_setDocInfo(DOCINFOREC* rec) {
  if (!rec || JOB_state() != JOB_STATE_PDF || !JOB_get().context) return -1901;
  return 0;
}

int32_t PDFW_writeThumbnail(PDFWCTX* ctx, const uint8_t*, uint32_t, uint32_t, uint32_t,
                            uint32_t, uint32_t) {
  return ctx ? -1910 : -1901;
}

int32_t PDFW_setupEncryption(uint32_t, uint32_t, const char*, const char*) {
  if (JOB_state() != JOB_STATE_PDF || !JOB_get().context) return -1901;
  return -1916;
}
