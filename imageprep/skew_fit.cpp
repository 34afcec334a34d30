// imageprep/skew_fit.cpp: window fitting for the slope driver; a sampled point in, a window that
// holds whole text lines (and the ink profile of its first strip) out.
//
//   SKW_fitWindowH / SKW_fitWindowV                    the fitting steps, per line direction
//   SKW_measureWindowEdgesH / SKW_measureWindowEdgesV  lines cut at the window's inner edges
//   SKW_fitWindowSidesH / SKW_fitWindowSidesV          tall lines running out of the strip's sides
//
// Order of the steps: reset to the full window; first profile; count the lines; halve the window
// on dense text; move or grow it across the lines so that the lines at its edges are whole; find
// the tallest line; widen or move the strip along the lines where that line runs out of its
// sides; clamp to the image (the farthest strip, F2 away, must still fit); re-take the profile
// only when the window changed. Across-line positions of the tallest line are kept in the
// coordinates of the first profile and moved into the final window's coordinates at the end.
#include <algorithm>

#include "imageprep/skew_internal.h"

namespace {

struct LineCount {
  int32_t count = 0, sum = 0, first = 0, last = 0;
};

// Lines of the first profile: runs that end inside it and are at least the minimum line long; a
// run touching entry 0 never counts.
LineCount countLines(const int32_t* prof, int32_t n, int32_t minLine) {
  LineCount c;
  int32_t run = 0;
  bool touchesStart = prof[0] != 0;
  for (int32_t i = 1; i < n; ++i) {
    if (prof[i]) {
      ++run;
      continue;
    }
    if (run > 0 && !touchesStart && run >= minLine) {
      if (c.count == 0) c.first = i - run;
      c.last = i;
      c.sum += run;
      ++c.count;
    }
    run = 0;
    touchesStart = false;
  }
  return c;
}

// More than five lines in the window: the pitch is the mean gap plus the mean line height. The
// window's height is compared with five pitches, not divided by one: a truncating division would
// keep a 175-row window over lines 30 rows apart (5.8 lines) at full size.
bool denseText(const LineCount& c, int32_t n) {
  if (c.count <= 1) return false;
  const int32_t pitch = (c.last - c.first - c.sum) / (c.count - 1) + c.sum / c.count;
  return pitch > 0 && n > 5 * pitch;
}

void innerEdges(const int32_t* prof, int32_t n, int32_t m, int32_t topBound, int32_t bottomBound,
                SKW_EDGES& e) {
  e = SKW_EDGES{};
  int32_t k = m + 1;
  if (prof[m]) {
    while (k <= topBound && prof[k]) ++k;
    e.topRun = k - m;
  } else {
    while (k <= topBound && !prof[k]) ++k;
    e.topGap = k - m;
  }
  const int32_t b = n - m - 1;
  k = b - 1;
  if (prof[b]) {
    while (k >= bottomBound && prof[k]) --k;
    e.bottomRun = b - k;
  } else {
    while (k >= bottomBound && !prof[k]) --k;
    e.bottomGap = b - k;
  }
  for (k = m - 1; k >= 0 && prof[k]; --k) ++e.up;
  for (k = n - m; k < n && prof[k]; ++k) ++e.down;
}

bool lineSized(int32_t h, int32_t len) { return h > len && h <= 2 * len; }

// Step 7 in profile entries: the signed move of the window's start, the entries added at its
// start and end, and the tallest line in first-profile coordinates.
struct AcrossFit {
  int32_t moveBy = 0;
  int32_t growLow = 0;
  int32_t growHigh = 0;
  SKW_LINE line{};
};

AcrossFit fitAcross(const SKW_EDGES& e, int32_t n, int32_t m, int32_t len, int32_t half) {
  AcrossFit f;
  const int32_t topLine = e.topRun + e.up, bottomLine = e.bottomRun + e.down;
  const SKW_LINE top{topLine, m - e.up, m - 1 + e.topRun};
  const SKW_LINE bottom{bottomLine, n - m - e.bottomRun, n - m - 1 + e.down};
  auto growUp = [&] {
    f.growLow = e.up;
    f.moveBy = -e.up;
    f.line = top;
  };
  if (e.up == 0 && e.down > 0) {
    if (e.down <= m || e.down > e.topGap) {
      if (lineSized(bottomLine, len)) {
        f.growHigh = e.down;
        f.line = bottom;
      }
    } else {
      f.moveBy = e.down;
      f.line = bottom;
    }
  } else if (e.up > 0 && e.down > 0) {
    if (m - e.down >= e.up) {
      f.moveBy = -e.up;
      f.line = top;
    } else if (e.down + e.up <= half) {
      if (lineSized(topLine, len)) growUp();
      if (lineSized(bottomLine, len)) {
        f.growHigh = e.down;
        if (bottomLine > topLine || topLine > 2 * len) f.line = bottom;
      }
    }
  } else if (e.up > 0) {
    if (e.up > m + e.bottomGap) {
      if (lineSized(topLine, len)) growUp();
    } else {
      f.moveBy = -e.up;
      f.line = top;
    }
  }
  return f;
}

// Step 8: a taller run that ends between the inner edges becomes the tallest line.
bool tallestRun(const int32_t* prof, int32_t from, int32_t to, SKW_LINE& line) {
  int32_t run = 0;
  bool changed = false;
  for (int32_t i = std::max(from, 0); i <= to; ++i) {
    if (prof[i]) {
      ++run;
      continue;
    }
    if (run > line.height) {
      line = SKW_LINE{run, i - run, i - 1};
      changed = true;
    }
    run = 0;
  }
  return changed;
}

uint8_t columnOr(const SKW_PARAMS& p, int32_t byte, int32_t y, int32_t rows) {
  uint8_t v = 0;
  if (byte < 0 || byte >= p.stride) return 0;
  for (int32_t r = std::max(y, 0); r < std::min(y + rows, p.height); ++r)
    v |= p.bits[static_cast<int64_t>(r) * p.stride + byte];
  return v;
}

bool rowInked(const SKW_PARAMS& p, int32_t row, int32_t byte, int32_t bytes) {
  if (row < 0 || row >= p.height) return false;
  const uint8_t* r = p.bits + static_cast<int64_t>(row) * p.stride;
  for (int32_t b = std::max(byte, 0); b < std::min(byte + bytes, p.stride); ++b)
    if (r[b]) return true;
  return false;
}

}  // namespace

void SKW_measureWindowEdgesH(int32_t x, int32_t y, const int32_t* prof, SKW_EDGES* e,
                             const SKW_PARAMS& p) {
  const int32_t n = p.curRows, m = p.shiftLimit;
  innerEdges(prof, n, m, n - m - 1, 1, *e);
  const int32_t limit = p.winHeight / 2;
  if (e->up == m)
    for (int32_t k = 1; k <= limit && rowInked(p, y - k, x / 8, p.curBytes); ++k) ++e->up;
  if (e->down == m)
    for (int32_t k = 0; k < limit && rowInked(p, y + n + k, x / 8, p.curBytes); ++k) ++e->down;
}

void SKW_measureWindowEdgesV(int32_t x, int32_t y, const int32_t* prof, SKW_EDGES* e,
                             const SKW_PARAMS& p) {
  const int32_t n = 8 * p.curBytes, m = p.shiftLimit;
  innerEdges(prof, n, m, n - m - 2, 0, *e);
  const int32_t limit = p.winHeight / 16;
  if (e->up == m)
    for (int32_t k = 1; k <= limit; ++k) {
      const uint8_t v = columnOr(p, x / 8 - k, y, p.curRows);
      e->up += SKW_BIT_COUNT[v];
      if (v != 0xFF) break;
    }
  if (e->down == m)
    for (int32_t k = 0; k < limit; ++k) {
      const uint8_t v = columnOr(p, x / 8 + p.curBytes + k, y, p.curRows);
      e->down += SKW_BIT_COUNT[v];
      if (v != 0xFF) break;
    }
}

// Byte columns beside the strip that keep the ink going: an empty column stops uncounted, a
// non-empty one is counted and stops the count unless it is full.
static int32_t countOutside(const SKW_PARAMS& p, int32_t from, int32_t dir, int32_t y,
                            int32_t rows, int32_t maxExt) {
  int32_t n = 0;
  for (int32_t b = from; n < maxExt && b >= 0 && b < p.widthBytes; b += dir) {
    const uint8_t v = columnOr(p, b, y, rows);
    if (!v) break;
    ++n;
    if (v != 0xFF) break;
  }
  return n;
}

static int32_t maxExtension(const SKW_PARAMS& p) {
  return ((p.stripLen - 4 * p.curBytes) * 2 + 7) / 8;
}

void SKW_fitWindowSidesH(int32_t x, int32_t y, int32_t rows, const SKW_LINE& line, SKW_SIDES* s,
                         const SKW_PARAMS& p) {
  *s = SKW_SIDES{};
  const int32_t wb = p.curBytes, b0 = x / 8, maxExt = maxExtension(p);
  const uint8_t left = columnOr(p, b0, y, rows), right = columnOr(p, b0 + wb - 1, y, rows);
  if (!left) {
    s->emptyLeft = 1;
    for (int32_t b = 1; b <= wb - 2 && !columnOr(p, b0 + b, y, rows); ++b) ++s->emptyLeft;
  }
  if (!right) {
    s->emptyRight = 1;
    for (int32_t b = wb - 2; b >= 1 && !columnOr(p, b0 + b, y, rows); --b) ++s->emptyRight;
  }
  if (left == 0xFF) s->outLeft = countOutside(p, b0 - 1, -1, y, rows, maxExt);
  if (right == 0xFF) s->outRight = countOutside(p, b0 + wb, 1, y, rows, maxExt);
  if (line.height < p.stripLen || line.height > 2 * p.stripLen) return;
  const int32_t ly = y + line.start, lrows = line.end - line.start;
  if (lrows < 1) return;
  for (int32_t b = b0; s->lineLeft < maxExt && b >= 0 && columnOr(p, b, ly, lrows) == 0xFF; --b)
    ++s->lineLeft;
  for (int32_t b = b0 + wb - 1;
       s->lineRight < maxExt && b < p.widthBytes && columnOr(p, b, ly, lrows) == 0xFF; ++b)
    ++s->lineRight;
}

// Step 9, horizontal lines: widen the strip (the step grows with it, so that the second strip
// stays clear of the first) or move it by whole bytes.
static void fitSidesH(const SKW_SIDES& s, int32_t maxExt, int32_t* x, SKW_PARAMS& p) {
  auto widenLeft = [&](int32_t c) {
    p.curBytes += c;
    *x -= 8 * c;
    p.curStep += 8 * c;
  };
  auto widenRight = [&](int32_t c) {
    p.curBytes += c;
    p.curStep += 8 * c;
  };
  if (s.lineLeft > 0 && s.lineRight > 0) {
    if (s.lineLeft + s.lineRight > maxExt) {
      if (s.lineRight < s.lineLeft)
        widenLeft(s.lineLeft);
      else
        widenRight(s.lineRight);
    } else {
      widenLeft(s.lineLeft);
      widenRight(s.lineRight);
    }
  } else if (s.lineLeft > 0) {
    if (s.lineLeft > s.emptyRight)
      widenLeft(s.lineLeft);
    else
      *x -= 8 * s.lineLeft;
  } else if (s.lineRight > 0) {
    if (s.lineRight > s.emptyLeft)
      widenRight(s.lineRight);
    else
      *x += 8 * s.lineRight;
  } else if (s.outLeft > 0 && s.outLeft <= s.emptyRight) {
    *x -= 8 * s.outLeft;
  } else if (s.outRight > 0 && s.outRight <= s.emptyLeft) {
    *x += 8 * s.outRight;
  }
}

int32_t SKW_fitWindowH(int32_t* px, int32_t* py, int32_t* prof, int32_t rx0, int32_t rw,
                       int32_t ry0, int32_t rh, SKW_PARAMS& p) {
  p.curRows = p.winHeight;
  p.curBytes = p.stripBytes;
  p.curMinInk = p.minInk;
  int32_t x = (*px / 8) * 8, y = *py;
  const int32_t x0 = x, y0 = y, n0 = p.winHeight, m = p.shiftLimit, half = p.winHeight / 2;
  *px = x;
  const int32_t st = SKW_inkRowProfile(x, y, prof, p);
  if (st != 0) return st;
  const LineCount lines = countLines(prof, n0, p.minLine);
  if (lines.count == 0) return 4;
  if (denseText(lines, n0)) {
    p.curRows = p.halfWinHeight;
    p.curBytes = p.halfStripBytes;
    p.curMinInk = p.halfMinInk;
    p.curStep = p.halfStep;
  } else {
    p.curStep = p.step;
    if (x >= 0 && x / 8 + p.curBytes < p.stride && y - half >= 0 &&
        static_cast<int64_t>(y) + n0 + half + 1 < p.height) {
      SKW_EDGES e{};
      SKW_measureWindowEdgesH(x, y, prof, &e, p);
      e.up = std::min(e.up, y);
      e.down = std::min(e.down, p.height - n0 - y);
      AcrossFit f;
      if (y - half >= ry0 && y + half < ry0 + rh) f = fitAcross(e, n0, m, p.stripLen, half);
      y += f.moveBy;
      p.curRows += f.growLow + f.growHigh;
      SKW_LINE line = f.line;
      tallestRun(prof, m + e.topRun, n0 - m - e.bottomRun - 1, line);
      line.start -= y - y0;
      line.end -= y - y0;
      const int32_t maxExt = maxExtension(p);
      if (x + 8 * maxExt < rx0 + rw && x - 8 * maxExt >= rx0) {
        SKW_SIDES s{};
        SKW_fitWindowSidesH(x, y, p.curRows, line, &s, p);
        fitSidesH(s, maxExt, &x, p);
      }
    }
  }
  if ((x + p.dist2) / 8 + p.curBytes > p.widthBytes) {
    x = (p.widthBytes - p.curBytes) * 8 - p.dist2;
    if (x < 0) return 4;
  }
  if (y + p.curRows > p.height) y = p.height - p.curRows;
  if (x < 0 || y < 0) return 4;
  x = (x / 8) * 8;
  *px = x;
  *py = y;
  if (x == x0 && y == y0 && p.curRows != p.halfWinHeight && p.curRows <= p.winHeight &&
      p.curBytes <= p.stripBytes)
    return 0;
  return SKW_inkRowProfile(x, y, prof, p);
}

void SKW_fitWindowSidesV(int32_t x, int32_t y, int32_t rows, const SKW_LINE& line, SKW_SIDES* s,
                         const SKW_PARAMS& p) {
  *s = SKW_SIDES{};
  const int32_t b0 = x / 8, wb = p.curBytes;
  const bool top = rowInked(p, y, b0, wb), bottom = rowInked(p, y + rows - 1, b0, wb);
  if (!top) {
    s->emptyLeft = 1;
    for (int32_t r = 1; r <= rows - 2 && !rowInked(p, y + r, b0, wb); ++r) ++s->emptyLeft;
  } else {
    s->outLeft = 1;
    for (int32_t r = y - 1; s->outLeft < rows - 1 && rowInked(p, r, b0, wb); --r) ++s->outLeft;
  }
  if (!bottom) {
    s->emptyRight = 1;
    for (int32_t r = rows - 2; r >= 1 && !rowInked(p, y + r, b0, wb); --r) ++s->emptyRight;
  } else {
    s->outRight = 1;
    for (int32_t r = y + rows; s->outRight < rows - 1 && rowInked(p, r, b0, wb); ++r)
      ++s->outRight;
  }
  if (line.height <= p.stripLen || line.height > 2 * p.stripLen) return;
  const int32_t lb = b0 + line.start / 8, lbytes = (line.end + 7) / 8 - line.start / 8;
  if (lbytes < 1) return;
  for (int32_t r = y; s->lineLeft < rows && rowInked(p, r, lb, lbytes); --r) ++s->lineLeft;
  for (int32_t r = y + rows - 1; s->lineRight < rows && rowInked(p, r, lb, lbytes); ++r)
    ++s->lineRight;
}

// Step 9, vertical lines: the strip grows or moves by rows at its top and bottom; lineLeft and
// the other "left" counts stand for the top, "right" for the bottom.
static void fitSidesV(const SKW_SIDES& s, int32_t* y, SKW_PARAMS& p) {
  auto widenTop = [&](int32_t c) {
    p.curRows += c;
    *y -= c;
    p.curStep += c;
  };
  auto widenBottom = [&](int32_t c) {
    p.curRows += c;
    p.curStep += c;
  };
  if (s.lineLeft > 0 && s.lineRight > 0) {
    if (s.lineLeft + s.lineRight > p.curRows) {
      if (s.lineRight < s.lineLeft)
        widenTop(s.lineLeft);
      else
        widenBottom(s.outRight);
    } else {
      widenTop(s.lineLeft);
      widenBottom(s.lineRight);
    }
  } else if (s.lineLeft > 0) {
    if (s.lineLeft > s.emptyRight)
      widenTop(s.lineLeft);
    else
      *y -= s.lineLeft;
  } else if (s.lineRight > 0) {
    if (s.lineRight > s.emptyLeft)
      widenBottom(s.lineRight);
    else
      *y += s.lineRight;
  } else if (s.outLeft > 0 && s.outLeft <= s.emptyRight) {
    *y -= s.outLeft;
  } else if (s.outRight > 0 && s.outRight <= s.emptyLeft) {
    *y += s.outRight;
  }
}

int32_t SKW_fitWindowV(int32_t* px, int32_t* py, int32_t* prof, int32_t rx0, int32_t rw,
                       int32_t ry0, int32_t rh, SKW_PARAMS& p) {
  p.curRows = p.stripLen;
  p.curBytes = p.winBytes;
  p.curMinInk = p.minInk;
  int32_t x = (*px / 8) * 8, y = *py;
  const int32_t x0 = x, y0 = y, n0 = 8 * p.winBytes, m = p.shiftLimit;
  const int32_t ext = p.winHeight / 16;
  *px = x;
  const int32_t st = SKW_inkColumnProfile(x, y, prof, p);
  if (st != 0) return st;
  const LineCount lines = countLines(prof, n0, p.minLine);
  if (lines.count == 0) return 4;
  if (denseText(lines, n0)) {
    p.curBytes = p.halfWinBytes;
    p.curRows = p.halfStripLen;
    p.curMinInk = p.halfMinInk;
    p.curStep = p.halfStep;
  } else {
    p.curStep = p.step;
    if (x / 8 - ext >= 0 && x / 8 + p.curBytes + ext < p.stride && y >= 0 &&
        static_cast<int64_t>(y) + 2 * p.curRows < p.height) {
      SKW_EDGES e{};
      SKW_measureWindowEdgesV(x, y, prof, &e, p);
      e.up = std::min(e.up, x);
      e.down = std::max(0, std::min(e.down, 8 * p.widthBytes - n0 - x));
      AcrossFit f;
      if (x + 8 * ext < rx0 + rw && x - 8 * ext > rx0)
        f = fitAcross(e, n0, m, p.stripLen, p.winHeight / 2);
      x = ((x + f.moveBy) / 8) * 8;
      p.curBytes += (f.growLow + 7) / 8 + (f.growHigh + 7) / 8;
      SKW_LINE line = f.line;
      tallestRun(prof, m + e.topRun, n0 - m - e.bottomRun - 1, line);
      line.start -= x - x0;
      line.end -= x - x0;
      if (y + p.stripLen - 1 < ry0 + rh && y - p.stripLen >= ry0) {
        SKW_SIDES s{};
        SKW_fitWindowSidesV(x, y, p.curRows, line, &s, p);
        fitSidesV(s, &y, p);
      }
    }
  }
  if (x / 8 + p.curBytes > p.widthBytes) {
    x = (p.widthBytes - p.curBytes) * 8;
    if (x < 0) return 4;
  }
  if (y < p.dist2) y = p.dist2;
  if (static_cast<int64_t>(y) + p.curRows > p.height) return 4;
  if (x < 0 || y < 0) return 4;
  x = (x / 8) * 8;
  *px = x;
  *py = y;
  if (x == x0 && y == y0 && p.curBytes != p.halfWinBytes && p.curBytes <= p.winBytes &&
      p.curRows <= p.stripLen)
    return 0;
  return SKW_inkColumnProfile(x, y, prof, p);
}
