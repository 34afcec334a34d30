// layout/nontext/placeholder_stages.cpp: stand-ins for the non-text passes until they are built.
// The attribute passes and the last pipeline stages leave the lists alone. Box analysis does the
// least its callers rely on: the region gets a detail record and the rule test; a region that
// is no rule gets a non-text class (4 unless the classifier said figure) and a verdict kind,
// and its large inner regions with content are analysed as areas of their own and listed as
// its inner areas, so nested content is reached (a picture keeps its class when only text was
// found inside).
#include <algorithm>

#include "layout/core/context.h"
#include "layout/core/drivers.h"
#include "layout/core/rules.h"
#include "layout/core/stages.h"

void NTA_classifyRegion(DA_CTX*, DA_REGION*, DA_REGION*) {}
int32_t NTA_classifyArea(DA_CTX*, DA_REGION*) { return 1; }
int32_t TPA_arbitrate(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }
int32_t NTF_reclassifyNonText(DA_CTX*, DA_AREA*) { return 1; }
int32_t NTF_absorbContained(DA_CTX*, DA_AREA*) { return 1; }
int32_t NTF_reclassifySmallRegions(DA_CTX*, DA_AREA*, DA_REGION*) { return 1; }

// Verdict kinds 3, 4 and 6 say an area holds text.
static bool isTextVerdict(uint16_t v) { return v == 3 || v == 4 || v == 6; }

// `verdict` gets the largest kind of the inner areas, `other` the largest that is not text.
static int32_t analyseInnerAreas(DA_CTX* ctx, DA_REGION* box, uint16_t* verdict, uint16_t* other) {
  const uint32_t limit = ctx->sizes.unitSmall + 1;
  uint64_t cap = ctx->bufferSize / sizeof(DA_REGION) + 1;
  for (DA_REGION* i = box->innerFirst; i && cap--; i = static_cast<DA_REGION*>(i->next)) {
    i->container = box;
    if (!i->innerFirst || i->width <= limit || i->height <= limit) continue;
    if (!i->detail) i->detail = LAE_newDetail(ctx);
    if (!i->detail) return -6;
    const int32_t rc = LAD_analyseRegion(ctx, i);
    if (rc != 1) return rc;
    *verdict = std::max(*verdict, i->detail->verdict);
    if (!isTextVerdict(i->detail->verdict)) *other = std::max(*other, i->detail->verdict);
    DA_DETAIL* d = box->detail;
    i->nextSibling = nullptr;
    i->prevSibling = d->innerAreaLast;
    if (d->innerAreaLast)
      d->innerAreaLast->nextSibling = i;
    else
      d->innerAreaFirst = i;
    d->innerAreaLast = i;
  }
  return 1;
}

int32_t BOX_analyseBox(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region) return -6;
  if (!region->detail) region->detail = LAE_newDetail(ctx);
  if (!region->detail) return -6;
  if (LAD_classifyRule(ctx, region)) return 1;
  if (region->cls == DA_CLASS_HRULE || region->cls == DA_CLASS_VRULE) region->cls = DA_CLASS_FIGURE;
  uint16_t k = 0, nonText = 0;
  if (!(region->leafFlags & DA_LEAF_PICTUREMEMBER)) {
    const int32_t rc = analyseInnerAreas(ctx, region, &k, &nonText);
    if (rc != 1) return rc;
  }
  if (region->cls != DA_CLASS_FIGURE) region->cls = DA_CLASS_PICTURE;
  uint16_t verdict;
  if (region->cls == DA_CLASS_FIGURE) {
    verdict = (k == 0 || k == 2 || k == 5) ? 2 : (k == 1 ? 1 : 7);
    if (k == 1) region->cls = DA_CLASS_PICTURE;
  } else {
    // Specks in the holes of a picture can read as text: only non-text content makes it a
    // figure.
    verdict = nonText >= 6 ? 7 : (nonText == 5 ? 2 : 1);
    if (nonText >= 5) region->cls = DA_CLASS_FIGURE;
  }
  region->detail->verdict = verdict;
  if (verdict == 1 || verdict == 2) region->leafFlags |= DA_LEAF_PICTUREMEMBER;
  return 1;
}
