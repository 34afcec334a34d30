// modules/wtlumhid/rc4.h: the RC4 stream cipher (key schedule, then the keystream XORed in).
#pragma once
#include <cstddef>
#include <cstdint>

struct RC4_STATE {
  uint8_t s[256];
  uint8_t i, j;
};

void RC4_setKey(RC4_STATE* st, const uint8_t* key, size_t keyLen);
// Continues the keystream: in and out may be the same buffer.
void RC4_crypt(RC4_STATE* st, const uint8_t* in, uint8_t* out, size_t n);
