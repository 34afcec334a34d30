// interface/intake_jpeg.cpp: JPEG pages into the job (MOXC_addimage, MOXC_addJPEGstream): a JPEG
// that nothing needs to change is copied as it is into the page record's image part for PDF
// output; otherwise it is decoded and takes the raw-page road. Stored-page files given to
// MOXC_addimage have their records emitted unchanged.
//
// Functions: MOXC_addimage, MOXC_addJPEGstream, JOB_addJpeg.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "codec/jio.h"
#include "codec/jpeg_dec.h"
#include "interface/intake.h"
#include "interface/job.h"
#include "interface/pagebuild.h"
#include "interface/sink.h"
#include "interface/spfile.h"

namespace {

inline constexpr uint64_t kStreamMaxBytes = 0x7FFFFFFFull;  // the decoder takes an i32 size

bool jobAcceptsPages() {
  const uint32_t s = JOB_state();
  return s >= JOB_STATE_STORED_PAGES && s <= JOB_STATE_TEXT;
}

bool wideNames() { return (JOB_currentOptions() & JOB_OPT_WIDE_NAMES) != 0; }

bool isStoredPageName(const void* path, bool wide) {
  static constexpr char kExt[] = ".mox";
  if (!wide) {
    const char* p = static_cast<const char*>(path);
    const size_t n = std::strlen(p);
    return n >= 4 && strcasecmp(p + n - 4, kExt) == 0;
  }
  const uint16_t* p = static_cast<const uint16_t*>(path);
  size_t n = 0;
  while (p[n] != 0) ++n;
  if (n < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    uint16_t c = p[n - 4 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<uint16_t>(c + 32);
    if (c != static_cast<uint8_t>(kExt[i])) return false;
  }
  return true;
}

// Header, and with decode the pixels, of the page's JPEG (memory, UTF-16 file or UTF-8 file).
int32_t readJpeg(const void* pathOrData, uint64_t length, bool wide, IMGDESC* image,
                 uint32_t decode) {
  *image = IMGDESC{};
  if (length == 0 && !wide)
    return JIO_decodeFile(static_cast<const char*>(pathOrData), 0, image, decode);
  JPG_CTX* handle = nullptr;
  const uint32_t opened =
      length ? JPD_openMemory(static_cast<const uint8_t*>(pathOrData),
                              static_cast<int32_t>(length), 0, &handle)
             : JPD_openFile(static_cast<const char16_t*>(pathOrData), 0, 0, 0, &handle);
  if (opened != 0 || !handle) return -102;
  int32_t rc = JIO_readImage(handle, image, decode);
  const uint32_t closed = JPD_close(handle);
  if (rc == 0 && closed != 0) rc = -102;
  if (rc != 0) {
    std::free(image->pixels);
    image->pixels = nullptr;
  }
  return rc;
}

struct JpegPage {
  IMGDESC image{};
  uint32_t ocrWord = 0;
  uint32_t type = 0;
  bool process = false;
  int32_t warning = 0;  // of the rotation step (101-104), returned once the page is written
};

// Steps of a page that may keep its JPEG: the rotation step and the page driver when the page
// needs them. 1 when the page is to be kept, else the result of the road it took.
int32_t processKeptPage(JpegPage* p) {
  const uint32_t options = JOB_currentOptions();
  if (p->process && (options & JOB_OPT_DETECTION)) {
    IMGDESC turned{};
    uint32_t degrees = 0;
    const int32_t rc = JOB_rotateForOutput(&p->image, &turned, nullptr, 0, &degrees);
    if (rc < 0) return rc;
    if (rc > 0) {
      p->warning = rc;
      p->ocrWord |= JOB_LANG_OCR_OFF;
      p->process = p->type == 1;
      if (p->type != 1) p->type = 0;
    }
    if (turned.pixels) {
      std::free(p->image.pixels);
      p->image = turned;
    } else if (rc == 0 && p->type == 0) {
      p->process = false;
    }
  }
  if (p->process && p->type >= 1) {
    const int32_t rc = JOB_processPage(&p->image, nullptr, p->type, p->ocrWord, 0);
    if (rc != JOB_ERR_LAYOUT || p->type == 1) return rc;
    p->type = 0;
    p->ocrWord |= JOB_LANG_OCR_OFF;
  }
  if (p->process) return JOB_processPage(&p->image, nullptr, 0, p->ocrWord, 0);
  return 1;
}

// Reads and fits the page for the keep road; 1 to go on, else a status to return.
int32_t prepareKeptPage(const void* pathOrData, uint64_t length, bool wide, JpegPage* p) {
  const JOBSTATE& job = JOB_get();
  const uint32_t options = JOB_currentOptions();
  p->type = job.outputType;
  p->process = p->type != 0 || (options & JOB_OPT_DETECTION);
  const bool ocr = !(p->ocrWord & JOB_LANG_OCR_OFF);
  const uint32_t decode = (p->process || ocr) ? 1 : 0;
  const int32_t rc = readJpeg(pathOrData, length, wide, &p->image, decode);
  if (rc != 0 && rc != PREC_ERR_MEMORY) return rc;
  if (rc == PREC_ERR_MEMORY) {
    // No memory for the pixels: the page is kept as it is, without text.
    if (!p->image.width) return rc;
    p->ocrWord |= JOB_LANG_OCR_OFF;
    if (p->type != 1) {
      p->type = 0;
      p->process = false;
    }
  }
  const uint32_t changed = JOB_fitResolution(static_cast<int32_t>(p->image.width),
                                             static_cast<int32_t>(p->image.height),
                                             &p->image.xdpi, &p->image.ydpi);
  if (changed) {
    p->ocrWord |= JOB_LANG_OCR_OFF;
    p->process = p->type == 1 && p->process;
    if (p->type != 1) p->type = 0;
  } else if (p->type == 2 && p->image.xdpi == p->image.ydpi && p->image.xdpi >= 151 &&
             (p->image.xdpi & 1) && (job.settings.flagsWord & 0x2)) {
    ++p->image.xdpi;
    ++p->image.ydpi;
  }
  if (p->image.xdpi != p->image.ydpi && p->type != 1) p->type = 0;
  return 1;
}

int32_t keepJpeg(const void* pathOrData, uint64_t length, bool wide, JpegPage* p) {
  uint64_t bytes = length;
  if (length == 0 && FIO_fileSize(pathOrData, &bytes, wide ? 2 : 0) != 0)
    return JOB_ERR_STORED_OUTPUT;
  const uint64_t size = bytes + PREC_SLACK_BYTES;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!buffer) return JOB_ERR_PAGE_BUFFER;
  const uint32_t flags = length == 0 ? (1u | (wide ? 2u : 0u)) : 0u;
  int32_t rc = PREC_buildFromStream(const_cast<void*>(pathOrData), length, flags,
                                    PREC_COMPRESS_JPEG, &p->image, 1, buffer, size, p->ocrWord,
                                    &JOB_get().settings, 0);
  if (rc == 0) rc = JOB_emitPage(buffer, size);
  std::free(buffer);
  return rc;
}

int32_t decodeToRawPage(const void* pathOrData, uint64_t length, bool wide) {
  IMGDESC image{};
  const int32_t rc = readJpeg(pathOrData, length, wide, &image, 1);
  if (rc != 0) return rc;
  const int32_t added = MOXC_spmake(&image);
  std::free(image.pixels);
  return added;
}

}  // namespace

int32_t JOB_addJpeg(const void* pathOrData, uint64_t length) {
  if (!pathOrData) return JOB_ERR_ARGUMENT;
  // The decoder takes a signed 32-bit size; a longer stream would be cut, not refused.
  if (length > kStreamMaxBytes) return JOB_ERR_ARGUMENT;
  const bool wide = length == 0 && wideNames();
  const uint32_t state = JOB_state();
  const bool keepable = (state == JOB_STATE_PDF || state == JOB_STATE_DROP) &&
                        !(JOB_currentOptions() & JOB_OPT_TURNS);
  if (!keepable) return decodeToRawPage(pathOrData, length, wide);
  JpegPage page;
  page.ocrWord = JOB_pageOcrWord();
  const uint32_t askedOcr = page.ocrWord;
  JOB_get().emittedText = 0;
  int32_t rc = prepareKeptPage(pathOrData, length, wide, &page);
  if (rc == 1 && page.process) rc = processKeptPage(&page);
  if (rc == 1) rc = keepJpeg(pathOrData, length, wide, &page);
  // The record builder frees the pixels it was given; a page that never reached it still has them.
  std::free(page.image.pixels);
  if (rc < 0) return JOB_mapOutputError(rc);
  return rc > 0 ? rc : JOB_pageAnswer(askedOcr, page.warning);
}

extern "C" MOXCV2_API int32_t MOXC_addimage(const char* path) {
  if (!jobAcceptsPages()) return JOB_ERR_STATE;
  if (!path) return JOB_ERR_ARGUMENT;
  return isStoredPageName(path, wideNames()) ? JOB_addStoredPageFile(path) : JOB_addJpeg(path, 0);
}

extern "C" MOXCV2_API int32_t MOXC_addJPEGstream(const void* data, uint64_t length) {
  if (!jobAcceptsPages()) return JOB_ERR_STATE;
  if (!data || length == 0) return JOB_ERR_ARGUMENT;
  return JOB_addJpeg(data, length);
}
