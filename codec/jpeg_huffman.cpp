// codec/jpeg_huffman.cpp: Huffman table definition from DHT-style counts and symbols: the code
// list in canonical order (shortest codes first, consecutive within a length). The encoder turns
// the list into its code tables; the decoder builds its lookups from it.
#include <cstring>

#include "codec/jpeg_ctx.h"
#include "codec/jpeg_dec.h"

inline constexpr uint32_t JPG_MAX_CODE_BITS = 16;

// Assigns canonical codes; false when the counts describe more codes than their lengths hold,
// or use up a length to its all-ones code, which no valid table does (the code space must leave
// that code free, and libjpeg refuses such tables).
static bool assignCodes(JPG_HUFFCODE* list, const uint8_t counts[16], const uint8_t* symbols) {
  uint32_t n = 0;
  uint32_t code = 0;
  for (uint32_t len = 1; len <= JPG_MAX_CODE_BITS; ++len) {
    for (uint32_t i = 0; i < counts[len - 1]; ++i) {
      if (code >= (1u << len)) return false;
      list[n].code = code;
      list[n].symbol = symbols[n];
      list[n].length = static_cast<uint16_t>(len);
      ++n;
      ++code;
    }
    if (counts[len - 1] && code >= (1u << len)) return false;
    code <<= 1;
  }
  list[n].code = 0;
  list[n].symbol = 0;
  list[n].length = 0;
  return true;
}

uint32_t JPD_defineHuffmanTable(JPG_CTX* ctx, uint32_t classAndId, const uint8_t counts[16],
                                const uint8_t* symbols, uint32_t symbolCount) {
  if (!ctx || !counts || (!symbols && symbolCount)) return JPG_E_HANDLE;
  uint32_t id = classAndId & 0x0F;
  if (id >= 4) return JPG_E_BAD_DATA;
  uint32_t total = 0;
  for (int i = 0; i < 16; ++i) total += counts[i];
  if (total != symbolCount || total > 256) return JPG_E_BAD_DATA;
  JPG_HUFFTABLE* t = (classAndId >> 4) == 0 ? &ctx->dcTables[id] : &ctx->acTables[id];
  JPG_releaseHuffmanTable(t);
  t->codes = static_cast<JPG_HUFFCODE*>(JPG_alloc((total + 1) * sizeof(JPG_HUFFCODE)));
  if (!t->codes) return JPG_E_MEMORY;
  if (!assignCodes(t->codes, counts, symbols)) {
    JPG_releaseHuffmanTable(t);
    return JPG_E_BAD_DATA;
  }
  t->codeCount = total;
  t->maxLength = 0;
  t->largestSymbol = 0;
  for (uint32_t i = 0; i < total; ++i) {
    if (t->codes[i].length > t->maxLength) t->maxLength = t->codes[i].length;
    if (t->codes[i].symbol > t->largestSymbol) t->largestSymbol = t->codes[i].symbol;
  }
  if (!(ctx->flags & JPG_FLAG_DECODER)) return JPG_OK;
  uint32_t r = JPD_buildLookups(t, (classAndId >> 4) == 0);
  if (r) JPG_releaseHuffmanTable(t);
  return r;
}
