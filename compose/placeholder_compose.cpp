// compose/placeholder_compose.cpp: PLACEHOLDER for the colour-layer separator and the compact
// composer until they land: the separator finds the statistics unusable (-2), the composer's
// steps run out of memory (-10 screening, -1010 the others), so a compact or colour-layer page
// ends on the builder's failure path.
#include <cstring>

#include "compose/placeholder_compose.h"

void CSEP_initCube(CSEP_CUBE* cube) {
  if (cube) std::memset(cube->bytes, 0, sizeof cube->bytes);
}

void CSEP_accumulateStrip(const CSEP_STRIP*, const CMP_IMAGE*, CSEP_CUBE*) {}

int32_t CSEP_separate(void*, uint64_t, const CMP_IMAGE*, CSEP_CUBE*, uint32_t,
                      const CMP_IMAGE*) {
  return -2;
}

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
