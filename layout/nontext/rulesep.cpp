// layout/nontext/rulesep.cpp: rule and character separation (layout/nontext/rulesep.h). Every
// cutter fills a plan (the character strips and the rule strips, each a rectangle of the
// region with at most two slanted band edges) from the traced sides and the run rows; runCut
// then extracts and files it.
#include "layout/nontext/rulesep.h"

#include <algorithm>
#include <cstdlib>

#include "layout/core/components.h"
#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/runs.h"
#include "layout/core/sides.h"
#include "layout/core/stages.h"
#include "layout/nontext/reextract.h"

namespace {

// One slanted edge replacing an edge of a strip's band: the line through (xa, ya), (xb, yb)
// placed by LAE_bandLeftEdge or LAE_bandRightEdge, then moved by `shift` (8.8).
enum class Slot : uint8_t { None, Left1, Left2, Right1, Right2 };
// The line and the side of it that is kept are separate choices: `slot` says which edge of the
// band is replaced, `rightFn` which of the two functions places the line. The rule strip and the
// character strip of one cut use the same line and the same function in opposite slots, so they
// round alike and meet without overlap once `shift` is added. Slot None leaves the rectangle's own
// edge.
struct Edge {
  Slot slot = Slot::None;
  bool rightFn = false;
  int32_t xa = 0, ya = 0, xb = 0, yb = 0;
  int32_t shift = 0;
};
// Corners are inclusive and in page coordinates, like a region's box: x0 = 10, x1 = 19 is ten
// columns wide.
struct Strip {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Edge edges[2];
};
// The strips of one cut, in the order they are extracted. The cutters fill one character strip and
// one or two rule strips, or two character strips around one rule. `horizontal` tells the
// character extraction which way the rule runs.
struct Plan {
  bool horizontal = true;
  Strip chars[2];
  uint32_t charCount = 0;
  Strip rules[2];
  uint32_t ruleCount = 0;
};

// Edge ends are computed with thicknesses added or subtracted and can leave the page; a plain cast
// would turn -1 into 65535, the clamp makes it 0.
uint16_t coord(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }

// Overwrites one edge of a band already made from the strip's rectangle, so it has to run after
// LAE_bandFromRect. `firstRow` is the strip's top row, not the region's.
void placeEdge(DA_BAND* band, const Edge& e, int32_t firstRow) {
  DA_BANDEDGE* slot = nullptr;
  switch (e.slot) {
    case Slot::Left1: slot = &band->left1; break;
    case Slot::Left2: slot = &band->left2; break;
    case Slot::Right1: slot = &band->right1; break;
    case Slot::Right2: slot = &band->right2; break;
    case Slot::None: return;
  }
  if (e.rightFn)
    LAE_bandRightEdge(slot, coord(firstRow), coord(e.xa), coord(e.ya), coord(e.xb), coord(e.yb));
  else
    LAE_bandLeftEdge(slot, coord(firstRow), coord(e.xa), coord(e.ya), coord(e.xb), coord(e.yb));
  // 256 is one pixel in 8.8, which is how a rule strip steps off the boundary column of the
  // characters.
  slot->x += e.shift;
}

// The descriptor of a strip over R's stored rows.
DA_EXTRACTDESC describe(DA_REGION* r, const Strip& s, DA_BAND* band) {
  DA_EXTRACTDESC d{};
  d.rowTable = r->rowTable;
  // The row table begins at the region's top row, so this stays box.y0 even when the strip starts
  // lower down.
  d.firstRow = r->box.y0;
  d.x0 = s.x0, d.y0 = s.y0, d.x1 = s.x1, d.y1 = s.y1;
  d.width = s.x1 - s.x0 + 1;
  d.height = s.y1 - s.y0 + 1;
  d.sourceRegion = r;
  LAE_bandFromRect(band, s.x0, s.y0, s.x1, s.y1);
  for (const Edge& e : s.edges) placeEdge(band, e, s.y0);
  // Only the address is kept: the caller's band has to live as long as the descriptor is used.
  d.band = band;
  return d;
}

// Gives back a chain of pieces that was never filed. The link is read before the piece is queued,
// and the cap ends the walk if the chain is circular.
void reclaimPieces(DA_CTX* ctx, DA_REGION* first) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* p = first; p && cap--;) {
    DA_REGION* next = static_cast<DA_REGION*>(p->next);
    LAE_queueReclaim(ctx, p);
    p = next;
  }
}

// What the strips have yielded so far. Nothing here is linked into the container yet, so drop() is
// enough to abandon a cut without touching the region.
struct Found {
  DA_REGION* charFirst[2] = {};
  DA_REGION* charLast[2] = {};
  SRA_RULESTRIP rules[2];
  void drop(DA_CTX* ctx) {
    for (DA_REGION* f : charFirst) reclaimPieces(ctx, f);
    for (SRA_RULESTRIP& r : rules) SRA_dropRuleStrip(ctx, &r);
  }
};

// The strips of a plan, extracted in order; everything is filed once all were found.
int32_t runCut(DA_CTX* ctx, DA_REGION* r, const Plan& plan, uint32_t* split) {
  // Two phases: all strips are extracted into `f` first, and only then is anything filed and the
  // region removed.
  Found f;
  for (uint32_t i = 0; i < plan.charCount; ++i) {
    DA_BAND band{};
    DA_EXTRACTDESC d = describe(r, plan.chars[i], &band);
    uint32_t accepted = 0;
    const int32_t rc = SRA_extractCharPieces(ctx, &f.charFirst[i], &f.charLast[i], r, &d,
                                             plan.horizontal ? 1 : 0, &accepted);
    // A strip without accepted pieces is no error: rc is 1 then, *split stays 0 and the caller
    // keeps the region as it was. Any other code is passed on.
    if (rc != 1 || !accepted) {
      f.drop(ctx);
      return rc;
    }
  }
  for (uint32_t i = 0; i < plan.ruleCount; ++i) {
    DA_BAND band{};
    DA_EXTRACTDESC d = describe(r, plan.rules[i], &band);
    uint32_t found = 0;
    const int32_t rc = SRA_findRulePieces(ctx, r, &d, &f.rules[i], &found);
    // A rule strip that holds no rule cancels the cut as well, and the characters already
    // extracted are dropped with it.
    if (rc != 1 || !found) {
      f.drop(ctx);
      return rc;
    }
  }
  for (uint32_t i = 0; i < plan.ruleCount; ++i) {
    const int32_t rc = SRA_fileRulePieces(ctx, r, &f.rules[i]);
    if (rc != 1) return rc;
  }
  // The characters are filed while the region is still in its container: filing takes over the
  // region's holes, reads its container and uses it as the insertion hint. Removal and release
  // therefore come last.
  for (uint32_t i = 0; i < plan.charCount; ++i)
    SEP_fileCharPieces(ctx, r, f.charFirst[i], f.charLast[i]);
  RGL_innerRemove(r->container, r);
  SEP_releaseRegion(ctx, r);
  *split = 1;
  return 1;
}

// Sizes of the common frame of the cutters.
struct Frame {
  // `u` is the least extent that must remain for characters, `c16` the tolerance for edge jumps
  // and for differing thicknesses, `L` the greatest thickness accepted for a rule. With h = 30 and
  // ruleThick = 12, L is 10.
  int32_t u, c16, h, w, L;
};
Frame frameOf(const DA_CTX* ctx, const DA_REGION* r) {
  Frame f;
  f.u = static_cast<int32_t>(ctx->sizes.unitSmall);
  f.c16 = static_cast<int32_t>(ctx->sizes.unitChar / 16);
  f.h = r->height;
  f.w = r->width;
  f.L = std::min(f.h / 3, static_cast<int32_t>(ctx->sizes.ruleThick));
  return f;
}

// Takes a page row. Rows without runs come back as null, so that callers may read pairs[0] and
// pairs[lastIndex] without another test.
const DA_RUNROW* rowAt(const DA_REGION* r, int32_t y) {
  const DA_RUNROW* row = OBU_leafRow(r, y - r->box.y0);
  return row && row->pairs && row->lastIndex >= 0 ? row : nullptr;
}
int32_t firstStart(const DA_RUNROW* row) { return row->pairs[0].first; }
int32_t lastEnd(const DA_RUNROW* row) { return row->pairs[row->lastIndex].last; }

// The two ends of a side combined into one thickness; 0 when neither end measured one.
int32_t combine(int32_t a, int32_t b, int32_t c16) {
  if (a == 0) return b;
  if (b == 0) return a;
  // With c16 = 3, ends of 5 and 7 give 6, while 5 and 9 give 5: when they disagree, the larger
  // reading may include a character touching the rule.
  if (std::abs(a - b) < c16) return (a + b) / 2;
  return std::min(a, b);
}

// Thickness under the top side at one end: rows down from yEnd until the edge of the row
// (first run's start for the left end, last run's end for the right end) jumps inward.
int32_t topThick(const DA_REGION* r, int32_t yEnd, bool leftEnd, int32_t c16) {
  // Each row is compared with its neighbour, not with the first row, so a slanting edge that moves
  // by c16 or less per row is followed. Example: yEnd = 100 and the jump at row 104 give 4, the
  // rows 100 to 103.
  for (int32_t y = yEnd + 1; y <= r->box.y1; ++y) {
    const DA_RUNROW* above = rowAt(r, y - 1);
    const DA_RUNROW* row = rowAt(r, y);
    // A row without ink ends the rule just as a jump does.
    if (!above || !row) return y - yEnd;
    if (leftEnd ? firstStart(row) > firstStart(above) + c16 : lastEnd(row) < lastEnd(above) - c16)
      return y - yEnd;
  }
  // No jump down to the bottom: the whole remaining height counts as thickness, and the cutter's
  // comparison with L decides whether that can be a rule.
  return r->box.y1 + 1 - yEnd;
}
// The mirror of topThick, walking up from the bottom side. With yEnd = 200 and the jump at row 195
// the result is 5, the rows 196 to 200.
int32_t bottomThick(const DA_REGION* r, int32_t yEnd, bool leftEnd, int32_t c16) {
  for (int32_t y = yEnd - 1; y >= r->box.y0; --y) {
    const DA_RUNROW* below = rowAt(r, y + 1);
    const DA_RUNROW* row = rowAt(r, y);
    if (!below || !row) return yEnd - y;
    if (leftEnd ? firstStart(row) > firstStart(below) + c16 : lastEnd(row) < lastEnd(below) - c16)
      return yEnd - y;
  }
  return yEnd - r->box.y0 + 1;
}
// Thickness beside a vertical side at one end: the longest first (or last) run over k + 1 rows.
int32_t sideThick(const DA_REGION* r, int32_t yFrom, int32_t yTo, bool leftSide) {
  // Stays 0 when no row in the range has ink, which combine() reads as "not measured". The range
  // is cut to the box because a side's end may lie closer than k rows to it.
  int32_t best = 0;
  for (int32_t y = std::max<int32_t>(yFrom, r->box.y0); y <= std::min<int32_t>(yTo, r->box.y1);
       ++y) {
    const DA_RUNROW* row = rowAt(r, y);
    if (!row) continue;
    const DA_RUNPAIR& p = leftSide ? row->pairs[0] : row->pairs[row->lastIndex];
    best = std::max(best, int32_t{p.last} - p.first + 1);
  }
  return best;
}

// y0 belongs to the left end of the side and y1 to its right end; each end is measured with the
// run edge on its own side.
int32_t topT(const DA_REGION* r, const Frame& f) {
  const DA_SIDESEG& s = r->detail->topSide;
  return combine(topThick(r, s.y0, true, f.c16), topThick(r, s.y1, false, f.c16), f.c16);
}
int32_t bottomT(const DA_REGION* r, const Frame& f) {
  const DA_SIDESEG& s = r->detail->bottomSide;
  return combine(bottomThick(r, s.y0, true, f.c16), bottomThick(r, s.y1, false, f.c16), f.c16);
}
// k = c16 - 1 rows at each end; the caller has checked k >= 0.
int32_t leftT(const DA_REGION* r, const Frame& f) {
  const DA_SIDESEG& s = r->detail->leftSide;
  const int32_t k = f.c16 - 1;
  return combine(sideThick(r, s.y0, s.y0 + k, true), sideThick(r, s.y1 - k, s.y1, true), f.c16);
}
// As leftT, with the last run of each row; it needs k >= 0 in the same way.
int32_t rightT(const DA_REGION* r, const Frame& f) {
  const DA_SIDESEG& s = r->detail->rightSide;
  const int32_t k = f.c16 - 1;
  return combine(sideThick(r, s.y0, s.y0 + k, false), sideThick(r, s.y1 - k, s.y1, false), f.c16);
}

// The boundaries below a top rule and above a bottom rule, for the characters and for the rule.
Edge topCharEdge(const DA_REGION* r, int32_t t) {
  const DA_SIDESEG& s = r->detail->topSide;
  Edge e;
  // A level side needs no slanted edge, since the strip's straight top is already the boundary.
  if (s.y0 == s.y1) return e;
  // Rows grow downwards. For a side falling from (0, 10) to (100, 20) the line crosses row 15 at x
  // = 50, and what lies below the line is to the left of that point: the line bounds the
  // characters on the right. For a rising side it is the reverse.
  e.slot = s.y1 > s.y0 ? Slot::Right1 : Slot::Left1;
  e.rightFn = s.y1 > s.y0;
  e.xa = r->box.x0, e.ya = s.y0 + t + 1, e.xb = r->box.x1, e.yb = s.y1 + t + 1;
  return e;
}
Edge topRuleEdge(const DA_REGION* r, int32_t t) {
  Edge e = topCharEdge(r, t);
  if (e.slot == Slot::None) return e;
  const bool falling = r->detail->topSide.y1 > r->detail->topSide.y0;
  // The rule is on the other side of the same line. The characters end at X, so the rule begins at
  // X + 1; for a rising side it ends at X - 1.
  e.slot = falling ? Slot::Left1 : Slot::Right1;
  e.shift = falling ? 256 : -256;
  return e;
}
Edge bottomCharEdge(const DA_REGION* r, int32_t t, bool both) {
  const DA_SIDESEG& s = r->detail->bottomSide;
  Edge e;
  if (s.y0 == s.y1 && !both) return e;
  const bool falling = s.y1 > s.y0;
  // Above a falling line lies to its right, hence a left edge here, the opposite of the top side.
  // With `both`, the top side may already occupy slot 1 of the same band, so the bottom side takes
  // slot 2.
  e.slot = falling ? (both ? Slot::Left2 : Slot::Left1) : (both ? Slot::Right2 : Slot::Right1);
  e.rightFn = !falling;
  e.xa = r->box.x0, e.ya = s.y0 - t - 1, e.xb = r->box.x1, e.yb = s.y1 - t - 1;
  return e;
}
// Slot 1 is enough even when both sides are cut, because each rule strip has a band of its own
// with a single slanted edge.
Edge bottomRuleEdge(const DA_REGION* r, int32_t t) {
  const DA_SIDESEG& s = r->detail->bottomSide;
  Edge e;
  if (s.y0 == s.y1) return e;
  const bool falling = s.y1 > s.y0;
  e.slot = falling ? Slot::Right1 : Slot::Left1;
  e.rightFn = !falling;
  e.shift = falling ? -256 : 256;
  e.xa = r->box.x0, e.ya = s.y0 - t - 1, e.xb = r->box.x1, e.yb = s.y1 - t - 1;
  return e;
}
// There is no test for an upright side: the edge is placed even when x0 equals x1. x0 is the
// side's column at the top of the box, x1 the one at the bottom.
Edge leftCharEdge(const DA_REGION* r, int32_t t) {
  const DA_SIDESEG& s = r->detail->leftSide;
  Edge e;
  e.slot = Slot::Left1;
  e.xa = s.x0 + t + 1, e.ya = r->box.y0, e.xb = s.x1 + t + 1, e.yb = r->box.y1;
  return e;
}
// Same line as for the characters, now as a right edge and one pixel further left.
Edge leftRuleEdge(const DA_REGION* r, int32_t t) {
  Edge e = leftCharEdge(r, t);
  e.slot = Slot::Right1;
  e.shift = -256;
  return e;
}
// The mirror of leftCharEdge: the line lies inside the right side by the thickness and bounds the
// characters on the right.
Edge rightCharEdge(const DA_REGION* r, int32_t t) {
  const DA_SIDESEG& s = r->detail->rightSide;
  Edge e;
  e.slot = Slot::Right1;
  e.rightFn = true;
  e.xa = s.x0 - t - 1, e.ya = r->box.y0, e.xb = s.x1 - t - 1, e.yb = r->box.y1;
  return e;
}
// The characters' line again, as a left edge one pixel further right.
Edge rightRuleEdge(const DA_REGION* r, int32_t t) {
  Edge e = rightCharEdge(r, t);
  e.slot = Slot::Left1;
  e.shift = 256;
  return e;
}

// Without edges given, the strip is the plain rectangle.
Strip strip(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Edge a = Edge{}, Edge b = Edge{}) {
  Strip s;
  s.x0 = x0, s.y0 = y0, s.x1 = x1, s.y1 = y1;
  s.edges[0] = a;
  s.edges[1] = b;
  return s;
}

// Every hole of R is narrower (or lower) than the limit.
bool holesBelow(const DA_CTX* ctx, const DA_REGION* r, int32_t limit, bool widths) {
  // A region without holes passes.
  uint64_t cap = OBJ_walkCap(ctx);
  for (const DA_REGION* i = r->innerFirst; i && cap--; i = static_cast<const DA_REGION*>(i->next))
    if ((widths ? i->width : i->height) >= limit) return false;
  return true;
}

}  // namespace

int32_t SEP_cutTopRule(DA_CTX* ctx, DA_REGION* r, uint32_t* split) {
  if (split) *split = 0;
  if (!ctx || !r || !split || !r->detail) return 1;
  const Frame f = frameOf(ctx, r);
  const DA_SIDESEG& s = r->detail->topSide;
  const int32_t t = topT(r, f);
  // Refuses a thickness above L, and a region with too little left under the rule. With the side
  // at row 100, t = 4 and u = 10, a box ending at row 140 goes on (126 >= 100), one ending at row
  // 112 does not (98 < 100).
  if (t == 0 || t > f.L || r->box.y1 - f.u - t < std::min(s.y0, s.y1)) return 1;
  Plan p;
  // Level side at row 100 with t = 4: characters from row 104, rule down to row 103. On a slant
  // the character strip covers the whole box instead, and the edge alone separates the two.
  p.chars[p.charCount++] = strip(r->box.x0, s.y0 != s.y1 ? r->box.y0 : s.y0 + t, r->box.x1,
                                 r->box.y1, topCharEdge(r, t));
  // One past the rule's lowest row, taken at the deeper end of a slanted side; the strip may not
  // run beyond the box.
  const int32_t low = std::max(s.y0, s.y1) + t;
  p.rules[p.ruleCount++] = strip(r->box.x0, r->box.y0, r->box.x1,
                                 low > r->box.y1 ? r->box.y1 : low - 1, topRuleEdge(r, t));
  return runCut(ctx, r, p, split);
}

int32_t SEP_cutBottomRule(DA_CTX* ctx, DA_REGION* r, uint32_t* split) {
  if (split) *split = 0;
  if (!ctx || !r || !split || !r->detail) return 1;
  const Frame f = frameOf(ctx, r);
  const DA_SIDESEG& s = r->detail->bottomSide;
  const int32_t t = bottomT(r, f);
  const int32_t high = std::max(s.y0, s.y1);
  // At least u rows must remain above the rule, counted from the side's lower end.
  if (t == 0 || t > f.L || r->box.y0 + f.u + t > high) return 1;
  Plan p;
  // Level side at row 200 with t = 4: characters down to row 196, rule from row 197. On a slant
  // the rule strip starts at the top of the box and its edge cuts away the characters.
  p.chars[p.charCount++] =
      strip(r->box.x0, r->box.y0, r->box.x1, high - t, bottomCharEdge(r, t, false));
  p.rules[p.ruleCount++] = strip(r->box.x0, s.y0 != s.y1 ? r->box.y0 : s.y1 - t + 1, r->box.x1,
                                 r->box.y1, bottomRuleEdge(r, t));
  return runCut(ctx, r, p, split);
}

int32_t SEP_cutHorizontalBoth(DA_CTX* ctx, DA_REGION* r, uint32_t* split) {
  if (split) *split = 0;
  if (!ctx || !r || !split || !r->detail) return 1;
  const Frame f = frameOf(ctx, r);
  const DA_SIDESEG& top = r->detail->topSide;
  const DA_SIDESEG& bot = r->detail->bottomSide;
  // Left ends and right ends are compared separately, so sides that converge towards one end are
  // refused too.
  if (std::abs(top.y0 - bot.y0) < f.u || std::abs(top.y1 - bot.y1) < f.u) return 1;
  const int32_t t1 = topT(r, f), t2 = bottomT(r, f);
  if (t1 == 0 || t2 == 0 || t1 > f.L || t2 > f.L) return 1;
  const int32_t high = std::max(bot.y0, bot.y1);
  // There must be u rows between the two rules, and together the rules may take no more than half
  // the height.
  if (std::min(top.y0, top.y1) + t1 + f.u > high - t2 || t1 + t2 > f.h / 2) return 1;
  // A hole about as wide as the region would be the inside of a closed frame, not space between or
  // within characters.
  if (!holesBelow(ctx, r, f.w - t1 - t2, true)) return 1;
  Plan p;
  // One band carries both slants here, the top side in slot 1 and the bottom side in slot 2.
  p.chars[p.charCount++] = strip(r->box.x0, r->box.y0 + t1, r->box.x1, high - t2,
                                 topCharEdge(r, t1), bottomCharEdge(r, t2, true));
  p.rules[p.ruleCount++] =
      strip(r->box.x0, r->box.y1 - t2 + 1, r->box.x1, r->box.y1, bottomRuleEdge(r, t2));
  p.rules[p.ruleCount++] =
      strip(r->box.x0, r->box.y0, r->box.x1, r->box.y0 + t1 - 1, topRuleEdge(r, t1));
  return runCut(ctx, r, p, split);
}

// Rows of the rule crossing the middle of a flat region (indices from the top); false when
// there is none.
static bool ruleRows(const DA_REGION* r, int32_t* ys, int32_t* ye) {
  const uint64_t w = r->width;
  bool started = false;
  // Starts at the second row because the row above a hit is looked at as well.
  for (int32_t i = 1; i < r->height; ++i) {
    const DA_RUNROW* row = OBU_leafRow(r, i);
    uint64_t sum = 0;
    const int32_t runs = row && row->pairs ? row->lastIndex + 1 : 0;
    for (int32_t k = 0; k < runs; ++k)
      sum += uint64_t{row->pairs[k].last} - row->pairs[k].first + 1;
    if (!started) {
      // The rule starts at the first row that is a single run over more than 85 percent of the
      // width: for w = 200, at least 171 pixels.
      if (runs != 1 || 100 * sum <= 85 * w) continue;
      started = true;
      *ys = i;
      const DA_RUNROW* above = OBU_leafRow(r, i - 1);
      const int32_t n = above && above->pairs ? above->lastIndex + 1 : 0;
      uint64_t s2 = 0;
      for (int32_t k = 0; k < n; ++k)
        s2 += uint64_t{above->pairs[k].last} - above->pairs[k].first + 1;
      // The row above is taken in as the rule's ragged upper edge when one or two runs cover more
      // than 65 percent of it, for w = 200 at least 131 pixels.
      if (n >= 1 && n <= 2 && 100 * s2 > 65 * w) *ys = i - 1;
    } else if (100 * sum <= 85 * w) {
      *ye = i - 1;
      return true;
    }
  }
  // Also reached when the rule runs to the last row: with nothing beneath it, it is not a middle
  // rule.
  return false;
}

// Works from the run rows alone and needs no traced sides, unlike the other horizontal cutters.
int32_t SEP_cutHorizontalMiddle(DA_CTX* ctx, DA_REGION* r, uint32_t* split) {
  if (split) *split = 0;
  if (!ctx || !r || !split) return 1;
  const Frame f = frameOf(ctx, r);
  if (f.h < 2 * f.u || f.w < static_cast<int32_t>(ctx->sizes.unitChar)) return 1;
  int32_t ys = 0, ye = 0;
  if (!ruleRows(r, &ys, &ye)) return 1;
  const int32_t t = ye - ys + 1;
  // The rule must leave this many rows on both sides. With h = 90 and u = 20 it is 30, so the rule
  // has to lie within rows 30 to 59 and be at most 20 thick.
  const int32_t room = std::max(f.h / 3, (3 * f.u) / 2);
  if (t > f.h / 3 || t > f.u || ys < room || (f.h - 1) - ye < room) return 1;
  const int32_t y0 = r->box.y0;
  Plan p;
  // Three straight strips that share out all rows without overlap. Both character strips must
  // yield pieces, or runCut gives up the cut.
  p.chars[p.charCount++] = strip(r->box.x0, r->box.y0, r->box.x1, y0 + ys - 1);
  p.chars[p.charCount++] = strip(r->box.x0, y0 + ye + 1, r->box.x1, r->box.y1);
  p.rules[p.ruleCount++] = strip(r->box.x0, y0 + ys, r->box.x1, y0 + ye);
  return runCut(ctx, r, p, split);
}

int32_t SEP_cutLeftRule(DA_CTX* ctx, DA_REGION* r, uint32_t* split) {
  if (split) *split = 0;
  if (!ctx || !r || !split || !r->detail) return 1;
  const Frame f = frameOf(ctx, r);
  // leftT looks at c16 - 1 further rows at each end; with unitChar below 16 that count would be
  // negative.
  if (f.c16 - 1 < 0) return 1;
  const DA_SIDESEG& s = r->detail->leftSide;
  const int32_t t = leftT(r, f);
  if (t == 0 || t > f.L || f.u + t + std::min(s.x0, s.x1) > r->box.x1) return 1;
  Plan p;
  p.horizontal = false;
  // On a slant the two rectangles overlap and the edges divide the shared columns. With x0 = 50,
  // x1 = 53 and t = 4 the characters start at column 54 and the rule strip ends at column 56.
  p.chars[p.charCount++] =
      strip(std::min(s.x0, s.x1) + t, r->box.y0, r->box.x1, r->box.y1, leftCharEdge(r, t));
  const int32_t right = std::max(s.x0, s.x1) + t;
  p.rules[p.ruleCount++] = strip(r->box.x0, r->box.y0, right > r->box.x1 ? r->box.x1 : right - 1,
                                 r->box.y1, leftRuleEdge(r, t));
  return runCut(ctx, r, p, split);
}

int32_t SEP_cutRightRule(DA_CTX* ctx, DA_REGION* r, uint32_t* split) {
  if (split) *split = 0;
  if (!ctx || !r || !split || !r->detail) return 1;
  const Frame f = frameOf(ctx, r);
  if (f.c16 - 1 < 0) return 1;
  const DA_SIDESEG& s = r->detail->rightSide;
  const int32_t t = rightT(r, f);
  // At least u columns have to remain to the left of the rule.
  if (t == 0 || t > f.L || std::max(s.x0, s.x1) - f.u - t < r->box.x0) return 1;
  Plan p;
  p.horizontal = false;
  p.chars[p.charCount++] =
      strip(r->box.x0, r->box.y0, std::max(s.x0, s.x1) - t, r->box.y1, rightCharEdge(r, t));
  // The same overlap mirrored: x0 = 300, x1 = 303 and t = 4 let the characters run to column 299
  // and the rule strip start at column 297.
  const int32_t left = std::min(s.x0, s.x1) - t;
  p.rules[p.ruleCount++] = strip(left < r->box.x0 ? r->box.x0 : left + 1, r->box.y0, r->box.x1,
                                 r->box.y1, rightRuleEdge(r, t));
  return runCut(ctx, r, p, split);
}

int32_t SEP_cutVerticalBoth(DA_CTX* ctx, DA_REGION* r, uint32_t* split) {
  if (split) *split = 0;
  if (!ctx || !r || !split || !r->detail) return 1;
  const Frame f = frameOf(ctx, r);
  const DA_SIDESEG& ls = r->detail->leftSide;
  const DA_SIDESEG& rs = r->detail->rightSide;
  // The sides must be u apart at the top and at the bottom, and c16 must allow the thickness
  // measurement.
  if (std::abs(ls.x0 - rs.x0) < f.u || std::abs(rs.x1 - ls.x1) < f.u || f.c16 - 1 < 0) return 1;
  const int32_t tl = leftT(r, f), tr = rightT(r, f);
  if (tl == 0 || tr == 0 || tl > f.L || tr > f.L) return 1;
  const int32_t left = std::min(ls.x0, ls.x1), right = std::max(rs.x0, rs.x1);
  if (f.u + tl + left > right - tr || tl + tr > f.w / 2) return 1;
  // The frame test of the horizontal case, with the holes' heights against the region's height.
  if (!holesBelow(ctx, r, f.h - tl - tr, false)) return 1;
  Plan p;
  p.horizontal = false;
  // One edge is a left and the other a right one, so both fit into the first slots of the band.
  p.chars[p.charCount++] =
      strip(left + tl, r->box.y0, right - tr, r->box.y1, leftCharEdge(r, tl), rightCharEdge(r, tr));
  p.rules[p.ruleCount++] =
      strip(r->box.x0, r->box.y0, r->box.x0 + tl - 1, r->box.y1, leftRuleEdge(r, tl));
  p.rules[p.ruleCount++] =
      strip(r->box.x1 - tr + 1, r->box.y0, r->box.x1, r->box.y1, rightRuleEdge(r, tr));
  return runCut(ctx, r, p, split);
}

// Columns of the rule crossing the middle of an upright region (indices from the left), from
// the ink count of every column in the first projection buffer; false when there is none.
static bool ruleColumns(DA_CTX* ctx, const DA_REGION* r, const Frame& f, int32_t* xs, int32_t* xe) {
  // One entry more than the width is needed: a run ending in the last column subtracts at index w.
  // The buffer belongs to the context, and whatever it held is overwritten.
  if (!ctx->projection1 || ctx->projectionLength < static_cast<uint32_t>(f.w) + 1) return false;
  uint16_t* count = ctx->projection1;
  std::fill(count, count + f.w + 1, uint16_t{0});
  for (int32_t i = 0; i < f.h; ++i) {  // a difference array, summed below
    const DA_RUNROW* row = OBU_leafRow(r, i);
    for (int32_t k = 0; row && row->pairs && k <= row->lastIndex; ++k) {
      // A run over columns 3 to 5 adds 1 at index 3 and subtracts 1 at index 6. A subtraction may
      // wrap below zero in 16 bits; the running sum wraps back, so the finished counts are right.
      count[row->pairs[k].first - r->box.x0] += 1;
      count[row->pairs[k].last - r->box.x0 + 1] -= 1;
    }
  }
  for (int32_t c = 1; c <= f.w; ++c) count[c] = static_cast<uint16_t>(count[c] + count[c - 1]);
  auto full = [&](int32_t c) { return 100 * int64_t{count[c]} > 85 * int64_t{f.h}; };
  bool started = false;
  for (int32_t c = 1; c <= f.w - 2; ++c) {
    if (!started) {
      if (!full(c)) continue;
      // A full column this close to the left edge is no middle rule, and the search ends rather
      // than looking further right.
      if (c < (2 * f.u) / 3) return false;
      started = true;
      *xs = full(c - 1) ? c - 1 : c;
    } else if (!full(c)) {
      *xe = c - 1;
      return true;
    }
  }
  // No full column, or one whose rule never ends before the last column.
  return false;
}

int32_t SEP_cutVerticalMiddle(DA_CTX* ctx, DA_REGION* r, uint32_t* split) {
  if (split) *split = 0;
  if (!ctx || !r || !split) return 1;
  const Frame f = frameOf(ctx, r);
  if (f.w < 2 * f.u || f.h < static_cast<int32_t>(ctx->sizes.unitChar)) return 1;
  int32_t xs = 0, xe = 0;
  if (!ruleColumns(ctx, r, f, &xs, &xe)) return 1;
  const int32_t t = xe - xs + 1;
  // As for the rows in the horizontal case, with the width: this many columns must be free on both
  // sides of the rule.
  const int32_t room = std::max(f.w / 3, (3 * f.u) / 2);
  if (t > f.w / 3 || t > f.u || xs < room || (f.w - 1) - xe < room) return 1;
  const int32_t x0 = r->box.x0;
  Plan p;
  p.horizontal = false;
  p.chars[p.charCount++] = strip(r->box.x0, r->box.y0, x0 + xs - 1, r->box.y1);
  p.chars[p.charCount++] = strip(x0 + xe + 1, r->box.y0, r->box.x1, r->box.y1);
  p.rules[p.ruleCount++] = strip(x0 + xs, r->box.y0, x0 + xe, r->box.y1);
  return runCut(ctx, r, p, split);
}

// Straight (traced and within 4 degrees) for the dispatch: the trace decides the cutter, the
// slope whether it may cut.
static bool slopeStraight(const DA_REGION* r, int32_t side) {
  // Needs the detail record and a side already traced, so chooseCutter asks only about sides whose
  // trace succeeded.
  const DA_DETAIL* d = r->detail;
  const DA_SIDESEG& s = side == EDG_TOP      ? d->topSide
                        : side == EDG_BOTTOM ? d->bottomSide
                        : side == EDG_LEFT   ? d->leftSide
                                             : d->rightSide;
  return std::abs(int32_t{EDG_sideSlope(s, side)}) <= EDG_STRAIGHT_SLOPE_MAX;
}

using Cutter = int32_t (*)(DA_CTX*, DA_REGION*, uint32_t*);

// The cutter by which long sides trace straight; null for no cut.
static Cutter chooseCutter(DA_CTX* ctx, DA_REGION* r, int32_t sideA, int32_t sideB,
                           const Cutter (&cutters)[4]) {
  // Both sides are traced before the choice: the cutters read the segments from the detail record
  // and do not trace themselves.
  const bool a = EDG_traceOnDemand(ctx, r, sideA) != 0;
  const bool b = EDG_traceOnDemand(ctx, r, sideB) != 0;
  if (!a && !b) return cutters[0];
  if (a && !b) return slopeStraight(r, sideA) ? cutters[1] : nullptr;
  if (!a && b) return slopeStraight(r, sideB) ? cutters[2] : nullptr;
  // When both sides trace but one is too steep, nothing is cut; there is no fallback to the cutter
  // for the single good side.
  return slopeStraight(r, sideA) && slopeStraight(r, sideB) ? cutters[3] : nullptr;
}

int32_t SEP_splitRegion(DA_CTX* ctx, DA_REGION* r, uint32_t* split) {
  if (split) *split = 0;
  if (!ctx || !r || !split) return 1;
  // The traces are stored in the detail record, so it has to exist before a cutter is chosen. It
  // stays with the region even when no cut follows.
  if (!r->detail) r->detail = LAE_newDetail(ctx);
  if (!r->detail) return -6;
  // The pieces are filed into the container, so a region without one cannot be cut.
  if (!r->container) return 1;
  const uint32_t uc = ctx->sizes.unitChar;
  // The order is fixed by chooseCutter: neither side straight, the first only, the second only,
  // both.
  static constexpr Cutter horizontal[4] = {SEP_cutHorizontalMiddle, SEP_cutTopRule,
                                           SEP_cutBottomRule, SEP_cutHorizontalBoth};
  static constexpr Cutter vertical[4] = {SEP_cutVerticalMiddle, SEP_cutLeftRule, SEP_cutRightRule,
                                         SEP_cutVerticalBoth};
  Cutter cut = nullptr;
  // Long and thin is required: with unitChar = 40 a 90 x 20 region qualifies, 50 x 30 does not
  // because 50 is not more than twice 30. Other shapes return 1 with *split 0.
  if (r->width > uc && r->height < uc && r->width > 2u * r->height)
    cut = chooseCutter(ctx, r, EDG_TOP, EDG_BOTTOM, horizontal);
  else if (r->height > uc && r->width < uc && r->height > 2u * r->width)
    cut = chooseCutter(ctx, r, EDG_LEFT, EDG_RIGHT, vertical);
  return cut ? cut(ctx, r, split) : 1;
}

// Extraction has given the pieces holes of their own. Where one has exactly the box of a hole of
// the region, the region's hole takes its place, so that object and what hangs on it survive the
// cut. A hole without such a match stays with the region.
void SEP_handOverHoles(DA_CTX* ctx, DA_REGION* r, DA_REGION* first) {
  if (!ctx || !r) return;
  const uint64_t cap = OBJ_walkCap(ctx);
  // One budget shared by all three nested walks.
  uint64_t steps = cap;
  for (DA_REGION* h = r->innerFirst; h && steps--;) {
    // Read first, because moving the hole into a piece rewrites its links.
    DA_REGION* nextHole = static_cast<DA_REGION*>(h->next);
    bool taken = false;
    for (DA_REGION* p = first; p && !taken && steps--; p = static_cast<DA_REGION*>(p->next)) {
      if (!OBJ_boxWithin(h->box, p->box)) continue;
      for (DA_REGION* q = p->innerFirst; q && steps--; q = static_cast<DA_REGION*>(q->next)) {
        const DA_BOX16& a = q->box;
        if (a.x0 != h->box.x0 || a.y0 != h->box.y0 || a.x1 != h->box.x1 || a.y1 != h->box.y1)
          continue;
        // The duplicate's predecessor is remembered before the unlinking, so that the hole goes in
        // at the same place in the list.
        DA_REGION* after = static_cast<DA_REGION*>(q->prev);
        RGL_innerRemove(r, h);
        RGL_unlink(&p->innerFirst, &p->innerLast, q);
        RGL_linkAfter(&p->innerFirst, &p->innerLast, after, h);
        h->container = p;
        // The duplicate's pixels are exchanged for the hole's: 500 with 40 out and 45 in gives
        // 505. The min keeps the subtraction from going below zero.
        p->filledPixels =
            p->filledPixels - std::min(p->filledPixels, q->filledPixels) + h->filledPixels;
        RGL_releaseRegion(ctx, q);
        taken = true;
        break;
      }
    }
    h = nextHole;
  }
}

void SEP_fileCharPieces(DA_CTX* ctx, DA_REGION* r, DA_REGION* first, DA_REGION* last) {
  if (!ctx || !r || !first || !last || !r->container) return;
  // Has to come before the loop, which clears the links of the chain that this walk follows.
  SEP_handOverHoles(ctx, r, first);
  DA_REGION* k = r->container;
  // The container may have no area record; the pieces then go only into its inner list.
  DA_AREA* area = k->detail ? k->detail->areaRec : nullptr;
  const uint32_t u = ctx->sizes.unitSmall;
  const uint64_t cap = OBJ_walkCap(ctx);
  DA_REGION* innerHint = r;
  DA_OBJ* looseHint = nullptr;
  uint64_t steps = cap;
  // Runs from the last piece to the first, each filed piece serving as the search hint for the
  // next one. The predecessor is read before the links are cleared, and the walk stops at `first`
  // whatever its own prev says.
  for (DA_REGION* p = last; p && steps--;) {
    DA_REGION* prev = p == first ? nullptr : static_cast<DA_REGION*>(p->prev);
    p->next = p->prev = nullptr;
    RGL_innerInsertByKey(k, p, innerHint, cap);
    innerHint = p;
    // Noise only when both dimensions are under u: with u = 10, 8 x 9 is noise and 8 x 12 is text.
    p->cls = p->width < u && p->height < u ? DA_CLASS_NOISE : DA_CLASS_TEXT;
    p->runValue = r->runValue;
    // The holes, including those just handed over, are given the piece as their parent.
    LAE_setParents(ctx, p->innerFirst, p);
    if (area) {
      OBU_fileAfter(area, DA_LIST_LOOSE, RGL_listKeyPlace(area->loose, looseHint, p, cap), p);
      looseHint = p;
    }
    p = prev;
  }
}

// Does not unlink: runCut takes the region out of its container's list first.
void SEP_releaseRegion(DA_CTX* ctx, DA_REGION* r) { RGL_releaseRegion(ctx, r); }
