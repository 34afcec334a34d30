// interface/placeholder_job.cpp: stands in for the job (state word, options, page hand-over,
// output-error mapping) until the job lands; it answers as a job that has no output open.
#include "interface/job.h"

uint32_t JOB_state() { return JOB_STATE_LOADED; }

uint32_t JOB_currentOptions() { return 0; }

// No output is open in the loaded state, which the hand-over refuses.
int32_t JOB_emitPage(uint8_t* /*record*/, uint64_t /*bufferSize*/) { return -2; }

// With no output there is nothing to close; the code goes back as it is.
int32_t JOB_mapOutputError(int32_t code) { return code; }
