// interface/placeholder_spf.cpp: PLACEHOLDER for the stored-page file writer and reader until
// they land: a page record is refused as malformed, and a stored file gives no page.
#include "interface/spfile.h"

int32_t SPF_writeRecord(SPFCTX* ctx, uint8_t* record) {
  if (!ctx || !record) return -1901;
  return -115;
}

int32_t SPF_readRecord(SPF_READER* reader, uint8_t** record) {
  if (record) *record = nullptr;
  if (!reader || !record) return -1901;
  return -115;
}

int32_t JOB_addStoredPageFile(const void* path) {
  if (!path) return -104;
  return -115;
}
