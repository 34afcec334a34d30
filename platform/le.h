// platform/le.h: little-endian readers and writers for records in host memory, files and streams.
// Every byte layout of the library goes through these, never through a cast to a struct.
#pragma once
#include <cstdint>
#include <cstring>

// Reads and writes 16-, 32- and 64-bit integers one byte at a time, so neither the pointer's
// alignment nor the host's byte order affects the result. The 64-bit forms are two 32-bit halves,
// low half first. Nothing here checks a pointer or a length: the caller guarantees 2, 4 or 8
// accessible bytes.
inline uint16_t rdLe16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t rdLe32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  // Each byte is widened to unsigned before its shift; as an int, a byte of 0x80 or more shifted
  // by 24 would reach the sign bit.
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t rdLe64(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(rdLe32(b)) | (static_cast<uint64_t>(rdLe32(b + 4)) << 32);
}
inline void wrLe16(void* p, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void wrLe32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void wrLe64(void* p, uint64_t v) {
  wrLe32(p, static_cast<uint32_t>(v));
  wrLe32(static_cast<uint8_t*>(p) + 4, static_cast<uint32_t>(v >> 32));
}
inline uint16_t rdBe16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t rdBe32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}
