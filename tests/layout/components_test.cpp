// tests/layout/components_test.cpp: the component extraction against a plain flood-fill
// labeller written here (ink 8-connected, background 4-connected, on the OR-reduced page):
// counts, boxes, own and filled pixels, perimeters, containment, speck drops, stored run rows
// and inner-list order; then the re-extraction of holes, list merging and parent setting.
#include "layout/core/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "layout/core/pool.h"
#include "tests/layout/layout_fixture.h"

namespace {

// One component of the reference labelling.
struct RefComp {
  // Extents start far outside any page, so the first pixel sets them all. Coordinates are
  // inclusive. Filled pixels, specks, children and the drop mark are known only after containment
  // has been settled.
  int value = 0;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  uint64_t own = 0, perimeter = 0, filled = 0;
  bool left = false, right = false, top = false, bottom = false;
  int container = -1;  // index, -1 the root
  std::vector<int> children;
  bool dropped = false;
  uint32_t specks = 0;
  std::map<int, std::vector<std::pair<int, int>>> rows;  // y -> runs
};

struct RefLabels {
  int w = 0, h = 0;
  std::vector<int> label;
  std::vector<RefComp> comps;
};

// The working image: each working pixel is the OR of its factor x factor input pixels.
std::vector<uint8_t> reduce(const TestPage& page, int f, int* ww, int* wh) {
  *ww = static_cast<int>(page.desc.width) / f;
  *wh = static_cast<int>(page.desc.height) / f;
  // Input columns and rows left over by the division are ignored: a width of 201 at factor 2 gives
  // 100 working pixels.
  std::vector<uint8_t> img(static_cast<size_t>(*ww) * *wh);
  for (int y = 0; y < *wh; ++y)
    for (int x = 0; x < *ww; ++x) {
      bool ink = false;
      for (int dy = 0; dy < f && !ink; ++dy)
        for (int dx = 0; dx < f && !ink; ++dx) ink = page.get(x * f + dx, y * f + dy);
      img[static_cast<size_t>(y) * *ww + x] = ink;
    }
  return img;
}

// Works in three passes: flood fill for extents and own pixels, a raster pass for perimeters and
// runs, then containment and a recursive settling of filled counts and drops. Indexes into comps
// serve as labels throughout.
RefLabels label(const std::vector<uint8_t>& img, int w, int h, uint32_t speckLimit) {
  RefLabels L;
  L.w = w;
  L.h = h;
  L.label.assign(img.size(), -1);
  auto at = [&](int x, int y) { return img[static_cast<size_t>(y) * w + x]; };
  for (int sy = 0; sy < h; ++sy)
    for (int sx = 0; sx < w; ++sx) {
      if (L.label[static_cast<size_t>(sy) * w + sx] >= 0) continue;
      const int id = static_cast<int>(L.comps.size());
      RefComp c;
      c.value = at(sx, sy);
      std::vector<std::pair<int, int>> stack{{sx, sy}};
      // A pixel is labelled when it is pushed, not when it is popped, so it enters the stack once
      // and is counted once.
      L.label[static_cast<size_t>(sy) * w + sx] = id;
      while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        c.own++;
        c.x0 = std::min(c.x0, x), c.x1 = std::max(c.x1, x);
        c.y0 = std::min(c.y0, y), c.y1 = std::max(c.y1, y);
        // The four border marks accumulate over the pixels; a component with any of them set is
        // later exempt from dropping.
        c.left |= x == 0, c.right |= x == w - 1, c.top |= y == 0, c.bottom |= y == h - 1;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            if (c.value == 0 && dx && dy) continue;  // background: 4-connected
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || at(nx, ny) != c.value) continue;
            int& l = L.label[static_cast<size_t>(ny) * w + nx];
            if (l < 0) {
              l = id;
              stack.push_back({nx, ny});
            }
          }
      }
      L.comps.push_back(c);
    }
  // Perimeter: pixel sides facing the other value or the border; runs per row.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      RefComp& c = L.comps[L.label[static_cast<size_t>(y) * w + x]];
      const int d[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (auto& s : d) {
        // A side at the image edge counts like a side facing the other value, so a lone pixel in a
        // corner still has a perimeter of 4.
        const int nx = x + s[0], ny = y + s[1];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h || at(nx, ny) != c.value) c.perimeter++;
      }
      auto& runs = c.rows[y];
      // The scan goes left to right, so a pixel right behind the last run extends it and any gap
      // opens a new one. Runs of a row therefore come out sorted and separate.
      if (!runs.empty() && runs.back().second == x - 1)
        runs.back().second = x;
      else
        runs.push_back({x, x});
    }
  // Containment: a component clear of the border sits in the component just above its first
  // top pixel. Border components go to the root here; the test checks their rule separately.
  for (size_t i = 0; i < L.comps.size(); ++i) {
    RefComp& c = L.comps[i];
    if (c.left || c.right || c.top || c.bottom) continue;
    // The leftmost pixel of the top row has a pixel of the other value above it, and that one lies
    // outside the component. Row y0 - 1 exists because components touching the top were skipped.
    const int x = c.rows[c.y0].front().first;
    c.container = L.label[static_cast<size_t>(c.y0 - 1) * w + x];
  }
  for (size_t i = 0; i < L.comps.size(); ++i)
    if (L.comps[i].container >= 0) L.comps[L.comps[i].container].children.push_back(int(i));
  // Filled counts and speck drops, children first.
  std::function<void(int)> settle = [&](int i) {
    // The recursion settles the children first because both results depend on them. A dropped
    // child still adds its pixels to the filled count of its container.
    RefComp& c = L.comps[i];
    c.filled = c.own;
    bool keptChild = false;
    for (int k : c.children) {
      settle(k);
      c.filled += L.comps[k].filled;
      keptChild |= !L.comps[k].dropped;
    }
    const bool border = c.left || c.right || c.top || c.bottom;
    // A small component survives if it touches the border or holds a child that was kept. With a
    // limit of 2, a 2 x 2 piece goes and a 3 x 2 piece stays, since both sides must be within the
    // limit.
    c.dropped = !border && !keptChild && uint32_t(c.x1 - c.x0 + 1) <= speckLimit &&
                uint32_t(c.y1 - c.y0 + 1) <= speckLimit;
    if (c.dropped && c.container >= 0) L.comps[c.container].specks++;
  };
  // Components without a container are the starting points, so each tree is settled once.
  for (size_t i = 0; i < L.comps.size(); ++i)
    if (L.comps[i].container < 0) settle(int(i));
  return L;
}

using Key = std::tuple<int, int, int, int, int, uint64_t>;  // value, box, own

// Both sides are reduced to value, box and own pixels, which is how an extracted region finds its
// reference component without relying on any order.
Key keyOf(const DA_REGION* r) {
  return {r->runValue, r->box.x0, r->box.y0, r->box.x1, r->box.y1, r->ownPixels};
}
Key keyOf(const RefComp& c) { return {c.value, c.x0, c.y0, c.x1, c.y1, c.own}; }

// Lists every region below r, parents before their children, and leaves out r itself.
void collect(DA_REGION* r, std::vector<DA_REGION*>* out) {
  for (DA_REGION* i = r->innerFirst; i; i = static_cast<DA_REGION*>(i->next)) {
    out->push_back(i);
    collect(i, out);
  }
}

// Compares the extracted tree of `ctx` with the reference labelling of its working page.
void expectMatches(DA_CTX* ctx, const RefLabels& L, bool inkRows) {
  DA_REGION* root = ctx->root;
  ASSERT_NE(root, nullptr);
  // Ink and background together tile the working rectangle, so the root's filled count is its
  // whole area, dropped specks included.
  EXPECT_EQ(root->filledPixels, uint64_t(L.w) * L.h);
  std::vector<DA_REGION*> got;
  collect(root, &got);
  std::map<Key, int> refIndex;
  size_t kept = 0;
  for (size_t i = 0; i < L.comps.size(); ++i)
    if (!L.comps[i].dropped) {
      refIndex[keyOf(L.comps[i])] = int(i);
      ++kept;
    }
  // Equal counts are required first; the lookups below then show that each extracted region has a
  // reference component.
  ASSERT_EQ(got.size(), kept);
  std::map<const DA_REGION*, int> toRef;
  // The map is completed before the detailed comparison, because that looks up containers, which
  // may come at any place in the list.
  for (DA_REGION* r : got) {
    auto it = refIndex.find(keyOf(r));
    ASSERT_NE(it, refIndex.end()) << "unexpected region " << r->box.x0 << "," << r->box.y0;
    toRef[r] = it->second;
  }
  for (DA_REGION* r : got) {
    const RefComp& c = L.comps[toRef[r]];
    SCOPED_TRACE(testing::Message()
                 << "component at " << c.x0 << "," << c.y0 << " value " << c.value);
    EXPECT_EQ(r->perimeter, c.perimeter);
    if (!(c.left || c.right || c.top || c.bottom)) {
      EXPECT_EQ(r->filledPixels, c.filled);
    } else {
      // A border component's filled count follows the filing of its neighbours: its own
      // pixels, what is filed into it, and the specks dropped in it.
      uint64_t sum = r->ownPixels;
      for (DA_REGION* i = r->innerFirst; i; i = static_cast<DA_REGION*>(i->next))
        sum += i->filledPixels;
      // Specks have no region of their own, so their pixels are taken from the reference
      // components filed in this one.
      for (const RefComp& s : L.comps)
        if (s.dropped && s.container == toRef[r]) sum += s.filled;
      EXPECT_EQ(r->filledPixels, sum);
    }
    EXPECT_EQ(r->speckCount, c.specks);
    EXPECT_EQ(r->width, c.x1 - c.x0 + 1);
    EXPECT_EQ(r->height, c.y1 - c.y0 + 1);
    EXPECT_EQ(!!(r->leafFlags & DA_LEAF_LEFT), c.left);
    EXPECT_EQ(!!(r->leafFlags & DA_LEAF_RIGHT), c.right);
    EXPECT_EQ(!!(r->leafFlags & DA_LEAF_TOP), c.top);
    EXPECT_EQ(!!(r->leafFlags & DA_LEAF_BOTTOM), c.bottom);
    EXPECT_EQ(r->kind, DA_KIND_LEAF);
    size_t n = 0;
    for (DA_REGION* i = r->innerFirst; i; i = static_cast<DA_REGION*>(i->next)) ++n;
    EXPECT_EQ(r->innerCount, n);
    const bool border = c.left || c.right || c.top || c.bottom;
    // Away from the border the container is fully determined. A component touching two opposite
    // borders must sit in the root, and any other border component may sit in the root or in a
    // neighbour of the other value.
    if (!border) {
      ASSERT_NE(r->container, nullptr);
      ASSERT_NE(r->container, root);
      EXPECT_EQ(toRef[r->container], c.container);
    } else if ((c.left && c.right) || (c.top && c.bottom)) {
      EXPECT_EQ(r->container, root);
    } else if (r->container != root) {
      EXPECT_NE(r->container->runValue, r->runValue);
    }
    if (r->runValue == 1 && inkRows) {
      ASSERT_NE(r->rowTable, nullptr);
      for (int y = c.y0; y <= c.y1; ++y) {
        const DA_RUNROW& e = r->rowTable[y - c.y0];
        const auto& want = c.rows.at(y);
        // The table stores the index of the last run, one less than the number of runs. A
        // connected component has at least one run in every row of its box, so the lookup of y
        // finds an entry.
        ASSERT_EQ(e.lastIndex + 1, int(want.size())) << "row " << y;
        for (size_t k = 0; k < want.size(); ++k) {
          EXPECT_EQ(e.pairs[k].first, want[k].first);
          EXPECT_EQ(e.pairs[k].last, want[k].second);
        }
      }
    } else if (r->runValue == 0) {
      EXPECT_EQ(r->rowTable, nullptr);
    }
  }
  // Inner lists ascend by (y1, x1).
  std::vector<DA_REGION*> lists{root};
  for (DA_REGION* r : got) lists.push_back(r);
  for (DA_REGION* k : lists) {
    // The pairs are checked with the back links as they are walked. Equal keys are allowed here,
    // as the comparison on x1 is not strict.
    for (DA_REGION* i = k->innerFirst; i && i->next; i = static_cast<DA_REGION*>(i->next)) {
      DA_REGION* j = static_cast<DA_REGION*>(i->next);
      EXPECT_TRUE(i->box.y1 < j->box.y1 || (i->box.y1 == j->box.y1 && i->box.x1 <= j->box.x1));
      EXPECT_EQ(j->prev, i);
    }
  }
}

// Holds the page and the work buffer for as long as the context is used. The order of calls is
// draw, run, then check; check reads the context that run creates.
struct Extracted {
  WorkBuffer work;
  TestPage page;
  DA_CTX* ctx = nullptr;
  int rc = 0;
  Extracted(uint32_t w, uint32_t h, uint32_t dpi, uint64_t bytes = TEST_WORK_BYTES)
      : work(bytes), page(w, h, dpi) {}
  void run(const int32_t* rect = nullptr) {
    ctx = work.create();
    ASSERT_NE(ctx, nullptr);
    rc = LAE_setImage(ctx, &page.desc, rect);
  }
  // Both corners are included and nothing is clipped here, so callers clamp to the page
  // themselves.
  void fill(int x0, int y0, int x1, int y1, bool black = true) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) page.set(x, y, black);
  }
  void check() {
    const int f = ctx->factor;
    int ww = 0, wh = 0;
    const std::vector<uint8_t> img = reduce(page, f, &ww, &wh);
    // The working rectangle, labelled on its own and moved back to page coordinates.
    const int ox = ctx->wx0, oy = ctx->wy0, cw = ctx->wx1 - ox + 1, ch = ctx->wy1 - oy + 1;
    // Labelling the cut-out rather than the whole page matters because border marks, perimeters
    // and containment depend on the edges of the rectangle.
    std::vector<uint8_t> crop(static_cast<size_t>(cw) * ch);
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        crop[static_cast<size_t>(y) * cw + x] = img[static_cast<size_t>(y + oy) * ww + x + ox];
    RefLabels L = label(crop, cw, ch, ctx->sizes.speckLimit);
    // Boxes and runs are moved by the offset, and the row map is rebuilt because its keys move
    // too. Component indexes, and so the containers, are unaffected.
    for (RefComp& c : L.comps) {
      c.x0 += ox, c.x1 += ox, c.y0 += oy, c.y1 += oy;
      std::map<int, std::vector<std::pair<int, int>>> rows;
      for (auto& [y, runs] : c.rows) {
        for (auto& r : runs) r.first += ox, r.second += ox;
        rows[y + oy] = runs;
      }
      c.rows = rows;
    }
    expectMatches(ctx, L, true);
  }
};

struct Fixture {
  const char* name;
  uint32_t width, height;
  std::function<void(Extracted&)> draw;
};

TEST(Components, FixturesMatchTheLabeller) {
  const Fixture fixtures[] = {
      {"blank", 64, 48, [](Extracted&) {}},
      {"corner-touching squares", 64, 48,
       [](Extracted& e) {
         e.fill(10, 10, 13, 13);  // ink squares meeting at a corner: one component
         e.fill(14, 14, 17, 17);
         e.fill(30, 10, 45, 25);  // white squares meeting at a corner inside black: two
         e.fill(33, 13, 36, 16, false);
         e.fill(37, 17, 40, 20, false);
       }},
      {"ring", 64, 48,
       [](Extracted& e) {
         e.fill(10, 10, 40, 35);
         e.fill(14, 14, 36, 31, false);
         e.fill(20, 20, 24, 24);  // an island in the hole
       }},
      {"specks 2x2 and 3x2", 64, 48,
       [](Extracted& e) {
         e.fill(10, 10, 11, 11);
         e.fill(20, 10, 22, 11);
         e.fill(30, 30, 31, 31);
       }},
      {"split shape", 64, 48,
       [](Extracted& e) {
         e.fill(20, 5, 40, 7);  // stem, two legs of unequal length, a rejoin, a short branch
         e.fill(20, 8, 22, 40);
         e.fill(38, 8, 40, 20);
         e.fill(20, 22, 40, 23);
         e.fill(30, 24, 31, 30);
         e.fill(44, 30, 50, 31);
         e.fill(44, 32, 45, 38);
         e.fill(49, 32, 50, 34);
       }},
      {"islands in the gaps of a comb", 160, 64,
       [](Extracted& e) {
         // The gaps are background pieces of their own until they meet under the teeth, each
         // with islands inside: the pieces merge holding their inner lists.
         for (int t = 0; t < 12; ++t) {
           e.fill(2 + 13 * t, 0, 4 + 13 * t, 40);
           // Four islands per column, at rows 4, 12, 20 and 28, give 48 beside the twelve teeth.
           for (int y = 4; y < 36; y += 8) e.fill(7 + 13 * t, y, 10 + 13 * t, y + 3);
         }
         e.fill(20, 50, 23, 53);  // an island under the teeth
       }},
      {"border shapes", 64, 48,
       [](Extracted& e) {
         e.fill(0, 10, 20, 12);   // touches the left border, closes in the middle
         e.fill(0, 30, 63, 31);   // touches both sides
         e.fill(50, 0, 52, 20);   // touches the top
         e.fill(10, 40, 12, 47);  // touches the bottom
         e.fill(30, 40, 40, 47);  // an arch on the bottom border
         // The opening reaches the bottom row, so this background piece is itself a border
         // component, enclosed by ink on its other three sides.
         e.fill(33, 42, 37, 47, false);
         e.fill(55, 40, 63, 47);
       }},
  };
  for (const Fixture& fx : fixtures) {
    SCOPED_TRACE(fx.name);
    Extracted e(fx.width, fx.height, 75);
    fx.draw(e);
    e.run();
    ASSERT_EQ(e.rc, 1);
    e.check();
  }
}

TEST(Components, SpecksAreCountedInTheirContainerAndTheCellMap) {
  Extracted e(64, 48, 75);
  e.fill(20, 17, 21, 18);  // 2 x 2: a speck in cell (1, 1)
  e.fill(40, 10, 42, 11);  // 3 x 2: kept
  e.run();
  ASSERT_EQ(e.rc, 1);
  // The chain starts at the root, whose first inner region is the background around the drawing.
  DA_REGION* page = e.ctx->root->innerFirst;  // the page background
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->speckCount, 1u);
  ASSERT_EQ(page->innerCount, 1u);
  EXPECT_EQ(page->innerFirst->width, 3);
  // The map is indexed by row times cellsPerRow plus column.
  EXPECT_EQ(e.ctx->cellMap1[1 * e.ctx->cellsPerRow + 1], 1);
  // The speck's four pixels stay in the filled count of the background although no region stands
  // for them.
  EXPECT_EQ(page->filledPixels, 64u * 48u);
}

TEST(Components, ReducedPagesMatchTheLabeller) {
  struct Case {
    uint32_t dpi, width, height;
    int density;  // per mille of black blobs
  } cases[] = {{75, 160, 120, 45}, {75, 97, 64, 400}, {300, 400, 300, 8}, {150, 201, 133, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, density " << c.density);
    Extracted e(c.width, c.height, c.dpi, 8u << 20);
    // The seed is derived from the case, so each page differs but repeats from run to run.
    std::mt19937 rng(c.width * 31 + c.density);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        if (int(rng() % 1000) < c.density) {
          // With inclusive corners a blob is 2 to 5 pixels on a side, so it can fall on either
          // side of the speck limit. At 400 per mille the blobs overlap heavily and small holes
          // form between them.
          const int s = 1 + int(rng() % 4);
          e.fill(int(x), int(y), std::min<int>(x + s, c.width - 1),
                 std::min<int>(y + s, c.height - 1));
        }
    e.run();
    ASSERT_EQ(e.rc, 1);
    e.check();
  }
}

TEST(Components, AnalysisRectangleMatchesTheLabeller) {
  Extracted e(400, 300, 150, 8u << 20);
  std::mt19937 rng(99);
  for (int blob = 0; blob < 400; ++blob) {
    const int x = int(rng() % 400), y = int(rng() % 300), s = 2 + int(rng() % 12);
    e.fill(x, y, std::min(x + s, 399), std::min(y + s / 2, 299));
  }
  const int32_t rect[4] = {37, 21, 350, 260};
  e.run(rect);
  ASSERT_EQ(e.rc, 1);
  // At 150 dpi the page is halved, and the odd left edge 37 rounds down to 18.
  EXPECT_EQ(e.ctx->root->box.x0, 37 / 2);
  e.check();
}

TEST(Components, CombsOfTwoThousandAndOneTeeth) {
  // Read from the top, one shape is a single run that splits into 2,001 and the other is 2,001
  // separate runs that join in the spine.
  for (bool spineOnTop : {true, false}) {
    SCOPED_TRACE(spineOnTop ? "spine on top" : "spine at the bottom");
    const uint32_t width = 4010, height = 40;
    Extracted e(width, height, 75, 32u << 20);
    const int spineY = spineOnTop ? 3 : 34;
    // The spine runs from column 2 to 4002, and teeth one pixel wide stand on every second column
    // with gaps one pixel wide between them.
    e.fill(2, spineY, 2 + 2 * 2000, spineY + 2);
    for (int t = 0; t <= 2000; ++t)
      e.fill(2 + 2 * t, spineOnTop ? 6 : 5, 2 + 2 * t, spineOnTop ? 33 : 33);
    e.run();
    ASSERT_EQ(e.rc, 1);
    e.check();
  }
}

// The holes of a region found again from its stored rows are the holes of the extraction.
TEST(Components, ReextractionFindsTheSameHoles) {
  Extracted e(96, 64, 75);
  e.fill(10, 10, 80, 50);
  e.fill(14, 14, 30, 30, false);
  e.fill(40, 14, 44, 16, false);
  e.fill(50, 40, 51, 41, false);  // a hole speck
  e.fill(60, 14, 76, 46, false);
  e.fill(65, 20, 70, 25);  // an island, which the re-extraction cannot see
  e.run();
  ASSERT_EQ(e.rc, 1);
  // The path goes from the root to the page background and then to the ring, the one ink component
  // on it.
  DA_REGION* ring = e.ctx->root->innerFirst->innerFirst;
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(ring->runValue, 1);
  // Three holes remain because the 2 x 2 one was dropped as a speck.
  ASSERT_EQ(ring->innerCount, 3u);
  // The descriptor covers exactly the box of the ring, and its first row matches the first entry
  // of the row table.
  DA_EXTRACTDESC d{};
  d.rowTable = ring->rowTable;
  d.firstRow = ring->box.y0;
  d.x0 = ring->box.x0;
  d.y0 = ring->box.y0;
  d.x1 = ring->box.x1;
  d.y1 = ring->box.y1;
  d.width = ring->width;
  d.height = ring->height;
  d.sourceRegion = ring;
  ASSERT_TRUE(LAE_scratchPushMark(e.ctx));
  // A block of scratch is taken and filled with a pattern before the call, so that an extraction
  // which released or overwrote the caller's scratch would show.
  uint8_t* held = static_cast<uint8_t*>(LAE_scratchTake(e.ctx, 64));
  ASSERT_NE(held, nullptr);
  std::fill(held, held + 64, 0xA5);
  const uint64_t scratchBefore = e.ctx->scratchInUse;
  DA_REGION* holes = nullptr;
  ASSERT_EQ(LAE_reextractFromRuns(e.ctx, &d, &holes), 1);
  EXPECT_GE(e.ctx->scratchInUse, scratchBefore);  // the caller's scratch survives
  EXPECT_TRUE(std::all_of(held, held + 64, [](uint8_t b) { return b == 0xA5; }));
  LAE_scratchPopMark(e.ctx);
  std::vector<DA_REGION*> inner;
  for (DA_REGION* h = holes->innerFirst; h; h = static_cast<DA_REGION*>(h->next))
    if (!(h->leafFlags & DA_LEAF_BORDERS)) inner.push_back(h);
  std::vector<DA_REGION*> want;
  for (DA_REGION* h = ring->innerFirst; h; h = static_cast<DA_REGION*>(h->next)) want.push_back(h);
  ASSERT_EQ(inner.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // The stored rows hold the ring's own ink only: an island reads as part of its hole.
    EXPECT_EQ(inner[i]->box.x0, want[i]->box.x0);
    EXPECT_EQ(inner[i]->box.y1, want[i]->box.y1);
    // The hole with the island has 17 x 33 = 561 pixels, of which the 6 x 6 island takes 36. The
    // first extraction gives it 525 own and 561 filled pixels, while the second gives 561 own.
    EXPECT_EQ(inner[i]->ownPixels, want[i]->filledPixels);
    if (!want[i]->innerCount) {
      // An island adds its outline to the perimeter of the hole around it, so perimeters are
      // comparable only for holes that hold nothing.
      EXPECT_EQ(inner[i]->perimeter, want[i]->perimeter);
    }
    EXPECT_EQ(inner[i]->container, holes);
    EXPECT_EQ(inner[i]->innerCount, 0u);
  }
  // The hole speck is dropped again, and is counted where the holes are filed.
  EXPECT_EQ(holes->speckCount, 1u);
}

// A run source over a small bitmap of the test, rows of '#' (ink) and '.'.
const std::vector<std::string>* g_bitmap = nullptr;
// Writes the runs of one row from left to right with alternating values, as absolute columns. The
// row must hold at least one pixel, because the last index is the run count less 1.
int32_t bitmapRuns(DA_CTX*, DA_EXTRACTDESC* d, uint32_t row, DA_RUN* runs, uint16_t* lastIndex) {
  const std::string& line = (*g_bitmap)[row];
  uint32_t n = 0;
  for (int x = d->x0; x <= d->x1; ++x) {
    const uint8_t v = line[size_t(x)] == '#';
    // Testing n first avoids reading before the start of the array at the first pixel.
    if (n && runs[n - 1].value == v) {
      runs[n - 1].last = uint16_t(x);
    } else {
      runs[n++] = DA_RUN{nullptr, uint16_t(x), uint16_t(x), 0, v, 0};
    }
  }
  *lastIndex = uint16_t(n - 1);
  return 1;
}

// A speck-sized hole that holds a re-extracted ink piece (never dropped) is kept with it.
TEST(Components, SpeckHoldingARegionIsKept) {
  const std::vector<std::string> bitmap = {
      "..........", ".#####....", ".#...#....", ".#.#.#....",
      ".#...#....", ".#####....", "..........", "..........",
  };
  // The callback reads the bitmap through this pointer, so it is set before the extraction and the
  // bitmap must outlive the call.
  g_bitmap = &bitmap;
  WorkBuffer work;
  DA_CTX* ctx = work.create();
  // With a limit of 3 the 3 x 3 hole is of speck size, while the 5 x 5 ring around it is not.
  ctx->sizes.speckLimit = 3;
  ctx->leafFlagTemplate = DA_LEAF_BANDPIECE;
  DA_EXTRACTDESC d{};
  // Corners are inclusive, so 9 and 7 go with a width of 10 and a height of 8. The fields left at
  // zero put the rectangle at the origin.
  d.x1 = 9, d.y1 = 7, d.width = 10, d.height = 8;
  DA_REGION* root = nullptr;
  ASSERT_EQ(LAE_extractComponents(ctx, &d, bitmapRuns, &root), 1);
  DA_REGION* ring = root->innerFirst->innerFirst;
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(ring->innerCount, 1u);
  DA_REGION* hole = ring->innerFirst;
  EXPECT_EQ(hole->width, 3);
  EXPECT_EQ(ring->speckCount, 0u);
  // The single ink pixel is far below the limit, yet it stays as a region, and holding it keeps
  // the hole from being dropped.
  ASSERT_EQ(hole->innerCount, 1u);
  EXPECT_EQ(hole->innerFirst->ownPixels, 1u);
  EXPECT_EQ(hole->innerFirst->container, hole);
  EXPECT_EQ(root->filledPixels, 80u);
}

// The store must already have as many elements as there are keys, because the list links point
// into it. The keys are linked in the given order, so they have to be sorted beforehand; with
// none, both ends are null.
DA_REGION* makeList(std::vector<DA_REGION>& store, const std::vector<std::array<uint16_t, 4>>& keys,
                    DA_REGION** last) {
  DA_REGION* first = nullptr;
  DA_REGION* prev = nullptr;
  for (size_t i = 0; i < keys.size(); ++i) {
    DA_REGION& r = store[i];
    r = DA_REGION{};
    r.box = DA_BOX16{keys[i][0], keys[i][1], keys[i][2], keys[i][3]};
    r.prev = prev;
    if (prev)
      prev->next = &r;
    else
      first = &r;
    prev = &r;
  }
  *last = prev;
  return first;
}

TEST(Components, MergeSortedListsKeepsTheOrderAndEmptiesB) {
  using K = std::array<uint16_t, 4>;  // x0, y0, x1, y1
  struct Case {
    const char* name;
    std::vector<K> a, b;
  } cases[] = {
      {"B behind", {{0, 0, 5, 5}, {0, 0, 9, 5}}, {{0, 0, 1, 7}, {0, 0, 2, 9}}},
      {"B in front", {{0, 0, 1, 7}, {0, 0, 2, 9}}, {{0, 0, 5, 5}, {0, 0, 9, 5}}},
      {"interleaved", {{0, 0, 5, 5}, {0, 0, 3, 7}, {0, 0, 1, 9}}, {{0, 0, 9, 5}, {0, 0, 1, 8}}},
      {"equal keys", {{1, 1, 5, 5}, {0, 0, 5, 6}}, {{1, 1, 5, 5}, {2, 0, 5, 6}}},
      {"empty A", {}, {{0, 0, 5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DA_REGION> sa(c.a.size()), sb(c.b.size());
    DA_REGION *aLast = nullptr, *bLast = nullptr;
    DA_REGION* aFirst = makeList(sa, c.a, &aLast);
    DA_REGION* bFirst = makeList(sb, c.b, &bLast);
    // All four list ends go in by address: A receives the merged list and B comes back empty.
    LAE_mergeSortedLists(&aFirst, &aLast, &bFirst, &bLast);
    EXPECT_EQ(bFirst, nullptr);
    EXPECT_EQ(bLast, nullptr);
    std::vector<DA_REGION*> seen;
    DA_REGION* prev = nullptr;
    for (DA_REGION* r = aFirst; r; r = static_cast<DA_REGION*>(r->next)) {
      EXPECT_EQ(r->prev, prev);
      if (prev) {
        // The order goes by y1, then x1, x0 and y0. In the case of equal keys, (0, 0, 5, 6) and
        // (2, 0, 5, 6) agree on the first two, so x0 puts the one from A first.
        auto kp = std::make_tuple(prev->box.y1, prev->box.x1, prev->box.x0, prev->box.y0);
        auto kr = std::make_tuple(r->box.y1, r->box.x1, r->box.x0, r->box.y0);
        // Equal keys may stand side by side in either order, as the check does not ask which list
        // they came from.
        EXPECT_LE(kp, kr);
      }
      seen.push_back(r);
      prev = r;
    }
    // The tail must be the last region reached by walking; with the back links checked above, this
    // covers both directions.
    EXPECT_EQ(aLast, prev);
    EXPECT_EQ(seen.size(), c.a.size() + c.b.size());
  }
}

TEST(Components, SetParentsRestoresEveryContainer) {
  Extracted e(96, 64, 75);
  e.fill(10, 10, 80, 50);
  e.fill(14, 14, 40, 40, false);
  e.fill(20, 20, 30, 30);
  e.fill(23, 23, 26, 26, false);
  e.fill(50, 14, 70, 40, false);
  e.run();
  ASSERT_EQ(e.rc, 1);
  std::vector<DA_REGION*> all;
  collect(e.ctx->root, &all);
  std::map<DA_REGION*, DA_REGION*> want;
  // The containers are recorded and cleared in one pass, so a region that the call missed would be
  // left with null and fail the comparison.
  for (DA_REGION* r : all) want[r] = r->container, r->container = nullptr;
  LAE_setParents(e.ctx, e.ctx->root->innerFirst, e.ctx->root);
  for (DA_REGION* r : all) EXPECT_EQ(r->container, want[r]);
  // The drawing yields six regions: the page background, the block, its two holes, the island and
  // the hole in the island. This guards against the loop passing on a nearly empty tree.
  EXPECT_GE(all.size(), 5u);
}

TEST(Components, ExhaustedPoolFailsWithoutCrashing) {
  // A busy page in the smallest buffer: the extraction answers -6 at some point or succeeds.
  Extracted e(4000, 600, 75, TEST_WORK_BYTES);
  std::mt19937 rng(7);
  // The grid has 1,000 columns and 150 rows of possible 3 x 3 squares, one pixel apart, and about
  // half are drawn. These some 75,000 separate components are too large to be dropped as specks.
  for (uint32_t y = 0; y + 3 < 600; y += 4)
    for (uint32_t x = 0; x + 3 < 4000; x += 4)
      if (rng() % 2) e.fill(int(x), int(y), int(x) + 2, int(y) + 2);
  e.run();
  // Running out of space has to come back as this return code, with the extraction stopping early.
  EXPECT_EQ(e.rc, -6);
}

}  // namespace
