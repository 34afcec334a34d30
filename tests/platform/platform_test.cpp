// tests/platform/platform_test.cpp: the platform layer: code pages, module paths, formatting.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "platform/pcodepage.h"
#include "platform/pfmt.h"
#include "platform/pmodule.h"

// The four characters take 1, 2, 3 and 4 bytes in UTF-8, 10 in all, but 5 units in UTF-16, because
// the last one needs a surrogate pair.
TEST(CodePage, RoundTripsAndRefusesInvalid) {
  const char16_t in[] = u"A\u00e9\u4e2d\U0001F600";
  char out[32];
  size_t n = 0;
  ASSERT_EQ(PF_utf16ToUtf8(in, PF_strlen16(in), out, sizeof out, &n), PF_CONV_OK);
  EXPECT_EQ(std::string(out, n), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  char16_t back[16];
  size_t m = 0;
  ASSERT_EQ(PF_utf8ToUtf16(out, n, back, 16, &m), PF_CONV_OK);
  EXPECT_EQ(m, 5u);
  EXPECT_EQ(std::memcmp(back, in, 5 * 2), 0);

  // A high surrogate followed by an ordinary letter has no partner and cannot be converted.
  const char16_t lone[] = {0xD800, 'a', 0};
  EXPECT_EQ(PF_utf16ToUtf8(lone, 2, out, sizeof out, &n), PF_CONV_INVALID);
  EXPECT_EQ(PF_utf8ToUtf16("\xC0\x80", 2, back, 16, &m), PF_CONV_INVALID);      // overlong
  EXPECT_EQ(PF_utf8ToUtf16("\xED\xA0\x80", 3, back, 16, &m), PF_CONV_INVALID);  // surrogate
  EXPECT_EQ(PF_utf8ToUtf16("\xE4\xB8", 2, back, 16, &m), PF_CONV_INVALID);      // cut short
  // Three bytes hold the first two characters exactly; the third needs 3 more.
  EXPECT_EQ(PF_utf16ToUtf8(in, PF_strlen16(in), out, 3, &n), PF_CONV_FULL);
}

TEST(Modules, PathsUseTheFolderAndTheSoSuffix) {
  char p[64];
  // A .dll ending in either case becomes .so, other endings stay, and a missing slash is inserted
  // unless the folder is empty.
  struct Case {
    const char* folder;
    const char* name;
    const char* want;
  } cases[] = {
      {"/opt/app/", "kvw47.dll", "/opt/app/kvw47.so"},
      {"/opt/app", "kvw47.DLL", "/opt/app/kvw47.so"},
      {"", "zlrt.dll", "zlrt.so"},
      {"/m/", "lexicJ.ocr", "/m/lexicJ.ocr"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PF_modulePath(c.folder, c.name, p, sizeof p), 0) << c.name;
    EXPECT_STREQ(p, c.want);
  }
  // The result has 9 + 8 = 17 characters and needs 18 bytes with its NUL.
  EXPECT_EQ(PF_modulePath("/opt/app/", "kvw47.dll", p, 17), -1);  // no room for the NUL
  ASSERT_EQ(PF_folderOfPath("/opt/app/host", p, sizeof p), 0);
  EXPECT_STREQ(p, "/opt/app/");
  ASSERT_EQ(PF_hostFolder(p, sizeof p), 0);
  EXPECT_EQ(p[std::strlen(p) - 1], '/');
  // A folder that holds no such module fails; the bare name is not searched for instead.
  EXPECT_EQ(PF_loadModule("/nonexistent/", "libc.so.6"), nullptr);
}

TEST(Format, FixedPointIgnoresTheLocale) {
  // German uses a decimal comma. Where that locale is not installed, setlocale returns null and
  // the cases run under the current one.
  const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  char b[32];
  // Halves round away from zero: 0.125, exact in binary, gives 0.13, and -3.5 gives -4. A value
  // that rounds to zero loses its minus sign.
  struct Case {
    double v;
    int d;
    const char* want;
  } cases[] = {{612.0, 2, "612.00"}, {-0.001, 2, "0.00"}, {0.125, 2, "0.13"},
               {-3.5, 0, "-4"},      {1e-9, 4, "0.0000"}, {123456.789, 3, "123456.789"}};
  for (const Case& c : cases) {
    ASSERT_GT(PF_fmtFixed(b, sizeof b, c.v, c.d), 0);
    EXPECT_STREQ(b, c.want);
  }
  EXPECT_EQ(PF_fmtFixed(b, 4, 612.0, 2), -1);
  // The returned length, a sign and 19 digits, leaves out the NUL.
  ASSERT_EQ(PF_fmtInt(b, sizeof b, INT64_MIN), 20);
  EXPECT_STREQ(b, "-9223372036854775808");
  if (old) std::setlocale(LC_NUMERIC, "C");
}
