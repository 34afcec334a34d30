// compose/cmp_paint.cpp: step 4 of the compact composer, second half: once a region's masks are
// written its text must leave the page image that becomes the JPEG background, or JPEG's blurred
// copy of it would show around the crisp masks. Every page pixel near the region's ink (in the
// reference bilevel image, which after step 3 holds only the accepted characters inside the box)
// is overwritten with the region's fill colour, inside the region's box, in place.
//
// Functions: CMP_paintOut, CMP_paintOutSameRes, CMP_paintOutHalfRes.
#include <cstdlib>

#include "compose/cmp_stages.h"

namespace {

void paint(const CMP_IMAGE* page, int32_t x, int32_t y, const uint8_t rgb[3]) {
  if (x < 0 || y < 0 || x >= page->width || y >= page->height) return;
  uint8_t* p = CMP_row(page, y);
  if (page->code == CMP_CODE_RGB) {
    p += static_cast<int64_t>(x) * 3;
    p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
  } else {
    p[x] = rgb[0];
  }
}

}  // namespace

void CMP_paintOutSameRes(const CMP_IMAGE* page, const CMP_IMAGE* reference, const CMP_BOX& box,
                         const uint8_t rgb[3]) {
  uint8_t* near = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(box.w)));
  if (!near) return;
  for (int32_t y = box.y; y < box.y + box.h; ++y) {
    CMP_nearInk(reference, box, y, near);
    for (int32_t i = 0; i < box.w; ++i)
      if (near[i]) paint(page, box.x + i, y, rgb);
  }
  std::free(near);
}

void CMP_paintOutHalfRes(const CMP_IMAGE* page, const CMP_IMAGE* reference, const CMP_BOX& box,
                         const uint8_t rgb[3]) {
  uint8_t* near = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(box.w)));
  if (!near) return;
  for (int32_t Y = box.y / 2; Y < (box.y + box.h) / 2; ++Y) {
    CMP_nearInkHalf(reference, box, Y, near);
    for (int32_t i = 0; i < box.w / 2; ++i)
      if (near[i]) paint(page, box.x / 2 + i, Y, rgb);
  }
  std::free(near);
}

int32_t CMP_paintOut(uint8_t* daof, const CMP_IMAGE* page, const CMP_IMAGE* reference,
                     const uint32_t* options) {
  if (options[CMP_O_BACKGROUND] == 255) return CMP_OK;
  const uint32_t count = DAOF_count(daof);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    if (!DAOF_isText(DAOF_kind(r))) continue;
    if (r[DAOF_R_COLOUR_STATUS] != CMP_STATUS_MASKS) {
      r[DAOF_R_COLOUR_STATUS] = CMP_STATUS_NONE;
      continue;
    }
    CMP_BOX box;
    if (!r[DAOF_R_PAINT_OUT] || !CMP_recordBox(r, reference, &box)) continue;
    const uint8_t* rgb = r + DAOF_R_FILL;
    if (page->dpi == reference->dpi) {
      CMP_paintOutSameRes(page, reference, box, rgb);
    } else if (reference->dpi == 2 * page->dpi) {
      CMP_BOX a;
      if (CMP_alignHalfBox(reference, box, &a)) CMP_paintOutHalfRes(page, reference, a, rgb);
    }
  }
  return CMP_OK;
}
