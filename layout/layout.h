// layout/layout.h: the layout engine's entry points. The page pipeline hands a 1-bit page and a
// work buffer (1 MB to 1 GB, everything the engine makes lives there) and gets a DAOF back:
//   LAE_create -> LAE_setImage -> LAE_analyse -> LAE_writeDaof, each once, in this order.
// Every call returns 1 on success or a negative code:
//   -2 no image / pixels, -3 page size or working rectangle too small, -4 format not 33,
//   -5 dpi outside 70..1250 or x != y, -6 work buffer unusable or pool exhausted,
//   -7 output buffer unusable or too small, -8 bad rectangle, -10 null context or pointer,
//   -11 call in the wrong state (or after a failed call), -12 stride unusable, -18 DAOF limits.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

struct DA_CTX;

int32_t LAE_create(DA_CTX** out, void* buffer, uint64_t size);
// `rect` is null (the whole page) or four i32 x0, y0, x1, y1 in input pixels, inclusive.
int32_t LAE_setImage(DA_CTX* ctx, const IMGDESC* image, const int32_t* rect);
int32_t LAE_analyse(DA_CTX* ctx);
int32_t LAE_writeDaof(DA_CTX* ctx, void* out, uint64_t size);
