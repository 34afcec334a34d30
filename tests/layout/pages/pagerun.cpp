// tests/layout/pages/pagerun.cpp: a PBM page through the layout engine and the reading-order
// engine in the order and with the checks of the library's layout driver, and the DAOF's records
// as JSON. The JSON is what scorepage.py reads:
//   {"format": "moxcv2-layout-records 1", "source": "moxcv2", "status": "ok" | "failed",
//    "failed_step", "codes": {step: code, null when it did not run}, "width", "height", "dpi",
//    "bytes_used", "records": [{"id", "kind", "box": [x, y, w, h], "parent", "order", "children",
//                 text: "direction" (horizontal, vertical, undetermined), "lines" (byte 47, the
//                   evenly spaced line-group count, 0 when not evenly spaced or one line),
//                   "reverse", "attributes" (byte 46);
//                 4, 5: "attributes" (bytes 40..42); 6..8: "start", "end", "pieces", "thickness";
//                 13: "rows", "columns", "cells", "table_attributes", "grid": {"columns": [...],
//                   "rows": [...]} from its grid block;
//                 14: "reverse" (byte 44 = 2), and for a table cell "cell": [first row, first
//                   column, last row, last column] counted from 0}]}
#include "tests/layout/pages/pagerun.h"

#include <cstdio>
#include <cstring>

#include "layout/daof.h"
#include "layout/layout.h"
#include "readorder/readorder.h"

bool PGR_readPbm(const std::string& s, uint32_t dpi, PbmPage* page) {
  // "P4", the width and the height, one white-space byte, the rows (as ImageMagick and
  // genpage.py write it: no comments).
  unsigned w = 0, h = 0;
  int header = 0;
  if (std::sscanf(s.c_str(), "P4 %5u %5u%n", &w, &h, &header) != 2 || w == 0 || h == 0)
    return false;
  const uint64_t rowBytes = (w + 7) / 8, stride = (w + 31) / 32 * 4, at = uint64_t(header) + 1;
  if (s.size() < at || s.size() - at < rowBytes * h) return false;
  page->bits.assign(stride * h, 0);
  for (uint64_t y = 0; y < h; ++y)
    std::memcpy(page->bits.data() + stride * y, s.data() + at + rowBytes * y, rowBytes);
  page->desc = IMGDESC{};
  page->desc.pixels = page->bits.data();
  page->desc.stride = static_cast<int32_t>(stride);
  page->desc.width = w;
  page->desc.height = h;
  page->desc.xdpi = page->desc.ydpi = dpi;
  page->desc.format = MOXC_FMT_BILEVEL;
  return true;
}

PageRun PGR_runPage(PbmPage& page, uint64_t workBytes, uint64_t daofBytes) {
  PageRun run;
  std::vector<uint8_t> work(workBytes);
  run.daof.assign(daofBytes, 0);
  // The work area's start rounded up to 8 bytes, its size down to a multiple of 8.
  uint8_t* base = work.data();
  const uint64_t skip = (8 - reinterpret_cast<uintptr_t>(base) % 8) % 8;
  if (workBytes <= skip + 8) {
    run.failedStep = "work area";
    return run;
  }
  base += skip;
  const uint64_t size = (workBytes - skip) & ~uint64_t{7};
  std::memset(run.daof.data(), 0, DAOF_HEADER_BYTES);
  DA_CTX* ctx = nullptr;
  if ((run.create = LAE_create(&ctx, base, size)) != 1) {
    run.failedStep = "LAE_create";
  } else if ((run.setImage = LAE_setImage(ctx, &page.desc, nullptr)) != 1) {
    run.failedStep = "LAE_setImage";
  } else if ((run.analyse = LAE_analyse(ctx)) != 1) {
    run.failedStep = "LAE_analyse";
  } else if ((run.write = LAE_writeDaof(ctx, run.daof.data(), run.daof.size())) != 1) {
    run.failedStep = "LAE_writeDaof";
  } else if ((run.checkLayout = DAOF_check(run.daof.data(), run.daof.size(), DAOF_CHECK_ALL)) !=
             DAOF_OK) {
    run.failedStep = "DAOF_check";
  } else {
    run.order = RDO_orderDaof(&page.desc, 0, base, size, DAOF_of(run.daof.data()));
    run.checkOrdered = DAOF_check(run.daof.data(), run.daof.size(), DAOF_CHECK_ALL);
    // The driver takes a DAOF left in layout order for want of work memory; a DAOF of nothing
    // but the page record is its failure.
    if (run.order != RDO_DONE && run.order != RDO_ERR_MEMORY) {
      run.failedStep = "RDO_orderDaof";
    } else if (run.checkOrdered != DAOF_OK) {
      run.failedStep = "DAOF_check ordered";
    }
  }
  return run;
}

namespace {

struct Json {
  std::string s;
  bool first = true;
  void key(const char* k) {
    if (!first) s += ", ";
    first = false;
    s += '"';
    s += k;
    s += "\": ";
  }
  void num(const char* k, int64_t v) {
    key(k);
    s += std::to_string(v);
  }
  void code(const char* k, int32_t v) {
    key(k);
    s += v == PGR_NOT_RUN ? "null" : std::to_string(v);
  }
  void str(const char* k, const std::string& v) {
    key(k);
    s += '"';
    for (char c : v) s += (c == '"' || c == '\\') ? '_' : c;
    s += '"';
  }
  void flag(const char* k, bool v) {
    key(k);
    s += v ? "true" : "false";
  }
  void list(const char* k, const std::vector<int64_t>& v) {
    key(k);
    s += '[';
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    s += ']';
  }
};

struct GridFound {
  std::vector<int64_t> columns, rows;
  uint32_t wantColumns, wantRows;
};

// The grid body: u32 length, u16 x (columns + 1) column boundaries, u16 x (rows + 1) rows.
int32_t readGrid(const uint8_t* daof, uint32_t block, void* ctx) {
  GridFound* g = static_cast<GridFound*>(ctx);
  if (rdLe32(daof + block + DAOF_B_TYPE) != DAOF_BLOCK_GRID) return 0;
  const uint32_t body = rdLe32(daof + block + DAOF_B_BODY);
  const uint32_t length = rdLe32(daof + body);  // inside the used bytes: DAOF_check said so
  const uint32_t n = g->wantColumns + g->wantRows + 2;
  if (length < 4 + 2 * n) return 1;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t v = rdLe16(daof + body + 4 + 2 * i);
    (i <= g->wantColumns ? g->columns : g->rows).push_back(v);
  }
  return 1;
}

const char* directionName(uint8_t d) {
  return d == 1 ? "horizontal" : d == 2 ? "vertical" : "undetermined";
}

void recordJson(const uint8_t* daof, uint32_t index, std::string* out) {
  const uint8_t* r = DAOF_record(daof, index);
  const uint16_t kind = DAOF_kind(r);
  Json j;
  j.num("id", rdLe16(r + DAOF_R_ID));
  j.num("kind", kind);
  j.list("box", {rdLe16(r + DAOF_R_X), rdLe16(r + DAOF_R_Y), rdLe16(r + DAOF_R_WIDTH),
                 rdLe16(r + DAOF_R_HEIGHT)});
  j.num("parent", rdLe16(r + DAOF_R_PARENT));
  j.num("order", rdLe16(r + DAOF_R_ORDER));
  j.num("children", DAOF_childCount(r));
  if (DAOF_isText(kind)) {
    j.str("direction", directionName(r[DAOF_R_TEXT_DIRECTION]));
    j.num("lines", r[DAOF_R_TEXT_LINE_GROUPS]);
    j.flag("reverse", r[DAOF_R_TEXT_REVERSE] & 1);
    j.num("attributes", r[DAOF_R_TEXT_ATTRIBUTES]);
  } else if (kind == DAOF_KIND_PICTURE || kind == DAOF_KIND_FIGURE) {
    j.list("attributes", {r[DAOF_R_FIGURE_ATTR0], r[DAOF_R_FIGURE_ATTR1], r[DAOF_R_FIGURE_ATTR2]});
  } else if (kind >= DAOF_KIND_HRULE && kind <= DAOF_KIND_SRULE) {
    j.list("start", {rdLe16(r + DAOF_R_RULE_X0), rdLe16(r + DAOF_R_RULE_Y0)});
    j.list("end", {rdLe16(r + DAOF_R_RULE_X1), rdLe16(r + DAOF_R_RULE_Y1)});
    j.num("pieces", r[DAOF_R_RULE_PIECES]);
    j.num("thickness", r[DAOF_R_RULE_THICKNESS]);
  } else if (kind == DAOF_KIND_TABLE) {
    j.num("rows", r[DAOF_R_TABLE_ROWS]);
    j.num("columns", r[DAOF_R_TABLE_COLUMNS]);
    j.num("cells", rdLe16(r + DAOF_R_TABLE_CELLS));
    j.num("table_attributes", r[DAOF_R_TABLE_ATTRIBUTES]);
    GridFound g{{}, {}, r[DAOF_R_TABLE_COLUMNS], r[DAOF_R_TABLE_ROWS]};
    DAOF_walkBlocks(daof, index, readGrid, &g);
    j.key("grid");
    Json grid;
    grid.list("columns", g.columns);
    grid.list("rows", g.rows);
    j.s += "{" + grid.s + "}";
  } else if (kind == DAOF_KIND_AREA) {
    j.flag("reverse", r[DAOF_R_AREA_REVERSE] == 2);
    if (r[DAOF_R_CELL_CODE] == 15) {
      j.list("cell", {r[DAOF_R_CELL_FIRST_ROW] - 1, r[DAOF_R_CELL_FIRST_COLUMN] - 1,
                      r[DAOF_R_CELL_LAST_ROW] - 1, r[DAOF_R_CELL_LAST_COLUMN] - 1});
    }
  }
  *out += "  {" + j.s + "}";
}

}  // namespace

std::string PGR_runJson(const PageRun& run, const PbmPage& page) {
  Json j;
  j.str("format", "moxcv2-layout-records 1");
  j.str("source", "moxcv2");
  j.str("status", run.failedStep.empty() ? "ok" : "failed");
  j.str("failed_step", run.failedStep);
  Json codes;
  codes.code("LAE_create", run.create);
  codes.code("LAE_setImage", run.setImage);
  codes.code("LAE_analyse", run.analyse);
  codes.code("LAE_writeDaof", run.write);
  codes.code("DAOF_check", run.checkLayout);
  codes.code("RDO_orderDaof", run.order);
  codes.code("DAOF_check_ordered", run.checkOrdered);
  j.key("codes");
  j.s += "{" + codes.s + "}";
  j.num("width", page.desc.width);
  j.num("height", page.desc.height);
  j.num("dpi", page.desc.xdpi);
  // Records only from a DAOF that the checker passed (it bounds every read below).
  const uint8_t* daof = run.daof.data();
  const bool readable =
      run.write == 1 && DAOF_check(daof, run.daof.size(), DAOF_CHECK_ALL) == DAOF_OK;
  j.num("bytes_used", readable ? DAOF_used(daof) : 0);
  j.key("records");
  j.s += "[";
  if (readable) {
    const uint16_t n = DAOF_count(daof);
    for (uint32_t i = 0; i < n; ++i) {
      j.s += i ? ",\n" : "\n";
      recordJson(daof, i, &j.s);
    }
  }
  j.s += "]";
  return "{" + j.s + "}\n";
}
