// tests/security/security_test.cpp: the security module: MD5 and RC4 known answers, and PDFs
// encrypted through the module's own entries that qpdf and poppler must open with either password.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modules/wtlumhid/md5.h"
#include "modules/wtlumhid/rc4.h"
#include "modules/wtlumhid/stdsec.h"
#include "platform/le.h"
#include "platform/pmodule.h"
#include "tests/support/testutil.h"

namespace {

// Two lowercase digits per byte, high half first, so 0x0F gives "0f". The lowercase matters,
// because the results are compared as text with the expected digests and searched for in qpdf's
// output.
std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += d[p[i] >> 4], s += d[p[i] & 15];
  return s;
}

using testutil::run;

}  // namespace

TEST(Md5, Rfc1321Suite) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // 56 bytes: the length no longer fits the last block, a padding block follows.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "3b0c8ac703f828b04c6c197006d17218"},
  };
  for (const Case& c : cases) {
    uint8_t d[16];
    MD5_digest(c.in, std::strlen(c.in), d);
    EXPECT_EQ(hex(d, 16), c.want) << c.in;
  }
  // Fed in uneven pieces, the digest is the same.
  const char* s = cases[6].in;  // the 80-digit case
  MD5_CTX c;
  MD5_init(&c);
  // The pieces are 1, 2, 3 ... 12 bytes long, which makes 78, and the thirteenth is cut from 13 to
  // the 2 bytes left of 80. The piece of 11 runs from byte 55 to 66 and so straddles the 64-byte
  // block. The index must advance by the old step before the step changes, or bytes would be
  // skipped.
  for (size_t i = 0, step = 1; i < std::strlen(s); i += step, step = step % 13 + 1)
    MD5_update(&c, s + i, std::min(step, std::strlen(s) - i));
  uint8_t d[16];
  MD5_final(&c, d);
  EXPECT_EQ(hex(d, 16), cases[6].want);
}

TEST(Rc4, Rfc6229KeystreamOffsets) {
  struct Case {
    std::vector<uint8_t> key;
    size_t offset;
    const char* want;
  } cases[] = {
      {{1, 2, 3, 4, 5}, 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {{1, 2, 3, 4, 5}, 1520, "3294f744d8f9790507e70f62e5bbceea"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0,
       "9ac7cc9a609d1ef7b2932899cde41b97"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 4080,
       "ff38265c1642c1abe8d3c2fe5e572bf8"},
  };
  for (const Case& c : cases) {
    RC4_STATE st;
    RC4_setKey(&st, c.key.data(), c.key.size());
    // RC4 XORs its keystream onto the input, so zeros come out as the keystream itself. There is
    // no way to seek in it: to see the 16 bytes at offset 1520, all 1536 bytes up to their end are
    // generated.
    std::vector<uint8_t> zeros(c.offset + 16, 0), out(c.offset + 16);
    // Pieces of 7 bytes: the keystream must run on across calls.
    for (size_t i = 0; i < zeros.size(); i += 7)
      RC4_crypt(&st, zeros.data() + i, out.data() + i, std::min<size_t>(7, zeros.size() - i));
    EXPECT_EQ(hex(out.data() + c.offset, 16), c.want) << c.key.size() << "@" << c.offset;
  }
}

TEST(StdSec, EscapedValuesReadBackExactly) {
  const uint8_t in[] = {'(', ')', '\\', '\r', '\n', 0, 'a', 0xFF};
  char out[32];
  size_t n = SEC_escapeLiteral(in, sizeof in, out, sizeof out);
  // Five of the eight bytes take a backslash and three pass unchanged, 5 * 2 + 3 = 13. The zero
  // byte is one of those three, so the expected string needs its explicit length.
  EXPECT_EQ(std::string(out, n), std::string("\\(\\)\\\\\\r\\n\0a\xFF", 13));
  // One byte less than the 13 needed: the result is 0, not a shortened string.
  EXPECT_EQ(SEC_escapeLiteral(in, sizeof in, out, 12), 0u);
}

// A one-page PDF whose content stream and Info title are encrypted through the module's entries.
struct EncryptedPdf {
  std::string bytes;
  // The file key as lowercase hex, 10 digits for mode 1 and 32 for mode 2, for comparison with the
  // key qpdf reports.
  std::string keyHex;
};

// Creates the crypt context, encrypts the two payloads, writes the objects around them and then
// computes the file key a second time through the SEC_ functions. If an entry is missing from the
// module, the PDF comes back empty.
static EncryptedPdf buildPdf(void* mod, uint32_t mode, const char* owner, const char* user) {
  using CreateFn = int32_t (*)(void*, void*);
  using StreamFn = int32_t (*)(void*, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t,
                               uint8_t*, uint32_t);
  using ReleaseFn = void (*)(void*);
  auto create = reinterpret_cast<CreateFn>(PF_moduleSymbol(mod, "jbkCreateEncrypt"));
  auto stream = reinterpret_cast<StreamFn>(PF_moduleSymbol(mod, "jbkStreamEncrypt"));
  auto release = reinterpret_cast<ReleaseFn>(PF_moduleSymbol(mod, "jbkReleaseCrypt"));
  // EXPECT and a separate return, since a gtest ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(create && stream && release);
  EncryptedPdf pdf;
  if (!create || !stream || !release) return pdf;

  // The block carries values both ways. Going in, the user password is at 0, the owner password at
  // 64, the mode at 132 and the permissions at 136. After create, U is read from 0 and O from 64,
  // with their lengths at 156 and 160, and the 16 bytes of the file ID from 140.
  uint8_t params[168] = {0}, ctx[176] = {0};
  std::strcpy(reinterpret_cast<char*>(params), user);
  std::strcpy(reinterpret_cast<char*>(params + 64), owner);
  wrLe32(params + 128, 1234567);
  wrLe32(params + 132, mode);
  // Negative because the upper bits are set: the block stores 0xFFFFFFD4, while /P below prints
  // the same value as the signed number -44. Both must agree, since the permissions go into the
  // file key.
  const int32_t perms = -44;
  wrLe32(params + 136, static_cast<uint32_t>(perms));
  EXPECT_EQ(create(ctx, params), 0);

  // Encrypts in pieces but passes the full length with each call, and expects as many bytes back
  // as went in. `obj` must be the number the object gets in the file, because readers mix it into
  // the key, and the 0 after it matches the generation in "N 0 obj". A piece may not exceed the
  // 1024 bytes of `buf`.
  auto enc = [&](uint32_t obj, const std::string& plain, uint32_t piece) {
    std::string out(plain.size(), '\0');
    for (size_t i = 0; i < plain.size(); i += piece) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, plain.size() - i));
      uint8_t buf[1024];
      EXPECT_EQ(stream(ctx, static_cast<uint32_t>(plain.size()),
                       reinterpret_cast<const uint8_t*>(plain.data()) + i, n, obj, 0, buf,
                       sizeof buf),
                static_cast<int32_t>(n));
      std::memcpy(&out[i], buf, n);
    }
    return out;
  };
  std::string content;
  // 60 lines of 26 bytes are 1560 bytes, so the stream goes through in pieces of 992 and 568.
  for (int i = 0; i < 60; ++i) content += "0 0 1 rg 10 10 50 50 re f\n";  // longer than a piece
  std::string encContent = enc(4, content, 992);
  std::string title = enc(6, "Encrypted (title) \\ here", 309);
  char escTitle[128];
  // Escaping comes after encryption, since the encrypted bytes may themselves hold parentheses,
  // backslashes or line ends. At worst the 24 bytes double to 48, well within the buffer.
  size_t tl = SEC_escapeLiteral(reinterpret_cast<const uint8_t*>(title.data()), title.size(),
                                escTitle, sizeof escTitle);

  std::vector<size_t> offs;
  std::string& b = pdf.bytes;
  // An object's number is its place in the order of these calls, so the calls must stay in order:
  // the references, and the numbers 4 and 6 already used for encryption, depend on it. The offset
  // is taken before the text is appended, as the xref table needs it.
  auto obj = [&](const std::string& body) {
    offs.push_back(b.size());
    b += std::to_string(offs.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  b = "%PDF-1.4\n";
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  obj("<< /Length " + std::to_string(encContent.size()) + " >>\nstream\n" + encContent +
      "\nendstream");
  // Read only after create has replaced the passwords. The values go between the parentheses as
  // they are, so they must arrive already escaped.
  std::string O(reinterpret_cast<char*>(params + 64), rdLe32(params + 160));
  std::string U(reinterpret_cast<char*>(params), rdLe32(params + 156));
  // Mode 1 writes /V 1 /R 2 with a 40-bit key, mode 2 writes /V 2 /R 3 with /Length 128.
  obj("<< /Filter /Standard /V " + std::to_string(mode) + (mode == 2 ? " /Length 128" : "") +
      " /R " + std::to_string(mode + 1) + " /O (" + O + ") /U (" + U + ") /P " +
      std::to_string(perms) + " >>");
  obj("<< /Title (" + std::string(escTitle, tl) + ") >>");
  size_t xref = b.size();
  b += "xref\n0 7\n0000000000 65535 f \n";
  for (size_t o : offs) {
    // An xref entry has to be exactly 20 bytes, 10 + 1 + 5 + 1 + 1 and the two-byte line end; the
    // array adds room for the closing zero.
    char e[24];
    std::snprintf(e, sizeof e, "%010zu 00000 n \n", o);
    b += e;
  }
  // The ID is part of the file key, so the trailer must carry the same bytes the module used.
  std::string id = hex(params + 140, 16);
  b += "trailer\n<< /Size 7 /Root 1 0 R /Encrypt 5 0 R /Info 6 0 R /ID [<" + id + "><" + id +
       ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

  uint8_t key[16];
  uint8_t Oraw[32];
  // O is computed afresh because SEC_fileKey needs its 32 raw bytes, while the one in `params` is
  // in its written form.
  SEC_computeO(owner, user, mode + 1, mode == 1 ? 5 : 16, Oraw);
  SEC_fileKey(user, Oraw, perms, params + 140, mode + 1, mode == 1 ? 5 : 16, key);
  pdf.keyHex = hex(key, mode == 1 ? 5 : 16);
  release(ctx);
  // Release must leave no key material behind: all 176 bytes of the context are zero afterwards.
  for (uint8_t c : ctx) EXPECT_EQ(c, 0);
  return pdf;
}

// Needs qpdf, pdfinfo and grep on the path, and writes its files to the build directory.
TEST(SecurityModule, PdfReadersOpenWithEitherPassword) {
  void* mod = PF_loadModule(MOXCV2_BINARY_DIR "/modules", "wtlumhid.dll");
  ASSERT_NE(mod, nullptr);
  struct Case {
    uint32_t mode;
    const char* owner;
    const char* user;
  } cases[] = {{1, "owner40", "user40"}, {2, "owner128", "user128"}, {2, "own", ""},
               {1, "", "u"}, {2, "0123456789abcdef0123456789abcdef", "x"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + c.owner + "/" + c.user);
    EncryptedPdf pdf = buildPdf(mod, c.mode, c.owner, c.user);
    std::string path = std::string(MOXCV2_BINARY_DIR) + "/sec_" + std::to_string(n++) + ".pdf";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(pdf.bytes.data(), 1, pdf.bytes.size(), f);
    std::fclose(f);
    int st = 0;
    for (const char* pw : {c.user, c.owner}) {
      // An empty owner password is not tried. The comparison is of pointers, which tells whether
      // `pw` is the case's owner entry; an empty user password is still tested.
      if (!pw[0] && pw == c.owner) continue;
      std::string out = run("qpdf --check --password='" + std::string(pw) + "' " + path, &st);
      EXPECT_EQ(st, 0) << out;
      EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
    std::string key = run("qpdf --show-encryption-key --show-encryption --password='" +
                              std::string(c.user) + "' " + path, &st);
    EXPECT_NE(key.find(pdf.keyHex), std::string::npos) << key << " want " << pdf.keyHex;
    // With an empty user password the file opens without one, so the refusal is checked only where
    // there is a password to get wrong.
    if (c.user[0]) {
      run("qpdf --check --password=wrong-password " + path, &st);
      EXPECT_NE(st, 0);
    }
    // The title reads back only if object number, escaping and key all agree with what the reader
    // derives.
    std::string info = run("pdfinfo -upw '" + std::string(c.user) + "' " + path, &st);
    EXPECT_NE(info.find("Encrypted (title) \\ here"), std::string::npos) << info;
    std::string plain = path + ".plain";
    // The qdf form writes the stream uncompressed, so grep can count its 60 lines; the expected
    // text includes grep's own line end.
    run("qpdf --decrypt --qdf --password='" + std::string(c.user) + "' " + path + " " + plain, &st);
    std::string dec = run("grep -c '0 0 1 rg 10 10 50 50 re f' " + plain, &st);
    EXPECT_EQ(dec, "60\n");
  }
  PF_unloadModule(mod);
}
