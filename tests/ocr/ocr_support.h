// tests/ocr/ocr_support.h: what the OCR tests share: text rendered at test time with ImageMagick
// into one-bit images, the text of a DAOF's result blocks turned back into Unicode with the
// library's converters, character boxes, edit distance, and the tesseract command line as peer.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "examples/moxconv/pnm.h"
#include "interface/moxcv2.h"
#include "interface/ocr_engineresult.h"
#include "modules/ocrcore/ocm.h"
#include "layout/daof.h"
#include "pdf/ccv.h"
#include "platform/le.h"
#include "tests/support/testutil.h"

namespace ocrtest {

inline const std::string kModules = std::string(MOXCV2_BINARY_DIR) + "/modules/";

// Language words of the job (the settings' bits) for the languages the tests use.
inline constexpr uint32_t LANG_ENGLISH = 0x2;
inline constexpr uint32_t LANG_GERMAN = 0x2 | 0x8;
inline constexpr uint32_t LANG_FRENCH = 0x2 | 0x10;
inline constexpr uint32_t LANG_JAPANESE = 0x1;
inline constexpr uint32_t LANG_CHINESE = 0x4;

struct Page {
  PnmImage pnm;
  IMGDESC desc{};
  std::string path;
};

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool loadPbm(const std::string& path, uint32_t dpi, Page* page) {
  std::vector<PnmImage> images;
  std::string error;
  if (!readPnmFile(path.c_str(), &images, &error) || images.size() != 1) return false;
  page->pnm = std::move(images[0]);
  page->desc = describePnm(&page->pnm, dpi);
  page->path = path;
  return page->pnm.format == MOXC_FMT_BILEVEL;
}

// Renders lines of text (one per '\n') at `points` and `dpi` with a white border, thresholded to
// one bit. vertical: each line becomes a column of characters, columns set right to left.
inline bool renderText(const std::string& text, const std::string& font, double points, uint32_t dpi,
                       bool vertical, const std::string& name, Page* page) {
  const std::string dir = ::testing::TempDir();
  const std::string out = dir + "ocr_" + name + ".pbm";
  const std::string common = "convert -density " + std::to_string(dpi) + " -units PixelsPerInch -font " +
                             shellQuote(font) + " -pointsize " + std::to_string(points) + " ";
  std::string cmd;
  if (!vertical) {
    // Leading of a fifth of the type size, as typeset text has (without it accents of capitals
    // touch the line above).
    const int leading = static_cast<int>(points * dpi / 72.0 * 0.2);
    cmd = common + "-interline-spacing " + std::to_string(leading) + " label:" + shellQuote(text) +
          " -bordercolor white -border 40 -threshold 50% -type bilevel " + shellQuote(out);
  } else {
    // One label per column (characters under one another), then joined right to left.
    std::vector<std::string> columns;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      std::string column;
      for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        if (!column.empty()) column += "\n";
        column += line.substr(i, n);
        i += n;
      }
      if (!column.empty()) columns.push_back(column);
      start = end + 1;
    }
    cmd = "convert";
    for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
      cmd += " \\( -density " + std::to_string(dpi) + " -units PixelsPerInch -font " + shellQuote(font) +
             " -pointsize " + std::to_string(points) + " -interline-spacing 0 label:" + shellQuote(*it) +
             " -gravity north -bordercolor white -border " + std::to_string(dpi / 12) + "x0 \\)";
    }
    cmd += " -background white -gravity north +append -bordercolor white -border 40 -threshold 50% -type bilevel " +
           shellQuote(out);
  }
  int status = 0;
  testutil::run(cmd, &status);
  return status == 0 && loadPbm(out, dpi, page);
}

// The tesseract command line on a whole image; its text with the line breaks it printed.
inline std::string tesseractText(const std::string& pbm, const std::string& languages, int psm) {
  const std::string base = pbm + ".cli";
  int status = 0;
  testutil::run("OMP_THREAD_LIMIT=1 tesseract " + shellQuote(pbm) + " " + shellQuote(base) + " -l " + languages +
                    " --psm " + std::to_string(psm),
                &status);
  std::string text;
  if (status != 0) return text;
  std::FILE* f = std::fopen((base + ".txt").c_str(), "rb");
  if (!f) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  std::remove((base + ".txt").c_str());
  return text;
}

inline std::u32string fromUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t v = c, n = 0;
    if (c >= 0xF0) v = c & 0x07, n = 3;
    else if (c >= 0xE0) v = c & 0x0F, n = 2;
    else if (c >= 0xC0) v = c & 0x1F, n = 1;
    ++i;
    for (uint32_t k = 0; k < n && i < s.size(); ++k, ++i) v = (v << 6) | (s[i] & 0x3F);
    out.push_back(v);
  }
  return out;
}

// One character of a result: its box and the first candidate in Unicode.
struct Char {
  uint16_t x, y, w, h;
  uint16_t code;
  char32_t ucs;
  bool space;
  uint16_t size;  // half points
};
struct Result {
  std::vector<std::vector<Char>> lines;
  std::vector<int16_t> spacing;  // of each line
  uint16_t box[4] = {};
  std::u32string text() const {  // lines joined with '\n'
    std::u32string t;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i) t += U'\n';
      for (const Char& c : lines[i]) t += c.ucs;
    }
    return t;
  }
};

// Without the full-width folds: the rendered text keeps its full-width punctuation.
inline char32_t toUnicode(uint8_t engine, uint16_t code) {
  uint32_t u = 0;
  int32_t rc = CCV_NO_CHAR;
  switch (engine) {
    case 2: rc = CCV_jisToUcs(code, &u, 0); break;
    case 3: rc = CCV_gbToUcs(code, &u, 0); break;
    case 4: rc = CCV_big5ToUcs(code, &u, 0); break;
    case 5: rc = CCV_ksToUcs(code, &u, 0); break;
    default: rc = CCV_iso8859_1ToUcs(code, &u); break;
  }
  if (rc == CCV_OK && u == 0x3000) u = ' ';
  return rc == CCV_OK ? static_cast<char32_t>(u) : U'\uFFFD';
}

// The results of one text record of a checked DAOF (every block of its chain).
inline std::vector<Result> resultsOf(const uint8_t* daof, uint32_t index) {
  std::vector<Result> out;
  const uint8_t* rec = DAOF_record(daof, index);
  const uint8_t engine = rec[DAOF_R_TEXT_ENGINE];
  for (uint32_t block = rdLe32(rec + DAOF_R_BLOCK); block != 0; block = rdLe32(daof + block + DAOF_B_NEXT)) {
    const uint8_t* r = daof + rdLe32(daof + block + DAOF_B_BODY) + OCRE_IN_BODY;
    Result res;
    for (int k = 0; k < 4; ++k) res.box[k] = rdLe16(r + OCRE_BOX_X + 2 * k);
    const uint32_t lines = rdLe16(r + OCRE_LINES), n = rdLe16(r + OCRE_CANDIDATES);
    const uint8_t* c = r + OCRE_charsStart(lines);
    for (uint32_t l = 0; l < lines; ++l) {
      std::vector<Char> line;
      const uint8_t* rec = r + OCRE_HEAD_BYTES + l * OCRR_LINE_BYTES;
      const uint32_t chars = rdLe16(rec + OCRR_L_CHARS);
      res.spacing.push_back(static_cast<int16_t>(rdLe16(rec + OCRR_L_SPACING)));
      for (uint32_t i = 0; i < chars; ++i, c += OCRE_charBytes(n)) {
        const uint16_t code = rdLe16(c + OCRR_C_CANDIDATES);
        line.push_back(Char{rdLe16(c), rdLe16(c + 2), rdLe16(c + 4), rdLe16(c + 6), code,
                            toUnicode(engine, code), (rdLe16(c + OCM_C_FLAGS) & OCM_CHAR_SPACE) != 0,
                            rdLe16(c + OCRR_C_SIZE)});
      }
      res.lines.push_back(std::move(line));
    }
    out.push_back(std::move(res));
  }
  return out;
}

inline size_t editDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Whitespace runs become one space (or nothing when dropSpaces), ends trimmed.
inline std::u32string normalise(const std::u32string& s, bool dropSpaces) {
  std::u32string out;
  bool space = false;
  for (char32_t c : s) {
    if (c == U' ' || c == U'\n' || c == U'\t' || c == U'\r' || c == U'\f' || c == 0x3000) {
      space = true;
      continue;
    }
    if (space && !out.empty() && !dropSpaces) out += U' ';
    space = false;
    out += c;
  }
  return out;
}

// Character accuracy of `got` against `truth`: 1 - edit distance / length of the truth.
inline double accuracy(const std::u32string& truth, const std::u32string& got, bool dropSpaces) {
  const std::u32string t = normalise(truth, dropSpaces), g = normalise(got, dropSpaces);
  if (t.empty()) return g.empty() ? 1.0 : 0.0;
  return 1.0 - static_cast<double>(editDistance(t, g)) / static_cast<double>(t.size());
}

inline bool inkAt(const IMGDESC& im, uint32_t x, uint32_t y) {
  const uint8_t* p = static_cast<const uint8_t*>(im.pixels);
  return (p[static_cast<uint64_t>(y) * im.stride + x / 8] & (0x80 >> (x % 8))) != 0;
}

// A box lies on the ink when each of its four edges has a black pixel within `slack` pixels
// inside it (boxes read on a half-size copy come back doubled, up to a pixel off the ink).
inline bool tightOnInk(const IMGDESC& im, const Char& c, uint32_t slack = 0) {
  if (c.w == 0 || c.h == 0 || c.x + c.w > im.width || c.y + c.h > im.height) return false;
  const uint32_t sx = std::min<uint32_t>(slack, c.w - 1), sy = std::min<uint32_t>(slack, c.h - 1);
  bool top = false, bottom = false, left = false, right = false;
  for (uint32_t x = c.x; x < c.x + c.w; ++x)
    for (uint32_t d = 0; d <= sy; ++d) top |= inkAt(im, x, c.y + d), bottom |= inkAt(im, x, c.y + c.h - 1 - d);
  for (uint32_t y = c.y; y < c.y + c.h; ++y)
    for (uint32_t d = 0; d <= sx; ++d) left |= inkAt(im, c.x + d, y), right |= inkAt(im, c.x + c.w - 1 - d, y);
  return top && bottom && left && right;
}

}  // namespace ocrtest
