// layout/nontext/reextract.h: components of a part of a region found again, at a finer cut
// than the page extraction made. The rule separation (layout/nontext/rulesep.h) cuts a long
// region into a rule strip and the characters beside it, table recognition wants the ruling's
// own ink inside a cell, and the reverse-video bands (layout/nontext/revbands.h) read a dark
// band with its values inverted. Each runs the component extraction again over a rectangle and
// a band, fed from the stored run rows of the region in question.
//
// Around every re-extraction here the background components keep no run rows (option 0x1),
// the context's leaf-flag template carries 0x40 (band pieces; cell pieces also 0x80, so that no
// piece is dropped as a speck) and new regions take the region's origin; all three are
// restored afterwards, also on failure.
//
// Pieces form a plain chain through next / prev: top-level ink components at its end, the
// regions found inside a top-level background component at their key position.
//
// Exported (layout/nontext/reextract.cpp): SRA_extractRulePieces, SRA_findRulePieces,
// SRA_fileRulePieces, SRA_dropRuleStrip, SRA_pieceIsRule, SRA_dropBorderInner,
// SRA_extractCharPieces, SRA_reextractCell, SRA_invertedRowRuns, SRA_invertedPageRuns.
#pragma once
#include <cstdint>

#include "layout/core/runs.h"
#include "layout/nontext/regionlists.h"

// The pieces of a rule strip found but not yet filed.
struct SRA_RULESTRIP {
  RGL_CHAIN pieces;
  uint8_t ruleClass = 0;  // 6 horizontal, 7 vertical
};

// The rule strip of region R: extracts it, and files its pieces as rules into R's container
// when one of them is a rule (*done = 1). 1, -6 or the extraction's code.
int32_t SRA_extractRulePieces(DA_CTX* ctx, DA_REGION* region, DA_EXTRACTDESC* desc, uint32_t* done);
// The two halves of it: finding the pieces (*found = 1 when one is a rule; the strip holds
// them either way) and filing them. A cut that needs several strips files none of them until
// all were found, and drops the found ones when a later one fails.
int32_t SRA_findRulePieces(DA_CTX* ctx, DA_REGION* region, DA_EXTRACTDESC* desc,
                           SRA_RULESTRIP* strip, uint32_t* found);
int32_t SRA_fileRulePieces(DA_CTX* ctx, DA_REGION* region, SRA_RULESTRIP* strip);
void SRA_dropRuleStrip(DA_CTX* ctx, SRA_RULESTRIP* strip);

// *found = 1 when the piece spans more than 4/5 of R along the rule class's axis and the rule
// classifier takes it. 1 or -6.
int32_t SRA_pieceIsRule(DA_CTX* ctx, DA_REGION* piece, DA_REGION* region, uint32_t ruleClass,
                        uint32_t* found);
// The inner regions of a piece that touch the extraction rectangle's border are dropped.
void SRA_dropBorderInner(DA_CTX* ctx, DA_REGION* region);
// The characters beside a rule: *accepted = 1 when the pieces look like text and leave room
// for the rule; the caller then owns the chain (first, last). 1 or the extraction's code.
int32_t SRA_extractCharPieces(DA_CTX* ctx, DA_REGION** first, DA_REGION** last, DA_REGION* region,
                              DA_EXTRACTDESC* desc, uint32_t horizontal, uint32_t* accepted);
// The ruling's ink inside a cell or framed region X (its container's stored rows), filed into
// X's inner list; X gets leaf flag 0x40. 1 or the extraction's code.
int32_t SRA_reextractCell(DA_CTX* ctx, DA_REGION* region);

// Run sources over a box's stored rows with the values swapped (the box's ink 0, the rest 1);
// the page variant reads the page inside stretches of the box's ink through the reverse
// extractor, so that light letters in the ink show as 1 at reduction factors above 1.
int32_t SRA_invertedRowRuns(DA_CTX* ctx, DA_EXTRACTDESC* desc, uint32_t row, DA_RUN* runs,
                            uint16_t* lastIndex);
int32_t SRA_invertedPageRuns(DA_CTX* ctx, DA_EXTRACTDESC* desc, uint32_t row, DA_RUN* runs,
                             uint16_t* lastIndex);
