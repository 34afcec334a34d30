// modules/ocrcore/ocm.h: the recogniser shared by the two OCR engine modules (modules/zlrt and
// modules/wtqxvmal): one box of a one-bit page through tesseract, and the result written in the
// library's result layout (interface/ocr_engineresult.h) with the character codes of a national
// set. The fields the layout leaves to the engine are these engines' own (OCM_R_*, OCM_L_*,
// OCM_C_* below; modules/ocrcore/ocm_layout.cpp says what each holds).
//
//   OCM_openEngine / OCM_closeEngine   a tesseract instance for one language string
//   OCM_recognise                      one box of a page into a result
//   OCM_encode                         a Unicode character in a code set, or nothing
//   OCM_codeSetOfGroup                 the ISO 8859 part of a language group
#pragma once
#include <cstdint>

// The character sets the engines answer in. Double-byte codes are lead x 256 + trail.
enum OCM_CODESET : uint32_t {
  OCM_ISO8859_1,
  OCM_ISO8859_2,
  OCM_ISO8859_4,
  OCM_ISO8859_5,
  OCM_ISO8859_7,
  OCM_ISO8859_9,
  OCM_JIS,      // JIS X 0208 row-cell
  OCM_GB2312,   // EUC form
  OCM_BIG5,
  OCM_KSX1001,  // EUC form
  OCM_CODESET_COUNT
};

// The engine's own fields of a result (offsets from the engine's first byte, in its line
// records, in its character records).
inline constexpr uint32_t OCM_R_VERSION = 0;     // u16 1
inline constexpr uint32_t OCM_R_DIRECTION = 4;   // u16 1 horizontal, 2 vertical
inline constexpr uint32_t OCM_R_CONFIDENCE = 16; // u16 mean character confidence 0..100
inline constexpr uint32_t OCM_L_FLAGS = 2;       // u16, OCM_LINE_VERTICAL
inline constexpr uint32_t OCM_L_CONFIDENCE = 6;  // u16 0..100
inline constexpr uint32_t OCM_C_FLAGS = 8;       // u16, OCM_CHAR_SPACE
inline constexpr uint32_t OCM_C_CONFIDENCE = 10; // u16 0..100
inline constexpr uint32_t OCM_C_SIZE = 12;       // u16 type size in half points
inline constexpr uint16_t OCM_LINE_VERTICAL = 0x1;
inline constexpr uint16_t OCM_CHAR_SPACE = 0x1;  // a space put between two words

// Results of OCM_recognise; the modules turn them into their entries' answers.
enum OCM_STATUS : int32_t {
  OCM_OK = 0,
  OCM_BAD_ARGUMENT,  // no page, a box outside it or empty, a page the engine does not take
  OCM_NO_ROOM,       // the result does not fit the room
  OCM_NO_MEMORY,
  OCM_TOO_LARGE,     // the box is larger than the engine reads in one piece
  OCM_FAILED,        // tesseract refused the image or its recognition failed
};

// Largest box side the engines read in one piece (pixels).
inline constexpr uint32_t OCM_MAX_BOX_PIXELS = 16384;

struct OCM_ENGINE;

// tessdata: the folder of the .traineddata files; languages: tesseract's "eng+deu" form, each
// name of lower-case letters, digits and '_'. Null when the names are bad, a model is missing or
// tesseract cannot start.
OCM_ENGINE* OCM_openEngine(const char* tessdata, const char* languages);
void OCM_closeEngine(OCM_ENGINE* engine);
// The engine's language string (as opened).
const char* OCM_engineLanguages(const OCM_ENGINE* engine);
// True when tessdata holds <name>.traineddata (name checked as for OCM_openEngine).
bool OCM_haveModel(const char* tessdata, const char* name);

// A one-bit page as the modules are handed it: rows of `stride` bytes, 1 = black, the leftmost
// pixel in the most significant bit.
struct OCM_PAGE {
  const uint8_t* bits;
  uint64_t stride;
  uint32_t width;
  uint32_t height;
  uint32_t dpi;
};

struct OCM_REQUEST {
  uint32_t x, y, width, height;  // the box on the page
  bool vertical;                 // top-to-bottom columns, right to left
  OCM_CODESET codes;
  // Bumped by the caller to stop: the recognition then ends with OCM_FAILED. May be null.
  const volatile uint32_t* cancel;
};

// Recognises the box and writes the result (interface/ocr_engineresult.h) into out, one candidate
// per character (tesseract's best reading); *written the bytes, *lines the line count. Boxes
// are in page pixels.
OCM_STATUS OCM_recognise(OCM_ENGINE* engine, const OCM_PAGE& page, const OCM_REQUEST& request,
                         uint8_t* out, uint64_t room, uint64_t* written, uint32_t* lines);

// The code of a Unicode character in a code set; false when the set has none.
bool OCM_encode(OCM_CODESET set, uint32_t ucs, uint16_t* code);
// The ISO 8859 set of a second-engine language group (1, 2, 4, 5, 7, 9); false for another.
bool OCM_codeSetOfGroup(uint32_t group, OCM_CODESET* set);
