// layout/text/piecechain.h: the temporary chains of the cutting passes. A cut hands its pieces
// (new groups or blocks) to its caller as a chain linked through the records' `next` and `prev`
// links, the links a record uses only while it lies on a free list, so a piece can sit on such a
// chain and in an area list at once while the caller sorts it out. Leaves are never chained this
// way: their `next` link is their place in the region tree.
#pragma once
#include "layout/core/groups.h"
#include "layout/core/objects.h"
#include "layout/core/objutil.h"

inline void PCH_append(DA_OBJLIST* chain, DA_OBJ* obj) {
  obj->next = nullptr;
  obj->prev = chain->last;
  if (chain->last)
    chain->last->next = obj;
  else
    chain->first = obj;
  chain->last = obj;
}

inline void PCH_unlink(DA_OBJLIST* chain, DA_OBJ* obj) {
  if (obj->prev)
    obj->prev->next = obj->next;
  else if (chain->first == obj)
    chain->first = obj->next;
  if (obj->next)
    obj->next->prev = obj->prev;
  else if (chain->last == obj)
    chain->last = obj->prev;
  obj->next = obj->prev = nullptr;
}

// Everything of `from` behind `into`; `from` ends empty.
inline void PCH_concat(DA_OBJLIST* into, DA_OBJLIST* from) {
  if (!from->first) return;
  from->first->prev = into->last;
  if (into->last)
    into->last->next = from->first;
  else
    into->first = from->first;
  into->last = from->last;
  *from = DA_OBJLIST{};
}

// Every piece of the chain filed at the end of an area list; the chain ends empty.
inline void PCH_fileAll(DA_AREA* area, uint8_t list, DA_OBJLIST* chain) {
  for (DA_OBJ* p = chain->first; p;) {
    DA_OBJ* next = p->next;
    p->next = p->prev = nullptr;
    OBU_fileIn(area, list, p);
    p = next;
  }
  *chain = DA_OBJLIST{};
}

// The repetition of a cut after its first one: the first piece of `tmp` that `pick(piece, &box)`
// accepts is cut again at that box with `once(tmp, piece, box, count)` (1 or a failure), until
// a cut makes nothing or gives every member back in one piece, which makes no progress and
// ends the cutting too. Every productive round leaves one more piece, so the members bound the
// rounds; everything ends in `out`.
template <class Box, class Pick, class Once>
int32_t PCH_cutRepeatedly(DA_CTX* ctx, DA_OBJLIST* tmp, DA_OBJLIST* out, uint32_t* count,
                          Pick pick, Once once) {
  for (uint64_t cap = OBJ_walkCap(ctx); tmp->first && cap--;) {
    DA_OBJ* P = nullptr;
    Box cut{};
    for (DA_OBJ* p = tmp->first; p && !P; p = p->next)
      if (pick(p, &cut)) P = p;
    if (!P) break;
    PCH_unlink(tmp, P);
    PCH_concat(out, tmp);
    const uint32_t before = *count;
    const int32_t rc = once(tmp, P, cut, count);
    if (rc != 1) return rc;
    if (*count == before) {
      PCH_append(out, P);
      return 1;
    }
    GRP_releaseRecord(ctx, P);
    if (tmp->first && tmp->first == tmp->last) break;
  }
  PCH_concat(out, tmp);
  return 1;
}

// A line group or a block cut at an object: one cut with `once(tmp, count)`, the pieces cut
// further at the object's ink with `further(tmp, pieces, count)`; the pieces that `hits` says
// still touch the ink are split at it with `split(kept, piece)` and their records given back.
// Without a first cut the target itself is split. The kept pieces are filed in `list`.
template <class Once, class Further, class Hits, class Split>
int32_t PCH_cutAtObject(DA_CTX* ctx, DA_AREA* area, uint8_t list, DA_OBJ* target, Once once,
                        Further further, Hits hits, Split split) {
  DA_OBJLIST tmp{}, kept{};
  uint32_t count = 0;
  int32_t rc = once(&tmp, &count);
  if (rc != 1) return rc;
  if (count == 0) {
    rc = split(&kept, target);
    if (rc == 1) PCH_fileAll(area, list, &kept);
    return rc;
  }
  DA_OBJLIST pieces{};
  if ((rc = further(&tmp, &pieces, &count)) != 1) return rc;
  for (DA_OBJ* p = pieces.first; p;) {
    DA_OBJ* next = p->next;
    PCH_unlink(&pieces, p);
    if (!hits(p)) {
      PCH_append(&kept, p);
    } else {
      if ((rc = split(&kept, p)) != 1) return rc;
      GRP_releaseRecord(ctx, p);
    }
    p = next;
  }
  PCH_fileAll(area, list, &kept);
  return 1;
}
