// layout/core/placeholder_components.cpp: stand-in for the connected-component extraction until
// it is built: the root region of the rectangle with nothing filed inside (a blank page).
#include "layout/core/components.h"
#include "layout/core/context.h"

int32_t LAE_extractComponents(DA_CTX* ctx, DA_EXTRACTDESC* desc, DA_RUNSOURCE, DA_REGION** root) {
  if (root) *root = nullptr;
  if (!ctx || !desc || !root) return -6;
  DA_REGION* r = LAE_newRegion(ctx, desc->x0, desc->y0, desc->x1, desc->y1);
  if (!r) return -6;
  r->filledPixels = static_cast<uint32_t>(desc->width) * static_cast<uint32_t>(desc->height);
  *root = r;
  return 1;
}
