// layout/core/drivers.h: the analysis drivers run by LAE_analyse over the region tree (page,
// region and the thirty-stage area pipeline), the trained region classifier the context's slot
// receives, and its features.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_REGION;

// 1, -6 or a stage's code.
int32_t LAD_analysePage(DA_CTX* ctx, DA_REGION* root);
// 1 or a stage's code; the region must have a detail record. Nesting deeper than 20 leaves the
// region class 14 with its children unanalysed and answers 1.
int32_t LAD_analyseRegion(DA_CTX* ctx, DA_REGION* region);
// 1 or the first failing stage's code, over the region's analysis area.
int32_t LAD_runAreaPipeline(DA_CTX* ctx, DA_REGION* region);

inline constexpr uint32_t RFT_FEATURES = 29;
// Fills f0..f15, and f16..f28 when the region has inner regions or dropped specks, in 16.16
// (the caller clears the array first).
void RFT_regionFeatures(DA_CTX* ctx, const DA_REGION* region, int32_t* features);
// Class choice 0..3 for a leaf region.
int32_t LAD_classifyRegionLow(DA_CTX* ctx, DA_REGION* leaf);
