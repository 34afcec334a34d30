// platform/pprocess.h: facts about the running process that the library asks of the system.
#pragma once
#include <cstddef>

// The full path of the running executable, NUL-terminated, into out (at most cap bytes with the
// NUL). Returns the path's length, or -1 when it cannot be had or does not fit.
long PF_executablePath(char* out, size_t cap);
