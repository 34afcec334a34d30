// imageprep/detect.cpp: skew and turn of a page. A page with equal resolutions in; the
// correction angle and the turn out, for the rotation step and the detection tool.
//
// Functions: DSK_detect, DSK_skewAndDirection.
//
// Method. A one-bit working copy W gets the page's edge image (one-bit pages) or its bilevel
// image (grey, colour), on which the skew is estimated a first time. The text regions found by
// the two layout analyses (imageprep/detect_pair.cpp) are then redrawn alone, dark on light,
// into W, and the skew is estimated again there; the smaller of the two estimates in magnitude
// stands, since a stray estimate is nearly always a larger one. W is deskewed in place and
// handed to the direction recogniser. Every buffer is freed before the call returns.
//
// A failed detection always leaves the angle 0: the in-between values (pi before anything is
// measured, 10.0 for a first estimate that failed) never reach the caller.
//
// The direction is asked whenever a turn is wanted, after a skew that could not be measured too
// (102 then comes back with the turn the recogniser wrote, 103 when it gave none).
#include <cmath>
#include <cstdlib>

#include "imageprep/binarise.h"
#include "imageprep/detect.h"
#include "imageprep/shear.h"
#include "imageprep/skew_detect.h"
#include "interface/analysis.h"
#include "platform/le.h"

namespace {

inline constexpr double START_ANGLE = 3.141592653589793;   // nothing measured yet
inline constexpr double FAILED_FIRST = 10.0;               // the second estimate will stand
inline constexpr uint32_t NOT_WRITTEN = 999;               // the recogniser left the turn alone
inline constexpr int32_t ERR_MEMORY = -100;
inline constexpr int32_t ERR_ARGUMENT = -104;
inline constexpr int32_t ERR_RESOLUTION = -109;
inline constexpr int32_t QUERY_ANSWERED = 0;
inline constexpr int32_t QUERY_BAD_ARGUMENT = 1;
inline constexpr int32_t QUERY_NO_ANSWER = 5;

bool quarterTurn(uint32_t turn) { return turn == 0 || turn == 90 || turn == 180 || turn == 270; }

// Skew detector codes as detection results.
int32_t mapSkewCode(int32_t code) {
  switch (code) {
    case SKW_OK: return 0;
    case SKW_BAD_ARGUMENT: return ERR_ARGUMENT;
    case SKW_NO_MEMORY: return ERR_MEMORY;
    case SKW_TOO_SMALL:
    case SKW_CONTENT_OUTSIDE:
    case SKW_CONTENT_SMALL:
    case SKW_OUT_OF_RANGE: return DSK_WARN_SMALL;
    default: return DSK_WARN_NO_SKEW;
  }
}

int32_t askRecogniser(const IMGDESC* image, uint32_t* rotation, int32_t angleCode) {
  const DSK_QUERY query = reinterpret_cast<DSK_QUERY>(JOB_directionQuery());
  if (!image || image->format != MOXC_FMT_BILEVEL || !image->pixels) {
    *rotation = 0;
    return ERR_ARGUMENT;
  }
  if (!query) {
    *rotation = 0;
    return -1;
  }
  uint8_t record[DSK_QUERY_RECORD_BYTES] = {};
  wrLe64(record, reinterpret_cast<uintptr_t>(image->pixels));
  wrLe32(record + 8, static_cast<uint32_t>(image->stride));
  wrLe32(record + 12, image->width);
  wrLe32(record + 16, image->height);
  wrLe32(record + 20, image->xdpi);
  const int32_t answer = query(record, rotation);
  if (answer == QUERY_ANSWERED) {
    // A turn the recogniser did not write, or one that no correction takes, is no answer.
    if (*rotation == NOT_WRITTEN || !quarterTurn(*rotation)) {
      *rotation = 0;
      return DSK_WARN_NO_TURN;
    }
    return angleCode;
  }
  *rotation = 0;
  if (answer == QUERY_BAD_ARGUMENT) return ERR_ARGUMENT;
  if (answer == QUERY_NO_ANSWER) return DSK_WARN_NO_TURN;
  return DSK_ERR_RECOGNISER;
}

// The image I that the analyses see: the source, or its bilevel copy in *binarised.
int32_t analysedImage(const IMGDESC* source, uint32_t mode, IMGDESC* image, uint8_t** binarised) {
  *image = *source;
  *binarised = nullptr;
  const uint32_t f = source->format;
  if (f == MOXC_FMT_BILEVEL) return 0;
  if ((f == MOXC_FMT_GREY || f == MOXC_FMT_COLOUR) && !(mode & DSK_MODE_BINARISE)) return 0;
  if (f != MOXC_FMT_GREY && f != MOXC_FMT_COLOUR && f != MOXC_FMT_PALETTE4 &&
      f != MOXC_FMT_PALETTE8)
    return ERR_ARGUMENT;
  const int32_t rc = BIN_toBilevelCopy(source, ANA_wordStride(source->width), image);
  if (rc == 0) *binarised = static_cast<uint8_t*>(image->pixels);
  return rc;
}

// Steps up to the redrawn working copy: *first holds the first estimate when an angle is asked.
int32_t redrawWorkingCopy(const IMGDESC* source, uint32_t mode, IMGDESC* w, double* first) {
  IMGDESC image{};
  uint8_t* binarised = nullptr;
  int32_t rc = analysedImage(source, mode, &image, &binarised);
  if (rc != 0) return rc;
  uint8_t* work = static_cast<uint8_t*>(std::malloc(DSK_PAIR_WORK_BYTES));
  if (!work) rc = ERR_MEMORY;
  DSK_DAOFPAIR pair{};
  if (rc == 0)
    rc = DSK_buildDaofPair(&image, static_cast<uint8_t*>(w->pixels), w->stride, work, &pair, 1);
  if (rc == 0 && first) {
    double estimate = 0.0;
    const int32_t code = SKW_detectAngle(static_cast<const uint8_t*>(w->pixels), w->stride,
                                         static_cast<int32_t>(w->width),
                                         static_cast<int32_t>(w->height),
                                         static_cast<int32_t>(w->xdpi), &estimate);
    if (code == SKW_OK) *first = -estimate;
    else *first = (code == SKW_BAD_ARGUMENT || code == SKW_NO_MEMORY) ? 0.0 : FAILED_FIRST;
  }
  if (rc == 0) rc = DSK_mergeDaofPair(&pair, nullptr, 0);
  std::free(work);
  std::free(binarised);
  return rc;
}

}  // namespace

int32_t DSK_skewAndDirection(IMGDESC* image, double* angle, uint32_t* rotation) {
  if (!angle && !rotation) return 0;
  int32_t code = 0;
  if (angle) {
    if (!image || image->format != MOXC_FMT_BILEVEL || !image->pixels) return ERR_ARGUMENT;
    double estimate = 0.0;
    const int32_t skw = SKW_detectAngle(static_cast<const uint8_t*>(image->pixels), image->stride,
                                        static_cast<int32_t>(image->width),
                                        static_cast<int32_t>(image->height),
                                        static_cast<int32_t>(image->xdpi), &estimate);
    const double candidate = skw == SKW_OK ? -estimate : 0.0;
    code = mapSkewCode(skw);
    if (code < 0) return code;
    if (std::fabs(*angle) > std::fabs(candidate)) *angle = candidate;
    // Content too small (or too steep) to measure still has a direction, which the recogniser
    // is asked for on the page as it is (the angle is 0 now): a short page turned on its side
    // would otherwise stay so, and its text be read sideways, only because deskew was asked too.
    if (!rotation) return code;
  }
  *rotation = NOT_WRITTEN;
  if (angle && std::fabs(*angle) >= DSK_TENTH_DEGREE_RAD) {
    if (SHR_rotateBilevelPlain(static_cast<uint8_t*>(image->pixels), image->stride,
                               static_cast<int32_t>(image->width),
                               static_cast<int32_t>(image->height), *angle, 0) != 0) {
      *rotation = 0;
      return -1;
    }
  }
  return askRecogniser(image, rotation, code);
}

int32_t DSK_detect(const IMGDESC* source, uint32_t* rotation, double* angle, uint32_t mode) {
  if (!source || (!rotation && !angle) || !source->pixels) return ERR_ARGUMENT;
  if (source->xdpi != source->ydpi) return ERR_RESOLUTION;
  if (angle) *angle = START_ANGLE;
  IMGDESC w = ANA_bilevelOf(*source, nullptr, ANA_wordStride(source->width));
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(w.stride)} * w.height;
  w.pixels = std::calloc(bytes ? bytes : 1, 1);
  if (!w.pixels) {
    if (angle) *angle = 0.0;
    return ERR_MEMORY;
  }
  double first = START_ANGLE;
  int32_t rc = redrawWorkingCopy(source, mode, &w, angle ? &first : nullptr);
  if (rc == 0) {
    if (angle) *angle = first;
    rc = DSK_skewAndDirection(&w, angle, rotation);
  }
  std::free(w.pixels);
  if (angle && rc < 0) *angle = 0.0;
  if (angle && (mode & DSK_MODE_ZERO_SMALL) && std::fabs(*angle) < DSK_TENTH_DEGREE_RAD)
    *angle = 0.0;
  return rc;
}
