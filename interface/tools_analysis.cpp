// interface/tools_analysis.cpp: the analysis page tools: skew and turn of a host image, and its
// layout (with OCR when the job has it) into the host's DAOF buffer, optionally after turning
// and deskewing a copy of it. They need an open job, whose settings and bound engines they use,
// and write nothing to its output.
//
// Functions: MOXD_spdetect, MOXD_spcreateDAOF, MOXE_spcreateDAOF, JOB_createDaof.
//
// The host's pixels are only read: a page binarised or corrected for the analysis is a copy of
// the library's own, so the DAOF describes the corrected page while the host keeps its image
// (and corrects it, if it wants, with the turn and angle handed out and MOXF_spcorrectNF).
#include <cstdlib>
#include <cstring>

#include "imageprep/correct.h"
#include "imageprep/binarise.h"
#include "imageprep/detect.h"
#include "interface/analysis.h"
#include "interface/intake.h"
#include "interface/job.h"
#include "interface/pagerec_deps.h"
#include "layout/daof.h"
#include "platform/le.h"

namespace {

inline constexpr int32_t ERR_ROOM = -101;
inline constexpr uint32_t BARE_DAOF_BYTES = 64;
inline constexpr uint32_t OPEN_FLAG_BINARISE = 0x1;

bool toolsAllowed() {
  const uint32_t s = JOB_state();
  return s >= JOB_STATE_STORED_PAGES && s <= JOB_STATE_TEXT;
}

// The DAOF of a page that is not analysed: its size and geometry, one record of zeros.
int32_t bareDaof(const IMGDESC* image, DAOF* daof, uint64_t size) {
  if (size == 0) return ANA_ERR_LAYOUT;
  if (!image || !daof || image->xdpi != image->ydpi) return JOB_ERR_ARGUMENT;
  if (size < BARE_DAOF_BYTES) return ERR_ROOM;
  uint8_t* d = DAOF_bytes(daof);
  std::memset(d, 0, BARE_DAOF_BYTES);
  wrLe32(d + DAOF_H_USED, BARE_DAOF_BYTES);
  wrLe16(d + DAOF_H_COUNT, 1);
  wrLe16(d + DAOF_H_WIDTH, static_cast<uint16_t>(image->width));
  wrLe16(d + DAOF_H_HEIGHT, static_cast<uint16_t>(image->height));
  wrLe16(d + DAOF_H_XDPI, static_cast<uint16_t>(image->xdpi));
  return 0;
}

// The detected turn and angle applied to a copy of the page; *page describes the copy, whose
// buffers land in own[]. A failed correction leaves the page as it was.
void correctCopy(IMGDESC* page, uint32_t turn, double angle, uint32_t* analysisFlags,
                 void* own[2]) {
  const uint32_t openFlags = JOB_get().settings.openFlags;
  if (page->format != MOXC_FMT_BILEVEL &&
      ((openFlags & OPEN_FLAG_BINARISE) || !(*analysisFlags & ANA_FLAG_PAIR))) {
    IMGDESC bil{};
    const uint32_t packed = (page->width + 7) / 8;
    if (BIN_toBilevelCopy(page, packed, &bil) == 0) {
      own[0] = bil.pixels;
      *page = bil;
      *analysisFlags &= ~ANA_FLAG_PREPARE;
    }
  }
  IMGDESC corrected{};
  if (DSK_correctImage(page, &corrected, angle, turn, 0) == 0 && corrected.pixels) {
    own[1] = corrected.pixels;
    *page = corrected;
  }
}

// A detection answer that the result of the tool should still carry: the warnings, and a
// failure as warning 104 (the DAOF was made without the detection).
int32_t detectionWarning(int32_t answer) {
  if (answer < 0) return JOB_WARN_DETECTION_FAILED;
  return answer;
}

}  // namespace

int32_t JOB_createDaof(IMGDESC* image, const uint32_t* rect, DAOF* daof, uint64_t size,
                       int32_t ocr, uint32_t flags) {
  IMGDESC analysed{};
  int32_t threshold = 0;
  int32_t rc = ANA_layoutToDaof(image, &analysed, rect, daof, size, flags, &threshold);
  if (rc != 0) return rc;
  if (ocr >= 0) rc = OCR_recognisePage(daof, size, &analysed, ocr);
  if (analysed.pixels && analysed.pixels != image->pixels) std::free(analysed.pixels);
  return rc;
}

extern "C" MOXCV2_API int32_t MOXD_spdetect(IMGDESC* image, uint32_t* turn, double* angle) {
  if (!toolsAllowed()) return JOB_ERR_STATE;
  return ANA_detectOrientation(image, turn, angle, JOB_get().settings.analysisFlags);
}

extern "C" MOXCV2_API int32_t MOXD_spcreateDAOF(IMGDESC* image, const uint32_t* rect, DAOF* daof,
                                                uint64_t size) {
  if (!toolsAllowed()) return JOB_ERR_STATE;
  if (!image || !daof) return JOB_ERR_ARGUMENT;
  if (image->xdpi != image->ydpi) return ANA_ERR_LAYOUT;
  return JOB_createDaof(image, rect, daof, size, static_cast<int32_t>(JOB_pageOcrWord()), 0);
}

extern "C" MOXCV2_API int32_t MOXE_spcreateDAOF(IMGDESC* image, DAOF* daof, uint64_t size,
                                                uint32_t* turn, double* angle, uint32_t flags) {
  const uint32_t options = JOB_currentOptions();
  const bool useTurn = turn && (options & JOB_OPT_DIRECTION);
  const bool useAngle = angle && (options & JOB_OPT_DESKEW);
  if (turn) *turn = 0;
  if (angle) *angle = 0.0;
  if (!toolsAllowed()) return JOB_ERR_STATE;
  int32_t ocr = static_cast<int32_t>(JOB_pageOcrWord());
  uint32_t analysisFlags = JOB_get().settings.analysisFlags;
  if (flags & 1) analysisFlags &= ~ANA_FLAG_PREPARE;
  if (!useTurn && !useAngle) {
    if (ocr < 0) return bareDaof(image, daof, size);
    if (!image || !daof) return JOB_ERR_ARGUMENT;
    return JOB_createDaof(image, nullptr, daof, size, ocr, analysisFlags);
  }
  if (!image || !daof) return JOB_ERR_ARGUMENT;
  uint32_t found = 0;
  double correction = 0.0;
  const int32_t answer = ANA_detectOrientation(image, useTurn ? &found : nullptr,
                                               useAngle ? &correction : nullptr, analysisFlags);
  if (useTurn) *turn = found;
  if (useAngle) *angle = correction;
  const bool usable = answer == 0 || answer == DSK_WARN_NO_SKEW || answer == DSK_WARN_SMALL;
  if (!usable) ocr = -1;
  int32_t rc = 0;
  if (ocr < 0) {
    rc = bareDaof(image, daof, size);
  } else {
    IMGDESC page = *image;
    void* own[2] = {nullptr, nullptr};
    if (found != 0 || correction != 0.0) correctCopy(&page, found, correction, &analysisFlags, own);
    rc = JOB_createDaof(&page, nullptr, daof, size, ocr, analysisFlags);
    std::free(own[0]);
    std::free(own[1]);
  }
  return rc != 0 ? rc : detectionWarning(answer);
}
