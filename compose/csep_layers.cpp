// compose/csep_layers.cpp: the separator's entry and its output: paper detection, the painting
// order and labels, the masks cut from the index image and the CSEP_LAYERSET with its G4-coded
// mask items. A clustered cube and the index image in; the layer set in the caller's buffer out.
//
//   CSEP_separate      whole separation of one page
//   CSEP_labelLayers   painting order (away from the head's brightness) and layer labels
//   CSEP_writeLayers   one record, link and mask item per layer
//
// The layer set is shaped as a DAOF (layout/daof.h): header, records, and behind them for each
// layer a type-18 block link directly followed by its mask item:
//
//   mask item   0 u32 size (44 + G4 length rounded up to 4)   4 u16 x of the layer's box
//               6 u16 bytes per row   8 u16 rows   10 u16 129 (one bit)   12 u16 dpi
//               14 u16 1 (G4)   16 u32 0   20 u32 8 (data offset from byte 36)
//               24 u16 2 palette entries   26 u16 6 (entries red, green, blue)   28 u16 256
//               36 palette: 0, 0, 0 and the layer's colour   44 the G4 data
//
// A pixel lies in the mask of its own layer and may lie in masks painted before it (a run that
// starts on a pixel of the layer goes on over pixels of later layers), never in a later one; so
// painting the masks in record order gives every pixel its own layer's colour.
#include <cstdlib>
#include <cstring>

#include "codec/g4_encode.h"
#include "compose/csep_stages.h"
#include "layout/daof.h"
#include "platform/le.h"

inline constexpr uint32_t CSEP_LINK_ITEM_HEAD_BYTES = DAOF_BLOCK_BYTES + 44;
inline constexpr uint32_t CSEP_ITEM_HEAD_BYTES = 44;
inline constexpr uint32_t CSEP_M_SIZE = 0;
inline constexpr uint32_t CSEP_M_X = 4;
inline constexpr uint32_t CSEP_M_BYTES_PER_ROW = 6;
inline constexpr uint32_t CSEP_M_ROWS = 8;
inline constexpr uint32_t CSEP_M_BITS = 10;
inline constexpr uint32_t CSEP_M_DPI = 12;
inline constexpr uint32_t CSEP_M_COMPRESSION = 14;
inline constexpr uint32_t CSEP_M_DATA_OFFSET = 20;
inline constexpr uint32_t CSEP_M_ENTRIES = 24;
inline constexpr uint32_t CSEP_M_ORDER = 26;
inline constexpr uint32_t CSEP_M_MARK = 28;
inline constexpr uint32_t CSEP_M_PALETTE = 36;
inline constexpr uint16_t CSEP_BITS_ONE = 129;
inline constexpr uint16_t CSEP_COMPRESSION_G4 = 1;
inline constexpr uint32_t CSEP_PALETTE_TO_DATA = 8;
inline constexpr uint16_t CSEP_ORDER_RGB = 6;
inline constexpr uint16_t CSEP_MARK_256 = 256;
inline constexpr uint8_t CSEP_BACKGROUND_STATUS = 128;
inline constexpr uint32_t CSEP_PAPER_LEAST = 201;   // each channel at least this
inline constexpr uint32_t CSEP_PAPER_SPREAD = 20;   // and every two closer than this
inline constexpr uint32_t CSEP_SIDE_MAX = 65535;    // the set's sizes are u16
inline constexpr uint64_t CSEP_USED_MAX = 0xFFFFFFFFu;

static bool isPaper(const CSEP_CELL* c) {
  const uint32_t r = c->mean[0], g = c->mean[1], b = c->mean[2];
  if (r < CSEP_PAPER_LEAST || g < CSEP_PAPER_LEAST || b < CSEP_PAPER_LEAST) return false;
  auto apart = [](uint32_t u, uint32_t v) { return u > v ? u - v : v - u; };
  return apart(r, g) < CSEP_PAPER_SPREAD && apart(g, b) < CSEP_PAPER_SPREAD && apart(r, b) < CSEP_PAPER_SPREAD;
}

int32_t CSEP_labelLayers(CSEP_CUBE* cube, int32_t head) {
  for (uint32_t i = 0; i < CSEP_CELLS; ++i) cube->cell[i].label = 0;
  CSEP_CELL* sorted[CSEP_CELLS];
  uint32_t n = 0;
  for (CSEP_CELL* c = head >= 0 && head < 64 ? &cube->cell[head] : nullptr; c && n < CSEP_CELLS; c = c->next) {
    sorted[n++] = c;
  }
  if (n == 0) return -1;
  for (uint32_t end = n; end > 1; --end) {  // by Y, brightest first, ties in chain order
    bool swapped = false;
    for (uint32_t i = 0; i + 1 < end; ++i) {
      if (sorted[i]->y < sorted[i + 1]->y) {
        CSEP_CELL* t = sorted[i];
        sorted[i] = sorted[i + 1];
        sorted[i + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  uint32_t at = 0;
  while (at < n && sorted[at]->own != head) ++at;
  if (at == n) at = 0;
  // Head first, then away from its brightness: brighter ones nearest first, then darker ones.
  CSEP_CELL* order[CSEP_CELLS];
  uint32_t k = 0;
  order[k++] = sorted[at];
  for (uint32_t i = at; i-- > 0;) order[k++] = sorted[i];
  for (uint32_t i = at + 1; i < n; ++i) order[k++] = sorted[i];
  for (uint32_t i = 0; i < k; ++i) order[i]->next = i + 1 < k ? order[i + 1] : nullptr;
  for (uint32_t i = 0; i < k; ++i) {
    for (uint32_t c = 0; c < CSEP_CELLS; ++c) {
      if (cube->cell[c].cluster == order[i]->own) cube->cell[c].label = static_cast<int32_t>(i);
    }
  }
  return order[0]->own;
}

// The layer's mask over its box: runs start on a pixel of the layer and go on over pixels of
// higher labels; padding bits stay 0.
static void cutMask(const CMP_IMAGE* index, const int32_t labelOf[256], int32_t label, const CSEP_CELL* c,
                    uint8_t* mask) {
  const int32_t w = c->greatestX - c->leastX + 1, h = c->lastRow - c->firstRow + 1;
  const uint32_t bpr = static_cast<uint32_t>(w + 7) / 8;
  std::memset(mask, 0, static_cast<uint64_t>(bpr) * static_cast<uint64_t>(h));
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* row = index->pixels + static_cast<int64_t>(c->firstRow + r) * index->stride + c->leastX;
    uint8_t* bits = mask + static_cast<uint64_t>(r) * bpr;
    bool in = false;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t l = labelOf[row[x]];
      if (l == label) {
        in = true;
      } else if (l < label) {
        in = false;
      }
      if (in) bits[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
}

static int32_t codeStatus(int32_t g4) {
  if (g4 == G4_ERR_NO_ROOM) return CSEP_ERR_NO_ROOM;
  if (g4 == G4_ERR_WORK) return CSEP_ERR_MEMORY;
  return CSEP_ERR_CODER;
}

static void writeItemHead(uint8_t* link, uint32_t linkOffset, const CSEP_CELL* c, uint32_t bpr, uint32_t dpi,
                          uint32_t itemSize) {
  wrLe32(link + DAOF_B_TYPE, DAOF_BLOCK_MASK_ITEM);
  wrLe32(link + DAOF_B_BODY, linkOffset + DAOF_BLOCK_BYTES);
  uint8_t* item = link + DAOF_BLOCK_BYTES;
  wrLe32(item + CSEP_M_SIZE, itemSize);
  wrLe16(item + CSEP_M_X, static_cast<uint16_t>(c->leastX));
  wrLe16(item + CSEP_M_BYTES_PER_ROW, static_cast<uint16_t>(bpr));
  wrLe16(item + CSEP_M_ROWS, static_cast<uint16_t>(c->lastRow - c->firstRow + 1));
  wrLe16(item + CSEP_M_BITS, CSEP_BITS_ONE);
  wrLe16(item + CSEP_M_DPI, static_cast<uint16_t>(dpi));
  wrLe16(item + CSEP_M_COMPRESSION, CSEP_COMPRESSION_G4);
  wrLe32(item + CSEP_M_DATA_OFFSET, CSEP_PALETTE_TO_DATA);
  wrLe16(item + CSEP_M_ENTRIES, 2);
  wrLe16(item + CSEP_M_ORDER, CSEP_ORDER_RGB);
  wrLe16(item + CSEP_M_MARK, CSEP_MARK_256);
  for (int k = 0; k < 3; ++k) item[CSEP_M_PALETTE + 3 + k] = static_cast<uint8_t>(c->mean[k]);
}

// One layer: record, link, item head and the G4 data behind it, all within the capacity.
static int32_t writeLayer(uint8_t* set, uint64_t capacity, const CMP_IMAGE* index, const int32_t labelOf[256],
                          const CSEP_CELL* c, int32_t label, uint8_t* record, uint8_t* mask) {
  if (c->leastX < 0 || c->firstRow < 0 || c->greatestX < c->leastX || c->lastRow < c->firstRow ||
      c->greatestX >= index->width || c->lastRow >= index->height) {
    return CSEP_ERR_ARGUMENT;  // a cube that does not belong to this image
  }
  const uint32_t w = static_cast<uint32_t>(c->greatestX - c->leastX + 1);
  const uint32_t h = static_cast<uint32_t>(c->lastRow - c->firstRow + 1);
  const uint32_t bpr = (w + 7) / 8;
  wrLe16(record + DAOF_R_X, static_cast<uint16_t>(c->leastX));
  wrLe16(record + DAOF_R_Y, static_cast<uint16_t>(c->firstRow));
  wrLe16(record + DAOF_R_WIDTH, static_cast<uint16_t>(w));
  wrLe16(record + DAOF_R_HEIGHT, static_cast<uint16_t>(h));

  const uint64_t used = rdLe32(set + DAOF_H_USED);
  if (used + CSEP_LINK_ITEM_HEAD_BYTES >= capacity) return CSEP_ERR_NO_ROOM;
  uint8_t* link = set + used;
  std::memset(link, 0, CSEP_LINK_ITEM_HEAD_BYTES);
  // Whole words only, so that the data rounded up to 4 bytes stays inside the capacity.
  const uint64_t room = (capacity - (used + CSEP_LINK_ITEM_HEAD_BYTES)) & ~uint64_t{3};
  uint8_t* data = link + CSEP_LINK_ITEM_HEAD_BYTES;
  if (!mask || h == 0 || room < 2 || (reinterpret_cast<uintptr_t>(data) & 1)) return CSEP_ERR_ARGUMENT;
  cutMask(index, labelOf, label, c, mask);
  const uint64_t words = room / 2 > 0xFFFFFFFFu ? 0xFFFFFFFFu : room / 2;
  const int32_t length = G4_encodeRows(mask, static_cast<int32_t>(bpr), bpr * 8, static_cast<int32_t>(h),
                                       reinterpret_cast<uint16_t*>(data), static_cast<uint32_t>(words));
  if (length < 0) return codeStatus(length);
  const uint32_t rounded = (static_cast<uint32_t>(length) + 3) & ~3u;
  std::memset(data + length, 0, rounded - static_cast<uint32_t>(length));
  const uint32_t itemSize = CSEP_ITEM_HEAD_BYTES + rounded;
  writeItemHead(link, static_cast<uint32_t>(used), c, bpr, rdLe16(set + DAOF_H_XDPI), itemSize);
  wrLe32(record + DAOF_R_BLOCK, static_cast<uint32_t>(used));
  wrLe32(set + DAOF_H_USED, static_cast<uint32_t>(used + DAOF_BLOCK_BYTES + itemSize));
  return CSEP_OK;
}

int32_t CSEP_writeLayers(uint8_t* set, uint64_t capacity, const CMP_IMAGE* index, CSEP_CUBE* cube, int32_t head,
                         uint32_t firstRecord, uint8_t* mask) {
  if (capacity > CSEP_USED_MAX) capacity = CSEP_USED_MAX;
  int32_t labelOf[256] = {};
  for (uint32_t c = 0; c < CSEP_CELLS; ++c) labelOf[c] = cube->cell[c].label;
  uint32_t record = firstRecord;
  const CSEP_CELL* layer = head >= 0 && head < 64 ? cube->cell[head].next : nullptr;
  for (uint32_t guard = 0; layer && guard < CSEP_CELLS; layer = layer->next, ++guard) {
    const int32_t rc = writeLayer(set, capacity, index, labelOf, layer, layer->label, DAOF_record(set, record), mask);
    if (rc != CSEP_OK) return rc;
    ++record;
  }
  return CSEP_OK;
}

static bool imageUsable(const CMP_IMAGE* im) {
  if (im->width < 0 || im->height < 0 || im->dpi < 0) return false;
  if (static_cast<uint32_t>(im->width) > CSEP_SIDE_MAX || static_cast<uint32_t>(im->height) > CSEP_SIDE_MAX ||
      static_cast<uint32_t>(im->dpi) > CSEP_SIDE_MAX) {
    return false;
  }
  if (im->width == 0 || im->height == 0) return true;
  return im->pixels && im->stride >= im->width;
}

// Header, and the background record when the head is not paper; -101 with nothing written when
// the records do not fit.
static int32_t writeHead(uint8_t* set, uint64_t capacity, const CMP_IMAGE* im, const CSEP_CELL* head,
                         uint32_t records, bool background) {
  const uint64_t bytes = DAOF_recordsEnd(records);
  if (bytes > capacity) return CSEP_ERR_NO_ROOM;
  std::memset(set, 0, bytes);
  wrLe32(set + DAOF_H_USED, static_cast<uint32_t>(bytes));
  wrLe16(set + DAOF_H_COUNT, static_cast<uint16_t>(records));
  wrLe16(set + DAOF_H_WIDTH, static_cast<uint16_t>(im->width));
  wrLe16(set + DAOF_H_HEIGHT, static_cast<uint16_t>(im->height));
  wrLe16(set + DAOF_H_XDPI, static_cast<uint16_t>(im->dpi));
  if (!background) return CSEP_OK;
  uint8_t* r = DAOF_record(set, 0);
  wrLe16(r + DAOF_R_WIDTH, static_cast<uint16_t>(im->width));
  wrLe16(r + DAOF_R_HEIGHT, static_cast<uint16_t>(im->height));
  for (int k = 0; k < 3; ++k) r[DAOF_R_COLOUR + k] = static_cast<uint8_t>(head->mean[k]);
  r[DAOF_R_COLOUR_STATUS] = CSEP_BACKGROUND_STATUS;
  return CSEP_OK;
}

// Clusters the page and answers the head, with the index image the masks are cut from in *index.
// A grey page is indexed into `own` (allocated here), never into the caller's pixels.
static int32_t clusterPage(const CMP_IMAGE* image, CSEP_CUBE* cube, uint32_t level, CMP_IMAGE* index,
                           uint8_t** own) {
  const uint64_t pixels = static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height);
  *index = *image;
  if (pixels == 0) return -1;  // no pixels, no cluster: the set gets no layer
  if (image->code == CMP_CODE_INDEX) {
    CSEP_finishColour(cube, pixels);
    return CSEP_clusterColour(cube, level);
  }
  *own = static_cast<uint8_t*>(std::malloc(pixels));
  if (!*own) return -2;
  *index = CMP_IMAGE{*own, image->width, image->width, image->height, image->dpi, CMP_CODE_INDEX};
  CSEP_accumulateGray(image, *own, cube);
  CSEP_finishGray(cube, pixels);
  return CSEP_clusterGray(cube, level);
}

int32_t CSEP_separate(uint8_t* layerSet, uint64_t capacity, const CMP_IMAGE* image, CSEP_CUBE* cube,
                      uint32_t level, uint8_t* mask) {
  if (!layerSet || !image || !cube) return CSEP_ERR_ARGUMENT;
  if (image->code != CMP_CODE_INDEX && image->code != CMP_CODE_GREY) return CSEP_ERR_STATISTICS;
  if (!imageUsable(image)) return CSEP_ERR_ARGUMENT;
  if (capacity > CSEP_USED_MAX) capacity = CSEP_USED_MAX;
  CMP_IMAGE index{};
  uint8_t* own = nullptr;
  int32_t head = clusterPage(image, cube, level, &index, &own);
  if (head == -2) return CSEP_ERR_MEMORY;
  const uint32_t clusters = CSEP_chainLength(cube, head);
  const bool paper = clusters > 0 && isPaper(&cube->cell[head]);
  const uint32_t records = clusters - (paper ? 1 : 0);
  int32_t rc = writeHead(layerSet, capacity, image, clusters ? &cube->cell[head] : nullptr, records,
                         clusters > 0 && !paper);
  if (rc == CSEP_OK && clusters > 1) {
    head = CSEP_labelLayers(cube, head);
    rc = CSEP_writeLayers(layerSet, capacity, &index, cube, head, paper ? 0 : 1, mask);
  }
  std::free(own);
  return rc;
}
