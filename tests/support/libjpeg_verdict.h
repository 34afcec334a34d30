// tests/support/libjpeg_verdict.h: libjpeg as the judge of a JPEG, the way every PDF reader that
// stands on it reads one: a full decode up to jpeg_finish_decompress (scaled down, which leaves
// its fatal errors and warnings as they are), its fatal error or its warnings counted.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace libjpegpeer {

struct Verdict {
  bool fatal = false;
  int warnings = 0;
  std::string message;  // the fatal error's text
};

struct Trap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  int warnings = 0;
  char message[JMSG_LENGTH_MAX] = "";
};

inline void trapError(j_common_ptr cinfo) {
  Trap* t = reinterpret_cast<Trap*>(cinfo->err);
  t->mgr.format_message(cinfo, t->message);
  longjmp(t->jump, 1);
}

inline void countWarning(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<Trap*>(cinfo->err)->warnings;
}

// Frames of more than maxPixels are not decoded and count as fatal.
inline Verdict judge(const uint8_t* data, size_t size, uint64_t maxPixels = 1u << 22) {
  Verdict v;
  jpeg_decompress_struct cinfo;
  Trap trap;
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trapError;
  trap.mgr.emit_message = countWarning;
  std::vector<uint8_t> row;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    v.fatal = true;
    v.message = trap.message;
    return v;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > maxPixels) {
    jpeg_destroy_decompress(&cinfo);
    v.fatal = true;
    v.message = "frame too large to judge";
    return v;
  }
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
  v.warnings = trap.warnings;
  return v;
}

}  // namespace libjpegpeer
