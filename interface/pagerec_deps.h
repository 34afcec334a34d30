// interface/pagerec_deps.h: the entries of other stages that the page record calls while it
// fills a record (layout driver, OCR driver, page correction), as those stages define them.
#pragma once
#include <cstdint>

#include "interface/analysis.h"  // the layout driver: LAY_makeDaof
#include "interface/moxcv2.h"

// OCR driver: appends one result block per text region; ocr negative does nothing.
int32_t OCR_recognisePage(DAOF* daof, uint64_t size, IMGDESC* image, int32_t ocr);
// Page correction: a new image turned by `turn` degrees and rotated by `angle`; flags bit 0
// selects bilinear sampling. On success the result owns a malloc'd pixel buffer.
int32_t DSK_correctImage(const IMGDESC* source, IMGDESC* result, double angle, uint32_t turn,
                         uint32_t flags);
