// tests/pdf/pdfw_docstart_test.cpp: the document start: golden bytes of the header, Info,
// Catalog and XMP, dates in three zones, PDF/A parts, the identifier, and encryption set-up.
#include <cstdlib>
#include <ctime>

#include "pdf/pdfw_doc.h"
#include "platform/le.h"
#include "tests/pdf/pdf_test_util.h"

using pdftest::Doc;

namespace {

// Sets TZ for the scope of a test; the writer's dates follow the process's zone.
struct Zone {
  std::string old;
  // Tells an unset TZ from an empty one, which the C library treats differently, so that the
  // destructor can restore either.
  bool had;
  explicit Zone(const char* tz) {
    const char* o = std::getenv("TZ");
    had = o != nullptr;
    if (o) old = o;
    setenv("TZ", tz, 1);
    // The C library keeps its own copy of the zone; tzset makes it read the changed variable.
    tzset();
  }
  ~Zone() {
    if (had) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

// 2026-07-15 10:20:30 UTC.
constexpr uint64_t kJuly = 1784110830;

// The flags given here replace those the Doc was built with. The fixed creation time makes the
// dates, and so the expected bytes, repeatable.
std::string startedDoc(Doc& d, uint32_t flags = 0) {
  d.ctx->flags = flags;
  d.ctx->creationTime = kJuly;
  EXPECT_EQ(PDFW_beginDocument(d.ctx.get()), 0);
  return d.bytes();
}

}  // namespace

TEST(PdfStart, GoldenHeaderInfoAndCatalog) {
  Zone z("UTC");
  Doc d;
  std::string s = startedDoc(d);
  // Info takes number 1 and the Catalog 2. Pages has only its number reserved, as 3, because its
  // object lists the pages and can be written only at the end. With no document info set, the
  // Producer is a single blank.
  const std::string want =
      "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n"
      "1 0 obj\n<< \n/Creator (Vemro )\n/CreationDate (D:20260715102030Z00'00')\n"
      "/Producer ( )\n>> \nendobj\n"
      "2 0 obj\n<< \n/Pages 3 0 R \n/Type /Catalog \n>> \nendobj\n";
  EXPECT_EQ(s, want);
  EXPECT_EQ(d.ctx->infoId, 1u);
  EXPECT_EQ(d.ctx->rootId, 2u);
  EXPECT_EQ(d.ctx->pagesId, 3u);
  // A second start writes nothing.
  EXPECT_EQ(PDFW_beginDocument(d.ctx.get()), 0);
  EXPECT_EQ(d.bytes(), want);
  ASSERT_EQ(d.page(612), 0);
  ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
  std::string pdf = d.bytes();
  // The content stream took number 4, so the first page is object 5.
  EXPECT_NE(pdf.find("3 0 obj\n<< \n/Kids [ 5 0 R ] \n/Count 1 \n/Type /Pages \n>> \nendobj\n"),
            std::string::npos);
  std::string id(reinterpret_cast<const char*>(d.ctx->crypt), 32);
  EXPECT_NE(pdf.find("/ID [<" + id + "><" + id + ">]\n"), std::string::npos);
  // Doc fills this field with digits and upper-case letters, so finding lower-case hex alone also
  // shows that the document start replaced them.
  for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  std::string path = pdftest::tempPath("start.pdf");
  ASSERT_TRUE(pdftest::writeFile(path, pdf));
  pdftest::expectQpdfClean(path);
}

TEST(PdfStart, DatesFollowTheZone) {
  struct Case {
    const char* tz;
    const char* info;
    const char* xmp;
  } cases[] = {
      {"UTC", "D:20260715102030+00'00'", "2026-07-15T10:20:30Z<"},
      {"Europe/Berlin", "D:20260715122030+02'00'", "2026-07-15T12:20:30+02:00<"},
      {"Asia/Kolkata", "D:20260715155030+05'30'", "2026-07-15T15:50:30+05:30<"},
      {"America/New_York", "D:20260715062030-04'00'", "2026-07-15T06:20:30-04:00<"},
  };
  for (const Case& c : cases) {
    // The zone must be in force before the document start formats its dates, and it is restored at
    // the end of each round.
    Zone z(c.tz);
    Doc d;
    std::string s = startedDoc(d, PDFW_FLAG_PDFA);
    EXPECT_NE(s.find(std::string("/CreationDate (") + c.info + ")"), std::string::npos) << c.tz << s;
    EXPECT_NE(s.find(std::string("<xap:CreateDate>") + c.xmp), std::string::npos) << c.tz;
  }
}

TEST(PdfStart, ViewerPreferencesListOnlyTheFlagsSet) {
  Doc d;
  std::string s = startedDoc(d, PDFW_FLAG_HIDE_TOOLBAR | PDFW_FLAG_HIDE_WINDOWUI);
  EXPECT_NE(s.find("/ViewerPreferences \n<< \n/HideToolbar true\n/HideWindowUI true\n>>\n"),
            std::string::npos);
}

TEST(PdfStart, PdfaPartsAndVersion) {
  {
    Doc d;
    d.ctx->pdfMinor = 5;
    d.ctx->flags = PDFW_FLAG_PDFA;
    EXPECT_EQ(PDFW_beginDocument(d.ctx.get()), PDFW_ERR_VERSION);
    // The version conflict is found before the header goes out, so the target is left untouched.
    EXPECT_EQ(d.ctx->sink.current, 0u);
  }
  Zone z("UTC");
  Doc d;
  std::string s = startedDoc(d, PDFW_FLAG_PDFA);
  // PDF/A raises the version to 1.4; without the flag the same context starts with 1.3.
  EXPECT_EQ(s.compare(0, 9, "%PDF-1.4\n"), 0);
  size_t open = s.find("<?xpacket begin=");
  ASSERT_NE(open, std::string::npos);
  const std::string opening =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "    <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "        <rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\">\n";
  EXPECT_EQ(s.substr(open, opening.size()), opening);
  size_t end = s.find("<?xpacket end=\"w\"?>");
  ASSERT_NE(end, std::string::npos);
  // The closing part is pinned by distance: a line that opens with eight blanks and "<r" must
  // begin exactly 237 bytes before the end marker, so a byte gained or lost between them fails.
  EXPECT_EQ(s.compare(end - 237, 10, "        <r"), 0);
  EXPECT_NE(s.find("/OutputIntents 2 0 R \n/Metadata 4 0 R \n"), std::string::npos) << s;
  EXPECT_NE(s.find("<pdf:Producer> </pdf:Producer>"), std::string::npos);
}

TEST(PdfStart, XmlTextEscapesAndUtf16) {
  Doc d;
  EXPECT_EQ(PDFW_writeXmlText(d.ctx.get(), reinterpret_cast<const uint8_t*>("a&b<c>\x01\x7F"), 8), 0);
  EXPECT_EQ(d.bytes(), "a&amp;b&lt;c&gt;&#x1;&#x7f;");
  Doc e;
  // Bytes from 0x80 up have no meaning without a known encoding, so this byte-wise form refuses
  // them.
  EXPECT_EQ(PDFW_writeXmlText(e.ctx.get(), reinterpret_cast<const uint8_t*>("\x80"), 1), PDFW_ERR_CONTEXT);
  // UTF-16LE with a surrogate pair: one four-byte sequence; a control unit is dropped.
  const uint16_t units[] = {0xFEFF, 'A', 0x00E9, 0x0001, 0xD83D, 0xDE00, '&', 0};
  uint8_t field[PDFW_STRING_BYTES] = {0};
  for (size_t i = 0; i < sizeof units / 2; ++i) wrLe16(field + 2 * i, units[i]);
  Doc f;
  EXPECT_EQ(PDFW_writeXmlString(f.ctx.get(), reinterpret_cast<const char*>(field)), 0);
  EXPECT_EQ(f.bytes(), "A\xC3\xA9\xF0\x9F\x98\x80&amp;");
  wrLe16(field + 8, 0xD83D);  // a lone high surrogate
  // Byte 10 is unit 5, where the low surrogate stood; with 'x' in its place the high one has no
  // partner and the whole string is refused.
  wrLe16(field + 10, 'x');
  Doc g;
  EXPECT_EQ(PDFW_writeXmlString(g.ctx.get(), reinterpret_cast<const char*>(field)), PDFW_ERR_BOOKKEEPING);
}

TEST(PdfStart, Utf16CreatorReachesInfoAsUtf16be) {
  const uint16_t units[] = {0xFEFF, 'S', 0x00FC, 'd', 0};
  uint8_t field[16] = {0};
  for (size_t i = 0; i < 5; ++i) wrLe16(field + 2 * i, units[i]);
  Doc d;
  DOCINFOREC rec{0, reinterpret_cast<const char*>(field), "p\x01q"};
  ASSERT_EQ(PDFW_setDocInfo(d.ctx.get(), &rec), 0);
  std::string s = startedDoc(d, PDFW_FLAG_PDFA);
  // The explicit length is needed because the UTF-16BE text contains zero bytes, at which a plain
  // C string would end. Its 16 bytes run through the second letter, 00 FC; the last letter is
  // covered by the XMP check.
  EXPECT_NE(s.find(std::string("/Creator (\xFE\xFF\0S\0\xFC\0d)", 16)), std::string::npos);
  // The control byte 0x01 in the Producer is dropped, in Info and in the XMP alike.
  EXPECT_NE(s.find("/Producer (pq)"), std::string::npos);
  // The literal is split because the "d" would otherwise be read as a further digit of the hex
  // escape.
  EXPECT_NE(s.find("<xap:CreatorTool>S\xC3\xBC" "d</xap:CreatorTool>"), std::string::npos);
  EXPECT_NE(s.find("<pdf:Producer>pq</pdf:Producer>"), std::string::npos);
}

// A UTF-8 Creator in a buffer of exactly its bytes (ASan watches the reads): UTF-16BE in Info,
// UTF-8 in the XMP. Text that is not UTF-8 is refused and the field kept.
TEST(PdfStart, Utf8CreatorReachesInfoAndXmp) {
  std::unique_ptr<char[]> e(new char[3]{'\xC3', '\xA9', 0});
  std::unique_ptr<char[]> p(new char[5]{'\xE2', '\x82', '\xAC', '!', 0});  // euro sign
  Doc d;
  DOCINFOREC rec{0, e.get(), p.get()};
  ASSERT_EQ(PDFW_setDocInfo(d.ctx.get(), &rec), 0);
  const struct {
    const char* name;
    const char* text;
  } bad[] = {{"lone continuation", "a\x80"}, {"cut sequence", "\xC3"},
             {"overlong", "\xC0\xAF"}, {"surrogate", "\xED\xA0\x80"}};
  for (const auto& b : bad) {
    DOCINFOREC r{0, b.text, nullptr};
    EXPECT_EQ(PDFW_setDocInfo(d.ctx.get(), &r), PDFW_ERR_BOOKKEEPING) << b.name;
  }
  std::string s = startedDoc(d, PDFW_FLAG_PDFA);
  // The Creator is still the first one, U+00E9, so none of the four refused calls changed it.
  EXPECT_NE(s.find(std::string("/Creator (\xFE\xFF\0\xE9)", 14)), std::string::npos) << s;
  EXPECT_NE(s.find(std::string("/Producer (\xFE\xFF\x20\xAC\0!)", 16)), std::string::npos);
  EXPECT_NE(s.find("<xap:CreatorTool>\xC3\xA9</xap:CreatorTool>"), std::string::npos);
  EXPECT_NE(s.find("<pdf:Producer>\xE2\x82\xAC!</pdf:Producer>"), std::string::npos);
}

TEST(PdfStart, FileIdBitsAndTag) {
  uint8_t out[4];
  PDFW_interleaveBits(out, 0xFF, 0, 0, 0);
  // Each output byte carries two groups of four bits, one bit from each input per group, with a
  // first. Only a is set, so every byte reads 1000 1000, which is 0x88.
  EXPECT_EQ(out[0], 0x88);
  EXPECT_EQ(out[3], 0x88);
  PDFW_interleaveBits(out, 0x80, 0x40, 0x20, 0x10);
  // out[0]: bit 7 of a,b,c,d then bit 3; out[1]: bit 6 ... ; 0x40 has bit 6.
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[1], 0x40);
  EXPECT_EQ(out[2], 0x20);
  EXPECT_EQ(out[3], 0x10);
  uint8_t a[16], b[16];
  PDFW_makeFileId(1000, a, 5);
  PDFW_makeFileId(1000, b, 5);
  EXPECT_EQ(std::memcmp(a, b, 16), 0);  // the tag is made once per process
  // Only the first argument differs from the calls above, so it alone must change the identifier.
  PDFW_makeFileId(1001, b, 5);
  EXPECT_NE(std::memcmp(a, b, 16), 0);
}

TEST(PdfStart, TargetNeeded) {
  // Doc gives its context a memory target when built, so this test needs a bare context and
  // releases it by hand before the delete.
  PDFWCTX* ctx = new PDFWCTX;
  PDFW_initContext(ctx, 0);
  EXPECT_EQ(PDFW_beginDocument(ctx), PDFW_ERR_CONTEXT);
  PDFW_releaseContext(ctx);
  delete ctx;
}

TEST(PdfEncryption, SetupChecksAndModes) {
  const std::string mods = std::string(MOXCV2_BINARY_DIR) + "/modules";
  {
    Doc d;
    EXPECT_EQ(PDFW_setupEncryption(d.ctx.get(), "/nonexistent/", 1, 0, "a", "b"), PDFW_ERR_MODULE_MISSING);
    // Modes 1 and 2 are accepted in these tests and 3 is not; the refusal must leave no module
    // attached.
    EXPECT_EQ(PDFW_setupEncryption(d.ctx.get(), mods.c_str(), 3, 0, "a", "b"), PDFW_ERR_CONTEXT);
    EXPECT_EQ(d.ctx->cryptModule, nullptr);
    std::string p32(32, 'p'), p33(33, 'p');
    EXPECT_EQ(PDFW_setupEncryption(d.ctx.get(), mods.c_str(), 1, 0, p33.c_str(), "b"), PDFW_ERR_CONTEXT);
    // 32 characters is the longest password accepted, and an empty user password is allowed. This
    // success has to come after the refusals, because a context that has encryption set up answers
    // any further set-up with PDFW_ERR_NOT_NOW.
    EXPECT_EQ(PDFW_setupEncryption(d.ctx.get(), mods.c_str(), 1, 0, p32.c_str(), ""), 0);
    EXPECT_EQ(PDFW_setupEncryption(d.ctx.get(), mods.c_str(), 1, 0, "a", "b"), PDFW_ERR_NOT_NOW);
  }
  Doc p(PDFW_FLAG_PDFA);
  // PDF/A forbids encryption, so the set-up is refused although the mode and the passwords are
  // valid.
  EXPECT_EQ(PDFW_setupEncryption(p.ctx.get(), mods.c_str(), 2, 0, "a", "b"), PDFW_ERR_NOT_NOW);
  EXPECT_EQ(p.ctx->cryptModule, nullptr);
}

// Encrypted documents built with the writer, opened by qpdf and poppler with either password.
TEST(PdfEncryption, ReadersOpenEncryptedDocuments) {
  const std::string mods = std::string(MOXCV2_BINARY_DIR) + "/modules";
  struct Case {
    uint32_t mode;
    const char* owner;
    const char* user;
    const char* version;
  } cases[] = {{1, "own40", "usr40", "%PDF-1.3"}, {2, "own128", "usr128", "%PDF-1.4"},
               {2, "own", "", "%PDF-1.4"}};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Doc d;
    DOCINFOREC rec{0, "Creator (secret)", nullptr};
    ASSERT_EQ(PDFW_setDocInfo(d.ctx.get(), &rec), 0);
    // Set-up has to precede the document start: the mode decides the version in the header, and
    // the Info strings written there must already be encrypted.
    ASSERT_EQ(PDFW_setupEncryption(d.ctx.get(), mods.c_str(), c.mode, 0xFFFFF0C0u, c.owner, c.user), 0);
    ASSERT_EQ(PDFW_beginDocument(d.ctx.get()), 0);
    // With these ciphers the key for each object is derived from its number, so three streams
    // check that the writer changes keys between objects.
    ASSERT_EQ(d.page(300, 3), 0);
    ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
    std::string pdf = d.bytes();
    EXPECT_EQ(pdf.compare(0, 8, c.version), 0);
    EXPECT_NE(pdf.find(c.mode == 2 ? "/V 2\n/Length 128\n" : "/V 1\n/O ("), std::string::npos);
    EXPECT_EQ(pdf.find("Creator (secret)"), std::string::npos);  // strings are encrypted
    // Two cases share mode 2, so a running number, not the mode, keeps their files apart.
    std::string path = pdftest::tempPath("enc" + std::to_string(k++) + ".pdf");
    ASSERT_TRUE(pdftest::writeFile(path, pdf));
    pdftest::expectQpdfClean(path, std::string("--password='") + c.user + "'");
    pdftest::expectQpdfClean(path, std::string("--password='") + c.owner + "'");
    // With an empty user password the document is meant to open without one, so the wrong-password
    // check is made only where a user password is set.
    if (c.user[0]) {
      int st = 0;
      pdftest::run("qpdf --check --password=wrong '" + path + "'", &st);
      EXPECT_NE(st, 0);
    }
    // The quotes keep an empty password as an argument of its own; without them the shell would
    // drop it and -upw would take the path instead.
    std::string info = pdftest::run("pdfinfo -upw '" + std::string(c.user) + "' '" + path + "'");
    EXPECT_NE(info.find("Creator (secret)"), std::string::npos) << info;
    int st = 0;
    // Rendering makes poppler decrypt the page contents, which reading the Info strings does not.
    pdftest::run("pdftoppm -r 10 -upw '" + std::string(c.user) + "' -png '" + path + "' '" + path + "'", &st);
    EXPECT_EQ(st, 0);
  }
}

namespace {
// The size comes from n and not from the type's name; the test below asks for 50,000 bytes.
struct Bytes5000 {
  size_t n;
};
// The text is built from the size alone, so the writer can call this again after a failed attempt
// and get the same bytes. They go out in a single write, unlike the varied pieces of a payload
// producer.
int32_t writeBytes(PDFWCTX* ctx, void* arg) {
  const size_t n = static_cast<Bytes5000*>(arg)->n;
  std::string s;
  while (s.size() < n) s += "0 0 1 rg 10 10 50 50 re f\n";
  s.resize(n);
  return PDFW_write(ctx, s.data(), static_cast<uint32_t>(s.size()));
}
}  // namespace

// Encrypting to a file, a stream that outgrows its memory estimate is produced again with more
// room instead of failing the page (the direct form could not encrypt it on a file).
TEST(PdfEncryption, OutgrownStreamOnAFileTargetStillWrites) {
  const std::string mods = std::string(MOXCV2_BINARY_DIR) + "/modules";
  // Both forms are tried because the estimate applies to what is stored: plain bytes in one round,
  // deflated bytes in the other.
  for (uint32_t deflate : {0u, 1u}) {
    SCOPED_TRACE(deflate);
    Doc d;
    const std::string path = pdftest::tempPath("enc_grown.pdf");
    SINK_close(&d.ctx->sink, nullptr);
    ASSERT_EQ(SINK_setTarget(&d.ctx->sink, path.c_str(), 0, 0), 0);
    ASSERT_EQ(PDFW_setupEncryption(d.ctx.get(), mods.c_str(), 2, 0xFFFFFFFCu, "o", "u"), 0);
    ASSERT_EQ(PDFW_beginDocument(d.ctx.get()), 0);
    Bytes5000 arg{50000};
    int32_t st = -1;
    // The hint of 120 bytes is far below the 50,000 produced, which forces the retry. st starts at
    // -1, so a call that left it unset would fail the check too.
    uint32_t id = PDFW_writeProducedStream(d.ctx.get(), 120, writeBytes, &arg, deflate, &st);
    EXPECT_EQ(st, 0);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(d.page(200), 0);
    ASSERT_EQ(PDFW_finishDocument(d.ctx.get()), 0);
    ASSERT_EQ(SINK_close(&d.ctx->sink, nullptr), 0);
    pdftest::expectQpdfClean(path, "--password=u");
    // qpdf decrypts the stream and undoes its filter, so both rounds can be compared with the same
    // plain text.
    std::string dec = pdftest::run("qpdf --password=u --show-object=" + std::to_string(id) +
                                   " --filtered-stream-data '" + path + "'");
    size_t count = 0;
    // 1923 whole lines make 49,998 bytes; the last two bytes are the start of a cut line, which
    // this search does not count.
    for (size_t p = dec.find("0 0 1 rg 10 10 50 50 re f\n"); p != std::string::npos;
         p = dec.find("0 0 1 rg 10 10 50 50 re f\n", p + 1))
      ++count;
    EXPECT_EQ(count, 1923u);  // 50,000 bytes of the 26-byte line, decrypted (and inflated)
  }
}
