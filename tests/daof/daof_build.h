// tests/daof/daof_build.h: DAOFs for tests, written from a list of records in pre-order with
// their child counts; ids and parent ids are filled as the layout engine writes them.
#pragma once
#include <cstdint>
#include <vector>

#include "layout/daof.h"
#include "platform/le.h"

struct TestRecord {
  uint16_t kind;
  uint16_t children;
  uint16_t order = 0;
  uint16_t x = 0, y = 0, w = 10, h = 10;
};

inline void setChildCount(uint8_t* r, uint16_t kind, uint16_t n) {
  if (kind == DAOF_KIND_TABLE || kind == DAOF_KIND_TABLE_LIKE) wrLe16(r + DAOF_R_TABLE_CELLS, n);
  else if (kind == DAOF_KIND_AREA) wrLe16(r + DAOF_R_AREA_CHILDREN, n);
  else if (kind == DAOF_KIND_PICTURE || kind == DAOF_KIND_FIGURE)
    wrLe16(r + DAOF_R_FIGURE_CHILDREN, n);
}

// `extra` bytes of zeros follow the records (room for blocks).
inline std::vector<uint8_t> buildDaof(const std::vector<TestRecord>& recs, uint32_t extra = 0) {
  const uint32_t n = static_cast<uint32_t>(recs.size());
  std::vector<uint8_t> d(16 + 48 * n + extra);
  wrLe32(d.data(), static_cast<uint32_t>(d.size()));
  wrLe16(d.data() + DAOF_H_COUNT, static_cast<uint16_t>(n));
  wrLe16(d.data() + DAOF_H_WIDTH, 640);
  wrLe16(d.data() + DAOF_H_HEIGHT, 480);
  wrLe16(d.data() + DAOF_H_XDPI, 200);
  d[DAOF_H_MARK12] = 3;
  std::vector<std::pair<uint16_t, uint32_t>> open;  // (id, children left)
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* r = DAOF_record(d.data(), i);
    while (!open.empty() && open.back().second == 0) open.pop_back();
    uint16_t parent = 0;
    if (!open.empty()) {
      parent = open.back().first;
      --open.back().second;
    }
    wrLe16(r + DAOF_R_ID, static_cast<uint16_t>(i + 1));
    wrLe16(r + DAOF_R_X, recs[i].x);
    wrLe16(r + DAOF_R_Y, recs[i].y);
    wrLe16(r + DAOF_R_WIDTH, recs[i].w);
    wrLe16(r + DAOF_R_HEIGHT, recs[i].h);
    wrLe16(r + DAOF_R_KIND, recs[i].kind);
    wrLe16(r + DAOF_R_ORDER, recs[i].order);
    wrLe16(r + DAOF_R_PARENT, parent);
    if (DAOF_isText(recs[i].kind)) r[DAOF_R_TEXT_DIRECTION] = 1;
    setChildCount(r, recs[i].kind, recs[i].children);
    if (recs[i].children) open.emplace_back(static_cast<uint16_t>(i + 1), recs[i].children);
  }
  return d;
}

// Appends a block to record `index`'s chain at `at` with a body of `bodyBytes` (length word
// included); the caller leaves room behind the records.
inline void addBlock(std::vector<uint8_t>& d, uint32_t index, uint32_t at, uint32_t type,
                     uint32_t bodyBytes) {
  uint8_t* r = DAOF_record(d.data(), index);
  uint32_t link = DAOF_R_BLOCK;
  uint8_t* holder = r;
  while (rdLe32(holder + link) != 0) {
    holder = d.data() + rdLe32(holder + link);
    link = DAOF_B_NEXT;
  }
  wrLe32(holder + link, at);
  wrLe32(d.data() + at + DAOF_B_TYPE, type);
  wrLe32(d.data() + at + DAOF_B_BODY, at + 16);
  wrLe32(d.data() + at + DAOF_B_NEXT, 0);
  wrLe32(d.data() + at + 16, bodyBytes);
}

// A page with text, a picture holding text and an area, a table of two cells, and a rule.
inline std::vector<TestRecord> sampleTree() {
  return {
      {DAOF_KIND_AREA, 5},    {DAOF_KIND_TEXT, 0},  {DAOF_KIND_PICTURE, 2}, {DAOF_KIND_TEXT, 0},
      {DAOF_KIND_AREA, 1},    {DAOF_KIND_TEXT, 0},  {DAOF_KIND_TABLE, 2},   {DAOF_KIND_AREA, 1},
      {DAOF_KIND_TEXT, 0},    {DAOF_KIND_AREA, 0},  {DAOF_KIND_HRULE, 0},   {DAOF_KIND_TEXT, 0},
  };
}
