// codec/jpeg_enc_entropy.cpp: the encoder's MCU stage (transform, quantisation, Huffman coding of
// each block) and the bit writer through which every byte of the file reaches the stream buffer.
// Input: the MCU's blocks from the input stage; output: entropy-coded bytes with 0xFF stuffing.
//
// Two MCU stages give the same bytes: JPE_encodeMcu follows the plain rules step by step (scalar
// transform, per-coefficient division, pairs collected then written through JPE_putBits);
// JPE_encodeMcuSimd uses the SSE2 transform and quantiser, finds the non-zero coefficients from a
// bit mask and keeps up to 63 pending bits in a local 64-bit word.
#include <emmintrin.h>

#include <cstring>

#include "codec/jpeg_enc.h"

const uint8_t JPG_ZIGZAG_TO_NATURAL[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63,
    // Guard entries: a corrupt run never indexes past the block.
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

inline constexpr uint32_t JPE_BULK_LIMIT_BYTES = 65528;
inline constexpr int32_t JPE_MAX_DC_DIFFERENCE = 2047;

void JPE_putBigEndian(uint8_t* dst, uint32_t n, uint32_t value) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
}

uint32_t JPE_putByte(JPG_STREAM* s, uint8_t byte) {
  s->buffer[s->bufferPos++] = byte;
  if (s->bufferPos < JPG_STREAM_BUFFER_BYTES) return JPG_OK;
  s->bufferPos = 0;
  if (JPG_writeStream(s, s->buffer, JPG_STREAM_BUFFER_BYTES) !=
      static_cast<int64_t>(JPG_STREAM_BUFFER_BYTES)) {
    s->endState = JPG_END_WRITE_FAILED;
    return JPG_E_WRITE;
  }
  return JPG_OK;
}

uint32_t JPE_putBytes(JPG_STREAM* s, const uint8_t* data, int64_t n) {
  if (n < 1) return JPG_E_FAIL;
  for (int64_t i = 0; i < n; ++i) {
    uint32_t r = JPE_putByte(s, data[i]);
    if (r) return r;
  }
  return JPG_OK;
}

static inline bool hasFFByte(uint32_t w) {
  uint32_t x = ~w;
  return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

uint32_t JPE_flushBits(JPG_STREAM* s, uint32_t word) {
  if (s->bufferPos >= JPE_BULK_LIMIT_BYTES) {
    for (int i = 3; i >= 0; --i) {
      uint8_t b = static_cast<uint8_t>(word >> (8 * i));
      uint32_t r = JPE_putByte(s, b);
      if (r) return r;
      if (b == 0xFF && (r = JPE_putByte(s, 0)) != 0) return r;
    }
    return JPG_OK;
  }
  uint8_t* p = s->buffer + s->bufferPos;
  if (!hasFFByte(word)) {
    JPE_putBigEndian(p, 4, word);
    s->bufferPos += 4;
    return JPG_OK;
  }
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) {
    uint8_t b = static_cast<uint8_t>(word >> (8 * i));
    p[n++] = b;
    if (b == 0xFF) p[n++] = 0;
  }
  s->bufferPos += n;
  return JPG_OK;
}

uint32_t JPE_putBits(JPG_STREAM* s, uint32_t code, uint32_t n) {
  uint32_t freeBits = static_cast<uint32_t>(s->bitCount);
  if (n < freeBits) {
    s->bitBuffer = (s->bitBuffer << n) | code;
    s->bitCount -= static_cast<int32_t>(n);
    return JPG_OK;
  }
  uint32_t spill = n - freeBits;
  uint32_t word = (freeBits == 32 ? 0 : s->bitBuffer << freeBits) | (code >> spill);
  uint32_t r = JPE_flushBits(s, word);
  s->bitBuffer = code;
  s->bitCount = static_cast<int32_t>(32 - spill);
  return r;
}

uint32_t JPE_writeMarker(JPG_STREAM* s, uint32_t code) {
  if (s->bitCount != 32) {
    uint32_t pad = static_cast<uint32_t>(s->bitCount) % 8;
    uint32_t pending = 32 - static_cast<uint32_t>(s->bitCount) + pad;
    uint64_t bits = (static_cast<uint64_t>(s->bitBuffer) << pad) | ((1u << pad) - 1);
    s->bitBuffer = 0;
    s->bitCount = 32;
    for (uint32_t i = pending / 8; i-- > 0;) {
      uint8_t b = static_cast<uint8_t>(bits >> (8 * i));
      uint32_t r = JPE_putByte(s, b);
      if (r) return r;
      if (b == 0xFF && (r = JPE_putByte(s, 0)) != 0) return r;
    }
  }
  uint32_t r = JPE_putByte(s, 0xFF);
  if (r) return r;
  return JPE_putByte(s, static_cast<uint8_t>(code));
}

uint32_t JPE_flushBuffer(JPG_STREAM* s) {
  if (s->bufferPos == 0) return JPG_OK;
  uint32_t n = s->bufferPos;
  s->bufferPos = 0;
  if (JPG_writeStream(s, s->buffer, n) != static_cast<int64_t>(n)) {
    s->endState = JPG_END_WRITE_FAILED;
    return JPG_E_WRITE;
  }
  return JPG_OK;
}

// Size category of a value and its additional bits (T.81 F.1.2.1).
static inline uint32_t magnitudeBits(int32_t v, uint32_t* size) {
  uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
  uint32_t s = a ? 32 - static_cast<uint32_t>(__builtin_clz(a)) : 0;
  *size = s;
  return static_cast<uint32_t>(v - (v < 0 ? 1 : 0)) & ((1u << s) - 1);
}

uint32_t JPE_encodeDc(JPG_STREAM* s, JPG_COMPONENT* c, int32_t difference) {
  if (difference < -JPE_MAX_DC_DIFFERENCE || difference > JPE_MAX_DC_DIFFERENCE) return JPG_E_BAD_DATA;
  const JPE_DCCODE& e = c->dcCodes[difference];
  return JPE_putBits(s, e.bits, e.length);
}

static inline int32_t quantise(int32_t c, uint32_t q) {
  int32_t half = static_cast<int32_t>(q / 2);
  int32_t a = c < 0 ? -c : c;
  int32_t v = (a + half) / static_cast<int32_t>(q);
  return c < 0 ? -v : v;
}

uint32_t JPE_encodeAc(JPG_STREAM* s, const JPE_ACCODE* codes, const uint32_t* quant,
                      const int16_t* block) {
  struct Pair {
    uint8_t run;
    int16_t value;
  } pairs[64];
  uint32_t count = 0;
  uint32_t run = 0;
  for (uint32_t k = 1; k < 64; ++k) {
    int32_t v = quantise(block[JPG_ZIGZAG_TO_NATURAL[k]], quant[k]);
    if (v == 0) {
      ++run;
      continue;
    }
    while (run > 15) {
      pairs[count++] = {0xF0, 0};
      run -= 16;
    }
    pairs[count++] = {static_cast<uint8_t>(run), static_cast<int16_t>(v)};
    run = 0;
  }
  if (run > 0) pairs[count++] = {0x00, 0};
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0, bits = 0, symbol = pairs[i].run;
    if (symbol != 0xF0 && !(symbol == 0 && pairs[i].value == 0)) {
      bits = magnitudeBits(pairs[i].value, &size);
      symbol = (symbol << 4) | size;
    }
    const JPE_ACCODE& e = codes[symbol];
    uint32_t r = JPE_putBits(s, e.code | bits, e.length);
    if (r) return r;
  }
  return JPG_OK;
}

uint32_t JPE_encodeMcu(JPG_CTX* h) {
  int16_t* block = h->mcuCoefficients;
  for (uint32_t ci = 0; ci < h->components; ++ci) {
    JPG_COMPONENT* c = &h->comps[ci];
    for (uint32_t b = 0; b < c->blocksInMcu; ++b, block += 64) {
      JPE_fdct(block);
      int32_t dc = quantise(block[0], c->quantTable[0]);
      uint32_t r = JPE_encodeDc(&h->stream, c, dc - c->dcPredictor);
      if (r) return r;
      c->dcPredictor = dc;
      if ((r = JPE_encodeAc(&h->stream, c->acCodes, c->quantTable, block)) != 0) return r;
    }
  }
  ++h->restartCount;
  return JPG_OK;
}

// ---- SSE2 MCU stage -------------------------------------------------------------------------

// Pending bits of the fast writer: `free` counts the free bits of a 64-bit word, which is
// written as 8 bytes at once when it fills and holds no 0xFF byte.
struct FastBits {
  uint64_t acc;
  int32_t free;
  uint32_t pos;
  uint8_t* buf;
};

inline constexpr uint32_t JPE_FAST_LIMIT_BYTES = JPG_STREAM_BUFFER_BYTES - 16;

static inline bool hasFFByte64(uint64_t w) {
  uint64_t x = ~w;
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

static uint32_t emitWordSlow(JPG_STREAM* s, FastBits* f, uint64_t word) {
  s->bufferPos = f->pos;
  uint32_t r = JPE_flushBits(s, static_cast<uint32_t>(word >> 32));
  if (!r) r = JPE_flushBits(s, static_cast<uint32_t>(word));
  f->pos = s->bufferPos;
  return r;
}

static inline uint32_t emitBits(JPG_STREAM* s, FastBits* f, uint32_t code, uint32_t n) {
  f->free -= static_cast<int32_t>(n);
  if (__builtin_expect(f->free >= 0, 1)) {
    f->acc = (f->acc << n) | code;
    return JPG_OK;
  }
  // The word fills: its last bits are the top of this code, the rest stays pending.
  uint32_t spill = static_cast<uint32_t>(-f->free);
  uint64_t word = (n - spill == 0 ? f->acc : (f->acc << (n - spill))) | (static_cast<uint64_t>(code) >> spill);
  f->acc = code;
  f->free += 64;
  if (f->pos < JPE_FAST_LIMIT_BYTES && !hasFFByte64(word)) {
    uint64_t be = __builtin_bswap64(word);
    memcpy(f->buf + f->pos, &be, 8);
    f->pos += 8;
    return JPG_OK;
  }
  return emitWordSlow(s, f, word);
}

// Moves the bits of a natural-order mask to zigzag positions, a row (byte) at a time, so the
// coder walks the block in zigzag order without reordering its values.
struct ZigzagBits {
  uint64_t row[8][256];
};
static ZigzagBits makeZigzagBits() {
  ZigzagBits t{};
  uint8_t index[64] = {};
  for (int k = 0; k < 64; ++k) index[JPG_ZIGZAG_TO_NATURAL[k]] = static_cast<uint8_t>(k);
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 256; ++b)
      for (int j = 0; j < 8; ++j)
        if (b & (1 << j)) t.row[r][b] |= 1ull << index[8 * r + j];
  return t;
}
static const ZigzagBits ZIGZAG_BITS = makeZigzagBits();

static inline uint64_t toZigzag(uint64_t natural) {
  uint64_t z = 0;
  for (int r = 0; r < 8; ++r) z |= ZIGZAG_BITS.row[r][(natural >> (8 * r)) & 0xFF];
  return z;
}

// Size category (bits 16..19) and additional bits (0..15) of each value -4096..4095, so the coder
// finds both with one load; values beyond (quality 100 can reach them only on extreme blocks)
// take the computed form.
inline constexpr int32_t MAGNITUDE_HALF = 4096;
struct MagnitudeTable {
  uint32_t entry[2 * MAGNITUDE_HALF];
};
static inline uint32_t magnitudeEntry(int32_t v) {
  uint32_t size = 0;
  uint32_t bits = magnitudeBits(v, &size);
  return bits | (size << 16);
}
static MagnitudeTable makeMagnitudeTable() {
  MagnitudeTable t{};
  for (int32_t v = -MAGNITUDE_HALF; v < MAGNITUDE_HALF; ++v) t.entry[v + MAGNITUDE_HALF] = magnitudeEntry(v);
  return t;
}
static const MagnitudeTable MAGNITUDES = makeMagnitudeTable();

// nonZero: bit n set when natural-order value n of q is not 0.
static uint32_t encodeBlockFast(JPG_STREAM* s, FastBits* f, JPG_COMPONENT* c, const int16_t* q,
                                uint64_t nonZero) {
  int32_t diff = q[0] - c->dcPredictor;
  if (diff < -JPE_MAX_DC_DIFFERENCE || diff > JPE_MAX_DC_DIFFERENCE) return JPG_E_BAD_DATA;
  c->dcPredictor = q[0];
  const JPE_DCCODE& d = c->dcCodes[diff];
  uint32_t r = emitBits(s, f, d.bits, d.length);
  if (r) return r;
  const JPE_ACCODE* codes = c->acCodes;
  // Blocks with only a DC value are common in chroma and flat paper.
  if ((nonZero & ~1ull) == 0) return emitBits(s, f, codes[0].code, codes[0].length);
  uint64_t mask = toZigzag(nonZero) & ~1ull;
  // Positions are kept times 16, the run's place in the AC symbol.
  uint32_t next16 = 16;  // just after the last value coded
  while (mask) {
    uint32_t k = static_cast<uint32_t>(__builtin_ctzll(mask));
    mask &= mask - 1;
    uint32_t run16 = (k << 4) - next16;
    next16 = (k << 4) + 16;
    while (__builtin_expect(run16 > 0xF0, 0)) {
      if ((r = emitBits(s, f, codes[0xF0].code, codes[0xF0].length)) != 0) return r;
      run16 -= 0x100;
    }
    int32_t v = q[JPG_ZIGZAG_TO_NATURAL[k]];
    uint32_t slot = static_cast<uint32_t>(v + MAGNITUDE_HALF);
    uint32_t m = __builtin_expect(slot < 2 * MAGNITUDE_HALF, 1) ? MAGNITUDES.entry[slot] : magnitudeEntry(v);
    const JPE_ACCODE& e = codes[run16 | (m >> 16)];
    if ((r = emitBits(s, f, e.code | (m & 0xFFFF), e.length)) != 0) return r;
  }
  if (next16 != 64 * 16) return emitBits(s, f, codes[0].code, codes[0].length);
  return JPG_OK;
}

uint32_t JPE_encodeMcuSimd(JPG_CTX* h) {
  JPG_STREAM* s = &h->stream;
  FastBits f;
  uint32_t pending = 32 - static_cast<uint32_t>(s->bitCount);
  f.acc = s->bitBuffer & ((1ull << pending) - 1);
  f.free = static_cast<int32_t>(64 - pending);
  f.pos = s->bufferPos;
  f.buf = s->buffer;
  alignas(16) int16_t q[64];
  int16_t* block = h->mcuCoefficients;
  uint32_t r = JPG_OK;
  for (uint32_t ci = 0; ci < h->components && !r; ++ci) {
    JPG_COMPONENT* c = &h->comps[ci];
    const JPE_QUANTSIMD* qs = &h->quantSimd[c->quantIndex & 1];
    for (uint32_t b = 0; b < c->blocksInMcu && !r; ++b, block += 64) {
      uint64_t nonZero = JPE_transformQuantiseSimd(block, qs, q);
      r = encodeBlockFast(s, &f, c, q, nonZero);
    }
  }
  // Back to the stream's 32-bit form: whole words out, fewer than 32 bits pending.
  pending = static_cast<uint32_t>(64 - f.free);
  if (!r && pending >= 32) {
    s->bufferPos = f.pos;
    r = JPE_flushBits(s, static_cast<uint32_t>(f.acc >> (pending - 32)));
    f.pos = s->bufferPos;
    pending -= 32;
  }
  s->bufferPos = f.pos;
  s->bitBuffer = static_cast<uint32_t>(f.acc) & static_cast<uint32_t>((1ull << pending) - 1);
  s->bitCount = static_cast<int32_t>(32 - pending);
  if (r) return r;
  ++h->restartCount;
  return JPG_OK;
}

inline constexpr JPG_STAGE_ENTRY<JPG_MCU_STAGE> MCU_STAGES[] = {
    {JPE_MCU_STAGE_KEY, JPE_encodeMcu, JPE_encodeMcuSimd}};

JPG_MCU_STAGE JPE_selectMcuStageScalar(uint32_t key) { return JPG_selectStage(MCU_STAGES, key, 0); }

JPG_MCU_STAGE JPE_selectMcuStage(uint32_t key, uint32_t cpuMask) {
  return JPG_selectStage(MCU_STAGES, key, cpuMask);
}
