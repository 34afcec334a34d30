// tests/intake/intake_records_test.cpp: the checks of the host's page records and descriptors
// (MOXC_spmake, MOXC_make, MOXC_exmake) and the resolution fitting of raw pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interface/intake.h"
#include "interface/job.h"
#include "interface/moxcv2.h"

namespace {

// Pages are accepted and dropped (state 4), so only the checks decide the answer.
class IntakeRecords : public ::testing::Test {
 protected:
  // A null output path puts the job in the drop state, which the last assertion confirms. The
  // reset comes first because the job state outlives a test. If an assertion fails here, the test
  // body is skipped, so no check runs against a job that is not open.
  void SetUp() override {
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
    ASSERT_EQ(MOXC_exopen(nullptr, 0, 0), 0);
    ASSERT_EQ(JOB_state(), JOB_STATE_DROP);
  }
  void TearDown() override { JOB_resetToLoaded(); }
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 8 * 3, 0x80);
  // Room for 300 entries of four bytes, so the cases that claim 257 colours still point at enough
  // memory and are refused for their count alone.
  std::vector<uint8_t> palette = std::vector<uint8_t>(4 * 300, 0x40);
};

// Starts from a zeroed descriptor, so the palette pointer and colour count stay empty until a test
// sets them. The stride is taken as given, never derived from the width, which lets a case pass
// one that is too short or negative.
IMGDESC page(void* pixels, uint32_t format, int32_t stride, uint32_t width = 8,
             uint32_t height = 8) {
  IMGDESC d{};
  d.pixels = pixels;
  d.stride = stride;
  d.width = width;
  d.height = height;
  d.xdpi = d.ydpi = 200;
  d.format = format;
  return d;
}

struct ExmakeCase {
  const char* name;
  uint32_t bits;
  bool palette;
  uint32_t colours;
  uint32_t marker;
  int32_t expected;
};

// The marker has to be 1 at one bit and 0 for 8-bit grey. A palette is required at 4 bits, refused
// at 1 bit, and at 8 bits its presence separates a palette page from a grey one.
TEST_F(IntakeRecords, ExmakeKindsAndRefusals) {
  const ExmakeCase cases[] = {
      {"1 bit with marker", 1, false, 0, 1, 0},
      {"1 bit without marker", 1, false, 0, 0, -104},
      {"1 bit with palette", 1, true, 2, 1, -104},
      {"4 bits, 16 colours", 4, true, 16, 0, 0},
      {"4 bits, 0 = all 16", 4, true, 0, 0, 0},
      {"4 bits, 17 colours", 4, true, 17, 0, -104},
      {"4 bits without palette", 4, false, 16, 0, -104},
      {"8 bits palette 256", 8, true, 256, 0, 0},
      {"8 bits palette 257", 8, true, 257, 0, -104},
      {"8 bits grey", 8, false, 0, 0, 0},
      {"8 bits grey with marker", 8, false, 0, 1, -104},
      {"24 bits", 24, false, 0, 0, 0},
      {"16 bits", 16, false, 0, 0, -104},
      {"0 bits", 0, false, 0, 0, -104},
  };
  for (const ExmakeCase& c : cases) {
    EXMAKEREC r{};
    r.pixels = pixels.data();
    // Eight pixels of three bytes fill 24 bytes, the tightest row at 24 bits and more than enough
    // at the lower depths, so the stride never decides a case.
    r.stride = 24;
    r.width = 8;
    r.height = 8;
    r.dpi = 200;
    r.bitsPerPixel = c.bits;
    r.paletteColours = c.colours;
    r.marker = c.marker;
    r.palette = c.palette ? palette.data() : nullptr;
    EXPECT_EQ(MOXC_exmake(&r), c.expected) << c.name;
  }
  EXPECT_EQ(MOXC_exmake(nullptr), -104);
}

TEST_F(IntakeRecords, MakeKinds) {
  const struct {
    uint32_t kind;
    int32_t expected;
  } cases[] = {{0, -104}, {1, 0}, {2, 0}, {3, 0}, {4, -104}, {136, -104}};
  for (const auto& c : cases) {
    MAKEREC r{};
    r.pixels = pixels.data();
    r.stride = 24;
    r.width = 8;
    r.height = 8;
    r.dpi = 300;
    r.kind = c.kind;
    EXPECT_EQ(MOXC_make(&r, nullptr), c.expected) << "kind " << c.kind;
  }
  EXPECT_EQ(MOXC_make(nullptr, nullptr), -104);
  MAKEREC huge{};
  huge.pixels = pixels.data();
  huge.stride = 0x80000000u;  // would turn negative in the descriptor
  huge.width = huge.height = 8;
  // Kind 2 passes in the table above, so the refusal cannot come from the kind.
  huge.kind = 2;
  EXPECT_EQ(MOXC_make(&huge, nullptr), -104);
}

TEST_F(IntakeRecords, DescriptorChecks) {
  struct Case {
    const char* name;
    IMGDESC d;
    int32_t expected;
  };
  uint8_t* px = pixels.data();
  // The case 65,536 wide has a stride of 65536 / 8 = 8192, just enough for one bit per pixel, so
  // only the width is out of range. Both oversized cases claim more bytes than the 1,536 in the
  // buffer and must be refused from the descriptor alone.
  std::vector<Case> cases = {
      {"grey", page(px, MOXC_FMT_GREY, 8), 0},
      {"colour stride one pixel short", page(px, MOXC_FMT_COLOUR, 23), -104},
      {"negative stride", page(px, MOXC_FMT_GREY, -8), -104},
      {"bilevel stride 1", page(px, MOXC_FMT_BILEVEL, 1), 0},
      {"bilevel stride 0", page(px, MOXC_FMT_BILEVEL, 0), -104},
      {"no pixels", page(nullptr, MOXC_FMT_GREY, 8), -104},
      {"width 0", page(px, MOXC_FMT_GREY, 8, 0), -104},
      {"width above 16 bits", page(px, MOXC_FMT_BILEVEL, 8192, 65536, 1), -104},
      {"height above 16 bits", page(px, MOXC_FMT_BILEVEL, 0 + 1, 8, 65536), -104},
      {"unknown format", page(px, 24, 24), -113},
  };
  IMGDESC dpi = page(px, MOXC_FMT_GREY, 8);
  dpi.xdpi = 65536;
  cases.push_back({"x dpi above 16 bits", dpi, -104});
  // Back in range, so that the next case fails on the y resolution alone.
  dpi.xdpi = 200;
  dpi.ydpi = 70000;
  cases.push_back({"y dpi above 16 bits", dpi, -104});
  struct Pal {
    const char* name;
    uint32_t format, colours;
    bool palette;
    int32_t expected;
  } pals[] = {
      {"452 with 16", MOXC_FMT_PALETTE4, 16, true, 0},
      {"452 with 17", MOXC_FMT_PALETTE4, 17, true, -104},
      {"452 without palette", MOXC_FMT_PALETTE4, 16, false, -104},
      {"456 with 256", MOXC_FMT_PALETTE8, 256, true, 0},
      {"456 with 0 (all)", MOXC_FMT_PALETTE8, 0, true, 0},
      {"456 with 257", MOXC_FMT_PALETTE8, 257, true, -104},
      {"456 without palette", MOXC_FMT_PALETTE8, 2, false, -104},
  };
  for (const Pal& p : pals) {
    IMGDESC d = page(px, p.format, 8);
    d.paletteColours = p.colours;
    d.palette = p.palette ? palette.data() : nullptr;
    cases.push_back({p.name, d, p.expected});
  }
  for (Case& c : cases) EXPECT_EQ(MOXC_spmake(&c.d), c.expected) << c.name;
  EXPECT_EQ(MOXC_spmake(nullptr), -104);
}

// The 16-bit width limit holds on the compact road too: a grey page 65,536 wide is refused
// before any of it is analysed.
TEST_F(IntakeRecords, CompactPageWiderThan16BitsIsRefused) {
  // The type changes after SetUp has opened the output, so the job stays in the drop state.
  ASSERT_EQ(MOXC_setMOXTYPE(2), 0);
  std::vector<uint8_t> wide(65536 * 2, 0x80);
  IMGDESC d = page(wide.data(), MOXC_FMT_GREY, 65536, 65536, 2);
  EXPECT_EQ(MOXC_spmake(&d), -104);
  d = page(wide.data(), MOXC_FMT_GREY, 65535, 65535, 2);
  EXPECT_NE(MOXC_spmake(&d), -104);  // one narrower goes on to the compact road
}

// Uses no fixture, because it has to begin without an open output. Setting the mode is not enough:
// the answer stays -1006 until MOXC_exopen succeeds, and only then do bad arguments give -104.
TEST(IntakeState, PagesOnlyWhileAnOutputIsOpen) {
  JOB_resetToLoaded();
  std::vector<uint8_t> px(64);
  IMGDESC d = page(px.data(), MOXC_FMT_GREY, 8);
  EXPECT_EQ(MOXC_spmake(&d), -1006);
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  EXPECT_EQ(MOXC_spmake(&d), -1006);
  EXPECT_EQ(MOXC_addimage("page.jpg"), -1006);
  EXPECT_EQ(MOXC_addJPEGstream(px.data(), px.size()), -1006);
  ASSERT_EQ(MOXC_exopen(nullptr, 0, 0), 0);
  EXPECT_EQ(MOXC_addJPEGstream(nullptr, 10), -104);
  EXPECT_EQ(MOXC_addJPEGstream(px.data(), 0), -104);
  EXPECT_EQ(MOXC_addimage(nullptr), -104);
  // Refused before the length is narrowed for the decoder; nothing is read.
  EXPECT_EQ(MOXC_addJPEGstream(px.data(), 0x80000000ull), -104);
  // Cut to 32 bits this length would be 16, a believable size within the 64-byte buffer, so a
  // check made after narrowing would miss it.
  EXPECT_EQ(MOXC_addJPEGstream(px.data(), 0x100000010ull), -104);
  JOB_resetToLoaded();
}

TEST(FitResolution, FilledAndFitted) {
  const struct {
    int32_t width, height;
    uint32_t xdpi, ydpi;
    uint32_t wantX, wantY, changed;
  } cases[] = {
      {8, 20100, 100, 100, 1218, 1218, 1},    // 201 inches high, equal resolutions
      {8, 40000, 100, 150, 1616, 2424, 1},    // unequal, taller than wide
      {40000, 8, 150, 100, 2424, 1616, 1},    // unequal, wider than tall
      {1000, 30000, 100, 100, 1818, 1818, 1}, // 60,000 / 33 truncated
      {620, 400, 0, 0, 96, 96, 1},
      {620, 400, 0, 300, 300, 300, 1},
      {620, 400, 300, 0, 300, 300, 1},
      {8, 20000, 100, 100, 100, 100, 0},      // exactly 200 inches stays
      {620, 400, 300, 300, 300, 300, 0},
      {30000, 20000, 100, 100, 1818, 1818, 1},
      {30000, 29000, 100, 100, 2521, 2521, 1}, // the short side decides: 58,000 / 23
  };
  for (const auto& c : cases) {
    // The resolutions are passed by pointer and overwritten, so each case works on copies; the
    // return value only tells whether they changed.
    uint32_t x = c.xdpi, y = c.ydpi;
    EXPECT_EQ(JOB_fitResolution(c.width, c.height, &x, &y), c.changed)
        << c.width << "x" << c.height;
    EXPECT_EQ(x, c.wantX) << c.width << "x" << c.height << " at " << c.xdpi << "/" << c.ydpi;
    EXPECT_EQ(y, c.wantY) << c.width << "x" << c.height << " at " << c.xdpi << "/" << c.ydpi;
  }
}

// 300,000 rows at 1000 dpi are 300 inches, above the 200-inch limit, so the pair is refitted. Only
// the lower bound is checked, since a zero would read as a missing resolution.
TEST(FitResolution, LopsidedPairNeverGivesZero) {
  uint32_t x = 1, y = 1000;
  EXPECT_EQ(JOB_fitResolution(1, 300000, &x, &y), 1u);
  EXPECT_GE(x, 1u);
  EXPECT_GE(y, 1u);
}

}  // namespace
