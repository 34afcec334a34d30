// tests/jpeg/jpeg_stages_test.cpp: the encoder's stages one by one: the two transforms and the
// SSE2 quantiser against the plain rules, the input stage's edge padding and averaging, the bit
// writer's stuffing and padding, and the byte stream.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "jpeg_helpers.h"

namespace {

// Drives single encoder stages and checks them against a scalar twin, plain arithmetic or values
// worked out by hand. Transform and quantiser tests work on bare blocks of 64 samples. Input stage
// tests set up a StageRig, whose JPE_SAMPLES points into the rig's own buffers, call a selected
// stage and read the blocks. Bit writer tests go through a StreamRig, where output waits in the
// stream buffer until a flush moves it to the memory result. The last tests cover reading from
// memory and from files, and the definition of Huffman tables.
void expectSameTransform(const int16_t* in) {
  alignas(16) int16_t a[64], b[64];
  memcpy(a, in, 128);
  memcpy(b, in, 128);
  JPE_fdct(a);
  JPE_fdctRowsSimd(b);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], b[i]) << "coefficient " << i;
}

TEST(JpegStages, Sse2TransformEqualsScalar) {
  std::mt19937 rng(5);
  alignas(16) int16_t blk[64];
  for (int n = 0; n < 20000; ++n) {
    // Both ranges are needed: a shifted byte spans -128 to 127, while a chroma sample can reach
    // 128, as pure red does in Cr.
    int lo = (n % 2) ? -128 : -127, hi = (n % 2) ? 127 : 128;
    std::uniform_int_distribution<int> d(lo, hi);
    for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>(d(rng));
    // Odd n alternates the extremes by column, even n by row, and n >> 4 swaps the two every 16
    // blocks. With n = 3 the odd columns are 127 and the others -128; with n = 6 the odd rows are
    // 128 and the others -127.
    if (n % 3 == 0)  // columns or rows at the extremes
      for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>(((i >> (n % 2 ? 0 : 3)) ^ (n >> 4)) & 1 ? hi : lo);
    expectSameTransform(blk);
  }
  // Flat blocks put everything into the first coefficient, up to 64 * 128 = 8192 in magnitude.
  for (int v : {-128, 127, 128, 0}) {
    for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>(v);
    expectSameTransform(blk);
  }
}

// The transform leaves its output scaled by 8: a normalised DCT would give 80 for this block, not
// 640. That is why the quantiser tests use divisors of 8 times a table entry.
TEST(JpegStages, FlatBlockGivesOnlyDc) {
  alignas(16) int16_t blk[64];
  for (int i = 0; i < 64; ++i) blk[i] = 10;
  JPE_fdct(blk);
  EXPECT_EQ(blk[0], 640);  // the sum of the samples
  for (int i = 1; i < 64; ++i) EXPECT_EQ(blk[i], 0);
}

// Every divisor the encoder can use (8 x 1..255) and every magnitude a block can hold.
TEST(JpegStages, Sse2QuantiserEqualsDivision) {
  alignas(16) int16_t blk[64], out[64];
  uint32_t divisors[64];
  JPE_QUANTSIMD q;
  for (uint32_t base = 1; base <= 255; base += 64) {
    // Four passes of 64 entries cover 1 to 255: the bases 1, 65 and 129 give 1 to 192, and 193
    // gives 193 to 255, then wraps to 1 for k = 63.
    for (int k = 0; k < 64; ++k) divisors[k] = 8 * ((base + k - 1) % 255 + 1);
    JPE_prepareQuantSimd(divisors, &q);
    for (int c = -16384; c <= 16384; c += 1) {
      for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>(c);
      JPE_quantiseSimd(blk, &q, out);
      for (int k = 0; k < 64; ++k) {
        int32_t d = static_cast<int32_t>(divisors[k]);
        int32_t a = c < 0 ? -c : c;
        // Rounding is done on the magnitude and the sign put back afterwards, so halves go away
        // from zero on both sides. For c = -20 and d = 24 this is (20 + 12) / 24 = 1, hence -1.
        int32_t v = (a + d / 2) / d;
        // Divisors are in zigzag order but the output is in natural order, so entry k must be
        // looked up at the natural position of k.
        ASSERT_EQ(out[JPG_ZIGZAG_TO_NATURAL[k]], c < 0 ? -v : v) << "c=" << c << " q=" << d;
      }
    }
  }
  // The rounding examples: 12 / 8 -> 2, -12 -> -2, 3 -> 0.
  for (int k = 0; k < 64; ++k) divisors[k] = 8;
  JPE_prepareQuantSimd(divisors, &q);
  // The other 61 values are still 16384 from the loop above; only the first three results are
  // checked.
  blk[0] = 12;
  blk[1] = -12;
  blk[2] = 3;
  JPE_quantiseSimd(blk, &q, out);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], 0);
}

// The MCU stage's fused transform and quantiser against the two steps, with its non-zero mask,
// at qualities where blocks come out empty, sparse and dense, and on blocks of one value (its
// shortcut) or all but one.
TEST(JpegStages, FusedTransformQuantiserEqualsSteps) {
  std::mt19937 rng(9);
  alignas(16) int16_t blk[64], steps[64], fused[64];
  uint32_t divisors[64];
  JPE_QUANTSIMD q;
  for (uint32_t dqt : {1u, 3u, 16u, 255u}) {
    // Neighbouring zigzag entries differ, so a value divided by the wrong neighbour's entry can be
    // noticed.
    for (int k = 0; k < 64; ++k) divisors[k] = 8 * (dqt + static_cast<uint32_t>(k) % 2);
    JPE_prepareQuantSimd(divisors, &q);
    for (int n = 0; n < 3000; ++n) {
      // The range grows from -1..0 at n % 8 = 0 to -128..127 at 7. Small ranges under coarse
      // tables quantise to nothing, wide ones under fine tables leave many values.
      int spread = 1 << (n % 8);
      std::uniform_int_distribution<int> d(-spread, spread - 1);
      for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>(n % 5 == 0 ? (i % 2 ? 127 : -128) : d(rng));
      // Replaces whatever was filled in before. n / 7 reaches 428, so all 257 values from -128 to
      // 128 occur.
      if (n % 7 == 0)  // one value throughout, across the whole sample range
        for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>((n / 7) % 257 - 128);
      // Changes the lowest bit of one sample. The block is flat but for that sample only when n is
      // also a multiple of 7: n = 77 fills it with -117 and turns sample 7 into -118.
      if (n % 11 == 0) blk[(n / 11) % 64] = static_cast<int16_t>(blk[(n / 11) % 64] ^ 1);  // all but one
      memcpy(steps, blk, 128);
      // The reference path works in place, with steps as both input and output of the quantiser.
      // Bit i of the mask belongs to value i of the fused output, in the same order.
      JPE_fdctRowsSimd(steps);
      JPE_quantiseSimd(steps, &q, steps);
      uint64_t mask = JPE_transformQuantiseSimd(blk, &q, fused);
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(fused[i], steps[i]) << "dqt " << dqt << " block " << n << " value " << i;
        ASSERT_EQ((mask >> i) & 1, steps[i] != 0 ? 1u : 0u) << "dqt " << dqt << " block " << n << " bit " << i;
      }
    }
  }
}

// The vectors own the memory and w only points into it, so a test that replaces a vector has to
// set the pointer again. The sampling factors in w.h and w.v start at zero and must be filled in
// before a stage runs. There is room for 16 blocks, and the planes hold one MCU per component.
struct StageRig {
  std::vector<uint8_t> pixels;
  std::vector<int16_t> planes, blocks;
  JPE_SAMPLES w = {};
  StageRig(uint32_t width, uint32_t lines, uint32_t comps, uint32_t mcuW, uint32_t mcuH) {
    pixels.resize(static_cast<size_t>(width) * lines * comps);
    planes.resize(static_cast<size_t>(mcuW) * mcuH * comps);
    blocks.resize(64 * 16);
    w.pixels = pixels.data();
    w.blocks = blocks.data();
    w.planes = planes.data();
    w.lines = lines;
    w.width = width;
    w.stride = width * comps;
    w.components = comps;
    w.mcuWidth = mcuW;
    w.mcuHeight = mcuH;
  }
};

TEST(JpegStages, EdgeColumnsMirrorAndOutsideBlocksTakeTheMean) {
  // Grey, 20 wide, with a 16 x 8 MCU (H 2): the second MCU has 4 valid columns.
  StageRig r(20, 8, 1, 16, 8);
  r.w.h[0] = 2;
  r.w.v[0] = 1;
  // The largest pixel is 100 + 19 + 105 = 224, so nothing wraps in the byte. Less the level shift
  // of 128, a sample is x + 15 * y - 28.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 20; ++x) r.pixels[y * 20 + x] = static_cast<uint8_t>(100 + x + 15 * y);
  JPE_INPUT_STAGE stage = JPE_selectInputScalar(0x00020101);
  ASSERT_NE(stage, nullptr);
  // Starts at column 16, the second MCU. Its left block has columns 16 to 19, and its right block
  // lies wholly outside the image.
  stage(&r.w, 16, 0);
  const int16_t* left = r.blocks.data();
  const int16_t* right = left + 64;
  int sum = 0;
  for (int j = 0; j < 8; ++j) {
    // The mirror repeats the edge column itself before running back, so 19 appears twice.
    const int cols[8] = {16, 17, 18, 19, 19, 18, 17, 16};
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(left[8 * j + i], cols[i] + 15 * j - 28) << j << "," << i;
      sum += left[8 * j + i];
    }
  }
  // The left block sums to 2688, so the whole right block must be 2688 >> 6 = 42.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(right[i], sum >> 6);
}

TEST(JpegStages, EdgeRowsMirrorAtTheLastRow) {
  StageRig r(8, 5, 1, 8, 8);
  r.w.h[0] = r.w.v[0] = 1;
  // Row y holds 128 + y, which the level shift turns into y, so each sample names the row it was
  // taken from. Rows 5, 6 and 7 must repeat 4, 3 and 2.
  for (uint32_t y = 0; y < 5; ++y) memset(&r.pixels[y * 8], 128 + static_cast<int>(y), 8);
  JPE_selectInputScalar(0x00010101)(&r.w, 0, 0);
  const int rows[8] = {0, 1, 2, 3, 4, 4, 3, 2};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(r.blocks[8 * j], rows[j]);
}

TEST(JpegStages, OnePixelFillsEveryBlock) {
  StageRig r(1, 1, 3, 16, 16);
  r.w.h[0] = r.w.v[0] = 2;
  // With luma at 2 x 2 and chroma at 1 x 1 an MCU has six blocks: four of luma, then Cb, then Cr.
  r.w.h[1] = r.w.v[1] = r.w.h[2] = r.w.v[2] = 1;
  r.pixels = {255, 255, 255};  // white: Y 127, Cb 0, Cr 0
  // Assigning to the vector may move its storage, so the stage's pointer is set again.
  r.w.pixels = r.pixels.data();
  JPE_selectInput(0x82020203, &r.w, JPG_CPU_ALL)(&r.w, 0, 0);
  for (int b = 0; b < 6; ++b)
    for (int i = 0; i < 64; ++i) ASSERT_EQ(r.blocks[64 * b + i], b < 4 ? 127 : 0) << b << "," << i;
}

TEST(JpegStages, ColourTransformAndPairAverages) {
  // Pixels: red (bytes 0, 0, 255) and black: Y -52, Cb -43, Cr 128, then -128, 0, 0.
  StageRig r(16, 8, 3, 16, 8);
  r.w.h[0] = 2;
  r.w.v[0] = r.w.h[1] = r.w.v[1] = r.w.h[2] = r.w.v[2] = 1;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      uint8_t* p = &r.pixels[(y * 16 + x) * 3];
      p[2] = (x % 2) ? 0 : 255;
    }
  for (uint32_t mask : {0u, JPG_CPU_SSE2}) {
    // Cleared between the two masks, so that the second run cannot pass on the results of the
    // first.
    std::fill(r.blocks.begin(), r.blocks.end(), 0);
    JPE_selectInput(0x82020103, &r.w, mask)(&r.w, 0, 0);
    // Two luma blocks come first, so Cb starts at 2 * 64 = 128 and Cr at 192.
    EXPECT_EQ(r.blocks[0], -52);
    EXPECT_EQ(r.blocks[1], -128);
    // Pair averages (s + 1) / 2 toward zero: Cb (-43 + 0 + 1) / 2 = -21, Cr (128 + 1) / 2 = 64.
    EXPECT_EQ(r.blocks[128], -21);
    EXPECT_EQ(r.blocks[192], 64);
  }
}

TEST(JpegStages, Sse2StagesEqualScalarOnRandomPixels) {
  // The low three bytes of each key repeat H, V and the component count of its row: 0x2020103 is H
  // 2, V 1 and three components. The first two rows are grey and override the default of 3.
  struct {
    uint32_t key, h0, v0, mcuW, mcuH;
    uint32_t comps = 3;
  } cases[] = {{0x10101, 1, 1, 8, 8, 1}, {0x80010101, 1, 1, 8, 8, 1}, {0x2010103, 1, 1, 8, 8}, {0x82010103, 1, 1, 8, 8}, {0x2020103, 2, 1, 16, 8},
               {0x82020103, 2, 1, 16, 8}, {0x2020203, 2, 2, 16, 16}};
  std::mt19937 rng(9);
  for (auto c : cases) {
    // Exactly one MCU, so the SSE2 stage reads up to the image's last byte and no further.
    StageRig r(c.mcuW, c.mcuH, c.comps, c.mcuW, c.mcuH);
    r.w.h[0] = c.h0;
    r.w.v[0] = c.v0;
    r.w.h[1] = r.w.v[1] = r.w.h[2] = r.w.v[2] = 1;
    for (int n = 0; n < 50; ++n) {
      for (uint8_t& p : r.pixels) p = static_cast<uint8_t>(rng());
      std::vector<int16_t> a, b;
      JPE_INPUT_STAGE s = JPE_selectInput(c.key, &r.w, JPG_CPU_ALL);
      // Without this check a selector that fell back to the scalar stage would be compared with
      // itself and pass.
      ASSERT_NE(s, JPE_selectInputScalar(c.key));
      s(&r.w, 0, 0);
      // Both stages write to the same blocks, so the first result is copied before the scalar
      // stage overwrites it.
      a = r.blocks;
      JPE_selectInputScalar(c.key)(&r.w, 0, 0);
      b = r.blocks;
      ASSERT_EQ(a, b) << std::hex << c.key;
    }
  }
}

TEST(JpegStages, SelectorsRefuseWhatIsNotEncoded) {
  EXPECT_EQ(JPE_selectInputScalar(0x20000003), nullptr);  // not 8-bit
  EXPECT_EQ(JPE_selectInputScalar(0x03010103), nullptr);  // colour mode 3
  EXPECT_EQ(JPE_selectMcuStage(771, JPG_CPU_ALL), nullptr);
  EXPECT_EQ(JPE_selectMcuStage(769, 0), JPE_encodeMcu);
  EXPECT_EQ(JPE_selectMcuStage(769, JPG_CPU_SSE2), JPE_encodeMcuSimd);
  // Averaged 2 x 2 chroma has no SSE2 form; factors other than the table's keep the scalar stage.
  JPE_SAMPLES f = {};
  f.components = 3;
  f.h[0] = f.v[0] = 2;
  f.h[1] = f.v[1] = f.h[2] = f.v[2] = 1;
  EXPECT_EQ(JPE_selectInput(0x82020203, &f, JPG_CPU_ALL), JPE_selectInputScalar(0x82020203));
  EXPECT_NE(JPE_selectInput(0x02020203, &f, JPG_CPU_ALL), JPE_selectInputScalar(0x02020203));
  // Only the factor changes, not the key: the selector has to look at both before it picks the
  // SSE2 stage.
  f.h[1] = 2;
  EXPECT_EQ(JPE_selectInput(0x02020203, &f, JPG_CPU_ALL), JPE_selectInputScalar(0x02020203));
}

// A context whose stream writes to memory. The flags must be set before the stream is opened. The
// rig releases the result itself, and does so while the context that holds the pointer still
// exists.
struct StreamRig {
  JPG_CTX* ctx = JPG_createContext(nullptr);
  StreamRig() {
    ctx->stream.streamFlags = JPG_STREAM_MEMORY;
    JPG_openWriteStream(&ctx->stream);
  }
  ~StreamRig() {
    JPG_free(ctx->stream.cursor);
    JPG_destroyContext(ctx);
  }
  std::vector<uint8_t> bytes() {
    // Bytes still in the stream buffer are not part of the result until this flush, and only then
    // do cursor and dataSize describe the whole output.
    JPE_flushBuffer(&ctx->stream);
    return std::vector<uint8_t>(ctx->stream.cursor, ctx->stream.cursor + ctx->stream.dataSize);
  }
};

TEST(JpegStages, BitWriterPadsWithOnesAndStuffsData) {
  StreamRig r;
  JPG_STREAM* s = &r.ctx->stream;
  // Five one bits fill up the byte: 101 becomes 10111111, or 0xBF. The marker's own 0xFF gets no
  // stuffed zero.
  ASSERT_EQ(JPE_putBits(s, 0x5, 3), 0u);  // 1 0 1
  ASSERT_EQ(JPE_writeMarker(s, 0xFFD9), 0u);
  EXPECT_EQ(r.bytes(), (std::vector<uint8_t>{0xBF, 0xFF, 0xD9}));
  StreamRig t;
  s = &t.ctx->stream;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(JPE_putBits(s, 0xFF, 8), 0u);
  // The single bit is padded to a sixth 0xFF, which counts as data and is stuffed too, hence six
  // pairs before the marker.
  ASSERT_EQ(JPE_putBits(s, 0x1, 1), 0u);
  ASSERT_EQ(JPE_writeMarker(s, 0xFFD9), 0u);
  EXPECT_EQ(t.bytes(), (std::vector<uint8_t>{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0xD9}));
}

// Four 0xFF data bytes that land in the last 8 bytes of the 64 KB buffer, where the bit writer
// leaves its fast path: each still gets its stuffed zero, and the marker follows.
TEST(JpegStages, StuffingAtTheEndOfTheBuffer) {
  StreamRig r;
  JPG_STREAM* s = &r.ctx->stream;
  // Leaves exactly 8 free bytes, which the four stuffed pairs fill. The marker's two bytes are
  // then the first that no longer fit, making 10 after the lead.
  const std::vector<uint8_t> lead(JPG_STREAM_BUFFER_BYTES - 8, 0x11);
  ASSERT_EQ(JPE_putBytes(s, lead.data(), static_cast<int64_t>(lead.size())), 0u);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(JPE_putBits(s, 0xFF, 8), 0u);
  ASSERT_EQ(JPE_writeMarker(s, 0xFFD9), 0u);
  const std::vector<uint8_t> out = r.bytes();
  ASSERT_EQ(out.size(), lead.size() + 10);
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 10, out.end()),
            (std::vector<uint8_t>{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0xD9}));
}

TEST(JpegStages, MemoryResultGrowsOneStepPerChunk) {
  StreamRig r;
  JPG_STREAM* s = &r.ctx->stream;
  std::vector<uint8_t> chunk(JPG_STREAM_BUFFER_BYTES, 7);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(JPG_writeStream(s, chunk.data(), chunk.size()), static_cast<int64_t>(chunk.size()));
    EXPECT_EQ(s->capacity, i * JPG_GROWTH_STEP_BYTES);
    EXPECT_EQ(s->dataSize, i * chunk.size());
  }
  // Exactly one buffer of bytes leaves the buffer empty; the final flush writes nothing more.
  StreamRig t;
  s = &t.ctx->stream;
  // The buffer is written out as soon as its last byte arrives, not when the next one comes: the
  // position is already 0 and dataSize complete before the flush.
  for (uint32_t i = 0; i < JPG_STREAM_BUFFER_BYTES; ++i) ASSERT_EQ(JPE_putByte(s, 1), 0u);
  EXPECT_EQ(s->bufferPos, 0u);
  EXPECT_EQ(s->dataSize, JPG_STREAM_BUFFER_BYTES);
  EXPECT_EQ(JPE_flushBuffer(s), 0u);
  EXPECT_EQ(s->dataSize, JPG_STREAM_BUFFER_BYTES);
}

TEST(JpegStages, MemorySourceReadsToItsEnd) {
  JPG_CTX* ctx = JPG_createContext(nullptr);
  uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ctx->stream.streamFlags = JPG_STREAM_MEMORY;
  ctx->stream.base = data;
  ctx->stream.cursor = data;
  ctx->stream.dataSize = 10;
  ASSERT_EQ(JPG_openReadStream(&ctx->stream), 0u);
  uint8_t buf[16];
  // A request beyond the end returns what is left, 10 of 16 bytes, and the next one returns 0 and
  // not an error.
  EXPECT_EQ(JPG_readStream(&ctx->stream, buf, 16), 10);
  EXPECT_EQ(JPG_readStream(&ctx->stream, buf, 16), 0);
  // Offsets count from the first byte, so offset 3 yields the value 4. An offset of 11 lies beyond
  // the 10 bytes and is refused.
  EXPECT_EQ(JPG_seekStream(&ctx->stream, 3), 3u);
  EXPECT_EQ(JPG_readStream(&ctx->stream, buf, 1), 1);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(JPG_seekStream(&ctx->stream, 11), JPG_SEEK_FAILED);
  // The bytes are a local array of the test and not the context's, so the pointer is taken out
  // before the context is destroyed.
  ctx->stream.cursor = nullptr;
  JPG_destroyContext(ctx);
}

TEST(JpegStages, FileWindowSeeksFromItsStart) {
  std::string path = tempPath("window.bin");
  std::vector<uint8_t> data(100);
  for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(writeFile(path, data));
  // Each char is widened by itself, which is correct only for an ASCII path.
  std::u16string name(path.begin(), path.end());
  JPG_CTX* ctx = JPG_createContext(name.c_str());
  // Seeks are relative to this offset: position 0 is byte 40 of the file, whose value is also 40.
  // endOffset stays absolute and is the file's size, 100.
  ctx->stream.startOffset = 40;
  ASSERT_EQ(JPG_openReadStream(&ctx->stream), 0u);
  EXPECT_EQ(ctx->stream.endOffset, 100u);
  EXPECT_EQ(JPG_seekStream(&ctx->stream, 0), 0u);
  uint8_t b = 0;
  EXPECT_EQ(JPG_readStream(&ctx->stream, &b, 1), 1);
  EXPECT_EQ(b, 40);
  JPG_destroyContext(ctx);
  std::remove(path.c_str());
  // A missing file: open fails and the destruction closes nothing.
  std::u16string missing = u"/nonexistent-dir/none.jpg";
  ctx = JPG_createContext(missing.c_str());
  EXPECT_EQ(JPG_openReadStream(&ctx->stream), JPG_E_OPEN);
  EXPECT_EQ(ctx->stream.endState, JPG_END_OPEN_FAILED);
  EXPECT_EQ(JPG_destroyContext(ctx), 0u);
}

TEST(JpegStages, HuffmanCountsThatOverflowAreRefused) {
  JPG_CTX* ctx = JPG_createContext(nullptr);
  // Only two codes of one bit exist, 0 and 1, so a count of three cannot be assigned.
  uint8_t counts[16] = {3};  // three codes of one bit
  uint8_t symbols[3] = {0, 1, 2};
  EXPECT_EQ(JPD_defineHuffmanTable(ctx, 0x00, counts, symbols, 3), JPG_E_BAD_DATA);
  // No code of one bit, two of two bits and one of three. After 00 and 01 the next code is 10,
  // which moves to three bits as 100, or 4.
  uint8_t ok[16] = {0, 2, 1};
  // The high half of 0x10 selects the AC tables and the low half table 0, so the result is read
  // from acTables[0].
  EXPECT_EQ(JPD_defineHuffmanTable(ctx, 0x10, ok, symbols, 3), 0u);
  EXPECT_EQ(ctx->acTables[0].codeCount, 3u);
  EXPECT_EQ(ctx->acTables[0].codes[2].code, 4u);  // 00, 01, 100
  EXPECT_EQ(ctx->acTables[0].codes[2].length, 3u);
  JPG_destroyContext(ctx);
}

}  // namespace
