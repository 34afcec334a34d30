// layout/text/conversions.cpp: block and group conversions. A block is taken apart line by
// line, each line's groups put behind the block's remaining children, and every group met is
// folded into the first; a group is rebuilt as a block whose first line keeps the group record;
// a rule piece is taken into a text line as a member.
#include "layout/text/conversions.h"

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"

namespace {

// Leaves the linking to the caller, so each call here follows GRP_appendChild for the same member.
void addMemberCounts(DA_OBJ* group, const DA_OBJ* m) {
  DA_GROUP* g = OBJ_group(group);
  if (!g) return;
  g->memberCount += 1;
  g->widthSum += m->width;
  g->heightSum += m->height;
}

}  // namespace

// The walk takes the block's head until none is left. With lines L1{g1} and L2{g2} the children go
// from L1 L2 to L2 g1 to g1 g2; then g1 becomes the survivor and g2 is folded into it.
DA_OBJ* ARS_blockToGroup(DA_CTX* ctx, DA_OBJ* block, uint8_t cls) {
  if (!ctx || !block) return nullptr;
  DA_OBJ* survivor = nullptr;
  DA_OBJLIST bare{};  // leaves met directly under the block, kept for the survivor
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* c = block->firstChild; c && cap--; c = block->firstChild) {
    GRP_unlinkChild(block, c);
    if (c->kind == DA_KIND_TEXTLINE) {
      // Its groups go behind the block's remaining children and are met again in this walk.
      for (DA_OBJ* g = c->firstChild; g;) {
        DA_OBJ* next = g->nextSibling;
        GRP_unlinkChild(c, g);
        OBJ_linkAfter(&block->firstChild, &block->lastChild, block->lastChild, g);
        g->parent = block;
        g = next;
      }
      GRP_releaseRecord(ctx, c);
    } else if (!OBJ_isComposite(c)) {
      // Leaves wait in this list because a group that can take them may still turn up later in the
      // walk.
      OBJ_linkAfter(&bare.first, &bare.last, bare.last, c);
    } else if (!survivor) {
      survivor = c;
    } else {
      GRP_absorbChildren(survivor, c);
      GRP_releaseRecord(ctx, c);
    }
  }
  if (!survivor && bare.first) {
    // Only leaves were met: the first founds the group and leaves the bare list, so the loop below
    // does not append it again.
    DA_OBJ* first = bare.first;
    OBJ_unlinkFrom(&bare.first, &bare.last, first);
    survivor = TBR_newGroup(ctx, first, block->direction & (DA_DIR_H | DA_DIR_V));
    if (!survivor) return nullptr;
  }
  for (DA_OBJ* m = bare.first; m && survivor;) {
    DA_OBJ* next = m->nextSibling;
    GRP_appendChild(survivor, m);
    addMemberCounts(survivor, m);
    m = next;
  }
  // The members now belong to the survivor, so the block must not keep pointers to them when its
  // record is given back.
  block->firstChild = block->lastChild = nullptr;
  GRP_clearSums(block);
  if (!survivor) return nullptr;
  survivor->parent = nullptr;
  survivor->nextSibling = survivor->prevSibling = nullptr;
  TBR_flattenGroup(ctx, survivor);
  OBU_setClassDeep(ctx, survivor, cls);
  return survivor;
}

// The block's record is released even when no group came out of it, so the caller must not touch
// the block afterwards.
DA_OBJ* ARS_blockToGroupList(DA_CTX* ctx, DA_AREA* area, DA_OBJ* block, uint8_t cls) {
  if (!ctx || !area || !block) return nullptr;
  OBU_areaUnlink(area, block);
  DA_OBJ* g = ARS_blockToGroup(ctx, block, cls);
  if (g) {
    uint8_t list = DA_LIST_NONTEXT2;
    if (cls == DA_CLASS_TEXT) list = DA_LIST_LINES;
    // The rule lists live in the area's charStat; without one a rule group stays in non-text list
    // 2.
    if (area->charStat && cls == DA_CLASS_HRULE) list = DA_LIST_HRULES;
    if (area->charStat && cls == DA_CLASS_VRULE) list = DA_LIST_VRULES;
    OBU_fileIn(area, list, g);
  }
  GRP_releaseRecord(ctx, block);
  return g;
}

// The group is shrunk to its first member and becomes line one; members a, b, c end as lines {a},
// {b}, {c}. A missing or empty group answers 1 with nothing changed.
int32_t BMG_groupToBlock(DA_CTX* ctx, DA_AREA* area, DA_OBJ* group, uint8_t dir) {
  DA_GROUP* g = OBJ_group(group);
  if (!ctx || !area || !g || !group->firstChild) return 1;
  DA_OBJ* first = group->firstChild;
  DA_OBJ* rest = first->nextSibling;
  first->nextSibling = nullptr;
  group->lastChild = first;
  if (rest) rest->prevSibling = nullptr;
  first->direction = dir;
  group->direction = dir;
  // Box, dimensions and sums have to describe the first member alone before a line is built from
  // the group.
  group->box = first->box;
  OBJ_setDims(group);
  g->widthSum = first->width;
  g->heightSum = first->height;
  g->memberCount = 1;
  DA_TEXTLINE* line = TBR_newLine(ctx, group);
  DA_TEXTBLOCK* block = line ? TBR_newBlock(ctx, line) : nullptr;
  if (!block) return -6;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* m = rest; m && cap--;) {
    DA_OBJ* next = m->nextSibling;
    m->nextSibling = m->prevSibling = nullptr;
    m->parent = nullptr;
    DA_TEXTLINE* l = TBR_newLineOf(ctx, m, dir);
    if (!l) return -6;
    TBR_insertLine(block, l);
    m = next;
  }
  OBU_fileIn(area, DA_LIST_BLOCKS, block);
  return 1;
}

void ARS_absorbIntoLine(DA_CTX* ctx, DA_OBJLIST* list, DA_OBJ* line, DA_OBJ* obj) {
  if (!ctx || !line || !obj || line == obj) return;
  // A line without a direction takes one from its shape: 40 wide by 12 high becomes horizontal,
  // while a square counts as vertical.
  if (!(line->direction & (DA_DIR_H | DA_DIR_V))) {
    line->direction = line->width > line->height ? DA_DIR_H : DA_DIR_V;
    if (line->firstChild) line->firstChild->direction = line->direction;
  }
  OBU_listUnlink(list, obj);
  obj->nextSibling = obj->prevSibling = nullptr;
  OBU_setClassDeep(ctx, obj, line->cls);
  OBU_orientGroup(ctx, nullptr, obj, line->direction);
  // A leaf is linked and counted here; a composite hands over its members and its record is
  // released, so obj must not be used after that path.
  if (!OBJ_isComposite(obj)) {
    GRP_appendChild(line, obj);
    addMemberCounts(line, obj);
    return;
  }
  GRP_absorbChildren(line, obj);
  obj->parent = nullptr;
  GRP_releaseRecord(ctx, obj);
}
