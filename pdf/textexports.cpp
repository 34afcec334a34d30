// pdf/textexports.cpp: the DAOF-to-text exports for hosts that write their own PDF: the text
// layer's content-stream operators, or the recognised characters as plain bytes, written into the
// host's buffer by the text-layer producers on a writer context of their own (no objects, no
// fonts, no deflating, no encryption). They touch no job state and work in any state.
#include <memory>
#include <new>

#include "interface/moxcv2.h"
#include "pdf/textlayer.h"

namespace {

// A writer context whose only target is the host's buffer.
std::unique_ptr<PDFWCTX> bufferContext(uint8_t* buffer, uint64_t capacity) {
  std::unique_ptr<PDFWCTX> ctx(new (std::nothrow) PDFWCTX());
  if (ctx && SINK_setTarget(&ctx->sink, buffer, capacity, 0) != 0) ctx.reset();
  return ctx;
}

}  // namespace

extern "C" MOXCV2_API int32_t PDF_DAOFtoTextStream(DAOF* daof, uint8_t* buffer, uint64_t* size,
                                                   uint32_t version, uint32_t rotation,
                                                   uint32_t flags, uint32_t* fontMask) {
  if (!daof || !buffer || !size || !fontMask || *size == 0) return PDFW_ERR_CONTEXT;
  std::unique_ptr<PDFWCTX> ctx = bufferContext(buffer, *size);
  if (!ctx) return PDFW_ERR_MEMORY;
  TEXTJOB job{reinterpret_cast<const uint8_t*>(daof), version, rotation, flags, 0};
  const int32_t rc = PDFT_writeTextLayer(ctx.get(), &job);
  if (rc != 0) return rc;
  *size = ctx->sink.current;
  *fontMask = job.fontMask;
  return 0;
}

extern "C" MOXCV2_API int32_t PDF_DAOFtoPlaneTextStream(DAOF* daof, uint8_t* buffer, uint64_t* size) {
  if (!size) return PDFW_ERR_CONTEXT;
  const uint64_t capacity = *size;
  *size = 0;
  if (!daof || !buffer || capacity == 0) return PDFW_ERR_CONTEXT;
  std::unique_ptr<PDFWCTX> ctx = bufferContext(buffer, capacity);
  if (!ctx) return PDFW_ERR_MEMORY;
  uint64_t written = 0;
  const int32_t rc = PDFT_writePlainText(ctx.get(), reinterpret_cast<const uint8_t*>(daof), &written);
  if (rc == 0) *size = written;
  return rc;
}
