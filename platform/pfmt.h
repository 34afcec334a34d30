// platform/pfmt.h: number formatting that never depends on the host's locale (PDF numbers must
// read "612.00" whatever LC_NUMERIC says).
#pragma once
#include <cstddef>
#include <cstdint>

// Decimal integer; returns characters written (no NUL counted) or -1 when cap is too small.
int PF_fmtInt(char* out, size_t cap, int64_t v);
int PF_fmtUint(char* out, size_t cap, uint64_t v);
// Fixed-point with `decimals` digits (0..9), rounded half away from zero; "-0.00" never appears.
int PF_fmtFixed(char* out, size_t cap, double v, int decimals);
