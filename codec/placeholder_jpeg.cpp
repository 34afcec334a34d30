// codec/placeholder_jpeg.cpp: PLACEHOLDER for the JPEG encoder and decoder entries until the
// codec lands: no handle can be made (out of memory, 0xC0000008), so the glue answers -102 as it
// does when the codec cannot be opened.
#include <cstdlib>

#include "codec/placeholder_codecs.h"

inline constexpr uint32_t kNoMemory = 0xC0000008u;
inline constexpr uint32_t kBadHandle = 0xC0000009u;

uint32_t JPE_createMemory(uint32_t, JPG_CTX** handle) {
  if (handle) *handle = nullptr;
  return kNoMemory;
}

uint32_t JPE_finishMemory(JPG_CTX*, uint8_t** buffer, uint32_t* size) {
  if (buffer) *buffer = nullptr;
  if (size) *size = 0;
  return kBadHandle;
}

uint32_t JPE_freeMemory(uint8_t* buffer) {
  if (!buffer) return kBadHandle;
  std::free(buffer);
  return 0;
}

int32_t JIO_encodeImage(IMGDESC* image, JPG_CTX*, int32_t, uint32_t, const char*) {
  return image ? -102 : -104;
}

uint32_t JPD_openFile(const uint16_t*, int32_t, int32_t, uint32_t, JPG_CTX**) { return kNoMemory; }

uint32_t JPD_openMemory(const void*, int32_t, uint32_t, JPG_CTX**) { return kNoMemory; }

uint32_t JPD_close(JPG_CTX*) { return kBadHandle; }

int32_t JIO_readImage(JPG_CTX*, IMGDESC* image, uint32_t) {
  if (image) *image = IMGDESC{};
  return -102;
}

int32_t JIO_decodeFile(const char* name, uint64_t, IMGDESC* image, uint32_t) {
  if (!name || !image) return -104;
  *image = IMGDESC{};
  return -102;
}
