// layout/text/children.cpp: child classification and region verdict, run by the region driver
// (layout/core/drivers.cpp) around the text passes. Children are tiny (noise), small
// (characters), or judged by the region classifier in the context's slot; text candidates
// larger than a character may first be cut at rules, non-text children go through box
// analysis. Every filed child sits in one area list, linked through its sibling links, so the
// region's inner list stays intact for the passes that walk it.
//
// The nesting depth counts the region analyses in progress (box analysis recurses into the
// region driver); every return of ARS_classifyChildren gives its level back.
#include "layout/text/children.h"

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/stages.h"

namespace {

void dropDetail(DA_CTX* ctx, DA_REGION* r) {
  if (!r->detail) return;
  LAE_pushRecord(&ctx->freeDetails, r->detail);
  r->detail = nullptr;
}

void fileLoose(DA_CTX* ctx, DA_AREA* area, DA_REGION* r) {
  dropDetail(ctx, r);
  OBU_fileIn(area, DA_LIST_LOOSE, r);
}

// The classifier's choice for a child of ordinary size: the class it takes, and whether it
// is a text candidate (answer 0).
bool classify(DA_CTX* ctx, DA_REGION* r) {
  const int32_t answer = ctx->classifier ? ctx->classifier(ctx, r) : 0;
  if (answer == 0) return true;
  if (answer == 1) r->cls = DA_CLASS_PICTURE;
  if (answer == 2) r->cls = DA_CLASS_FIGURE;
  if (answer == 3) r->cls = DA_CLASS_HRULE;
  return false;
}

// Rule separation of one child; *cut when its pieces took its place.
int32_t trySplit(DA_CTX* ctx, DA_REGION* r, bool* cut) {
  uint32_t split = 0;
  const int32_t rc = SEP_splitRegion(ctx, r, &split);
  *cut = rc == 1 && split != 0;
  return rc;
}

// Steps for a child that is not text: split, blank-band test, frame side or box analysis.
int32_t fileNonText(DA_CTX* ctx, DA_AREA* area, DA_REGION* r) {
  bool cut = false;
  const int32_t rc = trySplit(ctx, r, &cut);
  if (rc != 1 || cut) return rc;
  const bool taken = (r->leafFlags & DA_LEAF_TABLETAKEN) != 0;
  if (ctx->factor > 1 && !taken && AST_regionHasGap(ctx, r)) {
    r->cls = DA_CLASS_TEXT;
    fileLoose(ctx, area, r);
    return 1;
  }
  if ((r->leafFlags & (DA_LEAF_TABLETAKEN | DA_LEAF_BANDPIECE)) == DA_LEAF_BANDPIECE) {
    r->cls = DA_CLASS_FRAMESIDE;
    dropDetail(ctx, r);
  } else {
    const int32_t box = BOX_analyseBox(ctx, r);
    if (box != 1) return box;
  }
  OBU_fileIn(area, DA_LIST_NONTEXT1, r);
  return 1;
}

int32_t classifyChild(DA_CTX* ctx, DA_AREA* area, DA_REGION* r) {
  if (r->cls == DA_CLASS_FRAMESIDE) {
    OBU_fileIn(area, DA_LIST_NONTEXT1, r);
    return 1;
  }
  const uint32_t small = ctx->sizes.unitSmall;
  const bool taken = (r->leafFlags & DA_LEAF_TABLETAKEN) != 0;
  if (r->width < small && r->height < small && !taken) {
    r->cls = DA_CLASS_NOISE;
    fileLoose(ctx, area, r);
    return 1;
  }
  if (r->width <= 3 * small && r->height <= 3 * small) {
    if (taken) return fileNonText(ctx, area, r);
    r->cls = DA_CLASS_TEXT;
    fileLoose(ctx, area, r);
    return 1;
  }
  if (taken || !classify(ctx, r)) return fileNonText(ctx, area, r);
  const uint32_t uc = ctx->sizes.unitChar;
  if (r->width > uc || r->height > uc) {
    bool cut = false;
    const int32_t rc = trySplit(ctx, r, &cut);
    if (rc != 1 || cut) return rc;
  }
  r->cls = DA_CLASS_TEXT;
  fileLoose(ctx, area, r);
  return 1;
}

}  // namespace

int32_t ARS_classifyChildren(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region || !region->detail || !region->detail->areaRec) return -6;
  ctx->depth += 1;
  int32_t rc = 1;
  if (ctx->depth > ARS_MAX_DEPTH) {
    rc = ARS_TOO_DEEP;
  } else {
    DA_AREA* area = region->detail->areaRec;
    uint64_t cap = ctx->bufferSize / sizeof(DA_REGION) + 1;
    for (DA_REGION* r = region->innerFirst; r && cap-- && rc == 1;) {
      DA_REGION* next = static_cast<DA_REGION*>(r->next);
      r->container = region;
      rc = classifyChild(ctx, area, r);
      r = next;
    }
  }
  ctx->depth -= 1;
  return rc;
}

namespace {

struct Tally {
  uint32_t plain = 0, thin = 0, complex = 0;
  uint32_t box5 = 0, box8 = 0, box9 = 0;
};

const DA_DETAIL* detailOf(const DA_OBJ* o) {
  return o->kind == DA_KIND_LEAF ? static_cast<const DA_REGION*>(o)->detail : nullptr;
}

bool isRule(uint8_t cls) {
  return cls == DA_CLASS_HRULE || cls == DA_CLASS_VRULE || cls == DA_CLASS_SRULE;
}

void countLeaves(const DA_OBJLIST& list, Tally* t, uint64_t cap) {
  for (const DA_OBJ* o = list.first; o && cap--; o = o->nextSibling) {
    const DA_DETAIL* d = detailOf(o);
    if (o->cls == DA_CLASS_PICTURE || o->cls == DA_CLASS_FIGURE || o->cls == DA_CLASS_AREA) {
      if (!d || d->verdict <= 1)
        t->plain++;
      else if (d->verdict == 2)
        t->thin++;
      else
        t->complex++;
    } else if (isRule(o->cls)) {
      t->thin++;
    } else if (o->cls == DA_CLASS_BOX && d) {
      t->box5 += d->verdict == 5;
      t->box8 += d->verdict == 8;
      t->box9 += d->verdict == 9;
    }
  }
}

void countComposites(const DA_OBJLIST& list, Tally* t, uint64_t cap) {
  for (const DA_OBJ* o = list.first; o && cap--; o = o->nextSibling) {
    if (o->cls == DA_CLASS_PICTURE) {
      t->plain++;
    } else if (isRule(o->cls)) {
      t->thin++;
    } else if (o->cls == DA_CLASS_FIGURE) {
      for (const DA_OBJ* c = o->firstChild; c && cap--; c = c->nextSibling) {
        const DA_DETAIL* d = detailOf(c);
        if (!d || d->verdict == 2)
          t->thin++;
        else
          t->complex++;
      }
    }
  }
}

}  // namespace

void ARS_regionVerdict(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region || !region->detail || !region->detail->areaRec) return;
  const DA_AREA* area = region->detail->areaRec;
  const uint64_t cap = ctx->bufferSize / sizeof(DA_OBJ) + 1;
  Tally t;
  countLeaves(area->nonText1, &t, cap);
  countComposites(area->nonText2, &t, cap);
  uint16_t verdict = 0;
  if (t.box9) {
    verdict = 9;
  } else if (t.box8) {
    verdict = 8;
  } else if (t.complex) {
    verdict = 7;
  } else {
    const int32_t text = AST_textLayoutVerdict(ctx, region);
    if (text == 6)
      verdict = 6;
    else if (t.box5)
      verdict = 5;
    else if (text == 4 || text == 3)
      verdict = static_cast<uint16_t>(text);
    else if (t.thin)
      verdict = 2;
    else if (t.plain)
      verdict = 1;
  }
  if (verdict > region->detail->verdict) region->detail->verdict = verdict;
}
