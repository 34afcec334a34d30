// layout/core/groups.cpp: group records and the group primitives: making a group around an
// object, adding members, merging two objects (or the composites they belong to) into one,
// releasing groups a merge emptied, and the alignment test of two objects or their tops. The
// child-chain and record helpers that every composite primitive uses live here as well.
#include <cstdlib>
#include <cstring>

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"

namespace {

// The free list is threaded through the records themselves: the first pointer-sized bytes of a
// released record hold the address of the next one. An empty list gives null and is left as it is.
void* popRecord(void** list) {
  void* rec = *list;
  if (!rec) return nullptr;
  void* next = nullptr;
  std::memcpy(&next, rec, sizeof next);
  *list = next;
  return rec;
}

// Overwrites the first bytes of the record with the old list head, so the record's header must not
// be read after this. The record pushed last is the first one popped.
void pushRecord(void** list, void* rec) {
  std::memcpy(rec, list, sizeof(void*));
  *list = rec;
}

template <class T>
T* takeRecord(DA_CTX* ctx, void** list) {
  if (!ctx) return nullptr;
  void* rec = popRecord(list);
  // The pool is asked only when the free list is empty.
  if (!rec) rec = LAE_poolTake(ctx, sizeof(T));
  if (!rec) return nullptr;
  // A reused record still carries its free-list link and its old fields. Clearing it lets callers
  // set just the fields they need and count on zero sums and null links in the rest.
  std::memset(rec, 0, sizeof(T));
  return static_cast<T*>(rec);
}

// Moves every member of `from` into `into` with GRP_addMember; `from` ends empty.
void moveMembers(DA_CTX* ctx, DA_OBJ* from, DA_OBJ* into) {
  // The cap bounds the walk, so a damaged chain that loops back on itself cannot keep it running
  // forever.
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* c = from->firstChild; c && cap--;) {
    // Read before the unlink, which clears the child's sibling links.
    DA_OBJ* next = c->nextSibling;
    // `into` must be a group record. GRP_addMember returns without linking anything else, and by
    // then the child has already left `from`.
    GRP_unlinkChild(from, c);
    GRP_addMember(ctx, into, c);
    c = next;
  }
  // GRP_unlinkChild does not adjust the sums, so without this `from` would still count members it
  // no longer has.
  GRP_clearSums(from);
}

// A changed composite is a group a merge may keep as the survivor.
bool isChangedGroup(const DA_OBJ* o) {
  return (o->flags & DA_FLAG_CHANGED) && OBJ_isGroupRecord(o);
}

// Whether the object is listed is noted before the unlink, so one that sat in no area list changes
// class without being put into one.
void refileWithClass(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o, uint8_t cls) {
  if (o->cls == cls) return;
  const bool listed = o->list != DA_LIST_NONE;
  OBU_areaUnlink(area, o);
  OBU_setClassDeep(ctx, o, cls);
  if (listed) OBU_areaAppend(area, o);
}

}  // namespace

DA_BODYBOX TBR_bodyOf(const DA_BOX16& b, uint8_t direction) {
  if (direction == DA_DIR_H) return DA_BODYBOX{b.x0, b.y0, b.x1, b.y1};
  return DA_BODYBOX{b.y0, b.x0, b.y1, b.x1};
}

uint16_t TBR_lineKey(const DA_OBJ* obj, uint8_t direction) {
  if (obj->kind == DA_KIND_TEXTLINE) return static_cast<const DA_TEXTLINE*>(obj)->bodyBox.acrossEnd;
  return TBR_bodyOf(obj->box, direction).acrossEnd;
}

// Coordinates are inclusive: a line across 20..40 gets centre 30 and thickness 21. GRP_appendChild
// updates the box but not these fields, so they have to be derived again after the box or the
// direction changes.
void TBR_setLineShape(DA_TEXTLINE* line) {
  line->bodyBox = TBR_bodyOf(line->box, line->direction);
  line->centre = static_cast<uint16_t>((line->bodyBox.acrossStart + line->bodyBox.acrossEnd) / 2);
  line->thickness = static_cast<uint16_t>(line->bodyBox.acrossEnd - line->bodyBox.acrossStart + 1);
}

void TBR_setBlockShape(DA_TEXTBLOCK* block) {
  block->bodyBox = TBR_bodyOf(block->box, block->direction);
}

// The null test comes first here because the address of the free list is formed from ctx before
// takeRecord can check it.
DA_GROUP* GRP_takeGroup(DA_CTX* ctx) {
  return ctx ? takeRecord<DA_GROUP>(ctx, &ctx->freeGroups) : nullptr;
}
DA_TEXTLINE* TBR_takeLine(DA_CTX* ctx) {
  return ctx ? takeRecord<DA_TEXTLINE>(ctx, &ctx->freeTextLines) : nullptr;
}
DA_TEXTBLOCK* TBR_takeBlock(DA_CTX* ctx) {
  return ctx ? takeRecord<DA_TEXTBLOCK>(ctx, &ctx->freeTextBlocks) : nullptr;
}

void GRP_releaseRecord(DA_CTX* ctx, DA_OBJ* obj) {
  if (!ctx || !obj) return;
  // Must precede the push, which overwrites the header bytes the unlink may need. Children of the
  // record are not released with it.
  if (obj->list != DA_LIST_NONE) OBU_areaUnlink(obj->area, obj);
  switch (obj->kind) {
    case DA_KIND_GROUP: pushRecord(&ctx->freeGroups, obj); break;
    case DA_KIND_TEXTLINE: pushRecord(&ctx->freeTextLines, obj); break;
    case DA_KIND_TEXTBLOCK: pushRecord(&ctx->freeTextBlocks, obj); break;
    default: break;
  }
}

void GRP_appendChild(DA_OBJ* comp, DA_OBJ* obj) {
  if (!comp || !obj || comp == obj) return;
  // An area list and a child chain use the same sibling links, so linking an object that is still
  // listed would corrupt the list it came from.
  if (obj->list != DA_LIST_NONE) OBU_areaUnlink(obj->area, obj);
  OBJ_linkAfter(&comp->firstChild, &comp->lastChild, comp->lastChild, obj);
  obj->parent = comp;
  OBJ_growBox(&comp->box, obj->box);
  OBJ_setDims(comp);
}

// Box, dimensions and sums of the composite stay as they were. Callers here empty the whole
// composite and then clear its sums.
void GRP_unlinkChild(DA_OBJ* comp, DA_OBJ* obj) {
  if (!comp || !obj) return;
  OBJ_unlinkFrom(&comp->firstChild, &comp->lastChild, obj);
  obj->nextSibling = obj->prevSibling = nullptr;
  obj->parent = nullptr;
}

// The distance between the last member of one record and the first of the other is not measured,
// so gapSqSum and offsetSqSum hold just what the two records had already gathered.
void GRP_addSums(DA_OBJ* to, const DA_OBJ* from) {
  if (!to || !from || !OBJ_isGroupRecord(to) || !OBJ_isGroupRecord(from)) return;
  DA_GROUP* t = static_cast<DA_GROUP*>(to);
  const DA_GROUP* f = static_cast<const DA_GROUP*>(from);
  t->gapSqSum += f->gapSqSum;
  t->offsetSqSum += f->offsetSqSum;
  t->widthSum += f->widthSum;
  t->heightSum += f->heightSum;
  t->memberCount += f->memberCount;
}

void GRP_clearSums(DA_OBJ* obj) {
  DA_GROUP* g = OBJ_group(obj);
  if (!g) return;
  g->gapSqSum = g->offsetSqSum = g->widthSum = g->heightSum = g->memberCount = 0;
}

void GRP_absorbChildren(DA_OBJ* into, DA_OBJ* from) {
  if (!into || !from || into == from) return;
  // Parents are renamed while `from` still heads the chain; after the splice its children could
  // not be told from those of `into`.
  for (DA_OBJ* c = from->firstChild; c; c = c->nextSibling) c->parent = into;
  if (from->firstChild) {
    // When `into` has no children its lastChild is null, which is also the right back link for the
    // new head of the chain.
    from->firstChild->prevSibling = into->lastChild;
    if (into->lastChild)
      into->lastChild->nextSibling = from->firstChild;
    else
      into->firstChild = from->firstChild;
    into->lastChild = from->lastChild;
  }
  from->firstChild = from->lastChild = nullptr;
  // The box of `from` is the union of its children's boxes, so growing once by it covers them all.
  OBJ_growBox(&into->box, from->box);
  OBJ_setDims(into);
  GRP_addSums(into, from);
  GRP_clearSums(from);
}

DA_GROUP* GRP_newGroup(DA_CTX* ctx, DA_OBJ* obj, uint8_t cls) {
  if (!ctx || !obj) return nullptr;
  // The record is taken before anything else changes, so a null return leaves the object with its
  // class, list and parent untouched.
  DA_GROUP* g = GRP_takeGroup(ctx);
  if (!g) return nullptr;
  OBU_setClassDeep(ctx, obj, cls);
  // Copied rather than grown: a union with the cleared box would stretch the group to the origin.
  g->box = obj->box;
  g->cls = obj->cls;
  g->width = obj->width;
  g->height = obj->height;
  g->kind = DA_KIND_GROUP;
  g->flags = ctx->flagTemplate;
  // Takes the object out of its area list. The new group is in no list itself; filing it is left
  // to the caller.
  GRP_appendChild(g, obj);
  g->memberCount = 1;
  g->widthSum = obj->width;
  g->heightSum = obj->height;
  g->direction = obj->direction & (DA_DIR_H | DA_DIR_V);
  return g;
}

void GRP_addMember(DA_CTX* ctx, DA_OBJ* group, DA_OBJ* obj) {
  DA_GROUP* g = OBJ_group(group);
  if (!ctx || !g || !obj || obj == group) return;
  // The new member takes on the group's class and direction before it is linked. gapSqSum and
  // offsetSqSum are not updated here.
  OBU_setClassDeep(ctx, obj, g->cls);
  OBU_orientGroup(ctx, nullptr, obj, g->direction);
  GRP_appendChild(g, obj);
  g->memberCount += 1;
  g->widthSum += obj->width;
  g->heightSum += obj->height;
}

// Step 3 of the merge when neither object belongs to a composite.
static int32_t mergeLoneObjects(DA_CTX* ctx, DA_AREA* area, DA_OBJ* a, DA_OBJ* b, uint8_t cls,
                                DA_OBJ** survivor) {
  OBU_areaUnlink(area, a);
  OBU_areaUnlink(area, b);
  OBU_setClassDeep(ctx, a, cls);
  OBU_setClassDeep(ctx, b, cls);
  DA_OBJ* s = nullptr;
  DA_OBJ* other = nullptr;
  // An existing changed group is reused, `a` before `b`, so repeated merges extend one group
  // instead of nesting groups. Failing both, a new group is made around `a`.
  if (isChangedGroup(a)) {
    s = a, other = b;
  } else if (isChangedGroup(b)) {
    s = b, other = a;
  } else {
    s = GRP_newGroup(ctx, a, cls);
    if (!s) return -6;
    other = b;
  }
  // The mark makes isChangedGroup accept the survivor in the next merge and lets
  // GRP_releaseEmptyGroups look at it.
  s->flags |= DA_FLAG_CHANGED;
  if (isChangedGroup(other)) {
    moveMembers(ctx, other, s);
    other->flags |= DA_FLAG_MERGED;
  } else {
    GRP_addMember(ctx, s, other);
  }
  OBU_areaAppend(area, s);
  *survivor = s;
  return 1;
}

// Step 3 when both belong to composites A and T: T's children join A.
static void mergeComposites(DA_CTX* ctx, DA_AREA* area, DA_OBJ* A, DA_OBJ* T, uint8_t cls) {
  refileWithClass(ctx, area, A, cls);
  refileWithClass(ctx, area, T, cls);
  OBU_orientGroup(ctx, nullptr, T, A->direction);
  OBU_areaUnlink(area, T);
  GRP_absorbChildren(A, T);
  T->flags |= DA_FLAG_MERGED;
  // T has no children left, but OBJ_top on a pointer still held to it now leads to A.
  T->parent = A;
}

// Step 3 when only G is a composite and L is a lone object.
static void mergeIntoComposite(DA_CTX* ctx, DA_AREA* area, DA_OBJ* G, DA_OBJ* L, uint8_t cls) {
  refileWithClass(ctx, area, G, cls);
  if (isChangedGroup(L)) {
    moveMembers(ctx, L, G);
    // Assigned, not or-ed: a leftover DA_FLAG_MERGED would make GRP_releaseEmptyGroups pass over
    // the record.
    L->flags = DA_FLAG_CHANGED;  // stays in its list, empty, for GRP_releaseEmptyGroups
  } else {
    OBU_areaUnlink(area, L);
    GRP_addMember(ctx, G, L);
  }
}

// Step 4: one object of the pending chain joins the survivor.
static int32_t takePending(DA_CTX* ctx, DA_AREA* area, DA_OBJ* x, DA_OBJ** survivor) {
  DA_OBJ* s = *survivor;
  // An object that already belongs to the survivor counts as success.
  if (x == s || OBJ_top(x) == s) return 1;
  if (s->kind == DA_KIND_TEXTBLOCK) return TBR_addToBlock(ctx, area, s, x);
  // A pending block takes over as survivor. It is first turned to the direction of `s`, then each
  // child of `s` is filed and added to it, and `s` is left empty with the block as its parent.
  if (x->kind == DA_KIND_TEXTBLOCK) {
    if (x->direction != s->direction) {
      const int32_t rc = OBU_orientGroup(ctx, area, x, s->direction);
      if (rc != 1) return rc;
    }
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* c = s->firstChild; c && cap--;) {
      DA_OBJ* next = c->nextSibling;
      GRP_unlinkChild(s, c);
      OBU_areaAppend(area, c);
      const int32_t rc = TBR_addToBlock(ctx, area, x, c);
      if (rc != 1) return rc;
      c = next;
    }
    GRP_clearSums(s);
    s->flags |= DA_FLAG_MERGED;
    s->parent = x;
    s->direction = x->direction;
    *survivor = x;
    return 1;
  }
  if (isChangedGroup(x)) {
    moveMembers(ctx, x, s);
    x->parent = s;
    x->flags |= DA_FLAG_MERGED;
    x->direction = s->direction;
    return 1;
  }
  OBU_areaUnlink(area, x);
  GRP_addMember(ctx, s, x);
  return 1;
}

int32_t GRP_mergeObjects(DA_CTX* ctx, DA_AREA* area, DA_OBJ* a, DA_OBJ* b, uint8_t cls) {
  if (!ctx || !a || !b) return 1;
  DA_OBJ* A = OBJ_top(a);
  DA_OBJ* T = OBJ_top(b);
  // The chain on the top of `a` is used when there is one, otherwise that of `b`. Both heads are
  // cleared before merging, so the survivor does not start with an old chain.
  DA_OBJ* pending = A->chain ? A->chain : T->chain;
  A->chain = T->chain = nullptr;
  // Both objects are already in one composite, so nothing is merged and the pending objects merely
  // lose their chain links.
  if (A == T) {
    for (uint64_t cap = OBJ_walkCap(ctx); pending && cap--;) {
      DA_OBJ* next = pending->chain;
      pending->chain = nullptr;
      pending = next;
    }
    return 1;
  }
  DA_OBJ* survivor = nullptr;
  int32_t rc = 1;
  // A text block wins over other kinds, and the top of `a` is asked first.
  if (A->kind == DA_KIND_TEXTBLOCK) {
    rc = TBR_addToBlock(ctx, area, A, T);
    survivor = A;
  } else if (T->kind == DA_KIND_TEXTBLOCK) {
    rc = TBR_addToBlock(ctx, area, T, A);
    survivor = T;
  } else if (a == A && b == T) {
    rc = mergeLoneObjects(ctx, area, a, b, cls, &survivor);
  } else if (A != a && T != b) {
    mergeComposites(ctx, area, A, T, cls);
    survivor = A;
  } else {
    // The object that is its own top is the lone one. If `a` has no parent and `b` is a child of
    // T, then G is T and L is `a`.
    DA_OBJ* G = a == A ? T : A;
    DA_OBJ* L = a == A ? A : T;
    mergeIntoComposite(ctx, area, G, L, cls);
    survivor = G;
  }
  for (uint64_t cap = OBJ_walkCap(ctx); rc == 1 && pending && cap--;) {
    DA_OBJ* x = pending;
    pending = x->chain;
    x->chain = nullptr;
    // The survivor can change here when a pending object is a text block, so later objects join
    // the new one.
    rc = takePending(ctx, area, x, &survivor);
  }
  for (uint64_t cap = OBJ_walkCap(ctx); pending && cap--;) {  // a failure leaves no chain behind
    DA_OBJ* next = pending->chain;
    pending->chain = nullptr;
    pending = next;
  }
  return rc;
}

void GRP_releaseEmptyGroups(DA_CTX* ctx, DA_OBJLIST* list) {
  if (!ctx || !list) return;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* o = list->first; o && cap--;) {
    // Read first, since unlinking and releasing the record destroy its links.
    DA_OBJ* next = o->nextSibling;
    // Only group records: a leaf or a line carrying the changed flag has no member count here.
    if (!(o->flags & DA_FLAG_MERGED) && (o->flags & DA_FLAG_CHANGED) && o->kind == DA_KIND_GROUP) {
      // Cleared on groups that stay as well, so a later pass does not take them for changed ones.
      o->flags &= ~DA_FLAG_CHANGED;
      TBR_flattenGroup(ctx, o);
      if (static_cast<DA_GROUP*>(o)->memberCount == 0 || !o->firstChild) {
        OBU_listUnlink(list, o);
        o->parent = nullptr;
        GRP_releaseRecord(ctx, o);
      }
    }
    o = next;
  }
}

int32_t GRP_endMergePass(DA_CTX* ctx, DA_AREA* area, int32_t rc) {
  if (rc == 1) {
    OBU_purgeDeadObjects(ctx, area, 0);
    GRP_releaseEmptyGroups(ctx, &area->lines);
  }
  LAE_scratchRelease(ctx);
  return rc;
}

int32_t GRP_isAligned(DA_OBJ* a, DA_OBJ* b, uint8_t direction, int32_t limit) {
  for (int level = 0; level < 2 && a && b; ++level) {
    const bool h = direction == DA_DIR_H;
    const int32_t a0 = h ? a->box.y0 : a->box.x0, a1 = h ? a->box.y1 : a->box.x1;
    const int32_t b0 = h ? b->box.y0 : b->box.x0, b1 = h ? b->box.y1 : b->box.x1;
    // One matching edge or matching midpoints are enough. With limit 3, spans 10..50 and 20..40
    // differ by 10 at both edges, yet both midpoints are 30, so they are aligned.
    if (std::abs(a0 - b0) <= limit || std::abs(a1 - b1) <= limit ||
        std::abs((a0 + a1) / 2 - (b0 + b1) / 2) <= limit)
      return 1;
    DA_OBJ* ta = OBJ_top(a);
    DA_OBJ* tb = OBJ_top(b);
    // Both objects are their own tops, so a second round would repeat the same comparison.
    if (ta == a && tb == b) return 0;
    a = ta, b = tb;
  }
  return 0;
}

