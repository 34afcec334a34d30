// tests/interface/sink_test.cpp: the output sink (file and memory targets, pieces, the 2^31 - 1
// bound, ending targets in place, failed closes) and the inputs over files and memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/testutil.h"
#include "interface/sink.h"

static std::string tempPath(const char* name) { return testutil::processTempPath(::testing::TempDir(), "sink_", name); }

static std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Sink, MemoryTargetFillsToCapacityThenRefuses) {
  uint8_t buf[10] = {};
  OUTSINK s{};
  ASSERT_EQ(SINK_setTarget(&s, buf, sizeof buf, 0), 0);
  EXPECT_EQ(SINK_setTarget(&s, buf, sizeof buf, 0), SINK_ERR_BUSY);
  EXPECT_EQ(SINK_write(&s, "abcd", 4), 0);
  EXPECT_EQ(SINK_write(&s, "efghij", 6), 0);
  EXPECT_EQ(SINK_write(&s, "k", 1), SINK_ERR_FULL);
  EXPECT_EQ(s.current, 10u);  // a refused write leaves the counters
  EXPECT_EQ(std::memcmp(buf, "abcdefghij", 10), 0);
  uint64_t written = 99;
  EXPECT_EQ(SINK_close(&s, &written), 0);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(s.target, nullptr);
  EXPECT_EQ(s.earlier + s.current + s.capacity, 0u);
}

TEST(Sink, RefusesWritesWithoutTargetOrData) {
  OUTSINK s{};
  uint8_t buf[4];
  EXPECT_EQ(SINK_write(&s, "a", 1), SINK_ERR_NO_TARGET);
  EXPECT_EQ(SINK_setTarget(&s, nullptr, 4, 0), SINK_ERR_ARGUMENT);
  EXPECT_EQ(SINK_setTarget(nullptr, buf, 4, 0), SINK_ERR_ARGUMENT);
  ASSERT_EQ(SINK_setTarget(&s, buf, 4, 0), 0);
  EXPECT_EQ(SINK_write(&s, nullptr, 1), SINK_ERR_NO_TARGET);
  EXPECT_EQ(SINK_write(&s, "a", 0), SINK_ERR_NO_TARGET);
  EXPECT_EQ(SINK_write(&s, "a", -1), SINK_ERR_NO_TARGET);
  uint64_t written = 7;
  EXPECT_EQ(SINK_close(nullptr, &written), SINK_ERR_ARGUMENT);
  EXPECT_EQ(written, 0u);
}

TEST(Sink, FileTargetWritesPiecesOverOneMegabyte) {
  const std::string path = tempPath("pieces.bin");
  std::vector<uint8_t> data(2500000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
  OUTSINK s{};
  ASSERT_EQ(SINK_setTarget(&s, path.c_str(), 0, 0), 0);
  ASSERT_EQ(SINK_write(&s, data.data(), static_cast<int32_t>(data.size())), 0);
  ASSERT_EQ(SINK_write(&s, "tail", 4), 0);
  uint64_t written = 0;
  ASSERT_EQ(SINK_close(&s, &written), 0);
  EXPECT_EQ(written, data.size() + 4);
  std::vector<uint8_t> back = readFile(path);
  ASSERT_EQ(back.size(), data.size() + 4);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  EXPECT_EQ(std::memcmp(back.data() + data.size(), "tail", 4), 0);
  std::remove(path.c_str());
}

TEST(Sink, WideFileNames) {
  const std::string dir = ::testing::TempDir();
  std::u16string wide(dir.begin(), dir.end());
  wide += u"sink_\u00e9t\u00e9_\u4e2d.pdf";
  OUTSINK s{};
  ASSERT_EQ(SINK_setTarget(&s, wide.c_str(), 0, 1), 0);
  ASSERT_EQ(SINK_write(&s, "%PDF", 4), 0);
  ASSERT_EQ(SINK_close(&s, nullptr), 0);
  const std::string utf8 = dir + "sink_\xC3\xA9t\xC3\xA9_\xE4\xB8\xAD.pdf";
  EXPECT_EQ(readFile(utf8).size(), 4u);
  uint64_t size = 0;
  EXPECT_EQ(FIO_fileSize(wide.c_str(), &size, 2), 0);
  EXPECT_EQ(size, 4u);
  std::remove(utf8.c_str());

  // A name that is not valid UTF-16 cannot be opened, and nothing is created.
  const char16_t lone[] = {u'x', 0xD800, u'.', u'p', 0};
  EXPECT_EQ(SINK_setTarget(&s, lone, 0, 1), SINK_ERR_FILE);
  EXPECT_EQ(s.target, nullptr);
}

TEST(Sink, OpenFailureAndFailedCloseAreReported) {
  OUTSINK s{};
  EXPECT_EQ(SINK_setTarget(&s, "/nonexistent-dir/x.pdf", 0, 0), SINK_ERR_FILE);
  EXPECT_EQ(s.target, nullptr);
  // /dev/full takes the buffered bytes and fails at the final flush: a full disk.
  ASSERT_EQ(SINK_setTarget(&s, "/dev/full", 0, 0), 0);
  ASSERT_EQ(SINK_write(&s, "0123456789", 10), 0);
  uint64_t written = 0;
  EXPECT_EQ(SINK_close(&s, &written), SINK_ERR_FILE);
  EXPECT_EQ(s.target, nullptr);

  ASSERT_EQ(SINK_setTarget(&s, "/dev/full", 0, 0), 0);
  ASSERT_EQ(SINK_write(&s, "0123456789", 10), 0);
  EXPECT_EQ(SINK_endTarget(&s), SINK_ERR_FILE);
  EXPECT_EQ(s.target, nullptr);
}

// The bound counts every target of the output; the bookkeeping is set up rather than written.
TEST(Sink, RefusesMoreThan2GigabytesPerOutput) {
  uint8_t buf[64] = {};
  OUTSINK s{};
  ASSERT_EQ(SINK_setTarget(&s, buf, sizeof buf, 0), 0);
  s.current = SINK_MAX_OUTPUT_BYTES - 40;  // as if that much had been written before
  EXPECT_EQ(SINK_write(&s, buf, 41), SINK_ERR_TOO_LARGE);
  EXPECT_EQ(s.current, SINK_MAX_OUTPUT_BYTES - 40);
  // Within the bound the capacity decides; nothing is written past the buffer.
  EXPECT_EQ(SINK_write(&s, buf, 40), SINK_ERR_FULL);

  // Ended in place: the new target is empty but the earlier bytes still count.
  OUTSINK t{};
  ASSERT_EQ(SINK_setTarget(&t, buf, sizeof buf, 0), 0);
  ASSERT_EQ(SINK_write(&t, "abcd", 4), 0);
  ASSERT_EQ(SINK_endTarget(&t), 0);
  EXPECT_EQ(t.earlier, 4u);
  EXPECT_EQ(t.current, 0u);
  t.earlier = SINK_MAX_OUTPUT_BYTES - 10;
  ASSERT_EQ(SINK_setTarget(&t, buf, sizeof buf, 0), 0);
  EXPECT_EQ(SINK_write(&t, buf, 11), SINK_ERR_TOO_LARGE);
  EXPECT_EQ(SINK_write(&t, buf, 10), 0);
  EXPECT_EQ(t.current, 10u);
  EXPECT_EQ(SINK_write(&t, buf, 1), SINK_ERR_TOO_LARGE);
}

TEST(Sink, WriteAtRewritesWhatWasWritten) {
  const std::string path = tempPath("writeat.bin");
  OUTSINK s{};
  ASSERT_EQ(SINK_setTarget(&s, path.c_str(), 0, 0), 0);
  ASSERT_EQ(SINK_write(&s, "aaaaaaaa", 8), 0);
  EXPECT_EQ(SINK_writeAt(&s, 2, "XY", 2), 0);
  EXPECT_EQ(SINK_writeAt(&s, 7, "XY", 2), SINK_ERR_ARGUMENT);  // past what was written
  ASSERT_EQ(SINK_write(&s, "b", 1), 0);
  ASSERT_EQ(SINK_close(&s, nullptr), 0);
  std::vector<uint8_t> back = readFile(path);
  EXPECT_EQ(std::string(back.begin(), back.end()), "aaXYaaaab");
  std::remove(path.c_str());
}

TEST(Input, FilesAndMemory) {
  const std::string path = tempPath("input.bin");
  {
    std::ofstream out(path, std::ios::binary);
    out << "0123456789";
  }
  FIO_INPUT in;
  ASSERT_EQ(FIO_openInput(&in, path.c_str(), 0, 0), 0);
  EXPECT_EQ(in.isFile, 1u);
  EXPECT_EQ(in.length, 10u);
  char got[16] = {};
  EXPECT_EQ(FIO_read(&in, got, 4), 4u);
  EXPECT_EQ(FIO_read(&in, got + 4, 16), 6u);
  EXPECT_STREQ(got, "0123456789");
  FIO_closeInput(&in);

  ASSERT_EQ(FIO_openInput(&in, "memory", 6, 0), 0);
  EXPECT_EQ(in.isFile, 0u);
  FIO_closeInput(&in);

  // With flag bit 0 a length is taken as given and the source is still a file name.
  ASSERT_EQ(FIO_openInput(&in, path.c_str(), 3, 1), 0);
  EXPECT_EQ(in.isFile, 1u);
  EXPECT_EQ(in.length, 3u);
  FIO_closeInput(&in);

  const std::string empty = tempPath("empty.bin");
  std::ofstream(empty, std::ios::binary).close();
  EXPECT_EQ(FIO_openInput(&in, empty.c_str(), 0, 0), SINK_ERR_FILE);
  EXPECT_EQ(in.source, nullptr);
  uint64_t size = 5;
  EXPECT_EQ(FIO_fileSize(empty.c_str(), &size, 0), -1);
  EXPECT_EQ(FIO_fileSize("/nonexistent-dir/x", &size, 0), -1);
  EXPECT_EQ(FIO_openInput(nullptr, "x", 1, 0), SINK_ERR_ARGUMENT);
  EXPECT_EQ(FIO_openInput(&in, nullptr, 1, 0), SINK_ERR_ARGUMENT);
  std::remove(path.c_str());
  std::remove(empty.c_str());
}
