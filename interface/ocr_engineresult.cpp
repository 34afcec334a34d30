// interface/ocr_engineresult.cpp: checks and transforms of the results the OCR engines hand
// back (interface/ocr_engineresult.h), and the half-size copy of a one-bit page that the engines
// read large text and large pages from. An engine result is outside data: it is checked whole
// before the driver walks or links it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "interface/ocr.h"
#include "interface/ocr_engineresult.h"
#include "platform/le.h"

namespace {

bool boxInside(const uint8_t* box, uint64_t width, uint64_t height) {
  const uint64_t x = rdLe16(box), y = rdLe16(box + 2), w = rdLe16(box + 4), h = rdLe16(box + 6);
  return x + w <= width && y + h <= height;
}

uint16_t moved(uint32_t value, uint32_t shift, uint32_t add) {
  const uint64_t v = (static_cast<uint64_t>(value) << shift) + add;
  return static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF));
}

void moveField(uint8_t* p, uint32_t shift, uint32_t add) { wrLe16(p, moved(rdLe16(p), shift, add)); }

// Pairs of bits of a byte ORed into the 4 bits of the half-width byte: bit 7-2k of the result
// nibble (counted from the most significant bit) is bit 7-2k | bit 6-2k of the input.
constexpr uint8_t halfNibble(uint32_t b) {
  uint8_t n = 0;
  for (uint32_t k = 0; k < 4; ++k)
    if (b & (0xC0u >> (2 * k))) n |= static_cast<uint8_t>(0x8u >> k);
  return n;
}
struct NibbleTable {
  uint8_t v[256];
  constexpr NibbleTable() : v{} {
    for (uint32_t i = 0; i < 256; ++i) v[i] = halfNibble(i);
  }
};
constexpr NibbleTable kHalf;

}  // namespace

int32_t OCR_mapEngineAnswer(int32_t answer) {
  if (answer == 0) return 0;
  if (answer == OCR_ENGINE_NO_ROOM) return OCR_ERR_ROOM;
  if (answer == OCR_ENGINE_MEMORY) return OCR_ERR_MEMORY;
  return answer < 0 ? answer : OCR_ERR_ENGINE;
}

bool OCR_checkResult(const uint8_t* r, uint64_t bytes, uint64_t room, uint32_t width,
                     uint32_t height) {
  OCRR_VIEW v;
  if (!r || bytes > room || OCRE_open(r, bytes, &v) != 0) return false;
  if (!boxInside(r + OCRE_BOX_X, width, height)) return false;
  const uint32_t side = std::max(width, height);
  for (uint32_t l = 0; l < v.lines; ++l)
    if (rdLe16(OCRR_line(&v, l) + OCRE_L_COORD) > side) return false;
  for (uint32_t i = 0; i < v.chars; ++i)
    if (!boxInside(OCRR_char(&v, i), width, height)) return false;
  return true;
}

void OCR_scaleResult(uint8_t* r, uint64_t bytes, uint32_t shift, uint32_t dy) {
  OCRR_VIEW v;
  if (OCRE_open(r, bytes, &v) != 0) return;
  for (uint32_t f = OCRE_BOX_X; f <= OCRE_BOX_HEIGHT; f += 2) moveField(r + f, shift, 0);
  moveField(r + OCRE_BOX_Y, 0, dy);
  for (uint32_t l = 0; l < v.lines; ++l)
    moveField(const_cast<uint8_t*>(OCRR_line(&v, l)) + OCRE_L_COORD, shift, dy);
  for (uint32_t i = 0; i < v.chars; ++i) {
    uint8_t* c = const_cast<uint8_t*>(OCRR_char(&v, i));
    for (uint32_t f = OCRR_C_X; f <= OCRR_C_HEIGHT; f += 2) moveField(c + f, shift, 0);
    moveField(c + OCRR_C_Y, 0, dy);
  }
}

int32_t OCR_halveBilevel(const IMGDESC* image, IMGDESC* half) {
  if (!half) return OCR_ERR_ARGUMENT;
  *half = IMGDESC{};
  if (!image || !image->pixels || image->stride <= 0) return OCR_ERR_ARGUMENT;
  const uint32_t w = image->width, h = image->height;
  const uint64_t inBytes = (static_cast<uint64_t>(w) + 7) / 8;
  if (static_cast<uint64_t>(image->stride) < inBytes) return OCR_ERR_ARGUMENT;
  const uint32_t hw = (w + 1) / 2, hh = w == 0 ? 0 : h / 2;
  const uint64_t stride = (static_cast<uint64_t>(hw) + 7) / 8;
  uint8_t* out = static_cast<uint8_t*>(std::calloc(std::max<uint64_t>(stride * hh, 1), 1));
  uint8_t* row = static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(inBytes + 1, 1)));
  if (!out || !row) {
    std::free(out);
    std::free(row);
    return OCR_ERR_MEMORY;
  }
  const uint8_t* in = static_cast<const uint8_t*>(image->pixels);
  const uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> (((w - 1) & 7) + 1));
  for (uint32_t y = 0; y < hh; ++y) {
    const uint8_t* a = in + static_cast<uint64_t>(2 * y) * image->stride;
    const uint8_t* b = a + image->stride;
    for (uint64_t i = 0; i < inBytes; ++i) row[i] = a[i] | b[i];
    row[inBytes - 1] &= lastMask;  // bits past the width are not the image's
    row[inBytes] = 0;
    uint8_t* o = out + y * stride;
    for (uint64_t j = 0; j < stride; ++j)
      o[j] = static_cast<uint8_t>((kHalf.v[row[2 * j]] << 4) | kHalf.v[row[2 * j + 1]]);
  }
  std::free(row);
  half->pixels = out;
  half->stride = static_cast<int32_t>(stride);
  half->width = hw;
  half->height = hh;
  half->xdpi = image->xdpi / 2;
  half->ydpi = image->ydpi / 2;
  half->format = MOXC_FMT_BILEVEL;
  return 0;
}
