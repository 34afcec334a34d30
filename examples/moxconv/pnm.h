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

// Bytes from the current position to the end of a seekable file (UINT64_MAX when it cannot
// tell, as for a pipe), so that a header's claimed size is not allocated before the file is
// known to hold it.
inline uint64_t bytesLeft(FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return UINT64_MAX;
  const long end = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0) return 0;
  return end < here ? 0 : static_cast<uint64_t>(end - here);
}

// The header of one image from the stream, samples read straight into the image's buffer (no
// copy of the whole file); first is the image's first byte. False with the reason in *error.
inline bool readOneFrom(FILE* f, int first, PnmImage* img, std::string* error) {
  const int kind = first == 'P' ? std::fgetc(f) : EOF;
  if (kind < '4' || kind > '6') {
    *error = "not a binary PBM, PGM or PPM image";
    return false;
  }
  // The header up to the byte after its last number (the one white-space byte before the
  // samples), for the number parser; comments may stand between the numbers.
  std::string head;
  uint32_t numbers = 0;
  const uint32_t wanted = kind == '4' ? 2 : 3;
  bool inNumber = false, inComment = false;
  int c = EOF;
  while (head.size() < 4096 && (c = std::fgetc(f)) != EOF) {
    head.push_back(static_cast<char>(c));
    if (inComment) {
      inComment = c != '\n';
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    if (inNumber && !digit && ++numbers == wanted) break;
    inNumber = digit;
    inComment = !digit && c == '#';
  }
  if (inNumber && c == EOF) ++numbers;  // a last number that the end of the file ends
  size_t at = 0;
  uint32_t maxval = 1;
  if (numbers != wanted || !readNumber(head, &at, &img->width) || !readNumber(head, &at, &img->height) ||
      (kind != '4' && !readNumber(head, &at, &maxval))) {
    *error = "malformed header";
    return false;
  }
  if (img->width == 0 || img->height == 0 || img->width > 65535 || img->height > 65535 ||
      maxval == 0 || maxval > 255) {
    *error = "unsupported size or sample depth (8 bits at most)";
    return false;
  }
  const uint64_t rowBytes = kind == '4'   ? (img->width + 7ull) / 8
                            : kind == '5' ? img->width
                                          : 3ull * img->width;
  const uint64_t bytes = rowBytes * img->height;
  img->format = kind == '4' ? MOXC_FMT_BILEVEL : kind == '5' ? MOXC_FMT_GREY : MOXC_FMT_COLOUR;
  img->stride = static_cast<uint32_t>(rowBytes);
  if (bytes > bytesLeft(f)) {
    *error = "truncated samples";
    return false;
  }
  img->pixels.resize(static_cast<size_t>(bytes));
  if (std::fread(img->pixels.data(), 1, static_cast<size_t>(bytes), f) != bytes) {
    *error = "truncated samples";
    return false;
  }
  // PPM stores red, green, blue; the library's colour pixels are blue, green, red.
  if (kind == '6')
    for (uint64_t i = 0; i + 2 < bytes; i += 3) std::swap(img->pixels[i], img->pixels[i + 2]);
  if (maxval != 255 && kind != '4')
    for (uint8_t& v : img->pixels) v = static_cast<uint8_t>(v >= maxval ? 255 : v * 255u / maxval);
  return true;
}

// The first byte after white space and comments; EOF at the end of the file.
inline int nextContent(FILE* f) {
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '#') {
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
      if (c == EOF) return EOF;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
      return c;
    }
  }
  return EOF;
}

}  // namespace pnmdetail

inline bool readPnmFile(const char* path, std::vector<PnmImage>* images, std::string* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = "cannot open";
    return false;
  }
  bool ok = true;
  for (int c; ok && (c = pnmdetail::nextContent(f)) != EOF;) {
    PnmImage img;
    ok = pnmdetail::readOneFrom(f, c, &img, error);
    if (ok) images->push_back(std::move(img));
  }
  std::fclose(f);
  if (!ok) return false;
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
    std::string head;  // enough of the header for the number parser: magic, sizes, maxval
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
