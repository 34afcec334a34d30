// layout/text/piecechain.h: the temporary chains of the cutting passes. A cut hands its pieces
// (new groups or blocks) to its caller as a chain linked through the records' `next` and `prev`
// links, the links a record uses only while it lies on a free list, so a piece can sit on such a
// chain and in an area list at once while the caller sorts it out. Leaves are never chained this
// way: their `next` link is their place in the region tree.
#pragma once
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
