// tests/pdf/pdfw_core_test.cpp: the PDF writer's primitives: documents built from them must pass
// qpdf with consistent cross-reference sections; escaping; stream lengths on every producer path.
#include <sstream>

#include "tests/pdf/pdf_test_util.h"

using pdftest::Doc;

namespace {

// Builds small documents in memory through the Doc helper, closes them with PDFW_finishDocument
// and judges the result by return codes, by byte checks on the cross-reference tables and stream
// lengths, and by running qpdf or pdfinfo on a copy that goes to disk. Document tests call start
// before page, because start hands out the Catalog, Pages and Info numbers and each page names the
// Pages number as its parent. The string tests skip start, so the sink holds nothing but the bytes
// of the call under test. The producer tests drive one stream through a callback and compare its
// declared length with its body.
std::string saveDoc(const Doc& d, const std::string& name) {
  std::string path = pdftest::tempPath(name);
  EXPECT_TRUE(pdftest::writeFile(path, d.bytes()));
  return path;
}

}  // namespace

TEST(PdfDocument, PagelessDocumentIsRefused) {
  Doc d;
  d.start();
  EXPECT_EQ(PDFW_finishDocument(d.ctx.get()), PDFW_ERR_NO_PAGE);
}

TEST(PdfDocument, OnePageDocumentHasOneCleanSection) {
  Doc d;
  d.start();
  ASSERT_EQ(d.page(300), 0);
  ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  // Closing again right away adds nothing.
  uint64_t size = d.ctx->sink.current;
  ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  EXPECT_EQ(d.ctx->sink.current, size);
  std::string pdf = d.bytes();
  pdftest::expectXrefConsistent(pdf);
  // start takes numbers 1 to 3, the content stream 4 and the page 5; with the free entry 0 that
  // makes six entries in a single subsection.
  EXPECT_NE(pdf.find("xref\n0 6 \n0000000000 65535 f \n"), std::string::npos);
  EXPECT_EQ(pdf.find("/Prev"), std::string::npos);
  pdftest::expectQpdfClean(saveDoc(d, "one.pdf"));
}

TEST(PdfDocument, FullSectionContinuesAsIncrementalUpdate) {
  Doc d;
  d.start();
  // Each page takes 101 numbers, 100 streams and the page itself, so the run needs 3 + 30 * 101 =
  // 3033. That is more than one section holds, and the writer has to close a section midway and
  // link the next one to it with /Prev.
  for (uint32_t p = 0; p < 30; ++p) ASSERT_EQ(d.page(100 + p, 100), 0) << p;
  ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  std::string pdf = d.bytes();
  pdftest::expectXrefConsistent(pdf);
  EXPECT_NE(pdf.find("/Prev "), std::string::npos);
  std::string path = saveDoc(d, "sections.pdf");
  pdftest::expectQpdfClean(path);
  std::string info = pdftest::run("pdfinfo '" + path + "'");
  EXPECT_NE(info.find("Pages:           30\n"), std::string::npos) << info;
}

TEST(PdfDocument, FinishingEachPageGivesOneSectionPerPage) {
  Doc d(PDFW_FLAG_FINISH_EACH_PAGE);
  d.start();
  for (uint32_t p = 0; p < 3; ++p) ASSERT_EQ(d.page(100 + p), 0);
  ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);  // nothing new: nothing written
  std::string pdf = d.bytes();
  pdftest::expectXrefConsistent(pdf);
  size_t sections = 0;
  for (size_t p = pdf.find("startxref"); p != std::string::npos; p = pdf.find("startxref", p + 1))
    ++sections;
  EXPECT_EQ(sections, 3u);
  // The Pages object is written again in each section with the count so far, so the older totals
  // stay in the file beside the newest one.
  EXPECT_NE(pdf.find("/Count 2 "), std::string::npos);
  EXPECT_NE(pdf.find("/Count 3 "), std::string::npos);
  // A later section lists the free entry and then object 2 alone: start gave 2 to Pages, which is
  // rewritten, while 1 and 3 are unchanged and stay out of the table.
  EXPECT_NE(pdf.find("xref\n0 1 \n0000000000 65535 f \n2 1 \n"), std::string::npos);
  pdftest::expectQpdfClean(saveDoc(d, "eachpage.pdf"));
}

TEST(PdfDocument, HundredAndOnePagesStayInOrder) {
  Doc d;
  d.start();
  for (uint32_t p = 0; p < 101; ++p) ASSERT_EQ(d.page(100 + p), 0);
  ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  ASSERT_NE(d.ctx->pageList.next, nullptr);
  // The first node of the page list holds 100 pages, so page 101 is the smallest case that needs a
  // second node, here with one entry.
  EXPECT_EQ(d.ctx->pageList.next->count, 1u);
  std::string path = saveDoc(d, "pages101.pdf");
  pdftest::expectQpdfClean(path);
  std::istringstream boxes(pdftest::run("pdfinfo -f 1 -l 101 -box '" + path + "'"));
  int n = 0;
  for (std::string line; std::getline(boxes, line);) {
    int page = 0;
    double x0, y0, x1;
    // pdfinfo prints several boxes per page and other lines besides; a line that does not yield
    // all four values is not a MediaBox line and is passed over.
    if (std::sscanf(line.c_str(), "Page %d MediaBox: %lf %lf %lf", &page, &x0, &y0, &x1) != 4)
      continue;
    // Pages are numbered from 1 and the first is 100 wide, so page n must be 99 + n wide: page 101
    // gives 200. A swapped pair would show here.
    EXPECT_EQ(static_cast<int>(x1), 99 + page);
    ++n;
  }
  // Without this count, output in which no line matched would pass the loop unchecked.
  EXPECT_EQ(n, 101);
}

TEST(PdfDocument, PageNeedingMoreThanASectionIsRefused) {
  Doc d;
  d.start();
  ASSERT_EQ(d.page(200), 0);
  // No page is counted during these rounds, so all 2049 objects belong to the page still open.
  // Taking the numbers and writing the objects succeeds; the refusal comes only when that page is
  // counted.
  for (int i = 0; i < 2049; ++i) {
    uint32_t n = 0;
    ASSERT_EQ(PDFW_takeNumbers(d.ctx.get(), 1, &n), 0);
    ASSERT_EQ(PDFW_writeLengthObject(d.ctx.get(), n, 7), 0);
  }
  EXPECT_EQ(PDFW_countPage(d.ctx.get()), PDFW_ERR_PAGE_OBJECTS);
}

TEST(PdfDocument, FullSectionUnderFinishEachPageIsAnError) {
  Doc d(PDFW_FLAG_FINISH_EACH_PAGE);
  d.start();
  uint32_t n = 0;
  // start already took three numbers, so this batch brings the total to exactly
  // PDFW_SECTION_OBJECTS. One more would need a new section in the middle of a page, which this
  // flag rules out.
  ASSERT_EQ(PDFW_takeNumbers(d.ctx.get(), PDFW_SECTION_OBJECTS - 3, &n), 0);
  EXPECT_EQ(PDFW_takeNumbers(d.ctx.get(), 1, &n), PDFW_ERR_FORMAT);
  // n held 4, the first number of the batch, so zero shows that a failed call clears its output.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(PDFW_writeLengthObject(d.ctx.get(), 9999, 1), PDFW_ERR_BOOKKEEPING);
}

TEST(PdfStrings, EscapingTable) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"parentheses and backslash", "a(b)\\\n", "a\\(b\\)\\\\\\n"},
      {"carriage return", "x\ry", "x\\ry"},
      {"high and control bytes pass", std::string("\x80\xFF\x01\t", 4), std::string("\x80\xFF\x01\t", 4)},
      {"longer than one piece", std::string(1500, '('), [] {
         std::string s;
         for (int i = 0; i < 1500; ++i) s += "\\(";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    Doc d;
    ASSERT_EQ(PDFW_writeEscapedString(d.ctx.get(), reinterpret_cast<const uint8_t*>(c.in.data()),
                                      static_cast<int32_t>(c.in.size()), 1),
              0)
        << c.name;
    EXPECT_EQ(d.bytes(), c.want) << c.name;
  }
  Doc d;
  EXPECT_EQ(PDFW_writeEscapedString(d.ctx.get(), reinterpret_cast<const uint8_t*>("x"), -1, 1),
            PDFW_ERR_BOOKKEEPING);
  // An empty entry writes nothing; a zero-length write never reaches the sink.
  EXPECT_EQ(PDFW_writeStringEntry(d.ctx.get(), "Title", reinterpret_cast<const uint8_t*>(""), 0, 1), 0);
  EXPECT_EQ(PDFW_write(d.ctx.get(), "x", 0), 0);
  // The same Doc also took the call with length -1, so an empty sink shows that the refused call
  // wrote nothing either.
  EXPECT_EQ(d.ctx->sink.current, 0u);
}

TEST(PdfStrings, OverlongFormattedPieceIsRefused) {
  Doc d;
  std::string big(1000, 'a');
  EXPECT_EQ(PDFW_printf(d.ctx.get(), "%s", big.c_str()), PDFW_ERR_FORMAT);
  // Skipping one character leaves 999, the longest formatted text that is accepted; 1000 is
  // refused above.
  EXPECT_EQ(PDFW_printf(d.ctx.get(), "%s", big.c_str() + 1), 0);
}

TEST(PdfDocInfo, CreatorAndProducerLimits) {
  Doc d;
  std::string c127(127, 'c'), c128(128, 'c');
  DOCINFOREC ok{0, c127.c_str(), "prod"};
  EXPECT_EQ(PDFW_setDocInfo(d.ctx.get(), &ok), 0);
  EXPECT_STREQ(d.ctx->creator, c127.c_str());
  DOCINFOREC bad{0, c128.c_str(), "other"};
  // The two fields are handled separately: the 128-character Creator is refused and the old one
  // kept, yet the Producer from the same record is stored although the call returns an error.
  EXPECT_EQ(PDFW_setDocInfo(d.ctx.get(), &bad), PDFW_ERR_FORMAT);
  EXPECT_STREQ(d.ctx->creator, c127.c_str());
  EXPECT_STREQ(d.ctx->producer, "other");
  d.start();
  ASSERT_EQ(d.page(100), 0);
  DOCINFOREC pdfa{PDFW_FLAG_PDFA, nullptr, nullptr};
  // PDF/A changes what the document start writes, so it can no longer be chosen once pages exist.
  EXPECT_EQ(PDFW_setDocInfo(d.ctx.get(), &pdfa), PDFW_ERR_NOT_NOW);
}

// Producer that writes a fixed number of bytes, in pieces of varying size.
struct Payload {
  size_t bytes;
};
// The bytes depend on nothing but the requested size, so a second run after an outgrown buffer
// yields the same stream. The changing numbers keep the text from deflating to almost nothing.
static int32_t writePayload(PDFWCTX* ctx, void* arg) {
  const size_t n = static_cast<Payload*>(arg)->bytes;
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += std::to_string(i * 7919 % 100003) + " 0 m\n";
  s.resize(n);
  // Piece sizes run 1, 4, 13, 40, 121, 364, 96 and so on, never above 997, so that writes meet
  // buffer ends at uneven places; the last piece is cut to what remains.
  for (size_t i = 0, step = 1; i < n; i += step, step = step * 3 % 997 + 1) {
    size_t k = std::min(step, n - i);
    int32_t rc = PDFW_write(ctx, s.data() + i, static_cast<uint32_t>(k));
    if (rc != 0) return rc;
  }
  return 0;
}

// Finds every stream object and checks that its body has exactly its /Length bytes, whether the
// length is direct or in a separate object.
static void expectStreamLengths(const std::string& pdf, size_t wantStreams) {
  size_t streams = 0;
  for (size_t at = pdf.find("\nstream\n"); at != std::string::npos;
       at = pdf.find("\nstream\n", at + 1)) {
    size_t dict = pdf.rfind("<<", at);
    ASSERT_NE(dict, std::string::npos);
    std::string d = pdf.substr(dict, at - dict);
    size_t lp = d.find("/Length ");
    ASSERT_NE(lp, std::string::npos) << d;
    unsigned len = 0, ref = 0;
    char r = 0;
    // A reference such as "/Length 7 0 R" fills all three values, and len is then an object
    // number. A direct length stops after the first value.
    int got = std::sscanf(d.c_str() + lp, "/Length %u %u %c", &len, &ref, &r);
    if (got == 3 && r == 'R') {
      std::string obj = std::to_string(len) + " 0 obj\n";
      size_t o = pdf.find(obj);
      ASSERT_NE(o, std::string::npos);
      len = static_cast<unsigned>(std::stoul(pdf.substr(o + obj.size())));
    }
    size_t body = at + 8;
    // The body starts 8 bytes after the match, the size of "\nstream\n". A length off by even one
    // byte misses the end marker.
    EXPECT_EQ(pdf.compare(body + len, 11, "\nendstream\n"), 0) << d;
    ++streams;
  }
  EXPECT_EQ(streams, wantStreams);
}

TEST(PdfProducer, LengthMatchesBodyOnEveryPath) {
  struct Case {
    const char* name;
    size_t bytes;
    uint64_t hint;
    size_t spare;  // bytes of spare memory lent (0: none)
    bool fileTarget;
    // A body gathered in memory has a known length before its dictionary is written. One written
    // straight to the target does not, so its length follows in an object of its own.
    bool separateLength;
  } cases[] = {
      {"no buffer without deflate or spare: direct", 5000, 6000, 0, false, true},
      {"spare memory large enough", 5000, 6000, 8000, false, false},
      {"spare memory too small for the content", 5000, 100, 200, false, true},
      {"file target, direct", 3000, 100, 0, true, true},
      {"file target with spare", 3000, 4000, 5000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    std::string path = pdftest::tempPath("producer.pdf");
    if (c.fileTarget) {
      SINK_close(&d.ctx->sink, nullptr);
      ASSERT_EQ(SINK_setTarget(&d.ctx->sink, path.c_str(), 0, 0), 0);
    }
    d.start();
    std::vector<uint8_t> spare(c.spare);
    // The memory is lent for this one stream and taken back before the page is written, so the
    // page's own stream cannot use it and the context keeps no pointer to a vector that dies
    // before it.
    d.ctx->spare = c.spare ? spare.data() : nullptr;
    d.ctx->spareSize = c.spare;
    Payload p{c.bytes};
    int32_t st = -1;
    uint32_t id = PDFW_writeProducedStream(d.ctx.get(), c.hint, writePayload, &p, 0, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(id, 0u);
    d.ctx->spare = nullptr;
    d.ctx->spareSize = 0;
    ASSERT_EQ(d.page(200), 0);
    ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
    std::string pdf;
    if (c.fileTarget) {
      // The file is closed before it is read back, so that buffered bytes are on disk.
      ASSERT_EQ(SINK_close(&d.ctx->sink, nullptr), 0);
      pdf = pdftest::readFile(path);
    } else {
      pdf = d.bytes();
      ASSERT_TRUE(pdftest::writeFile(path, pdf));
    }
    expectStreamLengths(pdf, 2);
    // The length object takes the number right after its stream's.
    std::string lenRef = std::to_string(id + 1) + " 0 R";
    EXPECT_EQ(pdf.find("/Length " + lenRef) != std::string::npos, c.separateLength);
    pdftest::expectXrefConsistent(pdf);
    pdftest::expectQpdfClean(path);
  }
}

TEST(PdfProducer, DeflatedStreamFallsBackWhenItOutgrowsItsEstimate) {
  ZSTREAM probe{};
  if (ZDF_init(&probe) != ZDF_OK) GTEST_SKIP() << "deflate encoder not built";
  ZDF_end(&probe);
  // 99 and 100 sit on either side of the smallest hint that gets deflated. With 100 the 5000-byte
  // payload outgrows the estimate and must still come out deflated; 20000 leaves ample room.
  for (uint64_t hint : {uint64_t(99), uint64_t(100), uint64_t(20000)}) {
    SCOPED_TRACE(hint);
    Doc d;
    d.start();
    Payload p{5000};
    int32_t st = -1;
    uint32_t id = PDFW_writeProducedStream(d.ctx.get(), hint, writePayload, &p, 1, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(d.page(200), 0);
    ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
    std::string pdf = d.bytes();
    std::string head = std::to_string(id) + " 0 obj\n<< /Filter /FlateDecode";
    EXPECT_EQ(pdf.find(head) != std::string::npos, hint >= 100);
    // qpdf takes a /Length one too long: the lengths must be the bodies', checked here.
    expectStreamLengths(pdf, 2);
    std::string path = pdftest::tempPath("deflated.pdf");
    ASSERT_TRUE(pdftest::writeFile(path, pdf));
    pdftest::expectQpdfClean(path);
  }
}
