// pdf/pdfw_page.h: the page writer: one page record becomes image XObjects, a comment stream,
// the content stream that places the images, the text layer and the Page object.
#pragma once
#include <cstdint>

#include "pdf/pdfw.h"

// Where one image is drawn, in points from the bottom left of the page. A negative object number
// is a one-bit mask painted in `rgb`.
struct IMGPLACE {
  int32_t objectNumber;
  float width, height, x, y;
  uint8_t rgb[3];
};

struct PAGEINFO {
  float width, height;  // points; 0 until the first image or DAOF sets them
  uint32_t fontMask;
  IMGPLACE* placements;  // in drawing order (a list of the page's own, never inside the record)
  uint32_t placementCount;
  uint32_t placementCap;
  uint8_t hasBackground;
  uint8_t backgroundRGB[3];
  uint16_t rotate;
  uint16_t contentsFlags;
  uint32_t contentIds[3];  // comment, content, text layer
  uint32_t plainTextId;
};

// Writes every page of a record; `record` holds at least its used size (u32 at byte 8).
int32_t PDFW_writePage(PDFWCTX* ctx, uint8_t* record);

// Whether PDFW_writePage would take the record (held in `size` bytes) without refusing any of
// it, so that a page can be refused before anything of it is written: 0, or the code the writer
// would give (-1908, -1909, -1910). With PDFW_CHECK_JPEG_DATA the JPEG data of parts and items
// must also be JPEG files of their own size and components that readers decode. The record is
// not changed.
inline constexpr uint32_t PDFW_CHECK_JPEG_DATA = 0x1;
int32_t PDFW_checkPage(const uint8_t* record, uint64_t size, uint32_t checks);
int32_t PDFW_writeThumbnail(PDFWCTX* ctx, const uint8_t* data, uint32_t length, uint32_t width,
                            uint32_t height, uint32_t bitsPerPixel, uint32_t compression);
// The text layer of a page whose DAOF carries OCR results (fonts and invisible text).
int32_t PDFW_writeTextLayerStream(PDFWCTX* ctx, PAGEINFO* page, const uint8_t* daof,
                                  uint64_t textBytes);
