// platform/pmodule.h: run-time modules, the stand-in for the system's library loader.
// A module named with the system's ".dll" ending is loaded as the same base name with ".so".
// A non-empty folder is always used (a '/' is put between folder and name when missing); when
// loading from it fails, the load fails: there is no fall-back to the system search path, so a
// library planted elsewhere never runs in the host. Only an empty folder loads the bare name
// through the normal search.
#pragma once
#include <cstddef>

void* PF_loadModule(const char* folder, const char* name);
void* PF_moduleSymbol(void* module, const char* entry);
void PF_unloadModule(void* module);

// The module file name for `name`: ".dll" replaced by ".so" (other names unchanged), joined to
// `folder`. 0, or -1 when it does not fit `cap` bytes with its NUL.
int PF_modulePath(const char* folder, const char* name, char* out, size_t cap);

// The folder of the running executable, with a trailing '/'; 0 or -1.
int PF_hostFolder(char* out, size_t cap);
// The folder part of `path` up to and including its last '/'; "" when it has none. 0 or -1.
int PF_folderOfPath(const char* path, char* out, size_t cap);
