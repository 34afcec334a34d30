// codec/jpeg_dec_placeholder.cpp: stand-in for the decoder's stage choice until the decoder
// lands: keeps the allowed processor features and chooses no stages.
#include "codec/jpeg_ctx.h"

void JPD_setCpuMask(JPG_CTX* ctx, uint32_t mask) { ctx->cpuMask = JPG_cpuFeatures() & mask; }
