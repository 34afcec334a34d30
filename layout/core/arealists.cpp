// layout/core/arealists.cpp: filing objects into the lists of an analysis area and taking them
// out, purging objects that were merged away, moving the rules between the non-text lists and
// the character statistics, and the object arrays handed to the sorts and the neighbour finder.
#include <initializer_list>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"

namespace {

// Classes filed with the non-text lists.
bool isNonTextClass(uint8_t c) {
  switch (c) {
    case 0: case 4: case 5: case 8: case 13: case 14: case 200: case 202:
    case 205: case 207: case 210: case 212: case 213:
      return true;
    default:
      return false;
  }
}

// Picks the list from the object's present class and kind, not from where it is filed now. Rules
// have lists of their own only while the area has character statistics; without them a rule is
// judged as a picture. Text goes by kind: leaves are loose, groups are lines, anything else is a
// block.
uint8_t listNumberFor(const DA_AREA* area, const DA_OBJ* obj) {
  uint8_t c = obj->cls;
  if ((c == DA_CLASS_HRULE || c == DA_CLASS_VRULE) && area->charStat)
    return c == DA_CLASS_HRULE ? DA_LIST_HRULES : DA_LIST_VRULES;
  if (c == DA_CLASS_HRULE || c == DA_CLASS_VRULE) c = DA_CLASS_PICTURE;
  if (c == DA_CLASS_TEXT) {
    if (obj->kind == DA_KIND_LEAF) return DA_LIST_LOOSE;
    return obj->kind == DA_KIND_GROUP ? DA_LIST_LINES : DA_LIST_BLOCKS;
  }
  if (isNonTextClass(c)) return obj->kind == DA_KIND_LEAF ? DA_LIST_NONTEXT1 : DA_LIST_NONTEXT2;
  return DA_LIST_NONE;
}

void linkAtEnd(DA_OBJLIST* list, DA_OBJ* obj) {
  OBJ_linkAfter(&list->first, &list->last, list->last, obj);
}

void unlinkFrom(DA_OBJLIST* list, DA_OBJ* obj) { OBJ_unlinkFrom(&list->first, &list->last, obj); }

}  // namespace

// Gives null for a rule list when the area has no character statistics, so callers must test the
// result before they link anything.
DA_OBJLIST* OBU_areaList(DA_AREA* area, uint8_t list) {
  if (!area) return nullptr;
  switch (list) {
    case DA_LIST_LOOSE: return &area->loose;
    case DA_LIST_NONTEXT1: return &area->nonText1;
    case DA_LIST_LINES: return &area->lines;
    case DA_LIST_NONTEXT2: return &area->nonText2;
    case DA_LIST_BLOCKS: return &area->blocks;
    case DA_LIST_HRULES: return area->charStat ? &area->charStat->hRules : nullptr;
    case DA_LIST_VRULES: return area->charStat ? &area->charStat->vRules : nullptr;
    default: return nullptr;
  }
}

// An object with a parent is reached through that parent and has no area list, hence the null. The
// answer is where the object would be filed now; after a change of class or kind it can differ
// from obj->list.
DA_OBJLIST* OBU_areaListFor(DA_AREA* area, DA_OBJ* obj) {
  if (!area || !obj || obj->parent) return nullptr;
  return OBU_areaList(area, listNumberFor(area, obj));
}

void OBU_fileIn(DA_AREA* area, uint8_t list, DA_OBJ* obj) {
  DA_OBJLIST* l = OBU_areaList(area, list);
  if (!l || !obj) return;
  // Leaving the old list comes first, because linking rewrites the sibling links the old chain
  // still needs. It also keeps looseCount right: refiling a loose object when the count is 5 goes
  // to 4 and back to 5.
  if (obj->list != DA_LIST_NONE) OBU_areaUnlink(obj->area ? obj->area : area, obj);
  linkAtEnd(l, obj);
  obj->area = area;
  obj->list = list;
  if (list == DA_LIST_LOOSE) area->looseCount += 1;
}

void OBU_fileAfter(DA_AREA* area, uint8_t list, DA_OBJ* after, DA_OBJ* obj) {
  DA_OBJLIST* l = OBU_areaList(area, list);
  if (!l || !obj || obj == after) return;
  // A neighbour filed in another list or area is dropped, since linking behind it would join two
  // chains.
  if (after && (after->list != list || after->area != area)) after = nullptr;
  if (obj->list != DA_LIST_NONE) OBU_areaUnlink(obj->area ? obj->area : area, obj);
  OBJ_linkAfter(&l->first, &l->last, after, obj);
  obj->area = area;
  obj->list = list;
  if (list == DA_LIST_LOOSE) area->looseCount += 1;
}

void OBU_areaAppend(DA_AREA* area, DA_OBJ* obj) {
  if (!area || !obj || obj->parent) return;
  const uint8_t list = listNumberFor(area, obj);
  // Returning here leaves an object without a suitable list filed where it was.
  if (list == DA_LIST_NONE || !OBU_areaList(area, list)) return;
  OBU_fileIn(area, list, obj);
}

// The object leaves the list it was filed in. One that is in no list (its record says so) is
// left alone: unlinking it by its class alone would cut whatever chain its sibling links name.
void OBU_areaUnlink(DA_AREA* area, DA_OBJ* obj) {
  if (!obj || obj->list == DA_LIST_NONE) return;
  // The area recorded in the object wins over the argument, so the right list and the right
  // looseCount change.
  DA_AREA* home = obj->area ? obj->area : area;
  DA_OBJLIST* l = OBU_areaList(home, obj->list);
  if (l) {
    unlinkFrom(l, obj);
    if (obj->list == DA_LIST_LOOSE && home->looseCount > 0) home->looseCount -= 1;
  }
  obj->list = DA_LIST_NONE;
}

void OBU_listUnlink(DA_OBJLIST* list, DA_OBJ* obj) {
  if (!list || !obj) return;
  // When the object's record names this very list, the area's unlink does the work and keeps
  // looseCount in step. Otherwise the object is cut from the given list directly, so the caller
  // must know that it is there.
  if (obj->list != DA_LIST_NONE && obj->area && OBU_areaList(obj->area, obj->list) == list) {
    OBU_areaUnlink(obj->area, obj);
    return;
  }
  unlinkFrom(list, obj);
  obj->list = DA_LIST_NONE;
}

// Merged-away objects of one list: unlinked, parent cleared, record back on its free list
// (rule lists only unlink what is not a group record).
static void purgeList(DA_CTX* ctx, DA_AREA* area, uint8_t which, bool onlyRecords) {
  DA_OBJLIST* l = OBU_areaList(area, which);
  if (!l) return;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = l->first; o && cap--;) {
    // Read before the object is unlinked and its record possibly released.
    DA_OBJ* next = o->nextSibling;
    if (o->flags & DA_FLAG_MERGED) {
      o->parent = nullptr;
      OBU_listUnlink(l, o);
      if (!onlyRecords || OBJ_isGroupRecord(o)) GRP_releaseRecord(ctx, o);
    }
    o = next;
  }
}

void OBU_purgeDeadObjects(DA_CTX* ctx, DA_AREA* area, int16_t withRules) {
  if (!ctx || !area) return;
  purgeList(ctx, area, DA_LIST_BLOCKS, false);
  purgeList(ctx, area, DA_LIST_LINES, false);
  if (withRules && area->charStat) {
    purgeList(ctx, area, DA_LIST_HRULES, true);
    purgeList(ctx, area, DA_LIST_VRULES, true);
  }
}

void OBU_collectRules(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area || !area->charStat) return;
  DA_CHARSTAT* cs = area->charStat;
  for (DA_OBJLIST* rl : {&cs->hRules, &cs->vRules}) {
    uint64_t cap = OBJ_walkCap(ctx);
    // Only the mark is cleared here. With a stale mark, a later OBU_fileIn would try to unlink the
    // object from a list that has already been emptied.
    for (DA_OBJ* o = rl->first; o && cap--; o = o->nextSibling) o->list = DA_LIST_NONE;
    *rl = DA_OBJLIST{};
  }
  for (uint8_t from : {DA_LIST_NONTEXT1, DA_LIST_NONTEXT2}) {
    DA_OBJLIST* l = OBU_areaList(area, from);
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = l->first; o && cap--;) {
      // Filing the rule at the end of its new list changes its sibling links, so the next object
      // is fetched first.
      DA_OBJ* next = o->nextSibling;
      if (o->cls == DA_CLASS_HRULE || o->cls == DA_CLASS_VRULE) {
        OBU_areaUnlink(area, o);
        OBU_fileIn(area, o->cls == DA_CLASS_HRULE ? DA_LIST_HRULES : DA_LIST_VRULES, o);
      }
      o = next;
    }
  }
}

void OBU_restoreRules(DA_AREA* area) {
  if (!area || !area->charStat) return;
  DA_CHARSTAT* cs = area->charStat;
  for (DA_OBJLIST* rl : {&cs->hRules, &cs->vRules}) {
    DA_OBJ* o = rl->first;
    *rl = DA_OBJLIST{};
    // The list is emptied whole; the cap only guards against a cycle.
    for (uint64_t cap = uint64_t{1} << 32; o && cap--;) {
      DA_OBJ* next = o->nextSibling;
      // The list head is already empty, so the mark must go before OBU_fileIn, which would
      // otherwise unlink from it.
      o->list = DA_LIST_NONE;
      if (o->kind == DA_KIND_GROUP) {
        OBJ_setDims(o);
        OBU_fileIn(area, DA_LIST_NONTEXT2, o);
      } else {
        OBU_fileIn(area, DA_LIST_NONTEXT1, o);
      }
      o = next;
    }
  }
}

// Returns a pointer to the second slot of count + 2 null slots, so both a[-1] and a[count] can be
// read and are null. With count 3, five slots are taken and the valid indices run from -1 to 3.
// The result is not the start of the scratch block.
DA_OBJ** OBU_newObjArray(DA_CTX* ctx, uint64_t count) {
  const uint64_t bytes = (count + 2) * sizeof(DA_OBJ*);
  DA_OBJ** a = static_cast<DA_OBJ**>(LAE_scratchTake(ctx, bytes));
  if (!a) return nullptr;
  for (uint64_t i = 0; i < count + 2; ++i) a[i] = nullptr;
  return a + 1;
}

void OBU_resetNeighbours(DA_OBJ* o) {
  o->left = o->up = o->right = o->down = nullptr;
  o->relation = 0;
  // 0x7FFF is the largest 16-bit distance, so no measured one can exceed this starting value.
  for (int16_t& d : o->dist) d = 0x7FFF;
  for (int16_t& v : o->overlap) v = 0;
}

void OBU_resetRuleNeighbours(DA_AREA* area) {
  if (!area || !area->charStat) return;
  for (DA_OBJLIST* rl : {&area->charStat->hRules, &area->charStat->vRules}) {
    uint64_t cap = uint64_t{1} << 32;
    for (DA_OBJ* o = rl->first; o && cap--; o = o->nextSibling) OBU_resetNeighbours(o);
  }
}
