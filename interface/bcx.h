// interface/bcx.h: the 3 x 3 clean-up filter for one-bit images, run in place over a box before
// layout analysis and compact coding: it removes isolated black pixels, single-pixel bumps and
// isolated horizontal pairs, and fills single-pixel holes and notches.
#pragma once
#include <cstdint>

// One heap block: this header, three row buffers and the 512-entry pattern table.
struct BCX_WORK {
  uint8_t* rows[3];   // row copies of 4 x R bytes each, R = ((width + 31) / 32) x 4
  uint32_t* table;    // 512 entries indexed by the 3 x 3 neighbourhood; the low byte is read
  uint8_t* image;     // pixels of the image the work was made for
  uint32_t stride;    // bytes per row of that image
  uint32_t width;     // its width in pixels: boxes are clipped to it
  uint64_t size;      // bytes of the block
};

// Null without memory.
BCX_WORK* BCX_alloc(uint8_t* pixels, uint32_t stride, uint32_t width);
int32_t BCX_free(BCX_WORK* work);
// Filters the box of a 48-byte DAOF record (u16 x, y, width, height at bytes 2, 4, 6, 8);
// both pixels of an isolated horizontal pair are cleared.
int32_t BCX_filterRows(BCX_WORK* work, uint8_t* pixels, int32_t stride, const uint8_t* region);
// Filters the box {x, y, width, height}; of an isolated pair only the left pixel is cleared.
int32_t BCX_filterImage(BCX_WORK* work, uint8_t* pixels, int32_t stride, const uint32_t rect[4]);
