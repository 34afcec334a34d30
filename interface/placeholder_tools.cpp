// interface/placeholder_tools.cpp: PLACEHOLDER for the analysis page tools until they land: the
// state is checked as the job does, then each answers as it does when it cannot do the work (-113
// image not handled).
#include "interface/job.h"
#include "interface/moxcv2.h"

static bool jobOpen() {
  const uint32_t s = JOB_state();
  return s >= JOB_STATE_STORED_PAGES && s <= JOB_STATE_TEXT;
}

extern "C" MOXCV2_API int32_t MOXD_spdetect(IMGDESC*, uint32_t*, double*) {
  return jobOpen() ? -113 : JOB_ERR_STATE;
}

extern "C" MOXCV2_API int32_t MOXD_spcreateDAOF(IMGDESC*, const uint32_t*, DAOF*, uint64_t) {
  return jobOpen() ? -113 : JOB_ERR_STATE;
}

extern "C" MOXCV2_API int32_t MOXE_spcreateDAOF(IMGDESC*, DAOF*, uint64_t, uint32_t* turn,
                                                double* angle, uint32_t) {
  if (turn) *turn = 0;
  if (angle) *angle = 0;
  return jobOpen() ? -113 : JOB_ERR_STATE;
}
