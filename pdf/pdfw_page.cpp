// pdf/pdfw_page.cpp: the page writer. Each page of a page record becomes image XObjects (its
// image part, and the image and mask items hung on its DAOF records), an optional text layer, a
// one-line comment stream, the content stream placing every image, and the Page object.
//
// The record comes from the pipeline or from a stored-page file, so every offset and size in it
// is checked against the record's used size before it is followed. Placements are kept in a list
// of the page's own; parts already written are lent back as spare memory for the producers.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "pdf/pdfw_doc.h"
#include "pdf/pdfw_page.h"
#include "platform/le.h"
#include "platform/pfmt.h"

namespace {

// Page record: head (32 bytes), then per page a 16-byte header and 16-byte slots.
constexpr uint32_t kRecordMagic = 0x4D4F5800;
constexpr uint32_t kRecUsed = 8, kRecPages = 16, kRecFirstPage = 32;
constexpr uint32_t kPageParts = 0, kPageNext = 4, kPageMode = 8, kPageRotation = 10, kPageSlots = 16;
constexpr uint32_t kSlotBytes = 16, kSlotKind = 0, kSlotType = 4, kSlotOffset = 12;
constexpr uint32_t kSlotEmpty = 0xFFFFFFFFu, kSlotPlain = 0, kSlotImage = 258;
constexpr uint32_t kMaxParts = 3;

// Image part header (24 bytes; the 48-byte form, which names a location, is not accepted).
constexpr uint32_t kImgSize = 0, kImgHeader = 4, kImgWidth = 6, kImgHeight = 8, kImgBits = 10,
                   kImgRes = 12, kImgCompression = 14, kImgColourType = 16, kImgPalette = 18,
                   kImgXdpi = 20, kImgYdpi = 22, kImgHeaderBytes = 24;

// DAOF.
constexpr uint32_t kDaofUsed = 0, kDaofCount = 4, kDaofWidth = 6, kDaofHeight = 8, kDaofXres = 10,
                   kDaofYres = 14, kDaofHeaderBytes = 16, kRecordBytes = 48, kBlockBytes = 16;

// Parts of this size or less are too small to be worth lending as spare memory.
constexpr uint32_t kMinSpareBytes = 40;
constexpr uint32_t kJpegTrialLimit = 409600;

struct Bytes {
  uint8_t* p;
  uint64_t n;
  bool has(uint64_t off, uint64_t len) const { return off <= n && len <= n - off; }
};

std::string fix(double v, int decimals) {
  char b[48];
  if (PF_fmtFixed(b, sizeof b, v, decimals) < 0) return "0";
  return b;
}

int32_t addPlacement(PAGEINFO* page, const IMGPLACE& pl) {
  if (page->placementCount == page->placementCap) {
    uint32_t cap = page->placementCap ? page->placementCap * 2 : 8;
    void* p = std::realloc(page->placements, cap * sizeof(IMGPLACE));
    if (!p) return PDFW_ERR_MEMORY;
    page->placements = static_cast<IMGPLACE*>(p);
    page->placementCap = cap;
  }
  page->placements[page->placementCount++] = pl;
  return 0;
}

void lendSpare(PDFWCTX* ctx, uint8_t* part, uint64_t size) {
  if (size > kMinSpareBytes && size > ctx->spareSize) {
    ctx->spare = part;
    ctx->spareSize = size;
  }
}

// Rewrites n palette entries of 4 bytes (B, G, R, x) in place as 3-byte R, G, B, or as one grey
// byte each when all are grey. Returns the palette's new length; *grey tells which.
uint32_t packPalette(uint8_t* pal, uint32_t n, bool* grey) {
  *grey = true;
  for (uint32_t i = 0; i < n; ++i)
    if (pal[4 * i] != pal[4 * i + 1] || pal[4 * i + 1] != pal[4 * i + 2]) *grey = false;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = pal[4 * i], g = pal[4 * i + 1], r = pal[4 * i + 2];
    if (*grey) {
      pal[i] = g;
    } else {
      pal[3 * i] = r;
      pal[3 * i + 1] = g;
      pal[3 * i + 2] = b;
    }
  }
  return *grey ? n : 3 * n;
}

// A part's size is rounded up to 4 bytes, so a JPEG part may end in up to three zero bytes
// behind its EOI marker: they are not the file's, and are not written.
uint32_t jpegDataLength(const uint8_t* data, uint32_t length) {
  uint32_t pad = 0;
  while (pad < 3 && length - pad > 2 && data[length - 1 - pad] == 0) ++pad;
  if (pad && length - pad >= 2 && data[length - pad - 2] == 0xFF && data[length - pad - 1] == 0xD9)
    return length - pad;
  return length;
}

// JPEG data may carry an extra Flate layer when that makes it smaller; the deflated bytes then
// replace the data in place. Returns the filter text.
const char* jpegFilter(PDFWCTX* ctx, uint8_t* data, uint32_t* length) {
  const char* plain = "/Filter /DCTDecode ";
  if ((ctx->flags & PDFW_FLAG_JPEG_NO_FLATE) || *length >= kJpegTrialLimit || *length == 0)
    return plain;
  uint8_t* buf = nullptr;
  bool owned = false;
  if (ctx->spare && ctx->spareSize >= *length && (ctx->spare + ctx->spareSize <= data ||
                                                  data + *length <= ctx->spare)) {
    buf = ctx->spare;
  } else {
    buf = static_cast<uint8_t*>(std::malloc(*length));
    owned = true;
  }
  if (!buf) return plain;
  ZSTREAM z{};
  z.zalloc = ZDF_zalloc;
  z.zfree = ZDF_zfree;
  const char* filter = plain;
  if (ZDF_init(&z) == ZDF_OK) {
    z.next_in = data;
    z.avail_in = *length;
    z.next_out = buf;
    z.avail_out = *length;
    if (ZDF_deflate(&z, ZDF_FINISH) == ZDF_STREAM_END) {
      std::memcpy(data, buf, z.total_out);
      *length = z.total_out;
      filter = "/Filter [ /FlateDecode /DCTDecode ] ";
    }
    ZDF_end(&z);
  }
  if (owned) std::free(buf);
  return filter;
}

int32_t writePaletteStream(PDFWCTX* ctx, uint8_t* pal, uint32_t length, uint32_t* id) {
  int32_t st = 0;
  *id = PDFW_writeDataStream(ctx, pal, length, &st, 0);
  return st;
}

// The object of one image: header, filter and data.
int32_t writeImageObject(PDFWCTX* ctx, uint32_t width, uint32_t height, uint32_t bits,
                         const std::string& colour, const char* filter, const uint8_t* data,
                         uint32_t length, uint32_t* id) {
  uint32_t n = 0;
  int32_t rc = PDFW_takeNumbers(ctx, 1, &n);
  char name[24] = "";
  if (ctx->flags & PDFW_FLAG_IMAGE_NAMES) std::snprintf(name, sizeof name, "/Name /Obj%u ", n);
  if (rc == 0)
    rc = PDFW_printf(ctx,
                     "%u 0 obj\n<< /Type /XObject /Subtype /Image %s/Width %u /Height %u \n"
                     "/BitsPerComponent %u %s\n",
                     n, name, width, height, bits, colour.c_str());
  if (rc == 0 && filter[0]) rc = PDFW_printf(ctx, "%s", filter);
  if (rc == 0) rc = PDFW_printf(ctx, "/Length %u >> \nstream\n", length);
  if (rc == 0) rc = PDFW_writeStreamData(ctx, data, length, n);
  if (rc == 0) rc = PDFW_printf(ctx, "\nendstream\nendobj\n");
  if (rc == 0) *id = n;
  return rc;
}

std::string ccittFilter(uint32_t columns) {
  return "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(columns) +
         " >> ";
}

void setPageSize(PAGEINFO* page, double w, double h) {
  if (page->width == 0 && page->height == 0) {
    page->width = static_cast<float>(w);
    page->height = static_cast<float>(h);
  }
}

int32_t writePartImage(PDFWCTX* ctx, PAGEINFO* page, Bytes part) {
  if (!part.has(0, kImgHeaderBytes)) return PDFW_ERR_MALFORMED;
  uint8_t* p = part.p;
  const uint32_t size = rdLe32(p + kImgSize);
  // A header that only names a location would make the writer read a file or an address taken
  // from the record: records of this library always carry their data.
  if (rdLe16(p + kImgHeader) != kImgHeaderBytes || size < kImgHeaderBytes || size > part.n)
    return PDFW_ERR_MALFORMED;
  const uint32_t w = rdLe16(p + kImgWidth), h = rdLe16(p + kImgHeight), bits = rdLe16(p + kImgBits);
  const uint32_t comp = rdLe16(p + kImgCompression), ctype = rdLe16(p + kImgColourType);
  const uint32_t palField = rdLe16(p + kImgPalette);
  uint32_t xd = rdLe16(p + kImgRes), yd = xd;
  if (!xd) {
    xd = rdLe16(p + kImgXdpi);
    yd = rdLe16(p + kImgYdpi);
    if (!xd || !yd) return PDFW_ERR_MALFORMED;
  }
  const double pw = w * 72.0 / xd, ph = h * 72.0 / yd;
  setPageSize(page, pw, ph);

  bool palette = false;
  std::string colour;
  const char* filter = "";
  std::string ccitt;
  uint32_t bpc = bits;
  if (bits == 0 && ctype == 2 && comp == 0) {
    if (!part.has(kImgHeaderBytes, 4)) return PDFW_ERR_MALFORMED;
    page->hasBackground = 1;
    page->backgroundRGB[0] = p[kImgHeaderBytes + 2];
    page->backgroundRGB[1] = p[kImgHeaderBytes + 1];
    page->backgroundRGB[2] = p[kImgHeaderBytes];
    return 0;
  } else if (bits == 1 && ctype == 1 && comp <= 2) {
    colour = comp == 1 ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceGray /Decode [1 0]";
  } else if ((bits == 1 && ctype == 2 && comp == 0) || (bits == 4 && ctype == 2 && (comp == 0 || comp == 2)) ||
             (bits == 8 && ctype == 2 && (comp == 0 || comp == 2))) {
    palette = true;
  } else if (bits == 8 && ctype == 0 && comp <= 3 && comp != 1) {
    colour = "/ColorSpace /DeviceGray";
  } else if (bits == 24 && ctype == 0 && comp <= 3 && comp != 1) {
    colour = "/ColorSpace /DeviceRGB";
    bpc = 8;
  } else {
    return PDFW_ERR_MALFORMED;
  }
  uint32_t palBytes = 4 * palField;
  int32_t rc = 0;
  if (palette) {
    const uint32_t n = palField ? palField : (1u << bits);
    if (n > (1u << bits)) return PDFW_ERR_MALFORMED;
    palBytes = 4 * n;
    if (!part.has(kImgHeaderBytes, palBytes) || kImgHeaderBytes + palBytes > size)
      return PDFW_ERR_MALFORMED;
    bool grey = false;
    uint32_t len = packPalette(p + kImgHeaderBytes, n, &grey);
    uint32_t palId = 0;
    rc = writePaletteStream(ctx, p + kImgHeaderBytes, len, &palId);
    if (rc != 0) return rc;
    colour = "/ColorSpace [ /Indexed " + std::string(grey ? "/DeviceGray" : "/DeviceRGB") + " " +
             std::to_string(n - 1) + " " + std::to_string(palId) + " 0 R ] ";
  }
  if (kImgHeaderBytes + static_cast<uint64_t>(palBytes) > size) return PDFW_ERR_MALFORMED;
  uint8_t* data = p + kImgHeaderBytes + palBytes;
  uint32_t length = size - kImgHeaderBytes - palBytes;
  if (comp == 3) length = jpegDataLength(data, length);
  if (comp == 1) filter = (ccitt = ccittFilter(w)).c_str();
  else if (comp == 2) filter = "/Filter /FlateDecode ";
  else if (comp == 3) filter = jpegFilter(ctx, data, &length);
  uint32_t id = 0;
  rc = writeImageObject(ctx, w, h, bpc, colour, filter, data, length, &id);
  if (rc != 0) return rc;
  lendSpare(ctx, p, size);
  IMGPLACE pl{static_cast<int32_t>(id), static_cast<float>(pw), static_cast<float>(ph), 0, 0, {0, 0, 0}};
  return addPlacement(page, pl);
}

// Swaps B and R of 3-byte pixels in place.
void bgrToRgb(uint8_t* px, uint64_t bytes) {
  for (uint64_t i = 0; i + 2 < bytes; i += 3) {
    uint8_t t = px[i];
    px[i] = px[i + 2];
    px[i + 2] = t;
  }
}

// Deflated colour items keep their blue, green, red order: a DeviceN space whose tint transform
// reorders the three components shows them as they are meant.
int32_t bgrColourSpace(PDFWCTX* ctx, std::string* colour) {
  static const char kReorder[] = "{ exch 3 -1 roll }";
  uint32_t n = 0;
  int32_t rc = PDFW_takeNumbers(ctx, 1, &n);
  if (rc == 0)
    rc = PDFW_printf(ctx,
                     "%u 0 obj\n<< /FunctionType 4 /Domain [ 0 1 0 1 0 1 ] /Range [ 0 1 0 1 0 1 ] "
                     "/Length %u >>\nstream\n",
                     n, static_cast<uint32_t>(sizeof kReorder - 1));
  if (rc == 0)
    rc = PDFW_writeStreamData(ctx, reinterpret_cast<const uint8_t*>(kReorder), sizeof kReorder - 1, n);
  if (rc == 0) rc = PDFW_printf(ctx, "\nendstream\nendobj\n");
  *colour = "/ColorSpace [ /DeviceN [ /Blue /Green /Red ] /DeviceRGB " + std::to_string(n) + " 0 R ]";
  return rc;
}

const char* itemFilter(PDFWCTX* ctx, uint32_t comp, uint32_t columns, std::string* ccitt,
                       uint8_t* data, uint32_t* length) {
  if (comp == 1) return (*ccitt = ccittFilter(columns)).c_str();
  if (comp == 4) return "/Filter /FlateDecode ";
  if (comp == 40) return jpegFilter(ctx, data, length);
  return "";
}

// Image items (types 2, 258) and mask items (18, 274) of a DAOF record.
int32_t writeItem(PDFWCTX* ctx, PAGEINFO* page, Bytes item, bool mask, Bytes daof,
                  const uint8_t* record) {
  uint8_t* p = item.p;
  if (!item.has(0, 16)) return PDFW_ERR_BOOKKEEPING;
  const uint32_t size = rdLe32(p);
  if (size > item.n) return PDFW_ERR_MALFORMED;
  const uint32_t ix = rdLe16(p + 4), bpr = rdLe16(p + 6), ih = rdLe16(p + 8);
  const uint32_t code = rdLe16(p + 10), idpi = rdLe16(p + 12), comp = rdLe16(p + 14);
  uint32_t w = 0, bits = 0;
  std::string colour, ccitt;
  uint8_t* data;
  uint32_t length;
  bool oneBit = false;
  uint8_t paint[3] = {0, 0, 0};
  int32_t rc = 0;
  if (!mask) {
    if (size < 32) return PDFW_ERR_BOOKKEEPING;
    data = p + 16;
    length = size - 16;
    if (code == 1 && (comp == 0 || comp == 1 || comp == 4)) {
      colour = comp == 1 ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceGray /Decode [1 0] ";
      w = bpr * 8, bits = 1, oneBit = true;
    } else if (code == 2 && (comp == 4 || comp == 40)) {
      colour = "/ColorSpace /DeviceGray", w = bpr, bits = 8;
    } else if (code == 3 && (comp == 0 || comp == 4 || comp == 40)) {
      colour = "/ColorSpace /DeviceRGB", w = bpr / 3, bits = 8;
      if (comp == 0) bgrToRgb(data, length);
      if (comp == 4) rc = bgrColourSpace(ctx, &colour);
    } else {
      return PDFW_ERR_MALFORMED;
    }
  } else {
    if (size < 36 || rdLe16(p + 28) != 256) return PDFW_ERR_MALFORMED;
    const uint32_t entries = rdLe16(p + 24), order = rdLe16(p + 26), dataOff = rdLe32(p + 20);
    if (36 + 3ull * entries > size || 36ull + dataOff > size) return PDFW_ERR_MALFORMED;
    uint8_t* pal = p + 36;
    if (order == 5) {
      for (uint32_t i = 0; i < entries; ++i) std::swap(pal[3 * i], pal[3 * i + 2]);
    } else if (order != 6) {
      return PDFW_ERR_MALFORMED;
    }
    data = p + 36 + dataOff;
    length = size - 36 - dataOff;
    if (code == 129 && comp <= 4 && comp != 2 && comp != 3) {
      if (entries < 2) return PDFW_ERR_MALFORMED;
      colour = comp == 1 ? "/ImageMask true " : "/Decode [1 0] /ImageMask true ";
      w = bpr * 8, bits = 1, oneBit = true;
      std::memcpy(paint, pal + 3, 3);
    } else if ((code == 130 || code == 132 || code == 133) && (comp == 0 || comp == 4)) {
      bits = code == 130 ? 2 : code == 132 ? 4 : 8;
      w = bpr * (8 / bits);
      if (entries == 0) return PDFW_ERR_MALFORMED;
      uint32_t palId = 0;
      rc = writePaletteStream(ctx, pal, 3 * entries, &palId);
      colour = "/ColorSpace [ /Indexed /DeviceRGB " + std::to_string(entries - 1) + " " +
               std::to_string(palId) + " 0 R ] /Mask [ 0 0 ] ";
    } else {
      return PDFW_ERR_MALFORMED;
    }
  }
  if (rc != 0) return rc;
  const char* filter = itemFilter(ctx, comp, w, &ccitt, data, &length);
  uint32_t id = 0;
  rc = writeImageObject(ctx, w, ih, bits, colour, filter, data, length, &id);
  if (rc != 0) return rc;

  const double D = rdLe16(daof.p + kDaofXres), H = rdLe16(daof.p + kDaofHeight);
  const double ry = rdLe16(record + 4);
  IMGPLACE pl{static_cast<int32_t>(id), 0, 0, 0, 0, {0, 0, 0}};
  if (idpi != 0 && idpi != D && (mask || oneBit)) {
    pl.width = static_cast<float>(w * 72.0 / idpi);
    pl.height = static_cast<float>(ih * 72.0 / idpi);
    pl.x = static_cast<float>(ix * 72.0 / D);
    pl.y = static_cast<float>((H - ry) * 72.0 / D - pl.height);
  } else if (idpi != 0 && idpi != D) {
    const double rx = rdLe16(record + 2), rw = rdLe16(record + 6), rh = rdLe16(record + 8);
    pl.width = static_cast<float>(rw * 72.0 / D);
    pl.height = static_cast<float>(rh * 72.0 / D);
    pl.x = static_cast<float>(rx * 72.0 / D);
    pl.y = static_cast<float>((H - ry - rh) * 72.0 / D);
  } else {
    pl.width = static_cast<float>(w * 72.0 / D);
    pl.height = static_cast<float>(ih * 72.0 / D);
    pl.x = static_cast<float>((mask ? ix : 0) * 72.0 / D);
    pl.y = static_cast<float>((H - ry - ih) * 72.0 / D);
  }
  if (mask && bits == 1) {
    pl.objectNumber = -pl.objectNumber;
    std::memcpy(pl.rgb, paint, 3);
  }
  lendSpare(ctx, p, size);
  return addPlacement(page, pl);
}

int32_t writeRegionImages(PDFWCTX* ctx, PAGEINFO* page, Bytes daof, uint64_t* textBytes) {
  *textBytes = 0;
  if (!daof.has(0, kDaofHeaderBytes)) return PDFW_ERR_BOOKKEEPING;
  const uint32_t used = rdLe32(daof.p + kDaofUsed);
  if (used < kDaofHeaderBytes || used > daof.n) return PDFW_ERR_MALFORMED;
  daof.n = used;
  const uint32_t count = rdLe16(daof.p + kDaofCount), W = rdLe16(daof.p + kDaofWidth),
                 H = rdLe16(daof.p + kDaofHeight), xres = rdLe16(daof.p + kDaofXres),
                 yres = rdLe16(daof.p + kDaofYres);
  if (page->width == 0 && page->height == 0) {
    const uint32_t yr = (yres && yres != xres) ? yres : xres;
    if (!W || !H || !xres) return PDFW_ERR_MALFORMED;
    setPageSize(page, W * 72.0 / xres, H * 72.0 / yr);
  }
  if (count == 0) return 0;
  if (!daof.has(kDaofHeaderBytes, static_cast<uint64_t>(count) * kRecordBytes)) return PDFW_ERR_MALFORMED;
  const uint8_t* first = daof.p + kDaofHeaderBytes;
  if (rdLe16(first + 2) == 0 && rdLe16(first + 4) == 0 && rdLe16(first + 6) == W &&
      rdLe16(first + 8) == H && (first[19] & 0x80)) {
    page->hasBackground = 1;
    std::memcpy(page->backgroundRGB, first + 16, 3);
  }
  const bool unequal = yres != 0 && yres != xres;
  uint64_t walked = 0;
  const uint64_t maxBlocks = used / kBlockBytes;
  for (uint32_t r = 0; r < count; ++r) {
    const uint8_t* rec = first + static_cast<uint64_t>(r) * kRecordBytes;
    for (uint32_t off = rdLe32(rec + 24); off != 0;) {
      // Chains come from outside: each block lies in the DAOF and the walk is bounded.
      if (++walked > maxBlocks || !daof.has(off, kBlockBytes)) return PDFW_ERR_MALFORMED;
      const uint8_t* blk = daof.p + off;
      const uint32_t type = rdLe32(blk), body = rdLe32(blk + 4);
      off = rdLe32(blk + 8);
      if (type != 1 && type != 2 && type != 258 && type != 18 && type != 274) continue;
      if (!daof.has(body, 4)) return PDFW_ERR_MALFORMED;
      const uint32_t blen = rdLe32(daof.p + body);
      if (!daof.has(body, blen)) return PDFW_ERR_MALFORMED;
      if (type == 1) {
        *textBytes += blen;
        continue;
      }
      if (unequal) return PDFW_ERR_BOOKKEEPING;
      Bytes item{daof.p + body, blen};
      int32_t rc = writeItem(ctx, page, item, type == 18 || type == 274, daof, rec);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

std::string colourOps(const uint8_t rgb[3], bool stroke, bool fill) {
  std::string s;
  if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) {
    std::string g = fix(rgb[0] / 255.0, 3);
    if (stroke) s += g + " G ";
    if (fill) s += g + " g ";
  } else {
    std::string c = fix(rgb[0] / 255.0, 3) + " " + fix(rgb[1] / 255.0, 3) + " " + fix(rgb[2] / 255.0, 3);
    if (stroke) s += c + " RG ";
    if (fill) s += c + " rg ";
  }
  return s;
}

int32_t pageContentProducer(PDFWCTX* ctx, void* arg) {
  const PAGEINFO* page = static_cast<const PAGEINFO*>(arg);
  std::string s;
  if (page->hasBackground)
    s += "q " + colourOps(page->backgroundRGB, true, true) + "0 0 " + fix(page->width, 2) + " " +
         fix(page->height, 2) + " re B Q\n";
  int32_t rc = PDFW_write(ctx, s.data(), static_cast<uint32_t>(s.size()));
  for (uint32_t i = 0; rc == 0 && i < page->placementCount; ++i) {
    const IMGPLACE& pl = page->placements[i];
    std::string t = "q\n";
    int32_t id = pl.objectNumber;
    if (id < 0) {
      id = -id;
      t += pl.rgb[0] == pl.rgb[1] && pl.rgb[1] == pl.rgb[2]
               ? fix(pl.rgb[0] / 255.0, 3) + " g\n"
               : fix(pl.rgb[0] / 255.0, 3) + " " + fix(pl.rgb[1] / 255.0, 3) + " " +
                     fix(pl.rgb[2] / 255.0, 3) + " rg\n";
    }
    t += fix(pl.width, 2) + " 0 0 " + fix(pl.height, 2) + " " + fix(pl.x, 2) + " " + fix(pl.y, 2) +
         " cm\n/Obj" + std::to_string(id) + " Do\nQ\n";
    rc = PDFW_write(ctx, t.data(), static_cast<uint32_t>(t.size()));
  }
  return rc;
}

int32_t writePageObject(PDFWCTX* ctx, PAGEINFO* page) {
  uint32_t n = 0;
  int32_t rc = PDFW_takeNumbers(ctx, 1, &n);
  if (rc != 0) return rc;
  const float w = page->width < 4.0f ? 4.0f : page->width;
  const float h = page->height < 4.0f ? 4.0f : page->height;
  rc = PDFW_addPageId(ctx, n);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< \n/Type /Page \n/MediaBox [ 0 0 %s %s ] \n/Parent %u 0 R \n",
                     n, fix(w, 2).c_str(), fix(h, 2).c_str(), ctx->pagesId);
  if (rc == 0 && ctx->thumbnailId) {
    rc = PDFW_printf(ctx, "/Thumb %u 0 R\n", ctx->thumbnailId);
    ctx->thumbnailId = 0;
  }
  if (rc == 0) rc = PDFW_printf(ctx, "/Resources << ");
  if (rc == 0 && page->fontMask) {
    rc = PDFW_printf(ctx, "/Font << ");
    for (uint32_t k = 0; rc == 0 && k < 14; ++k)
      if (page->fontMask & (1u << k)) rc = PDFW_printf(ctx, "/F%u %u 0 R ", k + 1, ctx->fontIds[k]);
    if (rc == 0) rc = PDFW_printf(ctx, ">>\n");
  }
  if (rc == 0 && page->placementCount) {
    rc = PDFW_printf(ctx, "/XObject << ");
    for (uint32_t i = 0; rc == 0 && i < page->placementCount; ++i) {
      int32_t id = page->placements[i].objectNumber;
      id = id < 0 ? -id : id;
      rc = PDFW_printf(ctx, "/Obj%d %d 0 R ", id, id);
    }
    if (rc == 0) rc = PDFW_printf(ctx, ">>\n");
  }
  if (rc == 0 && page->plainTextId) rc = PDFW_printf(ctx, "/Subtype %u 0 R\n", page->plainTextId);
  if (rc == 0) rc = PDFW_printf(ctx, "/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >> \n");
  if (rc == 0 && page->rotate) rc = PDFW_printf(ctx, "/Rotate %u \n", page->rotate);
  if (rc == 0 && (page->contentIds[0] || page->contentIds[1] || page->contentIds[2])) {
    rc = PDFW_printf(ctx, "/Contents [ ");
    for (int i = 0; rc == 0 && i < 3; ++i)
      if (page->contentIds[i]) rc = PDFW_printf(ctx, "%u 0 R ", page->contentIds[i]);
    if (rc == 0) rc = PDFW_printf(ctx, "] \n");
  }
  if (rc == 0) rc = PDFW_printf(ctx, ">> \nendobj\n");
  if (rc == 0) rc = PDFW_countPage(ctx);
  return rc;
}

int32_t writeParts(PDFWCTX* ctx, PAGEINFO* page, Bytes rec, uint32_t header) {
  const uint32_t parts = rdLe32(rec.p + header + kPageParts);
  if (parts > kMaxParts || !rec.has(header, kPageSlots + parts * kSlotBytes)) return PDFW_ERR_MALFORMED;
  for (uint32_t s = 0; s < parts; ++s) {
    const uint8_t* slot = rec.p + header + kPageSlots + s * kSlotBytes;
    const uint32_t kind = rdLe32(slot + kSlotKind), type = rdLe32(slot + kSlotType);
    const uint32_t off = rdLe32(slot + kSlotOffset);
    if (type == kSlotEmpty) continue;
    if (!rec.has(off, 4)) return PDFW_ERR_MALFORMED;
    Bytes part{rec.p + off, rec.n - off};
    int32_t rc;
    if (type == kSlotImage) {
      rc = writePartImage(ctx, page, part);
    } else if (type == kSlotPlain) {
      // A DAOF whose recognition failed keeps kind 0: the page is still written, without text.
      if (kind != 0 && kind != 2 && kind != 3 && kind != 4) return PDFW_ERR_MALFORMED;
      if (!part.has(0, kDaofHeaderBytes) || rdLe16(part.p + kDaofXres) == 0) return PDFW_ERR_MALFORMED;
      uint64_t text = 0;
      rc = writeRegionImages(ctx, page, part, &text);
      if (rc == 0 && text) {
        rc = PDFW_writeTextLayerStream(ctx, page, part.p, text);
      }
    } else {
      return PDFW_ERR_MALFORMED;
    }
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t writeOnePage(PDFWCTX* ctx, Bytes rec, uint32_t header) {
  PAGEINFO page{};
  const uint8_t rot = rec.p[header + kPageRotation];
  page.rotate = rot == 1 ? 270 : rot == 2 ? 180 : rot == 3 ? 90 : 0;
  int32_t rc = writeParts(ctx, &page, rec, header);
  const int16_t mode = static_cast<int16_t>(rdLe16(rec.p + header + kPageMode));
  if (rc == 0 && mode >= 0) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "%% VEMRO_MXINF_TYPE%u_TEXT%s\n",
                          static_cast<uint32_t>(mode), (page.contentsFlags & 4) ? "ON" : "OFF");
    int32_t st = 0;
    page.contentIds[0] = PDFW_writeDataStream(ctx, reinterpret_cast<uint8_t*>(line), n, &st, 0);
    rc = st;
    if (rc == 0) page.contentsFlags |= 1;
  }
  if (rc == 0 && (page.placementCount || page.hasBackground)) {
    const uint64_t hint = (page.hasBackground ? 100 : 0) + 100ull * page.placementCount;
    int32_t st = 0;
    page.contentIds[1] = PDFW_writeProducedStream(ctx, hint, pageContentProducer, &page,
                                                  (ctx->flags & PDFW_FLAG_CONTENT_UNPACKED) ? 0 : 1, &st);
    rc = st;
    if (rc == 0) page.contentsFlags |= 2;
  }
  if (rc == 0) rc = writePageObject(ctx, &page);
  if (rc == 0 && (ctx->flags & PDFW_FLAG_FINISH_EACH_PAGE)) rc = PDFW_finishDocument(ctx);
  std::free(page.placements);
  return rc;
}

int32_t writeRecord(PDFWCTX* ctx, uint8_t* record) {
  if (!ctx || !record || !ctx->sink.target) return PDFW_ERR_CONTEXT;
  const uint32_t magic = rdLe32(record);
  if (magic != kRecordMagic) return magic == __builtin_bswap32(kRecordMagic) ? PDFW_ERR_BYTE_ORDER : PDFW_ERR_MALFORMED;
  const uint32_t used = rdLe32(record + kRecUsed);
  if (used < kRecFirstPage + kPageSlots) return PDFW_ERR_MALFORMED;
  Bytes rec{record, used};
  int32_t rc = PDFW_beginDocument(ctx);
  if (rc != 0) return rc;
  const uint32_t pages = rdLe32(record + kRecPages);
  if (pages > used / kPageSlots) return PDFW_ERR_MALFORMED;
  uint32_t header = kRecFirstPage;
  for (uint32_t i = 0; i < pages; ++i) {
    if (header < kRecFirstPage || !rec.has(header, kPageSlots)) return PDFW_ERR_MALFORMED;
    const uint32_t next = rdLe32(record + header + kPageNext);
    rc = writeOnePage(ctx, rec, header);
    if (rc != 0) return rc;
    header = next;
  }
  return 0;
}

}  // namespace

int32_t PDFW_writePage(PDFWCTX* ctx, uint8_t* record) {
  int32_t rc = writeRecord(ctx, record);
  if (ctx) {
    ctx->spare = nullptr;
    ctx->spareSize = 0;
  }
  return rc;
}

int32_t PDFW_writeThumbnail(PDFWCTX* ctx, const uint8_t* data, uint32_t length, uint32_t width,
                            uint32_t height, uint32_t bitsPerPixel, uint32_t compression) {
  if (!ctx || !data) return PDFW_ERR_CONTEXT;
  if (ctx->thumbnailId) return 0;
  const char* space = bitsPerPixel == 24 ? "/DeviceRGB" : bitsPerPixel == 8 ? "/DeviceGray" : nullptr;
  if (!space || (compression != 0 && compression != 3) || width >= 107 || height >= 107)
    return PDFW_ERR_CONTEXT;
  int32_t rc = PDFW_beginDocument(ctx);
  uint32_t n = 0;
  if (rc == 0) rc = PDFW_takeNumbers(ctx, 1, &n);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< /Width %u /Height %u \n/BitsPerComponent 8 /ColorSpace %s\n",
                     n, width, height, space);
  if (rc == 0 && compression == 3) rc = PDFW_printf(ctx, "/Filter /DCTDecode ");
  if (rc == 0) rc = PDFW_printf(ctx, "/Length %u >> \nstream\n", length);
  if (rc == 0) rc = PDFW_writeStreamData(ctx, data, length, n);
  if (rc == 0) rc = PDFW_printf(ctx, "\nendstream\nendobj\n");
  if (rc == 0) ctx->thumbnailId = n;
  return rc;
}
