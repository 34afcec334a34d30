// imageprep/rotate.h: turned and rotated copies of an image window, one kernel per pixel format
// and operation; DSK_correctImage chooses among them.
//
// Quarter turns write the window turned by 0, 90, 180 or 270 degrees (turn 90 moves source
// (u, v) to result (v, W - 1 - u): the right edge becomes the top) from `result` on, row r at
// result + r * resultStride, with the bits and bytes behind each row's pixels cleared up to the
// stride. They return 0, or 1 (nothing written) when resultStride cannot hold one result row.
//
// Arbitrary-angle kernels rotate the source window about sourceCentre by `angle` radians
// (positive: counter-clockwise as displayed, like turn 90) into the result window, whose pixel
// pointer, stride and rows describe the result image and whose x, y, width and height bound the
// pixels that may be written. Only pixels whose nearest source pixel lies inside the source
// window are written; the rest keep the caller's pre-fill. They always return 0.
#pragma once
#include <cstdint>

#include "imageprep/imgwindow.h"

using ROT_QUARTER_KERNEL = int32_t (*)(const IMGWINDOW* source, int32_t resultStride,
                                       uint8_t* result);
using ROT_ANGLE_KERNEL = int32_t (*)(const IMGWINDOW* source, const IMGWINDOW* result,
                                     const int32_t sourceCentre[2], const int32_t resultCentre[2],
                                     double angle);

int32_t ROT_copyBilevel(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn90Bilevel(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn180Bilevel(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn270Bilevel(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
// The one-bit turns' forms, chosen once from the processor's features (ROT_turn90Bilevel and
// ROT_turn270Bilevel answer through the chosen one).
int32_t ROT_turn90Bilevel_scalar(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn270Bilevel_scalar(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
#if defined(__SSE2__)
int32_t ROT_turn90Bilevel_sse2(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn270Bilevel_sse2(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
#endif
// The eight-bit turns' forms, likewise.
int32_t ROT_turn90Gray_scalar(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn270Gray_scalar(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
#if defined(__SSE2__)
int32_t ROT_turn90Gray_sse2(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn270Gray_sse2(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
#endif
int32_t ROT_copyNibble(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn90Nibble(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn180Nibble(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn270Nibble(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_copyGray(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn90Gray(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn180Gray(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn270Gray(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_copyRgb(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn90Rgb(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn180Rgb(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);
int32_t ROT_turn270Rgb(const IMGWINDOW* source, int32_t resultStride, uint8_t* result);

int32_t ROT_rotateBilevel(const IMGWINDOW* source, const IMGWINDOW* result,
                          const int32_t sourceCentre[2], const int32_t resultCentre[2],
                          double angle);
int32_t ROT_rotateBilevelBilinear(const IMGWINDOW* source, const IMGWINDOW* result,
                                  const int32_t sourceCentre[2], const int32_t resultCentre[2],
                                  double angle);
int32_t ROT_rotateGray(const IMGWINDOW* source, const IMGWINDOW* result,
                       const int32_t sourceCentre[2], const int32_t resultCentre[2], double angle);
int32_t ROT_rotateGrayBilinear(const IMGWINDOW* source, const IMGWINDOW* result,
                               const int32_t sourceCentre[2], const int32_t resultCentre[2],
                               double angle);
int32_t ROT_rotateRgb(const IMGWINDOW* source, const IMGWINDOW* result,
                      const int32_t sourceCentre[2], const int32_t resultCentre[2], double angle);
int32_t ROT_rotateRgbBilinear(const IMGWINDOW* source, const IMGWINDOW* result,
                              const int32_t sourceCentre[2], const int32_t resultCentre[2],
                              double angle);

// Bilinear value (0..255, black = 255) of a 1-bit image at the exact position (SX, SY), in 15-bit
// fixed point with pixel centres at multiples of 32768. Positions at or beyond column R or row B
// (the window's last column and row) mix only along the other axis; the caller keeps SX and SY
// at or right of / below the window's first column and row.
int32_t ROT_sampleBilevel(const uint8_t* pixels, int32_t stride, int64_t SX, int64_t SY,
                          int32_t R, int32_t B);
