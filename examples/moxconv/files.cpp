// examples/moxconv/files.cpp: temporary output files, the same-file check and the module folder
// of the example host (see files.h).
#include "files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file of the run, for the signal handler (which may only call unlink).
char g_tempPath[PATH_MAX + 1];

// Restores the default action and raises the signal again, so the process still ends by that
// signal and its parent sees why. An empty path means there is no temporary file to remove.
void removeTempAndDie(int sig) {
  if (g_tempPath[0]) unlink(g_tempPath);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps the trailing slash so a name can be appended directly: "a/b.pdf" gives "a/", "b.pdf" gives
// "./".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

bool createTempOutput(const char* output, TempOutput* out, std::string* error) {
  *out = TempOutput{};
  struct stat st;
  const bool exists = stat(output, &st) == 0;
  mode_t mode = 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      *error = std::string(output) + ": the output exists and is not a regular file";
      return false;
    }
    if (access(output, W_OK) != 0) {
      *error = std::string(output) + ": the output exists and may not be written";
      return false;
    }
    // Links are resolved so that the later rename replaces the file a link points to, not the link
    // itself.
    char resolved[PATH_MAX];
    if (!realpath(output, resolved)) {
      *error = std::string(output) + ": " + std::strerror(errno);
      return false;
    }
    out->finalPath = resolved;
    mode = st.st_mode & 07777;
  } else {
    out->finalPath = output;
    // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives mode
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // ".NAME.XXXXXX.ext": hidden beside the output, ending with the output's extension.
  const size_t slash = out->finalPath.rfind('/');
  const std::string name = out->finalPath.substr(slash == std::string::npos ? 0 : slash + 1);
  // The last four characters serve as the suffix: "out.pdf" becomes ".out.pdf.XXXXXX.pdf". A
  // shorter name gets none.
  const std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
  std::string templ = folderOf(out->finalPath) + "." + name + ".XXXXXX" + ext;
  if (templ.size() > PATH_MAX) {
    *error = std::string(output) + ": the name is too long";
    return false;
  }
  std::strcpy(g_tempPath, templ.c_str());
  // Fills in the X's in place, so g_tempPath then holds the real name; the suffix length tells it
  // where they end.
  const int fd = mkstemps(g_tempPath, static_cast<int>(ext.size()));
  if (fd < 0) {
    *error = std::string(output) + ": no temporary file beside it: " + std::strerror(errno);
    g_tempPath[0] = 0;
    return false;
  }
  // mkstemps creates the file as 0600, and the rename would carry that mode over to the output.
  fchmod(fd, mode);
  close(fd);
  out->path = g_tempPath;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, removeTempAndDie);
  return true;
}

// The temporary file lies in the output's folder, so the rename replaces the output in one step.
// On failure the temporary file is removed and an existing output stays as it was.
bool commitTempOutput(TempOutput* out, std::string* error) {
  if (rename(out->path.c_str(), out->finalPath.c_str()) != 0) {
    *error = out->finalPath + ": " + std::strerror(errno);
    discardTempOutput(out);
    return false;
  }
  out->path.clear();
  g_tempPath[0] = 0;
  return true;
}

// Does nothing to the disk after a commit or an earlier discard, since both empty the path.
void discardTempOutput(TempOutput* out) {
  if (!out->path.empty()) unlink(out->path.c_str());
  out->path.clear();
  g_tempPath[0] = 0;
}

// Compares device and inode, so different spellings and links match; a path that does not exist
// yet matches nothing.
bool sameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string findModuleFolder() {
  char exe[PATH_MAX];
  // readlink writes no terminator, so one byte is kept back for it.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  exe[n] = 0;
  const std::string here = folderOf(exe);
  // Relative to moxconv's folder, as the build set them (the installed place first).
  for (const char* relative : {MOXCONV_INSTALLED_MODULES, MOXCONV_BUILD_MODULES}) {
    char resolved[PATH_MAX];
    const std::string folder = here + relative;
    if (isDirectory(folder) && realpath(folder.c_str(), resolved)) return std::string(resolved) + "/";
  }
  return std::string();
}
