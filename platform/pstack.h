// platform/pstack.h: the address range of the calling thread's stack, so that engines handed a
// caller's buffer can refuse one that would overlap the memory they run on.
#pragma once
#include <cstdint>

// Lowest and one-past-highest address of the calling thread's stack (guard page excluded);
// false when the system cannot tell.
bool PF_threadStackRange(uintptr_t* low, uintptr_t* high);
