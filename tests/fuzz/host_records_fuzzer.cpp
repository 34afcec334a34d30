// tests/fuzz/host_records_fuzzer.cpp: image records (IMGDESC) as a host hands them to
// MOXC_spmake, through the public header only: every format, sizes, strides, resolutions and
// palettes from the input, the pixels too, into a PDF in memory or a stored-page file under each
// output type, compression mask and fixed turn. The pixel buffer is exactly stride x height
// bytes, so a read past it is caught; a page reported as added must close as a valid document,
// and a stored-page file the library wrote must read back.
#include <cstring>

#include "tests/fuzz/fuzz_common.h"

namespace {

// Record of the input's first 16 bytes, then the pixels (repeated when short):
//   0 format index  1 output type  2 compression mask  3 flags (bit 0 stored pages, bits 1-2 a
//   fixed turn)  4 u16 width  6 u16 height  8 u16 x dpi  10 u16 y dpi  12 palette colours
//   13 stride padding  14 u16 palette seed
inline constexpr size_t kHeadBytes = 16;
inline constexpr uint32_t kMaxSide = 300;
inline constexpr uint32_t kFormats[] = {MOXC_FMT_BILEVEL, MOXC_FMT_GREY, MOXC_FMT_COLOUR,
                                        MOXC_FMT_PALETTE4, MOXC_FMT_PALETTE8,
                                        MOXC_FMT_COLOUR_RGB1, MOXC_FMT_COLOUR_RGB2};

uint32_t u16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }

uint32_t bitsOf(uint32_t format) {
  switch (format) {
    case MOXC_FMT_BILEVEL: return 1;
    case MOXC_FMT_GREY: return 8;
    case MOXC_FMT_PALETTE4: return 4;
    case MOXC_FMT_PALETTE8: return 8;
    default: return 24;
  }
}

int32_t setMask(uint32_t mask) {
  uint8_t rec[8] = {1, 0, 8, 0, static_cast<uint8_t>(mask), 0, 0, 0};
  return MOXC_submodeset(0, reinterpret_cast<SUBMODEREC*>(rec));
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeadBytes + 1) return 0;
  const uint32_t format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  const uint32_t type = data[1] % 4, mask = data[2] % 8, flags = data[3];
  const uint32_t width = u16(data + 4) % kMaxSide + 1, height = u16(data + 6) % kMaxSide + 1;
  const uint32_t rowBytes = (width * bitsOf(format) + 7) / 8;
  // Mostly whole rows and a little padding; now and then a stride too short for a row.
  const int32_t pad = static_cast<int32_t>(data[13] % 8) - 1;
  const int32_t stride = static_cast<int32_t>(rowBytes) + pad;
  if (stride <= 0) return 0;
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = data[kHeadBytes + i % (size - kHeadBytes)];
  std::vector<uint8_t> palette(4 * 256);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 37 + u16(data + 14));
  IMGDESC page{};
  page.pixels = pixels.data();
  page.stride = stride;
  page.width = width;
  page.height = height;
  page.xdpi = u16(data + 8) % 1300;
  page.ydpi = u16(data + 10) % 1300;
  page.format = format;
  page.paletteColours = data[12];
  page.palette = (format == MOXC_FMT_PALETTE4 || format == MOXC_FMT_PALETTE8) ? palette.data() : nullptr;
  const uint32_t options = (flags >> 1 & 3) << 9;
  static const std::string mox = fuzz::tempFile(".mox");
  if (flags & 1) {
    if (MOXC_modeset(type, 0) != 0 || MOXC_exopen(mox.c_str(), options, 0) != 0) std::abort();
    setMask(mask);
    const int32_t added = MOXC_spmake(&page);
    const int32_t closed = MOXC_close(nullptr);
    if (added == 0 && closed == 0 && fuzz::intoPdf([&] { return MOXC_addimage(mox.c_str()); }) != 0) {
      std::fprintf(stderr, "a stored-page file written by the library does not read back\n");
      std::abort();
    }
    return 0;
  }
  int32_t added = -1, closed = 0;
  fuzz::intoPdf([&] { return added = setMask(mask) == 0 ? MOXC_spmake(&page) : -1; }, type, options,
                &closed);
  if (added == 0 && closed != 0) {
    std::fprintf(stderr, "page added (0) but the document closed with %d\n", closed);
    std::abort();
  }
  return 0;
}
