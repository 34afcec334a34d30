// tests/intake/pagebuild_checks_test.cpp: the record checks of the compact coding and of the
// colour layers (a missing, full, foreign or wrong-mode record, formats, the slot rules), which
// decide before any composer or separator step runs; the size an analysis-only page carries.
#include <gtest/gtest.h>

#include <vector>

#include "interface/pagebuild.h"
#include "interface/pagerec.h"
#include "layout/daof.h"
#include "platform/le.h"

namespace {

std::vector<uint8_t> record(uint32_t mode) {
  std::vector<uint8_t> rec(4096, 0);
  EXPECT_EQ(PREC_init(rec.data(), rec.size(), mode), 0);
  return rec;
}

IMGDESC image(uint32_t format, std::vector<uint8_t>* px) {
  IMGDESC d{};
  d.pixels = px->data();
  d.stride = 24;
  d.width = 8;
  d.height = 8;
  d.xdpi = d.ydpi = 300;
  d.format = format;
  return d;
}

TEST(CompactCoding, RecordAndImageChecks) {
  std::vector<uint8_t> px(24 * 8);
  IMGDESC grey = image(MOXC_FMT_GREY, &px), bil = image(MOXC_FMT_BILEVEL, &px);
  IMGDESC palette = image(MOXC_FMT_PALETTE8, &px);
  const PREC_COMPACTREQ req{};
  std::vector<uint8_t> rec = record(2);
  EXPECT_EQ(PREC_compressCompact(nullptr, 4096, &grey, &bil, &req), -104);
  EXPECT_EQ(PREC_compressCompact(rec.data(), 4096, nullptr, &bil, &req), -104);
  EXPECT_EQ(PREC_compressCompact(rec.data(), 4096, &grey, nullptr, &req), -104);
  EXPECT_EQ(PREC_compressCompact(rec.data(), 96, &grey, &bil, &req), -101);
  EXPECT_EQ(PREC_compressCompact(rec.data(), 4096, &palette, &bil, &req), -113);
  EXPECT_EQ(PREC_compressCompact(rec.data(), 4096, &grey, &grey, &req), -113);
  std::vector<uint8_t> plain = record(0);
  EXPECT_EQ(PREC_compressCompact(plain.data(), 4096, &grey, &bil, &req), -104);
  std::vector<uint8_t> foreign = rec;
  wrLe32(foreign.data(), 0x12345678);
  EXPECT_EQ(PREC_compressCompact(foreign.data(), 4096, &grey, &bil, &req), -104);

  // A DAOF in slot 1 with another part behind it cannot grow in place.
  std::vector<uint8_t> older = record(2);
  uint8_t daof[64] = {};
  wrLe32(daof, 64);
  ASSERT_EQ(PREC_putPart(older.data(), 4096, 1, daof), 0);
  ASSERT_EQ(PREC_putPart(older.data(), 4096, 2, daof), 0);
  EXPECT_EQ(PREC_compressCompact(older.data(), 4096, &grey, &bil, &req), -115);
}

TEST(ColourLayers, RecordChecks) {
  std::vector<uint8_t> px(24 * 8);
  IMGDESC colour = image(MOXC_FMT_COLOUR, &px);
  MODESET settings{};
  std::vector<uint8_t> rec = record(3);
  EXPECT_EQ(PREC_addColourLayers(nullptr, 4096, &colour, &settings), -104);
  EXPECT_EQ(PREC_addColourLayers(rec.data(), 96, &colour, &settings), -101);
  std::vector<uint8_t> compact = record(2);
  EXPECT_EQ(PREC_addColourLayers(compact.data(), 4096, &colour, &settings), -115);
  uint8_t part[64] = {};
  wrLe32(part, 64);
  ASSERT_EQ(PREC_putPart(rec.data(), 4096, 0, part), 0);
  EXPECT_EQ(PREC_addColourLayers(rec.data(), 4096, &colour, &settings), -115);  // slot 0 taken
}

// An analysis-only page has no image; its size travels in a page-only DAOF in the last slot,
// with the y resolution only where it differs from the x resolution.
TEST(PageByMode, AnalysisOnlyWithoutOcrKeepsItsSize) {
  std::vector<uint8_t> px(24 * 8, 0xFF);
  IMGDESC grey = image(MOXC_FMT_GREY, &px);
  MODESET settings{};
  const struct {
    const char* name;
    uint32_t ydpi, storedYdpi;
  } cases[] = {{"equal resolutions", 300, 0}, {"unequal resolutions", 150, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grey.ydpi = c.ydpi;
    std::vector<uint8_t> rec(4096, 0xAA);
    ASSERT_EQ(PREC_buildPage(&grey, nullptr, rec.data(), rec.size(), 1, 0, 90, 0x80000000u,
                             &settings),
              0);
    EXPECT_EQ(rdLe32(rec.data() + PREC_H_USED), 96u + DAOF_PAGE_ONLY_BYTES);
    EXPECT_EQ(rdLe16(rec.data() + PREC_PAGE_HEADER + PREC_P_MODE), 1u);
    EXPECT_EQ(rec[PREC_PAGE_HEADER + PREC_P_ROTATION], 1u);
    for (uint32_t s = 0; s < 2; ++s)
      EXPECT_EQ(rdLe32(rec.data() + PREC_slotAt(PREC_PAGE_HEADER, s) + PREC_S_TYPE), PREC_SLOT_EMPTY);
    const uint8_t* slot = rec.data() + PREC_slotAt(PREC_PAGE_HEADER, 2);
    EXPECT_EQ(rdLe32(slot + PREC_S_TYPE), PREC_SLOT_PLAIN);
    EXPECT_EQ(rdLe32(slot + PREC_S_KIND), PREC_PART_DAOF);
    ASSERT_EQ(rdLe32(slot + PREC_S_OFFSET), 96u);
    const uint8_t* daof = rec.data() + 96;
    EXPECT_EQ(DAOF_used(daof), DAOF_PAGE_ONLY_BYTES);
    EXPECT_EQ(rdLe16(daof + DAOF_H_WIDTH), 8u);
    EXPECT_EQ(rdLe16(daof + DAOF_H_HEIGHT), 8u);
    EXPECT_EQ(rdLe16(daof + DAOF_H_XDPI), 300u);
    EXPECT_EQ(rdLe16(daof + DAOF_H_YDPI), c.storedYdpi);
  }
  std::vector<uint8_t> rec(4096, 0xAA);
  EXPECT_EQ(PREC_buildPage(&grey, nullptr, rec.data(), rec.size(), 4, 0, 0, 0x80000000u,
                           &settings),
            -104);
}

}  // namespace
