// interface/pagebuild.cpp: encoding a plain page (G4, Flate, JPEG or raw rows, by the mask and the
// format) into one buffer, and the page record built around that stream in the same buffer, with
// the recognised text added when OCR is on. Page intake calls these; the record goes to the output.
//
// Functions: PREC_formatRow, PREC_encodeRows, PREC_encodeImage, PREC_buildFromStream.
//
// The host's pixels are only read: colour rows are stored red, green, blue (the PDF order), so
// the blue, green, red pixels are swapped while they are copied, never in the host's buffer.
#include <cstdlib>
#include <cstring>

#include "codec/flate_rows.h"
#include "codec/g4_encode.h"
#include "codec/jio.h"
#include "codec/jpeg_enc.h"
#include "interface/pagebuild.h"
#include "interface/analysis.h"
#include "imageprep/correct.h"
#include "platform/le.h"

namespace {

// The row size is kept in half bytes so that a format of two pixels to the byte still has a whole
// number here; one bit per pixel is too small even for that and gets the 0 case.
struct EncodeRow {
  uint32_t format;
  uint32_t bytesPerPixelTimes2;  // 0: one bit per pixel
  uint32_t allowed;
};

// The last column is ANDed with the job's compression mask in PREC_encodeImage; when no bit is
// left the rows go out raw, which every format listed here accepts.
constexpr EncodeRow kEncodeRows[] = {
    {MOXC_FMT_BILEVEL, 0, PREC_MASK_G4 | PREC_MASK_FLATE},
    {MOXC_FMT_GREY, 2, PREC_MASK_FLATE | PREC_MASK_JPEG},
    {MOXC_FMT_COLOUR, 6, PREC_MASK_FLATE | PREC_MASK_JPEG},
    {MOXC_FMT_PALETTE4, 1, PREC_MASK_FLATE},
    {MOXC_FMT_PALETTE8, 2, PREC_MASK_FLATE},
};

// With less room than this, PREC_encodeRows skips Flate and goes on to raw rows.
inline constexpr uint64_t kFlateMinRoom = 17;

// Copies rows packed, swapping the outer bytes of every pixel of a colour image.
void packRows(const IMGDESC* image, uint32_t rowBytes, uint8_t* out) {
  const uint8_t* src = static_cast<const uint8_t*>(image->pixels);
  const bool colour = image->format == MOXC_FMT_COLOUR;
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = src + static_cast<uint64_t>(y) * static_cast<uint32_t>(image->stride);
    uint8_t* dest = out + static_cast<uint64_t>(y) * rowBytes;
    if (!colour) {
      std::memcpy(dest, row, rowBytes);
      continue;
    }
    // A colour row is a multiple of 3 bytes, so the bound stops exactly after the last whole pixel
    // and row[x + 2] stays inside the row.
    for (uint32_t x = 0; x + 2 < rowBytes; x += 3) {
      dest[x] = row[x + 2];
      dest[x + 1] = row[x + 1];
      dest[x + 2] = row[x];
    }
  }
}

// Rows are compressed straight from the image at its own stride; a colour image first needs a
// swapped, packed copy of total bytes, whose stride is then rowBytes.
int32_t flateRows(const IMGDESC* image, uint64_t total, uint32_t rowBytes, uint8_t* out,
                  uint64_t room, uint64_t* length) {
  // Both values are cast to int32_t further down and would turn negative above this limit.
  if (image->height > 0x7FFFFFFFu || rowBytes > 0x7FFFFFFFu) return FLT_ERR_ARGUMENT;
  const uint8_t* rows = static_cast<const uint8_t*>(image->pixels);
  int32_t stride = image->stride;
  uint8_t* swapped = nullptr;
  if (image->format == MOXC_FMT_COLOUR) {
    swapped = static_cast<uint8_t*>(std::malloc(total ? total : 1));
    if (!swapped) return FLT_ERR_MEMORY;
    packRows(image, rowBytes, swapped);
    rows = swapped;
    stride = static_cast<int32_t>(rowBytes);
  }
  const int32_t rc = FLT_compressRows(rows, stride, static_cast<int32_t>(rowBytes),
                                      static_cast<int32_t>(image->height), out, room, length);
  std::free(swapped);
  return rc;
}

void freePixels(IMGDESC* image) {
  std::free(image->pixels);
  image->pixels = nullptr;
}

}  // namespace

// Odd widths round up to whole bytes: 9 bilevel pixels give (9 + 7) / 8 = 2, 5 four-bit pixels
// give (5 + 1) / 2 = 3, and 10 colour pixels give (60 + 1) / 2 = 30. For an unknown format the
// outputs are left as they were.
bool PREC_formatRow(uint32_t format, uint32_t width, uint64_t* rowBytes, uint32_t* allowed) {
  for (const EncodeRow& row : kEncodeRows) {
    if (row.format != format) continue;
    *rowBytes = row.bytesPerPixelTimes2 == 0 ? (static_cast<uint64_t>(width) + 7) / 8
                                             : (static_cast<uint64_t>(width) *
                                                    row.bytesPerPixelTimes2 + 1) / 2;
    *allowed = row.allowed;
    return true;
  }
  return false;
}

// Tries G4, then Flate, then raw rows, each into the same start of out, so a later try overwrites
// what an earlier one left there. The caller passes rowBytes and total as PREC_formatRow and the
// height give them.
int32_t PREC_encodeRows(IMGDESC* image, uint64_t total, uint32_t rowBytes, uint32_t mask,
                        uint8_t* out, uint64_t room, uint64_t* length, uint32_t* kind) {
  if (length) *length = 0;
  if (kind) *kind = PREC_COMPRESS_RAW;
  if (!image || !image->pixels || !out || !length || !kind) return PREC_ERR_ARGUMENT;
  if (image->stride < 0 || static_cast<uint32_t>(image->stride) < rowBytes ||
      total != static_cast<uint64_t>(image->height) * rowBytes)
    return PREC_ERR_ARGUMENT;
  // Capping the room at the raw size makes a coder that cannot beat raw rows run out of room,
  // which leads to the next choice.
  if (room > total) room = total;
  if ((mask & PREC_MASK_G4) && image->format == MOXC_FMT_BILEVEL) {
    const int32_t rc = G4_encodeImage(image, out, room, length);
    // Running out of room is the one answer that moves on; success and other errors are returned
    // at once, with the kind set either way.
    if (rc != PREC_ERR_ROOM) {
      *kind = PREC_COMPRESS_G4;
      return rc;
    }
    *length = 0;
  }
  if ((mask & PREC_MASK_FLATE) && room >= kFlateMinRoom) {
    const int32_t rc = flateRows(image, total, rowBytes, out, room, length);
    // An encoder failure also falls back to raw rows here, while a lack of memory or a bad
    // argument is returned.
    if (rc != FLT_ERR_NO_ROOM && rc != FLT_ERR_ENCODER) {
      *kind = PREC_COMPRESS_FLATE;
      return rc;
    }
    *length = 0;
  }
  if (total > room) return PREC_ERR_ROOM;
  packRows(image, rowBytes, out);
  *length = total;
  *kind = PREC_COMPRESS_RAW;
  return 0;
}

// JPEG into a memory stream, the bytes then copied behind the head room of a new buffer.
static int32_t encodeJpeg(IMGDESC* image, const MODESET* settings, PREC_ENCODED* result) {
  JPG_CTX* handle = nullptr;
  if (JPE_createMemory(0, &handle) != 0 || !handle) return -102;
  const int32_t rc = JIO_encodeImage(image, handle, static_cast<int32_t>(settings->jpegQuality),
                                     0, nullptr);
  uint8_t* stream = nullptr;
  uint64_t bytes = 0;
  // The stream is finished even when encoding failed, so that whatever it holds can be released
  // below; the encoding error is the one reported.
  const uint32_t finished = JPE_finishMemory(handle, &stream, &bytes);
  int32_t out = rc;
  if (out == 0 && (finished != 0 || !stream)) out = -102;
  if (out == 0) {
    const uint64_t size = bytes + PREC_SLACK_BYTES;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (!buffer) {
      out = PREC_ERR_MEMORY;
    } else {
      std::memcpy(buffer + PREC_ENCODED_OFFSET, stream, bytes);
      *result = PREC_ENCODED{buffer, size, PREC_ENCODED_OFFSET, bytes, PREC_COMPRESS_JPEG};
    }
  }
  if (stream) JPE_freeMemory(stream);
  return out;
}

int32_t PREC_encodeImage(IMGDESC* image, MODESET* settings, PREC_ENCODED* result) {
  if (result) *result = PREC_ENCODED{};
  if (!image || !settings || !result) return PREC_ERR_ARGUMENT;
  uint64_t rowBytes = 0;
  uint32_t allowed = 0;
  if (!PREC_formatRow(image->format, image->width, &rowBytes, &allowed)) return PREC_ERR_FORMAT;
  if (rowBytes > 0xFFFFFFFFull) return PREC_ERR_ARGUMENT;
  uint32_t mask = settings->compressionMask & allowed;
  // JPEG wins over Flate when both bits are left, and its errors are returned without a second try
  // in another form.
  if (mask & PREC_MASK_JPEG) return encodeJpeg(image, settings, result);

  const uint64_t total = static_cast<uint64_t>(image->height) * rowBytes;
  // Both factors of total are below 2^32, so the product and the slack together still fit in 64
  // bits.
  const uint64_t size = total + PREC_SLACK_BYTES;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!buffer) return PREC_ERR_MEMORY;
  uint64_t length = 0;
  uint32_t kind = 0;
  const int32_t rc = PREC_encodeRows(image, total, static_cast<uint32_t>(rowBytes), mask,
                                     buffer + PREC_ENCODED_OFFSET, total, &length, &kind);
  if (rc != 0) {
    std::free(buffer);
    return rc;
  }
  // The data keeps its offset and only the unused tail is given back: 1,000,000 raw bytes coded to
  // 40,000 shrink the buffer from 3,097,152 to 2,137,152 bytes.
  const uint64_t kept = length + PREC_SLACK_BYTES;
  uint8_t* shrunk = static_cast<uint8_t*>(std::realloc(buffer, kept));
  // A failed realloc leaves the old block allocated, so it has to be freed here.
  if (!shrunk) {
    std::free(buffer);
    return PREC_ERR_MEMORY;
  }
  *result = PREC_ENCODED{shrunk, kept, PREC_ENCODED_OFFSET, length, kind};
  return 0;
}

// Recognition of a plain page whose image part is in: best effort, nothing is returned.
static void addText(IMGDESC* image, uint32_t ownsPixels, PAGEREC* rec, uint64_t size,
                    MODESET* settings, uint32_t degrees) {
  IMGDESC turned{};
  IMGDESC* source = image;
  if (degrees != 0) {
    const int32_t rc = DSK_correctImage(image, &turned, 0.0, degrees, 0);
    // Owned pixels are released as soon as the turned copy is made, before the analysis needs
    // memory; the pointer becomes null, so PREC_buildFromStream does not free them again.
    if (ownsPixels) freePixels(image);
    if (rc != 0 || !turned.pixels) return;
    source = &turned;
  }
  const uint64_t used = rdLe32(rec + PREC_H_USED);
  // Without this test size - used would wrap around or be zero.
  if (used >= size) {
    if (turned.pixels) freePixels(&turned);
    return;
  }
  IMGDESC analysed{};
  int32_t threshold = 0;
  DAOF* daof = reinterpret_cast<DAOF*>(rec + used);
  // The DAOF is built directly in the free bytes behind the record's used part, and PREC_storeDaof
  // then takes it into the record before the recognition runs.
  const int32_t rc = ANA_layoutToDaof(source, &analysed, nullptr, daof, size - used,
                                      settings->analysisFlags, &threshold);
  if (rc == 0 && PREC_storeDaof(rec, size, daof) == 0) PREC_addOcrResult(rec, size, &analysed);
  // The analysed image may share the source's pixels, and freeing both would free one block twice.
  if (analysed.pixels && analysed.pixels != source->pixels) freePixels(&analysed);
  if (turned.pixels) freePixels(&turned);
}

// The order is fixed: the record is started, then the rotation and image part go in, and text
// comes last because it is placed behind the used bytes. A failed recognition leaves the return
// value at 0.
int32_t PREC_buildFromStream(void* data, uint64_t length, uint32_t flags, uint16_t compression,
                             IMGDESC* image, uint32_t ownsPixels, PAGEREC* rec, uint64_t size,
                             uint32_t languageWord, MODESET* settings, uint32_t degrees) {
  int32_t rc = PREC_ERR_ARGUMENT;
  if (data && image && settings) {
    const bool ocr = image->pixels && !(languageWord & JOB_LANG_OCR_OFF);
    uint64_t startRoom = size;
    // Bit 0 asks for an image part without data; it is handled here and removed before the flags
    // are passed on.
    if (flags & 1) {
      length = 0;
      flags &= ~1u;
    } else if (rec && data >= rec && static_cast<uint8_t*>(data) < rec + size) {
      // When the stream already lies in the record's buffer, the start may use only the bytes in
      // front of it: 1024 for a buffer from PREC_encodeImage.
      startRoom = static_cast<uint64_t>(static_cast<uint8_t*>(data) - rec);
    }
    rc = PREC_init(rec, startRoom, 0);
    if (rc == 0) rc = PREC_setRotation(rec, degrees);
    if (rc == 0) rc = PREC_addImagePart(rec, size, image, data, length, compression, flags);
    if (rc == 0 && ocr) {
      addText(image, ownsPixels, rec, size, settings, degrees);
    }
  }
  // Owned pixels are released on failure too, even when the arguments were refused, so the caller
  // must not use them afterwards.
  if (image && ownsPixels && image->pixels) freePixels(image);
  return rc;
}
