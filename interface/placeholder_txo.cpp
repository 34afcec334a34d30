// interface/placeholder_txo.cpp: PLACEHOLDER for the text writers: the side text file is opened
// and closed, but no text is written for a page (the writers answer 0 with nothing written).
#include "interface/placeholder_txo.h"

#include <cstring>
#include <new>

int32_t TXO_openSideFile(const char* path, uint32_t flags, const OCRLANG* languages,
                         TEXTOUTCTX** slot) {
  if (!slot || *slot) return -1901;
  if (!languages && !(flags & 0x2)) return -1901;
  TEXTOUTCTX* ctx = new (std::nothrow) TEXTOUTCTX();
  if (!ctx) return -1902;
  ctx->flags = flags;
  if (languages) {
    ctx->code1 = languages->code1;
    ctx->code2 = languages->code2;
  }
  int32_t rc = SINK_setTarget(&ctx->sink, path, 0, static_cast<uint8_t>(flags & 1));
  if (rc != 0) {
    delete ctx;
    return rc == -1901 ? -1901 : -1903;
  }
  *slot = ctx;
  return 0;
}

int32_t TXO_closeSideFile(TEXTOUTCTX** slot, uint64_t* written) {
  if (written) *written = 0;
  if (!slot) return -1901;
  if (!*slot) return -1907;
  int32_t rc = SINK_close(&(*slot)->sink, written);
  if (rc == 0 && (*slot)->pages == 0) rc = 1003;
  delete *slot;
  *slot = nullptr;
  return rc;
}

int32_t TXO_writeUnicode(TEXTOUTCTX* ctx, const uint8_t* daof) {
  return (ctx && daof) ? 0 : -1901;
}

int32_t TXO_writeCodePage(TEXTOUTCTX* ctx, const uint8_t* daof) {
  return (ctx && daof) ? 0 : -1901;
}
