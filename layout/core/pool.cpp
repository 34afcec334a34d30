// layout/core/pool.cpp: allocation inside the layout engine's work buffer (see pool.h for the
// layout of the buffer, the headed blocks and the size classes). Nothing here calls the system.
#include "layout/core/pool.h"

#include <cstring>

#include "layout/core/context.h"
#include "layout/core/runs.h"

static uint64_t bitLength(uint64_t n) {
  return n ? 64 - static_cast<uint64_t>(__builtin_clzll(n)) : 0;
}

// Class numbers rise with size, so a block in a higher class is larger than anything in a lower
// one, which lets takeAbove skip the size test. 96 gives 96 / 32 = 3, class 2, the range 64 to
// 127.
uint32_t LAE_sizeClass(uint64_t s) {
  if (s < 512) return static_cast<uint32_t>(bitLength(s / 32));
  if (s < 8192) return static_cast<uint32_t>(4 + bitLength(s / 512));
  if (s < LAE_LARGE_BLOCK_BYTES) return static_cast<uint32_t>(8 + bitLength(s / 8192));
  return 12;
}

// Rounds a request up to a multiple of 8 (0 counts as 8); false when it cannot fit at all,
// which also keeps the rounding and the doubling of run storage from wrapping.
static bool roundSize(const DA_CTX* ctx, uint64_t in, uint64_t* out) {
  if (in == 0) in = 8;
  if (in > ctx->bufferSize) return false;
  *out = (in + 7) & ~static_cast<uint64_t>(7);
  return true;
}

static void markFailure(DA_CTX* ctx) {
  ctx->oom |= (ctx->options & LAE_OPT_PAGE_EXTRACTION) ? LAE_OOM_FAILED_EXTRACTION : LAE_OOM_FAILED;
}

static DA_BLOCKHEAD* head(uint8_t* block) { return reinterpret_cast<DA_BLOCKHEAD*>(block); }

static uint8_t* poolBegin(const DA_CTX* ctx) { return ctx->bufferStart + sizeof(DA_CTX); }

// True when [p, p + n) lies in the bump area, where every pool block lives.
static bool inBumpArea(const DA_CTX* ctx, const void* p, uint64_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return b >= poolBegin(ctx) && b <= ctx->bumpCursor &&
         n <= static_cast<uint64_t>(ctx->bumpCursor - b);
}

// Files a block (start, stored size) at the front of its class list; class 0 is abandoned.
static void fileBlock(DA_CTX* ctx, uint8_t* block, uint64_t stored) {
  // Class 0 (stored size below 32) has no list slot, and c - 1 would wrap; such bytes stay unused
  // until the cursor moves back past them.
  const uint32_t c = LAE_sizeClass(stored);
  if (c == 0) return;
  head(block)->size = stored;
  head(block)->link = ctx->classLists[c - 1];
  ctx->classLists[c - 1] = block;
}

static uint8_t* takeFront(DA_CTX* ctx, uint32_t c) {
  uint8_t* block = ctx->classLists[c - 1];
  if (block) ctx->classLists[c - 1] = head(block)->link;
  return block;
}

// Front block of the first non-empty list above class c.
static uint8_t* takeAbove(DA_CTX* ctx, uint32_t c) {
  for (uint32_t k = c + 1; k <= LAE_SIZE_CLASSES; ++k) {
    if (ctx->classLists[k - 1]) return takeFront(ctx, k);
  }
  return nullptr;
}

// A headed block takes at least 16 bytes, so the buffer cannot hold more than this many; the cap
// ends a walk over a chain that loops.
static uint64_t walkCap(const DA_CTX* ctx) { return ctx->bufferSize / LAE_BLOCK_HEAD_BYTES + 1; }

// First fit within the class of s itself. For s = 96, class 2 may offer a block of 64, so sizes
// are compared. `link` is the pointer that led to the block, so the head and a middle entry are
// unlinked alike. Sizes below 32 give null.
static uint8_t* takeFitBlock(DA_CTX* ctx, uint64_t s) {
  const uint32_t c = LAE_sizeClass(s);
  if (c == 0) return nullptr;
  uint8_t** link = &ctx->classLists[c - 1];
  for (uint64_t n = walkCap(ctx); *link && n; --n) {
    uint8_t* block = *link;
    if (head(block)->size >= s) {
      *link = head(block)->link;
      return block;
    }
    link = &head(block)->link;
  }
  return nullptr;
}

void* LAE_poolTakeFit(DA_CTX* ctx, uint64_t storedSize) {
  if (!ctx) return nullptr;
  uint64_t s = 0;
  if (!roundSize(ctx, storedSize, &s)) return nullptr;
  uint8_t* block = takeFitBlock(ctx, s);
  return block ? block + LAE_BLOCK_HEAD_BYTES : nullptr;
}

static void pushRegion(DA_CTX* ctx, DA_REGION* r) { LAE_pushRecord(&ctx->freeRegions, r); }

// Breadth-first: every queued region, and every region filed inside one, returns its run rows,
// detail and area to their free lists and itself to the region free list.
static void reclaimQueued(DA_CTX* ctx) {
  uint64_t cap = ctx->bufferSize / sizeof(DA_REGION) + 1;
  while (ctx->reclaimFirst && cap--) {
    DA_REGION* r = ctx->reclaimFirst;
    ctx->reclaimFirst = static_cast<DA_REGION*>(r->next);
    // An emptied queue needs a null tail too, or the inner regions appended below would hang
    // behind a region already taken off.
    if (!ctx->reclaimFirst) ctx->reclaimLast = nullptr;
    if (!inBumpArea(ctx, r, sizeof(DA_REGION))) continue;
    // The inner list is spliced whole onto the tail, so nesting needs neither recursion nor extra
    // memory.
    if (r->innerFirst && r->innerLast) {
      r->innerLast->next = nullptr;
      r->innerFirst->prev = ctx->reclaimLast;
      if (ctx->reclaimLast)
        ctx->reclaimLast->next = r->innerFirst;
      else
        ctx->reclaimFirst = r->innerFirst;
      ctx->reclaimLast = r->innerLast;
    }
    LAE_freeRunRows(ctx, r);
    if (DA_DETAIL* d = r->detail) {
      // The area goes first because pushing the detail overwrites its first pointer; the region is
      // pushed last for the same reason.
      if (d->areaRec) LAE_pushRecord(&ctx->freeAreas, d->areaRec);
      LAE_pushRecord(&ctx->freeDetails, d);
    }
    pushRegion(ctx, r);
  }
  ctx->reclaimFirst = nullptr;
  ctx->reclaimLast = nullptr;
}

// Serves a request from the class lists without bumping the cursor. LAE_poolTake comes here when
// the gap is too small.
void* LAE_poolAlloc(DA_CTX* ctx, uint64_t size) {
  if (!ctx) return nullptr;
  ctx->oom |= LAE_OOM_GENERAL_RAN;
  if (!roundSize(ctx, size, &size)) {
    markFailure(ctx);
    return nullptr;
  }
  reclaimQueued(ctx);
  // Requests smaller than a header ask for stored size 0: any filed block serves them.
  const uint64_t s = size > LAE_BLOCK_HEAD_BYTES ? size - LAE_BLOCK_HEAD_BYTES : 0;
  uint8_t* block = nullptr;
  // The front block of a higher class fits without a search, so those lists come before a walk
  // through the class of s.
  if (s < LAE_LARGE_BLOCK_BYTES) block = takeAbove(ctx, LAE_sizeClass(s));
  if (!block) block = takeFitBlock(ctx, s);
  if (!block) {
    markFailure(ctx);
    return nullptr;
  }
  const uint64_t t = head(block)->size;
  if (t <= size) return block;
  // The front stays free behind its header and the caller gets the tail. With t = 200 and size =
  // 64, 136 bytes are filed again and the result is block + 152, ending at block + 216, the old
  // end.
  fileBlock(ctx, block, t - size);
  return block + LAE_BLOCK_HEAD_BYTES + (t - size);
}

// Bumps the cursor while the gap lasts, else falls back on LAE_poolAlloc, which also flags a
// failure. `bytesLeft` is the gap shared with the scratch area, so both shrink it. The bytes are
// not cleared.
void* LAE_poolTake(DA_CTX* ctx, uint64_t size) {
  if (!ctx) return nullptr;
  uint64_t n = 0;
  if (!roundSize(ctx, size, &n) || ctx->bytesLeft < n) return LAE_poolAlloc(ctx, size);
  uint8_t* block = ctx->bumpCursor;
  ctx->lastBumpBlock = block;
  ctx->bumpCursor += n;
  ctx->bytesLeft -= n;
  return block;
}

// The caller must pass the size it asked for, since ordinary blocks keep no header while in use.
// Size 0 is turned away before roundSize would count it as 8.
void LAE_poolFree(DA_CTX* ctx, void* p, uint64_t size) {
  if (!ctx || !p || size == 0 || !roundSize(ctx, size, &size)) return;
  uint8_t* block = static_cast<uint8_t*>(p);
  if (block == ctx->lastBumpBlock && block <= ctx->bumpCursor) {
    const uint64_t span = static_cast<uint64_t>(ctx->bumpCursor - block);
    if (size > span) size = span;
    // A size below the span gives back just the end: a last block of 96 bytes freed with 32 keeps
    // its first 64 and stays the last block.
    if (size == span) ctx->lastBumpBlock = nullptr;
    ctx->bumpCursor -= size;
    ctx->bytesLeft += size;
    return;
  }
  if (size <= LAE_BLOCK_HEAD_BYTES || !inBumpArea(ctx, block, size)) return;
  fileBlock(ctx, block, size - LAE_BLOCK_HEAD_BYTES);
}

void* LAE_scratchTake(DA_CTX* ctx, uint64_t size) {
  if (!ctx) return nullptr;
  if (!roundSize(ctx, size, &size) || ctx->bytesLeft < size) {
    markFailure(ctx);
    return nullptr;
  }
  // Scratch grows down from the end of the gap: with the cursor at 1000 and 504 left, taking 104
  // gives address 1400 and leaves 400 for both areas.
  uint8_t* block = ctx->bumpCursor + ctx->bytesLeft - size;
  ctx->scratchInUse += size;
  ctx->bytesLeft -= size;
  ctx->scratchTop = block;
  return block;
}

void LAE_scratchRelease(DA_CTX* ctx) {
  if (!ctx || !ctx->scratchInUse) return;
  ctx->bytesLeft += ctx->scratchInUse;
  ctx->scratchTop = nullptr;
  ctx->lastScratchMark = nullptr;
  ctx->scratchInUse = 0;
}

int32_t LAE_scratchPushMark(DA_CTX* ctx) {
  if (!ctx) return 0;
  uint8_t* mark = static_cast<uint8_t*>(LAE_scratchTake(ctx, LAE_MARK_BYTES));
  if (!mark) return 0;
  // The mark's own 8 bytes store the previous mark, so marks nest as a stack inside the scratch
  // area.
  std::memcpy(mark, &ctx->lastScratchMark, sizeof ctx->lastScratchMark);
  ctx->lastScratchMark = mark;
  return 1;
}

void LAE_scratchPopMark(DA_CTX* ctx) {
  if (!ctx) return;
  uint8_t* mark = ctx->lastScratchMark;
  // Without a usable mark the pop empties the whole scratch area, so pushes and pops must be
  // paired.
  if (!mark || !ctx->scratchTop || mark < ctx->scratchTop) {
    LAE_scratchRelease(ctx);
    return;
  }
  // What was taken after the mark lies below it. With the mark at 1392 and scratchTop at 1296, 96
  // bytes return; the mark's 8 bytes stay in use until an outer pop or a full release.
  const uint64_t below = static_cast<uint64_t>(mark - ctx->scratchTop);
  ctx->bytesLeft += below;
  ctx->scratchInUse -= below;
  ctx->scratchTop = mark;
  std::memcpy(&ctx->lastScratchMark, mark, sizeof ctx->lastScratchMark);
}

int32_t LAE_poolSetMark(DA_CTX* ctx) {
  if (!ctx || ctx->bumpMark) return 0;
  ctx->bumpMark = ctx->bumpCursor;
  return 1;
}

// Unlinks the entries of a list chained through their first pointer that lie in [lo, hi).
static void forgetRange(void** list, const uint8_t* lo, const uint8_t* hi, uint64_t cap) {
  void** link = list;
  while (*link && cap--) {
    uint8_t* rec = static_cast<uint8_t*>(*link);
    void* next = nullptr;
    std::memcpy(&next, rec, sizeof next);
    if (rec >= lo && rec < hi)
      *link = next;
    else
      link = reinterpret_cast<void**>(rec);
  }
}

template <class T>
static void forgetRecords(T** list, const uint8_t* lo, const uint8_t* hi, uint64_t cap) {
  void* l = *list;
  forgetRange(&l, lo, hi, cap);
  *list = static_cast<T*>(l);
}

// Builds the queue anew from the regions outside [lo, hi), because it is doubly linked and its
// tail must stay right. `next` is read before r->next is cleared.
static void forgetQueued(DA_CTX* ctx, const uint8_t* lo, const uint8_t* hi) {
  DA_REGION* kept = nullptr;
  DA_REGION* keptLast = nullptr;
  uint64_t cap = ctx->bufferSize / sizeof(DA_REGION) + 1;
  for (DA_REGION* r = ctx->reclaimFirst; r && cap--;) {
    DA_REGION* next = static_cast<DA_REGION*>(r->next);
    const uint8_t* a = reinterpret_cast<const uint8_t*>(r);
    if (a < lo || a >= hi) {
      r->prev = keptLast;
      r->next = nullptr;
      if (keptLast)
        keptLast->next = r;
      else
        kept = r;
      keptLast = r;
    }
    r = next;
  }
  ctx->reclaimFirst = kept;
  ctx->reclaimLast = keptLast;
}

void LAE_poolReleaseToMark(DA_CTX* ctx) {
  if (!ctx || !ctx->bumpMark) return;
  uint8_t* mark = ctx->bumpMark;
  uint8_t* old = ctx->bumpCursor;
  // The mark is used up even when frees have already drawn the cursor back to it and nothing is
  // released.
  ctx->bumpMark = nullptr;
  if (mark >= old) return;
  ctx->bytesLeft += static_cast<uint64_t>(old - mark);
  ctx->bumpCursor = mark;
  // What lay above the mark is free gap now: nothing may still hand it out.
  const uint64_t cap = walkCap(ctx);
  if (ctx->lastBumpBlock >= mark) ctx->lastBumpBlock = nullptr;
  for (uint32_t c = 0; c < LAE_SIZE_CLASSES; ++c) {
    // Class lists chain through the header's link field, which is not the first word.
    uint8_t** cl = &ctx->classLists[c];
    for (uint64_t n = cap; *cl && n; --n) {
      uint8_t* b = *cl;
      if (b >= mark && b < old)
        *cl = head(b)->link;
      else
        cl = &head(b)->link;
    }
  }
  forgetRecords(&ctx->freeRegions, mark, old, cap);
  forgetRecords(&ctx->freeGroups, mark, old, cap);
  forgetRecords(&ctx->freeTextBlocks, mark, old, cap);
  forgetRecords(&ctx->freeTextLines, mark, old, cap);
  forgetRecords(&ctx->freeDetails, mark, old, cap);
  forgetRecords(&ctx->freeAreas, mark, old, cap);
  forgetRecords(&ctx->freeOutNodes, mark, old, cap);
  forgetRecords(&ctx->freeCharStats, mark, old, cap);
  const uint8_t* chunk = reinterpret_cast<const uint8_t*>(ctx->regionChunk);
  if (chunk && chunk >= mark && chunk < old) {
    ctx->regionChunk = nullptr;
    ctx->chunkNext = 0;
  }
  forgetQueued(ctx, mark, old);
}

// Tries the higher classes, then fresh space, and the request's own class last; large requests
// walk class 12 at once. The block may hold more than asked: LAE_rowSize tells how much and
// LAE_rowTrim gives the surplus back.
void* LAE_rowAlloc(DA_CTX* ctx, uint64_t size) {
  if (!ctx) return nullptr;
  if (!roundSize(ctx, size, &size)) {
    markFailure(ctx);
    return nullptr;
  }
  uint8_t* block = nullptr;
  if (size < LAE_LARGE_BLOCK_BYTES)
    block = takeAbove(ctx, LAE_sizeClass(size));
  else
    block = takeFitBlock(ctx, size);
  if (block) return block + LAE_BLOCK_HEAD_BYTES;
  const uint64_t fresh = 2 * size + LAE_BLOCK_HEAD_BYTES;  // room for the rows to grow in place
  if (ctx->bytesLeft >= fresh) {
    block = ctx->bumpCursor;
    ctx->lastBumpBlock = block;
    ctx->bumpCursor += fresh;
    ctx->bytesLeft -= fresh;
    head(block)->size = 2 * size;
    head(block)->link = nullptr;
    return block + LAE_BLOCK_HEAD_BYTES;
  }
  ctx->oom |= LAE_OOM_GENERAL_RAN;
  block = takeFitBlock(ctx, size);
  if (block) return block + LAE_BLOCK_HEAD_BYTES;
  markFailure(ctx);
  return nullptr;
}

uint64_t LAE_rowSize(const void* body) {
  if (!body) return 0;
  return reinterpret_cast<const DA_BLOCKHEAD*>(static_cast<const uint8_t*>(body) -
                                               LAE_BLOCK_HEAD_BYTES)
      ->size;
}

void LAE_rowFree(DA_CTX* ctx, void* body) {
  if (!ctx || !body) return;
  uint8_t* p = static_cast<uint8_t*>(body);
  uint8_t* block = p - LAE_BLOCK_HEAD_BYTES;
  // The header must lie in the bump area before its size is read, and that size must keep the body
  // inside it before it is used.
  if (!inBumpArea(ctx, block, LAE_BLOCK_HEAD_BYTES)) return;
  const uint64_t t = head(block)->size;
  if (!inBumpArea(ctx, p, t)) return;
  if (p + t == ctx->bumpCursor) {
    ctx->bumpCursor = block;
    ctx->bytesLeft += t + LAE_BLOCK_HEAD_BYTES;
    if (ctx->lastBumpBlock == block) ctx->lastBumpBlock = nullptr;
    return;
  }
  fileBlock(ctx, block, t);
}

void LAE_rowTrim(DA_CTX* ctx, void* body, void* end) {
  if (!ctx || !body) return;
  uint8_t* p = static_cast<uint8_t*>(body);
  uint8_t* block = p - LAE_BLOCK_HEAD_BYTES;
  if (!inBumpArea(ctx, block, LAE_BLOCK_HEAD_BYTES)) return;
  const uint64_t t = head(block)->size;
  if (!inBumpArea(ctx, p, t)) return;
  uintptr_t e = reinterpret_cast<uintptr_t>(end);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(p);
  if (e < lo) e = lo;
  e = (e + 7) & ~static_cast<uintptr_t>(7);
  const uint64_t keep = e - lo;
  if (keep >= t) return;
  // With 512 stored and `end` 200 bytes in, the tail is 312: at the cursor it rejoins the gap,
  // elsewhere it becomes a block of stored size 296 behind its own header.
  const uint64_t tail = t - keep;
  uint8_t* newEnd = p + keep;
  if (p + t == ctx->bumpCursor) {
    ctx->bumpCursor = newEnd;
    ctx->bytesLeft += tail;
  } else if (tail > LAE_BLOCK_HEAD_BYTES && LAE_sizeClass(tail - LAE_BLOCK_HEAD_BYTES) != 0) {
    fileBlock(ctx, newEnd, tail - LAE_BLOCK_HEAD_BYTES);
  } else {
    // A tail under 48 bytes cannot be filed, so it stays with the rows and the stored size must
    // not change.
    return;
  }
  head(block)->size = keep;
}
