// compose/cmp_masks.cpp: step 4 of the compact composer, first half: for every text region that
// step 3 gave colours, the 1-bit pixels of its text are cut out of the bilevel image and G4-coded
// into mask items, one per colour: a one-colour region gets one mask of its whole box, a region
// of several colours one mask per colour drawn from the boxes of its characters of that colour.
// On compact pages one-colour regions of the same colour share one mask over their union box.
// Then the text is painted out of the page image (cmp_paint.cpp).
//
// A failing region undoes its own links and items; regions finished before keep their masks, and
// a region's status is 128 only when all its masks were written.
//
// Functions: CMP_buildMasks, CMP_buildRegionMasks, CMP_buildMergedMask, CMP_drawCharBoxes,
// CMP_writeMaskItem.
#include <cstdlib>

#include "codec/g4_encode.h"
#include "compose/cmp_stages.h"

namespace {

// Bytes of a mask item ahead of its coded rows; the item's size field counts them together with
// the coded data.
inline constexpr uint32_t kMaskHeadBytes = 44;
inline constexpr uint32_t kMaskDataOffset = 8;
inline constexpr uint16_t kPaletteEntries = 2;
inline constexpr uint16_t kMark256 = 256;
inline constexpr uint32_t kMaxRegions = 65535;

// The descriptor only points at the pixels and the palette, so both must outlive its use; the
// callers keep palette as a local array next to it. Entry 0 is black and entry 1 the text colour
// turned round to blue, green, red: colour 200, 10, 30 is stored as 30, 10, 200 in bytes 3 to 5.
IMGDESC maskDescriptor(uint8_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t dpi,
                       uint8_t* palette, const uint8_t rgb[3]) {
  palette[0] = palette[1] = palette[2] = 0;
  palette[3] = rgb[2], palette[4] = rgb[1], palette[5] = rgb[0];
  IMGDESC d{};
  d.pixels = pixels;
  d.stride = stride;
  d.width = static_cast<uint32_t>(width);
  d.height = static_cast<uint32_t>(height);
  d.xdpi = d.ydpi = static_cast<uint32_t>(dpi);
  d.format = CMP_FMT_MASK;
  d.paletteColours = kPaletteEntries;
  d.palette = palette;
  return d;
}

// Bits x .. x + w - 1 of rows y .. y + h - 1 into out (rows of b1 - b0 + 1 bytes), ORed at the
// edge bytes; the bytes between are copied over what is there.
void copyBits(const CMP_IMAGE* image, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out,
              int32_t outStride, int32_t outRow, int32_t outByte) {
  // No bit is shifted: a pixel keeps its place within its byte, so outByte must be counted from
  // the byte that holds the output's left edge. With x = 13 and w = 10, last is 22 and the bits
  // come from bytes 1 and 2.
  const int32_t last = x + w - 1, b0 = x >> 3, b1 = last >> 3;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* src = CMP_row(image, y + r);
    uint8_t* dst = out + static_cast<int64_t>(outRow + r) * outStride + outByte;
    // A box inside a single byte needs both edge masks at once; two separate ORs would let in
    // neighbouring pixels on either side.
    if (b0 == b1) {
      dst[0] |= static_cast<uint8_t>(src[b0] & CMP_headMask(x) & CMP_tailMask(last));
      continue;
    }
    dst[0] |= static_cast<uint8_t>(src[b0] & CMP_headMask(x));
    // Overwriting is harmless where boxes of a merged mask overlap, because what is there came
    // from the same image at the same position, so no bit is lost.
    if (b1 > b0 + 1) std::memcpy(dst + 1, src + b0 + 1, static_cast<size_t>(b1 - b0 - 1));
    dst[b1 - b0] |= static_cast<uint8_t>(src[b1] & CMP_tailMask(last));
  }
}

// Undoes what one call appended: the used size goes back and the first hook is cleared.
void undo(uint8_t* daof, uint32_t usedAtEntry, uint32_t firstHook) {
  // The bytes beyond the restored size are simply abandoned and the next append overwrites them.
  // Clearing the first hook suffices, as a walk along the chain ends at a zero offset. A zero
  // firstHook means that no link had been attached yet.
  wrLe32(daof + DAOF_H_USED, usedAtEntry);
  if (firstHook) wrLe32(daof + firstHook, 0);
}

// The link is attached before the pixels are prepared, so a later failure leaves it in the chain
// without an item; firstHook lets CMP_buildRegionMasks take it out again.
int32_t wholeBoxMask(uint8_t* daof, uint64_t room, const CMP_IMAGE* mask, uint8_t* record,
                     uint32_t* firstHook) {
  CMP_BOX b;
  if (!CMP_recordBox(record, mask, &b)) return CMP_ERR_CODER;
  uint32_t link = 0;
  int32_t rc = CMP_appendLink(daof, room, record, &link, firstHook);
  if (rc != 0) return rc;
  uint8_t palette[6];
  // A box that starts and ends on byte borders is coded straight from the mask image, with the
  // image's own stride and no copy.
  if (b.x % 8 == 0 && b.w % 8 == 0) {
    const IMGDESC d = maskDescriptor(CMP_row(mask, b.y) + b.x / 8, mask->stride, b.w, b.h, mask->dpi,
                                     palette, record + DAOF_R_COLOUR);
    return CMP_writeMaskItem(daof, room, b.x, link, &d);
  }
  // Otherwise the box is widened to whole bytes and the added columns stay blank. For x = 13 and w
  // = 10 this gives 2 bytes, so a 16 pixel wide mask whose item starts at x = 8, with 5 blank
  // columns on the left and 1 on the right. The buffer must start zeroed because copyBits ORs into
  // the edge bytes.
  const int32_t bytes = (b.x + b.w - 1) / 8 - b.x / 8 + 1;
  uint8_t* tmp = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes) * b.h, 1));
  if (!tmp) return CMP_ERR_MEMORY;
  copyBits(mask, b.x, b.y, b.w, b.h, tmp, bytes, 0, 0);
  const IMGDESC d = maskDescriptor(tmp, bytes, 8 * bytes, b.h, mask->dpi, palette, record + DAOF_R_COLOUR);
  rc = CMP_writeMaskItem(daof, room, b.x, link, &d);
  std::free(tmp);
  return rc;
}

// The first colour-table item of the record's chain, or null.
const uint8_t* colourTable(const uint8_t* daof, const uint8_t* record) {
  const uint32_t used = DAOF_used(daof);
  uint32_t off = rdLe32(record + DAOF_R_BLOCK);
  // Blocks that do not overlap cannot number more than used / DAOF_BLOCK_BYTES, so the step limit
  // ends the walk even if the chain loops back on itself.
  for (uint32_t steps = 0; off && steps <= used / DAOF_BLOCK_BYTES; ++steps) {
    if (uint64_t{off} + DAOF_BLOCK_BYTES > used) return nullptr;
    const uint32_t body = rdLe32(daof + off + DAOF_B_BODY);
    if (rdLe32(daof + off) == CMP_LINK_COLOURTABLE && uint64_t{body} + 20 <= used) {
      const uint32_t n = rdLe16(daof + body + 8);
      // The upper limit on n also protects the caller's array, which has CMC_MAX_COLOURS rows. A
      // table with a bad count ends the search, while one whose head lies outside the used bytes
      // is passed over.
      if (n >= 1 && n <= CMC_MAX_COLOURS && uint64_t{body} + 20 + 3 * n <= used) return daof + body;
      return nullptr;
    }
    off = rdLe32(daof + off + DAOF_B_NEXT);
  }
  return nullptr;
}

// The region's colours (red, green, blue): its colour table's, or its one colour. Their number.
uint32_t regionColours(const uint8_t* daof, const uint8_t* record, uint8_t colours[][3]) {
  // Row 0 is filled first, so a region without a usable table still yields its single colour and a
  // count of 1. Table entries are stored blue first and are turned round here: 30, 10, 200 becomes
  // 200, 10, 30.
  std::memcpy(colours[0], record + DAOF_R_COLOUR, 3);
  const uint8_t* t = record[DAOF_R_COLOUR_STATUS] == CMP_STATUS_COLOURS ? colourTable(daof, record) : nullptr;
  if (!t) return 1;
  const uint32_t n = rdLe16(t + 8);
  for (uint32_t k = 0; k < n; ++k)
    colours[k][0] = t[20 + 3 * k + 2], colours[k][1] = t[20 + 3 * k + 1], colours[k][2] = t[20 + 3 * k];
  return n;
}

// Returns 0 when all masks are written, a negative code on failure, and 1 when the region has no
// usable character boxes. In the last case nothing has been appended and the region is already
// marked as having no masks and not to be painted out.
int32_t perColourMasks(uint8_t* daof, uint64_t room, void* work, const CMP_IMAGE* mask,
                       uint8_t* record, const uint32_t* options, uint32_t* firstHook) {
  const uint8_t* list = CMP_charBoxes(work, record);
  const uint32_t lines = list ? rdLe16(list + CMP_CB_LINES) : 0;
  uint32_t chars = 0;
  // The character entries of all lines follow the line records as one run, so the sum over the
  // lines is enough to address them without going line by line.
  for (uint32_t l = 0; l < lines; ++l) chars += rdLe16(list + CMP_CB_HEAD_BYTES + CMP_CB_LINE_BYTES * l);
  const uint32_t entryBytes = list ? CMP_entryBytes(list) : CMP_CB_CHAR_BYTES;
  const uint64_t entriesAt = CMP_CB_HEAD_BYTES + uint64_t{CMP_CB_LINE_BYTES} * lines;
  if (!list || chars == 0 || entriesAt + uint64_t{chars} * entryBytes > rdLe32(list)) {
    record[DAOF_R_PAINT_OUT] = 0;
    record[DAOF_R_COLOUR_STATUS] = CMP_STATUS_NONE;
    return 1;
  }
  uint8_t colours[CMC_MAX_COLOURS][3];
  const uint32_t n = regionColours(daof, record, colours);
  // With one mask per region, characters of every colour go into it and it takes the first colour
  // of the list.
  const uint32_t masks = options[CMP_O_ONE_PER_REGION] == 1 ? 1 : n;
  CMP_BOX b;
  if (!CMP_recordBox(record, mask, &b)) return CMP_ERR_CODER;
  const int32_t rx = rdLe16(record + DAOF_R_X), ry = rdLe16(record + DAOF_R_Y);
  const int32_t dpiRatio = rdLe16(daof + DAOF_H_XDPI) ? mask->dpi / rdLe16(daof + DAOF_H_XDPI) : 1;
  // Character boxes are in the DAOF's resolution. A mask image of twice that resolution, such as
  // 600 against 300 dpi, has them doubled; any other ratio is treated as 1.
  const int32_t s = dpiRatio == 2 ? 2 : 1;
  int32_t left, rowBytes, rows;
  if (s == 2) {
    const int32_t w = rdLe16(record + DAOF_R_WIDTH), h = rdLe16(record + DAOF_R_HEIGHT);
    // Here the box comes from the record itself and left stays in record units, while the buffer
    // is sized in mask pixels. For rx = 13 and w = 20, left is 8 and the right edge rounds up to
    // 40, so width is 32 and a row needs 64 mask pixels, which is width / 4 = 8 bytes.
    left = rx & ~7;
    const int32_t width = ((rx + w + 7) & ~7) - left;
    rowBytes = width / 4;
    rows = 2 * h;
  } else {
    left = b.x;
    rowBytes = (b.x + b.w - 1) / 8 - b.x / 8 + 1;
    rows = b.h;
  }
  // The width and height stay 0 because CMP_drawCharBoxes takes just the origin from this box; the
  // buffer's own size does the clipping.
  const CMP_BOX region{s == 2 ? left : b.x, s == 2 ? ry : b.y, 0, 0};
  uint8_t* tmp = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rowBytes) * rows));
  if (!tmp) return CMP_ERR_MEMORY;
  int32_t rc = 0;
  uint32_t link = 0, hook = 0;
  for (uint32_t k = 1; k <= masks && rc == 0; ++k) {
    rc = CMP_appendLink(daof, room, record, &link, &hook);
    if (rc != 0) break;
    // Later hooks are not kept: cutting the chain at the first one drops all the masks of this
    // region together.
    if (k == 1) *firstHook = hook;
    // The buffer is shared by all colours, so the characters of the previous one must be wiped
    // first. A colour without characters still gets its item, a blank one.
    std::memset(tmp, 0, static_cast<size_t>(rowBytes) * rows);
    CMP_drawCharBoxes(mask, region, list + entriesAt, chars, entryBytes, masks == 1 ? 0 : k, tmp,
                      rowBytes, rows, s);
    uint8_t palette[6];
    const IMGDESC d = maskDescriptor(tmp, rowBytes, 8 * rowBytes, rows, mask->dpi, palette,
                                     colours[masks == 1 ? 0 : k - 1]);
    rc = CMP_writeMaskItem(daof, room, left, link, &d);
  }
  std::free(tmp);
  return rc;
}

}  // namespace

void CMP_drawCharBoxes(const CMP_IMAGE* mask, const CMP_BOX& region, const uint8_t* entries,
                       uint32_t count, uint32_t entryBytes, uint32_t colour, uint8_t* out,
                       int32_t outStride, int32_t outRows, int32_t scale) {
  // The origin is rounded down to a byte before scaling, to match the mask's left edge. With scale
  // 2 and region.x = 13 it is 16; a character at x = 14 starts at mask pixel 28, so at column 12
  // of the output, which is byte 1, bit 0x08.
  const int32_t originX = scale * (region.x & ~7), originY = scale * region.y;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + uint64_t{i} * entryBytes;
    if (e[CMP_CE_FLAGS] & CMP_CE_REMOVED) continue;
    const uint8_t c = e[CMP_CE_COLOUR];
    // Colour numbers start at 1. Asking for colour 0 takes every character that was given a colour
    // and leaves out those with none.
    if (colour > 0 ? c != colour : c == 0) continue;
    const int32_t x0 = scale * rdLe16(e + 0), y0 = scale * rdLe16(e + 2);
    const int32_t x1 = scale * (rdLe16(e + 0) + rdLe16(e + 4)), y1 = scale * (rdLe16(e + 2) + rdLe16(e + 6));
    for (int32_t y = y0; y < y1 && y < mask->height; ++y) {
      const int32_t my = y - originY;
      if (my < 0 || my >= outRows) continue;
      for (int32_t x = x0; x < x1 && x < mask->width; ++x) {
        const int32_t mx = x - originX;
        // Just the ink inside the character's box is drawn; parts beyond the output or the mask
        // image are dropped rather than reported.
        if (mx < 0 || mx >= 8 * outStride || !CMP_bit(mask, x, y)) continue;
        out[static_cast<int64_t>(my) * outStride + (mx >> 3)] |= static_cast<uint8_t>(0x80u >> (mx & 7));
      }
    }
  }
}

// Builds the item directly behind the used bytes and commits it last: the link and the used size
// are written after all checks have passed. A failure therefore leaves the used size as it was,
// with a half-written item beyond it, but the caller still has to detach the link.
int32_t CMP_writeMaskItem(uint8_t* daof, uint64_t room, int32_t x, uint32_t link, const IMGDESC* mask) {
  if (mask->format != MOXC_FMT_BILEVEL && mask->format != CMP_FMT_MASK) return CMP_ERR_IMAGE;
  const uint64_t used = DAOF_used(daof);
  if (used + kMaskHeadBytes >= room) return CMP_ERR_FULL;
  uint8_t* item = daof + used;
  std::memset(item, 0, kMaskHeadBytes);
  // Pixel rows begin at a byte border, so the item's x is rounded down the same way; callers may
  // pass the box's unrounded x.
  wrLe16(item + CMP_MI_X, static_cast<uint16_t>(x & ~7));
  wrLe16(item + CMP_MI_ROW_BYTES, static_cast<uint16_t>((mask->width + 7) / 8));
  wrLe16(item + CMP_MI_ROWS, static_cast<uint16_t>(mask->height));
  wrLe16(item + CMP_MI_BITS, CMP_BITS_ONE);
  wrLe16(item + CMP_MI_DPI, static_cast<uint16_t>(mask->xdpi));
  wrLe16(item + CMP_MI_COMPRESSION, CMP_COMPRESS_G4);
  wrLe32(item + CMP_MI_DATA_OFFSET, kMaskDataOffset);
  wrLe16(item + CMP_MI_PALETTE_ENTRIES, kPaletteEntries);
  wrLe16(item + CMP_MI_PALETTE_ORDER, CMP_ORDER_BGR);
  wrLe16(item + CMP_MI_MARK256, kMark256);
  if (mask->format == CMP_FMT_MASK && mask->palette)
    std::memcpy(item + CMP_MI_PALETTE, mask->palette, 6);
  if (!mask->pixels || mask->width < 1 || mask->height < 1) return CMP_ERR_CODER;
  // A DAOF too full for the coded rows is full, whatever the coder would have made of them.
  const uint64_t room16 = (room - used - kMaskHeadBytes) / 2;
  // The coder's output space is counted in 16-bit units, whereas the length it returns is used as
  // bytes below.
  if (room16 < 1) return CMP_ERR_FULL;
  const int32_t length = G4_encodeRows(static_cast<const uint8_t*>(mask->pixels), mask->stride,
                                       mask->width, static_cast<int32_t>(mask->height),
                                       reinterpret_cast<uint16_t*>(item + kMaskHeadBytes),
                                       room16 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(room16));
  if (length == G4_ERR_NO_ROOM) return CMP_ERR_FULL;
  if (length == G4_ERR_WORK) return CMP_ERR_MEMORY;
  if (length < 0) return CMP_ERR_CODER;
  const uint64_t size = kMaskHeadBytes + static_cast<uint64_t>(length);
  // Items are padded with zeros to a multiple of 4, but the size field keeps the unpadded size:
  // 101 coded bytes give size 145 and grown 148. The padding may exceed the room even though the
  // coded rows fitted, hence the second check, which also keeps the used size within its 32-bit
  // field.
  const uint64_t grown = (size + 3) & ~3ull;
  if (used + grown > room || used + grown > 0xFFFFFFFFull) return CMP_ERR_FULL;
  wrLe32(item + CMP_MI_SIZE, static_cast<uint32_t>(size));
  std::memset(item + size, 0, grown - size);
  wrLe32(daof + link + DAOF_B_TYPE, CMP_LINK_MASK);
  wrLe32(daof + link + DAOF_B_BODY, static_cast<uint32_t>(used));
  wrLe32(daof + DAOF_H_USED, static_cast<uint32_t>(used + grown));
  return CMP_OK;
}

int32_t CMP_buildRegionMasks(uint8_t* daof, uint64_t room, void* work, const CMP_IMAGE* mask,
                             uint8_t* record, const uint32_t* options) {
  const uint32_t usedAtEntry = DAOF_used(daof);
  uint32_t firstHook = 0;
  const uint8_t status = record[DAOF_R_COLOUR_STATUS];
  int32_t rc;
  // The whole box is coded when character boxes are not asked for and a single colour will do,
  // either because the region has just one or because the options allow one mask per region.
  // Everything else needs the character list from step 2.
  if (options[CMP_O_CUT_BOXES] == 0 &&
      (status != CMP_STATUS_COLOURS || options[CMP_O_ONE_PER_REGION] == 1)) {
    rc = wholeBoxMask(daof, room, mask, record, &firstHook);
  } else {
    rc = perColourMasks(daof, room, work, mask, record, options, &firstHook);
    // A region without characters is no error: it was marked by perColourMasks and the page goes
    // on.
    if (rc == 1) return 0;
  }
  if (rc == 0) {
    record[DAOF_R_COLOUR_STATUS] = CMP_STATUS_MASKS;
    return 0;
  }
  undo(daof, usedAtEntry, firstHook);
  // Without a mask the page image holds the sole copy of this text, so the region must not be
  // painted out.
  record[DAOF_R_PAINT_OUT] = 0;
  record[DAOF_R_COLOUR_STATUS] = CMP_STATUS_NONE;
  return rc;
}

// The record must lie in this DAOF's table, as its index is worked out from its address. The
// search starts there because CMP_buildMasks goes through the records in order and has already
// dealt with the earlier ones.
int32_t CMP_buildMergedMask(uint8_t* daof, uint64_t room, void* work, const CMP_IMAGE* mask,
                            uint8_t* record, const uint32_t* options) {
  const uint32_t count = DAOF_count(daof);
  const uint32_t self = static_cast<uint32_t>((record - DAOF_record(daof, 0)) / DAOF_RECORD_BYTES);
  uint32_t* listed = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (count - self)));
  if (!listed) return CMP_ERR_MEMORY;
  uint32_t n = 0;
  CMP_BOX u{0, 0, 0, 0};
  int32_t x1 = 0, y1 = 0, owner = -1, ownerY = 0;
  for (uint32_t i = self; i < count && n < kMaxRegions; ++i) {
    const uint8_t* r = DAOF_record(daof, i);
    CMP_BOX b;
    if (!DAOF_isText(DAOF_kind(r)) || r[DAOF_R_COLOUR_STATUS] != CMP_STATUS_ONE_COLOUR ||
        std::memcmp(r + DAOF_R_COLOUR, record + DAOF_R_COLOUR, 3) != 0 || !CMP_recordBox(r, mask, &b))
      continue;
    if (n == 0 || b.x < u.x) u.x = b.x;
    if (n == 0 || b.y < u.y) u.y = b.y;
    // x1 and y1 are the last column and row inside the union, not one past them.
    if (b.x + b.w - 1 > x1) x1 = b.x + b.w - 1;
    if (b.y + b.h - 1 > y1) y1 = b.y + b.h - 1;
    // The topmost region owns the shared item; among equal tops the first in the table wins.
    if (owner < 0 || b.y < ownerY) owner = static_cast<int32_t>(i), ownerY = b.y;
    listed[n++] = i;
  }
  // With no partner to share with, the region takes the ordinary route, which also handles a
  // record whose own box is unusable.
  if (n < 2) {
    std::free(listed);
    return CMP_buildRegionMasks(daof, room, work, mask, record, options);
  }
  const uint32_t usedAtEntry = DAOF_used(daof);
  uint8_t* ownerRecord = DAOF_record(daof, static_cast<uint32_t>(owner));
  uint32_t link = 0, hook = 0;
  int32_t rc = CMP_appendLink(daof, room, ownerRecord, &link, &hook);
  if (rc == 0) {
    // Boxes covering columns 13 to 22 and 40 to 47 give rows of 47 / 8 - 13 / 8 + 1 = 5 bytes, and
    // the second box is copied in at byte 4. Space between the regions stays blank, including any
    // ink there that belongs to neither.
    const int32_t rowBytes = x1 / 8 - u.x / 8 + 1, rows = y1 - u.y + 1;
    uint8_t* tmp = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(rowBytes) * rows, 1));
    if (!tmp) rc = CMP_ERR_MEMORY;
    for (uint32_t k = 0; tmp && k < n; ++k) {
      CMP_BOX b;
      CMP_recordBox(DAOF_record(daof, listed[k]), mask, &b);
      copyBits(mask, b.x, b.y, b.w, b.h, tmp, rowBytes, b.y - u.y, b.x / 8 - u.x / 8);
    }
    if (tmp) {
      uint8_t palette[6];
      const IMGDESC d = maskDescriptor(tmp, rowBytes, 8 * rowBytes, rows, mask->dpi, palette,
                                       record + DAOF_R_COLOUR);
      rc = CMP_writeMaskItem(daof, room, u.x, link, &d);
    }
    std::free(tmp);
  }
  // Every region in the union gets the outcome, not just the owner. The masks status makes
  // CMP_buildMasks skip the others when it reaches them, so their text is not coded twice.
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t* r = DAOF_record(daof, listed[k]);
    r[DAOF_R_COLOUR_STATUS] = rc == 0 ? CMP_STATUS_MASKS : CMP_STATUS_NONE;
  }
  if (rc != 0) undo(daof, usedAtEntry, hook);
  std::free(listed);
  return rc;
}

int32_t CMP_buildMasks(uint8_t* daof, uint64_t room, const CMP_IMAGE* page,
                       const CMP_IMAGE* reference, const CMP_IMAGE* mask, void* work,
                       const uint32_t* options) {
  uint32_t count = 0;
  if (!CMP_daofRecords(daof, room, &count) || !options) return CMP_ERR_DAOF;
  if (!CMP_bilevelUsable(reference) || !CMP_bilevelUsable(mask) || !CMP_pageUsable(page))
    return CMP_ERR_NO_PIXELS;
  BCX_WORK* filter = nullptr;
  int32_t scale = 1;
  // A mask image with pixels of its own may have a higher resolution than the reference; scale
  // then converts reference boxes to mask pixels, in whole steps and never below 1.
  if (mask != reference && mask->pixels != reference->pixels) {
    filter = BCX_alloc(mask->pixels, static_cast<uint32_t>(mask->stride), static_cast<uint32_t>(mask->width));
    if (!filter) return CMP_ERR_MEMORY;
    scale = reference->dpi ? mask->dpi / reference->dpi : 1;
    if (scale < 1) scale = 1;
  }
  int32_t rc = 0;
  // With the value 255 no masks are built, but CMP_paintOut still runs and resets every text
  // region that has no masks.
  if (options[CMP_O_MASKS] != 255) {
    for (uint32_t i = 0; i < count && rc == 0; ++i) {
      uint8_t* r = DAOF_record(daof, i);
      if (!DAOF_isText(DAOF_kind(r))) continue;
      if (filter) {
        CMP_BOX b;
        if (CMP_recordBox(r, reference, &b)) {
          // At 300 and 600 dpi a box at 100, 50 of 40 x 20 becomes 200, 100 of 80 x 40. It is cut
          // off at the mask image's edges and handed over in a blank record in which just the box
          // is filled in; a box with nothing left is not filtered.
          CMP_BOX s{b.x * scale, b.y * scale, b.w * scale, b.h * scale};
          uint8_t scaled[DAOF_RECORD_BYTES] = {};
          if (s.x + s.w > mask->width) s.w = mask->width - s.x;
          if (s.y + s.h > mask->height) s.h = mask->height - s.y;
          wrLe16(scaled + DAOF_R_X, static_cast<uint16_t>(s.x));
          wrLe16(scaled + DAOF_R_Y, static_cast<uint16_t>(s.y));
          wrLe16(scaled + DAOF_R_WIDTH, static_cast<uint16_t>(s.w > 0 ? s.w : 0));
          wrLe16(scaled + DAOF_R_HEIGHT, static_cast<uint16_t>(s.h > 0 ? s.h : 0));
          if (s.w > 0 && s.h > 0) BCX_filterRows(filter, mask->pixels, mask->stride, scaled);
        }
      }
      const uint8_t status = r[DAOF_R_COLOUR_STATUS];
      if (status == CMP_STATUS_MASKS) continue;
      if (status == CMP_STATUS_ONE_COLOUR)
        rc = options[CMP_O_SHARED_MASKS] ? CMP_buildMergedMask(daof, room, work, mask, r, options)
                                         : CMP_buildRegionMasks(daof, room, work, mask, r, options);
      else if (status == CMP_STATUS_COLOURS)
        rc = CMP_buildRegionMasks(daof, room, work, mask, r, options);
      else
        r[DAOF_R_COLOUR_STATUS] = CMP_STATUS_NONE;
    }
  }
  BCX_free(filter);
  // After a failure the page image is left unpainted, so text whose mask is missing has not been
  // wiped from it.
  if (rc != 0) return rc;
  return CMP_paintOut(daof, page, reference, options);
}
