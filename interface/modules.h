// interface/modules.h: the run-time modules (direction recognisers, the two OCR engines, the PDF
// security module): the module folder, loading, binding by entry name and unloading.
//
// A binding is a module handle slot (0 = not loaded) followed by function slots in the order of
// the entry-name table it was bound with. The file names keep their ".dll" form here; the
// platform layer loads the same base name with ".so".
#pragma once
#include <cstdint>

// First OCR engine binding (slots in the order of DLL_ENGINE1_ENTRIES).
struct OCRENG1 {
  uint64_t module;
  void* functions[5];  // dictionary read, dictionary release, init, term, recognition
  void* dictionary;
  void* context;
};

// Second OCR engine binding (slots in the order of DLL_ENGINE2_ENTRIES).
struct OCRENG2 {
  uint64_t module;
  void* functions[6];  // Init, End, SetControls, SetLanguage, SetLanguageGroup, Recognize...
  uint32_t languageFlags;
  uint8_t languageGroup;  // the part number of the group's ISO 8859 character set
};

inline constexpr const char* DLL_ENGINE2_MODULE = "zlrt.dll";
inline constexpr const char* DLL_ENGINE2_ENTRIES[6] = {
    "ZLRT_Init",        "ZLRT_End",           "ZLRT_SetControls", "ZLRT_SetLanguage",
    "ZLRT_SetLanguageGroup", "ZLRT_RecognizeAreaRawBitmap"};
inline constexpr const char* DLL_ENGINE1_MODULE = "wtqxvmal.dll";
inline constexpr const char* DLL_ENGINE1_ENTRIES[5] = {
    "QUon_ytk_dic_read_base", "QUon_ytk_dic_term_base", "QUon_ytk_init", "QUon_ytk_term",
    "QUon_ytk_recognition"};
inline constexpr const char* DLL_SECURITY_MODULE = "wtlumhid.dll";
inline constexpr const char* DLL_SECURITY_ENTRIES[3] = {"jbkCreateEncrypt", "jbkStreamEncrypt",
                                                        "jbkReleaseCrypt"};

// The direction recogniser chosen by a language word (bit 31 ignored) and selector; null names
// when the languages select none.
struct DLL_DIRECTION {
  const char* module;
  const char* entry;
};
DLL_DIRECTION DLL_directionModule(uint32_t languageWord, uint32_t selector);

// nameBytes counts the file name with its NUL. A non-empty folder is always used ('/' added
// when it lacks one); a load from it that fails, or a path that does not fit 1,024 bytes, fails
// without trying the bare name. Only an empty or null folder loads the bare name.
void* DLL_loadModule(const char* folder, const char* fileName, uint64_t nameBytes);
// The host executable's folder with its trailing '/'; 0, or -1 with an empty buffer.
int32_t DLL_hostFolder(char* buffer, uint32_t size);
// The folder part (up to and including the last '/') of an executable path into buffer, by the
// rules of DLL_hostFolder: a path that fills the buffer or has no '/' gives -1 and "".
int32_t DLL_folderOfExecutable(const char* exePath, char* buffer, uint32_t size);
// 0 bound; -1 no slot, slot in use, load failure or no entries asked; -2 an entry missing (the
// module unloaded, the slots found before it kept).
int32_t DLL_bindModule(const char* folder, const char* fileName, uint64_t nameBytes,
                       const char* const* entryNames, int32_t count, uint64_t* handleSlot,
                       void** functionSlots);
int32_t DLL_unloadModule(uint64_t* handleSlot);

// Binding steps of the open. Each returns 0, -104 (no recogniser for these languages), -1008
// (module or entry missing) or -1004 (dictionary not read, or the second engine refused the
// job's languages: a language model missing); a failure leaves nothing bound.
int32_t DLL_bindDirection(const char* folder, uint32_t languageWord, uint32_t selector,
                          uint64_t* handleSlot, void** query);
int32_t DLL_bindOcrEngines(const char* folder, uint8_t code1, uint16_t code2, bool textOutput,
                           OCRENG1* engine1, OCRENG2* engine2);
// Releases a read dictionary and unloads both engines; the language settings stay.
void DLL_unbindOcrEngines(OCRENG1* engine1, OCRENG2* engine2);
