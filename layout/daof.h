// layout/daof.h: the DAOF (document-analysis output), the one definition of its byte layout for
// every subsystem: written by the layout engine, reordered by the reading-order engine, filled by
// the OCR driver and the compact composer, stored in page records, read by the writers and hosts.
//
// A DAOF is a byte buffer, little-endian, offsets counted from its first byte:
//   0    16      DAOF_HEADER
//   16   48 x n  DAOF_RECORDs in pre-order: the page record first, every record before its
//                children, the children of a record in order
//   ...          DAOF_BLOCKs (16-byte header, then a body that starts with its own u32 length),
//                each 4-aligned, chained per record from the record's byte 24
//
// DAOF_HEADER
//   0  u32 bytes used (header, records, blocks)     4  u16 record count
//   6  u16 width, 8 u16 height (input pixels)       10 u16 x resolution (dpi)
//   12 u8  3 from the layout engine, 13 u8 6 (marker bytes; no reader tests them)
//   14 u16 y resolution, 0 = same as x
//
// DAOF_RECORD (common part)
//   0  u16 id (1..n in record order)     2, 4, 6, 8  u16 x, y, width, height (input pixels)
//   10 u16 kind                          12 u16 reading order (0 for kinds 14 and 15)
//   14 u16 parent id (0 for the page)    16 u8 x 3 text colour R, G, B; 19 u8 colour status
//   20 u8 x 3 luma and two chroma        24 u32 offset of the first attachment block (0 none)
//   28 u8 x 3 fill colour; 31 u8 paint-out flag
//   32 16 bytes kind-specific:
//     text (1-3):   32 u32 character-box offset (composer scratch); 36 u8 engine code;
//                   37 u8 direction (1 horizontal, 2 vertical, 0 undetermined); 38 u8 OCR state
//                   (1 failed, 2 done); 39 u8 reverse video (bit 0); 45 u8 0x40 (160 once
//                   dropped); 46 u8 text attributes; 47 u8 line-group count
//     4, 5:         38 u16 direct children; 40, 41, 42 u8 attribute bytes
//     rules (6-8):  32, 34, 36, 38 u16 start x, start y, end x, end y; 40 u8 pieces (1 or 2);
//                   41 u8 thickness (0 when 256 or more)
//     table (13):   36 u16 cell records that follow as children; 40 u8 1 (grid); 42 u8 columns;
//                   43 u8 rows; 44 u8 table attributes
//     area (14):    32 u16 direct children; 44 u8 2 inside a reverse-video band;
//                   as a table cell: 34 u8 15, 36/37 u8 first column/row + 1,
//                   38/39 u8 last column/row + 1
//
// DAOF_BLOCK
//   0 u32 type   4 u32 body offset (block offset + 16)   8 u32 next block of the record (0 last)
//   12 u32 0     16 body: u32 length (counting itself), data padded to a multiple of 4
//
// DAOF_GRID (body of a type-3 block): u32 length = (columns + rows + 2, rounded up to even) x 2
//   + 4; u16 x (columns + 1) column boundaries; u16 x (rows + 1) row boundaries; u16 0 when
//   columns + rows is odd.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"
#include "platform/le.h"

inline constexpr uint32_t DAOF_HEADER_BYTES = 16;
inline constexpr uint32_t DAOF_RECORD_BYTES = 48;
inline constexpr uint32_t DAOF_BLOCK_BYTES = 16;
inline constexpr uint32_t DAOF_PAGE_ONLY_BYTES = DAOF_HEADER_BYTES + DAOF_RECORD_BYTES;
// Deepest nesting of records that any walk accepts; the layout engine nests at most 20 regions,
// each adding at most a container and an area level.
inline constexpr uint32_t DAOF_TREE_DEPTH_MAX = 255;

// DAOF_HEADER fields.
inline constexpr uint32_t DAOF_H_USED = 0;
inline constexpr uint32_t DAOF_H_COUNT = 4;
inline constexpr uint32_t DAOF_H_WIDTH = 6;
inline constexpr uint32_t DAOF_H_HEIGHT = 8;
inline constexpr uint32_t DAOF_H_XDPI = 10;
inline constexpr uint32_t DAOF_H_MARK12 = 12;
inline constexpr uint32_t DAOF_H_MARK13 = 13;
inline constexpr uint32_t DAOF_H_YDPI = 14;

// DAOF_RECORD common fields.
inline constexpr uint32_t DAOF_R_ID = 0;
inline constexpr uint32_t DAOF_R_X = 2;
inline constexpr uint32_t DAOF_R_Y = 4;
inline constexpr uint32_t DAOF_R_WIDTH = 6;
inline constexpr uint32_t DAOF_R_HEIGHT = 8;
inline constexpr uint32_t DAOF_R_KIND = 10;
inline constexpr uint32_t DAOF_R_ORDER = 12;
inline constexpr uint32_t DAOF_R_PARENT = 14;
inline constexpr uint32_t DAOF_R_COLOUR = 16;
inline constexpr uint32_t DAOF_R_COLOUR_STATUS = 19;
inline constexpr uint32_t DAOF_R_LUMA = 20;
inline constexpr uint32_t DAOF_R_BLOCK = 24;
inline constexpr uint32_t DAOF_R_FILL = 28;
inline constexpr uint32_t DAOF_R_PAINT_OUT = 31;
inline constexpr uint32_t DAOF_R_SPECIFIC = 32;
// Text records.
inline constexpr uint32_t DAOF_R_TEXT_CHARBOXES = 32;
inline constexpr uint32_t DAOF_R_TEXT_ENGINE = 36;
inline constexpr uint32_t DAOF_R_TEXT_DIRECTION = 37;
inline constexpr uint32_t DAOF_R_TEXT_OCR_STATE = 38;
inline constexpr uint32_t DAOF_R_TEXT_REVERSE = 39;
inline constexpr uint32_t DAOF_R_TEXT_MARK45 = 45;
inline constexpr uint32_t DAOF_R_TEXT_ATTRIBUTES = 46;
inline constexpr uint32_t DAOF_R_TEXT_LINE_GROUPS = 47;
// Pictures and figures.
inline constexpr uint32_t DAOF_R_FIGURE_CHILDREN = 38;
inline constexpr uint32_t DAOF_R_FIGURE_ATTR0 = 40;
inline constexpr uint32_t DAOF_R_FIGURE_ATTR1 = 41;
inline constexpr uint32_t DAOF_R_FIGURE_ATTR2 = 42;
// Rules.
inline constexpr uint32_t DAOF_R_RULE_X0 = 32;
inline constexpr uint32_t DAOF_R_RULE_Y0 = 34;
inline constexpr uint32_t DAOF_R_RULE_X1 = 36;
inline constexpr uint32_t DAOF_R_RULE_Y1 = 38;
inline constexpr uint32_t DAOF_R_RULE_PIECES = 40;
inline constexpr uint32_t DAOF_R_RULE_THICKNESS = 41;
// Tables.
inline constexpr uint32_t DAOF_R_TABLE_CELLS = 36;
inline constexpr uint32_t DAOF_R_TABLE_GRID = 40;
inline constexpr uint32_t DAOF_R_TABLE_COLUMNS = 42;
inline constexpr uint32_t DAOF_R_TABLE_ROWS = 43;
inline constexpr uint32_t DAOF_R_TABLE_ATTRIBUTES = 44;
// Areas (page, frame inside, cell).
inline constexpr uint32_t DAOF_R_AREA_CHILDREN = 32;
inline constexpr uint32_t DAOF_R_CELL_CODE = 34;
inline constexpr uint32_t DAOF_R_CELL_FIRST_COLUMN = 36;
inline constexpr uint32_t DAOF_R_CELL_FIRST_ROW = 37;
inline constexpr uint32_t DAOF_R_CELL_LAST_COLUMN = 38;
inline constexpr uint32_t DAOF_R_CELL_LAST_ROW = 39;
inline constexpr uint32_t DAOF_R_AREA_REVERSE = 44;

// Record kinds.
inline constexpr uint16_t DAOF_KIND_TEXT = 1;
inline constexpr uint16_t DAOF_KIND_TEXT2 = 2;
inline constexpr uint16_t DAOF_KIND_TEXT3 = 3;
inline constexpr uint16_t DAOF_KIND_PICTURE = 4;
inline constexpr uint16_t DAOF_KIND_FIGURE = 5;
inline constexpr uint16_t DAOF_KIND_HRULE = 6;
inline constexpr uint16_t DAOF_KIND_VRULE = 7;
inline constexpr uint16_t DAOF_KIND_SRULE = 8;
inline constexpr uint16_t DAOF_KIND_TABLE = 13;
inline constexpr uint16_t DAOF_KIND_AREA = 14;
inline constexpr uint16_t DAOF_KIND_TABLE_LIKE = 15;
inline constexpr uint8_t DAOF_DROPPED_MARK = 160;  // byte 45 of a text region made kind 5

// DAOF_BLOCK fields and types.
inline constexpr uint32_t DAOF_B_TYPE = 0;
inline constexpr uint32_t DAOF_B_BODY = 4;
inline constexpr uint32_t DAOF_B_NEXT = 8;
inline constexpr uint32_t DAOF_B_ZERO = 12;
inline constexpr uint32_t DAOF_BLOCK_OCR = 1;
inline constexpr uint32_t DAOF_BLOCK_IMAGE_ITEM2 = 2;
inline constexpr uint32_t DAOF_BLOCK_GRID = 3;
inline constexpr uint32_t DAOF_BLOCK_COLOURS = 4;
inline constexpr uint32_t DAOF_BLOCK_MASK_ITEM = 18;
inline constexpr uint32_t DAOF_BLOCK_IMAGE_ITEM = 258;
inline constexpr uint32_t DAOF_BLOCK_MASK_ITEM274 = 274;

inline DAOF* DAOF_of(uint8_t* bytes) { return reinterpret_cast<DAOF*>(bytes); }
inline uint8_t* DAOF_bytes(void* daof) { return static_cast<uint8_t*>(daof); }
inline const uint8_t* DAOF_bytes(const void* daof) { return static_cast<const uint8_t*>(daof); }
inline uint32_t DAOF_used(const uint8_t* daof) { return rdLe32(daof + DAOF_H_USED); }
inline uint16_t DAOF_count(const uint8_t* daof) { return rdLe16(daof + DAOF_H_COUNT); }
// Record `index` counted from 0 (the page record); the caller has checked the count.
inline uint8_t* DAOF_record(uint8_t* daof, uint32_t index) {
  return daof + DAOF_HEADER_BYTES + static_cast<uint64_t>(index) * DAOF_RECORD_BYTES;
}
inline const uint8_t* DAOF_record(const uint8_t* daof, uint32_t index) {
  return daof + DAOF_HEADER_BYTES + static_cast<uint64_t>(index) * DAOF_RECORD_BYTES;
}
inline uint64_t DAOF_recordsEnd(uint32_t count) {
  return DAOF_HEADER_BYTES + static_cast<uint64_t>(count) * DAOF_RECORD_BYTES;
}
inline uint16_t DAOF_kind(const uint8_t* record) { return rdLe16(record + DAOF_R_KIND); }
inline bool DAOF_isText(uint16_t kind) { return kind >= 1 && kind <= 3; }
// Number of direct children by kind: tables and table-like regions at 36, areas at 32, pictures
// and figures at 38; every other kind has none.
inline uint16_t DAOF_childCount(const uint8_t* record) {
  switch (DAOF_kind(record)) {
    case DAOF_KIND_TABLE:
    case DAOF_KIND_TABLE_LIKE: return rdLe16(record + DAOF_R_TABLE_CELLS);
    case DAOF_KIND_AREA: return rdLe16(record + DAOF_R_AREA_CHILDREN);
    case DAOF_KIND_PICTURE:
    case DAOF_KIND_FIGURE: return rdLe16(record + DAOF_R_FIGURE_CHILDREN);
    default: return 0;
  }
}
inline uint32_t DAOF_gridBodyBytes(uint32_t columns, uint32_t rows) {
  return ((columns + rows + 2 + 1) & ~1u) * 2 + 4;
}
inline uint32_t DAOF_round4(uint32_t n) { return (n + 3) & ~3u; }

// Checker results (callers map them to their own codes).
inline constexpr int32_t DAOF_OK = 0;
inline constexpr int32_t DAOF_BAD_HEADER = -1;   // used size below 16 or past the buffer
inline constexpr int32_t DAOF_BAD_RECORDS = -2;  // records past the used size
inline constexpr int32_t DAOF_BAD_TREE = -3;     // child counts, ids, parents or depth wrong
inline constexpr int32_t DAOF_BAD_BLOCK = -4;    // block or body outside, misaligned, or a cycle

// What DAOF_check verifies beyond the header and the record bounds.
inline constexpr uint32_t DAOF_CHECK_BLOCKS = 0x1;   // every chain and body inside the used bytes
inline constexpr uint32_t DAOF_CHECK_TREE = 0x2;     // child counts account exactly for records
inline constexpr uint32_t DAOF_CHECK_IDS = 0x4;      // ids 1..n, parent ids name the container
inline constexpr uint32_t DAOF_CHECK_ALL = 0x7;

// Checks a DAOF held in `size` bytes. Never reads past min(size, used size). Walks are bounded by
// the record count, the used bytes and DAOF_TREE_DEPTH_MAX.
int32_t DAOF_check(const uint8_t* daof, uint64_t size, uint32_t flags);
// Visits the blocks of one record's chain: calls visit(block offset, ctx) for each until it
// returns non-zero; 0 at the end of the chain, DAOF_BAD_BLOCK for a chain that leaves the DAOF
// or is longer than the used bytes can hold, or visit's non-zero answer.
int32_t DAOF_walkBlocks(const uint8_t* daof, uint32_t recordIndex,
                        int32_t (*visit)(const uint8_t* daof, uint32_t block, void* ctx),
                        void* ctx);
// Writes the 64-byte page-only DAOF (one kind-14 page record, no children); -101 for too little
// room.
int32_t DAOF_writePageOnly(uint8_t* out, uint64_t room, uint16_t width, uint16_t height,
                           uint16_t xdpi);
