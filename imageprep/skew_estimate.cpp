// imageprep/skew_estimate.cpp: slope estimation in one line direction; the image and its content
// rectangle in, the clustered slope, its support count and the grouping step out.
//
//   SKW_estimateSlope    checks, attempt budget, the three phases of the attempt loop, clustering
//   SKW_setWindowParams  window sizes from the resolution (the same physical sizes at every dpi)
//   SKW_queuePush        the follow-up ring of positions near early estimates
//
// Method: windows are placed at fixed, evenly spread points of the sampling range (the position
// table), fitted to the text under them, and their first strip is matched with strips D, F1 and
// F2 further along the lines. Windows whose strips disagree fall back to tracking single lines or
// rules. Phases: 0 table positions (the budget doubled once when nothing was found), 1 positions
// near the first estimates (only when there are 1 to 3 of them), 2 table positions again up to
// 30 in all. At most 30 estimates are gathered.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imageprep/skew_internal.h"

const int16_t SKW_POSITION_TABLE[256] = {
#include "imageprep/skew_tables.inc"
};

inline constexpr int32_t MAX_ATTEMPTS = 30;
inline constexpr int32_t BASE_ATTEMPTS = 6;
inline constexpr int64_t MICRO_SQUARE_INCHES_PER_ATTEMPT = 250000;  // in (1/400 inch)^2
inline constexpr int32_t FEW_ESTIMATES = 3;

void SKW_setWindowParams(const SKW_IMAGE& img, int32_t direction, SKW_PARAMS& p) {
  std::memset(&p, 0, sizeof p);
  const int32_t along = direction ? img.ydpi : img.xdpi;
  const int32_t across = direction ? img.xdpi : img.ydpi;
  auto round = [direction](int32_t v) { return direction ? v : skwRound8(v); };
  p.direction = direction;
  p.stripLen = std::max(along * 90 / 400, 45);
  p.winHeight = std::max(across * 350 / 400, 175);
  p.stripBytes = p.stripLen / 8;
  p.winBytes = p.winHeight / 8;
  p.step = round(p.stripLen);
  p.dist1 = round(std::max(along * 250 / 400, 125));
  p.dist2 = round(std::max(along, 200));
  p.minInk = std::max(across * 30 / 400, 15);
  p.shiftLimit = p.minInk;
  p.minLine = across / 24;
  p.widthBytes = img.width / 8;
  p.halfStripLen = p.stripLen / 2;
  p.halfStripBytes = p.stripLen / 16;
  p.halfWinHeight = p.winHeight / 2;
  p.halfWinBytes = p.winHeight / 16;
  p.halfStep = round(p.step / 2);
  p.halfMinInk = p.minInk / 2;
  p.bits = img.bits;
  p.stride = img.stride;
  p.height = img.height;
  p.capacity = 2 * p.winHeight;
}

int32_t SKW_queuePush(int32_t x, int32_t y, SKW_PARAMS& p) {
  if ((p.ringWrite + 1) % SKW_RING_SLOTS == p.ringRead) return -1;
  p.ring[p.ringWrite][0] = x;
  p.ring[p.ringWrite][1] = y;
  p.ringWrite = (p.ringWrite + 1) % SKW_RING_SLOTS;
  return 0;
}

struct Range {
  int32_t x0, y0, rw, rh;
  int32_t rectX, rectY, rectW, rectH;
};

// The area term of the budget: 0.64 attempts per square inch of the sampling range. 64-bit: a
// large page at a low resolution overflows 32 bits.
static int64_t areaTerm(int32_t rw, int32_t rh, int32_t xdpi, int32_t ydpi) {
  const int64_t h = static_cast<int64_t>(rh) * 400 / ydpi;
  const int64_t w = static_cast<int64_t>(rw) * 400 / xdpi;
  return h * w / MICRO_SQUARE_INCHES_PER_ATTEMPT;
}

static int64_t areaTerm(const Range& r, const SKW_IMAGE& img) {
  return areaTerm(r.rw, r.rh, img.xdpi, img.ydpi);
}

int32_t SKW_attemptBudget(int32_t rw, int32_t rh, int32_t xdpi, int32_t ydpi) {
  if (xdpi < 1 || ydpi < 1) return 0;
  return static_cast<int32_t>(
      std::min<int64_t>(areaTerm(rw, rh, xdpi, ydpi) + BASE_ATTEMPTS, MAX_ATTEMPTS));
}

static void recordEstimate(SKW_PARAMS& p, double slope, int32_t attempt, int32_t x, int32_t y) {
  if (p.estimateCount >= SKW_MAX_ESTIMATES) return;
  p.estimates[p.estimateCount++] = SKW_ESTIMATE{slope, attempt, x, y};
}

struct Buffers {
  int32_t* p1;
  int32_t* p2;
  SKW_RUN runs[SKW_MAX_RUNS];
  SKW_CHAIN chains[SKW_MAX_RUNS];
};

static bool trackRules(Buffers& b, int32_t x, int32_t y, const Range& r, SKW_PARAMS& p,
                       double* slope) {
  int32_t best = 0;
  const int32_t ok = p.direction
      ? SKW_trackRulesV(b.p1, b.p2, x, y, &best, b.runs, b.chains, r.rectY, r.rectH, p)
      : SKW_trackRulesH(b.p1, b.p2, x, y, &best, b.runs, b.chains, r.rectX, r.rectW, p);
  if (ok != 1) return false;
  *slope = b.chains[best].slope;
  return true;
}

// Step 8: a window whose refinement failed is tracked, along a rule when its strip holds a row
// (column) at least 90 per cent inked, else along its text lines. Vertical strips use the same
// 9/10 of their rows as the rule profiles of tracking do.
static bool trackWindow(Buffers& b, int32_t x, int32_t y, double s, int32_t runCount,
                        const Range& r, SKW_PARAMS& p, double* slope) {
  const bool vertical = p.direction != 0;
  const int32_t st = vertical ? SKW_countColumnProfile(x, y, b.p1, p)
                              : SKW_countRowProfile(x, y, b.p1, p);
  if (st != 0) return false;
  const int32_t n = vertical ? 8 * p.curBytes : p.curRows;
  const int32_t full = vertical ? p.curRows * 9 / 10 : p.curBytes * 72 / 10;
  for (int32_t i = 0; i < n; ++i)
    if (b.p1[i] >= full) return trackRules(b, x, y, r, p, slope);
  int32_t best = 0;
  const int32_t ok = vertical ? SKW_trackLinesV(b.p1, b.p2, x, y, runCount, &best, s, b.runs,
                                                b.chains, r.rectY, r.rectH, p)
                              : SKW_trackLinesH(b.p1, b.p2, x, y, runCount, &best, s, b.runs,
                                                b.chains, r.rectX, r.rectW, p);
  if (ok != 1) return false;
  *slope = b.chains[best].slope;
  return true;
}

// Second strip, first match and the refinements at F1 and F2 (horizontal lines). True when an
// estimate is recorded.
static bool measureWindowH(Buffers& b, int32_t x, int32_t y, int32_t attempt, const Range& r,
                           SKW_PARAMS& p) {
  double s = 0, s1 = 0, s2 = 0, tracked = 0;
  int32_t lower = 0, upper = 0, runCount = 0;
  if (SKW_inkRowProfile(x + p.curStep, y, b.p2, p) != 0) return false;
  if (SKW_matchStripsH(x, y, b.p1, b.p2, &s, &lower, &upper, SKW_TEXT_CONTRAST, b.runs,
                       &runCount, p) != 0)
    return false;
  auto fits = [&](int32_t row) { return row >= 0 && row + p.curRows <= p.height; };
  int32_t res = -1;
  const int32_t shift1 = static_cast<int32_t>(p.dist1 * s);
  if (fits(y - shift1) && SKW_inkRowProfile(x + p.dist1, y - shift1, b.p2, p) == 0)
    res = SKW_refineStripsH(x, y, p.dist1, -shift1, lower, upper, b.p1, b.p2, &s1,
                            SKW_TEXT_CONTRAST, p);
  if (res == 1) {
    const int32_t shift2 = static_cast<int32_t>(p.dist2 * s1);
    if (fits(y - shift2) && SKW_inkRowProfile(x + p.dist2, y - shift2, b.p2, p) == 0 &&
        SKW_refineStripsH(x, y, p.dist2, -shift2, lower, upper, b.p1, b.p2, &s2,
                          SKW_TEXT_CONTRAST, p) == 0)
      s1 = s2;
  }
  if (res == 0 || res == 1) {
    recordEstimate(p, s1, attempt, x, y);
    return true;
  }
  if (!trackWindow(b, x, y, s, runCount, r, p, &tracked)) return false;
  recordEstimate(p, tracked, attempt, x, y);
  return true;
}

// The vertical-line twin: strips above the point, predicted shifts on whole bytes.
static bool measureWindowV(Buffers& b, int32_t x, int32_t y, int32_t attempt, const Range& r,
                           SKW_PARAMS& p) {
  double s = 0, s1 = 0, s2 = 0, tracked = 0;
  int32_t lower = 0, upper = 0, runCount = 0;
  if (SKW_inkColumnProfile(x, y - p.curStep, b.p2, p) != 0) return false;
  if (SKW_matchStripsV(x, y, b.p1, b.p2, &s, &lower, &upper, SKW_TEXT_CONTRAST, b.runs,
                       &runCount, p) != 0)
    return false;
  auto fits = [&](int32_t col) {
    return col >= 0 && col / 8 + p.curBytes <= p.stride;
  };
  int32_t res = -1;
  const int32_t m1 = skwNearest8(static_cast<int32_t>(p.dist1 * s));
  if (fits(x - m1) && SKW_inkColumnProfile(x - m1, y - p.dist1, b.p2, p) == 0)
    res = SKW_refineStripsV(x, y, p.dist1, -m1, lower, upper, b.p1, b.p2, &s1, SKW_TEXT_CONTRAST,
                            p);
  if (res == 1) {
    const int32_t m2 = skwNearest8(static_cast<int32_t>(p.dist2 * s1));
    if (fits(x - m2) && SKW_inkColumnProfile(x - m2, y - p.dist2, b.p2, p) == 0 &&
        SKW_refineStripsV(x, y, p.dist2, -m2, lower, upper, b.p1, b.p2, &s2, SKW_TEXT_CONTRAST,
                          p) == 0)
      s1 = s2;
  }
  if (res == 0 || res == 1) {
    recordEstimate(p, s1, attempt, x, y);
    return true;
  }
  if (!trackWindow(b, x, y, s, runCount, r, p, &tracked)) return false;
  recordEstimate(p, tracked, attempt, x, y);
  return true;
}

static void runAttempt(Buffers& b, int32_t* x, int32_t* y, int32_t attempt, const Range& r,
                       SKW_PARAMS& p) {
  const int32_t fit = p.direction ? SKW_fitWindowV(x, y, b.p1, r.x0, r.rw, r.y0, r.rh, p)
                                  : SKW_fitWindowH(x, y, b.p1, r.x0, r.rw, r.y0, r.rh, p);
  if (fit == 4) return;
  if (fit == 3) {
    double slope = 0;
    if (trackRules(b, *x, *y, r, p, &slope)) recordEstimate(p, slope, attempt, *x, *y);
    return;
  }
  if (p.direction)
    measureWindowV(b, *x, *y, attempt, r, p);
  else
    measureWindowH(b, *x, *y, attempt, r, p);
}

static bool inRange(const Range& r, int32_t x, int32_t y) {
  return x >= r.x0 && x < r.x0 + r.rw && y >= r.y0 && y < r.y0 + r.rh;
}

// Positions along the line through an estimate, both ways; false once the ring is full.
static bool seedAlong(const SKW_ESTIMATE& e, const Range& r, SKW_PARAMS& p, int32_t* budget) {
  const int32_t h = p.winHeight;
  const int32_t d = static_cast<int32_t>(h * e.slope);
  auto push = [&](int32_t x, int32_t y) {
    if (SKW_queuePush(x, y, p) != 0) return false;
    ++*budget;
    return true;
  };
  if (!p.direction) {
    for (int32_t x = e.x + ((2 * h + 4) & ~7), y = e.y - 2 * d, k = 0;
         x < r.x0 + r.rw && y >= r.y0 && y < r.y0 + r.rh && k < SKW_RING_SLOTS; x += h, y -= d, ++k)
      if (!push(x, y)) return false;
    for (int32_t x = e.x - 2 * h, y = e.y + 2 * d, k = 0;
         x >= r.x0 && y >= r.y0 && y < r.y0 + r.rh && k < SKW_RING_SLOTS; x -= h, y += d, ++k)
      if (!push(x, y)) return false;
    return true;
  }
  const int32_t m = skwNearest8(d);
  for (int32_t x = e.x - 2 * m, y = e.y - 2 * h, k = 0;
       y >= r.y0 && x >= r.x0 && x < r.x0 + r.rw && k < SKW_RING_SLOTS; y -= h, x -= m, ++k)
    if (!push(x, y)) return false;
  for (int32_t x = e.x + 2 * m, y = e.y + 2 * h, k = 0;
       y < r.y0 + r.rh && x >= r.x0 && x < r.x0 + r.rw && k < SKW_RING_SLOTS; y += h, x += m, ++k)
    if (!push(x, y)) return false;
  return true;
}

// Follow-up positions around and along each estimate that lies in the sampling range; each push
// adds one attempt. Stops at the first push into a full ring.
static void seedRing(const Range& r, SKW_PARAMS& p, int32_t* budget) {
  const int32_t h = p.winHeight;
  p.ringWrite = p.ringRead = 0;
  auto push = [&](int32_t x, int32_t y) {
    if (SKW_queuePush(x, y, p) != 0) return false;
    ++*budget;
    return true;
  };
  for (int32_t i = 0; i < p.estimateCount; ++i) {
    const SKW_ESTIMATE& e = p.estimates[i];
    if (!inRange(r, e.x, e.y)) continue;
    const bool above = e.y - h >= r.y0, below = e.y + h < r.y0 + r.rh;
    if (above && !push(e.x, e.y - h)) return;
    if (below && !push(e.x, e.y + h)) return;
    if (e.x - h >= r.x0) {
      if (!push(e.x - h, e.y)) return;
      if (above && !push(e.x - h, e.y - h)) return;
      if (below && !push(e.x - h, e.y + h)) return;
    }
    if (e.x + h < r.x0 + r.rw) {
      if (!push(e.x + h, e.y)) return;
      if (above && !push(e.x + h, e.y - h)) return;
      if (below && !push(e.x + h, e.y + h)) return;
    }
    if (!seedAlong(e, r, p, budget)) return;
  }
}

static void tablePosition(const Range& r, int32_t* k, int32_t* x, int32_t* y) {
  *x = r.x0 + static_cast<int32_t>(static_cast<int64_t>(SKW_POSITION_TABLE[*k]) * r.rw / 1000);
  *y = r.y0 +
       static_cast<int32_t>(static_cast<int64_t>(SKW_POSITION_TABLE[(*k + 1) & 255]) * r.rh / 1000);
  *k = (*k + 2) & 255;
}

// Phase 1 over: with at most 3 estimates the table attempts are topped up to 30 in all.
static void topUp(const Range& r, const SKW_IMAGE& img, int32_t* budget) {
  const int64_t term = areaTerm(r, img);
  if (term + BASE_ATTEMPTS < MAX_ATTEMPTS)
    *budget += static_cast<int32_t>(MAX_ATTEMPTS - BASE_ATTEMPTS - term);
}

static void attemptLoop(Buffers& b, const Range& r, int32_t budget, const SKW_IMAGE& img,
                        SKW_PARAMS& p) {
  int32_t phase = 0, k = 0, x = r.x0, y = r.y0;
  bool doubled = false;
  for (int32_t attempt = 0; attempt < budget && p.estimateCount < SKW_MAX_ESTIMATES; ++attempt) {
    if (phase == 1) {
      if (p.ringRead != p.ringWrite) {
        x = p.ring[p.ringRead][0];
        y = p.ring[p.ringRead][1];
        p.ringRead = (p.ringRead + 1) % SKW_RING_SLOTS;
      }
    } else {
      tablePosition(r, &k, &x, &y);
    }
    runAttempt(b, &x, &y, attempt, r, p);
    if (attempt != budget - 1) continue;
    if (phase == 0 && p.estimateCount >= 1 && p.estimateCount <= FEW_ESTIMATES) {
      p.curRows = p.direction ? p.stripLen : p.winHeight;
      seedRing(r, p, &budget);
      phase = 1;
      // Estimates whose windows moved out of the range seed nothing: phase 1 is over at once.
      if (budget == attempt + 1) {
        topUp(r, img, &budget);
        phase = 2;
      }
    } else if (phase == 0 && p.estimateCount == 0 && !doubled) {
      budget *= 2;
      doubled = true;
    } else if (phase == 1 && p.estimateCount <= FEW_ESTIMATES) {
      topUp(r, img, &budget);
      phase = 2;
    }
  }
}

static int32_t checkArguments(const SKW_IMAGE* img, const SKW_RECT* rect) {
  if (!img || !img->bits || img->stride < 1 || img->width < 1 || img->height < 1 ||
      img->xdpi < 1 || img->ydpi < 1)
    return SKW_BAD_INTERNAL;
  if (static_cast<int64_t>(img->width) > 8 * static_cast<int64_t>(img->stride))
    return SKW_BAD_INTERNAL;
  if (!rect || rect->x < 0 || rect->y < 0 || rect->width < 1 || rect->height < 1)
    return SKW_BAD_INTERNAL;
  return SKW_OK;
}

// Sampling range of the window points, or 11303 when the windows do not fit the rectangle.
static int32_t samplingRange(const SKW_RECT& rc, const SKW_PARAMS& p, Range* r) {
  const int32_t x1 = rc.x + rc.width - 1, y1 = rc.y + rc.height - 1;
  *r = Range{rc.x, rc.y, 0, 0, rc.x, rc.y, rc.width, rc.height};
  if (!p.direction) {
    if ((rc.x + p.dist1) / 8 + p.stripBytes - 1 > x1 / 8 || rc.y + p.winHeight - 1 > y1)
      return SKW_TOO_SMALL;
    r->rw = x1 - p.stripLen - p.dist1 - rc.x + 1;
    r->rh = y1 - p.winHeight - rc.y + 1;
    return SKW_OK;
  }
  if (rc.y - 1 + p.stripLen + p.dist1 > y1 || rc.x / 8 + p.winBytes - 1 > x1 / 8)
    return SKW_TOO_SMALL;
  r->y0 = rc.y + p.dist1;
  r->rw = x1 - p.winHeight - rc.x + 1;
  r->rh = y1 - p.stripLen - r->y0 + 1;
  return SKW_OK;
}

int32_t SKW_estimateSlope(const SKW_IMAGE* img, const SKW_RECT* rect, int32_t direction,
                          double* slope, int32_t* count, double* step) {
  if (slope) *slope = 0;
  if (count) *count = 0;
  if (!slope || !count || !step) return SKW_BAD_INTERNAL;
  int32_t st = checkArguments(img, rect);
  if (st != SKW_OK) return st;
  SKW_PARAMS* p = new (std::nothrow) SKW_PARAMS;
  if (!p) return SKW_NO_MEMORY;
  SKW_setWindowParams(*img, direction ? 1 : 0, *p);
  Range r{};
  if (rect->x + rect->width - 1 >= img->width || rect->y + rect->height - 1 >= img->height)
    st = SKW_RECT_OUTSIDE;
  else
    st = samplingRange(*rect, *p, &r);
  if (st != SKW_OK) {
    delete p;
    return st;
  }
  const int32_t budget = SKW_attemptBudget(r.rw, r.rh, img->xdpi, img->ydpi);
  Buffers* b = new (std::nothrow) Buffers;
  int32_t* buffer = new (std::nothrow) int32_t[4 * static_cast<size_t>(p->winHeight)]();
  if (!b || !buffer) {
    delete b;
    delete[] buffer;
    delete p;
    return SKW_NO_MEMORY;
  }
  b->p1 = buffer;
  b->p2 = buffer + 2 * p->winHeight;
  if (budget >= 1) attemptLoop(*b, r, budget, *img, *p);
  delete[] buffer;
  delete b;
  *count = SKW_clusterSlopes(p->estimates, p->estimateCount, slope, step);
  delete p;
  return *count > 0 ? SKW_OK : SKW_NO_SLOPE;
}
