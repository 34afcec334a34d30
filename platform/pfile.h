// platform/pfile.h: files for the library, the stand-in for the system file services.
// Names are UTF-8 byte strings, or UTF-16 when `wide` is set (converted strictly to UTF-8).
// Two forms: buffered streams (FILE*, for the sink and the readers of the pipeline) and plain
// descriptors (for the JPEG codec's byte stream). Offsets are 64-bit throughout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens a stream; mode as fopen's ("wb", "rb"). Null on failure or an unconvertible name.
FILE* PF_fopen(const void* name, bool wide, const char* mode);
// Closes a stream; -1 when the close (the final flush) failed, else 0.
int PF_fclose(FILE* f);
// Writes exactly n bytes or fails: 0 or -1.
int PF_fwrite(FILE* f, const void* data, size_t n);
// Reads up to n bytes; returns the count read.
size_t PF_fread(FILE* f, void* data, size_t n);
int PF_fseek(FILE* f, int64_t offset, int whence);
int64_t PF_ftell(FILE* f);
// Size of an open stream (its position is kept); -1 on failure.
int64_t PF_fsize(FILE* f);

// Descriptor form. open returns -1 on failure.
int PF_openRead(const void* name, bool wide);
int PF_openWrite(const void* name, bool wide);  // created or truncated
int64_t PF_read(int fd, void* data, size_t n);   // count read, 0 at the end, -1 on error
int64_t PF_write(int fd, const void* data, size_t n);  // count written (all of it) or -1
int64_t PF_seek(int fd, int64_t offset, int whence);   // new position or -1
int64_t PF_size(int fd);
int PF_close(int fd);

// A UTF-8 copy of a UTF-16 name in a heap buffer that the caller frees with delete[]; null when
// the name does not convert.
char* PF_wideNameToUtf8(const char16_t* name);
