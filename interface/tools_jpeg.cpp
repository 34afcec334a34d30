// interface/tools_jpeg.cpp: the JPEG page tools: a host image into a JPEG file, and a JPEG at an
// offset of a file into a new image that the host returns with MOXF_spfreeimage. Both go
// through the codec glue (codec/jio.h) and work in any job state.
#include "codec/jio.h"
#include "codec/jpeg_enc.h"
#include "interface/moxcv2.h"

namespace {

inline constexpr uint32_t kMaxQuality = 100;

bool encodableFormat(uint32_t format) {
  return format == MOXC_FMT_GREY || format == MOXC_FMT_COLOUR || format == MOXC_FMT_COLOUR_RGB1 ||
         format == MOXC_FMT_COLOUR_RGB2;
}

}  // namespace

extern "C" {

MOXCV2_API int32_t MOXF_spJPEGencode(IMGDESC* image, const char* path, uint32_t quality,
                                     const char* comment) {
  if (!image || !path) return JIO_ERR_ARGUMENT;
  if (!encodableFormat(image->format)) return JIO_ERR_ARGUMENT;
  JIO_WIDENAME wide;
  const int32_t converted = wide.convert(path);
  if (converted != 0) return converted;
  JPG_CTX* handle = nullptr;
  if (JPE_createFile(wide.get(), 0, &handle) != 0 || !handle) return JIO_ERR_CODEC;
  // Qualities above 100 are taken as 100 (the glue clamps a signed value).
  const int32_t q = static_cast<int32_t>(quality > kMaxQuality ? kMaxQuality : quality);
  const int32_t rc = JIO_encodeImage(image, handle, q, 0, comment);
  const uint32_t finished = JPE_finishFile(handle);
  if (rc != 0) return rc;
  return finished == 0 ? 0 : JIO_ERR_CODEC;
}

MOXCV2_API int32_t MOXF_spJPEGdecode(const char* path, uint64_t offset, IMGDESC* image) {
  return JIO_decodeFile(path, offset, image, 1);
}

}  // extern "C"
