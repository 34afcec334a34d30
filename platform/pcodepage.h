// platform/pcodepage.h: UTF-8 <-> UTF-16 conversion, the stand-in for the system code-page calls.
// "Wide" strings are UTF-16 (char16_t); the "ANSI code page" is UTF-8. Invalid input is an error:
// nothing is ever replaced by a default character.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int PF_CONV_OK = 0;
inline constexpr int PF_CONV_INVALID = -1;  // a lone surrogate or a malformed UTF-8 sequence
inline constexpr int PF_CONV_FULL = -2;     // the output capacity (in units) is too small

size_t PF_strlen16(const char16_t* s);

// Converts inLen units (a NUL in the input is copied like any other unit). *outLen gets the
// units written, without a terminator; the output is NUL-terminated when there is room for it.
int PF_utf16ToUtf8(const char16_t* in, size_t inLen, char* out, size_t cap, size_t* outLen);
int PF_utf8ToUtf16(const char* in, size_t inLen, char16_t* out, size_t cap, size_t* outLen);
