// segment/seg_estimate.cpp: estimate of the strip count and the line slope of a region, for
// SEG_setRegion when the options ask for it; line finding uses the slope to carry a line's
// position from one strip to the next.
//
// Method: two narrow windows of the region, at about two and three fifths of the line length,
// are sampled across the lines (every other row, a bit per sample: any ink in the window). The
// displacement between the two ink-presence profiles gives the slope, and the line spacing seen
// in the denser profile together with that displacement gives a strip width short enough for a
// line to stay within one strip's band; the region's length over that width is the strip count.
// Units: u = a fifth of an inch in pixels; a band has 8q samples (q = 3u/16 profile bytes) and
// covers 16q rows. The profiles live in the area's node space and are zeroed before returning.
#include <algorithm>
#include <cstring>

#include "segment/seg_internal.h"

namespace {

inline constexpr int32_t SEG_MAX_BANDS = 3;
inline constexpr int32_t SEG_LEAST_INK_SAMPLES = 20;
inline constexpr int32_t SEG_DENSE_GAP_SAMPLES = 20;

enum : int32_t { SAMPLED = 0, LITTLE_INK = 1, TOO_DENSE = 2, NO_SCRATCH = 11 };

struct EstimateCtx {
  const SEG_IMAGE* image;
  int32_t unit;          // u
  int32_t defaultWidth;  // strip width when nothing is measured
  int32_t q;             // profile bytes per band
  uint8_t* scratch;
  uint64_t room;
};

struct Sampling {
  int32_t result, shift, direction;
};

inline int popcount8(uint32_t v) { return __builtin_popcount(v & 0xFF); }
inline bool bitAt(const uint8_t* p, int32_t i) { return (p[i >> 3] >> (7 - (i & 7))) & 1; }

// OR of the bytes [b0, b0 + n) of row y, clipped to the image.
uint8_t windowOr(const SEG_IMAGE* im, int32_t y, int32_t b0, int32_t n) {
  if (y < 0 || y >= im->height) return 0;
  const uint8_t* row = im->bits + int64_t(y) * im->stride;
  uint8_t acc = 0;
  for (int32_t b = std::max(b0, 0); b < b0 + n && b < im->stride; ++b) acc |= row[b];
  return acc;
}

int32_t SEG_matchProfiles(int32_t bands, const int32_t* countA, const int32_t* countB,
                      const int32_t* least, int32_t* shift, int32_t* direction,
                      const EstimateCtx& c, const uint8_t* profiles) {
  int32_t best = 0;
  for (int32_t b = 1; b < bands; ++b)
    if (least[b] > least[best]) best = b;
  if (least[best] < SEG_LEAST_INK_SAMPLES) return LITTLE_INK;
  const int32_t q = c.q, samples = 8 * q;
  const uint8_t* a = profiles + q * best;
  const uint8_t* b = profiles + 3 * q + q * best;
  const bool aDense = countA[best] >= countB[best];
  const uint8_t* dense = aDense ? a : b;
  const uint8_t* sparse = aDense ? b : a;
  const int32_t denseCount = std::max(countA[best], countB[best]);
  const int32_t d = denseCount - std::min(countA[best], countB[best]);

  int32_t runs = 0, firstStart = -1, lastEnd = -1;
  for (int32_t i = 0; i < samples; ++i) {
    const bool on = bitAt(dense, i), before = i > 0 && bitAt(dense, i - 1);
    if (on && !before) ++runs, firstStart = firstStart < 0 ? i : firstStart;
    if (on) lastEnd = i;
  }
  const int32_t meanGap = runs >= 2 ? (lastEnd - firstStart + 1 - denseCount) / (runs - 1) : 20;
  int32_t edges = 0;
  for (int32_t i = 0; i + 1 < samples; ++i) edges += bitAt(sparse, i) != bitAt(sparse, i + 1);
  if (edges < 1) edges = 8;
  int32_t differ = 0;
  for (int32_t i = 0; i < q; ++i) differ += popcount8(a[i] ^ b[i]);
  *shift = (differ - d) * 8 / edges;

  int32_t m1 = INT32_MAX, m2 = INT32_MAX;
  for (int32_t j = 1; j <= 2; ++j) {
    int32_t s1 = 0, s2 = 0;
    for (int32_t i = 0; i < q - 2; ++i) s1 += popcount8(a[i] ^ b[i + j]), s2 += popcount8(b[i] ^ a[i + j]);
    m1 = std::min(m1, s1), m2 = std::min(m2, s2);
  }
  *direction = m1 > m2 ? 1 : 0;
  return meanGap < SEG_DENSE_GAP_SAMPLES ? TOO_DENSE : SAMPLED;
}

// Horizontal lines: windows are k bytes of a row from bytes left / 8 and right / 8.
Sampling SEG_sampleBandsH(int32_t firstRow, int32_t bands, int32_t left, int32_t right, const EstimateCtx& c) {
  const int32_t q = c.q;
  if (c.room < uint64_t(6) * q) return {NO_SCRATCH, 0, 0};
  uint8_t* a = c.scratch;
  uint8_t* b = c.scratch + 3 * q;
  std::memset(c.scratch, 0, 6 * size_t(q));
  const int32_t k = 2 * c.unit / 8;
  int32_t countA[SEG_MAX_BANDS] = {}, countB[SEG_MAX_BANDS] = {}, least[SEG_MAX_BANDS] = {};
  for (int32_t band = 0; band < bands; ++band) {
    for (int32_t i = 0; i < 8 * q; ++i) {
      const int32_t bit = band * 8 * q + i, y = firstRow + 2 * bit;
      if (windowOr(c.image, y, left / 8, k)) a[bit >> 3] |= uint8_t(0x80 >> (bit & 7)), ++countA[band];
      if (windowOr(c.image, y, right / 8, k)) b[bit >> 3] |= uint8_t(0x80 >> (bit & 7)), ++countB[band];
    }
    least[band] = std::min(countA[band], countB[band]);
  }
  Sampling s{};
  s.result = SEG_matchProfiles(bands, countA, countB, least, &s.shift, &s.direction, c, c.scratch);
  std::memset(c.scratch, 0, 6 * size_t(q));
  return s;
}

// OR over rows [top, top + rows) of the two bytes ending at byte `hi`, as a 16-bit value with the
// rightmost column in bit 0.
uint32_t columnPairOr(const SEG_IMAGE* im, int32_t top, int32_t rows, int32_t hi) {
  uint32_t acc = 0;
  for (int32_t y = top; y < top + rows; ++y) {
    if (y < 0 || y >= im->height) continue;
    const uint8_t* row = im->bits + int64_t(y) * im->stride;
    if (hi >= 0 && hi < im->stride) acc |= row[hi];
    if (hi >= 1 && hi - 1 < im->stride) acc |= uint32_t(row[hi - 1]) << 8;
  }
  return acc;
}

// Vertical lines: windows are 2u rows; samples every other column leftward from byte `endByte`.
Sampling SEG_sampleBandsV(int32_t endByte, int32_t bands, int32_t top, int32_t bottom, const EstimateCtx& c) {
  const int32_t q = c.q;
  if (c.room < uint64_t(6) * q) return {NO_SCRATCH, 0, 0};
  uint8_t* a = c.scratch;
  uint8_t* b = c.scratch + 3 * q;
  std::memset(c.scratch, 0, 6 * size_t(q));
  const int32_t rows = 2 * c.unit;
  int32_t countA[SEG_MAX_BANDS] = {}, countB[SEG_MAX_BANDS] = {}, least[SEG_MAX_BANDS] = {};
  for (int32_t band = 0; band < bands; ++band) {
    for (int32_t j = 0; j < q; ++j) {
      const int32_t byte = band * q + j, hi = endByte - 1 - 2 * byte;
      const uint32_t va = columnPairOr(c.image, top, rows, hi), vb = columnPairOr(c.image, bottom, rows, hi);
      uint8_t pa = 0, pb = 0;
      for (int32_t t = 0; t < 8; ++t) {
        pa |= uint8_t(((va >> (2 * t)) & 1) << (7 - t));
        pb |= uint8_t(((vb >> (2 * t)) & 1) << (7 - t));
      }
      a[byte] = pa, b[byte] = pb;
      countA[band] += popcount8(pa), countB[band] += popcount8(pb);
    }
    least[band] = std::min(countA[band], countB[band]);
  }
  Sampling s{};
  s.result = SEG_matchProfiles(bands, countA, countB, least, &s.shift, &s.direction, c, c.scratch);
  std::memset(c.scratch, 0, 6 * size_t(q));
  return s;
}

// Steps shared by both orientations once the first sampling is known: strip width, count, slope.
// resample() samples again with the windows brought closer, returning their distance.
template <typename Resample>
void finish(Sampling first, int32_t distance, int32_t length, const EstimateCtx& c,
            Resample resample, int8_t* stripCount, int32_t* slope) {
  int32_t s = first.shift, d = first.direction;
  int64_t width = c.defaultWidth;
  if (first.result == TOO_DENSE) {
    int32_t closer = 0;
    const Sampling again = resample(&closer);
    if (again.result != LITTLE_INK) {
      if (again.shift >= 20) s = again.shift, d = again.direction, distance = closer;
      width = (int64_t(distance) * 384 / std::max(s, 1)) / 4;
    } else {
      distance = closer;
    }
  } else if (first.result == SAMPLED) {
    width = (int64_t(distance) * 2176 / std::max(s, 1)) / 20;
  } else {
    s = 0;
  }
  if (width < 1) width = 1;
  int64_t count = (int64_t(length) - 1) / width + 1;
  if (count < 2) count = length / (25 * int64_t(c.unit)) + 1;
  int64_t sl = distance > 0 ? int64_t(s) * 256 / distance : 0;
  if (d == 0) sl = -sl;
  count = std::clamp<int64_t>(count, 1, 8);
  if (count == 2) sl = std::clamp<int64_t>(sl, -1, 1);
  *stripCount = int8_t(count);
  *slope = int32_t(sl);
}

void SEG_estimateStripsH(const SEG_RECT& r, const EstimateCtx& c, int8_t* stripCount, int32_t* slope) {
  const int32_t u = c.unit, w = r.width, h = r.height;
  if (h < 3 * u || w < 8 * u) {
    *stripCount = int8_t(std::clamp(w / (8 * u), 1, 8));
    *slope = 0;
    return;
  }
  int32_t bands, firstRow;
  if (h > 14 * u) bands = 3, firstRow = r.y + (h - 9 * u) / 3;
  else if (h <= 9 * u) bands = 1, firstRow = h > 4 * u ? r.y + u : r.y;
  else bands = 2, firstRow = r.y + 2 * u;
  const int32_t left = r.x - 2 * u + 2 * w / 5, right = r.x - 2 * w / 5 + w;
  const Sampling first = SEG_sampleBandsH(firstRow, bands, left, right, c);
  auto resample = [&](int32_t* distance) {
    const int32_t l2 = r.x - 2 * u + 4 * w / 9, r2 = r.x - 4 * w / 9 + w;
    *distance = r2 - l2;
    return SEG_sampleBandsH(firstRow, bands, l2, r2, c);
  };
  finish(first, right - left, w, c, resample, stripCount, slope);
}

void SEG_estimateStripsV(const SEG_RECT& r, const EstimateCtx& c, int8_t* stripCount, int32_t* slope) {
  const int32_t u = c.unit, w = r.width, h = r.height;
  int32_t bands = 0, reduce = 0;
  if (w >= 3 * u && h >= 8 * u) {
    if (w > 14 * u) bands = 3, reduce = (w - 9 * u) / 3;
    else if (w > 9 * u) bands = 2, reduce = 2 * u;
    else bands = 1, reduce = w > 4 * u ? u : 0;
  }
  const int32_t rightEnd = (r.x + w - reduce) & ~7;
  while (bands > 0 && rightEnd - bands * 16 * c.q < r.x) --bands;
  if (bands == 0) {
    *stripCount = int8_t(std::clamp(h / (8 * u), 1, 8));
    *slope = 0;
    return;
  }
  const int32_t top = r.y - 2 * u + 2 * h / 5, bottom = r.y - 2 * h / 5 + h;
  const Sampling first = SEG_sampleBandsV(rightEnd / 8, bands, top, bottom, c);
  auto resample = [&](int32_t* distance) {
    const int32_t t2 = r.y - 2 * u + 4 * h / 9, b2 = r.y - 4 * h / 9 + h;
    *distance = b2 - t2;
    return SEG_sampleBandsV(rightEnd / 8, bands, t2, b2, c);
  };
  finish(first, bottom - top, h, c, resample, stripCount, slope);
}

}  // namespace

uint64_t SEG_estimateScratch(int32_t dpi) {
  const int64_t u = int64_t(dpi) * 80 / 400;
  return uint64_t(6 * (3 * u / 16));
}

void SEG_estimateStrips(const SEG_IMAGE* image, const SEG_RECT* rect, uint8_t orientation,
                        int8_t* stripCount, int32_t* slope, uint8_t* scratch, uint64_t room) {
  *stripCount = 1;
  *slope = 0;
  const int64_t unit = int64_t(image->dpi) * 80 / 400;
  // Below 5 dpi a fifth of an inch is no pixel at all: one strip, no slope. Far above any scan
  // resolution the windows would need more than the image; the same answer.
  if (unit < 1 || unit > 32767) return;
  EstimateCtx c{image, int32_t(unit), int32_t(int64_t(image->dpi) * 1896 / 400), int32_t(3 * unit / 16),
                scratch, room};
  if (orientation == 1 || orientation == 2) SEG_estimateStripsV(*rect, c, stripCount, slope);
  else SEG_estimateStripsH(*rect, c, stripCount, slope);
}
