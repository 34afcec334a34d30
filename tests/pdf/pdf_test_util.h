// tests/pdf/pdf_test_util.h: helpers for the PDF writer tests: a minimal document built with the
// writer's primitives, running qpdf and poppler on the result, and structural checks of the bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdfw.h"
#include "tests/support/testutil.h"

namespace pdftest {

using testutil::run;
using testutil::readFile;
using testutil::writeFile;

inline std::string tempPath(const std::string& name) {
  return std::string(MOXCV2_BINARY_DIR) + "/pdftest_" + name;
}

// qpdf --check must pass without a warning.
inline void expectQpdfClean(const std::string& path, const std::string& extra = "") {
  int st = 0;
  std::string out = run("qpdf --check " + extra + " '" + path + "'", &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

// A context over a memory target with a writer-made document start: Catalog, Info and the
// Pages number, the way the document start lays them out.
struct Doc {
  std::unique_ptr<PDFWCTX> ctx{new PDFWCTX};
  std::vector<uint8_t> mem;

  explicit Doc(uint32_t flags = 0, size_t capacity = 1 << 22) : mem(capacity) {
    PDFW_initContext(ctx.get(), flags);
    SINK_setTarget(&ctx->sink, mem.data(), mem.size(), 0);
    std::memcpy(ctx->crypt, "0123456789ABCDEF0123456789ABCDEF", 32);
    std::memcpy(ctx->crypt + CRYPT_OFF_OWNER, "0123456789ABCDEF0123456789ABCDEF", 32);
  }
  ~Doc() { PDFW_releaseContext(ctx.get()); }

  void start() {
    PDFWCTX* c = ctx.get();
    ASSERT_EQ(PDFW_printf(c, "%%PDF-1.%u\n%%\xE2\xE3\xCF\xD3\n", c->pdfMinor), 0);
    uint32_t first = 0;
    ASSERT_EQ(PDFW_takeNumbers(c, 3, &first), 0);
    c->rootId = first;
    c->pagesId = first + 1;
    c->infoId = first + 2;
    ASSERT_EQ(PDFW_recordOffset(c, c->rootId), 0);
    ASSERT_EQ(PDFW_printf(c, "%u 0 obj\n<< /Type /Catalog /Pages %u 0 R >>\nendobj\n", c->rootId,
                          c->pagesId),
              0);
    ASSERT_EQ(PDFW_recordOffset(c, c->infoId), 0);
    ASSERT_EQ(PDFW_printf(c, "%u 0 obj\n<< ", c->infoId), 0);
    ASSERT_EQ(PDFW_writeStringEntry(c, "Creator", reinterpret_cast<const uint8_t*>("t (x)"), 0,
                                    c->infoId),
              0);
    ASSERT_EQ(PDFW_printf(c, ">>\nendobj\n"), 0);
  }

  // One page with `streams` content streams; the page's width tells pages apart.
  int32_t page(uint32_t width, uint32_t streams = 1) {
    PDFWCTX* c = ctx.get();
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < streams; ++i) {
      std::string content = "0 0 1 rg 10 10 " + std::to_string(i % 50 + 1) + " 20 re f\n";
      int32_t st = 0;
      uint32_t id = PDFW_writeDataStream(c, reinterpret_cast<const uint8_t*>(content.data()),
                                         static_cast<int64_t>(content.size()), &st, 0);
      if (st != 0) return st;
      ids.push_back(id);
    }
    uint32_t pageId = 0;
    int32_t rc = PDFW_takeNumbers(c, 1, &pageId);
    if (rc != 0) return rc;
    std::string contents = "[";
    for (uint32_t id : ids) contents += " " + std::to_string(id) + " 0 R";
    contents += " ]";
    rc = PDFW_printf(c, "%u 0 obj\n<< /Type /Page /Parent %u 0 R /MediaBox [0 0 %u 200] ", pageId,
                     c->pagesId, width);
    if (rc == 0) rc = PDFW_write(c, "/Contents ", 10);
    if (rc == 0) rc = PDFW_write(c, contents.data(), static_cast<uint32_t>(contents.size()));
    if (rc == 0) rc = PDFW_printf(c, " >>\nendobj\n");
    if (rc == 0) rc = PDFW_addPageId(c, pageId);
    if (rc == 0) rc = PDFW_countPage(c);
    if (rc == 0 && (c->flags & PDFW_FLAG_FINISH_EACH_PAGE)) rc = PDFW_finishDocument(c);
    return rc;
  }

  std::string bytes() const {
    return std::string(reinterpret_cast<const char*>(mem.data()), ctx->sink.current);
  }
};

// Every startxref and /Prev points at "xref"; every cross-reference entry is 20 bytes and its
// offset points at "k 0 obj" for its object number k.
inline void expectXrefConsistent(const std::string& pdf) {
  std::vector<size_t> xrefs;
  for (size_t p = pdf.find("startxref\n"); p != std::string::npos;
       p = pdf.find("startxref\n", p + 1))
    xrefs.push_back(std::stoul(pdf.substr(p + 10)));
  for (size_t p = pdf.find("/Prev "); p != std::string::npos; p = pdf.find("/Prev ", p + 1))
    xrefs.push_back(std::stoul(pdf.substr(p + 6)));
  ASSERT_FALSE(xrefs.empty());
  for (size_t x : xrefs) {
    ASSERT_LT(x, pdf.size());
    ASSERT_EQ(pdf.compare(x, 5, "xref\n"), 0) << "at " << x;
    size_t p = x + 5;
    // Subsections: "first count \n" then count entries of 20 bytes.
    while (pdf.compare(p, 7, "trailer") != 0) {
      size_t eol = pdf.find('\n', p);
      ASSERT_NE(eol, std::string::npos);
      unsigned first = 0, count = 0;
      ASSERT_EQ(std::sscanf(pdf.c_str() + p, "%u %u", &first, &count), 2);
      p = eol + 1;
      for (unsigned i = 0; i < count; ++i, p += 20) {
        std::string e = pdf.substr(p, 20);
        ASSERT_EQ(e.size(), 20u);
        ASSERT_EQ(e[19], '\n');
        if (e[17] == 'f') continue;
        ASSERT_EQ(e.substr(10, 9), " 00000 n ") << e;
        size_t off = std::stoul(e.substr(0, 10));
        std::string want = std::to_string(first + i) + " 0 obj";
        EXPECT_EQ(pdf.compare(off, want.size(), want), 0) << "object " << first + i;
      }
    }
  }
}

}  // namespace pdftest
