// layout/core/drivers.h: the analysis drivers run by LAE_analyse over the region tree, and the
// region classifier the context's slot receives.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_REGION;

// 1, -6 or a stage's code.
int32_t LAD_analysePage(DA_CTX* ctx, DA_REGION* root);
// Class choice 0..3 for a leaf region.
int32_t LAD_classifyRegionLow(DA_CTX* ctx, DA_REGION* leaf);
