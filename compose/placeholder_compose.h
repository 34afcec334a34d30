// compose/placeholder_compose.h: PLACEHOLDER declarations of the compact composer's steps that the page builder calls, until they land (the records they
// share are in compose/compose.h); compose/placeholder_compose.cpp answers as they do when they
// cannot do the work.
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
