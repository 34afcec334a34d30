// platform/ptime.h: time, the processor counter, CPU features and system randomness.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

int64_t PF_now();  // seconds since the epoch
// Local broken-down time and its offset from UTC in seconds (tm_gmtoff); false on failure.
bool PF_localTime(int64_t t, struct tm* out, long* utcOffsetSeconds);
bool PF_utcTime(int64_t t, struct tm* out);
// The processor's time-stamp counter (a monotonic clock where there is none).
uint64_t PF_cycleCounter();

inline constexpr uint32_t PF_CPU_SSE2 = 0x1;
inline constexpr uint32_t PF_CPU_SSSE3 = 0x2;
inline constexpr uint32_t PF_CPU_SSE41 = 0x4;
inline constexpr uint32_t PF_CPU_AVX2 = 0x8;
uint32_t PF_cpuFeatures();

// Fills n bytes from the system's random source; false when it could not.
bool PF_randomBytes(void* out, size_t n);
