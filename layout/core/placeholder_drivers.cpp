// layout/core/placeholder_drivers.cpp: stand-ins for the analysis drivers and the region
// classifier until they are built. The page driver treats the page as empty: the root gets its
// detail and area records and becomes an area of its own, with no region analysed.
#include "layout/core/context.h"
#include "layout/core/drivers.h"

int32_t LAD_analysePage(DA_CTX* ctx, DA_REGION* root) {
  if (!ctx || !root) return -6;
  DA_DETAIL* detail = LAE_newDetail(ctx);
  if (!detail) return -6;
  root->detail = detail;
  detail->areaRec = LAE_newArea(ctx);
  if (!detail->areaRec) return -6;
  root->cls = DA_CLASS_AREA;
  return 1;
}

int32_t LAD_classifyRegionLow(DA_CTX*, DA_REGION*) { return 0; }
