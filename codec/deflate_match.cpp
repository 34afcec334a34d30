// codec/deflate_match.cpp: the match stage of the deflate encoder: input moves into the sliding
// window (with its Adler-32), the match finder turns it into literal and length/distance symbols,
// and full symbol buffers become blocks (deflate_blocks.cpp).
//
// Exported to the encoder: ZDF_compressFast (the level function), ZDF_fillWindow, ZDF_resetIndex,
// with scalar twins ZDF_slideRecent_sse2 / _avx2 (the ageing of stored positions),
// ZDF_runOf16_sse2 (the common run of two places within sixteen bytes), ZDF_hashRun_avx2 (the
// hashes of a stretch of positions) and ZDF_bestMatch_sse2 / _avx2 (one position's search, as
// the coding loops make it).
//
// Window: 64 KB holding two 32 KB halves. strstart is the next position to code, lookahead the
// bytes after it; when strstart gets within ZDF_MIN_LOOKAHEAD of the end the upper half moves
// down and every stored position drops by 32 KB (older ones become "none").
//
// Match finder: recent[] holds, per hash of the three bytes at a position, the ZDF_CANDIDATES
// most recent such positions, newest in the low 16 bits; a new position pushes the oldest out.
// All candidates come from one load and are tested side by side, which is what makes literal-rich
// input (noisy scan rows) cheap: no chain of dependent loads, and one test says "no candidate
// shares the three bytes". Candidates within ZDF_MAX_DIST are compared sixteen bytes at a time,
// the longest match of three or more bytes wins (the newest on a tie), and the search stops early
// at niceLength. With a full lookahead the next position is indexed and searched before the
// current one is decided, and taken out of the index again where it must not be in. Positions
// inside a match are indexed only for short matches (ZDF_INSERT_LIMIT): long matches are skipped
// over, which keeps runs and repeated rows cheap. Greedy parsing, no lazy evaluation. The hash
// and the candidate count fix which matches are found, and so the stream.
//
// Three forms of the coding loop find the same matches. Literal-rich stretches (more than 0.45
// symbols per byte: photo-like colour rows about 0.56) take the AVX2 search, which ranks the four
// candidates in vector registers with fewer instructions, search pos + 1 before each decision and
// take the next position after a match by a branch on its length. Elsewhere (grey and noisy scan
// rows about 0.33, text 0.18, clean pages 0.03) the chain from one match to the next search is
// what costs: the scalar ranking has the shorter latency, and during a match pos + 3 is searched
// before the match's length is known; below 0.1 symbols per byte (long matches one after another)
// a long match is told by its key before anything is searched. Each coded stretch of 4 KB or more
// picks the form of the next; without AVX2 the literal-rich form is the second. With AVX2 the
// literal-rich and match-rich forms take the hashes of the next 1 KB of positions from a table
// made sixteen at a time, which takes the multiply off the chain from a position to its
// candidates and leaves one load per position (the clean-page form hashes as it goes: most of
// its positions lie inside long matches).
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "codec/deflate_state.h"
#include "codec/deflate_tables.h"
#include "platform/ptime.h"

static inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

static inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

static inline uint32_t hash3(uint32_t fourBytes) {
  return ((fourBytes & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - ZDF_HASH_BITS);
}

// Indexes the position and answers the candidates it had before (0 entries: none).
static inline uint64_t pushPosition(uint64_t* recent, const uint8_t* win, uint32_t pos) {
  const uint32_t h = hash3(load32(win + pos));
  const uint64_t old = recent[h];
  recent[h] = (old << 16) | pos;
  return old;
}

// The index is larger than the first-level cache and its entries are hit in no order: the entry
// of a position ZDF_PREFETCH_AHEAD bytes on is asked for early, while the bytes between are coded.
inline constexpr uint32_t ZDF_PREFETCH_AHEAD = 16;
static_assert(ZDF_PREFETCH_AHEAD + ZDF_MAX_MATCH + 4 <= ZDF_MIN_LOOKAHEAD + ZDF_WINDOW_SLACK_BYTES);

void ZDF_resetIndex(ZDFSTATE* s) { std::memset(s->recent, 0, ZDF_HASH_SIZE * sizeof(uint64_t)); }

// Every stored position drops by 32 KB; those in the lower half become 0 (none).
void ZDF_slideRecent_scalar(uint64_t* recent, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t v = recent[i], out = 0;
    for (uint32_t k = 0; k < 64; k += 16) {
      const uint32_t p = static_cast<uint32_t>(v >> k) & 0xFFFF;
      out |= static_cast<uint64_t>(p >= ZDF_WINDOW_BYTES ? p - ZDF_WINDOW_BYTES : 0) << k;
    }
    recent[i] = out;
  }
}

#if defined(__SSE2__)
void ZDF_slideRecent_sse2(uint64_t* recent, uint32_t count) {
  const __m128i half = _mm_set1_epi16(static_cast<int16_t>(ZDF_WINDOW_BYTES));
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(recent + i);
    const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1);
    const __m128i v2 = _mm_loadu_si128(p + 2), v3 = _mm_loadu_si128(p + 3);
    _mm_storeu_si128(p, _mm_subs_epu16(v0, half));
    _mm_storeu_si128(p + 1, _mm_subs_epu16(v1, half));
    _mm_storeu_si128(p + 2, _mm_subs_epu16(v2, half));
    _mm_storeu_si128(p + 3, _mm_subs_epu16(v3, half));
  }
  ZDF_slideRecent_scalar(recent + i, count - i);
}

__attribute__((target("avx2"))) void ZDF_slideRecent_avx2(uint64_t* recent, uint32_t count) {
  const __m256i half = _mm256_set1_epi16(static_cast<int16_t>(ZDF_WINDOW_BYTES));
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(recent + i);
    const __m256i v0 = _mm256_loadu_si256(p), v1 = _mm256_loadu_si256(p + 1);
    _mm256_storeu_si256(p, _mm256_subs_epu16(v0, half));
    _mm256_storeu_si256(p + 1, _mm256_subs_epu16(v1, half));
  }
  ZDF_slideRecent_scalar(recent + i, count - i);
}
#endif

// Chosen once, from the processor's features.
static ZDF_SLIDE_FN chooseSlide() {
#if defined(__SSE2__)
  const uint32_t cpu = PF_cpuFeatures();
  if (cpu & PF_CPU_AVX2) return ZDF_slideRecent_avx2;
  if (cpu & PF_CPU_SSE2) return ZDF_slideRecent_sse2;
#endif
  return ZDF_slideRecent_scalar;
}
static const ZDF_SLIDE_FN slideRecent = chooseSlide();

// Length of the common run of a and b, at most limit bytes (both readable for limit + 8 bytes).
static inline uint32_t commonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit) {
    const uint64_t x = load64(a + n) ^ load64(b + n);
    if (x) {
      n += static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
      return n < limit ? n : limit;
    }
    n += 8;
  }
  return limit;
}

// Bit i set: candidate i lies within reach and shares the first three bytes with scan.
static inline uint32_t candidateMask(const uint8_t* win, uint64_t cands, uint32_t limitPos,
                                     uint32_t scanBytes) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < ZDF_CANDIDATES; ++i) {
    const uint32_t c = static_cast<uint32_t>(cands >> (16 * i)) & 0xFFFF;
    const bool same = ((load32(win + c) ^ scanBytes) & 0xFFFFFFu) == 0;
    mask |= static_cast<uint32_t>(c > limitPos && same) << i;
  }
  return mask;
}

static inline uint32_t limitOf(uint32_t pos) { return pos > ZDF_MAX_DIST ? pos - ZDF_MAX_DIST : 0; }

// Longest match for pos among the candidates of `mask`, newest first: the first candidate to
// reach niceLength or maxLen ends the search, else the longest wins (the newest on a tie).
// Answers the length (0 when mask is empty) with the position in *start.
static inline uint32_t longestMatch(const uint8_t* win, uint32_t pos, uint64_t cands, uint32_t mask,
                                    uint32_t maxLen, uint32_t niceLength, uint32_t* start) {
  const uint8_t* scan = win + pos;
  uint32_t best = 0;
  for (; mask; mask &= mask - 1) {
    const uint32_t i = static_cast<uint32_t>(__builtin_ctz(mask));
    const uint32_t c = static_cast<uint32_t>(cands >> (16 * i)) & 0xFFFF;
    const uint8_t* m = win + c;
    // The byte at the best length must match for a longer run: a cheap first test.
    if (best && m[best] != scan[best]) continue;
    const uint32_t len = commonLength(m, scan, maxLen);
    if (len > best) {
      best = len;
      *start = c;
      if (len >= niceLength || len >= maxLen) break;
    }
  }
  return best;
}

// The same answer without a branch per candidate, for a full lookahead: each candidate's common
// run is measured over sixteen bytes at once (the nice length), so the winner is the first
// candidate with a run of sixteen or more (whose run is then measured on), else the longest, the
// newest on a tie. The key 4 * run + (3 - candidate) orders both ways in one small number (one
// address computation per candidate); the winner's position is taken from cands only for a
// match. RunOf16(a, b) is the common run of a and b within sixteen bytes (16: all of them).
static_assert(ZDF_NICE_LENGTH == 16, "the candidates are compared sixteen bytes at a time");
static_assert(ZDF_CANDIDATES == 4, "the key holds the candidate in two bits");

template <uint32_t (*RunOf16)(const uint8_t*, const uint8_t*)>
static inline uint32_t bestKeyFull(const uint8_t* win, uint64_t cands, uint32_t pos) {
  const uint32_t limitPos = limitOf(pos);
  const uint8_t* scan = win + pos;
  uint32_t k[ZDF_CANDIDATES];
#pragma GCC unroll 4
  for (uint32_t i = 0; i < ZDF_CANDIDATES; ++i, cands >>= 16) {
    const uint32_t c = static_cast<uint32_t>(cands) & 0xFFFF;
    uint32_t len = RunOf16(win + c, scan);
    len &= 0u - static_cast<uint32_t>(c > limitPos);  // out of reach: 0, without a branch
    k[i] = 4 * len + (ZDF_CANDIDATES - 1 - i);
  }
  // A tree of maxima keeps the answer two steps behind the last compare.
  const uint32_t k01 = k[0] > k[1] ? k[0] : k[1], k23 = k[2] > k[3] ? k[2] : k[3];
  return k01 > k23 ? k01 : k23;
}

// The match of a key of bestKeyFull (4 * run >= 4 * ZDF_MIN_MATCH): its length, with the
// candidate's position in *start.
static inline uint32_t matchOfKey(const uint8_t* win, uint64_t cands, uint32_t pos, uint32_t key,
                                  uint32_t* start) {
  const uint32_t i = (key & 3) ^ 3;
  *start = static_cast<uint32_t>(cands >> (16 * i)) & 0xFFFF;
  const uint32_t len = key >> 2;
  if (len < ZDF_NICE_LENGTH) return len;
  return ZDF_NICE_LENGTH + commonLength(win + *start + ZDF_NICE_LENGTH, win + pos + ZDF_NICE_LENGTH,
                                        ZDF_MAX_MATCH - ZDF_NICE_LENGTH);
}

static inline uint32_t runOf16Scalar(const uint8_t* a, const uint8_t* b) {
  const uint64_t x0 = load64(a) ^ load64(b), x1 = load64(a + 8) ^ load64(b + 8);
  // A word with only its top bit added still finds its own lowest difference; 0 becomes 7 bytes
  // and is told apart by the whole-word test.
  const uint32_t l0 = x0 ? static_cast<uint32_t>(__builtin_ctzll(x0 | (1ull << 63))) >> 3 : 8;
  const uint32_t l1 = x1 ? static_cast<uint32_t>(__builtin_ctzll(x1 | (1ull << 63))) >> 3 : 8;
  return l0 < 8 ? l0 : 8 + l1;
}

uint32_t ZDF_runOf16_scalar(const uint8_t* a, const uint8_t* b) { return runOf16Scalar(a, b); }

#if defined(__SSE2__)
static inline uint32_t runOf16Sse2(const uint8_t* a, const uint8_t* b) {
  const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb)));
  return static_cast<uint32_t>(__builtin_ctz(same ^ 0x1FFFFu));  // bit 16 stops the count
}

uint32_t ZDF_runOf16_sse2(const uint8_t* a, const uint8_t* b) { return runOf16Sse2(a, b); }
#endif

// The hashes of the positions a coding loop will meet, made ahead for a stretch of positions: one
// load in the loop in place of a load, a multiply and two more steps, and off the chain from a
// position to its candidates.
void ZDF_hashRun_scalar(const uint8_t* bytes, uint32_t count, uint16_t* out) {
  for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(hash3(load32(bytes + i)));
}

#if defined(__SSE2__)
// Sixteen positions a step: each 128-bit lane spreads four positions' three bytes into 32-bit
// words, multiplied and shifted as hash3 does, and the two halves are packed to 16 bits.
__attribute__((target("avx2"))) void ZDF_hashRun_avx2(const uint8_t* bytes, uint32_t count, uint16_t* out) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 1, 2, 3, -1, 2, 3, 4, -1, 3, 4, 5, -1,
                                          4, 5, 6, -1, 5, 6, 7, -1, 6, 7, 8, -1, 7, 8, 9, -1);
  const __m256i mul = _mm256_set1_epi32(static_cast<int32_t>(0x9E3779B1u));
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i a = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
    const __m256i b = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 8)));
    const __m256i ha = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_shuffle_epi8(a, spread), mul), 32 - ZDF_HASH_BITS);
    const __m256i hb = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_shuffle_epi8(b, spread), mul), 32 - ZDF_HASH_BITS);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(_mm256_packus_epi32(ha, hb), 0xD8));
  }
  ZDF_hashRun_scalar(bytes + i, count - i, out + i);
}
#endif

// Moves the upper half of the window down and ages every stored position by 32 KB.
static void slideWindow(ZDFSTATE* s) {
  std::memcpy(s->window, s->window + ZDF_WINDOW_BYTES, ZDF_WINDOW_BYTES);
  s->matchStart = s->matchStart >= ZDF_WINDOW_BYTES ? s->matchStart - ZDF_WINDOW_BYTES : 0;
  s->strstart -= ZDF_WINDOW_BYTES;
  s->blockStart -= ZDF_WINDOW_BYTES;
  slideRecent(s->recent, ZDF_HASH_SIZE);
}

// Tops the lookahead up to ZDF_MIN_LOOKAHEAD from the input where the input allows.
void ZDF_fillWindow(ZDFSTATE* s) {
  ZSTREAM* strm = s->strm;
  do {
    if (s->strstart >= ZDF_WINDOW_BYTES + ZDF_MAX_DIST) slideWindow(s);
    if (strm->avail_in == 0) return;
    const uint32_t room = 2 * ZDF_WINDOW_BYTES - s->lookahead - s->strstart;
    const uint32_t take = strm->avail_in < room ? strm->avail_in : room;
    uint8_t* dst = s->window + s->strstart + s->lookahead;
    std::memcpy(dst, strm->next_in, take);
    strm->adler = ZDF_adler32(strm->adler, dst, take);
    strm->next_in += take;
    strm->avail_in -= take;
    strm->total_in += take;
    s->lookahead += take;
  } while (s->lookahead < ZDF_MIN_LOOKAHEAD && strm->avail_in != 0);
}

// Codes the bytes from blockStart to strstart as a block and hands the output on. Answers false
// when the caller's output is full.
static bool endBlock(ZDFSTATE* s, bool last) {
  const uint8_t* bytes = s->blockStart >= 0 ? s->window + s->blockStart : nullptr;
  ZDF_flushBlock(s, bytes, static_cast<uint64_t>(static_cast<int64_t>(s->strstart) - s->blockStart), last);
  s->blockStart = s->strstart;
  ZDF_flushPending(s->strm);
  return s->strm->avail_out != 0;
}

// Symbol buffer entries and their counts.
static inline uint32_t literalSymbol(ZDFSTATE* s, uint8_t c) {
  s->litFreq[c]++;
  return c | ZDF_SYM_NO_DIST << ZDF_SYM_DIST_SHIFT;
}

static inline uint32_t matchSymbol(ZDFSTATE* s, uint32_t distance, uint32_t length) {
  const uint32_t l = length - ZDF_MIN_MATCH;
  const uint32_t d = distance - 1;
  const uint32_t dc = ZDF_distCode(d);
  s->litFreq[ZDF_LITERALS + 1 + ZDF_CODES.lengthCode[l]]++;
  s->distFreq[dc]++;
  return (256 + l) | dc << ZDF_SYM_DIST_SHIFT | (d - ZDF_CODES.baseDist[dc]) << ZDF_SYM_EXTRA_SHIFT;
}

// The search of one position as the coding loop uses it: key() ranks the candidates, literal()
// says that none of them is a match, match() answers the winner's length and position.
template <uint32_t (*RunOf16)(const uint8_t*, const uint8_t*)>
struct ZDFRUNSEARCH {
  static inline uint32_t key(const uint8_t* win, uint64_t cands, uint32_t pos) {
    return bestKeyFull<RunOf16>(win, cands, pos);
  }
  static inline bool literal(uint32_t key) { return key < 4 * ZDF_MIN_MATCH; }
  static inline bool longMatch(uint32_t key) { return key >= 4 * (ZDF_INSERT_LIMIT + 1); }
  static inline uint32_t match(const uint8_t* win, uint64_t cands, uint32_t pos, uint32_t key, uint32_t* start) {
    return matchOfKey(win, cands, pos, key, start);
  }
};

#if defined(__SSE2__)
// The four candidates side by side: two 32-byte compares give the four equality masks in one
// word; per candidate (16-bit lane) the complement of 2^run - 1 (run 16: 0) ranks the runs the
// other way round, out-of-reach lanes become all ones, and the minimum picks the longest run, the
// lowest lane (the newest) on a tie. The key is that minimum (bits 0..15, the complement of
// 2^run - 1) with its lane in bits 16..18.
struct ZDFAVX2SEARCH {
  __attribute__((target("avx2"))) static inline uint32_t key(const uint8_t* win, uint64_t cands, uint32_t pos) {
    const __m128i scan = _mm_loadu_si128(reinterpret_cast<const __m128i*>(win + pos));
    const __m256i s2 = _mm256_broadcastsi128_si256(scan);
    auto at = [&](uint32_t i) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(win + ((cands >> (16 * i)) & 0xFFFF)));
    };
    const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(at(0)), at(1), 1);
    const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(at(2)), at(3), 1);
    const uint64_t same = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, s2))) |
                          static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, s2)))) << 32;
    const __m128i v = _mm_cvtsi64_si128(static_cast<int64_t>(same));
    // The lowest difference bit, 2^run (0 for run 16: the carry leaves the lane); its negation
    // is the complement of 2^run - 1.
    const __m128i lowest = _mm_andnot_si128(v, _mm_add_epi16(v, _mm_set1_epi16(1)));
    // Out of reach: at or below pos - ZDF_MAX_DIST (0 near the start), unsigned.
    const __m128i limit = _mm_subs_epu16(_mm_set1_epi16(static_cast<int16_t>(pos)),
                                         _mm_set1_epi16(static_cast<int16_t>(ZDF_MAX_DIST)));
    const __m128i c16 = _mm_cvtsi64_si128(static_cast<int64_t>(cands));
    const __m128i beyond = _mm_cmpeq_epi16(_mm_min_epu16(c16, limit), c16);  // lanes 4..7 (0) too
    const __m128i ranked = _mm_or_si128(_mm_sub_epi16(_mm_setzero_si128(), lowest), beyond);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(ranked)));
  }
  // Runs of 0..2 leave at least the top 13 bits of the complement set.
  static inline bool literal(uint32_t key) { return (key & 0xFFFF) > 0xFFF8; }
  static inline uint32_t match(const uint8_t* win, uint64_t cands, uint32_t pos, uint32_t key, uint32_t* start) {
    *start = static_cast<uint32_t>(cands >> (16 * (key >> 16))) & 0xFFFF;
    const uint32_t len = static_cast<uint32_t>(__builtin_ctz((key & 0xFFFF) | 0x10000));
    if (len < ZDF_NICE_LENGTH) return len;
    return ZDF_NICE_LENGTH + commonLength(win + *start + ZDF_NICE_LENGTH, win + pos + ZDF_NICE_LENGTH,
                                          ZDF_MAX_MATCH - ZDF_NICE_LENGTH);
  }
};
#endif

// One position's search as the coding loops make it: the match length (0: a literal) with the
// winner's position in *start.
template <class Search>
static inline uint32_t searchOnce(const uint8_t* win, uint64_t cands, uint32_t pos, uint32_t* start) {
  const uint32_t key = Search::key(win, cands, pos);
  return Search::literal(key) ? 0 : Search::match(win, cands, pos, key, start);
}

uint32_t ZDF_bestMatch_scalar(const uint8_t* win, uint64_t cands, uint32_t pos, uint32_t* start) {
  return searchOnce<ZDFRUNSEARCH<runOf16Scalar>>(win, cands, pos, start);
}

#if defined(__SSE2__)
uint32_t ZDF_bestMatch_sse2(const uint8_t* win, uint64_t cands, uint32_t pos, uint32_t* start) {
  return searchOnce<ZDFRUNSEARCH<runOf16Sse2>>(win, cands, pos, start);
}

__attribute__((target("avx2"), flatten)) uint32_t ZDF_bestMatch_avx2(const uint8_t* win, uint64_t cands,
                                                                    uint32_t pos, uint32_t* start) {
  return searchOnce<ZDFAVX2SEARCH>(win, cands, pos, start);
}
#endif

// Codes positions while the lookahead is full (at least ZDF_MIN_LOOKAHEAD: every match may run to
// ZDF_MAX_MATCH and every position has three bytes behind it) and the symbol buffer has room.
// Everything the loop touches is held in locals: the state's fields would be reloaded after
// every store into the index or the symbol buffer.
static_assert(ZDF_INSERT_LIMIT == ZDF_MIN_MATCH + 1, "the loop indexes inside matches of 3 and 4 bytes");

// Where the hashes are made: in the loop, position by position (ZDFHASHINLOOP), or by run() ahead
// for a stretch of up to ZDF_HASH_STRETCH positions into a table.
inline constexpr uint32_t ZDF_HASH_STRETCH = 1024;
// Past a stretch's stop the loop hashes up to pos + 3 + ZDF_PREFETCH_AHEAD; rounded to 16.
inline constexpr uint32_t ZDF_HASH_PAST_STOP = 48;
struct ZDFHASHINLOOP {
  static constexpr bool ahead = false;
  static void run(const uint8_t*, uint32_t, uint16_t*) {}
};
#if defined(__SSE2__)
struct ZDFHASHAVX2 {
  static constexpr bool ahead = true;
  __attribute__((target("avx2"))) static void run(const uint8_t* bytes, uint32_t count, uint16_t* out) {
    ZDF_hashRun_avx2(bytes, count, out);
  }
};
#endif

template <class Search, bool MatchRich, bool LongFirst = false, class Hashes = ZDFHASHINLOOP>
static inline void codeFullLookahead(ZDFSTATE* s) {
  const uint8_t* const win = s->window;
  uint64_t* const recent = s->recent;
  uint32_t* sym = s->syms + s->symNext;
  uint32_t* const symEnd = s->syms + ZDF_SYM_LIMIT;
  // The lookahead is full while pos stays below posEnd (pos + lookahead is fixed here).
  const uint32_t posEnd = s->strstart + s->lookahead - ZDF_MIN_LOOKAHEAD + 1;
  uint32_t pos = s->strstart;
  alignas(32) uint16_t hashes[Hashes::ahead ? ZDF_HASH_STRETCH + ZDF_HASH_PAST_STOP : 1];
  // hashes as indexed by position: hashOf(p) is hashes[p - the stretch's first position].
  uintptr_t hashAt = 0;
  auto hashOf = [&](uint32_t p) -> uint32_t {
    if constexpr (Hashes::ahead) return *reinterpret_cast<const uint16_t*>(hashAt + 2 * uintptr_t{p});
    return hash3(load32(win + p));
  };
  // Indexes p and answers its candidates, with the entry written in *entry (to take p out again).
  auto pushAt = [&](uint32_t p, uint64_t** entry) {
    __builtin_prefetch(recent + hashOf(p + ZDF_PREFETCH_AHEAD), 1);
    uint64_t* const e = recent + hashOf(p);
    const uint64_t old = *e;
    *e = (old << 16) | p;
    *entry = e;
    return old;
  };
  auto push = [&](uint32_t p) {
    uint64_t* e;
    return pushAt(p, &e);
  };
  uint32_t* const litFreq = s->litFreq;
  auto codeLiteral = [&]() {
    const uint8_t c = win[pos];
    litFreq[c]++;
    *sym++ = c | ZDF_SYM_NO_DIST << ZDF_SYM_DIST_SHIFT;
    ++pos;
  };
  uint64_t cands;  // of pos, which is indexed
  uint32_t key;    // its search
  auto searchHere = [&]() {
    cands = push(pos);
    key = Search::key(win, cands, pos);
  };
  // Every step codes one symbol and moves on at least one position: while pos stays below stop,
  // neither the lookahead nor the symbol buffer can run out, and one test serves both.
  while (pos < posEnd && sym < symEnd) {
    const uint32_t room = static_cast<uint32_t>(symEnd - sym);
    uint32_t stop = posEnd - pos < room ? posEnd : pos + room;
    bool stretchStop = false;
    if constexpr (Hashes::ahead) {
      if (stop - pos > ZDF_HASH_STRETCH) {
        stop = pos + ZDF_HASH_STRETCH;
        stretchStop = true;
      }
      hashAt = reinterpret_cast<uintptr_t>(hashes) - 2 * uintptr_t{pos};
      Hashes::run(win + pos, (stop - pos + ZDF_HASH_PAST_STOP - 1) & ~15u, hashes);
    }
    searchHere();
    if constexpr (MatchRich) {
      // Where matches outnumber literals (scan noise: mostly matches of 3 bytes, then 4) the
      // position after a match is guessed to be pos + 3: pos + 1 and pos + 2 go in (they are
      // inside any short match) and pos + 3 is searched while the match is still being worked
      // out, so that a right guess finds the next answer under way. A match of 4 keeps pos + 3
      // as an inner position and searches pos + 4; a long one takes the three out again, newest
      // first. After a literal, pos + 1 is searched.
      for (;;) {
        if (Search::literal(key)) {
          uint64_t* e1;
          const uint64_t nextCands = pushAt(pos + 1, &e1);
          const uint32_t nextKey = Search::key(win, nextCands, pos + 1);
          codeLiteral();
          cands = nextCands;
          key = nextKey;
          if (pos < stop) continue;
          *e1 = nextCands;  // pos is coded by the next call: not yet indexed
          break;
        }
        if constexpr (LongFirst) {
          // Where long matches follow each other (clean pages) the key tells a long one first,
          // and nothing is indexed or searched inside it.
          if (Search::longMatch(key)) {
            uint32_t start;
            const uint32_t len = Search::match(win, cands, pos, key, &start);
            *sym++ = matchSymbol(s, pos - start, len);
            pos += len;
            if (pos >= stop) break;
            searchHere();
            continue;
          }
        }
        uint64_t *e1, *e2, *e3;
        const uint64_t old1 = pushAt(pos + 1, &e1);
        const uint64_t old2 = pushAt(pos + 2, &e2);
        const uint64_t c3 = pushAt(pos + 3, &e3);
        const uint32_t k3 = Search::key(win, c3, pos + 3);
        uint32_t start;
        const uint32_t len = Search::match(win, cands, pos, key, &start);
        *sym++ = matchSymbol(s, pos - start, len);
        if (len == ZDF_MIN_MATCH) {
          pos += ZDF_MIN_MATCH;
          cands = c3;
          key = k3;
          if (pos < stop) continue;
          *e3 = c3;  // as after a literal
          break;
        }
        if (len == ZDF_MIN_MATCH + 1) {
          pos += ZDF_MIN_MATCH + 1;
        } else {
          // Inside a long match nothing is indexed: out again, newest first.
          *e3 = c3;
          *e2 = old2;
          *e1 = old1;
          pos += len;
        }
        if (pos >= stop) break;
        searchHere();
      }
      if (stretchStop) continue;
      break;  // stop reached: the caller comes back while input and symbol room are left
    }
    for (;;) {
      // The next position is indexed and searched before this one is decided: most positions
      // are literals, and a wrongly guessed literal then finds the next answer under way.
      uint64_t* nextEntry;
      const uint64_t nextCands = pushAt(pos + 1, &nextEntry);
      const uint32_t nextKey = Search::key(win, nextCands, pos + 1);
      if (Search::literal(key)) {
        codeLiteral();
        cands = nextCands;
        key = nextKey;
        if (pos < stop) continue;
        *nextEntry = nextCands;  // pos is coded by the next call: not yet indexed
        break;
      }
      uint32_t start;
      const uint32_t len = Search::match(win, cands, pos, key, &start);
      *sym++ = matchSymbol(s, pos - start, len);
      // The next position follows from the length by a branch, not by arithmetic: with the
      // length guessed (3 bytes, mostly, between literals), the next search starts before this
      // one's compares are in. Positions inside matches up to ZDF_INSERT_LIMIT go in, pos + 1
      // already is.
      if (len == ZDF_MIN_MATCH) {
        push(pos + 2);
        pos += ZDF_MIN_MATCH;
      } else if (len == ZDF_MIN_MATCH + 1) {
        push(pos + 2);
        push(pos + 3);
        pos += ZDF_MIN_MATCH + 1;
      } else {
        *nextEntry = nextCands;  // inside a long match: not indexed
        pos += len;
      }
      if (pos >= stop) break;
      searchHere();
    }
  }
  s->lookahead -= pos - s->strstart;
  s->strstart = pos;
  s->symNext = static_cast<uint32_t>(sym - s->syms);
}

// The loop's forms with the search of the processor, chosen once; by ZDFSTATE::form: matches
// and literals, literal-rich (the AVX2 search where the processor has it), long matches.
using ZDF_CODE_FULL_FN = void (*)(ZDFSTATE* s);
template <class Search>
struct ZDFLOOPFORMS {
  static void matches(ZDFSTATE* s) { codeFullLookahead<Search, true>(s); }
  static void longMatches(ZDFSTATE* s) { codeFullLookahead<Search, true, true>(s); }
};
#if defined(__SSE2__)
__attribute__((target("avx2"), flatten)) static void codeFullAvx2(ZDFSTATE* s) {
  codeFullLookahead<ZDFAVX2SEARCH, false, false, ZDFHASHAVX2>(s);
}
__attribute__((target("avx2"), flatten)) static void codeMatchesAvx2(ZDFSTATE* s) {
  codeFullLookahead<ZDFRUNSEARCH<runOf16Sse2>, true, false, ZDFHASHAVX2>(s);
}
#endif
struct ZDFLOOPCHOICE {
  ZDF_CODE_FULL_FN form[3];
};
static ZDFLOOPCHOICE chooseLoops() {
  using Scalar = ZDFLOOPFORMS<ZDFRUNSEARCH<runOf16Scalar>>;
  ZDFLOOPCHOICE c = {{Scalar::matches, Scalar::matches, Scalar::longMatches}};
#if defined(__SSE2__)
  const uint32_t cpu = PF_cpuFeatures();
  if (cpu & PF_CPU_SSE2) {
    using Sse2 = ZDFLOOPFORMS<ZDFRUNSEARCH<runOf16Sse2>>;
    c = {{Sse2::matches, Sse2::matches, Sse2::longMatches}};
  }
  if (cpu & PF_CPU_AVX2) c.form[1] = codeFullAvx2;
  if (cpu & PF_CPU_AVX2) c.form[0] = codeMatchesAvx2;
#endif
  return c;
}
static const ZDFLOOPCHOICE codeFullForms = chooseLoops();

// One step at strstart with a short lookahead: a match or a literal.
static void codeOnePosition(ZDFSTATE* s) {
  const uint8_t* win = s->window;
  const uint32_t pos = s->strstart;
  uint32_t length = 0;
  if (s->lookahead >= ZDF_MIN_MATCH) {
    const uint64_t cands = pushPosition(s->recent, win, pos);
    const uint32_t mask = candidateMask(win, cands, limitOf(pos), load32(win + pos));
    const uint32_t maxLen = s->lookahead < ZDF_MAX_MATCH ? s->lookahead : ZDF_MAX_MATCH;
    length = longestMatch(win, pos, cands, mask, maxLen, s->niceLength, &s->matchStart);
  }
  if (length < ZDF_MIN_MATCH) {
    s->syms[s->symNext++] = literalSymbol(s, win[pos]);
    s->strstart = pos + 1;
    s->lookahead--;
    return;
  }
  s->syms[s->symNext++] = matchSymbol(s, pos - s->matchStart, length);
  const uint32_t end = pos + length;
  s->lookahead -= length;
  if (length <= ZDF_INSERT_LIMIT) {
    // Only positions with three real bytes behind them go into the index.
    const uint32_t last = end + s->lookahead;
    for (uint32_t p = pos + 1; p < end && p + ZDF_MIN_MATCH <= last; ++p) pushPosition(s->recent, win, p);
  }
  s->strstart = end;
}

int32_t ZDF_compressFast(ZDFSTATE* s, int32_t flush) {
  for (;;) {
    if (s->lookahead < ZDF_MIN_LOOKAHEAD) {
      ZDF_fillWindow(s);
      if (s->lookahead < ZDF_MIN_LOOKAHEAD && flush == ZDF_NO_FLUSH) return ZDF_NEED_MORE;
      if (s->lookahead == 0) break;
    }
    if (s->lookahead >= ZDF_MIN_LOOKAHEAD) {
      const uint32_t from = s->strstart, symFrom = s->symNext;
      codeFullForms.form[s->form](s);
      const uint32_t coded = s->strstart - from, symbols = s->symNext - symFrom;
      if (coded >= 4096) s->form = 20 * symbols > 9 * coded ? 1 : 10 * symbols < coded ? 2 : 0;
    }
    else codeOnePosition(s);
    if (s->symNext == ZDF_SYM_LIMIT && !endBlock(s, false)) return ZDF_NEED_MORE;
  }
  if (flush == ZDF_FINISH) return endBlock(s, true) ? ZDF_FINISH_DONE : ZDF_FINISH_STARTED;
  if (s->symNext && !endBlock(s, false)) return ZDF_NEED_MORE;
  return ZDF_BLOCK_DONE;
}
