// layout/core/charstats.h: the character statistics of an analysis area and the final text
// attributes. Before the text passes the region driver measures the sizes of the region's
// inner regions (width and height histograms, means, variances, smoothed histograms, modes),
// which the line builders and merges read as the area's typical character size; the area's
// rules live in the two rule lists of the record while the pipeline runs. After the pipeline
// AST_finishText gives the text objects their attribute bits and every text block its evenly
// spaced line-group count, and AST_textLayoutVerdict sums the area's text up in one number.
//
// Attribute bits of text objects: 0x0001 and 0x0002 (a two-bit code, 1 to 3), 0x0010 an
// isolated small object, 0x0020 overlaps a figure-like region, 0x0040 overlaps a picture-like
// region.
//
// Exported: AST_newCharStats, AST_buildCharStats, AST_sizeStats, AST_smooth5, AST_smooth7,
// AST_smooth9, AST_sortMembers, AST_finishText, AST_textLayoutVerdict, AST_histLimit,
// AST_lineGroupCount.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

inline constexpr uint16_t AST_ATTR_CODE_MASK = 0x0003;
inline constexpr uint16_t AST_ATTR_ISOLATED = 0x0010;
inline constexpr uint16_t AST_ATTR_IN_FIGURE = 0x0020;
inline constexpr uint16_t AST_ATTR_ON_PICTURE = 0x0040;

// One half (widths or heights) of the statistics.
struct DA_CHARHALF {
  uint16_t* hist;    // raw histogram, histLimit entries
  uint16_t* smooth;  // smoothed histogram, histLimit entries
  uint32_t length;   // entries in use: min(histLimit, region extent + 2)
  uint32_t inRange;  // unitSmall <= size < histLimit
  uint32_t large;    // size >= histLimit
  uint32_t small;    // size < unitSmall
};

struct DA_CHARSTAT {
  DA_CHARSTAT* nextFree;  // free-list link; the histograms stay with a record on the list
  DA_CHARHALF width;
  DA_CHARHALF height;
  uint16_t widthMean, heightMean;
  uint32_t widthVariance, heightVariance;
  uint16_t widthMode, heightMode;
  uint32_t horizontalEstimates;  // written and read by text-line building only
  uint32_t verticalEstimates;
  DA_OBJLIST hRules;  // class-6 objects of the area while the pipeline runs
  DA_OBJLIST vRules;  // class-7 objects
  // Sums over the in-range sizes (64-bit: a page of tiny marks overflows 32 bits of squares).
  uint64_t widthSum, widthSqSum, heightSum, heightSqSum;
};

// unitChar x 11 / 10: the entries of every histogram, and the largest size counted in range.
uint32_t AST_histLimit(const DA_CTX* ctx);

int32_t AST_newCharStats(DA_CTX* ctx, DA_REGION* region);
int32_t AST_buildCharStats(DA_CTX* ctx, DA_REGION* region);
void AST_sizeStats(DA_CTX* ctx, DA_CHARHALF* half, uint64_t sum, uint64_t squareSum,
                   uint16_t* mean, uint16_t* mode, uint32_t* variance);
void AST_smooth5(DA_CHARHALF* half);
void AST_smooth7(DA_CHARHALF* half);
void AST_smooth9(DA_CHARHALF* half);
void AST_sortMembers(DA_CTX* ctx, DA_OBJ* obj);
// Line groups of a block: runs of lines (from the last) whose across ranges touch or overlap.
uint32_t AST_lineGroupCount(DA_OBJ* block);
void AST_finishText(DA_CTX* ctx, DA_REGION* region, DA_AREA* area);
int32_t AST_textLayoutVerdict(DA_CTX* ctx, DA_REGION* region);
