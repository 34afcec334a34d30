// layout/core/runs.h: run sources of the layout engine. A run source yields the runs (maximal
// stretches of equal value) of one working row: the page extractors read the caller's 1-bit
// image reduced by 1, 2, 4 or 8 (plain: ink is 1; reverse: white is 1), LAE_storedRowRuns
// replays a region's stored rows and LAE_bandRuns replays them clipped to a slanted band.
// The component extraction (layout/core/components.h) consumes them.
//
// Stored run rows of a region: a row table (DA_RUNROW per row from the region's y0) whose
// entries point at contiguous DA_RUNPAIR arrays. Both live in headed blocks of the pool; the
// region's `pairBlocks` names its newest pair block (pointer behind the header) and each
// block's header link names the next older one.
//
// Exported: RUN_rowRuns1/2/4/8, RUN_rowRunsRev1/2/4/8, LAE_storedRowRuns, LAE_bandRuns,
// LAE_freeRunRows, LAE_bandFromRect, LAE_bandLeftEdge, LAE_bandRightEdge.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_REGION;

// Marks set by the extraction on the runs of a row.
inline constexpr uint8_t DA_RUNMARK_FIRST = 0x01;
inline constexpr uint8_t DA_RUNMARK_SECOND = 0x02;
inline constexpr uint8_t DA_RUNMARK_SECONDLAST = 0x04;
inline constexpr uint8_t DA_RUNMARK_LAST = 0x80;

struct DA_RUN {
  DA_REGION* owner;  // null from a source
  uint16_t first;    // working columns, inclusive
  uint16_t last;
  uint16_t linkCount;
  uint8_t value;  // 1 ink (or inverted ink for the reverse sources), 0 background
  uint8_t marks;
};

// One stored run of a region in a row.
struct DA_RUNPAIR {
  uint16_t first;
  uint16_t last;
};

struct DA_RUNROW {
  DA_RUNPAIR* pairs;
  int16_t lastIndex;  // pair count - 1
};

// A band edge in 8.8 fixed point: position at the current row and step per row.
struct DA_BANDEDGE {
  int32_t x;
  int32_t step;
};

// The band's interval in a row runs from the larger left edge to the smaller right edge.
struct DA_BAND {
  DA_BANDEDGE left1, left2, right1, right2;
};

struct DA_EXTRACTDESC {
  DA_RUNROW* rowTable;     // source region's rows, or null for the page
  uint16_t firstRow;       // working row of rowTable[0]
  uint16_t continueRun;    // reverse extractors: slot 0 of the buffer holds a run ending at x0 - 1
  int32_t x0, y0, x1, y1;  // working pixels, inclusive
  int32_t width;
  int32_t height;
  DA_REGION* sourceRegion;
  DA_BAND* band;
};

// The run-source contract: the runs of working row `row` into `runs` (room for width runs,
// one more with the continue flag); `*lastIndex` gets the index of the last run. Always 1.
using DA_RUNSOURCE = int32_t (*)(DA_CTX* ctx, DA_EXTRACTDESC* desc, uint32_t row, DA_RUN* runs,
                                 uint16_t* lastIndex);

int32_t RUN_rowRuns1(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);
int32_t RUN_rowRuns2(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);
int32_t RUN_rowRuns4(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);
int32_t RUN_rowRuns8(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);
int32_t RUN_rowRunsRev1(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);
int32_t RUN_rowRunsRev2(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);
int32_t RUN_rowRunsRev4(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);
int32_t RUN_rowRunsRev8(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);

int32_t LAE_storedRowRuns(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);
int32_t LAE_bandRuns(DA_CTX*, DA_EXTRACTDESC*, uint32_t, DA_RUN*, uint16_t*);

void LAE_freeRunRows(DA_CTX* ctx, DA_REGION* region);

// A band of vertical edges around a working rectangle, widened by half a pixel unless it is one
// row high.
void LAE_bandFromRect(DA_BAND* band, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// An edge along the line through (xa, ya) and (xb, yb), positioned at row `firstRow` and widened
// outward (left edges to the left, right edges to the right).
void LAE_bandLeftEdge(DA_BANDEDGE* edge, uint16_t firstRow, uint16_t xa, uint16_t ya, uint16_t xb,
                      uint16_t yb);
void LAE_bandRightEdge(DA_BANDEDGE* edge, uint16_t firstRow, uint16_t xa, uint16_t ya, uint16_t xb,
                       uint16_t yb);
