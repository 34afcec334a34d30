// layout/text/blocksplit.h: text blocks split where they span two paragraphs or two columns.
// Stage 4 (ARS_splitBlocksAtGaps) splits a block across its writing direction where two
// successive lines lie clearly further apart than the block's line pitch, and where there is
// no such gap, along it at blank positions of its member profile that pass for gutters; stage 21
// (ARS_splitBlocksByProfile) splits once more at profile gaps only and makes pieces narrower
// than `unitSmall` rules. Pieces are described in DA_SPLITPIECE records and built into blocks
// by TBR_blocksFromPieces; the blocks made are appended to the block list and so examined
// again. A split always leaves at least two blocks, so every round makes progress.
//
// The stages are declared with the other pipeline stages in layout/core/stages.h.
//
// Exported (layout/text/blocksplit.cpp): ARS_splitBlocksAtGaps, ARS_splitBlocksByProfile,
// ARS_measureLinePitch, ARS_splitAtLineGaps, ARS_findProfileGaps, ARS_filterProfileGaps,
// ARS_splitAtProfileGaps.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// A gap: its first and last blank position (across the direction between two lines, along it
// in a profile).
struct ARS_GAP {
  uint16_t first;
  uint16_t last;
};
inline constexpr int32_t ARS_MAX_GAPS = 32;

// Links the block's lines above and below, sets its thicknessSum and pitch; 1 when the block
// is to be searched for line gaps.
int32_t ARS_measureLinePitch(DA_OBJ* block);
// The block as count + 1 blocks of whole lines, parted at the gaps (1 or -6).
int32_t ARS_splitAtLineGaps(DA_CTX* ctx, DA_AREA* area, DA_OBJ* block, const ARS_GAP* gaps,
                            int32_t count);
// The gutters of the block's member profile along its direction, at most ARS_MAX_GAPS; their
// number. The profile stays in the context's projection buffer of the direction.
int32_t ARS_findProfileGaps(DA_CTX* ctx, DA_OBJ* block, ARS_GAP* gaps);
// Removes the gaps that are no gutters, closing the array up; the number kept.
int32_t ARS_filterProfileGaps(DA_CTX* ctx, DA_OBJ* block, ARS_GAP* gaps, int32_t count,
                              uint32_t meanCover, uint32_t maxCover);
// The block as count + 1 blocks parted along its direction; a line crossing a gap is dissolved
// and its leaves regrouped per piece. Mode 1 makes pieces narrower than unitSmall rules (1 or
// -6). A split that would leave a single block changes nothing.
int32_t ARS_splitAtProfileGaps(DA_CTX* ctx, DA_AREA* area, DA_OBJ* block, const ARS_GAP* gaps,
                               int32_t count, int32_t mode);
