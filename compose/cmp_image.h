// compose/cmp_image.h: the image record that the page pipeline hands to the page composers (the
// colour-layer separator and the compact composer).
#pragma once
#include <cstdint>

// Colour codes of CMP_IMAGE.
inline constexpr uint32_t CMP_CODE_INDEX = 0;    // the separator's index image (one cell a byte)
inline constexpr uint32_t CMP_CODE_BILEVEL = 1;  // 1 bit a pixel, MSB leftmost, 1 = ink
inline constexpr uint32_t CMP_CODE_GREY = 2;     // 1 byte a pixel
inline constexpr uint32_t CMP_CODE_RGB = 3;      // 3 bytes a pixel: blue, green, red

struct CMP_IMAGE {
  uint8_t* pixels;  // rows top to bottom
  int32_t stride;   // bytes
  int32_t width;    // pixels
  int32_t height;   // pixels
  int32_t dpi;      // both directions
  uint32_t code;
};
