// interface/placeholder_analysis.h: PLACEHOLDER declarations of the analysis driver's entries
// that page intake and page building call (layout into a DAOF, direction and skew detection),
// until the analysis driver lands; interface/placeholder_analysis.cpp answers as it does when
// the work cannot be done.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

// Analyses the page into the DAOF; *analysed receives the one-bit image that was analysed (its
// pixels may be the caller's). 0 or a negative status (-1005 the engines failed).
int32_t ANA_layoutToDaof(IMGDESC* image, IMGDESC* analysed, const uint32_t* rect, DAOF* daof,
                         uint64_t size, uint32_t flags, int32_t* threshold);
// Direction (turn in degrees) and skew (angle in radians) of the page, each output only when
// given; 0, warnings 101-104, or a negative status.
int32_t ANA_detectOrientation(IMGDESC* image, uint32_t* turn, double* angle, uint32_t flags);
