// layout/nontext/placeholder_stages.cpp: stand-ins for the non-text parts not yet built, each
// answering as the real part does when it has nothing to do: the rule separation never cuts,
// table recognition finds no table and no framed inner region, and the reverse-video band
// search finds no band.
#include "layout/core/stages.h"
#include "layout/nontext/reverse.h"
#include "layout/nontext/tablefind.h"

int32_t SEP_splitRegion(DA_CTX*, DA_REGION*, uint32_t* split) {
  if (split) *split = 0;
  return 1;
}

int32_t TBL_findTables(DA_CTX*, DA_REGION*, DA_REGION**, uint32_t* tables) {
  if (tables) *tables = 0;
  return 1;
}

void TBL_setTableFlags(DA_CTX*, DA_REGION*, DA_TABLECAND*) {}

int32_t TBL_frameInnerRegion(DA_CTX*, DA_REGION*, DA_REGION**, uint32_t* framed) {
  if (framed) *framed = 0;
  return 1;
}

int32_t SRA_findReverseBands(DA_CTX*, DA_REGION*, DA_REGION** first, DA_REGION** last) {
  if (first) *first = nullptr;
  if (last) *last = nullptr;
  return 1;
}
