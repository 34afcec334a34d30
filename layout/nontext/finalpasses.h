// layout/nontext/finalpasses.h: the last three stages of the area pipeline, which tidy the
// non-text objects once the text stages are done. Stage 28 (NTF_reclassifyNonText) turns tiny
// pictures into noise and long or heavy strokes into pictures, marks sparse figures and groups
// overlapping non-text objects of one class; stage 29 (NTF_absorbContained) lets a picture or
// figure group absorb what it contains and settles small pieces, edge bars and very thin
// pictures; stage 30 (NTF_reclassifySmallRegions) settles small pictures by their ink, specks
// and enclosing figure and merges small pieces with the partners they overlap.
//
// Several walks read the area's two non-text lists as one chain, the groups (non-text list 2)
// before the leaves (non-text list 1); see layout/nontext/geometry.h.
//
// Exported (layout/nontext/finalpasses.cpp): NTF_reclassifyNonText, NTF_absorbContained,
// NTF_reclassifySmallRegions, NTF_isSparse, NTF_isLargeSparse, NTF_isEdgeBar,
// NTF_hasComplexLeaf, NTF_hasLargeComplexLeaf, NTF_collectContained, NTF_mergePair,
// NTF_releaseLeafDetails, NTF_dropMergedGroups, NTF_speckSum, NTF_pictureHoldsFigure,
// NTF_pictureHoldsRule, NTF_figureHoldsRule, NTF_figureHoldsPicture.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// Object flag of a sparse non-text object (set by stage 28, read by stage 29).
inline constexpr uint32_t NTF_FLAG_SPARSE = 0x40;

// The stages: 1, or -6 when a group or detail record cannot be had (or the merge's code).
int32_t NTF_reclassifyNonText(DA_CTX* ctx, DA_AREA* area);
int32_t NTF_absorbContained(DA_CTX* ctx, DA_AREA* area);
int32_t NTF_reclassifySmallRegions(DA_CTX* ctx, DA_AREA* area, DA_REGION* region);
int32_t NTF_isSparse(DA_CTX* ctx, DA_OBJ* obj);
int32_t NTF_isLargeSparse(DA_CTX* ctx, const DA_OBJ* obj);
int32_t NTF_isEdgeBar(DA_CTX* ctx, const DA_OBJ* obj);
int32_t NTF_hasComplexLeaf(const DA_OBJ* obj);
int32_t NTF_hasLargeComplexLeaf(DA_CTX* ctx, const DA_OBJ* obj);
// Hangs the objects of `list` that `obj` may absorb behind *tail (chain links); *cls becomes
// obj's class when one is hung.
void NTF_collectContained(DA_CTX* ctx, DA_OBJLIST* list, DA_OBJ* obj, DA_OBJ** tail, uint8_t* cls);
// The object that survives the merge of a and b; null when no group record can be had.
DA_OBJ* NTF_mergePair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* a, DA_OBJ* b);
void NTF_releaseLeafDetails(DA_CTX* ctx, DA_OBJ* obj);
// The groups of `list` merged away (object flag 0x20) leave it for the group free list.
void NTF_dropMergedGroups(DA_CTX* ctx, DA_OBJLIST* list);
uint32_t NTF_speckSum(const DA_OBJ* obj);
// The pair tests of stage 29: may group O (a picture or a figure) absorb Q of another class?
bool NTF_pictureHoldsFigure(const DA_OBJ* o, const DA_OBJ* q);
bool NTF_pictureHoldsRule(const DA_CTX* ctx, const DA_OBJ* o, const DA_OBJ* q);
bool NTF_figureHoldsRule(const DA_OBJ* o, const DA_OBJ* q);
bool NTF_figureHoldsPicture(const DA_CTX* ctx, const DA_OBJ* o, DA_OBJ* q);
