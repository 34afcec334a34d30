// interface/placeholder_layoutdriver.cpp: stands in for the OCR driver until it lands; it answers
// as the driver does when an engine cannot do the work.
#include "interface/pagerec_deps.h"

// An OCR engine failed: no result block is appended.
int32_t OCR_recognisePage(DAOF* /*daof*/, uint64_t /*size*/, IMGDESC* /*image*/, int32_t ocr) {
  return ocr < 0 ? 0 : -105;
}
