// interface/settings.cpp: defaults, the settings codes of MOXC_submodeset, MOXC_setMOXTYPE and
// the derivation of the language settings (engine codes, second-engine flags and group).
//
// SUBMODEREC: +0 u16 version (1), +2 u16 size (fixed by the code), then the code's fields:
//   0  size 8   +4 u32 compression mask
//   2  size 12  +8 u32 0: half-resolution background on, else off
//   3  size 8   +4 u32 colour level request
//   30 size 12  +4 i32 work size in units of 64 KB
//   50 size 8   +4 i32 JPEG quality
//   98 size 8   +4 u32 smoothing mask
//   99 size 8   +4 i32 clean / edge-image choice
//   100 size 32 +8 u64 pointer to a path whose folder becomes the module folder
//   150 size 24 +4 u32 PDF writer flags, +8 u64 Creator, +16 u64 Producer
//   151 size 16 +8 u64 pointer to the side text file's path, or null
#include "interface/settings.h"

#include <cstring>
#include <iterator>

#include "interface/moxcv2.h"
#include "interface/ocr.h"
#include "pdf/pdfw.h"
#include "pdf/pdfw_doc.h"
#include "pdf/pdfw_page.h"
#include "interface/txo.h"
#include "platform/le.h"

// One row of a second-engine language table: language-word bit, language code, engine flags.
struct LangRow {
  uint32_t bit;
  uint16_t code;
  uint32_t flags;
};
inline constexpr LangRow LANG_TABLE_1[] = {
    {0x8, 17, 0x13},     {0x10, 18, 0x23},    {0x20, 19, 0x7},     {0x40, 20, 0xB},
    {0x80, 21, 0x203},   {0x100, 22, 0x2003}, {0x200, 23, 0x43},   {0x400, 24, 0x83},
    {0x800, 25, 0x103},  {0x1000, 26, 0x403}, {0x2000, 27, 0x803}, {0x4000, 28, 0x1003},
    {0x8000, 29, 0x4003}};
inline constexpr LangRow LANG_TABLE_2[] = {
    {0x8, 37, 0x7}, {0x10, 34, 0xB}, {0x20, 35, 0x13}, {0x40, 36, 0x23}, {0x80, 38, 0x43}};
inline constexpr LangRow LANG_TABLE_3[] = {{0x8, 65, 0x7}, {0x10, 66, 0xB}, {0x20, 67, 0x13}};

inline constexpr uint32_t LANG_FLAGS_DEFAULT = 0x80000003u;
inline constexpr uint32_t LANG_FLAGS_SINGLE = 0x80000007u;
inline constexpr uint32_t LANG_SECOND_ENGINE_BITS = 0x1FFFA;

void SET_defaults(JOBSTATE& job) {
  job.workSize = SET_WORK_DEFAULT_BYTES;
  MODESET& s = job.settings;
  s.jpegQuality = 60;
  s.secondQuality = 30;
  s.colourLevel = 2;
  s.analysisFlags = 0;
  s.compressionMask = 7;
  s.flagsWord = 150;
  job.code99 = -1;
  job.smoothingMask = 7;
  job.outputType = 0;
}

int32_t SET_outputType(JOBSTATE& job, uint32_t type) {
  uint32_t& fw = job.settings.flagsWord;
  switch (type) {
    case 0: case 1: case 3: job.outputType = type; return 0;
    case 2: job.outputType = 2; fw = (fw & ~0x10000u) | 6; return 0;
    case 20: job.outputType = 2; fw = (fw & ~0x10002u) | 4; return 0;
    case 21: job.outputType = 2; fw = (fw & ~0x10004u) | 2; return 0;
    case 23: job.outputType = 0; return 0;
    default: return -104;
  }
}

extern "C" MOXCV2_API int32_t MOXC_setMOXTYPE(uint32_t type) {
  JOBSTATE& job = JOB_get();
  if (job.state < 1 || job.state > 4) return JOB_ERR_STATE;
  return SET_outputType(job, type);
}

// Matches of one table against the language word; *code gets the last row's code.
static int matchTable(const LangRow* rows, size_t n, uint32_t l, uint16_t* code, uint32_t* flags) {
  int matches = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!(l & rows[i].bit)) continue;
    *flags |= rows[i].flags;
    *code = rows[i].code;
    ++matches;
  }
  return matches;
}

static uint8_t firstEngineCode(uint32_t l, uint32_t s, int32_t* warning) {
  switch (l & 0x100005) {
    case 0: return 0;
    case 0x1: return 2;
    case 0x4: return (s & 0x100) ? 4 : 3;
    case 0x100000: return 5;
    default: *warning = JOB_WARN_LANGUAGE; return 0;
  }
}

int32_t LANG_setLanguages(uint32_t languages, uint32_t selector) {
  JOBSTATE& job = JOB_get();
  uint32_t l = languages, s = selector;
  int32_t warning = 0;
  uint8_t group = 1;
  uint16_t code2 = (l >> 1) & 1;
  uint32_t flags2 = LANG_FLAGS_DEFAULT;
  const uint8_t code1 = firstEngineCode(l, s, &warning);
  bool everyLanguage = false;
  auto table = [&](const LangRow* rows, size_t n, uint16_t several) {
    if (matchTable(rows, n, l, &code2, &flags2) >= 2) code2 = several;
  };
  switch (s & 0xFF) {
    case 0: if (l & 0x1FFF8) table(LANG_TABLE_1, std::size(LANG_TABLE_1), 16); break;
    case 1: group = 2; table(LANG_TABLE_2, std::size(LANG_TABLE_2), 32); break;
    case 2: group = 4; table(LANG_TABLE_3, std::size(LANG_TABLE_3), 64); break;
    case 3: group = 5; if (l & 0x8) code2 = 81, flags2 = LANG_FLAGS_SINGLE; break;
    case 4: group = 7; if (l & 0x8) code2 = 112, flags2 = LANG_FLAGS_SINGLE; break;
    case 5: group = 9; if (l & 0x2000) code2 = 145, flags2 = LANG_FLAGS_SINGLE; break;
    case 128: case 129: case 130: case 131: {
      constexpr uint8_t groups[4] = {1, 2, 4, 5};
      constexpr uint16_t codes[4] = {16, 32, 64, 80};
      group = groups[(s & 0xFF) - 128];
      code2 = codes[(s & 0xFF) - 128];
      flags2 = 0xFFFFFFFFu;
      l |= 0x2;
      s &= ~0x80u;
      everyLanguage = true;
      break;
    }
    default: warning = JOB_WARN_LANGUAGE; break;
  }
  auto refuseMix = [&] {
    l &= ~LANG_SECOND_ENGINE_BITS;
    warning = JOB_WARN_LANGUAGE;
    flags2 = LANG_FLAGS_DEFAULT;
    code2 = 0;
  };
  if (everyLanguage) {
    if (code1 != 0) refuseMix();
  } else if (code2 != 0) {
    l |= 0x2;
    if (code2 == 1) s &= ~0xFFu;
    else if (code1 != 0) refuseMix();
  } else if (code1 == 0) {
    l |= JOB_LANG_OCR_OFF;
  }
  if (warning == JOB_WARN_LANGUAGE) l |= JOB_LANG_OCR_OFF;
  job.engine2.languageGroup = group;
  job.engine2.languageFlags = flags2;
  job.languages = OCRLANG{l, s, code2, code1, 0};
  return warning;
}

// Size each settings code requires of its record; 0 for a code that does not exist.
static uint16_t requiredSize(uint32_t code) {
  switch (code) {
    case 0: case 3: case 50: case 98: case 99: return 8;
    case 2: case 30: return 12;
    case 151: return 16;
    case 150: return 24;
    case 100: return 32;
    default: return 0;
  }
}

static void setColourLevel(MODESET& s, uint32_t v) {
  if (v == 0) s.colourLevel = 2;
  else if (v == 1) s.colourLevel = 0;
  else if (v <= 5) s.colourLevel = 1;
  else if (v <= 10) s.colourLevel = 2;
  else s.colourLevel = 3;
}

static void setWorkSize(JOBSTATE& job, int32_t units) {
  if (units <= 0) {
    job.workSize = SET_WORK_DEFAULT_BYTES;
    return;
  }
  if (units > SET_WORK_MAX_UNITS) units = SET_WORK_MAX_UNITS;
  job.workSize = static_cast<uint64_t>(units) * SET_WORK_UNIT_BYTES;
  // Below 1 MB the layout engine refuses its area, so every analysis would fail.
  if (job.workSize < SET_WORK_MIN_BYTES) job.workSize = SET_WORK_MIN_BYTES;
}

static void setQuality(JOBSTATE& job, int32_t q) {
  if (q < 1) q = 1;
  if (q > 100) q = 100;
  if (job.outputType == 2) {
    job.settings.secondQuality = static_cast<uint32_t>(q);
    job.settings.jpegQuality = static_cast<uint32_t>(q < 60 ? 60 : q);
  } else {
    job.settings.jpegQuality = static_cast<uint32_t>(q);
  }
}

static void setCode99(JOBSTATE& job, int32_t v) {
  job.code99 = v;
  if (v & 1) job.smoothingMask &= ~1u;
  else job.smoothingMask |= 1u;
  if (job.state >= JOB_STATE_STORED_PAGES) {
    uint32_t& a = job.settings.analysisFlags;
    a = (a & ~0x6u) | ((v & 1) ? 0x2u : 0u) | ((v & 2) ? 0x4u : 0u);
  }
}

// A path that names no folder leaves the module folder as it was, and says so: a setting that
// is not applied is not a success.
static int32_t setModuleFolder(JOBSTATE& job, const char* path) {
  if (!path) return JOB_WARN_SETTING;
  // The folder ends at the path's last separator; a megabyte without a terminator is no path.
  constexpr size_t kMaxPathBytes = 1u << 20;
  const size_t len = strnlen(path, kMaxPathBytes);
  if (len < 2 || len == kMaxPathBytes) return JOB_WARN_SETTING;
  const char* slash = static_cast<const char*>(memrchr(path, '/', len));
  if (!slash || slash == path) return JOB_WARN_SETTING;
  const size_t keep = static_cast<size_t>(slash - path) + 1;
  if (keep >= JOB_FOLDER_BYTES) return JOB_WARN_SETTING;
  std::memcpy(job.moduleFolder, path, keep);
  job.moduleFolder[keep] = 0;
  return 0;
}

static int32_t setDocumentInfo(JOBSTATE& job, const uint8_t* rec) {
  const uint32_t flags = rdLe32(rec + 4);
  const OCRLANG& lang = job.languages;
  // PDF/A-1b forbids what the text layer of these languages needs.
  if ((flags & 0x200) && (job.settings.options & JOB_OPT_OCR) &&
      !(lang.languageWord & JOB_LANG_OCR_OFF) &&
      ((lang.languageWord & 0xFFFE0005u) || (lang.selector & 0xFF)))
    return JOB_WARN_SETTING;
  DOCINFOREC info{flags, reinterpret_cast<const char*>(rdLe64(rec + 8)),
                  reinterpret_cast<const char*>(rdLe64(rec + 16))};
  PDFWCTX* ctx = job.state == JOB_STATE_PDF ? static_cast<PDFWCTX*>(job.context) : nullptr;
  return PDFW_setDocInfo(ctx, &info) == 0 ? 0 : JOB_WARN_SETTING;
}

// `ended` is what the close of the earlier side file answered (0 or 1003). A refused setting
// (1002) leaves that file's failure kept for the job's close, so that one answer never stands
// for two things.
static int32_t setSideFile(JOBSTATE& job, const uint8_t* rec, int32_t ended) {
  const char* path = reinterpret_cast<const char*>(rdLe64(rec + 8));
  const uint32_t flags = (job.settings.options >> 4) & 0xF;
  if (path && TXO_openSideFile(path, flags, &job.languages, &job.sideText) != 0)
    return JOB_WARN_SETTING;
  return OCR_takeSideTextResult(ended);
}

static int32_t applyCode(JOBSTATE& job, uint32_t code, const uint8_t* rec, int32_t sideEnded) {
  MODESET& s = job.settings;
  switch (code) {
    case 0: s.compressionMask = rdLe32(rec + 4); return 0;
    case 2:
      if (rdLe32(rec + 8) == 0) s.flagsWord |= 0x2;
      else s.flagsWord &= ~0x2u;
      return 0;
    case 3: setColourLevel(s, rdLe32(rec + 4)); return 0;
    case 30: setWorkSize(job, static_cast<int32_t>(rdLe32(rec + 4))); return 0;
    case 50: setQuality(job, static_cast<int32_t>(rdLe32(rec + 4))); return 0;
    case 98: job.smoothingMask = rdLe32(rec + 4); return 0;
    case 99: setCode99(job, static_cast<int32_t>(rdLe32(rec + 4))); return 0;
    case 100: return setModuleFolder(job, reinterpret_cast<const char*>(rdLe64(rec + 8)));
    case 150: return setDocumentInfo(job, rec);
    case 151: return setSideFile(job, rec, sideEnded);
    default: return JOB_WARN_SETTING;
  }
}

extern "C" MOXCV2_API int32_t MOXC_submodeset(uint32_t code, SUBMODEREC* record) {
  if (!record) return JOB_ERR_ARGUMENT;
  JOBSTATE& job = JOB_get();
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(record);
  const uint16_t need = requiredSize(code);
  if (need == 0) return JOB_WARN_SETTING;
  if ((code == 98 || code == 99 || code == 151) && job.state == JOB_STATE_LOADED)
    return JOB_WARN_SETTING;
  // Code 151 closes any side file first, even when its record turns out to be wrong.
  const int32_t sideEnded = code == 151 ? OCR_closeSideText() : 0;
  if (rdLe16(rec) != 1 || rdLe16(rec + 2) != need) return JOB_WARN_SETTING;
  return applyCode(job, code, rec, sideEnded);
}
