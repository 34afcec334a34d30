// layout/core/stages.h: the operations the analysis drivers (layout/core/drivers.cpp) and the
// child classification (layout/text/children.cpp) call in the text and non-text parts of the
// engine: the measurements and list moves around the area pipeline, the thirty pipeline
// stages, box analysis and the non-text attribute passes. Each returns 1 or a negative code
// unless noted.
#pragma once
#include <cstdint>

// Character statistics, final text attributes, the text-layout verdict and the blank-band
// test; the rule lists; the character merge and stage 13.
#include "layout/core/bands.h"
#include "layout/core/charstats.h"
#include "layout/core/linemerge.h"
#include "layout/core/objutil.h"

struct DA_CTX;
struct DA_AREA;
struct DA_REGION;

// Text lines before the character merge.
int32_t TLN_buildLines(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);

// The pipeline stages, in their order.
int32_t ARS_cutLinesAtRules(DA_CTX* ctx, DA_AREA* area);
int32_t TBK_buildBlocks(DA_CTX* ctx, DA_AREA* area);
int32_t ARS_blocksToPictures(DA_CTX* ctx, DA_AREA* area);
int32_t ARS_splitBlocksAtGaps(DA_CTX* ctx, DA_AREA* area);
int32_t ARS_singleLinesOverNonText(DA_CTX* ctx, DA_AREA* area);
int32_t TBK_resolveLineOverlaps(DA_CTX* ctx, DA_AREA* area, int32_t mode);
int32_t TBK_resolveBlockOverlaps(DA_CTX* ctx, DA_AREA* area, int32_t mode);
int32_t RSP_splitAtRules(DA_CTX* ctx, DA_AREA* area);
int32_t RSP_splitAtNonText(DA_CTX* ctx, DA_AREA* area);
int32_t ARS_dissolveWeakBlocks(DA_CTX* ctx, DA_AREA* area);
int32_t BMG_mergeBlockLines(DA_CTX* ctx, DA_AREA* area);
int32_t BMG_mergeBlocks(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, int32_t mode);
int32_t RMG_mergeNonText(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);
int32_t RMG_mergeTextBlocks(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);
int32_t ARS_linesToRulesOrPictures(DA_CTX* ctx, DA_AREA* area);
int32_t ARS_thinBlocksToRules(DA_CTX* ctx, DA_AREA* area);
int32_t RSP_splitAtBoxes(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);
int32_t BMG_reorientLines(DA_CTX* ctx, DA_AREA* area);
int32_t ARS_splitBlocksByProfile(DA_CTX* ctx, DA_AREA* area);
int32_t BMG_reorientSmallBlocks(DA_CTX* ctx, DA_AREA* area);
int32_t ARS_mergeByNeighbours(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);
int32_t ARS_rejudgeLines(DA_CTX* ctx, DA_REGION* region);
int32_t TPA_arbitrate(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);
int32_t ARS_tableCellText(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);
int32_t NTF_reclassifyNonText(DA_CTX* ctx, DA_AREA* area);
int32_t NTF_absorbContained(DA_CTX* ctx, DA_AREA* area);
int32_t NTF_reclassifySmallRegions(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);

// Box analysis, rule separation and the non-text attributes.
int32_t BOX_analyseBox(DA_CTX* ctx, DA_REGION* region);
// *split becomes 1 when the region was cut and its pieces took its place in the inner list.
int32_t SEP_splitRegion(DA_CTX* ctx, DA_REGION* region, uint32_t* split);
void NTA_classifyRegion(DA_CTX* ctx, DA_REGION* region, DA_REGION* pageRoot);
int32_t NTA_classifyArea(DA_CTX* ctx, DA_REGION* region);
