// layout/text/overlaps.cpp: the pair resolutions of overlapping lines and blocks, their merge
// tests, and the two stages that walk the line and block lists with them. A walk keeps its next
// pointer on an object still in the list: the successor is read after a resolution has put its
// pieces behind the list's end and before the object it removes leaves. Revisits of one object
// are bounded, and the scan of one object against the list stops at the list's end as it was
// when the scan began, so neither can run on forever.
#include "layout/text/overlaps.h"

#include <algorithm>
#include <initializer_list>

#include "layout/core/bands.h"
#include "layout/core/boxindex.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/stages.h"
#include "layout/text/blockcut.h"
#include "layout/text/blockjoin.h"
#include "layout/text/inktests.h"
#include "layout/text/linecut.h"
#include "layout/text/pairgeom.h"
#include "layout/text/piecechain.h"

namespace {

inline constexpr int32_t MAX_PASSES = 500;
inline constexpr uint32_t MAX_REVISITS = 8;

uint64_t areaOf(const DA_BOX16& b) { return (uint64_t{b.x1} - b.x0 + 1) * (uint64_t{b.y1} - b.y0 + 1); }
uint64_t areaOf(const DA_OBJ* o) { return uint64_t{o->width} * o->height; }

uint64_t interArea(const DA_BOX16& a, const DA_BOX16& b) {
  if (!OBJ_boxesMeet(a, b)) return 0;
  const DA_BOX16 i{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                   std::min(a.y1, b.y1)};
  return areaOf(i);
}
uint64_t unionArea(const DA_BOX16& a, const DA_BOX16& b) {
  DA_BOX16 u = a;
  OBJ_growBox(&u, b);
  return areaOf(u);
}

bool meets(const DA_OBJ* a, const DA_OBJ* b) { return OBJ_boxesMeet(a->box, b->box); }
bool within(const DA_OBJ* a, const DA_OBJ* b) { return OBJ_boxWithin(a->box, b->box); }

uint32_t membersOf(const DA_OBJ* o) {
  const DA_GROUP* g = OBJ_group(const_cast<DA_OBJ*>(o));
  return g ? g->memberCount : 0;
}

bool anyChildMeets(const DA_OBJ* o, const DA_BOX16& box) {
  for (const DA_OBJ* c = o->firstChild; c; c = c->nextSibling)
    if (OBJ_boxesMeet(c->box, box)) return true;
  return false;
}

// Mean line thickness of a block, at least 1.
uint32_t meanThickness(const DA_OBJ* B) {
  const DA_TEXTBLOCK* b = static_cast<const DA_TEXTBLOCK*>(B);
  const uint32_t t = b->memberCount ? b->thicknessSum / b->memberCount : 0;
  return t ? t : 1;
}

void retire(DA_CTX* ctx, DA_AREA* area, DA_OBJ* o) {
  OBU_areaUnlink(area, o);
  o->parent = nullptr;
  o->firstChild = o->lastChild = nullptr;
  GRP_releaseRecord(ctx, o);
}

// A line taken out of a block, the block's four sums losing it.
void takeLine(DA_OBJ* B, DA_OBJ* ln, DA_OBJLIST* taken) {
  DA_TEXTBLOCK* b = static_cast<DA_TEXTBLOCK*>(B);
  OBJ_unlinkFrom(&B->firstChild, &B->lastChild, ln);
  auto less = [](uint32_t& v, uint32_t by) { v = v > by ? v - by : 0; };
  less(b->memberCount, 1);
  less(b->widthSum, ln->width);
  less(b->heightSum, ln->height);
  less(b->thicknessSum, TBR_thickness(ln, B->direction));
  OBJ_linkAfter(&taken->first, &taken->last, taken->last, ln);
}

// A taken line back into its block after the last line with a smaller key.
void putBack(DA_OBJ* B, DA_OBJ* ln) {
  DA_TEXTBLOCK* b = static_cast<DA_TEXTBLOCK*>(B);
  const uint16_t key = TBR_lineKey(ln, B->direction);
  DA_OBJ* after = B->lastChild;
  while (after && TBR_lineKey(after, B->direction) >= key) after = after->prevSibling;
  OBJ_linkAfter(&B->firstChild, &B->lastChild, after, ln);
  ln->parent = B;
  TBR_countLine(b, ln);
  OBJ_growBox(&B->box, ln->box);
  TBR_setBlockShape(b);
  OBJ_setDims(B);
}

void putAllBack(DA_OBJ* B, DA_OBJLIST* taken) {
  for (DA_OBJ* ln = taken->first; ln;) {
    DA_OBJ* next = ln->nextSibling;
    putBack(B, ln);
    ln = next;
  }
  *taken = DA_OBJLIST{};
}

void boxFromLines(DA_OBJ* B) {
  if (!B->firstChild) return;
  DA_BOX16 box = B->firstChild->box;
  for (const DA_OBJ* l = B->firstChild->nextSibling; l; l = l->nextSibling) OBJ_growBox(&box, l->box);
  B->box = box;
  OBJ_setDims(B);
  TBR_setBlockShape(static_cast<DA_TEXTBLOCK*>(B));
}

void reshape(DA_OBJ* B) {
  OBJ_setDims(B);
  TBR_setBlockShape(static_cast<DA_TEXTBLOCK*>(B));
}

// Taken lines of another block into B: by line key with the same direction, else member by
// member (the emptied groups and lines given back).
int32_t handLinesTo(DA_CTX* ctx, DA_OBJ* B, DA_OBJLIST* taken, uint8_t fromDirection) {
  for (DA_OBJ* ln = taken->first; ln;) {
    DA_OBJ* next = ln->nextSibling;
    ln->nextSibling = ln->prevSibling = nullptr;
    ln->parent = nullptr;
    if (fromDirection == B->direction) {
      TBR_insertLine(B, ln);
    } else {
      for (DA_OBJ* g = ln->firstChild; g;) {
        DA_OBJ* nextGroup = g->nextSibling;
        GRP_unlinkChild(ln, g);
        if (TBK_reinsertLineMembers(ctx, B, g) != 1) return -1;
        GRP_releaseRecord(ctx, g);
        g = nextGroup;
      }
      GRP_releaseRecord(ctx, ln);
    }
    ln = next;
  }
  *taken = DA_OBJLIST{};
  return 1;
}

// The block of the block list overlapping the line with the smallest box area, the first of
// equals in list order; through `index` when it holds the block list as it is (its position in
// `at`), else by walking the list.
DA_OBJ* smallestBlockOver(DA_AREA* area, const DA_OBJ* L, const BXI_INDEX* index = nullptr,
                          int64_t* at = nullptr) {
  DA_OBJ* best = nullptr;
  int64_t bestAt = BXI_NONE;
  if (index) {
    for (int64_t p = BXI_nextMeeting(index, BXI_NONE, L->box); p != BXI_NONE;
         p = BXI_nextMeeting(index, p, L->box)) {
      DA_OBJ* b = BXI_at(index, p);
      if (!best || areaOf(b) < areaOf(best)) best = b, bestAt = p;
    }
  } else {
    for (DA_OBJ* b = area->blocks.first; b; b = b->nextSibling)
      if (meets(b, L) && (!best || areaOf(b) < areaOf(best))) best = b;
  }
  if (at) *at = bestAt;
  return best;
}

void addLeafCounts(DA_OBJ* g, const DA_OBJ* s) {
  DA_GROUP* gg = static_cast<DA_GROUP*>(g);
  gg->memberCount += 1;
  gg->widthSum += s->width;
  gg->heightSum += s->height;
}

// The pieces of a cut over Y merged into it with `merge(piece)` (1 or a failure), the others
// filed at the end of the area's list; TBK_PAIR_OUTSIDE when a merged piece reached out of Y's
// box, 0, or -1 when a merge failed.
template <class Merge>
int32_t mergePieces(DA_AREA* area, DA_OBJLIST* pieces, const DA_OBJ* Y, uint8_t list, Merge merge) {
  int32_t outside = 0;
  for (DA_OBJ* p = pieces->first; p;) {
    DA_OBJ* after = p->next;
    PCH_unlink(pieces, p);
    if (meets(p, Y)) {
      if (!within(p, Y)) outside = TBK_PAIR_OUTSIDE;
      if (merge(p) != 1) return -1;
    } else {
      OBU_fileIn(area, list, p);
    }
    p = after;
  }
  return outside;
}

}  // namespace

int32_t TBK_canMergeLines(const DA_OBJ* L, const DA_OBJ* M) {
  if (!L || !M) return 0;
  if (within(L, M) || within(M, L)) return 1;
  if (membersOf(L) == 1 && membersOf(M) == 1) return 1;
  return 3 * (areaOf(L) + areaOf(M)) >= 2 * interArea(L->box, M->box) + 2 * unionArea(L->box, M->box)
             ? 1
             : 0;
}

int32_t TBK_lineFitsBlock(DA_CTX* ctx, const DA_OBJ* B, const DA_OBJ* L) {
  if (!ctx || !B || !L) return 0;
  const bool inside = within(L, B);
  if (!inside && within(B, L)) return 1;
  if (areaOf(L) > 3 * areaOf(B)) return 0;
  if (anyChildMeets(B, L->box)) return 1;
  const int64_t ow = std::max<int64_t>(0, int64_t{std::min(L->box.x1, B->box.x1)} -
                                              std::max(L->box.x0, B->box.x0) + 1);
  const int64_t oh = std::max<int64_t>(0, int64_t{std::min(L->box.y1, B->box.y1)} -
                                              std::max(L->box.y0, B->box.y0) + 1);
  const uint64_t aL = std::max<uint64_t>(1, areaOf(L));
  if (uint64_t(ow * 100 * oh) / aL < 40) return 0;
  if (4 * uint64_t(ow * oh) + 4 * unionArea(L->box, B->box) > 5 * (areaOf(L) + areaOf(B))) return 0;
  const uint32_t T = meanThickness(B);
  const uint32_t lim = inside ? 5 * T / 3 : 4 * T / 3;
  const bool horizontal = (B->direction & DA_DIR_H) != 0;
  const uint32_t extent = horizontal ? L->height : L->width;
  if (extent <= lim) return 1;
  int32_t n = int32_t(extent / T);
  if (n == 1) n = 2;
  return TBR_isEvenlyDivisible(ctx, L, horizontal ? DA_DIR_H : DA_DIR_V, n) ? 1 : 0;
}

int32_t TBK_canMergeBlocks(const DA_OBJ* B, const DA_OBJ* D) {
  if (!B || !D) return 0;
  uint64_t SB = 0, SD = 0, nB = 0, nD = 0;
  for (const DA_OBJ* l = B->firstChild; l; l = l->nextSibling) {
    const uint64_t t = TBR_thickness(l, B->direction);
    SB += t * t;
    ++nB;
    if (OBJ_boxesMeet(l->box, D->box) && anyChildMeets(D, l->box)) return 1;
  }
  for (const DA_OBJ* l = D->firstChild; l; l = l->nextSibling) {
    const uint64_t t = TBR_thickness(l, D->direction);
    SD += t * t;
    ++nD;
  }
  if (2 * interArea(B->box, D->box) + 2 * unionArea(B->box, D->box) > 3 * (areaOf(B) + areaOf(D)))
    return 0;
  if (!nB || !nD) return 0;
  const uint64_t TB = static_cast<const DA_TEXTBLOCK*>(B)->thicknessSum;
  const uint64_t TD = static_cast<const DA_TEXTBLOCK*>(D)->thicknessSum;
  if (!(nD * SD < 2 * TD * TD && nB * SB < 2 * TB * TB)) return 0;
  const uint64_t mB = TB / nB;
  if (B->direction == D->direction) {
    const uint64_t lim = !within(D, B) ? 3 * (TD / nD) / 4 : (TD / nD) / 2;
    return lim <= mB ? 1 : 0;
  }
  const DA_BODYBOX db = TBR_bodyOf(D->box, D->direction);
  if (10 * areaOf(D) < areaOf(B) && nD < 3) return 1;
  return uint64_t(db.alongEnd) - db.alongStart + 1 < 3 * mB ? 1 : 0;
}

int32_t TBK_resolveLinePair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* L, DA_OBJ* M, DA_OBJ** next) {
  if (next) *next = L ? L->nextSibling : nullptr;
  if (!ctx || !area || !L || !M) return TBK_PAIR_NOTHING;
  const bool oL = anyChildMeets(L, M->box), oM = anyChildMeets(M, L->box);
  DA_OBJ *X = L, *Y = M;
  int32_t code = TBK_PAIR_FIRST_CUT;
  if (membersOf(L) == 1 || (membersOf(M) != 1 && (oL == oM ? areaOf(L) <= areaOf(M) : !oM)))
    X = M, Y = L, code = TBK_PAIR_SECOND_CUT;
  DA_OBJLIST pieces{};
  uint32_t count = 0;
  if (RSP_cutAtBox(ctx, &pieces, X, Y->box, nullptr, &count) != 1) return TBK_PAIR_FAILED;
  if (count == 0 && membersOf(L) > 1 && membersOf(M) > 1) {
    std::swap(X, Y);
    code = code == TBK_PAIR_FIRST_CUT ? TBK_PAIR_SECOND_CUT : TBK_PAIR_FIRST_CUT;
    if (RSP_cutAtBox(ctx, &pieces, X, Y->box, nullptr, &count) != 1) return TBK_PAIR_FAILED;
  }
  if (count == 0) {
    const bool inside = within(M, L);
    OBU_areaUnlink(area, M);
    TBK_mergeLines(ctx, L, M);
    if (next) *next = L->nextSibling;
    return inside ? TBK_PAIR_SECOND_CUT : TBK_PAIR_SECOND_CUT | TBK_PAIR_OUTSIDE;
  }
  code |= mergePieces(area, &pieces, Y, DA_LIST_LINES, [&](DA_OBJ* p) {
    TBK_mergeLines(ctx, Y, p);
    return 1;
  });
  if (X == L) {
    if (next) *next = L->nextSibling;
    retire(ctx, area, L);
  } else {
    retire(ctx, area, M);
    if (next) *next = L->nextSibling;
  }
  return code;
}

int32_t TBK_resolveBlockLinePair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* L,
                                 DA_OBJ** nextBlock, DA_OBJ** nextLine, int32_t) {
  if (!ctx || !area || !B || !L) return TBK_PAIR_NOTHING;
  DA_OBJLIST pieces{};
  uint32_t count = 0;
  const DA_BODYBOX K = TBR_bodyOf(L->box, B->direction);
  if (BCT_cutBlockAtBox(ctx, &pieces, B, K, nullptr, &count) != 1) return TBK_PAIR_FAILED;
  if (count > 0) {
    DA_OBJ* host = nullptr;
    for (DA_OBJ* p = pieces.first; p && !host; p = p->next) {
      if (!meets(p, L)) continue;
      OBU_areaUnlink(area, L);
      if (TBK_joinBlockAndLine(ctx, area, p, L, 1) != 1) return TBK_PAIR_FAILED;
      host = p;
    }
    for (DA_OBJ* p = host ? pieces.first : nullptr; p;) {
      if (p == host || !meets(p, host)) {
        p = p->next;
        continue;
      }
      PCH_unlink(&pieces, p);
      if (TBK_moveBlockLines(ctx, host, p) != 1) return TBK_PAIR_FAILED;
      p->firstChild = p->lastChild = nullptr;
      GRP_releaseRecord(ctx, p);
      p = pieces.first;  // the host grew: look at every piece again
    }
    PCH_fileAll(area, DA_LIST_BLOCKS, &pieces);
    if (nextBlock) *nextBlock = B->nextSibling;
    retire(ctx, area, B);
    return host ? TBK_PAIR_JOINED_PIECE : TBK_PAIR_FIRST_CUT;
  }
  DA_OBJLIST parts{};
  if (RSP_cutAtBox(ctx, &parts, L, B->box, nullptr, &count) != 1) return TBK_PAIR_FAILED;
  if (count == 0) {
    const bool inside = within(L, B);
    OBU_areaUnlink(area, L);
    if (TBK_joinBlockAndLine(ctx, area, B, L, 1) != 1) return TBK_PAIR_FAILED;
    if (nextBlock) *nextBlock = B->nextSibling;
    return inside ? TBK_PAIR_SECOND_CUT : TBK_PAIR_SECOND_CUT | TBK_PAIR_OUTSIDE;
  }
  const int32_t outside = mergePieces(area, &parts, B, DA_LIST_LINES, [&](DA_OBJ* p) {
    return TBK_joinBlockAndLine(ctx, area, B, p, 1);
  });
  if (outside < 0) return TBK_PAIR_FAILED;
  const int32_t code = TBK_PAIR_SECOND_CUT | outside;
  if (nextLine) *nextLine = L->nextSibling;
  retire(ctx, area, L);
  if (nextBlock) *nextBlock = B->nextSibling;
  return code;
}

int32_t TBK_exchangeLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* D, int32_t* exchanged) {
  if (exchanged) *exchanged = 1;
  if (!ctx || !area || !B || !D) return 1;
  DA_BOX16 O;
  if (B->direction == DA_DIR_H)
    O = {std::min(B->box.x0, D->box.x0), std::max(B->box.y0, D->box.y0),
         std::max(B->box.x1, D->box.x1), std::min(B->box.y1, D->box.y1)};
  else
    O = {std::max(B->box.x0, D->box.x0), std::min(B->box.y0, D->box.y0),
         std::min(B->box.x1, D->box.x1), std::max(B->box.y1, D->box.y1)};
  DA_OBJLIST takenB{}, takenD{};
  for (DA_OBJ* X : {B, D}) {
    for (DA_OBJ* l = X->firstChild; l;) {
      DA_OBJ* next = l->nextSibling;
      if (OBJ_boxesMeet(l->box, O)) takeLine(X, l, X == B ? &takenB : &takenD);
      l = next;
    }
  }
  auto giveUp = [&]() {
    putAllBack(B, &takenB);
    putAllBack(D, &takenD);
    if (exchanged) *exchanged = 0;
    return 1;
  };
  if (!B->firstChild || !D->firstChild) return giveUp();
  boxFromLines(B);
  boxFromLines(D);
  DA_BOX16 U = RSP_EMPTY_BOX;
  for (const DA_OBJLIST* t : {&takenB, &takenD})
    for (const DA_OBJ* l = t->first; l; l = l->nextSibling) OBJ_growBox(&U, l->box);
  const bool overB = OBJ_boxesMeet(U, B->box), overD = OBJ_boxesMeet(U, D->box);
  if (overB && overD) return giveUp();
  if (overB) {
    putAllBack(B, &takenB);
    if (handLinesTo(ctx, B, &takenD, D->direction) != 1) return -1;
    reshape(D);
    return TBK_PAIR_SECOND_CUT | TBK_PAIR_OUTSIDE;
  }
  if (overD) {
    putAllBack(D, &takenD);
    if (handLinesTo(ctx, D, &takenB, B->direction) != 1) return -1;
    reshape(B);
    OBU_areaUnlink(area, D);
    OBU_fileIn(area, DA_LIST_BLOCKS, D);
    return TBK_PAIR_HANDED;
  }
  DA_TEXTBLOCK* nb = TBR_takeBlock(ctx);
  if (!nb) return -1;
  nb->box = RSP_EMPTY_BOX;
  nb->cls = DA_CLASS_TEXT;
  nb->kind = DA_KIND_TEXTBLOCK;
  nb->direction = B->direction;
  nb->flags = ctx->flagTemplate;
  if (D->direction == B->direction) {
    // D's lines merged into B's in line-key order, then all of them into the new block.
    for (DA_OBJ* l = takenD.first; l;) {
      DA_OBJ* next = l->nextSibling;
      OBJ_unlinkFrom(&takenD.first, &takenD.last, l);
      const uint16_t key = TBR_lineKey(l, B->direction);
      DA_OBJ* after = takenB.last;
      while (after && TBR_lineKey(after, B->direction) > key) after = after->prevSibling;
      OBJ_linkAfter(&takenB.first, &takenB.last, after, l);
      l = next;
    }
  }
  for (DA_OBJ* l = takenB.first; l;) {
    DA_OBJ* next = l->nextSibling;
    GRP_appendChild(nb, l);
    TBR_countLine(nb, l);
    l = next;
  }
  reshape(nb);
  if (takenD.first && handLinesTo(ctx, nb, &takenD, D->direction) != 1) return -1;
  OBU_fileIn(area, DA_LIST_BLOCKS, nb);
  reshape(B);
  reshape(D);
  return TBK_PAIR_HANDED;
}

int32_t TBK_resolveBlockPair(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, DA_OBJ* D,
                             DA_OBJ** nextBlock, int32_t) {
  if (nextBlock) *nextBlock = B ? B->nextSibling : nullptr;
  if (!ctx || !area || !B || !D) return TBK_PAIR_NOTHING;
  const bool dB = anyChildMeets(D, B->box), bD = anyChildMeets(B, D->box);
  if (dB && bD) {
    int32_t exchanged = 0;
    const int32_t rc = TBK_exchangeLines(ctx, area, B, D, &exchanged);
    if (rc == -1) return TBK_PAIR_FAILED;
    if (exchanged) {
      if (nextBlock) *nextBlock = B->nextSibling;
      return rc;
    }
  } else if (!dB && !bD) {
    return TBK_PAIR_NOTHING;
  }
  DA_OBJ *X = bD ? D : B, *Y = bD ? B : D;
  int32_t code = bD ? TBK_PAIR_SECOND_CUT : TBK_PAIR_FIRST_CUT;
  DA_OBJLIST pieces{};
  uint32_t count = 0;
  if (BCT_cutBlockAtBox(ctx, &pieces, X, TBR_bodyOf(Y->box, X->direction), nullptr, &count) != 1)
    return TBK_PAIR_FAILED;
  if (count == 0) {
    std::swap(X, Y);
    code = X == B ? TBK_PAIR_FIRST_CUT : TBK_PAIR_SECOND_CUT;
    if (BCT_cutBlockAtBox(ctx, &pieces, X, TBR_bodyOf(Y->box, X->direction), nullptr, &count) != 1)
      return TBK_PAIR_FAILED;
  }
  if (count == 0) {
    const bool inside = within(D, B);
    OBU_areaUnlink(area, D);
    if (TBK_moveBlockLines(ctx, B, D) != 1) return TBK_PAIR_FAILED;
    retire(ctx, area, D);
    if (nextBlock) *nextBlock = B->nextSibling;
    return inside ? TBK_PAIR_SECOND_CUT : TBK_PAIR_SECOND_CUT | TBK_PAIR_OUTSIDE;
  }
  const int32_t outside = mergePieces(area, &pieces, Y, DA_LIST_BLOCKS, [&](DA_OBJ* p) {
    const int32_t rc = TBK_moveBlockLines(ctx, Y, p);
    if (rc == 1) retire(ctx, area, p);
    return rc;
  });
  if (outside < 0) return TBK_PAIR_FAILED;
  code |= outside;
  if (X == B) {
    OBU_areaUnlink(area, D);
    OBU_fileIn(area, DA_LIST_BLOCKS, D);
    if (nextBlock) *nextBlock = B->nextSibling;
    retire(ctx, area, B);
  } else {
    retire(ctx, area, D);
    if (nextBlock) *nextBlock = B->nextSibling;
  }
  return code;
}

namespace {

// An area list indexed by boxes for the first walks of stages 6 and 7, which look, for each line
// or block, at every object of a list as it stood when the scan began. A resolution changes the
// lists (partners cut, merged or removed, pieces appended), so after each one the index is built
// again from its list and the scan goes on where the list walk would; resolutions are few beside
// the objects a pass looks at. When the list is not as the index expects, the list is walked.
struct ScanIndex {
  BXI_INDEX index;
  bool on = true;
  bool stale = true;  // the list may have changed since the index was built

  ~ScanIndex() { BXI_free(&index); }
  bool rebuild(const DA_OBJLIST& list) {
    BXI_free(&index);
    on = BXI_build(&index, list.first);
    stale = !on;
    return on;
  }
  int64_t find(const DA_OBJ* o) const {
    for (uint32_t i = 0; i < index.count; ++i)
      if (index.objects[i] == o) return i;
    return BXI_NONE;
  }
  // Ready for a scan of the list up to `stop`, its last object.
  bool ready(const DA_OBJLIST& list, const DA_OBJ* stop) {
    if (!on || (stale && !rebuild(list))) return false;
    return BXI_at(&index, int64_t{index.count} - 1) == stop;
  }
};

// The scan of a list from its first object to `stop` (its last when the scan begins) that hands
// `visit` every object whose box meets box() (read again for each), in list order. visit answers
// 0 (nothing changed), 1 (the lists changed; the scan goes on with the object that followed), 2
// (the lists changed; the scan ends) or a failure, which ends the scan with it; else 1.
template <class BoxOf, class Visit>
int32_t scanMeeting(ScanIndex& ix, const DA_OBJLIST& list, DA_OBJ* stop, BoxOf boxOf, Visit visit) {
  DA_OBJ* X = list.first;  // where the list walk begins, if it is needed
  if (ix.ready(list, stop)) {
    X = nullptr;
    int64_t last = int64_t{ix.index.count} - 1;
    for (int64_t p = BXI_nextMeeting(&ix.index, BXI_NONE, boxOf()); p != BXI_NONE && p <= last;
         p = BXI_nextMeeting(&ix.index, p, boxOf())) {
      DA_OBJ* O = BXI_at(&ix.index, p);
      DA_OBJ* after = O == stop ? nullptr : O->nextSibling;
      const int32_t rc = visit(O);
      if (rc == 0) continue;
      if (rc < 0) return rc;
      ix.stale = true;
      if (rc == 2 || !after) return 1;
      const int64_t a = ix.rebuild(list) ? ix.find(after) : BXI_NONE;
      const int64_t s = a == BXI_NONE ? BXI_NONE : ix.find(stop);
      if (s == BXI_NONE || a > s) {
        ix.stale = true;
        X = after;  // the list walk goes on from there
        break;
      }
      p = a - 1;
      last = s;
    }
  }
  while (X) {
    DA_OBJ* after = X == stop ? nullptr : X->nextSibling;
    if (OBJ_boxesMeet(X->box, boxOf())) {
      const int32_t rc = visit(X);
      if (rc < 0) return rc;
      if (rc > 0) ix.stale = true;
      if (rc == 2) return 1;
    }
    X = after;
  }
  return 1;
}

// Stage 6, first walk: crossing lines resolved, then the line against the smallest block.
int32_t lineFirstWalk(DA_CTX* ctx, DA_AREA* area, bool* changed) {
  uint64_t cap = OBJ_walkCap(ctx);
  uint32_t revisits = 0;
  ScanIndex lines, blocks;  // blocks: only a block-line resolution changes the block list
  for (DA_OBJ* L = area->lines.first; L && cap--;) {
    DA_OBJ* go = nullptr;
    bool jumped = false, again = false;
    const int32_t rc = scanMeeting(
        lines, area->lines, area->lines.last, [&] { return L->box; }, [&](DA_OBJ* M) {
          if (M == L || TBK_canMergeLines(L, M)) return 0;
          *changed = true;
          const int32_t code = TBK_resolveLinePair(ctx, area, L, M, &go);
          if (code == TBK_PAIR_FAILED) return -6;
          jumped = code == TBK_PAIR_FIRST_CUT || code == (TBK_PAIR_FIRST_CUT | TBK_PAIR_OUTSIDE);
          again = again || code == (TBK_PAIR_SECOND_CUT | TBK_PAIR_OUTSIDE);
          return jumped ? 2 : 1;
        });
    if (rc != 1) return rc;
    if (jumped) {
      L = go;
      revisits = 0;
      continue;
    }
    const bool indexed = blocks.ready(area->blocks, area->blocks.last);
    DA_OBJ* B = smallestBlockOver(area, L, indexed ? &blocks.index : nullptr);
    if (B && !TBK_lineFitsBlock(ctx, B, L)) {
      DA_OBJ* nextLine = L->nextSibling;
      *changed = true;
      lines.stale = blocks.stale = true;
      const int32_t code = TBK_resolveBlockLinePair(ctx, area, B, L, nullptr, &nextLine, 1);
      if (code == TBK_PAIR_FAILED) return -6;
      if (code == TBK_PAIR_JOINED_PIECE || (code & TBK_PAIR_SECOND_CUT)) {
        L = nextLine;
        revisits = 0;
        continue;
      }
    }
    if (again && revisits++ < MAX_REVISITS) continue;
    revisits = 0;
    L = L->nextSibling;
  }
  return 1;
}

// The block, line and loose lists of an area indexed by their boxes for the second walks of
// stages 6 and 7. Stage 6 looks, for each line, at the loose components from the list's end up
// to the first that ends above the line, at every other line and at every block; stage 7, for
// each block, at every other block, every line and the same loose components. On a page with
// thousands of lines, blocks and specks in one area that is a product of two list lengths for
// every pass. The indexes answer the same objects in the same order: only the visited object's
// box changes during its visit (it is refreshed after each change), and the lists only lose
// objects, each through the walk, which drops it here. Whenever a list's ends or the loose
// count are not what the indexes expect, the walk goes on by walking the lists.
struct SecondWalkIndex {
  BXI_INDEX blocks, lines, loose;
  BXI_INDEX* walked;        // the list the walk visits: lines (stage 6) or blocks (stage 7)
  uint32_t looseCount = 0;  // the area's count when the indexes were built
  int64_t at = BXI_NONE;    // the visited object's position in `walked`
  bool on = false;

  SecondWalkIndex(DA_AREA* area, bool walksBlocks) : walked(walksBlocks ? &blocks : &lines) {
    on = BXI_build(&blocks, area->blocks.first) && BXI_build(&lines, area->lines.first) &&
         BXI_build(&loose, area->loose.first);
    looseCount = area->looseCount;
  }
  ~SecondWalkIndex() { off(); }
  void off() {
    BXI_free(&blocks);
    BXI_free(&lines);
    BXI_free(&loose);
    on = false;
  }
  static bool sameEnds(BXI_INDEX* index, const DA_OBJLIST& list) {
    return list.first == BXI_at(index, BXI_firstLive(index)) &&
           list.last == BXI_at(index, BXI_lastLive(index));
  }
  // Finds O's position (the same one again when the walk visits O once more), or leaves the
  // indexes when the lists are not as they expect.
  void visit(DA_AREA* area, const DA_OBJ* O) {
    if (!on) return;
    if (BXI_at(walked, at) != O) at = BXI_nextLive(walked, at);
    const bool same = BXI_at(walked, at) == O && sameEnds(&blocks, area->blocks) &&
                      sameEnds(&lines, area->lines) && sameEnds(&loose, area->loose) &&
                      area->looseCount == looseCount - (loose.count - loose.live);
    if (!same) off();
  }
  // The visited object's box changed.
  void grew() {
    if (on) BXI_refresh(walked, at);
  }
  // Every other object of `list` (held in `index`) whose box meets the visited object O's, in
  // list order, O's box read again after each one taken: take(X) when wants(X), which takes X
  // out of the list and answers 1 (else the failure ends the scan with it); else 1.
  template <class Wants, class Take>
  int32_t eachMeeting(BXI_INDEX* index, const DA_OBJLIST& list, const DA_OBJ* O, Wants wants,
                      Take take) {
    if (!on) {
      for (DA_OBJ* X = list.first; X;) {
        DA_OBJ* after = X->nextSibling;
        if (X != O && meets(X, O) && wants(X)) {
          const int32_t rc = take(X);
          if (rc != 1) return rc;
        }
        X = after;
      }
      return 1;
    }
    for (int64_t p = BXI_nextMeeting(index, BXI_NONE, O->box); p != BXI_NONE;
         p = BXI_nextMeeting(index, p, O->box)) {
      DA_OBJ* X = BXI_at(index, p);
      if (X == O || !wants(X)) continue;
      BXI_drop(index, p);
      const int32_t rc = take(X);
      if (rc != 1) return rc;
      grew();
    }
    return 1;
  }
  // The same for the loose components from the list's end up to the first that ends above O.
  template <class Take>
  int32_t eachLooseMeeting(DA_AREA* area, const DA_OBJ* O, Take take) {
    if (!on) {
      for (DA_OBJ* S = area->loose.last; S && S->box.y1 >= O->box.y0;) {
        DA_OBJ* before = S->prevSibling;
        if (meets(S, O)) {
          const int32_t rc = take(S);
          if (rc != 1) return rc;
        }
        S = before;
      }
      return 1;
    }
    for (int64_t p = loose.count;;) {
      p = BXI_prevMeetingOrAbove(&loose, p, O->box, O->box.y0);
      DA_OBJ* S = BXI_at(&loose, p);
      if (!S || S->box.y1 < O->box.y0) return 1;
      BXI_drop(&loose, p);
      const int32_t rc = take(S);
      if (rc != 1) return rc;
      grew();
    }
  }
};

// Stage 6, second walk: loose components and compact lines taken in, a fitting block joined.
int32_t lineSecondWalk(DA_CTX* ctx, DA_AREA* area, bool* changed) {
  const uint32_t u = ctx->sizes.unitSmall;
  uint64_t cap = OBJ_walkCap(ctx);
  SecondWalkIndex index(area, false);
  for (DA_OBJ* L = area->lines.first; L && cap--;) {
    bool outside = false;
    index.visit(area, L);
    auto takeLoose = [&](DA_OBJ* S) {
      outside = outside || !within(S, L);
      OBU_areaUnlink(area, S);
      S->cls = L->cls;
      S->direction = L->direction;
      GRP_appendChild(L, S);
      addLeafCounts(L, S);
      *changed = true;
      return 1;
    };
    int32_t rc = index.eachLooseMeeting(area, L, takeLoose);
    if (rc != 1) return rc;
    if (!(L->direction & (DA_DIR_H | DA_DIR_V))) {
      rc = OBU_orientGroup(ctx, area, L, L->width < L->height ? DA_DIR_V : DA_DIR_H);
      if (rc != 1) return rc;
    }
    auto takeLine = [&](DA_OBJ* M) {
      outside = outside || !within(M, L);
      OBU_areaUnlink(area, M);
      TBK_mergeLines(ctx, L, M);
      *changed = true;
      return 1;
    };
    rc = index.eachMeeting(
        &index.lines, area->lines, L, [&](DA_OBJ* M) { return TBK_canMergeLines(L, M) != 0; },
        takeLine);
    if (rc != 1) return rc;
    int64_t at = BXI_NONE;
    DA_OBJ* B = smallestBlockOver(area, L, index.on ? &index.blocks : nullptr, &at);
    if (B && TBK_lineFitsBlock(ctx, B, L)) {
      DA_OBJ* next = L->nextSibling;
      OBU_areaUnlink(area, L);
      if (index.on) BXI_drop(&index.lines, index.at);
      const int32_t rc = TBK_joinBlockAndLine(ctx, area, B, L, 1);
      if (rc != 1) return rc;
      if (index.on) BXI_refresh(&index.blocks, at);
      *changed = true;
      L = next;
      continue;
    }
    if (outside) {
      uint8_t turn = 0;
      if (L->direction == DA_DIR_H && uint32_t{L->height} * 100 / L->width > 400 && L->width > 4 * u)
        turn = DA_DIR_V;
      if (L->direction == DA_DIR_V && uint32_t{L->width} * 100 / L->height > 400 && L->height > 4 * u)
        turn = DA_DIR_H;
      if (turn) {
        const int32_t rc = OBU_orientGroup(ctx, area, L, turn);
        if (rc != 1) return rc;
      }
    }
    L = L->nextSibling;
  }
  return 1;
}

// Stage 7, first walk: pairs of blocks, then lines that do not fit a block.
int32_t blockFirstWalk(DA_CTX* ctx, DA_AREA* area, bool* flag) {
  uint64_t cap = OBJ_walkCap(ctx);
  uint32_t revisits = 0;
  ScanIndex blocks, lines;
  for (DA_OBJ* B = area->blocks.first; B && cap--;) {
    DA_OBJ* go = nullptr;
    bool jumped = false, again = false;
    auto box = [&] { return B->box; };
    int32_t rc = scanMeeting(blocks, area->blocks, area->blocks.last, box, [&](DA_OBJ* D) {
      if (D == B || areaOf(D) > areaOf(B) || TBK_canMergeBlocks(B, D)) return 0;
      *flag = true;
      lines.stale = true;
      const int32_t code = TBK_resolveBlockPair(ctx, area, B, D, &go, 1);
      if (code == TBK_PAIR_FAILED) return -6;
      if (code == TBK_PAIR_NOTHING) *flag = false;
      jumped = code == TBK_PAIR_FIRST_CUT || code == (TBK_PAIR_FIRST_CUT | TBK_PAIR_OUTSIDE);
      again = again || code == (TBK_PAIR_SECOND_CUT | TBK_PAIR_OUTSIDE);
      return jumped ? 2 : 1;
    });
    if (rc == 1 && !jumped) {
      rc = scanMeeting(lines, area->lines, area->lines.last, box, [&](DA_OBJ* L) {
        if (TBK_lineFitsBlock(ctx, B, L)) return 0;
        *flag = true;
        blocks.stale = true;
        const int32_t code = TBK_resolveBlockLinePair(ctx, area, B, L, &go, nullptr, 1);
        if (code == TBK_PAIR_FAILED) return -6;
        jumped = code == TBK_PAIR_JOINED_PIECE || code == TBK_PAIR_FIRST_CUT;
        again = again || code == (TBK_PAIR_SECOND_CUT | TBK_PAIR_OUTSIDE);
        return jumped ? 2 : 1;
      });
    }
    if (rc != 1) return rc;
    if (jumped) {
      B = go;
      revisits = 0;
      continue;
    }
    OBJ_setDims(B);
    if (again && revisits++ < MAX_REVISITS) continue;
    revisits = 0;
    B = B->nextSibling;
  }
  return 1;
}

// A loose component taken into block B: into the group of the line that holds it, else as a
// new group of the first line it overlaps, else as a line of its own.
int32_t looseIntoBlock(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* S) {
  DA_OBJ* Ln = B->firstChild;
  while (Ln && !OBJ_boxesMeet(Ln->box, S->box)) Ln = Ln->nextSibling;
  if (!Ln) {
    DA_TEXTLINE* l = TBR_newLineOf(ctx, S, B->direction);
    if (!l) return -6;
    TBR_insertLine(B, l);
    return 1;
  }
  DA_OBJ* H = Ln->firstChild;
  while (H && !(OBJ_isComposite(H) && OBJ_boxWithin(S->box, H->box))) H = H->nextSibling;
  if (H) {
    GRP_appendChild(H, S);
    addLeafCounts(H, S);
    return 1;
  }
  DA_GROUP* g = TBR_newGroup(ctx, S, B->direction);
  if (!g) return -6;
  TBK_addGroupToLine(static_cast<DA_TEXTBLOCK*>(B), Ln, g);
  return 1;
}

// Stage 7, second walk: blocks, lines and loose components that fit a block go into it.
int32_t blockSecondWalk(DA_CTX* ctx, DA_AREA* area) {
  uint64_t cap = OBJ_walkCap(ctx);
  uint32_t revisits = 0;
  SecondWalkIndex index(area, true);
  for (DA_OBJ* B = area->blocks.first; B && cap--;) {
    bool outside = false;
    index.visit(area, B);
    auto takeBlock = [&](DA_OBJ* D) {
      outside = outside || !within(D, B);
      OBU_areaUnlink(area, D);
      const int32_t rc = TBK_moveBlockLines(ctx, B, D);
      if (rc == 1) retire(ctx, area, D);
      return rc;
    };
    int32_t rc = index.eachMeeting(
        &index.blocks, area->blocks, B,
        [&](DA_OBJ* D) { return areaOf(D) <= areaOf(B) && TBK_canMergeBlocks(B, D); }, takeBlock);
    if (rc != 1) return rc;
    auto takeLine = [&](DA_OBJ* L) {
      outside = outside || !within(L, B);
      OBU_areaUnlink(area, L);
      return TBK_joinBlockAndLine(ctx, area, B, L, 1);
    };
    rc = index.eachMeeting(
        &index.lines, area->lines, B, [&](DA_OBJ* L) { return TBK_lineFitsBlock(ctx, B, L) != 0; },
        takeLine);
    if (rc != 1) return rc;
    rc = index.eachLooseMeeting(area, B, [&](DA_OBJ* S) {
      outside = outside || !within(S, B);
      OBU_areaUnlink(area, S);
      S->cls = B->cls;
      S->direction = B->direction;
      return looseIntoBlock(ctx, B, S);
    });
    if (rc != 1) return rc;
    OBJ_setDims(B);
    if (outside && revisits++ < MAX_REVISITS) continue;
    revisits = 0;
    B = B->nextSibling;
  }
  return 1;
}

}  // namespace

int32_t TBK_resolveLineOverlaps(DA_CTX* ctx, DA_AREA* area, int32_t) {
  if (!ctx || !area) return 1;
  for (int32_t pass = 0; pass < MAX_PASSES; ++pass) {
    bool changed = false;
    int32_t rc = lineFirstWalk(ctx, area, &changed);
    if (rc == 1) rc = lineSecondWalk(ctx, area, &changed);
    if (rc != 1) return rc;
    if (!changed) break;
  }
  return 1;
}

int32_t TBK_resolveBlockOverlaps(DA_CTX* ctx, DA_AREA* area, int32_t) {
  if (!ctx || !area) return 1;
  // The change flag lives in this call only: nothing of it reaches the next stage.
  for (int32_t pass = 0; pass < MAX_PASSES; ++pass) {
    bool flag = false;
    int32_t rc = area->blocks.first ? blockFirstWalk(ctx, area, &flag) : 1;
    if (rc == 1) rc = blockSecondWalk(ctx, area);
    if (rc != 1) return rc;
    if (!flag) break;
  }
  return 1;
}
