// examples/moxconv/status.h: what a status of the library means, in one line for the user.
#pragma once
#include <cstdint>

// The status's name in moxcv2.h and its meaning; "unknown status" for a code the header lacks.
const char* statusName(int32_t status);
const char* statusMeaning(int32_t status);
