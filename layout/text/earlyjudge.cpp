// layout/text/earlyjudge.cpp: four pipeline stages that correct the first text structure while
// it is young. Stage 1 cuts line groups that a long rule crosses through their ink and takes
// short rule pieces lying inside a line into it (an underline, a bar of a letter); stage 3 makes
// pictures of blocks without enough regular lines on textured ground; stage 5 takes one-member
// lines lying on the ink of a large non-text object out of the text; stage 10 turns blocks that
// are really a single line back into line groups.
//
// Every walk notes the next element before it handles the current one, so the handled element
// may leave its list; pieces that a cut appends behind the list's end are met later in the same
// walk.
#include <initializer_list>

#include "layout/core/charstats.h"
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/stages.h"
#include "layout/text/conversions.h"
#include "layout/text/inktests.h"
#include "layout/text/obstaclecuts.h"

namespace {

// Extents along and across the writing direction of a line or block, from its body box.
struct Extents {
  uint32_t along, across;
};

Extents extentsOf(DA_OBJ* o) {
  const DA_BODYBOX* b = OBJ_body(o);
  const DA_BODYBOX own = b ? *b : TBR_bodyOf(o->box, o->direction);
  return {uint32_t(own.alongEnd) - own.alongStart + 1u,
          uint32_t(own.acrossEnd) - own.acrossStart + 1u};
}

uint32_t childCount(const DA_OBJ* o) {
  uint32_t n = 0;
  for (const DA_OBJ* c = o->firstChild; c && n < 0xFFFFFFFFu; c = c->nextSibling) ++n;
  return n;
}

// Stage 1 for one line group. Axes as for a horizontal line: `cross` is the rule list whose
// rules may cut the line (vertical rules for direction 2), `flat` the list of rules lying along
// it. *cut becomes true when L was replaced by its pieces.
int32_t rulesOfLine(DA_CTX* ctx, DA_AREA* area, DA_OBJ* L, bool* cut) {
  *cut = false;
  DA_CHARSTAT* cs = area->charStat;
  const bool h = L->direction == DA_DIR_H;
  DA_OBJLIST* cross = h ? &cs->vRules : &cs->hRules;
  DA_OBJLIST* flat = h ? &cs->hRules : &cs->vRules;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* R = cross->first; R && cap--;) {
    DA_OBJ* next = R->nextSibling;
    // Along the line: R lies within its extent along; across: R is long beside its thickness.
    const DA_BOX16& l = L->box;
    const DA_BOX16& r = R->box;
    const bool alongMeets = h ? (r.x1 >= l.x0 && r.x0 <= l.x1) : (r.y1 >= l.y0 && r.y0 <= l.y1);
    if (!alongMeets) {
      R = next;
      continue;
    }
    const uint32_t rLong = h ? R->height : R->width;
    const uint32_t lThick = h ? L->height : L->width;
    const bool acrossMeets = h ? (r.y0 <= l.y1 && r.y1 >= l.y0) : (r.x0 <= l.x1 && r.x1 >= l.x0);
    if (rLong > 2 * lThick && acrossMeets && RSP_boxHitsInk(L->box, R) == 1) {
      const int32_t rc = RSP_cutLineAtObject(ctx, area, L, R->box, R);
      if (rc != 1) return rc;
      *cut = true;
      return 1;
    }
    const bool within = h ? (r.y0 >= l.y0 && r.y1 <= l.y1) : (r.x0 >= l.x0 && r.x1 <= l.x1);
    if (within) ARS_absorbIntoLine(ctx, cross, L, R);
    R = next;
  }
  for (DA_OBJ* R = flat->first; R && cap--;) {
    DA_OBJ* next = R->nextSibling;
    const uint32_t rLong = h ? R->width : R->height;
    const uint32_t lThick = h ? L->height : L->width;
    if (OBJ_boxesMeet(R->box, L->box) && rLong < 2 * lThick) ARS_absorbIntoLine(ctx, flat, L, R);
    R = next;
  }
  return 1;
}

// Stage 3: a line of the block is regular when its thickness lies near the block's mean and
// it is long beside the block or beside its own thickness.
bool enoughRegularLines(DA_OBJ* B) {
  const DA_GROUP* g = OBJ_group(B);
  const uint32_t n = childCount(B);
  if (!g || n == 0) return true;
  const uint32_t acrossSum = B->direction == DA_DIR_H ? g->heightSum : g->widthSum;
  const uint32_t m = acrossSum / n;
  const uint32_t lo = 3 * m / 4, hi = 4 * m / 3;
  const uint64_t blockAlong = extentsOf(B).along;
  const uint32_t need = n < 8 ? (n + 1) / 2 : 4;
  uint32_t regular = 0;
  for (DA_OBJ* line = B->firstChild; line; line = line->nextSibling) {
    const uint32_t t = TBR_thickness(line, B->direction);
    const Extents e = extentsOf(line);
    const bool longLine =
        uint64_t{e.along} * 100 > blockAlong * 300 / 4 || uint64_t{e.along} * 100 > uint64_t{e.across} * 300;
    if (t >= lo && t <= hi && longLine && ++regular >= need) return true;
  }
  return false;
}

// Stage 5: the first large object of non-text list 1 whose ink the line's box meets.
DA_OBJ* nonTextUnder(DA_CTX* ctx, DA_AREA* area, DA_OBJ* L) {
  const uint32_t unitChar = ctx->sizes.unitChar;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* N = area->nonText1.first; N && cap--; N = N->nextSibling)
    if (N->width >= unitChar && N->height >= unitChar && OBJ_boxesMeet(N->box, L->box) &&
        RSP_boxHitsInk(L->box, N) == 1)
      return N;
  return nullptr;
}

// Stage 10: a block that is long for its lines, a block of several leaves that is not thin,
// or a block whose leaves fall into more than one band across its direction stays a block.
bool staysBlock(DA_CTX* ctx, DA_OBJ* B) {
  const Extents e = extentsOf(B);
  const uint32_t n = childCount(B);
  if (uint64_t{e.along} * n * 100 / e.across > 200) return true;
  const uint32_t s = ctx->sizes.unitSmall;
  if (OBU_leafCount(B) > 1 && B->width > 3 * s && B->height > 3 * s) return true;
  uint16_t bands = 0;
  OBU_groupProfile(ctx, B, nullptr, B->direction, &bands, nullptr);
  return bands > 1;
}

}  // namespace

int32_t ARS_cutLinesAtRules(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area || !area->lines.first || !area->charStat) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* L = area->lines.first; L && cap--;) {
    bool cut = false;
    if (L->direction == DA_DIR_H || L->direction == DA_DIR_V) {
      const int32_t rc = rulesOfLine(ctx, area, L, &cut);
      if (rc != 1) return rc;
    }
    DA_OBJ* next = L->nextSibling;  // after a cut, the pieces stand behind the list's end
    if (cut) RSP_dropCutLine(ctx, area, L);
    L = next;
  }
  return 1;
}

int32_t ARS_blocksToPictures(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* B = area->blocks.first; B && cap--;) {
    DA_OBJ* next = B->nextSibling;
    // A picture group is filed in non-text list 2.
    if (B->kind == DA_KIND_TEXTBLOCK && B->firstChild && !enoughRegularLines(B) &&
        OBU_cellMapPercent(ctx, B->box.x0, B->box.y0, B->box.x1, B->box.y1) >= 151 &&
        !ARS_blockToGroupList(ctx, area, B, DA_CLASS_PICTURE))
      return -6;
    B = next;
  }
  return 1;
}

int32_t ARS_singleLinesOverNonText(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area || (ctx->options & LAE_OPT_SIMPLE)) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* L = area->lines.first; L && cap--;) {
    DA_OBJ* next = L->nextSibling;
    const DA_GROUP* g = OBJ_group(L);
    DA_OBJ* member = L->firstChild;
    if (!g || g->memberCount != 1 || !member || member->nextSibling || !nonTextUnder(ctx, area, L)) {
      L = next;
      continue;
    }
    OBU_areaUnlink(area, L);
    GRP_unlinkChild(L, member);
    GRP_releaseRecord(ctx, L);
    if (OBJ_isComposite(member)) TBR_flattenGroup(ctx, member);
    member->direction = DA_DIR_NONE;
    OBU_setClassDeep(ctx, member, DA_CLASS_PICTURE);
    if (DA_REGION* leaf = OBJ_leaf(member)) {
      const int32_t rc = BOX_analyseBox(ctx, leaf);
      if (rc != 1) return rc;
    }
    OBU_areaAppend(area, member);
    L = next;
  }
  return 1;
}

int32_t ARS_dissolveWeakBlocks(DA_CTX* ctx, DA_AREA* area) {
  if (!ctx || !area) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* B = area->blocks.first; B && cap--;) {
    DA_OBJ* next = B->nextSibling;
    if (B->kind == DA_KIND_TEXTBLOCK && B->firstChild && !staysBlock(ctx, B) &&
        !ARS_blockToGroupList(ctx, area, B, DA_CLASS_TEXT))
      return -6;
    B = next;
  }
  return 1;
}
