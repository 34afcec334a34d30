// modules/wtlumhid/rc4.cpp: RC4 key schedule and keystream.
#include "modules/wtlumhid/rc4.h"

// Shuffles a 256-byte table by the key, then XORs data with bytes drawn from it. RC4_setKey must
// run first; RC4_crypt saves i and j, so later pieces continue the keystream.
void RC4_setKey(RC4_STATE* st, const uint8_t* key, size_t keyLen) {
  for (int k = 0; k < 256; ++k) st->s[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    // keyLen must not be 0; a short key repeats, so with 5 bytes k = 7 takes key[2].
    j = static_cast<uint8_t>(j + st->s[k] + key[static_cast<size_t>(k) % keyLen]);
    uint8_t t = st->s[k];
    st->s[k] = st->s[j];
    st->s[j] = t;
  }
  st->i = st->j = 0;
}

void RC4_crypt(RC4_STATE* st, const uint8_t* in, uint8_t* out, size_t n) {
  uint8_t i = st->i, j = st->j;
  for (size_t k = 0; k < n; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + st->s[i]);
    uint8_t t = st->s[i];
    st->s[i] = st->s[j];
    st->s[j] = t;
    out[k] = in[k] ^ st->s[static_cast<uint8_t>(st->s[i] + st->s[j])];
  }
  st->i = i;
  st->j = j;
}
