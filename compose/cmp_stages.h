// compose/cmp_stages.h: what the files of the compact composer share among themselves and with
// their tests: the clipped region box, bit access, the link-first append, the edge smoother, the
// segmentation context, the colour-estimation records and the per-stage operations. Callers of
// the composer use compose/cmp.h.
#pragma once
#include <cstdint>
#include <cstring>

#include "compose/cmp.h"
#include "interface/bcx.h"
#include "interface/moxcv2.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "segment/seg.h"

// Codes of the composer (compose/cmp.h).
inline constexpr int32_t CMP_OK = 0;
inline constexpr int32_t CMP_ERR_DAOF = -1;
inline constexpr int32_t CMP_ERR_NO_PIXELS = -3;
inline constexpr int32_t CMP_ERR_CLEANUP = -10;
inline constexpr int32_t CMP_ERR_FULL = -101;
inline constexpr int32_t CMP_ERR_IMAGE = -104;
inline constexpr int32_t CMP_ERR_SEGMENT = -308;
inline constexpr int32_t CMP_ERR_REDUCE = -395;
inline constexpr int32_t CMP_ERR_CODER = -397;
inline constexpr int32_t CMP_ERR_PAGE_RECORD = -399;
inline constexpr int32_t CMP_ERR_MEMORY = -1010;

// Descriptor format of a mask handed to the item writer: 1 bit a pixel with a 2-entry palette.
inline constexpr uint32_t CMP_FMT_MASK = 385;

// ---------------------------------------------------------------------------------------------
// Boxes and bits.

struct CMP_BOX {
  int32_t x, y, w, h;  // pixels; x + w <= image width, y + h <= image height
};

// The record's box clipped to the image; false when none of it lies on the image.
inline bool CMP_recordBox(const uint8_t* record, const CMP_IMAGE* image, CMP_BOX* box) {
  const int32_t x = rdLe16(record + DAOF_R_X), y = rdLe16(record + DAOF_R_Y);
  int32_t w = rdLe16(record + DAOF_R_WIDTH), h = rdLe16(record + DAOF_R_HEIGHT);
  *box = CMP_BOX{x, y, 0, 0};
  if (!image || x >= image->width || y >= image->height || w < 1 || h < 1) return false;
  if (w > image->width - x) w = image->width - x;
  if (h > image->height - y) h = image->height - y;
  box->w = w;
  box->h = h;
  return true;
}

inline uint8_t* CMP_row(const CMP_IMAGE* image, int32_t y) {
  return image->pixels + static_cast<int64_t>(y) * image->stride;
}
inline int32_t CMP_bit(const CMP_IMAGE* image, int32_t x, int32_t y) {
  return (CMP_row(image, y)[x >> 3] >> (7 - (x & 7))) & 1;
}
inline void CMP_setBit(const CMP_IMAGE* image, int32_t x, int32_t y, int32_t ink) {
  uint8_t* b = CMP_row(image, y) + (x >> 3);
  const uint8_t m = static_cast<uint8_t>(0x80u >> (x & 7));
  *b = ink ? static_cast<uint8_t>(*b | m) : static_cast<uint8_t>(*b & ~m);
}
// Masks of the first and last byte of a span of bits x .. x + w - 1.
inline uint8_t CMP_headMask(int32_t x) { return static_cast<uint8_t>(0xFFu >> (x & 7)); }
inline uint8_t CMP_tailMask(int32_t last) {
  return static_cast<uint8_t>(0x7F80u >> (last & 7));
}

// A bilevel image record that is usable: pixels, a stride that holds its rows, a sane size.
inline bool CMP_bilevelUsable(const CMP_IMAGE* image) {
  return image && image->pixels && image->width > 0 && image->height > 0 &&
         image->stride >= (image->width + 7) / 8 && image->dpi > 0;
}
inline bool CMP_pageUsable(const CMP_IMAGE* image) {
  if (!image || !image->pixels || image->width <= 0 || image->height <= 0 || image->dpi <= 0)
    return false;
  const int64_t bpp = image->code == CMP_CODE_RGB ? 3 : image->code == CMP_CODE_GREY ? 1 : 0;
  return bpp != 0 && image->stride >= bpp * image->width;
}

// Records of the DAOF lie inside its used bytes, which lie inside room; the record count.
inline bool CMP_daofRecords(const uint8_t* daof, uint64_t room, uint32_t* count) {
  *count = 0;
  if (!daof || room < DAOF_HEADER_BYTES) return false;
  const uint64_t used = DAOF_used(daof);
  const uint32_t n = DAOF_count(daof);
  if (used > room || DAOF_recordsEnd(n) > used) return false;
  *count = n;
  return true;
}

// A dropped region: figure kind, no status, its kind-specific bytes cleared; its box stays.
inline void CMP_dropRegion(uint8_t* record) {
  wrLe16(record + DAOF_R_KIND, DAOF_KIND_FIGURE);
  record[DAOF_R_COLOUR_STATUS] = CMP_STATUS_NONE;
  std::memset(record + DAOF_R_SPECIFIC, 0, DAOF_RECORD_BYTES - DAOF_R_SPECIFIC);
}

// Appends an empty 16-byte link at the DAOF's used end and hooks it at the end of the record's
// chain; *link is its offset, *hook the offset of the word it was hooked into. -101 when used
// exceeds room - 16; -1 for a chain that leaves the used bytes.
int32_t CMP_appendLink(uint8_t* daof, uint64_t room, uint8_t* record, uint32_t* link,
                       uint32_t* hook);

// ---------------------------------------------------------------------------------------------
// Step 1: region screening (cmp_screen.cpp) and the edge smoother (cmp_smooth.cpp).

int32_t CMP_countInkPixels(const CMP_IMAGE* bilevel, int32_t x, int32_t y, int32_t width,
                           int32_t height, int32_t* ink);
int32_t CMP_testRegion(const CMP_IMAGE* bilevel, const uint8_t* record);

struct CMP_SMOOTHWORK {
  uint8_t* rows;     // 8 ring rows of rowBytes, one byte a pixel, non-zero = ink
  int32_t rowBytes;  // L
  int32_t size;      // 8 L
};
CMP_SMOOTHWORK* CMP_allocSmoothWork(int32_t imageWidth);
void CMP_freeSmoothWork(CMP_SMOOTHWORK* work);
// 0; -3 no pixels; -2 stride below 1; -4 a corner outside the image or the box larger than it;
// -5 fewer than 5 rows; -1 the box wider than the ring rows. Nothing is changed on a failure.
int32_t CMP_smoothEdges(CMP_SMOOTHWORK* work, const CMP_IMAGE* image, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1);

// ---------------------------------------------------------------------------------------------
// Step 2: character boxes (cmp_segment.cpp).
//
// CMP_CHARBOXES in the work buffer (offsets from the list start):
//   0 u32 size (28 + 16 lines + 24 characters)   6 u16 lines   10..17 u16 x, y, width, height
//   of the union of the character boxes   18 u16 extra 4-byte words per character entry (0)
//   28 line entries of 16 bytes (u16 characters)   then character entries of 24 bytes:
//   u16 x, y, width, height; 21 u8 colour number (0 none, 1..8); 23 u8 flags (bit 0 removed,
//   bit 1 last of its line)
inline constexpr uint32_t CMP_CB_HEAD_BYTES = 28;
inline constexpr uint32_t CMP_CB_LINE_BYTES = 16;
inline constexpr uint32_t CMP_CB_CHAR_BYTES = 24;
inline constexpr uint32_t CMP_CB_LINES = 6;
inline constexpr uint32_t CMP_CB_UNION = 10;
inline constexpr uint32_t CMP_CB_EXTRA = 18;
inline constexpr uint32_t CMP_CE_COLOUR = 21;
inline constexpr uint32_t CMP_CE_FLAGS = 23;
inline constexpr uint8_t CMP_CE_REMOVED = 0x1;
inline constexpr uint8_t CMP_CE_LAST = 0x2;
inline constexpr uint32_t CMP_WORK_HEAD_BYTES = 16;

struct CMP_SEGCTX {
  SEG_IMAGE image;
  SEG_OPTIONS options;
  SEG_THRESHOLDS thresholds;
  SEG_AREA* area;
  uint64_t areaBytes;
  SEG_LINEBUF lines;
  uint64_t totalBytes;
};

int32_t CMP_cutRegion(CMP_SEGCTX* ctx, uint8_t* work, uint64_t capacity, const CMP_IMAGE* bilevel,
                      uint8_t* record, uint8_t direction);
void CMP_trimLineEnds(const CMP_IMAGE* bilevel, const CMP_BOX& region, SEG_LINE* line,
                      uint8_t direction);
int32_t CMP_inkCrossesRow(const CMP_IMAGE* bilevel, const SEG_CHAR* c, int32_t row);

// The list of a record (its offset in bytes 32..35 checked against the work buffer), or null.
uint8_t* CMP_charBoxes(void* work, const uint8_t* record);
inline uint32_t CMP_entryBytes(const uint8_t* list) {
  return CMP_CB_CHAR_BYTES + 4u * rdLe16(list + CMP_CB_EXTRA);
}

// ---------------------------------------------------------------------------------------------
// Step 3: text colours (cmc_assign.cpp, cmc_screen.cpp, cmc_colours.cpp, cmc_fill.cpp).

inline constexpr uint16_t CMC_NO_COLOUR = 65535;
inline constexpr uint32_t CMC_MAX_COLOURS = 8;
inline constexpr uint32_t CMC_MAX_CLUSTERS = 9;

// Exclusion reasons of a component (0 valid).
inline constexpr uint32_t CMC_R_SPREAD = 1;      // region of widely spread sizes; also textured
inline constexpr uint32_t CMC_R_SMALL = 2;
inline constexpr uint32_t CMC_R_MIXED_LINE = 3;
inline constexpr uint32_t CMC_R_CHROMA = 10;
inline constexpr uint32_t CMC_R_COMPLEX = 12;
inline constexpr uint32_t CMC_R_LABELS = 13;
inline constexpr uint32_t CMC_R_FILLED_WIDE = 14;
inline constexpr uint32_t CMC_R_LONG_RUNS = 15;
inline constexpr uint32_t CMC_R_FILLED_LARGE = 16;
inline constexpr uint32_t CMC_R_GRADED = 21;
inline constexpr uint32_t CMC_R_NO_INTERIOR = 22;

struct CMC_NODE {
  CMC_NODE* prev;
  CMC_NODE* next;
  CMC_NODE* parent;
  CMC_NODE* child;
  uint32_t count;   // children of the root, characters of a line
  uint8_t* entry;   // line or character entry of the CMP_CHARBOXES
  uint32_t type;    // 1 character, 2 line, 0 root
};
inline constexpr uint32_t CMC_NODE_CHAR = 1;
inline constexpr uint32_t CMC_NODE_LINE = 2;

struct CMC_TREE {
  CMC_NODE* root;
  CMC_NODE* nodes;  // root first, then lines each followed by its characters
  uint32_t nodeCount;
  uint32_t entryBytes;
};

struct CMC_LINESTAT;

struct CMC_COMPONENT {
  CMC_NODE* node;
  uint32_t index;
  int32_t x, y, w, h, area;
  uint32_t reason;
  int32_t cbVariance, crVariance;
  uint32_t interior;
  int32_t fill;      // ink pixels x 100 / area
  int32_t contours;
  int32_t covariance;
  int16_t r, g, b, Y, cb, cr;
  uint16_t colour;   // 1..8, CMC_NO_COLOUR
  uint32_t weight;   // sampled pixels, at most 255
  CMC_LINESTAT* line;
};

struct CMC_LINESTAT {
  uint32_t index;
  uint32_t chars;
  int32_t meanW, meanH, meanArea;
  uint32_t first;
  int32_t last;      // -1 none
};

struct CMC_CLUSTER {
  uint16_t Y;
  int16_t seedCb, seedCr;
  int16_t meanCb, meanCr;
  uint16_t count;
  uint32_t weight;
  uint16_t colour;
};

struct CMC_RESULTCOLOUR {
  int16_t Y, cb, cr, r, g, b;
};

struct CMC_CHROMAHIST {
  uint32_t total;
  uint32_t bins[32][32];
  int32_t rowLo, rowHi, colLo, colHi;
};

struct CMC_CTX {
  const CMP_IMAGE* bilevel;
  const CMP_IMAGE* page;
  uint8_t* record;
  CMC_TREE* tree;
  uint8_t* scratch;
  uint64_t scratchBytes;
  CMC_CHROMAHIST hist;
  CMC_COMPONENT* comps;
  CMC_LINESTAT* lines;
  int32_t compCount;
  int32_t validCount;
  int32_t lineCount;
  int32_t clusterCount;
  int32_t colourCount;
  int32_t unassigned;
  CMC_RESULTCOLOUR colours[CMC_MAX_COLOURS];  // colour numbers 1..8 at 0..7
};

inline bool CMC_reverse(const uint8_t* record) { return record[DAOF_R_TEXT_REVERSE] & 1; }
inline bool CMC_halfPage(const CMC_CTX* ctx) { return ctx->page->dpi != ctx->bilevel->dpi; }
inline void CMC_exclude(CMC_CTX* ctx, CMC_COMPONENT* c, uint32_t reason) {
  if (c->reason == 0) --ctx->validCount;
  c->reason = reason;
}
// Page pixel under bilevel pixel (x, y): the same position, or (x / 2, y / 2) at half the dpi;
// clamped to the page so an odd bilevel width or height never reads past a row.
inline const uint8_t* CMC_pagePixel(const CMP_IMAGE* page, int32_t x, int32_t y, bool half) {
  if (half) {
    x >>= 1;
    y >>= 1;
  }
  if (x >= page->width) x = page->width - 1;
  if (y >= page->height) y = page->height - 1;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  const int32_t bpp = page->code == CMP_CODE_RGB ? 3 : 1;
  return CMP_row(page, y) + static_cast<int64_t>(x) * bpp;
}

CMC_TREE* CMC_buildCharTree(uint8_t* list, int32_t* error);
void CMC_freeTree(CMC_TREE* tree);
void CMC_removeNode(CMC_NODE* node);
int32_t CMC_collectComponents(CMC_CTX* ctx, CMC_TREE* tree);
int32_t CMC_measureComponents(CMC_CTX* ctx, uint8_t* record);
int32_t CMC_keepTextPixels(CMC_CTX* ctx);
int32_t CMC_unifyColours(uint8_t* daof, uint32_t colourCode);
int32_t CMC_countInk(const CMP_IMAGE* image, int32_t x, int32_t y, int32_t w, int32_t h);
void CMC_clearBox(const CMP_IMAGE* image, int32_t x, int32_t y, int32_t w, int32_t h);

// Component screening (cmc_screen.cpp).
int32_t CMC_screenRegionShape(CMC_CTX* ctx, const uint8_t* record, uint8_t* scratch);
int32_t CMC_histVariance(const uint32_t* histogram, uint32_t count);
int32_t CMC_screenComponent(CMC_CTX* ctx, uint8_t* scratch, CMC_COMPONENT* c);
void CMC_chromaVariance(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, CMC_COMPONENT* c,
                        uint8_t* scratch);
void CMC_applyMixedLineRule(CMC_CTX* ctx);
void CMC_markComplexComponents(CMC_CTX* ctx);
int32_t CMC_countContours(const uint8_t* bits, int32_t stride, int32_t x, int32_t y, int32_t width,
                          int32_t height, int16_t* labels, int32_t capacity);
void CMC_unpackBits(uint8_t* out, const uint8_t* row, int32_t firstByte, int32_t lastByte,
                    int32_t firstBit, int32_t lastBit);

// Colour sampling and clustering (cmc_colours.cpp).
int32_t CMC_estimateColours(CMC_CTX* ctx);
void CMC_interiorMask(const uint8_t* bits, int32_t stride, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint8_t* out);
int32_t CMC_testSolidTexture(const CMC_COMPONENT* c, const CMP_IMAGE* bilevel,
                             const CMP_IMAGE* page, bool half);
void CMC_chromaCovariance(CMC_COMPONENT* c, const CMC_CHROMAHIST* hist, uint32_t count);
int32_t CMC_gatherNeutral(CMC_CTX* ctx, CMC_CLUSTER* first, uint32_t colourCode);
int32_t CMC_clusterChroma(CMC_CTX* ctx, CMC_CLUSTER* clusters);
void CMC_refineCluster(CMC_CTX* ctx, CMC_CLUSTER* cluster);
int32_t CMC_checkColourUse(const CMC_CTX* ctx);
void CMC_finishColours(CMC_CTX* ctx, const CMC_CLUSTER* clusters, bool neutral);
void CMC_toLumaChroma(int32_t r, int32_t g, int32_t b, int16_t* Y, int16_t* cb, int16_t* cr);
void CMC_toRgb(int32_t Y, int32_t cb, int32_t cr, int16_t* r, int16_t* g, int16_t* b);

// Fill colour (cmc_fill.cpp). out: blue, green, red.
int32_t CMC_estimateFillColour(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, uint8_t* record,
                               int32_t validCount);
int32_t CMC_fillColourSameRes(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, int32_t x0,
                              int32_t y0, int32_t w, int32_t h, uint8_t out[3]);
int32_t CMC_fillColourLarge(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, int32_t x0, int32_t y0,
                            int32_t w, int32_t h, uint8_t out[3]);
int32_t CMC_fillColourSmall(const CMP_IMAGE* page, const CMP_IMAGE* bilevel, int32_t x0, int32_t y0,
                            int32_t w, int32_t h, uint8_t out[3]);
// A box aligned to whole 2 x 2 cells for a page at half the bilevel dpi (x0, y0 even, w, h even);
// false when nothing is left.
bool CMP_alignHalfBox(const CMP_IMAGE* bilevel, const CMP_BOX& box, CMP_BOX* aligned);

// Ink near a pixel, the neighbourhood rule shared by the fill colour and the painting-out: rows
// above and below the box repeat its first and last row, columns outside it are white. For each
// pixel of row y of the box, out[i] (i = 0 .. w - 1) becomes 1 when its 3 x 3 neighbourhood holds
// ink. CMP_nearInkHalf: for page row Y of a box aligned to 2 x 2 cells, out[i] for page columns
// x / 2 + i becomes 1 when the 4 x 4 bilevel window (columns 2X - 1 .. 2X + 2, rows 2Y - 1 ..
// 2Y + 2) holds ink.
void CMP_nearInk(const CMP_IMAGE* bilevel, const CMP_BOX& box, int32_t y, uint8_t* out);
void CMP_nearInkHalf(const CMP_IMAGE* bilevel, const CMP_BOX& box, int32_t Y, uint8_t* out);

// ---------------------------------------------------------------------------------------------
// Step 4: masks (cmp_masks.cpp) and painting-out (cmp_paint.cpp).

int32_t CMP_buildRegionMasks(uint8_t* daof, uint64_t room, void* work, const CMP_IMAGE* mask,
                             uint8_t* record, const uint32_t* options);
int32_t CMP_buildMergedMask(uint8_t* daof, uint64_t room, void* work, const CMP_IMAGE* mask,
                            uint8_t* record, const uint32_t* options);
void CMP_drawCharBoxes(const CMP_IMAGE* mask, const CMP_BOX& region, const uint8_t* entries,
                       uint32_t count, uint32_t entryBytes, uint32_t colour, uint8_t* out,
                       int32_t outStride, int32_t outRows, int32_t scale);
int32_t CMP_writeMaskItem(uint8_t* daof, uint64_t room, int32_t x, uint32_t link,
                          const IMGDESC* mask);
int32_t CMP_paintOut(uint8_t* daof, const CMP_IMAGE* page, const CMP_IMAGE* reference,
                     const uint32_t* options);
void CMP_paintOutSameRes(const CMP_IMAGE* page, const CMP_IMAGE* reference, const CMP_BOX& box,
                         const uint8_t rgb[3]);
void CMP_paintOutHalfRes(const CMP_IMAGE* page, const CMP_IMAGE* reference, const CMP_BOX& box,
                         const uint8_t rgb[3]);

// ---------------------------------------------------------------------------------------------
// Step 5: background (cmp_background.cpp).

int32_t CMP_reduceImage(const CMP_IMAGE* source, CMP_IMAGE* out, int32_t targetDpi);
void CMP_reduceGray(const CMP_IMAGE* source, CMP_IMAGE* out, int32_t factor);
void CMP_reduceRgb(const CMP_IMAGE* source, CMP_IMAGE* out, int32_t factor);
void CMP_halveRgbInPlace(const CMP_IMAGE* source, CMP_IMAGE* out);
