// compose/compose.h: what the page builder, the compact composer, the colour-layer separator and
// the PDF writer share about compact pages: the image record handed to every composer step, the
// option words, the byte layouts of the items written into a DAOF, and the append rule.
//
// The page builder drives the composer in five steps, always in this order, on one page:
//   1 CMP_screenRegions  2 CMP_segmentRegions  3 CMC_assignTextColours  4 CMP_buildMasks
//   5 CMP_buildBackground
// It ends the page with step 1's code when that is not 0; allocates the CMP_WORK area
// (CMP_WORK_BYTES) after step 1; runs step 3 only when step 2 returned 0 and step 4 only when
// step 3 returned 0 or more; clears bytes 32..35 of every record of kinds 1, 2, 3 and 11 after
// step 4. When the work area cannot be had or step 2, 3 or 4 fails, the DAOF is replaced by a
// page-only DAOF (64 bytes) before step 5, which runs whenever the DAOF fits.
//
// Append rule: an item goes at the DAOF's used end (its u32 at 0): first a 16-byte DAOF_BLOCK
// link {u32 type, u32 offset of the item from the DAOF start, u32 next link 0, u32 0}, hooked
// at the end of the owning record's chain (record bytes 24..27 when the chain is empty, else the
// next-link word of its last link), then the item directly behind the link. Every item starts
// with its own u32 size; the used size grows by the link and the item's size rounded up to 4.
//
// CMP_IMAGEITEM (link type 258, owned by the page record; also type 2)
//   0 u32 item size (16 + data)  4 u16 x (0)  6 u16 bytes per row  8 u16 rows
//   10 u16 colour code 1 bilevel, 2 grey, 3 colour (B, G, R)  12 u16 dpi
//   14 u16 compression 0 none, 1 G4, 4 Flate, 40 JPEG    16 data
// CMP_MASKITEM (link type 18; also 274)
//   0 u32 item size (36 + data offset + data)  4 u16 x (multiple of 8)  6 u16 bytes per row
//   8 u16 rows  10 u16 bits code 129 one, 130 two, 132 four, 133 eight bits  12 u16 dpi
//   14 u16 compression (one bit: 0, 1, 4; deeper: 0, 4)  16 u32 0
//   20 u32 data offset counted from byte 36  24 u16 palette entries
//   26 u16 palette order 5 (B, G, R) or 6 (R, G, B)  28 u16 256  30 6 bytes 0
//   36 palette, 3 bytes an entry (a one-bit mask's entry 1 is its paint colour)
//   36 + data offset: data up to the item size
// CSEP_LAYERSET: colour layers shaped exactly like a DAOF (header, one record per layer, each
// with a type-18 mask item); its first u32 is its size in bytes.
#pragma once
#include <cstdint>
#include <cstring>

#include "compose/cmp_image.h"
#include "layout/daof.h"
#include "platform/le.h"

// The image record of every composer step is CMP_IMAGE (compose/cmp_image.h).
inline constexpr uint32_t CMP_COLOUR_BILEVEL = CMP_CODE_BILEVEL;
inline constexpr uint32_t CMP_COLOUR_GREY = CMP_CODE_GREY;
inline constexpr uint32_t CMP_COLOUR_BGR = CMP_CODE_RGB;

// CMP_OPTIONS: fourteen u32 words filled by the page builder before steps 4 and 5.
inline constexpr uint32_t CMP_OPTION_WORDS = 14;
using CMP_OPTIONS = uint32_t[CMP_OPTION_WORDS];
inline constexpr uint32_t CMP_O_SHARED_MASKS = 0;   // non-zero: one mask per colour
inline constexpr uint32_t CMP_O_BACKGROUND = 1;     // 1 no background, 255 no painting-out
inline constexpr uint32_t CMP_O_HALVE = 2;          // 1: halve the background resolution
inline constexpr uint32_t CMP_O_QUALITY = 4;        // background JPEG quality
inline constexpr uint32_t CMP_O_MASKS = 5;          // 255: write no masks
inline constexpr uint32_t CMP_O_CUT_BOXES = 6;      // non-zero: masks cut from character boxes
inline constexpr uint32_t CMP_O_ONE_PER_REGION = 7; // 1: one mask per region
inline constexpr uint32_t CMP_O_RESERVED9 = 9;

inline constexpr uint64_t CMP_WORK_BYTES = 0xA0000;  // 655,360

// Item link types.
inline constexpr uint32_t CMP_LINK_IMAGE = 258;
inline constexpr uint32_t CMP_LINK_IMAGE_ALT = 2;
inline constexpr uint32_t CMP_LINK_MASK = 18;
inline constexpr uint32_t CMP_LINK_MASK_ALT = 274;
inline constexpr uint32_t CMP_LINK_COLOURTABLE = 4;

// CMP_IMAGEITEM fields.
inline constexpr uint32_t CMP_II_SIZE = 0;
inline constexpr uint32_t CMP_II_X = 4;
inline constexpr uint32_t CMP_II_ROW_BYTES = 6;
inline constexpr uint32_t CMP_II_ROWS = 8;
inline constexpr uint32_t CMP_II_COLOUR = 10;
inline constexpr uint32_t CMP_II_DPI = 12;
inline constexpr uint32_t CMP_II_COMPRESSION = 14;
inline constexpr uint32_t CMP_II_DATA = 16;
inline constexpr uint32_t CMP_IMAGEITEM_MIN_BYTES = 32;

// CMP_MASKITEM fields.
inline constexpr uint32_t CMP_MI_SIZE = 0;
inline constexpr uint32_t CMP_MI_X = 4;
inline constexpr uint32_t CMP_MI_ROW_BYTES = 6;
inline constexpr uint32_t CMP_MI_ROWS = 8;
inline constexpr uint32_t CMP_MI_BITS = 10;
inline constexpr uint32_t CMP_MI_DPI = 12;
inline constexpr uint32_t CMP_MI_COMPRESSION = 14;
inline constexpr uint32_t CMP_MI_DATA_OFFSET = 20;
inline constexpr uint32_t CMP_MI_PALETTE_ENTRIES = 24;
inline constexpr uint32_t CMP_MI_PALETTE_ORDER = 26;
inline constexpr uint32_t CMP_MI_MARK256 = 28;
inline constexpr uint32_t CMP_MI_PALETTE = 36;
inline constexpr uint32_t CMP_MASKITEM_HEAD_BYTES = 36;

inline constexpr uint16_t CMP_COMPRESS_NONE = 0;
inline constexpr uint16_t CMP_COMPRESS_G4 = 1;
inline constexpr uint16_t CMP_COMPRESS_FLATE = 4;
inline constexpr uint16_t CMP_COMPRESS_JPEG = 40;
inline constexpr uint16_t CMP_BITS_ONE = 129;
inline constexpr uint16_t CMP_ORDER_BGR = 5;
inline constexpr uint16_t CMP_ORDER_RGB = 6;

// Compact status (record byte 19).
inline constexpr uint8_t CMP_STATUS_NONE = 0;
inline constexpr uint8_t CMP_STATUS_MASKS = 128;
inline constexpr uint8_t CMP_STATUS_ONE_COLOUR = 145;
inline constexpr uint8_t CMP_STATUS_COLOURS = 146;

// Appends one item of itemBytes (its size word included, written by the caller into `item`) to
// record `record` of the DAOF under the append rule. 0; -101 when link and item do not fit in
// room; -104 for a record index past the count or a chain that leaves the used bytes or does
// not move forward.
inline int32_t CMP_appendItem(uint8_t* daof, uint64_t room, uint32_t record, uint32_t type,
                              const uint8_t* item, uint32_t itemBytes) {
  const uint64_t used = DAOF_used(daof);
  const uint32_t count = DAOF_count(daof);
  if (record >= count || DAOF_recordsEnd(count) > used || used > room || itemBytes < 4)
    return -104;
  const uint64_t grow = DAOF_BLOCK_BYTES + ((static_cast<uint64_t>(itemBytes) + 3) & ~3ull);
  if (grow > room - used || used + grow > 0xFFFFFFFFull) return -101;
  uint8_t* hook = DAOF_record(daof, record) + DAOF_R_BLOCK;
  for (uint32_t steps = 0; rdLe32(hook) != 0; ++steps) {
    const uint64_t link = rdLe32(hook);
    if (link < DAOF_recordsEnd(count) || link + DAOF_BLOCK_BYTES > used || steps > used / 16)
      return -104;
    hook = daof + link + 8;
  }
  uint8_t* link = daof + used;
  wrLe32(link, type);
  wrLe32(link + 4, static_cast<uint32_t>(used + DAOF_BLOCK_BYTES));
  wrLe32(link + 8, 0);
  wrLe32(link + 12, 0);
  std::memmove(link + DAOF_BLOCK_BYTES, item, itemBytes);
  std::memset(link + DAOF_BLOCK_BYTES + itemBytes, 0, grow - DAOF_BLOCK_BYTES - itemBytes);
  wrLe32(hook, static_cast<uint32_t>(used));
  wrLe32(daof + DAOF_H_USED, static_cast<uint32_t>(used + grow));
  return 0;
}
