// layout/text/blockcut.cpp: text blocks cut around an obstacle K. The lines beside K set the
// limits of the search; the across profile (the lines' extents across the writing direction)
// gives the free bands between lines before and after K, and when the gap before K is taken by
// touching lines the search goes on backwards as far as the gaps beside K stay open. Only when
// no across band exists is the block cut along, at a free position of the along profile, where
// the lines over K count by their members (word gaps) and the others whole; lines reaching out
// of the along band are split there first.
#include "layout/text/blockcut.h"

#include <algorithm>
#include <initializer_list>

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/text/blockjoin.h"
#include "layout/text/inktests.h"
#include "layout/text/occupancy.h"
#include "layout/text/piecechain.h"

namespace {

DA_BODYBOX bodyOf(const DA_OBJ* o, uint8_t d) { return TBR_bodyOf(o->box, d); }

bool acrossMeet(const DA_BODYBOX& a, const DA_BODYBOX& k) {
  return a.acrossStart <= k.acrossEnd && k.acrossStart <= a.acrossEnd;
}
bool alongMeet(const DA_BODYBOX& a, const DA_BODYBOX& k) {
  return a.alongStart <= k.alongEnd && k.alongStart <= a.alongEnd;
}

// Along extents of a line's members (a line holds groups, a group leaves).
template <class Fn>
void eachMember(const DA_OBJ* line, Fn fn) {
  for (const DA_OBJ* g = line->firstChild; g; g = g->nextSibling) {
    if (!OBJ_isComposite(g)) {
      fn(g);
      continue;
    }
    for (const DA_OBJ* m = g->firstChild; m; m = m->nextSibling) fn(m);
  }
}

struct Limits {
  int32_t alongLo, alongHi, acrossLo, acrossHi;
};

Limits limitsOf(const DA_OBJ* B, const DA_BODYBOX& bb, const DA_BODYBOX& K, uint8_t d) {
  Limits l{bb.alongStart - 1, bb.alongEnd + 1, bb.acrossStart - 1, bb.acrossEnd + 1};
  for (const DA_OBJ* ln = B->firstChild; ln; ln = ln->nextSibling) {
    const DA_BODYBOX lb = bodyOf(ln, d);
    if (acrossMeet(lb, K)) {
      if (lb.alongEnd < K.alongStart) l.alongLo = std::max<int32_t>(l.alongLo, lb.alongEnd);
      if (lb.alongStart > K.alongEnd) l.alongHi = std::min<int32_t>(l.alongHi, lb.alongStart);
      if (lb.alongEnd > K.alongEnd && lb.alongStart < K.alongStart)
        l.alongLo = K.alongStart, l.alongHi = K.alongEnd;
    }
    if (alongMeet(lb, K)) {
      if (lb.acrossEnd < K.acrossStart) l.acrossLo = std::max<int32_t>(l.acrossLo, lb.acrossEnd);
      if (lb.acrossStart > K.acrossEnd) l.acrossHi = std::min<int32_t>(l.acrossHi, lb.acrossStart);
      if (lb.acrossEnd > K.acrossEnd && lb.acrossStart < K.acrossStart)
        l.acrossLo = K.acrossStart, l.acrossHi = K.acrossEnd;
    }
  }
  return l;
}

// Walking the lines away from K (before: from the last line back, those starting before K;
// after: from the first on, those ending after it), the gap [lo, hi] beside K narrows where a
// line reaches into it; the across edge of the line at which it closes is the limit of the
// further search, `none` when it never closes.
int32_t closingLimit(const DA_OBJ* B, uint8_t d, int32_t lo, int32_t hi, const DA_BODYBOX& K,
                     bool before, int32_t none) {
  for (const DA_OBJ* ln = before ? B->lastChild : B->firstChild; ln;
       ln = before ? ln->prevSibling : ln->nextSibling) {
    const DA_BODYBOX lb = bodyOf(ln, d);
    if (before ? lb.acrossStart >= K.acrossStart : lb.acrossEnd <= K.acrossEnd) continue;
    if (lb.alongStart < lo && lo < lb.alongEnd) lo = lb.alongEnd;
    if (lb.alongStart < hi && hi < lb.alongEnd) hi = lb.alongStart;
    if (lo >= hi) return before ? lb.acrossEnd : lb.acrossStart;
  }
  return none;
}

// Steps 3 and 4 of the cut: the band's across start (before K) and end (after K).
bool acrossBand(const DA_OBJ* B, uint8_t d, const DA_BODYBOX& bb, const DA_BODYBOX& K,
                const Limits& l, const DA_OCCUPANCY& across, DA_BODYBOX* band) {
  const int32_t a0 = bb.alongStart, a1 = bb.alongEnd, c0 = bb.acrossStart, c1 = bb.acrossEnd;
  const bool sideBefore = a0 < l.alongLo && l.alongLo < K.alongStart;
  const bool sideAfter = K.alongEnd < l.alongHi && l.alongHi < a1;
  bool found = false;
  if (c0 <= l.acrossLo && l.acrossLo < K.acrossStart) {
    int32_t c = OCC_firstFreeUp(across, l.acrossLo, K.acrossStart);
    if (c < 0) {
      const int32_t lim1 = sideBefore ? closingLimit(B, d, l.alongLo, K.alongStart, K, true, c0) : c0;
      const int32_t lim2 = sideAfter ? closingLimit(B, d, K.alongEnd, l.alongHi, K, true, c0) : c0;
      const int32_t limit = std::max(lim1, lim2);
      for (int32_t p = l.acrossLo; p > limit && c < 0; --p)
        if (OCC_free(across, p)) c = p;
    }
    if (c >= 0) band->acrossStart = uint16_t(c + 1), found = true;
  }
  if (K.acrossEnd < l.acrossHi && l.acrossHi <= c1) {
    int32_t c = OCC_firstFreeDown(across, l.acrossHi - 1, K.acrossEnd);
    if (c < 0) {
      const int32_t lim1 = sideBefore ? closingLimit(B, d, l.alongLo, K.alongStart, K, false, c1) : c1;
      const int32_t lim2 = sideAfter ? closingLimit(B, d, K.alongEnd, l.alongHi, K, false, c1) : c1;
      const int32_t limit = std::min(lim1, lim2);
      for (int32_t p = l.acrossHi; p < limit && c < 0; ++p)
        if (OCC_free(across, p)) c = p;
    }
    if (c >= 0) band->acrossEnd = uint16_t(c), found = true;
  }
  return found;
}

// Step 6: the along band beside K.
bool alongBand(const DA_BODYBOX& bb, const DA_BODYBOX& K, const Limits& l,
               const DA_OCCUPANCY& along, DA_BODYBOX* band) {
  bool found = false;
  if (bb.alongStart < l.alongLo && l.alongLo < K.alongStart) {
    const int32_t a = OCC_firstFreeUp(along, l.alongLo, K.alongStart);
    if (a >= 0) band->alongStart = uint16_t(a + 1), found = true;
  }
  if (K.alongEnd < l.alongHi && l.alongHi < bb.alongEnd) {
    const int32_t a = OCC_firstFreeDown(along, l.alongHi - 1, K.alongEnd);
    if (a >= 0) band->alongEnd = uint16_t(a), found = true;
  }
  return found;
}

// A line taken out of its block's chain; its parent link keeps naming the block.
void takeOutOfBlock(DA_OBJ* B, DA_OBJ* ln) {
  OBJ_unlinkFrom(&B->firstChild, &B->lastChild, ln);
  ln->nextSibling = ln->prevSibling = nullptr;
}

void chainLine(DA_SPLITPIECE* p, DA_OBJ* ln) {
  ln->next = nullptr;
  if (p->lastLine)
    p->lastLine->next = ln;
  else
    p->firstLine = ln;
  p->lastLine = ln;
  p->lineCount += 1;
}

// A piece's lines in ascending line key, a new line after the last one with a smaller key.
void insertByKey(DA_SPLITPIECE* p, DA_OBJ* ln, uint8_t d) {
  const uint16_t key = bodyOf(ln, d).acrossEnd;
  DA_OBJ* after = nullptr;
  for (DA_OBJ* l = p->firstLine; l && bodyOf(l, d).acrossEnd < key; l = l->next) after = l;
  if (!after) {
    ln->next = p->firstLine;
    p->firstLine = ln;
  } else {
    ln->next = after->next;
    after->next = ln;
  }
  if (!ln->next) p->lastLine = ln;
  p->lineCount += 1;
}

}  // namespace

int32_t BCT_boxHitsObstacle(const DA_BOX16& box, const DA_BOX16& Kbox, const DA_OBJ* obj) {
  if (!OBJ_boxesMeet(box, Kbox)) return 0;
  return obj ? RSP_boxHitsInk(box, obj) : 1;
}

int32_t BCT_splitBlockAcross(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* B, const DA_BODYBOX& band,
                             uint32_t* count) {
  if (!ctx || !out || !B || !B->firstChild || B->firstChild == B->lastChild) return 1;
  const uint8_t d = B->direction;
  const DA_BODYBOX bb = bodyOf(B, d);
  DA_SPLITPIECE before{}, after{}, middle{};
  before.start = bb.acrossStart;
  while (B->firstChild && bodyOf(B->firstChild, d).acrossEnd < band.acrossStart) {
    DA_OBJ* ln = B->firstChild;
    takeOutOfBlock(B, ln);
    chainLine(&before, ln);
    before.end = bodyOf(ln, d).acrossEnd;
  }
  after.start = 0xFFFF;
  after.end = bb.acrossEnd;
  while (B->lastChild && bodyOf(B->lastChild, d).acrossStart > band.acrossEnd) {
    DA_OBJ* ln = B->lastChild;
    takeOutOfBlock(B, ln);
    ln->next = after.firstLine;  // taken from the back: put in front to keep the line order
    after.firstLine = ln;
    if (!after.lastLine) after.lastLine = ln;
    after.lineCount += 1;
    after.start = std::min(after.start, bodyOf(ln, d).acrossStart);
  }
  middle.start = 0xFFFF;
  while (DA_OBJ* ln = B->firstChild) {
    takeOutOfBlock(B, ln);
    chainLine(&middle, ln);
    const DA_BODYBOX lb = bodyOf(ln, d);
    middle.start = std::min(middle.start, lb.acrossStart);
    middle.end = std::max(middle.end, lb.acrossEnd);
  }
  GRP_clearSums(B);
  DA_SPLITPIECE pieces[3];
  int32_t n = 0;
  for (const DA_SPLITPIECE* p : {&before, &after, &middle})
    if (p->lineCount) pieces[n++] = *p;
  if (count) *count += 1;
  return TBR_blocksFromPieces(ctx, out, B, pieces, n);
}

int32_t BCT_splitLineAlong(DA_CTX* ctx, DA_OBJ* Ln, const DA_BODYBOX& band, DA_OBJLIST* lines) {
  if (!ctx || !Ln || !lines) return 1;
  DA_OBJ* block = Ln->parent;
  const uint8_t d = block ? block->direction : Ln->direction;
  DA_OBJLIST chain[3]{};
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* g = Ln->firstChild; g && cap--;) {
    DA_OBJ* nextGroup = g->nextSibling;
    const bool composite = OBJ_isComposite(g);
    for (DA_OBJ* m = composite ? g->firstChild : g; m && cap--;) {
      DA_OBJ* next = composite ? m->nextSibling : nullptr;
      const DA_BODYBOX mb = bodyOf(m, d);
      const int i = mb.alongEnd < band.alongStart ? 0 : mb.alongStart > band.alongEnd ? 2 : 1;
      m->parent = nullptr;
      OBJ_linkAfter(&chain[i].first, &chain[i].last, chain[i].last, m);
      m = next;
    }
    if (composite) {
      g->firstChild = g->lastChild = nullptr;
      g->parent = nullptr;
      GRP_releaseRecord(ctx, g);
    }
    g = nextGroup;
  }
  Ln->firstChild = Ln->lastChild = nullptr;
  for (DA_OBJLIST& c : chain) {
    DA_OBJ* first = c.first;
    if (!first) continue;
    OBJ_unlinkFrom(&c.first, &c.last, first);
    first->nextSibling = first->prevSibling = nullptr;
    DA_GROUP* g = TBR_newGroup(ctx, first, Ln->direction);
    if (!g) return -6;
    for (DA_OBJ* m = c.first; m;) {
      DA_OBJ* next = m->nextSibling;
      GRP_appendChild(g, m);
      g->memberCount += 1;
      g->widthSum += m->width;
      g->heightSum += m->height;
      m = next;
    }
    c = DA_OBJLIST{};
    DA_TEXTLINE* l = TBR_newLine(ctx, g);
    if (!l) return -6;
    l->parent = block;
    PCH_append(lines, l);
  }
  Ln->parent = nullptr;
  GRP_releaseRecord(ctx, Ln);
  return 1;
}

int32_t BCT_splitBlockAlong(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* B, const DA_BODYBOX& band,
                            uint32_t* count) {
  if (!ctx || !out || !B) return 1;
  const uint8_t d = B->direction;
  DA_SPLITPIECE pieces[3]{};
  for (DA_SPLITPIECE& p : pieces) p.start = 0xFFFF, p.end = 0;
  DA_OBJLIST pending{};  // lines made by a split, taken before the block's next line
  uint64_t cap = OBJ_walkCap(ctx);
  while ((pending.first || B->firstChild) && cap--) {
    DA_OBJ* ln = pending.first;
    const bool made = ln != nullptr;
    if (made) {
      PCH_unlink(&pending, ln);
    } else {
      ln = B->firstChild;
      takeOutOfBlock(B, ln);
    }
    const DA_BODYBOX lb = bodyOf(ln, d);
    int i = 1;
    if (lb.alongEnd < band.alongStart) {
      i = 0;
    } else if (lb.alongStart > band.alongEnd) {
      i = 2;
    } else if (!made && (lb.alongStart < band.alongStart || lb.alongEnd > band.alongEnd)) {
      // A line made by a split is not split again: its members straddle the band's edge.
      DA_OBJLIST parts{};
      const int32_t rc = BCT_splitLineAlong(ctx, ln, band, &parts);
      if (rc != 1) return rc;
      PCH_concat(&parts, &pending);
      pending = parts;
      continue;
    }
    insertByKey(&pieces[i], ln, d);
    pieces[i].start = std::min(pieces[i].start, lb.alongStart);
    pieces[i].end = std::max(pieces[i].end, lb.alongEnd);
  }
  if (pieces[0].lineCount || pieces[2].lineCount) {
    for (const DA_SPLITPIECE& p : pieces)
      if (p.lineCount && count) *count += 1;
    GRP_clearSums(B);
    return TBR_blocksFromPieces(ctx, out, B, pieces, 3);
  }
  for (DA_OBJ* ln = pieces[1].firstLine; ln;) {
    DA_OBJ* next = ln->next;
    ln->next = nullptr;
    OBJ_linkAfter(&B->firstChild, &B->lastChild, B->lastChild, ln);
    ln->parent = B;
    ln = next;
  }
  TBR_recomputeGroup(ctx, B);
  return 1;
}

int32_t BCT_cutBlockOnce(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* B, const DA_BODYBOX& K,
                         uint32_t* count) {
  if (!ctx || !out || !B || !B->firstChild) return 1;
  if (!ctx->projection1 || !ctx->projection2) return 1;
  const uint8_t d = B->direction;
  const DA_BODYBOX bb = bodyOf(B, d);
  const Limits l = limitsOf(B, bb, K, d);
  DA_OCCUPANCY across =
      OCC_clear(ctx->projection1, ctx->projectionLength, bb.acrossStart, bb.acrossEnd);
  DA_OCCUPANCY along = OCC_clear(ctx->projection2, ctx->projectionLength, bb.alongStart, bb.alongEnd);
  for (const DA_OBJ* ln = B->firstChild; ln; ln = ln->nextSibling) {
    const DA_BODYBOX lb = bodyOf(ln, d);
    OCC_mark(across, lb.acrossStart, lb.acrossEnd);
    if (!alongMeet(lb, K)) {
      OCC_mark(along, lb.alongStart, lb.alongEnd);
      continue;
    }
    eachMember(ln, [&](const DA_OBJ* m) {
      const DA_BODYBOX mb = bodyOf(m, d);
      OCC_mark(along, mb.alongStart, mb.alongEnd);
    });
  }
  DA_BODYBOX band = bb;
  if (acrossBand(B, d, bb, K, l, across, &band)) return BCT_splitBlockAcross(ctx, out, B, band, count);
  band = bb;
  if (alongBand(bb, K, l, along, &band)) return BCT_splitBlockAlong(ctx, out, B, band, count);
  return 1;
}

// The repetition after a first cut: the piece over K is cut again (at the clip object's ink
// inside it when there is one) until it cannot be cut further.
static int32_t cutPiecesFurther(DA_CTX* ctx, DA_OBJLIST* tmp, DA_OBJLIST* out,
                                const DA_BODYBOX& K, const DA_OBJ* clip, uint32_t* count) {
  auto pick = [&](DA_OBJ* p, DA_BODYBOX* cut) {
    const DA_BODYBOX pb = bodyOf(p, p->direction);
    if (!acrossMeet(pb, K) || !alongMeet(pb, K)) return false;
    *cut = K;
    if (!clip) return true;
    DA_BOX16 ink = RSP_EMPTY_BOX;
    RSP_inkBoxIn(p->box, clip, &ink);
    *cut = TBR_bodyOf(ink, p->direction);
    return ink.x1 >= ink.x0;
  };
  auto once = [&](DA_OBJLIST* into, DA_OBJ* P, const DA_BODYBOX& cut, uint32_t* n) {
    return BCT_cutBlockOnce(ctx, into, P, cut, n);
  };
  return PCH_cutRepeatedly<DA_BODYBOX>(ctx, tmp, out, count, pick, once);
}

int32_t BCT_cutBlockAtBox(DA_CTX* ctx, DA_OBJLIST* out, DA_OBJ* B, const DA_BODYBOX& K,
                          const DA_OBJ* clip, uint32_t* count) {
  if (!ctx || !out || !B) return 1;
  uint32_t local = 0;
  if (!count) count = &local;
  DA_OBJLIST tmp{};
  const uint32_t before = *count;
  const int32_t rc = BCT_cutBlockOnce(ctx, &tmp, B, K, count);
  if (rc != 1) return rc;
  if (*count == before) return 1;
  return cutPiecesFurther(ctx, &tmp, out, K, clip, count);
}

// Step 3 of the split at an object: all lines of X folded into its first, all groups of that
// line into its first group, which goes to the area's line list.
static void dissolveIntoGroup(DA_CTX* ctx, DA_AREA* area, DA_OBJ* X) {
  DA_OBJ* first = X->firstChild;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* l = first ? first->nextSibling : nullptr; l && cap--;) {
    DA_OBJ* next = l->nextSibling;
    GRP_unlinkChild(X, l);
    GRP_absorbChildren(first, l);
    GRP_releaseRecord(ctx, l);
    l = next;
  }
  DA_OBJ* g = first ? first->firstChild : nullptr;
  if (g && !OBJ_isComposite(g)) {  // a bare leaf in the line: wrap it to keep one group
    GRP_unlinkChild(first, g);
    DA_GROUP* w = TBR_newGroup(ctx, g, X->direction);
    if (!w) return;
    OBJ_linkAfter(&first->firstChild, &first->lastChild, nullptr, w);
    w->parent = first;
    g = w;
  }
  for (DA_OBJ* h = g ? g->nextSibling : nullptr; h && cap--;) {
    DA_OBJ* next = h->nextSibling;
    GRP_unlinkChild(first, h);
    if (OBJ_isComposite(h)) {
      GRP_absorbChildren(g, h);
      GRP_releaseRecord(ctx, h);
    } else {
      GRP_appendChild(g, h);
      static_cast<DA_GROUP*>(g)->memberCount += 1;
      static_cast<DA_GROUP*>(g)->widthSum += h->width;
      static_cast<DA_GROUP*>(g)->heightSum += h->height;
    }
    h = next;
  }
  if (g) {
    GRP_unlinkChild(first, g);
    OBU_fileIn(area, DA_LIST_LINES, g);
  }
  if (first) {
    GRP_unlinkChild(X, first);
    GRP_releaseRecord(ctx, first);
  }
}

int32_t BCT_splitBlockAtObject(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* blocks, DA_OBJ* B,
                               const DA_BODYBOX& K, const DA_OBJ* obj) {
  if (!ctx || !area || !blocks || !B) return 1;
  const uint8_t d = B->direction;
  DA_OBJLIST made{};
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* ln = B->firstChild; ln && cap--;) {
    DA_OBJ* next = ln->nextSibling;
    GRP_unlinkChild(B, ln);
    DA_TEXTBLOCK* nb = TBR_newBlock(ctx, ln);
    if (!nb) return -6;
    PCH_append(&made, nb);
    ln = next;
  }
  B->firstChild = B->lastChild = nullptr;
  GRP_clearSums(B);
  for (DA_OBJ* X = made.first; X && cap--;) {
    bool merged = false;
    for (DA_OBJ* Y = made.first; Y;) {
      DA_OBJ* next = Y->next;
      if (Y != X && OBJ_boxesMeet(X->box, Y->box)) {
        const int32_t rc = TBK_moveBlockLines(ctx, X, Y);
        if (rc != 1) return rc;
        PCH_unlink(&made, Y);
        GRP_releaseRecord(ctx, Y);
        merged = true;
      }
      Y = next;
    }
    if (!merged) X = X->next;
  }
  for (DA_OBJ* X = made.first; X;) {
    DA_OBJ* next = X->next;
    PCH_unlink(&made, X);
    const DA_BODYBOX xb = bodyOf(X, d);
    if (acrossMeet(xb, K) && alongMeet(xb, K) && RSP_boxHitsInk(X->box, obj)) {
      dissolveIntoGroup(ctx, area, X);
      GRP_releaseRecord(ctx, X);
    } else {
      PCH_append(blocks, X);
    }
    X = next;
  }
  return 1;
}

int32_t BCT_cutBlockAtObject(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, const DA_BODYBOX& K,
                             const DA_OBJ* obj) {
  if (!ctx || !area || !B) return 1;
  const DA_BOX16 Kxy = BCT_boxOf(K, B->direction);
  return PCH_cutAtObject(
      ctx, area, DA_LIST_BLOCKS, B,
      [&](DA_OBJLIST* tmp, uint32_t* n) { return BCT_cutBlockOnce(ctx, tmp, B, K, n); },
      [&](DA_OBJLIST* tmp, DA_OBJLIST* pieces, uint32_t* n) {
        return cutPiecesFurther(ctx, tmp, pieces, K, obj, n);
      },
      [&](DA_OBJ* p) { return BCT_boxHitsObstacle(p->box, Kxy, obj) != 0; },
      [&](DA_OBJLIST* kept, DA_OBJ* p) { return BCT_splitBlockAtObject(ctx, area, kept, p, K, obj); });
}
