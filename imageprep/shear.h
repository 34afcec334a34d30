// imageprep/shear.h: in-place rotation of a row buffer by at most 10 degrees with two shear
// passes (columns in strips, then rows in bands); used by DSK_correctImage after a quarter turn
// when the resolutions differ, and to deskew the one-bit working copy before direction finding.
//
// Angles are radians, positive counter-clockwise as displayed (the right side rises); xdpi and
// ydpi make it a physical angle on pages with non-square pixels. Results: 0 done (also when
// nothing had to move), 1 bad arguments, 2 angle beyond 10 degrees; on 1 and 2 nothing moved.
#pragma once
#include <cstdint>

int32_t SHR_rotateGray(uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                       double angle, uint8_t fill, int32_t xdpi, int32_t ydpi);
int32_t SHR_rotateRgb(uint8_t* pixels, int32_t stride, int32_t width, int32_t height, double angle,
                      uint8_t fill0, uint8_t fill1, uint8_t fill2, int32_t xdpi, int32_t ydpi);
// Bit 0 of fill is the fill pixel (1 black).
int32_t SHR_rotateBilevel(uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                          double angle, uint8_t fill, int32_t xdpi, int32_t ydpi);
int32_t SHR_rotateBilevelPlain(uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                               double angle, uint8_t fill);

// Moves of n bytes or n 3-byte pixels: forward starts at the lowest address (moves toward lower
// addresses), backward at the highest (moves toward higher addresses).
void SHR_copyBytesForward(uint8_t* to, const uint8_t* from, int64_t n);
void SHR_copyBytesBackward(uint8_t* to, const uint8_t* from, int64_t n);
void SHR_copyRgbForward(uint8_t* to, const uint8_t* from, int64_t n);
void SHR_copyRgbBackward(uint8_t* to, const uint8_t* from, int64_t n);
void SHR_fillBytes(uint8_t* to, uint8_t fill, int64_t n);
void SHR_fillRgb(uint8_t* to, const uint8_t fill[3], int64_t n);

inline constexpr double SHR_MAX_ANGLE_RAD = 0.17453292519943295;  // 10 degrees
