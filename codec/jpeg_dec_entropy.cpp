// codec/jpeg_dec_entropy.cpp: entropy decoding of JPEG scans: the bit reader over the codec's
// stream (0xFF 0x00 unstuffing, 0xFF fill past the end of the data), the Huffman lookups built
// from a table's code list, and the block decoders: sequential with dequantisation, and the four
// progressive ones (DC and AC, first and refinement scans) with end-of-band runs.
// Input: the scan's bytes; output: coefficient blocks for jpeg_dec_idct and jpeg_dec_lines.
//
// The bit buffer is 32 bits, left-aligned, filled only as far as a request needs (at most 16
// entropy bits, taken two plain data bytes at a time), so markers met in the data enter it as two
// data bytes and are found at restart points by JPD_findMarker; header bytes after a scan are
// never pre-read. The block decoders of sequential blocks and of progressive AC scans work on a
// 64-bit copy of it that takes plain bytes eight at a time (WideBits, below) and stands where this
// reader would stand whenever it hands the state back.
//
// Lookup entries (32 bits): bits 0..5 the bits consumed, bit 7 set unless the entry is a whole
// coefficient (resolved, S not 0), 8..11 the magnitude size S, 12..15 the run R, 16..31 the
// extended coefficient when the entry resolves the magnitude too, or 0x8000 when it does not (the
// magnitude bits follow). LOOKUP_NONE marks a prefix of a longer code or of no code; those are
// decoded by length (T.81 F.2.2.3).
#include <emmintrin.h>

#include <cstring>

#include "codec/jpeg_dec.h"
#include "codec/jpeg_enc.h"

inline constexpr uint32_t LOOKUP_NONE = 0xFFFF0080;
inline constexpr uint32_t LOOKUP_NOT_WHOLE = 0x80;
inline constexpr uint32_t LOOKUP_LENGTH = 0x3F;
inline constexpr uint32_t VALUE_UNRESOLVED = 0x8000;
inline constexpr uint32_t DC_LOOKUP_BITS = 9;
inline constexpr uint32_t AC_LOOKUP_BITS = 11;
// Past the end of the data the reader supplies 0xFF bytes; a table whose all-ones code decodes
// would let a truncated huge frame run through every MCU on fill, so decoding stops after this.
inline constexpr uint32_t JPD_MAX_FILL_BYTES = 4096;

// ---- Bytes and bits -----------------------------------------------------------------------------

static uint64_t windowLeft(const JPG_STREAM* s) {
  uint64_t size;
  if (s->streamFlags & JPG_STREAM_MEMORY)
    size = s->dataSize;
  else
    size = s->endOffset > s->startOffset ? s->endOffset - s->startOffset : 0;
  return size > s->bytesRead ? size - s->bytesRead : 0;
}

uint32_t JPD_loadByte(JPG_CTX* ctx) {
  JPG_STREAM* s = &ctx->stream;
  if (s->bufferPos < s->bufferFill) return s->buffer[s->bufferPos++];
  if (s->endState != 0) {
    s->endState = 1;
    if (s->fillCount < ~0u) ++s->fillCount;
    return 0xFF;
  }
  uint64_t left = windowLeft(s);
  uint64_t want = left < JPG_STREAM_BUFFER_BYTES ? left : JPG_STREAM_BUFFER_BYTES;
  int64_t got = want ? JPG_readStream(s, s->buffer, want) : 0;
  if (got <= 0) {
    s->endState = 2;
    s->bufferFill = s->bufferPos = 0;
    return 0xFF;
  }
  s->bytesRead += static_cast<uint64_t>(got);
  s->bufferFill = static_cast<uint32_t>(got);
  s->bufferPos = 1;
  s->plainEnd = 0;
  return s->buffer[0];
}

static inline void pushByte(JPG_STREAM* s, uint32_t b) {
  s->bitBuffer |= b << (24 - s->bitCount);
  s->bitCount += 8;
}

// Raw header bits, n up to 24.
uint32_t JPD_readBits(JPG_CTX* ctx, uint32_t n) {
  JPG_STREAM* s = &ctx->stream;
  while (s->bitCount < static_cast<int32_t>(n)) pushByte(s, JPD_loadByte(ctx));
  uint32_t v = s->bitBuffer >> (32 - n);
  s->bitBuffer = n == 32 ? 0 : s->bitBuffer << n;
  s->bitCount -= static_cast<int32_t>(n);
  return v;
}

static inline void dropBits(JPG_CTX* ctx, uint32_t n) {
  ctx->stream.bitBuffer <<= n;
  ctx->stream.bitCount -= static_cast<int32_t>(n);
}

static uint32_t JPD_peekRawBits(JPG_CTX* ctx, uint32_t n) {
  JPG_STREAM* s = &ctx->stream;
  while (s->bitCount < static_cast<int32_t>(n)) pushByte(s, JPD_loadByte(ctx));
  return s->bitBuffer >> (32 - n);
}

uint32_t JPD_findMarker(JPG_CTX* ctx) {
  uint32_t r = static_cast<uint32_t>(ctx->stream.bitCount) % 8;
  uint32_t v = JPD_peekRawBits(ctx, r + 8) & 0xFF;
  if (v != 0xFF) return v;
  v = JPD_peekRawBits(ctx, r + 16) & 0xFFFF;
  if (v != 0xFFFF) return v;
  // Fill bytes 0xFF before a marker: dropped one by one, bounded by the end of the data.
  while (ctx->stream.endState == 0) {
    JPD_peekRawBits(ctx, r + 8);
    dropBits(ctx, r + 8);
    r = 0;
    v = JPD_peekRawBits(ctx, 16);
    if (v != 0xFFFF) return v;
  }
  return 0xFFFF;
}

void JPD_dropMarker(JPG_CTX* ctx) {
  uint32_t n = static_cast<uint32_t>(ctx->stream.bitCount) % 8 + 16;
  JPD_peekRawBits(ctx, n);
  dropBits(ctx, n);
}

// After JPD_findMarker found FF 00 at the byte boundary: the zero byte (bits r + 8 .. r + 16 from
// the top) is taken out and the next byte of the stream joins at the end.
void JPD_replaceStuffedZero(JPG_CTX* ctx) {
  JPG_STREAM* s = &ctx->stream;
  uint32_t top = static_cast<uint32_t>(s->bitCount) % 8 + 8;
  if (static_cast<uint32_t>(s->bitCount) < top + 8) return;
  uint32_t hi = s->bitBuffer & (~0u << (32 - top));
  uint32_t rest = top + 8 < 32 ? (s->bitBuffer << (top + 8)) >> top : 0;
  s->bitBuffer = hi | rest;
  s->bitCount -= 8;
  pushByte(s, JPD_loadByte(ctx));
}

void JPD_resetBits(JPG_CTX* ctx) {
  ctx->stream.bitBuffer = 0;
  ctx->stream.bitCount = 0;
}

uint32_t JPD_rewind(JPG_CTX* ctx, uint64_t offset, bool reset) {
  if (reset) {
    for (JPG_COMPONENT& c : ctx->comps) c.dcPredictor = 0;
    ctx->mcusLeft = ctx->totalMcus;
    ctx->linesRead = ctx->currentMarker = ctx->restartCount = 0;
  }
  JPG_STREAM* s = &ctx->stream;
  ctx->segmentLength = ctx->segmentUsed = 0;
  s->bufferFill = s->bufferPos = s->endState = s->fillCount = s->plainEnd = 0;
  JPD_resetBits(ctx);
  uint64_t at = JPG_seekStream(s, offset);
  if (at != offset) {
    s->bytesRead = 0;
    return JPG_E_SEEK;
  }
  s->bytesRead = offset;
  return JPG_OK;
}

uint64_t JPD_scanDataOffset(const JPG_CTX* ctx) {
  const JPG_STREAM* s = &ctx->stream;
  return s->bytesRead - (s->bufferFill - s->bufferPos) - static_cast<uint32_t>(s->bitCount) / 8;
}

// ---- Lookups --------------------------------------------------------------------------------

static inline int32_t extend(uint32_t m, uint32_t s) {
  if (s == 0) return 0;
  return m < (1u << (s - 1)) ? static_cast<int32_t>(m) - (1 << s) + 1 : static_cast<int32_t>(m);
}

uint32_t JPD_buildLookups(JPG_HUFFTABLE* t, bool dc) {
  uint32_t bits = dc ? DC_LOOKUP_BITS : AC_LOOKUP_BITS;
  JPG_LOOKUP& l = t->levels[0];
  JPG_free(l.entries);
  l.entries = static_cast<uint32_t*>(JPG_alloc((1u << bits) * sizeof(uint32_t)));
  if (!l.entries) return JPG_E_MEMORY;
  l.count = 1u << bits;
  l.shift = static_cast<uint16_t>(32 - bits);
  l.mask = 0xFFFF;
  for (uint32_t i = 0; i < l.count; ++i) l.entries[i] = LOOKUP_NONE;
  for (int i = 0; i < 18; ++i) t->maxCode[i] = -1;
  for (uint32_t i = 0; i < t->codeCount; ++i) {
    const JPG_HUFFCODE& c = t->codes[i];
    t->symbols[i] = static_cast<uint8_t>(c.symbol);
    if (t->maxCode[c.length] < 0) t->valOffset[c.length] = static_cast<int32_t>(i) - static_cast<int32_t>(c.code);
    t->maxCode[c.length] = static_cast<int32_t>(c.code);
    if (c.length > bits) continue;
    uint32_t s = dc ? c.symbol : (c.symbol & 15u), run = dc ? 0 : c.symbol >> 4;
    if (dc && c.symbol > 15) continue;  // no such category: leave the code undecodable
    uint32_t base = c.code << (bits - c.length), span = 1u << (bits - c.length);
    uint32_t head = (run << 12) | (s << 8);
    if (c.length + s <= bits) {
      uint32_t sub = bits - c.length - s;
      for (uint32_t j = 0; j < span; ++j) {
        uint32_t m = j >> sub;
        uint32_t v = static_cast<uint32_t>(extend(m, s)) & 0xFFFF;
        l.entries[base + j] = (v << 16) | head | (c.length + s) | (s ? 0 : LOOKUP_NOT_WHOLE);
      }
    } else {
      for (uint32_t j = 0; j < span; ++j) l.entries[base + j] = (VALUE_UNRESOLVED << 16) | head | LOOKUP_NOT_WHOLE | c.length;
    }
  }
  l.limit = 0x10000;
  return JPG_OK;
}

// The block decoders keep the bit buffer in locals (written back when they return) and load
// bytes inline: after a loaded 0xFF the next byte is fetched at once; 0x00 is dropped and any
// other byte (a marker's second) enters as data. Past the end of the data every byte is 0xFF.
struct LocalBits {
  JPG_CTX* ctx;
  uint32_t buf;
  int32_t cnt;
  explicit LocalBits(JPG_CTX* c) : ctx(c), buf(c->stream.bitBuffer), cnt(c->stream.bitCount) {}
  ~LocalBits() {
    ctx->stream.bitBuffer = buf;
    ctx->stream.bitCount = cnt;
  }
  __attribute__((always_inline)) inline void push(uint32_t byte) {
    buf |= byte << (24 - cnt);
    cnt += 8;
  }
  __attribute__((always_inline)) inline void fill(int32_t n) {
    JPG_STREAM* s = &ctx->stream;
    while (cnt < n) {
      if (cnt <= 16 && s->bufferPos + 1 < s->bufferFill) {
        uint32_t b0 = s->buffer[s->bufferPos], b1 = s->buffer[s->bufferPos + 1];
        if (b0 != 0xFF && b1 != 0xFF) {
          buf |= (b0 << 8 | b1) << (16 - cnt);
          cnt += 16;
          s->bufferPos += 2;
          continue;
        }
      }
      uint32_t b = JPD_loadByte(ctx);
      push(b);
      if (b != 0xFF) continue;
      uint32_t next = JPD_loadByte(ctx);
      if (next != 0) push(next);
    }
  }
  __attribute__((always_inline)) inline void drop(uint32_t n) {
    buf <<= n;
    cnt -= static_cast<int32_t>(n);
  }
  __attribute__((always_inline)) inline uint32_t get(uint32_t n) {
    if (n == 0) return 0;
    fill(static_cast<int32_t>(n));
    uint32_t v = buf >> (32 - n);
    drop(n);
    return v;
  }
};

// One symbol: run, size and the extended value. False when no code matches.
template <bool dc>
__attribute__((always_inline)) static inline bool decodeSymbol(LocalBits& b, const JPG_HUFFTABLE* t, uint32_t* run,
                                                               uint32_t* size, int32_t* value) {
  constexpr uint32_t bits = dc ? DC_LOOKUP_BITS : AC_LOOKUP_BITS;
  b.fill(16);
  uint32_t e = t->levels[0].entries[b.buf >> (32 - bits)];
  if (e != LOOKUP_NONE) {
    *run = (e >> 12) & 15;
    *size = (e >> 8) & 15;
    b.drop(e & LOOKUP_LENGTH);
    uint32_t v = e >> 16;
    if (v != VALUE_UNRESOLVED) {
      *value = static_cast<int16_t>(v);  // resolved entries carry the extended value
      return true;
    }
  } else {
    uint32_t code = b.buf >> 16;
    uint32_t len = bits + 1;
    for (; len <= 16; ++len)
      if (t->maxCode[len] >= 0 && static_cast<int32_t>(code >> (16 - len)) <= t->maxCode[len]) break;
    if (len > 16) return false;
    int32_t idx = t->valOffset[len] + static_cast<int32_t>(code >> (16 - len));
    if (idx < 0 || idx >= static_cast<int32_t>(t->codeCount)) return false;
    uint32_t sym = t->symbols[idx];
    if (dc && sym > 15) return false;
    b.drop(len);
    *run = dc ? 0 : sym >> 4;
    *size = dc ? sym : sym & 15;
  }
  *value = extend(b.get(*size), *size);
  return true;
}

static inline uint32_t noCode(const JPG_CTX* ctx, uint32_t status) {
  return ctx->stream.endState != 0 ? JPG_E_END : status;
}

static inline int16_t wrap16(uint32_t v) { return static_cast<int16_t>(v); }

// ---- Block decoders -------------------------------------------------------------------------

// Checked once a block: a table that failed to redefine mid-image is empty and decodes nothing,
// and decoding stops once the fill past the end of the data exceeds its bound.
static inline bool dataLeft(const JPG_CTX* ctx) { return ctx->stream.fillCount <= JPD_MAX_FILL_BYTES; }

static inline bool tablesUsable(const JPG_CTX* ctx, const JPG_HUFFTABLE* t) {
  return t->levels[0].entries && dataLeft(ctx);
}

static inline uint32_t decodeDcValue(LocalBits& b, JPG_COMPONENT* c) {
  uint32_t run, size;
  int32_t diff;
  if (!tablesUsable(b.ctx, c->dcTable)) return noCode(b.ctx, JPG_E_NO_DC_CODE);
  if (!decodeSymbol<true>(b, c->dcTable, &run, &size, &diff)) return noCode(b.ctx, JPG_E_NO_DC_CODE);
  // Predictor sums wrap on 32 bits instead of overflowing; valid data never comes near.
  if (size) c->dcPredictor = static_cast<int32_t>(static_cast<uint32_t>(c->dcPredictor) + static_cast<uint32_t>(diff));
  return JPG_OK;
}

// ---- Whole MCUs with a 64-bit bit buffer ---------------------------------------------------
//
// The fast form of the sequential MCU decoder and of the progressive AC decoders: the same
// symbols, values and statuses as the bit reader's, with the bits in a 64-bit local buffer and
// the stream buffer's position in a register. It takes up to seven plain bytes at once from the
// stream buffer while they lie before the next 0xFF byte (a run of bytes without 0xFF holds no
// stuffing and no marker, so they enter as they are and nothing past the scan's data is read);
// where that byte is, is found once for the whole run (JPG_STREAM::plainEnd). Anything else (the
// 0xFF, the buffer's end, the end of the data, codes the first level does not resolve) goes
// through the bit reader above with its exact rules. Before that, and at the end of the MCU, the
// state is handed back in the reader's 32-bit form: the bytes taken in bulk beyond 32 bits are
// given back to the stream buffer (they are the last ones taken, unread, and still in place), so
// the reader stands where it would have stood.

namespace {
struct Symbol {
  uint32_t run, size;
  int32_t value;
  bool ok;  // false when no code matches
};

struct WideBits;
WideBits fillSlow(WideBits b, int32_t n);

// The first 0xFF byte of the stream buffer at or after `from`, or the buffer's fill.
static uint32_t plainRunEnd(const JPG_STREAM* s, uint32_t from) {
  const void* ff = from < s->bufferFill ? memchr(s->buffer + from, 0xFF, s->bufferFill - from) : nullptr;
  return ff ? static_cast<uint32_t>(static_cast<const uint8_t*>(ff) - s->buffer) : s->bufferFill;
}

// A value: the decoders keep it in registers, and its slow steps take and give it back by value
// (a pointer to it, handed to a function kept out of line, would hold it in memory). Bits of buf
// beyond cnt are the start of the byte at pos, or zero.
struct WideBits {
  JPG_CTX* ctx;
  uint64_t buf;  // left-aligned
  int32_t cnt;
  uint32_t pos;  // the stream buffer's next byte
  int32_t bulkLimit;  // eight bytes from pos hold no 0xFF while pos <= bulkLimit

  explicit WideBits(JPG_CTX* c) : ctx(c) { takeBack(); }

  // The reader's 32-bit form. Bits beyond 32 are bytes taken in bulk (the exact fills leave at
  // most 32 bits, and bulk bytes come after them): they go back to the stream buffer.
  void handBack() const {
    JPG_STREAM* s = &ctx->stream;
    int32_t n = cnt;
    uint32_t at = pos;
    if (n > 32) {
      const uint32_t back = static_cast<uint32_t>(n - 32 + 7) / 8;
      at -= back;
      n -= static_cast<int32_t>(8 * back);
    }
    const uint64_t v = n ? buf & (~0ull << (64 - n)) : 0;
    s->bufferPos = at;
    s->bitBuffer = static_cast<uint32_t>(v >> 32);
    s->bitCount = n;
  }
  void takeBack() {
    const JPG_STREAM* s = &ctx->stream;
    buf = static_cast<uint64_t>(s->bitBuffer) << 32;
    cnt = s->bitCount;
    pos = s->bufferPos;
    bulkLimit = static_cast<int32_t>(s->plainEnd) - 8;
  }
  // At least n bits (n up to 16), as the reader's fill would give them.
  __attribute__((always_inline)) inline void fill(int32_t n) {
    if (cnt >= n) return;
    if (static_cast<int32_t>(pos) <= bulkLimit) {
      uint64_t w;
      std::memcpy(&w, ctx->stream.buffer + pos, 8);
      buf |= __builtin_bswap64(w) >> cnt;
      pos += static_cast<uint32_t>(63 - cnt) >> 3;
      cnt |= 56;
      return;
    }
    *this = fillSlow(*this, n);
  }
  __attribute__((always_inline)) inline void fill16() { fill(16); }
  __attribute__((always_inline)) inline uint32_t get(uint32_t n) {
    if (n == 0) return 0;
    fill(static_cast<int32_t>(n));
    const uint32_t v = static_cast<uint32_t>(buf >> (64 - n));
    drop(n);
    return v;
  }
  __attribute__((always_inline)) inline void drop(uint32_t n) {
    buf <<= n;
    cnt -= static_cast<int32_t>(n);
  }
};

// Fewer than eight plain bytes ahead: the plain run is found anew once the position has passed
// it, its last bytes are taken one by one, and at its end (a 0xFF, the buffer's end) the reader's
// exact fill takes over from its 32-bit form.
__attribute__((noinline)) WideBits fillSlow(WideBits b, int32_t n) {
  JPG_STREAM* s = &b.ctx->stream;
  uint32_t end = static_cast<uint32_t>(b.bulkLimit + 8);
  if (b.pos >= end) {
    end = s->plainEnd = plainRunEnd(s, b.pos);
    b.bulkLimit = static_cast<int32_t>(end) - 8;
  }
  while (b.cnt < n && b.pos < end) {
    b.buf |= static_cast<uint64_t>(s->buffer[b.pos++]) << (56 - b.cnt);
    b.cnt += 8;
  }
  if (b.cnt >= n) return b;
  b.handBack();
  {
    LocalBits lb(b.ctx);
    lb.fill(n);
  }
  b.takeBack();
  return b;
}

}  // namespace

// A code longer than the first level, decoded by length from the buffer's next 16 bits as the
// reader decodes it: its length, run << 8 and size << 12, or 0 when no code matches.
template <bool dc>
__attribute__((noinline)) static uint32_t longCode(const JPG_HUFFTABLE* t, uint32_t code) {
  constexpr uint32_t bits = dc ? DC_LOOKUP_BITS : AC_LOOKUP_BITS;
  uint32_t len = bits + 1;
  for (; len <= 16; ++len)
    if (t->maxCode[len] >= 0 && static_cast<int32_t>(code >> (16 - len)) <= t->maxCode[len]) break;
  if (len > 16) return 0;
  const int32_t idx = t->valOffset[len] + static_cast<int32_t>(code >> (16 - len));
  if (idx < 0 || idx >= static_cast<int32_t>(t->codeCount)) return 0;
  const uint32_t sym = t->symbols[idx];
  if (dc && sym > 15) return 0;
  return len | (dc ? 0 : sym >> 4) << 8 | (dc ? sym : sym & 15) << 12;
}

// The symbol and value of a first-level entry, the same as decodeSymbol's: the entry resolves most
// of them at once; the magnitude bits of the others follow their code, and codes longer than the
// first level are decoded by length. False when no code matches.
template <bool dc>
__attribute__((always_inline)) static inline bool entrySymbol(WideBits& b, const JPG_HUFFTABLE* t, uint32_t e,
                                                              uint32_t* run, uint32_t* size, int32_t* v) {
  if (e != LOOKUP_NONE) [[likely]] {
    *run = (e >> 12) & 15;
    *size = (e >> 8) & 15;
    b.drop(e & LOOKUP_LENGTH);
    if ((e >> 16) != VALUE_UNRESOLVED) [[likely]] {
      *v = static_cast<int32_t>(e) >> 16;
      return true;
    }
  } else {
    const uint32_t l = longCode<dc>(t, static_cast<uint32_t>(b.buf >> 48));
    if (!l) return false;
    b.drop(l & 0xFF);
    *run = (l >> 8) & 15;
    *size = l >> 12;
  }
  *v = extend(b.get(*size), *size);
  return true;
}

template <bool dc>
__attribute__((always_inline)) static inline bool wideSymbol(WideBits& b, const JPG_HUFFTABLE* t, uint32_t* run,
                                                             uint32_t* size, int32_t* v) {
  constexpr uint32_t bits = dc ? DC_LOOKUP_BITS : AC_LOOKUP_BITS;
  b.fill16();
  return entrySymbol<dc>(b, t, t->levels[0].entries[b.buf >> (64 - bits)], run, size, v);
}

// Decodes a whole block like JPD_decodeBlock but keeps, dequantised, only the DC and the AC
// values at zigzag positions 1..k (the reduced-scale stages use no more).
uint32_t JPD_decodeBlockReduced(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c, uint32_t keep) {
  LocalBits lb(ctx);
  uint32_t r = decodeDcValue(lb, c);
  if (r) return r;
  if (!tablesUsable(ctx, c->acTable)) return noCode(ctx, JPG_E_NO_AC_CODE);
  const uint32_t* q = c->quantTable;
  block[0] = wrap16(q[0] * static_cast<uint32_t>(c->dcPredictor));
  for (uint32_t k = 1; k < 64;) {
    uint32_t run, size;
    int32_t v;
    if (!decodeSymbol<false>(lb, c->acTable, &run, &size, &v)) return noCode(ctx, JPG_E_NO_AC_CODE);
    if (size == 0) {
      if (run == 0) return JPG_OK;
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) return JPG_OK;
    if (k <= keep) block[JPG_ZIGZAG_TO_NATURAL[k]] = wrap16(q[k] * static_cast<uint32_t>(v));
    ++k;
  }
  return JPG_OK;
}

// 128 bytes of zeros in eight stores (the MCU buffers are 16-byte aligned); a library call per
// block costs more than the stores.
static inline void clearBlock(int16_t* block) {
  const __m128i z = _mm_setzero_si128();
  __m128i* p = reinterpret_cast<__m128i*>(block);
  _mm_store_si128(p, z);
  _mm_store_si128(p + 1, z);
  _mm_store_si128(p + 2, z);
  _mm_store_si128(p + 3, z);
  _mm_store_si128(p + 4, z);
  _mm_store_si128(p + 5, z);
  _mm_store_si128(p + 6, z);
  _mm_store_si128(p + 7, z);
}

// One sequential block (cleared by the caller): the DC difference and the AC values as the reader
// decodes them, the first-level entries resolving most symbols at once. Dequantised into an MCU
// buffer, or as quantised values into the coefficient buffer (frames decoded scan by scan); the
// values are stored the same way.
template <bool dequantise>
__attribute__((always_inline)) static inline uint32_t decodeSequentialBlock(WideBits& b, JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  if (!tablesUsable(ctx, c->dcTable)) return noCode(ctx, JPG_E_NO_DC_CODE);
  const uint32_t* q = c->quantTable;
  uint32_t run, size;
  int32_t v;
  if (!wideSymbol<true>(b, c->dcTable, &run, &size, &v)) return noCode(ctx, JPG_E_NO_DC_CODE);
  // Predictor sums wrap on 32 bits instead of overflowing; valid data never comes near.
  if (size) c->dcPredictor = static_cast<int32_t>(static_cast<uint32_t>(c->dcPredictor) + static_cast<uint32_t>(v));
  if (!tablesUsable(ctx, c->acTable)) return noCode(ctx, JPG_E_NO_AC_CODE);
  block[0] = wrap16((dequantise ? q[0] : 1u) * static_cast<uint32_t>(c->dcPredictor));
  const JPG_HUFFTABLE* ac = c->acTable;
  const uint32_t* look = ac->levels[0].entries;
  for (uint32_t k = 1; k < 64;) {
    b.fill16();
    const uint32_t e = look[b.buf >> (64 - AC_LOOKUP_BITS)];
    if (!(e & LOOKUP_NOT_WHOLE)) [[likely]] {
      // A whole coefficient: code and magnitude in the entry.
      b.drop(e & LOOKUP_LENGTH);
      k += (e >> 12) & 15;
      if (k > 63) break;
      block[JPG_ZIGZAG_TO_NATURAL[k]] = wrap16((dequantise ? q[k] : 1u) * static_cast<uint32_t>(static_cast<int32_t>(e) >> 16));
      ++k;
      continue;
    }
    if (!entrySymbol<false>(b, ac, e, &run, &size, &v)) return noCode(ctx, JPG_E_NO_AC_CODE);
    if (size == 0) {
      if (run == 0) break;
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) break;
    block[JPG_ZIGZAG_TO_NATURAL[k]] = wrap16((dequantise ? q[k] : 1u) * static_cast<uint32_t>(v));
    ++k;
  }
  return JPG_OK;
}

template <bool dequantise>
static uint32_t decodeOneBlock(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  WideBits b(ctx);
  const uint32_t r = decodeSequentialBlock<dequantise>(b, ctx, block, c);
  b.handBack();
  return r;
}

uint32_t JPD_decodeBlock(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) { return decodeOneBlock<true>(ctx, block, c); }

uint32_t JPD_decodeBlockCoefficients(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  return decodeOneBlock<false>(ctx, block, c);
}

uint32_t JPD_decodeMcuCoefficients(JPG_CTX* ctx, int16_t* blocks) {
  WideBits b(ctx);
  uint32_t status = JPG_OK;
  int16_t* block = blocks;
  for (uint32_t ci = 0; ci < ctx->components && !status; ++ci) {
    JPG_COMPONENT* c = &ctx->comps[ci];
    for (uint32_t n = 0; n < c->blocksInMcu && !status; ++n, block += 64) {
      clearBlock(block);
      status = decodeSequentialBlock<true>(b, ctx, block, c);
    }
  }
  b.handBack();
  return status;
}

// ---- Progressive blocks -----------------------------------------------------------------------
//
// The four progressive block decoders work on the wide reader and on the block's mask of non-zero
// coefficients (bit k: the coefficient at zigzag position k, kept beside the coefficient buffer):
// an AC refinement scan walks the coefficients in zigzag order, refining the non-zero ones and
// counting the zero ones, and the mask finds the zero it stops at and the non-zero ones on the way
// without testing each coefficient. Single-component scans decode runs of blocks between restart
// points with one reader; the JPD_decode* forms take one block each.

namespace {
struct ScanState {
  uint32_t ss, se, al;
  int32_t eobRun;
};

// Bits ss..se set.
inline uint64_t bandMask(uint32_t from, uint32_t se) {
  const uint64_t upTo = se >= 63 ? ~0ull : (2ull << se) - 1;
  return from > se ? 0 : upTo & (~0ull << from);
}
}  // namespace

static inline uint64_t* maskOf(const JPG_CTX* ctx, const int16_t* block) {
  return ctx->nonzeroMasks + (block - ctx->coefBuffer) / 64;
}

__attribute__((always_inline)) static inline uint32_t dcFirst(WideBits& b, JPG_CTX* ctx, int16_t* block, uint64_t* mask,
                                                              JPG_COMPONENT* c, ScanState&) {
  clearBlock(block);
  *mask = 0;
  if (!tablesUsable(ctx, c->dcTable)) return noCode(ctx, JPG_E_NO_DC_CODE);
  uint32_t run, size;
  int32_t v;
  if (!wideSymbol<true>(b, c->dcTable, &run, &size, &v)) return noCode(ctx, JPG_E_NO_DC_CODE);
  if (size) c->dcPredictor = static_cast<int32_t>(static_cast<uint32_t>(c->dcPredictor) + static_cast<uint32_t>(v));
  block[0] = wrap16(static_cast<uint32_t>(c->dcPredictor) << ctx->approxLow);
  return JPG_OK;
}

__attribute__((always_inline)) static inline uint32_t dcRefine(WideBits& b, JPG_CTX* ctx, int16_t* block, uint64_t*,
                                                               JPG_COMPONENT*, ScanState& st) {
  if (!dataLeft(ctx)) return JPG_E_END;
  if (b.get(1)) block[0] = wrap16(static_cast<uint16_t>(block[0]) | (1u << st.al));
  return JPG_OK;
}

__attribute__((always_inline)) static inline uint32_t acFirst(WideBits& b, JPG_CTX* ctx, int16_t* block, uint64_t* mask,
                                                              JPG_COMPONENT* c, ScanState& st) {
  if (st.eobRun > 0) {
    --st.eobRun;
    return JPG_OK;
  }
  if (!tablesUsable(ctx, c->acTable)) return noCode(ctx, JPG_E_NO_AC_CODE);
  const JPG_HUFFTABLE* t = c->acTable;
  uint64_t nz = *mask;
  uint32_t status = JPG_OK;
  for (uint32_t k = st.ss; k <= st.se;) {
    uint32_t run, size;
    int32_t v;
    if (!wideSymbol<false>(b, t, &run, &size, &v)) {
      status = noCode(ctx, JPG_E_NO_AC_CODE);
      break;
    }
    if (size == 0) {
      if (run == 15) {
        k += 16;
        continue;
      }
      st.eobRun = static_cast<int32_t>((1u << run) - 1 + b.get(run));
      break;
    }
    k += run;
    if (k > 63) break;
    const int16_t value = wrap16(static_cast<uint32_t>(v) << st.al);
    block[JPG_ZIGZAG_TO_NATURAL[k]] = value;
    nz = (nz & ~(1ull << k)) | static_cast<uint64_t>(value != 0) << k;
    ++k;
  }
  *mask = nz;
  return status;
}

// The correction bits of the non-zero coefficients in `passed`, in zigzag order, one bit each: a
// set bit adds p1 to the magnitude where that bit is still clear.
__attribute__((always_inline)) static inline void refineNonZero(WideBits& b, int16_t* block, uint64_t passed,
                                                                int32_t p1) {
  while (passed) {
    const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(passed));
    passed &= passed - 1;
    if (b.cnt < 1) b.fill(1);
    const int32_t bit = static_cast<int32_t>(b.buf >> 63);
    b.drop(1);
    int16_t* coef = &block[JPG_ZIGZAG_TO_NATURAL[k]];
    const int32_t v = *coef;
    const int32_t add = (v >= 0 ? p1 : -p1) & -(bit & static_cast<int32_t>((v & p1) == 0));
    *coef = wrap16(static_cast<uint32_t>(v + add));
  }
}

__attribute__((always_inline)) static inline uint32_t acRefine(WideBits& b, JPG_CTX* ctx, int16_t* block, uint64_t* mask,
                                                               JPG_COMPONENT* c, ScanState& st) {
  const int32_t p1 = 1 << st.al;
  const uint32_t se = st.se;
  uint32_t k = st.ss;
  uint64_t nz = *mask;
  if (st.eobRun == 0) {
    if (!tablesUsable(ctx, c->acTable)) return noCode(ctx, JPG_E_NO_AC_CODE);
    const JPG_HUFFTABLE* t = c->acTable;
    while (k <= se) {
      uint32_t run, size;
      int32_t v;
      if (!wideSymbol<false>(b, t, &run, &size, &v)) return noCode(ctx, JPG_E_NO_AC_CODE);
      int32_t s = 0;
      if (size) {
        if (size != 1) return JPG_E_STREAM;
        // The correction bit of a new coefficient is its one magnitude bit: +1 or -1.
        s = v > 0 ? p1 : -p1;
      } else if (run != 15) {
        st.eobRun = static_cast<int32_t>((1u << run) + b.get(run));
        break;
      }
      // The coefficients up to the zero after `run` zero ones: the non-zero ones are refined, and
      // a new coefficient takes that zero's place. Without such a zero the walk ends the band.
      const uint64_t band = bandMask(k, se);
      uint64_t zeros = ~nz & band;
      for (uint32_t i = 0; i < run; ++i) zeros &= zeros - 1;
      if (!zeros) {
        refineNonZero(b, block, nz & band, p1);
        k = se + 1;
        break;
      }
      const uint32_t at = static_cast<uint32_t>(__builtin_ctzll(zeros));
      refineNonZero(b, block, nz & band & ((1ull << at) - 1), p1);
      if (s) {
        block[JPG_ZIGZAG_TO_NATURAL[at]] = static_cast<int16_t>(s);
        nz |= 1ull << at;
        *mask = nz;  // at once: a failure further on leaves the block as it stands
      }
      k = at + 1;
    }
  }
  if (st.eobRun > 0) {
    refineNonZero(b, block, nz & bandMask(k, se), p1);
    --st.eobRun;
  }
  return JPG_OK;
}

namespace {
using WideBlockFn = uint32_t (*)(WideBits&, JPG_CTX*, int16_t*, uint64_t*, JPG_COMPONENT*, ScanState&);
}

template <WideBlockFn fn>
static uint32_t decodeProgressiveBlock(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  ScanState st = {ctx->spectralStart, ctx->spectralEnd, ctx->approxLow, ctx->eobRun};
  WideBits b(ctx);
  const uint32_t r = fn(b, ctx, block, maskOf(ctx, block), c, st);
  b.handBack();
  ctx->eobRun = st.eobRun;
  return r;
}

uint32_t JPD_decodeDcFirst(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  return decodeProgressiveBlock<dcFirst>(ctx, block, c);
}
uint32_t JPD_decodeDcRefine(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  return decodeProgressiveBlock<dcRefine>(ctx, block, c);
}
uint32_t JPD_decodeAcFirst(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  return decodeProgressiveBlock<acFirst>(ctx, block, c);
}
uint32_t JPD_decodeAcRefine(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  return decodeProgressiveBlock<acRefine>(ctx, block, c);
}

__attribute__((always_inline)) static inline uint32_t sequentialQuantised(WideBits& b, JPG_CTX* ctx, int16_t* block,
                                                                          uint64_t*, JPG_COMPONENT* c, ScanState&) {
  return decodeSequentialBlock<false>(b, ctx, block, c);
}

inline constexpr uint32_t PREFETCH_MCUS = 8;

template <WideBlockFn fn>
static uint32_t decodeRun(JPG_CTX* ctx, JPG_COMPONENT* c, const JPD_BLOCKRUN& run) {
  ScanState st = {ctx->spectralStart, ctx->spectralEnd, ctx->approxLow, ctx->eobRun};
  WideBits b(ctx);
  const uint32_t perMcu = ctx->blocksPerMcu;
  int16_t* mcu = run.mcu;
  uint64_t* masks = maskOf(ctx, mcu);
  uint32_t sub = run.sub, r = JPG_OK;
  // The blocks of a component lie apart in the coefficient buffer (MCU after MCU), too far apart
  // for the processor to foresee: the block some MCUs on is fetched ahead.
  const size_t ahead = 64 * static_cast<size_t>(perMcu) * PREFETCH_MCUS;
  const size_t size = 64 * static_cast<size_t>(perMcu) * ctx->totalMcus;
  for (uint32_t i = 0; i < run.count && !r; ++i) {
    int16_t* const block = mcu + 64 * sub;
    if (static_cast<size_t>(block - ctx->coefBuffer) + ahead + 64 <= size) {
      __builtin_prefetch(block + ahead);
      __builtin_prefetch(block + ahead + 32);
    }
    r = fn(b, ctx, block, masks + sub, c, st);
    if (++sub == run.h) {
      sub = 0;
      mcu += 64 * static_cast<size_t>(perMcu);
      masks += perMcu;
    }
  }
  b.handBack();
  ctx->eobRun = st.eobRun;
  return r;
}

// The MCUs of an interleaved scan: each scan component's blocks in turn, in frame order.
template <WideBlockFn fn>
static uint32_t decodeMcus(JPG_CTX* ctx, uint64_t first, uint32_t count) {
  struct Part {
    JPG_COMPONENT* c;
    uint32_t offset, blocks;
  } parts[4];
  const uint32_t n = ctx->scanComponents;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t index = 0, offset = 0;
    for (; ctx->comps[index].id != ctx->scanIds[i]; ++index)  // bound by startScan
      offset += (ctx->comps[index].sampling >> 4) * (ctx->comps[index].sampling & 15);
    parts[i] = {&ctx->comps[index], offset, ctx->comps[index].blocksInMcu};
  }
  ScanState st = {ctx->spectralStart, ctx->spectralEnd, ctx->approxLow, ctx->eobRun};
  WideBits b(ctx);
  const uint32_t perMcu = ctx->blocksPerMcu;
  int16_t* mcu = ctx->coefBuffer + 64 * first * perMcu;
  uint64_t* masks = ctx->nonzeroMasks + first * perMcu;
  uint32_t r = JPG_OK;
  for (uint32_t m = 0; m < count && !r; ++m, mcu += 64 * static_cast<size_t>(perMcu), masks += perMcu)
    for (uint32_t i = 0; i < n && !r; ++i)
      for (uint32_t k = 0; k < parts[i].blocks && !r; ++k) {
        const uint32_t at = parts[i].offset + k;
        r = fn(b, ctx, mcu + 64 * at, masks + at, parts[i].c, st);
      }
  b.handBack();
  ctx->eobRun = st.eobRun;
  return r;
}

uint32_t JPD_decodeMcuRun(JPG_CTX* ctx, uint64_t first, uint32_t count) {
  const auto fn = ctx->decodeBlock;
  if (fn == JPD_decodeDcFirst) return decodeMcus<dcFirst>(ctx, first, count);
  if (fn == JPD_decodeDcRefine) return decodeMcus<dcRefine>(ctx, first, count);
  if (fn == JPD_decodeAcFirst) return decodeMcus<acFirst>(ctx, first, count);
  if (fn == JPD_decodeAcRefine) return decodeMcus<acRefine>(ctx, first, count);
  return decodeMcus<sequentialQuantised>(ctx, first, count);
}

uint32_t JPD_decodeBlockRun(JPG_CTX* ctx, JPG_COMPONENT* c, const JPD_BLOCKRUN& run) {
  const auto fn = ctx->decodeBlock;
  if (fn == JPD_decodeAcRefine) return decodeRun<acRefine>(ctx, c, run);
  if (fn == JPD_decodeAcFirst) return decodeRun<acFirst>(ctx, c, run);
  if (fn == JPD_decodeDcFirst) return decodeRun<dcFirst>(ctx, c, run);
  if (fn == JPD_decodeDcRefine) return decodeRun<dcRefine>(ctx, c, run);
  return decodeRun<sequentialQuantised>(ctx, c, run);
}
