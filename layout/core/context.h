// layout/core/context.h: DA_CTX, the layout engine's context, laid at the first 8-aligned byte of
// the caller's work buffer by LAE_create; every engine function takes it first. Also the
// resolution table DA_RUNTABLE and the size parameters with their resolution scaling.
//
// Interface state (u8): 1 after LAE_create, 3 after LAE_setImage's state test, 7 after
// LAE_analyse's, 15 after LAE_writeDaof's. A call in another state ORs its own bit (2, 4, 8) in
// and answers -11. A call that fails after its state test sets `failed`; LAE_analyse and
// LAE_writeDaof refuse a failed context with -11, so nothing runs on a half-attached page.
//
// Buffer: [skipped < 8][DA_CTX][bump area -> cursor][free gap: bytesLeft][scratch <- top][end]
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"
#include "layout/core/objects.h"
#include "layout/core/runs.h"

inline constexpr uint64_t LAE_MIN_WORK_BYTES = 1048576;
inline constexpr uint64_t LAE_MAX_WORK_BYTES = 1073741824;
inline constexpr uint64_t LAE_STACK_GUARD_BYTES = 8192;
inline constexpr uint32_t LAE_MIN_PAGE_PIXELS = 32;
inline constexpr uint32_t LAE_MAX_PAGE_PIXELS = 32767;
inline constexpr uint32_t LAE_MIN_DPI = 70;
inline constexpr uint32_t LAE_MAX_DPI = 1250;
inline constexpr uint32_t LAE_CELL_PIXELS = 16;
inline constexpr uint32_t LAE_SIZE_CLASSES = 12;

// Interface states.
inline constexpr uint8_t LAE_STATE_CREATED = 1;
inline constexpr uint8_t LAE_STATE_IMAGE = 3;
inline constexpr uint8_t LAE_STATE_ANALYSED = 7;
inline constexpr uint8_t LAE_STATE_WRITTEN = 15;

// Option word.
inline constexpr uint16_t LAE_OPT_NOROWS_BACKGROUND = 0x0001;
inline constexpr uint16_t LAE_OPT_NOROWS_INK = 0x0002;
inline constexpr uint16_t LAE_OPT_REVERSE_BAND = 0x0004;
inline constexpr uint16_t LAE_OPT_PAGE_EXTRACTION = 0x0040;
inline constexpr uint16_t LAE_OPT_SIMPLE = 0x0400;  // simple mode: the merging stages are skipped

// Out-of-memory word.
inline constexpr uint32_t LAE_OOM_FAILED = 0x1;
inline constexpr uint32_t LAE_OOM_FAILED_EXTRACTION = 0x2;
inline constexpr uint32_t LAE_OOM_GENERAL_RAN = 0x4;

// One row of the resolution table.
struct DA_RUNTABLE {
  uint32_t lowestDpi;
  uint32_t nominalDpi;
  uint8_t factor;
  DA_RUNSOURCE plain;
  DA_RUNSOURCE reverse;
};

// The resolution rows in ascending order, ended by an empty row.
extern const DA_RUNTABLE LAE_RUNTABLE[5];

// Working-pixel size limits defined at 75 dpi, scaled to the page by LAE_setImage.
struct DA_SIZES {
  uint32_t unitSmall;
  uint32_t unitChar;
  int32_t unitLarge;
  uint32_t speckLimit;
  uint32_t ruleThick;
  uint16_t alignLimit;
  uint16_t alignLimit2;
  uint32_t gapLimit;
  int32_t sizeDevLimit2;
};

using DA_CLASSIFIER = int32_t (*)(DA_CTX* ctx, DA_REGION* leaf);

struct DA_CHARSTAT;
struct DA_OUTNODE;

struct DA_CTX {
  // Input geometry, copied by LAE_setImage.
  uint16_t inWidth, inHeight, xdpi, ydpi;
  int32_t ax0, ay0, ax1, ay1;  // analysis rectangle, input pixels, inclusive
  int32_t wx0, wy0, wx1, wy1;  // working rectangle, working pixels, inclusive
  const IMGDESC* page;
  IMGDESC work[2];  // working page descriptors: no pixels of their own, format 33
  DA_RUNSOURCE plainRuns;
  DA_RUNSOURCE reverseRuns;
  uint8_t factor;
  uint8_t state;
  uint8_t failed;  // a call failed after its state test; the context is unusable
  uint16_t options;
  uint16_t flagTemplate;
  uint16_t leafFlagTemplate;
  void* originTemplate;
  uint8_t* cellMap1;
  uint8_t* cellMap2;
  uint16_t cellsPerRow;
  DA_CLASSIFIER classifier;

  // Pool (layout/core/pool.h).
  uint8_t* bufferStart;  // the context itself
  uint8_t* bumpCursor;
  uint64_t bufferSize;  // usable bytes from bufferStart
  uint64_t bytesLeft;
  uint8_t* bumpMark;
  uint8_t* scratchTop;
  uint8_t* lastScratchMark;
  uint64_t scratchInUse;
  uint8_t* lastBumpBlock;
  DA_REGION* freeRegions;
  void* freeGroups;
  void* freeTextBlocks;
  void* freeTextLines;
  DA_DETAIL* freeDetails;
  DA_AREA* freeAreas;
  DA_OUTNODE* freeOutNodes;
  DA_CHARSTAT* freeCharStats;
  DA_REGION* regionChunk;
  uint32_t chunkNext;  // records of the chunk not yet handed out (index of the next one + 1)
  uint8_t* classLists[LAE_SIZE_CLASSES];  // list c - 1 holds class c
  DA_REGION* reclaimFirst;
  DA_REGION* reclaimLast;
  uint32_t oom;

  DA_SIZES sizes;

  DA_REGION* root;
  DA_OUTNODE* outRoot;
  uint16_t depth;

  // Object utilities: sentinels and radix buckets.
  DA_OBJ sentinel[3];
  DA_OBJ* bucketHead[256];
  DA_OBJ* bucketHead2[256];
  DA_OBJ* bucketTail[256];

  uint16_t* projection1;
  uint16_t* projection2;
  uint32_t projectionLength;

  uint32_t daofCounters[6];

  // The buffer as the caller gave it, for the output-buffer overlap test.
  uintptr_t callerStart;
  uint64_t callerSize;
};

// Internal steps of the interface (layout/core/engine.cpp), each 1 or a code.
int32_t LAE_checkImage(DA_CTX* ctx, const IMGDESC* image);
int32_t LAE_checkGeometry(int64_t width, int64_t height, int64_t xdpi, int64_t ydpi);
int32_t LAE_setupResolution(DA_CTX* ctx);
int32_t LAE_scaleSizes(DA_CTX* ctx, uint32_t xdpi, uint32_t nominalDpi);
int32_t LAE_extractPage(DA_CTX* ctx, const int32_t* rect);
DA_CTX* LAE_initContext(void* buffer, uint64_t size);
int32_t LAE_setDefaults(DA_CTX* ctx);
// -7 unless [out, out + size) is a usable DAOF buffer: 16 bytes to 1 GB, not wrapping, and
// sharing no byte with the work buffer or the thread's stack.
int32_t LAE_checkOutput(const DA_CTX* ctx, const void* out, uint64_t size);
