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

// One number of a header: white space and comments, then its digits. The byte that ends the
// number is read too; unless `last`, it is put back, for it may begin a comment.
inline bool readNumber(FILE* f, bool last, uint32_t* value) {
  int c = nextContent(f);
  uint64_t v = 0;
  size_t digits = 0;
  for (; c >= '0' && c <= '9'; c = std::fgetc(f)) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return false;
    ++digits;
  }
  if (!last && c != EOF) std::ungetc(c, f);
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

struct Header {
  int kind = 0;  // '4', '5' or '6'
  uint32_t width = 0, height = 0, maxval = 1;
  uint64_t rowBytes() const {
    return kind == '4' ? (width + 7ull) / 8 : kind == '5' ? width : 3ull * width;
  }
};

enum class HeaderRead { Read, End, NotPnm, Malformed };

// The header of the next image in the stream, from its magic number to the one white-space byte
// after its last number, so that the stream then stands at the samples. End when only white
// space and comments are left.
inline HeaderRead readHeader(FILE* f, Header* h) {
  const int first = nextContent(f);
  if (first == EOF) return HeaderRead::End;
  h->kind = first == 'P' ? std::fgetc(f) : EOF;
  if (h->kind < '4' || h->kind > '6') return HeaderRead::NotPnm;
  h->maxval = 1;
  const bool pbm = h->kind == '4';
  if (!readNumber(f, false, &h->width) || !readNumber(f, pbm, &h->height) ||
      (!pbm && !readNumber(f, true, &h->maxval)))
    return HeaderRead::Malformed;
  return HeaderRead::Read;
}

// The samples of one image whose header was read, straight into the image's buffer (no copy of
// the whole file). False with the reason in *error.
inline bool readSamples(FILE* f, const Header& h, PnmImage* img, std::string* error) {
  img->width = h.width;
  img->height = h.height;
  if (h.width == 0 || h.height == 0 || h.width > 65535 || h.height > 65535 || h.maxval == 0 ||
      h.maxval > 255) {
    *error = "unsupported size or sample depth (8 bits at most)";
    return false;
  }
  const uint64_t rowBytes = h.rowBytes();
  const uint64_t bytes = rowBytes * h.height;
  img->format = h.kind == '4' ? MOXC_FMT_BILEVEL : h.kind == '5' ? MOXC_FMT_GREY : MOXC_FMT_COLOUR;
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
  if (h.kind == '6')
    for (uint64_t i = 0; i + 2 < bytes; i += 3) std::swap(img->pixels[i], img->pixels[i + 2]);
  if (h.maxval != 255 && h.kind != '4')
    for (uint8_t& v : img->pixels) v = static_cast<uint8_t>(v >= h.maxval ? 255 : v * 255u / h.maxval);
  return true;
}

}  // namespace pnmdetail

inline bool readPnmFile(const char* path, std::vector<PnmImage>* images, std::string* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = "cannot open";
    return false;
  }
  bool ok = true;
  for (pnmdetail::Header h; ok;) {
    const pnmdetail::HeaderRead read = pnmdetail::readHeader(f, &h);
    if (read == pnmdetail::HeaderRead::End) break;
    PnmImage img;
    if (read == pnmdetail::HeaderRead::NotPnm)
      *error = "not a binary PBM, PGM or PPM image", ok = false;
    else if (read == pnmdetail::HeaderRead::Malformed)
      *error = "malformed header", ok = false;
    else
      ok = pnmdetail::readSamples(f, h, &img, error);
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
  for (pnmdetail::Header h; pnmdetail::readHeader(f, &h) == pnmdetail::HeaderRead::Read; ++images)
    if (std::fseek(f, static_cast<long>(h.rowBytes() * h.height), SEEK_CUR) != 0) break;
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
