// layout/text/linecut.h: cutting a line group at a box. A group that crosses another line, a
// block, a rule or a non-text object is cut at a free row between its members above and below
// the obstacle, else at a free column beside it, into at most three new groups per cut; the cut
// is repeated on the piece that still overlaps the obstacle. Used by the overlap resolution and
// by the cutting at rules, non-text objects and boxes.
//
// Pieces come out on a chain (first, last) linked through the records' next and prev links
// (layout/text/piecechain.h). A cut group keeps stale member links: the caller takes it out of
// its list and gives its record back.
//
// Exported (layout/text/linecut.cpp): RSP_cutGroupOnce, RSP_splitGroupByBand,
// RSP_makeBandGroups, RSP_cutAtBox.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// Members of a group being split, by where they lie against the band: before, inside, after.
struct RSP_BANDCHAINS {
  DA_OBJLIST chain[3];  // members linked through their sibling links
  DA_BOX16 box[3];      // bounding box of each chain
};

inline constexpr int32_t RSP_BY_ROWS = 2;
inline constexpr int32_t RSP_BY_COLUMNS = 4;

// At most one cut of G at K; the pieces are appended to `out` and *count grows by one when a
// cut was made (1 or -6).
int32_t RSP_cutGroupOnce(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* G, const DA_BOX16& K,
                         uint32_t* count);
// Splits G by the rows (mode 2) or columns (mode 4) of the band.
int32_t RSP_splitGroupByBand(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* G, const DA_BOX16& band,
                             int32_t mode);
// One piece per non-empty chain, in the order before, inside, after (1 or -6).
int32_t RSP_makeBandGroups(DA_CTX* ctx, DA_OBJLIST* out, RSP_BANDCHAINS* chains,
                           uint8_t direction);
// Cuts G at K repeatedly; with a clip object each later cut of a piece uses the clip object's
// ink inside the piece. *count 0 means G is untouched and `out` stays empty (1 or -6).
int32_t RSP_cutAtBox(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* G, const DA_BOX16& K,
                     const DA_OBJ* clip, uint32_t* count);
// The repetition of RSP_cutAtBox after its first cut: the pieces of `tmp` are cut again until
// the one over K cannot be cut further; everything ends in `out` (1 or -6).
int32_t RSP_cutPiecesFurther(DA_CTX* ctx, DA_OBJLIST* tmp, DA_OBJLIST* out, const DA_BOX16& K,
                             const DA_OBJ* clip, uint32_t* count);
