// tests/imageprep/leptonica_peer_test.cpp: our quarter turns against leptonica's pixRotate90 and
// pixRotate180 on the same seeded one-bit and grey pages (leptonica as an independent peer).
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <vector>

#include "imageprep/correct.h"
#include "interface/moxcv2.h"
#include "tests/imageprep/image_helpers.h"

namespace {

// Copies pixel by pixel because leptonica keeps its rows in 32-bit words, so the byte rows cannot
// be handed over directly. The caller owns the PIX and must destroy it.
PIX* toPix(const std::vector<uint8_t>& px, int stride, int bits, int w, int h) {
  PIX* pix = pixCreate(w, h, bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixSetPixel(pix, x, y, getPixel(px.data(), stride, bits, x, y));
  return pix;
}

TEST(LeptonicaPeer, QuarterTurnsMatch) {
  // One generator serves all the loops, so each combination gets fresh content; adding a size or
  // depth also changes the pages that follow it.
  TestRng rng(41);
  struct Size {
    int w, h;
  };
  // None of these widths is a multiple of 8, so each one-bit row has spare bits, and 33 and 130
  // run past a 32-bit word.
  const Size sizes[] = {{1, 1}, {7, 3}, {9, 17}, {33, 5}, {130, 71}};
  for (int bits : {1, 8})
    for (const Size& s : sizes)
      for (uint32_t turn : {90u, 180u, 270u}) {
        SCOPED_TRACE(testing::Message() << bits << " bits " << s.w << "x" << s.h << " turn " << turn);
        const int stride = rowBytesOf(s.w, bits);
        std::vector<uint8_t> px(static_cast<size_t>(stride) * s.h);
        // The spare bits are random too. toPix does not copy them, so a turn that pulled them into
        // the picture would show up as mismatches.
        for (auto& b : px) b = static_cast<uint8_t>(rng.next());
        IMGDESC in{};
        in.pixels = px.data(), in.stride = stride, in.width = s.w, in.height = s.h;
        in.xdpi = in.ydpi = 300, in.format = bits == 1 ? MOXC_FMT_BILEVEL : MOXC_FMT_GREY;
        IMGDESC out{};
        ASSERT_EQ(DSK_correctImage(&in, &out, 0.0, turn, 0), 0);
        PIX* src = toPix(px, stride, bits, s.w, s.h);
        // Our turn 90 is counter-clockwise as displayed; leptonica's direction -1.
        PIX* ref = turn == 180 ? pixRotate180(nullptr, src) : pixRotate90(src, turn == 90 ? -1 : 1);
        ASSERT_NE(ref, nullptr);
        // Sizes are settled before the pixels: outside its image pixGetPixel fails and yields no
        // pixel value to compare.
        ASSERT_EQ(out.width, static_cast<uint32_t>(pixGetWidth(ref)));
        ASSERT_EQ(out.height, static_cast<uint32_t>(pixGetHeight(ref)));
        int mismatches = 0;
        for (int y = 0; y < static_cast<int>(out.height); ++y)
          for (int x = 0; x < static_cast<int>(out.width); ++x) {
            l_uint32 v = 0;
            pixGetPixel(ref, x, y, &v);
            // Differences are counted and checked once, so a wrong turn gives one failure for the
            // page instead of thousands.
            mismatches += getPixel(static_cast<uint8_t*>(out.pixels), out.stride, bits, x, y) != v;
          }
        EXPECT_EQ(mismatches, 0);
        // The rotated PIX is separate from its source, so both are destroyed, while our result
        // goes back through its own release call.
        pixDestroy(&ref);
        pixDestroy(&src);
        MOXF_spfreeimage(&out);
      }
}

}  // namespace
