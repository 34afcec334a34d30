// tests/deflate/deflate_test.cpp: the deflate encoder against zlib's inflate: golden bytes of the
// empty stream, golden hashes of the streams, round trips of a table of inputs and a seeded sweep,
// streaming with small output windows and the flush modes the PDF writer uses, results of misuse,
// memory callbacks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "codec/deflate.h"
#include "codec/deflate_state.h"
#include "codec/deflate_tables.h"
#include "inputs.h"
#include "tests/support/testutil.h"

using deflate_inputs::Bytes;

namespace {

struct Feed {
  size_t inPiece;   // input bytes per ZDF_deflate call (0: all at once)
  size_t outPiece;  // output window size
};

// Compresses data through ZDF_deflate with the given windows, flush 0 while input remains, then
// flush 4 until stream end. Fails the test on any unexpected result.
Bytes compress(const Bytes& data, Feed feed = {0, 1 << 20}) {
  ZSTREAM z{};
  EXPECT_EQ(ZDF_init(&z), ZDF_OK);
  Bytes out;
  std::vector<uint8_t> window(feed.outPiece);
  size_t at = 0;
  z.next_out = window.data();
  z.avail_out = static_cast<uint32_t>(window.size());
  auto drain = [&]() {
    out.insert(out.end(), window.data(), z.next_out);
    z.next_out = window.data();
    z.avail_out = static_cast<uint32_t>(window.size());
  };
  while (at < data.size()) {
    const size_t n = feed.inPiece ? std::min(feed.inPiece, data.size() - at) : data.size() - at;
    z.next_in = data.data() + at;
    z.avail_in = static_cast<uint32_t>(n);
    while (z.avail_in) {
      EXPECT_EQ(ZDF_deflate(&z, ZDF_NO_FLUSH), ZDF_OK);
      if (z.avail_out == 0) drain();
    }
    at += n;
  }
  int32_t r;
  int guard = 0;
  while ((r = ZDF_deflate(&z, ZDF_FINISH)) == ZDF_OK) {
    EXPECT_EQ(z.avail_out, 0u) << "finish answered 0 with room left";
    drain();
    if (++guard > 10000000) break;
  }
  EXPECT_EQ(r, ZDF_STREAM_END);
  drain();
  EXPECT_EQ(z.total_out, static_cast<uint32_t>(out.size()));
  EXPECT_EQ(z.total_in, static_cast<uint32_t>(data.size()));
  EXPECT_EQ(ZDF_end(&z), ZDF_OK);
  return out;
}

// zlib's inflate; the stream must end exactly at the last byte and give exactly the data.
::testing::AssertionResult inflatesTo(const Bytes& z, const Bytes& data) {
  if (z.size() < 6 || z[0] != 0x78 || z[1] != 0x01) return ::testing::AssertionFailure() << "bad header";
  Bytes back(data.size() + 1);
  z_stream inf{};
  if (inflateInit(&inf) != Z_OK) return ::testing::AssertionFailure() << "inflateInit";
  inf.next_in = const_cast<Bytef*>(z.data());
  inf.avail_in = static_cast<uInt>(z.size());
  inf.next_out = back.data();
  inf.avail_out = static_cast<uInt>(back.size());
  const int r = inflate(&inf, Z_FINISH);
  const size_t n = inf.total_out, left = inf.avail_in;
  inflateEnd(&inf);
  if (r != Z_STREAM_END) return ::testing::AssertionFailure() << "inflate " << r;
  if (left != 0) return ::testing::AssertionFailure() << left << " bytes after the stream end";
  if (n != data.size()) return ::testing::AssertionFailure() << "size " << n << " != " << data.size();
  if (n && std::memcmp(back.data(), data.data(), n) != 0) return ::testing::AssertionFailure() << "bytes differ";
  const uint32_t adler = adler32(1, data.data(), static_cast<uInt>(data.size()));
  const size_t e = z.size();
  const uint32_t trailer = (uint32_t(z[e - 4]) << 24) | (z[e - 3] << 16) | (z[e - 2] << 8) | z[e - 1];
  if (trailer != adler) return ::testing::AssertionFailure() << "trailer";
  return ::testing::AssertionSuccess();
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(Deflate, EmptyInputGoldenBytes) {
  const Bytes expect = {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(compress({}), expect);
  EXPECT_EQ(compress({}, {0, 1}), expect);
}

namespace {

struct NamedInput {
  const char* name;
  Bytes data;
};

// Inputs that reach every path of the match stage and the block coder: literals only, runs,
// block and window boundaries, repeats at and beyond the largest distance.
const std::vector<NamedInput>& tableOfInputs() {
  using namespace deflate_inputs;
  static const std::vector<NamedInput> cases = [] {
    Bytes ascending(256);
    for (int i = 0; i < 256; ++i) ascending[i] = static_cast<uint8_t>(i);
    const Bytes rnd = randomBytes(100000, 7);
    // A random block, then its start again at the largest distance and one beyond it.
    const Bytes farRepeat = concat(randomBytes(ZDF_MAX_DIST, 8), Bytes(rnd.begin(), rnd.begin() + 300));
    Bytes farRepeat2 = randomBytes(40000, 9);
    std::copy(farRepeat2.begin(), farRepeat2.begin() + 500, farRepeat2.begin() + ZDF_MAX_DIST);
    std::copy(farRepeat2.begin() + 1000, farRepeat2.begin() + 1500, farRepeat2.begin() + 1000 + ZDF_MAX_DIST + 1);
    return std::vector<NamedInput>{
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"literal only", ascending},
        {"run of 3", Bytes(3, 'a')},
        {"run of 259", Bytes(259, 'a')},
        {"long single-byte run", Bytes(3000000, 0)},
        {"long run of 0xFF", Bytes(1000001, 0xFF)},
        {"text", text(300000, 1)},
        {"bilevel page rows", bilevelPage(2480, 700, 2)},
        {"grey rows", toneRows(600, 200, 1, 3)},
        {"colour rows", toneRows(300, 200, 3, 4)},
        {"random", rnd},
        {"random at symbol limit - 1", randomBytes(ZDF_SYM_LIMIT - 1, 10)},
        {"random at symbol limit", randomBytes(ZDF_SYM_LIMIT, 11)},
        {"random at symbol limit + 1", randomBytes(ZDF_SYM_LIMIT + 1, 12)},
        {"text at symbol limit", text(ZDF_SYM_LIMIT, 13)},
        {"window - 1", text(ZDF_WINDOW_BYTES - 1, 14)},
        {"window", randomBytes(ZDF_WINDOW_BYTES, 15)},
        {"window + 1", text(ZDF_WINDOW_BYTES + 1, 16)},
        {"two windows", randomBytes(2 * ZDF_WINDOW_BYTES, 17)},
        {"two windows + lookahead", text(2 * ZDF_WINDOW_BYTES + ZDF_MIN_LOOKAHEAD, 18)},
        {"repeat at the largest distance", farRepeat},
        {"repeats around the largest distance", farRepeat2},
        {"text then random then run", concat(concat(text(50000, 19), randomBytes(70000, 20)), Bytes(70000, 'x'))},
        {"noisy grey scan rows", noisyScanRows(1240, 700, 7)},
        {"clean grey text rows", cleanTextRows(1240, 700, 5)},
    };
  }();
  return cases;
}

}  // namespace

TEST(Deflate, RoundTripsTableOfInputs) {
  for (const auto& c : tableOfInputs()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(inflatesTo(compress(c.data), c.data));
  }
}

namespace {

// Text and scan rows in pieces, each piece ended by another flush mode (the last by finish).
Bytes flushedStream() {
  using namespace deflate_inputs;
  const Bytes data = concat(text(40000, 21), noisyScanRows(400, 100, 22));
  const int32_t flushes[] = {ZDF_PARTIAL_FLUSH, ZDF_NO_FLUSH, ZDF_SYNC_FLUSH, ZDF_FULL_FLUSH, ZDF_SYNC_FLUSH,
                             ZDF_NO_FLUSH, ZDF_PARTIAL_FLUSH, ZDF_FINISH};
  Bytes out(2 * data.size() + 1024);
  ZSTREAM z{};
  EXPECT_EQ(ZDF_init(&z), ZDF_OK);
  z.next_out = out.data();
  z.avail_out = static_cast<uint32_t>(out.size());
  const size_t piece = data.size() / std::size(flushes) + 1;
  for (size_t k = 0; k < std::size(flushes); ++k) {
    const size_t at = k * piece;
    z.next_in = data.data() + at;
    z.avail_in = static_cast<uint32_t>(std::min(piece, data.size() - at));
    const int32_t r = ZDF_deflate(&z, flushes[k]);
    EXPECT_EQ(r, flushes[k] == ZDF_FINISH ? ZDF_STREAM_END : ZDF_OK);
  }
  out.resize(z.total_out);
  EXPECT_EQ(ZDF_end(&z), ZDF_OK);
  EXPECT_TRUE(inflatesTo(out, data));
  return out;
}

}  // namespace

// The streams themselves, as the encoder made them before its speed work: a faster match finder
// or block coder must give the same bytes.
TEST(Deflate, StreamsKeepTheirGoldenHashes) {
  const struct {
    const char* name;
    uint64_t hash;  // FNV-1a of the whole zlib stream
    size_t size;
  } golden[] = {
      {"one byte", 0xef6fa98eee87e36full, 9},
      {"two bytes", 0x46aaf402fbe1d7cdull, 10},
      {"literal only", 0xa0e4d3bd5280bc5cull, 267},
      {"run of 3", 0xf87128810028b1b7ull, 11},
      {"run of 259", 0x45835296cb8c3cf1ull, 12},
      {"long single-byte run", 0xf718f955ae3564faull, 13104},
      {"long run of 0xFF", 0xa1708fd95b26c0f1ull, 4383},
      {"text", 0xceec79d85380e361ull, 92883},
      {"bilevel page rows", 0x47c56de94a5312f5ull, 17588},
      {"grey rows", 0x7f8214e0b28f2221ull, 73707},
      {"colour rows", 0x225ca0ad31d6d22cull, 130889},
      {"random", 0x49b45ea225a0e52full, 100041},
      {"random at symbol limit - 1", 0xc07a356a56021f7bull, 16393},
      {"random at symbol limit", 0x5ce2393b6666602full, 16394},
      {"random at symbol limit + 1", 0x57e83c269d0e0f45ull, 16395},
      {"text at symbol limit", 0xd48f891a10aa7d62ull, 5246},
      {"window - 1", 0x19fc9dcd8f63ae76ull, 10204},
      {"window", 0x9e8d5057bf6e74ceull, 32784},
      {"window + 1", 0x25b57094b8c97bd3ull, 10451},
      {"two windows", 0xbc84810e0c483e8aull, 65562},
      {"two windows + lookahead", 0xff5b89c0d020bd93ull, 20539},
      {"repeat at the largest distance", 0xf7ddbc6f21044cbeull, 32822},
      {"repeats around the largest distance", 0x69ebbdeb058f12c2ull, 40021},
      {"text then random then run", 0xe238961ff00542a0ull, 88168},
      {"noisy grey scan rows", 0xc4714385f75b3260ull, 488385},
      {"clean grey text rows", 0x35b065c549113573ull, 39869},
      {"flushed", 0x443d7463e22b0571ull, 36710},
  };
  const std::vector<NamedInput>& cases = tableOfInputs();
  ASSERT_EQ(std::size(golden), cases.size() + 1);
  for (size_t i = 0; i < std::size(golden); ++i) {
    const bool flushed = i == cases.size();
    const Bytes z = flushed ? flushedStream() : compress(cases[i].data);
    const uint64_t h = testutil::fnv1a(z.data(), z.size());
    EXPECT_STREQ(golden[i].name, flushed ? "flushed" : cases[i].name);
    EXPECT_EQ(h, golden[i].hash) << golden[i].name << ": 0x" << std::hex << h << std::dec << ", " << z.size();
    EXPECT_EQ(z.size(), golden[i].size) << golden[i].name;
  }
}

TEST(Deflate, RoundTripsSeededSweep) {
  using namespace deflate_inputs;
  std::mt19937 rng(20261227);
  for (int i = 0; i < 60; ++i) {
    const size_t n = rng() % 150000;
    Bytes data;
    while (data.size() < n) {
      const size_t piece = 1 + rng() % 20000;
      switch (rng() % 4) {
        case 0: data = concat(data, randomBytes(piece, rng())); break;
        case 1: data = concat(data, text(piece, rng())); break;
        case 2: data = concat(data, Bytes(piece, static_cast<uint8_t>(rng()))); break;
        default: {
          // A copy of earlier bytes: matches at every distance.
          if (data.empty()) break;
          const size_t from = rng() % data.size();
          const size_t len = std::min(piece, data.size() - from);
          data = concat(data, Bytes(data.begin() + from, data.begin() + from + len));
        }
      }
    }
    const Feed feed = {rng() % 3 ? 1 + rng() % 70000 : 0, 1 + rng() % 5000};
    SCOPED_TRACE(testing::Message() << "case " << i << " size " << data.size());
    EXPECT_TRUE(inflatesTo(compress(data, feed), data));
  }
}

TEST(Deflate, StreamingIsIndependentOfWindows) {
  using namespace deflate_inputs;
  const Bytes data = concat(text(90000, 30), bilevelPage(1728, 300, 31));
  const Bytes whole = compress(data);
  // The PDF writer's 256-byte output window and its small writes; one-byte windows too.
  const Feed feeds[] = {{1, 256}, {7, 256}, {100, 1}, {1 << 16, 3}, {0, 256}};
  for (const Feed& f : feeds) {
    SCOPED_TRACE(testing::Message() << "in " << f.inPiece << " out " << f.outPiece);
    EXPECT_EQ(compress(data, f), whole);
  }
  EXPECT_TRUE(inflatesTo(whole, data));
}

TEST(Deflate, FlushesMakeEverythingSoFarReadable) {
  using namespace deflate_inputs;
  const Bytes data = text(50000, 40);
  for (int32_t flush : {ZDF_PARTIAL_FLUSH, ZDF_SYNC_FLUSH, ZDF_FULL_FLUSH}) {
    SCOPED_TRACE(flush);
    ZSTREAM z{};
    ASSERT_EQ(ZDF_init(&z), ZDF_OK);
    Bytes out(200000);
    z.next_out = out.data();
    z.avail_out = static_cast<uint32_t>(out.size());
    z_stream inf{};
    ASSERT_EQ(inflateInit(&inf), Z_OK);
    Bytes back(data.size());
    inf.next_out = back.data();
    inf.avail_out = static_cast<uInt>(back.size());
    size_t fed = 0, readFrom = 0;
    for (size_t piece : {1000u, 20000u, 29000u}) {
      z.next_in = data.data() + fed;
      z.avail_in = static_cast<uint32_t>(piece);
      ASSERT_EQ(ZDF_deflate(&z, flush), ZDF_OK);
      EXPECT_EQ(z.avail_in, 0u);
      fed += piece;
      // Everything given so far must come out of the inflater now.
      const size_t produced = static_cast<size_t>(z.next_out - out.data());
      inf.next_in = out.data() + readFrom;
      inf.avail_in = static_cast<uInt>(produced - readFrom);
      readFrom = produced;
      ASSERT_EQ(inflate(&inf, Z_SYNC_FLUSH), Z_OK);
      ASSERT_EQ(inf.total_out, fed);
      // The same flush again with nothing new has nothing to do.
      EXPECT_EQ(ZDF_deflate(&z, flush), ZDF_BUF_ERROR);
    }
    EXPECT_EQ(std::memcmp(back.data(), data.data(), fed), 0);
    EXPECT_EQ(ZDF_deflate(&z, ZDF_FINISH), ZDF_STREAM_END);
    inf.next_in = out.data() + readFrom;
    inf.avail_in = static_cast<uInt>(z.next_out - out.data() - readFrom);
    EXPECT_EQ(inflate(&inf, Z_FINISH), Z_STREAM_END);
    inflateEnd(&inf);
    EXPECT_EQ(ZDF_end(&z), ZDF_OK);
  }
}

TEST(Deflate, ZeroLengthWritesAreHarmless) {
  const Bytes data = deflate_inputs::text(5000, 50);
  ZSTREAM z{};
  ASSERT_EQ(ZDF_init(&z), ZDF_OK);
  Bytes out(10000);
  z.next_out = out.data();
  z.avail_out = static_cast<uint32_t>(out.size());
  const uint8_t dummy = 0;
  z.next_in = &dummy;
  z.avail_in = 0;
  EXPECT_EQ(ZDF_deflate(&z, ZDF_NO_FLUSH), ZDF_OK);  // before any data
  z.next_in = data.data();
  z.avail_in = static_cast<uint32_t>(data.size());
  EXPECT_EQ(ZDF_deflate(&z, ZDF_NO_FLUSH), ZDF_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ZDF_deflate(&z, ZDF_NO_FLUSH), ZDF_OK);  // in the middle
  EXPECT_EQ(ZDF_deflate(&z, ZDF_FINISH), ZDF_STREAM_END);
  EXPECT_EQ(ZDF_deflate(&z, ZDF_FINISH), ZDF_STREAM_END);  // after the end: still the end
  out.resize(static_cast<size_t>(z.next_out - out.data()));
  EXPECT_EQ(ZDF_end(&z), ZDF_OK);
  EXPECT_TRUE(inflatesTo(out, data));
}

TEST(Deflate, MisuseAnswers) {
  uint8_t buf[64];
  EXPECT_EQ(ZDF_init(nullptr), ZDF_STREAM_ERROR);
  EXPECT_EQ(ZDF_deflate(nullptr, ZDF_FINISH), ZDF_STREAM_ERROR);
  EXPECT_EQ(ZDF_end(nullptr), ZDF_STREAM_ERROR);
  ZSTREAM z{};
  EXPECT_EQ(ZDF_deflate(&z, ZDF_FINISH), ZDF_STREAM_ERROR);  // no state
  ASSERT_EQ(ZDF_init(&z), ZDF_OK);
  EXPECT_EQ(z.adler, 1u);
  EXPECT_EQ(z.data_type, 2u);
  z.next_out = buf;
  z.avail_out = sizeof buf;
  EXPECT_EQ(ZDF_deflate(&z, 5), ZDF_STREAM_ERROR);
  EXPECT_EQ(ZDF_deflate(&z, -1), ZDF_STREAM_ERROR);
  z.next_in = nullptr;
  z.avail_in = 5;
  EXPECT_EQ(ZDF_deflate(&z, ZDF_NO_FLUSH), ZDF_STREAM_ERROR);  // no input pointer
  z.next_in = buf;
  z.next_out = nullptr;
  EXPECT_EQ(ZDF_deflate(&z, ZDF_NO_FLUSH), ZDF_STREAM_ERROR);  // no output pointer
  z.next_out = buf;
  z.avail_out = 0;
  EXPECT_EQ(ZDF_deflate(&z, ZDF_FINISH), ZDF_BUF_ERROR);  // no room
  // A copy of the record is not the stream the state belongs to.
  ZSTREAM copy = z;
  copy.avail_out = sizeof buf;
  EXPECT_EQ(ZDF_deflate(&copy, ZDF_FINISH), ZDF_STREAM_ERROR);
  z.avail_out = sizeof buf;
  EXPECT_EQ(ZDF_deflate(&z, ZDF_NO_FLUSH), ZDF_OK);
  EXPECT_EQ(ZDF_end(&z), ZDF_DATA_ERROR);  // busy: freed all the same
  EXPECT_EQ(z.state, nullptr);
  EXPECT_EQ(ZDF_end(&z), ZDF_STREAM_ERROR);

  // Finishing, then other flushes are refused.
  ZSTREAM f{};
  ASSERT_EQ(ZDF_init(&f), ZDF_OK);
  const Bytes data = deflate_inputs::text(3000, 60);
  f.next_in = data.data();
  f.avail_in = static_cast<uint32_t>(data.size());
  f.next_out = buf;
  f.avail_out = 16;
  EXPECT_EQ(ZDF_deflate(&f, ZDF_FINISH), ZDF_OK);  // output full
  EXPECT_EQ(f.avail_out, 0u);
  f.avail_out = 16;
  f.next_out = buf;
  EXPECT_EQ(ZDF_deflate(&f, ZDF_NO_FLUSH), ZDF_STREAM_ERROR);
  EXPECT_EQ(ZDF_end(&f), ZDF_OK);  // finishing, not busy
  // A stream that was set up and never used ends cleanly.
  ZSTREAM g{};
  ASSERT_EQ(ZDF_init(&g), ZDF_OK);
  EXPECT_EQ(ZDF_end(&g), ZDF_OK);
}

TEST(Deflate, IncompressibleDataGoesStored) {
  const Bytes data = deflate_inputs::randomBytes(10000, 70);
  const Bytes z = compress(data);
  EXPECT_EQ((z[2] >> 1) & 3, 0) << "first block is not stored";
  EXPECT_LE(z.size(), data.size() + 2 + 5 + 4);
  EXPECT_TRUE(inflatesTo(z, data));
}

namespace {
struct AllocLog {
  int live = 0;
  int calls = 0;
  int failAt = -1;  // the call number that fails
};
void* countingAlloc(void* opaque, uint32_t items, uint32_t size) {
  auto* log = static_cast<AllocLog*>(opaque);
  if (log->calls++ == log->failAt) return nullptr;
  log->live++;
  return ZDF_zalloc(nullptr, items, size);
}
void countingFree(void* opaque, void* block) {
  static_cast<AllocLog*>(opaque)->live--;
  ZDF_zfree(nullptr, block);
}
}  // namespace

TEST(Deflate, AllocationCallbacksAndFailure) {
  AllocLog log;
  ZSTREAM z{};
  z.zalloc = countingAlloc;
  z.zfree = countingFree;
  z.opaque = &log;
  ASSERT_EQ(ZDF_init(&z), ZDF_OK);
  EXPECT_GT(log.live, 0);
  const int allocations = log.calls;
  EXPECT_EQ(ZDF_end(&z), ZDF_OK);
  EXPECT_EQ(log.live, 0);
  for (int fail = 0; fail < allocations; ++fail) {
    AllocLog l;
    l.failAt = fail;
    ZSTREAM s{};
    s.zalloc = countingAlloc;
    s.zfree = countingFree;
    s.opaque = &l;
    EXPECT_EQ(ZDF_init(&s), ZDF_MEM_ERROR);
    EXPECT_EQ(l.live, 0) << "leak when allocation " << fail << " fails";
    EXPECT_EQ(s.state, nullptr);
  }
}

// A stream with the library's callbacks may take over the state of one that ended before it:
// whatever that one left behind (a half-coded block, a window of other bytes, an index of their
// positions) must not reach the new stream's output. The reference streams use the caller's
// callbacks, which never share a state.
namespace {

Bytes compressWithCallbacks(const Bytes& data, ZDF_ALLOCFN zalloc, ZDF_FREEFN zfree, void* opaque) {
  ZSTREAM z{};
  z.zalloc = zalloc;
  z.zfree = zfree;
  z.opaque = opaque;
  Bytes out(data.size() + data.size() / 100 + 1024);
  EXPECT_EQ(ZDF_init(&z), ZDF_OK);
  z.next_in = data.data();
  z.avail_in = static_cast<uint32_t>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uint32_t>(out.size());
  EXPECT_EQ(ZDF_deflate(&z, ZDF_FINISH), ZDF_STREAM_END);
  out.resize(z.total_out);
  EXPECT_EQ(ZDF_end(&z), ZDF_OK);
  return out;
}

// Starts a stream with the library's callbacks and ends it while busy, in the middle of a block.
void abandonStream(const Bytes& data, ZDF_ALLOCFN zalloc) {
  ZSTREAM z{};
  z.zalloc = zalloc;
  z.zfree = zalloc ? ZDF_zfree : nullptr;
  ASSERT_EQ(ZDF_init(&z), ZDF_OK);
  Bytes out(64);
  z.next_in = data.data();
  z.avail_in = static_cast<uint32_t>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uint32_t>(out.size());
  EXPECT_EQ(ZDF_deflate(&z, ZDF_SYNC_FLUSH), ZDF_OK);
  EXPECT_EQ(ZDF_end(&z), ZDF_DATA_ERROR);
}

}  // namespace

TEST(Deflate, StreamsAfterEndedStreamsCodeTheSame) {
  using namespace deflate_inputs;
  AllocLog log;
  const Bytes inputs[] = {text(200000, 3), toneRows(400, 300, 3, 5), Bytes(5000, 7), {0x41}};
  const Bytes other = concat(randomBytes(70000, 12), text(90000, 13));
  for (const Bytes& in : inputs) {
    const Bytes want = compressWithCallbacks(in, countingAlloc, countingFree, &log);
    ASSERT_TRUE(inflatesTo(want, in));
    for (ZDF_ALLOCFN zalloc : {static_cast<ZDF_ALLOCFN>(nullptr), ZDF_zalloc, ZDF_zcalloc}) {
      abandonStream(other, zalloc);
      EXPECT_EQ(compressWithCallbacks(in, zalloc, zalloc ? ZDF_zfree : nullptr, nullptr), want);
      EXPECT_EQ(compressWithCallbacks(in, zalloc, zalloc ? ZDF_zfree : nullptr, nullptr), want);
    }
  }
  EXPECT_EQ(log.live, 0);
  // Streams on several threads at once: the kept state goes to one of them at a time.
  std::vector<Bytes> wants;
  for (const Bytes& in : inputs) wants.push_back(compressWithCallbacks(in, countingAlloc, countingFree, &log));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 6; ++k) {
        const size_t i = static_cast<size_t>(t + k) % std::size(inputs);
        if (compressWithCallbacks(inputs[i], nullptr, nullptr, nullptr) != wants[i]) ++wrong[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(Deflate, AdlerMatchesZlib) {
  const Bytes data = deflate_inputs::randomBytes(300000, 80);
  for (size_t n : {0u, 1u, 5551u, 5552u, 5553u, 300000u}) {
    EXPECT_EQ(ZDF_adler32(1, data.data(), n), adler32(1, data.data(), static_cast<uInt>(n))) << n;
  }
  // 0xFF bytes are the worst case for the deferred modulo.
  const Bytes ff(100000, 0xFF);
  EXPECT_EQ(ZDF_adler32(1, ff.data(), ff.size()), adler32(1, ff.data(), static_cast<uInt>(ff.size())));
}

// The vector forms against their scalar twins (and Adler-32 against zlib's) on the same input:
// lengths and alignments around the vector widths and the modulo run, and index entries near
// the half-window boundary.
TEST(Deflate, VectorFormsMatchTheirScalarTwins) {
  const bool avx2 = __builtin_cpu_supports("avx2");
  const Bytes data = deflate_inputs::randomBytes(20000, 81);
  const Bytes ff(12000, 0xFF);
  for (const Bytes* d : {&data, &ff}) {
    for (size_t off : {0u, 1u, 7u, 31u}) {
      for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 5551u, 5552u, 5553u, 11105u, 11950u}) {
        SCOPED_TRACE(testing::Message() << "offset " << off << " length " << n);
        const uint32_t want = adler32(1, d->data() + off, static_cast<uInt>(n));
        EXPECT_EQ(ZDF_adler32_scalar(1, d->data() + off, n), want);
        EXPECT_EQ(ZDF_adler32_sse2(1, d->data() + off, n), want);
        if (avx2) {
          EXPECT_EQ(ZDF_adler32_avx2(1, d->data() + off, n), want);
        }
        // Continued from a sum that is not 1.
        EXPECT_EQ(ZDF_adler32_sse2(0xFFF0FFF0u, d->data() + off, n), ZDF_adler32_scalar(0xFFF0FFF0u, d->data() + off, n));
      }
    }
  }
  std::mt19937 rng(82);
  std::vector<uint64_t> entries(1003), a, b, c;
  for (auto& e : entries) {
    e = 0;
    for (int k = 0; k < 4; ++k) {
      const uint32_t pick = rng() % 4;
      const uint64_t p = pick == 0 ? 0 : pick == 1 ? ZDF_WINDOW_BYTES - 1 + rng() % 3 : rng() & 0xFFFF;
      e |= p << (16 * k);
    }
  }
  a = b = c = entries;
  ZDF_slideRecent_scalar(a.data(), static_cast<uint32_t>(a.size()));
  ZDF_slideRecent_sse2(b.data(), static_cast<uint32_t>(b.size()));
  EXPECT_EQ(a, b);
  if (avx2) {
    ZDF_slideRecent_avx2(c.data(), static_cast<uint32_t>(c.size()));
    EXPECT_EQ(a, c);
  }
  EXPECT_EQ(a[0] & 0xFFFF, (entries[0] & 0xFFFF) >= ZDF_WINDOW_BYTES ? (entries[0] & 0xFFFF) - ZDF_WINDOW_BYTES : 0);
  // Common runs of every length 0..16 at every byte position of the difference.
  Bytes x(48), y(48);
  for (int trial = 0; trial < 2000; ++trial) {
    for (size_t i = 0; i < x.size(); ++i) x[i] = y[i] = static_cast<uint8_t>(rng());
    const uint32_t run = rng() % 18;
    if (run < 16) y[run] ^= static_cast<uint8_t>(1u << (rng() % 8));
    const uint32_t want = run < 16 ? run : 16;
    ASSERT_EQ(ZDF_runOf16_scalar(x.data(), y.data()), want) << trial;
    ASSERT_EQ(ZDF_runOf16_sse2(x.data(), y.data()), want) << trial;
  }
  // The hashes made ahead for a stretch of positions: counts around the vector width, every byte
  // value, nothing written past the count.
  if (avx2) {
    const Bytes bytes = deflate_inputs::randomBytes(1200, 83);
    for (uint32_t n : {0u, 1u, 15u, 16u, 17u, 33u, 1071u}) {
      std::vector<uint16_t> h1(n + 1, 0xABCD), h2(n + 1, 0xABCD);
      ZDF_hashRun_scalar(bytes.data() + 3, n, h1.data());
      ZDF_hashRun_avx2(bytes.data() + 3, n, h2.data());
      EXPECT_EQ(h1, h2) << n;
      EXPECT_EQ(h2[n], 0xABCD) << n;
    }
  }
  // The searches of one position over four candidates: few byte values give runs of every
  // length, candidates fall on both sides of the reach limit and on position 0 (none), and ties
  // between candidates are common.
  Bytes win(2 * ZDF_WINDOW_BYTES + ZDF_WINDOW_SLACK_BYTES);
  for (int trial = 0; trial < 4000; ++trial) {
    const uint32_t values = 1 + trial % 4;
    for (auto& v : win) v = static_cast<uint8_t>(rng() % values);
    if (trial % 5 == 0) std::fill(win.begin() + 1000, win.begin() + 1400, 7);
    const uint32_t pos = trial % 3 == 0 ? 1000 + rng() % 400 : 1 + rng() % (2 * ZDF_WINDOW_BYTES - ZDF_MIN_LOOKAHEAD);
    uint64_t cands = 0;
    for (int k = 0; k < 4; ++k) {
      const uint32_t pick = rng() % 5;
      const uint32_t back = pick == 0 ? pos : pick == 1 ? ZDF_MAX_DIST - 1 + rng() % 3 : pick == 2 ? 1 + rng() % 8 : 1 + rng() % pos;
      const uint64_t c = back <= pos ? pos - back : 0;
      cands |= c << (16 * k);
    }
    uint32_t s1 = ~0u, s2 = ~0u, s3 = ~0u;
    const uint32_t want = ZDF_bestMatch_scalar(win.data(), cands, pos, &s1);
    ASSERT_EQ(ZDF_bestMatch_sse2(win.data(), cands, pos, &s2), want) << trial;
    if (want) {
      ASSERT_EQ(s2, s1) << trial;
    }
    if (avx2) {
      ASSERT_EQ(ZDF_bestMatch_avx2(win.data(), cands, pos, &s3), want) << trial;
      if (want) {
        ASSERT_EQ(s3, s1) << trial;
      }
    }
  }
}

TEST(Deflate, CodeLengthsAreLimitedAndComplete) {
  // Fibonacci frequencies make the plain Huffman tree as deep as there are symbols.
  uint32_t fib[30];
  fib[0] = fib[1] = 1;
  for (int i = 2; i < 30; ++i) fib[i] = fib[i - 1] + fib[i - 2];
  const struct {
    uint32_t n, maxBits, used;
  } cases[] = {{286, 15, 30}, {19, 7, 19}, {30, 15, 1}, {30, 15, 0}, {286, 15, 286}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " symbols, " << c.used << " used");
    uint32_t freq[288] = {};
    for (uint32_t i = 0; i < c.used; ++i) freq[(i * 7) % c.n] = c.used == c.n ? 1 + i % 3 : fib[i];
    uint8_t lens[288];
    ZDF_buildLengths(freq, c.n, c.maxBits, lens);
    uint64_t kraft = 0;  // in units of 2^-maxBits
    uint32_t coded = 0;
    for (uint32_t i = 0; i < c.n; ++i) {
      EXPECT_LE(lens[i], c.maxBits);
      if (freq[i]) {
        EXPECT_GT(lens[i], 0);
      }
      if (lens[i]) {
        kraft += 1ull << (c.maxBits - lens[i]);
        coded++;
      }
    }
    EXPECT_GE(coded, 2u);
    EXPECT_EQ(kraft, 1ull << c.maxBits);
  }
}

// Fewer than two symbols make no tree: every length stays 0 (and the builder reads no key it
// never wrote).
TEST(Deflate, CodeLengthsOfFewerThanTwoSymbols) {
  const uint32_t freq[1] = {5};
  uint8_t lens[1] = {9};
  ZDF_buildLengths(freq, 1, 15, lens);
  EXPECT_EQ(lens[0], 0);
  ZDF_buildLengths(freq, 0, 15, lens);
  EXPECT_EQ(lens[0], 0);
}

TEST(Deflate, RandomFlushSequencesRoundTrip) {
  using namespace deflate_inputs;
  std::mt19937 rng(4242);
  for (int round = 0; round < 25; ++round) {
    const Bytes data = concat(concat(text(rng() % 60000, rng()), randomBytes(rng() % 20000, rng())),
                              Bytes(rng() % 30000, 'z'));
    ZSTREAM z{};
    ASSERT_EQ(ZDF_init(&z), ZDF_OK);
    std::vector<uint8_t> window(1 + rng() % 600);
    Bytes out;
    z.next_out = window.data();
    z.avail_out = static_cast<uint32_t>(window.size());
    // A flush is complete once a call returns with output room left (as with zlib).
    auto run = [&](int32_t flush) {
      for (int guard = 0; guard < 1000000; ++guard) {
        const int32_t r = ZDF_deflate(&z, flush);
        if (r == ZDF_STREAM_END) return r;
        EXPECT_EQ(r, ZDF_OK);
        if (r != ZDF_OK) return r;
        const bool full = z.avail_out == 0;
        if (full) {
          out.insert(out.end(), window.data(), z.next_out);
          z.next_out = window.data();
          z.avail_out = static_cast<uint32_t>(window.size());
        }
        if (!full && z.avail_in == 0) return r;
      }
      return ZDF_STREAM_ERROR;
    };
    size_t at = 0;
    while (at < data.size()) {
      const size_t n = std::min<size_t>(1 + rng() % 9000, data.size() - at);
      z.next_in = data.data() + at;
      z.avail_in = static_cast<uint32_t>(n);
      at += n;
      const int32_t flushes[] = {ZDF_NO_FLUSH, ZDF_NO_FLUSH, ZDF_NO_FLUSH, ZDF_PARTIAL_FLUSH, ZDF_SYNC_FLUSH, ZDF_FULL_FLUSH};
      ASSERT_EQ(run(flushes[rng() % 6]), ZDF_OK);
    }
    ASSERT_EQ(run(ZDF_FINISH), ZDF_STREAM_END);
    out.insert(out.end(), window.data(), z.next_out);
    EXPECT_EQ(ZDF_end(&z), ZDF_OK);
    SCOPED_TRACE(testing::Message() << "round " << round << " window " << window.size());
    EXPECT_TRUE(inflatesTo(out, data));
  }
}

// The block coder alone, on symbol runs that fill its bit buffer to the last bit in every
// alignment: random literals and matches of every length and distance code behind a 32 KB
// dictionary, in one big block (dynamic codes) and in small ones (fixed codes), each inflated raw
// with the dictionary set and compared with the expansion of its symbols.
TEST(Deflate, BlockCoderFillsItsBitBufferExactly) {
  std::mt19937 rng(77);
  const Bytes dict = deflate_inputs::randomBytes(ZDF_WINDOW_BYTES, 5);
  std::vector<uint8_t> pending(ZDF_PENDING_BYTES + ZDF_PENDING_SLACK_BYTES);
  std::vector<uint32_t> syms(ZDF_SYM_ENTRIES);
  for (const uint32_t count : {ZDF_SYM_LIMIT, 40u, 7u, 1u}) {
    SCOPED_TRACE(testing::Message() << count << " symbols");
    for (int round = 0; round < (count < 100 ? 20 : 2); ++round) {
      ZDFSTATE s{};
      s.pending = pending.data();
      s.syms = syms.data();
      ZDF_initBlock(&s);
      Bytes want = dict;
      for (uint32_t i = 0; i < count; ++i) {
        if (rng() % 3 == 0) {
          const uint8_t c = static_cast<uint8_t>(rng());
          s.litFreq[c]++;
          syms[i] = c | ZDF_SYM_NO_DIST << ZDF_SYM_DIST_SHIFT;
          want.push_back(c);
          continue;
        }
        // Long lengths and far distances most often: the symbols of the most bits.
        const uint32_t l = rng() % 2 ? 255 - rng() % 40 : rng() % 256;
        const uint32_t d = rng() % 2 ? ZDF_WINDOW_BYTES - 1 - rng() % 8192 : rng() % ZDF_WINDOW_BYTES;
        const uint32_t dc = ZDF_distCode(d);
        s.litFreq[ZDF_LITERALS + 1 + ZDF_CODES.lengthCode[l]]++;
        s.distFreq[dc]++;
        syms[i] = (256 + l) | dc << ZDF_SYM_DIST_SHIFT | (d - ZDF_CODES.baseDist[dc]) << ZDF_SYM_EXTRA_SHIFT;
        for (uint32_t k = 0; k < l + ZDF_MIN_MATCH; ++k) want.push_back(want[want.size() - 1 - d]);
      }
      s.symNext = count;
      ZDF_flushBlock(&s, nullptr, 0, true);
      ASSERT_LT(s.pendingLen, ZDF_PENDING_BYTES);

      z_stream inf{};
      ASSERT_EQ(inflateInit2(&inf, -15), Z_OK);
      ASSERT_EQ(inflateSetDictionary(&inf, dict.data(), static_cast<uInt>(dict.size())), Z_OK);
      Bytes back(want.size() - dict.size() + 1);
      inf.next_in = pending.data();
      inf.avail_in = s.pendingLen;
      inf.next_out = back.data();
      inf.avail_out = static_cast<uInt>(back.size());
      const int r = inflate(&inf, Z_FINISH);
      const size_t n = inf.total_out, left = inf.avail_in;
      inflateEnd(&inf);
      ASSERT_EQ(r, Z_STREAM_END) << "round " << round;
      EXPECT_EQ(left, 0u);
      back.resize(n);
      EXPECT_TRUE(back == Bytes(want.begin() + static_cast<ptrdiff_t>(dict.size()), want.end())) << "round " << round;
    }
  }
}
