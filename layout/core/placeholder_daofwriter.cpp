// layout/core/placeholder_daofwriter.cpp: stand-in for the DAOF writer until it is built: the
// page record, then one record per object filed in the analysed areas (loose characters, lines
// and blocks as kind 1, non-text objects by their class), all flat under the page in the order
// the areas hold them. The contents of areas of their own (class 14) and of boxes' inner areas
// join the page directly. No output tree, text attributes, rule ends, tables or grid blocks.
// The writer's rule of 48 spare bytes after the last record is kept.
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
// 24 u32 first block; kind 14: 32 u16 child count, 44 u8 2 inside a reverse-video band;
// kind 1: 37 u8 direction (1 horizontal, 2 vertical), 45 u8 0x40; kinds 4, 5: 40 u8 0x40 | attr.
inline constexpr uint64_t REC_BYTES = 48;
inline constexpr uint64_t REC_ID = 0;
inline constexpr uint64_t REC_X = 2;
inline constexpr uint64_t REC_Y = 4;
inline constexpr uint64_t REC_WIDTH = 6;
inline constexpr uint64_t REC_HEIGHT = 8;
inline constexpr uint64_t REC_KIND = 10;
inline constexpr uint64_t REC_PARENT = 14;
inline constexpr uint64_t REC_CHILDREN = 32;
inline constexpr uint64_t REC_TEXT_DIRECTION = 37;
inline constexpr uint64_t REC_NONTEXT_ATTR = 40;
inline constexpr uint64_t REC_REVERSE = 44;
inline constexpr uint64_t REC_TEXT_MARK = 45;
inline constexpr uint16_t KIND_AREA = 14;
inline constexpr uint32_t MAX_RECORDS = 65535;
inline constexpr uint32_t MAX_AREA_DEPTH = 64;

namespace {

struct Writer {
  DA_CTX* ctx;
  uint8_t* out;
  uint64_t size;
  uint64_t used;
  uint32_t records;
  uint32_t scale;
};

// Box in input pixels, cut to the analysis rectangle.
void writeBox(const Writer& w, uint8_t* rec, const DA_BOX16& b) {
  const DA_CTX* c = w.ctx;
  int64_t x = int64_t{w.scale} * b.x0, y = int64_t{w.scale} * b.y0;
  int64_t wd = int64_t{w.scale} * (int64_t{b.x1} - b.x0 + 1);
  int64_t ht = int64_t{w.scale} * (int64_t{b.y1} - b.y0 + 1);
  if (x < c->ax0) x = c->ax0;
  if (y < c->ay0) y = c->ay0;
  if (x + wd - 1 > c->ax1) wd = c->ax1 - x + 1;
  if (y + ht - 1 > c->ay1) ht = c->ay1 - y + 1;
  wrLe16(rec + REC_X, static_cast<uint16_t>(x));
  wrLe16(rec + REC_Y, static_cast<uint16_t>(y));
  wrLe16(rec + REC_WIDTH, static_cast<uint16_t>(wd > 0 ? wd : 0));
  wrLe16(rec + REC_HEIGHT, static_cast<uint16_t>(ht > 0 ? ht : 0));
}

int32_t writeRecord(Writer& w, const DA_OBJ* o, uint16_t kind) {
  if (w.records >= MAX_RECORDS) return -18;
  if (w.size - w.used < 2 * REC_BYTES) return -7;  // the record and 48 spare bytes
  uint8_t* rec = w.out + w.used;
  std::memset(rec, 0, REC_BYTES);
  wrLe16(rec + REC_ID, static_cast<uint16_t>(w.records + 1));
  writeBox(w, rec, o->box);
  wrLe16(rec + REC_KIND, kind);
  wrLe16(rec + REC_PARENT, 1);
  if (kind == 1) {
    rec[REC_TEXT_DIRECTION] = o->direction == 2 ? 1 : (o->direction == 4 ? 2 : 0);
    rec[REC_TEXT_MARK] = 0x40;
  } else if (kind == 4 || kind == 5) {
    rec[REC_NONTEXT_ATTR] = static_cast<uint8_t>(0x40 | (o->attr & 0x1F));
  }
  w.used += REC_BYTES;
  w.records += 1;
  return 1;
}

bool isOutputClass(uint8_t cls) {
  return cls == DA_CLASS_PICTURE || cls == DA_CLASS_FIGURE || cls == DA_CLASS_HRULE ||
         cls == DA_CLASS_VRULE || cls == DA_CLASS_SRULE || cls == DA_CLASS_BOX;
}

int32_t writeArea(Writer& w, const DA_AREA* area, uint32_t depth);

int32_t writeInnerAreas(Writer& w, const DA_OBJ* o, uint32_t depth) {
  if (o->kind != DA_KIND_LEAF) return 1;
  const DA_DETAIL* d = static_cast<const DA_REGION*>(o)->detail;
  if (!d) return 1;
  uint64_t cap = w.ctx->bufferSize / sizeof(DA_OBJ) + 1;
  for (const DA_OBJ* i = d->innerAreaFirst; i && cap--; i = i->nextSibling) {
    if (i->cls != DA_CLASS_AREA || i->kind != DA_KIND_LEAF) continue;
    const DA_DETAIL* id = static_cast<const DA_REGION*>(i)->detail;
    if (id && id->areaRec) {
      const int32_t rc = writeArea(w, id->areaRec, depth + 1);
      if (rc != 1) return rc;
    }
  }
  return 1;
}

int32_t writeNonText(Writer& w, const DA_OBJLIST& list, uint32_t depth) {
  uint64_t cap = w.ctx->bufferSize / sizeof(DA_OBJ) + 1;
  for (const DA_OBJ* o = list.first; o && cap--; o = o->nextSibling) {
    int32_t rc = 1;
    if (o->cls == DA_CLASS_AREA && o->kind == DA_KIND_LEAF) {
      const DA_DETAIL* d = static_cast<const DA_REGION*>(o)->detail;
      if (d && d->areaRec) rc = writeArea(w, d->areaRec, depth + 1);
    } else if (isOutputClass(o->cls)) {
      rc = writeRecord(w, o, o->cls);
      if (rc == 1) rc = writeInnerAreas(w, o, depth);
    }
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t writeText(Writer& w, const DA_OBJLIST& list) {
  uint64_t cap = w.ctx->bufferSize / sizeof(DA_OBJ) + 1;
  for (const DA_OBJ* o = list.first; o && cap--; o = o->nextSibling) {
    if (o->cls != DA_CLASS_TEXT) continue;
    const int32_t rc = writeRecord(w, o, 1);
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t writeArea(Writer& w, const DA_AREA* area, uint32_t depth) {
  if (depth > MAX_AREA_DEPTH) return 1;
  int32_t rc = writeText(w, area->loose);
  if (rc == 1) rc = writeText(w, area->lines);
  if (rc == 1) rc = writeText(w, area->blocks);
  if (rc == 1) rc = writeNonText(w, area->nonText2, depth);
  if (rc == 1) rc = writeNonText(w, area->nonText1, depth);
  return rc;
}

}  // namespace

int32_t DAW_writeDaof(DA_CTX* ctx, DA_REGION* root, uint8_t* out, uint64_t size, uint64_t* used,
                      uint16_t xdpi, uint32_t scale) {
  if (used) *used = 0;
  if (!ctx || !root) return -1;
  if (!out) return -10;
  if (size < HEAD_BYTES + 2 * REC_BYTES) return -7;
  const uint16_t width = static_cast<uint16_t>(ctx->ax1 - ctx->ax0 + 1);
  const uint16_t height = static_cast<uint16_t>(ctx->ay1 - ctx->ay0 + 1);
  std::memset(out, 0, HEAD_BYTES + REC_BYTES);
  wrLe16(out + HEAD_WIDTH, width);
  wrLe16(out + HEAD_HEIGHT, height);
  wrLe16(out + HEAD_XDPI, xdpi);
  out[HEAD_MARK1] = 3;
  out[HEAD_MARK2] = 6;
  wrLe16(out + HEAD_YDPI, 0);

  uint8_t* page = out + HEAD_BYTES;
  wrLe16(page + REC_ID, 1);
  wrLe16(page + REC_X, static_cast<uint16_t>(ctx->ax0));
  wrLe16(page + REC_Y, static_cast<uint16_t>(ctx->ay0));
  wrLe16(page + REC_WIDTH, width);
  wrLe16(page + REC_HEIGHT, height);
  wrLe16(page + REC_KIND, KIND_AREA);
  wrLe16(page + REC_PARENT, 0);
  page[REC_REVERSE] = (root->flags & DA_FLAG_REVERSE) ? 2 : 0;

  Writer w{ctx, out, size, HEAD_BYTES + REC_BYTES, 1, scale ? scale : 1};
  if (root->detail && root->detail->areaRec) {
    const int32_t rc = writeArea(w, root->detail->areaRec, 0);
    if (rc != 1) return rc;
  }
  wrLe16(page + REC_CHILDREN, static_cast<uint16_t>(w.records - 1));
  wrLe16(out + HEAD_RECORDS, static_cast<uint16_t>(w.records));
  wrLe32(out + HEAD_USED, static_cast<uint32_t>(w.used));
  if (used) *used = w.used;
  return 1;
}
