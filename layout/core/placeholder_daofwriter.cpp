// layout/core/placeholder_daofwriter.cpp: stand-in for the DAOF writer until it is built: the
// page-only DAOF (header and the page record), which is what the writer gives for a page without
// regions, with the writer's rule of 48 spare bytes after the last record.
#include <cstring>

#include "layout/core/context.h"
#include "layout/core/daofwriter.h"
#include "platform/le.h"

// Header: 0 u32 bytes used, 4 u16 records, 6 u16 width, 8 u16 height, 10 u16 x dpi,
// 12 u8 3, 13 u8 6, 14 u16 y dpi (0: as x).
inline constexpr uint64_t HEAD_BYTES = 16;
inline constexpr uint64_t HEAD_USED = 0;
inline constexpr uint64_t HEAD_RECORDS = 4;
inline constexpr uint64_t HEAD_WIDTH = 6;
inline constexpr uint64_t HEAD_HEIGHT = 8;
inline constexpr uint64_t HEAD_XDPI = 10;
inline constexpr uint64_t HEAD_MARK1 = 12;
inline constexpr uint64_t HEAD_MARK2 = 13;
inline constexpr uint64_t HEAD_YDPI = 14;
// Record: 0 u16 id, 2 x, 4 y, 6 width, 8 height, 10 kind, 12 order, 14 parent,
// 24 u32 first block; kind 14: 32 u16 child count, 44 u8 2 inside a reverse-video band.
inline constexpr uint64_t REC_BYTES = 48;
inline constexpr uint64_t REC_ID = 0;
inline constexpr uint64_t REC_X = 2;
inline constexpr uint64_t REC_Y = 4;
inline constexpr uint64_t REC_WIDTH = 6;
inline constexpr uint64_t REC_HEIGHT = 8;
inline constexpr uint64_t REC_KIND = 10;
inline constexpr uint64_t REC_PARENT = 14;
inline constexpr uint64_t REC_CHILDREN = 32;
inline constexpr uint64_t REC_REVERSE = 44;
inline constexpr uint16_t KIND_AREA = 14;

int32_t DAW_writeDaof(DA_CTX* ctx, DA_REGION* root, uint8_t* out, uint64_t size, uint64_t* used,
                      uint16_t xdpi, uint32_t) {
  if (used) *used = 0;
  if (!ctx || !root) return -1;
  if (!out) return -10;
  if (size < HEAD_BYTES + REC_BYTES) return -7;
  const uint16_t width = static_cast<uint16_t>(ctx->ax1 - ctx->ax0 + 1);
  const uint16_t height = static_cast<uint16_t>(ctx->ay1 - ctx->ay0 + 1);
  std::memset(out, 0, HEAD_BYTES + REC_BYTES);
  wrLe16(out + HEAD_WIDTH, width);
  wrLe16(out + HEAD_HEIGHT, height);
  wrLe16(out + HEAD_XDPI, xdpi);
  out[HEAD_MARK1] = 3;
  out[HEAD_MARK2] = 6;
  wrLe16(out + HEAD_YDPI, 0);

  uint8_t* rec = out + HEAD_BYTES;
  wrLe16(rec + REC_ID, 1);
  wrLe16(rec + REC_X, static_cast<uint16_t>(ctx->ax0));
  wrLe16(rec + REC_Y, static_cast<uint16_t>(ctx->ay0));
  wrLe16(rec + REC_WIDTH, width);
  wrLe16(rec + REC_HEIGHT, height);
  wrLe16(rec + REC_KIND, KIND_AREA);
  wrLe16(rec + REC_PARENT, 0);
  wrLe16(rec + REC_CHILDREN, 0);
  rec[REC_REVERSE] = (root->flags & DA_FLAG_REVERSE) ? 2 : 0;
  const uint64_t bytes = HEAD_BYTES + REC_BYTES;
  wrLe16(out + HEAD_RECORDS, 1);
  if (size - bytes < REC_BYTES) return -7;  // the writer keeps a record's room spare
  wrLe32(out + HEAD_USED, static_cast<uint32_t>(bytes));
  if (used) *used = bytes;
  return 1;
}
