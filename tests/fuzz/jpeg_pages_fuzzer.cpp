// tests/fuzz/jpeg_pages_fuzzer.cpp: JPEG files and streams from outside into MOXC_addJPEGstream
// and MOXC_addimage, through the public header only: kept as they are in a plain PDF, and decoded
// (a fixed turn needs the pixels). Whatever the library takes on either road, libjpeg (the peer
// every PDF reader stands on) must decode without a fatal error, and every PDF that it reports
// written passes qpdf --check, which reads the kept JPEG's data too.
#include "tests/fuzz/fuzz_common.h"
#include "tests/support/libjpeg_verdict.h"

namespace {

inline constexpr size_t kMaxInputBytes = 1u << 18;
inline constexpr uint64_t kMaxDecodePixels = 1u << 22;  // larger frames only go the keep road
inline constexpr uint32_t kOptionTurn90 = 0x200;

// Frame size from the first SOFn in front of the first scan; 0 when there is none.
uint64_t framePixels(const uint8_t* d, size_t n) {
  for (size_t p = 2; p + 9 <= n && d[p] == 0xFF;) {
    const uint32_t m = d[p + 1], len = static_cast<uint32_t>(d[p + 2]) << 8 | d[p + 3];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
      return static_cast<uint64_t>(d[p + 5] << 8 | d[p + 6]) * (d[p + 7] << 8 | d[p + 8]);
    if (m == 0xDA || len < 2) return 0;
    p += 2 + len;
  }
  return 0;
}

int32_t addStream(const uint8_t* data, size_t size, uint32_t options) {
  return fuzz::intoPdf([&] { return MOXC_addJPEGstream(data, size); }, 0, options);
}

int32_t addFile(const std::string& path) {
  return fuzz::intoPdf([&] { return MOXC_addimage(path.c_str()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInputBytes) return 0;
  static const std::string path = fuzz::tempFile(".jpg");
  if (!fuzz::writeFile(path, data, size)) return 0;
  const int32_t kept = addStream(data, size, 0);
  const int32_t keptFile = addFile(path);
  const uint64_t pixels = framePixels(data, size);
  const int32_t decoded = pixels && pixels <= kMaxDecodePixels ? addStream(data, size, kOptionTurn90) : -1;
  if (kept != keptFile) {
    std::fprintf(stderr, "stream %d, file %d\n", kept, keptFile);
    std::abort();
  }
  if (kept != 0 && decoded != 0) return 0;
  const libjpegpeer::Verdict v = libjpegpeer::judge(data, size, ~0ull);
  if (v.fatal) {
    std::fprintf(stderr, "taken (kept %d, decoded %d) but libjpeg: %s\n", kept, decoded, v.message.c_str());
    std::abort();
  }
  return 0;
}
