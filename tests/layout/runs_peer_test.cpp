// tests/layout/runs_peer_test.cpp: the reduced page runs against leptonica. A rank-1 cascade
// of 2x reductions is the OR over 2x2, 4x4 or 8x8 cells; on the inverted page it gives the
// reverse extractors' "any white pixel" cells.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <random>
#include <vector>

#include "tests/layout/layout_fixture.h"

namespace {

struct PeerCase {
  int factor;
  bool reverse;
  DA_RUNSOURCE fn;
};

// The new pix starts out all zero, so only the black pixels are written. The caller owns the
// result and must destroy it.
PIX* toPix(const TestPage& page) {
  PIX* pix =
      pixCreate(static_cast<l_int32>(page.desc.width), static_cast<l_int32>(page.desc.height), 1);
  for (uint32_t y = 0; y < page.desc.height; ++y)
    for (uint32_t x = 0; x < page.desc.width; ++x)
      if (page.get(x, y)) pixSetPixel(pix, static_cast<l_int32>(x), static_cast<l_int32>(y), 1);
  return pix;
}

TEST(RunExtractorsPeer, MatchLeptonicaRankReduction) {
  const PeerCase cases[] = {
      {2, false, RUN_rowRuns2},   {4, false, RUN_rowRuns4},   {8, false, RUN_rowRuns8},
      {2, true, RUN_rowRunsRev2}, {4, true, RUN_rowRunsRev4}, {8, true, RUN_rowRunsRev8},
  };
  std::mt19937 rng(7);
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  for (const PeerCase& c : cases) {
    for (uint32_t width : {77u, 250u, 515u}) {
      SCOPED_TRACE(testing::Message()
                   << "factor " << c.factor << (c.reverse ? " reverse" : "") << " width " << width);
      // Three rows more than five cells leave a partial cell row at factors 2, 4 and 8. At 8 the
      // height is 43, giving 5 whole rows and 3 spare ones.
      const uint32_t height = 5 * c.factor + 3;
      TestPage page(width, height, 300);
      // Sparse ink for the plain cells, sparse white for the reverse ones.
      std::bernoulli_distribution ink(c.reverse ? 0.97 : 0.03);
      // At 3 % a factor 8 cell stays 0 with probability 0.97^64, about 0.14, and a factor 2 cell
      // with 0.97^4, about 0.89, so both values turn up.
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) page.set(x, y, ink(rng));
      PIX* pix = toPix(page);
      // Only the pix is inverted. The extractor still gets the original page and has to look for
      // white itself.
      if (c.reverse) pixInvert(pix, pix);
      // The cascade stops at the first zero level, so factor 4 passes 1, 1, 0, 0 and halves twice.
      PIX* reduced =
          pixReduceRankBinaryCascade(pix, 1, c.factor >= 4 ? 1 : 0, c.factor >= 8 ? 1 : 0, 0);
      ASSERT_NE(reduced, nullptr);
      // Partial cells at the right are dropped: 77 pixels at factor 4 give 19 cells.
      const int ww = static_cast<int>(width) / c.factor;
      ASSERT_EQ(pixGetWidth(reduced), ww);
      ctx->page = &page.desc;
      ctx->work[0].width = static_cast<uint32_t>(ww);
      std::vector<DA_RUN> runs(ww + 1);
      for (int y = 0; y < static_cast<int>(height) / c.factor; ++y) {
        DA_EXTRACTDESC d{};
        d.x0 = 0;
        d.x1 = ww - 1;
        d.width = ww;
        uint16_t last = 0;
        c.fn(ctx, &d, static_cast<uint32_t>(y), runs.data(), &last);
        // x is carried across the runs, so a gap, an overlap or a row that ends early fails one of
        // the checks on it.
        int x = 0;
        for (int i = 0; i <= last; ++i) {
          ASSERT_EQ(runs[i].first, x);
          for (; x <= runs[i].last; ++x) {
            l_uint32 v = 0;
            pixGetPixel(reduced, x, y, &v);
            ASSERT_EQ(static_cast<int>(v), runs[i].value) << "x " << x << " y " << y;
          }
        }
        ASSERT_EQ(x, ww);
      }
      pixDestroy(&reduced);
      pixDestroy(&pix);
    }
  }
}

}  // namespace
