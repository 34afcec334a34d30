// codec/placeholder_codecs.h: PLACEHOLDER declarations of the codec entries that page encoding
// and JPEG intake call (the JPEG memory encoder and the JPEG decoder with its glue),
// until their own headers land; the definitions in codec/placeholder_*.cpp answer as the codecs
// do when they cannot do the work. Swap this include for the real headers when they arrive.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

struct JPG_CTX;  // the codec handle

// JPEG encoder on a growing memory stream; codec statuses (0 success, 0xC0000000 family).
uint32_t JPE_createMemory(uint32_t flags, JPG_CTX** handle);
uint32_t JPE_finishMemory(JPG_CTX* handle, uint8_t** buffer, uint32_t* size);
uint32_t JPE_freeMemory(uint8_t* buffer);
// Glue: one image through an open encoder; 0, -102, -103 or -104.
int32_t JIO_encodeImage(IMGDESC* image, JPG_CTX* handle, int32_t quality, uint32_t reserved,
                        const char* comment);

// JPEG decoder; codec statuses, the handle set only on success.
uint32_t JPD_openFile(const uint16_t* path, int32_t start, int32_t length, uint32_t flags,
                      JPG_CTX** handle);
uint32_t JPD_openMemory(const void* data, int32_t size, uint32_t flags, JPG_CTX** handle);
uint32_t JPD_close(JPG_CTX* handle);
// Glue: header (and with decode the pixels, a malloc'd buffer the caller owns) into image;
// 0, -100 or -102.
int32_t JIO_readImage(JPG_CTX* handle, IMGDESC* image, uint32_t decode);
// Glue: a file named in UTF-8; 0, -1, -100, -102 or -104.
int32_t JIO_decodeFile(const char* name, uint64_t offset, IMGDESC* image, uint32_t decode);

// Whether the JPEG encoder above can run; page encoding leaves JPEG out of the compression mask
// while it cannot, so that grey and colour pages take Flate or raw rows. Goes with the
// placeholder: the real encoder needs no such switch.
inline constexpr bool JPE_PLACEHOLDER_ONLY = true;
