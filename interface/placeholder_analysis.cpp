// interface/placeholder_analysis.cpp: PLACEHOLDER for the analysis driver's layout and detection
// entries: the layout engines fail (-1005) and the detector cannot work on the page (-113).
#include "interface/placeholder_analysis.h"

int32_t ANA_layoutToDaof(IMGDESC* image, IMGDESC* analysed, const uint32_t*, DAOF*, uint64_t,
                         uint32_t, int32_t* threshold) {
  if (analysed) *analysed = IMGDESC{};
  if (threshold) *threshold = 0;
  return image ? -1005 : -104;
}

int32_t ANA_detectOrientation(IMGDESC* image, uint32_t* turn, double* angle, uint32_t) {
  if (!image) return -104;
  if (!turn && !angle) return 0;
  if (turn) *turn = 0;
  if (angle) *angle = 0;
  return -113;
}
