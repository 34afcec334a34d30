// layout/core/boxindex.h: the objects of an area list in list order with their boxes, for a walk
// that would otherwise look at every object of the list to find those meeting one box. A binary
// tree over the list positions holds in each node the bounds of its live objects' boxes (and the
// highest bottom edge among them, for walks that stop at the first object ending above a row),
// so that a search skips whole runs of positions that cannot meet the box. The answers are the
// objects a walk of the list in its order would meet, in that order, as long as the list only
// loses objects while the index lives, every loss is dropped here, and an object whose box grows
// is refreshed before it is searched for again. The memory is the process heap, not the
// engine's work buffer, so that the engine's own allocations come out as without the index.
//
// Exported (layout/core/boxindex.cpp): BXI_build, BXI_free, BXI_drop, BXI_refresh, BXI_nextLive,
// BXI_firstLive, BXI_lastLive, BXI_nextMeeting, BXI_prevMeetingOrAbove.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

inline constexpr int64_t BXI_NONE = -1;

struct BXI_NODE {
  uint16_t x0, y0, x1, y1;  // smallest x0 and y0, largest x1 and y1 of the live boxes below
  uint16_t minY1;           // smallest y1 of the live boxes below
};

struct BXI_INDEX {
  DA_OBJ** objects = nullptr;  // by list position; null once dropped
  BXI_NODE* nodes = nullptr;   // 2 x leaves; node 1 the root, leaf i at leaves + i
  uint32_t count = 0;          // positions
  uint32_t leaves = 0;         // a power of two, at least count
  uint32_t live = 0;
  int64_t head = BXI_NONE;  // no live position before it
  int64_t tail = BXI_NONE;  // no live position after it
};

// Every object of the list from `first` along nextSibling; false (and nothing held) when the
// memory cannot be had.
bool BXI_build(BXI_INDEX* index, DA_OBJ* first);
void BXI_free(BXI_INDEX* index);
void BXI_drop(BXI_INDEX* index, int64_t position);
void BXI_refresh(BXI_INDEX* index, int64_t position);
// The first live position after `after` (BXI_NONE: from the start), or BXI_NONE.
int64_t BXI_nextLive(const BXI_INDEX* index, int64_t after);
int64_t BXI_firstLive(BXI_INDEX* index);
int64_t BXI_lastLive(BXI_INDEX* index);
// The object at a live position, null for BXI_NONE or a dropped one.
inline DA_OBJ* BXI_at(const BXI_INDEX* index, int64_t position) {
  return position >= 0 && position < index->count ? index->objects[position] : nullptr;
}
// The first live position after `after` whose object's box meets `box`, or BXI_NONE.
int64_t BXI_nextMeeting(const BXI_INDEX* index, int64_t after, const DA_BOX16& box);
// The last live position before `before` whose object ends above row `y` (y1 < y) or whose box
// meets `box`, whichever comes first walking backwards; BXI_NONE when there is none.
int64_t BXI_prevMeetingOrAbove(const BXI_INDEX* index, int64_t before, const DA_BOX16& box,
                               uint16_t y);
