// layout/text/blocksplit.cpp: blocks split at line gaps (stage 4) and at profile gaps (stages 4
// and 21). The line pitch is the mean distance between the centres of lines linked above and
// below; a gap clearly wider than it parts the block into blocks of whole lines. The profile
// of a block counts its leaves at each position along the direction; runs of blank positions
// are filtered down to the real gutters by their width against the mean line thickness, their
// place in the block and the coverage beside them. Splitting at gutters keeps the lines that
// lie within one piece and dissolves a line that straddles one, its leaves regrouped per piece.
#include "layout/text/blocksplit.h"

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/stages.h"
#include "layout/text/conversions.h"
#include "layout/text/piecechain.h"

namespace {

inline constexpr uint16_t NO_GAP = 0xFFFF;
// Leaves nest at most a few groups deep under a line.
inline constexpr uint32_t DEPTH_MAX = 32;

DA_TEXTLINE* asLine(DA_OBJ* o) {
  return o && o->kind == DA_KIND_TEXTLINE ? static_cast<DA_TEXTLINE*>(o) : nullptr;
}

DA_TEXTBLOCK* asBlock(DA_OBJ* o) {
  return o && o->kind == DA_KIND_TEXTBLOCK ? static_cast<DA_TEXTBLOCK*>(o) : nullptr;
}

uint16_t alongStartOf(const DA_BOX16& b, uint8_t d) { return d == DA_DIR_H ? b.x0 : b.y0; }
uint16_t alongEndOf(const DA_BOX16& b, uint8_t d) { return d == DA_DIR_H ? b.x1 : b.y1; }

// A block whose every child is a text line (what the splits work on).
bool linesOnly(DA_OBJ* B) {
  if (!asBlock(B) || !B->firstChild) return false;
  for (DA_OBJ* l = B->firstChild; l; l = l->nextSibling)
    if (!asLine(l)) return false;
  return true;
}

template <class Fn>
void forLeaves(DA_OBJ* o, Fn&& fn, uint32_t depth) {
  if (depth > DEPTH_MAX) return;
  if (!OBJ_isComposite(o)) {
    fn(o);
    return;
  }
  for (DA_OBJ* c = o->firstChild; c;) {
    DA_OBJ* next = c->nextSibling;  // fn may move the leaf
    forLeaves(c, fn, depth + 1);
    c = next;
  }
}

// Piece line lists are chained through the lines' next and prev links (TBR_blocksFromPieces
// follows `next`); a line goes behind the last one, from the end, whose end across is at most
// its own.
void insertByAcrossEnd(DA_SPLITPIECE* p, DA_OBJ* line) {
  const uint16_t key = static_cast<DA_TEXTLINE*>(line)->bodyBox.acrossEnd;
  DA_OBJ* after = p->lastLine;
  while (after && static_cast<DA_TEXTLINE*>(after)->bodyBox.acrossEnd > key) after = after->prev;
  line->prev = after;
  line->next = after ? after->next : p->firstLine;
  if (line->next)
    line->next->prev = line;
  else
    p->lastLine = line;
  if (after)
    after->next = line;
  else
    p->firstLine = line;
  p->lineCount += 1;
}

// The first piece whose interval holds [from, to], else -1.
int32_t pieceHolding(const DA_SPLITPIECE* pieces, int32_t n, uint32_t from, uint32_t to) {
  for (int32_t k = 0; k < n; ++k)
    if (pieces[k].start <= from && to <= pieces[k].end) return k;
  return -1;
}

// A leaf outside every piece (a stale box) goes to the piece its start lies in, else the last.
int32_t pieceForLeaf(const DA_SPLITPIECE* pieces, int32_t n, uint32_t from, uint32_t to) {
  const int32_t k = pieceHolding(pieces, n, from, to);
  if (k >= 0) return k;
  for (int32_t i = 0; i < n; ++i)
    if (from <= pieces[i].end) return i;
  return n - 1;
}

// How many pieces the block's lines and straddling leaves would go to: a split that leaves
// one block would only renumber it, and the walk would meet it again for ever.
int32_t piecesReached(DA_OBJ* B, const DA_SPLITPIECE* pieces, int32_t n) {
  const uint8_t d = B->direction;
  uint64_t seen = 0;  // n <= 33
  int32_t reached = 0;
  auto mark = [&](int32_t k) {
    if (k >= 0 && !(seen & (uint64_t{1} << k))) seen |= uint64_t{1} << k, ++reached;
  };
  for (DA_OBJ* T = B->firstChild; T && reached < 2; T = T->nextSibling) {
    const DA_BODYBOX& b = static_cast<DA_TEXTLINE*>(T)->bodyBox;
    const int32_t k = pieceHolding(pieces, n, b.alongStart, b.alongEnd);
    if (k >= 0) {
      mark(k);
      continue;
    }
    forLeaves(T, [&](DA_OBJ* leaf) {
      mark(pieceForLeaf(pieces, n, alongStartOf(leaf->box, d), alongEndOf(leaf->box, d)));
    }, 0);
  }
  return reached;
}

// Step 3 of the profile split: line T crosses a gap. Its leaves go to the member chains of
// their pieces (through their sibling links), its groups and itself back to the free lists;
// every piece that got leaves gets one new line of them.
int32_t dissolveLine(DA_CTX* ctx, DA_OBJ* B, DA_OBJ* T, DA_SPLITPIECE* pieces, int32_t n) {
  const uint8_t d = B->direction;
  DA_OBJLIST groups{};
  forLeaves(T, [&](DA_OBJ* leaf) {
    DA_OBJ* owner = leaf->parent;
    GRP_unlinkChild(owner, leaf);
    DA_SPLITPIECE& p = pieces[pieceForLeaf(pieces, n, alongStartOf(leaf->box, d),
                                           alongEndOf(leaf->box, d))];
    DA_OBJ* last = p.lastMember;
    OBJ_linkAfter(&p.firstMember, &p.lastMember, last, leaf);
  }, 0);
  // The emptied composites under T, then T itself.
  for (DA_OBJ* g = T->firstChild; g;) {
    DA_OBJ* next = g->nextSibling;
    GRP_unlinkChild(T, g);
    PCH_append(&groups, g);
    g = next;
  }
  for (DA_OBJ* g = groups.first; g;) {
    DA_OBJ* next = g->next;
    for (DA_OBJ* c = g->firstChild; c;) {  // nested composites, emptied by the leaf walk
      DA_OBJ* cn = c->nextSibling;
      GRP_unlinkChild(g, c);
      if (OBJ_isComposite(c)) GRP_releaseRecord(ctx, c);
      c = cn;
    }
    GRP_releaseRecord(ctx, g);
    g = next;
  }
  T->firstChild = T->lastChild = nullptr;
  T->parent = nullptr;
  GRP_releaseRecord(ctx, T);
  for (int32_t k = 0; k < n; ++k) {
    DA_SPLITPIECE& p = pieces[k];
    DA_OBJ* first = p.firstMember;
    if (!first) continue;
    DA_OBJ* rest = first->nextSibling;
    first->nextSibling = first->prevSibling = nullptr;
    if (rest) rest->prevSibling = nullptr;
    p.firstMember = p.lastMember = nullptr;
    DA_GROUP* g = TBR_newGroup(ctx, first, d);
    if (!g) return -6;
    for (DA_OBJ* m = rest; m;) {
      DA_OBJ* next = m->nextSibling;
      m->nextSibling = m->prevSibling = nullptr;
      GRP_appendChild(g, m);
      m->direction = d;
      g->memberCount += 1;
      g->widthSum += m->width;
      g->heightSum += m->height;
      m = next;
    }
    DA_TEXTLINE* line = TBR_newLine(ctx, g);
    if (!line) return -6;
    line->parent = B;
    insertByAcrossEnd(&p, line);
  }
  return 1;
}

// Step 6 of the profile split: a piece of the narrow kind becomes a rule lying across the
// block's direction.
int32_t narrowPiecesToRules(DA_CTX* ctx, DA_AREA* area, DA_OBJLIST* made) {
  const uint32_t s = ctx->sizes.unitSmall;
  for (DA_OBJ* nb = made->first; nb;) {
    DA_OBJ* next = nb->next;
    const DA_BODYBOX& b = static_cast<DA_TEXTBLOCK*>(nb)->bodyBox;
    if (uint32_t(b.alongEnd - b.alongStart) < s) {
      PCH_unlink(made, nb);
      const uint8_t cls = nb->direction == DA_DIR_V ? DA_CLASS_HRULE : DA_CLASS_VRULE;
      if (!ARS_blockToGroupList(ctx, area, nb, cls)) return -6;
    }
    nb = next;
  }
  return 1;
}

// Both stages walk the block list the same way; `split` answers 1 or a failure and says
// whether the block was replaced by its pieces.
template <class SplitFn>
int32_t walkBlocks(DA_CTX* ctx, DA_AREA* area, SplitFn split) {
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* B = area->blocks.first; B && cap--;) {
    DA_OBJ* next = B->nextSibling;
    DA_OBJ* before = B->prevSibling;
    bool was = false;
    const int32_t rc = linesOnly(B) ? split(B, &was) : 1;
    if (rc != 1) return rc;
    if (was && !next) next = before ? before->nextSibling : area->blocks.first;
    B = next;
  }
  return 1;
}

// The line-gap split, with the progress check.
int32_t splitLines(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, const ARS_GAP* gaps, int32_t count,
                   bool* split) {
  *split = false;
  DA_TEXTBLOCK* block = static_cast<DA_TEXTBLOCK*>(B);
  DA_SPLITPIECE pieces[ARS_MAX_GAPS + 1] = {};
  DA_OBJ* line = B->firstChild;
  pieces[0].start = block->bodyBox.acrossStart;
  pieces[0].firstLine = line;
  for (int32_t k = 0; k < count; ++k) {
    DA_SPLITPIECE& p = pieces[k];
    DA_OBJ* last = nullptr;
    p.firstLine = line;
    while (line && static_cast<DA_TEXTLINE*>(line)->bodyBox.acrossEnd <= gaps[k].first) {
      line->next = line->nextSibling;
      last = line;
      p.lineCount += 1;
      line = line->nextSibling;
    }
    if (!last) p.firstLine = nullptr;
    p.lastLine = last;
    if (last) last->next = nullptr;
    p.end = gaps[k].first;
    pieces[k + 1].start = gaps[k].last;
    if (line) line->prev = nullptr;
  }
  DA_SPLITPIECE& tail = pieces[count];
  tail.firstLine = line;
  tail.end = block->bodyBox.acrossEnd;
  // The rest of the lines, counted as they are chained (the block's line count less those
  // counted, while the block's sums are sound).
  for (DA_OBJ* l = line; l; l = l->nextSibling) {
    l->next = l->nextSibling;
    tail.lastLine = l;
    tail.lineCount += 1;
  }
  int32_t filled = 0;
  for (int32_t k = 0; k <= count; ++k) filled += pieces[k].lineCount > 0;
  if (filled < 2) return 1;
  DA_OBJLIST made{};
  const int32_t rc = TBR_blocksFromPieces(ctx, &made, B, pieces, count + 1);
  if (rc != 1) return rc;
  PCH_fileAll(area, DA_LIST_BLOCKS, &made);
  OBU_areaUnlink(area, B);
  B->firstChild = B->lastChild = nullptr;
  GRP_releaseRecord(ctx, B);
  *split = true;
  return 1;
}

int32_t splitProfile(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, const ARS_GAP* gaps, int32_t count,
                     int32_t mode, bool* split) {
  *split = false;
  if (count <= 0) return 1;
  if (count > ARS_MAX_GAPS) count = ARS_MAX_GAPS;
  DA_TEXTBLOCK* block = static_cast<DA_TEXTBLOCK*>(B);
  DA_SPLITPIECE pieces[ARS_MAX_GAPS + 1] = {};
  const int32_t n = count + 1;
  pieces[0].start = block->bodyBox.alongStart;
  for (int32_t k = 0; k < count; ++k) {
    pieces[k].end = gaps[k].first;
    pieces[k + 1].start = gaps[k].last;
  }
  pieces[count].end = block->bodyBox.alongEnd;
  if (piecesReached(B, pieces, n) < 2) return 1;
  for (DA_OBJ* T = B->firstChild; T;) {
    DA_OBJ* next = T->nextSibling;
    const DA_BODYBOX& b = static_cast<DA_TEXTLINE*>(T)->bodyBox;
    const int32_t k = pieceHolding(pieces, n, b.alongStart, b.alongEnd);
    if (k >= 0) {
      insertByAcrossEnd(&pieces[k], T);
    } else {
      const int32_t rc = dissolveLine(ctx, B, T, pieces, n);
      if (rc != 1) return rc;
    }
    T = next;
  }
  DA_OBJLIST made{};
  int32_t rc = TBR_blocksFromPieces(ctx, &made, B, pieces, n);
  if (rc != 1) return rc;
  OBU_areaUnlink(area, B);
  B->firstChild = B->lastChild = nullptr;
  GRP_releaseRecord(ctx, B);
  *split = true;
  if (mode == 1 && (rc = narrowPiecesToRules(ctx, area, &made)) != 1) return rc;
  PCH_fileAll(area, DA_LIST_BLOCKS, &made);
  return 1;
}

// Stage 4 for one block: line gaps first, else profile gaps.
int32_t splitAtGaps(DA_CTX* ctx, DA_AREA* area, DA_OBJ* B, bool* split) {
  *split = false;
  ARS_GAP gaps[ARS_MAX_GAPS];
  int32_t count = 0;
  if (ARS_measureLinePitch(B) == 1) {
    const uint32_t p = static_cast<DA_TEXTBLOCK*>(B)->pitch;
    const uint32_t limit = (5 * p) >> 2;
    for (DA_OBJ* A = B->firstChild; A && A->nextSibling && count < ARS_MAX_GAPS;
         A = A->nextSibling) {
      const DA_TEXTLINE* a = static_cast<DA_TEXTLINE*>(A);
      const DA_TEXTLINE* nl = static_cast<DA_TEXTLINE*>(A->nextSibling);
      if (int32_t{nl->centre} - int32_t{a->centre} > int32_t(limit) &&
          nl->bodyBox.acrossStart > a->bodyBox.acrossEnd)
        gaps[count++] = ARS_GAP{a->bodyBox.acrossEnd, nl->bodyBox.acrossStart};
    }
  }
  if (count > 0) return splitLines(ctx, area, B, gaps, count, split);
  count = ARS_findProfileGaps(ctx, B, gaps);
  return count > 0 ? splitProfile(ctx, area, B, gaps, count, 0, split) : 1;
}

}  // namespace

int32_t ARS_measureLinePitch(DA_OBJ* block) {
  DA_TEXTBLOCK* B = asBlock(block);
  if (!B || !B->firstChild) return 0;
  if (!B->firstChild->nextSibling) {
    B->pitch = 0;
    const DA_TEXTLINE* only = asLine(B->firstChild);
    B->thicknessSum = only ? only->thickness : 0;
    return 0;
  }
  uint32_t lines = 0;
  uint64_t thick = 0;
  for (DA_OBJ* o = B->firstChild; o; o = o->nextSibling) {
    DA_TEXTLINE* l = asLine(o);
    if (!l) return 0;
    if (B->generation > 0) {
      l->lineAbove = l->lineBelow = nullptr;
      l->gapAbove = l->gapBelow = NO_GAP;
    }
    thick += l->thickness;
    ++lines;
  }
  B->thicknessSum = static_cast<uint32_t>(thick > 0xFFFFFFFFu ? 0xFFFFFFFFu : thick);
  int64_t sum = 0;
  int64_t counted = 0;
  for (DA_OBJ* oa = B->firstChild; oa; oa = oa->nextSibling) {
    DA_TEXTLINE* A = static_cast<DA_TEXTLINE*>(oa);
    for (DA_OBJ* ob = oa->nextSibling; ob; ob = ob->nextSibling) {
      DA_TEXTLINE* L = static_cast<DA_TEXTLINE*>(ob);
      const int64_t overlap = (int64_t{A->bodyBox.alongStart} - L->bodyBox.alongEnd) *
                              (int64_t{A->bodyBox.alongEnd} - L->bodyBox.alongStart);
      const int32_t d = int32_t{L->centre} - int32_t{A->centre};
      if (overlap > 0 || d <= A->thickness / 2) continue;
      A->lineBelow = L;
      A->gapBelow = static_cast<uint16_t>(d);
      sum += d, ++counted;
      if (L->gapAbove > d) {
        if (L->gapAbove == NO_GAP) {
          sum += d, ++counted;
        } else {
          sum += d - int64_t{L->gapAbove};
        }
        L->lineAbove = A;
        L->gapAbove = static_cast<uint16_t>(d);
      }
      break;
    }
  }
  if (counted == 0) {
    B->pitch = 0;
    return 0;
  }
  const uint16_t mean = static_cast<uint16_t>(sum / counted);
  if (lines > 2) {
    B->pitch = mean;
    return 1;
  }
  const DA_TEXTLINE* first = static_cast<DA_TEXTLINE*>(B->firstChild);
  const DA_TEXTLINE* last = static_cast<DA_TEXTLINE*>(B->lastChild);
  const int32_t len0 = int32_t{first->bodyBox.alongEnd} - first->bodyBox.alongStart;
  const int32_t len1 = int32_t{last->bodyBox.alongEnd} - last->bodyBox.alongStart;
  const int32_t shorter = len0 < len1 ? len0 : len1;
  if (int32_t{last->centre} - int32_t{first->centre} <= 2 * shorter) {
    B->pitch = mean;
    return 0;
  }
  B->pitch = 0;
  return 1;
}

int32_t ARS_splitAtLineGaps(DA_CTX* ctx, DA_AREA* area, DA_OBJ* block, const ARS_GAP* gaps,
                            int32_t count) {
  if (!ctx || !area || !gaps || count <= 0 || !linesOnly(block)) return 1;
  bool split = false;
  return splitLines(ctx, area, block, gaps, count > ARS_MAX_GAPS ? ARS_MAX_GAPS : count, &split);
}

int32_t ARS_findProfileGaps(DA_CTX* ctx, DA_OBJ* block, ARS_GAP* gaps) {
  if (!ctx || !gaps || !linesOnly(block)) return 0;
  const DA_TEXTBLOCK* B = static_cast<DA_TEXTBLOCK*>(block);
  const uint8_t d = B->direction;
  uint16_t* buf = d == DA_DIR_H ? ctx->projection1 : ctx->projection2;
  const uint32_t start = B->bodyBox.alongStart;
  const uint32_t end = B->bodyBox.alongEnd;
  if (!buf || end < start || end >= ctx->projectionLength) return 0;
  for (uint32_t i = start; i <= end; ++i) buf[i] = 0;
  uint64_t sizeSum = 0;
  for (DA_OBJ* line = block->firstChild; line; line = line->nextSibling)
    forLeaves(line, [&](DA_OBJ* leaf) {
      const uint32_t from = alongStartOf(leaf->box, d), to = alongEndOf(leaf->box, d);
      for (uint32_t i = from < start ? start : from; i <= to && i <= end; ++i)
        buf[i] = static_cast<uint16_t>(buf[i] + 1);
      sizeSum += d == DA_DIR_H ? leaf->width : leaf->height;
    }, 0);
  const uint32_t meanCover = static_cast<uint32_t>(sizeSum / (end - start + 1));
  uint32_t maxCover = 0;
  int32_t count = 0;
  for (uint32_t i = start; i <= end; ++i) {
    if (buf[i] != 0) {
      if (buf[i] > maxCover) maxCover = buf[i];
      continue;
    }
    uint32_t j = i;
    while (j < end && buf[j + 1] == 0) ++j;
    gaps[count++] = ARS_GAP{static_cast<uint16_t>(i), static_cast<uint16_t>(j)};
    i = j;
    if (count == ARS_MAX_GAPS) {
      count = ARS_filterProfileGaps(ctx, block, gaps, count, meanCover, maxCover);
      if (count == ARS_MAX_GAPS) return count;
    }
  }
  return ARS_filterProfileGaps(ctx, block, gaps, count, meanCover, maxCover);
}

int32_t ARS_filterProfileGaps(DA_CTX* ctx, DA_OBJ* block, ARS_GAP* gaps, int32_t count,
                              uint32_t meanCover, uint32_t maxCover) {
  DA_TEXTBLOCK* B = asBlock(block);
  if (!ctx || !B || !gaps || count <= 0) return 0;
  const uint16_t* buf = B->direction == DA_DIR_H ? ctx->projection1 : ctx->projection2;
  const int64_t m = B->thicknessSum / (B->memberCount ? B->memberCount : 1);
  const int64_t s = ctx->sizes.unitSmall;
  const int64_t start = B->bodyBox.alongStart, end = B->bodyBox.alongEnd;
  const int64_t thick = int64_t{B->bodyBox.acrossEnd} - B->bodyBox.acrossStart;
  const uint32_t lines = B->memberCount;
  // Mean profile over m + 1 positions from `from`, inside the block's profile.
  auto meanOver = [&](int64_t from) -> int32_t {
    uint16_t sum = 0;
    for (int64_t i = from; i <= from + m; ++i)
      if (buf && i >= start && i <= end && i < int64_t{ctx->projectionLength})
        sum = static_cast<uint16_t>(sum + buf[i]);
    return int32_t{sum} / static_cast<int32_t>(m + 1);
  };
  int32_t i = 0;
  while (i < count) {
    const int64_t a = gaps[i].first, b = gaps[i].last;
    const int64_t L = b - a, c = a - start, e = end - b;
    int32_t keep = -1;  // -1 undecided, 0 remove, 1 keep
    if (L > int64_t{ctx->sizes.unitChar} || L > 4 * thick) keep = 1;
    else if (L > 4 * m && (i == 0 || i == count - 1)) keep = 1;
    else if (meanCover < 2) keep = 0;
    else if (c < s && L > m / 2) keep = 1;
    else if (c < 2 * m) keep = 0;
    else if (e < s && L > m / 2) keep = 1;
    else if (e < 2 * m) keep = 0;
    else if (10 * L > 4 * m && ((i > 0 && a - gaps[i - 1].last <= s) ||
                                (i + 1 < count && gaps[i + 1].first - b <= s)))
      keep = 1;
    if (keep < 0) {
      const int32_t before = meanOver(a - m), after = meanOver(b);
      if (lines >= 10 && meanCover >= 5 && (before > int32_t(maxCover / 2) || after > int32_t(maxCover / 2)) &&
          10 * L > 2 * m)
        keep = 1;
      else if ((before <= 2 || after <= 2) && L < m)
        keep = 0;
      else
        keep = ((10 * L > 3 * m && lines >= 5 && meanCover >= 3) || 10 * L > 8 * m) ? 1 : 0;
    }
    if (keep == 1) {
      ++i;
      continue;
    }
    for (int32_t j = i; j + 1 < count; ++j) gaps[j] = gaps[j + 1];
    --count;
  }
  return count;
}

int32_t ARS_splitAtProfileGaps(DA_CTX* ctx, DA_AREA* area, DA_OBJ* block, const ARS_GAP* gaps,
                               int32_t count, int32_t mode) {
  if (!ctx || !area || !gaps || !linesOnly(block)) return 1;
  bool split = false;
  return splitProfile(ctx, area, block, gaps, count, mode, &split);
}

int32_t ARS_splitBlocksAtGaps(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  return walkBlocks(ctx, area,
                    [&](DA_OBJ* B, bool* split) { return splitAtGaps(ctx, area, B, split); });
}

int32_t ARS_splitBlocksByProfile(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  return walkBlocks(ctx, area, [&](DA_OBJ* B, bool* split) {
    ARS_GAP gaps[ARS_MAX_GAPS];
    const int32_t count = ARS_findProfileGaps(ctx, B, gaps);
    return count > 0 ? splitProfile(ctx, area, B, gaps, count, 1, split) : 1;
  });
}
