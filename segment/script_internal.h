// segment/script_internal.h: the records and steps the script classifier's files share: the
// region, line and character records filled from the segmentation engine, the per-region work
// block with its scratch arrays, the smoothed histogram, and the measuring steps.
#pragma once
#include <cstdint>

#include "segment/script.h"

struct SCR_CHAR {
  int32_t left, top, right, bottom;  // inclusive, after straightening
  int16_t index;                     // in the line
  int16_t shift;                     // rows moved down by straightening
  int16_t type;                      // SCR_BOX_*
};

inline constexpr int16_t SCR_BOX_CHAR = 2;    // an ordinary character box
inline constexpr int16_t SCR_BOX_FLAT = 3;    // a flat mark
inline constexpr int16_t SCR_BOX_NARROW = 4;  // a small narrow mark

struct SCR_LINE {
  int32_t left, top, right, bottom;  // first character's left .. last's right; the line's band
  SCR_CHAR* chars;
  int32_t index;
  uint32_t flags;  // SCR_L_*
  int32_t charCount;
  double widthRatio;  // mean character width / extent height
  double bodyRatio;   // (pitch peak - gap peak) / extent height
  int32_t charTop, charBottom;  // extent of the characters
  int32_t topRow;
  uint8_t topPattern, topStrength;
  int32_t bottomRow;
  uint8_t bottomPattern, bottomStrength;
  uint16_t pairs;
  uint16_t extentHeight;
};

struct SCR_REGION {
  uint16_t left, top, right, bottom;  // inclusive
  const uint8_t* pixels;
  int32_t stride;
  int32_t imageHeight;  // rows of the image, bounding every read
  int32_t lines, usable, typical;
  uint32_t flags;  // SCR_F_*
  double slope;
  int32_t totalChars;  // at most 256 counted per line
  int32_t mostChars;
  SCR_LINE* lineRecs;
  SCR_CHAR* charRecs;
  uint8_t vertical, rule;  // always 0
};

// One allocation per region: line and character records, three int arrays of B entries, a
// histogram of D doubles and D mark bytes.
struct SCR_WORK {
  void* block;
  bool owned;
  SCR_LINE* lines;
  SCR_CHAR* chars;
  int32_t* ints[3];
  int32_t intCount;  // B
  double* bins;
  uint8_t* marks;
  int32_t binCount;  // D
};

struct SCR_HIST {
  int32_t bins;
  int32_t lowest;  // value of bin 0
  int32_t radius;  // 8
  const double* kernel;
  double extension;
  int32_t reach;
  double leastPeak;
  double* bin;
  uint8_t* mark;
};

// Line flags.
inline constexpr uint32_t SCR_L_OFF_TYPICAL = 0x100;
inline constexpr uint32_t SCR_L_BAD_HEIGHT = 0x800;
inline constexpr uint32_t SCR_L_BAD_WIDTH = 0x1000;
inline constexpr uint32_t SCR_L_NO_CHARS = 0x2000;
inline constexpr uint32_t SCR_L_ATYPICAL = 0x4000;
inline constexpr uint32_t SCR_L_SHORT = 0x8000;
inline constexpr uint32_t SCR_L_NO_PAIR = 0x40000;
inline constexpr uint32_t SCR_L_NO_PITCH = 0x80000;
inline constexpr uint32_t SCR_L_FEW_EDGES = 0x100000;
inline constexpr uint32_t SCR_L_CJK = 0x200000;
inline constexpr uint32_t SCR_L_LATIN = 0x400000;
inline constexpr uint32_t SCR_L_UNDECIDED = 0x800000;
inline constexpr uint32_t SCR_L_UNUSABLE = 0x3800;  // skipped by the stroke step
inline constexpr uint32_t SCR_L_SKIP = 0x7800;      // skipped by width, edge and class steps

// Region flags.
inline constexpr uint32_t SCR_F_NO_TYPICAL = 0x1;
inline constexpr uint32_t SCR_F_UNUSABLE = 0x2;
inline constexpr uint32_t SCR_F_ATYPICAL = 0x4;
inline constexpr uint32_t SCR_F_ONE_TYPICAL = 0x8;
inline constexpr uint32_t SCR_F_NO_WIDTHS = 0x20;
inline constexpr uint32_t SCR_F_FEW_WIDTHS = 0x40;
inline constexpr uint32_t SCR_F_SQUARE = 0x80;
inline constexpr uint32_t SCR_F_WIDTH_OPEN = 0x100;
inline constexpr uint32_t SCR_F_WIDE = 0x200;
inline constexpr uint32_t SCR_F_COMPLEX = 0x400;
inline constexpr uint32_t SCR_F_COMPLEX_ATYPICAL = 0x800;
inline constexpr uint32_t SCR_F_SIMPLE = 0x1000;
inline constexpr uint32_t SCR_F_NO_EDGES = 0x10000;
inline constexpr uint32_t SCR_F_CJK = 0x20000;
inline constexpr uint32_t SCR_F_LATIN = 0x40000;
inline constexpr uint32_t SCR_F_UNDECIDED = 0x80000;
inline constexpr uint32_t SCR_F_SINGLE_LINE = 0x100000;
inline constexpr uint32_t SCR_F_EDGES_FAILED = 0x200000;

inline constexpr int32_t SCR_CHARS_PER_LINE_MAX = 256;

// Class codes and the page vote (segment/script_classify.cpp).
uint8_t SCR_classCode(uint32_t regionFlags);
// 1 when a region is CJK-like without the single-line mark (codes 1, 17) or by shape (5);
// else 2 when one is Latin-like (code 2); else 1.
uint8_t SCR_pageVote(const uint8_t* codes, int32_t count);
uint8_t SCR_engineOf(uint8_t code, uint8_t vote);

// Segmentation glue (segment/script_classify.cpp): one area and projection buffer per page.
int32_t SCR_openSegmentation(const SEG_IMAGE* image, SEG_LINEBUF* buffer, SEG_AREA** area);
int32_t SCR_startRegion(const SEG_IMAGE* image, const SEG_LINEBUF* buffer, SEG_AREA* area,
                        const SEG_RECT* rect, uint8_t orientation);
// Finds and cuts the region's lines into the area; counts them into region. 1, or -1 for a line
// outside the region or a cut that fails for another reason than noise, no ink or a full area.
int32_t SCR_collectLines(const SEG_IMAGE* image, const SEG_RECT* rect, uint8_t vertical, SEG_AREA* area,
                         SCR_REGION* region, uint8_t rule);
int32_t SCR_fillLines(const SEG_IMAGE* image, SEG_AREA* area, SCR_REGION* region);
void SCR_fillChars(SCR_LINE* rec, const SEG_LINE* node, uint8_t vertical);
int32_t SCR_endRegion(SEG_AREA* area);
int32_t SCR_closeSegmentation(SEG_LINEBUF* buffer, SEG_AREA* area);

// Work block (segment/script_classify.cpp).
int32_t SCR_allocWork(const SCR_REGION* region, void* buffer, uint64_t size, SCR_WORK* work);
void SCR_freeWork(SCR_WORK* work);

// Measurements (segment/script_measure.cpp).
int32_t SCR_measureRegion(SCR_REGION* region, SCR_WORK* work);
uint32_t SCR_lineSizeFlags(SCR_LINE* line);
int32_t SCR_measureLines(SCR_REGION* region, SCR_WORK* work, SCR_HIST* hist);
int32_t SCR_baselineSlope(SCR_REGION* region, SCR_WORK* work);
int32_t SCR_straightenChars(SCR_REGION* region, SCR_WORK* work);
int32_t SCR_lineShapeVote(SCR_REGION* region, SCR_WORK* work, SCR_HIST* hist);
int32_t SCR_measureLinePitch(SCR_LINE* line, SCR_WORK* work, SCR_HIST* hist);
int32_t SCR_strokeComplexity(const SCR_REGION* region, int32_t limit, int32_t stopEarly);
int32_t SCR_countCrossings(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y,
                           int32_t width, int32_t height, int32_t limit);
int32_t SCR_classifyLinesByBoxes(SCR_REGION* region, SCR_WORK* work, SCR_HIST* hist);
int32_t SCR_classifyLinesByCells(SCR_REGION* region, SCR_WORK* work, SCR_HIST* hist);
int32_t SCR_measureLineEdges(SCR_LINE* line, SCR_WORK* work, SCR_HIST* hist);
int32_t SCR_measureLineCells(const SCR_REGION* region, SCR_LINE* line, int32_t cellBytes,
                             SCR_WORK* work, SCR_HIST* hist);
int32_t SCR_cellProfiles(const SCR_REGION* region, const SCR_LINE* line, int32_t cellBytes,
                         int32_t* tops, int32_t* bottoms);
int32_t SCR_firstInkRow(int32_t direction, const uint8_t* pointer, int32_t stride, int32_t start,
                        int32_t limit, int32_t bytes, int32_t rowsLeft);
int32_t SCR_edgePattern(const int32_t* values, int32_t count, int32_t height, int32_t* position,
                        int32_t* strength, SCR_WORK* work, SCR_HIST* hist);
int32_t SCR_cellPattern(const int32_t* values, int32_t count, int32_t height, int32_t* position,
                        int32_t* strength, SCR_WORK* work, SCR_HIST* hist);
int32_t SCR_pickEdgePeak(const int32_t* positions, const double* heights, int32_t count,
                         int32_t* position);
int32_t SCR_peakShare(const int32_t* values, int32_t count, int32_t position);
uint32_t SCR_lineClass(SCR_LINE* line);
uint32_t SCR_classifySingleLine(SCR_LINE* line);
int32_t SCR_voteBodyHeights(SCR_REGION* region, int32_t count, SCR_WORK* work);

// Statistics (segment/script_hist.cpp).
int32_t SCR_buildHistogram(const int32_t* values, int32_t count, int32_t largest, double sigma,
                           double extension, int32_t reach, double leastPeak, SCR_WORK* work,
                           SCR_HIST* hist);
int32_t SCR_histogramMaxima(int32_t* positions, double* heights, int32_t most, const SCR_HIST* hist);
struct SCR_PEAK {
  int32_t position, left, right;  // right, left: distances to the marked ends, each plus 1
};
int32_t SCR_findPeaks(SCR_PEAK* out, int32_t n, SCR_HIST* hist);
int32_t SCR_takePeak(SCR_PEAK* out, SCR_HIST* hist);
int32_t SCR_highestBin(int32_t mode, const SCR_HIST* hist);
double SCR_mean(const int32_t* values, int32_t count);
int32_t SCR_meanInt(const int32_t* values, int32_t count);
double SCR_deviation(const int32_t* values, int32_t count, double mean);
// 1 fitted, 0 when the xs do not spread (the slope is then 0).
int32_t SCR_fitLine(const int32_t* xs, const int32_t* ys, int32_t count, double* intercept,
                    double* slope);
void* SCR_scratchInts(int32_t count, int32_t elementSize, int32_t slot, SCR_WORK* work);
double* SCR_scratchHistogram(int32_t count, SCR_WORK* work);
uint8_t* SCR_scratchMarks(int32_t count, SCR_WORK* work);
