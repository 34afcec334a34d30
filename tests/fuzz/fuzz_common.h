// tests/fuzz/fuzz_common.h: what the public-interface harnesses share: a job with its PDF output
// in memory, the input as a file when an export takes a path, and qpdf --check on every PDF the
// library reports as written. A harness finds a fault by crashing (the sanitizers) or by abort()
// on a broken promise.
#pragma once
#include <unistd.h>

#include <qpdf/qpdfjob-c.h>
#include <qpdf/qpdflogger-c.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/moxcv2.h"

namespace fuzz {

inline constexpr uint64_t kPdfCapacity = 4u << 20;

// A file of this process under $TMPDIR (run_fuzzer.sh points it at the run's own folder).
inline std::string tempFile(const char* extension) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/moxcv2_fuzz_" + std::to_string(getpid()) +
         extension;
}

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A PDF that the library reported as written must pass qpdf --check (run in-process through
// qpdf's C job interface, without a warning); a failure aborts with qpdf's report, so libFuzzer
// keeps the input.
inline int appendReport(const char* data, size_t len, void* report) {
  static_cast<std::string*>(report)->append(data, len);
  return 0;
}

inline void checkPdf(const uint8_t* pdf, uint64_t size) {
  static const std::string path = tempFile(".pdf");
  if (!writeFile(path, pdf, size)) return;
  std::string report;
  qpdflogger_handle logger = qpdflogger_create();
  qpdflogger_set_info(logger, qpdf_log_dest_custom, appendReport, &report);
  qpdflogger_set_warn(logger, qpdf_log_dest_custom, appendReport, &report);
  qpdflogger_set_error(logger, qpdf_log_dest_custom, appendReport, &report);
  qpdfjob_handle job = qpdfjob_init();
  qpdfjob_set_logger(job, logger);
  const char* argv[] = {"qpdf", "--check", path.c_str(), nullptr};
  int code = qpdfjob_initialize_from_argv(job, argv);
  if (code == 0) code = qpdfjob_run(job);
  qpdfjob_cleanup(&job);
  qpdflogger_cleanup(&logger);
  if (code != 0) {
    std::fprintf(stderr, "a PDF reported as written fails qpdf --check (%d):\n%s\n", code,
                 report.c_str());
    std::abort();
  }
}

// A job whose PDF goes into memory (one buffer for the process); the document is kept when the
// close reports it written.
class PdfJob {
 public:
  explicit PdfJob(uint32_t type = 0, uint32_t options = 0) {
    ok_ = MOXC_modeset(type, 0) == 0 && MOXC_exopen(".pdf", options, 0) == 0 &&
          MOXC_setoutputmem(buffer(), kPdfCapacity) == 0;
  }
  bool ok() const { return ok_; }
  // Closes; a close reported as a success after pages reported as added keeps the PDF.
  int32_t close(bool pagesAdded) {
    uint64_t size = 0;
    const int32_t rc = MOXC_exclose(&size);
    if (rc == 0 && pagesAdded) checkPdf(buffer(), size);
    return rc;
  }

 private:
  static uint8_t* buffer() {
    static std::vector<uint8_t> b(kPdfCapacity);
    return b.data();
  }
  bool ok_ = false;
};

// Runs add() (which adds pages) on a new PDF job and closes it: add()'s status when it failed,
// else the close's; *closed (when given) gets the close's status.
template <typename Add>
int32_t intoPdf(Add add, uint32_t type = 0, uint32_t options = 0, int32_t* closed = nullptr) {
  PdfJob job(type, options);
  if (!job.ok()) std::abort();
  const int32_t added = add();
  const int32_t rc = job.close(added == 0);
  if (closed) *closed = rc;
  return added != 0 ? added : rc;
}

}  // namespace fuzz
