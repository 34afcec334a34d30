// tests/ccv/ccv_test.cpp: the character-code converters swept against glibc's iconv, code page by
// code page; every cell where the two disagree must fall in the named table of exceptions.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdf/ccv.h"

namespace {

// One code point that glibc decodes from bytes in the given code page, or 0 when it refuses them
// or makes more than one character of them.
uint32_t glibcUcs(const char* codePage, const std::string& bytes) {
  // UTF-32LE names its byte order, so iconv writes no byte order mark and one character is exactly
  // four bytes.
  iconv_t cd = iconv_open("UTF-32LE", codePage);
  // ADD_FAILURE fails the test but does not stop it; the 0 returned here then looks like a refusal
  // to the caller.
  if (cd == (iconv_t)-1) {
    ADD_FAILURE() << "iconv lacks " << codePage;
    return 0;
  }
  // iconv takes a non-const pointer and advances it, so it works on a copy of the input.
  std::string in = bytes;
  char* ip = in.data();
  size_t il = in.size();
  // Room for four characters, so a code that decodes to two is seen as 8 bytes written and not as
  // an iconv error.
  unsigned char out[16];
  char* op = reinterpret_cast<char*>(out);
  size_t ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // Input left over, or any output other than four bytes, counts as a refusal. The bytes 21 20,
  // for instance, are two ASCII characters and give 0.
  if (r == (size_t)-1 || il != 0 || sizeof out - ol != 4) return 0;
  // Put together byte by byte, so the result does not depend on the host's byte order.
  return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
}

// High byte first: 0xA3C1 becomes A3 C1. Bits above the low 16 are dropped.
std::string twoBytes(uint32_t code) { return std::string{char(code >> 8), char(code & 0xFF)}; }

// How sweep picks the expected value inside an exception range. Zero has no branch there, because
// the expected value starts at 0.
enum class Rule {
  Zero,      // our table leaves the cell empty although the code page maps it
  OtherPage, // our value is the one this other code page gives
  Value,     // our value is fixed
};

// A range of codes, both ends included, with one rule. otherPage must be set for Rule::OtherPage,
// since it goes straight to iconv_open.
struct Exception {
  uint32_t first, last;
  Rule rule;
  const char* otherPage;  // Rule::OtherPage
  uint32_t value;         // Rule::Value
  const char* why;
};

using Converter = int32_t (*)(uint32_t, uint32_t*, uint8_t);

// Sweeps every code given against glibc's code page. Outside the exceptions the two must agree
// (0 where glibc refuses the bytes); inside, our value follows the exception's rule, and every
// exception must cover at least one real difference, so the table cannot go stale.
void sweep(const char* page, Converter conv, const std::vector<uint32_t>& codes,
           const std::vector<Exception>& exceptions, std::string (*bytesOf)(uint32_t),
           bool emptyCellSucceeds = false) {
  // Real differences found per exception, under the same index as in exceptions.
  std::vector<int> used(exceptions.size(), 0);
  int mismatches = 0;
  for (uint32_t code : codes) {
    // A non-zero marker: a converter that refuses a code without writing 0 leaves it in place, and
    // the check of the result below fails.
    uint32_t ours = 0xDEADBEEF;
    const int32_t r = conv(code, &ours, 0);
    // The condition reads as (ours || emptyCellSucceeds) ? CCV_OK : CCV_NO_CHAR. A failed ASSERT
    // leaves only sweep, not the test that called it, and the remaining codes go unchecked.
    ASSERT_EQ(r, ours || emptyCellSucceeds ? CCV_OK : CCV_NO_CHAR) << std::hex << code;
    const uint32_t peer = glibcUcs(page, bytesOf(code));
    const Exception* ex = nullptr;
    // With overlapping ranges the last match would win, so the tables keep their ranges apart.
    for (size_t i = 0; i < exceptions.size(); ++i)
      if (code >= exceptions[i].first && code <= exceptions[i].last) ex = &exceptions[i];
    if (!ex) {
      // The counter moves only on a difference, and the first 39 are printed. The rest are still
      // counted and fail the check after the loop.
      if (ours != peer && ++mismatches < 40)
        ADD_FAILURE() << page << std::hex << " 0x" << code << ": ours U+" << ours << " glibc U+" << peer;
      continue;
    }
    // The pointer's distance from the start of the table is the exception's index. A code inside
    // the range on which both sides agree does not count as use.
    if (ours != peer) ++used[ex - exceptions.data()];
    uint32_t want = 0;
    if (ex->rule == Rule::OtherPage) want = glibcUcs(ex->otherPage, bytesOf(code));
    if (ex->rule == Rule::Value) want = ex->value;
    EXPECT_EQ(ours, want) << page << std::hex << " 0x" << code << " (" << ex->why << ") glibc U+" << peer;
  }
  EXPECT_EQ(mismatches, 0) << page;
  for (size_t i = 0; i < exceptions.size(); ++i)
    EXPECT_GT(used[i], 0) << page << ": exception without a difference: " << exceptions[i].why;
}

// Codes as lead << 8 | trail, with both ends of both ranges included. Callers pass trails just
// outside the valid ones too, so the refusals at the edges are swept as well: 0x21-0x7E by
// 0x20-0x7F is 94 x 96 = 9,024 codes.
std::vector<uint32_t> cells(uint32_t firstLead, uint32_t lastLead, uint32_t firstTrail,
                            uint32_t lastTrail) {
  std::vector<uint32_t> v;
  for (uint32_t l = firstLead; l <= lastLead; ++l)
    for (uint32_t t = firstTrail; t <= lastTrail; ++t) v.push_back(l << 8 | t);
  return v;
}

// Shift_JIS form of a JIS row-cell code, written out independently of CCV_jisToSjis.
std::string sjisBytes(uint32_t jis) {
  const uint32_t row = jis >> 8, cell = jis & 0xFF;
  // Such a code goes out unchanged: 0x2120 gives the bytes 21 20, two characters to CP932, for
  // which glibcUcs answers 0.
  if (cell < 0x21 || cell > 0x7E) return twoBytes(jis);  // not a code: glibc refuses 0x20/0x7F
  // Two JIS rows share one lead byte. For 0x2422 the lead is (3 >> 1) + 0x81 = 0x82, and the even
  // row gives the trail 0x22 + 0x7E = 0xA0, so 0x82A0.
  uint32_t lead = ((row - 0x21) >> 1) + 0x81;
  // Leads jump from 0x9F to 0xE0, because the bytes between include the one-byte katakana. Row
  // 0x5F would get 0xA0 and becomes 0xE0.
  if (lead > 0x9F) lead += 0x40;
  // Odd rows take the trails 0x40-0x9E and step over 0x7F: cell 0x5F gives 0x7E, cell 0x60 gives
  // 0x80. Even rows take 0x9F-0xFC.
  const uint32_t trail = row % 2 ? (cell < 0x60 ? cell + 0x1F : cell + 0x20) : cell + 0x7E;
  return std::string{char(lead), char(trail)};
}

std::string oneByte(uint32_t code) { return std::string(1, char(code)); }

// Fits a converter without a flags argument to the Converter signature. F is a template argument,
// so each instance is a plain function whose address can stand in a table.
template <int32_t (*F)(uint32_t, uint32_t*)>
int32_t noFlags(uint32_t code, uint32_t* ucs, uint8_t) {
  return F(code, ucs);
}

}  // namespace

TEST(CcvSweep, Iso8859AgainstGlibc) {
  struct Page {
    const char* name;
    Converter conv;
  } pages[] = {
      {"ISO-8859-1", noFlags<CCV_iso8859_1ToUcs>}, {"ISO-8859-2", noFlags<CCV_iso8859_2ToUcs>},
      {"ISO-8859-4", noFlags<CCV_iso8859_4ToUcs>}, {"ISO-8859-5", noFlags<CCV_iso8859_5ToUcs>},
      {"ISO-8859-7", noFlags<CCV_iso8859_7ToUcs>}, {"ISO-8859-9", noFlags<CCV_iso8859_9ToUcs>},
  };
  std::vector<uint32_t> codes;
  // Code 0 is left out: its U+0000 could not be told from the 0 that stands for a refusal.
  for (uint32_t c = 1; c < 256; ++c) codes.push_back(c);
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    sweep(p.name, p.conv, codes, {}, oneByte, true);  // an empty 8859 cell still answers 0
    // Starts non-zero to show that a refused code also clears the output.
    uint32_t u = 7;
    EXPECT_EQ(p.conv(0x100, &u, 0), CCV_NO_CHAR);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(p.conv(0x41, nullptr, 0), CCV_NULL_OUT);
  }
}

TEST(CcvSweep, JisAgainstCp932) {
  const std::vector<Exception> ex = {
      {0x7921, 0x7C7E, Rule::Zero, nullptr, 0, "rows 0x79-0x7C: cp932's IBM extensions left out"},
  };
  sweep("CP932", CCV_jisToUcs, cells(0x21, 0x7E, 0x20, 0x7F), ex, sjisBytes);
}

TEST(CcvSweep, KsAgainstEucKr) {
  // The trails 0xA0 and 0xFF lie just outside the code set, so both sides must give 0 there. The
  // lead 0xFE, past the last one swept, is tried in CcvFold.
  sweep("EUC-KR", CCV_ksToUcs, cells(0xA1, 0xFD, 0xA0, 0xFF), {}, twoBytes);
}

TEST(CcvSweep, GbAgainstEucCn) {
  const std::vector<Exception> ex = {
      {0xA2A1, 0xA2AA, Rule::OtherPage, "GBK", 0, "cp936 small Roman numerals"},
      {0xA6E0, 0xA6F5, Rule::OtherPage, "GBK", 0, "cp936 vertical forms"},
      {0xA8BB, 0xA8BB, Rule::OtherPage, "GBK", 0, "cp936 addition at 0xA8BB"},
      {0xA8BC, 0xA8BC, Rule::Value, nullptr, 0xE7C7, "0xA8BC U+E7C7"},
      {0xA8BF, 0xA8BF, Rule::Value, nullptr, 0xE7C8, "0xA8BF U+E7C8"},
  };
  sweep("EUC-CN", CCV_gbToUcs, cells(0xA1, 0xF7, 0xA0, 0xFF), ex, twoBytes);
}

TEST(CcvSweep, Big5AgainstCp950) {
  // cp950 maps 0xC6A1-0xC8FE to its private-use area (user-defined characters); our table holds
  // the ETEN extensions there instead, as Big5-HKSCS (which adopted them) maps them.
  const std::vector<Exception> ex = {
      {0xA3E1, 0xA3E1, Rule::Zero, nullptr, 0, "no euro sign"},
      {0xC6A1, 0xC6BE, Rule::OtherPage, "BIG5-HKSCS", 0, "ETEN numbers and Roman numerals"},
      {0xC6BF, 0xC6E6, Rule::Zero, nullptr, 0, "cp950 user-defined cells"},
      {0xC6E7, 0xC875, Rule::OtherPage, "BIG5-HKSCS", 0, "ETEN kana and Cyrillic"},
      {0xC876, 0xC8FE, Rule::Zero, nullptr, 0, "cp950 user-defined cells"},
  };
  // The trails run straight through the gap between 0x7E and 0xA1, where both sides must find no
  // character. The exceptions from 0xC6A1 to 0xC8FE join without gap or overlap.
  sweep("CP950", CCV_big5ToUcs, cells(0xA1, 0xF9, 0x40, 0xFF), ex, twoBytes);
}

TEST(CcvJis, ExamplesAndFolding) {
  // The refusals at the end matter as much as the values: 0x12141 must not be cut to 16 bits,
  // which would make it the valid 0x2141, and 0x0041 is answered only with the fold.
  struct Case {
    uint32_t code;
    uint8_t flags;
    int32_t result;
    uint32_t ucs;
  } cases[] = {
      {0x2141, 0, CCV_OK, 0xFF5E}, {0x2142, 0, CCV_OK, 0x2225}, {0x215D, 0, CCV_OK, 0xFF0D},
      {0x2171, 0, CCV_OK, 0xFFE0}, {0x2172, 0, CCV_OK, 0xFFE1}, {0x224C, 0, CCV_OK, 0xFFE2},
      // Both the JIS-Roman overline (0x2131) and the wave dash fold to "~".
      {0x2131, 1, CCV_OK, '~'},    {0x2141, 1, CCV_OK, '~'},
      {0x216F, 1, CCV_OK, 0xFFE5},  // the fold's backslash is not taken
      {0x2341, 1, CCV_OK, 'A'},    {0x2341, 0, CCV_OK, 0xFF21},  {0x2330, 1, CCV_OK, '0'},
      {0x2121, 1, CCV_OK, ' '},    {0x0041, 1, CCV_OK, 'A'},     {0x0041, 0, CCV_NO_CHAR, 0},
      {0x0000, 1, CCV_NO_CHAR, 0}, {0x7921, 0, CCV_NO_CHAR, 0},  {0x2120, 0, CCV_NO_CHAR, 0},
      {0x7F21, 0, CCV_NO_CHAR, 0}, {0x12141, 0, CCV_NO_CHAR, 0},
  };
  for (const Case& c : cases) {
    uint32_t u = 0xDEAD;
    EXPECT_EQ(CCV_jisToUcs(c.code, &u, c.flags), c.result) << std::hex << c.code;
    EXPECT_EQ(u, c.ucs) << std::hex << c.code << " flags " << int(c.flags);
  }
  EXPECT_EQ(CCV_jisToUcs(0x2141, nullptr, 0), CCV_NULL_OUT);
}

TEST(CcvJis, ShiftJisMatchesGlibc) {
  struct Case {
    uint16_t jis, sjis;
  } cases[] = {{0x2422, 0x82A0}, {0x3021, 0x889F}, {0x224C, 0x81CA}, {0x2120, 0x2120},
               {0x7F21, 0x7F21}, {0x0041, 0x0041}};
  for (const Case& c : cases) {
    // The code is converted in place and also returned, so both are compared.
    uint16_t v = c.jis;
    EXPECT_EQ(CCV_jisToSjis(&v), c.sjis) << std::hex << c.jis;
    EXPECT_EQ(v, c.sjis);
  }
  EXPECT_EQ(CCV_jisToSjis(nullptr), 0);
  // Every JIS X 0208 character: glibc's EUC-JP -> SHIFT_JIS agrees with our Shift_JIS bytes.
  iconv_t cd = iconv_open("SHIFT_JIS", "EUC-JP");
  ASSERT_NE(cd, (iconv_t)-1);
  int checked = 0;
  for (uint32_t jis : cells(0x21, 0x7E, 0x21, 0x7E)) {
    // EUC-JP is the JIS code with the top bit set in both bytes: 0x2422 becomes A4 A2.
    char in[2] = {char((jis >> 8) | 0x80), char((jis & 0xFF) | 0x80)}, out[8];
    char *ip = in, *op = out;
    size_t il = 2, ol = sizeof out;
    // Cells without a character are skipped, which is why the converted ones are counted and
    // checked at the end.
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || sizeof out - ol != 2) continue;
    uint16_t v = uint16_t(jis);
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is signed.
    EXPECT_EQ(CCV_jisToSjis(&v), uint16_t(uint8_t(out[0]) << 8 | uint8_t(out[1]))) << std::hex << jis;
    ++checked;
  }
  iconv_close(cd);
  // Of 94 x 94 = 8,836 cells; without this floor a loop that skipped everything would pass.
  EXPECT_GT(checked, 6000);
}

TEST(CcvFold, FullWidthToAscii) {
  // In row 0x23 the low byte is the ASCII code, so 0x2341 is 'A'. 0x2340, just before it, is no
  // letter and must stay as it is.
  struct Case {
    uint16_t in, out;
  } cases[] = {{0x2341, 'A'}, {0x235A, 'Z'}, {0x2361, 'a'}, {0x237A, 'z'}, {0x2330, '0'},
               {0x2339, '9'}, {0x2121, ' '}, {0x2177, '@'}, {0x216F, '\\'}, {0x2146, '`'},
               {0x2149, '"'}, {0x2122, 0x2122}, {0x2340, 0x2340}, {0x0041, 0x0041}};
  for (const Case& c : cases) {
    uint16_t v = c.in;
    EXPECT_EQ(CCV_fullwidthToAscii(&v), c.out) << std::hex << c.in;
    EXPECT_EQ(v, c.out);
  }
  EXPECT_EQ(CCV_fullwidthToAscii(nullptr), 0);
  // The JIS fold and the full-width search agree on every other code.
  for (uint32_t jis : cells(0x21, 0x23, 0x20, 0x7F)) {
    uint16_t v = uint16_t(jis);
    // CCV_foldJis turns 0x2141 into "~" but CCV_fullwidthToAscii leaves it alone, so the code
    // itself is expected here.
    const uint32_t folded = jis == 0x2141 ? jis : CCV_foldJis(jis);  // the wave dash: fold only
    EXPECT_EQ(CCV_fullwidthToAscii(&v), folded == jis ? jis : folded) << std::hex << jis;
  }
}

TEST(CcvFold, GbKsBig5) {
  // An unchanged code means no fold. The GB row 0xA3 has such a hole at 0xA3A4, and "$" comes from
  // 0xA1E7 instead. Big5 small letters cross a row end: 0xA2FE is 'v' and the next, 'w', is
  // 0xA340.
  struct Case {
    uint32_t (*fold)(uint32_t);
    uint32_t in, out;
  } cases[] = {
      {CCV_foldGb, 0xA3A4, 0xA3A4}, {CCV_foldGb, 0xA3C1, 'A'},   {CCV_foldGb, 0xA3A1, '!'},
      {CCV_foldGb, 0xA3FE, '~'},    {CCV_foldGb, 0xA1A1, ' '},   {CCV_foldGb, 0xA1E7, '$'},
      {CCV_foldGb, 0xA1AB, '~'},    {CCV_foldGb, 0xA1A2, 0xA1A2}, {CCV_foldGb, 0xA4A1, 0xA4A1},
      {CCV_foldKs, 0xA1A1, ' '},    {CCV_foldKs, 0xA3C1, 'A'},   {CCV_foldKs, 0xA3DC, 0xA3DC},
      {CCV_foldKs, 0xA3FD, '}'},    {CCV_foldKs, 0xA3FE, 0xA3FE}, {CCV_foldKs, 0xB0A1, 0xB0A1},
      {CCV_foldBig5, 0xA140, ' '},  {CCV_foldBig5, 0xA1FE, '/'}, {CCV_foldBig5, 0xA142, 0xA142},
      {CCV_foldBig5, 0xA240, '\\'}, {CCV_foldBig5, 0xA2AF, '0'}, {CCV_foldBig5, 0xA2CF, 'A'},
      {CCV_foldBig5, 0xA2E8, 'Z'},  {CCV_foldBig5, 0xA2E9, 'a'}, {CCV_foldBig5, 0xA2FE, 'v'},
      {CCV_foldBig5, 0xA340, 'w'},  {CCV_foldBig5, 0xA343, 'z'}, {CCV_foldBig5, 0xA344, 0xA344},
      {CCV_foldBig5, 0xA3B9, 0xA3B9}, {CCV_foldBig5, 0xA1FF, 0xA1FF},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fold(c.in), c.out) << std::hex << c.in;

  // With the fold flag the folded ASCII is the answer; without it the table's full-width form.
  uint32_t u = 0;
  EXPECT_EQ(CCV_gbToUcs(0xA3C1, &u, CCV_FLAG_FOLD), CCV_OK);
  EXPECT_EQ(u, uint32_t('A'));
  EXPECT_EQ(CCV_gbToUcs(0xA3C1, &u, 0), CCV_OK);
  EXPECT_EQ(u, 0xFF21u);
  // 0xA3DC has no fold, so even with the flag the table's value is the answer.
  EXPECT_EQ(CCV_ksToUcs(0xA3DC, &u, CCV_FLAG_FOLD), CCV_OK);
  EXPECT_EQ(u, 0xFFE6u);
  EXPECT_EQ(CCV_big5ToUcs(0xA2CF, &u, CCV_FLAG_FOLD), CCV_OK);
  EXPECT_EQ(u, uint32_t('A'));
  EXPECT_EQ(CCV_big5ToUcs(0xA180, &u, 0), CCV_NO_CHAR);  // trails 0x80-0x9F are no Big5 codes
  EXPECT_EQ(u, 0u);
  // These three leads come directly after the last ones swept above: 0xFD, 0xF7 and 0xF9.
  EXPECT_EQ(CCV_ksToUcs(0xFEA1, &u, 0), CCV_NO_CHAR);
  EXPECT_EQ(CCV_gbToUcs(0xF8A1, &u, 0), CCV_NO_CHAR);
  EXPECT_EQ(CCV_big5ToUcs(0xFA40, &u, 0), CCV_NO_CHAR);
  EXPECT_EQ(CCV_ksToUcs(0xA4D4, &u, 0), CCV_OK);
  EXPECT_EQ(u, 0x3164u);
  EXPECT_EQ(CCV_ksToUcs(0xA1A1, nullptr, 0), CCV_NULL_OUT);
  // An empty 8859 cell answers CCV_OK with the value 0, so the result alone does not tell that a
  // character was found.
  EXPECT_EQ(CCV_iso8859_7ToUcs(0xAE, &u), CCV_OK);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(CCV_iso8859_9ToUcs(0xCF, &u), CCV_OK);
  EXPECT_EQ(u, 0xCFu);
}

TEST(CcvUtf8, EveryUcs2ValueRoundTripsThroughGlibc) {
  std::vector<uint32_t> codes;
  // Surrogates are left out because glibc refuses them in UTF-8.
  for (uint32_t c = 0; c <= 0xFFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) codes.push_back(c);
  // Without a buffer the call only adds each length to need. The second pass writes into a buffer
  // of exactly that size, so the two passes must agree on the lengths.
  uint64_t need = 0;
  for (uint32_t c : codes) ASSERT_EQ(CCV_ucsToUtf8(c, nullptr, 0, &need), CCV_OK);
  std::vector<uint8_t> ours(need);
  uint64_t pos = 0;
  for (uint32_t c : codes) ASSERT_EQ(CCV_ucsToUtf8(c, ours.data(), ours.size(), &pos), CCV_OK);
  ASSERT_EQ(pos, need);

  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  ASSERT_NE(cd, (iconv_t)-1);
  std::vector<uint8_t> back(codes.size() * 4);
  char* ip = reinterpret_cast<char*>(ours.data());
  char* op = reinterpret_cast<char*>(back.data());
  size_t il = ours.size(), ol = back.size();
  ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
  iconv_close(cd);
  // The buffer holds four bytes per code, so nothing left over means as many characters came back
  // as went in.
  ASSERT_EQ(ol, 0u);
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint8_t* b = &back[i * 4];
    ASSERT_EQ(uint32_t(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24), codes[i]) << i;
  }
}

TEST(CcvUtf8, LengthsRoomAndRefusals) {
  // Values past 0x10FFFF take the older five- and six-byte forms, up to 31 bits.
  struct Case {
    uint32_t code;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0x20AC, {0xE2, 0x82, 0xAC}},
      {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
  };
  for (const Case& c : cases) {
    uint8_t out[8] = {};
    // Starting at 1 shows that the bytes are appended at the position and that it moves on by
    // their number.
    uint64_t pos = 1;
    ASSERT_EQ(CCV_ucsToUtf8(c.code, out, sizeof out, &pos), CCV_OK);
    EXPECT_EQ(pos, 1 + c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(out + 1, out + pos), c.bytes) << std::hex << c.code;
  }
  // The 0x11 bytes show whether a refused call wrote part of a character.
  uint8_t out[4] = {0x11, 0x11, 0x11, 0x11};
  uint64_t pos = 0;
  EXPECT_EQ(CCV_ucsToUtf8(0x20AC, out, 1, &pos), CCV_NO_ROOM);  // 2 bytes short
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(out[0], 0x11);
  // With unsigned numbers, capacity minus position would wrap to a huge amount of room here.
  pos = 3;
  EXPECT_EQ(CCV_ucsToUtf8('A', out, 2, &pos), CCV_NO_ROOM);  // position already past capacity
  // Position plus length wraps to 0 here, which a plain sum would take as fitting.
  pos = UINT64_MAX;
  EXPECT_EQ(CCV_ucsToUtf8('A', out, 4, &pos), CCV_NO_ROOM);
  // The first value past 31 bits. The position is not reset, so the code must be refused for its
  // value before room is considered.
  EXPECT_EQ(CCV_ucsToUtf8(0x80000000u, out, 4, &pos), CCV_NO_CHAR);
  EXPECT_EQ(CCV_ucsToUtf8('A', out, 4, nullptr), CCV_NULL_OUT);
}
