// tests/layout/pages/daofdump.cpp: layout_daofdump, the layout engine on one PBM page as the
// library's layout driver runs it (layout engine, then reading order, each DAOF checked), its
// DAOF's records printed as JSON for scorepage.py; --daof writes the DAOF itself (the bytes its
// header says it used, none when the engine wrote none), for comparing two builds byte by byte.
//   layout_daofdump PAGE.pbm DPI [--work-mb N] [--daof-kb N] [-o OUT.json] [--daof OUT.daof]
// Exit status 0 when every step answered as the driver needs, 1 when one did not (the JSON says
// which), 2 for a usage or input error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "layout/daof.h"
#include "tests/layout/pages/pagerun.h"
#include "tests/support/testutil.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: layout_daofdump PAGE.pbm DPI [--work-mb N] [--daof-kb N] [-o OUT.json] "
               "[--daof OUT.daof]\n");
  return 2;
}

bool number(const char* s, uint64_t lo, uint64_t hi, uint64_t* out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  uint64_t dpi = 0, workMb = PGR_WORK_BYTES >> 20, daofKb = PGR_DAOF_BYTES >> 10;
  std::string outPath, daofPath;
  if (!number(argv[2], 1, 65535, &dpi)) return usage();
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    if (!std::strcmp(argv[i], "--work-mb")) {
      if (!number(argv[i + 1], 1, 1024, &workMb)) return usage();
    } else if (!std::strcmp(argv[i], "--daof-kb")) {
      if (!number(argv[i + 1], 1, 1 << 20, &daofKb)) return usage();
    } else if (!std::strcmp(argv[i], "-o")) {
      outPath = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--daof")) {
      daofPath = argv[i + 1];
    } else {
      return usage();
    }
  }
  PbmPage page;
  if (!PGR_readPbm(testutil::readFile(argv[1]), static_cast<uint32_t>(dpi), &page)) {
    std::fprintf(stderr, "layout_daofdump: %s is not a binary PBM\n", argv[1]);
    return 2;
  }
  const PageRun run = PGR_runPage(page, workMb << 20, daofKb << 10);
  const std::string json = PGR_runJson(run, page);
  if (outPath.empty()) {
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else if (!testutil::writeFile(outPath, json)) {
    std::fprintf(stderr, "layout_daofdump: cannot write %s\n", outPath.c_str());
    return 2;
  }
  if (!daofPath.empty()) {
    const uint32_t used = run.write == 1 ? DAOF_used(run.daof.data()) : 0;
    const std::string bytes(reinterpret_cast<const char*>(run.daof.data()),
                            std::min<size_t>(used, run.daof.size()));
    if (!testutil::writeFile(daofPath, bytes)) {
      std::fprintf(stderr, "layout_daofdump: cannot write %s\n", daofPath.c_str());
      return 2;
    }
  }
  return run.failedStep.empty() ? 0 : 1;
}
