// interface/intake.h: page intake: the raw-page exports and the JPEG road take a page in, fix its
// resolution, run the rotation step, choose the road by output type and hand the built record
// to the output (JOB_emitPage). The page exports are in interface/intake.cpp and
// interface/intake_jpeg.cpp.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

inline constexpr uint32_t JOB_ANALYSIS_CLEAN = 0x2;
inline constexpr uint32_t JOB_OPT_TURNS = 0x700;      // fixed turn and the turn in the record
inline constexpr uint32_t JOB_OPT_DETECTION = 0x6;    // deskew, direction
inline constexpr int32_t JOB_WARN_DETECTION_FAILED = 104;
inline constexpr int32_t JOB_ERR_PAGE_BUFFER = -1002;
inline constexpr int32_t JOB_ERR_LAYOUT = -1005;
inline constexpr uint64_t JOB_TEXT_PAGE_BYTES = 0x200000;
inline constexpr uint64_t JOB_PAGE_MIN_BYTES = 0x800000;

// Fills a missing resolution and refits a page of more than 200 inches to 16.5 x 11.5 inches;
// 1 when a resolution was filled in or changed, else 0.
uint32_t JOB_fitResolution(int32_t width, int32_t height, uint32_t* xdpi, uint32_t* ydpi);
// Fixed turn, deskew and direction: *turned gets a new image (malloc'd pixels) when the page was
// turned or deskewed; the turn goes to *recordDegrees instead under option 0x100. Status, or
// the warnings 101-104.
// The detector's answer with what was asked of it.
struct JOB_DETECTION {
  int32_t answer;   // 0, a warning 101-104 or other positive value, or a negative failure
  bool askedTurn;   // option 0x4
  bool askedAngle;  // option 0x2
  uint32_t turn;    // degrees, as answered
  double angle;     // correction in radians, as answered
};
// The turn and angle a detection leaves: *turn (the fixed turn on entry) is replaced only by an
// answered direction; *angle is the measured correction or 0. The warning of the rotation step.
int32_t JOB_applyDetection(const JOB_DETECTION* found, uint32_t* turn, double* angle);
int32_t JOB_rotateForOutput(IMGDESC* page, IMGDESC* turned, const uint32_t* rect,
                            uint32_t reserved, uint32_t* recordDegrees);
int32_t JOB_processPage(IMGDESC* page, const uint32_t* rect, uint32_t type,
                        uint32_t languageWord, uint32_t degrees);
// The raw-page road behind MOXC_spmake once the state and descriptor are checked: 0, the
// rotation step's warning (101-104; the page was written with the fixed turn), 1004 (OCR was
// asked and the page was written without recognised text), or an error.
int32_t JOB_addRawPage(const IMGDESC* page);
// The answer for a page that was written: the rotation step's warning, else 1004 when ocrWord
// asked for OCR and the record handed to the output carried no recognised text.
int32_t JOB_pageAnswer(uint32_t ocrWord, int32_t warning);
// The OCR word of a page: the language word with bit 31 set when option 0x1 is off.
uint32_t JOB_pageOcrWord();
// length 0: pathOrData names a file (UTF-16 under option 0x10).
int32_t JOB_addJpeg(const void* pathOrData, uint64_t length);
