// tests/intake/intake_util.h: reading back the pages of a stored-page file for the intake tests:
// each page's image part with its header fields and its rows unpacked (Flate inflated by zlib).
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "interface/pagerec.h"
#include "platform/le.h"

struct StoredImage {
  uint32_t width = 0, height = 0, bits = 0, compression = 0, colourType = 0, palette = 0;
  uint32_t xdpi = 0, ydpi = 0, rotation = 0;
  std::vector<uint8_t> paletteBytes;
  std::vector<uint8_t> rows;  // packed rows, inflated when the part was Flate
};

inline std::vector<uint8_t> inflateAll(const uint8_t* data, size_t n, size_t expected) {
  std::vector<uint8_t> out(expected);
  uLongf got = static_cast<uLongf>(expected);
  if (uncompress(out.data(), &got, data, static_cast<uLong>(n)) != Z_OK) return {};
  out.resize(got);
  return out;
}

// Every page of a stored-page file in memory; false when its walk fails.
inline bool readStoredPages(const std::string& file, std::vector<StoredImage>* pages) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(file.data());
  PREC_PAGEWALK walk;
  if (PREC_beginPages(&walk, b, file.size()) != 0) return false;
  uint32_t header = 0;
  int32_t rc;
  while ((rc = PREC_nextPage(&walk, &header)) == 1) {
    uint32_t kind, type, offset, bytes;
    if (PREC_partAt(&walk, header, 0, &kind, &type, &offset, &bytes) != 0) return false;
    if (type != PREC_SLOT_IMAGE || PREC_checkImagePart(b + offset, bytes) != 0) return false;
    const uint8_t* part = b + offset;
    StoredImage s;
    s.width = rdLe16(part + PREC_I_WIDTH);
    s.height = rdLe16(part + PREC_I_HEIGHT);
    s.bits = rdLe16(part + PREC_I_BITS);
    s.compression = rdLe16(part + PREC_I_COMPRESSION);
    s.colourType = rdLe16(part + PREC_I_COLOUR_TYPE);
    s.palette = rdLe16(part + PREC_I_PALETTE);
    s.xdpi = rdLe16(part + PREC_I_XDPI);
    s.ydpi = rdLe16(part + PREC_I_YDPI);
    s.rotation = b[header + PREC_P_ROTATION];
    const uint32_t paletteBytes =
        s.colourType == 2 ? 4 * (s.palette ? s.palette : (1u << s.bits)) : 0;
    s.paletteBytes.assign(part + 24, part + 24 + paletteBytes);
    const size_t rowBytes = (static_cast<size_t>(s.width) * s.bits + 7) / 8;
    const size_t total = rowBytes * s.height;
    const uint8_t* data = part + 24 + paletteBytes;
    const size_t dataBytes = bytes - 24 - paletteBytes;
    if (s.compression == PREC_COMPRESS_RAW) s.rows.assign(data, data + total);
    else if (s.compression == PREC_COMPRESS_FLATE) s.rows = inflateAll(data, dataBytes, total);
    else return false;
    if (s.rows.size() != total) return false;
    pages->push_back(std::move(s));
  }
  return rc == 0;
}

// Packed rows of a host image, colour pixels turned from blue, green, red into red, green, blue.
inline std::vector<uint8_t> expectedRows(const IMGDESC& img, uint32_t rowBytes) {
  std::vector<uint8_t> out;
  const uint8_t* p = static_cast<const uint8_t*>(img.pixels);
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint8_t* row = p + static_cast<size_t>(y) * img.stride;
    for (uint32_t x = 0; x < rowBytes; ++x) out.push_back(row[x]);
    if (img.format == MOXC_FMT_COLOUR)
      for (size_t x = out.size() - rowBytes; x + 2 < out.size(); x += 3) std::swap(out[x], out[x + 2]);
  }
  return out;
}
