// modules/wtlumhid/stdsec.cpp: key derivation and the /O and /U values of the Standard
// security handler (revisions 2 and 3).
#include "modules/wtlumhid/stdsec.h"

#include <string.h>

#include <cstring>

#include "modules/wtlumhid/md5.h"
#include "modules/wtlumhid/rc4.h"

// Derives the password-based values of an encrypted PDF and its RC4 keys. SEC_computeO comes
// first, because SEC_fileKey hashes its O; the file key then feeds SEC_computeU and SEC_objectKey.
// keyBytes may be at most 16, the size of a digest, and the same revision and keyBytes must go
// through the whole chain.
static const uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41,
                                     0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                     0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
                                     0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

void SEC_padPassword(const char* password, uint8_t out[32]) {
  // A 3-byte password is followed by the first 29 padding bytes; one of 32 bytes or more is cut
  // and gets none.
  size_t n = password ? strnlen(password, SEC_PASSWORD_MAX_BYTES) : 0;
  std::memcpy(out, password, n);
  std::memcpy(out + n, kPadding, 32 - n);
}

static void rc4Once(const uint8_t* key, size_t keyLen, uint8_t* buf, size_t n) {
  RC4_STATE st;
  RC4_setKey(&st, key, keyLen);
  RC4_crypt(&st, buf, buf, n);
  // A plain memset of a local about to die could be optimised away.
  explicit_bzero(&st, sizeof st);
}

// Revision 3 runs RC4 19 more times, each with the key XORed by the round number.
static void rc4Rounds(const uint8_t* key, size_t keyLen, uint8_t* buf, size_t n) {
  uint8_t k[16];
  for (int round = 1; round <= 19; ++round) {
    // Each round starts from the original key, not the previous round's; the caller has already
    // done the run with the plain key.
    for (size_t i = 0; i < keyLen; ++i) k[i] = static_cast<uint8_t>(key[i] ^ round);
    rc4Once(k, keyLen, buf, n);
  }
  explicit_bzero(k, sizeof k);
}

void SEC_computeO(const char* owner, const char* user, int revision, size_t keyBytes,
                  uint8_t O[32]) {
  uint8_t pad[32], digest[16];
  SEC_padPassword(owner && owner[0] ? owner : user, pad);
  MD5_digest(pad, 32, digest);
  // Input and output may share the array because MD5_final writes the digest only after the input
  // is consumed.
  if (revision >= 3)
    for (int i = 0; i < 50; ++i) MD5_digest(digest, keyBytes, digest);
  // O holds the user password encrypted under the owner's key, so the owner password can recover
  // it.
  SEC_padPassword(user, O);
  rc4Once(digest, keyBytes, O, 32);
  if (revision >= 3) rc4Rounds(digest, keyBytes, O, 32);
  explicit_bzero(pad, sizeof pad);
  explicit_bzero(digest, sizeof digest);
}

void SEC_fileKey(const char* user, const uint8_t O[32], int32_t permissions, const uint8_t id[16],
                 int revision, size_t keyBytes, uint8_t key[16]) {
  uint8_t pad[32], digest[16], p[4];
  uint32_t pu = static_cast<uint32_t>(permissions);
  // Low byte first on every platform: -4 becomes FC FF FF FF.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(pu >> (8 * i));
  SEC_padPassword(user, pad);
  MD5_CTX c;
  MD5_init(&c);
  // The order of these four pieces is part of the format; another order gives a key that readers
  // cannot derive.
  MD5_update(&c, pad, 32);
  MD5_update(&c, O, 32);
  MD5_update(&c, p, 4);
  MD5_update(&c, id, 16);
  MD5_final(&c, digest);
  if (revision >= 3)
    for (int i = 0; i < 50; ++i) MD5_digest(digest, keyBytes, digest);
  // With 5 key bytes the other 11 stay zero.
  std::memset(key, 0, 16);
  std::memcpy(key, digest, keyBytes);
  explicit_bzero(pad, sizeof pad);
  explicit_bzero(digest, sizeof digest);
}

void SEC_computeU(const uint8_t key[16], size_t keyBytes, int revision, const uint8_t id[16],
                  uint8_t U[32]) {
  if (revision < 3) {
    std::memcpy(U, kPadding, 32);
    rc4Once(key, keyBytes, U, 32);
    return;
  }
  MD5_CTX c;
  MD5_init(&c);
  MD5_update(&c, kPadding, 32);
  MD5_update(&c, id, 16);
  // The digest fills only the first half of U, which is then encrypted in place.
  MD5_final(&c, U);
  rc4Once(key, keyBytes, U, 16);
  rc4Rounds(key, keyBytes, U, 16);
  // Readers compare only the first 16 bytes; the rest is fixed padding.
  std::memcpy(U + 16, kPadding, 16);
}

size_t SEC_objectKey(const uint8_t key[16], size_t keyBytes, uint32_t object, uint32_t generation,
                     uint8_t out[16]) {
  // Low bytes first: object 258, generation 0 gives 02 01 00 00 00.
  uint8_t tail[5] = {static_cast<uint8_t>(object), static_cast<uint8_t>(object >> 8),
                     static_cast<uint8_t>(object >> 16), static_cast<uint8_t>(generation),
                     static_cast<uint8_t>(generation >> 8)};
  MD5_CTX c;
  MD5_init(&c);
  MD5_update(&c, key, keyBytes);
  MD5_update(&c, tail, 5);
  MD5_final(&c, out);
  // All 16 bytes of out are written, but only this many form the key: 10 for a 5-byte file key, 16
  // for a 16-byte one.
  return keyBytes + 5 < 16 ? keyBytes + 5 : 16;
}

size_t SEC_escapeLiteral(const uint8_t* in, size_t n, char* out, size_t cap) {
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    const char* esc = nullptr;
    if (b == '(') esc = "\\(";
    else if (b == ')') esc = "\\)";
    else if (b == '\\') esc = "\\\\";
    else if (b == '\r') esc = "\\r";
    else if (b == '\n') esc = "\\n";
    size_t need = esc ? 2 : 1;
    // k never exceeds cap, so the subtraction cannot wrap. On failure out may already hold a part;
    // empty input also returns 0, and no terminator is written.
    if (cap - k < need) return 0;
    if (esc) {
      out[k++] = esc[0];
      out[k++] = esc[1];
    } else {
      out[k++] = static_cast<char>(b);
    }
  }
  return k;
}
