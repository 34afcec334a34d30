// tests/g4/g4_peer_test.cpp: our G4 streams against libtiff's Group 4 encoder on the same bitmaps
// (the same bytes, ours padded to an even length) and decoded by libtiff back to the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/g4_encode.h"
#include "tests/g4/bitmaps.h"

namespace {

using g4bitmaps::Bitmap;
using tiffpeer::Bytes;

// Calls the row coder directly, so the capacity is halved into 16-bit words while the result is in
// bytes. Errors are negative and become an empty stream, which the caller asserts against.
Bytes ours(const Bitmap& b) {
  Bytes out(static_cast<size_t>(b.stride()) * b.height * 16 + 64);
  const int32_t n = G4_encodeRows(b.rows.data(), static_cast<int32_t>(b.stride()), b.width,
                                  static_cast<int32_t>(b.height), reinterpret_cast<uint16_t*>(out.data()),
                                  static_cast<uint32_t>(out.size() / 2));
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

// Both coders end with EOFB and zero bits to the byte; ours adds one zero byte to an even length.
void expectSameAsLibtiff(const Bitmap& b, const std::string& name) {
  const Bytes mine = ours(b);
  ASSERT_FALSE(mine.empty()) << name;
  EXPECT_EQ(mine.size() % 2, 0u) << name;
  Bytes theirs = tiffpeer::encodeG4(b);
  ASSERT_FALSE(theirs.empty()) << name;
  if (theirs.size() % 2) theirs.push_back(0);
  EXPECT_EQ(mine, theirs) << name;

  // The counter is shared by the whole process. Resetting it after libtiff's encoder has run
  // leaves only the complaints of the decode below.
  tiffpeer::complaints() = 0;
  Bitmap back;
  ASSERT_TRUE(tiffpeer::decodeG4(mine.data(), mine.size(), b.width, b.height, &back)) << name;
  EXPECT_EQ(tiffpeer::complaints(), 0) << name;
  // Padding is cleared on both sides because the input may have bits set there, as the all-black
  // bitmaps do, and the coded stream does not carry them.
  Bitmap want = b;
  tiffpeer::clearPadding(&want);
  tiffpeer::clearPadding(&back);
  EXPECT_EQ(back.rows, want.rows) << name;
}

class G4Peer : public ::testing::Test {
 protected:
  // Installs the counting handlers before the first test; without them complaints() would stay 0
  // and the check for a clean decode would prove nothing.
  static void SetUpTestSuite() { tiffpeer::quiet(); }
};

TEST_F(G4Peer, NarrowAndWideWidths) {
  for (uint32_t width : {1u, 7u, 8u, 9u, 6000u}) {
    for (uint32_t height : {1u, 2u, 7u, 40u}) {
      expectSameAsLibtiff(g4bitmaps::blobs(width, height, width + height),
                          "blobs " + std::to_string(width) + "x" + std::to_string(height));
    }
    Bitmap black = g4bitmaps::blank(width, 3);
    // Filling whole bytes also blackens the padding, so at width 1 seven bits after the pixel are
    // set and both coders must ignore them.
    std::fill(black.rows.begin(), black.rows.end(), 0xFF);
    expectSameAsLibtiff(black, "black " + std::to_string(width));
    expectSameAsLibtiff(g4bitmaps::blank(width, 8), "white " + std::to_string(width));
  }
}

TEST_F(G4Peer, LongRunsAroundTheLargestMakeupCode) {
  // 2560 is the largest make-up code. The range runs from 2559 = 2496 + 63, just below it, to 2624
  // = 2560 + 64 + 0, where a second make-up code is needed.
  for (uint32_t run = 2559; run <= 2624; ++run) {
    expectSameAsLibtiff(g4bitmaps::longRuns(run), "run " + std::to_string(run));
  }
  // 5120 takes the 2560 code twice and a terminating 0, and 5121 ends with a terminating 1
  // instead.
  expectSameAsLibtiff(g4bitmaps::longRuns(5120), "run 5120");
  expectSameAsLibtiff(g4bitmaps::longRuns(5121), "run 5121");
}

TEST_F(G4Peer, Checkerboards) {
  struct Case {
    uint32_t width, height, cell;
  };
  // Cells of 1 change colour at every pixel, and cells of 64 make runs of exactly one make-up code
  // with a terminating 0.
  const Case cases[] = {{1, 5, 1}, {7, 7, 1}, {9, 4, 1}, {64, 64, 1}, {101, 33, 2}, {6000, 8, 1},
                        {6000, 24, 3}, {333, 50, 8}, {1728, 16, 64}};
  for (const Case& c : cases) {
    expectSameAsLibtiff(g4bitmaps::checkerboard(c.width, c.height, c.cell),
                        "checker " + std::to_string(c.width) + "x" + std::to_string(c.height) + "/" +
                            std::to_string(c.cell));
  }
}

TEST_F(G4Peer, CcittTestPages) {
  const std::string folder = std::string(MOXCV2_BINARY_DIR) + "/tests/g4data";
  for (int page = 1; page <= g4bitmaps::CCITT_PAGE_COUNT; ++page) {
    const Bitmap b = g4bitmaps::ccittPage(page, folder);
    // A missing tool or missing test data fails the test here instead of skipping the page.
    ASSERT_FALSE(b.rows.empty()) << "jbgtopbm could not decode CCITT page " << page;
    EXPECT_EQ(b.width, 1728u);
    expectSameAsLibtiff(b, "ccitt" + std::to_string(page));
  }
}

}  // namespace
