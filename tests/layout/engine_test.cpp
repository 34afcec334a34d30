// tests/layout/engine_test.cpp: the layout engine's entry points: argument and image checks with
// their codes, the interface state, resolution set-up and size scaling, buffer range checks.
#include <gtest/gtest.h>

#include <functional>

#include "layout/core/pool.h"
#include "platform/pstack.h"
#include "tests/layout/layout_fixture.h"

namespace {

// Drives the layout engine through its entry points and pins down the code a refused call returns,
// the interface state it leaves and the geometry a good image sets up. The calls run in the order
// create, setImage, analyse, writeDaof on a context that lives at the start of the caller's work
// buffer, and a call out of that order returns -11. Table cases that need a context get a fresh
// one, because state carries over from call to call. Some tests drain the pool to force -6 or aim
// buffers at memory the engine must refuse.
struct ImageCase {
  const char* name;
  std::function<void(IMGDESC&)> change;
  int32_t expected;
};

TEST(LayoutEngine, SetImageCodes) {
  // The base page is 800 x 64 at 300 dpi with 104-byte rows. A bilevel row of 800 pixels takes 100
  // bytes, so a stride of 102 would hold it and is still refused, while a width of 900 needs 113
  // bytes and overruns the 104. The width 0x80000020 is negative as a signed 32-bit number and 32
  // in its low 16 bits, yet must not pass as either.
  const ImageCase cases[] = {
      {"valid", [](IMGDESC&) {}, 1},
      {"dpi 69", [](IMGDESC& d) { d.xdpi = d.ydpi = 69; }, -5},
      {"dpi 1251", [](IMGDESC& d) { d.xdpi = d.ydpi = 1251; }, -5},
      {"dpi 70", [](IMGDESC& d) { d.xdpi = d.ydpi = 70; }, 1},
      {"dpi 1250", [](IMGDESC& d) { d.xdpi = d.ydpi = 1250; }, 1},
      {"x 300 y 301",
       [](IMGDESC& d) {
         // Both values lie within the accepted 70 to 1250, so the refusal comes from the axes
         // differing.
         d.xdpi = 300;
         d.ydpi = 301;
       },
       -5},
      {"width 31", [](IMGDESC& d) { d.width = 31; }, -3},
      {"height 31", [](IMGDESC& d) { d.height = 31; }, -3},
      {"width 32768", [](IMGDESC& d) { d.width = 32768; }, -3},
      {"huge width wraps no sign", [](IMGDESC& d) { d.width = 0x80000020u; }, -3},
      {"format 8", [](IMGDESC& d) { d.format = MOXC_FMT_GREY; }, -4},
      {"stride 102", [](IMGDESC& d) { d.stride = 102; }, -12},
      {"stride shorter than a row", [](IMGDESC& d) { d.width = 900; }, -12},
      {"negative stride", [](IMGDESC& d) { d.stride = -104; }, -12},
      {"null pixels", [](IMGDESC& d) { d.pixels = nullptr; }, -2},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    ASSERT_NE(ctx, nullptr);
    TestPage page(800, 64, 300, 104);
    c.change(page.desc);
    EXPECT_EQ(LAE_setImage(ctx, &page.desc, nullptr), c.expected);
    // The state moves on even when the image is refused, so it does not tell success from failure;
    // only the return code does here.
    EXPECT_EQ(ctx->state, LAE_STATE_IMAGE);
  }
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  EXPECT_EQ(LAE_setImage(ctx, nullptr, nullptr), -2);
  // Both the context and the description are null, and -10 rather than -2 shows that the context
  // is checked first.
  EXPECT_EQ(LAE_setImage(nullptr, nullptr, nullptr), -10);
}

struct RectCase {
  const char* name;
  uint32_t dpi;
  // Held as x0, y0, x1, y1 in input pixels with both ends included: 10 to 40 is 31 columns, one
  // short of the accepted 32.
  int32_t rect[4];
  int32_t expected;
};

TEST(LayoutEngine, AnalysisRectangleCodes) {
  const RectCase cases[] = {
      {"whole page as rectangle", 300, {0, 0, 799, 63}, 1},
      {"31 x 100", 300, {10, 0, 40, 63}, -8},
      {"32 x 32", 300, {10, 10, 41, 41}, 1},
      {"negative x0", 300, {-1, 0, 100, 63}, -8},
      {"beyond the page", 300, {0, 0, 800, 63}, -8},
      {"reversed", 300, {100, 0, 50, 63}, -8},
      // 1,250 dpi: factor 8 and unitSmall 8; 40 input pixels are 5 working pixels.
      {"narrower than unitSmall", 1250, {0, 0, 39, 63}, -3},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    TestPage page(800, 64, c.dpi);
    // The 1250 dpi case clears the 32-pixel minimum with its 40 columns and fails only once
    // reduced to working pixels, hence -3 and not -8.
    EXPECT_EQ(LAE_setImage(ctx, &page.desc, c.rect), c.expected);
  }
}

TEST(LayoutEngine, CreateCodes) {
  // The 16 spare bytes let the unaligned start further down move up to 7 bytes in and still have
  // TEST_WORK_BYTES behind it.
  std::vector<uint8_t> buf(TEST_WORK_BYTES + 16);
  DA_CTX* ctx = nullptr;
  EXPECT_EQ(LAE_create(nullptr, buf.data(), TEST_WORK_BYTES), -10);
  EXPECT_EQ(LAE_create(&ctx, nullptr, TEST_WORK_BYTES), -6);
  EXPECT_EQ(LAE_create(&ctx, buf.data(), TEST_WORK_BYTES - 1), -6);
  EXPECT_EQ(LAE_create(&ctx, buf.data(), LAE_MAX_WORK_BYTES + 1), -6);
  // Refused on their addresses alone: nothing is touched.
  void* wrapping = reinterpret_cast<void*>(UINTPTR_MAX - 4096);
  EXPECT_EQ(LAE_create(&ctx, wrapping, TEST_WORK_BYTES), -6);
  uintptr_t lo = 0, hi = 0;
  ASSERT_TRUE(PF_threadStackRange(&lo, &hi));
  // Starts inside the stack and runs out past its upper end.
  EXPECT_EQ(LAE_create(&ctx, reinterpret_cast<void*>(hi - 4096), TEST_WORK_BYTES), -6);
  // Starts below the stack and ends at lo + 64, so only the last 64 bytes overlap it.
  EXPECT_EQ(LAE_create(&ctx, reinterpret_cast<void*>(lo - TEST_WORK_BYTES + 64), TEST_WORK_BYTES),
            -6);
  EXPECT_EQ(ctx, nullptr);

  // An unaligned start loses the bytes up to the next multiple of 8.
  uint8_t* base = buf.data();
  while (reinterpret_cast<uintptr_t>(base) % 8 != 3) ++base;
  // The size passed is exactly the accepted minimum, though 5 bytes go to alignment: the limit
  // applies to the size as given, not to what remains.
  ASSERT_EQ(LAE_create(&ctx, base, TEST_WORK_BYTES), 1);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx), base + 5);
  EXPECT_EQ(ctx->bufferSize, TEST_WORK_BYTES - 5);
  // The context record itself is carved from the front of the buffer, so the pool starts out
  // smaller by its size.
  EXPECT_EQ(ctx->bytesLeft, TEST_WORK_BYTES - 5 - sizeof(DA_CTX));
  EXPECT_EQ(ctx->state, LAE_STATE_CREATED);
}

TEST(LayoutEngine, StateSequence) {
  TestPage page(800, 64, 300);
  std::vector<uint8_t> daof(4096);
  {
    SCOPED_TRACE("in order, then each call again");
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    EXPECT_EQ(LAE_setImage(ctx, &page.desc, nullptr), 1);
    EXPECT_EQ(LAE_setImage(ctx, &page.desc, nullptr), -11);
    // The state gathers one bit per entry point: 1 for create, 2 for setImage, 4 for analyse, 8
    // for writeDaof. The repeated setImage adds nothing to 1 + 2.
    EXPECT_EQ(ctx->state, 3);
    EXPECT_EQ(LAE_analyse(ctx), 1);
    EXPECT_EQ(LAE_analyse(ctx), -11);
    EXPECT_EQ(ctx->state, 7);
    EXPECT_EQ(LAE_writeDaof(ctx, daof.data(), daof.size()), 1);
    EXPECT_EQ(ctx->state, 15);
    EXPECT_EQ(LAE_writeDaof(ctx, daof.data(), daof.size()), -11);
  }
  {
    SCOPED_TRACE("writeDaof before analyse");
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    ASSERT_EQ(LAE_setImage(ctx, &page.desc, nullptr), 1);
    EXPECT_EQ(LAE_writeDaof(ctx, daof.data(), daof.size()), -11);
    // 1 + 2 + 8: the refused write leaves its bit behind, and the missing 4 shows that analyse was
    // not called.
    EXPECT_EQ(ctx->state, 11);
  }
  {
    SCOPED_TRACE("analyse before setImage");
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    EXPECT_EQ(LAE_analyse(ctx), -11);
    EXPECT_EQ(ctx->state, 5);
  }
  {
    SCOPED_TRACE("analyse and writeDaof after a failed setImage");
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    // A page of its own, because the format is changed and the other blocks share the good one.
    TestPage grey(800, 64, 300);
    grey.desc.format = MOXC_FMT_GREY;
    EXPECT_EQ(LAE_setImage(ctx, &grey.desc, nullptr), -4);
    EXPECT_EQ(ctx->page, nullptr);
    EXPECT_EQ(ctx->root, nullptr);
    // The refused setImage left page and root null, so analysis has nothing to work on and must
    // stop with -11 instead of following them.
    EXPECT_EQ(LAE_analyse(ctx), -11);
    EXPECT_EQ(LAE_writeDaof(ctx, daof.data(), daof.size()), -11);
  }
  {
    SCOPED_TRACE("writeDaof after a failed analyse");
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    ASSERT_EQ(LAE_setImage(ctx, &page.desc, nullptr), 1);
    ASSERT_NE(LAE_poolTake(ctx, ctx->bytesLeft), nullptr);  // nothing left for the projections
    EXPECT_EQ(LAE_analyse(ctx), -6);
    EXPECT_EQ(LAE_writeDaof(ctx, daof.data(), daof.size()), -11);
  }
  EXPECT_EQ(LAE_analyse(nullptr), -10);
  EXPECT_EQ(LAE_writeDaof(nullptr, daof.data(), daof.size()), -10);
}

TEST(LayoutEngine, SetImageOutOfPoolIsMinusSix) {
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  ASSERT_NE(LAE_poolTake(ctx, ctx->bytesLeft), nullptr);
  TestPage page(800, 64, 300);
  EXPECT_EQ(LAE_setImage(ctx, &page.desc, nullptr), -6);
  EXPECT_NE(ctx->oom & LAE_OOM_FAILED, 0u);
  // Running out of pool in setImage is final for this context: the next stage reports -11, not a
  // second -6.
  EXPECT_EQ(LAE_analyse(ctx), -11);
}

struct ResolutionCase {
  uint32_t dpi;
  uint8_t factor;
  int32_t workingDpi;
  DA_SIZES sizes;
};

TEST(LayoutEngine, ResolutionAndScaledSizes) {
  constexpr DA_SIZES base = {4, 52, 38, 2, 5, 4, 17, 9, 5};
  // The rows at 144 and 145 and at 589 and 590 sit on either side of a change of factor. The
  // working resolution is the quotient rounded down, 589 / 4 = 147. Sizes stay at the base for 72
  // to 75 working dpi and grow above that: at 100, unitChar is 52 x 100 / 75 = 69.3, cut to 69,
  // while alignLimit2 grows with the square, 17 x 16 / 9 = 30.2, cut to 30.
  const ResolutionCase cases[] = {
      {72, 1, 72, base},
      {144, 1, 144, {7, 99, 72, 3, 9, 7, 62, 33, 18}},
      {145, 2, 72, base},
      {300, 4, 75, base},
      {400, 4, 100, {5, 69, 50, 2, 6, 5, 30, 15, 8}},
      {589, 4, 147, {7, 101, 74, 3, 9, 7, 65, 34, 19}},
      {590, 8, 73, base},
      {1250, 8, 156, {8, 108, 79, 3, 10, 8, 73, 39, 21}},  // speckLimit 4 cut to 3
  };
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(c.dpi);
    WorkBuffer work;
    DA_CTX* ctx = work.create();
    TestPage page(1000, 96, c.dpi);
    ASSERT_EQ(LAE_setImage(ctx, &page.desc, nullptr), 1);
    EXPECT_EQ(ctx->factor, c.factor);
    const IMGDESC& w = ctx->work[0];
    EXPECT_EQ(w.xdpi, static_cast<uint32_t>(c.workingDpi));
    EXPECT_EQ(w.ydpi, static_cast<uint32_t>(c.workingDpi));
    EXPECT_EQ(w.width, 1000u / c.factor);
    EXPECT_EQ(w.height, 96u / c.factor);
    // Only the geometry of the working image is set at this point; it has no pixels yet.
    EXPECT_EQ(w.pixels, nullptr);
    // Working rows are rounded up to whole bytes and no further: 1000 columns give 125 bytes, and
    // 125 columns give 16.
    EXPECT_EQ(w.stride, (1000 / c.factor + 7) / 8);
    EXPECT_EQ(w.format, MOXC_FMT_BILEVEL);
    EXPECT_EQ(ctx->wx1, 1000 / c.factor - 1);
    // One cell spans 16 working columns and a partial cell counts: 125 columns need 8.
    EXPECT_EQ(ctx->cellsPerRow, (1000 / c.factor + 15) / 16);
    const DA_SIZES& z = ctx->sizes;
    EXPECT_EQ(z.unitSmall, c.sizes.unitSmall);
    EXPECT_EQ(z.unitChar, c.sizes.unitChar);
    EXPECT_EQ(z.unitLarge, c.sizes.unitLarge);
    EXPECT_EQ(z.speckLimit, c.sizes.speckLimit);
    EXPECT_EQ(z.ruleThick, c.sizes.ruleThick);
    EXPECT_EQ(z.alignLimit, c.sizes.alignLimit);
    EXPECT_EQ(z.alignLimit2, c.sizes.alignLimit2);
    EXPECT_EQ(z.gapLimit, c.sizes.gapLimit);
    EXPECT_EQ(z.sizeDevLimit2, c.sizes.sizeDevLimit2);
    // The page extraction leaves bit 0x0001 set and 0x0040 cleared.
    EXPECT_EQ(ctx->options, LAE_OPT_NOROWS_BACKGROUND);
  }
}

TEST(LayoutEngine, WorkingRectangleCutToWorkingPage) {
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  TestPage page(803, 70, 300);  // working page 200 x 17: the last 3 columns and 2 rows drop
  const int32_t rect[4] = {5, 9, 802, 69};
  ASSERT_EQ(LAE_setImage(ctx, &page.desc, rect), 1);
  // The ax and ay fields keep the rectangle in input pixels, and the wx and wy fields hold it
  // divided by the factor 4: 5 / 4 = 1 and 9 / 4 = 2.
  EXPECT_EQ(ctx->ax0, 5);
  EXPECT_EQ(ctx->ay1, 69);
  EXPECT_EQ(ctx->wx0, 1);
  EXPECT_EQ(ctx->wy0, 2);
  // 802 / 4 is 200, one past the last working column, so it is cut to 199; likewise 69 / 4 = 17 is
  // cut to 16.
  EXPECT_EQ(ctx->wx1, 199);
  EXPECT_EQ(ctx->wy1, 16);
}

// An address computed without forming an out-of-range pointer; the callee refuses it unread.
void* shifted(void* p, intptr_t by) {
  // A negative offset turns into a large unsigned value, and the sum wraps to the intended lower
  // address.
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) + by);
}

// A context that has been analysed, ready for LAE_writeDaof.
struct Analysed {
  WorkBuffer work;
  TestPage page{800, 64, 300};
  DA_CTX* ctx = nullptr;
  Analysed() {
    ctx = work.create();
    // A constructor cannot use the ASSERT macros, so a failed set-up is reported as a null ctx,
    // which the test must check before use.
    if (LAE_setImage(ctx, &page.desc, nullptr) != 1 || LAE_analyse(ctx) != 1) ctx = nullptr;
  }
};

TEST(LayoutEngine, OutputBufferChecks) {
  struct OutCase {
    const char* name;
    std::function<int32_t(Analysed&)> call;
    int32_t expected;
  };
  std::vector<uint8_t> heap(4096);
  const OutCase cases[] = {
      {"null buffer", [](Analysed& a) { return LAE_writeDaof(a.ctx, nullptr, 4096); }, -10},
      {"15 bytes", [&](Analysed& a) { return LAE_writeDaof(a.ctx, heap.data(), 15); }, -7},
      {"above 1 GB",
       [&](Analysed& a) { return LAE_writeDaof(a.ctx, heap.data(), LAE_MAX_WORK_BYTES + 1); }, -7},
      {"wrapping",
       [](Analysed& a) {
         return LAE_writeDaof(a.ctx, reinterpret_cast<void*>(UINTPTR_MAX - 100), 4096);
       },
       -7},
      {"inside the work buffer",
       [](Analysed& a) { return LAE_writeDaof(a.ctx, a.work.bytes.data() + 1000, 4096); }, -7},
      {"last byte on the work buffer's first",
       [](Analysed& a) { return LAE_writeDaof(a.ctx, shifted(a.work.bytes.data(), -4095), 4096); },
       -7},
      {"covering the work buffer",
       [](Analysed& a) {
         // Starts 16 bytes before the work buffer and ends 16 bytes after it. Neither end lies
         // inside, so testing the two ends alone would miss the overlap.
         return LAE_writeDaof(a.ctx, shifted(a.work.bytes.data(), -16), a.work.bytes.size() + 32);
       },
       -7},
      {"on the stack",
       [](Analysed& a) {
         uintptr_t lo = 0, hi = 0;
         PF_threadStackRange(&lo, &hi);
         // The 4096 bytes from hi - 8192 end at hi - 4096, wholly within the stack.
         return LAE_writeDaof(a.ctx, reinterpret_cast<void*>(hi - 8192), 4096);
       },
       -7},
      {"a heap buffer", [&](Analysed& a) { return LAE_writeDaof(a.ctx, heap.data(), heap.size()); },
       1},
  };
  for (const OutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh analysed context keeps a state left by an earlier write from turning the expected
    // code into -11.
    Analysed a;
    ASSERT_NE(a.ctx, nullptr);
    EXPECT_EQ(c.call(a), c.expected);
  }
}

}  // namespace
