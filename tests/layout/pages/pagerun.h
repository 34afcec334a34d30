// tests/layout/pages/pagerun.h: one page through the layout and reading-order engines as the
// library's layout driver runs them, and the resulting DAOF as JSON for scorepage.py. Shared by
// the layout_daofdump tool and the generated-page tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interface/moxcv2.h"

// A 1-bit page (1 black) with the stride the library's page pipeline gives the engine: rows of
// whole 32-bit words, no byte to spare, so that ASan sees a read past a row's end.
struct PbmPage {
  std::vector<uint8_t> bits;
  IMGDESC desc{};
};

// Reads a binary PBM (P4). False for anything else or a truncated file.
bool PGR_readPbm(const std::string& bytes, uint32_t dpi, PbmPage* page);

// The code of a step that did not run (after an earlier step failed).
inline constexpr int32_t PGR_NOT_RUN = INT32_MIN;

// The codes of every step, in the order the driver calls them; `failedStep` names the first that
// did not answer as the driver needs (empty when all did).
struct PageRun {
  int32_t create = PGR_NOT_RUN, setImage = PGR_NOT_RUN, analyse = PGR_NOT_RUN, write = PGR_NOT_RUN;
  int32_t checkLayout = PGR_NOT_RUN;   // DAOF_check of the layout engine's DAOF (every check)
  int32_t order = PGR_NOT_RUN;         // RDO_orderDaof: 0 done, -4 short of work memory
  int32_t checkOrdered = PGR_NOT_RUN;  // DAOF_check after the reading order
  std::string failedStep;
  std::vector<uint8_t> daof;  // the DAOF buffer (bytes used as its header says)
};

inline constexpr uint64_t PGR_WORK_BYTES = 10u << 20;  // the job's default layout work area
inline constexpr uint64_t PGR_DAOF_BYTES = 4u << 20;

// Aligns the work area to 8 bytes, clears the DAOF header, runs LAE_create, LAE_setImage (whole
// page), LAE_analyse, LAE_writeDaof, then RDO_orderDaof on the same work area, checking the DAOF
// with DAOF_check after each engine.
PageRun PGR_runPage(PbmPage& page, uint64_t workBytes = PGR_WORK_BYTES,
                    uint64_t daofBytes = PGR_DAOF_BYTES);

// The run and its DAOF's records as JSON ("moxcv2-layout-records 1"; see scorepage.py).
std::string PGR_runJson(const PageRun& run, const PbmPage& page);
