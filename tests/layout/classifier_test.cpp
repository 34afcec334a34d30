// tests/layout/classifier_test.cpp: the region classifier against a second integer model of its
// tables written here (64-bit arithmetic reduced modulo 2^32 by hand, the weight table laid out
// by decision), on synthetic regions including ones whose products and sums wrap and whose
// shifted divisors reach 0.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "layout/core/drivers.h"
#include "tests/layout/layout_fixture.h"

namespace {

// Weights and shifts by decision D1..D6, features f0..f28.
const int64_t WEIGHT[6][29] = {
    {19490,  -31071, 32301,  18006,  24101,  32570,  -29001, 31508, -28612, 20895,
     -23913, -16571, 17757,  -20606, -18270, -20434, 21043,  18136, 21709,  21889,
     29717,  -20347, -27626, 28394,  21112,  -18237, 17759,  22054, 18500},
    {29778,  17210,  32358, 17222,  19973,  -19813, 18284, 24839, 17457, -18132,
     -17835, -29435, 22323, 24190,  -18223, 17284,  21153, 31080, 24789, -22957,
     -27650, -22202, 27547, -16433, 25689,  -19504, 31950, 22852, 21050},
    {-24950, 27395,  22725,  -26392, 30219,  -23123, 28357, -22502, -18867, 17195,
     20212,  -18681, 19851,  -30924, -26579, -24515, 22038, -18082, 26801,  25313,
     -30662, 23766,  -18081, 18108,  16636,  -18439, 30450, -27919, -22281},
    {-20478, -24456, 27379,  -26960, 32709,  -27499, 18196,  -24198, 19934,  21744,
     20842,  -24158, 29548,  -27874, 18931,  21785,  -23172, -24670, -20379, 21105,
     -26860, -22735, -28920, -19678, -20174, -17568, -26984, -18994, -19609},
    {-22561, -16891, 18968,  18450,  22515,  19841,  23015,  -21070, 19584, -16923,
     -19174, -20522, 27918,  -16911, -18391, 28913,  -24363, -17267, 21114, 30181,
     -28508, 32185,  -19098, -19958, -22653, -30939, -21491, -18109, -20163},
    {-23580, -23262, -16582, 19157,  17110,  27279,  22298,  21685,  -18184, -16737,
     -22295, 22181,  -16864, 32533,  17245,  -19881, 28238,  -18589, 27039,  -32149,
     -29047, -26916, 19491,  -20660, -18835, -24871, -31707, 29242,  31820},
};
// Each weighted feature is divided by 2 to this power, rounding down, before it enters the sum of
// its decision.
const int SHIFT[6][29] = {
    {4, 6, 5, 3, 7, 4, 10, 5, 6, 4, 6, 4, 5, 7, 4, 3, 5, 4, 6, 6, 8, 5, 5, 5, 6, 7, 5, 4, 4},
    {5, 6, 4, 8, 4, 5, 7, 4, 3, 4, 2, 5, 9, 5, 4, 5, 7, 6, 5, 8, 7, 7, 10, 4, 6, 5, 5, 3, 3},
    {3, 4, 3, 8, 5, 6, 5, 5, 5, 8, 6, 3, 5, 7, 6, 7, 6, 8, 5, 6, 8, 4, 4, 8, 5, 3, 4, 7, 6},
    {5, 6, 6, 6, 5, 6, 4, 8, 3, 4, 3, 4, 7, 9, 8, 6, 7, 8, 6, 5, 5, 10, 5, 8, 10, 8, 8, 4, 4},
    {5, 4, 5, 8, 3, 8, 3, 9, 3, 6, 7, 4, 6, 8, 10, 7, 9, 7, 6, 6, 5, 9, 5, 7, 6, 5, 9, 8, 8},
    {6, 4, 8, 5, 4, 6, 5, 8, 6, 3, 2, 5, 4, 4, 4, 6, 8, 4, 6, 6, 5, 7, 4, 5, 6, 4, 8, 3, 4},
};
// The first column serves regions with neither inner regions nor specks, whose sums stop after 16
// features; the second serves the full 29.
const int64_t THRESHOLD[6][2] = {{-26209162, -63710425}, {-131211782, -122817768},
                                 {161884183, 179577130}, {156706717, 183743724},
                                 {71691666, 97995236},   {-189385955, -113492881}};
// A sum below the threshold votes for the first choice of the pair, any other for the second. The
// six pairs cover four choices, so each choice stands in three decisions and can collect at most
// three votes.
const int CHOICES[6][2] = {{0, 1}, {0, 2}, {0, 3}, {2, 3}, {1, 3}, {1, 2}};

struct Synthetic {
  int64_t w, h, own, fill, runs, k;
  std::vector<std::array<int64_t, 5>> inner;  // inner count, specks, width, height, filled
};

// Number of 4-bit shifts that bring p below 32,768.
int shiftsFor(int64_t p) {
  // For 800,000,000 the steps give 50,000,000, 3,125,000, 195,312 and 12,207, so the answer is 4.
  int n = 0;
  while ((p >> (4 * n)) >= 32768) ++n;
  return n;
}
// A divisor below 1, negative ones included, counts as 1, so no quotient here divides by zero.
int64_t q16(int64_t p, int64_t q) { return (p * 65536) / (q < 1 ? 1 : q); }
// The shift is chosen from p alone and applied to both, so a small q can vanish: 40,000 over 1
// shifts once to 2,500 over 0, which then reads as 2,500 over 1.
int64_t scaled(int64_t p, int64_t q) {
  const int n = shiftsFor(p);
  return q16(p >> (4 * n), q >> (4 * n));
}

std::vector<int64_t> model(const Synthetic& s, int64_t uc) {
  std::vector<int64_t> f(29, 0);
  const int64_t L = std::max(s.w, s.h), S = std::min(s.w, s.h), A = s.w * s.h;
  // Compares a side with uc on a scale centred on 0: with uc at 52, a side of 52 gives 0, 104
  // gives 32,768 and 26 gives -32,768. The larger value is the divisor, which keeps the result
  // within plus or minus 65,536.
  auto side = [&](int64_t v) { return v > uc ? 65536 - q16(uc, v) : q16(v, uc) - 65536; };
  f[0] = side(S);
  f[1] = q16(S, L);
  f[2] = side(L);
  f[3] = q16(S, s.own), f[4] = q16(L, s.own), f[5] = q16(S, s.fill), f[6] = q16(L, s.fill);
  f[7] = q16(1, L), f[8] = q16(1, S);
  f[9] = scaled(s.fill, A);
  // The count shifted here sets the shift for both quotients that follow, even where the divisor
  // is far larger.
  int n = shiftsFor(s.own);
  f[10] = q16(s.own >> 4 * n, A >> 4 * n);
  f[11] = q16(s.own >> 4 * n, s.fill >> 4 * n);
  f[12] = q16(s.h, s.runs);
  n = shiftsFor(s.runs);
  f[13] = q16(s.runs >> 4 * n, s.own >> 4 * n);
  f[14] = q16(s.runs >> 4 * n, s.fill >> 4 * n);
  f[15] = q16(s.runs >> 4 * n, A >> 4 * n);
  const int64_t ni = int64_t(s.inner.size()), k = s.k;
  // Features 16 to 28 stay 0 here, and modelChoice leaves them out of the sum for such a region.
  if (ni + k == 0) return f;
  int64_t sn = 0, sk = 0, sw = 0, sh = 0, sf = 0;
  for (auto& i : s.inner) sn += i[0], sk += i[1], sw += i[2], sh += i[3], sf += i[4];
  f[16] = scaled(6 * ni, s.fill);
  f[17] = scaled(2 * k, s.fill);
  // The value falls as the count rises: 1 gives 49,152 and 2 gives 32,768. A count of 0 takes
  // -65,536 instead of the 98,304 the formula would yield.
  f[18] = sn ? 196608 / (2 * sn + 2) : -65536;
  f[19] = sk ? 196608 / (2 * sk + 2) : -65536;
  f[20] = ni ? 196608 / (2 * ni + 2) : -65536;
  if (ni) {
    // Sum of the inner widths over ni times the region's width, which is the mean inner width as a
    // share of the region's.
    const int64_t a = scaled(sw, ni * s.w), b = scaled(sh, ni * s.h);
    // f21 follows the longer side of the region and f22 the shorter one. A square counts as not
    // wider, so it puts the heights first.
    f[21] = s.w > s.h ? a : b;
    f[22] = s.w > s.h ? b : a;
    f[23] = scaled(ni, s.fill - s.own - k);
  }
  f[24] = k ? 196608 / (2 * k + 2) : 0;
  const int64_t d = s.fill - 3 * ni - s.own;
  // Having no specks and having no room left give different values, -65,536 and 0, so the order of
  // the two tests matters.
  f[25] = !k ? -65536 : (d > 0 ? scaled(k, d) : 0);
  f[26] = scaled(ni + k, s.fill - s.own);
  n = shiftsFor(sf);
  f[27] = q16(sf >> 4 * n, A >> 4 * n);
  f[28] = q16(sf >> 4 * n, s.fill >> 4 * n);
  return f;
}

// Reduces to a signed 32-bit value the way two's complement hardware wraps.
int64_t wrap32(int64_t v) {
  // The C++ remainder keeps the sign of v, so 2^32 is added and the remainder taken again to reach
  // 0 to 2^32 - 1. Thus -1 becomes 4,294,967,295 and then -1 again, while 2,147,483,648 becomes
  // -2,147,483,648.
  int64_t m = ((v % 4294967296LL) + 4294967296LL) % 4294967296LL;
  return m >= 2147483648LL ? m - 4294967296LL : m;
}

int modelChoice(const std::vector<int64_t>& f, bool inner) {
  int votes[4] = {};
  for (int d = 0; d < 6; ++d) {
    int64_t sum = 0;
    for (int i = 0; i < (inner ? 29 : 16); ++i) {
      // The product wraps before it is shifted; shifting the full 64-bit product would give
      // another term once it leaves 32 bits.
      const int64_t product = wrap32(wrap32(f[i]) * WEIGHT[d][i]);
      int64_t term = product / (int64_t(1) << SHIFT[d][i]);
      // Division rounds towards zero while an arithmetic right shift rounds down: -5 over 16 gives
      // 0 here and needs the extra -1.
      if (product < 0 && product % (int64_t(1) << SHIFT[d][i])) term -= 1;  // floor
      sum = wrap32(sum + term);
    }
    votes[CHOICES[d][sum >= THRESHOLD[d][inner ? 1 : 0]]]++;
    // Choice 0 has no part in the later decisions, and with three votes it has already taken one
    // from each rival, so none can reach three. Stopping here gives the same answer as counting
    // on.
    if (d == 2 && votes[0] == 3) return 0;
  }
  // Ties go to the lower choice: with two votes each for 3 and 2, the first test fails and 2 is
  // returned.
  if (votes[3] > votes[0] && votes[3] > votes[1] && votes[3] > votes[2]) return 3;
  if (votes[2] > votes[0] && votes[2] > votes[1]) return 2;
  return votes[1] > votes[0] ? 1 : 0;
}

struct Built {
  DA_REGION r{};
  std::vector<DA_REGION> inner;
};

void build(const Synthetic& s, Built* b) {
  b->r = DA_REGION{};
  b->r.width = uint16_t(s.w), b->r.height = uint16_t(s.h);
  b->r.ownPixels = uint32_t(s.own), b->r.filledPixels = uint32_t(s.fill);
  b->r.runCount = uint32_t(s.runs), b->r.speckCount = uint32_t(s.k);
  // The vector gets its full size before any address is taken, since the next links and innerFirst
  // point into it. For the same reason a Built must outlive the use of its region.
  b->inner.assign(s.inner.size(), DA_REGION{});
  for (size_t i = 0; i < s.inner.size(); ++i) {
    DA_REGION& r = b->inner[i];
    r.innerCount = uint32_t(s.inner[i][0]), r.speckCount = uint32_t(s.inner[i][1]);
    r.width = uint16_t(s.inner[i][2]), r.height = uint16_t(s.inner[i][3]);
    r.filledPixels = uint32_t(s.inner[i][4]);
    if (i + 1 < s.inner.size()) r.next = &b->inner[i + 1];
  }
  b->r.innerFirst = s.inner.empty() ? nullptr : &b->inner[0];
  b->r.innerCount = uint32_t(s.inner.size());
}

void expectSame(DA_CTX* ctx, const Synthetic& s) {
  Built b;
  build(s, &b);
  int32_t f[RFT_FEATURES] = {};
  RFT_regionFeatures(ctx, &b.r, f);
  const std::vector<int64_t> want = model(s, ctx->sizes.unitChar);
  // The model works in 64 bits, so its values are wrapped to compare with the 32-bit features.
  for (uint32_t i = 0; i < RFT_FEATURES; ++i) EXPECT_EQ(f[i], wrap32(want[i])) << "f" << i;
  const bool inner = !s.inner.empty() || s.k > 0;
  EXPECT_EQ(LAD_classifyRegionLow(ctx, &b.r), modelChoice(want, inner));
}

TEST(RegionClassifier, NamedRegions) {
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  ASSERT_NE(ctx, nullptr);
  const struct {
    const char* name;
    Synthetic s;
  } cases[] = {
      {"plain component", {30, 20, 400, 450, 25, 0, {}}},
      {"square of side unitChar", {52, 52, 900, 1500, 60, 0, {}}},
      {"one dropped speck", {40, 30, 500, 800, 40, 1, {}}},
      {"ring with holes", {60, 40, 900, 2400, 90, 2, {{0, 1, 20, 15, 300}, {1, 0, 18, 12, 200}}}},
      {"black picture", {150, 100, 15000, 15000, 100, 0, {}}},
      {"many inner regions", {2000, 1500, 600000, 2500000, 40000, 9000, {}}},
      {"huge page", {30000, 30000, 800000000, 900000000, 3000000, 0, {}}},
      // 40,000 specks over a divisor of 1: the shifts bring it to 0 and the products wrap.
      {"specks over a tiny divisor", {1000, 1000, 100, 101, 1000, 40000, {}}},
      {"inner sums that wrap",
       {3000,
        200,
        30000,
        599000,
        5000,
        30000,
        {{20000, 20000, 2999, 199, 500000}, {0, 0, 1, 1, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectSame(ctx, c.s);
  }
  // Values stated for the size features of a square of side unitChar.
  Built b;
  // The checks below pick cases 1 and 2 by position, so adding or moving a case above them changes
  // what they test.
  build(cases[1].s, &b);
  int32_t f[RFT_FEATURES] = {};
  RFT_regionFeatures(ctx, &b.r, f);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[2], 0);
  EXPECT_EQ(f[1], 65536);
  // One speck and no inner region: the inner features take their stated values.
  build(cases[2].s, &b);
  int32_t g[RFT_FEATURES] = {};
  RFT_regionFeatures(ctx, &b.r, g);
  EXPECT_EQ(g[18], -65536);
  EXPECT_EQ(g[19], -65536);
  EXPECT_EQ(g[20], -65536);
  EXPECT_EQ(g[21], 0);
  EXPECT_EQ(g[23], 0);
  EXPECT_EQ(g[24], 49152);
}

TEST(RegionClassifier, RandomRegionsMatchTheModel) {
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  ASSERT_NE(ctx, nullptr);
  std::mt19937_64 rng(12345);
  // Both ends are included. The upper end must not lie below the lower one, or the modulus could
  // be 0.
  auto pick = [&](int64_t lo, int64_t hi) { return lo + int64_t(rng() % uint64_t(hi - lo + 1)); };
  int seen[4] = {};
  for (int i = 0; i < 3000; ++i) {
    Synthetic s;
    const int64_t scale = (i % 3 == 0) ? 30000 : (i % 3 == 1 ? 600 : 80);
    s.w = pick(1, scale), s.h = pick(1, scale);
    const int64_t A = s.w * s.h;
    // The ranges keep own at least as long as the longer side and fill at least as large as own,
    // so the difference fill - own is never negative, though it can be 0.
    s.own = pick(std::max<int64_t>(1, std::max(s.w, s.h)), std::max<int64_t>(1, A));
    s.fill = pick(s.own, A + 1);
    s.runs = pick(s.h, std::max(s.h, s.own));
    s.k = (i % 4 == 0) ? 0 : pick(0, (i % 7 == 0) ? 60000 : 20);
    const int n = (i % 5 == 0) ? 0 : int(pick(0, 6));
    for (int j = 0; j < n; ++j)
      s.inner.push_back(
          {pick(0, 40000), pick(0, 40000), pick(1, s.w), pick(1, s.h), pick(1, s.fill)});
    SCOPED_TRACE(i);
    expectSame(ctx, s);
    Built b;
    build(s, &b);
    seen[LAD_classifyRegionLow(ctx, &b.r)]++;
  }
  // The regions reach more than one choice, so the votes are exercised.
  EXPECT_GT((seen[0] > 0) + (seen[1] > 0) + (seen[2] > 0) + (seen[3] > 0), 2);
}

}  // namespace
