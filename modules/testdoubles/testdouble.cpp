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

#if defined(TD_KVW47) && defined(TD_ANSWERING)
// A turn for every page, chosen by the page's first row of bytes, so that pages of every turn
// reach the correction.
static int32_t answerTurn(const void* record, uint32_t* turn) {
  if (!record || !turn) return 1;
  const uint8_t* r = static_cast<const uint8_t*>(record);
  uint64_t pixels;
  uint32_t stride, width;
  std::memcpy(&pixels, r, 8);
  std::memcpy(&stride, r + 8, 4);
  std::memcpy(&width, r + 12, 4);
  const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels);
  uint32_t sum = 0;
  for (uint32_t i = 0; row && i < (width + 7) / 8 && i < stride; ++i) sum += row[i];
  *turn = sum % 4 * 90;
  return 0;
}
TD_EXPORT int32_t RotSenseQuery(const void* r, uint32_t* t) { return answerTurn(r, t); }
TD_EXPORT int32_t RotSenseQuery_J(const void* r, uint32_t* t) { return answerTurn(r, t); }
TD_EXPORT int32_t RotSenseQuery_E(const void* r, uint32_t* t) { return answerTurn(r, t); }
#elif defined(TD_KVW47)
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

#if defined(TD_ZLRT) && defined(TD_ANSWERING)
// A second engine that reads every box at once as one line of letters a to z spread over it,
// in the result layout of interface/ocr_engineresult.h: text for the text layer and the text
// output without a recognition. Box i32 x0, y0, x1, y1 inclusive; result descriptor u64 0, u64
// result space, u32 room, then u32 lines found and u32 bytes written.
TD_EXPORT int32_t ZLRT_Init(int32_t) { return 0; }
TD_EXPORT int32_t ZLRT_End() { return 0; }
TD_EXPORT int32_t ZLRT_SetControls(const void*) { return 0; }
TD_EXPORT int32_t ZLRT_SetLanguage(uint32_t) { return 0; }
TD_EXPORT int32_t ZLRT_SetLanguageGroup(uint32_t) { return 0; }
static void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
TD_EXPORT int32_t ZLRT_RecognizeAreaRawBitmap(const void* image, const int32_t* box,
                                              void* descriptor, int32_t) {
  if (!box || !descriptor || box[2] < box[0] || box[3] < box[1] || box[0] < 0 || box[1] < 0)
    return 1;
#if defined(TD_PARTIAL)
  // The partial variant fails on every box that starts in the lower half of the image (image
  // record: u64 pixels, u32 stride, u32 width, u32 height).
  uint32_t imageHeight = 0;
  if (image) std::memcpy(&imageHeight, static_cast<const uint8_t*>(image) + 16, 4);
  if (static_cast<uint32_t>(box[1]) >= imageHeight / 2) return 1;
#else
  (void)image;
#endif
  uint8_t* desc = static_cast<uint8_t*>(descriptor);
  uint64_t space;
  uint32_t room;
  std::memcpy(&space, desc + 8, 8);
  std::memcpy(&room, desc + 16, 4);
  const uint32_t w = static_cast<uint32_t>(box[2] - box[0]) + 1;
  const uint32_t h = static_cast<uint32_t>(box[3] - box[1]) + 1;
  uint32_t n = w / (h / 2 + 4) + 1;
  if (n > 40) n = 40;
  if (n > 0xFFFF / 2) n = 1;
  const uint32_t head = 24, line = 16, charBytes = 24 + 4;  // one candidate a character
  const uint32_t bytes = head + line + n * charBytes;
  if (!space || room < bytes) return 4;
  uint8_t* r = reinterpret_cast<uint8_t*>(space);
  std::memset(r, 0, bytes);
  put16(r + 0, 1);   // version
  put16(r + 2, 1);   // lines
  put16(r + 6, static_cast<uint32_t>(box[0]));
  put16(r + 8, static_cast<uint32_t>(box[1]));
  put16(r + 10, w);
  put16(r + 12, h);
  put16(r + 14, 1);  // candidates
  put16(r + head, n);
  put16(r + head + 4, static_cast<uint32_t>(box[1]));
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* c = r + head + line + i * charBytes;
    put16(c + 0, static_cast<uint32_t>(box[0]) + i * w / n);
    put16(c + 2, static_cast<uint32_t>(box[1]));
    put16(c + 4, w / n ? w / n : 1);
    put16(c + 6, h);
    put16(c + 12, 20);  // type size, half points
    put16(c + 24, 'a' + i % 26);
  }
  std::memcpy(desc + 20, "\1\0\0\0", 4);
  std::memcpy(desc + 24, &bytes, 4);
  return 0;
}
#elif defined(TD_ZLRT)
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
