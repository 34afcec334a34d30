// interface/ocr.h: the OCR engine drivers: which engine reads which text region of a DAOF, the
// passes of the two run-time engines over their regions, the result blocks appended to the DAOF
// (interface/ocr_engineresult.h), the side text file, and the release of the engines at close.
#pragma once
#include <cstdint>

#include "interface/modules.h"
#include "interface/moxcv2.h"

// Status codes of the drivers.
inline constexpr int32_t OCR_ERR_MEMORY = -100;
inline constexpr int32_t OCR_ERR_ROOM = -101;
inline constexpr int32_t OCR_ERR_ARGUMENT = -104;
inline constexpr int32_t OCR_ERR_ENGINE = -105;
inline constexpr int32_t OCR_ERR_SECOND_START = -106;
inline constexpr int32_t OCR_ERR_FORMAT = -113;
inline constexpr int32_t OCR_ERR_NO_REGIONS = -114;
inline constexpr int32_t OCR_ERR_SIDE_TEXT = -1007;
// Output codes (-1901 to -1917) lie at and below this; open option 0x8 reports them as they are.
inline constexpr int32_t OCR_OUTPUT_CODES_FROM = -1900;

// Text-record states (DAOF byte 38).
inline constexpr uint8_t OCR_STATE_FAILED = 1;
inline constexpr uint8_t OCR_STATE_DONE = 2;

// First-engine answers the driver maps (others: negative kept, positive -105).
inline constexpr int32_t OCR_ENGINE_MEMORY = -3;
inline constexpr int32_t OCR_ENGINE_TOO_LARGE = -55;  // try the half-size copy
inline constexpr int32_t OCR_ENGINE_NO_ROOM = -56;

// A character box wider or higher than this sends the region to the half-size copy.
inline constexpr uint32_t OCR_HALF_RETRY_PIXELS = 177;
// A pass stops when fewer bytes than this are left behind the DAOF's used size.
inline constexpr uint64_t OCR_MIN_ROOM_BYTES = 60;
// The second engine reads pages beyond these on reduced copies or through a window.
inline constexpr uint32_t OCR_WIDE_PIXELS = 2700;
inline constexpr uint32_t OCR_QUARTER_PIXELS = 5400;
inline constexpr uint32_t OCR_TALL_ROWS = 6000;

// Entry types of the two engines (slot order of OCRENG1 and OCRENG2).
using OCR_DICREAD = int32_t (*)(const char* path, void** dictionary);
using OCR_DICTERM = int32_t (*)(void** dictionary);
using OCR_INIT1 = int32_t (*)(void* dictionary, void** context);
using OCR_TERM1 = int32_t (*)(void** context);
using OCR_RECOGNISE1 = int32_t (*)(void* context, const IMGDESC* page, const uint32_t* box,
                                   void* result, uint64_t room, uint64_t* written,
                                   uint16_t vertical, uint16_t options, uint64_t reserved);
using OCR_INIT2 = int32_t (*)(int32_t reserved);
using OCR_END2 = int32_t (*)();
using OCR_CONTROLS2 = int32_t (*)(const void* controls);
using OCR_LANGUAGE2 = int32_t (*)(uint32_t value);  // SetLanguage and SetLanguageGroup
using OCR_RECOGNISE2 = int32_t (*)(const void* image, const int32_t* box, void* descriptor,
                                   int32_t mode);

// What an unbound slot holds: one stub per slot signature, each answering -1.
int32_t OCR_unboundStub(const char* path, void** dictionary);
int32_t OCR_unboundStub(void** handle);
int32_t OCR_unboundStub(void* dictionary, void** context);
int32_t OCR_unboundStub(void* context, const IMGDESC* page, const uint32_t* box, void* result,
                        uint64_t room, uint64_t* written, uint16_t vertical, uint16_t options,
                        uint64_t reserved);
int32_t OCR_unboundStub(int32_t reserved);
int32_t OCR_unboundStub();
int32_t OCR_unboundStub(const void* controls);
int32_t OCR_unboundStub(uint32_t value);
int32_t OCR_unboundStub(const void* image, const int32_t* box, void* descriptor, int32_t mode);
// Puts the stubs into every function slot of both bindings.
void OCR_stubEngines(OCRENG1* engine1, OCRENG2* engine2);

// Recognises the text records of the DAOF on the one-bit image with the job's bound engines and
// appends one result block per recognised region. ocr negative: 0, nothing done. A failure to
// append to the side text file (-1007) leaves the results in the DAOF, closes the side file and
// is kept in the job for its close (OCR_takeSideTextResult).
int32_t OCR_recognisePage(DAOF* daof, uint64_t size, IMGDESC* image, int32_t ocr);
// 0 or -106 (start-up refused); regions that fail are marked in their state byte.
int32_t OCR_runSecondEngine(OCRENG2* engine, DAOF* daof, uint64_t size, IMGDESC* image,
                            uint32_t code);
// 0 or the mapped answer of the engine's init or term.
int32_t OCR_runFirstEngine(OCRENG1* engine, DAOF* daof, uint64_t size, IMGDESC* image,
                           uint32_t code);
// One region through the first engine into result (room bytes), with the half-size retry when
// half is given; *resultBytes the bytes of the result that stands. The result is checked.
int32_t OCR_recogniseRegion(OCRENG1* engine, IMGDESC* image, IMGDESC* half, uint8_t* region,
                            uint8_t* result, uint64_t room, uint64_t* resultBytes);
// Half-size copy (OR of each 2 x 2 block) with its own malloc'd pixels; 0 or -100.
int32_t OCR_halveBilevel(const IMGDESC* image, IMGDESC* half);
// Closes the side text file, releases a read dictionary, unloads both engines and stubs their
// slots. Answers what became of the side text file (OCR_takeSideTextResult of its close).
int32_t OCR_unbindEngines();
// Closes the side text file when one is open: 1003 when it received no text, else 0; a failed
// close is kept as the side file's failure, as a failed append is (the file is closed then).
int32_t OCR_closeSideText();
// What became of the side text file, its kept failure cleared: that failure as -1007, or with
// open option 0x8 as the output code itself (-1901 to -1917); without one, `closed` (what
// OCR_closeSideText answered).
int32_t OCR_takeSideTextResult(int32_t closed);

// Engine answers to library codes: 0; -56 -> -101; -3 -> -100; other negatives kept; positive
// -105.
int32_t OCR_mapEngineAnswer(int32_t answer);
// True when `bytes` of result form a whole result inside `room`: counts consistent with the
// bytes, every box inside width x height, every line coordinate inside the larger side.
bool OCR_checkResult(const uint8_t* result, uint64_t bytes, uint64_t room, uint32_t width,
                     uint32_t height);
// Box values (text box, line coordinates, character boxes) of a checked result of `bytes`:
// shifted left by `shift` bits, then the y values and the line coordinates (rows of horizontal
// lines) moved down by dy.
void OCR_scaleResult(uint8_t* result, uint64_t bytes, uint32_t shift, uint32_t dy);
