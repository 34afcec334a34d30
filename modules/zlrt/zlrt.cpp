// modules/zlrt/zlrt.cpp: the second OCR engine, for the Latin-script and the other ISO 8859
// languages, over tesseract (modules/ocrcore). The library binds the entries
//   ZLRT_Init, ZLRT_End, ZLRT_SetControls, ZLRT_SetLanguage, ZLRT_SetLanguageGroup,
//   ZLRT_RecognizeAreaRawBitmap
// and calls them per page: Init(0), SetLanguageGroup, SetLanguage, SetControls, one
// recognition per text region, End(). Every entry answers 0 or one of the ZLRT_ERR_* codes.
//
// Languages. The group is the part number of the ISO 8859 set the results are coded in (1, 2,
// 4, 5, 7, 9). The language flags name the languages within the group: bits 0 and 1 the Latin
// script with the basic language, English (eng), read alone when no other bit is set; then per
// group (tesseract's names):
//   group 1: 0x10 deu, 0x20 fra, 0x4 ita, 0x8 spa, 0x200 nld, 0x2000 por, 0x40 dan, 0x80 swe,
//            0x100 nor, 0x400 fin, 0x800 isl, 0x1000 cat, 0x4000 eus
//            (so that the library's language-word bits 0x8 to 0x8000 name them in this order)
//   group 2: 0x4 pol, 0x8 ces, 0x10 hun, 0x20 slk, 0x40 slv
//   group 4: 0x4 est, 0x8 lav, 0x10 lit
//   group 5: 0x4 rus     group 7: 0x4 ell     group 9: 0x4 tur
// Bit 31 (set by the library for outputs other than text) does not change the results. Flags
// 0xFFFFFFFF ask for every language of the group that has a model installed; other flags need
// the model of every language they name.
//
// Control record (80 bytes): +16 pointer to a u32 word that stops a recognition when it turns
// non-zero (null: never). The other fields (+0 and +8 f64, +24 .. +44 u32, among them the
// candidates the library would take, 4) are accepted and not used: the results carry one
// candidate per character, tesseract's best reading.
//
// Image record (32 bytes): u64 pixels, u32 stride, u32 width, u32 height, u32 resolution, u32
// bits per pixel (1). Box: i32 x0, y0, x1, y1 inclusive. Result descriptor: u64 0, u64 result
// space, u32 room, then written back u32 lines found and u32 bytes written. The result layout is
// that of interface/ocr_engineresult.h with the fields of modules/ocrcore/ocm_layout.cpp, codes
// the ISO 8859 byte values of the group's part.
//
// The tesseract model stays loaded from one page to the next while the languages stay the same
// (loading it takes longer than reading a short page) and is released when the module unloads.
#include <cstring>
#include <new>
#include <string>

#include "modules/ocrcore/ocm.h"
#include "platform/le.h"

#define ZLRT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

inline constexpr int32_t ZLRT_ERR_ARGUMENT = 1;
inline constexpr int32_t ZLRT_ERR_STATE = 2;     // not started, or no language yet
inline constexpr int32_t ZLRT_ERR_LANGUAGE = 3;  // unknown group, or a model missing
inline constexpr int32_t ZLRT_ERR_ROOM = 4;
inline constexpr int32_t ZLRT_ERR_MEMORY = 5;
inline constexpr int32_t ZLRT_ERR_FAILED = 6;

inline constexpr uint32_t EVERY_LANGUAGE = 0xFFFFFFFFu;
inline constexpr uint32_t BASIC_LANGUAGE_BITS = 0x3;

struct LanguageBit {
  uint32_t group;
  uint32_t bit;
  const char* name;
};
constexpr LanguageBit kLanguages[] = {
    {1, 0x10, "deu"},   {1, 0x20, "fra"},   {1, 0x4, "ita"},    {1, 0x8, "spa"},
    {1, 0x200, "nld"},  {1, 0x2000, "por"}, {1, 0x40, "dan"},   {1, 0x80, "swe"},
    {1, 0x100, "nor"},  {1, 0x400, "fin"},  {1, 0x800, "isl"},  {1, 0x1000, "cat"},
    {1, 0x4000, "eus"}, {2, 0x4, "pol"},    {2, 0x8, "ces"},    {2, 0x10, "hun"},
    {2, 0x20, "slk"},   {2, 0x40, "slv"},   {4, 0x4, "est"},   {4, 0x8, "lav"},
    {4, 0x10, "lit"},   {5, 0x4, "rus"},    {7, 0x4, "ell"},   {9, 0x4, "tur"},
};

struct EngineState {
  bool started = false;
  bool haveGroup = false;
  uint32_t group = 0;
  OCM_CODESET codes = OCM_ISO8859_1;
  const volatile uint32_t* cancel = nullptr;
  OCM_ENGINE* engine = nullptr;  // of the current languages; kept from page to page
  bool languageSet = false;
  ~EngineState() { OCM_closeEngine(engine); }
};
EngineState g_state;

// Tesseract's language string for the flags, or "" when a named model is missing. Bits 0 and 1
// (the Latin script, in every flags word the library sends) read English only when no other
// language is named: a model added beside the asked one lowers its accuracy (with English
// beside German, a-umlaut reads as a).
std::string languagesOf(uint32_t group, uint32_t flags) {
  const char* tessdata = MOXCV2_TESSDATA;
  std::string s;
  for (const LanguageBit& l : kLanguages) {
    if (l.group != group || !(flags & l.bit)) continue;
    if (!OCM_haveModel(tessdata, l.name)) {
      if (flags != EVERY_LANGUAGE) return "";
      continue;
    }
    if (!s.empty()) s += "+";
    s += l.name;
  }
  if (s.empty() && (flags & BASIC_LANGUAGE_BITS)) s = "eng";
  return s;
}

int32_t statusAnswer(OCM_STATUS st) {
  switch (st) {
    case OCM_OK: return 0;
    case OCM_BAD_ARGUMENT: return ZLRT_ERR_ARGUMENT;
    case OCM_NO_ROOM: return ZLRT_ERR_ROOM;
    case OCM_NO_MEMORY: return ZLRT_ERR_MEMORY;
    default: return ZLRT_ERR_FAILED;
  }
}

}  // namespace

ZLRT_EXPORT int32_t ZLRT_Init(int32_t reserved) {
  if (reserved != 0) return ZLRT_ERR_ARGUMENT;
  g_state.started = true;
  g_state.haveGroup = false;
  g_state.languageSet = false;
  g_state.cancel = nullptr;
  return 0;
}

ZLRT_EXPORT int32_t ZLRT_End() {
  g_state.started = false;
  g_state.languageSet = false;
  g_state.cancel = nullptr;
  return 0;
}

ZLRT_EXPORT int32_t ZLRT_SetLanguageGroup(uint32_t group) {
  if (!g_state.started) return ZLRT_ERR_STATE;
  if (!OCM_codeSetOfGroup(group, &g_state.codes)) return ZLRT_ERR_LANGUAGE;
  g_state.group = group;
  g_state.haveGroup = true;
  g_state.languageSet = false;
  return 0;
}

ZLRT_EXPORT int32_t ZLRT_SetLanguage(uint32_t flags) {
  if (!g_state.started || !g_state.haveGroup) return ZLRT_ERR_STATE;
  g_state.languageSet = false;
  std::string languages;
  try {
    languages = languagesOf(g_state.group, flags == EVERY_LANGUAGE ? flags : flags & 0x7FFFFFFFu);
  } catch (const std::bad_alloc&) {
    return ZLRT_ERR_MEMORY;
  }
  if (languages.empty()) return ZLRT_ERR_LANGUAGE;
  if (!g_state.engine || languages != OCM_engineLanguages(g_state.engine)) {
    OCM_closeEngine(g_state.engine);
    g_state.engine = OCM_openEngine(MOXCV2_TESSDATA, languages.c_str());
    if (!g_state.engine) return ZLRT_ERR_LANGUAGE;
  }
  g_state.languageSet = true;
  return 0;
}

ZLRT_EXPORT int32_t ZLRT_SetControls(const void* controls) {
  if (!g_state.started) return ZLRT_ERR_STATE;
  if (!controls) return ZLRT_ERR_ARGUMENT;
  const uint8_t* c = static_cast<const uint8_t*>(controls);
  g_state.cancel = reinterpret_cast<const volatile uint32_t*>(rdLe64(c + 16));
  return 0;
}

ZLRT_EXPORT int32_t ZLRT_RecognizeAreaRawBitmap(const void* image, const int32_t* box,
                                                void* descriptor, int32_t mode) {
  if (!g_state.started || !g_state.languageSet) return ZLRT_ERR_STATE;
  if (!image || !box || !descriptor || mode != 1) return ZLRT_ERR_ARGUMENT;
  const uint8_t* im = static_cast<const uint8_t*>(image);
  uint8_t* desc = static_cast<uint8_t*>(descriptor);
  wrLe32(desc + 20, 0);
  wrLe32(desc + 24, 0);
  if (rdLe32(im + 24) != 1) return ZLRT_ERR_ARGUMENT;
  const OCM_PAGE page{reinterpret_cast<const uint8_t*>(rdLe64(im)), rdLe32(im + 8), rdLe32(im + 12),
                      rdLe32(im + 16), rdLe32(im + 20)};
  if (box[0] < 0 || box[1] < 0 || box[2] < box[0] || box[3] < box[1]) return ZLRT_ERR_ARGUMENT;
  OCM_REQUEST rq{};
  rq.x = static_cast<uint32_t>(box[0]);
  rq.y = static_cast<uint32_t>(box[1]);
  rq.width = static_cast<uint32_t>(box[2] - box[0]) + 1;
  rq.height = static_cast<uint32_t>(box[3] - box[1]) + 1;
  rq.vertical = false;
  rq.codes = g_state.codes;
  rq.cancel = g_state.cancel;
  uint8_t* out = reinterpret_cast<uint8_t*>(rdLe64(desc + 8));
  uint64_t written = 0;
  uint32_t lines = 0;
  const OCM_STATUS st = OCM_recognise(g_state.engine, page, rq, out, rdLe32(desc + 16), &written, &lines);
  if (st != OCM_OK) return statusAnswer(st);
  wrLe32(desc + 20, lines);
  wrLe32(desc + 24, static_cast<uint32_t>(written));
  return 0;
}
