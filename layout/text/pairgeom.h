// layout/text/pairgeom.h: the geometry the block pair tests and the block passes share: an
// object's extents along and across a writing direction, the 16-bit gap between two extents
// and the "agree to a fraction" test of two sizes (a line's thickness is TBR_thickness of
// layout/core/groups.h). For direction 2 along is x and across y, otherwise the other way round.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "layout/core/groups.h"
#include "layout/core/objects.h"
#include "layout/core/objutil.h"

struct PG_EXT {
  int32_t al0, al1;  // along: start, end (inclusive)
  int32_t ac0, ac1;  // across
  int32_t along() const { return al1 - al0 + 1; }
  int32_t across() const { return ac1 - ac0 + 1; }
};

// A block of the direction reads its body box, anything else its box in the same terms.
inline PG_EXT PG_extOf(DA_OBJ* o, uint8_t d) {
  DA_BODYBOX b;
  if (o->kind == DA_KIND_TEXTBLOCK && (o->direction & 6) == d)
    b = static_cast<DA_TEXTBLOCK*>(o)->bodyBox;
  else
    b = TBR_bodyOf(o->box, d == DA_DIR_V ? DA_DIR_V : DA_DIR_H);
  return PG_EXT{b.alongStart, b.alongEnd, b.acrossStart, b.acrossEnd};
}

// Gap between two extents: the distance of their facing edges (1 edge to edge), or, when they
// share o positions, 65536 - o, so that an overlap fails every ordinary limit.
inline int32_t PG_gap(int32_t s1, int32_t e1, int32_t s2, int32_t e2) {
  if (s2 > e1) return s2 - e1;
  if (s1 > e2) return s1 - e2;
  const int32_t lo = s1 > s2 ? s1 : s2, hi = e1 < e2 ? e1 : e2;
  return 65536 - (hi - lo + 1);
}
// The same read as a signed 16-bit number: an overlap counts negative.
inline int32_t PG_gapSigned(int32_t s1, int32_t e1, int32_t s2, int32_t e2) {
  return static_cast<int16_t>(static_cast<uint16_t>(PG_gap(s1, e1, s2, e2)));
}
inline bool PG_share(int32_t s1, int32_t e1, int32_t s2, int32_t e2) { return s1 <= e2 && s2 <= e1; }

// a and b agree to num/den: each at least num/den of the other (integer arithmetic).
inline bool PG_agree(int64_t a, int64_t b, int64_t num, int64_t den) {
  return a >= num * b / den && b >= num * a / den;
}

inline bool PG_isBlock(const DA_OBJ* o) { return o && o->kind == DA_KIND_TEXTBLOCK; }
inline uint32_t PG_lines(const DA_OBJ* o) {
  const DA_GROUP* g = OBJ_isGroupRecord(o) ? static_cast<const DA_GROUP*>(o) : nullptr;
  return g ? g->memberCount : 0;
}
inline int32_t PG_abs(int32_t v) { return v < 0 ? -v : v; }

// The writing direction of a block, horizontal unless it is vertical.
inline uint8_t PG_dirOf(const DA_OBJ* o) { return (o->direction & DA_DIR_V) ? DA_DIR_V : DA_DIR_H; }

// The band profile of a, or of a with b, across direction d.
struct PG_PROFILE {
  uint16_t n = 0, m = 0;  // band count, mean band length plus 1
  int32_t g = 0;          // mean gap between bands
};
inline PG_PROFILE PG_profile(DA_CTX* ctx, const DA_OBJ* a, const DA_OBJ* b, uint8_t d) {
  PG_PROFILE p;
  p.g = OBU_groupProfile(ctx, a, b, d, &p.n, &p.m);
  return p;
}
