// segment/seg_components.h: the steps of the connected-component cutter (seg_components.cpp),
// open to its tests: boxes in corner form over the label matrix, and the box list they travel in.
#pragma once
#include "segment/seg_internal.h"

// Inclusive corners; all zero is an empty slot (a real box never touches the matrix border).
struct SEG_CBOX {
  int32_t x0, x1, y0, y1;
};

struct SEG_BOXLIST {
  SEG_CBOX* box = nullptr;
  int32_t count = 0, capacity = 0;
};

// The labelled line: matrix cells (ink 1, labels from 2) and each label's box.
struct SEG_COMPONENTS {
  int32_t* matrix;
  int32_t width, height;
  int32_t lastLabel;
  SEG_CBOX* labelBox;  // indexed by label
};

// Per column of a box, counts over the cells of components wholly inside it.
struct SEG_PROFILE {
  int32_t *ink, *runs, *left, *leftRuns, *right, *rightRuns;
};

int SEG_compareInt(const void* a, const void* b);
bool SEG_boxListPush(SEG_BOXLIST* list, const SEG_CBOX& box);
void SEG_boxListFree(SEG_BOXLIST* list);
void SEG_packBoxes(SEG_BOXLIST* list);
// Labels the matrix (width x height cells with the empty border); 0, or 253 without memory.
int32_t SEG_traceComponents(int32_t* matrix, int32_t width, int32_t height, int32_t* lastLabel);
void SEG_mergeOverlaps(SEG_BOXLIST* list);
int32_t SEG_splitWide(const SEG_COMPONENTS* cc, SEG_BOXLIST* list, int32_t thickness);
// The split column of piece x0..x1 of box, or -1 when the piece is not split.
int32_t SEG_findSplit(const SEG_CBOX& box, int32_t x0, int32_t x1, const SEG_PROFILE& profile);
void SEG_columnProfile(const SEG_COMPONENTS* cc, const SEG_CBOX& box, const uint8_t* inside,
                       SEG_PROFILE* profile);
SEG_CBOX SEG_tightenInner(const SEG_COMPONENTS* cc, const SEG_CBOX& box, int32_t x0, int32_t x1,
                          const uint8_t* inside);
SEG_CBOX SEG_tightenBox(const SEG_COMPONENTS* cc, const SEG_CBOX& box);
int32_t SEG_recutOverlaps(const SEG_COMPONENTS* cc, SEG_BOXLIST* list, int32_t thickness);
void SEG_mergeFragments(SEG_BOXLIST* list);
// The line's boxes in image pixels (corner form); 0 or 253.
int32_t SEG_componentBoxes(const SEG_LINE* line, const SEG_IMAGE* image, SEG_BOXLIST* out);
