// interface/analysis.h: analysis preparation and the layout driver. Any page in, a one-bit image
// with equal resolutions and 4-byte rows out; the layout and reading-order engines run on it in
// one work area and leave a DAOF in the caller's buffer; the detector of imageprep/detect.h runs
// on the same preparation for the rotation step. Called by page intake, page building, the page
// record and the page tools.
//
// Ownership: a prepared or analysed image whose pixels are not the caller's owns a malloc'd
// buffer that the caller frees (compare the pixel pointers). The caller's pixels are only read,
// except by LAY_makeDaof's reverse-video mode, which inverts boxes in the image it is given
// (ANA_layoutToDaof asks for that mode only on a buffer of its own).
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

// Analysis flags (the settings' analysis word).
inline constexpr uint32_t ANA_FLAG_BINARISE = 0x1;  // detect on the binarised grey/colour page
inline constexpr uint32_t ANA_FLAG_PREPARE = 0x2;   // clean one-bit pages, reduce above 350 dpi
inline constexpr uint32_t ANA_FLAG_PAIR = 0x4;      // edge image and binarised image, merged
inline constexpr uint32_t ANA_FLAG_REVERSE = 0x8;   // reverse-video text regions

inline constexpr uint32_t ANA_REDUCE_ABOVE_DPI = 350;
inline constexpr uint64_t LAY_DAOF_SHARE_BYTES = 0x100000;  // DAOF part of a large buffer
inline constexpr uint64_t LAY_PAIR_WORK_BYTES = 0x100000;
inline constexpr uint32_t LAY_MODE_REVERSE = 3;
inline constexpr int32_t ANA_ERR_LAYOUT = -1005;

// Bytes per row of a working one-bit image: whole 32-bit words.
inline uint32_t ANA_wordStride(uint32_t width) { return (width + 31) / 32 * 4; }

// The descriptor of `page` on one-bit rows `bits` of `stride` bytes (no palette).
IMGDESC ANA_bilevelOf(const IMGDESC& page, void* bits, uint32_t stride);

// A one-bit page copied into 4-byte rows, cleaned and OR-reduced on each axis above 350 dpi;
// rect (x, y, width, height, or null) follows the reductions. 0, -100, -104 (not one bit).
int32_t ANA_prepareBilevel(const IMGDESC* image, IMGDESC* prepared, int32_t* rect);
// Equalises the resolutions (or doubles rows or columns of a fax page) and makes the one-bit
// working image where one is needed; *image is replaced by the prepared descriptor, which
// carries the page's own resolutions; *workDpi gets the equalised one. 0, -100, -1005.
int32_t ANA_normaliseResolution(IMGDESC* image, int32_t* rect, uint32_t flags, int32_t* threshold,
                                uint32_t* workDpi);
// The page's DAOF into the caller's buffer; *analysed gets the one-bit image that was analysed
// (equal resolutions; its pixels may be the caller's). 0 or a negative status.
int32_t ANA_layoutToDaof(IMGDESC* image, IMGDESC* analysed, const uint32_t* rect, DAOF* daof,
                         uint64_t size, uint32_t flags, int32_t* threshold);
// Direction (degrees) and skew correction (radians) of the page, each only when its pointer is
// given; 0, the warnings 101-103, or a negative status with both outputs 0.
int32_t ANA_detectOrientation(IMGDESC* image, uint32_t* turn, double* angle, uint32_t flags);

// The engines on a one-bit page with equal resolutions: 0, -100, -101, -113 or -1005.
int32_t LAY_analyseBilevel(IMGDESC* image, DAOF* daof, uint64_t size);
// LAY_analyseBilevel, then the marker words cleared; mode 3 turns reverse-video text regions
// into dark-on-light text in the image (inverted) or into figures where they overlap text.
int32_t LAY_makeDaof(IMGDESC* image, const uint32_t* rect, DAOF* daof, uint64_t size,
                     uint32_t mode);
// Mode 3's step on the first `count` records of a DAOF of `image`: a reverse-video text region
// that overlaps other text becomes a figure (kind 5, bytes 32..47 cleared, byte 45 160); any
// other is inverted in the image.
void LAY_treatReverseVideo(IMGDESC* image, uint8_t* daof, uint32_t count);
// Layout engine, then reading order, in one work area: 0 or -1.
int32_t LAY_runEngine(IMGDESC* image, DAOF* daof, uint64_t daofSize, void* work,
                      uint64_t workSize);
// Whether a reading-order answer leaves a DAOF that the page goes on with: ordered (0), blank
// (1: nothing but the page record) or left in layout order for want of work memory (-4).
bool LAY_orderKept(int32_t answer);
// The bound direction recogniser's query entry (imageprep/detect.h DSK_QUERY), null when none.
void* JOB_directionQuery();
// Inverts a rectangle of a one-bit image in place; the part outside the image is left alone.
void IMG_invertRect(IMGDESC* image, int32_t x, uint32_t y, uint32_t width, int32_t height);
