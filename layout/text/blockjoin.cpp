// layout/text/blockjoin.cpp: joining lines and blocks. A group filed into a block goes whole
// into a line that holds it (its box inside the line's, or its across range within a quarter
// of the line's thickness and not two mean thicknesses away along), else its members go to the
// groups that already hold them, else it becomes a new line. A block lying inside a long line
// group is swallowed by it; a group written the other way is re-filed member by member.
#include "layout/text/blockjoin.h"

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"

namespace {

// Zero means that no direction is settled yet; TBK_mergeLines and swallowBlock then pick one from
// the record's shape.
uint8_t dirOf(const DA_OBJ* o) { return o->direction & (DA_DIR_H | DA_DIR_V); }

// One factor is widened first, so the product is formed in 64 bits.
uint64_t areaOf(const DA_OBJ* o) { return uint64_t{o->width} * o->height; }

// Gives an object and (for a composite) its children a direction.
void turnWithMembers(DA_OBJ* o, uint8_t d) {
  o->direction = d;
  for (DA_OBJ* c = o->firstChild; c && OBJ_isComposite(o); c = c->nextSibling) {
    c->direction = d;
    if (OBJ_isComposite(c)) TBR_propagateDirection(c);
  }
}

// The direction d matters only for a record without a stored body box; a stored one is returned as
// it stands.
DA_BODYBOX bodyOfLine(DA_OBJ* l, uint8_t d) {
  if (DA_BODYBOX* b = OBJ_body(l)) return *b;
  return TBR_bodyOf(l->box, d);
}

// An emptied record: freed, or (release 0) marked merged away in its area list.
void retire(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o, DA_OBJ* block, int32_t release) {
  if (release) {
    o->parent = nullptr;
    GRP_releaseRecord(ctx, o);
    return;
  }
  // The record stays alive here: it is filed in the area without a parent, and only then flagged
  // and pointed at the block that took its content.
  o->parent = nullptr;
  OBU_areaAppend(area, o);
  o->flags |= DA_FLAG_MERGED;
  o->parent = block;
}


// Step 2 of TBK_fileGroupInBlock: does line Ln take G?
bool lineTakes(DA_OBJ* ln, const DA_BODYBOX& lb, const DA_OBJ* g, const DA_BODYBOX& gb,
               int64_t T) {
  // A group wholly inside the line's box is taken at once, without the thickness and distance
  // tests below.
  if (OBJ_boxWithin(g->box, ln->box)) return true;
  const int64_t t = int64_t{lb.acrossEnd} - lb.acrossStart + 1;
  const int64_t c0 = gb.acrossStart, c1 = gb.acrossEnd, a0 = gb.alongStart, a1 = gb.alongEnd;
  const bool acrossOverlap = c0 <= lb.acrossEnd && lb.acrossStart <= c1;
  // The group must be thinner than 1.25 line thicknesses: with t = 20 an extent of 24 passes (192
  // < 200) and 25 does not.
  if (!(8 * (c1 - c0 + 1) < 10 * t) || !acrossOverlap) return false;
  const bool alongOverlap = a0 <= lb.alongEnd && lb.alongStart <= a1;
  // Refused when both end distances reach 2T and the along ranges are apart. With T = 10, a group
  // starting 15 past the line's end stays in (225 < 400), one starting 20 past it is out. T = 0
  // leaves only groups that overlap along.
  if (OBJ_sq(a1 - lb.alongStart) >= 4 * T * T && OBJ_sq(a0 - lb.alongEnd) >= 4 * T * T &&
      !alongOverlap)
    return false;
  // With t = 20 and a line across 100..119, the group must lie within 95..124.
  return int64_t{lb.acrossStart} - t / 4 <= c0 && c1 <= int64_t{lb.acrossEnd} + t / 4;
}

}  // namespace

void TBK_addGroupToLine(DA_TEXTBLOCK* b, DA_OBJ* ln, DA_OBJ* g) {
  // The line's old size leaves the block's sums before the line grows, and its new size is added
  // at the end; the clamp keeps the unsigned sums from wrapping below zero.
  b->widthSum -= b->widthSum >= ln->width ? ln->width : b->widthSum;
  b->heightSum -= b->heightSum >= ln->height ? ln->height : b->heightSum;
  GRP_appendChild(ln, g);
  if (DA_GROUP* lg = OBJ_group(ln)) {
    lg->memberCount += 1;
    lg->widthSum += g->width;
    lg->heightSum += g->height;
  }
  if (ln->kind == DA_KIND_TEXTLINE)
    static_cast<DA_TEXTLINE*>(ln)->bodyBox = TBR_bodyOf(ln->box, ln->direction);
  const uint16_t key = TBR_lineKey(ln, b->direction);
  DA_OBJ* after = ln;
  // The line only ever moves towards the end of the chain. With keys 40, 60, 80, a first line
  // whose key becomes 70 goes between 60 and 80; an equal key does not move it.
  while (after->nextSibling && TBR_lineKey(after->nextSibling, b->direction) < key)
    after = after->nextSibling;
  if (after != ln) {
    OBJ_unlinkFrom(&b->firstChild, &b->lastChild, ln);
    OBJ_linkAfter(&b->firstChild, &b->lastChild, after, ln);
  }
  OBJ_setDims(ln);
  b->widthSum += ln->width;
  b->heightSum += ln->height;
  OBJ_growBox(&b->box, ln->box);
  TBR_setBlockShape(b);
  OBJ_setDims(b);
}

namespace {

// Step 4: members of G lying inside a group of one of B's lines go to that group.
bool spreadMembers(DA_CTX* ctx, DA_OBJ* b, DA_OBJ* g) {
  bool moved = false;
  for (DA_OBJ* m = g->firstChild; m;) {
    // Taken before the member can be unlinked, as its sibling links change when it joins another
    // group.
    DA_OBJ* next = m->nextSibling;
    DA_OBJ* home = nullptr;
    if (OBJ_boxesMeet(m->box, b->box)) {
      for (DA_OBJ* ln = b->firstChild; ln && !home; ln = ln->nextSibling) {
        if (!OBJ_boxWithin(m->box, ln->box)) continue;
        for (DA_OBJ* h = ln->firstChild; h && !home; h = h->nextSibling)
          if (h != g && OBJ_isComposite(h) && OBJ_boxWithin(m->box, h->box)) home = h;
        break;  // the first line holding the member decides
      }
    }
    if (home) {
      GRP_unlinkChild(g, m);
      GRP_addMember(ctx, home, m);
      moved = true;
    }
    m = next;
  }
  return moved;
}

}  // namespace

void TBK_mergeLines(DA_CTX* ctx, DA_OBJ* L, DA_OBJ* M) {
  if (!ctx || !L || !M || L == M) return;
  // Size decides only whose direction wins, with a tie going to L; the children of M go to L in
  // either case.
  DA_OBJ* larger = areaOf(M) > areaOf(L) ? M : L;
  DA_OBJ* smaller = larger == M ? L : M;
  uint8_t d = dirOf(larger);
  if (!d) {
    d = dirOf(smaller);
    if (!d) d = larger->width < larger->height ? DA_DIR_V : DA_DIR_H;
    larger->direction = d;
    if (larger->firstChild) larger->firstChild->direction = d;
  }
  turnWithMembers(smaller, d);
  GRP_absorbChildren(L, M);
  M->parent = nullptr;
  GRP_releaseRecord(ctx, M);
}

int32_t TBK_moveBlockLines(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* D) {
  if (!ctx || !B || !D || B == D) return 1;
  // One step budget covers lines and groups together, so a damaged chain cannot keep the walk
  // running.
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* l = D->firstChild; l && cap--;) {
    DA_OBJ* nextLine = l->nextSibling;
    GRP_unlinkChild(D, l);
    // Lines written the same way move whole; otherwise each group is taken apart and its members
    // are filed singly in B's direction.
    if (B->direction == D->direction) {
      TBR_insertLine(B, l);
      l = nextLine;
      continue;
    }
    for (DA_OBJ* g = l->firstChild; g && cap--;) {
      DA_OBJ* nextGroup = g->nextSibling;
      GRP_unlinkChild(l, g);
      const int32_t rc = TBK_reinsertLineMembers(ctx, B, g);
      if (rc != 1) return rc;
      GRP_releaseRecord(ctx, g);
      g = nextGroup;
    }
    GRP_releaseRecord(ctx, l);
    l = nextLine;
  }
  // D ends without lines, but its record is left to the caller, as BCT_splitBlockAtObject does
  // when it releases Y.
  GRP_clearSums(D);
  return 1;
}

int32_t TBK_reinsertLineMembers(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* G) {
  if (!ctx || !B || !G) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* m = G->firstChild; m && cap--;) {
    DA_OBJ* next = m->nextSibling;
    GRP_unlinkChild(G, m);
    // Each member travels in a group of its own, already turned to B's direction, so it can land
    // in a different line from its neighbours.
    DA_GROUP* w = TBR_newGroup(ctx, m, B->direction);
    if (!w) return -6;
    const int32_t rc = TBK_fileGroupInBlock(ctx, B, w);
    if (rc != 1) return rc;
    // A wrapper is spare only when its member went into an existing group; one that joined or
    // became a line still holds the member and must live on.
    if (!w->firstChild && !w->parent) GRP_releaseRecord(ctx, w);
    m = next;
  }
  GRP_clearSums(G);
  return 1;
}

int32_t TBK_fileGroupInBlock(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* G) {
  if (!ctx || !B || !G || B->kind != DA_KIND_TEXTBLOCK) return 1;
  DA_TEXTBLOCK* b = static_cast<DA_TEXTBLOCK*>(B);
  DA_GROUP* g = OBJ_group(G);
  if (!g) return 1;
  // A single member has no reading order to lose, so it is simply turned; larger groups are
  // re-filed by TBK_joinBlockAndLine instead.
  if (g->memberCount == 1 && g->direction != b->direction) turnWithMembers(G, b->direction);
  const int64_t T = b->memberCount ? b->thicknessSum / b->memberCount : 0;
  const DA_BODYBOX gb = TBR_bodyOf(G->box, b->direction);
  // Searched from the back, relying on the lines' ascending across order: once a line ends before
  // the group starts, the earlier ones are not tried.
  for (DA_OBJ* ln = b->lastChild; ln; ln = ln->prevSibling) {
    const DA_BODYBOX lb = bodyOfLine(ln, b->direction);
    if (lb.acrossEnd < gb.acrossStart) break;
    if (ln == G || !lineTakes(ln, lb, G, gb, T)) continue;
    TBK_addGroupToLine(b, ln, G);
    return 1;
  }
  // Some members may have left, so G is recomputed before the rest becomes a line. If none remain,
  // G comes back empty and the caller disposes of it.
  if (spreadMembers(ctx, B, G)) {
    TBR_recomputeGroup(ctx, G);
    if (!G->firstChild) return 1;
  }
  DA_TEXTLINE* nl = TBR_newLine(ctx, G);
  if (!nl) return -6;
  TBR_insertLine(B, nl);
  return 1;
}

// Step 1 of TBK_joinBlockAndLine: a small block inside the box of a long line group.
static int32_t swallowBlock(DA_CTX* ctx, DA_AREA* area, DA_TEXTBLOCK* b, DA_OBJ* G,
                            int32_t release) {
  if (!dirOf(G)) {
    G->direction = G->width > G->height ? DA_DIR_H : DA_DIR_V;
    if (G->firstChild) G->firstChild->direction = G->direction;
  }
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* l = b->firstChild; l && cap--;) {
    DA_OBJ* nextLine = l->nextSibling;
    for (DA_OBJ* h = l->firstChild; h && cap--;) {
      DA_OBJ* nextGroup = h->nextSibling;
      GRP_unlinkChild(l, h);
      if (!OBJ_isComposite(h)) {
        GRP_appendChild(G, h);
        if (DA_GROUP* gg = OBJ_group(G)) {
          gg->memberCount += 1;
          gg->widthSum += h->width;
          gg->heightSum += h->height;
        }
      } else {
        // Turned before the absorption, while the members can still be reached through h.
        if (b->direction != G->direction) turnWithMembers(h, G->direction);
        GRP_absorbChildren(G, h);
        h->direction = G->direction;
        retire(ctx, area, h, b, release);
      }
      h = nextGroup;
    }
    l->parent = nullptr;
    l->nextSibling = l->prevSibling = nullptr;
    GRP_releaseRecord(ctx, l);
    l = nextLine;
  }
  // The old lines were released without being unlinked from the block, so its chain ends are reset
  // before G's new line goes in.
  b->firstChild = b->lastChild = nullptr;
  DA_TEXTLINE* nl = TBR_newLine(ctx, G);
  if (!nl) return -6;
  nl->parent = b;
  // The block keeps its record but takes its box, direction and sums from the one new line,
  // growing to the full extent of G.
  b->box = nl->box;
  b->direction = nl->direction;
  OBJ_setDims(b);
  b->memberCount = 1;
  b->widthSum = nl->width;
  b->heightSum = nl->height;
  b->gapSqSum = b->offsetSqSum = 0;
  nl->nextSibling = nl->prevSibling = nullptr;
  b->firstChild = b->lastChild = nl;
  b->bodyBox = nl->bodyBox;
  b->thicknessSum = nl->thickness;
  b->pitch = 0;
  b->generation = 0;
  return 1;
}

int32_t TBK_joinBlockAndLine(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* G, int32_t release) {
  if (!ctx || !B || !G || B->kind != DA_KIND_TEXTBLOCK || !OBJ_group(G)) return 1;
  DA_TEXTBLOCK* b = static_cast<DA_TEXTBLOCK*>(B);
  // The block must cover less than a hundredth of G's area: 30 by 30 inside 1000 by 100 qualifies
  // (90000 < 100000), 32 by 32 does not (102400).
  if (areaOf(B) * 100 < areaOf(G) && OBJ_boxWithin(B->box, G->box))
    return swallowBlock(ctx, area, b, G, release);
  if (G->direction != B->direction && static_cast<DA_GROUP*>(G)->memberCount > 1) {
    const int32_t rc = TBK_reinsertLineMembers(ctx, B, G);
    if (rc != 1) return rc;
    G->direction = B->direction;
    retire(ctx, area, G, B, release);
    return 1;
  }
  const int32_t rc = TBK_fileGroupInBlock(ctx, B, G);
  if (rc != 1) return rc;
  // G is retired only if every member found a home in another group; otherwise it is now part of
  // the block's lines.
  if (!G->firstChild) retire(ctx, area, G, B, release);
  return 1;
}
