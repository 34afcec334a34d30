// interface/sink.h: the output sink at the head of every output context (PDF, stored-page, text),
// and the inputs that image data is read back from. Every byte of output passes through here.
//
// OUTSINK (32 bytes): target (FILE* of an open file, or the host buffer's start; 0 = none),
// capacity (0 = the target is a file), earlier (bytes of earlier targets of this output),
// current (bytes of the current target). One output holds at most 2^31 - 1 bytes in all targets.
#pragma once
#include <cstdint>
#include <cstdio>

struct OUTSINK {
  void* target;
  uint64_t capacity;
  uint64_t earlier;
  uint64_t current;
};
static_assert(sizeof(OUTSINK) == 32);

inline constexpr uint32_t SINK_PIECE_BYTES = 1u << 20;  // largest single write call to a file
inline constexpr uint64_t SINK_MAX_OUTPUT_BYTES = 0x7FFFFFFFu;

inline constexpr int32_t SINK_ERR_ARGUMENT = -1901;  // no sink, no target given
inline constexpr int32_t SINK_ERR_FILE = -1903;      // open, write, seek or close failed
inline constexpr int32_t SINK_ERR_FULL = -1904;      // memory target full
inline constexpr int32_t SINK_ERR_BUSY = -1907;      // target already set
inline constexpr int32_t SINK_ERR_NO_TARGET = -1908;
inline constexpr int32_t SINK_ERR_TOO_LARGE = -1911;

// flags bit 0: the file name is UTF-16. capacity 0: pathOrBuffer names a file ("wb").
int32_t SINK_setTarget(OUTSINK* sink, const void* pathOrBuffer, uint64_t capacity, uint8_t flags);
int32_t SINK_write(OUTSINK* sink, const void* data, int32_t length);
// Rewrites bytes already written to the current target at `offset` (the stored-page head and
// chain); the counters do not change. -1908 without a target, -1901 outside what was written.
int32_t SINK_writeAt(OUTSINK* sink, uint64_t offset, const void* data, uint32_t length);
// Closes the target and clears the whole sink; *written := the current target's bytes.
int32_t SINK_close(OUTSINK* sink, uint64_t* written);
// Ends the current target in place: file closed, earlier += current, target/capacity/current
// cleared; the next target counts on from the earlier total.
int32_t SINK_endTarget(OUTSINK* sink);

// FIO_INPUT: an input over a file or a memory block (28 bytes used).
struct FIO_INPUT {
  void* source;       // memory start, or FILE*
  uint64_t length;    // bytes available
  uint64_t position;  // first byte to read
  uint32_t isFile;    // 1: source is a stream; the reader closes it when done
};

// flags bit 1: the name is UTF-16. 0, or -1 for a size of 0 or any failure.
int32_t FIO_fileSize(const void* path, uint64_t* size, uint8_t flags);
// flags bit 0: the source is a file name although a length is given; bit 1: UTF-16 name.
int32_t FIO_openInput(FIO_INPUT* in, const void* source, uint64_t length, uint32_t flags);
// Moves the read position (a file stream is positioned there); 0, or -1 past the end.
int32_t FIO_seek(FIO_INPUT* in, uint64_t position);
// Reads up to n bytes from the position on; returns the bytes read (the position advances).
uint64_t FIO_read(FIO_INPUT* in, void* out, uint64_t n);
void FIO_closeInput(FIO_INPUT* in);
