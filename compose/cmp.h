// compose/cmp.h: the compact composer's five steps, called by the page builder's compact step in
// this order on one page (the contract they share is compose/compose.h):
//
//   1 CMP_screenRegions      drop text regions that look like noise, clean the kept ones' edges
//   2 CMP_segmentRegions     cut every text region into lines and character boxes (CMP_WORK)
//   3 CMC_assignTextColours  text colour(s) and fill colour per region; only real characters stay
//                            in the bilevel image
//   4 CMP_buildMasks         one G4 mask item per colour, then the text painted out of the page
//   5 CMP_buildBackground    the page image (halved on request) as one JPEG image item
//
// Every step returns 0 or a negative code: -1 bad DAOF or background switched off, -3 an image
// without pixels, -10 no clean-up work area, -101 the DAOF is full, -104 unsupported image,
// -395 background reduction failed, -397 mask coding failed, -399 no page record, -1010 memory.
// Boxes of DAOF records are clipped to the image at the entry of every step.
#pragma once
#include <cstdint>

#include "compose/compose.h"

int32_t CMP_screenRegions(const CMP_IMAGE* bilevel, uint8_t* daof, const CMP_IMAGE* page);
int32_t CMP_segmentRegions(uint8_t* daof, uint64_t room, const CMP_IMAGE* bilevel, void* work);
int32_t CMC_assignTextColours(uint8_t* daof, uint64_t room, const CMP_IMAGE* page,
                              const CMP_IMAGE* bilevel, void* work);
int32_t CMP_buildMasks(uint8_t* daof, uint64_t room, const CMP_IMAGE* page,
                       const CMP_IMAGE* reference, const CMP_IMAGE* mask, void* work,
                       const uint32_t* options);
int32_t CMP_buildBackground(uint8_t* daof, uint64_t room, const CMP_IMAGE* page,
                            const uint32_t* options);
