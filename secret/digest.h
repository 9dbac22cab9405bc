// Password digests: SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256, with the
// constant-time comparison and the wiping a login needs.
#ifndef SECRET_DIGEST_H_INCLUDED
#define SECRET_DIGEST_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#define SHA256_LEN 32

/* ---- hashing ------------------------------------------------------------- */

// Writes the SHA-256 hash of the len bytes at data to out (32 bytes).
void sha256(const void *data, size_t len, uint8_t out[SHA256_LEN]);

// Writes HMAC-SHA256 of msg under key to out (32 bytes).
void hmacSha256(const void *key, size_t keyLen, const void *msg, size_t msgLen,
                uint8_t out[SHA256_LEN]);

// Writes outLen bytes of PBKDF2-HMAC-SHA256 of the password with the salt
// and the iteration count to out.
void pbkdf2Sha256(const void *pwd, size_t pwdLen, const void *salt, size_t saltLen,
                  uint32_t iterations, uint8_t *out, size_t outLen);

/* ---- handling secrets ---------------------------------------------------- */

// Returns 1 when the len bytes at a and b are equal, 0 otherwise, taking the
// same time whatever the bytes are.
int secretEqual(const void *a, const void *b, size_t len);

// Overwrites len bytes with zeros in a way the compiler cannot leave out.
void secretWipe(void *buf, size_t len);

#endif
