// layout/core/drivers.cpp: the analysis drivers, run by LAE_analyse on the region tree of the
// component extraction. The page driver gives the root and its direct inner regions their
// records, has ink components box-analysed and background components with content analysed as
// regions, and files them all in the root's area. The region driver classes a region's children
// into its area (layout/text/children.cpp), measures them, builds lines, merges characters, runs
// the area pipeline, restores the rules, sums the area up in a verdict and finishes the text and
// non-text attributes. The area pipeline is a fixed table of thirty stages.
//
// Exported: LAD_analysePage, LAD_analyseRegion, LAD_runAreaPipeline.
#include "layout/core/drivers.h"

#include <cstddef>

#include "layout/core/context.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/stages.h"
#include "layout/text/children.h"

namespace {

using StageFn = int32_t (*)(DA_CTX*, DA_AREA*, DA_REGION*);

// One row of the pipeline table. The captureless lambdas in the table convert to plain function
// pointers, so the whole table is a compile-time constant and its order can be checked by
// static_assert.
struct Stage {
  uint8_t number;
  const char* name;
  StageFn run;
};

// The stages in their fixed order, each adapted to (context, area, region).
constexpr Stage AREA_STAGES[] = {
    {1, "cut lines at rules",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return ARS_cutLinesAtRules(c, a); }},
    {2, "build blocks", [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return TBK_buildBlocks(c, a); }},
    {3, "blocks to pictures",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return ARS_blocksToPictures(c, a); }},
    {4, "split blocks at gaps",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return ARS_splitBlocksAtGaps(c, a); }},
    {5, "single lines over non-text",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return ARS_singleLinesOverNonText(c, a); }},
    {6, "line overlaps",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return TBK_resolveLineOverlaps(c, a, 1); }},
    {7, "block overlaps",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return TBK_resolveBlockOverlaps(c, a, 1); }},
    {8, "split at rules", [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return RSP_splitAtRules(c, a); }},
    {9, "split at non-text",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return RSP_splitAtNonText(c, a); }},
    {10, "dissolve weak blocks",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return ARS_dissolveWeakBlocks(c, a); }},
    {11, "merge block lines",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return BMG_mergeBlockLines(c, a); }},
    {12, "merge blocks",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return BMG_mergeBlocks(c, a, r, 1); }},
    {13, "revise lines and blocks",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return LMG_reviseLinesAndBlocks(c, a, r); }},
    {14, "merge non-text",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) {
       // With LAE_OPT_SIMPLE set this stage answers 1, the success code, so the pipeline carries
       // on with stage 15 and the non-text stays unmerged.
       return (c->options & LAE_OPT_SIMPLE) ? 1 : RMG_mergeNonText(c, a, r);
     }},
    {15, "merge text blocks",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return RMG_mergeTextBlocks(c, a, r); }},
    {16, "lines to rules or pictures",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return ARS_linesToRulesOrPictures(c, a); }},
    {17, "thin blocks to rules",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return ARS_thinBlocksToRules(c, a); }},
    {18, "split at boxes",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return RSP_splitAtBoxes(c, a, r); }},
    {19, "reorient lines",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return BMG_reorientLines(c, a); }},
    {20, "merge blocks again",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return BMG_mergeBlocks(c, a, r, 1); }},
    {21, "split blocks by profile",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return ARS_splitBlocksByProfile(c, a); }},
    {22, "reorient small blocks",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return BMG_reorientSmallBlocks(c, a); }},
    {23, "merge blocks, last",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return BMG_mergeBlocks(c, a, r, 0); }},
    {24, "merge by neighbours",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return ARS_mergeByNeighbours(c, a, r); }},
    {25, "rejudge lines", [](DA_CTX* c, DA_AREA*, DA_REGION* r) { return ARS_rejudgeLines(c, r); }},
    {26, "text/picture arbitration",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return TPA_arbitrate(c, a, r); }},
    {27, "table cell text",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return ARS_tableCellText(c, a, r); }},
    {28, "reclassify non-text",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return NTF_reclassifyNonText(c, a); }},
    {29, "absorb contained",
     [](DA_CTX* c, DA_AREA* a, DA_REGION*) { return NTF_absorbContained(c, a); }},
    {30, "reclassify small regions",
     [](DA_CTX* c, DA_AREA* a, DA_REGION* r) { return NTF_reclassifySmallRegions(c, a, r); }},
};

inline constexpr size_t AREA_STAGE_COUNT = sizeof AREA_STAGES / sizeof AREA_STAGES[0];
// Adding or removing a stage stops the build here until the count is changed too.
static_assert(AREA_STAGE_COUNT == 30, "the area pipeline has thirty stages");

// Index i counts from 0 and the stage numbers from 1, so entry 0 must carry number 1 and entry 29
// number 30. A null function also fails the test, which lets LAD_runAreaPipeline call each entry
// without looking.
constexpr bool stagesInOrder() {
  for (size_t i = 0; i < AREA_STAGE_COUNT; ++i)
    if (AREA_STAGES[i].number != i + 1 || !AREA_STAGES[i].run) return false;
  return true;
}
static_assert(stagesInOrder(), "stages are numbered 1..30 in table order");

// Tests both failure bits, so a shortage that a callee noted in the context without returning a
// code still ends the analysis.
bool outOfMemory(const DA_CTX* ctx) {
  return (ctx->oom & (LAE_OOM_FAILED | LAE_OOM_FAILED_EXTRACTION)) != 0;
}

// Upper bound for a walk along a region list: no more whole DA_REGION records than this fit in the
// work buffer. A proper list ends before the bound; one linked into a ring stops there instead of
// looping forever.
uint64_t walkCap(const DA_CTX* ctx) { return ctx->bufferSize / sizeof(DA_REGION) + 1; }

}  // namespace

// The region must already have its detail and area records, which LAD_analyseRegion provides. The
// stages work on the same area one after another, so each sees what the earlier ones left.
int32_t LAD_runAreaPipeline(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region || !region->detail || !region->detail->areaRec) return -6;
  DA_AREA* area = region->detail->areaRec;
  for (const Stage& s : AREA_STAGES) {
    const int32_t rc = s.run(ctx, area, region);
    // Anything but 1 ends the run at once and goes to the caller unchanged. Nothing is rolled
    // back: the area keeps whatever the earlier stages did.
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t LAD_analyseRegion(DA_CTX* ctx, DA_REGION* region) {
  if (!ctx || !region || !region->detail) return -6;
  DA_DETAIL* detail = region->detail;
  // An area record that is already attached is kept and reused; a new one is taken just when there
  // is none.
  if (!detail->areaRec) detail->areaRec = LAE_newArea(ctx);
  if (!detail->areaRec) return -6;
  DA_AREA* area = detail->areaRec;
  // Set before the children are classed, so that the early return for deep nesting still leaves
  // the region with this class.
  region->cls = DA_CLASS_AREA;
  int32_t rc = ARS_classifyChildren(ctx, region);
  // The callers take any value but 1 as an error, so passing ARS_TOO_DEEP up would end the
  // analysis of the whole page. Answering 1 gives up this region alone.
  if (rc == ARS_TOO_DEEP) return 1;  // the deep region stays as it is, unanalysed
  if (rc != 1) return rc;
  if ((rc = AST_buildCharStats(ctx, region)) != 1) return rc;
  // Opens a bracket that OBU_restoreRules closes after the pipeline: lines, character merging and
  // the stages run in between. The error returns inside the bracket skip the restoring, so the
  // area is not usable after a code other than 1.
  OBU_collectRules(ctx, area);
  if ((rc = TLN_buildLines(ctx, area, region)) != 1) return rc;
  if ((rc = LMG_characterMergeStep(ctx, area)) != 1) return rc;
  if ((rc = LAD_runAreaPipeline(ctx, region)) != 1) return rc;
  OBU_restoreRules(area);
  ARS_regionVerdict(ctx, region);
  AST_finishText(ctx, region, area);
  if ((rc = NTA_classifyArea(ctx, region)) != 1) return rc;
  // The statistics record goes back to the free list for the next region. The pointer must be
  // cleared with it, or this area would still point at a record that another area may be using.
  if (area->charStat) {
    LAE_pushRecord(&ctx->freeCharStats, area->charStat);
    area->charStat = nullptr;
  }
  return 1;
}

// One direct inner region of the root: its detail record and its analysis.
static int32_t analyseTopRegion(DA_CTX* ctx, DA_REGION* root, DA_REGION* r) {
  // Needed on both paths below, and LAD_analyseRegion refuses a region without it.
  r->detail = LAE_newDetail(ctx);
  if (!r->detail) return -6;
  // Value 1 marks an ink component, which goes through the box analysis and is then classified
  // against the root. A background component without inner regions takes neither branch and keeps
  // just its detail record.
  if (r->runValue == 1) {
    const int32_t rc = BOX_analyseBox(ctx, r);
    if (rc != 1) return rc;
    NTA_classifyRegion(ctx, r, root);
  } else if (r->innerFirst) {
    const int32_t rc = LAD_analyseRegion(ctx, r);
    if (rc != 1) return rc;
  }
  return outOfMemory(ctx) ? -6 : 1;
}

// Works in two passes over the root's inner regions: the first analyses them, the second files
// them in the root's area. The root itself does not go through LAD_analyseRegion, so the area
// pipeline is not run on its area from here.
int32_t LAD_analysePage(DA_CTX* ctx, DA_REGION* root) {
  if (!ctx || !root) return -6;
  if (!root->detail) root->detail = LAE_newDetail(ctx);
  if (!root->detail) return -6;
  if (!root->detail->areaRec) root->detail->areaRec = LAE_newArea(ctx);
  if (!root->detail->areaRec) return -6;
  root->cls = DA_CLASS_AREA;
  uint64_t cap = walkCap(ctx);
  for (DA_REGION* r = root->innerFirst; r && cap--;) {
    // Read before the analysis, so the walk does not depend on what happens to r's link meanwhile.
    DA_REGION* next = static_cast<DA_REGION*>(r->next);
    const int32_t rc = analyseTopRegion(ctx, root, r);
    if (rc != 1) return rc;
    r = next;
  }
  DA_AREA* area = root->detail->areaRec;
  // The first walk has counted the cap down, so the second needs a fresh one.
  cap = walkCap(ctx);
  // Filing starts after each region has been analysed without error. The step to r->next comes
  // after OBU_fileIn, so filing must leave the inner-region chain intact.
  for (DA_REGION* r = root->innerFirst; r && cap--; r = static_cast<DA_REGION*>(r->next))
    OBU_fileIn(area, DA_LIST_NONTEXT1, r);
  return 1;
}
