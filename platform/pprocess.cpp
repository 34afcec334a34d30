// platform/pprocess.cpp: the executable's path from /proc/self/exe.
#include "platform/pprocess.h"

#include <unistd.h>

long PF_executablePath(char* out, size_t cap) {
  if (!out || cap == 0) return -1;
  out[0] = 0;
  ssize_t n = readlink("/proc/self/exe", out, cap);
  // readlink does not terminate; a result that fills the buffer may have been cut.
  if (n <= 0 || static_cast<size_t>(n) >= cap) {
    out[0] = 0;
    return -1;
  }
  out[n] = 0;
  return static_cast<long>(n);
}
