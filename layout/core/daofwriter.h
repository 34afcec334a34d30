// layout/core/daofwriter.h: turns the analysed region tree into a DAOF in the caller's buffer;
// called by LAE_writeDaof after it has checked the buffer's range.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_REGION;

// 1 or a code (-1 no root, -6 pool, -7 does not fit, -10 no buffer, -18 limits); *used gets the
// bytes written. `scale` turns working pixels into input pixels.
int32_t DAW_writeDaof(DA_CTX* ctx, DA_REGION* root, uint8_t* out, uint64_t size, uint64_t* used,
                      uint16_t xdpi, uint32_t scale);
