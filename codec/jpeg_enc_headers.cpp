// codec/jpeg_enc_headers.cpp: the encoder's interface (JPE_* on a codec handle), its tables and
// marker segments, and the frame set-up at the first lines. Lines go on to the input stage
// (jpeg_enc_input) and the MCU stage (jpeg_enc_entropy).
//
// Life of an encoder handle:
//   create (SOI written, defaults) -> setters and JPE_writeSegment -> first JPE_writeLines:
//   DQT, DHT, SOF0, SOS written, tables built, stages chosen -> more JPE_writeLines -> finish
//   (DNL when the height was left open, EOI, flush) and destruction.
// A failed JPE_writeLines is kept: later calls give the same status, and only finishing remains.
#include <cstring>

#include "codec/jpeg_enc.h"

#include "codec/jpeg_enc_tables.inc"

inline constexpr int32_t JPE_DEFAULT_QUALITY = 90;
// Packed as four H << 4 | V bytes. setupGeometry gives component 0 the highest byte in use, so
// three components get 2x2, 1x1, 1x1. With four components the first byte read is 0, which
// setupGeometry refuses, so such a picture needs JPE_setSampling first.
inline constexpr uint32_t JPE_DEFAULT_SAMPLING = 0x221111;
inline constexpr uint32_t JPE_MAX_FACTOR = 4;
inline constexpr uint32_t JPE_MAX_BLOCKS_IN_MCU = 10;
inline constexpr uint64_t JPE_MAX_GROWTH_STEP_BYTES = 64ull << 20;
// Indexed by size category. Differences up to 2047 need categories 0 to 11, so 16 slots leave
// room.
inline constexpr uint32_t JPE_DC_TABLE_ROOM = 16;

// Returns null both for a handle JPG_checkHandle refuses and for one without the encoder flag, so
// a decoder handle cannot reach the setters or writers.
static JPG_CTX* encoderHandle(void* h) {
  JPG_CTX* ctx = JPG_checkHandle(h);
  return ctx && (ctx->flags & JPG_FLAG_ENCODER) ? ctx : nullptr;
}

static uint32_t putWord16(JPG_STREAM* s, uint32_t v) {
  uint8_t b[2];
  JPE_putBigEndian(b, 2, v);
  return JPE_putBytes(s, b, 2);
}

// Marker and length field of a segment with n payload bytes.
static uint32_t JPE_beginSegment(JPG_CTX* ctx, uint32_t code, uint32_t n) {
  ctx->segmentLength = n;
  ctx->segmentUsed = 0;
  uint32_t r = JPE_writeMarker(&ctx->stream, code);
  if (r) return r;
  // The length field counts its own two bytes. The largest payload, 65533, therefore gives 65535,
  // the most that 16 bits can hold.
  return putWord16(&ctx->stream, n + 2);
}

// Shared by both create functions. It does not clean up after itself: on failure the caller
// destroys the context. The encoder flag is set after the start marker is written, so
// encoderHandle accepts the context from that point on.
static uint32_t JPE_initEncoder(JPG_CTX* ctx) {
  uint32_t r = JPG_openWriteStream(&ctx->stream);
  if (r) return r;
  if ((r = JPE_writeMarker(&ctx->stream, 0xFFD8)) != 0) return r;
  ctx->quality = JPE_DEFAULT_QUALITY;
  ctx->restartInterval = 0;
  ctx->samplingPacked = JPE_DEFAULT_SAMPLING;
  // Height 0 means open. JPE_prepareFrame replaces it with the image's line count, and if that is
  // 0 as well, finishStream writes the count in a DNL segment.
  ctx->height = 0;
  ctx->precision = 8;
  ctx->components = 0;
  ctx->flags = JPG_FLAG_ENCODER | JPG_FLAG_COLOUR_TRANSFORM;
  ctx->frameMarker = 0xFFC0;
  for (uint32_t i = 0; i < 4; ++i) {
    // Component 0 uses quantiser and Huffman tables 0; the others share tables 1.
    uint8_t sel = i == 0 ? 0 : 1;
    ctx->comps[i].id = static_cast<uint8_t>(i + 1);
    ctx->comps[i].quantIndex = ctx->comps[i].dcIndex = ctx->comps[i].acIndex = sel;
  }
  JPG_setCpuMask(ctx, JPG_CPU_ALL);
  for (int k = 0; k < 64; ++k) {
    // The tables are kept in zigzag order, as DQT stores them and JPE_encodeAc reads them.
    // Position 2, for example, takes natural index 8, the first value of the second row.
    ctx->quantTables[0][k] = K1_LUMINANCE[JPG_ZIGZAG_TO_NATURAL[k]];
    ctx->quantTables[1][k] = K2_CHROMINANCE[JPG_ZIGZAG_TO_NATURAL[k]];
  }
  return JPG_OK;
}

uint32_t JPE_createFile(const char16_t* name, uint32_t, JPG_CTX** out) {
  if (!name || !out) return JPG_E_HANDLE;
  *out = nullptr;
  JPG_CTX* ctx = JPG_createContext(name);
  if (!ctx) return JPG_E_MEMORY;
  uint32_t r = JPE_initEncoder(ctx);
  if (r) {
    JPG_destroyContext(ctx);
    return r;
  }
  *out = ctx;
  return JPG_OK;
}

uint32_t JPE_createMemory(uint32_t, JPG_CTX** out) {
  if (!out) return JPG_E_HANDLE;
  *out = nullptr;
  JPG_CTX* ctx = JPG_createContext(nullptr);
  if (!ctx) return JPG_E_MEMORY;
  // Must be set before JPE_initEncoder, which opens the stream and puts the first marker into it.
  // setGrowthStep tests the same flag later.
  ctx->stream.streamFlags = JPG_STREAM_MEMORY;
  uint32_t r = JPE_initEncoder(ctx);
  if (r) {
    JPG_destroyContext(ctx);
    return r;
  }
  *out = ctx;
  return JPG_OK;
}

uint32_t JPE_setQuality(JPG_CTX* h, uint32_t quality) {
  JPG_CTX* ctx = encoderHandle(h);
  if (!ctx) return JPG_E_HANDLE;
  if (quality < 1 || quality > 100) return JPG_E_RANGE;
  // Stored for the table set-up at the first JPE_writeLines. A call after that no longer changes
  // the tables in use.
  ctx->quality = static_cast<int32_t>(quality);
  return JPG_OK;
}

// Four bytes H << 4 | V. Factors above 4 are refused (decoders accept 1 to 4); zero factors pass
// here and are refused at the frame set-up when a component uses them.
uint32_t JPE_setSampling(JPG_CTX* h, uint32_t packed) {
  JPG_CTX* ctx = encoderHandle(h);
  if (!ctx) return JPG_E_HANDLE;
  uint32_t maxH = 1, maxV = 1, sum = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t b = (packed >> (8 * i)) & 0xFF, fh = b >> 4, fv = b & 15;
    if (fh > JPE_MAX_FACTOR || fv > JPE_MAX_FACTOR) return JPG_E_RANGE;
    // The sum covers all four bytes, including those of components the picture may not have.
    // 0x22111122 gives 4 + 1 + 1 + 4 = 10 and just passes.
    sum += fh * fv;
    if (fh > maxH) maxH = fh;
    if (fv > maxV) maxV = fv;
  }
  if (sum > JPE_MAX_BLOCKS_IN_MCU) return JPG_E_RANGE;
  // A second pass, because the largest factors must be known before divisibility can be tested.
  // Horizontal factors 3 and 2 together are refused, since 3 % 2 is not 0; a zero factor skips the
  // test to avoid dividing by it.
  for (int i = 0; i < 4; ++i) {
    uint32_t b = (packed >> (8 * i)) & 0xFF, fh = b >> 4, fv = b & 15;
    if ((fh && maxH % fh) || (fv && maxV % fv)) return JPG_E_RANGE;
  }
  ctx->samplingPacked = packed;
  return JPG_OK;
}

uint32_t JPE_setSmoothing(JPG_CTX* h, uint32_t on) {
  JPG_CTX* ctx = encoderHandle(h);
  if (!ctx) return JPG_E_HANDLE;
  // The value becomes bit 31 of the input stage key, so it has to be 0 or 1.
  if (on > 1) return JPG_E_RANGE;
  ctx->smoothing = on;
  return JPG_OK;
}

uint32_t JPE_setComponents(JPG_CTX* h, uint32_t count) {
  JPG_CTX* ctx = encoderHandle(h);
  if (!ctx) return JPG_E_HANDLE;
  if (count < 1 || count > 4) return JPG_E_RANGE;
  ctx->components = count;
  return JPG_OK;
}

uint32_t JPE_setRgbNoTransform(JPG_CTX* h) {
  JPG_CTX* ctx = encoderHandle(h);
  if (!ctx) return JPG_E_HANDLE;
  // Takes effect in JPE_prepareFrame, and there for three components: it changes the component ids
  // and selects input mode 1 instead of 2.
  ctx->flags |= JPG_FLAG_RGB_NO_TRANSFORM;
  return JPG_OK;
}

// The payload is limited by the 16-bit length field; segments after the frame headers would land
// inside the entropy-coded data, so they are refused once lines have been taken.
uint32_t JPE_writeSegment(JPG_CTX* h, uint16_t code, const void* data, uint32_t n) {
  JPG_CTX* ctx = encoderHandle(h);
  if (!ctx || !data) return JPG_E_HANDLE;
  if (code < 0xFFC0 || code > 0xFFFE || n == 0 || n > JPE_MAX_SEGMENT_PAYLOAD) return JPG_E_RANGE;
  // linesRead stays 0 when the first JPE_writeLines fails, although headers may already be in the
  // stream, so the kept failure is tested as well.
  if (ctx->linesRead != 0 || ctx->encoderFailure) return JPG_E_RANGE;
  uint32_t r = JPE_beginSegment(ctx, code, n);
  if (r) return r;
  r = JPE_putBytes(&ctx->stream, static_cast<const uint8_t*>(data), n);
  if (r) return r;
  ctx->segmentUsed = n;
  return JPG_OK;
}

// ---- Tables ------------------------------------------------------------------------------------

static uint32_t JPE_setupQuantTables(JPG_CTX* ctx) {
  int32_t q = ctx->quality;
  // Percentage applied to the base tables: quality 25 gives 200, 50 gives 100, 90 gives 20 and 100
  // gives 0. At quality 90 an entry of 16 becomes (16 * 20 + 50) / 100 = 3.
  int32_t scale = q < 50 ? 5000 / q : 200 - 2 * q;
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 64; ++k) {
      int32_t v = (static_cast<int32_t>(ctx->quantTables[t][k]) * scale + 50) / 100;
      // The scaling is done in place, so this function may run once per handle; a second run would
      // scale scaled values. The clamp keeps entries within the 8-bit DQT form and above 0, as
      // they serve as divisors. At quality 100 every entry ends at 1.
      ctx->quantTables[t][k] = static_cast<uint32_t>(v < 1 ? 1 : v > 255 ? 255 : v);
    }
  ctx->quantTableCount = 2;
  ctx->quantPrecision = 0;
  // Both tables travel in one segment, each as a precision and index byte followed by 64 entries:
  // 2 * 65 = 130 bytes.
  uint8_t payload[130];
  for (uint32_t t = 0; t < 2; ++t) {
    payload[65 * t] = static_cast<uint8_t>(ctx->quantPrecision << 4 | t);
    for (int k = 0; k < 64; ++k) payload[65 * t + 1 + k] = static_cast<uint8_t>(ctx->quantTables[t][k]);
  }
  uint32_t r = JPE_beginSegment(ctx, 0xFFDB, sizeof(payload));
  if (r || (r = JPE_putBytes(&ctx->stream, payload, sizeof(payload))) != 0) return r;
  // These point into the context's tables, so the multiplication by 8 below is seen through them
  // too.
  for (uint32_t i = 0; i < 4; ++i) ctx->comps[i].quantTable = ctx->quantTables[ctx->comps[i].quantIndex & 1];
  // The transform's output is 8 times the T.81 coefficient.
  for (int t = 0; t < 2; ++t) {
    // Done after the payload is filled, because DQT must carry the plain entries. An entry of 3
    // becomes the divisor 24. Divisors run from 8 to 2040, which keeps q / 4 in
    // JPE_prepareQuantSimd at 2 or more; its shift computation relies on that.
    for (int k = 0; k < 64; ++k) ctx->quantTables[t][k] *= 8;
    JPE_prepareQuantSimd(ctx->quantTables[t], &ctx->quantSimd[t]);
  }
  return JPG_OK;
}

// Record layout of 273 bytes: 16 counts by code length, room for 256 symbols from offset 16, and
// the class and index byte at 272.
static void copySpec(uint8_t* rec, const uint8_t* counts, const uint8_t* symbols, uint32_t n, uint8_t tcth) {
  memset(rec, 0, 273);
  memcpy(rec, counts, 16);
  memcpy(rec + 16, symbols, n);
  rec[272] = tcth;
}

static uint32_t specSymbols(const uint8_t* rec) {
  uint32_t n = 0;
  for (int i = 0; i < 16; ++i) n += rec[i];
  return n;
}

// DC lookup of every difference -2047..2047 and AC code table by symbol, from the code lists.
static uint32_t JPE_prepareCodeTables(JPG_HUFFTABLE* dc, JPG_HUFFTABLE* ac) {
  // Codes and lengths regrouped by size category, so the loop over differences below can look them
  // up directly.
  uint32_t dcCode[JPE_DC_TABLE_ROOM] = {}, dcLen[JPE_DC_TABLE_ROOM] = {};
  for (uint32_t i = 0; i < dc->codeCount; ++i)
    if (dc->codes[i].symbol < JPE_DC_TABLE_ROOM) {
      dcCode[dc->codes[i].symbol] = dc->codes[i].code;
      dcLen[dc->codes[i].symbol] = dc->codes[i].length;
    }
  dc->dcCodes = static_cast<JPE_DCCODE*>(JPG_alloc(JPE_DC_LOOKUP_ENTRIES * sizeof(JPE_DCCODE)));
  ac->acCodes = static_cast<JPE_ACCODE*>(JPG_alloc(256 * sizeof(JPE_ACCODE)));
  if (!dc->dcCodes || !ac->acCodes) return JPG_E_MEMORY;
  for (int32_t d = -2047; d <= 2047; ++d) {
    uint32_t a = static_cast<uint32_t>(d < 0 ? -d : d);
    uint32_t s = a ? 32 - static_cast<uint32_t>(__builtin_clz(a)) : 0;
    // A negative difference is stored as d + 2^s - 1. For d = -3, s is 2 and the extra bits are
    // 00; for d = 3 they are 11. The Huffman code goes above them, so JPE_encodeDc writes both
    // with a single JPE_putBits.
    uint32_t extra = static_cast<uint32_t>(d < 0 ? d + (1 << s) - 1 : d);
    JPE_DCCODE& e = dc->dcCodes[d + 2047];
    e.length = dcLen[s] + s;
    e.bits = (dcCode[s] << s) | extra;
  }
  memset(ac->acCodes, 0, 256 * sizeof(JPE_ACCODE));
  for (uint32_t i = 0; i < ac->codeCount; ++i) {
    const JPG_HUFFCODE& c = ac->codes[i];
    uint32_t s = c.symbol & 15;
    // The low nibble of the symbol is the number of additional bits, and the code is shifted to
    // leave room for them. A 5-bit code of size 3 is stored with length 8 and three low zero bits,
    // which the coder fills by OR. Symbols 0x00 and 0xF0 have size 0 and stay unshifted.
    ac->acCodes[c.symbol] = {c.code << s, c.symbol, static_cast<uint16_t>(c.length + s)};
  }
  return JPG_OK;
}

static uint32_t JPE_setupHuffmanTables(JPG_CTX* ctx) {
  copySpec(ctx->huffmanSpecs[0], K3_DC_LUMINANCE_COUNTS, K3_K4_DC_SYMBOLS, 12, 0x00);
  copySpec(ctx->huffmanSpecs[1], K4_DC_CHROMINANCE_COUNTS, K3_K4_DC_SYMBOLS, 12, 0x01);
  copySpec(ctx->huffmanSpecs[2], K5_AC_LUMINANCE_COUNTS, K5_AC_LUMINANCE_SYMBOLS, 162, 0x10);
  copySpec(ctx->huffmanSpecs[3], K6_AC_CHROMINANCE_COUNTS, K6_AC_CHROMINANCE_SYMBOLS, 162, 0x11);
  uint8_t payload[4 * 273];
  uint32_t n = 0;
  for (const uint8_t* rec : ctx->huffmanSpecs) {
    uint32_t count = specSymbols(rec);
    // Has to come before JPE_prepareCodeTables, which reads the code lists of these tables.
    uint32_t r = JPD_defineHuffmanTable(ctx, rec[272], rec, rec + 16, count);
    if (r) return r;
    if (count == 0) continue;
    // One DHT segment carries all the tables. With 12 symbols per DC table and 162 per AC table, n
    // ends at 2 * 29 + 2 * 179 = 416.
    payload[n++] = rec[272];
    memcpy(payload + n, rec, 16 + count);
    n += 16 + count;
  }
  for (int t = 0; t < 2; ++t) {
    uint32_t r = JPE_prepareCodeTables(&ctx->dcTables[t], &ctx->acTables[t]);
    if (r) return r;
  }
  uint32_t r = JPE_beginSegment(ctx, 0xFFC4, n);
  if (r || (r = JPE_putBytes(&ctx->stream, payload, n)) != 0) return r;
  for (int t = 0; t < 2; ++t) {
    // The code lists were needed just to build the lookups. Clearing the pointers keeps the
    // context from holding freed memory.
    JPG_free(ctx->dcTables[t].codes);
    JPG_free(ctx->acTables[t].codes);
    ctx->dcTables[t].codes = ctx->acTables[t].codes = nullptr;
  }
  return JPG_OK;
}

static uint32_t setupGeometry(JPG_CTX* ctx) {
  // A scan of one component is not interleaved and its MCU is a single block, so any sampling set
  // by the caller is replaced by 1x1.
  if (ctx->components == 1) ctx->samplingPacked = 0x11;
  uint32_t maxH = 1, maxV = 1;
  for (uint32_t i = 0; i < ctx->components; ++i) {
    // The last component takes the lowest byte. With three components the shifts are 16, 8 and 0.
    uint8_t b = static_cast<uint8_t>(ctx->samplingPacked >> (8 * (ctx->components - 1 - i)));
    if ((b >> 4) == 0 || (b & 15) == 0) return JPG_E_ZERO_SAMPLING;
    ctx->comps[i].sampling = b;
    ctx->comps[i].blocksInMcu = (b >> 4) * (b & 15);
    if ((b >> 4) > maxH) maxH = b >> 4;
    if ((b & 15) > maxV) maxV = b & 15;
  }
  ctx->maxH = maxH;
  ctx->maxV = maxV;
  ctx->mcuWidth = 8 * maxH;
  ctx->mcuHeight = 8 * maxV;
  // Rounded up so a partial MCU at the right edge counts: width 100 with 16-pixel MCUs gives 115 /
  // 16 = 7. The same rule gives 0 rows while the height is open.
  ctx->mcusPerRow = (ctx->width + ctx->mcuWidth - 1) / ctx->mcuWidth;
  ctx->mcuRows = (ctx->height + ctx->mcuHeight - 1) / ctx->mcuHeight;
  return JPG_OK;
}

// Growth step of a memory result from an estimate of the output size.
static void setGrowthStep(JPG_CTX* ctx) {
  if (!(ctx->stream.streamFlags & JPG_STREAM_MEMORY)) return;
  uint64_t blocks = 0;
  for (uint32_t i = 0; i < ctx->components; ++i) blocks += ctx->comps[i].blocksInMcu;
  // Evaluated left to right in 64 bits. For 4000 x 3000 at quality 90 with 2x2, 1x1, 1x1 sampling:
  // 11718 * 90 / 4 * 6 = 1581930 bytes, before rounding up to a whole number of steps.
  uint64_t est = ((static_cast<uint64_t>(ctx->width) * ctx->height) >> 10) * ctx->quality /
                 (ctx->maxH * ctx->maxV) * blocks;
  est = (est + JPG_GROWTH_STEP_BYTES - 1) / JPG_GROWTH_STEP_BYTES * JPG_GROWTH_STEP_BYTES;
  // An open height or a very small picture estimates to 0, and a step of 0 would not let the
  // buffer grow.
  if (est == 0) est = JPG_GROWTH_STEP_BYTES;
  if (est > JPE_MAX_GROWTH_STEP_BYTES) est = JPE_MAX_GROWTH_STEP_BYTES;
  // For a memory stream the position field carries the growth step.
  ctx->stream.position = est;
}

static uint32_t writeFrameAndScan(JPG_CTX* ctx) {
  uint8_t sof[6 + 3 * 4];
  sof[0] = static_cast<uint8_t>(ctx->precision);
  // An open height is written as 0, which tells readers that a DNL segment follows the scan.
  JPE_putBigEndian(sof + 1, 2, ctx->height);
  JPE_putBigEndian(sof + 3, 2, ctx->width);
  sof[5] = static_cast<uint8_t>(ctx->components);
  uint8_t sos[4 + 2 * 4];
  sos[0] = static_cast<uint8_t>(ctx->components);
  for (uint32_t i = 0; i < ctx->components; ++i) {
    const JPG_COMPONENT& c = ctx->comps[i];
    sof[6 + 3 * i] = c.id;
    sof[7 + 3 * i] = c.sampling;
    sof[8 + 3 * i] = c.quantIndex;
    sos[1 + 2 * i] = c.id;
    sos[2 + 2 * i] = static_cast<uint8_t>(c.dcIndex << 4 | c.acIndex);
  }
  uint32_t n = 1 + 2 * ctx->components;
  // Spectral range 0 to 63 and no successive approximation, the fixed values of a baseline scan.
  // For three components these are bytes 7 to 9 of the 10 used.
  sos[n] = 0;
  sos[n + 1] = 63;
  sos[n + 2] = 0;
  uint32_t sofLen = 6 + 3 * ctx->components, sosLen = 4 + 2 * ctx->components;
  uint32_t r = JPE_beginSegment(ctx, ctx->frameMarker, sofLen);
  if (r || (r = JPE_putBytes(&ctx->stream, sof, sofLen)) != 0) return r;
  if ((r = JPE_beginSegment(ctx, 0xFFDA, sosLen)) != 0) return r;
  return JPE_putBytes(&ctx->stream, sos, sosLen);
}

static uint32_t JPE_writeHeaders(JPG_CTX* ctx) {
  uint32_t r = JPE_setupQuantTables(ctx);
  if (r || (r = JPE_setupHuffmanTables(ctx)) != 0) return r;
  // Sets the sampling bytes, block counts and largest factors that setGrowthStep and
  // writeFrameAndScan read, so it must precede both.
  if ((r = setupGeometry(ctx)) != 0) return r;
  setGrowthStep(ctx);
  if ((r = writeFrameAndScan(ctx)) != 0) return r;
  for (uint32_t i = 0; i < ctx->components; ++i) {
    JPG_COMPONENT& c = ctx->comps[i];
    c.acCodes = ctx->acTables[c.acIndex & 1].acCodes;
    // The pointer is moved to the middle of the lookup so that a signed difference can index it:
    // -2047 reaches entry 0, and -5 reaches entry 2042.
    c.dcCodes = ctx->dcTables[c.dcIndex & 1].dcCodes + 2047;
    c.dcPredictor = 0;
  }
  return JPG_OK;
}

// Factors of every component; each must divide the largest.
static uint32_t JPE_getSamplingFactors(const JPG_CTX* ctx, JPE_SAMPLES* w) {
  for (uint32_t i = 0; i < ctx->components; ++i) {
    uint32_t fh = ctx->comps[i].sampling >> 4, fv = ctx->comps[i].sampling & 15;
    if (!fh || !fv || ctx->maxH % fh || ctx->maxV % fv) return JPG_E_UNSUPPORTED;
    w->h[i] = fh;
    w->v[i] = fv;
  }
  return JPG_OK;
}

static uint32_t JPE_prepareFrame(JPG_CTX* ctx, const JPG_IMAGE* image) {
  if (image->components < 1 || image->components > 4) return JPG_E_RANGE;
  // Zero lines are accepted here and mean an open height, while a zero width is refused.
  if (image->width == 0 || image->width > JPE_MAX_DIMENSION || image->lines > JPE_MAX_DIMENSION)
    return JPG_E_RANGE;
  if (image->bitsPerComponent != 8) return JPG_E_UNSUPPORTED;
  ctx->height = image->lines;
  ctx->width = image->width;
  ctx->components = static_cast<uint32_t>(image->components);
  ctx->precision = image->bitsPerComponent;
  ctx->frameMarker = 0xFFC0;
  for (uint32_t i = 0; i < 4; ++i) ctx->comps[i].id = static_cast<uint8_t>(i + 1);
  // Untransformed R, G, B samples are named 'R', 'G', 'B' as well as marked by the Adobe segment,
  // so that no reader takes them for Y, Cb, Cr.
  if (ctx->components == 3 && (ctx->flags & JPG_FLAG_RGB_NO_TRANSFORM)) {
    ctx->comps[0].id = 'R';
    ctx->comps[1].id = 'G';
    ctx->comps[2].id = 'B';
  }
  uint32_t r = JPE_writeHeaders(ctx);
  if (r) return r;
  JPE_SAMPLES f = {};
  f.components = ctx->components;
  if ((r = JPE_getSamplingFactors(ctx, &f)) != 0) return r;
  uint32_t mode = 0;
  if (ctx->components == 3) mode = (ctx->flags & JPG_FLAG_RGB_NO_TRANSFORM) ? 1 : 2;
  // The key packs component count, MCU height and width in blocks, colour mode and smoothing.
  // Three transformed components with 2x2 MCUs and no smoothing give 0x02020203.
  uint32_t key = ctx->components | (ctx->mcuHeight / 8) << 8 | (ctx->mcuWidth / 8) << 16 | mode << 24 |
                 (ctx->precision != 8 ? 0x20000000u : 0u) | ctx->smoothing << 31;
  // A non-null fetchInput also tells JPE_writeLines that the frame has been set up.
  ctx->fetchInput = JPE_selectInput(key, &f, ctx->cpuMask);
  ctx->encodeMcu = JPE_selectMcuStage(JPE_MCU_STAGE_KEY, ctx->cpuMask);
  if (!ctx->fetchInput || !ctx->encodeMcu) return JPG_E_UNSUPPORTED;
  return JPG_OK;
}

// Checks of a call's lines against the frame: the frame's width and component count, the
// caller's stride, and the 16-bit height of the frame (or of the DNL segment).
static uint32_t checkLines(const JPG_CTX* ctx, const JPG_IMAGE* image, uint32_t lines) {
  if (image->width != ctx->width || static_cast<uint32_t>(image->components) != ctx->components)
    return JPG_E_RANGE;
  // The stride counts bytes, one per sample. The product is formed in 64 bits so that it cannot
  // wrap.
  if (image->stride < static_cast<uint64_t>(image->width) * ctx->components) return JPG_E_RANGE;
  uint64_t total = static_cast<uint64_t>(ctx->linesRead) + lines;
  // A known height limits the total of all calls; an open one is limited by what the 16-bit DNL
  // field can hold.
  if (ctx->height ? total > ctx->height : total > JPE_MAX_DIMENSION) return JPG_E_RANGE;
  return JPG_OK;
}

static uint32_t encodeLines(JPG_CTX* ctx, const JPG_IMAGE* image, uint32_t lines) {
  uint32_t blocks = 0;
  for (uint32_t i = 0; i < ctx->components; ++i) blocks += ctx->comps[i].blocksInMcu;
  // Room for one MCU of 16-bit samples per component at full resolution: 16 * 16 * 3 * 2 = 1536
  // bytes for three components with 2x2 MCUs.
  size_t planeBytes = static_cast<size_t>(ctx->mcuWidth) * ctx->mcuHeight * ctx->components * 2;
  size_t blockBytes = static_cast<size_t>(blocks) * 128;
  int16_t* planes = static_cast<int16_t*>(JPG_alloc(planeBytes));
  // 128 bytes for each block of 64 coefficients. The SSE2 MCU stage reads them with aligned loads,
  // so this memory must be 16-byte aligned.
  int16_t* mcu = static_cast<int16_t*>(JPG_alloc(blockBytes));
  uint32_t r = JPG_OK;
  JPE_SAMPLES w = {};
  if (!planes || !mcu) r = JPG_E_MEMORY;
  if (!r) {
    memset(planes, 0, planeBytes);
    memset(mcu, 0, blockBytes);
    w.pixels = image->pixels;
    w.blocks = mcu;
    w.planes = planes;
    w.lines = lines;
    w.width = image->width;
    w.stride = image->stride;
    w.components = ctx->components;
    w.mcuWidth = ctx->mcuWidth;
    w.mcuHeight = ctx->mcuHeight;
    r = JPE_getSamplingFactors(ctx, &w);
  }
  // The two stages meet in this buffer: fetchInput receives it as w.blocks, and encodeMcu finds it
  // through the context.
  ctx->mcuCoefficients = mcu;
  // Each call starts a new MCU row. With 16-line MCUs, 20 lines produce two rows while linesRead
  // grows by 20, so every call but the last should bring a multiple of mcuHeight.
  for (uint32_t y = 0; !r && y < lines; y += ctx->mcuHeight)
    for (uint32_t x = 0; !r && x < image->width; x += ctx->mcuWidth) {
      r = ctx->fetchInput(&w, x, y);
      if (!r) r = ctx->encodeMcu(ctx);
    }
  // Cleared before the buffer is freed, on success and failure alike, as the context outlives this
  // call.
  ctx->mcuCoefficients = nullptr;
  JPG_free(planes);
  JPG_free(mcu);
  return r;
}

uint32_t JPE_writeLines(JPG_CTX* h, const JPG_IMAGE* image, uint32_t lines) {
  JPG_CTX* ctx = encoderHandle(h);
  if (!ctx || !image || !image->pixels) return JPG_E_HANDLE;
  if (lines == 0) return JPG_E_RANGE;
  if (ctx->encoderFailure) return ctx->encoderFailure;
  uint32_t r = JPG_OK;
  // Runs once per handle: success sets fetchInput, and any failure is kept and returned by the
  // check above.
  if (ctx->linesRead == 0 && !ctx->fetchInput) r = JPE_prepareFrame(ctx, image);
  if (!r) r = checkLines(ctx, image, lines);
  if (!r) r = encodeLines(ctx, image, lines);
  if (r) {
    // A refusal by checkLines is kept as well, even though nothing was encoded. The argument
    // errors at the top return earlier and leave the handle usable.
    ctx->encoderFailure = r;
    return r;
  }
  ctx->linesRead += lines;
  return JPG_OK;
}

// DNL: the number of lines written, for a frame whose height was left open.
static uint32_t JPE_writeDnl(JPG_CTX* ctx) {
  uint32_t r = JPE_beginSegment(ctx, 0xFFDC, 2);
  return r ? r : putWord16(&ctx->stream, ctx->linesRead);
}

static uint32_t finishStream(JPG_CTX* ctx) {
  JPG_STREAM* s = &ctx->stream;
  // After a failed write the stream is incomplete, so no closing markers are added.
  if (s->endState != 0) return JPG_E_FAIL;
  uint32_t r = ctx->height == 0 ? JPE_writeDnl(ctx) : JPG_OK;
  if (r) return r;
  // When an MCU has left bits pending, the first marker after the scan, DNL or this one, pads them
  // with ones to a whole byte. The flush must come last, because the marker itself goes through
  // the buffer.
  r = JPE_writeMarker(s, 0xFFD9);
  if (!r) r = JPE_flushBuffer(s);
  return r;
}

uint32_t JPE_finishFile(JPG_CTX* h) {
  JPG_CTX* ctx = encoderHandle(h);
  if (!ctx) return JPG_E_HANDLE;
  uint32_t r = finishStream(ctx);
  // The stream is closed and the context destroyed even if finishing failed, so the handle is gone
  // either way. The earlier error takes precedence over the close status.
  uint32_t c = JPG_closeStream(&ctx->stream);
  JPG_destroyContext(ctx);
  return r ? r : c;
}

uint32_t JPE_finishMemory(JPG_CTX* h, uint8_t** buffer, uint64_t* size) {
  JPG_CTX* ctx = encoderHandle(h);
  // A null argument returns before anything is finished, and the handle stays valid.
  if (!ctx || !buffer || !size) return JPG_E_HANDLE;
  uint32_t r = finishStream(ctx);
  *buffer = ctx->stream.cursor;
  *size = ctx->stream.cursor ? ctx->stream.dataSize : 0;
  // The buffer now belongs to the caller, who releases it with JPE_freeMemory. It is detached
  // before the context is destroyed. This also happens when finishing failed, so the caller may
  // receive a buffer along with an error status.
  ctx->stream.cursor = nullptr;
  JPG_destroyContext(ctx);
  return r;
}

uint32_t JPE_freeMemory(void* buffer) {
  if (!buffer) return JPG_E_HANDLE;
  return JPG_free(buffer);
}
