// tests/fuzz/jpeg_pages_fuzzer.cpp: JPEG files and streams from outside into MOXC_addJPEGstream
// and MOXC_addimage, through the public header only: kept as they are in a plain PDF, and decoded
// (a fixed turn needs the pixels). Whatever the library takes on either road, libjpeg (the peer
// every PDF reader stands on) must decode without a fatal error, and what it keeps as it is
// without a warning either.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "tests/fuzz/fuzz_common.h"

namespace {

inline constexpr size_t kMaxInputBytes = 1u << 18;
inline constexpr uint64_t kMaxDecodePixels = 1u << 22;  // larger frames only go the keep road
inline constexpr uint32_t kOptionTurn90 = 0x200;

struct Trap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  int warnings = 0;
};
void trapError(j_common_ptr cinfo) { longjmp(reinterpret_cast<Trap*>(cinfo->err)->jump, 1); }
void countWarning(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<Trap*>(cinfo->err)->warnings;
}

// libjpeg's full decode up to jpeg_finish_decompress: -1 on a fatal error, else its warnings.
int libjpegWarnings(const uint8_t* data, size_t size) {
  jpeg_decompress_struct cinfo;
  Trap trap;
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trapError;
  trap.mgr.emit_message = countWarning;
  std::vector<uint8_t> row;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Scaled down eight times: the fatal errors are the same, the work much less.
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  row.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return trap.warnings;
}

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
  fuzz::PdfJob job(0, options);
  if (!job.ok()) std::abort();
  const int32_t added = MOXC_addJPEGstream(data, size);
  const int32_t closed = job.close(added == 0);
  return added != 0 ? added : closed;
}

int32_t addFile(const std::string& path) {
  fuzz::PdfJob job;
  if (!job.ok()) std::abort();
  const int32_t added = MOXC_addimage(path.c_str());
  const int32_t closed = job.close(added == 0);
  return added != 0 ? added : closed;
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
  const int warnings = kept == 0 || decoded == 0 ? libjpegWarnings(data, size) : 0;
  if (warnings < 0 || (kept == 0 && warnings > 0)) {
    std::fprintf(stderr, "taken (kept %d, decoded %d) but libjpeg gives %d\n", kept, decoded, warnings);
    std::abort();
  }
  return 0;
}
