// layout/text/blockcut.h: cutting a text block around an obstacle (another line or block in
// the overlap resolution; a rule, a non-text object or a box in the cutting stages). The block
// is cut at a free band between its lines, first across them (a line gap before or after the
// obstacle), else along them (a gap between the members of the lines beside it), into piece
// blocks; the cut is repeated on the piece that still overlaps the obstacle. Cut at an object,
// pieces that still touch its ink are dissolved into line groups for the line cutters.
//
// Extents are in the block's writing-direction terms (DA_BODYBOX: along is x for direction 2,
// y otherwise), the obstacle box K too. Piece blocks come out on a chain linked through the
// records' next and prev links (layout/text/piecechain.h); the cut block keeps no lines and its
// record is the caller's to give back.
//
// Exported (layout/text/blockcut.cpp): BCT_cutBlockOnce, BCT_splitBlockAcross,
// BCT_splitBlockAlong, BCT_splitLineAlong, BCT_cutBlockAtBox, BCT_cutBlockAtObject,
// BCT_splitBlockAtObject, BCT_boxHitsObstacle.
#pragma once
#include <cstdint>

#include "layout/core/groups.h"

// At most one cut of B at K; *count grows when a cut was made (1 or -6).
int32_t BCT_cutBlockOnce(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* B, const DA_BODYBOX& K,
                         uint32_t* count);
int32_t BCT_splitBlockAcross(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* B, const DA_BODYBOX& band,
                             uint32_t* count);
int32_t BCT_splitBlockAlong(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* B, const DA_BODYBOX& band,
                            uint32_t* count);
// Line Ln of a block as up to three lines (before, inside, after the band) appended to `lines`
// (a chain through next links); Ln's record goes back (1 or -6).
int32_t BCT_splitLineAlong(DA_CTX* ctx, DA_OBJ* Ln, const DA_BODYBOX& band, DA_OBJLIST* lines);
// Repeated cutting; all pieces end in `out`; *count 0 means B is untouched (1 or -6).
int32_t BCT_cutBlockAtBox(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* B, const DA_BODYBOX& K,
                          const DA_OBJ* clip, uint32_t* count);
// Repeated cutting at an object: pieces that stay blocks join the area's block list, pieces
// that touch the object's ink go to its line list as line groups. B is left empty; the caller
// takes it out of the block list and gives its record back (1 or -6).
int32_t BCT_cutBlockAtObject(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, const DA_BODYBOX& K,
                             const DA_OBJ* obj);
// B's lines as one-line blocks, merged while they overlap; those over K that meet obj's ink
// become single groups in the area's line list, the others go to `blocks` (1 or -6).
int32_t BCT_splitBlockAtObject(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* blocks, DA_OBJ* B,
                               const DA_BODYBOX& K, const DA_OBJ* obj);
// 0 when the box misses Kbox (x, y terms), else 1 without an object, else whether the box meets
// the object's ink.
int32_t BCT_boxHitsObstacle(const DA_BOX16& box, const DA_BOX16& Kbox, const DA_OBJ* obj);

// A box in writing-direction terms and back.
inline DA_BOX16 BCT_boxOf(const DA_BODYBOX& b, uint8_t direction) {
  if (direction == 2) return DA_BOX16{b.alongStart, b.acrossStart, b.alongEnd, b.acrossEnd};
  return DA_BOX16{b.acrossStart, b.alongStart, b.acrossEnd, b.alongEnd};
}
