// segment/script.h: the script classifier: for every text region of a page's DAOF it decides
// which OCR engine reads it, from the shapes and alignment of the region's character boxes in
// the bilevel page image. It writes each text record's engine byte: 1 Latin-like (second
// engine), 2 CJK-like (first engine). The OCR driver calls it when both engines are bound.
#pragma once
#include <cstdint>

#include "segment/seg.h"

inline constexpr uint8_t SCR_ENGINE_LATIN = 1;
inline constexpr uint8_t SCR_ENGINE_CJK = 2;

// 1 done (also for a DAOF without records), -1 failed: then, unless the arguments themselves
// were refused, every text record carries engine byte 2. The DAOF is changed in place (byte 36
// of text records only); its record count must lie inside its used bytes.
int32_t SCR_classifyRegions(const SEG_IMAGE* image, uint8_t* daof);
// Sets the engine byte of every text record (kinds 1 to 3); 1.
int32_t SCR_markAllText(uint8_t* daof, uint8_t value);
// Writes a class code into *engineBytes[i] for each rectangle (x, y, width, height); 0 done,
// -1 failed. workBuffer may be null (each region's work block is then allocated).
int32_t SCR_classifyHorizontal(const SEG_IMAGE* image, const int32_t* rects, int32_t count,
                               uint8_t* const* engineBytes, void* workBuffer, uint64_t workSize);
