// imageprep/placeholder_correct.cpp: stands in for the page correction (quarter turns and
// arbitrary angles) until it lands; it refuses every image, leaving the result empty.
#include "interface/pagerec_deps.h"

int32_t DSK_correctImage(const IMGDESC* /*source*/, IMGDESC* result, double /*angle*/,
                         uint32_t /*turn*/, uint32_t /*flags*/) {
  if (result) result->pixels = nullptr;
  return -113;
}
