// readorder/placeholder_order.cpp: stands in for the ordering driver until it lands: the blocks
// are numbered in creation order (the pre-order of the region tree), which gives the records back
// in the order they came.
#include "readorder/rdo_order.h"

int32_t RDO_orderBlocks(const RDO_PAGEIMAGE* image, const RDO_RECT* rect, RDO_BLOCK* blocks,
                        int32_t count, int32_t /*mode*/, uint64_t /*flag*/, RDO_CTX* ctx) {
  if (!image || !rect || !blocks || !ctx || count < 1) return RDO_CODE_NO_ARGUMENT;
  for (int32_t i = 0; i < count; ++i) blocks[i].order = static_cast<uint16_t>(i);
  return 0;
}
