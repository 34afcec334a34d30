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

#include "codec/jio.h"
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

// The widest page of the format: image parts and DAOFs give sizes in 16 bits.
constexpr uint32_t kMaxPagePixels = 65535;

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

// What the writer makes of an image part, found without touching it.
struct PartDesc {
  uint32_t w, h, bits, comp, bpc;
  double pw, ph;          // size in points
  bool background;        // 0 bits: a colour to fill the page with
  bool palette;           // an Indexed space over the palette behind the header
  uint32_t paletteColours;
  const char* colour;     // colour space of the other kinds
  uint32_t dataOffset;    // from the part's start
  uint32_t length;        // data bytes to write
  uint32_t size;          // the part's own size
};

// The format's kinds of image part; anything else is malformed. A raw part holds exactly its
// rows (its size rounded up to 4 at most).
int32_t describePart(Bytes part, PartDesc* d) {
  *d = PartDesc{};
  if (!part.has(0, kImgHeaderBytes)) return PDFW_ERR_MALFORMED;
  const uint8_t* p = part.p;
  const uint32_t size = rdLe32(p + kImgSize);
  // A header that only names a location would make the writer read a file or an address taken
  // from the record: records of this library always carry their data.
  if (rdLe16(p + kImgHeader) != kImgHeaderBytes || size < kImgHeaderBytes || size > part.n)
    return PDFW_ERR_MALFORMED;
  d->size = size;
  d->w = rdLe16(p + kImgWidth), d->h = rdLe16(p + kImgHeight), d->bits = rdLe16(p + kImgBits);
  d->comp = rdLe16(p + kImgCompression);
  const uint32_t ctype = rdLe16(p + kImgColourType), palField = rdLe16(p + kImgPalette);
  uint32_t xd = rdLe16(p + kImgRes), yd = xd;
  if (!xd) {
    xd = rdLe16(p + kImgXdpi);
    yd = rdLe16(p + kImgYdpi);
    if (!xd || !yd) return PDFW_ERR_MALFORMED;
  }
  d->pw = d->w * 72.0 / xd;
  d->ph = d->h * 72.0 / yd;
  d->bpc = d->bits;
  const uint32_t bits = d->bits, comp = d->comp;
  if (bits == 0 && ctype == 2 && comp == 0) {
    if (!part.has(kImgHeaderBytes, 4)) return PDFW_ERR_MALFORMED;
    d->background = true;
    return 0;
  } else if (bits == 1 && ctype == 1 && comp <= 2) {
    d->colour = comp == 1 ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceGray /Decode [1 0]";
  } else if ((bits == 1 && ctype == 2 && comp == 0) || (bits == 4 && ctype == 2 && (comp == 0 || comp == 2)) ||
             (bits == 8 && ctype == 2 && (comp == 0 || comp == 2))) {
    d->palette = true;
  } else if (bits == 8 && ctype == 0 && comp <= 3 && comp != 1) {
    d->colour = "/ColorSpace /DeviceGray";
  } else if (bits == 24 && ctype == 0 && comp <= 3 && comp != 1) {
    d->colour = "/ColorSpace /DeviceRGB";
    d->bpc = 8;
  } else {
    return PDFW_ERR_MALFORMED;
  }
  if (d->w == 0 || d->h == 0) return PDFW_ERR_MALFORMED;
  uint32_t palBytes = 4 * palField;
  if (d->palette) {
    d->paletteColours = palField ? palField : (1u << bits);
    if (d->paletteColours > (1u << bits)) return PDFW_ERR_MALFORMED;
    palBytes = 4 * d->paletteColours;
    if (!part.has(kImgHeaderBytes, palBytes)) return PDFW_ERR_MALFORMED;
  }
  if (kImgHeaderBytes + static_cast<uint64_t>(palBytes) > size) return PDFW_ERR_MALFORMED;
  d->dataOffset = kImgHeaderBytes + palBytes;
  d->length = size - d->dataOffset;
  if (comp == 3) d->length = jpegDataLength(p + d->dataOffset, d->length);
  if (comp == 0) {
    const uint64_t rows = (static_cast<uint64_t>(d->w) * bits + 7) / 8 * d->h;
    if (d->length < rows || d->length - rows > 3) return PDFW_ERR_MALFORMED;
  }
  return 0;
}

int32_t writePartImage(PDFWCTX* ctx, PAGEINFO* page, Bytes part) {
  PartDesc d;
  int32_t rc = describePart(part, &d);
  if (rc != 0) return rc;
  uint8_t* p = part.p;
  setPageSize(page, d.pw, d.ph);
  if (d.background) {
    page->hasBackground = 1;
    page->backgroundRGB[0] = p[kImgHeaderBytes + 2];
    page->backgroundRGB[1] = p[kImgHeaderBytes + 1];
    page->backgroundRGB[2] = p[kImgHeaderBytes];
    return 0;
  }
  std::string colour = d.colour ? d.colour : "";
  if (d.palette) {
    bool grey = false;
    uint32_t len = packPalette(p + kImgHeaderBytes, d.paletteColours, &grey);
    uint32_t palId = 0;
    rc = writePaletteStream(ctx, p + kImgHeaderBytes, len, &palId);
    if (rc != 0) return rc;
    colour = "/ColorSpace [ /Indexed " + std::string(grey ? "/DeviceGray" : "/DeviceRGB") + " " +
             std::to_string(d.paletteColours - 1) + " " + std::to_string(palId) + " 0 R ] ";
  }
  uint8_t* data = p + d.dataOffset;
  uint32_t length = d.length;
  const char* filter = "";
  std::string ccitt;
  if (d.comp == 1) filter = (ccitt = ccittFilter(d.w)).c_str();
  else if (d.comp == 2) filter = "/Filter /FlateDecode ";
  else if (d.comp == 3) filter = jpegFilter(ctx, data, &length);
  uint32_t id = 0;
  rc = writeImageObject(ctx, d.w, d.h, d.bpc, colour, filter, data, length, &id);
  if (rc != 0) return rc;
  lendSpare(ctx, p, d.size);
  IMGPLACE pl{static_cast<int32_t>(id), static_cast<float>(d.pw), static_cast<float>(d.ph), 0, 0, {0, 0, 0}};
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

// The DAOF header fields that place its items on the page.
struct DaofHead {
  uint32_t height, xres;
};

// What the writer makes of an image item (types 2, 258) or a mask item (18, 274), found without
// touching it.
struct ItemDesc {
  uint32_t ix, rows, idpi, comp, code;
  uint32_t w, bits;      // width in pixels, bits per component
  bool oneBit;
  const char* colour;    // the colour space, unless a palette stream or a reordering goes first
  uint32_t paletteEntries;  // deeper masks: an Indexed space over the item's palette
  uint32_t entries;      // masks: palette entries behind the header
  bool bgrPalette;       // masks: the palette is blue, green, red (order 5)
  uint32_t dataOffset;   // from the item's start
  uint32_t length;
  uint32_t size;         // the item's own size
};

// Items come from outside too (stored-page files): their pixel width stays within what a page
// of the format can be (65,535 pixels, whole bytes of a row), and raw data is exactly the rows.
int32_t describeItem(Bytes item, bool mask, ItemDesc* d) {
  *d = ItemDesc{};
  const uint8_t* p = item.p;
  if (!item.has(0, 16)) return PDFW_ERR_BOOKKEEPING;
  const uint32_t size = rdLe32(p);
  if (size > item.n) return PDFW_ERR_MALFORMED;
  d->size = size;
  const uint32_t bpr = rdLe16(p + 6);
  d->ix = rdLe16(p + 4), d->rows = rdLe16(p + 8), d->code = rdLe16(p + 10);
  d->idpi = rdLe16(p + 12), d->comp = rdLe16(p + 14);
  const uint32_t code = d->code, comp = d->comp;
  if (!mask) {
    if (size < 32) return PDFW_ERR_BOOKKEEPING;
    d->dataOffset = 16;
    if (code == 1 && (comp == 0 || comp == 1 || comp == 4)) {
      d->colour = comp == 1 ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceGray /Decode [1 0] ";
      d->w = bpr * 8, d->bits = 1, d->oneBit = true;
    } else if (code == 2 && (comp == 4 || comp == 40)) {
      d->colour = "/ColorSpace /DeviceGray", d->w = bpr, d->bits = 8;
    } else if (code == 3 && (comp == 0 || comp == 4 || comp == 40)) {
      d->colour = "/ColorSpace /DeviceRGB", d->w = bpr / 3, d->bits = 8;
    } else {
      return PDFW_ERR_MALFORMED;
    }
  } else {
    if (size < 36 || rdLe16(p + 28) != 256) return PDFW_ERR_MALFORMED;
    const uint32_t entries = rdLe16(p + 24), order = rdLe16(p + 26), dataOff = rdLe32(p + 20);
    if (36 + 3ull * entries > size || 36ull + dataOff > size) return PDFW_ERR_MALFORMED;
    if (order != 5 && order != 6) return PDFW_ERR_MALFORMED;
    d->entries = entries, d->bgrPalette = order == 5;
    d->dataOffset = 36 + dataOff;
    if (code == 129 && comp <= 4 && comp != 2 && comp != 3) {
      if (entries < 2) return PDFW_ERR_MALFORMED;
      d->colour = comp == 1 ? "/ImageMask true " : "/Decode [1 0] /ImageMask true ";
      d->w = bpr * 8, d->bits = 1, d->oneBit = true;
    } else if ((code == 130 || code == 132 || code == 133) && (comp == 0 || comp == 4)) {
      if (entries == 0) return PDFW_ERR_MALFORMED;
      d->bits = code == 130 ? 2 : code == 132 ? 4 : 8;
      d->w = bpr * (8 / d->bits);
      d->paletteEntries = entries;
    } else {
      return PDFW_ERR_MALFORMED;
    }
  }
  d->length = size - d->dataOffset;
  if (d->w == 0 || d->rows == 0 || d->w > (kMaxPagePixels + 7) / 8 * 8) return PDFW_ERR_MALFORMED;
  if (comp == 0) {
    const uint64_t rows = static_cast<uint64_t>(bpr) * d->rows;
    if (d->length < rows || d->length - rows > 3) return PDFW_ERR_MALFORMED;
  }
  return 0;
}

int32_t writeItem(PDFWCTX* ctx, PAGEINFO* page, Bytes item, bool mask, const DaofHead& daof,
                  const uint8_t* record) {
  ItemDesc d;
  int32_t rc = describeItem(item, mask, &d);
  if (rc != 0) return rc;
  uint8_t* p = item.p;
  uint8_t* data = p + d.dataOffset;
  uint32_t length = d.length;
  std::string colour = d.colour ? d.colour : "", ccitt;
  uint8_t paint[3] = {0, 0, 0};
  if (!mask) {
    if (d.code == 3 && d.comp == 0) bgrToRgb(data, length);
    if (d.code == 3 && d.comp == 4) rc = bgrColourSpace(ctx, &colour);
  } else {
    uint8_t* pal = p + 36;
    if (d.bgrPalette)
      for (uint32_t i = 0; i < d.entries; ++i) std::swap(pal[3 * i], pal[3 * i + 2]);
    if (d.oneBit) {
      std::memcpy(paint, pal + 3, 3);
    } else {
      uint32_t palId = 0;
      rc = writePaletteStream(ctx, pal, 3 * d.paletteEntries, &palId);
      colour = "/ColorSpace [ /Indexed /DeviceRGB " + std::to_string(d.paletteEntries - 1) + " " +
               std::to_string(palId) + " 0 R ] /Mask [ 0 0 ] ";
    }
  }
  if (rc != 0) return rc;
  const char* filter = itemFilter(ctx, d.comp, d.w, &ccitt, data, &length);
  uint32_t id = 0;
  rc = writeImageObject(ctx, d.w, d.rows, d.bits, colour, filter, data, length, &id);
  if (rc != 0) return rc;

  const double D = daof.xres, H = daof.height;
  const double ry = rdLe16(record + 4);
  const uint32_t w = d.w, ih = d.rows, idpi = d.idpi, ix = d.ix;
  IMGPLACE pl{static_cast<int32_t>(id), 0, 0, 0, 0, {0, 0, 0}};
  if (idpi != 0 && idpi != D && (mask || d.oneBit)) {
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
  if (mask && d.bits == 1) {
    pl.objectNumber = -pl.objectNumber;
    std::memcpy(pl.rgb, paint, 3);
  }
  lendSpare(ctx, p, d.size);
  return addPlacement(page, pl);
}

// Walks a DAOF's record chains: visit(item, mask, record, head) for each image or mask item, in
// record and chain order, head being the DAOF's own; *textBytes sums the OCR result bodies.
// Sets the page size from the DAOF when it is not yet set and a background from a painted page
// record.
template <typename Visit>
int32_t walkDaofItems(PAGEINFO* page, Bytes daof, uint64_t* textBytes, Visit visit) {
  *textBytes = 0;
  if (!daof.has(0, kDaofHeaderBytes)) return PDFW_ERR_BOOKKEEPING;
  const uint32_t used = rdLe32(daof.p + kDaofUsed);
  if (used < kDaofHeaderBytes || used > daof.n) return PDFW_ERR_MALFORMED;
  daof.n = used;
  const uint32_t count = rdLe16(daof.p + kDaofCount), W = rdLe16(daof.p + kDaofWidth),
                 H = rdLe16(daof.p + kDaofHeight), xres = rdLe16(daof.p + kDaofXres),
                 yres = rdLe16(daof.p + kDaofYres);
  const DaofHead head{H, xres};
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
      int32_t rc = visit(Bytes{daof.p + body, blen}, type == 18 || type == 274, rec, head);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int32_t writeRegionImages(PDFWCTX* ctx, PAGEINFO* page, Bytes daof, uint64_t* textBytes) {
  return walkDaofItems(page, daof, textBytes,
                       [&](Bytes item, bool mask, const uint8_t* rec, const DaofHead& head) {
                         return writeItem(ctx, page, item, mask, head, rec);
                       });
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

// Walks the part slots of the page whose header is at `header`: visit(slot type, part kind,
// part) for each non-empty slot in slot order. A plain part is a DAOF (colour layers included).
template <typename Visit>
int32_t forEachPart(Bytes rec, uint32_t header, Visit visit) {
  const uint32_t parts = rdLe32(rec.p + header + kPageParts);
  if (parts > kMaxParts || !rec.has(header, kPageSlots + parts * kSlotBytes)) return PDFW_ERR_MALFORMED;
  for (uint32_t s = 0; s < parts; ++s) {
    const uint8_t* slot = rec.p + header + kPageSlots + s * kSlotBytes;
    const uint32_t kind = rdLe32(slot + kSlotKind), type = rdLe32(slot + kSlotType);
    const uint32_t off = rdLe32(slot + kSlotOffset);
    if (type == kSlotEmpty) continue;
    if (!rec.has(off, 4)) return PDFW_ERR_MALFORMED;
    Bytes part{rec.p + off, rec.n - off};
    if (type == kSlotPlain) {
      // A DAOF whose recognition failed keeps kind 0: the page is still written, without text.
      if (kind != 0 && kind != 2 && kind != 3 && kind != 4) return PDFW_ERR_MALFORMED;
      if (!part.has(0, kDaofHeaderBytes) || rdLe16(part.p + kDaofXres) == 0) return PDFW_ERR_MALFORMED;
    } else if (type != kSlotImage) {
      return PDFW_ERR_MALFORMED;
    }
    int32_t rc = visit(type, part);
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t writeParts(PDFWCTX* ctx, PAGEINFO* page, Bytes rec, uint32_t header) {
  return forEachPart(rec, header, [&](uint32_t type, Bytes part) {
    if (type == kSlotImage) return writePartImage(ctx, page, part);
    uint64_t text = 0;
    int32_t rc = writeRegionImages(ctx, page, part, &text);
    if (rc == 0 && text) rc = PDFW_writeTextLayerStream(ctx, page, part.p, text);
    return rc;
  });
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

// Walks the pages of a record: visit(page header offset) for each, in chain order.
template <typename Visit>
int32_t forEachPage(Bytes rec, Visit visit) {
  const uint32_t pages = rdLe32(rec.p + kRecPages);
  if (pages > rec.n / kPageSlots) return PDFW_ERR_MALFORMED;
  uint32_t header = kRecFirstPage;
  for (uint32_t i = 0; i < pages; ++i) {
    if (header < kRecFirstPage || !rec.has(header, kPageSlots)) return PDFW_ERR_MALFORMED;
    const uint32_t next = rdLe32(rec.p + header + kPageNext);
    int32_t rc = visit(header);
    if (rc != 0) return rc;
    header = next;
  }
  return 0;
}

int32_t recordBytes(const uint8_t* record, Bytes* rec) {
  const uint32_t magic = rdLe32(record);
  if (magic != kRecordMagic) return magic == __builtin_bswap32(kRecordMagic) ? PDFW_ERR_BYTE_ORDER : PDFW_ERR_MALFORMED;
  const uint32_t used = rdLe32(record + kRecUsed);
  if (used < kRecFirstPage + kPageSlots) return PDFW_ERR_MALFORMED;
  *rec = Bytes{const_cast<uint8_t*>(record), used};
  return 0;
}

int32_t writeRecord(PDFWCTX* ctx, uint8_t* record) {
  if (!ctx || !record || !ctx->sink.target) return PDFW_ERR_CONTEXT;
  Bytes rec{};
  int32_t rc = recordBytes(record, &rec);
  if (rc == 0) rc = PDFW_beginDocument(ctx);
  if (rc != 0) return rc;
  return forEachPage(rec, [&](uint32_t header) { return writeOnePage(ctx, rec, header); });
}

// Checks of one page that the writer would make while writing it.
int32_t checkPage(Bytes rec, uint32_t header, uint32_t checks) {
  PAGEINFO page{};
  return forEachPart(rec, header, [&](uint32_t type, Bytes part) {
    if (type == kSlotImage) {
      PartDesc d;
      int32_t rc = describePart(part, &d);
      if (rc == 0) setPageSize(&page, d.pw, d.ph);
      if (rc == 0 && !d.background && d.comp == 3 && (checks & PDFW_CHECK_JPEG_DATA) &&
          JIO_checkJpeg(part.p + d.dataOffset, d.length, d.w, d.h, d.bits == 24 ? 3 : 1) != 0)
        rc = PDFW_ERR_MALFORMED;
      return rc;
    }
    uint64_t text = 0;
    auto checkItem = [&](Bytes item, bool mask, const uint8_t*, const DaofHead&) {
      ItemDesc d;
      int32_t rc = describeItem(item, mask, &d);
      if (rc == 0 && d.comp == 40 && (checks & PDFW_CHECK_JPEG_DATA) &&
          JIO_checkJpeg(item.p + d.dataOffset, d.length, d.w, d.rows, d.code == 3 ? 3 : 1) != 0)
        rc = PDFW_ERR_MALFORMED;
      return rc;
    };
    return walkDaofItems(&page, part, &text, checkItem);
  });
}

}  // namespace

int32_t PDFW_checkPage(const uint8_t* record, uint64_t size, uint32_t checks) {
  if (!record || size < kRecFirstPage + kPageSlots) return PDFW_ERR_MALFORMED;
  Bytes rec{};
  int32_t rc = recordBytes(record, &rec);
  if (rc != 0) return rc;
  if (rec.n > size) return PDFW_ERR_MALFORMED;
  return forEachPage(rec, [&](uint32_t header) { return checkPage(rec, header, checks); });
}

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
  // One thumbnail a page: a second one would be lost, so it is refused rather than dropped.
  if (ctx->thumbnailId) return PDFW_ERR_NOT_NOW;
  const char* space = bitsPerPixel == 24 ? "/DeviceRGB" : bitsPerPixel == 8 ? "/DeviceGray" : nullptr;
  if (!space || (compression != 0 && compression != 3) || width == 0 || height == 0 ||
      width >= 107 || height >= 107)
    return PDFW_ERR_CONTEXT;
  // The data must be the image it is declared to be: its raw rows, or a JPEG of its size.
  const uint32_t components = bitsPerPixel / 8;
  if (compression == 0 && length < width * height * components) return PDFW_ERR_CONTEXT;
  if (compression == 3 && JIO_checkJpeg(data, length, width, height, components) != 0)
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
