// codec/jio_read.cpp: JPEG headers and pixels into IMGDESC images through the codec's decoder:
// size, components and resolution (JFIF APP0, else Exif APP1 for baseline frames), then with
// decoding the pixels into a new malloc'd buffer (the page tools hand it to the host, who frees
// it with MOXF_spfreeimage). Page intake and the JPEG page tool call it.
//
//   JIO_readImage        header (and pixels) from an open decoder
//   JIO_decodeFile       the same for a JPEG at an offset of a file named in UTF-8
//   EXIF_readResolution  XResolution, YResolution and ResolutionUnit of an Exif block's first IFD
//   EXIF_rationalToDpi   one RATIONAL to dots per inch
//
// Resolution search: the segments are walked from SOI up to the first scan header (or EOI, or the
// end of the data). The first JFIF APP0 decides, whatever its units; without one, a baseline
// frame looks for the first Exif APP1. Both segments stand in front of the frame by their own
// standards, and the walk does not go on through the entropy-coded data: on a large page that
// would cost as much as a good part of decoding it (a 29 MB page: over 200 ms for the two walks),
// on the very road that keeps a JPEG without touching its pixels. Every offset and count of an
// Exif block is checked against the block before it is read.
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/jio.h"
#include "codec/jpeg_dec.h"
#include "platform/le.h"
#include "platform/pcodepage.h"

namespace {

inline constexpr uint16_t kMarkerApp0 = 0xFFE0;
inline constexpr uint16_t kMarkerApp1 = 0xFFE1;
inline constexpr uint16_t kMarkerEoi = 0xFFD9;
inline constexpr uint16_t kMarkerSos = 0xFFDA;
inline constexpr uint32_t kJfifBytes = 14;
inline constexpr uint32_t kExifMinBytes = 7;
inline constexpr uint32_t kExifHeadBytes = 6;  // "Exif\0\0"
// Segments met in one walk; every segment takes at least four bytes of the data, so this only
// guards against a decoder that stops advancing.
inline constexpr uint32_t kMaxWalkMarkers = 1u << 24;

inline constexpr uint32_t kJfifUnitsInch = 1;
inline constexpr uint32_t kJfifUnitsCm = 2;

inline constexpr uint16_t kTagXResolution = 282;
inline constexpr uint16_t kTagYResolution = 283;
inline constexpr uint16_t kTagResolutionUnit = 296;
inline constexpr uint16_t kTypeShort = 3;
inline constexpr uint16_t kTypeRational = 5;
inline constexpr uint64_t kTiffHeadBytes = 8;
inline constexpr uint64_t kIfdEntryBytes = 12;
inline constexpr uint64_t kRationalBytes = 8;

// Walk results of a visitor: go on, stop (found), or a library code.
inline constexpr int32_t kWalkOn = 1;
inline constexpr int32_t kWalkStop = 0;

// Visits each marker segment from the start up to the first scan header; 0 there, at EOI, at the
// end of the data or a stop, the visitor's code, or -102 for any other walk failure.
template <typename Visit>
int32_t walkSegments(JPG_CTX* handle, Visit visit) {
  uint16_t marker = 0;
  uint32_t length = 0;
  uint32_t r = JPD_nextMarker(handle, 0, &marker, &length);
  for (uint32_t n = 0; n < kMaxWalkMarkers; ++n) {
    if (r == JPG_E_END) return 0;
    if (r != 0) return JIO_ERR_CODEC;
    if (marker == kMarkerEoi || marker == kMarkerSos) return 0;
    const int32_t v = visit(marker, length);
    if (v != kWalkOn) return v;
    r = JPD_nextMarker(handle, 1, &marker, &length);
  }
  return 0;
}

// Dots per centimetre to dots per inch, rounded (d x 2.54 + 0.5, in integers).
uint64_t cmToDpi(uint64_t numerator, uint64_t denominator) {
  return (numerator * 254 + 50 * denominator) / (100 * denominator);
}

uint32_t saturate32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// JFIF APP0 payload: 0 "JFIF\0", 5 version, 7 units, 8 x density (BE16), 10 y density, 12 thumbnail.
int32_t visitJfif(JPG_CTX* handle, IMGDESC* image, uint16_t marker, uint32_t length, bool* found) {
  if (marker != kMarkerApp0 || length < kJfifBytes) return kWalkOn;
  uint8_t p[kJfifBytes];
  uint32_t got = 0;
  if (JPD_readSegment(handle, p, kJfifBytes, &got) != 0 || got != kJfifBytes) return JIO_ERR_CODEC;
  if (std::memcmp(p, "JFIF", 4) != 0) return kWalkOn;
  const uint32_t x = rdBe16(p + 8), y = rdBe16(p + 10);
  if (p[7] == kJfifUnitsInch) {
    image->xdpi = x;
    image->ydpi = y;
  } else if (p[7] == kJfifUnitsCm) {
    image->xdpi = static_cast<uint32_t>(cmToDpi(x, 1));
    image->ydpi = static_cast<uint32_t>(cmToDpi(y, 1));
  }
  *found = true;
  return kWalkStop;
}

int32_t visitExif(JPG_CTX* handle, IMGDESC* image, uint16_t marker, uint32_t length) {
  if (marker != kMarkerApp1 || length < kExifMinBytes) return kWalkOn;
  uint8_t* p = static_cast<uint8_t*>(std::malloc(length));
  if (!p) return JIO_ERR_CODEC;
  uint32_t got = 0;
  int32_t v = kWalkOn;
  if (JPD_readSegment(handle, p, length, &got) != 0 || got != length) {
    v = JIO_ERR_CODEC;
  } else if (std::memcmp(p, "Exif\0\0", kExifHeadBytes) == 0) {
    v = EXIF_readResolution(image, p + kExifHeadBytes, length - kExifHeadBytes) == 0
            ? kWalkStop
            : JIO_ERR_CODEC;
  }
  std::free(p);
  return v;
}

int32_t readResolution(JPG_CTX* handle, IMGDESC* image, uint32_t frameType) {
  bool jfif = false;
  int32_t rc = walkSegments(handle, [&](uint16_t marker, uint32_t length) {
    return visitJfif(handle, image, marker, length, &jfif);
  });
  if (rc != 0 || jfif || frameType != JPD_FRAME_BASELINE) return rc;
  return walkSegments(handle, [&](uint16_t marker, uint32_t length) {
    return visitExif(handle, image, marker, length);
  });
}

// Size, components and precision of the frame; format and stride from them.
int32_t readFrame(JPG_CTX* handle, IMGDESC* image, uint32_t* frameType, uint32_t* precision) {
  uint32_t components = 0, width = 0, height = 0;
  if (JPD_getFrameType(handle, frameType) != 0 || JPD_getComponents(handle, &components) != 0)
    return JIO_ERR_CODEC;
  if (components != 1 && components != 3) return JIO_ERR_CODEC;
  if (JPD_getPrecision(handle, precision) != 0 || *precision != 8) return JIO_ERR_CODEC;
  if (JPD_getSize(handle, &width, &height) != 0) return JIO_ERR_CODEC;
  // A frame whose height a DNL segment was to give has nothing to allocate for.
  if (width == 0 || height == 0) return JIO_ERR_CODEC;
  image->width = width;
  image->height = height;
  image->format = components == 1 ? MOXC_FMT_GREY : MOXC_FMT_COLOUR;
  image->stride = static_cast<int32_t>(components * width);
  return 0;
}

int32_t decodePixels(JPG_CTX* handle, IMGDESC* image, uint32_t frameType, uint32_t precision) {
  const uint32_t components = image->format == MOXC_FMT_GREY ? 1 : 3;
  const uint64_t bytes = static_cast<uint64_t>(static_cast<uint32_t>(image->stride)) * image->height;
  uint8_t* pixels = static_cast<uint8_t*>(std::malloc(bytes));
  if (!pixels) return JIO_ERR_MEMORY;
  image->pixels = pixels;
  JPG_IMAGE strip{};
  strip.width = image->width;
  strip.lines = image->height;
  strip.stride = static_cast<uint32_t>(image->stride);
  strip.bitsPerPixel = 8 * components;
  strip.components = static_cast<int32_t>(components);
  strip.bitsPerComponent = precision;
  strip.pixels = pixels;
  strip.bufferSize = saturate32(bytes);
  const int32_t lines = static_cast<int32_t>(image->height);
  uint32_t r = JPG_E_UNSUPPORTED;
  if (frameType == JPD_FRAME_PROGRESSIVE) r = JPD_readLinesProgressive(handle, &strip, lines, 0);
  else if (frameType == JPD_FRAME_BASELINE) r = JPD_readLines(handle, &strip, lines);
  return r == 0 ? 0 : JIO_ERR_CODEC;
}

// IFD entry (12 bytes): 0 tag, 2 type, 4 count, 8 value or offset; in the block's byte order.
struct TiffReader {
  const uint8_t* base;
  uint64_t size;
  bool bigEndian;
  uint32_t u16(uint64_t at) const { return bigEndian ? rdBe16(base + at) : rdLe16(base + at); }
  uint32_t u32(uint64_t at) const { return bigEndian ? rdBe32(base + at) : rdLe32(base + at); }
};

struct ExifFound {
  uint64_t x = 0, y = 0;  // offsets of the rationals, 0 when absent
  uint32_t unit = EXIF_UNIT_INCH;  // the TIFF default when the tag is absent
};

int32_t readEntry(const TiffReader& t, uint64_t at, ExifFound* f) {
  const uint32_t tag = t.u16(at), type = t.u16(at + 2), count = t.u32(at + 4);
  if (tag == kTagXResolution || tag == kTagYResolution) {
    if (type != kTypeRational || count != 1) return EXIF_ERR_TAG;
    const uint64_t offset = t.u32(at + 8);
    if (offset < kTiffHeadBytes || offset + kRationalBytes > t.size) return EXIF_ERR_LAYOUT;
    (tag == kTagXResolution ? f->x : f->y) = offset;
  } else if (tag == kTagResolutionUnit) {
    if (type != kTypeShort || count != 1) return EXIF_ERR_TAG;
    f->unit = t.u16(at + 8);
  }
  return 0;
}

}  // namespace

int32_t JIO_WIDENAME::convert(const char* name) {
  delete[] heap_;
  heap_ = nullptr;
  local_[0] = 0;
  if (!name) return JIO_ERR_NAME;
  const size_t n = std::strlen(name);
  // A UTF-8 byte never gives more than one UTF-16 unit.
  char16_t* out = local_;
  if (n + 1 > LOCAL_UNITS) {
    out = heap_ = new (std::nothrow) char16_t[n + 1];
    if (!out) return JIO_ERR_MEMORY;
  }
  size_t units = 0;
  if (PF_utf8ToUtf16(name, n, out, n + 1, &units) != PF_CONV_OK) return JIO_ERR_NAME;
  out[units] = 0;
  return 0;
}

int32_t JIO_readImage(JPG_CTX* handle, IMGDESC* image, uint32_t decode) {
  if (!image) return JIO_ERR_ARGUMENT;
  *image = IMGDESC{};
  uint32_t frameType = 0, precision = 0;
  int32_t rc = readFrame(handle, image, &frameType, &precision);
  // A JPEG kept as it is must be one that readers take, so both roads check the whole file.
  if (rc == 0 && JPD_checkStructure(handle) != 0) rc = JIO_ERR_CODEC;
  if (rc == 0) rc = readResolution(handle, image, frameType);
  if (rc != 0 || !decode) return rc;
  return decodePixels(handle, image, frameType, precision);
}

int32_t JIO_decodeFile(const char* name, uint64_t offset, IMGDESC* image, uint32_t decode) {
  if (image) *image = IMGDESC{};
  if (!name || !image) return JIO_ERR_ARGUMENT;
  if (offset > static_cast<uint64_t>(INT64_MAX)) return JIO_ERR_ARGUMENT;
  JIO_WIDENAME wide;
  const int32_t converted = wide.convert(name);
  if (converted != 0) return converted;
  JPG_CTX* handle = nullptr;
  if (JPD_openFile(wide.get(), static_cast<int64_t>(offset), 0, 0, &handle) != 0 || !handle)
    return JIO_ERR_CODEC;
  int32_t rc = JIO_readImage(handle, image, decode);
  if (JPD_close(handle) != 0 && rc == 0) rc = JIO_ERR_CODEC;
  if (rc != 0) {
    std::free(image->pixels);
    image->pixels = nullptr;
  }
  return rc;
}

int32_t JIO_checkJpeg(const uint8_t* data, uint64_t length, uint32_t width, uint32_t height,
                      uint32_t components) {
  if (!data || length > static_cast<uint64_t>(INT32_MAX)) return JIO_ERR_CODEC;
  JPG_CTX* handle = nullptr;
  if (JPD_openMemory(data, static_cast<int32_t>(length), 0, &handle) != 0) return JIO_ERR_CODEC;
  uint32_t w = 0, h = 0, n = 0;
  int32_t rc = JIO_ERR_CODEC;
  if (JPD_getSize(handle, &w, &h) == 0 && JPD_getComponents(handle, &n) == 0 && w == width &&
      h == height && n == components && JPD_checkStructure(handle) == 0)
    rc = 0;
  JPD_close(handle);
  return rc;
}

int32_t EXIF_readResolution(IMGDESC* image, const uint8_t* tiff, uint64_t size) {
  if (!image || !tiff || size < kTiffHeadBytes) return EXIF_ERR_LAYOUT;
  static constexpr uint8_t kLittle[4] = {0x49, 0x49, 0x2A, 0x00};
  static constexpr uint8_t kBig[4] = {0x4D, 0x4D, 0x00, 0x2A};
  TiffReader t{tiff, size, false};
  if (std::memcmp(tiff, kBig, 4) == 0) t.bigEndian = true;
  else if (std::memcmp(tiff, kLittle, 4) != 0) return EXIF_ERR_LAYOUT;
  const uint64_t ifd = t.u32(4);
  if (ifd < kTiffHeadBytes || ifd + 2 > size) return EXIF_ERR_LAYOUT;
  const uint64_t entries = t.u16(ifd);
  if (ifd + 2 + kIfdEntryBytes * entries > size) return EXIF_ERR_LAYOUT;
  ExifFound f;
  bool unitGiven = false;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t at = ifd + 2 + kIfdEntryBytes * i;
    const int32_t rc = readEntry(t, at, &f);
    if (rc != 0) return rc;
    if (t.u16(at) == kTagResolutionUnit) unitGiven = true;
  }
  // An explicit unit 0 is no unit at all: the resolution stays as it was.
  if (unitGiven && f.unit == 0) return 0;
  if (f.x) image->xdpi = EXIF_rationalToDpi(tiff + f.x, t.bigEndian, f.unit);
  if (f.y) image->ydpi = EXIF_rationalToDpi(tiff + f.y, t.bigEndian, f.unit);
  return 0;
}

uint32_t EXIF_rationalToDpi(const uint8_t* rational, uint32_t bigEndian, uint32_t unit) {
  if (!rational) return 0;
  const uint64_t num = bigEndian ? rdBe32(rational) : rdLe32(rational);
  const uint64_t den = bigEndian ? rdBe32(rational + 4) : rdLe32(rational + 4);
  if (den == 0) return 0;
  if (unit == EXIF_UNIT_INCH) return static_cast<uint32_t>(num / den);
  if (unit == EXIF_UNIT_CM) return saturate32(cmToDpi(num, den));
  return 0;
}
