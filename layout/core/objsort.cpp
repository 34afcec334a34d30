// layout/core/objsort.cpp: the object sorts of the layout engine, each as a stable insertion
// sort and as a byte radix sort giving the same order: DA_OBJARRAYs by (y1, x1), and lists
// (area lists, rule lists, child chains) by one 16-bit edge. The radix sorts chain objects
// through their chain links inside the context's 256 buckets; every sort leaves the chain links
// it used cleared.
#include "layout/core/context.h"
#include "layout/core/objutil.h"

namespace {

uint32_t arrayKey(const DA_OBJ* o) { return uint32_t{o->box.y1} << 16 | o->box.x1; }

uint16_t listKey(const DA_OBJ* o, int32_t key) {
  switch (key) {
    case OBU_KEY_BOTTOM: return o->box.y1;
    case OBU_KEY_LEFT: return o->box.x0;
    case OBU_KEY_RIGHT: return o->box.x1;
    default: return o->box.y0;
  }
}

uint64_t arrayLength(DA_OBJ** slot1) {
  uint64_t n = 0;
  while (slot1[n]) ++n;
  return n;
}

// Appends o to bucket b of `heads` (tails shared).
void toBucket(DA_CTX* ctx, DA_OBJ** heads, uint32_t b, DA_OBJ* o) {
  o->chain = nullptr;
  if (heads[b])
    ctx->bucketTail[b]->chain = o;
  else
    heads[b] = o;
  ctx->bucketTail[b] = o;
}

void clearBuckets(DA_OBJ** heads) {
  for (uint32_t b = 0; b < 256; ++b) heads[b] = nullptr;
}

// Moves every object of the buckets `from` (ascending) into the buckets `to` by byte `shift`.
template <class KeyFn>
void rebucket(DA_CTX* ctx, DA_OBJ** from, DA_OBJ** to, KeyFn key, uint32_t shift) {
  clearBuckets(to);
  for (uint32_t b = 0; b < 256; ++b) {
    for (DA_OBJ* o = from[b]; o;) {
      DA_OBJ* next = o->chain;
      toBucket(ctx, to, (key(o) >> shift) & 0xFF, o);
      o = next;
    }
  }
}

// Rebuilds a sibling-linked list from a sequence given by `next`.
template <class NextFn>
void relink(DA_OBJ** first, DA_OBJ** last, DA_OBJ* head, NextFn nextOf) {
  DA_OBJ* prev = nullptr;
  *first = head;
  for (DA_OBJ* o = head; o;) {
    DA_OBJ* next = nextOf(o);
    o->prevSibling = prev;
    if (prev) prev->nextSibling = o;
    prev = o;
    o = next;
  }
  if (prev) prev->nextSibling = nullptr;
  *last = prev;
}

void insertionSortList(DA_OBJ** first, DA_OBJ** last, int32_t key) {
  DA_OBJ* o = *first;
  DA_OBJ* head = nullptr;
  DA_OBJ* tail = nullptr;
  while (o) {
    DA_OBJ* next = o->nextSibling;
    const uint16_t k = listKey(o, key);
    DA_OBJ* p = tail;
    while (p && listKey(p, key) > k) p = p->prevSibling;
    o->prevSibling = p;
    o->nextSibling = p ? p->nextSibling : head;
    if (o->nextSibling)
      o->nextSibling->prevSibling = o;
    else
      tail = o;
    if (p)
      p->nextSibling = o;
    else
      head = o;
    o = next;
  }
  if (head) head->prevSibling = nullptr;
  if (tail) tail->nextSibling = nullptr;
  *first = head;
  *last = tail;
}

void radixSortList(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last, int32_t key) {
  if (!*first) return;
  auto k = [key](const DA_OBJ* o) { return uint32_t{listKey(o, key)}; };
  clearBuckets(ctx->bucketHead);
  for (DA_OBJ* o = *first; o;) {
    DA_OBJ* next = o->nextSibling;
    toBucket(ctx, ctx->bucketHead, k(o) & 0xFF, o);
    o = next;
  }
  rebucket(ctx, ctx->bucketHead, ctx->bucketHead2, k, 8);
  // Join the buckets into one chain, then relink by it.
  DA_OBJ* head = nullptr;
  DA_OBJ* tail = nullptr;
  for (uint32_t b = 0; b < 256; ++b) {
    if (!ctx->bucketHead2[b]) continue;
    if (tail)
      tail->chain = ctx->bucketHead2[b];
    else
      head = ctx->bucketHead2[b];
    tail = ctx->bucketTail[b];
  }
  relink(first, last, head, [](DA_OBJ* o) {
    DA_OBJ* n = o->chain;
    o->chain = nullptr;
    return n;
  });
}

}  // namespace

void OBU_sortObjectArray(DA_CTX*, DA_OBJ** slot1) {
  if (!slot1) return;
  const uint64_t n = arrayLength(slot1);
  for (uint64_t i = 1; i < n; ++i) {
    DA_OBJ* o = slot1[i];
    const uint32_t k = arrayKey(o);
    uint64_t j = i;
    while (j > 0 && arrayKey(slot1[j - 1]) > k) {
      slot1[j] = slot1[j - 1];
      --j;
    }
    slot1[j] = o;
  }
  for (uint64_t i = 0; i < n; ++i) slot1[i]->chain = nullptr;
}

void OBU_sortObjectArrayRadix(DA_CTX* ctx, DA_OBJ** slot1) {
  if (!ctx || !slot1) return;
  const uint64_t n = arrayLength(slot1);
  clearBuckets(ctx->bucketHead);
  for (uint64_t i = 0; i < n; ++i) toBucket(ctx, ctx->bucketHead, slot1[i]->box.x1 & 0xFF, slot1[i]);
  rebucket(ctx, ctx->bucketHead, ctx->bucketHead2, arrayKey, 8);
  rebucket(ctx, ctx->bucketHead2, ctx->bucketHead, arrayKey, 16);
  rebucket(ctx, ctx->bucketHead, ctx->bucketHead2, arrayKey, 24);
  uint64_t i = 0;
  for (uint32_t b = 0; b < 256; ++b) {
    for (DA_OBJ* o = ctx->bucketHead2[b]; o && i < n;) {
      DA_OBJ* next = o->chain;
      o->chain = nullptr;
      slot1[i++] = o;
      o = next;
    }
  }
}

void OBU_sortArray(DA_CTX* ctx, DA_OBJ** slot1, uint64_t count) {
  if (count < 100)
    OBU_sortObjectArray(ctx, slot1);
  else
    OBU_sortObjectArrayRadix(ctx, slot1);
}

void OBU_sortListByBottom(DA_CTX*, DA_OBJ** f, DA_OBJ** l) { insertionSortList(f, l, OBU_KEY_BOTTOM); }
void OBU_sortListByLeft(DA_CTX*, DA_OBJ** f, DA_OBJ** l) { insertionSortList(f, l, OBU_KEY_LEFT); }
void OBU_sortListByRight(DA_CTX*, DA_OBJ** f, DA_OBJ** l) { insertionSortList(f, l, OBU_KEY_RIGHT); }
void OBU_sortListByTop(DA_CTX*, DA_OBJ** f, DA_OBJ** l) { insertionSortList(f, l, OBU_KEY_TOP); }
void OBU_radixSortListBottom(DA_CTX* c, DA_OBJ** f, DA_OBJ** l) { radixSortList(c, f, l, OBU_KEY_BOTTOM); }
void OBU_radixSortListLeft(DA_CTX* c, DA_OBJ** f, DA_OBJ** l) { radixSortList(c, f, l, OBU_KEY_LEFT); }
void OBU_radixSortListRight(DA_CTX* c, DA_OBJ** f, DA_OBJ** l) { radixSortList(c, f, l, OBU_KEY_RIGHT); }
void OBU_radixSortListTop(DA_CTX* c, DA_OBJ** f, DA_OBJ** l) { radixSortList(c, f, l, OBU_KEY_TOP); }

void OBU_sortChain(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last, int32_t key) {
  if (!ctx || !first || !last || !*first) return;
  uint32_t n = 0;
  for (DA_OBJ* o = *first; o && n < 100; o = o->nextSibling) ++n;
  if (n < 100)
    insertionSortList(first, last, key);
  else
    radixSortList(ctx, first, last, key);
}
