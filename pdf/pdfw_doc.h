// pdf/pdfw_doc.h: the document start and its metadata, and encryption through the security
// module (Encrypt dictionary, set-up).
#pragma once
#include <cstdint>

#include "pdf/pdfw.h"

// Starts the document once: version, header, identifier or Encrypt dictionary, Info, the PDF/A
// parts when asked for, Catalog. 0 without writing when the document has already started.
int32_t PDFW_beginDocument(PDFWCTX* ctx);
int32_t PDFW_writeCatalog(PDFWCTX* ctx);
int32_t PDFW_writeOutputIntent(PDFWCTX* ctx, uint32_t* intentId);
int32_t PDFW_writeXmpPacket(PDFWCTX* ctx, uint64_t time);
// A Creator or Producer field as XML text (see DOCINFOREC for the two encodings).
int32_t PDFW_writeXmlString(PDFWCTX* ctx, const char* field);
int32_t PDFW_writeXmlText(PDFWCTX* ctx, const uint8_t* ascii, uint32_t length);
void PDFW_makeFileId(int64_t time, uint8_t id[16], uint32_t counter);
void PDFW_interleaveBits(uint8_t out[4], uint32_t a, uint32_t b, uint32_t c, uint32_t d);
uint32_t PDFW_timeStampCounter();
// The 16 identifier bytes as 32 lower-case digits into both ID texts of the crypt block.
void PDFW_formatFileId(uint8_t* crypt);
int32_t PDFW_utcOffsetMinutes(int32_t* minutes);

// Encryption. The module is loaded from `moduleFolder` (see platform/pmodule.h).
int32_t PDFW_setupEncryption(PDFWCTX* ctx, const char* moduleFolder, uint32_t mode,
                             uint32_t permissions, const char* password1, const char* password2);
int32_t PDFW_writeEncryptDict(PDFWCTX* ctx);
