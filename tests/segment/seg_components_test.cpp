// tests/segment/seg_components_test.cpp: the connected-component cutter (cutter 4, mode 1):
// its boxes against an independent 8-connected labelling of rendered text, the dot of an i
// joining its stem, a hyphen kept apart, a bridged pair split at the bridge, and the steps'
// edge cases (empty line, noise, node space full).
#include <algorithm>
#include <cstring>
#include <queue>

#include "segment/seg_components.h"
#include "tests/segment/seg_fixture.h"

namespace {

SEG_OPTIONS componentOptions() {
  SEG_OPTIONS o{};
  o.strips = 255;
  o.cutter = 4;
  o.cutterMode = 1;
  return o;
}

// Bounding boxes of the 8-connected components of the page inside rows y0..y1, by flood fill.
std::vector<SEG_RECT> labelled(const Page& p, int32_t y0, int32_t y1) {
  std::vector<uint8_t> seen(size_t(p.width) * p.height, 0);
  std::vector<SEG_RECT> out;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      if (!p.ink(x, y) || seen[size_t(y) * p.width + x]) continue;
      int32_t l = x, r = x, t = y, b = y;
      std::queue<std::pair<int32_t, int32_t>> q;
      q.push({x, y});
      seen[size_t(y) * p.width + x] = 1;
      while (!q.empty()) {
        auto [cx, cy] = q.front();
        q.pop();
        l = std::min(l, cx), r = std::max(r, cx), t = std::min(t, cy), b = std::max(b, cy);
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t nx = cx + dx, ny = cy + dy;
            if (nx < 0 || ny < y0 || nx >= p.width || ny > y1) continue;
            if (!p.ink(nx, ny) || seen[size_t(ny) * p.width + nx]) continue;
            seen[size_t(ny) * p.width + nx] = 1;
            q.push({nx, ny});
          }
      }
      out.push_back({l, t, r - l + 1, b - t + 1});
    }
  std::sort(out.begin(), out.end(), [](const SEG_RECT& a, const SEG_RECT& b) { return a.x < b.x; });
  return out;
}

std::string text(const std::vector<SEG_RECT>& v) {
  std::string s;
  for (const SEG_RECT& r : v)
    s += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + ")";
  return s;
}

std::vector<SEG_RECT> cutBoxes(const Page& p, int32_t* status = nullptr) {
  Engine e;
  const SEG_IMAGE im = p.image();
  EXPECT_EQ(e.start(im, SEG_RECT{0, 0, p.width, p.height}, componentOptions()), 0);
  std::vector<SEG_RECT> out;
  for (SEG_LINE* line : e.run(0, status))
    for (const SEG_CHAR* c : charsOf(line)) {
      out.push_back({c->x, c->y, c->width, c->height});
      EXPECT_EQ(c->coarse, 0);
      EXPECT_EQ(c->length, c->width);
    }
  return out;
}

void fillRect(Page& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  for (int32_t r = y; r < y + h; ++r)
    for (int32_t c = x; c < x + w; ++c) p.set(c, r);
}

}  // namespace

TEST(SegComponents, BoxesEqualAnIndependentLabelling) {
  // Letters without dots, accents or wide shapes, none overlapping its neighbour along the line.
  const struct {
    const char* name;
    const char* line;
    int points;
  } cases[] = {
      {"cc_bold", "Bold fox cubs dart by the pond", 12},
      {"cc_quartz", "Quartz ravens eat fresh bread", 10},
      {"cc_digits", "2048 3579 6012 8453", 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Page p = renderText(c.name, {c.line}, c.points);
    ASSERT_GT(p.width, 0);
    const std::vector<SEG_RECT> want = labelled(p, 0, p.height - 1);
    for (size_t i = 1; i < want.size(); ++i) ASSERT_LT(want[i - 1].x + want[i - 1].width - 1, want[i].x);
    int32_t status = 0;
    EXPECT_EQ(text(cutBoxes(p, &status)), text(want));
    EXPECT_EQ(status, SEG_NOTHING);
  }
}

TEST(SegComponents, DotsJoinTheirStemsAndHyphensStayApart) {
  const Page p = renderText("cc_dots", {"lit - hill"}, 14);
  ASSERT_GT(p.width, 0);
  std::vector<SEG_RECT> parts = labelled(p, 0, p.height - 1);
  // l, i dot, i stem, t, hyphen, h, i dot, i stem, l, l: the dots sort before or with their stems.
  ASSERT_EQ(parts.size(), 10u);
  const std::vector<SEG_RECT> got = cutBoxes(p);
  ASSERT_EQ(got.size(), 8u) << text(got);
  auto unite = [](SEG_RECT a, SEG_RECT b) {
    const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return SEG_RECT{x0, y0, x1 - x0, y1 - y0};
  };
  // The two pieces of an i start in the same column or one column apart; join each pair.
  std::vector<SEG_RECT> want;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 < parts.size() && std::abs(parts[i].x - parts[i + 1].x) <= 2 && parts[i].width < parts[i].height * 2 &&
        std::min(parts[i].height, parts[i + 1].height) * 3 < std::max(parts[i].height, parts[i + 1].height)) {
      want.push_back(unite(parts[i], parts[i + 1]));
      ++i;
      continue;
    }
    want.push_back(parts[i]);
  }
  EXPECT_EQ(text(got), text(want));
  // The hyphen is the fourth box: wider than high, low, on its own.
  EXPECT_GT(got[3].width, got[3].height);
}

TEST(SegComponents, BridgedPairIsSplitAtTheBridge) {
  Page p = blankPage(200, 80, 300);
  fillRect(p, 50, 20, 15, 30);  // left block, columns 50..64
  fillRect(p, 65, 34, 8, 2);    // bridge, columns 65..72
  fillRect(p, 73, 20, 15, 30);  // right block, columns 73..87
  const std::vector<SEG_RECT> got = cutBoxes(p);
  // Split at the bridge column nearest the middle (68); both parts keep that column and are
  // shorter than 0.7 of the line's thickness, so neither is split again.
  EXPECT_EQ(text(got), text({{50, 20, 19, 30}, {68, 20, 20, 30}}));
}

TEST(SegComponents, EmptyNoiseAndFullNodeSpace) {
  // A rule longer than threshold 1 and at most 10 pixels high is not split; the keep test calls
  // it noise: 256 and no character.
  Page rule = blankPage(1200, 60, 300);
  fillRect(rule, 100, 20, 900, 8);
  {
    Engine e;
    const SEG_IMAGE im = rule.image();
    ASSERT_EQ(e.start(im, SEG_RECT{0, 0, rule.width, rule.height}, componentOptions()), 0);
    SEG_LINE* line = SEG_findNextLine(e.area);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(SEG_cutLine(line, 0), nullptr);
    EXPECT_EQ(SEG_lastStatus(e.area), SEG_NOISE);
    EXPECT_EQ(line->charCount, 0);
  }

  // Node space for a few characters only: the cut stops with 253 and keeps what it made.
  Page dots = blankPage(400, 60, 300);
  for (int32_t k = 0; k < 20; ++k) fillRect(dots, 20 + 18 * k, 20, 8, 20);
  Engine e(SEG_areaSize(2, 5, 1, 0));
  const SEG_IMAGE im = dots.image();
  ASSERT_EQ(e.start(im, SEG_RECT{0, 0, dots.width, dots.height}, componentOptions()), 0);
  SEG_LINE* line = SEG_findNextLine(e.area);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(SEG_cutLine(line, 0), nullptr);
  EXPECT_EQ(SEG_lastStatus(e.area), SEG_FULL);
  EXPECT_EQ(line->charCount, 5);
  EXPECT_EQ(line->lineStart, 20);
  EXPECT_EQ(line->lineEnd, 20 + 18 * 4 + 7);
}

TEST(SegComponents, TracingLabelsEachComponentOnce) {
  // A ring (its inner bottom edge must not start a component), a diagonal and a single cell.
  const int32_t w = 24, h = 12;
  std::vector<int32_t> m(size_t(w) * h, 0);
  auto set = [&](int32_t r, int32_t c) { m[size_t(r) * w + c] = 1; };
  for (int32_t r = 1; r <= 7; ++r)
    for (int32_t c = 1; c <= 7; ++c)
      if (r < 3 || r > 5 || c < 3 || c > 5) set(r, c);
  for (int32_t k = 0; k < 6; ++k) set(1 + k, 14 - k);
  set(9, 18);
  int32_t last = 0;
  ASSERT_EQ(SEG_traceComponents(m.data(), w, h, &last), SEG_OK);
  EXPECT_EQ(last, 4);
  // Every ink cell carries a label after the fill; the ring's cells all carry the same one.
  EXPECT_EQ(m[size_t(6) * w + 4], m[size_t(1) * w + 1]);
  EXPECT_EQ(m[size_t(3) * w + 3], 0);
  EXPECT_NE(m[size_t(1) * w + 14], m[size_t(1) * w + 1]);
  EXPECT_GE(m[size_t(9) * w + 18], 2);
}

TEST(SegComponents, CjkLinesAreCoveredByTheirBoxes) {
  // Characters with holes, enclosed strokes and touching parts: every box lies in its line, no
  // box is empty, and the boxes cover the ink of the line.
  const Page p = renderText("cc_cjk", {"東京都の図書館で新しい研究が発表された"}, 12, "",
                            "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  ASSERT_GT(p.width, 0);
  Engine e;
  const SEG_IMAGE im = p.image();
  ASSERT_EQ(e.start(im, SEG_RECT{0, 0, p.width, p.height}, componentOptions()), 0);
  const std::vector<SEG_LINE*> lines = e.run();
  ASSERT_EQ(lines.size(), 1u);
  const SEG_LINE* line = lines[0];
  std::vector<uint8_t> covered(size_t(p.width) * p.height, 0);
  const std::vector<SEG_CHAR*> chars = charsOf(line);
  EXPECT_GE(chars.size(), 18u);
  for (const SEG_CHAR* c : chars) {
    EXPECT_GE(c->y, line->crossStart);
    EXPECT_LE(c->y + c->height, line->crossStart + line->thickness);
    EXPECT_GE(c->width, 1);
    EXPECT_GE(c->height, 1);
    for (int32_t y = c->y; y < c->y + c->height; ++y)
      for (int32_t x = c->x; x < c->x + c->width; ++x) covered[size_t(y) * p.width + x] = 1;
  }
  int64_t ink = 0, inBoxes = 0;
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x)
      if (p.ink(x, y)) ++ink, inBoxes += covered[size_t(y) * p.width + x];
  EXPECT_GE(100 * inBoxes, 99 * ink) << inBoxes << " of " << ink;
}
