// modules/kvw47/kvw47.cpp: the direction recogniser, a run-time module. A one-bit page (the
// library's deskewed working copy, text regions only) in; the quarter turn that makes it upright
// out, in the library's convention (90: the page's right edge goes to the top).
//
// One source, four modules: kvw47 answers RotSenseQuery (Japanese with Latin), RotSenseQuery_J
// and RotSenseQuery_E; kvw47cn RotSenseQuery_CN; kvw47ct RotSenseQuery_CT; kvw47kr
// RotSenseQuery_KR. Every entry asks tesseract's orientation detection (the osd data). Where the
// page's script is Han, Japanese or Hangul and the detector is unsure, the entries of the CJK
// languages read a strip of the page in each of the four turns with their own language's data
// and take the turn whose words tesseract is most confident of: square CJK glyphs make the
// shape cues of the orientation detector weak, while a recogniser trained on the script tells
// upright text from turned text readily.
//
// Query record (32 bytes, little-endian): 0 u64 pixel rows (1 bit per pixel, 1 black, leftmost
// pixel in the most significant bit), 8 i32 stride, 12 i32 width, 16 i32 height, 20 i32 x dpi,
// 24 8 bytes 0. Answers: 0 with the turn written, 1 bad arguments, 5 no answer.
#include <tesseract/baseapi.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/le.h"

#define KVW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

inline constexpr int32_t ANSWERED = 0;
inline constexpr int32_t BAD_ARGUMENTS = 1;
inline constexpr int32_t NO_ANSWER = 5;
inline constexpr int32_t MIN_SIDE_PX = 16;
inline constexpr int32_t MAX_SIDE_PX = 32767;
inline constexpr int32_t MIN_DPI = 50;
inline constexpr int32_t MAX_DPI = 2400;
// Below this confidence of the orientation detector a CJK entry reads the page itself.
inline constexpr float SURE_CONFIDENCE = 2.0f;

struct Page {
  std::vector<uint8_t> bits;  // 1 = white, as tesseract takes one-bit rows
  int32_t width = 0, height = 0, dpi = 0, rowBytes = 0;
};

// The query record as a page of tesseract's polarity; false for arguments that cannot be a page.
bool readRecord(const void* record, Page* page) {
  const uint8_t* r = static_cast<const uint8_t*>(record);
  const uint8_t* rows = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(rdLe64(r)));
  const int32_t stride = static_cast<int32_t>(rdLe32(r + 8));
  page->width = static_cast<int32_t>(rdLe32(r + 12));
  page->height = static_cast<int32_t>(rdLe32(r + 16));
  page->dpi = static_cast<int32_t>(rdLe32(r + 20));
  if (!rows || page->width < MIN_SIDE_PX || page->height < MIN_SIDE_PX ||
      page->width > MAX_SIDE_PX || page->height > MAX_SIDE_PX)
    return false;
  page->rowBytes = (page->width + 7) / 8;
  if (stride < page->rowBytes) return false;
  if (page->dpi < MIN_DPI || page->dpi > MAX_DPI) page->dpi = 300;
  page->bits.resize(static_cast<size_t>(page->rowBytes) * page->height);
  for (int32_t y = 0; y < page->height; ++y) {
    const uint8_t* in = rows + static_cast<size_t>(y) * stride;
    uint8_t* out = page->bits.data() + static_cast<size_t>(y) * page->rowBytes;
    for (int32_t i = 0; i < page->rowBytes; ++i) out[i] = static_cast<uint8_t>(~in[i]);
  }
  return true;
}

// One engine per data set, made on first use and kept while the module is loaded.
struct Engine {
  std::unique_ptr<tesseract::TessBaseAPI> api;
  bool failed = false;
};

tesseract::TessBaseAPI* engineFor(Engine& e, const char* language,
                                  tesseract::PageSegMode mode) {
  if (e.failed) return nullptr;
  if (!e.api) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const tesseract::OcrEngineMode oem =
        std::strcmp(language, "osd") == 0 ? tesseract::OEM_TESSERACT_ONLY : tesseract::OEM_LSTM_ONLY;
    if (api->Init(nullptr, language, oem) != 0) {
      e.failed = true;
      return nullptr;
    }
    api->SetVariable("debug_file", "/dev/null");
    if (oem == tesseract::OEM_LSTM_ONLY) api->SetVariable("textord_tabfind_vertical_text", "0");
    e.api = std::move(api);
  }
  e.api->SetPageSegMode(mode);
  return e.api.get();
}

Engine g_osd;

// tesseract's answer is the clockwise turn the page has suffered; undoing it turns the content
// counter-clockwise by as much, which is the library's turn of the same number.
bool detectOrientation(const Page& page, uint32_t* turn, float* confidence, std::string* script) {
  tesseract::TessBaseAPI* api = engineFor(g_osd, "osd", tesseract::PSM_OSD_ONLY);
  if (!api) return false;
  api->SetImage(page.bits.data(), page.width, page.height, 0, page.rowBytes);
  api->SetSourceResolution(page.dpi);
  int degrees = 0;
  float scriptConfidence = 0;
  const char* name = nullptr;
  const bool found = api->DetectOrientationScript(&degrees, confidence, &name, &scriptConfidence);
  api->Clear();
  if (!found || degrees % 90 != 0 || degrees < 0 || degrees >= 360) return false;
  *turn = static_cast<uint32_t>(degrees);
  *script = name ? name : "";
  return true;
}

#if defined(KVW_KVW47) || defined(KVW_KVW47CN) || defined(KVW_KVW47CT) || defined(KVW_KVW47KR)
bool cjkScript(const std::string& script) {
  return script == "Han" || script == "Japanese" || script == "Hangul" || script == "Katakana" ||
         script == "Hiragana" || script.empty();
}

// The page turned by a quarter turn of the library's convention (90: right edge to the top).
Page turned(const Page& p, uint32_t turn) {
  if (turn == 0) return p;
  Page t;
  const bool swap = turn == 90 || turn == 270;
  t.width = swap ? p.height : p.width;
  t.height = swap ? p.width : p.height;
  t.dpi = p.dpi;
  t.rowBytes = (t.width + 7) / 8;
  t.bits.assign(static_cast<size_t>(t.rowBytes) * t.height, 0xFF);
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = p.bits.data() + static_cast<size_t>(y) * p.rowBytes;
    for (int32_t x = 0; x < p.width; ++x) {
      if ((row[x / 8] >> (7 - x % 8)) & 1) continue;  // white
      int32_t tx = x, ty = y;
      if (turn == 90) tx = y, ty = p.width - 1 - x;
      if (turn == 180) tx = p.width - 1 - x, ty = p.height - 1 - y;
      if (turn == 270) tx = p.height - 1 - y, ty = x;
      t.bits[static_cast<size_t>(ty) * t.rowBytes + tx / 8] &= static_cast<uint8_t>(~(0x80 >> (tx % 8)));
    }
  }
  return t;
}

// The part of the page the reading runs on: the ink's bounding box, cut around its centre to at
// most READ_SIDE_PX a side, so that four readings of a large page stay cheap.
inline constexpr int32_t READ_SIDE_PX = 1600;
inline constexpr int32_t READ_MARGIN_PX = 40;  // white around the ink, as the reader expects
// The best turn's mean confidence must lead the next by this much (of 100), else no answer: text
// of another script reads alike, poorly, in every turn.
inline constexpr int CLEAR_LEAD = 10;

Page inkWindow(const Page& p) {
  int32_t x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = p.bits.data() + static_cast<size_t>(y) * p.rowBytes;
    for (int32_t i = 0; i < p.rowBytes; ++i) {
      if (row[i] == 0xFF) continue;
      for (int32_t b = 0; b < 8; ++b) {
        const int32_t x = 8 * i + b;
        if (x >= p.width || ((row[i] >> (7 - b)) & 1)) continue;
        x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1, y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
      }
    }
  }
  if (x1 < 0) return p;
  auto clip = [](int32_t& a, int32_t& b) {
    if (b - a + 1 <= READ_SIDE_PX) return;
    const int32_t mid = (a + b) / 2;
    a = mid - READ_SIDE_PX / 2;
    b = a + READ_SIDE_PX - 1;
  };
  clip(x0, x1);
  clip(y0, y1);
  Page w;
  w.width = x1 - x0 + 1 + 2 * READ_MARGIN_PX;
  w.height = y1 - y0 + 1 + 2 * READ_MARGIN_PX;
  w.dpi = p.dpi;
  w.rowBytes = (w.width + 7) / 8;
  w.bits.assign(static_cast<size_t>(w.rowBytes) * w.height, 0xFF);
  for (int32_t y = y0; y <= y1; ++y) {
    const uint8_t* row = p.bits.data() + static_cast<size_t>(y) * p.rowBytes;
    uint8_t* out = w.bits.data() + static_cast<size_t>(y - y0 + READ_MARGIN_PX) * w.rowBytes;
    for (int32_t x = x0; x <= x1; ++x) {
      if ((row[x / 8] >> (7 - x % 8)) & 1) continue;  // white
      const int32_t tx = x - x0 + READ_MARGIN_PX;
      out[tx / 8] &= static_cast<uint8_t>(~(0x80 >> (tx % 8)));
    }
  }
  return w;
}

Engine g_language;

// Mean word confidence of the page read in each turn as one block of horizontal lines (vertical
// lines would be read turned back, making a turn and its neighbour look alike); the best turn.
bool readInEachTurn(const Page& whole, const char* language, uint32_t* turn) {
  tesseract::TessBaseAPI* api = engineFor(g_language, language, tesseract::PSM_SINGLE_BLOCK);
  if (!api) return false;
  const Page page = inkWindow(whole);
  int best = -1, second = -1;
  for (uint32_t t : {0u, 90u, 180u, 270u}) {
    const Page candidate = turned(page, t);
    api->SetImage(candidate.bits.data(), candidate.width, candidate.height, 0, candidate.rowBytes);
    api->SetSourceResolution(candidate.dpi);
    const int score = api->Recognize(nullptr) == 0 ? api->MeanTextConf() : -1;
    api->Clear();
    if (score > best) {
      second = best;
      best = score;
      *turn = t;
    } else if (score > second) {
      second = score;
    }
  }
  return best - second >= CLEAR_LEAD;
}
#endif

int32_t query(const void* record, uint32_t* turn, const char* cjkLanguage) {
  if (!record || !turn) return BAD_ARGUMENTS;
  Page page;
  if (!readRecord(record, &page)) return BAD_ARGUMENTS;
  uint32_t found = 0;
  float confidence = 0;
  std::string script;
  const bool detected = detectOrientation(page, &found, &confidence, &script);
#if defined(KVW_KVW47) || defined(KVW_KVW47CN) || defined(KVW_KVW47CT) || defined(KVW_KVW47KR)
  if (cjkLanguage && (!detected || confidence < SURE_CONFIDENCE) && cjkScript(script)) {
    uint32_t read = 0;
    if (readInEachTurn(page, cjkLanguage, &read)) {
      *turn = read;
      return ANSWERED;
    }
  }
#else
  (void)cjkLanguage;
#endif
  if (!detected) return NO_ANSWER;
  *turn = found;
  return ANSWERED;
}

}  // namespace

#if defined(KVW_KVW47)
KVW_EXPORT int32_t RotSenseQuery(const void* record, uint32_t* turn) {
  return query(record, turn, "jpn");
}
KVW_EXPORT int32_t RotSenseQuery_J(const void* record, uint32_t* turn) {
  return query(record, turn, "jpn");
}
KVW_EXPORT int32_t RotSenseQuery_E(const void* record, uint32_t* turn) {
  return query(record, turn, nullptr);
}
#elif defined(KVW_KVW47CN)
KVW_EXPORT int32_t RotSenseQuery_CN(const void* record, uint32_t* turn) {
  return query(record, turn, "chi_sim");
}
#elif defined(KVW_KVW47CT)
KVW_EXPORT int32_t RotSenseQuery_CT(const void* record, uint32_t* turn) {
  return query(record, turn, "chi_tra");
}
#elif defined(KVW_KVW47KR)
KVW_EXPORT int32_t RotSenseQuery_KR(const void* record, uint32_t* turn) {
  return query(record, turn, "kor");
}
#endif
