// tests/layout/layout_fixture.h: shared helpers of the layout engine tests: a heap work buffer
// and a 1-bit page with the tightest stride, so that ASan sees any read beyond the rows.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "layout/core/context.h"
#include "layout/layout.h"

inline constexpr uint64_t TEST_WORK_BYTES = 1u << 20;

struct WorkBuffer {
  std::vector<uint8_t> bytes;
  explicit WorkBuffer(uint64_t n = TEST_WORK_BYTES) : bytes(n) {}
  DA_CTX* create() {
    DA_CTX* ctx = nullptr;
    return LAE_create(&ctx, bytes.data(), bytes.size()) == 1 ? ctx : nullptr;
  }
};

struct TestPage {
  std::vector<uint8_t> storage;  // one byte of lead so the pixels start unaligned
  IMGDESC desc{};

  TestPage(uint32_t width, uint32_t height, uint32_t dpi, int32_t stride = 0) {
    if (stride == 0) stride = static_cast<int32_t>(((width + 7) / 8 + 3) / 4 * 4);
    storage.assign(static_cast<size_t>(stride) * height + 1, 0);
    desc.pixels = storage.data() + 1;
    desc.stride = stride;
    desc.width = width;
    desc.height = height;
    desc.xdpi = dpi;
    desc.ydpi = dpi;
    desc.format = MOXC_FMT_BILEVEL;
  }
  uint8_t* row(uint32_t y) { return storage.data() + 1 + static_cast<size_t>(desc.stride) * y; }
  void set(uint32_t x, uint32_t y, bool black) {
    uint8_t& b = row(y)[x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    b = black ? (b | bit) : (b & ~bit);
  }
  bool get(uint32_t x, uint32_t y) const {
    const uint8_t* r = storage.data() + 1 + static_cast<size_t>(desc.stride) * y;
    return (r[x / 8] >> (7 - x % 8)) & 1;
  }
};
