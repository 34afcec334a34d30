// modules/ocrcore/ocm_layout.cpp: tesseract's lines, words and symbols into the result layout
// (interface/ocr_engineresult.h): symbols encoded in the request's code set, each character's box
// cut from the ink of its word (Latin) or line (CJK), spaces between words.
//
// The fields the layout leaves to the engine hold, in the results of these engines:
//   result   0 u16 layout version 1; 4 u16 writing direction, 1 horizontal, 2 vertical; 16 u16
//            the mean confidence of the characters, 0..100; 18..23 zero
//   line     2 u16 flags, bit 0 a vertical line; 6 u16 the mean confidence of its characters;
//            8..15 zero. At 4 (not the engine's own: the driver scales it with the boxes) the
//            value the PDF text layer takes as the line's spacing g, adding 8 x min(0.075 s,
//            g x 72 / dpi) points after each CJK character: 0, since these engines give the
//            em cell pitch as the size and the layer sets the characters solid in their cells.
//   char     8 u16 flags, bit 0 a space put between two words; 10 u16 confidence 0..100;
//            12 u16 size s in half points (1/144 inch), the size the PDF text layer draws the
//            line's characters at: the em of CJK type (its character pitch), tesseract's row
//            height for Latin lines (whose runs the layer fits to their span, capped at 3 s / 2).
//            Measured on the image the engine was given at that image's resolution, so that it
//            stays true when the driver doubles boxes read on a half-size copy; 14..23 zero
//   candidate  2 u16 the character's confidence; one candidate per character, the best reading
// Boxes are exclusive in width and height (a box of width 1 covers one column).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "interface/ocr_engineresult.h"
#include "modules/ocrcore/ocm_internal.h"
#include "platform/le.h"

static_assert(OCM_C_SIZE == OCRR_C_SIZE, "the size is the field the PDF text layer reads");

namespace {

inline constexpr uint16_t CANDIDATES = 1;  // tesseract's best reading of each character

struct Run {
  int32_t s, e;  // along the writing direction, e exclusive
};

bool inkAt(const OCM_PAGE& p, int32_t x, int32_t y) {
  return (p.bits[static_cast<uint64_t>(y) * p.stride + (static_cast<uint32_t>(x) >> 3)] &
          (0x80u >> (x & 7))) != 0;
}

OCM_BOX intersect(const OCM_BOX& a, const OCM_BOX& b) {
  const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return OCM_BOX{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

OCM_BOX unite(const OCM_BOX& a, const OCM_BOX& b) {
  if (a.w == 0 || a.h == 0) return b;
  if (b.w == 0 || b.h == 0) return a;
  const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return OCM_BOX{x0, y0, x1 - x0, y1 - y0};
}

// Joins the two neighbouring runs that lie closest and together stay narrowest.
void joinClosest(std::vector<Run>& runs) {
  size_t best = 0;
  int64_t bestCost = INT64_MAX;
  for (size_t j = 0; j + 1 < runs.size(); ++j) {
    const int64_t cost = 2 * int64_t{runs[j + 1].s - runs[j].e} + (runs[j + 1].e - runs[j].s);
    if (cost < bestCost) bestCost = cost, best = j;
  }
  runs[best].e = runs[best + 1].e;
  runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(best) + 1);
}

// Splits the widest run at its thinnest column within its middle half; false when none can be.
bool splitWidest(std::vector<Run>& runs, const std::vector<uint32_t>& profile, int32_t a0) {
  size_t best = runs.size();
  for (size_t j = 0; j < runs.size(); ++j)
    if (runs[j].e - runs[j].s >= 2 && (best == runs.size() || runs[j].e - runs[j].s > runs[best].e - runs[best].s))
      best = j;
  if (best == runs.size()) return false;
  const Run r = runs[best];
  const int32_t span = r.e - r.s;
  const int32_t from = std::max(r.s + 1, r.s + span / 4), to = std::min(r.e - 1, r.e - span / 4);
  int32_t cut = from;
  for (int32_t i = from; i <= to; ++i)
    if (profile[static_cast<size_t>(i - a0)] < profile[static_cast<size_t>(cut - a0)]) cut = i;
  runs[best].e = cut;
  runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(best) + 1, Run{cut, r.e});
  return true;
}

// The run's box made tight on the ink across the writing direction.
OCM_BOX tightBox(const OCM_PAGE& page, const OCM_BOX& a, const Run& r, bool vertical) {
  int32_t lo = INT32_MAX, hi = INT32_MIN, first = INT32_MAX, last = INT32_MIN;
  const int32_t c0 = vertical ? a.x : a.y, c1 = c0 + (vertical ? a.w : a.h);
  for (int32_t along = r.s; along < r.e; ++along)
    for (int32_t across = c0; across < c1; ++across) {
      const bool ink = vertical ? inkAt(page, across, along) : inkAt(page, along, across);
      if (!ink) continue;
      lo = std::min(lo, across), hi = std::max(hi, across);
      first = std::min(first, along), last = std::max(last, along);
    }
  if (lo > hi) return vertical ? OCM_BOX{a.x, r.s, a.w, r.e - r.s} : OCM_BOX{r.s, a.y, r.e - r.s, a.h};
  return vertical ? OCM_BOX{lo, first, hi - lo + 1, last - first + 1}
                  : OCM_BOX{first, lo, last - first + 1, hi - lo + 1};
}

// The page box of the request.
OCM_BOX requestBox(const OCM_REQUEST& rq) {
  return OCM_BOX{static_cast<int32_t>(rq.x), static_cast<int32_t>(rq.y),
                 static_cast<int32_t>(rq.width), static_cast<int32_t>(rq.height)};
}

struct Char {
  OCM_BOX box;
  uint16_t flags = 0;
  uint16_t confidence = 0;
  uint16_t code = 0;
};
struct LineOut {
  std::vector<Char> chars;
  uint16_t size = 0;
  uint32_t confidence = 0;
};

// The characters a symbol is written as (a fold may give several), without boxes.
void encodeSymbol(const OCM_SYMBOLIN& s, OCM_CODESET set, std::vector<Char>* out) {
  for (uint32_t ucs : s.text) {
    uint16_t codes[3];
    const uint32_t n = OCM_encodeFolded(set, ucs, codes, 3);
    for (uint32_t i = 0; i < n; ++i) {
      Char c;
      c.confidence = s.confidence;
      c.code = codes[i];
      out->push_back(c);
    }
  }
}

// Boxes for chars [from, end) cut from the area's ink; an area without ink is shared evenly.
void placeChars(const OCM_PAGE& page, const OCM_BOX& clip, const OCM_BOX& area, bool vertical,
                std::vector<Char>& chars, size_t from) {
  const uint32_t k = static_cast<uint32_t>(chars.size() - from);
  if (k == 0) return;
  std::vector<OCM_BOX> boxes = OCM_fitBoxes(page, clip, area, k, vertical);
  for (uint32_t i = 0; i < k; ++i) {
    if (!boxes.empty()) {
      chars[from + i].box = boxes[i];
      continue;
    }
    const int32_t len = vertical ? area.h : area.w;
    const int32_t s = static_cast<int32_t>(int64_t{len} * i / k), e = static_cast<int32_t>(int64_t{len} * (i + 1) / k);
    chars[from + i].box = vertical ? OCM_BOX{area.x, area.y + s, area.w, std::max(e - s, 1)}
                                   : OCM_BOX{area.x + s, area.y, std::max(e - s, 1), area.h};
  }
}

Char spaceBetween(const OCM_BOX& a, const OCM_BOX& b, const OCM_BOX& line, bool vertical, OCM_CODESET set,
                  uint16_t confidence) {
  Char c;
  c.flags = OCM_CHAR_SPACE;
  c.confidence = confidence;
  OCM_encodeFolded(set, ' ', &c.code, 1);
  if (vertical) {
    const int32_t s = a.y + a.h, e = std::max(b.y, s + 1);
    c.box = OCM_BOX{line.x, s, line.w, e - s};
  } else {
    const int32_t s = a.x + a.w, e = std::max(b.x, s + 1);
    c.box = OCM_BOX{s, line.y, e - s, line.h};
  }
  return c;
}

OCM_BOX unionOf(const std::vector<Char>& chars) {
  OCM_BOX u;
  for (const Char& c : chars) u = unite(u, c.box);
  return u;
}

// Latin lines: characters on the ink of their words, a space between two words.
LineOut latinLine(const OCM_PAGE& page, const OCM_BOX& clip, const OCM_LINEIN& in, int32_t dx, int32_t dy,
                  const OCM_REQUEST& rq) {
  LineOut out;
  std::vector<std::pair<size_t, size_t>> words;  // character ranges
  const OCM_BOX lineArea = intersect(OCM_BOX{in.box.x + dx, in.box.y + dy, in.box.w, in.box.h}, clip);
  for (const OCM_WORDIN& w : in.words) {
    const size_t from = out.chars.size();
    for (const OCM_SYMBOLIN& s : w.symbols) encodeSymbol(s, rq.codes, &out.chars);
    OCM_BOX area = intersect(OCM_BOX{w.box.x + dx, w.box.y + dy, w.box.w, w.box.h}, clip);
    if (area.w == 0 || area.h == 0) area = lineArea.w && lineArea.h ? lineArea : clip;
    placeChars(page, clip, area, rq.vertical, out.chars, from);
    if (out.chars.size() > from) words.emplace_back(from, out.chars.size());
  }
  const OCM_BOX line = unionOf(out.chars);
  std::vector<Char> spaced;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      const Char& prev = spaced.back();
      const Char& next = out.chars[words[i].first];
      spaced.push_back(spaceBetween(prev.box, next.box, line, rq.vertical, rq.codes,
                                    std::min(prev.confidence, next.confidence)));
    }
    spaced.insert(spaced.end(), out.chars.begin() + static_cast<std::ptrdiff_t>(words[i].first),
                  out.chars.begin() + static_cast<std::ptrdiff_t>(words[i].second));
  }
  out.chars = std::move(spaced);
  const float extent = in.rowHeight > 0 ? in.rowHeight : static_cast<float>(rq.vertical ? line.w : line.h);
  out.size = static_cast<uint16_t>(std::clamp(std::lround(extent * 144.0f / static_cast<float>(page.dpi)), 1L, 65535L));
  return out;
}

// The em of a CJK line in pixels. CJK type stands on a grid of one em per character, so the em
// is the pitch of neighbouring full characters (whose ink fills most of the line's height). A
// line without such a pair takes its ink height and the glyphs' side bearings, rather more than
// less: a glyph drawn smaller than its place leaves a gap that PDF readers take for a space. A
// pitch above 1.2 inks is letter-spaced type (set solid, the ink fills 0.9 em or more), whose
// size stays near its ink: drawn at the pitch its boxes would run wide of the line.
double cjkEm(const std::vector<Char>& chars, bool vertical) {
  int32_t ink = 1;
  for (const Char& c : chars) ink = std::max(ink, vertical ? c.box.w : c.box.h);
  std::vector<int32_t> pitches;  // twice the distance of the centres
  for (size_t i = 0; i + 1 < chars.size(); ++i) {
    const OCM_BOX& a = chars[i].box;
    const OCM_BOX& b = chars[i + 1].box;
    const int32_t la = vertical ? a.h : a.w, lb = vertical ? b.h : b.w;
    if (10 * la < 6 * ink || 10 * lb < 6 * ink) continue;  // punctuation, small kana
    const int32_t d = vertical ? (2 * b.y + b.h) - (2 * a.y + a.h) : (2 * b.x + b.w) - (2 * a.x + a.w);
    if (d >= 2 * ink && d <= 4 * ink) pitches.push_back(d);
  }
  if (pitches.empty()) return ink * 1.15;
  const auto mid = pitches.begin() + static_cast<std::ptrdiff_t>(pitches.size() / 2);
  std::nth_element(pitches.begin(), mid, pitches.end());
  return std::min(*mid / 2.0, ink * 1.2);
}

// CJK lines: characters on the ink of the whole line (tesseract's CJK words are not placed
// reliably), a space only where the gap is wider than a character.
LineOut cjkLine(const OCM_PAGE& page, const OCM_BOX& clip, const OCM_LINEIN& in, int32_t dx, int32_t dy,
                const OCM_REQUEST& rq) {
  LineOut out;
  std::vector<Char> chars;
  for (const OCM_WORDIN& w : in.words)
    for (const OCM_SYMBOLIN& s : w.symbols) encodeSymbol(s, rq.codes, &chars);
  const OCM_BOX area = intersect(OCM_BOX{in.box.x + dx, in.box.y + dy, in.box.w, in.box.h}, clip);
  placeChars(page, clip, area.w && area.h ? area : clip, rq.vertical, chars, 0);
  int32_t em = 1;
  for (const Char& c : chars) em = std::max(em, rq.vertical ? c.box.w : c.box.h);
  const OCM_BOX line = unionOf(chars);
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i > 0) {
      const OCM_BOX& a = out.chars.back().box;
      const OCM_BOX& b = chars[i].box;
      const int32_t gap = rq.vertical ? b.y - (a.y + a.h) : b.x - (a.x + a.w);
      if (gap > em)
        out.chars.push_back(spaceBetween(a, b, line, rq.vertical, rq.codes,
                                         std::min(out.chars.back().confidence, chars[i].confidence)));
    }
    out.chars.push_back(chars[i]);
  }
  // Rounded up: a size a little above the pitch only makes the glyphs overlap by a hair.
  const double halfPoints = std::ceil(cjkEm(chars, rq.vertical) * 144.0 / page.dpi - 0.05);
  out.size = static_cast<uint16_t>(std::clamp(halfPoints, 1.0, 65535.0));
  return out;
}

void writeBox(uint8_t* p, const OCM_BOX& b) {
  wrLe16(p, static_cast<uint16_t>(b.x));
  wrLe16(p + 2, static_cast<uint16_t>(b.y));
  wrLe16(p + 4, static_cast<uint16_t>(b.w));
  wrLe16(p + 6, static_cast<uint16_t>(b.h));
}

uint16_t meanConfidence(const std::vector<Char>& chars) {
  if (chars.empty()) return 0;
  uint64_t sum = 0;
  for (const Char& c : chars) sum += c.confidence;
  return static_cast<uint16_t>(sum / chars.size());
}

}  // namespace

std::vector<OCM_BOX> OCM_fitBoxes(const OCM_PAGE& page, const OCM_BOX& clip, const OCM_BOX& areaIn,
                                  uint32_t count, bool vertical) {
  const OCM_BOX a = intersect(areaIn, clip);
  if (count == 0 || a.w == 0 || a.h == 0) return {};
  const int32_t a0 = vertical ? a.y : a.x, a1 = a0 + (vertical ? a.h : a.w);
  const int32_t c0 = vertical ? a.x : a.y, c1 = c0 + (vertical ? a.w : a.h);
  std::vector<uint32_t> profile(static_cast<size_t>(a1 - a0), 0);
  for (int32_t along = a0; along < a1; ++along)
    for (int32_t across = c0; across < c1; ++across)
      if (vertical ? inkAt(page, across, along) : inkAt(page, along, across))
        ++profile[static_cast<size_t>(along - a0)];
  std::vector<Run> runs;
  for (int32_t i = a0; i < a1; ++i) {
    if (!profile[static_cast<size_t>(i - a0)]) continue;
    if (!runs.empty() && runs.back().e == i) runs.back().e = i + 1;
    else runs.push_back(Run{i, i + 1});
  }
  if (runs.empty()) return {};
  while (runs.size() > count) joinClosest(runs);
  while (runs.size() < count && splitWidest(runs, profile, a0)) {
  }
  std::vector<OCM_BOX> boxes;
  for (const Run& r : runs) boxes.push_back(tightBox(page, a, r, vertical));
  while (boxes.size() < count) boxes.push_back(boxes.back());  // runs of one column cannot split
  return boxes;
}

OCM_STATUS OCM_writeLines(const OCM_PAGE& page, const OCM_REQUEST& rq, uint32_t margin,
                          const std::vector<OCM_LINEIN>& lines, uint8_t* out,
                          uint64_t room, uint64_t* written, uint32_t* lineCount) {
  const OCM_BOX clip = requestBox(rq);
  const int32_t dx = clip.x - static_cast<int32_t>(margin), dy = clip.y - static_cast<int32_t>(margin);
  const bool cjk = rq.codes >= OCM_JIS;
  std::vector<LineOut> laid;
  for (const OCM_LINEIN& in : lines) {
    LineOut l = cjk ? cjkLine(page, clip, in, dx, dy, rq) : latinLine(page, clip, in, dx, dy, rq);
    if (l.chars.empty()) continue;
    if (l.chars.size() > 0xFFFF) l.chars.resize(0xFFFF);
    laid.push_back(std::move(l));
    if (laid.size() == 0xFFFF) break;
  }
  uint64_t charCount = 0;
  for (const LineOut& l : laid) charCount += l.chars.size();
  const uint64_t bytes = OCRE_charsStart(static_cast<uint32_t>(laid.size())) + charCount * OCRE_charBytes(CANDIDATES);
  if (bytes > room) return OCM_NO_ROOM;
  std::memset(out, 0, bytes);
  OCM_BOX all;
  uint64_t confidenceSum = 0;
  uint8_t* c = out + OCRE_charsStart(static_cast<uint32_t>(laid.size()));
  for (size_t i = 0; i < laid.size(); ++i) {
    const LineOut& l = laid[i];
    const OCM_BOX lb = unionOf(l.chars);
    all = unite(all, lb);
    uint8_t* rec = out + OCRE_HEAD_BYTES + i * OCRR_LINE_BYTES;
    wrLe16(rec + OCRR_L_CHARS, static_cast<uint16_t>(l.chars.size()));
    wrLe16(rec + OCM_L_FLAGS, rq.vertical ? OCM_LINE_VERTICAL : 0);
    wrLe16(rec + OCRR_L_SPACING, 0);  // set solid: no spacing beyond the em
    wrLe16(rec + OCM_L_CONFIDENCE, meanConfidence(l.chars));
    for (const Char& ch : l.chars) {
      writeBox(c, ch.box);
      wrLe16(c + OCM_C_FLAGS, ch.flags);
      wrLe16(c + OCM_C_CONFIDENCE, ch.confidence);
      wrLe16(c + OCM_C_SIZE, l.size);
      wrLe16(c + OCRR_C_CANDIDATES, ch.code);
      wrLe16(c + OCRR_C_CANDIDATES + 2, ch.confidence);
      confidenceSum += ch.confidence;
      c += OCRE_charBytes(CANDIDATES);
    }
  }
  wrLe16(out + OCM_R_VERSION, 1);
  wrLe16(out + OCRE_LINES, static_cast<uint16_t>(laid.size()));
  wrLe16(out + OCM_R_DIRECTION, rq.vertical ? 2 : 1);
  writeBox(out + OCRE_BOX_X, all);
  wrLe16(out + OCRE_CANDIDATES, CANDIDATES);
  wrLe16(out + OCM_R_CONFIDENCE, static_cast<uint16_t>(charCount ? confidenceSum / charCount : 0));
  *written = bytes;
  *lineCount = static_cast<uint32_t>(laid.size());
  return OCM_OK;
}
