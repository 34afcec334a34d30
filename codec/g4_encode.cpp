// codec/g4_encode.cpp: CCITT T.6 coding of bilevel rows; rows in, bytes to the caller's buffer.
//
//   G4_encodeImage   checks an IMGDESC and codes it
//   G4_encodeRows    the row loop: change lists, line coding, EOFB, padding
//   G4_findChanges   one row's changing elements
//   G4_codeLine      the two-dimensional coding of one row against the one above
//   G4_putRun        the run codes of horizontal mode
//
// Method. Each row becomes a list of changing elements (positions where the colour differs from
// the pixel before, the first pixel compared with white), closed by the width four times. A row
// is coded against the previous row's list, the first against an imaginary white line (a list of
// nothing but end markers). Entries at even indexes start black runs, odd ones white runs, so the
// colour of an element is the parity of its index; b1 is searched among entries of the wanted
// parity only. Every search stops at the first end marker, so no index ever passes the list's
// fourth marker, even when a0 or a2 lands on the width.
//
// Codes go straight into the caller's bytes, most significant bit first, through a 64-bit
// accumulator; every store is checked against the capacity, so the buffer is never written past
// it. After EOFB the stream is padded with zero bits to a whole byte and to an even length.
#include "codec/g4_encode.h"

#include <cstdlib>
#include <cstring>

#include "codec/g4_tables.h"

inline constexpr uint32_t G4_LIST_SLACK_ENTRIES = 20;   // room beyond the width in each list
inline constexpr uint64_t G4_MAX_LENGTH_BYTES = 0x7FFFFFFE;  // the result is an i32 length
inline constexpr int32_t G4_IMG_MEMORY = -100;
inline constexpr int32_t G4_IMG_NO_ROOM = -101;
inline constexpr int32_t G4_IMG_ARGUMENT = -104;

static void storeByte(G4_BITS* bits, uint8_t byte) {
  if (bits->used >= bits->capacity) {
    bits->full = true;
    return;
  }
  bits->out[bits->used++] = byte;
}

static void putCode(G4_BITS* bits, G4_CODE c) {
  bits->pending = (bits->pending << c.length) | c.code;
  bits->count += c.length;
  while (bits->count >= 8) {
    bits->count -= 8;
    storeByte(bits, static_cast<uint8_t>(bits->pending >> bits->count));
  }
}

// Zero bits up to the next byte boundary.
static void flushBits(G4_BITS* bits) {
  if (bits->count == 0) return;
  storeByte(bits, static_cast<uint8_t>(bits->pending << (8 - bits->count)));
  bits->count = 0;
}

void G4_putRun(uint32_t parity, uint32_t run, G4_BITS* bits) {
  const bool black = (parity & 1) != 0;
  while (run > G4_LONGEST_MAKEUP_PIXELS) {
    putCode(bits, G4_COMMON_MAKEUP[12]);
    run -= G4_LONGEST_MAKEUP_PIXELS;
  }
  if (run >= 64) {
    const uint32_t blocks = run / 64;  // 1 .. 40
    if (blocks <= 27) {
      putCode(bits, black ? G4_BLACK_MAKEUP[blocks - 1] : G4_WHITE_MAKEUP[blocks - 1]);
    } else {
      putCode(bits, G4_COMMON_MAKEUP[blocks - 28]);
    }
    run -= blocks * 64;
  }
  putCode(bits, black ? G4_BLACK_TERM[run] : G4_WHITE_TERM[run]);
}

uint32_t G4_findChanges(const uint8_t* row, uint32_t width, uint32_t* list) {
  uint32_t n = 0;
  uint32_t colour = 0;  // of the pixel before: 0 white, 1 black
  const uint32_t fullBytes = width / 8;
  uint32_t i = 0;
  while (i < fullBytes) {
    const uint8_t same = colour ? 0xFF : 0x00;
    // Long runs pass eight bytes at a time.
    if (i + 8 <= fullBytes) {
      uint64_t word;
      std::memcpy(&word, row + i, 8);
      if (word == (colour ? ~0ull : 0ull)) {
        i += 8;
        continue;
      }
    }
    uint32_t diff = static_cast<uint8_t>(row[i] ^ same);
    while (diff != 0) {
      const uint32_t lead = static_cast<uint32_t>(__builtin_clz(diff)) - 24;  // 0..7 from the MSB
      list[n++] = i * 8 + lead;
      colour ^= 1;
      diff = static_cast<uint8_t>((row[i] ^ (colour ? 0xFF : 0x00)) & (0xFFu >> lead));
    }
    ++i;
  }
  const uint32_t rest = width & 7;
  if (rest != 0) {
    const uint32_t keep = (0xFFu << (8 - rest)) & 0xFFu;  // the pixels before the width
    uint32_t diff = (row[fullBytes] ^ (colour ? 0xFF : 0x00)) & keep;
    while (diff != 0) {
      const uint32_t lead = static_cast<uint32_t>(__builtin_clz(diff)) - 24;
      list[n++] = fullBytes * 8 + lead;
      colour ^= 1;
      diff = (row[fullBytes] ^ (colour ? 0xFF : 0x00)) & keep & (0xFFu >> lead);
    }
  }
  for (int k = 0; k < 4; ++k) list[n + k] = width;
  return n;
}

// Moves index `ib` on in steps of two (keeping its colour) to the first entry right of a0, or to
// the first end marker of that parity.
static uint32_t nextRightOf(const uint32_t* reference, uint32_t ib, uint32_t a0, uint32_t width) {
  while (reference[ib] <= a0 && reference[ib] < width) ib += 2;
  return ib;
}

void G4_codeLine(const uint32_t* current, const uint32_t* reference, uint32_t width, G4_BITS* bits) {
  uint32_t a0 = 0;
  uint32_t colour = 0;  // of a0: also the parity a1 and b1 have
  uint32_t ia1 = 0;
  uint32_t ib1 = 0;  // b1 may be pixel 0 itself: a0 starts before the first pixel
  while (a0 < width) {
    const uint32_t a1 = current[ia1];
    const uint32_t b1 = reference[ib1];
    const uint32_t b2 = reference[ib1 + 1];
    if (b2 < a1) {
      putCode(bits, G4_PASS);
      a0 = b2;
      ib1 += 2;
    } else if (a1 + 3 >= b1 && b1 + 3 >= a1) {
      putCode(bits, G4_VERTICAL[a1 + 3 - b1]);
      a0 = a1;
      colour ^= 1;
      ++ia1;
      // The wanted colour changed, so b1 is the entry just before the old one, if that lies
      // right of a0, else the next one of its parity that does.
      if (ib1 > 0 && reference[ib1 - 1] > a0) {
        --ib1;
      } else {
        ib1 = nextRightOf(reference, ib1 + 1, a0, width);
      }
    } else {
      const uint32_t a2 = current[ia1 + 1];
      putCode(bits, G4_HORIZONTAL);
      G4_putRun(colour, a1 - a0, bits);
      G4_putRun(colour ^ 1, a2 - a1, bits);
      a0 = a2;
      ia1 += 2;
      ib1 = nextRightOf(reference, ib1, a0, width);
    }
  }
}

int32_t G4_encodeRows(const uint8_t* bits, int32_t stride, uint32_t width, int32_t rows, uint16_t* out,
                      uint32_t capacityWords) {
  if (!bits || !out || width == 0 || rows < 1 || stride < 1) return G4_ERR_ARGUMENT;
  if (static_cast<uint64_t>(stride) < (static_cast<uint64_t>(width) + 7) / 8) return G4_ERR_ARGUMENT;
  uint64_t capacity = static_cast<uint64_t>(capacityWords) * 2;
  if (capacity > G4_MAX_LENGTH_BYTES) capacity = G4_MAX_LENGTH_BYTES;

  const uint64_t listEntries = static_cast<uint64_t>(width) + G4_LIST_SLACK_ENTRIES;
  uint32_t* work = static_cast<uint32_t*>(std::malloc(listEntries * 2 * sizeof(uint32_t)));
  if (!work) return G4_ERR_WORK;
  uint32_t* lists[2] = {work, work + listEntries};
  for (int k = 0; k < 4; ++k) lists[1][k] = width;  // the imaginary white line

  G4_BITS w{reinterpret_cast<uint8_t*>(out), capacity, 0, 0, 0, false};
  for (int32_t r = 0; r < rows && !w.full; ++r) {
    uint32_t* current = lists[r & 1];
    const uint32_t* reference = lists[(r & 1) ^ 1];
    G4_findChanges(bits + static_cast<uint64_t>(r) * static_cast<uint64_t>(stride), width, current);
    G4_codeLine(current, reference, width, &w);
  }
  std::free(work);
  putCode(&w, G4_EOL);
  putCode(&w, G4_EOL);
  flushBits(&w);
  if (w.used & 1) storeByte(&w, 0);
  if (w.full) return G4_ERR_NO_ROOM;
  return static_cast<int32_t>(w.used);
}

// Format 33 and the variants that differ only in bits the coder does not look at.
static bool isOneBitFormat(uint32_t format) {
  uint32_t f = format & 0x7FFFu & ~(0x20u | 0x200u | 0x400u | 0x800u);
  if (f & 0x100u) return (f & ~(0x40u | 0x80u)) == 0x101u;
  return f == 0x01u;
}

int32_t G4_encodeImage(const IMGDESC* image, uint8_t* out, uint64_t capacity, uint64_t* length) {
  if (length) *length = 0;
  if (!image || !length || !isOneBitFormat(image->format)) return G4_IMG_ARGUMENT;
  if (!image->pixels || image->width == 0 || image->height == 0 || image->height > 0x7FFFFFFFu) {
    return G4_IMG_ARGUMENT;
  }
  if (!out || (reinterpret_cast<uintptr_t>(out) & 1) || capacity < 2) return G4_IMG_ARGUMENT;
  if (image->stride < 1 ||
      static_cast<uint64_t>(image->stride) < (static_cast<uint64_t>(image->width) + 7) / 8) {
    return G4_IMG_ARGUMENT;
  }
  const uint64_t words = capacity / 2 > 0xFFFFFFFFu ? 0xFFFFFFFFu : capacity / 2;
  const int32_t r = G4_encodeRows(static_cast<const uint8_t*>(image->pixels), image->stride, image->width,
                                  static_cast<int32_t>(image->height), reinterpret_cast<uint16_t*>(out),
                                  static_cast<uint32_t>(words));
  if (r >= 0) {
    *length = static_cast<uint64_t>(r);
    return 0;
  }
  if (r == G4_ERR_NO_ROOM) return G4_IMG_NO_ROOM;
  if (r == G4_ERR_WORK) return G4_IMG_MEMORY;
  return G4_IMG_ARGUMENT;
}
