// readorder/placeholder_order.cpp: stands in for the block step and the ordering proper until
// they land. It keeps the tree order: every node that would get a block is numbered in record
// order, so the re-sort that follows gives the records back as they came (areas of their own,
// which get no block, keep their key and follow the text beside them).
#include <cstdint>

#include "layout/daof.h"
#include "readorder/rdo_tree.h"

namespace {

bool imageUsable(const RDO_PAGEIMAGE* image, const RDO_RECT* rect) {
  if (image->stride < 0 || image->height < 0 || image->dpi < 1) return false;
  const int64_t x1 = static_cast<int64_t>(rect->x0) + rect->width - 1;
  const int64_t y1 = static_cast<int64_t>(rect->y0) + rect->height - 1;
  return rect->x0 >= 0 && rect->y0 >= 0 && x1 >= 0 && y1 >= 0 && rect->x0 <= image->rowWidth &&
         x1 <= image->rowWidth && rect->y0 <= image->height && y1 <= image->height;
}

void numberNode(RDO_TREENODE* p, const uint8_t* first, uint32_t* numbered) {
  if (p->kindFlags & RDO_KF_AREA) return;
  const int64_t index = (p->record - first) / DAOF_RECORD_BYTES;
  p->orderKey = static_cast<int16_t>(index > 0x7FFF ? 0x7FFF : index);
  p->position = static_cast<uint16_t>(p->orderKey);
  ++*numbered;
}

// Numbers the nodes below `node` by record index; the tree's depth bounds the recursion.
void numberByRecord(RDO_TREENODE* node, const uint8_t* first, uint32_t* numbered) {
  for (RDO_TREENODE* p = node->leafFirst; p; p = p->next) numberNode(p, first, numbered);
  for (RDO_TREENODE* p = node->boxFirst; p; p = p->next) {
    numberNode(p, first, numbered);
    numberByRecord(p, first, numbered);
  }
}

}  // namespace

int32_t RDO_buildBlocks(RDO_PAGEIMAGE* image, RDO_RECT* rect, RDO_TREENODE* root,
                        int32_t /*mode*/, uint64_t /*flag*/, RDO_CTX* ctx) {
  const int64_t rowWidth = static_cast<int64_t>(image->stride) * 8;
  image->rowWidth = rowWidth > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rowWidth);
  if (!imageUsable(image, rect)) return RDO_CODE_BAD_IMAGE;
  uint32_t numbered = 0;
  numberByRecord(root, root->record, &numbered);
  if (numbered == 0) return RDO_CODE_ROOT_ONLY;
  if (ctx) ctx->root = root;
  return 0;
}
