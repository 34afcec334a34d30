// codec/jpeg_dec_markers.cpp: the decoder's interface and marker parsing: opening a file window
// or a memory block, the queries, marker walks, the header loop (DHT, DQT, DRI, APP0, APP14),
// frame and scan headers, the frame set-up that chooses the stages, markers met at restart
// points, and the structure check of a whole file. Scans then go to jpeg_dec_lines and
// jpeg_dec_entropy.
//
// Every length and offset comes from the file: segment lengths below 2, payloads that do not fit,
// selectors outside 0..3, sampling outside 1..4 (or more than 10 blocks an MCU, or factors not
// dividing the largest), scan components out of frame order, and buffers beyond
// JPD_MAX_COEF_BUFFER_BYTES are refused before anything is allocated or decoded. What libjpeg
// refuses as fatal is refused too: a second SOI or SOF, a second scan of a frame whose first scan
// covered every component, the JPG, DHP, EXP and JPGn markers, Huffman tables whose codes use up
// a length to its all-ones code, DC tables with symbols above 15, frames over 65,500 each way.
// A sequential frame whose first scan leaves components out is decoded scan by scan.
#include <cstdlib>
#include <cstring>

#include "codec/jpeg_dec.h"

inline constexpr uint64_t EOI_SEARCH_CHUNK_BYTES = 65536;

static JPG_CTX* decoderHandle(void* h) {
  JPG_CTX* ctx = JPG_checkHandle(h);
  return ctx && (ctx->flags & JPG_FLAG_DECODER) ? ctx : nullptr;
}

static inline uint32_t rawByte(JPG_CTX* ctx) { return JPD_readBits(ctx, 8); }
static inline uint32_t rawWord(JPG_CTX* ctx) { return JPD_readBits(ctx, 16); }

// ---- Marker walk --------------------------------------------------------------------------------

static uint32_t endStatus(const JPG_CTX* ctx) {
  if (ctx->stream.endState == 1) return JPG_E_END;
  if (ctx->stream.endState == 2) return JPG_E_MARKER_STREAM;
  return JPG_OK;
}

// Skips what is left of the current segment.
static void skipSegment(JPG_CTX* ctx) {
  while (ctx->segmentUsed < ctx->segmentLength && ctx->stream.endState != 1) {
    rawByte(ctx);
    ++ctx->segmentUsed;
  }
}

static uint32_t searchMarker(JPG_CTX* ctx, uint16_t* marker, uint32_t* length) {
  uint32_t b;
  for (;;) {
    // Step 1: up to a 0xFF byte; step 2: past fill bytes; a stuffed zero is not a marker.
    do {
      b = rawByte(ctx);
      if (b != 0xFF && endStatus(ctx)) return endStatus(ctx);
    } while (b != 0xFF);
    do {
      b = rawByte(ctx);
      if (endStatus(ctx)) return endStatus(ctx);
    } while (b == 0xFF);
    if (b != 0) break;
  }
  uint32_t m = 0xFF00 | b;
  ctx->segmentLength = ctx->segmentUsed = 0;
  if (m < 0xFFC0) {
    *marker = 0;
    *length = 0;
    return JPG_E_STREAM;
  }
  *marker = static_cast<uint16_t>(m);
  *length = 0;
  if (m >= 0xFFD0 && m <= 0xFFD9) return JPG_OK;
  uint32_t len = rawWord(ctx);
  if (endStatus(ctx) == JPG_E_END) return JPG_E_END;
  if (len < 2) return JPG_E_BAD_DATA;
  ctx->segmentLength = len - 2;
  *length = len - 2;
  return JPG_OK;
}

static uint32_t nextMarker(JPG_CTX* ctx, uint32_t mode, uint16_t* marker, uint32_t* length) {
  *marker = 0;
  *length = 0;
  if (mode == 0) {
    uint32_t r = JPD_rewind(ctx, 2, false);
    if (r) return r;
  } else if (mode == 1) {
    skipSegment(ctx);
  } else {
    return JPG_E_RANGE;
  }
  uint32_t partial = static_cast<uint32_t>(ctx->stream.bitCount) % 8;
  if (partial) JPD_readBits(ctx, partial);
  return searchMarker(ctx, marker, length);
}

uint32_t JPD_nextMarker(JPG_CTX* h, uint32_t mode, uint16_t* marker, uint32_t* length) {
  JPG_CTX* ctx = decoderHandle(h);
  if (!ctx || !marker || !length) return JPG_E_HANDLE;
  ctx->flags |= JPG_FLAG_WALKED;
  return nextMarker(ctx, mode, marker, length);
}

static uint32_t readPayload(JPG_CTX* ctx, uint8_t* out, uint32_t n) {
  uint32_t left = ctx->segmentLength - ctx->segmentUsed;
  uint32_t take = n < left ? n : left;
  for (uint32_t i = 0; i < take; ++i) out[i] = static_cast<uint8_t>(rawByte(ctx));
  ctx->segmentUsed += take;
  return take;
}

uint32_t JPD_readSegment(JPG_CTX* h, void* buffer, uint32_t n, uint32_t* count) {
  JPG_CTX* ctx = decoderHandle(h);
  if (count) *count = 0;
  if (!ctx || !buffer) return JPG_E_HANDLE;
  ctx->flags |= JPG_FLAG_WALKED;
  uint32_t got = readPayload(ctx, static_cast<uint8_t*>(buffer), n);
  if (got == 0) return JPG_E_RANGE;
  if (count) *count = got;
  return JPG_OK;
}

// ---- Table segments -----------------------------------------------------------------------------

static uint32_t parseDht(JPG_CTX* ctx) {
  if (ctx->tablesSinceScan >= 8) return JPG_E_BAD_DATA;
  int64_t left = ctx->segmentLength;
  while (left > 0) {
    uint8_t head[17];
    if (readPayload(ctx, head, 17) != 17) return JPG_E_SEGMENT_LENGTH;
    uint32_t sum = 0;
    for (int i = 1; i <= 16; ++i) sum += head[i];
    left -= 17 + static_cast<int64_t>(sum);
    if (left < 0) return JPG_E_SEGMENT_LENGTH;
    if ((head[0] & 15) >= 4 || (head[0] >> 4) > 1 || sum >= 256) return JPG_E_BAD_DATA;
    uint8_t symbols[256];
    if (readPayload(ctx, symbols, sum) != sum) return JPG_E_SEGMENT_LENGTH;
    if (++ctx->tablesSinceScan > 8) return JPG_E_BAD_DATA;
    uint32_t r = JPD_defineHuffmanTable(ctx, head[0], head + 1, symbols, sum);
    if (r) return r;
  }
  return JPG_OK;
}

static uint32_t parseDqt(JPG_CTX* ctx) {
  int64_t left = ctx->segmentLength;
  while (left > 0) {
    uint8_t pq;
    if (readPayload(ctx, &pq, 1) != 1) return JPG_E_SEGMENT_LENGTH;
    uint32_t size = (pq >> 4) == 1 ? 128 : 64;
    left -= 1 + size;
    if (left < 0) return JPG_E_SEGMENT_LENGTH;
    if ((pq & 15) >= 4 || (pq >> 4) > 1) return JPG_E_BAD_DATA;
    uint8_t v[128];
    if (readPayload(ctx, v, size) != size) return JPG_E_SEGMENT_LENGTH;
    uint32_t* t = ctx->quantTables[pq & 15];
    for (int k = 0; k < 64; ++k) t[k] = size == 128 ? (static_cast<uint32_t>(v[2 * k]) << 8 | v[2 * k + 1]) : v[k];
  }
  return JPG_OK;
}

static uint32_t parseApp(JPG_CTX* ctx, uint32_t marker) {
  uint32_t need = marker == 0xFFE0 ? 14 : 12;
  if (ctx->segmentLength < need) return JPG_OK;
  readPayload(ctx, ctx->headerScratch, need);
  const uint8_t* p = ctx->headerScratch;
  if (marker == 0xFFE0 && memcmp(p, "JFIF", 5) == 0) ctx->flags |= JPG_FLAG_JFIF;
  if (marker == 0xFFEE && memcmp(p, "Adobe", 6) == 0) {
    ctx->flags |= JPG_FLAG_ADOBE;
    ctx->adobeTransform = p[11];
  }
  return JPG_OK;
}

// Markers that no JPEG of this decoder's kinds may hold anywhere: a second SOI, SOF7, JPG, DHP, EXP
// and the JPGn extensions (libjpeg stops on them too).
static bool forbiddenMarker(uint32_t m) {
  return m == 0xFFD8 || m == 0xFFC7 || m == 0xFFC8 || m == 0xFFDE || m == 0xFFDF || (m >= 0xFFF0 && m <= 0xFFFD);
}

// Header loop: the marker that stops it (a frame or scan header, or EOI) is handed back.
static uint32_t JPD_readHeaders(JPG_CTX* ctx, uint16_t* marker, uint32_t* length) {
  for (uint32_t n = 0; n < JPD_MAX_SEGMENTS; ++n) {
    uint32_t r = nextMarker(ctx, 1, marker, length);
    if (r) return r;
    uint32_t m = *marker;
    if ((m >= 0xFFC0 && m <= 0xFFC3) || m == 0xFFC5 || m == 0xFFC6 || (m >= 0xFFC9 && m <= 0xFFCF) || m == 0xFFDA ||
        m == 0xFFD9)
      return JPG_OK;
    if (forbiddenMarker(m)) return JPG_E_BAD_DATA;
    if (m == 0xFFC4) r = parseDht(ctx);
    if (m == 0xFFDB) r = parseDqt(ctx);
    if (m == 0xFFE0 || m == 0xFFEE) r = parseApp(ctx, m);
    if (m == 0xFFDD) {
      if (ctx->segmentLength != 2) return JPG_E_SEGMENT_LENGTH;
      ctx->restartInterval = rawWord(ctx);
      ctx->segmentUsed = 2;
    }
    if (r) return r;
  }
  return JPG_E_BAD_DATA;
}

// ---- Frame and scan headers ---------------------------------------------------------------------

static uint32_t checkPrecision(uint32_t marker, uint32_t p) {
  if (marker == 0xFFC0) return p == 8 ? JPG_OK : JPG_E_BAD_DATA;
  if (marker == 0xFFC1) return p == 8 || p == 12 ? JPG_OK : JPG_E_BAD_DATA;
  if (marker == 0xFFC2) return p == 8 ? JPG_OK : p == 12 ? JPG_E_UNSUPPORTED : JPG_E_BAD_DATA;
  return p >= 2 && p <= 16 ? JPG_OK : JPG_E_BAD_DATA;
}

static uint32_t JPD_parseFrameHeader(JPG_CTX* ctx, uint32_t length) {
  uint8_t h[6];
  if (length < 6 || readPayload(ctx, h, 6) != 6) return JPG_E_BAD_DATA;
  uint32_t p = h[0], y = static_cast<uint32_t>(h[1]) << 8 | h[2], x = static_cast<uint32_t>(h[3]) << 8 | h[4];
  uint32_t nf = h[5];
  if (nf < 1 || nf > 4) return JPG_E_BAD_DATA;
  if (x == 0 || length != 6 + 3 * nf) return JPG_E_BAD_DATA;
  uint32_t r = checkPrecision(ctx->frameMarker, p);
  if (r) return r;
  if (x > JPD_MAX_SIDE || y > JPD_MAX_SIDE) return JPG_E_UNSUPPORTED;
  ctx->precision = p;
  ctx->height = y;
  ctx->width = x;
  ctx->components = nf;
  uint32_t maxH = 1, maxV = 1, sum = 0;
  for (uint32_t i = 0; i < nf; ++i) {
    uint8_t c[3];
    if (readPayload(ctx, c, 3) != 3) return JPG_E_BAD_DATA;
    uint32_t fh = c[1] >> 4, fv = c[1] & 15;
    if (fh < 1 || fh > 4 || fv < 1 || fv > 4) return JPG_E_BAD_DATA;
    for (uint32_t j = 0; j < i; ++j)
      if (ctx->comps[j].id == c[0]) return JPG_E_BAD_DATA;  // ids must be unique
    ctx->comps[i].id = c[0];
    ctx->comps[i].sampling = nf == 1 ? 0x11 : c[1];
    ctx->comps[i].quantIndex = c[2];
    sum += fh * fv;
    if (fh > maxH) maxH = fh;
    if (fv > maxV) maxV = fv;
  }
  if (nf == 1) maxH = maxV = sum = 1;
  if (sum > JPD_MAX_BLOCKS_IN_MCU) return JPG_E_BAD_DATA;
  ctx->samplingPacked = 0;
  for (uint32_t i = 0; i < nf; ++i) {
    uint32_t fh = ctx->comps[i].sampling >> 4, fv = ctx->comps[i].sampling & 15;
    if (maxH % fh || maxV % fv) return JPG_E_UNSUPPORTED;
    ctx->samplingPacked |= static_cast<uint32_t>(ctx->comps[i].sampling) << (24 - 8 * i);
  }
  ctx->maxH = maxH;
  ctx->maxV = maxV;
  ctx->maxHV = maxH * maxV;
  ctx->blocksPerMcu = sum;
  ctx->planeBlocks = 4 * maxH * maxV;
  ctx->mcuWidth = 8 * maxH;
  ctx->mcuHeight = 8 * maxV;
  ctx->mcuRows = (y + ctx->mcuHeight - 1) / ctx->mcuHeight;
  ctx->mcusPerRow = (x + ctx->mcuWidth - 1) / ctx->mcuWidth;
  ctx->totalMcus = ctx->mcusLeft = ctx->mcuRows * ctx->mcusPerRow;
  return JPG_OK;
}

static JPG_COMPONENT* componentById(JPG_CTX* ctx, uint32_t id, uint32_t* index) {
  for (uint32_t i = 0; i < ctx->components; ++i)
    if (ctx->comps[i].id == id) {
      if (index) *index = i;
      return &ctx->comps[i];
    }
  return nullptr;
}

static bool tableReady(const JPG_HUFFTABLE* t) { return t->levels[0].entries != nullptr; }

// Binds the scan's components and checks what its decoder will use.
static uint32_t bindScan(JPG_CTX* ctx, const uint8_t* pairs) {
  bool progressive = ctx->frameMarker == 0xFFC2;
  bool dcScan = ctx->spectralStart == 0;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < ctx->scanComponents; ++i) {
    uint32_t index = 0;
    JPG_COMPONENT* c = componentById(ctx, pairs[2 * i], &index);
    if (!c) return JPG_E_BAD_DATA;
    // A scan names its components in frame order, each once (libjpeg refuses any other order).
    if (i > 0 && index <= previous) return JPG_E_BAD_DATA;
    previous = index;
    uint32_t td = pairs[2 * i + 1] >> 4, ta = pairs[2 * i + 1] & 15;
    if (td >= 4 || ta >= 4) return JPG_E_BAD_DATA;
    c->dcTable = &ctx->dcTables[td];
    c->acTable = &ctx->acTables[ta];
    c->blocksInMcu = (c->sampling >> 4) * (c->sampling & 15);
    bool needDc = !progressive || (dcScan && ctx->approxHigh == 0);
    bool needAc = !progressive || !dcScan;
    if ((needDc && !tableReady(c->dcTable)) || (needAc && !tableReady(c->acTable))) return JPG_E_BAD_DATA;
    if (needDc && c->dcTable->largestSymbol > 15) return JPG_E_BAD_DATA;  // no such DC category
  }
  return JPG_OK;
}

// The frame's first scan decides how it is decoded: straight into the lines when it is one
// interleaved scan over every component (bindScan has them in frame order), else scan by scan
// through the coefficient buffer.
static void chooseScanRoad(JPG_CTX* ctx) {
  bool progressive = ctx->frameMarker == 0xFFC2;
  bool all = ctx->scanComponents == ctx->components;
  ctx->singleScan = !progressive && all;
  ctx->bufferedScans = progressive || !all;
}

static uint32_t checkSpectral(const JPG_CTX* ctx) {
  if (ctx->approxHigh > 13 || ctx->approxLow > 13) return JPG_E_BAD_DATA;
  if (ctx->frameMarker != 0xFFC2) return JPG_OK;
  uint32_t ss = ctx->spectralStart, se = ctx->spectralEnd;
  if (se > 63 || ss > se) return JPG_E_BAD_DATA;
  if (ss == 0 && se != 0) return JPG_E_BAD_DATA;          // DC and AC never share a scan
  if (ss > 0 && ctx->scanComponents != 1) return JPG_E_BAD_DATA;  // AC scans are single-component
  if (ctx->approxHigh && ctx->approxLow != ctx->approxHigh - 1) return JPG_E_BAD_DATA;  // one bit a pass
  return JPG_OK;
}

uint32_t JPD_startScan(JPG_CTX* ctx) {
  if (++ctx->scanCount > JPD_MAX_SCANS) return JPG_E_BAD_DATA;
  uint16_t marker = 0;
  uint32_t length = 0;
  uint32_t r = JPD_readHeaders(ctx, &marker, &length);
  if (r) return r;
  ctx->tablesSinceScan = 0;
  // EOI in front of a later scan ends the image; in front of the first there is no image.
  if (marker == 0xFFD9 && ctx->scanCount > 1) {
    ctx->currentMarker = 0xFFD9;
    return JPG_E_END;
  }
  if (marker != 0xFFDA) return JPG_E_BAD_DATA;
  if (ctx->scanCount > 1 && ctx->singleScan) return JPG_E_BAD_DATA;  // the frame has had its scan
  uint8_t head[1 + 8 + 3];
  if (length < 1 || readPayload(ctx, head, 1) != 1) return JPG_E_BAD_DATA;
  uint32_t ns = head[0];
  if (ns < 1 || ns > 4 || length != 4 + 2 * ns) return JPG_E_BAD_DATA;
  if (readPayload(ctx, head + 1, 2 * ns + 3) != 2 * ns + 3) return JPG_E_BAD_DATA;
  ctx->scanComponents = static_cast<uint8_t>(ns);
  ctx->scanFirstId = head[1];
  ctx->spectralStart = head[1 + 2 * ns];
  ctx->spectralEnd = head[2 + 2 * ns];
  ctx->approxHigh = head[3 + 2 * ns] >> 4;
  ctx->approxLow = head[3 + 2 * ns] & 15;
  for (uint32_t i = 0; i < ns; ++i) ctx->scanIds[i] = head[1 + 2 * i];
  if ((r = checkSpectral(ctx)) != 0 || (r = bindScan(ctx, head + 1)) != 0) return r;
  uint32_t first = 0;
  if (!componentById(ctx, ctx->scanFirstId, &first)) return JPG_E_BAD_DATA;
  ctx->scanBlockOffset = 0;
  for (uint32_t i = 0; i < first; ++i)
    ctx->scanBlockOffset += (ctx->comps[i].sampling >> 4) * (ctx->comps[i].sampling & 15);
  if (ctx->scanCount == 1) chooseScanRoad(ctx);
  if (ctx->frameMarker == 0xFFC2) {
    bool dc = ctx->spectralStart == 0;
    ctx->decodeBlock = dc ? (ctx->approxHigh ? JPD_decodeDcRefine : JPD_decodeDcFirst)
                          : (ctx->approxHigh ? JPD_decodeAcRefine : JPD_decodeAcFirst);
  } else {
    ctx->decodeBlock = JPD_decodeBlockCoefficients;
  }
  // Each scan starts with fresh predictions and no end-of-band run.
  for (JPG_COMPONENT& c : ctx->comps) c.dcPredictor = 0;
  ctx->eobRun = 0;
  if (ctx->coefBuffer) ctx->coefCursor = ctx->coefBuffer;
  ctx->restartCount = 0;
  return JPG_OK;
}

// ---- Frame set-up ---------------------------------------------------------------------------

static uint32_t allocateBuffers(JPG_CTX* ctx) {
  bool buffered = ctx->bufferedScans;
  uint64_t mcuBlocks = ctx->blocksPerMcu;
  uint64_t blocks = 2 * mcuBlocks + ctx->planeBlocks + (buffered ? 0 : mcuBlocks);
  if (buffered) blocks += mcuBlocks * ctx->totalMcus;
  const bool rows = !buffered && mcuBlocks == 1;
  if (rows) blocks += ctx->mcusPerRow;
  if (blocks * 128 > JPD_MAX_COEF_BUFFER_BYTES) return JPG_E_MEMORY;
  // calloc: large blocks come zeroed from the system without being touched here.
  ctx->blockMemory = calloc(blocks, 128);
  if (buffered) ctx->nonzeroMasks = static_cast<uint64_t*>(calloc(mcuBlocks * ctx->totalMcus, sizeof(uint64_t)));
  ctx->planePointers = static_cast<int16_t**>(JPG_alloc(ctx->planeBlocks * sizeof(int16_t*)));
  ctx->planeIndex = static_cast<uint32_t*>(JPG_alloc(ctx->planeBlocks * sizeof(uint32_t)));
  if (!ctx->blockMemory || !ctx->planePointers || !ctx->planeIndex || (buffered && !ctx->nonzeroMasks))
    return JPG_E_MEMORY;
  int16_t* p = static_cast<int16_t*>(ctx->blockMemory);
  ctx->mcuBlocks = p;
  ctx->nextMcuBlocks = p + 64 * mcuBlocks;
  ctx->planes = p + 128 * mcuBlocks;
  if (buffered) ctx->coefBuffer = ctx->coefCursor = ctx->planes + 64 * ctx->planeBlocks;
  if (rows) ctx->rowBlocks = ctx->planes + 64 * ctx->planeBlocks;
  for (uint32_t k = 0; k < ctx->maxHV; ++k)
    for (uint32_t c = 0; c < 4; ++c) ctx->planeIndex[4 * k + c] = k + c * ctx->maxHV;
  for (uint32_t i = 0; i < ctx->planeBlocks; ++i) ctx->planePointers[i] = ctx->planes + 64 * i;
  return JPG_OK;
}

static void chooseColourTransform(JPG_CTX* ctx) {
  if (ctx->components != 3) return;
  bool on;
  if (ctx->flags & JPG_FLAG_JFIF)
    on = true;
  else if (ctx->flags & JPG_FLAG_ADOBE)
    on = ctx->adobeTransform != 0;
  else
    on = !(ctx->comps[0].id == 'R' && ctx->comps[1].id == 'G' && ctx->comps[2].id == 'B');
  if (on)
    ctx->flags |= JPG_FLAG_COLOUR_TRANSFORM;
  else
    ctx->flags &= ~JPG_FLAG_COLOUR_TRANSFORM;
}

// buffers false: headers only (the structure check's twin handle decodes nothing).
static uint32_t JPD_setupFrame(JPG_CTX* ctx, bool buffers) {
  ctx->flags |= JPG_FLAG_DECODER;
  ctx->currentMarker = ctx->height = ctx->width = ctx->restartInterval = 0;
  ctx->segmentLength = ctx->segmentUsed = 0;
  ctx->scaleState = -1;
  ctx->cpuMask = JPG_cpuFeatures();
  ctx->tablesSinceScan = 0;
  for (auto& t : ctx->quantTables) t[0] = 0;
  uint16_t marker = 0;
  uint32_t length = 0;
  uint32_t r = JPD_readHeaders(ctx, &marker, &length);
  if (r) return r;
  if (marker == 0xFFD9) return JPG_E_BAD_DATA;  // an image without a frame
  if (marker < 0xFFC0 || marker > 0xFFC3) return JPG_E_UNSUPPORTED;
  ctx->frameMarker = marker;
  if ((r = JPD_parseFrameHeader(ctx, length)) != 0) return r;
  // Frames sized by a later DNL segment are not decoded.
  if (ctx->height == 0) return JPG_E_UNSUPPORTED;
  if ((r = JPD_startScan(ctx)) != 0) return r;
  ctx->scanDataOffset = JPD_scanDataOffset(ctx);
  if (ctx->frameMarker != 0xFFC3) {
    for (uint32_t i = 0; i < ctx->components; ++i) {
      JPG_COMPONENT& c = ctx->comps[i];
      if (c.quantIndex >= 4 || ctx->quantTables[c.quantIndex][0] == 0) return JPG_E_BAD_DATA;
      c.quantTable = ctx->quantTables[c.quantIndex];
    }
    if (buffers && (r = allocateBuffers(ctx)) != 0) return r;
  }
  ctx->flags &= ~JPG_FLAG_WALKED;
  chooseColourTransform(ctx);
  JPD_selectStages(ctx);
  return JPG_OK;
}

void JPD_selectStages(JPG_CTX* ctx) {
  uint32_t mask = ctx->cpuMask;
  JPR_selectOutputStages(ctx);
  bool eightBit = ctx->precision == 8;
  ctx->decodeMcu = eightBit ? JPR_selectDecodeStage(769, mask) : nullptr;
  ctx->idctMcu = eightBit ? JPR_selectDecodeStage(770, mask) : nullptr;
  // Reduced-scale stage: the level of the scale state clamped to 0..2 (no line reader uses it).
  int32_t level = ctx->scaleState < 0 ? 0 : ctx->scaleState > 2 ? 2 : ctx->scaleState;
  ctx->decodeMcuScaled = eightBit ? JPR_selectDecodeStage(static_cast<uint32_t>(level) << 8 | 1, mask) : nullptr;
  ctx->stage771 = nullptr;
}

void JPD_setCpuMask(JPG_CTX* ctx, uint32_t mask) {
  ctx->cpuMask = JPG_cpuFeatures() & mask;
  JPD_selectStages(ctx);
}

// ---- Opening --------------------------------------------------------------------------------

// The window must hold an EOI: searched backwards in chunks, never a seek per byte.
static uint32_t findEoi(JPG_CTX* ctx, uint64_t size) {
  if (size < 4) return JPG_E_BAD_DATA;
  uint8_t* chunk = static_cast<uint8_t*>(JPG_alloc(EOI_SEARCH_CHUNK_BYTES + 1));
  if (!chunk) return JPG_E_MEMORY;
  uint32_t r = JPG_E_BAD_DATA;
  uint64_t end = size;  // bytes [2, end) remain to search
  int next = -1;        // first byte of the previous chunk, for pairs across chunks
  while (end > 2 && r == JPG_E_BAD_DATA) {
    uint64_t start = end > 2 + EOI_SEARCH_CHUNK_BYTES ? end - EOI_SEARCH_CHUNK_BYTES : 2;
    uint64_t n = end - start;
    if (JPG_seekStream(&ctx->stream, start) != start || JPG_readStream(&ctx->stream, chunk, n) != static_cast<int64_t>(n)) {
      r = JPG_E_SEEK;
      break;
    }
    chunk[n] = static_cast<uint8_t>(next < 0 ? 0 : next);
    for (uint64_t i = n; i-- > 0;)
      if (chunk[i] == 0xFF && chunk[i + 1] == 0xD9 && (i + 1 < n || next >= 0)) {
        r = JPG_OK;
        break;
      }
    next = chunk[0];
    end = start;
  }
  JPG_free(chunk);
  return r;
}

static uint32_t openCommon(JPG_CTX* ctx, uint64_t size, bool searchEoi, bool buffers = true) {
  uint8_t soi[2];
  if (JPG_seekStream(&ctx->stream, 0) != 0 || JPG_readStream(&ctx->stream, soi, 2) != 2) return JPG_E_BAD_DATA;
  if (soi[0] != 0xFF || soi[1] != 0xD8) return JPG_E_BAD_DATA;
  if (searchEoi) {
    uint32_t r = findEoi(ctx, size);
    if (r) return r;
  }
  uint32_t r = JPD_rewind(ctx, 2, false);
  if (r) return r;
  ctx->flags |= JPG_FLAG_DECODER;
  return JPD_setupFrame(ctx, buffers);
}

// The offset is 64-bit: a JPEG may start anywhere in a large file (a page inside a container).
uint32_t JPD_openFile(const char16_t* path, int64_t offset, int32_t length, uint32_t flags, JPG_CTX** out) {
  if (!path || !out) return JPG_E_HANDLE;
  if (offset < 0 || length < 0) return JPG_E_RANGE;
  *out = nullptr;
  JPG_CTX* ctx = JPG_createContext(path);
  if (!ctx) return JPG_E_MEMORY;
  ctx->stream.startOffset = static_cast<uint64_t>(offset);
  uint32_t r = JPG_openReadStream(&ctx->stream);
  uint64_t fileSize = ctx->stream.endOffset;
  if (!r && (static_cast<uint64_t>(offset) > fileSize || static_cast<uint64_t>(length) > fileSize - static_cast<uint64_t>(offset)))
    r = JPG_E_RANGE;
  if (!r && length > 0) ctx->stream.endOffset = static_cast<uint64_t>(offset) + static_cast<uint64_t>(length);
  if (!r) r = openCommon(ctx, ctx->stream.endOffset - ctx->stream.startOffset, !(flags & 4));
  if (r) {
    JPD_close(ctx);
    return r;
  }
  *out = ctx;
  return JPG_OK;
}

uint32_t JPD_openMemory(const uint8_t* data, int32_t size, uint32_t flags, JPG_CTX** out) {
  if (!data || !out) return JPG_E_HANDLE;
  if (size < 1) return JPG_E_RANGE;
  *out = nullptr;
  JPG_CTX* ctx = JPG_createContext(nullptr);
  if (!ctx) return JPG_E_MEMORY;
  ctx->stream.streamFlags = JPG_STREAM_MEMORY;
  ctx->stream.base = data;
  ctx->stream.cursor = const_cast<uint8_t*>(data);
  ctx->stream.dataSize = static_cast<uint64_t>(size);
  uint32_t r = JPG_openReadStream(&ctx->stream);
  if (!r) r = openCommon(ctx, static_cast<uint64_t>(size), !(flags & 6));
  if (r) {
    JPD_close(ctx);
    return r;
  }
  *out = ctx;
  return JPG_OK;
}

uint32_t JPD_close(JPG_CTX* h) {
  JPG_CTX* ctx = JPG_checkHandle(h);
  if (!ctx) return JPG_E_HANDLE;
  JPG_free(ctx->planeIndex);
  JPG_free(ctx->planePointers);
  free(ctx->blockMemory);
  free(ctx->nonzeroMasks);
  ctx->stream.cursor = nullptr;  // a memory source belongs to the caller
  return JPG_destroyContext(ctx);
}

// ---- Queries --------------------------------------------------------------------------------

uint32_t JPD_getFrameType(JPG_CTX* h, uint32_t* type) {
  JPG_CTX* ctx = decoderHandle(h);
  if (!ctx || !type) return JPG_E_HANDLE;
  static constexpr uint32_t TYPES[4] = {JPD_FRAME_BASELINE, JPD_FRAME_EXTENDED, JPD_FRAME_PROGRESSIVE, JPD_FRAME_LOSSLESS};
  if (ctx->frameMarker < 0xFFC0 || ctx->frameMarker > 0xFFC3) return JPG_E_UNSUPPORTED;
  *type = TYPES[ctx->frameMarker - 0xFFC0];
  return JPG_OK;
}

uint32_t JPD_getSize(JPG_CTX* h, uint32_t* width, uint32_t* height) {
  JPG_CTX* ctx = decoderHandle(h);
  if (!ctx || !width || !height) return JPG_E_HANDLE;
  *width = ctx->width;
  *height = ctx->height;
  return JPG_OK;
}

uint32_t JPD_getComponents(JPG_CTX* h, uint32_t* n) {
  JPG_CTX* ctx = decoderHandle(h);
  if (!ctx || !n) return JPG_E_HANDLE;
  *n = ctx->components;
  return JPG_OK;
}

uint32_t JPD_getPrecision(JPG_CTX* h, uint32_t* p) {
  JPG_CTX* ctx = decoderHandle(h);
  if (!ctx || !p) return JPG_E_HANDLE;
  *p = ctx->precision;
  return JPG_OK;
}

// ---- Markers at restart points ----------------------------------------------------------------

// A scan that fails to set up ends the image and hands its status to the decoder that met it.
uint32_t JPD_processMarker(JPG_CTX* ctx) {
  for (uint32_t n = 0; n < JPD_MAX_SEGMENTS; ++n) {
    uint32_t m = JPD_findMarker(ctx);
    if (m < 0xFFC0 && m != 0xFF00) return JPG_OK;
    if (ctx->stream.endState != 0) return JPG_OK;
    if (m >= 0xFFD0 && m <= 0xFFD7) {
      JPD_dropMarker(ctx);
      ctx->restartCount = 0;
      ctx->eobRun = 0;
      for (JPG_COMPONENT& c : ctx->comps) c.dcPredictor = 0;
      continue;
    }
    if (m == 0xFFD9) {
      ctx->currentMarker = 0xFFD9;
      return JPG_OK;
    }
    if (m == 0xFFDC) {
      JPD_dropMarker(ctx);
      if (JPD_readBits(ctx, 16) == 4) {
        uint32_t lines = JPD_readBits(ctx, 16);
        if (ctx->height == 0) ctx->height = lines;
      }
      continue;
    }
    if (m == 0xFF00) {
      JPD_replaceStuffedZero(ctx);
      return JPG_OK;
    }
    // Tables or a new scan: the stream is at the marker's first byte once the bits are dropped.
    uint32_t partial = static_cast<uint32_t>(ctx->stream.bitCount) % 8;
    if (partial) JPD_readBits(ctx, partial);
    ctx->segmentLength = ctx->segmentUsed = 0;
    uint32_t r = JPD_startScan(ctx);
    if (r) {
      // Tables followed by EOI end the image as EOI does.
      bool eoi = r == JPG_E_END && ctx->currentMarker == 0xFFD9;
      ctx->currentMarker = 0xFFD9;
      return eoi ? JPG_OK : r;
    }
  }
  return JPG_E_BAD_DATA;
}

// ---- Structure check ------------------------------------------------------------------------

// Skips entropy-coded data to the marker that ends it: stuffed zeros and restart markers belong to
// the data. JPG_E_END when the data ends first.
static uint32_t skipScanData(JPG_CTX* ctx, uint32_t* marker) {
  JPG_STREAM* s = &ctx->stream;
  for (;;) {
    if (s->bufferPos < s->bufferFill) {
      const uint8_t* p = s->buffer + s->bufferPos;
      const void* ff = memchr(p, 0xFF, s->bufferFill - s->bufferPos);
      if (!ff) {
        s->bufferPos = s->bufferFill;
        continue;
      }
      s->bufferPos += static_cast<uint32_t>(static_cast<const uint8_t*>(ff) - p) + 1;
    } else if (JPD_loadByte(ctx) != 0xFF || s->endState) {
      if (s->endState) return JPG_E_END;
      continue;
    }
    uint32_t next;
    do {
      next = JPD_loadByte(ctx);
      if (s->endState) return JPG_E_END;
    } while (next == 0xFF);
    if (next == 0 || (next >= 0xD0 && next <= 0xD7)) continue;
    *marker = 0xFF00 | next;
    return JPG_OK;
  }
}

// A second decoder over the same bytes, reading headers only.
static uint32_t openTwin(const JPG_CTX* ctx, JPG_CTX** out) {
  const JPG_STREAM& from = ctx->stream;
  JPG_CTX* twin = JPG_createContext((from.streamFlags & JPG_STREAM_MEMORY) ? nullptr : from.path);
  if (!twin) return JPG_E_MEMORY;
  uint32_t r;
  uint64_t size;
  if (from.streamFlags & JPG_STREAM_MEMORY) {
    twin->stream.streamFlags = JPG_STREAM_MEMORY;
    twin->stream.base = from.base;
    twin->stream.cursor = const_cast<uint8_t*>(from.base);
    twin->stream.dataSize = size = from.dataSize;
    r = JPG_openReadStream(&twin->stream);
  } else {
    twin->stream.startOffset = from.startOffset;
    r = JPG_openReadStream(&twin->stream);
    twin->stream.endOffset = from.endOffset;
    size = from.endOffset - from.startOffset;
  }
  if (!r) r = openCommon(twin, size, false, false);
  if (r) {
    JPD_close(twin);
    return r;
  }
  *out = twin;
  return JPG_OK;
}

// Blocks of every component of the frame: each one takes at least one bit of some scan's data
// (its first DC code), whatever the coding.
static uint64_t frameBlocks(const JPG_CTX* ctx) {
  uint64_t blocks = 0;
  for (uint32_t i = 0; i < ctx->components; ++i) {
    const uint64_t h = ctx->comps[i].sampling >> 4, v = ctx->comps[i].sampling & 15;
    const uint64_t w = (ctx->width * h + ctx->maxH - 1) / ctx->maxH, ht = (ctx->height * v + ctx->maxV - 1) / ctx->maxV;
    blocks += ((w + 7) / 8) * ((ht + 7) / 8);
  }
  return blocks;
}

uint32_t JPD_checkStructure(JPG_CTX* h) {
  JPG_CTX* ctx = decoderHandle(h);
  if (!ctx) return JPG_E_HANDLE;
  if (ctx->frameMarker > 0xFFC2 || ctx->precision != 8) return JPG_E_UNSUPPORTED;
  JPG_CTX* twin = nullptr;
  uint32_t r = openTwin(ctx, &twin);
  uint64_t dataBytes = 0;
  // Bounded by the scan count startScan allows; every turn consumes a scan header. The walk ends
  // at EOI, met behind a scan's data or behind the tables that follow one; data that ends first
  // would have a reader read past it.
  while (r == JPG_OK) {
    uint32_t marker = 0;
    const uint64_t start = JPD_scanDataOffset(twin);
    if (skipScanData(twin, &marker) != JPG_OK) {
      r = JPG_E_BAD_DATA;
      break;
    }
    dataBytes += JPD_scanDataOffset(twin) - 2 - start;
    if (marker == 0xFFD9) break;
    // Back to the marker's first byte for the header loop.
    r = JPD_rewind(twin, JPD_scanDataOffset(twin) - 2, false);
    if (!r) r = JPD_startScan(twin);
    if (r == JPG_E_END && twin->currentMarker == 0xFFD9) {
      r = JPG_OK;
      break;
    }
    if (r == JPG_OK && twin->stream.endState != 0) r = JPG_E_BAD_DATA;
  }
  // Data too short for the frame it claims (a few bytes for a huge frame): a reader would make
  // up nearly all of the image.
  if (r == JPG_OK && dataBytes * 8 < frameBlocks(twin)) r = JPG_E_BAD_DATA;
  if (twin) JPD_close(twin);
  return r;
}
