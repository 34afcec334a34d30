// layout/text/textblocks.cpp: text-block building (stage 2 of the area pipeline; the stacking
// itself is still a stand-in, layout/text/placeholder_stages.cpp) and the typical character
// size of a block: the thickness of its thickest line when a short block of a few lines is
// mostly blank, else its mean member size across the writing direction, rounded up.
#include "layout/text/textblocks.h"

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"

// A short sparse block of two to u - 1 lines whose extent is that of its thickest line.
static bool thickestLineSize(DA_CTX* ctx, DA_GROUP* b, uint32_t* size) {
  const uint32_t u = ctx->sizes.unitSmall;
  if (u < 4 || u > 7 || b->memberCount < 2 || b->memberCount >= u) return false;
  if (b->width <= 3 * u || b->height <= 3 * u) return false;
  const DA_OBJ* thickest = nullptr;
  uint32_t thick = 0;
  for (const DA_OBJ* l = b->firstChild; l; l = l->nextSibling) {
    const DA_BODYBOX body = TBR_bodyOf(l->box, b->direction);
    const uint32_t t = l->kind == DA_KIND_TEXTLINE ? static_cast<const DA_TEXTLINE*>(l)->thickness
                                                   : uint32_t(body.acrossEnd - body.acrossStart + 1);
    if (!thickest || t > thick) thickest = l, thick = t;
  }
  if (!thickest) return false;
  const DA_BODYBOX lb = thickest->kind == DA_KIND_TEXTLINE
                            ? static_cast<const DA_TEXTLINE*>(thickest)->bodyBox
                            : TBR_bodyOf(thickest->box, b->direction);
  const uint32_t length = uint32_t(lb.alongEnd) - lb.alongStart + 1;
  const DA_BODYBOX bb = TBR_bodyOf(b->box, b->direction);
  const uint32_t across = uint32_t(bb.acrossEnd) - bb.acrossStart + 1;
  const uint32_t along = uint32_t(bb.alongEnd) - bb.alongStart + 1;
  if (across < thick + u && along < length + u && OBU_inkPercent(thickest) < 30) {
    *size = thick;
    return true;
  }
  return false;
}

uint32_t TBK_charSize(DA_CTX* ctx, DA_OBJ* block) {
  DA_GROUP* b = OBJ_group(block);
  if (!ctx || !b || b->memberCount == 0) return 0;
  uint32_t size = 0;
  if (thickestLineSize(ctx, b, &size)) return size;
  const uint32_t sum = b->direction == DA_DIR_V ? b->widthSum : b->heightSum;
  return (sum + b->memberCount - 1) / b->memberCount;
}
