// interface/tools_correct.cpp: the correction page tools, which turn and deskew a host image into
// a new image that the host later returns with MOXF_spfreeimage. They work in any job state.
#include <cstdlib>

#include "imageprep/correct.h"
#include "interface/moxcv2.h"

extern "C" {

MOXCV2_API int32_t MOXF_spcorrect(IMGDESC* source, IMGDESC* result, uint32_t turn, double angle) {
  return DSK_correctImage(source, result, angle, turn, DSK_CORRECT_BILINEAR);
}

MOXCV2_API int32_t MOXF_spcorrectNF(IMGDESC* source, IMGDESC* result, uint32_t turn,
                                    double angle) {
  return DSK_correctImage(source, result, angle, turn, 0);
}

// Images that the library made for the host (corrected, decoded) own one malloc block holding
// the pixels and any palette behind them.
MOXCV2_API int32_t MOXF_spfreeimage(IMGDESC* image) {
  if (!image) return 0;
  if (image->pixels) std::free(image->pixels);
  image->pixels = nullptr;
  image->palette = nullptr;
  return 0;
}

}  // extern "C"
