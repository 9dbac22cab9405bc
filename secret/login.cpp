// Checking a typed password against its stored digest.
#include "login.h"

#include <string.h>

#include "digest.h"

int pwdMatches(const char *typed, const uint8_t salt[PWD_SALT_LEN], const uint8_t digest[32], uint32_t rounds)
{
    uint8_t got[SHA256_LEN];
    pbkdf2Sha256(typed, strlen(typed), salt, PWD_SALT_LEN, rounds, got, sizeof got);
    int same = secretEqual(got, digest, sizeof got);
    secretWipe(got, sizeof got);
    return same;
}
