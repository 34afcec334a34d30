// layout/text/linerevise.cpp: the steps after the lines have grown. A line whose neighbours in
// other lines mostly run the other way is dissolved (unless it is clearly elongated), and its
// members, turned, join the aligned line beside them or go back to the loose list. Lines are
// extended at both ends by neighbours of about their thickness lying within their band. A line
// of solid, equal, closely spaced dots that is long and thin becomes a dotted rule. Loose
// objects inside a line's box join it; the others take the direction of the lines around them.
//
// Exported: TLN_reviseLines, TLN_extendLineEnds, TLN_moveDottedRules, TLN_attachStrays.
#include <algorithm>
#include <initializer_list>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/text/textlines.h"

namespace {

// A line that has absorbed another group is extended again at once. This bounds the repeats for
// one line at eight, so it gets nine rounds at most before the walk moves on.
inline constexpr uint32_t MAX_REVISITS = 8;


bool isLineGroup(const DA_OBJ* o) {
  return o && o->kind == DA_KIND_GROUP && o->list == DA_LIST_LINES;
}

DA_OBJ* lineOf(const DA_OBJ* o) { return o && isLineGroup(o->parent) ? o->parent : nullptr; }

// Both sums are held in 32 bits and stop at the top value instead of wrapping. A wrapped sum would
// come out small and let a loosely set line pass the tests of TLN_moveDottedRules.
void addGap(DA_OBJ* group, int64_t g, int64_t o) {
  DA_GROUP* gg = static_cast<DA_GROUP*>(group);
  gg->gapSqSum = uint32_t(std::min<int64_t>(0xFFFFFFFF, int64_t{gg->gapSqSum} + g));
  gg->offsetSqSum = uint32_t(std::min<int64_t>(0xFFFFFFFF, int64_t{gg->offsetSqSum} + o));
}

// Ascending (y1, x1, x0, y0): a comes after b.
bool comesAfter(const DA_OBJ* a, const DA_OBJ* b) {
  const DA_BOX16 &p = a->box, &q = b->box;
  if (p.y1 != q.y1) return p.y1 > q.y1;
  if (p.x1 != q.x1) return p.x1 > q.x1;
  if (p.x0 != q.x0) return p.x0 > q.x0;
  return p.y0 > q.y0;
}

// Puts m back at its sorted place by walking from the tail, past the objects that come after it.
// When m precedes them all, `after` ends as null.
void returnLoose(DA_CTX* ctx, DA_AREA* area, DA_OBJ* m) {
  m->parent = nullptr;
  DA_OBJ* after = area->loose.last;
  uint64_t cap = OBJ_walkCap(ctx);
  while (after && cap-- && comesAfter(after, m)) after = after->prevSibling;
  OBU_fileAfter(area, DA_LIST_LOOSE, after, m);
}

// Step 1 to 3 of the revision: does G run against the lines around it?
bool runsAgainst(DA_CTX* ctx, const DA_OBJ* G) {
  const bool h = G->direction == DA_DIR_H;
  const int64_t lim2 = ctx->sizes.alignLimit2;
  uint32_t nH = 0, nV = 0, aligned = 0;
  // Counts are taken per member and side, so a neighbour that touches two members counts twice.
  // Neighbours outside lines and those in G itself are ignored.
  for (const DA_OBJ* M = G->firstChild; M; M = M->nextSibling) {
    for (int32_t side = DA_SIDE_LEFT; side <= DA_SIDE_DOWN; ++side) {
      const DA_OBJ* N = OBJ_neighbour(M, side);
      const DA_OBJ* NG = N ? lineOf(N) : nullptr;
      if (!NG || NG == G) continue;
      nH += N->direction == DA_DIR_H;
      nV += N->direction == DA_DIR_V;
      const bool across = h ? side == DA_SIDE_UP || side == DA_SIDE_DOWN
                            : side == DA_SIDE_LEFT || side == DA_SIDE_RIGHT;
      if (!across) continue;
      auto fits = [&](int32_t a0, int32_t a1) {
        return h ? OBJ_sq(N->box.x0 - a0) + OBJ_sq(N->box.x1 - a1) <= lim2
                 : OBJ_sq(N->box.y0 - a0) + OBJ_sq(N->box.y1 - a1) <= lim2;
      };
      // Both ends of the neighbour must agree with those of the member or of the whole line, as in
      // a column of entries stacked over each other. The limit applies to the sum of the two
      // squared differences.
      if (h ? fits(M->box.x0, M->box.x1) || fits(G->box.x0, G->box.x1)
            : fits(M->box.y0, M->box.y1) || fits(G->box.y0, G->box.y1))
        ++aligned;
    }
  }
  const int64_t w = G->width, ht = G->height, u = ctx->sizes.unitSmall;
  // A line is elongated at a ratio of 10 to 1, or at 5 to 1 when its short side also exceeds
  // unitSmall. A box of 100 by 10 passes outright, while one of 60 by 10 passes only if unitSmall
  // is below 10.
  const bool elongated = w >= 10 * ht || ht >= 10 * w ||
                         ((w >= 5 * ht || ht >= 5 * w) && std::min(w, ht) > u);
  const uint32_t own = h ? nH : nV, other = h ? nV : nH;
  // A tie keeps the line, and so does having no neighbours in other lines, where both counts are
  // 0.
  if (own >= other) return false;
  if (!elongated) return true;
  const uint32_t members = static_cast<const DA_GROUP*>(G)->memberCount;
  // An elongated line goes only on strong evidence: no neighbour runs its way, at least two run
  // the other way, and the aligned count reaches half the members, rounded up. With 5 members that
  // means 3.
  return own == 0 && other >= 2 && aligned >= (members + 1) / 2;
}

// Steps 5 to 7: the turned members join the aligned line beside them (left and right for the
// turned-horizontal ones, up and down for the others); the rest go back to the loose list.
void reattach(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* chain, bool horizontal) {
  const int64_t al = ctx->sizes.alignLimit, lim2 = ctx->sizes.alignLimit2;
  for (DA_OBJ* M = chain->first; M;) {
    DA_OBJ* next = M->nextSibling;
    DA_OBJ* n1 = horizontal ? M->left : M->up;
    DA_OBJ* n2 = horizontal ? M->right : M->down;
    // Each side has a pair of relation bits, and groupOn wants both of them set before it accepts
    // the neighbour on that side.
    const uint8_t b1 = horizontal ? 0x03 : 0x30, b2 = horizontal ? 0x0C : 0xC0;
    const uint8_t against = horizontal ? DA_DIR_V : DA_DIR_H;
    auto groupOn = [&](DA_OBJ* n, uint8_t bits) -> DA_OBJ* {
      if (!n || (M->relation & bits) != bits || n->direction == against) return nullptr;
      DA_OBJ* g = lineOf(n);
      if (!g) return nullptr;
      // The line must cover M's extent across the running direction, with a slack of alignLimit at
      // each edge.
      const bool holds = horizontal ? g->box.y0 <= M->box.y0 + al && g->box.y1 >= M->box.y1 - al
                                    : g->box.x0 <= M->box.x0 + al && g->box.x1 >= M->box.x1 - al;
      return holds ? g : nullptr;
    };
    DA_OBJ* G1 = groupOn(n1, b1);
    DA_OBJ* G2 = groupOn(n2, b2);
    // M stays on the chain here; the second loop sends what is left to the loose list.
    if (!G1 && !G2) {
      M = next;
      continue;
    }
    const DA_BOX16& m = M->box;
    // Gaps and offsets are measured before any merge or append, while the boxes of G1 and G2 are
    // still those M was compared with.
    const int64_t gap1 = G1 ? OBJ_sq(horizontal ? m.x0 - G1->box.x1 : m.y0 - G1->box.y1) : 0;
    const int64_t off1 = G1 ? (horizontal ? OBJ_sq(m.y0 - G1->box.y0) + OBJ_sq(m.y1 - G1->box.y1)
                                          : OBJ_sq(m.x0 - G1->box.x0) + OBJ_sq(m.x1 - G1->box.x1))
                            : 0;
    const int64_t gap2 = G2 ? OBJ_sq(horizontal ? m.x1 - G2->box.x0 : m.y1 - G2->box.y0) : 0;
    const int64_t off2 = G2 ? (horizontal ? OBJ_sq(m.y0 - G2->box.y0) + OBJ_sq(m.y1 - G2->box.y1)
                                          : OBJ_sq(m.x0 - G2->box.x0) + OBJ_sq(m.x1 - G2->box.x1))
                            : 0;
    DA_OBJ* target = G1 ? G1 : G2;
    if (G1 && G2 && G1 != G2) {
      // M can bridge its two lines into one, but only when both pairs of edges across the
      // direction differ by less than the limit, each edge tested by itself.
      const bool close =
          horizontal ? OBJ_sq(G1->box.y0 - G2->box.y0) < lim2 && OBJ_sq(G1->box.y1 - G2->box.y1) < lim2
                     : OBJ_sq(G1->box.x0 - G2->box.x0) < lim2 && OBJ_sq(G1->box.x1 - G2->box.x1) < lim2;
      if (close) TLN_mergeGroups(ctx, area, G1, G2);
    }
    // The chain and a line's member list use the same sibling links, so M has to leave the chain
    // before it is appended.
    OBJ_unlinkFrom(&chain->first, &chain->last, M);
    M->nextSibling = M->prevSibling = nullptr;
    M->direction = target->direction;
    TLN_appendToLine(area, target, M);
    addGap(target, gap1 + gap2, off1 + off2);
    M = next;
  }
  for (DA_OBJ* M = chain->first; M;) {
    DA_OBJ* next = M->nextSibling;
    M->nextSibling = M->prevSibling = nullptr;
    returnLoose(ctx, area, M);
    M = next;
  }
  *chain = DA_OBJLIST{};
}

// One end of a line group extended; true when another group was merged in.
bool extendEnd(DA_CTX* ctx, DA_AREA* area, DA_OBJ* G, bool afterEnd) {
  const bool h = G->direction == DA_DIR_H;
  DA_OBJ* end = nullptr;
  // Finds the member that reaches the line's outer edge; when several do, the last in the member
  // list is taken.
  for (DA_OBJ* m = G->firstChild; m; m = m->nextSibling) {
    const bool at = afterEnd ? (h ? m->box.x1 == G->box.x1 : m->box.y1 == G->box.y1)
                             : (h ? m->box.x0 == G->box.x0 : m->box.y0 == G->box.y0);
    if (at) end = m;
  }
  uint64_t cap = OBJ_walkCap(ctx);
  while (end && cap--) {
    DA_OBJ* K = afterEnd ? (h ? end->right : end->down) : (h ? end->left : end->up);
    if (!K || (K->cls != DA_CLASS_TEXT && K->cls != DA_CLASS_NOISE)) return false;
    DA_OBJ* H = lineOf(K);
    DA_OBJ* T = H ? H : K;
    if (T == G) return false;
    // G's box and thickness are read again on each pass, because the pass before may have added a
    // member.
    const int64_t t = h ? G->height : G->width;
    const DA_BOX16 &g = G->box, &b = T->box;
    const int64_t g0 = h ? g.y0 : g.x0, g1 = h ? g.y1 : g.x1, b0 = h ? b.y0 : b.x0,
                  b1 = h ? b.y1 : b.x1;
    const int64_t tt = h ? T->height : T->width;
    // The product is positive only when the bands are disjoint: 10..20 against 25..30 gives
    // (10-30)*(20-25) = 100. The other limits allow a thickness of 1.25 times the line's and an
    // overhang of a third on either side. For t = 30 that is at most 37 thick and 10 over.
    if ((g0 - b1) * (g1 - b0) > 0 || 8 * tt > 10 * t || b1 > g1 + t / 3 || b0 < g0 - t / 3) return false;
    // A group of more than four members that is under half as thick is likely a line of its own,
    // so it is not swallowed.
    if (H && static_cast<const DA_GROUP*>(H)->memberCount > 4 && 2 * tt < t) return false;
    const DA_BOX16& k = K->box;
    const DA_BOX16& e = end->box;
    const int64_t gap = afterEnd ? (h ? k.x0 - e.x1 : k.y0 - e.y1) : (h ? e.x0 - k.x1 : e.y0 - k.y1);
    const int64_t off = h ? OBJ_sq(k.y0 - e.y0) + OBJ_sq(k.y1 - e.y1)
                          : OBJ_sq(k.x0 - e.x0) + OBJ_sq(k.x1 - e.x1);
    if (!H) {
      K->direction = G->direction;
      TLN_appendToLine(area, G, K);
      addGap(G, OBJ_sq(gap), off);
      end = K;
      continue;
    }
    // H's members are turned before the merge so that they agree with the direction of the line
    // they enter.
    if (H->direction != G->direction) {
      H->direction = G->direction;
      for (DA_OBJ* m = H->firstChild; m; m = m->nextSibling) m->direction = G->direction;
    }
    TLN_mergeGroups(ctx, area, G, H);
    addGap(G, OBJ_sq(gap), off);
    // The end member is no longer known after a merge, so control goes back to TLN_extendLineEnds,
    // which starts this line over.
    return true;
  }
  return false;
}

// The member test of a dotted rule: solid equal dots without holes.
bool dotsAlike(DA_CTX* ctx, const DA_OBJ* G, bool byHeight) {
  const DA_GROUP* g = static_cast<const DA_GROUP*>(G);
  // Divides by memberCount, so the caller must have ruled out an empty group.
  const int64_t mean = (byHeight ? g->heightSum : g->widthSum) / g->memberCount;
  const int64_t u = ctx->sizes.unitSmall;
  for (const DA_OBJ* m = G->firstChild; m; m = m->nextSibling) {
    const DA_REGION* r = OBJ_leaf(m);
    if (!r) return false;
    const int64_t size = byHeight ? m->height : m->width;
    if (OBJ_sq(size - mean) > ctx->sizes.sizeDevLimit2) return false;
    if (r->innerCount || r->speckCount) return false;
    // Dots of at least unitSmall must be 70 percent filled: a 10 by 10 dot passes with 70 pixels
    // and fails with 69. Smaller dots skip this test.
    if (size >= u && uint64_t{r->ownPixels} * 10 < uint64_t{m->width} * m->height * 7) return false;
  }
  return true;
}

}  // namespace

void TLN_reviseLines(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return;
  DA_OBJLIST turnedV{}, turnedH{};
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* G = area->lines.first; G && cap--;) {
    DA_OBJ* next = G->nextSibling;
    OBJ_setDims(G);
    // Only a line with exactly one of the two direction bits is judged; with both or neither there
    // is nothing to run against.
    const uint8_t d = G->direction & (DA_DIR_H | DA_DIR_V);
    if (G->kind == DA_KIND_GROUP && (d == DA_DIR_H || d == DA_DIR_V) && runsAgainst(ctx, G)) {
      // The chains are named for the new direction, so members of a horizontal line go to turnedV.
      DA_OBJLIST* into = d == DA_DIR_H ? &turnedV : &turnedH;
      for (DA_OBJ* m = G->firstChild; m;) {
        DA_OBJ* nm = m->nextSibling;
        GRP_unlinkChild(G, m);
        m->direction = d == DA_DIR_H ? DA_DIR_V : DA_DIR_H;
        OBJ_linkAfter(&into->first, &into->last, into->last, m);
        m = nm;
      }
      OBU_areaUnlink(area, G);
      GRP_clearSums(G);
      GRP_releaseRecord(ctx, G);
    }
    G = next;
  }
  // Reattaching waits until every line has been judged, so no line grows while others are still
  // being tested. The second call sees the lines as the first one left them.
  reattach(ctx, area, &turnedH, true);
  reattach(ctx, area, &turnedV, false);
}

void TLN_extendLineEnds(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return;
  uint64_t cap = OBJ_walkCap(ctx);
  uint32_t revisits = 0;
  for (DA_OBJ* G = area->lines.first; G && cap--;) {
    bool merged = extendEnd(ctx, area, G, true);
    // The call stands before the `||` so that the start of the line is tried even when its end has
    // already merged.
    merged = extendEnd(ctx, area, G, false) || merged;
    if (merged && revisits++ < MAX_REVISITS) continue;
    revisits = 0;
    // The successor is read only now, since a merge may have taken the following line out of the
    // list.
    G = G->nextSibling;
  }
}

void TLN_moveDottedRules(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* horizontalRules,
                         DA_OBJLIST* verticalRules) {
  if (!ctx || !area || !area->charStat || !horizontalRules || !verticalRules) return;
  const int64_t u = ctx->sizes.unitSmall, large = ctx->sizes.unitLarge;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* G = area->lines.first; G && cap--;) {
    DA_OBJ* next = G->nextSibling;
    const DA_GROUP* g = OBJ_group(G);
    const int64_t c = g ? g->memberCount : 0;
    // The mean squared offset per member must stay below gapLimit, which demands a straight row.
    // Testing c first also keeps the division below from meeting zero.
    if (!c || G->kind != DA_KIND_GROUP || int64_t{g->offsetSqSum} >= c * int64_t{ctx->sizes.gapLimit}) {
      G = next;
      continue;
    }
    const int64_t w = G->width, h = G->height, gaps = g->gapSqSum / c;
    uint8_t cls = 0;
    // The rule must be thin, longer than unitLarge and over ten times as long as thick: at h = 12,
    // w must be at least 121.
    if (h <= 2 * u && w > large && w > 10 * h && gaps < 2 * w * w) {
      if (dotsAlike(ctx, G, true)) cls = DA_CLASS_HRULE;
    } else if (w <= 2 * u && h > large && h > 10 * w && gaps < 2 * h * h) {
      if (dotsAlike(ctx, G, false)) cls = DA_CLASS_VRULE;
    }
    if (cls) {
      // The group leaves the lines before it is filed under the rules, as a record can sit in only
      // one list through its sibling links.
      OBU_areaUnlink(area, G);
      OBU_setClassDeep(ctx, G, cls);
      OBU_fileIn(area, cls == DA_CLASS_HRULE ? DA_LIST_HRULES : DA_LIST_VRULES, G);
    }
    G = next;
  }
}

void TLN_attachStrays(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* S = area->loose.first; S && cap--;) {
    DA_OBJ* next = S->nextSibling;
    DA_OBJ* host = nullptr;
    // The first side whose line encloses S wins, in the order left, up, right, down.
    for (int32_t side : {DA_SIDE_LEFT, DA_SIDE_UP, DA_SIDE_RIGHT, DA_SIDE_DOWN}) {
      DA_OBJ* G = lineOf(OBJ_neighbour(S, side));
      if (G && OBJ_boxWithin(S->box, G->box)) {
        host = G;
        break;
      }
    }
    if (host) {
      OBU_areaUnlink(area, S);
      S->direction = host->direction;
      // The class is read before the append and written after it, so S ends with the class the
      // line had before S joined.
      const uint8_t cls = host->cls;
      TLN_appendToLine(area, host, S);
      S->cls = cls;
      S = next;
      continue;
    }
    uint32_t n = 0, nH = 0, nV = 0;
    for (int32_t side : {DA_SIDE_LEFT, DA_SIDE_RIGHT, DA_SIDE_UP, DA_SIDE_DOWN}) {
      const DA_OBJ* N = OBJ_neighbour(S, side);
      if (!N || !lineOf(N)) continue;
      ++n;
      nH += N->direction == DA_DIR_H;
      nV += N->direction == DA_DIR_V;
    }
    // The neighbours in lines must be unanimous: three vertical and one horizontal leave S as it
    // was, and so does having none. S stays loose either way.
    if (n && nV == n) S->direction = DA_DIR_V;
    else if (n && nH == n) S->direction = DA_DIR_H;
    S = next;
  }
}
