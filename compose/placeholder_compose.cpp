// compose/placeholder_compose.cpp: PLACEHOLDER for the compact composer until it lands: its
// steps run out of memory (-10 screening, -1010 the others), so a compact page ends on the
// builder's failure path (a plain page in PDF output).
#include "compose/placeholder_compose.h"

int32_t CMP_screenRegions(const CMP_IMAGE*, uint8_t*, const CMP_IMAGE*) { return -10; }

int32_t CMP_segmentRegions(uint8_t*, uint64_t, const CMP_IMAGE*, void*) { return -1010; }

int32_t CMC_assignTextColours(uint8_t*, uint64_t, const CMP_IMAGE*, const CMP_IMAGE*, void*) {
  return -1010;
}

int32_t CMP_buildMasks(uint8_t*, uint64_t, const CMP_IMAGE*, const CMP_IMAGE*, const CMP_IMAGE*,
                       void*, const uint32_t*) {
  return -1010;
}

int32_t CMP_buildBackground(uint8_t*, uint64_t, const CMP_IMAGE*, const uint32_t*) {
  return -1010;
}
