// tests/pagerec/spfile_test.cpp: the stored-page file: exact bytes of one and three pages, the
// chain and head, reading back, a byte-identical copy through a second file, and a table of
// damaged files that must be refused before any page is handed on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/jio.h"
#include "interface/pagerec.h"
#include "interface/spfile.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "records.h"

namespace {

constexpr uint8_t kRows1[4] = {0xAA, 0x55, 0xFF, 0x00};
constexpr uint8_t kRows2[4] = {0x0F, 0xF0, 0x3C, 0xC3};
constexpr uint8_t kRows3[4] = {0x01, 0x80, 0x7E, 0x81};

// A sink on a memory target of `capacity` bytes.
struct MemoryOutput {
  std::vector<uint8_t> buffer;
  SPFCTX ctx{};
  explicit MemoryOutput(size_t capacity) : buffer(capacity, 0xEE) {
    SINK_setTarget(&ctx.sink, buffer.data(), capacity, 0);
  }
  std::vector<uint8_t> written() const {
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + ctx.sink.current);
  }
};

int32_t writeFileOf(const std::string& path, const std::vector<std::vector<uint8_t>>& pages) {
  SPFCTX ctx{};
  int32_t rc = SINK_setTarget(&ctx.sink, path.c_str(), 0, 0);
  for (const auto& p : pages) {
    if (rc != 0) break;
    std::vector<uint8_t> copy = p;
    rc = SPF_writeRecord(&ctx, copy.data());
  }
  uint64_t n = 0;
  const int32_t closed = SINK_close(&ctx.sink, &n);
  return rc != 0 ? rc : closed;
}

// A mode-0 page with a DAOF in slot 2 that has one block, for the DAOF checks of the reader.
std::vector<uint8_t> pageWithDaof() {
  std::vector<uint8_t> rec = buildPage(kRows1, 512);
  rec.resize(512);
  std::vector<uint8_t> d(64 + 24);
  DAOF_writePageOnly(d.data(), d.size(), 16, 2, 200);
  wrLe32(d.data(), 88);
  wrLe32(d.data() + 16 + 24, 64);  // the page record's block
  wrLe32(d.data() + 64, 1);
  wrLe32(d.data() + 68, 80);
  wrLe32(d.data() + 80, 8);
  if (PREC_storeDaof(rec.data(), rec.size(), DAOF_of(d.data())) != 0) return {};
  rec.resize(rdLe32(rec.data() + 8));
  return rec;
}

struct Collected {
  std::vector<std::vector<uint8_t>> pages;
  SPFCTX* out = nullptr;
};

int32_t collect(uint8_t* record, void* ctx) {
  auto* c = static_cast<Collected*>(ctx);
  c->pages.emplace_back(record, record + rdLe32(record + 8));
  return c->out ? SPF_writeRecord(c->out, record) : 0;
}

TEST(StoredPages, OnePageIsTheRecordItself) {
  MemoryOutput out(1024);
  std::vector<uint8_t> rec = buildPage(kRows1);
  ASSERT_EQ(SPF_writeRecord(&out.ctx, rec.data()), 0);
  EXPECT_EQ(out.written(), goldenRecord());
  EXPECT_EQ(rec, goldenRecord());

  const std::string path = tempPath("one.mox");
  ASSERT_EQ(writeFileOf(path, {buildPage(kRows1)}), 0);
  EXPECT_EQ(readFile(path), goldenRecord());
}

TEST(StoredPages, ThreePagesChainedWithHeadRewritten) {
  MemoryOutput out(1024);
  for (const uint8_t* rows : {kRows1, kRows2, kRows3}) {
    std::vector<uint8_t> rec = buildPage(rows);
    const std::vector<uint8_t> before = rec;
    ASSERT_EQ(SPF_writeRecord(&out.ctx, rec.data()), 0);
    EXPECT_EQ(rec, before);  // the caller's record keeps its own offsets
  }
  const std::vector<uint8_t> f = out.written();
  ASSERT_EQ(f.size(), 308u);
  EXPECT_EQ(rdLe32(f.data() + 8), 308u);
  EXPECT_EQ(rdLe32(f.data() + 16), 3u);
  const uint32_t headers[] = {32, 124, 216};
  const uint32_t next[] = {124, 216, 0};
  const uint8_t* rows[] = {kRows1, kRows2, kRows3};
  for (int p = 0; p < 3; ++p) {
    const uint8_t* h = f.data() + headers[p];
    EXPECT_EQ(rdLe32(h + 4), next[p]) << p;
    const uint32_t part = rdLe32(h + 16 + 12);
    EXPECT_EQ(part, headers[p] + 64) << p;
    EXPECT_EQ(rdLe32(h + 32 + 12), 0u) << p;  // empty slots keep offset 0
    EXPECT_EQ(rdLe32(h + 48 + 12), 0u) << p;
    EXPECT_EQ(std::memcmp(f.data() + part + 24, rows[p], 4), 0) << p;
  }
  // The same file through a file target.
  const std::string path = tempPath("three.mox");
  ASSERT_EQ(writeFileOf(path, {buildPage(kRows1), buildPage(kRows2), buildPage(kRows3)}), 0);
  EXPECT_EQ(readFile(path), f);
}

TEST(StoredPages, ReadBackAndCopyByteForByte) {
  const std::string path = tempPath("source.mox");
  const std::vector<std::vector<uint8_t>> pages = {buildPage(kRows1), pageWithDaof(),
                                                   buildPage(kRows3)};
  ASSERT_FALSE(pages[1].empty());
  ASSERT_EQ(writeFileOf(path, pages), 0);

  SPF_READER reader;
  ASSERT_EQ(SPF_openReader(&reader, path.c_str(), false), 0);
  for (const auto& expected : pages) {
    uint8_t* rec = nullptr;
    ASSERT_EQ(SPF_readRecord(&reader, &rec), 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + rdLe32(rec + 8)), expected);
    delete[] rec;
  }
  uint8_t* rec = nullptr;
  EXPECT_EQ(SPF_readRecord(&reader, &rec), 0);
  EXPECT_EQ(rec, nullptr);
  SPF_closeReader(&reader);

  // Emitted into a new stored-page output, the pages give the same file again.
  const std::string copyPath = tempPath("copy.mox");
  SPFCTX out{};
  ASSERT_EQ(SINK_setTarget(&out.sink, copyPath.c_str(), 0, 0), 0);
  Collected c;
  c.out = &out;
  EXPECT_EQ(SPF_emitFile(path.c_str(), false, collect, &c), 0);
  uint64_t n = 0;
  ASSERT_EQ(SINK_close(&out.sink, &n), 0);
  EXPECT_EQ(c.pages.size(), 3u);
  EXPECT_EQ(readFile(copyPath), readFile(path));
}

TEST(StoredPages, WriterRefusals) {
  MemoryOutput out(1024);
  std::vector<uint8_t> rec = buildPage(kRows1);
  EXPECT_EQ(SPF_writeRecord(nullptr, rec.data()), -1901);
  EXPECT_EQ(SPF_writeRecord(&out.ctx, nullptr), -1901);
  std::vector<uint8_t> bad = rec;
  wrLe32(bad.data() + 16, 2);
  EXPECT_EQ(SPF_writeRecord(&out.ctx, bad.data()), -1910);
  bad = rec;
  wrLe32(bad.data() + 96, 4000);  // part past the used size
  EXPECT_EQ(SPF_writeRecord(&out.ctx, bad.data()), -1910);
  EXPECT_EQ(out.ctx.sink.current, 0u);
  ASSERT_EQ(SPF_writeRecord(&out.ctx, rec.data()), 0);
  bad = rec;
  wrLe32(bad.data() + 4, 2);  // version differs from the file's
  EXPECT_EQ(SPF_writeRecord(&out.ctx, bad.data()), -1910);
  // A full memory target leaves the file as it was: head and chain still describe one page.
  MemoryOutput small(200);
  ASSERT_EQ(SPF_writeRecord(&small.ctx, rec.data()), 0);
  EXPECT_EQ(SPF_writeRecord(&small.ctx, rec.data()), -1904);
  EXPECT_EQ(small.written(), goldenRecord());
}

struct Damage {
  const char* name;
  uint32_t at;     // byte offset into the three-page file
  uint32_t value;  // u32 written there (size 4), or a new file length when at is ~0u
  int32_t rc;
};

constexpr uint32_t kTruncate = ~0u;

// Each damaged copy of the good file is refused with its code before any page is handed on; the
// good file itself gives all its pages.
template <size_t N>
void expectRefusedBeforeAnyPage(const std::vector<uint8_t>& good, const Damage (&cases)[N],
                                const std::string& goodPath, size_t pages) {
  for (const Damage& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.at == kTruncate) bad.resize(c.value);
    else wrLe32(bad.data() + c.at, c.value);
    const std::string badPath = tempPath("bad.mox");
    writeFile(badPath, bad);
    Collected got;
    EXPECT_EQ(SPF_emitFile(badPath.c_str(), false, collect, &got), c.rc) << c.name;
    EXPECT_TRUE(got.pages.empty()) << c.name;
  }
  Collected got;
  EXPECT_EQ(SPF_emitFile(goodPath.c_str(), false, collect, &got), 0);
  EXPECT_EQ(got.pages.size(), pages);
}

TEST(StoredPages, DamagedFilesAreRefusedBeforeAnyPage) {
  const std::string path = tempPath("good.mox");
  ASSERT_EQ(writeFileOf(path, {buildPage(kRows1), buildPage(kRows2), pageWithDaof()}), 0);
  const std::vector<uint8_t> good = readFile(path);
  ASSERT_EQ(good.size(), 124u + 92 + (64 + 28 + 88));
  const uint32_t p3 = 216;
  const uint32_t daof = p3 + 64 + 28;  // page 3: header, slots, image part, then its DAOF
  const Damage cases[] = {
      {"bad magic", 0, 0x4D4F5801, -115},
      {"part count 4", 32, 4, -112},
      {"part count 0 on page 2", 124, 0, -115},
      {"total past the file", 8, 2000, -115},
      {"truncated file", kTruncate, 300, -115},
      {"next offset past the end", 36, 5000, -115},
      {"page header overlapping the end", 128, static_cast<uint32_t>(good.size()) - 8, -115},
      {"cycle in the chain", 128, 32, -115},
      {"more pages than the chain", 16, 4, -115},
      {"slot offset past the end", 32 + 16 + 12, 9000, -115},
      {"slot type unknown", 32 + 16 + 4, 7, -115},
      {"image part size past the end", 96, 4000, -115},
      {"image part with a location header", 96 + 4, 48, -115},
      {"raw rows longer than the part", 96 + 8, 0x00010003, -115},
      {"DAOF record count past its size", daof + 4, 40, -115},
      {"DAOF block past its size", daof + 16 + 24, 400, -115},
      {"DAOF block chain cycle", daof + 64 + 8, 64, -115},
      {"DAOF size below its header", daof, 8, -115},
  };
  expectRefusedBeforeAnyPage(good, cases, path, 3);
  const std::string missing = tempPath("missing.mox");
  std::remove(missing.c_str());
  Collected got;
  EXPECT_EQ(SPF_emitFile(missing.c_str(), false, collect, &got), -111);
}

// A mode-0 page whose DAOF holds one G4 mask item of 16 x 2 pixels (36-byte head, a two-entry
// palette, 8 data bytes), as compact pages and colour layers carry them.
constexpr uint32_t kMaskDaofAt = 96 + 28;    // behind the page's image part
constexpr uint32_t kMaskItemAt = 64 + 16;    // in the DAOF: behind the page record and the block
std::vector<uint8_t> pageWithMask() {
  std::vector<uint8_t> rec = buildPage(kRows1, 512);
  rec.resize(512);
  std::vector<uint8_t> d(kMaskItemAt + 52, 0);
  DAOF_writePageOnly(d.data(), d.size(), 16, 2, 200);
  wrLe32(d.data(), static_cast<uint32_t>(d.size()));
  wrLe32(d.data() + 16 + 24, 64);  // the page record's block: a mask item
  wrLe32(d.data() + 64, 18);
  wrLe32(d.data() + 68, kMaskItemAt);
  uint8_t* item = d.data() + kMaskItemAt;
  wrLe32(item, 36 + 6 + 8);
  wrLe16(item + 6, 2);      // bytes per row
  wrLe16(item + 8, 2);      // rows
  wrLe16(item + 10, 129);   // one bit
  wrLe16(item + 12, 200);
  wrLe16(item + 14, 1);     // G4
  wrLe32(item + 20, 6);     // data behind the palette
  wrLe16(item + 24, 2);
  wrLe16(item + 26, 6);
  wrLe16(item + 28, 256);
  item[36 + 3] = 0xFF;      // paint colour red
  std::memset(item + 42, 0xA5, 8);
  if (PREC_storeDaof(rec.data(), rec.size(), DAOF_of(d.data())) != 0) return {};
  rec.resize(rdLe32(rec.data() + 8));
  return rec;
}

// A mode-0 page whose image part is a 16 x 16 grey JPEG.
std::vector<uint8_t> pageWithJpeg() {
  std::vector<uint8_t> grey(256);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i);
  IMGDESC img{grey.data(), 16, 16, 16, 200, 200, MOXC_FMT_GREY, 0, 0, nullptr};
  std::vector<uint8_t> jpeg(4096);
  uint64_t n = 0;
  if (JIO_encodeToMemory(&img, 80, jpeg.data(), jpeg.size(), &n) != 0) return {};
  std::vector<uint8_t> rec(8192);
  if (PREC_init(rec.data(), rec.size(), 0) != 0 ||
      PREC_addImagePart(rec.data(), rec.size(), &img, jpeg.data(), n, PREC_COMPRESS_JPEG, 0) != 0)
    return {};
  rec.resize(rdLe32(rec.data() + 8));
  return rec;
}

// Pages that the PDF writer would refuse part-way are refused with the file's other damage:
// rotation and mode codes outside the format, image parts of a kind the writer does not know,
// raw data that is not its rows, items wider than a page can be, JPEG data that is not a JPEG
// of its part's size.
TEST(StoredPages, PagesTheWriterWouldRefuseAreDamage) {
  const std::vector<uint8_t> mask = pageWithMask(), jpeg = pageWithJpeg();
  ASSERT_FALSE(mask.empty());
  ASSERT_FALSE(jpeg.empty());
  const std::string path = tempPath("writerchecks.mox");
  ASSERT_EQ(writeFileOf(path, {mask, jpeg}), 0);
  const std::vector<uint8_t> good = readFile(path);
  const uint32_t item = kMaskDaofAt + kMaskItemAt;
  const uint32_t p2 = static_cast<uint32_t>(mask.size());  // page 2's header
  const uint32_t jpegPart = p2 + 64, jpegData = jpegPart + 24;
  const Damage cases[] = {
      {"rotation code 4", 42, 4, -115},
      {"mode 5", 40, 5, -115},
      {"one-bit image marked as JPEG", 96 + 14, 0x00010003, -115},
      {"mask 237,576 x 29,816 pixels", item + 6, 29816u << 16 | 29697, -115},
      {"mask 524,280 pixels wide", item + 6, 765u << 16 | 65535, -115},
      {"raw mask that is not its rows", item + 14, 0, -115},
      {"mask with one palette entry", item + 24, 0x00060001, -115},
      {"JPEG part wider than its frame", jpegPart + 6, 0x00100011, -115},
      {"JPEG part of colour size", jpegPart + 10, 0x00030018, -115},
      {"JPEG data without SOI", jpegData, 0xE0FFD8FE, -115},
      {"raw rows fewer than the data", jpegPart + 14, 0, -115},  // its 256 bytes in the JPEG's
  };
  ASSERT_GT(rdLe32(good.data() + jpegPart), 24u + 256 + 4);
  expectRefusedBeforeAnyPage(good, cases, path, 2);
}

TEST(StoredPages, ReadPageIsTheLastPageWhereverItLands) {
  const std::string path = tempPath("two.mox");
  ASSERT_EQ(writeFileOf(path, {buildPage(kRows1), buildPage(kRows2)}), 0);
  Collected got;
  ASSERT_EQ(SPF_emitFile(path.c_str(), false, collect, &got), 0);
  ASSERT_EQ(got.pages.size(), 2u);
  for (const auto& p : got.pages) {
    EXPECT_EQ(rdLe32(p.data() + 36), 0u);  // next-page offset
    EXPECT_EQ(rdLe32(p.data() + 16), 1u);
    EXPECT_EQ(rdLe32(p.data() + 8), p.size());
  }
}

TEST(StoredPages, JobEntryRefusesANullPath) { EXPECT_EQ(JOB_addStoredPageFile(nullptr), -104); }

}  // namespace
