// interface/pagebuild_modes.cpp: page records by page mode: analysis only (1), compact pages
// (2: a compact-coded DAOF with text masks over a JPEG background) and colour layers (3), built
// from the page image with the layout driver, the compact composer and the colour separator;
// the recognised text goes in last. Page intake calls PREC_buildPage; the record goes to output.
//
// Functions: PREC_buildPage, PREC_compressCompact, PREC_addColourLayers.
//
// Records so built: mode 1 has the DAOF with results in slot 2 with OCR, and a page-only DAOF
// there when it has no DAOF of its own (OCR off, or analysis or recognition failed);
// mode 2 the compact-coded DAOF in slot 1 (kind 2) and, with OCR, the ordered DAOF with results
// in slot 2; mode 3 the colour layers in slot 0 and, with OCR, the DAOF with results in slot 2.
#include <cstdlib>
#include <cstring>

#include "compose/compose.h"
#include "compose/csep.h"
#include "compose/cmp.h"
#include "interface/pagebuild.h"
#include "interface/pagerec_deps.h"
#include "interface/analysis.h"
#include "layout/daof.h"
#include "platform/le.h"

namespace {

inline constexpr uint32_t kStripRows = 32;
inline constexpr uint32_t kOtherSlots[] = {0, 2};

uint8_t* slotOf(uint8_t* rec, uint32_t slot) { return rec + PREC_slotAt(PREC_PAGE_HEADER, slot); }
uint32_t slotField(uint8_t* rec, uint32_t slot, uint32_t field) {
  return rdLe32(slotOf(rec, slot) + field);
}
uint16_t recordMode(const uint8_t* rec) { return rdLe16(rec + PREC_PAGE_HEADER + PREC_P_MODE); }
bool hasMagic(const uint8_t* rec) { return rdLe32(rec + PREC_H_MAGIC) == PREC_MAGIC; }

CMP_IMAGE cmpImage(const IMGDESC* image, uint32_t colour) {
  return CMP_IMAGE{static_cast<uint8_t*>(image->pixels), image->stride,
                   static_cast<int32_t>(image->width), static_cast<int32_t>(image->height),
                   static_cast<int32_t>(image->xdpi), colour};
}

uint32_t sourceColour(uint32_t format) {
  if (format == MOXC_FMT_GREY) return CMP_COLOUR_GREY;
  if (format == MOXC_FMT_COLOUR) return CMP_COLOUR_BGR;
  return 0;
}

// The rows of an image in a buffer of the library's own (same stride), or null.
uint8_t* copyRows(const IMGDESC* image) {
  const uint64_t bytes = static_cast<uint64_t>(image->height) * static_cast<uint32_t>(image->stride);
  uint8_t* p = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
  if (p) std::memcpy(p, image->pixels, bytes);
  return p;
}

void freePixels(IMGDESC* image) {
  std::free(image->pixels);
  image->pixels = nullptr;
}

// What PREC_buildPage keeps beside the record while the compact coding changes both in place.
struct PageCopies {
  IMGDESC analysed{};
  uint8_t* daof = nullptr;
  uint8_t* pixels = nullptr;
};

void releaseCopies(PageCopies* c, const IMGDESC* image) {
  if (c->analysed.pixels && c->analysed.pixels != image->pixels) freePixels(&c->analysed);
  std::free(c->daof);
  std::free(c->pixels);
  *c = PageCopies{};
}

// Copies of the DAOF (its used bytes) and of the analysed image's rows; false without memory.
bool takeCopies(PageCopies* c, const uint8_t* daof) {
  const uint32_t used = DAOF_used(daof);
  c->daof = static_cast<uint8_t*>(std::malloc(used ? used : 1));
  c->pixels = copyRows(&c->analysed);
  if (!c->daof || !c->pixels) return false;
  std::memcpy(c->daof, daof, used);
  return true;
}

int32_t compactPart(PAGEREC* rec, uint64_t size, IMGDESC* image, uint8_t* daof,
                    PageCopies* copies, MODESET* settings) {
  if (!daof) return PREC_ERR_ARGUMENT;
  if (rdLe32(rec + PREC_H_USED) >= size) return PREC_ERR_ROOM;
  if (!hasMagic(rec)) return PREC_ERR_ARGUMENT;
  if (recordMode(rec) != 2 && recordMode(rec) != 4) return PREC_ERR_SLOTS;
  int32_t rc = PREC_putPart(rec, size, 1, copies->daof ? copies->daof : daof);
  if (rc != 0) return rc;
  PREC_COMPACTREQ request{};
  request.quality = settings->secondQuality;
  request.halve = image->xdpi >= 150 && (settings->flagsWord & 0x2) ? 1 : 0;
  return PREC_compressCompact(rec, size, image, &copies->analysed, &request);
}

// Bytes 32..35 of the text records point into the composer's work area, gone after the page.
void clearCharBoxes(uint8_t* daof) {
  const uint32_t count = DAOF_count(daof);
  if (DAOF_recordsEnd(count) > DAOF_used(daof)) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    const uint16_t kind = DAOF_kind(r);
    if (DAOF_isText(kind) || kind == 11) wrLe32(r + DAOF_R_TEXT_CHARBOXES, 0);
  }
}

// Steps 2 to 4 of the composer; false when the DAOF must fall back to the page only.
bool composeText(uint8_t* daof, uint64_t room, const CMP_IMAGE* page, const CMP_IMAGE* bil,
                 const uint32_t* options) {
  void* work = std::calloc(1, CMP_WORK_BYTES);
  if (!work) return false;
  bool sound = true;
  const int32_t seg = CMP_segmentRegions(daof, room, bil, work);
  if (seg < 0) sound = false;
  if (seg == 0) {
    const int32_t colours = CMC_assignTextColours(daof, room, page, bil, work);
    if (colours < 0) sound = false;
    if (colours >= 0 && CMP_buildMasks(daof, room, page, bil, bil, work, options) < 0)
      sound = false;
    clearCharBoxes(daof);
  }
  std::free(work);
  return sound;
}

void writePageOnlyDaof(uint8_t* daof, const IMGDESC* image) {
  std::memset(daof, 0, DAOF_PAGE_ONLY_BYTES);
  wrLe32(daof + DAOF_H_USED, DAOF_PAGE_ONLY_BYTES);
  wrLe16(daof + DAOF_H_COUNT, 1);
  wrLe16(daof + DAOF_H_WIDTH, static_cast<uint16_t>(image->width));
  wrLe16(daof + DAOF_H_HEIGHT, static_cast<uint16_t>(image->height));
  wrLe16(daof + DAOF_H_XDPI, static_cast<uint16_t>(image->xdpi));
  daof[DAOF_H_MARK12] = 3;
  uint8_t* r = daof + DAOF_HEADER_BYTES;
  wrLe16(r + DAOF_R_ID, 1);
  wrLe16(r + DAOF_R_WIDTH, static_cast<uint16_t>(image->width));
  wrLe16(r + DAOF_R_HEIGHT, static_cast<uint16_t>(image->height));
  wrLe16(r + DAOF_R_KIND, DAOF_KIND_AREA);
  wrLe16(r + DAOF_R_AREA_CHILDREN, 1);
}

// An analysis-only page has no image part; without a DAOF of its own it would reach the PDF
// writer with no size at all. The page-only DAOF carries the page's size and resolutions (the y
// resolution only where it differs, as the writers read it) and no region to write.
int32_t keepPageSize(PAGEREC* rec, uint64_t size, const IMGDESC* image) {
  for (uint32_t s = 0; s < PREC_PARTS_MAX; ++s)
    if (slotField(rec, s, PREC_S_TYPE) != PREC_SLOT_EMPTY) return 0;
  uint8_t daof[DAOF_PAGE_ONLY_BYTES];
  writePageOnlyDaof(daof, image);
  if (image->ydpi != image->xdpi) wrLe16(daof + DAOF_H_YDPI, static_cast<uint16_t>(image->ydpi));
  return PREC_storeDaof(rec, size, reinterpret_cast<DAOF*>(daof));
}

// Slot 1's DAOF: made when empty, else it must be the record's newest part. Its offset, or 0.
int32_t compactDaof(PAGEREC* rec, uint64_t size, IMGDESC* bilevel, uint32_t* offset) {
  if (slotField(rec, 1, PREC_S_TYPE) == PREC_SLOT_EMPTY) {
    const uint32_t used = rdLe32(rec + PREC_H_USED);
    int32_t rc = LAY_makeDaof(bilevel, nullptr, reinterpret_cast<DAOF*>(rec + used), size - used,
                              0);
    if (rc == 0) rc = PREC_putPart(rec, size, 1, rec + used);
    if (rc != 0) return rc;
  } else if (slotField(rec, 1, PREC_S_TYPE) == PREC_SLOT_PLAIN) {
    const uint32_t own = slotField(rec, 1, PREC_S_OFFSET);
    for (const uint32_t s : kOtherSlots) {
      if (slotField(rec, s, PREC_S_TYPE) != PREC_SLOT_EMPTY && slotField(rec, s, PREC_S_OFFSET) > own)
        return PREC_ERR_SLOTS;
    }
  } else {
    return PREC_ERR_SLOTS;
  }
  *offset = slotField(rec, 1, PREC_S_OFFSET);
  const uint32_t used = rdLe32(rec + PREC_H_USED);
  if (*offset < PREC_START_BYTES || static_cast<uint64_t>(*offset) + DAOF_PAGE_ONLY_BYTES > size ||
      *offset + static_cast<uint64_t>(rdLe32(rec + *offset)) > used)
    return PREC_ERR_SLOTS;
  return 0;
}

void fillCompactOptions(uint32_t* o, uint32_t mode, const PREC_COMPACTREQ* request) {
  std::memset(o, 0, CMP_OPTION_WORDS * sizeof(uint32_t));
  if (mode != 2) return;
  o[CMP_O_SHARED_MASKS] = 1;
  o[CMP_O_BACKGROUND] = 4;
  o[CMP_O_HALVE] = request->halve;
  o[CMP_O_QUALITY] = request->quality;
  o[CMP_O_MASKS] = 2;
  o[CMP_O_RESERVED9] = 255;
}

}  // namespace

int32_t PREC_compressCompact(PAGEREC* rec, uint64_t size, IMGDESC* source, IMGDESC* bilevel,
                             const PREC_COMPACTREQ* request) {
  if (!rec || !source || !bilevel || !request) return PREC_ERR_ARGUMENT;
  if (rdLe32(rec + PREC_H_USED) >= size) return PREC_ERR_ROOM;
  if (!hasMagic(rec)) return PREC_ERR_ARGUMENT;
  const uint16_t mode = recordMode(rec);
  if (mode != 2 && mode != 4) return PREC_ERR_ARGUMENT;
  const uint32_t colour = sourceColour(source->format);
  if (colour == 0 || bilevel->format != MOXC_FMT_BILEVEL) return PREC_ERR_FORMAT;
  if (!source->pixels || !bilevel->pixels) return PREC_ERR_ARGUMENT;
  uint32_t offset = 0;
  int32_t rc = compactDaof(rec, size, bilevel, &offset);
  if (rc != 0) return rc;
  uint8_t* daof = rec + offset;
  const uint64_t room = size - offset;
  CMP_OPTIONS options;
  fillCompactOptions(options, mode, request);
  // The composer paints the text out of the page image and may halve it in place: it works on a
  // copy of the library's own, never on the host's pixels.
  CMP_IMAGE page = cmpImage(source, colour);
  page.pixels = copyRows(source);
  if (!page.pixels) return PREC_ERR_MEMORY;
  const CMP_IMAGE bil = cmpImage(bilevel, CMP_COLOUR_BILEVEL);
  rc = CMP_screenRegions(&bil, daof, &page);
  if (rc == 0 && !composeText(daof, room, &page, &bil, options)) {
    if (room <= DAOF_PAGE_ONLY_BYTES) rc = PREC_ERR_ROOM;
    else writePageOnlyDaof(daof, bilevel);
  }
  if (rc == 0) rc = CMP_buildBackground(daof, room, &page, options);
  std::free(page.pixels);
  if (rc != 0) return rc;
  // The DAOF may have shrunk (page-only fallback): the used size is recomputed from it.
  const uint64_t daofBytes = PREC_round4(DAOF_used(daof));
  if (daofBytes < DAOF_HEADER_BYTES || daofBytes > room) return PREC_ERR_ROOM;
  wrLe32(slotOf(rec, 1) + PREC_S_KIND, PREC_PART_LAYERS);
  wrLe32(rec + PREC_H_USED, static_cast<uint32_t>(offset + daofBytes));
  return 0;
}

int32_t PREC_addColourLayers(PAGEREC* rec, uint64_t size, IMGDESC* image, MODESET* settings) {
  if (!rec || !image || !settings) return PREC_ERR_ARGUMENT;
  const uint64_t used = rdLe32(rec + PREC_H_USED);
  if (used >= size) return PREC_ERR_ROOM;
  if (!hasMagic(rec)) return PREC_ERR_ARGUMENT;
  if (recordMode(rec) != 3 || slotField(rec, 0, PREC_S_TYPE) != PREC_SLOT_EMPTY)
    return PREC_ERR_SLOTS;
  CSEP_CUBE cube;
  CSEP_initCube(&cube);
  const uint32_t colour = sourceColour(image->format);
  CMP_IMAGE source = cmpImage(image, colour);
  // A colour page is folded into an index image of the library's own, strip by strip; the
  // separator then works on that index (a grey page it indexes itself, reading it only).
  uint8_t* index = nullptr;
  if (colour == CMP_COLOUR_BGR) {
    index = static_cast<uint8_t*>(std::malloc(static_cast<uint64_t>(image->width) * image->height));
    if (!index) return PREC_ERR_MEMORY;
    CSEP_ACCUM accum;
    CSEP_startAccum(&accum, index, static_cast<int32_t>(image->width),
                    static_cast<int32_t>(image->height), static_cast<int32_t>(image->xdpi));
    const uint8_t* px = static_cast<const uint8_t*>(image->pixels);
    for (uint32_t y = 0; y < image->height; y += kStripRows) {
      const uint32_t rows = image->height - y < kStripRows ? image->height - y : kStripRows;
      const CSEP_STRIP strip{px + static_cast<uint64_t>(y) * static_cast<uint32_t>(image->stride),
                             image->stride, static_cast<int32_t>(image->width),
                             static_cast<int32_t>(rows)};
      if (CSEP_accumulateStrip(&strip, &accum, &cube) != 0) {
        std::free(index);
        return PREC_ERR_ARGUMENT;
      }
    }
    source = accum.image;
  }
  const uint64_t maskBytes = static_cast<uint64_t>((image->width + 7) / 8) * image->height;
  uint8_t* mask = static_cast<uint8_t*>(std::calloc(maskBytes ? maskBytes : 1, 1));
  if (!mask) {
    std::free(index);
    return PREC_ERR_MEMORY;
  }
  int32_t rc = CSEP_separate(rec + used, size - used, &source, &cube, settings->colourLevel, mask);
  if (rc == 0) {
    const uint64_t bytes = PREC_round4(rdLe32(rec + used));
    if (bytes < 4 || bytes > size - used) {
      rc = PREC_ERR_ROOM;
    } else {
      wrLe32(slotOf(rec, 0) + PREC_S_KIND, PREC_PART_LAYERS);
      wrLe32(slotOf(rec, 0) + PREC_S_TYPE, PREC_SLOT_PLAIN);
      wrLe32(slotOf(rec, 0) + PREC_S_OFFSET, static_cast<uint32_t>(used));
      wrLe32(rec + PREC_H_USED, static_cast<uint32_t>(used + bytes));
    }
  }
  std::free(mask);
  std::free(index);
  return rc;
}

int32_t PREC_buildPage(IMGDESC* image, const uint32_t* rect, PAGEREC* rec, uint64_t size,
                       uint32_t mode, uint32_t keepCopy, uint32_t degrees, uint32_t languageWord,
                       MODESET* settings) {
  if (!image || !rec || !settings || mode < 1 || mode > 3) return PREC_ERR_ARGUMENT;
  bool ocr = !(languageWord & JOB_LANG_OCR_OFF);
  int32_t rc = PREC_init(rec, size, mode == 1 ? 0 : mode);
  if (rc == 0) rc = PREC_setRotation(rec, degrees);
  if (rc != 0) return rc;
  PageCopies copies;
  uint8_t* daof = nullptr;
  if (mode == 2 || ocr) {
    uint8_t* at = rec + PREC_START_BYTES;
    int32_t threshold = 0;
    rc = ANA_layoutToDaof(image, &copies.analysed, rect, reinterpret_cast<DAOF*>(at),
                          size - PREC_START_BYTES, settings->analysisFlags, &threshold);
    if (rc != 0) {
      releaseCopies(&copies, image);
      if (mode == 2) return rc;
      ocr = false;
    } else {
      daof = at;
      if (keepCopy && ocr && !takeCopies(&copies, daof)) {
        releaseCopies(&copies, image);
        return PREC_ERR_MEMORY;
      }
    }
  }
  rc = 0;
  if (mode == 2) rc = compactPart(rec, size, image, daof, &copies, settings);
  if (mode == 3) rc = PREC_addColourLayers(rec, size, image, settings);
  if (rc == 0 && ocr) {
    IMGDESC analysed = copies.analysed;
    if (copies.pixels) analysed.pixels = copies.pixels;
    PREC_finishOcr(&analysed, rec, size,
                   reinterpret_cast<DAOF*>(copies.daof ? copies.daof : daof), degrees);
  }
  if (mode == 1) {
    rc = keepPageSize(rec, size, image);
    wrLe16(rec + PREC_PAGE_HEADER + PREC_P_MODE, 1);
  }
  releaseCopies(&copies, image);
  return rc;
}
