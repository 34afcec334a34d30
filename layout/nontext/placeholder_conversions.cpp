// layout/nontext/placeholder_conversions.cpp: a stand-in for the block-to-group conversion of
// the text stages until it is built there: the block's lines are dissolved and every member
// group joins the first one, which takes the class.
#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/text/conversions.h"

DA_OBJ* ARS_blockToGroup(DA_CTX* ctx, DA_OBJ* block, uint8_t cls) {
  if (!ctx || !block || !block->firstChild) return nullptr;
  DA_OBJ* survivor = nullptr;
  uint64_t cap = OBJ_walkCap(ctx);
  while (DA_OBJ* c = block->firstChild) {
    if (!cap--) break;
    GRP_unlinkChild(block, c);
    if (c->kind == DA_KIND_TEXTLINE) {
      while (DA_OBJ* g = c->firstChild) {
        GRP_unlinkChild(c, g);
        OBJ_linkAfter(&block->firstChild, &block->lastChild, block->lastChild, g);
        g->parent = block;
      }
      GRP_releaseRecord(ctx, c);
      continue;
    }
    if (!survivor) {
      survivor = OBJ_isComposite(c) ? c : GRP_newGroup(ctx, c, c->cls);
      if (!survivor) return nullptr;
      continue;
    }
    if (!OBJ_isComposite(c)) {
      GRP_addMember(ctx, survivor, c);
      continue;
    }
    GRP_absorbChildren(survivor, c);
    GRP_releaseRecord(ctx, c);
  }
  if (!survivor) return nullptr;
  survivor->parent = nullptr;
  TBR_flattenGroup(ctx, survivor);
  OBU_setClassDeep(ctx, survivor, cls);
  return survivor;
}
