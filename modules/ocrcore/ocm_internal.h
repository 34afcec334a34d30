// modules/ocrcore/ocm_internal.h: what the recogniser hands from tesseract's iterator to the
// layout step (modules/ocrcore/ocm_layout.cpp), which places the characters on the ink and
// writes the result.
#pragma once
#include <cstdint>
#include <vector>

#include "modules/ocrcore/ocm.h"

struct OCM_BOX {
  int32_t x = 0, y = 0, w = 0, h = 0;  // width and height exclusive
};

// What tesseract read, boxes in the coordinates of the cropped image.
struct OCM_SYMBOLIN {
  std::vector<uint32_t> text;  // Unicode characters of the symbol
  uint16_t confidence = 0;
};
struct OCM_WORDIN {
  OCM_BOX box;
  std::vector<OCM_SYMBOLIN> symbols;
};
struct OCM_LINEIN {
  OCM_BOX box;
  float rowHeight = 0;  // tesseract's ascender-to-descender height, 0 when unknown
  std::vector<OCM_WORDIN> words;
};

// Folds a character the set lacks; at most max codes written, at least one unless max is 0.
uint32_t OCM_encodeFolded(OCM_CODESET set, uint32_t ucs, uint16_t* codes, uint32_t max);

// Places the characters of the lines on the page's ink (crop origin at box - margin) and writes
// the result layout; OCM_NO_ROOM when it passes the room.
OCM_STATUS OCM_writeLines(const OCM_PAGE& page, const OCM_REQUEST& request, uint32_t margin,
                          const std::vector<OCM_LINEIN>& lines, uint8_t* out,
                          uint64_t room, uint64_t* written, uint32_t* lineCount);

// Cuts the ink of `area` (page pixels) into `count` boxes along the writing direction: runs of
// inked columns (rows when vertical), joined or split to the count, each made tight on the
// ink. Empty when the area holds no ink. `clip` bounds what counts as ink.
std::vector<OCM_BOX> OCM_fitBoxes(const OCM_PAGE& page, const OCM_BOX& clip, const OCM_BOX& area,
                                  uint32_t count, bool vertical);
