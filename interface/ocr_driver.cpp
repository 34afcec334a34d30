// interface/ocr_driver.cpp: the OCR engine drivers. A page's DAOF and its one-bit image come in;
// each text region is given to one of the two run-time engines, and what the engine recognised is
// appended to the DAOF as a type-1 block chained to the region's record (interface/
// ocr_engineresult.h).
//
//   OCR_recognisePage     engine choice per region, both passes, the side text file
//   OCR_runSecondEngine   the Latin-script engine: reduced copies and windows for large pages
//   OCR_runFirstEngine    the CJK engine: vertical re-reads, the JIS fix-up of its codes
//   OCR_recogniseRegion   one region of the first engine, with the half-size retry
//   OCR_unbindEngines     release at close; OCR_unboundStub and OCR_stubEngines
//   OCR_closeSideText     the side text file's end; OCR_takeSideTextResult what became of it
//
// Appending a block: the block header and the start of the result are laid at the DAOF's used
// size without counting them; the engine writes behind them; only a checked result that fits is
// linked (from the record's first-block field or the last block's next field) and counted. A
// second attempt on a region (the half-size copy, a vertical region read again across) writes
// behind the first result, so a failed attempt never spoils the result that stands.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "interface/job.h"
#include "interface/ocr.h"
#include "interface/ocr_engineresult.h"
#include "interface/txo.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "segment/script.h"

namespace {

inline constexpr uint32_t BLOCK_LEAD_BYTES = DAOF_BLOCK_BYTES + 4;  // header and length word
inline constexpr uint32_t LAID_ZERO_BYTES = 44;
inline constexpr uint16_t RECOGNITION_OPTIONS = 263;
inline constexpr uint32_t CONTROL_BYTES = 80;
inline constexpr uint32_t IMAGE_RECORD_BYTES = 32;
inline constexpr uint32_t DESCRIPTOR_BYTES = 32;
// The second engine's image record and result descriptor fields.
inline constexpr uint32_t IR_PIXELS = 0, IR_STRIDE = 8, IR_WIDTH = 12, IR_HEIGHT = 16,
                          IR_DPI = 20, IR_BITS = 24;
inline constexpr uint32_t RD_RESULT = 8, RD_ROOM = 16, RD_LINES = 20, RD_BYTES = 24;

// The word the control record points at; the library never changes it.
uint32_t g_controlWord = 0;

template <class F>
F entry(void* slot, F stub) {
  return slot ? reinterpret_cast<F>(slot) : stub;
}

// Images the passes make for themselves; freed on every way out.
struct OwnedImage {
  IMGDESC d{};
  bool made = false;
  ~OwnedImage() { std::free(d.pixels); }
  bool halve(const IMGDESC* from) { return made = OCR_halveBilevel(from, &d) == 0; }
};

struct Box {
  uint32_t x, y, w, h;
};
Box regionBox(const uint8_t* r) {
  return Box{rdLe16(r + DAOF_R_X), rdLe16(r + DAOF_R_Y), rdLe16(r + DAOF_R_WIDTH),
             rdLe16(r + DAOF_R_HEIGHT)};
}

// Where a new block goes for one region: `link` is the field that will name it.
struct BlockPlace {
  uint64_t block = 0;
  uint64_t link = 0;
  uint8_t* result = nullptr;
  uint64_t room = 0;
};

int32_t rememberBlock(const uint8_t*, uint32_t block, void* ctx) {
  *static_cast<uint32_t*>(ctx) = block;
  return 0;
}

// Lays the block header at the used size; false when there is no room (the pass stops) or the
// record's chain is broken (*broken set).
bool layBlock(uint8_t* d, uint64_t size, uint32_t index, BlockPlace* p, bool* broken) {
  *broken = false;
  const uint64_t used = DAOF_round4(DAOF_used(d));
  if (used > size || size - used < OCR_MIN_ROOM_BYTES) return false;
  uint32_t last = 0;
  if (DAOF_walkBlocks(d, index, rememberBlock, &last) != 0) {
    *broken = true;
    return false;
  }
  p->block = used;
  p->link = last ? last + DAOF_B_NEXT : DAOF_HEADER_BYTES + uint64_t{index} * DAOF_RECORD_BYTES +
                                            DAOF_R_BLOCK;
  uint8_t* b = d + used;
  wrLe32(b + DAOF_B_TYPE, DAOF_BLOCK_OCR);
  wrLe32(b + DAOF_B_BODY, static_cast<uint32_t>(used + DAOF_BLOCK_BYTES));
  wrLe32(b + DAOF_B_NEXT, 0);
  wrLe32(b + DAOF_B_ZERO, 0);
  std::memset(b + DAOF_BLOCK_BYTES, 0, LAID_ZERO_BYTES);
  p->result = b + BLOCK_LEAD_BYTES;
  p->room = size - used - BLOCK_LEAD_BYTES;
  return true;
}

// Counts the laid block with `bytes` of result; false when it does not fit.
bool linkBlock(uint8_t* d, uint64_t size, const BlockPlace& p, uint64_t bytes) {
  const uint64_t blockBytes = (BLOCK_LEAD_BYTES + bytes + 3) & ~uint64_t{3};
  if (p.block + blockBytes > size || p.block + blockBytes > 0xFFFFFFFFu) return false;
  wrLe32(d + p.block + DAOF_BLOCK_BYTES, static_cast<uint32_t>(blockBytes - DAOF_BLOCK_BYTES));
  wrLe32(d + p.link, static_cast<uint32_t>(p.block));
  wrLe32(d + DAOF_H_USED, static_cast<uint32_t>(p.block + blockBytes));
  return true;
}

bool anyCharLarger(const uint8_t* r, uint64_t bytes, uint32_t limit) {
  OCRR_VIEW v;
  if (OCRE_open(r, bytes, &v) != 0) return false;
  for (uint32_t i = 0; i < v.chars; ++i) {
    const uint8_t* c = OCRR_char(&v, i);
    if (rdLe16(c + OCRR_C_WIDTH) > limit || rdLe16(c + OCRR_C_HEIGHT) > limit) return true;
  }
  return false;
}

uint64_t behind(uint64_t bytes) { return (bytes + 7) & ~uint64_t{7}; }

// A vertical reading that looks like a horizontal line read across: one character; two where
// the second starts right under the first; or no line above 2 characters with at least half
// the lines below 2 (no line at all included).
bool readAcross(const uint8_t* r, uint64_t bytes) {
  OCRR_VIEW v;
  if (OCRE_open(r, bytes, &v) != 0) return false;
  if (v.lines == 1) {
    const uint32_t n = OCRR_lineChars(&v, 0);
    if (n == 1) return true;
    const uint8_t *a = OCRR_char(&v, 0), *b = OCRR_char(&v, 1);
    if (n == 2 && uint32_t{rdLe16(a + OCRR_C_Y)} + rdLe16(a + OCRR_C_HEIGHT) == rdLe16(b + OCRR_C_Y))
      return true;
  }
  uint32_t small = 0;
  for (uint32_t l = 0; l < v.lines; ++l) {
    const uint32_t n = OCRR_lineChars(&v, l);
    if (n > 2) return false;
    if (n < 2) ++small;
  }
  return 2 * small >= v.lines;
}

// Japanese codes the engine gives in unassigned cells of rows 0x27 and 0x23: the circled
// numbers and the Roman numerals of row 0x2D.
void fixJapaneseCodes(uint8_t* r, uint64_t bytes) {
  OCRR_VIEW v;
  if (OCRE_open(r, bytes, &v) != 0) return;
  for (uint32_t i = 0; i < v.chars; ++i) {
    uint8_t* c = const_cast<uint8_t*>(OCRR_char(&v, i));
    for (uint32_t k = 0; k < v.candidates; ++k) {
      uint8_t* code = c + OCRR_C_CANDIDATES + uint64_t{k} * OCRR_CANDIDATE_BYTES;
      const uint16_t x = rdLe16(code);
      if (x >= 0x2742 && x <= 0x2750) wrLe16(code, static_cast<uint16_t>(0x2D21 + (x - 0x2742)));
      else if (x >= 0x2321 && x <= 0x232A) wrLe16(code, static_cast<uint16_t>(0x2D35 + (x - 0x2321)));
    }
  }
}

int32_t callFirst(OCRENG1* e, const IMGDESC* image, Box b, uint8_t vertical, uint8_t* result,
                  uint64_t room, uint64_t* bytes) {
  *bytes = 0;
  const uint32_t box[4] = {b.x, b.y, b.w, b.h};
  const OCR_RECOGNISE1 recognise = entry<OCR_RECOGNISE1>(e->functions[4], OCR_unboundStub);
  const int32_t rc = recognise(e->context, image, box, result, room, bytes, vertical,
                               RECOGNITION_OPTIONS, 0);
  if (rc != 0) return rc;
  if (!OCR_checkResult(result, *bytes, room, image->width, image->height)) {
    *bytes = 0;
    return OCR_ERR_ENGINE;
  }
  return 0;
}

// Calls read(record, place) for each text record of the engine code, with a block laid for it;
// stops when the DAOF has no room left for a block; a record whose chain is broken fails.
template <class Read>
void forEachRegion(uint8_t* d, uint64_t size, uint32_t code, Read read) {
  const uint32_t count = DAOF_count(d);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* rec = DAOF_record(d, i);
    if (!DAOF_isText(DAOF_kind(rec)) || rec[DAOF_R_TEXT_ENGINE] != code) continue;
    BlockPlace p;
    bool broken = false;
    if (layBlock(d, size, i, &p, &broken)) read(rec, p);
    else if (broken) rec[DAOF_R_TEXT_OCR_STATE] = OCR_STATE_FAILED;
    else return;
  }
}

// One region of the first engine: its state byte and, on success, its block.
void firstEngineRegion(OCRENG1* e, uint8_t* d, uint64_t size, IMGDESC* image, IMGDESC* half,
                       uint32_t code, uint8_t* rec, const BlockPlace& p) {
  uint64_t bytes = 0;
  if (OCR_recogniseRegion(e, image, half, rec, p.result, p.room, &bytes) != 0) {
    rec[DAOF_R_TEXT_OCR_STATE] = OCR_STATE_FAILED;
    return;
  }
  if (rec[DAOF_R_TEXT_DIRECTION] == 2 && readAcross(p.result, bytes) && behind(bytes) < p.room) {
    rec[DAOF_R_TEXT_DIRECTION] = 1;
    uint8_t* again = p.result + behind(bytes);
    uint64_t againBytes = 0;
    if (OCR_recogniseRegion(e, image, half, rec, again, p.room - behind(bytes), &againBytes) == 0) {
      std::memmove(p.result, again, againBytes);
      bytes = againBytes;
    } else {
      rec[DAOF_R_TEXT_DIRECTION] = 2;  // the vertical reading stands
    }
  }
  if (rdLe16(p.result + OCRE_LINES) == 0) {
    rec[DAOF_R_TEXT_OCR_STATE] = OCR_STATE_FAILED;
    return;
  }
  if (code == 2) fixJapaneseCodes(p.result, bytes);
  rec[DAOF_R_TEXT_OCR_STATE] = linkBlock(d, size, p, bytes) ? OCR_STATE_DONE : OCR_STATE_FAILED;
}

// The image record, box and source of one region of the second engine.
struct SecondSource {
  const IMGDESC* image;
  const uint8_t* pixels;
  uint32_t height;
  uint32_t shift = 0;
  uint32_t dy = 0;
  int32_t box[4];
};

SecondSource secondSource(const IMGDESC* page, const OwnedImage& half, const OwnedImage& quarter,
                          Box b) {
  SecondSource s{page, static_cast<const uint8_t*>(page->pixels), page->height, 0, 0, {}};
  if ((b.w > OCR_WIDE_PIXELS || b.h > OCR_TALL_ROWS) && half.made) {
    const bool useQuarter = b.w > OCR_QUARTER_PIXELS && quarter.made;
    s.image = useQuarter ? &quarter.d : &half.d;
    s.shift = useQuarter ? 2 : 1;
    s.pixels = static_cast<const uint8_t*>(s.image->pixels);
    s.height = s.image->height;
  } else if (page->height > OCR_TALL_ROWS) {
    s.pixels += uint64_t{b.y} * static_cast<uint64_t>(page->stride);
    s.height = b.h;
    s.dy = b.y;
    b.y = 0;
  }
  // A reduced copy drops an odd last row, so the shifted box is held inside the copy.
  s.box[0] = static_cast<int32_t>(b.x >> s.shift);
  s.box[1] = static_cast<int32_t>(b.y >> s.shift);
  s.box[2] = static_cast<int32_t>(std::min((b.x + b.w - 1) >> s.shift, s.image->width - 1));
  s.box[3] = static_cast<int32_t>(std::min((b.y + b.h - 1) >> s.shift, s.height - 1));
  return s;
}

// One region of the second engine: its state byte and, on success, its block.
void secondEngineRegion(OCRENG2* e, uint8_t* d, uint64_t size, uint8_t* rec, const BlockPlace& p,
                        const SecondSource& s) {
  uint8_t image[IMAGE_RECORD_BYTES] = {};
  wrLe64(image + IR_PIXELS, reinterpret_cast<uint64_t>(s.pixels));
  wrLe32(image + IR_STRIDE, static_cast<uint32_t>(s.image->stride));
  wrLe32(image + IR_WIDTH, s.image->width);
  wrLe32(image + IR_HEIGHT, s.height);
  wrLe32(image + IR_DPI, s.image->xdpi);
  wrLe32(image + IR_BITS, 1);
  uint8_t desc[DESCRIPTOR_BYTES] = {};
  const uint64_t room = std::min<uint64_t>(p.room, 0xFFFFFFFFu);
  wrLe64(desc + RD_RESULT, reinterpret_cast<uint64_t>(p.result));
  wrLe32(desc + RD_ROOM, static_cast<uint32_t>(room));
  const OCR_RECOGNISE2 recognise = entry<OCR_RECOGNISE2>(e->functions[5], OCR_unboundStub);
  if (recognise(image, s.box, desc, 1) != 0) {
    rec[DAOF_R_TEXT_OCR_STATE] = OCR_STATE_FAILED;
    return;
  }
  if (rdLe32(desc + RD_LINES) == 0) {
    rec[DAOF_R_TEXT_DIRECTION] = 1;
    rec[DAOF_R_TEXT_OCR_STATE] = OCR_STATE_DONE;
    return;
  }
  const uint64_t bytes = rdLe32(desc + RD_BYTES);
  if (!OCR_checkResult(p.result, bytes, room, s.image->width, s.height) ||
      rdLe16(p.result + OCRE_LINES) != rdLe32(desc + RD_LINES)) {
    rec[DAOF_R_TEXT_OCR_STATE] = OCR_STATE_FAILED;
    return;
  }
  OCR_scaleResult(p.result, bytes, s.shift, s.dy);
  if (!linkBlock(d, size, p, bytes)) {
    rec[DAOF_R_TEXT_OCR_STATE] = OCR_STATE_FAILED;
    return;
  }
  rec[DAOF_R_TEXT_DIRECTION] = 1;
  rec[DAOF_R_TEXT_OCR_STATE] = OCR_STATE_DONE;
}

// The 80-byte control record of the second engine.
void controlRecord(uint8_t* c) {
  std::memset(c, 0, CONTROL_BYTES);
  const double accept = 99.0, reject = 90.0;
  uint64_t bits;
  std::memcpy(&bits, &accept, 8);
  wrLe64(c, bits);
  std::memcpy(&bits, &reject, 8);
  wrLe64(c + 8, bits);
  wrLe64(c + 16, reinterpret_cast<uint64_t>(&g_controlWord));
  wrLe32(c + 28, 4);
  wrLe32(c + 40, 1);
  wrLe32(c + 44, 9005);
}

void chooseEngines(uint8_t* d, const IMGDESC* image) {
  const JOBSTATE& job = JOB_get();
  const uint8_t c1 = job.languages.code1;
  const uint8_t c2 = static_cast<uint8_t>(job.languages.code2);
  if (!(job.engine1.module && job.engine2.module)) {
    SCR_markAllText(d, c2 ? c2 : c1);
    return;
  }
  const SEG_IMAGE view{static_cast<const uint8_t*>(image->pixels), image->stride,
                       static_cast<int32_t>(image->width), static_cast<int32_t>(image->height),
                       static_cast<int32_t>(image->xdpi)};
  if (SCR_classifyRegions(&view, d) != 1) {
    SCR_markAllText(d, c1);
    return;
  }
  if (c1 == SCR_ENGINE_CJK) return;
  const uint32_t count = DAOF_count(d);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = DAOF_record(d, i);
    if (DAOF_isText(DAOF_kind(r)) && r[DAOF_R_TEXT_ENGINE] == SCR_ENGINE_CJK)
      r[DAOF_R_TEXT_ENGINE] = c1;
  }
}

// The page's caller goes on without text whatever happens here, so a failure is kept in the
// job for the close to report (OCR_takeSideTextResult); the first one counts.
void recordSideFailure(int32_t code) {
  JOBSTATE& job = JOB_get();
  if (job.sideTextFailure == 0) job.sideTextFailure = code < 0 ? code : OCR_ERR_SIDE_TEXT;
}

int32_t appendSideText(const uint8_t* d) {
  JOBSTATE& job = JOB_get();
  if (!job.sideText) return 0;
  const int32_t rc = TXO_appendSideText(job.sideText, d);
  if (rc != 0) {
    recordSideFailure(rc);
    TXO_closeSideFile(&job.sideText, nullptr);
    return OCR_ERR_SIDE_TEXT;
  }
  return 0;
}

bool usableImage(const IMGDESC* im) {
  if (!im->pixels || im->stride <= 0 || im->width == 0 || im->height == 0) return false;
  if (im->width > 0xFFFF || im->height > 0xFFFF) return false;  // DAOF boxes are 16-bit
  return static_cast<uint64_t>(im->stride) * 8 >= im->width;
}

}  // namespace

int32_t OCR_unboundStub(const char*, void**) { return -1; }
int32_t OCR_unboundStub(void**) { return -1; }
int32_t OCR_unboundStub(void*, void**) { return -1; }
int32_t OCR_unboundStub(void*, const IMGDESC*, const uint32_t*, void*, uint64_t, uint64_t*,
                        uint16_t, uint16_t, uint64_t) {
  return -1;
}
int32_t OCR_unboundStub(int32_t) { return -1; }
int32_t OCR_unboundStub() { return -1; }
int32_t OCR_unboundStub(const void*) { return -1; }
int32_t OCR_unboundStub(uint32_t) { return -1; }
int32_t OCR_unboundStub(const void*, const int32_t*, void*, int32_t) { return -1; }

void OCR_stubEngines(OCRENG1* e1, OCRENG2* e2) {
  if (e1) {
    e1->functions[0] = reinterpret_cast<void*>(static_cast<OCR_DICREAD>(OCR_unboundStub));
    e1->functions[1] = reinterpret_cast<void*>(static_cast<OCR_DICTERM>(OCR_unboundStub));
    e1->functions[2] = reinterpret_cast<void*>(static_cast<OCR_INIT1>(OCR_unboundStub));
    e1->functions[3] = reinterpret_cast<void*>(static_cast<OCR_TERM1>(OCR_unboundStub));
    e1->functions[4] = reinterpret_cast<void*>(static_cast<OCR_RECOGNISE1>(OCR_unboundStub));
  }
  if (e2) {
    e2->functions[0] = reinterpret_cast<void*>(static_cast<OCR_INIT2>(OCR_unboundStub));
    e2->functions[1] = reinterpret_cast<void*>(static_cast<OCR_END2>(OCR_unboundStub));
    e2->functions[2] = reinterpret_cast<void*>(static_cast<OCR_CONTROLS2>(OCR_unboundStub));
    e2->functions[3] = reinterpret_cast<void*>(static_cast<OCR_LANGUAGE2>(OCR_unboundStub));
    e2->functions[4] = reinterpret_cast<void*>(static_cast<OCR_LANGUAGE2>(OCR_unboundStub));
    e2->functions[5] = reinterpret_cast<void*>(static_cast<OCR_RECOGNISE2>(OCR_unboundStub));
  }
}

int32_t OCR_recogniseRegion(OCRENG1* e, IMGDESC* image, IMGDESC* half, uint8_t* region,
                            uint8_t* result, uint64_t room, uint64_t* resultBytes) {
  *resultBytes = 0;
  const Box b = regionBox(region);
  const uint8_t vertical = region[DAOF_R_TEXT_DIRECTION] == 2 ? 1 : 0;
  uint64_t bytes = 0;
  const int32_t rc = callFirst(e, image, b, vertical, result, room, &bytes);
  if (rc == 0) *resultBytes = bytes;
  const bool retry = half && (rc == OCR_ENGINE_TOO_LARGE ||
                              (rc == 0 && anyCharLarger(result, bytes, OCR_HALF_RETRY_PIXELS)));
  if (!retry) return OCR_mapEngineAnswer(rc);
  // Behind a result that stands, or over nothing when the engine refused the full size.
  const uint64_t skip = rc == 0 ? behind(bytes) : 0;
  if (skip >= room) return 0;
  uint8_t* again = result + skip;
  uint64_t againBytes = 0;
  const Box hb{b.x / 2, b.y / 2, b.w / 2, b.h / 2};
  const int32_t hrc = callFirst(e, half, hb, vertical, again, room - skip, &againBytes);
  if (hrc != 0) return rc == 0 ? 0 : OCR_mapEngineAnswer(hrc);
  OCR_scaleResult(again, againBytes, 1, 0);
  if (skip) std::memmove(result, again, againBytes);
  *resultBytes = againBytes;
  return 0;
}

int32_t OCR_runFirstEngine(OCRENG1* e, DAOF* daof, uint64_t size, IMGDESC* image, uint32_t code) {
  if (code == 0) return 0;
  OwnedImage half;
  half.halve(image);
  void* context = nullptr;
  int32_t rc = entry<OCR_INIT1>(e->functions[2], OCR_unboundStub)(e->dictionary, &context);
  if (rc != 0) return OCR_mapEngineAnswer(rc);
  e->context = context;
  uint8_t* d = DAOF_bytes(daof);
  IMGDESC* halfImage = half.made ? &half.d : nullptr;
  forEachRegion(d, size, code, [&](uint8_t* rec, const BlockPlace& p) {
    firstEngineRegion(e, d, size, image, halfImage, code, rec, p);
  });
  rc = entry<OCR_TERM1>(e->functions[3], OCR_unboundStub)(&e->context);
  e->context = nullptr;
  return OCR_mapEngineAnswer(rc);
}

int32_t OCR_runSecondEngine(OCRENG2* e, DAOF* daof, uint64_t size, IMGDESC* image, uint32_t code) {
  if (code == 0) return 0;
  OwnedImage half, quarter;
  if (image->width > OCR_WIDE_PIXELS || image->height > OCR_TALL_ROWS) {
    if (half.halve(image) && half.d.width > OCR_WIDE_PIXELS) quarter.halve(&half.d);
  }
  if (entry<OCR_INIT2>(e->functions[0], OCR_unboundStub)(0) != 0) return OCR_ERR_SECOND_START;
  const OCR_END2 end = entry<OCR_END2>(e->functions[1], OCR_unboundStub);
  uint8_t control[CONTROL_BYTES];
  controlRecord(control);
  if (entry<OCR_LANGUAGE2>(e->functions[4], OCR_unboundStub)(e->languageGroup) != 0 ||
      entry<OCR_LANGUAGE2>(e->functions[3], OCR_unboundStub)(e->languageFlags) != 0 ||
      entry<OCR_CONTROLS2>(e->functions[2], OCR_unboundStub)(control) != 0) {
    end();
    return OCR_ERR_SECOND_START;
  }
  uint8_t* d = DAOF_bytes(daof);
  forEachRegion(d, size, code, [&](uint8_t* rec, const BlockPlace& p) {
    const Box b = regionBox(rec);
    // The window and the engine read inside the page only.
    if (b.w == 0 || b.h == 0 || b.x + b.w > image->width || b.y + b.h > image->height) {
      rec[DAOF_R_TEXT_OCR_STATE] = OCR_STATE_FAILED;
      return;
    }
    secondEngineRegion(e, d, size, rec, p, secondSource(image, half, quarter, b));
  });
  end();
  return 0;
}

int32_t OCR_recognisePage(DAOF* daof, uint64_t size, IMGDESC* image, int32_t ocr) {
  if (ocr < 0) return 0;
  if (!daof || !image) return OCR_ERR_ARGUMENT;
  if (image->format != MOXC_FMT_BILEVEL || image->xdpi != image->ydpi) return OCR_ERR_FORMAT;
  if (!usableImage(image)) return OCR_ERR_ARGUMENT;
  uint8_t* d = DAOF_bytes(daof);
  if (size < DAOF_HEADER_BYTES || size <= DAOF_used(d)) return OCR_ERR_ROOM;
  const uint32_t count = DAOF_count(d);
  if (count == 0) return OCR_ERR_NO_REGIONS;
  if (DAOF_used(d) < DAOF_recordsEnd(count)) return OCR_ERR_ARGUMENT;
  chooseEngines(d, image);
  JOBSTATE& job = JOB_get();
  int32_t rc = OCR_runSecondEngine(&job.engine2, daof, size, image, job.languages.code2);
  if (rc < 0) return rc;
  rc = OCR_runFirstEngine(&job.engine1, daof, size, image, job.languages.code1);
  if (rc < 0) return rc;
  return appendSideText(d);
}

int32_t OCR_closeSideText() {
  JOBSTATE& job = JOB_get();
  if (!job.sideText) return 0;
  const int32_t rc = TXO_closeSideFile(&job.sideText, nullptr);
  if (rc >= 0) return rc;
  recordSideFailure(rc);  // a lost final flush: the file lacks text it was given
  return 0;
}

int32_t OCR_takeSideTextResult(int32_t closed) {
  JOBSTATE& job = JOB_get();
  const int32_t code = job.sideTextFailure;
  job.sideTextFailure = 0;
  if (code == 0) return closed;
  const bool raw = (job.settings.options & JOB_OPT_RAW_ERRORS) != 0;
  return raw && code <= OCR_OUTPUT_CODES_FROM ? code : OCR_ERR_SIDE_TEXT;
}

int32_t OCR_unbindEngines() {
  JOBSTATE& job = JOB_get();
  const int32_t empty = OCR_closeSideText();
  DLL_unbindOcrEngines(&job.engine1, &job.engine2);
  OCR_stubEngines(&job.engine1, &job.engine2);
  return OCR_takeSideTextResult(empty);
}
