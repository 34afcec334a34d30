// readorder/rdo_rules.cpp: the five ordering rules. The ordering pass hands each rule an array
// of copies of one node's children; the rule picked by the first child's group type marks the
// real children through the copies' origins and gives each its index 0..n-1 among its siblings.
//
//   RDO_ruleRows         lines and blocks in rows           81 215 216 236 245 255 265 295 305
//   RDO_ruleBands        areas, sections, regions in bands  211 212 231 232 241 242 251 252 262
//                                                           272 282 292 302
//   RDO_ruleColumnBands  column sets in bands               213 233 243 253 293 303 313
//   RDO_ruleColumnRows   columns in rows, headings first    214 234 244 254
//   RDO_ruleSequence     line-group members, foot lines     217 237
//
// Functions: RDO_applyRule; file-local rule functions, orderBand, rowJoin.
#include <algorithm>
#include <cstdlib>

#include "readorder/rdo_order.h"

namespace {

using RuleFn = int32_t (*)(RDO_NODE* parent, RDO_NODE* c, uint32_t n, RDO_CTX* ctx);

// Holds the work arrays of one rule and gives them back on every return path. The null defaults
// matter: arrays not asked for, or not obtained, stay null and the release functions skip them.
struct Scratch {
  RDO_NODE* row = nullptr;
  RDO_NODE* group = nullptr;
  RDO_NODE** slots = nullptr;
  RDO_CTX* ctx;
  explicit Scratch(RDO_CTX* c) : ctx(c) {}
  bool take(bool all) {
    if (RDO_takeNodeArray(&row, ctx) != 0) return false;
    if (!all) return true;
    // If the second or third take fails, the earlier ones are still held until the destructor
    // runs, so the caller can simply return.
    return RDO_takeNodeArray(&group, ctx) == 0 && RDO_takePointerArray(&slots, ctx) == 0;
  }
  ~Scratch() {
    RDO_releaseNodeArray(row, ctx);
    RDO_releaseNodeArray(group, ctx);
    RDO_releasePointerArray(slots, ctx);
  }
};

// The mark sits in the original's sortKey, so it stays valid while copies are sorted or duplicated
// into a row. Every copy passed to a rule that uses marks therefore needs a non-null origin.
bool placed(const RDO_NODE* c) { return c->origin->sortKey == RDO_MARK_TAKEN; }
void place(const RDO_NODE* c) { c->origin->sortKey = RDO_MARK_TAKEN; }
void unplace(const RDO_NODE* c) { c->origin->sortKey = RDO_MARK_UNVISITED; }

// Has to run before the first placed() test, because sortKey may hold a key or a mark from an
// earlier step.
void markAll(RDO_NODE* c, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    unplace(&c[i]);
    c[i].origin->order = c[i].origin->index = RDO_TYPE_UNSET;
  }
}

// Sorts in the direction in which rows follow each other: right to left for vertical text, top to
// bottom otherwise. With exact set to 1, just equal edges go to the second key.
void sortDown(RDO_NODE* c, uint32_t n, bool vertical, int32_t exact, const RDO_CTX* ctx) {
  if (vertical) RDO_sortNodes(c, n, RDO_cmpRightDesc, 4, 1, exact, ctx);
  else RDO_sortNodes(c, n, RDO_cmpTopAsc, 1, 0, exact, ctx);
}

// Sorts within one row: top to bottom for vertical text, left to right otherwise.
void sortAlong(RDO_NODE* c, uint32_t n, bool vertical, int32_t exact, const RDO_CTX* ctx) {
  if (vertical) RDO_sortNodes(c, n, RDO_cmpTopAsc, 1, 1, exact, ctx);
  else RDO_sortNodes(c, n, RDO_cmpLeftAsc, 3, 0, exact, ctx);
}

bool isVertical(const RDO_NODE* n) { return n && n->direction == 1; }

int32_t numberInOrder(RDO_NODE*, RDO_NODE* c, uint32_t n, RDO_CTX*) {
  uint32_t counter = 0;
  RDO_numberArray(c, n, &counter);
  return 0;
}

// Gathers into `band` the unplaced copies after i that overlap every member vertically by half.
uint32_t gatherBand(RDO_NODE* c, uint32_t n, uint32_t i, RDO_NODE* band, uint32_t capacity) {
  uint32_t k = 0;
  band[k++] = c[i];
  place(&c[i]);
  for (uint32_t j = i + 1; j < n && k < capacity; ++j) {
    if (placed(&c[j])) continue;
    bool all = true;
    // Testing against every member stops a band from creeping down the page. With spans 0 to 99,
    // 40 to 139 and 80 to 179, the third overlaps the second by 60 but the first by 20, so it
    // waits for a later band.
    for (uint32_t m = 0; m < k && all; ++m) all = RDO_overlapAtLeast(&band[m], &c[j], 0, 50, 3);
    if (!all) continue;
    band[k++] = c[j];
    place(&c[j]);
  }
  return k;
}

// Takes the first unplaced copy as seed, gathers what overlaps it, sends back members that
// conflict with an earlier one, and numbers the rest along the row. Take A at the left with B
// above C beside it: A and B get 0 and 1, and C gets 2 in the next row.
int32_t ruleRows(RDO_NODE* parent, RDO_NODE* c, uint32_t n, RDO_CTX* ctx) {
  Scratch s(ctx);
  if (!s.take(false)) return -1;
  // Read before sorting, which may bring another child to the front.
  const uint16_t type = c[0].type;
  markAll(c, n);
  int32_t along = isVertical(parent) ? 1 : 0;
  if (type == 245) along = 0;
  const bool sortVertical = type == 245 ? false : type == RDO_T_SIMPLE_TEXT ? isVertical(ctx->root)
                                                                            : along == 1;
  sortDown(c, n, sortVertical, 1, ctx);
  // ov is the axis on which members of a row must overlap, across the one on which they must stay
  // apart; both swap when the row runs vertically.
  const int32_t ov = along == 1 ? 1 : 0, across = 1 - ov;
  uint32_t counter = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (placed(&c[i])) continue;
    uint32_t k = 0;
    s.row[k++] = c[i];
    place(&c[i]);
    for (uint32_t j = i + 1; j < n && k < ctx->arrayCapacity; ++j) {
      // Members are tested against the seed alone, so two of them may still be stacked on each
      // other; the pair check below settles that.
      if (placed(&c[j]) || !RDO_overlapAtLeast(&c[i], &c[j], ov, 10, 3)) continue;
      s.row[k++] = c[j];
      place(&c[j]);
    }
    for (uint32_t a = 0; a < k; ++a) s.row[a].nearEdge = 0;
    for (uint32_t a = 0; a < k; ++a) {
      if (s.row[a].nearEdge) continue;
      for (uint32_t b = a + 1; b < k; ++b) {
        if (s.row[b].nearEdge) continue;
        // The earlier entry wins. The dropped one is unplaced and lies after i in the sorted
        // array, so the outer loop still reaches it. The seed is first and cannot be dropped, so
        // each round numbers at least one node.
        if (RDO_overlapAtLeast(&s.row[a], &s.row[b], across, 10, 3) ||
            !RDO_overlapAtLeast(&s.row[a], &s.row[b], ov, 1, 3)) {
          s.row[b].nearEdge = 1;
          unplace(&s.row[b]);
        }
      }
    }
    uint32_t kept = 0;
    for (uint32_t a = 0; a < k; ++a)
      if (!s.row[a].nearEdge) s.row[kept++] = s.row[a];
    sortAlong(s.row, kept, along == 1, 1, ctx);
    RDO_numberArray(s.row, kept, &counter);
  }
  return 0;
}

// Columns inside a band keep their top-to-bottom order in the places they hold by centre.
void orderBand(RDO_NODE* band, uint32_t k, bool vertical, Scratch& s) {
  // Modes 9 and 8 lie outside the range RDO_sortNodes re-sorts, so the order is by centre alone.
  if (vertical) RDO_sortNodes(band, k, RDO_cmpCentreXDesc, 9, 1, 1, s.ctx);
  else RDO_sortNodes(band, k, RDO_cmpCentreXAsc, 8, 0, 1, s.ctx);
  for (uint32_t i = 0; i < k; ++i) band[i].nearEdge = 0;
  for (uint32_t i = 0; i < k; ++i) {
    if (band[i].nearEdge) continue;
    uint32_t g = 0;
    s.group[g] = band[i];
    s.slots[g++] = &band[i];
    band[i].nearEdge = 1;
    for (uint32_t j = i + 1; j < k; ++j) {
      if (band[j].nearEdge || !RDO_overlapAtLeast(&band[i], &band[j], 1, 30, 3)) continue;
      const int32_t h = std::max(band[i].y1 - band[i].y0 + 1, band[j].y1 - band[j].y0 + 1);
      // Tops must differ by more than a tenth of the taller height. At height 200, tops 100 and
      // 115 give 7 and are left alone; 100 and 130 give 15 and are grouped. The h < 1 test
      // prevents a division by zero.
      if (h < 1 || std::abs(band[i].y0 - band[j].y0) * 100 / h <= 10) continue;
      s.group[g] = band[j];
      s.slots[g++] = &band[j];
      band[j].nearEdge = 1;
    }
    if (g < 2) continue;
    // The sorted copies go back into the same places, which were collected in ascending position.
    // Working in a separate array is needed because writing directly would overwrite members not
    // yet moved.
    RDO_sortNodes(s.group, g, RDO_cmpTopAsc, 1, vertical ? 1 : 0, 0, s.ctx);
    for (uint32_t m = 0; m < g; ++m) {
      *s.slots[m] = s.group[m];
      // The seed was copied before its flag was set, so writing it back clears the flag; it is set
      // again to keep the place from starting another group.
      s.slots[m]->nearEdge = 1;
    }
  }
}

// Splits the children into bands from the top and lets orderBand arrange each one; the shared
// counter makes each band continue the numbering of the one above.
int32_t ruleBands(RDO_NODE* parent, RDO_NODE* c, uint32_t n, RDO_CTX* ctx) {
  Scratch s(ctx);
  if (!s.take(true)) return -1;
  markAll(c, n);
  const bool vertical = isVertical(parent);
  RDO_sortNodes(c, n, RDO_cmpTopAsc, 1, vertical ? 1 : 0, 1, ctx);
  uint32_t counter = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (placed(&c[i])) continue;
    const uint32_t k = gatherBand(c, n, i, s.row, ctx->arrayCapacity);
    orderBand(s.row, k, vertical, s);
    RDO_numberArray(s.row, k, &counter);
  }
  return 0;
}

int32_t ruleColumnBands(RDO_NODE* parent, RDO_NODE* c, uint32_t n, RDO_CTX* ctx) {
  if (parent->type == 292) return numberInOrder(parent, c, n, ctx);
  Scratch s(ctx);
  if (!s.take(false)) return -1;
  markAll(c, n);
  const bool vertical = isVertical(parent);
  RDO_sortNodes(c, n, RDO_cmpTopAsc, 1, vertical ? 1 : 0, 1, ctx);
  uint32_t counter = 0;
  // Under this parent, children of type 303 are numbered first, from the top, ahead of all bands.
  // Placing them keeps gatherBand from picking them up again.
  if (parent->type == 302) {
    for (uint32_t i = 0; i < n; ++i) {
      if (c[i].type != 303) continue;
      place(&c[i]);
      RDO_numberArray(&c[i], 1, &counter);
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (placed(&c[i])) continue;
    const uint32_t k = gatherBand(c, n, i, s.row, ctx->arrayCapacity);
    if (vertical) RDO_sortNodes(s.row, k, RDO_cmpRightDesc, 4, 1, 0, ctx);
    else RDO_sortNodes(s.row, k, RDO_cmpLeftAsc, 3, 0, 0, ctx);
    RDO_numberArray(s.row, k, &counter);
  }
  return 0;
}

// Decides whether cand may join a row. Each member must accept it through one of the tests below,
// and a single refusal is enough to reject it.
bool rowJoin(const RDO_NODE* parent, const RDO_NODE* c, uint32_t n, const RDO_NODE* row,
             uint32_t k, const RDO_NODE* cand, const RDO_CTX* ctx) {
  const int32_t along = isVertical(parent) ? 1 : 0;
  const int32_t firstAxis = c[0].direction == 1 ? 1 : 0;
  for (uint32_t i = 0; i < k; ++i) {
    const RDO_NODE* m = &row[i];
    if (RDO_overlapAtLeast(m, cand, along, 50, 3)) continue;
    // Similar line sizes lower the required overlap from 50 to 30 percent.
    if (RDO_sizeRatioWithin(m->lineSize, cand->lineSize, 150) &&
        RDO_overlapAtLeast(m, cand, along, 30, 3))
      continue;
    // Last chance, at 10 percent overlap: the member accepts if a separator lies between it and
    // the entry at t, or if that entry overlaps cand on the other axis. A negative t rules this
    // out.
    const int32_t t = RDO_nextBeyond(c, n, m, along);
    if (t >= 0 && RDO_overlapAtLeast(m, cand, along, 10, 3)) {
      int32_t index = 0;
      if (RDO_separatorBetween(m, &c[t], firstAxis, &index, 200, RDO_ACROSS_UNION,
                               RDO_ALONG_UNION, ctx))
        continue;
      if (RDO_overlapAtLeast(&c[t], cand, firstAxis == 1 ? 0 : 1, 1, 3)) continue;
    }
    return false;
  }
  return true;
}

// Searches the node and its child list recursively; the text and region lists are not looked at.
bool holdsText2(const RDO_NODE* n) {
  if (n->cls == RDO_CLS_TEXT2) return true;
  for (const RDO_NODE* k = n->childFirst; k; k = k->next)
    if (holdsText2(k)) return true;
  return false;
}

int32_t ruleColumnRows(RDO_NODE* parent, RDO_NODE* c, uint32_t n, RDO_CTX* ctx) {
  if (parent->type == 313 || parent->type == 293) return numberInOrder(parent, c, n, ctx);
  Scratch s(ctx);
  if (!s.take(false)) return -1;
  markAll(c, n);
  const bool vertical = isVertical(parent);
  sortDown(c, n, vertical, 1, ctx);
  uint32_t counter = 0;
  for (uint32_t i = 0; i < n;) {
    if (placed(&c[i])) {
      ++i;
      continue;
    }
    uint32_t k = 0;
    s.row[k++] = c[i];
    place(&c[i]);
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t j = i + 1; j < n && k < ctx->arrayCapacity; ++j) {
        if (placed(&c[j]) || !rowJoin(parent, c, n, s.row, k, &c[j], ctx)) continue;
        s.row[k++] = c[j];
        place(&c[j]);
      }
    }
    sortAlong(s.row, k, vertical, 0, ctx);
    int64_t sum = 0;
    for (uint32_t m = 1; m < k; ++m) sum += s.row[m].lineSize;
    // The mean leaves out the first column, which is the one being judged. With 48 followed by 20
    // and 24 the mean is 22, and 4800 >= 4400 makes the first a heading.
    const int64_t mean = k >= 2 ? sum / (k - 1) : 0;
    // Without the mean > 0 test, a row whose other columns have line size 0 would make any first
    // column a heading. The class search needs the origin, since copies carry no child links.
    const bool heading = k >= 2 && ((mean > 0 && s.row[0].lineSize * 100 >= 200 * mean) ||
                                    holdsText2(s.row[0].origin));
    if (heading) {
      for (uint32_t m = 1; m < k; ++m) unplace(&s.row[m]);
      place(&s.row[0]);
      RDO_numberArray(s.row, 1, &counter);
      // Sorting may have put a column other than c[i] in front, so c[i] itself can be unplaced
      // again and the scan must restart. It still ends, because each heading stays placed.
      i = 0;
      continue;
    }
    RDO_numberArray(s.row, k, &counter);
    ++i;
  }
  return 0;
}

// Numbers all children as one sequence without marks or scratch. Foot lines follow the root's
// direction and run right to left when it is vertical; other members follow their parent and run
// top to bottom.
int32_t ruleSequence(RDO_NODE* parent, RDO_NODE* c, uint32_t n, RDO_CTX* ctx) {
  const bool foot = c[0].type == RDO_T_FOOT_LINE;
  const bool vertical = isVertical(foot ? ctx->root : parent);
  if (vertical && foot) RDO_sortNodes(c, n, RDO_cmpRightDesc, 4, 1, 1, ctx);
  else if (vertical) RDO_sortNodes(c, n, RDO_cmpTopAsc, 1, 1, 1, ctx);
  else RDO_sortNodes(c, n, RDO_cmpLeftAsc, 3, 0, 1, ctx);
  uint32_t counter = 0;
  RDO_numberArray(c, n, &counter);
  return 0;
}

struct RuleRow {
  uint16_t type;
  RuleFn rule;
};

// Each type appears once, so the order of the rows has no effect on the lookup.
constexpr RuleRow kRules[] = {
    {81, ruleRows},         {215, ruleRows},        {216, ruleRows},        {236, ruleRows},
    {245, ruleRows},        {255, ruleRows},        {265, ruleRows},        {295, ruleRows},
    {305, ruleRows},        {211, ruleBands},       {212, ruleBands},       {231, ruleBands},
    {232, ruleBands},       {241, ruleBands},       {242, ruleBands},       {251, ruleBands},
    {252, ruleBands},       {262, ruleBands},       {272, ruleBands},       {282, ruleBands},
    {292, ruleBands},       {302, ruleBands},       {213, ruleColumnBands}, {233, ruleColumnBands},
    {243, ruleColumnBands}, {253, ruleColumnBands}, {293, ruleColumnBands}, {303, ruleColumnBands},
    {313, ruleColumnBands}, {214, ruleColumnRows},  {234, ruleColumnRows},  {244, ruleColumnRows},
    {254, ruleColumnRows},  {217, ruleSequence},    {237, ruleSequence},
};

}  // namespace

int32_t RDO_applyRule(RDO_NODE* parent, RDO_NODE* copies, uint32_t count, RDO_CTX* ctx) {
  if (count == 0) return 0;
  // The first child decides for all its siblings, even if their types differ. Most rules sort the
  // copies in place, so the caller must not rely on their order afterwards.
  const uint16_t type = copies[0].type;
  for (const RuleRow& r : kRules)
    if (r.type == type) return r.rule(parent, copies, count, ctx) == 0 ? 0 : -1;
  return RDO_CODE_ORDER_FAILED;
}
