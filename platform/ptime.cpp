// platform/ptime.cpp: time and processor services over POSIX and the compiler's builtins.
#include "platform/ptime.h"

#include <sys/random.h>

#include <cerrno>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// Wraps the system clock, calendar conversion, processor counter, CPU feature tests and random
// source. Calendar results go into the caller's struct through localtime_r and gmtime_r, not into
// a shared static one. On processors other than x86 the feature mask is 0.
int64_t PF_now() { return static_cast<int64_t>(std::time(nullptr)); }

bool PF_localTime(int64_t t, struct tm* out, long* utcOffsetSeconds) {
  if (!out) return false;
  time_t tt = static_cast<time_t>(t);
  if (!localtime_r(&tt, out)) return false;
  if (utcOffsetSeconds) *utcOffsetSeconds = out->tm_gmtoff;
  return true;
}

bool PF_utcTime(int64_t t, struct tm* out) {
  if (!out) return false;
  time_t tt = static_cast<time_t>(t);
  return gmtime_r(&tt, out) != nullptr;
}

// The unit depends on the platform: time-stamp ticks on x86, nanoseconds elsewhere.
uint64_t PF_cycleCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

uint32_t PF_cpuFeatures() {
  uint32_t m = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) m |= PF_CPU_SSE2;
  if (__builtin_cpu_supports("ssse3")) m |= PF_CPU_SSSE3;
  if (__builtin_cpu_supports("sse4.1")) m |= PF_CPU_SSE41;
  if (__builtin_cpu_supports("avx2")) m |= PF_CPU_AVX2;
#endif
  return m;
}

bool PF_randomBytes(void* out, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked, so the loop advances until n is 0. When false
    // is returned, the front of the buffer may already be filled.
    ssize_t r = getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}
