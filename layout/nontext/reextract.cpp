// layout/nontext/reextract.cpp: band and cell re-extraction (layout/nontext/reextract.h): the
// rule strip and the characters beside a rule, the ruling's ink inside a cell, and the two
// inverted run sources of the reverse-video bands.
#include "layout/nontext/reextract.h"

#include <algorithm>

#include "layout/core/components.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/rules.h"
#include "layout/core/sides.h"

namespace {

// The context settings of one re-extraction, restored when it ends.
class ExtractionScope {
 public:
  // The initializers save the three old settings before the body changes them. Bits in leafBits
  // are added to the template already set, while the origin is replaced outright.
  ExtractionScope(DA_CTX* ctx, uint16_t leafBits, void* origin)
      : ctx_(ctx),
        options_(ctx->options),
        leafTemplate_(ctx->leafFlagTemplate),
        origin_(ctx->originTemplate) {
    ctx->options =
        static_cast<uint16_t>((ctx->options | LAE_OPT_NOROWS_BACKGROUND) & ~LAE_OPT_NOROWS_INK);
    ctx->leafFlagTemplate = static_cast<uint16_t>(ctx->leafFlagTemplate | leafBits);
    ctx->originTemplate = origin;
  }
  // Runs on every way out of the extraction, so a failed one also leaves the context as it was.
  ~ExtractionScope() {
    ctx_->options = options_;
    ctx_->leafFlagTemplate = leafTemplate_;
    ctx_->originTemplate = origin_;
  }
  // A copy would write the saved settings back a second time.
  ExtractionScope(const ExtractionScope&) = delete;
  ExtractionScope& operator=(const ExtractionScope&) = delete;

 private:
  DA_CTX* ctx_;
  uint16_t options_;
  uint16_t leafTemplate_;
  void* origin_;
};

// The rectangle lies inside the source region's stored rows, so every row asked for exists.
bool rectUsable(const DA_EXTRACTDESC* d) {
  // Corners are inclusive, so columns 10 to 19 must come with width 10. A descriptor without a
  // source region passes with no row check.
  if (!d || d->x0 < 0 || d->y0 < 0 || d->x0 > d->x1 || d->y0 > d->y1) return false;
  if (d->width != d->x1 - d->x0 + 1 || d->height != d->y1 - d->y0 + 1) return false;
  const DA_REGION* s = d->sourceRegion;
  return !s || (d->y0 >= s->box.y0 && d->y1 <= s->box.y1);
}

// The scope object lives until the extraction has returned, so the changed settings never reach
// the caller.
int32_t extract(DA_CTX* ctx, DA_EXTRACTDESC* desc, uint16_t leafBits, void* origin,
                DA_REGION** root) {
  ExtractionScope scope(ctx, leafBits, origin);
  return LAE_extractComponents(ctx, desc, LAE_bandRuns, root);
}

// How the pieces of one extraction are judged while they are collected.
struct Judging {
  DA_REGION* ruleOf = nullptr;  // rule tests against this region, when set
  uint8_t ruleClass = 0;
  bool cellCorners = false;  // small corner pieces inside a cell are frame sides
  uint32_t found = 0;
};

// The piece must touch a vertical and a horizontal side of the root box and stay under an eighth
// of it both ways: in an 80 by 80 root, at most 9 by 9. The division drops remainders, so a root
// under 8 pixels in either direction has no slivers.
bool isCornerSliver(const DA_CTX* ctx, const DA_REGION* root, const DA_REGION* p) {
  const DA_BOX16& r = root->box;
  const bool x = p->box.x0 == r.x0 || p->box.x1 == r.x1;
  const bool y = p->box.y0 == r.y0 || p->box.y1 == r.y1;
  const uint32_t u = ctx->sizes.unitSmall;
  return x && y && p->height < root->height / 8u && p->width < root->width / 8u &&
         (p->height < u || p->width < u);
}

int32_t judge(DA_CTX* ctx, DA_REGION* piece, Judging* how) {
  if (!how->ruleOf) return 1;
  uint32_t found = 0;
  const int32_t rc = SRA_pieceIsRule(ctx, piece, how->ruleOf, how->ruleClass, &found);
  // One piece that passes as a rule is enough for the whole extraction; later pieces cannot clear
  // the mark.
  how->found |= found;
  return rc;
}

// The root's top-level ink regions and the regions inside its top-level background regions
// become a piece chain; the background records go back. 1 or -6.
int32_t collectPieces(DA_CTX* ctx, DA_REGION* root, RGL_CHAIN* out, Judging* how) {
  const uint64_t cap = OBJ_walkCap(ctx);
  // One step budget serves both loops, so a damaged list at either level cannot keep the walk
  // going.
  uint64_t steps = cap;
  int32_t rc = 1;
  for (DA_REGION* i = root->innerFirst; i && steps-- && rc == 1;) {
    // Read before the region is relinked into the chain or released, since both change its links.
    DA_REGION* next = static_cast<DA_REGION*>(i->next);
    if (i->runValue == 1) {
      SRA_dropBorderInner(ctx, i);
      RGL_chainAppend(out, i);
      rc = judge(ctx, i, how);
    } else {
      for (DA_REGION* j = i->innerFirst; j && steps-- && rc == 1;) {
        DA_REGION* jn = static_cast<DA_REGION*>(j->next);
        SRA_dropBorderInner(ctx, j);
        // These pieces lay one level deeper, so they are placed by key rather than appended. Their
        // container becomes the root because the background record that held them is about to be
        // released.
        RGL_chainInsertByKey(out, j, cap);
        j->container = root;
        if (how->cellCorners && isCornerSliver(ctx, root, j)) j->cls = DA_CLASS_FRAMESIDE;
        rc = judge(ctx, j, how);
        j = jn;
      }
      // Pieces moved to the chain must not stay reachable through a record that goes back for
      // reuse.
      i->innerFirst = i->innerLast = nullptr;
      i->innerCount = 0;
      LAE_freeRunRows(ctx, i);
      LAE_pushRecord(&ctx->freeRegions, i);
    }
    i = next;
  }
  // The root ends up empty, so its owner can either free the bare record or hang the chain back on
  // it.
  root->innerFirst = root->innerLast = nullptr;
  root->innerCount = 0;
  return rc;
}

// Gives back the record alone, which suits a root that collectPieces has emptied.
void freeRoot(DA_CTX* ctx, DA_REGION* root) {
  if (root) LAE_pushRecord(&ctx->freeRegions, root);
}

// A root that keeps the pieces as its inner list, for reclaim.
void reclaimWith(DA_CTX* ctx, DA_REGION* root, RGL_CHAIN* pieces) {
  // The caller's chain is cleared after the move, so the pieces have one owner when the root is
  // queued.
  root->innerFirst = pieces->first;
  root->innerLast = pieces->last;
  root->innerCount = pieces->count;
  *pieces = RGL_CHAIN{};
  LAE_queueReclaim(ctx, root);
}

// The first piece gives the group its box, which is why the count is tested before it is raised.
// Count and size sums are kept here by hand.
void groupAdd(DA_GROUP* g, DA_OBJ* piece) {
  if (g->memberCount == 0) g->box = piece->box;
  GRP_appendChild(g, piece);
  g->memberCount += 1;
  g->widthSum += piece->width;
  g->heightSum += piece->height;
}

}  // namespace

// Ink of a dropped region is taken off the outer region's count, stopping at 0: 50 less 70 gives
// 0, not a wrapped value.
void SRA_dropBorderInner(DA_CTX* ctx, DA_REGION* x) {
  if (!ctx || !x) return;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* i = x->innerFirst; i && cap--;) {
    DA_REGION* next = static_cast<DA_REGION*>(i->next);
    if (i->leafFlags & DA_LEAF_BORDERS) {
      RGL_innerRemove(x, i);
      x->filledPixels = x->filledPixels >= i->filledPixels ? x->filledPixels - i->filledPixels : 0;
      RGL_releaseRegion(ctx, i);
    }
    i = next;
  }
}

// Gives the piece a fresh detail record just for the classifier and takes it back, so the piece
// ends with none, even if it came with one. The return value tells only of failure (-6 without a
// record); the verdict is in found.
int32_t SRA_pieceIsRule(DA_CTX* ctx, DA_REGION* p, DA_REGION* r, uint32_t ruleClass,
                        uint32_t* found) {
  if (found) *found = 0;
  if (!ctx || !p || !r || !found) return 1;
  if (p->detail) LAE_pushRecord(&ctx->freeDetails, p->detail);
  p->detail = LAE_newDetail(ctx);
  if (!p->detail) return -6;
  // The piece must cover more than four fifths of the region along the rule: for a width of 100,
  // 81 passes and 80 does not. Shorter pieces never reach the classifier.
  const bool spans =
      ruleClass == DA_CLASS_HRULE ? 5u * p->width > 4u * r->width : 5u * p->height > 4u * r->height;
  *found = spans && LAD_classifyRule(ctx, p) ? 1 : 0;
  LAE_pushRecord(&ctx->freeDetails, p->detail);
  p->detail = nullptr;
  return 1;
}

// The pieces stay in the strip whether or not a rule was found, and after a failure while judging,
// so the caller has to file or drop them.
int32_t SRA_findRulePieces(DA_CTX* ctx, DA_REGION* r, DA_EXTRACTDESC* desc, SRA_RULESTRIP* strip,
                           uint32_t* found) {
  if (found) *found = 0;
  if (strip) *strip = SRA_RULESTRIP{};
  if (!ctx || !r || !strip || !found || !rectUsable(desc)) return 1;
  DA_REGION* root = nullptr;
  int32_t rc = extract(ctx, desc, DA_LEAF_BANDPIECE, r->origin, &root);
  if (rc != 1) return rc;
  // Must be settled before the pieces are judged, as it picks the dimension they are measured
  // along. A square root counts as vertical.
  strip->ruleClass = root->width > root->height ? DA_CLASS_HRULE : DA_CLASS_VRULE;
  Judging how;
  how.ruleOf = r;
  how.ruleClass = strip->ruleClass;
  rc = collectPieces(ctx, root, &strip->pieces, &how);
  freeRoot(ctx, root);
  if (rc != 1) return rc;
  *found = strip->pieces.count > 0 && how.found ? 1 : 0;
  return 1;
}

// Harmless after filing, because filing empties the chain first.
void SRA_dropRuleStrip(DA_CTX* ctx, SRA_RULESTRIP* strip) {
  if (ctx && strip) RGL_reclaimChain(ctx, &strip->pieces);
}

// Several pieces: leaves of one rule group at the end of non-text list 2.
static int32_t fileRuleGroup(DA_CTX* ctx, DA_REGION* r, DA_AREA* area, SRA_RULESTRIP* s) {
  // The caller has checked that the container is set. If no group can be had, the strip is
  // untouched and can still be dropped.
  DA_REGION* k = r->container;
  DA_GROUP* g = GRP_takeGroup(ctx);
  if (!g) return -6;
  g->kind = DA_KIND_GROUP;
  g->cls = s->ruleClass;
  g->flags = ctx->flagTemplate;
  const uint64_t cap = OBJ_walkCap(ctx);
  DA_REGION* hint = r;
  uint64_t steps = cap;
  // Goes from the last piece to the first, handing each inserted piece on as the hint for the next
  // insertion, beginning at the region itself.
  for (DA_REGION* p = s->pieces.last; p && steps--;) {
    DA_REGION* prev = static_cast<DA_REGION*>(p->prev);
    p->next = p->prev = nullptr;
    p->cls = s->ruleClass;
    RGL_innerInsertByKey(k, p, hint, cap);
    LAE_setParents(ctx, p->innerFirst, p);
    groupAdd(g, p);
    hint = p;
    p = prev;
  }
  // The pieces now belong to the container and the group; clearing the chain keeps a later drop
  // from reclaiming them.
  s->pieces = RGL_CHAIN{};
  if (area) OBU_fileIn(area, DA_LIST_NONTEXT2, g);
  return 1;
}

// A lone piece becomes an object of its own in non-text list 1 with traced edges, while several
// are grouped. With no pieces or no container nothing is filed, and the answer is still 1.
int32_t SRA_fileRulePieces(DA_CTX* ctx, DA_REGION* r, SRA_RULESTRIP* s) {
  if (!ctx || !r || !s || !s->pieces.first || !r->container) return 1;
  DA_REGION* k = r->container;
  DA_AREA* area = k->detail ? k->detail->areaRec : nullptr;
  if (s->pieces.count > 1) return fileRuleGroup(ctx, r, area, s);
  DA_REGION* p = s->pieces.first;
  s->pieces = RGL_CHAIN{};
  p->next = p->prev = nullptr;
  p->cls = s->ruleClass;
  p->detail = LAE_newDetail(ctx);
  if (!p->detail) return -6;
  for (int32_t side : {EDG_TOP, EDG_BOTTOM, EDG_LEFT, EDG_RIGHT}) EDG_traceOnDemand(ctx, p, side);
  const uint64_t cap = OBJ_walkCap(ctx);
  RGL_innerInsertByKey(k, p, r, cap);
  if (area)
    OBU_fileAfter(area, DA_LIST_NONTEXT1, RGL_listKeyPlace(area->nonText1, nullptr, p, cap), p);
  LAE_setParents(ctx, p->innerFirst, p);
  // The piece stands beside the region in the same container and takes over its run value.
  p->runValue = r->runValue;
  return 1;
}

// Finds, files, then drops what is left. A return of 1 does not mean a rule was filed; only done
// says so.
int32_t SRA_extractRulePieces(DA_CTX* ctx, DA_REGION* r, DA_EXTRACTDESC* desc, uint32_t* done) {
  if (done) *done = 0;
  if (!ctx || !r || !done) return 1;
  SRA_RULESTRIP strip;
  uint32_t found = 0;
  int32_t rc = SRA_findRulePieces(ctx, r, desc, &strip, &found);
  if (rc == 1 && found) {
    rc = SRA_fileRulePieces(ctx, r, &strip);
    *done = rc == 1 ? 1 : 0;
  }
  // Reached after success, refusal and failure alike, so pieces that were not filed go back.
  SRA_dropRuleStrip(ctx, &strip);
  return rc;
}

namespace {

// Slivers along the rule go; the sums and the text test of what stays.
struct CharTally {
  uint32_t widthSum = 0, heightSum = 0;
  bool textLike = false;
};

// With unitChar 64 the limit is 2: along a horizontal rule a piece 2 high and 7 wide goes, one 6
// wide stays. A unitChar below 32 makes the limit 0.
CharTally dropSlivers(DA_CTX* ctx, RGL_CHAIN* pieces, bool horizontal) {
  CharTally t;
  const uint32_t s = ctx->sizes.unitChar / 32;
  const uint32_t u = ctx->sizes.unitSmall;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_REGION* p = pieces->first; p && cap--;) {
    DA_REGION* next = static_cast<DA_REGION*>(p->next);
    const bool sliver = horizontal ? p->height <= s && p->width > 3u * p->height
                                   : p->width <= s && p->height > 3u * p->width;
    if (sliver) {
      RGL_unlink(&pieces->first, &pieces->last, p);
      // The count is kept in step by hand, since the caller's lone-piece test relies on it.
      pieces->count -= 1;
      LAE_queueReclaim(ctx, p);
    } else {
      t.widthSum += p->width;
      t.heightSum += p->height;
      // Only pieces reaching unitSmall in one direction are classified, and a single answer of 0
      // marks the whole set. Without a classifier nothing is text-like, so the caller accepts no
      // characters.
      if ((p->width >= u || p->height >= u) && ctx->classifier && ctx->classifier(ctx, p) == 0)
        t.textLike = true;
    }
    p = next;
  }
  return t;
}

// A lone piece standing at an end of R across the rule: a bar, not characters.
bool isEndBar(const DA_CTX* ctx, const DA_REGION* r, const DA_REGION* p, bool horizontal) {
  // With unitSmall 5, a bar beside a horizontal rule must be over 20 high and more than three
  // times as high as wide, such as 10 by 31.
  const uint32_t u4 = 4 * ctx->sizes.unitSmall;
  if (horizontal)
    return (p->box.x0 == r->box.x0 || p->box.x1 == r->box.x1) && p->height > u4 &&
           3u * p->width < p->height;
  return (p->box.y0 == r->box.y0 || p->box.y1 == r->box.y1) && p->width > u4 &&
         3u * p->height < p->width;
}

}  // namespace

// On acceptance the chain passes to the caller through first and last; otherwise the pieces are
// reclaimed and both stay null. A refusal also returns 1.
int32_t SRA_extractCharPieces(DA_CTX* ctx, DA_REGION** first, DA_REGION** last, DA_REGION* r,
                              DA_EXTRACTDESC* desc, uint32_t horizontal, uint32_t* accepted) {
  if (first) *first = nullptr;
  if (last) *last = nullptr;
  if (accepted) *accepted = 0;
  if (!ctx || !first || !last || !r || !accepted || !rectUsable(desc)) return 1;
  DA_REGION* root = nullptr;
  int32_t rc = extract(ctx, desc, DA_LEAF_BANDPIECE, r->origin, &root);
  if (rc != 1) return rc;
  RGL_CHAIN pieces;
  Judging none;
  // The result can be ignored: with no region to judge against, judge answers 1 for each piece.
  collectPieces(ctx, root, &pieces, &none);
  const bool h = horizontal != 0;
  const CharTally t = dropSlivers(ctx, &pieces, h);
  if (pieces.count == 1 && isEndBar(ctx, r, pieces.first, h)) {
    reclaimWith(ctx, root, &pieces);
    return 1;
  }
  // The pieces may fill at most 80 percent of the rule's length: 160 of 200 passes. The products
  // are 64-bit so that large sums do not overflow.
  const bool roomy = h ? uint64_t{t.widthSum} * 100 <= uint64_t{r->width} * 80
                       : uint64_t{t.heightSum} * 100 <= uint64_t{r->height} * 80;
  if (t.textLike && roomy) {
    freeRoot(ctx, root);
    *first = pieces.first;
    *last = pieces.last;
    *accepted = 1;
    return 1;
  }
  reclaimWith(ctx, root, &pieces);
  return 1;
}

// Extracts the cell again from its container's rows, slightly inside its box to stay off the
// border, and adds the pieces to the cell's inner list.
int32_t SRA_reextractCell(DA_CTX* ctx, DA_REGION* x) {
  if (!ctx || !x) return 1;
  DA_REGION* k = x->container;
  // The inset is at least one pixel. With unitSmall 12 it is 2, so columns 10 to 50 become 12 to
  // 48, a width of 37.
  const int32_t d = std::max<int32_t>(static_cast<int32_t>(ctx->sizes.unitSmall / 6), 1);
  DA_EXTRACTDESC desc{};
  desc.x0 = x->box.x0 + d;
  desc.y0 = x->box.y0 + d;
  desc.x1 = x->box.x1 - d;
  desc.y1 = x->box.y1 - d;
  if (!k || desc.x0 > desc.x1 || desc.y0 > desc.y1) return 1;
  desc.width = desc.x1 - desc.x0 + 1;
  desc.height = desc.y1 - desc.y0 + 1;
  // The rows come from the container, whose table starts at its own top row; naming it as source
  // lets rectUsable check the row range.
  desc.rowTable = k->rowTable;
  desc.firstRow = k->box.y0;
  desc.sourceRegion = k;
  // The band is a local that the descriptor points to, so the descriptor must not outlive this
  // call. Edge columns are scaled by 256: column 12 becomes 3072.
  DA_BAND band{};
  band.left1 = band.left2 = DA_BANDEDGE{desc.x0 * 256, 0};
  band.right1 = band.right2 = DA_BANDEDGE{desc.x1 * 256, 0};
  desc.band = &band;
  if (!rectUsable(&desc)) return 1;
  DA_REGION* root = nullptr;
  int32_t rc = extract(ctx, &desc, DA_LEAF_BANDPIECE | DA_LEAF_CELLPIECE, k->origin, &root);
  if (rc != 1) return rc;
  RGL_CHAIN pieces;
  Judging corners;
  corners.cellCorners = true;
  collectPieces(ctx, root, &pieces, &corners);
  const uint64_t cap = OBJ_walkCap(ctx);
  DA_REGION* hint = x->innerLast;
  uint64_t steps = cap;
  for (DA_REGION* p = pieces.first; p && steps--;) {
    DA_REGION* next = static_cast<DA_REGION*>(p->next);
    p->next = p->prev = nullptr;
    RGL_innerInsertByKey(x, p, hint, cap);
    LAE_setParents(ctx, p->innerFirst, p);
    hint = p;
    p = next;
  }
  freeRoot(ctx, root);
  // Set even when no piece was found, but not when the extraction failed.
  x->leafFlags |= DA_LEAF_BANDPIECE;
  return 1;
}

namespace {

// Null means there are no stored runs to read, and the caller then treats the row as empty. The
// range is checked before the index is formed.
const DA_RUNROW* sourceRow(const DA_EXTRACTDESC* d, uint32_t y) {
  if (!d->rowTable || y < d->firstRow) return nullptr;
  if (d->sourceRegion && y > d->sourceRegion->box.y1) return nullptr;
  const DA_RUNROW* e = &d->rowTable[y - d->firstRow];
  return e->pairs && e->lastIndex >= 0 ? e : nullptr;
}

struct InvertedRow {
  DA_RUN* runs;
  uint32_t count;
  // A stretch of value 1, joined to a value-1 run that ends just before it.
  void light(int32_t a, int32_t b) {
    // Both ends are inclusive, so a above b is an empty stretch, as when ink starts right at the
    // next unwritten column.
    if (a > b) return;
    // A run 0 to 4 followed by 5 to 9 becomes one run 0 to 9, so neighbouring runs of value 1 are
    // not left split.
    if (count && runs[count - 1].value == 1 && runs[count - 1].last + 1 == a) {
      runs[count - 1].last = static_cast<uint16_t>(b);
      return;
    }
    runs[count++] = DA_RUN{nullptr, static_cast<uint16_t>(a), static_cast<uint16_t>(b), 0, 1, 0};
  }
};

}  // namespace

int32_t SRA_invertedRowRuns(DA_CTX* ctx, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* runs,
                            uint16_t* lastIndex) {
  if (!d || !runs || !lastIndex) return 1;
  LAE_storedRowRuns(ctx, d, y, runs, lastIndex);
  // Flips values in place and leaves the run bounds alone; lastIndex is itself a valid index,
  // hence the inclusive test.
  for (uint32_t i = 0; i <= *lastIndex; ++i) runs[i].value = runs[i].value ? 0 : 1;
  return 1;
}

// Writes the row from left to right: gaps between ink stretches become value 1, and each stretch
// is filled by the context's reverseRuns. Without that callback the stored runs are simply
// inverted.
int32_t SRA_invertedPageRuns(DA_CTX* ctx, DA_EXTRACTDESC* d, uint32_t y, DA_RUN* runs,
                             uint16_t* lastIndex) {
  if (!ctx || !d || !runs || !lastIndex) return 1;
  if (!ctx->reverseRuns) return SRA_invertedRowRuns(ctx, d, y, runs, lastIndex);
  const int32_t x0 = d->x0, x1 = d->x1;
  InvertedRow out{runs, 0};
  int32_t col = x0;  // first column not yet written
  const DA_RUNROW* e = sourceRow(d, y);
  // With speckLimit 3 this is 5: after a pair ending at 20, one starting at 25 still joins and one
  // at 26 starts a new stretch.
  const int32_t join = static_cast<int32_t>(ctx->sizes.speckLimit) + 2;
  for (int32_t i = 0; e && i <= e->lastIndex && col <= x1;) {
    const int32_t s = e->pairs[i].first;
    int32_t end = e->pairs[i].last;
    for (++i; i <= e->lastIndex && e->pairs[i].first <= end + join; ++i) end = e->pairs[i].last;
    // Clips the stretch to the unwritten part of the rectangle. One wholly outside is skipped, the
    // index having already moved past it.
    const int32_t cs = std::max(s, col), ce = std::min(end, x1);
    if (cs > ce) continue;
    out.light(col, cs - 1);
    DA_EXTRACTDESC sub{};
    sub.x0 = cs;
    sub.x1 = ce;
    sub.width = ce - cs + 1;
    sub.y0 = sub.y1 = static_cast<int32_t>(y);
    sub.height = 1;
    // When runs exist, the callback is pointed at the last one and told to continue it, so its
    // index counts from there: with 3 runs the base is 2, and a returned index of 2 makes 5 runs.
    sub.continueRun = out.count ? 1 : 0;
    const uint32_t base = out.count ? out.count - 1 : 0;
    uint16_t li = 0;
    const int32_t rc = ctx->reverseRuns(ctx, &sub, y, runs + base, &li);
    if (rc != 1) return rc;
    out.count = base + li + 1u;
    col = ce + 1;
  }
  // Fills what lies right of the last stretch, or the whole row when it has no ink; nothing is
  // added if the ink reached x1.
  out.light(col, x1);
  *lastIndex = static_cast<uint16_t>(out.count - 1);
  return 1;
}
