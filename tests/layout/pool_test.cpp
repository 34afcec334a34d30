// tests/layout/pool_test.cpp: the work-buffer pool: rounding and give-back, size classes, the
// general allocator's class search and splitting, scratch marks, the bump mark, run storage,
// the out-of-memory bits and the reclaim queue.
#include "layout/core/pool.h"

#include <gtest/gtest.h>

#include "tests/layout/layout_fixture.h"

namespace {

// Drives the pool of one work buffer from both ends: blocks are bumped upwards from bumpCursor,
// scratch comes down from the top, and bytesLeft counts the gap they share. A block given back at
// the cursor moves it back; one further down is headed with its size and filed by size class, for
// the general allocator to hand out again. The tests compare exact addresses and counters in the
// context, so the expected values depend on the order of the calls before them.
struct Pool : ::testing::Test {
  WorkBuffer work;
  DA_CTX* ctx = nullptr;
  void SetUp() override {
    ctx = work.create();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use ctx
    // unchecked.
    ASSERT_NE(ctx, nullptr);
  }
  // A block filed on a class list: bumped, something bumped behind it, then given back.
  uint8_t* filedBlock(uint64_t bytes) {
    uint8_t* b = static_cast<uint8_t*>(LAE_poolTake(ctx, bytes));
    // These 8 bytes keep the block away from the cursor; without them LAE_poolFree would only move
    // the cursor back and file nothing.
    LAE_poolTake(ctx, 8);
    LAE_poolFree(ctx, b, bytes);
    return b;
  }
  // Class 0 has no list, so c must run from 1 to LAE_SIZE_CLASSES; 0 would index outside the
  // array.
  uint8_t* listHead(uint32_t c) { return ctx->classLists[c - 1]; }
  // The header overlays the first 16 bytes of a freed block, and its size leaves them out: 48
  // bytes given back are stored as 32.
  uint64_t storedSize(uint8_t* block) { return reinterpret_cast<DA_BLOCKHEAD*>(block)->size; }
};

TEST_F(Pool, TakeRoundsToEightAndGivesBackExactly) {
  uint8_t* cursor = ctx->bumpCursor;
  const uint64_t left = ctx->bytesLeft;
  uint8_t* b = static_cast<uint8_t*>(LAE_poolTake(ctx, 13));
  EXPECT_EQ(b, cursor);
  EXPECT_EQ(ctx->bumpCursor, cursor + 16);
  EXPECT_EQ(ctx->bytesLeft, left - 16);
  // The caller passes the size it asked for, and the pool rounds 13 to 16 again; that makes the
  // block end at the cursor.
  LAE_poolFree(ctx, b, 13);
  EXPECT_EQ(ctx->bumpCursor, cursor);
  EXPECT_EQ(ctx->bytesLeft, left);
  EXPECT_EQ(ctx->lastBumpBlock, nullptr);
}

// Below 32 the class is 0, above that the bit length of s / 32: 120 / 32 = 3 gives 2, 128 / 32 = 4
// gives 3. The last class starts a step early: 65528 / 32 = 2047 has 11 bits but is class 12.
TEST(PoolClasses, SizeClassTable) {
  const struct {
    uint64_t s;
    uint32_t c;
  } cases[] = {
      {0, 0},    {24, 0},     {32, 1},     {56, 1},     {64, 2},     {120, 2},       {128, 3},
      {256, 4},  {504, 4},    {512, 5},    {1016, 5},   {1024, 6},   {4096, 8},      {8184, 8},
      {8192, 9}, {16384, 10}, {32768, 11}, {65520, 11}, {65528, 12}, {1u << 24, 12},
  };
  for (const auto& c : cases) EXPECT_EQ(LAE_sizeClass(c.s), c.c) << c.s;
}

TEST_F(Pool, FreedBlocksAreFiledOrAbandoned) {
  filedBlock(40);  // stored size 24: class 0
  for (uint32_t c = 1; c <= LAE_SIZE_CLASSES; ++c) EXPECT_EQ(listHead(c), nullptr) << c;
  uint8_t* b = filedBlock(48);
  EXPECT_EQ(listHead(1), b);
  EXPECT_EQ(storedSize(b), 32u);
  filedBlock(16);  // no room for a header
  EXPECT_EQ(listHead(1), b);
}

TEST_F(Pool, GeneralAllocatorLooksAboveItsClassFirst) {
  uint8_t* own = filedBlock(112);     // stored 96, class 2
  uint8_t* above = filedBlock(1016);  // stored 1000, class 5
  ASSERT_EQ(listHead(2), own);
  ASSERT_EQ(listHead(5), above);
  // 100 bytes round to 104 (s = 88, class 2): class 5's block is split, its top 104 returned.
  uint8_t* got = static_cast<uint8_t*>(LAE_poolAlloc(ctx, 100));
  EXPECT_EQ(got, above + 16 + 1000 - 104);
  EXPECT_EQ(listHead(5), above);
  // The rest keeps its header and place: 1000 - 104 = 896, and 896 / 32 = 28 is still class 5.
  EXPECT_EQ(storedSize(above), 896u);
  // The 96 stored bytes here would have done for s = 88, but the higher classes are searched
  // first.
  EXPECT_EQ(listHead(2), own);
  EXPECT_EQ(ctx->oom, LAE_OOM_GENERAL_RAN);
}

TEST_F(Pool, GeneralAllocatorFallsBackToItsOwnClass) {
  uint8_t* own = filedBlock(112);           // stored 96 >= 88
  // With nothing in a higher class the search comes down to class 2. The block is returned from
  // its header on, so all 112 bytes are usable.
  EXPECT_EQ(LAE_poolAlloc(ctx, 100), own);  // 96 <= 104: the whole block
  EXPECT_EQ(listHead(2), nullptr);
}

TEST_F(Pool, SplittingLeavesTheRestAtTheBlock) {
  uint8_t* b = filedBlock(1016);
  uint8_t* got = static_cast<uint8_t*>(LAE_poolAlloc(ctx, 200));
  EXPECT_EQ(got, b + 16 + 800);
  EXPECT_EQ(storedSize(b), 800u);
  EXPECT_EQ(listHead(5), b);
}

TEST_F(Pool, RequestsBelowAHeaderDoNotUnderflow) {
  uint8_t* b = filedBlock(48);  // stored 32
  // 5 rounds to 8, less than the 16 header bytes, so an unsigned 8 - 16 would wrap to a huge size.
  // The top 8 of the 32 stored bytes are returned.
  uint8_t* got = static_cast<uint8_t*>(LAE_poolAlloc(ctx, 5));
  EXPECT_EQ(got, b + 16 + 32 - 8);
  EXPECT_EQ(listHead(1), nullptr);  // the rest (stored 24) is class 0 and abandoned
  EXPECT_EQ(LAE_poolAlloc(ctx, 5), nullptr);
  EXPECT_EQ(ctx->oom, LAE_OOM_GENERAL_RAN | LAE_OOM_FAILED);
}

TEST_F(Pool, LargeBlocksAreFirstFit) {
  uint8_t* small = filedBlock(70000);
  uint8_t* big = filedBlock(200016);
  // Both blocks are class 12, which has no upper limit, and the one freed last is at the head.
  ASSERT_EQ(listHead(12), big);
  void* got = LAE_poolTakeFit(ctx, 100000);
  EXPECT_EQ(got, big + 16);
  EXPECT_EQ(listHead(12), small);
  // Only the small block is left, with 70000 - 16 = 69984 bytes stored; a list of mixed sizes has
  // to be checked block by block.
  EXPECT_EQ(LAE_poolTakeFit(ctx, 100000), nullptr);
}

TEST_F(Pool, FullPoolSetsTheOutOfMemoryBit) {
  ASSERT_NE(LAE_poolTake(ctx, ctx->bytesLeft), nullptr);
  EXPECT_EQ(LAE_scratchTake(ctx, 8), nullptr);
  EXPECT_EQ(ctx->oom, LAE_OOM_FAILED);
  ctx->oom = 0;
  ctx->options |= LAE_OPT_PAGE_EXTRACTION;
  // The same failure is reported in a different bit while the page extraction option is set.
  EXPECT_EQ(LAE_scratchTake(ctx, 8), nullptr);
  EXPECT_EQ(ctx->oom, LAE_OOM_FAILED_EXTRACTION);
  EXPECT_EQ(LAE_scratchPushMark(ctx), 0);
  EXPECT_EQ(LAE_poolTake(ctx, 8), nullptr);
  // Unlike scratch, LAE_poolTake turns to the general allocator once the bump area is full, which
  // adds the second bit.
  EXPECT_EQ(ctx->oom, LAE_OOM_FAILED_EXTRACTION | LAE_OOM_GENERAL_RAN);
}

TEST_F(Pool, HugeRequestsFailWithoutWrapping) {
  // Rounding up to a multiple of 8 would wrap this to 0 and make the request look tiny.
  EXPECT_EQ(LAE_poolTake(ctx, UINT64_MAX), nullptr);
  EXPECT_EQ(LAE_scratchTake(ctx, UINT64_MAX - 3), nullptr);
  // Here the doubling would wrap: the size rounds to 2^63, and twice that is 0 in 64 bits.
  EXPECT_EQ(LAE_rowAlloc(ctx, UINT64_MAX / 2), nullptr);
  EXPECT_NE(ctx->oom & LAE_OOM_FAILED, 0u);
}

TEST_F(Pool, ScratchMarksNest) {
  const uint64_t left = ctx->bytesLeft;
  uint8_t* top = ctx->bumpCursor + left;
  ASSERT_EQ(LAE_scratchPushMark(ctx), 1);
  uint8_t* markA = ctx->scratchTop;
  // The mark itself takes 8 bytes of scratch.
  EXPECT_EQ(markA, top - 8);
  uint8_t* x = static_cast<uint8_t*>(LAE_scratchTake(ctx, 100));
  EXPECT_EQ(x, markA - 104);
  ASSERT_EQ(LAE_scratchPushMark(ctx), 1);
  uint8_t* markB = ctx->scratchTop;
  LAE_scratchTake(ctx, 50);
  EXPECT_EQ(ctx->scratchInUse, 8u + 104 + 8 + 56);

  LAE_scratchPopMark(ctx);  // releases what came after B
  EXPECT_EQ(ctx->scratchTop, markB);
  // The pop unlinks B although its 8 bytes stay in use, so the next pop goes back to A.
  EXPECT_EQ(ctx->lastScratchMark, markA);
  EXPECT_EQ(ctx->scratchInUse, 8u + 104 + 8);
  LAE_scratchPopMark(ctx);  // B's own bytes go with x
  EXPECT_EQ(ctx->scratchTop, markA);
  EXPECT_EQ(ctx->lastScratchMark, nullptr);
  EXPECT_EQ(ctx->scratchInUse, 8u);
  LAE_scratchPopMark(ctx);  // no mark left: everything
  EXPECT_EQ(ctx->scratchInUse, 0u);
  EXPECT_EQ(ctx->scratchTop, nullptr);
  EXPECT_EQ(ctx->bytesLeft, left);
}

TEST_F(Pool, ScratchReleaseAndBumpShareTheGap) {
  const uint64_t left = ctx->bytesLeft;
  // Leaves a gap of exactly 64 bytes for the bump side to fill.
  LAE_scratchTake(ctx, left - 64);
  EXPECT_NE(LAE_poolTake(ctx, 64), nullptr);
  EXPECT_EQ(ctx->bytesLeft, 0u);
  LAE_scratchRelease(ctx);
  // Only the scratch comes back; the 64 bumped bytes stay taken.
  EXPECT_EQ(ctx->bytesLeft, left - 64);
}

TEST_F(Pool, ReleaseToMarkForgetsWhatLayAbove) {
  EXPECT_EQ(LAE_poolSetMark(ctx), 1);
  // One mark at a time: a second call is refused while the first mark stands.
  EXPECT_EQ(LAE_poolSetMark(ctx), 0);
  uint8_t* mark = ctx->bumpCursor;
  filedBlock(1016);
  filedBlock(112);
  DA_REGION* r = LAE_newRegion(ctx, 0, 0, 1, 1);
  LAE_pushRecord(&ctx->freeRegions, r);
  DA_DETAIL* d = LAE_newDetail(ctx);
  LAE_pushRecord(&ctx->freeDetails, d);
  uint8_t* last = static_cast<uint8_t*>(LAE_poolTake(ctx, 64));
  LAE_poolReleaseToMark(ctx);
  EXPECT_EQ(ctx->bumpCursor, mark);
  EXPECT_EQ(ctx->bumpMark, nullptr);
  for (uint32_t c = 1; c <= LAE_SIZE_CLASSES; ++c) EXPECT_EQ(listHead(c), nullptr) << c;
  EXPECT_EQ(ctx->freeRegions, nullptr);
  EXPECT_EQ(ctx->freeDetails, nullptr);
  // The current chunk of regions lay above the mark too; if it were kept, new regions would be cut
  // from released memory.
  EXPECT_EQ(ctx->regionChunk, nullptr);
  EXPECT_EQ(ctx->lastBumpBlock, nullptr);
  // Giving back a block from above the mark must not move the cursor below it.
  LAE_poolFree(ctx, last, 64);
  EXPECT_EQ(ctx->bumpCursor, mark);
  // LAE_poolAlloc serves from the lists alone, which are now empty, and does not touch the bump
  // area even though it has room again.
  EXPECT_EQ(LAE_poolAlloc(ctx, 100), nullptr);
}

TEST_F(Pool, ReleaseToMarkKeepsWhatLayBelow) {
  uint8_t* below = filedBlock(112);
  ASSERT_EQ(LAE_poolSetMark(ctx), 1);
  filedBlock(1016);
  LAE_poolReleaseToMark(ctx);
  // The lists are filtered by address and not simply emptied: this block lies below the mark and
  // stays filed.
  EXPECT_EQ(listHead(2), below);
  EXPECT_EQ(listHead(5), nullptr);
}

TEST_F(Pool, RunStorage) {
  uint8_t* cursor = ctx->bumpCursor;
  uint8_t* p = static_cast<uint8_t*>(LAE_rowAlloc(ctx, 100));
  // The 16 bytes in front hold the size, which LAE_rowSize finds from the pointer alone.
  EXPECT_EQ(p, cursor + 16);
  EXPECT_EQ(LAE_rowSize(p), 208u);  // twice the rounded size, room to grow
  EXPECT_EQ(ctx->bumpCursor, cursor + 16 + 208);
  LAE_rowTrim(ctx, p, p + 41);  // at the cursor: the tail goes back to the bump area
  // 41 used bytes round up to 48.
  EXPECT_EQ(LAE_rowSize(p), 48u);
  EXPECT_EQ(ctx->bumpCursor, p + 48);
  LAE_rowFree(ctx, p);
  EXPECT_EQ(ctx->bumpCursor, cursor);

  uint8_t* q = static_cast<uint8_t*>(LAE_rowAlloc(ctx, 500));  // 504, stored 1008
  // Moves the cursor away from q, so the next trim has to file the tail and cannot give it back to
  // the bump area.
  LAE_poolTake(ctx, 8);
  LAE_rowTrim(ctx, q, q + 200);  // tail 808: a block of stored 792 with its own header
  EXPECT_EQ(LAE_rowSize(q), 200u);
  EXPECT_EQ(listHead(5), q + 200);
  EXPECT_EQ(storedSize(q + 200), 792u);
  LAE_rowTrim(ctx, q, q + 168);  // tail 32: too small to file, stays with the block
  EXPECT_EQ(LAE_rowSize(q), 200u);
  LAE_rowFree(ctx, q);
  EXPECT_EQ(listHead(3), q - 16);  // stored 200: 200 / 32 = 6, bit length 3
}

TEST_F(Pool, RunStorageReusesFiledBlocksAbove) {
  uint8_t* b = filedBlock(1016);  // stored 1000, class 5
  EXPECT_EQ(LAE_rowAlloc(ctx, 100), b + 16);
  // The block is handed over whole, not split as LAE_poolAlloc would, so the run gets 1000 bytes
  // where 208 were due.
  EXPECT_EQ(LAE_rowSize(b + 16), 1000u);
}

TEST_F(Pool, ReclaimQueueFeedsTheFreeLists) {
  DA_REGION* outer = LAE_newRegion(ctx, 0, 0, 9, 9);
  DA_REGION* inner = LAE_newRegion(ctx, 2, 2, 3, 3);
  outer->innerFirst = outer->innerLast = inner;
  outer->innerCount = 1;
  outer->detail = LAE_newDetail(ctx);
  outer->detail->areaRec = LAE_newArea(ctx);
  DA_DETAIL* detail = outer->detail;
  DA_AREA* area = detail->areaRec;
  LAE_queueReclaim(ctx, outer);
  // Called only for its side effect; the result does not matter here.
  LAE_poolAlloc(ctx, 64);  // the general allocator reclaims first
  EXPECT_EQ(ctx->reclaimFirst, nullptr);
  // Getting the same address back shows that the record came from the free list and not from new
  // memory.
  EXPECT_EQ(LAE_newDetail(ctx), detail);
  EXPECT_EQ(LAE_newArea(ctx), area);
  DA_REGION* a = LAE_newRegion(ctx, 0, 0, 0, 0);
  DA_REGION* b = LAE_newRegion(ctx, 0, 0, 0, 0);
  // Both regions must come back, but the order in which the queue frees them is left open.
  EXPECT_TRUE((a == inner && b == outer) || (a == outer && b == inner));
}

TEST_F(Pool, RegionConstructor) {
  ctx->flagTemplate = DA_FLAG_REVERSE;
  ctx->leafFlagTemplate = DA_LEAF_BANDPIECE;
  int origin = 0;
  ctx->originTemplate = &origin;
  DA_REGION* r = LAE_newRegion(ctx, 3, 5, 10, 5);
  ASSERT_NE(r, nullptr);
  // Box corners are inclusive: 10 - 3 + 1 = 8 columns, and 5 - 5 + 1 = 1 row.
  EXPECT_EQ(r->width, 8);
  EXPECT_EQ(r->height, 1);
  EXPECT_EQ(r->kind, DA_KIND_LEAF);
  EXPECT_EQ(r->box.x0, 3);
  EXPECT_EQ(r->box.y1, 5);
  EXPECT_EQ(r->flags, DA_FLAG_REVERSE);
  EXPECT_EQ(r->leafFlags, DA_LEAF_BANDPIECE);
  EXPECT_EQ(r->origin, &origin);
  EXPECT_EQ(r->cls, DA_CLASS_NONE);

  DA_REGION* chunk = ctx->regionChunk;
  // Regions are cut from chunks of 100, last record first, so the 101st call needs a new chunk.
  EXPECT_EQ(r, chunk + 99);
  for (int i = 1; i < 100; ++i) EXPECT_EQ(LAE_newRegion(ctx, 0, 0, 0, 0), chunk + 99 - i);
  DA_REGION* next = LAE_newRegion(ctx, 0, 0, 0, 0);
  EXPECT_NE(ctx->regionChunk, chunk);
  EXPECT_EQ(next, ctx->regionChunk + 99);
}

TEST_F(Pool, RegionConstructorOutOfPool) {
  ASSERT_NE(LAE_poolTake(ctx, ctx->bytesLeft), nullptr);
  EXPECT_EQ(LAE_newRegion(ctx, 0, 0, 1, 1), nullptr);
  // A failed chunk must not be counted as holding records, or the next call would hand out a
  // region that does not exist.
  EXPECT_EQ(ctx->chunkNext, 0u);
  EXPECT_EQ(LAE_newDetail(ctx), nullptr);
  EXPECT_NE(ctx->oom & LAE_OOM_FAILED, 0u);
}

}  // namespace
