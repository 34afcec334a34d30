// tests/jpeg/jpeg_helpers.cpp: shared helpers of the JPEG tests (see jpeg_helpers.h).
#include "tests/support/testutil.h"
#include "jpeg_helpers.h"

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

// Builds synthetic pages, encodes them through the encoder's public calls and decodes the result
// with libjpeg, so that psnr can compare both ends. makeImage and the decoder each fill a
// TestImage with its own stride, and rows are therefore addressed through the stride. libjpeg
// reports through an ErrorTrap, whose long jump turns a fatal error into a false return of
// decodeImpl. The remaining helpers move bytes to and from files, run shell commands and split a
// JPEG header into segments.
TestImage makeImage(uint32_t width, uint32_t height, uint32_t components, uint32_t seed) {
  TestImage t;
  t.width = width;
  t.height = height;
  t.components = components;
  // The three spare bytes per row stay zero. Code that takes width * components for the row step
  // drifts by three bytes a row and shows up as a skewed picture.
  t.stride = width * components + 3;  // a stride wider than the row
  t.pixels.assign(static_cast<size_t>(t.stride) * height, 0);
  uint32_t s = seed * 2654435761u + 12345;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // One draw per pixel, shared by its components and made even under a stroke, so the noise
      // depends on seed and position but not on the number of components.
      s = s * 1103515245u + 12345;
      int noise = static_cast<int>((s >> 16) & 15) - 8;
      bool stroke = ((x / 3 + y / 7) % 11) == 0 && ((y / 13) % 3) != 0;
      int lum = static_cast<int>((x * 3 + y * 2) % 256);
      for (uint32_t c = 0; c < components; ++c) {
        // Colour varies slowly (patches of 16 pixels), luminance carries the detail.
        int tint = static_cast<int>(((x / 16 + y / 16 + c) % 4) * 12) - 18;
        int v = stroke ? 20 : lum + tint + noise;
        t.pixels[static_cast<size_t>(y) * t.stride + x * components + c] =
            static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return t;
}

// After creation the first failure is kept in r and the later setup calls are skipped, but
// JPE_finishMemory still runs to end the context. Its own status counts only when nothing failed
// before. Any bytes it hands back are copied even after a failure, so callers must check the
// status and not the size of out.
uint32_t encodeImage(const TestImage& img, const EncodeOptions& o, std::vector<uint8_t>* out) {
  out->clear();
  JPG_CTX* h = nullptr;
  uint32_t r = JPE_createMemory(0, &h);
  if (r) return r;
  if (o.scalar) JPG_setCpuMask(h, ~JPG_CPU_SSE2);
  r = JPE_setQuality(h, o.quality);
  if (!r) r = JPE_setSampling(h, o.sampling);
  if (!r) r = JPE_setSmoothing(h, o.smoothing);
  if (!r && o.rgb) r = JPE_setRgbNoTransform(h);
  if (!r && o.dpi > 0) {
    uint8_t app0[14] = {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    // The density is stored high byte first, the same for both axes: 300 is 0x012C, giving the
    // bytes 1 and 44. Values above 65535 do not fit the two bytes.
    app0[8] = static_cast<uint8_t>(o.dpi >> 8);
    app0[9] = static_cast<uint8_t>(o.dpi);
    app0[10] = app0[8];
    app0[11] = app0[9];
    r = JPE_writeSegment(h, 0xFFE0, app0, sizeof(app0));
  }
  JPG_IMAGE im = {};
  im.width = img.width;
  im.lines = img.height;
  im.stride = img.stride;
  im.bitsPerPixel = 8 * img.components;
  im.components = static_cast<int32_t>(img.components);
  im.bitsPerComponent = 8;
  im.pixels = const_cast<uint8_t*>(img.pixels.data());
  if (!r) r = JPE_writeLines(h, &im, img.height);
  uint8_t* buf = nullptr;
  uint64_t size = 0;
  uint32_t f = JPE_finishMemory(h, &buf, &size);
  if (buf) {
    out->assign(buf, buf + size);
    JPE_freeMemory(buf);
  }
  return r ? r : f;
}

namespace {
// mgr must stay the first member: the callbacks get only a pointer to it and cast that to the
// whole ErrorTrap.
struct ErrorTrap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  std::string message;
  bool warned = false;
};
// libjpeg requires that error_exit does not return. The text is saved first, then the jump lands
// in the setjmp branch of decodeImpl.
void onError(j_common_ptr cinfo) {
  ErrorTrap* t = reinterpret_cast<ErrorTrap*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  t->message = text;
  longjmp(t->jump, 1);
}
// A warning has a negative level and does not stop decoding; it only marks the trap, so the
// picture is completed and then reported as false.
void onMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  ErrorTrap* t = reinterpret_cast<ErrorTrap*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  t->message = text;
  t->warned = true;
}
}  // namespace

bool decodeWithLibjpeg(const std::vector<uint8_t>& jpeg, TestImage* out, std::string* message) {
  // On failure the comma expression stores the fixed text and still yields false. On success
  // message is left untouched.
  return decodeWithLibjpegAs(jpeg, out, true, false) || (message && (*message = "libjpeg warned or failed", false));
}

static bool decodeImpl(const std::vector<uint8_t>& jpeg, TestImage* out, std::string* message, bool fancy, bool planes);

bool decodeWithLibjpegAs(const std::vector<uint8_t>& jpeg, TestImage* out, bool fancy, bool planes) {
  std::string m;
  return decodeImpl(jpeg, out, &m, fancy, planes);
}

static bool decodeImpl(const std::vector<uint8_t>& jpeg, TestImage* out, std::string* message, bool fancy, bool planes) {
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = onError;
  trap.mgr.emit_message = onMessage;
  // Armed before the first libjpeg call that can fail. After a jump out may already hold a size
  // and part of the rows, so its contents mean nothing when the result is false.
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (message) *message = trap.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr) cinfo.out_color_space = JCS_EXT_BGR;
  if (cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_BGR;
  // Comes last so that it overrides the blue, green, red choice. The samples remain interleaved,
  // three to a pixel, in spite of the parameter's name.
  if (planes && cinfo.num_components == 3) cinfo.out_color_space = JCS_YCbCr;
  cinfo.do_fancy_upsampling = fancy ? TRUE : FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  out->components = static_cast<uint32_t>(cinfo.output_components);
  out->stride = out->width * out->components;
  out->pixels.assign(static_cast<size_t>(out->stride) * out->height, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<size_t>(cinfo.output_scanline) * out->stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Finishing reads on to the end of the file and can still warn, for example about a missing end
  // marker, so warned is tested only afterwards.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (message) *message = trap.message;
  return !trap.warned;
}

// Images of different shape give 0 and identical ones 99, in place of an infinite value. A
// difference of 1 in every sample gives a mean square of 1 and about 48.1 dB.
double psnr(const TestImage& a, const TestImage& b) {
  if (a.width != b.width || a.height != b.height || a.components != b.components) return 0;
  double se = 0;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width * a.components; ++x) {
      double d = a.pixels[static_cast<size_t>(y) * a.stride + x] - b.pixels[static_cast<size_t>(y) * b.stride + x];
      se += d * d;
    }
  double mse = se / (static_cast<double>(a.width) * a.height * a.components);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string tempPath(const std::string& name) {
  return testutil::processTempPath(MOXCV2_BINARY_DIR, "/jpeg_test_", name);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int runCommand(const std::string& cmd, std::string* err) {
  std::string errPath = tempPath("stderr.txt");
  int rc = std::system((cmd + " 2>" + errPath).c_str());
  if (err) {
    std::vector<uint8_t> e = readFile(errPath);
    err->assign(e.begin(), e.end());
  }
  std::remove(errPath.c_str());
  return rc;
}

// Starts behind the two bytes of SOI, which are not checked. The length field counts itself but
// not the marker: a length of 16 means 14 payload bytes and a step of 18. A length below 2 or past
// the end stops the walk and keeps the segments found so far.
std::vector<Segment> headerSegments(const std::vector<uint8_t>& j) {
  std::vector<Segment> out;
  size_t p = 2;
  while (p + 4 <= j.size() && j[p] == 0xFF) {
    uint32_t m = 0xFF00 | j[p + 1];
    size_t len = static_cast<size_t>(j[p + 2]) << 8 | j[p + 3];
    if (len < 2 || p + 2 + len > j.size()) break;
    out.push_back({m, std::vector<uint8_t>(j.begin() + static_cast<long>(p + 4), j.begin() + static_cast<long>(p + 2 + len))});
    p += 2 + len;
    // SOS is still listed, but entropy-coded data follows it, which has no segment structure.
    if (m == 0xFFDA) break;
  }
  return out;
}
