// tests/imageprep/binarise_test.cpp: the binariser: its exact cases as a table, seeded two-mode
// pages (separated without error; overlapping modes against Otsu's threshold computed here),
// the window passes' edge bits, palette passes and descriptor checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imageprep/binarise.h"
#include "interface/moxcv2.h"
#include "tests/imageprep/image_helpers.h"

namespace {

// The descriptor borrows px's storage, so the vector must outlive it and must not be resized
// meanwhile. Rows are packed with no padding (stride equals width), and the fields not set here,
// the palette among them, stay zero from the braces.
IMGDESC greyPage(std::vector<uint8_t>& px, int w, int h) {
  IMGDESC d{};
  d.pixels = px.data(), d.stride = w;
  d.width = static_cast<uint32_t>(w), d.height = static_cast<uint32_t>(h);
  d.xdpi = d.ydpi = 300, d.format = MOXC_FMT_GREY;
  return d;
}

// Writes straight into the settings record that BIN_parameters hands out. That record is shared,
// so the values stay in force after the test that set them; a test that depends on a method or
// option has to call this before its window pass.
void setParams(int32_t method, uint32_t options) {
  BIN_PARAMS* p = BIN_parameters();
  p->method = method, p->options = options, p->rootAddend = 1.5f;
}

// Threshold chosen by BIN_binariseWindow for a uniform window of value v, and whether every
// target bit stayed 0.
int32_t uniformThreshold(int32_t method, uint8_t v, bool* allWhite) {
  // A row of 20 pixels takes 3 bytes, which leaves 4 spare bits. The comparison with an all-zero
  // vector covers those spare bits as well as the 200 pixel bits.
  std::vector<uint8_t> px(20 * 10, v);
  std::vector<uint8_t> bits(3 * 10, 0);
  // The return option is what makes BIN_binariseWindow give back the threshold; without it the
  // call returns 0, as WindowWithoutReturnOptionGivesZero checks.
  setParams(method, BIN_OPT_RETURN_THRESHOLD | BIN_OPT_SMOOTH);
  // The initialiser gives the buffer, its row length and row count, then the window's left, top,
  // width and height. Here the window covers the whole buffer.
  const IMGWINDOW w{px.data(), 20, 10, 0, 0, 20, 10};
  const int32_t t = BIN_binariseWindow(&w, bits.data(), 3, 8, 1, nullptr);
  *allWhite = bits == std::vector<uint8_t>(bits.size(), 0);
  return t;
}

TEST(Binarise, UniformWindows) {
  struct Case {
    uint8_t v;
    int32_t method0, method1;
  };
  // Method 0 answers with the grey value itself and method 1 with one less, held at 0: 77 gives 77
  // and 76, while 1 gives 1 and 0. In both cases a pixel equal to the threshold has to count as
  // paper, or a blank window would turn solid black.
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {77, 77, 76}, {200, 200, 199}, {254, 254, 253}};
  for (const Case& c : cases) {
    bool white = false;
    EXPECT_EQ(uniformThreshold(0, c.v, &white), c.method0) << int(c.v);
    EXPECT_TRUE(white);
    EXPECT_EQ(uniformThreshold(1, c.v, &white), c.method1) << int(c.v);
    EXPECT_TRUE(white);
  }
  // For 255 only the blank output is required; the threshold returned is left open.
  bool white = false;
  uniformThreshold(0, 255, &white);
  EXPECT_TRUE(white);
  uniformThreshold(1, 255, &white);
  EXPECT_TRUE(white);
}

TEST(Binarise, HistogramRescaling) {
  // Large totals are rescaled below 2^24 with no empty bin.
  uint32_t h[256] = {};
  // The total of 40,001,000 is well above 2^24 (16,777,216), so the counts have to shrink. Bin 9
  // holds only 1,000 of them and must not round down to nothing, and the empty bins 4 to 8 between
  // the two must end up above zero too.
  h[3] = 40000000, h[9] = 1000;
  setParams(0, BIN_OPT_SMOOTH);
  // BIN_histRange takes the range to look at through lo and hi and narrows both in place, so they
  // start at the full 0 to 255.
  int32_t lo = 0, hi = 255;
  BIN_histRange(h, &lo, &hi);
  uint64_t total = 0;
  for (int i = lo; i <= hi; ++i) {
    EXPECT_GT(h[i], 0u);
    total += h[i];
  }
  EXPECT_LT(total, 1u << 24);
}

TEST(Binarise, ToBilevelRefusals) {
  // The base page is valid: 25 grey pixels by 4 rows. Each output row then needs 4 bytes, since 3
  // bytes hold only 24 bits, and that is why a bitsStride of 3 is refused.
  std::vector<uint8_t> px(25 * 4, 128), bits(64, 0);
  IMGDESC d = greyPage(px, 25, 4);
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table may not capture anything.
    void (*spoil)(IMGDESC&);
    // In this table -1 answers a page format or output row the call does not take, and -104 a
    // descriptor that contradicts itself, such as a stride shorter than its row or a palette
    // format with no palette.
    int32_t bitsStride, want;
  };
  // Static because a lambda without captures can still name a static local, whereas an automatic
  // array would have to be captured.
  static uint8_t palette[1024];
  const Case cases[] = {
      {"one-bit page", [](IMGDESC& i) { i.format = MOXC_FMT_BILEVEL; }, 4, -1},
      {"25 pixels into 3 bytes", [](IMGDESC&) {}, 3, -1},
      {"format 0x10088", [](IMGDESC& i) { i.format = MOXC_FMT_COLOUR_RGB1; }, 4, -1},
      {"stride below the row", [](IMGDESC& i) { i.stride = 24; }, 4, -104},
      {"no pixels", [](IMGDESC& i) { i.pixels = nullptr; }, 4, -104},
      {"palette format without palette", [](IMGDESC& i) { i.format = MOXC_FMT_PALETTE8; }, 4, -104},
      {"17 entries for four bits",
       [](IMGDESC& i) {
         i.format = MOXC_FMT_PALETTE4, i.palette = palette, i.paletteColours = 17;
       },
       4, -104},
      {"257 entries for eight bits",
       [](IMGDESC& i) {
         i.format = MOXC_FMT_PALETTE8, i.palette = palette, i.paletteColours = 257;
       },
       4, -104},
  };
  for (const Case& c : cases) {
    // Each case spoils its own copy of the descriptor, so one case's damage does not reach the
    // next. The copies still share px.
    IMGDESC i = d;
    c.spoil(i);
    // 77 is a marker: a refused call must leave the caller's threshold untouched. The bits buffer
    // is shared by all cases and must still be zero after each of them.
    int32_t t = 77;
    EXPECT_EQ(BIN_toBilevel(&i, bits.data(), c.bitsStride, &t), c.want) << c.name;
    EXPECT_EQ(t, 77) << c.name;
    EXPECT_EQ(bits, std::vector<uint8_t>(64, 0)) << c.name;
  }
  // No pixels at all: threshold 0 and nothing written.
  IMGDESC none = d;
  none.width = 0;
  int32_t t = 77;
  EXPECT_EQ(BIN_toBilevel(&none, bits.data(), 4, &t), 0);
  EXPECT_EQ(t, 0);
}

// Pixels 3 and 4 of a byte: only bits 4 and 3 change, with either polarity.
TEST(Binarise, NarrowWindowKeepsItsNeighbours) {
  // With threshold 100, column 3 (value 10) is dark and column 4 (250) is light. The pixels
  // outside the window are dark as well, so a pass that strayed beyond it would alter neighbouring
  // bits for at least one of the start bytes.
  const uint8_t px[8] = {0, 0, 0, 10, 250, 0, 0, 0};
  for (uint32_t polarity : {1u, 0u})
    for (uint8_t start : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0xA5}}) {
      uint8_t bits = start;
      const IMGWINDOW w{const_cast<uint8_t*>(px), 8, 1, 3, 0, 2, 1};
      BIN_thresholdGray(&w, &bits, 1, 100, polarity);
      // Column 3 is bit 4 (0x10) and column 4 is bit 3 (0x08), because the leftmost pixel sits in
      // the highest bit. Polarity 1 sets the dark pixel's bit, polarity 0 the light one's; the
      // other bit of the pair must be cleared even when the byte began as 0xFF.
      const uint8_t want = polarity ? 0x10 : 0x08;
      EXPECT_EQ(bits & ~0x18, start & ~0x18) << polarity;
      EXPECT_EQ(bits & 0x18, want) << polarity;
    }
}

// A window across a byte boundary (columns 3 to 12 of a 16-pixel row): the three columns on
// each side keep their bits.
TEST(Binarise, WindowAcrossBytesKeepsBothEdges) {
  const std::vector<uint8_t> px(16, 10);  // dark
  for (uint32_t polarity : {1u, 0u}) {
    uint8_t bits[2] = {0xA5, 0xA5};
    const IMGWINDOW w{const_cast<uint8_t*>(px.data()), 16, 1, 3, 0, 10, 1};
    BIN_thresholdGray(&w, bits, 2, 100, polarity);
    // Columns 3 to 7 are the low five bits of the first byte (mask 0x1F) and columns 8 to 12 the
    // high five of the second (mask 0xF8). Setting them in 0xA5 gives 0xBF and 0xFD; clearing them
    // gives 0xA0 and 0x05.
    EXPECT_EQ(bits[0], polarity ? 0xBF : 0xA0) << polarity;
    EXPECT_EQ(bits[1], polarity ? 0xFD : 0x05) << polarity;
  }
}

TEST(Binarise, WindowWithoutReturnOptionGivesZero) {
  std::vector<uint8_t> px(40 * 20, 230);
  for (int i = 0; i < 40 * 20; i += 7) px[i] = 30;
  std::vector<uint8_t> bits(5 * 20, 0);
  const IMGWINDOW w{px.data(), 40, 20, 0, 0, 40, 20};
  setParams(0, BIN_OPT_SMOOTH);
  // The return option is not set, so the result is 0 although a threshold was chosen; that
  // threshold is read from BIN_results instead.
  EXPECT_EQ(BIN_binariseWindow(&w, bits.data(), 5, 8, 1, nullptr), 0);
  // Any value from 31 to 230 separates the two greys, since pixels below the threshold become ink.
  EXPECT_EQ(BIN_results()->threshold > 30 && BIN_results()->threshold <= 230, true);
  EXPECT_EQ(getPixel(bits.data(), 5, 1, 0, 0), 1u);
  EXPECT_EQ(getPixel(bits.data(), 5, 1, 1, 0), 0u);
  // The same window with 16 in place of 8 as the fourth argument is refused with -1.
  EXPECT_EQ(BIN_binariseWindow(&w, bits.data(), 5, 16, 1, nullptr), -1);
}

TEST(Binarise, ReverseVideo) {
  // Light text on a dark ground: most pixels dark, a tenth light.
  const int W = 30, H = 20;
  std::vector<uint8_t> px(W * H, 40);
  // The width is a multiple of 10, so the light pixels fall in columns 5, 15 and 25 of each row:
  // 60 of the 600.
  for (int i = 0; i < W * H; i += 10) px[i + 5] = 220;
  std::vector<uint8_t> bits(4 * H, 0);
  const IMGWINDOW w{px.data(), W, H, 0, 0, W, H};
  setParams(1, BIN_OPT_REVERSE_TEST | BIN_OPT_SMOOTH);
  // Starts at -1, a value the call does not report here, so that both 1 and the later 0 must have
  // been written by it.
  int32_t reverse = -1;
  BIN_binariseWindow(&w, bits.data(), 4, 8, 1, &reverse);
  EXPECT_EQ(reverse, 1);
  EXPECT_GE(BIN_results()->asymmetry, 0.1875);
  // The light text must come out as set bits and the dark ground as clear ones, the opposite of an
  // ordinary page, so that a reversed window still yields ink where the text is.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      EXPECT_EQ(getPixel(bits.data(), 4, 1, x, y), px[y * W + x] == 220 ? 1u : 0u);
  // A record asymmetry of 0.2 answers at once.
  BIN_HISTSTATS stats{};
  stats.asymmetry = 0.2;
  EXPECT_EQ(BIN_isReverseVideo(&w, 8, &stats), 1);
  // Dark text on light paper is not reversed.
  for (auto& p : px) p = p == 220 ? 40 : 220;
  reverse = -1;
  BIN_binariseWindow(&w, bits.data(), 4, 8, 1, &reverse);
  EXPECT_EQ(reverse, 0);
}

// The exact cases, each giving the numbers it produces.
std::vector<int64_t> smoothedBins(uint32_t options) {
  // Only bins 10 and 12 are filled, so the range must close from 0..255 to 10..12. BIN_histRange
  // also changes the counts in place, which is why they are read after the call; bin 11 shows
  // whether smoothing filled the gap.
  uint32_t h[256] = {};
  h[10] = 5, h[12] = 7;
  setParams(0, options);
  int32_t lo = 0, hi = 255;
  BIN_histRange(h, &lo, &hi);
  return {lo, hi, h[10], h[11], h[12]};
}

// Palette: entry 0 black, 1 white, the rest as the case sets them.
std::vector<uint8_t> testPalette(uint8_t rest) {
  // Room for 256 entries of four bytes. All four bytes of an entry get the same value, so its
  // brightness does not depend on channel order or weights.
  std::vector<uint8_t> palette(1024, rest);
  std::memset(palette.data(), 0, 4);
  std::memset(palette.data() + 4, 255, 4);
  return palette;
}

std::vector<int64_t> nibbleRow() {
  // Width 7: pixels 0,1,0,1,0,1,0 and a black low nibble after the last pixel.
  const std::vector<uint8_t> palette = testPalette(128);
  // The high nibble is the left pixel. At threshold 100 entry 0 is ink and entry 1 is not, so
  // columns 0, 2, 4 and 6 set bits 7, 5, 3 and 1. The spare low nibble of the last byte is 0 and
  // sets bit 0, giving 10101011, or 0xAB.
  const uint8_t nibbles[4] = {0x01, 0x01, 0x01, 0x00};
  // Bits 7 to 1 of 0x55 are the inverse of the expected ones, so each of them has to be rewritten.
  uint8_t out = 0x55;
  BIN_thresholdPalette4(nibbles, 4, 7, 1, palette.data(), 100, &out, 1);
  return {out};
}

std::vector<int64_t> paletteRow(uint32_t colours) {
  std::vector<uint8_t> palette = testPalette(255);
  std::memset(palette.data() + 4 * 255, 0, 4);
  // With count 0 the whole palette applies: entries 0 and 255 are black, so columns 0, 3 and 8
  // give 0x90 and 0x80. With count 2 index 2 lies beyond the palette and turns black too, which
  // adds column 6 and makes the first byte 0x92.
  std::vector<uint8_t> px = {0, 1, 1, 255, 1, 1, 2, 1, 0, 1};
  IMGDESC d{};
  d.pixels = px.data(), d.stride = 10, d.width = 10, d.height = 1, d.format = MOXC_FMT_PALETTE8;
  d.palette = palette.data(), d.paletteColours = colours;
  uint8_t bits[2] = {};
  int32_t t = -1;
  const int32_t rc = BIN_toBilevel(&d, bits, 2, &t);
  // Only columns 8 and 9 fall in the second byte, so the other six bits are masked out of the
  // comparison.
  return {rc, bits[0], bits[1] & 0xC0};
}

std::vector<int64_t> recordAsymmetry(double a) {
  // In a 2 by 2 window each pixel is a corner, and all are light against the threshold of 100. An
  // asymmetry of 0.1 therefore leads to the answer 0, while 0.2 gives 1 in spite of the light
  // corners.
  const uint8_t px[4] = {200, 200, 200, 200};
  const IMGWINDOW w{const_cast<uint8_t*>(px), 2, 2, 0, 0, 2, 2};
  BIN_HISTSTATS stats{};
  stats.asymmetry = a, stats.threshold = 100;
  return {BIN_isReverseVideo(&w, 8, &stats)};
}

TEST(Binarise, ExactCases) {
  struct Case {
    const char* name;
    std::vector<int64_t> (*run)();
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {"smoothing: 5 and 7 in bins 10 and 12 become 6, 1, 8",
       [] { return smoothedBins(BIN_OPT_SMOOTH); }, {10, 12, 6, 1, 8}},
      {"without smoothing the counts stay 5, 0, 7", [] { return smoothedBins(0); },
       {10, 12, 5, 0, 7}},
      {"4-bit row of odd width 7: bits 7..1, bit 0 from the last low nibble", nibbleRow, {0xAB}},
      {"8-bit palette of size 0: all 256 entries (255 black)", [] { return paletteRow(0); },
       {0, 0x90, 0x80}},
      {"8-bit palette of size 2: entries beyond it black", [] { return paletteRow(2); },
       {0, 0x92, 0x80}},
      {"record asymmetry 0.2 is reverse video at once", [] { return recordAsymmetry(0.2); }, {1}},
      {"record asymmetry 0.1 on light corners is not", [] { return recordAsymmetry(0.1); }, {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.want) << c.name;
}

// ---- Seeded two-mode pages ------------------------------------------------------------------

struct TwoMode {
  std::vector<uint8_t> px;
  // Records which mode a pixel was drawn from, not how dark it came out, so an ink pixel that
  // noise made light still counts as ink.
  std::vector<uint8_t> ink;  // ground truth
};

// Box-Muller: two uniform draws give one normal value of mean 0 and deviation 1. The floor of
// 1e-12 is needed because uniform() can return 0, whose logarithm is infinite; it limits the
// result to about 7.4 either way.
double gauss(TestRng& rng) {
  const double u = std::max(rng.uniform(), 1e-12), v = rng.uniform();
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * 3.141592653589793 * v);
}

TwoMode makePage(uint64_t seed, int n, double inkShare, double inkMean, double paperMean,
                 double sigma, double clip) {
  TestRng rng(seed);
  TwoMode t;
  t.px.resize(n), t.ink.resize(n);
  for (int i = 0; i < n; ++i) {
    const bool ink = rng.uniform() < inkShare;
    const double mean = ink ? inkMean : paperMean;
    double v = mean + sigma * gauss(rng);
    // A clip of 0 switches this off and lets the tails of the two modes overlap. A positive clip
    // keeps each pixel within that distance of its own mean.
    if (clip > 0) v = std::min(std::max(v, mean - clip), mean + clip);
    // Limiting to 0..255 comes before the cast; otherwise a value such as 260 would wrap round to
    // 4 and turn paper into ink.
    t.px[i] = static_cast<uint8_t>(std::lround(std::min(std::max(v, 0.0), 255.0)));
    t.ink[i] = ink;
  }
  return t;
}

// Otsu's threshold (pixels below it are ink) by maximum between-class variance.
int otsu(const std::vector<uint8_t>& px) {
  double h[256] = {};
  for (uint8_t v : px) h[v] += 1;
  const double n = static_cast<double>(px.size());
  double total = 0;
  for (int i = 0; i < 256; ++i) total += i * h[i];
  double w0 = 0, sum0 = 0, best = -1;
  int bestT = 0;
  for (int t = 1; t < 256; ++t) {
    // Before each test, w0 and sum0 hold the count and grey sum of the pixels strictly below t, so
    // each histogram bin is added just once.
    w0 += h[t - 1], sum0 += (t - 1) * h[t - 1];
    const double w1 = n - w0;
    // With one side empty its mean would divide by zero. A page of a single grey never gets past
    // this line, and the result stays 0, meaning no ink.
    if (w0 == 0 || w1 == 0) continue;
    const double m0 = sum0 / w0, m1 = (total - sum0) / w1;
    const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
    // The strict comparison keeps the lowest of equal candidates. With only greys 10 and 200
    // present, each t from 11 to 200 scores the same and 11 is returned.
    if (between > best) best = between, bestT = t;
  }
  return bestT;
}

// px is packed w to a row while the bit rows are stride bytes apart, so each index is split into
// column and row first. The page must not be empty, as the count is divided by its size.
double errorShare(const TwoMode& t, const std::vector<uint8_t>& bits, int w, int stride) {
  int64_t wrong = 0;
  for (size_t i = 0; i < t.px.size(); ++i) {
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    wrong += getPixel(bits.data(), stride, 1, x, y) != t.ink[i];
  }
  return static_cast<double>(wrong) / t.px.size();
}

TEST(Binarise, SeparatedModesWithoutError) {
  const int W = 160, H = 120, stride = 20;
  struct Case {
    double share, inkMean, paperMean;
  };
  // With the clip of 20 used below, the modes cannot touch. The closest pair, 90 and 180, leaves
  // ink at 110 or less and paper at 160 or more, so a correct threshold makes no error at all.
  const Case cases[] = {{0.05, 40, 210}, {0.15, 60, 200}, {0.30, 90, 180},
                        {0.45, 30, 230}, {0.10, 120, 220}};
  for (uint64_t seed = 1; seed <= 4; ++seed)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " share " << c.share << " modes "
                                      << c.inkMean << "/" << c.paperMean);
      TwoMode t = makePage(seed, W * H, c.share, c.inkMean, c.paperMean, 8, 20);
      IMGDESC d = greyPage(t.px, W, H);
      std::vector<uint8_t> bits(stride * H, 0);
      int32_t thr = -1;
      ASSERT_EQ(BIN_toBilevel(&d, bits.data(), stride, &thr), 0);
      EXPECT_EQ(errorShare(t, bits, W, stride), 0.0) << "threshold " << thr;
      // The text-region settings (method 1 with smoothing) separate them as well.
      setParams(1, BIN_OPT_SMOOTH);
      std::vector<uint8_t> region(stride * H, 0);
      const IMGWINDOW w{t.px.data(), W, H, 0, 0, W, H};
      // The return option is off, so the result is of no use here and the message takes the
      // threshold from BIN_results.
      BIN_binariseWindow(&w, region.data(), stride, 8, 1, nullptr);
      EXPECT_EQ(errorShare(t, region, W, stride), 0.0) << "method 1 at " << BIN_results()->threshold;
    }
}

TEST(Binarise, OverlappingModesNoWorseThanOtsu) {
  const int W = 200, H = 150, stride = 25;
  struct Case {
    double share, inkMean, paperMean, sigma;
  };
  // These modes are not clipped and do cross. For means 100 and 170 with sigma 20 the midpoint
  // lies 1.75 sigma from each, so no single threshold is free of errors and only a comparison
  // makes sense.
  const Case cases[] = {{0.10, 80, 180, 25}, {0.20, 90, 170, 22}, {0.05, 100, 170, 20},
                        {0.15, 60, 190, 30}, {0.25, 70, 160, 20}};
  for (uint64_t seed = 7; seed <= 9; ++seed)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " share " << c.share);
      TwoMode t = makePage(seed, W * H, c.share, c.inkMean, c.paperMean, c.sigma, 0);
      IMGDESC d = greyPage(t.px, W, H);
      std::vector<uint8_t> bits(stride * H, 0);
      ASSERT_EQ(BIN_toBilevel(&d, bits.data(), stride, nullptr), 0);
      const double ours = errorShare(t, bits, W, stride);
      const int T = otsu(t.px);
      // The reference is packed with the same stride and polarity as our output, so errorShare
      // measures both alike.
      std::vector<uint8_t> ref(stride * H, 0);
      for (size_t i = 0; i < t.px.size(); ++i)
        if (t.px[i] < T) setPixel(ref.data(), stride, 1, int(i % W), int(i / W), 1);
      const double theirs = errorShare(t, ref, W, stride);
      // The margin of 0.01 is 300 of the 30,000 pixels. The check is one-sided: doing better than
      // Otsu passes.
      EXPECT_LE(ours, theirs + 0.01) << "ours " << ours << " Otsu " << theirs << " at " << T
                                     << ", ours at " << BIN_results()->threshold;
    }
}

// Colour pages go through the luminance; the result equals the grey page of those luminances.
TEST(Binarise, ColourMatchesItsLuminance) {
  TestRng rng(3);
  const int W = 50, H = 30;
  std::vector<uint8_t> rgb(W * H * 3), grey(W * H);
  for (int i = 0; i < W * H; ++i) {
    const bool ink = rng.below(5) == 0;
    for (int k = 0; k < 3; ++k) rgb[3 * i + k] = static_cast<uint8_t>((ink ? 30 : 190) + rng.below(40));
    // Uses the library's own luminance, so what is checked is that the colour path feeds the same
    // greys to the thresholding, not the channel weights.
    grey[i] = static_cast<uint8_t>(BIN_luminance(&rgb[3 * i]));
  }
  IMGDESC c = greyPage(grey, W, H);
  std::vector<uint8_t> a(7 * H, 0), b(7 * H, 0);
  int32_t ta = 0, tb = 0;
  ASSERT_EQ(BIN_toBilevel(&c, a.data(), 7, &ta), 0);
  // The same descriptor is pointed at the colour rows, so size and resolution are identical in
  // both runs. The outputs must agree in the 6 spare bits of each 7-byte row too.
  c.pixels = rgb.data(), c.stride = W * 3, c.format = MOXC_FMT_COLOUR;
  ASSERT_EQ(BIN_toBilevel(&c, b.data(), 7, &tb), 0);
  EXPECT_EQ(ta, tb);
  EXPECT_EQ(a, b);
}

}  // namespace
