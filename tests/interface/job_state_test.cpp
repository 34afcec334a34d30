// tests/interface/job_state_test.cpp: the state table of the job exports walked from a fresh
// load, and the output lifecycle around it: targets, termoutput, close codes, error mapping.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "pdf/pdfw.h"
#include "interface/txo.h"
#include "interface/settings.h"
#include "job_fixture.h"
#include "platform/le.h"

namespace {

// One row of a call table. The rows run in order on the same job, so each call starts in the state
// the row before it left; inserting, removing or moving a row can change what the later rows must
// expect.
struct Step {
  const char* what;
  std::function<int32_t()> call;
  // Some rows add a comparison to the returned code, such as `+ (info != 0x80000000u)`, so that an
  // expected 0 needs both a successful call and the right output value.
  int32_t rc;
  uint32_t state;  // state after the call
};

// The buffer is static so that the returned pointer outlives the function. Each call rewrites the
// same little-endian fields: 1 at byte 0, 8 at byte 2 and 7 at byte 4.
SUBMODEREC* record98() {
  static uint8_t rec[8];
  wrLe16(rec, 1);
  wrLe16(rec + 2, 8);
  wrLe32(rec + 4, 7);
  return reinterpret_cast<SUBMODEREC*>(rec);
}

}  // namespace

TEST_F(JobTest, StateSweepFromFreshLoad) {
  // SetUp has already called changepath after its own reset; this second reset lets the table
  // begin with no job call before its first row.
  JOB_resetToLoaded();
  const std::string mox = jobTempPath("x.mox");
  const std::string pdfUpper = jobTempPath("x.PDF");
  const std::string xps = jobTempPath("a.xps");
  const std::string txt = jobTempPath("t.txt");
  // The lambdas capture these locals by reference, so they have to be declared before the table
  // and stay alive until its last row has run.
  uint32_t info = 0;
  uint64_t size = 0;
  uint8_t mem[256];
  // The expected states are 0 before a mode, 1 with a mode and nothing open, 2 for .mox, 3 for
  // PDF, 4 for a null path and 5 for text. Rows that differ only in option 0x8 show the raw code
  // beside the mapped one: closing a .mox without a page gives -1001, or -1915 with 0x8, and
  // opening .xps gives -1001 or -104.
  const std::vector<Step> steps = {
      {"getinfo before a mode", [&] { return MOXE_getinfo(0, &info); }, -1006, 0},
      {"setMOXTYPE before a mode", [] { return MOXC_setMOXTYPE(0); }, -1006, 0},
      {"open before a mode", [] { return MOXC_exopen(nullptr, 0, 0); }, -1006, 0},
      {"changeoption before a mode", [] { return MOXC_changeoption(0); }, -1006, 0},
      {"setoutputmem before a mode", [&] { return MOXC_setoutputmem(mem, sizeof mem); }, -1006, 0},
      {"termoutput before a mode", [&] { return MOXC_termoutput(&size, 0); }, -1006, 0},
      {"close before a mode", [] { return MOXC_close(nullptr); }, -1006, 0},
      {"exclose before a mode", [&] { return MOXC_exclose(&size); }, -1006, 0},
      {"getFileSize null before the state", [] { return MOXC_getFileSize(nullptr); }, -104, 0},
      {"getFileSize before a mode", [&] { return MOXC_getFileSize(&size); }, -1006, 0},
      {"PDFcreator before a mode", [] { return MOXC_PDFcreator("c", "p"); }, -1006, 0},
      {"submodeset 98 needs a mode", [] { return MOXC_submodeset(98, record98()); }, 1002, 0},
      {"changepath in any state", [] { return MOXC_changepath(kDoublesFolder.c_str()); }, 0, 0},
      {"modeset", [] { return MOXC_modeset(0, 0); }, 0, 1},
      {"getinfo language word", [&] { return MOXE_getinfo(1, &info) + (info != 0x80000000u); },
       0, 1},
      {"changeoption in state 1", [] { return MOXC_changeoption(0); }, -1006, 1},
      {"termoutput in state 1", [&] { return MOXC_termoutput(&size, 0); }, -1006, 1},
      {"setoutputfile in state 1", [&] { return MOXC_setoutputfile(pdfUpper.c_str()); }, -1006, 1},
      {"close in state 1", [] { return MOXC_close(nullptr); }, -1006, 1},
      {"submodeset 98 with a mode", [] { return MOXC_submodeset(98, record98()); }, 0, 1},
      {"open null path", [] { return MOXC_exopen(nullptr, 0x2, 0); }, 0, 4},
      {"open again", [] { return MOXC_exopen(nullptr, 0, 0); }, -1006, 4},
      {"getFileSize in state 4", [&] { return MOXC_getFileSize(&size) + (size != 0); }, 0, 4},
      {"setoutputmem in state 4", [&] { return MOXC_setoutputmem(mem, sizeof mem); }, -1006, 4},
      {"termoutput in state 4", [&] { return MOXC_termoutput(&size, 1); }, -1006, 4},
      {"changeoption narrows", [] { return MOXC_changeoption(0); }, 0, 4},
      {"changeoption widens", [] { return MOXC_changeoption(0x4); }, -104, 4},
      {"setMOXTYPE while open", [] { return MOXC_setMOXTYPE(2); }, 0, 4},
      {"crypt probe while open", [] { return MOXC_PDFcheckCryptoAPI(); }, -1006, 4},
      {"PDFpassword outside PDF", [] { return MOXC_PDFpassword(0, 0, "", ""); }, -1006, 4},
      {"close state 4", [] { return MOXC_close(nullptr); }, 0, 1},
      {"open x.mox", [&] { return MOXC_exopen(mox.c_str(), 0, 0); }, 0, 2},
      {"setoutputfile in state 2", [&] { return MOXC_setoutputfile(mox.c_str()); }, -1006, 2},
      {"termoutput in state 2", [&] { return MOXC_termoutput(&size, 0); }, -1006, 2},
      {"close mox without a page", [] { return MOXC_close(nullptr); }, -1001, 1},
      {"open x.mox raw errors", [&] { return MOXC_exopen(mox.c_str(), 0x8, 0); }, 0, 2},
      {"close mox raw", [] { return MOXC_close(nullptr); }, -1915, 1},
      {"open x.PDF", [&] { return MOXC_exopen(pdfUpper.c_str(), 0x2, 0); }, 0, 3},
      {"second target", [&] { return MOXC_setoutputmem(mem, sizeof mem); }, -1907, 3},
      {"rotation not given at open", [] { return MOXC_changeoption(0x102); }, -104, 3},
      {"thumbnail colour 2", [] { return MOXC_PDFthumbnail("x", 1, 1, 1, 2, 0); }, -1901, 3},
      {"close PDF without a page", [] { return MOXC_close(nullptr); }, -1915, 1},
      {"open .pdf", [] { return MOXC_exopen(".pdf", 0x100, 0); }, 0, 3},
      {"termoutput without target", [&] { return MOXC_termoutput(&size, 0); }, -1907, 3},
      {"finishing without target", [&] { return MOXC_termoutput(&size, 1); }, -1901, 3},
      {"setoutputmem size 0", [&] { return MOXC_setoutputmem(mem, 0); }, -1901, 3},
      {"setoutputmem", [&] { return MOXC_setoutputmem(mem, sizeof mem); }, 0, 3},
      {"termoutput ends target", [&] { return MOXC_termoutput(&size, 0); }, 0, 3},
      {"close .pdf without target", [] { return MOXC_close(nullptr); }, -1003, 1},
      {"open a.xps", [&] { return MOXC_exopen(xps.c_str(), 0, 0); }, -1001, 1},
      {"open a.xps raw errors", [&] { return MOXC_exopen(xps.c_str(), 0x8, 0); }, -104, 1},
      {"open abc", [] { return MOXC_exopen("abc", 0, 0); }, -104, 1},
      {"open four-letter extension", [] { return MOXC_exopen("x.pdfx", 0, 0); }, -104, 1},
      {"rotation outside PDF", [&] { return MOXC_exopen(mox.c_str(), 0x100, 0); }, -104, 1},
      {"open text without OCR language", [&] { return MOXC_exopen(txt.c_str(), 0x20, 0); }, 1001,
       5},
      {"changeoption flips 0x20", [] { return MOXC_changeoption(0); }, -104, 5},
      {"close text without a page", [] { return MOXC_close(nullptr); }, 1003, 1},
      {"crypt probe in state 1", [] { return MOXC_PDFcheckCryptoAPI(); }, 0, 1},
  };
  // The call has to come before the state check, since the state belongs to its result. EXPECT
  // lets the sweep go on after a mismatch, so one wrong transition can make the rows after it fail
  // too; look at the first failure.
  for (const Step& s : steps) {
    EXPECT_EQ(s.call(), s.rc) << s.what;
    EXPECT_EQ(JOB_state(), s.state) << s.what;
  }
  // a.xps is not removed because both attempts to open it are expected to fail.
  std::remove(mox.c_str());
  std::remove(pdfUpper.c_str());
  std::remove(txt.c_str());
}

// Text output: OCR stays on for as long as the output is open, and the warning of a close
// made by a mode setting reaches the host as the close's own would.
TEST_F(JobTest, TextOutputKeepsItsRecognitionAndItsCloseWarning) {
  const std::string txt = jobTempPath("keep.txt");
  // The text open passes 0x2 alone, yet changeoption(0x2) is refused and changeoption(0x1)
  // accepted: bit 0x1 counts as set for text and cannot be dropped. With PDF the same drop is
  // allowed. Where an empty text output is closed by a modeset that warns itself, the host gets
  // 1001 from the setting and not 1003 from the close.
  const std::vector<Step> steps = {
      {"modeset with a language", [] { return MOXC_modeset(0, 0x2); }, 0, 1},
      {"open text", [&] { return MOXC_exopen(txt.c_str(), 0x2, 0); }, 0, 5},
      {"changeoption drops OCR", [] { return MOXC_changeoption(0x2); }, -104, 5},
      {"changeoption drops deskew", [] { return MOXC_changeoption(0x1); }, 0, 5},
      {"modeset closes the empty text", [] { return MOXC_modeset(0, 0x2); }, 1003, 1},
      {"open text again", [&] { return MOXC_exopen(txt.c_str(), 0, 0); }, 0, 5},
      {"modeset with its own warning", [] { return MOXC_modeset(0, 0x1 | 0x8); }, 1001, 1},
      {"open an output that drops its pages", [] { return MOXC_exopen(nullptr, 0, 0); }, 0, 4},
      {"modeset closes it", [] { return MOXC_modeset(0, 0x2); }, 0, 1},
      {"open PDF with OCR asked", [] { return MOXC_exopen(".pdf", 0x1, 0); }, 0, 3},
      {"changeoption drops OCR outside text", [] { return MOXC_changeoption(0); }, 0, 3},
  };
  // The last row leaves a PDF output open in state 3, which TearDown closes.
  for (const Step& s : steps) {
    EXPECT_EQ(s.call(), s.rc) << s.what;
    EXPECT_EQ(JOB_state(), s.state) << s.what;
  }
  std::remove(txt.c_str());
}

// The type numbers equal the job states of the outputs that can be opened: 2, 3, 4 and 5. Matching
// ignores case and needs the dot, so "pdf" and "xpdf" give 0. A name that is only an extension
// counts as bare for .pdf and .txt, but not for .mox.
TEST_F(JobTest, OutputTypeFromName) {
  struct Case {
    const char* name;
    uint32_t type, bare;
  } cases[] = {{"a.pdf", 3, 0}, {"A.PdF", 3, 0}, {".pdf", 3, 1}, {".txt", 5, 1},
               {".mox", 2, 0},  {"b.xps", 6, 0}, {"pdf", 0, 0},  {"x.pdfx", 0, 0},
               {"xpdf", 0, 0},  {"a.doc", 0, 0}};
  for (const Case& c : cases) {
    // 9 is neither answer, so the check also proves that the function sets the flag when the name
    // has no known type.
    uint32_t bare = 9;
    EXPECT_EQ(JOB_outputTypeFromName(c.name, 0, &bare), c.type) << c.name;
    EXPECT_EQ(bare, c.bare) << c.name;
  }
  uint32_t bare = 9;
  EXPECT_EQ(JOB_outputTypeFromName(nullptr, 0, &bare), 4u);
  EXPECT_EQ(bare, 0u);
  // Option 0x10 marks the name as UTF-16. The second name guards against cutting characters to a
  // byte: U+0144 would become 0x44, the letter D, and "a.pDf" would pass as a PDF name.
  EXPECT_EQ(JOB_outputTypeFromName(u"\u00e9.PDF", 0x10, &bare), 3u);
  // A wide character above 0x7F is not a letter of any extension.
  EXPECT_EQ(JOB_outputTypeFromName(u"a.p\u0144f", 0x10, &bare), 0u);
}

TEST_F(JobTest, BareMoxNameIsAFile) {
  const std::string dir = ::testing::TempDir();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The name under test is relative, so the test moves to the temporary folder. The working
  // directory belongs to the whole process and is put back at the end for the tests that follow.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  EXPECT_EQ(MOXC_exopen(".mox", 0, 0), 0);
  FILE* f = std::fopen(".mox", "rb");
  // The file exists as soon as the open returns, before any page is written.
  EXPECT_NE(f, nullptr);
  if (f) std::fclose(f);
  MOXC_close(nullptr);
  std::remove(".mox");
  ASSERT_EQ(chdir(cwd), 0);
}

// A target that fails keeps the document: the writer context stays as it was.
TEST_F(JobTest, FailedTargetKeepsPdfContext) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_EQ(MOXC_exopen(".pdf", 0, 0), 0);
  // The pointer is kept so that the checks below can tell an untouched context from one that was
  // freed and built again.
  PDFWCTX* ctx = static_cast<PDFWCTX*>(JOB_get().context);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(MOXC_setoutputfile("/nonexistent-dir/out.pdf"), -1903);
  EXPECT_EQ(JOB_state(), 3u);
  EXPECT_EQ(JOB_get().context, ctx);
  EXPECT_EQ(ctx->pdfMinor, 3u);
  uint8_t mem[64];
  EXPECT_EQ(MOXC_setoutputmem(mem, sizeof mem), 0);
  // The path is as bad as before, but the answer is now -1907 instead of -1903: the check for a
  // target already set comes before the attempt to open the file.
  EXPECT_EQ(MOXC_setoutputfile("/nonexistent-dir/out.pdf"), -1907);
  EXPECT_EQ(ctx->sink.target, mem);
  // Starting at 1 shows that the call stores the 0 itself.
  uint64_t size = 1;
  EXPECT_EQ(MOXC_getFileSize(&size), 0);
  EXPECT_EQ(size, 0u);
}

// A mode setting that closes an output returns the close's error instead of dropping it.
TEST_F(JobTest, ModesetReportsFailedClose) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_EQ(MOXC_exopen(nullptr, 0, 0), 0);
  EXPECT_EQ(MOXC_modeset(0, 0), 0);  // state 4 closes without error
  const std::string mox = jobTempPath("modeset.mox");
  ASSERT_EQ(MOXC_exopen(mox.c_str(), 0, 0), 0);
  // The .mox output has no page, so its close fails with -1001 and modeset passes that on. The
  // output is gone all the same, and the job is back in state 1.
  EXPECT_EQ(MOXC_modeset(0, 0), -1001);
  EXPECT_EQ(JOB_state(), 1u);
  std::remove(mox.c_str());
}

TEST_F(JobTest, ModesetRestoresDefaults) {
  ASSERT_EQ(MOXC_modeset(2, 0), 0);
  // This is a reference to the live job, so the assignments below change it directly and the later
  // checks see what modeset wrote into it.
  JOBSTATE& job = JOB_get();
  job.settings.jpegQuality = 5;
  job.workSize = 1;
  job.smoothingMask = 0;
  // Mode 24 is refused, but the call still resets the job: the type goes from 2 to 0 and the
  // fields changed above return to their defaults. A caller cannot count on the earlier settings
  // after a refused modeset.
  EXPECT_EQ(MOXC_modeset(24, 0), -104);
  EXPECT_EQ(JOB_state(), 1u);
  uint32_t type = 9;
  EXPECT_EQ(MOXE_getinfo(0, &type), 0);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(job.settings.jpegQuality, 60u);
  EXPECT_EQ(job.settings.secondQuality, 30u);
  EXPECT_EQ(job.settings.colourLevel, 2u);
  EXPECT_EQ(job.settings.compressionMask, 7u);
  EXPECT_EQ(job.settings.flagsWord, 150u);
  EXPECT_EQ(job.workSize, 0xA00000u);
  EXPECT_EQ(job.smoothingMask, 7u);
  EXPECT_EQ(job.code99, -1);
  EXPECT_EQ(MOXE_getinfo(3, &type), -104);
  // A null output pointer is accepted and gives 0, whereas the unknown index 3 above is an error.
  EXPECT_EQ(MOXE_getinfo(0, nullptr), 0);
}

TEST_F(JobTest, OpenStoresOptionsAndAnalysisFlags) {
  ASSERT_EQ(MOXC_modeset(0, 0x2), 0);
  ASSERT_EQ(MOXC_exopen(nullptr, 0x2, 0x5), 0);
  JOBSTATE& job = JOB_get();
  EXPECT_EQ(job.settings.openFlags, 0x5u);
  EXPECT_EQ(JOB_currentOptions(), 0x2u);
  // Open flags 0x5 give 13: bits 1 and 4 from the flags, plus 8, which is present in each result
  // of this test.
  EXPECT_EQ(job.settings.analysisFlags, 8u + 4u + 1u);  // flags bit 2 asks for the edge image
  EXPECT_EQ(MOXC_close(nullptr), 0);
  // A close clears the options and open flags, so nothing of them carries over to the next open.
  EXPECT_EQ(JOB_currentOptions(), 0u);
  EXPECT_EQ(job.settings.openFlags, 0u);

  // A settings code 99 value wins over the open flags.
  uint8_t rec[8];
  // The value sits at byte 4 of the record; the second setting below rewrites only that field and
  // reuses the rest.
  wrLe16(rec, 1);
  wrLe16(rec + 2, 8);
  wrLe32(rec + 4, 1);
  ASSERT_EQ(MOXC_submodeset(99, reinterpret_cast<SUBMODEREC*>(rec)), 0);
  EXPECT_EQ(job.smoothingMask & 1u, 0u);
  ASSERT_EQ(MOXC_exopen(nullptr, 0, 0x4), 0);
  // Open flag 0x4 alone would give the 4 bit. The stored value 1 gives the 2 bit in its place, and
  // the value 2 set further down gives the 4 bit. Bit 0 of the smoothing mask follows along:
  // cleared by 1, set by 2.
  EXPECT_EQ(job.settings.analysisFlags, 8u + 2u);
  wrLe32(rec + 4, 2);  // with an output open it takes effect at once
  ASSERT_EQ(MOXC_submodeset(99, reinterpret_cast<SUBMODEREC*>(rec)), 0);
  EXPECT_EQ(job.settings.analysisFlags, 8u + 4u);
  EXPECT_EQ(job.smoothingMask & 1u, 1u);
}

TEST_F(JobTest, SimplifiedChineseRaisesPdfVersion) {
  ASSERT_EQ(MOXC_exmodeset(0, 0x4, 0), 0);
  ASSERT_EQ(MOXC_exopen(".pdf", 0, 0), 0);
  EXPECT_EQ(static_cast<PDFWCTX*>(JOB_get().context)->pdfMinor, 4u);
  MOXC_close(nullptr);
  // Same language as before, but 0x100 in the third argument keeps the minor version at 3.
  ASSERT_EQ(MOXC_exmodeset(0, 0x4, 0x100), 0);
  ASSERT_EQ(MOXC_exopen(".pdf", 0, 0), 0);
  EXPECT_EQ(static_cast<PDFWCTX*>(JOB_get().context)->pdfMinor, 3u);
}

TEST_F(JobTest, TextTargetsAndTermoutput) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  // The open returns a warning and not 0, yet the output is open and its context can be used.
  ASSERT_EQ(MOXC_exopen(".txt", 0x20, 0), JOB_WARN_LANGUAGE);
  TEXTOUTCTX* ctx = static_cast<TEXTOUTCTX*>(JOB_get().context);
  ASSERT_NE(ctx, nullptr);
  // Open option 0x20 arrives in the text context as bit 0x2.
  EXPECT_EQ(ctx->flags, 0x2u);
  EXPECT_EQ(MOXC_setoutputfile(nullptr), -1901);
  uint8_t mem[32];
  ASSERT_EQ(MOXC_setoutputmem(mem, sizeof mem), 0);
  EXPECT_EQ(MOXC_setoutputmem(mem, sizeof mem), -1907);
  // Writing to the sink directly gives the target a known size of 3 bytes without emitting a page,
  // which is why the closing calls below still warn that there is no text.
  ASSERT_EQ(SINK_write(&ctx->sink, "abc", 3), 0);
  uint64_t size = 0;
  EXPECT_EQ(MOXC_getFileSize(&size), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(MOXC_termoutput(&size, 0), 0);
  EXPECT_EQ(size, 3u);
  // Ending a target moves its 3 bytes into the running total; a further termoutput then has no
  // target to end and answers -1907.
  EXPECT_EQ(ctx->sink.earlier, 3u);
  EXPECT_EQ(MOXC_termoutput(&size, 0), -1907);
  ASSERT_EQ(MOXC_setoutputmem(mem, sizeof mem), 0);
  // The finishing flag clears the totals too, and reports that no page was written.
  EXPECT_EQ(MOXC_termoutput(&size, 1), JOB_WARN_NO_TEXT);
  EXPECT_EQ(ctx->sink.earlier, 0u);
  EXPECT_EQ(MOXC_close(nullptr), JOB_WARN_NO_TEXT);
}

// Builds a one-page record whose slot 2 holds a DAOF part of the given kind.
static std::vector<uint8_t> textRecord(uint32_t kind, uint32_t nextPage) {
  // The first page header is at 32 and its three 16-byte slots are at 48, 64 and 80, so the part
  // begins at 96 and the record is 112 bytes long. The tests below spoil single fields of this
  // layout.
  std::vector<uint8_t> r(96 + 16, 0);
  wrLe32(r.data(), 0x4D4F5800);
  wrLe32(r.data() + 4, 1);
  wrLe32(r.data() + 8, static_cast<uint32_t>(r.size()));
  wrLe32(r.data() + 16, 1);
  wrLe32(r.data() + 32, 3);
  wrLe32(r.data() + 36, nextPage);
  // Writes 0xFFFFFFFF into the type fields at 52 and 68, which marks slots 0 and 1 as empty.
  for (int i = 0; i < 2; ++i) wrLe32(r.data() + 48 + 16 * i + 4, 0xFFFFFFFFu);
  wrLe32(r.data() + 80, kind);
  wrLe32(r.data() + 84, 0);
  wrLe32(r.data() + 92, 96);
  wrLe32(r.data() + 96, 16);  // DAOF header: 16 bytes used, no record
  return r;
}

TEST_F(JobTest, TextPagesAreCountedAndBadChainsRefused) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  ASSERT_EQ(MOXC_exopen(".txt", 0, 0), JOB_WARN_LANGUAGE);
  std::vector<uint8_t> rec = textRecord(3, 0);
  EXPECT_EQ(JOB_emitPage(rec.data(), rec.size()), -1907);  // no target yet
  uint8_t mem[64];
  ASSERT_EQ(MOXC_setoutputmem(mem, sizeof mem), 0);
  EXPECT_EQ(JOB_emitPage(rec.data(), rec.size()), 0);
  TEXTOUTCTX* ctx = static_cast<TEXTOUTCTX*>(JOB_get().context);
  EXPECT_EQ(ctx->pages, 0u);  // its DAOF gave no text: not counted, so the close warns 1003
  // The page header itself is at 32, so following the chain without a check would never end.
  std::vector<uint8_t> loop = textRecord(3, 32);  // next page points back at itself
  EXPECT_EQ(JOB_emitPage(loop.data(), loop.size()), -1910);
  std::vector<uint8_t> past = textRecord(3, 0);
  wrLe32(past.data() + 92, 200);  // part outside the record
  EXPECT_EQ(JOB_emitPage(past.data(), past.size()), -1910);
  std::vector<uint8_t> longDaof = textRecord(3, 0);
  // The part starts at 96 of 112 bytes, which leaves 16; a claim of 17 is the smallest that
  // overruns.
  wrLe32(longDaof.data() + 96, 17);  // the DAOF claims a byte more than the record holds
  EXPECT_EQ(JOB_emitPage(longDaof.data(), longDaof.size()), -1910);
  std::vector<uint8_t> cut = textRecord(3, 0);
  // The buffer passed is 108 bytes while the record's own used field still says 112.
  EXPECT_EQ(JOB_emitPage(cut.data(), cut.size() - 4), -1910);  // used size beyond the buffer
  std::vector<uint8_t> image = textRecord(1, 0);  // not a DAOF part: passed over
  EXPECT_EQ(JOB_emitPage(image.data(), image.size()), 0);
  // The refused records did not close the output: the page before this was still accepted, and the
  // close answers as for any text output without text.
  EXPECT_EQ(MOXC_close(nullptr), JOB_WARN_NO_TEXT);  // no page gave text
}

// A record shorter than its first page header is refused by every output without a byte
// read past its end (the recognised-text flag looks at the page's slots first).
TEST_F(JobTest, RecordShorterThanItsPageHeaderIsRefused) {
  std::vector<uint8_t> rec(24);
  wrLe32(rec.data(), 0x4D4F5800);
  // The used size matches the 24-byte buffer, so the refusal has to come from the page header at
  // 32 being out of reach and not from a size mismatch.
  wrLe32(rec.data() + 8, static_cast<uint32_t>(rec.size()));
  wrLe32(rec.data() + 16, 1);
  const struct {
    const char* name;
    int32_t opened, emitted;
  } cases[] = {{".pdf", 0, -115}, {".txt", JOB_WARN_LANGUAGE, -1910}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
    ASSERT_EQ(MOXC_exopen(c.name, 0, 0), c.opened);
    uint8_t mem[64];
    // The target has to be set first; without one the text output would answer -1907 before
    // looking at the record.
    ASSERT_EQ(MOXC_setoutputmem(mem, sizeof mem), 0);
    EXPECT_EQ(JOB_emitPage(rec.data(), rec.size()), c.emitted);
    EXPECT_EQ(JOB_get().emittedText, 0u);
    MOXC_close(nullptr);
  }
}

TEST_F(JobTest, OutputErrorsCloseAndMap) {
  // Codes -500 and -1899 pass through and leave the PDF open. Codes -1903 and -1917 close it and
  // become -1003. Option 0x8 keeps the raw -1903, but the output is closed just the same.
  struct Case {
    uint32_t options;
    int32_t code, result;
    uint32_t state;
  } cases[] = {{0, -500, -500, 3},   {0, -1899, -1899, 3}, {0, -1903, -1003, 1},
               {0x8, -1903, -1903, 1}, {0, -1917, -1003, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
    ASSERT_EQ(MOXC_exopen(".pdf", c.options, 0), 0);
    EXPECT_EQ(JOB_mapOutputError(c.code), c.result) << c.code;
    EXPECT_EQ(JOB_state(), c.state) << c.code;
    if (JOB_state() != 1) MOXC_close(nullptr);
  }
  ASSERT_EQ(MOXC_exopen(nullptr, 0, 0), 0);
  // State 4 returns 0 even for a null record, while the same call with nothing open gives -2.
  EXPECT_EQ(JOB_emitPage(nullptr, 0), 0);  // state 4 drops pages
  MOXC_close(nullptr);
  EXPECT_EQ(JOB_emitPage(nullptr, 0), -2);
}

TEST_F(JobTest, ExcloseReportsSize) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  uint64_t size = 5;
  EXPECT_EQ(MOXC_exclose(&size), -1006);
  // The size is set to 0 even when the close is refused, so the caller's 5 does not survive.
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(MOXC_exopen(nullptr, 0, 0), 0);
  size = 5;
  EXPECT_EQ(MOXC_exclose(&size), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(JobTest, WideOutputNames) {
  ASSERT_EQ(MOXC_modeset(0, 0), 0);
  const std::string dir = ::testing::TempDir();
  // Copying byte by byte into UTF-16 is right only while the folder name is plain ASCII.
  std::u16string wide(dir.begin(), dir.end());
  wide += u"job_\u00e9t\u00e9.PDF";
  ASSERT_EQ(MOXC_exopen(wide.c_str(), 0x10, 0), 0);
  // These are the UTF-8 bytes of the wide name, U+00E9 being C3 A9; finding the file under them
  // shows how the name was converted.
  const std::string utf8 = dir + "job_\xC3\xA9t\xC3\xA9.PDF";
  FILE* f = std::fopen(utf8.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) std::fclose(f);
  MOXC_close(nullptr);
  std::remove(utf8.c_str());
  // The stored-page file takes byte-string names only.
  std::u16string mox(dir.begin(), dir.end());
  mox += u"job_wide.mox";
  EXPECT_EQ(MOXC_exopen(mox.c_str(), 0x10, 0), -1001);
  // 0x18 is the wide-name option with 0x8 added, so the raw -1901 shows in place of -1001.
  EXPECT_EQ(MOXC_exopen(mox.c_str(), 0x18, 0), -1901);
  EXPECT_EQ(JOB_state(), 1u);
}

// /dev/full takes buffered bytes and fails at the final flush, as a full disk does.
TEST_F(JobTest, FailedFinalFlushIsReported) {
  struct Case {
    uint32_t options;
    int32_t rc;
  } cases[] = {{0x20, -1007}, {0x28, -1903}};
  for (const Case& c : cases) {
    ASSERT_EQ(MOXC_modeset(0, 0), 0);
    ASSERT_EQ(MOXC_exopen(".txt", c.options, 0), JOB_WARN_LANGUAGE);
    ASSERT_EQ(MOXC_setoutputfile("/dev/full"), 0);
    TEXTOUTCTX* ctx = static_cast<TEXTOUTCTX*>(JOB_get().context);
    // The four bytes stay in the buffer and the write succeeds; the error appears only when the
    // close flushes them. The job still returns to state 1.
    ASSERT_EQ(SINK_write(&ctx->sink, "text", 4), 0);
    EXPECT_EQ(MOXC_close(nullptr), c.rc);
    EXPECT_EQ(JOB_state(), 1u);
  }
  // A mode setting that has to close such an output says so too.
  ASSERT_EQ(MOXC_exopen(".txt", 0x20, 0), JOB_WARN_LANGUAGE);
  ASSERT_EQ(MOXC_setoutputfile("/dev/full"), 0);
  ASSERT_EQ(SINK_write(&static_cast<TEXTOUTCTX*>(JOB_get().context)->sink, "text", 4), 0);
  EXPECT_EQ(MOXC_modeset(0, 0), -1007);
  // And a target ended with termoutput.
  ASSERT_EQ(MOXC_exopen(".txt", 0x20, 0), JOB_WARN_LANGUAGE);
  ASSERT_EQ(MOXC_setoutputfile("/dev/full"), 0);
  ASSERT_EQ(SINK_write(&static_cast<TEXTOUTCTX*>(JOB_get().context)->sink, "text", 4), 0);
  uint64_t written = 0;
  // Unlike close and modeset, termoutput gives the raw -1903 without option 0x8, and the text
  // output stays open in state 5 for TearDown to close.
  EXPECT_EQ(MOXC_termoutput(&written, 0), -1903);
  EXPECT_EQ(JOB_state(), 5u);
}
