// compose/csep_cluster.cpp: clustering of the colour cube's cells into layers: the weighted sort,
// the five merge passes, colour categories and the pass sequence of each colour level. Cells with
// their means in; a cluster chain, most important first, out.
//
// A pass loads the chain into an array (at most 64 clusters), merges there and relinks the
// survivors in their old order. Forward passes let each cluster, in chain order, absorb later ones
// (tested from the last back); backward passes let each cluster, from the last back to the
// second, be absorbed by the first one before it that passes the test. Thresholds are in levels
// of a channel; Y, Cr and Cb are 16.16, so a level is 65,536.
//
// The same-colour pass compares dY^2 + dCr^2 + dCb^2 with 19,660,800 in 16.16 units squared, that
// is a distance of about 0.07 levels: two cells whose means differ by one level in any channel are
// already further apart, so this pass merges only clusters of identical mean colour. It is kept
// as it stands: joining identical colours does no harm, and the near-colour passes that follow
// (levels 1 and up) do the real merging.
#include <cstdlib>

#include "compose/csep_stages.h"

inline constexpr int32_t CSEP_LEVEL = 65536;               // one level of a channel in 16.16
inline constexpr double CSEP_SAME_COLOUR_SQUARED = 19660800.0;
inline constexpr int32_t CSEP_VETO_CHROMA = 10 * CSEP_LEVEL;
inline constexpr int32_t CSEP_LUMA_CHROMA_DY = 56 * CSEP_LEVEL;
inline constexpr int32_t CSEP_LUMA_CHROMA_DC = 32 * CSEP_LEVEL;
inline constexpr uint32_t CSEP_MANY_CLUSTERS = 8;
inline constexpr uint32_t CSEP_CHANNEL_PASS_CLUSTERS = 12;

// 9 plus the number of the cell number's three 2-bit fields that are 0 or 3: corners weigh 12,
// the eight inner cells 9.
static constexpr uint32_t weightOf(uint32_t id) {
  uint32_t w = 9;
  for (int s = 0; s < 6; s += 2) {
    const uint32_t f = (id >> s) & 3;
    if (f == 0 || f == 3) ++w;
  }
  return w;
}

static constexpr bool isCorner(int32_t id) {
  return id == 0 || id == 3 || id == 12 || id == 15 || id == 48 || id == 51 || id == 60 || id == 63;
}

namespace {
struct Chain {
  CSEP_CELL* c[CSEP_CELLS];
  bool alive[CSEP_CELLS];
  uint32_t n;
};
}  // namespace

static CSEP_CELL* cellOf(CSEP_CUBE* cube, int32_t id) {
  if (id < 0 || id >= static_cast<int32_t>(CSEP_CELLS)) return nullptr;
  return &cube->cell[id];
}

// The chain's clusters from `head`, at most 64 (a damaged chain cannot loop).
static void loadChain(CSEP_CUBE* cube, int32_t head, Chain* ch) {
  ch->n = 0;
  for (CSEP_CELL* c = cellOf(cube, head); c && ch->n < CSEP_CELLS; c = c->next) {
    ch->alive[ch->n] = true;
    ch->c[ch->n++] = c;
  }
}

static int32_t relink(Chain* ch) {
  CSEP_CELL* first = nullptr;
  CSEP_CELL* last = nullptr;
  for (uint32_t i = 0; i < ch->n; ++i) {
    if (!ch->alive[i]) continue;
    if (last) {
      last->next = ch->c[i];
    } else {
      first = ch->c[i];
    }
    last = ch->c[i];
  }
  if (!last) return -1;
  last->next = nullptr;
  return first->own;
}

uint32_t CSEP_chainLength(const CSEP_CUBE* cube, int32_t head) {
  Chain ch;
  loadChain(const_cast<CSEP_CUBE*>(cube), head, &ch);
  return ch.n;
}

int32_t CSEP_sortClusters(CSEP_CUBE* cube, int32_t head) {
  Chain all;
  loadChain(cube, head, &all);
  Chain ch;
  ch.n = 0;
  for (uint32_t i = 0; i < all.n; ++i) {
    if (all.c[i]->pixels == 0) continue;
    ch.alive[ch.n] = true;
    ch.c[ch.n++] = all.c[i];
  }
  auto key = [](const CSEP_CELL* c) {
    return weightOf(static_cast<uint32_t>(c->cluster) & 63) * c->count;
  };
  for (uint32_t end = ch.n; end > 1; --end) {
    bool swapped = false;
    for (uint32_t i = 0; i + 1 < end; ++i) {
      if (key(ch.c[i]) < key(ch.c[i + 1])) {
        CSEP_CELL* t = ch.c[i];
        ch.c[i] = ch.c[i + 1];
        ch.c[i + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  return relink(&ch);
}

// Cluster a joins cluster b: extent, counts and sums; a and its members take b's id and go in
// front of b's member chain.
static void absorb(CSEP_CELL* a, CSEP_CELL* b) {
  if (a->firstRow < b->firstRow) b->firstRow = a->firstRow;
  if (a->lastRow > b->lastRow) b->lastRow = a->lastRow;
  if (a->leastX < b->leastX) b->leastX = a->leastX;
  if (a->greatestX > b->greatestX) b->greatestX = a->greatestX;
  b->count += a->count;
  b->pixels += a->pixels;
  for (int k = 0; k < 3; ++k) b->sum[k] += a->sum[k];
  a->count = 0;
  a->pixels = 0;
  a->cluster = b->cluster;
  CSEP_CELL* tail = a;
  for (uint32_t guard = 0; tail->members && guard < CSEP_CELLS; ++guard) {
    tail = tail->members;
    tail->cluster = b->cluster;
  }
  tail->members = b->members;
  b->members = a;
  a->next = nullptr;
}

// Y, Cr and Cb anew from the sums; the means stay.
static void lumaFromSums(CSEP_CELL* c, bool grey) {
  const uint32_t keep[3] = {c->mean[0], c->mean[1], c->mean[2]};
  CSEP_meansFromSums(c, grey);
  for (int k = 0; k < 3; ++k) c->mean[k] = keep[k];
}

namespace {
// What a merge test sees of a cluster.
struct Values {
  int32_t y, cr, cb;
  uint32_t mean[3];
  uint32_t category;
};
struct Thresholds {
  int32_t y, cr, cb;  // 16.16
};
// The merge tests, chosen by the pass.
enum class MergeTest { SameColour, Near, NearInCategory, LumaChroma, Channels };
}  // namespace

static Values valuesOf(const CSEP_CELL* c) {
  return Values{c->y, c->cr, c->cb, {c->mean[0], c->mean[1], c->mean[2]}, c->category};
}

// The chroma veto: both clusters strongly chromatic along Cr (or Cb), on opposite sides.
static bool opposite(int32_t u, int32_t v) {
  return std::abs(u) >= CSEP_VETO_CHROMA && std::abs(v) >= CSEP_VETO_CHROMA && ((u < 0) != (v < 0));
}
static bool vetoedValues(const Values& a, const Values& b) {
  return opposite(a.cr, b.cr) || opposite(a.cb, b.cb);
}

static bool near(const Values& a, const Values& b, const Thresholds& t) {
  return std::abs(a.y - b.y) < t.y && std::abs(a.cr - b.cr) < t.cr && std::abs(a.cb - b.cb) < t.cb &&
         !vetoedValues(a, b);
}

static bool sameColour(const Values& a, const Values& b, const Thresholds&) {
  const double dy = a.y - b.y, dcr = a.cr - b.cr, dcb = a.cb - b.cb;
  return dy * dy + dcr * dcr + dcb * dcb < CSEP_SAME_COLOUR_SQUARED;
}

// Backward tests get the absorbed cluster first.
static bool nearInCategory(const Values& i, const Values& j, const Thresholds& t) {
  return (i.category == 0 || i.category == j.category) && near(i, j, t);
}

static bool lumaChroma(const Values& i, const Values& j, const Thresholds&) {
  return std::abs(i.y - j.y) < CSEP_LUMA_CHROMA_DY &&
         std::abs(i.cr - j.cr) + std::abs(i.cb - j.cb) < CSEP_LUMA_CHROMA_DC && !vetoedValues(i, j);
}

static bool channels(const Values& i, const Values& j, const Thresholds&) {
  uint32_t d[3];
  for (int k = 0; k < 3; ++k) d[k] = i.mean[k] > j.mean[k] ? i.mean[k] - j.mean[k] : j.mean[k] - i.mean[k];
  if (d[0] >= 96 || d[1] >= 96 || d[2] >= 96) return false;
  const int close = (d[0] <= 32) + (d[1] <= 32) + (d[2] <= 32);
  return close >= 2 || (d[0] < 64 && d[1] < 64 && d[2] < 64);
}

// Forward passes give the keeping cluster first, backward ones the cluster that would go.
static bool passes(MergeTest test, const Values& a, const Values& b, const Thresholds& t) {
  switch (test) {
    case MergeTest::SameColour: return sameColour(a, b, t);
    case MergeTest::Near: return near(a, b, t);
    case MergeTest::NearInCategory: return nearInCategory(a, b, t);
    case MergeTest::LumaChroma: return lumaChroma(a, b, t);
    case MergeTest::Channels: return channels(a, b, t);
  }
  return false;
}

static void forwardPass(Chain* ch, MergeTest test, const Thresholds& t) {
  for (uint32_t i = 0; i + 1 < ch->n; ++i) {
    if (!ch->alive[i]) continue;
    const Values keep = valuesOf(ch->c[i]);
    for (uint32_t j = ch->n - 1; j > i; --j) {
      if (!ch->alive[j] || !passes(test, keep, valuesOf(ch->c[j]), t)) continue;
      absorb(ch->c[j], ch->c[i]);
      ch->alive[j] = false;
    }
  }
}

// After each merge the absorbing cluster's Y, Cr and Cb are made anew from its sums.
static void backwardPass(Chain* ch, MergeTest test, const Thresholds& t, bool grey) {
  for (uint32_t i = ch->n; i-- > 1;) {
    const Values gone = valuesOf(ch->c[i]);
    for (uint32_t j = 0; j < i; ++j) {
      if (!ch->alive[j] || !passes(test, gone, valuesOf(ch->c[j]), t)) continue;
      absorb(ch->c[i], ch->c[j]);
      ch->alive[i] = false;
      lumaFromSums(ch->c[j], grey);
      break;
    }
  }
}

static Thresholds levels(int32_t tY, int32_t tCr, int32_t tCb) {
  return Thresholds{tY * CSEP_LEVEL, tCr * CSEP_LEVEL, tCb * CSEP_LEVEL};
}

int32_t CSEP_mergeSameColour(CSEP_CUBE* cube, int32_t head, bool grey) {
  Chain ch;
  loadChain(cube, head, &ch);
  forwardPass(&ch, MergeTest::SameColour, Thresholds{});
  for (uint32_t i = 0; i < ch.n; ++i) {
    if (!ch.alive[i]) continue;
    if (ch.c[i]->members) CSEP_meansFromSums(ch.c[i], grey);
    CSEP_categorise(ch.c[i]);
  }
  return CSEP_sortClusters(cube, relink(&ch));
}

int32_t CSEP_mergeNear(CSEP_CUBE* cube, int32_t head, int32_t tY, int32_t tCr, int32_t tCb) {
  Chain ch;
  loadChain(cube, head, &ch);
  forwardPass(&ch, MergeTest::Near, levels(tY, tCr, tCb));
  return CSEP_sortClusters(cube, relink(&ch));
}

int32_t CSEP_mergeNearInCategory(CSEP_CUBE* cube, int32_t head, int32_t tY, int32_t tCr, int32_t tCb,
                                 bool grey) {
  Chain ch;
  loadChain(cube, head, &ch);
  backwardPass(&ch, MergeTest::NearInCategory, levels(tY, tCr, tCb), grey);
  return CSEP_sortClusters(cube, relink(&ch));
}

int32_t CSEP_mergeLumaChroma(CSEP_CUBE* cube, int32_t head) {
  Chain ch;
  loadChain(cube, head, &ch);
  backwardPass(&ch, MergeTest::LumaChroma, Thresholds{}, false);
  return CSEP_sortClusters(cube, relink(&ch));
}

int32_t CSEP_mergeChannels(CSEP_CUBE* cube, int32_t head) {
  Chain ch;
  loadChain(cube, head, &ch);
  backwardPass(&ch, MergeTest::Channels, Thresholds{}, false);
  return relink(&ch);
}

namespace {
// Category of a ranking: the top channel alone, top and middle together.
struct Ranking {
  int top, middle, bottom;  // channel numbers 0 red, 1 green, 2 blue
  uint32_t alone, pair;
};
}  // namespace

static Ranking rankingOf(uint32_t r, uint32_t g, uint32_t b) {
  if (r >= g && g >= b) return {0, 1, 2, 1, 5};
  if (r >= b && b > g) return {0, 2, 1, 1, 6};
  if (g >= b && b >= r && g > r) return {1, 2, 0, 3, 4};
  if (g > r && r > b) return {1, 0, 2, 3, 5};
  if (b > r && r >= g) return {2, 0, 1, 2, 6};
  return {2, 1, 0, 2, 4};  // b > g > r
}

void CSEP_categorise(CSEP_CELL* cell) {
  const uint32_t* m = cell->mean;
  const Ranking k = rankingOf(m[0], m[1], m[2]);
  const int32_t t = static_cast<int32_t>(m[k.top]), mid = static_cast<int32_t>(m[k.middle]),
                l = static_cast<int32_t>(m[k.bottom]);
  const int32_t a = t - mid, b = mid - l;
  cell->category = 0;
  if (a >= 28 && b <= 10) {
    cell->category = k.alone;
  } else if (a <= 10 && b >= 28) {
    cell->category = k.pair;
  } else if (t - l <= 10) {
    if (t >= 190) cell->category = 8;
    else if (t <= 65) cell->category = 7;
  }
}

bool CSEP_tooManyClusters(const CSEP_CUBE* cube, int32_t head) {
  Chain ch;
  loadChain(const_cast<CSEP_CUBE*>(cube), head, &ch);
  uint32_t corners = 0;
  for (uint32_t i = 0; i < ch.n; ++i) corners += isCorner(ch.c[i]->cluster) ? 1 : 0;
  return ch.n > CSEP_MANY_CLUSTERS || ch.n > 4 * corners;
}

// The chain through all cells in number order, whatever state it was left in.
static void chainAllCells(CSEP_CUBE* cube) {
  for (uint32_t i = 0; i < CSEP_CELLS; ++i) {
    cube->cell[i].next = i + 1 < CSEP_CELLS ? &cube->cell[i + 1] : nullptr;
    cube->cell[i].members = nullptr;
  }
}

int32_t CSEP_clusterColour(CSEP_CUBE* cube, uint32_t level) {
  chainAllCells(cube);
  int32_t head = CSEP_sortClusters(cube, 0);
  head = CSEP_mergeSameColour(cube, head, false);
  if (level == 1) {
    head = CSEP_mergeNear(cube, head, 28, 14, 14);
    head = CSEP_mergeNear(cube, head, 64, 8, 8);
    head = CSEP_mergeNear(cube, head, 24, 24, 24);
    if (CSEP_tooManyClusters(cube, head)) head = CSEP_mergeNear(cube, head, 44, 24, 4);
  }
  if (level >= 2) {
    head = CSEP_mergeNearInCategory(cube, head, 32, 16, 16, false);
    head = CSEP_mergeNearInCategory(cube, head, 80, 8, 8, false);
    head = CSEP_mergeNearInCategory(cube, head, 28, 28, 28, false);
    head = CSEP_mergeNear(cube, head, 32, 16, 16);
    head = CSEP_mergeNear(cube, head, 80, 8, 8);
    head = CSEP_mergeNear(cube, head, 28, 28, 28);
    if (CSEP_tooManyClusters(cube, head)) head = CSEP_mergeNearInCategory(cube, head, 48, 28, 4, false);
  }
  if (level >= 3) {
    head = CSEP_mergeLumaChroma(cube, head);
    if (CSEP_chainLength(cube, head) >= CSEP_CHANNEL_PASS_CLUSTERS) head = CSEP_mergeChannels(cube, head);
  }
  return head;
}

int32_t CSEP_clusterGray(CSEP_CUBE* cube, uint32_t level) {
  chainAllCells(cube);
  int32_t head = CSEP_sortClusters(cube, 0);
  head = CSEP_mergeSameColour(cube, head, true);
  if (level == 1) {
    head = CSEP_mergeNear(cube, head, 20, 14, 14);
    head = CSEP_mergeNear(cube, head, 32, 8, 8);
  }
  if (level >= 2) {
    head = CSEP_mergeNearInCategory(cube, head, 28, 16, 16, true);
    head = CSEP_mergeNear(cube, head, 32, 16, 16);
  }
  return head;
}
