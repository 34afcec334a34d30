// codec/deflate_blocks.cpp: block coding of the deflate encoder (RFC 1951): the block's symbols
// (from deflate_match.cpp) become a stored, fixed-code or dynamic-code block in pending output.
//
// Exported to the encoder: ZDF_initBlock, ZDF_flushBlock, ZDF_storedEmptyBlock, ZDF_putByte,
// ZDF_buildLengths.
//
// Method. Code lengths come from a Huffman tree over the block's frequencies, limited to 15 bits
// (7 for the code-length alphabet) by moving leaves up the tree while the Kraft sum stays exact;
// codes are then assigned canonically (by length, then symbol) and kept bit-reversed, because
// deflate sends Huffman codes most significant bit first into a least-significant-first stream.
// The block type is the cheapest of the three; fixed codes win a tie with dynamic ones, and a
// stored block is only possible while the block's bytes are still in the window.
// Bits collect in a 64-bit buffer and leave in whole bytes, so that one store serves a symbol.
#include <algorithm>
#include <cstring>

#include "codec/deflate_state.h"
#include "codec/deflate_tables.h"

namespace {

// Order in which the code-length code lengths are sent (RFC 1951 3.2.7).
constexpr uint8_t ZDF_BL_ORDER[ZDF_BL_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                            11, 4, 12, 3, 13, 2, 14, 1, 15};

// One Huffman code: lengths and bit-reversed codes of up to 286 symbols.
struct ZDFTREE {
  uint8_t len[ZDF_L_CODES + 2];
  uint16_t code[ZDF_L_CODES + 2];
};

// One element of the code-length sequence: symbol 0..18 with its repeat value.
struct ZDFBLSYM {
  uint8_t sym;
  uint8_t extra;
};

}  // namespace

// Bit output ----------------------------------------------------------------------------------

static inline void putBits(ZDFSTATE* s, uint32_t value, uint32_t count) {
  s->bitBuf |= static_cast<uint64_t>(value) << s->bitCount;
  s->bitCount += count;
}

// Moves whole bytes of the bit buffer to pending output (one unaligned store; the pending buffer
// has slack behind its end for it).
static inline void drainBits(ZDFSTATE* s) {
  uint8_t* out = s->pending + s->pendingLen;
  const uint64_t v = s->bitBuf;
  std::memcpy(out, &v, 8);  // little-endian host: the low byte lands first
  const uint32_t bytes = s->bitCount >> 3;
  s->pendingLen += bytes;
  s->bitBuf = bytes ? (v >> (bytes * 8)) : v;
  s->bitCount &= 7;
}

// Pads the bit buffer to a byte boundary and moves it out.
static void alignBits(ZDFSTATE* s) {
  drainBits(s);
  if (s->bitCount) {
    s->pending[s->pendingLen++] = static_cast<uint8_t>(s->bitBuf);
  }
  s->bitBuf = 0;
  s->bitCount = 0;
}

void ZDF_putByte(ZDFSTATE* s, uint8_t value) { s->pending[s->pendingLen++] = value; }

// Code lengths ---------------------------------------------------------------------------------

inline constexpr uint32_t ZDF_MAX_SYMBOLS = ZDF_L_CODES + 2;

// The symbols to code as keys (weight << 16 | symbol), ascending by weight, then symbol. At
// least two symbols: a lone used symbol still needs a complete one-bit code for a decoder, so
// unused ones are added with weight 1 (they cost nothing, their frequency being 0).
static uint32_t sortedKeys(const uint32_t* freq, uint32_t n, uint64_t* key) {
  uint32_t used = 0, largest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (freq[i]) {
      key[used++] = (static_cast<uint64_t>(freq[i]) << 16) | i;
      largest = freq[i] > largest ? freq[i] : largest;
    }
  }
  for (uint32_t i = 0; used < 2 && i < n; ++i) {
    if (!freq[i]) key[used++] = (1ull << 16) | i;
  }
  if (used < 2) return used;
  // Keys are distinct (the symbol is in them), so any sort gives the one order. The keys arrive in
  // symbol order, so a stable sort by weight alone gives it: by bytes of the weight, least
  // significant first (a block's weights fit in two bytes; the comparison sort, with a
  // mispredicted branch for about every other comparison, cost several times more).
  // (More than 32 keys are all used symbols: largest is at least 1.)
  if (used <= 32 || largest > 0xFFFF) {
    std::sort(key, key + used);
    return used;
  }
  uint64_t other[ZDF_MAX_SYMBOLS];
  uint64_t* from = key;
  uint64_t* to = other;
  for (uint32_t shift = 16; shift < 32 && (largest >> (shift - 16)) != 0; shift += 8) {
    uint32_t start[257] = {};
    for (uint32_t i = 0; i < used; ++i) start[((from[i] >> shift) & 0xFF) + 1]++;
    for (uint32_t b = 1; b <= 256; ++b) start[b] += start[b - 1];
    for (uint32_t i = 0; i < used; ++i) to[start[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != key) std::memcpy(key, from, used * sizeof *key);
  return used;
}

// Huffman tree over sorted weights by the two-queue method (leaves in order, internal nodes
// appended behind them in the order made); counts the leaves at each depth. Answers the depth
// of the deepest leaf.
static uint32_t leafDepthCounts(const uint64_t* key, uint32_t used, uint32_t* count) {
  uint64_t weight[2 * ZDF_MAX_SYMBOLS];
  uint32_t parent[2 * ZDF_MAX_SYMBOLS];
  for (uint32_t i = 0; i < used; ++i) weight[i] = key[i] >> 16;
  uint32_t leaf = 0, node = used, nodes = used;
  auto takeSmallest = [&]() -> uint32_t {
    if (leaf < used && (node >= nodes || weight[leaf] <= weight[node])) return leaf++;
    return node++;
  };
  while (nodes < 2 * used - 1) {
    const uint32_t a = takeSmallest();
    const uint32_t b = takeSmallest();
    weight[nodes] = weight[a] + weight[b];
    parent[a] = parent[b] = nodes;
    ++nodes;
  }
  // Depths from the root down: a parent always has a larger index than its children. Leaves of
  // one depth mostly follow each other, so they are counted alternately in two tables (one
  // counter incremented over and over waits for its own last store each time).
  uint32_t depth[2 * ZDF_MAX_SYMBOLS];
  depth[nodes - 1] = 0;
  for (uint32_t i = nodes - 1; i-- > used;) depth[i] = depth[parent[i]] + 1;
  uint32_t other[2 * ZDF_MAX_SYMBOLS];
  std::memset(other, 0, used * sizeof *other);
  uint32_t maxDepth = 0;
  for (uint32_t i = 0; i < used; ++i) {
    const uint32_t d = depth[parent[i]] + 1;
    (i & 1 ? other : count)[d]++;
    maxDepth = d > maxDepth ? d : maxDepth;
  }
  for (uint32_t d = 1; d <= maxDepth; ++d) count[d] += other[d];
  return maxDepth;
}

// Code lengths of at most maxBits for n symbols from freq (0 for symbols without a code).
void ZDF_buildLengths(const uint32_t* freq, uint32_t n, uint32_t maxBits, uint8_t* lens) {
  for (uint32_t i = 0; i < n; ++i) lens[i] = 0;
  // Fewer than two symbols make no tree (and a key array the tree walk would read unset).
  if (n < 2 || n > ZDF_MAX_SYMBOLS) return;
  uint64_t key[ZDF_MAX_SYMBOLS];
  const uint32_t used = sortedKeys(freq, n, key);
  uint32_t count[2 * ZDF_MAX_SYMBOLS] = {};
  const uint32_t maxDepth = leafDepthCounts(key, used, count);
  // Too deep: a pair of leaves at the deepest level becomes one leaf a level up, and a leaf at a
  // shallower level j becomes an internal node over two leaves at j + 1; the number of leaves
  // and the Kraft sum stay the same.
  for (uint32_t i = maxDepth; i > maxBits; --i) {
    while (count[i] > 0) {
      uint32_t j = i - 2;
      while (j > 1 && count[j] == 0) --j;
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  // Longest codes to the least frequent symbols.
  uint32_t k = 0;
  for (uint32_t bits = maxDepth < maxBits ? maxDepth : maxBits; bits >= 1; --bits) {
    for (uint32_t c = 0; c < count[bits]; ++c) lens[key[k++] & 0xFFFF] = static_cast<uint8_t>(bits);
  }
}

static void buildTree(const uint32_t* freq, uint32_t n, uint32_t maxBits, ZDFTREE* tree) {
  ZDF_buildLengths(freq, n, maxBits, tree->len);
  ZDF_assignCodes(tree->len, n, tree->code);
}

// Run-length codes of the code-length sequence (symbols 16, 17, 18 for repeats).
static uint32_t encodeLengths(const uint8_t* lens, uint32_t n, ZDFBLSYM* out, uint32_t at) {
  uint32_t i = 0;
  while (i < n) {
    const uint8_t len = lens[i];
    uint32_t run = 1;
    while (i + run < n && lens[i + run] == len) ++run;
    i += run;
    if (len == 0) {
      while (run >= 11) {
        const uint32_t k = run < 138 ? run : 138;
        out[at++] = {18, static_cast<uint8_t>(k - 11)};
        run -= k;
      }
      if (run >= 3) {
        out[at++] = {17, static_cast<uint8_t>(run - 3)};
        run = 0;
      }
    } else {
      out[at++] = {len, 0};
      --run;
      while (run >= 3) {
        const uint32_t k = run < 6 ? run : 6;
        out[at++] = {16, static_cast<uint8_t>(k - 3)};
        run -= k;
      }
    }
    while (run-- > 0) out[at++] = {len, 0};
  }
  return at;
}

static uint32_t blExtraBits(uint32_t sym) { return sym == 16 ? 2 : sym == 17 ? 3 : sym == 18 ? 7 : 0; }

// Block coding ---------------------------------------------------------------------------------

// Bits of the block's symbols (end-of-block included, header excluded) under the dynamic code's
// lengths and under the fixed code's, in one walk over the counts.
static void symbolBits(const ZDFSTATE* s, const uint8_t* litLen, const uint8_t* distLen, uint64_t* dynamicBits,
                       uint64_t* staticBits) {
  uint64_t dyn = 0, fixed = 0;
  for (uint32_t i = 0; i < ZDF_L_CODES; ++i) {
    uint32_t extra = 0;
    if (i > ZDF_END_BLOCK) extra = ZDF_CODES.lengthExtra[i - ZDF_END_BLOCK - 1];
    const uint64_t freq = s->litFreq[i];
    dyn += freq * (litLen[i] + extra);
    fixed += freq * (ZDF_CODES.staticLitLen[i] + extra);
  }
  for (uint32_t i = 0; i < ZDF_D_CODES; ++i) {
    const uint64_t freq = s->distFreq[i];
    dyn += freq * (distLen[i] + ZDF_CODES.distExtra[i]);
    fixed += freq * (ZDF_CODES.staticDistLen[i] + ZDF_CODES.distExtra[i]);
  }
  *dynamicBits = dyn;
  *staticBits = fixed;
}

namespace {

// The bit buffer held in registers while a block's symbols are coded (the state's fields would be
// reloaded after every store into pending output, which may alias them).
struct BitWriter {
  uint64_t buf;
  uint32_t count;  // 0..7 between symbols
  uint8_t* out;

  void put(uint64_t bits, uint32_t n) {
    buf |= bits << count;
    count += n;
  }
  // A symbol adds at most 48 bits (15 + 5 for the length, 15 + 13 for the distance), so one
  // drain per symbol keeps the buffer within 64 bits; so does one per two joined symbols of at
  // most 56 bits, which also keeps the drain below 8 bytes (a shift by 64 would keep the buffer).
  void drain() {
    std::memcpy(out, &buf, 8);  // little-endian host: the low byte lands first
    const uint32_t bytes = count >> 3;
    out += bytes;
    buf >>= bytes * 8;
    count &= 7;
  }
};

}  // namespace

// The symbol tables of one block. first: 0..255 the literals, 256..511 each match length's code
// and extra bits; the bit count in bits 0..7, the bits from bit 8. distances: by distance code,
// the count of code and extra bits in bits 0..7, the code's length in 8..15, the code from bit 16;
// ZDF_SYM_NO_DIST nothing. The counts in the low bytes add up to the symbol's count in one
// addition, and a shift by an entry takes the count in its low six bits as it is.
namespace {
struct ZDFSYMCODES {
  uint64_t first[512];
  uint64_t distances[ZDF_SYM_NO_DIST + 1];

  // The bits of one symbol (at most 48) with their count in *n: the first field, then the
  // distance field (empty for a literal), made the same way for both, without a branch
  // (literals and matches follow each other without a pattern a branch could learn).
  uint64_t code(uint32_t sym, uint32_t* n) const {
    const uint64_t f = first[sym & 511];
    const uint64_t e = distances[(sym >> ZDF_SYM_DIST_SHIFT) & 31];
    const uint64_t dbits = (e >> 16) | static_cast<uint64_t>(sym >> ZDF_SYM_EXTRA_SHIFT) << ((e >> 8) & 63);
    *n = static_cast<uint32_t>((f + e) & 0xFF);
    return (f >> 8) | dbits << (f & 63);
  }
};
}  // namespace

static void compressSymbols(ZDFSTATE* s, const uint16_t* litCode, const uint8_t* litLen,
                            const uint16_t* distCode, const uint8_t* distLen) {
  ZDFSYMCODES t;
  for (uint32_t c = 0; c < 256; ++c) t.first[c] = litLen[c] | static_cast<uint64_t>(litCode[c]) << 8;
  // By length code: its lengths follow each other, each with the next extra-bit value.
  for (uint32_t lc = 0, code = 0; code < ZDF_LENGTH_CODES; ++code) {
    const uint32_t sym = ZDF_LITERALS + 1 + code;
    const uint64_t count = litLen[sym] + ZDF_CODES.lengthExtra[code];
    const uint32_t last = code + 1 < ZDF_LENGTH_CODES ? ZDF_CODES.baseLength[code + 1] : 256;
    for (uint32_t extra = 0; lc < last; ++lc, ++extra) t.first[256 + lc] = static_cast<uint64_t>(litCode[sym] | extra << litLen[sym]) << 8 | count;
  }
  for (uint32_t dc = 0; dc < ZDF_D_CODES; ++dc) {
    t.distances[dc] = (distLen[dc] + ZDF_CODES.distExtra[dc]) | static_cast<uint64_t>(distLen[dc]) << 8 |
                      static_cast<uint64_t>(distCode[dc]) << 16;
  }
  t.distances[ZDF_D_CODES] = t.distances[ZDF_D_CODES + 1] = 0;
  BitWriter w{s->bitBuf, s->bitCount, s->pending + s->pendingLen};
  const uint32_t* sym = s->syms;
  const uint32_t* const end = sym + s->symNext;
  // Two symbols at a time: their bits joined enter the buffer at once wherever both fit in 56
  // bits (nearly always: two symbols need more only with long codes for far distances), which
  // halves the drains.
  auto pair = [&](const uint32_t* p) {
    uint32_t n0, n1;
    const uint64_t v0 = t.code(p[0], &n0);
    const uint64_t v1 = t.code(p[1], &n1);
    if (n0 + n1 <= 56) {
      w.put(v0 | v1 << n0, n0 + n1);
      w.drain();
    } else {
      w.put(v0, n0);
      w.drain();
      w.put(v1, n1);
      w.drain();
    }
  };
  for (; end - sym >= 4; sym += 4) {
    pair(sym);
    pair(sym + 2);
  }
  if (end - sym >= 2) {
    pair(sym);
    sym += 2;
  }
  if (sym < end) {
    uint32_t n0;
    const uint64_t v0 = t.code(*sym, &n0);
    w.put(v0, n0);
    w.drain();
  }
  w.put(litCode[ZDF_END_BLOCK], litLen[ZDF_END_BLOCK]);
  w.drain();
  s->bitBuf = w.buf;
  s->bitCount = w.count;
  s->pendingLen = static_cast<uint32_t>(w.out - s->pending);
}

static void storedBlock(ZDFSTATE* s, const uint8_t* bytes, uint32_t length, bool last) {
  putBits(s, last ? 1u : 0u, 3);  // BTYPE 00
  alignBits(s);
  ZDF_putByte(s, static_cast<uint8_t>(length));
  ZDF_putByte(s, static_cast<uint8_t>(length >> 8));
  ZDF_putByte(s, static_cast<uint8_t>(~length));
  ZDF_putByte(s, static_cast<uint8_t>(~length >> 8));
  if (length) std::memcpy(s->pending + s->pendingLen, bytes, length);
  s->pendingLen += length;
}

void ZDF_storedEmptyBlock(ZDFSTATE* s) { storedBlock(s, nullptr, 0, false); }

void ZDF_initBlock(ZDFSTATE* s) {
  std::memset(s->litFreq, 0, sizeof s->litFreq);
  std::memset(s->distFreq, 0, sizeof s->distFreq);
  s->litFreq[ZDF_END_BLOCK] = 1;
  s->symNext = 0;
}

namespace {
struct ZDFDYNAMIC {
  ZDFTREE lit, dist;
  ZDFTREE bl;
  ZDFBLSYM seq[ZDF_L_CODES + ZDF_D_CODES];
  uint32_t seqLength;
  uint32_t hlit, hdist, hclen;
  uint64_t headerBits;
};
}  // namespace

static void buildDynamic(const ZDFSTATE* s, ZDFDYNAMIC* d) {
  buildTree(s->litFreq, ZDF_L_CODES, ZDF_MAX_BITS, &d->lit);
  buildTree(s->distFreq, ZDF_D_CODES, ZDF_MAX_BITS, &d->dist);
  d->hlit = ZDF_L_CODES;
  while (d->hlit > 257 && d->lit.len[d->hlit - 1] == 0) --d->hlit;
  d->hdist = ZDF_D_CODES;
  while (d->hdist > 1 && d->dist.len[d->hdist - 1] == 0) --d->hdist;
  d->seqLength = encodeLengths(d->lit.len, d->hlit, d->seq, 0);
  d->seqLength = encodeLengths(d->dist.len, d->hdist, d->seq, d->seqLength);
  uint32_t blFreq[ZDF_BL_CODES] = {};
  for (uint32_t i = 0; i < d->seqLength; ++i) blFreq[d->seq[i].sym]++;
  buildTree(blFreq, ZDF_BL_CODES, ZDF_MAX_BL_BITS, &d->bl);
  d->hclen = ZDF_BL_CODES;
  while (d->hclen > 4 && d->bl.len[ZDF_BL_ORDER[d->hclen - 1]] == 0) --d->hclen;
  uint64_t bits = 5 + 5 + 4 + 3 * d->hclen;
  for (uint32_t i = 0; i < ZDF_BL_CODES; ++i) bits += static_cast<uint64_t>(blFreq[i]) * (d->bl.len[i] + blExtraBits(i));
  d->headerBits = bits;
}

static void sendDynamicHeader(ZDFSTATE* s, const ZDFDYNAMIC* d, bool last) {
  putBits(s, (last ? 1u : 0u) | (2u << 1), 3);
  putBits(s, d->hlit - 257, 5);
  putBits(s, d->hdist - 1, 5);
  putBits(s, d->hclen - 4, 4);
  drainBits(s);
  for (uint32_t i = 0; i < d->hclen; ++i) {
    putBits(s, d->bl.len[ZDF_BL_ORDER[i]], 3);
    drainBits(s);
  }
  for (uint32_t i = 0; i < d->seqLength; ++i) {
    const ZDFBLSYM e = d->seq[i];
    putBits(s, d->bl.code[e.sym], d->bl.len[e.sym]);
    putBits(s, e.extra, blExtraBits(e.sym));
    drainBits(s);
  }
}

void ZDF_flushBlock(ZDFSTATE* s, const uint8_t* bytes, uint64_t storedLength, bool last) {
  ZDFDYNAMIC d;
  buildDynamic(s, &d);
  uint64_t dynamicBits, staticBits;
  symbolBits(s, d.lit.len, d.dist.len, &dynamicBits, &staticBits);
  dynamicBits += d.headerBits;
  const uint64_t dynamicBytes = (dynamicBits + 3 + 7) / 8;
  const uint64_t staticBytes = (staticBits + 3 + 7) / 8;
  const uint64_t bestBytes = staticBytes <= dynamicBytes ? staticBytes : dynamicBytes;

  if (bytes && storedLength <= 0xFFFF && storedLength + 4 <= bestBytes) {
    storedBlock(s, bytes, static_cast<uint32_t>(storedLength), last);
  } else if (staticBytes == bestBytes) {
    putBits(s, (last ? 1u : 0u) | (1u << 1), 3);
    compressSymbols(s, ZDF_CODES.staticLitCode, ZDF_CODES.staticLitLen, ZDF_CODES.staticDistCode, ZDF_CODES.staticDistLen);
  } else {
    sendDynamicHeader(s, &d, last);
    compressSymbols(s, d.lit.code, d.lit.len, d.dist.code, d.dist.len);
  }
  ZDF_initBlock(s);
  if (last) alignBits(s);
}
