// interface/layoutdriver.cpp: the layout driver. A prepared one-bit page in (interface/
// analysis_prepare.cpp), the layout engine and the reading-order engine run in one work area,
// the DAOF out into the caller's buffer; also the detector's entry for the rotation step.
//
// Functions: ANA_layoutToDaof, ANA_detectOrientation, LAY_analyseBilevel, LAY_makeDaof,
// LAY_runEngine, LAY_treatReverseVideo, LAY_orderKept, IMG_invertRect, JOB_directionQuery.
//
// Work memory: the engines allocate nothing; they share one work area of the job's work size,
// allocated per page, or taken from the tail of a DAOF buffer large enough to hold it besides a
// 1 MB DAOF. The reading-order engine runs in the same area after the layout engine is done.
//
// A page with nothing on it is no failure: the reading-order engine answers 1 for a DAOF of the
// page record alone, which is the page's analysis; so is a DAOF left in layout order when the
// work area is too small for the ordering (answer -4).
#include <cstdlib>
#include <cstring>

#include "imageprep/binarise.h"
#include "imageprep/detect.h"
#include "interface/analysis.h"
#include "interface/job.h"
#include "layout/daof.h"
#include "layout/layout.h"
#include "platform/le.h"
#include "readorder/readorder.h"

namespace {

inline constexpr int32_t ERR_MEMORY = -100;
inline constexpr int32_t ERR_ROOM = -101;
inline constexpr int32_t ERR_ARGUMENT = -104;
inline constexpr int32_t ERR_FORMAT = -113;
inline constexpr int32_t LAE_OK = 1;
inline constexpr uint64_t DEFAULT_WORK_BYTES = 0xA00000;
inline constexpr uint64_t MIN_DAOF_BYTES = 17;
inline constexpr uint32_t DAOF_R_MARKER = 30;

uint64_t jobWorkSize() {
  const uint64_t size = JOB_get().workSize;
  return size ? size : DEFAULT_WORK_BYTES;
}

struct Box {
  int64_t x, y, w, h;
};
Box boxOf(const uint8_t* r) {
  return {rdLe16(r + DAOF_R_X), rdLe16(r + DAOF_R_Y), rdLe16(r + DAOF_R_WIDTH),
          rdLe16(r + DAOF_R_HEIGHT)};
}
bool overlap(const Box& a, const Box& o) {
  return o.x + o.w > a.x && a.x + a.w > o.x && o.y + o.h > a.y && a.y + a.h - 1 >= o.y;
}

uint32_t readableRecords(const uint8_t* daof, uint64_t size) {
  const uint64_t used = DAOF_used(daof) < size ? DAOF_used(daof) : size;
  if (used < DAOF_HEADER_BYTES) return 0;
  const uint64_t fit = (used - DAOF_HEADER_BYTES) / DAOF_RECORD_BYTES;
  return DAOF_count(daof) < fit ? DAOF_count(daof) : static_cast<uint32_t>(fit);
}

// The edge-and-bilevel road: the merged DAOF into the caller's buffer and the redrawn one-bit
// target as the analysed image. *page may be replaced by a binarised palette page.
int32_t layoutPair(IMGDESC* page, const void* callerPixels, DAOF* daof, uint64_t size,
                   IMGDESC* analysed) {
  if (page->format == MOXC_FMT_PALETTE4 || page->format == MOXC_FMT_PALETTE8) {
    IMGDESC bil{};
    const int32_t rc = BIN_toBilevelCopy(page, ANA_wordStride(page->width), &bil);
    if (rc != 0) return rc;
    if (page->pixels != callerPixels) std::free(page->pixels);
    *page = bil;
  }
  const uint32_t f = page->format;
  if (f != MOXC_FMT_GREY && f != MOXC_FMT_BILEVEL && f != MOXC_FMT_COLOUR) return ERR_ARGUMENT;
  const uint32_t stride = ANA_wordStride(page->width);
  uint8_t* target = static_cast<uint8_t*>(std::calloc(uint64_t{stride} * page->height + 1, 1));
  if (!target) return ERR_MEMORY;
  uint8_t* work = static_cast<uint8_t*>(std::malloc(DSK_PAIR_WORK_BYTES));
  int32_t rc = work ? 0 : ANA_ERR_LAYOUT;
  DSK_DAOFPAIR pair{};
  if (rc == 0) rc = DSK_buildDaofPair(page, target, static_cast<int32_t>(stride), work, &pair, 1);
  // Neither analysis made a DAOF: the engines failed on this page.
  if (rc == 0 && pair.edgeDaofSize == 0 && pair.bilevelDaofSize == 0) rc = ANA_ERR_LAYOUT;
  if (rc == 0 && DSK_mergeDaofPair(&pair, DAOF_bytes(daof), size) != 0) rc = ANA_ERR_LAYOUT;
  std::free(work);
  if (rc != 0) {
    std::free(target);
    return rc < 0 && rc != ERR_MEMORY && rc != ERR_ARGUMENT ? ANA_ERR_LAYOUT : rc;
  }
  *analysed = ANA_bilevelOf(*page, target, stride);
  return 0;
}

}  // namespace

void* JOB_directionQuery() { return JOB_get().directionQuery; }

void LAY_treatReverseVideo(IMGDESC* image, uint8_t* daof, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    if (!DAOF_isText(DAOF_kind(r)) || !(r[DAOF_R_TEXT_REVERSE] & 1)) continue;
    const Box b = boxOf(r);
    bool overlapsText = false;
    for (uint32_t j = 1; j < count && !overlapsText; ++j) {
      const uint8_t* o = DAOF_record(daof, j);
      overlapsText = j != i && DAOF_isText(DAOF_kind(o)) && overlap(b, boxOf(o));
    }
    if (overlapsText) {
      wrLe16(r + DAOF_R_KIND, DAOF_KIND_FIGURE);
      std::memset(r + DAOF_R_SPECIFIC, 0, DAOF_RECORD_BYTES - DAOF_R_SPECIFIC);
      r[DAOF_R_TEXT_MARK45] = DAOF_DROPPED_MARK;
    } else {
      IMG_invertRect(image, static_cast<int32_t>(b.x), static_cast<uint32_t>(b.y),
                     static_cast<uint32_t>(b.w), static_cast<int32_t>(b.h));
    }
  }
}

bool LAY_orderKept(int32_t answer) {
  return answer == RDO_DONE || answer == RDO_PAGE_ONLY || answer == RDO_ERR_MEMORY;
}

void IMG_invertRect(IMGDESC* image, int32_t x, uint32_t y, uint32_t width, int32_t height) {
  if (!image || !image->pixels || image->format != MOXC_FMT_BILEVEL || height <= 0) return;
  int64_t x0 = x, x1 = int64_t{x} + width - 1;
  if (x0 < 0) x0 = 0;
  if (x1 >= int64_t{image->width}) x1 = int64_t{image->width} - 1;
  int64_t y1 = int64_t{y} + height - 1;
  if (y1 >= int64_t{image->height}) y1 = int64_t{image->height} - 1;
  if (x0 > x1 || int64_t{y} > y1) return;
  const int64_t first = x0 / 8, last = x1 / 8;
  const uint8_t firstMask = static_cast<uint8_t>(0xFF >> (x0 % 8));
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - x1 % 8));
  for (int64_t row = y; row <= y1; ++row) {
    uint8_t* r = static_cast<uint8_t*>(image->pixels) +
                 row * static_cast<int64_t>(static_cast<uint32_t>(image->stride));
    if (first == last) {
      r[first] ^= static_cast<uint8_t>(firstMask & lastMask);
      continue;
    }
    r[first] ^= firstMask;
    for (int64_t b = first + 1; b < last; ++b) r[b] = static_cast<uint8_t>(~r[b]);
    r[last] ^= lastMask;
  }
}

int32_t LAY_runEngine(IMGDESC* image, DAOF* daof, uint64_t daofSize, void* work,
                      uint64_t workSize) {
  const uint64_t skip = (8 - reinterpret_cast<uintptr_t>(work) % 8) % 8;
  if (!work || !daof || skip + 8 >= workSize || daofSize < DAOF_HEADER_BYTES) return -1;
  uint8_t* area = static_cast<uint8_t*>(work) + skip;
  const uint64_t areaSize = (workSize - skip) & ~uint64_t{7};
  std::memset(daof, 0, DAOF_HEADER_BYTES);
  DA_CTX* ctx = nullptr;
  if (LAE_create(&ctx, area, areaSize) != LAE_OK || !ctx) return -1;
  if (LAE_setImage(ctx, image, nullptr) != LAE_OK) return -1;
  if (LAE_analyse(ctx) != LAE_OK) return -1;
  if (LAE_writeDaof(ctx, daof, daofSize) != LAE_OK) return -1;
  return LAY_orderKept(RDO_orderDaof(image, 0, area, areaSize, daof)) ? 0 : -1;
}

int32_t LAY_analyseBilevel(IMGDESC* image, DAOF* daof, uint64_t size) {
  if (!daof || size < MIN_DAOF_BYTES) return ERR_ROOM;
  if (!image || image->format != MOXC_FMT_BILEVEL) return ERR_FORMAT;
  const uint64_t workSize = jobWorkSize();
  int32_t rc = 0;
  if (size <= workSize + LAY_DAOF_SHARE_BYTES) {
    void* work = std::malloc(workSize);
    if (!work) return ERR_MEMORY;
    rc = LAY_runEngine(image, daof, size, work, workSize);
    std::free(work);
  } else {
    rc = LAY_runEngine(image, daof, LAY_DAOF_SHARE_BYTES,
                       DAOF_bytes(daof) + LAY_DAOF_SHARE_BYTES, workSize);
  }
  return rc == 0 ? 0 : ANA_ERR_LAYOUT;
}

int32_t LAY_makeDaof(IMGDESC* image, const uint32_t* /*rect*/, DAOF* daof, uint64_t size,
                     uint32_t mode) {
  const int32_t rc = LAY_analyseBilevel(image, daof, size);
  if (rc != 0) return rc;
  uint8_t* d = DAOF_bytes(daof);
  const uint32_t count = readableRecords(d, size);
  for (uint32_t i = 0; i < count; ++i) wrLe16(DAOF_record(d, i) + DAOF_R_MARKER, 0);
  if ((mode & 3) == LAY_MODE_REVERSE) LAY_treatReverseVideo(image, d, count);
  return 0;
}

int32_t ANA_layoutToDaof(IMGDESC* image, IMGDESC* analysed, const uint32_t* rect, DAOF* daof,
                         uint64_t size, uint32_t flags, int32_t* threshold) {
  if (analysed) *analysed = IMGDESC{};
  if (threshold) *threshold = 0;
  if (!image || !analysed || !daof) return ERR_ARGUMENT;
  // The rectangle is carried through the reductions but restricts nothing (the whole page is
  // analysed); the caller's own rectangle is never written.
  int32_t box[4] = {};
  if (rect) for (int i = 0; i < 4; ++i) box[i] = static_cast<int32_t>(rect[i]);
  IMGDESC page = *image;
  uint32_t dpi = 0;
  int32_t found = 0;
  int32_t rc = ANA_normaliseResolution(&page, rect ? box : nullptr, flags, &found, &dpi);
  if (rc != 0) return rc;
  const uint32_t ownX = page.xdpi, ownY = page.ydpi;
  page.xdpi = page.ydpi = dpi;
  IMGDESC result{};
  if (flags & ANA_FLAG_PAIR) {
    rc = layoutPair(&page, image->pixels, daof, size, &result);
  } else {
    if (page.format != MOXC_FMT_BILEVEL) {
      IMGDESC bil{};
      rc = BIN_toBilevelCopy(&page, ANA_wordStride(page.width), &bil, &found);
      if (rc != 0) rc = rc == ERR_MEMORY ? rc : -1;
      if (page.pixels != image->pixels) std::free(page.pixels);
      page = bil;
    }
    if (rc == 0) {
      const bool own = page.pixels != image->pixels;
      const uint32_t mode = (flags & ANA_FLAG_REVERSE) && own ? LAY_MODE_REVERSE : 0;
      rc = LAY_makeDaof(&page, rect, daof, size, mode);
      result = page;
    }
  }
  if (page.pixels && page.pixels != image->pixels && page.pixels != result.pixels)
    std::free(page.pixels);
  if (rc != 0) {
    if (result.pixels && result.pixels != image->pixels) std::free(result.pixels);
    return rc;
  }
  *analysed = result;
  if (threshold) *threshold = found;
  if (image->xdpi != image->ydpi) {
    wrLe16(DAOF_bytes(daof) + DAOF_H_XDPI, static_cast<uint16_t>(ownX));
    wrLe16(DAOF_bytes(daof) + DAOF_H_YDPI, static_cast<uint16_t>(ownY));
  }
  return 0;
}

int32_t ANA_detectOrientation(IMGDESC* image, uint32_t* turn, double* angle, uint32_t flags) {
  if (!image) return ERR_ARGUMENT;
  if (!turn && !angle) return 0;
  if (turn) *turn = 0;
  if (angle) *angle = 0.0;
  // A page whose pixels could not be had (a JPEG that failed to decode) is not measured.
  if (!image->pixels) return ERR_ARGUMENT;
  IMGDESC page = *image;
  uint32_t dpi = 0;
  int32_t rc = ANA_normaliseResolution(&page, nullptr, flags, nullptr, &dpi);
  if (rc != 0) return rc;
  page.xdpi = page.ydpi = dpi;
  rc = DSK_detect(&page, turn, angle,
                  (flags & ANA_FLAG_BINARISE) ? DSK_MODE_BINARISE | DSK_MODE_ZERO_SMALL
                                              : DSK_MODE_ZERO_SMALL);
  if (page.pixels != image->pixels) std::free(page.pixels);
  return rc;
}
