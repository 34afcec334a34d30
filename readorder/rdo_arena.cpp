// readorder/rdo_arena.cpp: the two-ended stack arena over the reading-order engine's work buffer.
// Tree nodes and blocks come from the high end and stay; sort arrays come from the high end and
// go back at once; ordering scratch comes from the low end. Sizes are rounded up to 8.
#include <new>

#include "readorder/rdo_tree.h"

namespace {

constexpr uint64_t kAlignBytes = 8;

uint64_t roundUp8(uint64_t n) { return (n + kAlignBytes - 1) & ~(kAlignBytes - 1); }

bool roundedFits(const RDO_ARENA* a, uint64_t size, uint64_t* rounded) {
  if (size > a->end - a->start) return false;  // also keeps the rounding from wrapping
  *rounded = roundUp8(size);
  return *rounded <= a->highTop - a->lowTop;
}

}  // namespace

RDO_ARENA* RDO_arenaCreate(void* buffer, uint64_t size) {
  if (!buffer) return nullptr;
  const uint64_t base = reinterpret_cast<uintptr_t>(buffer);
  const uint64_t start = roundUp8(base);
  if (start < base || start - base >= size) return nullptr;
  const uint64_t left = (size - (start - base)) & ~(kAlignBytes - 1);
  if (left <= sizeof(RDO_ARENA)) return nullptr;
  if (start + left < start) return nullptr;  // the area wraps around the address space
  RDO_ARENA* a = new (reinterpret_cast<void*>(start)) RDO_ARENA{};
  a->start = start + sizeof(RDO_ARENA);
  a->end = start + left;
  a->lowTop = a->start;
  a->highTop = a->end;
  return a;
}

void* RDO_arenaTakeHigh(RDO_ARENA* arena, uint64_t size) {
  uint64_t rounded = 0;
  if (!arena || !roundedFits(arena, size, &rounded)) return nullptr;
  arena->highTop -= rounded;
  return reinterpret_cast<void*>(arena->highTop);
}

void* RDO_arenaTakeLow(RDO_ARENA* arena, uint64_t size) {
  uint64_t rounded = 0;
  if (!arena || !roundedFits(arena, size, &rounded)) return nullptr;
  const uint64_t block = arena->lowTop;
  arena->lowTop += rounded;
  return reinterpret_cast<void*>(block);
}

int32_t RDO_arenaFreeHigh(RDO_ARENA* arena, void* block, uint64_t size) {
  if (!arena) return 1;
  const uint64_t at = reinterpret_cast<uintptr_t>(block);
  const uint64_t rounded = roundUp8(size);
  if (at != arena->highTop || rounded > arena->end - at) return 1;
  arena->highTop = at + rounded;
  return 0;
}

int32_t RDO_arenaFreeLow(RDO_ARENA* arena, void* block, uint64_t size) {
  if (!arena) return 1;
  const uint64_t at = reinterpret_cast<uintptr_t>(block);
  const uint64_t rounded = roundUp8(size);
  if ((at & (kAlignBytes - 1)) != 0 || at < arena->start || at > arena->lowTop ||
      arena->lowTop - at != rounded)
    return 1;
  arena->lowTop = at;
  return 0;
}
