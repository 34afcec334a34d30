// codec/jpeg_dec_lines.cpp: line reading: JPD_readLines decodes a sequential frame MCU row by MCU
// row straight into the caller's strip; JPD_readLinesProgressive first decodes the scans into
// the whole-image coefficient buffer, then reconstructs lines from it (optionally one scan per
// pass). The stages come from the handle's slots (jpeg_dec_idct, jpeg_dec_upsample).
#include <cstring>
#include <utility>

#include "codec/jpeg_dec.h"

static JPG_CTX* decoderHandle(void* h) {
  JPG_CTX* ctx = JPG_checkHandle(h);
  return ctx && (ctx->flags & JPG_FLAG_DECODER) ? ctx : nullptr;
}

static inline void swapBuffers(JPG_CTX* ctx) { std::swap(ctx->mcuBlocks, ctx->nextMcuBlocks); }

static inline void writeMcu(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t x, uint32_t w) {
  ctx->upsample(ctx);
  reinterpret_cast<JPR_WRITER>(ctx->writeColour)(ctx, strip, x, w);
}

// The strip's columns covered by the frame, and a check that the strip holds them.
static uint32_t stripColumns(const JPG_CTX* ctx, const JPG_IMAGE* strip) {
  return strip->width < ctx->width ? strip->width : ctx->width;
}

static uint32_t checkStrip(const JPG_CTX* ctx, const JPG_IMAGE* strip) {
  if (strip->components < 0 || ctx->components > static_cast<uint32_t>(strip->components)) return JPG_E_UNSUPPORTED;
  if (strip->stride < static_cast<uint64_t>(stripColumns(ctx, strip)) * ctx->components) return JPG_E_RANGE;
  if (!ctx->upsample || !ctx->writeColour) return JPG_E_UNSUPPORTED;
  return JPG_OK;
}

// A row of one-block MCUs decoded at once into rowBlocks, then written MCU by MCU from there.
static uint32_t decodeSingleBlockRow(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t mcus) {
  uint32_t decoded = 0;
  const uint32_t r = JPR_decodeSingleBlockRow(ctx, ctx->rowBlocks, mcus, &decoded);
  // As MCU by MCU: after a failure the MCUs up to the one before the last decoded are written.
  const uint32_t written = r ? (decoded > 0 ? decoded - 1 : 0) : mcus;
  int16_t* const own = ctx->mcuBlocks;
  int16_t* const next = ctx->nextMcuBlocks;
  const uint32_t cols = stripColumns(ctx, strip);
  for (uint32_t m = 0, x = 0; m < written && x < cols; ++m, x += ctx->mcuWidth) {
    ctx->mcuBlocks = ctx->rowBlocks + 64 * static_cast<size_t>(m);
    ctx->nextMcuBlocks = m + 1 < mcus ? ctx->mcuBlocks + 64 : nullptr;
    writeMcu(ctx, strip, x, cols - x < ctx->mcuWidth ? cols - x : ctx->mcuWidth);
  }
  ctx->mcuBlocks = own;
  ctx->nextMcuBlocks = next;
  return r;
}

// Every MCU of the row is decoded (so the data stays in step); those inside the strip's columns
// are written, each once its right neighbour is known.
static uint32_t JPD_decodeMcuRow(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t mcus) {
  if (ctx->rowBlocks) return decodeSingleBlockRow(ctx, strip, mcus);
  if (ctx->currentMarker == 0xFFD9) return JPG_E_END;
  uint32_t r = ctx->decodeMcu(ctx);
  if (r) return r;
  swapBuffers(ctx);
  uint32_t cols = stripColumns(ctx, strip), x = 0;
  for (uint32_t m = 1; m < mcus; ++m) {
    if (ctx->currentMarker == 0xFFD9) r = JPG_E_END;
    if (!r) r = ctx->decodeMcu(ctx);
    if (r) {
      swapBuffers(ctx);
      return r;
    }
    swapBuffers(ctx);
    if (x < cols) writeMcu(ctx, strip, x, cols - x < ctx->mcuWidth ? cols - x : ctx->mcuWidth);
    x += ctx->mcuWidth;
  }
  swapBuffers(ctx);
  int16_t* next = ctx->nextMcuBlocks;
  ctx->nextMcuBlocks = nullptr;
  if (x < cols) writeMcu(ctx, strip, x, cols - x < ctx->mcuWidth ? cols - x : ctx->mcuWidth);
  ctx->nextMcuBlocks = next;
  return JPG_OK;
}

static uint32_t returnToScanData(JPG_CTX* ctx) {
  if (ctx->linesRead != 0 || !(ctx->flags & JPG_FLAG_WALKED)) return JPG_OK;
  ctx->flags &= ~JPG_FLAG_WALKED;
  return JPD_rewind(ctx, ctx->scanDataOffset, false);
}

static uint32_t readBufferedLines(JPG_CTX* ctx, const JPG_IMAGE* strip, int32_t lines, uint32_t flags);

uint32_t JPD_readLines(JPG_CTX* h, const JPG_IMAGE* strip, int32_t lines) {
  JPG_CTX* ctx = decoderHandle(h);
  if (!ctx || !strip || !strip->pixels) return JPG_E_HANDLE;
  if ((ctx->frameMarker != 0xFFC0 && ctx->frameMarker != 0xFFC1) || ctx->precision != 8) return JPG_E_UNSUPPORTED;
  if (!ctx->decodeMcu) return JPG_E_UNSUPPORTED;
  int64_t remaining = static_cast<int64_t>(ctx->height) - ctx->linesRead;
  if (ctx->bufferedScans) {
    // Scans that each cover part of the frame: decoded like a progressive frame's.
    if (remaining < 1) return JPG_E_END;
    return readBufferedLines(ctx, strip, lines, 0);
  }
  uint32_t r = returnToScanData(ctx);
  if (r) return r;
  ctx->scaleState = 3;
  if (remaining < 1) return JPG_E_END;
  if (lines < 1) return JPG_E_RANGE;
  uint32_t n = static_cast<uint32_t>(lines < remaining ? lines : remaining);
  if ((r = checkStrip(ctx, strip)) != 0) return r;
  JPG_IMAGE row = *strip;
  uint32_t left = n;
  row.lines = left < ctx->mcuHeight ? left : ctx->mcuHeight;
  while (left > 0 && r == 0) {
    r = JPD_decodeMcuRow(ctx, &row, ctx->mcusPerRow);
    left = left > ctx->mcuHeight ? left - ctx->mcuHeight : 0;
    row.pixels += static_cast<uint64_t>(strip->stride) * ctx->mcuHeight;
    row.lines = left < ctx->mcuHeight ? left : ctx->mcuHeight;
  }
  ctx->linesRead += n;
  return r;
}

// ---- Progressive ------------------------------------------------------------------------------

static inline int16_t* coefBlock(const JPG_CTX* ctx, uint64_t mcu, uint64_t block) {
  return ctx->coefBuffer + 64 * (mcu * ctx->blocksPerMcu + block);
}

static uint32_t restartPoint(JPG_CTX* ctx, bool last) {
  if (++ctx->restartCount == ctx->restartInterval && !last) return JPD_processMarker(ctx);
  return JPG_OK;
}

static uint32_t decodeScanInterleaved(JPG_CTX* ctx) {
  for (uint64_t m = 0; m < ctx->totalMcus;) {
    // Up to the next restart point (see JPD_decodeScanSingle).
    uint64_t n = ctx->totalMcus - m;
    const uint32_t ri = ctx->restartInterval, rc = ctx->restartCount;
    if (rc < ri && ri - rc < n) n = ri - rc;
    uint32_t r = JPD_decodeMcuRun(ctx, m, static_cast<uint32_t>(n));
    if (r) return r;
    m += n;
    ctx->restartCount += static_cast<uint32_t>(n) - 1;
    if ((r = restartPoint(ctx, m == ctx->totalMcus)) != 0) return r;
  }
  return JPG_OK;
}

// A single-component scan visits the component's own blocks (those inside the image) in the
// standard's order for non-interleaved data.
static uint32_t JPD_decodeScanSingle(JPG_CTX* ctx) {
  uint32_t index = 0;
  while (index < ctx->components && ctx->comps[index].id != ctx->scanFirstId) ++index;
  if (index == ctx->components) return JPG_E_BAD_DATA;
  JPG_COMPONENT* c = &ctx->comps[index];
  uint32_t H = c->sampling >> 4, V = c->sampling & 15;
  uint64_t compW = (static_cast<uint64_t>(ctx->width) * H + ctx->maxH - 1) / ctx->maxH;
  uint64_t compH = (static_cast<uint64_t>(ctx->height) * V + ctx->maxV - 1) / ctx->maxV;
  uint64_t blocksW = (compW + 7) / 8, blocksH = (compH + 7) / 8;
  uint64_t total = blocksW * blocksH, done = 0;
  for (uint64_t by = 0; by < blocksH; ++by)
    for (uint64_t bx = 0; bx < blocksW;) {
      // Up to the row's end or the next restart point, whichever comes first (a count already at
      // the interval, its marker missing, meets no restart point again).
      uint64_t n = blocksW - bx;
      const uint32_t ri = ctx->restartInterval, rc = ctx->restartCount;
      if (rc < ri && ri - rc < n) n = ri - rc;
      const uint64_t m = (by / V) * ctx->mcusPerRow + bx / H;
      const JPD_BLOCKRUN run = {coefBlock(ctx, m, ctx->scanBlockOffset + (by % V) * H), static_cast<uint32_t>(bx % H), H,
                                static_cast<uint32_t>(n)};
      uint32_t r = JPD_decodeBlockRun(ctx, c, run);
      if (r) return r;
      bx += n;
      done += n;
      ctx->restartCount += static_cast<uint32_t>(n) - 1;
      if ((r = restartPoint(ctx, done == total)) != 0) return r;
    }
  return JPG_OK;
}

uint32_t JPD_decodeScans(JPG_CTX* ctx, bool oneScan) {
  for (uint32_t n = 0; n <= JPD_MAX_SCANS; ++n) {
    if (ctx->currentMarker == 0xFFD9) return JPG_E_STREAM;
    uint32_t r = ctx->scanComponents > 1 ? decodeScanInterleaved(ctx) : JPD_decodeScanSingle(ctx);
    if (r) return r;
    uint32_t m = JPD_findMarker(ctx);
    ctx->currentMarker = m;
    if (m < 0xFFC0) return JPG_E_STREAM;
    if (m == 0xFFD9) return JPG_OK;
    uint32_t partial = static_cast<uint32_t>(ctx->stream.bitCount) % 8;
    if (partial) JPD_readBits(ctx, partial);
    ctx->segmentLength = ctx->segmentUsed = 0;
    ctx->currentMarker = 0;
    if ((r = JPD_startScan(ctx)) != 0) {
      // Tables and then EOI: the image ends there. A scan header refused ends it too: its values
      // are partly in place, and a later read must not decode the data after it with them.
      if (r == JPG_E_END && ctx->currentMarker == 0xFFD9) return JPG_OK;
      ctx->currentMarker = 0xFFD9;
      return r;
    }
    if (oneScan) return JPG_OK;
  }
  return JPG_E_BAD_DATA;
}

static void reconstructLines(JPG_CTX* ctx, const JPG_IMAGE* strip, uint32_t n) {
  JPR_prepareDequant(ctx);
  uint32_t firstRow = ctx->linesRead / ctx->mcuHeight;
  ctx->coefCursor = ctx->coefBuffer + 64 * static_cast<uint64_t>(firstRow) * ctx->mcusPerRow * ctx->blocksPerMcu;
  JPG_IMAGE row = *strip;
  uint32_t left = n;
  row.lines = left < ctx->mcuHeight ? left : ctx->mcuHeight;
  uint32_t cols = stripColumns(ctx, strip);
  while (left > 0) {
    ctx->idctMcu(ctx);
    swapBuffers(ctx);
    uint32_t x = 0;
    for (uint32_t m = 1; m < ctx->mcusPerRow; ++m) {
      ctx->idctMcu(ctx);
      swapBuffers(ctx);
      if (x < cols) writeMcu(ctx, &row, x, cols - x < ctx->mcuWidth ? cols - x : ctx->mcuWidth);
      x += ctx->mcuWidth;
    }
    swapBuffers(ctx);
    int16_t* next = ctx->nextMcuBlocks;
    ctx->nextMcuBlocks = nullptr;
    if (x < cols) writeMcu(ctx, &row, x, cols - x < ctx->mcuWidth ? cols - x : ctx->mcuWidth);
    ctx->nextMcuBlocks = next;
    left = left > ctx->mcuHeight ? left - ctx->mcuHeight : 0;
    row.pixels += static_cast<uint64_t>(strip->stride) * ctx->mcuHeight;
    row.lines = left < ctx->mcuHeight ? left : ctx->mcuHeight;
  }
  ctx->coefCursor = ctx->coefBuffer;
}

uint32_t JPD_readLinesProgressive(JPG_CTX* h, const JPG_IMAGE* strip, int32_t lines, uint32_t flags) {
  JPG_CTX* ctx = decoderHandle(h);
  if (!ctx || !strip || !strip->pixels) return JPG_E_HANDLE;
  if (ctx->frameMarker != 0xFFC2) return JPG_E_UNSUPPORTED;
  return readBufferedLines(ctx, strip, lines, flags);
}

// Lines of a frame decoded scan by scan: the first pass decodes the scans into the coefficient
// buffer (all of them, or the next one in scan-by-scan mode), every pass reconstructs lines.
static uint32_t readBufferedLines(JPG_CTX* ctx, const JPG_IMAGE* strip, int32_t lines, uint32_t flags) {
  if (!ctx->coefBuffer || !ctx->idctMcu) return JPG_E_UNSUPPORTED;
  int64_t remaining;
  if (ctx->linesRead != 0) {
    remaining = static_cast<int64_t>(ctx->height) - ctx->linesRead;
    if (remaining == 0) {
      if (!(ctx->flags & JPG_FLAG_SCAN_BY_SCAN)) return JPG_E_FAIL;
      if (!(flags & 1)) ctx->flags &= ~JPG_FLAG_SCAN_BY_SCAN;
      ctx->linesRead = 0;
      remaining = ctx->height;
    }
  } else {
    uint32_t r = returnToScanData(ctx);
    if (r) return r;
    if (flags & 1) ctx->flags |= JPG_FLAG_SCAN_BY_SCAN;
    remaining = ctx->height;
  }
  if (remaining < 1) return JPG_E_FAIL;
  if (lines < 1) return JPG_E_RANGE;
  uint32_t r = checkStrip(ctx, strip);
  if (r) return r;
  uint32_t n = static_cast<uint32_t>(lines < remaining ? lines : remaining);
  if (ctx->linesRead == 0 && (r = JPD_decodeScans(ctx, (ctx->flags & JPG_FLAG_SCAN_BY_SCAN) != 0)) != 0) return r;
  reconstructLines(ctx, strip, n);
  ctx->linesRead += n;
  return JPG_OK;
}

uint32_t JPD_decodeSingleScanCoefficients(JPG_CTX* ctx, int16_t* out) {
  uint32_t r = JPG_OK;
  int16_t* block = out;
  for (uint64_t m = 0; m < ctx->totalMcus && !r; ++m) {
    if (!out) block = ctx->mcuBlocks;
    for (uint32_t ci = 0; ci < ctx->components && !r; ++ci)
      for (uint32_t b = 0; b < ctx->comps[ci].blocksInMcu && !r; ++b, block += 64)
        r = JPD_decodeBlockCoefficients(ctx, block, &ctx->comps[ci]);
    if (!r) r = restartPoint(ctx, m + 1 == ctx->totalMcus);
  }
  return r;
}

// ---- Test hook --------------------------------------------------------------------------------

uint32_t JPD_testDecodeCoefficients(JPG_CTX* h, int16_t** out, uint64_t* blocks) {
  JPG_CTX* ctx = decoderHandle(h);
  if (!ctx || !out || !blocks) return JPG_E_HANDLE;
  *out = nullptr;
  *blocks = static_cast<uint64_t>(ctx->blocksPerMcu) * ctx->totalMcus;
  if (ctx->bufferedScans) {
    uint32_t r = returnToScanData(ctx);
    if (!r) r = JPD_decodeScans(ctx, false);
    if (r) return r;
    *out = static_cast<int16_t*>(JPG_alloc(*blocks * 128));
    if (!*out) return JPG_E_MEMORY;
    memcpy(*out, ctx->coefBuffer, *blocks * 128);
    return JPG_OK;
  }
  // One interleaved scan: every MCU's quantised blocks into a buffer of the same layout.
  int16_t* buf = static_cast<int16_t*>(JPG_alloc(*blocks * 128));
  if (!buf) return JPG_E_MEMORY;
  memset(buf, 0, *blocks * 128);
  uint32_t r = JPD_decodeSingleScanCoefficients(ctx, buf);
  if (r) {
    JPG_free(buf);
    return r;
  }
  *out = buf;
  return JPG_OK;
}
