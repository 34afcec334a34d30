// pdf/pdfw_crypt.cpp: encryption set-up through the security module and the Encrypt dictionary.
// The writer holds no cipher: the module makes /O, /U and the file identifier from the passwords
// and encrypts every string and stream body piece by piece (see modules/wtlumhid).
#include <string.h>

#include <cstring>

#include "pdf/pdfw.h"
#include "pdf/pdfw_doc.h"
#include "platform/le.h"
#include "platform/pmodule.h"

namespace {

// Binds an outside cipher module to a writer context and writes the Encrypt dictionary that
// describes the protection to a PDF reader. Set-up has to come before the document starts: it
// resolves three entry points, passes the passwords through the context's crypt block and leaves
// the context either fully bound or fully unbound. At the document start the dictionary is filled
// from that same block, whose password fields are afterwards reused for the file identifier text.
constexpr char kModuleName[] = "wtlumhid.dll";
constexpr uint32_t kPasswordMaxBytes = 32;

// PDFW_encrypting tests cryptStream and a new set-up tests cryptModule, so clearing them makes the
// context count as unencrypted and lets set-up be tried again.
void unbind(PDFWCTX* ctx) {
  if (ctx->cryptModule) PF_unloadModule(ctx->cryptModule);
  ctx->cryptModule = nullptr;
  ctx->cryptCreate = nullptr;
  ctx->cryptStream = nullptr;
  ctx->cryptRelease = nullptr;
}

}  // namespace

// Mode 0 on a document not yet started still loads the module and resolves its symbols, then
// unbinds it and returns 0; a missing module is therefore reported even then.
int32_t PDFW_setupEncryption(PDFWCTX* ctx, const char* moduleFolder, uint32_t mode,
                             uint32_t permissions, const char* password1, const char* password2) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  if (ctx->cryptModule) return PDFW_ERR_NOT_NOW;
  void* mod = PF_loadModule(moduleFolder ? moduleFolder : "", kModuleName);
  if (!mod) return PDFW_ERR_MODULE_MISSING;
  ctx->cryptModule = mod;
  ctx->cryptCreate = reinterpret_cast<PDFW_CRYPT_CREATE>(PF_moduleSymbol(mod, "jbkCreateEncrypt"));
  ctx->cryptStream = reinterpret_cast<PDFW_CRYPT_STREAM>(PF_moduleSymbol(mod, "jbkStreamEncrypt"));
  ctx->cryptRelease = reinterpret_cast<PDFW_CRYPT_RELEASE>(PF_moduleSymbol(mod, "jbkReleaseCrypt"));
  if (!ctx->cryptCreate || !ctx->cryptStream || !ctx->cryptRelease) {
    unbind(ctx);
    return PDFW_ERR_MODULE_MISSING;
  }
  int32_t rc = 0;
  // A password may have up to 32 bytes; strnlen looks at 33 at most, so a count of 33 means too
  // long.
  if (mode >= 3) rc = PDFW_ERR_CONTEXT;
  else if (ctx->pagesWritten > 0 || ctx->started) rc = PDFW_ERR_NOT_NOW;
  else if (mode != 0 && (ctx->flags & PDFW_FLAG_PDFA)) rc = PDFW_ERR_NOT_NOW;
  else if (mode != 0 && (!password1 || !password2 ||
                         strnlen(password1, kPasswordMaxBytes + 1) > kPasswordMaxBytes ||
                         strnlen(password2, kPasswordMaxBytes + 1) > kPasswordMaxBytes))
    rc = PDFW_ERR_CONTEXT;
  if (rc == 0 && mode != 0) {
    uint8_t* p = ctx->crypt;
    std::memset(p, 0, CRYPT_PARAMS_BYTES);
    std::memcpy(p + CRYPT_OFF_OWNER, password1, std::strlen(password1) + 1);
    std::memcpy(p + CRYPT_OFF_USER, password2, std::strlen(password2) + 1);
    wrLe32(p + CRYPT_OFF_TIME, static_cast<uint32_t>(ctx->creationTime));
    wrLe32(p + CRYPT_OFF_MODE, mode);
    wrLe32(p + CRYPT_OFF_PERMS, permissions);
    if (ctx->cryptCreate(ctx->cryptContext, p) != 0) {
      explicit_bzero(p, CRYPT_PARAMS_BYTES);
      rc = PDFW_ERR_CRYPT;
    }
  }
  if (rc != 0 || mode == 0) {
    // Nothing of a refused set-up stays: the document is written unencrypted.
    wrLe32(ctx->crypt + CRYPT_OFF_MODE, 0);
    explicit_bzero(ctx->cryptContext, CRYPT_CONTEXT_BYTES);
    unbind(ctx);
  }
  return rc;
}

int32_t PDFW_writeEncryptDict(PDFWCTX* ctx) {
  if (!ctx) return PDFW_ERR_CONTEXT;
  const uint32_t mode = rdLe32(ctx->crypt + CRYPT_OFF_MODE);
  uint32_t n = 0;
  int32_t rc = PDFW_takeNumbers(ctx, 1, &n);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<< \n/Filter /Standard\n/V %u\n%s", n, mode,
                     mode == 2 ? "/Length 128\n" : "");
  uint32_t ol = rdLe32(ctx->crypt + CRYPT_OFF_O_LEN), ul = rdLe32(ctx->crypt + CRYPT_OFF_U_LEN);
  // Both lengths come from the module and must stay within the 64-byte fields they are read from;
  // an earlier error keeps precedence.
  if (ol > 64 || ul > 64) rc = rc ? rc : PDFW_ERR_CRYPT;
  if (rc == 0) rc = PDFW_writeRawStringEntry(ctx, "O", ctx->crypt + CRYPT_OFF_OWNER, ol);
  if (rc == 0) rc = PDFW_writeRawStringEntry(ctx, "U", ctx->crypt + CRYPT_OFF_USER, ul);
  // /R is one above /V: mode 1 gives /V 1 and /R 2, mode 2 gives /V 2, /Length 128 and /R 3.
  if (rc == 0)
    rc = PDFW_printf(ctx, "/P %d\n/R %u\n>> \nendobj\n",
                     static_cast<int32_t>(rdLe32(ctx->crypt + CRYPT_OFF_PERMS)), mode + 1);
  if (rc != 0) return rc;
  ctx->encryptId = n;
  // Must follow the /O and /U entries, because the identifier text overwrites the two fields they
  // were read from.
  PDFW_formatFileId(ctx->crypt);
  return 0;
}
