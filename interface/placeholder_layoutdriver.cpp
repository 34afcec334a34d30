// interface/placeholder_layoutdriver.cpp: stands in for the layout driver's DAOF maker until it
// lands; it answers as it does when it cannot do the work.
#include "interface/pagerec_deps.h"

// The layout or reading-order engines failed.
int32_t LAY_makeDaof(IMGDESC* /*image*/, const uint32_t* /*rect*/, DAOF* /*daof*/,
                     uint64_t /*size*/, uint32_t /*mode*/) {
  return -1005;
}
