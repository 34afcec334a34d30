// codec/jio.h: the glue between the library's image descriptor (IMGDESC) and the JPEG codec:
// encoding through an encoder handle or into a caller's buffer, reading a decoder's header (with
// the JFIF or Exif resolution) and pixels, decoding a file. The page pipeline, the page tools and
// the compact composer call it; it hands the codec JPG_IMAGE strips (codec/jpeg_ctx.h).
//
// Functions (jio_encode.cpp): JIO_swapRedBlue, JIO_encodeImage, JIO_encodeToMemory.
// Functions (jio_read.cpp): JIO_readImage, JIO_decodeFile, EXIF_readResolution,
// EXIF_rationalToDpi, JIO_WIDENAME::convert.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/jpeg_ctx.h"
#include "interface/moxcv2.h"

// Library codes of the glue; the codec's own statuses never pass through.
inline constexpr int32_t JIO_ERR_NAME = -1;  // the file name does not convert
inline constexpr int32_t JIO_ERR_MEMORY = -100;
inline constexpr int32_t JIO_ERR_NO_ROOM = -101;
inline constexpr int32_t JIO_ERR_CODEC = -102;
inline constexpr int32_t JIO_ERR_WRITE = -103;
inline constexpr int32_t JIO_ERR_ARGUMENT = -104;
inline constexpr int32_t JIO_ERR_FORMAT = -113;

// EXIF_readResolution codes.
inline constexpr int32_t EXIF_ERR_LAYOUT = -1;  // bad header, offset or count
inline constexpr int32_t EXIF_ERR_TAG = -2;     // a resolution tag of the wrong type or count

// Resolution units of the Exif (TIFF) ResolutionUnit tag.
inline constexpr uint32_t EXIF_UNIT_NONE = 1;
inline constexpr uint32_t EXIF_UNIT_INCH = 2;
inline constexpr uint32_t EXIF_UNIT_CM = 3;

// Swaps the first and third byte of every pixel of a colour image (136, 0x10088, 0x20088) in
// place; 0, or -113 for another format. Callers hand it library copies only.
int32_t JIO_swapRedBlue(IMGDESC* image);

// Encodes the whole image through an open encoder (file or memory) that the caller finishes:
// quality clamped to 1..100, the library's sampling and averaging, a resolution header and the
// optional comment. The host's pixels are only read. 0, -100, -102, -103 or -104.
int32_t JIO_encodeImage(const IMGDESC* image, JPG_CTX* handle, int32_t quality, uint32_t reserved,
                        const char* comment);

// Encodes into out (capacity bytes); *length gets the bytes written. 0, -100, -101, -102, -103
// or -104.
int32_t JIO_encodeToMemory(const IMGDESC* image, int32_t quality, uint8_t* out, uint64_t capacity,
                           uint64_t* length);

// Fills image from the decoder's header (format 8 or 136, resolution from JFIF or Exif); with
// decode the pixels too, into a malloc'd buffer that the caller owns even after a failure.
// 0, -100 or -102.
int32_t JIO_readImage(JPG_CTX* handle, IMGDESC* image, uint32_t decode);

// The same for the JPEG at a byte offset of a file named in UTF-8 (decoder opened and closed
// here; pixels freed on failure). 0, -1, -100, -102 or -104.
int32_t JIO_decodeFile(const char* name, uint64_t offset, IMGDESC* image, uint32_t decode);

// Whether length bytes at data are a JPEG file of this frame size and component count that
// readers take (JPD_checkStructure): 0, or -102. JPEG data that reaches a PDF as it is from
// outside (stored-page files, thumbnails) is checked with it.
int32_t JIO_checkJpeg(const uint8_t* data, uint64_t length, uint32_t width, uint32_t height,
                      uint32_t components);

// Resolution from the TIFF structure of an Exif block (after "Exif\0\0"); 0, -1 or -2.
int32_t EXIF_readResolution(IMGDESC* image, const uint8_t* tiff, uint64_t size);

// Dots per inch of an 8-byte RATIONAL in the block's byte order, by ResolutionUnit.
uint32_t EXIF_rationalToDpi(const uint8_t* rational, uint32_t bigEndian, uint32_t unit);

// A UTF-16 copy of a UTF-8 file name for the codec's file openers: short names in place, longer
// ones on the heap (freed with the object).
class JIO_WIDENAME {
 public:
  JIO_WIDENAME() = default;
  JIO_WIDENAME(const JIO_WIDENAME&) = delete;
  JIO_WIDENAME& operator=(const JIO_WIDENAME&) = delete;
  ~JIO_WIDENAME() { delete[] heap_; }
  // 0, -1 (the name is not valid UTF-8) or -100.
  int32_t convert(const char* name);
  const char16_t* get() const { return heap_ ? heap_ : local_; }

 private:
  static constexpr size_t LOCAL_UNITS = 257;  // 256 units and the terminator
  char16_t local_[LOCAL_UNITS] = {};
  char16_t* heap_ = nullptr;
};
