// layout/nontext/reverse.h: the reverse-video bands of a box (light text on a dark bar), as box
// analysis asks for them (layout/nontext/boxes.cpp). Each band is extracted again with ink and
// background swapped and analysed as a nested area; the bands whose content is real come back
// as class-14 band roots (object flag 4) chained through their next / prev links.
#pragma once
#include <cstdint>

struct DA_CTX;
struct DA_REGION;

// 1, or the first code other than 1 of a band's analysis; *first and *last name the chain of
// kept band roots (both null when there is none).
int32_t SRA_findReverseBands(DA_CTX* ctx, DA_REGION* box, DA_REGION** first, DA_REGION** last);
