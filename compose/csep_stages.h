// compose/csep_stages.h: the stages of the colour-layer separator that its files share:
// accumulation and means (csep_accumulate.cpp), clustering (csep_cluster.cpp), and painting
// order and layer items (csep_layers.cpp). Chains are handed around by their head cell's number,
// -1 for an empty chain.
#pragma once
#include <cstdint>

#include "compose/csep.h"

// Gathers a grey page into the cube, its index image (g >> 3, stride = width) into `index`.
void CSEP_accumulateGray(const CMP_IMAGE* image, uint8_t* index, CSEP_CUBE* cube);
// Means and Y, Cr, Cb of every cell; `pixels` is the page's width x height.
void CSEP_finishColour(CSEP_CUBE* cube, uint64_t pixels);
void CSEP_finishGray(CSEP_CUBE* cube, uint64_t pixels);

// Mean, Y, Cr and Cb of a cell from its sums; a grey cell's Y is its mean x 65,536, its Cr and Cb 0.
void CSEP_meansFromSums(CSEP_CELL* cell, bool grey);
void CSEP_lumaChroma(const uint32_t mean[3], int32_t* y, int32_t* cr, int32_t* cb);

int32_t CSEP_sortClusters(CSEP_CUBE* cube, int32_t head);
void CSEP_categorise(CSEP_CELL* cell);
bool CSEP_tooManyClusters(const CSEP_CUBE* cube, int32_t head);
// The merge passes; thresholds in levels. `grey` chooses how Y, Cr and Cb are made anew.
int32_t CSEP_mergeSameColour(CSEP_CUBE* cube, int32_t head, bool grey);
int32_t CSEP_mergeNear(CSEP_CUBE* cube, int32_t head, int32_t tY, int32_t tCr, int32_t tCb);
int32_t CSEP_mergeNearInCategory(CSEP_CUBE* cube, int32_t head, int32_t tY, int32_t tCr, int32_t tCb,
                                 bool grey);
int32_t CSEP_mergeLumaChroma(CSEP_CUBE* cube, int32_t head);
int32_t CSEP_mergeChannels(CSEP_CUBE* cube, int32_t head);
// The whole clustering of a page by level; the head of the final chain.
int32_t CSEP_clusterColour(CSEP_CUBE* cube, uint32_t level);
int32_t CSEP_clusterGray(CSEP_CUBE* cube, uint32_t level);

// Number of clusters on a chain (at most 64).
uint32_t CSEP_chainLength(const CSEP_CUBE* cube, int32_t head);
// Rebuilds the chain in painting order and labels every cell; answers the head.
int32_t CSEP_labelLayers(CSEP_CUBE* cube, int32_t head);
// Writes one layer record, link and mask item per cluster after the head, starting at record
// `firstRecord` (counted from 0). The header's bytes used must be set.
int32_t CSEP_writeLayers(uint8_t* layerSet, uint64_t capacity, const CMP_IMAGE* index, CSEP_CUBE* cube,
                         int32_t head, uint32_t firstRecord, uint8_t* mask);
