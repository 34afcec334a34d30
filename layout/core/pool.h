// layout/core/pool.h: the work-buffer pool of the layout engine. Everything the engine allocates
// comes from the buffer behind DA_CTX: a bump area growing upward, a scratch area growing
// downward from the top, per-type record free lists, twelve size-class lists of headed blocks
// and a queue of discarded regions reclaimed when the general allocator runs.
//
// A failed allocation returns null and ORs LAE_OOM_FAILED (LAE_OOM_FAILED_EXTRACTION while
// option 0x0040 is set) into the context's out-of-memory word; LAE_OOM_GENERAL_RAN records that
// the general allocator ran. Sizes are rounded up to multiples of 8.
//
// Headed block: 16 bytes of header (u64 stored size = bytes after the header, link) then the
// body. Ordinary allocations from a class list hand out the whole block, header included; run
// storage (LAE_rowAlloc) hands out the body and keeps the header.
//
// Size classes of a stored size s: below 512 the bit length of s / 32 (0..4), to 8,191
// 4 + bit length of s / 512 (5..8), to 65,527 8 + bit length of s / 8,192 (9..11), then 12
// (the large-block list). Class 0 blocks are never filed.
#pragma once
#include <cstdint>

struct DA_CTX;

inline constexpr uint64_t LAE_BLOCK_HEAD_BYTES = 16;
inline constexpr uint64_t LAE_LARGE_BLOCK_BYTES = 65528;
inline constexpr uint64_t LAE_MARK_BYTES = 8;

struct DA_BLOCKHEAD {
  uint64_t size;  // stored size: bytes after the header
  uint8_t* link;  // next block of a free list (block start) or of a chain (body pointer)
};

uint32_t LAE_sizeClass(uint64_t storedSize);

void* LAE_poolTake(DA_CTX* ctx, uint64_t size);
void* LAE_poolAlloc(DA_CTX* ctx, uint64_t size);
void LAE_poolFree(DA_CTX* ctx, void* block, uint64_t size);
// First block of class(s)'s own list with stored size >= s, unlinked; the body pointer or null.
void* LAE_poolTakeFit(DA_CTX* ctx, uint64_t storedSize);

void* LAE_scratchTake(DA_CTX* ctx, uint64_t size);
void LAE_scratchRelease(DA_CTX* ctx);
int32_t LAE_scratchPushMark(DA_CTX* ctx);
void LAE_scratchPopMark(DA_CTX* ctx);

int32_t LAE_poolSetMark(DA_CTX* ctx);
// Gives back everything bumped since the mark; free-list entries, the last bump block, the
// region chunk and queued regions that lay above the mark are forgotten with it.
void LAE_poolReleaseToMark(DA_CTX* ctx);

void* LAE_rowAlloc(DA_CTX* ctx, uint64_t size);
void LAE_rowFree(DA_CTX* ctx, void* body);
void LAE_rowTrim(DA_CTX* ctx, void* body, void* end);
// Stored size of a headed block from its body pointer.
uint64_t LAE_rowSize(const void* body);

// Record free lists are chained through the record's first pointer field.
template <class T>
inline void LAE_pushRecord(T** list, T* rec) {
  void* head = *list;
  __builtin_memcpy(static_cast<void*>(rec), &head, sizeof head);
  *list = rec;
}
template <class T>
inline T* LAE_popRecord(T** list) {
  T* rec = *list;
  if (!rec) return nullptr;
  void* next = nullptr;
  __builtin_memcpy(&next, static_cast<const void*>(rec), sizeof next);
  *list = static_cast<T*>(next);
  return rec;
}
