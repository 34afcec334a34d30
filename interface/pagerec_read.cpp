// interface/pagerec_read.cpp: bounded reading of page records for the writers (PDF, text, stored
// pages): the walk over chained pages, the bounds of one part and the check of an image part.
// Records may come from stored-page files made elsewhere, so nothing here trusts an offset.
#include <cstring>

#include "interface/pagerec.h"
#include "platform/le.h"

// Steps through the chained pages of one record and gives the bounds of each part by offset,
// copying no data. PREC_beginPages checks the record's header and fills the walk; PREC_nextPage
// then yields one page header offset per call, which PREC_partAt takes with a slot number. The
// walk only borrows the record, so the record must outlive it. Limits come from the record's own
// used count, already checked against the buffer size. PREC_checkImagePart stands apart and needs
// only a part's pointer and length.
int32_t PREC_beginPages(PREC_PAGEWALK* walk, const uint8_t* rec, uint64_t size) {
  if (!walk) return PREC_ERR_MALFORMED;
  std::memset(walk, 0, sizeof *walk);
  if (!rec || size < PREC_PAGE_HEADER + PREC_PAGE_HEADER_BYTES) return PREC_ERR_MALFORMED;
  if (rdLe32(rec + PREC_H_MAGIC) != PREC_MAGIC) return PREC_ERR_MALFORMED;
  const uint32_t used = rdLe32(rec + PREC_H_USED);
  const uint32_t pages = rdLe32(rec + PREC_H_PAGES);
  if (used < PREC_PAGE_HEADER + PREC_PAGE_HEADER_BYTES || used > size || pages == 0)
    return PREC_ERR_MALFORMED;
  walk->rec = rec;
  walk->used = used;
  walk->pages = pages;
  walk->next = PREC_PAGE_HEADER;
  return 0;
}

// Returns 1 with a page offset, 0 once the promised pages are all seen, or an error. The walk
// moves only after every check passes, so a failed call repeats the same error.
int32_t PREC_nextPage(PREC_PAGEWALK* walk, uint32_t* header) {
  if (header) *header = 0;
  if (!walk || !walk->rec || !header) return PREC_ERR_MALFORMED;
  if (walk->seen >= walk->pages) return 0;
  const uint32_t at = walk->next;
  if (at < PREC_PAGE_HEADER || static_cast<uint64_t>(at) + PREC_PAGE_HEADER_BYTES > walk->used)
    return PREC_ERR_MALFORMED;
  const uint8_t* h = walk->rec + at;
  const uint32_t parts = rdLe32(h + PREC_P_PARTS);
  if (parts < 1 || parts > PREC_PARTS_MAX ||
      static_cast<uint64_t>(PREC_slotAt(at, parts)) > walk->used)
    return PREC_ERR_MALFORMED;
  // The last page's link is not checked, because no later call follows it.
  const uint32_t next = rdLe32(h + PREC_P_NEXT);
  // Pages are appended, so a chain that does not move forward is a loop.
  if (walk->seen + 1 < walk->pages && next <= at) return PREC_ERR_MALFORMED;
  walk->next = next;
  ++walk->seen;
  *header = at;
  return 1;
}

// Returns 0 for a filled slot and 1 for an empty one. Outputs are cleared first; on an error only
// the type may be set.
int32_t PREC_partAt(const PREC_PAGEWALK* walk, uint32_t header, uint32_t slot, uint32_t* kind,
                    uint32_t* type, uint32_t* offset, uint32_t* bytes) {
  if (kind) *kind = 0;
  if (type) *type = PREC_SLOT_EMPTY;
  if (offset) *offset = 0;
  if (bytes) *bytes = 0;
  if (!walk || !walk->rec || slot >= PREC_PARTS_MAX) return PREC_ERR_MALFORMED;
  if (static_cast<uint64_t>(PREC_slotAt(header, slot + 1)) > walk->used) return PREC_ERR_MALFORMED;
  const uint8_t* s = walk->rec + PREC_slotAt(header, slot);
  const uint32_t t = rdLe32(s + PREC_S_TYPE);
  if (type) *type = t;
  if (t == PREC_SLOT_EMPTY) return 1;
  if (t != PREC_SLOT_PLAIN && t != PREC_SLOT_IMAGE) return PREC_ERR_MALFORMED;
  const uint32_t at = rdLe32(s + PREC_S_OFFSET);
  // The extra 4 bytes cover the part's leading length word, read next.
  if (at < PREC_HEAD_BYTES || static_cast<uint64_t>(at) + 4 > walk->used) return PREC_ERR_MALFORMED;
  const uint32_t n = rdLe32(walk->rec + at);
  const uint32_t least = t == PREC_SLOT_IMAGE ? PREC_IMAGE_HEADER_BYTES : 4;
  if (n < least || static_cast<uint64_t>(at) + n > walk->used) return PREC_ERR_MALFORMED;
  if (kind) *kind = rdLe32(s + PREC_S_KIND);
  if (offset) *offset = at;
  if (bytes) *bytes = n;
  return 0;
}

int32_t PREC_checkImagePart(const uint8_t* part, uint64_t bytes) {
  if (!part || bytes < PREC_IMAGE_HEADER_BYTES) return PREC_ERR_MALFORMED;
  // The location form names host memory or a host file: never taken from outside.
  if (rdLe16(part + PREC_I_HEADER) != PREC_IMAGE_HEADER_BYTES) return PREC_ERR_MALFORMED;
  const uint32_t width = rdLe16(part + PREC_I_WIDTH);
  const uint32_t height = rdLe16(part + PREC_I_HEIGHT);
  const uint32_t bits = rdLe16(part + PREC_I_BITS);
  const uint32_t compression = rdLe16(part + PREC_I_COMPRESSION);
  const uint32_t colourType = rdLe16(part + PREC_I_COLOUR_TYPE);
  if (width == 0 || height == 0 || compression > PREC_COMPRESS_JPEG || colourType > 2)
    return PREC_ERR_MALFORMED;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return PREC_ERR_MALFORMED;
  uint64_t paletteBytes = 0;
  if (colourType == 2) {
    if (bits != 4 && bits != 8) return PREC_ERR_MALFORMED;
    // A stored count of 0 means a full palette: at 4 bits, 16 entries of 4 bytes, so 64 bytes.
    const uint32_t full = 1u << bits;
    const uint32_t colours = rdLe16(part + PREC_I_PALETTE);
    if (colours > full) return PREC_ERR_MALFORMED;
    paletteBytes = 4ull * (colours ? colours : full);
  }
  // Must come before the subtraction below, which would wrap on a short part.
  if (PREC_IMAGE_HEADER_BYTES + paletteBytes > bytes) return PREC_ERR_MALFORMED;
  const uint64_t dataBytes = bytes - PREC_IMAGE_HEADER_BYTES - paletteBytes;
  if (compression == PREC_COMPRESS_RAW) {
    // Rows are rounded up to whole bytes: width 10 at 1 bit gives (10 + 7) / 8 = 2. Only raw data
    // has a size that follows from its dimensions.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 7) / 8;
    if (rowBytes * height > dataBytes) return PREC_ERR_MALFORMED;
  }
  return 0;
}
