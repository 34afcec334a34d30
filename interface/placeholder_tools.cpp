// interface/placeholder_tools.cpp: PLACEHOLDER for the one-rectangle OCR tool until it lands: the
// state is checked as the job does, then it answers as it does when it cannot do the work (-113
// image not handled).
#include "interface/job.h"
#include "interface/moxcv2.h"

static bool jobOpen() {
  const uint32_t s = JOB_state();
  return s >= JOB_STATE_STORED_PAGES && s <= JOB_STATE_TEXT;
}

extern "C" MOXCV2_API int32_t MOXD_execOCR(IMGDESC* image, const uint16_t rect[4], DAOF* daof,
                                           uint64_t size, int32_t) {
  if (!image || !rect || !daof) return JOB_ERR_ARGUMENT;
  if (size < 112) return -101;
  return jobOpen() ? -113 : JOB_ERR_STATE;
}
