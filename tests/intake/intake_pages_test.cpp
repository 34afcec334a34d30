// tests/intake/intake_pages_test.cpp: raw pages through MOXC_spmake into a stored-page file and
// read back: colour rows stored red, green, blue with the host's buffer untouched, a
// 256-colour palette page, the fixed turn on a library copy; raw and Flate encoding; the
// append rule of composer items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "interface/intake.h"
#include "interface/job.h"
#include "interface/moxcv2.h"
#include "interface/pagebuild.h"
#include "intake_util.h"
#include "tests/support/testutil.h"

namespace {

// Test cases run in parallel processes: each one writes files of its own name.
std::string tempPath(const char* name) {
  return ::testing::TempDir() + "intake_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

struct HostPage {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
  IMGDESC d{};
};

HostPage pattern(uint32_t format, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                 uint32_t pad) {
  HostPage p;
  const uint32_t stride = width * bytesPerPixel + pad;
  p.pixels.resize(static_cast<size_t>(stride) * height);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
  p.d.pixels = p.pixels.data();
  p.d.stride = static_cast<int32_t>(stride);
  p.d.width = width;
  p.d.height = height;
  p.d.xdpi = p.d.ydpi = 200;
  p.d.format = format;
  return p;
}

// Opens a stored-page output with the options, adds the page and reads the file back.
std::vector<StoredImage> throughStoredFile(IMGDESC* d, uint32_t options, uint32_t mask,
                                           int32_t* status) {
  JOB_resetToLoaded();
  const std::string path = tempPath("pages.mox");
  EXPECT_EQ(MOXC_modeset(0, 0), 0);
  uint8_t setting[8] = {1, 0, 8, 0};
  wrLe32(setting + 4, mask);
  EXPECT_EQ(MOXC_submodeset(0, reinterpret_cast<SUBMODEREC*>(setting)), 0);
  EXPECT_EQ(MOXC_exopen(path.c_str(), options, 0), 0);
  *status = MOXC_spmake(d);
  EXPECT_EQ(MOXC_close(nullptr), 0);
  std::vector<StoredImage> pages;
  EXPECT_TRUE(readStoredPages(testutil::readFile(path), &pages));
  JOB_resetToLoaded();
  return pages;
}

TEST(IntakePages, ColourRowsAreRgbAndTheHostBufferStaysAsItWas) {
  for (const uint32_t mask : {0u, 2u, 3u}) {
    HostPage p = pattern(MOXC_FMT_COLOUR, 37, 11, 3, 5);
    const std::vector<uint8_t> before = p.pixels;
    int32_t rc = 0;
    const std::vector<StoredImage> pages = throughStoredFile(&p.d, 0, mask, &rc);
    EXPECT_EQ(rc, 0) << "mask " << mask;
    EXPECT_EQ(p.pixels, before) << "mask " << mask;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bits, 24u);
    EXPECT_EQ(pages[0].compression, mask & 2 ? 2u : 0u) << "mask " << mask;
    EXPECT_EQ(pages[0].rows, expectedRows(p.d, 37 * 3)) << "mask " << mask;
  }
}

TEST(IntakePages, GreyAndBilevelRowsRoundTrip) {
  const struct {
    uint32_t format, bytesPerPixel, bits;
  } cases[] = {{MOXC_FMT_GREY, 1, 8}, {MOXC_FMT_BILEVEL, 0, 1}};
  for (const auto& c : cases) {
    HostPage p = pattern(c.format, 45, 9, c.bytesPerPixel, 8);
    int32_t rc = 0;
    const std::vector<StoredImage> pages = throughStoredFile(&p.d, 0, 3, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bits, c.bits);
    const uint32_t rowBytes = c.bits == 1 ? 6 : 45;
    EXPECT_EQ(pages[0].rows, expectedRows(p.d, rowBytes)) << c.format;
  }
}

// The palette and the record start do not fit in the head room in front of the encoded rows.
TEST(IntakePages, FullPalettePageKeepsPaletteAndRows) {
  HostPage p = pattern(MOXC_FMT_PALETTE8, 50, 20, 1, 2);
  p.palette.resize(1024);
  for (size_t i = 0; i < p.palette.size(); ++i) p.palette[i] = static_cast<uint8_t>(255 - i);
  p.d.palette = p.palette.data();
  p.d.paletteColours = 256;
  for (const uint32_t mask : {0u, 2u}) {
    int32_t rc = 0;
    const std::vector<StoredImage> pages = throughStoredFile(&p.d, 0, mask, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].paletteBytes, p.palette);
    EXPECT_EQ(pages[0].rows, expectedRows(p.d, 50)) << "mask " << mask;
  }
}

// Options 0x200: a quarter turn, made on a copy; the host still holds the page as it gave it.
TEST(IntakePages, FixedTurnWorksOnACopy) {
  HostPage p = pattern(MOXC_FMT_GREY, 6, 4, 1, 2);
  p.d.xdpi = 200;
  p.d.ydpi = 100;
  const std::vector<uint8_t> before = p.pixels;
  int32_t rc = 0;
  std::vector<StoredImage> pages = throughStoredFile(&p.d, 0x200, 0, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(p.pixels, before);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 4u);
  EXPECT_EQ(pages[0].height, 6u);
  EXPECT_EQ(pages[0].xdpi, 100u);
  EXPECT_EQ(pages[0].ydpi, 200u);
  // Source (x, y) lands at (y, width - 1 - x).
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      EXPECT_EQ(pages[0].rows[(5 - x) * 4 + y], before[y * 8 + x]) << x << "," << y;

}

TEST(PageEncoding, RawRowsAndRoomForTheRecord) {
  HostPage p = pattern(MOXC_FMT_COLOUR, 5, 3, 3, 1);
  const std::vector<uint8_t> before = p.pixels;
  MODESET settings{};
  settings.compressionMask = 0;
  PREC_ENCODED enc{};
  ASSERT_EQ(PREC_encodeImage(&p.d, &settings, &enc), 0);
  EXPECT_EQ(enc.kind, 0u);
  EXPECT_EQ(enc.offset, 1024u);
  EXPECT_EQ(enc.length, 45u);
  EXPECT_EQ(enc.size, 45u + 0x200000u);
  EXPECT_EQ(std::vector<uint8_t>(enc.buffer + 1024, enc.buffer + 1024 + 45),
            expectedRows(p.d, 15));
  EXPECT_EQ(p.pixels, before);
  std::free(enc.buffer);

  IMGDESC odd = p.d;
  odd.format = MOXC_FMT_COLOUR_RGB1;  // not a page format
  EXPECT_EQ(PREC_encodeImage(&odd, &settings, &enc), -113);
  uint8_t out[64];
  uint64_t length = 1;
  uint32_t kind = 9;
  EXPECT_EQ(PREC_encodeRows(&p.d, 45, 15, 0, out, 44, &length, &kind), -101);
  EXPECT_EQ(length, 0u);
}

TEST(ComposeItems, AppendRuleChainsAndRoundsUsedSize) {
  std::vector<uint8_t> d(512, 0xEE);
  std::memset(d.data(), 0, 64);
  wrLe32(d.data(), 64);
  wrLe16(d.data() + 4, 1);
  uint8_t item[21] = {};
  wrLe32(item, sizeof item);
  ASSERT_EQ(CMP_appendItem(d.data(), d.size(), 0, CMP_LINK_MASK, item, sizeof item), 0);
  EXPECT_EQ(rdLe32(d.data()), 64u + 16 + 24);
  EXPECT_EQ(rdLe32(d.data() + 16 + 24), 64u);         // the record's chain starts at the link
  EXPECT_EQ(rdLe32(d.data() + 64 + 4), 80u);          // the item behind its link
  EXPECT_EQ(rdLe32(d.data() + 80), 21u);              // the size word keeps the exact value
  ASSERT_EQ(CMP_appendItem(d.data(), d.size(), 0, CMP_LINK_IMAGE, item, sizeof item), 0);
  EXPECT_EQ(rdLe32(d.data() + 64 + 8), 104u);         // hooked behind the first link
  EXPECT_EQ(rdLe32(d.data() + 104), CMP_LINK_IMAGE);
  EXPECT_EQ(rdLe32(d.data()), 144u);
  EXPECT_EQ(CMP_appendItem(d.data(), 150, 0, CMP_LINK_MASK, item, sizeof item), -101);
  EXPECT_EQ(CMP_appendItem(d.data(), d.size(), 1, CMP_LINK_MASK, item, sizeof item), -104);
  wrLe32(d.data() + 104 + 8, 104);  // a chain that loops on itself
  EXPECT_EQ(CMP_appendItem(d.data(), d.size(), 0, CMP_LINK_MASK, item, sizeof item), -104);
}

}  // namespace
