// imageprep/detect.h: the detection drivers: the skew and the turn of a page (DSK_detect), and
// the analysis of a page as an edge image and a bilevel image whose text regions are merged
// into one DAOF and redrawn dark on light into a one-bit target (DSK_buildDaofPair and
// DSK_mergeDaofPair, also used by the layout driver). The rotation step and the detection tool
// call DSK_detect through the analysis driver (interface/analysis.h).
//
// Angles are radians; the angle handed out is the correction (minus the measured skew), which
// DSK_correctImage takes as it is. Turns are degrees, 0, 90, 180 or 270, as DSK_correctImage
// takes them: 90 moves the source's right edge to the top.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

inline constexpr uint64_t DSK_PAIR_WORK_BYTES = 0x100000;
inline constexpr uint64_t DSK_MERGE_BYTES = 0x80000;
inline constexpr double DSK_TENTH_DEGREE_RAD = 0.0017453292519943296;
inline constexpr uint32_t DSK_MODE_ZERO_SMALL = 0x1;  // a correction below 0.1 degree is 0
inline constexpr uint32_t DSK_MODE_BINARISE = 0x2;    // analyse grey and colour pages binarised

// Results beside 0 and the negative codes.
inline constexpr int32_t DSK_WARN_NO_SKEW = 101;      // skew not measured; the turn was asked
inline constexpr int32_t DSK_WARN_SMALL = 102;        // content too small, outside or too steep
inline constexpr int32_t DSK_WARN_NO_TURN = 103;      // the recogniser gave no usable turn
inline constexpr int32_t DSK_ERR_RECOGNISER = -110;

// The direction recogniser's query: a 32-byte image record {u64 rows, i32 stride, i32 width,
// i32 height, i32 x dpi, 8 bytes 0} and the turn; 0 answered, 1 bad arguments, 5 no answer.
using DSK_QUERY = int32_t (*)(const void* imageRecord, uint32_t* turn);
inline constexpr uint32_t DSK_QUERY_RECORD_BYTES = 32;

// The record that DSK_buildDaofPair fills and DSK_mergeDaofPair reads; it owns nothing.
struct DSK_DAOFPAIR {
  uint8_t* work;              // the work area holding both DAOFs
  uint64_t workSize;          // DSK_PAIR_WORK_BYTES
  uint64_t edgeDaofSize;      // bytes of the edge image's DAOF at work; 0 none
  uint64_t bilevelDaofSize;   // bytes of the bilevel image's DAOF behind it; 0 none
  uint8_t* bits;              // the one-bit target
  uint32_t stride;            // its bytes per row
  const IMGDESC* image;       // the analysed image
};

int32_t DSK_detect(const IMGDESC* source, uint32_t* rotation, double* angle, uint32_t mode);
// The last step of DSK_detect on a one-bit image (deskewed in place when the angle is used).
int32_t DSK_skewAndDirection(IMGDESC* image, double* angle, uint32_t* rotation);

int32_t DSK_buildDaofPair(const IMGDESC* image, uint8_t* bits, int32_t stride, uint8_t* work,
                          DSK_DAOFPAIR* pair, int32_t keepGoing);
// A null `out` builds the merged DAOF in scratch memory; only the target is kept.
int32_t DSK_mergeDaofPair(const DSK_DAOFPAIR* pair, uint8_t* out, uint64_t size);
int32_t DSK_combineDaofs(uint8_t* out, uint64_t size, const DSK_DAOFPAIR* pair);
int32_t DSK_drawTextRegions(uint8_t* daof, const IMGDESC* image, uint8_t* bits, uint32_t stride);
// 1 when more than half of the box's pixels are black.
int32_t DSK_isMostlyBlack(const IMGDESC* image, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height);
// 1 marks an edge; the target (height x bitsStride bytes) is cleared first.
void DSK_edgeImageGray(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height,
                       uint8_t* bits, uint32_t bitsStride);
void DSK_edgeImageRgb(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height,
                      uint8_t* bits, uint32_t bitsStride);
void DSK_edgeImageBilevel(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height,
                          uint8_t* bits, uint32_t bitsStride);
