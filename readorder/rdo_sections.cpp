// readorder/rdo_sections.cpp: column sets and sections of an area. Columns that stand side by
// side become column sets (213), trimmed where a heading stands at their start or a rule or a
// wide gap parts them; sets that belong together, with no rule or region across the way between
// them, become sections (212).
//
// Text of the second text kind (class 81) is grouped like other text: none of its own group
// types (292, 293, 295, 302, 303, 305, 313) is made, so the ordering rules never meet them.
//
// Functions: RDO_buildColumnSets, RDO_buildSections, RDO_nextBeyond; file-local makeColumnSets,
// trimColumnSet, sectionJoin, separatorsBetween, regionsBetween, separatorPassable.
#include <algorithm>

#include "readorder/rdo_order.h"

namespace {

// Grouping works on sorted copies of an area's children, while the taken or unvisited mark lives
// in the originals' sortKey, so sorting or compacting the copies never loses it.
// RDO_buildColumnSets handles one column direction at a time: a candidate must suit all members of
// the set, the set is then trimmed, and released columns are offered again. RDO_buildSections
// takes the children that RDO_isColumnType accepts, and there one suitable member is enough. In
// the overlap calls below, axis 0 compares y ranges and axis 1 compares x ranges.
constexpr int32_t kSectionGapLineSizes = 30;

// Box corners are inclusive, hence the + 1: x0 = 10 and x1 = 19 give 10. True picks the width,
// false the height.
int32_t ext(const RDO_NODE* n, bool x) { return x ? n->x1 - n->x0 + 1 : n->y1 - n->y0 + 1; }

bool unvisited(const RDO_NODE* copy) { return copy->origin->sortKey == RDO_MARK_UNVISITED; }

// k is a member and j the candidate. Horizontal columns need similar widths and a shared y range,
// vertical ones similar heights and a shared x range. The weaker the overlap, the more evidence is
// asked for: 50 is enough alone, 30 needs similar line sizes, 10 needs support from the column
// that follows k.
bool setAccepts(const RDO_NODE* copies, uint32_t count, const RDO_NODE* k, const RDO_NODE* j,
                bool vertical, const RDO_CTX* ctx) {
  const int32_t axis = vertical ? 1 : 0;
  if (!RDO_sizeRatioWithin(ext(k, !vertical), ext(j, !vertical), 200)) return false;
  if (RDO_overlapAtLeast(k, j, axis, 50, 3)) return true;
  if (RDO_sizeRatioWithin(k->lineSize, j->lineSize, 150) && RDO_overlapAtLeast(k, j, axis, 30, 3))
    return true;
  // k points into the set array, so its place among the sorted copies is found by box. For
  // horizontal columns the result is the first aligned column below k.
  const int32_t t = RDO_nextBeyond(copies, count, k, vertical ? 1 : 0);
  if (t < 0 || !RDO_overlapAtLeast(k, j, axis, 10, 3)) return false;
  int32_t index = 0;
  if (RDO_separatorBetween(k, &copies[t], axis, &index, 200, RDO_ACROSS_UNION, RDO_ALONG_UNION,
                           ctx))
    return true;
  // Without a rule after k, j still joins if it also runs beside that next column, as a tall
  // column next to two stacked short ones does.
  return RDO_overlapAtLeast(&copies[t], j, axis, 1, 3) != 0;
}

// 1 when members were released (marked unvisited); the set keeps the rest in order.
int32_t trimColumnSet(RDO_NODE* set, uint32_t* count, bool vertical, const RDO_CTX* ctx) {
  const uint32_t n = *count;
  if (n < 2) return 0;
  // The order across the set matters from here on: a heading is looked for only in set[0], and
  // rules only between neighbours in this order.
  if (vertical) RDO_sortNodes(set, n, RDO_cmpTopAsc, 1, 1, 0, ctx);
  else RDO_sortNodes(set, n, RDO_cmpLeftAsc, 3, 0, 0, ctx);
  int64_t sum = 0;
  for (uint32_t i = 1; i < n; ++i) sum += set[i].lineSize;
  const int64_t mean = sum / (n - 1);
  // Line sizes 40, 20 and 18 give a mean of 19 for the rest, and 4000 >= 3800 leaves the first
  // column as a set of its own. A mean of 0 has to be excluded, since any size would pass against
  // it.
  if (mean > 0 && static_cast<int64_t>(set[0].lineSize) * 100 >= 200 * mean) {
    for (uint32_t i = 1; i < n; ++i) set[i].origin->sortKey = RDO_MARK_UNVISITED;
    *count = 1;
    return 1;
  }
  // A member is taken back only if some other member is nearer than ten times the larger line size
  // of the two; sizes 12 and 20 need a separation below 200.
  for (uint32_t i = 0; i < n; ++i) set[i].origin->sortKey = RDO_MARK_UNVISITED;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t k = 0; k < n; ++k) {
      if (k == i) continue;
      const int32_t limit = 10 * std::max(set[i].lineSize, set[k].lineSize);
      if (RDO_separation(&set[i], &set[k], vertical ? 1 : 0) < limit) {
        set[i].origin->sortKey = RDO_MARK_TAKEN;
        break;
      }
    }
  }
  // Holds the last kept member, so the rule test skips over those just released for their
  // distance.
  int32_t previous = -1;
  for (uint32_t i = 0; i < n; ++i) {
    if (set[i].origin->sortKey != RDO_MARK_TAKEN) continue;
    if (previous >= 0) {
      int32_t index = -1;
      const RDO_NODE* a = &set[previous];
      const RDO_NODE* b = &set[i];
      // The rule must also be more than twice as long as the longer column: beside heights of 300
      // and 400 it needs over 800. index is read only once a rule has been reported.
      if (RDO_separatorBetween(a, b, vertical ? 1 : 0, &index, 50, RDO_ACROSS_UNION,
                               RDO_ALONG_UNION, ctx) &&
          static_cast<int64_t>(ext(&ctx->separators[index], vertical)) * 100 >
              200 * static_cast<int64_t>(std::max(ext(a, vertical), ext(b, vertical)))) {
        // The whole tail is released, not just this member, because the later ones lie beyond the
        // rule too.
        for (uint32_t r = i; r < n; ++r) set[r].origin->sortKey = RDO_MARK_UNVISITED;
        break;
      }
    }
    previous = static_cast<int32_t>(i);
  }
  uint32_t k = 0;
  // Compacting in place works because k never passes i, so no unread member is overwritten.
  for (uint32_t i = 0; i < n; ++i)
    if (set[i].origin->sortKey == RDO_MARK_TAKEN) set[k++] = set[i];
  if (k == n) return 0;
  // When all members are far apart, none was kept. Keeping the first gives the caller a non-empty
  // set to group and makes its round use up a column.
  if (k == 0) {
    set[0].origin->sortKey = RDO_MARK_TAKEN;
    k = 1;
  }
  *count = k;
  return 1;
}

int32_t makeColumnSets(RDO_NODE* area, RDO_NODE* copies, uint32_t count, bool vertical,
                       RDO_CTX* ctx) {
  if (count == 0) return 0;
  RDO_NODE* set = nullptr;
  if (RDO_takeNodeArray(&set, ctx) != 0) return -1;
  for (uint32_t i = 0; i < count; ++i) copies[i].origin->sortKey = RDO_MARK_UNVISITED;
  if (vertical) RDO_sortNodes(copies, count, RDO_cmpRightDesc, 4, 1, 1, ctx);
  else RDO_sortNodes(copies, count, RDO_cmpTopAsc, 1, 0, 1, ctx);
  int32_t rc = 0;
  uint32_t guard = 0;
  // i stays put after a trimmed set: the trim re-sorts the set and may have released copies[i]
  // itself, which then starts another set. The other released columns lie after i and are still
  // reached. guard bounds the number of rounds.
  for (uint32_t i = 0; i < count && rc == 0;) {
    if (!unvisited(&copies[i]) || ++guard > 4 * count + 4) {
      ++i;
      continue;
    }
    uint32_t n = 0;
    set[n++] = copies[i];
    copies[i].origin->sortKey = RDO_MARK_TAKEN;
    for (uint32_t j = i + 1; j < count; ++j) {
      if (!unvisited(&copies[j])) continue;
      bool all = true;
      for (uint32_t m = 0; m < n && all; ++m)
        all = setAccepts(copies, count, &set[m], &copies[j], vertical, ctx);
      if (!all) continue;
      set[n++] = copies[j];
      copies[j].origin->sortKey = RDO_MARK_TAKEN;
    }
    const int32_t trimmed = trimColumnSet(set, &n, vertical, ctx);
    rc = RDO_groupNodes(area, set, n, RDO_T_COLUMN_SET, ctx);
    if (!trimmed) ++i;
  }
  RDO_releaseNodeArray(set, ctx);
  return rc;
}

// A rule between m and j parting them along the area's lines.
bool separatorsBetween(const RDO_NODE* area, const RDO_NODE* m, const RDO_NODE* j, bool vertical,
                       int32_t p, const RDO_CTX* ctx) {
  for (int32_t i = 0; i < ctx->separatorCount; ++i) {
    const RDO_NODE* s = &ctx->separators[i];
    if (s->cls != (vertical ? RDO_CLS_HSEP : RDO_CLS_VSEP)) continue;
    const int32_t len = ext(s, vertical);
    // Both lengths must be met: in an area 1000 high with p = 80 and columns 500 and 400 high, a
    // vertical rule needs 800 for the area and 750 for the columns.
    if (static_cast<int64_t>(len) * 100 < static_cast<int64_t>(p) * ext(area, vertical)) continue;
    if (static_cast<int64_t>(len) * 100 < 150 * static_cast<int64_t>(std::max(ext(m, vertical), ext(j, vertical))))
      continue;
    if (vertical) {
      // The rule has to lie in the gap between the two boxes, though it may touch their facing
      // edges.
      if (s->y0 < std::min(m->y1, j->y1) || s->y1 > std::max(m->y0, j->y0)) continue;
      if (RDO_overlapAtLeast(s, m, 1, 1, 3) && RDO_overlapAtLeast(s, j, 1, 1, 3)) return true;
    } else {
      if (s->x0 < std::min(m->x1, j->x1) || s->x1 > std::max(m->x0, j->x0)) continue;
      if (RDO_overlapAtLeast(s, m, 0, 1, 3) && RDO_overlapAtLeast(s, j, 0, 1, 3)) return true;
    }
  }
  return false;
}

// Looks along the other axis than separatorsBetween: in a horizontal area, for a region in the y
// gap that covers at least 70 percent of the area's width and shares x range with both. If the
// pair overlaps in y there is no gap, and only a region one pixel high could still match.
bool regionsBetween(const RDO_NODE* area, const RDO_NODE* m, const RDO_NODE* j, bool vertical,
                    const RDO_CTX* ctx) {
  for (int32_t i = 0; i < ctx->regionCount; ++i) {
    const RDO_NODE* r = &ctx->regions[i];
    if (static_cast<int64_t>(ext(r, !vertical)) * 100 < 70 * static_cast<int64_t>(ext(area, !vertical)))
      continue;
    if (!vertical) {
      if (r->y0 < std::min(m->y1, j->y1) || r->y1 > std::max(m->y0, j->y0)) continue;
      if (RDO_overlapAtLeast(r, m, 1, 1, 3) && RDO_overlapAtLeast(r, j, 1, 1, 3)) return true;
    } else {
      if (r->x0 < std::min(m->x1, j->x1) || r->x1 > std::max(m->x0, j->x0)) continue;
      if (RDO_overlapAtLeast(r, m, 0, 1, 3) && RDO_overlapAtLeast(r, j, 0, 1, 3)) return true;
    }
  }
  return false;
}

// Members are copies held in another array, so pointers cannot be compared and the box identifies
// the node. Of equal boxes, the first in sort order wins.
int32_t indexOf(const RDO_NODE* copies, uint32_t count, const RDO_NODE* n) {
  for (uint32_t i = 0; i < count; ++i)
    if (RDO_sameBox(&copies[i], n)) return static_cast<int32_t>(i);
  return -1;
}

// A short rule under a one-line heading that leads into the set below it.
bool separatorPassable(const RDO_NODE* copies, uint32_t count, const RDO_NODE* m,
                       const RDO_NODE* j, const RDO_NODE* s, bool vertical, const RDO_CTX* ctx) {
  const RDO_NODE* upper = m->y0 <= j->y0 ? m : j;
  const RDO_NODE* lower = upper == m ? j : m;
  const int32_t cross = vertical ? 0 : 1, row = vertical ? 1 : 0;
  if (!RDO_isSingleLine(upper, 1)) return false;
  const int64_t limit = vertical ? ctx->rect.height : ctx->image.rowWidth;
  if (static_cast<int64_t>(ext(s, !vertical)) * 100 > 70 * limit) return false;
  if (!RDO_overlapAtLeast(s, upper, cross, 80, 3)) return false;
  const int32_t ui = indexOf(copies, count, upper), li = indexOf(copies, count, lower);
  if (ui < 0 || li < 0) return false;
  auto before = [&](const RDO_NODE* c) { return vertical ? c->x0 > s->x1 : c->y1 < s->y0; };
  // Nothing that overlaps the heading may stand between it and the rule. The scan relies on the
  // sort order and ends at the first copy that is not before the rule.
  for (uint32_t k = static_cast<uint32_t>(ui) + 1; k < count && before(&copies[k]); ++k)
    if (RDO_overlapAtLeast(&copies[k], upper, cross, 1, 3)) return false;
  // The same test from the other side: walking back from the lower set to the rule, no other copy
  // may overlap that set.
  for (int32_t k = li - 1; k >= 0 && !before(&copies[k]); --k)
    if (k != ui && RDO_overlapAtLeast(&copies[k], lower, cross, 1, 3)) return false;
  // Finally the rule must reach over a further set that stands beside the lower one; a rule above
  // a single set still parts.
  for (uint32_t k = static_cast<uint32_t>(li) + 1; k < count; ++k)
    if (RDO_overlapAtLeast(&copies[k], lower, row, 70, 3) &&
        RDO_overlapAtLeast(&copies[k], s, cross, 1, 3))
      return true;
  return false;
}

bool memberAccepts(const RDO_NODE* area, const RDO_NODE* copies, uint32_t count,
                   const RDO_NODE* m, const RDO_NODE* j, const RDO_CTX* ctx) {
  const bool vertical = area->direction == 1;
  // The smaller line size sets the limit for both gaps: sizes 10 and 14 allow 300. Overlapping
  // boxes give a negative gap and pass.
  const int32_t s = kSectionGapLineSizes * std::min(m->lineSize, j->lineSize);
  const RDO_NODE* up = m->y0 <= j->y0 ? m : j;
  const RDO_NODE* left = m->x0 <= j->x0 ? m : j;
  if ((up == m ? j : m)->y0 - up->y1 > s) return false;
  if ((left == m ? j : m)->x0 - left->x1 > s) return false;
  const bool xApart = m->x1 < j->x0 || j->x1 < m->x0;
  const bool yApart = m->y1 < j->y0 || j->y1 < m->y0;
  int32_t index = -1;
  if (vertical ? xApart : yApart) {
    if (RDO_separatorBetween(m, j, vertical ? 0 : 1, &index, 200, RDO_ACROSS_UNION,
                             RDO_ALONG_UNION, ctx) &&
        !separatorPassable(copies, count, m, j, &ctx->separators[index], vertical, ctx))
      return false;
  }
  if (vertical ? yApart : xApart) {
    const int64_t across = vertical ? ext(area, true) : ext(area, false);
    const int64_t page = vertical ? ctx->image.rowWidth : ctx->rect.height;
    // The smaller the area is against the page, the greater the share of it a rule must cover. A
    // horizontal area 300 high on a page 1000 high is at 30 percent, so p is 80 and the rule needs
    // at least 240.
    const int32_t p = across * 100 < 25 * page ? 95 : across * 100 < 50 * page ? 80 : 70;
    if (separatorsBetween(area, m, j, vertical, p, ctx)) return false;
  }
  return !regionsBetween(area, m, j, vertical, ctx);
}

}  // namespace

// Needs copies sorted as makeColumnSets sorts them, because the search only runs forward and takes
// the first hit. Gives -1 if the node is not among the copies or nothing aligned follows it.
int32_t RDO_nextBeyond(const RDO_NODE* copies, uint32_t count, const RDO_NODE* node,
                       int32_t vertical) {
  const int32_t at = indexOf(copies, count, node);
  if (at < 0) return -1;
  for (uint32_t t = static_cast<uint32_t>(at) + 1; t < count; ++t) {
    const RDO_NODE* c = &copies[t];
    const bool beyond = vertical ? c->x1 < node->x0 : c->y0 > node->y1;
    if (beyond && RDO_overlapAtLeast(c, node, vertical ? 0 : 1, 90, 3))
      return static_cast<int32_t>(t);
  }
  return -1;
}

int32_t RDO_buildColumnSets(RDO_NODE* area, RDO_CTX* ctx) {
  RDO_NODE* v = nullptr;
  RDO_NODE* h = nullptr;
  if (RDO_takeNodeArray(&v, ctx) != 0) return -1;
  if (RDO_takeNodeArray(&h, ctx) != 0) {
    RDO_releaseNodeArray(v, ctx);
    return -1;
  }
  uint32_t nv = 0, nh = 0;
  // Both arrays are filled before either grouping pass, so the walk over the child list is over
  // when RDO_groupNodes starts to work on the area.
  for (RDO_NODE* c = area->childFirst; c; c = c->next) {
    if (c->type != RDO_T_COLUMN) continue;
    const bool vertical = c->direction == 1;
    if ((vertical ? nv : nh) >= ctx->arrayCapacity) continue;
    RDO_NODE* to = vertical ? &v[nv++] : &h[nh++];
    RDO_initNode(to);
    RDO_copyNode(c, to);
  }
  int32_t rc = makeColumnSets(area, v, nv, true, ctx);
  if (rc == 0) rc = makeColumnSets(area, h, nh, false, ctx);
  RDO_releaseNodeArray(h, ctx);
  RDO_releaseNodeArray(v, ctx);
  return rc;
}

int32_t RDO_buildSections(RDO_NODE* area, RDO_CTX* ctx) {
  RDO_NODE* copies = nullptr;
  RDO_NODE* section = nullptr;
  if (RDO_takeNodeArray(&copies, ctx) != 0) return -1;
  if (RDO_takeNodeArray(&section, ctx) != 0) {
    RDO_releaseNodeArray(copies, ctx);
    return -1;
  }
  uint32_t count = 0;
  for (RDO_NODE* c = area->childFirst; c && count < ctx->arrayCapacity; c = c->next) {
    if (!RDO_isColumnType(c)) continue;
    RDO_initNode(&copies[count]);
    RDO_copyNode(c, &copies[count]);
    c->sortKey = RDO_MARK_UNVISITED;
    ++count;
  }
  // The area's direction decides the order here, not that of the single columns, since one section
  // may mix both.
  if (area->direction == 1) RDO_sortNodes(copies, count, RDO_cmpRightDesc, 4, 1, 0, ctx);
  else RDO_sortNodes(copies, count, RDO_cmpTopAsc, 1, 0, 0, ctx);
  int32_t rc = 0;
  for (uint32_t i = 0; i < count && rc == 0; ++i) {
    if (!unvisited(&copies[i])) continue;
    uint32_t n = 0;
    section[n++] = copies[i];
    copies[i].origin->sortKey = RDO_MARK_TAKEN;
    // The second pass picks up candidates whose link joined late. If B suits only C, and C suits
    // A, the first pass from A refuses B and takes C; the second then takes B through C.
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t j = i + 1; j < count; ++j) {
        if (!unvisited(&copies[j])) continue;
        for (uint32_t m = 0; m < n; ++m) {
          if (!memberAccepts(area, copies, count, &section[m], &copies[j], ctx)) continue;
          section[n++] = copies[j];
          copies[j].origin->sortKey = RDO_MARK_TAKEN;
          break;
        }
      }
    }
    rc = RDO_groupNodes(area, section, n, RDO_T_SECTION, ctx);
  }
  RDO_releaseNodeArray(section, ctx);
  RDO_releaseNodeArray(copies, ctx);
  return rc;
}
