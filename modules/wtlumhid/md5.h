// modules/wtlumhid/md5.h: MD5 (RFC 1321), the digest the Standard security handler is built on.
#pragma once
#include <cstddef>
#include <cstdint>

struct MD5_CTX {
  uint32_t state[4];
  uint64_t bytes;
  uint8_t buffer[64];
};

void MD5_init(MD5_CTX* c);
void MD5_update(MD5_CTX* c, const void* data, size_t n);
void MD5_final(MD5_CTX* c, uint8_t digest[16]);
void MD5_digest(const void* data, size_t n, uint8_t digest[16]);
