// layout/core/objects.cpp: constructors of the layout records (regions in chunks of 100,
// detail and area records from their free lists) and the reclaim queue's entry.
#include "layout/core/objects.h"

#include <cstring>

#include "layout/core/context.h"
#include "layout/core/pool.h"

// Next record of the current chunk of regions, bumping a new chunk when it is used up.
static DA_REGION* takeChunkRecord(DA_CTX* ctx) {
  if (!ctx->regionChunk || ctx->chunkNext == 0) {
    void* chunk = LAE_poolTake(ctx, uint64_t{DA_REGION_CHUNK_RECORDS} * sizeof(DA_REGION));
    if (!chunk) {
      ctx->regionChunk = nullptr;
      ctx->chunkNext = 0;
      return nullptr;
    }
    ctx->regionChunk = static_cast<DA_REGION*>(chunk);
    ctx->chunkNext = DA_REGION_CHUNK_RECORDS;
  }
  ctx->chunkNext -= 1;
  return ctx->regionChunk + ctx->chunkNext;  // handed out from index 99 down to 0
}

DA_REGION* LAE_newRegion(DA_CTX* ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!ctx) return nullptr;
  DA_REGION* r = LAE_popRecord(&ctx->freeRegions);
  if (!r) r = takeChunkRecord(ctx);
  if (!r) return nullptr;
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->kind = DA_KIND_LEAF;
  r->box = DA_BOX16{static_cast<uint16_t>(x0), static_cast<uint16_t>(y0), static_cast<uint16_t>(x1),
                    static_cast<uint16_t>(y1)};
  r->width = static_cast<uint16_t>(x1 - x0 + 1);
  r->height = static_cast<uint16_t>(y1 - y0 + 1);
  r->flags = ctx->flagTemplate;
  r->leafFlags = ctx->leafFlagTemplate;
  r->origin = ctx->originTemplate;
  r->runValue = 0;
  return r;
}

template <class T>
static T* takeRecord(DA_CTX* ctx, T** freeList) {
  T* rec = LAE_popRecord(freeList);
  if (!rec) rec = static_cast<T*>(LAE_poolTake(ctx, sizeof(T)));
  if (rec) std::memset(static_cast<void*>(rec), 0, sizeof(T));
  return rec;
}

DA_DETAIL* LAE_newDetail(DA_CTX* ctx) { return ctx ? takeRecord(ctx, &ctx->freeDetails) : nullptr; }

DA_AREA* LAE_newArea(DA_CTX* ctx) { return ctx ? takeRecord(ctx, &ctx->freeAreas) : nullptr; }

void LAE_queueReclaim(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region) return;
  region->next = nullptr;
  region->prev = ctx->reclaimLast;
  if (ctx->reclaimLast)
    ctx->reclaimLast->next = region;
  else
    ctx->reclaimFirst = region;
  ctx->reclaimLast = region;
}

uint64_t OBJ_walkCap(const DA_CTX* ctx) { return ctx->bufferSize / 64 + 16; }
