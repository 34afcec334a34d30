// platform/pfile.cpp: streams and descriptors over POSIX, with UTF-16 names converted to UTF-8.
#include "platform/pfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/pcodepage.h"

// Wraps stdio streams and POSIX descriptors behind one set of calls. Wide names pass through the
// converter here before fopen or open, and the temporary UTF-8 copy is freed as soon as that call
// returns. The stream functions check for a null FILE*, while the descriptor functions hand fd
// straight to the system. Reads may return fewer bytes than asked; writes finish the whole count
// or fail.
char* PF_wideNameToUtf8(const char16_t* name) {
  if (!name) return nullptr;
  size_t len = PF_strlen16(name);
  // One UTF-16 unit needs at most 3 UTF-8 bytes, and a surrogate pair needs 4 for its two units,
  // so the text and its NUL fit.
  size_t cap = len * 3 + 1;
  char* out = new (std::nothrow) char[cap];
  if (!out) return nullptr;
  size_t n = 0;
  if (PF_utf16ToUtf8(name, len, out, cap, &n) != PF_CONV_OK) {
    delete[] out;
    return nullptr;
  }
  out[n] = 0;
  return out;
}

FILE* PF_fopen(const void* name, bool wide, const char* mode) {
  if (!name || !mode) return nullptr;
  if (!wide) return std::fopen(static_cast<const char*>(name), mode);
  char* u8 = PF_wideNameToUtf8(static_cast<const char16_t*>(name));
  if (!u8) return nullptr;
  FILE* f = std::fopen(u8, mode);
  delete[] u8;
  return f;
}

int PF_fclose(FILE* f) {
  if (!f) return -1;
  return std::fclose(f) == 0 ? 0 : -1;
}

int PF_fwrite(FILE* f, const void* data, size_t n) {
  if (!f) return -1;
  if (n == 0) return 0;
  return std::fwrite(data, 1, n, f) == n ? 0 : -1;
}

size_t PF_fread(FILE* f, void* data, size_t n) {
  if (!f || n == 0) return 0;
  return std::fread(data, 1, n, f);
}

int PF_fseek(FILE* f, int64_t offset, int whence) {
  if (!f) return -1;
  return fseeko(f, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t PF_ftell(FILE* f) {
  if (!f) return -1;
  return static_cast<int64_t>(ftello(f));
}

int64_t PF_fsize(FILE* f) {
  if (!f) return -1;
  struct stat st;
  // Buffered output must reach the file first, or st_size would miss it. EBADF from the flush is
  // tolerated.
  if (std::fflush(f) != 0 && errno != EBADF) return -1;
  if (fstat(fileno(f), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

static int openName(const void* name, bool wide, int flags) {
  if (!name) return -1;
  // The mode 0666, reduced by the umask, matters only when O_CREAT makes the file.
  if (!wide) return ::open(static_cast<const char*>(name), flags | O_CLOEXEC, 0666);
  char* u8 = PF_wideNameToUtf8(static_cast<const char16_t*>(name));
  if (!u8) return -1;
  int fd = ::open(u8, flags | O_CLOEXEC, 0666);
  delete[] u8;
  return fd;
}

int PF_openRead(const void* name, bool wide) { return openName(name, wide, O_RDONLY); }
int PF_openWrite(const void* name, bool wide) {
  return openName(name, wide, O_WRONLY | O_CREAT | O_TRUNC);
}

int64_t PF_read(int fd, void* data, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, data, n);
    if (r >= 0) return r;
    // Only an interrupted read is retried; a short count is returned as it is.
    if (errno != EINTR) return -1;
  }
}

int64_t PF_write(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    // write may accept only part of the buffer, so the loop goes on from done. After an error the
    // earlier pieces stay written.
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  return static_cast<int64_t>(done);
}

int64_t PF_seek(int fd, int64_t offset, int whence) {
  off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t PF_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int PF_close(int fd) { return ::close(fd) == 0 ? 0 : -1; }
