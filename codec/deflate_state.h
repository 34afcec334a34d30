// codec/deflate_state.h: the encoder's internal state, shared by the three stages of the encoder:
// deflate.cpp (stream calls, framing), deflate_match.cpp (window and match finder) and
// deflate_blocks.cpp (Huffman trees, block coding, bit packing). Not for callers of the encoder.
//
// Memory per stream: the window (two 32 KB halves plus slack for word-wide compares), the match
// index (the four most recent positions per hash, 256 KB), the symbol buffer and the pending
// output buffer. The symbol buffer is its own allocation: pending output is written while the
// block's symbols are read, and sharing one buffer would let output overtake unread symbols.
#pragma once
#include <cstdint>

#include "codec/deflate.h"

inline constexpr uint32_t ZDF_WINDOW_BITS = 15;
inline constexpr uint32_t ZDF_WINDOW_BYTES = 1u << ZDF_WINDOW_BITS;  // 32 KB history
inline constexpr uint32_t ZDF_WINDOW_MASK = ZDF_WINDOW_BYTES - 1;
inline constexpr uint32_t ZDF_MIN_MATCH = 3;
inline constexpr uint32_t ZDF_MAX_MATCH = 258;
// Input kept ahead of strstart so that a full-length match can always be tried.
inline constexpr uint32_t ZDF_MIN_LOOKAHEAD = ZDF_MAX_MATCH + ZDF_MIN_MATCH + 1;  // 262
inline constexpr uint32_t ZDF_MAX_DIST = ZDF_WINDOW_BYTES - ZDF_MIN_LOOKAHEAD;    // 32,506
// Word-wide compares may read this far past the last window byte.
inline constexpr uint32_t ZDF_WINDOW_SLACK_BYTES = ZDF_MAX_MATCH + 16;
inline constexpr uint32_t ZDF_WINDOW_ALLOC_BYTES = 2 * ZDF_WINDOW_BYTES + ZDF_WINDOW_SLACK_BYTES;

inline constexpr uint32_t ZDF_HASH_BITS = 15;
inline constexpr uint32_t ZDF_HASH_SIZE = 1u << ZDF_HASH_BITS;
// Candidates compared per position: the 16-bit positions of one 64-bit index entry. More would
// give smaller output more slowly (8 about 2 % smaller for a third of the speed), 2 about 4 %
// larger.
inline constexpr uint32_t ZDF_CANDIDATES = 4;
// A match this long ends the search: the level's nice length.
inline constexpr uint32_t ZDF_NICE_LENGTH = 16;
// Positions inside matches up to this long are indexed (longer ones are skipped over). A constant
// of the encoder: the match loop is built around it.
inline constexpr uint32_t ZDF_INSERT_LIMIT = 4;
static_assert(ZDF_CANDIDATES * 16 == 64 && ZDF_WINDOW_BYTES * 2 <= 65536);

inline constexpr uint32_t ZDF_SYM_ENTRIES = 16384;
inline constexpr uint32_t ZDF_SYM_LIMIT = ZDF_SYM_ENTRIES - 1;  // symbols in one block

// Largest block output: 16,383 symbols of at most 48 bits plus the tree description, or a stored
// block of at most 65,535 bytes; plus a sync marker and the trailer. The pending buffer is always
// drained before a block is coded.
inline constexpr uint32_t ZDF_PENDING_BYTES = 131072;
inline constexpr uint32_t ZDF_PENDING_SLACK_BYTES = 16;  // 64-bit stores of the bit buffer
static_assert(ZDF_SYM_LIMIT * 6 + 1024 < ZDF_PENDING_BYTES);
static_assert(65535 + 5 + 16 < ZDF_PENDING_BYTES);

// A symbol of the symbol buffer, as the block coder reads it: bits 0..8 the literal (0..255) or
// 256 + match length - 3; bits 9..13 the distance code (ZDF_SYM_NO_DIST for a literal); bits
// 14..26 the distance's extra-bit value (distance - 1 - the code's first distance - 1).
inline constexpr uint32_t ZDF_SYM_DIST_SHIFT = 9;
inline constexpr uint32_t ZDF_SYM_EXTRA_SHIFT = 14;
inline constexpr uint32_t ZDF_SYM_NO_DIST = 31;

inline constexpr uint32_t ZDF_LITERALS = 256;
inline constexpr uint32_t ZDF_LENGTH_CODES = 29;
inline constexpr uint32_t ZDF_L_CODES = ZDF_LITERALS + 1 + ZDF_LENGTH_CODES;  // 286
inline constexpr uint32_t ZDF_D_CODES = 30;
inline constexpr uint32_t ZDF_BL_CODES = 19;
inline constexpr uint32_t ZDF_END_BLOCK = 256;
inline constexpr uint32_t ZDF_MAX_BITS = 15;
inline constexpr uint32_t ZDF_MAX_BL_BITS = 7;

inline constexpr int32_t ZDF_STATUS_INIT = 42;
inline constexpr int32_t ZDF_STATUS_BUSY = 113;
inline constexpr int32_t ZDF_STATUS_FINISH = 666;

// Answers of the level function.
enum ZDFBLOCKSTATE : int32_t {
  ZDF_NEED_MORE = 0,       // block not finished, more input or output room needed
  ZDF_BLOCK_DONE = 1,      // block flush performed
  ZDF_FINISH_STARTED = 2,  // last block written, output full
  ZDF_FINISH_DONE = 3,     // last block written, output room left
};

struct ZDFSTATE {
  ZSTREAM* strm;
  int32_t status;
  int32_t level;       // always 1
  int32_t strategy;    // always 0
  uint32_t maxMatch;   // 258
  int32_t wrap;        // 0: header and trailer to write; -1 once the trailer is out
  int32_t lastFlush;

  uint8_t* window;
  uint32_t strstart;
  int64_t blockStart;  // negative once the block's first bytes have slid out of the window
  uint32_t lookahead;
  uint32_t matchStart;

  uint64_t* recent;  // per hash of three bytes the 4 latest positions, newest low (0 = none)
  uint32_t niceLength;
  // The coding loop's form, from the symbols per byte of the last stretch coded: 0 matches and
  // literals (0.1 to 0.45), 1 literal-rich (more), 2 long matches (less).
  uint32_t form;

  uint32_t* syms;  // the block's symbols, ZDF_SYM_* fields
  uint32_t symNext;

  uint8_t* pending;
  uint32_t pendingOut;  // first byte not yet copied to the caller
  uint32_t pendingLen;

  uint32_t litFreq[ZDF_L_CODES + 2];
  uint32_t distFreq[ZDF_D_CODES];

  uint64_t bitBuf;     // bits not yet in pending, least significant first
  uint32_t bitCount;   // 0..7 between symbols
};

// Stages used across the encoder's files.
int32_t ZDF_compressFast(ZDFSTATE* s, int32_t flush);
void ZDF_resetIndex(ZDFSTATE* s);
// Adler-32 forms with the signature of ZDF_adler32 (deflate_adler.cpp).
using ZDF_ADLER_FN = uint32_t (*)(uint32_t adler, const uint8_t* data, uint64_t length);
uint32_t ZDF_adler32_scalar(uint32_t adler, const uint8_t* data, uint64_t length);
// The common run of a and b within sixteen bytes (16: all of them); both readable for 16 bytes.
uint32_t ZDF_runOf16_scalar(const uint8_t* a, const uint8_t* b);
// The match index's hash of the three bytes at each of count positions from bytes (readable for
// count + 24), as the coding loops take it from a table made ahead.
void ZDF_hashRun_scalar(const uint8_t* bytes, uint32_t count, uint16_t* out);
// One position's search of the full-lookahead loop over the candidates of an index entry: the
// match length (0: none of three bytes or more within reach) with the winner's position in
// *start; the window readable 16 bytes past every candidate and pos + ZDF_MAX_MATCH + 8.
uint32_t ZDF_bestMatch_scalar(const uint8_t* win, uint64_t cands, uint32_t pos, uint32_t* start);
#if defined(__SSE2__)
uint32_t ZDF_bestMatch_sse2(const uint8_t* win, uint64_t cands, uint32_t pos, uint32_t* start);
uint32_t ZDF_bestMatch_avx2(const uint8_t* win, uint64_t cands, uint32_t pos, uint32_t* start);
uint32_t ZDF_adler32_sse2(uint32_t adler, const uint8_t* data, uint64_t length);
uint32_t ZDF_runOf16_sse2(const uint8_t* a, const uint8_t* b);
void ZDF_hashRun_avx2(const uint8_t* bytes, uint32_t count, uint16_t* out);
uint32_t ZDF_adler32_avx2(uint32_t adler, const uint8_t* data, uint64_t length);
#endif

// Ages the index entries by 32 KB (positions below it become 0).
using ZDF_SLIDE_FN = void (*)(uint64_t* recent, uint32_t count);
void ZDF_slideRecent_scalar(uint64_t* recent, uint32_t count);
#if defined(__SSE2__)
void ZDF_slideRecent_sse2(uint64_t* recent, uint32_t count);
void ZDF_slideRecent_avx2(uint64_t* recent, uint32_t count);
#endif
void ZDF_fillWindow(ZDFSTATE* s);
void ZDF_flushPending(ZSTREAM* strm);
void ZDF_initBlock(ZDFSTATE* s);
void ZDF_flushBlock(ZDFSTATE* s, const uint8_t* bytes, uint64_t storedLength, bool last);
void ZDF_storedEmptyBlock(ZDFSTATE* s);
void ZDF_putByte(ZDFSTATE* s, uint8_t value);
// Code lengths of at most maxBits for n <= 288 symbols; at least two symbols get a code.
void ZDF_buildLengths(const uint32_t* freq, uint32_t n, uint32_t maxBits, uint8_t* lens);
