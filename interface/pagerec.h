// interface/pagerec.h: the page record, in which one prepared page travels from the page pipeline
// to the PDF writer, the stored-page writer and the text writers; a stored-page file keeps the
// same layout on disk, so this is a file format. Little-endian, offsets from the record start;
// parts begin on 4-byte boundaries and their sizes are rounded up to a multiple of 4.
//
// PAGEREC head (32 bytes; the file head in a stored-page file)
//   0 u32 magic 0x4D4F5800 (bytes 00 'X' 'O' 'M')   4 u32 version 1
//   8 u32 used size (a new record has 96)            12 u32 0
//   16 u32 page count (1 in a record built here)     20 12 bytes 0
// Page header (16 bytes at 32)
//   0 u32 part count (3)   4 u32 offset of the next page's header (0 for the last page)
//   8 u16 page mode: 0 plain image, 1 analysis only, 2 compact, 3 colour layers (4 compact variant)
//   10 u8 rotation code 0..3 (0, 90, 180, 270 degrees, how the page is shown)   11 5 bytes 0
// PAGEREC_SLOT (16 bytes each, slot 0 at 48)
//   0 u32 part kind: 1 image; 2 colour layers (slot 0) or compact-coded DAOF (slot 1); 0 DAOF;
//         3 DAOF with OCR results; 4 compact-coded DAOF with OCR results
//   4 u32 slot type: 0xFFFFFFFF empty, 0 plain part (DAOF or colour layers), 258 image part
//   8 u32 0   12 u32 offset of the part (from the file start in a stored-page file)
// PAGEREC_IMAGE (image part header; 24 bytes when the data follows, 48 when only its location
// is recorded; records built here always carry the data)
//   0 u32 part size (header, palette, data, rounded up to 4)   4 u16 header length 24 or 48
//   6 u16 width  8 u16 height  10 u16 bits per pixel 1, 4, 8, 24  12 u16 0
//   14 u16 compression 0 raw rows, 1 G4, 2 Flate, 3 JPEG   16 u16 colour type 1 bilevel,
//   2 palette, 0 grey or colour   18 u16 palette colours as given (0 = 2^bits)
//   20 u16 x dpi  22 u16 y dpi   48-byte form: 24 u64 location, 32 u32 length, 36 u32 data
//   offset, 40 u32 source flags (bit 0 file name, bit 1 UTF-16), 44 u32 0
//   then the palette (4 bytes a colour) and, in the 24-byte form, the data.
//
// Slot use by records built here: slot 0 the page image (kind 1, type 258) or the colour layers
// (kind 2, type 0); slot 1 the compact-coded DAOF of a compact page (kind 2); slot 2 the DAOF that
// carries the recognised text (kind 0, then 3 once the results are in).
//
// Functions: PREC_init, PREC_setRotation, PREC_addImagePart, PREC_putPart, PREC_storeDaof,
// PREC_addOcrResult, PREC_finishOcr, PREC_turnDaof, PREC_rotateRegion90/180/270, and the
// bounded readers PREC_beginPages, PREC_nextPage, PREC_partAt, PREC_checkImagePart.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

using PAGEREC = uint8_t;  // a page record is a byte block; see the layout above

inline constexpr uint32_t PREC_MAGIC = 0x4D4F5800;
inline constexpr uint32_t PREC_VERSION = 1;
inline constexpr uint32_t PREC_HEAD_BYTES = 32;
inline constexpr uint32_t PREC_PAGE_HEADER = 32;  // offset of the (first) page header
inline constexpr uint32_t PREC_PAGE_HEADER_BYTES = 16;
inline constexpr uint32_t PREC_SLOT_BYTES = 16;
inline constexpr uint32_t PREC_PARTS_MAX = 3;
inline constexpr uint32_t PREC_START_BYTES = 96;  // head, page header, three slots
inline constexpr uint32_t PREC_IMAGE_HEADER_BYTES = 24;
inline constexpr uint32_t PREC_IMAGE_LOCATION_BYTES = 48;

// Head fields.
inline constexpr uint32_t PREC_H_MAGIC = 0;
inline constexpr uint32_t PREC_H_VERSION = 4;
inline constexpr uint32_t PREC_H_USED = 8;
inline constexpr uint32_t PREC_H_PAGES = 16;
// Page header fields, relative to the header.
inline constexpr uint32_t PREC_P_PARTS = 0;
inline constexpr uint32_t PREC_P_NEXT = 4;
inline constexpr uint32_t PREC_P_MODE = 8;
inline constexpr uint32_t PREC_P_ROTATION = 10;
// Slot fields, relative to the slot.
inline constexpr uint32_t PREC_S_KIND = 0;
inline constexpr uint32_t PREC_S_TYPE = 4;
inline constexpr uint32_t PREC_S_OFFSET = 12;
// Image header fields.
inline constexpr uint32_t PREC_I_SIZE = 0;
inline constexpr uint32_t PREC_I_HEADER = 4;
inline constexpr uint32_t PREC_I_WIDTH = 6;
inline constexpr uint32_t PREC_I_HEIGHT = 8;
inline constexpr uint32_t PREC_I_BITS = 10;
inline constexpr uint32_t PREC_I_COMPRESSION = 14;
inline constexpr uint32_t PREC_I_COLOUR_TYPE = 16;
inline constexpr uint32_t PREC_I_PALETTE = 18;
inline constexpr uint32_t PREC_I_XDPI = 20;
inline constexpr uint32_t PREC_I_YDPI = 22;
inline constexpr uint32_t PREC_I_LOCATION = 24;
inline constexpr uint32_t PREC_I_LENGTH = 32;
inline constexpr uint32_t PREC_I_DATA_OFFSET = 36;
inline constexpr uint32_t PREC_I_SOURCE_FLAGS = 40;

inline constexpr uint32_t PREC_SLOT_EMPTY = 0xFFFFFFFFu;
inline constexpr uint32_t PREC_SLOT_PLAIN = 0;
inline constexpr uint32_t PREC_SLOT_IMAGE = 258;

inline constexpr uint32_t PREC_PART_DAOF = 0;
inline constexpr uint32_t PREC_PART_IMAGE = 1;
inline constexpr uint32_t PREC_PART_LAYERS = 2;  // colour layers in slot 0, compact DAOF in 1
inline constexpr uint32_t PREC_PART_DAOF_OCR = 3;
inline constexpr uint32_t PREC_PART_COMPACT_OCR = 4;

inline constexpr uint16_t PREC_COMPRESS_RAW = 0;
inline constexpr uint16_t PREC_COMPRESS_G4 = 1;
inline constexpr uint16_t PREC_COMPRESS_FLATE = 2;
inline constexpr uint16_t PREC_COMPRESS_JPEG = 3;

inline constexpr uint64_t PREC_ORDER_WORK_BYTES = 0x800000;  // reading order after a turn

// Statuses of this file.
inline constexpr int32_t PREC_ERR_MEMORY = -100;
inline constexpr int32_t PREC_ERR_ROOM = -101;
inline constexpr int32_t PREC_ERR_ARGUMENT = -104;
inline constexpr int32_t PREC_ERR_READ = -111;
inline constexpr int32_t PREC_ERR_ROTATION = -112;
inline constexpr int32_t PREC_ERR_FORMAT = -113;
inline constexpr int32_t PREC_ERR_SLOTS = -115;
inline constexpr int32_t PREC_ERR_MALFORMED = -1910;  // output side: record unusable

inline uint32_t PREC_round4(uint64_t n) { return static_cast<uint32_t>((n + 3) & ~3ull); }
inline uint32_t PREC_slotAt(uint32_t header, uint32_t slot) {
  return header + PREC_PAGE_HEADER_BYTES + slot * PREC_SLOT_BYTES;
}

int32_t PREC_init(PAGEREC* rec, uint64_t size, uint32_t mode);
int32_t PREC_setRotation(PAGEREC* rec, uint32_t degrees);
// flags bit 0 (the 48-byte location form) is refused: records made here always carry the data.
// length 0: data names a file (UTF-16 with flags bit 1) whose bytes are copied in.
int32_t PREC_addImagePart(PAGEREC* rec, uint64_t size, IMGDESC* image, void* data,
                          uint64_t length, uint16_t compression, uint32_t flags);
int32_t PREC_putPart(PAGEREC* rec, uint64_t size, uint32_t slot, void* part);
int32_t PREC_storeDaof(PAGEREC* rec, uint64_t size, DAOF* daof);
int32_t PREC_addOcrResult(PAGEREC* rec, uint64_t size, IMGDESC* bilevel);
int32_t PREC_finishOcr(IMGDESC* analysed, PAGEREC* rec, uint64_t size, DAOF* daof,
                       uint32_t degrees);
// Maps every record of the DAOF into the page turned by degrees (90, 180, 270), header included;
// -104 for other degrees or a DAOF whose records pass its used size.
int32_t PREC_turnDaof(DAOF* daof, uint32_t degrees);
// width and height are the page's before the turn; coordinates that would fall left of or above
// the page stop at 0.
void PREC_rotateRegion90(uint8_t* region, uint16_t width, uint16_t height);
void PREC_rotateRegion180(uint8_t* region, uint16_t width, uint16_t height);
void PREC_rotateRegion270(uint8_t* region, uint16_t width, uint16_t height);

// Bounded walk over the pages of a record (one page, or several chained from byte 32).
struct PREC_PAGEWALK {
  const uint8_t* rec;
  uint64_t used;   // min(used size, the buffer's size)
  uint32_t pages;  // page count from the head
  uint32_t seen;
  uint32_t next;   // offset of the next page header
};
// 0, or -1910 for a head that is not a page record's or a used size past `size`.
int32_t PREC_beginPages(PREC_PAGEWALK* walk, const uint8_t* rec, uint64_t size);
// 1 with *header := the next page header's offset (its slots checked to lie in the record);
// 0 when every page was visited; -1910 for a chain leaving the record, not moving forward or
// ending before the page count.
int32_t PREC_nextPage(PREC_PAGEWALK* walk, uint32_t* header);
// One slot of the page at `header`: 1 empty; 0 with kind, type, offset and the part's size (its
// first u32) checked to lie inside the walk's used bytes; -1910 otherwise.
int32_t PREC_partAt(const PREC_PAGEWALK* walk, uint32_t header, uint32_t slot, uint32_t* kind,
                    uint32_t* type, uint32_t* offset, uint32_t* bytes);
// Checks a 24-byte-form image part of `bytes` bytes: header length, bits, compression, palette
// and raw data inside the part. 0, or -1910.
int32_t PREC_checkImagePart(const uint8_t* part, uint64_t bytes);
