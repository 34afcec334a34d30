// imageprep/detect_pair.cpp: the two layout analyses of a page (its edge image and its bilevel
// image) and their merge into one DAOF of text regions, redrawn dark on light into a one-bit
// target. Used by the detector (imageprep/detect.cpp) and by the layout driver's edge-and-
// bilevel mode (interface/layoutdriver.cpp).
//
// Functions: DSK_buildDaofPair, DSK_mergeDaofPair, DSK_combineDaofs, DSK_drawTextRegions,
// DSK_isMostlyBlack, DSK_edgeImageGray, DSK_edgeImageRgb, DSK_edgeImageBilevel.
//
// Why two analyses: the bilevel image loses light text on dark ground (it becomes one black
// block) while the edge image keeps its outline; the edge image in turn blurs small text. The
// merge keeps every bilevel text region and adds an edge region only where it overlaps nothing
// it does not strictly enclose (it then replaces what it encloses). Records keep a temporary
// origin mark in their u16 at 30 (1 from the edge image) until the redraw clears it.
//
// The merged DAOF is flat (every region a child of the page record) and its ids run 1..n, so
// that it is a DAOF every reader accepts.
#include <cstdlib>
#include <cstring>

#include "imageprep/binarise.h"
#include "imageprep/detect.h"
#include "interface/analysis.h"
#include "layout/daof.h"
#include "platform/le.h"

namespace {

inline constexpr int32_t ERR_ROOM = -101;
inline constexpr int32_t ERR_MEMORY = -100;
inline constexpr int32_t ERR_ARGUMENT = -104;
inline constexpr int32_t EDGE_LIMIT = 500;     // |gx| + |gy| of the 4 x 4 block above it is an edge
inline constexpr uint16_t FROM_EDGE = 1;       // origin mark at record offset 30
inline constexpr uint32_t DAOF_R_ORIGIN = 30;
inline constexpr float BIN_FACTOR = 1.5f;

struct Box {
  int64_t x0, y0, x1, y1;  // inclusive
};

Box boxOf(const uint8_t* r) {
  const int64_t x = rdLe16(r + DAOF_R_X), y = rdLe16(r + DAOF_R_Y);
  return {x, y, x + rdLe16(r + DAOF_R_WIDTH) - 1, y + rdLe16(r + DAOF_R_HEIGHT) - 1};
}

bool overlap(const Box& a, const Box& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// a lies strictly around b: every edge of a outside the matching edge of b.
bool strictlyEncloses(const Box& a, const Box& b) {
  return a.x0 < b.x0 && a.y0 < b.y0 && a.x1 > b.x1 && a.y1 > b.y1;
}

void setBit(uint8_t* row, uint32_t x) { row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
bool bitAt(const uint8_t* row, uint32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// Sums of horizontal pixel pairs (x, x + 1) of one channel of a row, for x < count.
void pairSums(const uint8_t* row, uint32_t step, uint32_t count, int32_t* out) {
  for (uint32_t x = 0; x < count; ++x) out[x] = row[x * step] + row[(x + 1) * step];
}

// The 2 x 2 gradient test on one channel (offset `channel` of `step`-byte pixels).
void edgeChannel(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height,
                 uint32_t step, uint32_t channel, uint8_t* bits, uint32_t bitsStride) {
  if (width < 5 || height < 5) return;
  const uint32_t n = width - 1;
  int32_t* ring = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 4 * n));
  if (!ring) return;
  const uint8_t* base = pixels + channel;
  auto rowOf = [&](uint32_t y) { return base + uint64_t{y} * static_cast<uint32_t>(stride); };
  for (uint32_t k = 0; k < 3; ++k) pairSums(rowOf(k), step, n, ring + k * n);
  for (uint32_t y = 0; y + 4 < height; ++y) {
    pairSums(rowOf(y + 3), step, n, ring + ((y + 3) % 4) * n);
    const int32_t* r0 = ring + (y % 4) * n;
    const int32_t* r1 = ring + ((y + 1) % 4) * n;
    const int32_t* r2 = ring + ((y + 2) % 4) * n;
    const int32_t* r3 = ring + ((y + 3) % 4) * n;
    uint8_t* out = bits + uint64_t{y + 1} * bitsStride;
    for (uint32_t x = 0; x + 4 < width; ++x) {
      const int32_t tl = r0[x] + r1[x], tr = r0[x + 2] + r1[x + 2];
      const int32_t bl = r2[x] + r3[x], br = r2[x + 2] + r3[x + 2];
      const int32_t gx = (tr + br) - (tl + bl), gy = (bl + br) - (tl + tr);
      if ((gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy) > EDGE_LIMIT) setBit(out, x + 1);
    }
  }
  std::free(ring);
}

int32_t edgeStep(const IMGDESC* image, uint8_t* bits, uint32_t stride) {
  if (uint64_t{image->width} > 8 * uint64_t{stride}) return ERR_ARGUMENT;
  const uint8_t* px = static_cast<const uint8_t*>(image->pixels);
  switch (image->format) {
    case MOXC_FMT_GREY:
      DSK_edgeImageGray(px, image->stride, image->width, image->height, bits, stride);
      return 0;
    case MOXC_FMT_COLOUR:
      DSK_edgeImageRgb(px, image->stride, image->width, image->height, bits, stride);
      return 0;
    case MOXC_FMT_BILEVEL:
      DSK_edgeImageBilevel(px, image->stride, image->width, image->height, bits, stride);
      return 0;
    default: return ERR_ARGUMENT;
  }
}

// The first 16 bytes of a source DAOF as the base of the merge: no records yet, marks cleared.
void copyHeader(uint8_t* out, const uint8_t* from) {
  std::memcpy(out, from, DAOF_HEADER_BYTES);
  wrLe32(out + DAOF_H_USED, DAOF_HEADER_BYTES);
  wrLe16(out + DAOF_H_COUNT, 0);
  out[DAOF_H_MARK12] = 0;
  out[DAOF_H_MARK13] = 0;
}

// Appends a record: -101 when it does not fit.
int32_t appendRecord(uint8_t* out, uint64_t size, const uint8_t* record, uint16_t origin) {
  const uint32_t used = DAOF_used(out);
  if (uint64_t{used} + DAOF_RECORD_BYTES > size) return ERR_ROOM;
  uint8_t* r = out + used;
  std::memcpy(r, record, DAOF_RECORD_BYTES);
  wrLe16(r + DAOF_R_ORIGIN, origin);
  wrLe32(r + DAOF_R_BLOCK, 0);
  wrLe32(out + DAOF_H_USED, used + DAOF_RECORD_BYTES);
  wrLe16(out + DAOF_H_COUNT, static_cast<uint16_t>(DAOF_count(out) + 1));
  return 0;
}

// Records of a source DAOF that can be read: its count cut to the records inside its bytes.
uint32_t readableRecords(const uint8_t* daof, uint64_t bytes) {
  if (bytes < DAOF_HEADER_BYTES) return 0;
  const uint64_t fit = (bytes - DAOF_HEADER_BYTES) / DAOF_RECORD_BYTES;
  const uint32_t count = DAOF_count(daof);
  return count < fit ? count : static_cast<uint32_t>(fit);
}

int32_t addEdgeRecord(uint8_t* out, uint64_t size, const uint8_t* e) {
  const Box eb = boxOf(e);
  const uint32_t count = DAOF_count(out);
  for (uint32_t i = 1; i < count; ++i) {
    const Box ob = boxOf(DAOF_record(out, i));
    if (overlap(eb, ob) && !strictlyEncloses(eb, ob)) return 0;  // dropped
  }
  if (uint64_t{DAOF_used(out)} + DAOF_RECORD_BYTES > size) return ERR_ROOM;
  for (uint32_t i = 1; i < count; ++i) {
    uint8_t* r = DAOF_record(out, i);
    if (DAOF_kind(r) != 0 && strictlyEncloses(eb, boxOf(r))) wrLe16(r + DAOF_R_KIND, 0);
  }
  const int32_t rc = appendRecord(out, size, e, FROM_EDGE);
  if (rc == 0) {
    uint8_t* added = DAOF_record(out, DAOF_count(out) - 1);
    added[DAOF_R_TEXT_REVERSE] &= static_cast<uint8_t>(~1u);
  }
  return rc;
}

// Ids 1..n in record order, every region a child of the page record.
void finishFlatTree(uint8_t* out) {
  const uint32_t count = DAOF_count(out);
  if (count == 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = DAOF_record(out, i);
    wrLe16(r + DAOF_R_ID, static_cast<uint16_t>(i + 1));
    wrLe16(r + DAOF_R_PARENT, i == 0 ? 0 : 1);
  }
  uint8_t* page = DAOF_record(out, 0);
  wrLe16(page + DAOF_R_KIND, DAOF_KIND_AREA);
  wrLe16(page + DAOF_R_AREA_CHILDREN, static_cast<uint16_t>(count - 1));
}

// Copies the bits of columns x .. x + w - 1 of one row; the target's other bits stay.
void copyBits(const uint8_t* from, uint8_t* to, uint32_t x, uint32_t w) {
  const uint32_t first = x / 8, last = (x + w - 1) / 8;
  for (uint32_t b = first; b <= last; ++b) {
    uint8_t mask = 0xFF;
    if (b == first) mask &= static_cast<uint8_t>(0xFF >> (x % 8));
    if (b == last) mask &= static_cast<uint8_t>(0xFF << (7 - (x + w - 1) % 8));
    to[b] = static_cast<uint8_t>((to[b] & ~mask) | (from[b] & mask));
  }
}

// Grows a bilevel region by the margin on every side that does not touch the image's border.
void growBox(uint32_t* at, uint32_t* len, uint32_t limit, uint32_t m) {
  if (*at == 1) {
    *at = 0;
    *len += 1;
  } else if (*at > 1) {
    const uint32_t g = *at < m ? *at : m;
    *at -= g;
    *len += g;
  }
  if (*at + *len < limit) *len += (limit - (*at + *len) == 1) ? 1 : m;
  if (*at + *len > limit) *len = limit - *at;
}

uint32_t marginFor(uint32_t dpi) { return dpi >= 300 ? 2 : (dpi >= 150 ? 1 : 0); }

void drawRecord(uint8_t* r, const IMGDESC* image, uint8_t* bits, uint32_t stride, uint32_t m) {
  const uint16_t origin = rdLe16(r + DAOF_R_ORIGIN);
  wrLe16(r + DAOF_R_ORIGIN, 0);
  uint32_t x = rdLe16(r + DAOF_R_X), y = rdLe16(r + DAOF_R_Y);
  uint32_t w = rdLe16(r + DAOF_R_WIDTH), h = rdLe16(r + DAOF_R_HEIGHT);
  if (x >= image->width || y >= image->height || w == 0 || h == 0) return;
  if (x + w > image->width) w = image->width - x;
  if (y + h > image->height) h = image->height - y;
  if (origin != FROM_EDGE && m != 0) {
    growBox(&x, &w, image->width, m);
    growBox(&y, &h, image->height, m);
    wrLe16(r + DAOF_R_X, static_cast<uint16_t>(x));
    wrLe16(r + DAOF_R_Y, static_cast<uint16_t>(y));
    wrLe16(r + DAOF_R_WIDTH, static_cast<uint16_t>(w));
    wrLe16(r + DAOF_R_HEIGHT, static_cast<uint16_t>(h));
  }
  IMGDESC target = ANA_bilevelOf(*image, bits, stride);
  uint8_t& flags = r[DAOF_R_TEXT_REVERSE];
  if (image->format == MOXC_FMT_BILEVEL) {
    const uint8_t* src = static_cast<const uint8_t*>(image->pixels);
    for (uint32_t row = y; row < y + h; ++row)
      copyBits(src + uint64_t{row} * static_cast<uint32_t>(image->stride),
               bits + uint64_t{row} * stride, x, w);
    bool invert = (flags & 1) != 0;
    if (origin == FROM_EDGE) {
      invert = DSK_isMostlyBlack(image, x, y, w, h) == 1;
      if (invert) flags |= 1;
    }
    if (invert)
      IMG_invertRect(&target, static_cast<int32_t>(x), y, w, static_cast<int32_t>(h));
    return;
  }
  BIN_PARAMS& p = *BIN_parameters();
  p.method = 1;
  p.options = origin == FROM_EDGE ? BIN_OPT_SMOOTH | BIN_OPT_REVERSE_TEST : BIN_OPT_SMOOTH;
  p.rootAddend = BIN_FACTOR;
  const IMGWINDOW window{static_cast<uint8_t*>(image->pixels), image->stride,
                         static_cast<int32_t>(image->height), static_cast<int32_t>(x),
                         static_cast<int32_t>(y), static_cast<int32_t>(w),
                         static_cast<int32_t>(h)};
  int32_t reverse = 0;
  BIN_binariseWindow(&window, bits, static_cast<int32_t>(stride),
                     image->format == MOXC_FMT_COLOUR ? 24 : 8, (flags & 1) ? 0 : 1, &reverse);
  if (reverse) flags |= 1;
}

}  // namespace

void DSK_edgeImageGray(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height,
                       uint8_t* bits, uint32_t bitsStride) {
  std::memset(bits, 0, uint64_t{height} * bitsStride);
  edgeChannel(pixels, stride, width, height, 1, 0, bits, bitsStride);
}

void DSK_edgeImageRgb(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height,
                      uint8_t* bits, uint32_t bitsStride) {
  std::memset(bits, 0, uint64_t{height} * bitsStride);
  for (uint32_t channel = 0; channel < 3; ++channel)
    edgeChannel(pixels, stride, width, height, 3, channel, bits, bitsStride);
}

void DSK_edgeImageBilevel(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height,
                          uint8_t* bits, uint32_t bitsStride) {
  const uint64_t n = (uint64_t{width} + 7) / 8;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + uint64_t{y} * static_cast<uint32_t>(stride);
    const uint8_t* below = y + 1 < height ? row + static_cast<uint32_t>(stride) : nullptr;
    uint8_t* out = bits + uint64_t{y} * bitsStride;
    uint8_t carry = 0;  // the pixel left of the byte's first one
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t b = row[i];
      const uint8_t left = static_cast<uint8_t>((b >> 1) | (carry << 7));
      uint8_t e = static_cast<uint8_t>(b ^ left);
      if (below) e |= static_cast<uint8_t>(b ^ below[i]);
      out[i] = e;
      carry = b & 1;
    }
    if (width % 8) out[n - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
  }
}

int32_t DSK_isMostlyBlack(const IMGDESC* image, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height) {
  if (!image || !image->pixels || width == 0 || height == 0) return 0;
  uint64_t black = 0;
  const uint8_t* px = static_cast<const uint8_t*>(image->pixels);
  for (uint32_t row = y; row < y + height && row < image->height; ++row) {
    const uint8_t* r = px + uint64_t{row} * static_cast<uint32_t>(image->stride);
    for (uint32_t col = x; col < x + width && col < image->width; ++col) black += bitAt(r, col);
  }
  return 2 * black > uint64_t{width} * height ? 1 : 0;
}

int32_t DSK_buildDaofPair(const IMGDESC* image, uint8_t* bits, int32_t stride, uint8_t* work,
                          DSK_DAOFPAIR* pair, int32_t keepGoing) {
  if (!work || !pair) return ERR_ARGUMENT;
  *pair = DSK_DAOFPAIR{work, DSK_PAIR_WORK_BYTES, 0, 0, bits, static_cast<uint32_t>(stride), image};
  if (!image || !bits || stride <= 0 || !image->pixels) return ERR_ARGUMENT;
  IMGDESC e = ANA_bilevelOf(*image, bits, static_cast<uint32_t>(stride));
  int32_t firstCode = edgeStep(image, bits, pair->stride);
  if (firstCode == 0) {
    firstCode = LAY_analyseBilevel(&e, DAOF_of(work), DSK_PAIR_WORK_BYTES);
    if (firstCode == 0) pair->edgeDaofSize = DAOF_used(work);
  }
  uint8_t* second = work + pair->edgeDaofSize;
  const uint64_t room = DSK_PAIR_WORK_BYTES - pair->edgeDaofSize;
  int32_t rc = -1;
  if (image->format == MOXC_FMT_BILEVEL) {
    IMGDESC own = *image;
    rc = LAY_analyseBilevel(&own, DAOF_of(second), room);
  } else if (image->format == MOXC_FMT_GREY || image->format == MOXC_FMT_COLOUR) {
    if (BIN_toBilevel(image, bits, stride, nullptr) == 0)
      rc = LAY_analyseBilevel(&e, DAOF_of(second), room);
  }
  if (rc == 0) pair->bilevelDaofSize = DAOF_used(second);
  if (!keepGoing && pair->edgeDaofSize == 0 && pair->bilevelDaofSize == 0) return firstCode;
  return 0;
}

int32_t DSK_combineDaofs(uint8_t* out, uint64_t size, const DSK_DAOFPAIR* pair) {
  if (!out || !pair) return ERR_ARGUMENT;
  if (size <= DAOF_PAGE_ONLY_BYTES) return ERR_ROOM;
  const uint8_t* edge = pair->edgeDaofSize ? pair->work : nullptr;
  const uint8_t* bil = pair->bilevelDaofSize ? pair->work + pair->edgeDaofSize : nullptr;
  const uint32_t edgeCount = edge ? readableRecords(edge, pair->edgeDaofSize) : 0;
  const uint32_t bilCount = bil ? readableRecords(bil, pair->bilevelDaofSize) : 0;
  const uint8_t* base = bilCount ? bil : (edgeCount ? edge : nullptr);
  if (!base) {
    // Nothing to merge: a header with no record, of the analysed page.
    std::memset(out, 0, DAOF_HEADER_BYTES);
    wrLe32(out + DAOF_H_USED, DAOF_HEADER_BYTES);
    if (const IMGDESC* im = pair->image) {
      wrLe16(out + DAOF_H_WIDTH, static_cast<uint16_t>(im->width));
      wrLe16(out + DAOF_H_HEIGHT, static_cast<uint16_t>(im->height));
      wrLe16(out + DAOF_H_XDPI, static_cast<uint16_t>(im->xdpi));
    }
    return 0;
  }
  copyHeader(out, base);
  int32_t rc = appendRecord(out, size, DAOF_record(base, 0), 0);
  for (uint32_t i = 1; rc == 0 && i < bilCount; ++i) {
    const uint8_t* r = DAOF_record(bil, i);
    if (DAOF_isText(DAOF_kind(r))) rc = appendRecord(out, size, r, 0);
  }
  for (uint32_t i = 1; rc == 0 && i < edgeCount; ++i) {
    const uint8_t* r = DAOF_record(edge, i);
    if (DAOF_isText(DAOF_kind(r))) rc = addEdgeRecord(out, size, r);
  }
  if (rc != 0) return rc;
  finishFlatTree(out);
  return 0;
}

int32_t DSK_drawTextRegions(uint8_t* daof, const IMGDESC* image, uint8_t* bits, uint32_t stride) {
  if (!daof || !image || !bits || !image->pixels) return ERR_ARGUMENT;
  const uint32_t f = image->format;
  if (f != MOXC_FMT_GREY && f != MOXC_FMT_BILEVEL && f != MOXC_FMT_COLOUR) return ERR_ARGUMENT;
  const uint32_t m = marginFor(rdLe16(daof + DAOF_H_XDPI));
  std::memset(bits, 0, uint64_t{image->height} * stride);
  const uint32_t count = readableRecords(daof, DAOF_used(daof));
  for (uint32_t i = 1; i < count; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    if (DAOF_isText(DAOF_kind(r))) drawRecord(r, image, bits, stride, m);
  }
  return 0;
}

int32_t DSK_mergeDaofPair(const DSK_DAOFPAIR* pair, uint8_t* out, uint64_t size) {
  if (!pair || !pair->work) return ERR_ARGUMENT;
  uint8_t* scratch = nullptr;
  if (!out) {
    const uint64_t taken = pair->edgeDaofSize + pair->bilevelDaofSize;
    if (taken <= pair->workSize && pair->workSize - taken >= DSK_MERGE_BYTES) {
      out = pair->work + taken;
      size = pair->workSize - taken;
    } else {
      scratch = static_cast<uint8_t*>(std::malloc(DSK_MERGE_BYTES));
      if (!scratch) return ERR_MEMORY;
      out = scratch;
      size = DSK_MERGE_BYTES;
    }
  }
  int32_t rc = DSK_combineDaofs(out, size, pair);
  if (rc == 0) rc = DSK_drawTextRegions(out, pair->image, pair->bits, pair->stride);
  std::free(scratch);
  return rc;
}
