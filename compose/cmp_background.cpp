// compose/cmp_background.cpp: step 5 of the compact composer: the page image, from which step 4
// has painted the text out, is JPEG-coded into one image item owned by the page record, halved in
// resolution first on request (the text keeps its full resolution in the masks). A stream that
// does not fit into the DAOF buffer is coded once more at half the quality.
//
// Functions: CMP_buildBackground, CMP_reduceImage, CMP_reduceGray, CMP_reduceRgb,
// CMP_halveRgbInPlace.
#include <cstdlib>

#include "codec/jio.h"
#include "compose/cmp_stages.h"

namespace {

inline constexpr uint32_t kImageItemHead = 16;
inline constexpr int32_t kReduceMemory = -100;  // CMP_reduceImage without a buffer (grey)
inline constexpr int32_t kReduceMemoryRgb = -1;
inline constexpr int32_t kReduceTarget = -2;

int32_t rowBytes(int32_t width, uint32_t code) { return code == CMP_CODE_RGB ? 3 * width : width; }

// One output row: first and last columns by the table's edge rules, inner pixels the mean of a
// 2 x 2 block (rows a and b; a == b on the first and last output rows, whose inner pixels are the
// mean of two along the row).
void reduceRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t f, int32_t W, int32_t w,
               int32_t bpp, bool edgeRow) {
  // Left to right: in place on the first row, pixel X lands at or before the source pixels that
  // later pixels still read.
  for (int32_t k = 0; k < bpp; ++k) out[k] = edgeRow ? a[k] : static_cast<uint8_t>((a[k] + b[k]) >> 1);
  for (int32_t X = 1; X < W - 1; ++X) {
    const int64_t s = int64_t{f} * X * bpp;
    uint8_t* o = out + int64_t{X} * bpp;
    for (int32_t k = 0; k < bpp; ++k) {
      const uint32_t p = a[s + k], q = a[s + bpp + k];
      o[k] = edgeRow ? static_cast<uint8_t>((p + q) >> 1)
                     : static_cast<uint8_t>((p + q + b[s + k] + b[s + bpp + k]) >> 2);
    }
  }
  if (W < 2) return;
  const int64_t last = edgeRow ? int64_t{w - 1} * bpp : int64_t{f} * (W - 1) * bpp;
  for (int32_t k = 0; k < bpp; ++k)
    out[int64_t{W - 1} * bpp + k] =
        edgeRow ? a[last + k] : static_cast<uint8_t>((a[last + k] + b[last + k]) >> 1);
}

// Rows in increasing order, each computed from source rows at or after its own place (see
// CMP_halveRgbInPlace), so the output may overlay the source.
void reduce(const CMP_IMAGE* source, CMP_IMAGE* out, int32_t factor, int32_t bpp) {
  const int32_t H = out->height, h = source->height;
  for (int32_t Y = 0; Y < H; ++Y) {
    const bool edgeRow = Y == 0 || (Y == H - 1 && H > 1);
    const int32_t ya = Y == 0 ? 0 : edgeRow ? h - 1 : factor * Y;
    reduceRow(CMP_row(source, ya), CMP_row(source, edgeRow ? ya : ya + 1), CMP_row(out, Y), factor,
              out->width, source->width, bpp, edgeRow);
  }
}

}  // namespace

void CMP_reduceGray(const CMP_IMAGE* source, CMP_IMAGE* out, int32_t factor) {
  reduce(source, out, factor, 1);
}

void CMP_reduceRgb(const CMP_IMAGE* source, CMP_IMAGE* out, int32_t factor) {
  reduce(source, out, factor, 3);
}

// Safe in place: output row Y is written at or before the start of source row 2 Y, and within a
// row output pixel X (3 X) before source pixel 2 X (6 X); every output is computed before it is
// stored, and source rows 2 Y + 1 and beyond are untouched until later rows.
void CMP_halveRgbInPlace(const CMP_IMAGE* source, CMP_IMAGE* out) { reduce(source, out, 2, 3); }

int32_t CMP_reduceImage(const CMP_IMAGE* source, CMP_IMAGE* out, int32_t targetDpi) {
  *out = CMP_IMAGE{};
  if (source->dpi < 1 || targetDpi < 1) return kReduceTarget;
  if (source->code != CMP_CODE_GREY && source->code != CMP_CODE_RGB) return CMP_ERR_IMAGE;
  const int32_t f = source->dpi / targetDpi;
  const double scale = static_cast<double>(targetDpi) / source->dpi;
  const int32_t W = static_cast<int32_t>(source->width * scale), H = static_cast<int32_t>(source->height * scale);
  if (f < 2 || W < 1 || H < 1) return kReduceTarget;
  const int32_t stride = (rowBytes(W, source->code) + 3) & ~3;
  *out = CMP_IMAGE{nullptr, stride, W, H, targetDpi, source->code};
  if (source->code == CMP_CODE_RGB && f == 2) {
    out->pixels = source->pixels;
    CMP_halveRgbInPlace(source, out);
    return 0;
  }
  out->pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(stride) * H));
  if (!out->pixels) return source->code == CMP_CODE_GREY ? kReduceMemory : kReduceMemoryRgb;
  std::memset(out->pixels, 255, static_cast<size_t>(stride) * H);
  if (source->code == CMP_CODE_GREY) CMP_reduceGray(source, out, f);
  else CMP_reduceRgb(source, out, f);
  return 0;
}

int32_t CMP_buildBackground(uint8_t* daof, uint64_t room, const CMP_IMAGE* page,
                            const uint32_t* options) {
  uint32_t count = 0;
  if (!CMP_daofRecords(daof, room, &count) || !options) return CMP_ERR_DAOF;
  if (count == 0) return CMP_ERR_PAGE_RECORD;
  uint8_t* first = DAOF_record(daof, 0);
  if (rdLe16(first + DAOF_R_ID) != 1 && DAOF_kind(first) != DAOF_KIND_AREA) return CMP_ERR_PAGE_RECORD;
  if (!page || (page->code != CMP_CODE_GREY && page->code != CMP_CODE_RGB)) return CMP_ERR_IMAGE;
  if (!CMP_pageUsable(page)) return CMP_ERR_IMAGE;
  uint32_t link = 0, hook = 0;
  int32_t rc = CMP_appendLink(daof, room, first, &link, &hook);
  if (rc != 0) return rc;
  // Checked before the halving: a page switched off must not lose its resolution for nothing.
  if (options[CMP_O_BACKGROUND] == 1) return CMP_ERR_DAOF;
  CMP_IMAGE image = *page;
  const int32_t daofDpi = rdLe16(daof + DAOF_H_XDPI);
  if (options[CMP_O_HALVE] == 1 && daofDpi == page->dpi) {
    rc = CMP_reduceImage(page, &image, daofDpi / 2);
    if (rc == kReduceMemory || rc == kReduceMemoryRgb) return CMP_ERR_MEMORY;
    if (rc != 0) return CMP_ERR_REDUCE;
  }
  IMGDESC d{};
  d.pixels = image.pixels;
  d.stride = image.stride;
  d.width = static_cast<uint32_t>(image.width);
  d.height = static_cast<uint32_t>(image.height);
  d.xdpi = d.ydpi = static_cast<uint32_t>(image.dpi);
  d.format = image.code == CMP_CODE_RGB ? MOXC_FMT_COLOUR : MOXC_FMT_GREY;
  const uint64_t used = DAOF_used(daof);
  uint64_t length = 0;
  if (used + kImageItemHead >= room) {
    rc = CMP_ERR_FULL;
  } else {
    uint8_t* item = daof + used;
    const uint64_t capacity = room - used - kImageItemHead;
    const int32_t quality = static_cast<int32_t>(options[CMP_O_QUALITY]);
    rc = JIO_encodeToMemory(&d, quality, item + kImageItemHead, capacity, &length);
    if (rc == JIO_ERR_NO_ROOM || rc == JIO_ERR_WRITE)
      rc = JIO_encodeToMemory(&d, quality / 2, item + kImageItemHead, capacity, &length);
    const uint64_t size = kImageItemHead + length, grown = (size + 3) & ~3ull;
    if (rc == 0 && (used + grown > room || size > 0xFFFFFFFFull)) rc = CMP_ERR_FULL;
    if (rc == 0) {
      wrLe32(item, static_cast<uint32_t>(size));
      wrLe16(item + CMP_II_X, 0);
      wrLe16(item + CMP_II_ROW_BYTES, static_cast<uint16_t>(rowBytes(image.width, image.code)));
      wrLe16(item + CMP_II_ROWS, static_cast<uint16_t>(image.height));
      wrLe16(item + CMP_II_COLOUR, static_cast<uint16_t>(image.code));
      wrLe16(item + CMP_II_DPI, static_cast<uint16_t>(image.dpi));
      wrLe16(item + CMP_II_COMPRESSION, CMP_COMPRESS_JPEG);
      std::memset(item + size, 0, grown - size);
      wrLe32(daof + link + DAOF_B_TYPE, CMP_LINK_IMAGE);
      wrLe32(daof + link + DAOF_B_BODY, static_cast<uint32_t>(used));
      wrLe32(daof + DAOF_H_USED, static_cast<uint32_t>(used + grown));
    }
  }
  if (image.pixels != page->pixels) std::free(image.pixels);
  return rc;
}
