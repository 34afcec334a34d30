// layout/nontext/regionlists.h: the inner-list moves the re-extractions, the rule separation,
// the reverse-video bands and table recognition share. A region's inner list is chained
// through next / prev and kept in ascending order of the key (y1, x1, x0, y0), compared field
// by field; pieces found again inside a region are filed at their key position. Plain piece
// chains (first, last) use the same links.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// a's key (y1, x1, x0, y0) is below b's.
inline bool RGL_keyBelow(const DA_OBJ* a, const DA_OBJ* b) {
  if (a->box.y1 != b->box.y1) return a->box.y1 < b->box.y1;
  if (a->box.x1 != b->box.x1) return a->box.x1 < b->box.x1;
  if (a->box.x0 != b->box.x0) return a->box.x0 < b->box.x0;
  return a->box.y0 < b->box.y0;
}

// A chain of regions through next / prev.
struct RGL_CHAIN {
  DA_REGION* first = nullptr;
  DA_REGION* last = nullptr;
  uint32_t count = 0;
};

// Links r behind `after` (at the head when null).
void RGL_linkAfter(DA_REGION** first, DA_REGION** last, DA_REGION* after, DA_REGION* r);
// Unlinks r; its own links are cleared.
void RGL_unlink(DA_REGION** first, DA_REGION** last, DA_REGION* r);
// The region after which r belongs by key, searching back from `from` (the chain's end when
// null); a hint that lies too far back is first moved on, so any hint gives the key position.
DA_REGION* RGL_keyPlace(DA_REGION* last, DA_REGION* from, const DA_REGION* r, uint64_t cap);
// The same for an area list (sibling links) and any object.
DA_OBJ* RGL_listKeyPlace(const DA_OBJLIST& list, DA_OBJ* from, const DA_OBJ* obj, uint64_t cap);
void RGL_chainAppend(RGL_CHAIN* c, DA_REGION* r);
void RGL_chainInsertByKey(RGL_CHAIN* c, DA_REGION* r, uint64_t cap);

// Inner lists: r enters (or leaves) k's list and k's inner count follows.
void RGL_innerInsertByKey(DA_REGION* k, DA_REGION* r, DA_REGION* from, uint64_t cap);
void RGL_innerAppend(DA_REGION* k, DA_REGION* r);
void RGL_innerRemove(DA_REGION* k, DA_REGION* r);
// Every inner region of `from` moves into k's list by key (k becomes their container); `from`
// is left with an empty list.
void RGL_innerTakeAll(DA_CTX* ctx, DA_REGION* k, DA_REGION* from);
// Every inner region of `from` joins the end of k's list as it stands (no key order kept).
void RGL_innerAppendAll(DA_CTX* ctx, DA_REGION* k, DA_REGION* from);
// Sets the container of every region of k's inner list to k.
void RGL_adoptInner(DA_REGION* k, uint64_t cap);

// The region's detail record (with its area) back on the free lists.
void RGL_dropDetail(DA_CTX* ctx, DA_REGION* r);
// Every inner region onto the reclaim queue; the list is left empty.
void RGL_reclaimInner(DA_CTX* ctx, DA_REGION* r);
// A region no longer wanted: its run rows and detail (with its area) back, the record onto the
// region free list. Whatever it encloses is queued for reclaim.
void RGL_releaseRegion(DA_CTX* ctx, DA_REGION* r);
// Every region of a chain onto the reclaim queue.
void RGL_reclaimChain(DA_CTX* ctx, RGL_CHAIN* c);
