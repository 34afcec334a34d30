// modules/ocrcore/ocm_recognise.cpp: one box of a one-bit page through tesseract. The box is
// copied with a white margin into a leptonica image, read as one block of text (vertical
// columns with the language's vertical model), and tesseract's lines, words and symbols are
// turned into the library's result layout (interface/ocr_engineresult.h).
//
// Character boxes come from the ink, not from the recogniser: tesseract's LSTM models place a
// symbol only roughly (its boxes overlap their neighbours and, for CJK, often span several
// characters), while the words of Latin text and the lines of CJK text are placed exactly. So
// the ink of each Latin word (each CJK line) is cut into runs of inked columns (rows for
// vertical text), runs are joined or split until there is one per recognised symbol, and each
// symbol's box is its run made tight on the ink.
//
// Vertical models read characters of about 32 pixels best (larger ones are often misread, both
// Chinese and Japanese): vertical text whose columns are wider than 40 pixels is read on a grey
// copy scaled down to 32, and the lines found are mapped back before the boxes are cut.
//
// Tesseract's parallel regions run on the caller's thread only (the library the engines serve
// creates no threads): the OpenMP level limit is held at 0 during a recognition.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include "interface/ocr_engineresult.h"
#include "modules/ocrcore/ocm.h"
#include "modules/ocrcore/ocm_internal.h"

struct OCM_ENGINE {
  tesseract::TessBaseAPI api;
  std::string languages;
};

namespace {

inline constexpr uint32_t MARGIN_PIXELS = 32;  // white border around the box, one Pix word
inline constexpr size_t NAME_BYTES_MAX = 32;
inline constexpr uint32_t VERTICAL_EM_MAX_PIXELS = 40;   // wider columns are read scaled down
inline constexpr float VERTICAL_EM_TARGET_PIXELS = 32.0f;
inline constexpr size_t LANGUAGES_BYTES_MAX = 256;

bool validName(const char* s, size_t n) {
  if (n == 0 || n > NAME_BYTES_MAX) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Calls f(name, length) for each '+'-separated name; false when one is not a valid name.
template <class F>
bool forEachName(const char* languages, F f) {
  if (!languages) return false;
  const size_t total = strnlen(languages, LANGUAGES_BYTES_MAX + 1);
  if (total == 0 || total > LANGUAGES_BYTES_MAX) return false;
  size_t start = 0;
  for (size_t i = 0; i <= total; ++i) {
    if (i < total && languages[i] != '+') continue;
    if (!validName(languages + start, i - start) || !f(languages + start, i - start)) return false;
    start = i + 1;
  }
  return true;
}

bool modelFile(const char* tessdata, const char* name, size_t n) {
  std::string path = std::string(tessdata) + "/" + std::string(name, n) + ".traineddata";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

struct SerialRegions {
  int saved;
  SerialRegions() : saved(omp_get_max_active_levels()) { omp_set_max_active_levels(0); }
  ~SerialRegions() { omp_set_max_active_levels(saved); }
};

struct PixHolder {
  Pix* pix = nullptr;
  ~PixHolder() { pixDestroy(&pix); }
};

// Eight pixels of a page row from column `col` (bits past the row's bytes read as white).
uint8_t pageByte(const uint8_t* row, uint64_t stride, uint64_t col) {
  const uint64_t i = col >> 3;
  const uint32_t s = col & 7;
  uint32_t v = i < stride ? row[i] : 0;
  v <<= s;
  if (s && i + 1 < stride) v |= row[i + 1] >> (8 - s);
  return static_cast<uint8_t>(v);
}

// The box of the page with a white margin, as a 1-bit leptonica image (1 = black).
Pix* cropBox(const OCM_PAGE& page, const OCM_REQUEST& rq) {
  Pix* pix = pixCreate(static_cast<l_int32>(rq.width + 2 * MARGIN_PIXELS),
                       static_cast<l_int32>(rq.height + 2 * MARGIN_PIXELS), 1);
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix);
  const uint32_t wpl = static_cast<uint32_t>(pixGetWpl(pix));
  const uint32_t bytes = (rq.width + 7) / 8;
  const uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> (((rq.width - 1) & 7) + 1));
  for (uint32_t r = 0; r < rq.height; ++r) {
    const uint8_t* row = page.bits + static_cast<uint64_t>(rq.y + r) * page.stride;
    l_uint32* out = data + static_cast<uint64_t>(r + MARGIN_PIXELS) * wpl + MARGIN_PIXELS / 32;
    for (uint32_t b = 0; b < bytes; ++b) {
      uint8_t v = pageByte(row, page.stride, uint64_t{rq.x} + 8 * b);
      if (b + 1 == bytes) v &= lastMask;
      out[b / 4] |= static_cast<l_uint32>(v) << (24 - 8 * (b % 4));
    }
  }
  pixSetResolution(pix, static_cast<l_int32>(page.dpi), static_cast<l_int32>(page.dpi));
  return pix;
}

bool cancelled(void* word, int) {
  return *static_cast<const volatile uint32_t*>(word) != 0;
}

std::vector<uint32_t> codePoints(const char* s) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t c = *p, n = 0;
    if (c < 0x80) n = 0;
    else if ((c & 0xE0) == 0xC0) c &= 0x1F, n = 1;
    else if ((c & 0xF0) == 0xE0) c &= 0x0F, n = 2;
    else if ((c & 0xF8) == 0xF0) c &= 0x07, n = 3;
    else return out;  // not UTF-8: keep what came before
    ++p;
    for (uint32_t i = 0; i < n; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return out;
      c = (c << 6) | (*p & 0x3F);
    }
    out.push_back(c);
  }
  return out;
}

uint16_t percent(float confidence) {
  return static_cast<uint16_t>(std::clamp(confidence + 0.5f, 0.0f, 100.0f));
}

OCM_BOX iteratorBox(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
  int l = 0, t = 0, r = 0, b = 0;
  if (!it.BoundingBox(level, &l, &t, &r, &b)) return OCM_BOX{};
  return OCM_BOX{l, t, std::max(r - l, 0), std::max(b - t, 0)};
}

OCM_SYMBOLIN readSymbol(const tesseract::ResultIterator& it) {
  OCM_SYMBOLIN s;
  std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_SYMBOL));
  if (text) s.text = codePoints(text.get());
  s.confidence = percent(it.Confidence(tesseract::RIL_SYMBOL));
  return s;
}

std::vector<OCM_LINEIN> readLines(tesseract::ResultIterator* it) {
  std::vector<OCM_LINEIN> lines;
  if (!it) return lines;
  it->Begin();
  do {
    if (it->Empty(tesseract::RIL_SYMBOL)) continue;
    if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      OCM_LINEIN l;
      l.box = iteratorBox(*it, tesseract::RIL_TEXTLINE);
      float descenders = 0, ascenders = 0;
      it->RowAttributes(&l.rowHeight, &descenders, &ascenders);
      lines.push_back(std::move(l));
    }
    OCM_LINEIN& line = lines.back();
    if (line.words.empty() || it->IsAtBeginningOf(tesseract::RIL_WORD)) {
      line.words.push_back(OCM_WORDIN{iteratorBox(*it, tesseract::RIL_WORD), {}});
    }
    OCM_SYMBOLIN s = readSymbol(*it);
    if (!s.text.empty()) line.words.back().symbols.push_back(std::move(s));
  } while (it->Next(tesseract::RIL_SYMBOL));
  return lines;
}

// The width of the box's columns of vertical text: the median of the runs of inked columns that
// are wider than 2 pixels (a whole column of characters projects to about one character width).
uint32_t columnWidth(const OCM_PAGE& page, const OCM_REQUEST& rq) {
  std::vector<uint32_t> inked(rq.width, 0);
  for (uint32_t r = 0; r < rq.height; ++r) {
    const uint8_t* row = page.bits + static_cast<uint64_t>(rq.y + r) * page.stride;
    for (uint32_t c = 0; c < rq.width; ++c) {
      const uint64_t x = uint64_t{rq.x} + c;
      if (row[x >> 3] & (0x80u >> (x & 7))) inked[c] = 1;
    }
  }
  std::vector<uint32_t> runs;
  for (uint32_t c = 0; c < rq.width;) {
    if (!inked[c]) {
      ++c;
      continue;
    }
    uint32_t e = c;
    while (e < rq.width && inked[e]) ++e;
    if (e - c > 2) runs.push_back(e - c);
    c = e;
  }
  if (runs.empty()) return 0;
  std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

// Boxes found on a copy scaled by `scale` back into the crop's pixels.
void unscale(std::vector<OCM_LINEIN>& lines, float scale) {
  auto back = [scale](OCM_BOX& b) {
    const int32_t x0 = static_cast<int32_t>(b.x / scale), y0 = static_cast<int32_t>(b.y / scale);
    const int32_t x1 = static_cast<int32_t>(std::ceil((b.x + b.w) / scale));
    const int32_t y1 = static_cast<int32_t>(std::ceil((b.y + b.h) / scale));
    b = OCM_BOX{x0, y0, x1 - x0, y1 - y0};
  };
  for (OCM_LINEIN& l : lines) {
    back(l.box);
    l.rowHeight /= scale;
    for (OCM_WORDIN& w : l.words) back(w.box);
  }
}

}  // namespace

OCM_ENGINE* OCM_openEngine(const char* tessdata, const char* languages) {
  if (!tessdata || !*tessdata) return nullptr;
  if (!forEachName(languages, [&](const char* n, size_t len) { return modelFile(tessdata, n, len); }))
    return nullptr;
  std::unique_ptr<OCM_ENGINE> e(new (std::nothrow) OCM_ENGINE);
  if (!e) return nullptr;
  e->languages = languages;
  e->api.SetVariable("debug_file", "/dev/null");  // tesseract's chatter stays off the host's stderr
  if (e->api.Init(tessdata, languages, tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
  return e.release();
}

void OCM_closeEngine(OCM_ENGINE* engine) { delete engine; }

const char* OCM_engineLanguages(const OCM_ENGINE* engine) {
  return engine ? engine->languages.c_str() : "";
}

bool OCM_haveModel(const char* tessdata, const char* name) {
  if (!tessdata || !name) return false;
  const size_t n = strnlen(name, NAME_BYTES_MAX + 1);
  return validName(name, n) && modelFile(tessdata, name, n);
}

namespace {

OCM_STATUS recognise(OCM_ENGINE* engine, const OCM_PAGE& page, const OCM_REQUEST& rq,
                     uint8_t* out, uint64_t room, uint64_t* written, uint32_t* lines) {
  if (!engine || !out || !written || !lines || !page.bits || page.width == 0 || page.height == 0)
    return OCM_BAD_ARGUMENT;
  if (page.stride * 8 < page.width || page.width > 0xFFFF || page.height > 0xFFFF || page.dpi == 0)
    return OCM_BAD_ARGUMENT;
  if (rq.width == 0 || rq.height == 0 || uint64_t{rq.x} + rq.width > page.width ||
      uint64_t{rq.y} + rq.height > page.height || rq.codes >= OCM_CODESET_COUNT)
    return OCM_BAD_ARGUMENT;
  if (rq.width > OCM_MAX_BOX_PIXELS || rq.height > OCM_MAX_BOX_PIXELS) return OCM_TOO_LARGE;
  PixHolder crop, scaled;
  crop.pix = cropBox(page, rq);
  if (!crop.pix) return OCM_NO_MEMORY;
  float scale = 1.0f;
  if (rq.vertical) {
    const uint32_t em = columnWidth(page, rq);
    if (em > VERTICAL_EM_MAX_PIXELS) {
      scale = std::max(VERTICAL_EM_TARGET_PIXELS / static_cast<float>(em), 1.0f / 16);
      scaled.pix = pixScaleToGray(crop.pix, scale);
      if (!scaled.pix) return OCM_NO_MEMORY;
    }
  }
  tesseract::TessBaseAPI& api = engine->api;
  api.SetPageSegMode(rq.vertical ? tesseract::PSM_SINGLE_BLOCK_VERT_TEXT
                                 : tesseract::PSM_SINGLE_BLOCK);
  api.SetImage(scaled.pix ? scaled.pix : crop.pix);
  api.SetSourceResolution(std::max(1, static_cast<int>(std::lround(page.dpi * scale))));
  tesseract::ETEXT_DESC monitor;
  if (rq.cancel) {
    monitor.cancel = cancelled;
    monitor.cancel_this = const_cast<uint32_t*>(rq.cancel);
  }
  std::vector<OCM_LINEIN> found;
  {
    SerialRegions serial;
    if (api.Recognize(&monitor) != 0 || (rq.cancel && *rq.cancel != 0)) {
      api.Clear();
      return OCM_FAILED;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    found = readLines(it.get());
  }
  api.Clear();
  if (scaled.pix) unscale(found, scale);
  return OCM_writeLines(page, rq, MARGIN_PIXELS, found, out, room, written, lines);
}

}  // namespace

OCM_STATUS OCM_recognise(OCM_ENGINE* engine, const OCM_PAGE& page, const OCM_REQUEST& request,
                         uint8_t* out, uint64_t room, uint64_t* written, uint32_t* lines) {
  if (written) *written = 0;
  if (lines) *lines = 0;
  try {
    return recognise(engine, page, request, out, room, written, lines);
  } catch (const std::bad_alloc&) {
    if (written) *written = 0;
    if (lines) *lines = 0;
    return OCM_NO_MEMORY;
  }
}
