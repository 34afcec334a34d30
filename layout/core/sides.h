// layout/core/sides.h: side tracing and box tests on a leaf region's stored run rows. Each side
// is followed along the component's outer contour, run by run, from one end to the other and
// accepted as a straight segment when the contour stays in a narrow band of rows (or columns)
// and moves monotonically. The segments are cached in the leaf's detail record with a traced
// and a straight bit per side, so every later question (rule, closed box, open box, square
// corner, number of straight sides) traces each side at most once.
//
// Contour following keeps two cursors on neighbouring rows, A on row r and B on row r + 1, and
// a mode (0: A current, 1: B current). EDG_stepContour goes down the left side, right along the
// bottom, up the right side and left along the top; EDG_stepContourBack the other way round.
// Two runs of neighbouring rows are adjacent when they overlap, or for ink also touch at a
// corner. Rows outside the leaf's stored rows read as rows without runs, so a walk never
// leaves the run table.
//
// Side bits of DA_DETAIL::detailFlags: left traced 0x0100 / straight 0x0200, right 0x0400 /
// 0x0800, top 0x1000 / 0x2000, bottom 0x4000 / 0x8000; bits 0x0030 the open side of an open
// box (0x00 left, 0x10 top, 0x20 right, 0x30 bottom).
//
// Exported (layout/core/sides.cpp): EDG_traceTop, EDG_traceBottom, EDG_traceLeft,
// EDG_traceRight, EDG_traceOnDemand, EDG_isStraightSide, EDG_sideSlope, EDG_startContour,
// EDG_stepContour, EDG_stepContourBack, EDG_endsJoined, EDG_isClosedBox, EDG_isOpenBox,
// EDG_hasStraightCorner, EDG_countStraightSides.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

inline constexpr int32_t EDG_LEFT = 0;
inline constexpr int32_t EDG_TOP = 1;
inline constexpr int32_t EDG_RIGHT = 2;
inline constexpr int32_t EDG_BOTTOM = 3;
inline constexpr uint16_t EDG_TRACED_LEFT = 0x0100, EDG_STRAIGHT_LEFT = 0x0200;
inline constexpr uint16_t EDG_TRACED_RIGHT = 0x0400, EDG_STRAIGHT_RIGHT = 0x0800;
inline constexpr uint16_t EDG_TRACED_TOP = 0x1000, EDG_STRAIGHT_TOP = 0x2000;
inline constexpr uint16_t EDG_TRACED_BOTTOM = 0x4000, EDG_STRAIGHT_BOTTOM = 0x8000;
inline constexpr uint16_t EDG_OPEN_SIDE_MASK = 0x0030;
// Largest |sideSlope| (ten-thousandths) of a side that box tests call straight: 4 degrees.
inline constexpr int32_t EDG_STRAIGHT_SLOPE_MAX = 698;

// A contour follower over one leaf's run rows.
struct DA_CONTOUR {
  const DA_REGION* leaf;
  int32_t tolerance;  // 1 ink (corners touch), 0 background
  int32_t r;          // row of A; B is on r + 1 (row indices from the box's top)
  int32_t a, b;       // run indices on their rows, -1 for none
  int32_t mode;
};
// One step's current run.
struct DA_CONTOURSTEP {
  int32_t row;
  int32_t index;
  bool isB;    // the yielding cursor
  bool first;  // first run of its row
  bool last;   // last run of its row
};

// Starts a walk at run `index` of `row`, preferring the row below (or above).
void EDG_startContour(DA_CONTOUR* c, const DA_REGION* leaf, int32_t row, int32_t index,
                      bool preferBelow, bool back);
DA_CONTOURSTEP EDG_stepContour(DA_CONTOUR* c);
DA_CONTOURSTEP EDG_stepContourBack(DA_CONTOUR* c);
// The cursors' runs are adjacent; B is the last run of its row.
bool EDG_cursorsAdjacent(const DA_CONTOUR* c);
bool EDG_bIsLast(const DA_CONTOUR* c);
bool EDG_aIsFirst(const DA_CONTOUR* c);

// 1 straight (segment filled), 0 not (or no run rows).
int32_t EDG_traceTop(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* segment);
int32_t EDG_traceBottom(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* segment);
int32_t EDG_traceLeft(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* segment);
int32_t EDG_traceRight(DA_CTX* ctx, const DA_REGION* leaf, DA_SIDESEG* segment);
// The side (EDG_LEFT ..) traced when its traced bit is clear, into the detail record; answers
// its straight bit. 0 without a detail record.
int32_t EDG_traceOnDemand(DA_CTX* ctx, DA_REGION* leaf, int32_t side);
// 1 when the side, traced on demand, is straight within EDG_STRAIGHT_SLOPE_MAX (the box tests'
// sense of a straight side); 0 without a detail record.
int32_t EDG_isStraightSide(DA_CTX* ctx, DA_REGION* leaf, int32_t side);
// Slope of a traced segment in ten-thousandths; 32767 for a segment without extent.
int16_t EDG_sideSlope(const DA_SIDESEG& seg, int32_t side);

int32_t EDG_endsJoined(const DA_REGION* leaf, int32_t xA, int32_t yA, int32_t xB, int32_t yB,
                       int32_t sx, int32_t sy);
int32_t EDG_isClosedBox(DA_CTX* ctx, DA_REGION* leaf);
int32_t EDG_isOpenBox(DA_CTX* ctx, DA_REGION* leaf);
int32_t EDG_hasStraightCorner(DA_CTX* ctx, DA_REGION* leaf);
int32_t EDG_countStraightSides(DA_CTX* ctx, DA_REGION* leaf);
