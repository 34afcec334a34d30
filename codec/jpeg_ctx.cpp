// codec/jpeg_ctx.cpp: life of the JPEG codec handle: creation, validation, destruction, the
// processor feature mask and the stage dispatch it drives, and the codec's aligned memory.
#include "codec/jpeg_ctx.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/jpeg_enc.h"
#include "platform/ptime.h"

inline constexpr size_t JPG_ALIGN_BYTES = 16;

// Process-wide feature mask. Every writer stores the same value, so the relaxed atomics only
// keep the first-use race well defined.
static std::atomic<uint32_t> featureMask{0};
static std::atomic<uint32_t> featureKnown{0};

uint32_t JPG_cpuFeatures() {
  if (featureKnown.load(std::memory_order_acquire)) return featureMask.load(std::memory_order_relaxed);
  uint32_t m = 0;
  if (PF_cpuFeatures() & PF_CPU_SSE2) m |= JPG_CPU_SSE2;
  if (PF_cpuFeatures() & PF_CPU_AVX2) m |= JPG_CPU_AVX2;
  featureMask.store(m, std::memory_order_relaxed);
  featureKnown.store(1, std::memory_order_release);
  return m;
}

void* JPG_alloc(size_t size) {
  if (size == 0) size = 1;
  void* p = nullptr;
  if (posix_memalign(&p, JPG_ALIGN_BYTES, size) != 0) return nullptr;
  return p;
}

// Blocks come from posix_memalign, which free() and realloc() accept. realloc keeps 16-byte
// alignment on glibc x86-64; on an allocator that does not, the block is moved once more.
void* JPG_realloc(void* p, size_t size) {
  if (!p) return JPG_alloc(size);
  void* q = realloc(p, size == 0 ? 1 : size);
  if (!q) return nullptr;
  if ((reinterpret_cast<uintptr_t>(q) & (JPG_ALIGN_BYTES - 1)) == 0) return q;
  void* a = JPG_alloc(size);
  if (!a) {
    free(q);
    return nullptr;
  }
  memcpy(a, q, size);
  free(q);
  return a;
}

uint32_t JPG_free(void* p) {
  free(p);
  return 0;
}

void* JPG_ctxAlloc(JPG_CTX*, size_t size) { return JPG_alloc(size); }
uint32_t JPG_ctxFree(JPG_CTX*, void* p) { return JPG_free(p); }

JPG_CTX* JPG_createContext(const char16_t* name) {
  JPG_CTX* ctx = static_cast<JPG_CTX*>(JPG_alloc(sizeof(JPG_CTX)));
  if (!ctx) return nullptr;
  memset(ctx, 0, sizeof(JPG_CTX));
  ctx->stream.file = -1;
  if (name) {
    size_t len = 0;
    while (name[len]) ++len;
    ctx->stream.path = new (std::nothrow) char16_t[len + 1];
    if (!ctx->stream.path) {
      JPG_free(ctx);
      return nullptr;
    }
    memcpy(ctx->stream.path, name, (len + 1) * sizeof(char16_t));
  }
  ctx->magic = JPG_MAGIC;
  ctx->structSize = JPG_STRUCT_WORD;
  ctx->version = JPG_VERSION_WORD;
  return ctx;
}

JPG_CTX* JPG_checkHandle(const void* handle) {
  if (!handle) return nullptr;
  const JPG_CTX* ctx = static_cast<const JPG_CTX*>(handle);
  if (ctx->magic != JPG_MAGIC || ctx->structSize != JPG_STRUCT_WORD) return nullptr;
  return const_cast<JPG_CTX*>(ctx);
}

void JPG_releaseHuffmanTable(JPG_HUFFTABLE* t) {
  JPG_free(t->codes);
  for (JPG_LOOKUP& l : t->levels) JPG_free(l.entries);
  JPG_free(t->dcCodes);
  JPG_free(t->acCodes);
  memset(t, 0, sizeof(*t));
}

uint32_t JPG_destroyContext(JPG_CTX* ctx) {
  if (!ctx) return 0;
  for (int i = 0; i < 4; ++i) {
    JPG_releaseHuffmanTable(&ctx->dcTables[i]);
    JPG_releaseHuffmanTable(&ctx->acTables[i]);
  }
  JPG_closeStream(&ctx->stream);
  delete[] ctx->stream.path;
  ctx->magic = 0;
  ctx->structSize = 0;
  JPG_free(ctx);
  return 0;
}

void JPG_setCpuMask(JPG_CTX* handle, uint32_t allowed) {
  JPG_CTX* ctx = JPG_checkHandle(handle);
  if (!ctx) return;
  if (ctx->flags & JPG_FLAG_ENCODER) {
    ctx->cpuMask = JPG_cpuFeatures() & allowed;
    ctx->encodeMcu = JPE_selectMcuStage(JPE_MCU_STAGE_KEY, ctx->cpuMask);
    ctx->encodeStage771 = JPE_selectMcuStage(771, ctx->cpuMask);
    return;
  }
  if (ctx->flags & JPG_FLAG_DECODER) JPD_setCpuMask(ctx, allowed);
}

int JPG_compareText(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<int>(*x) - static_cast<int>(*y);
}
