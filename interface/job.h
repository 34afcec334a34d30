// interface/job.h: the one conversion job of the process: its state word, settings and output
// context, and the hand-over of finished page records to the current output.
//
// State diagram (the state word; an export called in a state it does not accept gives -1006):
//
//   0 loaded --modeset--> 1 mode set --open--> 2 stored pages | 3 PDF | 4 drop | 5 text
//   2..5 --close / output error (JOB_mapOutputError) / modeset--> 1
//
// The output context is an SPFCTX (2), a PDFWCTX (3) or a TEXTOUTCTX (5); none in state 4. The
// direction recogniser and the OCR engines are bound at open and unbound at close.
#pragma once
#include <cstdint>

#include "interface/modules.h"

// State word values.
inline constexpr uint32_t JOB_STATE_LOADED = 0;
inline constexpr uint32_t JOB_STATE_MODE_SET = 1;
inline constexpr uint32_t JOB_STATE_STORED_PAGES = 2;
inline constexpr uint32_t JOB_STATE_PDF = 3;
inline constexpr uint32_t JOB_STATE_DROP = 4;
inline constexpr uint32_t JOB_STATE_TEXT = 5;

// Output types chosen by the file extension (6, of "xps", always fails at open).
inline constexpr uint32_t JOB_OUTPUT_NONE = 0;
inline constexpr uint32_t JOB_OUTPUT_XPS = 6;

// Open options (argument of MOXC_exopen).
inline constexpr uint32_t JOB_OPT_OCR = 0x1;
inline constexpr uint32_t JOB_OPT_DESKEW = 0x2;
inline constexpr uint32_t JOB_OPT_DIRECTION = 0x4;
inline constexpr uint32_t JOB_OPT_RAW_ERRORS = 0x8;
inline constexpr uint32_t JOB_OPT_WIDE_NAMES = 0x10;
inline constexpr uint32_t JOB_OPT_UNICODE = 0x20;
inline constexpr uint32_t JOB_OPT_UTF8 = 0x40;
inline constexpr uint32_t JOB_OPT_NO_BOM = 0x80;
inline constexpr uint32_t JOB_OPT_PDF_ROTATION = 0x100;
inline constexpr uint32_t JOB_OPT_FIXED_TURN = 0x600;

inline constexpr uint32_t JOB_LANG_OCR_OFF = 0x80000000u;  // bit of the language word
inline constexpr uint32_t JOB_FOLDER_BYTES = 1024;        // module folder with its NUL

// Status codes of the job exports.
inline constexpr int32_t JOB_ERR_ARGUMENT = -104;
inline constexpr int32_t JOB_ERR_STORED_OUTPUT = -1001;
inline constexpr int32_t JOB_ERR_PDF_OUTPUT = -1003;
inline constexpr int32_t JOB_ERR_DICTIONARY = -1004;
inline constexpr int32_t JOB_ERR_STATE = -1006;
inline constexpr int32_t JOB_ERR_TEXT_OUTPUT = -1007;
inline constexpr int32_t JOB_ERR_MODULE = -1008;
inline constexpr int32_t JOB_WARN_LANGUAGE = 1001;
inline constexpr int32_t JOB_WARN_SETTING = 1002;
inline constexpr int32_t JOB_WARN_NO_TEXT = 1003;
inline constexpr int32_t JOB_WARN_PAGE_WITHOUT_TEXT = 1004;

// The settings record handed to the page pipeline (u32 words in this order).
struct MODESET {
  uint32_t jpegQuality;     // 1..100, default 60
  uint32_t secondQuality;   // background quality of compact pages, default 30
  uint32_t colourLevel;     // colour-layer separation level 0..3, default 2
  uint32_t analysisFlags;   // 0x1 binarise for detection, 0x2 clean, 0x4 edge image, 0x8 reverse video
  uint32_t compressionMask; // bit 0 G4, bit 1 Flate, bit 2 JPEG; default 7
  uint32_t flagsWord;       // bit 1: half-resolution background of compact pages; default 150
  uint32_t openFlags;       // third argument of MOXC_exopen
  uint32_t options;         // current open options
};
static_assert(sizeof(MODESET) == 32);

// The language settings derived from the mode's language word and selector.
struct OCRLANG {
  uint32_t languageWord;  // bits of the languages; bit 31 set = OCR off
  uint32_t selector;      // low byte: second engine's group choice; 0x100 traditional Chinese
  uint16_t code2;         // second-engine language code, 0 none
  uint8_t code1;          // first-engine code: 0 none, 2 ja, 3 zh-Hans, 4 zh-Hant, 5 ko
  uint8_t reserved;
};
static_assert(sizeof(OCRLANG) == 12);

struct TEXTOUTCTX;

// The process-wide job record; zero when the library is loaded.
struct JOBSTATE {
  uint32_t state;
  uint32_t outputType;    // 0 image pages, 1 analysis only, 2 compact pages, 3 colour layers
  uint32_t smoothingMask; // bilinear sampling by source: bit 0 one-bit, 1 grey, 2 colour
  void* context;          // SPFCTX, PDFWCTX or TEXTOUTCTX by state
  uint32_t openOptions;   // options given at open: the bound of MOXC_changeoption
  char moduleFolder[JOB_FOLDER_BYTES];
  MODESET settings;
  uint64_t workSize;      // bytes of the layout work area
  int32_t code99;         // settings code 99 value, -1 = not given
  uint32_t textOpen;      // 1 while the open output is text output
  uint64_t directionModule;
  void* directionQuery;
  OCRLANG languages;
  OCRENG1 engine1;
  OCRENG2 engine2;
  TEXTOUTCTX* sideText;   // side text file of settings code 151
  // First failure of the side text file (its output code), kept after the file was closed on
  // it until the end of the side file is reported (the job's close, settings code 151); 0 none.
  int32_t sideTextFailure;
  // 1 when the last page record handed to the output carried recognised text (a DAOF with the
  // engines' results); the page calls tell the host when OCR was asked and it did not.
  uint32_t emittedText;
};

JOBSTATE& JOB_get();
uint32_t JOB_state();
uint32_t JOB_currentOptions();  // the open options as narrowed by MOXC_changeoption
// Back to the state right after loading (every setting zero, nothing open or bound). Closes an
// open output first; for hosts and tests that want a fresh job in a long-lived process.
void JOB_resetToLoaded();

// The output type of a file name: 4 for null, 0 when no row of the extension table matches.
// *bareName := the row's bare-name flag when the name is only the point and the extension.
uint32_t JOB_outputTypeFromName(const void* path, uint32_t options, uint32_t* bareName);
// Creates the output context of `type`; a null path opens no target.
int32_t JOB_openOutput(const void* path, uint32_t type, uint32_t options, uint32_t languageWord);
// Finishes the output, unbinds the modules and always leaves the job in state 1. Unless the
// output's own close failed, the answer also tells what became of the side text file: its
// failure (-1007, or the output code with option 0x8), or 1003 when it received no text.
int32_t JOB_closeOutput(void* reserved, uint64_t* size);

// Hands one page record to the current output; bufferSize > 0 lends the tail of the page
// buffer behind the record to the PDF writer as spare memory.
int32_t JOB_emitPage(uint8_t* record, uint64_t bufferSize);
// The same for a record that PDFW_checkPage has already taken (in its used size, with at least
// the checks JOB_emitPage makes), as the stored-page reader does with every page it reads:
// the page is not checked again.
int32_t JOB_emitCheckedPage(uint8_t* record, uint64_t bufferSize);
// Output errors (-1900 and below) close the output and are mapped by output type.
int32_t JOB_mapOutputError(int32_t code);
