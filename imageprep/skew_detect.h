// imageprep/skew_detect.h: the skew detector's entry points; a 1-bit page in, its skew angle in
// radians (positive when text lines rise toward the right) and a status 0 or 11301..11310 out.
#pragma once
#include <cstdint>

// The image as every stage of the detector sees it (both resolutions in dots per inch).
struct SKW_IMAGE {
  const uint8_t* bits;  // 1-bit rows, 1 = black, leftmost pixel in the most significant bit
  int32_t stride;       // bytes per row
  int32_t width;        // pixels
  int32_t height;       // pixels
  int32_t xdpi;
  int32_t ydpi;
};

// x, y the top-left pixel; the box covers x .. x + width - 1 and y .. y + height - 1.
struct SKW_RECT {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

inline constexpr int32_t SKW_OK = 0;
inline constexpr int32_t SKW_NO_DIRECTION = 11301;    // the line-direction test failed
inline constexpr int32_t SKW_BAD_ARGUMENT = 11302;
inline constexpr int32_t SKW_TOO_SMALL = 11303;       // rectangle too small for the windows
inline constexpr int32_t SKW_NO_SLOPE = 11304;        // the cluster rule found no result
inline constexpr int32_t SKW_RECT_OUTSIDE = 11305;    // rectangle reaches outside the image
inline constexpr int32_t SKW_BAD_INTERNAL = 11306;
inline constexpr int32_t SKW_NO_MEMORY = 11307;
inline constexpr int32_t SKW_CONTENT_OUTSIDE = 11308;
inline constexpr int32_t SKW_CONTENT_SMALL = 11309;   // content under half an inch
inline constexpr int32_t SKW_OUT_OF_RANGE = 11310;    // beyond +-10 degrees
inline constexpr int32_t SKW_ABOVE_RANGE = 11311;     // inside the detector only
inline constexpr int32_t SKW_BELOW_RANGE = 11312;     // inside the detector only

inline constexpr double SKW_LIMIT_RAD = 0.17453292519943295;  // 10 degrees

// Whole detector: the angle is 0 on every failure after the pointer and size checks, except 11310,
// which leaves the measured out-of-range angle.
int32_t SKW_detectAngle(const uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                        int32_t dpi, double* angle);
int32_t SKW_measureSkew(const uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                        int32_t xdpi, int32_t ydpi, double* angle, int32_t retry);
// In: the whole image; out: the content rectangle. 0, 11308 or 11309.
int32_t SKW_findContentRect(const SKW_IMAGE& image, SKW_RECT& rect);

// Line direction: flag 0 horizontal lines, 1 vertical lines.
int32_t SKW_testLineDirection(const SKW_IMAGE& image, const SKW_RECT& rect, int32_t* flag);
int32_t SKW_testDirectionCentral(const SKW_IMAGE& image, const SKW_RECT& rect, int32_t* flag);
int32_t SKW_testDirectionBlocks(const SKW_IMAGE& image, const SKW_RECT& rect, int32_t* flag);

// One direction's slope: 0, 11303, 11304, 11305, 11306 or 11307.
int32_t SKW_estimateSlope(const SKW_IMAGE* image, const SKW_RECT* rect, int32_t direction,
                          double* slope, int32_t* count, double* step);
