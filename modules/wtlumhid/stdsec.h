// modules/wtlumhid/stdsec.h: the values of PDF's Standard security handler, revisions 2 (RC4
// 40-bit) and 3 (RC4 128-bit): the padded password, /O, the file key, /U and the key of one
// object. Separate from the module's entries so that tests can check them against a peer.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t SEC_PASSWORD_MAX_BYTES = 32;

// Password bytes (at most 32 are used) padded with the handler's fixed padding to 32 bytes.
void SEC_padPassword(const char* password, uint8_t out[32]);
// /O from the owner password (the user password stands in when the owner's is empty).
void SEC_computeO(const char* owner, const char* user, int revision, size_t keyBytes,
                  uint8_t O[32]);
// The file key (keyBytes: 5 for revision 2, 16 for revision 3).
void SEC_fileKey(const char* user, const uint8_t O[32], int32_t permissions, const uint8_t id[16],
                 int revision, size_t keyBytes, uint8_t key[16]);
// /U from the file key (revision 3: 16 bytes of the digest-based value, then 16 of padding).
void SEC_computeU(const uint8_t key[16], size_t keyBytes, int revision, const uint8_t id[16],
                  uint8_t U[32]);
// The RC4 key for one object: digest of file key, object number (3 bytes) and generation (2),
// cut to keyBytes + 5 (at most 16).
size_t SEC_objectKey(const uint8_t key[16], size_t keyBytes, uint32_t object, uint32_t generation,
                     uint8_t out[16]);
// Escapes bytes for a PDF literal string: '(' ')' '\\' and the end-of-line bytes CR and LF get a
// backslash form, so a reader restores them exactly. Returns the length, or 0 when cap is short.
size_t SEC_escapeLiteral(const uint8_t* in, size_t n, char* out, size_t cap);
