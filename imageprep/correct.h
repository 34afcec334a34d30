// imageprep/correct.h: image correction by a quarter turn and an arbitrary angle into a new
// image; called by the page pipeline and by the correction page tools.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

// Flags bit 0: bilinear instead of nearest-pixel sampling for the arbitrary-angle kernels.
inline constexpr uint32_t DSK_CORRECT_BILINEAR = 0x1;
inline constexpr int32_t DSK_MAX_SIDE_PX = 32767;

// Turns the source by `turn` degrees (0, 90, 180, 270) and rotates it by `angle` radians
// (positive counter-clockwise as displayed). On success (0) the result descriptor owns a new
// buffer from malloc, the palette (palette formats) behind the pixels; the caller frees it with
// free() (hosts with MOXF_spfreeimage). On failure the result's pixel pointer is null:
// -104 invalid argument or format, -100 memory, -3 the shear of an unequal-resolution page failed.
int32_t DSK_correctImage(const IMGDESC* source, IMGDESC* result, double angle, uint32_t turn,
                         uint32_t flags);

// Index of the palette entry (4 bytes: blue, green, red, unused) with the largest luminance;
// the first one on ties, 0 for an empty palette.
uint32_t DSK_brightestPaletteEntry(const uint8_t* palette, uint32_t count);
