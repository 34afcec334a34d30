// codec/deflate_match.cpp: the match stage of the deflate encoder: input moves into the sliding
// window (with its Adler-32), the match finder turns it into literal and length/distance symbols,
// and full symbol buffers become blocks (deflate_blocks.cpp).
//
// Exported to the encoder: ZDF_compressFast (the level function), ZDF_fillWindow, ZDF_resetIndex.
//
// Window: 64 KB holding two 32 KB halves. strstart is the next position to code, lookahead the
// bytes after it; when strstart gets within ZDF_MIN_LOOKAHEAD of the end the upper half moves
// down and every stored position drops by 32 KB (older ones become "none").
//
// Match finder: head[] holds, per hash of the three bytes at a position, the most recent such
// position; prev[] links each position to the one seen before it with the same hash. Up to
// maxChain candidates within ZDF_MAX_DIST are compared eight bytes at a time, the longest match of
// three or more bytes wins, and the search stops early at niceLength. Positions inside a match
// are indexed only for short matches (insertLimit): long matches are skipped over, which is what
// keeps runs and repeated rows cheap. Greedy parsing, no lazy evaluation.
#include <cstring>

#include "codec/deflate_state.h"
#include "codec/deflate_tables.h"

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

static inline uint32_t hash3(const uint8_t* p) {
  return ((load32(p) & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - ZDF_HASH_BITS);
}

// Indexes the position and answers the previous position with the same hash (0 = none).
static inline uint32_t insertPosition(ZDFSTATE* s, uint32_t pos) {
  const uint32_t h = hash3(s->window + pos);
  const uint32_t old = s->head[h];
  s->prev[pos & ZDF_WINDOW_MASK] = static_cast<uint16_t>(old);
  s->head[h] = static_cast<uint16_t>(pos);
  return old;
}

void ZDF_resetIndex(ZDFSTATE* s) { std::memset(s->head, 0, ZDF_HASH_SIZE * sizeof(uint16_t)); }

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

// Longest match for strstart among the chain from candidate; sets matchStart, answers the length
// (below ZDF_MIN_MATCH: none).
static uint32_t longestMatch(ZDFSTATE* s, uint32_t candidate) {
  const uint8_t* win = s->window;
  const uint8_t* scan = win + s->strstart;
  const uint32_t limitPos = s->strstart > ZDF_MAX_DIST ? s->strstart - ZDF_MAX_DIST : 0;
  const uint32_t maxLen = s->lookahead < ZDF_MAX_MATCH ? s->lookahead : ZDF_MAX_MATCH;
  uint32_t best = ZDF_MIN_MATCH - 1;
  uint32_t chain = s->maxChain;
  while (candidate > limitPos) {
    const uint8_t* m = win + candidate;
    // The byte just past the best length must match for a longer run: a cheap first test.
    if (m[best] == scan[best] && load32(m) == load32(scan)) {
      const uint32_t len = commonLength(m, scan, maxLen);
      if (len > best) {
        best = len;
        s->matchStart = candidate;
        if (len >= s->niceLength || len >= maxLen) break;
      }
    } else if (best < ZDF_MIN_MATCH && m[0] == scan[0] && m[1] == scan[1] && m[2] == scan[2]) {
      best = ZDF_MIN_MATCH;
      s->matchStart = candidate;
    }
    if (--chain == 0) break;
    candidate = s->prev[candidate & ZDF_WINDOW_MASK];
  }
  return best > maxLen ? maxLen : best;
}

// Moves the upper half of the window down and ages every stored position by 32 KB.
static void slideWindow(ZDFSTATE* s) {
  std::memcpy(s->window, s->window + ZDF_WINDOW_BYTES, ZDF_WINDOW_BYTES);
  s->matchStart = s->matchStart >= ZDF_WINDOW_BYTES ? s->matchStart - ZDF_WINDOW_BYTES : 0;
  s->strstart -= ZDF_WINDOW_BYTES;
  s->blockStart -= ZDF_WINDOW_BYTES;
  for (uint32_t i = 0; i < ZDF_HASH_SIZE; ++i) {
    const uint32_t v = s->head[i];
    s->head[i] = static_cast<uint16_t>(v >= ZDF_WINDOW_BYTES ? v - ZDF_WINDOW_BYTES : 0);
  }
  for (uint32_t i = 0; i < ZDF_WINDOW_BYTES; ++i) {
    const uint32_t v = s->prev[i];
    s->prev[i] = static_cast<uint16_t>(v >= ZDF_WINDOW_BYTES ? v - ZDF_WINDOW_BYTES : 0);
  }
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

static inline bool tallyLiteral(ZDFSTATE* s, uint8_t c) {
  s->symDist[s->symNext] = 0;
  s->symLc[s->symNext++] = c;
  s->litFreq[c]++;
  return s->symNext == ZDF_SYM_LIMIT;
}

static inline bool tallyMatch(ZDFSTATE* s, uint32_t dist, uint32_t length) {
  const uint32_t lc = length - ZDF_MIN_MATCH;
  s->symDist[s->symNext] = static_cast<uint16_t>(dist);
  s->symLc[s->symNext++] = static_cast<uint8_t>(lc);
  s->litFreq[ZDF_LITERALS + 1 + ZDF_CODES.lengthCode[lc]]++;
  s->distFreq[ZDF_distCode(dist - 1)]++;
  return s->symNext == ZDF_SYM_LIMIT;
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

// One step at strstart: a match or a literal. Answers true when the symbol buffer is full.
static inline bool codeOnePosition(ZDFSTATE* s) {
  uint32_t candidate = 0;
  if (s->lookahead >= ZDF_MIN_MATCH) candidate = insertPosition(s, s->strstart);
  uint32_t length = 0;
  if (candidate != 0 && s->strstart - candidate <= ZDF_MAX_DIST) length = longestMatch(s, candidate);
  if (length < ZDF_MIN_MATCH) {
    const bool full = tallyLiteral(s, s->window[s->strstart]);
    s->strstart++;
    s->lookahead--;
    return full;
  }
  s->matchLength = length;
  const bool full = tallyMatch(s, s->strstart - s->matchStart, length);
  const uint32_t end = s->strstart + length;
  s->lookahead -= length;
  if (length <= s->insertLimit) {
    // Only positions with three real bytes behind them go into the index.
    const uint32_t last = s->strstart + length + s->lookahead;
    for (uint32_t p = s->strstart + 1; p < end && p + ZDF_MIN_MATCH <= last; ++p) insertPosition(s, p);
  }
  s->strstart = end;
  return full;
}

int32_t ZDF_compressFast(ZDFSTATE* s, int32_t flush) {
  for (;;) {
    if (s->lookahead < ZDF_MIN_LOOKAHEAD) {
      ZDF_fillWindow(s);
      if (s->lookahead < ZDF_MIN_LOOKAHEAD && flush == ZDF_NO_FLUSH) return ZDF_NEED_MORE;
      if (s->lookahead == 0) break;
    }
    if (codeOnePosition(s) && !endBlock(s, false)) return ZDF_NEED_MORE;
  }
  if (flush == ZDF_FINISH) return endBlock(s, true) ? ZDF_FINISH_DONE : ZDF_FINISH_STARTED;
  if (s->symNext && !endBlock(s, false)) return ZDF_NEED_MORE;
  return ZDF_BLOCK_DONE;
}
