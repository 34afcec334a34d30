// interface/intake.cpp: raw pages into the job: MOXC_spmake, MOXC_make and MOXC_exmake check the
// host's records, then the page's resolution is fixed, the rotation step runs and the page goes
// by output type to the encoder or the page builder (interface/pagebuild.h) and on to the output.
//
// Functions: MOXC_spmake, MOXC_make, MOXC_exmake, JOB_fitResolution, JOB_rotateForOutput,
// JOB_processPage, JOB_addRawPage, JOB_pageOcrWord.
//
// The host's pixel buffer is only read: a binarised or turned page lives in a buffer of the
// library's own, which the page's descriptor copy then describes, freed before the call returns.
#include <cstdlib>
#include <cstring>

#include "imageprep/binarise.h"
#include "imageprep/correct.h"
#include "interface/intake.h"
#include "interface/job.h"
#include "interface/pagebuild.h"
#include "interface/analysis.h"

namespace {

inline constexpr uint32_t kU16Max = 0xFFFF;
inline constexpr uint64_t kMaxInches = 200;
inline constexpr uint32_t kDefaultDpi = 96;

bool jobAcceptsPages() {
  const uint32_t s = JOB_state();
  return s >= JOB_STATE_STORED_PAGES && s <= JOB_STATE_TEXT;
}

// A descriptor the pipeline can read without leaving the host's buffer: 0, -104 or -113.
int32_t checkDescriptor(const IMGDESC* page) {
  uint64_t rowBytes = 0;
  uint32_t allowed = 0;
  if (!PREC_formatRow(page->format, page->width, &rowBytes, &allowed)) return PREC_ERR_FORMAT;
  if (!page->pixels || page->width == 0 || page->height == 0) return JOB_ERR_ARGUMENT;
  // The page record keeps sizes and resolutions in 16-bit fields.
  if (page->width > kU16Max || page->height > kU16Max || page->xdpi > kU16Max ||
      page->ydpi > kU16Max)
    return JOB_ERR_ARGUMENT;
  if (page->stride < 0 || static_cast<uint64_t>(page->stride) < rowBytes) return JOB_ERR_ARGUMENT;
  if (page->format == MOXC_FMT_PALETTE4 || page->format == MOXC_FMT_PALETTE8) {
    const uint32_t full = page->format == MOXC_FMT_PALETTE4 ? 16 : 256;
    if (!page->palette || page->paletteColours > full) return JOB_ERR_ARGUMENT;
  }
  return 0;
}

uint32_t fixedTurn(uint32_t options) { return ((options & JOB_OPT_FIXED_TURN) >> 9) * 90; }

uint32_t samplingFlags(uint32_t format, uint32_t smoothing) {
  switch (format) {
    case MOXC_FMT_BILEVEL: return (smoothing & 0x1) ? DSK_CORRECT_BILINEAR : 0;
    case MOXC_FMT_GREY: return (smoothing & 0x2) ? DSK_CORRECT_BILINEAR : 0;
    case MOXC_FMT_COLOUR: return (smoothing & 0x4) ? DSK_CORRECT_BILINEAR : 0;
    default: return DSK_CORRECT_BILINEAR;
  }
}

// Equal resolutions: the page fits 16.5 inches on its long side and 11.5 on its short one.
uint32_t fitEqual(uint64_t width, uint64_t height) {
  const uint64_t longSide = width > height ? width : height;
  const uint64_t shortSide = width > height ? height : width;
  uint64_t d = 2 * longSide / 33;
  if (2 * shortSide > 23 * d) d = 2 * shortSide / 23;
  return static_cast<uint32_t>(d);
}

void fitUnequal(uint64_t w, uint64_t h, uint32_t* xdpi, uint32_t* ydpi) {
  const uint64_t xd = *xdpi, yd = *ydpi;
  uint64_t x = 0, y = 0;
  if (yd * w <= xd * h) {
    y = 2 * h / 33;
    x = y * xd / yd;
    if (23 * y * xd < 2 * w * yd) {
      x = 2 * w / 23;
      y = x * yd / xd;
    }
  } else {
    x = 2 * w / 33;
    y = x * yd / xd;
    if (2 * xd * h > 23 * x * yd) {
      y = 2 * h / 23;
      x = y * xd / yd;
    }
  }
  // A very lopsided pair could truncate to 0 dpi, which no output takes.
  *xdpi = static_cast<uint32_t>(x ? x : 1);
  *ydpi = static_cast<uint32_t>(y ? y : 1);
}

// The page binarised into a buffer of the library's own (text output); the copy describes it.
int32_t binariseForText(IMGDESC* copy, void** own) {
  IMGDESC bilevel;
  const int32_t rc = BIN_toBilevelCopy(copy, (static_cast<uint64_t>(copy->width) + 7) / 8, &bilevel);
  if (rc != 0) return rc;
  *own = bilevel.pixels;
  *copy = bilevel;
  return 0;
}

bool needsTextBinarising(const IMGDESC* page) {
  const JOBSTATE& job = JOB_get();
  const bool textRoad = job.state == JOB_STATE_TEXT ||
                        (job.state == JOB_STATE_DROP && job.outputType == 1);
  const uint32_t flags = job.settings.openFlags;
  return textRoad && (flags & 0x1) && !(flags & 0x4) && page->format != MOXC_FMT_BILEVEL;
}

// Steps 3 to 5 of a raw page on the descriptor copy; *own is the library's pixel buffer and
// *warning the rotation step's warning (101-104), which the host is told with the result.
int32_t processCopy(IMGDESC* copy, void** own, uint32_t ocrWord, int32_t* warning) {
  JOBSTATE& job = JOB_get();
  const uint32_t options = JOB_currentOptions();
  const uint32_t changed = JOB_fitResolution(static_cast<int32_t>(copy->width),
                                             static_cast<int32_t>(copy->height), &copy->xdpi,
                                             &copy->ydpi);
  if (changed) {
    ocrWord |= JOB_LANG_OCR_OFF;
  } else if (job.outputType == 2 && copy->xdpi == copy->ydpi && copy->xdpi >= 151 &&
             (copy->xdpi & 1) && (job.settings.flagsWord & 0x2)) {
    ++copy->xdpi;
    ++copy->ydpi;
  }
  uint32_t degrees = 0;
  if (!changed || (options & JOB_OPT_TURNS)) {
    IMGDESC turned{};
    const int32_t rc = JOB_rotateForOutput(copy, &turned, nullptr, 0, &degrees);
    if (rc < 0) return rc;
    if (rc > 0) {
      ocrWord |= JOB_LANG_OCR_OFF;
      *warning = rc;
    }
    if (turned.pixels) {
      std::free(*own);
      *own = turned.pixels;
      *copy = turned;
    }
  }
  int32_t rc = JOB_processPage(copy, nullptr, job.outputType, ocrWord, degrees);
  if (rc == JOB_ERR_LAYOUT && job.state == JOB_STATE_PDF &&
      (job.outputType == 2 || job.outputType == 3))
    rc = JOB_processPage(copy, nullptr, 0, ocrWord | JOB_LANG_OCR_OFF, degrees);
  return rc;
}

}  // namespace

uint32_t JOB_pageOcrWord() {
  const uint32_t word = JOB_get().languages.languageWord & ~JOB_LANG_OCR_OFF;
  return (JOB_currentOptions() & JOB_OPT_OCR) ? word : word | JOB_LANG_OCR_OFF;
}

uint32_t JOB_fitResolution(int32_t width, int32_t height, uint32_t* xdpi, uint32_t* ydpi) {
  uint32_t changed = 0;
  if (*xdpi == 0 && *ydpi == 0) {
    *xdpi = *ydpi = kDefaultDpi;
    changed = 1;
  } else if (*xdpi == 0) {
    *xdpi = *ydpi;
    changed = 1;
  } else if (*ydpi == 0) {
    *ydpi = *xdpi;
    changed = 1;
  }
  const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
  const uint64_t h = height > 0 ? static_cast<uint64_t>(height) : 0;
  if (w <= kMaxInches * *xdpi && h <= kMaxInches * *ydpi) return changed;
  if (*xdpi == *ydpi) {
    const uint32_t d = fitEqual(w, h);
    *xdpi = *ydpi = d ? d : 1;
  } else {
    fitUnequal(w, h, xdpi, ydpi);
  }
  return 1;
}

int32_t JOB_applyDetection(const JOB_DETECTION* found, uint32_t* turn, double* angle) {
  *angle = 0.0;
  // Nothing was measured: the detector may leave any value behind (its start value is pi).
  if (found->answer < 0) return JOB_WARN_DETECTION_FAILED;
  const int32_t rc = found->answer;
  // Only an answered direction replaces the fixed turn (the detector asks it after a skew that
  // was not measured, 101 and 102, too).
  if (found->askedTurn && (rc == 0 || rc == 101 || rc == 102) && found->turn % 90 == 0 &&
      found->turn < 360)
    *turn = found->turn;
  // The skew counts only where it was measured: 0, and 103 (direction undetermined).
  if (found->askedAngle && (rc == 0 || rc == 103)) *angle = found->angle;
  return (rc == 0 || rc == 101 || rc == 102) ? 0 : rc;
}

int32_t JOB_rotateForOutput(IMGDESC* page, IMGDESC* turned, const uint32_t* /*rect*/,
                            uint32_t /*reserved*/, uint32_t* recordDegrees) {
  if (turned) turned->pixels = nullptr;
  if (recordDegrees) *recordDegrees = 0;
  if (!page || !turned || !recordDegrees) return JOB_ERR_ARGUMENT;
  const JOBSTATE& job = JOB_get();
  uint32_t options = JOB_currentOptions();
  if (page->format == MOXC_FMT_PALETTE4) options &= ~JOB_OPT_DESKEW;
  uint32_t turn = fixedTurn(options);
  int32_t warning = 0;
  double angle = 0.0;
  if (options & JOB_OPT_DETECTION) {
    uint32_t detected = 0;
    double measured = 0.0;
    const bool askTurn = (options & JOB_OPT_DIRECTION) != 0;
    const bool askAngle = (options & JOB_OPT_DESKEW) != 0;
    const int32_t rc = ANA_detectOrientation(page, askTurn ? &detected : nullptr,
                                             askAngle ? &measured : nullptr,
                                             job.settings.analysisFlags);
    const JOB_DETECTION found{rc, askTurn, askAngle, detected, measured};
    warning = JOB_applyDetection(&found, &turn, &angle);
  }
  if (options & JOB_OPT_PDF_ROTATION) {
    *recordDegrees = turn;
    turn = 0;
  }
  if (turn == 0 && angle == 0.0) return warning;
  const int32_t rc = DSK_correctImage(page, turned, angle, turn,
                                      samplingFlags(page->format, job.smoothingMask));
  if (rc != 0) {
    turned->pixels = nullptr;
    return rc;
  }
  return warning;
}

int32_t JOB_processPage(IMGDESC* page, const uint32_t* rect, uint32_t type,
                        uint32_t languageWord, uint32_t degrees) {
  if (!page) return JOB_ERR_ARGUMENT;
  JOBSTATE& job = JOB_get();
  if (job.state == JOB_STATE_TEXT) type = 1;
  const bool plainOnly = page->xdpi != page->ydpi || page->format == MOXC_FMT_BILEVEL ||
                         page->format == MOXC_FMT_PALETTE4 || page->format == MOXC_FMT_PALETTE8;
  if ((type == 2 || type == 3) && plainOnly) type = 0;
  if (type > 3) return JOB_ERR_ARGUMENT;
  if (type == 0) {
    PREC_ENCODED enc{};
    int32_t rc = PREC_encodeImage(page, &job.settings, &enc);
    if (rc != 0) return rc;
    rc = PREC_buildFromStream(enc.buffer + enc.offset, enc.length, 0,
                              static_cast<uint16_t>(enc.kind), page, 0, enc.buffer, enc.size,
                              languageWord, &job.settings, degrees);
    if (rc == 0) rc = JOB_emitPage(enc.buffer, enc.size);
    std::free(enc.buffer);
    return rc;
  }
  const uint64_t area = static_cast<uint64_t>(page->height) * static_cast<uint32_t>(page->stride);
  uint64_t size = JOB_TEXT_PAGE_BYTES;
  if (type != 1) {
    uint64_t estimate = area;
    if (page->format == MOXC_FMT_GREY) estimate = type == 2 ? area / 32 : area / 4;
    if (page->format == MOXC_FMT_COLOUR) estimate = type == 2 ? area / 32 : (2 * area / 3) / 4;
    size = estimate + JOB_TEXT_PAGE_BYTES;
    if (size < JOB_PAGE_MIN_BYTES) size = JOB_PAGE_MIN_BYTES;
  }
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!buffer) return JOB_ERR_PAGE_BUFFER;
  const bool ocr = !(languageWord & JOB_LANG_OCR_OFF);
  const uint32_t keepCopy = (type == 1 && !ocr) ? 0 : 1;
  int32_t rc = PREC_buildPage(page, rect, buffer, size, type, keepCopy, degrees, languageWord,
                              &job.settings);
  if (rc == 0) rc = JOB_emitPage(buffer, size);
  std::free(buffer);
  return rc;
}

int32_t JOB_pageAnswer(uint32_t ocrWord, int32_t warning) {
  // Recognition is best effort inside the page (a resolution that had to be filled in, a failed
  // analysis or engine leave the page without text), but the host that asked for it is told.
  // A detection warning comes first: it already means that OCR was switched off.
  if (warning == 0 && !(ocrWord & JOB_LANG_OCR_OFF) && !JOB_get().emittedText)
    return JOB_WARN_PAGE_WITHOUT_TEXT;
  return warning;
}

int32_t JOB_addRawPage(const IMGDESC* page) {
  JOBSTATE& job = JOB_get();
  const uint32_t savedFlags = job.settings.analysisFlags;
  const uint32_t ocrWord = JOB_pageOcrWord();
  job.emittedText = 0;
  IMGDESC copy = *page;
  void* own = nullptr;
  int32_t rc = 0;
  int32_t warning = 0;
  if (needsTextBinarising(&copy)) {
    rc = binariseForText(&copy, &own);
    job.settings.analysisFlags &= ~JOB_ANALYSIS_CLEAN;
  }
  if (rc == 0) rc = processCopy(&copy, &own, ocrWord, &warning);
  std::free(own);
  job.settings.analysisFlags = savedFlags;
  if (rc < 0) return JOB_mapOutputError(rc);
  // The page is in the output; a detection that failed on the way is the host's to know, and
  // so is text that was asked for and did not come.
  return rc > 0 ? rc : JOB_pageAnswer(ocrWord, warning);
}

extern "C" MOXCV2_API int32_t MOXC_spmake(IMGDESC* page) {
  if (!jobAcceptsPages()) return JOB_ERR_STATE;
  if (!page) return JOB_ERR_ARGUMENT;
  const int32_t rc = checkDescriptor(page);
  if (rc != 0) return rc;
  return JOB_addRawPage(page);
}

extern "C" MOXCV2_API int32_t MOXC_make(MAKEREC* record, const uint32_t* /*rect*/) {
  if (!record) return MOXC_spmake(nullptr);
  static constexpr uint32_t kFormats[] = {MOXC_FMT_BILEVEL, MOXC_FMT_GREY, MOXC_FMT_COLOUR};
  if (record->kind < 1 || record->kind > 3) return JOB_ERR_ARGUMENT;
  if (record->stride > 0x7FFFFFFFu) return JOB_ERR_ARGUMENT;
  IMGDESC page{};
  page.pixels = record->pixels;
  page.stride = static_cast<int32_t>(record->stride);
  page.width = record->width;
  page.height = record->height;
  page.xdpi = page.ydpi = record->dpi;
  page.format = kFormats[record->kind - 1];
  return MOXC_spmake(&page);
}

// bits 1: marker set and no palette; 4: palette of at most 16; 8: palette of at most 256, or
// no palette and marker 0 (grey); 24: colour.
static int32_t exmakeFormat(const EXMAKEREC* r, uint32_t* format) {
  switch (r->bitsPerPixel) {
    case 1:
      if (r->marker == 0 || r->palette) return JOB_ERR_ARGUMENT;
      *format = MOXC_FMT_BILEVEL;
      return 0;
    case 4:
      if (!r->palette || r->paletteColours > 16) return JOB_ERR_ARGUMENT;
      *format = MOXC_FMT_PALETTE4;
      return 0;
    case 8:
      if (r->palette) {
        if (r->paletteColours > 256) return JOB_ERR_ARGUMENT;
        *format = MOXC_FMT_PALETTE8;
        return 0;
      }
      if (r->marker != 0) return JOB_ERR_ARGUMENT;
      *format = MOXC_FMT_GREY;
      return 0;
    case 24: *format = MOXC_FMT_COLOUR; return 0;
    default: return JOB_ERR_ARGUMENT;
  }
}

extern "C" MOXCV2_API int32_t MOXC_exmake(EXMAKEREC* record) {
  if (!record) return JOB_ERR_ARGUMENT;
  uint32_t format = 0;
  const int32_t rc = exmakeFormat(record, &format);
  if (rc != 0) return rc;
  if (record->stride > 0x7FFFFFFFu) return JOB_ERR_ARGUMENT;
  IMGDESC page{};
  page.pixels = record->pixels;
  page.stride = static_cast<int32_t>(record->stride);
  page.width = record->width;
  page.height = record->height;
  page.xdpi = page.ydpi = record->dpi;
  page.format = format;
  page.paletteColours = record->paletteColours;
  page.palette = record->palette;
  return MOXC_spmake(&page);
}
