// platform/pstack.cpp: the thread's stack bounds from the POSIX thread attributes.
#include "platform/pstack.h"

#include <pthread.h>

// Asks pthreads for the calling thread's attributes and turns base and size into a half-open
// address range. Both outputs are zeroed first, so they read 0 when the query fails.
bool PF_threadStackRange(uintptr_t* low, uintptr_t* high) {
  if (low) *low = 0;
  if (high) *high = 0;
  if (!low || !high) return false;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* base = nullptr;
  size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &base, &size);
  // Destroyed before rc is tested, so no return path leaks it.
  pthread_attr_destroy(&attr);
  if (rc != 0 || !base || size == 0) return false;
  *low = reinterpret_cast<uintptr_t>(base);
  *high = *low + size;
  return *high > *low;
}
