// imageprep/skew_internal.h: records and stage functions shared by the files of the skew detector
// (direction test, slope driver, strip matching, window fitting, tracking, clustering).
#pragma once
#include <cstdint>

#include "imageprep/skew_detect.h"

inline constexpr int32_t SKW_MAX_ESTIMATES = 30;
inline constexpr int32_t SKW_RING_SLOTS = 30;
inline constexpr int32_t SKW_MAX_RUNS = 128;
inline constexpr int32_t SKW_MAX_TRACK_STEPS = 100;
inline constexpr int32_t SKW_TEXT_CONTRAST = 120;  // per cent, best against fewest matches
inline constexpr int32_t SKW_RULE_CONTRAST = 1;

extern const uint8_t SKW_BIT_COUNT[256];
extern const int16_t SKW_POSITION_TABLE[256];

#pragma pack(push, 1)
struct SKW_ESTIMATE {
  double slope;
  int32_t attempt;
  int32_t x;
  int32_t y;
};
#pragma pack(pop)
static_assert(sizeof(SKW_ESTIMATE) == 20);

struct SKW_RUN {
  int32_t first;  // -1 marks a removed run until the list is compacted
  int32_t last;
};

struct SKW_POINT {
  double slope;
  int32_t x;
  int32_t y;
};

struct SKW_CHAIN {
  double slope;
  int32_t points;
  int32_t x;
  int32_t y;
};

// Window parameters (pixels and bytes, derived from the resolution) and the current window.
// "Along" is the resolution along the lines, "across" the other one.
struct SKW_PARAMS {
  int32_t direction;    // 0 horizontal lines, 1 vertical lines
  int32_t stripLen;     // L: strip length along the lines
  int32_t winHeight;    // H: window extent across the lines
  int32_t stripBytes;   // L / 8
  int32_t winBytes;     // H / 8
  int32_t step;         // D: distance of the second strip
  int32_t dist1;        // F1
  int32_t dist2;        // F2
  int32_t minInk;       // M: fewest ink rows (columns) of a strip
  int32_t shiftLimit;   // M: largest shift searched
  int32_t minLine;      // shortest ink run that counts as a text line
  int32_t widthBytes;   // image width / 8: right bound of every strip
  int32_t halfStripLen, halfStripBytes, halfWinHeight, halfWinBytes, halfStep, halfMinInk;
  // image
  const uint8_t* bits;
  int32_t stride;
  int32_t height;
  int32_t capacity;     // entries of each profile in the buffer (2 H)
  // current window: rows and bytes of the strip (H lines: window rows x strip bytes;
  // V lines: strip rows x window bytes)
  int32_t curRows;
  int32_t curBytes;
  int32_t curStep;
  int32_t curMinInk;
  // follow-up ring
  int32_t ringWrite;
  int32_t ringRead;
  int32_t ring[SKW_RING_SLOTS][2];
  int32_t estimateCount;
  SKW_ESTIMATE estimates[SKW_MAX_ESTIMATES];
};

// Slope driver.
void SKW_setWindowParams(const SKW_IMAGE& image, int32_t direction, SKW_PARAMS& p);
int32_t SKW_queuePush(int32_t x, int32_t y, SKW_PARAMS& p);
// Attempts for a sampling range of rw x rh pixels: 6 + 0.64 per square inch, at most 30.
int32_t SKW_attemptBudget(int32_t rw, int32_t rh, int32_t xdpi, int32_t ydpi);

// Strip profiles: 0, 3 (too little ink), 4 (strip leaves the image or the buffer).
int32_t SKW_inkRowProfile(int32_t x, int32_t y, int32_t* profile, const SKW_PARAMS& p);
int32_t SKW_inkColumnProfile(int32_t x, int32_t y, int32_t* profile, const SKW_PARAMS& p);
int32_t SKW_countRowProfile(int32_t x, int32_t y, int32_t* profile, const SKW_PARAMS& p);
int32_t SKW_countColumnProfile(int32_t x, int32_t y, int32_t* profile, const SKW_PARAMS& p);

// Strip matching.
void SKW_matchRuns(const int32_t* p1, const int32_t* p2, int32_t n, int32_t* a, int32_t* b,
                   SKW_RUN* runs, int32_t* runCount, const SKW_PARAMS& p);
void SKW_correlateProfiles(const int32_t* p1, const int32_t* p2, int32_t n, int32_t lower,
                           int32_t upper, int32_t* bestShift, int32_t* bestCount,
                           int32_t* bestNonZero, int32_t* fewest, const SKW_PARAMS& p);
int32_t SKW_matchStripsH(int32_t x, int32_t y, const int32_t* p1, const int32_t* p2,
                         double* slope, int32_t* lower, int32_t* upper, int32_t contrast,
                         SKW_RUN* runs, int32_t* runCount, const SKW_PARAMS& p);
int32_t SKW_matchStripsV(int32_t x, int32_t y, const int32_t* p1, const int32_t* p2,
                         double* slope, int32_t* lower, int32_t* upper, int32_t contrast,
                         SKW_RUN* runs, int32_t* runCount, const SKW_PARAMS& p);
int32_t SKW_refineStripsH(int32_t x, int32_t y, int32_t dist, int32_t q, int32_t lower,
                          int32_t upper, const int32_t* p1, const int32_t* p2, double* slope,
                          int32_t contrast, const SKW_PARAMS& p);
int32_t SKW_refineStripsV(int32_t x, int32_t y, int32_t dist, int32_t q, int32_t lower,
                          int32_t upper, const int32_t* p1, const int32_t* p2, double* slope,
                          int32_t contrast, const SKW_PARAMS& p);

// Window fitting: 0 fitted, 3 too little ink, 4 no usable window.
struct SKW_EDGES {
  int32_t up, down;                 // ink going on past the inner edges (also beyond the window)
  int32_t topRun, bottomRun;        // ink run that begins (ends) at the inner edge
  int32_t topGap, bottomGap;        // or the gap there
};
struct SKW_LINE {
  int32_t height, start, end;       // the tallest line, profile entries (end inclusive)
};
struct SKW_SIDES {
  int32_t outLeft, outRight;        // inked columns (rows) beyond a full side
  int32_t emptyLeft, emptyRight;    // empty columns (rows) at the sides
  int32_t lineLeft, lineRight;      // full columns (rows) at the sides within the tallest line
};
void SKW_measureWindowEdgesH(int32_t x, int32_t y, const int32_t* profile, SKW_EDGES* e,
                             const SKW_PARAMS& p);
void SKW_measureWindowEdgesV(int32_t x, int32_t y, const int32_t* profile, SKW_EDGES* e,
                             const SKW_PARAMS& p);
void SKW_fitWindowSidesH(int32_t x, int32_t y, int32_t rows, const SKW_LINE& line,
                         SKW_SIDES* s, const SKW_PARAMS& p);
void SKW_fitWindowSidesV(int32_t x, int32_t y, int32_t rows, const SKW_LINE& line,
                         SKW_SIDES* s, const SKW_PARAMS& p);
int32_t SKW_fitWindowH(int32_t* x, int32_t* y, int32_t* profile, int32_t rx0, int32_t rw,
                       int32_t ry0, int32_t rh, SKW_PARAMS& p);
int32_t SKW_fitWindowV(int32_t* x, int32_t* y, int32_t* profile, int32_t rx0, int32_t rw,
                       int32_t ry0, int32_t rh, SKW_PARAMS& p);

// Tracking: 1 when a chain was accepted (its slope in chains[*best]).
int32_t SKW_trackLinesH(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t runCount,
                        int32_t* best, double s0, const SKW_RUN* runs, SKW_CHAIN* chains,
                        int32_t rectX, int32_t rectW, SKW_PARAMS& p);
int32_t SKW_trackLinesV(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t runCount,
                        int32_t* best, double s0, const SKW_RUN* runs, SKW_CHAIN* chains,
                        int32_t rectY, int32_t rectH, SKW_PARAMS& p);
int32_t SKW_trackRulesH(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t* best,
                        SKW_RUN* runs, SKW_CHAIN* chains, int32_t rectX, int32_t rectW,
                        SKW_PARAMS& p);
int32_t SKW_trackRulesV(int32_t* p1, int32_t* p2, int32_t x, int32_t y, int32_t* best,
                        SKW_RUN* runs, SKW_CHAIN* chains, int32_t rectY, int32_t rectH,
                        SKW_PARAMS& p);
// Band of one line of the run list in an n0-entry window: first entry and entry count; false
// when the band is too narrow to be matched.
bool SKW_lineBand(const SKW_RUN& run, int32_t n0, int32_t m, int32_t* bs, int32_t* count);
int32_t SKW_keepLongestChain(SKW_CHAIN* chains, const SKW_POINT* right, const SKW_POINT* left,
                             int32_t rightCount, int32_t leftCount, int32_t* best,
                             int32_t* bestCount, int32_t chain, int32_t* accepted);
int32_t SKW_preferChain(SKW_CHAIN* chains, int32_t* best, int32_t* bestCount, int32_t chain);

struct SKW_BAR {
  int32_t first;
  int32_t last;
  int32_t length;
  int32_t peak;
  int32_t top;     // edge entries found in the run
  int32_t bottom;
};
int32_t SKW_measureBarSlope(int32_t* scratch, int32_t n, int32_t x, int32_t y, SKW_CHAIN* chain,
                            int32_t direction, const SKW_PARAMS& p);
int32_t SKW_findLongestRun(const int32_t* profile, int32_t n, int32_t start, int32_t minPeak,
                           SKW_BAR* bar, const SKW_PARAMS& p);
int32_t SKW_findBarEdges(const int32_t* profile, int32_t n, SKW_BAR* bar);
int32_t SKW_checkBarEdges(const int32_t* profile, int32_t n, const SKW_BAR* bar);

// Fine measurement of slopes on the sheared ink projection of the content rectangle. The
// projector keeps the ink cells of each direction from first use to close.
struct SKW_PROJECTOR {
  SKW_IMAGE image;
  SKW_RECT rect;     // the content rectangle of the window estimates
  SKW_RECT content;  // the content without the margin trim, which the projection measures
  void* cells[2];
};
void SKW_openProjector(SKW_PROJECTOR* projector, const SKW_IMAGE& image, const SKW_RECT& rect,
                       const SKW_RECT& content);
void SKW_closeProjector(SKW_PROJECTOR* projector);
// A clustered slope sharpened (the slope itself when the search finds no clear maximum inside
// its range); *contrast tells how sharply the ink gathers into lines at the result (1 flat).
double SKW_refineSlope(SKW_PROJECTOR* projector, int32_t direction, double slope,
                       double* contrast);
// The same without a start: the best slope of the whole range, sharpened.
double SKW_searchSlope(SKW_PROJECTOR* projector, int32_t direction, double* contrast);
// dst[i] += src[i] for i < n (16-bit sums): the inner loop of the projection, with its scalar
// twin.
using SKW_ADD_COLUMN_FN = void (*)(uint16_t* dst, const uint8_t* src, int32_t n);
void SKW_addColumn_scalar(uint16_t* dst, const uint8_t* src, int32_t n);
#if defined(__SSE2__)
void SKW_addColumn_sse2(uint16_t* dst, const uint8_t* src, int32_t n);
#endif

// Clustering: the support count (0 = no result).
int32_t SKW_clusterSlopes(SKW_ESTIMATE* estimates, int32_t n, double* slope, double* step);
double SKW_meanSlope(const SKW_ESTIMATE* estimates, int32_t first, int32_t length);
double SKW_meanStep(const SKW_ESTIMATE* estimates, int32_t first, int32_t length);
struct SKW_GROUP {
  int32_t first;
  int32_t length;
};
int32_t SKW_splitGroups(const SKW_ESTIMATE* estimates, int32_t first, int32_t n, double step,
                        SKW_GROUP* groups);
int32_t SKW_pickGroup(const SKW_ESTIMATE* estimates, const SKW_GROUP* groups, int32_t count);
void SKW_mergeGroups(const SKW_ESTIMATE* estimates, SKW_GROUP* groups, int32_t count,
                     int32_t chosen, double mergeStep);

// Rounding of distances for horizontal lines: (v + 2) with the low three bits cleared.
inline int32_t skwRound8(int32_t v) { return (v + 2) & ~7; }
// A predicted column shift on whole bytes, halves away from zero.
inline int32_t skwNearest8(int32_t t) { return t >= 1 ? ((t + 4) / 8) * 8 : -(((4 - t) / 8) * 8); }
