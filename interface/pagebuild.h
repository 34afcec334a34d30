// interface/pagebuild.h: page encoding and page building: a prepared page image becomes a filled
// page record (interface/pagerec.h), either encoded (JPEG, G4, Flate or raw rows by the
// compression mask and the format) with the record built around the stream, or built by page
// mode (analysis only, compact, colour layers) from the layout and the composition services.
// Page intake (interface/intake.cpp) chooses the road and hands the record to the output.
#pragma once
#include <cstdint>

#include "interface/job.h"
#include "interface/moxcv2.h"
#include "interface/pagerec.h"

// Bytes in front of an encoded stream for the record's start and image header; the buffer holds
// the stream's length + PREC_SLACK_BYTES in all. A 256-colour palette does not fit in front, so
// the image part moves the data forward inside the same buffer (memmove) into the slack.
inline constexpr uint64_t PREC_ENCODED_OFFSET = 1024;
inline constexpr uint64_t PREC_SLACK_BYTES = 0x200000;
// Record start, image header and the largest palette (256 x 4) fit in the slack with the offset.
static_assert(PREC_ENCODED_OFFSET + PREC_START_BYTES + PREC_IMAGE_HEADER_BYTES + 1024 <=
              PREC_SLACK_BYTES);

inline constexpr uint32_t PREC_MASK_G4 = 0x1;
inline constexpr uint32_t PREC_MASK_FLATE = 0x2;
inline constexpr uint32_t PREC_MASK_JPEG = 0x4;

struct PREC_ENCODED {
  uint8_t* buffer;  // malloc'd, owned by the caller
  uint64_t size;    // length + PREC_SLACK_BYTES (the offset lies inside the slack)
  uint64_t offset;  // of the data: PREC_ENCODED_OFFSET
  uint64_t length;
  uint32_t kind;    // PREC_COMPRESS_*
};

// The compact-coding request that PREC_buildPage hands to PREC_compressCompact.
struct PREC_COMPACTREQ {
  uint32_t quality;    // background JPEG quality (second quality setting)
  uint32_t zero[4];
  uint32_t unread;
  uint32_t halve;      // 1: halve the background resolution
};

// Packed bytes of one row of the format and the compressions the mask may pick for it; false
// for a format that pages cannot have.
bool PREC_formatRow(uint32_t format, uint32_t width, uint64_t* rowBytes, uint32_t* allowed);

int32_t PREC_encodeRows(IMGDESC* image, uint64_t total, uint32_t rowBytes, uint32_t mask,
                        uint8_t* out, uint64_t room, uint64_t* length, uint32_t* kind);
int32_t PREC_encodeImage(IMGDESC* image, MODESET* settings, PREC_ENCODED* result);
int32_t PREC_buildFromStream(void* data, uint64_t length, uint32_t flags, uint16_t compression,
                             IMGDESC* image, uint32_t ownsPixels, PAGEREC* rec, uint64_t size,
                             uint32_t languageWord, MODESET* settings, uint32_t degrees);
int32_t PREC_buildPage(IMGDESC* image, const uint32_t* rect, PAGEREC* rec, uint64_t size,
                       uint32_t mode, uint32_t keepCopy, uint32_t degrees, uint32_t languageWord,
                       MODESET* settings);
int32_t PREC_addColourLayers(PAGEREC* rec, uint64_t size, IMGDESC* image, MODESET* settings);
int32_t PREC_compressCompact(PAGEREC* rec, uint64_t size, IMGDESC* source, IMGDESC* bilevel,
                             const PREC_COMPACTREQ* request);
