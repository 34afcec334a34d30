// interface/pagerec.cpp: filling a page record (layout in interface/pagerec.h): the start, the
// rotation code, the image part, DAOF parts, OCR results and the turning of DAOF regions with
// the page; the encoders and page builders call these, the writers read the result.
//
// Every operation checks the magic and the room first and leaves the record unchanged when it
// fails, except PREC_addOcrResult, which cuts the used size back to the DAOF it extends and
// restores the slot only on success or for a compact-coded DAOF.
#include "interface/pagerec.h"

#include <cstring>

#include "interface/sink.h"
#include "platform/le.h"

namespace {

struct FormatRow {
  uint32_t format;
  uint16_t bits;
  uint16_t colourType;
  uint8_t allowed;  // bit n: compression n is allowed
  bool palette;
};

constexpr FormatRow kFormats[] = {
    {MOXC_FMT_BILEVEL, 1, 1, 0x07, false},      {MOXC_FMT_GREY, 8, 0, 0x0D, false},
    {MOXC_FMT_COLOUR, 24, 0, 0x0D, false},      {MOXC_FMT_PALETTE4, 4, 2, 0x05, true},
    {MOXC_FMT_PALETTE8, 8, 2, 0x05, true},      {MOXC_FMT_COLOUR_RGB1, 24, 0, 0x0D, false},
    {MOXC_FMT_COLOUR_RGB2, 24, 0, 0x0D, false},
};

const FormatRow* findFormat(uint32_t format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return &row;
  return nullptr;
}

bool hasMagic(const uint8_t* rec) { return rdLe32(rec + PREC_H_MAGIC) == PREC_MAGIC; }
uint32_t usedOf(const uint8_t* rec) { return rdLe32(rec + PREC_H_USED); }
uint16_t modeOf(const uint8_t* rec) { return rdLe16(rec + PREC_PAGE_HEADER + PREC_P_MODE); }
uint32_t partsOf(const uint8_t* rec) { return rdLe32(rec + PREC_PAGE_HEADER + PREC_P_PARTS); }
uint8_t* slotOf(uint8_t* rec, uint32_t slot) { return rec + PREC_slotAt(PREC_PAGE_HEADER, slot); }
uint32_t slotType(uint8_t* rec, uint32_t slot) { return rdLe32(slotOf(rec, slot) + PREC_S_TYPE); }
uint32_t slotKind(uint8_t* rec, uint32_t slot) { return rdLe32(slotOf(rec, slot) + PREC_S_KIND); }
bool ocrMode(uint16_t mode) { return mode == 0 || (mode >= 2 && mode <= 4); }

void setSlot(uint8_t* rec, uint32_t slot, uint32_t kind, uint32_t type, uint32_t offset) {
  uint8_t* s = slotOf(rec, slot);
  wrLe32(s + PREC_S_KIND, kind);
  wrLe32(s + PREC_S_TYPE, type);
  wrLe32(s + 8, 0);
  wrLe32(s + PREC_S_OFFSET, offset);
}

int32_t rotationCode(uint32_t degrees) {
  constexpr uint32_t kDegrees[] = {0, 90, 180, 270};
  for (int32_t code = 0; code < 4; ++code)
    if (kDegrees[code] == degrees) return code;
  return -1;
}

// Copies the image data behind the header and palette; a file source is measured by the caller.
int32_t copyImageData(uint8_t* dest, const void* data, uint64_t length, bool isFile, bool wide) {
  if (!isFile) {
    // The data may already lie inside the record buffer (an encoder's output behind the start).
    std::memmove(dest, data, length);
    return 0;
  }
  FIO_INPUT in;
  if (FIO_openInput(&in, data, length, 1u | (wide ? 2u : 0u)) != 0) return PREC_ERR_READ;
  const uint64_t got = FIO_read(&in, dest, length);
  FIO_closeInput(&in);
  return got == length ? 0 : PREC_ERR_READ;
}

}  // namespace

int32_t PREC_init(PAGEREC* rec, uint64_t size, uint32_t mode) {
  if (!rec || size < PREC_START_BYTES) return PREC_ERR_ARGUMENT;
  if (mode != 0 && (mode < 2 || mode > 4)) return PREC_ERR_ARGUMENT;
  std::memset(rec, 0, PREC_START_BYTES);
  wrLe32(rec + PREC_H_MAGIC, PREC_MAGIC);
  wrLe32(rec + PREC_H_VERSION, PREC_VERSION);
  wrLe32(rec + PREC_H_USED, PREC_START_BYTES);
  wrLe32(rec + PREC_H_PAGES, 1);
  wrLe32(rec + PREC_PAGE_HEADER + PREC_P_PARTS, PREC_PARTS_MAX);
  wrLe16(rec + PREC_PAGE_HEADER + PREC_P_MODE, static_cast<uint16_t>(mode));
  for (uint32_t s = 0; s < PREC_PARTS_MAX; ++s) setSlot(rec, s, 0, PREC_SLOT_EMPTY, 0);
  return 0;
}

int32_t PREC_setRotation(PAGEREC* rec, uint32_t degrees) {
  if (!rec || !hasMagic(rec) || rdLe32(rec + PREC_H_PAGES) != 1) return PREC_ERR_ARGUMENT;
  const int32_t code = rotationCode(degrees);
  if (code < 0) return PREC_ERR_ARGUMENT;
  const uint32_t parts = partsOf(rec);
  if (parts > PREC_PARTS_MAX) return PREC_ERR_SLOTS;
  for (uint32_t s = parts; s-- > 0;) {
    if (slotType(rec, s) != PREC_SLOT_PLAIN) continue;
    const uint32_t kind = slotKind(rec, s);
    if (kind == PREC_PART_DAOF || kind == PREC_PART_LAYERS) continue;
    // Recognised text was placed on the page as analysed; turning the view would misplace it.
    if (kind == PREC_PART_DAOF_OCR || kind == PREC_PART_COMPACT_OCR) {
      if (degrees != 0) return PREC_ERR_ROTATION;
      continue;
    }
    return PREC_ERR_SLOTS;
  }
  rec[PREC_PAGE_HEADER + PREC_P_ROTATION] = static_cast<uint8_t>(code);
  return 0;
}

int32_t PREC_addImagePart(PAGEREC* rec, uint64_t size, IMGDESC* image, void* data,
                          uint64_t length, uint16_t compression, uint32_t flags) {
  if (!rec || !image || !data || !hasMagic(rec)) return PREC_ERR_ARGUMENT;
  if (modeOf(rec) != 0 || partsOf(rec) < 1 || partsOf(rec) > PREC_PARTS_MAX ||
      slotType(rec, 0) != PREC_SLOT_EMPTY)
    return PREC_ERR_SLOTS;
  const FormatRow* row = findFormat(image->format);
  if (!row) return PREC_ERR_FORMAT;
  if (compression > 3 || !(row->allowed & (1u << compression))) return PREC_ERR_ARGUMENT;
  // A record that names host memory or a host file would carry a raw address into the output.
  if (flags & 1) return PREC_ERR_ARGUMENT;
  // The header holds 16-bit sizes and resolutions; wider values would be cut silently.
  if (image->width == 0 || image->height == 0 || image->width > 0xFFFF ||
      image->height > 0xFFFF || image->xdpi > 0xFFFF || image->ydpi > 0xFFFF)
    return PREC_ERR_ARGUMENT;
  uint32_t colours = 0;
  if (row->palette) {
    const uint32_t full = 1u << row->bits;
    colours = image->paletteColours;
    if (!image->palette || colours > full) return PREC_ERR_ARGUMENT;
  }
  const uint64_t paletteBytes = row->palette ? 4ull * (colours ? colours : (1u << row->bits)) : 0;
  const bool isFile = length == 0;
  const bool wide = (flags & 2) != 0;
  if (isFile && FIO_fileSize(data, &length, wide ? 2 : 0) != 0) return PREC_ERR_READ;
  const uint64_t used = usedOf(rec);
  const uint64_t raw = PREC_IMAGE_HEADER_BYTES + paletteBytes + length;
  const uint64_t partSize = (raw + 3) & ~3ull;
  if (used > size || partSize > size - used || partSize > 0xFFFFFFFFull) return PREC_ERR_ROOM;

  uint8_t* part = rec + used;
  const int32_t rc = copyImageData(part + PREC_IMAGE_HEADER_BYTES + paletteBytes, data, length,
                                   isFile, wide);
  if (rc != 0) return rc;
  std::memset(part + raw, 0, partSize - raw);
  std::memset(part, 0, PREC_IMAGE_HEADER_BYTES);
  wrLe32(part + PREC_I_SIZE, static_cast<uint32_t>(partSize));
  wrLe16(part + PREC_I_HEADER, PREC_IMAGE_HEADER_BYTES);
  wrLe16(part + PREC_I_WIDTH, static_cast<uint16_t>(image->width));
  wrLe16(part + PREC_I_HEIGHT, static_cast<uint16_t>(image->height));
  wrLe16(part + PREC_I_BITS, row->bits);
  wrLe16(part + PREC_I_COMPRESSION, compression);
  wrLe16(part + PREC_I_COLOUR_TYPE, row->colourType);
  wrLe16(part + PREC_I_PALETTE, static_cast<uint16_t>(colours));
  wrLe16(part + PREC_I_XDPI, static_cast<uint16_t>(image->xdpi));
  wrLe16(part + PREC_I_YDPI, static_cast<uint16_t>(image->ydpi));
  if (paletteBytes) std::memcpy(part + PREC_IMAGE_HEADER_BYTES, image->palette, paletteBytes);
  setSlot(rec, 0, PREC_PART_IMAGE, PREC_SLOT_IMAGE, static_cast<uint32_t>(used));
  wrLe32(rec + PREC_H_USED, static_cast<uint32_t>(used + partSize));
  return 0;
}

int32_t PREC_putPart(PAGEREC* rec, uint64_t size, uint32_t slot, void* part) {
  if (!rec || !part || !hasMagic(rec)) return PREC_ERR_ARGUMENT;
  const uint32_t parts = partsOf(rec);
  if (parts > PREC_PARTS_MAX || slot >= parts || slotType(rec, slot) != PREC_SLOT_EMPTY)
    return PREC_ERR_SLOTS;
  const uint64_t partBytes = rdLe32(part);
  if (partBytes < 4) return PREC_ERR_ARGUMENT;
  const uint64_t used = usedOf(rec);
  const uint64_t rounded = PREC_round4(partBytes);
  if (used > size || rounded > size - used) return PREC_ERR_ROOM;
  uint8_t* dest = rec + used;
  if (dest != part) std::memmove(dest, part, partBytes);
  std::memset(dest + partBytes, 0, rounded - partBytes);
  wrLe32(slotOf(rec, slot) + PREC_S_TYPE, PREC_SLOT_PLAIN);
  wrLe32(slotOf(rec, slot) + PREC_S_OFFSET, static_cast<uint32_t>(used));
  wrLe32(rec + PREC_H_USED, static_cast<uint32_t>(used + rounded));
  return 0;
}

int32_t PREC_storeDaof(PAGEREC* rec, uint64_t size, DAOF* daof) {
  if (!rec || !daof || !hasMagic(rec)) return PREC_ERR_ARGUMENT;
  if (usedOf(rec) >= size) return PREC_ERR_ROOM;
  if (!ocrMode(modeOf(rec))) return PREC_ERR_ARGUMENT;
  const uint32_t parts = partsOf(rec);
  if (parts < 2 || parts > PREC_PARTS_MAX) return PREC_ERR_SLOTS;
  int32_t target = -1;
  for (uint32_t s = 1; s < parts; ++s) {
    const uint32_t type = slotType(rec, s);
    const uint32_t kind = slotKind(rec, s);
    if (type == PREC_SLOT_PLAIN && (kind == PREC_PART_DAOF_OCR || kind == PREC_PART_COMPACT_OCR))
      return PREC_ERR_SLOTS;  // the results are already stored
    if (type == PREC_SLOT_EMPTY) target = static_cast<int32_t>(s);
  }
  if (target < 0) return PREC_ERR_SLOTS;
  return PREC_putPart(rec, size, static_cast<uint32_t>(target), daof);
}
