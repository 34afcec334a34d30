// codec/placeholder_g4.cpp: PLACEHOLDER for the CCITT G4 encoder until it lands: every image
// "does not fit", so page encoding goes on to Flate or raw rows.
#include "codec/placeholder_codecs.h"

int32_t G4_encodeImage(IMGDESC* image, uint8_t* out, uint64_t capacity, uint64_t* length) {
  if (length) *length = 0;
  if (!image || !out || capacity < 2 || !length) return -104;
  return -101;
}
