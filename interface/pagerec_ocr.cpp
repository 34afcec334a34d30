// interface/pagerec_ocr.cpp: recognised text into a page record: the DAOF that carries the OCR
// results (extended in place when it is the record's last part), and the turning of a DAOF's
// regions with its page before the recognition of a turned page. Called by the page builders.
#include <cstdlib>
#include <cstring>
#include <new>

#include "interface/ocr.h"
#include "interface/pagerec.h"
#include "interface/pagerec_deps.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "readorder/readorder.h"

namespace {

uint8_t* slotOf(uint8_t* rec, uint32_t slot) { return rec + PREC_slotAt(PREC_PAGE_HEADER, slot); }
uint32_t slotField(uint8_t* rec, uint32_t slot, uint32_t field) {
  return rdLe32(slotOf(rec, slot) + field);
}

void setSlot(uint8_t* rec, uint32_t slot, uint32_t kind, uint32_t type, uint32_t offset) {
  uint8_t* s = slotOf(rec, slot);
  wrLe32(s + PREC_S_KIND, kind);
  wrLe32(s + PREC_S_TYPE, type);
  wrLe32(s + PREC_S_OFFSET, offset);
}

struct OcrTarget {
  int32_t candidate = -1;  // slot of the DAOF to extend in place
  uint32_t offset = 0;
  int32_t lastEmpty = -1;
};

// The DAOF to extend is the plain part of slots 1.. with the largest offset, taken only when no
// other part of the record lies behind it (the DAOF grows in place up to the record's end).
int32_t findOcrTarget(uint8_t* rec, uint32_t parts, OcrTarget* t) {
  const uint8_t rotation = rec[PREC_PAGE_HEADER + PREC_P_ROTATION];
  for (uint32_t s = 1; s < parts; ++s) {
    const uint32_t type = slotField(rec, s, PREC_S_TYPE);
    if (type == PREC_SLOT_EMPTY) {
      t->lastEmpty = static_cast<int32_t>(s);
      continue;
    }
    if (type != PREC_SLOT_PLAIN) continue;
    const uint32_t kind = slotField(rec, s, PREC_S_KIND);
    if (kind != PREC_PART_DAOF && kind != PREC_PART_LAYERS) return PREC_ERR_SLOTS;
    // A compact-coded DAOF lies on the page as shown unturned; text of a turned page cannot go in.
    if (kind == PREC_PART_LAYERS && rotation != 0) continue;
    const uint32_t offset = slotField(rec, s, PREC_S_OFFSET);
    if (t->candidate < 0 || offset > t->offset) {
      t->candidate = static_cast<int32_t>(s);
      t->offset = offset;
    }
  }
  if (t->candidate < 0) return 0;
  // Every other part, slot 0's included: cutting the record back must never drop an image.
  for (uint32_t s = 0; s < parts; ++s) {
    if (static_cast<int32_t>(s) == t->candidate) continue;
    if (slotField(rec, s, PREC_S_TYPE) == PREC_SLOT_EMPTY) continue;
    if (slotField(rec, s, PREC_S_OFFSET) > t->offset) {
      t->candidate = -1;
      return 0;
    }
  }
  const uint64_t used = rdLe32(rec + PREC_H_USED);
  if (t->offset < PREC_START_BYTES || static_cast<uint64_t>(t->offset) + DAOF_HEADER_BYTES > used ||
      t->offset + static_cast<uint64_t>(rdLe32(rec + t->offset)) > used)
    return PREC_ERR_SLOTS;
  return 0;
}

void freeImage(IMGDESC* image) {
  std::free(image->pixels);
  image->pixels = nullptr;
  image->palette = nullptr;
}

uint16_t farSide(uint16_t extent, uint16_t pos, uint16_t size) {
  const uint32_t end = static_cast<uint32_t>(pos) + size;
  return end < extent ? static_cast<uint16_t>(extent - end) : 0;
}

struct Box {
  uint16_t x, y, w, h;
};
Box readBox(const uint8_t* r) {
  return Box{rdLe16(r + DAOF_R_X), rdLe16(r + DAOF_R_Y), rdLe16(r + DAOF_R_WIDTH),
             rdLe16(r + DAOF_R_HEIGHT)};
}
void writeBox(uint8_t* r, Box b) {
  wrLe16(r + DAOF_R_X, b.x);
  wrLe16(r + DAOF_R_Y, b.y);
  wrLe16(r + DAOF_R_WIDTH, b.w);
  wrLe16(r + DAOF_R_HEIGHT, b.h);
}

struct TurnRow {
  uint32_t degrees;
  void (*rotate)(uint8_t*, uint16_t, uint16_t);
  bool quarter;  // width and height swap
};
constexpr TurnRow kTurns[] = {
    {90, PREC_rotateRegion90, true},
    {180, PREC_rotateRegion180, false},
    {270, PREC_rotateRegion270, true},
};

}  // namespace

void PREC_rotateRegion90(uint8_t* region, uint16_t width, uint16_t /*height*/) {
  const Box b = readBox(region);
  writeBox(region, Box{b.y, farSide(width, b.x, b.w), b.h, b.w});
}

void PREC_rotateRegion180(uint8_t* region, uint16_t width, uint16_t height) {
  const Box b = readBox(region);
  writeBox(region, Box{farSide(width, b.x, b.w), farSide(height, b.y, b.h), b.w, b.h});
}

void PREC_rotateRegion270(uint8_t* region, uint16_t /*width*/, uint16_t height) {
  const Box b = readBox(region);
  writeBox(region, Box{farSide(height, b.y, b.h), b.x, b.h, b.w});
}

int32_t PREC_turnDaof(DAOF* daof, uint32_t degrees) {
  if (!daof) return PREC_ERR_ARGUMENT;
  uint8_t* d = DAOF_bytes(daof);
  const uint32_t count = DAOF_count(d);
  if (DAOF_recordsEnd(count) > DAOF_used(d)) return PREC_ERR_ARGUMENT;
  const TurnRow* turn = nullptr;
  for (const TurnRow& row : kTurns)
    if (row.degrees == degrees) turn = &row;
  if (!turn) return PREC_ERR_ARGUMENT;
  const uint16_t width = rdLe16(d + DAOF_H_WIDTH);
  const uint16_t height = rdLe16(d + DAOF_H_HEIGHT);
  if (turn->quarter) {
    wrLe16(d + DAOF_H_WIDTH, height);
    wrLe16(d + DAOF_H_HEIGHT, width);
    const uint16_t ydpi = rdLe16(d + DAOF_H_YDPI);
    if (ydpi != 0) {
      wrLe16(d + DAOF_H_YDPI, rdLe16(d + DAOF_H_XDPI));
      wrLe16(d + DAOF_H_XDPI, ydpi);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = DAOF_record(d, i);
    turn->rotate(r, width, height);
    if (turn->quarter && DAOF_isText(DAOF_kind(r)))
      r[DAOF_R_TEXT_DIRECTION] = r[DAOF_R_TEXT_DIRECTION] == 1 ? 2 : 1;
  }
  return 0;
}

int32_t PREC_addOcrResult(PAGEREC* rec, uint64_t size, IMGDESC* bilevel) {
  if (!rec || rdLe32(rec + PREC_H_MAGIC) != PREC_MAGIC) return PREC_ERR_ARGUMENT;
  uint64_t used = rdLe32(rec + PREC_H_USED);
  if (used >= size) return PREC_ERR_ROOM;
  const uint16_t mode = rdLe16(rec + PREC_PAGE_HEADER + PREC_P_MODE);
  if (mode != 0 && (mode < 2 || mode > 4)) return PREC_ERR_ARGUMENT;
  const uint32_t parts = rdLe32(rec + PREC_PAGE_HEADER + PREC_P_PARTS);
  if (parts < 1 || parts > PREC_PARTS_MAX) return PREC_ERR_SLOTS;
  OcrTarget t;
  int32_t rc = findOcrTarget(rec, parts, &t);
  if (rc != 0) return rc;

  uint32_t slot = 0;
  uint32_t newKind = PREC_PART_DAOF_OCR;
  bool compact = false;
  if (t.candidate >= 0) {
    slot = static_cast<uint32_t>(t.candidate);
    used = t.offset;
    wrLe32(rec + PREC_H_USED, static_cast<uint32_t>(used));
    compact = slot == 1 && (mode == 2 || mode == 4);
    if (slotField(rec, slot, PREC_S_KIND) == PREC_PART_LAYERS) newKind = PREC_PART_COMPACT_OCR;
  } else {
    if (t.lastEmpty < 0) return -1;
    slot = static_cast<uint32_t>(t.lastEmpty);
    rc = LAY_makeDaof(bilevel, nullptr, reinterpret_cast<DAOF*>(rec + used), size - used, 0);
    if (rc != 0) return rc;
  }
  DAOF* daof = reinterpret_cast<DAOF*>(rec + used);
  rc = OCR_recognisePage(daof, size - used, bilevel, 0);
  const uint64_t daofBytes = PREC_round4(rdLe32(rec + used));
  const bool fits = daofBytes >= DAOF_HEADER_BYTES && daofBytes <= size - used;
  if (rc == 0 && !fits) rc = PREC_ERR_ROOM;
  // A side text file that failed does not take the page's recognised text with it.
  const bool recognised = rc == 0 || rc == OCR_ERR_SIDE_TEXT;
  if (fits && (recognised || compact)) {
    const uint32_t kind = recognised ? newKind : slotField(rec, slot, PREC_S_KIND);
    setSlot(rec, slot, kind, PREC_SLOT_PLAIN, static_cast<uint32_t>(used));
    wrLe32(rec + PREC_H_USED, static_cast<uint32_t>(used + daofBytes));
    return rc;
  }
  setSlot(rec, slot, PREC_PART_DAOF, PREC_SLOT_EMPTY, 0);
  return rc;
}

int32_t PREC_finishOcr(IMGDESC* analysed, PAGEREC* rec, uint64_t size, DAOF* daof,
                       uint32_t degrees) {
  if (degrees == 0) {
    if (daof) {
      const int32_t rc = PREC_storeDaof(rec, size, daof);
      if (rc != 0) return rc;
    }
    return PREC_addOcrResult(rec, size, analysed);
  }
  if (!daof || !analysed) return PREC_ERR_ARGUMENT;
  if (degrees != 90 && degrees != 180 && degrees != 270) return PREC_ERR_ARGUMENT;
  IMGDESC turned{};
  int32_t rc = DSK_correctImage(analysed, &turned, 0.0, degrees, 0);
  if (rc != 0) return rc;
  if (turned.format != MOXC_FMT_BILEVEL) {
    freeImage(&turned);
    return PREC_ERR_FORMAT;
  }
  uint8_t* work = new (std::nothrow) uint8_t[PREC_ORDER_WORK_BYTES];
  if (!work) {
    freeImage(&turned);
    return PREC_ERR_MEMORY;
  }
  rc = PREC_turnDaof(daof, degrees);
  // As after the layout: a blank page, or one left in layout order for want of work memory, is
  // still the page's DAOF.
  if (rc == 0) {
    const int32_t order = RDO_orderDaof(&turned, 0, work, PREC_ORDER_WORK_BYTES, daof);
    rc = LAY_orderKept(order) ? 0 : order;
  }
  delete[] work;
  if (rc == 0) rc = PREC_storeDaof(rec, size, daof);
  if (rc == 0) rc = PREC_addOcrResult(rec, size, &turned);
  freeImage(&turned);
  return rc;
}
