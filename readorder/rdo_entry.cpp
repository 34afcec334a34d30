// readorder/rdo_entry.cpp: RDO_orderDaof, the reading-order engine's one entry: arena over the
// caller's work buffer, region tree from the DAOF, blocks and their ordering, then the records
// re-sorted in place. The DAOF is written only once every step before has succeeded.
#include <cstdint>
#include <cstring>

#include "layout/daof.h"
#include "readorder/rdo_order.h"
#include "readorder/readorder.h"

namespace {

int32_t mapBlockCode(int32_t code) {
  if (code == 0) return RDO_DONE;
  if (code == RDO_CODE_NO_MEMORY) return RDO_ERR_MEMORY;
  if (code == RDO_CODE_BAD_IMAGE) return RDO_ERR_ARGUMENT;
  if (code == RDO_CODE_ROOT_ONLY) return RDO_PAGE_ONLY;
  return RDO_ERR_ORDER;
}

int32_t clampToInt(uint32_t v) { return v > INT32_MAX ? -1 : static_cast<int32_t>(v); }

}  // namespace

int32_t RDO_orderDaof(IMGDESC* image, uint64_t /*reserved*/, void* work, uint64_t workSize,
                      DAOF* daof) {
  if (!image || !daof) return RDO_ERR_ARGUMENT;
  // A size of 0 once stood for 8 MB; the buffer behind it is unknown, so nothing is laid over it.
  if (workSize == 0) return RDO_ERR_MEMORY;
  RDO_ARENA* arena = RDO_arenaCreate(work, workSize);
  if (!arena) return RDO_ERR_MEMORY;
  // Sizes past 2^31 make the image unusable for the block step rather than wrap.
  const int64_t rowWidth = static_cast<int64_t>(image->stride) * 8;
  RDO_PAGEIMAGE page{static_cast<const uint8_t*>(image->pixels), image->stride,
                     rowWidth > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rowWidth),
                     clampToInt(image->height), clampToInt(image->xdpi)};
  RDO_RECT rect{0, 0, clampToInt(image->width), clampToInt(image->height)};
  auto* root = static_cast<RDO_TREENODE*>(RDO_arenaTakeHigh(arena, sizeof(RDO_TREENODE)));
  if (!root) return RDO_ERR_MEMORY;
  uint8_t* d = DAOF_bytes(daof);
  if (DAOF_count(d) == 0) return RDO_PAGE_ONLY;  // nothing to order, not even a page record
  int32_t rc = RDO_buildTree(d, root, arena);
  if (rc != 0) return rc;
  if (!root->leafFirst && !root->boxFirst) return RDO_PAGE_ONLY;
  RDO_CTX ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.arena = arena;
  rc = mapBlockCode(RDO_buildBlocks(&page, &rect, root, 2, 0, &ctx));
  if (rc != 0) return rc;
  if (RDO_sortChildLists(root, arena) != 0) return RDO_ERR_MEMORY;
  RDO_numberDepthFirst(root);
  if (RDO_storeOrderKeys(root) != 0) return RDO_ERR_ORDER;
  return RDO_renumberRecords(d) == 0 ? RDO_DONE : RDO_ERR_ORDER;
}
