// segment/seg_components.cpp: placeholder for the connected-component cutter (cutter 4 with
// cutter mode 1, which no caller of the engine selects). It answers as the real cutter does when
// it cannot get its scratch memory: node space full (253), with no character made.
#include "segment/seg_internal.h"

int32_t SEG_cutComponents(SEG_LINE* line) {
  (void)line;
  return SEG_FULL;
}
