// pdf/textlayer.cpp: the content of the text layer: per OCR result, runs of characters drawn with
// the font of the region's script and writing direction, each run placed by a text matrix at its
// first character's origin and sized so that its advance spans the run's boxes. Also the plain
// text of Latin and Japanese regions. Produces bytes only; the fonts are pdf/textfonts.cpp.
//
// Run rules: a Latin run ends after a character of code 32 or less (a word with its space); a
// CJK double-byte character is a run of its own at the engine's size (in horizontal lines drawn
// from the left edge of its em cell, see cellStart); single-byte characters in
// CJK text form runs fitted to their span, capped at 3/2 of the first character's size value.
// Fitted sizes are kept in tenths of a point, the precision of the Tf operand, rounded to the
// nearest: fit = span x 1,200,000 / (dx x width units in 1/1667 em) for Latin runs (CJK runs count
// 833 units per width unit). Half-point steps would leave a long word up to 5 % short of its ink.
#include "pdf/textlayer.h"

#include <cmath>
#include <cstring>

#include "layout/daof.h"
#include "pdf/ccv.h"
#include "platform/le.h"
#include "platform/pfmt.h"

namespace {

// A locale-free fixed-point number for a formatted piece.
struct Num {
  char s[40];
  Num(double v, int decimals) {
    if (PF_fmtFixed(s, sizeof s, v, decimals) < 0) std::strcpy(s, "0");
  }
};

struct CharBox {
  int32_t x, y, w, h;
  uint32_t size;  // the engine's size value, half points
};
uint32_t tenths(uint32_t halfPoints) { return halfPoints * 5; }
CharBox boxOf(const uint8_t* ch) {
  return CharBox{rdLe16(ch + OCRR_C_X), rdLe16(ch + OCRR_C_Y), rdLe16(ch + OCRR_C_WIDTH),
                 rdLe16(ch + OCRR_C_HEIGHT), rdLe16(ch + OCRR_C_SIZE)};
}

struct Resolution {
  double dx, dy;
};
Resolution resolutionOf(const uint8_t* daof) {
  const double dx = rdLe16(daof + DAOF_H_XDPI), yres = rdLe16(daof + DAOF_H_YDPI);
  return Resolution{dx, yres != 0 ? yres : dx};
}

// --- glyph codes and origins --------------------------------------------------------------------

struct Offset {
  int32_t xShift, down;  // origin = (x + xShift, y + down)
};

// The rule every glyph function shares: with a previous code only the code is given, unless a
// double-byte character follows a space (it starts a run of its own).
uint32_t glyphAnswer(const uint8_t* ch, uint32_t code, uint32_t* out, int32_t origin[2],
                     uint32_t previous, Offset (*offset)(const CharBox&, uint32_t)) {
  *out = code;
  if (previous != 0 && !(previous == 32 && code >= 256)) return 0;
  const CharBox b = boxOf(ch);
  const Offset o = offset(b, code);
  origin[0] = b.x + o.xShift;
  origin[1] = b.y + o.down;
  return 1;
}

Offset latinOffset(const CharBox& b, uint32_t code, uint32_t wide) {
  switch (code) {
    case '"': case '\'': case '^': case '`': return Offset{0, 5 * b.h / 2};
    case '(': return Offset{0, 3 * b.h / 4};
    case '-': return Offset{0, wide ? b.w : b.w / 2};
    case '=': return Offset{0, 2 * b.h};
    case 'g': case 'j': case 'p': case 'q': case 'y': return Offset{0, 2 * b.h / 3};
    default: return Offset{0, b.h};
  }
}

Offset verticalOffset(const CharBox& b, uint32_t) { return Offset{b.w / 2, -1}; }

Offset japaneseH(const CharBox& b, uint32_t jis) {
  if (jis < 256) return jis == '(' ? Offset{0, b.h} : latinOffset(b, jis, 0);
  switch (jis) {
    case 0x2126: return Offset{-2 * b.w, 2 * b.h};
    case 0x213C: case 0x213D: case 0x306C: return Offset{0, b.w / 2};
    case 0x2141: return Offset{0, 2 * b.h};
    case 0x2144: return Offset{0, 5 * b.h / 2};
    case 0x2148: case 0x2149: return Offset{0, 3 * b.h};
    case 0x2156: case 0x2158: return Offset{-3 * b.w / 2, 5 * b.w / 2};
    default: return Offset{0, b.h};
  }
}

Offset japaneseV(const CharBox& b, uint32_t jis) {
  return Offset{(jis == 0x2124 || jis == 0x2125) ? -b.w : b.w / 2, -1};
}

Offset gbH(const CharBox& b, uint32_t code) {
  if (code < 256) return latinOffset(b, code, 0);
  return Offset{0, code == 0xD2BB ? 4 * b.h : b.h};
}

Offset big5H(const CharBox& b, uint32_t code) {
  if (code < 256) return latinOffset(b, code, 0);
  if (code == 0xA141 || code == 0xA175) return Offset{0, 2 * b.h};
  if (code >= 0xA142 && code <= 0xA144) return Offset{0, 5 * b.h / 2};
  if (code == 0xA158) return Offset{0, 7 * b.h};
  if (code == 0xA440) return Offset{0, 4 * b.h};
  return Offset{0, b.h};
}

Offset ksH(const CharBox& b, uint32_t code) {
  if (code < 256) return latinOffset(b, code, 0);
  switch (code) {
    case 0xA1A4: case 0xA1EB: return Offset{0, 2 * b.h};
    case 0xA1AA: case 0xA1AD: return Offset{0, b.w / 2};
    case 0xA1AE: case 0xA1AF: case 0xA1B0: case 0xA1B1: case 0xA2AB: return Offset{0, 4 * b.h};
    default: return Offset{0, b.h};
  }
}

uint32_t firstCandidate(const uint8_t* ch) { return OCRR_code(ch); }

// Big5 engines mark codes they could not place with values of 64,000 and above.
uint32_t big5Candidate(const uint8_t* ch, uint32_t candidates) {
  for (uint32_t i = 0; i < candidates; ++i) {
    const uint32_t c = rdLe16(ch + OCRR_C_CANDIDATES + i * OCRR_CANDIDATE_BYTES);
    if (c < 64000) return c;
  }
  return 0xA140;
}

uint32_t toSjis(uint32_t jis) {
  if (jis < 256) return jis;
  uint16_t c = static_cast<uint16_t>(jis);
  return CCV_jisToSjis(&c);
}

}  // namespace

int32_t PDFT_baselineOffset(const uint8_t* character, uint32_t code, uint32_t wide) {
  if (!character) return 0;
  return latinOffset(boxOf(character), code, wide).down;
}

uint32_t PDFT_glyphJapaneseH(const uint8_t* ch, uint32_t, uint32_t* code, int32_t origin[2],
                             uint32_t previous) {
  uint16_t jis = static_cast<uint16_t>(firstCandidate(ch));
  CCV_fullwidthToAscii(&jis);
  const uint32_t r = glyphAnswer(ch, jis, code, origin, previous, japaneseH);
  *code = toSjis(jis);
  return r;
}

uint32_t PDFT_glyphJapaneseV(const uint8_t* ch, uint32_t, uint32_t* code, int32_t origin[2],
                             uint32_t previous) {
  const uint32_t jis = firstCandidate(ch);
  const uint32_t r = glyphAnswer(ch, jis, code, origin, previous, japaneseV);
  *code = toSjis(jis);
  return r;
}

uint32_t PDFT_glyphGbH(const uint8_t* ch, uint32_t, uint32_t* code, int32_t origin[2],
                       uint32_t previous) {
  return glyphAnswer(ch, CCV_foldGb(firstCandidate(ch)), code, origin, previous, gbH);
}

uint32_t PDFT_glyphGbV(const uint8_t* ch, uint32_t, uint32_t* code, int32_t origin[2],
                       uint32_t previous) {
  return glyphAnswer(ch, CCV_foldGb(firstCandidate(ch)), code, origin, previous, verticalOffset);
}

uint32_t PDFT_glyphBig5H(const uint8_t* ch, uint32_t n, uint32_t* code, int32_t origin[2],
                         uint32_t previous) {
  return glyphAnswer(ch, CCV_foldBig5(big5Candidate(ch, n)), code, origin, previous, big5H);
}

uint32_t PDFT_glyphBig5V(const uint8_t* ch, uint32_t n, uint32_t* code, int32_t origin[2],
                         uint32_t previous) {
  return glyphAnswer(ch, CCV_foldBig5(big5Candidate(ch, n)), code, origin, previous,
                     verticalOffset);
}

uint32_t PDFT_glyphKsH(const uint8_t* ch, uint32_t, uint32_t* code, int32_t origin[2],
                       uint32_t previous) {
  return glyphAnswer(ch, CCV_foldKs(firstCandidate(ch)), code, origin, previous, ksH);
}

uint32_t PDFT_glyphKsV(const uint8_t* ch, uint32_t, uint32_t* code, int32_t origin[2],
                       uint32_t previous) {
  return glyphAnswer(ch, CCV_foldKs(firstCandidate(ch)), code, origin, previous, verticalOffset);
}

int32_t PDFT_writeTextMatrix(PDFWCTX* ctx, const uint8_t* daof, const int32_t origin[2],
                             uint32_t rotation) {
  const Resolution r = resolutionOf(daof);
  const double W = rdLe16(daof + DAOF_H_WIDTH), H = rdLe16(daof + DAOF_H_HEIGHT);
  const double x = origin[0], y = origin[1];
  const char* m;
  double e, f;
  switch (rotation) {
    case 0: m = "1 0 0 1", e = x * 72 / r.dx, f = (H - y) * 72 / r.dy; break;
    case 90: m = "0 -1 1 0", e = (H - y) * 72 / r.dy, f = (W - x) * 72 / r.dx; break;
    case 180: m = "-1 0 0 -1", e = (W - x) * 72 / r.dx, f = y * 72 / r.dy; break;
    case 270: m = "0 1 -1 0", e = y * 72 / r.dy, f = x * 72 / r.dx; break;
    default: return PDFW_ERR_CONTEXT;
  }
  return PDFW_printf(ctx, "%s %s %s Tm\n", m, Num(e, 2).s, Num(f, 2).s);
}

namespace {

// A fitted size (tenths of a point) for a span over `units` width units; 0 when nothing fits.
uint64_t fitTenths(int64_t span, double resolution, double units) {
  if (span <= 0 || units <= 0) return 0;
  const double fit = static_cast<double>(span) * 1200000.0 / (resolution * units);
  return fit >= 1e6 ? 1000000 : static_cast<uint64_t>(fit + 0.5);
}

// Capped at 3/2 of the character's size value (half points); a size value of 0 (none known)
// does not cap.
uint32_t cappedSize(uint64_t fit, uint32_t s) {
  if (s != 0 && 2 * fit > 3ull * tenths(s)) return 3 * tenths(s) / 2;
  return static_cast<uint32_t>(fit > 0xFFFFFF ? 0xFFFFFF : fit);
}

int32_t writeSize(PDFWCTX* ctx, uint32_t font, uint32_t size, uint32_t* current) {
  if (size == *current) return 0;
  *current = size;
  return PDFW_printf(ctx, "/F%u %s Tf\n", font, Num(size / 10.0, 1).s);
}

// "<" the codes of characters first..last-1 as hex ">" Tj, in pieces that stay well inside a
// formatted piece; code(k) gives character k's code (two digits below 256, else four).
template <typename CodeOf>
int32_t writeCodes(PDFWCTX* ctx, uint32_t first, uint32_t last, CodeOf code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char hex[512];
  uint32_t n = 0;
  int32_t rc = PDFW_write(ctx, "<", 1);
  for (uint32_t k = first; rc == 0 && k < last; ++k) {
    const uint32_t c = code(k);
    for (int s = c >= 256 ? 12 : 4; s >= 0; s -= 4) hex[n++] = kDigits[(c >> s) & 0xF];
    if (n + 4 > sizeof hex) {
      rc = PDFW_write(ctx, hex, n);
      n = 0;
    }
  }
  if (rc == 0 && n) rc = PDFW_write(ctx, hex, n);
  if (rc == 0) rc = PDFW_write(ctx, "> Tj\n", 5);
  return rc;
}

struct GlyphRow {
  uint32_t font;
  PDFT_GLYPH glyph;
  bool vertical;
};
inline constexpr GlyphRow GLYPHS[] = {
    {1, PDFT_glyphJapaneseH, false}, {2, PDFT_glyphJapaneseV, true},
    {4, PDFT_glyphGbH, false},       {5, PDFT_glyphGbV, true},
    {10, PDFT_glyphBig5H, false},    {11, PDFT_glyphBig5V, true},
    {12, PDFT_glyphKsH, false},      {13, PDFT_glyphKsV, true},
};

const GlyphRow* glyphRowOf(uint32_t font) {
  for (const GlyphRow& row : GLYPHS)
    if (row.font == font) return &row;
  return nullptr;
}

// One CJK run from character `first` of a line that ends before `end`; *next := the character
// after the run.
struct CjkRun {
  PDFWCTX* ctx;
  const uint8_t* daof;
  const OCRR_VIEW* v;
  const GlyphRow* row;
  uint32_t font, rotation;
  uint32_t* size;
  double lastSpacing;
  bool cellKnown;   // the previous character of the line was placed in its em cell
  double cellEnd;   // along the line, pixels
};

struct Along {
  double x0, x1, em;  // ink extent along the line and the em, pixels
};
Along alongOf(const CjkRun* run, const uint8_t* ch) {
  const CharBox b = boxOf(ch);
  return Along{static_cast<double>(b.x), static_cast<double>(b.x) + b.w,
               b.size * resolutionOf(run->daof).dx / 144.0};
}
bool wideInk(const Along& a) { return a.x1 - a.x0 >= 0.6 * a.em; }

// True when the ink lies in the cell after the one the line's previous character was placed in.
bool inNextCell(const CjkRun* run, const Along& a) {
  const double slack = 0.15 * a.em;
  return run->cellKnown && a.x0 >= run->cellEnd - slack && a.x1 <= run->cellEnd + a.em + slack;
}

// The left edge of a double-byte character's em cell in a horizontal line, or false when it
// cannot be told. CJK type stands on a grid of one em per character, and readers break words
// where one glyph's advance falls short of the next glyph by a tenth of an em: drawn from the
// ink's left edge, glyphs would keep their side bearings as gaps. A character whose ink fills
// most of its em sits in the middle of its cell; a narrow one (punctuation, small kana) takes
// the cell after its neighbour's, or before the next one's, when its ink lies there. Vertical
// lines keep the origin of their glyph function.
bool cellStart(const CjkRun* run, uint32_t k, uint32_t end, double* start) {
  if (run->row->vertical) return false;
  const Along a = alongOf(run, OCRR_char(run->v, k));
  if (a.em <= 0) return false;
  if (wideInk(a)) {
    *start = (a.x0 + a.x1 - a.em) / 2;
    return true;
  }
  if (inNextCell(run, a)) {
    *start = run->cellEnd;
    return true;
  }
  const double slack = 0.15 * a.em;
  if (k + 1 >= end) return false;
  const uint8_t* next = OCRR_char(run->v, k + 1);
  uint32_t code = 0;
  int32_t ignored[2];
  run->row->glyph(next, run->v->candidates, &code, ignored, 0);
  const Along n = alongOf(run, next);
  if (code < 256 || !wideInk(n)) return false;
  const double nextStart = (n.x0 + n.x1 - n.em) / 2;
  if (a.x1 > nextStart + slack || a.x0 < nextStart - a.em - slack) return false;
  *start = nextStart - a.em;
  return true;
}

int32_t writeCjkRunFrom(CjkRun* run, uint32_t first, uint32_t end, double lineValue,
                        uint32_t* next) {
  const OCRR_VIEW* v = run->v;
  const uint8_t* ch = OCRR_char(v, first);
  uint32_t code = 0;
  int32_t origin[2] = {0, 0};
  run->row->glyph(ch, v->candidates, &code, origin, 0);
  const CharBox b0 = boxOf(ch);
  double spacing = lineValue;
  uint32_t size = tenths(b0.size);
  uint32_t last = first + 1;
  if (code >= 256) {
    double start = 0;
    run->cellKnown = cellStart(run, first, end, &start);
    if (run->cellKnown) {
      origin[0] = static_cast<int32_t>(std::lround(start));
      run->cellEnd = start + alongOf(run, ch).em;
    }
  } else {
    // A full-width form folded to ASCII (a Chinese comma, a full-width digit) stands in a cell of
    // its own: the run starts at the cell's edge, not at the ink, which would leave a gap that
    // readers take for a space.
    const bool fromCell = !run->row->vertical && OCRR_code(ch) >= 256 && inNextCell(run, alongOf(run, ch));
    int64_t runStart = run->row->vertical ? b0.y : b0.x;
    if (fromCell) runStart = origin[0] = static_cast<int32_t>(std::lround(run->cellEnd));
    run->cellKnown = false;
    // Vertical fonts advance one em per character, so a vertical run spans its boxes downwards.
    uint64_t units = run->row->vertical ? 2 : 1;
    int64_t farEdge = run->row->vertical ? b0.y + b0.h : b0.x + b0.w;
    for (uint32_t prev = code; last < end; ++last) {
      uint32_t c = 0;
      int32_t ignored[2];
      const uint8_t* chj = OCRR_char(v, last);
      if (run->row->glyph(chj, v->candidates, &c, ignored, prev) != 0) break;
      const CharBox bj = boxOf(chj);
      units += (c >= 256 || run->row->vertical) ? 2 : 1;
      const int64_t edge = run->row->vertical ? bj.y + bj.h : bj.x + bj.w;
      if (edge > farEdge) farEdge = edge;
      prev = c;
      if (c >= 256) {
        ++last;
        break;
      }
    }
    const Resolution r = resolutionOf(run->daof);
    const int64_t span = farEdge - runStart;
    const double res = run->row->vertical ? r.dy : r.dx;
    const uint64_t fit = fitTenths(span, res, static_cast<double>(units) * 833);
    if (fit > 0) {
      spacing = 0;
      size = cappedSize(fit, b0.size);
    }
  }
  *next = last;
  PDFWCTX* ctx = run->ctx;
  int32_t rc = 0;
  if (spacing != run->lastSpacing) {
    // Vertical text advances downwards: wider spacing is a negative Tc there.
    rc = PDFW_printf(ctx, "%s Tc\n", Num(run->row->vertical ? -spacing : spacing, 2).s);
    run->lastSpacing = spacing;
  }
  if (rc == 0) rc = writeSize(ctx, run->font, size, run->size);
  if (rc == 0) rc = PDFT_writeTextMatrix(ctx, run->daof, origin, run->rotation);
  if (rc == 0)
    rc = writeCodes(ctx, first, last, [run, v](uint32_t k) {
      uint32_t c = 0;
      int32_t ignored[2];
      run->row->glyph(OCRR_char(v, k), v->candidates, &c, ignored, 1);
      return c;
    });
  return rc;
}

}  // namespace

int32_t PDFT_writeCjkRun(PDFWCTX* ctx, const uint8_t* daof, const OCRR_VIEW* v, uint32_t font,
                         uint32_t previousFont, uint32_t* fontSize, uint32_t rotation) {
  const GlyphRow* row = glyphRowOf(font);
  if (!row) return PDFW_ERR_BOOKKEEPING;
  uint32_t current = font == previousFont ? *fontSize : 0;
  CjkRun run{ctx, daof, v, row, font, rotation, &current, -1.0, false, 0};
  const Resolution r = resolutionOf(daof);
  int32_t rc = 0;
  uint32_t k = 0;
  for (uint32_t line = 0; rc == 0 && line < v->lines; ++line) {
    const uint32_t end = k + OCRR_lineChars(v, line);
    if (end == k) continue;
    const double g = static_cast<int16_t>(rdLe16(OCRR_line(v, line) + OCRR_L_SPACING));
    const double s = boxOf(OCRR_char(v, k)).size;
    const double a = 0.075 * s, b = g * 72 / r.dx;
    const double lineValue = 8 * (a < b ? a : b);
    run.cellKnown = false;
    while (rc == 0 && k < end) rc = writeCjkRunFrom(&run, k, end, lineValue, &k);
  }
  *fontSize = current;
  return rc;
}

int32_t PDFT_writeLatinRun(PDFWCTX* ctx, const uint8_t* daof, const OCRR_VIEW* v, uint32_t font,
                           uint32_t previousFont, uint32_t* fontSize, uint32_t rotation) {
  const uint16_t* widths = PDFT_latinWidths(font);
  if (!widths) return PDFW_ERR_BOOKKEEPING;
  uint32_t current = font == previousFont ? *fontSize : 0;
  int32_t rc = PDFW_printf(ctx, "0.00 Tc\n");
  const double dx = resolutionOf(daof).dx;
  uint32_t k = 0;
  for (uint32_t line = 0; rc == 0 && line < v->lines; ++line) {
    const uint32_t end = k + OCRR_lineChars(v, line);
    while (rc == 0 && k < end) {
      const uint32_t first = k;
      const uint8_t* ch0 = OCRR_char(v, first);
      const CharBox b0 = boxOf(ch0);
      uint64_t sum = 0, wordSum = 0;
      int64_t farEdge = b0.x + b0.w, wordEdge = farEdge;
      while (k < end) {
        const uint8_t* ch = OCRR_char(v, k++);
        const uint32_t code = OCRR_code(ch);
        // Only codes 32..255 have widths; others are measured as a space.
        sum += widths[code >= 32 && code <= 255 ? code - 32 : 0];
        const CharBox b = boxOf(ch);
        if (b.x + b.w > farEdge) farEdge = b.x + b.w;
        if (code <= 32) break;
        wordSum = sum, wordEdge = farEdge;
      }
      // A word is fitted to its own ink: the gap after it is seldom as wide as the font's space,
      // and fitted with it the word would end up to a quarter em off its ink. Short of half the
      // type size, the ink without the side bearings says too little (a capital I alone) and the
      // gap is taken too; so is it for a run of a space alone.
      // Codes without width give no fit: the run keeps the character's size value.
      uint64_t fit = fitTenths(wordEdge - b0.x, dx, static_cast<double>(wordSum));
      if (k - first < 2 || 2 * fit < tenths(b0.size))
        fit = fitTenths(farEdge - b0.x, dx, static_cast<double>(sum));
      const uint32_t size = fit > 0 ? cappedSize(fit, b0.size) : tenths(b0.size);
      rc = writeSize(ctx, font, size, &current);
      const int32_t origin[2] = {b0.x, b0.y + PDFT_baselineOffset(ch0, OCRR_code(ch0), 1)};
      if (rc == 0) rc = PDFT_writeTextMatrix(ctx, daof, origin, rotation);
      if (rc == 0)
        rc = writeCodes(ctx, first, k, [v](uint32_t i) { return OCRR_code(OCRR_char(v, i)) & 0xFF; });
    }
  }
  *fontSize = current;
  return rc;
}

namespace {

// Font code of a region by its engine code and writing direction; 0 for a region not drawn.
uint32_t fontOf(uint8_t engine, uint8_t direction) {
  const bool horizontal = direction == 1;
  switch (engine) {
    case 1: return 3;
    case 2: return horizontal ? 1 : 2;
    case 3: return horizontal ? 4 : 5;
    case 4: return horizontal ? 10 : 11;
    case 5: return horizontal ? 12 : 13;
    case 80: case 81: return 8;
    case 112: return 9;
    case 144: case 145: return 14;
    default: break;
  }
  if (engine >= 16 && engine <= 30) return 3;
  if (engine >= 32 && engine <= 40) return 6;
  if (engine >= 64 && engine <= 67) return 7;
  return 0;
}

struct LayerWalk {
  PDFWCTX* ctx;
  TEXTJOB* job;
  uint32_t previousFont = 0;
  uint32_t size = 0;
  uint32_t mask = 0;
};

int32_t layerRegion(const uint8_t* record, const OCRR_VIEW* v, void* arg) {
  LayerWalk* w = static_cast<LayerWalk*>(arg);
  const uint32_t font = fontOf(record[DAOF_R_TEXT_ENGINE], record[DAOF_R_TEXT_DIRECTION]);
  if (font == 0) return 0;
  if ((font == 4 || font == 5) && w->job->version < 4) return PDFW_ERR_VERSION;
  const bool cjk = glyphRowOf(font) != nullptr;
  const int32_t rc = cjk ? PDFT_writeCjkRun(w->ctx, w->job->daof, v, font, w->previousFont,
                                            &w->size, w->job->rotation)
                         : PDFT_writeLatinRun(w->ctx, w->job->daof, v, font, w->previousFont,
                                              &w->size, w->job->rotation);
  w->previousFont = font;
  w->mask |= 1u << font;
  return rc;
}

}  // namespace

int32_t PDFT_writeTextLayer(PDFWCTX* ctx, void* arg) {
  TEXTJOB* job = static_cast<TEXTJOB*>(arg);
  if (!ctx || !job || !job->daof) return PDFW_ERR_CONTEXT;
  const uint32_t rot = job->rotation;
  if (rot != 0 && rot != 90 && rot != 180 && rot != 270) return PDFW_ERR_CONTEXT;
  // Every position is divided by the x resolution: a DAOF without one cannot be placed.
  if (rdLe16(job->daof + DAOF_H_XDPI) == 0) return PDFW_ERR_MALFORMED;
  const bool visible = job->flags & 1;
  const bool coloured = visible && (job->flags & 0xE);
  int32_t rc = 0;
  if (coloured)
    rc = PDFW_printf(ctx, "q %u %u %u rg\n", (job->flags >> 3) & 1, (job->flags >> 2) & 1,
                     (job->flags >> 1) & 1);
  if (rc == 0) rc = PDFW_printf(ctx, visible ? "BT\n0 Tr\n" : "BT\n3 Tr\n");
  LayerWalk walk{ctx, job};
  if (rc == 0) rc = OCRR_forEachResult(job->daof, layerRegion, &walk);
  if (rc == 0) rc = PDFW_printf(ctx, coloured ? "ET\nQ\n" : "ET\n");
  if (rc == 0) job->fontMask = walk.mask;
  return rc;
}

namespace {

struct PlainWalk {
  PDFWCTX* ctx;
  uint64_t written = 0;
};

int32_t putPlain(PlainWalk* w, const uint8_t* bytes, uint32_t n) {
  const int32_t rc = PDFW_write(w->ctx, bytes, n);
  if (rc == 0) w->written += n;
  return rc;
}

int32_t plainRegion(const uint8_t* record, const OCRR_VIEW* v, void* arg) {
  PlainWalk* w = static_cast<PlainWalk*>(arg);
  const uint8_t engine = record[DAOF_R_TEXT_ENGINE];
  const bool japanese = engine == 2;
  if (!japanese && engine != 1 && !(engine >= 16 && engine <= 30)) return 0;
  const bool fold = japanese && record[DAOF_R_TEXT_DIRECTION] == 1;
  int32_t rc = 0;
  for (uint32_t k = 0; rc == 0 && k < v->chars; ++k) {
    uint32_t code = OCRR_code(OCRR_char(v, k));
    uint8_t bytes[2];
    uint32_t n = 1;
    if (japanese) {
      uint16_t c = static_cast<uint16_t>(code);
      if (fold) CCV_fullwidthToAscii(&c);
      code = c < 256 ? c : CCV_jisToSjis(&c);
    } else {
      code &= 0xFF;
    }
    if (code == 0) continue;  // no character: never a NUL byte in the text
    if (code >= 256) {
      bytes[0] = static_cast<uint8_t>(code >> 8);
      bytes[1] = static_cast<uint8_t>(code);
      n = 2;
    } else {
      bytes[0] = static_cast<uint8_t>(code);
    }
    rc = putPlain(w, bytes, n);
  }
  if (rc == 0) rc = putPlain(w, reinterpret_cast<const uint8_t*>("\n"), 1);
  return rc;
}

}  // namespace

int32_t PDFT_writePlainText(PDFWCTX* ctx, const uint8_t* daof, uint64_t* written) {
  if (written) *written = 0;
  if (!ctx || !daof || !written) return PDFW_ERR_CONTEXT;
  PlainWalk walk{ctx};
  const int32_t rc = OCRR_forEachResult(daof, plainRegion, &walk);
  *written = walk.written;
  return rc;
}
