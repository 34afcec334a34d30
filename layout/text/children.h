// layout/text/children.h: the two steps that frame the analysis of one region: classing its
// children into the lists of its area before the text passes, and summing the area up in a
// verdict kind after them (kept in the region's detail record).
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_REGION;

inline constexpr int32_t ARS_TOO_DEEP = -13;
inline constexpr uint16_t ARS_MAX_DEPTH = 20;

// 1, ARS_TOO_DEEP when more than 20 region analyses are nested, or the failure of the rule
// separation or box analysis unchanged. The region needs its detail and area records.
int32_t ARS_classifyChildren(DA_CTX* ctx, DA_REGION* region);
// Verdict kind 0..9 of the region's area, stored in its detail when larger than the kind there.
void ARS_regionVerdict(DA_CTX* ctx, DA_REGION* region);
