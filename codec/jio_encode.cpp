// codec/jio_encode.cpp: IMGDESC images into JPEG through the codec's encoder: the library's fixed
// choices (quality clamp, sampling, averaging), the resolution header, an optional comment, and
// the lines; and the same into a caller's buffer. Pages (interface/pagebuild), the JPEG page tool
// and the compact composer's backgrounds come through here.
//
//   JIO_swapRedBlue     first and third byte of every colour pixel, in place (library copies)
//   JIO_encodeImage     one image through an open encoder handle
//   JIO_encodeToMemory  one image into a caller's buffer
//
// Headers. Grey and YCbCr-coded colour images get a JFIF APP0 carrying the dpi. An image stored
// as untransformed R, G, B (format 0x20088) cannot carry JFIF, which declares YCbCr: every reader
// would convert its samples as if they were luma and chroma. It gets an Adobe APP14 with
// transform 0 instead (readers then take the three components as R, G, B), and its resolution
// travels in a small Exif APP1 block (XResolution, YResolution, ResolutionUnit inch).
//
// Formats whose bytes are red, green, blue (0x10088, 0x20088) reach the encoder, which takes
// blue, green, red, through a swapped copy made one strip of rows at a time: the host's buffer
// is only ever read.
#include <cstdlib>
#include <cstring>

#include "codec/jio.h"
#include "codec/jpeg_enc.h"

namespace {

struct FormatRow {
  uint32_t format;
  uint32_t components;
  bool swapped;      // bytes red, green, blue: swapped on a copy before the encoder sees them
  bool noTransform;  // components stored as R, G, B without the YCbCr transform
};

constexpr FormatRow kFormats[] = {
    {MOXC_FMT_GREY, 1, false, false},
    {MOXC_FMT_COLOUR, 3, false, false},
    {MOXC_FMT_COLOUR_RGB1, 3, true, false},
    {MOXC_FMT_COLOUR_RGB2, 3, true, true},
};

// First component two samples wide per MCU, the others one by one.
inline constexpr uint32_t kSampling = 0x211111;
inline constexpr uint32_t kMaxDimension = 65535;  // the frame header's 16-bit fields
inline constexpr int32_t kMinQuality = 1;
inline constexpr int32_t kMaxQuality = 100;
// Rows of one swapped strip: a multiple of every MCU height (8 to 32 rows), so that strips meet
// at MCU rows and the result equals a single call's.
inline constexpr uint32_t kStripRows = 64;

inline constexpr uint16_t kMarkerApp0 = 0xFFE0;
inline constexpr uint16_t kMarkerApp1 = 0xFFE1;
inline constexpr uint16_t kMarkerApp14 = 0xFFEE;
inline constexpr uint16_t kMarkerCom = 0xFFFE;
inline constexpr uint32_t kMaxSegmentBytes = 65533;

const FormatRow* formatRow(uint32_t format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return &row;
  return nullptr;
}

int32_t clampQuality(int32_t quality) {
  return quality < kMinQuality ? kMinQuality : quality > kMaxQuality ? kMaxQuality : quality;
}

// JFIF APP0 payload (14 bytes):
//   0 "JFIF\0"  5 version 1.1  7 units 1 (dpi)  8 x density (BE16)  10 y density  12 thumbnail 0x0
uint32_t writeJfif(JPG_CTX* handle, const IMGDESC* image) {
  uint8_t p[14] = {'J', 'F', 'I', 'F', 0, 1, 1, 1};
  JPE_putBigEndian(p + 8, 2, image->xdpi & 0xFFFF);
  JPE_putBigEndian(p + 10, 2, image->ydpi & 0xFFFF);
  return JPE_writeSegment(handle, kMarkerApp0, p, sizeof p);
}

// Adobe APP14 payload (12 bytes):
//   0 "Adobe"  5 version 100 (BE16)  7 flags0  9 flags1  11 transform 0 (none: R, G, B)
uint32_t writeAdobe(JPG_CTX* handle) {
  const uint8_t p[12] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
  return JPE_writeSegment(handle, kMarkerApp14, p, sizeof p);
}

// Exif APP1 payload (72 bytes): "Exif\0\0", then a big-endian TIFF structure:
//   0 "MM" 42  4 IFD offset 8  8 three entries  10 XResolution (RATIONAL at 50)
//   22 YResolution (RATIONAL at 58)  34 ResolutionUnit (SHORT 2, inch)  46 no next IFD
//   50 x dpi / 1  58 y dpi / 1
uint32_t writeExifResolution(JPG_CTX* handle, const IMGDESC* image) {
  uint8_t p[72] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  uint8_t* t = p + 6;
  JPE_putBigEndian(t + 4, 4, 8);
  JPE_putBigEndian(t + 8, 2, 3);
  const uint32_t entries[3][4] = {{282, 5, 1, 50}, {283, 5, 1, 58}, {296, 3, 1, EXIF_UNIT_INCH << 16}};
  for (uint32_t i = 0; i < 3; ++i) {
    uint8_t* e = t + 10 + 12 * i;
    JPE_putBigEndian(e, 2, entries[i][0]);
    JPE_putBigEndian(e + 2, 2, entries[i][1]);
    JPE_putBigEndian(e + 4, 4, entries[i][2]);
    JPE_putBigEndian(e + 8, 4, entries[i][3]);
  }
  JPE_putBigEndian(t + 50, 4, image->xdpi);
  JPE_putBigEndian(t + 54, 4, 1);
  JPE_putBigEndian(t + 58, 4, image->ydpi);
  JPE_putBigEndian(t + 62, 4, 1);
  return JPE_writeSegment(handle, kMarkerApp1, p, sizeof p);
}

uint32_t writeHeaderSegments(JPG_CTX* handle, const IMGDESC* image, const FormatRow& row,
                             const char* comment) {
  uint32_t r = 0;
  if (row.noTransform) {
    // Exif wants its APP1 first after SOI.
    r = writeExifResolution(handle, image);
    if (r == 0) r = writeAdobe(handle);
  } else {
    r = writeJfif(handle, image);
  }
  if (r != 0 || !comment) return r;
  const size_t n = strnlen(comment, kMaxSegmentBytes + 1);
  if (n == 0) return 0;
  if (n > kMaxSegmentBytes) return JPG_E_RANGE;
  return JPE_writeSegment(handle, kMarkerCom, comment, static_cast<uint32_t>(n));
}

uint32_t setParameters(JPG_CTX* handle, const FormatRow& row, int32_t quality) {
  uint32_t r = 0;
  if (row.noTransform) r = JPE_setRgbNoTransform(handle);
  if (r == 0) r = JPE_setQuality(handle, static_cast<uint32_t>(clampQuality(quality)));
  if (r == 0) r = JPE_setSampling(handle, kSampling);
  if (r == 0) r = JPE_setSmoothing(handle, 1);
  if (r == 0) r = JPE_setComponents(handle, row.components);
  return r;
}

JPG_IMAGE imageFor(const IMGDESC* image, uint32_t components) {
  JPG_IMAGE strip{};
  strip.width = image->width;
  strip.lines = image->height;  // the frame height, taken at the first call
  strip.stride = static_cast<uint32_t>(image->stride);
  strip.bitsPerPixel = 8 * components;
  strip.components = static_cast<int32_t>(components);
  strip.bitsPerComponent = 8;
  // The encoder only reads the pixels.
  strip.pixels = static_cast<uint8_t*>(image->pixels);
  return strip;
}

// Red, green, blue rows go to the encoder from a swapped copy, a strip at a time.
int32_t writeSwappedLines(JPG_CTX* handle, const IMGDESC* image, JPG_IMAGE strip) {
  const uint64_t rowBytes = 3ull * image->width;
  const uint32_t rows = image->height < kStripRows ? image->height : kStripRows;
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(rowBytes * rows));
  if (!copy) return JIO_ERR_MEMORY;
  IMGDESC part = *image;
  part.pixels = copy;
  part.stride = static_cast<int32_t>(rowBytes);
  strip.pixels = copy;
  strip.stride = static_cast<uint32_t>(rowBytes);
  const uint8_t* src = static_cast<const uint8_t*>(image->pixels);
  const uint64_t srcStride = static_cast<uint32_t>(image->stride);
  int32_t rc = 0;
  for (uint32_t y = 0; y < image->height && rc == 0; y += rows) {
    const uint32_t n = image->height - y < rows ? image->height - y : rows;
    for (uint32_t j = 0; j < n; ++j)
      std::memcpy(copy + j * rowBytes, src + (y + j) * srcStride, rowBytes);
    part.height = n;
    JIO_swapRedBlue(&part);
    if (JPE_writeLines(handle, &strip, n) != 0) rc = JIO_ERR_WRITE;
  }
  std::free(copy);
  return rc;
}

bool imageUsable(const IMGDESC* image, uint32_t components) {
  if (!image->pixels || image->width == 0 || image->height == 0) return false;
  if (image->width > kMaxDimension || image->height > kMaxDimension) return false;
  return image->stride > 0 &&
         static_cast<uint64_t>(image->stride) >= static_cast<uint64_t>(image->width) * components;
}

}  // namespace

int32_t JIO_swapRedBlue(IMGDESC* image) {
  if (!image || (image->format & ~0xFF0000u) != MOXC_FMT_COLOUR) return JIO_ERR_FORMAT;
  uint8_t* rows = static_cast<uint8_t*>(image->pixels);
  if (!rows) return 0;
  for (uint32_t y = 0; y < image->height; ++y) {
    uint8_t* p = rows + static_cast<int64_t>(y) * image->stride;
    for (uint32_t x = 0; x < image->width; ++x, p += 3) {
      const uint8_t t = p[0];
      p[0] = p[2];
      p[2] = t;
    }
  }
  return 0;
}

int32_t JIO_encodeImage(const IMGDESC* image, JPG_CTX* handle, int32_t quality, uint32_t,
                        const char* comment) {
  if (!image) return JIO_ERR_ARGUMENT;
  const FormatRow* row = formatRow(image->format);
  if (!row || !imageUsable(image, row->components)) return JIO_ERR_ARGUMENT;
  if (setParameters(handle, *row, quality) != 0) return JIO_ERR_CODEC;
  if (writeHeaderSegments(handle, image, *row, comment) != 0) return JIO_ERR_WRITE;
  const JPG_IMAGE strip = imageFor(image, row->components);
  if (row->swapped) return writeSwappedLines(handle, image, strip);
  return JPE_writeLines(handle, &strip, image->height) == 0 ? 0 : JIO_ERR_WRITE;
}

int32_t JIO_encodeToMemory(const IMGDESC* image, int32_t quality, uint8_t* out, uint64_t capacity,
                           uint64_t* length) {
  if (length) *length = 0;
  if (!image || !out || !length) return JIO_ERR_ARGUMENT;
  JPG_CTX* handle = nullptr;
  if (JPE_createMemory(0, &handle) != 0 || !handle) return JIO_ERR_CODEC;
  int32_t rc = JIO_encodeImage(image, handle, quality, 0, nullptr);
  uint8_t* result = nullptr;
  uint64_t bytes = 0;
  const uint32_t finished = JPE_finishMemory(handle, &result, &bytes);
  if (rc == 0 && (finished != 0 || !result)) rc = JIO_ERR_CODEC;
  if (rc == 0 && bytes > capacity) rc = JIO_ERR_NO_ROOM;
  if (rc == 0) {
    std::memcpy(out, result, bytes);
    *length = bytes;
  }
  if (result) JPE_freeMemory(result);
  return rc;
}
