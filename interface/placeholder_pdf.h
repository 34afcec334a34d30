// interface/placeholder_pdf.h: PLACEHOLDER for the PDF writer (context, document end, page
// writer, thumbnail, document information, encryption) until the writer lands; the job calls
// these. The context carries the fields the job reads, in the writer's order, sink first.
#pragma once
#include <cstdint>

#include "interface/sink.h"

// Block exchanged with the security module's create entry (168 bytes).
struct CRYPTPARAMS {
  char password2[64];  // in: second password; out: the /U value
  char password1[64];  // in: first password; out: the /O value
  uint32_t time;
  uint32_t mode;  // 0 none, 1 RC4 40-bit, 2 RC4 128-bit
  int32_t permissions;
  uint8_t fileId[16];
  uint32_t uLength;
  uint32_t oLength;
  uint32_t reserved;
};
static_assert(sizeof(CRYPTPARAMS) == 168);

struct DOCINFOREC {
  uint32_t flags;
  const char* creator;
  const char* producer;
};

struct PDFWCTX {
  OUTSINK sink;
  uint16_t pdfMinor;
  uint32_t pagesWritten;
  uint32_t flags;
  uint64_t creationTime;
  uint8_t* spare;
  uint64_t spareSize;
  CRYPTPARAMS crypt;
  uint32_t thumbnailId;
};

int32_t PDFW_initContext(PDFWCTX* ctx, uint32_t flags);
void PDFW_releaseContext(PDFWCTX* ctx);
int32_t PDFW_finishDocument(PDFWCTX* ctx);
int32_t PDFW_writePage(PDFWCTX* ctx, uint8_t* record);
int32_t PDFW_setDocInfo(DOCINFOREC* rec);
int32_t PDFW_writeThumbnail(PDFWCTX* ctx, const uint8_t* data, uint32_t length, uint32_t width,
                            uint32_t height, uint32_t bitsPerPixel, uint32_t compression);
int32_t PDFW_setupEncryption(uint32_t mode, uint32_t permissions, const char* password1,
                             const char* password2);
