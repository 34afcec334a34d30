// platform/pcodepage.cpp: strict UTF-8 <-> UTF-16 conversion (no replacement characters).
#include "platform/pcodepage.h"

// Converts strings between UTF-16 and UTF-8 one code point at a time. Toward UTF-8, surrogate
// pairs are joined in the loop and put8 encodes the result; toward UTF-16, decode8 checks a whole
// sequence and the loop splits values above 0xFFFF into a pair. Both directions stop at the first
// malformed character or full buffer, leaving *outLen at 0 although out may already hold a
// converted prefix.
size_t PF_strlen16(const char16_t* s) {
  size_t n = 0;
  if (!s) return 0;
  while (s[n]) ++n;
  return n;
}

// Builds the sequence in buf first, so a character that does not fit leaves out and *n untouched.
// cap - *n cannot wrap, because *n never passes cap.
static bool put8(char* out, size_t cap, size_t* n, uint32_t cp) {
  uint8_t buf[4];
  size_t len;
  if (cp < 0x80) {
    buf[0] = static_cast<uint8_t>(cp);
    len = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    buf[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    len = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    buf[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    len = 3;
  } else {
    buf[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    buf[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    len = 4;
  }
  if (cap - *n < len) return false;
  for (size_t i = 0; i < len; ++i) out[(*n)++] = static_cast<char>(buf[i]);
  return true;
}

int PF_utf16ToUtf8(const char16_t* in, size_t inLen, char* out, size_t cap, size_t* outLen) {
  size_t n = 0;
  if (outLen) *outLen = 0;
  if (!in || !out) return PF_CONV_INVALID;
  for (size_t i = 0; i < inLen; ++i) {
    uint32_t u = in[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= inLen || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return PF_CONV_INVALID;
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return PF_CONV_INVALID;
    }
    if (!put8(out, cap, &n, u)) return PF_CONV_FULL;
  }
  // An exact fit succeeds without a terminator, so a caller that needs one must leave a spare
  // unit.
  if (n < cap) out[n] = 0;
  if (outLen) *outLen = n;
  return PF_CONV_OK;
}

// Decodes one UTF-8 sequence at in[i]; rejects overlong forms, surrogates and values past U+10FFFF.
static int decode8(const uint8_t* in, size_t len, size_t* i, uint32_t* cp) {
  uint8_t b = in[*i];
  size_t extra;
  uint32_t v, min;
  if (b < 0x80) {
    *cp = b;
    ++*i;
    return 0;
  }
  // min is the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is
  // refused as overlong.
  if ((b & 0xE0) == 0xC0) { extra = 1; v = b & 0x1F; min = 0x80; }
  else if ((b & 0xF0) == 0xE0) { extra = 2; v = b & 0x0F; min = 0x800; }
  else if ((b & 0xF8) == 0xF0) { extra = 3; v = b & 0x07; min = 0x10000; }
  else return -1;
  // The sequence takes extra + 1 bytes; with fewer left, the input ends inside a character.
  if (len - *i <= extra) return -1;
  for (size_t k = 1; k <= extra; ++k) {
    uint8_t c = in[*i + k];
    if ((c & 0xC0) != 0x80) return -1;
    v = (v << 6) | (c & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
  *i += extra + 1;
  *cp = v;
  return 0;
}

int PF_utf8ToUtf16(const char* in, size_t inLen, char16_t* out, size_t cap, size_t* outLen) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(in);
  size_t n = 0, i = 0;
  if (outLen) *outLen = 0;
  if (!in || !out) return PF_CONV_INVALID;
  while (i < inLen) {
    uint32_t cp;
    if (decode8(s, inLen, &i, &cp) != 0) return PF_CONV_INVALID;
    if (cp >= 0x10000) {
      if (cap - n < 2) return PF_CONV_FULL;
      cp -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      if (cap - n < 1) return PF_CONV_FULL;
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  if (n < cap) out[n] = 0;
  if (outLen) *outLen = n;
  return PF_CONV_OK;
}
