// modules/testdoubles/testdouble.cpp: test doubles of run-time modules, one variant per build
// (TD_<NAME>): modules with all, with fewer or with misnamed entries, and doubles of the
// direction recogniser, the security module and the two OCR engines that only answer.
#include <cstdint>
#include <cstdio>
#include <cstring>

#define TD_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(TD_TDALL) || defined(TD_TDNOTHIRD)
TD_EXPORT int32_t TD_One() { return 1; }
TD_EXPORT int32_t TD_Two() { return 2; }
#endif
#if defined(TD_TDALL)
TD_EXPORT int32_t TD_Three() { return 3; }
#endif

#if defined(TD_TDWRONGNAME)
TD_EXPORT int32_t TD_Uno() { return 1; }
TD_EXPORT int32_t TD_Dos() { return 2; }
TD_EXPORT int32_t TD_Tres() { return 3; }
#endif

#if defined(TD_KVW47)
// No answer (5) for every page: the double only proves that the entry was bound.
TD_EXPORT int32_t RotSenseQuery(const void*, uint32_t*) { return 5; }
TD_EXPORT int32_t RotSenseQuery_J(const void*, uint32_t*) { return 5; }
TD_EXPORT int32_t RotSenseQuery_E(const void*, uint32_t*) { return 5; }
#endif

#if defined(TD_WTLUMHID)
// Accepts exactly the block of the library's probe (passwords at 0 and 64, mode at 132,
// permissions at 136) and refuses anything else.
TD_EXPORT int32_t jbkCreateEncrypt(void* context, const uint8_t* params) {
  if (!context || !params) return 1;
  uint32_t mode, perms;
  std::memcpy(&mode, params + 132, 4);
  std::memcpy(&perms, params + 136, 4);
  const bool probe = std::strcmp(reinterpret_cast<const char*>(params), "rwes") == 0 &&
                     std::strcmp(reinterpret_cast<const char*>(params + 64), "tkmp") == 0 &&
                     mode == 2 && perms == 0xFFFFFFFFu;
#if defined(TD_REFUSE)
  (void)probe;
  return 7;  // a module that refuses every block
#endif
  if (!probe) return 1;
  std::memset(context, 0xA5, 176);
  return 0;
}
TD_EXPORT int32_t jbkStreamEncrypt(void*, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t,
                                   uint8_t*, uint32_t) {
  return -1;
}
TD_EXPORT void jbkReleaseCrypt(void* context) {
  if (context) std::memset(context, 0, 176);
}
#endif

#if defined(TD_ZLRT)
TD_EXPORT int32_t ZLRT_Init(int32_t) { return 0; }
TD_EXPORT int32_t ZLRT_End() { return 0; }
TD_EXPORT int32_t ZLRT_SetControls(const void*) { return 0; }
TD_EXPORT int32_t ZLRT_SetLanguage(uint32_t) { return 0; }
TD_EXPORT int32_t ZLRT_SetLanguageGroup(uint32_t) { return 0; }
TD_EXPORT int32_t ZLRT_RecognizeAreaRawBitmap(const void*, const int32_t*, void*, int32_t) {
  return 1;
}
#endif

#if defined(TD_WTQXVMAL)
static int dictionaryToken;
// A dictionary "reads" when its file exists.
TD_EXPORT int32_t QUon_ytk_dic_read_base(const char* path, void** dictionary) {
  if (!path || !dictionary) return -1;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return -2;
  std::fclose(f);
  *dictionary = &dictionaryToken;
  return 0;
}
TD_EXPORT int32_t QUon_ytk_dic_term_base(void** dictionary) {
  if (!dictionary || *dictionary != &dictionaryToken) return -1;
  *dictionary = nullptr;
  return 0;
}
TD_EXPORT int32_t QUon_ytk_init(void*, void**) { return -1; }
TD_EXPORT int32_t QUon_ytk_term(void**) { return 0; }
TD_EXPORT int32_t QUon_ytk_recognition(void*, const void*, const uint32_t*, void*, uint64_t,
                                       uint64_t*, uint16_t, uint16_t, uint64_t) {
  return -1;
}
#endif
