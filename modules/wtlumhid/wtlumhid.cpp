// modules/wtlumhid/wtlumhid.cpp: the PDF security module's three entries. The writer hands in the
// passwords and gets /O, /U and the file identifier back; then every string and stream body is
// passed through the stream entry piece by piece (RC4 runs on across the pieces of one body).
//
// CRYPTPARAMS (168 bytes, in/out):
//   0 char[64]  user password in | /U as literal-string bytes out      156 u32 /U length
//   64 char[64] owner password in | /O likewise                        160 u32 /O length
//   128 u32 time, 132 u32 mode (1 RC4-40, 2 RC4-128), 136 i32 /P, 140 u8[16] file identifier out
// Crypt context (176 bytes, ours): 0 u64 pointer to the heap state below, 8 u32 magic.
#include <string.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "modules/wtlumhid/md5.h"
#include "modules/wtlumhid/rc4.h"
#include "modules/wtlumhid/stdsec.h"
#include "platform/le.h"
#include "platform/ptime.h"

#define MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kContextMagic = 0x53454331u;  // "SEC1"

struct CryptState {
  uint8_t key[16];
  size_t keyBytes;
  RC4_STATE rc4;
  bool inBody;
  uint32_t object;
  uint32_t total;
  uint32_t done;
};

CryptState* stateOf(void* ctx) {
  if (!ctx || rdLe32(static_cast<uint8_t*>(ctx) + 8) != kContextMagic) return nullptr;
  uint64_t p = rdLe64(ctx);
  return reinterpret_cast<CryptState*>(static_cast<uintptr_t>(p));
}

// Copies a NUL-terminated password of at most 32 bytes out of a 64-byte field; false otherwise.
bool takePassword(const uint8_t* field, char out[SEC_PASSWORD_MAX_BYTES + 1]) {
  size_t n = strnlen(reinterpret_cast<const char*>(field), 64);
  if (n > SEC_PASSWORD_MAX_BYTES) return false;
  std::memcpy(out, field, n);
  out[n] = 0;
  return true;
}

// The identifier only has to be unique: system randomness mixed with the time and the counter.
void makeFileId(uint32_t time, uint8_t id[16]) {
  uint8_t seed[32] = {0};
  PF_randomBytes(seed, 16);
  wrLe32(seed + 16, time);
  wrLe64(seed + 20, PF_cycleCounter());
  wrLe32(seed + 28, static_cast<uint32_t>(PF_now()));
  MD5_digest(seed, sizeof seed, id);
}

}  // namespace

MODULE_ENTRY int32_t jbkCreateEncrypt(void* cryptContext, void* params) {
  if (!cryptContext || !params) return 1;
  uint8_t* p = static_cast<uint8_t*>(params);
  const uint32_t mode = rdLe32(p + 132);
  if (mode != 1 && mode != 2) return 2;
  const int revision = mode == 1 ? 2 : 3;
  const size_t keyBytes = mode == 1 ? 5 : 16;
  char user[SEC_PASSWORD_MAX_BYTES + 1], owner[SEC_PASSWORD_MAX_BYTES + 1];
  if (!takePassword(p, user) || !takePassword(p + 64, owner)) return 3;
  const int32_t perms = static_cast<int32_t>(rdLe32(p + 136));

  CryptState* st = new (std::nothrow) CryptState();
  if (!st) return 4;
  uint8_t id[16], O[32], U[32];
  makeFileId(rdLe32(p + 128), id);
  SEC_computeO(owner, user, revision, keyBytes, O);
  SEC_fileKey(user, O, perms, id, revision, keyBytes, st->key);
  SEC_computeU(st->key, keyBytes, revision, id, U);
  st->keyBytes = keyBytes;
  explicit_bzero(user, sizeof user);
  explicit_bzero(owner, sizeof owner);

  // The password fields become the escaped values; nothing of the passwords stays behind.
  std::memset(p, 0, 128);
  size_t ul = SEC_escapeLiteral(U, 32, reinterpret_cast<char*>(p), 64);
  size_t ol = SEC_escapeLiteral(O, 32, reinterpret_cast<char*>(p + 64), 64);
  std::memcpy(p + 140, id, 16);
  wrLe32(p + 156, static_cast<uint32_t>(ul));
  wrLe32(p + 160, static_cast<uint32_t>(ol));

  std::memset(cryptContext, 0, 176);
  wrLe64(cryptContext, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(st)));
  wrLe32(static_cast<uint8_t*>(cryptContext) + 8, kContextMagic);
  return 0;
}

MODULE_ENTRY int32_t jbkStreamEncrypt(void* cryptContext, uint32_t totalLength, const uint8_t* data,
                                      uint32_t length, uint32_t objectNumber, uint32_t generation,
                                      uint8_t* out, uint32_t outCapacity) {
  CryptState* st = stateOf(cryptContext);
  if (!st || (!data && length) || (!out && length) || length > outCapacity) return -1;
  // A new body starts with a new object, a new total, or once the last body is complete.
  if (!st->inBody || st->object != objectNumber || st->total != totalLength ||
      st->done >= st->total) {
    uint8_t k[16];
    size_t kl = SEC_objectKey(st->key, st->keyBytes, objectNumber, generation, k);
    RC4_setKey(&st->rc4, k, kl);
    explicit_bzero(k, sizeof k);
    st->inBody = true;
    st->object = objectNumber;
    st->total = totalLength;
    st->done = 0;
  }
  if (length > st->total - st->done) return -1;
  RC4_crypt(&st->rc4, data, out, length);
  st->done += length;
  return static_cast<int32_t>(length);
}

MODULE_ENTRY void jbkReleaseCrypt(void* cryptContext) {
  CryptState* st = stateOf(cryptContext);
  if (st) {
    explicit_bzero(st, sizeof *st);
    delete st;
  }
  if (cryptContext) explicit_bzero(cryptContext, 176);
}
