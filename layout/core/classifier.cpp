// layout/core/classifier.cpp: the trained region classifier the child classification calls
// through the context's slot. 29 measurements of a component (16.16 fixed point) feed six
// pairwise linear decisions, one per pair of the four class choices, and a majority vote picks
// the choice (ties to the lower one). The decisions reproduce a trained fixed-point model
// exactly: products wrap at 32 bits and are shifted arithmetically, sums wrap at 32 bits; the
// wrapping is done on unsigned values so it is well defined.
//
// Ratios p / q are (p x 65536) / q. Where a numerator may be large it is brought below 32,768
// by 4-bit shifts that its denominators share; a denominator that the shifts (or a region made
// by hand) bring to 0 counts as 1.
//
// Exported: RFT_regionFeatures, LAD_classifyRegionLow.
#include <cstdint>

#include "layout/core/context.h"
#include "layout/core/drivers.h"

namespace {

inline constexpr int64_t ONE = 65536;
inline constexpr int64_t THREE = 3 * ONE;
inline constexpr uint64_t SCALED_LIMIT = 32768;
inline constexpr uint32_t BASIC_FEATURES = 16;
inline constexpr uint32_t DECISIONS = 6;

// Weight and shift of one feature in one decision.
struct Term {
  int32_t weight;
  uint8_t shift;
};

// Rows: features f0..f28; columns: decisions D1..D6.
constexpr Term TERMS[RFT_FEATURES][DECISIONS] = {
    {{19490, 4}, {29778, 5}, {-24950, 3}, {-20478, 5}, {-22561, 5}, {-23580, 6}},
    {{-31071, 6}, {17210, 6}, {27395, 4}, {-24456, 6}, {-16891, 4}, {-23262, 4}},
    {{32301, 5}, {32358, 4}, {22725, 3}, {27379, 6}, {18968, 5}, {-16582, 8}},
    {{18006, 3}, {17222, 8}, {-26392, 8}, {-26960, 6}, {18450, 8}, {19157, 5}},
    {{24101, 7}, {19973, 4}, {30219, 5}, {32709, 5}, {22515, 3}, {17110, 4}},
    {{32570, 4}, {-19813, 5}, {-23123, 6}, {-27499, 6}, {19841, 8}, {27279, 6}},
    {{-29001, 10}, {18284, 7}, {28357, 5}, {18196, 4}, {23015, 3}, {22298, 5}},
    {{31508, 5}, {24839, 4}, {-22502, 5}, {-24198, 8}, {-21070, 9}, {21685, 8}},
    {{-28612, 6}, {17457, 3}, {-18867, 5}, {19934, 3}, {19584, 3}, {-18184, 6}},
    {{20895, 4}, {-18132, 4}, {17195, 8}, {21744, 4}, {-16923, 6}, {-16737, 3}},
    {{-23913, 6}, {-17835, 2}, {20212, 6}, {20842, 3}, {-19174, 7}, {-22295, 2}},
    {{-16571, 4}, {-29435, 5}, {-18681, 3}, {-24158, 4}, {-20522, 4}, {22181, 5}},
    {{17757, 5}, {22323, 9}, {19851, 5}, {29548, 7}, {27918, 6}, {-16864, 4}},
    {{-20606, 7}, {24190, 5}, {-30924, 7}, {-27874, 9}, {-16911, 8}, {32533, 4}},
    {{-18270, 4}, {-18223, 4}, {-26579, 6}, {18931, 8}, {-18391, 10}, {17245, 4}},
    {{-20434, 3}, {17284, 5}, {-24515, 7}, {21785, 6}, {28913, 7}, {-19881, 6}},
    {{21043, 5}, {21153, 7}, {22038, 6}, {-23172, 7}, {-24363, 9}, {28238, 8}},
    {{18136, 4}, {31080, 6}, {-18082, 8}, {-24670, 8}, {-17267, 7}, {-18589, 4}},
    {{21709, 6}, {24789, 5}, {26801, 5}, {-20379, 6}, {21114, 6}, {27039, 6}},
    {{21889, 6}, {-22957, 8}, {25313, 6}, {21105, 5}, {30181, 6}, {-32149, 6}},
    {{29717, 8}, {-27650, 7}, {-30662, 8}, {-26860, 5}, {-28508, 5}, {-29047, 5}},
    {{-20347, 5}, {-22202, 7}, {23766, 4}, {-22735, 10}, {32185, 9}, {-26916, 7}},
    {{-27626, 5}, {27547, 10}, {-18081, 4}, {-28920, 5}, {-19098, 5}, {19491, 4}},
    {{28394, 5}, {-16433, 4}, {18108, 8}, {-19678, 8}, {-19958, 7}, {-20660, 5}},
    {{21112, 6}, {25689, 6}, {16636, 5}, {-20174, 10}, {-22653, 6}, {-18835, 6}},
    {{-18237, 7}, {-19504, 5}, {-18439, 3}, {-17568, 8}, {-30939, 5}, {-24871, 4}},
    {{17759, 5}, {31950, 5}, {30450, 4}, {-26984, 8}, {-21491, 9}, {-31707, 8}},
    {{22054, 4}, {22852, 3}, {-27919, 7}, {-18994, 4}, {-18109, 8}, {29242, 3}},
    {{18500, 4}, {21050, 3}, {-22281, 6}, {-19609, 4}, {-20163, 8}, {31820, 4}},
};

// One pairwise decision: the sum at or above its threshold votes for `high`, else `low`.
struct Decision {
  uint8_t low;
  uint8_t high;
  int32_t threshold;       // region without inner regions or dropped specks
  int32_t thresholdInner;  // region with them
};

constexpr Decision DECISION_TABLE[DECISIONS] = {
    {0, 1, -26209162, -63710425}, {0, 2, -131211782, -122817768}, {0, 3, 161884183, 179577130},
    {2, 3, 156706717, 183743724}, {1, 3, 71691666, 97995236},     {1, 2, -189385955, -113492881},
};

// (p x 65536) / q for a numerator below 32,768 (or a small constant); q of 0 counts as 1.
int32_t fix(uint64_t p, uint64_t q) {
  if (q == 0) q = 1;
  return static_cast<int32_t>((p << 16) / q);
}

// Shifts a numerator below 32,768 by 4 bits at a time, its denominators alike.
void scaleDown(uint64_t* p, uint64_t* q0, uint64_t* q1 = nullptr, uint64_t* q2 = nullptr) {
  while (*p >= SCALED_LIMIT) {
    *p >>= 4;
    *q0 >>= 4;
    if (q1) *q1 >>= 4;
    if (q2) *q2 >>= 4;
  }
}

// Scaled ratio p / q of one feature group of a single denominator.
int32_t scaledRatio(uint64_t p, uint64_t q) {
  scaleDown(&p, &q);
  return fix(p, q);
}

int32_t sizeFeature(uint64_t side, uint64_t uc) {
  if (uc == 0) uc = 1;
  if (side == 0) side = 1;
  if (side > uc) return static_cast<int32_t>(ONE - static_cast<int64_t>((uc << 16) / side));
  return static_cast<int32_t>(static_cast<int64_t>((side << 16) / uc) - ONE);
}

int32_t reciprocalFeature(uint64_t count, int32_t none) {
  if (count == 0) return none;
  return static_cast<int32_t>(THREE / static_cast<int64_t>(2 * count + 2));
}

struct InnerSums {
  uint64_t sn = 0, sk = 0, sw = 0, sh = 0, sf = 0;
};

InnerSums innerSums(const DA_CTX* ctx, const DA_REGION* r) {
  InnerSums s;
  uint64_t cap = ctx ? ctx->bufferSize / sizeof(DA_REGION) + 1 : uint64_t{r->innerCount} + 1;
  for (const DA_REGION* i = r->innerFirst; i && cap--; i = static_cast<const DA_REGION*>(i->next)) {
    s.sn += i->innerCount;
    s.sk += i->speckCount;
    s.sw += i->width;
    s.sh += i->height;
    s.sf += i->filledPixels;
  }
  return s;
}

void basicFeatures(const DA_REGION* r, uint64_t uc, int32_t* f) {
  const uint64_t w = r->width, h = r->height;
  const uint64_t big = w > h ? w : h, sml = w > h ? h : w;
  const uint64_t L = big ? big : 1, S = sml ? sml : 1;
  const uint64_t own = r->ownPixels ? r->ownPixels : 1;
  const uint64_t fill = r->filledPixels ? r->filledPixels : 1;
  const uint64_t area = w * h;
  const uint64_t runs = r->runCount;
  f[0] = sizeFeature(S, uc);
  f[1] = fix(S, L);
  f[2] = sizeFeature(L, uc);
  f[3] = fix(S, own);
  f[4] = fix(L, own);
  f[5] = fix(S, fill);
  f[6] = fix(L, fill);
  f[7] = fix(1, L);
  f[8] = fix(1, S);
  f[9] = scaledRatio(r->filledPixels, area);
  uint64_t p = r->ownPixels, qa = area, qf = r->filledPixels;
  scaleDown(&p, &qa, &qf);
  f[10] = fix(p, qa);
  f[11] = fix(p, qf);
  f[12] = fix(h, runs);
  p = runs;
  uint64_t qo = r->ownPixels;
  qa = area;
  qf = r->filledPixels;
  while (p >= SCALED_LIMIT) {
    p >>= 4, qo >>= 4, qa >>= 4, qf >>= 4;
  }
  f[13] = fix(p, qo);
  f[14] = fix(p, qf);
  f[15] = fix(p, qa);
}

// A signed difference that serves as a divisor: at least 1.
uint64_t positive(int64_t v) { return v > 0 ? static_cast<uint64_t>(v) : 1; }

void innerFeatures(const DA_CTX* ctx, const DA_REGION* r, int32_t* f) {
  const InnerSums s = innerSums(ctx, r);
  const uint64_t w = r->width, h = r->height;
  const uint64_t n = r->innerCount, k = r->speckCount;
  const int64_t own = r->ownPixels, fill = r->filledPixels;
  const uint64_t area = w * h;
  f[16] = scaledRatio(6 * n, r->filledPixels);
  f[17] = scaledRatio(2 * k, r->filledPixels);
  f[18] = reciprocalFeature(s.sn, -static_cast<int32_t>(ONE));
  f[19] = reciprocalFeature(s.sk, -static_cast<int32_t>(ONE));
  f[20] = reciprocalFeature(n, -static_cast<int32_t>(ONE));
  if (n > 0) {
    const bool wide = w > h;
    f[21] = wide ? scaledRatio(s.sw, n * w) : scaledRatio(s.sh, n * h);
    f[22] = wide ? scaledRatio(s.sh, n * h) : scaledRatio(s.sw, n * w);
    f[23] = scaledRatio(n, positive(fill - own - static_cast<int64_t>(k)));
  }
  f[24] = reciprocalFeature(k, 0);
  if (k == 0) {
    f[25] = -static_cast<int32_t>(ONE);
  } else {
    const int64_t d = fill - 3 * static_cast<int64_t>(n) - own;
    f[25] = d > 0 ? scaledRatio(k, static_cast<uint64_t>(d)) : 0;
  }
  f[26] = scaledRatio(n + k, positive(fill - own));
  uint64_t p = s.sf, qa = area, qf = r->filledPixels;
  scaleDown(&p, &qa, &qf);
  f[27] = fix(p, qa);
  f[28] = fix(p, qf);
}

// Wrapping 32-bit sum of (f x w) >> s over the features in use.
int32_t decisionSum(const int32_t* f, uint32_t used, uint32_t d) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < used; ++i) {
    const uint32_t product =
        static_cast<uint32_t>(f[i]) * static_cast<uint32_t>(TERMS[i][d].weight);
    sum += static_cast<uint32_t>(static_cast<int32_t>(product) >> TERMS[i][d].shift);
  }
  return static_cast<int32_t>(sum);
}

}  // namespace

void RFT_regionFeatures(DA_CTX* ctx, const DA_REGION* region, int32_t* features) {
  if (!region || !features) return;
  const uint64_t uc = ctx ? ctx->sizes.unitChar : 1;
  basicFeatures(region, uc, features);
  if (uint64_t{region->innerCount} + region->speckCount > 0) innerFeatures(ctx, region, features);
}

int32_t LAD_classifyRegionLow(DA_CTX* ctx, DA_REGION* leaf) {
  if (!leaf) return 0;
  int32_t f[RFT_FEATURES] = {};
  uint32_t votes[4] = {};
  RFT_regionFeatures(ctx, leaf, f);
  const bool inner = uint64_t{leaf->innerCount} + leaf->speckCount > 0;
  const uint32_t used = inner ? RFT_FEATURES : BASIC_FEATURES;
  for (uint32_t d = 0; d < DECISIONS; ++d) {
    const Decision& D = DECISION_TABLE[d];
    const int32_t threshold = inner ? D.thresholdInner : D.threshold;
    votes[decisionSum(f, used, d) >= threshold ? D.high : D.low] += 1;
    if (d == 2 && votes[0] == 3) return 0;
  }
  if (votes[3] > votes[0] && votes[3] > votes[1] && votes[3] > votes[2]) return 3;
  if (votes[2] > votes[0] && votes[2] > votes[1]) return 2;
  if (votes[1] > votes[0]) return 1;
  return 0;
}
