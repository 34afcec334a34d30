// layout/text/occupancy.h: occupancy profiles of the cutters over one of the context's two
// projection buffers (u16 per working row or column). A cut clears the entries over the object
// it cuts, marks what its members cover and looks for a position nobody covers. Positions the
// buffer does not reach, or outside the cleared range, are covered by nothing and read free.
#pragma once
#include <cstdint>

struct DA_OCCUPANCY {
  uint16_t* buf;
  uint32_t length;  // entries of the buffer
  int32_t lo, hi;   // the cleared range, inclusive
};

inline DA_OCCUPANCY OCC_clear(uint16_t* buf, uint32_t length, int32_t lo, int32_t hi) {
  DA_OCCUPANCY o{buf, length, lo, hi};
  if (!buf) return o;
  for (int32_t i = lo < 0 ? 0 : lo; i <= hi && uint32_t(i) < length; ++i) buf[i] = 0;
  return o;
}

// Marks from .. to - 1 (the last position of an extent stays free).
inline void OCC_mark(DA_OCCUPANCY& o, int32_t from, int32_t to) {
  if (!o.buf) return;
  if (from < o.lo) from = o.lo;
  if (to > o.hi + 1) to = o.hi + 1;
  for (int32_t i = from < 0 ? 0 : from; i < to && uint32_t(i) < o.length; ++i) o.buf[i] = 1;
}

inline bool OCC_free(const DA_OCCUPANCY& o, int32_t at) {
  if (!o.buf || at < o.lo || at > o.hi || at < 0 || uint32_t(at) >= o.length) return true;
  return o.buf[at] == 0;
}

// The first free position from `from` upwards while below `below`, or downwards while at or
// above `downTo`; -1 when none is free.
inline int32_t OCC_firstFreeUp(const DA_OCCUPANCY& o, int32_t from, int32_t below) {
  for (int32_t p = from; p < below; ++p)
    if (OCC_free(o, p)) return p;
  return -1;
}
inline int32_t OCC_firstFreeDown(const DA_OCCUPANCY& o, int32_t from, int32_t downTo) {
  for (int32_t p = from; p >= downTo; --p)
    if (OCC_free(o, p)) return p;
  return -1;
}
