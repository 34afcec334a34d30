// segment/seg_internal.h: what the files of the segmentation engine share among themselves: node
// allocation, the strip estimate, the line iterators and the cutters. Not for callers of the engine.
#pragma once
#include "segment/seg.h"

// Node space (segment/seg_area.cpp).
SEG_LINE* SEG_appendLine(SEG_AREA* area);
// last: the line's last character, or null when it has none (cutters keep it as they go).
SEG_CHAR* SEG_appendChar(SEG_AREA* area, SEG_LINE* line, SEG_CHAR* last);
SEG_AREA* SEG_areaOf(const void* node);
SEG_LINE* SEG_lineOf(const void* node);
inline SEG_STRIP* SEG_strips(SEG_AREA* area) {
  return reinterpret_cast<SEG_STRIP*>(reinterpret_cast<uint8_t*>(area) + SEG_HEADER_BYTES);
}
inline SEG_EXTENT* SEG_extents(SEG_LINE* line) {
  return reinterpret_cast<SEG_EXTENT*>(reinterpret_cast<uint8_t*>(line) + SEG_LINE_BYTES);
}
inline bool SEG_vertical(const SEG_AREA* area) { return area->options.orientation != 0; }

// Strip count and slope estimate (segment/seg_estimate.cpp). scratch/room: the area's bytes
// behind its header.
uint64_t SEG_estimateScratch(int32_t dpi);
void SEG_estimateStrips(const SEG_IMAGE* image, const SEG_RECT* rect, uint8_t orientation,
                        int8_t* stripCount, int32_t* slope, uint8_t* scratch, uint64_t room);

// Line iterators (segment/seg_lines.cpp); each returns 0 with a line appended, or 253, 254, 255.
int32_t SEG_linesH(SEG_AREA* area);
int32_t SEG_linesHKept1(SEG_AREA* area);
int32_t SEG_linesHKeptN(SEG_AREA* area);
int32_t SEG_linesV(SEG_AREA* area);
int32_t SEG_linesVKept1(SEG_AREA* area);
int32_t SEG_linesVKeptN(SEG_AREA* area);

// Cutters (segment/seg_cut.cpp, segment/seg_components.cpp); 0, 253, 255 or 256.
int32_t SEG_cutPlain(SEG_LINE* line);
int32_t SEG_cutFast(SEG_LINE* line);
int32_t SEG_cutPlainKept(SEG_LINE* line);
int32_t SEG_cutFastKept(SEG_LINE* line);
int32_t SEG_cutPlainV(SEG_LINE* line);
int32_t SEG_cutFastV(SEG_LINE* line);
int32_t SEG_cutPlainKeptV(SEG_LINE* line);
int32_t SEG_cutFastKeptV(SEG_LINE* line);
int32_t SEG_cutComponents(SEG_LINE* line);

// One projection run: first and last column (row) with ink.
struct SEG_RUN {
  int32_t first, last;
};
inline constexpr int32_t SEG_RUNS_PER_PASS = 16;
// Up to `most` runs of set bits of `row` (byte 0 = column base) between *from and to; advances
// *from behind what it returned. Never writes the row.
int32_t SEG_nextRuns(const uint8_t* row, int32_t* from, int32_t to, int32_t base, SEG_RUN* runs,
                     int32_t most);
