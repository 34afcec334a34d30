// examples/moxconv/pnm.h: reading binary PBM, PGM and PPM images (P4, P5, P6; several images may
// follow one another in a file) into buffers laid out as the library's image descriptor wants
// them: 1-bit rows with 1 black, grey bytes, or colour bytes blue, green, red.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "interface/moxcv2.h"

struct PnmImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;  // MOXC_FMT_BILEVEL, MOXC_FMT_GREY or MOXC_FMT_COLOUR
  uint32_t stride = 0;
  std::vector<uint8_t> pixels;
};

namespace pnmdetail {

inline bool skipSpaceAndComments(const std::string& s, size_t* at) {
  while (*at < s.size()) {
    const char c = s[*at];
    if (c == '#') {
      while (*at < s.size() && s[*at] != '\n') ++*at;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++*at;
    } else {
      return true;
    }
  }
  return false;
}

inline bool readNumber(const std::string& s, size_t* at, uint32_t* value) {
  if (!skipSpaceAndComments(s, at)) return false;
  uint64_t v = 0;
  size_t digits = 0;
  while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9') {
    v = v * 10 + static_cast<uint64_t>(s[*at] - '0');
    if (v > 0xFFFFFFFFull) return false;
    ++*at;
    ++digits;
  }
  *value = static_cast<uint32_t>(v);
  return digits > 0;
}

// One image from `at`; false with the reason in *error.
inline bool readOne(const std::string& s, size_t* at, PnmImage* img, std::string* error) {
  if (*at + 2 > s.size() || s[*at] != 'P' || s[*at + 1] < '4' || s[*at + 1] > '6') {
    *error = "not a binary PBM, PGM or PPM image";
    return false;
  }
  const char kind = s[*at + 1];
  *at += 2;
  uint32_t maxval = 1;
  if (!readNumber(s, at, &img->width) || !readNumber(s, at, &img->height) ||
      (kind != '4' && !readNumber(s, at, &maxval))) {
    *error = "malformed header";
    return false;
  }
  if (img->width == 0 || img->height == 0 || img->width > 65535 || img->height > 65535 ||
      maxval == 0 || maxval > 255) {
    *error = "unsupported size or sample depth (8 bits at most)";
    return false;
  }
  ++*at;  // the one white-space byte before the samples
  const uint64_t rowBytes = kind == '4'   ? (img->width + 7ull) / 8
                            : kind == '5' ? img->width
                                          : 3ull * img->width;
  const uint64_t bytes = rowBytes * img->height;
  if (*at > s.size() || s.size() - *at < bytes) {
    *error = "truncated samples";
    return false;
  }
  img->format = kind == '4' ? MOXC_FMT_BILEVEL : kind == '5' ? MOXC_FMT_GREY : MOXC_FMT_COLOUR;
  img->stride = static_cast<uint32_t>(rowBytes);
  img->pixels.assign(s.begin() + static_cast<std::ptrdiff_t>(*at),
                     s.begin() + static_cast<std::ptrdiff_t>(*at + bytes));
  *at += bytes;
  // PPM stores red, green, blue; the library's colour pixels are blue, green, red.
  if (kind == '6')
    for (uint64_t i = 0; i + 2 < bytes; i += 3) std::swap(img->pixels[i], img->pixels[i + 2]);
  if (maxval != 255 && kind != '4')
    for (uint8_t& v : img->pixels) v = static_cast<uint8_t>(v >= maxval ? 255 : v * 255u / maxval);
  return true;
}

}  // namespace pnmdetail

inline bool readPnmFile(const char* path, std::vector<PnmImage>* images, std::string* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = "cannot open";
    return false;
  }
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  size_t at = 0;
  while (pnmdetail::skipSpaceAndComments(s, &at)) {
    PnmImage img;
    if (!pnmdetail::readOne(s, &at, &img, error)) return false;
    images->push_back(std::move(img));
  }
  if (images->empty()) *error = "no image";
  return !images->empty();
}

// The number of images in a PNM file, from their headers alone (the samples are skipped); 0 when
// the file cannot be read or is no PNM, which the reading later reports.
inline uint32_t countPnmImages(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  uint32_t images = 0;
  for (;;) {
    std::string head;  // enough of the header for readOne's parser: magic, sizes, maxval
    int c;
    while (head.size() < 512 && (c = std::fgetc(f)) != EOF) head.push_back(static_cast<char>(c));
    size_t at = 0;
    if (!pnmdetail::skipSpaceAndComments(head, &at)) break;
    uint32_t width = 0, height = 0, maxval = 1;
    if (at + 2 > head.size() || head[at] != 'P' || head[at + 1] < '4' || head[at + 1] > '6') break;
    const char kind = head[at + 1];
    at += 2;
    if (!pnmdetail::readNumber(head, &at, &width) || !pnmdetail::readNumber(head, &at, &height) ||
        (kind != '4' && !pnmdetail::readNumber(head, &at, &maxval)))
      break;
    ++at;
    const uint64_t rowBytes = kind == '4' ? (width + 7ull) / 8 : kind == '5' ? width : 3ull * width;
    // Back to where the samples begin, then past them.
    const long back = static_cast<long>(head.size() - at);
    if (std::fseek(f, -back, SEEK_CUR) != 0) break;
    if (std::fseek(f, static_cast<long>(rowBytes * height), SEEK_CUR) != 0) break;
    ++images;
  }
  std::fclose(f);
  return images;
}

inline IMGDESC describePnm(PnmImage* img, uint32_t dpi) {
  IMGDESC d{};
  d.pixels = img->pixels.data();
  d.stride = static_cast<int32_t>(img->stride);
  d.width = img->width;
  d.height = img->height;
  d.xdpi = d.ydpi = dpi;
  d.format = img->format;
  return d;
}
