// compose/cmp_segment.cpp: step 2 of the compact composer: every text region of the DAOF is cut
// into lines and character boxes by the segmentation engine, run on the bilevel page image; the
// boxes of a region go as one CMP_CHARBOXES list into the composer's work buffer (CMP_WORK) and
// the record keeps its offset (bytes 32..35). A character at a line end that the engine cut out
// of a larger blob of ink (the ink runs on across its outer edge) is removed first.
//
// Functions: CMP_segmentRegions, CMP_cutRegion, CMP_trimLineEnds, CMP_inkCrossesRow,
// CMP_charBoxes.
#include <cstdlib>

#include "compose/cmp_stages.h"

namespace {

// A kind taken as it stands besides those DAOF_isText accepts; CMP_segmentRegions lets both
// through to the same cutting.
inline constexpr uint32_t kRegionKindArea = 11;  // an inner area of a box, segmented as text

// Some row of the character has ink at both columns a and a - 1.
bool inkAcrossColumn(const CMP_IMAGE* bilevel, const SEG_CHAR* c, int32_t a) {
  // Column a is read together with a - 1, so column 0 has no left neighbour to test, and a box
  // ending at the image's right edge has no column a.
  if (a < 1 || a >= bilevel->width) return false;
  for (int32_t y = c->y; y < c->y + c->height && y < bilevel->height; ++y)
    if (CMP_bit(bilevel, a, y) && CMP_bit(bilevel, a - 1, y)) return true;
  return false;
}

// One zeroed allocation holds the context and, right behind it, the line buffer, so a single free
// of the context releases both. The area is only referenced and has to be released separately.
// Null when the allocation fails.
CMP_SEGCTX* makeContext(const CMP_IMAGE* bilevel, SEG_AREA* area, uint64_t areaBytes) {
  SEG_IMAGE image{bilevel->pixels, bilevel->stride, bilevel->width, bilevel->height, bilevel->dpi};
  const uint64_t projection = SEG_projectionSize(&image);
  const uint64_t total = sizeof(CMP_SEGCTX) + projection;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, total));
  if (!block) return nullptr;
  CMP_SEGCTX* ctx = reinterpret_cast<CMP_SEGCTX*>(block);
  ctx->image = image;
  // Every option byte starts as 1, and the assignments below replace individual fields, so they
  // must come after this. CMP_cutRegion sets orientation again for each region.
  std::memset(&ctx->options, 1, sizeof ctx->options);
  ctx->options.orientation = 0;
  ctx->options.extraWords = 255;
  ctx->options.cutter = 255;
  ctx->options.minSize = 0;
  ctx->options.maxSize = 0;
  ctx->area = area;
  ctx->areaBytes = areaBytes;
  ctx->lines = SEG_LINEBUF{block + sizeof(CMP_SEGCTX), 0, projection};
  ctx->totalBytes = total;
  return ctx;
}

// Line finding and cutting of the region set in the area; the number of characters found.
uint32_t findCharacters(SEG_AREA* area) {
  uint32_t total = 0;
  for (;;) {
    SEG_LINE* line = SEG_findNextLine(area);
    if (!line) {
      // A failed join costs only that line, and the search goes on. A null line with another
      // status ends the search.
      if (SEG_lastStatus(area) == SEG_JOIN_FAILED) continue;
      return total;
    }
    if (SEG_cutLine(line, 0)) {
      total += line->charCount;
      continue;
    }
    // The status is fetched before the node is deleted. Noise or nothing found skips just this
    // line; another status stops the search but keeps the lines already cut in the area.
    const int32_t status = SEG_lastStatus(area);
    SEG_deleteNode(line);
    if (status != SEG_NOISE && status != SEG_NOTHING) return total;
  }
}

// Trims every line's ends and deletes the lines left empty; counts lines and characters.
void trimLines(SEG_AREA* area, const CMP_IMAGE* bilevel, const CMP_BOX& region, uint8_t direction,
               uint32_t* lines, uint32_t* chars) {
  *lines = *chars = 0;
  for (SEG_LINE* line = SEG_firstLine(area); line;) {
    // The successor is taken first because the current line may be deleted below.
    SEG_LINE* next = SEG_nextLine(line);
    CMP_trimLineEnds(bilevel, region, line, direction);
    uint32_t n = 0;
    for (SEG_CHAR* c = SEG_firstChar(line); c; c = SEG_nextChar(c)) ++n;
    if (n == 0) {
      SEG_deleteNode(line);
    } else {
      ++*lines;
      *chars += n;
    }
    line = next;
  }
}

void writeList(uint8_t* list, uint32_t size, SEG_AREA* area, const CMP_BOX& region,
               uint32_t lines) {
  // Clears everything behind the size word, so fields not written here, such as the extra-word
  // count, the colour numbers and the flags, read as 0. The size itself is written last.
  std::memset(list + 4, 0, size - 4);
  wrLe16(list + CMP_CB_LINES, static_cast<uint16_t>(lines));
  uint8_t* lineEntry = list + CMP_CB_HEAD_BYTES;
  // Character entries start behind the complete line table: with 2 lines the first one lies at 28
  // + 2 x 16 = 60.
  uint8_t* entry = lineEntry + CMP_CB_LINE_BYTES * lines;
  // The union starts inverted, its minimum at the region's far edges and its maximum at 0, so the
  // first characters set it. This needs at least one character, which CMP_cutRegion ensures. Boxes
  // covering columns 100..119 and 130..149 give x 100 and width 50.
  int32_t x0 = region.x + region.w, y0 = region.y + region.h, x1 = 0, y1 = 0;
  for (SEG_LINE* line = SEG_firstLine(area); line; line = SEG_nextLine(line)) {
    uint16_t n = 0;
    for (SEG_CHAR* c = SEG_firstChar(line); c; c = SEG_nextChar(c), ++n) {
      wrLe16(entry + 0, c->x);
      wrLe16(entry + 2, c->y);
      wrLe16(entry + 4, c->width);
      wrLe16(entry + 6, c->height);
      entry += CMP_CB_CHAR_BYTES;
      if (c->x < x0) x0 = c->x;
      if (c->y < y0) y0 = c->y;
      if (c->x + c->width - 1 > x1) x1 = c->x + c->width - 1;
      if (c->y + c->height - 1 > y1) y1 = c->y + c->height - 1;
    }
    wrLe16(lineEntry, n);
    lineEntry += CMP_CB_LINE_BYTES;
  }
  wrLe16(list + CMP_CB_UNION + 0, static_cast<uint16_t>(x0));
  wrLe16(list + CMP_CB_UNION + 2, static_cast<uint16_t>(y0));
  wrLe16(list + CMP_CB_UNION + 4, static_cast<uint16_t>(x1 - x0 + 1));
  wrLe16(list + CMP_CB_UNION + 6, static_cast<uint16_t>(y1 - y0 + 1));
  wrLe32(list, size);
}

}  // namespace

// Tests whether ink passes straight through the border between row - 1 and row within the
// character's columns; pixels that touch only diagonally do not count. Row 0 and rows past the
// image give 0.
int32_t CMP_inkCrossesRow(const CMP_IMAGE* bilevel, const SEG_CHAR* c, int32_t row) {
  if (row < 1 || row >= bilevel->height) return 0;
  for (int32_t x = c->x; x < c->x + c->width && x < bilevel->width; ++x)
    if (CMP_bit(bilevel, x, row) && CMP_bit(bilevel, x, row - 1)) return 1;
  return 0;
}

// Removes at most one character at each end of the line. An end lying on the region's own edge is
// kept. For horizontal text the cut must also fall on a multiple of 8: a first character at x 64
// in a region starting at 40 goes if some row has ink at both 63 and 64. Vertical text has no such
// alignment condition.
void CMP_trimLineEnds(const CMP_IMAGE* bilevel, const CMP_BOX& region, SEG_LINE* line,
                      uint8_t direction) {
  const bool horizontal = direction == 1;
  if (SEG_CHAR* first = SEG_firstChar(line)) {
    const bool cut = horizontal ? first->x > region.x && first->x % 8 == 0 &&
                                      inkAcrossColumn(bilevel, first, first->x)
                                : first->y > region.y && CMP_inkCrossesRow(bilevel, first, first->y);
    if (cut) SEG_deleteNode(first);
  }
  // Looked up only after the first character was handled, so a line whose single character was
  // just deleted yields null here, while a surviving single character is tested at its other end
  // too.
  if (SEG_CHAR* last = SEG_lastChar(line)) {
    bool cut;
    if (horizontal) {
      // First column past the character: x 50 and width 14 give 64, so columns 63 and 64 are
      // compared.
      const int32_t e = last->x + last->width;
      cut = e < region.x + region.w && e % 8 == 0 && inkAcrossColumn(bilevel, last, e);
    } else {
      const int32_t e = last->y + last->height;
      cut = e < region.y + region.h && CMP_inkCrossesRow(bilevel, last, e);
    }
    if (cut) SEG_deleteNode(last);
  }
}

// Returns the number of characters kept, 0 for a region without any, or a negative code. The
// buffer's used word advances only once the list is complete, so after a failure the next region
// starts at the same offset.
int32_t CMP_cutRegion(CMP_SEGCTX* ctx, uint8_t* work, uint64_t capacity, const CMP_IMAGE* bilevel,
                      uint8_t* record, uint8_t direction) {
  const uint64_t used = rdLe32(work);
  if (used + 4 >= capacity) return CMP_ERR_CLEANUP;
  wrLe32(work + used, 0);
  CMP_BOX region;
  if (!CMP_recordBox(record, bilevel, &region)) return CMP_ERR_SEGMENT;
  ctx->options.orientation = direction == 1 ? 0 : 1;
  const SEG_RECT rect{region.x, region.y, region.w, region.h};
  if (SEG_setRegion(ctx->area, &ctx->image, &rect, &ctx->options, &ctx->thresholds) != 0)
    return CMP_ERR_SEGMENT;
  // The line buffer is shared by all regions and starts empty for each.
  ctx->lines.used = 0;
  if (SEG_startLines(ctx->area, &ctx->lines, 1) != 0) return CMP_ERR_SEGMENT;
  findCharacters(ctx->area);
  uint32_t lines = 0, chars = 0;
  trimLines(ctx->area, bilevel, region, direction, &lines, &chars);
  // Not a failure: no list is added and the caller leaves the region's kind alone. From
  // SEG_startLines on, each exit has to pass through SEG_endLines.
  if (chars == 0) {
    SEG_endLines(ctx->area);
    return 0;
  }
  // Calculated in 64 bits before the capacity check; 2 lines with 10 characters need 28 + 32 + 240
  // = 300 bytes. The line limit below comes from the list's 16-bit line field.
  const uint64_t size = CMP_CB_HEAD_BYTES + uint64_t{CMP_CB_LINE_BYTES} * lines +
                        uint64_t{CMP_CB_CHAR_BYTES} * chars;
  if (used + size >= capacity || lines > 0xFFFF) {
    SEG_endLines(ctx->area);
    return CMP_ERR_FULL;
  }
  writeList(work + used, static_cast<uint32_t>(size), ctx->area, region, lines);
  wrLe32(record + DAOF_R_TEXT_CHARBOXES, static_cast<uint32_t>(used));
  wrLe32(work, static_cast<uint32_t>(used + size));
  SEG_endLines(ctx->area);
  return static_cast<int32_t>(chars);
}

int32_t CMP_segmentRegions(uint8_t* daof, uint64_t room, const CMP_IMAGE* bilevel, void* work) {
  uint32_t count = 0;
  // An empty DAOF is refused too, and its used bytes must stay strictly below room.
  if (!CMP_daofRecords(daof, room, &count) || DAOF_used(daof) >= room || count == 0 || !work)
    return CMP_ERR_DAOF;
  if (!CMP_bilevelUsable(bilevel)) return CMP_ERR_NO_PIXELS;
  uint8_t* w = static_cast<uint8_t*>(work);
  std::memset(w, 0, CMP_WORK_HEAD_BYTES);
  // The used word counts the head itself, so the first list lies at offset 16 and a smaller offset
  // in a record means that it has no list.
  wrLe32(w, CMP_WORK_HEAD_BYTES);
  const uint64_t areaBytes = SEG_areaSize(-1, -1, -1, -1);
  SEG_AREA* area = SEG_createArea(areaBytes);
  if (!area) return CMP_ERR_MEMORY;
  CMP_SEGCTX* ctx = makeContext(bilevel, area, areaBytes);
  if (!ctx) {
    SEG_releaseArea(area);
    return CMP_ERR_MEMORY;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    const uint16_t kind = DAOF_kind(r);
    if (!DAOF_isText(kind) && kind != kRegionKindArea) continue;
    // A failing region becomes a figure and the loop continues, so the call still returns CMP_OK.
    if (CMP_cutRegion(ctx, w, CMP_WORK_BYTES, bilevel, r, r[DAOF_R_TEXT_DIRECTION]) < 0)
      CMP_dropRegion(r);
  }
  // The area was given pointers into ctx, so it is released before that block.
  SEG_releaseArea(area);
  std::free(ctx);
  return CMP_OK;
}

// Checks the stored offset in stages: the fixed head must lie inside the used bytes before size
// and line count are read from it, then the size must cover the line table and end within the used
// bytes. The pointer returned points into the work buffer and is not to be freed.
uint8_t* CMP_charBoxes(void* work, const uint8_t* record) {
  uint8_t* w = static_cast<uint8_t*>(work);
  const uint32_t off = rdLe32(record + DAOF_R_TEXT_CHARBOXES);
  if (!w || off < CMP_WORK_HEAD_BYTES) return nullptr;
  const uint64_t used = rdLe32(w);
  if (used > CMP_WORK_BYTES || uint64_t{off} + CMP_CB_HEAD_BYTES > used) return nullptr;
  uint8_t* list = w + off;
  const uint64_t size = rdLe32(list);
  const uint64_t lines = rdLe16(list + CMP_CB_LINES);
  if (size < CMP_CB_HEAD_BYTES + CMP_CB_LINE_BYTES * lines || off + size > used) return nullptr;
  return list;
}
