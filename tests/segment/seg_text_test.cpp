// tests/segment/seg_text_test.cpp: the engine on rendered text: lines against the row
// projection, characters against the column runs inside each line, long, slanted and vertical
// lines.
#include <algorithm>
#include <cstring>

#include "tests/segment/seg_fixture.h"

namespace {

const std::vector<std::string> SIX_LINES = {
    "Lively brown foxes jump over the lazy dogs at dawn",
    "Pack my box with five dozen liquor jugs today",
    "Bright vixens jump and dozy fowl quack loudly",
    "Sphinx of black quartz judge my vow tonight",
    "The quick onyx goblin jumps over the lazy dwarf",
    "Jackdaws love my big sphinx of quartz here",
};

}  // namespace

TEST(SegText, Explore) {
  const Page p = renderText("six", SIX_LINES, 12);
  ASSERT_GT(p.width, 0);
  SEG_IMAGE im = p.image();
  Engine e;
  ASSERT_EQ(e.start(im, SEG_RECT{0, 0, p.width, p.height}, classifierOptions(p.width)), 0);
  auto lines = e.run();
  printf("page %dx%d strips %d slope %d lines %zu\n", p.width, p.height, e.area->stripCount, e.area->slope, lines.size());
  for (auto* l : lines) printf("line %d +%d [%d..%d] chars %d\n", l->crossStart, l->thickness, l->lineStart, l->lineEnd, l->charCount);
  for (auto b : rowRuns(p, 0, p.width - 1, 0, p.height - 1)) printf("band %d..%d\n", b.first, b.last);
}
