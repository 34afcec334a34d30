// tests/layout/layout_fixture.h: shared helpers of the layout engine tests: a heap work buffer
// and the hand-drawn 1-bit page of tests/layout/testpage.h.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "layout/core/context.h"
#include "layout/layout.h"
#include "tests/layout/testpage.h"

inline constexpr uint64_t TEST_WORK_BYTES = 1u << 20;

struct WorkBuffer {
  std::vector<uint8_t> bytes;
  explicit WorkBuffer(uint64_t n = TEST_WORK_BYTES) : bytes(n) {}
  DA_CTX* create() {
    DA_CTX* ctx = nullptr;
    return LAE_create(&ctx, bytes.data(), bytes.size()) == 1 ? ctx : nullptr;
  }
};
