// platform/pfmt.cpp: locale-free integer and fixed-point formatting.
#include "platform/pfmt.h"

#include <cmath>

// Formats integers and fixed-point numbers by digit arithmetic. PF_fmtUint collects digits lowest
// first and then reverses them; the signed and fixed forms put a minus sign in front and build on
// it. Results are NUL-terminated, and after -1 out may hold part of a number.
int PF_fmtUint(char* out, size_t cap, uint64_t v) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (!out || static_cast<size_t>(n) + 1 > cap) return -1;
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = 0;
  return n;
}

int PF_fmtInt(char* out, size_t cap, int64_t v) {
  if (v >= 0) return PF_fmtUint(out, cap, static_cast<uint64_t>(v));
  if (!out || cap < 2) return -1;
  out[0] = '-';
  // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude does not fit int64_t.
  int n = PF_fmtUint(out + 1, cap - 1, 0 - static_cast<uint64_t>(v));
  return n < 0 ? -1 : n + 1;
}

int PF_fmtFixed(char* out, size_t cap, double v, int decimals) {
  static const uint64_t pow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                   100000000, 1000000000};
  if (decimals < 0 || decimals > 9 || !out || !std::isfinite(v)) return -1;
  bool neg = v < 0;
  // Example: -1.25 with 1 decimal gives 12.5 + 0.5 = 13, split into 1 and 3, so "-1.3".
  double a = std::fabs(v) * static_cast<double>(pow10[decimals]) + 0.5;
  if (a >= 9.0e18) return -1;
  uint64_t scaled = static_cast<uint64_t>(a);
  if (scaled == 0) neg = false;
  uint64_t ip = scaled / pow10[decimals], fp = scaled % pow10[decimals];
  size_t n = 0;
  if (neg) {
    if (cap < 2) return -1;
    out[n++] = '-';
  }
  int w = PF_fmtUint(out + n, cap - n, ip);
  if (w < 0) return -1;
  n += static_cast<size_t>(w);
  if (decimals > 0) {
    if (n + 1 + static_cast<size_t>(decimals) + 1 > cap) return -1;
    out[n++] = '.';
    // Filling from the right keeps leading zeros: 1.05 with 2 decimals has fp = 5 and prints "05".
    for (int i = decimals - 1; i >= 0; --i) {
      out[n + static_cast<size_t>(i)] = static_cast<char>('0' + fp % 10);
      fp /= 10;
    }
    n += static_cast<size_t>(decimals);
    out[n] = 0;
  }
  return static_cast<int>(n);
}
