// layout/nontext/regionlists.cpp: inner-list and piece-chain moves of the non-text passes
// (layout/nontext/regionlists.h).
#include "layout/nontext/regionlists.h"

#include "layout/core/components.h"
#include "layout/core/context.h"
#include "layout/core/pool.h"
#include "layout/core/runs.h"

// Keeps doubly linked chains of regions whole while regions are filed, moved between containers or
// given back. Single moves come down to a link or an unlink on a first/last pair, and the
// inner-list versions add the container pointer and the count, which must change together with the
// links. Bulk moves set the containers while the source list is still separate, then join the
// lists and empty the source. Releasing works from the contents outward, so the record itself goes
// back last.
void RGL_linkAfter(DA_REGION** first, DA_REGION** last, DA_REGION* after, DA_REGION* r) {
  r->prev = after;
  r->next = after ? after->next : *first;
  if (r->next)
    r->next->prev = r;
  else
    *last = r;
  if (after)
    after->next = r;
  else
    *first = r;
}

// Each end and each neighbour is changed only if it really points at r. Since r's own links are
// cleared, a walk that removes regions must read the next one first.
void RGL_unlink(DA_REGION** first, DA_REGION** last, DA_REGION* r) {
  if (*first == r) *first = static_cast<DA_REGION*>(r->next);
  if (*last == r) *last = static_cast<DA_REGION*>(r->prev);
  if (r->prev && r->prev->next == r) r->prev->next = r->next;
  if (r->next && r->next->prev == r) r->next->prev = r->prev;
  r->next = r->prev = nullptr;
}

DA_REGION* RGL_keyPlace(DA_REGION* last, DA_REGION* from, const DA_REGION* r, uint64_t cap) {
  DA_REGION* at = from ? from : last;
  // With y1 keys 10, 20, 30, a new 25 and the hint at 10, this loop moves on to 20 and stops, as
  // 25 is below 30. Equal keys are passed, so a newcomer lands behind its equals. Null means the
  // head.
  while (at && at->next && cap-- && !RGL_keyBelow(r, at->next))
    at = static_cast<DA_REGION*>(at->next);
  while (at && cap-- && RGL_keyBelow(r, at)) at = static_cast<DA_REGION*>(at->prev);
  return at;
}

DA_OBJ* RGL_listKeyPlace(const DA_OBJLIST& list, DA_OBJ* from, const DA_OBJ* obj, uint64_t cap) {
  DA_OBJ* at = from ? from : list.last;
  while (at && at->nextSibling && cap-- && !RGL_keyBelow(obj, at->nextSibling))
    at = at->nextSibling;
  while (at && cap-- && RGL_keyBelow(obj, at)) at = at->prevSibling;
  return at;
}

void RGL_chainAppend(RGL_CHAIN* c, DA_REGION* r) {
  RGL_linkAfter(&c->first, &c->last, c->last, r);
  c->count += 1;
}

void RGL_chainInsertByKey(RGL_CHAIN* c, DA_REGION* r, uint64_t cap) {
  RGL_linkAfter(&c->first, &c->last, RGL_keyPlace(c->last, nullptr, r, cap), r);
  c->count += 1;
}

void RGL_innerInsertByKey(DA_REGION* k, DA_REGION* r, DA_REGION* from, uint64_t cap) {
  // A hint from another list would link r into the wrong chain, so it is discarded and the search
  // starts at k's end.
  if (from && from->container != k && from != k->innerLast) from = nullptr;
  RGL_linkAfter(&k->innerFirst, &k->innerLast, RGL_keyPlace(k->innerLast, from, r, cap), r);
  r->container = k;
  k->innerCount += 1;
}

void RGL_innerAppend(DA_REGION* k, DA_REGION* r) {
  RGL_linkAfter(&k->innerFirst, &k->innerLast, k->innerLast, r);
  r->container = k;
  k->innerCount += 1;
}

void RGL_innerRemove(DA_REGION* k, DA_REGION* r) {
  RGL_unlink(&k->innerFirst, &k->innerLast, r);
  if (k->innerCount > 0) k->innerCount -= 1;
}

void RGL_adoptInner(DA_REGION* k, uint64_t cap) {
  for (DA_REGION* i = k->innerFirst; i && cap--; i = static_cast<DA_REGION*>(i->next))
    i->container = k;
}

void RGL_innerTakeAll(DA_CTX* ctx, DA_REGION* k, DA_REGION* from) {
  if (!from->innerFirst) return;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* i = from->innerFirst; i && cap--; i = static_cast<DA_REGION*>(i->next))
    i->container = k;
  const uint32_t n = from->innerCount;
  // The merge relies on both lists already being in key order.
  LAE_mergeSortedLists(&k->innerFirst, &k->innerLast, &from->innerFirst, &from->innerLast);
  from->innerFirst = from->innerLast = nullptr;
  from->innerCount = 0;
  k->innerCount += n;
}

void RGL_innerAppendAll(DA_CTX* ctx, DA_REGION* k, DA_REGION* from) {
  if (!from->innerFirst) return;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* i = from->innerFirst; i && cap--; i = static_cast<DA_REGION*>(i->next))
    i->container = k;
  // Only the joint between the two lists is relinked; the links inside the moved part stay valid.
  from->innerFirst->prev = k->innerLast;
  if (k->innerLast)
    k->innerLast->next = from->innerFirst;
  else
    k->innerFirst = from->innerFirst;
  k->innerLast = from->innerLast;
  k->innerCount += from->innerCount;
  from->innerFirst = from->innerLast = nullptr;
  from->innerCount = 0;
}

void RGL_dropDetail(DA_CTX* ctx, DA_REGION* r) {
  DA_DETAIL* d = r->detail;
  if (!d) return;
  // The area goes back first, because it is reached through the detail record.
  if (d->areaRec) LAE_pushRecord(&ctx->freeAreas, d->areaRec);
  LAE_pushRecord(&ctx->freeDetails, d);
  r->detail = nullptr;
}

void RGL_reclaimInner(DA_CTX* ctx, DA_REGION* r) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* i = r->innerFirst; i && cap--;) {
    // The successor is read before queueing, as the region's links belong to the queue afterwards.
    DA_REGION* next = static_cast<DA_REGION*>(i->next);
    LAE_queueReclaim(ctx, i);
    i = next;
  }
  r->innerFirst = r->innerLast = nullptr;
  r->innerCount = 0;
}

// The region must already be out of its chain, since nothing here repairs its neighbours' links.
void RGL_releaseRegion(DA_CTX* ctx, DA_REGION* r) {
  if (!ctx || !r) return;
  RGL_reclaimInner(ctx, r);
  LAE_freeRunRows(ctx, r);
  RGL_dropDetail(ctx, r);
  LAE_pushRecord(&ctx->freeRegions, r);
}

void RGL_reclaimChain(DA_CTX* ctx, RGL_CHAIN* c) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* r = c->first; r && cap--;) {
    DA_REGION* next = static_cast<DA_REGION*>(r->next);
    LAE_queueReclaim(ctx, r);
    r = next;
  }
  *c = RGL_CHAIN{};
}
