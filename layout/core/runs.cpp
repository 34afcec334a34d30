// layout/core/runs.cpp: the page run extractors. A working row at reduction factor f covers f
// input rows; the rows are combined a 32-bit word at a time (OR for the plain extractors, AND
// then inverted for the reverse ones, so that a bit is 1 where any row is ink, resp. white), each
// group of f combined bits becomes one working pixel (1 when any bit is 1), and runs are emitted
// only where the value changes, found with a leading-zero count on the word of differing bits.
//
// Reads never leave the input bytes that the requested columns need: whole words are loaded
// byte-wise (unaligned-safe, big-endian so that the leftmost pixel is the top bit) and the last
// partial word of a row is assembled from the bytes that exist.
#include "layout/core/runs.h"

#include <array>
#include <cstring>

#include "layout/core/context.h"

namespace {

// Byte -> working bits: factor 2 gives 4 bits (pairs), factor 4 two bits (nibbles), 8 one bit.
constexpr std::array<uint8_t, 256> makeReduce(int factor) {
  std::array<uint8_t, 256> t{};
  const int cells = 8 / factor;
  const int cellMask = (1 << factor) - 1;
  for (int b = 0; b < 256; ++b) {
    uint8_t v = 0;
    for (int c = 0; c < cells; ++c) {
      const int shift = 8 - factor * (c + 1);
      v = static_cast<uint8_t>((v << 1) | (((b >> shift) & cellMask) ? 1 : 0));
    }
    t[b] = v;
  }
  return t;
}
constexpr std::array<uint8_t, 256> REDUCE2 = makeReduce(2);
constexpr std::array<uint8_t, 256> REDUCE4 = makeReduce(4);

struct RowSet {
  const uint8_t* rows[8];
  int count;
  uint64_t limit;  // bytes of each row that may be read
};

uint32_t loadWord(const uint8_t* row, uint64_t off, uint64_t limit) {
  if (off + 4 <= limit) {
    uint32_t v;
    std::memcpy(&v, row + off, sizeof v);  // no alignment assumed
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
  }
  uint32_t w = 0;
  for (uint64_t i = 0; i < 4; ++i) {
    w <<= 8;
    if (off + i < limit) w |= row[off + i];
  }
  return w;
}

template <bool Rev>
uint32_t combinedWord(const RowSet& rs, uint64_t off) {
  uint32_t w = Rev ? 0xFFFFFFFFu : 0;
  for (int r = 0; r < rs.count; ++r) {
    const uint32_t v = loadWord(rs.rows[r], off, rs.limit);
    w = Rev ? (w & v) : (w | v);
  }
  return Rev ? ~w : w;
}

template <int F>
uint32_t reduceWord(uint32_t w) {
  if constexpr (F == 1) return w;
  uint32_t out = 0;
  for (int i = 3; i >= 0; --i) {
    const uint8_t b = static_cast<uint8_t>(w >> (8 * i));
    if constexpr (F == 2) out = (out << 4) | REDUCE2[b];
    if constexpr (F == 4) out = (out << 2) | REDUCE4[b];
    if constexpr (F == 8) out = (out << 1) | (b ? 1u : 0u);
  }
  return out;
}

// 32 working pixels of working word k, the pixel of column 32k in the top bit.
template <int F, bool Rev>
uint32_t workingWord(const RowSet& rs, uint64_t k) {
  uint32_t out = 0;
  for (int j = 0; j < F; ++j) {
    const uint32_t w = combinedWord<Rev>(rs, 4 * (F * k + static_cast<uint64_t>(j)));
    out = (F == 1) ? w : ((out << (32 / F)) | reduceWord<F>(w));
  }
  return out;
}

void putRun(DA_RUN* runs, uint32_t idx, int32_t first, int32_t last, uint32_t value) {
  runs[idx] = DA_RUN{nullptr, static_cast<uint16_t>(first), static_cast<uint16_t>(last),
                     0,       static_cast<uint8_t>(value),  0};
}

int32_t backgroundRow(DA_RUN* runs, int32_t x0, int32_t x1, uint16_t* lastIndex) {
  putRun(runs, 0, x0, x1 < x0 ? x0 : x1, 0);
  *lastIndex = 0;
  return 1;
}

template <int F, bool Rev>
int32_t extract(DA_CTX* ctx, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* runs, uint16_t* lastIndex) {
  if (!ctx || !d || !runs || !lastIndex) return 1;
  const int32_t x0 = d->x0;
  const int32_t xe = d->x0 + d->width - 1;
  const IMGDESC* page = ctx->page;
  const int32_t ww = static_cast<int32_t>(ctx->work[0].width);
  if (!page || !page->pixels || d->width < 1 || x0 < 0 || xe >= ww) {
    return backgroundRow(runs, x0, xe, lastIndex);
  }
  RowSet rs{};
  const uint64_t firstRow = uint64_t{y} * F;
  for (int r = 0; r < F && firstRow + r < page->height; ++r) {
    rs.rows[rs.count++] = static_cast<const uint8_t*>(page->pixels) +
                          (firstRow + r) * static_cast<uint64_t>(page->stride);
  }
  if (rs.count == 0) return backgroundRow(runs, x0, xe, lastIndex);
  rs.limit = (uint64_t{static_cast<uint32_t>(xe) + 1} * F + 7) / 8;

  const bool cont = Rev && d->continueRun;
  uint32_t idx = 0;
  uint32_t cur = cont ? runs[0].value : 0;
  int32_t start = cont ? runs[0].first : x0;
  const uint64_t kFirst = static_cast<uint64_t>(x0) >> 5;
  const uint64_t kLast = static_cast<uint64_t>(xe) >> 5;
  for (uint64_t k = kFirst; k <= kLast; ++k) {
    const uint32_t w = workingWord<F, Rev>(rs, k);
    const uint32_t lo = (k == kFirst) ? (x0 & 31) : 0;
    const uint32_t hi = (k == kLast) ? (xe & 31) : 31;
    uint32_t valid = (0xFFFFFFFFu >> lo) & (0xFFFFFFFFu << (31 - hi));
    if (k == kFirst && !cont) cur = (w >> (31 - lo)) & 1;
    uint32_t diff = (cur ? ~w : w) & valid;
    while (diff) {
      const uint32_t p = static_cast<uint32_t>(__builtin_clz(diff));
      const int32_t col = static_cast<int32_t>(32 * k + p);
      putRun(runs, idx++, start, col - 1, cur);
      cur ^= 1;
      start = col;
      valid = p == 31 ? 0 : (valid & (0xFFFFFFFFu >> (p + 1)));
      diff = (cur ? ~w : w) & valid;
    }
  }
  putRun(runs, idx, start, xe, cur);
  *lastIndex = static_cast<uint16_t>(idx);
  return 1;
}

}  // namespace

int32_t RUN_rowRuns1(DA_CTX* c, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* r, uint16_t* n) {
  return extract<1, false>(c, d, y, r, n);
}
int32_t RUN_rowRuns2(DA_CTX* c, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* r, uint16_t* n) {
  return extract<2, false>(c, d, y, r, n);
}
int32_t RUN_rowRuns4(DA_CTX* c, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* r, uint16_t* n) {
  return extract<4, false>(c, d, y, r, n);
}
int32_t RUN_rowRuns8(DA_CTX* c, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* r, uint16_t* n) {
  return extract<8, false>(c, d, y, r, n);
}
// Factor 1 reverse: the inverted pixel, which is the plain runs with every value swapped.
int32_t RUN_rowRunsRev1(DA_CTX* c, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* r, uint16_t* n) {
  return extract<1, true>(c, d, y, r, n);
}
int32_t RUN_rowRunsRev2(DA_CTX* c, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* r, uint16_t* n) {
  return extract<2, true>(c, d, y, r, n);
}
int32_t RUN_rowRunsRev4(DA_CTX* c, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* r, uint16_t* n) {
  return extract<4, true>(c, d, y, r, n);
}
int32_t RUN_rowRunsRev8(DA_CTX* c, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* r, uint16_t* n) {
  return extract<8, true>(c, d, y, r, n);
}
