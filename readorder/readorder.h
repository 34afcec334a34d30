// readorder/readorder.h: the reading-order engine's entry. It re-sorts the records of a DAOF
// into reading order in place, inside the caller's work area, and keeps no state between calls.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

inline constexpr uint64_t RDO_DEFAULT_WORK_BYTES = 0x800000;  // what the page pipeline hands in

// Results.
inline constexpr int32_t RDO_DONE = 0;
inline constexpr int32_t RDO_PAGE_ONLY = 1;   // nothing but the page record; DAOF unchanged
inline constexpr int32_t RDO_ERR_ARGUMENT = -3;
inline constexpr int32_t RDO_ERR_MEMORY = -4;
inline constexpr int32_t RDO_ERR_ORDER = -5;
inline constexpr int32_t RDO_ERR_RECORD = -6;  // kind above 15, or records the tree cannot hold

// The DAOF is written only when the ordering succeeded (result 0). `reserved` is not read. A work
// size of 0 is refused (-4): the engine never assumes a size it was not given.
int32_t RDO_orderDaof(IMGDESC* image, uint64_t reserved, void* work, uint64_t workSize,
                      DAOF* daof);
