// interface/modules.cpp: loading and binding of the run-time modules from the module folder, and
// the binding steps of an open (direction recogniser, OCR engines with the first one's dictionary).
#include "interface/modules.h"

#include <cstring>
#include <new>

#include "platform/pmodule.h"
#include "platform/pprocess.h"

inline constexpr uint64_t DLL_PATH_BYTES = 1024;  // folder + name with its NUL

// Direction recognisers by language word (bit 31 masked off).
struct DirectionRow {
  uint32_t languages;
  const char* module;
  const char* entry;
  const char* moduleTraditional;  // with selector bit 0x100
  const char* entryTraditional;
};
inline constexpr DirectionRow DIRECTION_ROWS[] = {
    {0x1, "kvw47.dll", "RotSenseQuery_J", nullptr, nullptr},
    {0x3, "kvw47.dll", "RotSenseQuery", nullptr, nullptr},
    {0x4, "kvw47cn.dll", "RotSenseQuery_CN", "kvw47ct.dll", "RotSenseQuery_CT"},
    {0x6, "kvw47cn.dll", "RotSenseQuery_CN", "kvw47ct.dll", "RotSenseQuery_CT"},
    {0x100000, "kvw47kr.dll", "RotSenseQuery_KR", nullptr, nullptr},
    {0x100002, "kvw47kr.dll", "RotSenseQuery_KR", nullptr, nullptr},
};
inline constexpr uint32_t LATIN_LANGUAGE_BITS = 0x1FFFA;
inline constexpr uint32_t NON_LATIN_LANGUAGE_BITS = 0xFFFE0005;

// Dictionary files of the first engine by its code (2 to 5).
inline constexpr const char* DICTIONARY_FILES[4] = {"lexicJ.ocr", "lexiccn.ocr", "lexicct.ocr",
                                                    "lexickr.ocr"};

using DictionaryRead = int32_t (*)(const char* path, void** dictionary);
using DictionaryRelease = int32_t (*)(void** dictionary);
using SecondInit = int32_t (*)(int32_t reserved);
using SecondEnd = int32_t (*)();
using SecondLanguage = int32_t (*)(uint32_t value);  // SetLanguage and SetLanguageGroup

DLL_DIRECTION DLL_directionModule(uint32_t languageWord, uint32_t selector) {
  const uint32_t l = languageWord & 0x7FFFFFFFu;
  const bool traditional = (selector & 0x100) != 0;
  for (const DirectionRow& row : DIRECTION_ROWS) {
    if (row.languages != l) continue;
    if (traditional && row.moduleTraditional) return {row.moduleTraditional, row.entryTraditional};
    return {row.module, row.entry};
  }
  if ((l & LATIN_LANGUAGE_BITS) && !(l & NON_LATIN_LANGUAGE_BITS))
    return {"kvw47.dll", "RotSenseQuery_E"};
  return {nullptr, nullptr};
}

void* DLL_loadModule(const char* folder, const char* fileName, uint64_t nameBytes) {
  if (!fileName || nameBytes == 0) return nullptr;
  const size_t folderBytes = folder ? strnlen(folder, DLL_PATH_BYTES) : 0;
  if (folderBytes == 0) return PF_loadModule(nullptr, fileName);
  // A folder that is too long, or a path that does not fit, fails: loading the bare name instead
  // would let the system's search run whatever library it finds under that name.
  if (folderBytes >= DLL_PATH_BYTES) return nullptr;
  const uint64_t separator = folder[folderBytes - 1] == '/' ? 0 : 1;
  if (folderBytes + separator + nameBytes > DLL_PATH_BYTES) return nullptr;
  return PF_loadModule(folder, fileName);
}

int32_t DLL_folderOfExecutable(const char* exePath, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = 0;
  if (!exePath) return -1;
  const size_t len = strnlen(exePath, size);
  if (len >= size) return -1;  // the path fills the buffer: it may have been cut
  const char* slash = std::strrchr(exePath, '/');
  if (!slash) return -1;
  const size_t keep = static_cast<size_t>(slash - exePath) + 1;
  std::memcpy(buffer, exePath, keep);
  buffer[keep] = 0;
  return 0;
}

int32_t DLL_hostFolder(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = 0;
  char* exe = new (std::nothrow) char[size];
  if (!exe) return -1;
  int32_t rc = -1;
  if (PF_executablePath(exe, size) >= 0) rc = DLL_folderOfExecutable(exe, buffer, size);
  delete[] exe;
  return rc;
}

int32_t DLL_bindModule(const char* folder, const char* fileName, uint64_t nameBytes,
                       const char* const* entryNames, int32_t count, uint64_t* handleSlot,
                       void** functionSlots) {
  if (!handleSlot || *handleSlot) return -1;
  void* module = DLL_loadModule(folder, fileName, nameBytes);
  if (!module) return -1;
  if (!entryNames || !functionSlots || count <= 0) {
    PF_unloadModule(module);
    return -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    void* entry = PF_moduleSymbol(module, entryNames[i]);
    if (!entry) {
      PF_unloadModule(module);
      *handleSlot = 0;
      return -2;
    }
    functionSlots[i] = entry;
  }
  *handleSlot = reinterpret_cast<uint64_t>(module);
  return 0;
}

int32_t DLL_unloadModule(uint64_t* handleSlot) {
  if (!handleSlot || !*handleSlot) return -1;
  PF_unloadModule(reinterpret_cast<void*>(*handleSlot));
  *handleSlot = 0;
  return 0;
}

static int32_t bindNamed(const char* folder, const char* fileName, const char* const* entries,
                         int32_t count, uint64_t* handleSlot, void** slots) {
  const uint64_t nameBytes = std::strlen(fileName) + 1;
  return DLL_bindModule(folder, fileName, nameBytes, entries, count, handleSlot, slots);
}

int32_t DLL_bindDirection(const char* folder, uint32_t languageWord, uint32_t selector,
                          uint64_t* handleSlot, void** query) {
  const DLL_DIRECTION d = DLL_directionModule(languageWord, selector);
  if (!d.module) return -104;
  const char* const entries[1] = {d.entry};
  if (bindNamed(folder, d.module, entries, 1, handleSlot, query) != 0) {
    *query = nullptr;
    return -1008;
  }
  return 0;
}

static void unbindFirst(OCRENG1* e) {
  if (e->module && e->dictionary && e->functions[1]) {
    reinterpret_cast<DictionaryRelease>(e->functions[1])(&e->dictionary);
  }
  DLL_unloadModule(&e->module);
  std::memset(e->functions, 0, sizeof e->functions);
  e->dictionary = nullptr;
  e->context = nullptr;
}

static void unbindSecond(OCRENG2* e) {
  DLL_unloadModule(&e->module);
  std::memset(e->functions, 0, sizeof e->functions);
}

void DLL_unbindOcrEngines(OCRENG1* engine1, OCRENG2* engine2) {
  if (engine1) unbindFirst(engine1);
  if (engine2) unbindSecond(engine2);
}

// Reads the first engine's dictionary from the module folder; 0 or -1004.
static int32_t readDictionary(const char* folder, uint8_t code1, OCRENG1* e) {
  if (code1 < 2 || code1 > 5) return -1004;
  const char* file = DICTIONARY_FILES[code1 - 2];
  char path[DLL_PATH_BYTES];
  const size_t fl = folder ? strnlen(folder, DLL_PATH_BYTES) : 0;
  const size_t nl = std::strlen(file);
  const size_t sep = (fl > 0 && folder[fl - 1] != '/') ? 1 : 0;
  if (fl + sep + nl + 1 > DLL_PATH_BYTES) return -1004;
  if (fl) std::memcpy(path, folder, fl);
  if (sep) path[fl] = '/';
  std::memcpy(path + fl + sep, file, nl + 1);
  e->dictionary = nullptr;
  if (reinterpret_cast<DictionaryRead>(e->functions[0])(path, &e->dictionary) != 0) {
    e->dictionary = nullptr;
    return -1004;
  }
  return 0;
}

// The second engine is asked once for the job's languages, as every page will ask it: an engine
// without the model of a language (a language pack not installed) would otherwise answer only at
// the first page, which then goes out without its text. 0 or -1004, as for a dictionary.
static int32_t probeSecondLanguages(const OCRENG2* e) {
  if (reinterpret_cast<SecondInit>(e->functions[0])(0) != 0) return -1004;
  const bool taken = reinterpret_cast<SecondLanguage>(e->functions[4])(e->languageGroup) == 0 &&
                     reinterpret_cast<SecondLanguage>(e->functions[3])(e->languageFlags) == 0;
  reinterpret_cast<SecondEnd>(e->functions[1])();
  return taken ? 0 : -1004;
}

int32_t DLL_bindOcrEngines(const char* folder, uint8_t code1, uint16_t code2, bool textOutput,
                           OCRENG1* engine1, OCRENG2* engine2) {
  if (code2 != 0) {
    if (bindNamed(folder, DLL_ENGINE2_MODULE, DLL_ENGINE2_ENTRIES, 6, &engine2->module,
                  engine2->functions) != 0) {
      DLL_unbindOcrEngines(engine1, engine2);
      return -1008;
    }
    // Text output wants the engine's plain result; every other output asks for bit 31.
    if (engine2->languageFlags != 0xFFFFFFFFu) {
      if (textOutput) engine2->languageFlags &= 0x7FFFFFFFu;
      else engine2->languageFlags |= 0x80000000u;
    }
    if (probeSecondLanguages(engine2) != 0) {
      DLL_unbindOcrEngines(engine1, engine2);
      return -1004;
    }
  }
  if (code1 != 0) {
    if (bindNamed(folder, DLL_ENGINE1_MODULE, DLL_ENGINE1_ENTRIES, 5, &engine1->module,
                  engine1->functions) != 0) {
      DLL_unbindOcrEngines(engine1, engine2);
      return -1008;
    }
    if (readDictionary(folder, code1, engine1) != 0) {
      DLL_unbindOcrEngines(engine1, engine2);
      return -1004;
    }
  }
  return 0;
}
