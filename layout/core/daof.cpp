// layout/core/daof.cpp: the DAOF checker and walkers (layout in layout/daof.h). DAOFs reach the
// library from hosts and from stored-page files, so every reader that cannot trust its producer
// runs DAOF_check first; the walks here never read outside the used bytes and always end.
#include <cstring>

#include "layout/daof.h"

namespace {

struct BlockLimits {
  uint64_t recordsEnd;  // first byte a block may start at
  uint64_t used;
};

int32_t checkBlock(const uint8_t* daof, uint32_t block, const BlockLimits& lim) {
  if (block < lim.recordsEnd || (block & 3) != 0) return DAOF_BAD_BLOCK;
  if (static_cast<uint64_t>(block) + DAOF_BLOCK_BYTES + 4 > lim.used) return DAOF_BAD_BLOCK;
  const uint32_t body = rdLe32(daof + block + DAOF_B_BODY);
  if (body < static_cast<uint64_t>(block) + DAOF_BLOCK_BYTES) return DAOF_BAD_BLOCK;
  if (static_cast<uint64_t>(body) + 4 > lim.used) return DAOF_BAD_BLOCK;
  const uint32_t length = rdLe32(daof + body);
  if (length < 4 || static_cast<uint64_t>(body) + length > lim.used) return DAOF_BAD_BLOCK;
  return DAOF_OK;
}

// One chain, at most as many blocks as the used bytes behind the records can hold: a longer
// chain revisits a block, which is a cycle.
int32_t walkChain(const uint8_t* daof, uint32_t first, const BlockLimits& lim,
                  int32_t (*visit)(const uint8_t*, uint32_t, void*), void* ctx) {
  const uint64_t cap = (lim.used - lim.recordsEnd) / DAOF_BLOCK_BYTES;
  uint64_t seen = 0;
  for (uint32_t block = first; block != 0; block = rdLe32(daof + block + DAOF_B_NEXT)) {
    if (++seen > cap) return DAOF_BAD_BLOCK;
    if (checkBlock(daof, block, lim) != DAOF_OK) return DAOF_BAD_BLOCK;
    if (visit) {
      const int32_t rc = visit(daof, block, ctx);
      if (rc != 0) return rc;
    }
  }
  return DAOF_OK;
}

struct Level {
  uint16_t id;         // id the children must name as parent
  uint32_t remaining;  // children still to come
};

// The records must form one tree in pre-order from the page record, every record being counted
// by its parent's child count, no record left over, no count reaching past the last record.
int32_t checkTree(const uint8_t* daof, uint32_t count, bool ids) {
  Level stack[DAOF_TREE_DEPTH_MAX];
  uint32_t depth = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* rec = DAOF_record(daof, i);
    while (depth > 0 && stack[depth - 1].remaining == 0) --depth;
    if (i > 0 && depth == 0) return DAOF_BAD_TREE;  // a record after the page's subtree
    const uint16_t parent = depth > 0 ? stack[depth - 1].id : 0;
    if (depth > 0) --stack[depth - 1].remaining;
    if (ids && (rdLe16(rec + DAOF_R_ID) != i + 1 || rdLe16(rec + DAOF_R_PARENT) != parent))
      return DAOF_BAD_TREE;
    const uint16_t children = DAOF_childCount(rec);
    if (children == 0) continue;
    if (depth == DAOF_TREE_DEPTH_MAX) return DAOF_BAD_TREE;
    stack[depth++] = Level{static_cast<uint16_t>(i + 1), children};
  }
  while (depth > 0 && stack[depth - 1].remaining == 0) --depth;
  return depth == 0 ? DAOF_OK : DAOF_BAD_TREE;  // counts promising records that are not there
}

}  // namespace

int32_t DAOF_check(const uint8_t* daof, uint64_t size, uint32_t flags) {
  if (!daof || size < DAOF_HEADER_BYTES) return DAOF_BAD_HEADER;
  const uint32_t used = DAOF_used(daof);
  if (used < DAOF_HEADER_BYTES || used > size) return DAOF_BAD_HEADER;
  const uint32_t count = DAOF_count(daof);
  const BlockLimits lim{DAOF_recordsEnd(count), used};
  if (lim.recordsEnd > used) return DAOF_BAD_RECORDS;
  if (flags & (DAOF_CHECK_TREE | DAOF_CHECK_IDS)) {
    if (count == 0) return DAOF_BAD_TREE;
    const int32_t rc = checkTree(daof, count, (flags & DAOF_CHECK_IDS) != 0);
    if (rc != DAOF_OK) return rc;
  }
  if (flags & DAOF_CHECK_BLOCKS) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t first = rdLe32(DAOF_record(daof, i) + DAOF_R_BLOCK);
      if (walkChain(daof, first, lim, nullptr, nullptr) != DAOF_OK) return DAOF_BAD_BLOCK;
    }
  }
  return DAOF_OK;
}

int32_t DAOF_walkBlocks(const uint8_t* daof, uint32_t recordIndex,
                        int32_t (*visit)(const uint8_t* daof, uint32_t block, void* ctx),
                        void* ctx) {
  if (!daof) return DAOF_BAD_HEADER;
  const uint32_t used = DAOF_used(daof);
  const uint32_t count = DAOF_count(daof);
  const BlockLimits lim{DAOF_recordsEnd(count), used};
  if (used < DAOF_HEADER_BYTES || lim.recordsEnd > used) return DAOF_BAD_RECORDS;
  if (recordIndex >= count) return DAOF_BAD_RECORDS;
  const uint32_t first = rdLe32(DAOF_record(daof, recordIndex) + DAOF_R_BLOCK);
  return walkChain(daof, first, lim, visit, ctx);
}

int32_t DAOF_writePageOnly(uint8_t* out, uint64_t room, uint16_t width, uint16_t height,
                           uint16_t xdpi) {
  if (!out || room < DAOF_PAGE_ONLY_BYTES) return -101;
  std::memset(out, 0, DAOF_PAGE_ONLY_BYTES);
  wrLe32(out + DAOF_H_USED, DAOF_PAGE_ONLY_BYTES);
  wrLe16(out + DAOF_H_COUNT, 1);
  wrLe16(out + DAOF_H_WIDTH, width);
  wrLe16(out + DAOF_H_HEIGHT, height);
  wrLe16(out + DAOF_H_XDPI, xdpi);
  out[DAOF_H_MARK12] = 3;
  uint8_t* page = DAOF_record(out, 0);
  wrLe16(page + DAOF_R_ID, 1);
  wrLe16(page + DAOF_R_WIDTH, width);
  wrLe16(page + DAOF_R_HEIGHT, height);
  wrLe16(page + DAOF_R_KIND, DAOF_KIND_AREA);
  // The page has no child record: a count of 1 here would promise a record that is not there.
  wrLe16(page + DAOF_R_AREA_CHILDREN, 0);
  return 0;
}
