// tests/g4/tiff_peer.h: libtiff as the Group 4 peer, in memory: its own encoder's raw strip for a
// bitmap, and its decoder run over a stream of ours. Shared by the G4 and colour-layer tests and
// the G4 benchmark.
#pragma once
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tiffpeer {

using Bytes = std::vector<uint8_t>;

// A packed one-bit image: rows of (width + 7) / 8 bytes, 1 = black, leftmost pixel in the MSB.
struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes rows;
  uint32_t stride() const { return (width + 7) / 8; }
};

struct MemFile {
  Bytes bytes;
  uint64_t pos = 0;
};

inline tsize_t memRead(thandle_t h, tdata_t d, tsize_t n) {
  MemFile* f = static_cast<MemFile*>(h);
  if (f->pos >= f->bytes.size()) return 0;
  const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), f->bytes.size() - f->pos);
  std::memcpy(d, f->bytes.data() + f->pos, k);
  f->pos += k;
  return static_cast<tsize_t>(k);
}
inline tsize_t memWrite(thandle_t h, tdata_t d, tsize_t n) {
  MemFile* f = static_cast<MemFile*>(h);
  if (f->pos + n > f->bytes.size()) f->bytes.resize(f->pos + n);
  std::memcpy(f->bytes.data() + f->pos, d, static_cast<size_t>(n));
  f->pos += n;
  return n;
}
inline toff_t memSeek(thandle_t h, toff_t off, int whence) {
  MemFile* f = static_cast<MemFile*>(h);
  uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
  f->pos = base + off;
  return f->pos;
}
inline int memClose(thandle_t) { return 0; }
inline toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
inline int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
inline void memUnmap(thandle_t, tdata_t, toff_t) {}

inline TIFF* open(MemFile* f, const char* mode) {
  f->pos = 0;
  return TIFFClientOpen("mem", mode, static_cast<thandle_t>(f), memRead, memWrite, memSeek, memClose, memSize,
                        memMap, memUnmap);
}

// libtiff's complaints, counted so that a test can ask for a clean decode.
inline int& complaints() {
  static int n = 0;
  return n;
}
inline void countComplaint(const char*, const char*, va_list) { ++complaints(); }
inline void quiet() {
  TIFFSetErrorHandler(countComplaint);
  TIFFSetWarningHandler(countComplaint);
}

inline void setG4Tags(TIFF* t, uint32_t width, uint32_t height) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);  // 1 = black, as ours
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// libtiff's Group 4 encoding of the bitmap: the raw bytes of its one strip (empty on failure).
inline Bytes encodeG4(const Bitmap& b) {
  MemFile f;
  TIFF* t = open(&f, "w");
  if (!t) return {};
  setG4Tags(t, b.width, b.height);
  Bytes copy = b.rows;  // libtiff may scribble on the buffer it is given
  const tsize_t n = TIFFWriteEncodedStrip(t, 0, copy.data(), static_cast<tsize_t>(copy.size()));
  TIFFClose(t);
  if (n < 0) return {};
  t = open(&f, "r");
  if (!t) return {};
  const uint64_t size = TIFFRawStripSize(t, 0);
  Bytes raw(size);
  const tsize_t got = TIFFReadRawStrip(t, 0, raw.data(), static_cast<tsize_t>(size));
  TIFFClose(t);
  if (got < 0) return {};
  raw.resize(static_cast<size_t>(got));
  return raw;
}

// Decodes a Group 4 stream of ours with libtiff into packed rows. False when libtiff refuses it.
inline bool decodeG4(const uint8_t* g4, size_t length, uint32_t width, uint32_t height, Bitmap* out) {
  MemFile f;
  TIFF* t = open(&f, "w");
  if (!t) return false;
  setG4Tags(t, width, height);
  Bytes copy(g4, g4 + length);
  const tsize_t n = TIFFWriteRawStrip(t, 0, copy.data(), static_cast<tsize_t>(copy.size()));
  TIFFClose(t);
  if (n < 0) return false;
  t = open(&f, "r");
  if (!t) return false;
  out->width = width;
  out->height = height;
  out->rows.assign(static_cast<size_t>(out->stride()) * height, 0);
  const tsize_t got = TIFFReadEncodedStrip(t, 0, out->rows.data(), static_cast<tsize_t>(out->rows.size()));
  TIFFClose(t);
  return got == static_cast<tsize_t>(out->rows.size());
}

// Clears the bits after the width in every row, which neither coder looks at.
inline void clearPadding(Bitmap* b) {
  const uint32_t rest = b->width & 7;
  if (rest == 0) return;
  const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - rest));
  for (uint32_t y = 0; y < b->height; ++y) b->rows[static_cast<size_t>(y) * b->stride() + b->stride() - 1] &= keep;
}

}  // namespace tiffpeer
