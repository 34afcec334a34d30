// interface/placeholder_intake.cpp: PLACEHOLDER for the page-intake exports until page intake
// lands: they check the state as the job does; state 4 drops the page (0), other outputs
// answer that the page cannot be taken (-113).
#include <cstring>
#include <strings.h>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "interface/spfile.h"

// Each entry reports a state or argument error first and then ends in this shared answer, so no
// page is built here. The one exception is a stored-page path, which MOXC_addimage hands to
// JOB_addStoredPageFile.
static int32_t intakeState() {
  const uint32_t s = JOB_state();
  if (s < JOB_STATE_STORED_PAGES || s > JOB_STATE_TEXT) return JOB_ERR_STATE;
  return s == JOB_STATE_DROP ? 0 : -113;
}

// The state is tested ahead of the pointer, so a null page outside the open states still gives the
// state error.
extern "C" MOXCV2_API int32_t MOXC_spmake(IMGDESC* page) {
  const uint32_t s = JOB_state();
  if (s < JOB_STATE_STORED_PAGES || s > JOB_STATE_TEXT) return JOB_ERR_STATE;
  if (!page) return JOB_ERR_ARGUMENT;
  return intakeState();
}

// A bad kind is refused before the state is looked at, but a null record only after it.
extern "C" MOXCV2_API int32_t MOXC_make(MAKEREC* record, const uint32_t*) {
  if (record && (record->kind < 1 || record->kind > 3)) return JOB_ERR_ARGUMENT;
  const uint32_t s = JOB_state();
  if (s < JOB_STATE_STORED_PAGES || s > JOB_STATE_TEXT) return JOB_ERR_STATE;
  if (!record) return JOB_ERR_ARGUMENT;
  return intakeState();
}

// Here a null record wins over a wrong state.
extern "C" MOXCV2_API int32_t MOXC_exmake(EXMAKEREC* record) {
  if (!record) return JOB_ERR_ARGUMENT;
  return intakeState();
}

extern "C" MOXCV2_API int32_t MOXC_addimage(const char* path) {
  const uint32_t s = JOB_state();
  if (s < JOB_STATE_STORED_PAGES || s > JOB_STATE_TEXT) return JOB_ERR_STATE;
  if (!path) return JOB_ERR_ARGUMENT;
  const size_t n = std::strlen(path);
  // The length test keeps the suffix pointer inside the string; case is ignored.
  if (n >= 4 && strcasecmp(path + n - 4, ".mox") == 0) {
    const int32_t rc = JOB_addStoredPageFile(path);
    // Positive results count as success; errors pass through unchanged.
    return rc > 0 ? 0 : rc;
  }
  return intakeState();
}

extern "C" MOXCV2_API int32_t MOXC_addJPEGstream(const void* data, uint64_t) {
  const uint32_t s = JOB_state();
  if (s < JOB_STATE_STORED_PAGES || s > JOB_STATE_TEXT) return JOB_ERR_STATE;
  if (!data) return JOB_ERR_ARGUMENT;
  return intakeState();
}
