// segment/seg_cut.cpp: character cutting for SEG_cutLine: the eight cutters that cut a line at
// its empty columns (rows, for vertical lines). Each run of ink along the line becomes one
// character box: the plain cutters tighten it to the ink across the line and put small and
// oversized boxes to the keep test; the fast cutters take the band of the line's strips and mark
// the box coarse. The image cutters find runs by testing the image column by column; the kept
// cutters read them from projection row A, which line finding left for the line it just found.
//
// Across the line, every cutter works within the line's own per-strip extents (SEG_EXTENT), so a
// line cut after later lines were found is still cut within its own rows.
//
//   SEG_cutPlain, SEG_cutFast, SEG_cutPlainKept, SEG_cutFastKept        horizontal lines
//   SEG_cutPlainV, SEG_cutFastV, SEG_cutPlainKeptV, SEG_cutFastKeptV    vertical lines
//   SEG_nextRuns                                                        runs of a bit row
#include <algorithm>

#include "segment/seg_internal.h"

namespace {

struct Box {
  int32_t x, y, width, height;
};

// The frame every cutter shares: where cutting starts, the running extent and tallest, appending.
struct Cut {
  SEG_AREA* area;
  SEG_LINE* line;
  const SEG_IMAGE* im;
  SEG_STRIP* s;
  SEG_EXTENT* ext;
  int32_t last;  // index of the last strip
  bool vertical, plain;
  SEG_CHAR* prev = nullptr;
  int32_t from = 0, least = 0, greatest = 0, tallest = 0, made = 0, dropped = 0;

  Cut(SEG_LINE* l, bool isPlain)
      : area(SEG_areaOf(l)), line(l), im(&area->image), s(SEG_strips(area)), ext(SEG_extents(l)),
        last(area->stripCount - 1), vertical(SEG_vertical(area)), plain(isPlain) {
    prev = SEG_lastChar(line);
    if (prev) {
      from = vertical ? prev->y + prev->height : prev->x + prev->width;
      least = line->lineStart, greatest = line->lineEnd, tallest = line->tallest;
    } else {
      from = s[0].start;
      least = line->lineEnd, greatest = line->lineStart, tallest = 0;
    }
  }
  const int32_t* t() const { return area->thresholds.t; }
  bool inLine(int32_t k) const { return ext[k].first >= 0; }

  // A plain cutter's test of a tightened box: small or oversized boxes must pass the keep test.
  bool isNoise(const Box& b) const {
    const int32_t along = vertical ? b.height : b.width;
    if (!((b.width <= t()[5] && b.height <= t()[5]) || along > t()[1])) return false;
    return SEG_keepBox(im->bits, im->stride, b.x, b.y, b.width, b.height, t()[4]) == 0;
  }

  // Appends the box; false when the node space is full.
  bool make(const Box& b, uint8_t coarse) {
    SEG_CHAR* c = SEG_appendChar(area, line, prev);
    if (!c) return false;
    c->coarse = coarse;
    c->x = uint16_t(b.x), c->y = uint16_t(b.y), c->width = uint16_t(b.width), c->height = uint16_t(b.height);
    const int32_t start = vertical ? b.y : b.x, length = vertical ? b.height : b.width;
    c->length = uint16_t(length);
    if (prev) {
      const int32_t ps = vertical ? prev->y : prev->x, pl = vertical ? prev->height : prev->width;
      c->gap = int16_t(start - (ps + pl));
      c->centreDistance = uint16_t((start + length / 2) - (ps + pl / 2));
    } else {
      c->gap = int16_t(SEG_NONE);
      c->centreDistance = 0;
    }
    least = std::min(least, start);
    greatest = std::max(greatest, start + length - 1);
    if (plain) tallest = std::max(tallest, vertical ? b.width : b.height);
    prev = c;
    ++made;
    return true;
  }

  void storeExtent() {
    if (least <= greatest) line->lineStart = int16_t(least), line->lineEnd = int16_t(greatest);
    if (plain && tallest) line->tallest = int16_t(tallest);
  }
  int32_t full() {
    storeExtent();
    return SEG_FULL;
  }
  int32_t finish() {
    if (made > 0) {
      storeExtent();
      return SEG_OK;
    }
    return plain && dropped > 0 ? SEG_NOISE : SEG_NOTHING;
  }

  // The next run of the image at or after `from` over the strips in the line (SEG_nextRunH, and
  // SEG_nextRunV for vertical lines, which tests rows across the strips' columns).
  bool nextRun(Box* run);
  int32_t cutImage();
  int32_t cutKept();
  bool keptBox(const SEG_RUN& r, int32_t* strip, Box* out);
};

bool Cut::nextRun(Box* run) {
  int32_t k = 0;
  while (k <= last && s[k].end <= from) ++k;
  bool open = false;
  int32_t start = 0, lo = 0, hi = 0;  // along start; across band [lo, hi)
  for (; k <= last; ++k) {
    if (!inLine(k)) {
      if (!open) continue;
      *run = vertical ? Box{lo, start, hi - lo, s[k - 1].end - start} : Box{start, lo, s[k - 1].end - start, hi - lo};
      return true;
    }
    // Across-line band of this strip: rows first..last, or for vertical lines columns last..first.
    const int32_t b0 = vertical ? ext[k].last : ext[k].first, b1 = vertical ? ext[k].first : ext[k].last;
    if (open) lo = std::min(lo, b0), hi = std::max(hi, b1 + 1);
    for (int32_t p = std::max(from, s[k].start); p < s[k].end; ++p) {
      const bool ink = vertical ? SEG_rowHasInk(im->bits, im->stride, b0, b1, p)
                                : SEG_columnHasInk(im->bits, im->stride, b0, b1, p, area->block);
      if (ink && !open) open = true, start = p, lo = b0, hi = b1 + 1;
      if (!ink && open) {
        *run = vertical ? Box{lo, start, hi - lo, p - start} : Box{start, lo, p - start, hi - lo};
        return true;
      }
    }
  }
  if (!open) return false;
  *run = vertical ? Box{lo, start, hi - lo, s[last].end - start} : Box{start, lo, s[last].end - start, hi - lo};
  return true;
}

// Tightens a box across the line to its ink; false when no ink is found again.
bool tighten(const SEG_IMAGE* im, bool vertical, Box* b) {
  if (!vertical) {
    const int32_t x1 = b->x + b->width - 1, y1 = b->y + b->height - 1;
    const int32_t top = SEG_firstInkRow(im, b->x, x1, b->y, y1);
    if (top < 0) return false;
    const int32_t bottom = SEG_lastInkRow(im, b->x, x1, y1, top);
    if (bottom < 0) return false;
    b->y = top, b->height = bottom - top + 1;
    return true;
  }
  const int32_t x1 = b->x + b->width - 1, y1 = b->y + b->height - 1;
  const int32_t left = SEG_firstInkColumn(im, b->y, y1, b->x, x1);
  if (left < 0) return false;
  const int32_t right = SEG_lastInkColumn(im, b->y, y1, x1, left);
  if (right < 0) return false;
  b->x = left, b->width = right - left + 1;
  return true;
}

int32_t Cut::cutImage() {
  Box run;
  while (nextRun(&run)) {
    from = (vertical ? run.y + run.height : run.x + run.width) + 1;
    Box b = run;
    if (plain) {
      if (!tighten(im, vertical, &b)) continue;
      if (isNoise(b)) {
        ++dropped;
        continue;
      }
    }
    if (!make(b, plain ? 0 : 1)) return full();
  }
  return finish();
}

// The box of a projection run over the band of its first and last strips; false when the run
// lies beyond the last strip or outside the line.
bool Cut::keptBox(const SEG_RUN& r, int32_t* strip, Box* out) {
  while (*strip <= last && s[*strip].end <= r.first) ++*strip;
  int32_t l = *strip;
  while (l <= last && s[l].end <= r.last) ++l;
  if (*strip > last || l > last || !inLine(*strip) || !inLine(l)) return false;
  const SEG_EXTENT& f = ext[*strip];
  const SEG_EXTENT& e = ext[l];
  if (!vertical) {
    const int32_t top = std::min(f.first, e.first), bottom = std::max(f.last, e.last);
    *out = Box{r.first, top, r.last - r.first + 1, bottom - top + 1};
  } else {
    const int32_t left = std::min(f.last, e.last), right = std::max(f.first, e.first);
    *out = Box{left, r.first, right - left + 1, r.last - r.first + 1};
  }
  return true;
}

int32_t Cut::cutKept() {
  const uint8_t* row = area->rowA;
  const int32_t to = s[last].end - 1;
  const int32_t base = vertical ? s[0].start : s[0].start & ~7;
  SEG_RUN runs[SEG_RUNS_PER_PASS];
  int32_t strip = 0;
  for (int32_t n; (n = SEG_nextRuns(row, &from, to, base, runs, SEG_RUNS_PER_PASS)) > 0;) {
    for (int32_t i = 0; i < n; ++i) {
      Box b;
      if (!keptBox(runs[i], &strip, &b)) continue;
      if (plain) {
        if (!tighten(im, vertical, &b)) continue;
        if (isNoise(b)) {
          ++dropped;
          continue;
        }
      }
      if (!make(b, plain ? 0 : 1)) return full();
    }
  }
  return finish();
}

}  // namespace

int32_t SEG_nextRuns(const uint8_t* row, int32_t* from, int32_t to, int32_t base, SEG_RUN* runs,
                     int32_t most) {
  if (*from < base) *from = base;
  if (*from > to || most < 1) return 0;
  const int32_t bFrom = (*from - base) >> 3, bTo = (to - base) >> 3;
  int32_t n = 0, runStart = 0;
  bool inRun = false;
  // The masks are applied as the bytes are read: the row itself is never written.
  for (int32_t b = bFrom; b <= bTo; ++b) {
    uint8_t v = row[b];
    if (b == bFrom) v &= uint8_t(0xFF >> ((*from - base) & 7));
    if (b == bTo) v &= uint8_t(0xFF << (7 - ((to - base) & 7)));
    if (v == (inRun ? 0xFF : 0x00)) continue;
    for (int32_t bit = 0; bit < 8; ++bit) {
      const int32_t col = base + 8 * b + bit;
      const bool set = (v >> (7 - bit)) & 1;
      if (set && !inRun) inRun = true, runStart = col;
      if (!set && inRun) {
        inRun = false;
        runs[n++] = SEG_RUN{runStart, col - 1};
        if (n == most) {
          *from = col + 1;
          return n;
        }
      }
    }
  }
  if (inRun) runs[n++] = SEG_RUN{runStart, base + 8 * bTo + 7};
  *from = to + 1;
  return n;
}

int32_t SEG_cutPlain(SEG_LINE* line) { return Cut(line, true).cutImage(); }
int32_t SEG_cutFast(SEG_LINE* line) { return Cut(line, false).cutImage(); }
int32_t SEG_cutPlainKept(SEG_LINE* line) { return Cut(line, true).cutKept(); }
int32_t SEG_cutFastKept(SEG_LINE* line) { return Cut(line, false).cutKept(); }
int32_t SEG_cutPlainV(SEG_LINE* line) { return Cut(line, true).cutImage(); }
int32_t SEG_cutFastV(SEG_LINE* line) { return Cut(line, false).cutImage(); }
int32_t SEG_cutPlainKeptV(SEG_LINE* line) { return Cut(line, true).cutKept(); }
int32_t SEG_cutFastKeptV(SEG_LINE* line) { return Cut(line, false).cutKept(); }
