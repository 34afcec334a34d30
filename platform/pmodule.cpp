// platform/pmodule.cpp: dlopen/dlsym/dlclose behind the library's module calls.
#include "platform/pmodule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

// Turns a folder and a module name into a path, loads it through dlopen, and extracts folders from
// paths. PF_modulePath recognises the .dll ending in any letter case and measures the full result
// before copying, so it fails rather than cut the path. PF_folderOfPath keeps the last slash, so
// its result can serve directly as the folder argument.
int PF_modulePath(const char* folder, const char* name, char* out, size_t cap) {
  if (!name || !out || cap == 0) return -1;
  out[0] = 0;
  size_t fl = folder ? std::strlen(folder) : 0;
  size_t nl = std::strlen(name);
  bool dll = nl >= 4 && strcasecmp(name + nl - 4, ".dll") == 0;
  size_t base = dll ? nl - 4 : nl;
  bool sep = fl > 0 && folder[fl - 1] != '/';
  // Example: folder "/opt/x" and name "Codec.DLL" give 6 + 1 + 5 + 3 = 15 characters,
  // "/opt/x/Codec.so", so cap must be at least 16.
  size_t total = fl + (sep ? 1 : 0) + base + (dll ? 3 : 0);
  if (total + 1 > cap) return -1;
  size_t n = 0;
  if (fl) std::memcpy(out, folder, fl), n = fl;
  if (sep) out[n++] = '/';
  std::memcpy(out + n, name, base);
  n += base;
  if (dll) std::memcpy(out + n, ".so", 3), n += 3;
  out[n] = 0;
  return 0;
}

void* PF_loadModule(const char* folder, const char* name) {
  char path[4096];
  if (PF_modulePath(folder, name, path, sizeof path) != 0) return nullptr;
  // With a folder the path holds a '/', so dlopen takes it as a path and never searches.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* PF_moduleSymbol(void* module, const char* entry) {
  if (!module || !entry) return nullptr;
  return dlsym(module, entry);
}

void PF_unloadModule(void* module) {
  if (module) dlclose(module);
}

int PF_folderOfPath(const char* path, char* out, size_t cap) {
  if (!path || !out || cap == 0) return -1;
  const char* slash = std::strrchr(path, '/');
  size_t n = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  if (n + 1 > cap) return -1;
  std::memcpy(out, path, n);
  out[n] = 0;
  return 0;
}

int PF_hostFolder(char* out, size_t cap) {
  char exe[4096];
  if (!out || cap == 0) return -1;
  out[0] = 0;
  // readlink writes no NUL, so one byte of exe is held back for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  exe[n] = 0;
  return PF_folderOfPath(exe, out, cap);
}
