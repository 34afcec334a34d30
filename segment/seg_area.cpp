// segment/seg_area.cpp: the segmentation engine's interface: the work area and its capacity, the
// region set-up (options, thresholds, clipping, shrink to ink, strip table), the projection buffer,
// the line and cut entry points, and the node space with its walks. Line finding, cutting and the
// strip estimate live in seg_lines.cpp, seg_cut.cpp and seg_estimate.cpp.
//
// Area layout: [header 264][strip records 32 each][characters grow up ->  ... <- lines grow down]
//   character top: offset of the first free byte above the character nodes
//   line bottom:   offset of the lowest byte of the line nodes (starts at the size lowered to 4)
// A node is laid only when it fits between the two bounds, so nodes never overlap or leave the
// area; nothing is freed one by one, the next SEG_setRegion drops every node at once.
//
// States: fresh (1) --setRegion--> region set (0) --startLines--> line finding (2) --endLines--> 0.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "segment/seg_internal.h"

namespace {

inline constexpr uint64_t SEG_MIN_AREA_BYTES = SEG_HEADER_BYTES + 540;  // header + estimate scratch
inline constexpr uint64_t SEG_MIN_REGION_BYTES = SEG_HEADER_BYTES + SEG_STRIP_BYTES;
inline constexpr uint32_t SEG_WALK_CAP = 1u << 26;  // bounds every walk along node links

uint8_t* bytes(SEG_AREA* area) { return reinterpret_cast<uint8_t*>(area); }
// Null reads as tag 0, and so does a node that SEG_deleteNode has zeroed, so the tag checks of the
// entry points and walks turn both away without a separate test.
uint8_t tagOf(const void* node) { return node ? *static_cast<const uint8_t*>(node) : 0; }

// Two arrays of extraWords 16-bit words make 4 bytes per word: 8 words give 88 + 32 = 120 bytes.
// The sum stays a multiple of 4, which keeps the next node on a 4-byte step. SEG_deleteNode clears
// with the same size, so extraWords must not change while nodes exist.
uint64_t charBytes(const SEG_AREA* area) { return SEG_CHAR_BYTES + 4u * area->options.extraWords; }
uint64_t lineBytes(const SEG_AREA* area) { return SEG_LINE_BYTES + 8u * uint64_t(area->stripCount); }

// Bounds the value from above only; callers pass products of non-negative numbers.
int32_t clampI32(int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); }

bool oneOf(uint8_t v, std::initializer_list<uint8_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// Defaults go in before the checks, so a default has to pass the same tests as a caller's value. A
// zero orientation or extraWords is a real value and stays zero.
int32_t resolveOptions(SEG_OPTIONS& o, int32_t dpi) {
  if (!o.strips) o.strips = 1;
  for (uint8_t& f : o.flags)
    if (!f) f = 1;
  if (!o.cutter) o.cutter = 255;
  if (!o.cutterMode) o.cutterMode = 2;
  if (!o.shrink) o.shrink = 255;
  // Between 300 and 400 dpi the least size falls as the resolution rises: 320 dpi gives 2400 / 320
  // = 7, 350 dpi gives 6. At 300 dpi and below it is 8.
  if (!o.minSize) o.minSize = int16_t(dpi >= 400 ? 6 : dpi > 300 ? 2400 / dpi : 8);
  if (!o.maxSize) o.maxSize = 48;
  if (o.orientation > 2) return SEG_ERR_OPTION;
  if (!(o.strips <= 8 || o.strips == 255)) return SEG_ERR_OPTION;
  for (uint8_t f : o.flags)
    if (!oneOf(f, {1, 255})) return SEG_ERR_OPTION;
  if (o.extraWords >= 128 && o.extraWords != 255) return SEG_ERR_OPTION;
  // Replaced after the range check and before the options reach the area, so charBytes never
  // multiplies by the marker 255.
  if (o.extraWords == 255) o.extraWords = 8;
  if (!(o.cutter <= 4 || o.cutter == 255)) return SEG_ERR_OPTION;
  if (!oneOf(o.cutterMode, {1, 2, 5, 6})) return SEG_ERR_OPTION;
  if (!oneOf(o.shrink, {1, 255})) return SEG_ERR_OPTION;
  if (o.maxSize < 1 || o.minSize < 1 || o.minSize > o.maxSize) return SEG_ERR_OPTION;
  return SEG_OK;
}

// Fills entries in index order, which matters because entry 5 is half of entry 0, rounded up, and
// needs it resolved. At 300 dpi with maxSize 48 the defaults are 5, 200, 118, 59, 20, 3, 12, 16
// and 100. A negative value among the first nine is refused; entries 9 to 15 pass through
// unchecked.
int32_t resolveThresholds(SEG_THRESHOLDS& t, int32_t dpi, int32_t maxSize) {
  const int64_t d = dpi;
  for (int i = 0; i < 9; ++i) {
    if (t.t[i] < 0) return SEG_ERR_THRESHOLD;
    if (t.t[i] == 0) {
      switch (i) {
        case 0: t.t[0] = clampI32((6 * d + 399) / 400); break;
        case 1: t.t[1] = clampI32(maxSize * d / 72); break;
        case 2: t.t[2] = clampI32(100 * d / 254); break;
        case 3: t.t[3] = clampI32(50 * d / 254); break;
        case 4: t.t[4] = clampI32(5 * d / 72); break;
        case 5: t.t[5] = (t.t[0] + 1) / 2; break;
        case 6: t.t[6] = clampI32(3 * d / 72); break;
        case 7: t.t[7] = clampI32(4 * d / 72); break;
        default: t.t[8] = 100; break;
      }
    }
    // Tested at index 1, the first moment both limits are final, whether given or derived.
    if (i == 1 && t.t[0] > t.t[1]) return SEG_ERR_THRESHOLD;
  }
  return SEG_OK;
}

int32_t checkImage(const SEG_IMAGE* im) {
  if (!im->bits || im->stride < 1 || im->width < 1 || im->height < 1) return SEG_ERR_IMAGE;
  // The product is taken in 64 bits because a large stride would overflow 32 bits before the size
  // limit below is tested.
  if (im->width > 8 * int64_t(im->stride) || im->dpi < 1) return SEG_ERR_IMAGE;
  // Nodes keep coordinates in 16 bits, so a stride above 4095 bytes or a height above 32767 is
  // refused. The last possible row is then 32766, which leaves SEG_NONE free as a marker.
  if (8 * int64_t(im->stride) > 32767 || im->height > 32767) return SEG_ERR_IMAGE_SIZE;
  return SEG_OK;
}

// The rectangle clipped to the image; a rectangle with no pixel on the image is refused.
int32_t clipRect(const SEG_RECT& in, const SEG_IMAGE& im, SEG_RECT* out) {
  if (in.width < 1 || in.height < 1) return SEG_ERR_RECT;
  const int64_t x0 = std::max<int64_t>(in.x, 0), y0 = std::max<int64_t>(in.y, 0);
  // Right and bottom edges are exclusive here and summed in 64 bits, so an extreme x plus width
  // cannot wrap. With x = -10 and width 50 the clipped rectangle starts at 0 and is 40 wide.
  const int64_t x1 = std::min<int64_t>(int64_t(in.x) + in.width, im.width);
  const int64_t y1 = std::min<int64_t>(int64_t(in.y) + in.height, im.height);
  if (x1 <= x0 || y1 <= y0) return SEG_ERR_RECT;
  *out = SEG_RECT{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
  return SEG_OK;
}

// Each search narrows the next: the bottom is sought upwards no further than the top, and the
// columns are examined only between those two rows. A rectangle without ink ends with SEG_ERR_RECT
// and is left unchanged.
int32_t shrinkToInk(const SEG_IMAGE* im, SEG_RECT* r) {
  const int32_t x1 = r->x + r->width - 1, y1 = r->y + r->height - 1;
  const int32_t top = SEG_firstInkRow(im, r->x, x1, r->y, y1);
  if (top < 0) return SEG_ERR_RECT;
  const int32_t bottom = SEG_lastInkRow(im, r->x, x1, y1, top);
  if (bottom < 0) return SEG_ERR_RECT;
  const int32_t left = SEG_firstInkColumn(im, top, bottom, r->x, x1);
  if (left < 0) return SEG_ERR_RECT;
  const int32_t right = SEG_lastInkColumn(im, top, bottom, x1, left);
  if (right < 0) return SEG_ERR_RECT;
  *r = SEG_RECT{left, top, right - left + 1, bottom - top + 1};
  return SEG_OK;
}

// Divides the rectangle across the lines into strips of whole bytes of the projection.
int32_t buildStrips(SEG_AREA* area) {
  const SEG_RECT& r = area->rect;
  const bool vertical = SEG_vertical(area);
  const int32_t first = vertical ? r.y : r.x, len = vertical ? r.height : r.width;
  // Counts the projection bytes. Horizontal lines keep the image's bit positions, so every byte
  // the rectangle touches counts: x = 13 and width 100 touch bytes 1 to 14, a span of 14. Vertical
  // lines start a fresh bit row at the first row.
  const int32_t span = vertical ? (r.height + 7) / 8 : (r.x + r.width - 1) / 8 - r.x / 8 + 1;
  // Vertical lines are looked for from the right edge leftwards, horizontal ones from the top
  // down.
  const int32_t scan = vertical ? r.x + r.width - 1 : r.y;
  int32_t count = area->stripCount;
  // The strip count is a divisor here and must be at least 1 on entry. The remainder of the
  // division goes to the last strip.
  const int32_t per = span / count;
  // With fewer bytes than strips a strip would be empty, so the whole rectangle becomes one strip.
  if (per == 0) count = 1;
  SEG_STRIP* s = SEG_strips(area);
  // Starting on a byte boundary puts every inner strip edge on one too. For x = 13, width 100 and
  // 3 strips the edges are 8, 40, 72 and 113, with slice offsets 0, 4 and 8.
  s[0].start = vertical ? first : first & ~7;
  s[0].offset = 0;
  for (int32_t k = 0;; ++k) {
    // Tested before the record is written, so the table cannot run past the end of the area.
    if (SEG_HEADER_BYTES + SEG_STRIP_BYTES * uint64_t(k + 1) > area->size) return SEG_ERR_AREA_SMALL;
    s[k].scan = scan;
    s[k].inLine = 1;
    s[k].sliceReady = 0;
    s[k].lineFirst = SEG_NONE;
    s[k].lineEnd = SEG_NONE;
    const bool last = k == count - 1;
    if (!last) s[k].end = s[k].start + 8 * per;
    if (last || s[k].end >= first + len) {
      s[k].end = first + len;
      count = k + 1;
      break;
    }
    s[k + 1].start = s[k].end;
    s[k + 1].offset = s[k].offset + uint64_t(per);
  }
  // The rounded start was needed just to place the edges; the first strip must not take in pixels
  // left of the rectangle.
  s[0].start = first;
  area->stripCount = int8_t(count);
  return SEG_OK;
}

}  // namespace

// A count of zero or less takes a default: 2 strips, 256 lines, 8192 characters. For extraWords
// only a negative value does, since zero is a valid choice. The defaults need 983040 + 20480 + 64
// bytes of body before the header is added.
uint64_t SEG_areaSize(int32_t maxLines, int32_t maxChars, int32_t maxStrips, int32_t extraWords) {
  const uint64_t strips = maxStrips > 0 ? uint64_t(maxStrips) : 2;
  const uint64_t lines = maxLines > 0 ? uint64_t(maxLines) : 256;
  const uint64_t chars = maxChars > 0 ? uint64_t(maxChars) : 8192;
  const uint64_t extra = extraWords >= 0 ? uint64_t(extraWords) : 8;
  // 128-bit sums: the largest arguments would wrap 64 bits; such a size is answered as the most.
  const unsigned __int128 body = (unsigned __int128)chars * (SEG_CHAR_BYTES + 4 * extra) +
                                 (unsigned __int128)lines * (SEG_LINE_BYTES + 8 * strips) +
                                 SEG_STRIP_BYTES * strips;
  // The larger of the two is enough, not their sum: the strip estimate borrows the space behind
  // the header before any strip record or node is laid there.
  const unsigned __int128 total = SEG_HEADER_BYTES + std::max<unsigned __int128>(body, SEG_estimateScratch(2400));
  return total > UINT64_MAX ? UINT64_MAX : uint64_t(total);
}

// The zeroed memory matters: null links, a strip count of 0 and status 0 are all taken from it.
// Returns null for a size below the minimum or when memory runs out, as it must for a size that
// SEG_areaSize capped at the maximum.
SEG_AREA* SEG_createArea(uint64_t size) {
  if (size < SEG_MIN_AREA_BYTES) return nullptr;
  void* mem = std::calloc(1, size);
  if (!mem) return nullptr;
  SEG_AREA* area = static_cast<SEG_AREA*>(mem);
  area->tag = 1;
  area->state = SEG_STATE_FRESH;
  area->owned = 1;
  area->size = size;
  return area;
}

void SEG_releaseArea(SEG_AREA* area) {
  if (!area || area->tag != 1) return;
  // Size and ownership are copied out first because the clearing wipes the header that holds them.
  const uint64_t size = area->size;
  const bool owned = area->owned == 1;
  area->tag = 0;
  std::memset(area, 0, size);
  if (owned) std::free(area);
}

// Everything is checked and resolved in local copies first, so a call refused for its arguments
// leaves the previous region and its nodes intact. Once the area is being cleared the old nodes
// are gone, even if a later step fails.
int32_t SEG_setRegion(SEG_AREA* area, const SEG_IMAGE* image, const SEG_RECT* rect,
                      const SEG_OPTIONS* options, const SEG_THRESHOLDS* thresholds) {
  if (!area || !image || !rect || !options || !thresholds) return SEG_ERR_NULL;
  if (area->tag != 1) return SEG_ERR_NOT_AREA;
  if (const int32_t e = checkImage(image)) return e;
  SEG_RECT r;
  if (const int32_t e = clipRect(*rect, *image, &r)) return e;
  SEG_OPTIONS o = *options;
  if (const int32_t e = resolveOptions(o, image->dpi)) return e;
  SEG_THRESHOLDS t = *thresholds;
  if (const int32_t e = resolveThresholds(t, image->dpi, o.maxSize)) return e;
  if (area->size < SEG_MIN_REGION_BYTES) return SEG_ERR_AREA_SMALL;

  const uint64_t size = area->size;
  const uint8_t owned = area->owned;
  // A fresh area is already zero and its two bounds are still 0, so there is nothing to clear.
  if (area->state != SEG_STATE_FRESH) {
    // The line nodes go first because lineBottom lies in the header, which the second call wipes
    // along with the strips and characters. The gap between the bounds is not touched.
    std::memset(bytes(area) + area->lineBottom, 0, size - area->lineBottom);
    std::memset(area, 0, area->charTop);
  }
  area->tag = 1;
  area->state = SEG_STATE_REGION;
  area->size = size;
  area->owned = owned;
  area->image = *image;
  area->rect = r;
  area->options = o;
  area->thresholds = t;
  area->charTop = SEG_HEADER_BYTES;  // until the strip table is built
  // Lowered to a multiple of 4 so that line nodes, whose sizes are multiples of 8, start on 4-byte
  // steps.
  area->lineBottom = size & ~uint64_t(3);
  if (o.shrink == 1)
    if (const int32_t e = shrinkToInk(&area->image, &area->rect)) return e;

  area->slope = 0;
  if (o.strips == 1) {
    // The estimate sets the strip count and slope, using all space behind the header as scratch.
    // It has to run before buildStrips, whose records occupy the same bytes.
    SEG_estimateStrips(&area->image, &area->rect, o.orientation, &area->stripCount, &area->slope,
                       bytes(area) + SEG_HEADER_BYTES, size - SEG_HEADER_BYTES);
  } else {
    area->stripCount = int8_t(o.strips == 255 ? 1 : o.strips);
  }
  if (const int32_t e = buildStrips(area)) return e;
  area->charTop = SEG_HEADER_BYTES + SEG_STRIP_BYTES * uint64_t(area->stripCount);
  return SEG_OK;
}

// Large enough for a region covering the whole image in either direction: two rows across, or two
// columns plus eight transposed rows, each rounded up to 4 bytes. For 2480 x 3508 pixels that is
// max(624, 4400) + 40 = 4440. It counts from an aligned start, so bytes already used and any
// alignment gap come on top.
uint64_t SEG_projectionSize(const SEG_IMAGE* image) {
  if (!image) return 0;
  const uint64_t w = uint64_t(std::max(image->width, 0)), h = uint64_t(std::max(image->height, 0));
  return std::max(((w + 31) >> 2) & ~uint64_t(7), ((h + 31) >> 5) * 40) + SEG_BLOCK_BYTES;
}

int32_t SEG_startLines(SEG_AREA* area, const SEG_LINEBUF* buffer, uint8_t keep) {
  if (!area || area->tag != 1) return SEG_ERR_NOT_NODE;
  if (area->state == SEG_STATE_LINES) return SEG_ERR_STARTED;
  // A region whose set-up failed halfway has no strip table: it is no region to start on.
  if (area->state != SEG_STATE_REGION || area->stripCount < 1) return SEG_ERR_NO_REGION;
  if (!buffer || !buffer->buffer) return SEG_ERR_NO_BUFFER;
  const uintptr_t p = reinterpret_cast<uintptr_t>(buffer->buffer);
  if (buffer->used > buffer->size) return SEG_ERR_NO_BUFFER;
  // Rounds the address, not the offset, up to 4: a buffer at address 1002 with 5 bytes used
  // continues at 1008, so 6 bytes are skipped.
  const uint64_t skip = ((p + buffer->used + 3) & ~uintptr_t(3)) - p;
  // Also keeps the unsigned subtraction below from wrapping.
  if (buffer->size <= skip) return SEG_ERR_NO_BUFFER;
  const uint64_t room = buffer->size - skip;
  uint8_t* base = buffer->buffer + skip;

  const SEG_RECT& r = area->rect;
  const bool vertical = SEG_vertical(area), several = area->stripCount > 1;
  // R: one row of the rectangle at a bit per column; Q: one column at a bit per row.
  const uint64_t unit = vertical ? ((uint64_t(r.height) + 7) / 8 + 3) & ~uint64_t(3)
                                 : ((uint64_t((r.x + r.width - 1) / 8 - r.x / 8 + 1)) + 3) & ~uint64_t(3);
  // The buffer is laid out as row A, row B, the cache block and then eight transposed rows. The
  // rows exist only with keep equal to 1, row B only with several strips, the transposed rows only
  // for vertical lines.
  uint64_t need = SEG_BLOCK_BYTES, rows = 0;
  if (keep == 1) {
    rows = several ? 2 : 1;
    need += rows * unit + (vertical ? 8 * unit : 0);
  }
  if (room < need) return SEG_ERR_BUFFER_SMALL;
  // A null row A also tells SEG_cutLine that no projection was kept.
  area->rowA = rows >= 1 ? base : nullptr;
  area->rowB = rows == 2 ? base + unit : nullptr;
  area->block = reinterpret_cast<SEG_BANDCACHE*>(base + rows * unit);
  area->transposed = (keep == 1 && vertical) ? 1 : 0;
  // The choice is made once here, so keep and the strip count stay fixed until SEG_endLines.
  if (vertical)
    area->iterator = keep != 1 ? SEG_linesV : several ? SEG_linesVKeptN : SEG_linesVKept1;
  else
    area->iterator = keep != 1 ? SEG_linesH : several ? SEG_linesHKeptN : SEG_linesHKept1;
  area->iterReady = 0;
  area->projection = *buffer;
  area->keptLine = nullptr;
  area->state = SEG_STATE_LINES;
  area->status = SEG_OK;
  return SEG_OK;
}

// Null can mean the end of the region or a failure; SEG_lastStatus tells which. A call outside
// line finding returns null without touching the status.
SEG_LINE* SEG_findNextLine(SEG_AREA* area) {
  if (!area || area->tag != 1 || area->state != SEG_STATE_LINES) return nullptr;
  area->status = SEG_OK;
  if (!area->iterReady) {
    // The block lies in the caller's buffer and may hold leftovers; zeroing it marks the cache as
    // empty before the first scan.
    std::memset(area->block, 0, SEG_BLOCK_BYTES);
    if (area->transposed) area->block->rows = reinterpret_cast<uint8_t*>(area->block) + SEG_BLOCK_BYTES;
    area->iterReady = 1;
  }
  const int32_t r = area->iterator(area);
  if (r != SEG_OK) {
    area->status = r;
    return nullptr;
  }
  // SEG_appendLine lowers lineBottom to the start of each new node, so the newest line is found
  // there without walking the list.
  return reinterpret_cast<SEG_LINE*>(bytes(area) + area->lineBottom);  // the line just laid
}

// Picks the cutter from direction, options, kept projection and speed. On success it returns the
// line's first character, otherwise null with the reason in the status. The component cutter can
// run out of space halfway; the characters laid by then stay on the line.
SEG_CHAR* SEG_cutLine(SEG_LINE* line, uint8_t fast) {
  if (tagOf(line) != 2) return nullptr;
  SEG_AREA* area = SEG_areaOf(line);
  if (!area || area->state != SEG_STATE_LINES) return nullptr;
  area->status = SEG_OK;
  // The projection rows describe one line at a time, so any other line goes to the cutters that do
  // not rely on them.
  const bool kept = line == area->keptLine && area->rowA;
  int32_t r;
  if (SEG_vertical(area)) {
    r = kept ? (fast == 1 ? SEG_cutFastKeptV(line) : SEG_cutPlainKeptV(line))
             : (fast == 1 ? SEG_cutFastV(line) : SEG_cutPlainV(line));
  } else if (area->options.cutter == 4 && area->options.cutterMode == 1) {
    // This cutter reads the image itself, so neither the kept projection nor the fast flag matters
    // to it.
    r = SEG_cutComponents(line);
  } else {
    r = kept ? (fast == 1 ? SEG_cutFastKept(line) : SEG_cutPlainKept(line))
             : (fast == 1 ? SEG_cutFast(line) : SEG_cutPlain(line));
  }
  if (r == SEG_OK) return SEG_firstChar(line);
  area->status = r;
  return nullptr;
}

// Any line or character will do, as the area is reached through the prev links. The status is that
// of the area's latest find or cut, not of the node passed.
int32_t SEG_lastStatus(const void* node) {
  const uint8_t tag = tagOf(node);
  if (tag == 0 || tag > 3) return SEG_ERR_NOT_NODE;
  const SEG_AREA* area = SEG_areaOf(node);
  if (!area) return SEG_ERR_NOT_NODE;
  if (area->state != SEG_STATE_LINES) return SEG_ERR_NOT_STARTED;
  return area->status;
}

// Forgets every pointer into the caller's buffer while the nodes stay and can still be walked,
// though SEG_cutLine refuses them from here on. The strips' scan positions are not rewound.
int32_t SEG_endLines(SEG_AREA* area) {
  if (!area || area->tag != 1 || area->state != SEG_STATE_LINES) return SEG_ERR_NOT_STARTED;
  area->projection = SEG_LINEBUF{};
  area->rowA = area->rowB = nullptr;
  area->keptLine = nullptr;
  area->block = nullptr;
  area->iterReady = area->transposed = 0;
  SEG_STRIP* s = SEG_strips(area);
  // The flag vouches for row B, which no longer belongs to the area.
  for (int32_t k = 0; k < area->stripCount; ++k) s[k].sliceReady = 0;
  area->iterator = nullptr;
  area->state = SEG_STATE_REGION;
  area->status = SEG_OK;
  return SEG_OK;
}

// --- node space -------------------------------------------------------------------------------

SEG_LINE* SEG_appendLine(SEG_AREA* area) {
  const uint64_t need = lineBytes(area);
  // The first comparison guards the unsigned subtraction. Null means the area is full, and nothing
  // has been changed then.
  if (area->lineBottom < area->charTop || area->lineBottom - area->charTop < need) return nullptr;
  area->lineBottom -= need;
  SEG_LINE* line = reinterpret_cast<SEG_LINE*>(bytes(area) + area->lineBottom);
  // The space may still hold scratch from the strip estimate, so the node cannot count on being
  // zero.
  std::memset(line, 0, need);
  line->tag = 2;
  if (!area->firstLine) {
    area->firstLine = line;
    // The first line points back at the area, which is how SEG_areaOf gets from any node to the
    // header.
    line->prev = area;
    return line;
  }
  SEG_LINE* last = area->firstLine;
  // No tail pointer is kept, so each append walks the whole list.
  for (uint32_t i = 0; last->next && i < SEG_WALK_CAP; ++i) last = last->next;
  last->next = line;
  line->prev = last;
  return line;
}

// `last` must be the line's final character, or null only when the line has none: with null the
// new node replaces firstChar and would cut off an existing chain. SEG_lastChar supplies the right
// value.
SEG_CHAR* SEG_appendChar(SEG_AREA* area, SEG_LINE* line, SEG_CHAR* last) {
  const uint64_t need = charBytes(area);
  if (area->lineBottom < area->charTop || area->lineBottom - area->charTop < need) return nullptr;
  SEG_CHAR* c = reinterpret_cast<SEG_CHAR*>(bytes(area) + area->charTop);
  area->charTop += need;
  std::memset(c, 0, need);
  c->tag = 3;
  c->extra1 = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(c) + SEG_CHAR_BYTES);
  // With extraWords 0 both pointers hold the address just behind the node and there is no word to
  // read or write.
  c->extra2 = c->extra1 + area->options.extraWords;
  if (last) {
    last->next = c;
    c->prev = last;
  } else {
    line->firstChar = c;
    c->prev = line;
  }
  ++line->charCount;
  return c;
}

// Follows prev back through the characters, so the cost grows with the position in the line. A
// broken chain ends in a tag other than 2 and gives null.
SEG_LINE* SEG_lineOf(const void* node) {
  const void* n = node;
  for (uint32_t i = 0; tagOf(n) == 3 && i < SEG_WALK_CAP; ++i) n = static_cast<const SEG_CHAR*>(n)->prev;
  return tagOf(n) == 2 ? const_cast<SEG_LINE*>(static_cast<const SEG_LINE*>(n)) : nullptr;
}

SEG_AREA* SEG_areaOf(const void* node) {
  const void* n = tagOf(node) == 3 ? SEG_lineOf(node) : node;
  for (uint32_t i = 0; tagOf(n) == 2 && i < SEG_WALK_CAP; ++i) n = static_cast<const SEG_LINE*>(n)->prev;
  return tagOf(n) == 1 ? const_cast<SEG_AREA*>(static_cast<const SEG_AREA*>(n)) : nullptr;
}

SEG_LINE* SEG_firstLine(const void* node) {
  const uint8_t tag = tagOf(node);
  if (tag == 1) return static_cast<const SEG_AREA*>(node)->firstLine;
  const SEG_LINE* line = tag == 2 ? static_cast<const SEG_LINE*>(node) : tag == 3 ? SEG_lineOf(node) : nullptr;
  if (!line) return nullptr;
  for (uint32_t i = 0; tagOf(line->prev) == 2 && i < SEG_WALK_CAP; ++i)
    line = static_cast<const SEG_LINE*>(line->prev);
  return const_cast<SEG_LINE*>(line);
}

// From a character this gives the line after the one holding it. The area itself gives null; a
// walk begins with SEG_firstLine.
SEG_LINE* SEG_nextLine(const void* node) {
  const uint8_t tag = tagOf(node);
  if (tag == 2) return static_cast<const SEG_LINE*>(node)->next;
  if (tag == 3) {
    const SEG_LINE* line = SEG_lineOf(node);
    return line ? line->next : nullptr;
  }
  return nullptr;
}

SEG_CHAR* SEG_firstChar(const void* node) {
  const uint8_t tag = tagOf(node);
  if (tag == 2) return static_cast<const SEG_LINE*>(node)->firstChar;
  if (tag != 3) return nullptr;
  const SEG_CHAR* c = static_cast<const SEG_CHAR*>(node);
  for (uint32_t i = 0; tagOf(c->prev) == 3 && i < SEG_WALK_CAP; ++i) c = static_cast<const SEG_CHAR*>(c->prev);
  return const_cast<SEG_CHAR*>(c);
}

SEG_CHAR* SEG_nextChar(const void* node) {
  return tagOf(node) == 3 ? static_cast<const SEG_CHAR*>(node)->next : nullptr;
}

// Starts from the line's first character or from the given one. Null for a line not yet cut, which
// the component cutter takes as the sign to start a new chain.
SEG_CHAR* SEG_lastChar(const void* node) {
  const uint8_t tag = tagOf(node);
  const SEG_CHAR* c = tag == 2 ? static_cast<const SEG_LINE*>(node)->firstChar
                    : tag == 3 ? static_cast<const SEG_CHAR*>(node) : nullptr;
  if (!c) return nullptr;
  for (uint32_t i = 0; c->next && i < SEG_WALK_CAP; ++i) c = c->next;
  return const_cast<SEG_CHAR*>(c);
}

// Unlinks and zeroes the node but moves neither bound, so its space is not available again before
// the next SEG_setRegion. Deleting a line also deletes its characters.
int32_t SEG_deleteNode(void* node) {
  const uint8_t tag = tagOf(node);
  if (tag != 2 && tag != 3) return SEG_ERR_DELETE;
  // Found before any link is cut, since the way to the area runs through prev and the node sizes
  // depend on the area's options and strip count.
  SEG_AREA* area = SEG_areaOf(node);
  if (!area) return SEG_ERR_DELETE;
  if (tag == 2) {
    SEG_LINE* line = static_cast<SEG_LINE*>(node);
    if (tagOf(line->prev) == 1) area->firstLine = line->next;
    else static_cast<SEG_LINE*>(line->prev)->next = line->next;
    // If the first line goes, its successor inherits the area pointer, so the remaining nodes
    // still reach the header.
    if (line->next) line->next->prev = line->prev;
    SEG_CHAR* c = line->firstChar;
    for (uint32_t i = 0; c && i < SEG_WALK_CAP; ++i) {
      // Read before the node is zeroed, which wipes its link.
      SEG_CHAR* next = c->next;
      std::memset(c, 0, charBytes(area));
      c = next;
    }
    std::memset(line, 0, lineBytes(area));
    return SEG_OK;
  }
  SEG_CHAR* c = static_cast<SEG_CHAR*>(node);
  SEG_LINE* line = SEG_lineOf(c);
  if (tagOf(c->prev) == 2) line->firstChar = c->next;
  else static_cast<SEG_CHAR*>(c->prev)->next = c->next;
  if (c->next) c->next->prev = c->prev;
  // The test keeps the 16-bit count from wrapping below zero.
  if (line && line->charCount) --line->charCount;
  // The zeroed tag makes a pointer still held to this node fail the tag checks while the area
  // exists.
  std::memset(c, 0, charBytes(area));
  return SEG_OK;
}
