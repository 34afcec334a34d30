// interface/tools_ocr.cpp: the one-rectangle OCR tool: the host's rectangle of the host's image
// becomes a two-record DAOF in the host's buffer, and the open job's engines fill in its text.
#include <cstdlib>
#include <cstring>

#include "imageprep/binarise.h"
#include "interface/job.h"
#include "interface/moxcv2.h"
#include "interface/ocr.h"
#include "layout/daof.h"
#include "platform/le.h"

namespace {

inline constexpr uint32_t EXEC_DAOF_BYTES = DAOF_HEADER_BYTES + 2 * DAOF_RECORD_BYTES;  // 112

bool jobOpen() {
  const uint32_t s = JOB_state();
  return s >= JOB_STATE_STORED_PAGES && s <= JOB_STATE_TEXT;
}

// The page record and one text record of the host's rectangle (x, y, width, height).
void writeDaof(uint8_t* d, const IMGDESC* image, const uint16_t* rect, uint8_t direction) {
  DAOF_writePageOnly(d, EXEC_DAOF_BYTES, static_cast<uint16_t>(image->width),
                     static_cast<uint16_t>(image->height), static_cast<uint16_t>(image->xdpi));
  std::memset(d + DAOF_PAGE_ONLY_BYTES, 0, DAOF_RECORD_BYTES);
  wrLe32(d + DAOF_H_USED, EXEC_DAOF_BYTES);
  wrLe16(d + DAOF_H_COUNT, 2);
  d[DAOF_H_MARK12] = 0;  // the mark is the layout engine's
  wrLe16(DAOF_record(d, 0) + DAOF_R_AREA_CHILDREN, 1);
  uint8_t* text = DAOF_record(d, 1);
  wrLe16(text + DAOF_R_ID, 2);
  wrLe16(text + DAOF_R_X, rect[0]);
  wrLe16(text + DAOF_R_Y, rect[1]);
  wrLe16(text + DAOF_R_WIDTH, rect[2]);
  wrLe16(text + DAOF_R_HEIGHT, rect[3]);
  wrLe16(text + DAOF_R_KIND, DAOF_KIND_TEXT);
  wrLe16(text + DAOF_R_PARENT, 1);  // the page is its container
  text[DAOF_R_TEXT_DIRECTION] = direction;
}

bool binarisable(uint32_t format) {
  return format == MOXC_FMT_GREY || format == MOXC_FMT_COLOUR || format == MOXC_FMT_PALETTE4 ||
         format == MOXC_FMT_PALETTE8;
}

// Grey, colour and palette pages binarised into rows of whole 32-bit words.
int32_t binarisePage(const IMGDESC* image, IMGDESC* bilevel) {
  const int32_t rc = BIN_toBilevelCopy(image, (static_cast<uint64_t>(image->width) + 31) / 32 * 4, bilevel);
  return rc == -1 ? OCR_ERR_FORMAT : rc;
}

}  // namespace

extern "C" MOXCV2_API int32_t MOXD_execOCR(IMGDESC* image, const uint16_t rect[4], DAOF* daof,
                                           uint64_t size, int32_t direction) {
  if (!image || !rect || !daof) return OCR_ERR_ARGUMENT;
  if (size < EXEC_DAOF_BYTES) return OCR_ERR_ROOM;
  if (!jobOpen()) return JOB_ERR_STATE;
  if (direction < 0 || direction > 2) return OCR_ERR_ARGUMENT;
  // A rectangle the engines could not read inside the image is refused, not recognised as empty.
  if (rect[2] == 0 || rect[3] == 0 || uint32_t{rect[0]} + rect[2] > image->width ||
      uint32_t{rect[1]} + rect[3] > image->height)
    return OCR_ERR_ARGUMENT;
  if (image->format != MOXC_FMT_BILEVEL && !binarisable(image->format)) return OCR_ERR_FORMAT;
  if (image->width > 0xFFFF || image->height > 0xFFFF) return OCR_ERR_ARGUMENT;
  writeDaof(DAOF_bytes(daof), image, rect, direction == 2 ? 2 : 1);
  IMGDESC bilevel = *image;
  if (image->format != MOXC_FMT_BILEVEL) {
    const int32_t rc = binarisePage(image, &bilevel);
    if (rc != 0) return rc;
  }
  int32_t rc = OCR_recognisePage(daof, size, &bilevel, 0);
  if (bilevel.pixels != image->pixels) std::free(bilevel.pixels);
  const OCRLANG& lang = JOB_get().languages;
  if (rc == 0 && lang.code1 == 0 && lang.code2 == 0) rc = JOB_WARN_LANGUAGE;
  return rc;
}
