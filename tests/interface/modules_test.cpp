// tests/interface/modules_test.cpp: loading and binding run-time modules (with the test doubles
// of modules/testdoubles), the module folder, the host folder, and the bindings of an open.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "interface/modules.h"
#include "job_fixture.h"

namespace {

// Order matters: slot i receives the address of entry i, so TD_Three belongs to slots[2], the one
// the first test calls expecting 3.
constexpr const char* kEntries[3] = {"TD_One", "TD_Two", "TD_Three"};

// The size handed over counts the terminator: "tdall.dll" has 9 characters, so 10 is passed, the
// same 10 that the direct calls below write out. In these tests 0 means bound, -1 that nothing was
// loaded or kept, and -2 that the module loaded but lacks an entry.
int32_t bind(const char* folder, const char* file, uint64_t* handle, void** slots) {
  return DLL_bindModule(folder, file, std::strlen(file) + 1, kEntries, 3, handle, slots);
}

// The result of mkdir is not examined, so a folder left by an earlier run is reused. Callers rely
// on it existing, since they want the module lookup to fail and not the folder itself.
std::string emptyFolder() {
  const std::string dir = ::testing::TempDir() + "job_empty_modules/";
  mkdir(dir.c_str(), 0700);
  return dir;
}

}  // namespace

TEST(Modules, BindAllEntriesAndUnload) {
  uint64_t handle = 0;
  void* slots[3] = {};
  ASSERT_EQ(bind(kDoublesFolder.c_str(), "tdall.dll", &handle, slots), 0);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(slots[2])(), 3);
  EXPECT_EQ(bind(kDoublesFolder.c_str(), "tdall.dll", &handle, slots), -1);  // slot in use
  // Unloading goes through the address of the handle so that it can be zeroed; that zero is what
  // turns a second unload into -1 and lets the same variable be bound again.
  EXPECT_EQ(DLL_unloadModule(&handle), 0);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(DLL_unloadModule(&handle), -1);
  EXPECT_EQ(DLL_unloadModule(nullptr), -1);
  EXPECT_EQ(bind(kDoublesFolder.c_str(), "tdall.dll", nullptr, slots), -1);
  // Without entries to bind the module is not kept.
  EXPECT_EQ(DLL_bindModule(kDoublesFolder.c_str(), "tdall.dll", 10, kEntries, 0, &handle, slots),
            -1);
  EXPECT_EQ(handle, 0u);
}

TEST(Modules, MissingEntriesUnloadAndKeepEarlierSlots) {
  uint64_t handle = 0;
  // The address of a local is merely a non-null value that no entry could have, so finding it
  // afterwards proves the slot of the missing entry was never written.
  void* sentinel = &handle;
  void* slots[3] = {nullptr, nullptr, sentinel};
  EXPECT_EQ(bind(kDoublesFolder.c_str(), "tdnothird.dll", &handle, slots), -2);
  EXPECT_EQ(handle, 0u);
  // Slots filled before the failure keep their addresses although the module has been let go, so
  // they may be compared here but not called.
  EXPECT_NE(slots[0], nullptr);
  EXPECT_NE(slots[1], nullptr);
  EXPECT_NE(slots[0], slots[1]);
  EXPECT_EQ(slots[2], sentinel);

  void* none[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(bind(kDoublesFolder.c_str(), "tdwrongname.dll", &handle, none), -2);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(none[0], nullptr);

  EXPECT_EQ(bind(kDoublesFolder.c_str(), "tdmissing.dll", &handle, none), -1);
  EXPECT_EQ(handle, 0u);
}

TEST(Modules, LoadUsesTheFolderOnly) {
  // The folder without its trailing '/' still works.
  std::string bare = kDoublesFolder.substr(0, kDoublesFolder.size() - 1);
  void* m = DLL_loadModule(bare.c_str(), "tdall.dll", 10);
  ASSERT_NE(m, nullptr);
  // Loading returns a pointer while unloading wants the address of a 64-bit handle, hence the cast
  // through a variable.
  uint64_t h = reinterpret_cast<uint64_t>(m);
  DLL_unloadModule(&h);

  // A library that the system search would find is not loaded when a folder is set.
  EXPECT_EQ(DLL_loadModule(kDoublesFolder.c_str(), "libm.so.6", 10), nullptr);
  // An empty folder name hands the search to the system, which shows the library can be found and
  // that the null above comes from the folder rule.
  void* system = DLL_loadModule("", "libm.so.6", 10);
  EXPECT_NE(system, nullptr);
  h = reinterpret_cast<uint64_t>(system);
  DLL_unloadModule(&h);

  // A path that does not fit 1,024 bytes fails rather than trying the bare name.
  std::string longFolder(1015, 'a');
  // 1,015 bytes of folder, a separator, 9 of name and the terminator make 1,026. The bare name
  // would have loaded, as just seen, so null proves there is no fallback.
  EXPECT_EQ(DLL_loadModule(longFolder.c_str(), "libm.so.6", 10), nullptr);
  EXPECT_EQ(DLL_loadModule(kDoublesFolder.c_str(), nullptr, 10), nullptr);
}

TEST(Modules, HostFolder) {
  char buf[64];
  EXPECT_EQ(DLL_folderOfExecutable("/opt/app/host", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/opt/app/");
  EXPECT_EQ(DLL_folderOfExecutable("host", buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  // The path has 13 characters and needs 14 bytes with its terminator. The folder alone would need
  // just 10, but the whole path has to fit.
  EXPECT_EQ(DLL_folderOfExecutable("/opt/app/host", buf, 13), -1);  // fills the buffer
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(DLL_folderOfExecutable("/opt/app/host", buf, 14), 0);
  EXPECT_EQ(DLL_hostFolder(nullptr, 10), -1);
  EXPECT_EQ(DLL_hostFolder(buf, 0), -1);

  char host[1024];
  ASSERT_EQ(DLL_hostFolder(host, sizeof host), 0);
  const size_t n = std::strlen(host);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(host[n - 1], '/');
  // The host is the running test program, so this holds only while it is built somewhere below a
  // folder called tests.
  EXPECT_NE(std::string(host).find("/tests/"), std::string::npos);
  EXPECT_EQ(DLL_hostFolder(host, 4), -1);
  EXPECT_STREQ(host, "");
}

// The language mask picks module and entry together. Bits that work alone can fail combined: 0x1
// and 0x4 each find a module, 0x5 finds none.
TEST(Modules, DirectionChoice) {
  struct Case {
    uint32_t languages, selector;
    // Null marks a mask that selects nothing; the entry is then not compared.
    const char* module;
    const char* entry;
  } cases[] = {
      {0x1, 0, "kvw47.dll", "RotSenseQuery_J"},       {0x3, 0, "kvw47.dll", "RotSenseQuery"},
      {0x4, 0, "kvw47cn.dll", "RotSenseQuery_CN"},    {0x6, 0x100, "kvw47ct.dll", "RotSenseQuery_CT"},
      {0x100002, 0, "kvw47kr.dll", "RotSenseQuery_KR"}, {0x18, 0, "kvw47.dll", "RotSenseQuery_E"},
      {0x8000000A, 0, "kvw47.dll", "RotSenseQuery_E"}, {0x5, 0, nullptr, nullptr},
      {0x9, 0, nullptr, nullptr},                     {0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    DLL_DIRECTION d = DLL_directionModule(c.languages, c.selector);
    if (!c.module) {
      EXPECT_EQ(d.module, nullptr) << std::hex << c.languages;
      continue;
    }
    ASSERT_NE(d.module, nullptr) << std::hex << c.languages;
    EXPECT_STREQ(d.module, c.module);
    EXPECT_STREQ(d.entry, c.entry);
  }
}

TEST_F(JobTest, OpenBindsAndCloseUnbindsDirection) {
  ASSERT_EQ(MOXC_modeset(0, 0x3), 0);
  ASSERT_EQ(MOXC_exopen(nullptr, 0x4, 0), 0);
  // A reference to the shared job state, so the checks after the close see the cleared fields
  // without fetching it again.
  JOBSTATE& job = JOB_get();
  EXPECT_NE(job.directionModule, 0u);
  EXPECT_NE(job.directionQuery, nullptr);
  EXPECT_EQ(MOXC_close(nullptr), 0);
  EXPECT_EQ(job.directionModule, 0u);
  EXPECT_EQ(job.directionQuery, nullptr);

  // Languages that select no recogniser.
  ASSERT_EQ(MOXC_modeset(0, 0x5), 1001);
  // The mode call answered 1001 for this mask, and the open is what fails; the state is 1
  // afterwards.
  EXPECT_EQ(MOXC_exopen(nullptr, 0x4, 0), -104);
  EXPECT_EQ(JOB_state(), 1u);
}

TEST_F(JobTest, MissingModuleFailsTheOpen) {
  const std::string empty = emptyFolder();
  ASSERT_EQ(MOXC_changepath(empty.c_str()), 0);
  ASSERT_EQ(MOXC_modeset(0, 0x3), 0);
  // Option 0x4 asks for the direction module and 0x1 below for the recognition engines; either one
  // missing gives -1008, and the state of 1 lets the second open follow without another mode call.
  EXPECT_EQ(MOXC_exopen(".pdf", 0x4, 0), -1008);
  EXPECT_EQ(JOB_state(), 1u);
  EXPECT_EQ(JOB_get().directionModule, 0u);
  EXPECT_EQ(MOXC_exopen(".pdf", 0x1, 0), -1008);
  EXPECT_EQ(JOB_state(), 1u);
  EXPECT_EQ(JOB_get().engine2.module, 0u);
  EXPECT_EQ(JOB_get().engine1.module, 0u);
  EXPECT_EQ(JOB_currentOptions(), 0u);
}

TEST_F(JobTest, OcrEnginesBindWithDictionary) {
  ASSERT_EQ(MOXC_modeset(0, 0x3), 0);  // Japanese and the basic Latin language: both engines
  ASSERT_EQ(MOXC_exopen(".pdf", 0x5, 0), 0);
  JOBSTATE& job = JOB_get();
  EXPECT_NE(job.directionModule, 0u);
  EXPECT_NE(job.engine1.module, 0u);
  EXPECT_NE(job.engine2.module, 0u);
  EXPECT_NE(job.engine1.dictionary, nullptr);
  for (void* f : job.engine2.functions) EXPECT_NE(f, nullptr);
  EXPECT_EQ(job.engine2.languageFlags, 0x80000003u);  // not text output: bit 31 set
  MOXC_close(nullptr);
  EXPECT_EQ(job.engine1.module, 0u);
  EXPECT_EQ(job.engine2.module, 0u);
  EXPECT_EQ(job.engine1.dictionary, nullptr);
  EXPECT_NE(job.engine1.functions[0], nullptr);  // the unbound stub

  // Text output asks the second engine for its plain result.
  const std::string txt = jobTempPath("ocr.txt");
  ASSERT_EQ(MOXC_modeset(0, 0x2), 0);
  // No option is set here: the .txt output alone brings in the second engine.
  ASSERT_EQ(MOXC_exopen(txt.c_str(), 0, 0), 0);
  // The mode was 0x2 but the engine sees 0x3, so the mask does not pass through unchanged.
  EXPECT_EQ(job.engine2.languageFlags, 0x00000003u);
  EXPECT_EQ(job.engine1.module, 0u);
  // No page was added, so the close reports that there is no text.
  EXPECT_EQ(MOXC_close(nullptr), JOB_WARN_NO_TEXT);
  std::remove(txt.c_str());
}

TEST_F(JobTest, MissingDictionaryFailsTheOpen) {
  ASSERT_EQ(MOXC_modeset(0, 0x6), 0);  // simplified Chinese: lexiccn.ocr is not there
  ASSERT_EQ(JOB_get().languages.code1, 3u);
  // A missing dictionary has its own code, -1004, apart from the -1008 of a missing module, and
  // leaves nothing bound.
  EXPECT_EQ(MOXC_exopen(".pdf", 0x1, 0), -1004);
  EXPECT_EQ(JOB_state(), 1u);
  EXPECT_EQ(JOB_get().engine1.module, 0u);
  EXPECT_EQ(JOB_get().engine2.module, 0u);
  EXPECT_EQ(JOB_get().directionModule, 0u);
}

TEST_F(JobTest, ModulePathExports) {
  EXPECT_EQ(MOXC_changepath(nullptr), -104);
  // With its terminator this takes 1,025 bytes; the 1,023 characters tried next take exactly 1,024
  // and are accepted.
  std::string tooLong(1024, 'a');
  EXPECT_EQ(MOXC_changepath(tooLong.c_str()), -104);
  EXPECT_EQ(MOXC_changepath(tooLong.substr(0, 1023).c_str()), 0);
  EXPECT_EQ(MOXC_changepath_wc(nullptr), -104);
  // 0xDC00 is the second half of a surrogate pair with no first half before it, so the text is not
  // valid UTF-16.
  const char16_t lone[] = {u'/', 0xDC00, 0};
  EXPECT_EQ(MOXC_changepath_wc(reinterpret_cast<const moxc_wchar*>(lone)), -104);
  // The 600 units would pass a limit on characters; the refusal shows that the converted bytes are
  // what is measured.
  std::u16string wideLong(600, u'\u00e9');  // 1,200 bytes in UTF-8
  EXPECT_EQ(MOXC_changepath_wc(reinterpret_cast<const moxc_wchar*>(wideLong.c_str())), -104);
  // Copying byte by byte into 16-bit units is right only while the folder name is plain ASCII.
  std::u16string wide(kDoublesFolder.begin(), kDoublesFolder.end());
  wide.pop_back();  // no trailing separator
  ASSERT_EQ(MOXC_changepath_wc(reinterpret_cast<const moxc_wchar*>(wide.c_str())), 0);
  EXPECT_EQ(std::string(JOB_get().moduleFolder) + "/", kDoublesFolder);
  ASSERT_EQ(MOXC_modeset(0, 0x3), 0);
  EXPECT_EQ(MOXC_exopen(nullptr, 0x4, 0), 0);
  EXPECT_NE(JOB_get().directionModule, 0u);
}

TEST_F(JobTest, ModesetFillsTheDefaultFolder) {
  // An empty path is accepted, and the mode call then puts the host folder in its place.
  ASSERT_EQ(MOXC_changepath(""), 0);
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  char host[1024];
  ASSERT_EQ(DLL_hostFolder(host, sizeof host), 0);
  EXPECT_STREQ(JOB_get().moduleFolder, host);
}

TEST_F(JobTest, CryptoProbe) {
  EXPECT_EQ(MOXC_PDFcheckCryptoAPI(), 0);  // state 0 with the doubles' folder
  ASSERT_EQ(MOXC_changepath(emptyFolder().c_str()), 0);
  // A folder without the module gives -1916, while the module in the refusing folder below gives
  // -1917.
  EXPECT_EQ(MOXC_PDFcheckCryptoAPI(), -1916);
  ASSERT_EQ(MOXC_changepath(kDoublesFolder.c_str()), 0);
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  EXPECT_EQ(MOXC_PDFcheckCryptoAPI(), 0);
  ASSERT_EQ(MOXC_changepath(MOXCV2_BINARY_DIR "/modules/refusing"), 0);
  EXPECT_EQ(MOXC_PDFcheckCryptoAPI(), -1917);
  ASSERT_EQ(MOXC_changepath(MOXCV2_BINARY_DIR "/modules"), 0);  // the real security module
  EXPECT_EQ(MOXC_PDFcheckCryptoAPI(), 0);
  ASSERT_EQ(MOXC_changepath(kDoublesFolder.c_str()), 0);
  ASSERT_EQ(MOXC_exopen(".pdf", 0, 0), 0);
  // With an output open the probe answers -1006, even though the folder is one that gave 0 before.
  EXPECT_EQ(MOXC_PDFcheckCryptoAPI(), -1006);
}
