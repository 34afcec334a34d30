// layout/core/groups.h: the composite records of the text structure and the primitives every
// text and non-text pass builds it with. A group (kind 21) holds objects that belong together,
// a text line (kind 53) the group or groups of one line of characters, a text block (kind 85)
// lines in ascending order of their line key (`bodyBox.acrossEnd`). The records share the
// object header of layout/core/objects.h; children are chained through the sibling links, the
// same links that chain an area list, so an object is either some composite's child or in an
// area list, never both.
//
// Invariants every primitive keeps: a composite's box is the union of its children's boxes,
// its width and height follow the box, `memberCount`, `widthSum` and `heightSum` match the
// children, and every child's parent link names the composite.
//
// The top of an object is the object reached by following parent links (OBJ_top).
//
// Exported (layout/core/groups.cpp): GRP_newGroup, GRP_addMember, GRP_mergeObjects,
// GRP_releaseEmptyGroups, GRP_endMergePass, GRP_isAligned and the record and child-chain helpers below;
// (layout/core/textrecords.cpp): TBR_newGroup, TBR_newLine, TBR_newLineOf, TBR_newBlock,
// TBR_insertLine, TBR_addAsLine, TBR_addToBlock, TBR_blocksFromPieces,
// TBR_propagateDirection, TBR_joinLineGroups, TBR_recomputeGroup, TBR_flattenGroup.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

struct DA_GROUP : DA_OBJ {
  uint32_t gapSqSum;     // squared gaps between neighbouring members along the direction
  uint32_t offsetSqSum;  // squared edge offsets between neighbouring members across it
  uint32_t widthSum;
  uint32_t heightSum;
  uint32_t memberCount;
};

// A box in writing-direction terms: x0, y0, x1, y1 for direction 2, y0, x0, y1, x1 otherwise.
struct DA_BODYBOX {
  uint16_t alongStart, acrossStart, alongEnd, acrossEnd;
};

struct DA_TEXTLINE : DA_GROUP {
  DA_BODYBOX bodyBox;
  uint16_t centre;     // (acrossStart + acrossEnd) / 2
  uint16_t thickness;  // acrossEnd - acrossStart + 1
  DA_OBJ* lineAbove;
  DA_OBJ* lineBelow;
  uint16_t gapAbove;  // 0xFFFF: none
  uint16_t gapBelow;
};

struct DA_TEXTBLOCK : DA_GROUP {
  DA_BODYBOX bodyBox;
  uint32_t thicknessSum;  // of its lines
  uint16_t pitch;         // mean line pitch; at the end the evenly spaced line-group count or 0
  uint16_t generation;    // splits that produced the block
};

// One piece of a text block being split (an array of them lives in the splitting pass).
struct DA_SPLITPIECE {
  uint16_t start;  // interval across (line gaps) or along (profile gaps) the direction
  uint16_t end;
  DA_OBJ* firstLine;  // lines chained through their `next` links, ended by an empty link
  DA_OBJ* lastLine;
  DA_OBJ* firstMember;  // loose members of the piece
  DA_OBJ* lastMember;
  uint32_t lineCount;  // 0 makes no block
};

inline bool OBJ_isGroupRecord(const DA_OBJ* o) {
  return o->kind == DA_KIND_GROUP || o->kind == DA_KIND_TEXTLINE || o->kind == DA_KIND_TEXTBLOCK;
}
inline DA_GROUP* OBJ_group(DA_OBJ* o) {
  return o && OBJ_isGroupRecord(o) ? static_cast<DA_GROUP*>(o) : nullptr;
}
// The body box of a line or block, null for other objects.
inline DA_BODYBOX* OBJ_body(DA_OBJ* o) {
  if (o->kind == DA_KIND_TEXTLINE) return &static_cast<DA_TEXTLINE*>(o)->bodyBox;
  if (o->kind == DA_KIND_TEXTBLOCK) return &static_cast<DA_TEXTBLOCK*>(o)->bodyBox;
  return nullptr;
}

// The writing-direction terms of a box.
DA_BODYBOX TBR_bodyOf(const DA_BOX16& box, uint8_t direction);
// The line key of an object filed in a block: a line's acrossEnd, else from its box.
uint16_t TBR_lineKey(const DA_OBJ* obj, uint8_t direction);
// The thickness an object adds to a block's thicknessSum: a text line's own, any other
// object's extent across the direction.
inline uint32_t TBR_thickness(const DA_OBJ* obj, uint8_t direction) {
  if (obj->kind == DA_KIND_TEXTLINE) return static_cast<const DA_TEXTLINE*>(obj)->thickness;
  const DA_BODYBOX b = TBR_bodyOf(obj->box, direction);
  return uint32_t(b.acrossEnd) - b.acrossStart + 1u;
}
// A line filed in a block counts in the block's sums: one member, its width, height and
// thickness.
inline void TBR_countLine(DA_TEXTBLOCK* block, const DA_OBJ* line) {
  block->memberCount += 1;
  block->widthSum += line->width;
  block->heightSum += line->height;
  block->thicknessSum += TBR_thickness(line, block->direction);
}
// bodyBox (and for a line centre and thickness) from the box and direction.
void TBR_setLineShape(DA_TEXTLINE* line);
void TBR_setBlockShape(DA_TEXTBLOCK* block);

// Records: the type's free list, else the pool; cleared; null when exhausted.
DA_GROUP* GRP_takeGroup(DA_CTX* ctx);
DA_TEXTLINE* TBR_takeLine(DA_CTX* ctx);
DA_TEXTBLOCK* TBR_takeBlock(DA_CTX* ctx);
// Puts a group, line or block record on the free list of its kind; other records are only
// dropped (they are never reused at a size they do not have).
void GRP_releaseRecord(DA_CTX* ctx, DA_OBJ* obj);

// Child chains. Appending takes the object out of an area list it is still in, links it as
// last child, names the composite as parent and grows its box (sums are the caller's).
void GRP_appendChild(DA_OBJ* composite, DA_OBJ* obj);
// Takes a child out of its composite's chain; its parent and sibling links are cleared.
void GRP_unlinkChild(DA_OBJ* composite, DA_OBJ* obj);
// Adds the five group sums of `from` into `to` (a missing record adds nothing).
void GRP_addSums(DA_OBJ* to, const DA_OBJ* from);
void GRP_clearSums(DA_OBJ* obj);
// Moves all children of `from` behind those of `into` (parents named, box grown, dims and the
// five sums added); `from` is left without children and with cleared sums.
void GRP_absorbChildren(DA_OBJ* into, DA_OBJ* from);

// 7.120 primitives.
DA_GROUP* GRP_newGroup(DA_CTX* ctx, DA_OBJ* obj, uint8_t cls);
void GRP_addMember(DA_CTX* ctx, DA_OBJ* group, DA_OBJ* obj);
int32_t GRP_mergeObjects(DA_CTX* ctx, DA_AREA* area, DA_OBJ* a, DA_OBJ* b, uint8_t cls);
void GRP_releaseEmptyGroups(DA_CTX* ctx, DA_OBJLIST* list);
// The end of a merge pass that walked an object array in scratch: when the pass ended with 1,
// the objects merged away are purged and the emptied line groups released; the scratch is
// given back either way. Returns rc.
int32_t GRP_endMergePass(DA_CTX* ctx, DA_AREA* area, int32_t rc);
int32_t GRP_isAligned(DA_OBJ* a, DA_OBJ* b, uint8_t direction, int32_t limit);

DA_GROUP* TBR_newGroup(DA_CTX* ctx, DA_OBJ* obj, uint8_t direction);
DA_TEXTLINE* TBR_newLine(DA_CTX* ctx, DA_OBJ* obj);
DA_TEXTLINE* TBR_newLineOf(DA_CTX* ctx, DA_OBJ* obj, uint8_t direction);
DA_TEXTBLOCK* TBR_newBlock(DA_CTX* ctx, DA_OBJ* line);
void TBR_insertLine(DA_OBJ* block, DA_OBJ* line);
int32_t TBR_addAsLine(DA_CTX* ctx, DA_OBJ* block, DA_OBJ* obj);
int32_t TBR_addToBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* target, DA_OBJ* obj);
// outList is (first, last) chained through next and prev links.
int32_t TBR_blocksFromPieces(DA_CTX* ctx, DA_OBJLIST* outList, DA_OBJ* source,
                             DA_SPLITPIECE* pieces, int32_t count);
void TBR_propagateDirection(DA_OBJ* group);
void TBR_joinLineGroups(DA_CTX* ctx, DA_OBJ* block);
int32_t TBR_recomputeGroup(DA_CTX* ctx, DA_OBJ* composite);
void TBR_flattenGroup(DA_CTX* ctx, DA_OBJ* group);
