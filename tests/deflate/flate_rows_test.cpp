// tests/deflate/flate_rows_test.cpp: FLT_compressRows on contiguous and strided rows, checked by
// zlib's inflate; argument errors, a buffer too small, and the result mapping.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "codec/flate_rows.h"
#include "inputs.h"

using deflate_inputs::Bytes;

namespace {

// Inflates a whole zlib stream and returns what came out. The buffer has one byte more than
// expect, so a stream that yields one byte too many still inflates and then shows up as a size
// mismatch in the caller's comparison. uncompress also checks the Adler-32 trailer, so a wrong
// checksum fails here too.
Bytes inflateAll(const uint8_t* z, uint64_t n, size_t expect) {
  Bytes back(expect + 1);
  uLongf got = back.size();
  EXPECT_EQ(uncompress(back.data(), &got, z, n), Z_OK);
  back.resize(got);
  return back;
}

// The rows of packed spaced stride bytes apart, the gaps filled with noise.
Bytes spread(const Bytes& packed, int32_t rowBytes, int32_t stride) {
  // Needs stride >= rowBytes, or the last row's copy would run past b. With rowBytes 100 and
  // stride 104, row 2 is read at 200 and written at 208, and four noise bytes follow it. If a
  // compressor took gap bytes for pixels, the noise would change its stream.
  const size_t rows = packed.size() / rowBytes;
  Bytes b = deflate_inputs::randomBytes(rows * stride, 99);
  for (size_t r = 0; r < rows; ++r) std::memcpy(&b[r * stride], &packed[r * rowBytes], rowBytes);
  return b;
}

}  // namespace

TEST(FlateRows, ContiguousAndStridedGiveThePackedRows) {
  using namespace deflate_inputs;
  const struct {
    const char* name;
    int32_t rowBytes, rows;
    Bytes packed;
  } cases[] = {
      {"bilevel page", 310, 600, bilevelPage(2480, 600, 1)},
      {"grey", 640, 100, toneRows(640, 100, 1, 2)},
      {"colour", 900, 60, toneRows(300, 60, 3, 3)},
      {"one byte", 1, 1, {0x5A}},
      {"random", 1000, 40, randomBytes(40000, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ties the table's sizes to the generator: 2480 pixels make 310 bytes a row, and 310 * 600 =
    // 186000 bytes.
    ASSERT_EQ(c.packed.size(), static_cast<size_t>(c.rowBytes) * c.rows);
    // Adler-32 starts from 1. It is taken over the packed rows, so the strided runs must leave the
    // gaps out of their checksum as well.
    const uint32_t adler = adler32(1, c.packed.data(), static_cast<uInt>(c.packed.size()));
    for (int32_t extra : {0, 1, 13}) {
      const int32_t stride = c.rowBytes + extra;
      const Bytes rows = extra ? spread(c.packed, c.rowBytes, stride) : c.packed;
      Bytes out(c.packed.size() + 1000);
      // A nonzero start value, so that a length the call never wrote can't pass for a result.
      uint64_t length = 12345;
      ASSERT_EQ(FLT_compressRows(rows.data(), stride, c.rowBytes, c.rows, out.data(), out.size(), &length), 0);
      // Two header bytes and four trailer bytes are the least a zlib stream can have; stopping
      // here also keeps out[length - 4] in range.
      ASSERT_GE(length, 6u);
      EXPECT_EQ(out[0], 0x78);
      EXPECT_EQ(out[1], 0x01);
      // The trailer is stored high byte first. The top byte is widened to unsigned before the
      // shift, since a promoted int could overflow at 24 bits.
      const uint32_t trailer = (uint32_t(out[length - 4]) << 24) | (out[length - 3] << 16) |
                               (out[length - 2] << 8) | out[length - 1];
      EXPECT_EQ(trailer, adler);
      EXPECT_EQ(inflateAll(out.data(), length, c.packed.size()), c.packed);
    }
  }
}

TEST(FlateRows, TooSmallAndBadArguments) {
  const Bytes page = deflate_inputs::bilevelPage(800, 200, 5);
  const Bytes spaced = spread(page, 100, 104);
  Bytes out(page.size() + 100);
  uint64_t length = 7;
  // Each row spoils one thing in an otherwise good call. Capacity 1 or 8 is a valid argument that
  // proves too small (-101), while capacity 0 counts as a bad argument (-104).
  const struct {
    const char* name;
    const uint8_t* rows;
    int32_t stride, rowBytes, rowCount;
    uint8_t* out;
    uint64_t capacity;
    uint64_t* length;
    int32_t expect;
  } cases[] = {
      {"capacity 1, contiguous", page.data(), 100, 100, 200, out.data(), 1, &length, -101},
      {"capacity 1, strided", spaced.data(), 104, 100, 200, out.data(), 1, &length, -101},
      {"capacity 8, contiguous", page.data(), 100, 100, 200, out.data(), 8, &length, -101},
      {"capacity 8, strided", spaced.data(), 104, 100, 200, out.data(), 8, &length, -101},
      {"rowBytes above stride", page.data(), 99, 100, 200, out.data(), out.size(), &length, -104},
      {"no rows", nullptr, 100, 100, 200, out.data(), out.size(), &length, -104},
      {"no output", page.data(), 100, 100, 200, nullptr, out.size(), &length, -104},
      {"no length", page.data(), 100, 100, 200, out.data(), out.size(), nullptr, -104},
      {"rowBytes 0", page.data(), 100, 0, 200, out.data(), out.size(), &length, -104},
      {"rowCount 0", page.data(), 100, 100, 0, out.data(), out.size(), &length, -104},
      {"negative rowCount", page.data(), 100, 100, -3, out.data(), out.size(), &length, -104},
      {"capacity 0", page.data(), 100, 100, 200, out.data(), 0, &length, -104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, because the call before may have zeroed it.
    length = 7;
    EXPECT_EQ(FLT_compressRows(c.rows, c.stride, c.rowBytes, c.rowCount, c.out, c.capacity, c.length), c.expect);
    // A failing call must zero the length it was given. With a null length pointer the local stays
    // at 7.
    EXPECT_EQ(length, c.length ? 0u : 7u);
  }
}

TEST(FlateRows, ExactFitSucceedsOneByteLessDoesNot) {
  const Bytes page = deflate_inputs::bilevelPage(1000, 300, 6);
  const int32_t rowBytes = 125;
  const Bytes spaced = spread(page, rowBytes, 128);
  Bytes out(page.size() + 100);
  uint64_t need = 0;
  // Measures the exact stream size in a roomy buffer; the strided rows below must then fit the
  // same size.
  ASSERT_EQ(FLT_compressRows(page.data(), rowBytes, rowBytes, 300, out.data(), out.size(), &need), 0);
  for (int32_t stride : {rowBytes, 128}) {
    SCOPED_TRACE(stride);
    const uint8_t* rows = stride == rowBytes ? page.data() : spaced.data();
    uint64_t length = 0;
    EXPECT_EQ(FLT_compressRows(rows, stride, rowBytes, 300, out.data(), need, &length), 0);
    EXPECT_EQ(length, need);
    EXPECT_EQ(FLT_compressRows(rows, stride, rowBytes, 300, out.data(), need - 1, &length), -101);
    EXPECT_EQ(length, 0u);
  }
}

TEST(FlateRows, InputAndOutputInPiecesGiveTheSameStream) {
  // The path that keeps images and buffers beyond 4 GB whole, with pieces small enough to test.
  const Bytes page = deflate_inputs::bilevelPage(1600, 400, 7);
  const int32_t rowBytes = 200;
  const Bytes spaced = spread(page, rowBytes, 203);
  Bytes whole(page.size() + 100), pieced(page.size() + 100);
  for (int32_t stride : {rowBytes, 203}) {
    SCOPED_TRACE(stride);
    const uint8_t* rows = stride == rowBytes ? page.data() : spaced.data();
    uint64_t a = 0, b = 0;
    ASSERT_EQ(FLT_compressRows(rows, stride, rowBytes, 400, whole.data(), whole.size(), &a), 0);
    // The page is 80000 bytes, so even 65536 is less than the whole input. 7 doesn't divide the
    // 200-byte row, so pieces of that size can't keep step with row ends.
    for (uint64_t piece : {1ull, 7ull, 1000ull, 65536ull}) {
      ASSERT_EQ(FLT_compressRowsInPieces(rows, stride, rowBytes, 400, pieced.data(), pieced.size(), &b, piece), 0);
      // Must hold before the memcmp, which compares a bytes of both buffers.
      ASSERT_EQ(b, a);
      EXPECT_EQ(std::memcmp(whole.data(), pieced.data(), a), 0) << piece;
      EXPECT_EQ(FLT_compressRowsInPieces(rows, stride, rowBytes, 400, pieced.data(), a - 1, &b, piece), -101);
    }
    // One inflate is enough for this stride, as the pieced streams were compared with whole byte
    // for byte.
    EXPECT_EQ(inflateAll(whole.data(), a, page.size()), page);
  }
}
