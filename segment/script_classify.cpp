// segment/script_classify.cpp: the script classifier's page pass: lists the horizontal text
// regions of a DAOF, segments each one into lines and character boxes with the segmentation
// engine, has it measured (script_measure.cpp), turns the flags into a class code, and lets the
// page vote settle the undecided regions; the engine byte of each text record ends as 1
// (Latin-like, second engine) or 2 (CJK-like, first engine).
//
//   SCR_classifyRegions     DAOF in, engine bytes out
//   SCR_markAllText         one engine byte for every text record
//   SCR_classifyHorizontal  class codes for a list of rectangles
//   SCR_classCode, SCR_pageVote, SCR_engineOf   flags to codes, codes to engine bytes
//   SCR_openSegmentation, SCR_startRegion, SCR_collectLines, SCR_fillLines, SCR_fillChars,
//   SCR_endRegion, SCR_closeSegmentation       the segmentation glue
//   SCR_allocWork, SCR_freeWork
//
// Class codes (engine bytes between the two passes): 0 nothing measured; base 1 CJK-like, 2
// Latin-like, 3 undecided by edge alignment, +8 decided by a single line, +16 some lines set
// aside; 5 CJK-like by shape or strokes; 32 not horizontal.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "layout/daof.h"
#include "segment/script_internal.h"

namespace {

inline constexpr uint8_t SCR_CODE_NONE = 0;
inline constexpr uint8_t SCR_CODE_SHAPE = 5;
inline constexpr uint8_t SCR_CODE_VERTICAL = 32;
inline constexpr int32_t SCR_STRIP_COLUMNS_PX = 250;  // region width per fixed strip
inline constexpr int32_t SCR_FIND_CALLS_MAX = 1 << 20;  // bounds the "call again" answers

bool imageOk(const SEG_IMAGE* im) {
  if (!im || !im->bits || im->stride < 1 || im->width < 1 || im->height < 1 || im->dpi < 1) return false;
  const int64_t bitsPerRow = 8 * int64_t(im->stride);
  return im->width <= bitsPerRow && bitsPerRow <= 32767 && im->height <= 32767;
}

}  // namespace

uint8_t SCR_classCode(uint32_t f) {
  if (f & SCR_F_NO_TYPICAL) return SCR_CODE_NONE;
  if (f & (SCR_F_SQUARE | SCR_F_COMPLEX)) return SCR_CODE_SHAPE;
  const uint8_t extra = uint8_t(((f & (SCR_F_UNUSABLE | SCR_F_ATYPICAL)) ? 16 : 0) |
                                ((f & SCR_F_SINGLE_LINE) ? 8 : 0));
  if (f & SCR_F_CJK) return uint8_t(1 | extra);
  return uint8_t(((f & SCR_F_LATIN) ? 2 : 3) | extra);
}

uint8_t SCR_pageVote(const uint8_t* codes, int32_t count) {
  bool cjk = false, latin = false;
  for (int32_t i = 0; i < count; ++i) {
    cjk = cjk || codes[i] == 1 || codes[i] == 5 || codes[i] == 17;
    latin = latin || codes[i] == 2;
  }
  return cjk ? 1 : latin ? 2 : 1;
}

uint8_t SCR_engineOf(uint8_t code, uint8_t vote) {
  switch (code) {
    case 2: case 10: case 18: return SCR_ENGINE_LATIN;
    case 3: case 11: case 19: return vote == 2 ? SCR_ENGINE_LATIN : SCR_ENGINE_CJK;
    default: return SCR_ENGINE_CJK;
  }
}

int32_t SCR_openSegmentation(const SEG_IMAGE* image, SEG_LINEBUF* buffer, SEG_AREA** area) {
  *area = SEG_createArea(SEG_areaSize(-1, -1, -1, 0));
  const uint64_t size = SEG_projectionSize(image);
  *buffer = SEG_LINEBUF{static_cast<uint8_t*>(std::malloc(size_t(size))), 0, size};
  if (*area && buffer->buffer) return 1;
  std::free(buffer->buffer);
  SEG_releaseArea(*area);
  *buffer = SEG_LINEBUF{}, *area = nullptr;
  return -1;
}

int32_t SCR_closeSegmentation(SEG_LINEBUF* buffer, SEG_AREA* area) {
  // A region that failed before line finding started leaves nothing to end.
  const int32_t ended = SEG_lastStatus(area) == SEG_ERR_NOT_STARTED ? 0 : SEG_endLines(area);
  std::free(buffer->buffer);
  *buffer = SEG_LINEBUF{};
  SEG_releaseArea(area);
  return ended == 0 ? 1 : -1;
}

int32_t SCR_startRegion(const SEG_IMAGE* image, const SEG_LINEBUF* buffer, SEG_AREA* area,
                        const SEG_RECT* rect, uint8_t orientation) {
  SEG_OPTIONS options{};
  options.orientation = orientation;
  // Clamped before narrowing: a region of 32,000 pixels or more stays at 6 strips.
  options.strips = uint8_t(std::clamp(rect->width / SCR_STRIP_COLUMNS_PX, 1, 6));
  SEG_THRESHOLDS thresholds{};
  if (SEG_setRegion(area, image, rect, &options, &thresholds) != 0) return -1;
  return SEG_startLines(area, buffer, 1) == 0 ? 1 : -1;
}

int32_t SCR_endRegion(SEG_AREA* area) { return SEG_endLines(area) == 0 ? 1 : -1; }

// Finds and cuts the region's lines. A full node space ends the collection with what was
// gathered; "call again" (254) goes on finding; a line that yields no characters is dropped.
int32_t SCR_collectLines(const SEG_IMAGE* image, const SEG_RECT* rect, uint8_t vertical, SEG_AREA* area,
                         SCR_REGION* region, uint8_t rule) {
  *region = SCR_REGION{};
  region->left = uint16_t(rect->x), region->top = uint16_t(rect->y);
  region->right = uint16_t(rect->x + rect->width - 1), region->bottom = uint16_t(rect->y + rect->height - 1);
  region->vertical = vertical, region->rule = rule;
  region->pixels = image->bits, region->stride = image->stride, region->imageHeight = image->height;
  for (int32_t calls = 0; calls < SCR_FIND_CALLS_MAX; ++calls) {
    SEG_LINE* line = SEG_findNextLine(area);
    if (!line) {
      if (SEG_lastStatus(area) == SEG_JOIN_FAILED) continue;
      return 1;  // nothing more, or the node space is full
    }
    const int32_t top = line->crossStart, bottom = line->crossStart + line->thickness - 1;
    if (top < region->top || bottom > region->bottom) return -1;
    if (SEG_cutLine(line, 0)) {
      ++region->lines;
      region->totalChars += std::min<int32_t>(line->charCount, SCR_CHARS_PER_LINE_MAX);
      if (line->charCount < SCR_CHARS_PER_LINE_MAX)
        region->mostChars = std::max<int32_t>(region->mostChars, line->charCount);
      continue;
    }
    const int32_t status = SEG_lastStatus(area);
    SEG_deleteNode(line);  // a partly cut line must not be measured as a whole one
    if (status == SEG_FULL) return 1;
    if (status != SEG_JOIN_FAILED && status != SEG_NOISE && status != SEG_NOTHING) return -1;
  }
  return 1;
}

void SCR_fillChars(SCR_LINE* rec, const SEG_LINE* node, uint8_t vertical) {
  (void)vertical;  // horizontal lines only
  const int32_t h = rec->bottom - rec->top + 1;
  const int32_t tiny = std::min(h / 10, 3), small = std::max(h / 3, 4), flat = std::max(h / 8, 2);
  int32_t n = 0;
  for (const SEG_CHAR* c = SEG_firstChar(node); c && n < SCR_CHARS_PER_LINE_MAX; c = SEG_nextChar(c)) {
    const int32_t w = c->width, ch = c->height;
    if (w < tiny && ch < tiny) continue;
    if (w < 4 && ch < 4 && (w == 1 || ch == 1)) continue;
    SCR_CHAR& r = rec->chars[n];
    r = SCR_CHAR{c->x, c->y, c->x + w - 1, c->y + ch - 1, int16_t(n), 0, SCR_BOX_CHAR};
    if (w <= small && ch <= small) {
      const int32_t k = 100 * w <= 15 * h ? 4 : 3;
      r.type = 2 * w > k * ch ? SCR_BOX_CHAR : SCR_BOX_NARROW;
    }
    if (r.type == SCR_BOX_CHAR && ch <= flat) r.type = SCR_BOX_FLAT;
    ++n;
  }
  rec->charCount = n;
}

int32_t SCR_fillLines(const SEG_IMAGE* image, SEG_AREA* area, SCR_REGION* region) {
  (void)image;
  int32_t made = 0, used = 0;
  for (const SEG_LINE* l = SEG_firstLine(area); l && made < region->lines; l = SEG_nextLine(l)) {
    if (!SEG_firstChar(l)) continue;
    SCR_LINE& rec = region->lineRecs[made];
    rec = SCR_LINE{};
    rec.top = l->crossStart, rec.bottom = l->crossStart + l->thickness - 1;
    rec.chars = region->charRecs + used;
    rec.index = made;
    SCR_fillChars(&rec, l, 0);
    used += rec.charCount;
    rec.left = rec.charCount ? rec.chars[0].left : l->lineStart;
    rec.right = rec.charCount ? rec.chars[rec.charCount - 1].right : l->lineEnd;
    ++made;
  }
  region->lines = made;
  return 1;
}

namespace {

// One region's class code; -1 fails the classification.
int32_t classifyRegion(const SEG_IMAGE* image, const SEG_RECT& rect, const SEG_LINEBUF* buffer,
                       SEG_AREA* area, void* workBuffer, uint64_t workSize, uint8_t* code) {
  if (SCR_startRegion(image, buffer, area, &rect, 0) < 0) return -1;
  SCR_REGION region;
  if (SCR_collectLines(image, &rect, 0, area, &region, 0) < 0) return -1;
  *code = SCR_CODE_NONE;
  if (region.lines == 0 || region.totalChars == 0) return 1;
  SCR_WORK work{};
  if (SCR_allocWork(&region, workBuffer, workSize, &work) < 0) return -1;
  region.lineRecs = work.lines, region.charRecs = work.chars;
  SCR_fillLines(image, area, &region);
  const int32_t f = SCR_measureRegion(&region, &work);
  SCR_freeWork(&work);
  if (f < 0) return -1;
  *code = SCR_classCode(uint32_t(f));
  return 1;
}

}  // namespace

int32_t SCR_allocWork(const SCR_REGION* region, void* buffer, uint64_t size, SCR_WORK* work) {
  *work = SCR_WORK{};
  const int64_t e = std::max(region->right - region->left + 1, region->bottom - region->top + 1) - 1;
  const int64_t b = std::max<int64_t>(e / 8 + 9, region->totalChars);
  const int64_t d = std::max<int64_t>(e + 1, 300);
  auto up8 = [](uint64_t n) { return (n + 7) & ~uint64_t(7); };
  const uint64_t linesBytes = up8(uint64_t(std::max(region->lines, 1)) * sizeof(SCR_LINE));
  const uint64_t charsBytes = up8(uint64_t(std::max(region->totalChars, 1)) * sizeof(SCR_CHAR));
  const uint64_t intsBytes = up8(uint64_t(b) * 4);
  const uint64_t total = linesBytes + charsBytes + 3 * intsBytes + uint64_t(d) * 8 + uint64_t(d);
  uint8_t* p = nullptr;
  if (buffer && size >= total) {
    p = static_cast<uint8_t*>(buffer);
  } else {
    p = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (!p) return -1;
    work->owned = true;
  }
  std::memset(p, 0, size_t(total));
  work->block = p;
  work->lines = reinterpret_cast<SCR_LINE*>(p);
  work->chars = reinterpret_cast<SCR_CHAR*>(p + linesBytes);
  for (int32_t k = 0; k < 3; ++k)
    work->ints[k] = reinterpret_cast<int32_t*>(p + linesBytes + charsBytes + k * intsBytes);
  work->intCount = int32_t(b);
  work->bins = reinterpret_cast<double*>(p + linesBytes + charsBytes + 3 * intsBytes);
  work->marks = p + linesBytes + charsBytes + 3 * intsBytes + uint64_t(d) * 8;
  work->binCount = int32_t(d);
  return 1;
}

void SCR_freeWork(SCR_WORK* work) {
  if (work->owned) std::free(work->block);
  *work = SCR_WORK{};
}

int32_t SCR_classifyHorizontal(const SEG_IMAGE* image, const int32_t* rects, int32_t count,
                               uint8_t* const* engineBytes, void* workBuffer, uint64_t workSize) {
  if (!imageOk(image) || (count > 0 && (!rects || !engineBytes))) return -1;
  SEG_LINEBUF buffer{};
  SEG_AREA* area = nullptr;
  if (SCR_openSegmentation(image, &buffer, &area) < 0) return -1;
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i) {
    const SEG_RECT rect{rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]};
    uint8_t code = SCR_CODE_NONE;
    ok = classifyRegion(image, rect, &buffer, area, workBuffer, workSize, &code) == 1;
    if (ok) *engineBytes[i] = code;
    if (ok && i + 1 < count) ok = SCR_endRegion(area) == 1;
  }
  const bool closed = SCR_closeSegmentation(&buffer, area) == 1;
  return ok && closed ? 0 : -1;
}

int32_t SCR_markAllText(uint8_t* daof, uint8_t value) {
  if (!daof) return 1;
  const uint32_t n = DAOF_count(daof);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    if (DAOF_isText(DAOF_kind(r))) r[DAOF_R_TEXT_ENGINE] = value;
  }
  return 1;
}

int32_t SCR_classifyRegions(const SEG_IMAGE* image, uint8_t* daof) {
  if (!daof || !imageOk(image)) return -1;
  const uint32_t n = DAOF_count(daof);
  if (n == 0) return 1;
  // The records must lie inside the bytes the DAOF says it uses.
  if (DAOF_recordsEnd(n) > DAOF_used(daof)) return -1;
  const uint64_t pointerBytes = (uint64_t(n) * sizeof(uint8_t*) + 15) & ~uint64_t(15);
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(pointerBytes + uint64_t(n) * 16)));
  if (!block) return -1;
  uint8_t** bytes = reinterpret_cast<uint8_t**>(block);
  int32_t* rects = reinterpret_cast<int32_t*>(block + pointerBytes);
  int32_t listed = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    if (!DAOF_isText(DAOF_kind(r))) continue;
    if (r[DAOF_R_TEXT_DIRECTION] != 1) {
      r[DAOF_R_TEXT_ENGINE] = SCR_CODE_VERTICAL;
      continue;
    }
    const int32_t x = rdLe16(r + DAOF_R_X), y = rdLe16(r + DAOF_R_Y);
    const int32_t w = rdLe16(r + DAOF_R_WIDTH), h = rdLe16(r + DAOF_R_HEIGHT);
    if (w == 0 || h == 0 || x + w > image->width || y + h > image->height) {
      std::free(block);
      SCR_markAllText(daof, SCR_ENGINE_CJK);
      return -1;
    }
    bytes[listed] = r + DAOF_R_TEXT_ENGINE;
    rects[4 * listed] = x, rects[4 * listed + 1] = y, rects[4 * listed + 2] = w, rects[4 * listed + 3] = h;
    ++listed;
  }
  if (listed > 0 && SCR_classifyHorizontal(image, rects, listed, bytes, nullptr, 0) != 0) {
    std::free(block);
    SCR_markAllText(daof, SCR_ENGINE_CJK);
    return -1;
  }
  // The listed engine bytes hold the class codes now; the vote reads them in list order.
  uint8_t* codes = reinterpret_cast<uint8_t*>(rects);  // the rectangles are done with
  for (int32_t i = 0; i < listed; ++i) codes[i] = *bytes[i];
  const uint8_t vote = SCR_pageVote(codes, listed);
  std::free(block);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    if (DAOF_isText(DAOF_kind(r))) r[DAOF_R_TEXT_ENGINE] = SCR_engineOf(r[DAOF_R_TEXT_ENGINE], vote);
  }
  return 1;
}
