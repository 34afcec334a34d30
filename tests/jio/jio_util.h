// tests/jio/jio_util.h: helpers of the JPEG glue and JPEG page tests: JPEGs made by libjpeg (JFIF
// density, progressive, four components, extra APP1 segments), libjpeg decoding, hand-built Exif
// blocks, marker segment lists and per-test file names.
#pragma once
#include <jpeglib.h>
#include <setjmp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/moxcv2.h"

namespace jiotest {

// Test cases run side by side in separate processes: files carry the test's name.
inline std::string tempPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "jio_" + info->test_suite_name() + "_" + info->name() + "_" + name;
}

// A smooth page with some dark strokes: compresses like a scan, decodes close to the source.
inline std::vector<uint8_t> makeSamples(uint32_t width, uint32_t height, uint32_t components,
                                        uint32_t stride = 0) {
  if (stride == 0) stride = width * components;
  std::vector<uint8_t> s(static_cast<size_t>(stride) * height, 0xEE);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < components; ++c) {
        uint32_t v = 40 + x * 100 / width + y * 40 / height + 25 * c;
        if (y % 16 == 5 && x % 24 < 16) v = 40;
        s[static_cast<size_t>(y) * stride + x * components + c] = static_cast<uint8_t>(v);
      }
  return s;
}

inline IMGDESC describe(std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                        uint32_t format, uint32_t stride, uint32_t dpi = 300) {
  IMGDESC d{};
  d.pixels = samples.data();
  d.stride = static_cast<int32_t>(stride);
  d.width = width;
  d.height = height;
  d.xdpi = d.ydpi = dpi;
  d.format = format;
  return d;
}

struct LibjpegOptions {
  int components = 3;  // 1 grey, 3 RGB input, 4 CMYK
  bool progressive = false;
  bool jfif = true;
  int densityUnit = 1;  // JFIF units: 0 none, 1 inch, 2 cm
  uint16_t xDensity = 300, yDensity = 300;
  std::string app1;  // written as an APP1 payload when not empty
  int quality = 90;
  bool scanPerComponent = false;  // sequential, one scan for each component
};

struct LibjpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

inline void onLibjpegError(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<LibjpegError*>(cinfo->err)->jump, 1);
}

// Encodes samples (stored as the components' order: grey, R G B or C M Y K) with libjpeg.
inline std::string libjpegEncode(const std::vector<uint8_t>& samples, uint32_t width,
                                 uint32_t height, const LibjpegOptions& o) {
  jpeg_compress_struct c{};
  LibjpegError err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onLibjpegError;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = o.components;
  c.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_scan_info scans[4] = {};
  if (o.scanPerComponent) {
    for (int i = 0; i < o.components; ++i) {
      scans[i].comps_in_scan = 1;
      scans[i].component_index[0] = i;
      scans[i].Se = 63;
    }
    c.scan_info = scans;
    c.num_scans = o.components;
  }
  c.write_JFIF_header = o.jfif ? TRUE : FALSE;
  c.density_unit = static_cast<UINT8>(o.densityUnit);
  c.X_density = o.xDensity;
  c.Y_density = o.yDensity;
  jpeg_start_compress(&c, TRUE);
  if (!o.app1.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(o.app1.data()),
                      static_cast<unsigned>(o.app1.size()));
  const uint32_t rowBytes = width * static_cast<uint32_t>(o.components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(c.next_scanline) * rowBytes);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

struct Decoded {
  bool ok = false;
  uint32_t width = 0, height = 0, components = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;  // the colour space libjpeg took the file to be in
  std::vector<uint8_t> samples;       // grey or R G B
};

// fancy: libjpeg's interpolating chroma upsampling (its default); off, it replicates samples as
// our decoder does.
inline Decoded libjpegDecode(const std::string& jpeg, bool fancy = true) {
  Decoded d;
  jpeg_decompress_struct c{};
  LibjpegError err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onLibjpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    return Decoded{};
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&c, TRUE);
  d.space = c.jpeg_color_space;
  c.do_fancy_upsampling = fancy ? TRUE : FALSE;
  jpeg_start_decompress(&c);
  d.width = c.output_width;
  d.height = c.output_height;
  d.components = static_cast<uint32_t>(c.output_components);
  d.samples.resize(static_cast<size_t>(d.width) * d.height * d.components);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = d.samples.data() + static_cast<size_t>(c.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  d.ok = true;
  return d;
}

// Largest difference between two sample arrays of the same size (255 when the sizes differ).
inline int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 255;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    if (d > worst) worst = d;
  }
  return worst;
}

// Mean absolute difference: JPEG's error at a quality, independent of a few sharp pixels.
inline double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 255.0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return sum / static_cast<double>(a.size());
}

// Packed rows of an image, with the first and third byte of each colour pixel exchanged when
// asked (blue, green, red <-> red, green, blue).
inline std::vector<uint8_t> packed(const uint8_t* pixels, uint32_t width, uint32_t height,
                                   uint32_t components, uint32_t stride, bool swap) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * height * components);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < components; ++c)
        out.push_back(row[x * components + (swap && components == 3 ? 2 - c : c)]);
  }
  return out;
}

// One IFD entry of a hand-built Exif block; a RATIONAL entry may point at one of the block's
// rationals (rational >= 0), else value is stored as it is (a SHORT in the first two bytes).
struct ExifEntry {
  uint16_t tag, type;
  uint32_t count;
  uint32_t value;
  int rational = -1;
};

// "Exif\0\0" and a TIFF structure: header, one IFD with the entries, no next IFD, then the
// rationals {numerator, denominator}.
inline std::string exifBlock(bool bigEndian, const std::vector<ExifEntry>& entries,
                             const std::vector<std::pair<uint32_t, uint32_t>>& rationals) {
  std::string t;
  auto put16 = [&](uint32_t v) {
    if (bigEndian) t += {static_cast<char>(v >> 8), static_cast<char>(v)};
    else t += {static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  auto put32 = [&](uint32_t v) {
    if (bigEndian) {
      put16(v >> 16);
      put16(v & 0xFFFF);
    } else {
      put16(v & 0xFFFF);
      put16(v >> 16);
    }
  };
  t += bigEndian ? "MM" : "II";
  put16(42);
  put32(8);
  put16(static_cast<uint32_t>(entries.size()));
  const uint32_t rationalStart = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  for (const ExifEntry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    if (e.rational >= 0) {
      put32(rationalStart + 8 * static_cast<uint32_t>(e.rational));
    } else if (e.type == 3) {
      put16(e.value);
      put16(0);
    } else {
      put32(e.value);
    }
  }
  put32(0);
  for (const auto& r : rationals) {
    put32(r.first);
    put32(r.second);
  }
  return std::string("Exif\0\0", 6) + t;
}

// Marker segments from SOI up to SOS: {marker, payload}.
struct Segment {
  uint32_t marker;
  std::string payload;
};
inline std::vector<Segment> headerSegments(const std::string& jpeg) {
  std::vector<Segment> out;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[i]) == 0xFF) {
    const uint32_t marker = 0xFF00 | static_cast<uint8_t>(jpeg[i + 1]);
    const size_t len = static_cast<size_t>(static_cast<uint8_t>(jpeg[i + 2])) << 8 |
                       static_cast<uint8_t>(jpeg[i + 3]);
    if (len < 2 || i + 2 + len > jpeg.size()) break;
    out.push_back({marker, jpeg.substr(i + 4, len - 2)});
    if (marker == 0xFFDA) break;
    i += 2 + len;
  }
  return out;
}

inline const Segment* findSegment(const std::vector<Segment>& s, uint32_t marker) {
  for (const Segment& x : s)
    if (x.marker == marker) return &x;
  return nullptr;
}

}  // namespace jiotest
