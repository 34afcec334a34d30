// interface/settings.h: the job's settings (MODESET and the further job settings), their
// defaults at a mode setting, the settings codes of MOXC_submodeset, the output type of
// MOXC_setMOXTYPE and the language settings derived from the mode's languages (OCRLANG).
#pragma once
#include <cstdint>

#include "interface/job.h"

inline constexpr uint64_t SET_WORK_DEFAULT_BYTES = 0xA00000;  // 10 MB
inline constexpr uint64_t SET_WORK_MIN_BYTES = 0x100000;      // the layout engine refuses less
inline constexpr uint64_t SET_WORK_UNIT_BYTES = 65536;        // unit of settings code 30
inline constexpr int32_t SET_WORK_MAX_UNITS = 512;

// Every setting back to its default (the mode setting's step before the languages).
void SET_defaults(JOBSTATE& job);
// Output type and flags word as MOXC_setMOXTYPE sets them, without the state check; 0 or -104.
int32_t SET_outputType(JOBSTATE& job, uint32_t type);
// 0, or warning 1001 when the languages were refused in part (OCR is then off).
int32_t LANG_setLanguages(uint32_t languages, uint32_t selector);
