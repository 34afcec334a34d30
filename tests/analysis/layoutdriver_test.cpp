// tests/analysis/layoutdriver_test.cpp: the layout driver: pages of every resolution the job
// meets analyse into DAOFs that DAOF_check accepts, a blank page is a page-only DAOF, the work
// area comes from the tail of a large DAOF buffer, reverse-video regions are inverted or dropped,
// and the caller's pixels are never changed.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "interface/analysis.h"
#include "interface/job.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "readorder/readorder.h"
#include "tests/analysis/analysis_fixture.h"

namespace {

struct Layout {
  int32_t rc = 0;
  IMGDESC analysed{};
  std::vector<uint8_t> daof;
};

Layout layout(IMGDESC* page, uint32_t flags, uint64_t size = 1 << 20) {
  Layout l;
  l.daof.assign(size, 0);
  int32_t threshold = 0;
  l.rc = ANA_layoutToDaof(page, &l.analysed, nullptr, DAOF_of(l.daof.data()), size, flags,
                          &threshold);
  if (l.analysed.pixels && l.analysed.pixels != page->pixels) std::free(l.analysed.pixels);
  return l;
}

TEST(LayoutDriver, PagesOfEveryResolutionGiveCheckedDaofs) {
  const struct {
    uint32_t xdpi, ydpi, flags;
    uint32_t headerX, headerY;  // resolutions the DAOF header reports
    uint32_t analysedDpi;
  } cases[] = {
      {150, 150, 8, 150, 150, 150},   {300, 300, 8, 300, 300, 300},
      {400, 400, 8, 400, 400, 400},   {600, 600, 8, 600, 600, 600},
      {600, 600, 10, 300, 300, 300},  // prepared: reduced to 300 dpi
      {200, 100, 8, 200, 200, 200},   // fax: rows doubled
      {300, 290, 8, 300, 290, 295},
      {300, 300, 12, 300, 300, 300},  // edge and bilevel pair
  };
  for (const auto& c : cases) {
    BitPage page(c.xdpi * 4, c.ydpi * 3, c.xdpi, c.ydpi);
    page.drawText(12);
    const std::vector<uint8_t> before = page.bytes;
    const Layout l = layout(&page.d, c.flags);
    ASSERT_EQ(l.rc, 0) << c.xdpi << "x" << c.ydpi << " flags " << c.flags;
    EXPECT_EQ(DAOF_check(l.daof.data(), l.daof.size(), DAOF_CHECK_ALL), 0) << c.xdpi;
    const uint16_t x = rdLe16(l.daof.data() + DAOF_H_XDPI), y = rdLe16(l.daof.data() + DAOF_H_YDPI);
    EXPECT_EQ(x, c.headerX) << c.xdpi << "x" << c.ydpi;
    EXPECT_EQ(y ? y : x, c.headerY) << c.xdpi << "x" << c.ydpi;
    EXPECT_EQ(l.analysed.xdpi, c.analysedDpi);
    EXPECT_EQ(l.analysed.ydpi, c.analysedDpi);
    EXPECT_EQ(l.analysed.format, MOXC_FMT_BILEVEL);
    EXPECT_GT(DAOF_count(l.daof.data()), 1u) << "no region found at " << c.xdpi;
    EXPECT_EQ(page.bytes, before) << "the caller's page was written at " << c.xdpi;
  }
}

TEST(LayoutDriver, FaxPageOfTheCcittSetAt200By100) {
  auto full = loadPage(pagesDir() + "/ccitt1.pbm", 200);
  ASSERT_TRUE(full) << "skew test pages missing";
  // Every other row: the same page in fax normal mode.
  BitPage fax(full->d.width, full->d.height / 2, 200, 100);
  for (uint32_t y = 0; y < fax.d.height; ++y)
    std::memcpy(fax.row(y), full->row(2 * y), static_cast<size_t>(fax.d.stride));
  const Layout l = layout(&fax.d, 8, 4 << 20);
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(DAOF_check(l.daof.data(), l.daof.size(), DAOF_CHECK_ALL), 0);
  EXPECT_EQ(rdLe16(l.daof.data() + DAOF_H_HEIGHT), 2 * fax.d.height);
  EXPECT_GT(DAOF_count(l.daof.data()), 10u);
}

// The reading-order engine answers 1 for a page with nothing but the page record: the page is
// analysed (blank), not lost.
TEST(LayoutDriver, BlankPageIsAPageOnlyDaof) {
  BitPage blank(1200, 900, 300, 300);
  std::vector<uint8_t> daof(1 << 20);
  ASSERT_EQ(LAY_analyseBilevel(&blank.d, DAOF_of(daof.data()), daof.size()), 0);
  EXPECT_EQ(DAOF_check(daof.data(), daof.size(), DAOF_CHECK_ALL), 0);
  EXPECT_EQ(DAOF_count(daof.data()), 1u);
  EXPECT_EQ(DAOF_kind(DAOF_record(daof.data(), 0)), DAOF_KIND_AREA);
  const Layout l = layout(&blank.d, 8);
  EXPECT_EQ(l.rc, 0);
}

TEST(LayoutDriver, AnswersOfTheReadingOrderThatKeepTheDaof) {
  EXPECT_TRUE(LAY_orderKept(RDO_DONE));
  EXPECT_TRUE(LAY_orderKept(RDO_PAGE_ONLY));
  EXPECT_TRUE(LAY_orderKept(RDO_ERR_MEMORY));  // left in layout order
  for (int32_t other : {RDO_ERR_ARGUMENT, RDO_ERR_ORDER, RDO_ERR_RECORD, 2, -1})
    EXPECT_FALSE(LAY_orderKept(other)) << other;
}

TEST(LayoutDriver, RefusalsOfTheEngineDriver) {
  BitPage page(400, 300, 300, 300);
  std::vector<uint8_t> daof(4096);
  EXPECT_EQ(LAY_analyseBilevel(&page.d, DAOF_of(daof.data()), 16), -101);
  EXPECT_EQ(LAY_analyseBilevel(&page.d, nullptr, 4096), -101);
  IMGDESC grey = page.d;
  grey.format = MOXC_FMT_GREY;
  EXPECT_EQ(LAY_analyseBilevel(&grey, DAOF_of(daof.data()), daof.size()), -113);
  // A work area whose aligned part leaves no room.
  std::vector<uint8_t> work(32);
  EXPECT_EQ(LAY_runEngine(&page.d, DAOF_of(daof.data()), daof.size(), work.data() + 1, 9), -1);
  // The engine refuses 1 MB - 1 bytes of work; the driver maps every refusal to -1.
  std::vector<uint8_t> small((1 << 20) - 1);
  EXPECT_EQ(LAY_runEngine(&page.d, DAOF_of(daof.data()), daof.size(), small.data(), small.size()),
            -1);
  // A resolution the engine cannot take fails the analysis as a whole.
  BitPage low(400, 300, 60, 60);
  EXPECT_EQ(LAY_analyseBilevel(&low.d, DAOF_of(daof.data()), daof.size()), -1005);
}

// A DAOF buffer larger than the work size and 1 MB lends its tail as the work area.
TEST(LayoutDriver, WorkAreaFromTheTailOfALargeDaofBuffer) {
  JOB_resetToLoaded();
  BitPage page(1200, 900, 300, 300);
  page.drawText(4);
  std::vector<uint8_t> daof(JOB_get().workSize ? JOB_get().workSize : 0xA00000);
  daof.resize(daof.size() + (1 << 20) + 4096);
  ASSERT_EQ(LAY_analyseBilevel(&page.d, DAOF_of(daof.data()), daof.size()), 0);
  EXPECT_EQ(DAOF_check(daof.data(), 1 << 20, DAOF_CHECK_ALL), 0);
  EXPECT_GT(DAOF_count(daof.data()), 1u);
}

std::vector<uint8_t> daofOf(std::initializer_list<std::array<uint16_t, 5>> regions) {
  std::vector<uint8_t> d(DAOF_HEADER_BYTES + DAOF_RECORD_BYTES * (regions.size() + 1), 0);
  wrLe32(d.data(), static_cast<uint32_t>(d.size()));
  wrLe16(d.data() + DAOF_H_COUNT, static_cast<uint16_t>(regions.size() + 1));
  uint8_t* page = DAOF_record(d.data(), 0);
  wrLe16(page + DAOF_R_ID, 1);
  wrLe16(page + DAOF_R_KIND, DAOF_KIND_AREA);
  wrLe16(page + DAOF_R_AREA_CHILDREN, static_cast<uint16_t>(regions.size()));
  uint32_t i = 1;
  for (const auto& r : regions) {  // x, y, w, h, reverse
    uint8_t* rec = DAOF_record(d.data(), i);
    wrLe16(rec + DAOF_R_ID, static_cast<uint16_t>(++i));
    wrLe16(rec + DAOF_R_PARENT, 1);
    wrLe16(rec + DAOF_R_X, r[0]);
    wrLe16(rec + DAOF_R_Y, r[1]);
    wrLe16(rec + DAOF_R_WIDTH, r[2]);
    wrLe16(rec + DAOF_R_HEIGHT, r[3]);
    wrLe16(rec + DAOF_R_KIND, DAOF_KIND_TEXT);
    rec[DAOF_R_TEXT_DIRECTION] = 1;
    rec[DAOF_R_TEXT_REVERSE] = static_cast<uint8_t>(r[4]);
  }
  return d;
}

TEST(LayoutDriver, ReverseVideoRegionsInvertedOrDropped) {
  BitPage page(64, 32, 300, 300);
  // Region 2 is reverse video and overlaps text region 3: it becomes a figure. Region 4 is
  // reverse video on its own: its box is inverted in the image.
  auto d = daofOf({{0, 0, 20, 10, 1}, {10, 5, 20, 10, 0}, {40, 20, 8, 4, 1}});
  LAY_treatReverseVideo(&page.d, d.data(), 4);
  const uint8_t* dropped = DAOF_record(d.data(), 1);
  EXPECT_EQ(DAOF_kind(dropped), DAOF_KIND_FIGURE);
  for (uint32_t b = DAOF_R_SPECIFIC; b < DAOF_RECORD_BYTES; ++b)
    EXPECT_EQ(dropped[b], b == DAOF_R_TEXT_MARK45 ? DAOF_DROPPED_MARK : 0) << b;
  EXPECT_EQ(DAOF_kind(DAOF_record(d.data(), 2)), DAOF_KIND_TEXT);
  EXPECT_EQ(DAOF_kind(DAOF_record(d.data(), 3)), DAOF_KIND_TEXT);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      EXPECT_EQ(page.get(x, y), x >= 40 && x < 48 && y >= 20 && y < 24) << x << "," << y;
}

// Without a buffer of its own the driver does not use the reverse-video step, which writes the
// image: the host's pixels stay as they were.
TEST(LayoutDriver, ReverseVideoOnlyOnTheLibrarysCopy) {
  BitPage page(1200, 900, 300, 300);
  page.drawText(6);
  page.fill(300, 600, 500, 120);  // a dark band
  const std::vector<uint8_t> before = page.bytes;
  const Layout l = layout(&page.d, ANA_FLAG_REVERSE);
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(page.bytes, before);
}

}  // namespace
