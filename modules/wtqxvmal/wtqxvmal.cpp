// modules/wtqxvmal/wtqxvmal.cpp: the first OCR engine, for Japanese, Chinese and Korean, over
// tesseract (modules/ocrcore). The library binds the entries
//   QUon_ytk_dic_read_base, QUon_ytk_dic_term_base, QUon_ytk_init, QUon_ytk_term,
//   QUon_ytk_recognition
// reads the dictionary at open, and per page calls init, one recognition per text region and
// term; the dictionary is released at close.
//
// Dictionary file (lexicJ.ocr, lexiccn.ocr, lexicct.ocr, lexickr.ocr beside the module): a text
// file of "key value" lines, '#' starting a comment line, at most 4 KiB:
//   language <tesseract name>     the horizontal model (jpn, chi_sim, chi_tra, kor)
//   vertical <tesseract name>     optional: the model of vertical text (jpn_vert, ...)
//   codes jis|gb2312|big5|ksx1001 the code set of the results
//   tessdata <absolute folder>    where the models lie
// Names are lower-case letters, digits and '_' only, so that no name can lead a model path
// out of its folder. The models are loaded at the first recognition that needs them and kept
// with the dictionary.
//
// recognition(context, IMGDESC* one-bit page, u32 box[4] {x, y, width, height}, result, room,
// u64* written, u16 vertical, u16 options, u64 reserved): the result layout is that of
// interface/ocr_engineresult.h with the fields of modules/ocrcore/ocm_layout.cpp (one candidate
// per character, codes of the dictionary's set; a character the set lacks is written as its
// substitute mark, the geta 0x222E in JIS X 0208). The options and reserved words are not used.
//
// Answers: 0; -3 no memory; -55 the box is larger than one reading takes (16,384 pixels a side);
// -56 the result does not fit the room; positive failures: 1 bad argument or handle, 2 the file
// cannot be opened, 3 the file is malformed, 4 a model is missing, 5 tesseract failed.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "interface/moxcv2.h"
#include "modules/ocrcore/ocm.h"

#define WTQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

inline constexpr int32_t WTQ_NO_MEMORY = -3;
inline constexpr int32_t WTQ_TOO_LARGE = -55;
inline constexpr int32_t WTQ_NO_ROOM = -56;
inline constexpr int32_t WTQ_ERR_ARGUMENT = 1;
inline constexpr int32_t WTQ_ERR_OPEN = 2;
inline constexpr int32_t WTQ_ERR_FORMAT = 3;
inline constexpr int32_t WTQ_ERR_MODEL = 4;
inline constexpr int32_t WTQ_ERR_FAILED = 5;

inline constexpr size_t FILE_BYTES_MAX = 4096;
inline constexpr uint32_t DICTIONARY_MAGIC = 0x44435451;  // "QTCD"
inline constexpr uint32_t CONTEXT_MAGIC = 0x58435451;     // "QTCX"

struct Dictionary {
  uint32_t magic = DICTIONARY_MAGIC;
  std::string tessdata, language, vertical;
  OCM_CODESET codes = OCM_JIS;
  OCM_ENGINE* horizontalEngine = nullptr;
  OCM_ENGINE* verticalEngine = nullptr;
  ~Dictionary() {
    OCM_closeEngine(horizontalEngine);
    OCM_closeEngine(verticalEngine);
    magic = 0;
  }
};

struct Context {
  uint32_t magic = CONTEXT_MAGIC;
  Dictionary* dictionary = nullptr;
};

bool codeSetNamed(const std::string& name, OCM_CODESET* set) {
  constexpr std::pair<const char*, OCM_CODESET> kSets[] = {
      {"jis", OCM_JIS}, {"gb2312", OCM_GB2312}, {"big5", OCM_BIG5}, {"ksx1001", OCM_KSX1001}};
  for (const auto& s : kSets)
    if (name == s.first) {
      *set = s.second;
      return true;
    }
  return false;
}

// One "key value" line into the dictionary; false for an unknown key or a bad value.
bool readLine(const std::string& line, Dictionary* d, bool* haveCodes) {
  const size_t space = line.find(' ');
  if (space == std::string::npos || space == 0) return false;
  const std::string key = line.substr(0, space), value = line.substr(line.find_first_not_of(' ', space));
  if (value.empty()) return false;
  if (key == "language") d->language = value;
  else if (key == "vertical") d->vertical = value;
  else if (key == "tessdata") d->tessdata = value;
  else if (key == "codes") return *haveCodes = codeSetNamed(value, &d->codes);
  else return false;
  return true;
}

int32_t parse(const char* text, size_t n, Dictionary* d) {
  bool haveCodes = false;
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && text[i] != '\n') continue;
    std::string line(text + start, i - start);
    start = i + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.find('\0') != std::string::npos || !readLine(line, d, &haveCodes)) return WTQ_ERR_FORMAT;
  }
  if (d->language.empty() || !haveCodes || d->tessdata.empty() || d->tessdata[0] != '/')
    return WTQ_ERR_FORMAT;
  if (!OCM_haveModel(d->tessdata.c_str(), d->language.c_str())) return WTQ_ERR_MODEL;
  if (!d->vertical.empty() && !OCM_haveModel(d->tessdata.c_str(), d->vertical.c_str()))
    return WTQ_ERR_MODEL;
  return 0;
}

int32_t readDictionary(const char* path, void** dictionary) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return WTQ_ERR_OPEN;
  char text[FILE_BYTES_MAX + 1];
  const size_t n = std::fread(text, 1, sizeof text, f);
  std::fclose(f);
  if (n > FILE_BYTES_MAX) return WTQ_ERR_FORMAT;
  Dictionary* d = new (std::nothrow) Dictionary;
  if (!d) return WTQ_NO_MEMORY;
  const int32_t rc = parse(text, n, d);
  if (rc != 0) {
    delete d;
    return rc;
  }
  *dictionary = d;
  return 0;
}

Dictionary* dictionaryOf(void* handle) {
  Dictionary* d = static_cast<Dictionary*>(handle);
  return d && d->magic == DICTIONARY_MAGIC ? d : nullptr;
}

// The model for the writing direction, loaded on first use.
OCM_ENGINE* engineFor(Dictionary* d, bool vertical) {
  const bool useVertical = vertical && !d->vertical.empty();
  OCM_ENGINE*& slot = useVertical ? d->verticalEngine : d->horizontalEngine;
  if (!slot) slot = OCM_openEngine(d->tessdata.c_str(), (useVertical ? d->vertical : d->language).c_str());
  return slot;
}

int32_t statusAnswer(OCM_STATUS st) {
  switch (st) {
    case OCM_OK: return 0;
    case OCM_BAD_ARGUMENT: return WTQ_ERR_ARGUMENT;
    case OCM_NO_ROOM: return WTQ_NO_ROOM;
    case OCM_NO_MEMORY: return WTQ_NO_MEMORY;
    case OCM_TOO_LARGE: return WTQ_TOO_LARGE;
    default: return WTQ_ERR_FAILED;
  }
}

}  // namespace

WTQ_EXPORT int32_t QUon_ytk_dic_read_base(const char* path, void** dictionary) {
  if (!path || !dictionary) return WTQ_ERR_ARGUMENT;
  *dictionary = nullptr;
  try {
    return readDictionary(path, dictionary);
  } catch (const std::bad_alloc&) {
    return WTQ_NO_MEMORY;
  }
}

WTQ_EXPORT int32_t QUon_ytk_dic_term_base(void** dictionary) {
  if (!dictionary) return WTQ_ERR_ARGUMENT;
  Dictionary* d = dictionaryOf(*dictionary);
  if (!d) return WTQ_ERR_ARGUMENT;
  delete d;
  *dictionary = nullptr;
  return 0;
}

WTQ_EXPORT int32_t QUon_ytk_init(void* dictionary, void** context) {
  if (!context) return WTQ_ERR_ARGUMENT;
  *context = nullptr;
  Dictionary* d = dictionaryOf(dictionary);
  if (!d) return WTQ_ERR_ARGUMENT;
  Context* c = new (std::nothrow) Context;
  if (!c) return WTQ_NO_MEMORY;
  c->dictionary = d;
  *context = c;
  return 0;
}

WTQ_EXPORT int32_t QUon_ytk_term(void** context) {
  if (!context) return WTQ_ERR_ARGUMENT;
  Context* c = static_cast<Context*>(*context);
  if (!c || c->magic != CONTEXT_MAGIC) return WTQ_ERR_ARGUMENT;
  c->magic = 0;
  delete c;
  *context = nullptr;
  return 0;
}

WTQ_EXPORT int32_t QUon_ytk_recognition(void* context, const IMGDESC* page, const uint32_t* box,
                                        void* result, uint64_t room, uint64_t* written,
                                        uint16_t vertical, uint16_t /*options*/, uint64_t /*reserved*/) {
  if (written) *written = 0;
  Context* c = static_cast<Context*>(context);
  if (!c || c->magic != CONTEXT_MAGIC || !page || !box || !result || !written) return WTQ_ERR_ARGUMENT;
  Dictionary* d = dictionaryOf(c->dictionary);
  if (!d || page->format != MOXC_FMT_BILEVEL || page->stride <= 0) return WTQ_ERR_ARGUMENT;
  const OCM_PAGE p{static_cast<const uint8_t*>(page->pixels), static_cast<uint64_t>(page->stride),
                   page->width, page->height, page->xdpi};
  OCM_REQUEST rq{};
  rq.x = box[0];
  rq.y = box[1];
  rq.width = box[2];
  rq.height = box[3];
  rq.vertical = vertical != 0;
  rq.codes = d->codes;
  OCM_ENGINE* engine = nullptr;
  try {
    engine = engineFor(d, rq.vertical);
  } catch (const std::bad_alloc&) {
    return WTQ_NO_MEMORY;
  }
  if (!engine) return WTQ_ERR_FAILED;
  uint32_t lines = 0;
  return statusAnswer(OCM_recognise(engine, p, rq, static_cast<uint8_t*>(result), room, written, &lines));
}
