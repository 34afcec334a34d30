// tests/layout/components_peer_test.cpp: the component extraction against leptonica's
// connected components on the same OR-reduced page: the boxes of the ink components
// (8-connected) and of the background components (4-connected, on the inverted page) agree,
// leaving out the specks the extraction drops.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "tests/layout/layout_fixture.h"

namespace {

using Box = std::tuple<int, int, int, int>;  // x0, y0, x1, y1

void collect(const DA_REGION* r, int value, std::vector<Box>* out) {
  for (const DA_REGION* i = r->innerFirst; i; i = static_cast<const DA_REGION*>(i->next)) {
    if (i->runValue == value) out->push_back({i->box.x0, i->box.y0, i->box.x1, i->box.y1});
    collect(i, value, out);
  }
}

// Leptonica's component boxes without the specks: at most speckLimit both ways and clear of
// the border (such a small component cannot enclose another).
std::vector<Box> peerBoxes(PIX* pix, int connectivity, int limit) {
  BOXA* boxa = pixConnCompBB(pix, connectivity);
  std::vector<Box> out;
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  for (l_int32 i = 0; boxa && i < boxaGetCount(boxa); ++i) {
    l_int32 x, y, bw, bh;
    boxaGetBoxGeometry(boxa, i, &x, &y, &bw, &bh);
    const bool border = x == 0 || y == 0 || x + bw == w || y + bh == h;
    if (!border && bw <= limit && bh <= limit) continue;
    out.push_back({x, y, x + bw - 1, y + bh - 1});
  }
  boxaDestroy(&boxa);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ComponentsPeer, BoxesMatchLeptonica) {
  for (uint32_t dpi : {75u, 300u}) {
    SCOPED_TRACE(dpi);
    const uint32_t width = 600, height = 400;
    TestPage page(width, height, dpi);
    std::mt19937 rng(dpi);
    for (int blob = 0; blob < 900; ++blob) {
      const int x = int(rng() % width), y = int(rng() % height), s = 1 + int(rng() % 9);
      const bool ring = rng() % 3 == 0;
      for (int yy = y; yy < std::min<int>(y + s, height); ++yy)
        for (int xx = x; xx < std::min<int>(x + s, width); ++xx)
          if (!ring || yy == y || xx == x || yy == y + s - 1 || xx == x + s - 1)
            page.set(uint32_t(xx), uint32_t(yy), true);
    }
    WorkBuffer work(16u << 20);
    DA_CTX* ctx = work.create();
    ASSERT_EQ(LAE_setImage(ctx, &page.desc, nullptr), 1);
    PIX* pix = pixCreate(int(width), int(height), 1);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        if (page.get(x, y)) pixSetPixel(pix, int(x), int(y), 1);
    const int f = ctx->factor;
    PIX* reduced = f == 1 ? pixClone(pix) : pixReduceRankBinaryCascade(pix, 1, f >= 4, f >= 8, 0);
    ASSERT_NE(reduced, nullptr);
    const int limit = int(ctx->sizes.speckLimit);
    std::vector<Box> ink, background;
    collect(ctx->root, 1, &ink);
    collect(ctx->root, 0, &background);
    std::sort(ink.begin(), ink.end());
    std::sort(background.begin(), background.end());
    EXPECT_EQ(ink, peerBoxes(reduced, 8, limit));
    PIX* inverted = pixInvert(nullptr, reduced);
    EXPECT_EQ(background, peerBoxes(inverted, 4, limit));
    EXPECT_GT(ink.size(), 100u);
    pixDestroy(&inverted);
    pixDestroy(&reduced);
    pixDestroy(&pix);
  }
}

}  // namespace
