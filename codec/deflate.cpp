// codec/deflate.cpp: the stream calls of the deflate encoder (set-up, the deflate call with its
// flush modes, end), the zlib framing (header 78 01, Adler-32 trailer) and the allocation
// callbacks. The match stage (deflate_match.cpp) and the block stage (deflate_blocks.cpp) do
// the compression; this file moves bytes between them and the caller's windows.
//
// Stream status: 42 after ZDF_init -> 113 once the header is queued -> 666 once the last block
// is coded under ZDF_FINISH; the trailer follows, and then every ZDF_FINISH call answers
// ZDF_STREAM_END. ZDF_end frees everything from any status (ZDF_DATA_ERROR from 113).
//
// Output goes through the pending buffer: a block is coded there whole and copied out as room
// allows; the level function is entered only with pending output drained.
//
// A stream made with the library's own allocation callbacks hands its state and buffers to the
// next such stream when it ends (one set kept for the process, about 520 KB): buffers this large
// come from the system as untouched pages each time, and faulting them in (about 130 pages) cost
// more than coding a stream of a few kilobytes, the PDF writer's usual piece. Streams with the
// caller's callbacks allocate and free through them as before.
#include "codec/deflate.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/deflate_state.h"

// The level's tuning numbers and function. One level only; the candidates per position are fixed
// by the match index (ZDF_CANDIDATES), the indexing inside matches by ZDF_INSERT_LIMIT. Measured
// on text, a bilevel page and grey and colour rows: a nice length of 32 with insertion up to 8
// gains up to 4 % for about a fifth of the speed.
namespace {
struct ZDFLEVEL {
  int32_t level;
  uint32_t niceLength;   // a match this long ends the search (more: smaller, slower)
  int32_t (*compress)(ZDFSTATE* s, int32_t flush);
};
constexpr ZDFLEVEL ZDF_LEVELS[] = {
    {1, ZDF_NICE_LENGTH, ZDF_compressFast},
};
}  // namespace

void* ZDF_zalloc(void*, uint32_t items, uint32_t size) {
  const uint64_t bytes = static_cast<uint64_t>(items) * size;
  return bytes ? std::malloc(bytes) : nullptr;
}

void* ZDF_zcalloc(void*, uint32_t items, uint32_t size) {
  if (!items || !size) return nullptr;
  return std::calloc(items, size);
}

void ZDF_zfree(void*, void* block) { std::free(block); }

// Buffers of a state, in the order they are allocated; all through the stream's callbacks.
static void freeBuffers(ZDF_FREEFN zfree, void* opaque, ZDFSTATE* s) {
  void* blocks[] = {s->window, s->recent, s->syms, s->pending};
  for (void* b : blocks) {
    if (b) zfree(opaque, b);
  }
}

// The kept state (nullptr: none). Taken with an exchange, so two streams never share it.
namespace {
struct ZDFSPARE {
  std::atomic<ZDFSTATE*> state{nullptr};
  ~ZDFSPARE() {
    ZDFSTATE* s = state.exchange(nullptr, std::memory_order_acquire);
    if (!s) return;
    freeBuffers(ZDF_zfree, nullptr, s);
    delete s;
  }
};
ZDFSPARE spare;
}  // namespace

// Both library callbacks allocate with malloc or calloc and free with free: their buffers may go
// from one stream to the next.
static bool ownCallbacks(const ZSTREAM* strm) {
  return (strm->zalloc == ZDF_zcalloc || strm->zalloc == ZDF_zalloc) && strm->zfree == ZDF_zfree;
}

// The kept state for a stream with the library's callbacks, every field but the buffers as new
// (resetState then clears what the encoder reads before it writes: the window and the index).
static ZDFSTATE* takeSpare(ZSTREAM* strm) {
  if (!ownCallbacks(strm)) return nullptr;
  ZDFSTATE* s = spare.state.exchange(nullptr, std::memory_order_acquire);
  if (!s) return nullptr;
  uint8_t* const window = s->window;
  uint64_t* const recent = s->recent;
  uint32_t* const syms = s->syms;
  uint8_t* const pending = s->pending;
  *s = ZDFSTATE();
  s->window = window;
  s->recent = recent;
  s->syms = syms;
  s->pending = pending;
  return s;
}

// Keeps the state for the next stream when none is kept; answers false when the caller frees it.
static bool keepSpare(const ZSTREAM* strm, ZDFSTATE* s) {
  if (!ownCallbacks(strm)) return false;
  ZDFSTATE* none = nullptr;
  return spare.state.compare_exchange_strong(none, s, std::memory_order_release, std::memory_order_relaxed);
}

static bool allocBuffers(ZSTREAM* strm, ZDFSTATE* s) {
  s->window = static_cast<uint8_t*>(strm->zalloc(strm->opaque, ZDF_WINDOW_ALLOC_BYTES, 1));
  s->recent = static_cast<uint64_t*>(strm->zalloc(strm->opaque, ZDF_HASH_SIZE, sizeof(uint64_t)));
  s->syms = static_cast<uint32_t*>(strm->zalloc(strm->opaque, ZDF_SYM_ENTRIES, sizeof(uint32_t)));
  s->pending = static_cast<uint8_t*>(
      strm->zalloc(strm->opaque, ZDF_PENDING_BYTES + ZDF_PENDING_SLACK_BYTES, 1));
  return s->window && s->recent && s->syms && s->pending;
}

static void resetState(ZSTREAM* strm, ZDFSTATE* s) {
  strm->total_in = strm->total_out = 0;
  strm->data_type = 2;
  strm->adler = 1;
  s->pendingOut = s->pendingLen = 0;
  s->status = ZDF_STATUS_INIT;
  s->wrap = 0;
  s->lastFlush = -2;
  s->bitBuf = 0;
  s->bitCount = 0;
  ZDF_initBlock(s);
  const ZDFLEVEL& lv = ZDF_LEVELS[0];
  s->level = lv.level;
  s->strategy = 0;
  s->maxMatch = ZDF_MAX_MATCH;
  s->niceLength = lv.niceLength;
  s->strstart = 0;
  s->blockStart = 0;
  s->lookahead = 0;
  s->matchStart = 0;
  s->form = 0;
  // Bytes past the data are read by word-wide compares; zeroing keeps the output deterministic.
  std::memset(s->window, 0, ZDF_WINDOW_ALLOC_BYTES);
  ZDF_resetIndex(s);
}

int32_t ZDF_init(ZSTREAM* strm) {
  if (!strm) return ZDF_STREAM_ERROR;
  if (!strm->zalloc) {
    strm->zalloc = ZDF_zcalloc;
    strm->opaque = nullptr;
  }
  if (!strm->zfree) strm->zfree = ZDF_zfree;
  ZDFSTATE* s = takeSpare(strm);
  if (s) {
    s->strm = strm;
  } else {
    s = new (std::nothrow) ZDFSTATE();
    if (!s) return ZDF_MEM_ERROR;
    s->strm = strm;
    if (!allocBuffers(strm, s)) {
      freeBuffers(strm->zfree, strm->opaque, s);
      delete s;
      return ZDF_MEM_ERROR;
    }
  }
  strm->state = s;
  resetState(strm, s);
  return ZDF_OK;
}

void ZDF_flushPending(ZSTREAM* strm) {
  ZDFSTATE* s = strm->state;
  uint32_t n = s->pendingLen - s->pendingOut;
  if (n > strm->avail_out) n = strm->avail_out;
  if (n == 0) return;
  std::memcpy(strm->next_out, s->pending + s->pendingOut, n);
  strm->next_out += n;
  strm->avail_out -= n;
  strm->total_out += n;
  s->pendingOut += n;
  if (s->pendingOut == s->pendingLen) s->pendingOut = s->pendingLen = 0;
}

static uint32_t pendingBytes(const ZDFSTATE* s) { return s->pendingLen - s->pendingOut; }

static bool validState(const ZSTREAM* strm) {
  const ZDFSTATE* s = strm->state;
  if (!s || s->strm != strm) return false;
  return s->status == ZDF_STATUS_INIT || s->status == ZDF_STATUS_BUSY || s->status == ZDF_STATUS_FINISH;
}

// Runs the level function and, for flushes 1 to 3, closes the output at a byte boundary.
// Answers -1 when the call is complete and the caller returns ZDF_OK, else 0 to go on.
static int32_t runLevel(ZSTREAM* strm, ZDFSTATE* s, int32_t flush) {
  const int32_t bstate = ZDF_LEVELS[0].compress(s, flush);
  if (bstate == ZDF_FINISH_STARTED || bstate == ZDF_FINISH_DONE) s->status = ZDF_STATUS_FINISH;
  if (bstate == ZDF_NEED_MORE || bstate == ZDF_FINISH_STARTED) {
    if (strm->avail_out == 0) s->lastFlush = -1;
    return -1;
  }
  if (bstate == ZDF_BLOCK_DONE && flush != ZDF_NO_FLUSH && flush != ZDF_FINISH) {
    ZDF_storedEmptyBlock(s);
    // After a full flush nothing later refers back: a reader may start decoding here.
    if (flush == ZDF_FULL_FLUSH) ZDF_resetIndex(s);
    ZDF_flushPending(strm);
    if (strm->avail_out == 0) {
      s->lastFlush = -1;
      return -1;
    }
  }
  return 0;
}

static int32_t writeTrailer(ZSTREAM* strm, ZDFSTATE* s) {
  if (s->wrap < 0) return ZDF_STREAM_END;
  const uint32_t a = strm->adler;
  ZDF_putByte(s, static_cast<uint8_t>(a >> 24));
  ZDF_putByte(s, static_cast<uint8_t>(a >> 16));
  ZDF_putByte(s, static_cast<uint8_t>(a >> 8));
  ZDF_putByte(s, static_cast<uint8_t>(a));
  ZDF_flushPending(strm);
  s->wrap = -1;
  return pendingBytes(s) ? ZDF_OK : ZDF_STREAM_END;
}

int32_t ZDF_deflate(ZSTREAM* strm, int32_t flush) {
  if (!strm || !validState(strm) || flush < ZDF_NO_FLUSH || flush > ZDF_FINISH) return ZDF_STREAM_ERROR;
  ZDFSTATE* s = strm->state;
  if (!strm->next_out || (!strm->next_in && strm->avail_in != 0)) return ZDF_STREAM_ERROR;
  if (s->status == ZDF_STATUS_FINISH && flush != ZDF_FINISH) return ZDF_STREAM_ERROR;
  // A write of nothing without a flush has nothing to do; it must not fail a writer that makes it.
  if (flush == ZDF_NO_FLUSH && strm->avail_in == 0) {
    ZDF_flushPending(strm);
    return ZDF_OK;
  }
  if (strm->avail_out == 0) return ZDF_BUF_ERROR;
  const int32_t oldFlush = s->lastFlush;
  s->lastFlush = flush;

  if (s->status == ZDF_STATUS_INIT) {
    // CMF 0x78: deflate, 32 KB window; FLG 0x01: fastest level, FCHECK so that 0x7801 % 31 == 0.
    ZDF_putByte(s, 0x78);
    ZDF_putByte(s, 0x01);
    s->status = ZDF_STATUS_BUSY;
  }
  if (pendingBytes(s)) {
    ZDF_flushPending(strm);
    if (strm->avail_out == 0) {
      s->lastFlush = -1;
      return ZDF_OK;
    }
  } else if (strm->avail_in == 0 && flush <= oldFlush && flush != ZDF_FINISH) {
    return ZDF_BUF_ERROR;
  }
  if (s->status == ZDF_STATUS_FINISH && strm->avail_in != 0) return ZDF_BUF_ERROR;

  if (strm->avail_in != 0 || s->lookahead != 0 || (flush != ZDF_NO_FLUSH && s->status != ZDF_STATUS_FINISH)) {
    if (runLevel(strm, s, flush) < 0) return ZDF_OK;
  }
  if (flush != ZDF_FINISH) return ZDF_OK;
  return writeTrailer(strm, s);
}

int32_t ZDF_end(ZSTREAM* strm) {
  if (!strm || !strm->zfree || !validState(strm)) return ZDF_STREAM_ERROR;
  ZDFSTATE* s = strm->state;
  const int32_t status = s->status;
  s->strm = nullptr;
  if (!keepSpare(strm, s)) {
    freeBuffers(strm->zfree, strm->opaque, s);
    delete s;
  }
  strm->state = nullptr;
  return status == ZDF_STATUS_BUSY ? ZDF_DATA_ERROR : ZDF_OK;
}
