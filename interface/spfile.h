// interface/spfile.h: the stored-page file ("mox"): page records appended to the state-2 output,
// and read back page by page so that a stored file re-emits its pages into any output.
//
// File layout (little-endian, offsets from the file start):
//   0   32  file head = the head of the first page record (magic 0x4D4F5800, u32 version 1,
//           u32 total file size, u32 0, u32 page count, 12 bytes 0); size and count are
//           rewritten after every page
//   32  16  page header of page 1 (part count, next-page offset, mode, rotation code)
//   48  16n its part slots, part offsets counted from the file start; then its parts, 4-aligned
//   ...     page 2's header at page 1's next-page offset, and so on; the last next offset is 0
#pragma once
#include <cstdint>
#include <cstdio>

#include "interface/sink.h"

// Writer context, the output context of state 2 (88 bytes).
struct SPFCTX {
  OUTSINK sink;
  uint8_t head[32];        // copy of the file head (total size and page count kept current)
  uint8_t lastHeader[16];  // copy of the last page header
  uint32_t lastHeaderOffset;
  uint32_t reserved;
};
static_assert(sizeof(SPFCTX) == 88);

struct SPF_READER {
  FILE* file;
  uint8_t head[32];
  uint32_t pagesRead;
  uint32_t nextOffset;  // file offset of the next page header (32 at the start)
  uint64_t fileSize;    // bytes in the file, the bound for every offset read from it
};

// Stored-page statuses beyond the page record's.
inline constexpr int32_t SPF_ERR_READ = -111;       // open, seek or read failed
inline constexpr int32_t SPF_ERR_PARTS = -112;      // more than three parts on a page
inline constexpr int32_t SPF_ERR_BAD_FILE = -115;   // magic, sizes, offsets or chain wrong

// Appends one page record (used size and page count read from its head) to the output.
int32_t SPF_writeRecord(SPFCTX* ctx, uint8_t* record);
// Opens a stored-page file and reads its head: 0, -111 (open or read failed), -115 (not a
// stored-page head, or a total size that the file does not hold). On failure nothing stays open.
int32_t SPF_openReader(SPF_READER* reader, const void* path, bool wide);
// Back to the first page.
void SPF_rewindReader(SPF_READER* reader);
void SPF_closeReader(SPF_READER* reader);
// *record := a new one-page record (free with delete[]) or null when every page has been read.
// Every size, offset and count is checked against the file first; a page's image part must be
// the 24-byte form and its DAOF parts must hold their records and blocks.
int32_t SPF_readRecord(SPF_READER* reader, uint8_t** record);
// Reads and checks every page of a stored-page file, then hands each to emit(record, ctx) (no
// page is emitted when any page is bad); the first negative answer of emit ends the walk.
int32_t SPF_emitFile(const void* path, bool wide, int32_t (*emit)(uint8_t* record, void* ctx),
                     void* ctx);
// Emits every page of a stored-page file into the current output (state 4: nothing read).
int32_t JOB_addStoredPageFile(const void* path);
