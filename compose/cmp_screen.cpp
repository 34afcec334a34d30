// compose/cmp_screen.cpp: step 1 of the compact composer: text regions whose ink looks like noise
// (isolated pixels, halftone dots) are dropped to kind 5; the kept ones have the edges of their
// ink cleaned in the bilevel image (the 3 x 3 filter below 300 dpi, the edge smoother from 300
// dpi on) so that the masks cut from it later are smooth. Also the composer's link append.
//
// Functions: CMP_screenRegions, CMP_countInkPixels, CMP_testRegion, CMP_appendLink.
#include "compose/cmp_stages.h"

namespace {

inline constexpr int32_t kSmootherDpi = 300;

// The three rows' OR and the row itself as bits of columns x0 .. x1 of the inner box.
struct RowView {
  const uint8_t* above;
  const uint8_t* mid;
  const uint8_t* below;
  int32_t bit(const uint8_t* row, int32_t c) const { return (row[c >> 3] >> (7 - (c & 7))) & 1; }
  int32_t any(int32_t c) const { return bit(above, c) | bit(mid, c) | bit(below, c); }
};

// Isolated ink pixels of one inner row; ink pixels added to *ink. Columns outside the inner box
// but inside the region's box are neighbours; c is never outside the region's box.
int32_t countRow(const RowView& v, int32_t x0, int32_t x1, int32_t* ink) {
  int32_t isolated = 0;
  for (int32_t c = x0; c <= x1; ++c) {
    // Eight pixels of a row without ink add nothing.
    if ((c & 7) == 0 && c + 7 <= x1 && v.mid[c >> 3] == 0) {
      c += 7;
      continue;
    }
    if (!v.bit(v.mid, c)) continue;
    ++*ink;
    if (!v.any(c - 1) && !v.any(c + 1) && !v.bit(v.above, c) && !v.bit(v.below, c)) ++isolated;
  }
  return isolated;
}

struct Cleanup {
  BCX_WORK* filter = nullptr;
  CMP_SMOOTHWORK* smoother = nullptr;
};

void cleanRegion(const Cleanup& work, const CMP_IMAGE* bilevel, const CMP_BOX& b) {
  if (work.filter) {
    uint8_t region[DAOF_RECORD_BYTES] = {};
    wrLe16(region + DAOF_R_X, static_cast<uint16_t>(b.x));
    wrLe16(region + DAOF_R_Y, static_cast<uint16_t>(b.y));
    wrLe16(region + DAOF_R_WIDTH, static_cast<uint16_t>(b.w));
    wrLe16(region + DAOF_R_HEIGHT, static_cast<uint16_t>(b.h));
    BCX_filterRows(work.filter, bilevel->pixels, bilevel->stride, region);
  } else {
    // A box of fewer than 5 rows is refused by the smoother and stays as it is.
    CMP_smoothEdges(work.smoother, bilevel, b.x, b.y, b.x + b.w - 1, b.y + b.h - 1);
  }
}

// The box grown by one pixel on every side where the image allows.
CMP_BOX grown(CMP_BOX b, const CMP_IMAGE* image) {
  if (b.x > 0) {
    --b.x;
    ++b.w;
  }
  if (b.x + b.w < image->width) ++b.w;
  if (b.y > 0) {
    --b.y;
    ++b.h;
  }
  if (b.y + b.h < image->height) ++b.h;
  return b;
}

}  // namespace

int32_t CMP_countInkPixels(const CMP_IMAGE* bilevel, int32_t x, int32_t y, int32_t width,
                           int32_t height, int32_t* ink) {
  *ink = 0;
  if (height <= 2 || width <= 2) return 0;
  int32_t isolated = 0;
  for (int32_t r = y + 1; r <= y + height - 2; ++r) {
    const RowView v{CMP_row(bilevel, r - 1), CMP_row(bilevel, r), CMP_row(bilevel, r + 1)};
    isolated += countRow(v, x + 1, x + width - 2, ink);
  }
  return isolated;
}

int32_t CMP_testRegion(const CMP_IMAGE* bilevel, const uint8_t* record) {
  CMP_BOX b;
  if (!CMP_recordBox(record, bilevel, &b)) return 0;
  int32_t ink = 0;
  const int64_t isolated = CMP_countInkPixels(bilevel, b.x, b.y, b.w, b.h, &ink);
  const int64_t dpi = bilevel->dpi, w = b.w, h = b.h;
  if (isolated > ink / 50) return 0;
  if (300 * isolated < 10 * dpi) return 1;
  if (300 * w >= 350 * dpi || 300 * h >= 350 * dpi) return 1;
  if (300 * isolated >= 25 * dpi) return 0;
  if (300 * w <= 200 * dpi && 300 * h <= 200 * dpi) return 0;
  const uint32_t longer = static_cast<uint32_t>(w > h ? w : h);
  const uint32_t shorter = static_cast<uint32_t>(w > h ? h : w);
  if (10 * longer / shorter < 15) return 0;
  return 1;
}

int32_t CMP_screenRegions(const CMP_IMAGE* bilevel, uint8_t* daof, const CMP_IMAGE* /*page*/) {
  if (!CMP_bilevelUsable(bilevel)) return CMP_ERR_NO_PIXELS;
  uint32_t count = 0;
  if (!daof || !CMP_daofRecords(daof, DAOF_used(daof), &count)) return CMP_ERR_DAOF;
  Cleanup work;
  if (bilevel->dpi < kSmootherDpi) {
    work.filter = BCX_alloc(bilevel->pixels, static_cast<uint32_t>(bilevel->stride),
                            static_cast<uint32_t>(bilevel->width));
    if (!work.filter) return CMP_ERR_CLEANUP;
  } else {
    work.smoother = CMP_allocSmoothWork(bilevel->width);
    if (!work.smoother) return CMP_ERR_CLEANUP;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    if (!DAOF_isText(DAOF_kind(r))) continue;
    CMP_BOX b;
    // Reverse-video text is never screened; a region off the image has nothing to show.
    const bool onImage = CMP_recordBox(r, bilevel, &b);
    if (!onImage || (!CMC_reverse(r) && CMP_testRegion(bilevel, r) == 0)) {
      CMP_dropRegion(r);
      continue;
    }
    cleanRegion(work, bilevel, grown(b, bilevel));
  }
  BCX_free(work.filter);
  CMP_freeSmoothWork(work.smoother);
  return CMP_OK;
}

int32_t CMP_appendLink(uint8_t* daof, uint64_t room, uint8_t* record, uint32_t* link,
                       uint32_t* hook) {
  const uint64_t used = DAOF_used(daof);
  if (room < DAOF_BLOCK_BYTES || used > room - DAOF_BLOCK_BYTES) return CMP_ERR_FULL;
  const uint32_t count = DAOF_count(daof);
  uint64_t at = static_cast<uint64_t>(record - daof) + DAOF_R_BLOCK;
  for (uint64_t steps = 0; rdLe32(daof + at) != 0; ++steps) {
    const uint64_t next = rdLe32(daof + at);
    if (next < DAOF_recordsEnd(count) || next + DAOF_BLOCK_BYTES > used || steps > used / 16)
      return CMP_ERR_DAOF;
    at = next + DAOF_B_NEXT;
  }
  std::memset(daof + used, 0, DAOF_BLOCK_BYTES);
  wrLe32(daof + at, static_cast<uint32_t>(used));
  wrLe32(daof + DAOF_H_USED, static_cast<uint32_t>(used + DAOF_BLOCK_BYTES));
  *link = static_cast<uint32_t>(used);
  *hook = static_cast<uint32_t>(at);
  return CMP_OK;
}
