// compose/placeholder_compose.h: PLACEHOLDER declarations of the colour-layer separator and the
// compact composer's five steps that the page builder calls, until they land (the records they
// share are in compose/compose.h); compose/placeholder_compose.cpp answers as they do when they
// cannot do the work.
#pragma once
#include <cstdint>

#include "compose/compose.h"

// Colour statistics of one page (7,168 bytes) kept on the caller's stack; opaque to callers.
struct CSEP_CUBE {
  uint8_t bytes[7168];
};

// One strip of rows of the source page (32 rows; the last strip the remainder).
struct CSEP_STRIP {
  uint64_t pixels;  // the strip's first row
  uint32_t stride;
  uint32_t width;
  uint32_t rows;
};

void CSEP_initCube(CSEP_CUBE* cube);
void CSEP_accumulateStrip(const CSEP_STRIP* strip, const CMP_IMAGE* source, CSEP_CUBE* cube);
// The layer set at out: 0, -101 room too small, -2 statistics unusable.
int32_t CSEP_separate(void* out, uint64_t room, const CMP_IMAGE* source, CSEP_CUBE* cube,
                      uint32_t level, const CMP_IMAGE* bilevel);

int32_t CMP_screenRegions(const CMP_IMAGE* bilevel, uint8_t* daof, const CMP_IMAGE* page);
int32_t CMP_segmentRegions(uint8_t* daof, uint64_t room, const CMP_IMAGE* bilevel, void* work);
int32_t CMC_assignTextColours(uint8_t* daof, uint64_t room, const CMP_IMAGE* page,
                              const CMP_IMAGE* bilevel, void* work);
int32_t CMP_buildMasks(uint8_t* daof, uint64_t room, const CMP_IMAGE* page,
                       const CMP_IMAGE* reference, const CMP_IMAGE* mask, void* work,
                       const uint32_t* options);
int32_t CMP_buildBackground(uint8_t* daof, uint64_t room, const CMP_IMAGE* page,
                            const uint32_t* options);
