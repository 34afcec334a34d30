// examples/moxconv/files.h: the files around a run of the example host: the output written under
// a temporary name beside its final one (renamed only when the whole run succeeded, removed
// otherwise, also when the run is interrupted), the check that the output is no input, and the
// module folder found from moxconv's own place.
#pragma once
#include <string>

// The temporary file of one output. The name keeps the output's extension, which chooses the
// library's output kind.
struct TempOutput {
  std::string finalPath;  // the output as named (its target when it is a symbolic link)
  std::string path;       // the temporary file, "" when none is open
};

// Creates the temporary file beside `output` (mode of an existing output, else 0666 less the
// umask) and arranges for its removal on SIGINT, SIGTERM and SIGHUP; false with *error.
bool createTempOutput(const char* output, TempOutput* out, std::string* error);
// Renames the temporary file over the final one; false with *error (the temporary is removed).
bool commitTempOutput(TempOutput* out, std::string* error);
// Removes the temporary file; the final one is left as it was.
void discardTempOutput(TempOutput* out);

// True when both names exist and are the same file.
bool sameFile(const char* a, const char* b);
// The folder of the run-time modules for a moxconv that runs from the build tree (its modules/)
// or from an installed tree (lib/moxcv2/ beside bin/), with a trailing '/'; "" when neither
// exists, and the library then looks beside moxconv itself.
std::string findModuleFolder();
