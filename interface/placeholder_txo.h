// interface/placeholder_txo.h: PLACEHOLDER for the text writers and the side text file until the
// text output lands; the job and the settings call these.
#pragma once
#include <cstdint>

#include "interface/job.h"
#include "interface/sink.h"

// Context of a text output or of the side text file (48 bytes).
struct TEXTOUTCTX {
  OUTSINK sink;
  uint32_t pages;  // pages written (text output only)
  uint32_t flags;  // 0x1 UTF-16 file name, 0x2 Unicode, 0x4 UTF-8, 0x8 no byte-order mark
  uint16_t code1;  // first-engine code
  uint16_t code2;  // second-engine language code
  uint32_t reserved;
};
static_assert(sizeof(TEXTOUTCTX) == 48);

int32_t TXO_openSideFile(const char* path, uint32_t flags, const OCRLANG* languages,
                         TEXTOUTCTX** slot);
int32_t TXO_closeSideFile(TEXTOUTCTX** slot, uint64_t* written);
int32_t TXO_writeUnicode(TEXTOUTCTX* ctx, const uint8_t* daof);
int32_t TXO_writeCodePage(TEXTOUTCTX* ctx, const uint8_t* daof);
