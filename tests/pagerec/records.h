// tests/pagerec/records.h: page records and files shared by the page-record and stored-page
// tests: the 16 x 2 one-bit page as the raw-row road builds it, and small file helpers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/testutil.h"
#include "interface/moxcv2.h"
#include "interface/pagerec.h"
#include "platform/le.h"

// The golden record: mode 0, a 16 x 2 one-bit page at 200 dpi, rows AA 55 and FF 00, raw rows.
inline const std::vector<uint8_t>& goldenRecord() {
  static const std::vector<uint8_t> bytes = {
      0x00, 0x58, 0x4F, 0x4D, 0x01, 0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00,  // magic, 1, used 124
      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0, pages 1
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          //
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 3 parts, next 0
      0x00, 0x00, 0x00, 0x00,                                                  // mode 0, rot 0
      0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // slot 0: image
      0x60, 0x00, 0x00, 0x00,                                                  //   at 96
      0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // slot 1: empty
      0x00, 0x00, 0x00, 0x00,                                                  //
      0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // slot 2: empty
      0x00, 0x00, 0x00, 0x00,                                                  //
      0x1C, 0x00, 0x00, 0x00, 0x18, 0x00, 0x10, 0x00, 0x02, 0x00, 0x01, 0x00,  // 28, 24, 16x2, 1 bit
      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xC8, 0x00, 0xC8, 0x00,  // raw, bilevel, 200
      0xAA, 0x55, 0xFF, 0x00,                                                  // the rows
  };
  return bytes;
}

inline IMGDESC bilevelPage(uint8_t* rows, uint32_t width, uint32_t height, uint32_t dpi) {
  IMGDESC img{};
  img.pixels = rows;
  img.stride = static_cast<int32_t>((width + 7) / 8);
  img.width = width;
  img.height = height;
  img.xdpi = dpi;
  img.ydpi = dpi;
  img.format = MOXC_FMT_BILEVEL;
  return img;
}

// Builds the golden page as the raw-row road of a plain mode-0 page does: start, rotation, image
// part with the packed rows. `rows` are the four data bytes.
inline std::vector<uint8_t> buildPage(const uint8_t rows[4], uint64_t room = 256) {
  std::vector<uint8_t> rec(room, 0xEE);
  uint8_t data[4] = {rows[0], rows[1], rows[2], rows[3]};
  IMGDESC img = bilevelPage(data, 16, 2, 200);
  if (PREC_init(rec.data(), room, 0) != 0) return {};
  if (PREC_setRotation(rec.data(), 0) != 0) return {};
  if (PREC_addImagePart(rec.data(), room, &img, data, 4, PREC_COMPRESS_RAW, 0) != 0) return {};
  rec.resize(rdLe32(rec.data() + PREC_H_USED));
  return rec;
}

inline std::string tempPath(const std::string& name) {
  return testutil::processTempPath(MOXCV2_BINARY_DIR, "/pagerec_", name);
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
