// interface/exports_job.cpp: the C exports that drive the job through its states: module folder,
// mode, open, options, output targets, close, sizes, job information and the PDF-only calls.
// Each checks the state and its arguments and hands on to job.cpp, settings.cpp or the writer.
#include <cstring>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "pdf/pdfw.h"
#include "pdf/pdfw_doc.h"
#include "pdf/pdfw_page.h"
#include "interface/txo.h"
#include "interface/settings.h"
#include "interface/spfile.h"
#include "platform/le.h"
#include "platform/pcodepage.h"
#include "platform/ptime.h"

// The security module probe hands the module fixed passwords. They protect nothing (the crypt
// context is released at once and no document is written), so constants are right here; they
// must never be used for a real document.
inline constexpr char CRYPT_PROBE_PASSWORD1[] = "rwes";
inline constexpr char CRYPT_PROBE_PASSWORD2[] = "tkmp";

// The open outputs form one numeric range of states. An output type becomes the job state itself
// when MOXC_exopen succeeds, so a new output state must be numbered inside this range to be
// accepted here.
static bool outputOpen(uint32_t s) { return s >= JOB_STATE_STORED_PAGES && s <= JOB_STATE_TEXT; }

// An empty stored folder means that none was set. One given through MOXC_changepath is kept, and
// setting an empty string lets the default come back at the next mode setting.
static void fillDefaultFolder(JOBSTATE& job) {
  if (job.moduleFolder[0] == 0) DLL_hostFolder(job.moduleFolder, JOB_FOLDER_BYTES);
}

// Accepted in any job state: only the stored folder changes, and it is read by the calls that bind
// modules afterwards.
extern "C" MOXCV2_API int32_t MOXC_changepath(const char* folder) {
  if (!folder) return JOB_ERR_ARGUMENT;
  // The bounded count equals JOB_FOLDER_BYTES when no terminator is found in time, and that is
  // refused. The copy of n + 1 bytes therefore includes the terminator and fits.
  const size_t n = strnlen(folder, JOB_FOLDER_BYTES);
  if (n >= JOB_FOLDER_BYTES) return JOB_ERR_ARGUMENT;
  std::memcpy(JOB_get().moduleFolder, folder, n + 1);
  return 0;
}

extern "C" MOXCV2_API int32_t MOXC_changepath_wc(const moxc_wchar* folder) {
  if (!folder) return JOB_ERR_ARGUMENT;
  const char16_t* wide = reinterpret_cast<const char16_t*>(folder);
  // Converting into a local buffer leaves the stored folder as it was when the conversion fails.
  char buffer[JOB_FOLDER_BYTES];
  size_t n = 0;
  if (PF_utf16ToUtf8(wide, PF_strlen16(wide), buffer, sizeof buffer, &n) != PF_CONV_OK)
    return JOB_ERR_ARGUMENT;
  // A result filling the whole buffer is refused, since the terminator below would land one byte
  // past its end.
  if (n >= JOB_FOLDER_BYTES) return JOB_ERR_ARGUMENT;
  buffer[n] = 0;
  return MOXC_changepath(buffer);
}

// Any open output is closed first, then the job is set up afresh. The state becomes MODE_SET
// before languages and type are checked, so a refusal of either still leaves the job in that
// state.
extern "C" MOXCV2_API int32_t MOXC_exmodeset(uint32_t type, uint32_t languages, uint32_t selector) {
  JOBSTATE& job = JOB_get();
  // A failed close of the open output is the host's only news that its document is lost.
  int32_t closed = 0;
  if (outputOpen(job.state)) closed = JOB_closeOutput(nullptr, nullptr);
  job.state = JOB_STATE_LOADED;
  fillDefaultFolder(job);
  SET_defaults(job);
  job.state = JOB_STATE_MODE_SET;
  job.outputType = 0;
  int32_t rc = LANG_setLanguages(languages, selector);
  // A refused type replaces whatever the language setting returned.
  if (SET_outputType(job, type) != 0) rc = JOB_ERR_ARGUMENT;
  // Nor is a warning of that close (a text output or side text file left without text) lost,
  // unless the mode setting has news of its own.
  if (closed < 0 || rc == 0) return closed;
  // Reached only when the close did not fail and rc is nonzero, so a positive warning from the
  // close gives way to rc.
  return rc;
}

extern "C" MOXCV2_API int32_t MOXC_modeset(uint32_t type, uint32_t languages) {
  return MOXC_exmodeset(type, languages, 0);
}

// Takes back what a failing MOXC_exopen has bound and stored, without touching the state, so the
// host can try another open. The query pointer is cleared because it leads into the unloaded
// module. The analysis flags stay, since the next open computes them anew.
static void unbindAll(JOBSTATE& job) {
  DLL_unbindOcrEngines(&job.engine1, &job.engine2);
  DLL_unloadModule(&job.directionModule);
  job.directionQuery = nullptr;
  job.openOptions = 0;
  job.settings.options = 0;
  job.settings.openFlags = 0;
  job.textOpen = 0;
}

// Two copies of the options are kept: openOptions is the limit granted at the open,
// settings.options the current choice that MOXC_changeoption may narrow.
static void storeOpenOptions(JOBSTATE& job, uint32_t options, uint32_t flags) {
  job.openOptions = options;
  job.settings.options = options;
  job.settings.openFlags = flags;
  // A code99 other than -1 overrides the host's flag; otherwise flag value 4 is moved down to
  // value 2. With code99 at -1 and flags 5, choice is 2 and the analysis word 8 + 4 + 1 = 13; with
  // code99 at 1 it is 8 + 2 + 1 = 11.
  const uint32_t choice = job.code99 != -1 ? static_cast<uint32_t>(job.code99) : (flags >> 1) & 2;
  uint32_t analysis = 8;
  if (choice & 1) analysis += 2;
  if (choice & 2) analysis += 4;
  if (flags & 1) analysis += 1;
  job.settings.analysisFlags = analysis;
}

// Settles type and options first, then binds modules, then opens the output. The state moves on
// only after all of these succeed, so after an error the job is still in MODE_SET.
extern "C" MOXCV2_API int32_t MOXC_exopen(const void* path, uint32_t options, uint32_t flags) {
  JOBSTATE& job = JOB_get();
  if (job.state != JOB_STATE_MODE_SET) return JOB_ERR_STATE;
  uint32_t bare = 0;
  const uint32_t type = JOB_outputTypeFromName(path, options, &bare);
  if (type == 0 || type == 1) return JOB_ERR_ARGUMENT;
  if ((options & JOB_OPT_PDF_ROTATION) && type != JOB_STATE_PDF) return JOB_ERR_ARGUMENT;
  if (type == JOB_STATE_TEXT) options |= JOB_OPT_OCR;
  int32_t warning = 0;
  const uint32_t lw = job.languages.languageWord;
  // Without any language bit beside the OCR-off bit, recognition and direction detection are
  // dropped and the open goes on, reporting a warning instead of an error.
  if ((lw & ~JOB_LANG_OCR_OFF) == 0 && (options & (JOB_OPT_OCR | JOB_OPT_DIRECTION))) {
    options &= ~(JOB_OPT_OCR | JOB_OPT_DIRECTION);
    warning = JOB_WARN_LANGUAGE;
  }
  // Bound before any option is stored, so a failure here can return directly, whereas the later
  // ones go through unbindAll.
  if (options & JOB_OPT_DIRECTION) {
    const int32_t rc = DLL_bindDirection(job.moduleFolder, lw, job.languages.selector,
                                         &job.directionModule, &job.directionQuery);
    if (rc != 0) return rc;
  }
  storeOpenOptions(job, options, flags);
  // Set ahead of the engine binding, which takes it as an argument.
  job.textOpen = type == JOB_STATE_TEXT;
  if (options & JOB_OPT_OCR) {
    const int32_t rc = DLL_bindOcrEngines(job.moduleFolder, job.languages.code1,
                                          job.languages.code2, job.textOpen != 0, &job.engine1,
                                          &job.engine2);
    if (rc != 0) {
      unbindAll(job);
      return rc;
    }
  }
  // A bare type name carries no file, so the output is opened with a null path.
  const int32_t rc = JOB_openOutput(bare ? nullptr : path, type, options, lw);
  if (rc != 0) {
    unbindAll(job);
    return rc;
  }
  job.state = type;
  return warning;
}

extern "C" MOXCV2_API int32_t MOXC_open(const void* path) {
  // The flags are 0, so unless code99 is set the analysis word is the plain 8.
  const uint32_t options = (JOB_get().languages.languageWord & JOB_LANG_OCR_OFF) ? 0 : 1;
  return MOXC_exopen(path, options, 0);
}

extern "C" MOXCV2_API int32_t MOXC_changeoption(uint32_t options) {
  JOBSTATE& job = JOB_get();
  if (!outputOpen(job.state)) return JOB_ERR_STATE;
  // Options can be narrowed but not widened beyond those of the open, because modules are bound
  // only there. Opened with 5, a change to 1 passes and one to 3 fails; going back from 1 to 5
  // passes too, as the test is against openOptions.
  if (options & ~job.openOptions) return JOB_ERR_ARGUMENT;
  // Text output recognises every page (the open forced OCR on): without it each page would
  // be taken and add nothing to the file.
  const uint32_t fixed = JOB_OPT_WIDE_NAMES | JOB_OPT_UNICODE |
                         (job.state == JOB_STATE_TEXT ? JOB_OPT_OCR : 0u);
  // The exclusive or leaves the bits that differ from the current options, so a fixed bit can be
  // neither set nor cleared.
  if ((options ^ job.settings.options) & fixed) return JOB_ERR_ARGUMENT;
  if ((options & JOB_OPT_PDF_ROTATION) && job.state != JOB_STATE_PDF) return JOB_ERR_ARGUMENT;
  job.settings.options = options;
  return 0;
}

// A new target of the PDF or text output; on failure the document goes on and waits for a
// target that works.
static int32_t setTarget(const void* pathOrBuffer, uint64_t capacity) {
  JOBSTATE& job = JOB_get();
  if (job.state != JOB_STATE_PDF && job.state != JOB_STATE_TEXT) return JOB_ERR_STATE;
  if (!job.context) return -1901;
  const uint8_t wide = (job.settings.options & JOB_OPT_WIDE_NAMES) ? 1 : 0;
  if (job.state == JOB_STATE_PDF) {
    PDFWCTX* ctx = static_cast<PDFWCTX*>(job.context);
    // Read before the new target is set: both counters at zero mean that the document has no
    // output yet, as opposed to one going on in a further target.
    const bool fresh = ctx->sink.earlier == 0 && ctx->sink.current == 0;
    const int32_t rc = SINK_setTarget(&ctx->sink, pathOrBuffer, capacity, wide);
    if (rc != 0) return rc;
    if (rdLe32(ctx->crypt + CRYPT_OFF_MODE) == 0 && fresh) ctx->creationTime = static_cast<uint64_t>(PF_now());
    return 0;
  }
  TEXTOUTCTX* ctx = static_cast<TEXTOUTCTX*>(job.context);
  const bool fresh = ctx->sink.earlier == 0 && ctx->sink.current == 0;
  const int32_t rc = SINK_setTarget(&ctx->sink, pathOrBuffer, capacity, wide);
  if (rc != 0) return rc;
  // A continued text keeps its page count, which termText uses to decide on its no-text warning.
  if (fresh) ctx->pages = 0;
  return 0;
}

// Capacity 0 marks the argument as a file name, which is why MOXC_setoutputmem refuses a buffer of
// that size.
extern "C" MOXCV2_API int32_t MOXC_setoutputfile(const void* path) { return setTarget(path, 0); }

extern "C" MOXCV2_API int32_t MOXC_setoutputmem(void* buffer, uint64_t capacity) {
  const uint32_t s = JOB_state();
  if (s != JOB_STATE_PDF && s != JOB_STATE_TEXT) return JOB_ERR_STATE;
  if (capacity == 0) return -1901;
  return setTarget(buffer, capacity);
}

// Ends the PDF target; with the finishing flag the document is finished and a new one begins.
static int32_t termPdf(PDFWCTX* ctx, uint64_t* written, uint32_t flags) {
  // Without the finishing flag only the target ends; the document stays open and can go on in the
  // next target.
  if (!(flags & 1)) {
    if (!ctx->sink.target) return -1907;
    // The count is taken before the target is ended.
    if (written) *written = ctx->sink.current;
    return SINK_endTarget(&ctx->sink);
  }
  if (!ctx->sink.target) return -1901;
  if (ctx->thumbnailId != 0) return -1907;
  const int32_t rc = PDFW_finishDocument(ctx);
  // A failed finish returns with the target and context still in place.
  if (rc != 0) return rc;
  if (written) *written = ctx->sink.current;
  // Ending the target here keeps the result of its close, which the release would drop.
  const int32_t closed = SINK_endTarget(&ctx->sink);
  // Carried over by hand, since the context is released and initialised again for the next
  // document.
  const uint32_t writerFlags = ctx->flags;
  const uint16_t minor = ctx->pdfMinor;
  PDFW_releaseContext(ctx);
  PDFW_initContext(ctx, writerFlags);
  ctx->pdfMinor = minor;
  return closed;
}

static int32_t termText(TEXTOUTCTX* ctx, uint64_t* written, uint32_t flags) {
  if (!ctx->sink.target) return -1907;
  if (written) *written = ctx->sink.current;
  const int32_t rc = SINK_endTarget(&ctx->sink);
  if (!(flags & 1)) return rc;
  // Cleared even when ending the target failed. The zero counters make setTarget treat the next
  // target as fresh and restart the page count.
  std::memset(&ctx->sink, 0, sizeof ctx->sink);  // the next target starts a new text file
  if (rc != 0) return rc;
  return ctx->pages == 0 ? JOB_WARN_NO_TEXT : 0;
}

extern "C" MOXCV2_API int32_t MOXC_termoutput(uint64_t* written, uint32_t flags) {
  JOBSTATE& job = JOB_get();
  if (job.state != JOB_STATE_PDF && job.state != JOB_STATE_TEXT) return JOB_ERR_STATE;
  // Zeroed once the state is accepted, so later errors that set no count report 0 bytes.
  if (written) *written = 0;
  if (!job.context) return -1901;
  if (job.state == JOB_STATE_PDF) return termPdf(static_cast<PDFWCTX*>(job.context), written, flags);
  return termText(static_cast<TEXTOUTCTX*>(job.context), written, flags);
}

extern "C" MOXCV2_API int32_t MOXC_exclose(uint64_t* size) {
  if (size) *size = 0;
  if (!outputOpen(JOB_state())) return JOB_ERR_STATE;
  const int32_t rc = JOB_closeOutput(nullptr, size);
  // The close may have stored a size before it failed, so it is cleared again.
  if (rc < 0 && size) *size = 0;
  return rc;
}

extern "C" MOXCV2_API int32_t MOXC_close(void* reserved) {
  if (!outputOpen(JOB_state())) return JOB_ERR_STATE;
  return JOB_closeOutput(reserved, nullptr);
}

extern "C" MOXCV2_API int32_t MOXC_getFileSize(uint64_t* size) {
  if (!size) return JOB_ERR_ARGUMENT;
  *size = 0;
  JOBSTATE& job = JOB_get();
  switch (job.state) {
    case JOB_STATE_STORED_PAGES:
      if (!job.context) return JOB_ERR_STATE;
      *size = rdLe32(static_cast<SPFCTX*>(job.context)->head + 8);
      return 0;
    case JOB_STATE_PDF:
      if (!job.context) return JOB_ERR_STATE;
      *size = static_cast<PDFWCTX*>(job.context)->sink.current;
      return 0;
    case JOB_STATE_TEXT:
      if (!job.context) return JOB_ERR_STATE;
      *size = static_cast<TEXTOUTCTX*>(job.context)->sink.current;
      return 0;
    // Dropped output has no bytes to count, so the zero set above is the answer.
    case JOB_STATE_DROP: return 0;
    default: return JOB_ERR_STATE;
  }
}

extern "C" MOXCV2_API int32_t MOXE_getinfo(uint32_t which, uint32_t* out) {
  JOBSTATE& job = JOB_get();
  if (job.state < JOB_STATE_MODE_SET || job.state > JOB_STATE_TEXT) return JOB_ERR_STATE;
  // A null out succeeds whatever the selector, so the call can serve as a plain state check.
  if (!out) return 0;
  switch (which) {
    case 0: *out = job.outputType; return 0;
    case 1: *out = job.languages.languageWord; return 0;
    case 2: *out = job.languages.selector; return 0;
    default: return JOB_ERR_ARGUMENT;
  }
}

extern "C" MOXCV2_API int32_t MOXC_PDFpassword(uint32_t mode, uint32_t permissions,
                                               const char* password1, const char* password2) {
  if (JOB_state() != JOB_STATE_PDF) return JOB_ERR_STATE;
  JOBSTATE& job = JOB_get();
  const int32_t rc = PDFW_setupEncryption(static_cast<PDFWCTX*>(job.context), job.moduleFolder,
                                          mode, permissions, password1, password2);
  // The code that MOXC_PDFcheckCryptoAPI returns as it is for a module that cannot be bound is
  // translated here.
  return rc == -1916 ? JOB_ERR_MODULE : rc;
}

extern "C" MOXCV2_API int32_t MOXC_PDFcreator(const void* creator, const void* producer) {
  if (JOB_state() != JOB_STATE_PDF) return JOB_ERR_STATE;
  DOCINFOREC info{0, static_cast<const char*>(creator), static_cast<const char*>(producer)};
  return PDFW_setDocInfo(static_cast<PDFWCTX*>(JOB_get().context), &info);
}

extern "C" MOXCV2_API int32_t MOXC_PDFthumbnail(const void* data, uint64_t length, uint32_t width,
                                                uint32_t height, uint32_t colour, uint32_t jpeg) {
  JOBSTATE& job = JOB_get();
  if (job.state != JOB_STATE_PDF) return JOB_ERR_STATE;
  if (colour > 1 || jpeg > 1) return -1901;
  if (!job.context) return -1901;
  // The writer counts a thumbnail's bytes in 32 bits; a longer one must not be cut silently.
  if (length > 0xFFFFFFFFu) return -1901;
  // The two switches become bits per pixel and a coding number: colour 1 with jpeg 0 passes 24 and
  // 0.
  return PDFW_writeThumbnail(static_cast<PDFWCTX*>(job.context),
                             static_cast<const uint8_t*>(data), static_cast<uint32_t>(length),
                             width, height, colour ? 24 : 8, jpeg ? 3 : 0);
}

extern "C" MOXCV2_API int32_t MOXC_PDFcheckCryptoAPI(void) {
  JOBSTATE& job = JOB_get();
  if (job.state > JOB_STATE_MODE_SET) return JOB_ERR_STATE;
  // In MODE_SET the folder was already filled by the mode setting.
  if (job.state == JOB_STATE_LOADED) fillDefaultFolder(job);
  uint64_t module = 0;
  void* entries[3] = {};
  const uint64_t nameBytes = std::strlen(DLL_SECURITY_MODULE) + 1;
  if (DLL_bindModule(job.moduleFolder, DLL_SECURITY_MODULE, nameBytes, DLL_SECURITY_ENTRIES, 3,
                     &module, entries) != 0)
    return -1916;
  uint8_t params[CRYPT_PARAMS_BYTES] = {};
  wrLe32(params + CRYPT_OFF_TIME, static_cast<uint32_t>(PF_now()));
  std::memcpy(params + CRYPT_OFF_USER, CRYPT_PROBE_PASSWORD1, sizeof CRYPT_PROBE_PASSWORD1);
  std::memcpy(params + CRYPT_OFF_OWNER, CRYPT_PROBE_PASSWORD2, sizeof CRYPT_PROBE_PASSWORD2);
  wrLe32(params + CRYPT_OFF_MODE, 2);
  wrLe32(params + CRYPT_OFF_PERMS, 0xFFFFFFFFu);
  alignas(16) uint8_t cryptContext[CRYPT_CONTEXT_BYTES] = {};
  int32_t rc = 0;
  // The context is released only if it was created, and before the module holding the release
  // function is unloaded.
  if (reinterpret_cast<PDFW_CRYPT_CREATE>(entries[0])(cryptContext, params) != 0) rc = -1917;
  else reinterpret_cast<PDFW_CRYPT_RELEASE>(entries[2])(cryptContext);
  DLL_unloadModule(&module);
  return rc;
}
