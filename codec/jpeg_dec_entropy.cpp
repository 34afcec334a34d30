// codec/jpeg_dec_entropy.cpp: entropy decoding of JPEG scans: the bit reader over the codec's
// stream (0xFF 0x00 unstuffing, 0xFF fill past the end of the data), the Huffman lookups built
// from a table's code list, and the block decoders: sequential with dequantisation, and the four
// progressive ones (DC and AC, first and refinement scans) with end-of-band runs.
// Input: the scan's bytes; output: coefficient blocks for jpeg_dec_idct and jpeg_dec_lines.
//
// The bit buffer is 32 bits, left-aligned, filled only as far as a request needs (at most 16
// entropy bits, taken two plain data bytes at a time), so markers met in the data enter it as two
// data bytes and are found at restart points by JPD_findMarker; header bytes after a scan are
// never pre-read.
//
// Lookup entries (32 bits): bits 0..7 the bits consumed, 8..11 the magnitude size S, 12..15 the
// run R, 16..31 the extended coefficient when the entry resolves the magnitude too, or 0x8000
// when it does not (the magnitude bits follow). 0xFFFF0000 marks a prefix of a longer code or of
// no code; those are decoded by length (T.81 F.2.2.3).
#include <cstring>

#include "codec/jpeg_dec.h"
#include "codec/jpeg_enc.h"

inline constexpr uint32_t LOOKUP_NONE = 0xFFFF0000;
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
  s->bufferFill = s->bufferPos = s->endState = s->fillCount = 0;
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
        l.entries[base + j] = (v << 16) | head | (c.length + s);
      }
    } else {
      for (uint32_t j = 0; j < span; ++j) l.entries[base + j] = (VALUE_UNRESOLVED << 16) | head | c.length;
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
    b.drop(e & 0xFF);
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

// The AC loop of sequential blocks, its hottest path: bit buffer, count and position in registers,
// the refill of plain bytes inline, everything else (0xFF, the buffer's end, codes the first-level
// lookup does not resolve) through LocalBits with the state written back first.
struct BitState {
  uint32_t buf;
  int32_t cnt;
};

__attribute__((noinline)) static BitState fillSlow(JPG_CTX* ctx, BitState b, int32_t n) {
  ctx->stream.bitBuffer = b.buf;
  ctx->stream.bitCount = b.cnt;
  {
    LocalBits lb(ctx);
    lb.fill(n);
  }
  return {ctx->stream.bitBuffer, ctx->stream.bitCount};
}

static inline BitState fill16(JPG_CTX* ctx, BitState b) {
  if (b.cnt >= 16) return b;
  JPG_STREAM* s = &ctx->stream;
  if (s->bufferPos + 1 < s->bufferFill) {
    uint32_t b0 = s->buffer[s->bufferPos], b1 = s->buffer[s->bufferPos + 1];
    if (b0 != 0xFF && b1 != 0xFF) {
      b.buf |= (b0 << 8 | b1) << (16 - b.cnt);
      b.cnt += 16;
      s->bufferPos += 2;
      return b;
    }
  }
  return fillSlow(ctx, b, 16);
}

// A sequential block: dequantised into an MCU buffer, or as quantised values into the
// coefficient buffer (frames decoded scan by scan); the values are stored the same way.
template <bool dequantise>
static uint32_t decodeSequentialBlock(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  {
    LocalBits lb(ctx);
    uint32_t r = decodeDcValue(lb, c);
    if (r) return r;
  }
  if (!tablesUsable(ctx, c->acTable)) return noCode(ctx, JPG_E_NO_AC_CODE);
  const uint32_t* q = c->quantTable;
  block[0] = wrap16((dequantise ? q[0] : 1u) * static_cast<uint32_t>(c->dcPredictor));
  const uint32_t* look = c->acTable->levels[0].entries;
  BitState b = {ctx->stream.bitBuffer, ctx->stream.bitCount};
  uint32_t status = JPG_OK;
  for (uint32_t k = 1; k < 64;) {
    b = fill16(ctx, b);
    uint32_t e = look[b.buf >> (32 - AC_LOOKUP_BITS)];
    uint32_t run, size;
    int32_t v;
    if (e != LOOKUP_NONE && (e >> 16) != VALUE_UNRESOLVED) {
      run = (e >> 12) & 15;
      size = (e >> 8) & 15;
      v = static_cast<int16_t>(e >> 16);
      b.buf <<= (e & 0xFF);
      b.cnt -= static_cast<int32_t>(e & 0xFF);
    } else {
      ctx->stream.bitBuffer = b.buf;
      ctx->stream.bitCount = b.cnt;
      bool ok;
      {
        LocalBits lb(ctx);
        ok = decodeSymbol<false>(lb, c->acTable, &run, &size, &v);
      }
      b = {ctx->stream.bitBuffer, ctx->stream.bitCount};
      if (!ok) {
        status = noCode(ctx, JPG_E_NO_AC_CODE);
        break;
      }
    }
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
  ctx->stream.bitBuffer = b.buf;
  ctx->stream.bitCount = b.cnt;
  return status;
}

uint32_t JPD_decodeBlock(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  return decodeSequentialBlock<true>(ctx, block, c);
}

uint32_t JPD_decodeBlockCoefficients(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  return decodeSequentialBlock<false>(ctx, block, c);
}

uint32_t JPD_decodeDcFirst(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  memset(block, 0, 128);
  LocalBits lb(ctx);
  uint32_t r = decodeDcValue(lb, c);
  if (r) return r;
  block[0] = wrap16(static_cast<uint32_t>(c->dcPredictor) << ctx->approxLow);
  return JPG_OK;
}

uint32_t JPD_decodeDcRefine(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT*) {
  if (!dataLeft(ctx)) return JPG_E_END;
  LocalBits lb(ctx);
  if (lb.get(1)) block[0] = wrap16(static_cast<uint16_t>(block[0]) | (1u << ctx->approxLow));
  return JPG_OK;
}

uint32_t JPD_decodeAcFirst(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  if (ctx->eobRun > 0) {
    --ctx->eobRun;
    return JPG_OK;
  }
  if (!tablesUsable(ctx, c->acTable)) return noCode(ctx, JPG_E_NO_AC_CODE);
  LocalBits lb(ctx);
  for (uint32_t k = ctx->spectralStart; k <= ctx->spectralEnd;) {
    uint32_t run, size;
    int32_t v;
    if (!decodeSymbol<false>(lb, c->acTable, &run, &size, &v)) return noCode(ctx, JPG_E_NO_AC_CODE);
    if (size == 0) {
      if (run == 15) {
        k += 16;
        continue;
      }
      ctx->eobRun = static_cast<int32_t>((1u << run) - 1 + lb.get(run));
      return JPG_OK;
    }
    k += run;
    if (k > 63) return JPG_OK;
    block[JPG_ZIGZAG_TO_NATURAL[k]] = wrap16(static_cast<uint32_t>(v) << ctx->approxLow);
    ++k;
  }
  return JPG_OK;
}

// Correction bit of a coefficient already non-zero in an AC refinement scan.
static inline void refineCoefficient(LocalBits& lb, int16_t* coef, int32_t p1) {
  if (!lb.get(1)) return;
  if ((*coef & p1) != 0) return;
  *coef = wrap16(static_cast<uint32_t>(*coef + (*coef >= 0 ? p1 : -p1)));
}

uint32_t JPD_decodeAcRefine(JPG_CTX* ctx, int16_t* block, JPG_COMPONENT* c) {
  int32_t p1 = 1 << ctx->approxLow;
  uint32_t k = ctx->spectralStart, se = ctx->spectralEnd;
  if (ctx->eobRun == 0 && !tablesUsable(ctx, c->acTable)) return noCode(ctx, JPG_E_NO_AC_CODE);
  LocalBits lb(ctx);
  if (ctx->eobRun == 0) {
    for (; k <= se; ++k) {
      uint32_t run, size;
      int32_t v;
      // The correction bit of a new coefficient is its one magnitude bit: +1 or -1.
      if (!decodeSymbol<false>(lb, c->acTable, &run, &size, &v)) return noCode(ctx, JPG_E_NO_AC_CODE);
      int32_t s = 0;
      int32_t r = static_cast<int32_t>(run);
      if (size) {
        if (size != 1) return JPG_E_STREAM;
        s = v > 0 ? p1 : -p1;
      } else if (run != 15) {
        ctx->eobRun = static_cast<int32_t>((1u << run) + lb.get(run));
        break;
      }
      // Walk over the already non-zero coefficients (refining them) and r zero ones.
      for (; k <= se; ++k) {
        int16_t* coef = &block[JPG_ZIGZAG_TO_NATURAL[k]];
        if (*coef != 0) {
          refineCoefficient(lb, coef, p1);
        } else if (--r < 0) {
          break;
        }
      }
      if (s && k <= se) block[JPG_ZIGZAG_TO_NATURAL[k]] = static_cast<int16_t>(s);
    }
  }
  if (ctx->eobRun > 0) {
    for (; k <= se; ++k) {
      int16_t* coef = &block[JPG_ZIGZAG_TO_NATURAL[k]];
      if (*coef != 0) refineCoefficient(lb, coef, p1);
    }
    --ctx->eobRun;
  }
  return JPG_OK;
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
