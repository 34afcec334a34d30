// modules/wtlumhid/md5.cpp: MD5 written from RFC 1321's description (rounds of 16 steps with the
// sine-derived constants, little-endian words, length in bits appended).
#include "modules/wtlumhid/md5.h"

#include <cmath>
#include <cstring>

namespace {

// Hashes a byte stream in 64-byte blocks. MD5_init sets the starting state, MD5_update takes
// pieces of whatever size and passes full blocks to block(), and MD5_final pads, writes the digest
// and zeroes the context, so MD5_init must run again before reuse. A partial block waits in the
// buffer, where bytes & 63 is its fill.
constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// T[i] = floor(2^32 * |sin(i + 1)|), as the RFC defines the table.
struct SineTable {
  uint32_t t[64];
  SineTable() {
    for (int i = 0; i < 64; ++i)
      t[i] = static_cast<uint32_t>(std::floor(4294967296.0 * std::fabs(std::sin(i + 1.0))));
  }
};
// The constructor may fill this table only at start-up, so static initialisers in other files must
// not hash.
const SineTable kSine;

inline uint32_t rotl(uint32_t x, uint32_t s) { return (x << s) | (x >> (32 - s)); }

void block(uint32_t st[4], const uint8_t* p) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = static_cast<uint32_t>(p[4 * i]) | (static_cast<uint32_t>(p[4 * i + 1]) << 8) |
           (static_cast<uint32_t>(p[4 * i + 2]) << 16) | (static_cast<uint32_t>(p[4 * i + 3]) << 24);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each round reads all sixteen words once, in its own order: at i = 17, g = 86 & 15 = 6.
    if (i < 16) { f = (b & c) | (~b & d); g = i; }
    else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) & 15; }
    else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) & 15; }
    else { f = c ^ (b | ~d); g = (7 * i) & 15; }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine.t[i] + m[g], kShift[i]);
    a = t;
  }
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
}

}  // namespace

void MD5_init(MD5_CTX* c) {
  c->state[0] = 0x67452301u;
  c->state[1] = 0xEFCDAB89u;
  c->state[2] = 0x98BADCFEu;
  c->state[3] = 0x10325476u;
  c->bytes = 0;
}

void MD5_update(MD5_CTX* c, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t have = static_cast<size_t>(c->bytes & 63);
  c->bytes += n;
  if (have) {
    // With 60 bytes waiting and n = 10, 4 complete the block and the other 6 go to the buffer's
    // start.
    size_t take = 64 - have < n ? 64 - have : n;
    std::memcpy(c->buffer + have, p, take);
    p += take;
    n -= take;
    if (have + take < 64) return;
    block(c->state, c->buffer);
  }
  for (; n >= 64; n -= 64, p += 64) block(c->state, p);
  if (n) std::memcpy(c->buffer, p, n);
}

void MD5_final(MD5_CTX* c, uint8_t digest[16]) {
  // Taken before the padding, which MD5_update also counts into bytes.
  uint64_t bits = c->bytes * 8;
  static const uint8_t pad[64] = {0x80};
  size_t have = static_cast<size_t>(c->bytes & 63);
  // Leaves 8 bytes of the last block for the length: 55 waiting bytes get 1 of padding, 60 get 60
  // and spill into another block. At least one byte goes in, so the 0x80 mark is always written.
  MD5_update(c, pad, have < 56 ? 56 - have : 120 - have);
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
  MD5_update(c, len, 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(c->state[i] >> (8 * k));
  std::memset(c, 0, sizeof *c);
}

void MD5_digest(const void* data, size_t n, uint8_t digest[16]) {
  MD5_CTX c;
  MD5_init(&c);
  MD5_update(&c, data, n);
  MD5_final(&c, digest);
}
