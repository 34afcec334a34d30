// layout/core/linemerge.cpp: the large-character merge before the area pipeline, stage 13
// (dashes to rules, lines grown along their neighbours, objects between cross-written lines
// turned), and the direction vote from the gaps to an object's neighbours. Each pass builds a
// DA_OBJARRAY of its candidates in scratch, runs the neighbour finder over it with the area's
// rules, walks the array and gives the scratch back before it returns.
#include "layout/core/linemerge.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/linetests.h"
#include "layout/core/neighbours.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/text/charmerge.h"
#include "layout/text/obstacle.h"

namespace {

bool isRuleClass(uint8_t c) { return c == DA_CLASS_HRULE || c == DA_CLASS_VRULE; }

// Two neighbours give the mean, one gives its own value, and none gives INT32_MAX, so an axis
// without neighbours loses to one that has them. Gaps 10 and 20 give 15.
int32_t combine(bool ca, int32_t a, bool cb, int32_t b) {
  if (ca && cb) return (a + b) / 2;
  if (ca) return a;
  if (cb) return b;
  return INT32_MAX;
}

// The smaller value wins the vote, with the big weight when it is less than a third of the other.
// 5 against 16 earns `big` because 15 < 16; 5 against 15 earns `small`. Equal values give no vote.
void addVotes(int32_t x, int32_t y, int32_t big, int32_t small, int32_t* vx, int32_t* vy) {
  if (x < y) *vx += int64_t{3} * x < y ? big : small;
  if (y < x) *vy += int64_t{3} * y < x ? big : small;
}

// The direction vote of one object; `stats` receives the gaps of the counting neighbours.
void vote(DA_CTX* ctx, DA_OBJ* o, bool sameClassOnly, DA_GAPSTATS* stats) {
  // The order left, up, right, down is shared by `c`, `gap`, `off` and the first four groups of
  // the statistics, so even indexes lie on the horizontal axis and odd ones on the vertical.
  DA_OBJ* n[4] = {o->left, o->up, o->right, o->down};
  bool c[4];
  for (int s = 0; s < 4; ++s)
    c[s] = n[s] && !isRuleClass(n[s]->cls) && (!sameClassOnly || n[s]->cls == o->cls);
  const DA_BOX16& b = o->box;
  int32_t gap[4] = {}, off[4] = {};
  if (c[0]) {
    // The distance is absolute, so overlapping boxes yield the depth of the overlap rather than a
    // negative gap.
    gap[0] = std::abs(b.x0 - n[0]->box.x1);
    // Sum of the differences at both edges: y 10..30 beside y 12..33 gives 2 + 3 = 5. A low value
    // means the two sit on a common line.
    off[0] = uint16_t(std::abs(b.y0 - n[0]->box.y0)) + uint16_t(std::abs(b.y1 - n[0]->box.y1));
  }
  if (c[2]) {
    gap[2] = std::abs(n[2]->box.x0 - b.x1);
    off[2] = uint16_t(std::abs(b.y0 - n[2]->box.y0)) + uint16_t(std::abs(b.y1 - n[2]->box.y1));
  }
  if (c[1]) {
    gap[1] = std::abs(b.y0 - n[1]->box.y1);
    off[1] = uint16_t(std::abs(b.x0 - n[1]->box.x0)) + uint16_t(std::abs(b.x1 - n[1]->box.x1));
  }
  if (c[3]) {
    gap[3] = std::abs(n[3]->box.y0 - b.y1);
    off[3] = uint16_t(std::abs(b.x0 - n[3]->box.x0)) + uint16_t(std::abs(b.x1 - n[3]->box.x1));
  }
  const int32_t hGap = combine(c[0], gap[0], c[2], gap[2]);
  const int32_t vGap = combine(c[1], gap[1], c[3], gap[3]);
  const int32_t hOff = combine(c[0], off[0], c[2], off[2]);
  const int32_t vOff = combine(c[1], off[1], c[3], off[3]);
  int32_t h = 0, v = 0;
  // Gaps weigh 4 or 2 and offsets 3 or 1. Gaps of 5 across and 20 down give h 2 + 2 = 4, since 15
  // < 20; offsets of 6 and 4 give v 1, so the object becomes horizontal. Votes split between the
  // axes cannot tie, so h equals v only when neither comparison gave a vote.
  addVotes(hGap, vGap, 4, 2, &h, &v);
  addVotes(hOff, vOff, 3, 1, &h, &v);
  if (h != v) OBU_orientGroup(ctx, nullptr, o, h > v ? DA_DIR_H : DA_DIR_V);
  if (!stats) return;
  for (int s = 0; s < 4; ++s) {
    if (!c[s]) continue;
    stats->group[s].gapSum += uint32_t(gap[s]);
    stats->group[s].count += 1;
  }
}

// The next neighbour of `cur` on `side` that a walk along a line may take: skips neighbours
// that already share cur's parent; none when it runs across (direction bit `cross`) or is
// neither text nor noise.
DA_OBJ* nextAlong(DA_CTX* ctx, DA_OBJ* cur, int32_t side, uint8_t cross) {
  DA_OBJ* n = OBJ_neighbour(cur, side);
  for (uint64_t cap = OBJ_walkCap(ctx); n && cap--;) {
    // Tested before the parent check, so a crossing neighbour ends the walk even when it belongs
    // to the same composite.
    if ((n->direction & cross) || (n->cls != DA_CLASS_TEXT && n->cls != DA_CLASS_NOISE))
      return nullptr;
    // The parent must be non-null to match, otherwise two objects without parents would pass for
    // members of one composite.
    if (!(n->parent && n->parent == cur->parent)) return n;
    n = OBJ_neighbour(n, side);
  }
  return nullptr;
}

// Candidates into a fresh array in scratch, neighbour fields reset; null when none could be had.
template <class Each>
DA_OBJ** buildArray(DA_CTX* ctx, DA_AREA* area, uint64_t count, Each each) {
  // The passes read the array up to its first null entry.
  DA_OBJ** a = OBU_newObjArray(ctx, count);
  if (!a) return nullptr;
  uint64_t i = 0;
  each([&](DA_OBJ* o) {
    // The candidates are enumerated a second time here; the guard keeps that run within the size
    // the first one counted.
    if (i >= count) return;
    OBU_resetNeighbours(o);
    a[i++] = o;
  });
  // The area's rules are handed to the neighbour finder too, so their old links have to go as
  // well.
  OBU_resetRuleNeighbours(area);
  return a;
}

DA_OBJLIST* hRulesOf(DA_AREA* area) { return area->charStat ? &area->charStat->hRules : nullptr; }
DA_OBJLIST* vRulesOf(DA_AREA* area) { return area->charStat ? &area->charStat->vRules : nullptr; }

// A large leaf reaches `lim` on at least one side and exceeds histLimit on neither. One with a
// direction may be at most twice as long along it as across: 40 by 20 gives 200 and passes, 41 by
// 20 gives 205 and fails. Width and height must not be zero, as they are divisors.
bool largeLeaf(const DA_OBJ* o, uint32_t lim, uint32_t histLimit) {
  if (o->cls != DA_CLASS_TEXT || o->kind != DA_KIND_LEAF) return false;
  if (o->width < lim && o->height < lim) return false;
  if (o->width > histLimit || o->height > histLimit) return false;
  if (!o->direction) return true;
  const uint32_t r = o->direction == DA_DIR_H ? uint32_t{o->width} * 100 / o->height
                                              : uint32_t{o->height} * 100 / o->width;
  return r <= 200;
}

// The size and shape limits of largeLeaf without its class and kind tests. A group with no
// direction is not exempt: it is measured as height over width.
bool largeGroup(const DA_OBJ* o, uint32_t lim, uint32_t histLimit) {
  if (o->width < lim && o->height < lim) return false;
  if (o->width > histLimit || o->height > histLimit) return false;
  const uint32_t r = o->direction == DA_DIR_H ? uint32_t{o->width} * 100 / o->height
                                              : uint32_t{o->height} * 100 / o->width;
  return r < 201;
}

// One walk of LMG_growLargeLines from O along `side`.
int32_t growLargeWalk(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o, int32_t side, uint8_t d,
                      uint32_t limit) {
  const uint8_t cross = d == DA_DIR_H ? DA_DIR_V : DA_DIR_H;
  DA_OBJ* cur = o;
  for (uint64_t cap = OBJ_walkCap(ctx); cap--;) {
    DA_OBJ* n = nextAlong(ctx, cur, side, cross);
    if (!n || !LMG_sameLineNeighbour(ctx, cur, n, side, limit)) break;
    const int32_t rc = GRP_mergeObjects(ctx, area, cur, n, DA_CLASS_TEXT);
    if (rc != 1) return rc;
    // The next step is judged from the object just joined, not from the start of the walk.
    cur = n;
    DA_OBJ* after = OBJ_neighbour(n, side);
    // An undirected object further on takes the line's direction now, before the next step tests
    // it.
    if (after && after->direction == 0) {
      const int32_t orc = OBU_orientGroup(ctx, area, after, d);
      if (orc != 1) return orc;
    }
  }
  return 1;
}

}  // namespace

// Sets the direction by the vote; with null `stats` that is the whole effect.
void LMG_neighbourGaps(DA_CTX* ctx, DA_OBJ* obj, uint16_t sameClassOnly, DA_GAPSTATS* stats) {
  if (!ctx || !obj || !(obj->relation & 0x55)) return;
  vote(ctx, obj, sameClassOnly != 0, stats);
}

void LMG_collectGapStats(DA_CTX* ctx, DA_OBJ** a, DA_GAPSTATS* stats) {
  if (!ctx || !a) return;
  for (uint64_t i = 0; a[i]; ++i) {
    DA_OBJ* o = a[i];
    // Just text objects with bits from both relation masks vote, and their gaps count only towards
    // neighbours of the same class.
    if (o->cls == DA_CLASS_TEXT && (o->relation & 0x55) && (o->relation & 0xAA))
      vote(ctx, o, true, stats);
  }
  if (!stats) return;
  DA_GAPGROUP* g = stats->group;
  // The axis groups receive totals, not means; LMG_mergeLargeCharacters divides them before use.
  g[DA_GAP_HORIZONTAL].gapSum = g[DA_GAP_LEFT].gapSum + g[DA_GAP_RIGHT].gapSum;
  g[DA_GAP_HORIZONTAL].count = g[DA_GAP_LEFT].count + g[DA_GAP_RIGHT].count;
  g[DA_GAP_VERTICAL].gapSum = g[DA_GAP_UP].gapSum + g[DA_GAP_DOWN].gapSum;
  g[DA_GAP_VERTICAL].count = g[DA_GAP_UP].count + g[DA_GAP_DOWN].count;
}

int32_t LMG_growLargeLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ** a, const DA_GAPSTATS* stats) {
  if (!ctx || !a || !stats) return 1;
  for (uint64_t i = 0; a[i]; ++i) {
    DA_OBJ* o = a[i];
    if (o->parent || !(o->direction & (DA_DIR_H | DA_DIR_V))) continue;
    const uint8_t d = o->direction & (DA_DIR_H | DA_DIR_V);
    const bool h = d == DA_DIR_H;
    // Here gapSum must already hold the mean gap of the axis. Passing the raw totals of
    // LMG_collectGapStats would make the limit far too wide.
    const uint32_t limit = stats->group[h ? DA_GAP_HORIZONTAL : DA_GAP_VERTICAL].gapSum;
    // Both walks start from `o`: first right or down, then left or up.
    int32_t rc = growLargeWalk(ctx, area, o, h ? DA_SIDE_RIGHT : DA_SIDE_DOWN, d, limit);
    if (rc == 1) rc = growLargeWalk(ctx, area, o, h ? DA_SIDE_LEFT : DA_SIDE_UP, d, limit);
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t LMG_mergeLargeCharacters(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area || !area->charStat) return 1;
  const DA_CHARSTAT* cs = area->charStat;
  // The dimension that varies less is the better measure of character size; on a tie it is the
  // width.
  const bool byWidth = cs->widthVariance <= cs->heightVariance;
  const int32_t m = byWidth ? cs->widthMean : cs->heightMean;
  const int32_t n = int32_t(byWidth ? cs->width.length : cs->height.length);
  const int32_t mode = byWidth ? cs->widthMode : cs->heightMode;
  const int32_t large = ctx->sizes.unitLarge;
  const int32_t K = 10 * large / 11, K2 = 11 * large / 10, m3 = 3 * m / 2;
  // The pass runs only when ordinary characters are clearly smaller than unitLarge and the sample
  // is long enough. For a unitLarge of 44, K is 40 and K2 is 48, so the mode must lie in 14..40,
  // the length must be at least 48 and the mean at most 27.
  if (mode > K || 3 * mode < K || n < K2 || m3 > K) return 1;
  // Halfway between unitLarge and one and a half times the mean: 44 and a mean of 20 give (44 +
  // 30) / 2 = 37.
  const uint32_t lim = uint32_t(std::max(0, (large + m3) / 2));
  const uint32_t histLimit = AST_histLimit(ctx);
  // Runs once to count and once to fill the array, so nothing that the two tests read may change
  // in between. One cap covers both lists.
  auto each = [&](auto&& take) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = area->loose.first; o && cap--; o = o->nextSibling)
      if (largeLeaf(o, lim, histLimit)) take(o);
    for (DA_OBJ* o = area->lines.first; o && cap--; o = o->nextSibling)
      if (largeGroup(o, lim, histLimit)) take(o);
  };
  uint64_t count = 0;
  each([&](DA_OBJ*) { ++count; });
  if (count < 2) return 1;
  DA_OBJ** a = buildArray(ctx, area, count, each);
  if (!a) return -6;
  uint64_t S = 0;
  for (uint64_t i = 0; a[i]; ++i) S += (a[i]->direction & DA_DIR_H) ? a[i]->height : a[i]->width;
  // One and a half times the mean extent across the direction: heights 40 and 48 give 132 / 2 =
  // 66. It is the search distance on both axes.
  const uint64_t d = (3 * S / 2) / count;
  OBU_sortArray(ctx, a, count);
  // Clamped, since a plain cast would wrap a large distance to a small one.
  const uint16_t dist = static_cast<uint16_t>(d > 0xFFFF ? 0xFFFF : d);
  NBR_findNeighbours(ctx, a, dist, dist, hRulesOf(area), vRulesOf(area));
  DA_GAPSTATS stats{};
  LMG_collectGapStats(ctx, a, &stats);
  for (int g : {DA_GAP_HORIZONTAL, DA_GAP_VERTICAL})
    if (stats.group[g].count) stats.group[g].gapSum /= stats.group[g].count;
  // The argument is evaluated first, so the lines are grown before the clean-up runs and the
  // scratch holding the array is given back.
  return GRP_endMergePass(ctx, area, LMG_growLargeLines(ctx, area, a, &stats));
}

int32_t LMG_characterMergeStep(DA_CTX* ctx, DA_AREA* area) {
  const int32_t rc = LMG_mergeLargeCharacters(ctx, area);
  return rc == 1 ? RMG_mergeCharacters(ctx, area) : rc;
}

int32_t LMG_joinDashes(DA_CTX* ctx, DA_AREA* area, DA_OBJ** a) {
  if (!ctx || !a) return 1;
  const int32_t u = int32_t(ctx->sizes.unitSmall);
  for (uint64_t i = 0; a[i]; ++i) {
    DA_OBJ* o = a[i];
    if (o->parent) continue;  // joined earlier in this pass
    if (!(o->relation & 0x55)) continue;
    // A small object must be clearly elongated. With unitSmall 20, height 6 and width 10 give 60
    // and are skipped, while height 3 and width 30 give 10 and go on.
    if ((o->height <= u / 2 || o->width <= u / 2)) {
      const uint32_t r = uint32_t{o->height} * 100 / o->width;
      if (r >= 34 && r <= 299) continue;
    }
    for (uint64_t cap = OBJ_walkCap(ctx); cap--;) {
      DA_OBJ* t = OBJ_top(o);
      // Measured on the top, so the composite grown so far decides. Once both its sides reach half
      // of unitSmall it is too thick for a rule.
      if (t->height >= u / 2 && t->width >= u / 2) break;
      const bool upright = t->height >= u / 2;
      const uint8_t cls = upright ? DA_CLASS_VRULE : DA_CLASS_HRULE;
      const uint8_t d = upright ? DA_DIR_V : DA_DIR_H;
      DA_OBJ* before = upright ? o->up : o->left;
      DA_OBJ* after = upright ? o->down : o->right;
      if (before && !LMG_isDashPair(ctx, o, before, d)) before = nullptr;
      if (after && !LMG_isDashPair(ctx, o, after, d)) after = nullptr;
      // Taken before the merges: the object beyond `after`, or beyond `before` if there is no
      // `after`.
      DA_OBJ* next = after ? (upright ? after->down : after->right)
                           : before ? (upright ? before->up : before->left) : nullptr;
      if (!before && !after) break;
      // A single partner suffices only if it already belongs to a composite, so two lone dashes
      // are not joined. In a row of five, the walk from the second joins the first and third, then
      // moves on to the fourth, which adds the fifth.
      if (!before || !after) {
        DA_OBJ* only = before ? before : after;
        if (!only->parent) break;
      }
      for (DA_OBJ* p : {before, after}) {
        if (!p) continue;
        const int32_t rc = GRP_mergeObjects(ctx, area, o, p, cls);
        if (rc != 1) return rc;
      }
      // Stops at the end of the row or when the next object is already in the same composite.
      if (!next || next->parent == o->parent) break;
      o = next;
    }
  }
  return 1;
}

// Expects two objects that were just merged. It looks only at plain groups of fewer than four
// members that are no larger than unitLarge either way, where the direction rests on little
// evidence.
void LMG_fixSmallGroupDirection(DA_CTX* ctx, DA_OBJ* a, DA_OBJ* b) {
  if (!ctx || !a || !b || a->parent != b->parent || !a->parent) return;
  DA_OBJ* G = OBJ_top(a);
  const DA_GROUP* g = G->kind == DA_KIND_GROUP ? static_cast<DA_GROUP*>(G) : nullptr;
  const int32_t large = ctx->sizes.unitLarge;
  if (!g || g->memberCount >= 4 || G->width > large || G->height > large) return;
  // A neighbour counts only when both objects have it on the same side; two missing neighbours do
  // not match.
  auto shared = [](DA_OBJ* x, DA_OBJ* y) { return x && x == y ? x : nullptr; };
  DA_OBJ* left = shared(a->left, b->left);
  DA_OBJ* right = shared(a->right, b->right);
  DA_OBJ* up = shared(a->up, b->up);
  DA_OBJ* down = shared(a->down, b->down);
  const uint8_t d = a->direction;
  // A shared left or right neighbour that runs along `d` and aligns with the group confirms the
  // direction, and nothing changes.
  for (DA_OBJ* n : {left, right})
    if (n && n->direction == d && LMG_alignsWith(ctx, G, n, d)) return;
  const uint8_t c = d == DA_DIR_V ? DA_DIR_H : DA_DIR_V;
  // The neighbours across `d`: above and below a horizontal group, left and right of a vertical
  // one. If one of them runs the crossing way and aligns with the group, the whole group is turned
  // to match it.
  DA_OBJ* first = d == DA_DIR_H ? up : left;
  DA_OBJ* second = d == DA_DIR_H ? down : right;
  for (DA_OBJ* n : {first, second}) {
    if (n && n->direction == c && LMG_alignsWith(ctx, G, n, c)) {
      OBU_orientGroup(ctx, nullptr, G, c);
      return;
    }
  }
}

namespace {

// The pending chain hung on a top holds an object more than twice as long along d as across.
bool chainHasLongObject(DA_OBJ* cur, DA_OBJ* n, uint8_t d) {
  DA_OBJ* t = OBJ_top(cur);
  // Picks the chain in the same order as GRP_mergeObjects, so the objects examined are those the
  // merge would take in.
  DA_OBJ* x = t->chain ? t->chain : OBJ_top(n)->chain;
  // No context is at hand for OBJ_walkCap, so a fixed bound stops a looping chain.
  for (uint64_t cap = uint64_t{1} << 32; x && cap--; x = x->chain) {
    const uint32_t r = d == DA_DIR_H ? uint32_t{x->width} * 100 / x->height
                                     : uint32_t{x->height} * 100 / x->width;
    if (r > 200) return true;
  }
  return false;
}

// One walk of LMG_growLines from O along `side`.
int32_t growWalk(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ* o, int32_t side,
                 uint8_t d) {
  const uint8_t cross = d == DA_DIR_H ? DA_DIR_V : DA_DIR_H;
  DA_OBJ* cur = o;
  for (uint64_t cap = OBJ_walkCap(ctx); cap--;) {
    DA_OBJ* n = nextAlong(ctx, cur, side, cross);
    if (!n) break;
    uint16_t shape = 0;
    if (!LMG_canJoinPair(ctx, cur, n, d, &shape)) break;
    uint16_t whole = 0;
    // Both the result and `whole` must be zero for the pair to be joined.
    if (BMG_isBlocked(ctx, area, cur, n, region, &whole) != 0 || whole != 0) break;
    // The merge would swallow the pending objects too, so without a non-zero `shape` a long one
    // among them ends the walk.
    if (shape == 0 && chainHasLongObject(cur, n, d)) break;
    const int32_t rc = GRP_mergeObjects(ctx, area, cur, n, DA_CLASS_TEXT);
    if (rc != 1) return rc;
    LMG_fixSmallGroupDirection(ctx, cur, n);
    cur = n;
    if (DA_OBJ* after = OBJ_neighbour(n, side)) {
      // The composite of the next object is turned as a whole, unless it is a text block or at
      // least twice as long along `d` as across. This happens before the next step, where
      // nextAlong would stop at a crossing object.
      DA_OBJ* t = OBJ_top(after);
      const uint32_t r = d == DA_DIR_H ? uint32_t{t->width} * 100 / t->height
                                       : uint32_t{t->height} * 100 / t->width;
      if (t->kind != DA_KIND_TEXTBLOCK && (t->direction & (DA_DIR_H | DA_DIR_V)) != d && r < 200) {
        const int32_t orc = OBU_orientGroup(ctx, area, t, d);
        if (orc != 1) return orc;
      }
    }
  }
  // A walk that ends at one of the tests has not merged, so chain links may remain on the tops;
  // they must not reach a later merge.
  OBU_clearChainLinks(cur);
  return 1;
}

// LMG_growLines for one array object; a turn to the crossing direction is tried at most once.
int32_t growFrom(DA_CTX* ctx, DA_AREA* area, DA_REGION* region, DA_OBJ* o) {
  bool turned = false;
  for (int round = 0; round < 4; ++round) {
    if (o->cls != DA_CLASS_TEXT) return 1;
    // The vote may set the direction read on the next line; if it stays undecided the object is
    // left alone.
    if (!o->direction) LMG_neighbourGaps(ctx, o, 1, nullptr);
    uint8_t d = o->direction & (DA_DIR_H | DA_DIR_V);
    if (d != DA_DIR_H && d != DA_DIR_V) return 1;
    const bool h = d == DA_DIR_H;
    int32_t rc = growWalk(ctx, area, region, o, h ? DA_SIDE_RIGHT : DA_SIDE_DOWN, d);
    if (rc == 1) rc = growWalk(ctx, area, region, o, h ? DA_SIDE_LEFT : DA_SIDE_UP, d);
    if (rc != 1) return rc;
    if (o->parent) {
      if (!turned) return 1;
      // The turned object found a line, so the neighbour to its left, or above for a vertical one,
      // gets the same chance if it is still alone and runs another way.
      DA_OBJ* back = h ? o->left : o->up;
      if (!back || back->parent || back->direction == d) return 1;
      o = back;
    } else {
      d = h ? DA_DIR_V : DA_DIR_H;
      // The turn did not help, so the object goes back. A horizontal object that fails, is turned
      // vertical and fails again has `d` horizontal here.
      if (turned) return OBU_orientGroup(ctx, area, o, d);
    }
    if (!LMG_isBetweenCrossLines(ctx, o, d)) return 1;
    rc = OBU_orientGroup(ctx, area, o, d);
    if (rc != 1) return rc;
    turned = true;
  }
  return 1;
}

}  // namespace

int32_t LMG_growLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ** a, DA_REGION* region) {
  if (!ctx || !a) return 1;
  for (uint64_t i = 0; a[i]; ++i) {
    DA_OBJ* o = a[i];
    if (o->parent || !(o->relation & 0x55)) continue;
    const int32_t rc = growFrom(ctx, area, region, o);
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t LMG_reviseLinesAndBlocks(DA_CTX* ctx, DA_AREA* area, DA_REGION* region) {
  if (!ctx || !area) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  // Chain links left on blocks would be read as pending objects by the first merge.
  for (DA_OBJ* b = area->blocks.first; b && cap--; b = b->nextSibling) b->chain = nullptr;
  OBU_purgeDeadObjects(ctx, area, 0);
  // Fewer than two runs in the profile across the block means that it holds a single line and can
  // be grown like one.
  auto singleLine = [ctx](DA_OBJ* b) {
    uint16_t runs = 0;
    OBU_groupProfile(ctx, b, nullptr, b->direction, &runs, nullptr);
    return runs < 2;
  };
  auto each = [&](auto&& take) {
    uint64_t c = OBJ_walkCap(ctx);
    for (DA_OBJ* b = area->blocks.first; b && c--; b = b->nextSibling)
      if (singleLine(b)) take(b);
    for (DA_OBJ* g = area->lines.first; g && c--; g = g->nextSibling) take(g);
  };
  uint64_t count = 0;
  each([&](DA_OBJ*) { ++count; });
  if (count < 2) return 1;
  DA_OBJ** a = buildArray(ctx, area, count, each);
  if (!a) return -6;
  OBU_sortArray(ctx, a, count);
  const uint16_t uc = static_cast<uint16_t>(ctx->sizes.unitChar);
  NBR_findNeighbours(ctx, a, uc, uc, hRulesOf(area), vRulesOf(area));
  int32_t rc = LMG_joinDashes(ctx, area, a);
  if (rc == 1) rc = LMG_growLines(ctx, area, a, region);
  // The second run covers the same array: objects joined in the first are skipped, while those
  // still alone may now find neighbours that were turned or merged.
  if (rc == 1) rc = LMG_growLines(ctx, area, a, region);
  if (rc == 1) {
    OBU_purgeDeadObjects(ctx, area, 1);
    GRP_releaseEmptyGroups(ctx, &area->lines);
    // LMG_joinDashes gives its composites a rule class, so the rule lists are cleared of emptied
    // groups too. GRP_endMergePass handles only the line list.
    if (area->charStat) {
      GRP_releaseEmptyGroups(ctx, &area->charStat->hRules);
      GRP_releaseEmptyGroups(ctx, &area->charStat->vRules);
    }
  }
  // Reached on failure as well, so the array does not stay behind in scratch.
  LAE_scratchRelease(ctx);
  return rc;
}
