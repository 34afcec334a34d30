// imageprep/imgwindow.h: a rectangle on an image in memory, the view through which the rotation
// kernels and the binariser read and write pixels.
//
// Pixel x of row y lies at byte y * stride + x (8-bit), y * stride + 3x (24-bit, blue, green,
// red), y * stride + x / 2 (4-bit, even x in the high nibble), or in bit 7 - (x mod 8) of byte
// y * stride + x / 8 (1-bit, 1 = black).
#pragma once
#include <cstdint>

struct IMGWINDOW {
  uint8_t* pixels;  // row 0 of the image, not of the window
  int32_t stride;   // bytes per image row
  int32_t rows;     // rows of the image buffer
  int32_t x;        // left column of the window, pixels
  int32_t y;        // top row of the window
  int32_t width;    // window width, pixels
  int32_t height;   // window height, rows
};
