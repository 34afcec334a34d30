// tests/fuzz/layout_page_pbm.cpp: layout_page_pbm, the page an input of the layout page harness
// draws, written as a binary PBM, so that one input can be looked at, run through
// layout_daofdump or timed outside libFuzzer. Prints the resolution the input's head gives the
// host's page (none: 0).
//   layout_page_pbm INPUT OUT.pbm
#include <cstdio>
#include <string>

#include "tests/fuzz/layout_program.h"
#include "tests/support/testutil.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: layout_page_pbm INPUT OUT.pbm\n");
    return 2;
  }
  const std::string in = testutil::readFile(argv[1]);
  if (in.size() < layout_program::kHeadBytes) {
    std::fprintf(stderr, "layout_page_pbm: %s is shorter than the head\n", argv[1]);
    return 2;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(in.data());
  const TestPage page = layout_program::drawnPage(data, in.size());
  const uint32_t w = page.desc.width, h = page.desc.height, rowBytes = (w + 7) / 8;
  std::string pbm = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  for (uint32_t y = 0; y < h; ++y)
    pbm.append(reinterpret_cast<const char*>(page.desc.pixels) + size_t{y} * page.desc.stride, rowBytes);
  if (!testutil::writeFile(argv[2], pbm)) {
    std::fprintf(stderr, "layout_page_pbm: cannot write %s\n", argv[2]);
    return 2;
  }
  const uint32_t dpi = layout_program::kDpis[data[6] % (sizeof layout_program::kDpis / sizeof layout_program::kDpis[0])];
  std::printf("%u\n", data[6] & 0x40 ? 0 : dpi);
  return 0;
}
