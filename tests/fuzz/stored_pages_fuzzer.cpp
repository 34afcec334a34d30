// tests/fuzz/stored_pages_fuzzer.cpp: stored-page files from outside into MOXC_addimage, through
// the public header only. The file goes into a PDF in memory and into a stored-page file; both
// outputs must take or refuse it alike (a page refused by one and written by the other would be a
// page half-checked), and a stored-page file that the library wrote must read back whole.
#include "tests/fuzz/fuzz_common.h"

namespace {

inline constexpr size_t kMaxInputBytes = 1u << 20;

int32_t intoPdf(const std::string& mox) {
  return fuzz::intoPdf([&] { return MOXC_addimage(mox.c_str()); });
}

int32_t intoStoredPages(const std::string& mox, const std::string& out) {
  if (MOXC_modeset(0, 0) != 0 || MOXC_exopen(out.c_str(), 0, 0) != 0) std::abort();
  const int32_t added = MOXC_addimage(mox.c_str());
  const int32_t closed = MOXC_close(nullptr);
  return added != 0 ? added : closed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  static const std::string in = fuzz::tempFile(".mox"), out = fuzz::tempFile("-out.mox");
  if (!fuzz::writeFile(in, data, size)) return 0;
  const int32_t pdf = intoPdf(in);
  const int32_t stored = intoStoredPages(in, out);
  // A file without pages closes either output as "nothing written"; with pages both agree.
  const bool empty = pdf == -1915 || stored == -1001;
  if (!empty && (pdf == 0) != (stored == 0)) {
    std::fprintf(stderr, "PDF output %d, stored-page output %d\n", pdf, stored);
    std::abort();
  }
  if (stored == 0 && intoPdf(out) != 0) {
    std::fprintf(stderr, "a stored-page file written by the library does not read back\n");
    std::abort();
  }
  return 0;
}
