// tests/layout/drawn_fixture.h: helpers of the rule-separation, band and table tests: pages
// drawn by ImageMagick, the engine run on them as the layout driver runs it with the DAOF's
// records read back, and a drawn page's components prepared for calling one pass by hand
// (the container's records, the projection buffers and the classifier that LAE_analyse would
// give them).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layout/core/context.h"
#include "layout/core/drivers.h"
#include "layout/core/pool.h"
#include "layout/daof.h"
#include "tests/layout/objects_fixture.h"
#include "tests/layout/pages/pagerun.h"
#include "tests/support/testutil.h"

struct DaofRec {
  uint16_t id, x, y, w, h, kind, parent;
  const uint8_t* raw;
};

inline std::vector<DaofRec> daofRecords(const std::vector<uint8_t>& daof) {
  std::vector<DaofRec> out;
  if (daof.size() < DAOF_HEADER_BYTES) return out;
  const uint16_t n = DAOF_count(daof.data());
  for (uint32_t i = 0; i < n && DAOF_recordsEnd(i + 1) <= daof.size(); ++i) {
    const uint8_t* r = DAOF_record(daof.data(), i);
    out.push_back({rdLe16(r), rdLe16(r + DAOF_R_X), rdLe16(r + DAOF_R_Y), rdLe16(r + DAOF_R_WIDTH),
                   rdLe16(r + DAOF_R_HEIGHT), rdLe16(r + DAOF_R_KIND), rdLe16(r + DAOF_R_PARENT),
                   r});
  }
  return out;
}

// A page of the given size drawn by ImageMagick (`draw` holds convert's drawing options, DejaVu
// Sans set), thresholded to 1 bit; the PBM bytes, empty on failure.
inline std::string drawPage(const std::string& name, int w, int h, int dpi,
                            const std::string& draw) {
  const std::string path = std::string(MOXCV2_BINARY_DIR) + "/nontext_" + name + ".pbm";
  int status = -1;
  const std::string log = testutil::run(
      "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
          " xc:white +antialias -density " + std::to_string(dpi) +
          " -units PixelsPerInch -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -fill "
          "black " +
          draw + " -threshold 50% -type bilevel pbm:" + path,
      &status);
  EXPECT_EQ(status, 0) << log;
  return status == 0 ? testutil::readFile(path) : std::string();
}

// The engine on a page; the run's codes are checked.
inline PageRun runDrawn(const std::string& pbm, int dpi) {
  PbmPage page;
  EXPECT_TRUE(PGR_readPbm(pbm, static_cast<uint32_t>(dpi), &page));
  const PageRun run = PGR_runPage(page);
  EXPECT_EQ(run.failedStep, "");
  EXPECT_EQ(run.checkLayout, DAOF_OK);
  return run;
}

// Records of a kind; boxes overlapping a rectangle (input pixels) when one is given.
inline std::vector<DaofRec> ofKind(const std::vector<DaofRec>& recs, uint16_t kind) {
  std::vector<DaofRec> out;
  for (const DaofRec& r : recs)
    if (r.kind == kind) out.push_back(r);
  return out;
}

// A drawn page's components with what LAE_analyse and the region driver give a region before
// its children are classed: the projection buffers, the region classifier, and the container's
// detail and area records (the page background holds the page's ink).
struct PreparedPage : DrawnPage {
  PreparedPage(uint32_t w, uint32_t h, uint32_t dpi = 75) : DrawnPage(w, h, dpi) {}
  bool load(const std::string& pbm) {
    PbmPage p;
    if (!PGR_readPbm(pbm, page.desc.xdpi, &p) || p.desc.width != page.desc.width ||
        p.desc.height != page.desc.height)
      return false;
    const uint8_t* bits = static_cast<const uint8_t*>(p.desc.pixels);
    for (uint32_t y = 0; y < p.desc.height; ++y)
      for (uint32_t x = 0; x < p.desc.width; ++x)
        page.set(x, y, (bits[uint64_t(y) * p.desc.stride + x / 8] >> (7 - x % 8)) & 1);
    return true;
  }
  bool prepare() {
    if (!extract()) return false;
    const uint32_t n = std::max<uint32_t>(ctx->wx1, ctx->wy1) + 1;
    ctx->projection1 = static_cast<uint16_t*>(LAE_poolTake(ctx, uint64_t{n} * 2));
    ctx->projection2 = static_cast<uint16_t*>(LAE_poolTake(ctx, uint64_t{n} * 2));
    ctx->projectionLength = n;
    ctx->classifier = LAD_classifyRegionLow;
    return ctx->projection1 && ctx->projection2;
  }
  // The largest ink component.
  DA_REGION* largestInk() {
    DA_REGION* best = nullptr;
    for (DA_REGION* r : inks())
      if (!best || uint64_t{r->width} * r->height > uint64_t{best->width} * best->height) best = r;
    return best;
  }
  // The area of a region's container, made when it has none.
  DA_AREA* containerArea(DA_REGION* r) {
    DA_REGION* k = r->container;
    if (!k->detail) k->detail = LAE_newDetail(ctx);
    if (!k->detail->areaRec) k->detail->areaRec = LAE_newArea(ctx);
    k->cls = DA_CLASS_AREA;
    return k->detail->areaRec;
  }
};
