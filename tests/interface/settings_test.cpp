// tests/interface/settings_test.cpp: languages (checked through MOXE_getinfo), the output types
// of MOXC_setMOXTYPE and the settings codes of MOXC_submodeset with their record checks.
#include <vector>

#include "interface/txo.h"
#include "interface/settings.h"
#include "job_fixture.h"
#include "platform/le.h"

namespace {

// One row of the language table: the arguments, the return code, then the words MOXE_getinfo gives
// for items 1 and 2. Bit 31 of the word is no error sign by itself: with no languages and no
// selector the word is 0x80000000 and the return code 0.
struct LanguageCase {
  uint32_t languages, selector;
  int32_t rc;
  uint32_t word, selectorAfter;
};

// A settings record: version, size, then u32 words from offset 4.
std::vector<uint8_t> settingsRecord(uint16_t version, uint16_t size,
                                    std::initializer_list<uint32_t> words) {
  // At least four bytes are allocated, so the two header writes stay inside the vector even for a
  // smaller declared size.
  std::vector<uint8_t> r(size < 4 ? 4 : size, 0);
  wrLe16(r.data(), version);
  wrLe16(r.data() + 2, size);
  size_t at = 4;
  for (uint32_t w : words) {
    // Words past the declared size are dropped. A size of 12 has room for two words, at offsets 4
    // and 8.
    if (at + 4 <= r.size()) wrLe32(r.data() + at, w);
    at += 4;
  }
  return r;
}

// Only the address is passed on, so the size field in the header is all that tells the callee how
// long the record is.
int32_t submode(uint32_t code, std::vector<uint8_t>& r) {
  return MOXC_submodeset(code, reinterpret_cast<SUBMODEREC*>(r.data()));
}

}  // namespace

TEST_F(JobTest, LanguagesThroughGetinfo) {
  const LanguageCase cases[] = {
      {0x3, 0, 0, 0x3, 0},
      {0x9, 0, 1001, 0x80000001u, 0},
      {0x18, 0, 0, 0x1A, 0},
      {0x5, 0, 1001, 0x80000005u, 0},
      {0x8, 0x80, 0, 0xA, 0},
      {0x4, 0x100, 0, 0x4, 0x100},
      {0, 0, 0, 0x80000000u, 0},
      {0x8, 0x3, 0, 0xA, 0x3},         // group 5: one language
      {0x2, 0x7, 1001, 0x80000002u, 0},  // no such selector
      {0x1, 0x81, 1001, 0x80000001u, 0x1},  // every language of a group with Japanese
  };
  for (const LanguageCase& c : cases) {
    // Refused rows are read back too, because a refusal still changes the word: 0x9 returns 1001
    // and leaves 0x80000001, not the 0x3 of the row before.
    EXPECT_EQ(MOXC_exmodeset(0, c.languages, c.selector), c.rc) << std::hex << c.languages;
    uint32_t word = 0, selector = 0;
    ASSERT_EQ(MOXE_getinfo(1, &word), 0);
    ASSERT_EQ(MOXE_getinfo(2, &selector), 0);
    EXPECT_EQ(word, c.word) << std::hex << c.languages << " " << c.selector;
    EXPECT_EQ(selector, c.selectorAfter) << std::hex << c.languages << " " << c.selector;
  }
}

TEST_F(JobTest, LanguageEngineCodes) {
  struct Case {
    uint32_t languages, selector;
    uint8_t code1;
    uint16_t code2;
    uint32_t flags2;
    uint8_t group;
  } cases[] = {
      {0x3, 0, 2, 1, 0x80000003u, 1},      {0x18, 0, 0, 16, 0x80000033u, 1},
      {0x8, 0, 0, 17, 0x80000013u, 1},     {0x10, 1, 0, 34, 0x8000000Bu, 2},
      {0x18, 2, 0, 64, 0x8000000Fu, 4},    {0x2000, 5, 0, 145, 0x80000007u, 9},
      {0x8, 4, 0, 112, 0x80000007u, 7},    {0x2, 0x82, 0, 64, 0xFFFFFFFFu, 4},
      {0x100000, 0, 5, 0, 0x80000003u, 1}, {0x4, 0x100, 4, 0, 0x80000003u, 1},
      {0x4, 0, 3, 0, 0x80000003u, 1},      {0x1 | 0x8, 0, 2, 0, 0x80000003u, 1},
  };
  for (const Case& c : cases) {
    // The return code is not checked here. The last row passes 0x9, which LanguagesThroughGetinfo
    // expects to be refused with 1001, and the engine codes must still come out as listed.
    MOXC_exmodeset(0, c.languages, c.selector);
    const JOBSTATE& job = JOB_get();
    EXPECT_EQ(job.languages.code1, c.code1) << std::hex << c.languages << " " << c.selector;
    EXPECT_EQ(job.languages.code2, c.code2) << std::hex << c.languages << " " << c.selector;
    EXPECT_EQ(job.engine2.languageFlags, c.flags2) << std::hex << c.languages << " " << c.selector;
    EXPECT_EQ(job.engine2.languageGroup, c.group) << std::hex << c.languages << " " << c.selector;
  }
}

TEST_F(JobTest, SetMoxTypeMapping) {
  // Types 20 and 21 both read back as output type 2 and differ only in the flags: 150 becomes 148
  // with bit 1 cleared, or 146 with bit 2 cleared.
  struct Case {
    uint32_t type;
    int32_t rc;
    uint32_t outputType, flagsWord;
  } cases[] = {{0, 0, 0, 150}, {1, 0, 1, 150}, {2, 0, 2, 150}, {3, 0, 3, 150},
               {20, 0, 2, 148}, {21, 0, 2, 146}, {23, 0, 0, 150}, {4, -104, 0, 150},
               {19, -104, 0, 150}, {22, -104, 0, 150}, {24, -104, 0, 150}};
  for (const Case& c : cases) {
    // Starting from type 0 makes the rows independent of their order; a refused type must still
    // read 0 with flags 150.
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
    EXPECT_EQ(MOXC_setMOXTYPE(c.type), c.rc) << c.type;
    // 99 is no expected output type, so a query that left the variable alone would be noticed.
    uint32_t type = 99;
    ASSERT_EQ(MOXE_getinfo(0, &type), 0);
    EXPECT_EQ(type, c.outputType) << c.type;
    EXPECT_EQ(JOB_get().settings.flagsWord, c.flagsWord) << c.type;
  }
  ASSERT_EQ(MOXC_exopen(".pdf", 0, 0), 0);
  EXPECT_EQ(MOXC_setMOXTYPE(2), 0);  // allowed while an output of states 2 to 4 is open
  MOXC_close(nullptr);
  // The warning does not stop the open: the next call gets -1006, while the same call under .pdf
  // returned 0.
  ASSERT_EQ(MOXC_exopen(".txt", 0, 0), JOB_WARN_LANGUAGE);
  EXPECT_EQ(MOXC_setMOXTYPE(2), -1006);
}

TEST_F(JobTest, SettingsRecordChecks) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  EXPECT_EQ(MOXC_submodeset(0, nullptr), -104);
  auto badVersion = settingsRecord(2, 8, {1});
  EXPECT_EQ(submode(0, badVersion), 1002);
  // The vector really holds the 12 bytes, so what is refused is the declared size; code 0 takes 8,
  // as the last record of this test shows.
  auto badSize = settingsRecord(1, 12, {1, 0});
  EXPECT_EQ(submode(0, badSize), 1002);
  // Both refused records carry the value 1, so a store made before the header check would show
  // here as 1 instead of 7.
  EXPECT_EQ(JOB_get().settings.compressionMask, 7u);  // nothing changed
  for (uint32_t code : {1u, 4u, 97u, 101u, 152u, 1000u}) {
    // This is the header that code 0 accepts, which leaves the code itself as the reason for the
    // refusal.
    auto r = settingsRecord(1, 8, {1});
    EXPECT_EQ(submode(code, r), 1002) << code;
  }
  auto mask = settingsRecord(1, 8, {3});
  EXPECT_EQ(submode(0, mask), 0);
  EXPECT_EQ(JOB_get().settings.compressionMask, 3u);
}

TEST_F(JobTest, SettingsCodes) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  JOBSTATE& job = JOB_get();
  // The count is in units of 65536 bytes: 17 gives 1114112. Counts of 1 to 16 give 1 MiB, 512
  // gives 32 MiB and so does 1000, while zero and negative counts give 10 MiB.
  struct WorkCase {
    int32_t units;
    uint64_t bytes;
  } work[] = {{1000, 32u << 20}, {0, 0xA00000}, {-3, 0xA00000}, {512, 32u << 20},
              {17, 17u * 65536}, {16, 1u << 20}, {5, 1u << 20}, {1, 1u << 20}};
  for (const WorkCase& c : work) {
    // A negative count travels as its bit pattern, -3 as 0xFFFFFFFD. Expecting 10 MiB and not the
    // 32 MiB cap proves that it is read as signed.
    auto r = settingsRecord(1, 12, {static_cast<uint32_t>(c.units), 0});
    EXPECT_EQ(submode(30, r), 0);
    EXPECT_EQ(job.workSize, c.bytes) << c.units;
  }
  // The steps change between 1 and 2, 5 and 6, and 10 and 11, with 0 giving the same level as 6 to
  // 10. 0xFFFFFFFF lands in the top level, so this value is compared as unsigned.
  struct LevelCase {
    uint32_t value, level;
  } levels[] = {{0, 2}, {1, 0}, {2, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {0xFFFFFFFFu, 3}};
  for (const LevelCase& c : levels) {
    auto r = settingsRecord(1, 8, {c.value});
    EXPECT_EQ(submode(3, r), 0);
    EXPECT_EQ(job.settings.colourLevel, c.level) << c.value;
  }
  // Under type 2 the value goes to the second quality and the JPEG quality is raised to 60 when
  // lower. Under type 0 the JPEG quality is held within 1 to 100 and the second stays 30.
  struct QualityCase {
    uint32_t type;
    int32_t quality;
    uint32_t jpeg, second;
  } qualities[] = {{2, 40, 60, 40}, {2, 80, 80, 80}, {0, 40, 40, 30}, {0, 0, 1, 30},
                   {0, 200, 100, 30}, {0, -5, 1, 30}};
  for (const QualityCase& c : qualities) {
    // The type must be set before the record is sent, since it decides how code 50 spreads the
    // value.
    ASSERT_EQ(MOXC_modeset(c.type, 0), 0);
    auto r = settingsRecord(1, 8, {static_cast<uint32_t>(c.quality)});
    EXPECT_EQ(submode(50, r), 0);
    EXPECT_EQ(job.settings.jpegQuality, c.jpeg) << c.quality;
    EXPECT_EQ(job.settings.secondQuality, c.second) << c.quality;
  }
  // The word at offset 8 works inverted: 1 clears bit 1 of the flags and 0 sets it. Sending 1
  // first shows the bit moving both ways.
  auto half = settingsRecord(1, 12, {0, 1});
  EXPECT_EQ(submode(2, half), 0);
  EXPECT_EQ(job.settings.flagsWord & 2u, 0u);
  half = settingsRecord(1, 12, {0, 0});
  EXPECT_EQ(submode(2, half), 0);
  EXPECT_EQ(job.settings.flagsWord & 2u, 2u);
  auto smoothing = settingsRecord(1, 8, {2});
  EXPECT_EQ(submode(98, smoothing), 0);
  EXPECT_EQ(job.smoothingMask, 2u);
}

TEST_F(JobTest, SettingsCodesThatNeedAMode) {
  for (uint32_t code : {98u, 99u}) {
    auto r = settingsRecord(1, 8, {1});
    EXPECT_EQ(submode(code, r), 1002) << code;
  }
  // The same header with a zero path returns 0 in SideFileCodeClosesFirst, after a modeset; this
  // test makes no such call.
  auto side = settingsRecord(1, 16, {0, 0, 0});
  EXPECT_EQ(submode(151, side), 1002);
  auto r = settingsRecord(1, 8, {3});
  EXPECT_EQ(submode(0, r), 0);  // other codes work before a mode
}

TEST_F(JobTest, ModuleFolderFromSettingsPath) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  JOBSTATE& job = JOB_get();
  // A path that names no folder is refused (1002) and the folder stays as it was.
  std::string longPath(1100, 'd');
  longPath[1050] = '/';
  std::string longName(1100, 'n');  // a short folder before a long name is a folder
  longName[2] = '/';
  // The rows depend on their order: a refused path must leave the folder set by the last accepted
  // one. The folder runs up to and including the last slash, so "a/b" gives "a/".
  struct Case {
    const char* path;
    int32_t rc;
    const char* folder;
  } cases[] = {{"/opt/mods/x.dll", 0, "/opt/mods/"}, {"x", 1002, "/opt/mods/"},
               {"/x", 1002, "/opt/mods/"},           {"nofolder.dll", 1002, "/opt/mods/"},
               {"a/b", 0, "a/"},                     {nullptr, 1002, "a/"},
               {longPath.c_str(), 1002, "a/"},       {longName.c_str(), 0, "nn/"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> r(32, 0);
    wrLe16(r.data(), 1);
    wrLe16(r.data() + 2, 32);
    // The record carries only the address, so the strings have to outlive the call; the long ones
    // are locals of the test for that reason.
    wrLe64(r.data() + 8, reinterpret_cast<uint64_t>(c.path));
    const std::string name = c.path ? std::string(c.path).substr(0, 20) : "null";
    EXPECT_EQ(submode(100, r), c.rc) << name;
    EXPECT_STREQ(job.moduleFolder, c.folder) << name;
  }
}

TEST_F(JobTest, SideFileCodeClosesFirst) {
  ASSERT_EQ(MOXC_modeset(0, 0x2), 0);
  const std::string path = jobTempPath("side.txt");
  std::vector<uint8_t> r(16, 0);
  wrLe16(r.data(), 1);
  wrLe16(r.data() + 2, 16);
  wrLe64(r.data() + 8, reinterpret_cast<uint64_t>(path.c_str()));
  ASSERT_EQ(submode(151, r), 0);
  TEXTOUTCTX* first = JOB_get().sideText;
  ASSERT_NE(first, nullptr);
  // The path is still in the record, so the null pointer below comes from the close and not from
  // an empty request.
  wrLe16(r.data() + 2, 12);  // a wrong header still closes the side file
  EXPECT_EQ(submode(151, r), 1002);
  EXPECT_EQ(JOB_get().sideText, nullptr);
  wrLe16(r.data() + 2, 16);
  // With a correct header, a zero path is accepted and leaves no side file open.
  wrLe64(r.data() + 8, 0);
  EXPECT_EQ(submode(151, r), 0);
  EXPECT_EQ(JOB_get().sideText, nullptr);
  std::remove(path.c_str());
}

// PDF/A-1b is refused while OCR of languages whose text layer it cannot carry is on.
TEST_F(JobTest, PdfaRefusedWithCjkOcr) {
  ASSERT_EQ(MOXC_modeset(0, 0x3), 0);
  ASSERT_EQ(MOXC_exopen(".pdf", 0x1, 0), 0);
  std::vector<uint8_t> r(24, 0);
  wrLe16(r.data(), 1);
  wrLe16(r.data() + 2, 24);
  wrLe32(r.data() + 4, 0x200);
  EXPECT_EQ(submode(150, r), 1002);
}
