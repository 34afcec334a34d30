// interface/placeholder_layoutdriver.cpp: stands in for the layout driver's DAOF maker and the OCR
// driver until they land; both answer as they do when they cannot do the work.
#include "interface/pagerec_deps.h"

// The layout or reading-order engines failed.
int32_t LAY_makeDaof(IMGDESC* /*image*/, const uint32_t* /*rect*/, DAOF* /*daof*/,
                     uint64_t /*size*/, uint32_t /*mode*/) {
  return -1005;
}

// An OCR engine failed: no result block is appended.
int32_t OCR_recognisePage(DAOF* /*daof*/, uint64_t /*size*/, IMGDESC* /*image*/, int32_t ocr) {
  return ocr < 0 ? 0 : -105;
}
